// The MetaTrader 5 tester report: an HTML page whose tables are read as rows of cells, the
// tags between them whatever their line breaks. Only the deals table and the deposit count.
#include "reports/mt5report.h"

#include <QHash>
#include <algorithm>
#include <cstring>
#include <span>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qv {

namespace {

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// "YYYY.MM.DD HH:MM:SS"
bool isDealTime(QStringView t)
{
    static constexpr QStringView pattern = u"0000.00.00 00:00:00";
    if (t.size() != pattern.size())
        return false;
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (pattern[i] == u'0' ? !isDigit(t[i]) : t[i] != pattern[i])
            return false;
    }
    return true;
}

// The direction cell's meaning; nullopt for a text that is none.
std::optional<Mt5Deal::Way> directionOf(QStringView d)
{
    using Way = Mt5Deal::Way;
    if (d.isEmpty())
        return Way::None;
    if (sameText(d, u"in"))
        return Way::In;
    if (sameText(d, u"out"))
        return Way::Out;
    if (sameText(d, u"in out"))
        return Way::InOut;
    if (sameText(d, u"out by"))
        return Way::OutBy;
    return std::nullopt;
}

bool sameChars(QStringView a, QStringView b)
{
    return sameText(a, std::u16string_view(b.utf16(), std::size_t(b.size())));
}

// Numbers of the symbols in the order they come. A report trades one symbol or a few, deal
// after deal of the same: the last one found is tried first, then the others in turn; a
// report of many symbols looks them up by hash. (A hash for every change of symbol made the
// whole MT5 run a tenth slower.)
class SymbolNumbers {
public:
    std::uint32_t number(QStringView symbol)
    {
        if (m_last < m_names.size() && sameChars(m_names[m_last], symbol))
            return m_last;
        if (m_byName.isEmpty()) {
            const auto found = std::find_if(m_names.begin(), m_names.end(),
                                            [symbol](QStringView name) { return sameChars(name, symbol); });
            if (found != m_names.end())
                return m_last = std::uint32_t(found - m_names.begin());
            if (m_names.size() == kListed)
                for (std::uint32_t i = 0; i < m_names.size(); ++i)
                    m_byName.insert(m_names[i], i);
        } else if (const auto found = m_byName.constFind(symbol); found != m_byName.cend()) {
            return m_last = *found;
        }
        m_last = std::uint32_t(m_names.size());
        m_names.push_back(symbol);
        if (!m_byName.isEmpty())
            m_byName.insert(symbol, m_last);
        return m_last;
    }
    std::uint32_t count() const { return std::uint32_t(m_names.size()); }

private:
    static constexpr std::size_t kListed = 16;
    std::vector<QStringView> m_names;
    QHash<QStringView, std::uint32_t> m_byName;
    std::uint32_t m_last = 0;
};

// A tag name against a name in lower-case ASCII letters.
bool isName(QStringView name, std::string_view lower)
{
    if (name.size() != qsizetype(lower.size()))
        return false;
    for (qsizetype i = 0; i < name.size(); ++i)
        if ((name[i].unicode() | 0x20) != char16_t(lower[std::size_t(i)]))
            return false;
    return true;
}

std::optional<QChar> entity(QStringView name)
{
    if (name == u"nbsp")
        return QChar(0x00A0);
    if (name == u"amp")
        return QChar(u'&');
    if (name == u"lt")
        return QChar(u'<');
    if (name == u"gt")
        return QChar(u'>');
    if (name == u"quot")
        return QChar(u'"');
    if (name.startsWith(u'#')) {
        bool ok = false;
        const uint code = name.size() > 1 && (name[1] == u'x' || name[1] == u'X') ? name.sliced(2).toUInt(&ok, 16)
                                                                                  : name.sliced(1).toUInt(&ok, 10);
        if (ok && code > 0 && code < 0xD800)
            return QChar(char16_t(code));
    }
    return std::nullopt;
}

