// Lanes that a block leaves out keep what their registers hold; a write there that reaches their places must not land on
// a value that they still hold.
#include "regalloc/general/general_register_allocator.h"
#include "regalloc/pressure/lane_group_holders.h"

#include "ir/opcode_groups.h"

#include "tests/support/failed_check.h"
#include "tests/support/ir/test_instruction.h"
#include "tests/support/regalloc/allocation_checker.h"
#include "tests/support/regalloc/hand_program.h"
#include "tests/support/regalloc/random_allocation_program.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace TARN::Test
{
namespace
{

TEST(OtherLanes, AWriteOfEveryLaneInABranchKeepsOffWhatTheLanesThatSkipItHold)
{
    // r32 holds its first value in the lanes that skip the branch, and its second in the others, which copy it from r40.
    // Written regardless of the lane mask, r40 may not take r32's register, as it would if the copy were joined.
    for (const bool isNoMask : {false, true})
    {
        SCOPED_TRACE(isNoMask ? "every lane" : "the enabled lanes");
        CIRProgram ir;
        BuildHandProgram({"r32 = ; r1 = ; if L1 r1 ; r40 = ; r32 = r40 ; L1: ; endif ; store r32"}, ir);
        CBasicBlock* body = nullptr;
        for (CBasicBlock* block : CRandomAllocationProgram::Blocks(ir))
        {
            for (CIRInstruction& instruction : block->Instructions())
            {
                if (instruction.GetDestinationCount() == 1 && instruction.Destination(0).Register() == 40)
                {
                    instruction.SetNoMask(isNoMask);
                    body = block;
                }
            }
        }
        ASSERT_TRUE(body);
        CRefPtr<CVec4RegisterMapVertex> map;
        ASSERT_TRUE(CreateHandRegisterMap(map).Succeeded());
        CRefPtr<CGeneralRegisterAllocator> allocator;
        ASSERT_TRUE(
            CGeneralRegisterAllocator::Create(nullptr, false, ir.target.GetPlatform(), ir.program, *map, nullptr, allocator)
                .Succeeded());
        SAllocationOutcome outcome;
        ASSERT_TRUE(Succeeds([&] {
            return allocator->Allocate({.isFinalAttempt = true, .stage = SHADER_TYPE::PIXEL, .budget = 16, .secondLimit = 2},
                                       *ir.chains, outcome);
        }));
        const CIRInstruction& definition = *body->Instructions().begin();
        const CIRInstruction& last = *CIRPosition(CRandomAllocationProgram::Blocks(ir).back()->Instructions().end()).Previous();
        ASSERT_EQ(last.GetSourceCount(), 1u);
        // With the mask the copy is joined; without it the two keep apart and the copy stays.
        EXPECT_EQ(definition.Destination(0).Register() == last.Source(0).Register(), !isNoMask);
    }
}

struct SStretchCase
{
    const char* name;
    std::string text;
    /// The value that the lanes left out of r40's block may hold, or not, while r40 is written there.
    uint32_t held;
    bool isHeld;
};

/// Allocates a hand program with r40's definition written with or without the lane mask, or else, where `readOf` is
/// given, the instructions that write nothing and read it; gives the registers of r40's definition and of the first
/// definition of `other`.
void AllocateWithMask(const std::string& text, bool isNoMask, uint32_t other, uint32_t& written, uint32_t& otherRegister,
                      std::optional<uint32_t> readOf = {})
{
    CIRProgram ir;
    BuildHandProgram({text}, ir);
    const CIRInstruction* definition = nullptr;
    const CIRInstruction* otherDefinition = nullptr;
    for (CBasicBlock* block : CRandomAllocationProgram::Blocks(ir))
    {
        for (CIRInstruction& instruction : block->Instructions())
        {
            if (readOf && instruction.GetDestinationCount() == 0 && instruction.GetSourceCount() > 0 &&
                instruction.Source(0).Register() == *readOf)
                instruction.SetNoMask(isNoMask);
            if (instruction.GetDestinationCount() != 1)
                continue;
            if (instruction.Destination(0).Register() == 40)
            {
                if (!readOf)
                    instruction.SetNoMask(isNoMask);
                definition = &instruction;
            }
            if (instruction.Destination(0).Register() == other && !otherDefinition)
                otherDefinition = &instruction;
        }
    }
    ASSERT_TRUE(definition && otherDefinition);
    CRefPtr<CVec4RegisterMapVertex> map;
    ASSERT_TRUE(CreateHandRegisterMap(map).Succeeded());
    CRefPtr<CGeneralRegisterAllocator> allocator;
    ASSERT_TRUE(CGeneralRegisterAllocator::Create(nullptr, false, ir.target.GetPlatform(), ir.program, *map, nullptr, allocator)
                    .Succeeded());
    SAllocationOutcome outcome;
    ASSERT_TRUE(Succeeds([&] {
        return allocator->Allocate({.isFinalAttempt = true, .stage = SHADER_TYPE::PIXEL, .budget = 16, .secondLimit = 2},
                                   *ir.chains, outcome);
    }));
    written = definition->Destination(0).Register();
    otherRegister = otherDefinition->Destination(0).Register();
}

TEST(OtherLanes, AWriteOfEveryLaneKeepsOffOnlyWhatLanesHoldInItsStretchOfTheProgram)
{
    // Each program puts r40, written in a branch, where the masked write may share a register with the other value. Written
    // regardless of the mask, it must keep off what the lanes that skip its block may still hold: a value that lives into
    // the other way of its branch, or around its loop; not a value that lives only before or after the blocks that every
    // lane runs around it.
    const SStretchCase cases[] = {
        {"a value read only on the other way",
         "r32 = ; r1 = ; if L1 r1 ; r40 = ; store r40 ; else L2 ; L1: ; store r32 ; L2: ; endif", 32, true},
        {"a value read on the next trip of the loop",
         "r1 = ; r32 = ; loop ; L3: ; r33 = r32 ; store r33 ; if L1 r1 ; r40 = ; store r40 ; r32 = ; L1: ; endif ; "
         "break_if L4 r1 ; endloop L3 ; L4: ; store r1",
         32, true},
        {"a value that a merge after the branch takes from the way around it",
         "r1 = ; r32 = ; if L1 r1 ; r40 = ; store r40 ; L1: ; endif ; phi r50 = r32 r40 ; store r50", 32, true},
        {"a value of a later stretch",
         "r1 = ; if L1 r1 ; r40 = ; store r40 ; L1: ; endif ; r32 = ; if L2 r1 ; store r32 ; L2: ; endif ; store r32", 32, false},
        {"a value of an earlier stretch",
         "r1 = ; r32 = ; if L1 r1 ; store r32 ; L1: ; endif ; store r32 ; if L2 r1 ; r40 = ; store r40 ; L2: ; endif", 32, false},
    };
    for (const SStretchCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        uint32_t masked = 0;
        uint32_t maskedOther = 0;
        ASSERT_NO_FATAL_FAILURE(AllocateWithMask(test.text, false, test.held, masked, maskedOther));
        ASSERT_EQ(masked, maskedOther) << "the masked write should be free to share the register";
        uint32_t written = 0;
        uint32_t other = 0;
        ASSERT_NO_FATAL_FAILURE(AllocateWithMask(test.text, true, test.held, written, other));
        EXPECT_EQ(written == other, !test.isHeld);
    }
}

TEST(OtherLanes, AReadOfEveryLaneKeepsWhatItReadsFromTheWritesOfTheOtherWay)
{
    // r32 is read only on the other way of the branch, so a masked write of r40 may share its register. Read there
    // regardless of the mask, as a uniform value is, r32 is read in the lanes that ran r40's way too, and must keep its
    // register there.
    const std::string text = "r32 = ; r1 = ; if L1 r1 ; r40 = ; store r40 ; else L2 ; L1: ; store r32 ; L2: ; endif";
    uint32_t written = 0;
    uint32_t held = 0;
    ASSERT_NO_FATAL_FAILURE(AllocateWithMask(text, false, 32, written, held, 32));
    ASSERT_EQ(written, held) << "with a masked read the write should be free to share the register";
    ASSERT_NO_FATAL_FAILURE(AllocateWithMask(text, true, 32, written, held, 32));
    EXPECT_NE(written, held);
}

enum class FLAG_WRITE : uint32_t
{
    MASKED,     ///< a compare of the enabled lanes
    NO_MASK,    ///< a compare regardless of the lane mask
    PIXEL_MASK, ///< the pixel mask moved in as one word
};

/// The flag write `f21 = r1` of the text, made in the given form.
void MakeFlagWrite(CIRProgram& ir, FLAG_WRITE form)
{
    for (CBasicBlock* block : CRandomAllocationProgram::Blocks(ir))
    {
        for (CIRPosition position = block->Instructions().begin(); position != block->Instructions().end(); ++position)
        {
            CIRInstruction& instruction = *position;
            if (instruction.GetFlagDestinationCount() != 1 || instruction.FlagDestination().Register() != 21)
                continue;
            if (form != FLAG_WRITE::PIXEL_MASK)
            {
                instruction.SetNoMask(form == FLAG_WRITE::NO_MASK);
                return;
            }
            auto move = MakeTestInstruction(ir.pool, IR_OPCODE::PIXEL_MASK_TO_FLAG, {.sources = 1, .flagDestinations = 1}, 8,
                                            IR_KIND::INTERPOLATION);
            ASSERT_TRUE(move);
            move->Source(0) = instruction.Source(0);
            move->FlagDestination() = instruction.FlagDestination();
            ASSERT_TRUE(instruction.RemoveFromDefUse(*ir.chains).Succeeded());
            ASSERT_TRUE(block->InsertInstructionBefore(position, move).Succeeded());
            ASSERT_TRUE(move->RecordDefsAndUses(*ir.chains).Succeeded());
            block->RemoveInstruction(position);
            return;
        }
    }
    FAIL() << "the text writes no f21";
}

/// Allocates a hand program with the general allocator, in sixteen registers and two flags, and has the checker judge it.
std::vector<std::string> AllocateAndCheck(CIRProgram& ir)
{
    const std::vector<CBasicBlock*> blocks = CRandomAllocationProgram::Blocks(ir);
    const CIRAllocationReader reader(blocks, CRandomAllocationProgram::ReadingOptions(16, 2));
    CRefPtr<CVec4RegisterMapVertex> map;
    EXPECT_TRUE(CreateHandRegisterMap(map).Succeeded());
    CRefPtr<CGeneralRegisterAllocator> allocator;
    EXPECT_TRUE(CGeneralRegisterAllocator::Create(nullptr, false, ir.target.GetPlatform(), ir.program, *map, nullptr, allocator)
                    .Succeeded());
    SAllocationOutcome outcome;
    if (!allocator || !Succeeds([&] {
            return allocator->Allocate({.isFinalAttempt = true, .stage = SHADER_TYPE::PIXEL, .budget = 16, .secondLimit = 2},
                                       *ir.chains, outcome);
        }))
        return {"the allocation failed"};
    return CheckAllocation(reader.Program(), reader.ReadAllocation());
}

std::vector<std::string> AllocateFlagsAndCheck(const std::string& text, FLAG_WRITE form)
{
    CIRProgram ir;
    BuildHandProgram({text}, ir);
    MakeFlagWrite(ir, form);
    return AllocateAndCheck(ir);
}

TEST(OtherLanes, AFlagWrittenForEveryLaneInABranchKeepsOffTheFlagsThatTheLanesThatSkipItHold)
{
    // f21 is written in a block that some lanes skip, while those lanes hold f20 for later; the branch's condition takes the
    // other flag. A compare of the enabled lanes sets only their bits and may share f20's flag; a compare regardless of the
    // mask, or the pixel mask moved in whole, sets every lane's bit and must not.
    const char* const texts[] = {
        // read only on the other way
        "r32 = ; f20 = r32 ; r1 = ; if L1 r1 ; f21 = r1 ; r40 = r1 f21 ; store r40 ; else L2 ; L1: ; r41 = r32 f20 ; "
        "store r41 ; L2: ; endif",
        // read on the next trip of the loop
        "r1 = ; f20 = r1 ; loop ; L3: ; r33 = r1 f20 ; store r33 ; if L1 r1 ; f21 = r1 ; r40 = r1 f21 ; store r40 ; "
        "f20 = r1 ; L1: ; endif ; break_if L4 r1 ; endloop L3 ; L4: ; store r1",
        // taken by a merge after the branch from the way around it
        "r1 = ; f20 = r1 ; if L1 r1 ; f21 = r1 ; r40 = r1 f21 ; store r40 ; L1: ; endif ; phi f50 = f21 f20 ; "
        "r41 = r1 f50 ; store r41",
    };
    for (const char* text : texts)
    {
        for (const FLAG_WRITE form : {FLAG_WRITE::MASKED, FLAG_WRITE::NO_MASK, FLAG_WRITE::PIXEL_MASK})
        {
            SCOPED_TRACE(testing::Message() << text << ", form " << static_cast<uint32_t>(form));
            EXPECT_EQ(AllocateFlagsAndCheck(text, form), std::vector<std::string>());
        }
    }
}

TEST(OtherLanes, AReadOfOneElementInALaterBlockOfTheArmFindsAWriteOfEveryLaneThatAMergeTakes)
{
    // r40 is written regardless of the mask in an arm and taken by the merge after it, so it gets a register of its own and
    // a masked copy into the merged one. Its readers of one element for every lane (r41, r42) come in later blocks of the
    // arm; in the merged register that element may be a lane's outside the arm. Past a loop around the write the lanes
    // that left early hold their own last value in the merged register alone, so a reader of its own lanes (r43) stays
    // there: the checker follows values, not iterations, and the test asks for that register.
    const char* const texts[] = {
        // in an inner branch and after it
        "r1 = ; r32 = ; if L1 r1 ; nomask r40 = r1 ; store r40 ; if L2 r1 ; r41 = r40 r1 ; store r41 ; L2: ; endif ; "
        "r42 = r40 r1 ; store r42 ; L1: ; endif ; phi r50 = r40 r32 ; store r50",
        // in an inner loop
        "r1 = ; r32 = ; if L1 r1 ; nomask r40 = r1 ; store r40 ; loop ; L3: ; r41 = r40 r1 ; store r41 ; break_if L4 r1 ; "
        "endloop L3 ; L4: ; L1: ; endif ; phi r50 = r40 r32 ; store r50",
        // after a loop around the write
        "r1 = ; r32 = ; if L1 r1 ; loop ; L3: ; nomask r40 = r1 ; store r40 ; break_if L4 r1 ; endloop L3 ; L4: ; "
        "r41 = r40 r1 ; r43 = r1 r40 ; store r41 r43 ; L1: ; endif ; phi r50 = r40 r32 ; store r50",
    };
    for (const char* text : texts)
    {
        SCOPED_TRACE(text);
        CIRProgram ir;
        BuildHandProgram({text}, ir);
        const CIRInstruction* written = nullptr;
        const CIRInstruction* ownLanes = nullptr;
        for (CBasicBlock* block : CRandomAllocationProgram::Blocks(ir))
        {
            for (CIRInstruction& instruction : block->Instructions())
            {
                if (IsPhiOpcode(instruction.Opcode()) || instruction.GetSourceCount() != 2)
                    continue;
                if (instruction.Source(0).Register() == 40)
                    instruction.Source(0).SetScalar();
                if (instruction.Source(1).Register() == 40)
                    ownLanes = &instruction;
            }
            for (const CIRInstruction& instruction : block->Instructions())
            {
                if (instruction.IsNoMask())
                    written = &instruction;
            }
        }
        ASSERT_TRUE(written);
        EXPECT_EQ(AllocateAndCheck(ir), std::vector<std::string>());
        if (ownLanes)
        {
            EXPECT_NE(ownLanes->Source(1).Register(), written->Destination(0).Register());
        }
    }
}

TEST(OtherLanes, AnEightLaneWriteInABranchKeepsOffTheOtherHalfOfWhatTheLanesThatSkipItHold)
{
    // r32 is a 16-lane value read only on the other way of the branch: its first register holds lanes 0 to 7, its second
    // lanes 8 to 15. r40 is written there by eight lanes under the mask, as one half of a halved 16-lane instruction is. In
    // r32's register of the same half its lanes lie where r32's do, and the write leaves the skipping lanes' data alone; in
    // the register of the other half lane 0 would land on lane 8's data, or lane 8 on lane 0's.
    // Thirteen values live across the branch leave r40 no register of its own within the budget of sixteen: it has to share
    // one of r32's.
    std::string defined;
    std::string read;
    for (uint32_t value = 50; value < 63; ++value)
    {
        defined += "r" + std::to_string(value) + " = ; ";
        read += " r" + std::to_string(value);
    }
    const std::string text = "r32 = ; " + defined + "r1 = ; if L1 r1 ; r40 = ; store r40 ; else L2 ; L1: ; store r32 ; L2: ; " +
                             "endif ; store r1" + read;
    for (const uint32_t half : {0u, 1u})
    {
        SCOPED_TRACE(testing::Message() << "the half of lanes " << 8 * half << " on");
        CIRProgram ir;
        BuildHandProgram({text, {{32, 2}}}, ir);
        const CIRInstruction* written = nullptr;
        const CIRInstruction* held = nullptr;
        for (CBasicBlock* block : CRandomAllocationProgram::Blocks(ir))
        {
            for (CIRInstruction& instruction : block->Instructions())
            {
                instruction.SetWidth(16);
                if (instruction.GetDestinationCount() != 1)
                    continue;
                if (instruction.Destination(0).Register() == 40)
                {
                    instruction.SetWidth(8);
                    instruction.SetChannelGroup(half);
                    written = &instruction;
                }
                if (instruction.Destination(0).Register() == 32)
                    held = &instruction;
            }
        }
        ASSERT_TRUE(written && held);
        EXPECT_EQ(AllocateAndCheck(ir), std::vector<std::string>());
        EXPECT_NE(written->Destination(0).Register(), held->Destination(0).Register() + 1 - half);
    }
}

TEST(OtherLanes, TheLanesOfADestinationDescribedAtOnceAreWhatEachQuestionGives)
{
    // Every destination register of random programs, flags too, at each width, channel group and mask setting: the one
    // look at a register's lanes must answer as the three questions asked apart do.
    std::mt19937 random(17);
    uint32_t registers = 0;
    for (uint32_t seed = 0; seed < 60; ++seed)
    {
        SCOPED_TRACE(seed);
        const CRandomAllocationProgram program({.seed = seed,
                                                .width = seed % 3 == 0   ? 8u
                                                         : seed % 3 == 1 ? 16u
                                                                         : 4u,
                                                .statements = 40,
                                                .hasNoMaskWrites = seed % 2 == 0,
                                                .hasFlagWrites = seed % 4 < 2});
        CIRProgram ir;
        program.Build(ir);
        ASSERT_TRUE(ir.status.Succeeded());
        for (CBasicBlock* block : CRandomAllocationProgram::Blocks(ir))
        {
            for (CIRInstruction& instruction : block->Instructions())
            {
                for (const uint32_t width : {instruction.Width(), 8u, 16u, 32u})
                {
                    instruction.SetWidth(width);
                    instruction.SetChannelGroup(static_cast<uint32_t>(random() % 4));
                    instruction.SetNoMask(random() % 3 == 0 ? !instruction.IsNoMask() : instruction.IsNoMask());
                    for (uint32_t index = 0; index < instruction.GetDestinationSlotCount(); ++index)
                    {
                        const SIROperand& operand = instruction.Destination(index);
                        for (uint32_t part = 0; operand.IsPresent() && part < operand.RegisterCount(); ++part)
                        {
                            const CAllocationProgram::SDestinationLanes lanes =
                                CAllocationProgram::DescribeLanes(instruction, index, part);
                            const bool isMain = index < instruction.GetDestinationCount();
                            ASSERT_EQ(lanes.writesOtherLanes, CAllocationProgram::WritesOtherLanes(instruction, index, part));
                            ASSERT_EQ(lanes.laysOutOtherwise,
                                      isMain && CAllocationProgram::LaysOutLanesOtherwise(instruction, index, part));
                            ASSERT_EQ(lanes.quarter, isMain ? CAllocationProgram::FindLaneQuarter(instruction, index, part)
                                                            : CAllocationProgram::NOT_FOUND);
                            ++registers;
                        }
                    }
                }
            }
        }
    }
    EXPECT_GT(registers, 1000u);
}

// The counts of the lane groups that the values taking each register hold answer, for a write of one group, what a walk
// of every other value that takes the register would: whether any of them holds another group there.
TEST(OtherLanes, TheLaneGroupCountsAnswerAsAWalkOfTheValuesThatTakeTheRegister)
{
    struct SValue
    {
        uint32_t first;
        std::vector<uint32_t> rowGroups;
    };
    const auto slowMeets = [](const std::vector<SValue>& values, size_t written, uint32_t number, uint32_t group) {
        for (size_t other = 0; other < values.size(); ++other)
        {
            const SValue& value = values[other];
            if (other != written && number >= value.first && number < value.first + value.rowGroups.size() &&
                (value.rowGroups[number - value.first] & ~(1u << group)) != 0)
                return true;
        }
        return false;
    };
    std::mt19937 random(1);
    uint32_t meets = 0;
    uint32_t writes = 0;
    for (uint32_t table = 0; table < 2000; ++table)
    {
        std::vector<SValue> values(1 + random() % 8);
        for (SValue& value : values)
        {
            value.rowGroups.resize(1 + random() % 4);
            value.first = random() % (17 - static_cast<uint32_t>(value.rowGroups.size()));
            // Mostly one group a row, as the rows of a layout hold; sometimes several, as a merge of values laid out apart.
            for (uint32_t& groups : value.rowGroups)
                groups = random() % 4 != 0 ? 1u << (random() % CLaneGroupHolders::GROUP_COUNT) : 1 + random() % 15;
        }
        CLaneGroupHolders holders;
        for (const SValue& value : values)
        {
            for (uint32_t row = 0; row < value.rowGroups.size(); ++row)
                ASSERT_TRUE(holders.Add(value.first + row, value.rowGroups[row]));
        }
        for (size_t written = 0; written < values.size(); ++written)
        {
            const SValue& value = values[written];
            for (uint32_t row = 0; row < value.rowGroups.size(); ++row)
            {
                for (uint32_t group = 0; group < CLaneGroupHolders::GROUP_COUNT; ++group)
                {
                    const bool expected = slowMeets(values, written, value.first + row, group);
                    ASSERT_EQ(holders.MeetsOtherLanes(value.first + row, group, value.rowGroups[row]), expected)
                        << "table " << table << ", value " << written << ", row " << row << ", group " << group;
                    meets += expected;
                    ++writes;
                }
            }
        }
    }
    // Both answers came up often.
    EXPECT_GT(meets, writes / 10);
    EXPECT_LT(meets, writes - writes / 10);
}

} // namespace
} // namespace TARN::Test
