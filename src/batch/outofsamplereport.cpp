/*
 * Turns the two parts of a split run into JSON and into tab-separated text, and reads the JSON
 * back. Writing, reading and text all walk runFigureTable(), so the keys and their order come from
 * one table, and isSingle() picks the float or double path in each direction. A figure without a
 * value is null in the JSON and "-" in the text. An error takes the place of both parts.
 */
#include "outofsamplereport.h"

#include "output/numberformat.h"

#include <charconv>

namespace qv::batch {

bool isSingle(RunFigure f)
{
    return f == RunFigure::NetProfit || f == RunFigure::MaxDrawdownPercent || f == RunFigure::FinalBalance;
}

std::string figureText(RunFigure f, double v)
{
    // Printed as a double, a 32-bit value would show its widening: 0.1f would come out as
    // 0.10000000149011612, not 0.1. to_chars writes no terminating null, so the string is built
    // from the start and end pointers.
    if (isSingle(f)) {
        char text[32];
        return std::string(text, std::to_chars(text, text + sizeof text, float(v)).ptr);
    }
    return shortest(v);
}

std::string runFigureText(const RunFigureInfo &info, const std::optional<double> &v, TextFigures figures)
{
    if (figures == TextFigures::Rounded)
        return roundedText(info.kind, v);
    if (!v)
        return "-";
    return (isSingle(info.figure) ? fullText(float(*v)) : fullText(*v)).toStdString();
}

std::string roundedText(ValueKind kind, const std::optional<double> &v)
{
    return v ? kindText(kind, *v, DecimalMark::Point).toStdString() : std::string("-");
}

void writeSamplePart(JsonStream &s, const SamplePart &part)
{
    rapidjson::Writer<rapidjson::StringBuffer> &w = s.w();
    // The text is already final, so it goes in raw; the writer's own number call would format the
    // value again as a double.
    const auto number = [&](const std::string &text) {
        w.RawValue(text.data(), text.size(), rapidjson::kNumberType);
    };
    w.StartObject();
    w.Key("deals");
    w.Int(part.deals);
    w.Key("closes");
    w.Int(part.figures.closes);
    for (const RunFigureInfo &info : runFigureTable()) {
        w.Key(info.key);
        if (const std::optional<double> v = part.figures[info.figure])
            number(figureText(info.figure, *v));
        else
            w.Null();
    }
    w.Key("profitFactor");
    if (part.profitFactor)
        number(shortest(*part.profitFactor));
    else
        w.Null();
    w.EndObject();
}

bool readSamplePart(const rapidjson::Value &v, SamplePart &part)
{
    using namespace jsonread;
    if (!number(member(v, "deals"), part.deals) || !number(member(v, "closes"), part.figures.closes))
        return false;
    // A run figure must be present, though it may be null: a missing key fails the read, while
    // null leaves the figure as the caller's part had it. Callers therefore pass a fresh part.
    for (const RunFigureInfo &info : runFigureTable()) {
        const rapidjson::Value *x = member(v, info.key);
        if (!x)
            return false;
        if (x->IsNull())
            continue;
        double value = 0;
        float single = 0;
        if (isSingle(info.figure) ? !number(x, single) : !number(x, value))
            return false;
        part.figures.figures[std::size_t(info.figure)] = isSingle(info.figure) ? single : value;
    }
    // The openings have no member of their own in the JSON; they are restored from the
    // OpeningsAccepted figure.
    if (const std::optional<double> openings = part.figures[RunFigure::OpeningsAccepted])
        part.openings = std::int32_t(*openings);
    // Unlike the run figures, a missing profitFactor is taken like a null one and leaves the part
    // without the ratio.
    const rapidjson::Value *pf = member(v, "profitFactor");
    double value = 0;
    if (pf && !pf->IsNull()) {
        if (!number(pf, value))
            return false;
        part.profitFactor = value;
    }
    return true;
}

void writeOutOfSample(JsonStream &s, const OutOfSample &o)
{
    auto &w = s.w();
    w.StartObject();
    if (o.error) {
        w.Key("error");
        s.string(*o.error);
    } else {
        w.Key("before");
        writeSamplePart(s, o.before);
        w.Key("after");
        writeSamplePart(s, o.after);
    }
    w.EndObject();
}

std::optional<OutOfSample> readOutOfSample(const rapidjson::Value &v)
{
    using namespace jsonread;
    OutOfSample o;
    // An error member settles the result: the parts are not looked for, since writeOutOfSample
    // writes one or the other.
    if (const auto e = text(member(v, "error"))) {
        o.error = QString::fromStdString(*e);
        return o;
    }
    const rapidjson::Value *before = member(v, "before");
    const rapidjson::Value *after = member(v, "after");
    if (!before || !after || !readSamplePart(*before, o.before) || !readSamplePart(*after, o.after))
        return std::nullopt;
    return o;
}

std::string outOfSampleText(const QString &split, const OutOfSample &o, TextFigures figures)
{
    const std::string heading = "Out of sample from " + split.toStdString();
    if (o.error)
        return heading + ": " + o.error->toStdString() + "\n";
    const auto line = [&](const char *key, const std::string &before, const std::string &after) {
        return std::string(key) + "\t" + before + "\t" + after + "\n";
    };
    const auto count = [](std::int32_t n) { return countText(n).toStdString(); };
    std::string t = heading + "\tbefore\tafter\n";
    t += line("deals", count(o.before.deals), count(o.after.deals));
    t += line("closes", count(o.before.figures.closes), count(o.after.figures.closes));
    for (const RunFigureInfo &info : runFigureTable())
        t += line(info.key, runFigureText(info, o.before.figures[info.figure], figures),
                  runFigureText(info, o.after.figures[info.figure], figures));
    // The profit factor is not in runFigureTable(), so it repeats the choice between rounded and
    // full that runFigureText makes for the table's figures.
    const auto pf = [figures](const SamplePart &p) {
        if (figures == TextFigures::Rounded)
            return roundedText(ValueKind::Ratio, p.profitFactor);
        return p.profitFactor ? fullText(*p.profitFactor).toStdString() : std::string("-");
    };
    t += line("profitFactor", pf(o.before), pf(o.after));
    return t;
}

} // namespace qv::batch
