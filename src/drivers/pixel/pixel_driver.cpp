/*
 * Compiles one pixel shader into up to three kernels, of 8, 16 and 32 lanes, and joins them in one
 * buffer. A plan first says which widths are wanted; they are then compiled from narrow to wide,
 * because each wider one is judged by the register demand, spill or schedule ratio that a narrower
 * one left in the driver's width states. A width that does not pay off is dropped without an
 * error, simply by never being marked as compiled. Instrumented shaders may get a second, plain
 * compile appended to each kernel. Finishing passes, linkage, padding, assembly and the result
 * record follow in that order.
 */
#include "drivers/pixel/pixel_driver.h"

#include "compiler/shader/stages/pixel_shader.h"
#include "compiler/shader/stages/stage_declarations.h"
#include "compiler/target/register_layout.h"
#include "drivers/kernel_finishing.h"
#include "il/indexed_temporary_decl.h"
#include "il/output_decl.h"
#include "native/kernel/stage_kernels.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "regalloc/simd_maps/simd_pixel_register_map.h"
#include "support/status.h"
#include "translate/initialized_object.h"
#include "translate/stages/pixel/pixel_translator.h"
#include "translate/stages/stage_layer.h"
#include "translate/stages/stage_translators.h"

#include <tarn/shader_binding_decl.h>
#include <tarn/shader_input_decl.h>

#include <algorithm>
#include <optional>

