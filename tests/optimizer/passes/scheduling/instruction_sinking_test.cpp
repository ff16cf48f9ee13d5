/*
 * Runs CLiveComponentCountPass and checks that it moves an instruction from in front of a
 * conditional into the arm that alone reads it, and leaves it in place where a case expects the
 * move to be barred. A case builds a small program from text, may alter it through a build
 * function, and goes through Sink, which first creates the fixed register versions that the pass
 * takes. The printed program and the number of moves must both match. Further tests look at the
 * live sets and the growth that the pass reports, and refuse each allocation in turn.
 */
#include "optimizer/passes/scheduling/instruction_sinking.h"

#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/analysis/liveness/block_liveness.h"
#include "tests/optimizer/passes/value_pass_fixture.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/ir/test_instruction.h"

#include <tarn/il_register_type.h>

#include <gtest/gtest.h>

namespace TARN
{
namespace
{

struct SSinkCase
{
    const char* name;
    const char* text;
    /// The program after the pass, worked out by hand.
    const char* sunk;
    // Counts an instruction once however many conditionals it enters: in IntoTheInnerConditional
    // r1 goes from block 0 straight to block 2, which is 1.
    uint32_t moved;
    // Alters the blocks built from the text, for what the text does not express, such as a scalar
    // read; null leaves them as written.
    CBlockBuild build = nullptr;
};

ErrorCode Sink(SValueProgram& program, uint32_t& moved, int32_t* growth = nullptr, const SFixedRegisterSets& sets = {})
{
    CFunctionRecord& function = *program.optimizer->GetFirstFunctionRecord();
    CRefPtr<CFixedRegisterVersions> versions;
    // The versions have to exist before the pass runs, since Run takes them as a list; here it has
    // one entry, for the first function.
    TARN_TRY(CFixedRegisterVersions::Create(function, sets, versions));
    const CRefPtr<CFixedRegisterVersions> records[] = {versions};
    return RunPass<CLiveComponentCountPass>(*program.optimizer, [&](CLiveComponentCountPass& pass) {
        const ErrorCode status = pass.Run(records);
        // Read inside the callback, while the pass is at hand, and before the status is returned,
        // so a failed run sets the results too.
        moved = pass.GetChangeCount();
        if (growth)
            *growth = pass.GetGrowth();
        return status;
    });
}

/// Arms of one conditional: `first` then `second`, then the join, where r13 is stored.
#define ARMS(first, second) "if L1 r9 ; " first " ; else L2 ; L1: ; " second " ; L2: ; endif ; store r13"

/// The first instruction of block 0 becomes a read of view 0 with the same operands.
ErrorCode ReadView(SValueProgram& program);

/// The reader of r1 in block 1 reads it as a scalar.
ErrorCode ReadScalar(SValueProgram& program)
{
    for (CIRInstruction& instruction : program.Block(1).Instructions())
    {
        for (SIROperand& source : instruction.SourceSlots())
        {
            // A slot can be absent or hold an immediate, such as the label number of the ELSE, so
            // both are ruled out before the register is compared. The changed read prints as r1.0,
            // and its case expects the sum to stay in block 0 although the arm is its only reader.
            if (source.IsPresent() && !source.IsImmediate() && source.Register() == 1)
                source.SetScalar();
        }
    }
    return ErrorCode::Ok();
}

/// In block 1, r21 is a coarse derivative of r1, which reads the neighbouring lanes.
ErrorCode DeriveInArm(SValueProgram& program)
{
    // The derivative lands behind the arm's `store r21` and in front of the ELSE, as the expected
    // text shows. The order does not matter to the case: what counts is that the only reader of r1
    // is a derivative in the arm.
    return program.Ir(1).Alu(IR_OPCODE::DERIV_X_COARSE, IRRegister(21), IRRegister(1));
}

// In the expected texts a `store` prints as an ADD_I32 without a destination, and the register of
// an `if` as a flag, r9 as f9. Block numbers depend on the arms: an empty second arm shares its
// block with the join, so B2 holds both labels in the first case, while in the second case the arm
// has code and the join becomes B3.
const SSinkCase g_cSinkCases[] = {
    {"IntoTheArmThatReadsIt", "r1 = r5 r6 ; " ARMS("store r1", ""),
     "B0: IF (8) = #0x1 #0x1 f9\nB1: ADD_I32 (8) r1 = r5 r6 ; ADD_I32 (8) = r1 ; ELSE (8) = #0x2\n"
     "B2: LABEL (0) = #0x1 ; LABEL (0) = #0x2 ; END_IF (8) = none ; ADD_I32 (8) = r13",
     1},
    {"ReadInBothArmsStays", "r1 = r5 r6 ; " ARMS("store r1", "store r1"),
     "B0: ADD_I32 (8) r1 = r5 r6 ; IF (8) = #0x1 #0x1 f9\n"
     "B1: ADD_I32 (8) = r1 ; ELSE (8) = #0x2\n"
     "B2: LABEL (0) = #0x1 ; ADD_I32 (8) = r1\n"
     "B3: LABEL (0) = #0x2 ; END_IF (8) = none ; ADD_I32 (8) = r13",
     0},
    {"ReadAfterTheJoinStays", "r1 = r5 r6 ; " ARMS("store r6", "") " ; store r1",
     "B0: ADD_I32 (8) r1 = r5 r6 ; IF (8) = #0x1 #0x1 f9\n"
     "B1: ADD_I32 (8) = r6 ; ELSE (8) = #0x2\n"
     "B2: LABEL (0) = #0x1 ; LABEL (0) = #0x2 ; END_IF (8) = none ; ADD_I32 (8) = r13 ; ADD_I32 (8) = r1",
     0},
    // Moved, it would read the r5 written after it.
    {"SourceWrittenAfterItStays", "r1 = r5 r6 ; r5 = r7 ; " ARMS("store r1", "") " ; store r5",
     "B0: ADD_I32 (8) r1 = r5 r6 ; ADD_I32 (8) r5 = r7 ; IF (8) = #0x1 #0x1 f9\n"
     "B1: ADD_I32 (8) = r1 ; ELSE (8) = #0x2\n"
     "B2: LABEL (0) = #0x1 ; LABEL (0) = #0x2 ; END_IF (8) = none ; ADD_I32 (8) = r13 ; ADD_I32 (8) = r5",
     0},
    {"SourceWrittenTwiceStays", "r5 = r7 ; r1 = r5 r6 ; " ARMS("store r1", "r5 = r8") " ; store r5",
     "B0: ADD_I32 (8) r5 = r7 ; ADD_I32 (8) r1 = r5 r6 ; IF (8) = #0x1 #0x1 f9\n"
     "B1: ADD_I32 (8) = r1 ; ELSE (8) = #0x2\n"
     "B2: LABEL (0) = #0x1 ; ADD_I32 (8) r5 = r8\n"
     "B3: LABEL (0) = #0x2 ; END_IF (8) = none ; ADD_I32 (8) = r13 ; ADD_I32 (8) = r5",
     0},
    // The sum goes first; then its operand follows its one reader.
    {"ChainFollowsItsReader", "r1 = r5 r6 ; r2 = r1 r1 ; " ARMS("store r2", ""),
     "B0: IF (8) = #0x1 #0x1 f9\n"
     "B1: ADD_I32 (8) r1 = r5 r6 ; ADD_I32 (8) r2 = r1 r1 ; ADD_I32 (8) = r2 ; ELSE (8) = #0x2\n"
     "B2: LABEL (0) = #0x1 ; LABEL (0) = #0x2 ; END_IF (8) = none ; ADD_I32 (8) = r13",
     2},
    {"IntoTheInnerConditional",
     "r1 = r5 ; if L1 r9 ; if L3 r8 ; store r1 ; else L4 ; L3: ; L4: ; endif ; else L2 ; L1: ; L2: ; endif ; store r13",
     "B0: IF (8) = #0x1 #0x1 f9\n"
     "B1: IF (8) = #0x3 #0x3 f8\n"
     "B2: ADD_I32 (8) r1 = r5 ; ADD_I32 (8) = r1 ; ELSE (8) = #0x4\n"
     "B3: LABEL (0) = #0x3 ; LABEL (0) = #0x4 ; END_IF (8) = none ; ELSE (8) = #0x2\n"
     "B4: LABEL (0) = #0x1 ; LABEL (0) = #0x2 ; END_IF (8) = none ; ADD_I32 (8) = r13",
     1},
    // Not into the loop that reads it, which would run it each round: to the block in front of the loop.
    {"StopsInFrontOfALoop",
     "r1 = r5 ; if L1 r9 ; loop ; L3: ; store r1 ; break_if L4 r1 ; endloop L3 ; L4: ; else L2 ; L1: ; L2: ; endif ; "
     "store r13",
     "B0: IF (8) = #0x1 #0x1 f9\n"
     "B1: ADD_I32 (8) r1 = r5 ; LOOP (8) =\n"
     "B2: LABEL (0) = #0x3 ; ADD_I32 (8) = r1 ; BREAK_IF (8) = #0x4 #0x4 f1\n"
     "B3: END_LOOP (8) = #0x3\n"
     "B4: LABEL (0) = #0x4 ; ELSE (8) = #0x2\n"
     "B5: LABEL (0) = #0x1 ; LABEL (0) = #0x2 ; END_IF (8) = none ; ADD_I32 (8) = r13",
     1},
    {"ScalarReaderStays", "r1 = r5 r6 ; " ARMS("store r1", ""),
     "B0: ADD_I32 (8) r1 = r5 r6 ; IF (8) = #0x1 #0x1 f9\n"
     "B1: ADD_I32 (8) = r1.0 ; ELSE (8) = #0x2\n"
     "B2: LABEL (0) = #0x1 ; LABEL (0) = #0x2 ; END_IF (8) = none ; ADD_I32 (8) = r13",
     0, ReadScalar},
    {"DerivativeReaderStays", "r1 = r5 r6 ; " ARMS("store r21", ""),
     "B0: ADD_I32 (8) r1 = r5 r6 ; IF (8) = #0x1 #0x1 f9\n"
     "B1: ADD_I32 (8) = r21 ; DERIV_X_COARSE (8) r21 = r1 ; ELSE (8) = #0x2\n"
     "B2: LABEL (0) = #0x1 ; LABEL (0) = #0x2 ; END_IF (8) = none ; ADD_I32 (8) = r13",
     0, DeriveInArm},
    {"ViewReadMoves", "r1 = r5 ; " ARMS("store r1", ""),
     "B0: IF (8) = #0x1 #0x1 f9\n"
     "B1: LOAD_RAW (8) r1 = r5 ; ADD_I32 (8) = r1 ; ELSE (8) = #0x2\n"
     "B2: LABEL (0) = #0x1 ; LABEL (0) = #0x2 ; END_IF (8) = none ; ADD_I32 (8) = r13",
     1, ReadView},
    {"ViewReadBeforeAStoreStays", "r1 = r5 ; store r6 ; " ARMS("store r1", ""),
     "B0: LOAD_RAW (8) r1 = r5 ; ADD_I32 (8) = r6 ; IF (8) = #0x1 #0x1 f9\n"
     "B1: ADD_I32 (8) = r1 ; ELSE (8) = #0x2\n"
     "B2: LABEL (0) = #0x1 ; LABEL (0) = #0x2 ; END_IF (8) = none ; ADD_I32 (8) = r13",
     0, ReadView},
    {"ViewReadAcrossAStoreInAnInnerArmStays",
     "r1 = r5 ; if L1 r9 ; if L3 r8 ; store r6 ; else L4 ; L3: ; L4: ; endif ; store r1 ; else L2 ; L1: ; L2: ; endif ; "
     "store r13",
     "B0: LOAD_RAW (8) r1 = r5 ; IF (8) = #0x1 #0x1 f9\n"
     "B1: IF (8) = #0x3 #0x3 f8\n"
     "B2: ADD_I32 (8) = r6 ; ELSE (8) = #0x4\n"
     "B3: LABEL (0) = #0x3 ; LABEL (0) = #0x4 ; END_IF (8) = none ; ADD_I32 (8) = r1 ; ELSE (8) = #0x2\n"
     "B4: LABEL (0) = #0x1 ; LABEL (0) = #0x2 ; END_IF (8) = none ; ADD_I32 (8) = r13",
     0, ReadView},
};

#undef ARMS

class InstructionSinking : public testing::TestWithParam<SSinkCase>
{
};

TEST_P(InstructionSinking, MovesInstructionsToTheirReaders)
{
    const SSinkCase& test = GetParam();
    SValueProgram program;
    ASSERT_TRUE(program.Build(test.text, test.build).Succeeded());
    uint32_t moved = 0;
    ASSERT_TRUE(Sink(program, moved).Succeeded());
    // The whole print is compared, so an instruction that reaches the right block but lands behind
    // its reader fails as well.
    EXPECT_EQ(program.Print(), test.sunk);
    // ChainFollowsItsReader expects 2: r1 can follow only once r2, its one reader, has moved into
    // the arm.
    EXPECT_EQ(moved, test.moved);
}

INSTANTIATE_TEST_SUITE_P(Programs, InstructionSinking, testing::ValuesIn(g_cSinkCases),
                         [](const auto& test) { return test.param.name; });

std::string ListLive(const CSparseBitSet& set)
{
    std::string text;
    // FindNextSet gives a number not below Size() when no further bit is set, which ends the loop.
    // Numbers come out in rising order, and an empty set gives an empty text.
    for (uint32_t number = set.FindNextSet(0); number < set.Size(); number = set.FindNextSet(number + 1))
        text += (text.empty() ? "r" : " r") + std::to_string(number);
    return text;
}

// The live sets follow the move: what the sum reads, which its block reads too, is live into the arm in place of the sum,
// one row more on entry.
TEST(InstructionSinking, KeepsTheLiveSetsAndReportsTheGrowth)
{
    SValueProgram program;
    ASSERT_TRUE(program
                    .Build("r5 = ; r6 = ; r1 = r5 r6 ; store r5 r6 ; "
                           "if L1 r9 ; store r1 ; else L2 ; L1: ; L2: ; endif ; store r13",
                           nullptr)
                    .Succeeded());
    // The sets have to be there before the pass runs, because the test is about the pass keeping
    // them up to date.
    ASSERT_TRUE(ComputeLiveness(program).Succeeded());
    // Both references are taken before the move and read after it, without computing liveness
    // again, so what they show afterwards is the pass's own update.
    const CBlockLiveness& entry = *FindBlockLiveness(program.Block(0));
    const CBlockLiveness& arm = *FindBlockLiveness(program.Block(1));
    // r13 is live through the arm because the store after the join reads it; it stays in the set
    // whatever moves.
    ASSERT_EQ(ListLive(arm.liveIn), "r1 r13");
    uint32_t moved = 0;
    int32_t growth = 0;
    ASSERT_TRUE(Sink(program, moved, &growth).Succeeded());
    EXPECT_EQ(moved, 1u);
    EXPECT_EQ(ListLive(arm.liveIn), "r5 r6 r13");
    EXPECT_FALSE(entry.liveOut.Test(1));
    EXPECT_TRUE(entry.liveOut.Test(5) && entry.liveOut.Test(6));
    // The arm's set went from r1 r13 to r5 r6 r13: one register leaves and two come in, so the
    // growth is 2 - 1 = 1.
    EXPECT_EQ(growth, 1);
}

TEST(InstructionSinkingUnderRefusals, ReportsOutOfMemoryAndLeaksNothing)
{
    for (const SSinkCase& test : g_cSinkCases)
    {
        SCOPED_TRACE(test.name);
        TARN::Test::FailEachAllocationInTurn([&]() -> ErrorCode {
            // Built anew in each attempt, because the pass changes the program. This also puts the
            // allocations of Build and of the case's build function among those refused.
            SValueProgram program;
            TARN_TRY(program.Build(test.text, test.build));
            uint32_t moved = 0;
            return Sink(program, moved);
        });
    }
}

/// A read of view 0.
class CViewRead final : public CTestInstructionOf<CIRInstruction>
{
public:
    using CTestInstructionOf::CTestInstructionOf;

