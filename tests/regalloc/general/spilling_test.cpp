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

/// Twelve values live at once, and three payload registers read at the end.
SHandProgram TwelveLiveValues()
{
    std::string text = "r1 = ; r2 = ; r3 = ; ";
    std::string uses = "store r1 r2 r3";
    for (uint32_t value = 0; value < 12; ++value)
    {
        text += "r" + std::to_string(32 + value * 4) + " = r1 ; ";
        uses += " ; store r" + std::to_string(32 + value * 4);
    }
    return {text + uses};
}

TEST(GeneralRegisterAllocator, SpillsBeyondTheBudgetOnlyInTheFinalAttempt)
{
    // Another compile may follow: the program is reported as not fitting, and nothing is spilled.
    CHandAllocation tried(TwelveLiveValues());
    SAllocationRequest request = FinalRequest(10);
    request.isFinalAttempt = false;
    EXPECT_TRUE(tried.Allocate(request).Succeeded());
    EXPECT_TRUE(tried.outcome.doesNotFit);
    EXPECT_EQ(tried.outcome.registersUsed, 10u);
    EXPECT_EQ(tried.statistics.spilledRanges, 0u);
    EXPECT_EQ(tried.outcome.demand, 15u);

    // The last attempt spills what does not fit, and the checker follows every value through its slot.
    CHandAllocation last(TwelveLiveValues());
    EXPECT_EQ(last.AllocateAndCheck(FinalRequest(10)), Errors());
    EXPECT_TRUE(last.outcome.doesNotFit);
    EXPECT_GT(last.statistics.spilledRanges, 0u);
    EXPECT_GT(last.statistics.fills, 0u);
    EXPECT_LE(last.outcome.registersUsed, 10u);
    // A store builds its message in registers of its own, apart from the value that it copies there.
    uint32_t stores = 0;
    for (CBasicBlock* block : CRandomAllocationProgram::Blocks(last.ir))
    {
        for (const CIRInstruction& instruction : block->Instructions())
        {
            if (!instruction.IsScratchWrite())
                continue;
            ++stores;
            const SIROperand& payload = instruction.Destination(0);
            const SIROperand& value = instruction.Source(1);
            EXPECT_TRUE(payload.Register() + payload.RegisterCount() <= value.Register() ||
                        value.Register() + value.RegisterCount() <= payload.Register())
                << "payload r" << payload.Register() << ", value r" << value.Register();
        }
    }
    EXPECT_EQ(stores, last.statistics.stores);

    // A value read twice in a row is filled once: the second fill copies from the register that the first one filled.
    SHandProgram twice = TwelveLiveValues();
    for (uint32_t value = 0; value < 12; ++value)
        twice.text += " ; r100 = r" + std::to_string(32 + value * 4) + " ; store r100";
    CHandAllocation reused(twice);
    EXPECT_EQ(reused.AllocateAndCheck(FinalRequest(10)), Errors());
    EXPECT_GT(reused.statistics.reusedFills, 0u);
    EXPECT_LT(reused.statistics.reusedFills, reused.statistics.fills);

    // Within the budget nothing is spilled.
    CHandAllocation roomy(TwelveLiveValues());
    EXPECT_EQ(roomy.AllocateAndCheck(FinalRequest(16)), Errors());
    EXPECT_FALSE(roomy.outcome.doesNotFit);
    EXPECT_EQ(roomy.statistics.rounds, 1u);
}

TEST(GeneralRegisterAllocator, DropsACopyOfASpilledValueOntoItselfOnlyWhereItMovesNothing)
{
    // Twelve values live at once, each copied onto itself midway, as coalescing leaves a copy whose two sides it joined.
    // Spilled, a copy that moves nothing would fill the value, copy it and store it back to its own slot: it goes instead,
    // and each slot is stored once, after the value's definition. A copy that reads its register through another view
    // widens or narrows the value in place: it stays, and its result is stored again. Under a predicate a copy that moves
    // nothing keeps every lane as it was, and goes as well.
    struct SCase
    {
        const char* what;
        SOperandView sourceView;
        bool isPredicated;
        bool isDropped;
    };
    const SCase cases[] = {
        {"the same view", {}, false, true},
        {"the same view under a predicate", {}, true, true},
        {"a word view of the source", {OPERAND_SELECTOR::BITS16, false}, false, false},
        {"a byte view of the source", {OPERAND_SELECTOR::BITS8, false}, false, false},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.what);
        std::string text = "r1 = ; r2 = ; r3 = ; ";
        std::string copies;
        std::string uses = "store r1 r2 r3";
        for (uint32_t value = 0; value < 12; ++value)
        {
            const std::string name = "r" + std::to_string(32 + value * 4);
            text += name + " = r1 ; ";
            copies += name + " = " + name + " ; ";
            uses += " ; store " + name;
        }
        CHandAllocation allocation({text + copies + uses});
        for (CIRInstruction& instruction : CRandomAllocationProgram::Blocks(allocation.ir)[0]->Instructions())
        {
            if (instruction.Opcode() != IR_OPCODE::COPY)
                continue;
            instruction.Source(0).SetView(test.sourceView);
            static_cast<CTestInstruction&>(instruction).isPredicated = test.isPredicated;
        }
        EXPECT_EQ(allocation.AllocateAndCheck(FinalRequest(10)), Errors());
        ASSERT_GT(allocation.statistics.spilledRanges, 0u);
        std::map<uint32_t, uint32_t> storesOfSlot;
        uint32_t viewCopies = 0;
        for (const CIRInstruction& instruction : CRandomAllocationProgram::Blocks(allocation.ir)[0]->Instructions())
        {
            if (instruction.IsScratchWrite())
                ++storesOfSlot[instruction.Source(2).Immediate()];
            viewCopies +=
                instruction.Opcode() == IR_OPCODE::COPY && instruction.Source(0).View() != instruction.Destination(0).View();
        }
        ASSERT_FALSE(storesOfSlot.empty());
        for (const auto& [slot, stores] : storesOfSlot)
            EXPECT_EQ(stores, test.isDropped ? 1u : 2u) << "slot " << slot;
        EXPECT_EQ(viewCopies, test.isDropped ? 0u : 12u);
    }
}

