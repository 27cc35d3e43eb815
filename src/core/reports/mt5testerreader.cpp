/*
 * Turns a MetaTrader 5 tester report into the LoadedReport the replay takes. The reader first
 * rules texts out by a marker, then has readMt5Report parse the rest, giving nothing when no deals
 * table is found. mt5TesterDeals has the rows matched into positions and writes one stored deal
 * for each matched one, with its position, deal number, symbol and price at the same index of
 * parallel vectors. Deals whose fields all fit the compact numeric form are packed; the others
 * keep their texts in a separate odd list.
 */
#include "reports/mt5testerreader.h"

#include "base/errors.h"
#include "reports/mt5positions.h"
#include "reports/mt5report.h"

#include <limits>

namespace qv {

namespace {

constexpr qsizetype kSortTicketLength = 20;

// A report's number as an amount with the decimals it is written with.
std::optional<Amount> amountOf(const Decimal &d)
{
    static constexpr std::int64_t kPow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
    // Units are scaled to kPlaces decimals, and dividing by the step brings them back to the
    // written ones: with kPlaces - decimals equal to 6, 150000000 units give the mantissa 150.
    const std::int64_t step = kPow10[Decimal::kPlaces - d.decimals];
    // A remainder means digits beyond the stated decimals: the amount is refused, not rounded.
    if (d.units % step != 0)
        return std::nullopt;
    return Amount{d.units / step, std::uint8_t(d.decimals), false};
}

// The deal number as the order compares it: its last 20 characters, zeros before them.
QString paddedTicket(QStringView deal)
{
    const qsizetype digits = std::min(deal.size(), kSortTicketLength);
    // Deal 123 becomes seventeen zeros and 123, so texts of equal length compare as their numbers
    // do.
    return QString(kSortTicketLength - digits, u'0') + deal.last(digits).toString();
}

// A deal number of digits, as the order compares it padded: leading zeros change nothing.
std::optional<std::uint64_t> dealNumberOf(QStringView deal)
{
    // At most 19 digits pass, and 9999999999999999999 still fits 64 bits, so the loop cannot
    // overflow.
    if (deal.isEmpty() || deal.size() >= kSortTicketLength)
        return std::nullopt;
    std::uint64_t v = 0;
    for (const QChar c : deal) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        v = v * 10 + std::uint64_t(c.unicode() - u'0');
    }
    return v;
}

class Mt5TesterReader final : public ReportReader {
public:
    ReportFormat format() const override { return ReportFormat::Mt5Tester; }

    bool mayRead(const ReportInput &input) const override
    {
        // Every MetaTrader 4 deal row holds the volume marker, and the first stands near the
        // top; a text without it there may be this format.
        if (input.mark() == ByteOrderMark::None)
            return !input.bytes().contains("class=mspt");
        const QStringView text = input.text();
        return !text.first(std::min<qsizetype>(text.size(), 1 << 16)).contains(u"class=mspt");
    }

    std::optional<LoadedReport> read(const ReportInput &input, const QString &path, ReadScratch &) const override
    {
        const QStringView text = input.mark() == ByteOrderMark::None ? input.utf8Text() : input.text();
        const std::optional<Mt5Report> report = readMt5Report(text);
        if (!report)
            return std::nullopt;
        // One damaged row rejects the whole report, though the deals before it were read.
        if (report->damage)
            throw PlatformError(mt5DamageMessage(path, *report->damage));
        return mt5TesterDeals(*report);
    }
};

} // namespace

LoadedReport mt5TesterDeals(const Mt5Report &report)
{
    LoadedReport out;
    out.format = ReportFormat::Mt5Tester;
    out.deposit = report.deposit;
    out.currency = report.currency;
    const Mt5Positions positions = matchMt5Positions(report);
    const std::size_t n = positions.deals.size();
    out.deals.deals.reserve(n);
    out.order.reserve(n);
    out.dealNumbers.reserve(n);
    out.symbolOf.reserve(n);
    out.prices.reserve(n);
    out.symbols.resize(report.symbolCount);
    for (const Mt5ReplayDeal &m : positions.deals) {
        const Mt5Deal &row = report.deals[m.row];
        StoredDeal d{};
        d.kind = m.kind;
        d.flags = m.keepsOpen ? StoredDeal::KeepsOpen : 0;
        d.type = m.typeCode();
        const auto time = dealtime::parse(row.time.utf16(), std::size_t(row.time.size()));
        const auto shown = ticket::parse(row.order.utf16(), std::size_t(row.order.size()));
        const auto volume = amountOf(m.volume);
        const auto money = amountOf(m.money);
        const std::optional<std::uint64_t> number = dealNumberOf(row.deal);
        // A single field that does not parse, or a volume mantissa beyond 32 bits, sends the whole
        // deal to the odd list.
        const bool typed = time && shown && volume && money && number
            && volume->mantissa <= std::numeric_limits<std::int32_t>::max();
        if (typed) {
            d.time = *time;
            d.ticketSlot = *shown << 16;
            d.volume = std::int32_t(volume->mantissa);
            d.money = money->mantissa;
            // Volume decimals go above the low four bits, money decimals into them: 2 and 2 give
            // 34.
            d.decimals = std::uint8_t(volume->decimals << 4 | money->decimals);
        } else {
            d.flags |= StoredDeal::Odd;
            // For an odd deal the time field holds its index in the odd list, so the size is taken
            // before the push below.
            d.time = out.deals.odd.size();
            DealTexts t{row.time.toString(), row.order.toString(), QString(),
                        m.volumeText(),      typeword::text(d.type).toString(), m.moneyText(),
                        QString()};
            t.day = datePart(t.time);
            out.deals.odd.push_back({std::move(t), paddedTicket(row.deal), false, false});
        }
        if (!m.pieces.empty()) {
            d.flags |= StoredDeal::Pieces;
            for (const Mt5Piece &piece : m.pieces) {
                const Amount volume = *amountOf(piece.volume);
                const Amount money = *amountOf(piece.money);
                // Pieces name their deal by the size taken before that deal is pushed, so this
                // loop has to stay ahead of the push.
                out.deals.pieces.push_back({std::uint32_t(out.deals.size()), piece.position, std::int32_t(volume.mantissa),
                                            money.mantissa, std::uint8_t(volume.decimals << 4 | money.decimals),
                                            piece.keepsOpen});
            }
        }
        out.deals.deals.push_back(d);
        out.order.push_back(m.position);
        out.symbolOf.push_back(row.symbolNumber);
        if (out.symbols[row.symbolNumber].isEmpty())
            out.symbols[row.symbolNumber] = row.symbol.toString();
        // A missing price, or one with no exact amount, still adds an empty Amount, which keeps
        // the vectors aligned.
        out.prices.push_back(row.price ? amountOf(*row.price).value_or(Amount{}) : Amount{});
        out.dealNumbers.push_back(number.value_or(0));
    }
    out.orderCount = positions.count;
    out.dealRows = std::int32_t(n);
    return out;
}

const ReportReader &mt5TesterReader()
{
    static const Mt5TesterReader reader;
    return reader;
}

} // namespace qv
