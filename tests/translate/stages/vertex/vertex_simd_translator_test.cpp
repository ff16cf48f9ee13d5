/*
 * Exercises the frame that the SIMD vertex layer puts around a shader: which render core families
 * get a layer, how labels are drawn and stacked, and what the function driver adds around a
 * function's instructions. Each test builds its own bench, so labels and declarations start
 * afresh. The driver tests add their declarations and functions to the shader before they ask for
 * the layer, run BeginFunction, and then search the emitted block for output writes.
 */
#include "translate/stages/vertex/vertex_simd_translator.h"

#include "tests/translate/stages/vertex/vertex_simd_bench.h"

namespace TARN
{
namespace
{

TEST(VertexSimdFactory, ServesLoomCLoomDAndTheNewestCoreOnly)
{
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_B, RENDER_CORE_FAMILY::LOOM_C,
                                            RENDER_CORE_FAMILY::LOOM_D, RENDER_CORE_FAMILY::NEWEST})
    {
        SVertexBench bench;
        // A copy, so that changing the family leaves the bench's own target as it was; the
        // workarounds and capabilities passed below are still those of that target.
        PLATFORM_STR platform = bench.target.GetPlatform();
        platform.renderCoreFamily = family;
        CRefPtr<CVertexShaderSimdTranslator> made;
        const bool isServed = family != RENDER_CORE_FAMILY::LOOM_A && family != RENDER_CORE_FAMILY::LOOM_B;
        EXPECT_EQ(CreateVertexShaderSimdTranslator(made, bench.target.GetWorkarounds(), platform, *bench.shader,
                                                   bench.target.GetCapabilities(), bench.key, bench.map, 0)
                      .Succeeded(),
                  isServed)
            << static_cast<uint32_t>(family);
        // A refused family has to leave the pointer empty as well as return an error, so a caller
        // may test either one.
        EXPECT_EQ(static_cast<bool>(made), isServed);
    }
}

TEST(VertexSimdFrame, LabelsStartAtOneAndLoopsTakeThree)
{
    SVertexBench bench;
    CVertexShaderSimdTranslator& layer = bench.Layer();
    uint32_t label = 0;
    ASSERT_TRUE(layer.AllocateLabel(label).Succeeded());
    EXPECT_EQ(label, 1u);
    // One push draws three labels in a row from the same counter as AllocateLabel: after label 1
    // the head is 2, the latch 3 and the exit 4.
    ASSERT_TRUE(layer.PushLoopLabels().Succeeded());
    EXPECT_EQ(layer.GetLoopHeadLabel(), 2u);
    EXPECT_EQ(layer.GetLoopLatchLabel(), 3u);
    EXPECT_EQ(layer.GetExitLabel(), 4u);
    ASSERT_TRUE(layer.PopLoopLabels().Succeeded());
    EXPECT_FALSE(layer.PopLoopLabels().Succeeded()) << "the stacks are empty";
    EXPECT_EQ(layer.GetResourceStride(0, IL_REGISTER_TYPE::TEMPORARY), g_cNoResourceStride);
    EXPECT_EQ(layer.GetInputFetchMode(), 0u);
    EXPECT_EQ(layer.GetPathTranslator(), &layer.GetSimdTranslator());
}

