#pragma once

#include "output/csvwriter.h"

#include "arguments.h"
#include "search/portfoliosearch.h"
#include "search/ranking.h"
#include "search/shards.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace qv::batch {

// What a search output holds: the search itself (reports, options), which shard, and the
// ranked combinations. The merge reads it back from the JSON form.
struct SearchDocument {
    struct Report {
        QString file;
        bool ticked = true;
        std::uint64_t dealRows = 0;
        LotMultiplier weight;
    };
    std::vector<Report> reports;
    int minSize = 1;
    int maxSize = 1;
    std::vector<int> require; // test numbers
    SearchRanking ranking = SearchRanking::RecoveryFactor;
    std::uint64_t top = 20;
    std::uint64_t budget = 1'000'000;
    QString limit = QStringLiteral("5");
    QString deposit = QStringLiteral("1000,00");
    QString split; // YYYY.MM.DD: ranked on the deals before it; empty: none
    std::optional<std::pair<int, int>> shard;
    bool heuristic = false;
    CombinationCount combinations;
    std::uint64_t evaluated = 0;
    std::vector<CombinationResult> results;
};

// Why the request does not fit the ticked tests, in the batch's words.
QString requestProblemText(const SearchRequestProblem &problem);

// Writes the document to stdout in the form asked for; false when the stream failed.
bool writeSearchDocument(const SearchDocument &d, Format format,
                         CsvDialect dialect = CsvDialect::CommaDecimalPoint);

// One shard's JSON output read back: its heading for the merge's checks, the search it
// belongs to, and its results. The message says why it cannot be read.
struct ShardDocument {
    ShardHeading heading;
    SearchDocument search; // without results
    std::vector<CombinationResult> results;
};
std::optional<QString> readShard(const QString &path, ShardDocument &out);

} // namespace qv::batch
