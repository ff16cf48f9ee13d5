// The register allocator of structured pixel programs that places values where the register pressure is lowest: a linear
// scan that numbers every instruction, builds one live interval per virtual register, walks the blocks in program order
// handing each interval to the assigner of its register class, and at the end writes the chosen registers into every
// operand and turns the block-entry merges into copies. It may give up before it writes anything back; Rollback then turns
// what it inserted back into plain copies, for another allocator.
#pragma once

#include "ir/def_use.h"
#include "optimizer/analysis/flow_graph/function_record.h"
#include "regalloc/allocation_request.h"
#include "regalloc/pressure/intervals/live_interval.h"
#include "regalloc/pressure/intervals/move_affinity_graph.h"
#include "regalloc/pressure/intervals/pressure_interval_client.h"
#include "regalloc/pressure/intervals/split_web.h"
#include "regalloc/pressure/use_rewriting/use_rewriter.h"
#include "regalloc/register_map.h"

namespace TARN
{

/// How the pressure-driven allocator searches.
struct SPressureSettings
{
    bool preassignsBanks = false;
    /// The demand is at most three quarters of the budget: the message window stays open for the whole function.
    bool isDemandModerate = false;
    /// The demand is below two fifths of the budget.
    bool isDemandLow = false;
};

class CPressureDrivenAllocator : public CRefCounted
{
public:
    /// `simdWidth` is the program's, for the widths of inserted copies.
    [[nodiscard]] static ErrorCode Create(CAnalysisProgram& program, CRegisterMap& map, CDefUseChains& chains,
                                          const PLATFORM_STR& platform, uint32_t simdWidth, uint32_t budget, uint32_t secondLimit,
                                          bool isWide, CRefPtr<CPressureDrivenAllocator>& allocator);
    CPressureDrivenAllocator(CAnalysisProgram& program, CRegisterMap& map, CDefUseChains& chains, const PLATFORM_STR& platform,
                             uint32_t simdWidth, uint32_t budget, uint32_t secondLimit, bool isWide);
    ~CPressureDrivenAllocator() override;
    CPressureDrivenAllocator(const CPressureDrivenAllocator&) = delete;
    CPressureDrivenAllocator& operator=(const CPressureDrivenAllocator&) = delete;

    /// Allocates every function, the last first. A failure without running out of memory before anything was written back
    /// is a give-up (CanRollBack), after which Rollback restores the program. When the program does not fit and the request
    /// is not the final attempt, nothing is written back and the outcome says so.
    [[nodiscard]] ErrorCode Run(const SPressureSettings& settings, const SAllocationRequest& request,
                                SAllocationOutcome& outcome);
    /// Whether a failed run left the program as a rollback can restore it: operands still name virtual registers.
    bool CanRollBack() const { return !m_hasWrittenBack; }
    /// Turns the transfers, spills and reloads that a run inserted back into plain copies, drops the blocks it put on edges
    /// and the use that kept the header register alive, gives the values that it added registers that no other value names,
    /// and forgets the spill slots.
    [[nodiscard]] ErrorCode Rollback();

    // ---- What the driver and the assigners use

    CAnalysisProgram& Program() const { return m_program; }
    CRegisterMap& Map() const { return m_map; }
    CDefUseChains& Chains() const { return m_chains; }
    const PLATFORM_STR& Platform() const { return m_platform; }
    uint32_t GetSimdWidth() const { return m_simdWidth; }
    uint32_t GetBudget() const { return m_budget; }
    uint32_t GetSecondLimit() const { return m_secondLimit; }
    uint32_t GetRegisterCount() const { return m_registerCount; }
    bool IsWide() const { return m_isWide; }
    CSplitWebTable& Intervals() const { return *m_intervals; }
    CPressureIntervalClient& Client() const { return *m_client; }
    CMoveAffinityGraph& Affinity() const { return *m_affinity; }
    CUseRewriter* Rewriter() const { return m_rewriter.Get(); }
    CFlowGraph* CurrentFlowGraph() const { return m_currentFlowGraph; }
    CLinkedList<CLiveInterval*>& TopPlacedIntervals() { return m_topPlaced; }
    /// The interval of the register that the final use keeps alive, which scratch messages take as their header.
    CLiveInterval* HeaderInterval() const { return m_headerInterval; }
    /// Whether a block may run for some lanes only, while the others keep their values in the registers.
    bool MayRunForSomeLanesOnly(const CBasicBlock& block) const;
    /// A block's position pairs; a block put on an edge gets both (UINT32_MAX, UINT32_MAX). Out of memory when the arrays
    /// cannot grow.
    [[nodiscard]] ErrorCode SetBlockStart(uint32_t blockId, SPositionPair pair) { return m_client->SetBlockStart(blockId, pair); }
    [[nodiscard]] ErrorCode SetBlockEnd(uint32_t blockId, SPositionPair pair) { return m_client->SetBlockEnd(blockId, pair); }

