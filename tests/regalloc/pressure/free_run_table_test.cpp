#include "regalloc/pressure/assigners/free_run_table.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace TARN
{
namespace
{

using Runs = std::vector<std::pair<uint32_t, uint32_t>>;

struct STakeCase
{
    const char* name;
    Runs pushed;
    HALF_CLASS parity;
    uint32_t length;
    int32_t start;
    /// What the table holds afterwards: the count of each length from 1 to 6.
    std::vector<uint32_t> counts;
};

TEST(FreeRunTable, TakesAnExactRunOrSplitsTheNextLongerOne)
{
    using enum HALF_CLASS;
    const STakeCase cases[] = {
        {"exact length, lowest start first", {{3, 2}, {9, 2}}, ANY, 2, 3, {0, 1, 0, 0, 0, 0}},
        {"exact length with an even start", {{3, 2}, {8, 2}}, FIRST_PAIR, 2, 8, {0, 1, 0, 0, 0, 0}},
        {"exact length with an odd start", {{4, 2}, {9, 2}}, SECOND_PAIR, 2, 9, {0, 1, 0, 0, 0, 0}},
        {"a longer run gives its tail back", {{10, 5}}, ANY, 2, 10, {0, 0, 1, 0, 0, 0}},
        // The even run of 2 does not suit; the run of 4 at 6 starts one later, its first register and tail go back.
        {"a longer run of the wrong parity", {{2, 2}, {6, 4}}, SECOND_PAIR, 2, 7, {2, 1, 0, 0, 0, 0}},
        {"the shortest longer run serves", {{20, 6}, {30, 3}}, ANY, 2, 30, {1, 0, 0, 0, 0, 1}},
        {"no run long enough", {{0, 2}, {4, 3}}, ANY, 4, CFreeRunTable::NO_RUN, {0, 1, 1, 0, 0, 0}},
        {"an exact run of the wrong parity falls to a longer one", {{3, 2}, {11, 3}}, FIRST_PAIR, 2, 12, {1, 1, 0, 0, 0, 0}},
    };
    for (const STakeCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        CFreeRunTable table;
        for (const auto& [start, length] : test.pushed)
            table.PushRun(start, length);
        EXPECT_EQ(table.TakeRun(test.parity, test.length), test.start);
        std::vector<uint32_t> counts;
        for (uint32_t length = 1; length <= 6; ++length)
            counts.push_back(table.GetRunCount(length));
        EXPECT_EQ(counts, test.counts);
    }
}

TEST(FreeRunTable, ReservesOnATrialCopyOfTheCounts)
{
    CFreeRunTable table;
    table.PushRun(0, 5);
    table.PushRun(40, 1);
    table.StartTrial();
    // No run of 3: the run of 5 gives one up and leaves a run of 2.
    EXPECT_TRUE(table.TakeRunCount(3));
    EXPECT_EQ(table.GetTrialCount(5), 0u);
    EXPECT_EQ(table.GetTrialCount(2), 1u);
    // The run of 1, then both registers of the run of 2, one at a time.
    for (int taken = 0; taken < 3; ++taken)
        EXPECT_TRUE(table.TakeRunCount(1)) << taken;
    EXPECT_FALSE(table.TakeRunCount(1));
    EXPECT_FALSE(table.TakeRunCount(CFreeRunTable::REGISTER_LIMIT));
    // The table itself is untouched, and a new trial starts from it.
    EXPECT_EQ(table.GetRunCount(5), 1u);
    table.StartTrial();
    EXPECT_EQ(table.GetTrialCount(5), 1u);
}

TEST(FreeRunTable, KeepsNoRunOfTheFullLength)
{
    CFreeRunTable table;
    table.PushRun(0, CFreeRunTable::REGISTER_LIMIT);
    table.PushRun(0, CFreeRunTable::REGISTER_LIMIT - 1);
    EXPECT_EQ(table.GetLargestLength(), CFreeRunTable::REGISTER_LIMIT - 1);
    EXPECT_EQ(table.TakeRun(HALF_CLASS::ANY, CFreeRunTable::REGISTER_LIMIT - 1), 0);
    EXPECT_EQ(table.TakeRun(HALF_CLASS::ANY, 1), CFreeRunTable::NO_RUN);
}

} // namespace
} // namespace TARN
