/*
 * Answers the native kernel's questions by asking the shader object anew at each call. The shader
 * is held by reference and has to outlive this object.
 */
#include "compiler/shader/shader_kernel_program.h"

#include "compiler/shader/stages/compute_shader.h"
#include "compiler/shader/stages/pixel_shader.h"

#include <tarn/shader_input_decl.h>

namespace TARN
{

SHADER_TYPE CShaderKernelProgram::GetStage() const
{
    return m_shader.GetStage();
}

const SStageBindingInfo& CShaderKernelProgram::GetBindingInfo() const
{
    return m_shader.GetBindingInfo();
}

bool CShaderKernelProgram::WantsInstructionOrigins() const
{
    return m_shader.HasLocationInfo();
}

std::span<const STypedUAVFormat> CShaderKernelProgram::GetTypedUAVFormats() const
{
    return m_shader.GetTypedUAVFormats();
}

bool CShaderKernelProgram::HasRenderTargets() const
{
    // The stage is tested first, because the cast holds for a pixel shader only.
    return GetStage() == SHADER_TYPE::PIXEL && static_cast<const CPixelShader&>(m_shader).GetRenderTargetCount() != 0;
}

uint32_t CShaderKernelProgram::GetHighestInput() const
{
    const CShaderInputDecl* inputs = m_shader.GetInputDeclarations();
    // Without input declarations the answer is 0.
    return inputs ? inputs->GetMaxNumber() : 0;
}

bool CShaderKernelProgram::IsInputIndexed(uint32_t index) const
{
    const CShaderInputDecl* inputs = m_shader.GetInputDeclarations();
    return inputs && inputs->IsIndexed(index);
}

uint32_t CShaderKernelProgram::GetComputeWord() const
{
    // For a compute shader this is the address size in bytes, 4 unless SetStageWord changed it.
    return GetStage() == SHADER_TYPE::COMPUTE ? static_cast<const CComputeShader&>(m_shader).GetStageWord() : 0;
}

} // namespace TARN