TEST(VertexSimdFrame, LabelsStopShortOfTheKernelsOwnAndFunctionsKeepTheirs)
{
    SVertexBench bench;
    CVertexShaderSimdTranslator& layer = bench.Layer();
    uint32_t first = 0;
    uint32_t second = 0;
    ASSERT_TRUE(layer.GetFunctionLabel(7, first).Succeeded());
    ASSERT_TRUE(layer.GetFunctionLabel(9, second).Succeeded());
    uint32_t again = 0;
    // A function label is allocated on the first request for an id and remembered. Asking for 7
    // again gives 1 back and not a third label, so calls made before and after the function's body
    // agree.
    ASSERT_TRUE(layer.GetFunctionLabel(7, again).Succeeded());
    EXPECT_EQ((std::vector<uint32_t>{first, second, again}), (std::vector<uint32_t>{1, 2, 1}));

    // Labels from 0x10000 on are the kernel's own: 0xFFFF is still handed out, with the failure.
    uint32_t label = 0;
    // Labels 1 and 2 are gone already, so the first pass yields 3 and the last 0xFFFE. The
    // assertion leaves the test at the first early failure, which also keeps the loop from running
    // on.
    while (label < 0xFFFE)
        ASSERT_TRUE(layer.AllocateLabel(label).Succeeded()) << label;
    EXPECT_EQ(layer.AllocateLabel(label).word, ErrorCode::Failed().word);
    EXPECT_EQ(label, 0xFFFFu);
    EXPECT_EQ(layer.PushLoopLabels().word, ErrorCode::Failed().word);
    // No label is ever 0, because the counter starts at 1, so 0 can stand for an empty loop stack.
    // A push that fails must not leave part of its three labels behind.
    EXPECT_EQ(layer.GetLoopHeadLabel(), 0u) << "nothing pushed";
    EXPECT_EQ(layer.PushBranchLabel().word, ErrorCode::Failed().word);
    EXPECT_TRUE(layer.IsBranchLabelStackEmpty());
}

// ---- The function driver

TEST(VertexSimdFrame, OnlyTheMainFunctionGetsThePrologueAndTheOutputWrite)
{
    SVertexBench bench;
    bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    CRefPtr<CShaderFunction> main = CShaderFunction::Create(FUNCTION_KIND::MAIN, 0, nullptr, SHADER_VERSION_TYPE::VERSION_4);
    CRefPtr<CShaderFunction> subroutine =
        CShaderFunction::Create(FUNCTION_KIND::SUBROUTINE, 1, nullptr, SHADER_VERSION_TYPE::VERSION_4);
    ASSERT_TRUE(main && subroutine);
    for (CShaderFunction* function : {main.Get(), subroutine.Get()})
    {
        CRefPtr<CShaderInstructionList> list = TARN::Test::Assemble("END");
        function->SetInstructions(*list);
        ASSERT_TRUE(bench.shader->AddFunction(*function).Succeeded());
    }
    CVertexShaderSimdTranslator& layer = bench.Layer();
    ASSERT_TRUE(layer.BeginFunction(*main, bench.block).Succeeded());
    EXPECT_TRUE(layer.IsMainFunction());
    // The position goes out twice: in the header write at offset 0 and as the ordinary output o0
    // at offset 2. Only the last write ends the thread.
    EXPECT_EQ(bench.PrintOutputWrites(), (std::vector<std::string>{"@0 hdr pos", "@2 o0 end"}));

    // The main function's writes would otherwise still be in the block and be found by the search
    // below.
    bench.block.Clear();
    ASSERT_TRUE(layer.BeginFunction(*subroutine, bench.block).Succeeded());
    EXPECT_FALSE(layer.IsMainFunction());
    EXPECT_EQ(layer.GetCurrentFunctionId(), 1u);
    EXPECT_TRUE(Select(bench.block, IR_OPCODE::OUTPUT_WRITE).empty());
}

TEST(VertexSimdFrame, AFailedInstructionEndsTheFunctionWithoutTheOutputWrite)
{
    SVertexBench bench;
    bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    CRefPtr<CShaderFunction> main = CShaderFunction::Create(FUNCTION_KIND::MAIN, 0, nullptr, SHADER_VERSION_TYPE::VERSION_4);
    ASSERT_TRUE(main);
    // The second instruction has no translation: the third is never reached.
    CRefPtr<CShaderInstructionList> list = TARN::Test::Assemble("END; EMIT; END");
    main->SetInstructions(*list);
    ASSERT_TRUE(bench.shader->AddFunction(*main).Succeeded());
    EXPECT_FALSE(bench.Layer().BeginFunction(*main, bench.block).Succeeded());
    EXPECT_TRUE(Select(bench.block, IR_OPCODE::OUTPUT_WRITE).empty());
}

} // namespace
} // namespace TARN
