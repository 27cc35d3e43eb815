#pragma once

// One pass over the bytes of a report in a one-byte code page: the lines, and in the same pass
// where the deal-row markers stand, so a deal row's fields follow without searching it again.
// The fields are exactly the row-field rules' (rowfields.h); a line the pass cannot settle
// (many cells, a huge line) is handed to those rules.

#include "reports/rowfields.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qv::rowscan {

// The markers of one line, by position from its start; -1 where a marker is absent.
struct LineMarks {
    static constexpr int kCells = 8;
    qsizetype date = -1;            // the first "</td><td class=msdate>"
    qsizetype volume = -1;          // the first "</td><td class=mspt>"
    qsizetype alignRight = -1;      // the first "</td><td align=right>" (a deposit line's)
    qsizetype profit[2] = {-1, -1}; // the first two "class=mspt>"
    qsizetype cell[kCells];         // the first "</td><td>"s
    int cells = 0;
    bool overflow = false; // more cells than kept: the rules decide

    void clear()
    {
        date = volume = alignRight = profit[0] = profit[1] = -1;
        cells = 0;
        overflow = false;
    }
};

// The row fields of a line: what the rules of rowfields.h give.
struct RowFields {
    rowfields::Field time, ticket, volume, type, profit;
};

namespace detail {

using rowfields::Field;

inline std::uint64_t word(const char *p)
{
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// Whether the marker (8 to 16 characters) stands at p: two overlapping eight-byte words.
template <std::size_t N>
inline bool at(const char *p, const char (&marker)[N])
{
    constexpr std::size_t n = N - 1;
    static_assert(n >= 8 && n <= 16);
    return word(p) == word(marker) && word(p + n - 8) == word(marker + n - 8);
}
inline constexpr char kCellOpen[] = "</td><td";
inline constexpr char kDateTail[] = " class=msdate>";
inline constexpr char kVolumeTail[] = " class=mspt>";
inline constexpr char kAlignTail[] = " align=right>";
inline constexpr char kProfit[] = "class=mspt>";

// Characters from s up to the first "<" before end (the rules' value scan).
inline Field value(std::string_view line, qsizetype s, qsizetype end)
{
    if (s >= end)
        return {Field::Span, s, 0};
    qsizetype e = s;
    while (e < end && line[std::size_t(e)] != '<')
        ++e;
    return {Field::Span, s, e - s};
}

// The first kept cell marker at or after from that ends by end; -2 when the kept ones cannot
// tell (more were found than kept).
inline qsizetype cellFrom(const LineMarks &m, qsizetype from, qsizetype end)
{
    for (int k = 0; k < m.cells; ++k) {
        if (m.cell[k] >= from)
            return m.cell[k] + 9 <= end ? m.cell[k] : -1;
    }
    return m.overflow ? -2 : -1;
}

} // namespace detail

// The fields of a line holding the volume marker, from its marks; false when the marks cannot
// settle them (then the rules must read the line).
inline bool fieldsOf(std::string_view line, const LineMarks &m, RowFields &out)
{
    using detail::value;
    using rowfields::Field;
    const qsizetype n = qsizetype(line.size());
    out.volume = value(line, m.volume + 20, n);
    out.time = m.date < 0 ? Field{} : value(line, m.date + 22, n);
    out.type = m.cells == 0 ? Field{} : value(line, m.cell[0] + 9, n);

    // The order number: the cell after the type cell after the date, each search within a
    // rest one character shorter.
    out.ticket = Field{};
    const qsizetype rest1 = (m.date < 0 ? -1 : m.date) + 22;
    const qsizetype end1 = n - 1;
    if (rest1 < end1) {
        const qsizetype typeCell = detail::cellFrom(m, rest1, end1);
        if (typeCell == -2)
            return false;
        const qsizetype rest2 = (typeCell < 0 ? rest1 - 1 : typeCell) + 9;
        const qsizetype end2 = end1 - 1;
        if (rest2 < end2) {
            const qsizetype numberCell = detail::cellFrom(m, rest2, end2);
            if (numberCell == -2)
                return false;
            if (numberCell >= 0)
                out.ticket = value(line, numberCell + 9, end2);
        }
    }

    // The profit: after the second profit marker within the rest; none without a second.
    const qsizetype first = m.profit[0];
    if (first < 0) {
        out.profit = Field{};
    } else if (m.profit[1] < 0) {
        out.profit = {Field::Zero};
    } else {
        const qsizetype restStart = first + 11;
        const qsizetype end = n - 1;
        const qsizetype second = restStart < end && m.profit[1] + 11 <= end ? m.profit[1] : -1;
        out.profit = value(line, (second < 0 ? restStart - 1 : second) + 11, end);
        if (out.profit.length > 0 && line[std::size_t(out.profit.start)] == 't')
            out.profit = {Field::Zero};
    }
    return true;
}

// The same fields by the rules alone.
inline RowFields fieldsByRules(std::string_view line)
{
    return {rowfields::dealTime(line), rowfields::orderNumber(line), rowfields::volume(line), rowfields::dealType(line),
            rowfields::profit(line)};
}

// Calls onLine(index, line, marks) for every line of the bytes, split as ReportText splits
// them (CR LF, lone CR, lone LF; the breaks are not part of the lines).
template <class OnLine>
void scanLines(const char *p, qsizetype n, OnLine &&onLine)
{
    using namespace detail;
    LineMarks m;
    qsizetype start = 0;
    qsizetype index = 0;
    const auto event = [&](qsizetype i) {
        const char c = p[i];
        if (c == '<') {
            if (i + 9 > n || !at(p + i, kCellOpen))
                return;
            const char next = p[i + 8];
            if (next == '>') {
                if (m.cells < LineMarks::kCells)
                    m.cell[m.cells++] = i - start;
                else
                    m.overflow = true;
            } else if (next == ' ') {
                if (m.date < 0 && i + 22 <= n && at(p + i + 8, kDateTail))
                    m.date = i - start;
                else if (m.volume < 0 && i + 20 <= n && at(p + i + 8, kVolumeTail))
                    m.volume = i - start;
                else if (m.alignRight < 0 && i + 21 <= n && at(p + i + 8, kAlignTail))
                    m.alignRight = i - start;
            }
        } else if (c == 'c') {
            if (m.profit[1] < 0 && i + 11 <= n && at(p + i, kProfit))
                m.profit[m.profit[0] < 0 ? 0 : 1] = i - start;
        } else if (i >= start) { // a break; the LF of a CR LF is passed over
            onLine(index++, std::string_view(p + start, std::size_t(i - start)), m);
            m.clear();
            start = i + ((c == '\r' && i + 1 < n && p[i + 1] == '\n') ? 2 : 1);
        }
    };
    qsizetype i = 0;
#if defined(__SSE2__)
    // Only the pairs the markers start with ("</" and "cl") and the breaks stop the pass.
    const __m128i lt = _mm_set1_epi8('<');
    const __m128i slash = _mm_set1_epi8('/');
    const __m128i cc = _mm_set1_epi8('c');
    const __m128i el = _mm_set1_epi8('l');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    for (; i + 17 <= n; i += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i + 1));
        const __m128i starts = _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi8(b, lt), _mm_cmpeq_epi8(after, slash)),
                                            _mm_and_si128(_mm_cmpeq_epi8(b, cc), _mm_cmpeq_epi8(after, el)));
        const __m128i hits = _mm_or_si128(starts, _mm_or_si128(_mm_cmpeq_epi8(b, lf), _mm_cmpeq_epi8(b, cr)));
        unsigned mask = unsigned(_mm_movemask_epi8(hits));
        while (mask) {
            event(i + __builtin_ctz(mask));
            mask &= mask - 1;
        }
    }
#endif
    for (; i < n; ++i) {
        const char c = p[i];
        if (c == '<' || c == 'c' || c == '\n' || c == '\r')
            event(i);
    }
    if (start < n)
        onLine(index++, std::string_view(p + start, std::size_t(n - start)), m);
}

} // namespace qv::rowscan
