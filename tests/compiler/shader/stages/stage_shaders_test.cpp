/*
 * Checks the shaders of all six stages, first for what they share and then for what each one works
 * out by itself. The typed tests cover exhausted memory, cloning and the flat form, and
 * CopyableStage compares a filled shader with its duplicate and with its streamed copy. The
 * remaining tests each declare or assemble a small shader, let ValidateProgram,
 * FinalizeDeclarations or a single call process it, and read the stage's own record. Such a record
 * must be read after that step, since the step may rewrite the program, the declarations and the
 * derived numbers.
 */
#include "compiler/shader/stages/compute_shader.h"
#include "compiler/shader/stages/domain_shader.h"
#include "compiler/shader/stages/geometry_shader.h"
#include "compiler/shader/stages/hull_shader.h"
#include "compiler/shader/stages/pixel_shader.h"
#include "compiler/shader/stages/vertex_shader.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/il/text/il_text.h"

#include <tarn/shader_binding_decl.h>

namespace TARN::Test
{
namespace
{

using USAGE = SHADER_USAGE;
using MASK = SHADER_MASK;
using MODE = SHADER_INTERPOLATION_MODE;

void Write(CShader& shader, std::string_view text)
{
    ASSERT_TRUE(AssembleInto(shader, text).Succeeded());
}

template <class Stage>
class EveryStage : public testing::Test
{
};
using Stages = testing::Types<CVertexShader, CGeometryShader, CHullShader, CDomainShader, CPixelShader, CComputeShader>;
TYPED_TEST_SUITE(EveryStage, Stages);

TYPED_TEST(EveryStage, SurvivesRunningOutOfMemory)
{
    CTestTarget target;
    FailEachAllocationInTurn([&] { return static_cast<bool>(MakeTestShader<TypeParam>(target)); });
}

TYPED_TEST(EveryStage, CompressionThatFailsIsReported)
{
    CTestTarget target;
    // Has no upper limit: each round permits one more allocation, and the loop ends with the first
    // round in which compression gets by without a failure.
    for (uint32_t permitted = 0;; ++permitted)
    {
        const auto shader = MakeTestShader<TypeParam>(target);
        if constexpr (std::is_same_v<TypeParam, CComputeShader>)
            shader->DeclareTGSMRaw(0, 16, 4);
        else if constexpr (requires { shader->DeclarePatchConstantSignature(0, USAGE::NONE, MASK::X); })
            shader->DeclarePatchConstantSignature(0, USAGE::TESS_LINE_DETAIL, MASK::X);
        shader->DeclareConstantRegister(3);

        // Starts after the declarations, so the permitted number counts allocations made by the
        // compression alone.
        CAllocationWatch watch;
        watch.FailAfter(permitted);
        const bool succeeded = shader->CompressDeclarations().Succeeded();
        if (!watch.HasFailed())
            break;
        if (!succeeded)
            continue;
        // Only giving memory back may fail without a word.
        const CShaderFiniteDecl* declaration = shader->GetConstantRegisterDeclarations();
        if constexpr (std::is_same_v<TypeParam, CComputeShader>)
            declaration = shader->GetStageSharedMemoryDeclarations();
        else if constexpr (std::is_same_v<TypeParam, CHullShader>)
            declaration = shader->GetHullData().patchConstantSignature.Get();
        // Success in spite of a failed allocation is accepted only if the list is complete, and
        // each list looked at here had one register declared.
        EXPECT_EQ(declaration->ListOfDeclared().size(), 1u) << permitted;
    }
}

TYPED_TEST(EveryStage, CloneOutlivesItsSourceAndEndsWithTheFinalProgram)
{
    CTestTarget target;
    CRefPtr<CShader> shader = MakeTestShader<TypeParam>(target);
    // The value needs more than 32 bits, so a hash cut to 32 bits on the way to the clone would be
    // noticed.
    shader->SetHash(0x123456789);
    const CRefPtr<CShader> clone = shader->Clone();
    ASSERT_TRUE(clone);
    // Equal addresses show that the clone shares the program and does not copy it.
    EXPECT_EQ(&clone->GetProgramData(), &shader->GetProgramData());
    EXPECT_EQ(clone->GetHash(), 0x123456789u);
    shader.Reset();
    ASSERT_TRUE(clone->FinalizeDeclarations().Succeeded());
    // Cloning ends once the declarations are final; the result is null and has to be checked by
    // the caller.
    EXPECT_FALSE(clone->Clone());
}

TYPED_TEST(EveryStage, OnlyVertexGeometryAndPixelShadersHaveAFlatForm)
{
    constexpr bool hasFlatForm = std::is_same_v<TypeParam, CVertexShader> || std::is_same_v<TypeParam, CGeometryShader> ||
                                 std::is_same_v<TypeParam, CPixelShader>;
    // For the three stages with a flat form the body compiles to nothing and the test passes.
    // Their streams are covered by CopyableStage.
    if constexpr (!hasFlatForm)
    {
        CTestTarget target;
        const auto shader = MakeTestShader<TypeParam>(target);
        // Both start at 7, since a call that cleared them to 0 would go unnoticed had they started
        // there.
        uint32_t size = 7, written = 7;
        uint8_t bytes[4] = {};
        uint8_t* cursor = bytes;
        const uint8_t* readCursor = bytes;
        // Failures without a reason, which leave the cursors and counts alone.
        EXPECT_EQ(shader->CalculateStreamSize(size).word, 0u);
        EXPECT_EQ(shader->WriteToStream(cursor, written).word, 0u);
        EXPECT_EQ(shader->ReadFromStream(readCursor, sizeof(bytes)).word, 0u);
        EXPECT_TRUE(size == 7 && written == 7 && cursor == bytes && readCursor == bytes);
    }
}

template <class Stage>
class CopyableStage : public testing::Test
{
protected:
    CopyableStage()
    {
        m_shader->DeclareInput(1, USAGE::TEXTURE_COORDINATE, MASK::XY);
        // Shares register 1 with the texture coordinate, so usage has to be kept per channel. Z
        // stays undeclared, which is why the program reads xyww and the expected mask is XYW.
        m_shader->DeclareInput(1, USAGE::FOG_FACTOR, MASK::W);
        m_shader->DeclareOutput(0, USAGE::PRIMARY_COLOR, 2, MASK::XYZW);
        m_shader->SetOutputInvariant(0);
        Write(*m_shader, "MOV o0, v1.xyww; END");
        if constexpr (std::is_same_v<Stage, CGeometryShader>)
            m_shader->DeclareMaxOutputVertexCount(7);
        // This depth usage is what later yields the LESS_EQUAL comparison in the pixel record, so
        // that value is derived and not set directly.
        if constexpr (std::is_same_v<Stage, CPixelShader>)
            m_shader->DeclareOutput(1, USAGE::DEPTH_LESS_EQUAL, 0, MASK::X);
    }

