// The compute driver's width choice, worked out by hand, what it reports and the generations that it refuses.
#include "tests/drivers/compute/compute_driver_bench.h"

namespace TARN::Test
{
namespace
{

// Table tests that drive the compute driver's width decisions by hand, without compiling, followed
// by tests of its factory functions. Each width row builds its own fixture, sets the shader's
// compute data, makes the driver of that generation and compares its answers with hand-worked
// values. The decisions follow the order of a compile: a start width, its adjustment for the
// generation, the choice of widths to attempt, the check before a wide attempt and the verdict
// after it. The factory tests go through the public entries and look at the status, the driver
// reference and the blocks left allocated.
struct SWidthCase
{
    RENDER_CORE_FAMILY family;
    uint32_t capacity;
    std::array<uint32_t, 3> group; ///< all 0: not declared
    bool synchronizes;             ///< compute feature flag 0
    // Expected after the adjustment, so it can differ from the width that the test passes in.
    uint32_t startWidth;
    // The expected values are counts less one: {1, 127, 0} is 2 * 128 * 1 = 256 threads, which at
    // 8 lanes make 2048, and {2, 26, 0} is 3 * 27 = 81 threads for 648 lanes. All zeros means no
    // split.
    SDispatchShape split;
    SSimdAttempts attempts;
};

TEST(ComputeDriver, ChoosesTheStartWidthAndTheFirstAttempt)
{
    const SWidthCase cases[] = {
        // The narrowest width whose threads hold the group; SIMD16 is tried first.
        {LOOM_C, 64, {64, 1, 1}, false, 8, {}, {.try16 = true}},
        // 1024 lanes fill more than 85 % of what SIMD16 threads hold: SIMD32 first.
        {LOOM_C, 64, {1024, 1, 1}, true, 16, {}, {.try32 = true}},
        // More than SIMD16 threads hold: SIMD32 is forced.
        {LOOM_C, 56, {1024, 1, 1}, true, 32, {}, {.try32 = true}},
        // LoomA splits a group that one SIMD16 thread would take into SIMD8 threads.
        {LOOM_A, 8, {2048, 1, 1}, false, 8, {1, 127, 0}, {.try16 = true}},
        {LOOM_A, 4, {648, 1, 1}, false, 8, {2, 26, 0}, {.try16 = true}},
        {LOOM_A, 4, {536, 1, 1}, false, 16, {}, {.try16 = true}},
        {LOOM_A, 4, {500, 1, 1}, false, 8, {}, {.try16 = true}},
        // LoomC keeps the start width that the group gives.
        {LOOM_C, 4, {536, 1, 1}, false, 32, {}, {.try32 = true}},
        // LoomD runs groups of more than 512 lanes at SIMD16 at least.
        {LOOM_D, 128, {520, 1, 1}, false, 16, {}, {.try16 = true}},
        // A group known only at dispatch.
        {LOOM_C, 64, {0, 0, 0}, true, 8, {}, {.try16 = true}},
    };
    for (const SWidthCase& test : cases)
    {
        SComputeFixture fixture(test.family, test.capacity);
        SComputeShaderData& data = fixture.shader->GetComputeData();
        // A zero size leaves the group undeclared, which is how the last row gets a group known
        // only at dispatch.
        if (test.group[0] != 0)
            fixture.shader->DeclareThreadGroupSize(test.group[0], test.group[1], test.group[2]);
        data.synchronizesThreads = test.synchronizes;
        CRefPtr<CComputeShaderCompileDriver> driver = fixture.MakeDriver();
        const uint32_t capacity = driver->GetThreadCapacity();
        const uint32_t lanes = driver->GetThreadGroupSize();
        // The narrowest width whose threads hold all lanes: 1024 lanes with 56 threads exceed 16 *
        // 56 = 896, so the start is 32.
        driver->SetStartSimdWidth(lanes <= 8 * capacity ? 8 : lanes <= 16 * capacity ? 16 : 32);
        SDispatchShape split;
        // The generation may move the start either way: LoomD raises 520 lanes on 128 threads from
        // 8 to 16, while LoomA lowers 536 lanes on 4 threads from 32 to 16.
        driver->AdjustStartSimdWidth(split);
        const std::string name = std::string(GetGenerationName(test.family)) + " " + std::to_string(lanes);
        EXPECT_EQ(driver->GetStartSimdWidth(), test.startWidth) << name;
        EXPECT_EQ(split, test.split) << name;
        // The attempts are chosen after the adjustment, and the second argument is the number of
        // lanes that SIMD16 threads hold. With 64 threads that is 1024, of which 85 % is about
        // 870, so 1024 lanes go to SIMD32 and 64 lanes do not.
        EXPECT_EQ(driver->SelectSimdAttempts(lanes, 16 * capacity), test.attempts) << name;
    }
}

TEST(ComputeDriver, TakesTheOpenCLWidthFromTheKernelOrItsPreferences)
{
    struct SCase
    {
        // 0 means that the kernel requires no width, which leaves the choice to the preferences.
        uint32_t required;
        // Weights for SIMD8, SIMD16 and SIMD32 in that order; the largest wins. All zeros is a tie
        // as well, so it selects SIMD32.
        std::array<uint32_t, 3> preferences;
        uint32_t startWidth;
        SSimdAttempts attempts;
    };
    const SCase cases[] = {
        {16, {}, 16, {.try16 = true}},
        {8, {}, 8, {.try8 = true}},
        {0, {}, 8, {.try32 = true}},
        {0, {5, 9, 7}, 8, {.try16 = true}},
        {0, {9, 5, 7}, 8, {.try8 = true}},
        // A tie goes to the wider width.
        {0, {9, 9, 9}, 8, {.try32 = true}},
    };
    for (const SCase& test : cases)
    {
        SComputeFixture fixture(LOOM_C, 64, CLIENT::OPENCL);
        fixture.shader->SetRequiredSimdWidth(test.required);
        fixture.shader->GetComputeData().simdPreferences = test.preferences;
        CRefPtr<CComputeShaderCompileDriver> driver = fixture.MakeDriver();
        EXPECT_EQ(driver->SelectSimdAttempts(0, 1024), test.attempts) << test.required;
        // The test sets no start width, so this value comes from the driver itself: the required
        // width, or 8 without one.
        EXPECT_EQ(driver->GetStartSimdWidth(), test.startWidth);
    }
}

// The settings pile up on one shader and are never reset, so each new reason has to outrank those
// already present. The order of the steps is therefore part of the test.
TEST(ComputeDriver, ChecksAWideAttemptBeforeCompilingIt)
{
    SComputeFixture fixture(LOOM_C);
    // The driver is made before the shader data changes, so its checks must read the shader at
    // each call and not keep a copy.
    CRefPtr<CComputeShaderCompileDriver> driver = fixture.MakeDriver();
    SComputeShaderData& data = fixture.shader->GetComputeData();
    EXPECT_EQ(driver->CheckSimd32(), SIMD_FALLBACK_REASON::NONE);
    // 4 * 4 * 1 = 16 lanes fill one SIMD16 thread, which leaves half of a SIMD32 thread empty.
    fixture.shader->DeclareThreadGroupSize(4, 4, 1);
    EXPECT_EQ(driver->CheckSimd32(), SIMD_FALLBACK_REASON::GROUP_TOO_SMALL);
    EXPECT_EQ(driver->CheckSimd16(), SIMD_FALLBACK_REASON::NONE);
    data.privateMemorySize = 512;
    EXPECT_EQ(driver->CheckSimd32(), SIMD_FALLBACK_REASON::TOO_MUCH_PRIVATE_MEMORY);
    data.usesLaneShuffles = true;
    EXPECT_EQ(driver->CheckSimd32(), SIMD_FALLBACK_REASON::EXCLUDED_BY_FEATURE);
    EXPECT_EQ(driver->CheckSimd16(), SIMD_FALLBACK_REASON::NONE);
    data.forbidsWideSimd = true;
    EXPECT_EQ(driver->CheckSimd16(), SIMD_FALLBACK_REASON::EXCLUDED_BY_FEATURE);
}

TEST(ComputeDriver, FallsBackFromAWideAttemptThatDoesNotFit)
{
    using REASON = SIMD_FALLBACK_REASON;
    using SOutcome = CComputeShaderCompileDriver::SWideAttemptOutcome;
    const ErrorCode ok = ErrorCode::Ok(), failed = ErrorCode::Failed(), noMemory = ErrorCode::OutOfMemory();
    struct SCase
    {
        uint32_t width;
        bool isForced;
        SOutcome outcome;
        // Ok together with a reason other than NONE means that the attempt is dropped and a
        // narrower width goes on. A plain failure that is neither a refusal nor a lack of memory
        // is passed on even when the width is not forced.
        ErrorCode status;
        REASON reason;
    };
    const SCase cases[] = {
        {32, false, {ok}, ok, REASON::NONE},
        {32, false, {.status = ok, .spills = true}, ok, REASON::SPILLED},
        {32, false, {.status = ok, .isUnderPressure = true}, ok, REASON::REGISTER_PRESSURE},
        {32, false, {.status = noMemory}, ok, REASON::OUT_OF_MEMORY},
        {32, false, {.status = failed, .isRefused = true}, ok, REASON::EXCLUDED_BY_FEATURE},
        {32, false, {.status = ok, .retryRequested = true}, ok, REASON::RETRY_REQUESTED},
        {32, false, {.status = failed}, failed, REASON::NONE},
        // A forced width keeps its spills and passes every failure on.
        {32, true, {.status = ok, .spills = true, .isUnderPressure = true}, ok, REASON::NONE},
        {32, true, {.status = failed, .isRefused = true}, failed, REASON::NONE},
        {32, true, {.status = noMemory}, noMemory, REASON::NONE},
        // SIMD16 is not left for spills alone.
        {16, false, {.status = ok, .spills = true}, ok, REASON::NONE},
        {16, false, {.status = ok, .isUnderPressure = true}, ok, REASON::REGISTER_PRESSURE},
        // A width that the stage layer refuses is left for SIMD8, unless it is forced.
        {16, false, {.status = failed, .isRefused = true}, ok, REASON::EXCLUDED_BY_FEATURE},
        {16, true, {.status = failed, .isRefused = true}, failed, REASON::NONE},
        {16, false, {.status = noMemory}, ok, REASON::OUT_OF_MEMORY},
        {16, true, {.status = ok, .isUnderPressure = true, .retryRequested = true}, ok, REASON::NONE},
    };
    for (size_t index = 0; index < std::size(cases); ++index)
    {
        const SCase& test = cases[index];
        REASON reason = REASON::NONE;
        const ErrorCode status = CComputeShaderCompileDriver::JudgeWideAttempt(test.width, test.isForced, test.outcome, reason);
        EXPECT_EQ(status.word, test.status.word) << index;
        EXPECT_EQ(reason, test.reason) << index;
    }
}

TEST(ComputeDriver, ReportsWhatTheStageLayerGivesAndLeaksNothing)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SComputeFixture fixture(family);
        fixture.shader->DeclareThreadGroupSize(8, 8, 1);
        ASSERT_SUCCEEDS(fixture.shader->FinalizeDeclarations());
        // LoomD has a factory of its own, and each factory refuses generations of the other.
        const auto factory = family == LOOM_D ? CreateComputeShaderCompileDriverLoomD : CreateComputeShaderCompileDriver;
        CRefPtr<CComputeStageDriver> driver;
        // Until the compute stage layers exist, every width that a compile tries is refused by them.
        EXPECT_EQ(factory(fixture.target, *fixture.shader, fixture.dispatch, {}, driver).word, ErrorCode::Failed().word);
        EXPECT_EQ(driver, nullptr);

