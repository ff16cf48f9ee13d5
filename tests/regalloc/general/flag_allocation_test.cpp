#include "tests/regalloc/general/general_allocation_rig.h"

#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/grouping/combine_instruction.h"
#include "ir/kinds/scratch/scratch_instruction.h"
#include "regalloc/general/general_register_allocator.h"
#include "regalloc/spilling/rematerialization_analysis.h"
#include "regalloc/spilling/spill_code_inserter.h"
#include "regalloc/value_numbering.h"
#include "regalloc/vec4_maps/vec4_hull_register_map.h"
#include "regalloc/vec4_maps/vec4_vertex_register_map.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/failed_check.h"
#include "tests/support/ir/ir_program.h"
#include "tests/support/ir/operand_text.h"
#include "tests/support/ir/test_instruction.h"
#include "tests/support/regalloc/compile_allocation_check.h"
#include "tests/support/regalloc/flag_pressure.h"
#include "tests/support/regalloc/hand_program.h"
#include "tests/support/regalloc/random_allocation_program.h"
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>

namespace TARN::Test
{
namespace
{

/// Appends to the program's only block: flags 10 and 11 set from r32, then one instruction that reads both, and a third
/// flag that lives on its own.
void AppendFlagUses(CHandAllocation& allocation)
{
    CBasicBlock& block = *CRandomAllocationProgram::Blocks(allocation.ir)[0];
    const CIRPosition last = CIRPosition(block.Instructions().end()).Previous();
    for (const uint32_t flag : {10u, 11u})
    {
        auto compare = MakeTestInstruction(allocation.ir.pool, IR_OPCODE::ADD_I32, {.sources = 1, .flagDestinations = 1});
        ASSERT_TRUE(compare);
        compare->Source(0) = SIROperand::MakeSource(32);
        compare->FlagDestination() = SIROperand::MakeDestination(flag);
        ASSERT_TRUE(block.InsertInstructionBefore(last, compare).Succeeded());
    }
    auto both = MakeTestInstruction(allocation.ir.pool, IR_OPCODE::ADD_I32, {.flagSources = 2, .destinations = 1});
    ASSERT_TRUE(both);
    both->SetDestinationOperand(0, SIROperand::MakeDestination(64));
    both->FlagSource(0) = SIROperand::MakeSource(10);
    both->FlagSource(1) = SIROperand::MakeSource(11);
    ASSERT_TRUE(block.InsertInstructionBefore(last, both).Succeeded());
    auto alone = MakeTestInstruction(allocation.ir.pool, IR_OPCODE::ADD_I32, {.sources = 1, .flagDestinations = 1});
    ASSERT_TRUE(alone);
    alone->Source(0) = SIROperand::MakeSource(64);
    alone->FlagDestination() = SIROperand::MakeDestination(12);
    ASSERT_TRUE(block.InsertInstructionBefore(last, alone).Succeeded());
}

TEST(GeneralRegisterAllocator, PlacesFlagsWithinTheSecondLimit)
{
    // Two flags live at once fit a limit of two; the third lives after them.
    CHandAllocation fits({"r32 = ; r64 = ; store r32 r64"});
    AppendFlagUses(fits);
    EXPECT_EQ(fits.AllocateAndCheck(FinalRequest(8, 2)), Errors());

    // One instruction reads two flags: with room for one, no copying helps and the allocation fails.
    CHandAllocation tight({"r32 = ; r64 = ; store r32 r64"});
    AppendFlagUses(tight);
    EXPECT_EQ(tight.Allocate(FinalRequest(8, 1)).word, ErrorCode::Failed().word);
}

TEST(GeneralRegisterAllocator, CountsTheSecondClassInTheRegistersUsed)
{
    // Twelve flags live at once take twelve second-class registers of sixteen, beyond a main budget of eight that the
    // program's other values fit.
    CHandAllocation allocation({"r32 = ; r64 = ; store r32 r64"});
    AppendLiveFlags(allocation.ir, 12, false);
    EXPECT_EQ(allocation.AllocateAndCheck(FinalRequest(8, 16)), Errors());
    EXPECT_FALSE(allocation.outcome.doesNotFit);
    EXPECT_EQ(allocation.statistics.flagCopies, 0u);
    EXPECT_EQ(allocation.outcome.registersUsed, 12u);
}

/// The flags of a 32-lane program: each instruction runs sixteen lanes, in the lower instance (channel group 0) or the upper
/// (2). `f22 = r32 f20 f21` becomes the join of two flags of sixteen lanes into one of 32, which reads its second source in
/// the upper lanes.
struct SWideFlagCase
{
    const char* what;
    const char* text;
    std::map<uint32_t, uint32_t> groups; ///< the channel group of the instruction that writes each flag
};

/// Makes the hand program a 32-lane one: every instruction sixteen lanes wide, the writers of the flags in `groups` in their
/// channel groups, and the writer of f22 the join of its two flag sources.
void MakeWideFlagProgram(CIRProgram& ir, const std::map<uint32_t, uint32_t>& groups)
{
    constexpr uint32_t g_cInstanceLanes = 16;
    for (CBasicBlock* block : CRandomAllocationProgram::Blocks(ir))
    {
        for (CIRPosition position = block->Instructions().begin(); position != block->Instructions().end(); ++position)
        {
            CIRInstruction& instruction = *position;
            instruction.SetWidth(g_cInstanceLanes);
            if (instruction.GetFlagDestinationCount() != 1)
                continue;
            const uint32_t flag = instruction.FlagDestination().Register();
            if (const auto found = groups.find(flag); found != groups.end())
                instruction.SetChannelGroup(found->second);
            if (flag != 22)
                continue;
            CRefPtr<CIRCombineInstruction> join;
            ASSERT_TRUE(
                CreateCombineInstruction(join, ir.pool, IR_OPCODE::COMBINE_FLAGS, ir.target.GetPlatform(), g_cInstanceLanes, 1, 2)
                    .Succeeded());
            for (uint32_t index = 0; index < 2; ++index)
                join->FlagSource(index).SetRegister(instruction.FlagSource(index).Register());
            join->SetFlagDestinationRegister(flag);
            join->SetDestinationRegister(0, 44);
            ASSERT_TRUE(instruction.RemoveFromDefUse(*ir.chains).Succeeded());
            ASSERT_TRUE(block->InsertInstructionBefore(position, join).Succeeded());
            ASSERT_TRUE(join->RecordDefsAndUses(*ir.chains).Succeeded());
            // The join takes the place of the instruction; the walk goes on from the join.
            position = block->RemoveInstruction(position).Previous();
        }
    }
}

TEST(GeneralRegisterAllocator, AThirtyTwoLaneFlagOfOneRegisterThatTheUpperLanesReachIsOdd)
{
    // The upper sixteen lanes reach a flag register through the lower one's name, by their position: a flag of one register
    // that they read or write has to be the odd one of its pair, or they reach its even neighbour. The join below reads f21
    // in the upper lanes; a flag that the upper instance shares with the lower is written by a compare of the lower.
    const SWideFlagCase cases[] = {
        {"the upper instance's flag written by the upper instance",
         "r32 = ; f20 = r32 ; f21 = r32 ; f22 = r32 f20 f21 ; r40 = r32 f22 ; store r40",
         {{20, 0}, {21, 2}}},
        {"the upper instance's flag written by a compare of the lower",
         "r32 = ; f20 = r32 ; f21 = r32 ; f22 = r32 f20 f21 ; r40 = r32 f22 ; store r40",
         {{20, 0}, {21, 0}}},
        {"one flag for both instances", "r32 = ; f21 = r32 ; f22 = r32 f21 f21 ; r40 = r32 f22 ; store r40", {{21, 0}}},
        {"a merge of a flag that the upper lanes write and one that a compare of the lower writes",
         "r32 = ; r1 = ; f20 = r32 ; if L1 r1 ; f21 = r32 ; else L2 ; L1: ; f23 = r32 ; L2: ; endif ; phi f24 = f21 f23 ; "
         "f22 = r32 f20 f24 ; r40 = r32 f22 ; store r40",
         {{20, 0}, {21, 2}, {23, 0}}},
    };
    for (const SWideFlagCase& test : cases)
    {
        SCOPED_TRACE(test.what);
        CHandAllocation allocation({test.text, {{22, 2}, {44, 2}}});
        ASSERT_NO_FATAL_FAILURE(MakeWideFlagProgram(allocation.ir, test.groups));
        SAllocationRequest request = FinalRequest(16, 4);
        request.isWide = true;
        ASSERT_EQ(allocation.AllocateAndCheck(request), Errors());
        const CIRInstruction* join = nullptr;
        for (CBasicBlock* block : CRandomAllocationProgram::Blocks(allocation.ir))
        {
            for (const CIRInstruction& instruction : block->Instructions())
            {
                if (instruction.Opcode() == IR_OPCODE::COMBINE_FLAGS)
                    join = &instruction;
            }
        }
        ASSERT_TRUE(join);
        EXPECT_EQ(join->FlagSource(1).Register() % 2, 1u) << "f" << join->FlagSource(1).Register();
        EXPECT_EQ(join->FlagDestination().Register() % 2, 0u) << "f" << join->FlagDestination().Register();
    }
}

TEST(GeneralRegisterAllocator, KeepsTheScalarSourcesOfAThreeSourceOperationInHalvesOffItsResult)
{
    // On LoomA a 16-lane multiply-add runs as two 8-lane halves, one after the other, and both read each scalar source. A
    // result in the registers of the two scalars, which die there, would have each half overwrite a scalar that the other
    // still reads. The budget leaves it no other registers unless something is spilled: the multiplicand lives on.
    CHandAllocation allocation({"r32 = ; r34 = ; r35 = ; r36 = r32 r34 r35 ; store r36 r32", {{32, 2}, {36, 2}}},
                               RENDER_CORE_FAMILY::LOOM_A);
    CBasicBlock* block = CRandomAllocationProgram::Blocks(allocation.ir).front();
    CIRPosition position = block->Instructions().begin();
    while (position != block->Instructions().end() && position->GetSourceCount() != 3)
        ++position;
    ASSERT_NE(position, block->Instructions().end());
    CRefPtr<CIRAluInstruction> multiplyAdd;
    ASSERT_TRUE(
        CreateAluInstruction(multiplyAdd, allocation.ir.pool, IR_OPCODE::MAD_F32, allocation.ir.target.GetPlatform(), 16, 2)
            .Succeeded());
    SetOperands(*multiplyAdd, "r36 = r32 r34.0 r35.0");
    multiplyAdd->Source(1).SetRegisterCount(1);
    multiplyAdd->Source(2).SetRegisterCount(1);
    ASSERT_TRUE(position->RemoveFromDefUse(*allocation.ir.chains).Succeeded());
    ASSERT_TRUE(block->InsertInstructionBefore(position, multiplyAdd).Succeeded());
    ASSERT_TRUE(multiplyAdd->RecordDefsAndUses(*allocation.ir.chains).Succeeded());
    block->RemoveInstruction(position);

    ASSERT_EQ(allocation.AllocateAndCheck(FinalRequest(CRandomAllocationProgram::PAYLOAD_REGISTERS + 4)), Errors());
    const uint32_t result = multiplyAdd->Destination(0).Register();
    for (uint32_t source = 1; source <= 2; ++source)
    {
        const uint32_t scalar = multiplyAdd->Source(source).Register();
        EXPECT_TRUE(scalar < result || scalar > result + 1) << "r" << result << " over r" << scalar;
    }
}

TEST(GeneralRegisterAllocator, CopiesFlagsThatOutnumberTheSecondLimitThroughGeneralRegisters)
{
    struct SCase
    {
        uint32_t flags;
        uint32_t secondLimit;
        bool isFinalAttempt;
        bool rewrites = false;
        uint32_t flagRows = 1;
    };
    for (const SCase& test :
         {SCase{5, 2, true}, SCase{5, 1, true}, SCase{6, 4, false}, SCase{3, 1, false}, SCase{4, 2, true, true},
          SCase{3, 1, false, true}, SCase{3, 2, true, false, 2}, SCase{3, 2, false, true, 2}})
    {
        SCOPED_TRACE(std::to_string(test.flags) + " flags of " + std::to_string(test.flagRows) + " in " +
                     std::to_string(test.secondLimit) + (test.rewrites ? ", rewritten" : ""));
        CHandAllocation allocation({"r32 = ; r64 = ; store r32 r64"});
        AppendLiveFlags(allocation.ir, test.flags, test.rewrites, test.flagRows);
        SAllocationRequest request = FinalRequest(16, test.secondLimit);
        request.isFinalAttempt = test.isFinalAttempt;
        // Flags that do not fit are copied out whether or not another compile may follow: it would have no more flags.
        EXPECT_EQ(allocation.AllocateAndCheck(request), Errors());
        EXPECT_FALSE(allocation.outcome.doesNotFit);
        EXPECT_GT(allocation.statistics.spilledRanges, 0u);
        EXPECT_GT(allocation.statistics.flagCopies, 0u);
        // A flag never goes to memory.
        EXPECT_EQ(allocation.statistics.stores, 0u);
        EXPECT_EQ(allocation.statistics.fills, 0u);
        // A spread keeps the lanes that its definition did not write, since a definition on another way may have written
        // them; setting the flag back keeps the bits of the lanes that wait elsewhere, whose value the flag register may
        // hold meanwhile.
        for (const CIRInstruction& instruction : CRandomAllocationProgram::Blocks(allocation.ir)[0]->Instructions())
        {
            if (IsAnyOf(instruction.Opcode(), IR_OPCODE::FLAG_TO_LANES, IR_OPCODE::LANES_TO_FLAG))
            {
                EXPECT_FALSE(instruction.IsNoMask());
            }
        }
    }
}

/// Appends to the program's only block flag 9, set from r32, and flags 10 on, `count` of them, each written by an
/// instruction under a predicate that keeps in the lanes it leaves out the value of flag 9, tied to it as a source. Each is
/// read by an instruction of its own: with `readsAfterAll` after the last write, otherwise right after its write.
void AppendFlagsKeepingAnother(CHandAllocation& allocation, uint32_t count, bool readsAfterAll)
{
    CBasicBlock& block = *CRandomAllocationProgram::Blocks(allocation.ir)[0];
    const CIRPosition last = CIRPosition(block.Instructions().end()).Previous();
    auto first = MakeTestInstruction(allocation.ir.pool, IR_OPCODE::ADD_I32, {.sources = 1, .flagDestinations = 1});
    ASSERT_TRUE(first);
    first->Source(0) = SIROperand::MakeSource(32);
    first->FlagDestination() = SIROperand::MakeDestination(9);
    ASSERT_TRUE(block.InsertInstructionBefore(last, first).Succeeded());
    const auto read = [&](uint32_t flag) {
        auto reader =
            MakeTestInstruction(allocation.ir.pool, IR_OPCODE::ADD_I32, {.sources = 1, .flagSources = 1, .destinations = 1});
        ASSERT_TRUE(reader);
        reader->Source(0) = SIROperand::MakeSource(64);
        reader->FlagSource() = SIROperand::MakeSource(flag);
        reader->SetDestinationOperand(0, SIROperand::MakeDestination(64));
        ASSERT_TRUE(block.InsertInstructionBefore(last, reader).Succeeded());
    };
    for (uint32_t flag = 10; flag < 10 + count; ++flag)
    {
        auto keeping = MakeTestInstruction(allocation.ir.pool, IR_OPCODE::ADD_I32, {.sources = 1, .flagDestinations = 1});
        ASSERT_TRUE(keeping);
        keeping->isPredicated = true;
        keeping->Source(0) = SIROperand::MakeSource(64);
        keeping->FlagDestination() = SIROperand::MakeDestination(flag);
        keeping->AppendImplicitDestinationReads();
        ASSERT_EQ(keeping->GetTiedFlagSourceCount(), 1u);
        keeping->FlagSources().back().SetRegister(9);
        ASSERT_TRUE(block.InsertInstructionBefore(last, keeping).Succeeded());
        if (!readsAfterAll)
            read(flag);
    }
    for (uint32_t flag = 10; readsAfterAll && flag < 10 + count; ++flag)
        read(flag);
    read(9);
}

TEST(GeneralRegisterAllocator, AFlagWriteThatKeepsAnotherFlagsValueDoesNotReadItsOwnOldValue)
{
    // Flag 9 and one of the others live at a time: two flags. Were each write to read what its destination held before, all
    // five would live from the entry on, where nothing has written them, and would be copied through general registers.
    CHandAllocation allocation({"r32 = ; r64 = ; store r32 r64"});
    AppendFlagsKeepingAnother(allocation, 5, false);
    EXPECT_EQ(allocation.AllocateAndCheck(FinalRequest(16, 2)), Errors());
    EXPECT_EQ(allocation.statistics.spilledRanges, 0u);
    EXPECT_EQ(allocation.statistics.flagCopies, 0u);
}

TEST(SpillCode, ASpilledFlagWhoseWriteKeepsAnotherFlagsValueIsNotSetFromItsGeneralRegistersFirst)
{
    // Six flags live at once in room for two: some of flags 10 on are spread into general registers after their writes.
    // Those registers hold nothing before the write, which takes what it keeps from flag 9, so nothing sets the written
    // flag from them in front of it.
    CHandAllocation allocation({"r32 = ; r64 = ; store r32 r64"});
    AppendFlagsKeepingAnother(allocation, 5, true);
    EXPECT_EQ(allocation.AllocateAndCheck(FinalRequest(16, 2)), Errors());
    EXPECT_GT(allocation.statistics.flagCopies, 0u);
    const CIRInstruction* previous = nullptr;
    uint32_t keepingWrites = 0;
    for (const CIRInstruction& instruction : CRandomAllocationProgram::Blocks(allocation.ir)[0]->Instructions())
    {
        if (instruction.IsPredicated() && instruction.GetFlagDestinationCount() == 1)
        {
            ++keepingWrites;
            const bool isSetFirst = previous && previous->Opcode() == IR_OPCODE::LANES_TO_FLAG &&
                                    previous->FlagDestination().Register() == instruction.FlagDestination().Register();
            EXPECT_FALSE(isSetFirst) << "the write of flag register " << instruction.FlagDestination().Register();
        }
        previous = &instruction;
    }
    EXPECT_EQ(keepingWrites, 5u);
}

TEST(GeneralRegisterAllocator, AWriteReadsItsOwnOldValueUnlessWhatItKeepsComesFromOtherRegisters)
{
    // Destination r40 (two registers where `rows` is 2) or flag 9, written under a predicate or to some channels only. What
    // it keeps comes from its tied source where it has one; a tied source that names the destination's own registers, or
    // none at all, leaves the kept part in those registers, which the write then reads.
    struct SCase
    {
        const char* name;
        bool isPredicated;
        uint32_t writeMask;
        bool isFlag;
        uint32_t rows;
        std::optional<uint32_t> tied;
        bool readsOwn;
    };
    const SCase cases[] = {
        {"a predicated write without a tied source", true, g_cAllChannels, false, 1, std::nullopt, true},
        {"a predicated write tied to its own registers", true, g_cAllChannels, false, 1, 40, true},
        {"a predicated write tied to another value", true, g_cAllChannels, false, 1, 48, false},
        {"a write of channel x tied to its own registers", false, 0x1, false, 1, 40, true},
        {"a write of channel x tied to another value", false, 0x1, false, 1, 48, false},
        {"a predicated write of two registers tied to its own", true, g_cAllChannels, false, 2, 40, true},
        {"a predicated write of two registers tied to another value", true, g_cAllChannels, false, 2, 48, false},
        {"a predicated flag write without a tied flag", true, g_cAllChannels, true, 1, std::nullopt, true},
        {"a predicated flag write tied to its own flag", true, g_cAllChannels, true, 1, 9, true},
        {"a predicated flag write tied to another flag", true, g_cAllChannels, true, 1, 10, false},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        CIRProgram ir;
        auto write =
            MakeTestInstruction(ir.pool, IR_OPCODE::ADD_I32,
                                {.sources = 1, .destinations = !test.isFlag, .flagDestinations = test.isFlag}, 8 * test.rows);
        ASSERT_TRUE(write);
        write->isPredicated = test.isPredicated;
        write->Source(0) = SIROperand::MakeSource(64, test.rows);
        SIROperand& destination = test.isFlag ? write->FlagDestination() : write->Destination(0);
        destination = SIROperand::MakeDestination(test.isFlag ? 9 : 40, test.rows);
        destination.SetWriteMask(test.writeMask);
        if (test.tied)
        {
            write->AppendImplicitDestinationReads();
            SIROperand& tied = test.isFlag ? write->FlagSources().back() : write->TiedSource(0);
            ASSERT_TRUE(tied.IsPresent());
            tied.SetRegister(*test.tied);
        }
        const uint32_t slot = test.isFlag ? write->GetDestinationCount() : 0;
        EXPECT_EQ(CAllocationProgram::ReadsOwnOldValue(*write, slot), test.readsOwn);
    }
}

} // namespace
} // namespace TARN::Test
