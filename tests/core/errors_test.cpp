/*
 * Pins down the exact wording of the error messages and how an error box shows them, the title
 * derived from the program's path, and the byte layout of a colour. The table tests walk a local
 * array of cases, and SCOPED_TRACE names the case that failed. No test shares state with another,
 * so they can run in any order.
 */
#include "base/colour.h"
#include "base/errors.h"
#include "base/numconv.h"

#include <gtest/gtest.h>

#include <QString>
#include <string>

namespace {

// Only the code of the last character decides, by comparison with 0x2E, not whether it is
// punctuation. So "/" (0x2F) gets a full stop after it while ")" and a blank do not, and a
// Cyrillic letter, far above 0x2E, does. Empty text has no last character and must stay empty.
TEST(ErrorBoxText, AddsAFullStopOnlyAfterACharacterAboveThePoint)
{
    const struct {
        const char16_t *message;
        const char16_t *shown;
    } cases[] = {
        {u"List index out of bounds (-1)", u"List index out of bounds (-1)"}, // ")" is 0x29
        {u"'abc' is not a valid floating point value", u"'abc' is not a valid floating point value."},
        {u"''x'' is not a valid integer value", u"''x'' is not a valid integer value."},
        {u"Floating point overflow", u"Floating point overflow."},
        {u"", u""},
        {u"Ends with a point.", u"Ends with a point."},  // 0x2E itself: not above
        {u"Ends with a dash-", u"Ends with a dash-"},    // 0x2D
        {u"Ends with a slash/", u"Ends with a slash/."}, // 0x2F
        {u"Ends with a digit 0", u"Ends with a digit 0."},
        {u"Ends with a quote'", u"Ends with a quote'"}, // 0x27
        {u"Ends with a blank ", u"Ends with a blank "},
        {u"Ошибка", u"Ошибка."},
    };
    for (const auto &c : cases) {
        const QString message = QString::fromUtf16(c.message);
        SCOPED_TRACE(message.toStdString());
        EXPECT_EQ(qv::errorBoxText(message).toStdString(), QString::fromUtf16(c.shown).toStdString());
    }
}

TEST(ErrorMessages, CarryTheExactPlatformTexts)
{
    EXPECT_EQ(qv::ListIndexError(-1).message().toStdString(), "List index out of bounds (-1)");
    EXPECT_EQ(qv::ListIndexError(7).message().toStdString(), "List index out of bounds (7)");
    EXPECT_EQ(qv::FileOpenError(QStringLiteral("/tmp/a b.htm"), QStringLiteral("No such file or directory"))
                  .message()
                  .toStdString(),
              "Cannot open file \"/tmp/a b.htm\". No such file or directory");
    EXPECT_EQ(qv::ConversionError::invalidFloat(QStringLiteral("1.5")).message().toStdString(),
              "'1.5' is not a valid floating point value");
    // The integer text doubles the quotes around the value where the float text has single ones,
    // and the leading blank of the input is kept, not trimmed.
    EXPECT_EQ(qv::ConversionError::invalidInteger(QStringLiteral(" 5x")).message().toStdString(),
              "'' 5x'' is not a valid integer value");
    EXPECT_EQ(qv::DivisionByZero().message().toStdString(), "Floating point division by zero");
    EXPECT_EQ(qv::InvalidOperation().message().toStdString(), "Invalid floating point operation");
    EXPECT_EQ(qv::FloatOverflow().message().toStdString(), "Floating point overflow");
}

TEST(ErrorMessages, WhatIsTheUtf8OfTheMessageAndAllArePlatformErrors)
{
    try {
        qv::strToFloat(u"сто", u',');
        // Reached only if nothing was thrown; without it the test would pass silently in that
        // case.
        ADD_FAILURE() << "nothing thrown";
    } catch (const qv::PlatformError &e) {
        EXPECT_STREQ(e.what(), "'сто' is not a valid floating point value");
        // The Cyrillic input makes this round trip count: a message narrowed to a one-byte
        // encoding would not come back equal.
        EXPECT_EQ(e.message(), QString::fromUtf8(e.what()));
    }
    try {
        qv::floatDivide(1, 0);
        ADD_FAILURE() << "nothing thrown";
    } catch (const std::exception &e) {
        // Caught as std::exception to show that a handler knowing only the standard base still
        // gets the text.
        EXPECT_STREQ(e.what(), "Floating point division by zero");
    }
}

// The folder goes first, then the extension, then the case is set: "/usr/bin/QUORVANE.EXE" gives
// "QUORVANE" and then "Quorvane". The dot in "/opt/my.tools/" must not be taken for the start of
// an extension.
TEST(ApplicationTitle, FileNameWithoutFolderOrExtensionCapitalised)
{
    const struct {
        const char16_t *path;
        const char16_t *title;
    } cases[] = {
        {u"quorvane", u"Quorvane"},
        {u"/usr/bin/QUORVANE.EXE", u"Quorvane"},
        {u"/usr/local/bin/quorvane", u"Quorvane"},
        {u"./QuorVane.exe", u"Quorvane"},
        {u"/opt/my.tools/quorvane", u"Quorvane"},
        {u"quorvane-batch", u"Quorvane-batch"},
    };
    for (const auto &c : cases) {
        const QString path = QString::fromUtf16(c.path);
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(qv::applicationTitle(path).toStdString(), QString::fromUtf16(c.title).toStdString());
    }
}

// Red is the lowest byte of the value and blue the third, while the hex text runs red, green,
// blue. So 0x563412 has red 0x12, green 0x34 and blue 0x56, and reads "#123456".
TEST(Colour, BlueHighRedLowAndRgbHex)
{
    const struct {
        qv::Colour colour;
        int red, green, blue;
        const char *hex;
    } cases[] = {
        {qv::clGreen, 0, 128, 0, "#008000"},
        {qv::clRed, 255, 0, 0, "#FF0000"},
        {qv::clBlue, 0, 0, 255, "#0000FF"},
        {qv::clTeal, 0, 128, 128, "#008080"},
        {qv::clMedGray, 0xA0, 0xA0, 0xA4, "#A0A0A4"},
        {qv::clCream, 0xFF, 0xFB, 0xF0, "#FFFBF0"},
        {qv::clBlack, 0, 0, 0, "#000000"},
        {qv::clWhite, 255, 255, 255, "#FFFFFF"},
        {qv::Colour{0x563412}, 0x12, 0x34, 0x56, "#123456"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.hex);
        EXPECT_EQ(c.colour.red(), c.red);
        EXPECT_EQ(c.colour.green(), c.green);
        EXPECT_EQ(c.colour.blue(), c.blue);
        EXPECT_EQ(c.colour.rgbHex().toStdString(), c.hex);
        // Packing the three parts again must restore the same value, so the accessors and fromRgb
        // have to agree on the byte order.
        const qv::Colour back = qv::Colour::fromRgb(c.red, c.green, c.blue);
        EXPECT_EQ(back.value, c.colour.value);
    }
}

} // namespace
