#include "result.h"

#include "collation.h"
#include "errors.h"
#include "reportfields.h"
#include "numconv.h"
#include "reporttext.h"
#include "rowfields.h"
#include "testset.h"

#include <QHash>
#include <algorithm>
#include <numeric>
#include <unordered_map>

namespace qv {

QStringList DealTable::rowTexts(std::size_t row) const
{
    const Deal &r = record(row);
    return {r.time, r.ticket, r.testName, r.volume, r.type, profitShown(row)};
}

const QString &DealTable::profitShown(std::size_t row) const
{
    static const QString blank = QStringLiteral(" ");
    return profitBlank[row] ? blank : record(row).profit;
}

DealKind dealKind(QStringView type)
{
    if (type == u"sell" || type == u"buy")
        return DealKind::Opening;
    if (type == u"close" || type == u"t/p" || type == u"s/l" || type == u"close at stop")
        return DealKind::Closing;
    if (type == u"modify")
        return DealKind::Modify;
    return DealKind::Other;
}

namespace {

using Kind = DealKind;

QString amountText(float value)
{
    return floatToStr(value) + u'$';
}

// The open-order table. A closing deal empties the first slot that holds its order, and
// emptied slots are never filled again, so what decides acceptance is only how many slots
// still hold each order: a count per order stands for the slots themselves.
class OpenOrders {
public:
    void open(const QString &test, const QString &ticket)
    {
        if (test.isEmpty() && ticket.isEmpty())
            m_blankSlot = true;
        else
            ++m_open[{test, ticket}];
    }
    // Empties the first slot holding the order; false when none does.
    bool close(const QString &test, const QString &ticket)
    {
        // An emptied slot holds two empty texts and so matches such an order again.
        if (test.isEmpty() && ticket.isEmpty())
            return m_blankSlot;
        auto it = m_open.find({test, ticket});
        if (it == m_open.end())
            return false;
        if (--it.value() == 0)
            m_open.erase(it);
        m_blankSlot = true;
        return true;
    }

private:
    QHash<std::pair<QString, QString>, int> m_open;
    bool m_blankSlot = false;
};

struct Figures {
    float balance = 0;
    float peakBalance = 0;
    float drawdown = 0;
    float maxDrawdown = 0;
    float totalProfit = 0;
    float totalLoss = 0;
    float netProfit = 0;
    float chartBalance = 0;
    std::int32_t profitableCount = 0;
    std::int32_t losingCount = 0;
};

void setFigure(ResultSummary &summary, Figure f, double value, bool shown, QString text,
               std::optional<Colour> colour)
{
    FigureResult &r = summary[f];
    r.value = value;
    r.shown = shown;
    if (shown) {
        r.text = std::move(text);
        r.colour = colour;
    }
}

// The counts and the drawdown, as the last accepted deal left them; shown only when the
// run accepted a deal.
void setRunningFigures(const Figures &f, bool shown, ResultSummary &out)
{
    const std::int32_t deals = f.losingCount + f.profitableCount;
    setFigure(out, Figure::Deals, deals, shown, QString::number(deals), std::nullopt);
    setFigure(out, Figure::Profitable, f.profitableCount, shown, QString::number(f.profitableCount), clGreen);
    setFigure(out, Figure::Losing, f.losingCount, shown, QString::number(f.losingCount), clRed);
    setFigure(out, Figure::MaxDrawdownPercent, f.maxDrawdown, shown, floatToStr(f.maxDrawdown), std::nullopt);
}

// The amounts at the end of the run; one that is exactly zero is not shown.
void setAmounts(const Figures &f, ResultSummary &out)
{
    const auto signColour = [](float v) { return v < 0 ? clRed : clGreen; };
    setFigure(out, Figure::FinalBalance, f.balance, f.balance != 0, amountText(f.balance), signColour(f.balance));
    setFigure(out, Figure::TotalProfit, f.totalProfit, f.totalProfit > 0, amountText(f.totalProfit), clGreen);
    setFigure(out, Figure::TotalLoss, f.totalLoss, f.totalLoss < 0, amountText(f.totalLoss), clRed);
    setFigure(out, Figure::NetProfit, f.netProfit, f.netProfit != 0, amountText(f.netProfit),
              signColour(f.netProfit));
}

QString pointLabel(const Deal &deal)
{
    return deal.time + QStringLiteral("\r\n") + deal.testName + QStringLiteral(", Ордер № ")
        + deal.ticket;
}

// The sort key of a deal line is its text up to its third "@": date-time, ticket and test
// name, each followed by "@".
class SortKey {
public:
    explicit SortKey(const Deal &d) : m_fields{&d.time, &d.ticket, &d.testName} {}
    // The next character, or -1 at the end of the key.
    int next()
    {
        while (m_field < 3) {
            const QString &f = *m_fields[m_field];
            if (m_pos < f.size())
                return f.at(m_pos++).unicode();
            ++m_field;
            m_pos = 0;
            return u'@';
        }
        return -1;
    }

private:
    const QString *m_fields[3];
    int m_field = 0;
    qsizetype m_pos = 0;
};

int compareSortKeys(const Deal &a, const Deal &b)
{
    // Most neighbours differ in their date-time already.
    const int dates = compareSortedListText(a.time, b.time);
    if (dates != 0 && a.time.size() == b.time.size())
        return dates;
    SortKey ka(a);
    SortKey kb(b);
    for (;;) {
        const int ca = ka.next();
        const int cb = kb.next();
        if (ca < 0 || cb < 0)
            return ca < 0 ? (cb < 0 ? 0 : -1) : 1;
        if (ca != cb) {
            const std::uint32_t wa = collationWeight(char16_t(ca));
            const std::uint32_t wb = collationWeight(char16_t(cb));
            if (wa != wb)
                return wa < wb ? -1 : 1;
        }
    }
}

struct ViewHash {
    std::size_t operator()(QStringView v) const { return qHash(v); }
    std::size_t operator()(std::string_view v) const { return std::hash<std::string_view>()(v); }
};

// Turns the deal rows of one report into records. Fields that repeat across rows (volume,
// type word, date) are shared rather than copied for every row.
class DealCollector {
public:
    DealCollector(QString testName, const ReportText &report, DealRecords &out)
        : m_testName(std::move(testName)), m_report(report), m_out(out)
    {
    }

