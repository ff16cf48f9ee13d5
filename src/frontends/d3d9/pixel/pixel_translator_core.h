// What the translators of all pixel versions share: the loop over the instructions, the mapping of registers and opcodes, and
// the translation of the arithmetic and sampling instructions of version 2.0.
//
// The translators of versions 1.x rewrite their instructions into those; the later ones add flow control.
#pragma once

#include "frontends/d3d9/pixel/instruction_record.h"
#include "frontends/d3d9/pixel/pixel_translator.h"

namespace TARN
{

class CD3D9PixelShaderTranslatorCore : public CD3D9PixelShaderTranslator
{
public:
    void Reset() override;

protected:
    using SInstruction = SD3D9DecodedInstruction;

    explicit CD3D9PixelShaderTranslatorCore(SD3D9TranslationContext& context);

    void Translate() override;
    void DeclareRegisters() override;

    /// One step of Translate.
    virtual void TranslateStreamInstruction(const SInstruction& instruction);
    /// An opcode that the version doesn't have fails the translation.
    virtual void TranslateInstruction(const SInstruction& instruction);
    void TranslateDeclaration(const SD3D9Destination& declared, D3D9_TEXTURE_TYPE textureType = D3D9_TEXTURE_TYPE::UNKNOWN);
    void DefineFloatConstant(const SInstruction& definition);

    // ---- What differs between versions

    /// NONE for an instruction that the version doesn't have or that has no single counterpart.
    virtual IL_OPCODE GetILOpcode(const SInstruction& instruction) const;
    virtual IL_COMPARISON GetILComparison(const SInstruction&) const { return IL_COMPARISON::NONE; }
    /// NONE for a register that the version doesn't have. Constants count as buffer reads, even those that will be folded.
    virtual IL_REGISTER_TYPE GetILRegisterType(const SD3D9Register& named);
    /// Also records that the register is in use.
    virtual uint32_t GetILRegisterNumber(const SD3D9Register& named);
    virtual CILOperand TranslateSourceRegister(const SD3D9Source& source);
    /// A version without relative addressing fails the translation.
    virtual CILOperand GetRelativeAddressRegister();

    // ---- Emission

    /// The opcode, comparison and predicate.
    CILOperation MakeOpcodeToken(const SInstruction& instruction);
    CILOperand TranslateDestinationRegister(const SD3D9Destination& destination);
    /// Translates a source from which the instruction takes the channels `used`.
    CILOperand ReadSource(const SD3D9Source& source, SHADER_MASK used = SHADER_MASK::XYZW);

    /// For an instruction that is one IL instruction with the same operands.
    void TranslateGenericInstruction(const SInstruction& instruction);
    /// Any instruction whose sources are a coordinate, a sampler and perhaps gradients.
    void TranslateSample(const SInstruction& instruction, SHADER_MASK coordinateChannels);
    void TranslateTexKill(const SInstruction& instruction, SHADER_MASK tested);

    /// Stands behind the instruction that is being translated. A handler that translates further ones moves it on.
    CD3D9TokenReader m_reader{D3D9Tokens()};
    SHADER_MASK m_texKillReadMask = SHADER_MASK::XYZW;

private:
    /// The two IL operands that one Direct3D 9 sampler stands for.
    struct STextureOperands
    {
        CILOperand resource;
        CILOperand sampler;
    };

    void InitializeColorOutputs();
    CILOperand TranslateRegister(const SD3D9Register& named);
    void NoteSourceRead(const CILOperand& source, SHADER_MASK used);
    CILOperation ApplyPredicate(const CILOperation& operation, const SInstruction& instruction);

    void TranslateSubtract(const SInstruction& instruction);
    void TranslateAbsolute(const SInstruction& instruction);
    void TranslateMatrix(const SInstruction& instruction);
    void TranslateCompare(const SInstruction& instruction);
    void TranslateDotProductAdd(const SInstruction& instruction);

    void TranslateTex(const SInstruction& instruction);
    STextureOperands TranslateSampler(const SD3D9Source& sampler);
    bool IsComparingSampler(uint32_t sampler) const;
    void TranslateCompareSample(const SInstruction& instruction);
    void TranslateGatherSample(const SInstruction& instruction);

    uint32_t m_dotProductTemporary = 0; ///< 0 until one is needed
};

} // namespace TARN
