/*
 * Checks two passes on short IL texts: the opcode scan that decides which pass guards stay set,
 * and the expansion of relative register indices into branches with fixed indices. Scan runs the
 * first pass and hands its guards to the test. SRangeBench declares ranges that reach beyond the
 * registers its layout binds, splits the shader and attaches the layout if asked. The index tests
 * then compare the code, or its evaluated results, around the expansion.
 */
#include "compiler/target/register_layout.h"
#include "tests/support/il/pass_bench.h"

namespace TARN::Test
{
namespace
{

SPassGuards Scan(const std::string& text, SHADER_VERSION_TYPE version = SHADER_VERSION_TYPE::VERSION_4)
{
    const CPassBench bench(text, CLIENT::D3D12, version);
    // The limit of 7 shows whether the scan keeps the caller's value, as for the call text, or
    // clears it to 0, as for the loop text. simplifySwitches enters as false and must stay so even
    // though the call text has a SWITCH.
    SPassGuards guards = {.predicationBlockLimit = 7, .simplifySwitches = false};
    EXPECT_TRUE(bench.Split().Succeeded() && ScanFlowOpcodes(*bench.shader, guards).Succeeded());
    return guards;
}

TEST(FlowScan, KeepsOnlyTheGuardsOfPassesWithWork)
{
    const SPassGuards loop = Scan("LOOP; IF.z v0.x; BREAK; END_IF; END_LOOP");
    EXPECT_TRUE(loop.optimizeLoops && loop.foldKnownConditions && loop.removeEmptyIfElse);
    EXPECT_FALSE(loop.expandSwitches || loop.lowerCalls || loop.inlineSubroutines || loop.lowerNestedReturns ||
                 loop.expandPrintf || loop.lowerDoLoopContinues);
    EXPECT_TRUE(Scan("LOOP; CONTINUE_IF.z v0.x; BREAK; END_LOOP").lowerDoLoopContinues);
    EXPECT_EQ(loop.predicationBlockLimit, 0u);

    const SPassGuards call =
        Scan("CALL_IF.z v0.x label(1); RETURN; LABEL label(1); SWITCH r0.x; END_SWITCH; IF.z r0.x; END_IF; RETURN");
    EXPECT_TRUE(call.expandConditionalCalls && call.inlineSubroutines && call.lowerNestedReturns && call.expandSwitches);
    EXPECT_FALSE(call.simplifySwitches || call.optimizeLoops || call.expandRelativeIndices);
    // The conditional call is about to become a plain one.
    EXPECT_TRUE(call.lowerCalls);
    EXPECT_EQ(call.predicationBlockLimit, 7u);

    EXPECT_TRUE(Scan("LOAD_TEXEL o0, v0, t0{v1.x}", SHADER_VERSION_TYPE::VERSION_5).expandRelativeIndices);
}

/// t0, u0 and cb0 are ranges of the registers 2 to 9, of which the layout binds 2 to 5.
struct SRangeBench : CPassBench
{
    explicit SRangeBench(const std::string& text, bool hasLayout = true)
        : CPassBench(text, CLIENT::D3D12, SHADER_VERSION_TYPE::VERSION_5)
    {
        shader->DeclareRawBufferRange(0, {2, 9, 0});
        shader->DeclareUAVRawRange(0, {2, 9, 0}, {});
        shader->DeclareConstantBufferRange(0, {2, 9, 0}, 4);
        // The range starts at register 2 and holds 4 registers, so 2 + 4 - 1 = 5 is the last one
        // bound, while the declarations run on to 9.
        const SRegisterRange range = {BINDING_KIND::TABLE_ENTRY, 2, 0, 4, 0};
        EXPECT_TRUE(layout->AppendConstantBufferRange(range));
        layout->Settings().immediateConstantBufferSlot = 15;
        EXPECT_TRUE(layout->AppendResourceRange(range) && layout->AppendViewRange(range) && Split().Succeeded());
        if (hasLayout)
            shader->SetBindingInfo(SStageBindingInfo::FromRegisterLayout(*layout));
    }

