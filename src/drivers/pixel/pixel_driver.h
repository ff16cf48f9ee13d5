// The pixel compile driver. It compiles the shader at each of SIMD8, SIMD16 and SIMD32 that the SIMD level, the shader and
// the register budget allow, keeps every width that it compiled, and packs their kernels one after the other, each padded
// and aligned, into its kernel buffer: SIMD8 first, SIMD32 last.
#pragma once

#include "compiler/shader/shader_kernel_program.h"
#include "compiler/shader/stages/pixel_shader.h"
#include "drivers/stage_drivers.h"
#include "native/kernel/native_kernel.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/optimizer.h"

#include <array>

namespace TARN
{

class CInstructionTranslator;
class CPixelShader;
class CSimdRegisterMapPixel;
struct SPixelPayloadOptions;
struct SPixelShaderData;

/// Which widths a compile tries. The SIMD8 optimizer is kept for SIMD16 when both are tried.
struct SPixelWidthPlan
{
    bool want8 = true;
    bool want16 = true;
    bool want32 = true;
    bool keepsOptimizer = false;
    /// 1 makes SIMD16 succeed whatever its size: when the level leaves it the only width.
    uint32_t mode16 = 0;

    bool operator==(const SPixelWidthPlan&) const = default;
};

/// What the width choice reads of the shader besides the level.
struct SPixelWidthFacts
{
    bool isSimd8Only = false;
    /// The shader is one that only SIMD16 serves.
    bool isSimd16Only = false;
};

/// Chooses the widths; fails for a level or shader that leaves none.
ErrorCode PlanPixelWidths(SIMD_LEVEL level, const SPixelWidthFacts& facts, SPixelWidthPlan& plan);

/// The payload pieces that the inputs of a pixel shader need; found once, before any width is compiled.
struct SPixelInputScan
{
    /// In the order LINEAR, LINEARCENTROID, LINEAR per sample, LINEARNOPERSPECTIVE, LINEARNOPERSPECTIVECENTROID,
    /// LINEARNOPERSPECTIVE per sample.
    std::array<bool, 6> interpolations = {};
    bool writesDepth = false;
    bool usesPositionXY = false;
    bool usesPositionZ = false;
    bool usesPositionW = false;
    bool perSampleInputs = false;
    PIXEL_POSITION_MODE positionMode = PIXEL_POSITION_MODE::PIXEL;
    PIXEL_POSITION_MODE positionOffsetMode = PIXEL_POSITION_MODE::PIXEL;
};

class CPixelShaderCompileDriver : public CPixelStageDriver
{
public:
    static constexpr uint32_t g_cWidthCount = g_cPixelWidthCount;

    CPixelShaderCompileDriver(const CTarget& target, CPixelShader& shader, SIMD_LEVEL level,
                              const SPixelShaderInputState& inputState);
    ~CPixelShaderCompileDriver() override;

    ErrorCode Initialize() override;
    CNativeKernel* GetNativeKernel() const override { return m_nativeKernel.Get(); }
    ErrorCode AssignPayloadRegisters(CRegisterMap& map, uint32_t& value) override;
    bool GetStageOutputFlag() const override { return m_singleBlockProgram; }

    uint32_t GetBindingTableIndexA(uint32_t index) const override { return GetInstrumentationBindingIndex(false, index); }
    uint32_t GetBindingTableIndexB(uint32_t index) const override { return GetInstrumentationBindingIndex(true, index); }
    uint32_t CountBindingTableEntries() const override;

    /// Whether the compile entry should tell a client that asked for SIMD8 only that wider code would do.
    bool ShouldSuggestWiderSimd() const;
    /// Finds the payload pieces that the inputs need.
    ErrorCode ScanPixelInputs();
    const SPixelInputScan& GetInputScan() const { return m_scan; }
    /// What the payload carries by the scan, for the translator to declare.
    SPixelPayloadOptions GetPayloadOptions() const;

    /// One u32 colour-write mask for each render target, which the optimizer fills.
    std::span<uint32_t> RenderTargetWriteMasks() { return m_renderTargetWriteMasks; }

protected:
    CPixelShader& Shader() const;
    const SPixelShaderData& Data() const;

private:
    /// What one width step reports.
    struct SWidthOutcome
    {
        bool retry = false;
        uint32_t registersUsed = 0;
        uint32_t spill = 0;
        uint32_t registerDemand = 0;
        /// The optimizer forwarded a wide sample with a full-width result to the render-target write.
        bool forwardsFullSample = false;
        /// The optimizer forwarded a wide sample with a 16-bit result to the render-target write.
        bool forwardsNarrowSample = false;
    };

