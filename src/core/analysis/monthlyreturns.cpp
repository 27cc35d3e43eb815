/*
 * Splits accepted closes into calendar months and years and relates each net result to the balance
 * it started from. One walk in replay order carries the running balance; a cell's per cent is
 * filled in only when the next month or year opens, or at the end, since its net is not complete
 * before. A finished result is first reduced to its closing deals and then takes the same walk.
 */
#include "analysis/monthlyreturns.h"

#include "analysis/frequency.h"
#include "base/workcontrol.h"

#include <QDate>

namespace qv {

namespace {

void add(MonthCell &cell, double profit)
{
    ++cell.closes;
    cell.net += profit;
    cell.hadProfit = cell.hadProfit || profit > 0;
    cell.hadLoss = cell.hadLoss || profit < 0;
}

void setPercent(MonthCell &cell, double start)
{
    // A net of 150 on a start of 2000 gives 7.5.
    if (cell.closes > 0 && start != 0)
        cell.percent = cell.net / start * 100.0;
}

} // namespace

MonthlyReturns monthlyReturns(double deposit, std::span<const MonthlyClose> closes)
{
    MonthlyReturns r;
    double balance = deposit;
    // Points into r.years, where push_back may move the rows, so it is set again after every
    // addition.
    YearRow *row = nullptr;
    int month = -1;
    double monthStart = deposit;
    double yearStart = deposit;
    const auto closeMonth = [&] {
        if (row && month >= 0)
            setPercent(row->months[std::size_t(month)], monthStart);
    };
    for (std::size_t i = 0; i < closes.size(); ++i) {
        workStep(std::int64_t(i));
        const MonthlyClose &c = closes[i];
        const qsizetype blank = c.time.indexOf(u' ');
        const QDate date = QDate::fromString(blank < 0 ? c.time : c.time.first(blank), QStringLiteral("yyyy.MM.dd"));
        if (!date.isValid()) {
            ++r.undated;
            // The money still counts, so it shifts the starting balance of the next month or year.
            balance += c.profit;
            continue;
        }
        // Closes come in time order; one dated earlier than the month open now joins it.
        const bool later = !row || date.year() > row->year || (date.year() == row->year && date.month() - 1 > month);
        if (later) {
            closeMonth();
            if (!row || date.year() != row->year) {
                if (row)
                    setPercent(row->total, yearStart);
                // Years without closes get empty rows: after 2019, a close in 2022 adds 2020, 2021
                // and 2022.
                const std::int32_t from = row ? row->year + 1 : date.year();
                for (std::int32_t y = from; y <= date.year(); ++y)
                    r.years.push_back(YearRow{y, {}, {}});
                row = &r.years.back();
                yearStart = balance;
            }
            month = date.month() - 1;
            // Taken before this close is added, so the month's first close is part of its result
            // and not of its start.
            monthStart = balance;
        }
        add(row->months[std::size_t(month)], c.profit);
        add(row->total, c.profit);
        balance += c.profit;
    }
    // No later close follows to finish the last month and year, so they get their per cent here.
    closeMonth();
    if (row)
        setPercent(row->total, yearStart);
    return r;
}

MonthlyReturns monthlyReturns(const ResultOutput &result)
{
    std::vector<MonthlyClose> closes;
    // Row n of both lists is read as one deal, so the walk ends with the shorter list.
    const std::size_t rows = std::min(result.accepted.size(), result.table.size());
    for (std::size_t row = 0; row < rows; ++row) {
        workStep(std::int64_t(row));
        const AcceptedDeal &d = result.accepted[row];
        if (d.kind == DealKind::Closing)
            closes.push_back({result.table.record(row).time(), d.profit});
    }
    return monthlyReturns(double(result.deposit), closes);
}

std::optional<Colour> monthColour(const MonthCell &cell)
{
    if (cell.hadProfit && !cell.hadLoss)
        return kBarGreen;
    if (cell.hadLoss && !cell.hadProfit)
        return kBarRed;
    // A net of exactly 0 from mixed closes, such as +5 and -5, is yellow.
    if (cell.hadProfit && cell.hadLoss)
        return cell.net < 0 ? kBarOrange : kBarYellow;
    return std::nullopt;
}

QString monthCaption(int month)
{
    static const char *const names[] = {"Янв", "Фев", "Мар", "Апр", "Май", "Июн",
                                        "Июл", "Авг", "Сен", "Окт", "Ноя", "Дек"};
    // Counts from 0, like the index into a year's months, and must be 0 to 11.
    return QString::fromUtf8(names[month]);
}

} // namespace qv