    void ExpectSameShader(CShader& copy)
    {
        // Either list may be in its compressed form by now, so both are expanded before the hashes
        // are compared.
        ASSERT_TRUE(copy.GetMainList().Expand().Succeeded());
        ASSERT_TRUE(m_shader->GetMainList().Expand().Succeeded());
        EXPECT_EQ(copy.ComputeHash(), m_shader->ComputeHash());
        EXPECT_EQ(copy.GetInputDeclarations()->GetMask(1), MASK::XYW);
        EXPECT_EQ(copy.GetInputDeclarations()->GetUsage(1, SHADER_CHANNEL::W), USAGE::FOG_FACTOR);
        EXPECT_EQ(copy.GetOutputDeclarations()->GetUsageIndex(0, SHADER_CHANNEL::Z), 2u);
        EXPECT_TRUE(copy.GetOutputDeclarations()->IsInvariant(0));
        if constexpr (std::is_same_v<Stage, CGeometryShader>)
        {
            EXPECT_EQ(Stage::From(copy)->GetGeometryData().maxOutputVertexCount, 7u);
        }
        if constexpr (std::is_same_v<Stage, CPixelShader>)
        {
            EXPECT_EQ(Stage::From(copy)->GetPixelData().conservativeDepthComparison, IL_COMPARISON::LESS_EQUAL);
        }
    }

