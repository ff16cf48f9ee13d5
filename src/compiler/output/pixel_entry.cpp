// The compile entries of the pixel stage.
#include "compiler/output/compile_entry.h"
#include "compiler/output/key_translation.h"
#include "compiler/output/pixel_attributes.h"
#include "compiler/shader/stages/pixel_shader.h"
#include "compiler/target/register_layout.h"

#include <tarn/shader_binding_decl.h>

#include <algorithm>
#include <optional>

namespace TARN
{
namespace
{

/// Fills `slots` with the lowest resource slots that the shader leaves free.
ErrorCode ReserveExtraResourceSlots(const CShaderResourceDecl& resources, std::span<uint32_t> slots)
{
    uint32_t candidate = 0;
    for (uint32_t& slot : slots)
    {
        while (resources.IsDeclared(candidate))
            ++candidate;
        TARN_REQUIRE(candidate < g_cResourceCapacity);
        slot = candidate++;
    }
    return ErrorCode::Ok();
}

/// Which of the driver's own data the payload needs is known only once the shader is prepared.
void UpdateInlineRegionFlags(const CPixelShader& shader)
{
    if (!shader.GetBindingInfo().PushesInlineData())
        return;
    // The front end has made the layout for this shader alone.
    SRegisterLayoutSettings& settings = const_cast<CShaderRegisterLayout*>(shader.GetBindingInfo().registerLayout)->Settings();
    const SPixelShaderData& data = shader.GetPixelData();
    if (!settings.hasFirstRegion)
        settings.secondRegionOffset = 0;
    settings.hasSecondRegion = shader.HasSampleRateInputs();
    settings.hasThirdRegion = shader.Has(WORKAROUND::CENTROID_FROM_COVERAGE) &&
                              (data.hasCentroidInterpolation || data.hasNoPerspectiveCentroidInterpolation);
}

uint32_t ComputePixelMaxThreads(const CPixelStageDriver& driver)
{
    const SHardwareCapabilities& capabilities = driver.GetTarget().GetCapabilities();
    const PRODUCT_FAMILY product = driver.GetTarget().GetProductFamily();
    uint32_t threads = capabilities.pixelMaxThreads;
    if (driver.GetScratchSize() != 0)
    {
        uint32_t fitting = capabilities.stageScratchPoolBytes / driver.GetScratchSize();
        if (product >= PRODUCT_FAMILY::RIQ)
            fitting /= std::max(capabilities.subsliceCount, 1u);
        threads = std::max(std::min(capabilities.pixelScratchMaxThreads, fitting), capabilities.pixelScratchMinThreads);
    }
    return threads - (product == PRODUCT_FAMILY::RIQ || product == PRODUCT_FAMILY::ZUL ? 2 : 1);
}

std::optional<PIXEL_POSITION_OFFSET> GetPositionOffset(PIXEL_POSITION_MODE mode)
{
    switch (mode)
    {
    case PIXEL_POSITION_MODE::PIXEL: return PIXEL_POSITION_OFFSET::NONE;
    case PIXEL_POSITION_MODE::CENTROID: return PIXEL_POSITION_OFFSET::CENTROID;
    case PIXEL_POSITION_MODE::SAMPLE: return PIXEL_POSITION_OFFSET::SAMPLE;
    }
    return std::nullopt;
}

PIXEL_COMPUTED_DEPTH GetComputedDepth(const SPixelShaderData& data)
{
    if (!data.hasConservativeDepth)
        return PIXEL_COMPUTED_DEPTH::ANY;
    return data.conservativeDepthComparison == IL_COMPARISON::GREATER_EQUAL ? PIXEL_COMPUTED_DEPTH::GREATER_EQUAL
                                                                            : PIXEL_COMPUTED_DEPTH::LESS_EQUAL;
}

/// The kernels follow each other from the narrowest to the widest, which takes the rest of the buffer.
ErrorCode CopyKernels(CPixelStageDriver& driver, SCompilerOutputPixelShader_LoomA& record)
{
    const std::span widths(driver.GetResults().widths);
    uint32_t offset = 0;
    for (uint32_t index = 0; index < widths.size(); ++index)
    {
        if (!widths[index].isCompiled)
            continue;
        const bool isWidest = std::none_of(widths.begin() + index + 1, widths.end(),
                                           [](const SPixelWidthResult& wider) { return wider.isCompiled; });
        SKernelCopy copy = {};
        TARN_TRY(
            CopyKernelPart(driver, offset, isWidest ? driver.GetKernelBuffer().Size() - offset : widths[index].kernelSize, copy));
        record.kernels[index] = copy.code;
        record.kernelSizes[index] = copy.size;
        record.hasKernel[index] = true;
        record.dispatchStartRegisters[index] = widths[index].payloadEnd;
        offset += widths[index].kernelSize;
    }
    return TARN_CHECK(std::count(record.hasKernel, std::end(record.hasKernel), 1u) != 0);
}

ErrorCode FillFromDriver(const CPixelStageDriver& driver, SCompilerOutputPixelShader_LoomA& record)
{
    const SPixelDriverResults& results = driver.GetResults();
    record.bindingTableEntryCount = driver.GetBindingTableEntryCount();
    record.bindingTableBlockMask = GetReportedBlockMask(driver);
    record.singleProgramFlow = driver.GetStageOutputFlag();
    record.scratchSize = driver.GetScratchSize();
    record.maxThreads = ComputePixelMaxThreads(driver);
    record.barycentrics = results.barycentrics;
    record.usesPositionW = results.usesPositionW;
    record.usesPositionZ = results.usesPositionZ;
    record.discardsPixels = results.discardsPixels;
    record.positionXYOffset = GetPositionOffset(results.positionXYMode).value_or(PIXEL_POSITION_OFFSET::NONE);
    const std::optional<PIXEL_POSITION_OFFSET> depthOffset = GetPositionOffset(results.positionZWMode);
    TARN_REQUIRE(depthOffset);
    record.positionZWOffset = *depthOffset;
    return ErrorCode::Ok();
}

ErrorCode FillFromShader(const CPixelShader& shader, SCompilerOutputPixelShader_LoomA& record)
{
    const SPixelShaderData& data = shader.GetPixelData();
    record.usesDerivatives = data.usesDerivatives;
    record.readsCoverageMask = data.readsCoverageMask;
    record.writesViews = data.writesViews;
    record.queriesSamplePosition = data.queriesSamplePosition;
    record.needsSamplePositions = shader.HasSampleRateInputs();
    record.usesCentroidWithPerSample =
        shader.GetRenderCoreFamily() == RENDER_CORE_FAMILY::LOOM_A && shader.UsesCentroidWithPerSample();
    record.samplerUseMask = shader.GetProgramData().samplerUseMask;
    TARN_REQUIRE(data.earlyDepthStencilMode <= TARN_EARLY_DEPTH_STENCIL_TEST_MODE::EARLY);
    record.earlyDepthStencilMode = data.earlyDepthStencilMode;
    return ErrorCode::Ok();
}

template <class Record>
class CPixelEntry final : public CCompileEntry<CPixelShader, CPixelStageDriver, Record>
{
    using Base = CCompileEntry<CPixelShader, CPixelStageDriver, Record>;
    using Base::m_shader;

public:
    CPixelEntry(CPixelShader& shader, const SPixelShaderInputState& state, PixelDriverFactory& factory, SIMD_LEVEL requestedLevel,
                SIMD_LEVEL compiledLevel)
        : Base(shader), m_state(state), m_factory(factory), m_requestedLevel(requestedLevel), m_compiledLevel(compiledLevel)
    {
    }

private:
    ErrorCode ApplyInputState() override
    {
        uint32_t storage[g_cMaxExtraResourceSlots];
        const std::span<uint32_t> extraSlots(storage, CountExtraResourceSlots(m_state));
        TARN_TRY(ReserveExtraResourceSlots(*m_shader.GetResourceDeclarations(), extraSlots));
        m_key = TranslatePixelInputState(m_state, extraSlots);
        UpdateInlineRegionFlags(m_shader);
        return ErrorCode::Ok();
    }