// Position of the first c at or after from, or -1. Eight units at a time: the scan of a
// report is mostly this search, over a few units between tags, so it is not a call.
[[gnu::always_inline]] inline qsizetype find(QStringView text, char16_t c, qsizetype from)
{
    const char16_t *begin = text.utf16();
    const qsizetype n = text.size();
    qsizetype i = from;
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi16(short(c));
    for (; i + 8 <= n; i += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(begin + i));
        const unsigned mask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(units, wanted)));
        if (mask)
            return i + __builtin_ctz(mask) / 2;
    }
#endif
    for (; i < n; ++i)
        if (begin[i] == c)
            return i;
    return -1;
}

// Position of the first a or b at or after from, or -1.
[[gnu::always_inline]] inline qsizetype findEither(QStringView text, char16_t a, char16_t b, qsizetype from)
{
    const char16_t *begin = text.utf16();
    const qsizetype n = text.size();
    qsizetype i = from;
#if defined(__SSE2__)
    const __m128i wantedA = _mm_set1_epi16(short(a));
    const __m128i wantedB = _mm_set1_epi16(short(b));
    for (; i + 8 <= n; i += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(begin + i));
        const __m128i hit = _mm_or_si128(_mm_cmpeq_epi16(units, wantedA), _mm_cmpeq_epi16(units, wantedB));
        const unsigned mask = unsigned(_mm_movemask_epi8(hit));
        if (mask)
            return i + __builtin_ctz(mask) / 2;
    }
#endif
    for (; i < n; ++i)
        if (begin[i] == a || begin[i] == b)
            return i;
    return -1;
}

// The cell trimmed as QStringView::trimmed() trims it; printable ASCII at both ends needs no
// look at the rest.
QStringView trimmedCell(QStringView cell)
{
    const auto plain = [](char16_t c) { return c > u' ' && c < 0x7F; };
    if (plain(cell.front().unicode()) && plain(cell.back().unicode()))
        return cell;
    return cell.trimmed();
}

// Cuts the text into table rows of cell texts (tags dropped, entities resolved, trimmed). A
// cell of one piece of plain text is a view of the text; only the others are copied.
class RowScanner {
public:
    explicit RowScanner(QStringView text) : m_text(text) {}

    template <class OnRow>
    void run(OnRow &&onRow)
    {
        const qsizetype n = m_text.size();
        qsizetype i = 0;
        while (i < n) {
            const qsizetype lt = find(m_text, u'<', i);
            const qsizetype textEnd = lt < 0 ? n : lt;
            if (m_inCell && textEnd > i)
                appendText(m_text.sliced(i, textEnd - i));
            if (lt < 0)
                break;
            const qsizetype end = m_fastRows && !m_inRow ? plainRow(lt, onRow) : -1;
            i = end >= 0 ? end : tag(lt, onRow);
        }
        if (m_inRow)
            endRow(onRow);
    }

    // Off, every row goes through the general path: checks compare the two.
    void setFastRows(bool on) { m_fastRows = on; }

private:
    // The constant's length known here: the comparison is a load or two, not a call.
    template <std::size_t N>
    bool at(qsizetype i, const char16_t (&s)[N]) const
    {
        constexpr qsizetype length = N - 1;
        if (i + length > m_text.size())
            return false;
        return std::memcmp(m_text.utf16() + i, s, std::size_t(length) * sizeof(char16_t)) == 0;
    }
    // "<td", "<tr" and the like followed by the end of the name: a space or ">".
    template <std::size_t N>
    bool opens(qsizetype lt, const char16_t (&tag)[N]) const
    {
        constexpr qsizetype length = N - 1;
        return at(lt, tag) && lt + length < m_text.size()
            && (m_text[lt + length] == u'>' || m_text[lt + length] == u' ');
    }

