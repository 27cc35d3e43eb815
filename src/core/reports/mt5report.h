#pragma once

#include "base/decimal.h"

#include <QString>
#include <QStringView>
#include <memory>
#include <optional>
#include <vector>

namespace qv {

// One row of a MetaTrader 5 report's deals table.
struct Mt5Deal {
    qsizetype offset = 0; // where the row starts in the text
    QString time;         // "YYYY.MM.DD HH:MM:SS"
    QString deal;         // the deal number
    QString symbol;
    QString type;      // buy, sell, balance, ...
    QString direction; // in, out, in out, out by, or empty
    QString volumeText;
    Decimal volume;
    QString order;
    Decimal commission;
    Decimal swap;
    Decimal profit;

    bool trades() const { return type == u"buy" || type == u"sell"; }
};

// What is read of a MetaTrader 5 tester report: its deals table as listed, and its deposit.
struct Mt5Report {
    std::vector<Mt5Deal> deals;
    // The opening balance deal's amount, else the settings row's, as a plain number («10000.00»);
    // empty without either.
    QString deposit;
    QString currency;
    // The first row that could not be read; the deals before it are kept.
    std::optional<QString> damage;
};

// A decoded report that holds a MetaTrader 5 deals table, read; nullptr for any other text.
std::shared_ptr<const Mt5Report> readMt5Report(QStringView text);

// The message for a damaged report: the file and the row.
QString mt5DamageMessage(const QString &path, const QString &damage);

} // namespace qv
