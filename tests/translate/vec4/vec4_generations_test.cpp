#include "regalloc/vec4_vertex_register_map.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/compiler/test_target.h"
#include "tests/support/failed_check.h"
#include "tests/support/ir/ir_printer.h"
#include "tests/translate/test_translators.h"

#include "compiler/shader/stages/vertex_shader.h"
#include "ir/kinds/flow/loop_instruction.h"
#include "ir/kinds/vec4_compare/vec4_select_instruction.h"
#include "translate/vec4/loom_d/vec4_translator_loom_d.h"

#include <tarn/shader_instruction.h>

namespace TARN
{
namespace
{

TEST(Vec4Factory, CreatesTheClassOfEachGenerationThatHasAVec4Path)
{
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_B, RENDER_CORE_FAMILY::LOOM_C,
                                            RENDER_CORE_FAMILY::NEWEST, RENDER_CORE_FAMILY::LOOM_D})
    {
        CTestTarget target{family};
        CRefPtr<CVertexShader> shader = MakeTestShader<CVertexShader>(target);
        CVec4RegisterMapVertex map{16, 16, 16, 4};
        ASSERT_TRUE(map.Initialize().Succeeded());
        TARN::Test::CTestStageLayer stage{target.GetWorkarounds(), target.GetPlatform(), 8, map, shader.Get()};
        CRefPtr<CVec4Translator> made;
        ASSERT_SUCCEEDS(
            CreateVec4Translator(made, target.GetWorkarounds(), 8, target.GetPlatform(), SHADER_TYPE::GEOMETRY, stage, map));
        ASSERT_NE(made, nullptr);
        EXPECT_TRUE(made->IsVec4Path());
        EXPECT_EQ(made->GetOwner(), &stage);
        EXPECT_EQ(made->GetExecutionWidth(), 8u);
        // LoomD alone reads no format as two halves; LoomA has no view loads at all.
        if (family != RENDER_CORE_FAMILY::LOOM_A)
        {
            const auto& loomB = static_cast<const CVec4TranslatorLoomB&>(*made);
            EXPECT_EQ(loomB.GetStage(), SHADER_TYPE::GEOMETRY);
            EXPECT_EQ(loomB.IsSplitReadFormat(SURFACE_FORMAT::RESERVED_10), family != RENDER_CORE_FAMILY::LOOM_D);
        }
    }
}

TEST(Vec4Factory, RefusesAFamilyWithoutAVec4Path)
{
    CTestTarget target{RENDER_CORE_FAMILY::LOOM_B};
    CRefPtr<CVertexShader> shader = MakeTestShader<CVertexShader>(target);
    CVec4RegisterMapVertex map{16, 16, 16, 4};
    ASSERT_TRUE(map.Initialize().Succeeded());
    TARN::Test::CTestStageLayer stage{target.GetWorkarounds(), target.GetPlatform(), 8, map, shader.Get()};
    for (const uint32_t family : {0x7FFFFFFFu, 13u, 8u})
    {
        PLATFORM_STR platform = target.GetPlatform();
        platform.renderCoreFamily = static_cast<RENDER_CORE_FAMILY>(family);
        CRefPtr<CVec4Translator> made;
        EXPECT_EQ(CreateVec4Translator(made, target.GetWorkarounds(), 8, platform, SHADER_TYPE::VERTEX, stage, map).word,
                  ErrorCode::ERROR_FLAG);
        EXPECT_EQ(made, nullptr);
    }
}

class Vec4LoomA : public testing::Test
{
protected:
    Vec4LoomA()
    {
        EXPECT_TRUE(map.Initialize().Succeeded());
        EXPECT_TRUE(pool.Initialize());
    }

    std::string Text() const { return PrintInstructions(block); }

