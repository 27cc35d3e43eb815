#pragma once

#include "arguments.h"
#include "json.h"

#include "analysis/montecarlo.h"
#include "analysis/outofsample.h"
#include "output/csvwriter.h"
#include "reports/lotmultiplier.h"

#include <QString>
#include <optional>
#include <utility>
#include <vector>

namespace qv::batch {

// What a Monte Carlo output holds: the command's settings and inputs as the output records
// them, which shard, the real replay and the runs, and the out-of-sample parts. The merge
// reads it back from the shards' JSON.
struct MonteCarloDocument {
    struct Report {
        QString file;
        bool ticked = true;
        LotMultiplier weight;
    };
    std::vector<Report> reports;
    QString limit = QStringLiteral("5");
    QString deposit = QStringLiteral("1000,00");
    double skipPercent = 10; // as given: the settings hold it divided by 100
    MonteCarloSettings settings;
    std::optional<std::pair<int, int>> shard;
    QString split; // YYYY.MM.DD, or empty
    MonteCarloOutcome outcome; // the runs of the shard, or all of them
    std::optional<OutOfSample> parts;
};

// Writes the document to stdout in the form asked for: a shard always as JSON with its runs,
// anything else with the figures over the runs. False when the stream failed.
bool writeMonteCarloDocument(const MonteCarloDocument &d, Format format, CsvDialect dialect);

// One shard's JSON output read back. A part that does not read is told apart, as the merge
// needs only the first shard's real replay and split.
struct MonteCarloShard {
    MonteCarloDocument document;
    rapidjson::Document heading; // its "montecarlo" member as written: the same in every shard of one run
    int index = 0;
    int count = 0;
    std::optional<QString> realProblem; // the real replay or the split does not read
    std::optional<QString> runsProblem; // a run does not read
};
// Reads the file; the message says why it is no Monte Carlo shard at all.
std::optional<QString> readMonteCarloShard(const QString &path, MonteCarloShard &out);

} // namespace qv::batch
