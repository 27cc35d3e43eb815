/*
 * Checks the portfolio search against the plain computation: whatever shortcut the search takes, a
 * combination's figures, error and refusal count must be those computeResult gives with the same
 * tests ticked. The first tests build random or example reports, evaluate combinations one at a
 * time and compare them through expectSameAsPlain. Later ones take evaluate as proven and use it
 * to check whole runs: ranking order, sharding and merging, the heuristic, thread counts, progress
 * and cancelling. Combinations are ascending lists of test slots counted from 0, while messages
 * count tests from 1. Random data comes from fixed seeds, so a failure can be repeated.
 */
#include "analysis/montecarlo.h"
#include "analysis/outofsample.h"
#include "analysis/portfolioanalysis.h"
#include "base/numconv.h"
#include "base/workcontrol.h"
#include "parallelthreads.h"
#include "replay/resultcomputation.h"
#include "reportbuilder.h"
#include "reports/reportreader.h"
#include "search/portfoliosearch.h"
#include "search/searchcolumns.h"
#include "search/shards.h"

#include <gtest/gtest.h>

#include <QSet>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <random>

using namespace qv;
using namespace testreports;

namespace {

// Minute 0 is 10:00, so 125 gives 12:05. The date is fixed, so the argument must stay below 840,
// where the hour would reach 24. The callers here stay well under that.
QString minuteText(int minute)
{
    return QStringLiteral("2019.01.02 %1:%2")
        .arg(10 + minute / 60, 2, 10, QChar(u'0'))
        .arg(minute % 60, 2, 10, QChar(u'0'));
}

// A report of random orders: overlapping in time, tickets shared between tests, closes
// at the minute of their opening, zero profits, and now and then a modify row, a type the
// replay does not know, an order never closed or a profit that is no number.
QStringList randomRows(std::mt19937 &rng, bool hostile)
{
    // These amounts include a zero profit, which is neither a gain nor a loss, and losses large
    // enough to matter against the small deposits used below.
    static const QStringList profits{"10.00", "-5.50", "0.00", "3.25", "-12.00", "7.77", "125.40", "-80.10"};
    static const QStringList closes{"close", "t/p", "s/l", "close at stop"};
    struct Row {
        int minute;
        // Breaks ties within a minute: 2 * o for the opening and 2 * o + 1 for the close. An order
        // closed in the minute it opened therefore still has its opening first.
        int order;
        QString text;
    };
    std::vector<Row> rows;
    // Between 0 and 8 orders, so an empty report turns up as well.
    const int orders = int(rng() % 9);
    for (int o = 0; o < orders; ++o) {
        const int open = int(rng() % 120);
        const int close = open + int(rng() % 30);
        // With six possible tickets for up to eight orders, a ticket can also repeat inside one
        // report.
        const QString ticket = QString::number(1 + rng() % 6);
        rows.push_back({open, 2 * o, openRow(minuteText(open), rng() % 2 ? "buy" : "sell", ticket)});
        if (rng() % 10 == 0)
            rows.push_back({open + 1, 2 * o, openRow(minuteText(open + 1), "modify", ticket)});
        if (hostile && rng() % 12 == 0)
            rows.push_back({open, 2 * o, openRow(minuteText(open), "balance", ticket)});
        // Leaves the order without a close, so it is still open when the report ends.
        if (rng() % 12 == 0)
            continue;
        QString profit = profits[int(rng() % profits.size())];
        // The comma makes the profit unreadable, which is where the error about '1,5' comes from
        // in the test of random combinations.
        if (hostile && rng() % 25 == 0)
            profit = QStringLiteral("1,5");
        rows.push_back({close, 2 * o + 1, closeRow(minuteText(close), closes[int(rng() % 4)], ticket, profit)});
    }
    // The sort must be stable because the opening row and an added "balance" row can have equal
    // minute and order; they stay in the order they were pushed.
    std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
        return a.minute != b.minute ? a.minute < b.minute : a.order < b.order;
    });
    QStringList out;
    for (const Row &r : rows)
        out << r.text;
    return out;
}

TestSet randomTests(std::mt19937 &rng, int count, bool hostile)
{
    TestSet tests;
    for (int k = 0; k < count; ++k) {
        // Only the first test of a hostile set can lose its deposit, with a chance of one in four.
        // The conditions short-circuit, so a set that is not hostile draws no random number here.
        const QString deposit = hostile && k == 0 && rng() % 4 == 0 ? QString() : QStringLiteral("10000.00");
        QStringList rows = randomRows(rng, hostile);
        // Without a deposit line the first close's balance would stand in: none reads.
        if (deposit.isNull())
            rows.replaceInStrings(QStringLiteral("<td class=mspt>239.09</td>"), QStringLiteral("<td class=mspt></td>"));
        tests.add(report(deposit, rows), QStringLiteral("r%1.htm").arg(k + 1));
    }
    return tests;
}

// computeResult with exactly the given combo ticked.
ResultOutput plainResult(TestSet &tests, const std::vector<std::int32_t> &combo, const QString &limit,
                         const QString &deposit)
{
    // The ticks are changed in the caller's own set, so they are remembered first and put back at
    // the end. Callers reuse the same set for the next combination, and a tick left over would
    // spoil it.
    std::vector<bool> was;
    for (int k = 0; k < tests.count(); ++k) {
        was.push_back(tests.ticked(k));
        tests.setTicked(k, std::find(combo.begin(), combo.end(), k) != combo.end());
    }
    ResultOutput out = computeResult(tests, limit, deposit, nullptr);
    for (int k = 0; k < tests.count(); ++k)
        tests.setTicked(k, was[std::size_t(k)]);
    return out;
}