    CTestTarget m_target;
    CRefPtr<Stage> m_shader = MakeTestShader<Stage>(m_target);
};
using CopyableStages = testing::Types<CVertexShader, CGeometryShader, CPixelShader>;
TYPED_TEST_SUITE(CopyableStage, CopyableStages);

TYPED_TEST(CopyableStage, DuplicateKeepsProgramAndEveryChannelsUsage)
{
    ASSERT_TRUE(this->m_shader->FinalizeDeclarations().Succeeded());
    // Works on a finalized shader, for which Clone would return null. The flag asks for the
    // instructions as well.
    const CRefPtr<CShader> copy = this->m_shader->Duplicate(true);
    ASSERT_TRUE(copy);
    this->ExpectSameShader(*copy);
}

TYPED_TEST(CopyableStage, SurvivesItsStreamUnlessThatIsCutShort)
{
    uint32_t size = 0;
    ASSERT_TRUE(this->m_shader->CalculateStreamSize(size).Succeeded());
    std::vector<uint8_t> bytes(size);
    uint8_t* end = bytes.data();
    // Advances the cursor to the end of the data and stores the number of bytes written in size,
    // which the reads below rely on.
    ASSERT_TRUE(this->m_shader->WriteToStream(end, size).Succeeded());

    const uint8_t* cursor = bytes.data();
    EXPECT_EQ(MakeTestShader<TypeParam>(this->m_target)->ReadFromStream(cursor, size - 1).word, ErrorCode::Failed().word);
    // The failed read may have moved the cursor, so the next read starts from the beginning again.
    cursor = bytes.data();
    const auto copy = MakeTestShader<TypeParam>(this->m_target);
    ASSERT_TRUE(copy->ReadFromStream(cursor, size).Succeeded());
    this->ExpectSameShader(*copy);
}

TEST(VertexShader, TrailingInstanceIdMovesIntoAFreeChannelFromLoomCOn)
{
    // The two families lie on either side of the change, so the same program shows both outcomes.
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_B, RENDER_CORE_FAMILY::LOOM_C})
    {
        CTestTarget target(family);
        const auto shader = MakeTestShader<CVertexShader>(target);
        shader->DeclareInput(0, USAGE::NONE, MASK::XYZW);
        shader->DeclareInput(1, USAGE::TEXTURE_COORDINATE, MASK::XYZ);
        shader->DeclareInput(3, USAGE::INSTANCE_ID, MASK::X);
        shader->DeclareOutput(0, USAGE::POSITION, 0, MASK::XYZW);
        shader->DeclareConstantBuffer(0);
        const char* original = "ADD o0, v3.x, cb0[v3.x]; MOV o0, v1.x";
        Write(*shader, original);
        ASSERT_TRUE(shader->ValidateProgram().Succeeded());

        const bool isMoved = family == RENDER_CORE_FAMILY::LOOM_C;
        // Register 1 uses XYZ, which leaves W free. On the later family v3.x becomes v1.w, in the
        // operand as well as in the index of the constant buffer. Register 3 is then undeclared,
        // and the recorded mask changes from X, 1, to W, 8.
        EXPECT_EQ(PrintIL(shader->GetMainList()), CanonicalIL(isMoved ? "ADD o0, v1.w, cb0[v1.w]; MOV o0, v1.x" : original));
        EXPECT_EQ(shader->GetInputDeclarations()->IsDeclared(3), !isMoved);
        EXPECT_EQ(shader->GetProgramData().instanceIdInput.mask, isMoved ? 8u : 1u);
    }
}

