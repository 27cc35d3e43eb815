/*
 * Pairs a container pointer with an index and calls the container's operator[] on each
 * dereference, so stepping touches the index alone.
 */
#pragma once

#include <cstddef>
#include <iterator>

namespace qv {

// Walks a container that hands out its elements by value, made from an index.
template <class Container, class Value, class Category = std::forward_iterator_tag>
class IndexIterator {
public:
    using iterator_category = Category;
    using value_type = Value;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Value;
    IndexIterator() = default;
    IndexIterator(const Container *c, std::size_t i) : m_c(c), m_i(i) {}
    // Reads through the stored pointer, so the container must outlive the iterator, and a
    // default-made iterator must not be dereferenced.
    Value operator*() const { return (*m_c)[m_i]; }
    IndexIterator &operator++()
    {
        ++m_i;
        return *this;
    }
    IndexIterator operator++(int)
    {
        auto t = *this;
        ++m_i;
        return t;
    }
    difference_type operator-(const IndexIterator &o) const { return difference_type(m_i) - difference_type(o.m_i); }
    // Looks at the index alone, so both sides must come from the same container.
    bool operator==(const IndexIterator &o) const { return m_i == o.m_i; }

private:
    const Container *m_c = nullptr;
    std::size_t m_i = 0;
};

} // namespace qv
