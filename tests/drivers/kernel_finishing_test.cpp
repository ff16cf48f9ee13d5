// The steps that every driver shares after lowering, on kernels made by hand.
#include "drivers/kernel_finishing.h"
#include "drivers/register_set.h"
#include "ir/kinds/instrumentation/record_writer.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/native/test_kernel.h"

#include <cstring>
#include <vector>

namespace TARN::Test
{
namespace
{

using enum RENDER_CORE_FAMILY;

std::vector<uint8_t> Contents(CChunkBuffer& buffer)
{
    const uint8_t* data = buffer.GetContiguousData();
    return data ? std::vector<uint8_t>(data, data + buffer.Size()) : std::vector<uint8_t>();
}

void Fill(CChunkBuffer& buffer, uint32_t size, uint8_t value)
{
    const std::vector<uint8_t> bytes(size, value);
    ASSERT_TRUE(buffer.Append(bytes.data(), size));
}

TEST(KernelFinishing, PadsAKernelWith512ZeroBytes)
{
    CChunkBuffer buffer;
    EXPECT_EQ(AppendKernelPadding(buffer).word, ErrorCode::Failed().word);
    Fill(buffer, 32, 0xAB);
    EXPECT_SUCCEEDS(AppendKernelPadding(buffer));
    const std::vector<uint8_t> padded = Contents(buffer);
    ASSERT_EQ(padded.size(), 544u);
    EXPECT_EQ(std::count(padded.begin(), padded.begin() + 32, 0xAB), 32);
    EXPECT_EQ(std::count(padded.begin() + 32, padded.end(), 0), 512);
}

TEST(KernelFinishing, PaddingThatRunsOutOfMemoryLeaksNothing)
{
    for (uint64_t permitted = 0;; ++permitted)
    {
        CAllocationWatch watch;
        bool hasFailed = false;
        {
            CChunkBuffer buffer;
            Fill(buffer, 5000, 1);
            watch.FailAfter(permitted);
            const ErrorCode status = AppendKernelPadding(buffer);
            hasFailed = watch.HasFailed();
            watch.StopFailing();
            if (hasFailed)
            {
                EXPECT_TRUE(status.IsOutOfMemory()) << permitted;
                EXPECT_EQ(Contents(buffer), std::vector<uint8_t>(5000, 1)) << "a failure leaves the code as it was";
            }
            else
                EXPECT_EQ(buffer.Size(), 5512u);
        }
        EXPECT_EQ(watch.LiveBlocks(), 0);
        if (!hasFailed)
            break;
    }
}

TEST(KernelFinishing, AlignsTheKernelsThatItPacks)
{
    // Three padded kernels of 1000, 2000 and 3000 code bytes at an alignment of 64.
    CChunkBuffer packed;
    uint32_t offset = 0;
    const std::pair<uint32_t, uint32_t> kernels[] = {{1000, 1536}, {2000, 2560}, {3000, 3520}};
    const uint32_t offsets[] = {0, 1536, 4096};
    for (size_t index = 0; index < std::size(kernels); ++index)
    {
        CChunkBuffer code;
        Fill(code, kernels[index].first, static_cast<uint8_t>(index + 1));
        ASSERT_SUCCEEDS(AppendKernelPadding(code));
        uint32_t size = 0;
        ASSERT_SUCCEEDS(AppendAlignedKernel(packed, code, 64, size));
        EXPECT_EQ(size, kernels[index].second);
        EXPECT_EQ(offset, offsets[index]);
        offset += size;
    }
    const std::vector<uint8_t> bytes = Contents(packed);
    ASSERT_EQ(bytes.size(), 7616u);
    EXPECT_EQ(bytes[1535], 0);
    EXPECT_EQ(bytes[1536], 2);
    EXPECT_EQ(bytes[4096], 3);
}

TEST(KernelFinishing, PointsPlaceholderJumpsAtTheAppendedKernel)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        STestKernel test(family);
        const SNativeWord marker = MakeSkipToEndMarker(test.kernel);
        // Placeholders at byte 16 of a 48-byte kernel, and at byte 36, where compacted code could put one.
        std::vector<uint8_t> code(64, 0);
        std::memcpy(code.data() + 16, marker.dwords, sizeof(SNativeWord));
        std::memcpy(code.data() + 36, marker.dwords, sizeof(SNativeWord));
        CChunkBuffer buffer;
        ASSERT_TRUE(buffer.Append(code.data(), static_cast<uint32_t>(code.size())));
        ASSERT_SUCCEEDS(PatchPlaceholderJumps(test.kernel, 52, buffer));