TEST(ComputeShader, LaysOutItsMemory)
{
    CTestTarget target;
    const auto shader = MakeTestShader<CComputeShader>(target);
    shader->DeclareThreadGroupSize(1024, 1, 1);
    shader->DeclareTGSMRaw(0, 12, 4);
    shader->DeclareTGSMVariable(1, 64);
    shader->DeclareTGSMRaw(2, 16, 16);
    shader->DeclareRawMemory(0, 5, 8);
    shader->DeclareRawMemory(1, 1, 1);
    ASSERT_TRUE(shader->ValidateProgram().Succeeded());

    const SComputeShaderData& data = shader->GetComputeData();
    // Block 0 ends at byte 12, and the alignment of 16 moves block 2 to 16, so the total is 16 +
    // 16 = 32. Slot 1 with its 64 adds nothing to this sum.
    EXPECT_EQ(data.sharedMemory->GetOffset(2), 16u);
    EXPECT_EQ(data.sharedMemorySize, 32u);
    // The first block holds 5 bytes, yet the next one starts at 8. One more byte would end at 9,
    // and the total comes out as 16.
    EXPECT_EQ(data.privateMemory->GetOffset(1), 8u);
    EXPECT_EQ(data.privateMemorySize, 16u);
    // The group extends along the first axis alone, so X is the one thread id component needed.
    EXPECT_EQ(data.threadIdInGroupMask, MASK::X);
}

TEST(ComputeShader, RefusesWhatTheHardwareCannotRun)
{
    // Each entry breaks one rule. 32 * 32 * 2 is 2048 threads, twice the group accepted above, and
    // 12 is no power of two for an alignment. 0x10000 * 0x10000 is 2^32, which 32 bits hold as 0,
    // and UINT32_MAX rounded up to a multiple of 4 wraps to 0 too. A limit compared after such a
    // wrap would let them through.
    void (*const faults[])(CComputeShader&) = {
        [](CComputeShader& shader) { shader.DeclareThreadGroupSize(32, 32, 2); },
        [](CComputeShader& shader) { shader.DeclareThreadGroupSize(0, 1, 1); },
        [](CComputeShader& shader) { shader.DeclareTGSMRaw(0, 4, 12); },
        [](CComputeShader& shader) { shader.DeclareTGSMRaw(0, 65540, 4); },
        [](CComputeShader& shader) { shader.DeclareTGSMStructuredSlot(0, 0x10000, 0x10000); },
        [](CComputeShader& shader) { shader.DeclareRawMemory(0, UINT32_MAX, 4); },
        [](CComputeShader& shader) { shader.DeclareInput(0, USAGE::THREAD_ID_IN_GROUP_FLAT, MASK::Y); },
        [](CComputeShader& shader) { shader.SetRequiredSimdWidth(4); },
    };
    CTestTarget target;
    for (const auto& fault : faults)
    {
        const auto shader = MakeTestShader<CComputeShader>(target);
        fault(*shader);
        // Comes after the fault, so declaring a variable group size must not excuse the bad fixed
        // sizes either.
        shader->DeclareVariableThreadGroupSize();
        // The loop variable refers to the array element itself, so the difference of the addresses
        // is the index of the case.
        EXPECT_EQ(shader->ValidateProgram().word, ErrorCode::Failed().word) << "case " << &fault - faults;
    }
}

TEST(DomainShader, FillsInputGapsAndKnowsItsPatchConstants)
{
    CTestTarget target;
    const auto shader = MakeTestShader<CDomainShader>(target);
    shader->DeclareInput(3, USAGE::NONE, MASK::X);
    shader->DeclarePatchConstantInput(2, USAGE::NONE, MASK::X);
    ASSERT_TRUE(shader->ValidateProgram().Succeeded());
    // Only register 3 was declared; validation fills 0 to 2, which makes four, and gives the
    // filled ones constant interpolation.
    EXPECT_EQ(shader->GetInputDeclarations()->GetCount(), 4u);
    EXPECT_EQ(shader->GetInputDeclarations()->GetInterpolationMode(1), MODE::CONSTANT);
    // Patch constants are looked up by register type as well as number. Number 2 is found as a
    // patch constant but not as an ordinary input, and not with the last argument set.
    EXPECT_TRUE(shader->IsPatchInputDeclared(IL_REGISTER_TYPE::INPUT_PATCH_CONSTANT, 2, false));
    EXPECT_FALSE(shader->IsPatchInputDeclared(IL_REGISTER_TYPE::INPUT_PATCH_CONSTANT, 2, true));
    EXPECT_FALSE(shader->IsPatchInputDeclared(IL_REGISTER_TYPE::INPUT, 2, false));
}

