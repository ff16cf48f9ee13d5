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

TEST(AffinityChoice, TakesTheRegistersThatTheCopiesComeFrom)
{
    struct SSource
    {
        uint32_t width;
        int32_t at;
        /// The element of the copied-into value that the source's first element goes to.
        uint32_t into;
    };
    struct SCase
    {
        const char* name;
        uint32_t width;
        SSource a, b;
        /// Whether the sources still hold their registers at the definition.
        bool sourcesLive;
        std::vector<uint32_t> busy;
        HALF_CLASS parity;
        int32_t expected;
    };
    const SCase cases[] = {
        // Proposals 10 11 12 13: the definition reads its elements where they already are.
        {"in place", 4, {2, 10, 0}, {2, 12, 2}, true, {}, HALF_CLASS::ANY, 10},
        // Proposals 10 and 20 disagree: base 10 needs 11 free; base 19 needs 19 free and takes 20 from its copy.
        {"disagreeing", 2, {1, 10, 0}, {1, 20, 1}, false, {11}, HALF_CLASS::ANY, 19},
        {"disagreeing, first base free", 2, {1, 10, 0}, {1, 20, 1}, false, {}, HALF_CLASS::ANY, 10},
        // Every proposal gives the odd base 11, which a value of even registers never takes.
        {"odd base", 4, {2, 11, 0}, {2, 13, 2}, true, {}, HALF_CLASS::FIRST_PAIR, CLiveInterval::NO_REGISTER},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SAssignerRig rig("store r1", 24);
        rig.MakeAssigners();
        CLiveInterval& wide = rig.Interval(1, test.width, {{{5, 0}, {9, 0}}});
        wide.halfClass = test.parity;
        CLiveInterval& a = rig.Interval(2, test.a.width, {{{1, 0}, {5, 0}}});
        CLiveInterval& b = rig.Interval(3, test.b.width, {{{1, 0}, {5, 0}}});
        std::map<std::pair<uint32_t, uint32_t>, SOperandTie> ties;
        for (uint32_t element = 0; element < test.a.width; ++element)
            ties[{0, test.a.into + element}] = {OPERAND_TIE::COPIED, 0, element};
        for (uint32_t element = 0; element < test.b.width; ++element)
            ties[{0, test.b.into + element}] = {OPERAND_TIE::COPIED, 1, element};
        CCopyingInstruction& gather = rig.Copy({1, test.width}, {{2, test.a.width}, {3, test.b.width}}, ties);
        rig.FillEdges();
        rig.main->CommitRegister(a, test.a.at);
        rig.main->CommitRegister(b, test.b.at);
        if (!test.sourcesLive)
        {
            rig.main->Deactivate(a);
            rig.main->Deactivate(b);
        }
        for (const uint32_t busy : test.busy)
            Occupy(rig, *rig.main, 20 + busy % 10, busy);
        ErrorCode status = ErrorCode::Ok();
        EXPECT_EQ(rig.scratch->AffinityChoice(wide, *rig.main, status, &gather), test.expected);
        EXPECT_EQ(status, ErrorCode::Ok());
    }
}

TEST(AffinityChoice, APartialCopyOfAValueThatLivesOnSearchesAtOnce)
{
    SAssignerRig rig;
    rig.MakeAssigners();
    // r2 takes over r1 in part (a changed element), but r1 is read after r2's definition at 5.
    CLiveInterval& source = rig.Interval(1, 1, {{{1, 0}, {8, 0}}});
    CLiveInterval& destination = rig.Interval(2, 1, {{{5, 0}, {9, 0}}});
    CCopyingInstruction& partial = rig.Copy({2, 1}, {{1, 1}}, {{{0, 0}, {OPERAND_TIE::COPIED_CHANGED, 0, 0}}});
    rig.FillEdges();
    ASSERT_EQ(rig.affinity->Edges()[0].kind, AFFINITY_KIND::ELEMENT);
    rig.main->CommitRegister(source, 6);
    ErrorCode status = ErrorCode::Ok();
    EXPECT_EQ(rig.scratch->AffinityChoice(destination, *rig.main, status, &partial), 0);
    // Once the source ends at the definition and nothing else holds its register, its register is proposed.
    SAssignerRig ending;
    ending.MakeAssigners();
    CLiveInterval& last = ending.Interval(1, 1, {{{1, 0}, {5, 1}}});
    CLiveInterval& taking = ending.Interval(2, 1, {{{5, 0}, {9, 0}}});
    CCopyingInstruction& copy = ending.Copy({2, 1}, {{1, 1}}, {{{0, 0}, {OPERAND_TIE::COPIED_CHANGED, 0, 0}}});
    ending.FillEdges();
    ending.main->CommitRegister(last, 6);
    ending.main->Deactivate(last);
    EXPECT_EQ(ending.scratch->AffinityChoice(taking, *ending.main, status, &copy), 6);
}

TEST(AffinityChoice, AValueDefinedWithItsFlagTakesNoFixedRegisterFromItsCopy)
{
    struct SCase
    {
        const char* name;
        /// Whether the copied-into value is defined with its flag, and whether the copy's register was fixed before.
        bool flagged;
        bool fixed;
        int32_t expected;
    };
    const SCase cases[] = {
        {"flagged, from a fixed register", true, true, CLiveInterval::NO_REGISTER},
        {"flagged, from another register", true, false, 6},
        {"not flagged, from a fixed register", false, true, 6},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SAssignerRig rig;
        rig.MakeAssigners();
        // r2 copies r1, whose register 6 is free again at r2's definition.
        CLiveInterval& source = rig.Interval(1, 1, {{{1, 0}, {5, 0}}});
        CLiveInterval& copied = rig.Interval(2, 1, {{{5, 0}, {9, 0}}});
        copied.definitionFlag = test.flagged ? 1 : 0;
        CCopyingInstruction& copy = rig.Copy({2, 1}, {{1, 1}}, {{{0, 0}, {OPERAND_TIE::COPIED, 0, 0}}});
        rig.FillEdges();
        rig.main->CommitRegister(source, 6);
        rig.main->Deactivate(source);
        rig.main->MarkFixed(test.fixed ? 6 : 7);
        ErrorCode status = ErrorCode::Ok();
        EXPECT_EQ(rig.scratch->AffinityChoice(copied, *rig.main, status, &copy), test.expected);
        EXPECT_EQ(status, ErrorCode::Ok());
    }
}

} // namespace
} // namespace TARN::Test
