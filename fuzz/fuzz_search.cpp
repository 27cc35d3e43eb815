// The portfolio search on small random test sets: every combination's figures against the
// plain result computation with only its tests ticked, the ranking against the evaluations
// sorted, and shards merged against the whole.
// Input: byte 0 the number of tests (1 to 4, high bit: the first report has no deposit
// line), byte 1 the order-limit text, byte 2 the deposit text, byte 3 the sizes, byte 4 the
// ranking; then three bytes per deal row: test and type, ticket and minute, profit.

#include "../tests/core/reportbuilder.h"

#include "analysis/portfolioanalysis.h"
#include "base/parallel.h"
#include "replay/resultcomputation.h"
#include "reports/testset.h"
#include "search/portfoliosearch.h"

#include <QString>
#include <QStringList>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

using namespace qv;

[[noreturn]] void fail(const char *what, const QString &detail = QString())
{
    std::fprintf(stderr, "\n%s\n  %s\n", what, detail.toUtf8().constData());
    std::abort();
}

void check(bool ok, const char *what, const QString &detail = QString())
{
    if (!ok)
        fail(what, detail);
}

// Test indexes are printed counting from 1, so {0, 2} reads "1 3 ".
QString combination(const std::vector<std::int32_t> &combo)
{
    QString s;
    for (std::int32_t k : combo)
        s += QString::number(k + 1) + u' ';
    return s;
}

// The plain value must be present exactly when the search calls its own valid. The numbers are
// then compared without tolerance, so both sides must arrive at the identical double.
bool sameValue(const std::optional<double> &plain, bool valid, double search)
{
    if (plain.has_value() != valid)
        return false;
    return !valid || *plain == search;
}

