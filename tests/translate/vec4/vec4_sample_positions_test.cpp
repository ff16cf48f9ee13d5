/*
 * Checks the sample position tables of the vec4 translator and the code that LoomC emits for
 * SAMPLE_POSITION. The first test compares the tables with the standard patterns; the others
 * translate one instruction for a vertex shader and inspect the block, once for a full translation
 * and once for a refusal that must leave the block empty.
 */
#include "tests/translate/vec4/vec4_generations_bench.h"

namespace TARN
{

namespace
{

TEST(Vec4SamplePatterns, TheTranslatorsPatternsAreTheStandardOnes)
{
    for (const uint32_t count : {2u, 4u, 8u, 16u})
    {
        const std::span<const SSamplePosition> positions = GetSamplePositions(count);
        // Fatal, because the loop below indexes the span up to `count`.
        ASSERT_EQ(positions.size(), count);
        for (uint32_t sample = 0; sample < count; ++sample)
        {
            // The tables hold whole sixteenths of a pixel, so a position of 0.25 stands there as
            // 4. Scaling a float by 16 loses no bits, which makes exact comparison valid.
            EXPECT_EQ(positions[sample].x * 16.0f, static_cast<float>(GetSamplePosition(g_cSamplePositionsX, count, sample)));
            EXPECT_EQ(positions[sample].y * 16.0f, static_cast<float>(GetSamplePosition(g_cSamplePositionsY, count, sample)));
        }
    }
}

TEST(Vec4LoomCSamplePosition, TheSampleCountAlonePicksThePattern)
{
    CTestTarget target{RENDER_CORE_FAMILY::LOOM_C};
    CRefPtr<CVertexShader> shader = MakeTestShader<CVertexShader>(target);
    CVec4RegisterMapVertex map{16, 16, 16, 4};
    ASSERT_TRUE(map.Initialize().Succeeded());
    TARN::Test::CTestStageLayer stage{target.GetWorkarounds(), target.GetPlatform(), 8, map, shader.Get()};
    // LoomC with the first level's operand translators, as the LoomA handlers are tested.
    TARN::Test::CFirstLevelOperands<CVec4TranslatorLoomC> vec4{
        target.GetWorkarounds(), target.GetPlatform(), 8, SHADER_TYPE::VERTEX, stage, map};
    CObjectPool pool;
    ASSERT_TRUE(pool.Initialize());
    CIRInstructionList block{pool};
    CRefPtr<CShaderInstructionList> list = TARN::Test::Assemble("SAMPLE_POSITION r0, t0, r1.x");
    ASSERT_SUCCEEDS(vec4.TranslateInstruction(0, *list, block));
    std::vector<uint32_t> counts;
    uint32_t moves = 0;
    for (const CIRInstruction& instruction : block)
    {
        if (instruction.Opcode() == IR_OPCODE::VEC4_CMP_U32)
            counts.push_back(instruction.Source(1).Immediate());
        // The sum counts predicated moves only, as each comparison adds 0 or 1.
        moves += instruction.Opcode() == IR_OPCODE::VEC4_MOV && instruction.IsPredicated();
    }
    EXPECT_EQ(counts, (std::vector<uint32_t>{2, 4, 8, 16}));
    // Every pattern is emitted, with two predicated moves per sample: 2 * 30 = 60. The predicates
    // alone decide which pattern takes effect, so no branch label is placed.
    EXPECT_EQ(moves, 2 * (2 + 4 + 8 + 16u));
    EXPECT_TRUE(stage.branchLabels.empty());
}

TEST(Vec4LoomCSamplePosition, AResourceWhoseDescriptorLiesInThePayloadIsRefused)
{
    CTestTarget target{RENDER_CORE_FAMILY::LOOM_C, CLIENT::D3D12};
    CRefPtr<CVertexShader> shader = MakeTestShader<CVertexShader>(target);
    CShaderRegisterLayout layout;
    // Places the descriptor of t0 inline in the payload. The binding has to be on the shader
    // before the instruction is translated, since the refusal depends on it.
    ASSERT_TRUE(layout.AppendResourceRange({BINDING_KIND::INLINE_DESCRIPTOR, 0, 0, 0, 0}));
    shader->SetBindingInfo(SStageBindingInfo::FromRegisterLayout(layout));
    CVec4RegisterMapVertex map{16, 16, 16, 4};
    ASSERT_TRUE(map.Initialize().Succeeded());
    TARN::Test::CTestStageLayer stage{target.GetWorkarounds(), target.GetPlatform(), 8, map, shader.Get()};
    CVec4TranslatorLoomC vec4{target.GetWorkarounds(), target.GetPlatform(), 8, SHADER_TYPE::VERTEX, stage, map};
    CObjectPool pool;
    ASSERT_TRUE(pool.Initialize());
    CIRInstructionList block{pool};
    CRefPtr<CShaderInstructionList> list = TARN::Test::Assemble("SAMPLE_POSITION r0, t0, r1.x");
    // A refusal, not the status of a missing instruction, and before anything is loaded.
    ClearFailedCheck();
    EXPECT_EQ(vec4.TranslateInstruction(0, *list, block).word, ErrorCode::ERROR_FLAG);
    // The message can be examined only in builds that record failed checks; the status above and
    // the empty block below are verified in all builds.
    if (g_cRecordsFailedChecks)
    {
        EXPECT_NE(TARN::Test::DescribeFailedCheck(GetFirstFailedCheck()).find("payload"), std::string::npos);
    }
    EXPECT_TRUE(block.IsEmpty());
}

} // namespace
} // namespace TARN
