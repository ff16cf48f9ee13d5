/*
 * Checks how a basic block keeps its instruction list, its list of leading markers and the
 * definition and use chains in step while instructions are added, removed, renamed and copied. The
 * BasicBlock fixture is itself a bench with one block, which tests fill with numbered instructions
 * and print back as text. Tests that need a certain processor family, a pool being torn down or
 * failing allocations build their own bench or block. Origins serve as labels that show where an
 * instruction ended up.
 */
#include "ir/kinds/urb/urb_instruction.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/ir/factory_result.h"
#include "tests/support/ir/ir_bench.h"
#include "tests/support/ir/test_instruction.h"

namespace TARN
{
namespace
{

using enum IR_OPCODE;

class BasicBlock : public testing::Test, protected CIRBench
{
protected:
    CIRInstruction& Add(std::string_view operands) { return Append(MakeTestInstruction(pool, ADD_I32, {2, 0, 1}), operands); }

    /// One instruction for each letter, numbered from 0; a capital marks it removed.
    void Fill(std::string_view letters)
    {
        // Starts from an empty block, so one test can fill it several times and the numbers begin
        // at 0 again.
        block->Instructions().Clear();
        for (const char letter : letters)
        {
            CIRInstruction& instruction = Append(MakeTestInstruction(pool, MOV, {}), "");
            // The size already includes the new instruction, hence the minus one.
            instruction.SetOrigin(block->Instructions().Size() - 1);
            instruction.MarkRemoved(letter == 'X');
        }
    }

    /// The numbers left, with a caret before `position`.
    std::string Show(CIRPosition position) const
    {
        std::string text;
        // The end of the block is never visited, so passing end() prints the numbers without a
        // caret.
        for (CIRPosition each = block->begin(); each != block->end(); ++each)
            text += (each == position ? "^" : "") + std::to_string(each->Origin());
        return text;
    }

