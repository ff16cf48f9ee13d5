// Cells for small, numerous objects such as list nodes and hash entries. Each thread carves cells of each size from a
// 4 KB block of its own. A cell may be given back on any thread, also after the one that took it has ended.
#pragma once

#include "support/memory.h"

namespace TARN
{

inline constexpr size_t g_cThreadCellAlignment = 8;
/// Larger requests are served by the heap.
inline constexpr size_t g_cLargestThreadCell = 256;

/// Null when out of memory.
[[nodiscard]] void* AllocateThreadCell(size_t bytes);
/// `bytes` is what the cell was asked for with. Null is ignored.
void FreeThreadCell(void* cell, size_t bytes);

/// Takes the lock of every thread's cells and lets go of them again, so that a fork copies none of them held. The page
/// blocks' lock is taken after them.
void HoldThreadCellLocks();
void ReleaseThreadCellLocks();

/// Base of classes that live in thread cells. Their `new` yields null when memory runs out.
class CCellObject
{
public:
    static void* operator new(size_t bytes) noexcept { return AllocateThreadCell(bytes); }
    static void operator delete(void* object, size_t bytes) noexcept { FreeThreadCell(object, bytes); }
    static void* operator new(size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}
    static void* operator new[](size_t) = delete;
    /// Cells are aligned to g_cThreadCellAlignment only.
    static void* operator new(size_t, std::align_val_t) = delete;
};

} // namespace TARN
