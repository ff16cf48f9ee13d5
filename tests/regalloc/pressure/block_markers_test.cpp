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

TEST(BlockMarkers, MergesTakeTheRegistersTheirValuesArriveIn)
{
    struct SCase
    {
        const char* name;
        /// Registers of r1 to r4; r5 = phi(r2, r1), r6 = phi(r4, r3).
        int32_t registers[4];
        int32_t candidateOf5;
        int32_t expected5, expected6;
    };
    const SCase cases[] = {
        {"both ways agree", {7, 7, 9, 4}, CLiveInterval::NO_CANDIDATE, 7, 4},
        // Both ways weigh 5; the lower register came first and stays on top.
        {"the first of equal weights", {7, 9, 3, 3}, CLiveInterval::NO_CANDIDATE, 7, 3},
        // The merge's own candidate adds 2 to its register.
        {"a candidate decides", {7, 9, 3, 3}, 9, 9, 3},
        // r6's best register went to r5 first (weight 10 before 5): r6 takes its other one.
        {"a register taken by the heavier merge", {7, 7, 7, 8}, CLiveInterval::NO_CANDIDATE, 7, 8},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SAssignerRig rig("r1 = ; r3 = ; if L1 r1 ; r2 = r1 ; r4 = r3 ; L1: ; endif ; phi r5 = r2 r1 ; phi r6 = r4 r3 ; "
                         "store r5 r6");
        rig.BuildIntervals();
        rig.MakeAssigners();
        CBasicBlock* join = nullptr;
        for (uint32_t index = 0; index < rig.graph.GetBlockCount(); ++index)
        {
            if (!rig.graph.GetBlock(index)->Markers().IsEmpty())
                join = rig.graph.GetBlock(index);
        }
        ASSERT_NE(join, nullptr);
        ASSERT_EQ(join->GetPredecessorCount(), 2u);
        // The phis' sources follow the predecessor order of the block; give each value its register.
        for (uint32_t number = 1; number <= 4; ++number)
        {
            CLiveInterval& value = *rig.table->GetInterval(number);
            value.assigned = test.registers[number - 1];
            value.state = INTERVAL_STATE::DONE;
        }
        rig.table->GetInterval(5)->candidate = test.candidateOf5;
        bool spilled = false;
        ASSERT_TRUE(rig.main->AssignBlockMarkers(*join, false, spilled).Succeeded());
        EXPECT_FALSE(spilled);
        EXPECT_EQ(rig.table->GetInterval(5)->assigned, test.expected5);
        EXPECT_EQ(rig.table->GetInterval(6)->assigned, test.expected6);
        EXPECT_EQ(rig.table->GetInterval(6)->state, INTERVAL_STATE::ACTIVE);
        // Flag merges are the second class's; this block has none.
        ASSERT_TRUE(rig.second->AssignBlockMarkers(*join, false, spilled).Succeeded());
    }
}

TEST(BlockMarkers, AValueMadeForAMergeSharesItsRegisterWithoutOccupyingIt)
{
    SAssignerRig rig("r1 = ; if L1 r1 ; r2 = r1 ; L1: ; endif ; phi r5 = r2 r1 ; store r5");
    rig.BuildIntervals();
    rig.MakeAssigners();
    CBasicBlock* join = rig.graph.GetBlock(rig.graph.GetBlockCount() - 1);
    ASSERT_FALSE(join->Markers().IsEmpty());
    // r2 stands for a value that a transfer at the predecessor's end brings into the main class; r1 lies in 6.
    CIRInstruction* transfer = rig.ir.chains->GetDefinition(2);
    ASSERT_NE(transfer, nullptr);
    transfer->SetOpcode(IR_OPCODE::FLAG_TO_LANES);
    CLiveInterval& incoming = *rig.table->GetInterval(1);
    incoming.assigned = 6;
    incoming.state = INTERVAL_STATE::DONE;
    bool spilled = false;
    ASSERT_TRUE(rig.main->AssignBlockMarkers(*join, false, spilled).Succeeded());
    CLiveInterval& merged = *rig.table->GetInterval(5);
    CLiveInterval& made = *rig.table->GetInterval(2);
    EXPECT_EQ(merged.assigned, 6);
    EXPECT_EQ(made.assigned, 6);
    EXPECT_EQ(made.state, INTERVAL_STATE::ACTIVE);
    EXPECT_EQ(rig.main->GetUseCount(6), 1u);
    // When that value ends, the merge keeps its register.
    rig.main->ExpireInterval(made, {100, 0});
    EXPECT_EQ(rig.main->GetUseCount(6), 1u);
    EXPECT_EQ(rig.main->GetActiveHead(), &merged);
}

