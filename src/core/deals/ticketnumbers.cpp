/*
 * Numbers tickets through two stores sharing the counter m_count: an open-addressed table for
 * plain-digit values and a map for other texts. The text overloads ask plainValue first, so equal
 * texts always reach the same store. The table stays at most half full, so a probe always meets a
 * free slot and ends.
 */
#include "deals/ticketnumbers.h"

#include <algorithm>

namespace qv {

namespace {

std::size_t slotOf(std::uint64_t key, std::size_t mask)
{
    return std::size_t((key * 0x9E3779B97F4A7C15ull) >> 20) & mask;
}

} // namespace

void TicketNumbers::reset(std::size_t n)
{
    std::size_t cap = 16;
    while (cap < 2 * n)
        cap *= 2;
    // For n = 100 cap is 256, and a table of 256 to 1024 slots is cleared and reused. Old ids may
    // stay, as an id is read only beside a nonzero key.
    if (m_keys.size() < cap || m_keys.size() > 4 * cap) {
        m_keys.assign(cap, 0);
        m_ids.assign(cap, 0);
    } else {
        std::fill(m_keys.begin(), m_keys.end(), 0);
    }
    m_used = 0;
    m_texts.clear();
    m_count = 0;
}

std::optional<std::uint64_t> TicketNumbers::plainValue(QStringView t)
{
    // "007" stays a text, since its value would share a number with "7".
    if (t.isEmpty() || t.size() > 18 || (t.size() > 1 && t[0] == u'0'))
        return std::nullopt;
    std::uint64_t v = 0;
    for (const QChar c : t) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        v = v * 10 + (c.unicode() - u'0');
    }
    return v;
}

std::int32_t TicketNumbers::intern(QStringView text)
{
    if (const auto v = plainValue(text))
        return intern(*v);
    auto [it, added] = m_texts.try_emplace(text.toString(), m_count);
    if (added)
        ++m_count;
    return it->second;
}

void TicketNumbers::note(QStringView text, std::int32_t id)
{
    if (const auto v = plainValue(text)) {
        note(*v, id);
        return;
    }
    m_texts.try_emplace(text.toString(), id);
    m_count = std::max(m_count, id + 1);
}

void TicketNumbers::note(std::uint64_t value, std::int32_t id)
{
    internValue(value + 1, id);
    // A noted id may skip ahead, which internValue does not count; later new tickets must number
    // above it.
    m_count = std::max(m_count, id + 1);
}

std::int32_t TicketNumbers::internValue(std::uint64_t key, std::int32_t id)
{
    // With 16 slots the ninth key doubles the table before it is placed.
    if (2 * (m_used + 1) > m_keys.size())
        grow();
    const std::size_t mask = m_keys.size() - 1;
    std::size_t h = slotOf(key, mask);
    while (m_keys[h] != 0) {
        if (m_keys[h] == key)
            return m_ids[h];
        h = (h + 1) & mask;
    }
    m_keys[h] = key;
    m_ids[h] = id;
    ++m_used;
    if (id == m_count)
        ++m_count;
    return id;
}

void TicketNumbers::grow()
{
    std::vector<std::uint64_t> keys = std::move(m_keys);
    std::vector<std::int32_t> ids = std::move(m_ids);
    m_keys.assign(std::max<std::size_t>(16, keys.size() * 2), 0);
    m_ids.assign(m_keys.size(), 0);
    const std::size_t mask = m_keys.size() - 1;
    // Slots depend on the mask, so each key is placed anew.
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == 0)
            continue;
        std::size_t h = slotOf(keys[i], mask);
        while (m_keys[h] != 0)
            h = (h + 1) & mask;
        m_keys[h] = keys[i];
        m_ids[h] = ids[i];
    }
}

} // namespace qv
