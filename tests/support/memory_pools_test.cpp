/*
 * Tests the pools from outside, through addresses, byte patterns and counters: heap blocks, page
 * blocks, thread cells, regions, a spin lock and the object pool. Two ideas recur. Memory is
 * stamped with a byte when taken and compared before it is given back, which reveals an overlap,
 * and an address is divided by a block or region size to tell which block or region it lies in.
 * Many tests depend on the exact order of taking and freeing, because they predict the very
 * address that the next request returns. The threaded ones fix that order with joins and
 * semaphores, or count what is left once the threads have ended. The pools outlive a single test,
 * so several tests first take what earlier ones left behind.
 */
#include "platform/platform.h"
#include "support/pools/large_regions.h"
#include "support/pools/object_pool.h"
#include "support/pools/page_allocator.h"
#include "support/pools/region_heap.h"
#include "support/pools/sanitizer.h"
#include "support/pools/spin_lock.h"
#include "support/pools/thread_cells.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/random_operations.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace TARN::Test
{
namespace
{

// Uses a remainder, not a bit mask, so it also works for an alignment that is no power of two,
// such as the 12 tried below. Null counts as aligned, so callers that need a block check for null
// as well.
bool IsAligned(const void* address, size_t alignment)
{
    return reinterpret_cast<uintptr_t>(address) % alignment == 0;
}

/// Memory filled with a pattern that any overlapping allocation would disturb.
struct SStampedBlock
{
    // Not owned: copies of the struct share the memory, and whoever holds the last one frees it
    // through the right pool.
    uint8_t* bytes;
    size_t size;
    // Only the low eight bits of the pattern survive, so patterns 0 and 256 give the same stamp.
    uint8_t stamp;

    SStampedBlock(void* memory, size_t byteCount, uint32_t pattern)
        : bytes(static_cast<uint8_t*>(memory)), size(byteCount), stamp(static_cast<uint8_t>(pattern))
    {
        std::memset(bytes, stamp, size);
    }
    // Comparing the block with itself shifted by one byte proves that each byte equals its
    // neighbour, and the check of the first byte ties them all to the stamp. Size 0 is answered
    // first, since there is no byte to read; at size 1 the comparison covers no bytes and passes.
    bool IsIntact() const { return size == 0 || (bytes[0] == stamp && std::memcmp(bytes, bytes + 1, size - 1) == 0); }
};

TEST(Heap, AlignsBlocksAndRefusesSizesThatOverflow)
{
    for (const size_t alignment : {1, 8, 12, 16, 4096})
    {
        void* block = AllocateAligned(40, alignment);
        EXPECT_TRUE(block && IsAligned(block, alignment));
        FreeAligned(block);
    }
    // Room for an alignment of 16 can't be added to this size: SIZE_MAX - 4 + 16 wraps round to
    // 11, which would look like a small request.
    EXPECT_EQ(AllocateAligned(SIZE_MAX - 4, 16), nullptr);
    // The product wraps too: with 64 bits, SIZE_MAX / 4 + 2 is 2^62 + 1, and four times that is
    // 2^64 + 4, which is left as 4 bytes.
    EXPECT_EQ(AllocateElements(SIZE_MAX / 4 + 2, 4), nullptr);
}

TEST(Heap, ReferencesAndOwnersReleaseOnEveryPath)
{
    struct SNode : CRefCounted
    {
        CRefPtr<SNode> next;
        COwnedPtr<int> value = MakeOwned<int>(1);
    };
    // The lambda makes two nodes with an owned integer in each and returns false as soon as one of
    // these is missing. Whatever was built by then is released by the smart pointers on the way
    // out.
    FailEachAllocationInTurn([] {
        CRefPtr<SNode> head = MakeRef<SNode>();
        // The order matters: a node is tested before its value is reached, and the second node is
        // made only once the first is complete.
        if (!head || !head->value || !(head->next = MakeRef<SNode>()) || !head->next->value)
            return false;
        // The source of this assignment lives inside the node that the assignment releases. The
        // second node must gain its reference before the first one dies, and it ends with a count
        // of 1 because the dying node drops its own.
        head = head->next;
        return head->ReferenceCount() == 1;
    });
}

TEST(PageAllocator, TakesTheLowestBlockOfTheFullestPage)
{
    std::vector<void*> blocks(32);
    // Fills the vector in order, so an index below is also the position in the order of
    // allocation.
    std::ranges::generate(blocks, CPageAllocator::AllocateBlock);
    // Blocks 0 to 15 are taken as one page and 16 to 31 as another. Three blocks are freed in the
    // first and four in the second, so the first stays fuller, with 13 in use against 12.
    for (const size_t index : {9, 2, 5, 16, 17, 18, 19})
        CPageAllocator::FreeBlock(blocks[index]);
    // The fuller page has to be used up first, lowest address first whatever the order of freeing:
    // 2, 5, 9, and only then 16 to 19.
    for (const size_t index : {2, 5, 9, 16, 17, 18, 19})
        EXPECT_EQ(CPageAllocator::AllocateBlock(), blocks[index]);

    // Freed in index order, so the page of blocks 16 to 31 is the last to become empty.
    std::ranges::for_each(blocks, CPageAllocator::FreeBlock);
    void* reopened = CPageAllocator::AllocateBlock();
    EXPECT_EQ(reopened, blocks[16]) << "the page returned last is the first to be reused";
    CPageAllocator::FreeBlock(reopened);
}

TEST(PageAllocator, GoesOnWithSystemPagesBeyondTheArena)
{
    std::vector<SStampedBlock> blocks;
    // Holds 1120 blocks at once. Neighbours get different stamps, since the index goes up by one
    // and repeats as a byte only after 256 blocks.
    for (uint32_t index = 0; index < 70 * 16; ++index)
    {
        void* block = CPageAllocator::AllocateBlock();
        ASSERT_TRUE(block && IsAligned(block, CPageAllocator::BLOCK_BYTES));
        // Stamps all the usable bytes, so a block that reached into the next one would spoil its
        // pattern.
        blocks.emplace_back(block, CPageAllocator::UsableBytes(block), index);
    }
    for (const SStampedBlock& block : blocks)
    {
        EXPECT_TRUE(block.IsIntact());
        CPageAllocator::FreeBlock(block.bytes);
    }
}

TEST(ThreadCells, ReuseTheCellGivenBackLast)
{
    // Stays taken throughout, so the reuse below happens while another cell of the same size is
    // still out.
    void* kept = AllocateThreadCell(20);
    void* first = AllocateThreadCell(20);
    // The size goes in again with the cell, and it must be the one that was asked for.
    FreeThreadCell(first, 20);
#ifdef TARN_ADDRESS_SANITIZER
    // Has to be asked between the free and the next allocation, which hands out the same address
    // again.
    EXPECT_TRUE(__asan_address_is_poisoned(first));
#endif
    EXPECT_EQ(AllocateThreadCell(20), first);
    FreeThreadCell(first, 20);
    FreeThreadCell(kept, 20);
}

// Blocks start at multiples of BLOCK_BYTES, so two addresses have the same quotient exactly when
// they lie in the same block.
uintptr_t BlockOf(const void* cell)
{
    return reinterpret_cast<uintptr_t>(cell) / CPageAllocator::BLOCK_BYTES;
}

TEST(ThreadCells, ReleasingABlockLetsGoOfTheCurrentOneToo)
{
    // The first block may be shared with earlier cells; the second is filled by this test alone.
    constexpr size_t CELL_BYTES = 200;
    // Starts with one cell, so that the loop has a cell before the newest one to compare with from
    // its first pass.
    std::vector<void*> cells{AllocateThreadCell(CELL_BYTES)};
    for (int boundaries = 0; boundaries < 2;)
    {
        cells.push_back(AllocateThreadCell(CELL_BYTES));
        ASSERT_TRUE(cells.back());
        // Goes up by one when the newest cell lies in another block than the one before it. After
        // two such steps the newest cell is the first of a third block, and the whole second block
        // has been seen.
        boundaries += BlockOf(cells.back()) != BlockOf(cells.end()[-2]);
    }
    void* current = cells.back();
    cells.pop_back();
    // With the newest cell out of the list, the last one left lies in the second block. The search
    // maps each cell to its block and stops at the first one there; from that point to the end of
    // the list are the cells that filled it.
    const auto filled = std::ranges::find(cells, BlockOf(cells.back()), BlockOf);
    for (auto cell = filled; cell != cells.end(); ++cell)
        FreeThreadCell(*cell, CELL_BYTES);
    // These cells are already freed, so they must leave the list before the loop at the end frees
    // what remains in it.
    cells.erase(filled, cells.end());

    void* next = AllocateThreadCell(CELL_BYTES);
    EXPECT_NE(BlockOf(next), BlockOf(current)) << "the block that was current takes no more cells";
    for (void* cell : {next, current})
        FreeThreadCell(cell, CELL_BYTES);
    for (void* cell : cells)
        FreeThreadCell(cell, CELL_BYTES);
}

/// Cells and blocks that any thread may take over and give back.
class CSharedAllocations
{
public:
    /// Heap blocks of every size in place of thread cells and page blocks.
    explicit CSharedAllocations(bool areHeapBlocks = false) : m_areHeapBlocks(areHeapBlocks) {}

    // Runs on several threads at once. Out of 100 steps about one trades the thread's whole list
    // for the shared one, 49 take a block and 50 give one back; an empty list turns a give-back
    // into a take. The trade is what makes threads free blocks that others took.
    void Churn(uint32_t seed)
    {
        std::mt19937 random(seed);
        std::vector<SStampedBlock> own;
        for (int step = 0; step < 20000; ++step)
        {
            const uint32_t choice = random() % 100;
            if (choice == 0)
            {
                // Guards the shared list only. The pools are called outside the lock, so that they
                // meet real contention.
                const std::lock_guard guard(m_mutex);
                own.swap(m_leftBehind);
            }
            else if ((choice < 50 || own.empty()) && m_areHeapBlocks)
            {
                // Mostly cells, some blocks of runs, now and then a size that the general heap serves, and a few
                // blocks larger than a region, which take kept mappings of others' sizes.
                const bool isLarge = choice < 2 && random() % 2 == 0;
                // Choice 0 never gets here, so the first two cases are choice 1, split by a coin
                // toss. Large sizes run from one byte over the largest region block to four times
                // that block. The second case gives the largest block, about half of it, or 0 or 1
                // byte. Choices 2 to 5 give run sizes, 6 and 7 start just above the largest cell,
                // and the rest are cells from 0 bytes up.
                const size_t bytes = isLarge      ? g_cLargestRegionBlock + 1 + random() % (3 * g_cLargestRegionBlock)
                                     : choice < 2 ? g_cLargestRegionBlock - random() % 3 * (g_cLargestRegionBlock / 2)
                                     : choice < 6 ? g_cSmallestRegionBlock + random() % (g_cSmallestRegionBlock * 3)
                                     : choice < 8 ? g_cLargestHeapCell + 1 + random() % g_cSmallestRegionBlock
                                                  : random() % (g_cLargestHeapCell + 1);
                void* memory = AllocateMemory(bytes);
                ASSERT_TRUE(memory && IsAligned(memory, alignof(std::max_align_t)));
                own.emplace_back(memory, bytes, random());
            }
            else if (choice < 50 || own.empty())
            {
                const size_t cellBytes = 1 + random() % 64;
                void* memory = choice < 5 ? CPageAllocator::AllocateBlock() : AllocateThreadCell(cellBytes);
                ASSERT_TRUE(memory && IsAligned(memory, g_cThreadCellAlignment));
                // The recorded size also decides later which pool gets the memory back, so a page
                // block is entered with its usable bytes and a cell with exactly the size asked
                // for.
                own.emplace_back(memory, choice < 5 ? CPageAllocator::UsableBytes(memory) : cellBytes, random());
            }
            else
            {
                // Moves a random block to the end, so that blocks go back in random order and the
                // removal shifts no others.
                std::swap(own[random() % own.size()], own.back());
                GiveBack(own.back());
                own.pop_back();
            }
        }
        // What the thread still holds is added to the shared list, not swapped into it, so that
        // nothing already left there is lost.
        const std::lock_guard guard(m_mutex);
        m_leftBehind.insert(m_leftBehind.end(), own.begin(), own.end());
    }

    // Takes no lock and leaves the list as it is, so it is to be called once, after the threads
    // have been joined.
    void GiveBackTheRest()
    {
        for (const SStampedBlock& block : m_leftBehind)
            GiveBack(block);
    }

private:
    // The stamp is checked before the block is freed, for from then on its bytes belong to the
    // pool.
    void GiveBack(const SStampedBlock& block) const
    {
        EXPECT_TRUE(block.IsIntact());
        if (m_areHeapBlocks)
            FreeMemory(block.bytes);
        else if (block.size > g_cLargestThreadCell)
            CPageAllocator::FreeBlock(block.bytes);
        else
            FreeThreadCell(block.bytes, block.size);
    }

    // Fixed for the object's life: GiveBack derives the way to free a block from it, so one shared
    // list can't mix heap blocks with cells.
    const bool m_areHeapBlocks;
    std::mutex m_mutex;
    std::vector<SStampedBlock> m_leftBehind;
};

void TradeAmongEightThreads(bool areHeapBlocks)
{
    const CAllocationWatch watch;
    CSharedAllocations shared(areHeapBlocks);
    std::vector<std::thread> threads;
    // Each thread has its own seed and so repeats its own sequence of steps in every run, though
    // how the threads interleave differs.
    for (uint32_t seed = 0; seed < 8; ++seed)
        threads.emplace_back(&CSharedAllocations::Churn, &shared, seed);
    for (std::thread& thread : threads)
        thread.join();

    shared.GiveBackTheRest();
    // Read only after the joins and the last give-back; until then live blocks are to be expected.
    EXPECT_EQ(watch.LiveBlocks(), 0);
}

TEST(ThreadCells, EightThreadsTradingCellsAndBlocksLoseAndShareNothing)
{
    TradeAmongEightThreads(false);
}

TEST(Heap, EightThreadsTradingBlocksOfEverySizeLoseAndShareNothing)
{
    const CRegionHeapChoice heapOn(true);
    TradeAmongEightThreads(true);
}

TEST(Heap, ServesItsSizesFromRegionsUnlessTheBuildWatchesTheGeneralHeap)
{
    const CRegionHeapChoice heapOn(true);
    struct SCase
    {
        size_t bytes;
        bool isRegionBlock;
    };
    // The sizes stand on both sides of each boundary. Between the largest cell and the smallest
    // region block lies a gap that the general heap fills, while sizes above the largest region
    // block belong to the regions again.
    for (const SCase& check :
         {SCase{0, true}, SCase{1, true}, SCase{g_cLargestHeapCell, true}, SCase{g_cLargestHeapCell + 1, false},
          SCase{g_cSmallestRegionBlock - 1, false}, SCase{g_cSmallestRegionBlock, true}, SCase{g_cLargestRegionBlock, true},
          SCase{g_cLargestRegionBlock + 1, true}, SCase{3 * g_cLargeRegionBytes + 1, true}})
    {
        void* block = AllocateMemory(check.bytes);
        ASSERT_TRUE(block);
        // A sanitizer sees the redzones and leaks of the general heap's blocks only.
        const bool wasRegionBlock = FreeRegionBlock(block);
        // FreeRegionBlock both answers and acts: true means the block is already freed, false that
        // it is untouched and still has to go to FreeMemory.
        EXPECT_EQ(wasRegionBlock, check.isRegionBlock && g_cHasRegionHeap) << check.bytes << " bytes";
        if (!wasRegionBlock)
            FreeMemory(block);
    }
}

TEST(Heap, TakesCellsFromPartlyUsedRunsBeforeFreshOnes)
{
    // GTEST_SKIP returns from the test, so nothing below runs in a build without the region heap.
    if constexpr (!g_cHasRegionHeap)
        GTEST_SKIP() << "the general heap serves every block";
    const CRegionHeapChoice heapOn(true);
    // The largest cells, a few to a run: the first lies in a run that the later ones have long left behind.
    std::vector<void*> cells;
    for (int count = 0; count < 64; ++count)
        cells.push_back(AllocateMemory(g_cLargestHeapCell));
    void* first = cells.front();
    FreeMemory(first);
    // Asks for 100 bytes less than the cell that was freed, so the request has to be rounded up to
    // the same kind of cell to get this address.
    cells.front() = AllocateMemory(g_cLargestHeapCell - 100);
    EXPECT_EQ(cells.front(), first) << "the room in a run that was full is taken again";
    std::ranges::for_each(cells, FreeMemory);
}

TEST(Heap, ReusesFreedRoomAndGivesOtherBlocksToTheGeneralHeap)
{
    if constexpr (!g_cHasRegionHeap)
        GTEST_SKIP() << "the general heap serves every block";
    const CRegionHeapChoice heapOn(true);
    void* whole = AllocateMemory(g_cLargestRegionBlock);
    EXPECT_TRUE(whole && IsAligned(whole, g_cLargeRegionBytes)) << "a block of a whole region has one of its own";
    // Two halves that share a region: freeing one leaves the region in use, and its room is found first again.
    const auto regionOf = [](const void* block) { return reinterpret_cast<uintptr_t>(block) / g_cLargeRegionBytes; };
    std::vector<void*> halves;
    size_t shared = SIZE_MAX;
    // Takes halves until two of them lie in one region. The limit of 64 ends the search if that
    // never happens, and the assertion after it then fails.
    while (shared == SIZE_MAX && halves.size() < 64)
    {
        halves.push_back(AllocateMemory(g_cLargeRegionBytes / 2));
        ASSERT_TRUE(halves.back() && IsAligned(halves.back(), g_cSmallestRegionBlock));
        // Compares the newest half with the earlier ones and leaves its own index out. A match
        // stores the index of the earlier of the two.
        for (size_t other = 0; other + 1 < halves.size(); ++other)
            shared = regionOf(halves[other]) == regionOf(halves.back()) ? other : shared;
    }
    ASSERT_NE(shared, SIZE_MAX);
    FreeMemory(halves[shared]);
    void* again = AllocateMemory(g_cLargeRegionBytes / 2 - 100);
    EXPECT_EQ(again, halves[shared]) << "the freed room is taken again";
    // Puts the new pointer in the slot of the freed one, so that the loop at the end frees what is
    // held now, even if the expectation failed.
    halves[shared] = again;

    void* cell = AllocateMemory(100);
    FreeMemory(cell);
    EXPECT_EQ(AllocateMemory(100), cell) << "the cell given back last is reused";

    void* general = AllocateMemory(g_cLargestHeapCell + 1);
    ASSERT_TRUE(general);
    // The refusal leaves the block allocated, which is why it is still in the list to be freed
    // below.
    EXPECT_FALSE(FreeRegionBlock(general)) << "a block of the general heap is left to it";
    for (void* block : {whole, cell, general})
        FreeMemory(block);
    std::ranges::for_each(halves, FreeMemory);
}

#ifndef _WIN32
TEST(Heap, GivesABlockLargerThanARegionRegionsOfItsOwnAndKeepsThemForTheNextOne)
{
    if constexpr (!g_cHasRegionHeap)
        GTEST_SKIP() << "the general heap serves every block";
    const CRegionHeapChoice heapOn(true);
    // mincore fails for an address range that isn't mapped. Only its success counts here; the
    // residency byte is ignored, so a page that the system has taken back still counts as mapped.
    const auto isMapped = [](const void* address) {
        unsigned char resident = 0;
        return mincore(const_cast<void*>(address), 1, &resident) == 0;
    };
    for (const size_t bytes : {g_cLargestRegionBlock + 1, 3 * g_cLargeRegionBytes - 1, 3 * g_cLargeRegionBytes})
    {
        // Kept blocks of other sizes serve first, so that the two here have mappings of just their size.
        std::vector<void*> kept;
        // The count is read once, and blocks are then taken until it rises, so the last one in the
        // list is the first with a mapping of its own. The size limit allows one block more than
        // can have been kept, and the loop runs at least once, so the list is never empty
        // afterwards.
        for (const size_t mapped = CountFreshlyMappedRegions();
             CountFreshlyMappedRegions() == mapped && kept.size() <= g_cMostKeptMappings;)
            kept.push_back(AllocateMemory(bytes));
        void* older = AllocateMemory(bytes);
        auto* block = static_cast<std::byte*>(kept.back());
        ASSERT_TRUE(block && IsAligned(block, g_cLargeRegionBytes)) << bytes << " bytes";
        std::memset(block, 0x5A, bytes);
        // The start of the last system page in the last region of the block, even where the
        // request ends earlier: for three regions less one byte, rounding up gives three whole
        // regions.
        const std::byte* lastPage = block + RoundUp(bytes, g_cLargeRegionBytes) - sysconf(_SC_PAGESIZE);
        // The heap's other blocks keep out of its regions.
        void* cell = AllocateMemory(100);
        void* runs = AllocateMemory(g_cSmallestRegionBlock);
        for (const void* other : {cell, runs})
        {
            // The subtraction is unsigned, so an address below the block wraps round to a huge
            // offset. One comparison therefore covers both sides of the block.
            const auto offset = reinterpret_cast<uintptr_t>(other) - reinterpret_cast<uintptr_t>(block);
            EXPECT_GE(offset, RoundUp(bytes, g_cLargeRegionBytes)) << bytes << " bytes";
        }
        // Freed on another thread than its taker's, it stays mapped whole, and the next block of its size has it again
        // without a mapping of its own: before one of that size kept longer, whose pages the system is likelier to have
        // taken.
        kept.pop_back();
        // The order of freeing is the point: the other kept blocks, then the older one, and the
        // block under test last, so that it is the most recent of its size when the next request
        // comes.
        std::ranges::for_each(kept, FreeMemory);
        FreeMemory(older);
        std::thread([block] { FreeMemory(block); }).join();
        EXPECT_TRUE(isMapped(block) && isMapped(lastPage)) << bytes << " bytes";
        // Taken just before the request, so that a mapping made by it would show as a difference.
        const size_t mapped = CountFreshlyMappedRegions();
        void* again = AllocateMemory(bytes);
        EXPECT_EQ(again, block) << bytes << " bytes";
        EXPECT_EQ(CountFreshlyMappedRegions(), mapped) << bytes << " bytes";
        FreeMemory(again);
        FreeMemory(cell);
        FreeMemory(runs);
    }
    // Beyond the few that are kept, freed blocks go back to the system: the oldest, whatever was kept before.
    constexpr size_t BLOCK_BYTES = 3 * g_cLargeRegionBytes;
    // Twice as many blocks as the limit on kept bytes has room for, so at least half of them must
    // go back to the system.
    std::vector<void*> blocks(2 * g_cMostKeptMappingBytes / BLOCK_BYTES);
    std::ranges::generate(blocks, [] { return AllocateMemory(BLOCK_BYTES); });
    ASSERT_TRUE(std::ranges::none_of(blocks, [](void* block) { return block == nullptr; }));
    std::ranges::for_each(blocks, FreeMemory);
    EXPECT_LE(static_cast<size_t>(std::ranges::count_if(blocks, isMapped)), g_cMostKeptMappingBytes / BLOCK_BYTES);
    // Blocks were freed from front to back: the last must still be mapped and the first must be
    // gone.
    EXPECT_TRUE(isMapped(blocks.back()) && !isMapped(blocks.front()));
    // A size whose rounding up to whole regions would wrap round is refused, not given a mapping of nothing.
    for (const size_t bytes : {SIZE_MAX - g_cLargeRegionBytes + 2, SIZE_MAX})
    {
        // The first size is the smallest that wraps: adding a region less one byte, as rounding up
        // does, gives exactly 0.
        void* block = AllocateRegionBlock(bytes);
        EXPECT_EQ(block, nullptr) << bytes << " bytes";
        if (block)
        {
            EXPECT_TRUE(FreeRegionBlock(block));
        }
    }
}
#endif

TEST(Heap, ALargeCompileLeavesItsRegionsToTheNextOneOnItsThread)
{
    if constexpr (!g_cHasRegionHeap)
        GTEST_SKIP() << "the general heap serves every block";
    const CRegionHeapChoice heapOn(true);
    // Each block fills a region; more of them than stay resident once freed.
    constexpr size_t BLOCKS = 40;
    // Ensures that all the regions of the first compile can be held for the second; with more of
    // them, new mappings would be legitimate.
    static_assert(BLOCKS <= g_cMostReclaimableRegions);
    const auto compile = [] {
        std::vector<std::byte*> blocks(BLOCKS);
        for (std::byte*& block : blocks)
        {
            block = static_cast<std::byte*>(AllocateMemory(g_cLargestRegionBlock));
            if (!block)
                return false;
            // Writes one byte every 4096, enough to make the system back the pages with memory as
            // a real compile would.
            for (size_t offset = 0; offset < g_cLargestRegionBlock; offset += 4096)
                block[offset] = std::byte{1};
        }
        std::ranges::for_each(blocks, FreeMemory);
        return true;
    };
    // Both compiles run on one new thread, as the reuse is tied to the thread. The assertions in
    // the lambda leave only the lambda when they fail.
    std::thread([&] {
        ASSERT_TRUE(compile());
        // Read between the two compiles: the first may map what it needs, the second nothing.
        const size_t mapped = CountFreshlyMappedRegions();
        ASSERT_TRUE(compile());
        EXPECT_EQ(CountFreshlyMappedRegions(), mapped) << "the second compile takes the regions of the first";
    }).join();
}

TEST(Heap, KeepsARegionForAThreadBetweenItsBlocksAndNotForOthers)
{
    if constexpr (!g_cHasRegionHeap)
        GTEST_SKIP() << "the general heap serves every block";
    const CRegionHeapChoice heapOn(true);
    const auto regionOf = [](const void* block) { return reinterpret_cast<uintptr_t>(block) / g_cLargeRegionBytes; };
    // One thread holds no block for a while, as between two compiles, while another begins.
    std::binary_semaphore isIdle(0);
    std::binary_semaphore mayEnd(0);
    uintptr_t idleRegion = 0;
    uintptr_t againRegion = 0;
    std::thread idle([&] {
        void* block = AllocateMemory(100);
        idleRegion = regionOf(block);
        FreeMemory(block);
        isIdle.release();
        mayEnd.acquire();
        block = AllocateMemory(100);
        againRegion = regionOf(block);
        FreeMemory(block);
    });
    // Waits until the first thread has nothing allocated, and only then starts the other.
    isIdle.acquire();
    uintptr_t otherRegion = 0;
    std::thread other([&] {
        void* block = AllocateMemory(100);
        otherRegion = regionOf(block);
        FreeMemory(block);
    });
    other.join();
    mayEnd.release();
    idle.join();
    EXPECT_NE(otherRegion, idleRegion) << "the idle thread's region is not handed to another";
    EXPECT_EQ(againRegion, idleRegion) << "the idle thread carves from its own region again";
}

TEST(Heap, AThreadBeginsOnTheRegionThatAnEndedThreadBeganOn)
{
    if constexpr (!g_cHasRegionHeap)
        GTEST_SKIP() << "the general heap serves every block";
    const CRegionHeapChoice heapOn(true);
    // With the kept regions of large pages taken, a thread's first region is one that an ended thread began on, or else a
    // fresh one.
    std::vector<void*> kept(32);
    std::ranges::generate(kept, TakeLargeRegion);
    // Runs a whole thread from start to end and returns the region its block lay in. The join
    // comes before the return, so the next call always finds this thread ended.
    const auto regionOfAThread = [] {
        uintptr_t region = 0;
        std::thread([&] {
            auto* block = static_cast<std::byte*>(AllocateMemory(g_cSmallestRegionBlock));
            ASSERT_TRUE(block);
            std::memset(block, 1, g_cSmallestRegionBlock);
            region = reinterpret_cast<uintptr_t>(block) / g_cLargeRegionBytes;
            FreeMemory(block);
        }).join();
        return region;
    };
    const uintptr_t first = regionOfAThread();
    // Read after the first thread, which may map a region; the second must not.
    const size_t mapped = CountFreshlyMappedRegions();
    EXPECT_EQ(regionOfAThread(), first);
    EXPECT_EQ(CountFreshlyMappedRegions(), mapped) << "the second thread maps no region of its own";
    std::ranges::for_each(kept, GiveBackLargeRegion);
}

TEST(Heap, LeavesEveryBlockToTheGeneralHeapWhenOffAndStillFreesItsOwn)
{
    if constexpr (!g_cHasRegionHeap)
        GTEST_SKIP() << "the general heap serves every block";
    // Filled while the heap is on and freed at the end while it is off: the free has to go by the
    // block itself, not by the present setting.
    std::vector<void*> carved;
    {
        const CRegionHeapChoice heapOn(true);
        EXPECT_TRUE(IsRegionHeapOn());
        for (const size_t bytes : {size_t{100}, g_cSmallestRegionBlock})
            carved.push_back(AllocateMemory(bytes));
    }
    const CRegionHeapChoice heapOff(false);
    EXPECT_FALSE(IsRegionHeapOn());
    for (const size_t bytes : {size_t{0}, size_t{100}, g_cLargestHeapCell, g_cSmallestRegionBlock, g_cLargestRegionBlock})
    {
        void* block = AllocateMemory(bytes);
        ASSERT_TRUE(block);
        // A region block would be freed by this call, so false also means that the block is still
        // there for FreeMemory.
        EXPECT_FALSE(FreeRegionBlock(block)) << bytes << " bytes";
        FreeMemory(block);
    }
    for (void* block : carved)
        EXPECT_TRUE(block && FreeRegionBlock(block)) << "a block carved while the heap was on goes back to it";
}

#ifndef _WIN32
/// How many of the system's pages of the region that holds `block` are resident.
size_t ResidentPagesOfRegion(const void* block)
{
    const size_t pageBytes = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Clearing the low bits rounds the address down to the start of its region, which works
    // because regions are aligned to their size and the size is a power of two.
    void* region = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(block) & ~(g_cLargeRegionBytes - 1));
    std::vector<unsigned char> isResident(g_cLargeRegionBytes / pageBytes);
    EXPECT_EQ(mincore(region, g_cLargeRegionBytes, isResident.data()), 0);
    // mincore defines only the lowest bit of each byte, so the others are masked off.
    return static_cast<size_t>(std::ranges::count_if(isResident, [](unsigned char page) { return page & 1; }));
}

TEST(Heap, AThreadThatHoldsOneSmallBlockKeepsOnlyAFewPagesResident)
{
    if constexpr (!g_cHasRegionHeap)
        GTEST_SKIP() << "the general heap serves every block";
    const CRegionHeapChoice heapOn(true);
    // With the kept regions taken, each thread's first region is a fresh one. The threads and this one take fewer
    // records than there are, so at most one of them shares this thread's record and carves from its regions.
    std::vector<void*> keptOrdinary(g_cKeptOrdinaryRegions);
    std::ranges::generate(keptOrdinary, TakeRegionForOrdinaryPages);
    std::vector<void*> kept(32);
    std::ranges::generate(kept, TakeLargeRegion);
    constexpr size_t THREADS = 32;
    std::vector<void*> blocks(THREADS);
    std::counting_semaphore<THREADS> holding(0);
    // Serves as a gate: each thread that gets through releases it again at once, so a single
    // release by the main thread lets all 32 pass one after another.
    std::binary_semaphore mayEnd(0);
    std::vector<std::thread> threads;
    for (void*& block : blocks)
    {
        threads.emplace_back([&] {
            // Writes to the thread's own element of a vector that doesn't grow, so the threads
            // need no lock between them.
            block = AllocateMemory(16);
            holding.release();
            mayEnd.acquire();
            mayEnd.release();
        });
    }
    // Measuring starts only when all the threads hold a block and none has ended.
    for (size_t count = 0; count < THREADS; ++count)
        holding.acquire();
    size_t regionsMostlyResident = 0;
    for (const void* block : blocks)
        regionsMostlyResident += ResidentPagesOfRegion(block) > 16 ? 1 : 0;
    EXPECT_LE(regionsMostlyResident, 1u) << "a thread's first region lies on ordinary pages, had as they are touched";
    mayEnd.release();
    for (std::thread& thread : threads)
        thread.join();
    // The blocks are freed here, after the threads that took them have ended.
    std::ranges::for_each(blocks, FreeMemory);
    std::ranges::for_each(kept, GiveBackLargeRegion);
    std::ranges::for_each(keptOrdinary, GiveBackOrdinaryRegion);
}

/// Takes and gives back blocks of every kind the pools hand out: cells, runs and whole regions of the heap, thread cells
/// and page blocks. False when one is refused.
bool TakeAndGiveBackOneOfEach(uint32_t seed)
{
    void* blocks[] = {AllocateMemory(seed % (g_cLargestHeapCell + 1)), AllocateMemory(g_cSmallestRegionBlock),
                      AllocateMemory(g_cLargestRegionBlock), AllocateMemory(g_cLargestRegionBlock)};
    void* threadCell = AllocateThreadCell(1 + seed % g_cLargestThreadCell);
    void* pageBlock = CPageAllocator::AllocateBlock();
    const bool wasServed = std::ranges::all_of(blocks, [](void* block) { return block != nullptr; }) && threadCell && pageBlock;
    std::ranges::for_each(blocks, FreeMemory);
    FreeThreadCell(threadCell, 1 + seed % g_cLargestThreadCell);
    if (pageBlock)
        CPageAllocator::FreeBlock(pageBlock);
    return wasServed;
}

TEST(Heap, ChildrenForkedWhileOtherThreadsAllocateTakeAndFreeBlocks)
{
#ifdef TARN_ADDRESS_SANITIZER
    GTEST_SKIP() << "the sanitizer's own heap, which serves every block here, keeps its locks as a fork finds them";
#endif
    const CRegionHeapChoice heapOn(true);
    constexpr uint32_t THREADS = 3;
    constexpr int CHILDREN = 200;
    // Long enough for a child on a loaded machine; one that waits on a lock of a thread it doesn't have waits for ever.
    constexpr unsigned CHILD_SECONDS = 30;
    // Each thread leaves its newest block here, where a child frees it: a block of another thread's record.
    std::array<std::atomic<void*>, THREADS> leftBehind{};
    std::atomic<bool> mayEnd = false;
    std::vector<std::thread> threads;
    for (uint32_t thread = 0; thread < THREADS; ++thread)
    {
        threads.emplace_back([&, thread] {
            // Starting at the thread's number and stepping by the number of threads gives each
            // thread seeds of its own: 0, 3, 6 for the first, 1, 4, 7 for the second. The flag can
            // be read relaxed, since it only ends the loop and the join orders the rest.
            for (uint32_t seed = thread; !mayEnd.load(std::memory_order_relaxed); seed += THREADS)
            {
                EXPECT_TRUE(TakeAndGiveBackOneOfEach(seed));
                FreeMemory(leftBehind[thread].exchange(AllocateMemory(seed % (g_cLargestHeapCell + 1))));
            }
        });
    }
    int hung = 0;
    int failed = 0;
    int forked = 0;
    // Stops at the first child that hangs, since each further one could cost the full time limit.
    for (; forked < CHILDREN && hung == 0; ++forked)
    {
        // The child has only the thread that called fork, but its memory is a copy of the moment,
        // including the locks that other threads held.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            // The signal's default action ends the child, which turns an endless wait into a
            // status that the parent can recognise.
            alarm(CHILD_SECONDS);
            // Frees the child's own copies; the parent's memory and its list are not touched.
            for (std::atomic<void*>& block : leftBehind)
                FreeMemory(block.exchange(nullptr));
            // Leaves at once, without the exit handlers and stream buffers inherited from the test
            // process.
            _exit(TakeAndGiveBackOneOfEach(static_cast<uint32_t>(forked)) ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // A child ended by the alarm counts as hung and, as it didn't exit with 0, also as failed
        // on the next line.
        hung += WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM ? 1 : 0;
        failed += WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
    }
    mayEnd = true;
    for (std::thread& thread : threads)
        thread.join();
    // The threads have been joined, so whatever they left last is freed here.
    for (std::atomic<void*>& block : leftBehind)
        FreeMemory(block.exchange(nullptr));
    EXPECT_EQ(hung, 0) << "child " << forked << " waited on a lock that a thread of its parent held at the fork";
    EXPECT_EQ(failed, 0) << "of " << forked << " children";
}
#endif

#ifdef __linux__
/// Processor time that the whole process has taken so far.
std::chrono::microseconds ProcessorTime()
{
    rusage usage{};
    // An expectation, not an assertion: the asserting macros return without a value, which this
    // function can't do.
    EXPECT_EQ(getrusage(RUSAGE_SELF, &usage), 0);
    const auto time = [](const timeval& part) {
        return std::chrono::seconds(part.tv_sec) + std::chrono::microseconds(part.tv_usec);
    };
    // User and system time of all threads together, so it measures work done and not time waited,
    // whatever else the machine is doing.
    return time(usage.ru_utime) + time(usage.ru_stime);
}

TEST(SpinLock, AWaiterGivesItsProcessorToAHolderThatHasLostIt)
{
    // All threads share one processor, and each gives it away while it holds the lock, as a holder that the system
    // stops does: the holder runs again only once the waiters let it.
    cpu_set_t processors;
    ASSERT_EQ(sched_getaffinity(0, sizeof(processors), &processors), 0);
    int processor = 0;
    // Finds the lowest processor that the process may use, as processor 0 may be closed to it.
    while (!CPU_ISSET(processor, &processors))
        ++processor;
    constexpr int THREADS = 4;
    constexpr int ROUNDS = 200;
    CSpinLock lock;
    const std::chrono::microseconds start = ProcessorTime();
    std::vector<std::thread> threads;
    for (int thread = 0; thread < THREADS; ++thread)
    {
        threads.emplace_back([&] {
            cpu_set_t only;
            CPU_ZERO(&only);
            CPU_SET(processor, &only);
            // Process number 0 means the calling thread, so each thread pins itself and the main
            // thread stays free.
            EXPECT_EQ(sched_setaffinity(0, sizeof(only), &only), 0);
            for (int round = 0; round < ROUNDS; ++round)
            {
                // The guard outlives the yield, so the processor is given away with the lock still
                // held.
                const CLockGuard guard(lock);
                YieldToOtherThreads();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // A waiter that spins out each of its turns takes a whole time slice, some milliseconds, for every round.
    EXPECT_LT(ProcessorTime() - start, std::chrono::milliseconds(500)) << "the waiters spin while the holder waits";
}
#endif

TEST(ObjectPool, KeepsBlocksOfAllSizesApartAndFreesWhatIsLeft)
{
    CObjectPool unready;
    // Before Initialize a pool refuses the request with null.
    EXPECT_EQ(unready.Allocate(16), nullptr);

    CRandomOperations run;
    CObjectPool pool;
    ASSERT_TRUE(pool.Initialize());
    std::vector<SStampedBlock> blocks;
    while (run.Next())
    {
        // About one step in three frees a block, so the pool grows while freed cells are still
        // taken up again.
        if (run.Below(3) == 0 && !blocks.empty())
        {
            std::swap(blocks[run.Below(blocks.size())], blocks.back());
            ASSERT_TRUE(blocks.back().IsIntact());
            pool.Free(blocks.back().bytes);
            blocks.pop_back();
            continue;
        }
        // Half the sizes are drawn below 130 and half below 1200, so small cells are hit often and
        // larger blocks too; 0 is among them.
        const size_t size = run.Below(run.Below(2) ? 130 : 1200);
        void* memory = pool.Allocate(size);
        // Null passes this check, so a refused request gets through to Succeeded, which decides
        // whether there is a block to record.
        ASSERT_TRUE(IsAligned(memory, CObjectPool::ALIGNMENT));
        if (run.Succeeded(memory))
            blocks.emplace_back(memory, size, run.Below(256));
    }
    // The blocks left over are checked but not freed one by one; that is left to the end of the
    // pool.
    EXPECT_TRUE(std::ranges::all_of(blocks, &SStampedBlock::IsIntact));
}

TEST(ObjectPool, OpensTheChunksOfAllClassesTogetherInOneRegion)
{
    CObjectPool pool;
    ASSERT_TRUE(pool.Initialize());
    std::vector<uintptr_t> regions;
    for (size_t size = 16; size <= CObjectPool::LARGEST_CELL; size += 8)
    {
        void* cell = pool.Allocate(size);
        ASSERT_NE(cell, nullptr);
        regions.push_back(reinterpret_cast<uintptr_t>(cell) / g_cLargeRegionBytes);
    }
    EXPECT_TRUE(std::ranges::all_of(regions, [&](uintptr_t region) { return region == regions.front(); }));

    // A new pool takes up the region the old one gave back.
    pool.Destroy();
    // Starts the same pool afresh after Destroy, and its first cell must lie in the region noted
    // before.
    ASSERT_TRUE(pool.Initialize());
    const void* cell = pool.Allocate(16);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(cell) / g_cLargeRegionBytes, regions.front());
}

/// Pools of several regions each, made and destroyed in turn by eight threads at once: no two live pools share a cell, and
/// every chunk is given back.
TEST(ObjectPool, PoolsOfEightThreadsKeepTheirRegionsApartAndGiveEveryChunkBack)
{
    constexpr uint32_t THREADS = 8;
    constexpr uint32_t ROUNDS = 12;
    // Cells of every size up to the largest, about three regions' worth.
    constexpr uint32_t CELLS = 12'000;
    const CAllocationWatch watch;
    std::atomic<uint32_t> damaged = 0;
    std::atomic<uint32_t> refused = 0;
    std::vector<std::thread> threads;
    for (uint32_t thread = 0; thread < THREADS; ++thread)
    {
        // The thread number is captured by value, because the loop goes on changing it while the
        // thread runs.
        threads.emplace_back([&, thread] {
            for (uint32_t round = 0; round < ROUNDS; ++round)
            {
                CObjectPool pool;
                if (!pool.Initialize())
                {
                    ++refused;
                    return;
                }
                std::vector<SStampedBlock> blocks;
                for (uint32_t cell = 0; cell < CELLS; ++cell)
                {
                    // The remainder is at most LARGEST_CELL - 16, so sizes run from 16 to exactly
                    // LARGEST_CELL. The thread's number shifts the sequence: thread 0 starts at
                    // 16, thread 1 at 24.
                    const size_t size = 16 + (cell * 40 + thread * 8) % (CObjectPool::LARGEST_CELL - 15);
                    void* memory = pool.Allocate(size);
                    if (!memory)
                    {
                        ++refused;
                        return;
                    }
                    // The stamp marks the pool and not the cell: 8 threads of 12 rounds give the
                    // values 0 to 95, which fit in a byte without repeating, so a cell shared by
                    // two pools shows.
                    blocks.emplace_back(memory, size, thread * ROUNDS + round);
                }
                damaged += static_cast<uint32_t>(
                    std::ranges::count_if(blocks, [](const SStampedBlock& block) { return !block.IsIntact(); }));
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(refused, 0u);
    EXPECT_EQ(damaged, 0u);
    EXPECT_EQ(watch.LiveBlocks(), 0);
}

#ifdef TARN_ADDRESS_SANITIZER
TEST(ObjectPool, LeavesTheCellsOfAKeptRegionOffLimits)
{
    // With every kept region taken, the pool's own is kept when the pool dies.
    void* taken[g_cKeptLargeRegions];
    for (void*& region : taken)
        region = TakeLargeRegion();
    // Declared outside the block, because its address is asked about after the pool is gone; the
    // cell itself is never read.
    void* cell = nullptr;
    {
        CObjectPool pool;
        ASSERT_TRUE(pool.Initialize());
        cell = pool.Allocate(40);
        ASSERT_NE(cell, nullptr);
        EXPECT_FALSE(__asan_address_is_poisoned(cell));
    }
    EXPECT_TRUE(__asan_address_is_poisoned(cell));
    for (void* region : taken)
        GiveBackLargeRegion(region);
}
#endif

TEST(ObjectPool, ServesNeighbouringSizesFromOneClass)
{
    CObjectPool pool;
    ASSERT_TRUE(pool.Initialize());
    void* cell = pool.Allocate(61);
    pool.Free(cell);
    // Sizes 61 to 68 share a class, and 60 and 69 fall into the ones on either side. Those two are
    // asked for first, while the freed cell is still there to be taken by mistake; 68 comes last
    // since it does take it.
    EXPECT_NE(pool.Allocate(60), cell);
    EXPECT_NE(pool.Allocate(69), cell);
    EXPECT_EQ(pool.Allocate(68), cell);
}

TEST(ObjectPool, DestroysAnObjectWithItsLastReference)
{
    struct SCounted : CPooledObject
    {
        SCounted(CObjectPool& pool, int& destructions) : CPooledObject(pool), m_destructions(destructions) {}
        // Lets Create make a copy of a living object. The copy refers to the same counter but
        // starts with a reference count of its own, 1, although the original has two references at
        // that moment.
        SCounted(const SCounted&) = default;
        ~SCounted() override { ++m_destructions; }
        int& m_destructions;
    };
    CObjectPool pool;
    ASSERT_TRUE(pool.Initialize());
    int destructions = 0;
    CRefPtr<SCounted> first = pool.Create<SCounted>(pool, destructions);
    CRefPtr<SCounted> second = first;
    const CRefPtr<SCounted> clone = pool.Create<SCounted>(*first);
    EXPECT_EQ(clone->ReferenceCount(), 1u);

    // A plain address that holds no reference, kept to recognise the cell once the object is gone.
    const void* cell = first.Get();
    first.Reset();
    EXPECT_EQ(destructions, 0);
    second.Reset();
    EXPECT_EQ(destructions, 1);
    EXPECT_EQ(pool.Allocate(sizeof(SCounted)), cell);
}

struct SPlainPooled : CPooledObject
{
    explicit SPlainPooled(CObjectPool& pool) : CPooledObject(pool) {}
};

struct SOwnerPooled : CPooledObject
{
    // Marks the type as one whose destructor has to run; the pool takes note when Create makes
    // such an object.
    static constexpr bool g_cOwnsOutsideMemory = true;
    explicit SOwnerPooled(CObjectPool& pool) : CPooledObject(pool) {}
};

TEST(ObjectPool, LetsItsObjectsBeDroppedInATeardownOnlyIfNoneEverOwnedMemoryElsewhere)
{
    CObjectPool pool;
    ASSERT_TRUE(pool.Initialize());
    // The pointer that Create returns is a temporary, so the object is gone again by the end of
    // the statement.
    ASSERT_TRUE(pool.Create<SPlainPooled>(pool));
    EXPECT_FALSE(pool.MayDropObjects()) << "not before the teardown";
    pool.BeginTeardown();
    EXPECT_TRUE(pool.MayDropObjects());

    pool.Destroy();
    ASSERT_TRUE(pool.Initialize());
    // This object too has died before the teardown begins, yet the answer below is no: what counts
    // is that the pool has ever held one, not that one is alive.
    ASSERT_TRUE(pool.Create<SOwnerPooled>(pool));
    pool.BeginTeardown();
    EXPECT_FALSE(pool.MayDropObjects()) << "it held an object that owns memory elsewhere, which has to be destroyed";

    pool.Destroy();
    // Destroy followed by Initialize clears both the teardown and the mark left by the owning
    // object.
    ASSERT_TRUE(pool.Initialize());
    pool.BeginTeardown();
    EXPECT_TRUE(pool.MayDropObjects()) << "a pool made anew has held no such object";
}

} // namespace
} // namespace TARN::Test
