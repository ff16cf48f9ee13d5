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

TEST(PlacementGroups, AValueTakesItsPlaceInTheWideValueItFlowsInto)
{
    SAssignerRig rig;
    rig.MakeAssigners();
    // r1 is copied into element 2 of the four-register r2, which lives longer.
    CLiveInterval& narrow = rig.Interval(1, 1, {{{1, 0}, {3, 0}}});
    CLiveInterval& wide = rig.Interval(2, 4, {{{3, 0}, {9, 0}}});
    rig.Copy({2, 4}, {{1, 1}}, {{{0, 2}, {OPERAND_TIE::COPIED, 0, 0}}});
    rig.FillEdges();
    Occupy(rig, *rig.main, 20, 0);
    bool assigned = false;
    ASSERT_TRUE(rig.main->AssignInterval(rig.scratch.Get(), narrow, false, assigned, nullptr).Succeeded());
    ASSERT_TRUE(assigned);
    // The group took registers 1 to 4 for the wide value; the narrow one sits in its element 2.
    EXPECT_EQ(wide.candidate, 1);
    EXPECT_TRUE(wide.exactTop);
    EXPECT_EQ(narrow.assigned, 3);
    for (uint32_t number = 1; number <= 4; ++number)
        EXPECT_EQ(rig.main->GetFreeUntil(number), SPositionPair{});
    EXPECT_EQ(rig.main->GetFreeUntil(5), CRegisterAssigner::FREE_FOR_GOOD);
    // The reservation holds until the group's latest member ends.
    ASSERT_TRUE(rig.main->AssignInterval(rig.scratch.Get(), wide, false, assigned, nullptr).Succeeded());
    EXPECT_EQ(wide.assigned, 1);
    rig.main->ExpireInterval(narrow, {4, 0});
    EXPECT_EQ(rig.main->GetFreeUntil(2), SPositionPair{});
    rig.main->ExpireInterval(wide, {10, 0});
    EXPECT_EQ(rig.main->GetFreeUntil(2), CRegisterAssigner::FREE_FOR_GOOD);

    // A value without out-edges gets no hint.
    CLiveInterval& alone = rig.Interval(3);
    ASSERT_TRUE(rig.scratch->PlacementHint(alone, *rig.main).Succeeded());
    EXPECT_EQ(alone.candidate, CLiveInterval::NO_CANDIDATE);
}

TEST(PlacementGroups, MembersKeepWithinTheLimitAndTheFile)
{
    SAssignerRig rig;
    rig.MakeAssigners();
    // r2 and r3 (two registers each) are copied into elements 0 and 2 of the four-register r1.
    CLiveInterval& root = rig.Interval(1, 4, {{{1, 0}, {9, 0}}});
    CLiveInterval& low = rig.Interval(2, 2, {{{1, 0}, {4, 0}}});
    CLiveInterval& middle = rig.Interval(3, 2, {{{2, 0}, {5, 0}}});
    rig.Copy({1, 4}, {{2, 2}}, {{{0, 0}, {OPERAND_TIE::COPIED, 0, 0}}});
    rig.Copy({1, 4}, {{3, 2}}, {{{0, 2}, {OPERAND_TIE::COPIED, 0, 0}}});
    rig.FillEdges();
    HALF_CLASS parity = HALF_CLASS::ANY;
    CLiveInterval* group = nullptr;
    ASSERT_TRUE(rig.scratch->StartPlacement(root, parity, INT32_MAX, group).Succeeded());
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(root.candidate, 0);
    EXPECT_EQ(low.candidate, 0);
    EXPECT_EQ(middle.candidate, 2);
    EXPECT_EQ(group->width, 4u);
    EXPECT_EQ(group->firstRange->start, (SPositionPair{1, 0}));
    EXPECT_EQ(group->lastRange->end, (SPositionPair{9, 0}));
    EXPECT_EQ(rig.scratch->GetLatestInterval(), &root);
    EXPECT_EQ(root.linked, group);

    // Committed near the top of the file, a member that would leave it gets no candidate; the others are shifted.
    rig.scratch->CommitPlacement(*group, *rig.main, 13, root);
    EXPECT_EQ(root.candidate, CLiveInterval::NO_CANDIDATE);
    EXPECT_EQ(low.candidate, 13);
    EXPECT_EQ(middle.candidate, CLiveInterval::NO_CANDIDATE);

    // With a limit of three registers the member that reaches beyond it gets none.
    for (CLiveInterval* member : {&root, &low, &middle})
    {
        member->candidate = CLiveInterval::NO_CANDIDATE;
        member->exactTop = false;
        member->linked = nullptr;
    }
    ASSERT_TRUE(rig.scratch->StartPlacement(root, parity, 3, group).Succeeded());
    EXPECT_EQ(low.candidate, 0);
    EXPECT_EQ(middle.candidate, CLiveInterval::NO_CANDIDATE);
}

TEST(PlacementGroups, TheGroupsRunStartsAtItsLowestMember)
{
    SAssignerRig rig;
    rig.MakeAssigners();
    // Built around the one-register r1, which is element 2 of r2: r2 lies two registers below the root.
    CLiveInterval& root = rig.Interval(1, 1, {{{1, 0}, {3, 0}}});
    CLiveInterval& wide = rig.Interval(2, 4, {{{3, 0}, {9, 0}}});
    rig.Copy({2, 4}, {{1, 1}}, {{{0, 2}, {OPERAND_TIE::COPIED, 0, 0}}});
    rig.FillEdges();
    HALF_CLASS parity = HALF_CLASS::ANY;
    CLiveInterval* group = nullptr;
    ASSERT_TRUE(rig.scratch->StartPlacement(root, parity, INT32_MAX, group).Succeeded());
    EXPECT_EQ(wide.candidate, -2);
    EXPECT_EQ(rig.scratch->GetLowest(), -2);
    ASSERT_EQ(group->width, 4u);
    EXPECT_EQ(rig.scratch->GetLatestInterval(), &wide);
    // The run found for the group starts at 5: the wide value takes it from there, so that it stays inside what is
    // reserved, and the root its element 2.
    rig.scratch->CommitPlacement(*group, *rig.main, 5, root);
    EXPECT_EQ(wide.candidate, 5);
    EXPECT_EQ(root.candidate, 7);
    for (uint32_t number = 5; number <= 8; ++number)
        EXPECT_EQ(rig.main->GetFreeUntil(number), SPositionPair{}) << number;
    EXPECT_EQ(rig.main->GetFreeUntil(4), CRegisterAssigner::FREE_FOR_GOOD);
}

} // namespace
} // namespace TARN::Test
