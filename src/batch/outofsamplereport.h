#pragma once

// The out-of-sample parts as the batch writes and reads them: the same members and lines in
// the plain run, the Monte Carlo and each ranked combination of the search.
#include "json.h"

#include "analysis/outofsample.h"

#include <optional>
#include <string>

namespace qv::batch {

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

// Which run figures are the replay's 32-bit values: written as the shortest float text.
bool isSingle(RunFigure f);
std::string figureText(RunFigure f, double v);
// The same, "-" for none.
std::string figureOrDash(RunFigure f, const std::optional<double> &v);

// {"deals": .., "closes": .., each run figure, "profitFactor": ..}
void writeSamplePart(JsonWriter &w, const SamplePart &part);
bool readSamplePart(const rapidjson::Value &v, SamplePart &part);

// The "outOfSample" member's value: both parts, or the error that stopped the replay.
void writeOutOfSample(JsonWriter &w, const OutOfSample &o);
std::optional<OutOfSample> readOutOfSample(const rapidjson::Value &v);

// Both parts side by side, one figure per line, headed by the split date.
std::string outOfSampleText(const QString &split, const OutOfSample &o);

} // namespace qv::batch
