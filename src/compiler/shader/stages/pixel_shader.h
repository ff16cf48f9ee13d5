// The shader object of the pixel stage.
#pragma once

#include "compiler/shader/stages/client_pixel_block.h"
#include "compiler/shader/stages/stage_shader.h"
#include "il/output_decl.h"

#include <tarn/shader_tokens.h>

namespace TARN
{

inline constexpr uint32_t g_cPixelInputCount = 32;
inline constexpr uint32_t g_cPixelOutputCount = CShaderOutputDecl::MaxStageOutputs;
inline constexpr uint32_t g_cRenderTargetCount = CShaderOutputDecl::MaxColorOutputs;
inline constexpr uint32_t g_cShadingPhaseCount = 3;
inline constexpr uint32_t g_cNoPhaseId = UINT32_MAX;

/// These inputs come in the payload, and make the shader run for each sample.
constexpr bool IsSampleRateUsage(SHADER_USAGE usage)
{
    return usage == SHADER_USAGE::SAMPLE_INDEX || usage == SHADER_USAGE::SAMPLE_POSITION;
}

struct SRenderTargetOutput
{
    uint32_t target = 0;
    uint32_t registerNumber = 0;
};

/// The gathers and level-zero comparisons with texel offsets that name one resource.
struct SOffsetUse
{
    uint32_t count = 0;
    uint32_t resolvedRegister = 0; ///< of the last of them
};

struct SPixelShaderData : CRefCounted
{
    SPixelShaderData();
    ~SPixelShaderData() override;

    // What the input declarations say.
    bool declaresPosition = false;
    bool declaresSampleRateInput = false; ///< the sample index or position
    bool declaresFrontFace = false;
    bool hasDefaultColorInterpolation = false;
    bool hasDefaultFogInterpolation = false;
    bool hasDefaultTextureInterpolation = false;
    bool hasSampleInterpolation = false;
    bool hasCentroidInterpolation = false;
    bool hasNoPerspectiveCentroidInterpolation = false;
    /// The payload carries the coordinates of LINEAR, or of LINEARCENTROID, whatever modes the inputs declare.
    bool requestsLinearCoordinates = false;
    bool requestsLinearCentroidCoordinates = false;

    // What the output declarations say.
    bool writesDepth = false;
    bool hasConservativeDepth = false;
    IL_COMPARISON conservativeDepthComparison = IL_COMPARISON::NONE;
    bool writesCoverageMask = false;
    bool writesStencil = false;

    // What the instructions do.
    bool discardsPixels = false;
    bool usesViewCounters = false;
    bool usesDerivatives = false; ///< also those that sampling takes by itself
    bool usesExplicitGradients = false;
    bool writesViews = false; ///< stores and atomics of any kind
    bool usesReserved426 = false;
    bool evaluatesAttributes = false;
    bool computesCentroidFromCoverage = false;
    bool queriesSamplePosition = false;
    bool checksAccessMapped = false;
    bool readsRenderTargets = false;
    bool readsCoverageMask = false;
    bool usesAddressOffsets = false;
    SOffsetUse offsetUses[g_cResourceCapacity];
    /// By output register: the last move to it wrote all channels, saturated. Cleared when the program has flow control.
    bool isSaturatedByMove[g_cPixelOutputCount] = {};

    // Set when the declarations are made final.
    uint32_t renderTargetCount = 0;
    SRenderTargetOutput renderTargets[g_cPixelOutputCount];
    uint32_t renderTargetMask = 0;
    bool hasPrimitiveIdInput = false;
    uint32_t inputAttributeCount = 0;
    uint32_t constantInterpolationMask = 0;
    bool hasOrderedViewLoad = false; ///< the next two describe the first one
    IL_OPCODE orderedViewLoadOpcode = IL_OPCODE::NONE;
    uint32_t orderedViewLoadRegister = 0;

    // Set by the front ends.
    TARN_EARLY_DEPTH_STENCIL_TEST_MODE earlyDepthStencilMode = {};
    bool isEarlyDepthStencilForced = false;
    bool isYPositionInverted = false;
    bool isPositionAtPixelCentre = false;
    CLEAR_PS clearShaderType = {};
    SRegisterList<g_cRenderTargetCount> colorOutputs; ///< OpenGL; its other two lists are in the output declaration
    SClientPixelBlock clientBlock;
    /// The pixel binding mode: the first word for OpenGL, the second for the other clients; 1 lets short shaders take
    /// rewrites of their own.
    uint32_t modeWords[2] = {};

    // Shading at several rates.
    TARN_SHADING_RATE shadingRate = {};
    uint32_t linkedPhaseId = g_cNoPhaseId; ///< the earlier phase that this shader continues
    uint32_t ownPhaseId = g_cNoPhaseId;
    CRefPtr<CShaderInstructionList> storedPhaseProgram;
    uint32_t phaseOutputMasks[g_cShadingPhaseCount] = {}; ///< a bit for each output register that the phase writes
    COwnedPtr<CShaderDecl> pixelToSampleRegisters;

