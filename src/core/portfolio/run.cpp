/*
 * Turns a portfolio into loaded reports and back. loadRun reads the reports through loadReports,
 * copies the settings and sorts the outcomes into loaded, missing and changed. portfolio gives the
 * run's current state as plain data, with no fingerprints.
 */
#include "portfolio/run.h"

#include "analysis/outofsample.h"

namespace qv {

std::optional<QDate> Run::splitDay() const
{
    return robustness ? splitDate(robustness->split) : std::nullopt;
}

Portfolio Run::portfolio() const
{
    Portfolio p;
    for (int k = 0; k < tests.count(); ++k)
        p.reports.push_back({tests.path(k), tests.ticked(k), tests.multiplier(k), std::nullopt});
    p.limitText = limitText;
    p.depositText = depositText;
    p.period = period;
    p.robustness = robustness;
    return p;
}

RunLoad loadRun(const Portfolio &portfolio, bool everyReport)
{
    QStringList paths;
    std::vector<bool> fingerprinted;
    for (const PortfolioReport &r : portfolio.reports) {
        paths << r.path;
        fingerprinted.push_back(r.fingerprint.has_value());
    }
    std::vector<LoadOutcome> loaded = loadReports(paths, everyReport, fingerprinted);
    RunLoad out;
    out.run.limitText = portfolio.limitText;
    out.run.depositText = portfolio.depositText;
    out.run.period = portfolio.period;
    out.run.robustness = portfolio.robustness;
    for (std::size_t k = 0; k < loaded.size(); ++k) {
        // loaded follows the order of portfolio.reports, so k means the same report in both. Slots
        // fall behind k after a failure: if the second of three reports fails, the third takes
        // slot 1, though its number in the portfolio is 3.
        const PortfolioReport &r = portfolio.reports[k];
        LoadOutcome &one = loaded[k];
        if (!one.report) {
            out.missing.push_back({int(k + 1), one.error.value_or(QString())});
            // Reports after the first failure may have been read meanwhile: they stay out.
            if (!everyReport)
                break;
            continue;
        }
        const int slot = out.run.tests.add(std::move(one.report), r.path, r.ticked, r.multiplier);
        if (one.fingerprint && r.fingerprint && *one.fingerprint != *r.fingerprint)
            out.changed.push_back({slot, *one.fingerprint, *r.fingerprint});
    }
    return out;
}

} // namespace qv
