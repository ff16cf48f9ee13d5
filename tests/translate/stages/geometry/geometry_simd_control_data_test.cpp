#include "translate/stages/geometry/geometry_simd_translator.h"

#include "tests/translate/stages/geometry/geometry_simd_bench.h"

namespace TARN
{

namespace
{

// ---- Control data

TEST(GeometrySimdControlData, ACompileTimeCountCollectsTheBitsOfTheVertexEmittedLast)
{
    struct SCase
    {
        const char* name;
        TOPOLOGY topology;
        std::string_view program;
        std::vector<uint32_t> words;
        std::vector<std::string> controlWrites;
    };
    const SCase cases[] = {
        {"a cut after the third vertex",
         TOPOLOGY::TRIANGLE_STRIP,
         "CUT; EMIT; EMIT; EMIT; CUT; EMIT; EMIT; END",
         {0b100},
         {"@0 cd0x1 end"}},
        {"stream 2 as the first vertex", TOPOLOGY::POINT_LIST, "EMIT_STREAM stream(2); EMIT; END", {2}, {"@0 cd0x1 end"}},
        {"a stream cut keeps the stream of the vertex before it",
         TOPOLOGY::POINT_LIST,
         "CUT_STREAM stream(3); EMIT_STREAM stream(2); CUT_STREAM stream(1); END",
         {2},
         {"@0 cd0x1 end"}},
        // An emit that ends the strip emits and then cuts; on a stream it gives the vertex that stream.
        {"an emit that ends the strip", TOPOLOGY::TRIANGLE_STRIP, "EMIT; EMIT_THEN_CUT; EMIT; END", {0b10}, {"@0 cd0x1 end"}},
        {"an emit that ends the strip of stream 3",
         TOPOLOGY::POINT_LIST,
         "EMIT; EMIT_THEN_CUT_STREAM stream(3); END",
         {3u << 2},
         {"@0 cd0x1 end"}},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SGeometryBench bench;
        bench.shader->DeclareOutputTopology(test.topology);
        bench.shader->DeclareMaxOutputVertexCount(20);
        bench.settings = {.requestsStreamIds = true, .requestsCutBits = true, .emitCount = 20};
        ASSERT_TRUE(bench.Translate(test.program).Succeeded());
        CGeometryShaderSimdTranslator& layer = bench.Layer();
        EXPECT_EQ(std::vector<uint32_t>(layer.GetStaticControlData().begin(), layer.GetStaticControlData().begin() + 1),
                  test.words);
        // Without a header value a vertex skips its two header slots: the writes list nothing for them.
        EXPECT_EQ(bench.PrintOutputWrites(), test.controlWrites);
        std::vector<uint32_t> immediates;
        for (const CIRInstruction* mov : Select(bench.block, IR_OPCODE::MOV))
        {
            if (mov->Destination(0).Register() == bench.map.GetControlDataRegister(0))
                immediates.push_back(mov->Source(0).Register());
        }
        EXPECT_EQ(immediates, test.words);
    }

    // The seventeenth vertex's stream id lies in the second word.
    SGeometryBench seventeen;
    seventeen.shader->DeclareOutputTopology(TOPOLOGY::POINT_LIST);
    seventeen.shader->DeclareMaxOutputVertexCount(20);
    seventeen.settings = {.requestsStreamIds = true, .emitCount = 20};
    std::string program;
    for (uint32_t vertex = 0; vertex < 16; ++vertex)
        program += "EMIT; ";
    ASSERT_TRUE(seventeen.Translate(program + "EMIT_STREAM stream(2); END").Succeeded());
    EXPECT_EQ(seventeen.Layer().GetStaticControlData()[0], 0u);
    EXPECT_EQ(seventeen.Layer().GetStaticControlData()[1], 2u);
    EXPECT_EQ(seventeen.PrintOutputWrites(), (std::vector<std::string>{"@0 cd0x2 end"}));
}

TEST(GeometrySimdControlData, TheWrittenDwordsStopAtTheControlDataSize)
{
    // 200 emits: seven dwords, dword 7 left out; 32 emits up to a limit of 32 fill their one dword, and no second one
    // follows it (a write past the control data, and a thread that never ended, before the mend).
    for (const auto& [emits, writes] : {std::pair{200u, std::vector<std::string>{"@0 cd0x4 cd4x3 end"}},
                                        std::pair{32u, std::vector<std::string>{"@0 cd0x1 end"}}})
    {
        SCOPED_TRACE(emits);
        SGeometryBench bench;
        bench.shader->DeclareMaxOutputVertexCount(emits);
        bench.settings = {.requestsCutBits = true, .emitCount = emits};
        std::string program;
        for (uint32_t vertex = 0; vertex < emits; ++vertex)
            program += "EMIT; ";
        ASSERT_TRUE(bench.Translate(program + "END").Succeeded());
        EXPECT_EQ(bench.PrintOutputWrites(), writes);
        EXPECT_TRUE(bench.Layer().HasThreadEnded()) << "the last vertex ended the thread";
    }
}

TEST(GeometrySimdControlData, ARunTimeCountUpdatesTheBitsOfTheVertexBeforeIt)
{
    // Cut bits of 96 vertices: three dwords, one message after the count.
    SGeometryBench bench;
    bench.shader->DeclareMaxOutputVertexCount(96);
    bench.settings = {.countsVerticesAtRunTime = true, .requestsCutBits = true};
    ASSERT_TRUE(bench.Translate("CUT; EMIT; CUT; END").Succeeded());
    const std::vector<const CIRInstruction*> updates = Select(bench.block, IR_OPCODE::SET_CUT_BIT);
    ASSERT_EQ(updates.size(), 2u);
    for (const CIRInstruction* update : updates)
    {
        EXPECT_EQ(update->Destination(0).Register(), bench.map.GetControlDataRegister(0));
        EXPECT_EQ(update->Source(0).RegisterCount(), 3u);
        EXPECT_EQ(update->Source(1).Register(), bench.map.GetVertexIndexRegister());
        EXPECT_EQ(update->Source(2).Register(), bench.map.GetControlDataHelperRegister());
        EXPECT_TRUE(update->Source(3).IsImmediate());
        EXPECT_EQ(update->Source(3).Register(), 1u);
    }
    // Each update stands in a conditional on the count not being 0, so the cut before the first vertex changes nothing.
    std::vector<IL_COMPARISON> guards;
    for (const CIRInstruction* compare : Select(bench.block, IR_OPCODE::CMP_U32))
    {
        if (compare->Source(0).Register() == bench.map.GetVertexCountRegister())
            guards.push_back(static_cast<const CIRCompareInstruction*>(compare)->GetCondition());
    }
    EXPECT_EQ(guards,
              (std::vector<IL_COMPARISON>{IL_COMPARISON::NOT_EQUAL, IL_COMPARISON::GREATER_EQUAL, IL_COMPARISON::NOT_EQUAL}));
    EXPECT_EQ(Select(bench.block, IR_OPCODE::SPLIT).size(), 1u) << "the tied dwords split for the write";
    // A vertex without outputs writes nothing; the count, then the control data behind it.
    EXPECT_EQ(bench.PrintOutputWrites(), (std::vector<std::string>{"@0 cnt", "@2 cd0x3 end"}));
}

TEST(GeometrySimdControlData, ARunTimeStreamIdComesFromTheEmitAloneAndIsGuarded)
{
    // Stream cuts before and after the vertex update nothing: the one update is the emit's, in a test of the count.
    SGeometryBench bench;
    bench.shader->DeclareOutputTopology(TOPOLOGY::POINT_LIST);
    bench.shader->DeclareMaxOutputVertexCount(8);
    bench.settings = {.countsVerticesAtRunTime = true, .requestsStreamIds = true};
    ASSERT_TRUE(bench.Translate("CUT_STREAM stream(1); EMIT_STREAM stream(2); CUT_STREAM stream(1); END").Succeeded());
    const std::vector<const CIRInstruction*> updates = Select(bench.block, IR_OPCODE::SET_STREAM_ID);
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_TRUE(updates[0]->Source(3).IsImmediate());
    EXPECT_EQ(updates[0]->Source(3).Register(), 2u);
    const std::string text = PrintInstructions(bench.block);
    const size_t update = text.find("SET_STREAM_ID");
    ASSERT_NE(update, std::string::npos);
    EXPECT_NE(text.rfind("IF", update), std::string::npos) << text;
    EXPECT_NE(text.find("END_IF", update), std::string::npos) << text;
}

TEST(GeometrySimdControlData, TwelveRunTimeDwordsTakeTwoMessages)
{
    SGeometryBench bench;
    bench.shader->DeclareMaxOutputVertexCount(384);
    bench.settings = {.countsVerticesAtRunTime = true, .requestsCutBits = true};
    CGeometryShaderSimdTranslator& layer = bench.Layer();
    ASSERT_EQ(layer.GetControlDataDwords(), 12u);
    ASSERT_TRUE(layer.WriteControlData(bench.block, 2, true).Succeeded());
    EXPECT_EQ(bench.PrintOutputWrites(), (std::vector<std::string>{"@2 cd0x4 cd4x4", "@4 cd8x4 end"}));
}

} // namespace
} // namespace TARN
