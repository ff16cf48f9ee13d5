/*
 * Compiles the phases of a hull shader one after another into buffers of their own and stitches
 * them into a single SIMD kernel. The constructor settles the control-point counts that the
 * payload layout, the thread count and the register maps are computed from. Initialize creates the
 * native kernel and the phase buffers, then CompilePhases lays out the payload, optimizes and
 * emits each phase, merges the fork and join code and finishes the stitched kernel. The phases
 * share one native kernel, so its buffer has to be switched before each of them and detached at
 * the end. The results are filled in only after compilation has succeeded.
 */
#include "drivers/hull/hull_simd_driver.h"

#include "compiler/shader/stages/hull_shader.h"
#include "compiler/target/capabilities.h"
#include "drivers/kernel_finishing.h"
#include "drivers/optimizer_retry.h"
#include "il/indexed_temporary_decl.h"
#include "il/instruction_list.h"
#include "il/output_decl.h"
#include "native/kernel/block_end_list.h"
#include "native/kernel/stage_kernels.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/optimizer.h"
#include "regalloc/simd_maps/simd_hull_register_map.h"
#include "support/status.h"
#include "translate/stages/hull/hull_control_point_simd.h"
#include "translate/stages/hull/hull_patch_constant_simd.h"
#include "translate/stages/stage_layer.h"

#include <tarn/shader_input_decl.h>
#include <tarn/shader_instruction.h>

#include <algorithm>

