#include "translate/stages/geometry/geometry_vec4_translator.h"

#include "tests/translate/stages/geometry/geometry_vec4_bench.h"

namespace TARN
{

namespace
{

// ---- Emission

TEST(GeometryVec4Emission, CompileTimeCutsAndStreamsFillThePattern)
{
    SGeometryVec4Bench bench;
    bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    bench.shader->DeclareMaxOutputVertexCount(20);
    bench.modes.mayUseCutBits = true;
    bench.modes.vertexLimit = 20;
    ASSERT_TRUE(bench.Translate("CUT\nEMIT\nEMIT\nEMIT\nCUT").Succeeded());
    EXPECT_EQ(bench.layer->GetCutPattern()[0], 1u << 2) << "a cut before any vertex sets nothing";
    EXPECT_EQ(bench.layer->GetCompileTimeVertexCount(), 3u);

    // An emit that ends the strip emits and then cuts.
    SGeometryVec4Bench ending;
    ending.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    ending.shader->DeclareMaxOutputVertexCount(20);
    ending.modes.mayUseCutBits = true;
    ending.modes.vertexLimit = 20;
    ASSERT_TRUE(ending.Translate("EMIT\nEMIT_THEN_CUT\nEMIT").Succeeded());
    EXPECT_EQ(ending.layer->GetCutPattern()[0], 1u << 1);
    EXPECT_EQ(ending.layer->GetCompileTimeVertexCount(), 3u);

    // Points with stream ids: stream 3 on the 17th vertex is bits 0 and 1 of word 1, stream 2 on the 18th bits 2 and 3.
    SGeometryVec4Bench streams;
    streams.shader->DeclareOutputTopology(PRIMITIVE_TOPOLOGY_TYPE::POINT_LIST);
    streams.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    streams.shader->DeclareMaxOutputVertexCount(20);
    streams.modes.mayUseStreamIds = true;
    streams.modes.vertexLimit = 20;
    std::string text;
    for (uint32_t vertex = 0; vertex < 16; ++vertex)
        text += "EMIT_STREAM stream(1)\n";
    text += "EMIT_STREAM stream(3)\nEMIT_THEN_CUT_STREAM stream(2)";
    ASSERT_TRUE(streams.Translate(text.c_str()).Succeeded());
    EXPECT_EQ(streams.layer->GetCutPattern()[0], 0x55555555u);
    EXPECT_EQ(streams.layer->GetCutPattern()[1], 3u | 2u << 2) << "the vertex that ends the strip takes its stream";
}

TEST(GeometryVec4Emission, ThePatternCutsAfterEveryThirdVertexWhereTheDataAskForIt)
{
    SGeometryVec4Bench bench;
    bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    bench.shader->GetGeometryData().emitsStripsWithViewport = true;
    bench.modes.mayUseCutBits = true;
    bench.modes.vertexLimit = 3;
    ASSERT_TRUE(bench.Translate("EMIT\nCUT").Succeeded());
    EXPECT_EQ(bench.layer->GetCutPattern()[0], 0x24924924u) << "the cut adds nothing";
    EXPECT_EQ(bench.layer->GetCutPattern()[4], 0x49249249u);
}

TEST(GeometryVec4Emission, AVertexGoesOutInWritesOfFourteenRegisters)
{
    struct SCase
    {
        const char* name;
        uint32_t outputs;
        bool hasHeader;
        std::vector<std::string> writes;
        uint32_t vertexSize;
    };
    const auto slots = [](uint32_t first, uint32_t count) {
        std::string text;
        for (uint32_t slot = first; slot < first + count; ++slot)
            text += " b" + std::to_string(slot);
        return text;
    };
    const SCase cases[] = {
        // The offset advances by 7 and then 3 units, so that the second vertex starts at 10.
        {"twenty outputs", 20, false, {"@0" + slots(0, 14), "@7" + slots(0, 6), "@10" + slots(0, 14), "@17" + slots(0, 6)}, 20},
        // The header, the position and the two clip registers take four of the first fourteen.
        {"fifteen outputs behind the header",
         15,
         true,
         {"@0" + slots(0, 14), "@7" + slots(0, 5), "@10" + slots(0, 14), "@17" + slots(0, 5)},
         20},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SGeometryVec4Bench bench;
        for (uint32_t number = 0; number < test.outputs; ++number)
        {
            bench.shader->DeclareOutput(number, number == 0 ? SHADER_USAGE::POSITION : SHADER_USAGE::TEXTURE_COORDINATE, number,
                                        SHADER_MASK::XYZW);
        }
        bench.shader->GetProgramData().hasClipCullOutput = test.hasHeader;
        bench.modes.hasVertexHeader = test.hasHeader;
        bench.modes.vertexLimit = 3;
        ASSERT_TRUE(bench.Translate("EMIT\nEMIT").Succeeded());
        EXPECT_EQ(bench.PrintWrites(), test.writes);
        EXPECT_EQ(bench.layer->GetVertexSize(), test.vertexSize);
    }
}

TEST(GeometryVec4Emission, TheVertexCountStopsAtTheDeclaredMaximumAndTheEpilogueFollows)
{
    SGeometryVec4Bench bench;
    bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    bench.shader->DeclareMaxOutputVertexCount(2);
    bench.modes.vertexLimit = 2;
    ASSERT_TRUE(bench.Translate("EMIT\nEMIT\nEMIT").Succeeded());
    EXPECT_EQ(bench.layer->GetCompileTimeVertexCount(), 2u);
    // Each vertex is one write, and the epilogue at the limit ends the thread once.
    const std::vector<std::string> writes = bench.PrintWrites();
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(writes[2], "@0 end");
}

TEST(GeometryVec4Emission, RunTimeCountersCountInTheCounterAndBranchToTheEndLabel)
{
    SGeometryVec4Bench bench;
    bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    bench.shader->DeclareMaxOutputVertexCount(4);
    bench.modes.emissionMode = 1;
    bench.modes.mayUseCutBits = true;
    ASSERT_TRUE(bench.Translate("EMIT\nCUT").Succeeded());
    EXPECT_EQ(bench.PrintWrites(), (std::vector<std::string>{"@0 b0 b1 b2 per-slot"}));
    // The offset and the count advance in the counter; the limit test leaves through the end label; the cut sets its bit
    // at vertex n - 1 only after a vertex.
    EXPECT_EQ(bench.Count(IR_OPCODE::VEC4_ADD_IMM_U32), 1u);
    EXPECT_EQ(bench.Count(IR_OPCODE::HALT), 1u);
    EXPECT_EQ(bench.Count(IR_OPCODE::VEC4_SET_CUT_BIT), 1u);
    EXPECT_EQ(bench.Count(IR_OPCODE::IF), 2u);
}

TEST(GeometryVec4Emission, TheLayerIndexIsClampedIntoTheHeader)
{
    SGeometryVec4Bench bench;
    bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    bench.shader->DeclareOutput(1, SHADER_USAGE::RENDER_TARGET_ARRAY_INDEX, 0, SHADER_MASK::Z);
    CGeometryShaderVec4Translator& layer = bench.Layer();
    ASSERT_TRUE(layer.EmitLayerHeader(1, 2, bench.block).Succeeded());
    EXPECT_EQ(bench.Text(), "COPY b0 = o1\nVEC4_CMP_I32.ge f = b0.zzzz #0\n(f) VEC4_SELECT t:i32 = b0.zzzz #0\n"
                            "VEC4_CMP_I32.le f = t #0x7ff\n(f) VEC4_SELECT ha.y:i32 = t #0x7ff\n");
}

TEST(GeometryVec4Emission, UserPlanesAreReadByTheirRankAndNeedAClipSource)
{
    SGeometryVec4Bench bench;
    bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    bench.key.clipPlaneMask = 0x24; // planes 2 and 5: ranks 0 and 1 share plane register 0
    CGeometryShaderVec4Translator& layer = bench.Layer();
    ASSERT_TRUE(layer.EmitUserClipDistances(bench.block).Succeeded());
    EXPECT_EQ(bench.Text(), "COPY b0 = o0\nVEC4_DOT4_F32 clip0.z = b0 plane0\nCOPY b0 = o0\nVEC4_DOT4_F32 clip1.y = b0 plane0\n");
    // Rank 1 reads the upper half of the register.
    std::vector<uint32_t> elements;
    for (const CIRInstruction& instruction : bench.block)
    {
        if (instruction.Opcode() == IR_OPCODE::VEC4_DOT4_F32)
            elements.push_back(instruction.Source(1).Element());
    }
    EXPECT_EQ(elements, (std::vector<uint32_t>{0, 4}));

    // Neither a clip vertex nor a position: the distances keep their zeros.
    SGeometryVec4Bench none(LOOM_A, CLIENT::OPENGL);
    none.shader->DeclareOutput(0, SHADER_USAGE::TEXTURE_COORDINATE, 0, SHADER_MASK::XYZW);
    none.key.clipPlaneMask = 0x1;
    ASSERT_TRUE(none.Layer().EmitUserClipDistances(none.block).Succeeded());
    EXPECT_TRUE(none.block.IsEmpty());
}

TEST(GeometryVec4Emission, RunTimeStreamIdsWaitForTheFirstVertex)
{
    SGeometryVec4Bench bench;
    bench.shader->DeclareOutputTopology(PRIMITIVE_TOPOLOGY_TYPE::POINT_LIST);
    bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    bench.shader->DeclareMaxOutputVertexCount(4);
    bench.modes.emissionMode = 1;
    bench.modes.mayUseStreamIds = true;
    // Stream cuts update no id (ORed in, theirs would move the vertex to another stream): the one update is the emit's.
    ASSERT_TRUE(bench.Translate("CUT_STREAM stream(1); EMIT_STREAM stream(2); CUT_STREAM stream(1)").Succeeded());
    // The id goes to vertex n - 1, so only under a test that a vertex was emitted.
    EXPECT_NE(bench.Text().find("VEC4_CMP_U32.ne f = n.xxxx #0\n"), std::string::npos) << bench.Text();
    EXPECT_EQ(bench.Count(IR_OPCODE::VEC4_SET_STREAM_ID), 1u);
}

} // namespace
} // namespace TARN
