/*
 * Turns drawdown periods and monthly returns into tables, and the overall drawdown figures into
 * lines of text. A table carries no finished cells: its row function formats a row when asked. The
 * data behind it sits in a shared constant vector captured by that function, so it outlives the
 * call that built the table. Table figures use a decimal point, the summary lines a comma.
 */
#include "analysis/drawdowntables.h"

#include "output/numberformat.h"

#include <memory>

namespace qv {

namespace {

// The tables are data: two decimals with a point, as computed.
QString number(double v)
{
    return fixedText(v, 2, DecimalMark::Point);
}

// An unknown number of days becomes an empty cell, distinct from a real 0.
QString daysText(const std::optional<std::int32_t> &v)
{
    return v ? countText(*v) : QString();
}

} // namespace

QString notRecoveredText()
{
    return QStringLiteral("не восстановлена");
}

CsvTable drawdownPeriodTable(std::vector<DrawdownPeriod> periods)
{
    CsvTable t;
    t.header = {QStringLiteral("Начало"),
                QStringLiteral("Минимум"),
                QStringLiteral("Восстановление"),
                QStringLiteral("Глубина, $"),
                QStringLiteral("Глубина, %"),
                QStringLiteral("Длительность, дней"),
                QStringLiteral("Восстановление, дней")};
    t.numeric = {false, false, false, true, true, true, true};
    // The count must be read before the next statement moves the vector away.
    t.rowCount = qsizetype(periods.size());
    auto rows = std::make_shared<const std::vector<DrawdownPeriod>>(std::move(periods));
    t.row = [rows](qsizetype r) {
        const DrawdownPeriod &p = (*rows)[std::size_t(r)];
        // The order has to match both header and numeric. The text report also relies on it: it
        // swaps points for commas from the fourth column on, so texts and dates must stay in the
        // first three.
        return QStringList{p.start,
                           p.lowest,
                           p.recovery.value_or(notRecoveredText()),
                           number(p.depthMoney),
                           number(double(p.depthPercent)),
                           daysText(p.lengthDays),
                           daysText(p.recoveryDays)};
    };
    return t;
}

CsvTable monthTable(MonthlyReturns months)
{
    struct Row {
        std::int32_t year;
        int month; // 0: the year
        MonthCell cell;
    };
    std::vector<Row> rows;
    for (const YearRow &y : months.years) {
        // Months without closes get no row, but each year ends with its total. A year with closes
        // in January and March yields three rows, with months 1, 3 and 0.
        for (int m = 0; m < 12; ++m)
            if (y.months[std::size_t(m)].closes > 0)
                rows.push_back({y.year, m + 1, y.months[std::size_t(m)]});
        rows.push_back({y.year, 0, y.total});
    }
    CsvTable t;
    t.header = {QStringLiteral("Год"), QStringLiteral("Месяц"), QStringLiteral("Закрытых сделок"),
                QStringLiteral("Результат, $"), QStringLiteral("Результат, %")};
    t.numeric = {true, true, true, true, true};
    t.rowCount = qsizetype(rows.size());
    auto shared = std::make_shared<const std::vector<Row>>(std::move(rows));
    t.row = [shared](qsizetype r) {
        const Row &row = (*shared)[std::size_t(r)];
        // Month 0 prints as an empty cell and so marks the year's total; a missing percentage is
        // left empty as well.
        return QStringList{QString::number(row.year), row.month ? QString::number(row.month) : QString(),
                           countText(row.cell.closes), number(row.cell.net),
                           row.cell.percent ? number(*row.cell.percent) : QString()};
    };
    return t;
}

QStringList drawdownSummaryLines(const DrawdownAnalysis &a)
{
    QStringList lines;
    // Filled in, the line reads for example "12 дн. (2019.01.02 — 2019.01.14, продолжается)", the
    // last word appearing only for a stretch still open. The three texts go into one arg call, so
    // none of them is searched for place markers.
    if (const auto &s = a.longestStagnation)
        lines << QStringLiteral("Самый долгий застой: %1 дн. (%2 — %3%4)")
                     .arg(countText(s->days))
                     .arg(s->from, s->to, s->open ? QStringLiteral(", продолжается") : QString());
    else
        lines << QStringLiteral("Самый долгий застой: —");
    // Without a close there is no index, and a dash takes its place, so the caller gets two lines
    // in either case.
    lines << QStringLiteral("Индекс язвы (Ulcer index): %1")
                 .arg(a.ulcerIndex ? percentText(*a.ulcerIndex, DecimalMark::Comma) : QStringLiteral("—"));
    return lines;
}

} // namespace qv