    // Blocks made with this bench ask it about call regions, so a test can change the answer
    // through the regions member after its blocks exist.
    SCallRegionInfo GetCallRegionInfo() const override { return regions; }
    SCallRegionInfo regions;
};

// Uses are counted per instruction and not per source: the first add reads r1 twice but is one
// user, and with the second that makes two. GetUse with index 0 gives the newest user. Register
// 200 appears nowhere, yet may be asked about.
TEST_F(BasicBlock, InstructionsEnterAndLeaveTheChainsWithTheBlock)
{
    CIRInstruction& first = Add("r3 = r1 r1");
    CIRInstruction& second = Add("r400 = r1 r3");
    EXPECT_EQ(first.Block(), block.Get());
    EXPECT_EQ(chains->GetDefinition(400), &second);
    EXPECT_EQ(chains->GetUse(1, 0), &second);
    EXPECT_TRUE(chains->HasUseCount(1, 2) && chains->HasMoreUsesThan(1, 1) && chains->HasUseCount(200, 0));
    EXPECT_FALSE(first.RemoveSourceUse(0, *chains)) << "its other source still reads the register";

    // Removing the first add takes away its definition of r3 and its one use of r1, which leaves
    // the second add as the only user.
    block->RemoveInstruction(block->begin());
    EXPECT_EQ(chains->GetDefinition(3), nullptr);
    EXPECT_EQ(chains->CountUses(1), 1u);
    EXPECT_TRUE(features.Has(PROGRAM_FEATURE::HAS_ALU) && features.Has(PROGRAM_FEATURE::HAS_NARROW_INSTRUCTIONS));
    EXPECT_FALSE(features.Has(PROGRAM_FEATURE::HAS_HALVABLE_ALU) || features.Has(PROGRAM_FEATURE::HAS_MEMORY_WRITES));
}

// An instruction that another holder keeps shows whether the block released it: a block whose pool dies next with all that
// it holds leaves it unvisited, unless an object of the pool owns memory elsewhere.
TEST(BasicBlocks, LeaveTheirInstructionsUnreleasedToAPoolThatDiesNext)
{
    struct SCase
    {
        bool isTearingDown;
        bool hasOwner;
        // The test's own reference counts as one. A 1 therefore means that the block released its
        // reference, and a 2 that it left the instruction alone.
        uint32_t referencesLeft;
    };
    for (const SCase& each : {SCase{false, false, 1}, SCase{true, false, 2}, SCase{true, true, 1}})
    {
        SCOPED_TRACE(testing::Message() << "teardown " << each.isTearingDown << ", owner " << each.hasOwner);
        CIRBench bench(RENDER_CORE_FAMILY::LOOM_A);
        const CIRInstructionRef kept = &bench.Append(MakeTestInstruction(bench.pool, MOV, {}), "");
        if (each.hasOwner)
        {
            ASSERT_TRUE(MADE(CreateUrbInstruction, bench.pool, VEC4_URB_WRITE, bench.Platform(), 8, 2, 0, {}));
        }
        // The teardown has to be announced before the block goes, because the block decides at its
        // own destruction whether to release its instructions.
        if (each.isTearingDown)
            bench.pool.BeginTeardown();
        bench.block.Reset();
        EXPECT_EQ(kept->ReferenceCount(), each.referencesLeft);
    }
}

// Register 2 ends with two users, since the second add already reads it and must not be listed
// twice when its other source is renamed.
TEST_F(BasicBlock, RenamingMovesEveryReaderOnce)
{
    CIRInstruction& twice = Add("r3 = r1 r1");
    CIRInstruction& both = Add("r4 = r1 r2");
    CIRInstruction& stale = Add("r5 = r1 #1");
    // Changes the source behind the chains' back, so they still list this instruction under r1.
    // The renaming has to drop the entry without touching r9 or the immediate.
    stale.Source(0).SetRegister(9);

    ASSERT_TRUE(chains->ReplaceAllUses(1, 2).Succeeded());
    EXPECT_TRUE(twice.Source(0).IsRegister(2) && twice.Source(1).IsRegister(2) && both.Source(0).IsRegister(2));
    EXPECT_EQ(stale.Source(1).Immediate(), 1u);
    EXPECT_TRUE(chains->HasUseCount(1, 0) && chains->HasUseCount(2, 2));

    // Resetting clears the uses but keeps the definitions, so r4 is still found.
    ASSERT_TRUE(chains->Reset(10).Succeeded());
    EXPECT_TRUE(chains->HasUseCount(2, 0) && chains->GetDefinition(4) == &both);
}

TEST_F(BasicBlock, WalkersDropTheMarkedInstructionsThatTheyStepOver)
{
    // The walk forward steps off instruction 0, drops 1 and 2 and stops at 3. Number 4 is marked
    // too but was not reached, so it stays.
    Fill("aXXaX");
    EXPECT_EQ(Show(block->SkipRemovedInstructions(block->begin())), "0^34");
    Fill("Xaa");
    EXPECT_EQ(Show(block->SkipRemovedInstructions(block->begin())), "^12");
    Fill("aaXX");
    // Backwards from the end, 3 and 2 are dropped and the result is 1. Called again on the
    // unmarked 1, it just steps back to 0. In a block of marked instructions alone, the first one
    // stays, because nothing lies before it to return.
    EXPECT_EQ(Show(block->RemoveMarkedRun(block->end().Previous())), "0^1");
    EXPECT_EQ(Show(block->RemoveMarkedRun(block->end().Previous())), "^01");
    Fill("XX");
    EXPECT_EQ(Show(block->RemoveMarkedRun(block->end().Previous())), "^0");
    Fill("XaXXa");
    block->PurgeRemovedInstructions();
    EXPECT_EQ(Show(block->end()), "14");
}

// Phi 3 is inserted after phi 2 and lands in front of it, which gives the order 0, 3, 2, 1.
TEST_F(BasicBlock, PhisGoAfterTheLabelAndBeforeEarlierPhis)
{
    Append(MakeTestInstruction(pool, LABEL, {}, 8, IR_KIND::LABEL), "").SetOrigin(0);
    Add("r3 = r1 r2").SetOrigin(1);
    for (const uint32_t origin : {2, 3})
    {
        const auto phi = MakeTestInstruction(pool, PHI, {2, 0, 1}, 8, IR_KIND::PHI);
        phi->SetOrigin(origin);
        ASSERT_TRUE(block->InsertLeadingMarker(phi).Succeeded());
    }
    // With true the insertion point lies behind the phis; with false it lies before them, right
    // after the label, so the removal below hits phi 3. Taking it out of the block has to take it
    // off the marker list as well.
    EXPECT_EQ(Show(block->FindFirstInsertionPoint(true)), "032^1");
    block->RemoveInstruction(block->FindFirstInsertionPoint(false));
    ASSERT_EQ(block->Markers().Size(), 1u);
    EXPECT_EQ(block->Markers().Front()->Origin(), 2u);
}

TEST(BasicBlockHead, AJoinOpensItsBlockFromLoomCOn)
{
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_B, RENDER_CORE_FAMILY::LOOM_C})
    {
        CIRBench bench(family);
        bench.Append(MakeTestInstruction(bench.pool, END_IF, {}, 8, IR_KIND::FLOW_CONTROL), "");
        bench.Append(MakeTestInstruction(bench.pool, JOIN, {}, 8, IR_KIND::FLOW_CONTROL), "");
        // An opcode of that number in another kind opens nothing.
        bench.Append(MakeTestInstruction(bench.pool, END_IF, {}), "");
        // The END_IF opens the block in both families, so the insertion point is at least the
        // second instruction. On LOOM_C it moves past the JOIN too.
        CIRPosition expected = bench.block->begin().Next();
        if (family == RENDER_CORE_FAMILY::LOOM_C)
            ++expected;
        EXPECT_TRUE(bench.block->FindFirstInsertionPoint(true) == expected) << static_cast<uint32_t>(family);
    }
}

