#include "translate/stages/geometry/geometry_vec4_translator.h"

#include "tests/translate/stages/geometry/geometry_vec4_bench.h"

namespace TARN
{

namespace
{

// ---- The thread

TEST(GeometryVec4Thread, TheFinalWriteSendsTheControlDataOrTheVertexCount)
{
    struct SCase
    {
        const char* name;
        RENDER_CORE_FAMILY family;
        uint32_t emissionMode;
        uint32_t declaredMaximum;
        std::vector<std::string> writes;
    };
    const SCase cases[] = {
        // 300 compile-time cut bits: four registers of control data at offset 0, one write with end of thread.
        {"compile-time control data", LOOM_A, 0, 300, {"@0 b0 b1 b2 b3 end"}},
        // No vertex to write: the control data have no units, and the vertex count alone ends the thread.
        {"no vertices", LOOM_A, 0, 0, {"@0 end"}},
        {"run-time control data", LOOM_A, 1, 300, {"@0 b0 b1 b2 b3 end"}},
        // LoomC: the vertex count in slot 0, the control data from slot 2.
        {"LoomC, run-time", LOOM_C, 1, 300, {"@0 b0 b1 b2 b3 b4 b5 end"}},
        {"LoomC, run-time, no cuts", LOOM_C, 1, 0, {"@0 b0 end"}},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SGeometryVec4Bench bench(test.family);
        bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
        bench.shader->DeclareMaxOutputVertexCount(test.declaredMaximum);
        bench.modes.emissionMode = test.emissionMode;
        bench.modes.mayUseCutBits = true;
        bench.modes.vertexLimit = test.declaredMaximum;
        ASSERT_TRUE(bench.Layer().EmitThreadEpilogue(bench.block).Succeeded());
        EXPECT_EQ(bench.PrintWrites(), test.writes);
    }
}

TEST(GeometryVec4Thread, LoomCPutsTheRunTimeVertexCountInFrontOfTheControlData)
{
    SGeometryVec4Bench bench(LOOM_C);
    bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    bench.shader->DeclareMaxOutputVertexCount(300);
    bench.modes.emissionMode = 1;
    bench.modes.mayUseCutBits = true;
    CGeometryShaderVec4Translator& layer = bench.Layer();
    EXPECT_EQ(layer.GetCompileTimeUrbOffset(), 3u) << "the count's unit and two units of cut bits";
    ASSERT_TRUE(layer.EmitThreadEpilogue(bench.block).Succeeded());
    const std::string text = bench.Text();
    EXPECT_NE(text.find("VEC4_MOV b0 = n.xxxx\n"), std::string::npos) << text;
    EXPECT_NE(text.find("SPLIT b2 b3 b4 b5 = "), std::string::npos) << text;
}

TEST(GeometryVec4Thread, AnEmptyThreadWritesOneVertexWhereTheHardwareNeedsIt)
{
    for (const bool needsVertex : {false, true})
    {
        SCOPED_TRACE(needsVertex);
        SGeometryVec4Bench bench;
        bench.target.Set(WORKAROUND::EMIT_VERTEX_FOR_EMPTY_THREAD, needsVertex);
        bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
        bench.modes.emissionMode = 1;
        bench.modes.mayUseCutBits = true;
        ASSERT_TRUE(bench.Layer().EmitThreadEpilogue(bench.block).Succeeded());
        // The vertex under a test of the count, then the final write.
        EXPECT_EQ(bench.PrintWrites().size(), needsVertex ? 2u : 1u);
        EXPECT_EQ(bench.Count(IR_OPCODE::VEC4_ADD_IMM_U32), needsVertex ? 1u : 0u) << "the vertex counts";
    }
}

TEST(GeometryVec4Thread, TwentyBankSlotsOfControlDataGoOutInTwoWrites)
{
    SGeometryVec4Bench bench;
    bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    bench.shader->DeclareMaxOutputVertexCount(2048);
    bench.modes.emissionMode = 1;
    bench.modes.mayUseCutBits = true;
    ASSERT_TRUE(bench.Layer().EmitThreadEpilogue(bench.block).Succeeded());
    const std::vector<std::string> writes = bench.PrintWrites();
    ASSERT_EQ(writes.size(), 2u) << "sixteen slots: fourteen and two";
    EXPECT_EQ(writes[0].substr(0, 6), "@0 b0 ");
    EXPECT_EQ(writes[1], "@7 b14 b15 end");
}

TEST(GeometryVec4Thread, OddTrianglesOfOpenGLTakeTheirVerticesInTheOrderTwoZeroOne)
{
    SGeometryVec4Bench bench(LOOM_A, CLIENT::OPENGL);
    bench.target.Set(WORKAROUND::ROTATE_TRIANGLE_VERTICES);
    bench.target.Set(WORKAROUND::ROTATE_ADJACENCY_TRIANGLE_VERTICES, false);
    bench.shader->DeclareInput(0, SHADER_USAGE::POSITION, SHADER_MASK::XYZW);
    bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    ASSERT_TRUE(bench.Layer().EmitThreadPrologue(bench.block).Succeeded());
    const std::string text = bench.Text();
    // The topology is dword 2 of the header. Vertex 2 is saved, 1 and 0 move up, and vertex 0 takes the saved one.
    EXPECT_NE(text.find("BROADCAST_QUAD rr2:f32 = th\nVEC4_AND rr2 = rr2.zzzz #0x50000\nVEC4_OR rr = rr rr2\n"
                        "VEC4_CMP_U32.eq f = rr.xxxx #0x50001\n(f.xxxx) IF = #0x1 #0\n"
                        "COPY rr = v2\nCOPY v2 = v1\nCOPY v1 = v0\nCOPY v0 = rr\n"),
              std::string::npos)
        << text;
}

TEST(GeometryVec4Thread, TheCompactionTableRanksTheDeclaredInputs)
{
    SGeometryVec4Bench bench;
    bench.shader->DeclareInputPrimitive(GSHADER_INPUT_PRIMITIVE_TYPE::POINT);
    for (const uint32_t number : {0u, 2u, 5u})
    {
        bench.shader->DeclareInput(number, SHADER_USAGE::TEXTURE_COORDINATE, SHADER_MASK::XYZW);
        bench.shader->GetInputDeclarations()->SetIndexed(number, true);
    }
    bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    ASSERT_TRUE(bench.Layer().EmitThreadPrologue(bench.block).Succeeded());
    // Register 0 has rank 0, register 2 rank 1 (byte 2 of channel x), register 5 rank 2 (byte 1 of channel y).
    const std::string text = bench.Text();
    EXPECT_NE(text.find("VEC4_MOV itab0.x = #0x10000\nVEC4_MOV itab0.y = #0x200\nCOMBINE itab0:x2 = itab0 itab1\n"),
              std::string::npos)
        << text;
}

TEST(GeometryVec4Thread, TheOutputCompactionTableRanksOnlyTheIndexedOutputs)
{
    SGeometryVec4Bench bench;
    bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    for (const uint32_t number : {2u, 5u})
    {
        bench.shader->DeclareOutput(number, SHADER_USAGE::TEXTURE_COORDINATE, number, SHADER_MASK::XYZW);
        bench.shader->GetOutputDeclarations()->SetIndexed(number, true);
    }
    ASSERT_TRUE(bench.Layer().EmitThreadPrologue(bench.block).Succeeded());
    // The position is declared but not indexed: register 2 has rank 0 (channel x holds nothing else), register 5 rank 1
    // (byte 1 of channel y).
    const std::string text = bench.Text();
    EXPECT_NE(text.find("VEC4_MOV otab0.x = #0\nVEC4_MOV otab0.y = #0x100\nCOMBINE otab0:x2 = otab0 otab1\n"), std::string::npos)
        << text;
}

} // namespace
} // namespace TARN
