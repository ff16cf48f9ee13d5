#include "regalloc/vec4_vertex_register_map.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/compiler/test_target.h"
#include "tests/support/failed_check.h"
#include "tests/support/il/il_text.h"
#include "tests/support/ir/ir_printer.h"
#include "tests/translate/test_translators.h"
#include "tests/translate/vec4/vec4_register_names.h"

#include "compiler/shader/stages/vertex_shader.h"
#include "ir/kinds/flow/loop_instruction.h"
#include "ir/kinds/sync/barrier_instruction.h"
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

/// LoomC's dispatcher with the handlers that the later generations may replace writing their names into a log, so that
/// the routing of every level can be seen.
class CLoggingVec4Translator final : public CVec4TranslatorLoomC
{
public:
    using CVec4TranslatorLoomC::CVec4TranslatorLoomC;

#define TARN_LOGGED(name)                                                                                                        \
    ErrorCode name(const CShaderInstruction&, CIRInstructionList&) override                                                      \
    {                                                                                                                            \
        log.push_back(#name);                                                                                                    \
        return ErrorCode::Ok();                                                                                                  \
    }
    TARN_LOGGED(TranslateDoubleSquareRoot)
    TARN_LOGGED(TranslateAluMacro)
    TARN_LOGGED(TranslateTypedLoad)
    TARN_LOGGED(TranslateTypedStore)
    TARN_LOGGED(TranslateBufferLoad)
    TARN_LOGGED(TranslateBufferStore)
    TARN_LOGGED(TranslateAtomic)
    TARN_LOGGED(TranslateAtomicWithResult)
    TARN_LOGGED(TranslateCounter)
    TARN_LOGGED(TranslateSample)
    TARN_LOGGED(TranslateSwap)
    TARN_LOGGED(TranslateBitfieldExtract)
    TARN_LOGGED(TranslateBitfieldInsert)
    TARN_LOGGED(TranslateInterfaceCall)
    TARN_LOGGED(TranslateLabelledCall)
    TARN_LOGGED(TranslateInterfaceBodyReturn)
    TARN_LOGGED(TranslateMemoryArrayLoad)
    TARN_LOGGED(TranslateMemoryArrayStore)
    TARN_LOGGED(TranslateUnaryGroup)
    TARN_LOGGED(TranslateBinaryGroup)
    TARN_LOGGED(TranslateTwoResultGroup)
    TARN_LOGGED(TranslateValueTest)
#undef TARN_LOGGED
    ErrorCode TranslateDoubleDivide(const CShaderInstruction&, IR_OPCODE opcode, CIRInstructionList&) override
    {
        log.push_back("TranslateDoubleDivide " + std::to_string(static_cast<uint32_t>(opcode)));
        return ErrorCode::Ok();
    }

    std::vector<std::string> log;
};

class Vec4Dispatchers : public testing::Test
{
protected:
    Vec4Dispatchers()
    {
        EXPECT_TRUE(map.Initialize().Succeeded());
        EXPECT_TRUE(pool.Initialize());
    }