TEST(GeneralRegisterAllocator, ReportsAsDemandTheMostMainClassValuesLiveBeforeAnInstruction)
{
    // Seven live before the first store: r1 and r32 to r37. The flag beside them is of the other class, and r38, which
    // nothing reads, is never live.
    CHandAllocation allocation(
        {"r32 = ; r33 = ; r34 = ; r35 = ; r36 = ; r37 = ; f20 = r32 ; r38 = ; store r32 r33 r34 r35 r36 r37 ; store r1 f20"});
    EXPECT_EQ(allocation.AllocateAndCheck(FinalRequest(16)), Errors());
    EXPECT_EQ(allocation.outcome.demand, 7u);
}

TEST(GeneralRegisterAllocator, WeighsEveryRegisterOfAValueWhenItChoosesWhatToSpill)
{
    // A value of four registers, defined and read once, costs as much as four values of one register beside it: in a
    // budget of ten the five single ones go to memory and the four registers stay.
    std::string text = "r40 = ; ";
    std::string reads = "store r1 ; store r40 ; ";
    for (uint32_t value = 32; value < 37; ++value)
    {
        text += "r" + std::to_string(value) + " = ; ";
        reads += "store r" + std::to_string(value) + " ; ";
    }
    CHandAllocation allocation({text + reads + "store r3", {{40, 4}}});
    EXPECT_EQ(allocation.AllocateAndCheck(FinalRequest(10)), Errors());
    std::vector<uint32_t> storedRows;
    for (CBasicBlock* block : CRandomAllocationProgram::Blocks(allocation.ir))
    {
        for (const CIRInstruction& instruction : block->Instructions())
        {
            if (instruction.IsScratchWrite())
                storedRows.push_back(instruction.Source(1).RegisterCount());
        }
    }
    EXPECT_EQ(storedRows, std::vector<uint32_t>(5, 1u));
}

TEST(GeneralRegisterAllocator, RefusesToSpillPastTheSlotsThatAScratchMessageAddresses)
{
    // Scratch ahead of the spill slots leaves room for one slot, and the program needs more than one.
    CHandAllocation crowded(TwelveLiveValues());
    crowded.map->MemoryLayout().arrayArea = g_cAddressableScratchSlots - 1;
    ClearFailedCheck();
    EXPECT_EQ(crowded.Allocate(FinalRequest(10)).word, ErrorCode::Failed().word);
    if constexpr (g_cRecordsFailedChecks)
    {
        EXPECT_NE(DescribeFailedCheck(GetFirstFailedCheck()).find("more scratch slots than a scratch message can address"),
                  std::string::npos);
    }

    // With room for all of them the same program spills into the last addressable slots.
    CHandAllocation room(TwelveLiveValues());
    room.map->MemoryLayout().arrayArea = g_cAddressableScratchSlots - 64;
    EXPECT_EQ(room.AllocateAndCheck(FinalRequest(10)), Errors());
    EXPECT_GT(room.statistics.spilledRanges, 0u);
    EXPECT_LE(room.map->GetNextSpillSlot(), g_cAddressableScratchSlots);
}

TEST(GeneralRegisterAllocator, KeepsTheCallStackInItsRegistersWhileItSpillsAroundIt)
{
    // r5 is the call stack, set up at the start and read by the calls at the end. The calls and returns write it where no
    // store could follow and keep their return records in it, so the values around it go to memory and it does not.
    SHandProgram hand = TwelveLiveValues();
    hand.text = "r5 = ; " + hand.text + " ; call 3 r5 ; store r1 ; call 3 r5";
    CHandAllocation allocation(hand);
    EXPECT_EQ(allocation.AllocateAndCheck(FinalRequest(10)), Errors());
    EXPECT_GT(allocation.statistics.spilledRanges, 0u);
    std::vector<uint32_t> stacks;
    for (CBasicBlock* block : CRandomAllocationProgram::Blocks(allocation.ir))
        for (const CIRInstruction& instruction : block->Instructions())
            if (instruction.Opcode() == IR_OPCODE::CALL)
                stacks.push_back(instruction.Source(2).Register());
    ASSERT_EQ(stacks.size(), 2u);
    EXPECT_EQ(stacks[0], stacks[1]);
    for (CBasicBlock* block : CRandomAllocationProgram::Blocks(allocation.ir))
    {
        for (const CIRInstruction& instruction : block->Instructions())
        {
            EXPECT_FALSE(instruction.IsScratchWrite() && instruction.Source(1).Register() == stacks[0])
                << "the call stack is stored";
            EXPECT_FALSE(instruction.IsScratchRead() && instruction.Destination(0).Register() == stacks[0])
                << "the call stack is filled";
        }
    }
}

