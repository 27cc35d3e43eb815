/*
 * Builds a deal's sort key as texts and compares two such keys as one running string, without
 * joining the parts. DealKeys::compare comes here when at least one deal is odd, so this order has
 * to agree with the number comparison it uses otherwise.
 */
#include "deals/dealkeys.h"

#include "base/collation.h"

namespace qv {

namespace {

constexpr int kKeyParts = 4;

} // namespace

int compareKeyTexts(const KeyTexts &a, const KeyTexts &b)
{
    int fa = 0, fb = 0;
    qsizetype ia = 0, ib = 0;
    // Gives the key's next character: time and seconds run together, then an @ closes them, the
    // ticket and the test name in turn. After the last @ it gives -1, which no character can
    // equal.
    const auto next = [](const KeyTexts &t, int &f, qsizetype &i) -> int {
        while (f < kKeyParts) {
            if (i < t.part[f].size())
                return t.part[f][i++].unicode();
            ++f;
            i = 0;
            if (f == 1)
                continue; // the seconds follow the time directly
            return u'@';
        }
        return -1;
    };
    for (;;) {
        const int ca = next(a, fa, ia);
        const int cb = next(b, fb, ib);
        if (ca < 0 || cb < 0)
            return ca < 0 ? (cb < 0 ? 0 : -1) : 1;
        // Different characters of equal weight count as a match, so unequal texts can still
        // compare as 0.
        if (ca != cb) {
            const std::uint32_t wa = collationWeight(char16_t(ca));
            const std::uint32_t wb = collationWeight(char16_t(cb));
            if (wa != wb)
                return wa < wb ? -1 : 1;
        }
    }
}

KeyTexts DealKeys::keyTexts(const CollectedReport &c, std::size_t i) const
{
    KeyTexts k;
    const StoredDeal &d = dealOf(c, i);
    if (!d.odd()) {
        k.part[0] = dealtime::text(d.time);
        if (m_addSeconds && !dealtime::hasSeconds(d.time))
            k.part[1] = QStringLiteral(":00");
        if (c.mt5) {
            const QString digits = QString::number(c.report->dealNumbers[i]);
            // Ticket 123 becomes 17 zeros and 123.
            k.part[2] = QString(kSortTicketLength - digits.size(), u'0') + digits;
        } else {
            k.part[2] = QString::number(d.ticket());
        }
        k.part[3] = c.testName;
        return k;
    }
    // For an odd deal the time field is an index into the odd list.
    const OddDeal &o = c.report->deals.odd[std::size_t(d.time)];
    const DealTexts &t = o.shifted ? c.shifted.at(std::size_t(d.time)) : o.texts;
    k.part[0] = t.time;
    if (m_addSeconds && isMinuteTime(t.time))
        k.part[1] = QStringLiteral(":00");
    k.part[2] = o.sortTicket.isEmpty() ? t.ticket : o.sortTicket;
    k.part[3] = o.shifted ? t.testName : c.testName;
    return k;
}

} // namespace qv
