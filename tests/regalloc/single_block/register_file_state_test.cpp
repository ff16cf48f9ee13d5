#include "regalloc/single_block/register_file_state.h"

#include "tests/support/allocation_failure.h"
#include "tests/support/compiler/test_target.h"

#include <gtest/gtest.h>

namespace TARN::Test
{
namespace
{

constexpr uint32_t g_cValues = 16;

/// Values 0 .. 15 live over [1, 10] unless a test says otherwise; 0 .. 7 are ranges of one value, the tests give the others
/// theirs.
struct SFile
{
    explicit SFile(const SRegisterFileShape& shape)
    {
        EXPECT_TRUE(CIntervalRangeTable::Create(MakePlatform(RENDER_CORE_FAMILY::LOOM_C), g_cValues, table).Succeeded());
        for (uint32_t value = 0; value < g_cValues; ++value)
        {
            if (value < g_cValues / 2)
            {
                EXPECT_TRUE(table->AssignRange(value, 1, RANGE_TAG::ORDINARY).Succeeded());
            }
            table->SetInterval(value, 1, 10);
        }
        SRegisterFileShape sized = shape;
        sized.valueCount = g_cValues;
        EXPECT_TRUE(CRegisterFileState::Create(*table, sized, state).Succeeded());
    }

    CRegisterRangeEntry& RangeOf(uint32_t value) { return *table->RangeOfValue(value); }

    /// Assigns and returns the first register, or UINT32_MAX when none was found.
    uint32_t Assign(uint32_t first, uint32_t count, uint32_t granularity = 1, uint32_t searchStart = 0, bool useBank = false)
    {
        SRegisterChoice choice;
        EXPECT_TRUE(state->AssignRange(first, count, granularity, searchStart, useBank, choice).Succeeded());
        return choice.isFound ? choice.first : UINT32_MAX;
    }

