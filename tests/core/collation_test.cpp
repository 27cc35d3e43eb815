/*
 * Pins down the order that compareSortedListText gives to texts and collationWeight to single
 * characters: case is ignored, punctuation comes before digits and digits before letters, and
 * numbers compare as text. The first test tries pairs in both directions, the second compares
 * weights directly, and the third sorts whole deal lines with the comparison. The data are UTF-16
 * literals, since the Cyrillic letters matter as much as the Latin ones.
 */
#include "base/collation.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <algorithm>
#include <string>

namespace {

// Reduces a comparison result to -1, 0 or 1, so the tests rely only on its sign and not on its
// size.
int sign(int v)
{
    return (v > 0) - (v < 0);
}

struct PairCase {
    const char16_t *a;
    const char16_t *b;
    int expected; // -1: a before b, 0: same place, 1: a after b
};

// In the deal lines the separator decides between order numbers: "@1@" comes before "@10@" because
// after the shared "1" an "@" meets a "0", and punctuation ranks below digits.
const PairCase pairs[] = {
    // case ignored
    {u"abc", u"ABC", 0},
    {u"Abc", u"aBC", 0},
    {u"a", u"B", -1},
    {u"B", u"c", -1},
    {u"abc", u"ABD", -1},
    // Cyrillic letters, case ignored
    {u"тест", u"ТЕСТ", 0},
    {u"Тест № 1", u"тЕСТ № 1", 0},
    {u"а", u"Б", -1},
    {u"Б", u"в", -1},
    {u"ю", u"Я", -1},
    // blanks and punctuation below digits, digits below letters
    {u" ", u"0", -1},
    {u".", u"0", -1},
    {u":", u"0", -1},
    {u"@", u"0", -1},
    {u"-", u"0", -1},
    {u"/", u"0", -1},
    {u"9", u"A", -1},
    {u"9", u"a", -1},
    {u"9", u"Я", -1},
    {u"9", u"я", -1},
    // digits by value
    {u"0", u"1", -1},
    {u"1", u"9", -1},
    {u"2", u"10", 1},
    // character by character; a text before its extensions
    {u"12", u"123", -1},
    {u"123", u"45", -1},
    {u"12", u"45", -1},
    {u"", u"a", -1},
    {u"", u"", 0},
    {u"abc", u"abcd", -1},
    {u"1@", u"10@", -1},
    {u"s/l", u"sell", -1},
    {u"close", u"close at stop", -1},
    // deal-line-like texts
    {u"2019.01.02 09:11@10@Тест № 1@0,10@t/p@30.00", u"2019.01.02 09:11@9@Тест № 1@0,10@buy@0", -1},
    {u"2019.01.02 09:11@1@Тест № 1@", u"2019.01.02 09:11@10@Тест № 1@", -1},
    {u"2019.01.02 09:11@10@Тест № 1@", u"2019.01.02 09:11@10@Тест № 2@", -1},
    {u"2019.01.02 09:11@10@Тест № 10@", u"2019.01.02 09:11@10@Тест № 2@", -1},
    {u"2019.01.02 09:11@10@", u"2019.01.02 10:00@1@", -1},
    {u"2018.12.31 23:59@5@", u"2019.01.01 00:00@1@", -1},
    {u"2019.01.02 09:11@4@Тест № 1@0,10@sell@0", u"2019.01.02 09:11@4@Тест № 1@0,10@buy@0", 1},
};

TEST(Collation, ComparesPairs)
{
    for (const PairCase &c : pairs) {
        const QString a = QString::fromUtf16(c.a);
        const QString b = QString::fromUtf16(c.b);
        SCOPED_TRACE("\"" + a.toStdString() + "\" vs \"" + b.toStdString() + "\"");
        EXPECT_EQ(sign(qv::compareSortedListText(a, b)), c.expected);
        // Swapping the arguments must flip the sign. A comparison without this symmetry would
        // break the ordering that std::stable_sort requires.
        EXPECT_EQ(sign(qv::compareSortedListText(b, a)), -c.expected);
    }
}

TEST(Collation, WeightsRankClassesAndIgnoreCase)
{
    const char16_t ascending[] = {u' ', u'!', u'.', u'@', u'0', u'1', u'9', u'a', u'z'};
    // Compares neighbours only; as "less than" carries over, that fixes the whole chain from the
    // blank to z.
    for (std::size_t k = 0; k + 1 < std::size(ascending); ++k) {
        SCOPED_TRACE(QString(QChar(ascending[k])).toStdString() + " < "
                     + QString(QChar(ascending[k + 1])).toStdString());
        EXPECT_LT(qv::collationWeight(ascending[k]), qv::collationWeight(ascending[k + 1]));
    }
    EXPECT_LT(qv::collationWeight(u'9'), qv::collationWeight(u'а'));
    EXPECT_LT(qv::collationWeight(u'а'), qv::collationWeight(u'я'));
    const char16_t sameWeight[][2] = {{u'a', u'A'}, {u'z', u'Z'}, {u'я', u'Я'}, {u'б', u'Б'}, {u'ж', u'Ж'}};
    for (const auto &p : sameWeight) {
        SCOPED_TRACE(QString(QChar(p[0])).toStdString());
        EXPECT_EQ(qv::collationWeight(p[0]), qv::collationWeight(p[1]));
    }
}

TEST(Collation, SortsDealLinesByTimeThenOrderNumberAsText)
{
    // The expected order. Within 09:00 the order numbers run 1, 12, 123, 45, 9, as text and not by
    // value, and "Тест № 10" comes before "Тест № 2" for the same reason.
    const char16_t *const ordered[] = {
        u"2018.01.02 09:00@1@Тест № 1@0,10@buy@0",        u"2018.01.02 09:00@1@Тест № 2@0,10@sell@0",
        u"2018.01.02 09:00@12@Тест № 1@0,10@buy@0",       u"2018.01.02 09:00@123@Тест № 1@1,00@buy@0",
        u"2018.01.02 09:00@45@Тест № 1@0,10@buy@0",       u"2018.01.02 09:00@9@Тест № 1@0,10@sell@0",
        u"2018.01.02 09:05@2@Тест № 10@0,10@close@-2.91", u"2018.01.02 09:05@2@Тест № 2@0,10@close@5.00",
        u"2018.01.02 10:00@1@Тест № 1@0,10@s/l@-3.20",    u"2018.01.03 00:03@13@Тест № 1@0,10@t/p@30.00",
        u"2018.02.01 00:00@1@Тест № 1@0,10@buy@0",
    };
    QStringList expected;
    for (const char16_t *line : ordered)
        expected.append(QString::fromUtf16(line));
    QStringList lines = expected;
    std::reverse(lines.begin(), lines.end());
    // After the reversal and this rotation the lines stand as 6 down to 0, then 10 down to 7, a
    // fixed unsorted start. Because the sort is stable, neighbours within these runs that wrongly
    // compared equal would stay reversed and show up.
    std::rotate(lines.begin(), lines.begin() + 4, lines.end());
    std::stable_sort(lines.begin(), lines.end(),
                     [](const QString &a, const QString &b) { return qv::compareSortedListText(a, b) < 0; });
    EXPECT_EQ(lines.join(u'\n').toStdString(), expected.join(u'\n').toStdString());
}

} // namespace
