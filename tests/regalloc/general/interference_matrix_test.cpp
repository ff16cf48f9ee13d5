/*
 * Checks the interference matrix against rows kept as std::set, and checks what it reports when
 * memory is refused. The random test draws one edit per step, applies it to a row of the matrix
 * and to the matching set, and compares all rows at intervals and at the end through walks, point
 * tests, counts and row equality. The second test repeats a fixed series of edits, refusing a
 * later allocation in each round, until a round passes with no refusal. Every edit to the matrix
 * needs its twin on the sets, or later comparisons fail for the wrong reason.
 */
#include "regalloc/general/interference_matrix.h"
#include "tests/support/allocation_failure.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

namespace TARN::Test
{
namespace
{

/// A matrix and the same rows as plain ordered sets.
struct SMatrixBench
{
    // Uses EXPECT because the fatal assertions of GoogleTest return from the function, which a
    // constructor does not allow.
    SMatrixBench(uint32_t rows, uint32_t registers) : expected(rows) { EXPECT_TRUE(matrix.Initialize(registers)); }

    // A fatal failure here returns from this helper only; the calling test goes on.
    void ExpectSameRows(const char* step) const
    {
        for (uint32_t row = 0; row < expected.size(); ++row)
        {
            SCOPED_TRACE(testing::Message() << step << ", row " << row);
            // In increasing order without repeats, so the walk of the matrix row must give its
            // members in the same way.
            const std::vector<uint32_t> wanted(expected[row].begin(), expected[row].end());
            std::vector<uint32_t> walked;
            for (const uint32_t member : matrix.Row(row))
                walked.push_back(member);
            ASSERT_EQ(walked, wanted);
            // From a point: the members at and above it, and only those test true.
            const uint32_t from = wanted.empty() ? 0 : wanted[wanted.size() / 2];
            // The point is the middle member: for 3, 8 and 20 it is 8, and the walk must give 8
            // and 20.
            std::vector<uint32_t> above;
            for (const uint32_t member : matrix.Row(row).From(from))
                above.push_back(member);
            ASSERT_EQ(above, std::vector<uint32_t>(expected[row].lower_bound(from), expected[row].end()));
            for (const uint32_t member : wanted)
            {
                ASSERT_TRUE(matrix.Test(row, member));
                // Looks for a stray bit just above a member, unless that number is a member as
                // well.
                ASSERT_FALSE(matrix.Test(row, member + 1) && !expected[row].contains(member + 1));
                // The row holds the member, but a view that starts one above it must hide it.
                ASSERT_EQ(matrix.Row(row).From(member + 1).Test(member), false);
            }
            ASSERT_EQ(matrix.Row(row).IsEmpty(), wanted.empty());
            ASSERT_EQ(matrix.Row(row).Count(), wanted.size());
        }
    }