    CTestTarget target{RENDER_CORE_FAMILY::LOOM_C};
    CRefPtr<CVertexShader> shader = MakeTestShader<CVertexShader>(target);
    CVec4RegisterMapVertex map{16, 16, 16, 4};
    TARN::Test::CTestStageLayer stage{target.GetWorkarounds(), target.GetPlatform(), 8, map, shader.Get()};
    CLoggingVec4Translator vec4{target.GetWorkarounds(), target.GetPlatform(), 8, SHADER_TYPE::VERTEX, stage, map};
    CObjectPool pool;
    CIRInstructionList block{pool};
};

TEST_F(Vec4Dispatchers, EachLevelServesItsOwnOpcodesAndHandsOnTheRest)
{
    const struct
    {
        const char* il;
        const char* handler;
    } routes[] = {
        // LoomC's own.
        {"SQRT_F64 r0.xy, r1.xy", "TranslateDoubleSquareRoot"},
        {"ADD_I64 r0.xy, r1.xy, r2.xy", "TranslateAluMacro"},
        {"U32_TO_U64 r0.xy, r1.x", "TranslateAluMacro"},
        // LoomB's.
        {"LOAD_TYPED r0, r1, u0", "TranslateTypedLoad"},
        {"STORE_TYPED u0, r1, r2", "TranslateTypedStore"},
        {"LOAD_RAW r0, r1.x, u0", "TranslateBufferLoad"},
        {"STORE_STRUCTURED u0, r1.x, r1.y, r2", "TranslateBufferStore"},
        {"ATOMIC_AND u0, r1, r2.x", "TranslateAtomic"},
        {"COUNTER_INCREMENT r0.x, u0", "TranslateCounter"},
        {"ATOMIC_ADD_RETURN r0.x, u0, r1, r2.x", "TranslateAtomicWithResult"},
        {"LOAD_TYPED_VIA_SAMPLER r0, r1, u0", "TranslateSample"},
        // LoomA's, through LoomB's.
        {"DIV_F64 r0.xy, r1.xy, r2.xy", "TranslateDoubleDivide 227"},
        {"RCP_F64 r0.xy, r1.xy", "TranslateDoubleDivide 228"},
        {"SWAP_IF r0, r1, r2, r3, r4", "TranslateSwap"},
        {"BITFIELD_EXTRACT_I32 r0, r1, r2, r3", "TranslateBitfieldExtract"},
        {"BITFIELD_INSERT r0, r1, r2, r3, r4", "TranslateBitfieldInsert"},
        {"LOAD_TEMP_ARRAY r0.y, l(0, 36, 0, 0), r2[0]", "TranslateMemoryArrayLoad"},
        {"F16_TO_F32 r0, r1", "TranslateUnaryGroup"},
        {"SHL_I32 r0, r1, r2", "TranslateBinaryGroup"},
        {"ADD_CARRY_U32 r0, r1, r2, r3", "TranslateTwoResultGroup"},
        // The generic level's, through all of them.
        {"IF.nz r0.x", "TranslateValueTest"},
        {"SAMPLE_LOD r0, r1, t0, s0, r2", "TranslateSample"},
    };
    for (const auto& route : routes)
    {
        CRefPtr<CShaderInstructionList> list = TARN::Test::Assemble(route.il);
        vec4.log.clear();
        EXPECT_SUCCEEDS(vec4.TranslateInstruction(0, *list, block)) << route.il;
        EXPECT_EQ(vec4.log, std::vector<std::string>{route.handler}) << route.il;
    }
}

TEST_F(Vec4Dispatchers, AMissingInstructionIsNeitherServedNorRefused)
{
    CRefPtr<CShaderInstructionList> list = TARN::Test::Assemble("MOV r0, r1");
    EXPECT_EQ(vec4.TranslateInstruction(1, *list, block).word, 0u);
    EXPECT_TRUE(vec4.log.empty());
}

TEST_F(Vec4Dispatchers, AConditionalReturnFromAnInterfaceBodyIsRefused)
{
    CRefPtr<CShaderInstructionList> list = TARN::Test::Assemble("RETURN_BODY_IF.nz r0.x");
    EXPECT_EQ(vec4.TranslateInstruction(0, *list, block).word, ErrorCode::ERROR_FLAG);
    EXPECT_TRUE(vec4.log.empty());
}

TEST_F(Vec4Dispatchers, ASyncFencesOnlyAShaderWithViews)
{
    CRefPtr<CShaderInstructionList> list = TARN::Test::Assemble("SYNC control(32)");
    ASSERT_SUCCEEDS(vec4.TranslateInstruction(0, *list, block));
    EXPECT_TRUE(block.IsEmpty());

    shader->DeclareUAV(0, SHADER_RESOURCE_TYPE::BUFFER, SHADER_RESOURCE_RETURN_TYPE{4}, {});
    ASSERT_SUCCEEDS(vec4.TranslateInstruction(0, *list, block));
    // A committing fence is emitted twice and marks the program.
    ASSERT_EQ(block.Size(), 2u);
    for (const CIRInstruction& instruction : block)
    {
        const auto& fence = static_cast<const CIRBarrierInstructionLoomA&>(instruction);
        EXPECT_TRUE(fence.HasDataCacheFence());
        EXPECT_TRUE(fence.CommitsFence());
        EXPECT_EQ(fence.Source(0).Register(), map.GetCachedRegister1());
    }
    EXPECT_TRUE(shader->GetProgramData().hasVec4CommittedFence);

    block.Clear();
    ASSERT_SUCCEEDS(vec4.TranslateInstruction(0, *TARN::Test::Assemble("SYNC control(8)"), block));
    ASSERT_EQ(block.Size(), 1u);
    EXPECT_FALSE(static_cast<const CIRBarrierInstructionLoomA&>(*block.First()).HasGatewayBarrier());
}

} // namespace
} // namespace TARN