    // The initializer runs before the constructor body, which fills the layout and reads it.
    CRefPtr<CShaderRegisterLayout> layout = CShaderRegisterLayout::Create();
};

TEST(RelativeIndices, BecomeASearchOverTheBoundRegisters)
{
    // Bound registers 2 to 5 leave 0 to 3 for r0.x, since the offset 2 is folded into the leaves.
    // With r0.x = 2 the test for at most 1 fails, the test for 2 holds, and t0{4} is read. Two
    // comparisons reach each leaf.
    const SRangeBench bench("LOAD_RAW o0, v0.x, t0{r0.x + 2}");
    ASSERT_TRUE(ExpandRelativeIndices(*bench.shader).Succeeded());
    EXPECT_EQ(bench.Code(),
              CanonicalIL(
                  "IF_CMP_U32.le r0.x, l(1, 1, 1, 1);"
                  "IF_CMP_U32.eq r0.x, l(0, 0, 0, 0); LOAD_RAW o0, v0.x, t0{2}; ELSE; LOAD_RAW o0, v0.x, t0{3}; END_IF; ELSE;"
                  "IF_CMP_U32.eq r0.x, l(2, 2, 2, 2); LOAD_RAW o0, v0.x, t0{4}; ELSE; LOAD_RAW o0, v0.x, t0{5}; END_IF; END_IF"));
    EXPECT_TRUE(bench.shader->GetProgramData().hasExpandedCode);
}

TEST(RelativeIndices, ReachTheSameBindings)
{
    for (const char* text :
         {"STORE_RAW u0[r0.x + 2], v1.x, v2", "STORE_RAW u0[r0.x + 2], v1.x, v2; LOAD_RAW o0, v1.x, u0{r0.y + 2}",
          "ADD_I32 r0, r0, l(-2); LOAD_RAW o0, v1.x, t0{r0.x + 4}", "ATOMIC_ADD_RETURN u0[r0.x + 2], u0[r0.y + 2], v1.x, v2.x",
          "MOV r32[1], r0; LOAD_RAW o0, v1.x, t0{r32[1].x + 2}", "IF.nz cb0[1]{r0.x + 2}.y; MOV o0, v1; ELSE; MOV o0, v2; END_IF",
          "SWITCH cb0[1]{r0.x + 2}.z; CASE l(1); MOV o0, v1; BREAK; DEFAULT; MOV o0, v2; BREAK; END_SWITCH"})
    {
        // The mask keeps r0 within 0 to 3, so that r0.x + 2 names only bound registers. The text
        // that first subtracts 2 makes up for it with an offset of 4.
        const SRangeBench bench(std::string("AND r0, v0, l(3); ") + text);
        // The pass rewrites the shader in place, so the reference results have to be taken first.
        const std::vector<SILResult> expected = bench.Evaluate();
        ASSERT_TRUE(ExpandRelativeIndices(*bench.shader).Succeeded()) << text;
        // Telling four registers apart takes three two-way branches for one index.
        EXPECT_GE(CountOpcode(bench.Main(), IL_OPCODE::ELSE), 3u) << text;
        EXPECT_TRUE(bench.Evaluate() == expected) << bench.Code();
    }
}

TEST(RelativeIndices, NeedALayoutForARangeOfSeveralRegistersAndFailWithoutARange)
{
    // Without a layout nothing says which registers are bound, and the index would be lost.
    EXPECT_EQ(ExpandRelativeIndices(*SRangeBench("LOAD_RAW o0, v0.x, t0{r0.x + 2}", false).shader).word,
              ErrorCode::Failed().word);

    // A range of one register leaves only one index that can be meant, so r0.x is dropped and 7 is
    // used, even without a layout.
    SRangeBench single("LOAD_RAW o0, v0.x, t2{r0.x + 7}", false);
    single.shader->DeclareRawBufferRange(2, {7, 7, 0});
    ASSERT_TRUE(ExpandRelativeIndices(*single.shader).Succeeded());
    EXPECT_EQ(single.Code(), CanonicalIL("LOAD_RAW o0, v0.x, t2{7}"));

    EXPECT_EQ(ExpandRelativeIndices(*SRangeBench("LOAD_RAW o0, v0.x, t1{r0.x}").shader).word, ErrorCode::Failed().word);
}

} // namespace
} // namespace TARN::Test
