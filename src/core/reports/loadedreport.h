#pragma once

#include "deals/dealstore.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

namespace qv {

// The kinds of report there are readers for.
enum class ReportFormat : std::uint8_t {
    Mt4Tester, // MetaTrader 4 strategy tester, any terminal language
    Mt5Tester, // MetaTrader 5 strategy tester, HTML
};

// What a reader takes out of one report: its deals and what the run needs besides. The
// report's text is not kept.
struct LoadedReport {
    ReportFormat format = ReportFormat::Mt4Tester;
    // The deals in the report's order (a MetaTrader 5 report's as the replay takes them, its
    // positions already matched), of slot 0: the collection gives them their test's slot.
    DealStore deals;
    // Per deal: the order it opens or closes, numbered within the report from 0; kNoOrder for
    // one that does neither, kUnresolved where the order is named by texts that depend on the
    // test's name (a row whose fields shifted: OddDeal::shifted).
    std::vector<std::int32_t> order;
    std::int32_t orderCount = 0;
    // A MetaTrader 5 report's deal numbers, per deal: the order of deals of one second follows
    // them (empty for other reports; an odd deal's is its OddDeal::sortTicket).
    std::vector<std::uint64_t> dealNumbers;
    // A MetaTrader 5 report's deals' symbols (indices into symbols) and prices, per deal; empty
    // for reports that name neither. A deal's side is its type word's.
    std::vector<QString> symbols;
    std::vector<std::uint32_t> symbolOf;
    std::vector<Amount> prices;
    // The deal rows the report holds.
    std::int32_t dealRows = 0;
    // The deposit the report starts from as text, or empty where it names none.
    QString deposit;
    // The account's currency where the report names it.
    QString currency;

    static constexpr std::int32_t kNoOrder = -1;
    static constexpr std::int32_t kUnresolved = -3;
};

using SharedReport = std::shared_ptr<const LoadedReport>;

} // namespace qv
