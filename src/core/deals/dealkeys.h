#pragma once

// The order deals are collected in: each deal's sort key «date-time@ticket@test name@» in the
// order of the sorted list, compared as numbers where both deals are held as numbers and as
// texts where one is not.

#include "deals/collectedreport.h"
#include "deals/deal.h"

#include <QString>
#include <cstdint>

namespace qv {

__extension__ typedef unsigned __int128 WideTicket;

// Tickets compare padded to this many digits where a MetaTrader 5 report is in the set.
constexpr qsizetype kSortTicketLength = 20;
// The seconds of a deal's time held as a number.
constexpr std::uint64_t kSecondsMask = 0x7F;

// The texts of a deal's sort key «date-time@ticket@test name@»: the date-time may get its
// seconds added (part 1).
struct KeyTexts {
    QString part[4]; // time, seconds added to it, ticket, test name
};
// The sorted-list order of two keys: <0, 0 or >0.
int compareKeyTexts(const KeyTexts &a, const KeyTexts &b);

// What the merge compares of a deal held as numbers: its time, with the seconds a time to the
// minute counts as; its ticket's digits to the left of 20 places, and how many there are.
struct NumberKey {
    std::uint64_t time;
    WideTicket ticket;
    std::uint8_t length;
};

// The keys of the deals of one collection.
class DealKeys {
public:
    // addSeconds: a time to the minute counts as its second 0 (a MetaTrader 5 report is in the set).
    explicit DealKeys(bool addSeconds) : m_addSeconds(addSeconds) {}

    NumberKey numberKey(const CollectedReport &c, std::size_t i) const
    {
        const StoredDeal &d = dealOf(c, i);
        std::uint64_t time = d.time;
        if (m_addSeconds && (time & kSecondsMask) == dealtime::kNoSeconds)
            time &= ~kSecondsMask;
        if (c.mt5)
            return {time, WideTicket(c.report->dealNumbers[i]), std::uint8_t(kSortTicketLength)};
        const std::uint64_t t = d.ticket();
        const int length = ticket::digits(t);
        WideTicket left = t;
        for (int k = length; k < kSortTicketLength; ++k)
            left *= 10;
        return {time, left, std::uint8_t(length)};
    }

    static int compareNumbers(const NumberKey &a, const NumberKey &b)
    {
        if (a.time != b.time)
            return a.time < b.time ? -1 : 1;
        if (a.ticket != b.ticket)
            return a.ticket < b.ticket ? -1 : 1;
        if (a.length != b.length)
            return a.length < b.length ? -1 : 1;
        return 0;
    }

    // The deal's key as texts, for a comparison with an odd deal.
    KeyTexts keyTexts(const CollectedReport &c, std::size_t i) const;

    // <0 when deal a of report r comes before deal b of report q, 0 when their keys are equal.
    int compare(const CollectedReport &r, std::size_t a, const CollectedReport &q, std::size_t b) const
    {
        if (!dealOf(r, a).odd() && !dealOf(q, b).odd()) {
            const int c = compareNumbers(numberKey(r, a), numberKey(q, b));
            if (c != 0 || &r == &q)
                return c;
            return r.nameRank == q.nameRank ? 0 : (r.nameRank < q.nameRank ? -1 : 1);
        }
        return compareKeyTexts(keyTexts(r, a), keyTexts(q, b));
    }

private:
    static const StoredDeal &dealOf(const CollectedReport &c, std::size_t i) { return c.report->deals.deals[i]; }

    bool m_addSeconds;
};

} // namespace qv