TEST(GeneralRegisterAllocator, KeepsTheCallStackOutOfAnArmThatMakesNoCall)
{
    // The else arm calls through the stack in r5; the then arm, which calls nothing, runs first for the other lanes. The
    // pointer is one word for every lane, so no value of the then arm, nor any other, may take its register.
    CHandAllocation allocation({"r5 = ; r1 = ; if L1 r1 ; r32 = r1 r1 ; r33 = r32 r1 ; r34 = r33 r32 ; store r32 r33 r34 ; "
                                "else L2 ; L1: ; call 3 r5 ; L2: ; endif ; store r1"});
    allocation.ir.AddFunction("r40 = r5 r5 ; store r40 ; ret r5", 3);
    ASSERT_TRUE(allocation.ir.status.Succeeded());
    EXPECT_EQ(allocation.AllocateAndCheck(FinalRequest(8)), Errors());
    const CIRInstruction* stackDefinition = nullptr;
    uint32_t stack = UINT32_MAX;
    for (CBasicBlock* block : CRandomAllocationProgram::Blocks(allocation.ir))
    {
        for (const CIRInstruction& instruction : block->Instructions())
        {
            if (instruction.Opcode() == IR_OPCODE::CALL)
                stack = instruction.Source(2).Register();
            if (!stackDefinition && instruction.GetDestinationCount() == 1)
                stackDefinition = &instruction;
        }
    }
    ASSERT_NE(stack, UINT32_MAX);
    for (CBasicBlock* block : CRandomAllocationProgram::Blocks(allocation.ir))
    {
        for (const CIRInstruction& instruction : block->Instructions())
        {
            for (const SIROperand& destination : instruction.DestinationSlots())
            {
                EXPECT_FALSE(&instruction != stackDefinition && destination.IsPresent() && destination.Register() == stack)
                    << "a value takes the call stack's register r" << stack;
            }
        }
    }
}

TEST(GeneralRegisterAllocator, KeepsASourceAppendedAfterTheOthersInItsRegisters)
{
    // r5 lives through the twelve values as the source that the last add appends after its own two; the values around it go
    // to memory and it does not, as a value that nothing appends does.
    for (const bool appends : {false, true})
    {
        SHandProgram hand = TwelveLiveValues();
        hand.text = "r5 = ; " + hand.text + " ; r6 = r1 r2 ; store r6 r5";
        CHandAllocation allocation(hand);
        uint32_t held = 0;
        for (CBasicBlock* block : CRandomAllocationProgram::Blocks(allocation.ir))
        {
            for (CIRInstruction& instruction : block->Instructions())
            {
                if (instruction.GetSourceCount() != 2 || instruction.GetDestinationCount() != 1 ||
                    instruction.Destination(0).Register() != 6 || !appends)
                    continue;
                ASSERT_TRUE(instruction.AppendImplicitSource(SIROperand::MakeSource(5)).Succeeded());
                ASSERT_TRUE(allocation.ir.chains->AddUse(5, instruction).Succeeded());
                ++held;
            }
        }
        ASSERT_EQ(held, appends ? 1u : 0u);
        EXPECT_EQ(allocation.AllocateAndCheck(FinalRequest(10)), Errors());
        EXPECT_GT(allocation.statistics.spilledRanges, 0u);
        // r5 is defined first, so the register of the first instruction is where it starts.
        const std::vector<CBasicBlock*> blocks = CRandomAllocationProgram::Blocks(allocation.ir);
        ASSERT_FALSE(blocks.empty() || blocks.front()->Instructions().IsEmpty());
        const uint32_t home = blocks.front()->GetFirstInstruction()->Destination(0).Register();
        bool isStored = false;
        for (CBasicBlock* block : blocks)
        {
            for (const CIRInstruction& instruction : block->Instructions())
                isStored = isStored || (instruction.IsScratchWrite() && instruction.Source(1).Register() == home);
        }
        EXPECT_EQ(isStored, !appends) << (appends ? "the appended source is stored" : "nothing else keeps r5 from memory");
    }
}

TEST(GeneralRegisterAllocator, SpillsPackedWordsInTheirOwnLayoutTwoSlotsToARegister)
{
    // Sixteen lanes of packed words: each register spreads over two slots of dwords, and the checker still follows every
    // value through its slots.
    CHandAllocation words(TwelveLiveValues());
    const SOperandView packedWords{OPERAND_SELECTOR::BITS16, true};
    for (CIRInstruction& instruction : CRandomAllocationProgram::Blocks(words.ir)[0]->Instructions())
    {
        instruction.SetWidth(16);
        for (SIROperand& operand : instruction.DestinationSlots())
            operand.SetView(packedWords);
        for (SIROperand& operand : instruction.CountedSources())
            operand.SetView(packedWords);
    }
    EXPECT_EQ(words.AllocateAndCheck(FinalRequest(10)), Errors());
    ASSERT_GT(words.statistics.spilledRanges, 0u);
    EXPECT_EQ(words.map->GetSpillSlotCount(), 2 * words.statistics.spilledRanges);
    uint32_t accesses = 0;
    for (const CIRInstruction& instruction : CRandomAllocationProgram::Blocks(words.ir)[0]->Instructions())
    {
        if (!instruction.IsScratchWrite() && !instruction.IsScratchRead())
            continue;
        ++accesses;
        const auto& access = static_cast<const CIRScratchInstructionLoomA&>(instruction);
        EXPECT_EQ(access.GetDataSize(), IR_TYPE_SIZE::BITS16);
        EXPECT_EQ(access.Width(), 16u);
        const uint32_t slot = access.IsScratchWrite() ? access.Source(2).Immediate() : access.Source(1).Immediate();
        EXPECT_EQ((slot - words.map->GetNextSpillSlot() + words.map->GetSpillSlotCount()) % 2, 0u) << "slot " << slot;
    }
    EXPECT_GT(accesses, 0u);
}

