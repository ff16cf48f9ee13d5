// The translators for pixel versions 1.0 to 1.3 and for the programs of the texture-stage pipeline.
//
// Here a texture register is two things. A texture-addressing instruction reads it as a set of coordinates, which is an IL
// input. Everything else reads and writes the result of its stage, which gets a temporary.
#pragma once

#include "frontends/d3d9/pixel/pixel_translator_14.h"

namespace TARN
{

class CD3D9PixelShader1xTranslator : public CD3D9PixelShader14Translator
{
public:
    explicit CD3D9PixelShader1xTranslator(SD3D9TranslationContext& context);

    /// Ignored for a stage that neither the pipeline state nor an instruction has referred to.
    void SetTextureProjection(uint32_t stage, bool isProjected, SHADER_MASK mask) override;

protected:
    struct SProjection
    {
        bool isProjected = false;
        bool isReferenced = false;
        SHADER_MASK mask = SHADER_MASK::NONE; ///< the components of the coordinate
    };

    /// The two meanings of a texture register.
    struct SStage
    {
        uint32_t number = 0;
        SD3D9Source coordinates;
        SD3D9Source result;
    };

    /// How D3DSIO_TEX projects its coordinates.
    virtual SProjection GetSampleProjection(const SInstruction& instruction, const SStage& stage);
    /// The stage whose matrix and luminance a bump instruction uses.
    virtual uint32_t GetBumpStage(const SInstruction& instruction) const { return instruction.destination.number; }
    /// The coordinates that a bump instruction perturbs.
    virtual SD3D9Source GetBumpCoordinates(const SInstruction&, const SStage& stage) { return stage.coordinates; }

private:
    void TranslateTextureInstruction(const SInstruction& instruction) override;
    void RemapRegister(SD3D9Register& named) override;
    SD3D9Source GetIntermediate() override { return g_cScratch; }

    SStage GetStage(const SD3D9Register& named);
    /// The stage of an instruction that reads the coordinates of its destination.
    SStage DeclareStage(const SInstruction& instruction);
    const SProjection& ReferToProjection(const SStage& stage);
    SD3D9Source GetTextureSourceOperand(const SD3D9Source& source);
    void SampleStage(const SStage& stage, D3D9_TEXTURE_TYPE type, const SD3D9Source& coordinates);

    void TranslateStageCoordinates(const SInstruction& instruction);
    void TranslateStageSample(const SInstruction& instruction);
    void TranslateDependentSample(const SInstruction& instruction, SShaderSwizzle coordinates);

    void TranslateTexBem(const SInstruction& instruction);
    void ApplyLuminance(const SStage& stage, const SD3D9Source& bump, uint32_t bumpStage);
    void TranslateTexDp3(const SInstruction& instruction);

    SStage EmitMatrixRow(const SInstruction& instruction, const SD3D9Register& product, SHADER_MASK row);
    void TranslateTexM3x2(const SInstruction& firstRow);
    void EmitDepthQuotient(const SD3D9Source& fraction);
    void TranslateTexM3x3(const SInstruction& firstRow);
    SD3D9Source GatherEyeVector(std::span<const SStage, 3> rows);
    void SampleReflection(std::span<const SStage, 3> rows, const SD3D9Source& eye);

    SProjection m_projections[g_cD3D9TextureStageCount];
};

/// The texture-stage pipeline asks for projection in its instructions, and names the bump stage in the source.
class CD3D9PixelShader00Translator final : public CD3D9PixelShader1xTranslator
{
public:
    using CD3D9PixelShader1xTranslator::CD3D9PixelShader1xTranslator;

    void SetCentroidFlag(bool) override {}
    void SetTextureProjection(uint32_t, bool, SHADER_MASK) override {}

private:
    bool IsLegacy() const override { return true; }
    SProjection GetSampleProjection(const SInstruction& instruction, const SStage& stage) override;
    uint32_t GetBumpStage(const SInstruction& instruction) const override { return instruction.sources[0].number; }
    SD3D9Source GetBumpCoordinates(const SInstruction& instruction, const SStage& stage) override;
};

} // namespace TARN