// Each inserted instruction takes origin 7 from the add that it is placed before, and the chains
// learn of it at once: the move into r1 shows up as the user of r5.
TEST_F(BasicBlock, InsertedCopiesTakeTheOriginOfTheirPlace)
{
    Add("r3 = r1 r2").SetOrigin(7);
    const CIRPosition add = block->begin();
    ASSERT_TRUE(block->InsertRegisterMarkerBefore(2, 5, add).Succeeded());
    ASSERT_TRUE(block->InsertMoveBefore(16, 2, {}, IR_TYPE::F32, 1, 5, add).Succeeded());
    ASSERT_TRUE(block->InsertCopyBefore(8, 11, 10, add).Succeeded());
    CIRInstructionRef empty;
    // A move with 0 as its second argument puts nothing into the block, so Show prints three
    // insertions and the add. The caller still gets an instruction, one that belongs to no block.
    ASSERT_TRUE(block->InsertMoveBefore(8, 0, {}, IR_TYPE::F32, 8, 9, add, &empty).Succeeded());

    EXPECT_EQ(Show(add), "777^7");
    EXPECT_TRUE(empty && !empty->Block());
    EXPECT_EQ(chains->GetDefinition(5)->Opcode(), UNDEF);
    EXPECT_EQ(chains->GetUse(5, 0), chains->GetDefinition(1));
    EXPECT_EQ(chains->GetUse(10, 0), chains->GetDefinition(11));
}

// Without call regions, even a block that holds a call counts as unflagged. Once there are some,
// the block with the call is flagged, and so is a block that has it as a predecessor, which is why
// the fixture's block changes its answer when the link is added.
TEST_F(BasicBlock, BlocksAroundCallsAreFlaggedOnlyInProgramsWithCallRegions)
{
    const CRefPtr<CBasicBlock> caller = CreateBasicBlock(pool, Platform(), Workarounds(), 1, {}, *chains, *this);
    caller->Contents().holdsCall = true;
    EXPECT_TRUE(caller->IsUnflaggedRegionBlock());
    regions.hasCallRegions = true;
    EXPECT_TRUE(block->IsUnflaggedRegionBlock());
    ASSERT_TRUE(block->Links().predecessors.Append(caller.Get()));
    EXPECT_FALSE(block->IsUnflaggedRegionBlock() || caller->IsUnflaggedRegionBlock());
}

TEST_F(BasicBlock, RunningOutOfMemoryLosesNothing)
{
    TARN::Test::FailEachAllocationInTurn([&] {
        // Everything is built anew inside the lambda, so each run starts clean. The pool and the
        // chains are declared before the block and therefore outlive it, also when a failure
        // returns early.
        CObjectPool ownPool;
        TARN_TRY_ALLOC(ownPool.Initialize());
        const CRefPtr<CDefUseChains> ownChains = CDefUseChains::Create(2);
        TARN_TRY_ALLOC(ownChains);
        ownChains->SetTracking(true);
        const CRefPtr<CBasicBlock> own = CreateBasicBlock(ownPool, Platform(), Workarounds(), 0, {}, *ownChains, *this);
        TARN_TRY_ALLOC(own);
        for (uint32_t round = 0; round < 3; ++round)
        {
            const auto add = MakeTestInstruction(ownPool, ADD_I32, {2, 0, 1});
            TARN_TRY_ALLOC(add);
            // The three rounds write registers 0, 100 and 200 and read 0, 70 and 140, well apart
            // from each other.
            add->SetDestinationRegister(0, 100 * round);
            add->Source(0).SetRegister(70 * round);
            TARN_TRY(own->AppendInstruction(add));
            const ErrorCode status = own->InsertLeadingMarker(MakeTestInstruction(ownPool, PHI, {2, 0, 1}));
            // Checked before the status is passed on, so it also covers a failed insertion: the
            // phi has to be in both lists or in neither. After a successful first round there are
            // one marker and two instructions, 1 + 0 + 1 = 2; after a failed one, 0 + 0 + 1 = 1.
            EXPECT_EQ(own->Markers().Size() + round + 1, own->Instructions().Size());
            TARN_TRY(status);
        }
        return ownChains->ReplaceAllUses(0, 5000);
    });
}

} // namespace
} // namespace TARN
