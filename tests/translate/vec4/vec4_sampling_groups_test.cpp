#include "regalloc/vec4_maps/vec4_vertex_register_map.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/compiler/test_target.h"
#include "tests/support/failed_check.h"
#include "tests/support/il/text/il_text.h"
#include "tests/support/ir/ir_printer.h"
#include "tests/translate/test_translators.h"
#include "tests/translate/vec4/vec4_register_names.h"

#include "compiler/shader/stages/vertex_shader.h"
#include "compiler/target/client.h"
#include "ir/kinds/sampler/vec4_sampler_instruction.h"
#include "translate/vec4/vec4_translator_ex.h"

#include <tarn/shader_instruction.h>

#include <regex>

namespace TARN
{
namespace
{

/// A second-level object alone, whose generation operations are left out but for the conditional blocks, which place
/// labels 1000 (open) and 1001 (close).
class CTestVec4TranslatorEx final : public CVec4TranslatorEx
{
public:
    CTestVec4TranslatorEx(const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform, uint32_t width,
                          CInstructionTranslator& owner, CVec4RegisterMap& map)
        : CVec4TranslatorEx(workarounds, platform, width, owner, map)
    {
    }

#define TARN_LEFT_OUT(name)                                                                                                      \
    ErrorCode name(const CShaderInstruction&, CIRInstructionList&) override                                                      \
    {                                                                                                                            \
        return TARN_FAIL(#name " is a generation's");                                                                            \
    }
    TARN_LEFT_OUT(TranslateValueTest)
    TARN_LEFT_OUT(TranslateCompareTest)
    TARN_LEFT_OUT(TranslateCountedLoopBegin)
    TARN_LEFT_OUT(TranslateTestedLoopBegin)
    TARN_LEFT_OUT(TranslateSamplePosition)
    TARN_LEFT_OUT(TranslateUnaryMath)
    TARN_LEFT_OUT(TranslatePeriodicPair)
    TARN_LEFT_OUT(TranslatePeriodicVector)
    TARN_LEFT_OUT(TranslateBinaryMath)
    TARN_LEFT_OUT(TranslateDualResultMath)
    TARN_LEFT_OUT(TranslatePeriodicQuotient)
    TARN_LEFT_OUT(TranslateBufferLoad)
#undef TARN_LEFT_OUT
    ErrorCode TranslateCountedLoopEnd(const CShaderInstruction&, const CShaderInstruction&, CIRInstructionList&) override
    {
        return TARN_FAIL("a generation's");
    }
    ErrorCode TranslateTestedLoopEnd(const CShaderInstruction&, const CShaderInstruction&, CIRInstructionList&) override
    {
        return TARN_FAIL("a generation's");
    }
    ErrorCode EmitDenormModeSetup(CShader&, CIRInstructionList&) override
    {
        return TARN_FAIL("a generation's");
    }
    ErrorCode BeginConditionalBlockOnUnsignedCompare(IL_COMPARISON, SShaderSwizzle, uint32_t, uint32_t,
                                                     CIRInstructionList&) override
    {
        return TARN_FAIL("a generation's");
    }
    ErrorCode BeginConditionalBlock(SShaderSwizzle, bool, CIRInstructionList& block) override
    {
        return EmitLabel(1000, block);
    }
    ErrorCode EndConditionalBlock(CIRInstructionList& block) override
    {
        return EmitLabel(1001, block);
    }
};

class Vec4SamplingGroups : public testing::TestWithParam<uint32_t>
{
protected:
    Vec4SamplingGroups()
    {
        EXPECT_TRUE(map.Initialize().Succeeded());
        EXPECT_TRUE(pool.Initialize());
    }