    // Set during a compile.
    uint32_t highestConstantBuffer = 0;
    bool wasOutputRewritten = false; ///< by the peephole pass
    bool usesClientBlock = false;    ///< by a translator
};

class CPixelShader final : public CStageShader<CPixelShader, SHADER_TYPE::PIXEL>
{
public:
    SPixelShaderData& GetPixelData() { return *m_data; }
    const SPixelShaderData& GetPixelData() const { return *m_data; }

    /// Leaves the interpolation to the pipeline state.
    void DeclareInput(uint32_t number, SHADER_USAGE usage, SHADER_MASK mask) override;
    /// An input with a usage that pixels cannot have is ignored.
    void DeclareInput(uint32_t number, SHADER_USAGE usage, uint32_t usageIndex, SHADER_MASK mask,
                      SHADER_INTERPOLATION_MODE interpolation);
    void DeclareOutput(uint32_t number, SHADER_USAGE usage, uint32_t usageIndex, SHADER_MASK mask) override;
    void DeclareEarlyDepthStencilTestMode(TARN_EARLY_DEPTH_STENCIL_TEST_MODE mode);

    // The output lists of an OpenGL shader. An index beyond a list is ignored, and a count is cut to its length.
    void SetOutputRegister(uint32_t index, uint32_t number);
    void SetOutputRegisterCount(uint32_t count);
    void SetColourOutput(uint32_t index, uint32_t number);
    void SetColourOutputCount(uint32_t count);
    void SetAddedColourOutput(uint32_t index, uint32_t number);
    void SetAddedColourOutputCount(uint32_t count);

    uint32_t GetRenderTargetCount() const;
    bool IsRenderTargetWritten(uint32_t phaseIndex, uint32_t target) const;
    /// Finds the resource that is sampled with offsets most often, if that is at least four times.
    bool GetMostOffsetResource(uint32_t& resource, uint32_t& resolvedRegister) const;
    /// Whether the driver has to supply the sample positions as constants.
    bool HasSampleRateInputs() const;
    bool UsesPerSampleShading() const;
    bool UsesCentroidWithPerSample() const;
    bool HasNoSamplePositionOrMappingQuery() const { return !m_data->queriesSamplePosition && !m_data->checksAccessMapped; }
    bool IsPixelToSampleRegister(uint32_t number) const override { return m_data->pixelToSampleRegisters->IsDeclared(number); }

    /// The main program and the later phases.
    uint32_t GetPhaseCount() const { return GetFunctionCount(FUNCTION_LIST::PHASES) + 1; }
    /// The shading rate at which a function runs; 0 for one that is no phase.
    uint32_t GetPhaseIndex(const CShaderFunction* function) const;
    uint32_t GetPhaseOutputCount(uint32_t phaseIndex) const;
    /// Makes the program of `phase`, built for a finer shading rate, a later phase of this shader.
    ErrorCode AddShadingPhase(CPixelShader& phase);
    /// Declares here all that `phase` uses.
    void MergeShadingPhaseDeclarations(const CPixelShader& phase);
    /// Interpolates per pixel what was interpolated per sample.
    void DemoteSampleInterpolation();

    ErrorCode AnalyzeInstruction(const CShaderInstruction& instruction) override;
    ErrorCode FinalizeDeclarations() override;

    CRefPtr<CShader> Duplicate(bool withInstructions) const override { return DuplicateOf(*this, withInstructions); }
    ErrorCode CopyFrom(const CPixelShader& source, bool withInstructions);

    ErrorCode Compile_LoomA(OPTIMIZER_LEVEL level, SIMD_LEVEL simdLevel, const SPixelShaderInputState& state,
                            SCompilerOutputPixelShader_LoomA*& output);
    ErrorCode Compile_LoomC(OPTIMIZER_LEVEL level, SIMD_LEVEL simdLevel, const SPixelShaderInputState& state,
                            SCompilerOutputPixelShader_LoomC*& output);
    ErrorCode Compile_LoomD(OPTIMIZER_LEVEL level, SIMD_LEVEL simdLevel, const SPixelShaderInputState& state,
                            SCompilerOutputPixelShader_LoomD*& output);

private:
    friend CStageShader;
    using CStageShader::CStageShader;

    ErrorCode Initialize() override;
    ErrorCode FinishValidation() override;
    void TransferStageRecord(CShaderStream& stream) override;
    bool NoteInputUsage(SHADER_USAGE usage, SHADER_MASK mask, bool hasDefaultInterpolation);
    ErrorCode NoteAddressOffsets(const CShaderInstruction& instruction, uint32_t resourceSource);
    void GatherRenderTargets();
    void CountInputAttributes();
    ErrorCode ScanFunctions();
    ErrorCode GatherPhaseOutputs();

    CRefPtr<SPixelShaderData> m_data;
};

} // namespace TARN