    // Nearly every row of a report is a "<tr …>" of "<td …>text</td>" cells closed by "</tr>",
    // its cells plain text: read at once, as the general path would read it. Anything else
    // (another tag, a comment, an entity, capitals) returns -1 and the general path takes the
    // row from its start, nothing changed.
    template <class OnRow>
    qsizetype plainRow(qsizetype lt, OnRow &onRow)
    {
        if (!opens(lt, u"<tr"))
            return -1;
        qsizetype i = find(m_text, u'>', lt + 3);
        if (i < 0)
            return -1;
        ++i;
        qsizetype count = 0;
        for (;;) {
            // Text between cells is outside every cell: the general path drops it too. Mostly
            // the next cell follows at once.
            const qsizetype open = i < m_text.size() && m_text[i] == u'<' ? i : find(m_text, u'<', i);
            if (open < 0)
                return -1;
            if (at(open, u"</tr>")) {
                onRow(lt, std::span<const QStringView>(m_cells.data(), std::size_t(count)));
                return open + 5;
            }
            if (!opens(open, u"<td"))
                return -1;
            const qsizetype gt = m_text[open + 3] == u'>' ? open + 3 : find(m_text, u'>', open + 3);
            if (gt < 0)
                return -1;
            const qsizetype close = findEither(m_text, u'<', u'&', gt + 1);
            if (close < 0 || !at(close, u"</td>"))
                return -1;
            const QStringView cell = m_text.sliced(gt + 1, close - gt - 1);
            if (std::size_t(count) == m_cells.size())
                m_cells.emplace_back();
            m_cells[std::size_t(count++)] = cell.isEmpty() ? QStringView() : trimmedCell(cell);
            i = close + 5;
        }
    }

    void appendText(QStringView t)
    {
        if (m_pieces == 0 && find(t, u'&', 0) < 0) {
            m_piece = t;
            m_pieces = 1;
            return;
        }
        if (m_pieces < 2) {
            m_cell.resize(0);
            if (m_pieces == 1)
                m_cell += m_piece;
        }
        m_pieces = 2;
        qsizetype amp = t.indexOf(QChar(u'&'));
        while (amp >= 0) {
            m_cell += t.first(amp);
            const qsizetype semi = t.indexOf(u';', amp);
            const std::optional<QChar> c = semi > amp && semi - amp <= 10 ? entity(t.sliced(amp + 1, semi - amp - 1))
                                                                          : std::nullopt;
            if (c) {
                m_cell += *c;
                t = t.sliced(semi + 1);
            } else {
                m_cell += u'&';
                t = t.sliced(amp + 1);
            }
            amp = t.indexOf(QChar(u'&'));
        }
        m_cell += t;
    }

    template <class OnRow>
    qsizetype tag(qsizetype lt, OnRow &onRow)
    {
        const qsizetype n = m_text.size();
        if (lt + 3 < n && m_text[lt + 1] == u'!' && m_text[lt + 2] == u'-' && m_text[lt + 3] == u'-') {
            const qsizetype end = m_text.indexOf(u"-->", lt + 4);
            return end < 0 ? n : end + 3;
        }
        qsizetype j = lt + 1;
        const bool closing = j < n && m_text[j] == u'/';
        if (closing)
            ++j;
        const qsizetype nameStart = j;
        while (j < n && (m_text[j].isLetterOrNumber()))
            ++j;
        const QStringView name = m_text.sliced(nameStart, j - nameStart);
        const qsizetype gt = find(m_text, u'>', j);
        const qsizetype next = gt < 0 ? n : gt + 1;
        if (name.isEmpty()) {
            // A "<" that opens no tag is text.
            if (m_inCell)
                appendText(u"<");
            return lt + 1;
        }
        if (isName(name, "tr")) {
            if (m_inRow)
                endRow(onRow);
            if (!closing)
                startRow(lt);
        } else if (isName(name, "td") || isName(name, "th")) {
            if (m_inCell)
                endCell();
            if (!closing) {
                if (!m_inRow)
                    startRow(lt);
                m_inCell = true;
                m_pieces = 0;
            }
        } else if (isName(name, "table")) {
            if (m_inRow)
                endRow(onRow);
        } else if (isName(name, "br")) {
            if (m_inCell)
                appendText(u" ");
        } else if (!closing && (isName(name, "style") || isName(name, "script"))) {
            const QString end = QStringLiteral("</") + name.toString();
            const qsizetype close = m_text.indexOf(end, next, Qt::CaseInsensitive);
            return close < 0 ? n : close;
        }
        return next;
    }