    /// Per width.
    struct SWidthState
    {
        COwnedPtr<CChunkBuffer> code;
        bool isCompiled = false;
        uint32_t payloadEnd = 0;
        uint32_t kernelSize = 0;
        uint32_t instructionCount = 0;
        uint32_t registersUsed = 0;
        uint32_t registerDemand = 0;
        uint32_t spill = 0;
    };

    /// The interpolation modes and position parts that the declared inputs read; `positionMode` is the position's mode.
    ErrorCode ScanDeclaredInputs(SHADER_INTERPOLATION_MODE& positionMode);
    /// Whether the outputs write depth, and the position depth that a conservative depth is clamped against.
    void ScanDeclaredOutputs();
    /// The interpolation and position part that fog computed by the pipeline state reads.
    ErrorCode ScanPipelineFog();
    /// Where the payload's position and position offset are evaluated, from the position input's mode.
    void ChoosePositionModes(SHADER_INTERPOLATION_MODE positionMode);
    /// The interpolations and coverage mask that the shader data and the centroid workarounds ask for.
    ErrorCode ApplyDataInterpolations();

    ErrorCode CompileAllWidths();
    ErrorCode CompilePixelSimd8(bool keep);
    ErrorCode CompilePixelSimd16(uint32_t mode, bool keep);
    ErrorCode CompilePixelSimd32(uint32_t mode, bool keep);
    /// Points the kernel at the width's buffer and runs the width step.
    ErrorCode CompileWidthInto(uint32_t index, uint32_t mode, bool keep, SWidthOutcome& outcome);
    ErrorCode CompilePixelWidth(uint32_t mode, uint32_t index, bool keep, SWidthOutcome& outcome);
    /// The per-width finishing passes of a kept width.
    ErrorCode FinishWidth(uint32_t index);
    ErrorCode CompileSecondPass(const SPixelWidthPlan& plan);
    ErrorCode AssembleKernels();
    /// The attribute set-up entries of the inputs, a register for each pair of channels.
    ErrorCode AddAttributeSetUp(CRegisterMap& map);
    /// The set-up entries of channels `first` and `first` + 1 of an input.
    ErrorCode AddAttributePair(CRegisterMap& map, uint32_t input, uint32_t first);
    void FillResults();
    /// The optimizer first, then the translator that it points at.
    void ReleaseKeptOptimizer();

    /// The indexed-input test: an indexed input range that ends below register 16.
    bool HasShortIndexedInputs() const;
    /// Rows 0 to 2 of the indexed temporaries' promotion counters.
    uint32_t GetIndexedTemporaryRow(uint32_t row) const;
    /// Whether the width of index `index` keeps in registers no fewer channels of the indexed temporaries than each
    /// narrower width that the compile asks for.
    bool KeepsNarrowerIndexedTemporaries(uint32_t index) const;
    uint32_t Budget() const { return m_target.GetCapabilities().generalRegisterCount; }
    /// Direct3D 10 and later; a Direct3D 9 shader is not one.
    bool IsD3D10OrLaterClient() const;

    // Pixel data that no front end sets yet.
    bool IsSimd8Only() const { return false; }
    bool BlocksSimd32() const { return false; }
    bool BindsViews() const { return false; }

    SIMD_LEVEL m_simdLevel;
    const SPixelShaderInputState& m_inputState;
    CShaderKernelProgram m_program;
    CRefPtr<CNativeKernel> m_nativeKernel;
    /// The SIMD8 translator lives as long as the optimizer kept for SIMD16, which still points at it.
    CRefPtr<CInstructionTranslator> m_keptTranslator;
    CRefPtr<COptimizer> m_keptOptimizer;
    std::array<SWidthState, g_cWidthCount> m_widths;
    SPixelInputScan m_scan;
    SPassDisableSwitches m_requestFlags;
    std::array<uint32_t, g_cRenderTargetCount> m_renderTargetWriteMasks = {};
    uint32_t m_scheduleRatioSimd16 = 0;
    /// What the SIMD8 optimizer forwarded; a product that can't forward it at SIMD16 drops the kept optimizer.
    bool m_simd8ForwardsFullSample = false;
    bool m_simd8ForwardsNarrowSample = false;
    bool m_singleBlockProgram = false;
    bool m_stageOutputValue = false;
    /// The compile asks for an eight-lane kernel.
    bool m_wants8 = true;
};

/// Adds the render-target blocks to those of the base.
class CPixelShaderCompileDriverLoomB final : public CPixelShaderCompileDriver
{
public:
    using CPixelShaderCompileDriver::CPixelShaderCompileDriver;

    uint32_t CollectBindingTableBlocks() const override;
};

} // namespace TARN