TEST(GeometryShader, WithoutOutputsEmitsOneVertexOfZeros)
{
    CTestTarget target;
    const auto shader = MakeTestShader<CGeometryShader>(target);
    Write(*shader, "END");
    ASSERT_TRUE(shader->ValidateProgram().Succeeded());
    // The program had nothing to emit, so validation puts a whole vertex ahead of the END and
    // declares output 0 as the position it writes.
    EXPECT_EQ(PrintIL(shader->GetMainList()), CanonicalIL("MOV o0, l(0); EMIT; CUT; END"));
    EXPECT_EQ(shader->GetOutputDeclarations()->GetUsage(0, SHADER_CHANNEL::W), USAGE::POSITION);
}

TEST(GeometryShader, ClassifiesItsEmits)
{
    // An emit outside branches and loops is static, and a CUT under a condition does not alter
    // that. One emit in an IF branch ends it and counts as conditional. One in an ELSE branch ends
    // it too but leaves the count at 0. One in a loop is reported by the loop flag and not by the
    // count.
    const struct
    {
        const char* program;
        bool isStatic;
        uint32_t conditionalCount;
        bool isInLoop;
    } cases[] = {
        {"EMIT; IF.nz r0.x; CUT; END_IF", true, 0, false},
        {"IF.nz r0.x; EMIT; END_IF; EMIT", false, 1, false},
        {"IF.nz r0.x; ELSE; EMIT; END_IF", false, 0, false},
        {"LOOP; EMIT; END_LOOP", false, 0, true},
    };
    CTestTarget target;
    for (const auto& expected : cases)
    {
        SCOPED_TRACE(expected.program);
        const auto shader = MakeTestShader<CGeometryShader>(target);
        const auto main = CShaderFunction::Create(FUNCTION_KIND::MAIN, 0, nullptr, shader->GetVersion());
        main->SetInstructions(*Assemble(expected.program));
        ASSERT_TRUE(shader->AddFunction(*main).Succeeded() && shader->FinalizeDeclarations().Succeeded());
        EXPECT_EQ(shader->GetGeometryData().hasStaticEmits, expected.isStatic);
        EXPECT_EQ(shader->GetGeometryData().conditionalEmitCount, expected.conditionalCount);
        EXPECT_EQ(shader->GetGeometryData().emitsInLoop, expected.isInLoop);
    }
}

TEST(GeometryShader, EmitAnalysisLeavesOutFunctionsOnARecursion)
{
    CTestTarget target;
    for (const bool isInCycle : {false, true})
    {
        const auto shader = MakeTestShader<CGeometryShader>(target);
        const auto main = CShaderFunction::Create(FUNCTION_KIND::MAIN, 0, nullptr, shader->GetVersion());
        const auto subroutine = CShaderFunction::Create(FUNCTION_KIND::SUBROUTINE, 1, nullptr, shader->GetVersion());
        main->SetInstructions(*Assemble("EMIT"));
        subroutine->SetInstructions(*Assemble("LOOP; EMIT; END_LOOP"));
        // Set by hand, as no call edges exist here. Outside a cycle the subroutine's emit in a
        // loop counts, even though the main function does not call it. Inside one it is left out,
        // and the plain EMIT of the main function makes the emits static again.
        subroutine->CallGraph().isInCycle = isInCycle;
        ASSERT_TRUE(shader->AddFunction(*main).Succeeded() && shader->AddFunction(*subroutine).Succeeded());
        ASSERT_TRUE(shader->FinalizeDeclarations().Succeeded());
        EXPECT_EQ(shader->GetGeometryData().emitsInLoop, !isInCycle);
        EXPECT_EQ(shader->GetGeometryData().hasStaticEmits, isInCycle);
    }
}