// Compares one search result with the plain run in stages, as far as the run got. The ASSERT lines
// guard the dereferences after them: a figure is read only once both sides agree that it exists.
void expectSameAsPlain(const ResultOutput &plain, const CombinationResult &r, const QString &what)
{
    EXPECT_EQ(plain.error, r.error) << what.toStdString();
    const ResultSummary &s = plain.summary;
    // A run that stopped before it started has no deal count, and the search must say so through
    // its started flag.
    ASSERT_EQ(s[Figure::Deals].value.has_value(), r.started) << what.toStdString();
    if (r.started) {
        EXPECT_EQ(*s[Figure::Deals].value, r.deals()) << what.toStdString();
        EXPECT_EQ(*s[Figure::Profitable].value, r.profitable) << what.toStdString();
        EXPECT_EQ(*s[Figure::Losing].value, r.losing) << what.toStdString();
        // The result's figures are widened to double for the comparison. Widening a float is
        // exact, so the check asks for equal bits and not for closeness.
        EXPECT_EQ(*s[Figure::MaxDrawdownPercent].value, double(r.maxDrawdownPercent)) << what.toStdString();
    }
    // The net profit exists only when the run reached its end. A run stopped halfway has the
    // counts above but none of the sums below.
    ASSERT_EQ(s[Figure::NetProfit].value.has_value(), r.finished) << what.toStdString();
    if (r.finished) {
        EXPECT_EQ(*s[Figure::TotalProfit].value, double(r.totalProfit)) << what.toStdString();
        EXPECT_EQ(*s[Figure::TotalLoss].value, double(r.totalLoss)) << what.toStdString();
        EXPECT_EQ(*s[Figure::NetProfit].value, double(r.netProfit)) << what.toStdString();
        EXPECT_EQ(*s[Figure::FinalBalance].value, double(r.finalBalance)) << what.toStdString();
        // The shared figures are the plain run's statistics, to the last bit.
        const PortfolioAnalysis a = analyzePortfolio(plain, r.tests);
        EXPECT_EQ(*a[Statistic::MaxDrawdownMoney], r.maxDrawdownMoney) << what.toStdString();
        EXPECT_EQ(a[Statistic::RecoveryFactor], r.recoveryFactor) << what.toStdString();
        // The two ratios are compared as optionals, so a ratio that is missing in one and present
        // in the other also fails.
        EXPECT_EQ(a[Statistic::ProfitFactor], r.profitFactor) << what.toStdString();
    }
    std::int32_t refused = 0;
    // The plain run counts refused openings per test, while the search keeps one total.
    for (std::int32_t n : plain.openingsRefused)
        refused += n;
    EXPECT_EQ(r.openingsRefused, refused) << what.toStdString();
}

// Takes each test with even odds and walks the slots upwards, so the result is ascending and free
// of duplicates. The count must be above zero, because an empty draw is filled with one random
// slot.
std::vector<std::int32_t> randomCombination(std::mt19937 &rng, int count)
{
    std::vector<std::int32_t> combo;
    for (int k = 0; k < count; ++k)
        if (rng() % 2)
            combo.push_back(k);
    if (combo.empty())
        combo.push_back(std::int32_t(rng() % unsigned(count)));
    return combo;
}

} // namespace

// Compares the search with the plain run under good and bad settings: limits of zero and of text,
// a deposit with the wrong decimal sign, a zero one and one too large. The last two cases use
// hostile reports, whose errors come from the data instead.
TEST(PortfolioSearch, RandomCombinationsEqualPlainComputations)
{
    struct Case {
        const char *limit;
        const char *deposit;
        bool hostile;
    } cases[] = {
        {"5", "1000,00", false},   {"1", "1000,00", false}, {"2", "50", false}, {"0", "1000,00", false},
        {"abc", "1000,00", false}, {"3", "1000.00", false}, {"3", "0", false},  {"4", "1e40", false},
        {"2", "1000,00", true},    {"6", "20", true},
    };
    // The standard fixes the numbers this generator yields for a seed, and the helpers reduce them
    // with % instead of a library distribution. The reports are thus the same wherever the test
    // runs.
    std::mt19937 rng(20261216);
    QSet<QString> errors;
    int finished = 0;
    int refusing = 0;
    for (const Case &c : cases) {
        // Ten cases, six rounds and twelve combinations make 720 comparisons, the base for the
        // minimum counts checked at the end.
        for (int round = 0; round < 6; ++round) {
            TestSet tests = randomTests(rng, 6, c.hostile);
            // One search object serves all twelve combinations, so state carried from one
            // evaluation into the next would show up as a difference.
            const PortfolioSearch search(tests, c.limit, c.deposit);
            for (int i = 0; i < 12; ++i) {
                const std::vector<std::int32_t> combo = randomCombination(rng, tests.count());
                const CombinationResult r = search.evaluate(combo);
                EXPECT_EQ(r.tests, combo);
                QString what = QStringLiteral("limit %1 deposit %2 round %3 tests").arg(c.limit, c.deposit).arg(round);
                // Slots are written plus one, which matches the number in the report's file name:
                // slot 0 is "r1.htm".
                for (int s : combo)
                    what += u' ' + QString::number(s + 1);
                expectSameAsPlain(plainResult(tests, combo, c.limit, c.deposit), r, what);
                // Collects the distinct messages. The list after the loops then proves that the
                // random data really reached those failures.
                if (r.error)
                    errors.insert(*r.error);
                finished += r.finished;
                refusing += r.openingsRefused > 0;
            }
        }
    }
    // The cases reach every way a combination can stop, and plenty that do not.
    for (const char *e :
         {"List index out of bounds (-1)", "''abc'' is not a valid integer value",
          "'1000.00' is not a valid floating point value", "Floating point overflow", "Floating point division by zero",
          "'1,5' is not a valid floating point value", "'' is not a valid floating point value"})
        EXPECT_TRUE(errors.contains(QString::fromUtf8(e))) << e;
    EXPECT_GT(finished, 200);
    EXPECT_GT(refusing, 50);
}

namespace {

// Reports closer to real ones: dozens of orders each over the same day, two-decimal
// profits of either sign, each order closed some minutes after it opened.
TestSet generatedTests(std::mt19937 &rng, int count)
{
    // Tickets run from 1 in each report, so the same ticket stands for different orders in
    // different tests, and a combination must keep them apart.
    TestSet tests;
    for (int k = 0; k < count; ++k) {
        struct Row {
            int minute;
            QString text;
        };
        std::vector<Row> rows;
        // Between 20 and 59 orders.
        const int orders = 20 + int(rng() % 40);
        for (int o = 0; o < orders; ++o) {
            const int open = int(rng() % 600);
            // The close lies 1 to 90 minutes after the opening. The latest possible is minute 599
            // + 90 = 689, or 21:29, still on the same day.
            const int close = open + 1 + int(rng() % 90);
            const QString ticket = QString::number(o + 1);
            // The range is -20000 to 29999 cents, so a profit lies between -200.00 and 299.99 and
            // wins outweigh losses on average.
            const int cents = int(rng() % 50000) - 20000;
            const QString profit = QString::number(cents / 100.0, 'f', 2);
            rows.push_back({open, openRow(minuteText(open), rng() % 2 ? "buy" : "sell", ticket)});
            rows.push_back({close, closeRow(minuteText(close), rng() % 3 ? "close" : "t/p", ticket, profit)});
        }
        // The minute alone is enough here, because an order's close is strictly later than its
        // opening. Rows of different orders in the same minute keep the order of their creation.
        std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) { return a.minute < b.minute; });
        QStringList lines;
        for (const Row &r : rows)
            lines << r.text;
        tests.add(report(QStringLiteral("10000.00"), lines), QStringLiteral("g%1.htm").arg(k + 1));
    }
    return tests;
}

} // namespace