namespace TARN
{
namespace
{

/// The atomic opcode maps, on a LoomC translator of the RIQ product: only an address-bound raw access takes the 64-bit
/// address forms there; everything else is LoomB's map.
class Vec4AtomicOpcodes : public testing::Test
{
protected:
    Vec4AtomicOpcodes() { EXPECT_TRUE(map.Initialize().Succeeded()); }

    static PLATFORM_STR Riq(PLATFORM_STR platform)
    {
        platform.productFamily = PRODUCT_FAMILY::RIQ;
        return platform;
    }

    CTestTarget target{RENDER_CORE_FAMILY::LOOM_C};
    CRefPtr<CVertexShader> shader = MakeTestShader<CVertexShader>(target);
    CVec4RegisterMapVertex map{16, 16, 16, 4};
    TARN::Test::CTestStageLayer stage{target.GetWorkarounds(), target.GetPlatform(), 8, map, shader.Get()};
    CVec4TranslatorLoomC riq{target.GetWorkarounds(), Riq(target.GetPlatform()), 8, SHADER_TYPE::VERTEX, stage, map};
    CTestTarget targetD{RENDER_CORE_FAMILY::LOOM_D};
    CVec4TranslatorLoomD loomD{targetD.GetWorkarounds(), Riq(targetD.GetPlatform()), 8, SHADER_TYPE::VERTEX, stage, map};
};

constexpr uint32_t g_cRaw = 1, g_cStructured = 2, g_cTyped = 3;

TEST_F(Vec4AtomicOpcodes, EachFormOfAccessHasItsOwnOpcode)
{
    using IL = IL_OPCODE;
    using IR = IR_OPCODE;
    const struct
    {
        IL il;
        uint32_t access;
        uint32_t coordinates;
        IR atomic;
    } cases[] = {
        {IL::ATOMIC_AND, g_cRaw, 0, IR::VEC4_ATOMIC_AND_RAW},
        {IL::ATOMIC_ADD, g_cStructured, 0, IR::VEC4_ATOMIC_ADD_STRUCTURED},
        {IL::ATOMIC_MIN_U32, g_cTyped, 1, IR::VEC4_ATOMIC_MIN_TYPED_1D_U32},
        {IL::ATOMIC_CMP_STORE, g_cTyped, 3, IR::VEC4_ATOMIC_CMP_STORE_TYPED_3D},
        {IL::ATOMIC_MAX_I32, g_cTyped, 2, IR::VEC4_ATOMIC_MAX_TYPED_2D_I32},
        {IL::ATOMIC_XOR, g_cTyped, 4, IR::NONE},
        {IL::ATOMIC_XOR, 4, 0, IR::NONE},
        {IL::ATOMIC_ADD_RETURN, g_cRaw, 0, IR::NONE},
    };
    for (const auto& row : cases)
    {
        EXPECT_EQ(loomD.GetAtomicOpcode(row.il, row.access, row.coordinates, true), row.atomic) << static_cast<uint32_t>(row.il);
    }

    const struct
    {
        IL il;
        uint32_t access;
        uint32_t coordinates;
        IR atomic;
    } withResult[] = {
        {IL::ATOMIC_ADD_RETURN, g_cRaw, 0, IR::VEC4_ATOMIC_ADD_RETURN_RAW},
        {IL::ATOMIC_DEC_RETURN, g_cRaw, 0, IR::VEC4_ATOMIC_DEC_RETURN_RAW},
        {IL::ATOMIC_DEC_RETURN, g_cStructured, 0, IR::NONE},
        {IL::ATOMIC_EXCHANGE_RETURN, g_cTyped, 2, IR::VEC4_ATOMIC_EXCHANGE_RETURN_TYPED_2D},
        {IL::ATOMIC_CMP_EXCHANGE_RETURN, g_cStructured, 0, IR::VEC4_ATOMIC_CMP_EXCHANGE_RETURN_STRUCTURED},
        {IL::ATOMIC_MIN_RETURN_I32, g_cTyped, 1, IR::VEC4_ATOMIC_MIN_RETURN_TYPED_1D_I32},
        // The multisample forms exist for three coordinates alone, and a compare-exchange not at all.
        {IL::ATOMIC_AND_RETURN_MS, g_cTyped, 3, IR::VEC4_ATOMIC_AND_RETURN_TYPED_3D},
        {IL::ATOMIC_AND_RETURN_MS, g_cTyped, 2, IR::NONE},
        {IL::ATOMIC_EXCHANGE_RETURN_MS, g_cTyped, 3, IR::VEC4_ATOMIC_EXCHANGE_RETURN_TYPED_3D},
        {IL::ATOMIC_CMP_EXCHANGE_RETURN_MS, g_cTyped, 3, IR::NONE},
        {IL::ATOMIC_AND, g_cRaw, 0, IR::NONE},
    };
    for (const auto& row : withResult)
    {
        EXPECT_EQ(loomD.GetAtomicWithResultOpcode(row.il, row.access, row.coordinates, true), row.atomic)
            << static_cast<uint32_t>(row.il);
    }
}

TEST_F(Vec4AtomicOpcodes, TheRiqProductAddressesBoundResourcesWithSixtyFourBits)
{
    using IL = IL_OPCODE;
    using IR = IR_OPCODE;
    // The wide forms are not in IL order.
    EXPECT_EQ(riq.GetAtomicOpcode(IL::ATOMIC_ADD, g_cRaw, 0, true), IR::VEC4_ATOMIC_ADD_ADDR64);
    EXPECT_EQ(riq.GetAtomicOpcode(IL::ATOMIC_AND, g_cRaw, 0, true), IR::VEC4_ATOMIC_AND_ADDR64);
    EXPECT_EQ(riq.GetAtomicWithResultOpcode(IL::ATOMIC_AND_RETURN, g_cRaw, 0, true), IR::VEC4_ATOMIC_AND_RETURN_ADDR64);
    EXPECT_EQ(riq.GetAtomicWithResultOpcode(IL::ATOMIC_EXCHANGE_RETURN, g_cRaw, 0, true), IR::VEC4_ATOMIC_EXCHANGE_RETURN_ADDR64);
    // Outside the operation's own opcodes there is none.
    EXPECT_EQ(riq.GetAtomicOpcode(IL::COUNTER_INCREMENT, g_cRaw, 0, true), IR::NONE);
    EXPECT_EQ(riq.GetAtomicWithResultOpcode(IL::ATOMIC_AND_RETURN_MS, g_cRaw, 0, true), IR::NONE);
    // Without the flag, or not raw, or on LoomD: LoomB's map.
    EXPECT_EQ(riq.GetAtomicOpcode(IL::ATOMIC_ADD, g_cRaw, 0, false), IR::VEC4_ATOMIC_ADD_RAW);
    EXPECT_EQ(riq.GetAtomicOpcode(IL::ATOMIC_ADD, g_cStructured, 0, true), IR::VEC4_ATOMIC_ADD_STRUCTURED);
    EXPECT_EQ(loomD.GetAtomicOpcode(IL::ATOMIC_ADD, g_cRaw, 0, true), IR::VEC4_ATOMIC_ADD_RAW);
}

} // namespace
} // namespace TARN

