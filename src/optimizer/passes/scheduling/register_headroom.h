// Reorders the instructions inside single blocks so that fewer registers are live at once. The blocks of innermost loops
// with more than 10 instructions are scheduled, and every other block with more than 150. Each is scheduled top down over
// its dependency graph: below the target pressure the scheduler prefers what has waited longest for its producers' latency,
// at or above it what frees registers. Control flow, ordered messages and the end of the thread keep their places, and
// nothing passes a message-class instruction. The new order is kept when its highest pressure stays below the headroom, or
// below the old order's highest pressure and 1.5 times the headroom.
//
// The pass counts no change: the pipeline sees nothing changed even when blocks were reordered.
#pragma once

#include "optimizer/pass.h"
#include "optimizer/passes/scheduling/schedule_graph.h"

#include <span>

namespace TARN
{

class CBasicBlock;
class CFlowGraph;
class CRegionNode;

/// Sees every block that the pass gives a new order, with the order it had; checks outside the compiler use it.
class CScheduleObserver
{
public:
    virtual void SeeNewOrder(const CBasicBlock& block, std::span<const CIRInstruction* const> oldOrder) = 0;

protected:
    ~CScheduleObserver() = default;
};

/// For the compiles of the calling thread; null for none.
void SetScheduleObserver(CScheduleObserver* observer);

class CRegisterHeadroomPass final : public CPass
{
public:
    /// Option bits of the graph of a block in an innermost loop, and of any other block.
    static constexpr uint32_t LOOP_BLOCK_OPTIONS = 0xF0;
    static constexpr uint32_t PLAIN_BLOCK_OPTIONS = 0x70;
    /// Blocks scheduled must hold more instructions than these.
    static constexpr uint32_t LOOP_BLOCK_THRESHOLD = 10;
    static constexpr uint32_t PLAIN_BLOCK_THRESHOLD = 150;

    /// `flagLimit` is the number of flag registers of the machine.
    CRegisterHeadroomPass(COptimizer& optimizer, uint32_t headroom, uint32_t simdWidth, uint32_t flagLimit);

    /// Every function, the last first. `changed` tells whether a block got a new order, after a failure too.
    [[nodiscard]] ErrorCode Run(bool& changed);

    /// 65 % of the headroom at eight lanes, 75 % at the other widths, in 32-bit arithmetic.
    static uint32_t ComputeTargetPressure(uint32_t headroom, uint32_t simdWidth);
    uint32_t GetTargetPressure() const { return m_targetPressure; }

    /// Schedules one block on its own; a block without a complete schedule keeps its order with a failed status.
    [[nodiscard]] ErrorCode ScheduleBlock(CBasicBlock& block, uint32_t options, bool isLoopRegion);

    /// What the scheduling of the last block left.
    uint32_t GetMaximumPressure() const { return m_maximumPressure; }
    bool WasOverTarget() const { return m_isOverTarget; }
    bool IsTightBlock() const { return m_isTightBlock; }
    /// The node numbers of the last block in the order chosen.
    const CArray<uint32_t>& GetSchedule() const { return m_state.schedule; }
    /// The highest number of registers live at once in the block's present order, by live intervals.
    [[nodiscard]] ErrorCode MeasureOrderPressure(const CScheduleGraph& graph, uint32_t& maximum) const;

    /// Kept at its place in the block's order.
    static bool IsPinned(const CIRInstruction& instruction);

private:
    /// The working state of one block. Lists keep their front at entry 0.
    struct SBlockState
    {
        CArray<uint32_t> ready;
        CArray<uint32_t> pending;
        CArray<uint32_t> inFlight;
        /// In the order chosen.
        CArray<uint32_t> schedule;
        /// By register: the nodes not yet scheduled that read it, once for each source.
        CArray<CArray<uint32_t>> readers;
        CArray<int32_t> delta;
        CArray<uint32_t> wait;
        CBitVector hasDelta;
        CBitVector pressureReducing;
        CBitVector latencyWaiting;
        CBitVector inFlightSet;
        uint32_t pressure = 0;
    };

    /// What the walk of a function's control tree found.
    struct SFunctionRegions
    {
        /// Innermost enclosing loop of each block in a loop, in the order found.
        CArray<std::pair<uint32_t, CBasicBlock*>> loopBlocks;
        /// Loops that contain another loop.
        CBitVector outerLoops;
        CArray<CRegionNode*> loopStack;
        CArray<CBasicBlock*> blockStack;
    };

