// What the sources of the sparse set share of its blocks, defined here so that the walks of each source inline them.
#pragma once

#include "optimizer/analysis/sparse_sets/sparse_bit_set.h"

#include <algorithm>
#include <bit>

namespace TARN
{

/// The bits of [from, to) that fall in the leaf word starting at `base`.
inline uint32_t WordMask(uint64_t base, uint64_t from, uint64_t to)
{
    const uint64_t low = std::max(from, base);
    const uint64_t high = std::min(to, base + 32);
    if (low >= high)
        return 0;
    const uint64_t bits = ((uint64_t{1} << (high - low)) - 1) << (low - base);
    return static_cast<uint32_t>(bits);
}

/// The lowest child of a mask of children; the set's loops take children off their masks one at a time.
inline uint32_t LowestChild(uint32_t children)
{
    return static_cast<uint32_t>(std::countr_zero(children));
}

inline uint32_t CSparseBitSet::LevelsFor(uint32_t size)
{
    uint32_t levels = 0;
    while (levels < MAX_LEVELS && SpanOf(levels) < size)
        ++levels;
    return levels;
}

inline void CSparseBitSet::FreeTree()
{
    FreeSubtree(m_tree.root, m_levels);
    m_tree.root = 0;
}

inline void CSparseBitSet::CopyLeaf(SLeaf& to, const SLeaf& from)
{
    to.occupied = from.occupied;
    for (uint32_t slots = from.occupied; slots != 0; slots &= slots - 1)
    {
        const uint32_t slot = LowestChild(slots);
        to.words[slot] = from.words[slot];
    }
}

template <class Keep>
void CSparseBitSet::KeepFew(Keep keep)
{
    uint32_t kept = 0;
    for (uint32_t position = 0; position < m_fewCount; ++position)
    {
        if (keep(m_few[position]))
            m_few[kept++] = m_few[position];
    }
    m_fewCount = static_cast<uint8_t>(kept);
}

} // namespace TARN