TEST(GeometryShader, ThirteenPulledVerticesLeaveNoRoomForThePrimitiveId)
{
    CTestTarget target;
    target.Set(WORKAROUND::LIMIT_GEOMETRY_INPUT_PAYLOAD);
    const auto shader = MakeTestShader<CGeometryShader>(target);
    shader->DeclareInputPrimitive(static_cast<GSHADER_INPUT_PRIMITIVE_TYPE>(19));
    shader->DeclareInput(0, USAGE::POSITION, MASK::XYZW);
    // The answer follows the declarations made so far, so it is asked again after each one. The
    // inputs fit, the primitive id is too much, and a second invocation makes them fit again. The
    // record then agrees with the last answer.
    EXPECT_TRUE(shader->CheckInputPayload());
    shader->DeclarePrimitiveID();
    EXPECT_FALSE(shader->CheckInputPayload());
    shader->DeclareInvocationCount(2);
    EXPECT_TRUE(shader->CheckInputPayload());
    EXPECT_TRUE(shader->GetGeometryData().doesPayloadFit);
}

TEST(StreamOutput, ChecksItsEntries)
{
    const uint32_t strides[] = {32, 0, 0, 0, 0};
    // Five strides are one more than the four buffers allowed, so no object is created. The unused
    // strides being 0 does not help.
    EXPECT_FALSE(CStreamOutput::Create(nullptr, {}, 3, strides, 0));
    const auto output = CStreamOutput::Create(nullptr, {}, 3, std::span(strides, 1), 0);
    // An entry without a register describes a gap: it marks its buffer as used but does not count
    // as a register entry.
    EXPECT_TRUE(output->SetEntry(2, {.buffer = 1, .registerNumber = g_cUndeclared}).Succeeded());
    EXPECT_TRUE(output->IsBufferUsed(1));
    EXPECT_EQ(output->GetRegisterEntryCount(), 0u);
    // Buffers run from 0 to 3, and with three entries the indices run from 0 to 2, so this call
    // and the next are each one past the end.
    EXPECT_FALSE(output->SetEntry(0, {.buffer = 4}).Succeeded());
    EXPECT_FALSE(output->SetEntry(3, {}).Succeeded());
    output->DeclareOutput(5, USAGE::TEXTURE_COORDINATE, MASK::XY);
    // No usage index was given, and the register number 5 takes its place.
    EXPECT_EQ(output->GetOutputDeclarations().GetUsageIndex(5, SHADER_CHANNEL::Y), 5u);
}

TEST(PixelShader, DeclarationsFillItsRecord)
{
    CTestTarget target;
    const auto shader = MakeTestShader<CPixelShader>(target);
    shader->DeclareInput(0, USAGE::SAMPLE_INDEX, MASK::X);
    shader->DeclareInput(1, USAGE::FRONT_FACE, MASK::X);
    shader->DeclareInput(2, USAGE::SECONDARY_COLOR, MASK::W);
    shader->DeclareInput(3, USAGE::CLIP_VERTEX, MASK::X);
    shader->DeclareInput(4, USAGE::NONE, 0, MASK::X, MODE::CONSTANT);
    shader->DeclareOutput(0, USAGE::PRIMARY_COLOR, 3, MASK::XYZW);
    shader->DeclareOutput(1, USAGE::PRIMARY_COLOR, 8, MASK::XYZW);
    shader->DeclareOutput(2, USAGE::OUTPUT_STENCIL, 0, MASK::X);
    shader->DeclareUAVRaw(0, {});
    ASSERT_TRUE(shader->FinalizeDeclarations().Succeeded());

    const SPixelShaderData& data = shader->GetPixelData();
    // The secondary colour is declared with W alone, and it is the fog flag that gets set, not the
    // colour one.
    EXPECT_TRUE(data.hasDefaultFogInterpolation && !data.hasDefaultColorInterpolation);
    EXPECT_FALSE(shader->GetInputDeclarations()->IsDeclared(3));
    // The stencil output is noted in the record and then leaves the declarations, just as the clip
    // vertex input does.
    EXPECT_TRUE(data.writesStencil && !shader->GetOutputDeclarations()->IsDeclared(2));
    EXPECT_EQ(data.inputAttributeCount, 2u);
    EXPECT_EQ(data.constantInterpolationMask, 0b100u);
    // Target 3 alone counts and sets bit 3 of the mask. Index 8 lies past the eight targets 0 to 7
    // and is passed over without failing.
    EXPECT_EQ(data.renderTargetCount, 1u);
    EXPECT_EQ(data.renderTargetMask, 0b1000u);
    EXPECT_EQ(data.earlyDepthStencilMode, TARN_EARLY_DEPTH_STENCIL_TEST_MODE::LATE);
}

