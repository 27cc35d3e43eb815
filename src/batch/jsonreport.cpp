/*
 * Writes the outcome of one batch run as a single JSON object to a C stream. writeJson drives one
 * JsonStream through a helper for each part, so the order of its calls is the order of the members
 * in the document. Small members go through the writer got from s.w(), while the long lists of
 * rows, points and closed deals are put together from raw text, with brackets, quotes and commas
 * supplied by hand. Absent figures become null rather than missing keys.
 */
#include "report.h"

#include "json.h"
#include "outofsamplereport.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace qv::batch {

namespace {

// Each test's number is its slot plus one, the same numbering writeAnalysis uses for perTest and
// correlation, so a reader can join the three by number.
void writeTests(JsonStream &s, const TestSet &tests)
{
    auto &w = s.w();
    s.key("tests");
    w.StartArray();
    for (int k = 0; k < tests.count(); ++k) {
        w.StartObject();
        s.key("number");
        w.Int(k + 1);
        s.key("file");
        s.string(tests.fileName(k));
        s.key("ticked");
        w.Bool(tests.ticked(k));
        w.EndObject();
    }
    w.EndArray();
}

// The outcome keeps its labels in one list, so this walks the whole list and skips those of
// another form; writeJson calls it once per form. A label without a colour gets null, which keeps
// the same two keys in each entry.
void writeLabels(JsonStream &s, const Outcome &o, FormId form, const char *formName)
{
    auto &w = s.w();
    s.key(formName);
    w.StartObject();
    for (const ShownLabel &l : o.labels) {
        if (l.label->form != form)
            continue;
        s.key(l.label->name);
        w.StartObject();
        s.key("text");
        s.string(l.text);
        s.key("colour");
        if (l.colour)
            s.colour(*l.colour);
        else
            w.Null();
        w.EndObject();
    }
    w.EndObject();
}

void writeRows(JsonStream &s, const DealTable &table)
{
    using namespace dealjson;
    // The order here is the order of the values in a row, which carries no keys, so moving a
    // column changes the format for its readers. The assertion ties the number of columns to the
    // table, not their order.
    static constexpr Field kColumns[] = {Time, Ticket, TestName, Volume, Type, Profit};
    static_assert(std::size(kColumns) == DealTable::kShownColumns);
    // An empty table (nothing ticked, an error before any deal) has no store.
    const DealStore *store = table.records.get();
    s.key("rows");
    s.array(table.size(), [&](JsonStream &out, std::size_t row) {
        out.rawValue(rapidjson::kArrayType);
        out.raw("[");
        // index turns a row of the table into the deal's position in the store, while profitBlank
        // is asked by row and not by deal.
        const std::uint32_t deal = table.index[row];
        for (const Field f : kColumns) {
            if (f != Time)
                out.raw(",");
            out.raw("\"");
            content(out, *store, deal, f == Profit && table.profitBlank[row] ? Blank : f);
            out.raw("\"");
        }
        out.raw("]");
        out.maybeFlush();
    });
}

// Serves both the balance curve and the frequency bars, choosing at compile time how a point is
// read: BalancePoints answers by index through calls, other containers hold elements with value,
// label and colour. The x of a point is its index, from 0. countValues writes the value as a whole
// number, so 3.0 comes out as 3.
template <typename Points>
void writePoints(JsonStream &s, const char *name, const Points &points, bool countValues)
{
    // The balance's points are written from their deals, with no label text made; the label's
    // constant pieces are escaped once.
    constexpr bool kBalance = std::is_same_v<Points, BalancePoints>;
    const std::string lineBreak = JsonStream::escaped(BalancePoints::kLabelBreak);
    const std::string order = JsonStream::escaped(BalancePoints::kLabelOrder);
    s.key(name);
    s.array(points.size(), [&](JsonStream &out, std::size_t i) {
        double value = 0;
        if constexpr (kBalance)
            value = points.value(i);
        else
            value = points[i].value;
        out.rawValue(rapidjson::kObjectType);
        out.raw("{\"x\":");
        out.rawInteger(std::uint64_t(i));
        out.raw(",\"value\":");
        if (countValues)
            out.rawInteger(std::int64_t(value));
        else
            out.rawDouble(value);
        out.raw(",\"label\":\"");
        Colour colour;
        // The label is time, line break, test name, order piece and ticket. The two fixed pieces
        // go out raw, so they have to be escaped beforehand, as above.
        if constexpr (kBalance) {
            const std::uint32_t deal = points.dealOf(i);
            dealjson::content(out, points.deals(), deal, dealjson::Time);
            out.raw(lineBreak);
            dealjson::content(out, points.deals(), deal, dealjson::TestName);
            out.raw(order);
            dealjson::content(out, points.deals(), deal, dealjson::Ticket);
            colour = points.colour(i);
        } else {
            out.rawContent(points[i].label);
            colour = points[i].colour;
        }
        out.raw("\",\"colour\":");
        out.rawColour(colour);
        out.raw("}");
        out.maybeFlush();
    });
}

void writeClosedDeals(JsonStream &s, const ResultOutput &result)
{
    using namespace dealjson;
    // Each piece after the first also closes the string before it, and each opens the next one, so
    // only the last value needs the closing piece after the loop. kKeys and kFields are paired by
    // position; the assertion catches a different length but not a swapped order.
    static constexpr const char *kKeys[] = {"{\"time\":\"", "\",\"ticket\":\"", "\",\"testName\":\"",
                                            "\",\"volume\":\"", "\",\"type\":\"", "\",\"profit\":\"",
                                            "\",\"day\":\""};
    static constexpr Field kFields[] = {Time, Ticket, TestName, Volume, Type, Profit, Day};
    static_assert(std::size(kFields) == std::size(kKeys));
    s.key("closedDeals");
    // Without closedDeals the count is 0, so the list is written empty and the callback does not
    // follow the pointer.
    const std::size_t n = result.closedDeals ? result.closedDeals->size() : 0;
    s.array(n, [&](JsonStream &out, std::size_t i) {
        const DealList &deals = *result.closedDeals;
        const std::uint32_t deal = deals.position(i);
        out.rawValue(rapidjson::kObjectType);
        for (std::size_t k = 0; k < std::size(kFields); ++k) {
            out.raw(kKeys[k]);
            content(out, deals.store(), deal, kFields[k]);
        }
        out.raw("\"}");
        out.maybeFlush();
    });
}

void optionalDouble(JsonStream &s, std::optional<double> value)
{
    if (value)
        s.w().Double(*value);
    else
        s.w().Null();
}

// The portfolio analysis; null members when the run produced none.
void writeAnalysis(JsonStream &s, const std::optional<PortfolioAnalysis> &analysis, const TestSet &tests)
{
    auto &w = s.w();
    if (!analysis) {
        // These names must match the members written below, so that a reader finds the same keys
        // with and without an analysis.
        for (const char *member : {"statistics", "perTest", "correlation"}) {
            s.key(member);
            w.Null();
        }
        return;
    }
    const PortfolioAnalysis &a = *analysis;
    s.key("statistics");
    w.StartObject();
    for (const StatisticInfo &info : statisticTable()) {
        s.key(info.key);
        const std::optional<double> value = a[info.statistic];
        // A count is written without a decimal point, 12 rather than 12.0; a count with no value
        // goes to the other branch and becomes null.
        if (value && info.kind == ValueKind::Count)
            w.Int64(std::int64_t(*value));
        else
            optionalDouble(s, value);
    }
    w.EndObject();

    s.key("perTest");
    w.StartArray();
    for (const TestAnalysis &t : a.tests) {
        w.StartObject();
        s.key("number");
        w.Int(t.slot + 1);
        s.key("file");
        s.string(tests.fileName(t.slot));
        s.key("dealRows");
        w.Int(t.dealRows);
        s.key("openingsAccepted");
        w.Int(t.openingsAccepted);
        s.key("openingsRefused");
        w.Int(t.openingsRefused);
        s.key("closingDeals");
        w.Int(t.closingDeals);
        s.key("netProfit");
        w.Double(t.netProfit);
        s.key("totalProfit");
        w.Double(t.totalProfit);
        s.key("totalLoss");
        w.Double(t.totalLoss);
        s.key("maxDrawdownMoney");
        w.Double(t.maxDrawdownMoney);
        s.key("netProfitSharePercent");
        optionalDouble(s, t.netProfitSharePercent);
        w.EndObject();
        s.maybeFlush();
    }
    w.EndArray();

    const Correlation &c = a.correlation;
    s.key("correlation");
    w.StartObject();
    s.key("tests");
    w.StartArray();
    for (std::int32_t slot : c.testSlots)
        w.Int(slot + 1);
    w.EndArray();
    s.key("matrix");
    w.StartArray();
    // The matrix is square, with rows and columns in the order of the tests list just written:
    // entry [i][j] belongs to tests[i] and tests[j]. A pair without a value is null.
    for (std::size_t i = 0; i < c.testSlots.size(); ++i) {
        w.StartArray();
        for (std::size_t j = 0; j < c.testSlots.size(); ++j)
            optionalDouble(s, c.at(i, j));
        w.EndArray();
        s.maybeFlush();
    }
    w.EndArray();
    w.EndObject();
}

void optionalInt(JsonStream &s, std::optional<std::int32_t> value)
{
    if (value)
        s.w().Int(*value);
    else
        s.w().Null();
}

// Writes members only, with no braces, so the caller must have an object open; it serves both the
// month cells and the year's total.
void writeMonth(JsonStream &s, const MonthCell &cell)
{
    auto &w = s.w();
    s.key("closes");
    w.Int(cell.closes);
    s.key("net");
    w.Double(cell.net);
    s.key("percent");
    optionalDouble(s, cell.percent);
}

// With --tear-sheet: the drawdown periods and the months; null when the run made none.
void writeTearSheet(JsonStream &s, const Outcome &o)
{
    auto &w = s.w();
    s.key("drawdowns");
    if (!o.drawdowns) {
        w.Null();
    } else {
        const DrawdownAnalysis &a = *o.drawdowns;
        w.StartObject();
        s.key("worst");
        w.StartArray();
        for (const DrawdownPeriod &p : a.worst()) {
            w.StartObject();
            s.key("start");
            s.string(p.start);
            s.key("lowest");
            s.string(p.lowest);
            s.key("recovery");
            s.optionalString(p.recovery);
            s.key("depthMoney");
            w.Double(p.depthMoney);
            s.key("depthPercent");
            char text[32];
            // Without a format argument to_chars gives the shortest decimal that reads back to the
            // same value of the argument's own type, and RawValue puts that text in unquoted, as a
            // number.
            const auto end = std::to_chars(text, text + sizeof text, p.depthPercent).ptr;
            w.RawValue(text, std::size_t(end - text), rapidjson::kNumberType);
            s.key("lengthDays");
            optionalInt(s, p.lengthDays);
            s.key("recoveryDays");
            optionalInt(s, p.recoveryDays);
            w.EndObject();
        }
        w.EndArray();
        s.key("longestStagnation");
        if (const auto &st = a.longestStagnation) {
            w.StartObject();
            s.key("from");
            s.string(st->from);
            s.key("to");
            s.string(st->to);
            s.key("days");
            w.Int(st->days);
            s.key("open");
            w.Bool(st->open);
            w.EndObject();
        } else {
            w.Null();
        }
        s.key("ulcerIndex");
        optionalDouble(s, a.ulcerIndex);
        w.EndObject();
    }
    s.key("months");
    if (!o.months) {
        w.Null();
        return;
    }
    w.StartArray();
    for (const YearRow &y : o.months->years) {
        w.StartObject();
        s.key("year");
        w.Int(y.year);
        s.key("months");
        w.StartArray();
        // A cell names no month, so a reader can tell it only by its position in this array.
        for (const MonthCell &cell : y.months) {
            w.StartObject();
            writeMonth(s, cell);
            w.EndObject();
        }
        w.EndArray();
        s.key("total");
        w.StartObject();
        writeMonth(s, y.total);
        w.EndObject();
        w.EndObject();
        s.maybeFlush();
    }
    w.EndArray();
}

} // namespace

