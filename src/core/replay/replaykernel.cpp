#include "replay/replaykernel.h"

#include "base/workcontrol.h"
#include "replay/resultcomputation.h"
#include "reports/testset.h"

namespace qv {

const PreparedDeals::Problem &PreparedDeals::problem(std::uint32_t deal) const
{
    return *std::lower_bound(problems.begin(), problems.end(), deal,
                             [](const Problem &p, std::uint32_t d) { return p.deal < d; });
}

PreparedDeals prepareDeals(const CollectedDeals &collected)
{
    PreparedDeals p;
    const std::size_t n = collected.deals.size();
    p.profit.reserve(n);
    p.kind.reserve(n);
    p.flags.reserve(n);
    p.roles.reserve(n);
    p.test.reserve(n);
    p.source.reserve(n);
    // Two slots past the collection's orders: the blank order, and one that deals without
    // an order name and never change.
    const std::int32_t blankSlot = collected.orderCount;
    const std::int32_t noSlot = collected.orderCount + 1;
    p.orderSlots = collected.orderCount + 2;
    long double magnitude = 0;
    workPhase(WorkPhase::Preparing, std::int64_t(n));
    for (std::size_t i = 0; i < n; ++i) {
        workStep(std::int64_t(i));
        const DealKind kind = collected.kind[i];
        if (kind == DealKind::Modify)
            continue;
        const auto at = std::uint32_t(p.kind.size());
        std::uint8_t flags = 0;
        std::uint32_t roles = kind == DealKind::Opening ? PreparedDeals::Opens
            : kind == DealKind::Closing                 ? PreparedDeals::Closes | PreparedDeals::Moves
                                                        : 0;
        std::int32_t slot = noSlot;
        if (kind == DealKind::Closing && !collected.keepsOpen.empty() && collected.keepsOpen[i])
            roles |= PreparedDeals::KeepsOpen;
        if (kind == DealKind::Opening || kind == DealKind::Closing) {
            const std::int32_t order = collected.order[i];
            if (order == CollectedDeals::kBlankOrder) {
                slot = blankSlot;
                roles |= PreparedDeals::BlankOrder;
                p.blankOrders = true;
            } else if (order >= 0) {
                slot = order;
            }
        }
        long double value = 0;
        PreparedDeals::Problem problem;
        problem.deal = at;
        const bool read = !collected.profitRead.empty() && collected.profitRead[i];
        if (read) {
            value = collected.profit[i];
            if (std::isinf(static_cast<float>(value)))
                problem.shown = FloatOverflow().message();
            else if (static_cast<float>(value) == 0.0f)
                flags |= PreparedDeals::ShownBlank;
        }
        if (!read)
            collected.deals.field(i, Deal::Profit).withView([&](QStringView text) {
                if (!readFloat(text, u'.', value)) {
                    value = 0;
                    problem.value = ConversionError::invalidFloat(text.toString()).message();
                }
                // Read as a report number the text gives the same value, unless it holds a comma,
                // which the point reading refuses.
                long double shown = value;
                if (problem.value && !readFloatReplacing(text, u'.', u',', shown)) {
                    problem.shown = ConversionError::invalidFloat(text.toString().replace(u'.', u',')).message();
                    return;
                }
                if (std::isnan(shown))
                    problem.shown = InvalidOperation().message();
                else if (std::isinf(static_cast<float>(shown)))
                    problem.shown = FloatOverflow().message();
                else if (static_cast<float>(shown) == 0.0f)
                    flags |= PreparedDeals::ShownBlank;
            });
        const bool troubled = problem.value || problem.shown;
        if (troubled) {
            flags |= PreparedDeals::Troubled;
            p.problems.push_back(std::move(problem));
        }
        if (troubled || value != 0)
            roles |= PreparedDeals::Moves;
        magnitude += std::fabs(value);
        p.profit.push_back(value);
        p.kind.push_back(kind);
        p.flags.push_back(flags);
        p.roles.push_back(std::uint32_t(slot) << PreparedDeals::kSlotShift | roles);
        p.test.push_back(collected.test[i]);
        p.source.push_back(std::uint32_t(i));
    }
    p.magnitude = magnitude;
    p.sumsBounded = magnitude < 1e37L;
    return p;
}

ReplayTerms replayTerms(const TestSet &tests, const QString &limitText, const QString &depositText)
{
    ReplayTerms t;
    try {
        t.limit = strToInt(limitText);
    } catch (const PlatformError &e) {
        t.limitError = e.message();
    }
    try {
        t.deposit = storeSingle(strToFloat(depositText, u','));
    } catch (const PlatformError &e) {
        t.depositError = e.message();
        return t;
    }
    if (tests.count() > 0) {
        try {
            t.chartStart = initialDepositOf(tests, 0);
        } catch (const PlatformError &e) {
            t.chartStartError = e.message();
        }
    }
    return t;
}

ReplayKernel::ReplayKernel(const PreparedDeals &deals)
    : m_d(deals), m_open(std::size_t(deals.orderSlots), 0), m_accepted(deals.size()), m_moving(deals.size()),
      m_refused(deals.size())
{
}

UnlimitedReplay ReplayKernel::unlimited(const DealMask &selection)
{
    UnlimitedReplay u;
    u.mostOpen = accept<false, true>(std::numeric_limits<std::int32_t>::max(), selection);
    u.accepted.assign(m_accepted.begin(), m_accepted.begin() + std::ptrdiff_t(m_acceptedCount));
    u.moving.assign(m_moving.begin(), m_moving.begin() + std::ptrdiff_t(m_movingCount));
    clearOpen();
    return u;
}

void ReplayKernel::clearOpen()
{
    if (m_tableEmpty)
        return;
    // Only accepted deals change the table: clearing their orders leaves it empty.
    for (std::size_t j = 0; j < m_acceptedCount; ++j)
        m_open[m_d.roles[m_accepted[j]] >> PreparedDeals::kSlotShift] = 0;
}

void ReplayKernel::stopOnValue(std::uint32_t i) const
{
    throw PlatformError(*m_d.problem(i).value);
}

void ReplayKernel::checkShown(std::uint32_t i) const
{
    const PreparedDeals::Problem &problem = m_d.problem(i);
    if (problem.shown)
        throw PlatformError(*problem.shown);
}

} // namespace qv
