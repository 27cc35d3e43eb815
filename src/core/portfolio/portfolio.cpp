/*
 * Builds portfolios from paths and lays command-line options over an existing one. applyTo turns
 * test numbers and weights into changes on a copy, in the order unticks, weights, then limit,
 * deposit and period, and hands the copy over at the end. monteCarlo and splitDay derive a
 * simulation's settings and the split date from the stored robustness settings.
 */
#include "portfolio/portfolio.h"

#include "analysis/outofsample.h"
#include "base/errors.h"

#include <QFileInfo>

namespace qv {

namespace {

// A test number as the command lines take it: plain digits naming one of count tests.
std::optional<int> testNumber(QStringView text, std::size_t count)
{
    // Eighteen digits stay below 10^18, so n cannot overflow 64 bits. Leading zeros pass ("007" is
    // 7); zero and numbers above count are refused.
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    std::uint64_t n = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        n = n * 10 + std::uint64_t(c.unicode() - u'0');
    }
    if (n < 1 || n > count)
        return std::nullopt;
    return int(n);
}

} // namespace

MonteCarloSettings RobustnessSettings::monteCarlo() const
{
    MonteCarloSettings s;
    s.runs = runs;
    s.seed = seed;
    // Per cent becomes a fraction: the default 10 gives 0.1.
    s.skipProbability = skipPercent / 100;
    s.reorder = reorder;
    s.resample = resample;
    s.ruinLevel = ruinLevel;
    if (challenge)
        s.challenge = rules;
    return s;
}

std::optional<QDate> Portfolio::splitDay() const
{
    return robustness ? splitDate(robustness->split) : std::nullopt;
}

Portfolio portfolioOf(const QStringList &paths)
{
    Portfolio p;
    for (const QString &path : paths)
        p.reports.push_back({path, true, LotMultiplier(), std::nullopt});
    return p;
}

std::optional<Period> periodNamed(QStringView name)
{
    if (name == u"day")
        return Period::Day;
    if (name == u"month")
        return Period::Month;
    return std::nullopt;
}

std::optional<QString> PortfolioOptions::applyTo(Portfolio &portfolio) const
{
    // The changes go to a copy, so returning a message from the middle of a list leaves portfolio
    // untouched.
    Portfolio changed = portfolio;
    const std::size_t count = changed.reports.size();
    for (const QString &text : untick) {
        const std::optional<int> n = testNumber(text, count);
        if (!n)
            return QStringLiteral("--untick needs a test number from 1 to %1, not '%2'").arg(count).arg(text);
        changed.reports[std::size_t(*n - 1)].ticked = false;
    }
    for (const QString &text : weights) {
        const qsizetype eq = text.indexOf(u'=');
        // The first '=' splits the text: "2=0.5" reads test 2's multiplier from "0.5". A later
        // weight for the same test wins.
        const std::optional<int> n = testNumber(eq < 0 ? QStringView(text) : QStringView(text).left(eq), count);
        if (eq < 0 || !n)
            return QStringLiteral("--weight needs N=W with a test number N from 1 to %1, not '%2'").arg(count).arg(text);
        try {
            changed.reports[std::size_t(*n - 1)].multiplier = LotMultiplier::fromText(text.mid(eq + 1));
        } catch (const PlatformError &e) {
            return QStringLiteral("--weight %1: %2").arg(text, e.message());
        }
    }
    if (limit)
        changed.limitText = *limit;
    if (deposit)
        changed.depositText = *deposit;
    if (period)
        changed.period = *period;
    portfolio = std::move(changed);
    return std::nullopt;
}

} // namespace qv
