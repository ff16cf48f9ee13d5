// The sample-count query and the forwarded sampling forms.
#include "compiler/shader/stages/vertex_shader.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/translate/vec4/vec4_handler_bench.h"

namespace TARN
{
namespace
{

using TARN::Test::CVec4HandlerBench;
using enum RENDER_CORE_FAMILY;

constexpr WORKAROUND g_cCountWorkarounds[] = {WORKAROUND::SAMPLE_COUNT_TWO_AS_FOUR, WORKAROUND::SAMPLE_PATTERN_CODE_PLUS_ONE,
                                              WORKAROUND::SAMPLE_COUNT_ZERO_FIXUP};

/// A bench of a vertex shader whose count workarounds are the test's.
struct SSampleInfoBench : CVec4HandlerBench
{
    explicit SSampleInfoBench(RENDER_CORE_FAMILY family, std::initializer_list<WORKAROUND> set = {}, uint32_t rows = 1)
        : CVec4HandlerBench(family, rows)
    {
        stage.shader = shader.Get();
        for (const WORKAROUND workaround : g_cCountWorkarounds)
            workarounds.Set(workaround, false);
        for (const WORKAROUND workaround : set)
            workarounds.Set(workaround);
    }

    CRefPtr<CVertexShader> shader = MakeTestShader<CVertexShader>(target);
};

/// The response in the second temporary; the message payload, two registers at width 4, in a register of its own.
constexpr const char* g_cQuery = "VEC4_SAMPLE_COUNT t1 %1:x2 = h\n";
/// Before LoomC a pattern code of 3 or more means a count of 2.
constexpr const char* g_cPatternFixup = "VEC4_CMP_I32.ge f0 = t1.wwww #0x3\n(f0) VEC4_MOV t1.x = #0x2\n";
constexpr const char* g_cZeroChannels = "VEC4_MOV_PACKED_IMM_F32 t1.yzw = #0\n";
constexpr const char* g_cWhole = "COPY t0 = t1\nCOPY r3 = t0\n";

TEST(Vec4SampleInfo, CorrectsTheCountOnTheGenerationsThatNeedIt)
{
    SSampleInfoBench loomB(LOOM_B);
    EXPECT_EQ(loomB.Translate("SAMPLE_COUNT_U32 r3, t0"), std::string(g_cQuery) + g_cPatternFixup + g_cZeroChannels + g_cWhole);
    SSampleInfoBench loomD(LOOM_D);
    EXPECT_EQ(loomD.Translate("SAMPLE_COUNT_U32 r3, t0"), std::string(g_cQuery) + g_cZeroChannels + g_cWhole);
    // With the pattern codes one higher the compared code is too.
    SSampleInfoBench higher(LOOM_A, {WORKAROUND::SAMPLE_PATTERN_CODE_PLUS_ONE});
    EXPECT_EQ(higher.Translate("SAMPLE_COUNT_U32 r3, t0"), std::string(g_cQuery) +
                                                               "VEC4_CMP_I32.ge f0 = t1.wwww #0x4\n(f0) VEC4_MOV t1.x = #0x2\n" +
                                                               g_cZeroChannels + g_cWhole);
}

TEST(Vec4SampleInfo, AppliesTheFixupsInOrderEachOnThePreviousResult)
{
    SSampleInfoBench bench(LOOM_B, {WORKAROUND::SAMPLE_COUNT_TWO_AS_FOUR, WORKAROUND::SAMPLE_COUNT_ZERO_FIXUP});
    EXPECT_EQ(bench.Translate("SAMPLE_COUNT_U32 r3, t0"),
              std::string(g_cQuery) + "VEC4_CMP_I32.eq f0 = t1.xxxx #0x2\n(f0) VEC4_MOV t1.x = #0x4\n" + g_cPatternFixup +
                  "VEC4_CMP_I32.eq f0 = t1.wwww #0x2\n(f0) VEC4_MOV t1.x = #0\n" + g_cZeroChannels + g_cWhole);
}

TEST(Vec4SampleInfo, ConvertsSwizzlesSaturatesAndNeverPredicates)
{
    struct SCase
    {
        const char* il;
        const char* end;
    };
    const SCase cases[] = {
        {"SAMPLE_COUNT_F32 r3, t0", "VEC4_U32_TO_F32 t1 = t1\nVEC4_MOV_PACKED_IMM_F32 t1.yzw = #0\nCOPY t0 = t1\nCOPY r3 = t0\n"},
        {"SAMPLE_COUNT_U32 r3, t0.xxxx", "VEC4_MOV_PACKED_IMM_F32 t1.yzw = #0\nVEC4_MOV t0:f32 = t1.xxxx\nCOPY r3 = t0\n"},
        {"SAMPLE_COUNT_F32.sat r3, t0",
         "VEC4_U32_TO_F32 t1 = t1\nVEC4_MOV_PACKED_IMM_F32 t1.yzw = #0\nVEC4_MOV t0:f32:sat = t1\nCOPY r3 = t0\n"},
        {"(p0.x) SAMPLE_COUNT_U32 r3, t0", "VEC4_MOV_PACKED_IMM_F32 t1.yzw = #0\nCOPY t0 = t1\nCOPY r3 = t0\n"},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.il);
        SSampleInfoBench bench(LOOM_D);
        EXPECT_EQ(bench.Translate(test.il), std::string(g_cQuery) + test.end);
    }
}

TEST(Vec4SampleInfo, APartialWriteOfTwoRowsJoinsTheResponseFirst)
{
    SSampleInfoBench bench(LOOM_D, {}, 2);
    EXPECT_EQ(bench.Translate("SAMPLE_COUNT_U32 r3.x, t0"),
              "COPY t0 = r3\nCOMBINE t1:x2 = t1 t1r1\nVEC4_SAMPLE_COUNT t1:x2 %1:x2 = h:x2\nSPLIT_HALVES t1 t1r1 = t1:x2\n"
              "VEC4_MOV_PACKED_IMM_F32 t1.yzw = #0\nVEC4_MOV t0.x:x2:f32 = t1:x2\nCOPY r3 = t0\n");
}

TEST(Vec4SampleInfo, ARelativeResourceIsLoadedAndReadAsItsFirstSource)
{
    // The IL text has no relatively addressed form of the query; the token is marked by hand.
    SSampleInfoBench bench(LOOM_D);
    bench.list = TARN::Test::Assemble("SAMPLE_COUNT_U32 r3, t2");
    bench.list->GetAt(0)->GetSourceRegister(0).hasIndirectRegister = 1;
    ASSERT_TRUE(bench.vec4.TranslateInstruction(0, *bench.list, bench.block).Succeeded());
    EXPECT_EQ(bench.Text(), "VEC4_MOV s0 = r2\nVEC4_SAMPLE_COUNT t1 %1:x2 = s0.0 h\n" + std::string(g_cZeroChannels) + g_cWhole);
}

TEST(Vec4SampleInfo, RefusesOtherOpcodesAfterItsLoads)
{
    SSampleInfoBench bench(LOOM_D);
    bench.list = TARN::Test::Assemble("SAMPLE_COUNT_U32 r3.x, t0");
    bench.list->GetAt(0)->SetOpcode(IL_OPCODE::RESOURCE_SIZE_U32);
    EXPECT_EQ(bench.vec4.TranslateSampleInfo(*bench.list->GetAt(0), bench.block).word, ErrorCode::ERROR_FLAG);
    EXPECT_EQ(bench.Text(), "COPY t0 = r3\n");
}

TEST(Vec4ResourceForward, HandsItsFormsToTheSamplingHandler)
{
    for (const IL_OPCODE opcode : {IL_OPCODE::SAMPLE_CMP_LOD, IL_OPCODE::SAMPLE_PROJ_CMP_LOD, IL_OPCODE::LOAD_TEXEL_MS})
    {
        CVec4HandlerBench bench(LOOM_B);
        bench.list = TARN::Test::Assemble("MOV r3, r1");
        bench.list->GetAt(0)->SetOpcode(opcode);
        EXPECT_TRUE(bench.vec4.TranslateInstruction(0, *bench.list, bench.block).Succeeded());
        EXPECT_EQ(bench.vec4.log, std::vector<std::string>{"TranslateSample"});
    }
    CVec4HandlerBench bench(LOOM_B);
    bench.list = TARN::Test::Assemble("MOV r3, r1");
    EXPECT_EQ(bench.vec4.TranslateResourceForward(*bench.list->GetAt(0), bench.block).word, ErrorCode::ERROR_FLAG);
    EXPECT_TRUE(bench.vec4.log.empty());
}

} // namespace
} // namespace TARN
