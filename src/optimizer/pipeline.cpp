/*
 * Drives the optimizer's step table for one compile: COptimizer::Run builds a CPipelineRun, which
 * works out its facts and options and then walks the rows in table order. A row runs when IsOpen
 * accepts its gate, and RunStep resolves its arguments, calls the method that GetRunner names and
 * records the outcome. Gates and arguments are evaluated just before their row, so options,
 * features, conditions and demand changed by one step steer the later ones. The first failure
 * becomes the status of the run, and after it only rows marked to run after failures are taken.
 */
#include "compiler/shader/shader.h"
#include "ir/def_use.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/analysis/liveness/liveness_pass.h"
#include "optimizer/pass.h"
#include "optimizer/passes/removal/dead_code_removal.h"
#include "optimizer/pipeline_run.h"
#include "regalloc/register_demand_pass.h"

namespace TARN
{
namespace
{

// The pooling gate opens while the demand is under the budget less this margin: with a budget of
// 128 a demand of 117 passes and 118 does not.
constexpr uint32_t g_cPoolingMargin = 10;

/// Runs `visit` on the flow graph of every function, the last first.
template <class Visit>
ErrorCode ForEachFlowGraphBackward(COptimizer& optimizer, Visit visit)
{
    CArray<CRefPtr<CFunctionRecord>>& records = optimizer.FunctionRecords();
    // The test comes before the decrement, so the unsigned index never wraps inside the body:
    // three records are visited as 2, 1, 0, and an empty array visits nothing.
    for (uint32_t index = records.Size(); index-- > 0;)
    {
        // An empty slot is passed over, but a record that is present must have its flow graph.
        if (!records[index])
            continue;
        CFlowGraph* graph = records[index]->GetFlowGraph();
        TARN_REQUIRE(graph);
        // The first failing visit ends the walk, which leaves the functions at lower indices
        // unvisited.
        TARN_TRY(visit(*graph));
    }
    return ErrorCode::Ok();
}

// Reduces an option to a single bit whatever its stored value, so that several can be joined into
// one mask: bit 3 gives 8 when the option is on and 0 when it is off.
uint32_t OptionBit(const SOptionTable& options, OPTION option, uint32_t bit)
{
    return options.IsOn(option) ? 1u << bit : 0;
}

/// Steps that write nothing that a clean-up reads: they set stamps, data types, no-mask marks and features, and leave every
/// instruction in its block with its destinations, its opcode and its removal and side-effect marks, the def-use chains and
/// the declarations as they found them.
bool KeepsWhatCleanUpReads(PIPELINE_STEP step)
{
    // RunStep asks this after every step. A step that starts to change anything named above has to
    // leave the list, or CleanUp would skip a walk that has something to remove.
    return IsAnyOf(step, PIPELINE_STEP::PREPARE_INTERFACE_BRANCHES, PIPELINE_STEP::FEATURE_FLAGS, PIPELINE_STEP::TYPE_INFERENCE,
                   PIPELINE_STEP::DIVERGENCE_STAMPS);
}

} // namespace

// The report may be null, in which case Record keeps nothing. Facts are not worked out here but at
// the start of Run, which has to come before any gate is asked.
CPipelineRun::CPipelineRun(COptimizer& optimizer, const SPipelineArguments& arguments, SOptimizerResult& result,
                           SPipelineReport* report)
    : m_optimizer(optimizer), m_arguments(arguments), m_result(result), m_report(report), m_options(optimizer.Options())
{
}

namespace
{

// Each thread has its own pointer, null at first, so an observer set on one thread does not see
// runs on another.
thread_local CPipelineObserver* t_observer = nullptr;

} // namespace

// Replaces the calling thread's observer, and null turns observing off. Only the pointer is kept,
// so the object has to live until it is replaced or the thread's runs are over. An observer also
// changes how steps run: RunStep drops its shortcuts while one is set.
void SetPipelineObserver(CPipelineObserver* observer)
{
    t_observer = observer;
}

CPipelineObserver* GetPipelineObserver()
{
    return t_observer;
}

ErrorCode COptimizer::Run(const SPipelineArguments& arguments, SOptimizerResult& result, SPipelineReport* report)
{
    m_simdWidth = arguments.simdWidth;
    CPipelineRun run(*this, arguments, result, report);
    const ErrorCode status = run.Run();
    // The status is held rather than returned at once, so the observer hears of failed runs too.
    if (t_observer)
        t_observer->SeeRunEnd(*this, arguments, result, status);
    return status;
}

// Collects what stays fixed for the whole run into m_facts. Conditions that steps can change are
// worked out in Holds when they are asked for.
void CPipelineRun::ComputeFacts()
{
    using enum CONDITION;
    const CShader* shader = m_optimizer.Shader();
    const uint32_t functionCount = m_optimizer.FunctionRecords().Size();
    const uint32_t width = m_arguments.simdWidth;
    const uint32_t translatorWidth = m_optimizer.Translator().GetExecutionWidth();
    const SHADER_TYPE stage = m_arguments.stage;
    const PLATFORM_STR& platform = m_optimizer.Platform();
    // A run without a shader object counts as one without routines.
    const bool hasRoutines = shader && shader->GetFunctionCount(FUNCTION_LIST::ROUTINES) > 0;

    // This has to come first: the type history condition and IsSmallPixelShader below read options
    // that it may have switched off.
    DisableSwitchedOptions(hasRoutines, translatorWidth);
    const bool isPairedVec4Stage = (stage == SHADER_TYPE::GEOMETRY || stage == SHADER_TYPE::HULL) && translatorWidth == 4;

    // FIRST_HALF is the exact opposite of SKIP_FIRST_HALF. It therefore holds for every run that
    // is not a SIMD16 pixel continuation, such as a compute shader or a SIMD8 pixel shader.
    const bool isContinuation = stage == SHADER_TYPE::PIXEL && m_optimizer.IsContinuation();
    const CLIENT client = m_optimizer.GetClient();
    // The function counts differ at zero: with no functions neither MULTIPLE_FUNCTIONS nor
    // SINGLE_FUNCTION holds, yet SINGLE_FUNCTION_WITHOUT_OVERLAYS does when there are no routines.
    // The width facts overlap: 16 satisfies both SIMD_WIDTH_AT_MOST_16 and SIMD_WIDTH_BELOW_32.
    const std::pair<CONDITION, bool> facts[] = {
        {SIMD16_FROM_SIMD8, stage == SHADER_TYPE::PIXEL && m_optimizer.BuildsSimd16FromSimd8()},
        {SKIP_FIRST_HALF, isContinuation && width == 16},
        {FIRST_HALF, !(isContinuation && width == 16)},
        {MULTIPLE_FUNCTIONS, functionCount > 1},
        {SINGLE_FUNCTION, functionCount == 1},
        {SINGLE_FUNCTION_WITHOUT_OVERLAYS, functionCount <= 1 && !hasRoutines},
        {OPENCL, client == CLIENT::OPENCL},
        {D3D12, client == CLIENT::D3D12},
        {FAMILY_LOOM_D, platform.renderCoreFamily == RENDER_CORE_FAMILY::LOOM_D},
        {PRODUCT_RIQ_OR_WYN, platform.productFamily == PRODUCT_FAMILY::RIQ || platform.productFamily == PRODUCT_FAMILY::WYN},
        {SIMD_WIDTH_ABOVE_16, width > 16},
        {SIMD_WIDTH_AT_MOST_16, width <= 16},
        {SIMD_WIDTH_BELOW_32, width < 32},
        {TRANSLATOR_WIDTH_ABOVE_8, translatorWidth > 8},
        {TRANSLATOR_WIDTH_8_OR_16, translatorWidth == 8 || translatorWidth == 16},
        {RECORD_PASS_WORKAROUND, m_optimizer.Workarounds().Has(WORKAROUND::COALESCE_INDIRECT_READS)},
        {PIXEL_MESSAGES_REQUESTED, m_optimizer.Translator().GetClientPixelBlock().RequestsPixelMessages()},
        {SUBROUTINES_BELOW_SIMD16, hasRoutines && width < 16},
        {DEMAND_MEASUREMENT, !hasRoutines},
        {MODE_GIVES_UP, m_arguments.mode == PIPELINE_MODE::GIVE_UP_VERDICT},
    };
    // Only facts that hold are entered, so a missing one reads as false in Holds.
    for (const auto& [condition, holds] : facts)
    {
        if (holds)
            m_facts.Add(condition);
    }
    // These two go through Set instead of the table. RunLiveness reads TYPE_HISTORY back with
    // IsReported, which does not look at m_facts.
    Set(CONTINUES_OVER_BUDGET, m_arguments.mode != PIPELINE_MODE::STOP_OVER_BUDGET);
    Set(TYPE_HISTORY, IsOn(OPTION::TRACK_REGISTER_TYPE_HISTORY) && !isPairedVec4Stage);

    // Short pixel shaders of the later products without render-target conversions get rewrites of their own.
    m_isSmallPixelShader = IsSmallPixelShader(shader, client);
    // The range test relies on the order of the enumerators: whatever stands between LOOM_A and
    // LOOM_D counts as part of the range.
    const RENDER_CORE_FAMILY family = platform.renderCoreFamily;
    m_isWide = width >= 32 && ((family >= RENDER_CORE_FAMILY::LOOM_A && family <= RENDER_CORE_FAMILY::LOOM_D) ||
                               family == RENDER_CORE_FAMILY::NEWEST);
}

// Only ever turns options off: a switch that is not set leaves its option as it was. The changes
// act on later gates and arguments through m_options.
void CPipelineRun::DisableSwitchedOptions(bool hasRoutines, uint32_t translatorWidth)
{
    const SPassDisableSwitches& switches = m_arguments.switches;
    const std::pair<bool, OPTION> disabled[] = {
        {switches.sinking, OPTION::SINK_INSTRUCTIONS},
        {switches.loopHoisting, OPTION::HOIST_LOOP_INVARIANTS},
        {switches.samplerHoisting, OPTION::HOIST_SAMPLER_MESSAGES},
        {switches.splitClustering, OPTION::CLUSTER_SAMPLER_SPLITS},
        {switches.pressureScheduling, OPTION::SCHEDULE_FOR_PRESSURE},
        {switches.divergentUniforms, OPTION::CLASSIFY_DIVERGENT_UNIFORMS},
        {switches.privateMemory, OPTION::PROMOTE_PRIVATE_MEMORY},
    };
    for (const auto& [isSet, option] : disabled)
    {
        if (isSet)
            m_options.Set(option, 0);
    }
    // Pressure reporting needs its option and a run in which no pass was switched off by hand.
    m_isReporting = IsOn(OPTION::REPORT_PRESSURE_PASSES) && !switches.IsAnySet();

    // Routines translated into every function take part in no code motion, and their register demand is not known.
    m_hasSubroutines = hasRoutines;
    if (hasRoutines)
    {
        for (const OPTION option : {OPTION::HOIST_LOOP_INVARIANTS, OPTION::SINK_INSTRUCTIONS, OPTION::SCHEDULE_FOR_PRESSURE,
                                    OPTION::REMOVE_UNREACHABLE_CODE})
            m_options.Set(option, 0);
    }
    // Halving stays possible only outside the vec4 path and from a translator width of 16. The
    // translator's width decides here, not the SIMD width of the run.
    const bool isVec4 = m_optimizer.Translator().IsVec4Path();
    if (isVec4 || translatorWidth < 16)
        m_options.Set(OPTION::HALVE_WIDE_ALU, 0);
}

// All tests must pass, and one of them reads an option, so the answer is right only after
// DisableSwitchedOptions has run. The product test is an ordered comparison and takes in every
// product numbered from ZUL upward.
bool CPipelineRun::IsSmallPixelShader(const CShader* shader, CLIENT client) const
{
    const PLATFORM_STR& platform = m_optimizer.Platform();
    // The mask covers bits 14 to 21 of the pixel state word, and a single one of them set is
    // enough to refuse the shader.
    constexpr uint32_t g_cConversionBits = 0x3FC000;
    // The bound is exclusive: 49 instructions still count as short, 50 do not.
    constexpr uint32_t g_cShortShader = 50;
    return static_cast<int32_t>(platform.productFamily) >= static_cast<int32_t>(PRODUCT_FAMILY::ZUL) &&
           IsOn(OPTION::REWRITE_SMALL_PIXEL_SHADERS) && shader && shader->GetStage() == SHADER_TYPE::PIXEL &&
           m_optimizer.Translator().GetPixelModeWord(client == CLIENT::OPENGL) == 1 &&
           (m_optimizer.Translator().GetPixelStateWord() & g_cConversionBits) == 0 &&
           shader->GetInstructionCount() < g_cShortShader;
}

bool CPipelineRun::IsOneBlockProgram() const
{
    return m_optimizer.IsSingleBlockProgram();
}

// Answers from the present state, so the same condition can change between two rows. For example,
// once ComputeDominators has turned loop hoisting off, CODE_MOTION_GATE can hold only through
// sinking.
bool CPipelineRun::Holds(CONDITION condition) const
{
    using enum CONDITION;
    switch (condition)
    {
    case ONE_BLOCK: return IsOneBlockProgram();
    case MORE_THAN_ONE_BLOCK_OR_FUNCTION: return !IsOneBlockProgram();
    case CODE_MOTION_GATE:
        // Each option counts only together with the program feature that gives it work: hoisting
        // needs loops, sinking needs dominator children.
        return (IsOn(OPTION::HOIST_LOOP_INVARIANTS) && Has(PROGRAM_FEATURE::HAS_LOOPS)) ||
               (IsOn(OPTION::SINK_INSTRUCTIONS) && Has(PROGRAM_FEATURE::HAS_DOMINATOR_CHILDREN));
    case FIXED_VERSIONS_GATE: return IsOn(OPTION::ELIMINATE_REDUNDANCY) || Holds(CODE_MOTION_GATE);
    case ATOMIC_EXPANSION_GATE:
        // The expansion option is needed in either case. The forcing option only overrides the
        // objection that the translator keeps its message layout.
        return IsOn(OPTION::EXPAND_UNIFORM_ATOMICS) &&
               (IsOn(OPTION::FORCE_UNIFORM_ATOMIC_EXPANSION) || !m_optimizer.Translator().KeepsMessageLayout());
    // The budget less the margin wraps below the margin, so that a small budget always passes.
    case POOLING_DEMAND_GATE: return m_demand < m_arguments.budget - g_cPoolingMargin;
    // Dimension numbers run below 4, so a result of 4 or more means that none is marked.
    case SOME_DIMENSION_MARKED: return m_optimizer.GetLowestMarkedDimension() < 4;
    case OPENCL_AT_MOST_SIMD16: return m_facts.Contains(OPENCL) && m_facts.Contains(SIMD_WIDTH_AT_MOST_16);
    case PEEPHOLE_FOUND_OR_WIDE: return IsReported(PEEPHOLE_FLAG) || m_facts.Contains(SIMD_WIDTH_ABOVE_16);
    case SINKING_OR_HOISTING_REPORTED: return m_result.sinkingRaisedDemand || m_result.hoistingRaisedDemand;
    case OVER_BUDGET: return m_result.isOverBudget;
    case PRE_ALLOCATED: return m_optimizer.HasRunCallInterference();
    // Every condition without a case of its own holds if it was entered as a fact at the start or
    // has been reported since.
    default: return m_facts.Contains(condition) || IsReported(condition);
    }
}

// Joins all parts of the gate with "and", so a part left empty does not restrict the row.
bool CPipelineRun::IsOpen(const SStepGate& gate) const
{
    const bool isVec4 = m_optimizer.Translator().IsVec4Path();
    // A path value that is neither SIMD nor VEC4 passes both tests and leaves the row open on
    // either path.
    if ((gate.path == IR_PATH::SIMD && isVec4) || (gate.path == IR_PATH::VEC4 && !isVec4))
        return false;
    if (gate.stage && *gate.stage != m_arguments.stage)
        return false;
    const auto isOn = [this](OPTION option) { return IsOn(option); };
    const auto isOff = [this](OPTION option) { return !IsOn(option); };
    const auto has = [this](PROGRAM_FEATURE feature) { return Has(feature); };
    const auto lacks = [this](PROGRAM_FEATURE feature) { return !Has(feature); };
    const auto holds = [this](CONDITION condition) { return Holds(condition); };
    const auto fails = [this](CONDITION condition) { return !Holds(condition); };
    // "At least one is on" is written as "not every one is off". With options A off and B on, the
    // walk with isOff fails at B and the negation opens the gate. An empty set would pass that
    // walk and close the gate, hence the separate test for emptiness.
    return gate.allOptions.ForEach(isOn) && (gate.anyOptions.IsEmpty() || !gate.anyOptions.ForEach(isOff)) &&
           gate.allFeatures.ForEach(has) && (gate.anyFeatures.IsEmpty() || !gate.anyFeatures.ForEach(lacks)) &&
           gate.noFeatures.ForEach(lacks) && gate.allConditions.ForEach(holds) && gate.noConditions.ForEach(fails);
}

// Turns a named value into the plain number that a step receives; booleans arrive as 0 or 1.
// Demand and options are read at the time of the call, so the result depends on the steps already
// run.
uint32_t CPipelineRun::Value(PIPELINE_VALUE value) const
{
    using enum PIPELINE_VALUE;
    switch (value)
    {
    case STAGE: return static_cast<uint32_t>(m_arguments.stage);
    case SIMD_WIDTH: return m_arguments.simdWidth;
    case TRANSLATOR_WIDTH: return m_optimizer.Translator().GetExecutionWidth();
    case IS_VEC4_PATH: return m_optimizer.Translator().IsVec4Path();
    case OPTION_MASK:
        // With only IGNORE_SIGNED_ZEROS and FUSE_MAD on, the mask is 1 | 8 = 9. The steps that
        // receive it depend on these bit positions.
        return OptionBit(m_options, OPTION::IGNORE_SIGNED_ZEROS, 0) | OptionBit(m_options, OPTION::ASSUME_FINITE_MATH, 1) |
               OptionBit(m_options, OPTION::ALLOW_UNSAFE_MATH, 2) | OptionBit(m_options, OPTION::FUSE_MAD, 3);
    case SMALL_PIXEL_SHADER: return m_isSmallPixelShader;
    case SUBROUTINES: return m_hasSubroutines;
    case BUDGET: return m_arguments.budget;
    // Multiplying before dividing keeps the fraction until the end, which is then cut off: 128
    // gives 96, and 50 gives 37.
    case THREE_QUARTER_BUDGET: return m_arguments.budget * 75 / 100;
    case DEMAND: return m_demand;
    case GROUPS_SEND_MESSAGES:
        return Has(PROGRAM_FEATURE::HAS_GROUPABLE_SENDS) && IsOn(OPTION::GROUP_SENDS) && IsOn(OPTION::HOIST_SAMPLER_MESSAGES);
    case HEADROOM: {
        // Registers that scheduling leaves free: more for the wider widths, whose values take two registers.
        constexpr uint32_t g_cWideReserve = 20;
        constexpr uint32_t g_cNarrowReserve = 4;
        // With a budget of 128 and a register base of 2, SIMD8 has 128 - 4 - 2 = 122 registers of
        // headroom and SIMD16 has 128 - 20 - 2 = 106.
        const uint32_t reserve = m_arguments.simdWidth > 8 ? g_cWideReserve : g_cNarrowReserve;
        return m_arguments.budget - reserve - m_optimizer.RegisterMap().GetBase();
    }
    case PROPAGATION_FLAG:
        return m_optimizer.GetClient() == CLIENT::D3D10 && m_arguments.stage != SHADER_TYPE::COMPUTE &&
               m_arguments.stage != SHADER_TYPE::HULL;
    }
    return 0;
}

// The source decides how the index is read: as the number itself, or as the enumerator of an
// option, condition, feature or value.
uint32_t CPipelineRun::Resolve(const SStepArgument& argument) const
{
    switch (argument.source)
    {
    case ARGUMENT_SOURCE::NONE: return 0;
    case ARGUMENT_SOURCE::CONSTANT: return argument.index;
    // Passes the option's stored value, not just whether it is on, so an option with several
    // levels reaches the step intact.
    case ARGUMENT_SOURCE::OPTION_VALUE: return m_options.Value(static_cast<OPTION>(argument.index));
    case ARGUMENT_SOURCE::CONDITION: return Holds(static_cast<CONDITION>(argument.index));
    case ARGUMENT_SOURCE::FEATURE: return Has(static_cast<PROGRAM_FEATURE>(argument.index));
    case ARGUMENT_SOURCE::VALUE: return Value(static_cast<PIPELINE_VALUE>(argument.index));
    }
    return 0;
}

ErrorCode CPipelineRun::Record(PIPELINE_STEP step, STEP_OUTCOME outcome)
{
    // Without a report the append is skipped and counts as a success. With one, a failed append
    // becomes an allocation failure.
    return ErrorCode::Allocated(!m_report || m_report->steps.Append(SStepRecord{step, outcome}));
}

// Arguments are resolved before the step starts, so a step never sees its own effects in them,
// only those of the steps before it.
ErrorCode CPipelineRun::RunStep(const SPipelineStep& row)
{
    std::array<uint32_t, g_cStepArgumentCount> arguments = {};
    for (uint32_t index = 0; index < g_cStepArgumentCount; ++index)
        arguments[index] = Resolve(row.arguments[index]);

    // While a watcher or an observer is attached, both shortcuts are dropped before each step:
    // every clean-up then really walks the program, and sinking starts without kept definition
    // counts.
    if (CPipelineWatcher* watcher = m_optimizer.GetWatcher())
    {
        watcher->WatchStep(row.step);
        m_isCleanedUp = false;
        m_sinkingDefinitionCounts.FreeStorage();
    }
    if (t_observer)
    {
        t_observer->SeeStep(m_optimizer, m_arguments, row.step);
        m_isCleanedUp = false;
        m_sinkingDefinitionCounts.FreeStorage();
    }
    // The status is held so that the marks below are dropped and the outcome is recorded even when
    // the step fails.
    const ErrorCode status = (this->*GetRunner(row.step))(arguments);
    // Any other step may have changed the program.
    if (row.step != PIPELINE_STEP::CLEAN_UP && !KeepsWhatCleanUpReads(row.step))
        m_isCleanedUp = false;
    // The counts survive only from one sinking step to the next one with no other step run between
    // them. Rows whose gate is closed do not get here and so do not end them.
    if (row.step != PIPELINE_STEP::INSTRUCTION_SINKING)
        m_sinkingDefinitionCounts.FreeStorage();
    // If the record cannot be stored, that failure is returned in place of the step's own status.
    TARN_TRY(Record(row.step, status.Succeeded() ? STEP_OUTCOME::RAN : STEP_OUTCOME::FAILED));
    return status;
}

ErrorCode CPipelineRun::Run()
{
    // Facts and options have to be ready before the first gate is evaluated.
    ComputeFacts();
    m_result.ClearReports();
    // A SIMD16 pixel continuation keeps the mark that it finds; any other run starts as
    // unstructured until RunStructuralAnalysis proves otherwise.
    if (m_facts.Contains(CONDITION::FIRST_HALF))
        m_optimizer.SetStructured(false);

    // Without its slots the run goes on, as every step does after a failure: only what runs after failures runs.
    CArray<CRefPtr<CRefCounted>>& objects = m_optimizer.FunctionObjects();
    objects.Clear();
    // One empty slot per function record, so that steps can index the objects by function.
    ErrorCode status = ErrorCode::Allocated(objects.Assign(m_optimizer.FunctionRecords().Size(), nullptr));
    for (const SPipelineStep& row : GetPipelineSteps())
    {
        // Stopping ends the run even for rows marked to run after failures, and leaves the status
        // as it is.
        if (m_isStopped)
            break;
        // After a failure a row needs both its mark and an open gate.
        if ((!status.Succeeded() && !row.runsAfterFailure) || !IsOpen(row.gate))
            continue;
        const ErrorCode step = RunStep(row);
        // Only the first failure is kept; a later success or failure does not replace it.
        if (status.Succeeded())
            status = step;
    }
    objects.FreeStorage();
    return status;
}

// ---- The steps

ErrorCode CPipelineRun::ComputeDominators(std::span<const uint32_t>)
{
    // One function with a loop is enough to keep loop hoisting on, so the option is decided only
    // after all graphs have been walked.
    bool hasLoops = false;
    const auto compute = [&](CFlowGraph& graph) -> ErrorCode {
        TARN_TRY(graph.ComputeDominators());
        TARN_TRY(graph.ComputePostDominators());
        TARN_TRY(graph.ResolveLoopJumpTargets());
        hasLoops = hasLoops || graph.Flags().hasLoops;
        return ErrorCode::Ok();
    };
    TARN_TRY(ForEachFlowGraphBackward(m_optimizer, compute));
    if (!hasLoops)
        m_options.Set(OPTION::HOIST_LOOP_INVARIANTS, 0);
    return ErrorCode::Ok();
}

ErrorCode CPipelineRun::RunStructuralAnalysis(std::span<const uint32_t>)
{
    bool isStructured = true;
    const auto analyze = [&](CFlowGraph& graph) -> ErrorCode {
        TARN_TRY(graph.RunStructuralAnalysis());
        // The analysis runs on every graph, even after one was not fully reduced. A single such
        // graph makes the whole program unstructured.
        isStructured = isStructured && graph.StructuralAnalysis().IsFullyReduced();
        return ErrorCode::Ok();
    };
    TARN_TRY(ForEachFlowGraphBackward(m_optimizer, analyze));
    m_optimizer.SetStructured(isStructured);
    return ErrorCode::Ok();
}

ErrorCode CPipelineRun::RunLiveness(std::span<const uint32_t> arguments)
{
    // Call 0 is the first run and picks a different register count from all later ones.
    const uint32_t callId = arguments[0];
    const CRegisterMap& map = m_optimizer.RegisterMap();
    // The first run counts the registers as the translator left them; later runs count what the passes added.
    const uint32_t registerCount = callId == 0 ? map.GetTranslatedRegisterEnd() : map.GetBase() + map.GetAddedRegisterCount();
    const bool isCallGraphMode = m_hasSubroutines;
    CLivenessPass liveness(m_optimizer, callId, isCallGraphMode);
    CLivenessPass::SOptions options;
    options.hasRelatedBlocks = IsReported(CONDITION::TYPE_HISTORY);
    // Every run leaves the subroutines' kill and read/write summaries, which calls and the passes after it read.
    options.computesKillSummaries = true;
    options.computesTransitiveSummaries = true;
    options.baseNumber = map.GetBase();
    // Cleared ahead of the pass, so that a flag set by an earlier pass is not taken for a change
    // made by this one.
    m_optimizer.Features().Clear(PROGRAM_FEATURE::LAST_PASS_CHANGED);
    // The larger count wins, so registers that only the def-use chains know are covered as well:
    // 200 by the map and 210 by the chains gives 210.
    return liveness.Run(std::max(registerCount, m_optimizer.Chains().GetRegisterCount()), options);
}

ErrorCode CPipelineRun::CleanUp(std::span<const uint32_t>)
{
    // After a clean-up that removed nothing, with only steps between that keep what it reads, the program is the one that it
    // walked, so this one would remove nothing either: it only counts, and leaves the change flag clear as the clean-up does.
    if (m_isCleanedUp)
    {
        // The skipped run still counts, so the number given to later clean-ups is the same as if
        // this one had walked the program.
        ++m_cleanupRuns;
        m_optimizer.Features().Clear(PROGRAM_FEATURE::LAST_PASS_CHANGED);
        return ErrorCode::Ok();
    }
    bool hasRemoved = false;
    const ErrorCode status = RunCleanupPair(m_optimizer, m_cleanupRuns, hasRemoved);
    // A clean-up that removed something leaves the mark off, since its removals can make further
    // code dead; a failed one does so too.
    m_isCleanedUp = status.Succeeded() && !hasRemoved;
    return status;
}

// Drops the analysis data of every block. It tolerates a record without a flow graph, unlike
// ForEachFlowGraphBackward, and cannot fail. Whatever needs the data afterwards has to have it
// computed again.
void CPipelineRun::ReleaseBlockLiveness()
{
    for (const CRefPtr<CFunctionRecord>& record : m_optimizer.FunctionRecords())
    {
        if (!record || !record->GetFlowGraph())
            continue;
        for (const CRefPtr<CBasicBlock>& block : record->GetFlowGraph()->Blocks())
            block->SetAnalysisData(nullptr);
    }
}

// The argument span is unused here, as in many steps, but all of them share one signature so that
// RunStep can call them through the same kind of pointer.
ErrorCode CPipelineRun::StartDefUseTracking(std::span<const uint32_t>)
{
    m_optimizer.Chains().SetTracking(true);
    return ErrorCode::Ok();
}

ErrorCode CPipelineRun::StopDefUseTracking(std::span<const uint32_t>)
{
    m_optimizer.Chains().SetTracking(false);
    return ErrorCode::Ok();
}

// This step is on the list in KeepsWhatCleanUpReads, so what it calls must go on leaving
// instructions, def-use chains and declarations as they are.
ErrorCode CPipelineRun::PrepareInterfaceBranches(std::span<const uint32_t>)
{
    return m_optimizer.PrepareInterfaceBranches();
}

// Instruction sinking stays as it was, so CODE_MOTION_GATE can still hold through it. The two
// options are off for the rows that follow.
ErrorCode CPipelineRun::TurnOffCodeMotion(std::span<const uint32_t>)
{
    m_options.Set(OPTION::HOIST_LOOP_INVARIANTS, 0);
    m_options.Set(OPTION::SCHEDULE_FOR_PRESSURE, 0);
    return ErrorCode::Ok();
}

ErrorCode CPipelineRun::RebuildFlowGraphs(std::span<const uint32_t>)
{
    return ForEachFlowGraphBackward(m_optimizer, [&](CFlowGraph& graph) -> ErrorCode {
        // The old dominator information describes the graph before the rebuild, so it is reset
        // before dominators, post-dominators and loop targets are computed anew, in the order that
        // ComputeDominators uses.
        TARN_TRY(graph.RebuildFlowGraph(m_optimizer.Chains()));
        graph.ResetDominatorInfo();
        TARN_TRY(graph.ComputeDominators());
        TARN_TRY(graph.ComputePostDominators());
        TARN_TRY(graph.ResolveLoopJumpTargets());
        // Skipped once the program is marked unstructured, for instance after ReleaseRegionGraphs
        // has dropped the analyses.
        if (IsOn(OPTION::RUN_STRUCTURAL_ANALYSIS) && m_optimizer.IsStructured())
            TARN_TRY(graph.RerunStructuralAnalysis());
        return ErrorCode::Ok();
    });
}

// Empties the slots but keeps their number, so indexing by function stays valid until Run frees
// the array.
ErrorCode CPipelineRun::ReleaseFunctionObjects(std::span<const uint32_t>)
{
    for (CRefPtr<CRefCounted>& object : m_optimizer.FunctionObjects())
        object.Reset();
    return ErrorCode::Ok();
}

ErrorCode CPipelineRun::ReleaseRegionGraphs()
{
    TARN_TRY(ForEachFlowGraphBackward(m_optimizer, [](CFlowGraph& graph) -> ErrorCode {
        graph.ReleaseStructuralAnalysis();
        return ErrorCode::Ok();
    }));
    // Without its control trees the program is no longer known to be structured.
    m_optimizer.SetStructured(false);
    return ErrorCode::Ok();
}

ErrorCode CPipelineRun::ChooseThreadLayout(std::span<const uint32_t>)
{
    return m_optimizer.ChooseThreadLayout();
}

// CODE_MOTION_GATE cannot hold after this until a step has raised the loop or dominator feature
// again.
ErrorCode CPipelineRun::ClearProgramFeatures(std::span<const uint32_t>)
{
    m_optimizer.Features().ClearAll();
    return ErrorCode::Ok();
}

ErrorCode CPipelineRun::RecordPixelInputReads(std::span<const uint32_t>)
{
    return m_optimizer.RecordPixelInputReads();
}

ErrorCode CPipelineRun::MarkSendGroups(std::span<const uint32_t>)
{
    return m_optimizer.MarkSendGroups();
}

// Stores the demand in three places at once: the caller's variable, the second figure and the
// result. If measuring fails, none of them is touched.
ErrorCode CPipelineRun::Measure(uint32_t& demand)
{
    SRegisterDemand measured;
    TARN_TRY(MeasureRegisterDemand(m_optimizer, m_optimizer.RegisterMap(), measured));
    demand = measured.demand;
    m_secondDemand = measured.operandRows;
    m_result.registerDemand = demand;
    return ErrorCode::Ok();
}

// Sets the baseline that RemeasureDemand compares with. The demand is zeroed first, so a program
// with routines, which is not measured, goes on with 0, and so does a run whose measurement fails.
ErrorCode CPipelineRun::MeasureDemand(std::span<const uint32_t>)
{
    m_demand = 0;
    m_result.registerDemand = 0;
    Set(CONDITION::CHANGED_SINCE_DEMAND, false);
    if (Holds(CONDITION::DEMAND_MEASUREMENT))
        TARN_TRY(Measure(m_demand));
    m_firstDemand = m_demand;
    return ErrorCode::Ok();
}

ErrorCode CPipelineRun::RemeasureDemand(std::span<const uint32_t>)
{
    TARN_TRY(Measure(m_demand));
    // Only a demand strictly below the baseline withdraws the reports of sinking and hoisting:
    // from 90, a new value of 88 clears them and 90 keeps them. The baseline itself stays, so
    // repeated calls compare with the same first value.
    if (m_demand < m_firstDemand)
    {
        m_result.sinkingRaisedDemand = false;
        m_result.hoistingRaisedDemand = false;
    }
    return ErrorCode::Ok();
}

// Ties each step number to its method. A step used in the table needs a case here, since RunStep
// calls through the pointer that it gets back.
CPipelineRun::CStepRunner CPipelineRun::GetRunner(PIPELINE_STEP step) const
{
    switch (step)
    {
    case PIPELINE_STEP::COMPUTE_DOMINATORS: return &CPipelineRun::ComputeDominators;
    case PIPELINE_STEP::STRUCTURAL_ANALYSIS: return &CPipelineRun::RunStructuralAnalysis;
    case PIPELINE_STEP::LIVENESS: return &CPipelineRun::RunLiveness;
    case PIPELINE_STEP::CLEAN_UP: return &CPipelineRun::CleanUp;
    case PIPELINE_STEP::START_DEF_USE_TRACKING: return &CPipelineRun::StartDefUseTracking;
    case PIPELINE_STEP::STOP_DEF_USE_TRACKING: return &CPipelineRun::StopDefUseTracking;
    case PIPELINE_STEP::PREPARE_INTERFACE_BRANCHES: return &CPipelineRun::PrepareInterfaceBranches;
    case PIPELINE_STEP::TURN_OFF_CODE_MOTION: return &CPipelineRun::TurnOffCodeMotion;
    case PIPELINE_STEP::REBUILD_FLOW_GRAPHS: return &CPipelineRun::RebuildFlowGraphs;
    case PIPELINE_STEP::RELEASE_FUNCTION_OBJECTS: return &CPipelineRun::ReleaseFunctionObjects;
    case PIPELINE_STEP::CHOOSE_THREAD_LAYOUT: return &CPipelineRun::ChooseThreadLayout;
    case PIPELINE_STEP::CLEAR_PROGRAM_FEATURES: return &CPipelineRun::ClearProgramFeatures;
    case PIPELINE_STEP::RECORD_PIXEL_INPUT_READS: return &CPipelineRun::RecordPixelInputReads;
    case PIPELINE_STEP::MARK_SEND_GROUPS: return &CPipelineRun::MarkSendGroups;
    case PIPELINE_STEP::MEASURE_DEMAND: return &CPipelineRun::MeasureDemand;
    case PIPELINE_STEP::REMEASURE_DEMAND: return &CPipelineRun::RemeasureDemand;
    case PIPELINE_STEP::THREAD_LAYOUT_CENSUS: return &CPipelineRun::CountThreadLayoutReads;
    case PIPELINE_STEP::JUMP_CLEANUP: return &CPipelineRun::CleanUpJumps;
    case PIPELINE_STEP::BINDING_TABLE_LIMIT: return &CPipelineRun::LimitBindingTable;
    case PIPELINE_STEP::PIXEL_MESSAGE_INSERTION: return &CPipelineRun::InsertPixelMessages;
    case PIPELINE_STEP::SIMD16_LEGALIZATION: return &CPipelineRun::LegalizeSimd16;
    case PIPELINE_STEP::COMPARE_FOLDING: return &CPipelineRun::FoldCompares;
    case PIPELINE_STEP::PAIR_JOIN: return &CPipelineRun::JoinPairs;
    case PIPELINE_STEP::PEEPHOLE: return &CPipelineRun::RunPeephole;
    case PIPELINE_STEP::CONSTANT_PROPAGATION: return &CPipelineRun::PropagateConstants;
    case PIPELINE_STEP::COPY_PROPAGATION: return &CPipelineRun::PropagateCopies;
    case PIPELINE_STEP::MOVE_FOLDING: return &CPipelineRun::FoldMoves;
    case PIPELINE_STEP::REDUNDANT_TARGET_WRITES: return &CPipelineRun::RemoveRedundantTargetWrites;
    case PIPELINE_STEP::UNUSED_CARRY: return &CPipelineRun::FoldUnusedCarry;
    case PIPELINE_STEP::INTEGER_NARROWING: return &CPipelineRun::NarrowIntegers;
    case PIPELINE_STEP::DWORD_ALIGNMENT: return &CPipelineRun::MarkAlignedAccesses;
    case PIPELINE_STEP::ACCUMULATOR_CHAINING: return &CPipelineRun::ChainAccumulator;
    case PIPELINE_STEP::ALU_HALVING: return &CPipelineRun::HalveWideAlu;
    case PIPELINE_STEP::VIEW_FOLDING: return &CPipelineRun::FoldViews;
    case PIPELINE_STEP::REDUNDANCY_ELIMINATION: return &CPipelineRun::EliminateRedundancy;
    case PIPELINE_STEP::UNREACHABLE_CODE: return &CPipelineRun::RemoveUnreachableCode;
    case PIPELINE_STEP::DEAD_BRANCH_REGIONS: return &CPipelineRun::RemoveDeadBranchRegions;
    // Type inference, like the feature flags and divergence stamps below, does not end a
    // clean-up's mark. Work added to their methods has to respect the list in
    // KeepsWhatCleanUpReads.
    case PIPELINE_STEP::TYPE_INFERENCE: return &CPipelineRun::InferTypes;
    case PIPELINE_STEP::OPERAND_VIEWS_DIRECT: return &CPipelineRun::UnifyOperandViews;
    case PIPELINE_STEP::OPERAND_VIEWS: return &CPipelineRun::SelectOperandViews;
    case PIPELINE_STEP::SIMD32_PROFITABILITY: return &CPipelineRun::JudgeWideSimd;
    case PIPELINE_STEP::SAMPLER_SPLIT_CLUSTERING: return &CPipelineRun::ClusterSamplerSplits;
    case PIPELINE_STEP::SSA_CONSTRUCTION: return &CPipelineRun::ConstructSsa;
    case PIPELINE_STEP::CALL_MOVE_WIDENING: return &CPipelineRun::WidenCallMoves;
    case PIPELINE_STEP::PHI_PRUNING: return &CPipelineRun::PrunePhis;
    case PIPELINE_STEP::FEATURE_FLAGS: return &CPipelineRun::RaiseFeatureFlags;
    case PIPELINE_STEP::DIVERGENCE_STAMPS: return &CPipelineRun::StampDivergence;
    case PIPELINE_STEP::TARGET_EXPANSION: return &CPipelineRun::ExpandForTarget;
    case PIPELINE_STEP::SIMD16_REBUILD: return &CPipelineRun::RebuildSimd16;
    case PIPELINE_STEP::PHI_LOWERING: return &CPipelineRun::LowerPhis;
    case PIPELINE_STEP::FIXED_REGISTER_VERSIONS: return &CPipelineRun::NumberFixedRegisterVersions;
    case PIPELINE_STEP::OUTPUT_MASKS: return &CPipelineRun::RecordOutputMasks;
    case PIPELINE_STEP::CALL_INTERFERENCE: return &CPipelineRun::RecordCallInterference;
    case PIPELINE_STEP::CHOOSE_PRESSURE_ALLOCATOR: return &CPipelineRun::ChoosePressureAllocator;
    case PIPELINE_STEP::CHOOSE_SINGLE_BLOCK_ALLOCATOR: return &CPipelineRun::ChooseSingleBlockAllocator;
    case PIPELINE_STEP::MEASURE_FINAL_DEMAND: return &CPipelineRun::MeasureFinalDemand;
    case PIPELINE_STEP::CHECK_BUDGET: return &CPipelineRun::CheckBudget;
    case PIPELINE_STEP::LIMIT_TYPE_HISTORY: return &CPipelineRun::LimitTypeHistory;
    case PIPELINE_STEP::STOP_OVER_BUDGET: return &CPipelineRun::StopOverBudget;
    case PIPELINE_STEP::PRESSURE_DRIVEN_ALLOCATION: return &CPipelineRun::AllocateByPressure;
    case PIPELINE_STEP::SINGLE_BLOCK_ALLOCATION: return &CPipelineRun::AllocateSingleBlock;
    case PIPELINE_STEP::GENERAL_ALLOCATION: return &CPipelineRun::AllocateGeneral;
    case PIPELINE_STEP::MERGE_PROMOTION_VERDICT: return &CPipelineRun::MergePromotionVerdict;
    case PIPELINE_STEP::SCRATCH_TRAFFIC_VERDICT: return &CPipelineRun::JudgeScratchTraffic;
    case PIPELINE_STEP::INTERPOLATION_SINKING: return &CPipelineRun::SinkInterpolation;
    case PIPELINE_STEP::SAMPLER_HOIST: return &CPipelineRun::HoistSamplerMessages;
    case PIPELINE_STEP::LOOP_HOISTING: return &CPipelineRun::HoistLoopInvariants;
    // This is the one step after which RunStep keeps m_sinkingDefinitionCounts, so a second
    // sinking directly after it can use them again.
    case PIPELINE_STEP::INSTRUCTION_SINKING: return &CPipelineRun::SinkInstructions;
    case PIPELINE_STEP::READ_COALESCING: return &CPipelineRun::CoalesceReads;
    case PIPELINE_STEP::READ_COMBINING: return &CPipelineRun::CombineReads;
    case PIPELINE_STEP::ACCESS_MERGING: return &CPipelineRun::MergeAccesses;
    case PIPELINE_STEP::CONSTANT_READ_MERGE: return &CPipelineRun::MergeConstantReads;
    case PIPELINE_STEP::PRESSURE_SCHEDULING: return &CPipelineRun::ScheduleForPressure;
    case PIPELINE_STEP::IMMEDIATE_POOLING: return &CPipelineRun::PoolImmediates;
    case PIPELINE_STEP::UNIFORM_VALUES: return &CPipelineRun::ScalarizeUniformValues;
    case PIPELINE_STEP::PARTIAL_WRITE_CHAINS: return &CPipelineRun::ShortenPartialWriteChains;
    case PIPELINE_STEP::VEC4_LOAD_GATHERING: return &CPipelineRun::GatherVec4Loads;
    case PIPELINE_STEP::DEAD_CHANNELS: return &CPipelineRun::RemoveDeadChannels;
    case PIPELINE_STEP::MEMORY_ACCESS_EXPANSION: return &CPipelineRun::ExpandMemoryAccesses;
    case PIPELINE_STEP::PRIVATE_MEMORY_PROMOTION: return &CPipelineRun::PromotePrivateMemory;
    default: return nullptr;
    }
}

} // namespace TARN
