// The two analyses of the single-block allocator's block: live intervals and the classification of spill candidates, on
// programs in IR text whose registers stand for their values.
#include "ir/register_access.h"
#include "regalloc/single_block/block_live_intervals.h"
#include "regalloc/spilling/spill_classification.h"
#include "regalloc/value_numbering.h"

#include "tests/support/ir/ir_program.h"
#include "tests/support/ir/test_instruction.h"
#include "tests/support/regalloc/random_allocation_program.h"

#include <gtest/gtest.h>

#include <string>

namespace TARN::Test
{
namespace
{

constexpr uint32_t g_cValues = 48;

struct SBlockTables
{
    explicit SBlockTables(std::string_view text)
    {
        ir.AddFunction(text);
        EXPECT_TRUE(ir.status.Succeeded());
        EXPECT_TRUE(blocks.Collect(ir.program).Succeeded());
        EXPECT_TRUE(CIntervalRangeTable::Create(ir.target.GetPlatform(), g_cValues, table).Succeeded());
        EXPECT_TRUE(CValueNumbering::BuildRanges(blocks, false, false, *table).Succeeded());
    }

    CBasicBlock& Block() { return *blocks.Blocks()[0].block; }

    /// "first..last" of each value, "-" for an unset end.
    std::string Interval(uint32_t value) const
    {
        const auto text = [](int32_t position) { return position < 0 ? std::string("-") : std::to_string(position); };
        return text(table->GetFirstPosition(value)) + ".." + text(table->GetLastPosition(value));
    }

    CIRProgram ir;
    CAllocationProgram blocks;
    CRefPtr<CIntervalRangeTable> table;
};

/// An instruction that reports its accesses itself: its destination in a first group, then its source in a tied group, as
/// an instruction whose result is built before it reads its last operand.
class CReportingInstruction final : public CTestInstructionOf<CIRInstruction>
{
public:
    using CTestInstructionOf::CTestInstructionOf;