    [[nodiscard]] ErrorCode ScheduleFunction(CFunctionRecord& function);
    void CollectRegions(CRegionNode& node, CRegionNode* enclosingLoop, uint32_t loopDepth, SFunctionRegions& regions);
    [[nodiscard]] ErrorCode ScheduleRegions(SFunctionRegions& regions, uint32_t blockCount);
    [[nodiscard]] ErrorCode PrepareBlock(CScheduleGraph& graph);
    /// The registers of the value's definition, or 0.
    uint32_t GetRegisterWeight(uint32_t number) const;
    /// The live-in and live-out pressure.
    void MeasureEntryPressures(const CScheduleGraph& graph, uint32_t& liveIn, uint32_t& liveOut) const;
    bool IsReadOnlyThroughMarkers(const CScheduleGraph& graph, uint32_t number) const;
    bool OrdersDiffer() const;
    [[nodiscard]] ErrorCode ApplyOrder(CScheduleGraph& graph);
    bool IsExcluded(uint32_t number) const;
    /// Where a register is live in the block's order.
    struct SRegisterInterval;
    /// The intervals of the registers that the graph's data edges and loop-carried edges carry.
    void AddEdgeIntervals(const CScheduleGraph& graph, uint32_t bound, CArray<SRegisterInterval>& intervals) const;
    /// The intervals of the registers live into the block that no edge carries: to their last reader, or through.
    void AddLiveInIntervals(const CScheduleGraph& graph, uint32_t bound, CArray<SRegisterInterval>& intervals) const;
    /// The intervals of the registers live out of the block that no edge carries: from their definition.
    void AddLiveOutIntervals(const CScheduleGraph& graph, uint32_t bound, CArray<SRegisterInterval>& intervals) const;

    // ---- One step of the scheduler (pressure_scheduling_step.cpp)

    [[nodiscard]] ErrorCode ScheduleStep(CScheduleGraph& graph);
    [[nodiscard]] ErrorCode EvaluateReadyNodes(CScheduleGraph& graph);
    /// Picks into `candidates` from `work`; the heuristic filter or the fallback.
    [[nodiscard]] ErrorCode FilterCandidates(CScheduleGraph& graph, CArray<uint32_t>& work, CArray<uint32_t>& candidates,
                                             bool isFallback);
    /// The first eligible candidate other than `skipped`, with its score; false for none.
    bool ScoreCandidate(CScheduleGraph& graph, const CArray<uint32_t>& candidates, uint32_t skipped, uint32_t& chosen,
                        uint32_t& score);
    bool IsBehindOpenMessage(const CScheduleGraph& graph, const SScheduleNode& node) const;
    bool ReleasesAllSuccessors(CScheduleGraph& graph, SScheduleNode& node) const;
    /// The position in the work list of the heuristic's next pick: below the target the node that waited longest, or in
    /// a tight block the deepest; above it a label, a join or the deepest node. g_cNone for none.
    uint32_t PickCandidate(CScheduleGraph& graph, const CArray<uint32_t>& work) const;
    uint32_t PickBetterCandidate(const CScheduleGraph& graph, uint32_t first, uint32_t firstScore, uint32_t second,
                                 uint32_t secondScore) const;
    [[nodiscard]] ErrorCode AdvanceStep(CScheduleGraph& graph, SScheduleNode& node);
    [[nodiscard]] ErrorCode ReleaseSuccessors(CScheduleGraph& graph, SScheduleNode& node);
    [[nodiscard]] ErrorCode PromotePendingNodes(CScheduleGraph& graph);
    uint32_t GetLatencyWait(const CScheduleGraph& graph, const SScheduleNode& node) const;
    uint32_t GetWaitingTime(const SScheduleNode& node) const { return m_step - node.readyStep; }
    bool IsBelowTarget() const { return m_state.pressure < m_targetPressure; }

    uint32_t m_targetPressure;
    uint32_t m_headroom;
    uint32_t m_simdWidth;
    uint32_t m_flagLimit;
    bool m_isChanged = false;
    bool m_isOverTarget = false;
    bool m_isTightBlock = false;
    bool m_isLoopRegion = false;
    bool m_isEarlyGeneration = false;
    uint32_t m_maximumPressure = 0;
    /// Instructions scheduled in the current block.
    uint32_t m_step = 0;
    uint32_t m_pendingMarkers = 0;
    SBlockState m_state;
};

} // namespace TARN