namespace TARN
{
namespace
{

TEST(Vec4ProgramSetup, EachGenerationSetsTheDenormalModesOfItsOwnPrecisions)
{
    const struct
    {
        RENDER_CORE_FAMILY family;
        const char* ir;
    } cases[] = {
        // Half precision flushes, single keeps its denormals, double flushes.
        {RENDER_CORE_FAMILY::LOOM_A, "CLEAR_DENORM_MODE (8) nomask = #0x4\n"},
        {RENDER_CORE_FAMILY::LOOM_B, "CLEAR_DENORM_MODE (8) nomask = #0x4\n"},
        {RENDER_CORE_FAMILY::LOOM_C, "CLEAR_DENORM_MODE (8) = #0x4\nSET_DENORM_MODE (8) = #0x2\n"},
        {RENDER_CORE_FAMILY::LOOM_D, "CLEAR_DENORM_MODE (8) = #0x5\nSET_DENORM_MODE (8) = #0x2\n"},
    };
    for (const auto& row : cases)
    {
        CTestTarget target{row.family};
        CRefPtr<CVertexShader> shader = MakeTestShader<CVertexShader>(target);
        shader->GetProgramData().floatDenormModes[static_cast<uint32_t>(TARN_FLOAT_PRECISION::HALF)] =
            TARN_FLOAT_DENORM_MODE::FLUSH_TO_ZERO;
        shader->GetProgramData().floatDenormModes[static_cast<uint32_t>(TARN_FLOAT_PRECISION::SINGLE)] =
            TARN_FLOAT_DENORM_MODE::RETAIN;
        shader->GetProgramData().floatDenormModes[static_cast<uint32_t>(TARN_FLOAT_PRECISION::DOUBLE)] =
            TARN_FLOAT_DENORM_MODE::FLUSH_TO_ZERO;
        CVec4RegisterMapVertex map{16, 16, 16, 4};
        ASSERT_TRUE(map.Initialize().Succeeded());
        TARN::Test::CTestStageLayer stage{target.GetWorkarounds(), target.GetPlatform(), 8, map, shader.Get()};
        CRefPtr<CVec4Translator> vec4;
        ASSERT_SUCCEEDS(
            CreateVec4Translator(vec4, target.GetWorkarounds(), 8, target.GetPlatform(), SHADER_TYPE::VERTEX, stage, map));
        CObjectPool pool;
        ASSERT_TRUE(pool.Initialize());
        CIRInstructionList block{pool};
        ASSERT_SUCCEEDS(vec4->EmitDenormModeSetup(*shader, block));
        EXPECT_EQ(PrintInstructions(block), row.ir) << static_cast<uint32_t>(row.family);
    }
}

TEST_F(Vec4LoomA, TheResourceBaseRegisterIsWrittenOnlyWhereTheStageNeedsIt)
{
    ASSERT_SUCCEEDS(vec4.EmitProgramOptionSetup(block));
    EXPECT_TRUE(block.IsEmpty());
    EXPECT_FALSE(map.IsResourceBaseRegisterNumbered());
    stage.usesProgramOptions = true;
    ASSERT_SUCCEEDS(vec4.EmitProgramOptionSetup(block));
    EXPECT_EQ(Text(), "FIRST_ENABLED_LANE (4) nomask r" + std::to_string(map.GetResourceBaseRegister()) + " =\n");
}

TEST_F(Vec4LoomA, AShaderWithoutDeclaredModesLeavesThemAsTheThreadStarts)
{
    ASSERT_SUCCEEDS(vec4.EmitDenormModeSetup(*shader, block));
    EXPECT_TRUE(block.IsEmpty());
}

} // namespace
} // namespace TARN