    CIRInstructionRef Clone() const override { return CloneOf(*this); }
    bool HasRegisterAccessReport() const override { return true; }
    void ReportRegisterAccesses(CRegisterAccessVisitor& visitor) const override
    {
        visitor.AddDestinationWrite(0);
        visitor.EndAccessGroup();
        visitor.AddSourceRead(0);
        visitor.EndTiedAccessGroup();
    }
};

TEST(BlockLiveIntervals, EndEachValueWhereItsLastReaderNeedsIt)
{
    // Positions count from the first instruction (1) to the last (4).
    SBlockTables tables("r32 = ; r33 = r32 ; r34 = r33 r32 ; store r34");
    ASSERT_TRUE(ComputeBlockLiveIntervals(tables.Block(), tables.ir.target.GetPlatform(), 4, *tables.table).Succeeded());
    // A source read last by an ordinary instruction ends just before it, so that its destination may take the register.
    EXPECT_EQ(tables.Interval(32), "1..2");
    EXPECT_EQ(tables.Interval(33), "2..2");
    EXPECT_EQ(tables.Interval(34), "3..3");
    // Payload values live from the block's entry; a value nothing touches has no interval.
    EXPECT_EQ(tables.Interval(2), "-..-");
    EXPECT_EQ(tables.Interval(40), "-..-");

    // A value defined and never read ends where it starts.
    SBlockTables dead("r32 = ; r35 = r32 ; store r32");
    ASSERT_TRUE(ComputeBlockLiveIntervals(dead.Block(), dead.ir.target.GetPlatform(), 4, *dead.table).Succeeded());
    EXPECT_EQ(dead.Interval(35), "2..2");
    EXPECT_EQ(dead.Interval(32), "1..2");
}

TEST(BlockLiveIntervals, KeepSourcesLiveThroughAnInstructionThatNeedsThem)
{
    // A copy of a run goes register by register: its source lives through it.
    SBlockTables split("r32 = ; r34 = r32 ; store r34");
    for (CIRInstruction& instruction : split.Block().Instructions())
    {
        for (SIROperand& operand : instruction.DestinationSlots())
            operand.SetRegisterCount(2);
        for (SIROperand& operand : instruction.CountedSources())
            operand.SetRegisterCount(2);
    }
    CIRPosition(split.Block().Instructions().end()).Previous().Previous()->SetOpcode(IR_OPCODE::COPY);
    ASSERT_TRUE(ComputeBlockLiveIntervals(split.Block(), split.ir.target.GetPlatform(), 4, *split.table).Succeeded());
    EXPECT_EQ(split.Interval(32), "1..2");
    EXPECT_EQ(split.Interval(33), "1..2");

    // An instruction that reports its accesses: a read after its destination was written ends at the instruction itself.
    SBlockTables reported("r32 = ; store r36");
    CBasicBlock& block = reported.Block();
    CRefPtr<CReportingInstruction> instruction;
    ASSERT_TRUE(Initialized(instruction,
                            NewInstruction<CReportingInstruction>(reported.ir.pool, IR_OPCODE::ADD_I32, IR_KIND::ALU, 8u),
                            SOperandCounts{.sources = 1, .destinations = 1})
                    .Succeeded());
    instruction->Source(0) = SIROperand::MakeSource(32);
    instruction->SetDestinationOperand(0, SIROperand::MakeDestination(36));
    ASSERT_TRUE(block.InsertInstructionBefore(CIRPosition(block.Instructions().end()).Previous(), instruction).Succeeded());
    ASSERT_TRUE(ComputeBlockLiveIntervals(block, reported.ir.target.GetPlatform(), 4, *reported.table).Succeeded());
    EXPECT_EQ(reported.Interval(36), "2..2");
    EXPECT_EQ(reported.Interval(32), "1..2");
}

/// How a case changes one instruction of its block after the text is read.
enum class CHANGE : uint8_t
{
    NONE,
    /// Predicated, without the source that would carry what its destination held.
    PREDICATED,
    /// Predicated, with that source.
    PREDICATED_KEEPING_OLD_VALUE,
    /// Given r32 as the source appended after all the others.
    IMPLICIT_SOURCE,
    /// Given r30 as the source appended after all the others, then predicated with the source that carries what its
    /// destination held.
    IMPLICIT_SOURCE_THEN_KEEPING_OLD_VALUE,
};

TEST(SpillClassification, PinsTheValuesThatSpillingWouldNotHelp)
{
    struct SCase
    {
        const char* text;
        std::string pinned;
        uint32_t demand;
        CHANGE change = CHANGE::NONE;
        /// The instruction the change applies to, counted from the block's first.
        uint32_t changed = 0;
    };
    const SCase cases[] = {
        // r32 lives across the place where r33 and r34 start: spilling it frees a register there. The others live only from
        // their definitions to reads with nothing ending between.
        {"r32 = ; r33 = ; r34 = r32 ; r35 = r33 r34 ; store r35 r32", "33 34 35", 1},
        // A value that nothing reads is pinned; every register read counts one and every write takes one back.
        {"r32 = ; r36 = ; store r32 r32", "32 36", 0},
        // A predicated write keeps what its destination held, so the first definition is read there and lives on.
        {"r32 = ; r33 = ; r32 = r33 ; r40 = ; r41 = r40 ; store r41 ; store r32", "33 40 41", 0, CHANGE::PREDICATED, 2},
        // The source that carries the kept value is an ordinary read: the value stays a candidate for spilling.
        {"r32 = ; r33 = ; r32 = r33 ; r40 = ; r41 = r40 ; store r41 ; store r32", "33 40 41", 1,
         CHANGE::PREDICATED_KEEPING_OLD_VALUE, 2},
        // The source appended after all the others has to be in its register where the instruction reads it.
        {"r32 = ; r33 = ; r34 = r32 ; r35 = r33 r34 ; store r35 r32", "32 33 34 35", 2, CHANGE::IMPLICIT_SOURCE, 3},
        // With both, the appended source stays last and is the one pinned, however late the kept value's source came.
        {"r30 = ; r32 = ; r33 = ; r32 = r33 ; r40 = ; r41 = r40 ; store r41 ; store r32 r30", "30 33 40 41", 2,
         CHANGE::IMPLICIT_SOURCE_THEN_KEEPING_OLD_VALUE, 3},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.text);
        SBlockTables tables(test.text);
        if (test.change != CHANGE::NONE)
        {
            uint32_t index = 0;
            for (CIRInstruction& instruction : tables.Block().Instructions())
            {
                if (index++ != test.changed)
                    continue;
                if (test.change == CHANGE::IMPLICIT_SOURCE)
                {
                    ASSERT_TRUE(instruction.AppendImplicitSource(SIROperand::MakeSource(32)).Succeeded());
                    continue;
                }
                if (test.change == CHANGE::IMPLICIT_SOURCE_THEN_KEEPING_OLD_VALUE)
                {
                    ASSERT_TRUE(instruction.AppendImplicitSource(SIROperand::MakeSource(30)).Succeeded());
                }
                static_cast<CTestInstruction&>(instruction).isPredicated = true;
                if (test.change != CHANGE::PREDICATED)
                {
                    instruction.AppendImplicitDestinationReads();
                    ASSERT_EQ(instruction.GetTiedSourceCount(), 1u);
                }
            }
        }
        CBitVector pinned;
        CBitVector copyTargets;
        CBitVector wideValues;
        SSpillClassification classification{.pinned = &pinned, .copyTargets = &copyTargets, .wideValues = &wideValues};
        ASSERT_TRUE(ClassifySpillCandidates(tables.Block(), *tables.table, g_cValues, classification).Succeeded());
        std::string text;
        for (const uint32_t value : pinned)
            text += (text.empty() ? "" : " ") + std::to_string(value);
        EXPECT_EQ(text, test.pinned);
        EXPECT_EQ(classification.demand, test.demand);
        EXPECT_TRUE(copyTargets.IsEmpty());
        EXPECT_TRUE(wideValues.IsEmpty());
    }
}

} // namespace
} // namespace TARN::Test