// The search's figures are the plain run's summary and statistics, bit for bit, for every
// combination of the example reports and of a generated set.
TEST(PortfolioSearch, EveryCombinationOfExamplesAndAGeneratedSetEqualsThePlainRun)
{
    TestSet examples = exampleTests();
    std::mt19937 rng(2026);
    TestSet generated = generatedTests(rng, 8);

    int withRatios = 0;
    int refusing = 0;
    for (TestSet *tests : {&examples, &generated}) {
        for (const char *limit : {"1", "2", "5", "1000"}) {
            for (const char *deposit : {"1000,00", "300"}) {
                const PortfolioSearch search(*tests, limit, deposit);
                // Bit k of the mask stands for slot k. Starting at 1 skips the empty combination;
                // 4 tests give 15 combinations and 8 tests give 255.
                for (unsigned mask = 1; mask < (1u << tests->count()); ++mask) {
                    std::vector<std::int32_t> combo;
                    for (int k = 0; k < tests->count(); ++k)
                        if (mask & (1u << k))
                            combo.push_back(k);
                    const CombinationResult r = search.evaluate(combo);
                    const ResultOutput plain = plainResult(*tests, combo, limit, deposit);
                    QString what = QStringLiteral("limit %1 deposit %2 tests").arg(limit, deposit);
                    for (int s : combo)
                        what += u' ' + QString::number(s + 1);
                    // Unlike the random test above, no run may stop early here, so the comparison
                    // covers all the figures each time.
                    ASSERT_TRUE(r.finished) << what.toStdString() << " " << r.error.value_or(QString()).toStdString();
                    expectSameAsPlain(plain, r, what);
                    withRatios += r.recoveryFactor && r.profitFactor;
                    refusing += r.openingsRefused > 0;
                }
            }
        }
    }
    // Most combinations have both ratios and the small limits refuse openings.
    EXPECT_GT(withRatios, (15 + 255) * 8 * 3 / 4);
    // The bound is half of the 2160 results.
    EXPECT_GT(refusing, (15 + 255) * 4);
}

// Tests that hold few orders at once refuse nothing together under a limit at or above the
// sum of what each holds, and are then replayed from what each does alone. Around that
// limit, and with tests a combination cannot replay from what they do alone (a profit before
// their first order, a close of an order never opened), every combination is still the plain
// run; so it is with an order left open and one without a ticket.
TEST(PortfolioSearch, CombinationsAroundTheLimitThatRefusesNothingEqualThePlainRun)
{
    // The orders lambda below captures this generator by reference, so the order of its calls
    // decides which report gets which numbers.
    std::mt19937 rng(1612);
    const auto orders = [&](int held, int count, int from) {
        // count orders, at most held open at once, at random minutes from the given one.
        struct Row {
            int minute;
            QString text;
        };
        std::vector<Row> rows;
        int minute = from;
        // Orders go in groups of size held: the whole group opens, then the whole group closes
        // before the next begins. With held 2 and count 12 there are six groups, and two orders
        // are open at the peak.
        for (int o = 0; o < count; o += held) {
            std::vector<int> closes;
            for (int h = 0; h < held && o + h < count; ++h) {
                // Each row moves the clock on by 1 to 7 minutes. The rows are therefore already in
                // time order and need no sorting.
                minute += 1 + int(rng() % 7);
                rows.push_back(
                    {minute, openRow(minuteText(minute), rng() % 2 ? "buy" : "sell", QString::number(o + h + 1))});
            }
            for (int h = 0; h < held && o + h < count; ++h) {
                minute += 1 + int(rng() % 7);
                // Profits lie between -12.00 and 18.00.
                const QString profit = QString::number((int(rng() % 3001) - 1200) / 100.0, 'f', 2);
                rows.push_back({minute, closeRow(minuteText(minute), "close", QString::number(o + h + 1), profit)});
            }
        }
        QStringList out;
        for (const Row &r : rows)
            out << r.text;
        return out;
    };
    TestSet tests;
    tests.add(report("10000.00", orders(1, 12, 0)), "one.htm");
    tests.add(report("10000.00", orders(2, 12, 3)), "two.htm");
    // The sixteen rows before it end at minute 113 at the latest, so the order opened at minute
    // 200 comes last and stays open. At most one order is still held at a time.
    QStringList open = orders(1, 8, 1);
    open << openRow(minuteText(200), "buy", "50");
    tests.add(report("10000.00", open), "leftopen.htm");
    // The orders start after minute 20, so the row put in front at minute 2 books a profit of
    // 300.00 before any order exists.
    QStringList early = orders(1, 8, 20);
    early.prepend(closeRow(minuteText(2), "balance", "", "300.00"));
    tests.add(report("10000.00", early), "early.htm");
    QStringList stray = orders(1, 8, 4);
    // Index 5 lies between the opening and the close of the third order. Ticket 77 is opened
    // nowhere in this report, so the close has no order to match.
    stray.insert(5, closeRow(minuteText(40), "close", "77", "-15.00"));
    tests.add(report("10000.00", stray), "stray.htm");
    // The last order has an empty ticket in both its opening and its close. This test still counts
    // as one that can be replayed alone.
    QStringList blank = orders(1, 6, 5);
    blank << openRow(minuteText(150), "buy", "") << closeRow(minuteText(160), "close", "", "12.00");
    tests.add(report("10000.00", blank), "blank.htm");

    int refusing = 0;
    int whole = 0;
    int settled = 0;
    for (const char *limit : {"0", "1", "2", "3", "4", "5", "6", "7", "8", "abc"}) {
        // Built anew for each limit, because the limit belongs to the search and not to the single
        // evaluation.
        const PortfolioSearch search(tests, limit, "1000,00");
        for (unsigned mask = 1; mask < (1u << tests.count()); ++mask) {
            std::vector<std::int32_t> combo;
            for (int k = 0; k < tests.count(); ++k)
                if (mask & (1u << k))
                    combo.push_back(k);
            const CombinationResult r = search.evaluate(combo);
            QString what = QStringLiteral("limit %1 tests").arg(limit);
            for (int s : combo)
                what += u' ' + QString::number(s + 1);
            expectSameAsPlain(plainResult(tests, combo, limit, "1000,00"), r, what);
            refusing += r.openingsRefused > 0;
            whole += r.finished && r.openingsRefused == 0;
            // All but the fourth and fifth test are replayed alone; the two-at-a-time one holds 2.
            const bool alone = std::all_of(combo.begin(), combo.end(), [](std::int32_t s) { return s != 3 && s != 4; });
            // Each test adds one held order, and slot 1 adds a second. For slots 0, 1 and 5 this
            // gives 1 + 3 = 4, so a limit of 4 refuses nothing and a limit of 3 might.
            const int most = int(std::count(combo.begin(), combo.end(), 1)) + int(combo.size());
            const bool expected = alone && QString::fromLatin1(limit) != "abc" && most <= QString(limit).toInt();
            // Checks the shortcut's condition itself, not just its result. A search that never
            // took the shortcut would still match the plain run above.
            EXPECT_EQ(search.refusesNothing(combo), expected) << what.toStdString();
            settled += expected;
        }
    }
    EXPECT_GT(refusing, 100);
    EXPECT_GT(whole, 100);
    // Of the 15 combinations of those four: all at limits 5 to 8, then 14, 11, 7 and 3.
    EXPECT_EQ(settled, 4 * 15 + 14 + 11 + 7 + 3);
}