namespace TARN
{
namespace
{

/// SIMD8, SIMD16, SIMD32.
struct SPixelWidth
{
    uint32_t simdWidth;
    uint32_t instances;
    uint32_t rows;
    PROGRAM_PART part;
};

// The rows stand in the order of the width indices below, which also select the width state, the
// linkage record and the row of indexed temporaries. Eight lanes times instances times rows gives
// the width: SIMD32 is 8 * 2 * 2, so it doubles the instances of SIMD16 and not its rows.
constexpr SPixelWidth g_cPixelWidths[] = {
    {8, 1, 1, PROGRAM_PART::PIXEL_SIMD8},
    {16, 1, 2, PROGRAM_PART::PIXEL_SIMD16},
    {32, 2, 2, PROGRAM_PART::PIXEL_SIMD32},
};

constexpr uint32_t g_cSimd8 = 0;
constexpr uint32_t g_cSimd16 = 1;
constexpr uint32_t g_cSimd32 = 2;

// Limits the shader's own instruction count, not that of the generated code. SIMD32 and the hint
// for wider kernels apply it for each client, SIMD16 just for the Direct3D clients that
// IsD3D10OrLaterClient names.
constexpr uint32_t g_cMaxWideInstructions = 8192;
/// Above this share of the budget at SIMD8, SIMD16 is not tried for Direct3D; above the second it is tried carefully.
constexpr uint32_t g_cSimd16SkipPercent = 85;
constexpr uint32_t g_cSimd16CarefulPercent = 75;
constexpr uint32_t g_cSuggestWiderPercent = 75;
constexpr uint32_t g_cShortIndexedInputs = 16;
/// SIMD32 needs the scheduler's ratio at SIMD16 to reach this factor times the threads of a unit.
constexpr float g_cSimd32RatioFactor = 1.5f;
constexpr uint32_t g_cMinSimd32Units = 6;
constexpr uint32_t g_cSimd32StoragePerThread = 128;

} // namespace

// Works by taking widths away from the default plan: first by the requested level, then by what
// the shader allows, and last by the rules between widths. The order matters, since the final
// repairs look at what the earlier steps left.
ErrorCode PlanPixelWidths(SIMD_LEVEL level, const SPixelWidthFacts& facts, SPixelWidthPlan& plan)
{
    plan = {};
    switch (level)
    {
    case SIMD_LEVEL::SIMD8_ONLY: plan.want16 = plan.want32 = false; break;
    case SIMD_LEVEL::WIDE_ONLY:
        // Asking for wide kernels alone contradicts a shader that can run at SIMD8 alone, so this
        // pair is not accepted.
        TARN_REQUIRE(!facts.isSimd8Only);
        plan.want8 = false;
        break;
    default:
        if (facts.isSimd8Only)
            plan.want16 = plan.want32 = false;
        break;
    }
    if (facts.isSimd16Only)
    {
        TARN_REQUIRE(!facts.isSimd8Only);
        plan.want8 = plan.want32 = false;
    }
    // SIMD32 is judged by the demand and schedule ratio of the SIMD16 kernel, so it cannot be
    // wanted without it.
    if (plan.want32 && !plan.want16)
        plan.want32 = false;
    // Keeps the plan from ending up empty. With SIMD8_ONLY and a shader limited to SIMD16, the
    // level clears 16 and 32, the shader's limit clears 8, and SIMD8 is put back here.
    if (!plan.want8 && !plan.want16 && level != SIMD_LEVEL::WIDE_ONLY)
        plan.want8 = true;
    // The optimizer is handed over from SIMD8 to SIMD16, so keeping it makes sense only when both
    // are wanted.
    plan.keepsOptimizer = plan.want8 && plan.want16;
    // Mode 1 allocates even over the budget. It is chosen where SIMD16 stands in for the SIMD8
    // kernel that the plan has ruled out; in mode 0 an over-budget run stops and emits nothing.
    plan.mode16 = level == SIMD_LEVEL::ALL_WIDTHS && !plan.want8 ? 1 : 0;
    return ErrorCode::Ok();
}

CPixelShaderCompileDriver::CPixelShaderCompileDriver(const CTarget& target, CPixelShader& shader, SIMD_LEVEL level,
                                                     const SPixelShaderInputState& inputState)
    : CPixelStageDriver(target, &shader), m_simdLevel(level), m_inputState(inputState), m_program(shader)
{
    m_scan.perSampleInputs = inputState.shadesPerSample != 0;
}

CPixelShaderCompileDriver::~CPixelShaderCompileDriver() = default;

CPixelShader& CPixelShaderCompileDriver::Shader() const
{
    // The cast holds because the constructor takes a CPixelShader and hands that same object to
    // the base class.
    return static_cast<CPixelShader&>(*m_shader);
}

const SPixelShaderData& CPixelShaderCompileDriver::Data() const
{
    return Shader().GetPixelData();
}

bool CPixelShaderCompileDriver::IsD3D10OrLaterClient() const
{
    // Decides whether CompilePixelSimd16 weighs the SIMD8 demand and the instruction count before
    // it tries the wider kernel. For other clients those two tests are skipped.
    return m_shader->GetClient() == CLIENT::D3D10 || m_shader->GetClient() == CLIENT::D3D12;
}

ErrorCode CPixelShaderCompileDriver::Initialize()
{
    m_nativeKernel = CreatePixelNativeKernel(m_target, m_program);
    TARN_TRY_ALLOC(m_nativeKernel);
    for (SWidthState& width : m_widths)
    {
        width.code = MakeOwned<CChunkBuffer>();
        TARN_TRY_ALLOC(width.code);
    }
    // The status is held back so that the native kernel lets go of its buffer on failure as well;
    // it has been pointed at the code buffers of the widths.
    const ErrorCode status = CompileAllWidths();
    DetachKernelBuffer(*m_nativeKernel);
    TARN_TRY(status);
    TARN_TRY(m_shader->CompressInstructionLists());
    // Has to follow CompileAllWidths, whose last step, AssembleKernels, sets the kernel sizes that
    // are reported here.
    FillResults();
    return ErrorCode::Ok();
}

ErrorCode CPixelShaderCompileDriver::CompileAllWidths()
{
    m_stageOutputValue = Data().discardsPixels;
    const CShaderFunctionList* phases = m_shader->GetFunctionList(FUNCTION_LIST::PHASES);
    // The optimizer translates the shading phases but emits only the main function, so a kernel would leave their code
    // out (and before LoomD end the thread nowhere): such a shader is refused rather than compiled wrong.
    if (phases && phases->GetCount() != 0)
        return TARN_FAIL("the kernel has no place for the shading phases of a pixel program");
    if ((!phases || phases->GetCount() == 0) && Data().hasSampleInterpolation)
        m_scan.perSampleInputs = true;
    TARN_TRY(ScanPixelInputs());

    SPixelWidthPlan plan;
    // A shader with a clear type is planned as SIMD16 only, unless the level asks for SIMD8 only.
    TARN_TRY(PlanPixelWidths(m_simdLevel, {IsSimd8Only(), Data().clearShaderType != CLEAR_PS::NONE}, plan));
    // A copy, because what SIMD8 finds may still forbid the handover that the plan allows.
    bool keep = plan.keepsOptimizer;
    m_wants8 = plan.want8;
    if (plan.want8)
        TARN_TRY(CompilePixelSimd8(keep));
    // The two flags were set by the SIMD8 compile just above. On targets with the matching
    // workaround, a program that forwards samples must not carry its optimizer over, so SIMD16
    // then starts with a fresh one.
    if ((m_target.Has(WORKAROUND::NO_SIMD16_FULL_SAMPLE_FORWARDING) && m_simd8ForwardsFullSample) ||
        (m_target.Has(WORKAROUND::NO_SIMD16_NARROW_SAMPLE_FORWARDING) && m_simd8ForwardsNarrowSample))
        keep = false;
    if (plan.want16)
        TARN_TRY(CompilePixelSimd16(plan.mode16, keep));
    if (plan.want32)
        TARN_TRY(CompilePixelSimd32(0, keep));
    // SIMD16 may return before it takes the kept optimizer, for instance when SIMD8 spilled, so
    // whatever is left is dropped here.
    ReleaseKeptOptimizer();

    if (m_shader->GetOptions().IsOn(OPTION::REMOVE_UNUSED_INPUTS))
        m_shader->RestrictInputMasks(m_componentMasks);
    // The second pass follows the decision actually reached, not the one first planned.
    plan.keepsOptimizer = keep;
    // Runs before the loop below, so that the finishing passes see each width's kernel with its
    // plain part already appended.
    TARN_TRY(CompileSecondPass(plan));

    const bool patchesKernelType = m_shader->GetInstrumentationBlock().IsPatched();
    for (uint32_t index = 0; index < g_cWidthCount; ++index)
    {
        // A width that was tried and dropped leaves no call sites to resolve.
        if (!m_widths[index].isCompiled)
        {
            m_nativeKernel->ClearLinkageRecord(index);
            continue;
        }
        m_nativeKernel->SetBuffer(m_widths[index].code.Get());
        m_nativeKernel->SetLinkageRecordIndex(index);
        TARN_TRY(RunKernelFinishingPasses(*m_nativeKernel, *m_shader, index, patchesKernelType));
    }
    // Comes after the loop, when each compiled width has been through its finishing passes and the
    // records of dropped widths are cleared. Padding is appended after that, to the finished code.
    TARN_TRY(ResolveShaderLinkage(*m_nativeKernel, *m_shader));
    for (SWidthState& width : m_widths)
    {
        if (width.isCompiled)
            TARN_TRY(AppendKernelPadding(*width.code));
    }
    return AssembleKernels();
}

// ---- One width

ErrorCode CPixelShaderCompileDriver::CompileWidthInto(uint32_t index, uint32_t mode, bool keep, SWidthOutcome& outcome)
{
    const SPixelWidth& width = g_cPixelWidths[index];
    m_nativeKernel->SetSimdWidth(width.simdWidth);
    m_nativeKernel->SetBuffer(m_widths[index].code.Get());
    m_nativeKernel->SetProgramPart(width.part);
    // Each width records its interface call sites and function bodies in a linkage record of its own.
    m_nativeKernel->ClearLinkageRecord(index);
    m_nativeKernel->SetLinkageRecordIndex(index);
    // Held rather than returned at once, so that the native kernel is reset for the next width on
    // failure too.
    const ErrorCode status = CompilePixelWidth(mode, index, keep, outcome);
    m_nativeKernel->Reset();
    // Recorded even if the caller goes on to reject the width; readers therefore check isCompiled
    // before they rely on it.
    m_widths[index].registerDemand = outcome.registerDemand;
    m_widths[index].instructionCount = m_widths[index].code->Size() / sizeof(SNativeWord);
    return status;
}

ErrorCode CPixelShaderCompileDriver::FinishWidth(uint32_t index)
{
    // This mark is what makes a width count: the finishing loop, padding and assembly skip widths
    // without it. Callers reach this point only after they have accepted the outcome.
    m_widths[index].isCompiled = true;
    // CompileWidthInto has reset the native kernel, so the buffer is set again for the finishing
    // passes.
    m_nativeKernel->SetBuffer(m_widths[index].code.Get());
    const SKernelFinishing finishing = {.part = g_cPixelWidths[index].part,
                                        .widthIndex = index,
                                        .isPixel = true,
                                        .scheduleRatio = index == g_cSimd16 ? &m_scheduleRatioSimd16 : nullptr};
    return RunWidthFinishingPasses(*m_nativeKernel, *m_shader, finishing);
}

ErrorCode CPixelShaderCompileDriver::CompilePixelSimd8(bool keep)
{
    SWidthOutcome outcome;
    // Mode 1 allocates whatever the budget, and nothing here rejects the outcome: SIMD8 is the
    // kernel that the wider ones are measured against and may fall back to.
    TARN_TRY(CompileWidthInto(g_cSimd8, 1, keep, outcome));
    SWidthState& width = m_widths[g_cSimd8];
    width.spill = outcome.spill;
    width.registersUsed = outcome.registersUsed;
    m_simd8ForwardsFullSample = outcome.forwardsFullSample;
    m_simd8ForwardsNarrowSample = outcome.forwardsNarrowSample;
    return FinishWidth(g_cSimd8);
}

ErrorCode CPixelShaderCompileDriver::CompilePixelSimd16(uint32_t mode, bool keep)
{
    const SWidthState& simd8 = m_widths[g_cSimd8];
    // A SIMD8 kernel that already spills would only fare worse with twice the lanes. Without a
    // SIMD8 kernel there is nothing to judge by, and SIMD16 is tried.
    bool isWorthTrying = !(simd8.isCompiled && simd8.spill > 0);
    if (IsD3D10OrLaterClient())
    {
        if (isWorthTrying && simd8.isCompiled)
        {
            // The limits use integer division. With a budget of 128 they are 108 and 96: a demand
            // of 109 skips SIMD16, 97 to 108 tries it with the three passes below switched off,
            // and 96 or less leaves the switches as they are.
            if (simd8.registerDemand > Budget() * g_cSimd16SkipPercent / 100)
            {
                isWorthTrying = false;
            }
            else if (simd8.registerDemand > Budget() * g_cSimd16CarefulPercent / 100)
            {
                m_requestFlags.loopHoisting = true;
                m_requestFlags.samplerHoisting = true;
                m_requestFlags.privateMemory = true;
            }
        }
        if (m_shader->GetInstructionCount() > g_cMaxWideInstructions)
            isWorthTrying = false;
    }
    // Returning success without FinishWidth leaves the width unmarked, which drops it while the
    // compile goes on.
    if (!isWorthTrying || HasShortIndexedInputs() || m_shader->HasFlaggedSubFunction() ||
        !KeepsNarrowerIndexedTemporaries(g_cSimd16))
        return ErrorCode::Ok();

    SWidthOutcome outcome;
    TARN_TRY(CompileWidthInto(g_cSimd16, mode, keep, outcome));
    // With a SIMD8 kernel at hand, or at the level for wide kernels only, a poor result may be
    // thrown away. Otherwise SIMD16 is the sole kernel and is kept even when it exceeds the
    // budget.
    const bool mayReject = simd8.isCompiled || m_simdLevel == SIMD_LEVEL::WIDE_ONLY;
    if (mayReject && (outcome.registersUsed > Budget() || (outcome.retry && mode == 0)))
        return ErrorCode::Ok();
    m_widths[g_cSimd16].spill = outcome.spill;
    m_widths[g_cSimd16].registersUsed = outcome.registersUsed;
    return FinishWidth(g_cSimd16);
}

ErrorCode CPixelShaderCompileDriver::CompilePixelSimd32(uint32_t mode, bool keep)
{
    const SHardwareCapabilities& capabilities = m_target.GetCapabilities();
    const bool hasFewUnits =
        capabilities.executionUnitCount < g_cMinSimd32Units || m_target.GetProductFamily() == PRODUCT_FAMILY::JOV;
    // A factor of zero turns the schedule ratio test below into 0 <= ratio, so targets with few
    // units are not held to it. Elsewhere, seven threads per unit ask for a ratio of at least
    // 10.5.
    const float factor = hasFewUnits ? 0.0f : g_cSimd32RatioFactor;
    const uint32_t demand16 = m_widths[g_cSimd16].registerDemand;
    // The SIMD16 kernel must exist, since its demand and ratio are the evidence here. The demand
    // test leaves room for half as much again: with a budget of 128, a demand of 85 passes (85 +
    // 42 = 127) and 86 does not (86 + 43 = 129). The storage test multiplies threads, units and
    // 128, so 7 threads on 8 units need a limit of at least 7168.
    const bool isWorthTrying =
        m_widths[g_cSimd16].isCompiled &&
        capabilities.threadsPerUnit * capabilities.executionUnitCount * g_cSimd32StoragePerThread <=
            capabilities.simd32ThreadStorageLimit &&
        !HasShortIndexedInputs() && m_shader->GetInstructionCount() <= g_cMaxWideInstructions &&
        !m_shader->HasFlaggedSubFunction() && demand16 + demand16 / 2 <= Budget() &&
        factor * static_cast<float>(capabilities.threadsPerUnit) <= static_cast<float>(m_scheduleRatioSimd16) &&
        KeepsNarrowerIndexedTemporaries(g_cSimd32) && !BlocksSimd32();
    if (!isWorthTrying)
        return ErrorCode::Ok();

    SWidthOutcome outcome;
    TARN_TRY(CompileWidthInto(g_cSimd32, mode, keep, outcome));
    // Stricter than SIMD16: in mode 0 any spill is enough to drop the kernel, as narrower code
    // already exists.
    if (outcome.registersUsed > Budget() || (mode == 0 && (outcome.spill != 0 || outcome.retry)))
        return ErrorCode::Ok();
    m_widths[g_cSimd32].spill = outcome.spill;
    m_widths[g_cSimd32].registersUsed = outcome.registersUsed;
    return FinishWidth(g_cSimd32);
}

// Translates, optimizes and emits one width. Mode 0 makes a single attempt that stops over the
// budget and leaves the verdict to the caller through `outcome.retry`; other modes allocate anyway
// and may translate again with the blamed passes off.
ErrorCode CPixelShaderCompileDriver::CompilePixelWidth(uint32_t mode, uint32_t index, bool keep, SWidthOutcome& outcome)
{
    const SPixelWidth& width = g_cPixelWidths[index];
    const SHardwareCapabilities& capabilities = m_target.GetCapabilities();
    const uint32_t allocationParameters[2] = {0, capabilities.generalRegisterCount};
    outcome = {};

    CRefPtr<CSimdRegisterMapPixel> map;
    CRefPtr<CInstructionTranslator> translator;
    CRefPtr<COptimizer> optimizer;
    ErrorCode status = ErrorCode::Ok();
    for (bool isRetry = true; isRetry;)
    {
        isRetry = false;
        // The optimizer goes first, because it was created on services that the translator
        // provides.
        optimizer = nullptr;
        translator = nullptr;
        // The map is made anew for each attempt, so no allocation of an earlier attempt carries
        // over.
        TARN_TRY(CreateOwnedRegisterMap(map, width.instances, width.rows, CountDeclared(m_shader->GetTemporaryDeclarations()),
                                        CountDeclared(m_shader->GetInputDeclarations()),
                                        CountDeclared(m_shader->GetOutputDeclarations()),
                                        CountDeclared(m_shader->GetIndexedTemporaryArrayDeclarations())));
        TARN_TRY(CreatePixelShaderTranslator(translator, m_target.GetWorkarounds(), m_target.GetPlatform(), width.simdWidth,
                                             Shader(), m_inputState, *map));
        static_cast<CPixelShaderTranslator&>(*translator).SetPayloadOptions(GetPayloadOptions());
        CTranslatorServices* services = translator->GetOptimizerServices();
        if (keep && index == g_cSimd16 && m_keptOptimizer)
        {
            // SIMD16 continues the optimizer that SIMD8 left behind. It is moved to the new
            // services and map before the old translator is released, since it was built on that
            // translator's services. The member is empty afterwards, so a further attempt takes
            // the other branch.
            optimizer = std::move(m_keptOptimizer);
            optimizer->ContinueWith(*services, *map);
            m_keptTranslator = nullptr;
        }
        else
        {
            ReleaseKeptOptimizer();
            TARN_TRY(COptimizer::Create(m_shader, *services, m_target.GetPlatform(), *map, optimizer));
            // Has to be told before the run that its work will be continued at SIMD16.
            if (keep && index == g_cSimd8)
                optimizer->SetBuildsSimd16FromSimd8();
        }

        SOptimizerResult result;
        const SPipelineArguments arguments = {.mode =
                                                  mode != 0 ? PIPELINE_MODE::ALLOCATE_ANYWAY : PIPELINE_MODE::STOP_OVER_BUDGET,
                                              .switches = m_requestFlags,
                                              .allocationParameters = allocationParameters,
                                              .budget = capabilities.generalRegisterCount,
                                              .allocatorParameter = capabilities.flagRegisterCount,
                                              .stage = SHADER_TYPE::PIXEL,
                                              .simdWidth = width.simdWidth,
                                              .outputMasks = m_renderTargetWriteMasks};
        status = optimizer->Run(arguments, result);
        // Copied before the status is looked at, so the caller gets these figures from the last
        // attempt either way.
        outcome.retry = result.isOverBudget;
        outcome.registersUsed = result.registersUsed;
        outcome.registerDemand = result.registerDemand;
        outcome.forwardsFullSample = result.peepholeOutputs[0] != 0;
        outcome.forwardsNarrowSample = result.peepholeOutputs[1] != 0;
        // Without a report there is no pass to switch off, and another attempt would repeat this
        // one. In mode 0 the run is not repeated at all.
        if (status.Succeeded() && result.isOverBudget && result.HasAnyReport() && mode != 0)
        {
            m_requestFlags = result.RequestedSwitches();
            isRetry = true;
        }
    }
    // An over-budget run in mode 0 emits no code; its caller sees `outcome.retry` and drops the
    // width.
    if (status.Succeeded() && !(mode == 0 && outcome.retry))
    {
        m_singleBlockProgram = optimizer->IsSingleBlockProgram();
        status = optimizer->EmitNative(*m_nativeKernel);
        m_kernelInfo = m_nativeKernel->GetUsedSurfaceMask();
        if (status.Succeeded())
            status = m_nativeKernel->ResolveBranches(0, &m_shader->GetOptions());
        // Gathered over the widths: once one kernel uses the memory port, the flag stays set.
        m_kernelFlag = m_kernelFlag || m_nativeKernel->UsesMemoryPort();
        // Adds the memory that the map laid out to its spill slots. A value above zero is what
        // counts as spilling when wider kernels are weighed.
        if (status.Succeeded())
            outcome.spill = map->MemoryLayout().Total() + map->GetSpillSlotCount();
    }
    ReleaseKeptOptimizer();
    // Optimizer and translator are kept as a pair, because the optimizer still refers to the
    // translator's services until SIMD16 gives it new ones.
    if (keep && index == g_cSimd8)
    {
        m_keptOptimizer = std::move(optimizer);
        m_keptTranslator = std::move(translator);
    }
    return status;
}

void CPixelShaderCompileDriver::ReleaseKeptOptimizer()
{
    // Same order as in the retry loop: the optimizer is released before the translator it was
    // built on.
    m_keptOptimizer = nullptr;
    m_keptTranslator = nullptr;
}

// ---- After the widths

ErrorCode CPixelShaderCompileDriver::CompileSecondPass(const SPixelWidthPlan& plan)
{
    // A copy, taken before instrumentation is switched off, so that the shader's own block can be
    // put back at the end.
    const SInstrumentationBlock block = m_shader->GetInstrumentationBlock();
    if (!block.IsInstrumented() || block.selectsThreads == 0)
        return ErrorCode::Ok();
    // The threads that are not measured run a plain compile of the shader, appended to each width's kernel.
    m_shader->SetInstrumentationMode(INSTRUMENTATION_MODE::OFF);
    ErrorCode status = ErrorCode::Ok();
    const bool wants[g_cWidthCount] = {plan.want8, plan.want16, plan.want32};
    for (uint32_t index = 0; index < g_cWidthCount && status.Succeeded(); ++index)
    {
        if (!wants[index] || !m_widths[index].isCompiled)
            continue;
        // The instrumented code is set aside and an empty buffer takes its place, since the width
        // compilers write into the buffer of the width state.
        COwnedPtr<CChunkBuffer> first = std::move(m_widths[index].code);
        m_widths[index].code = MakeOwned<CChunkBuffer>();
        status = ErrorCode::Allocated(m_widths[index].code != nullptr);
        if (status.Succeeded())
        {
            // Cleared so that the plain compile starts as an untried width. The widths run in
            // rising order, so the narrower one is marked as compiled again by the time a wider
            // one consults it.
            m_widths[index].isCompiled = false;
            status = index == g_cSimd8    ? CompilePixelSimd8(plan.keepsOptimizer)
                     : index == g_cSimd16 ? CompilePixelSimd16(plan.mode16, plan.keepsOptimizer)
                                          : CompilePixelSimd32(0, plan.keepsOptimizer);
            // A width that the plain compile does not keep keeps its instrumented code alone.
            m_widths[index].isCompiled = true;
        }
        if (status.Succeeded() && m_widths[index].code->Size() != 0)
            status = AppendKernel(*first, *m_widths[index].code);
        // The instrumented code returns to its width even when the plain compile failed.
        m_widths[index].code = std::move(first);
    }
    // Reached on failure too, as the loop ends on a bad status instead of returning; the shader
    // gets its instrumentation back in either case.
    ReleaseKeptOptimizer();
    m_shader->SetInstrumentationBlock(block);
    return status;
}

ErrorCode CPixelShaderCompileDriver::AssembleKernels()
{
    uint32_t spill = 0;
    for (SWidthState& width : m_widths)
    {
        if (!width.isCompiled)
            continue;
        // Kernels are appended from narrow to wide, each at the alignment that the hardware asks
        // for, and the call fills in the kernel size that FillResults reports.
        TARN_TRY(AppendAlignedKernel(m_kernelBuffer, *width.code, m_target.GetCapabilities().kernelAlignment, width.kernelSize));
        spill = std::max(spill, width.spill);
    }
    ComputeBindingTableInfo();
    // One scratch size serves all the kernels, so the largest spill decides: spills of 0 and 64
    // give 64.
    SetScratchSizeFromSpill(spill, true);
    return ErrorCode::Ok();
}

SPixelPayloadOptions CPixelShaderCompileDriver::GetPayloadOptions() const
{
    // The translator declares the pieces of the payload that the scan placed, so that its values are bound to them.
    SPixelPayloadOptions options;
    std::copy(m_scan.interpolations.begin(), m_scan.interpolations.end(), options.barycentricGroups);
    options.pixelDepth = m_scan.usesPositionZ;
    options.positionW = m_scan.usesPositionW;
    options.offsetMode = static_cast<uint32_t>(m_scan.positionOffsetMode);
    const SStageBindingInfo& binding = m_shader->GetBindingInfo();
    // The layout pointer is followed only after HasRegisterLayout has confirmed it.
    options.hasBindingOption = binding.HasRegisterLayout() && binding.registerLayout->Settings().pushesInlineData;
    return options;
}

void CPixelShaderCompileDriver::FillResults()
{
    SPixelDriverResults& results = m_results;
    for (uint32_t index = 0; index < g_cWidthCount; ++index)
    {
        const SWidthState& width = m_widths[index];
        // A dropped width reports a size of zero.
        results.widths[index] = {width.isCompiled, width.isCompiled ? width.kernelSize : 0, width.payloadEnd};
    }
    // The coordinate sets that the payload carries, in the order of the scan's flags.
    const std::array<bool, 6>& sets = m_scan.interpolations;
    results.barycentrics = {sets[0], sets[1], sets[2], sets[3], sets[4], sets[5]};
    results.positionXYMode = m_scan.positionOffsetMode;
    results.positionZWMode = m_scan.positionMode;
    results.usesPositionZ = m_scan.usesPositionZ;
    results.usesPositionW = m_scan.usesPositionW;
    results.writesDepth = m_scan.writesDepth;
    // Holds the discard flag that CompileAllWidths took from the shader data at its start.
    results.discardsPixels = m_stageOutputValue;
    results.hasPerSampleInputs = m_scan.perSampleInputs;
    results.suggestsWiderSimd = ShouldSuggestWiderSimd();
}

bool CPixelShaderCompileDriver::ShouldSuggestWiderSimd() const
{
    // Repeats the main tests of CompilePixelSimd16 for a shader that was compiled at SIMD8 only,
    // to tell whether a wider compile is worth asking for. It is more cautious: the limit is 75
    // percent of the budget, and demand and instruction count are tested for each client. With a
    // budget of 128, a demand of 97 gives no hint.
    const SWidthState& simd8 = m_widths[g_cSimd8];
    if (m_simdLevel != SIMD_LEVEL::SIMD8_ONLY || (simd8.isCompiled && simd8.spill > 0) || m_shader->HasFlaggedSubFunction())
        return false;
    if (simd8.isCompiled && simd8.registerDemand > Budget() * g_cSuggestWiderPercent / 100)
        return false;
    return m_shader->GetInstructionCount() <= g_cMaxWideInstructions && !HasShortIndexedInputs() &&
           KeepsNarrowerIndexedTemporaries(g_cSimd16);
}

bool CPixelShaderCompileDriver::HasShortIndexedInputs() const
{
    const CShaderInputDecl* inputs = m_shader->GetInputDeclarations();
    // The highest register number plus one is the count, so indexing up to register 15 is short
    // (16 <= 16) and up to 16 is not. Inputs that are not indexed never count as short.
    return inputs && inputs->HasIndexing() && inputs->GetMaxIndexedInputRegisterNum() + 1 <= g_cShortIndexedInputs;
}

uint32_t CPixelShaderCompileDriver::GetIndexedTemporaryRow(uint32_t row) const
{
    const CShaderIndexedTemporaryArrayDecl* arrays = m_shader->GetIndexedTemporaryArrayDeclarations();
    // Without arrays each width gets zero, so the comparison between widths passes.
    return arrays ? arrays->GetRowCount(row) : 0;
}

bool CPixelShaderCompileDriver::KeepsNarrowerIndexedTemporaries(uint32_t index) const
{
    // An eight-lane kernel that was not asked for has nothing to weigh the wide one against.
    for (uint32_t narrower = m_wants8 ? g_cSimd8 : g_cSimd16; narrower < index; ++narrower)
    {
        if (GetIndexedTemporaryRow(index) < GetIndexedTemporaryRow(narrower))
            return false;
    }
    return true;
}

// ---- Binding table

uint32_t CPixelShaderCompileDriver::CountBindingTableEntries() const
{
    const SStageBindingInfo& binding = m_shader->GetBindingInfo();
    if (!binding.HasStageLayout())
        return 0;
    const SStageBindingTableLayout& layout = binding.stageLayout;
    uint32_t count = CShaderCompileDriver::CountBindingTableEntries();
    const CShaderOutputDecl* outputs = m_shader->GetOutputDeclarations();
    // The table is the highest used entry plus one. If the common count already reaches past the
    // render target range, no target can raise it and the search is skipped; the view counters
    // below follow the same rule.
    if (count <= layout.renderTargets.last && HasDeclarations(outputs))
    {
        // Optional, because target 0 is a valid answer and must differ from finding none.
        std::optional<uint32_t> last;
        for (uint32_t number = 0; number <= outputs->GetMaxNumber(); ++number)
        {
            // The input state's mask is asked for targets 0 to 7 only; higher numbers count just
            // when the shader's own list names them.
            const bool isEnabled =
                (number < 8 && (m_inputState.renderTargetMask >> number & 1) != 0) ||
                std::any_of(Data().renderTargets, Data().renderTargets + Data().renderTargetCount,
                            [&](const SRenderTargetOutput& target) { return target.registerNumber == number; });
            if (outputs->IsDeclared(number) && isEnabled &&
                ChannelsWithUsage(*outputs, number, SHADER_USAGE::PRIMARY_COLOR) != SHADER_MASK::NONE)
                last = number;
        }
        // Numbers were visited in rising order, so this is the highest enabled target. If the
        // range starts at entry 4 and target 2 is the last, the table needs 4 + 1 + 2 = 7 entries.
        if (last)
            count = std::max(count, layout.renderTargets.first + 1 + *last);
    }
    const CShaderResourceDecl* views = m_shader->GetViewDeclarations();
    if (count <= layout.viewCounters.last && BindsViews() && HasDeclarations(views))
        count = std::max(count, layout.viewCounters.first + 1 + views->GetMaxNumber());
    return count;
}

// Sets one bit for each block of 32 table entries in use. Unlike the entry count, it does not ask
// whether a target is enabled: a declared color output is enough to mark its block.
uint32_t CPixelShaderCompileDriverLoomB::CollectBindingTableBlocks() const
{
    const SStageBindingInfo& binding = m_shader->GetBindingInfo();
    if (!binding.HasStageLayout())
        return 0;
    uint32_t mask = CShaderCompileDriver::CollectBindingTableBlocks();
    const CShaderOutputDecl* outputs = m_shader->GetOutputDeclarations();
    if (!HasDeclarations(outputs))
        return mask;
    for (uint32_t number = 0; number <= outputs->GetMaxNumber(); ++number)
    {
        // With the range starting at entry 30, target 3 is entry 33 and falls in block 1. The test
        // for block < 32 keeps the shift within the 32-bit mask.
        const uint32_t block = (binding.stageLayout.renderTargets.first + number) / 32;
        if (outputs->IsDeclared(number) &&
            ChannelsWithUsage(*outputs, number, SHADER_USAGE::PRIMARY_COLOR) != SHADER_MASK::NONE && block < 32)
            mask |= 1u << block;
    }
    return mask;
}

// ---- Factory

ErrorCode CreatePixelShaderCompileDriver(const CTarget& target, CPixelShader& shader, SIMD_LEVEL level, const SPixelShaderKey&,
                                         const SPixelShaderInputState& inputState, CRefPtr<CPixelStageDriver>& driver)
{
    // Cleared first, so that an unsupported family leaves the caller with no driver.
    driver = nullptr;
    switch (target.GetRenderCoreFamily())
    {
    // LOOM_A takes the base driver; the later families take the subclass, which marks the binding
    // table blocks of the render targets as well.
    case RENDER_CORE_FAMILY::LOOM_A: return MakeInitialized<CPixelShaderCompileDriver>(driver, target, shader, level, inputState);
    case RENDER_CORE_FAMILY::LOOM_B:
    case RENDER_CORE_FAMILY::LOOM_C:
    case RENDER_CORE_FAMILY::LOOM_D:
    case RENDER_CORE_FAMILY::NEWEST:
        return MakeInitialized<CPixelShaderCompileDriverLoomB>(driver, target, shader, level, inputState);
    default: return TARN_FAIL("no pixel driver serves the render core family");
    }
}

} // namespace TARN
