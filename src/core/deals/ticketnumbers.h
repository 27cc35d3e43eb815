#pragma once

#include <QHash>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace qv {

// The tickets of one test, each turned into a number of its own, from 0 in the order they
// come: two tickets get one number exactly when their texts are equal. Tickets of plain digits
// (nearly all) are looked up by their value, any other by its text. A reader keeps one table
// and starts it afresh for each report: a table per report would be fresh memory for each.
class TicketNumbers {
public:
    // Empty, with room for about n tickets.
    void reset(std::size_t n);
    // The number of a ticket of plain digits without a leading zero.
    std::int32_t intern(std::uint64_t value) { return internValue(value + 1, m_count); }
    // The number of a ticket's text.
    std::int32_t intern(QStringView text);
    // A ticket numbered before (the table made again from a report's deals).
    void note(QStringView text, std::int32_t id);
    void note(std::uint64_t value, std::int32_t id);
    std::int32_t count() const { return m_count; }

    // A text of plain digits without a leading zero, at most 18 of them, as a value.
    static std::optional<std::uint64_t> plainValue(QStringView text);

private:
    // The number kept for key (a value plus one, so that 0 marks a free place), or id as a new
    // one (counted when it is the next).
    std::int32_t internValue(std::uint64_t key, std::int32_t id);
    void grow();

    std::vector<std::uint64_t> m_keys;
    std::vector<std::int32_t> m_ids;
    std::size_t m_used = 0;
    std::unordered_map<QString, std::int32_t> m_texts;
    std::int32_t m_count = 0;
};

} // namespace qv
