/*
 * Describes the figures of a combination as tables of key, caption, form and a function that takes
 * the value. kColumns holds those of the combination itself; searchAfterColumns() builds those of
 * the part after the split from fixed entries and runFigureTable(). The keys tie the pieces
 * together: rankingColumn() finds a ranking's column by its key, and shownAfterColumn() pairs the
 * two tables by equal keys.
 */
#include "search/searchcolumns.h"

#include "analysis/montecarlo.h"

#include <cstring>
#include <iterator>
#include <vector>

namespace qv {

namespace {

// Counts and the per-cent drawdown once the replay started; amounts and ratios once it
// finished.
std::optional<double> started(const CombinationResult &r, double v)
{
    // Gives no value instead of the default 0, which would read as a real result for a replay that
    // stopped before its first deal.
    return r.started ? std::optional(v) : std::nullopt;
}
std::optional<double> finished(const CombinationResult &r, double v)
{
    return r.finished ? std::optional(v) : std::nullopt;
}
// Chosen for the ratios, which may have no value even after a finished replay; that absence is
// passed on unchanged.
std::optional<double> finished(const CombinationResult &r, const std::optional<double> &v)
{
    return r.finished ? v : std::nullopt;
}

// The order here is the order of display and export, and the position is the index that
// rankingColumn() returns and shownAfterColumn() takes. A key changed here has to change in
// rankingColumn() and in the after columns as well, or they no longer find each other. The refused
// openings are the one figure given whatever the replay's state, as they are counted up to an
// error too.
const SearchColumn kColumns[] = {
    {"deals", "Сделок", "Сделок: прибыльных и убыточных закрытых сделок вместе", FigureForm::Count, true,
     [](const CombinationResult &r) { return started(r, r.deals()); }},
    {"profitable", "Прибыльных", "Прибыльных закрытых сделок", FigureForm::Count, true,
     [](const CombinationResult &r) { return started(r, r.profitable); }},
    {"losing", "Убыточных", "Убыточных закрытых сделок", FigureForm::Count, false,
     [](const CombinationResult &r) { return started(r, r.losing); }},
    {"totalProfit", "Общая прибыль", "Общая прибыль: сумма прибылей прибыльных сделок", FigureForm::Single, true,
     [](const CombinationResult &r) { return finished(r, r.totalProfit); }},
    // A loss is negative: the smallest loss is the highest.
    {"totalLoss", "Общий убыток", "Общий убыток: сумма убытков убыточных сделок", FigureForm::Single, true,
     [](const CombinationResult &r) { return finished(r, r.totalLoss); }},
    {"netProfit", "Чистая прибыль", "Чистая прибыль: общая прибыль плюс общий убыток", FigureForm::Single, true,
     [](const CombinationResult &r) { return finished(r, r.netProfit); }},
    {"finalBalance", "Итоговый баланс", "Итоговый баланс: виртуальный депозит плюс чистая прибыль",
     FigureForm::Single, true, [](const CombinationResult &r) { return finished(r, r.finalBalance); }},
    {"maxDrawdownPercent", "Просадка %",
     "Просадка %: наибольшее падение баланса от пика, в процентах пика (меньше лучше)", FigureForm::Single, false,
     [](const CombinationResult &r) { return started(r, r.maxDrawdownPercent); }},
    {"maxDrawdownMoney", "Просадка $", "Просадка $: наибольшее падение баланса от пика, в деньгах (меньше лучше)",
     FigureForm::Double, false, [](const CombinationResult &r) { return finished(r, r.maxDrawdownMoney); }},
    {"recoveryFactor", "Фактор восстановления",
     "Фактор восстановления: чистая прибыль, делённая на просадку в деньгах", FigureForm::Double, true,
     [](const CombinationResult &r) { return finished(r, r.recoveryFactor); }},
    {"profitFactor", "Профит-фактор", "Профит-фактор: общая прибыль, делённая на модуль общего убытка",
     FigureForm::Double, true, [](const CombinationResult &r) { return finished(r, r.profitFactor); }},
    {"openingsRefused", "Отказано в открытии",
     "Отказано в открытии: открытий, не принятых из-за ограничения числа ордеров", FigureForm::Count, false,
     [](const CombinationResult &r) { return std::optional<double>(r.openingsRefused); }},
};

// The window's header and tooltip of a run figure of the part after; none for those it
// does not show.
std::pair<const char *, const char *> afterCaption(RunFigure f)
{
    switch (f) {
    case RunFigure::NetProfit:
        return {"После: чистая прибыль", "С даты разделения: чистая прибыль закрытий этих позиций"};
    case RunFigure::FinalBalance:
        return {"После: итоговый баланс", "С даты разделения: итоговый баланс их пути от виртуального депозита"};
    case RunFigure::MaxDrawdownPercent:
        return {"После: просадка %", "С даты разделения: наибольшее падение баланса от пика, в процентах пика (путь "
                                     "от виртуального депозита)"};
    case RunFigure::MaxDrawdownMoney:
        return {"После: просадка $", "С даты разделения: наибольшее падение баланса от пика, в деньгах"};
    case RunFigure::RecoveryFactor:
        return {"После: фактор восстановления", "С даты разделения: чистая прибыль, делённая на просадку в деньгах"};
    // These get null captions: the batch still writes them, while shownAfterColumn() passes over
    // them.
    case RunFigure::LongestLosingRun:
    case RunFigure::OpeningsAccepted:
        break;
    }
    return {nullptr, nullptr};
}

// The run figures are doubles, counts too, but for the replay's 32-bit values.
FigureForm runFigureForm(const RunFigureInfo &info)
{
    // The three figures named here are floats in CombinationResult as well, so a figure has the
    // same form before and after the split; the money drawdown is a double in both.
    const bool single = info.figure == RunFigure::NetProfit || info.figure == RunFigure::MaxDrawdownPercent
        || info.figure == RunFigure::FinalBalance;
    return single ? FigureForm::Single : FigureForm::Double;
}

} // namespace

std::span<const SearchColumn> searchColumns()
{
    return kColumns;
}

std::size_t rankingColumn(SearchRanking ranking)
{
    // Set before the switch, so a value outside the enum also falls back to the recovery factor.
    const char *key = "recoveryFactor";
    switch (ranking) {
    case SearchRanking::RecoveryFactor:
        break;
    case SearchRanking::NetProfit:
        key = "netProfit";
        break;
    case SearchRanking::Drawdown:
        key = "maxDrawdownPercent";
        break;
    case SearchRanking::FinalBalance:
        key = "finalBalance";
        break;
    case SearchRanking::ProfitFactor:
        key = "profitFactor";
        break;
    }
    // Compares the text, as equal literals need not share an address. NetProfit looks for
    // "netProfit" and finds it at index 5, after the deals, the two deal counts and the two
    // totals.
    for (std::size_t c = 0; c < std::size(kColumns); ++c)
        if (std::strcmp(kColumns[c].key, key) == 0)
            return c;
    // Reached only if a key above is absent from kColumns; the index then still names a valid
    // column, the deals.
    return 0;
}

std::span<const SearchAfterColumn> searchAfterColumns()
{
    // Built at the first call and not changed afterwards, so the spans and the pointers handed out
    // from it stay valid. The initialization of a local static is thread-safe.
    static const std::vector<SearchAfterColumn> columns = [] {
        std::vector<SearchAfterColumn> c;
        c.push_back({"deals", "После: сделок", "С даты разделения: сделок позиций, открытых с этой даты",
                     FigureForm::Count, true, [](const SamplePart &p) { return std::optional<double>(p.deals); }});
        // Without a caption the column is for the batch only.
        c.push_back({"closes", nullptr, nullptr, FigureForm::Count, true,
                     [](const SamplePart &p) { return std::optional<double>(p.figures.closes); }});
        for (const RunFigureInfo &info : runFigureTable()) {
            const auto [caption, toolTip] = afterCaption(info.figure);
            // The figure is captured by value because the function outlives this loop; a capture
            // is also why these columns hold a std::function where SearchColumn has a plain
            // function pointer. The table says whether lower is better, so the flag is inverted.
            // Only the pointer to the key is stored, so its text has to live as long as the
            // columns.
            c.push_back({info.key, caption, toolTip, runFigureForm(info), !info.lowerIsBetter,
                         [f = info.figure](const SamplePart &p) { return p.figures[f]; }});
        }
        c.push_back({"profitFactor", "После: профит-фактор",
                     "С даты разделения: общая прибыль, делённая на модуль общего убытка", FigureForm::Double, true,
                     [](const SamplePart &p) { return p.profitFactor; }});
        return c;
    }();
    return columns;
}

const SearchAfterColumn *shownAfterColumn(std::size_t column)
{
    // The column has to be a valid index into kColumns. The caption is tested first, so an
    // uncaptioned figure is not returned even when its key matches: column 0, "deals", finds the
    // captioned after column with that key.
    for (const SearchAfterColumn &a : searchAfterColumns())
        if (a.caption && std::strcmp(a.key, kColumns[column].key) == 0)
            return &a;
    return nullptr;
}

} // namespace qv
