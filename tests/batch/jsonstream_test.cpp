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

// One string of these pieces, written as the balance points' labels are.
void joined(JsonStream &s, std::initializer_list<QStringView> pieces)
{
    s.rawValue(rapidjson::kStringType);
    s.raw("\"");
    for (const QStringView piece : pieces)
        s.rawContent(piece);
    s.raw("\"");
}

} // namespace

// A deal's fields written straight into the buffer, numbers and texts alike, read as the
// writer writes its texts: deals held as numbers, deals with texts that must be escaped, a
// type word of the report's own, a test name of the deal's own.
TEST(JsonStream, DealFieldsReadAsTheWriterWritesTheirTexts)
{
    DealStore store;
    const std::vector<DealTexts> deals{
        {"2019.01.02 10:00", "12", testNameOf(3), "0.10", "t/p", "30.00", "2019.01.02"},
        {"2019.01.02 10:00:59", "0", testNameOf(1001), "-1.5", "buy out by", "-0.00", "2019.01.02"},
        {"a\"b", "back\\slash", testNameOf(2), "ctl\x01", "del\x7f", "tab\tand\nline", "a\"b"},
        {"2019.01.02 10:00", "7", testNameOf(2), "0.10", "перенос \"№\"", "1", "2019.01.02"},
        {"2019.01.02 10:00", "7", QStringLiteral("Чужой \"тест\""), "0.10", "buy", "0", "2019.01.02"},
        {"", "", "", "", "", "", ""},
    };
    for (const DealTexts &d : deals) {
        const bool own = d.testName != testNameOf(3) && d.testName != testNameOf(1001) && d.testName != testNameOf(2);
        const int slot = own ? 0 : d.testName == testNameOf(3) ? 2 : d.testName == testNameOf(1001) ? 1000 : 1;
        store.append(d, slot);
        ASSERT_EQ(store.texts(store.size() - 1), d);
    }
    EXPECT_FALSE(store[0].odd());
    EXPECT_FALSE(store[1].odd());
    EXPECT_TRUE(store[2].odd());
    EXPECT_FALSE(store[3].odd());
    using namespace dealjson;
    for (std::uint32_t i = 0; i < store.size(); ++i) {
        const DealTexts t = store.texts(i);
        const std::string got = written([&](JsonStream &s) {
            s.w().StartArray();
            s.w().Int(1);
            for (const Field f : {Time, Ticket, TestName, Volume, Type, Profit, Day, Blank})
                string(s, store, i, f);
            s.rawValue(rapidjson::kStringType);
            s.raw("\"");
            content(s, store, i, Time);
            s.rawContent(u", Ордер № ");
            content(s, store, i, TestName);
            s.raw("\"");
            s.w().EndArray();
        });
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
        w.StartArray();
        w.Int(1);
        for (const QString &text : {t.time, t.ticket, t.testName, t.volume, t.type, t.profit, t.day, QStringLiteral(" ")}) {
            const std::string u = text.toStdString();
            w.String(u.c_str(), rapidjson::SizeType(u.size()));
        }
        const std::string label = (t.time + QStringLiteral(", Ордер № ") + t.testName).toStdString();
        w.String(label.c_str(), rapidjson::SizeType(label.size()));
        w.EndArray();
        EXPECT_EQ(got, std::string(buffer.GetString()) + "\n") << i;
    }
}

// Arrays of a block and of several, in an object between other members, with every element
// of the same size or not: the same bytes as written in one go.
TEST(JsonStream, ArrayWrittenInBlocksOnEveryCoreIsTheArrayWrittenInOrder)
{
    for (const std::size_t n : {std::size_t(0), std::size_t(1), std::size_t(8191), std::size_t(8192), std::size_t(8193),
                                std::size_t(100000)}) {
        const auto element = [&](JsonStream &s, std::size_t i) {
            s.w().StartObject();
            s.key("i");
            s.w().Uint64(i);
            s.key("t");
            const QString text(qsizetype(i % 7), u'x');
            s.string(text);
            s.key("label");
            const QString number = QString::number(i);
            joined(s, {text, u", Ордер № ", number});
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

// The test names of many slots, met again in another order: each escaped once and read as
// itself.
TEST(JsonStream, ManyTestNamesReadAsThemselves)
{
    std::vector<int> order;
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < 2000; ++i)
            order.push_back((i * (2 * round + 1) * 7919) % 2000);
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    const std::string got = written([&](JsonStream &s) {
        s.w().StartArray();
        w.StartArray();
        for (const int slot : order) {
            s.openString();
            s.rawTestName(slot);
            s.closeString();
            const std::string name = testNameOf(slot + 1).toStdString();
            w.String(name.c_str(), rapidjson::SizeType(name.size()));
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