// The figures as numbers under names that say what they are; a 32-bit figure as the shortest
// decimal that reads back to the same 32-bit value.
void writeSummary(JsonStream &s, const ResultSummary *summary)
{
    // Indexed by Figure, so the order has to follow the enumeration. Too many names would not
    // compile, but too few would leave null pointers at the end of the array.
    static constexpr std::array<const char *, kFigureCount> kNames{"deals",       "profitable",
                                                                   "losing",      "maxDrawdownPercent",
                                                                   "totalProfit", "totalLoss",
                                                                   "netProfit",   "finalBalance"};
    auto &w = s.w();
    s.key("summary");
    w.StartObject();
    for (int f = 0; f < kFigureCount; ++f) {
        s.key(kNames[std::size_t(f)]);
        // A null summary makes each figure null, which is how writeJson keeps the keys after a
        // failed load.
        const std::optional<double> value = summary ? (*summary)[Figure(f)].value : std::nullopt;
        if (!value) {
            w.Null();
        } else if (isCount(Figure(f))) {
            w.Int64(std::int64_t(*value));
        } else {
            // The cast to float comes before the conversion: a 32-bit 0.1 held as a double would
            // print as 0.10000000149011612, but as a float it prints as 0.1.
            char text[32];
            const auto end = std::to_chars(text, text + sizeof text, float(*value)).ptr;
            w.RawValue(text, std::size_t(end - text), rapidjson::kNumberType);
        }
    }
    w.EndObject();
}

