#include "drivers/compute/compute_driver.h"

#include "compiler/shader/stages/compute_shader.h"
#include "drivers/kernel_finishing.h"
#include "il/indexed_temporary_decl.h"
#include "native/kernel/stage_kernels.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "support/status.h"
#include "translate/stages/stage_translators.h"

#include <tarn/shader_input_decl.h>

#include <algorithm>
#include <cmath>

namespace TARN
{
namespace
{

constexpr uint32_t g_cMaxSimd32Instructions = 4096;
constexpr uint32_t g_cMaxOpenCLSimd32Instructions = 2048;
constexpr uint32_t g_cMaxSimd16Instructions = 8192;
constexpr uint32_t g_cMaxSimd32PrivateMemory = 256;
constexpr uint32_t g_cMinSimd32Group = 16;
constexpr uint32_t g_cMinSimd16Group = 8;
/// SIMD32 is tried first for a group that fills more than this share of what SIMD16 threads can hold.
constexpr uint32_t g_cWideGroupPercent = 85;
/// The LoomA split of a group into SIMD8 threads: rows of at most this many threads.
constexpr uint32_t g_cMaxSplitRows = 64;
/// LoomD runs groups wider than this at SIMD16 at least.
constexpr uint32_t g_cLoomDNarrowGroupLimit = 512;
/// The allocation step of the pipeline: its first register class, then the stage.
constexpr uint32_t g_cComputeAllocatorParameter = 4;

uint32_t AtLeastOne(uint32_t value)
{
    return std::max(value, 1u);
}

/// In mode 0 only the switches that leave the width's demand alone survive a retry: split clustering, pressure
/// scheduling, and private memory promotion up to SIMD16.
SPassDisableSwitches SurvivingSwitches(const SOptimizerResult& result, PIPELINE_MODE mode, uint32_t simdWidth)
{
    SPassDisableSwitches switches = result.RequestedSwitches();
    if (mode == PIPELINE_MODE::STOP_OVER_BUDGET)
    {
        switches.sinking = switches.loopHoisting = switches.samplerHoisting = switches.divergentUniforms = false;
        switches.privateMemory = switches.privateMemory && simdWidth <= 16;
    }
    return switches;
}

} // namespace

CComputeShaderCompileDriver::CComputeShaderCompileDriver(const CTarget& target, CComputeShader& shader,
                                                         const SComputeDispatchRecord& dispatch)
    : CComputeStageDriver(target, &shader), m_program(shader), m_clientRecord(dispatch)
{
}

CComputeShaderCompileDriver::~CComputeShaderCompileDriver() = default;

CComputeShader& CComputeShaderCompileDriver::Shader() const
{
    return static_cast<CComputeShader&>(*m_shader);
}

const SComputeShaderData& CComputeShaderCompileDriver::Data() const
{
    return Shader().GetComputeData();
}

bool CComputeShaderCompileDriver::IsOpenCL() const
{
    return m_shader->GetClient() == CLIENT::OPENCL;
}

ErrorCode CComputeShaderCompileDriver::Initialize()
{
    m_nativeKernel = CreateComputeNativeKernel(m_target, m_program);
    TARN_TRY_ALLOC(m_nativeKernel);
    m_attemptKernelBuffer = MakeOwned<CChunkBuffer>();
    TARN_TRY_ALLOC(m_attemptKernelBuffer);
    TARN_TRY(CompileWithSimdChoice());
    TARN_TRY(m_shader->CompressInstructionLists());
    FillResults();
    return ErrorCode::Ok();
}

// ---- The thread group

uint32_t CComputeShaderCompileDriver::GetThreadGroupSize() const
{
    const SComputeShaderData& data = Data();
    if (data.isGroupSizeDeclared)
        return data.groupSize[0] * data.groupSize[1] * data.groupSize[2];
    if (data.isGroupSizeVariable && IsOpenCL())
        return std::min(8 * GetThreadCapacity(), g_cMaxThreadGroupSize);
    return 0;
}

bool CComputeShaderCompileDriver::SpansSeveralThreadsAtWidth(uint32_t width) const
{
    const SComputeShaderData& data = Data();
    if (data.usesSyncVote)
        return true;
    const uint32_t groupSize = GetThreadGroupSize();
    if (!data.synchronizesThreads || (width != 8 && width != 16 && width != 32) || groupSize < 1 ||
        groupSize > g_cMaxThreadGroupSize)
        return false;
    return DivideRoundingUp(groupSize, width) > 1;
}

uint32_t CComputeShaderCompileDriver::GetThreadCapacity() const
{
    const SHardwareCapabilities& capabilities = m_target.GetCapabilities();
    return capabilities.threadsPerUnit * capabilities.minUnitsPerSubslice;
}

uint32_t CComputeShaderCompileDriverLoomD::GetThreadCapacity() const
{
    if (m_target.GetProductFamily() == PRODUCT_FAMILY::JOV && GetClientThreadLimitFlag())
        return GetThreadBudget();
    return CComputeShaderCompileDriverLoomC::GetThreadCapacity();
}

uint32_t CComputeShaderCompileDriverLoomD::GetThreadBudget() const
{
    const SHardwareCapabilities& capabilities = m_target.GetCapabilities();
    const uint32_t budget = capabilities.pooledUnitCount * capabilities.threadsPerUnit;
    return m_clientRecord.threadLimit != 0 ? std::min(budget, m_clientRecord.threadLimit) : budget;
}

// ---- The width choice

void CComputeShaderCompileDriver::AdjustStartSimdWidth(SDispatchShape& shape)
{
    if (m_startSimdWidth == 32 && m_target.GetProductFamily() != PRODUCT_FAMILY::RESERVED_15 && !SpansSeveralThreadsAtWidth(32))
        m_startSimdWidth = 16;
    if (m_startSimdWidth == 16 && !SpansSeveralThreadsAtWidth(16))
    {
        const uint32_t groupSize = GetThreadGroupSize();
        const uint32_t rows = groupSize / 8;
        if (groupSize % 8 != 0 && rows + 1 <= g_cMaxSplitRows)
        {
            m_startSimdWidth = 8;
        }
        else if (groupSize % 8 == 0 && rows > g_cMaxSplitRows)
        {
            // Splits the group into a rectangle of SIMD8 threads, when the row count has a divisor.
            const auto root = static_cast<uint32_t>(std::lround(std::sqrt(static_cast<float>(rows))));
            uint32_t divisor = rows % 2 == 0 ? 2 : 0;
            for (uint32_t candidate = 3; divisor == 0 && candidate <= root; ++candidate)
            {
                if (rows % candidate == 0)
                    divisor = candidate;
            }
            if (divisor != 0)
            {
                m_startSimdWidth = 8;
                shape = {divisor - 1, rows / divisor - 1, 0};
            }
        }
    }
    if (m_startSimdWidth < 16 && Data().usesLaneWindow)
        m_startSimdWidth = 16;
}

void CComputeShaderCompileDriverLoomB::AdjustStartSimdWidth(SDispatchShape&)
{
    if (GetStartSimdWidth() < 16 && Data().usesLaneWindow)
        SetStartSimdWidth(16);
}

void CComputeShaderCompileDriverLoomD::AdjustStartSimdWidth(SDispatchShape&)
{
    if (GetStartSimdWidth() < 16 && (Data().usesLaneWindow || (GetThreadGroupSize() & ~7u) > g_cLoomDNarrowGroupLimit))
        SetStartSimdWidth(16);
}

SSimdAttempts CComputeShaderCompileDriver::SelectSimdAttempts(uint32_t groupSize, uint32_t wideLimit)
{
    SSimdAttempts attempts;
    if (!IsOpenCL())
    {
        if (m_startSimdWidth == 16 && SpansSeveralThreadsAtWidth(16) && groupSize > wideLimit * g_cWideGroupPercent / 100)
            attempts.try32 = true;
        else if (m_startSimdWidth == 32)
            attempts.try32 = true;
        else
            attempts.try16 = true;
    }
    else
    {
        switch (Data().requiredSimdWidth)
        {
        case 8: attempts.try8 = true; break;
        case 16: attempts.try16 = true; break;
        case 32: attempts.try32 = true; break;
        default: attempts.try32 = true; break;
        }
        const uint32_t required = Data().requiredSimdWidth;
        m_startSimdWidth = required == 16 || required == 32 ? required : 8;
    }

    const auto& [prefers8, prefers16, prefers32] = Data().simdPreferences;
    if (attempts.try32 && m_startSimdWidth <= 16 && prefers32 < prefers16)
        attempts = {.try16 = true};
    if (attempts.try32 && m_startSimdWidth == 8 && prefers32 < prefers8)
        attempts = {.try8 = true};
    if (attempts.try16 && m_startSimdWidth == 8 && prefers16 < prefers8)
        attempts = {.try8 = true};
    return attempts;
}

SIMD_FALLBACK_REASON CComputeShaderCompileDriver::CheckSimd32() const
{
    const SComputeShaderData& data = Data();
    if (data.usesIeeeMath || data.usesLaneShuffles || data.usesBlockBufferAccess || data.forbidsWideSimd)
        return SIMD_FALLBACK_REASON::EXCLUDED_BY_FEATURE;
    const uint32_t instructionLimit = IsOpenCL() ? g_cMaxOpenCLSimd32Instructions : g_cMaxSimd32Instructions;
    if (m_shader->GetInstructionCount() > instructionLimit)
        return SIMD_FALLBACK_REASON::TOO_MANY_INSTRUCTIONS;
    if (data.privateMemorySize > g_cMaxSimd32PrivateMemory)
        return SIMD_FALLBACK_REASON::TOO_MUCH_PRIVATE_MEMORY;
    if (data.isGroupSizeDeclared &&
        AtLeastOne(data.groupSize[0]) * AtLeastOne(data.groupSize[1]) * AtLeastOne(data.groupSize[2]) <= g_cMinSimd32Group)
        return SIMD_FALLBACK_REASON::GROUP_TOO_SMALL;
    return SIMD_FALLBACK_REASON::NONE;
}

SIMD_FALLBACK_REASON CComputeShaderCompileDriver::CheckSimd16() const
{
    const SComputeShaderData& data = Data();
    if (data.forbidsWideSimd)
        return SIMD_FALLBACK_REASON::EXCLUDED_BY_FEATURE;
    if (m_shader->GetInstructionCount() > g_cMaxSimd16Instructions)
        return SIMD_FALLBACK_REASON::TOO_MANY_INSTRUCTIONS;
    if (data.isGroupSizeDeclared &&
        AtLeastOne(data.groupSize[0]) * AtLeastOne(data.groupSize[1]) * AtLeastOne(data.groupSize[2]) <= g_cMinSimd16Group)
        return SIMD_FALLBACK_REASON::GROUP_TOO_SMALL;
    return SIMD_FALLBACK_REASON::NONE;
}

ErrorCode CComputeShaderCompileDriver::CompileWithSimdChoice()
{
    const uint32_t capacity = GetThreadCapacity();
    const uint32_t groupSize = GetThreadGroupSize();
    m_startSimdWidth = groupSize <= 8 * capacity ? 8 : groupSize <= 16 * capacity ? 16 : 32;
    SDispatchShape split;
    AdjustStartSimdWidth(split);
    SSimdAttempts attempts = SelectSimdAttempts(groupSize, 16 * capacity);

    ErrorCode status = ErrorCode::Ok();
    SIMD_FALLBACK_REASON reason = SIMD_FALLBACK_REASON::NONE;
    if (attempts.try32)
    {
        status = TryCompileWide(32, reason);
        attempts.try16 = status.Succeeded() && reason != SIMD_FALLBACK_REASON::NONE;
    }
    if (attempts.try16)
    {
        status = TryCompileWide(16, reason);
        attempts.try8 = status.Succeeded() && reason != SIMD_FALLBACK_REASON::NONE;
    }
    if (attempts.try8)
        status = CompileSimd8();
    if (status.Succeeded())
    {
        m_dispatchShape = m_simdWidth == 8 && split.first != 0
                              ? split
                              : SDispatchShape{0, DivideRoundingUp(groupSize, m_simdWidth) - (groupSize != 0 ? 1 : 0), 0};
        status = FinishKeptAttempt();
    }
    DetachKernelBuffer(*m_nativeKernel);
    return status;
}

ErrorCode CComputeShaderCompileDriver::JudgeWideAttempt(uint32_t width, bool isForced, const SWideAttemptOutcome& outcome,
                                                        SIMD_FALLBACK_REASON& reason)
{
    reason = SIMD_FALLBACK_REASON::NONE;
    // The stage layer refuses what it cannot translate at a width; a narrower one may still take it.
    if (!isForced && outcome.isRefused)
    {
        reason = SIMD_FALLBACK_REASON::EXCLUDED_BY_FEATURE;
        return ErrorCode::Ok();
    }
    if (outcome.status.Succeeded() && !isForced)
    {
        // At SIMD16 spills alone keep the width.
        if (width == 32 && outcome.spills)
            reason = SIMD_FALLBACK_REASON::SPILLED;
        else if (outcome.isUnderPressure)
            reason = SIMD_FALLBACK_REASON::REGISTER_PRESSURE;
    }
    if (isForced)
        return outcome.status;
    if (outcome.status.IsOutOfMemory())
    {
        reason = SIMD_FALLBACK_REASON::OUT_OF_MEMORY;
        return ErrorCode::Ok();
    }
    if (outcome.retryRequested)
    {
        reason = SIMD_FALLBACK_REASON::RETRY_REQUESTED;
        return ErrorCode::Ok();
    }
    return outcome.status;
}

ErrorCode CComputeShaderCompileDriver::TryCompileWide(uint32_t width, SIMD_FALLBACK_REASON& reason)
{
    reason = SIMD_FALLBACK_REASON::NONE;
    const bool isForced = m_startSimdWidth == width;
    const SIMD_FALLBACK_REASON check = width == 32 ? CheckSimd32() : CheckSimd16();
    if (check == SIMD_FALLBACK_REASON::EXCLUDED_BY_FEATURE && isForced && width == 32)
        return TARN_FAIL("the shader cannot run at SIMD32, which its thread group needs");
    if (check != SIMD_FALLBACK_REASON::NONE && !isForced)
    {
        reason = check;
        return ErrorCode::Ok();
    }

    SWideAttemptOutcome outcome;
    const PIPELINE_MODE mode = isForced ? PIPELINE_MODE::ALLOCATE_ANYWAY : PIPELINE_MODE::STOP_OVER_BUDGET;
    const PROGRAM_PART part = width == 32 ? PROGRAM_PART::COMPUTE_SIMD32 : PROGRAM_PART::COMPUTE_SIMD16;
    outcome.status = CompileAttempt(part, mode, 16, width / 16, 2, outcome.retryRequested);
    outcome.isRefused = m_isTranslationRefused;
    outcome.spills = m_spillRegisterCount != 0;
    outcome.isUnderPressure = m_registerPressureFlag;
    const ErrorCode status = JudgeWideAttempt(width, isForced, outcome, reason);
    if (status.Succeeded() && reason == SIMD_FALLBACK_REASON::NONE)
        m_simdWidth = width;
    return status;
}

ErrorCode CComputeShaderCompileDriver::CompileSimd8()
{
    bool retryRequested = false;
    TARN_TRY(CompileAttempt(PROGRAM_PART::COMPUTE_SIMD8, PIPELINE_MODE::ALLOCATE_ANYWAY, 8, 1, 1, retryRequested));
    m_simdWidth = 8;
    return ErrorCode::Ok();
}

ErrorCode CComputeShaderCompileDriver::CompileAttempt(PROGRAM_PART part, PIPELINE_MODE mode, uint32_t instanceWidth,
                                                      uint32_t instances, uint32_t rows, bool& retryRequested)
{
    m_isTranslationRefused = false;
    m_nativeKernel->SetSimdWidth(instanceWidth * instances);
    m_attemptKernelBuffer = MakeOwned<CChunkBuffer>();
    TARN_TRY_ALLOC(m_attemptKernelBuffer);
    m_nativeKernel->SetBuffer(m_attemptKernelBuffer.Get());
    m_nativeKernel->SetProgramPart(part);
    const ErrorCode status = CompileAtWidth(mode, instanceWidth, instances, rows, retryRequested);
    m_nativeKernel->Reset();
    return status;
}

ErrorCode CComputeShaderCompileDriver::CompileAtWidth(PIPELINE_MODE mode, uint32_t instanceWidth, uint32_t instances,
                                                      uint32_t rows, bool& retryRequested)
{
    const SComputeShaderData& data = Data();
    const bool keepsBarrierRegister =
        !IsOpenCL() && m_target.Has(WORKAROUND::COMPUTE_KEEP_BARRIER_REGISTER) && SpansSeveralThreadsAtWidth(instanceWidth);
    const uint32_t simdWidth = instanceWidth * instances;
    const SHardwareCapabilities& capabilities = m_target.GetCapabilities();
    // The allocators read the register budget from the second word.
    const uint32_t allocationParameters[2] = {0, capabilities.generalRegisterCount};

    SPassDisableSwitches switches;
    SOptimizerResult result;
    CRefPtr<CSimdRegisterMapCompute> map;
    CRefPtr<CComputeShaderTranslator> translator;
    CRefPtr<COptimizer> optimizer;
    ErrorCode status = ErrorCode::Ok();
    retryRequested = false;
    for (bool isRetry = true; isRetry;)
    {
        isRetry = false;
        m_optimizerResult = 0;
        m_spillRegisterCount = 0;
        optimizer = nullptr;
        translator = nullptr;
        const std::array<uint32_t, CSimdRegisterMapCompute::SLOT_TABLE_PAIRS> slotTables = {
            CountDeclared(data.sharedMemory.Get()), CountDeclared(data.privateMemory.Get()),
            CountDeclared(data.auxiliaryRange.Get()), CountDeclared(m_shader->GetConstantBufferDeclarations())};
        TARN_TRY(CreateOwnedRegisterMap(map, instances, rows, CountDeclared(m_shader->GetTemporaryDeclarations()),
                                        CountDeclared(m_shader->GetInputDeclarations()),
                                        CountDeclared(m_shader->GetIndexedTemporaryArrayDeclarations()),
                                        CountDeclared(data.pointerRegisters.Get()), slotTables));
        m_simdWidth = simdWidth;

        TARN_TRY(Translate(instanceWidth, keepsBarrierRegister, *map, translator, optimizer));

        result = {};
        const SPipelineArguments arguments = {.mode = mode,
                                              .switches = switches,
                                              .allocationParameters = allocationParameters,
                                              .budget = capabilities.generalRegisterCount,
                                              .allocatorParameter = g_cComputeAllocatorParameter,
                                              .stage = SHADER_TYPE::COMPUTE,
                                              .simdWidth = simdWidth};
        status = optimizer->Run(arguments, result);
        m_optimizerResult = result.secondLimitUsed;
        m_optimizerResultFlag = result.peepholeOutputs[0] != 0;

        // The width is compiled again without the passes that raised the demand; a request that no switch survives, or
        // that comes with the final verdict, stays unanswered and sends a wide attempt narrower.
        const bool requestsRetry = (result.isOverBudget || status.IsOutOfMemory()) && result.HasAnyReport();
        const SPassDisableSwitches surviving = SurvivingSwitches(result, mode, simdWidth);
        isRetry = requestsRetry && !result.givesUp && surviving.IsAnySet();
        // The stage layer also asks for another width where its lowering cannot serve this one.
        retryRequested = (requestsRetry && !isRetry) || result.targetExpansionOutput != 0;
        if (isRetry)
        {
            status = ErrorCode::Ok();
            switches = surviving;
        }
    }
    TARN_TRY(status);
    m_threadIdLayout = optimizer->GetThreadLayoutDimension();

    m_registerPressureFlag = result.givesUp || (result.isOverBudget && mode == PIPELINE_MODE::STOP_OVER_BUDGET);
    if (keepsBarrierRegister)
        m_barrierRegister = optimizer->FindBarrierRegister(m_barrierRegister);
    m_translatorFlag = translator->UsesResourceIndex();
    if (m_shader->GetOptions().IsOn(OPTION::MARK_MOSTLY_I64_PROGRAMS) && optimizer->IsMostly64BitInteger())
        optimizer->SetBlockLoweringFlag();
    if (m_registerPressureFlag)
        return ErrorCode::Ok();

    m_spillRegisterCount = map->MemoryLayout().Total() + map->GetSpillSlotCount();
    TARN_TRY(optimizer->EmitNative(*m_nativeKernel));
    m_kernelInfo = m_nativeKernel->GetUsedSurfaceMask();
    TARN_TRY(m_nativeKernel->ResolveBranches(0, &m_shader->GetOptions()));
    m_kernelFlag = m_kernelFlag || m_nativeKernel->UsesMemoryPort();
    return ErrorCode::Ok();
}

ErrorCode CComputeShaderCompileDriver::Translate(uint32_t instanceWidth, bool keepsBarrierRegister, CSimdRegisterMapCompute& map,
                                                 CRefPtr<CComputeShaderTranslator>& translator, CRefPtr<COptimizer>& optimizer)
{
    m_isTranslationRefused = false;
    // The translator works one instance at a time: a 32-lane program is two instances of 16.
    ErrorCode status = CreateComputeShaderTranslator(translator, m_target.GetWorkarounds(), m_target.GetPlatform(), instanceWidth,
                                                     Shader(), 0, map, *m_nativeKernel);
    if (status.Succeeded())
    {
        translator->SetBarrierWorkaround(keepsBarrierRegister);
        translator->SetThreadGroupPayloadSize(GetThreadGroupPayloadSize());
        status = COptimizer::Create(m_shader, *translator->GetOptimizerServices(), m_target.GetPlatform(), map, optimizer);
    }
    m_isTranslationRefused = !status.Succeeded() && !status.IsOutOfMemory();
    return status;
}

// ---- The kept attempt

ErrorCode CComputeShaderCompileDriver::FinishKeptAttempt()
{
    CNativeKernel& kernel = *m_nativeKernel;
    kernel.SetBuffer(m_attemptKernelBuffer.Get());
    const uint32_t widthIndex = m_simdWidth == 32 ? 2 : m_simdWidth == 16 ? 1 : 0;
    const PROGRAM_PART part = m_simdWidth == 32   ? PROGRAM_PART::COMPUTE_SIMD32
                              : m_simdWidth == 16 ? PROGRAM_PART::COMPUTE_SIMD16
                                                  : PROGRAM_PART::COMPUTE_SIMD8;
    TARN_TRY(RunWidthFinishingPasses(kernel, *m_shader, {.part = part, .widthIndex = widthIndex}));
    TARN_TRY(RunKernelFinishingPasses(kernel, *m_shader, widthIndex, true));
    TARN_TRY(ResolveShaderLinkage(kernel, *m_shader));
    TARN_TRY(AppendKernelPadding(*m_attemptKernelBuffer));
    return FinishKernel();
}

ErrorCode CComputeShaderCompileDriver::FinishKernel()
{
    uint32_t size = 0;
    TARN_TRY(AppendAlignedKernel(m_kernelBuffer, *m_attemptKernelBuffer, m_target.GetCapabilities().kernelAlignment, size));
    ComputeBindingTableInfo();
    SetScratchSizeFromSpill(m_spillRegisterCount, true);
    return ErrorCode::Ok();
}

void CComputeShaderCompileDriver::FillResults()
{
    SComputeDriverResults& results = m_results;
    results.simdWidth = m_simdWidth;
    results.threadGroupTotal = GetThreadGroupSize();
    results.needsBarrier = SpansSeveralThreadsAtWidth(m_simdWidth);
    results.localIdsFirst = m_localIdsFirst;
    results.constantReadLength = GetConstantRegisterCount();
    results.payloadReadLength = GetPerThreadPayloadRegisterCount();
    results.openGLConstantCount = m_payloadRegisterCount;
    results.auxiliaryResult = m_optimizerResult;
    results.optimizerResultFlag = m_optimizerResultFlag;
    results.translatorResultFlag = m_translatorFlag;
    results.walkOrder = m_threadIdLayout <= static_cast<uint32_t>(THREAD_WALK_ORDER::Z_FIRST)
                            ? static_cast<THREAD_WALK_ORDER>(m_threadIdLayout)
                            : THREAD_WALK_ORDER::UNDECIDED;
}

// ---- Factories

ErrorCode CreateComputeShaderCompileDriver(const CTarget& target, CComputeShader& shader, const SComputeDispatchRecord& dispatch,
                                           const SComputeShaderKey&, CRefPtr<CComputeStageDriver>& driver)
{
    switch (target.GetRenderCoreFamily())
    {
    case RENDER_CORE_FAMILY::LOOM_A: return MakeInitialized<CComputeShaderCompileDriver>(driver, target, shader, dispatch);
    case RENDER_CORE_FAMILY::LOOM_B: return MakeInitialized<CComputeShaderCompileDriverLoomB>(driver, target, shader, dispatch);
    case RENDER_CORE_FAMILY::LOOM_C: return MakeInitialized<CComputeShaderCompileDriverLoomC>(driver, target, shader, dispatch);
    default: driver = nullptr; return TARN_FAIL("no compute driver serves the render core family");
    }
}

ErrorCode CreateComputeShaderCompileDriverLoomD(const CTarget& target, CComputeShader& shader,
                                                const SComputeDispatchRecord& dispatch, const SComputeShaderKey&,
                                                CRefPtr<CComputeStageDriver>& driver)
{
    constexpr RENDER_CORE_FAMILY cores[] = {RENDER_CORE_FAMILY::LOOM_D};
    return MakeDriverIfServed<CComputeShaderCompileDriverLoomD>(cores, "the LoomD compute driver serves LoomD only", target,
                                                                shader, dispatch, driver);
}

} // namespace TARN