    void run()
    {
        m_report.forEachLine([this](qsizetype, auto line) { add(line); });
    }

private:
    QString text(QStringView line, rowfields::Field f) { return span(line, f).toString(); }
    QString text(std::string_view line, rowfields::Field f) { return m_report.decode(span(line, f)); }

    template <typename View>
    static View span(View line, rowfields::Field f)
    {
        return line.substr(std::size_t(f.start), std::size_t(f.length));
    }
    static QStringView span(QStringView line, rowfields::Field f) { return line.sliced(f.start, f.length); }

    template <typename View>
    QString field(View line, rowfields::Field f)
    {
        if (f.kind == rowfields::Field::Null)
            return kNull.toString();
        if (f.kind == rowfields::Field::Zero)
            return QStringLiteral("0");
        return text(line, f);
    }

    template <typename View, typename Map>
    QString shared(View line, rowfields::Field f, Map &map)
    {
        if (f.kind != rowfields::Field::Span)
            return field(line, f);
        const View key = span(line, f);
        auto it = map.find(key);
        if (it == map.end())
            it = map.emplace(key, text(line, f)).first;
        return it->second;
    }

    template <typename View>
    static bool hasAt(View line, rowfields::Field f)
    {
        if (f.kind != rowfields::Field::Span)
            return false;
        for (qsizetype i = f.start; i < f.start + f.length; ++i)
            if (line[i] == u'@')
                return true;
        return false;
    }

