// Hands out 4 KB blocks, carved from 64 KB pages, to the cell blocks of all threads. Pages come from a static arena
// and, once that is used up, from the operating system.
#pragma once

#include <cstddef>

namespace TARN
{

class CPageAllocator
{
public:
    static constexpr size_t BLOCK_BYTES = 4096;

    /// A block aligned to BLOCK_BYTES, from the fullest page that has room; null when no page can be had.
    [[nodiscard]] static void* AllocateBlock();
    static void FreeBlock(void* block);

    /// BLOCK_BYTES, except for the last block of a page, which ends in the page's own bookkeeping.
    static size_t UsableBytes(const void* block);

    /// Takes the allocator's lock and lets go of it again, so that a fork copies it free. No other lock is taken while
    /// it is held.
    static void HoldLock();
    static void ReleaseLock();
};

} // namespace TARN
