/*
 * Checks the vertex layer of the vec4 path: its creation for a family, the labels and counters it
 * keeps during a translation, and what it emits when a function begins. The tests take the layer
 * from a bench and call it directly, mostly without translating a shader body. Label numbers come
 * from a counter inside the layer, so the expected values depend on the order of the calls.
 */
#include "translate/stages/vertex/vertex_vec4_translator.h"

#include "tests/translate/stages/vertex/vertex_vec4_bench.h"

namespace TARN
{
namespace
{

TEST(VertexVec4Factory, ServesEveryFamilyWithTheClassOfItsGeneration)
{
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B, LOOM_C, LOOM_D, NEWEST})
    {
        SCOPED_TRACE(static_cast<uint32_t>(family));
        SVertexVec4Bench bench(family);
        CVertexShaderVec4Translator& layer = bench.Layer();
        EXPECT_TRUE(layer.IsVec4Path());
        // The path translator and the vec4 translator must be the same object, not merely two of
        // the same class.
        EXPECT_EQ(layer.GetPathTranslator(), &layer.GetVec4Translator());
        EXPECT_EQ(layer.GetStageCode(), 1u);
    }
    SVertexVec4Bench bench;
    PLATFORM_STR platform = bench.target.GetPlatform();
    // The value 3 is one that the factory refuses. It must then report failure and leave the
    // reference empty, so a caller can test either.
    platform.renderCoreFamily = static_cast<RENDER_CORE_FAMILY>(3);
    CRefPtr<CVertexShaderVec4Translator> made;
    EXPECT_FALSE(CreateVertexShaderVec4Translator(made, bench.target.GetWorkarounds(), platform, *bench.shader,
                                                  bench.target.GetCapabilities(), bench.key, bench.map)
                     .Succeeded());
    EXPECT_FALSE(made);
}

// ---- The frame

TEST(VertexVec4Frame, LabelsStartAtZeroAndComeFromOneCounter)
{
    SVertexVec4Bench bench;
    CVertexShaderVec4Translator& layer = bench.Layer();
    // Starts at a value other than 0, so that the first label, 0, is seen to have been written.
    uint32_t label = 99;
    ASSERT_TRUE(layer.AllocateLabel(label).Succeeded());
    EXPECT_EQ(label, 0u);
    // One push takes three labels in the order head, latch, exit, here 1, 2 and 3, since label 0
    // is already taken.
    ASSERT_TRUE(layer.PushLoopLabels().Succeeded());
    EXPECT_EQ(layer.GetLoopHeadLabel(), 1u);
    EXPECT_EQ(layer.GetLoopLatchLabel(), 2u);
    EXPECT_EQ(layer.GetExitLabel(), 3u);
    // A switch inside the loop breaks to its own label, and after it the loop's again.
    ASSERT_TRUE(layer.PushExitLabel().Succeeded());
    EXPECT_EQ(layer.GetExitLabel(), 4u);
    ASSERT_TRUE(layer.PopExitLabel().Succeeded());
    EXPECT_EQ(layer.GetExitLabel(), 3u);

    uint32_t first = 0;
    uint32_t again = 0;
    uint32_t other = 0;
    // A function gets its label when first asked for and keeps it: function 7 takes 5, the next
    // free number after the switch's 4, asking again returns 5, and function 8 takes 6.
    ASSERT_TRUE(layer.GetFunctionLabel(7, first).Succeeded());
    ASSERT_TRUE(layer.GetFunctionLabel(7, again).Succeeded());
    ASSERT_TRUE(layer.GetFunctionLabel(8, other).Succeeded());
    EXPECT_EQ(first, 5u);
    EXPECT_EQ(again, first);
    EXPECT_EQ(other, 6u);

    ASSERT_TRUE(layer.PopLoopLabels().Succeeded());
    // One push needs exactly one pop; a second pop is reported as an error.
    EXPECT_EQ(layer.PopLoopLabels().word, ErrorCode::Failed().word) << "the stacks are empty";
    EXPECT_EQ(layer.PopBranchLabel().word, ErrorCode::Failed().word);
    EXPECT_EQ(layer.GetResourceStride(0, IL_REGISTER_TYPE::TEMPORARY), g_cNoResourceStride);
}

TEST(VertexVec4Frame, AnIndexPastTheListTranslatesNothing)
{
    SVertexVec4Bench bench;
    CVertexShaderVec4Translator& layer = bench.Layer();
    CRefPtr<CShaderInstructionList> list = TARN::Test::Assemble("MOV r0, r1");
    // The list holds one instruction at index 0, so index 1 is just past its end. The error word
    // is 0 and the block stays empty, which means that running off the end isn't a failure.
    EXPECT_EQ(layer.TranslateInstruction(1, *list, bench.block).word, 0u);
    EXPECT_TRUE(bench.block.IsEmpty());
}

TEST(VertexVec4Frame, NestingDepthsKeepTheirMaxima)
{
    SVertexVec4Bench bench;
    CVertexShaderVec4Translator& layer = bench.Layer();
    layer.RecordConditionalDepth(3);
    // A smaller depth after a larger one must not lower the maximum.
    layer.RecordConditionalDepth(1);
    layer.RecordLoopDepth(2);
    EXPECT_EQ(layer.GetMaxConditionalDepth(), 3u);
    EXPECT_EQ(layer.GetMaxLoopDepth(), 2u);
    layer.CountIndexedOutputWrite();
    EXPECT_EQ(layer.GetIndexedOutputWriteCount(), 1u);
    EXPECT_EQ(layer.GetVec4Translator().GetIndexedOutputWriteCount(), 1u) << "the path asks its owner";
}

TEST(VertexVec4Frame, OnlyTheMainFunctionGetsThePrologueAndTheOutputWrite)
{
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B})
    {
        SCOPED_TRACE(static_cast<uint32_t>(family));
        SVertexVec4Bench bench(family);
        bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
        CRefPtr<CShaderFunction> main = CShaderFunction::Create(FUNCTION_KIND::MAIN, 0, nullptr, SHADER_VERSION_TYPE::VERSION_4);
        CRefPtr<CShaderFunction> subroutine =
            CShaderFunction::Create(FUNCTION_KIND::SUBROUTINE, 1, nullptr, SHADER_VERSION_TYPE::VERSION_4);
        ASSERT_TRUE(main && subroutine);
        for (CShaderFunction* function : {main.Get(), subroutine.Get()})
        {
            // Both functions get a body of their own and are added to the shader before the layer
            // begins either.
            CRefPtr<CShaderInstructionList> list = TARN::Test::Assemble("END");
            function->SetInstructions(*list);
            ASSERT_TRUE(bench.shader->AddFunction(*function).Succeeded());
        }
        CVertexShaderVec4Translator& layer = bench.Layer();
        ASSERT_TRUE(layer.BeginFunction(*main, bench.block).Succeeded());
        EXPECT_TRUE(layer.IsMainFunction());
        // With position as the one declared output, beginning the main function already emits the
        // final URB write at offset 0, made of h, hdr, pos and b0.
        EXPECT_EQ(bench.PrintWrites(), (std::vector<std::string>{"@0 h hdr pos b0 end"}));

        // Removes the main function's instructions, so that a write found below could come from
        // the subroutine alone.
        bench.block.Clear();
        ASSERT_TRUE(layer.BeginFunction(*subroutine, bench.block).Succeeded());
        EXPECT_FALSE(layer.IsMainFunction());
        EXPECT_EQ(layer.GetCurrentFunctionId(), 1u);
        EXPECT_TRUE(bench.PrintWrites().empty());
    }
}

} // namespace
} // namespace TARN