    template <typename View>
    void add(View line)
    {
        const rowfields::Field volume = rowfields::volume(line);
        if (volume.kind == rowfields::Field::Null)
            return;
        const rowfields::Field time = rowfields::dealTime(line);
        const rowfields::Field ticket = rowfields::orderNumber(line);
        const rowfields::Field type = rowfields::dealType(line);
        const rowfields::Field profit = rowfields::profit(line);
        auto &maps = mapsFor(line);
        if (hasAt(line, time) || hasAt(line, ticket) || hasAt(line, volume) || hasAt(line, type)
            || hasAt(line, profit)) {
            // A field holding "@" shifts the fields after it once the line is split again.
            m_out.push_back(dealFromLine(joinDealLine(field(line, time), field(line, ticket),
                                                            m_testName, field(line, volume),
                                                            field(line, type), field(line, profit))));
            return;
        }
        Deal r;
        r.time = field(line, time);
        r.ticket = field(line, ticket);
        r.testName = m_testName;
        r.volume = shared(line, volume, maps.volumes);
        r.type = shared(line, type, maps.typeWords);
        r.profit = field(line, profit);
        rowfields::Field date = time;
        const qsizetype blank = time.kind == rowfields::Field::Span
            ? rowfields::find(span(line, time), blankOf(line)) : -1;
        if (blank > 0) {
            date.length = blank;
            r.day = shared(line, date, maps.dates);
        }
        m_out.push_back(std::move(r));
    }

    static QStringView blankOf(QStringView) { return u" "; }
    static std::string_view blankOf(std::string_view) { return " "; }

    template <typename View>
    struct Maps {
        std::unordered_map<View, QString, ViewHash> volumes, typeWords, dates;
    };
    Maps<QStringView> &mapsFor(QStringView) { return m_textMaps; }
    Maps<std::string_view> &mapsFor(std::string_view) { return m_byteMaps; }

    QString m_testName;
    const ReportText &m_report;
    DealRecords &m_out;
    Maps<QStringView> m_textMaps;
    Maps<std::string_view> m_byteMaps;
};

constexpr std::uint32_t kNoFollower = ~0u;

// A "swap close" directly followed in its report by a "swap open" of the same date-time:
// a position rolled over to a new order.
bool isRolloverPair(const Deal &close, const Deal &open)
{
    return close.type == u"swap close" && open.type == u"swap open" && close.time == open.time;
}

class Replay {
public:
    Replay(const TestSet &tests, CollectedDeals deals, const QString &edit1, const QString &edit2,
           ResultOutput &out)
        : m_tests(tests), m_deals(std::move(deals.deals)), m_dealTests(std::move(deals.test)),
          m_kinds(std::move(deals.kind)), m_edit1(edit1), m_edit2(edit2), m_out(out)
    {
        m_out.dealRows = std::move(deals.dealRows);
        m_out.openingsRefused.assign(m_out.dealRows.size(), 0);
    }

    void run()
    {
        const float deposit = storeSingle(strToFloat(m_edit2, u','));
        auto closed = std::make_shared<DealRecords>();
        m_closed = closed.get();
        m_out.closedDeals = closed;
        auto all = std::make_shared<DealRecords>(std::move(m_deals));
        m_all = all.get();
        m_out.table.records = all;

        m_fig.balance = deposit;
        // The peak starts at the deposit, so a first loss already counts as drawdown.
        m_fig.peakBalance = deposit;
        m_fig.chartBalance = initialDepositOf(m_tests, 0);

        m_started = true;
        for (std::size_t i = 0; i < m_all->size(); ++i)
            step(std::uint32_t(i));
        m_fig.netProfit = storeSingle((long double)m_fig.totalProfit + m_fig.totalLoss);
        m_finished = true;
    }