    uint32_t Width() const { return GetParam(); }
    ErrorCode Translate(std::string_view text)
    {
        list = TARN::Test::Assemble(text);
        return vec4.TranslateInstruction(0, *list, block);
    }
    std::string Text() const { return PrintInstructions(block); }
    /// Instruction `index` of the block; counted from the end when negative.
    const CIRInstruction& At(int32_t index) const
    {
        const auto count = static_cast<int32_t>(block.Size());
        int32_t at = index < 0 ? count + index : index;
        for (const CIRInstruction& instruction : block)
        {
            if (at-- == 0)
                return instruction;
        }
        return *block.Last();
    }
    const CIRVec4SamplerInstructionCommon* Message() const
    {
        for (const CIRInstruction& instruction : block)
        {
            if (instruction.IsSamplerMessage() && instruction.Opcode() != IR_OPCODE::VEC4_LOAD_MS_CONTROL)
                return static_cast<const CIRVec4SamplerInstructionCommon*>(&instruction);
        }
        return nullptr;
    }

    CTestTarget target{RENDER_CORE_FAMILY::LOOM_B};
    CRefPtr<CVertexShader> shader = MakeTestShader<CVertexShader>(target);
    CVec4RegisterMapVertex map{16, 16, 16, 4};
    TARN::Test::CTestStageLayer stage{target.GetWorkarounds(), target.GetPlatform(), Width(), map, shader.Get()};
    CTestVec4TranslatorEx vec4{target.GetWorkarounds(), target.GetPlatform(), Width(), stage, map};
    CObjectPool pool;
    CIRInstructionList block{pool};
    CRefPtr<CShaderInstructionList> list;
};

INSTANTIATE_TEST_SUITE_P(Widths, Vec4SamplingGroups, testing::Values(4u, 8u));

struct SGroupCase
{
    const char* il;
    SHADER_RESOURCE_TYPE type;
    /// The payload registers of the message at width 4 and at width 8, for {P}.
    uint32_t payload4;
    uint32_t payload8;
    const char* ir;
};

const SGroupCase g_cGroupCases[] = {
    // A 2D load: the channel after the coordinates becomes 0, and the result moves whole.
    {"LOAD_TEXEL r0, r1, t0", SHADER_RESOURCE_TYPE::TEXTURE_2D, 4, 2,
     "COPY ({w}) {s0} = {r1}\nVEC4_MOV ({w}) {s0} = #0\nVEC4_LOAD_TEXEL ({w}) {t} {s0}:x{P} = {s0} {h}\nCOPY ({w}) {d0} = {t}\n"
     "COPY ({w}) {r0} = {d0}\n"},
    // A load of a cube reads it as a 2D array, which has no channel to clear.
    {"LOAD_TEXEL r0, r1, t0", SHADER_RESOURCE_TYPE::TEXTURE_CUBE, 4, 2,
     "COPY ({w}) {s0} = {r1}\nVEC4_LOAD_TEXEL ({w}) {t} {s0}:x{P} = {s0} {h}\nCOPY ({w}) {d0} = {t}\nCOPY ({w}) {r0} = {d0}\n"},
    // A swizzled coordinate is moved through its swizzle first; a partial write loads the old value; sampler 20 lies
    // beyond the first sixteen, so the message gets a header of its own in source registers 5 and 6.
    {"SAMPLE_LOD r0.xy, r1.yxzw, t0.zyxw, s20, r2", SHADER_RESOURCE_TYPE::TEXTURE_2D, 6, 3,
     "COPY ({w}) {s0} = {r1}\nCOPY ({w}) {s3} = {r2}\nCOPY ({w}) {d0} = {r0}\nVEC4_MOV ({w}) {s0} = {s0}\n"
     "VEC4_MOV ({w}) {s0} = #0\nVEC4_ADD_I32 ({w}) nomask {s5} = {h} #0x100\nVEC4_HEADER_FIELD_COPY ({w}) nomask {s6} = {h} "
     "{s5}\n"
     "VEC4_SAMPLE_LOD ({w}) {t} {s0}:x{P} = {s0} {s3} {s6}\nVEC4_MOV ({w}) {d0} = {t}\nCOPY ({w}) {r0} = {d0}\n"},
    // A projective sample divides the coordinates by the reciprocal of the channel that w reads, and sends them as they
    // are then.
    {"SAMPLE_PROJ_LOD r0, r1.yxzw, t0, s0, r2", SHADER_RESOURCE_TYPE::TEXTURE_2D, 6, 3,
     "COPY ({w}) {s0} = {r1}\nCOPY ({w}) {s3} = {r2}\nVEC4_RCP_F32 ({w}) {t} = {s0}\nVEC4_MUL_F32 ({w}) {s0} = {s0} {t}\n"
     "VEC4_MOV ({w}) {s0} = #0\nVEC4_SAMPLE_PROJ_LOD ({w}) {t} {s0}:x{P} = {s0} {s3} {h}\nCOPY ({w}) {d0} = {t}\n"
     "COPY ({w}) {r0} = {d0}\n"},
    // A predicated gather loads the old value and moves the result under the predicate.
    {"(p0.x) GATHER4 r0, r1, t0, s0", SHADER_RESOURCE_TYPE::TEXTURE_2D, 4, 2,
     "COPY ({w}) {s0} = {r1}\nCOPY ({w}) {d0} = {r0}\nVEC4_MOV ({w}) {s0} = #0\nVEC4_GATHER4 ({w}) {t} {s0}:x{P} = {s0} {h}\n"
     "VEC4_CMP_I32 ({w}) {f} = r{pred} #0\nVEC4_MOV ({w}) {d0} = {t} {f}\nCOPY ({w}) {r0} = {d0}\n"},
    // A 3D coordinate fills every channel that a 2D one leaves.
    {"SAMPLE_LOD r0, r1, t0, s0, r2", SHADER_RESOURCE_TYPE::TEXTURE_3D, 6, 3,
     "COPY ({w}) {s0} = {r1}\nCOPY ({w}) {s3} = {r2}\nVEC4_SAMPLE_LOD ({w}) {t} {s0}:x{P} = {s0} {s3} {h}\nCOPY ({w}) {d0} = "
     "{t}\n"
     "COPY ({w}) {r0} = {d0}\n"},
    // Derivatives of a 2D sample go as they are, after the coordinates.
    {"SAMPLE_GRAD r0, r1, t0, s0, r2, r3", SHADER_RESOURCE_TYPE::TEXTURE_2D, 6, 3,
     "COPY ({w}) {s0} = {r1}\nCOPY ({w}) {s3} = {r2}\nCOPY ({w}) {s4} = {r3}\n"
     "VEC4_SAMPLE_GRAD ({w}) {t} {s0}:x{P} = {s0} {s3} {s4} {h}\nCOPY ({w}) {d0} = {t}\nCOPY ({w}) {r0} = {d0}\n"},
    // Sizes as unsigned integers need no conversion; a level read through another channel is moved into x first.
    {"RESOURCE_SIZE_U32 r0, r1.y, t0", SHADER_RESOURCE_TYPE::TEXTURE_2D, 4, 2,
     "COPY ({w}) {s0} = {r1}\nVEC4_MOV ({w}) {s0} = {s0}\nVEC4_RESOURCE_SIZE ({w}) {t} {s0}:x{P} = {s0} {h}\nCOPY ({w}) {d0} = "
     "{t}\n"
     "COPY ({w}) {r0} = {d0}\n"},
    // Reciprocal sizes: converted, then the reciprocal of the channels of the type; predication is not looked at.
    {"(p0.x) RESOURCE_SIZE_RCP_F32 r0, l(0), t0", SHADER_RESOURCE_TYPE::TEXTURE_3D, 4, 2,
     "VEC4_MOV ({w}) {s0} = #0\nVEC4_RESOURCE_SIZE ({w}) {t} {s0}:x{P} = {s0} {h}\nVEC4_U32_TO_F32 ({w}) {t} = {t}\n"
     "VEC4_RCP_F32 ({w}) {t} = {t}\nCOPY ({w}) {d0} = {t}\nCOPY ({w}) {r0} = {d0}\n"},
};

TEST_P(Vec4SamplingGroups, EachGroupBuildsOneMessageAndMovesItsResult)
{
    for (const SGroupCase& row : g_cGroupCases)
    {
        block.Clear();
        stage.resourceType = row.type;
        ASSERT_SUCCEEDS(Translate(row.il)) << row.il;
        std::string pattern =
            std::regex_replace(row.ir, std::regex(R"(\{P\})"), std::to_string(Width() == 4 ? row.payload4 : row.payload8));
        pattern = std::regex_replace(pattern, std::regex(R"(\{pred\})"), std::to_string(map.GetPredicateRegister()));
        EXPECT_EQ(Text(), TARN::Test::ExpandVec4Registers(pattern, map, Width(), 0)) << row.il;
    }
}

TEST_P(Vec4SamplingGroups, MessagesCarryTheResourceSamplerAndSwizzles)
{
    stage.resourceType = SHADER_RESOURCE_TYPE::TEXTURE_2D;
    ASSERT_SUCCEEDS(Translate("SAMPLE_LOD r0.xy, -r1.yxzw, t3.zyxw, s20, r2"));
    const CIRVec4SamplerInstructionCommon* message = Message();
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->GetResourceIndex(), 3u);
    // The header addresses the group of sampler 20, and the index within it is 4.
    EXPECT_EQ(message->GetSamplerRegister(), 20u);
    EXPECT_EQ(message->GetSamplerIndex(), 4u);
    EXPECT_TRUE(message->GetCoordinateModifiers().isNegated);
    // The coordinates went in through their swizzle move; the level reads r2 through its own.
    EXPECT_EQ(message->Source(0).Swizzle(), g_cIdentitySwizzle);
    EXPECT_EQ(block.Last()->Opcode(), IR_OPCODE::COPY);
    const CIRInstruction& move = At(-2);
    EXPECT_EQ(move.Source(0).Swizzle(), 0xC6);
    EXPECT_EQ(move.Destination(0).WriteMask(), 0x3);

