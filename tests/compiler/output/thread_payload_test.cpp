/*
 * Builds the payload for a compute group's threads on test targets and compares its 32-byte
 * registers with values worked out by hand. Each test sets the register counts in an SPayload,
 * passes its record to BuildThreadPayload and reads back the registers stored there. A payload
 * holds constant registers and, for each thread, registers with the local ids of its eight lanes.
 */
#include "compiler/output/thread_payload.h"
#include "support/memory.h"
#include "tests/support/compiler/test_target.h"

#include <vector>

namespace TARN::Test
{
namespace
{

using Values = std::vector<uint32_t>;

/// Two SIMD8 threads.
struct SPayload
{
    SPayload(uint32_t threadLength, uint32_t constantLength)
    {
        record.threadsPerGroup = 2;
        record.perThreadPayloadLength = threadLength;
        record.constantLength = constantLength;
    }
    // The buffer belongs to the holder of the record; the pointer is still null here if nothing
    // was built.
    ~SPayload() { FreeAligned(record.threadPayload); }

    /// Eight values from the start of a register.
    template <class Value>
    Values Read(uint32_t registerIndex, uint32_t first = 0) const
    {
        // The offset counts in elements of Value: Read<uint16_t>(4, 8) starts at element 4 * 32 /
        // 2 + 8 = 72.
        const Value* values = static_cast<const Value*>(record.threadPayload) + registerIndex * 32 / sizeof(Value) + first;
        return {values, values + 8};
    }

    SCompilerOutputComputeShader_LoomA record = {};
};

TEST(ThreadPayload, LoomARepeatsTheConstantsAndTheWalkWrapsAround)
{
    CTestTarget target(RENDER_CORE_FAMILY::LOOM_A);
    target.ClearWorkarounds();
    SPayload payload(3, 1);
    payload.record.walkOrder = THREAD_WALK_ORDER::Y_FIRST;
    ASSERT_TRUE(BuildThreadPayload(target, {{4, 3, 1}, 0b010, true}, payload.record).Succeeded());
    ASSERT_EQ(payload.record.threadPayloadSize, 6u * 32);
    // With Y first, the index x + 4 * y runs through 0, 4, 8 before x moves on to 1.
    EXPECT_EQ(payload.Read<uint32_t>(1), (Values{0, 4, 8, 1, 5, 9, 2, 6}));
    EXPECT_EQ(payload.Read<uint32_t>(2), (Values{0, 1, 2, 0, 1, 2, 0, 1}));
    EXPECT_EQ(payload.Read<uint32_t>(3), Values(8, 0));
    // The group has 12 invocations for 16 lanes, so after index 11 the walk starts again at 0.
    EXPECT_EQ(payload.Read<uint32_t>(4), (Values{10, 3, 7, 11, 0, 4, 8, 1}));
}

TEST(ThreadPayload, OpenCLHasAHeaderAndARegisterForEachComponent)
{
    const CTestTarget target(RENDER_CORE_FAMILY::LOOM_C, CLIENT::OPENCL);
    SPayload payload(2, 2);
    ASSERT_TRUE(BuildThreadPayload(target, {{4, 4, 1}, 0b011, false}, payload.record).Succeeded());
    // Here the two constant registers come once, ahead of two registers for each thread: 2 + 2 * 2
    // = 6.
    ASSERT_EQ(payload.record.threadPayloadSize, 6u * 32);
    EXPECT_EQ(payload.Read<uint32_t>(0), (Values{0, 0, 0, 4, 4, 1, 0, 2}));
    EXPECT_EQ(payload.Read<uint16_t>(2), (Values{0, 1, 2, 3, 0, 1, 2, 3}));
    EXPECT_EQ(payload.Read<uint16_t>(5), (Values{2, 2, 2, 2, 3, 3, 3, 3}));
}

TEST(ThreadPayload, PackedIdsSpreadTheComponentWithoutAPartner)
{
    CTestTarget target(RENDER_CORE_FAMILY::LOOM_B);
    target.Set(WORKAROUND::PACKED_LOCAL_IDS);
    SPayload payload(2, 1);
    ASSERT_TRUE(BuildThreadPayload(target, {{2, 2, 4}, 0b111, false}, payload.record).Succeeded());
    EXPECT_EQ(payload.Read<uint32_t>(1), (Values{0, 1, 0, 1, 0, 1, 0, 1}));
    EXPECT_EQ(payload.Read<uint16_t>(2), (Values{0, 0, 1, 1, 0, 0, 1, 1}));
    // Y and Z share a register, with Z in its upper eight words, while X has 32 bits for each
    // lane.
    EXPECT_EQ(payload.Read<uint16_t>(4, 8), (Values{2, 2, 2, 2, 3, 3, 3, 3}));
}

TEST(ThreadPayload, NeverOutgrowsItsBuffer)
{
    const CTestTarget target;
    SPayload tooShort(1, 0);
    EXPECT_TRUE(BuildThreadPayload(target, {{2, 2, 4}, 0b111, true}, tooShort.record).Succeeded());

    SPayload variable(3, 1);
    // Without a thread count there is no size to compute, so the call succeeds and leaves the
    // record without a buffer.
    variable.record.threadsPerGroup = g_cUnknownThreadsPerGroup;
    EXPECT_TRUE(BuildThreadPayload(target, {{}, 0b111, false}, variable.record).Succeeded());
    EXPECT_EQ(variable.record.threadPayload, nullptr);
    EXPECT_EQ(variable.record.threadPayloadSize, 0u);
}

} // namespace
} // namespace TARN::Test