    // The running figures as the last accepted deal left them, and the amounts only when
    // the run reached its end.
    void setSummary()
    {
        if (m_started)
            setRunningFigures(m_shown, m_anyAccepted, m_out.summary);
        if (m_finished)
            setAmounts(m_fig, m_out.summary);
    }

private:
    void step(std::uint32_t index)
    {
        const Deal &deal = (*m_all)[index];
        const Kind kind = m_kinds[index];
        if (kind == Kind::Modify)
            return;

        if (kind == Kind::Opening) {
            if (!m_limit)
                m_limit = strToInt(m_edit1);
            m_accepted = *m_limit > m_openCount;
            if (m_accepted) {
                ++m_openCount;
                m_orders.open(deal.testName, deal.ticket);
            } else {
                ++m_out.openingsRefused[std::size_t(m_dealTests[index])];
            }
        } else if (kind == Kind::Closing) {
            m_accepted = m_orders.close(deal.testName, deal.ticket);
            if (m_accepted)
                --m_openCount;
        }
        if (!m_accepted)
            return;

        std::optional<long double> profit;
        if (kind == Kind::Closing) {
            const long double p = strToFloat(deal.profit, u'.');
            profit = p;
            m_fig.balance = storeSingle((long double)m_fig.balance + p);
            m_closed->push_back(deal);
            if (m_fig.balance > m_fig.peakBalance)
                m_fig.peakBalance = m_fig.balance;
            m_fig.drawdown =
                storeSingle(100.0L - floatDivide(m_fig.balance, m_fig.peakBalance) * 100.0L);
            if (m_fig.drawdown > m_fig.maxDrawdown)
                m_fig.maxDrawdown = m_fig.drawdown;
            if (p < 0)
                m_fig.totalLoss = storeSingle((long double)m_fig.totalLoss + p);
            if (p > 0)
                m_fig.totalProfit = storeSingle((long double)m_fig.totalProfit + p);
            if (p == 0) {
                addPoint(deal, clGreen);
                ++m_fig.profitableCount;
            }
        }

        const bool blank = profitIsZero(deal.profit);
        m_out.table.index.push_back(index);
        m_out.table.profitBlank.push_back(blank);

        const long double p = profit ? *profit : strToFloat(deal.profit, u'.');
        m_out.accepted.push_back({m_dealTests[index], kind, double(p)});
        if (p > 0) {
            m_fig.chartBalance = storeSingle((long double)m_fig.chartBalance + p);
            addPoint(deal, clGreen);
            ++m_fig.profitableCount;
        } else if (p < 0) {
            m_fig.chartBalance = storeSingle((long double)m_fig.chartBalance + p);
            addPoint(deal, clRed);
            ++m_fig.losingCount;
        }
        m_shown = m_fig;
        m_anyAccepted = true;
    }

    void addPoint(const Deal &deal, Colour colour)
    {
        m_out.points.push_back({double(m_fig.chartBalance), pointLabel(deal), colour});
    }

    const TestSet &m_tests;
    DealRecords m_deals;
    std::vector<std::int32_t> m_dealTests;
    std::vector<DealKind> m_kinds;
    const QString &m_edit1;
    const QString &m_edit2;
    ResultOutput &m_out;