TEST(GeneralRegisterAllocator, SpillsSixtyFourBitValuesInHalfRegistersHalfByHalfInEveryLane)
{
    // Twelve 64-bit values of eight lanes, four half registers each, in a thread of one object. The messages of 64-bit lanes
    // gather from whole registers and spread over them, so each half goes to its slot and comes back alone, as dwords do;
    // its dwords are not its lanes, so the store writes them all.
    SHandProgram program = TwelveLiveValues();
    for (uint32_t value = 0; value < 12; ++value)
        program.rows[32 + value * 4] = 4;
    CHandAllocation allocation(program);
    CRefPtr<CVec4RegisterMapHull> halves;
    ASSERT_TRUE(CreateRegisterMap(halves, 2u, 1u, 1u, 1u, 0u, 0u, 0u, 1u).Succeeded());
    ASSERT_TRUE(halves->HasHalfRegisters());
    halves->SetBase(CRandomAllocationProgram::PAYLOAD_REGISTERS);
    halves->BindUsageRegister(PAYLOAD_USAGE::THREAD_HEADER, 0);
    allocation.map = halves;
    for (CIRInstruction& instruction : CRandomAllocationProgram::Blocks(allocation.ir)[0]->Instructions())
    {
        if (instruction.GetDestinationCount() != 0 && instruction.Destination(0).RegisterCount() == 4)
            static_cast<CTestInstruction&>(instruction).destinationType = IR_TYPE::F64;
    }
    EXPECT_EQ(allocation.AllocateAndCheck(FinalRequest(24), true), Errors());
    ASSERT_GT(allocation.statistics.spilledRanges, 0u);
    uint32_t accesses = 0;
    for (const CIRInstruction& instruction : CRandomAllocationProgram::Blocks(allocation.ir)[0]->Instructions())
    {
        if (!instruction.IsScratchWrite() && !instruction.IsScratchRead())
            continue;
        ++accesses;
        const auto& access = static_cast<const CIRScratchInstructionLoomA&>(instruction);
        EXPECT_EQ(access.GetDataSize(), IR_TYPE_SIZE::BITS32);
        EXPECT_TRUE(access.IsNoMask());
        EXPECT_EQ((access.IsScratchWrite() ? access.Source(1) : access.Destination(0)).RegisterCount(), 4u);
    }
    EXPECT_GT(accesses, 0u);
}

/// Makes the values from r32 on 64-bit values of `width` lanes, four to a register, whose halves a split gives: an
/// instruction that writes or reads a later half alone, of half the registers, runs in the upper half of the lanes, and one
/// that writes it does so under a predicate, keeping the rest of the half.
void MakeSixtyFourBitHalves(CHandAllocation& allocation, uint32_t width)
{
    const uint32_t halfRows = width / 8;
    for (CIRInstruction& instruction : CRandomAllocationProgram::Blocks(allocation.ir)[0]->Instructions())
    {
        const bool isLaterHalf = (instruction.Kind() == IR_KIND::ALU && instruction.GetDestinationCount() != 0 &&
                                  instruction.Destination(0).RegisterCount() == halfRows) ||
                                 (instruction.GetSourceCount() == 1 && instruction.Source(0).RegisterCount() == halfRows);
        instruction.SetWidth(isLaterHalf ? width / 2 : width);
        instruction.SetChannelGroup(isLaterHalf ? width / 16 : 0);
        // The halves of a split carry the type of what they hold.
        for (uint32_t index = 0; instruction.Kind() == IR_KIND::SPLIT && index < instruction.GetDestinationCount(); ++index)
            instruction.Destination(index).SetDataType(IR_TYPE::F64);
        if (instruction.Kind() != IR_KIND::ALU || instruction.GetDestinationCount() == 0 ||
            instruction.Destination(0).Register() < 32)
            continue;
        auto& written = static_cast<CTestInstruction&>(instruction);
        written.destinationType = IR_TYPE::F64;
        written.isPredicated = isLaterHalf;
    }
}