    CRefPtr<CIntervalRangeTable> table;
    CRefPtr<CRegisterFileState> state;
};

TEST(RegisterFileState, PlacesARangeUnderItsParityAndBank)
{
    {
        SFile file({.registerCount = 128});
        file.RangeOf(0).parity = RANGE_PARITY::ODD;
        EXPECT_EQ(file.Assign(0, 1), 1u);
        file.RangeOf(1).parity = RANGE_PARITY::ODD;
        file.RangeOf(1).bank = 3;
        // Bank 3 needs bit 6 and bit 0 of the register.
        EXPECT_EQ(file.Assign(1, 1, 1, 0, true), 65u);
        // With two rows a value the bank looks at the register halved: 2k and 2k + 1 are of one bank.
        file.RangeOf(2).bank = 1;
        EXPECT_EQ(file.Assign(2, 1, 2, 0, true), 2u);
        file.RangeOf(3).bank = 1;
        EXPECT_EQ(file.Assign(3, 1, 2, 0, true), 3u);
        EXPECT_EQ(file.state->RegisterOfValue(3), 3u);
    }
    {
        // A search from the middle wraps and finds the run that begins below its start and crosses it.
        SFile file({.registerCount = 8});
        for (uint32_t value = 0; value < 4; ++value)
            EXPECT_EQ(file.Assign(value, 1), value);
        EXPECT_EQ(file.Assign(4, 1, 1, 6), 6u);
        EXPECT_EQ(file.Assign(5, 1, 1, 6), 7u);
        file.state->ReleaseValues(0, 4, false);
        EXPECT_TRUE(file.table->AssignRange(8, 4, RANGE_TAG::ORDINARY).Succeeded());
        EXPECT_EQ(file.Assign(8, 4, 1, 3), 0u);
        // Registers 4 and 5 are left, then nothing.
        EXPECT_EQ(file.Assign(12, 1), 4u);
        EXPECT_EQ(file.Assign(13, 1), 5u);
        EXPECT_EQ(file.Assign(14, 1), UINT32_MAX);
    }
}

TEST(RegisterFileState, SharesRegistersByIntervalPastTheFillLimit)
{
    SFile file({.registerCount = 4});
    for (uint32_t value = 0; value < 4; ++value)
    {
        file.table->SetInterval(value, value == 2 ? 1 : 4, value == 2 ? 3 : 9);
        EXPECT_EQ(file.Assign(value, 1), value);
    }
    // Every register is taken; value 4, live over [5, 6], fits only beside value 2, which is dead by then.
    file.table->SetInterval(4, 5, 6);
    EXPECT_EQ(file.Assign(4, 1), 2u);
    EXPECT_TRUE(file.state->IsOccupied(2));
    // Register 2 holds two intervals: releasing one keeps it taken, releasing both frees it.
    file.state->ReleaseValues(4, 1, true);
    EXPECT_TRUE(file.state->IsOccupied(2));
    file.state->ReleaseValues(2, 1, true);
    EXPECT_FALSE(file.state->IsOccupied(2));
}

TEST(RegisterFileState, PinsOnlyInsideTheFile)
{
    SFile file({.registerCount = 4});
    EXPECT_FALSE(file.state->PinValues(0, 3, 2).Succeeded());
    EXPECT_FALSE(file.state->PinValues(0, 4, 1).Succeeded());
    EXPECT_TRUE(file.state->PinValues(0, 3, 1).Succeeded());
    EXPECT_TRUE(file.state->IsOccupied(3));
}

TEST(RegisterFileState, CompactionMovesBlocksButNeverPinnedRegisters)
{
    SFile file({.registerCount = 6, .isTight = true, .allowsSecondary = true, .tightLimit = 6});
    // Register 4 is pinned; of registers 0 to 3 only 1 stays taken, by value 2, and 5 by value 6.
    EXPECT_TRUE(file.state->PinValues(0, 4, 1).Succeeded());
    EXPECT_EQ(file.Assign(1, 1), 0u);
    EXPECT_EQ(file.Assign(2, 1), 1u);
    EXPECT_EQ(file.Assign(3, 1), 2u);
    EXPECT_EQ(file.Assign(5, 1), 3u);
    EXPECT_EQ(file.Assign(6, 1), 5u);
    file.state->ReleaseValues(1, 1, false);
    file.state->ReleaseValues(3, 1, false);
    file.state->ReleaseValues(5, 1, false);
    // Three values need three registers side by side: register 1's block moves up past the free ones.
    EXPECT_TRUE(file.table->AssignRange(8, 3, RANGE_TAG::ORDINARY).Succeeded());
    EXPECT_EQ(file.Assign(8, 3), 0u);
    EXPECT_EQ(file.state->RegisterOfValue(2), 3u);
    EXPECT_EQ(file.state->RegisterOfValue(0), 4u);
    EXPECT_EQ(file.state->RegisterOfValue(6), 5u);
    for (const uint32_t number : {0u, 1u, 2u, 3u, 4u, 5u})
        EXPECT_TRUE(file.state->IsOccupied(number)) << number;
}

TEST(RegisterFileState, EachRefusedAllocationFailsWithNothingLeaked)
{
    for (uint64_t permitted = 0;; ++permitted)
    {
        CAllocationWatch watch;
        ErrorCode status = ErrorCode::Ok();
        {
            CRefPtr<CIntervalRangeTable> table;
            watch.FailAfter(permitted);
            status = CIntervalRangeTable::Create(MakePlatform(RENDER_CORE_FAMILY::LOOM_C), 4, table);
            CRefPtr<CRegisterFileState> state;
            if (status.Succeeded())
                status = table->AssignRange(0, 2, RANGE_TAG::ORDINARY);
            if (status.Succeeded())
                status = CRegisterFileState::Create(
                    *table, {.registerCount = 40, .valueCount = 4, .isTight = true, .allowsSecondary = true, .tightLimit = 18},
                    state);
            SRegisterChoice choice;
            if (status.Succeeded())
                status = state->PinValues(2, 39, 1);
            if (status.Succeeded())
                status = state->AssignRange(0, 2, 1, 0, false, choice);
        }
        if (!watch.HasFailed())
        {
            ASSERT_TRUE(status.Succeeded());
            break;
        }
        EXPECT_EQ(status.word, ErrorCode::OutOfMemory().word) << "refused allocation " << permitted;
        EXPECT_EQ(watch.LiveBlocks(), 0) << "refused allocation " << permitted;
    }
}

} // namespace
} // namespace TARN::Test