        // Each round lets one more allocation succeed, so the failure moves through the whole
        // compile. The loop ends with the first run that needs no more than it is permitted.
        for (uint64_t permitted = 0;; ++permitted)
        {
            CAllocationWatch watch;
            watch.FailAfter(permitted);
            const ErrorCode status = factory(fixture.target, *fixture.shader, fixture.dispatch, {}, driver);
            const bool hasFailed = watch.HasFailed();
            // Failing stops before the expectations, since their messages may allocate too.
            watch.StopFailing();
            EXPECT_EQ(driver, nullptr);
            // Nothing may stay allocated in any round, including the last, because the compile
            // itself ends in a failure.
            EXPECT_EQ(watch.LiveBlocks(), 0) << permitted;
            if (!hasFailed)
                break;
            // Both results are valid: an unforced wide attempt that runs out of memory falls back
            // to a narrower width, whose refusal then gives Failed.
            EXPECT_TRUE(status.IsOutOfMemory() || status == ErrorCode::Failed()) << permitted;
        }
    }
}

TEST(ComputeDriver, RefusesTheGenerationsThatItDoesNotServe)
{
    SComputeFixture loomD(LOOM_D);
    CRefPtr<CComputeStageDriver> driver;
    EXPECT_FALSE(CreateComputeShaderCompileDriver(loomD.target, *loomD.shader, loomD.dispatch, {}, driver).Succeeded());
    SComputeFixture loomC(LOOM_C);
    EXPECT_FALSE(CreateComputeShaderCompileDriverLoomD(loomC.target, *loomC.shader, loomC.dispatch, {}, driver).Succeeded());
    EXPECT_EQ(driver, nullptr);
}

} // namespace
} // namespace TARN::Test
