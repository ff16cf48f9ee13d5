/*
 * Tracks free blocks with a bit mask in a footer at the end of each page, so any block's address
 * leads to its page's state by rounding down. A page with some blocks free sits in the list for
 * its number of free blocks; a full page is in no list, and a wholly free one goes back to the
 * page source. Taking and freeing both unlink the page, change its mask and link it again, all
 * under one lock.
 */
#include "support/pools/page_allocator.h"

#include "platform/platform.h"
#include "support/memory.h"
#include "support/pools/sanitizer.h"
#include "support/pools/spin_lock.h"

#include <bit>

namespace TARN
{
namespace
{

constexpr size_t g_cBlocksPerPage = g_cSystemPageBytes / CPageAllocator::BLOCK_BYTES;
// With 16 blocks a page this is 0xFFFF, which just fills the 16-bit mask.
constexpr uint16_t g_cAllBlocksFree = (1u << g_cBlocksPerPage) - 1;

/// The last bytes of every page.
struct SPageFooter
{
    SPageFooter* next = nullptr;
    SPageFooter* previous = nullptr;
    uint16_t freeMask = g_cAllBlocksFree;
};

constexpr size_t g_cFooterOffset = g_cSystemPageBytes - sizeof(SPageFooter);

size_t OffsetInPage(const void* address)
{
    return reinterpret_cast<uintptr_t>(address) % g_cSystemPageBytes;
}

std::byte* PageOf(void* address)
{
    return static_cast<std::byte*>(address) - OffsetInPage(address);
}

SPageFooter& FooterOf(void* address)
{
    return *reinterpret_cast<SPageFooter*>(PageOf(address) + g_cFooterOffset);
}

/// Where whole pages come from. Arena pages are handed out from the top down, returned ones first.
class CPageSource
{
public:
    std::byte* TakePage()
    {
        // The chain runs through footers, so PageOf turns the link back into the page's start.
        if (m_returned)
            return PageOf(std::exchange(m_returned, m_returned->next));
        if (m_pagesOpened < ARENA_PAGES)
            return ArenaBase() + (ARENA_PAGES - ++m_pagesOpened) * g_cSystemPageBytes;
        return static_cast<std::byte*>(AllocateSystemPage());
    }

    void ReturnPage(std::byte* page)
    {
        // The unsigned difference wraps to a huge value for a page below the arena, so one
        // comparison checks both ends.
        if (reinterpret_cast<uintptr_t>(page) - reinterpret_cast<uintptr_t>(m_arena) < ARENA_BYTES)
        {
            SPageFooter& footer = FooterOf(page);
            footer.next = std::exchange(m_returned, &footer);
            return;
        }
        UnpoisonMemory(page, g_cSystemPageBytes);
        FreeSystemPage(page);
    }

private:
    static constexpr size_t ARENA_BYTES = 4 << 20;
    /// One page's worth is lost to alignment.
    static constexpr size_t ARENA_PAGES = ARENA_BYTES / g_cSystemPageBytes - 1;

    std::byte* ArenaBase() { return PageOf(m_arena + g_cSystemPageBytes - 1); }

    std::byte m_arena[ARENA_BYTES] = {};
    size_t m_pagesOpened = 0;
    SPageFooter* m_returned = nullptr;
};

/// The pages that have both used and free blocks, in one list for each number of free blocks.
class CPartialPages
{
public:
    // List 0 holds pages with one free block, so the lowest set bit names the fullest pages.
    // Filling these first lets emptier pages drain and go back.
    SPageFooter* Fullest() const { return m_occupiedLists ? m_heads[std::countr_zero(m_occupiedLists)] : nullptr; }

    void Link(SPageFooter& page)
    {
        const int list = ListOf(page);
        page.previous = nullptr;
        page.next = std::exchange(m_heads[list], &page);
        if (page.next)
            page.next->previous = &page;
        m_occupiedLists |= 1u << list;
    }

    // The list is worked out from freeMask, so this has to run before the mask changes.
    void Unlink(SPageFooter& page)
    {
        const int list = ListOf(page);
        (page.previous ? page.previous->next : m_heads[list]) = page.next;
        if (page.next)
            page.next->previous = page.previous;
        if (!m_heads[list])
            m_occupiedLists &= ~(1u << list);
    }

private:
    static int ListOf(const SPageFooter& page) { return std::popcount(page.freeMask) - 1; }

    SPageFooter* m_heads[g_cBlocksPerPage - 1] = {};
    uint32_t m_occupiedLists = 0;
};

constinit CSpinLock g_lock;
constinit CPageSource g_pageSource;
constinit CPartialPages g_partialPages;

} // namespace

void* CPageAllocator::AllocateBlock()
{
    if (!CAllocationHook::Permits())
        return nullptr;

    const CLockGuard guard(g_lock);
    SPageFooter* page = g_partialPages.Fullest();
    if (page)
    {
        g_partialPages.Unlink(*page);
    }
    else
    {
        std::byte* fresh = g_pageSource.TakePage();
        if (!fresh)
            return nullptr;
        PoisonMemory(fresh, g_cFooterOffset);
        page = ::new (fresh + g_cFooterOffset) SPageFooter;
    }

    // The lowest set bit is the block taken, and the next line clears it: mask 0b1100 gives block
    // 2, at offset 8192, and leaves 0b1000.
    std::byte* block = PageOf(page) + std::countr_zero(page->freeMask) * BLOCK_BYTES;
    page->freeMask &= page->freeMask - 1;
    if (page->freeMask != 0)
        g_partialPages.Link(*page);

    UnpoisonMemory(block, UsableBytes(block));
    CAllocationHook::Report(+1);
    return block;
}

void CPageAllocator::FreeBlock(void* block)
{
    CAllocationHook::Report(-1);
    // Done before the block is marked free, since another thread could take it at once and would
    // then find its memory poisoned.
    PoisonMemory(block, UsableBytes(block));

    const CLockGuard guard(g_lock);
    SPageFooter& page = FooterOf(block);
    // A mask of 0 means the page was full and so in no list.
    if (page.freeMask != 0)
        g_partialPages.Unlink(page);
    page.freeMask |= 1u << (OffsetInPage(block) / BLOCK_BYTES);
    if (page.freeMask == g_cAllBlocksFree)
        g_pageSource.ReturnPage(PageOf(block));
    else
        g_partialPages.Link(page);
}

void CPageAllocator::HoldLock()
{
    g_lock.Enter();
}

void CPageAllocator::ReleaseLock()
{
    g_lock.Leave();
}

size_t CPageAllocator::UsableBytes(const void* block)
{
    // The block at offset 61440 ends at 65536 and loses the footer's bytes; poisoning by this size
    // keeps the footer readable.
    const bool lastInPage = OffsetInPage(block) + BLOCK_BYTES == g_cSystemPageBytes;
    return lastInPage ? BLOCK_BYTES - sizeof(SPageFooter) : BLOCK_BYTES;
}

} // namespace TARN
