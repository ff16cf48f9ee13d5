// The shape of the control flow that the allocation checker needs: an order of the blocks, their dominators and the
// blocks that lie on cycles.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace TARN::Test::Checking
{

/// The successors of each block, by index.
using SuccessorLists = std::vector<std::vector<uint32_t>>;

/// The blocks that the entry, block 0, reaches, in reverse postorder; `successorsOf(block)` gives a block's successors, of
/// which those from `count` on are passed over.
template <class SuccessorsOf>
std::vector<uint32_t> ReversePostorderFromEntry(uint32_t count, SuccessorsOf successorsOf)
{
    std::vector<uint32_t> order;
    if (count == 0)
        return order;
    std::vector<bool> isVisited(count, false);
    // Each entry is a block and the index of its next successor to visit.
    std::vector<std::pair<uint32_t, uint32_t>> stack = {{0, 0}};
    isVisited[0] = true;
    while (!stack.empty())
    {
        auto& [block, next] = stack.back();
        const std::vector<uint32_t>& successors = successorsOf(block);
        if (next < successors.size())
        {
            const uint32_t successor = successors[next++];
            if (successor < count && !isVisited[successor])
            {
                isVisited[successor] = true;
                stack.emplace_back(successor, 0);
            }
            continue;
        }
        order.push_back(block);
        stack.pop_back();
    }
    std::reverse(order.begin(), order.end());
    return order;
}

/// The blocks from `first` up to `end`, `end` left out.
struct SBlockSpan
{
    uint32_t first = 0;
    uint32_t end = 0;

    auto operator<=>(const SBlockSpan&) const = default;
};

/// The dominator tree of the blocks that the entry, block 0, reaches: a block dominates another when every way from the
/// entry to the other passes through it.
class CDominatorTree
{
public:
    static constexpr uint32_t NONE = UINT32_MAX;

    explicit CDominatorTree(const SuccessorLists& successors);

    bool IsReached(uint32_t block) const { return m_enter[block] != NONE; }

    bool Dominates(uint32_t dominator, uint32_t block) const
    {
        return IsReached(dominator) && IsReached(block) && m_enter[dominator] <= m_enter[block] &&
               m_leave[block] <= m_leave[dominator];
    }

    /// The immediate dominator; the entry's is the entry.
    uint32_t Parent(uint32_t block) const { return m_parent[block]; }

    /// The reached blocks, each after its dominators.
    const std::vector<uint32_t>& Order() const { return m_order; }

    /// The last block that dominates both.
    uint32_t Meet(uint32_t first, uint32_t second) const
    {
        while (!Dominates(first, second))
            first = m_parent[first];
        return first;
    }

private:
    /// The immediate dominator of each block of `order`, the blocks that the entry reaches in reverse postorder.
    void FindParents(const SuccessorLists& successors, const std::vector<uint32_t>& order);

    /// Numbers each block of the tree on the way in and out of it.
    void NumberTree(const std::vector<uint32_t>& order);

    std::vector<uint32_t> m_parent;
    std::vector<uint32_t> m_enter;
    std::vector<uint32_t> m_leave;
    std::vector<uint32_t> m_order;
};

/// Whether each block lies on a cycle: it shares a strongly connected part with another block, or leads to itself.
std::vector<bool> FindBlocksOnCycles(const SuccessorLists& successors);

} // namespace TARN::Test::Checking