// With a split date each combination is ranked on its part before the date, and both
// parts are those of the plain run's out-of-sample split of the same tests.
TEST(PortfolioSearch, SplitDateRanksOnThePartBeforeAndGivesThePartAfter)
{
    // Counts the combinations with deals on both sides of the date, so that the test cannot pass
    // on splits that leave one part empty.
    TestSet examples = exampleTests();
    int split = 0;
    for (const char *limit : {"1", "3", "1000"}) {
        for (const char *date : {"2018.01.03", "2018.01.10", "2018.02.01", "2019.01.01"}) {
            const PortfolioSearch search(examples, limit, "1000,00", splitDate(date));
            std::vector<CombinationResult> all;
            for (unsigned mask = 1; mask < 16; ++mask) {
                std::vector<std::int32_t> combo;
                for (int k = 0; k < 4; ++k)
                    if (mask & (1u << k))
                        combo.push_back(k);
                const CombinationResult r = search.evaluate(combo);
                // Ticks are set on a copy, so the example set the search was built from stays as
                // it is.
                TestSet only = examples;
                for (int k = 0; k < 4; ++k)
                    only.setTicked(k, bool(mask & (1u << k)));
                // The reference for both halves: the plain split of the ticked tests at the same
                // date. The search must give the part after it in r.after and the part before it
                // in its ordinary figures.
                const OutOfSample parts = outOfSample(only, limit, "1000,00", *splitDate(date));
                const std::string what = std::string(limit) + " " + date + " mask " + std::to_string(mask);
                ASSERT_TRUE(r.finished) << what;
                ASSERT_FALSE(parts.error) << what;
                ASSERT_TRUE(r.after) << what;
                EXPECT_EQ(*r.after, parts.after) << what;
                const MonteCarloRun &before = parts.before.figures;
                // The reference figure is narrowed to float before comparing, since the result
                // holds this one as a float. The money drawdown below is compared without
                // narrowing.
                EXPECT_EQ(r.netProfit, float(*before[RunFigure::NetProfit])) << what;
                EXPECT_EQ(r.maxDrawdownPercent, float(*before[RunFigure::MaxDrawdownPercent])) << what;
                EXPECT_EQ(r.maxDrawdownMoney, *before[RunFigure::MaxDrawdownMoney]) << what;
                EXPECT_EQ(r.recoveryFactor, before[RunFigure::RecoveryFactor]) << what;
                EXPECT_EQ(r.finalBalance, float(*before[RunFigure::FinalBalance])) << what;
                EXPECT_EQ(r.profitFactor, parts.before.profitFactor) << what;
                EXPECT_EQ(r.profitable + r.losing, before.closes) << what;
                // The total loss carries its own sign, so net profit is the sum of the two and not
                // their difference.
                EXPECT_EQ(r.totalProfit + r.totalLoss, r.netProfit) << what;
                split += parts.before.deals > 0 && parts.after.deals > 0;
                all.push_back(r);
            }
            // Sizes 1 to 4 of four tests cover the same 15 combinations as the loop above, so run
            // must return exactly those results, their parts after the date included.
            SearchRequest request;
            request.minSize = 1;
            request.maxSize = 4;
            request.ranking = SearchRanking::NetProfit;
            const SearchOutcome outcome = search.run(request);
            // std::sort does not keep equal elements in order. The expected list is well defined
            // only because the ranking breaks its ties by the test numbers, which differ between
            // combinations.
            std::sort(all.begin(), all.end(), [](const CombinationResult &a, const CombinationResult &b) {
                return ranksBefore(a, b, SearchRanking::NetProfit);
            });
            EXPECT_EQ(outcome.ranked, all) << limit << " " << date;
        }
    }
    EXPECT_GT(split, 40); // most splits cut through the deals
    // Without a date there is no part after.
    EXPECT_FALSE(PortfolioSearch(examples, "2", "1000,00").evaluate(std::vector<std::int32_t>{0, 1}).after);
}

namespace {

// Builds just the fields the ranking looks at. An unfinished result also gets an error text, as a
// stopped run would have, and its net profit plays no part.
CombinationResult ranked(std::vector<std::int32_t> tests, std::optional<double> rf, float net, bool finished = true)
{
    CombinationResult r;
    r.tests = std::move(tests);
    r.started = true;
    r.finished = finished;
    r.recoveryFactor = rf;
    r.netProfit = net;
    if (!finished)
        r.error = QStringLiteral("Floating point division by zero");
    return r;
}

// Reduces results to their test lists, so that an expected ranking can be written as plain
// numbers.
std::vector<std::vector<std::int32_t>> testsOf(const std::vector<CombinationResult> &results)
{
    std::vector<std::vector<std::int32_t>> t;
    for (const auto &r : results)
        t.push_back(r.tests);
    return t;
}

} // namespace

