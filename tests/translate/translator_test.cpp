#include "translate/translator.h"

#include "compiler/shader/stages/vertex_shader.h"
#include "ir/kinds/scratch/scratch_instruction.h"
#include "regalloc/vec4_vertex_register_map.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/compiler/test_target.h"
#include "tests/support/failed_check.h"
#include "tests/support/il/il_text.h"
#include "tests/support/ir/ir_printer.h"
#include "tests/translate/test_translators.h"

#include <tarn/shader_instruction.h>

namespace TARN
{
namespace
{

using TARN::Test::CTestStageLayer;

class RootTranslator : public testing::Test
{
protected:
    RootTranslator()
    {
        EXPECT_TRUE(map.Initialize().Succeeded());
        EXPECT_TRUE(pool.Initialize());
        // So that the registers under test don't get number 0, which an unset operand has too.
        map.GetCachedRegister1();
    }

    const CShaderInstruction& Instruction(std::string_view text)
    {
        list = TARN::Test::Assemble(text);
        return *list->GetAt(0);
    }
    std::string Text() const { return PrintInstructions(block); }
    static std::string R(uint32_t number) { return "r" + std::to_string(number); }

    CTestTarget target{RENDER_CORE_FAMILY::LOOM_C};
    CRefPtr<CVertexShader> shader = MakeTestShader<CVertexShader>(target);
    CVec4RegisterMapVertex map{16, 16, 16, 4};
    CTestStageLayer stage{target.GetWorkarounds(), target.GetPlatform(), 8, map, shader.Get()};
    CObjectPool pool;
    CIRInstructionList block{pool};
    CRefPtr<CShaderInstructionList> list;
};

TEST_F(RootTranslator, CallsGoToTheCalleesLabelAndKeepTheReturnAddressInTheSecondCachedRegister)
{
    ASSERT_SUCCEEDS(stage.TranslateFlowControl(Instruction("CALL label(3)"), block));
    // Function 3 starts at label 103 (0x67); the save slot and the size of the return address are the kind's.
    EXPECT_EQ(Text(), "CALL (8) = #0x67 none " + R(map.GetCachedRegister2()) + ":x9\n");
}

TEST_F(RootTranslator, FunctionEntriesAndReturnsEmitNothingInTheMainFunction)
{
    ASSERT_SUCCEEDS(stage.TranslateFlowControl(Instruction("LABEL label(2)"), block));
    ASSERT_SUCCEEDS(stage.TranslateFlowControl(Instruction("RETURN"), block));
    EXPECT_TRUE(block.IsEmpty());

    stage.isMainFunction = false;
    ASSERT_SUCCEEDS(stage.TranslateFlowControl(Instruction("LABEL label(2)"), block));
    ASSERT_SUCCEEDS(stage.TranslateFlowControl(Instruction("RETURN"), block));
    EXPECT_EQ(Text(), "LABEL (0) = #0x66\nSUBROUTINE_ENTRY (8) =\nRETURN (8) = none " + R(map.GetCachedRegister2()) + ":x9\n");
}

TEST_F(RootTranslator, FlowControlRefusesOtherOpcodes)
{
    EXPECT_EQ(stage.TranslateFlowControl(Instruction("MOV r0, r1"), block).word, ErrorCode::ERROR_FLAG);
    EXPECT_TRUE(block.IsEmpty());
}

TEST_F(RootTranslator, ConversionsWithExplicitRoundingSetTheirModeAndResetItAfter)
{
    struct SCase
    {
        const char* il;
        const char* setting;
    };
    const SCase cases[] = {
        {"F32_TO_F16_RTZ r0, r1", "SET_ROUNDING_RTZ"}, {"I32_TO_F32_RTZ r0, r1", "SET_ROUNDING_RTZ"},
        {"U32_TO_F32_RTZ r0, r1", "SET_ROUNDING_RTZ"}, {"F32_TO_F16_RTP r0, r1", "SET_ROUNDING_RTP"},
        {"I32_TO_F32_RTP r0, r1", "SET_ROUNDING_RTP"}, {"U32_TO_F32_RTP r0, r1", "SET_ROUNDING_RTP"},
        {"F32_TO_F16_RTN r0, r1", "SET_ROUNDING_RTN"}, {"I32_TO_F32_RTN r0, r1", "SET_ROUNDING_RTN"},
        {"U32_TO_F32_RTN r0, r1", "SET_ROUNDING_RTN"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.il);
        block.Clear();
        ASSERT_SUCCEEDS(stage.EmitRoundingModeSetup(Instruction(test.il), block));
        ASSERT_SUCCEEDS(stage.EmitRoundingModeReset(block));
        EXPECT_EQ(Text(), std::string(test.setting) + " (8) =\nSET_ROUNDING_RTE (8) =\n");
    }
    block.Clear();
    EXPECT_EQ(stage.EmitRoundingModeSetup(Instruction("F32_TO_F16 r0, r1"), block).word, ErrorCode::ERROR_FLAG);
    EXPECT_TRUE(block.IsEmpty());
}

TEST_F(RootTranslator, ScratchAccessesAddressThroughThePayloadHeaderAndAreCounted)
{
    CRefPtr<CIRScratchInstructionLoomA> write;
    ASSERT_SUCCEEDS(stage.CreateScratchWrite(
        pool, {.width = 16, .valueRegister = 40, .registerCount = 2, .slot = 5, .isSecondHalf = true}, write));
    CRefPtr<CIRScratchInstructionLoomA> read;
    ASSERT_SUCCEEDS(stage.CreateScratchRead(pool, {.width = 16, .valueRegister = 41, .registerCount = 2, .slot = 5}, read));
    EXPECT_EQ(stage.scratchAccesses, 2u);

    const std::string header = R(map.GetFirstPayloadRegisterOrAlias());
    EXPECT_EQ(PrintInstruction(*write).substr(0, 19), "STORE_SCRATCH (16) ");
    EXPECT_EQ(write->Source(0).Register(), map.GetFirstPayloadRegisterOrAlias());
    EXPECT_EQ(write->Source(1).Register(), 40u);
    EXPECT_EQ(write->Source(2).Immediate(), 5u);
    EXPECT_TRUE(write->IsSecondHalf());
    EXPECT_EQ(read->Source(0).Register(), map.GetFirstPayloadRegisterOrAlias());
    EXPECT_EQ(read->Destination(0).Register(), 41u);
    EXPECT_EQ(read->Source(1).Immediate(), 5u);
    // A fill reaches every lane.
    EXPECT_TRUE(read->IsNoMask());
}

TEST_F(RootTranslator, AScratchAccessThatCannotBeMadeIsCountedAllTheSame)
{
    PLATFORM_STR unknown = target.GetPlatform();
    unknown.renderCoreFamily = RENDER_CORE_FAMILY::UNKNOWN;
    CTestStageLayer stranger{target.GetWorkarounds(), unknown, 8, map};
    CRefPtr<CIRScratchInstructionLoomA> read;
    EXPECT_FALSE(stranger.CreateScratchRead(pool, {}, read).Succeeded());
    EXPECT_FALSE(read);
    EXPECT_EQ(stranger.scratchAccesses, 1u);
}

TEST_F(RootTranslator, LabelsCarryTheirNumberAsSource)
{
    ASSERT_SUCCEEDS(stage.EmitLabel(7, block));
    EXPECT_EQ(Text(), "LABEL (0) = #0x7\n");
}

TEST_F(RootTranslator, SourcesOfUnboundFilesResolveToThemselves)
{
    SRegisterReference reference;
    ASSERT_SUCCEEDS(stage.ResolveSourceOperand(Instruction("ADD r0, r1, v7"), 1, reference));
    EXPECT_EQ(reference, SRegisterReference::Of(IL_REGISTER_TYPE::INPUT, 7));
    // Beyond the sources, the first inline slot stands in.
    ASSERT_SUCCEEDS(stage.ResolveSourceOperand(*list->GetAt(0), 9, reference));
    EXPECT_EQ(reference, SRegisterReference::Of(IL_REGISTER_TYPE::TEMPORARY, 1));
}

TEST_F(RootTranslator, AConstantOffsetMustLieInsideTheDeclaredBuffer)
{
    shader->DeclareConstantBufferRange(2, {.lower = 2, .upper = 2}, 4);
    struct SCase
    {
        const char* il;
        bool isInside;
    };
    const SCase cases[] = {
        {"MOV r0, cb2[3]", true},
        {"MOV r0, cb2[4]", false},
        {"MOV r0, cb2[-1]", false},
        // An offset through a register is the hardware's to bound.
        {"MOV r0, cb2[r1.x + 7]", true},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.il);
        SRegisterReference reference;
        EXPECT_EQ(stage.ResolveSourceOperand(Instruction(test.il), 0, reference).Succeeded(), test.isInside);
        EXPECT_EQ(reference.type, IL_REGISTER_TYPE::CONSTANT_BUFFER);
        EXPECT_EQ(reference.number, 2u);
    }
}

TEST_F(RootTranslator, TheRasterizerAndSharedMemoryNeedNoBinding)
{
    for (const IL_REGISTER_TYPE file : {IL_REGISTER_TYPE::RASTERIZER, IL_REGISTER_TYPE::SHARED_MEMORY})
    {
        SOperandDescriptor descriptor;
        ASSERT_SUCCEEDS(stage.ResolveOperandRegister(SRegisterReference::Of(file, 0), descriptor));
        EXPECT_EQ(descriptor.binding.kind, BINDING_KIND::FIXED);
        EXPECT_EQ(descriptor.binding.tableIndex, 0xBAADF00Du);
        EXPECT_EQ(descriptor.binding.count, 0xDEADBEEFu);
    }
    SOperandDescriptor untouched;
    untouched.valueRegister = 9;
    EXPECT_EQ(stage.ResolveOperandRegister(SRegisterReference::Of(IL_REGISTER_TYPE::TEMPORARY, 0), untouched).word,
              ErrorCode::ERROR_FLAG);
    EXPECT_EQ(untouched.valueRegister, 9u);
}

TEST_F(RootTranslator, ViewAndSharedMemoryDestinationsResolveAndOthersAreRefused)
{
    shader->DeclareUAVRaw(1, {});
    SRegisterReference reference;
    ASSERT_SUCCEEDS(stage.ResolveResourceOperand(Instruction("STORE_RAW u1, r0.x, r1"), 0, reference));
    EXPECT_EQ(reference.type, IL_REGISTER_TYPE::UAV);
    EXPECT_EQ(reference.number, 1u);
    ASSERT_SUCCEEDS(stage.ResolveResourceOperand(Instruction("STORE_RAW g3, r0.x, r1"), 0, reference));
    EXPECT_EQ(reference, SRegisterReference::Of(IL_REGISTER_TYPE::SHARED_MEMORY, 3));
    EXPECT_EQ(stage.ResolveResourceOperand(Instruction("MOV r2, r1"), 0, reference).word, ErrorCode::ERROR_FLAG);
    EXPECT_EQ(reference, SRegisterReference::Of(IL_REGISTER_TYPE::SHARED_MEMORY, 3));
}

TEST_F(RootTranslator, AccessModesHaveUnitsOnlyOnTheVec4Generations)
{
    EXPECT_EQ(stage.GetModeUnitCount(0), 16u);
    EXPECT_EQ(stage.GetModeUnitCount(1), 4u);
    EXPECT_EQ(stage.GetModeUnitCount(2), 1u);
    EXPECT_EQ(stage.GetModeUnitCount(3), 0u);
    PLATFORM_STR unknown = target.GetPlatform();
    unknown.renderCoreFamily = RENDER_CORE_FAMILY::RESERVED_13;
    EXPECT_EQ(CTestStageLayer(target.GetWorkarounds(), unknown, 8, map).GetModeUnitCount(0), 0u);
}

TEST_F(RootTranslator, ProductQueriesOfLoomC)
{
    PLATFORM_STR platform = target.GetPlatform();
    const auto layer = [&] { return CTestStageLayer(target.GetWorkarounds(), platform, 8, map); };
    platform.productFamily = PRODUCT_FAMILY::RIQ;
    EXPECT_FALSE(layer().IsLoomCOtherProduct());
    EXPECT_TRUE(layer().IsRiqLoomCFlag(true));
    EXPECT_FALSE(layer().IsRiqLoomCFlag(false));
    platform.productFamily = PRODUCT_FAMILY::ZUL;
    EXPECT_TRUE(layer().IsLoomCOtherProduct());
    EXPECT_FALSE(layer().IsRiqLoomCFlag(true));
    platform.renderCoreFamily = RENDER_CORE_FAMILY::LOOM_D;
    EXPECT_FALSE(layer().IsLoomCOtherProduct());
}

} // namespace
} // namespace TARN
