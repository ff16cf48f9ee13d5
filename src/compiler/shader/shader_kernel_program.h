// Presents a shader object to the native kernel that is being assembled for it.
#pragma once

#include "native/kernel/kernel_program.h"

namespace TARN
{

/// A stage driver keeps one for as long as its kernel.
class CShaderKernelProgram final : public CKernelProgram
{
public:
    explicit CShaderKernelProgram(CShader& shader) : m_shader(shader) {}

    CShader* GetShader() const override { return &m_shader; }
    SHADER_TYPE GetStage() const override;
    const SStageBindingInfo& GetBindingInfo() const override;
    bool WantsInstructionOrigins() const override;
    std::span<const STypedUAVFormat> GetTypedUAVFormats() const override;
    bool HasRenderTargets() const override;
    uint32_t GetHighestInput() const override;
    bool IsInputIndexed(uint32_t index) const override;
    uint32_t GetComputeWord() const override;

private:
    CShader& m_shader;
};

} // namespace TARN