TEST(PixelShader, CountsOffsetGathersAndIgnoresRegistersBeyondItsTables)
{
    CTestTarget target;
    const auto shader = MakeTestShader<CPixelShader>(target);
    const auto analyze = [&](const char* text) {
        CShaderInstruction instruction;
        EXPECT_TRUE(ParseInstruction(text, instruction) && shader->AnalyzeInstruction(instruction).Succeeded());
    };
    // Register numbers of 5000 are far beyond the per-register tables; analysis has to succeed and
    // must not index with them. The gather on t7 without an offset is there to show that it does
    // not count.
    analyze("MOV.sat o5000, r0");
    analyze("GATHER4 r0, r0, t5000, s0 offset(1, 0, 0)");
    analyze("GATHER4 r0, r0, t7, s0");
    shader->SetColourOutput(8, 1);
    shader->SetColourOutputCount(9);
    // Eight is the number of colour outputs the record can hold, so the count of 9 is cut to it.
    EXPECT_EQ(shader->GetPixelData().colorOutputs.count, 8u);

    uint32_t resource = 0;
    uint32_t resolved = 0;
    for (int use = 0; use < 4; ++use)
    {
        // Asked before each use, with 0 to 3 offset gathers seen so far, and still refused. The
        // fourth one makes the resource worth reporting.
        EXPECT_FALSE(shader->GetMostOffsetResource(resource, resolved));
        analyze("GATHER4 r0, r0, t7, s0 offset(0, -1, 0)");
    }
    EXPECT_TRUE(shader->GetMostOffsetResource(resource, resolved));
    EXPECT_EQ(resource, 7u);
}

TEST(PixelShader, TakesEachFinerShadingRateOnce)
{
    CTestTarget target(RENDER_CORE_FAMILY::LOOM_D, CLIENT::OPENGL);
    const auto shader = MakeTestShader<CPixelShader>(target);
    const auto phase = MakeTestShader<CPixelShader>(target);
    // Both start with the same rate, so the first attempt to add the phase is refused for not
    // being finer.
    shader->GetPixelData().shadingRate = phase->GetPixelData().shadingRate = TARN_SHADING_RATE{1};
    shader->GetPixelData().discardsPixels = true;
    phase->DeclareInput(2, USAGE::NONE, 0, MASK::XY, MODE::LINEAR_SAMPLE);
    phase->DeclareOutput(3, USAGE::PRIMARY_COLOR, 3, MASK::XYZW);
    Write(*phase, "MOV o3, v2.xy");
    EXPECT_FALSE(shader->AddShadingPhase(*phase).Succeeded());

    phase->GetPixelData().shadingRate = TARN_SHADING_RATE{2};
    ASSERT_TRUE(shader->AddShadingPhase(*phase).Succeeded());
    // The rate is taken by the call before, so adding the same phase again must fail.
    EXPECT_FALSE(shader->AddShadingPhase(*phase).Succeeded());
    ASSERT_TRUE(shader->FinalizeDeclarations().Succeeded());
    // The phase declared this input per sample, but the combined shader lists it with plain linear
    // interpolation.
    EXPECT_EQ(shader->GetInputDeclarations()->GetInterpolationMode(2), MODE::LINEAR);
    // The written targets are kept per rate: target 3 is recorded for rate 2, the rate of the
    // added phase.
    EXPECT_TRUE(shader->IsRenderTargetWritten(2, 3));
    // Set on the shader before the phase was added. The phase does not discard, and adding it must
    // not clear the flag.
    EXPECT_TRUE(shader->GetPixelData().discardsPixels);
}

} // namespace
} // namespace TARN::Test