    CTestTarget target{RENDER_CORE_FAMILY::LOOM_A};
    CRefPtr<CVertexShader> shader = MakeTestShader<CVertexShader>(target);
    CVec4RegisterMapVertex map{16, 16, 16, 4};
    TARN::Test::CTestStageLayer stage{target.GetWorkarounds(), target.GetPlatform(), 4, map, shader.Get()};
    CVec4TranslatorLoomA vec4{target.GetWorkarounds(), target.GetPlatform(), 4, stage, map};
    CObjectPool pool;
    CIRInstructionList block{pool};
};

TEST_F(Vec4LoomA, ABlockPlacesBothLabelsWhereItCloses)
{
    // The compare reads register 7 through y; the inner block is inverted and reads z.
    ASSERT_SUCCEEDS(vec4.BeginConditionalBlockOnUnsignedCompare(IL_COMPARISON::EQUAL, SShaderSwizzle{0x55}, 7, 3, block));
    ASSERT_SUCCEEDS(vec4.BeginConditionalBlock(SShaderSwizzle{0xAA}, true, block));
    ASSERT_SUCCEEDS(vec4.EndConditionalBlock(block));
    ASSERT_SUCCEEDS(vec4.EndConditionalBlock(block));
    const std::string flag = "f" + std::to_string(map.GetFlagRegister(0));
    // Labels count from 10: the inner block ends at the outer one's label 11; the outer one gets label 14 of its own.
    EXPECT_EQ(Text(), "VEC4_CMP_U32 (4) " + flag + " = r" + std::to_string(7) + " #0x3\n" + "IF (4) = #0xb #0xa " + flag +
                          "\nIF (4) inverted = #0xd #0xc " + flag +
                          "\nLABEL (0) = #0xd\nLABEL (0) = #0xc\nEND_IF (4) = #0xb\nLABEL (0) = #0xb\nLABEL (0) = #0xa\n"
                          "END_IF (4) = #0xe\nLABEL (0) = #0xe\n");
    EXPECT_TRUE(stage.branchLabels.empty());
    const auto& compare = static_cast<const CIRVec4SelectInstruction&>(*block.First());
    EXPECT_EQ(compare.GetCondition(), IL_COMPARISON::EQUAL);
    EXPECT_EQ(compare.Source(0).Swizzle(), 0x55);
    const CIRInstruction& inner = *++ ++block.begin();
    EXPECT_EQ(inner.FlagSource().Swizzle(), 0xAA);
}

TEST_F(Vec4LoomA, ASignedCompareWithoutAConditionKeepsTheDefault)
{
    ASSERT_SUCCEEDS(vec4.BeginConditionalBlockOnSignedCompare(IL_COMPARISON::NONE, SShaderSwizzle{0x00}, 5, 0, block));
    EXPECT_EQ(block.First()->Opcode(), IR_OPCODE::VEC4_CMP_I32);
    CRefPtr<CIRVec4SelectInstruction> fresh;
    ASSERT_SUCCEEDS(CreateVec4SelectInstruction(fresh, pool, IR_OPCODE::VEC4_CMP_I32, target.GetPlatform(), 4));
    EXPECT_EQ(static_cast<const CIRVec4SelectInstruction&>(*block.First()).GetCondition(), fresh->GetCondition());
}

TEST_F(Vec4LoomA, ClosingABlockThatIsNotOpenFails)
{
    EXPECT_EQ(vec4.EndConditionalBlock(block).word, ErrorCode::ERROR_FLAG);
}

TEST_F(Vec4LoomA, AsksTheStageLayerWhatItDoesNotKnow)
{
    EXPECT_EQ(vec4.GetResourceDeclReturnType(2), g_cUndeclaredReturnType);
    EXPECT_EQ(vec4.GetStageCode(), g_cDefaultStageCode);
    EXPECT_EQ(vec4.GetStageFlagValue(), 0u);
    EXPECT_FALSE(vec4.UsesProgramOptionFlags());
    EXPECT_SUCCEEDS(vec4.Initialize());
}

} // namespace
} // namespace TARN