    void startRow(qsizetype at)
    {
        m_inRow = true;
        m_rowStart = at;
        m_cellCount = 0;
        m_ownedCount = 0;
    }
    void endCell()
    {
        if (std::size_t(m_cellCount) == m_cells.size())
            m_cells.emplace_back();
        QStringView &c = m_cells[std::size_t(m_cellCount++)];
        if (m_pieces < 2) {
            c = m_pieces == 0 ? QStringView() : m_piece.trimmed();
        } else {
            // Owned texts keep their place until the row ends: views of them stay valid.
            if (std::size_t(m_ownedCount) == m_owned.size())
                m_owned.emplace_back();
            QString &o = m_owned[std::size_t(m_ownedCount++)];
            o.swap(m_cell);
            c = QStringView(o).trimmed();
        }
        m_pieces = 0;
        m_inCell = false;
    }
    template <class OnRow>
    void endRow(OnRow &onRow)
    {
        if (m_inCell)
            endCell();
        m_inRow = false;
        onRow(m_rowStart, std::span<const QStringView>(m_cells.data(), std::size_t(m_cellCount)));
    }

    QStringView m_text;
    bool m_fastRows = true;
    bool m_inRow = false;
    bool m_inCell = false;
    qsizetype m_rowStart = 0;
    qsizetype m_cellCount = 0;
    std::vector<QStringView> m_cells;
    int m_pieces = 0; // of the open cell: 0 none, 1 the view m_piece, 2 copied into m_cell
    QStringView m_piece;
    QString m_cell;
    std::vector<QString> m_owned;
    qsizetype m_ownedCount = 0;
};

qsizetype lineOf(QStringView text, qsizetype offset)
{
    return text.first(offset).count(u'\n') + 1;
}

// Three capital Latin letters, as ISO 4217 writes a currency.
bool isCurrencyCode(QStringView value)
{
    return value.size() == 3 && std::all_of(value.begin(), value.end(), [](QChar c) { return c >= u'A' && c <= u'Z'; });
}

// The leading amount of a settings value such as «10 000.00» or «10000.00 USD».

std::optional<Decimal> leadingAmount(QStringView value)
{
    if (const std::optional<Decimal> d = readDecimal(value, true))
        return d;
    qsizetype end = 0;
    while (end < value.size()
           && (isDigit(value[end]) || value[end] == u'.' || value[end] == u'-' || value[end] == u' '
               || value[end] == QChar(0x00A0)))
        ++end;
    return readDecimal(value.first(end).trimmed(), true);
}

class Mt5Reader {
public:
    explicit Mt5Reader(QStringView text) : m_text(text)
    {
        // A report lists each deal twice (as an order and as a deal), each in about 200 characters.
        m_report.deals.reserve(std::size_t(text.size() / 300));
    }

    std::optional<Mt5Report> read()
    {
        RowScanner(m_text).run([this](qsizetype at, std::span<const QStringView> cells) { row(at, cells); });
        if (!m_started)
            return std::nullopt;
        m_report.symbolCount = m_symbols.count();
        if (m_report.deposit.isEmpty() && m_settingsDeposit)
            m_report.deposit = decimalText(m_settingsDeposit->units, m_settingsDeposit->decimals);
        return std::move(m_report);
    }

private:
    void damage(qsizetype at, const QString &what)
    {
        m_report.damage = QStringLiteral("строка %1: %2").arg(lineOf(m_text, at)).arg(what);
        m_closed = true;
    }

    bool money(qsizetype at, QStringView cell, Decimal &out)
    {
        if (cell.isEmpty()) {
            out = Decimal{};
            return true;
        }
        const std::optional<Decimal> d = readDecimal(cell, true);
        if (!d) {
            damage(at, QStringLiteral("число «%1» не читается").arg(cell));
            return false;
        }
        out = *d;
        return true;
    }

