// The disjoint sets in which the allocators merge registers that share storage: one element a register, each naming its
// parent, and the root of a set holding the value that the whole set stands for.
#pragma once

#include <cstdint>
#include <span>

namespace TARN
{

struct CDisjointSetNode
{
    uint32_t parent = 0; ///< the element itself at a root
    uint32_t value = 0;
};

/// The root of the element's set, shortening the path on the way: each element passed now points at its grandparent.
inline uint32_t FindDisjointSetRoot(std::span<CDisjointSetNode> nodes, uint32_t element)
{
    while (nodes[element].parent != element)
    {
        nodes[element].parent = nodes[nodes[element].parent].parent;
        element = nodes[element].parent;
    }
    return element;
}

/// The value at the root of the element's set, which the caller may change for the whole set.
inline uint32_t& FindDisjointSetValue(std::span<CDisjointSetNode> nodes, uint32_t element)
{
    return nodes[FindDisjointSetRoot(nodes, element)].value;
}

} // namespace TARN
