/*
 * Checks the two passes that remove SWITCH blocks: SimplifySwitches, which handles the shapes that
 * need no switch at all, and ExpandSwitches, which turns each remaining one into masks and a loop
 * of a single pass. The tables pair an IL text with the code it must become, or with a marker for
 * no change or for a change of unstated form. The simplification may leave a switch alone, whereas
 * no switch may survive the expansion.
 */
#include "tests/support/il/pass_bench.h"

namespace TARN::Test
{
namespace
{

// A switch can be unwrapped only if its breaks can go too. A BREAK that ends the chosen code is
// dropped along with what follows it, but one under a condition would have no block left to leave,
// so those switches stay.
TEST(SwitchSimplification, RemovesWhatNeedsNoSwitch)
{
    // With the selector 2 and fall-through, code is taken from CASE l(2) past the next label up to
    // the BREAK, so both moves stay. The selector 5 matches no label, yet the lone case still
    // becomes a comparison of 5 with 1. In the text with only a default, the BREAK inside the LOOP
    // belongs to that loop and must survive.
    ExpectRewrites(
        SimplifySwitches,
        {
            {"one case", "SWITCH v0.x; CASE l(3); MOV o0, v1; BREAK; MOV o0, v2; END_SWITCH",
             "IF_CMP_U32.eq v0.x, l(3); MOV o0, v1; END_IF"},
            {"code before the label", "SWITCH v0.x; MOV o1, v1; CASE l(3); MOV o0, v1; BREAK; END_SWITCH",
             "IF_CMP_U32.eq v0.x, l(3); MOV o0, v1; END_IF"},
            {"only a default", "SWITCH v0.x; DEFAULT; LOOP; MOV o0, v1; BREAK; END_LOOP; BREAK; END_SWITCH",
             "LOOP; MOV o0, v1; BREAK; END_LOOP"},
            {"constant",
             "SWITCH l(2); CASE l(1); MOV o0, v1; BREAK; CASE l(2); MOV o0, v2; BREAK; CASE l(3); MOV o0, v3; BREAK; END_SWITCH",
             "MOV o0, v2"},
            {"constant with fall-through", "SWITCH l(2); CASE l(2); MOV o0, v2; CASE l(3); MOV o1, v3; BREAK; END_SWITCH",
             "MOV o0, v2; MOV o1, v3"},
            {"blocks in a dead case",
             "SWITCH l(2); CASE l(1); LOOP; BREAK; END_LOOP; SWITCH v0.x; CASE l(2); MOV o1, v1; DEFAULT; END_SWITCH; MOV o2, "
             "v1; BREAK;"
             "CASE l(2); MOV o0, v2; END_SWITCH",
             "MOV o0, v2"},
            {"constant that no case matches", "SWITCH l(5); CASE l(1); MOV o0, v1; BREAK; END_SWITCH",
             "IF_CMP_U32.eq l(5), l(1); MOV o0, v1; END_IF"},
            {"dead case before a default", "SWITCH l(2); CASE l(1); MOV o0, v1; BREAK; DEFAULT; MOV o0, v2; BREAK; END_SWITCH",
             "MOV o0, v2"},
            {"two labels", "SWITCH v0.x; CASE l(1); DEFAULT; MOV o0, v1; END_SWITCH", g_cUnchanged},
            {"conditional break", "SWITCH v0.x; DEFAULT; BREAK_IF.z v0.y; MOV o0, v1; END_SWITCH", g_cUnchanged},
            {"break in an if", "SWITCH v0.x; DEFAULT; IF.z v0.y; BREAK; END_IF; MOV o0, v1; END_SWITCH", g_cUnchanged},
        });
}

TEST(SwitchSimplification, RefusesACaseWithoutAnImmediateWhereItNeedsOne)
{
    const std::string constant = "SWITCH l(2); CASE l(2); MOV o0, v0; BREAK; CASE v1.x; MOV o0, v1; BREAK; END_SWITCH;";
    // The constant switch with a register label is accepted but left as it is when it stands
    // alone. With a switch of one immediate case behind it, the same code makes the pass fail.
    for (const auto& [text, isRefused] :
         {std::pair(std::string("SWITCH v0.x; CASE v1.x; BREAK; END_SWITCH"), true), std::pair(constant, false),
          std::pair(constant + "SWITCH v0.x; CASE l(1); MOV o1, v1; BREAK; END_SWITCH", true)})
    {
        const CPassBench bench(text);
        ASSERT_TRUE(bench.Split().Succeeded());
        const std::string before = bench.Code();
        EXPECT_EQ(SimplifySwitches(*bench.shader).Succeeded(), !isRefused) << text;
        // This holds for refused texts too: a failure must not leave the code half rewritten.
        EXPECT_EQ(bench.Code(), before) << text;
    }
}

TEST(SwitchExpansion, KeepsFallThroughDefaultsAndContinues)
{
    const auto expand = [](CShader& shader) {
        const ErrorCode status = ExpandSwitches(shader);
        // All functions are searched, not just the main one, because the recursive text has its
        // switch in a subroutine.
        for (const CShaderFunction& function : shader.Functions())
            EXPECT_EQ(CountOpcode(function, IL_OPCODE::SWITCH), 0u);
        return status;
    };
    // In the first text r36 says that a case is running and r34 that the default is due. Labels
    // after the default are tested up front: v0.x = 2 clears r34, so the default is skipped. With
    // 7 nothing matches, r34 stays -1 and the OR starts the default. With 1 the first body clears
    // r34, but r36 stays set and carries the fall-through into the default. In the recursive text,
    // the masks of the outer run must outlast a nested call that matches no label.
    ExpectRewrites(
        expand,
        {
            {"default in the middle",
             "SWITCH v0.x; CASE l(0); CASE l(1); MOV o0, v1; DEFAULT; MOV o1, v1; BREAK; CASE l(2); MOV o2, v1; END_SWITCH",
             "MOV r36, l(0); MOV r34, l(-1); SELECT_CMP_U32.eq r34, v0.x, l(2), l(0), r34; DO.single_pass;"
             "SELECT_CMP_U32.eq r36, v0.x, l(0), l(-1), r36; SELECT_CMP_U32.eq r36, v0.x, l(1), l(-1), r36;"
             "IF.nz r36.x; MOV r34, l(0); MOV o0, v1; END_IF; OR r36, r36, r34; IF.nz r36.x; MOV o1, v1; BREAK; END_IF;"
             "SELECT_CMP_U32.eq r36, v0.x, l(2), l(-1), r36; IF.nz r36.x; MOV o2, v1; END_IF; UNTIL.z l(0)"},
            {"default first", "SWITCH v0.x; DEFAULT; MOV o0, v1; CASE l(2); MOV o1, v1; BREAK; CASE l(3); MOV o2, v1; END_SWITCH",
             g_cAnyChange},
            {"code before the first label", "SWITCH v0.x; MOV o1, v1; CASE l(2); MOV o0, v1; END_SWITCH", g_cAnyChange},
            {"continue through two switches",
             "COUNTED_LOOP r0.x, l(0), l(4), l(1); SWITCH r0.x; CASE l(0); CONTINUE; DEFAULT; SWITCH v0.x; CASE l(1); "
             "CONTINUE_IF.nz v0.y;"
             "DEFAULT; BREAK; END_SWITCH; ADD_I32 r1, r1, l(16); END_SWITCH; ADD_I32 r1, r1, l(1); END_COUNTED_LOOP; MOV o0, r1",
             g_cAnyChange},
            {"fall-through after a recursive call",
             "CALL label(1); RETURN; LABEL label(1); ADD_I32 r0, r0, l(1); SWITCH r0.x; CASE l(1); CALL label(1); CASE l(5); MOV "
             "o0, r0;"
             "END_SWITCH; RETURN",
             g_cAnyChange},
        });
}

} // namespace
} // namespace TARN::Test
