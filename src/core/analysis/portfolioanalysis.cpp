/*
 * Turns one replay's accepted deals into further figures for the combined account, figures for
 * each ticked test, their correlation and the lines of the balance chart. analyzePortfolio walks
 * the deals once in replay order, then builds a test-by-day table from the closes it noted, and
 * both the Sharpe ratio and the correlation come from those daily sums. equityCurves makes its own
 * pass over the same rows and shares only the slot lookup. The constant tables hold the captions
 * and explanations shown beside the values, so a change to a formula here has to be matched in its
 * text.
 */
#include "analysis/portfolioanalysis.h"

#include "base/parallel.h"
#include "base/workcontrol.h"
#include "replay/portfoliofigures.h"

#include <QHash>
#include <algorithm>
#include <cmath>

namespace qv {

namespace {

// Each row names its own Statistic, and values are stored by enum value, so row order affects only
// the listing. A new statistic needs an enum value, a higher kStatisticCount, a row here and a set
// call in analyzePortfolio; a forgotten row still compiles and leaves an entry with null texts.
constexpr std::array<StatisticInfo, kStatisticCount> kStatistics{{
    {Statistic::ClosingDeals, ValueKind::Count, "closingDeals", "Закрытых сделок",
     "Принятые закрывающие сделки (close, t/p, s/l, close at stop), с нулевой прибылью тоже; "
     "в отличие от «Общее количество сделок», без строк, которые ничего не закрывают"},
    {Statistic::MaxDrawdownMoney, ValueKind::Money, "maxDrawdownMoney", "Макс. просадка, $",
     "Наибольшее падение баланса ниже его достигнутого максимума; максимум начинается с "
     "виртуального депозита"},
    {Statistic::RecoveryFactor, ValueKind::Ratio, "recoveryFactor", "Фактор восстановления",
     "Чистая прибыль / макс. просадка в деньгах; нет значения без просадки"},
    {Statistic::ProfitFactor, ValueKind::Ratio, "profitFactor", "Профит-фактор",
     "Общая прибыль / |общий убыток| закрывающих сделок; нет значения без убытка"},
    {Statistic::ExpectedPayoff, ValueKind::Money, "expectedPayoff", "Матожидание сделки",
     "Чистая прибыль / число закрытых сделок"},
    {Statistic::AverageProfit, ValueKind::Money, "averageProfit", "Средняя прибыль",
     "Общая прибыль / число закрывающих сделок с прибылью"},
    {Statistic::AverageLoss, ValueKind::Money, "averageLoss", "Средний убыток",
     "Общий убыток / число закрывающих сделок с убытком"},
    {Statistic::LargestProfit, ValueKind::Money, "largestProfit", "Наибольшая прибыль",
     "Наибольшая прибыль одной закрывающей сделки"},
    {Statistic::LargestLoss, ValueKind::Money, "largestLoss", "Наибольший убыток",
     "Наибольший убыток одной закрывающей сделки"},
    {Statistic::LongestWinningRun, ValueKind::Count, "longestWinningRun", "Макс. серия прибыльных",
     "Наибольшее число прибыльных закрывающих сделок подряд; "
     "сделка с нулевой прибылью прерывает серию"},
    {Statistic::LongestLosingRun, ValueKind::Count, "longestLosingRun", "Макс. серия убыточных",
     "Наибольшее число убыточных закрывающих сделок подряд; сделка с нулевой прибылью "
     "прерывает серию"},
    {Statistic::TradingDays, ValueKind::Count, "tradingDays", "Дней с закрытыми сделками",
     "Дни (по дате закрывающей сделки), в которые закрылась хотя бы одна сделка"},
    {Statistic::SharpeRatio, ValueKind::Ratio, "sharpeRatio", "Коэффициент Шарпа",
     "Среднее дневных результатов / их стандартное отклонение (n − 1) × √252, по дням с "
     "закрытыми сделками; нет значения при менее чем 2 днях или без разброса"},
}};

// A column is tied to its value by position alone: perTestCell switches on the index into this
// array, so rows must be moved or inserted in both places together.
constexpr std::array<PerTestColumn, 10> kPerTestColumns{{
    {ValueKind::Count, "Тест", "Номер теста в списке"},
    {ValueKind::Count, "Строк", "Строк сделок в отчёте теста"},
    {ValueKind::Count, "Открыто", "Открывающие сделки, принятые в общий счёт"},
    {ValueKind::Count, "Отклонено", "Открывающие сделки, отклонённые ограничением числа ордеров"},
    {ValueKind::Count, "Закрыто", "Принятые закрывающие сделки"},
    {ValueKind::Money, "Чистая прибыль", "Сумма прибыли принятых закрывающих сделок теста"},
    {ValueKind::Money, "Общая прибыль", "Сумма положительных прибылей закрывающих сделок теста"},
    {ValueKind::Money, "Общий убыток", "Сумма отрицательных прибылей закрывающих сделок теста"},
    {ValueKind::Money, "Просадка, $",
     "Наибольшее падение накопленного результата теста в портфеле ниже его максимума, от 0"},
    {ValueKind::Percent, "Доля прибыли",
     "Чистая прибыль теста / чистая прибыль портфеля; нет значения, если прибыль портфеля не "
     "больше 0"},
}};

// Decides which deals take a step on the x axis in equityCurves. A deal that is not a close but
// carries a profit takes an x and a time, yet changes no line's value.
bool movesPoint(const AcceptedDeal &d)
{
    // The balance chart gets a point for every accepted close and every other accepted deal
    // with a profit.
    return d.kind == DealKind::Closing || d.profit != 0;
}

// Inverts the ticked list: from a test's slot to its position among the ticked tests, -1 for a
// slot that is not ticked. With three slots and ticked {0, 2} the result is {0, -1, 1}. Slots must
// not be negative.
std::vector<std::int32_t> indexOfSlots(const ResultOutput &result, std::span<const std::int32_t> tickedSlots)
{
    // Sized to cover the largest ticked slot as well as the report rows, so the writes below stay
    // in range even if a ticked slot lies past dealRows.
    std::int32_t testSlots = std::int32_t(result.dealRows.size());
    for (std::int32_t s : tickedSlots)
        testSlots = std::max(testSlots, s + 1);
    std::vector<std::int32_t> index(std::size_t(testSlots), -1);
    for (std::size_t i = 0; i < tickedSlots.size(); ++i)
        index[std::size_t(tickedSlots[i])] = std::int32_t(i);
    return index;
}

// Mean / sample standard deviation x sqrt(252); none below 2 values or without variation.
std::optional<double> sharpeRatio(const std::vector<double> &daily)
{
    // For daily results 10, 20, 30 the mean is 20, the squares sum to 200, the deviation is
    // sqrt(200 / 2) = 10, and the ratio is 2 x 15.87, about 31.75.
    const std::size_t n = daily.size();
    if (n < 2)
        return std::nullopt;
    // Equal values are found by comparing them, not by a zero deviation: rounding in the mean can
    // leave a tiny deviation above 0, which would give a huge, meaningless ratio.
    const auto [lo, hi] = std::minmax_element(daily.begin(), daily.end());
    if (*lo == *hi)
        return std::nullopt;
    double sum = 0;
    for (double v : daily)
        sum += v;
    const double mean = sum / double(n);
    double squares = 0;
    for (double v : daily)
        squares += (v - mean) * (v - mean);
    const double deviation = std::sqrt(squares / double(n - 1));
    // Written as a negation so that NaN is turned away along with 0.
    if (!(deviation > 0))
        return std::nullopt;
    return mean / deviation * std::sqrt(252.0);
}

// Expects daily laid out test by test, days values for each, in the order of tickedSlots. Each
// test is centred and measured once, so a pair then costs only one dot product. Entries not
// written below stay without a value.
Correlation correlate(std::span<const std::int32_t> tickedSlots, const std::vector<double> &daily, std::size_t days)
{
    Correlation c;
    c.testSlots.assign(tickedSlots.begin(), tickedSlots.end());
    const std::size_t n = c.testSlots.size();
    c.matrix.assign(n * n, std::nullopt);
    // Deviations from each test's mean, and their length; a test whose days are all equal has
    // no correlation with anything.
    std::vector<double> centred(n * days);
    std::vector<double> norm(n, 0);
    std::vector<bool> varies(n, false);
    for (std::size_t t = 0; t < n; ++t) {
        const double *v = daily.data() + t * days;
        // Besides one day having no variation, this keeps minmax_element off an empty range, whose
        // end iterators must not be dereferenced.
        if (days < 2)
            continue;
        const auto [lo, hi] = std::minmax_element(v, v + days);
        if (*lo == *hi)
            continue;
        double sum = 0;
        for (std::size_t d = 0; d < days; ++d)
            sum += v[d];
        const double mean = sum / double(days);
        double squares = 0;
        double *out = centred.data() + t * days;
        for (std::size_t d = 0; d < days; ++d) {
            out[d] = v[d] - mean;
            squares += out[d] * out[d];
        }
        norm[t] = std::sqrt(squares);
        varies[t] = norm[t] > 0;
    }
    for (std::size_t i = 0; i < n; ++i) {
        checkWork();
        if (!varies[i])
            continue;
        // Set rather than computed, so the diagonal is exactly 1. A test that does not vary was
        // skipped above and has no value even against itself.
        c.matrix[i * n + i] = 1.0;
        const double *a = centred.data() + i * days;
        // The matrix is symmetric, so only pairs above the diagonal are computed and each result
        // is written twice.
        for (std::size_t j = i + 1; j < n; ++j) {
            if (!varies[j])
                continue;
            const double *b = centred.data() + j * days;
            double dot = 0;
            for (std::size_t d = 0; d < days; ++d)
                dot += a[d] * b[d];
            // Rounding can carry the quotient slightly past 1 or -1, hence the clamp. Centred days
            // {-1, 1} and {-2, 2} give a dot product of 4 and norms sqrt(2) and sqrt(8), so r = 1.
            const double r = std::clamp(dot / (norm[i] * norm[j]), -1.0, 1.0);
            c.matrix[i * n + j] = r;
            c.matrix[j * n + i] = r;
        }
    }
    return c;
}

} // namespace

std::span<const StatisticInfo> statisticTable()
{
    return kStatistics;
}

std::span<const PerTestColumn> perTestColumns()
{
    return kPerTestColumns;
}

// Cases follow the order of kPerTestColumns. Counts are widened to double, and column 9 or
// anything above it yields the profit share, the one cell here that can be empty.
std::optional<double> perTestCell(const TestAnalysis &t, std::size_t column)
{
    switch (column) {
    case 0:
        return t.slot + 1;
    case 1:
        return t.dealRows;
    case 2:
        return t.openingsAccepted;
    case 3:
        return t.openingsRefused;
    case 4:
        return t.closingDeals;
    case 5:
        return t.netProfit;
    case 6:
        return t.totalProfit;
    case 7:
        return t.totalLoss;
    case 8:
        return t.maxDrawdownMoney;
    default:
        return t.netProfitSharePercent;
    }
}

QString dealDay(const DealTable &table, std::size_t row)
{
    return table.record(row).day();
}

// Works in stages that depend on each other: mark where the closing day changes (in parallel),
// walk the deals in order, then fill the daily table once the number of days is known, and last
// derive the statistics and the correlation from it.
PortfolioAnalysis analyzePortfolio(const ResultOutput &result, std::span<const std::int32_t> tickedSlots)
{
    PortfolioAnalysis a;
    const std::vector<std::int32_t> testOf = indexOfSlots(result, tickedSlots);
    const std::size_t testCount = tickedSlots.size();
    a.tests.resize(testCount);
    std::vector<MoneyDrawdown> testDrawdown(testCount);
    std::vector<double> testCumulative(testCount, 0);
    for (std::size_t t = 0; t < testCount; ++t) {
        TestAnalysis &ta = a.tests[t];
        ta.slot = tickedSlots[t];
        const auto slot = std::size_t(ta.slot);
        // A slot beyond the result's vectors counts as 0 instead of being read out of range.
        ta.dealRows = slot < result.dealRows.size() ? result.dealRows[slot] : 0;
        ta.openingsRefused = slot < result.openingsRefused.size() ? result.openingsRefused[slot] : 0;
    }

    // One pass over the accepted deals: the account's figures, each test's figures, and the
    // day of every close.
    CloseFigures figures;
    std::int32_t closes = 0;
    std::int32_t profitable = 0;
    std::int32_t losing = 0;
    std::optional<double> largestProfit;
    std::optional<double> largestLoss;
    std::int32_t winRun = 0, loseRun = 0, longestWin = 0, longestLose = 0;
    // These three vectors grow together, one entry per close. They hold the closes until the pass
    // ends, because the daily table cannot be laid out before all days have been seen.
    std::vector<std::int32_t> closeDay;
    std::vector<std::int32_t> closeTest;
    std::vector<double> closeProfit;
    QHash<QString, std::int32_t> dayIndex;
    std::int32_t lastDayIndex = -1;

    // Row numbers index accepted and table alike, so only rows present in both are read.
    const std::size_t rows = std::min(result.accepted.size(), result.table.size());
    workPhase(WorkPhase::Analysing, std::int64_t(rows));
    // Whether each close falls on another day than the close before it: found in blocks on
    // every core, the deals lying scattered in memory. Days are looked up only where they change.
    std::vector<std::uint8_t> newDay(rows);
    const Blocks blocks{rows, 8192};
    const auto isClose = [&](std::size_t row) { return result.accepted[row].kind == DealKind::Closing; };
    // Whether two rows' days differ: by their numbers where both have them.
    const auto otherDay = [&](std::size_t a, std::size_t b) {
        const StoredDeal &x = result.table.stored(a);
        const StoredDeal &y = result.table.stored(b);
        // One deal without a numeric date is enough to send the pair to the text comparison below.
        if (!x.odd() && !y.odd())
            return dealtime::date(x.time) != dealtime::date(y.time);
        return result.table.record(a).day() != result.table.record(b).day();
    };
    // Each block starts from the last close before it: found in one pass, however rare closes are.
    std::vector<std::size_t> closeBefore(blocks.count(), 0); // its row + 1; 0 for none
    // Looks back through the preceding block only, and inherits that block's own answer if it
    // holds no close. If the sole close is row 5 in block 0, closeBefore[1] is 6, and
    // closeBefore[2] is 6 too.
    for (std::size_t b = 1; b < blocks.count(); ++b) {
        closeBefore[b] = closeBefore[b - 1];
        // row runs one above the index it tests, so the unsigned counter can reach a block start
        // of 0 without wrapping.
        for (std::size_t row = blocks.begin(b); row > blocks.begin(b - 1); --row) {
            if (isClose(row - 1)) {
                closeBefore[b] = row;
                break;
            }
        }
    }
    // closeBefore must be complete before this starts, since blocks may run in any order and none
    // can wait for its neighbour's last close.
    parallelForBlocks(blocks, [&](std::size_t b, std::size_t begin, std::size_t end) {
        const std::size_t before = closeBefore[b];
        bool first = before == 0;
        std::size_t previous = first ? 0 : before - 1;
        for (std::size_t row = begin; row < end; ++row) {
            if (!isClose(row))
                continue;
            // The very first close is always marked, so lastDayIndex is set before it is first
            // stored. Each block writes only the entries of its own rows.
            newDay[row] = first || otherDay(previous, row);
            first = false;
            previous = row;
        }
    });
    // Stays sequential: runs, drawdowns and the order of days all depend on the closes coming in
    // replay order.
    for (std::size_t row = 0; row < rows; ++row) {
        workStep(std::int64_t(row));
        const AcceptedDeal &d = result.accepted[row];
        // A negative test number becomes a huge unsigned one and fails the bound too. With t = -1
        // a close still counts for the account but for no test.
        const std::int32_t t = std::size_t(d.test) < testOf.size() ? testOf[std::size_t(d.test)] : -1;
        if (d.kind == DealKind::Opening) {
            if (t >= 0)
                ++a.tests[std::size_t(t)].openingsAccepted;
            continue;
        }
        // Deals that neither open nor close are left out of every figure here, even if they carry
        // a profit.
        if (d.kind != DealKind::Closing)
            continue;
        const double p = d.profit;
        ++closes;
        figures.add(p);
        if (p > 0) {
            ++profitable;
            // The first profit seeds the maximum, so the statistic stays empty, not 0, when no
            // close made a profit.
            largestProfit = std::max(largestProfit.value_or(p), p);
            ++winRun;
            loseRun = 0;
        } else if (p < 0) {
            ++losing;
            largestLoss = std::min(largestLoss.value_or(p), p);
            ++loseRun;
            winRun = 0;
        } else {
            // A zero close ends both runs: +5, +3, 0, +2 gives a longest winning run of 2, not 3.
            winRun = loseRun = 0;
        }
        longestWin = std::max(longestWin, winRun);
        longestLose = std::max(longestLose, loseRun);

        if (t >= 0) {
            TestAnalysis &ta = a.tests[std::size_t(t)];
            ++ta.closingDeals;
            ta.netProfit += p;
            if (p > 0)
                ta.totalProfit += p;
            else if (p < 0)
                ta.totalLoss += p;
            // The drawdown is fed the test's running total, not the single profit, so it must be
            // added after the sum is updated.
            testCumulative[std::size_t(t)] += p;
            testDrawdown[std::size_t(t)].add(testCumulative[std::size_t(t)]);
        }

        // A day's closes usually follow one another: look the day up only when it changes.
        if (newDay[row]) {
            // newDay only says when to look; dayIndex decides the column. Closes on days A, B, A
            // get indexes 0, 1, 0, so a day that comes back is not listed twice.
            const QString text = result.table.record(row).day();
            auto it = dayIndex.find(text);
            if (it == dayIndex.end()) {
                it = dayIndex.insert(text, std::int32_t(a.days.size()));
                a.days.append(text);
            }
            lastDayIndex = it.value();
        }
        closeDay.push_back(lastDayIndex);
        closeTest.push_back(t);
        closeProfit.push_back(p);
    }

    const double net = figures.netProfit();
    const double totalProfit = figures.totalProfit();
    const double totalLoss = figures.totalLoss();
    for (std::size_t t = 0; t < testCount; ++t) {
        TestAnalysis &ta = a.tests[t];
        ta.maxDrawdownMoney = testDrawdown[t].max();
        // Shares can be negative or exceed 100: with a net of 50, tests at 80 and -30 get 160% and
        // -60%.
        if (net > 0)
            ta.netProfitSharePercent = ta.netProfit / net * 100;
    }

    // The per-day table: test by test, so each test's days lie side by side.
    const std::size_t days = std::size_t(a.days.size());
    // Row-major by test, the layout correlate expects. With 3 days, test 1 on day 2 is entry 1 * 3
    // + 2 = 5.
    a.dailyResults.assign(testCount * days, 0);
    std::vector<double> accountDaily(days, 0);
    for (std::size_t k = 0; k < closeDay.size(); ++k) {
        const auto day = std::size_t(closeDay[k]);
        accountDaily[day] += closeProfit[k];
        // Closes of tests that are not ticked reach accountDaily only.
        if (closeTest[k] >= 0)
            a.dailyResults[std::size_t(closeTest[k]) * days + day] += closeProfit[k];
    }

    const auto set = [&a](Statistic s, std::optional<double> v) { a.statistics[std::size_t(s)] = v; };
    set(Statistic::ClosingDeals, closes);
    set(Statistic::MaxDrawdownMoney, figures.maxDrawdownMoney());
    set(Statistic::RecoveryFactor, figures.recoveryFactor());
    set(Statistic::ProfitFactor, figures.profitFactor());
    set(Statistic::ExpectedPayoff, closes > 0 ? std::optional(net / closes) : std::nullopt);
    set(Statistic::AverageProfit, profitable > 0 ? std::optional(totalProfit / profitable) : std::nullopt);
    set(Statistic::AverageLoss, losing > 0 ? std::optional(totalLoss / losing) : std::nullopt);
    set(Statistic::LargestProfit, largestProfit);
    set(Statistic::LargestLoss, largestLoss);
    set(Statistic::LongestWinningRun, longestWin);
    set(Statistic::LongestLosingRun, longestLose);
    set(Statistic::TradingDays, double(days));
    set(Statistic::SharpeRatio, sharpeRatio(accountDaily));

    a.correlation = correlate(tickedSlots, a.dailyResults, days);
    return a;
}

EquityCurves equityCurves(const ResultOutput &result, std::span<const std::int32_t> tickedSlots)
{
    EquityCurves c;
    const std::vector<std::int32_t> testOf = indexOfSlots(result, tickedSlots);
    c.lines.resize(tickedSlots.size() + 1);
    for (std::size_t t = 0; t < tickedSlots.size(); ++t)
        c.lines[t + 1].slot = tickedSlots[t];
    std::vector<double> cumulative(c.lines.size(), 0);
    const auto append = [&](std::size_t line, double x, double value) {
        EquityLine &l = c.lines[line];
        // Gives a line its zero start when its first change comes later than x = 0. A test whose
        // only close is +5 at x = 3, on a chart ending at x = 5, gets the points (0, 0), (3, 5),
        // (5, 5).
        if (l.x.empty() && x > 0) {
            l.x.push_back(0);
            l.value.push_back(0);
        }
        l.x.push_back(x);
        l.value.push_back(value);
    };
    const std::size_t rows = std::min(result.accepted.size(), result.table.size());
    // Incremented before use, so the first point is x = 0, and -1 after the loop means there were
    // no points.
    double x = -1;
    for (std::size_t row = 0; row < rows; ++row) {
        workStep(std::int64_t(row));
        const AcceptedDeal &d = result.accepted[row];
        if (!movesPoint(d))
            continue;
        ++x;
        // Must come before the check for a close: times needs one entry per x, including those of
        // deals that move no line.
        c.times.append(result.table.record(row).time());
        if (d.kind != DealKind::Closing)
            continue;
        cumulative[0] += d.profit;
        append(0, x, cumulative[0]);
        const std::int32_t t = std::size_t(d.test) < testOf.size() ? testOf[std::size_t(d.test)] : -1;
        if (t >= 0) {
            cumulative[std::size_t(t) + 1] += d.profit;
            append(std::size_t(t) + 1, x, cumulative[std::size_t(t) + 1]);
        }
    }
    // Every line reaches the last point; one without a close stays at 0 throughout.
    if (x >= 0) {
        for (std::size_t line = 0; line < c.lines.size(); ++line) {
            EquityLine &l = c.lines[line];
            // Lines already at the last x are skipped, which avoids a doubled end point. With a
            // single chart point, a line without closes gets just (0, 0).
            if (l.x.empty() || l.x.back() < x)
                append(line, x, cumulative[line]);
        }
    }
    return c;
}

const char *figureDescription(Figure figure)
{
    switch (figure) {
    case Figure::Deals:
        return "Прибыльные и убыточные сделки вместе: все принятые закрывающие сделки и, кроме них, "
               "принятые строки с прибылью, отличной от 0, которые ничего не закрывают (например, "
               "перенос позиции через ночь); открывающие сделки не считаются";
    // Zero-profit closes are included in this count, whereas AverageProfit in analyzePortfolio
    // divides by closes above 0 only, so the two numbers can differ.
    case Figure::Profitable:
        return "Принятые сделки с прибылью больше 0 и закрывающие сделки с нулевой прибылью";
    case Figure::Losing:
        return "Принятые сделки с убытком";
    case Figure::MaxDrawdownPercent:
        return "Наибольшее падение баланса после закрывающей сделки ниже его максимума, в процентах "
               "от максимума; максимум начинается с виртуального депозита";
    case Figure::TotalProfit:
        return "Сумма положительных прибылей принятых закрывающих сделок";
    case Figure::TotalLoss:
        return "Сумма отрицательных прибылей принятых закрывающих сделок";
    case Figure::NetProfit:
        return "Общая прибыль + общий убыток";
    case Figure::FinalBalance:
        return "Виртуальный депозит + прибыль всех принятых закрывающих сделок";
    }
    // Reached only for a value that no case names; the caller then gets an empty text, not a null
    // pointer.
    return "";
}

} // namespace qv
