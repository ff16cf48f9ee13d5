// The hull compile driver of the vec4 path: the counts, the payload layouts of both kinds of phase, and the compile of each
// phase into its own code buffer.
#include "drivers/hull/hull_vec4_driver.h"

#include "compiler/shader/stages/hull_shader.h"
#include "compiler/target/workarounds.h"
#include "drivers/kernel_finishing.h"
#include "drivers/optimizer_retry.h"
#include "il/indexed_temporary_decl.h"
#include "il/output_decl.h"
#include "native/kernel/block_end_list.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/optimizer.h"
#include "regalloc/vec4_maps/vec4_hull_register_map.h"
#include "support/status.h"
#include "translate/stages/hull/hull_vec4_translator.h"
#include "translate/stages/stage_layer.h"

#include <tarn/shader_input_decl.h>

#include <algorithm>

namespace TARN
{
namespace
{

/// More instances than this share no patch.
constexpr uint32_t g_cMaxInstances = 16;
/// Input registers that the payload carries for a patch at most, above which the inputs are pulled.
constexpr uint32_t g_cMaxPushedInputRegisters = 128;
/// The registers that a kernel type with a record keeps for itself in each phase.
constexpr uint32_t g_cReservedRecordRegisters = 5;

} // namespace

// Settles every count that does not depend on the thread count; ComputePayloadLayout derives the
// rest once the compile starts. The input count must be final before the output count, which may
// copy it.
CHullShaderVec4CompileDriver::CHullShaderVec4CompileDriver(const CTarget& target, CHullShader& shader, const SHullShaderKey& key)
    : CHullStageDriver(target, &shader), m_key(key), m_program(shader)
{
    const SHullShaderData& data = shader.GetHullData();
    m_inputControlPointCount = data.inputControlPointCount;
    // A zero in the key means that the client gave no count, and the shader's own stands.
    if (IsOpenGL() && m_key.inputControlPointCount != 0)
        m_inputControlPointCount = m_key.inputControlPointCount;
    m_outputControlPointCount =
        IsOpenGL() && m_key.outputCountFollowsInput ? m_inputControlPointCount : data.outputControlPointCount;
    const CShaderOutputDecl* constants = shader.GetPatchConstantSignature();
    // Counts from the highest number, not from the declarations, so gaps are included: a highest
    // number of 5 gives 5 / 2 + 1 = 3 pairs.
    m_patchConstantPairCount = HasDeclarations(constants) ? constants->GetMaxNumber() / 2 + 1 : 0;
    // Only a shader without output control points lacks a control-point phase: it then has no outputs to count.
    const CHullControlPointPhase* controlPoints = shader.GetControlPointPhase();
    const CShaderOutputDecl* outputs = controlPoints ? controlPoints->GetOutputDeclarations() : nullptr;
    const uint32_t outputRegisters = CountDeclarations(outputs);
    // Outputs are rounded up to whole pairs for each control point before they are multiplied.
    // With 3 constant pairs, 4 control points and 3 output registers this is (3 + 2 + 4 * 2) / 2 =
    // 6; the 2 adds one more pair and rounds the halving up.
    m_outputEntrySize = (m_patchConstantPairCount + 2 + m_outputControlPointCount * ((outputRegisters + 1) / 2)) / 2;
}

CHullShaderVec4CompileDriver::~CHullShaderVec4CompileDriver() = default;

CHullShader& CHullShaderVec4CompileDriver::Hull() const
{
    // The cast holds because the constructor takes a CHullShader and hands that same object to the
    // base class.
    return static_cast<CHullShader&>(*m_shader);
}

bool CHullShaderVec4CompileDriver::IsOpenGL() const
{
    return m_shader->GetClient() == CLIENT::OPENGL;
}

bool CHullShaderVec4CompileDriver::IsLoomAOrLoomB() const
{
    const RENDER_CORE_FAMILY family = m_target.GetRenderCoreFamily();
    return family == RENDER_CORE_FAMILY::LOOM_A || family == RENDER_CORE_FAMILY::LOOM_B;
}

// ---- The compile

ErrorCode CHullShaderVec4CompileDriver::CreatePhaseBuffers(CPhaseBuffers& buffers, uint32_t count)
{
    // Every phase gets its buffer before anything is compiled, so CompilePhases can point the
    // kernel at an entry without checking it. A count of zero leaves the list empty.
    TARN_TRY_ALLOC(buffers.Resize(count));
    for (uint32_t index = 0; index < count; ++index)
    {
        buffers[index] = MakeOwned<CChunkBuffer>();
        TARN_TRY_ALLOC(buffers[index]);
    }
    return ErrorCode::Ok();
}

// Runs the whole compile, not just a setup: on success the finished code is in m_kernelBuffer and
// the results are filled in. Any failure returns before the results are written.
ErrorCode CHullShaderVec4CompileDriver::Initialize()
{
    m_nativeKernel = CreateVec4NativeKernel(m_target, m_program);
    TARN_TRY_ALLOC(m_nativeKernel);
    // These three hold the code by kind of phase. The control-point phase is emitted straight into
    // its buffer, while the other two are filled by merging the buffers of the single phases.
    for (COwnedPtr<CChunkBuffer>* code : {&m_controlPointCode, &m_forkCode, &m_joinCode})
    {
        *code = MakeOwned<CChunkBuffer>();
        TARN_TRY_ALLOC(*code);
    }
    const SHullShaderData& data = Hull().GetHullData();
    TARN_TRY(CreatePhaseBuffers(m_forkPhaseCode, data.forks.phases.Size()));
    TARN_TRY(CreatePhaseBuffers(m_joinPhaseCode, data.joins.phases.Size()));
    TARN_TRY(CompilePhases());
    TARN_TRY(m_shader->CompressInstructionLists());

    // The instance count and the large-input choice are made by ComputePayloadLayout during
    // CompilePhases, so they can't be copied any earlier.
    m_results.instanceCount = m_instanceCount;
    m_results.patchConstantPairCount = m_patchConstantPairCount;
    m_results.inputControlPointCount = m_inputControlPointCount;
    m_results.isLargeInput = m_largeInputPayload;
    return ErrorCode::Ok();
}

// Compiles each phase into its own buffer, merges the forks and the joins, and stitches the kernel
// together. Failures are carried in a status instead of returning at once, so that the kernel is
// detached from its buffer on every path after the layout.
ErrorCode CHullShaderVec4CompileDriver::CompilePhases()
{
    CHullShader& hull = Hull();
    const SHullShaderData& data = hull.GetHullData();
    CVec4NativeKernel& kernel = *m_nativeKernel;
    // Comes first because the translators and the register maps of all phases read the instance
    // count and the large-input choice that it sets.
    ComputePayloadLayout();

    ErrorCode status = ErrorCode::Ok();
    if (hull.GetControlPointPhase())
    {
        kernel.SetSimdWidth(CVec4StageTranslator::g_cStageVec4Width);
        kernel.SetBuffer(m_controlPointCode.Get());
        kernel.SetModeFlag(true);
        // The number is the width index of the finishing passes. Control points take 0, forks
        // follow from 1 and joins come after the forks: with two forks and one join the join is 3.
        // Forks start at 1 even when there is no control-point phase.
        m_phaseNumber = 0;
        status = CompileControlPointPhase();
    }
    // Forks and joins share this width and mode, so both are set once for the two loops.
    kernel.SetSimdWidth(CHullPatchConstantVec4Translator::g_cPatchConstantWidth);
    kernel.SetModeFlag(false);
    for (uint32_t index = 0; status.Succeeded() && index < data.forks.phases.Size(); ++index)
    {
        // EmitPhase writes to whatever buffer the kernel has at that moment, so the buffer must be
        // switched before the phase is compiled.
        kernel.SetBuffer(m_forkPhaseCode[index].Get());
        m_currentPhase = data.forks.phases[index].Get();
        m_phaseNumber = 1 + index;
        status = CompilePatchConstantPhase(*m_currentPhase);
    }
    for (uint32_t index = 0; status.Succeeded() && index < data.joins.phases.Size(); ++index)
    {
        kernel.SetBuffer(m_joinPhaseCode[index].Get());
        m_currentPhase = data.joins.phases[index].Get();
        m_phaseNumber = 1 + data.forks.phases.Size() + index;
        status = CompilePatchConstantPhase(*m_currentPhase);
    }
    // Merging waits until every phase is compiled: its jump distances need the final size of each
    // body, and its temporaries start at m_payloadSize, which can still grow with each phase's
    // payload map.
    if (status.Succeeded() && data.forks.phases.Size() != 0)
        status = MergeForkPhaseCode();
    if (status.Succeeded() && data.joins.phases.Size() != 0)
        status = MergeJoinPhaseCode();
    if (status.Succeeded())
        status = AssembleKernel();

    if (status.Succeeded())
    {
        // The glue puts back the buffer that it found, so the kernel may still be set to the one
        // of a single phase. The finishing passes have to see the assembled code.
        kernel.SetBuffer(&m_kernelBuffer);
        status = RunStitchedKernelFinishingPasses(kernel, hull);
    }
    if (status.Succeeded())
    {
        ComputeBindingTableInfo();
        // The scratch count is the largest need of the phases, not their sum, since EmitPhase
        // keeps the maximum.
        SetScratchSizeFromSpill(m_scratchRegisterCount, false);
        status = AppendKernelPadding(m_kernelBuffer);
    }
    // Reached after a failure as well, so the kernel is not left attached to a buffer of this
    // driver.
    DetachKernelBuffer(kernel);
    return status;
}

// Needs a control-point phase, which CompilePhases checks before the call.
ErrorCode CHullShaderVec4CompileDriver::CompileControlPointPhase()
{
    return CompilePhase(*Hull().GetControlPointPhase(), true);
}

ErrorCode CHullShaderVec4CompileDriver::CompilePatchConstantPhase(CHullPatchConstantPhase& phase)
{
    return CompilePhase(phase, false);
}

// Allocates and optimizes one phase, as often as the optimizer asks for another attempt, and emits
// it once at the end. The kind of phase decides the units: whole registers for control points,
// half registers for patch constants.
ErrorCode CHullShaderVec4CompileDriver::CompilePhase(CHullPhase& phase, bool isControlPoint)
{
    CHullShader& hull = Hull();
    const SHardwareCapabilities& capabilities = m_target.GetCapabilities();
    const uint32_t registers = capabilities.generalRegisterCount;
    // The patch-constant phase counts half registers.
    const uint32_t reserved = hull.IsInstrumented() ? g_cReservedRecordRegisters : 0;
    // With 128 registers and no record this gives 128 for the control-point phase and 2 * 128 - 4
    // = 252 halves for the others. With a record the five reserved registers count double in
    // halves: 123 and 242.
    const uint32_t budget = isControlPoint ? registers - reserved : 2 * registers - 4 - 2 * reserved;
    const uint32_t allocationParameters[2] = {0, budget};

    // Stays null, and so counts as zero registers in the map, except for the control-point phase
    // of an OpenGL shader.
    const CShaderOutputDecl* clientOutputs =
        isControlPoint && IsOpenGL() ? hull.GetControlPointPhase()->GetPhaseData().patchConstantOutputs.Get() : nullptr;
    // The flag must match the real type of the phase, as this cast and those in
    // CreatePhaseTranslator rely on it.
    const CHullPatchConstantPhase* patchPhase = isControlPoint ? nullptr : static_cast<const CHullPatchConstantPhase*>(&phase);
    const uint32_t rows = isControlPoint ? 1 : 2;
    // The map sees the inputs as one run over all control points: 3 points with 4 declared
    // registers make 12.
    const uint32_t inputs = m_inputControlPointCount * CountDeclared(GetHullInputSignature(hull));
    const uint32_t controlPointInputs =
        patchPhase ? m_outputControlPointCount * CountDeclared(patchPhase->GetOutputControlPointInputDeclarations()) : 0;
    const uint32_t patchConstantInputs = patchPhase ? CountDeclared(patchPhase->GetPatchConstantInputDeclarations()) : 0;

    // Lives outside the loop so that what one attempt learned is passed to the next.
    SPassDisableSwitches switches;
    CRefPtr<CVec4RegisterMapHull> map;
    CRefPtr<CHullShaderVec4Translator> layer;
    CRefPtr<COptimizer> optimizer;
    // Starts as true only to enter the loop; each attempt clears it and sets it again if a retry
    // is wanted.
    for (bool isRetry = true; isRetry;)
    {
        isRetry = false;
        // The optimizer was built on the translator and the map, and the translator on the map, so
        // they are released in that order before the map is made anew.
        optimizer = nullptr;
        layer = nullptr;
        TARN_TRY(CreateRegisterMap(map, rows, CountDeclared(phase.GetTemporaryDeclarations()), inputs,
                                   CountDeclared(phase.GetOutputDeclarations()), clientOutputs ? CountDeclared(clientOutputs) : 0,
                                   controlPointInputs, patchConstantInputs,
                                   CountDeclared(phase.GetIndexedTemporaryArrayDeclarations())));
        // The payload is laid out through the owner, in AssignPayloadRegisters, so it is set
        // before the optimizer runs.
        map->SetOwner(this);
        TARN_TRY(ReserveSubroutinePayload(phase, phase.GetFirstFunction(), rows, *map));
        TARN_TRY(CreatePhaseTranslator(phase, isControlPoint, *map, layer));
        TARN_TRY(COptimizer::Create(&phase, *layer->GetOptimizerServices(), m_target.GetPlatform(), *map, optimizer));

        SOptimizerResult result;
        const SPipelineArguments arguments = {.mode = PIPELINE_MODE::ALLOCATE_ANYWAY,
                                              .switches = switches,
                                              .allocationParameters = allocationParameters,
                                              .budget = budget,
                                              .allocatorParameter = 2,
                                              .stage = SHADER_TYPE::HULL,
                                              .simdWidth = 0};
        const ErrorCode status = optimizer->Run(arguments, result);
        // A retry is considered only after a successful run. A failed one leaves through the check
        // below, without another attempt.
        if (status.Succeeded() && TakeRetrySwitches(result, switches))
        {
            isRetry = true;
            continue;
        }
        TARN_TRY(status);
    }

    // Emission stands outside the loop, so no code of an abandoned attempt gets into the buffer.
    return EmitPhase(phase, isControlPoint, *map, *optimizer);
}

ErrorCode CHullShaderVec4CompileDriver::CreatePhaseTranslator(CHullPhase& phase, bool isControlPoint, CVec4RegisterMapHull& map,
                                                              CRefPtr<CHullShaderVec4Translator>& layer)
{
    if (isControlPoint)
    {
        // The factory fills a pointer to the concrete translator, so a local one is needed;
        // `layer` is set only once creation has succeeded. The instance count goes to this kind of
        // translator alone.
        CRefPtr<CHullControlPointVec4Translator> made;
        TARN_TRY(CreateHullControlPointVec4Translator(made, m_target.GetWorkarounds(), m_target.GetPlatform(),
                                                      static_cast<CHullControlPointPhase&>(phase), &m_key, map, m_instanceCount,
                                                      m_largeInputPayload, m_singleInstance));
        layer = std::move(made);
    }
    else
    {
        CRefPtr<CHullPatchConstantVec4Translator> made;
        TARN_TRY(CreateHullPatchConstantVec4Translator(made, m_target.GetWorkarounds(), m_target.GetPlatform(),
                                                       static_cast<CHullPatchConstantPhase&>(phase), &m_key, map,
                                                       m_largeInputPayload, m_singleInstance));
        layer = std::move(made);
    }
    return ErrorCode::Ok();
}

ErrorCode CHullShaderVec4CompileDriver::EmitPhase(CHullPhase& phase, bool isControlPoint, CVec4RegisterMapHull& map,
                                                  COptimizer& optimizer)
{
    CHullShader& hull = Hull();
    CVec4NativeKernel& kernel = *m_nativeKernel;
    kernel.SetLinkageRecordIndex(2);
    // Each phase is scheduled over the blocks of its own code.
    kernel.BeginProgramPart(PROGRAM_PART::HULL);
    // A refusal in emission or branch resolution keeps its own status, so that the caller learns which check refused.
    TARN_TRY(optimizer.EmitNative(kernel));
    // Collects the surfaces of all phases, as they end up in one kernel.
    m_kernelInfo |= kernel.GetUsedSurfaceMask();
    // A fork or join phase may come out empty, and there is nothing to resolve or compact then.
    // MergePhaseCode later accepts an empty join body but refuses an empty fork body.
    if (!isControlPoint && kernel.GetBuffer()->Size() == 0)
        return ErrorCode::Ok();
    TARN_TRY(kernel.ResolveBranches(0, &phase.GetOptions()));
    // Once one phase uses the memory port, the flag stays set for the whole kernel.
    m_kernelFlag = m_kernelFlag || kernel.UsesMemoryPort();
    TARN_TRY(RunWidthFinishingPasses(kernel, phase, {.part = PROGRAM_PART::HULL, .widthIndex = m_phaseNumber}));
    // MergePhaseCode reads the buffer sizes after this step, so its jumps are measured over the
    // compacted code.
    if (!hull.IsInstrumentationModeThreeOrFive())
        TARN_TRY(kernel.Compact());
    TARN_TRY(ResolveShaderLinkage(kernel, phase));
    m_scratchRegisterCount = std::max(m_scratchRegisterCount, map.MemoryLayout().Total() + map.GetSpillSlotCount());
    return ErrorCode::Ok();
}

// ---- The layout

void CHullShaderVec4CompileDriver::ComputePayloadLayout()
{
    CHullShader& hull = Hull();
    const SHullShaderData& data = hull.GetHullData();
    // A short control-point phase fixes the thread count at one, whatever the number of control
    // points or patch-constant threads.
    if (hull.IsControlPointPhaseShort())
    {
        m_instanceCount = 1;
        m_singleInstance = true;
    }
    else
    {
        // A thread handles two control points, so 3 of them need 2 instances. The cap applies to
        // the patch-constant threads alone: 3 control points with 20 such threads give max(2, 16)
        // = 16.
        m_instanceCount = std::max((m_outputControlPointCount + 1) / 2, std::min(data.patchConstantThreadCount, g_cMaxInstances));
        // With neither output control points nor patch-constant threads both counts are 0, and one
        // thread must still run.
        m_instanceCount = std::max(m_instanceCount, 1u);
        m_singleInstance = m_instanceCount == 1;
    }

    const CShaderInputDecl* inputs = GetHullInputSignature(hull);
    bool isLarge = false;
    if (IsOpenGL())
    {
        const uint32_t points = m_key.inputControlPointCount != 0 ? m_key.inputControlPointCount : data.inputControlPointCount;
        // An odd count is rounded up because registers are sent in pairs. For 32 points, 4
        // declared registers make 128 and are still pushed, while 5 count as 6, make 192 and are
        // pulled.
        const uint32_t perPoint = CountDeclared(inputs) + CountDeclared(inputs) % 2;
        isLarge = data.synchronizesPatch || perPoint * points > g_cMaxPushedInputRegisters;
    }
    else
        isLarge = hull.IsInputPayloadLarge(data.inputControlPointCount, hull.ChooseDispatchMode());
    m_largeInputPayload = isLarge || (m_target.Has(WORKAROUND::SHORT_HULL_CONTROL_POINT_PHASE) && m_instanceCount > 1);

    // The pushed data starts behind the thread header and, when inputs are pulled, behind their
    // handles, eight to a register: 8 points start at 2, 9 at 3, 17 at 4 and 25 at 5.
    // EmitInputHandleSequence reads the handles by the same rule, from r1 on.
    m_dispatchStartRegister = 1;
    if (m_largeInputPayload)
        m_dispatchStartRegister = (m_inputControlPointCount <= 8 ? 2 : 3) + (m_inputControlPointCount > 16 ? 1 : 0) +
                                  (m_inputControlPointCount > 24 ? 1 : 0);
    // Clears what the payload maps add to later, so it has to run before any phase is compiled.
    m_payloadFlags = 0;
    m_payloadRegisterCount = 0;
    m_payloadInputSet.Clear();
    m_payloadPaddingCount = 0;

    uint32_t pairs = 0;
    const CShaderFiniteDecl* constants = hull.GetConstantRegisterDeclarations();
    for (uint32_t number = 0; HasDeclarations(constants) && number <= constants->GetMaxNumber(); number += 2)
    {
        // Unlike inputs, constant pairs that nothing declares take no room at all. With a highest
        // number of 5 the pairs at 0, 2 and 4 are looked at, and just the declared ones are
        // counted.
        if (!IsPairDeclared(*constants, number))
            continue;
        ++m_payloadPaddingCount;
        m_payloadInputSet.AddPair(number);
        ++pairs;
    }
    // Holds for a shader without a control-point phase; otherwise BuildControlPointPayloadMap
    // replaces it with the length of the vertex header.
    m_inputReadOffset = 1;
    // The thread is sent every pair of a control point up to its highest input, gaps in the signature included.
    const uint32_t perPoint = m_largeInputPayload ? 0 : GetHullInputRegisterCount(hull) / 2;
    // With 3 pushed points of 2 registers, 1 constant pair and a single Direct3D-style instance
    // that returns the patch header, this is 6 + 1 + 1 + 1 = 9. It is a lower bound:
    // AssignPayloadRegisters raises it when a map needs more.
    m_payloadSize =
        m_inputControlPointCount * perPoint + pairs + (m_singleInstance && !IsOpenGL() ? 1 : 0) + m_dispatchStartRegister;
    // Never zero, even when the inputs are pulled and nothing is pushed.
    m_inputReadLength = std::max(perPoint, 1u);
}

ErrorCode CHullShaderVec4CompileDriver::AssignPayloadRegisters(CRegisterMap& map, uint32_t& value)
{
    (void)value;
    // Only hull maps have this driver as their owner.
    auto& hullMap = static_cast<CVec4RegisterMapHull&>(map);
    // The map starts from nothing each time, so that entries are placed from register 0 up.
    TARN_TRY(map.ResetUnionFind());
    map.SetBase(0);
    uint32_t size = 0;
    if (hullMap.IsPatchConstantMap())
    {
        TARN_TRY(BuildPatchConstantPayloadMap(hullMap));
        // This map counts in halves. BuildPatchConstantPayloadMap ends on an even base, so the
        // division loses nothing.
        size = map.GetBase() / 2;
    }
    else
    {
        TARN_TRY(BuildControlPointPayloadMap(hullMap));
        size = map.GetBase();
    }
    // The value only grows, which puts the glue's temporaries behind the payload of every phase
    // and not just of the last one.
    m_payloadSize = std::max(m_payloadSize, size);
    return map.BindDeclarations();
}

ErrorCode CHullShaderVec4CompileDriver::AddConstantPairs(CRegisterMap& map, bool isPatchConstant)
{
    // For the pair 4 and 5, a control-point map places 4 without moving the base, so that 5 shares
    // its register. A patch-constant map moves the base by one half after each. Either way the
    // pair fills exactly one whole register.
    const PAYLOAD_USAGE usage = isPatchConstant ? PAYLOAD_USAGE::HULL_CONSTANT : PAYLOAD_USAGE::HULL_ALTERNATE_CONSTANT;
    const auto addPair = [&](uint32_t number) -> ErrorCode {
        // Both constants of a pair take one register, or a half each.
        TARN_TRY(AddPayloadEntry(map, isPatchConstant ? 1 : 0, usage, number));
        return AddPayloadEntry(map, 1, usage, number + 1);
    };
    const CShaderFiniteDecl* constants = m_shader->GetConstantRegisterDeclarations();
    // These pairs were already entered in the pushed set by ComputePayloadLayout, so here they
    // only get their places.
    for (uint32_t number = 0; HasDeclarations(constants) && number <= constants->GetMaxNumber(); number += 2)
    {
        if (IsPairDeclared(*constants, number))
            TARN_TRY(addPair(number));
    }
    SClientConstantCounts counts;
    TARN_TRY(ReserveClientConstantPayload(map, isPatchConstant, counts));

    // The pooled constants beyond the declared ones.
    SPooledConstantRange range = map.PooledConstants();
    // A declared first constant was placed with its pair above and must not be placed twice. A
    // range of 3 from 7 then becomes 2 from 8, which is the single pair 8 and 9.
    if (range.count != 0 && constants && constants->IsDeclared(range.first))
    {
        ++range.first;
        --range.count;
    }
    // Steps by whole pairs, so an odd count takes one constant more: 3 from 8 places the pairs 8
    // and 10.
    for (uint32_t number = range.first; number < range.first + range.count; number += 2)
    {
        // ComputePayloadLayout knows nothing of pooled constants, so they join the pushed set
        // here, from the control-point map alone.
        if (!isPatchConstant)
        {
            ++m_payloadPaddingCount;
            m_payloadInputSet.AddPair(number);
        }
        TARN_TRY(addPair(number));
    }
    return ErrorCode::Ok();
}

// Places the entries in the order of the payload, counted in whole registers: header, input
// handles, default factors, constants, then pushed inputs. Moving one step shifts the registers of
// all that follow.
ErrorCode CHullShaderVec4CompileDriver::BuildControlPointPayloadMap(CVec4RegisterMapHull& map)
{
    CHullShader& hull = Hull();
    TARN_TRY(AddPayloadEntry(map, 1, PAYLOAD_USAGE::THREAD_HEADER));
    if (m_largeInputPayload)
        TARN_TRY(AddPayloadEntry(map, map.GetInputHandleCount(), PAYLOAD_USAGE::HULL_VEC4_INPUT_HANDLES));
    if (IsOpenGL() && m_key.outputCountFollowsInput)
    {
        m_payloadFlags |= 1;
        ++m_payloadRegisterCount;
        TARN_TRY(AddPayloadEntry(map, 1, PAYLOAD_USAGE::HULL_VEC4_DEFAULT_FACTORS));
    }
    TARN_TRY(AddConstantPairs(map, false));

    const CShaderInputDecl* inputs = GetHullInputSignature(hull);
    for (uint32_t point = 0; !m_largeInputPayload && HasDeclarations(inputs) && point < m_inputControlPointCount; ++point)
    {
        // A pair that the signature leaves out still takes its register, as the thread is sent it.
        for (uint32_t number = 0; number <= inputs->GetMaxNumber(); number += 2)
        {
            // Numbers run on across the points, gaps included. With a highest number of 4 each
            // point has 3 pairs, so register 2 of point 2 lies in pair 2 * 3 + 1 = 7.
            const uint32_t pair = point * (inputs->GetMaxNumber() / 2 + 1) + number / 2;
            TARN_TRY(AddPayloadEntry(map, 1, PAYLOAD_USAGE::HULL_VEC4_INPUT_PAIR, point, pair));
            if (!IsPairDeclared(*inputs, number))
                continue;
            // Both members are marked for a declared pair, since they arrive in the same register.
            MarkInputRegister(m_componentMasks, number);
            MarkInputRegister(m_componentMasks, number + 1);
        }
    }

    m_inputReadOffset = hull.GetInputVertexHeaderLength();
    // No null check is needed: a control-point map is made only while that phase is compiled.
    const CShaderOutputDecl* outputs = hull.GetControlPointPhase()->GetOutputDeclarations();
    // Two outputs share a unit of the entry, so 3 outputs give 2. A phase without outputs still
    // gets a length of 1.
    m_outputEntryLength = std::max(1u, (CountDeclarations(outputs) + 1) / 2);
    return ErrorCode::Ok();
}

ErrorCode CHullShaderVec4CompileDriver::BuildPatchConstantPayloadMap(CVec4RegisterMapHull& map)
{
    // Two halves make the one register of the thread header; the entries for constants and pushed
    // inputs below likewise count in halves.
    TARN_TRY(AddPayloadEntry(map, 2, PAYLOAD_USAGE::THREAD_HEADER));
    if (m_largeInputPayload)
        TARN_TRY(AddPayloadEntry(map, map.GetInputHandleCount(), PAYLOAD_USAGE::HULL_VEC4_PATCH_INPUT_HANDLES));
    TARN_TRY(AddConstantPairs(map, true));

    const CShaderInputDecl* inputs = GetHullInputSignature(Hull());
    // Counts the inputs without the padding. With a highest number of 2, point 1 starts at input 3
    // but four halves behind the start of point 0.
    uint32_t input = 0;
    for (uint32_t point = 0; !m_largeInputPayload && HasDeclarations(inputs) && point < m_inputControlPointCount; ++point)
    {
        // A register that the signature leaves out still takes its half, as the thread is sent it.
        for (uint32_t number = 0; number <= inputs->GetMaxNumber(); ++number, ++input)
        {
            TARN_TRY(AddPayloadEntry(map, 1, PAYLOAD_USAGE::HULL_VEC4_PATCH_INPUT, point, input));
            if (inputs->IsDeclared(number))
                MarkInputRegister(m_componentMasks, number);
        }
        // Every control point starts on a whole register.
        if ((inputs->GetMaxNumber() + 1) % 2 != 0)
        {
            // The base and the bound registers advance together, so that the skipped half is not
            // handed out.
            map.SetBase(map.GetBase() + 1);
            (void)map.TakeBoundRegisters(1);
        }
    }
    // The two halves are the extra register that ComputePayloadLayout counts under the same
    // condition. EmitThreadEnd sends the patch header under that condition too, so the three must
    // change together.
    if (m_singleInstance && !IsOpenGL())
    {
        TARN_TRY(AddPayloadEntry(map, 1, PAYLOAD_USAGE::HULL_VEC4_HEADER_RETURN, 0));
        TARN_TRY(AddPayloadEntry(map, 1, PAYLOAD_USAGE::HULL_VEC4_HEADER_RETURN, 1));
    }
    // An odd base would lose its last half when AssignPayloadRegisters divides by two: 7 halves
    // are rounded up to 8 and give 4 registers.
    if (map.GetBase() % 2 != 0)
    {
        map.SetBase(map.GetBase() + 1);
        (void)map.TakeBoundRegisters(1);
    }
    return ErrorCode::Ok();
}

// ---- Factories

ErrorCode CreateHullShaderCompileDriver(const CTarget& target, CHullShader& shader, const SHullShaderKey& key,
                                        CRefPtr<CHullStageDriver>& driver)
{
    return MakeDriverIfServed<CHullShaderVec4CompileDriver>(g_cVec4Cores, "the hull driver of LoomA serves LoomA and LoomB",
                                                            target, shader, key, driver);
}

ErrorCode CreateHullShaderVec4CompileDriver(const CTarget& target, CHullShader& shader, const SHullShaderKey& key,
                                            CRefPtr<CHullStageDriver>& driver)
{
    // Does not look at the cores as the factory above does, so the choice of this driver for the
    // target is left to the caller.
    return MakeInitialized<CHullShaderVec4CompileDriver>(driver, target, shader, key);
}

} // namespace TARN
