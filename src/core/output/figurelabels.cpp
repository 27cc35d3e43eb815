/*
 * Ties figures to the labels that show them, through one constant table. labelWrites goes from the
 * figures to all their labels, and findLabelWrite goes from one label back to its figure. Both
 * take text and colour from the summary and pass over figures not shown.
 */
#include "output/figurelabels.h"

#include <array>

namespace qv {

namespace {

// Names repeat across forms, as "Label10" and "RzLabel2" do, so only form and name together
// identify a label.
constexpr std::array<FigureLabel, 15> kLabels{{
    {Figure::Deals, FormId::Form1, "Label10", "Общее количество сделок:"},
    {Figure::Profitable, FormId::Form1, "Label13", "Прибыльных сделок:"},
    {Figure::Losing, FormId::Form1, "Label15", "Убыточных сделок:"},
    {Figure::MaxDrawdownPercent, FormId::Form1, "RzLabel2", "Просадка %"},
    {Figure::TotalProfit, FormId::Form1, "Label2", "Общая прибыль:"},
    {Figure::TotalLoss, FormId::Form1, "Label4", "Общий убыток:"},
    {Figure::NetProfit, FormId::Form1, "Label11", "Чистая прибыль:"},
    {Figure::Deals, FormId::Form2, "Label10", "Общее количество сделок:"},
    {Figure::Profitable, FormId::Form2, "Label14", "Прибыльных сделок:"},
    {Figure::Losing, FormId::Form2, "Label16", "Убыточных сделок:"},
    {Figure::MaxDrawdownPercent, FormId::Form2, "RzLabel2", "Просадка %"},
    {Figure::TotalProfit, FormId::Form2, "Label6", "Общая прибыль:"},
    {Figure::TotalLoss, FormId::Form2, "Label8", "Общий убыток:"},
    {Figure::NetProfit, FormId::Form2, "Label12", "Чистая прибыль:"},
    {Figure::FinalBalance, FormId::Form2, "Label3", "Итог баланса:"},
}};

} // namespace

std::span<const FigureLabel> figureLabels()
{
    return kLabels;
}

std::vector<LabelWrite> labelWrites(const ResultSummary &summary)
{
    std::vector<LabelWrite> writes;
    // The figures' order leads, not the table's: a figure on both forms gives its Form1 write and
    // then its Form2 write, before the next figure. The index doubles as the Figure value, so
    // summary.figures must follow the enumerators.
    for (int f = 0; f < kFigureCount; ++f) {
        const FigureResult &r = summary.figures[std::size_t(f)];
        if (!r.shown)
            continue;
        for (const FigureLabel &l : kLabels)
            if (l.figure == Figure(f))
                writes.push_back({l.form, QString::fromLatin1(l.name), r.text, r.colour});
    }
    return writes;
}

std::optional<LabelWrite> findLabelWrite(const ResultSummary &summary, FormId form, QStringView name)
{
    for (const FigureLabel &l : kLabels) {
        if (l.form != form || name != QLatin1String(l.name))
            continue;
        const FigureResult &r = summary[l.figure];
        // An empty result therefore means either a figure not shown or a label absent from the
        // table.
        if (!r.shown)
            return std::nullopt;
        return LabelWrite{l.form, QString::fromLatin1(l.name), r.text, r.colour};
    }
    return std::nullopt;
}

} // namespace qv