    void row(qsizetype at, std::span<const QStringView> cells)
    {
        if (m_closed)
            return;
        if (!m_started && cells.size() == 2) {
            const QStringView label = cells[0];
            if (label == u"Initial Deposit:" || label == u"Начальный депозит:")
                m_settingsDeposit = leadingAmount(cells[1]);
            else if (label == u"Currency:" || label == u"Валюта:")
                m_labelledCurrency = true, m_report.currency = cells[1].toString();
            // In any language the currency's code is the row right above the deposit's amount.
            if (!m_labelledCurrency && m_currencyCode && leadingAmount(cells[1]))
                m_report.currency = *m_currencyCode;
            m_currencyCode = isCurrencyCode(cells[1]) ? std::optional(cells[1].toString()) : std::nullopt;
        }
        if (cells.empty() || !isDealTime(cells[0])) {
            // The totals row, without a time, closes the deals table.
            m_closed = m_started;
            return;
        }
        const std::optional<Mt5Deal::Way> way = cells.size() == 13 ? directionOf(cells[4]) : std::nullopt;
        const bool shaped = way && !cells[3].isEmpty();
        if (!m_started) {
            if (!shaped)
                return; // an order's row, or another table's
            m_started = true;
        }
        if (cells.size() != 13) {
            damage(at, QStringLiteral("в строке сделки %1 ячеек вместо 13").arg(cells.size()));
            return;
        }
        if (!shaped) {
            damage(at, QStringLiteral("направление «%1» не читается").arg(cells[4]));
            return;
        }
        Mt5Deal d;
        d.offset = at;
        d.time = kept(cells[0]);
        d.deal = kept(cells[1]);
        d.symbol = kept(cells[2]);
        d.type = kept(cells[3]);
        d.direction = kept(cells[4]);
        d.order = kept(cells[7]);
        d.way = *way;
        d.side = sameText(d.type, u"buy") ? Mt5Deal::Side::Buy
            : sameText(d.type, u"sell")   ? Mt5Deal::Side::Sell
                                          : Mt5Deal::Side::None;
        if (!money(at, cells[8], d.commission) || !money(at, cells[9], d.swap) || !money(at, cells[10], d.profit))
            return;
        if (d.trades()) {
            const std::optional<Decimal> volume = readDecimal(cells[5], true);
            if (!volume || volume->units <= 0 || d.direction.isEmpty()) {
                damage(at, QStringLiteral("объём «%1» не читается").arg(cells[5]));
                return;
            }
            d.volume = *volume;
            d.price = readDecimal(cells[6], true);
            d.symbolNumber = m_symbols.number(d.symbol);
        }
        if (m_report.deals.empty() && d.type == u"balance")
            m_report.deposit = decimalText(d.profit.units, d.profit.decimals);
        m_report.deals.push_back(std::move(d));
    }

    // A cell that is a piece of the text stays a view of it; any other is kept by the report.
    QStringView kept(QStringView cell)
    {
        const auto begin = quintptr(m_text.utf16());
        const auto at = quintptr(cell.utf16());
        if (cell.isEmpty() || (at >= begin && at < begin + quintptr(m_text.size()) * sizeof(char16_t)))
            return cell;
        return m_report.apart.emplace_back(cell.toString());
    }

    QStringView m_text;
    Mt5Report m_report;
    std::optional<Decimal> m_settingsDeposit;
    std::optional<QString> m_currencyCode; // the last settings row's value, when it looks like one
    SymbolNumbers m_symbols;
    bool m_labelledCurrency = false;
    bool m_started = false;
    bool m_closed = false;
};

} // namespace

std::optional<Mt5Report> readMt5Report(QStringView text)
{
    return Mt5Reader(text).read();
}

std::vector<QStringList> mt5TableRows(QStringView text, bool plainRows)
{
    std::vector<QStringList> rows;
    RowScanner scanner(text);
    scanner.setFastRows(plainRows);
    scanner.run([&](qsizetype, std::span<const QStringView> cells) {
        QStringList &row = rows.emplace_back();
        for (QStringView c : cells)
            row << c.toString();
    });
    return rows;
}

QString mt5DamageMessage(const QString &path, const QString &damage)
{
    return QStringLiteral("Отчёт MetaTrader 5 \"%1\" повреждён, %2").arg(path, damage);
}

} // namespace qv