namespace TARN
{
namespace
{

class Vec4FormatConversion : public testing::Test
{
protected:
    Vec4FormatConversion()
    {
        EXPECT_TRUE(map.Initialize().Succeeded());
        EXPECT_TRUE(pool.Initialize());
    }

    std::string Convert(SURFACE_FORMAT format)
    {
        block.Clear();
        EXPECT_SUCCEEDS(loomB.ConvertLoadedFormat(format, block)) << static_cast<uint32_t>(format);
        return PrintInstructions(block);
    }

    CTestTarget target{RENDER_CORE_FAMILY::LOOM_B};
    CRefPtr<CVertexShader> shader = MakeTestShader<CVertexShader>(target);
    CVec4RegisterMapVertex map{16, 16, 16, 4};
    TARN::Test::CTestStageLayer stage{target.GetWorkarounds(), target.GetPlatform(), 8, map, shader.Get()};
    CVec4TranslatorLoomB loomB{target.GetWorkarounds(), target.GetPlatform(), 8, SHADER_TYPE::VERTEX, stage, map};
    CObjectPool pool;
    CIRInstructionList block{pool};
};

std::vector<uint8_t> Masks(const CIRInstructionList& block)
{
    std::vector<uint8_t> masks;
    for (const CIRInstruction& instruction : block)
        masks.push_back(instruction.Destination(0).WriteMask());
    return masks;
}

TEST_F(Vec4FormatConversion, EachFormatBecomesItsValuesInPlace)
{
    using enum SURFACE_FORMAT;
    const struct
    {
        SURFACE_FORMAT format;
        const char* ir;
        std::vector<uint8_t> masks;
    } cases[] = {
        // Scaled by the nearest float to 1/65535, then 0 in z and 1.0 in w.
        {R16G16_UNORM,
         "VEC4_U16_TO_F32 (8) {t} = {t}\nVEC4_MUL_F32 (8) {t} = {t} #0x37800080\nVEC4_MOV (8) {t} = #0\n"
         "VEC4_MOV (8) {t} = #0x3f800000\n",
         {0xF, 0xF, 0x4, 0x8}},
        // A signed one keeps what is at least -1.0 and takes -1.0 elsewhere.
        {R8_SNORM,
         "VEC4_I8_TO_F32 (8) {t} = {t}\nVEC4_MUL_F32 (8) {t} = {t} #0x3c010204\nVEC4_CMP_F32 (8) {f} = {t} #0xbf800000\n"
         "VEC4_SELECT (8) {t} = {t} #0xbf800000 {f}\nVEC4_MOV (8) {t} = #0\nVEC4_MOV (8) {t} = #0x3f800000\n",
         {0xF, 0xF, 0xF, 0xF, 0x6, 0x8}},
        {R16_SINT, "VEC4_I16_TO_I32 (8) {t} = {t}\nVEC4_MOV (8) {t} = #0\nVEC4_MOV (8) {t} = #0x1\n", {0xF, 0x6, 0x8}},
        // Two 32-bit channels from four 16-bit parts.
        {R32G32_SINT,
         "VEC4_MAD_I32 (8) {t} = {t} #0x10000 {t}\nVEC4_MAD_I32 (8) {t} = {t} #0x10000 {t}\nVEC4_MOV (8) {t} = {t}\n"
         "VEC4_MOV (8) {t} = #0\nVEC4_MOV (8) {t} = #0x1\n",
         {0x1, 0x2, 0xF, 0x4, 0x8}},
        {R11G11B10_FLOAT,
         "VEC4_AND (8) {x0} = {t} #0x7ff\nVEC4_SHL (8) {x0} = {x0} #0x4\nVEC4_SHR (8) {x1} = {t} #0x7\n"
         "VEC4_AND (8) {x0} = {x1} #0x7ff0\nVEC4_SHR (8) {x1} = {x1} #0xa\nVEC4_AND (8) {x0} = {x1} #0x7fe0\n"
         "VEC4_F16_TO_F32 (8) {t} = {x0}\nVEC4_MOV (8) {t} = #0x3f800000\n",
         {0x1, 0x1, 0x1, 0x2, 0x1, 0x4, 0x7, 0x8}},
        // The unsigned 10-10-10-2 fields: the last one has two bits.
        {R10G10B10A2_UINT,
         "VEC4_AND (8) {x0} = {t} #0x3ff\nVEC4_SHR (8) {x1} = {t} #0xa\nVEC4_AND (8) {x0} = {x1} #0x3ff\n"
         "VEC4_SHR (8) {x1} = {x1} #0xa\nVEC4_AND (8) {x0} = {x1} #0x3ff\nVEC4_SHR (8) {x1} = {x1} #0xa\n"
         "VEC4_AND (8) {x0} = {x1} #0x3\nVEC4_MOV (8) {t} = {x0}\n",
         {0x1, 0x1, 0x2, 0x1, 0x4, 0x1, 0x8, 0xF}},
        {R10G10B10A2_UNORM, nullptr, {0x1, 0x1, 0x2, 0x1, 0x4, 0x1, 0x8, 0xF, 0x7, 0x8}},
        {R8G8_UINT, "", {}},
    };
    for (const auto& row : cases)
    {
        const std::string text = Convert(row.format);
        if (row.ir)
        {
            EXPECT_EQ(text, TARN::Test::ExpandVec4Registers(row.ir, map, 8, 0)) << static_cast<uint32_t>(row.format);
        }
        EXPECT_EQ(Masks(block), row.masks) << static_cast<uint32_t>(row.format);
        // The unorm fields become floats: x, y and z by 1/1023, w by 1/3.
        if (row.format == R10G10B10A2_UNORM)
        {
            EXPECT_EQ(block.Last()->Source(1).Immediate(), std::bit_cast<uint32_t>(1.0f / 3.0f));
        }
    }
}

TEST_F(Vec4FormatConversion, LoomDUnpacksTheNormalizedFormatsThatItsPortReturnsRaw)
{
    using enum SURFACE_FORMAT;
    CTestTarget targetD{RENDER_CORE_FAMILY::LOOM_D};
    CVec4TranslatorLoomD loomD{targetD.GetWorkarounds(), targetD.GetPlatform(), 8, SHADER_TYPE::VERTEX, stage, map};
    const auto convert = [&](SURFACE_FORMAT format) {
        block.Clear();
        EXPECT_SUCCEEDS(loomD.ConvertLoadedFormat(format, block)) << static_cast<uint32_t>(format);
        return TARN::Test::ExpandVec4Registers(PrintInstructions(block), map, 8, 0);
    };
    // Four 16-bit fields from x and y: the low halves into x and z, the high ones into y and w.
    EXPECT_EQ(convert(R16G16B16A16_UNORM),
              TARN::Test::ExpandVec4Registers("VEC4_AND (8) {x0} = {t} #0xffff\nVEC4_SHR (8) {x0} = {t} #0x10\n"
                                              "VEC4_U16_TO_F32 (8) {t} = {x0}\nVEC4_MUL_F32 (8) {t} = {t} #0x37800080\n",
                                              map, 8, 0));
    EXPECT_EQ(Masks(block), (std::vector<uint8_t>{0x5, 0xA, 0xF, 0xF}));
    EXPECT_EQ(block.First()->Source(0).Swizzle(), 0x50);
    // Two signed 8-bit fields: scaled, clamped, and the missing channels filled.
    convert(R8G8_SNORM);
    std::vector<IR_OPCODE> opcodes;
    for (const CIRInstruction& instruction : block)
        opcodes.push_back(instruction.Opcode());
    EXPECT_EQ(opcodes, (std::vector<IR_OPCODE>{IR_OPCODE::VEC4_AND, IR_OPCODE::VEC4_SHR, IR_OPCODE::VEC4_I8_TO_F32,
                                               IR_OPCODE::VEC4_MUL_F32, IR_OPCODE::VEC4_CMP_F32, IR_OPCODE::VEC4_SELECT,
                                               IR_OPCODE::VEC4_MOV, IR_OPCODE::VEC4_MOV}));
    // Four 8-bit fields: four masks and three shifts.
    convert(R8G8B8A8_UNORM);
    EXPECT_EQ(Masks(block), (std::vector<uint8_t>{0x1, 0x1, 0x2, 0x1, 0x4, 0x1, 0x8, 0xF, 0xF}));
    // The port returns these as values; these others are converted as on LoomB.
    EXPECT_EQ(convert(R16G16B16A16_FLOAT), "");
    EXPECT_EQ(convert(R32G32_SINT), "");
    EXPECT_EQ(convert(R16_UNORM), Convert(R16_UNORM));
    EXPECT_FALSE(loomD.IsSplitReadFormat(RESERVED_9));
    EXPECT_EQ(loomD.ConvertLoadedFormat(UNKNOWN, block).word, ErrorCode::ERROR_FLAG);
}

TEST_F(Vec4FormatConversion, AFormatWithoutARecipeIsRefused)
{
    EXPECT_EQ(loomB.ConvertLoadedFormat(SURFACE_FORMAT::UNKNOWN, block).word, ErrorCode::ERROR_FLAG);
    EXPECT_EQ(loomB.ConvertLoadedFormat(SURFACE_FORMAT::RESERVED_9, block).word, ErrorCode::ERROR_FLAG);
    EXPECT_TRUE(block.IsEmpty());
}

} // namespace
} // namespace TARN
