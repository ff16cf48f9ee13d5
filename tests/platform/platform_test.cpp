/*
 * Exercises the platform layer on the running system: a lock taken from two threads, page and
 * large-region allocation, and a lookup of module resources that finds nothing. The three tests
 * share no state, and the allocation test frees both blocks of a kind before it goes on to the
 * next.
 */
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace TARN
{
namespace
{

// The attempt needs a thread of its own, because the holder's thread would be admitted again.
// `join` ends that thread before `taken` is read, so the plain bool needs no synchronisation.
bool IsFreeForAnotherThread(CCriticalSection& lock)
{
    bool taken = false;
    std::thread([&] { taken = CTryLockGuard(lock).IsHeld(); }).join();
    return taken;
}

TEST(CriticalSection, AdmitsItsHolderAgainButNoOtherThread)
{
    CCriticalSection lock;
    {
        const CLockGuard guard(lock);
        EXPECT_TRUE(CTryLockGuard(lock).IsHeld());
        EXPECT_FALSE(IsFreeForAnotherThread(lock));
    }
    EXPECT_TRUE(IsFreeForAnotherThread(lock));
}

TEST(SystemMemory, PagesAndLargeRegionsAreAlignedAndWritable)
{
    constexpr size_t REGIONS_OF_A_LONG_ONE = 3;
    struct SKind
    {
        void* (*allocate)();
        void (*free)(void*);
        size_t bytes;
        size_t alignment;
    };
    for (const SKind& kind :
         {SKind{AllocateSystemPage, FreeSystemPage, g_cSystemPageBytes, g_cSystemPageBytes},
          SKind{[] { return AllocateLargeRegion(g_cLargeRegionBytes); },
                [](void* region) { FreeLargeRegion(region, g_cLargeRegionBytes); }, g_cLargeRegionBytes, g_cLargeRegionBytes},
          SKind{[] { return AllocateLargeRegion(REGIONS_OF_A_LONG_ONE * g_cLargeRegionBytes); },
                [](void* region) { FreeLargeRegion(region, REGIONS_OF_A_LONG_ONE * g_cLargeRegionBytes); },
                REGIONS_OF_A_LONG_ONE * g_cLargeRegionBytes, g_cLargeRegionBytes}})
    {
        // Two blocks are held at once, so a single address that happens to be aligned does not
        // pass the test. The long region is three units in size but is checked against an
        // alignment of one unit.
        void* first = kind.allocate();
        void* second = kind.allocate();
        ASSERT_TRUE(first && second);
        for (void* memory : {first, second})
        {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(memory) % kind.alignment, 0u);
            std::memset(memory, 0x5A, kind.bytes);
        }
        EXPECT_EQ(static_cast<unsigned char*>(first)[kind.bytes - 1], 0x5A);
        kind.free(first);
        kind.free(second);
    }
}

TEST(ModuleResources, HoldNothingOfAnUnknownType)
{
    // The visitor is itself the check: one call with a name is enough to fail the test.
    const auto visit = [](const char* name, void*) {
        ADD_FAILURE() << name;
        return true;
    };
    GetOwnModuleResources().EnumerateNames("NONE", visit, nullptr);
    EXPECT_TRUE(GetOwnModuleResources().Load("NONE", "MISSING").empty());
}

} // namespace
} // namespace TARN
