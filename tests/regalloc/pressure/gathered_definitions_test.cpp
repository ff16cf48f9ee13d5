#include "tests/regalloc/pressure/assigner_rig.h"

#include "regalloc/pressure/assigners/placement_scratch.h"
#include "regalloc/pressure/assigners/register_assigner_classes.h"
#include "regalloc/pressure/intervals/pressure_interval_client.h"
#include "regalloc/pressure/intervals/split_web.h"
#include "regalloc/vec4_maps/vec4_vertex_register_map.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/failed_check.h"
#include "tests/support/ir/ir_program.h"
#include "tests/support/ir/test_instruction.h"
#include "tests/support/regalloc/random_allocation_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace TARN::Test
{
namespace
{

/// r20 (two registers, placed at 4) is a copy of r21 (two registers at 10), which `producer` writes when given: both of
/// r21's registers are to move to 4 and 5.
CCopyingInstruction& GatherWideSource(SAssignerRig& rig, CCopyingInstruction* producer = nullptr)
{
    rig.services.platform = &rig.graph.Platform();
    rig.MakeAssigners();
    CLiveInterval& gathered = rig.Interval(20, 2, {{{5, 0}, {9, 0}}});
    CLiveInterval& source = rig.Interval(21, 2, {{{1, 0}, {5, 0}}});
    CCopyingInstruction& gather =
        rig.Copy({20, 2}, {{21, 2}}, {{{0, 0}, {OPERAND_TIE::COPIED, 0, 0}}, {{0, 1}, {OPERAND_TIE::COPIED, 0, 1}}});
    rig.FillEdges();
    CBasicBlock& block = *rig.graph.GetEntry();
    EXPECT_TRUE(block.InsertInstructionBefore(block.begin(), CIRInstructionRef(&gather)).Succeeded());
    EXPECT_TRUE(rig.ir.chains->SetDefinition(20, &gather).Succeeded());
    if (producer)
    {
        EXPECT_TRUE(rig.ir.chains->SetDefinition(21, producer).Succeeded());
    }
    rig.main->CommitRegister(source, 10);
    rig.main->CommitRegister(gathered, 4);
    ClearFailedCheck();
    return gather;
}

TEST(GatheredDefinitions, EveryElementOfAWideSourceMovesIntoPlace)
{
    SAssignerRig rig;
    CCopyingInstruction& gather = GatherWideSource(rig);
    CBasicBlock& block = *rig.graph.GetEntry();
    CLiveInterval& gathered = *rig.table->GetInterval(20);
    ASSERT_TRUE(rig.scratch->GatherAssignedDefinition(block.begin(), gathered, *rig.main).Succeeded())
        << DescribeFailedCheck(GetFirstFailedCheck());

    std::set<std::pair<int64_t, int64_t>> moved;
    for (CIRInstruction& instruction : block)
    {
        if (&instruction == &gather)
            break;
        const CLiveInterval* to = rig.table->GetInterval(instruction.Destination(0).Register());
        const CLiveInterval* from = rig.table->GetInterval(instruction.Source(0).Register());
        ASSERT_TRUE(to && from);
        for (uint32_t element = 0; element < instruction.Destination(0).RegisterCount(); ++element)
            moved.insert({int64_t{from->assigned} + element, int64_t{to->assigned} + element});
    }
    const std::set<std::pair<int64_t, int64_t>> expected = {{10, 4}, {11, 5}};
    EXPECT_EQ(moved, expected);
    // The definition reads its source where the moves put it.
    const CLiveInterval* read = rig.table->GetInterval(gather.Source(0).Register());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->assigned, 4);
}

TEST(GatheredDefinitions, MoveNoValueWrittenForEveryLaneWhereOtherLanesMayWait)
{
    // r21 is written regardless of the mask. Its copy could neither be so, where lanes waiting elsewhere keep their own
    // values in registers 4 and 5, nor under the mask, which drops lanes that readers without the mask read. The rig
    // has no allocator to say which blocks every lane runs, so the entry may run for some lanes only: the gather is
    // refused (status 2, so that the run gives the program to the general allocator) and no move goes in.
    SAssignerRig rig;
    CCopyingInstruction& producer = rig.Copy({21, 2}, {{22, 2}}, {});
    producer.SetNoMask();
    CCopyingInstruction& gather = GatherWideSource(rig, &producer);
    CBasicBlock& block = *rig.graph.GetEntry();
    EXPECT_EQ(rig.scratch->GatherAssignedDefinition(block.begin(), *rig.table->GetInterval(20), *rig.main), ErrorCode::Failed());
    EXPECT_EQ(&*block.begin(), &gather);
    EXPECT_TRUE(gather.Source(0).IsRegister(21));
}

TEST(Definitions, FlagValuesOfWideProgramsTakeTheParityOfTheirHalves)
{
    SAssignerRig rig;
    rig.services.isWide = true;
    rig.MakeAssigners();
    auto instruction = MakeTestInstruction(rig.ir.pool, IR_OPCODE::COMBINE_FLAGS, {.flagSources = 2}, 16);
    ASSERT_TRUE(instruction);
    instruction->FlagSource(0).SetRegister(7);
    instruction->FlagSource(1).SetRegister(8);
    struct SCase
    {
        uint32_t half;
        uint32_t number;
        HALF_CLASS expected;
    };
    // The combination's first flag serves the upper halves whatever the instruction's own half.
    const SCase cases[] = {{0, 8, HALF_CLASS::FIRST_PAIR},
                           {1, 8, HALF_CLASS::FIRST_PAIR},
                           {2, 8, HALF_CLASS::SECOND_PAIR},
                           {3, 8, HALF_CLASS::SECOND_PAIR},
                           {0, 7, HALF_CLASS::SECOND_PAIR}};
    for (const SCase& test : cases)
    {
        instruction->SetChannelGroup(test.half);
        CLiveInterval made;
        rig.second->SetHalfClassFromInstruction(*instruction, test.number, made);
        EXPECT_EQ(made.halfClass, test.expected) << test.half << " " << test.number;
    }
    SAssignerRig narrow;
    narrow.MakeAssigners();
    CLiveInterval made;
    narrow.second->SetHalfClassFromInstruction(*instruction, 7, made);
    EXPECT_EQ(made.halfClass, HALF_CLASS::ANY);

    // A flag definition that must evict keeps the main class away from the instruction's sources.
    auto reader = MakeTestInstruction(rig.ir.pool, IR_OPCODE::ADD_I32, {.sources = 2, .destinations = 1}, 8);
    ASSERT_TRUE(reader);
    reader->Source(0).SetRegister(1);
    reader->Source(1).SetRegister(2);
    rig.main->CommitRegister(rig.Interval(1, 2), 4);
    ASSERT_EQ(rig.second->ExcludeSourceRegisters(*reader), ErrorCode::Failed());
    rig.main->CommitRegister(rig.Interval(2), 9);
    rig.main->ExcludedMask().reset();
    ASSERT_TRUE(rig.second->ExcludeSourceRegisters(*reader).Succeeded());
    EXPECT_EQ(rig.main->ExcludedMask().to_string().substr(128 - 10), "1000110000");
}

} // namespace
} // namespace TARN::Test
