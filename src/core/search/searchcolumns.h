#pragma once

// The columns of a ranked combination, once for the window's table and the batch's text,
// CSV and JSON: what each is called, how its value is taken and in which form it is held.
#include "analysis/outofsample.h"
#include "search/ranking.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <span>

namespace qv {

// How a figure is held, so each front end writes it as it was computed: a count, one of the
// replay's 32-bit values, or a double.
enum class FigureForm { Count, Single, Double };

// A figure of a combination. The window shows them between the tests and the error, the
// batch writes them under their keys, both in this order.
struct SearchColumn {
    const char *key;     // the batch's name
    const char *caption; // the window's header, UTF-8
    const char *toolTip; // the header's tooltip, UTF-8: how it is computed
    FigureForm form;
    bool higherIsBetter; // the window's first click sorts it from the highest
    std::optional<double> (*value)(const CombinationResult &r); // none when it has no value
};
std::span<const SearchColumn> searchColumns();
// The position in searchColumns() of the figure the ranking orders by.
std::size_t rankingColumn(SearchRanking ranking);

// A figure of the part from the split date on (CombinationResult::after), in the order the
// batch writes them. The window shows those with a caption, each in the order of the
// combination's column with the same key.
struct SearchAfterColumn {
    const char *key;
    const char *caption; // none: not in the window
    const char *toolTip;
    FigureForm form;
    bool higherIsBetter;
    std::function<std::optional<double>(const SamplePart &part)> value;
};
std::span<const SearchAfterColumn> searchAfterColumns();
// The after column shown beside searchColumns()[column] in the window, if any.
const SearchAfterColumn *shownAfterColumn(std::size_t column);

} // namespace qv