    // Sampler 3 needs no header: the message takes the payload header and the sampler's own number.
    block.Clear();
    ASSERT_SUCCEEDS(Translate("SAMPLE_LOD r0, r1, t0, s3, r2"));
    EXPECT_EQ(Message()->Source(Message()->GetHeaderSourceIndex()).Register(), map.GetCachedRegister1());
    EXPECT_EQ(Message()->GetSamplerRegister(), 3u);
    EXPECT_EQ(Message()->GetSamplerIndex(), 3u);
}

TEST_P(Vec4SamplingGroups, APredicatedResultMoveTakesThePredicatesInversion)
{
    stage.resourceType = SHADER_RESOURCE_TYPE::TEXTURE_2D;
    ASSERT_SUCCEEDS(Translate("(-p0.x) GATHER4 r0, r1, t0, s0"));
    const CIRInstruction& move = At(-2);
    ASSERT_TRUE(move.IsPredicated());
    EXPECT_TRUE(move.IsPredicateInverted());
}

TEST_P(Vec4SamplingGroups, ProjectiveAndLevelOperandsReadTheChannelThatWSelects)
{
    stage.resourceType = SHADER_RESOURCE_TYPE::TEXTURE_2D;
    // w of the coordinates reads x: the reciprocal goes into x and the division replicates it.
    ASSERT_SUCCEEDS(Translate("SAMPLE_PROJ_LOD r0, r1.xyzx, t0, s0, r2"));
    const CIRInstruction& reciprocal = At(2);
    EXPECT_EQ(reciprocal.Destination(0).WriteMask(), 0x1);
    const CIRInstruction& division = At(3);
    EXPECT_EQ(division.Source(0).Swizzle(), 0x24);
    EXPECT_EQ(division.Source(1).Swizzle(), 0x00);
    EXPECT_EQ(division.Destination(0).WriteMask(), 0x3);

    // The level of a comparison sample at a level is w of the coordinates, which the padding move has put in place.
    block.Clear();
    list = TARN::Test::Assemble("SAMPLE_CMP_LOD r0, r1.xyzy, t0, s0, r2");
    ASSERT_SUCCEEDS(vec4.TranslateSample(*list->GetAt(0), block));
    EXPECT_EQ(Message()->Source(2).Register(), map.GetBankRegister(0, 0));
    EXPECT_EQ(Message()->Source(2).Swizzle(), 0xFF);
}

TEST_P(Vec4SamplingGroups, AMultisampleLoadFetchesItsControlWordFirst)
{
    stage.resourceType = SHADER_RESOURCE_TYPE::TEXTURE_2D;
    target.Set(WORKAROUND::DROP_VEC4_TEXEL_OFFSETS);
    list = TARN::Test::Assemble("LOAD_TEXEL_MS r0, r1, t0, r2.x offset(1, -1, 0)");
    ASSERT_SUCCEEDS(vec4.TranslateSample(*list->GetAt(0), block));
    const std::string payload = Width() == 4 ? "6" : "3";
    EXPECT_EQ(Text(), TARN::Test::ExpandVec4Registers(
                          "COPY ({w}) {s0} = {r1}\nCOPY ({w}) {s2} = {r2}\n"
                          "VEC4_LOAD_MS_CONTROL ({w}) {d0} {s0}:x" +
                              std::string(Width() == 4 ? "4" : "2") +
                              " = {s0} {h}\nVEC4_MOV ({w}) {s0} = #0\n"
                              "VEC4_LOAD_TEXEL_MS ({w}) {t} {s0}:x" +
                              payload + " = {s0} {s2} {d0} {h}\nCOPY ({w}) {d0} = {t}\nCOPY ({w}) {r0} = {d0}\n",
                          map, Width(), 0));
    // The offsets of a multisample load stay whatever the workaround says; other loads drop them under it.
    EXPECT_EQ(Message()->GetTexelOffsets(), (STexelOffsets{1, -1, 0}));
    block.Clear();
    ASSERT_SUCCEEDS(Translate("LOAD_TEXEL r0, r1, t0 offset(1, -1, 0)"));
    EXPECT_EQ(Message()->GetTexelOffsets(), (STexelOffsets{}));
    target.Set(WORKAROUND::DROP_VEC4_TEXEL_OFFSETS, false);
    block.Clear();
    ASSERT_SUCCEEDS(Translate("LOAD_TEXEL r0, r1, t0 offset(1, -1, 0)"));
    EXPECT_EQ(Message()->GetTexelOffsets(), (STexelOffsets{1, -1, 0}));
}

/// The control word passes through the destination temporary: a partial write takes the old value there only after the
/// load has read the control word, or the channels that it keeps would come back as the control word.
TEST_P(Vec4SamplingGroups, APartialMultisampleLoadKeepsTheOldChannelsOfItsDestination)
{
    stage.resourceType = SHADER_RESOURCE_TYPE::TEXTURE_2D;
    ASSERT_SUCCEEDS(Translate("LOAD_TEXEL_MS r0.xy, r1, t0, r2.x"));
    const std::string control = Width() == 4 ? "4" : "2";
    const std::string payload = Width() == 4 ? "6" : "3";
    EXPECT_EQ(Text(),
              TARN::Test::ExpandVec4Registers(
                  "COPY ({w}) {s0} = {r1}\nCOPY ({w}) {s2} = {r2}\nVEC4_LOAD_MS_CONTROL ({w}) {d0} {s0}:x" + control +
                      " = {s0} {h}\nVEC4_MOV ({w}) {s0} = #0\nVEC4_LOAD_TEXEL_MS ({w}) {t} {s0}:x" + payload +
                      " = {s0} {s2} {d0} {h}\nCOPY ({w}) {d0} = {r0}\nVEC4_MOV ({w}) {d0} = {t}\nCOPY ({w}) {r0} = {d0}\n",
                  map, Width(), 0));
}

TEST_P(Vec4SamplingGroups, ArrayIndicesAreClampedOnlyUnderTheWorkaround)
{
    stage.resourceType = SHADER_RESOURCE_TYPE::TEXTURE_2D_ARRAY;
    ASSERT_SUCCEEDS(Translate("SAMPLE_LOD r0, r1, t0, s0, r2"));
    EXPECT_EQ(Text().find("VEC4_CMP_F32"), std::string::npos);
    target.Set(WORKAROUND::CLAMP_ARRAY_INDEX);
    block.Clear();
    ASSERT_SUCCEEDS(Translate("SAMPLE_LOD r0, r1, t0, s0, r2"));
    EXPECT_NE(Text().find("VEC4_CMP_F32"), std::string::npos);
    // A 2D resource has no array index to clamp.
    stage.resourceType = SHADER_RESOURCE_TYPE::TEXTURE_2D;
    block.Clear();
    ASSERT_SUCCEEDS(Translate("SAMPLE_LOD r0, r1, t0, s0, r2"));
    EXPECT_EQ(Text().find("VEC4_CMP_F32"), std::string::npos);
}

TEST_P(Vec4SamplingGroups, ACubeDerivativeSampleProjectsOntoEachFaceInTurn)
{
    stage.resourceType = SHADER_RESOURCE_TYPE::TEXTURE_CUBE;
    ASSERT_SUCCEEDS(Translate("SAMPLE_GRAD r0, r1, t0, s0, r2, r3"));
    std::vector<uint32_t> faces;
    std::vector<IR_OPCODE> tail;
    for (const CIRInstruction& instruction : block)
    {
        if (instruction.Opcode() == IR_OPCODE::VEC4_CMP_U32)
            faces.push_back(instruction.Source(1).Immediate());
        tail.push_back(instruction.Opcode());
    }
    EXPECT_EQ(faces, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
    // Three loads; for each face the compare, the block, two moves and four multiply-adds, the end of the block.
    EXPECT_EQ(tail.size(), 3 + 6 * 9 + 4u);
    EXPECT_EQ(
        std::vector<IR_OPCODE>(tail.end() - 4, tail.end()),
        (std::vector<IR_OPCODE>{IR_OPCODE::VEC4_I32_TO_F32, IR_OPCODE::VEC4_SAMPLE_GRAD, IR_OPCODE::COPY, IR_OPCODE::COPY}));
    const CIRVec4SamplerInstructionCommon* message = Message();
    EXPECT_EQ(message->Source(0).Register(), map.GetBankRegister(0, 8));
    EXPECT_EQ(message->Source(1).Register(), map.GetBankRegister(0, 6));
    EXPECT_EQ(message->Source(2).Register(), map.GetBankRegister(0, 7));
}

TEST_P(Vec4SamplingGroups, AViewLoadTakesTheTypeOfTheView)
{
    // The view is a 2D array: no channel to clear; a cube view would be loaded as a 2D array too.
    stage.resourceType = SHADER_RESOURCE_TYPE::TEXTURE_2D;
    for (const SHADER_RESOURCE_TYPE view : {SHADER_RESOURCE_TYPE::TEXTURE_2D_ARRAY, SHADER_RESOURCE_TYPE::TEXTURE_CUBE})
    {
        stage.viewType = view;
        block.Clear();
        list = TARN::Test::Assemble("LOAD_TYPED_VIA_SAMPLER r0, r1, u0");
        ASSERT_SUCCEEDS(vec4.TranslateSample(*list->GetAt(0), block));
        EXPECT_EQ(Message()->Opcode(), IR_OPCODE::VEC4_LOAD_TEXEL);
        EXPECT_EQ(Text().find("= #0\n"), std::string::npos);
    }
    // The resource's own type, 2D, clears z.
    block.Clear();
    ASSERT_SUCCEEDS(Translate("LOAD_TEXEL r0, r1, t0"));
    EXPECT_NE(Text().find("= #0\n"), std::string::npos);
}

TEST_P(Vec4SamplingGroups, RefusesWhatTheSecondLevelDoesNotServe)
{
    stage.resourceType = SHADER_RESOURCE_TYPE::TEXTURE_2D;
    // Gathers with a comparison or offsets are the generations'.
    EXPECT_EQ(Translate("GATHER4_CMP r0, r1, t0, s0, r2").word, ErrorCode::ERROR_FLAG);
    EXPECT_TRUE(block.IsEmpty());
    // A comparison with derivatives loads its operands and stops before the message.
    ASSERT_EQ(Translate("SAMPLE_GRAD_CMP r0, r1, t0, s0, r2, r3, r4").word, ErrorCode::ERROR_FLAG);
    EXPECT_FALSE(block.IsEmpty());
    EXPECT_EQ(Message(), nullptr);
    // A buffer has no derivatives, and no reciprocal sizes: the sizes are read and converted before the refusal.
    stage.resourceType = SHADER_RESOURCE_TYPE::BUFFER;
    block.Clear();
    EXPECT_EQ(Translate("SAMPLE_GRAD r0, r1, t0, s0, r2, r3").word, ErrorCode::ERROR_FLAG);
    EXPECT_TRUE(block.IsEmpty());
    EXPECT_EQ(Translate("RESOURCE_SIZE_RCP_F32 r0, r1, t0").word, ErrorCode::ERROR_FLAG);
    EXPECT_EQ(block.Last()->Opcode(), IR_OPCODE::VEC4_U32_TO_F32);
    block.Clear();
    EXPECT_EQ(Translate("BUFFER_SIZE r0, t0").word, ErrorCode::ERROR_FLAG);
    EXPECT_TRUE(block.IsEmpty());
}

TEST(Vec4OpenGLSampling, AProjectiveComparisonDividesItsReferenceByTheSameReciprocal)
{
    CTestTarget target{RENDER_CORE_FAMILY::LOOM_B, CLIENT::OPENGL};
    CRefPtr<CVertexShader> shader = MakeTestShader<CVertexShader>(target);
    CVec4RegisterMapVertex map{16, 16, 16, 4};
    ASSERT_TRUE(map.Initialize().Succeeded());
    TARN::Test::CTestStageLayer stage{target.GetWorkarounds(), target.GetPlatform(), 8, map, shader.Get()};
    stage.resourceType = SHADER_RESOURCE_TYPE::TEXTURE_2D;
    CTestVec4TranslatorEx vec4{target.GetWorkarounds(), target.GetPlatform(), 8, stage, map};
    CObjectPool pool;
    ASSERT_TRUE(pool.Initialize());
    CIRInstructionList block{pool};
    // w of the coordinates reads x, the reference's x reads z.
    CRefPtr<CShaderInstructionList> list = TARN::Test::Assemble("SAMPLE_PROJ_CMP_LOD r0, r1.xyzx, t0, s0, r2, r3.zzzz");
    ASSERT_SUCCEEDS(vec4.TranslateSample(*list->GetAt(0), block));
    std::vector<const CIRInstruction*> products;
    for (const CIRInstruction& instruction : block)
    {
        if (instruction.Opcode() == IR_OPCODE::VEC4_MUL_F32)
            products.push_back(&instruction);
    }
    ASSERT_EQ(products.size(), 2u);
    // Both read the reciprocal where it lies, in x; the reference is divided in the channel that its x reads.
    EXPECT_EQ(products[0]->Source(1).Swizzle(), 0x00);
    EXPECT_EQ(products[1]->Source(1).Swizzle(), 0x00);
    EXPECT_EQ(products[1]->Destination(0).Register(), map.GetBankRegister(0, 4));
    EXPECT_EQ(products[1]->Destination(0).WriteMask(), 0x4);
}

} // namespace
} // namespace TARN
