#include "platform/platform.h"

#include <gtest/gtest.h>

#include <thread>

namespace TARN
{
namespace
{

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

TEST(ModuleResources, HoldNothingOfAnUnknownType)
{
    const auto visit = [](const char* name, void*) {
        ADD_FAILURE() << name;
        return true;
    };
    GetOwnModuleResources().EnumerateNames("NONE", visit, nullptr);
    EXPECT_TRUE(GetOwnModuleResources().Load("NONE", "MISSING").empty());
}

} // namespace
} // namespace TARN
