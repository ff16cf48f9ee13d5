// Looking up all the records of one key in a sorted array.
#pragma once

#include <algorithm>
#include <span>

namespace TARN
{

/// The records whose `field` is `key`. Stands in for std::ranges::equal_range, whose result type clang 14 cannot compile.
template <class Records, class Key, class Field>
auto FindSortedRun(Records& records, const Key& key, Field field)
{
    return std::span(std::ranges::lower_bound(records, key, {}, field), std::ranges::upper_bound(records, key, {}, field));
}

} // namespace TARN
