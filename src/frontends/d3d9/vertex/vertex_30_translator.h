// The translator of vertex shaders 3.0, which declare their outputs, may index inputs and outputs, and sample textures.
#pragma once

#include "frontends/d3d9/vertex/vertex_2x_translator.h"

namespace TARN
{

// Plugs into the walk of the base through the three overrides; the other methods serve these.
class CD3D9VertexShader30Translator final : public CD3D9VertexShader2xTranslator
{
public:
    explicit CD3D9VertexShader30Translator(SD3D9TranslationContext& context);

private:
    // One fewer than the base has records for.
    static constexpr uint32_t g_cDeclarableInputCount = 16;
    // Bounds both the declarations and the writes.
    static constexpr uint32_t g_cOutputCount = 12;
    static constexpr uint32_t g_cSamplerCount = 4;

    void TranslateInstruction(const SInstruction& instruction) override;
    CILOperand MapDestinationRegister(const SD3D9Destination& destination) override;
    void DeclareRegisters() override;

    void TranslateDeclaration(const SInstruction& instruction);
    void TranslateTexldl(const SInstruction& instruction);
    void DeclareInputs();
    void DeclareOutput(uint32_t number, const SRegisterRecord& output);
    void DeclareOutputs();

    // Holds the latest attribute of each register; DeclareOutputs() reads it after the walk.
    SRegisterRecord m_outputs[g_cOutputCount];
    // Shared with the base class, which gets it in the constructor.
    SD3D9SamplerRecord m_samplers[g_cSamplerCount];
};

} // namespace TARN