        const std::vector<uint8_t> patched = Contents(buffer);
        const auto wordAt = [&](size_t position) {
            SNativeWord word;
            std::memcpy(word.dwords, patched.data() + position, sizeof(SNativeWord));
            return PrintWord(word, test.kernel.GetPlatform());
        };
        EXPECT_EQ(wordAt(16), "(+f0.0) add (1) ip:ud ip:ud 0x24:ud {nomask}") << GetGenerationName(family);
        EXPECT_EQ(wordAt(36), "(+f0.0) add (1) ip:ud ip:ud 0x10:ud {nomask}");
        EXPECT_TRUE(std::all_of(patched.begin(), patched.begin() + 16, [](uint8_t byte) { return byte == 0; }));
    }
}

TEST(KernelFinishing, LeavesAPlaceholderBehindTheSeamAlone)
{
    STestKernel test(LOOM_C);
    const SNativeWord marker = MakeSkipToEndMarker(test.kernel);
    CChunkBuffer buffer;
    ASSERT_TRUE(buffer.Append(marker.dwords, sizeof(SNativeWord)));
    ASSERT_TRUE(buffer.Append(marker.dwords, sizeof(SNativeWord)));
    // Only the first lies before the appended part.
    ASSERT_SUCCEEDS(PatchPlaceholderJumps(test.kernel, 16, buffer));
    const std::vector<uint8_t> patched = Contents(buffer);
    EXPECT_NE(std::memcmp(patched.data(), marker.dwords, sizeof(SNativeWord)), 0);
    EXPECT_EQ(std::memcmp(patched.data() + 16, marker.dwords, sizeof(SNativeWord)), 0);
}

TEST(KernelFinishing, SizesScratchSpaceBySpilledRegisters)
{
    struct SCase
    {
        uint32_t spill;
        bool hasKilobyteSteps;
        bool takesKilobyteSteps;
        uint32_t minimum;
        uint32_t scratch;
    };
    const SCase cases[] = {
        {0, true, true, 512, 0},      {40, true, true, 512, 2048},   {1, true, true, 512, 1024},
        {32, true, true, 512, 1024},  {40, false, true, 512, 2048},  {1, false, true, 512, 512},
        {17, false, true, 512, 1024}, {40, true, false, 1024, 2048}, {1, true, false, 128, 128},
    };
    for (const SCase& test : cases)
    {
        CTestTarget target(LOOM_C);
        target.ClearWorkarounds();
        target.Set(WORKAROUND::SCRATCH_IN_KILOBYTE_STEPS, test.hasKilobyteSteps);
        target.Capabilities().minScratchBytes = test.minimum;
        EXPECT_EQ(ComputeScratchSize(target, test.spill, test.takesKilobyteSteps), test.scratch) << test.spill;
    }
}

TEST(RegisterSet, CountsPairsAndLeavesOutNumbersBeyondItsPositions)
{
    CRegisterSet set;
    set.AddPair(2);
    set.AddPair(4);
    set.AddPair(2);
    EXPECT_EQ(set.GetCount(), 4u);
    // The pad register after constant 95 has no position.
    set.AddPair(95);
    set.AddPair(96);
    EXPECT_EQ(set.GetCount(), 5u);
    EXPECT_TRUE(set.Contains(95) && !set.Contains(96));
    set.Clear();
    EXPECT_EQ(set.GetCount(), 0u);
    EXPECT_FALSE(set.Contains(2));
}

} // namespace
} // namespace TARN::Test