TEST(GeneralRegisterAllocator, SpillsEachPartOfAWideSixtyFourBitValueInItsOwnLanes)
{
    // Twelve 64-bit values, four lanes to a register: of sixteen lanes (four registers, the later pair holding lanes 8 to 15)
    // and of 32 (eight, the later four holding lanes 16 to 31). Each is split into its halves, a predicated instruction of
    // half the lanes writes the later half alone and another reads it, and the halves are combined again. Coalescing makes
    // all of it one value, so that the write names the later half of the value that the first instruction wrote whole.
    // Spilled, every store must keep to the lanes of the registers that it stores (a message of sixteen lanes carries four
    // registers, so a value of 32 lanes goes in two), within the lanes that its definition wrote, and each fill must bring
    // back no more registers than it fills.
    constexpr uint32_t values = 12;
    for (const uint32_t width : {16u, 32u})
    {
        SCOPED_TRACE(testing::Message() << width << " lanes");
        const uint32_t rows = width / 4;
        // The value, its two halves and the value combined again.
        const auto name = [rows](uint32_t value, uint32_t part) {
            return "r" + std::to_string(32 + value * 4 * rows + part * rows);
        };
        std::map<uint32_t, uint32_t> rowsOf;
        std::string lines[5];
        for (uint32_t value = 0; value < values; ++value)
        {
            for (uint32_t part = 0; part < 4; ++part)
                rowsOf[32 + value * 4 * rows + part * rows] = part == 1 || part == 2 ? rows / 2 : rows;
            lines[0] += name(value, 0) + " = r1 ; ";
            lines[1] += "split " + name(value, 1) + " " + name(value, 2) + " = " + name(value, 0) + " ; ";
            lines[2] += name(value, 2) + " = r2 ; ";
            lines[3] += "store " + name(value, 2) + " ; ";
            lines[4] += "combine " + name(value, 3) + " = " + name(value, 1) + " " + name(value, 2) + " ; ";
        }
        std::string uses = "store r1 r2 r3";
        for (uint32_t value = 0; value < values; ++value)
            uses += " ; store " + name(value, 3);
        CHandAllocation allocation(
            {"r1 = ; r2 = ; r3 = ; " + lines[0] + lines[1] + lines[2] + lines[3] + lines[4] + uses, rowsOf});
        MakeSixtyFourBitHalves(allocation, width);
        EXPECT_EQ(allocation.AllocateAndCheck(FinalRequest(2 * width - 8)), Errors());
        ASSERT_GT(allocation.statistics.spilledRanges, 0u);

        // Every spilled value is one of the twelve, so its slots start a multiple of its registers after the first.
        uint32_t firstSlot = UINT32_MAX;
        for (const CIRInstruction& instruction : CRandomAllocationProgram::Blocks(allocation.ir)[0]->Instructions())
        {
            if (instruction.IsScratchWrite() || instruction.IsScratchRead())
                firstSlot = std::min(firstSlot, instruction.Source(instruction.IsScratchWrite() ? 2 : 1).Immediate());
        }
        uint32_t laterHalves = 0;
        uint32_t halfFills = 0;
        const CIRInstruction* definition = nullptr;
        for (const CIRInstruction& instruction : CRandomAllocationProgram::Blocks(allocation.ir)[0]->Instructions())
        {
            if (!instruction.IsScratchWrite() && !instruction.IsScratchRead())
            {
                definition = &instruction;
                continue;
            }
            const auto& access = static_cast<const CIRScratchInstructionLoomA&>(instruction);
            ASSERT_EQ(access.GetDataSize(), IR_TYPE_SIZE::BITS64);
            const bool isStore = access.IsScratchWrite();
            const uint32_t registers = (isStore ? access.Source(1) : access.Destination(0)).RegisterCount();
            const uint32_t slot = access.Source(isStore ? 2 : 1).Immediate();
            // The place of the first register in the value.
            const uint32_t offset = (slot - firstSlot) % rows;
            SCOPED_TRACE(testing::Message() << (isStore ? "store" : "fill") << " of " << registers << " registers from " << offset
                                            << " of the value");
            // Four 64-bit lanes to a register: a fill of a half alone reaches no register past it.
            EXPECT_EQ(access.Width(), registers * 4);
            halfFills += !isStore && registers == rows / 2;
            if (!isStore)
                continue;
            ASSERT_TRUE(definition);
            const uint32_t firstLane = access.ChannelGroup() * 8;
            EXPECT_EQ(firstLane, offset * 4);
            EXPECT_GE(firstLane, definition->ChannelGroup() * 8);
            EXPECT_LE(firstLane + access.Width(), definition->ChannelGroup() * 8 + definition->Width());
            laterHalves += offset == rows / 2 && registers == rows / 2 && definition->Width() == width / 2;
        }
        EXPECT_GT(laterHalves, 0u);
        EXPECT_GT(halfFills, 0u);
    }
}

TEST(GeneralRegisterAllocator, SpillsTheHalvesOfASplitSixtyFourBitValueInTheLanesThatTheyHold)
{
    // Twelve 64-bit values of sixteen and of 32 lanes, each split into its halves, which are not joined to the whole: the
    // later half holds the upper lanes, two 64-bit lanes to each of its registers' dword pairs. A predicated instruction of
    // half the lanes then writes the later half, keeping the rest of it, and both halves are read at the end. Spilled, the
    // halves' stores after the split must move the lanes that their registers hold, not those of the registers' places in
    // the split.
    constexpr uint32_t values = 12;
    for (const uint32_t width : {16u, 32u})
    {
        SCOPED_TRACE(testing::Message() << width << " lanes");
        const uint32_t rows = width / 4;
        const auto name = [rows](uint32_t value, uint32_t part) {
            return "r" + std::to_string(32 + value * 3 * rows + part * rows);
        };
        std::map<uint32_t, uint32_t> rowsOf;
        std::string lines[3];
        std::string uses = "store r1 r2 r3";
        for (uint32_t value = 0; value < values; ++value)
        {
            for (uint32_t part = 0; part < 3; ++part)
                rowsOf[32 + value * 3 * rows + part * rows] = part == 0 ? rows : rows / 2;
            lines[0] += name(value, 0) + " = r1 ; ";
            lines[1] += "split " + name(value, 1) + " " + name(value, 2) + " = " + name(value, 0) + " ; ";
            lines[2] += name(value, 2) + " = r2 ; ";
            uses += " ; store " + name(value, 1) + " " + name(value, 2);
        }
        CHandAllocation allocation({"r1 = ; r2 = ; r3 = ; " + lines[0] + lines[1] + lines[2] + uses, rowsOf});
        allocation.switches = {
            .joinsMoves = false, .joinsBitcasts = false, .joinsSplits = false, .joinsCombines = false, .joinsParts = false};
        MakeSixtyFourBitHalves(allocation, width);
        EXPECT_EQ(allocation.AllocateAndCheck(FinalRequest(2 * width - 8)), Errors());
        ASSERT_GT(allocation.statistics.spilledRanges, 0u);

        // A store right after a split stores a half that the split wrote: the first lane of what it moves is that of its
        // first register in the whole.
        uint32_t afterSplit = 0;
        const CIRInstruction* previous = nullptr;
        for (const CIRInstruction& instruction : CRandomAllocationProgram::Blocks(allocation.ir)[0]->Instructions())
        {
            const CIRInstruction* definition = previous;
            previous = &instruction;
            if (!instruction.IsScratchWrite() || !definition || definition->Kind() != IR_KIND::SPLIT)
                continue;
            const uint32_t stored = instruction.Source(1).Register();
            uint32_t offset = UINT32_MAX;
            for (uint32_t index = 0; index < definition->GetDestinationCount(); ++index)
            {
                const SIROperand& half = definition->Destination(index);
                if (stored >= half.Register() && stored < half.Register() + half.RegisterCount())
                    offset = index * rows / 2 + (stored - half.Register());
            }
            ASSERT_NE(offset, UINT32_MAX);
            SCOPED_TRACE(testing::Message() << "store of register " << offset << " of the value");
            // Four 64-bit lanes to a register, moved as such: dwords under the mask would keep the wrong lanes' halves.
            EXPECT_EQ(static_cast<const CIRScratchInstructionLoomA&>(instruction).GetDataSize(), IR_TYPE_SIZE::BITS64);
            EXPECT_EQ(instruction.Width(), std::max(instruction.Source(1).RegisterCount() * 4, 8u));
            EXPECT_EQ(instruction.ChannelGroup() * 8, offset * 4);
            ++afterSplit;
        }
        EXPECT_GT(afterSplit, 0u);
    }
}

