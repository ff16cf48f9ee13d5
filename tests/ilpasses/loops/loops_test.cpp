/*
 * Checks how loops are counted, unrolled, flattened or left alone. CountLoopPasses is tested
 * directly with numbers, and the loop optimization runs through Unroll, which wraps
 * OptimizeWithFolding with a size limit and a partial factor. CountingLoop writes the common loop
 * with its exit test at the top, so that a table entry needs to give only the bound, the body and
 * the step. The last tests cover a nest that one product must keep, and texts whose blocks do not
 * match.
 */
#include "ilpasses/loops/loop_induction.h"
#include "tests/support/il/pass_bench.h"

namespace TARN::Test
{
namespace
{

auto Unroll(uint32_t partialFactor = 1, uint32_t sizeLimit = 64)
{
    // The parameters are captured by value because the returned function runs after Unroll has
    // ended. The changed flag is required by the call and ignored here, as the tests judge the
    // code itself.
    return [=](CShader& shader) {
        bool changed = false;
        return OptimizeWithFolding(
            shader, {.unrollSizeLimit = sizeLimit, .codeBudgetBytes = 12000, .partialUnrollFactor = partialFactor}, changed);
    };
}

// The loop uses r0.x as counter and r1.x for its exit test, and a body adds up in r2. Both r2 and
// the final counter go to outputs, so a wrong number of passes or a lost last step becomes
// visible. With the bound 3 and step 1, the body sees 0, 1 and 2, and o1 receives 3.
std::string CountingLoop(const std::string& bound, const std::string& body, const std::string& step = "l(1)")
{
    return "MOV r0.x, l(0); LOOP; CMP_I32.ge r1.x, r0.x, " + bound + "; BREAK_IF.nz r1.x;" + body + "; ADD_I32 r0.x, r0.x, " +
           step + "; END_LOOP; MOV o0, r2; MOV o1, r0";
}

// Reading the buffer at the counter ties each pass to its own index, so a copy with a wrong
// counter value changes the sum.
const std::string g_cSum = "ADD_I32 r2, r2, cb0[r0.x]";

TEST(Loops, CountsPasses)
{
    using enum IL_COMPARISON;
    using IL_OPERAND_TYPE::F32, IL_OPERAND_TYPE::I32, IL_OPERAND_TYPE::U32;
    // Start, step and bound are passed as raw 32-bit patterns, whatever the operand type, so
    // floats have to be converted.
    const auto bits = [](float value) { return std::bit_cast<uint32_t>(value); };
    EXPECT_EQ(CountLoopPasses(U32, 0, 1, LESS, 10, true), 10u);
    // The passes see 0, 3, 6 and 9, so a bound that is no multiple of the step rounds the count
    // up.
    EXPECT_EQ(CountLoopPasses(U32, 0, 3, LESS, 10, false), 4u);
    // UINT32_MAX is -1 in a signed loop, which counts down from 10 to 1.
    EXPECT_EQ(CountLoopPasses(I32, 10, UINT32_MAX, GREATER, 0, false), 10u);
    EXPECT_EQ(CountLoopPasses(F32, 0, bits(0.5f), LESS, bits(2), false), 4u);
    // The sums 0, 0.5, 1 and 1.5 lie below 2, and LESS_EQUAL admits 2 itself as a fifth pass.
    EXPECT_EQ(CountLoopPasses(F32, 0, bits(0.5f), LESS_EQUAL, bits(2), false), 5u);
    // No unsigned value is below 0, so this test never ends the loop, and a step of 0 never
    // reaches the bound either.
    EXPECT_EQ(CountLoopPasses(U32, 5, UINT32_MAX, GREATER_EQUAL, 0, false), std::nullopt);
    EXPECT_EQ(CountLoopPasses(U32, 0, 0, LESS, 10, false), std::nullopt);
    // From 2^24 on, adding 1 to a 32-bit float no longer changes it, so the counter stalls far
    // below 1e10.
    EXPECT_EQ(CountLoopPasses(F32, 0, bits(1), LESS, bits(1e10f), false), std::nullopt);
}

// The steps of the counter stay in the unrolled code, since later code may read it: the counted
// loop from 1 by 2 leaves 5 in r0.x after reading cb0[1] and cb0[3]. A loop without a pass still
// sets its counter.
TEST(Loops, UnrollsAndFlattensEachShape)
{
    // The loop down to zero steps before its test, so its body sees 4 and 2 but not 6 or 0. The
    // derived index reads cb0[1] and cb0[8] in the pass for 3. The counted loop that starts at
    // v0.x always breaks in its first pass, but it may have no pass at all, so its body cannot
    // become straight code.
    ExpectRewrites(
        Unroll(),
        {
            {"counted", "COUNTED_LOOP r0.x, l(1), l(4), l(2); ADD_I32 r2, r2, cb0[r0.x]; END_COUNTED_LOOP; MOV o0, r2",
             "MOV r0.x, l(1); ADD_I32 r2, r2, cb0[1]; ADD_I32 r0.x, r0.x, l(2); ADD_I32 r2, r2, cb0[3]; ADD_I32 r0.x, r0.x, "
             "l(2); MOV o0, r2"},
            {"no pass", "COUNTED_LOOP r0.x, l(4), l(4), l(1); MOV o0, v0; END_COUNTED_LOOP", "MOV r0.x, l(4)"},
            {"single pass", "LOOP; MOV o0, v0; BREAK; MOV o0, v1; END_LOOP", "MOV o0, v0"},
            {"top test", CountingLoop("l(3)", g_cSum), g_cAnyChange},
            {"further break", CountingLoop("l(3)", g_cSum + "; BREAK_IF.z cb0[r0.x].x"), g_cAnyChange},
            {"counted with a break", "COUNTED_LOOP r0.x, l(0), l(3), l(1); BREAK_IF.z cb0[r0.x].x; MOV o0, r0; END_COUNTED_LOOP",
             g_cAnyChange},
            {"derived index",
             CountingLoop("l(4)",
                          "DIVREM_U32 r3.x, null, r0.x, l(2); ADD_I32 r4.x, r0.x, l(5); ADD_I32 r2, cb0[r3.x], cb0[r4.x]"),
             g_cAnyChange},
            {"down to zero",
             "MOV r0.x, l(6); LOOP; ADD_I32 r0.x, r0.x, l(-2); BREAK_IF.z r0.x;" + g_cSum + "; END_LOOP; MOV o0, r2",
             g_cAnyChange},
            {"bottom test",
             "MOV r0.x, l(0); MOV r1.x, l(1); LOOP; BREAK_IF.z r1.x;" + g_cSum +
                 "; ADD_I32 r0.x, r0.x, l(1); CMP_I32.gt r1.x, l(3), r0.x; END_LOOP; MOV o0, r2",
             g_cAnyChange},
            {"nested", CountingLoop("l(2)", "COUNTED_LOOP r3.x, l(0), l(2), l(1); ADD_I32 r2, r2, cb0[r3.x]; END_COUNTED_LOOP"),
             g_cAnyChange},
            {"versioned",
             "MOV r3, v0;" + CountingLoop("cb0[9].x", "MUL r4.x, r0.x, r3.x; SAMPLE r5, r4.x, t0, s0; ADD r2, r2, r5"),
             g_cAnyChange},
            {"float counter",
             "MOV r0.x, l(0.5); LOOP; CMP_F32.lt r1.x, r0.x, l(2.0); BREAK_IF.z r1.x; ADD_I32 r2, r2, v0; ADD r0.x, r0.x, "
             "l(0.25); END_LOOP; MOV o0, r2; MOV o1, r0",
             g_cAnyChange},
            // Four passes by the quotient of bound and step, but the sums of 0.1 reach 0.3 after three.
            {"float counter that rounds",
             "MOV r0.x, l(0.0); LOOP; CMP_F32.lt r1.x, r0.x, l(0.3); BREAK_IF.z r1.x; ADD_I32 r2, r2, v0; ADD r0.x, r0.x, "
             "l(0.1); END_LOOP; MOV o0, r2; MOV o1, r0",
             g_cUnchanged},
            {"counter written twice", CountingLoop("l(3)", "IF.z v0.x; ADD_I32 r0.x, r0.x, l(1); END_IF"), g_cUnchanged},
            {"counted loop writes its counter", "COUNTED_LOOP r0.x, l(0), l(4), l(1); ADD_I32 r0.x, r0.x, l(1); END_COUNTED_LOOP",
             g_cUnchanged},
            {"counted loop that may not run", "COUNTED_LOOP r0.x, v0.x, l(4), l(1); MOV o0, v1; BREAK; END_COUNTED_LOOP",
             g_cUnchanged},
            {"over the limit", CountingLoop("l(500)", g_cSum), g_cUnchanged},
        });
}

// The bounds here are known only at run time, so the factor 3 need not divide the number of
// passes: a bound of 7 gives two groups of three and one pass over.
TEST(Loops, UnrollsPartially)
{
    // The unsigned loop leaves only once the counter exceeds the bound, so a bound of 3 means four
    // passes rather than three. A further break or a bound that the body changes makes the passes
    // left unpredictable from counter and bound, and such loops stay whole.
    ExpectRewrites(
        Unroll(3),
        {
            {"counter read", CountingLoop("cb0[9].x", g_cSum), g_cAnyChange},
            {"counter not read", CountingLoop("cb0[9].x", "ADD_I32 r2, r2, v0"), g_cAnyChange},
            {"counted", "COUNTED_LOOP r0.x, l(0), v0.x, l(1);" + g_cSum + "; END_COUNTED_LOOP; MOV o0, r2", g_cAnyChange},
            {"unsigned, bound first",
             "MOV r0.x, l(0); LOOP; CMP_U32.lt r1.x, cb0[9].x, r0.x; BREAK_IF.nz r1.x;" + g_cSum +
                 "; ADD_U32 r0.x, r0.x, l(1); END_LOOP; MOV o0, r2",
             g_cAnyChange},
            {"counter in another channel",
             "MOV r0.y, l(0); LOOP; CMP_I32.ge r1.y, r0.y, cb0[9].y; BREAK_IF.nz r1.y; ADD_I32 r2, r2, v0; ADD_I32 r0.y, r0.y, "
             "l(1);"
             "END_LOOP; MOV o0, r2; MOV o1, r0",
             g_cAnyChange},
            {"larger step", CountingLoop("cb0[9].x", g_cSum, "l(2)"), g_cUnchanged},
            {"further break", CountingLoop("cb0[9].x", g_cSum + "; BREAK_IF.z v0.x"), g_cUnchanged},
            {"changing bound", "MOV r3, v0;" + CountingLoop("r3.x", "ADD_I32 r3.x, r3.x, l(-1)"), g_cUnchanged},
        });
}

TEST(Loops, ADeepNestAroundALongBodyStaysWhereTheHardwareNeedsThat)
{
    const auto loopsLeft = [](PRODUCT_FAMILY product, uint32_t depth, uint32_t bodyLength) {
        std::string text;
        // Counting starts at 1 because the BREAK added to the innermost loop is the last
        // instruction of its body: 25 stands for 24 additions and the BREAK.
        for (uint32_t count = 1; count < bodyLength; ++count)
            text += "ADD_I32 r0, r0, v0;";
        for (uint32_t level = 0; level < depth; ++level)
            text = "LOOP;" + text + "BREAK; END_LOOP;";
        // The compiler is declared before the bench and so is destroyed after it, which keeps the
        // target alive as long as the shader.
        const CRefPtr<CShaderCompiler> compiler =
            MakeTestCompiler(MakePlatform(RENDER_CORE_FAMILY::LOOM_C, product, 9), MakeAdapterInfo(RENDER_CORE_FAMILY::LOOM_C));
        const CPassBench bench(text);
        bench.shader->SetTarget(compiler.Get());
        EXPECT_TRUE(bench.Split().Succeeded() && Unroll()(*bench.shader).Succeeded());
        return CountOpcode(bench.Main(), IL_OPCODE::LOOP);
    };
    // Each loop breaks at the end of its first pass and could be flattened. The nest stays only
    // with 7 levels and 25 instructions together on ZUL; one level or one instruction fewer, or
    // the other product, lets all loops go.
    EXPECT_EQ(loopsLeft(PRODUCT_FAMILY::ZUL, 7, 25), 7u);
    EXPECT_EQ(loopsLeft(PRODUCT_FAMILY::ZUL, 7, 24), 0u);
    EXPECT_EQ(loopsLeft(PRODUCT_FAMILY::ZUL, 6, 25), 0u);
    EXPECT_EQ(loopsLeft(PRODUCT_FAMILY::RIQ, 7, 25), 0u);
}

TEST(Loops, RefusesBadNesting)
{
    for (const char* text : {"END_LOOP", "LOOP", "LOOP; IF.z v0.x; END_LOOP; END_IF", "LOOP; END_COUNTED_LOOP"})
    {
        const CPassBench bench(text);
        // Either the split or the optimization may refuse the text, and the optimization runs only
        // on a shader that was split.
        EXPECT_FALSE(bench.Split().Succeeded() && Unroll()(*bench.shader).Succeeded()) << text;
    }
}

} // namespace
} // namespace TARN::Test
