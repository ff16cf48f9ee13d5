// The translator for pixel version 3.0: inputs that are declared by usage, the position and face registers, and loops whose
// counter aL can index inputs and constants.
#pragma once

#include "frontends/d3d9/pixel/pixel_translator_2x.h"

namespace TARN
{

class CD3D9PixelShader30Translator final : public CD3D9PixelShader2xTranslator
{
public:
    explicit CD3D9PixelShader30Translator(SD3D9TranslationContext& context) : CD3D9PixelShader2xTranslator(context) {}

    void Reset() override;

private:
    void DeclareRegisters() override;
    void TranslateInstruction(const SInstruction& instruction) override;
    IL_OPCODE GetILOpcode(const SInstruction& instruction) const override;
    IL_REGISTER_TYPE GetILRegisterType(const SD3D9Register& named) override;
    uint32_t GetILRegisterNumber(const SD3D9Register& named) override;
    CILOperand TranslateSourceRegister(const SD3D9Source& source) override;
    CILOperand GetRelativeAddressRegister() override;
    void BeginSubroutine() override;

    void TranslateInputDeclaration(const SInstruction& instruction);
    void DeclareAttribute(SD3D9RegisterRecord record);

    void TranslateLoop(const SInstruction& instruction);
    void TranslateEndLoop(const SInstruction& instruction);
    CILOperand LoopRegister();
    CILOperand SavedLoopRegister();
    /// Whether aL may hold the counter of another loop when one opens at the present depth.
    bool MayInterruptLoop() const { return m_loops.depth != 0 || !m_isInMainProgram; }

    SLoopNest m_loops;
    CILOperand m_loopSteps[SLoopNest::g_cMaxDepth]; ///< what each open loop adds to aL after a round
    uint32_t m_loopRegister = 0;                    ///< holds aL in x; 0 until it is needed
    uint32_t m_saveRegister = 0;                    ///< of the present function: the aL that each depth has displaced
    bool m_isInMainProgram = true;
    bool m_usesRelativeAddressing = false;
};

} // namespace TARN
