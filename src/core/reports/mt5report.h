#pragma once

#include "base/decimal.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace qv {

// A short text against a constant: inline, where the general comparison is a call.
inline bool sameText(QStringView text, std::u16string_view constant)
{
    if (text.size() != qsizetype(constant.size()))
        return false;
    for (std::size_t i = 0; i < constant.size(); ++i)
        if (text.utf16()[i] != constant[i])
            return false;
    return true;
}

// One row of a MetaTrader 5 report's deals table. Its texts are views of the report's text
// (or of the few cells the report keeps apart): valid while the report lives.
struct Mt5Deal {
    qsizetype offset = 0; // where the row starts in the text
    QStringView time;     // "YYYY.MM.DD HH:MM:SS"
    QStringView deal;     // the deal number
    QStringView symbol;
    QStringView type;      // buy, sell, balance, ...
    QStringView direction; // in, out, in out, out by, or empty
    Decimal volume;        // of a trade
    std::optional<Decimal> price;
    QStringView order;
    Decimal commission;
    Decimal swap;
    Decimal profit;
    // Noted with the row, so that matching positions need not look at the texts again.
    enum class Side : std::uint8_t { None, Buy, Sell };
    enum class Way : std::uint8_t { None, In, Out, InOut, OutBy };
    Side side = Side::None;         // of a trade: its type
    Way way = Way::None;            // its direction
    std::uint32_t symbolNumber = 0; // the symbol's place among the report's symbols, as they come

    bool trades() const { return side != Side::None; }
};

// What is read of a MetaTrader 5 tester report: its deals table as listed, and its deposit.
// The deals' views point into the text read, or into cells kept here.
struct Mt5Report {
    std::vector<Mt5Deal> deals;
    std::uint32_t symbolCount = 0; // of the deals' symbols
    // The opening balance deal's amount, else the settings row's, as a plain number («10000.00»);
    // empty without either.
    QString deposit;
    QString currency;
    // The first row that could not be read; the deals before it are kept.
    std::optional<QString> damage;
    // The cells that were not one piece of the text (tags or entities inside).
    std::deque<QString> apart;
};

// A decoded report that holds a MetaTrader 5 deals table, read; nothing for any other text.
// The deals' views are valid while the text lives.
std::optional<Mt5Report> readMt5Report(QStringView text);

// The table rows of a text as the reader sees them, cells trimmed; plainRows false reads
// every row the general way (the two must agree).
std::vector<QStringList> mt5TableRows(QStringView text, bool plainRows);

// The message for a damaged report: the file and the row.
QString mt5DamageMessage(const QString &path, const QString &damage);

} // namespace qv