TEST(GeneralRegisterAllocator, SpillsEachRegisterOfAValueWrittenInPartsInTheLanesThatItHolds)
{
    // Twelve values live at once, each written whole by one instruction and in parts by predicated ones of fewer lanes,
    // before the whole (which then keeps them) or after it; each part is read alone as well. A register of 64-bit values
    // holds four lanes, one of dwords eight, one of packed words sixteen, each the lanes after those of the register before
    // it. Spilled, every value takes the slots of its whole, and every access of it goes in its layout, as wide as the
    // registers that it moves hold lanes, and a store in the lanes of the registers that it stores, within the registers
    // that its definition wrote.
    enum class LAYOUT
    {
        DWORDS,
        PACKED_WORDS,
        SIXTY_FOUR_BIT,
    };
    struct SPart
    {
        /// The lanes that it writes.
        uint32_t firstLane;
        uint32_t lanes;
        bool isBeforeWhole;
    };
    struct SCase
    {
        const char* what;
        uint32_t width;
        LAYOUT layout;
        std::vector<SPart> parts;
    };
    using enum LAYOUT;
    const SCase cases[] = {
        {"64-bit, the first pair before the whole", 16, SIXTY_FOUR_BIT, {{0, 8, true}}},
        {"64-bit, the first pair before the whole", 32, SIXTY_FOUR_BIT, {{0, 8, true}}},
        {"64-bit, the first half before the whole", 32, SIXTY_FOUR_BIT, {{0, 16, true}}},
        {"64-bit, the first pair before the whole and the last after it", 16, SIXTY_FOUR_BIT, {{0, 8, true}, {8, 8, false}}},
        {"64-bit, the last pair before the whole", 16, SIXTY_FOUR_BIT, {{8, 8, true}}},
        {"64-bit, the last half before the whole", 32, SIXTY_FOUR_BIT, {{16, 16, true}}},
        {"64-bit, the last pair after the whole", 16, SIXTY_FOUR_BIT, {{8, 8, false}}},
        {"dwords, the first register before the whole", 16, DWORDS, {{0, 8, true}}},
        {"dwords, the second register after the whole", 16, DWORDS, {{8, 8, false}}},
        {"dwords, the first register before the whole and the second after it", 16, DWORDS, {{0, 8, true}, {8, 8, false}}},
        {"packed words, the first half before the whole", 16, PACKED_WORDS, {{0, 8, true}}},
        {"packed words, the second half before the whole", 16, PACKED_WORDS, {{8, 8, true}}},
        {"packed words, the first half after the whole", 16, PACKED_WORDS, {{0, 8, false}}},
        {"packed words, both halves before the whole", 16, PACKED_WORDS, {{0, 8, true}, {8, 8, true}}},
    };
    const SOperandView packedWords{OPERAND_SELECTOR::BITS16, true};
    constexpr uint32_t values = 12;
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(testing::Message() << test.what << ", " << test.width << " lanes");
        const uint32_t rowLanes = test.layout == SIXTY_FOUR_BIT ? 4 : test.layout == PACKED_WORDS ? 16 : 8;
        const uint32_t rows = test.width / rowLanes;
        // The first register of a value that holds the lane, and the registers from it that hold the part.
        const auto rowOf = [rowLanes](const SPart& part) { return part.firstLane / rowLanes; };
        const auto rowsOf = [rowLanes](const SPart& part) { return std::max(part.lanes / rowLanes, 1u); };
        // The whole is written from r1, part k from r(2 + k); a read of part k alone names that register besides.
        std::map<uint32_t, uint32_t> rowsOfValue;
        std::string before = "", after = "";
        std::string uses = "store r1 r2 r3";
        bool isKept = false;
        for (uint32_t value = 0; value < values; ++value)
        {
            const uint32_t first = 32 + value * 2 * rows;
            rowsOfValue[first] = rows;
            before += "undef r" + std::to_string(first) + " ; ";
            uses += " ; store r" + std::to_string(first);
        }
        for (uint32_t index = 0; index < test.parts.size(); ++index)
        {
            const SPart& part = test.parts[index];
            std::string writes, reads;
            for (uint32_t value = 0; value < values; ++value)
            {
                const std::string name = "r" + std::to_string(32 + value * 2 * rows + rowOf(part));
                const std::string marker = " r" + std::to_string(2 + index);
                writes += name + " =" + marker + " ; ";
                reads += "store " + name + marker + " ; ";
            }
            (part.isBeforeWhole ? before : after) += writes + reads;
            isKept |= part.isBeforeWhole;
        }
        std::string wholes;
        for (uint32_t value = 0; value < values; ++value)
            wholes += "r" + std::to_string(32 + value * 2 * rows) + " = r1 ; ";
        CHandAllocation allocation({before + wholes + after + uses, rowsOfValue});
        for (CIRInstruction& instruction : CRandomAllocationProgram::Blocks(allocation.ir)[0]->Instructions())
        {
            const bool writes = instruction.GetDestinationCount() != 0 && instruction.Destination(0).IsPresent() &&
                                instruction.Destination(0).Register() >= 32;
            const uint32_t marker = writes && instruction.GetSourceCount() == 1    ? instruction.Source(0).Register()
                                    : !writes && instruction.GetSourceCount() == 2 ? instruction.Source(1).Register()
                                                                                   : 1;
            const SPart* part = marker >= 2 && marker - 2 < test.parts.size() ? &test.parts[marker - 2] : nullptr;
            instruction.SetWidth(part ? part->lanes : test.width);
            instruction.SetChannelGroup(part ? part->firstLane / 8 : 0);
            if (part)
                (writes ? instruction.Destination(0) : instruction.Source(0)).SetRegisterCount(rowsOf(*part));
            if (test.layout == PACKED_WORDS)
            {
                for (SIROperand& operand : instruction.DestinationSlots())
                    operand.SetView(packedWords);
                for (SIROperand& operand : instruction.CountedSources())
                    operand.SetView(packedWords);
            }
            if (instruction.Kind() != IR_KIND::ALU || !writes)
                continue;
            auto& written = static_cast<CTestInstruction&>(instruction);
            written.destinationType = test.layout == SIXTY_FOUR_BIT ? IR_TYPE::F64 : IR_TYPE::UNTYPED;
            // Under a predicate the write keeps what it does not write: the rest of the value, or the parts before it.
            written.isPredicated = part || isKept;
        }
        EXPECT_EQ(allocation.AllocateAndCheck(FinalRequest(6 * rows + 8)), Errors());
        ASSERT_GT(allocation.statistics.spilledRanges, 0u);
        const uint32_t firstSlot = allocation.map->GetNextSpillSlot() - allocation.map->GetSpillSlotCount();

        uint32_t partStores = 0;
        uint32_t wholeStores = 0;
        // The last instruction that wrote each register, with the registers of that write.
        struct SWrite
        {
            const CIRInstruction* definition;
            uint32_t first;
            uint32_t count;
        };
        std::map<uint32_t, SWrite> writerOf;
        for (const CIRInstruction& instruction : CRandomAllocationProgram::Blocks(allocation.ir)[0]->Instructions())
        {
            if (!instruction.IsScratchWrite() && !instruction.IsScratchRead())
            {
                for (uint32_t index = 0; index < instruction.GetDestinationCount(); ++index)
                {
                    const SIROperand& destination = instruction.Destination(index);
                    for (uint32_t row = 0; destination.IsPresent() && row < destination.RegisterCount(); ++row)
                        writerOf[destination.Register() + row] = {&instruction, destination.Register(),
                                                                  destination.RegisterCount()};
                }
                continue;
            }
            const auto& access = static_cast<const CIRScratchInstructionLoomA&>(instruction);
            const bool isStore = access.IsScratchWrite();
            const uint32_t registers = (isStore ? access.Source(1) : access.Destination(0)).RegisterCount();
            SCOPED_TRACE(testing::Message() << (isStore ? "store" : "fill") << " of " << registers << " registers");
            EXPECT_EQ(access.GetDataSize(), test.layout == SIXTY_FOUR_BIT ? IR_TYPE_SIZE::BITS64
                                            : test.layout == PACKED_WORDS ? IR_TYPE_SIZE::BITS16
                                                                          : IR_TYPE_SIZE::BITS32);
            EXPECT_EQ(access.Width(), std::min(registers * rowLanes, 16u));
            // Sixteen packed words spread over two slots of dwords.
            if (test.layout == PACKED_WORDS)
            {
                EXPECT_EQ((access.Source(isStore ? 2 : 1).Immediate() - firstSlot) % 2, 0u);
            }
            if (!isStore)
                continue;
            // The store follows the definition of what it stores, in the registers that the definition wrote; a value
            // that nothing here writes came in whole.
            if (!writerOf.contains(access.Source(1).Register()))
                continue;
            const auto [definition, written, writtenCount] = writerOf[access.Source(1).Register()];
            const uint32_t firstWrittenLane = definition->ChannelGroup() * 8 / rowLanes * rowLanes;
            const uint32_t firstLane = access.ChannelGroup() * 8;
            EXPECT_EQ(firstLane, firstWrittenLane + (access.Source(1).Register() - written) * rowLanes);
            EXPECT_LE(firstLane + access.Width(), firstWrittenLane + writtenCount * rowLanes);
            (definition->Width() == test.width ? wholeStores : partStores)++;
        }
        EXPECT_GT(partStores, 0u);
        EXPECT_GT(wholeStores, 0u);
    }
}

