// The batch's JSON writer against rapidjson's own: the records it copies as they are and the
// arrays it writes on every core must read byte for byte as the plain writer would write them.

#include "../../src/batch/json.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include <sys/mman.h>

using namespace qv;
using namespace qv::batch;

namespace {

// What a stream wrote to its file.
template <typename Write>
std::string written(Write &&write)
{
    std::FILE *file = std::tmpfile();
    {
        JsonStream s(file);
        write(s);
        s.finish();
    }
    std::string text;
    std::rewind(file);
    for (int c; (c = std::fgetc(file)) != EOF;)
        text += char(c);
    std::fclose(file);
    return text;
}

std::string utf8(TextRef text)
{
    return text.toString().toStdString();
}

// ASCII as itself and the upper half as Cyrillic letters, as a one-byte code page has them.
ByteTable cyrillicBytes()
{
    ByteTable table{};
    for (int i = 0; i < 256; ++i)
        table[std::size_t(i)] = char16_t(i < 0x80 ? i : 0x0410 + (i - 0x80) % 64);
    return table;
}

// One string of these pieces, written as the balance points' labels are.
void joined(JsonStream &s, std::initializer_list<TextRef> pieces)
{
    s.rawValue(rapidjson::kStringType);
    s.raw("\"");
    for (const TextRef piece : pieces)
        s.rawContent(piece);
    s.raw("\"");
}

std::string expectedString(const std::string &utf8Text)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    w.String(utf8Text.c_str(), rapidjson::SizeType(utf8Text.size()));
    return buffer.GetString();
}

} // namespace

TEST(JsonStream, RecordsCopiedAsTheyAreReadAsTheWriterWritesThem)
{
    const ByteTable table = cyrillicBytes();
    const QString cyrillic = QStringLiteral("Тест \"1\"\t№");
    const std::vector<std::string> bytes{"2019.01.02 10:00", "",         "a\"b",           "back\\slash", "ctl\x01",
                                         "del\x7f",          "\xC0\xC1", "tab\tand\nline", "0.10"};
    std::vector<TextRef> fields;
    for (const std::string &b : bytes)
        fields.push_back(TextRef(b, &table));
    fields.push_back(TextRef(QStringView(cyrillic)));
    static constexpr const char *kKeys[] = {"k0", "k1", "k2", "k3", "k4", "k5", "k6", "k7", "k8", "k9"};
    ASSERT_EQ(fields.size(), std::size(kKeys));

    // Every field alone and all together, as an array and as an object, after other values.
    std::vector<std::vector<TextRef>> records;
    for (const TextRef f : fields)
        records.push_back({f});
    records.push_back(fields);
    for (const auto &record : records) {
        const std::string got = written([&](JsonStream &s) {
            s.w().StartArray();
            s.w().Int(1);
            s.strings(nullptr, record.data(), record.size());
            s.strings(kKeys, record.data(), record.size());
            joined(s, {record.front(), TextRef(QStringView(u", Ордер № ")), record.back()});
            s.w().EndArray();
        });
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
        w.StartArray();
        w.Int(1);
        w.StartArray();
        for (const TextRef f : record)
            w.String(utf8(f).c_str(), rapidjson::SizeType(utf8(f).size()));
        w.EndArray();
        w.StartObject();
        for (std::size_t i = 0; i < record.size(); ++i) {
            w.Key(kKeys[i]);
            w.String(utf8(record[i]).c_str(), rapidjson::SizeType(utf8(record[i]).size()));
        }
        w.EndObject();
        const std::string label = utf8(record.front()) + ", Ордер № " + utf8(record.back());
        w.String(label.c_str(), rapidjson::SizeType(label.size()));
        w.EndArray();
        EXPECT_EQ(got, std::string(buffer.GetString()) + "\n") << utf8(record.front());
    }
}

// Arrays of a block and of several, in an object between other members, with every element
// of the same size or not: the same bytes as written in one go.
TEST(JsonStream, ArrayWrittenInBlocksOnEveryCoreIsTheArrayWrittenInOrder)
{
    for (const std::size_t n : {std::size_t(0), std::size_t(1), std::size_t(8191), std::size_t(8192), std::size_t(8193),
                                std::size_t(100000)}) {
        const ByteTable table = cyrillicBytes();
        const auto element = [&](JsonStream &s, std::size_t i) {
            s.w().StartObject();
            s.key("i");
            s.w().Uint64(i);
            s.key("t");
            const std::string text(i % 7, 'x');
            s.string(TextRef(QStringView(QString::fromStdString(text))));
            s.key("label");
            joined(s,
                   {TextRef(std::string_view(text), &table), TextRef(QStringView(u", Ордер № ")),
                    TextRef(QStringView(QString::number(i)))});
            s.w().EndObject();
            s.maybeFlush();
        };
        const std::string got = written([&](JsonStream &s) {
            s.w().StartObject();
            s.key("before");
            s.w().Int(1);
            s.key("list");
            s.array(n, element);
            s.key("after");
            s.w().Int(2);
            s.w().EndObject();
        });
        const std::string expected = written([&](JsonStream &s) {
            s.w().StartObject();
            s.key("before");
            s.w().Int(1);
            s.key("list");
            s.w().StartArray();
            for (std::size_t i = 0; i < n; ++i)
                element(s, i);
            s.w().EndArray();
            s.key("after");
            s.w().Int(2);
            s.w().EndObject();
        });
        EXPECT_EQ(got.size(), expected.size()) << n;
        EXPECT_TRUE(got == expected) << n;
    }
}

