/*
 * Sets up the domain stage's declarations and notes how its program reads inputs. Initialize has
 * to succeed first, because the patch-constant methods and AnalyzeInstruction all work through the
 * record that it creates. AnalyzeInstruction and ValidateProgram each do the stage's own step and
 * then hand over to CShader.
 */
#include "compiler/shader/stages/domain_shader.h"

#include "compiler/shader/stages/hull/hull_phase.h"
#include "compiler/shader/stages/stage_declarations.h"
#include "support/status.h"

namespace TARN
{

ErrorCode CDomainShader::Initialize()
{
    TARN_TRY(CShader::Initialize());
    TARN_TRY(CreateStageDeclarations(g_cPatchStageCapacities));
    // A record that already exists is kept with its two patch declarations; only a new one gets
    // them below.
    if (m_data)
        return ErrorCode::Ok();
    TARN_TRY_ALLOC(m_data = MakeRef<SDomainShaderData>());
    TARN_TRY(CreateDeclaration(m_data->patchConstantInputs, g_cPatchRegisterCount));
    return CreateDeclaration(m_data->patchConstantSignature, g_cPatchRegisterCount);
}

void CDomainShader::DeclarePatchConstantSignature(uint32_t number, SHADER_USAGE usage, SHADER_MASK mask)
{
    DeclareOutputChannels(*m_data->patchConstantSignature, number, usage, 0, mask);
}

void CDomainShader::DeclarePatchConstantInput(uint32_t number, SHADER_USAGE usage, SHADER_MASK mask)
{
    DeclareInputChannels(*m_data->patchConstantInputs, number, usage, mask);
}

void CDomainShader::DeclareIndexedPatchConstantInput(uint32_t first, uint32_t last)
{
    DeclareIndexedInputRange(*m_data->patchConstantInputs, first, last);
}

bool CDomainShader::IsPatchInputDeclared(IL_REGISTER_TYPE type, uint32_t number, bool isIndirect) const
{
    const CShaderInputDecl& inputs = *m_data->patchConstantInputs;
    // An indirect read has no fixed register, so `number` is ignored and any indexing in the
    // declaration is enough.
    return type == IL_REGISTER_TYPE::INPUT_PATCH_CONSTANT && (isIndirect ? inputs.HasIndexing() : inputs.IsDeclared(number));
}

ErrorCode CDomainShader::ValidateProgram()
{
    // The gaps are filled up to each declaration's highest number before the base class validates
    // them.
    FillInputGaps(*GetInputDeclarations(), GetInputDeclarations()->GetMaxNumber());
    FillOutputGaps(*GetInputSignature(), GetInputSignature()->GetMaxNumber());
    return CShader::ValidateProgram();
}

ErrorCode CDomainShader::AnalyzeInstruction(const CShaderInstruction& instruction)
{
    // The OR keeps the flag set once a single instruction has selected an input by register.
    m_data->selectsInputByRegister |= SelectsInputByRegister(instruction);
    return CShader::AnalyzeInstruction(instruction);
}

} // namespace TARN
