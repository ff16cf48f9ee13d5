/*
 * Checks the bookkeeping of a shader object that belongs to no particular stage test: shared
 * ownership between clones, register and buffer declarations, resource ranges, debug locations and
 * program copies. Each test declares onto the fixture's shader and reads the result from the
 * program data or the declaration objects. Finalizing is the turning point in several tests: clip
 * and cull channels are numbered by then, and a finalized shader refuses a program copy.
 */
#include "il/indexed_temporary_decl.h"
#include "il/linkage_decl.h"
#include "il/output_decl.h"
#include "tests/compiler/shader/bare_shader.h"
#include "tests/support/allocation_failure.h"

#include <tarn/shader_binding_decl.h>
#include <tarn/shader_input_decl.h>

namespace TARN
{
namespace
{

using enum SHADER_MASK;
using ShaderObject = BareShaderTest;

TEST_F(ShaderObject, CreationReportsEveryFailedAllocation)
{
    TARN::Test::FailEachAllocationInTurn([&] { return CBareShader::Create(&target) != nullptr; });
}

TEST_F(ShaderObject, CloneOfACloneKeepsTheProgramAlive)
{
    shader->SetHash(77);
    shader->DeclareTemporaryRegisters(3);
    // The middle clone is a temporary that dies with this statement. A count of 2 on the source
    // therefore shows that the second clone refers to the source itself and not to the middle one.
    const CRefPtr<CShader> second = shader->Clone()->Clone();
    EXPECT_EQ(shader->ReferenceCount(), 2u);
    shader.Reset();

    EXPECT_EQ(second->GetTemporaryDeclarations()->GetCount(), 3u);
    EXPECT_EQ(second->GetHash(), 77u);
    EXPECT_EQ(second->GetDebugLocationInfo(), nullptr);
}

TEST_F(ShaderObject, InputsKeepTheFirstSystemValueAndCountIndexedRegistersOnce)
{
    shader->DeclareInput(3, SHADER_USAGE::INSTANCE_ID, Y);
    shader->DeclareInput(4, SHADER_USAGE::INSTANCE_ID, X);
    // The first declaration wins: register 3 with channel Y, whose mask bit is 2, stays although
    // register 4 is declared later with the same system value.
    EXPECT_EQ(shader->GetProgramData().instanceIdInput.registerNumber, 3u);
    EXPECT_EQ(shader->GetProgramData().instanceIdInput.mask, 2u);

    const CShaderInputDecl& inputs = *shader->GetInputDeclarations();
    shader->DeclareIndexedInput(3, 5);
    shader->DeclareIndexedInput(3, 5);
    EXPECT_EQ(inputs.GetNumIndexedInputRegisters(), 3u);
    shader->DeclareIndexedInput(30, 33);
    // Registers 3 to 5 count three times one, even when declared twice, and 30 to 33 add four, so
    // 3 + 4 = 7. Register 32 is part of that count but is not reported as indexed.
    EXPECT_EQ(inputs.GetNumIndexedInputRegisters(), 7u);
    EXPECT_FALSE(inputs.IsIndexed(32));
    // An inclusive loop in 32 bits would wrap from this last number to 0 and not end. The smallest
    // indexed register must also stay 3.
    shader->DeclareIndexedInput(31, UINT32_MAX);
    EXPECT_EQ(inputs.GetMinIndexedInputRegisterNum(), 3u);

    // There is one word per channel and one bit per register, so bit 4 of the first word keeps X
    // of register 4. Register 3 has no bit in any word and loses its declaration.
    const uint32_t onlyXOfFour[] = {1u << 4, 0, 0, 0};
    shader->RestrictInputMasks(onlyXOfFour);
    EXPECT_FALSE(inputs.IsDeclared(3));
    EXPECT_EQ(inputs.GetMask(4), X);
}

TEST_F(ShaderObject, FinalizingNumbersClipAndCullChannelsTogether)
{
    shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, XYZW);
    shader->DeclareOutput(5, SHADER_USAGE::CLIP_DISTANCE, 0, W);
    shader->DeclareOutput(2, SHADER_USAGE::CLIP_DISTANCE, 0, XY);
    shader->DeclareOutput(2, SHADER_USAGE::CULL_DISTANCE, 0, Z);
    ASSERT_TRUE(shader->FinalizeDeclarations().Succeeded());

