// The base of the pixel translators: the records of the registers that a program uses, and their declaration in the IL shader.
#pragma once

#include "frontends/d3d9/translator.h"
#include "support/failed_check.h"

#include <source_location>

namespace TARN
{

/// An input or an output, as it will be declared.
struct SD3D9RegisterRecord
{
    bool isUsed = false;
    uint32_t number = 0; ///< in the IL
    SHADER_USAGE usage = SHADER_USAGE::NONE;
    uint32_t usageIndex = 0;
    SHADER_MASK mask = SHADER_MASK::NONE;
    SHADER_INTERPOLATION_MODE interpolation = SHADER_INTERPOLATION_MODE::NONE;
};

/// Holds the outcome of a translation: the first refused instruction or register fails it, and nothing is written after that.
class CD3D9ILEmitter : public CILEmitter
{
public:
    explicit CD3D9ILEmitter(CShader& shader) : CILEmitter(shader) {}

    bool Succeeded() const { return Status().Succeeded(); }
    /// Fails the translation unless `condition` holds, and returns it.
    bool Require(bool condition, const std::source_location& caller = std::source_location::current())
    {
        Check(CheckAtCaller(condition, caller));
        return condition;
    }
};

class CD3D9PixelShaderTranslator : public CD3D9Translator
{
public:
    static constexpr uint32_t g_cInputRecordCount = 20;
    static constexpr uint32_t g_cColorInputCount = 2;
    static constexpr uint32_t g_cColorOutputCount = 4;

    // Where the registers of a shader lie in the IL.
    static constexpr uint32_t g_cFirstColorInput = 2;
    static constexpr uint32_t g_cPreferredFogInput = 4;
    static constexpr uint32_t g_cFirstTexCoordInput = 5;
    static constexpr uint32_t g_cDepthOutput = 7;

    // The constant registers that the driver fills: fog parameters, then luminance pairs, then bump matrices.
    static constexpr uint32_t g_cFogConstantCount = 2;
    static constexpr uint32_t g_cFirstLuminanceConstant = g_cFogConstantCount;
    static constexpr uint32_t g_cFirstBumpMatrixConstant = g_cFirstLuminanceConstant + g_cD3D9TextureStageCount / 2;

    // These change only what the program is already known to use.
    void SetTexCoordInterpolation(SHADER_INTERPOLATION_MODE mode);
    void UpdateSamplerResourceType(uint32_t sampler, SHADER_RESOURCE_TYPE type);
    void UpdateSamplerCompare(uint32_t sampler, bool compares);
    void UpdateSamplerGather(uint32_t sampler, bool gathers);

    /// For the versions that declare no texture coordinates: whether these are interpolated at the centroid.
    virtual void SetCentroidFlag(bool /*isCentroid*/) {}
    virtual bool GetCentroidFlag() const { return false; }
    /// For the versions that leave projection to the pipeline state. `mask` names the components of the coordinate.
    virtual void SetTextureProjection(uint32_t /*stage*/, bool /*isProjected*/, SHADER_MASK /*mask*/) {}

    /// Forgets what a translation has recorded.
    virtual void Reset();

protected:
    explicit CD3D9PixelShaderTranslator(SD3D9TranslationContext& context);

    /// Writes the IL of all instructions.
    virtual void Translate() = 0;
    /// Declares everything but the inputs, which are left to the overrides.
    virtual void DeclareRegisters();
    void DeclareInput(const SD3D9RegisterRecord& record);

    /// The number of a temporary that nothing else uses.
    uint32_t AllocateTemporary();

    CPixelShader& m_shader;
    CD3D9ILEmitter m_emit;

    bool m_usesTemporaries = false;
    bool m_writesDepth = false;
    SHADER_MASK m_outputWriteMask = SHADER_MASK::NONE; ///< of all outputs together

    SD3D9SamplerRecord m_samplers[g_cD3D9SamplerCount];
    SD3D9RegisterRecord m_inputs[g_cInputRecordCount]; ///< by IL number; the inputs of version 3.0
    SD3D9RegisterRecord m_texCoords[g_cD3D9TextureStageCount];
    SD3D9RegisterRecord m_colorInputs[g_cColorInputCount];
    SD3D9RegisterRecord m_fogInput;
    SD3D9RegisterRecord m_colorOutputs[g_cColorOutputCount];

private:
    ErrorCode TranslateProgram() final;
    void DeclareReservedConstants();
    ErrorCode DeclareFogInput();
};

} // namespace TARN