TEST(GeneralRegisterAllocator, SpillsALaterPairOfASixtyFourBitValueInItsLanesWhenTheFirstPairWasWrittenAloneFirst)
{
    // Twelve 64-bit values of sixteen lanes, four registers each. Each is written first in its first pair alone, by eight
    // lanes, and then whole under a predicate, which keeps what it does not write. The later pair's first definition is the
    // whole one, which starts at the value's first register: its spill code too must move 64-bit lanes, the upper eight.
    constexpr uint32_t values = 12;
    std::map<uint32_t, uint32_t> rowsOf;
    std::string firsts;
    std::string wholes;
    std::string uses = "store r1 r2 r3";
    for (uint32_t value = 0; value < values; ++value)
    {
        const std::string name = "r" + std::to_string(32 + value * 4);
        rowsOf[32 + value * 4] = 4;
        firsts += name + " = r1 ; ";
        wholes += name + " = r2 ; ";
        uses += " ; store " + name;
    }
    CHandAllocation allocation({"r1 = ; r2 = ; r3 = ; " + firsts + wholes + uses, rowsOf});
    std::set<uint32_t> written;
    for (CIRInstruction& instruction : CRandomAllocationProgram::Blocks(allocation.ir)[0]->Instructions())
    {
        instruction.SetWidth(16);
        if (instruction.Kind() != IR_KIND::ALU || instruction.GetDestinationCount() == 0 ||
            instruction.Destination(0).Register() < 32)
            continue;
        auto& write = static_cast<CTestInstruction&>(instruction);
        write.destinationType = IR_TYPE::F64;
        if (written.insert(instruction.Destination(0).Register()).second)
        {
            instruction.Destination(0).SetRegisterCount(2);
            instruction.SetWidth(8);
        }
        else
        {
            write.isPredicated = true;
        }
    }
    EXPECT_EQ(allocation.AllocateAndCheck(FinalRequest(24)), Errors());
    ASSERT_GT(allocation.statistics.spilledRanges, 0u);
    uint32_t laterPairs = 0;
    for (const CIRInstruction& instruction : CRandomAllocationProgram::Blocks(allocation.ir)[0]->Instructions())
    {
        if (!instruction.IsScratchWrite() && !instruction.IsScratchRead())
            continue;
        const auto& access = static_cast<const CIRScratchInstructionLoomA&>(instruction);
        const bool isStore = access.IsScratchWrite();
        const uint32_t slot = access.Source(isStore ? 2 : 1).Immediate();
        SCOPED_TRACE(testing::Message() << (isStore ? "store" : "fill") << " of slot " << slot);
        EXPECT_EQ(access.GetDataSize(), IR_TYPE_SIZE::BITS64);
        EXPECT_EQ(access.Width(), (isStore ? access.Source(1) : access.Destination(0)).RegisterCount() * 4);
        // A message moves four 64-bit lanes to a register; the later pair's lanes are the upper eight, which the stores
        // after the whole definition reach.
        const uint32_t firstLane = access.ChannelGroup() * 8;
        if (isStore && firstLane <= 8 && firstLane + access.Width() >= 16)
            ++laterPairs;
    }
    EXPECT_GT(laterPairs, 0u);
}

