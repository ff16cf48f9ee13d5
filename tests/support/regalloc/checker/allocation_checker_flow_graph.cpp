/*
 * Computes immediate dominators and finds the blocks on cycles, both from plain successor lists.
 * The constructor orders the blocks that the entry reaches, settles their parents in repeated
 * passes and then numbers the tree, which needs the finished parents. A block that the entry does
 * not reach keeps NONE as its parent and in both numbers, which is how IsReached tells it apart.
 * The search for cycles stands alone: it starts from every block, reached or not, and shares no
 * state with the tree.
 */
#include "tests/support/regalloc/checker/allocation_checker_flow_graph.h"

namespace TARN::Test::Checking
{

CDominatorTree::CDominatorTree(const SuccessorLists& successors)
{
    const auto count = static_cast<uint32_t>(successors.size());
    m_parent.assign(count, NONE);
    m_enter.assign(count, NONE);
    m_leave.assign(count, NONE);
    if (count == 0)
        return;
    // Reverse postorder from the entry.
    std::vector<uint32_t> order = ReversePostorderFromEntry(
        count, [&successors](uint32_t block) -> const std::vector<uint32_t>& { return successors[block]; });
    FindParents(successors, order);
    NumberTree(order);
    m_order = std::move(order);
}

void CDominatorTree::FindParents(const SuccessorLists& successors, const std::vector<uint32_t>& order)
{
    const auto count = static_cast<uint32_t>(successors.size());
    std::vector<uint32_t> rank(count, NONE);
    for (uint32_t position = 0; position < order.size(); ++position)
        rank[order[position]] = position;
    // Only reached blocks are entered as predecessors, so the meeting below never climbs from a
    // block without a rank.
    SuccessorLists predecessors(count);
    for (const uint32_t block : order)
    {
        for (const uint32_t successor : successors[block])
        {
            if (successor < count)
                predecessors[successor].push_back(block);
        }
    }
    // Each block's immediate dominator is where the ways from its predecessors' dominators meet, until none changes.
    const auto meet = [&](uint32_t first, uint32_t second) {
        // The block with the higher rank climbs, since a dominator comes earlier in the order.
        // With edges 0 to 1, 0 to 2, 1 to 3 and 2 to 3, the order is 0, 2, 1, 3; for block 3, 1
        // climbs to 0, then 2 does, and they meet at 0.
        while (first != second)
        {
            while (rank[first] > rank[second])
                first = m_parent[first];
            while (rank[second] > rank[first])
                second = m_parent[second];
        }
        return first;
    };
    // The entry is its own parent, which ends every climb.
    m_parent[0] = 0;
    for (bool changed = true; changed;)
    {
        changed = false;
        for (uint32_t position = 1; position < order.size(); ++position)
        {
            const uint32_t block = order[position];
            uint32_t parent = NONE;
            for (const uint32_t predecessor : predecessors[block])
            {
                // A predecessor over a back edge may have no parent yet in the first pass and is
                // left out until it has one.
                if (m_parent[predecessor] != NONE)
                    parent = parent == NONE ? predecessor : meet(predecessor, parent);
            }
            if (parent != m_parent[block])
            {
                m_parent[block] = parent;
                changed = true;
            }
        }
    }
}

void CDominatorTree::NumberTree(const std::vector<uint32_t>& order)
{
    const auto count = static_cast<uint32_t>(m_parent.size());
    // A walk of the tree numbers each block on the way in and out: a block dominates those numbered within it.
    SuccessorLists children(count);
    // Starts past the entry: as its own parent it would become its own child, and the walk below
    // would never end.
    for (uint32_t position = 1; position < order.size(); ++position)
        children[m_parent[order[position]]].push_back(order[position]);
    uint32_t clock = 0;
    std::vector<std::pair<uint32_t, uint32_t>> stack = {{0, 0}};
    m_enter[0] = clock++;
    while (!stack.empty())
    {
        const uint32_t block = stack.back().first;
        if (stack.back().second < children[block].size())
        {
            const uint32_t child = children[block][stack.back().second++];
            m_enter[child] = clock++;
            stack.emplace_back(child, 0);
            continue;
        }
        m_leave[block] = clock++;
        stack.pop_back();
    }
}

std::vector<bool> FindBlocksOnCycles(const SuccessorLists& successors)
{
    const auto count = static_cast<uint32_t>(successors.size());
    constexpr uint32_t UNSEEN = UINT32_MAX;
    std::vector<uint32_t> index(count, UNSEEN);
    std::vector<uint32_t> lowest(count, 0);
    std::vector<bool> isOnStack(count, false);
    std::vector<bool> isOnCycle(count, false);
    std::vector<uint32_t> open;
    uint32_t next = 0;
    for (uint32_t root = 0; root < count; ++root)
    {
        if (index[root] != UNSEEN)
            continue;
        std::vector<std::pair<uint32_t, uint32_t>> walk = {{root, 0}};
        index[root] = lowest[root] = next++;
        open.push_back(root);
        isOnStack[root] = true;
        while (!walk.empty())
        {
            const uint32_t block = walk.back().first;
            if (walk.back().second < successors[block].size())
            {
                const uint32_t successor = successors[block][walk.back().second++];
                if (successor >= count)
                    continue;
                // A block alone in its part counts only through this edge to itself; the closing
                // step below keeps the flag.
                if (successor == block)
                    isOnCycle[block] = true;
                if (index[successor] == UNSEEN)
                {
                    index[successor] = lowest[successor] = next++;
                    open.push_back(successor);
                    isOnStack[successor] = true;
                    walk.emplace_back(successor, 0);
                }
                else if (isOnStack[successor])
                    lowest[block] = std::min(lowest[block], index[successor]);
                continue;
            }
            walk.pop_back();
            if (!walk.empty())
                lowest[walk.back().first] = std::min(lowest[walk.back().first], lowest[block]);
            // A block that leads back to an earlier open one leaves the closing to that one. For
            // edges 0 to 1, 1 to 2 and 2 to 1, block 2 ends with lowest 1 against index 2 and is
            // passed over; block 1 ends with 1 for both and takes 1 and 2 off `open`.
            if (lowest[block] != index[block])
                continue;
            // The part that starts here: all of it lies on a cycle when it has more than one block.
            const auto first = std::prev(std::find(open.rbegin(), open.rend(), block).base());
            const bool isCycle = open.end() - first > 1;
            for (auto member = first; member != open.end(); ++member)
            {
                isOnStack[*member] = false;
                isOnCycle[*member] = isOnCycle[*member] || isCycle;
            }
            open.erase(first, open.end());
        }
    }
    return isOnCycle;
}

} // namespace TARN::Test::Checking