    ErrorCode CreateDriver(CRefPtr<CPixelStageDriver>& driver) override
    {
        return m_factory(this->Target(), m_shader, m_compiledLevel, m_key, m_state, driver);
    }
    /// The driver appends plain code to each of its kernels by itself.
    bool SupportsPlainKernel() const override { return false; }

    ErrorCode Fill(const CPixelStageDriver&, CPixelStageDriver& driver, Record& record) override
    {
        const SPixelDriverResults& results = driver.GetResults();
        const SPixelShaderData& data = m_shader.GetPixelData();
        // The driver drops a wide kernel that does not fit the registers without spilling, among others: a request for the
        // wide kernels alone then fails.
        if (m_requestedLevel == SIMD_LEVEL::WIDE_ONLY && !results.widths[1].isCompiled && !results.widths[2].isCompiled)
            return TARN_FAIL("no kernel of sixteen or thirty-two lanes for a request of the wide kernels alone");
        TARN_TRY(FillFromDriver(driver, record));
        TARN_TRY(FillFromShader(m_shader, record));
        TARN_TRY(CopyKernels(driver, record));
        FillPixelAttributes(m_shader, m_state, record, AttributeComponentsOf(record));

        record.computedDepth = results.writesDepth ? GetComputedDepth(data) : PIXEL_COMPUTED_DEPTH::NONE;
        record.writesCoverageMask = data.writesCoverageMask && !m_key.ignoresCoverageOutput;
        record.hasPushConstants = HasPushConstants();
        record.renderTargetMask = m_shader.GetClient() == CLIENT::OPENGL ? m_key.renderTargetMask : data.renderTargetMask;
        record.writesOnlyViews = WritesNoRenderTarget() && m_shader.GetViewDeclarations()->GetCount() != 0;
        record.dispatchesPerSample = results.hasPerSampleInputs || m_key.shadesPerSample;
        record.suggestsWiderSimd = m_requestedLevel == SIMD_LEVEL::SIMD8_ONLY && results.suggestsWiderSimd;
        record.usesClientPixelBlock = data.usesClientBlock;
        for (uint32_t unit = 0; unit < g_cTextureUnitCount; ++unit)
            record.extraResourceSlots[unit] =
                m_key.extraResourceKinds.Get(unit) != 0 ? m_key.extraResourceSlots[unit] : SExtraResourceSlots{unit, unit};
        FillGeneration(driver, record);
        return ErrorCode::Ok();
    }

