/*
 * Feeds the visitor one instruction at a time and compares the interference edges it leaves in a
 * table with a written list. Most tests fill a live set with what is live after the instruction,
 * report its reads and writes, close the access group and then call UpdateLiveSets, which adds the
 * edges and turns the set into what is live before the instruction. The multi-register test needs
 * no live set, since its edges come from the operands alone.
 */
#include "regalloc/general/interference_access_visitor.h"

#include "optimizer/analysis/sparse_sets/sparse_bit_set.h"
#include "regalloc/general/range_interference_table.h"
#include "support/containers/sparse_index_set.h"
#include "tests/support/compiler/test_target.h"
#include "tests/support/ir/operand_text.h"
#include "tests/support/ir/test_instruction.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace TARN
{
namespace
{

// Sizes the table, the live set and the flag vector alike, so a register number in these tests has
// to stay below it; the highest used is r10, the last part of r8:x3.
constexpr uint32_t g_cValues = 16;

// Table, live set and instruction pool for one case; a fresh bench per loop turn keeps edges of
// one case out of the next. A test declares it before the instructions it makes, because locals
// are destroyed in reverse order and the pool has to outlive them.
struct SVisitorBench
{
    CObjectPool pool;

    SVisitorBench()
    {
        // EXPECT rather than ASSERT, because ASSERT returns from the function, which a constructor
        // does not allow.
        EXPECT_TRUE(CRangeInterferenceTable::Create(MakePlatform(RENDER_CORE_FAMILY::LOOM_C), g_cValues, table).Succeeded());
        live.Resize(g_cValues);
        EXPECT_TRUE(pool.Initialize());
    }

    // The counts have to agree with the text: "r1 = r2 tied=r6" has two sources, the tied one
    // being source 1.
    CRefPtr<CTestInstruction> Make(const char* operands, SOperandCounts counts)
    {
        CRefPtr<CTestInstruction> made = MakeTestInstruction(pool, IR_OPCODE::ADD_F32, counts);
        SetOperands(*made, operands);
        return made;
    }

    /// The edges of the table, each once, as "a-b".
    std::vector<std::string> Edges() const
    {
        std::vector<std::string> edges;
        // Only bits above the row's own number are read, so an edge between 4 and 1 appears once,
        // as "1-4". The result is ordered by first and then second value, and expected lists have
        // to follow that order.
        for (uint32_t first = 0; first < g_cValues; ++first)
        {
            for (uint32_t second = first + 1; second < g_cValues; ++second)
            {
                if (table->Row(first).Test(second))
                    edges.push_back(std::to_string(first) + "-" + std::to_string(second));
            }
        }
        return edges;
    }

    CRefPtr<CRangeInterferenceTable> table;
    // Live after the instruction until UpdateLiveSets runs, live before it from then on.
    CSparseBitSet live;
};

TEST(InterferenceAccessVisitor, AWriteMeetsWhatIsLiveThenLeavesAndItsReadsBecomeLive)
{
    SVisitorBench bench;
    CRefPtr<CTestInstruction> add = bench.Make("r1 = r2 r3", {.sources = 2, .destinations = 1});
    bench.live.Set(4);
    bench.live.Set(5);
    // The null and empty arguments leave out the second set, the class bytes and the flag values,
    // which later tests pass in.
    CInterferenceAccessVisitor visitor(*add, *bench.table, nullptr, nullptr, {}, nullptr);
    visitor.AddSourceRead(0);
    visitor.AddSourceRead(1);
    visitor.AddDestinationWrite(0);
    visitor.EndAccessGroup();
    ASSERT_TRUE(visitor.IsOk());
    // The set {4, 5} gains r2 and r3. No 1-2 or 1-3 edge is expected, since neither source lives
    // past the add and r1 may take the register of either.
    ASSERT_TRUE(visitor.UpdateLiveSets(bench.live, false).Succeeded());
    // r1 was not live (nothing reads it): it still meets r4 and r5, and stays out.
    EXPECT_EQ(bench.Edges(), (std::vector<std::string>{"1-4", "1-5"}));
    EXPECT_FALSE(bench.live.Test(1));
    EXPECT_TRUE(bench.live.Test(2) && bench.live.Test(3) && bench.live.Test(4));
}

TEST(InterferenceAccessVisitor, APredicatedWriteSharesOnlyTheCopyOfItsOldValueWithASourceThatLivesOn)
{
    // r1 keeps r6 where the predicate is off, and r6 lives on past the instruction. The copy of r6 into r1 may share its
    // register, but the predicated write itself then changes that register: there r1 must meet r6 as it meets r4.
    for (const bool isCopy : {true, false})
    {
        SVisitorBench bench;
        CRefPtr<CTestInstruction> select = bench.Make("r1 = r2 tied=r6", {.sources = 2, .destinations = 1});
        select->isPredicated = true;
        // Confirms that the old value of destination 0 is found in r6, which the tied group below
        // depends on.
        ASSERT_EQ(select->Source(select->ClassifyOperandAccess(0, 0).source).Register(), 6u);
        bench.live.Set(4);
        bench.live.Set(6);
        CInterferenceAccessVisitor visitor(*select, *bench.table, nullptr, nullptr, {}, nullptr);
        visitor.AddDestinationWrite(0);
        if (isCopy)
        {
            // Source 1 is the tied r6. Closing with EndTiedAccessGroup exempts that pair alone: r4
            // is just as live and still gets its edge.
            visitor.AddSourceRead(1);
            visitor.EndTiedAccessGroup();
        }
        else
        {
            // The write itself reads r2, and an ordinary group makes no exception for r6, so 1-6
            // is expected as well.
            visitor.AddSourceRead(0);
            visitor.EndAccessGroup();
        }
        ASSERT_TRUE(visitor.UpdateLiveSets(bench.live, false).Succeeded());
        const std::vector<std::string> expected =
            isCopy ? std::vector<std::string>{"1-4"} : std::vector<std::string>{"1-4", "1-6"};
        EXPECT_EQ(bench.Edges(), expected) << (isCopy ? "the copy" : "the write");
        EXPECT_TRUE(bench.live.Test(6));
        EXPECT_FALSE(bench.live.Test(1));
    }
}

TEST(InterferenceAccessVisitor, TwoResultsOfOneNativeInstructionMeetEvenUnread)
{
    SVisitorBench bench;
    CRefPtr<CTestInstruction> pair = bench.Make("r1 r2 = r3", {.sources = 1, .destinations = 2});
    // Only r1 is read later. The edge to r2 must come from both being written in one group, as
    // sharing a register would let one result overwrite the other.
    bench.live.Set(1);
    CInterferenceAccessVisitor visitor(*pair, *bench.table, nullptr, nullptr, {}, nullptr);
    visitor.AddSourceRead(0);
    visitor.AddDestinationWrite(0);
    visitor.AddDestinationWrite(1);
    visitor.EndAccessGroup();
    ASSERT_TRUE(visitor.UpdateLiveSets(bench.live, false).Succeeded());
    EXPECT_EQ(bench.Edges(), (std::vector<std::string>{"1-2"}));
}

TEST(InterferenceAccessVisitor, TheSecondSetMeetsEveryWriteButOfItsOwnSharedClass)
{
    // Class bytes of 2 and more keep values of one class apart from the second set; 0 and 1 never do.
    const std::pair<std::vector<uint8_t>, std::vector<std::string>> cases[] = {
        {{0, 2, 0, 0, 0, 0, 0, 2}, {"1-6"}},
        {{0, 1, 0, 0, 0, 0, 1, 1}, {"1-6", "1-7"}},
        {{0, 3, 0, 0, 0, 0, 3, 2}, {"1-7"}},
    };
    for (const auto& [classes, edges] : cases)
    {
        // A class byte is indexed by value number. In the first case r1 and r7 are both of class
        // 2, so only 1-6 remains; in the second r1, r6 and r7 share class 1, which separates
        // nothing, so both edges appear. The live set stays empty, so every edge comes from the
        // second set.
        SVisitorBench bench;
        CRefPtr<CTestInstruction> add = bench.Make("r1 = r2 r3", {.sources = 2, .destinations = 1});
        CSparseIndexSet second;
        ASSERT_TRUE(second.Insert(6) && second.Insert(7));
        CInterferenceAccessVisitor visitor(*add, *bench.table, nullptr, &second, classes, nullptr);
        visitor.AddDestinationWrite(0);
        visitor.EndAccessGroup();
        // True here, where the other tests pass false: this is the one test with a second set to
        // meet.
        ASSERT_TRUE(visitor.UpdateLiveSets(bench.live, true).Succeeded());
        EXPECT_EQ(bench.Edges(), edges);
    }
}

TEST(InterferenceAccessVisitor, FlagValuesMeetOnlyFlagValues)
{
    SVisitorBench bench;
    CRefPtr<CTestInstruction> add = bench.Make("r1 = r2 r3", {.sources = 2, .destinations = 1});
    CBitVector flags;
    ASSERT_TRUE(flags.Resize(g_cValues));
    // Marks r5 alone as a flag value. r4 and r5 are equally live, so the missing 1-5 edge can only
    // come from this bit.
    flags.Assign(5, true);
    bench.live.Set(4);
    bench.live.Set(5);
    CInterferenceAccessVisitor visitor(*add, *bench.table, nullptr, nullptr, {}, &flags);
    visitor.AddDestinationWrite(0);
    visitor.EndAccessGroup();
    ASSERT_TRUE(visitor.UpdateLiveSets(bench.live, false).Succeeded());
    EXPECT_EQ(bench.Edges(), (std::vector<std::string>{"1-4"}));
}

TEST(InterferenceAccessVisitor, PartsOfAMultiRegisterDestinationMeetLaterSourceParts)
{
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        // Three and three: each destination part meets the later source parts.
        {"r1:x3 = r8:x3", {"1-9", "1-10", "2-10"}},
        // Three and one: every destination part but the last meets the source.
        {"r1:x3 = r8", {"1-8", "2-8"}},
        // Two and three: nothing.
        {"r1:x2 = r8:x3", {}},
    };
    for (const auto& [operands, edges] : cases)
    {
        SCOPED_TRACE(operands);
        SVisitorBench bench;
        CRefPtr<CTestInstruction> wide = bench.Make(operands, {.sources = 1, .destinations = 1});
        CInterferenceAccessVisitor visitor(*wide, *bench.table, nullptr, nullptr, {}, nullptr);
        // The edges fit a move made one register at a time from the lowest part. With three and
        // three, r1 is written while r9 and r10 are still unread, r2 while r10 is, and r3 after
        // all reads. With a single source, r8 is read again for each part, so only the last write
        // may land on it.
        ASSERT_TRUE(visitor.AddMultiRegisterOperandEdges().Succeeded());
        EXPECT_EQ(bench.Edges(), edges);
    }
}

} // namespace
} // namespace TARN