    EXPECT_TRUE(shader->IsFinal() && shader->HasClipCullDistances());
    // Channels are numbered by register and not by order of declaration: X and Y of register 2
    // become 0 and 1, its cull channel Z becomes 2, and W of register 5 becomes 3. Clip thus holds
    // bits 0, 1 and 3, and cull holds bit 2.
    EXPECT_EQ(shader->GetClipDistanceMask(), 0b1011u);
    EXPECT_EQ(shader->GetCullDistanceMask(), 0b0100u);
    // Slots are packed over the declared registers, so 2 and 5 become 1 and 2 behind the position.
    // The undeclared register 3 answers 0, the same number as a real slot, so a caller has to
    // check the declaration first.
    EXPECT_EQ((Words{shader->GetOutputSlot(2), shader->GetOutputSlot(3), shader->GetOutputSlot(5)}), (Words{1, 0, 2}));
    EXPECT_EQ(shader->GetFunctionList(FUNCTION_LIST::MAIN), nullptr);
}

TEST_F(ShaderObject, PruningKeepsWhatTheNextStageOrTheHardwareReads)
{
    shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, XYZW);
    for (uint32_t number = 1; number <= 3; ++number)
        shader->DeclareOutput(number, SHADER_USAGE::TEXTURE_COORDINATE, number, XYW);
    const CShaderOutputDecl& outputs = *shader->GetOutputDeclarations();
    // Without masks from the next stage nothing is known to be unread, so all four outputs have to
    // stay.
    shader->PruneUnconsumedOutputs();
    EXPECT_EQ(outputs.GetCount(), 4u);

    // The channel list is packed: it has one entry for each set bit of the first mask, here
    // outputs 1 and 3. Output 1 keeps XYW & XYZ = XY. Output 3 shares no channel with Z, yet it
    // stays declared with an empty mask because the next stage names it. Output 2 has no bit and
    // goes, while the position stays without one.
    const uint32_t channels[] = {0b0111, 0b0100};
    shader->SetInputComponentMasks(0b1010, channels);
    shader->PruneUnconsumedOutputs();
    EXPECT_EQ(outputs.GetMask(0), XYZW);
    EXPECT_EQ(outputs.GetMask(1), XY);
    EXPECT_FALSE(outputs.IsDeclared(2));
    EXPECT_TRUE(outputs.IsDeclared(3));
    EXPECT_EQ(outputs.GetMask(3), NONE);
}

TEST_F(ShaderObject, ConstantBuffersEnterTheMaskOnlyWhenUsed)
{
    shader->DeclareConstantBuffer(3);
    shader->DeclareConstantBufferUsed(1);
    ASSERT_TRUE(shader->DeclareImmediateConstantBuffer(Words(10, 7)));
    // Buffer 3 is merely declared and sets no bit; buffer 1 is declared as used, and the immediate
    // constants occupy bit 14.
    EXPECT_EQ(shader->GetProgramData().constantBufferMask, 1u << 1 | 1u << 14);
    EXPECT_FALSE(shader->AppendImmediateConstants({}));
    EXPECT_TRUE(shader->AppendImmediateConstants(Words{1, 2}));
    // The two appended words follow the first ten directly: 12 words of 4 bytes are 48. The
    // refused empty append has added nothing.
    EXPECT_EQ(shader->GetImmediateConstantBytes(), 48u);

    // A stride of 6 is no multiple of 4 and leaves no entry behind. Of the two valid strides that
    // follow, the first one, 8, is kept.
    shader->DeclareTGSMStructured(0, 6);
    EXPECT_EQ(shader->GetTGSMDeclarations()->GetCount(), 0u);
    shader->DeclareTGSMStructured(0, 8);
    shader->DeclareTGSMStructured(0, 16);
    EXPECT_EQ(shader->GetTGSMDeclarations()->GetResourceStride(0), 8u);
}