TEST(GeneralRegisterAllocator, StoresWhatADefinitionWroteRegardlessOfTheMaskInEveryLane)
{
    // Every other value is written regardless of the lane mask, so it holds data in lanes that its block may not run (as
    // the elements of a uniform load do, which every lane reads): a spill store of it has to keep them all. The stores of
    // the others keep to the lanes that run.
    // Twelve values live at once, each made from two others, so that no copy joins them.
    std::string text = "r1 = ; r2 = ; r3 = ; ";
    std::string uses = "store r1 r2 r3";
    for (uint32_t value = 0; value < 12; ++value)
    {
        text += "r" + std::to_string(32 + value * 4) + " = r1 r2 ; ";
        uses += " ; store r" + std::to_string(32 + value * 4);
    }
    CHandAllocation allocation(SHandProgram{text + uses});
    uint32_t definitions = 0;
    for (CIRInstruction& instruction : CRandomAllocationProgram::Blocks(allocation.ir)[0]->Instructions())
    {
        if (instruction.GetDestinationCount() != 0 && instruction.Destination(0).IsPresent() && definitions++ % 2 == 0)
            instruction.SetNoMask();
    }
    EXPECT_EQ(allocation.AllocateAndCheck(FinalRequest(10)), Errors());
    ASSERT_GT(allocation.statistics.spilledRanges, 0u);
    uint32_t everyLane = 0;
    uint32_t masked = 0;
    const CIRInstruction* definition = nullptr;
    for (const CIRInstruction& instruction : CRandomAllocationProgram::Blocks(allocation.ir)[0]->Instructions())
    {
        if (!instruction.IsScratchWrite())
        {
            definition = instruction.IsScratchRead() ? definition : &instruction;
            continue;
        }
        // A store follows the definition of what it stores.
        ASSERT_TRUE(definition);
        EXPECT_EQ(instruction.IsNoMask(), definition->IsNoMask()) << "store of r" << instruction.Source(1).Register();
        (instruction.IsNoMask() ? everyLane : masked)++;
    }
    EXPECT_GT(everyLane, 0u);
    EXPECT_GT(masked, 0u);
}

} // namespace
} // namespace TARN::Test