    // Only the resource kind is overridden; the position and the side effects are left to the base
    // class.
    IL_REGISTER_TYPE GetResourceKind() const override { return IL_REGISTER_TYPE::UAV; }
};

// The first instruction must have a destination and a source, like `r1 = r5` in the cases that use
// this; a second source would be lost. Of these cases only ViewReadMoves expects a move. In
// ViewReadAcrossAStoreInAnInnerArmStays the store is in block 2, on just one of the ways from
// block 0 to the reader in block 3, and that is enough to keep the read in place.
ErrorCode ReadView(SValueProgram& program)
{
    CBasicBlock& block = program.Block(0);
    const CIRPosition first = block.begin();
    CRefPtr<CViewRead> read;
    // The operand counts provide the one source slot and the one destination slot that are filled
    // next.
    TARN_TRY(Initialized(read, NewInstruction<CViewRead>(program.optimizer->Pool(), IR_OPCODE::LOAD_RAW, IR_KIND::ALU, 8u),
                         SOperandCounts{.sources = 1, .destinations = 1}));
    // The operands are taken over while the old instruction is still in the block, so the readers
    // of r1 find it written as before.
    read->SetDestinationOperand(0, first->Destination(0));
    read->Source(0) = first->Source(0);
    return block.ReplaceInstruction(first, read);
}

} // namespace
} // namespace TARN