    DealRecords *m_all = nullptr;
    DealRecords *m_closed = nullptr;
    OpenOrders m_orders;
    std::optional<std::int32_t> m_limit;
    std::int32_t m_openCount = 0;
    bool m_accepted = false;
    bool m_anyAccepted = false;
    Figures m_fig;
    Figures m_shown;
    bool m_started = false;
    bool m_finished = false;
};

} // namespace

CollectedDeals collectDeals(const TestSet &tests)
{
    CollectedDeals collected;
    collected.dealRows.assign(std::size_t(tests.count()), 0);
    DealRecords deals;
    // Nearly every line of a report is a deal row: one reservation instead of regrowing.
    qsizetype lines = 0;
    for (int k = 0; k < tests.count(); ++k)
        lines += tests.ticked(k) ? tests.report(k).lineCount() : 0;
    deals.reserve(std::size_t(lines));
    // Each report's deals form one run, in the order the report lists them.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
    std::vector<std::int32_t> runTest;
    std::vector<DealKind> kinds;
    // The "swap open" that rides on a "swap close", by the index of the close.
    std::vector<std::uint32_t> follower;
    std::vector<std::uint32_t> order;
    for (int k = 0; k < tests.count(); ++k) {
        if (!tests.ticked(k))
            continue;
        const auto begin = std::uint32_t(deals.size());
        const auto runStart = std::uint32_t(order.size());
        DealCollector(testNameOf(k + 1), tests.report(k), deals).run();
        collected.dealRows[std::size_t(k)] = std::int32_t(deals.size() - begin);
        kinds.resize(deals.size());
        follower.resize(deals.size(), kNoFollower);
        for (std::uint32_t i = begin; i < deals.size(); ++i)
            kinds[i] = dealKind(deals[i].type);
        for (std::uint32_t i = begin; i < deals.size(); ++i) {
            if (i + 1 < deals.size() && isRolloverPair(deals[i], deals[i + 1])) {
                kinds[i] = DealKind::Closing;
                kinds[i + 1] = DealKind::Opening;
                follower[i] = i + 1;
                order.push_back(i);
                ++i; // the "swap open" takes no place of its own in the order
                continue;
            }
            order.push_back(i);
        }
        if (order.size() > runStart) {
            runs.emplace_back(runStart, std::uint32_t(order.size()));
            runTest.push_back(k);
        }
    }

    // Sorted by «date-time@ticket@test name@»; equal keys keep the order of collection, by
    // test and then as the report lists them, so an order's opening precedes its close.
    // A report lists its deals in time order already, so each run is sorted on its own
    // (usually a mere check) and the runs are merged.
    const auto less = [&](std::uint32_t a, std::uint32_t b) {
        return compareSortKeys(deals[a], deals[b]) < 0;
    };
    for (const auto &[begin, end] : runs) {
        if (!std::is_sorted(order.begin() + begin, order.begin() + end, less))
            std::stable_sort(order.begin() + begin, order.begin() + end, less);
    }
    // Heap of run cursors: the smallest key first, the earlier run on equal keys.
    std::vector<std::size_t> cursor(runs.size());
    const auto later = [&](std::size_t r, std::size_t q) {
        const int c = compareSortKeys(deals[order[cursor[r]]], deals[order[cursor[q]]]);
        return c != 0 ? c > 0 : r > q;
    };
    std::vector<std::size_t> heap;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        cursor[r] = runs[r].first;
        heap.push_back(r);
    }
    std::make_heap(heap.begin(), heap.end(), later);
    DealRecords &sorted = collected.deals;
    sorted.reserve(deals.size());
    collected.test.reserve(deals.size());
    collected.kind.reserve(deals.size());
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), later);
        const std::size_t r = heap.back();
        for (std::uint32_t i = order[cursor[r]]; i != kNoFollower; i = follower[i]) {
            sorted.push_back(std::move(deals[i]));
            collected.test.push_back(runTest[r]);
            collected.kind.push_back(kinds[i]);
        }
        if (++cursor[r] < runs[r].second)
            std::push_heap(heap.begin(), heap.end(), later);
        else
            heap.pop_back();
    }
    return collected;
}

QStringList collectDealLines(const TestSet &tests)
{
    QStringList lines;
    for (const Deal &d : collectDeals(tests).deals)
        lines << joinDealLine(d.time, d.ticket, d.testName, d.volume, d.type, d.profit);
    return lines;
}

ResultOutput computeResult(const TestSet &tests, const QString &edit1, const QString &edit2,
                           SharedDeals previousClosed)
{
    bool anyTicked = false;
    for (int k = 0; k < tests.count() && !anyTicked; ++k)
        anyTicked = tests.ticked(k);
    if (!anyTicked) {
        ResultOutput out;
        out.closedDeals = std::move(previousClosed);
        return out;
    }
    return replayDeals(tests, collectDeals(tests), edit1, edit2, std::move(previousClosed));
}

ResultOutput replayDeals(const TestSet &tests, CollectedDeals deals, const QString &edit1,
                         const QString &edit2, SharedDeals previousClosed)
{
    ResultOutput out;
    out.anyTicked = true;
    out.closedDeals = std::move(previousClosed);
    if (deals.deals.empty()) {
        out.error = ListIndexError(-1).message();
        return out;
    }
    Replay replay(tests, std::move(deals), edit1, edit2, out);
    try {
        replay.run();
    } catch (const PlatformError &e) {
        out.error = e.message();
    }
    replay.setSummary();
    return out;
}

} // namespace qv
