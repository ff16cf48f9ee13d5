// One run of the pipeline: the facts that its gates read, the rows' dispatch, and what the steps report to later ones.
#pragma once

#include "optimizer/optimizer.h"
#include "optimizer/passes/scheduling/fixed_register_versions.h"
#include "regalloc/allocation_request.h"

namespace TARN
{

class CPipelineRun
{
public:
    CPipelineRun(COptimizer& optimizer, const SPipelineArguments& arguments, SOptimizerResult& result, SPipelineReport* report);

    [[nodiscard]] ErrorCode Run();

private:
    /// The values that a step's row hands it, resolved.
    using CStepArguments = std::span<const uint32_t>;
    using CStepRunner = ErrorCode (CPipelineRun::*)(CStepArguments arguments);

    void ComputeFacts();
    /// Switches off the options of the passes that the switches disable, the code motion of routines translated into
    /// every function, and the halving of wide operations where nothing is wide.
    void DisableSwitchedOptions(bool hasRoutines, uint32_t translatorWidth);
    /// A short pixel shader of the later products without render-target conversions, where the option allows it.
    bool IsSmallPixelShader(const CShader* shader, CLIENT client) const;
    bool IsOpen(const SStepGate& gate) const;
    bool Holds(CONDITION condition) const;
    uint32_t Resolve(const SStepArgument& argument) const;
    uint32_t Value(PIPELINE_VALUE value) const;
    bool IsOn(OPTION option) const { return m_options.IsOn(option); }
    bool Has(PROGRAM_FEATURE feature) const { return m_optimizer.GetProgramFeatures().Has(feature); }
    void Set(CONDITION condition, bool isOn = true)
    {
        if (isOn)
            m_reported.Add(condition);
        else
            m_reported.Remove(condition);
    }
    bool IsReported(CONDITION condition) const { return m_reported.Contains(condition); }
    void Report(bool& field) { field = field || m_isReporting; }
    [[nodiscard]] ErrorCode Record(PIPELINE_STEP step, STEP_OUTCOME outcome);
    [[nodiscard]] ErrorCode RunStep(const SPipelineStep& row);
    CStepRunner GetRunner(PIPELINE_STEP step) const;
    bool IsOneBlockProgram() const;

    // The steps (pipeline.cpp)
    ErrorCode ComputeDominators(CStepArguments);
    ErrorCode RunStructuralAnalysis(CStepArguments);
    ErrorCode RunLiveness(CStepArguments arguments);
    ErrorCode CleanUp(CStepArguments);
    ErrorCode StartDefUseTracking(CStepArguments);
    ErrorCode StopDefUseTracking(CStepArguments);
    ErrorCode PrepareInterfaceBranches(CStepArguments);
    ErrorCode TurnOffCodeMotion(CStepArguments);
    ErrorCode RebuildFlowGraphs(CStepArguments);
    ErrorCode ReleaseFunctionObjects(CStepArguments);
    ErrorCode ChooseThreadLayout(CStepArguments);
    ErrorCode ClearProgramFeatures(CStepArguments);
    ErrorCode RecordPixelInputReads(CStepArguments);
    ErrorCode MarkSendGroups(CStepArguments);
    ErrorCode MeasureDemand(CStepArguments);
    ErrorCode RemeasureDemand(CStepArguments);

    // The passes that live with the pipeline (pipeline_passes.cpp)
    ErrorCode CountThreadLayoutReads(CStepArguments);
    ErrorCode CleanUpJumps(CStepArguments);
    ErrorCode LimitBindingTable(CStepArguments);
    ErrorCode InsertPixelMessages(CStepArguments);
    ErrorCode LegalizeSimd16(CStepArguments);
    ErrorCode FoldCompares(CStepArguments arguments);
    ErrorCode InferTypes(CStepArguments);
    ErrorCode UnifyOperandViews(CStepArguments arguments);
    ErrorCode SelectOperandViews(CStepArguments arguments);
    ErrorCode JudgeWideSimd(CStepArguments arguments);
    ErrorCode ClusterSamplerSplits(CStepArguments);
    ErrorCode JoinPairs(CStepArguments);
    ErrorCode RunPeephole(CStepArguments arguments);
    ErrorCode PropagateConstants(CStepArguments);
    ErrorCode PropagateCopies(CStepArguments);
    ErrorCode FoldMoves(CStepArguments arguments);
    ErrorCode RemoveRedundantTargetWrites(CStepArguments);
    ErrorCode FoldUnusedCarry(CStepArguments);
    ErrorCode NarrowIntegers(CStepArguments arguments);
    ErrorCode MarkAlignedAccesses(CStepArguments);
    ErrorCode ChainAccumulator(CStepArguments);
    ErrorCode HalveWideAlu(CStepArguments);
    ErrorCode FoldViews(CStepArguments);
    ErrorCode EliminateRedundancy(CStepArguments arguments);
    ErrorCode RemoveUnreachableCode(CStepArguments);
    ErrorCode RemoveDeadBranchRegions(CStepArguments);
    ErrorCode ConstructSsa(CStepArguments arguments);
    ErrorCode WidenCallMoves(CStepArguments arguments);
    ErrorCode PrunePhis(CStepArguments);
    ErrorCode RaiseFeatureFlags(CStepArguments);
    ErrorCode StampDivergence(CStepArguments arguments);
    ErrorCode ExpandForTarget(CStepArguments);
    ErrorCode RebuildSimd16(CStepArguments arguments);
    ErrorCode LowerPhis(CStepArguments arguments);
    ErrorCode NumberFixedRegisterVersions(CStepArguments);
    ErrorCode RecordOutputMasks(CStepArguments);
    ErrorCode RecordCallInterference(CStepArguments);