TEST(PortfolioSearch, RankingPutsMissingRatiosThenErrorsLastAndBreaksTiesByTestNumbers)
{
    std::vector<CombinationResult> all{
        ranked({0, 3}, std::nullopt, 50), ranked({1, 2}, 2.0, 10),       ranked({0, 1}, 2.0, 10),
        ranked({2, 3}, 1.0, 80),          ranked({0, 2}, {}, 0, false),  ranked({1, 3}, 3.5, -5),
        ranked({0, 1, 2}, {}, 0, false),  ranked({0}, std::nullopt, 90),
    };
    // A top of 0 keeps all results. The ratios run 3.5, then the tie at 2.0 with {0, 1} before {1,
    // 2}, then 1.0, then the two without a ratio, then the errors. Test lists compare number by
    // number and not by length, so {0, 1, 2} comes before {0, 2}.
    const auto byRecovery = mergeRankings(all, SearchRanking::RecoveryFactor, 0);
    EXPECT_EQ(testsOf(byRecovery),
              (std::vector<std::vector<std::int32_t>>{{1, 3}, {0, 1}, {1, 2}, {2, 3}, {0}, {0, 3}, {0, 1, 2}, {0, 2}}));
    // Net profits 90, 80 and 50 lead. A missing recovery factor does not hold a result back when
    // another figure ranks, and a top of 3 cuts off the rest.
    const auto byNet = mergeRankings(all, SearchRanking::NetProfit, 3);
    EXPECT_EQ(testsOf(byNet), (std::vector<std::vector<std::int32_t>>{{0}, {2, 3}, {0, 3}}));
}

// The column of each ranking holds the figure it ranks by: down the ranking its values run
// from the best in the column's own direction, and those without a value come after them.
TEST(PortfolioSearch, EachRankingsColumnRunsDownItsRanking)
{
    std::mt19937 rng(5);
    TestSet tests = randomTests(rng, 7, false);
    const PortfolioSearch search(tests, "3", "1000,00");
    // Walks the rankings by number, so the enum must count from 0 without gaps up to
    // kSearchRankingCount.
    for (int k = 0; k < kSearchRankingCount; ++k) {
        const auto ranking = SearchRanking(k);
        SearchRequest req;
        req.minSize = 1;
        req.maxSize = 7;
        req.ranking = ranking;
        const SearchColumn &column = searchColumns()[rankingColumn(ranking)];
        std::optional<double> previous;
        bool missing = false;
        int valued = 0;
        for (const CombinationResult &r : search.run(req).ranked) {
            // Unfinished results rank last, so the first one ends the part that has figures.
            if (!r.finished)
                break;
            const std::optional<double> v = column.value(r);
            if (!v) {
                missing = true;
                continue;
            }
            // Once a result without a value has been seen, no later one may have a value. This is
            // how the rule that missing values come last is tested.
            EXPECT_FALSE(missing) << column.key;
            if (previous) {
                // Equal neighbours are allowed, because ties are ordered by test numbers and not
                // by the figure.
                EXPECT_TRUE(column.higherIsBetter ? *v <= *previous : *v >= *previous) << column.key;
            }
            previous = v;
            ++valued;
        }
        // Seven tests give 127 combinations. This minimum keeps the loop from passing on a column
        // that is nearly empty.
        EXPECT_GT(valued, 60) << column.key;
    }
}

// Rebuilds the expected ranking by hand from single evaluations, then asks for the same ranking
// from one run and from merged shards.
TEST(PortfolioSearch, ExhaustiveRankingHoldsEveryCombinationAndShardsMergeToIt)
{
    std::mt19937 rng(7);
    TestSet tests = randomTests(rng, 8, false);
    // With slot 5 unticked, positions in the list of ticked tests no longer equal slot numbers, so
    // mixing up the two would show.
    tests.setTicked(5, false);
    const PortfolioSearch search(tests, "3", "1000,00");
    ASSERT_EQ(search.tickedSlots().size(), 7u);

    // Slots in required must be in each combination. Sizes 3 to 5 with slots 0 and 2 required
    // leave 1 to 3 picks from the other five tests: 5 + 10 + 10 = 25 combinations, of which the
    // top 5 are kept.
    struct Case {
        int from, to;
        std::vector<int> required;
        SearchRanking ranking;
        std::size_t top;
    } cases[] = {
        {3, 3, {}, SearchRanking::RecoveryFactor, 0}, {2, 4, {}, SearchRanking::Drawdown, 10},
        {1, 7, {6}, SearchRanking::ProfitFactor, 0},  {3, 5, {0, 2}, SearchRanking::NetProfit, 5},
        {4, 4, {}, SearchRanking::FinalBalance, 1},
    };
    for (const Case &c : cases) {
        SearchRequest req;
        req.minSize = c.from;
        req.maxSize = c.to;
        req.required = c.required;
        req.ranking = c.ranking;
        req.top = c.top;
        ASSERT_FALSE(search.requestProblem(req));
        // The lambda bounds the life of the two-thread setting: it is gone before the one-thread
        // object for the shards is created.
        const SearchOutcome whole = [&] {
            const ParallelThreads threads(2);
            return search.run(req);
        }();
        EXPECT_FALSE(whole.heuristic);
        // An exhaustive run evaluates exactly as many combinations as the request describes. The
        // count is a wider type, hence the conversion.
        EXPECT_EQ(whole.combinations.toUint64(), whole.evaluated);

        // Every combination of the request, evaluated one by one, in ranking order.
        std::vector<CombinationResult> expected;
        const auto &ticked = search.tickedSlots();
        for (unsigned mask = 1; mask < (1u << ticked.size()); ++mask) {
            std::vector<std::int32_t> combo;
            // A bit picks a position in the ticked list, and the combination gets the slot stored
            // there. The required check below works on slots.
            for (std::size_t b = 0; b < ticked.size(); ++b)
                if (mask & (1u << b))
                    combo.push_back(ticked[b]);
            const bool hasRequired = std::all_of(c.required.begin(), c.required.end(), [&](int s) {
                return std::find(combo.begin(), combo.end(), s) != combo.end();
            });
            if (int(combo.size()) >= c.from && int(combo.size()) <= c.to && hasRequired)
                expected.push_back(search.evaluate(combo));
        }
        // Compared before the list is cut to the top, because the count covers all combinations of
        // the request and not just the ranked ones.
        EXPECT_EQ(whole.combinations.toUint64(), expected.size());
        expected = mergeRankings(expected, c.ranking, c.top);
        EXPECT_EQ(whole.ranked, expected);

        const ParallelThreads oneThread(1);
        // Seven shards for the request with 35 combinations leave five or so each if split evenly;
        // uneven splits must merge as well.
        for (int shards : {2, 3, 7}) {
            // Given last shard first, as a merge may be.
            ShardMerger merger;
            for (int i = shards; i >= 1; --i) {
                // Shards count from 1 to shardCount. Only these two members of the request change
                // between parts.
                req.shardIndex = i;
                req.shardCount = shards;
                SearchOutcome part = search.run(req);
                // The heading is filled in before the ranked list is moved out of part. The search
                // text is the same for each shard, because the merger refuses parts of different
                // searches.
                ShardHeading h{QString::number(i), part.heuristic,    std::uint64_t(i), std::uint64_t(shards),
                               "same search",      part.combinations, part.evaluated};
                ASSERT_EQ(merger.add(h), std::nullopt);
                // Each part holds only its own top results. That is enough: a result in the
                // overall top is also in the top of its shard.
                merger.addResults(std::move(part.ranked));
            }
            EXPECT_EQ(merger.missingShard(), std::nullopt);
            // The evaluated counts of the parts add up to the whole, so no combination was skipped
            // or done twice.
            EXPECT_EQ(merger.evaluated(), whole.evaluated);
            // This count is not summed: each shard reports the size of the whole search, and the
            // merger compares them.
            EXPECT_EQ(merger.combinations().digits(), whole.combinations.digits());
            EXPECT_EQ(merger.merge(c.ranking, c.top), whole.ranked) << shards << " shards";
        }
    }
}