TEST_F(ShaderObject, RangesResolveToARegisterOfTheirSpace)
{
    constexpr auto resource = IL_REGISTER_TYPE::RESOURCE;
    SRegisterReference reference;
    // No range is declared here, so the id itself serves as the register number.
    ASSERT_TRUE(shader->ResolveResourceRange(resource, 9, false, false, 0, reference).Succeeded());
    EXPECT_EQ(reference, SRegisterReference::Of(resource, 9));

    shader = CBareShader::Create(&target, SHADER_VERSION_TYPE::VERSION_5);
    // Id 5 now names registers 4 to 7 of space 2. A relative access resolves to the first
    // register, 4, whatever the index, hence the 99. A fixed index has to lie within the range: 7
    // passes, 8 and 3 fail.
    shader->DeclareStructuredBufferRange(5, {4, 7, 2}, 16);
    ASSERT_TRUE(shader->ResolveResourceRange(resource, 5, true, true, 99, reference).Succeeded());
    EXPECT_EQ(reference, SRegisterReference::Of(resource, 4, 2));
    ASSERT_TRUE(shader->ResolveResourceRange(resource, 5, false, true, 7, reference).Succeeded());
    EXPECT_EQ(reference.number, 7u);
    EXPECT_EQ(shader->ResolveResourceRange(resource, 5, false, true, 8, reference), ErrorCode::Failed());
    EXPECT_EQ(shader->ResolveResourceRange(resource, 5, false, true, 3, reference), ErrorCode::Failed());
    EXPECT_EQ(shader->ResolveResourceRange(resource, 5, false, false, 4, reference), ErrorCode::Failed());
    // Id 6 has no range, and on this shader version an undeclared id does not fall back to a
    // register number.
    EXPECT_EQ(shader->ResolveResourceRange(resource, 6, true, false, 0, reference), ErrorCode::Failed());

    // A range whose id is the slot of the immediate constants is an ordinary buffer while the shader has none.
    shader->DeclareConstantBufferRange(14, {3, 3, 0}, 1);
    ASSERT_TRUE(shader->ResolveResourceRange(IL_REGISTER_TYPE::CONSTANT_BUFFER, 14, false, true, 3, reference).Succeeded());
    EXPECT_EQ(reference, SRegisterReference::Of(IL_REGISTER_TYPE::CONSTANT_BUFFER, 3, 0));

    ASSERT_TRUE(shader->DeclareImmediateConstantBuffer(Words(10, 0)));
    EXPECT_EQ(shader->GetConstantBufferDeclarations()->GetSize(14), 2u);
    // Index 0 lies outside the range of register 3 declared above. It resolves all the same,
    // because the slot now stands for the immediate constants.
    ASSERT_TRUE(shader->ResolveResourceRange(IL_REGISTER_TYPE::CONSTANT_BUFFER, 14, false, true, 0, reference).Succeeded());
    EXPECT_TRUE(reference.IsImmediateConstantBuffer());
}

TEST_F(ShaderObject, LocationsNumberTheirInstructionsAndAnswerOnceFinalized)
{
    for (const SDebugLocation location : {SDebugLocation{12, 1}, SDebugLocation{}, SDebugLocation{300 + (7u << 24), 2}})
    {
        CShaderInstruction instruction;
        instruction.SetOpcode(IL_OPCODE::RETURN);
        ASSERT_TRUE(shader->AppendInstruction(instruction, location).Succeeded());
    }
    EXPECT_EQ(shader->GetMainList().GetAt(1)->GetILInstructionIndex(), g_cNoILInstructionIndex);
    EXPECT_EQ(shader->GetMainList().GetAt(2)->GetILInstructionIndex(), 1u);

    CShaderDebugLocationInfo& locations = *shader->GetDebugLocationInfo();
    EXPECT_TRUE(shader->HasLocationInfo());
    // Lines read as 0 until the information is finalized, and until then another shader cannot
    // copy it either.
    EXPECT_EQ(locations.GetLine(1), 0u);
    EXPECT_FALSE(CBareShader::Create(&target)->CopyDebugLocations(&locations).Succeeded());
    shader->FinalizeDebugLocations();
    EXPECT_EQ((Words{locations.GetLine(1), locations.GetColumn(1), locations.GetFileIndex(1), locations.GetLine(2)}),
              (Words{300, 7, 2, 0}));
    uint32_t entry = 0;
    EXPECT_EQ(locations.AddLocation({1, 1}, entry), ErrorCode::Failed());
}