// Returns what finish reports, which main takes as whether the output was written. The error
// member is there on both paths, while note, the tear sheet's members and outOfSample appear only
// when the outcome has them.
bool writeJson(std::FILE *out, const Outcome &outcome)
{
    JsonStream s(out);
    auto &w = s.w();
    w.StartObject();
    writeTests(s, outcome.tests);
    if (outcome.loadError) {
        // Nothing ran: every other member is present and empty.
        for (const char *form : {"Form1", "Form2"}) {
            s.key(form);
            w.StartObject();
            w.EndObject();
        }
        writeSummary(s, nullptr);
        // The same members in the same order as in the branch below; one added there has to be
        // added here too.
        for (const char *list : {"rows", "points", "closedDeals", "bars"}) {
            s.key(list);
            w.StartArray();
            w.EndArray();
        }
    } else {
        writeLabels(s, outcome, FormId::Form1, "Form1");
        writeLabels(s, outcome, FormId::Form2, "Form2");
        writeSummary(s, &outcome.result.summary);
        writeRows(s, outcome.result.table);
        writePoints(s, "points", outcome.result.points, false);
        writeClosedDeals(s, outcome.result);
        writePoints(s, "bars", outcome.frequency.bars, true);
    }
    s.key("error");
    s.optionalString(outcome.error());
    if (outcome.note) {
        s.key("note");
        s.optionalString(outcome.note);
    }
    writeAnalysis(s, analysisOf(outcome), outcome.tests);
    if (outcome.tearSheet)
        writeTearSheet(s, outcome);
    if (outcome.outOfSample) {
        s.key("outOfSample");
        writeOutOfSample(s, *outcome.outOfSample);
    }
    w.EndObject();
    return s.finish();
}

} // namespace qv::batch