TEST(PortfolioSearch, ShardMergerRefusesShardsThatDoNotMakeOneSearch)
{
    // The defaults describe a valid exhaustive shard, so each case spells out only what is wrong
    // with it. Index and count are optional because a search made without sharding has neither.
    const auto shard = [](const char *file, std::optional<std::uint64_t> index, std::optional<std::uint64_t> count,
                          const char *search = "s", CombinationCount combinations = 10) {
        return ShardHeading{QString::fromLatin1(file), false, index, count, search, combinations, 1};
    };
    // 2^64 + 10: the same as 10 in its lower 64 bits.
    const CombinationCount past64 = CombinationCount::fromDigits("18446744073709551626").value();
    ShardHeading heuristic = shard("h", 1, 2);
    heuristic.heuristic = true;
    // Index 0 and an index above the count are treated like no shard at all. The pair with past64
    // on one side only must be told apart from 10, while the pair with it on both sides is
    // accepted and merely lacks its third shard.
    struct Case {
        std::vector<ShardHeading> shards;
        QString message; // of the last one added, or of the missing shard when all were taken
    } cases[] = {
        {{heuristic}, "'h' is a heuristic search; only exhaustive searches are sharded"},
        {{shard("u", std::nullopt, std::nullopt)}, "'u' is not a shard (it was made without --shard)"},
        {{shard("z", 0, 2)}, "'z' is not a shard (it was made without --shard)"},
        {{shard("o", 3, 2)}, "'o' is not a shard (it was made without --shard)"},
        {{shard("a", 1, 2), shard("b", 2, 2, "t")}, "'b' is of another search than 'a'"},
        {{shard("a", 1, 2), shard("b", 2, 2, "s", 11)}, "'b' is of another search than 'a'"},
        {{shard("a", 1, 2), shard("b", 2, 2, "s", past64)}, "'b' is of another search than 'a'"},
        {{shard("a", 1, 3, "s", past64), shard("b", 2, 3, "s", past64)}, "shard 3/3 is missing"},
        {{shard("a", 1, 2), shard("b", 2, 3)}, "'b' is one of 3 shards, 'a' one of 2"},
        {{shard("a", 2, 3), shard("b", 1, 3), shard("c", 2, 3)}, "shard 2/3 is given twice: 'a' and 'c'"},
        {{shard("a", 1, 3), shard("c", 3, 3)}, "shard 2/3 is missing"},
        {{shard("a", 2, 3), shard("b", 1, 3)}, "shard 3/3 is missing"},
        {{shard("a", 1, 99'999'999'999)}, "shard 2/99999999999 is missing"},
    };
    for (const Case &c : cases) {
        ShardMerger merger;
        std::optional<QString> message;
        // The assignment inside the condition keeps the first refusal and stops there, so the
        // message belongs to the last heading added.
        for (const ShardHeading &h : c.shards)
            if ((message = merger.add(h)))
                break;
        // Completeness is asked only when no heading was refused. The lowest missing shard is
        // named, so shards 1 and 3 of 3 report 2/3.
        if (!message)
            message = merger.missingShard();
        EXPECT_EQ(message, c.message);
    }
}

TEST(PortfolioSearch, HeuristicAboveTheBudgetFindsTheBestOfIndependentTests)
{
    // Tests whose orders never overlap and a limit that refuses nothing: the net profit of
    // a combination is the sum of its tests', so the best is known.
    TestSet tests;
    // The four largest are 30, 25, 12 and 10 in slots 5, 2, 7 and 0. They sum to 77, so the best
    // combination is {0, 2, 5, 7}.
    const QStringList profits{"10.00", "-4.00", "25.00", "7.00", "-1.00", "30.00", "2.00", "12.00", "-9.00", "5.00"};
    for (int k = 0; k < profits.size(); ++k)
        tests.add(report("10000.00",
                         {openRow(minuteText(2 * k), "buy", "1"),
                          closeRow(minuteText(2 * k + 1), "close", "1", profits[k])}),
                  QStringLiteral("r%1.htm").arg(k + 1));
    const PortfolioSearch search(tests, "100", "1000,00");
    // The final balance is the deposit plus the net profit, here 1077 at best, so both rankings
    // must lead to the same combination.
    for (SearchRanking ranking : {SearchRanking::NetProfit, SearchRanking::FinalBalance}) {
        SearchRequest req;
        req.minSize = 2;
        req.maxSize = 4;
        req.ranking = ranking;
        const SearchOutcome exhaustive = search.run(req);
        // Sizes 2 to 4 of ten tests make 45 + 120 + 210 = 375 combinations. The default budget
        // allows them all, while 50 does not and forces the heuristic.
        req.budget = 50;
        const SearchOutcome heuristic = search.run(req);
        ASSERT_TRUE(heuristic.heuristic);
        EXPECT_FALSE(exhaustive.heuristic);
        EXPECT_LT(heuristic.evaluated, exhaustive.evaluated);
        ASSERT_FALSE(heuristic.ranked.empty());
        // Compares the whole result and not only its tests, so the heuristic must also report the
        // same figures.
        EXPECT_EQ(heuristic.ranked.front(), exhaustive.ranked.front());
        EXPECT_EQ(heuristic.ranked.front().tests, (std::vector<std::int32_t>{0, 2, 5, 7}));
    }
}

// With overlapping orders the best is not known in advance, and the heuristic may miss it. The
// promise tested is weaker: no single exchange of one test for another improves its answer.
TEST(PortfolioSearch, HeuristicBestOnRandomTestsIsALocalOptimumOfTheExhaustiveRanking)
{
    std::mt19937 rng(99);
    for (int round = 0; round < 4; ++round) {
        TestSet tests = randomTests(rng, 9, false);
        const PortfolioSearch search(tests, "3", "1000,00");
        SearchRequest req;
        // One fixed size of 4 out of 9 gives 126 combinations, well above the budget of 10 set
        // below. As the size cannot vary, the only neighbours are swaps.
        req.minSize = req.maxSize = 4;
        const SearchOutcome exhaustive = search.run(req);
        req.budget = 10;
        const SearchOutcome heuristic = search.run(req);
        ASSERT_TRUE(heuristic.heuristic);
        ASSERT_FALSE(heuristic.ranked.empty());
        const CombinationResult &best = heuristic.ranked.front();
        // The search is by full equality, so a result with the right tests but other figures is
        // not found either.
        const auto at = std::find(exhaustive.ranked.begin(), exhaustive.ranked.end(), best);
        ASSERT_NE(at, exhaustive.ranked.end()) << "the heuristic's figures differ from the exhaustive ones";
        const auto position = std::size_t(at - exhaustive.ranked.begin());
        // Records how far down the true ranking the heuristic's answer lies. It goes into the test
        // report and is not checked.
        RecordProperty("heuristic_best_position_round_" + std::to_string(round), int(position));
        // No combination one swap away ranks better.
        for (const CombinationResult &r : exhaustive.ranked) {
            std::vector<std::int32_t> common;
            // set_intersection needs both lists sorted, which holds because combinations are
            // ascending.
            std::set_intersection(r.tests.begin(), r.tests.end(), best.tests.begin(), best.tests.end(),
                                  std::back_inserter(common));
            // Three shared tests out of four mean exactly one swap. The best itself shares all
            // four and is passed over.
            if (common.size() == 3) {
                EXPECT_FALSE(ranksBefore(r, best, req.ranking)) << "round " << round;
            }
        }
    }
}

namespace {

// Records the search's phase and progress from every thread; cancels once a given number of
// progress reports came.
class SearchControl : public WorkControl {
public:
    // The default of -1 never cancels. With 1, a cancel is requested from the first progress
    // report on.
    explicit SearchControl(std::int64_t cancelAfter = -1) : m_cancelAfter(cancelAfter) {}
    // Reads the counter without the lock, as it may be asked from any thread while another
    // reports. That is why reports is atomic and the other records are not.
    bool cancelRequested() const override { return m_cancelAfter >= 0 && reports >= m_cancelAfter; }
    void phase(WorkPhase p, std::int64_t total) override
    {
        const std::lock_guard lock(m_mutex);
        phases.emplace_back(p, total);
    }
    void progress(std::int64_t d) override
    {
        const std::lock_guard lock(m_mutex);
        // Once a smaller number has arrived the flag stays false, so one step backwards anywhere
        // in the run is caught at the end.
        growing = growing && d >= lastDone;
        lastDone = d;
        ++reports;
    }

    // The public records are written under the mutex, except for the counter's lock-free reads.
    // The tests look at them after run has returned.
    std::vector<std::pair<WorkPhase, std::int64_t>> phases;
    std::int64_t lastDone = 0;
    std::atomic<std::int64_t> reports{0};
    bool growing = true;

private:
    std::int64_t m_cancelAfter;
    std::mutex m_mutex;
};

} // namespace

// The search tells its progress as the rest of the core does, counted in combinations (the
// exhaustive search) or against the budget (the heuristic), and a cancel stops it with
// WorkCancelled on the caller, whichever thread saw it.
TEST(PortfolioSearch, ProgressAndCancelGoThroughTheWorkControl)
{
    // Eleven tests give 2^11 - 1 = 2047 combinations of sizes 1 to 11, the number expected in the
    // exhaustive checks below.
    std::mt19937 rng(3);
    TestSet tests = randomTests(rng, 11, false);
    const PortfolioSearch search(tests, "5", "1000,00");
    SearchRequest req;
    req.minSize = 1;
    req.maxSize = 11;
    for (std::size_t threads : {1u, 3u}) {
        const ParallelThreads parallel(threads);
        {
            SearchControl control;
            SearchOutcome outcome;
            {
                // The control is in force only while this scope lives. The inner block ends it
                // before the records are checked.
                const WorkScope scope(&control);
                outcome = search.run(req);
            }
            ASSERT_FALSE(outcome.heuristic);
            EXPECT_EQ(outcome.evaluated, 2047u);
            // Exactly one phase is announced, with the number of combinations as its total,
            // however many threads work.
            EXPECT_EQ(control.phases, (std::vector<std::pair<WorkPhase, std::int64_t>>{{WorkPhase::Searching, 2047}}));
            EXPECT_TRUE(control.growing);
            EXPECT_EQ(control.lastDone, 2047);
        }
        {
            SearchRequest heuristic = req;
            heuristic.budget = 100;
            SearchControl control;
            SearchOutcome outcome;
            {
                const WorkScope scope(&control);
                outcome = search.run(heuristic);
            }
            ASSERT_TRUE(outcome.heuristic);
            // The heuristic announces its budget as the total, but its last report is what it
            // really evaluated, which can differ from 100.
            EXPECT_EQ(control.phases, (std::vector<std::pair<WorkPhase, std::int64_t>>{{WorkPhase::Searching, 100}}));
            EXPECT_EQ(control.lastDone, std::int64_t(outcome.evaluated));
        }
        // The large budget lets all 2047 combinations run exhaustively and the small one takes the
        // heuristic, so cancelling is tested on both paths.
        for (std::uint64_t budget : {std::uint64_t(1'000'000), std::uint64_t(100)}) {
            SearchRequest cancelled = req;
            cancelled.budget = budget;
            // Asks for the cancel after a single report, so the search is stopped with work
            // already under way.
            SearchControl control(1);
            const WorkScope scope(&control);
            EXPECT_THROW(search.run(cancelled), WorkCancelled) << threads << " threads, budget " << budget;
        }
    }
    // Without a control nothing is told and nothing stops.
    EXPECT_EQ(search.run(req).evaluated, 2047u);
}

// However many threads share the exhaustive search, its ranking and its counts are the same.
TEST(PortfolioSearch, TheRankingDoesNotDependOnTheNumberOfThreads)
{
    std::mt19937 rng(41);
    TestSet tests = randomTests(rng, 10, false);
    const PortfolioSearch search(tests, "3", "1000,00");
    // The cases cover a full ranking, a short top list and a single winner. Cut lists are the
    // harder ones, as each thread sees only part of the combinations.
    struct Case {
        int from, to;
        std::size_t top;
        SearchRanking ranking;
    } cases[] = {{1, 10, 0, SearchRanking::RecoveryFactor},
                 {3, 6, 7, SearchRanking::ProfitFactor},
                 {5, 5, 1, SearchRanking::Drawdown}};
    for (const Case &c : cases) {
        SearchRequest req;
        req.minSize = c.from;
        req.maxSize = c.to;
        req.top = c.top;
        req.ranking = c.ranking;
        // Holds the run on one thread, the reference for the runs on 2 and 5 threads.
        std::optional<SearchOutcome> first;
        for (std::size_t threads : {1u, 2u, 5u}) {
            const ParallelThreads parallel(threads);
            const SearchOutcome outcome = search.run(req);
            ASSERT_FALSE(outcome.heuristic);
            ASSERT_FALSE(outcome.ranked.empty());
            if (!first) {
                first = outcome;
                continue;
            }
            EXPECT_EQ(outcome.ranked, first->ranked) << c.from << "-" << c.to << ", " << threads << " threads";
            EXPECT_EQ(outcome.evaluated, first->evaluated);
            EXPECT_EQ(outcome.combinations.digits(), first->combinations.digits());
        }
    }
}

// Past 2^64 combinations the count stays whole and the heuristic runs, whatever the budget:
// two sizes of more than 2^63 each once added up to nothing and searched no combination.
TEST(PortfolioSearch, ASpacePast64BitsIsCountedWholeAndSearchedByTheHeuristic)
{
    std::mt19937 rng(7);
    TestSet tests = randomTests(rng, 70, false);
    const PortfolioSearch search(tests, "5", "1000,00");
    SearchRequest req;
    req.minSize = 30;
    req.maxSize = 31;
    req.top = 5;
    ASSERT_FALSE(search.requestProblem(req));
    // The count is C(70, 30) + C(70, 31), which equals C(71, 31), nearly seven times 2^64. It is
    // compared as decimal digits because no 64-bit integer can hold it.
    EXPECT_EQ(search.combinationCount(req).digits(), "126764178842844806648");
    // The second value is the largest 64-bit budget. It is still below the count, so even then the
    // search must not try to go through all combinations.
    for (std::uint64_t budget : {std::uint64_t(1'000'000), ~std::uint64_t(0)}) {
        req.budget = budget;
        const SearchOutcome out = search.run(req);
        EXPECT_TRUE(out.heuristic) << budget;
        EXPECT_EQ(out.combinations.digits(), "126764178842844806648");
        EXPECT_GT(out.evaluated, 0u);
        ASSERT_EQ(out.ranked.size(), 5u);
        // Both sizes are allowed in the answer, but the heuristic may not leave the requested
        // range on the way to it.
        for (const CombinationResult &r : out.ranked) {
            EXPECT_GE(r.tests.size(), 30u);
            EXPECT_LE(r.tests.size(), 31u);
        }
    }
}

TEST(PortfolioSearch, RequestProblemsAreFound)
{
    std::mt19937 rng(3);
    TestSet tests = randomTests(rng, 6, false);
    const PortfolioSearch search(tests, "5", "1000,00");

    // Only whether a request is refused counts here. The last case is the valid one: all six
    // tests, two required and the last of two shards.
    struct Case {
        int from, to;
        std::vector<int> required;
        int shard, shards;
        bool problem;
    } cases[] = {
        {0, 2, {}, 1, 1, true},     {3, 2, {}, 1, 1, true}, {1, 7, {}, 1, 1, true},      {1, 2, {9}, 1, 1, true},
        {1, 1, {0, 1}, 1, 1, true}, {1, 2, {}, 3, 2, true}, {1, 6, {0, 5}, 2, 2, false},
    };
    for (const Case &c : cases) {
        SearchRequest r;
        r.minSize = c.from;
        r.maxSize = c.to;
        r.required = c.required;
        r.shardIndex = c.shard;
        r.shardCount = c.shards;
        EXPECT_EQ(search.requestProblem(r).has_value(), c.problem) << c.from << "-" << c.to;
    }
}

TEST(PortfolioSearch, RequestProblemsAreNamedWithTheirNumbers)
{
    std::mt19937 rng(3);
    TestSet tests = randomTests(rng, 6, false);
    // Leaves five tests ticked, so slot 4 exists but may not be required, and size 6 is one too
    // many.
    tests.setTicked(4, false);
    const PortfolioSearch search(tests, "5", "1000,00");
    using Kind = SearchRequestProblem::Kind;
    // Test numbers in a problem count from 1, so slot 9 is reported as 10. Required slots are
    // counted without repeats: {3, 3, 1, 3, 0} is three tests and too many for size 2, while {1,
    // 1} is one and fits.
    struct Case {
        int from, to;
        std::vector<int> required;
        int shard, shards;
        std::optional<SearchRequestProblem> problem;
    } cases[] = {
        {0, 2, {}, 1, 1, SearchRequestProblem{.kind = Kind::Sizes}},
        {3, 2, {}, 1, 1, SearchRequestProblem{.kind = Kind::Sizes}},
        {1, 6, {}, 1, 1, SearchRequestProblem{.kind = Kind::TooFewTicked, .size = 6, .ticked = 5}},
        {1, 2, {9}, 1, 1, SearchRequestProblem{.kind = Kind::RequiredNotTicked, .test = 10}},
        {1, 2, {0, 4}, 1, 1, SearchRequestProblem{.kind = Kind::RequiredNotTicked, .test = 5}},
        {1, 1, {0, 1}, 1, 1, SearchRequestProblem{.kind = Kind::TooManyRequired, .size = 1, .required = 2}},
        {1, 2, {3, 3, 1, 3, 0}, 1, 1, SearchRequestProblem{.kind = Kind::TooManyRequired, .size = 2, .required = 3}},
        {1, 2, {}, 3, 2, SearchRequestProblem{.kind = Kind::Shard}},
        {1, 2, {}, 0, 2, SearchRequestProblem{.kind = Kind::Shard}},
        {1, 5, {0, 5}, 2, 2, std::nullopt},
        {2, 2, {1, 1}, 1, 1, std::nullopt},
    };
    for (const Case &c : cases) {
        SearchRequest r;
        r.minSize = c.from;
        r.maxSize = c.to;
        r.required = c.required;
        r.shardIndex = c.shard;
        r.shardCount = c.shards;
        const auto problem = search.requestProblem(r);
        // Compares the whole problem, numbers included. The -1 in the message only marks that none
        // was found.
        EXPECT_EQ(problem, c.problem) << c.from << "-" << c.to << " kind " << (problem ? int(problem->kind) : -1);
        // The same check without the search, from the ticked slots alone.
        EXPECT_EQ(searchRequestProblem(r, search.tickedSlots()), problem);
    }
}