    static std::span<ATTRIBUTE_COMPONENTS> AttributeComponentsOf(SCompilerOutputPixelShader_LoomA&) { return {}; }
    static std::span<ATTRIBUTE_COMPONENTS> AttributeComponentsOf(SCompilerOutputPixelShader_LoomD& record)
    {
        return record.attributeComponents;
    }

    bool HasPushConstants() const
    {
        const SStageBindingInfo& binding = m_shader.GetBindingInfo();
        return m_shader.GetConstantRegisterDeclarations()->GetCount() != 0 || m_key.hasFog ||
               (binding.HasRegisterLayout() && binding.registerLayout->HasConstantData());
    }

    bool WritesNoRenderTarget() const
    {
        return m_shader.GetRenderTargetCount() == 0 && (m_shader.GetClient() != CLIENT::OPENGL || m_key.renderTargetMask == 0);
    }

    void FillGeneration(const CPixelStageDriver& driver, SCompilerOutputPixelShader_LoomA& record) const
    {
        record.needsSamplePositions |= m_key.shadesPerSample | m_key.needsSamplePositions;
        CopyKernelInfo(driver, record);
        if (m_shader.HasLocationInfo())
            CopyInstrumentationBuffers(driver, record);
    }

    void FillGeneration(const CPixelStageDriver&, SCompilerOutputPixelShader_LoomC& record) const
    {
        record.readsFrontFace = m_shader.GetPixelData().declaresFrontFace;
        record.writesNoRenderTarget = WritesNoRenderTarget();
    }

