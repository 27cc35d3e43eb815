#pragma once

// What the search keeps of its tests, and the replay of one combination: shared by the
// search's parts only.
#include "replay/replaykernel.h"
#include "search/portfoliosearch.h"

#include <span>
#include <utility>
#include <vector>

namespace qv {

class PortfolioSearch::Data {
public:
    // Per test: the words of the deal mask that hold its deals, ascending.
    struct Block {
        std::uint32_t word;
        std::uint64_t bits;
    };

    std::vector<int> ticked;
    PreparedDeals deals; // merged order of all ticked tests
    ReplayTerms terms;
    std::vector<std::vector<Block>> blocks; // per slot
    // Per slot: a test whose orders no other test can touch, replayed alone with no limit,
    // holds at most mostOpen orders at once (-1: not such a test) and moves the figures by
    // movingBlocks. Tests of that kind whose mostOpen add up to at most the limit refuse
    // nothing together, so their replay is the union of those deals. Empty with a split
    // date or a limit that does not read.
    std::vector<std::vector<Block>> movingBlocks;
    std::vector<std::int32_t> mostOpen;
    std::vector<std::size_t> dealRows; // per slot: deal rows collected
    std::size_t words = 0;
    std::vector<std::uint8_t> after; // per deal with a split date: from it on; else empty
};

// Collects the ticked tests' deals once and lays each test's deals out as mask words.
void prepareSearch(const TestSet &tests, const std::optional<QDate> &split, PortfolioSearch::Data &d);

// Whether the combination is replayed from its tests' own moving deals (see Data::mostOpen).
bool settled(const PortfolioSearch::Data &d, std::span<const std::int32_t> combo);

// Replays one combination over its own deals through the one replay kernel.
class PortfolioSearch::Evaluator {
public:
    explicit Evaluator(const Data &d) : m_d(d), m_kernel(d.deals), m_mask(d.words, 0) {}

    CombinationResult evaluate(std::span<const std::int32_t> combo);

private:
    void splitFigures(CombinationResult &r);
    // ORs the tests' blocks into the mask; returns the words that hold them.
    DealMask fill(std::span<const std::int32_t> combo, const std::vector<std::vector<Data::Block>> &blocks);

    const Data &m_d;
    ReplayKernel m_kernel;
    std::vector<std::uint64_t> m_mask;
    std::vector<std::uint32_t> m_accepted;        // with a split date: the deals the replay took
    std::pair<std::size_t, std::size_t> m_filled; // the mask's words in use
};

} // namespace qv
