#include "translate/stages/hull/hull_vec4_translator.h"

#include "tests/translate/stages/hull/hull_vec4_bench.h"

namespace TARN
{

namespace
{

TEST(HullVec4Layers, ControlPointsGatherTheFactorsOfAQuadIntoThePatchHeader)
{
    // An OpenGL quad whose edge factors lie in patch output 0 (U = 0, U = 1, V = 0, V = 1 in x to w) and whose inside
    // factors lie in output 1 (U, V in x, y). Each output is read once from its row of the patch's entry, then every
    // factor goes to its header dword: inside V and U to row 0 z and w, the edges V = 1, U = 1, V = 0, U = 0 to row 1 x
    // to w. The input state may give dword 4 the factor of dword 3, and may exchange dwords 6 and 7.
    struct SCase
    {
        bool sharesInsideFactor;
        bool swapsEdgeFactors;
        const char* row1;
    };
    const SCase cases[] = {
        {false, false,
         "VEC4_MOV row1.x:f32 = s0.wwww\nVEC4_MOV row1.y:f32 = s0.yyyy\n"
         "VEC4_MOV row1.z:f32 = s0.zzzz\nVEC4_MOV row1.w:f32 = s0.xxxx\n"},
        {true, false,
         "VEC4_MOV row1.x:f32 = s1.xxxx\nVEC4_MOV row1.y:f32 = s0.yyyy\n"
         "VEC4_MOV row1.z:f32 = s0.zzzz\nVEC4_MOV row1.w:f32 = s0.xxxx\n"},
        {true, true,
         "VEC4_MOV row1.x:f32 = s1.xxxx\nVEC4_MOV row1.y:f32 = s0.yyyy\n"
         "VEC4_MOV row1.z:f32 = s0.xxxx\nVEC4_MOV row1.w:f32 = s0.zzzz\n"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(testing::Message() << test.sharesInsideFactor << test.swapsEdgeFactors);
        SHullVec4Bench bench(CLIENT::OPENGL);
        bench.key.sharesInsideFactor = test.sharesInsideFactor;
        bench.key.swapsEdgeFactors = test.swapsEdgeFactors;
        bench.BeginControlPoints();
        CShaderOutputDecl* outputs = nullptr;
        ASSERT_TRUE(CShaderOutputDecl::Create(32, outputs).Succeeded());
        const SHADER_USAGE edges[] = {SHADER_USAGE::TESS_QUAD_EDGE_U_ZERO, SHADER_USAGE::TESS_QUAD_EDGE_U_ONE,
                                      SHADER_USAGE::TESS_QUAD_EDGE_V_ZERO, SHADER_USAGE::TESS_QUAD_EDGE_V_ONE};
        outputs->Declare(0);
        for (uint32_t channel = 0; channel < 4; ++channel)
            outputs->SetUsage(0, static_cast<SHADER_CHANNEL>(channel), edges[channel], 0);
        outputs->Declare(1);
        outputs->SetUsage(1, SHADER_CHANNEL::X, SHADER_USAGE::TESS_QUAD_INSIDE_U, 0);
        outputs->SetUsage(1, SHADER_CHANNEL::Y, SHADER_USAGE::TESS_QUAD_INSIDE_V, 0);
        bench.hull->GetControlPointPhase()->GetPhaseData().patchConstantOutputs.Reset(outputs);
        CHullControlPointVec4Translator& layer = bench.ControlPoints(2);
        layer.MapTessellationFactorUsage();
        ASSERT_TRUE(layer.GatherTessellationFactors(bench.block).Succeeded());
        ASSERT_TRUE(layer.WritePatchHeader(bench.block).Succeeded());
        const std::string enables = "VEC4_HEADER_FIELD_SET mh0 = mh0 [d5:0+32=0xff00]\n";
        const std::string expected = enables + "VEC4_URB_READ s1 mh0 = mh0 @3\n" + enables +
                                     "VEC4_URB_READ s0 mh0 = mh0 @2\nVEC4_MOV row0.z:f32 = s1.yyyy\n"
                                     "VEC4_MOV row0.w:f32 = s1.xxxx\n" +
                                     test.row1 + enables + "VEC4_URB_WRITE %1:x3 = mh0 row0 row1 @0\n";
        EXPECT_EQ(bench.StageText(), expected);
    }
}

TEST(HullVec4Layers, TheFactorChecksNeedTheirWorkaroundAKnownDomainAndPartitioning)
{
    struct SCase
    {
        bool hasWorkaround;
        uint32_t domain;
        uint32_t partitioning;
        bool emits;
        bool opensBlock;
    };
    for (const SCase& test : {SCase{false, 1, 0, false, false}, SCase{true, 2, 0, false, false}, SCase{true, 1, 1, false, false},
                              SCase{true, 1, 2, true, false}, SCase{true, 1, 0, true, true}, SCase{true, 0, 3, true, true}})
    {
        SHullVec4Bench bench;
        bench.target.Set(WORKAROUND::CHECK_TESS_FACTORS, test.hasWorkaround);
        bench.BeginControlPoints();
        bench.BeginFork();
        CHullPatchConstantVec4Translator& fork = bench.Fork();
        ASSERT_TRUE(fork.CheckTessFactors(test.domain, test.partitioning, bench.block).Succeeded());
        uint32_t conditionals = 0;
        for (const CIRInstruction& instruction : bench.block)
            conditionals += instruction.Opcode() == IR_OPCODE::IF;
        EXPECT_EQ(bench.block.Size() != 0, test.emits) << test.domain << test.partitioning;
        // The remaining-factor test always opens one block; domain checks of partitionings 0 and 3 a second.
        EXPECT_EQ(conditionals, test.emits ? (test.opensBlock ? 2u : 1u) : 0u) << test.domain << test.partitioning;
        EXPECT_EQ((fork.GetPatchHeaderSources().firstRowMask & 1) != 0, test.emits);
    }
}

TEST(HullVec4Layers, TheQuadChecksRoundBothRowsAndMeasureEachPairOfOppositeEdges)
{
    // Even partitioning of a quad: both header rows rounded up to even counts (t0 from row 0, whose z and w are the inside
    // factors; t1 from row 1, the four edges). With the smaller inside factor 2 the edges are tested pairwise: each pair of
    // opposite edges counts as the larger of the two, or as their sum (rounded to even) where the inside factors are
    // equal, and the two pairs together above 11 set the check bit. Every other patch tests each edge against three times
    // the inside factor less one, and, while no bit is set, four times the edge less one against the inside factor less two.
    SHullVec4Bench bench;
    bench.target.Set(WORKAROUND::CHECK_TESS_FACTORS, true);
    bench.BeginControlPoints();
    bench.BeginFork();
    CHullPatchConstantVec4Translator& fork = bench.Fork();
    ASSERT_TRUE(fork.CheckTessFactors(0, 3, bench.block).Succeeded());
    const auto round = [](const std::string& row, const std::string& result) {
        return "VEC4_CEIL_F32 " + result + " = " + row + "\nVEC4_F32_TO_U32 " + result + " = " + result + "\nVEC4_ADD_IMM_U32 " +
               result + " = " + result + " #0x1\nVEC4_AND " + result + " = " + result + " #0xfffffffe\n";
    };
    const auto setBits = [](const std::string& flag, const std::string& channels) {
        std::string text;
        for (const char channel : channels)
            text += "(" + flag + "." + std::string(4, channel) + ") VEC4_OR row0.x = row0 #0x1\n";
        return text;
    };
    const std::string expected =
        round("row0", "t0") + round("row1", "t1") +
        "VEC4_MIN_U32 t0.x = t0.zzzz t0.wwww\nVEC4_CMP_U32.eq f0 = t0.xxxx #0x2\n(f0.xxxx) IF = #0x1 #0\n"
        "VEC4_CMP_U32.eq f1 = t0.zzzz t0.wwww\n(f1.xxxx) VEC4_ADD_IMM_U32 t1 = t1 #0x1\n(f1.xxxx) VEC4_AND t1 = t1 "
        "#0xfffffffe\n"
        "VEC4_MAX_U32 t0.xy = t1.xyxy t1.zwzw\n(f1.xxxx) VEC4_ADD_I32 t0.xy = t1.xyxy t1.zwzw\n"
        "VEC4_ADD_I32 t0.x = t0.xxxx t0.yyyy\nVEC4_CMP_U32.gt f0 = t0.xxxx #0xb\n" +
        setBits("f0", "x") + "ELSE = #0x2\nLABEL = #0x1\n" +
        "VEC4_ADD_I32 t0.xy = t0.zwzw #0xffffffff\nVEC4_MUL_IMM_I32 t0.xy = t0 #0x3\nVEC4_CMP_I32.gt f0 = t1 t0.yxyx\n" +
        setBits("f0", "xyzw") + "VEC4_CMP_U32.eq f0 = row0.xxxx #0\n(f0.xxxx) IF = #0x4 #0x3\n" +
        "VEC4_ADD_I32 t0.xy = t0.zwzw #0xfffffffe\nVEC4_ADD_I32 t1 = t1 #0x1\nVEC4_MUL_IMM_I32 t1 = t1 #0x4\n"
        "VEC4_CMP_I32.gt f1 = t0.yxyx t1\n" +
        setBits("f1", "xyzw") +
        "LABEL = #0x4\nLABEL = #0x3\nEND_IF = #0x2\nLABEL = #0x2\nLABEL = #0\nEND_IF = #0x5\nLABEL = #0x5\n";
    CVec4RegisterMapHull& map = *bench.map;
    EXPECT_EQ(TARN::Test::PrintVec4StageBlock(bench.block, map,
                                              {{map.GetScratchTemporary(0), "t0"},
                                               {map.GetScratchTemporary(1), "t1"},
                                               {map.GetPatchHeaderRow0Register(), "row0"},
                                               {map.GetPatchHeaderRow1Register(), "row1"}}),
              expected);
    // The two rounding steps under the equal inside factors carry the instruction's flag byte 1, and only they do.
    std::vector<IR_OPCODE> flagged;
    for (const CIRInstruction& instruction : bench.block)
    {
        if (instruction.HasFlag(INSTRUCTION_FLAG::PARTIAL_PRECISION))
            flagged.push_back(instruction.Opcode());
    }
    EXPECT_EQ(flagged, (std::vector<IR_OPCODE>{IR_OPCODE::VEC4_ADD_IMM_U32, IR_OPCODE::VEC4_AND}));
}

TEST(HullVec4Layers, DefaultFactorsNeedEverySlot)
{
    SHullVec4Bench bench(CLIENT::OPENGL);
    bench.key.outputCountFollowsInput = 1;
    bench.BeginControlPoints();
    CShaderOutputDecl* outputs = nullptr;
    ASSERT_TRUE(CShaderOutputDecl::Create(32, outputs).Succeeded());
    outputs->Declare(0);
    outputs->SetUsage(0, SHADER_CHANNEL::X, SHADER_USAGE::TESS_TRIANGLE_INSIDE, 0);
    bench.hull->GetControlPointPhase()->GetPhaseData().patchConstantOutputs.Reset(outputs);
    CHullControlPointVec4Translator& layer = bench.ControlPoints(1);
    layer.MapTessellationFactorUsage();
    // Five slots have no output: the mode fails, and only the one that has gets its move.
    EXPECT_FALSE(layer.LoadDefaultTessellationFactors(bench.block).Succeeded());
    uint32_t moves = 0;
    for (const CIRInstruction& instruction : bench.block)
        moves += instruction.Opcode() == IR_OPCODE::VEC4_MOV;
    EXPECT_LE(moves, 1u);
}

} // namespace
} // namespace TARN