namespace TARN
{
namespace
{

/// Registers that a patch-constant phase of this driver keeps from its budget besides those of an instrumentation record.
constexpr uint32_t g_cPatchConstantPhaseRegisters = 4;
/// OpenGL's input control points are pulled once their registers exceed this many.
constexpr uint32_t g_cMaxPushedInputRegisters = 128;

} // namespace

CHullShaderSimdCompileDriver::CHullShaderSimdCompileDriver(const CTarget& target, CHullShader& shader, const SHullShaderKey& key,
                                                           uint32_t dispatchMode)
    : CHullStageDriver(target, &shader), m_key(key), m_program(shader), m_dispatchMode(dispatchMode)
{
    const SHullShaderData& data = shader.GetHullData();
    const bool isOpenGL = shader.GetClient() == CLIENT::OPENGL;
    // Under OpenGL a nonzero count in the key overrides the shader's own; zero means that the key
    // leaves it open. With a key count of 5 and a declared count of 3 the driver works with 5.
    m_inputControlPointCount =
        isOpenGL && key.inputControlPointCount != 0 ? key.inputControlPointCount : data.inputControlPointCount;
    // Must come after the input count, which it may copy: under OpenGL, when the key asks for it,
    // the patch puts out as many control points as it takes in.
    m_outputControlPointCount = isOpenGL && key.outputCountFollowsInput ? m_inputControlPointCount : data.outputControlPointCount;
    // Counts pairs up to the highest register, gaps included: a highest register of 5 gives 5 / 2
    // + 1 = 3 pairs. Without declarations the member keeps its initial value.
    if (const CShaderOutputDecl* signature = shader.GetPatchConstantSignature(); HasDeclarations(signature))
        m_patchConstantPairCount = signature->GetMaxNumber() / 2 + 1;
}

CHullShaderSimdCompileDriver::~CHullShaderSimdCompileDriver() = default;

// The unchecked cast rests on the constructor, which takes a CHullShader and hands it to the base
// class.
CHullShader& CHullShaderSimdCompileDriver::Shader() const
{
    return static_cast<CHullShader&>(*m_shader);
}

// Rounds up, so one control point more than a full thread's share costs another thread. The count
// must be at least one, because the unsigned subtraction would wrap at zero.
uint32_t CHullShaderSimdCompileDriver::GetControlPointThreadCount() const
{
    return (m_outputControlPointCount - 1) / g_cControlPointsPerThread + 1;
}

// The control-point phase gives up registers only when it is instrumented, whereas a
// patch-constant phase always holds back four. On a target with 128 registers an uninstrumented
// patch-constant phase would thus get 124. The result limits the optimizer run in
// OptimizeAndEmitPhase.
uint32_t CHullShaderSimdCompileDriver::GetPhaseRegisterBudget(const CHullPhase& phase, bool isControlPoint) const
{
    const uint32_t registers = m_target.GetCapabilities().generalRegisterCount;
    if (isControlPoint)
        return registers - (phase.IsInstrumented() ? g_cControlPointReservedRegisters : 0);
    return registers - g_cPatchConstantPhaseRegisters - (phase.IsInstrumented() ? g_cPatchConstantReservedRegisters : 0);
}

ErrorCode CHullShaderSimdCompileDriver::Initialize()
{
    m_nativeKernel = CreateSimdNativeKernel(m_target, m_program);
    TARN_TRY_ALLOC(m_nativeKernel);
    const SHullShaderData& data = Shader().GetHullData();
    // Each fork and join phase gets a buffer at its own index, even a join phase that later turns
    // out to be empty. MergePhaseCode pairs code with phases by that index and fails on a missing
    // buffer.
    for (const auto& [group, buffers] : {std::pair{&data.forks, &m_forkPhaseCode}, std::pair{&data.joins, &m_joinPhaseCode}})
    {
        TARN_TRY_ALLOC(buffers->Reserve(group->phases.Size()));
        for (uint32_t index = 0; index < group->phases.Size(); ++index)
        {
            COwnedPtr<CChunkBuffer> buffer = MakeOwned<CChunkBuffer>();
            TARN_TRY_ALLOC(buffer);
            TARN_TRY_ALLOC(buffers->Append(std::move(buffer)));
        }
    }
    TARN_TRY(CompilePhases());
    // Runs after CompilePhases, when no phase has to be translated again.
    TARN_TRY(Shader().ForEachPhase([](CHullPhase& phase) { return phase.CompressInstructionLists(); }));
    FillResults();
    return ErrorCode::Ok();
}

void CHullShaderSimdCompileDriver::FillResults()
{
    m_results.instanceCount = m_instanceCount;
    m_results.patchConstantPairCount = m_patchConstantPairCount;
    m_results.inputControlPointCount = m_inputControlPointCount;
    m_results.isLargeInput = m_largeInputPayload;
    m_results.dispatchMode = m_dispatchMode;
    // A thread of several patches is sent their primitive ids in a payload register, which the record must ask for.
    m_results.includesPrimitiveId = m_dispatchMode != 0 && Shader().AnyPhaseUsesPrimitiveId();
}

// ---- The phases

void CHullShaderSimdCompileDriver::ComputePayloadLayout()
{
    // The order of the steps matters: the instance count decides whether the workaround pulls the
    // inputs, pulling decides the start register and the pairs per control point, and the payload
    // size adds all of these up.
    CHullShader& shader = Shader();
    const SHullShaderData& data = shader.GetHullData();
    if (shader.IsControlPointPhaseShort())
        m_instanceCount = 1;
    else
    {
        const uint32_t patchConstantInstances = std::max(data.forks.totalInstances, data.joins.totalInstances);
        // The cap applies to the patch-constant instances alone, so the control-point threads can
        // still raise the count above it. With 3 fork instances, 5 join instances and 2
        // control-point threads the result is 5, provided the cap is no lower.
        m_instanceCount = std::max(std::min(patchConstantInstances, g_cMaxPatchConstantInstances), GetControlPointThreadCount());
    }
    m_singleInstance = m_instanceCount == 1;

    bool isLarge = false;
    if (shader.GetClient() == CLIENT::OPENGL)
    {
        const uint32_t controlPoints =
            m_key.inputControlPointCount != 0 ? m_key.inputControlPointCount : data.inputControlPointCount;
        const uint32_t registers = CountUpToHighest(shader.GetInputSignature());
        // An odd register count is rounded up to whole pairs before the comparison. Five registers
        // count as six: 21 control points need 126 and stay pushed, 22 need 132 and are pulled.
        isLarge = data.synchronizesPatch || (registers + (registers & 1)) * controlPoints > g_cMaxPushedInputRegisters;
    }
    else
        isLarge = shader.IsInputPayloadLarge(m_inputControlPointCount, shader.ChooseDispatchMode());
    // The workaround can only turn pulling on. It needs the instance count from above and does
    // nothing for a single instance.
    isLarge = isLarge || (m_target.Has(WORKAROUND::SHORT_HULL_CONTROL_POINT_PHASE) && m_instanceCount > 1);
    m_largeInputPayload = isLarge;

    // The header, and with pulled inputs one register of handles for each eight input control points.
    m_dispatchStartRegister = 1;
    if (m_largeInputPayload)
    {
        m_dispatchStartRegister = 2;
        // For 17 input control points the limits 8 and 16 are exceeded, which gives 2 + 2 = 4: the
        // header and three registers of handles. The last step is at 24, so the count covers up to
        // 32 control points.
        for (const uint32_t handled : {8u, 16u, 24u})
            m_dispatchStartRegister += m_inputControlPointCount > handled ? 1 : 0;
    }

    m_payloadFlags = 0;
    m_payloadRegisterCount = 0;
    m_payloadInputSet.Clear();
    m_payloadPaddingCount = 0;
    uint32_t constantPairs = 0;
    if (const CShaderFiniteDecl* constants = shader.GetConstantRegisterDeclarations(); HasDeclarations(constants))
    {
        // Walks the even register numbers, since one payload register holds a pair. With a highest
        // register of 5 it tests the pairs at 0, 2 and 4, and a pair that is not declared takes no
        // room in the payload.
        for (uint32_t number = 0; number <= constants->GetMaxNumber(); number += 2)
        {
            if (!IsPairDeclared(*constants, number))
                continue;
            ++m_payloadPaddingCount;
            m_payloadInputSet.AddPair(number);
            ++constantPairs;
        }
    }

    m_inputReadOffset = 1;
    const CShaderOutputDecl* inputs = shader.GetInputSignature();
    // The pairs of one control point up to its highest input, as the payload numbers them: a gap in the signature still
    // takes its place in what the thread is sent.
    const uint32_t pairsPerControlPoint = m_largeInputPayload || !HasDeclarations(inputs) ? 0 : inputs->GetMaxNumber() / 2 + 1;
    const bool hasHeaderPayload = m_singleInstance && shader.GetClient() != CLIENT::OPENGL;
    // Three control points with a highest input register of 4 take 3 pairs each when pushed. With
    // the single-instance register, a start register of 1 and two constant pairs that makes 9 + 1
    // + 1 + 2 = 13. Pulled inputs add no pairs here, as their handles are already part of the
    // start register.
    m_payloadSize =
        m_inputControlPointCount * pairsPerControlPoint + (hasHeaderPayload ? 1 : 0) + m_dispatchStartRegister + constantPairs;
    // The read length never drops to zero, even when the inputs are pulled or there are none.
    m_inputReadLength = pairsPerControlPoint == 0 ? 1 : pairsPerControlPoint;
}

// Failures are carried along in a status instead of being returned at once, so that the shared
// kernel is detached from its buffer on every path. Each later step checks the status first.
ErrorCode CHullShaderSimdCompileDriver::CompilePhases()
{
    CNativeKernel& kernel = *m_nativeKernel;
    CHullShader& shader = Shader();
    const SHullShaderData& data = shader.GetHullData();
    ComputePayloadLayout();

    ErrorCode status = ErrorCode::Ok();
    // Has to run before each phase is compiled; otherwise its code would go into the buffer of the
    // phase before it.
    const auto selectBuffer = [&](CChunkBuffer* buffer) {
        kernel.SetSimdWidth(CSimdStageTranslator::g_cStageSimdWidth);
        kernel.SetBuffer(buffer);
        // Each phase's blocks are scheduled in its own buffer.
        kernel.BeginProgramPart(PROGRAM_PART::HULL);
    };
    if (shader.GetControlPointPhase())
    {
        selectBuffer(&m_controlPointCode);
        status = CompileControlPointPhase();
    }
    for (uint32_t index = 0; status.Succeeded() && index < data.forks.phases.Size(); ++index)
    {
        selectBuffer(m_forkPhaseCode[index].Get());
        status = CompilePatchConstantPhase(*data.forks.phases[index]);
    }
    // Stays false when every join phase is empty. The join code is then never merged and remains
    // empty, and AssembleKernel leaves out the join section with its barrier and guard.
    bool compilesJoins = false;
    for (uint32_t index = 0; status.Succeeded() && index < data.joins.phases.Size(); ++index)
    {
        selectBuffer(m_joinPhaseCode[index].Get());
        // A skipped phase leaves its buffer empty. If another join phase has code, the merge still
        // finds a buffer at this index and copies nothing from it.
        if (data.joins.phases[index]->IsEmptyPhase())
            continue;
        compilesJoins = true;
        status = CompilePatchConstantPhase(*data.joins.phases[index]);
    }

    // Both merges must precede AssembleKernel, which takes the sizes of the merged fork and join
    // code for its guards and for the jump of the patch section.
    if (status.Succeeded() && data.forks.phases.Size() != 0)
        status = MergeForkPhaseCode();
    if (status.Succeeded() && data.joins.phases.Size() != 0 && compilesJoins)
        status = MergeJoinPhaseCode();
    if (status.Succeeded())
        status = AssembleKernel();

    // The stitched kernel.
    if (status.Succeeded())
    {
        // Until here the kernel may still point at the buffer of the last phase, and merging has
        // cleared those arrays. The finishing passes have to work on the stitched code.
        kernel.SetBuffer(&m_kernelBuffer);
        status = RunStitchedKernelFinishingPasses(kernel, shader);
        if (status.Succeeded())
            ComputeBindingTableInfo();
    }
    if (status.Succeeded())
    {
        m_scratchSize = ComputeScratchSize();
        // The padding goes in last, behind the code that the finishing passes have settled.
        status = AppendKernelPadding(m_kernelBuffer);
    }
    DetachKernelBuffer(kernel);
    return status;
}

uint32_t CHullShaderSimdCompileDriver::ComputeScratchSize() const
{
    // The qualifier is needed: inside the class the plain name finds this member, which hides the
    // function of the namespace.
    return TARN::ComputeScratchSize(m_target, m_scratchRegisterCount, false);
}

// Finds the phase by its address, not by its content. With two fork phases the second join phase
// gets 1 + 2 + 1 = 4. A phase found in neither group yields 0, the same as the control-point
// phase.
uint32_t CHullShaderSimdCompileDriver::GetPhaseIndex(const CHullPhase& phase) const
{
    // The control-point phase is 0, then the fork phases, then the join phases.
    const SHullShaderData& data = Shader().GetHullData();
    for (uint32_t index = 0; index < data.forks.phases.Size(); ++index)
    {
        if (data.forks.phases[index].Get() == &phase)
            return 1 + index;
    }
    for (uint32_t index = 0; index < data.joins.phases.Size(); ++index)
    {
        if (data.joins.phases[index].Get() == &phase)
            return 1 + data.forks.phases.Size() + index;
    }
    return 0;
}

// Sizes the map by the highest register of each declaration, so gaps take rows too. Counts that do
// not apply to the kind of phase stay zero: OpenGL patch constants belong to the control-point
// phase, while output control points and patch constants are inputs of the patch-constant phases
// alone.
ErrorCode CHullShaderSimdCompileDriver::CreatePhaseMap(CHullPhase& phase, CRefPtr<CSimdRegisterMapHull>& map) const
{
    CHullShader& shader = Shader();
    const bool isControlPoint = phase.GetPhaseKind() == HULL_PHASE_KIND::CONTROL_POINT;
    const uint32_t inputs = m_inputControlPointCount * (CountUpToHighest(shader.GetInputSignature()));
    uint32_t openGLPatchConstants = 0;
    uint32_t controlPointInputs = 0;
    uint32_t patchConstantInputs = 0;
    if (isControlPoint)
    {
        if (shader.GetClient() == CLIENT::OPENGL)
        {
            const auto& controlPoint = static_cast<CHullControlPointPhase&>(phase);
            openGLPatchConstants = CountUpToHighest(controlPoint.GetPhaseData().patchConstantOutputs.Get());
        }
    }
    else
    {
        const auto& patchConstant = static_cast<CHullPatchConstantPhase&>(phase);
        controlPointInputs = m_outputControlPointCount * CountUpToHighest(patchConstant.GetOutputControlPointInputDeclarations());
        patchConstantInputs = CountUpToHighest(patchConstant.GetPatchConstantInputDeclarations());
    }
    // Rounds up to whole registers of handles, and is zero when the inputs are pushed. It has to
    // agree with the handle registers that ComputePayloadLayout counted into the start register.
    const uint32_t handles =
        m_largeInputPayload ? (m_inputControlPointCount + g_cControlPointsPerThread - 1) / g_cControlPointsPerThread : 0;
    return CreateRegisterMap(map, CountUpToHighest(phase.GetTemporaryDeclarations()), inputs,
                             CountUpToHighest(phase.GetOutputDeclarations()), openGLPatchConstants, controlPointInputs,
                             patchConstantInputs, CountUpToHighest(phase.GetIndexedTemporaryArrayDeclarations()), handles);
}

ErrorCode CHullShaderSimdCompileDriver::CompileControlPointPhase()
{
    CHullControlPointPhase* phase = Shader().GetControlPointPhase();
    TARN_REQUIRE(phase);
    return OptimizeAndEmitPhase(*phase, true);
}

ErrorCode CHullShaderSimdCompileDriver::CompilePatchConstantPhase(CHullPatchConstantPhase& phase)
{
    return OptimizeAndEmitPhase(phase, false);
}

// The flag must match the kind of the phase, because it alone selects the unchecked cast. Only the
// control-point translator is given the instance count and the key.
ErrorCode CHullShaderSimdCompileDriver::CreatePhaseTranslator(CHullPhase& phase, CSimdRegisterMapHull& map, bool isControlPoint,
                                                              CRefPtr<CInstructionTranslator>& translator)
{
    const uint32_t stageDriverWord = m_largeInputPayload ? 1 : 0;
    if (isControlPoint)
    {
        CRefPtr<CHullControlPointSimdTranslator> controlPoints;
        TARN_TRY(CreateHullControlPointSimdTranslator(controlPoints, m_target.GetWorkarounds(), m_target.GetPlatform(),
                                                      static_cast<CHullControlPointPhase&>(phase), map, m_instanceCount,
                                                      stageDriverWord, m_singleInstance, m_key));
        translator = std::move(controlPoints);
        return ErrorCode::Ok();
    }
    CRefPtr<CHullPatchConstantSimdTranslator> patchConstants;
    TARN_TRY(CreateHullPatchConstantSimdTranslator(patchConstants, m_target.GetWorkarounds(), m_target.GetPlatform(),
                                                   static_cast<CHullPatchConstantPhase&>(phase), map, stageDriverWord,
                                                   m_singleInstance));
    translator = std::move(patchConstants);
    return ErrorCode::Ok();
}

ErrorCode CHullShaderSimdCompileDriver::OptimizeAndEmitPhase(CHullPhase& phase, bool isControlPoint)
{
    const SHardwareCapabilities& capabilities = m_target.GetCapabilities();
    const uint32_t budget = GetPhaseRegisterBudget(phase, isControlPoint);
    const uint32_t allocationParameters[2] = {0, budget};
    m_isCompilingControlPoint = isControlPoint;

    // Lives outside the loop so that the passes switched off by one attempt are still off in the
    // next.
    SPassDisableSwitches switches;
    CRefPtr<CSimdRegisterMapHull> map;
    CRefPtr<CInstructionTranslator> translator;
    CRefPtr<COptimizer> optimizer;
    // The flag starts as true only to enter the loop; each attempt clears it, and a requested
    // retry sets it again. Map, translator and optimizer are declared outside because emission and
    // the scratch count below still use those of the last attempt.
    for (bool isRetry = true; isRetry;)
    {
        isRetry = false;
        // Released in reverse order of creation: the optimizer was built on the translator's
        // services, and both refer to the map that is about to be replaced.
        optimizer = nullptr;
        translator = nullptr;
        TARN_TRY(CreatePhaseMap(phase, map));
        map->SetOwner(this);
        TARN_TRY(ReserveSubroutinePayload(phase, phase.GetFirstFunction(), map->GetRowCount(), *map));
        TARN_TRY(CreatePhaseTranslator(phase, *map, isControlPoint, translator));
        TARN_TRY(COptimizer::Create(&phase, *translator->GetOptimizerServices(), m_target.GetPlatform(), *map, optimizer));

        SOptimizerResult result;
        const SPipelineArguments arguments = {.mode = PIPELINE_MODE::ALLOCATE_ANYWAY,
                                              .switches = switches,
                                              .allocationParameters = allocationParameters,
                                              .budget = budget,
                                              .allocatorParameter = capabilities.flagRegisterCount,
                                              .stage = SHADER_TYPE::HULL,
                                              .simdWidth = 0};
        // The status is not tested until the retry has been ruled out, so an attempt that failed
        // but asks for a retry is repeated instead of ending the compilation.
        const ErrorCode status = optimizer->Run(arguments, result);
        // The phase is translated again without the passes that raised its demand.
        if (TakeRetrySwitches(result, switches))
        {
            isRetry = true;
            continue;
        }
        TARN_TRY(status);
    }

    CNativeKernel& kernel = *m_nativeKernel;
    TARN_TRY(optimizer->EmitNative(kernel));
    // Surfaces and memory-port use are accumulated over the phases, since the stitched kernel
    // contains the code of all of them.
    m_kernelInfo |= kernel.GetUsedSurfaceMask();
    TARN_TRY(kernel.ResolveBranches(0, &phase.GetOptions()));
    m_kernelFlag = m_kernelFlag || kernel.UsesMemoryPort();
    TARN_TRY(RunWidthFinishingPasses(kernel, phase, {.part = PROGRAM_PART::HULL, .widthIndex = GetPhaseIndex(phase)}));
    // Kernels that the instrumentation patches are compacted once, after they are stitched.
    if (!Shader().IsInstrumentationModeThreeOrFive())
        TARN_TRY(kernel.Compact());
    TARN_TRY(ResolveShaderLinkage(kernel, phase));
    // The phases run within the same thread, so the largest need counts and not the sum. A phase
    // with 8 registers of memory layout and 4 spill slots needs 12; if an earlier phase needed 20,
    // the count stays 20.
    m_scratchRegisterCount = std::max(m_scratchRegisterCount, map->MemoryLayout().Total() + map->GetSpillSlotCount());
    return ErrorCode::Ok();
}

} // namespace TARN
