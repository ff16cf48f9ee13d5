// One run of the pipeline: the facts that its gates read, the rows' dispatch, and what the steps report to later ones.
#pragma once

#include "optimizer/optimizer.h"
#include "optimizer/passes/fixed_register_versions.h"
#include "regalloc/allocation_request.h"

namespace TARN
{

class CPipelineRun
{
public:
    CPipelineRun(COptimizer& optimizer, const SPipelineArguments& arguments, SOptimizerResult& result, SPipelineReport* report);

    [[nodiscard]] ErrorCode Run();

private:
    using CStepRunner = ErrorCode (CPipelineRun::*)(std::span<const uint32_t> arguments);

    void ComputeFacts();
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
    ErrorCode ComputeDominators(std::span<const uint32_t>);
    ErrorCode RunStructuralAnalysis(std::span<const uint32_t>);
    ErrorCode RunLiveness(std::span<const uint32_t> arguments);
    ErrorCode CleanUp(std::span<const uint32_t>);
    ErrorCode StartDefUseTracking(std::span<const uint32_t>);
    ErrorCode StopDefUseTracking(std::span<const uint32_t>);
    ErrorCode PrepareInterfaceBranches(std::span<const uint32_t>);
    ErrorCode TurnOffCodeMotion(std::span<const uint32_t>);
    ErrorCode RebuildFlowGraphs(std::span<const uint32_t>);
    ErrorCode ReleaseFunctionObjects(std::span<const uint32_t>);
    ErrorCode ChooseThreadLayout(std::span<const uint32_t>);
    ErrorCode ClearProgramFeatures(std::span<const uint32_t>);
    ErrorCode RecordPixelInputReads(std::span<const uint32_t>);
    ErrorCode MarkSendGroups(std::span<const uint32_t>);
    ErrorCode MeasureDemand(std::span<const uint32_t>);
    ErrorCode RemeasureDemand(std::span<const uint32_t>);

    // The passes that live with the pipeline (pipeline_passes.cpp)
    ErrorCode CountThreadLayoutReads(std::span<const uint32_t>);
    ErrorCode CleanUpJumps(std::span<const uint32_t>);
    ErrorCode LimitBindingTable(std::span<const uint32_t>);
    ErrorCode InsertPixelMessages(std::span<const uint32_t>);
    ErrorCode LegalizeSimd16(std::span<const uint32_t>);
    ErrorCode FoldCompares(std::span<const uint32_t> arguments);
    ErrorCode InferTypes(std::span<const uint32_t>);
    ErrorCode UnifyOperandViews(std::span<const uint32_t> arguments);
    ErrorCode SelectOperandViews(std::span<const uint32_t> arguments);
    ErrorCode JudgeWideSimd(std::span<const uint32_t> arguments);
    ErrorCode ClusterSamplerSplits(std::span<const uint32_t>);
    ErrorCode JoinPairs(std::span<const uint32_t>);
    ErrorCode RunPeephole(std::span<const uint32_t> arguments);
    ErrorCode PropagateConstants(std::span<const uint32_t>);
    ErrorCode PropagateCopies(std::span<const uint32_t>);
    ErrorCode FoldMoves(std::span<const uint32_t> arguments);
    ErrorCode RemoveRedundantTargetWrites(std::span<const uint32_t>);
    ErrorCode FoldUnusedCarry(std::span<const uint32_t>);
    ErrorCode NarrowIntegers(std::span<const uint32_t> arguments);
    ErrorCode MarkAlignedAccesses(std::span<const uint32_t>);
    ErrorCode ChainAccumulator(std::span<const uint32_t>);
    ErrorCode HalveWideAlu(std::span<const uint32_t>);
    ErrorCode FoldViews(std::span<const uint32_t>);
    ErrorCode EliminateRedundancy(std::span<const uint32_t> arguments);
    ErrorCode RemoveUnreachableCode(std::span<const uint32_t>);
    ErrorCode RemoveDeadBranchRegions(std::span<const uint32_t>);
    ErrorCode ConstructSsa(std::span<const uint32_t> arguments);
    ErrorCode WidenCallMoves(std::span<const uint32_t> arguments);
    ErrorCode PrunePhis(std::span<const uint32_t>);
    ErrorCode RaiseFeatureFlags(std::span<const uint32_t>);
    ErrorCode StampDivergence(std::span<const uint32_t> arguments);
    ErrorCode ExpandForTarget(std::span<const uint32_t>);
    ErrorCode RebuildSimd16(std::span<const uint32_t> arguments);
    ErrorCode LowerPhis(std::span<const uint32_t> arguments);
    ErrorCode NumberFixedRegisterVersions(std::span<const uint32_t>);
    ErrorCode RecordOutputMasks(std::span<const uint32_t>);
    ErrorCode RecordCallInterference(std::span<const uint32_t>);

    // Merging of reads (pipeline_access_passes.cpp)
    ErrorCode CoalesceReads(std::span<const uint32_t> arguments);
    ErrorCode CombineReads(std::span<const uint32_t> arguments);
    ErrorCode MergeAccesses(std::span<const uint32_t> arguments);
    ErrorCode MergeConstantReads(std::span<const uint32_t> arguments);

    // Code motion (pipeline_motion_passes.cpp)
    ErrorCode SinkInterpolation(std::span<const uint32_t> arguments);
    ErrorCode HoistSamplerMessages(std::span<const uint32_t> arguments);
    ErrorCode HoistLoopInvariants(std::span<const uint32_t> arguments);
    ErrorCode SinkInstructions(std::span<const uint32_t> arguments);
    ErrorCode ScheduleForPressure(std::span<const uint32_t> arguments);
    ErrorCode PoolImmediates(std::span<const uint32_t> arguments);
    ErrorCode ScalarizeUniformValues(std::span<const uint32_t> arguments);
    ErrorCode ShortenPartialWriteChains(std::span<const uint32_t> arguments);
    ErrorCode GatherVec4Loads(std::span<const uint32_t>);
    ErrorCode RemoveDeadChannels(std::span<const uint32_t> arguments);
    ErrorCode ExpandMemoryAccesses(std::span<const uint32_t> arguments);
    ErrorCode PromotePrivateMemory(std::span<const uint32_t>);

    // Register budget and allocator choice (allocator_choice.cpp)
    ErrorCode ChoosePressureAllocator(std::span<const uint32_t>);
    ErrorCode ChooseSingleBlockAllocator(std::span<const uint32_t>);
    ErrorCode MeasureFinalDemand(std::span<const uint32_t>);
    ErrorCode CheckBudget(std::span<const uint32_t>);
    ErrorCode LimitTypeHistory(std::span<const uint32_t>);
    ErrorCode StopOverBudget(std::span<const uint32_t>);
    ErrorCode AllocateByPressure(std::span<const uint32_t>);
    ErrorCode AllocateSingleBlock(std::span<const uint32_t>);
    ErrorCode AllocateGeneral(std::span<const uint32_t>);
    ErrorCode MergePromotionVerdict(std::span<const uint32_t>);
    ErrorCode JudgeScratchTraffic(std::span<const uint32_t>);
    /// What every allocator is handed.
    SAllocationRequest MakeAllocationRequest() const;
    /// What an allocator reports goes into the result.
    void TakeAllocationOutcome(const SAllocationOutcome& outcome);
    /// Gives back the live sets that liveness left with every block. No step after the general allocator's start reads them
    /// (that allocator works out its own), and without them the allocator's own tables fit into memory that is in use already.
    void ReleaseBlockLiveness();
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
