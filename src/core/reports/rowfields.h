#pragma once

// The row-field rules once, for decoded text (QStringView) and for the bytes of a one-byte
// code page (std::string_view), in which a byte is a character and the markers are ASCII.

#include "reports/reportfields.h"

#include <QStringView>
#include <string_view>

namespace qv::rowfields {

// A field of a line: a span of it, "NULL", or the "0" of a row without a result cell.
struct Field {
    enum Kind { Span, Null, Zero } kind = Null;
    qsizetype start = 0;
    qsizetype length = 0;
};

inline qsizetype find(QStringView t, QStringView m, qsizetype from = 0)
{
    return t.indexOf(m, from);
}
inline qsizetype find(std::string_view t, std::string_view m, qsizetype from = 0)
{
    const auto p = t.find(m, std::size_t(from));
    return p == std::string_view::npos ? -1 : qsizetype(p);
}
inline QStringView head(QStringView t, qsizetype n)
{
    return t.first(n);
}
inline std::string_view head(std::string_view t, qsizetype n)
{
    return t.substr(0, std::size_t(n));
}
inline qsizetype findLess(QStringView t, qsizetype from)
{
    return t.indexOf(u'<', from);
}
inline qsizetype findLess(std::string_view t, qsizetype from)
{
    const auto p = t.find('<', std::size_t(from));
    return p == std::string_view::npos ? -1 : qsizetype(p);
}

template <typename View>
struct Markers;
template <>
struct Markers<QStringView> {
    static constexpr QStringView date = kDateMarker;
    static constexpr QStringView volume = kVolumeMarker;
    static constexpr QStringView profit = kProfitMarker;
    static constexpr QStringView cell = kCellMarker;
};
template <>
struct Markers<std::string_view> {
    static constexpr std::string_view date = "</td><td class=msdate>";
    static constexpr std::string_view volume = "</td><td class=mspt>";
    static constexpr std::string_view profit = "class=mspt>";
    static constexpr std::string_view cell = "</td><td>";
};

// Characters from offset s of the whole line up to the first "<" at or after it; the
// search ends at `end` (a rest never reaches the line's last character).
template <typename View>
Field valueScan(View line, qsizetype s, qsizetype end)
{
    if (s >= end)
        return {Field::Span, s, 0};
    const qsizetype lt = findLess(head(line, end), s);
    return {Field::Span, s, (lt < 0 ? end : lt) - s};
}

template <typename View>
Field marked(View line, View marker)
{
    const qsizetype p = find(line, marker);
    if (p < 0)
        return {};
    return valueScan(line, p + qsizetype(marker.size()), qsizetype(line.size()));
}

template <typename View>
Field dealTime(View line)
{
    return marked(line, Markers<View>::date);
}
template <typename View>
Field volume(View line)
{
    return marked(line, Markers<View>::volume);
}
template <typename View>
Field dealType(View line)
{
    return marked(line, Markers<View>::cell);
}

template <typename View>
Field orderNumber(View line)
{
    using M = Markers<View>;
    const qsizetype n = qsizetype(line.size());
    // The rest of a text from a start drops its last character; without a date marker the
    // rest starts as if the marker stood at position 0.
    const qsizetype date = find(line, M::date);
    const qsizetype rest1 = (date < 0 ? -1 : date) + qsizetype(M::date.size());
    const qsizetype end1 = n - 1;
    if (rest1 >= end1)
        return {};
    const View r1 = head(line, end1);
    const qsizetype typeCell = find(r1, M::cell, rest1);
    const qsizetype rest2 = (typeCell < 0 ? rest1 - 1 : typeCell) + qsizetype(M::cell.size());
    const qsizetype end2 = end1 - 1;
    if (rest2 >= end2)
        return {};
    const View r2 = head(line, end2);
    const qsizetype numberCell = find(r2, M::cell, rest2);
    if (numberCell < 0)
        return {};
    return valueScan(line, numberCell + qsizetype(M::cell.size()), end2);
}

template <typename View>
Field profit(View line)
{
    using M = Markers<View>;
    const qsizetype n = qsizetype(line.size());
    const qsizetype m = qsizetype(M::profit.size());
    const qsizetype first = find(line, M::profit);
    if (first < 0)
        return {};
    // A row without a result cell holds no profit, whatever the width of its volume.
    if (find(line, M::profit, first + m) < 0)
        return {Field::Zero};
    const qsizetype restStart = first + m;
    const qsizetype end = n - 1;
    qsizetype second = -1;
    if (restStart < end)
        second = find(head(line, end), M::profit, restStart);
    const Field taken = valueScan(line, (second < 0 ? restStart - 1 : second) + m, end);
    if (taken.length > 0 && line[taken.start] == u't')
        return {Field::Zero};
    return taken;
}

} // namespace qv::rowfields