    CInterferenceMatrix matrix;
    std::vector<std::set<uint32_t>> expected;
};

TEST(InterferenceMatrix, HoldsWhatOrderedSetsHoldInRandomEdits)
{
    // Rows over a few registers stay lists; rows over many members, near together or far apart, take pages, and
    // some shrink again through clears and renames.
    for (const uint32_t registers : {40u, 300u, 70000u})
    {
        for (uint32_t trial = 0; trial < 12; ++trial)
        {
            SCOPED_TRACE(testing::Message() << registers << " registers, trial " << trial);
            // A different sequence for each trial, the same in every run.
            std::mt19937 random(trial * 7919 + registers);
            const auto pick = [&](uint32_t count) { return static_cast<uint32_t>(random() % count); };
            constexpr uint32_t ROWS = 24;
            SMatrixBench bench(ROWS, registers);
            ASSERT_FALSE(bench.matrix.MayHoldOwnRegisters());
            for (uint32_t step = 0; step < 3000; ++step)
            {
                const uint32_t row = pick(ROWS);
                // Out of 100 draws, about 8 set many members, 62 set one, 15 clear one, 6 unite
                // rows, 4 absorb a row, 3 clear a row and 2 rename members.
                const uint32_t kind = pick(100);
                if (kind < 8)
                {
                    // Many members at once, in increasing order, two of them (or numbers outside them) left out.
                    std::set<uint32_t> members;
                    // At least one member is drawn, so `listed` is never empty and `pick` is never
                    // given zero below. Repeated draws fall together in the set, and three in four
                    // land in a window that starts at the row's share of the registers: row 12 of
                    // 24 over 300 registers starts at 150.
                    for (uint32_t count = 1 + pick(pick(2) == 0 ? 20 : 150); count > 0; --count)
                        members.insert(pick(4) == 0 ? pick(registers)
                                                    : std::min(registers - 1, row * registers / ROWS + pick(200)));
                    const std::vector<uint32_t> listed(members.begin(), members.end());
                    // UINT32_MAX stands for no member, as all members are below `registers`. The
                    // second number is always a listed one and may equal the first, so a list of
                    // one member adds nothing.
                    const uint32_t skipped = pick(2) == 0 ? listed[pick(listed.size())] : UINT32_MAX;
                    const uint32_t alsoSkipped = listed[pick(listed.size())];
                    bench.matrix.SetMembers(row, listed, skipped, alsoSkipped);
                    for (const uint32_t member : listed)
                    {
                        if (member != skipped && member != alsoSkipped)
                            bench.expected[row].insert(member);
                    }
                }
                else if (kind < 70)
                {
                    // Members clustered near the row's own number, with some far away and a few beyond the registers that
                    // the matrix was made for.
                    const uint32_t member = pick(50) == 0  ? registers + pick(3000)
                                            : pick(4) == 0 ? pick(registers)
                                                           : std::min(registers - 1, row * registers / ROWS + pick(90));
                    bench.matrix.Set(row, member);
                    bench.expected[row].insert(member);
                }
                else if (kind < 85)
                {
                    // One time in three, or when the row is empty, the register may not be in the
                    // row, and clearing it must change nothing.
                    const uint32_t member = bench.expected[row].empty() || pick(3) == 0
                                                ? pick(registers)
                                                : *std::next(bench.expected[row].begin(), pick(bench.expected[row].size()));
                    bench.matrix.Clear(row, member);
                    bench.expected[row].erase(member);
                }
                else if (kind < 91)
                {
                    const uint32_t from = pick(ROWS);
                    bench.matrix.Unite(row, from);
                    bench.expected[row].insert(bench.expected[from].begin(), bench.expected[from].end());
                }
                else if (kind < 95)
                {
                    // The row that is absorbed is left empty, whichever of the two is longer.
                    const uint32_t from = pick(ROWS);
                    bench.matrix.Absorb(row, from);
                    // For a row absorbed into itself nothing is copied, but the clear below still
                    // runs: it is expected to end empty.
                    if (from != row)
                        bench.expected[row].insert(bench.expected[from].begin(), bench.expected[from].end());
                    bench.expected[from].clear();
                }
                else if (kind < 98)
                {
                    bench.matrix.ClearRow(row);
                    bench.expected[row].clear();
                }
                else
                {
                    // Each name is its own name: registers are joined in groups named by their lowest member.
                    std::vector<uint32_t> names(registers);
                    const uint32_t group = 1 + pick(40);
                    // With groups of 5, register 13 is named 13 or 10, while 10 is named 10
                    // whichever way the draw goes.
                    for (uint32_t number = 0; number < registers; ++number)
                        names[number] = pick(2) == 0 ? number : number - number % group;
                    for (uint32_t number = 0; number < registers; ++number)
                        names[number] = names[names[number]];
                    bench.matrix.RenameMembers(row, names);
                    // Members beyond the list of names keep their numbers, and members given the
                    // same name become one: 10 and 13 may both end as 10.
                    std::set<uint32_t> renamed;
                    for (const uint32_t member : bench.expected[row])
                        renamed.insert(member < names.size() ? names[member] : member);
                    bench.expected[row] = renamed;
                }
                // Comparing every row member by member is slow, so it is done at steps 499, 999
                // and so on, not after each edit.
                if (step % 500 == 499)
                    bench.ExpectSameRows("edits");
                ASSERT_FALSE(bench.matrix.HasFailed());
                // The merges of a coalescing run trust the matrix when it says that no row holds its own register.
                bool holdsOwnRegister = false;
                for (uint32_t number = 0; number < ROWS; ++number)
                    holdsOwnRegister = holdsOwnRegister || bench.expected[number].contains(number);
                // Checked in one direction only: the matrix may answer true when no row holds its
                // own number, but must not answer false when one does.
                ASSERT_TRUE(!holdsOwnRegister || bench.matrix.MayHoldOwnRegisters()) << "step " << step;
            }
            bench.ExpectSameRows("the end");
            for (uint32_t row = 0; row < ROWS; ++row)
            {
                // All ordered pairs, each row with itself included, so equality must depend on the
                // members and not on the edits that led to them.
                for (uint32_t other = 0; other < ROWS; ++other)
                    ASSERT_EQ(bench.matrix.Row(row) == bench.matrix.Row(other), bench.expected[row] == bench.expected[other]);
            }
        }
    }
}

TEST(InterferenceMatrix, ReportsARefusedRowAndLeaksNothing)
{
    // Has no upper limit: each round lets one more allocation through, and the first round without
    // a refusal returns.
    for (uint64_t permitted = 0;; ++permitted)
    {
        SCOPED_TRACE(testing::Message() << "refusing allocation " << permitted);
        // Outlives the inner scope, so that the matrix has given back its memory before the live
        // blocks are counted.
        CAllocationWatch watch;
        bool hasFailed = false;
        bool isReported = false;
        {
            CInterferenceMatrix matrix;
            watch.FailAfter(permitted);
            bool isMade = matrix.Initialize(5000);
            // Edits go on after a refusal, so a matrix that has failed must still take them. Row 3
            // is united with the changed row at each step and so gathers all the members, well
            // past the length of a list.
            for (uint32_t member = 0; isMade && member < 4 * CInterferenceMatrix::MAX_LISTED; ++member)
            {
                matrix.Set(member % 3, member * 17);
                matrix.Unite(3, member % 3);
                // Member 6 moves row 0 into row 4, member 13 row 1 into row 5, and member 20 row 2
                // into row 4, so absorbing meets both empty and filled targets.
                if (member % 7 == 6)
                    matrix.Absorb(4 + member % 2, member % 3);
            }
            // Both results are read here because the matrix is gone after this scope.
            hasFailed = watch.HasFailed();
            isReported = !isMade || matrix.HasFailed();
            watch.StopFailing();
        }
        ASSERT_EQ(watch.LiveBlocks(), 0) << "memory was leaked";
        // Holds both ways: a refusal must be reported, and no failure may be reported without one.
        ASSERT_EQ(isReported, hasFailed);
        if (!hasFailed)
            return;
    }
}

} // namespace
} // namespace TARN::Test