TEST(BlockMarkers, AMergeWithoutRegistersSearchesAndOnlyTheLastAttemptEvicts)
{
    SAssignerRig rig("r1 = ; r3 = ; if L1 r1 ; r2 = r1 ; r4 = r3 ; L1: ; endif ; phi r5 = r2 r1 ; phi r6 = r4 r3 ; store r5 r6",
                     4);
    rig.BuildIntervals();
    rig.MakeAssigners();
    CBasicBlock* join = rig.graph.GetBlock(rig.graph.GetBlockCount() - 1);
    ASSERT_FALSE(join->Markers().IsEmpty());
    // No source has a register yet: the merges take the first free registers, the last merge first.
    bool spilled = false;
    ASSERT_TRUE(rig.main->AssignBlockMarkers(*join, false, spilled).Succeeded());
    EXPECT_EQ(rig.table->GetInterval(6)->assigned, 0);
    EXPECT_EQ(rig.table->GetInterval(5)->assigned, 1);
    EXPECT_FALSE(spilled);
    // A file without a free register: not on an ordinary attempt.
    SAssignerRig full("r1 = ; r3 = ; if L1 r1 ; r2 = r1 ; r4 = r3 ; L1: ; endif ; phi r5 = r2 r1 ; phi r6 = r4 r3 ; store r5 r6",
                      2);
    full.BuildIntervals();
    full.MakeAssigners();
    Occupy(full, *full.main, 20, 0, 2);
    CBasicBlock* fullJoin = full.graph.GetBlock(full.graph.GetBlockCount() - 1);
    spilled = false;
    ASSERT_TRUE(full.main->AssignBlockMarkers(*fullJoin, false, spilled).Succeeded());
    EXPECT_TRUE(spilled);
    EXPECT_EQ(full.table->GetInterval(5)->assigned, CLiveInterval::NO_REGISTER);
}

TEST(BlockEnds, TheSpareRunIsReservedOnlyWhenFree)
{
    SAssignerRig rig("store r1", 4);
    rig.MakeAssigners();
    CBasicBlock& block = *rig.graph.GetBlock(0);
    Occupy(rig, *rig.main, 20, 0);
    Occupy(rig, *rig.main, 21, 2);
    bool spilled = false;
    // Registers 0 and 2 are busy: no two in a row before 3 and... a run of two starts nowhere below 3.
    EXPECT_EQ(rig.main->FindFreeRun(2, false), CLiveInterval::NO_REGISTER);
    EXPECT_EQ(rig.main->FindFreeRun(1, false), 1);
    ASSERT_TRUE(rig.Main().ReserveBlockEndRegisters(2, block, false, spilled).Succeeded());
    EXPECT_TRUE(spilled);
    EXPECT_EQ(rig.Main().GetBlockWord(block.Id()), CLiveInterval::NO_REGISTER);
    spilled = false;
    ASSERT_TRUE(rig.Main().ReserveBlockEndRegisters(1, block, false, spilled).Succeeded());
    EXPECT_FALSE(spilled);
    EXPECT_EQ(rig.Main().GetBlockWord(block.Id()), 1);
}

} // namespace
} // namespace TARN::Test