    // ---- Steps of a run, each whole

    /// Appends to the exit block a use of the first declared thread header, so that it stays live to the end. Status 2
    /// without an exit block.
    [[nodiscard]] ErrorCode AddFinalHeaderUse(CFlowGraph& graph);
    /// Status 2 when an operand's register has no placed interval: checked before write-back, while the allocation can still
    /// be given up.
    [[nodiscard]] ErrorCode CheckEveryOperandPlaced(const CFlowGraph& graph);
    /// Drops the final use again once the header register needs it no more.
    void RemoveFinalHeaderUse(CFlowGraph& graph);
    /// Every operand gets its interval's register, spill slots become slot numbers and merges of values in memory go.
    /// Status 2 for an operand whose register has no placed interval.
    [[nodiscard]] ErrorCode WriteBackRegisters(CFlowGraph& graph);

private:
    [[nodiscard]] ErrorCode Initialize();
    /// Marks the header's interval and those of the declared values that the register map counts as its first payload
    /// register, which stay where they are.
    void MarkFirstPayloadValues();
    /// Gives up (2) on a program with a block that may run for some lanes only and writes where the other lanes keep
    /// their values in another arrangement, flags included. Notes the blocks that every lane runs.
    [[nodiscard]] ErrorCode RefuseOtherLaneWrites();
    /// Gives up (2) where a block that may run for some lanes only writes a row of some lanes into a register that another
    /// value takes at some time with other lanes there: the second register of a 16-lane value over a one-register value,
    /// say. A merge's copies count as writes at the end of its predecessors. Checked after the walk, before write-back.
    [[nodiscard]] ErrorCode RefuseWritesOverOtherLanes(const CFlowGraph& graph);
    [[nodiscard]] ErrorCode AllocateFunction(CFunctionRecord& function, bool isFirst, const SPressureSettings& settings,
                                             const SAllocationRequest& request, SAllocationOutcome& outcome);
    /// Copies every interval's register into `m_placedRegisters`, so that the final walks read four bytes per operand in
    /// place of its interval, and lists by register the intervals sent to memory that have a slot, when `inMemory` is
    /// given: one pass over the intervals for both. Out of memory when an array cannot grow.
    [[nodiscard]] ErrorCode TakePlacedRegisters(CArray<CLiveInterval*>* inMemory);
    /// The register that `m_placedRegisters` holds for an operand's register; status 2 when its interval is missing or has
    /// no register.
    [[nodiscard]] ErrorCode PlacedRegister(uint32_t number, uint32_t& assigned) const;
    [[nodiscard]] ErrorCode RevertInsertedMoves(CFlowGraph& graph);
    /// Makes flag copies and merges of the copies and merges of general registers that read a flag.
    [[nodiscard]] ErrorCode CarryFlagsAsFlags(CFlowGraph& graph);
    /// Gives each value of several registers that the run added registers of its own, numbered after every other value.
    [[nodiscard]] ErrorCode SeparateWideVersions();

    CAnalysisProgram& m_program;
    CRegisterMap& m_map;
    CDefUseChains& m_chains;
    PLATFORM_STR m_platform;
    uint32_t m_simdWidth;
    uint32_t m_budget;
    uint32_t m_secondLimit;
    bool m_isWide;
    /// The virtual registers when the allocator was made: the map's base and its added registers.
    uint32_t m_registerCount = 0;

    CRefPtr<CSplitWebTable> m_intervals;
    COwnedPtr<CPressureIntervalClient> m_client;
    CRefPtr<CSplitWeb> m_web;
    CRefPtr<CMoveAffinityGraph> m_affinity;
    CRefPtr<CUseRewriter> m_rewriter;
    CLinkedList<CLiveInterval*> m_topPlaced;
    CFlowGraph* m_currentFlowGraph = nullptr;
    CLiveInterval* m_headerInterval = nullptr;
    bool m_finalUseAdded = false;
    bool m_hasWrittenBack = false;
    /// Each register's interval's register, NO_REGISTER where it has none. A run takes it once, after allocation, for the
    /// checks and the write-back that follows them; a check or write-back called alone takes it itself.
    CArray<int32_t> m_placedRegisters;
    bool m_placedRegistersTaken = false;
    /// The blocks that every lane runs together, found before the run.
    CArray<const CBasicBlock*> m_blocksOfEveryLane;
};

} // namespace TARN