// Pieces of UTF-16 are escaped once and kept by where they lie: views that start at the same
// place but end elsewhere, and a text changed where it lies, still read as they are now.
TEST(JsonStream, JoinedPiecesReadAsTheyAreNow)
{
    QString text = QString::fromUtf8("Тест \"1\"\tконец"); // its own buffer, changed in place below
    const QString other = QStringLiteral("\\другой");
    const std::vector<std::pair<qsizetype, qsizetype>> views{{0, 4}, {0, 6}, {0, text.size()}, {2, 5}, {0, 4}};
    std::string expected;
    const std::string got = written([&](JsonStream &s) {
        s.w().StartArray();
        for (int round = 0; round < 2; ++round) {
            for (const auto &[from, size] : views) {
                const QStringView piece = QStringView(text).mid(from, size);
                joined(s, {TextRef(piece), TextRef(QStringView(other)), TextRef(piece)});
                if (!expected.empty())
                    expected += ',';
                expected += expectedString((piece.toString() + other + piece.toString()).toStdString());
            }
            // The same place, the same length, other characters.
            const QChar *before = text.constData();
            text[0] = u'Ш';
            ASSERT_EQ(text.constData(), before);
        }
        s.w().EndArray();
    });
    EXPECT_EQ(got, "[" + expected + "]\n");
}

// Far more UTF-16 texts than there are slots to keep them in, met again in another order, as
// deal fields and as pieces: each reads as itself, whatever text took its slot before.
TEST(JsonStream, ManyTestNamesReadAsThemselves)
{
    std::vector<QString> names;
    for (int k = 1; k <= 9000; ++k)
        names.push_back(k % 5 == 0 ? QStringLiteral("Тест № \"%1\"").arg(k) : QStringLiteral("Тест № %1").arg(k));
    names.push_back(QStringLiteral("plain ascii"));
    names.push_back(QStringLiteral("back\\slash"));
    std::vector<std::size_t> order;
    for (std::size_t round = 0; round < 3; ++round)
        for (std::size_t i = 0; i < names.size(); ++i)
            order.push_back((i * (2 * round + 1) * 7919) % names.size());
    static constexpr const char *kKeys[] = {"a", "b"};
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    const std::string got = written([&](JsonStream &s) {
        s.w().StartArray();
        w.StartArray();
        for (const std::size_t i : order) {
            const std::string name = names[i].toStdString();
            const TextRef fields[] = {TextRef(QStringView(names[i])),
                                      TextRef(QStringView(names[(i + 1) % names.size()]))};
            s.strings(kKeys, fields, std::size(fields));
            joined(s, {fields[0], TextRef(QStringView(u", Ордер № ")), fields[1]});
            const std::string next = names[(i + 1) % names.size()].toStdString();
            w.StartObject();
            w.Key("a");
            w.String(name.c_str(), rapidjson::SizeType(name.size()));
            w.Key("b");
            w.String(next.c_str(), rapidjson::SizeType(next.size()));
            w.EndObject();
            const std::string label = name + ", Ордер № " + next;
            w.String(label.c_str(), rapidjson::SizeType(label.size()));
        }
        s.w().EndArray();
        w.EndArray();
    });
    EXPECT_EQ(got, std::string(buffer.GetString()) + "\n");
}

