// The translator of vertex shaders 3.0, which declare their outputs, may index inputs and outputs, and sample textures.
#pragma once

#include "frontends/d3d9/vertex/vertex_2x_translator.h"

namespace TARN
{

class CD3D9VertexShader30Translator final : public CD3D9VertexShader2xTranslator
{
public:
    using CD3D9VertexShader2xTranslator::CD3D9VertexShader2xTranslator;

    bool IsSamplerUsed(uint32_t sampler) const override { return sampler < g_cSamplerCount && m_samplers[sampler].isUsed; }
    void SetSamplerUsed(uint32_t sampler, bool isUsed) override;
    void SetSamplerResourceType(uint32_t sampler, SHADER_RESOURCE_TYPE type) override;
    void SetSamplerReturnType(uint32_t sampler, SHADER_RESOURCE_RETURN_TYPE type) override;

private:
    static constexpr uint32_t g_cDeclarableInputCount = 16;
    static constexpr uint32_t g_cOutputCount = 12;
    static constexpr uint32_t g_cSamplerCount = 4;

    struct SSamplerRecord
    {
        bool isUsed = false;
        SHADER_RESOURCE_TYPE resourceType = SHADER_RESOURCE_TYPE::TEXTURE_2D;
        SHADER_RESOURCE_RETURN_TYPE returnType = SHADER_RESOURCE_RETURN_TYPE::FLOAT;
    };

    void TranslateInstruction(const SInstruction& instruction) override;
    CILOperand MapDestinationRegister(const SD3D9Destination& destination) override;
    void DeclareRegisters() override;

    void TranslateDeclaration(const SInstruction& instruction);
    void TranslateTexldl(const SInstruction& instruction);
    void DeclareInputs();
    void DeclareOutput(uint32_t number, const SRegisterRecord& output);
    void DeclareOutputs();

    SRegisterRecord m_outputs[g_cOutputCount];
    SSamplerRecord m_samplers[g_cSamplerCount];
};

} // namespace TARN
