#pragma once

// The out-of-sample parts as the batch writes and reads them: the same members and lines in
// the plain run, the Monte Carlo and each ranked combination of the search.
#include "json.h"

#include "analysis/outofsample.h"

#include <optional>
#include <string>

namespace qv::batch {

// Which run figures are the replay's 32-bit values: written as the shortest float text.
bool isSingle(RunFigure f);
std::string figureText(RunFigure f, double v);

// How a text writes the figures: in full, as the JSON does (the plain run), or rounded for
// reading, money, per cent and ratios with two decimals and counts whole (the Monte Carlo).
enum class TextFigures { Full, Rounded };
// A run figure in the text, "-" for none.
std::string runFigureText(const RunFigureInfo &info, const std::optional<double> &v, TextFigures figures);
// A figure of a kind rounded for reading, with a point; "-" for none.
std::string roundedText(ValueKind kind, const std::optional<double> &v);

// {"deals": .., "closes": .., each run figure, "profitFactor": ..}
void writeSamplePart(JsonStream &s, const SamplePart &part);
bool readSamplePart(const rapidjson::Value &v, SamplePart &part);

// The "outOfSample" member's value: both parts, or the error that stopped the replay.
void writeOutOfSample(JsonStream &s, const OutOfSample &o);
std::optional<OutOfSample> readOutOfSample(const rapidjson::Value &v);

// Both parts side by side, one figure per line, headed by the split date.
std::string outOfSampleText(const QString &split, const OutOfSample &o, TextFigures figures);

} // namespace qv::batch
