/*
 * Translates short geometry programs and checks which message ends the thread. The end flag moves
 * with the settings: it sits on the last counted vertex, on the control data, on the run-time
 * count or, when no vertex is written, on a lone masked write. With a run-time count, finished
 * lanes leave through halts that share one label. Each test sets up the shader and settings before
 * it translates, then reads the instructions left in the block.
 */
#include "translate/stages/geometry/geometry_simd_translator.h"

#include "tests/translate/stages/geometry/geometry_simd_bench.h"

namespace TARN
{

namespace
{

// ---- The thread end

TEST(GeometrySimdThreadEnd, ExactlyOneMessageEndsTheThread)
{
    struct SCase
    {
        const char* name;
        bool isRunTime;
        bool cutBits;
        std::string_view program;
        // A vertex takes four slots here, two of header and two for o0, so o0 of the fourth vertex
        // lies at 3 * 4 + 2 = 14. Cut bits put one row of two slots in front, which moves the
        // first o0 from 2 to 4 and hands the end to the control data at 0.
        std::vector<std::string> writes;
    };
    // Outputs: o0 only, so each vertex skips its header slots and takes one message.
    const SCase cases[] = {
        {"the fourth of four vertices ends it",
         false,
         false,
         "EMIT; EMIT; EMIT; EMIT; EMIT; END",
         {"@2 o0", "@6 o0", "@10 o0", "@14 o0 end", "@18 o0"}},
        {"cut bits follow the fourth vertex",
         false,
         true,
         "EMIT; EMIT; EMIT; CUT; EMIT; END",
         {"@4 o0", "@8 o0", "@12 o0", "@16 o0", "@0 cd0x1 end"}},
        {"a run-time count ends with the count", true, false, "EMIT; END", {"@0 +wo o0", "@0 cnt end"}},
        {"nothing emitted", false, false, "END", {"@0 mask end"}},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SGeometryBench bench;
        bench.shader->DeclareOutput(0, SHADER_USAGE::NONE, 0, SHADER_MASK::XYZW);
        bench.settings = {.countsVerticesAtRunTime = test.isRunTime, .requestsCutBits = test.cutBits, .emitCount = 4};
        ASSERT_TRUE(bench.Translate(test.program).Succeeded());
        EXPECT_EQ(bench.PrintOutputWrites(), test.writes);
    }
}

TEST(GeometrySimdThreadEnd, ARunTimeCountSendsFinishedLanesToTheEnd)
{
    SGeometryBench bench;
    bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    bench.settings = {.countsVerticesAtRunTime = true};
    ASSERT_TRUE(bench.Translate("EMIT; EMIT; END").Succeeded());
    CGeometryShaderSimdTranslator& layer = bench.Layer();
    const uint32_t label = layer.GetGeometryCounter();
    ASSERT_NE(label, 0u);
    const std::vector<const CIRInstruction*> halts = Select(bench.block, IR_OPCODE::HALT);
    ASSERT_EQ(halts.size(), 3u) << "one after each vertex, one at the end";
    for (const CIRInstruction* halt : halts)
        EXPECT_EQ(halt->Source(1).Register(), label);
    // The final halt names the label in both operands; the loop above holds the others to the
    // second operand only.
    EXPECT_EQ(halts.back()->Source(0).Register(), label);
    // The label stands at the end, before the count.
    const std::string text = PrintInstructions(bench.block);
    // Without a LABEL in the text rfind gives npos, the largest value, so a missing label fails
    // here too.
    EXPECT_LT(text.rfind("LABEL"), text.rfind("OUTPUT_WRITE"));

    SGeometryBench late(CLIENT::OPENGL);
    late.shader->GetGeometryData().endsThreadLate = true;
    late.settings = {.countsVerticesAtRunTime = true};
    ASSERT_TRUE(late.Translate("EMIT; END").Succeeded());
    EXPECT_TRUE(Select(late.block, IR_OPCODE::HALT).empty()) << "OpenGL's late thread end";
}

TEST(GeometrySimdThreadEnd, TooFewVerticesForAPrimitiveTranslateNoInstruction)
{
    // The program keeps its two EMITs under both limits, yet no vertex write may remain, just the
    // masked write that ends the thread.
    for (const uint32_t limit : {0u, 2u})
    {
        SGeometryBench bench;
        bench.shader->DeclareOutput(0, SHADER_USAGE::NONE, 0, SHADER_MASK::XYZW);
        bench.shader->DeclareMaxOutputVertexCount(limit);
        bench.settings.emitCount = limit;
        ASSERT_TRUE(bench.Translate("EMIT; EMIT; END").Succeeded());
        EXPECT_EQ(bench.PrintOutputWrites(), (std::vector<std::string>{"@0 mask end"})) << limit;
    }
}

} // namespace
} // namespace TARN
