#pragma once

#include "base/bigallocator.h"
#include "base/indexiterator.h"
#include "deals/deal.h"

#include <QString>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <vector>

namespace qv {

// A part of a close that takes volume from several positions at once (a netting account):
// the position it takes from, how much, and its share of the money.
struct DealPiece {
    std::uint32_t deal = 0; // in its store
    std::int32_t order = 0; // the position's order
    std::int32_t volume = 0;
    std::int64_t money = 0;
    std::uint8_t decimals = 0; // of the volume << 4 | of the money
    bool keepsOpen = false;    // the position keeps some volume

    Amount volumeAmount() const { return Amount{volume, std::uint8_t(decimals >> 4), false}; }
    Amount moneyAmount() const { return Amount{money, std::uint8_t(decimals & 0xF), false}; }
};

// Deals as numbers with what the numbers cannot say kept beside them. A report's reader fills
// one; a run's collection puts the ticked reports' deals into one in replay order.
class DealStore {
public:
    using Deals = std::vector<StoredDeal, BigAllocator<StoredDeal>>;
    Deals deals;
    std::vector<OddDeal> odd;
    std::vector<QString> words;     // the type words of codes typeword::kFirstOwnWord on
    std::vector<DealPiece> pieces;  // by deal, ascending
    // What a result shows of a close of several positions of which some were refused: the
    // volume and money of the pieces taken. By deal, ascending.
    struct Shown {
        std::uint32_t deal = 0;
        Amount volume;
        Amount money;
    };
    std::vector<Shown> shown;

    std::size_t size() const { return deals.size(); }
    bool empty() const { return deals.empty(); }
    const StoredDeal &operator[](std::size_t i) const { return deals[i]; }

    // The shown texts of deal i.
    QString time(std::size_t i) const;
    QString ticket(std::size_t i) const;
    QString testName(std::size_t i) const;
    QString volume(std::size_t i) const;
    QString type(std::size_t i) const;
    QString profit(std::size_t i) const;
    QString day(std::size_t i) const;
    DealTexts texts(std::size_t i) const;
    const OddDeal &oddOf(std::size_t i) const { return odd[std::size_t(deals[i].time)]; }
    // The type word of a code.
    QStringView word(std::uint8_t code) const;
    // The pieces of deal i (a close with the Pieces flag).
    std::pair<const DealPiece *, const DealPiece *> piecesOf(std::size_t i) const;
    // The volume and money deal i shows, where they are numbers.
    Amount volumeOf(std::size_t i) const;
    Amount moneyOf(std::size_t i) const;

    // Appends a deal of these texts for the given slot: held as numbers where the texts allow,
    // else as an odd deal. The kind follows the type word unless given.
    void append(const DealTexts &texts, int slot, std::optional<DealKind> kind = std::nullopt);
    // The code of a type word, a word of the store's own added if need be; nothing when the
    // store holds as many words as codes allow.
    std::optional<std::uint8_t> wordCode(QStringView word);
};

// Some deals of a store, in an order of their own: a result's kept closing deals, a table's
// rows. Copies share the store.
class Deal;
class DealList {
public:
    DealList() = default;
    DealList(std::shared_ptr<const DealStore> store, Column<std::uint32_t> index)
        : m_store(std::move(store)), m_index(std::move(index))
    {
    }
    // Hand-made deals (tests): each of slot 0 unless its test name names another.
    DealList(std::initializer_list<DealTexts> deals);

    std::size_t size() const { return m_index.size(); }
    bool empty() const { return m_index.empty(); }
    Deal operator[](std::size_t i) const;
    Deal at(std::size_t i) const;
    const StoredDeal &stored(std::size_t i) const { return m_store->deals[m_index[i]]; }
    std::uint32_t position(std::size_t i) const { return m_index[i]; }
    const DealStore &store() const { return *m_store; }
    const std::shared_ptr<const DealStore> &sharedStore() const { return m_store; }
    const Column<std::uint32_t> &positions() const { return m_index; }
    // The same store's deals in the given positions of this list, in that order.
    DealList subset(const std::vector<std::uint32_t> &positions) const;

    using const_iterator = IndexIterator<DealList, Deal, std::random_access_iterator_tag>;
    using iterator = const_iterator;
    const_iterator begin() const;
    const_iterator end() const;

    friend bool operator==(const DealList &a, const DealList &b);

private:
    std::shared_ptr<const DealStore> m_store;
    Column<std::uint32_t> m_index;
};

// One deal of a store, by value.
class Deal {
public:
    Deal(const DealStore *store, std::uint32_t index) : m_store(store), m_index(index) {}

    QString time() const { return m_store->time(m_index); }
    QString ticket() const { return m_store->ticket(m_index); }
    QString testName() const { return m_store->testName(m_index); }
    QString volume() const { return m_store->volume(m_index); }
    QString type() const { return m_store->type(m_index); }
    QString profit() const { return m_store->profit(m_index); }
    QString day() const { return m_store->day(m_index); }
    DealTexts texts() const { return m_store->texts(m_index); }
    // Slot of the report the deal came from.
    std::int32_t test() const { return stored().slot(); }
    DealKind kind() const { return stored().kind; }
    const StoredDeal &stored() const { return m_store->deals[m_index]; }

    friend bool operator==(const Deal &a, const Deal &b) { return a.texts() == b.texts(); }

private:
    const DealStore *m_store;
    std::uint32_t m_index;
};

inline Deal DealList::operator[](std::size_t i) const
{
    return Deal(m_store.get(), m_index[i]);
}
inline Deal DealList::at(std::size_t i) const
{
    return (*this)[i];
}
inline DealList::const_iterator DealList::begin() const
{
    return {this, 0};
}
inline DealList::const_iterator DealList::end() const
{
    return {this, size()};
}

using SharedDeals = std::shared_ptr<const DealList>;

} // namespace qv