    // Merging of reads (pipeline_access_passes.cpp)
    ErrorCode CoalesceReads(CStepArguments arguments);
    ErrorCode CombineReads(CStepArguments arguments);
    ErrorCode MergeAccesses(CStepArguments arguments);
    ErrorCode MergeConstantReads(CStepArguments arguments);

    // Code motion (pipeline_motion_passes.cpp)
    ErrorCode SinkInterpolation(CStepArguments arguments);
    ErrorCode HoistSamplerMessages(CStepArguments arguments);
    ErrorCode HoistLoopInvariants(CStepArguments arguments);
    ErrorCode SinkInstructions(CStepArguments arguments);
    ErrorCode ScheduleForPressure(CStepArguments arguments);
    ErrorCode PoolImmediates(CStepArguments arguments);
    ErrorCode ScalarizeUniformValues(CStepArguments arguments);
    ErrorCode ShortenPartialWriteChains(CStepArguments arguments);
    ErrorCode GatherVec4Loads(CStepArguments);
    ErrorCode RemoveDeadChannels(CStepArguments arguments);
    ErrorCode ExpandMemoryAccesses(CStepArguments arguments);
    ErrorCode PromotePrivateMemory(CStepArguments);

    // Register budget and allocator choice (allocator_choice.cpp)
    ErrorCode ChoosePressureAllocator(CStepArguments);
    ErrorCode ChooseSingleBlockAllocator(CStepArguments);
    ErrorCode MeasureFinalDemand(CStepArguments);
    ErrorCode CheckBudget(CStepArguments);
    ErrorCode LimitTypeHistory(CStepArguments);
    ErrorCode StopOverBudget(CStepArguments);
    ErrorCode AllocateByPressure(CStepArguments);
    ErrorCode AllocateSingleBlock(CStepArguments);
    ErrorCode AllocateGeneral(CStepArguments);
    ErrorCode MergePromotionVerdict(CStepArguments);
    ErrorCode JudgeScratchTraffic(CStepArguments);
    /// What every allocator is handed.
    SAllocationRequest MakeAllocationRequest() const;
    /// What an allocator reports goes into the result.
    void TakeAllocationOutcome(const SAllocationOutcome& outcome);
    /// Gives back the live sets that liveness left with every block. No step after the general allocator's start reads them
    /// (that allocator works out its own), and without them the allocator's own tables fit into memory that is in use already.
    void ReleaseBlockLiveness();
    /// Gives back every function's region graph and control tree; the program is no longer known to be structured after it.
    ErrorCode ReleaseRegionGraphs();
    /// The loop-weighted mean of how far the blocks' demand exceeds the budget.
    float ComputeRegisterExcess(uint32_t budget) const;
    /// The loop-weighted share of instructions that move data to and from scratch memory.
    float ComputeScratchTrafficRatio() const;
    /// Measures the demand and puts it in the result.
    [[nodiscard]] ErrorCode Measure(uint32_t& demand);

    COptimizer& m_optimizer;
    const SPipelineArguments& m_arguments;
    SOptimizerResult& m_result;
    SPipelineReport* m_report;
    SOptionTable m_options;
    CConditionSet m_facts;    ///< worked out at the start
    CConditionSet m_reported; ///< set by steps
    uint32_t m_cleanupRuns = 0;
    /// The program is, in all that a clean-up reads, as the last clean-up left it, and that one removed nothing.
    bool m_isCleanedUp = false;
    /// How many instructions write each register, as instruction sinking counted them, kept for loop hoisting when it runs
    /// right after: sinking only moves instructions. Every other step empties it.
    CArray<uint32_t> m_sinkingDefinitionCounts;
    uint32_t m_demand = 0;
    uint32_t m_secondDemand = 0;
    uint32_t m_firstDemand = 0;
    uint32_t m_registerCountBefore = 0;
    bool m_isReporting = false;
    bool m_hasSubroutines = false;
    bool m_isSmallPixelShader = false;
    bool m_isWide = false;
    bool m_isStopped = false;
    bool m_promotionGrew = false;
    /// The versions of each function's fixed registers, by function index, for the passes that compare them.
    CArray<CRefPtr<CFixedRegisterVersions>> m_fixedRegisterVersions;
};

} // namespace TARN