// Values written by hand read as the writer writes them, numbers that JSON cannot hold
// included (neither writes anything for them).
TEST(JsonStream, HandWrittenValuesReadAsTheWriterWritesThem)
{
    const std::vector<double> doubles{0.0,
                                      -0.0,
                                      1.0,
                                      -1.5,
                                      0.1 + 0.2,
                                      1e-7,
                                      123456789.125,
                                      1e300,
                                      -2.5e-300,
                                      1e21,
                                      9007199254740993.0,
                                      std::numeric_limits<double>::quiet_NaN(),
                                      std::numeric_limits<double>::infinity(),
                                      -std::numeric_limits<double>::infinity()};
    const std::vector<std::int64_t> integers{0,
                                             1,
                                             -1,
                                             42,
                                             std::numeric_limits<std::int64_t>::min(),
                                             std::numeric_limits<std::int64_t>::max()};
    const std::vector<Colour> colours{clBlack, clRed, clGreen, clBlue, clRed};
    const std::string got = written([&](JsonStream &s) {
        s.w().StartArray();
        for (const double d : doubles) {
            s.rawValue(rapidjson::kObjectType);
            s.raw("{\"d\":");
            s.rawDouble(d);
            s.raw("}");
        }
        for (const std::int64_t i : integers) {
            s.rawValue(rapidjson::kNumberType);
            s.rawInteger(i);
        }
        s.rawValue(rapidjson::kNumberType);
        s.rawInteger(std::numeric_limits<std::uint64_t>::max());
        for (const Colour c : colours) {
            s.rawValue(rapidjson::kStringType);
            s.rawColour(c);
        }
        s.w().EndArray();
    });
    // Each value as a writer of its own writes it.
    const auto alone = [](auto write) {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
        write(w);
        return std::string(buffer.GetString());
    };
    std::vector<std::string> values;
    for (const double d : doubles)
        values.push_back("{\"d\":" + alone([d](auto &w) { w.Double(d); }) + "}");
    for (const std::int64_t i : integers)
        values.push_back(alone([i](auto &w) { w.Int64(i); }));
    values.push_back(alone([](auto &w) { w.Uint64(std::numeric_limits<std::uint64_t>::max()); }));
    for (const Colour c : colours) {
        const std::string hex = c.rgbHex().toStdString();
        values.push_back(alone([&hex](auto &w) { w.String(hex.c_str(), rapidjson::SizeType(hex.size())); }));
    }
    std::string expected = "[";
    for (const std::string &v : values)
        expected += (expected.size() > 1 ? "," : "") + v;
    EXPECT_EQ(got, expected + "]\n");
}

constexpr std::size_t kPage = 4096;

// One page of memory; the page after it cannot be read, so that a read past its end stops
// the test.
struct GuardedPage {
    char *start = nullptr;
    void *mapping = MAP_FAILED;
    GuardedPage()
    {
        mapping = ::mmap(nullptr, 2 * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping != MAP_FAILED && ::mprotect(static_cast<char *>(mapping) + kPage, kPage, PROT_NONE) == 0)
            start = static_cast<char *>(mapping);
    }
    ~GuardedPage()
    {
        if (mapping != MAP_FAILED)
            ::munmap(mapping, 2 * kPage);
    }
    GuardedPage(const GuardedPage &) = delete;
    GuardedPage &operator=(const GuardedPage &) = delete;
};

// Short texts are checked and copied many characters at a time, which reads past their end:
// texts of every short length that end on a page's last character, or just before
// characters that must be escaped, or hold such characters themselves, read as the writer
// writes them.
TEST(JsonStream, ShortTextsAtAPageEndOrBesideEscapesReadAsTheWriterWritesThem)
{
    const ByteTable table = cyrillicBytes();
    const GuardedPage bytePage;
    const GuardedPage widePage;
    char *const bytes = bytePage.start;
    auto *const wide = reinterpret_cast<char16_t *>(widePage.start);
    ASSERT_TRUE(bytes && wide);
    // Plain text, with a character that must be escaped (or none) at its start, middle or end,
    // and another after it: at the end of the page, or far enough from it that the text is
    // read sixteen characters at a time.
    static constexpr char16_t kAfter[] = {u'"', u'\\', 0x01, 0x7F, 0xC0, 0x0416, u'a'};
    static constexpr char16_t kInside[] = {0, u'"', u'\\', 0x1F, 0x7F, 0x80, 0xC1, 0x0416, 0xFF41};
    int round = 0;
    for (std::size_t n = 0; n <= 18; ++n) {
        for (const bool atPageEnd : {true, false}) {
            for (const char16_t inside : kInside) {
                for (const std::size_t where : {std::size_t(0), n / 2, n > 0 ? n - 1 : 0}) {
                    const char16_t after = kAfter[std::size_t(round++) % std::size(kAfter)];
                    const std::size_t start = std::size_t(64 + round % 13);
                    char *b = atPageEnd ? bytes + kPage - n : bytes + start;
                    char16_t *w = atPageEnd ? wide + kPage / 2 - n : wide + start;
                    for (std::size_t i = 0; i < n; ++i) {
                        b[i] = char('a' + i % 26);
                        w[i] = char16_t('A' + i % 26);
                    }
                    if (n > 0 && inside != 0) {
                        b[where] = char(inside <= 0xFF ? inside : 0xC5);
                        w[where] = inside;
                    }
                    if (!atPageEnd) {
                        b[n] = char(after <= 0xFF ? after : 0xE0);
                        w[n] = after;
                    }
                    const TextRef byteText(std::string_view(b, n), &table);
                    const TextRef wideText(QStringView(w, qsizetype(n)));
                    const std::string got = written([&](JsonStream &s) {
                        s.w().StartArray();
                        const TextRef both[] = {byteText, wideText};
                        s.strings(nullptr, both, 2);
                        s.w().EndArray();
                    });
                    EXPECT_EQ(got, "[[" + expectedString(utf8(byteText)) + "," + expectedString(utf8(wideText)) + "]]\n")
                        << "length " << n << (atPageEnd ? " at the page end" : "") << ", inside " << int(inside)
                        << ", at " << where << ", after " << int(after);
                }
            }
        }
    }
}
