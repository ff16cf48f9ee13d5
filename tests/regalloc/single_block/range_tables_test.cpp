/*
 * Checks the table that groups registers into ranges and keeps a live interval for each register.
 * Assigning a span makes a range, leaves one unchanged that already holds the span, or widens the
 * first owner and absorbs the others. Merging then joins two ranges at an offset, and the
 * interval, owner and parity of the result must follow from both. Range indexes count up in the
 * order of the assignments, so the tests rely on that order when they ask for range 0 or 1.
 */
#include "regalloc/single_block/interval_range_table.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/compiler/test_target.h"

#include <gtest/gtest.h>

namespace TARN
{
namespace
{

constexpr uint32_t NO_RANGE = CRegisterRangeTable::NO_RANGE;

// A failure to create the table is recorded without ending the test, since a function that returns
// a value can't use ASSERT.
CRefPtr<CIntervalRangeTable> MakeTable(uint32_t registerCount)
{
    CRefPtr<CIntervalRangeTable> table;
    EXPECT_TRUE(CIntervalRangeTable::Create(MakePlatform(RENDER_CORE_FAMILY::LOOM_C), registerCount, table).Succeeded());
    return table;
}

TEST(RegisterRangeTable, MakesARangeOverRegistersThatHaveNone)
{
    const auto table = MakeTable(16);
    EXPECT_EQ(table->OwnerOf(3), NO_RANGE);
    ASSERT_TRUE(table->AssignRange(2, 3, RANGE_TAG::ORDINARY).Succeeded());
    ASSERT_TRUE(table->AssignRange(8, 1, RANGE_TAG::EXTRA).Succeeded());
    for (const uint32_t number : {2u, 3u, 4u})
        EXPECT_EQ(table->OwnerOf(number), 0u);
    EXPECT_EQ(table->OwnerOf(8), 1u);
    EXPECT_EQ(table->OwnerOf(5), NO_RANGE);
    EXPECT_TRUE(table->IsRegularValue(3));
    // Registers of an ORDINARY range count as regular; one in an EXTRA range doesn't, nor does one
    // without a range.
    EXPECT_FALSE(table->IsRegularValue(8));
    EXPECT_FALSE(table->IsRegularValue(5));

    // Inside a range: nothing changes.
    ASSERT_TRUE(table->AssignRange(3, 2, RANGE_TAG::ORDINARY).Succeeded());
    // Registers 3 and 4 already lie in range 0, which holds 2 to 4, so the count stays at two.
    EXPECT_EQ(table->GetRangeCount(), 2u);
    EXPECT_EQ(table->GetRange(0)->count, 3u);

    // An empty span makes an empty range and owns nothing.
    ASSERT_TRUE(table->AssignRange(12, 0, RANGE_TAG::ORDINARY).Succeeded());
    EXPECT_EQ(table->GetRangeCount(), 3u);
    EXPECT_EQ(table->OwnerOf(12), NO_RANGE);
}

TEST(RegisterRangeTable, WidensTheFirstOwnerOverASpanThatTouchesTwoRanges)
{
    const auto table = MakeTable(16);
    ASSERT_TRUE(table->AssignRange(2, 2, RANGE_TAG::ORDINARY).Succeeded()); // 2, 3
    ASSERT_TRUE(table->AssignRange(6, 2, RANGE_TAG::ORDINARY).Succeeded()); // 6, 7
    table->GetRange(0)->parity = RANGE_PARITY::EVEN;
    ASSERT_TRUE(table->AssignRange(1, 6, RANGE_TAG::ORDINARY).Succeeded()); // 1 to 6
    // The absorbed range leaves an empty entry at its index, so a caller that walks the ranges has
    // to expect null.
    EXPECT_EQ(table->GetRange(1), nullptr) << "absorbed";
    const CRegisterRangeEntry& range = *table->GetRange(0);
    EXPECT_EQ(range.first, 1u);
    // The span ends at 6, but range 1 reached 7, so the result is 1 to 7, seven registers.
    EXPECT_EQ(range.count, 7u) << "up to the end of the second range";
    // Parity describes the first register of a range. It was EVEN with the first at 2, and moving
    // it down to 1 turns it to ODD.
    EXPECT_EQ(range.parity, RANGE_PARITY::ODD) << "its first register moved by one";
    for (uint32_t number = 1; number < 8; ++number)
        EXPECT_EQ(table->OwnerOf(number), 0u);
}

TEST(RegisterRangeTable, GivesEachRegisterItsRowsBank)
{
    const auto table = MakeTable(8);
    ASSERT_TRUE(table->AssignRange(2, 2, RANGE_TAG::ORDINARY).Succeeded());
    EXPECT_EQ(table->BankOfValue(2), g_cNoBank);
    table->GetRange(0)->bank = 2;
    EXPECT_EQ(table->BankOfValue(2), 2u);
    // The bank is set for the first register of the range, and the next one is a row further: 2 +
    // 1 = 3.
    EXPECT_EQ(table->BankOfValue(3), 3u);
    EXPECT_EQ(table->BankOfValue(5), g_cNoBank);
}

TEST(IntervalRangeTable, InterferesWhenClosedIntervalsOverlap)
{
    const auto table = MakeTable(8);
    table->SetInterval(0, 3, 5);
    // Intervals include both ends, so [3, 5] and [5, 9] share position 5, while [3, 5] and [6, 9]
    // share none.
    table->SetInterval(1, 5, 9);
    table->SetInterval(2, 6, 9);
    EXPECT_TRUE(table->Interferes(0, 1)) << "touching";
    EXPECT_TRUE(table->Interferes(1, 0));
    EXPECT_FALSE(table->Interferes(0, 2));
    EXPECT_FALSE(table->Interferes(2, 0));
    table->SetInterval(3, 7, 2); // an interval that never was
    EXPECT_TRUE(table->Interferes(3, 3)) << "a register and itself, whatever its positions";
}

TEST(IntervalRangeTable, MergesSetsOwnersIntervalsAndParity)
{
    const auto table = MakeTable(8);
    ASSERT_TRUE(table->AssignRange(5, 1, RANGE_TAG::ORDINARY).Succeeded()); // range 0: 5
    ASSERT_TRUE(table->AssignRange(2, 2, RANGE_TAG::ORDINARY).Succeeded()); // range 1: 2, 3
    table->GetRange(0)->parity = RANGE_PARITY::EVEN;
    table->SetInterval(5, 10, 12);
    table->SetInterval(3, 4, 6);
    table->SetInterval(4, 7, 11);

    // Range 0 goes into range 1 at offset 1, so its register 5 lands on 2 + 1 = 3 and the two
    // become one set.
    table->Merge(0, 1, 1);
    EXPECT_EQ(table->GetRange(0), nullptr);
    EXPECT_EQ(table->FindRoot(5), table->FindRoot(3));
    EXPECT_EQ(table->OwnerOf(5), 1u);
    // The joined interval covers both: the smaller start of 10 and 4, and the greater end of 12
    // and 6.
    EXPECT_EQ(table->GetFirstPosition(3), 4);
    EXPECT_EQ(table->GetLastPosition(3), 12);
    // Register 5 had to be EVEN and now sits one past the first register of range 1, so that first
    // register must be ODD.
    EXPECT_EQ(table->GetRange(1)->parity, RANGE_PARITY::ODD);
    // 5 now answers with the interval of its root, 3.
    EXPECT_TRUE(table->Interferes(5, 4));
}

TEST(IntervalRangeTable, RefusedAllocationsGiveOutOfMemoryAndLeakNothing)
{
    TARN::Test::FailEachAllocationInTurn([] {
        CRefPtr<CIntervalRangeTable> table;
        TARN_TRY(CIntervalRangeTable::Create(MakePlatform(RENDER_CORE_FAMILY::LOOM_B), 40, table));
        // Spans of two registers that don't overlap make twenty separate ranges, so none is
        // absorbed.
        for (uint32_t first = 0; first < 40; first += 2)
        {
            const ErrorCode status = table->AssignRange(first, 2, RANGE_TAG::ORDINARY);
            // The status is checked before TARN_TRY can leave the callback, so that an error of
            // another kind is recorded.
            EXPECT_TRUE(status.Succeeded() || status.IsOutOfMemory());
            TARN_TRY(status);
        }
        return ErrorCode::Ok();
    });
}

} // namespace
} // namespace TARN