    void FillGeneration(const CPixelStageDriver& driver, SCompilerOutputPixelShader_LoomD& record) const
    {
        FillGeneration(driver, static_cast<SCompilerOutputPixelShader_LoomC&>(record));
        const SPixelShaderData& data = m_shader.GetPixelData();
        record.usesClientPixelBlock = false;
        std::copy_n(driver.GetResults().dispatchValues, g_cPixelDispatchValueCount, record.dispatchValues);
        record.inputCoverageMode = data.readsCoverageMask;
        record.pullsBarycentrics = data.evaluatesAttributes;
        record.writesStencil = data.writesStencil;
    }

    const SPixelShaderInputState& m_state;
    PixelDriverFactory& m_factory;
    SIMD_LEVEL m_requestedLevel;
    SIMD_LEVEL m_compiledLevel;
    SPixelShaderKey m_key = {};
};

} // namespace

template <class Record>
ErrorCode CompilePixelShader(CPixelShader& shader, OPTIMIZER_LEVEL level, SIMD_LEVEL simdLevel,
                             const SPixelShaderInputState& state, PixelDriverFactory& factory, Record*& output)
{
    // LoomA and LoomB cannot do without the optimizer; they save time by leaving out the wide kernels.
    const bool isQuick = std::is_same_v<Record, SCompilerOutputPixelShader_LoomA> && level == OPTIMIZER_LEVEL::LEVEL_0;
    CPixelEntry<Record> entry(shader, state, factory, simdLevel, isQuick ? SIMD_LEVEL::SIMD8_ONLY : simdLevel);
    return entry.Run(isQuick ? OPTIMIZER_LEVEL::LEVEL_1 : level, output);
}

template ErrorCode CompilePixelShader(CPixelShader&, OPTIMIZER_LEVEL, SIMD_LEVEL, const SPixelShaderInputState&,
                                      PixelDriverFactory&, SCompilerOutputPixelShader_LoomA*&);
template ErrorCode CompilePixelShader(CPixelShader&, OPTIMIZER_LEVEL, SIMD_LEVEL, const SPixelShaderInputState&,
                                      PixelDriverFactory&, SCompilerOutputPixelShader_LoomC*&);
template ErrorCode CompilePixelShader(CPixelShader&, OPTIMIZER_LEVEL, SIMD_LEVEL, const SPixelShaderInputState&,
                                      PixelDriverFactory&, SCompilerOutputPixelShader_LoomD*&);

ErrorCode CPixelShader::Compile_LoomA(OPTIMIZER_LEVEL level, SIMD_LEVEL simdLevel, const SPixelShaderInputState& state,
                                      SCompilerOutputPixelShader_LoomA*& output)
{
    return CompilePixelShader(*this, level, simdLevel, state, CreatePixelShaderCompileDriver, output);
}

ErrorCode CPixelShader::Compile_LoomC(OPTIMIZER_LEVEL level, SIMD_LEVEL simdLevel, const SPixelShaderInputState& state,
                                      SCompilerOutputPixelShader_LoomC*& output)
{
    return CompilePixelShader(*this, level, simdLevel, state, CreatePixelShaderCompileDriver, output);
}

ErrorCode CPixelShader::Compile_LoomD(OPTIMIZER_LEVEL level, SIMD_LEVEL simdLevel, const SPixelShaderInputState& state,
                                      SCompilerOutputPixelShader_LoomD*& output)
{
    return CompilePixelShader(*this, level, simdLevel, state, CreatePixelShaderCompileDriver, output);
}

} // namespace TARN
