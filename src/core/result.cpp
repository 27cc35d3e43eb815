#include "result.h"

#include "collation.h"
#include "errors.h"
#include "forexmodul.h"
#include "numconv.h"
#include "testset.h"

#include <QHash>
#include <algorithm>
#include <deque>
#include <numeric>

namespace qv {

QStringList DealTable::rowTexts(std::size_t row) const
{
    const CCPointStr &r = record(row);
    return {r.data,   r.numberOrd, r.nameExpert,
            r.volume, r.types,     profitBlank[row] ? QStringLiteral(" ") : r.profit};
}

const LabelWrite *ResultOutput::write(FormId form, const QString &name) const
{
    for (const LabelWrite &w : writes)
        if (w.form == form && w.name == name)
            return &w;
    return nullptr;
}

namespace {

// Length of the sort key: the line up to and including its third "@".
qsizetype sortKeyLength(QStringView line)
{
    qsizetype at = -1;
    for (int k = 0; k < 3; ++k) {
        at = line.indexOf(u'@', at + 1);
        if (at < 0)
            return line.size();
    }
    return at + 1;
}

enum class Kind { Opening, Closing, Modify, Other };

Kind kindOf(const QString &type)
{
    if (type == u"sell" || type == u"buy")
        return Kind::Opening;
    if (type == u"close" || type == u"t/p" || type == u"s/l" || type == u"close at stop")
        return Kind::Closing;
    if (type == u"modify")
        return Kind::Modify;
    return Kind::Other;
}

QString amountText(float value)
{
    return FloatToStr(value) + u'$';
}

// The open-order table, indexed by order. Slots fill in order and are never refilled, so
// the first matching slot of an order is the oldest one still holding it.
class OpenOrders {
public:
    void open(const QString &test, const QString &ticket)
    {
        if (test.isEmpty() && ticket.isEmpty())
            m_blankSlot = true;
        else
            m_slots[key(test, ticket)].push_back(m_filled);
        ++m_filled;
    }
    // Empties the first slot holding the order; false when none does.
    bool close(const QString &test, const QString &ticket)
    {
        // An emptied slot holds two empty texts and so matches such an order again.
        if (test.isEmpty() && ticket.isEmpty())
            return m_blankSlot;
        auto it = m_slots.find(key(test, ticket));
        if (it == m_slots.end() || it->empty())
            return false;
        it->pop_front();
        m_blankSlot = true;
        return true;
    }

private:
    static QString key(const QString &test, const QString &ticket)
    {
        return test + QChar(u'\x1F') + ticket;
    }
    QHash<QString, std::deque<int>> m_slots;
    int m_filled = 0;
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

void writeRunningFigures(const Figures &f, std::vector<LabelWrite> &out)
{
    const QString drawdown = FloatToStr(f.maxDrawdown);
    const QString profitable = QString::number(f.profitableCount);
    const QString losing = QString::number(f.losingCount);
    const QString total = QString::number(f.losingCount + f.profitableCount);
    out.push_back({FormId::Form1, QStringLiteral("RzLabel2"), drawdown, std::nullopt});
    out.push_back({FormId::Form2, QStringLiteral("RzLabel2"), drawdown, std::nullopt});
    out.push_back({FormId::Form1, QStringLiteral("Label13"), profitable, clGreen});
    out.push_back({FormId::Form1, QStringLiteral("Label15"), losing, clRed});
    out.push_back({FormId::Form2, QStringLiteral("Label10"), total, std::nullopt});
    out.push_back({FormId::Form1, QStringLiteral("Label10"), total, std::nullopt});
    out.push_back({FormId::Form2, QStringLiteral("Label16"), losing, clRed});
    out.push_back({FormId::Form2, QStringLiteral("Label14"), profitable, clGreen});
}

void writeAmounts(const Figures &f, std::vector<LabelWrite> &out)
{
    const auto signColour = [](float v) { return v < 0 ? clRed : clGreen; };
    if (f.balance != 0)
        out.push_back({FormId::Form2, QStringLiteral("Label3"), amountText(f.balance),
                       signColour(f.balance)});
    if (f.totalProfit > 0) {
        out.push_back({FormId::Form1, QStringLiteral("Label2"), amountText(f.totalProfit), clGreen});
        out.push_back({FormId::Form2, QStringLiteral("Label6"), amountText(f.totalProfit), clGreen});
    }
    if (f.totalLoss < 0) {
        out.push_back({FormId::Form1, QStringLiteral("Label4"), amountText(f.totalLoss), clRed});
        out.push_back({FormId::Form2, QStringLiteral("Label8"), amountText(f.totalLoss), clRed});
    }
    if (f.netProfit != 0) {
        const TColor c = signColour(f.netProfit);
        out.push_back({FormId::Form1, QStringLiteral("Label11"), amountText(f.netProfit), c});
        out.push_back({FormId::Form2, QStringLiteral("Label12"), amountText(f.netProfit), c});
    }
}

QString pointLabel(const CCPointStr &deal)
{
    return deal.data + QStringLiteral("\r\n") + deal.nameExpert + QStringLiteral(", Ордер № ")
        + deal.numberOrd;
}

class Replay {
public:
    Replay(const TestSet &tests, const QStringList &lines, const QString &edit1,
           const QString &edit2, ResultOutput &out)
        : m_tests(tests), m_lines(lines), m_edit1(edit1), m_edit2(edit2), m_out(out)
    {
    }

