// The translator for pixel version 1.4, and the base of those for the earlier versions.
//
// These versions have operand forms that the IL lacks: biased and scaled sources, shifted results, and co-issued pairs that read
// before either writes. Each instruction is rewritten into plain Direct3D 9 instructions, which the core then translates.
// Inputs and samplers have no declarations, and are declared as they are met.
#pragma once

#include "frontends/d3d9/pixel/modifier_cache.h"
#include "frontends/d3d9/pixel/pixel_translator_core.h"

namespace TARN
{

class CD3D9PixelShader14Translator : public CD3D9PixelShaderTranslatorCore
{
public:
    explicit CD3D9PixelShader14Translator(SD3D9TranslationContext& context);

    bool HasBumpFlag(uint32_t stage) const override { return stage < g_cD3D9TextureStageCount && m_hasBumpFlag[stage]; }
    void SetCentroidFlag(bool isCentroid) override { m_isCentroid = isCentroid; }
    bool GetCentroidFlag() const override { return m_isCentroid; }
    void Reset() override;

protected:
    static constexpr uint32_t g_cTrackedTemporaryCount = 32;

    // The temporaries of the rewrites, which follow those of the modifier cache.
    static constexpr SD3D9Source g_cCoordinateScratch = MakeD3D9Temporary(15);
    static constexpr SD3D9Source g_cScratch = MakeD3D9Temporary(16);
    static constexpr SD3D9Source g_cConstantCopy = MakeD3D9Temporary(17);
    static constexpr SD3D9Source g_cCoissueResult = MakeD3D9Temporary(18);

    // ---- What differs in the earlier versions

    /// Everything but arithmetic and definitions. An opcode that the version doesn't have is passed over.
    virtual void TranslateTextureInstruction(const SInstruction& instruction);
    /// Changes an operand of an arithmetic instruction to the register in which its value lies.
    virtual void RemapRegister(SD3D9Register&) {}
    /// A temporary for an intermediate result within one instruction.
    virtual SD3D9Source GetIntermediate() { return TakeFreshTemporary(); }

    // ---- Writing plain instructions

    void Emit(const SInstruction& instruction);
    void Emit(D3D9_OPCODE opcode, const SD3D9Destination& destination, std::initializer_list<SD3D9Source> sources);
    void Emit(D3D9_OPCODE opcode, const SD3D9Register& destination, SHADER_MASK mask, std::initializer_list<SD3D9Source> sources);
    /// Samples into all four channels of `result`. The coordinates are read unswizzled.
    void EmitSample(D3D9_SAMPLE_CONTROL control, const SD3D9Register& result, const SD3D9Source& coordinates, uint32_t sampler);
    /// The operand with which an instruction that has no Direct3D 9 form writes a register.
    CILOperand WriteRegister(const SD3D9Register& named, SHADER_MASK mask);

    /// Leaves at most a negation on a source of which the channels `used` are read.
    void ExpandSourceModifier(SD3D9Source& source, SHADER_MASK used);

    // ---- Declarations and constants

    void DeclareTexCoordInput(uint32_t stage, SHADER_MASK mask);
    void DeclareSampler(uint32_t sampler, D3D9_TEXTURE_TYPE type);
    /// The constant register with the stage's matrix. Its rows are in xy and zw.
    CILOperand UseBumpMatrix(uint32_t stage);
    /// Each defines its constant and returns it: (0, 1/2, 1/4, 1/8) and (1, 2, 4, 8).
    SD3D9Source DefineFractionConstants() { return DefineInternalConstant(g_cD3D9FractionConstant, g_cD3D9FractionValues); }
    SD3D9Source DefineScaleConstants() { return DefineInternalConstant(g_cD3D9ScaleConstant, g_cD3D9ScaleValues); }
    SD3D9Source Zero() { return DefineFractionConstants().Channel(SHADER_CHANNEL::X); }
    SD3D9Source Half() { return DefineFractionConstants().Channel(SHADER_CHANNEL::Y); }
    SD3D9Source One() { return DefineScaleConstants().Channel(SHADER_CHANNEL::X); }
    SD3D9Source Two() { return DefineScaleConstants().Channel(SHADER_CHANNEL::Y); }

private:
    /// For each texture coordinate, the components of a temporary that texcrd has set to it without writing them.
    using CoordinateAliases = std::array<SHADER_MASK, g_cD3D9TextureStageCount>;

    void Translate() override;
    void TranslateStreamInstruction(const SInstruction& instruction) override;
    IL_REGISTER_TYPE GetILRegisterType(const SD3D9Register& named) override;
    void SetBumpFlag(uint32_t stage) override { m_hasBumpFlag[stage] = true; }

    void TranslateArithmetic(SInstruction instruction);
    void TranslateLerp(const SInstruction& instruction);
    void TranslateConditional(const SInstruction& instruction);
    void TranslateTexCoord(const SInstruction& instruction);
    void TranslateTexLoad(const SInstruction& instruction);
    void TranslateKill(SInstruction instruction);
    void TranslateTexDepth(const SInstruction& instruction);
    void TranslateBem(const SInstruction& instruction);

    SD3D9Source TakeFreshTemporary();
    SD3D9Destination ChooseIntermediate(const SD3D9Destination& result, const SD3D9Source& first, const SD3D9Source& second);
    SD3D9Source DefineInternalConstant(uint32_t number, const D3D9ConstantRecord& values);
    void EmitModifier(const SD3D9Source& result, const SD3D9Source& source);
    void SeparateConstantSources(SD3D9Source& copied, const SD3D9Source& kept, const SD3D9Source& copy = g_cConstantCopy);
    void SeparateAllConstantSources(SInstruction& instruction);
    static SD3D9Destination BeforeShift(const SD3D9Destination& destination);
    void FinishDestination(const SD3D9Destination& destination);
    void CheckCoissueHazard(SD3D9Destination& destination);
    void FlushCoissueRedirect();
    void ResolveCoordinateAlias(SD3D9Source& source, SHADER_MASK used);
    void ClearCoordinateAliases(const SD3D9Destination& written);

    CD3D9ModifierCache m_modifierCache;
    std::array<CoordinateAliases, g_cTrackedTemporaryCount> m_aliases = {};
    std::optional<SD3D9Destination> m_redirectedDestination; ///< whose value waits in g_cCoissueResult
    std::array<bool, g_cD3D9TextureStageCount> m_hasBumpFlag = {};
    bool m_isCentroid = false;
};

} // namespace TARN