void compare(const ResultOutput &plain, const CombinationResult &r)
{
    const QString what = combination(r.tests) + (plain.error ? *plain.error : QString());
    check(plain.error == r.error, "error differs", what + u'|' + r.error.value_or(QString()));
    const ResultSummary &s = plain.summary;
    // These four figures must exist as soon as the replay has started, the next four only once it
    // has finished. A run that started but did not finish must therefore lack the totals and the
    // final balance on the plain side.
    check(sameValue(s[Figure::Deals].value, r.started, r.deals()), "deals differ", what);
    check(sameValue(s[Figure::Profitable].value, r.started, r.profitable), "profitable differ", what);
    check(sameValue(s[Figure::Losing].value, r.started, r.losing), "losing differ", what);
    check(sameValue(s[Figure::MaxDrawdownPercent].value, r.started, r.maxDrawdownPercent), "drawdown % differs", what);
    check(sameValue(s[Figure::TotalProfit].value, r.finished, r.totalProfit), "total profit differs", what);
    check(sameValue(s[Figure::TotalLoss].value, r.finished, r.totalLoss), "total loss differs", what);
    check(sameValue(s[Figure::NetProfit].value, r.finished, r.netProfit), "net profit differs", what);
    check(sameValue(s[Figure::FinalBalance].value, r.finished, r.finalBalance), "final balance differs", what);
    // The plain result holds this count in several entries, the search as a single sum.
    std::int32_t refused = 0;
    for (std::int32_t n : plain.openingsRefused)
        refused += n;
    check(refused == r.openingsRefused, "refused openings differ", what);
    // The statistics below are compared for finished runs only; the money drawdown is dereferenced
    // and must be set there.
    if (!r.finished)
        return;
    const PortfolioAnalysis a = analyzePortfolio(plain, r.tests);
    check(*a[Statistic::MaxDrawdownMoney] == r.maxDrawdownMoney, "money drawdown differs", what);
    check(a[Statistic::RecoveryFactor] == r.recoveryFactor, "recovery factor", what);
    check(a[Statistic::ProfitFactor] == r.profitFactor, "profit factor", what);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Five header bytes and at most 200 rows of three bytes, 605 bytes in all.
    if (size < 5 || size > 3 * 200 + 5)
        return -1;
    // Texts such as "abc" and the empty deposit are among the choices, so both computations must
    // also agree on the error they report.
    static const char *const limits[] = {"5", "1", "2", "3", "0", "abc", "-1", "$7FFFFFFF"};
    static const char *const deposits[] = {"1000,00", "0", "10", "1e40", "1000.00", "-5", "0,5", ""};
    // The order matters: the test for closing below goes by the index into this table, not by the
    // text.
    static const char *const types[] = {"buy", "sell", "close", "t/p", "s/l", "modify", "close at stop", "balance"};
    static const char *const profits[] = {"10.00", "-4.50", "0.00",   "3.25",  "-12.00", "1,5",
                                          "",      "1e39",  "125.40", "-0.01", "7",      "-80.10"};
    const int n = (data[0] & 3) + 1;
    const QString limit = QString::fromLatin1(limits[data[1] % 8]);
    const QString deposit = QString::fromLatin1(deposits[data[2] % 8]);
    std::vector<QStringList> rows(static_cast<std::size_t>(n));
    // One or two bytes left over at the end make no row: with a size of 9, bytes 5 to 7 form a row
    // and byte 8 is ignored.
    for (std::size_t i = 5; i + 2 < size; i += 3) {
        // With four tests, a byte of 14 gives test 14 % 4 = 2 and type 14 / 4 = 3, "t/p".
        const int test = data[i] % n;
        const char *type = types[(data[i] / 4) % 8];
        // Only four tickets exist, so rows soon share one. A byte of 250 gives ticket 3 and minute
        // 62, which becomes 11:02. The rows are not sorted by time.
        const QString ticket = QString::number(data[i + 1] % 4 + 1);
        const int minute = data[i + 1] / 4;
        const QString time = QStringLiteral("2019.01.02 1%1:%2").arg(minute / 60).arg(minute % 60, 2, 10, QChar(u'0'));
        // Indexes 2 to 7 except 5 take a row with a profit, "balance" included; "buy", "sell" and
        // "modify" take an opening row, and their third byte goes unused.
        const bool closing = (data[i] / 4) % 8 >= 2 && (data[i] / 4) % 8 != 5;
        rows[std::size_t(test)] << (closing ? testreports::closeRow(time, type, ticket,
                                                                    QString::fromLatin1(profits[data[i + 2] % 12]))
                                            : testreports::openRow(time, type, ticket));
    }
    TestSet tests;
    for (int k = 0; k < n; ++k) {
        const QString firstDeposit = k == 0 && (data[0] & 0x80) ? QString() : QStringLiteral("10000.00");
        tests.add(testreports::report(firstDeposit, rows[std::size_t(k)]), QStringLiteral("r%1.htm").arg(k + 1));
    }

    const PortfolioSearch search(tests, limit, deposit);
    std::vector<CombinationResult> all;
    // Each mask is one non-empty combination: three tests give 7 masks, and mask 5 stands for
    // tests 0 and 2.
    for (unsigned mask = 1; mask < (1u << n); ++mask) {
        std::vector<std::int32_t> combo;
        // Every tick is set anew for each mask, so none is left from the one before. computeResult
        // takes its selection from these ticks, evaluate from combo, which lists the same tests in
        // ascending order.
        for (int k = 0; k < n; ++k) {
            tests.setTicked(k, mask & (1u << k));
            if (mask & (1u << k))
                combo.push_back(k);
        }
        const CombinationResult r = search.evaluate(combo);
        check(r.tests == combo, "tests of the result", combination(r.tests));
        compare(computeResult(tests, limit, deposit, nullptr), r);
        all.push_back(r);
    }

    SearchRequest req;
    // Both sizes always fit: with n = 4 and a byte of 9, the minimum is 9 % 4 + 1 = 2 and the
    // maximum 2 + 2 % 3 = 4.
    req.minSize = data[3] % n + 1;
    req.maxSize = req.minSize + (data[3] / 4) % (n - req.minSize + 1);
    req.ranking = SearchRanking(data[4] % kSearchRankingCount);
    // top runs from 0 to 3, and the high bit of the same byte chooses one or two threads: 200
    // gives a top of 1 and two threads.
    req.top = (data[4] / 8) % 4;
    setParallelThreads(1 + data[4] / 128);
    check(!search.requestProblem(req), "a fitting request refused");
    std::vector<CombinationResult> sized;
    for (const CombinationResult &r : all)
        if (int(r.tests.size()) >= req.minSize && int(r.tests.size()) <= req.maxSize)
            sized.push_back(r);
    const SearchOutcome whole = search.run(req);
    // At most 15 combinations exist, and the search must evaluate each one of a fitting size
    // without turning to its heuristic.
    check(!whole.heuristic && whole.evaluated == sized.size(), "exhaustive count");
    check(whole.ranked == mergeRankings(sized, req.ranking, req.top), "ranking differs from the evaluations");
    std::vector<CombinationResult> parts;
    // Shards are numbered from 1. There are three even when a single test leaves just one
    // combination to share out.
    req.shardCount = 3;
    for (int i = 1; i <= 3; ++i) {
        req.shardIndex = i;
        const SearchOutcome part = search.run(req);
        parts.insert(parts.end(), part.ranked.begin(), part.ranked.end());
    }
    // Each shard's list is already cut to req.top. That loses nothing, as a combination among the
    // best overall is also among the best of its own shard.
    check(mergeRankings(parts, req.ranking, req.top) == whole.ranked, "shards merge to another ranking");
    return 0;
}