    void run()
    {
        const float deposit = StoreSingle(StrToFloat(m_edit2, u','));
        auto closed = std::make_shared<DealRecords>();
        m_closed = closed.get();
        m_out.closedDeals = closed;
        auto all = std::make_shared<DealRecords>();
        all->reserve(std::size_t(m_lines.size()));
        m_all = all.get();
        m_out.table.records = all;

        m_fig.balance = deposit;
        // The peak starts at the deposit, so a first loss already counts as drawdown.
        m_fig.peakBalance = deposit;
        m_fig.chartBalance = InitialDepositOf(m_tests, 0);

        for (const QString &line : m_lines)
            step(line);
        m_fig.netProfit = StoreSingle((long double)m_fig.totalProfit + m_fig.totalLoss);
        writeAmounts(m_fig, m_amounts);
    }

    // Running figures as the last accepted deal left them.
    // and then the amounts, written only when the run reached its end.
    void writeFigures()
    {
        if (m_anyAccepted)
            writeRunningFigures(m_shown, m_out.writes);
        m_out.writes.insert(m_out.writes.end(), m_amounts.begin(), m_amounts.end());
    }

private:
    void step(const QString &line)
    {
        m_all->push_back(DealRecordFromLine(line));
        const std::uint32_t index = std::uint32_t(m_all->size() - 1);
        const CCPointStr &deal = m_all->back();
        const Kind kind = kindOf(deal.types);
        if (kind == Kind::Modify)
            return;

        if (kind == Kind::Opening) {
            if (!m_limit)
                m_limit = StrToInt(m_edit1);
            m_accepted = *m_limit > m_openCount;
            if (m_accepted) {
                ++m_openCount;
                m_orders.open(deal.nameExpert, deal.numberOrd);
            }
        } else if (kind == Kind::Closing) {
            m_accepted = m_orders.close(deal.nameExpert, deal.numberOrd);
            if (m_accepted)
                --m_openCount;
        }
        if (!m_accepted)
            return;

        std::optional<long double> profit;
        if (kind == Kind::Closing) {
            const long double p = StrToFloat(deal.profit, u'.');
            profit = p;
            m_fig.balance = StoreSingle((long double)m_fig.balance + p);
            m_closed->push_back(deal);
            if (m_fig.balance > m_fig.peakBalance)
                m_fig.peakBalance = m_fig.balance;
            m_fig.drawdown =
                StoreSingle(100.0L - FloatDivide(m_fig.balance, m_fig.peakBalance) * 100.0L);
            if (m_fig.drawdown > m_fig.maxDrawdown)
                m_fig.maxDrawdown = m_fig.drawdown;
            if (p < 0)
                m_fig.totalLoss = StoreSingle((long double)m_fig.totalLoss + p);
            if (p > 0)
                m_fig.totalProfit = StoreSingle((long double)m_fig.totalProfit + p);
            if (p == 0) {
                addPoint(deal, clGreen);
                ++m_fig.profitableCount;
            }
        }

        const bool blank = ProfitIsZero(deal.profit);
        m_out.table.index.push_back(index);
        m_out.table.profitBlank.push_back(blank);

        const long double p = profit ? *profit : StrToFloat(deal.profit, u'.');
        if (p > 0) {
            m_fig.chartBalance = StoreSingle((long double)m_fig.chartBalance + p);
            addPoint(deal, clGreen);
            ++m_fig.profitableCount;
        } else if (p < 0) {
            m_fig.chartBalance = StoreSingle((long double)m_fig.chartBalance + p);
            addPoint(deal, clRed);
            ++m_fig.losingCount;
        }
        m_shown = m_fig;
        m_anyAccepted = true;
    }

    void addPoint(const CCPointStr &deal, TColor colour)
    {
        m_out.points.push_back({double(m_fig.chartBalance), pointLabel(deal), colour});
    }

    const TestSet &m_tests;
    const QStringList &m_lines;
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
    std::vector<LabelWrite> m_amounts;
};

} // namespace

QStringList collectDealLines(const TestSet &tests)
{
    QStringList lines;
    for (int k = 0; k < tests.count(); ++k) {
        if (!tests.ticked(k))
            continue;
        const ReportText &report = tests.report(k);
        for (qsizetype i = 0, n = report.lineCount(); i < n; ++i) {
            const QStringView line = report.line(i);
            if (line.contains(kVolumeMarker))
                lines.append(MakeDealLine(line, k + 1));
        }
    }

    std::vector<std::uint32_t> order(std::size_t(lines.size()));
    std::vector<std::uint32_t> keyLength(order.size());
    std::iota(order.begin(), order.end(), 0u);
    for (std::size_t i = 0; i < order.size(); ++i)
        keyLength[i] = std::uint32_t(sortKeyLength(lines[qsizetype(i)]));
    // Equal keys keep the order of collection: by test, then as the report lists them.
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return compareSortedListText(QStringView(lines[a]).first(keyLength[a]),
                                     QStringView(lines[b]).first(keyLength[b]))
            < 0;
    });
    QStringList sorted;
    sorted.reserve(lines.size());
    for (std::uint32_t i : order)
        sorted.append(std::move(lines[i]));
    return sorted;
}

ResultOutput computeResult(const TestSet &tests, const QString &edit1, const QString &edit2,
                           SharedDeals previousClosed)
{
    ResultOutput out;
    out.closedDeals = std::move(previousClosed);
    for (int k = 0; k < tests.count() && !out.anyTicked; ++k)
        out.anyTicked = tests.ticked(k);
    if (!out.anyTicked)
        return out;

    const QStringList lines = collectDealLines(tests);
    if (lines.isEmpty()) {
        out.error = EListError(-1).message();
        return out;
    }

    Replay replay(tests, lines, edit1, edit2, out);
    try {
        replay.run();
    } catch (const PlatformError &e) {
        out.error = e.message();
    }
    replay.writeFigures();
    return out;
}

} // namespace qv