TEST_F(ShaderObject, ProgramCopyRedeclaresEverything)
{
    shader->DeclareTemporaryRegisters(4);
    shader->DeclareIndexedTemporaryArray(9, 6);
    shader->DeclareSampler(3, SHADER_SAMPLER_TYPE{2});
    shader->DeclareConstantBuffer(2);
    shader->DeclareUAVTyped(1, {SHADER_RESOURCE_TYPE::TEXTURE_2D, SURFACE_FORMAT{28}, {}, SHADER_RESOURCE_RETURN_TYPE::UINT},
                            {true, false});
    shader->DeclareFunctionBody(0);
    ASSERT_TRUE(shader->DeclareFunctionTable(0, Words{0}).Succeeded() && shader->DeclareFunctionTable(1, Words{0}).Succeeded());
    ASSERT_TRUE(shader->DeclareInterface(2, 3, 1, Words{0, 1}).Succeeded());
    shader->SetCompilerOption(OPTION::FUSE_MAD, 1);
    Emit(IL_OPCODE::MOV, IL::Temp(0), IL::Imm(1.0f));

    const CRefPtr<CShader> copy = CBareShader::Create(&target);
    // The flag says whether the instructions come along; with false, further down, the copy gets
    // an empty main list.
    ASSERT_TRUE(copy->CopyProgramFrom(*shader, true).Succeeded());
    EXPECT_EQ(copy->ComputeHash(), shader->ComputeHash());
    EXPECT_EQ(copy->GetTemporaryDeclarations()->GetCount(), 4u);
    EXPECT_EQ(copy->GetIndexedTemporaryArrayDeclarations()->GetSize(9), 6u);
    EXPECT_TRUE(copy->GetSamplerDeclarations()->IsDeclared(3));
    // The copy keeps which registers are declared, but the sampler type falls back to the default,
    // as the view's surface format does to unknown.
    EXPECT_EQ(copy->GetSamplerDeclarations()->GetSamplerType(3), SHADER_SAMPLER_TYPE::DEFAULT);
    // Declaring buffer 2 alone leaves the source's mask clear. The copy has its bit set, 1 << 2 =
    // 4.
    EXPECT_EQ(copy->GetProgramData().constantBufferMask, 4u);
    EXPECT_EQ(copy->GetViewDeclarations()->GetSurfaceFormat(1), SURFACE_FORMAT::UNKNOWN);
    EXPECT_TRUE(copy->GetViewDeclarations()->GetAccessCoherency(1));
    EXPECT_EQ(copy->GetInterfaceSlotCount(), 6u);
    EXPECT_TRUE(copy->GetOptions().IsOn(OPTION::FUSE_MAD));
    CArray<CRefPtr<CShaderFunction>> bodies;
    ASSERT_TRUE(copy->CreateBodyFunctions(0, 8, bodies).Succeeded());
    EXPECT_EQ(bodies.Size(), 2u) << "the second table's body needs its code too";

    const CRefPtr<CShader> empty = CBareShader::Create(&target);
    ASSERT_TRUE(empty->CopyProgramFrom(*shader, false).Succeeded());
    EXPECT_TRUE(empty->IsMainListEmpty());
    ASSERT_TRUE(empty->FinalizeDeclarations().Succeeded());
    EXPECT_EQ(empty->CopyProgramFrom(*shader, false), ErrorCode::Failed());
}

} // namespace
} // namespace TARN
