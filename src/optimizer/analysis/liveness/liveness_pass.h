// The registers live on entry to and on exit from every block of every function, found backwards from the uses; instructions
// whose results nothing reads and that have no other effect are marked removed on the way and purged at the end, so liveness
// is also the program's dead-code removal.
//
// Calls are handled through summaries in the callee's record: what is live on its entry, what is live after any call to it,
// and what it writes on every path. In the call-graph mode every block is instead solved three times, for everything live
// where a function ends, for nothing live there, and for the real liveness. When every function reduced to one control tree,
// the blocks are visited along the tree instead of to a fixed point in block order. A program of one function without calls
// is solved register by register instead of either: each register newly live is carried up only as far as it lives.
//
// The pass takes the program through CAnalysisProgram, not the optimizer itself; the pipeline wraps it as one of its passes.
#pragma once

#include "optimizer/analysis/flow_graph/function_record.h"
#include "optimizer/analysis/liveness/block_liveness.h"
#include "optimizer/analysis/regions/region_node.h"

#include <optional>

namespace TARN
{

class CFlowGraph;

class CLivenessPass
{
public:
    /// Runs of the pipeline have ids 0 to 2 and take every register operand as one register; the allocator's, from 3 on,
    /// take an operand as the run of registers that its count gives.
    static constexpr uint32_t FIRST_RUN_LENGTH_CALL = 3;

    struct SOptions
    {
        bool hasRelatedBlocks = false; ///< also keep the union of each block's related blocks' live-in sets
        bool computesKillSummaries = false;
        bool definesEntryLiveIns = false;
        bool computesTransitiveSummaries = false;
        uint32_t baseNumber = 0; ///< below it, what is live into the program entry needs no definition
    };

    CLivenessPass(CAnalysisProgram& program, uint32_t callId, bool isCallGraphMode)
        : m_program(program), m_callId(callId), m_isCallGraphMode(isCallGraphMode)
    {
    }

    /// The steps in order, each while the status is good.
    ErrorCode Run(uint32_t registerCount, const SOptions& options);

    ErrorCode SolveAllFunctions(uint32_t registerCount, bool hasRelatedBlocks);
    /// In place of SolveAllFunctions when the program is structured.
    ErrorCode SolveControlTrees(uint32_t registerCount, bool hasRelatedBlocks);
    void PurgeDeadInstructions();
    /// Gives every register live into a block without predecessors of the main program a definition there.
    ErrorCode DefineEntryLiveIns(uint32_t baseNumber);
    ErrorCode ComputeKillSummaries(uint32_t registerCount);
    ErrorCode ComputeTransitiveSummaries(uint32_t registerCount) { return BuildAllSummaries(registerCount, false); }

private:
    struct SSolve
    {
        CFunctionRecord& function;
        CFlowGraph& graph;
        CSparseBitSet& live;
        uint32_t registerCount;
        bool hasRelatedBlocks;
        bool isMain;
    };

    bool UsesRuns() const { return m_callId >= FIRST_RUN_LENGTH_CALL; }
    /// The count asked for, or more when the program names registers beyond it: a set that grew past the count would never
    /// again equal one of the count's size, and the rounds would not settle.
    uint32_t CoverNamedRegisters(uint32_t registerCount);
    /// Widens `end` to cover the registers that the block names, and notes whether the walk suits the block while nothing
    /// has been found that it does not suit.
    void CoverBlock(const CBasicBlock& block, uint64_t& end);
    ErrorCode RunSteps(uint32_t registerCount, const SOptions& options);
    /// RunSteps with the count asked for, the solve covering each block as it first reaches it; `mustCoverFirst` tells
    /// whether it met a register beyond the count or, in the walk, a block that the walk does not suit.
    ErrorCode RunCoveringInSolve(uint32_t registerCount, const SOptions& options, bool& mustCoverFirst);
    /// While the solve covers: whether the block names no register beyond the count.
    bool StaysWithinCount(const CBasicBlock& block);
    /// While the solve along the control tree covers: the blocks that it never transferred must stay within the count too.
    void CoverUntransferredBlocks();
    uint32_t RunLength(const SIROperand& operand) const { return UsesRuns() ? operand.RegisterCount() : 1; }
    ErrorCode GetLiveness(CBasicBlock& block, CBlockLiveness*& liveness);
    ErrorCode FindCallee(const CIRInstruction& call, CFunctionRecord*& callee) const;
    ErrorCode StartSolve(uint32_t registerCount, CSparseBitSet& live);
    /// Empties the function's live sets and those of its blocks; the blocks' sets of the call-graph rounds only when
    /// `resetsRoundSets`, and their related sets only when `resetsRelatedSets`.
    void ResetLivenessSets(CFunctionRecord& function, bool resetsRoundSets, bool resetsRelatedSets);

    ErrorCode SolveFunction(const SSolve& solve, bool& outerChanged);
    ErrorCode TransferBlock(const SSolve& solve, CBasicBlock& block, bool& innerChanged, bool& outerChanged);
    /// After a function's first round, whether the block may have a new result: whether what it reads has changed since its
    /// last transfer.
    static bool NeedsTransfer(const SSolve& solve, const CBasicBlock& block);
    void MarkPredecessorsStale(const CBasicBlock& block);
    ErrorCode ComputeLiveOut(const SSolve& solve, CBasicBlock& block, CSparseBitSet& live);
    /// Adds what is live at the top of `successor` for the edge from `block`: for a successor with phis, only the phi
    /// sources of that edge. With `replaces` the set is taken as empty, and its old members are overwritten in place.
    ErrorCode AddSuccessorLiveIn(CBasicBlock& block, CBasicBlock& successor, const CSparseBitSet& successorLiveIn,
                                 CSparseBitSet& live, bool replaces = false);
    /// Carries `withoutPhis` up the block beside `live`: from the first phi up, what is live with the phis left out.
    ErrorCode TransferWithoutPhis(const CIRInstruction& instruction, const CSparseBitSet& live, CSparseBitSet& withoutPhis,
                                  bool& hasPassedPhis, CSparseBitSet& scratch, uint32_t registerCount, bool& outerChanged,
                                  bool callsThroughSummaries);
    /// Keeps it for the edges into the block; sets `innerChanged` when it grew.
    ErrorCode StoreLiveInWithoutPhis(CBlockLiveness& liveness, const CSparseBitSet& withoutPhis, bool& innerChanged);
    bool IsDead(const CIRInstruction& instruction, const CSparseBitSet& live) const;
    /// Whether the instruction stays whatever is live below it.
    static bool IsEssential(const CIRInstruction& instruction);
    bool ResultsLive(const CIRInstruction& instruction, const CSparseBitSet& live, bool extra) const
    {
        return AnyResultLive(instruction, extra, [&](uint32_t number) { return live.Test(number); });
    }
    /// Whether a result of the instruction (with `extra`, a flag result) is read below it, where `isLive` tells what is live
    /// there.
    bool AnyResultLive(const CIRInstruction& instruction, bool extra, const auto& isLive) const;
    ErrorCode KillDefinitions(const CIRInstruction& instruction, CSparseBitSet& live, CSparseBitSet& scratch,
                              uint32_t registerCount, bool& outerChanged, bool callsThroughSummaries);
    ErrorCode AddUses(const CIRInstruction& instruction, CSparseBitSet& live, bool callsThroughSummaries);
    /// Sizes the block's related set, which the next solve then empties.
    ErrorCode SizeRelatedSet(CBlockLiveness& liveness, uint32_t registerCount);
    ErrorCode UpdateRelatedSet(CBasicBlock& block, CBlockLiveness& liveness);

    // Register by register (register_walk_liveness.cpp).
    /// Whether the program suits the walk: one function, no calls, phis in one group that only operand-free instructions
    /// precede, and every instruction that may go dead made live by each register it writes.
    bool CanWalkRegisters();
    /// Whether the post-dominator order of the one function holds every block: the walk along the control tree visits the
    /// blocks that reach no exit too, where the order leaves them out.
    ErrorCode FindWhetherOrderHoldsEveryBlock(bool& holds);
    /// Clears the finding of CanWalkRegisters when the block does not suit the walk; CoverNamedRegisters asks it of each
    /// block that it passes while the finding holds.
    void NoteWalkability(const CBasicBlock& block);
    /// Whether the run may leave the cover to the walk: one function, which the walk will take if CanWalkRegisters holds.
    ErrorCode FindWhetherWalkMayCover(bool& covers);
    /// On the walk's first visit of a block, while it covers: whether the block stays within the count and suits the walk.
    bool CoversInWalk(const CBasicBlock& block);
    bool EachWriteMakesLive(const CIRInstruction& instruction) const;
    ErrorCode SolveByRegisters(uint32_t registerCount, bool hasRelatedBlocks);
    /// Lists the blocks of the post-dominator order for the walk, with their sets sized, and makes its state afresh.
    ErrorCode PrepareWalk(const CFlowGraph& graph, uint32_t registerCount);
    /// Walks each block once in the order, and at once the blocks that a walk sends something back to.
    ErrorCode WalkBlocksInOrder();
    /// While the walk covers: the blocks that the order leaves out must suit it too.
    void NoteUncoveredBlocks(const CFlowGraph& graph, const ErrorCode& status);
    /// Drops the set below the phis where no phi is live, and updates the related sets where asked.
    void FinishWalkedBlocks(uint32_t registerCount, bool hasRelatedBlocks, ErrorCode& status);
    /// Carries what is newly live out of the block up through it, and on to its predecessors.
    ErrorCode WalkBlock(uint32_t index, bool isFirstVisit);
    /// Walks the block's instructions from its end: marks those whose results are not live removed on the first visit,
    /// and puts what the live ones read in the walk; ends with the status of the extra-operand registers.
    ErrorCode WalkInstructions(uint32_t index, bool isFirstVisit);
    /// Drops from the walk what the instruction writes; marks its flag results as extra operands where asked.
    void DropWritten(const CIRInstruction& instruction, bool marksExtra);
    /// Above the block's last phi: what the walk holds is live into the block below its phis.
    ErrorCode NoteLiveBelowPhis(CBlockLiveness& liveness);
    /// An instruction live before this walk: what it writes and reads leaves the walk.
    void DropEarlierLive(const CIRInstruction& instruction);
    /// An instruction found live: what it writes leaves the walk and what it reads joins it.
    ErrorCode PushOperandsOfLive(const CIRInstruction& instruction);
    /// Adds what the walk holds to the block's live-in, the new members listed.
    ErrorCode NoteNewLiveIn(CBlockLiveness& liveness);
    /// Makes what is newly live into the block live out of each predecessor that the walk takes, through the phis.
    ErrorCode CarryLiveInToPredecessors(CBasicBlock& block, bool hasPhis);
    ErrorCode AddLiveOut(uint32_t index, uint32_t number);
    /// What BuildLocalSummaries adds for an instruction that stays, added as the walk finds it live.
    void AddToLocalSummaries(SFunctionSummaries& summaries, const CIRInstruction& instruction) const;
    /// Whether the walk has put every instruction of the block in the local summaries and left none to purge.
    bool IsSummarizedByWalk(const CBasicBlock& block) const;
    /// The same for the walk along the control tree.
    static bool IsSummarizedAlongTree(const CBasicBlock& block);
    /// Sizes and empties the local summaries of every function, for the walk along the control tree to build them.
    ErrorCode StartTreeSummaries(uint32_t registerCount);
    /// Sizes and empties the four local summaries of one function, for a solve that builds them as it goes.
    static ErrorCode EmptyLocalSummaries(SFunctionSummaries& summaries, uint32_t registerCount);
    void ReleaseWalk();
    void StartWalk();
    ErrorCode PushWalked(uint32_t number);
    bool IsWalked(uint32_t number) const { return number < m_walkMarks.Size() && m_walkMarks[number] == m_walkStamp; }
    void DropWalked(uint32_t number)
    {
        if (number < m_walkMarks.Size())
            m_walkMarks[number] = 0;
    }

    // The call-graph mode (call_graph_liveness.cpp).
    ErrorCode CollectReturnSites(CFlowGraph& graph);
    ErrorCode TransferBlockRounds(const SSolve& solve, CBasicBlock& block, bool& innerChanged);
    ErrorCode ComputeRoundLiveOut(const SSolve& solve, CBasicBlock& block, uint32_t round, CSparseBitSet& live);
    ErrorCode UpdateRoundSummaries(const SSolve& solve, bool& outerChanged);
    void ReleaseRoundSets(CFunctionRecord& function);

    // The control trees (control_tree_liveness.cpp).
    /// The sweeps over every function's tree until no summary changes.
    ErrorCode SolveAllControlTrees(uint32_t registerCount, bool hasRelatedBlocks, CSparseBitSet& live);
    ErrorCode SolveControlTree(const SSolve& solve, CRegionNode& root, bool& changed);
    ErrorCode VisitRegion(const SSolve& solve, CRegionNode& node, uint32_t level, bool force, bool& changed,
                          const CNodeArray& successors, bool flag);
    ErrorCode VisitLeaf(const SSolve& solve, CRegionNode& node, bool force);
    /// Updates the member's context from what follows it, and visits it where asked or where the context changed.
    ErrorCode VisitMember(const SSolve& solve, CRegionNode& member, const CNodeArray& following, bool memberForce,
                          bool memberFlag, uint32_t memberLevel, bool mayVisit, bool& anyChanged);
    /// The members of a sequence from the last, each followed by the next.
    ErrorCode VisitSequence(const SSolve& solve, CRegionNode& node, uint32_t level, bool force, bool& changed,
                            const CNodeArray& successors, bool flag);
    /// The arms of a conditional from the last, each followed by what follows the region; the test by the arms.
    ErrorCode VisitConditional(const SSolve& solve, CRegionNode& node, uint32_t level, bool force, bool& changed,
                               const CNodeArray& successors, bool flag);
    /// A loop: rounds until nothing changes, and for the outermost loop one more in which every member is visited.
    ErrorCode VisitLoop(const SSolve& solve, CRegionNode& node, uint32_t level, bool force, bool& changed,
                        const CNodeArray& successors, bool flag);
    ErrorCode UpdateRegionContext(CRegionNode& member, const CSparseBitSet& live, const CNodeArray& successors,
                                  uint32_t registerCount, bool& changed);
    static void ResetRegionTree(CRegionNode& node);

    // The subroutine summaries (register_summaries.cpp).
    ErrorCode SolveKillFunction(CFunctionRecord& function, CSparseBitSet& working, uint32_t registerCount, bool& outerChanged);
    ErrorCode TransferKillBlock(CBasicBlock& block, CSparseBitSet& working, uint32_t registerCount, bool& changed);
    /// ComputeTransitiveSummaries; with `purges`, also what PurgeDeadInstructions does, in the same order.
    ErrorCode BuildAllSummaries(uint32_t registerCount, bool purges);
    /// With `purges`, removes the instructions marked removed on the way instead of reading them.
    ErrorCode BuildLocalSummaries(CFunctionRecord& function, uint32_t registerCount, bool purges);
    ErrorCode MergeCalleeSummaries(CFunctionRecord& function);

    CAnalysisProgram& m_program;
    uint32_t m_callId;
    bool m_isCallGraphMode;
    /// Within Run, the count that covers the program's registers, found once for all its steps; 0 outside.
    uint32_t m_coveredCount = 0;
    /// What the last walk of CoverNamedRegisters found of CanWalkRegisters' conditions on the instructions.
    bool m_canWalkRegisters = false;
    /// Within Run, while the walk register by register, or the solve along the control tree, covers the blocks as it goes:
    /// m_coveredCount is then the count asked for, and the solve sets m_mustCoverFirst when the program names a register
    /// beyond it or, in the walk, does not suit the walk.
    bool m_coversInWalk = false;
    bool m_mustCoverFirst = false;
    /// Within Run, once the walk that covered as it went has met a block that does not suit it: the cover that follows then
    /// keeps the finding clear, without asking every block again.
    bool m_isKnownUnwalkable = false;
    /// Within Run, what FindWhetherOrderHoldsEveryBlock found: no step of a run adds, takes out or reorders a block.
    std::optional<bool> m_orderHoldsEveryBlock;
    /// The phi results that AddSuccessorLiveIn takes out again after a union, kept between its calls so that it is allocated
    /// once.
    CWordArray m_withdrawn;
    /// While SolveFunction goes round by round by stale marks: the blocks of the order that the first round found, the mark of
    /// each by its position in the order, and that position by block id. Empty otherwise.
    CArray<CBasicBlock*> m_orderBlocks;
    CArray<uint8_t> m_isStaleAt;
    CWordArray m_positionOfId;
    /// While SolveByRegisters runs: the blocks of the order once each, the index of each by block id, the registers found live
    /// out of each block and not yet carried up (a list per block, chained through the entries), and the registers that the
    /// walk of a block carries at the point it has reached, marked with the walk's stamp. The live sets of each block are kept
    /// beside it, so that sending registers to a predecessor reads its sets without reading the block.
    CArray<CBasicBlock*> m_walkBlocks;
    CArray<CBlockLiveness*> m_walkLiveness;
    CWordArray m_walkIndexOfId;
    CWordArray m_pendingHead;
    CWordArray m_pendingNext;
    CWordArray m_pendingNumber;
    CWordArray m_walkMarks;
    uint32_t m_walkStamp = 0;
    CWordArray m_walked;
    /// The blocks walked once and sent more since, to be walked again; and the first block of the order not walked yet.
    CWordArray m_walkQueue;
    CArray<uint8_t> m_isWalkQueued;
    uint32_t m_firstUnwalked = 0;
    /// What the walk of a block found newly live below its phis and at its top, and the phis that it made live.
    CWordArray m_newBelowPhis;
    CWordArray m_newLiveIn;
    CArray<const CIRInstruction*> m_newPhis;
    /// Whether the walk builds the local summaries on its way, for a run that purges in the summaries' walk; the function
    /// it built them for, whose walked blocks the summaries' walk then passes over unless they hold instructions to purge;
    /// and those instructions' count for each block.
    bool m_walkBuildsSummaries = false;
    const CFunctionRecord* m_summarizedFunction = nullptr;
    /// While the walk along the control tree builds the local summaries, each instruction added as it is first found live,
    /// cleared when a transfer finds dead an instruction that it found live before; and once it has built them, for every
    /// function, until the summaries' walk.
    bool m_treeBuildsSummaries = false;
    bool m_isSummarizedAlongTree = false;
    SFunctionSummaries* m_walkSummaries = nullptr;
    CWordArray m_removedCount;
};

bool CLivenessPass::AnyResultLive(const CIRInstruction& instruction, bool extra, const auto& isLive) const
{
    const uint32_t count = extra ? instruction.GetFlagDestinationCount() : instruction.GetDestinationCount();
    const uint32_t tied = extra ? instruction.GetTiedFlagSourceCount() : instruction.GetTiedSourceCount();
    for (uint32_t index = count; index-- > 0;)
    {
        const SIROperand& destination = extra ? instruction.FlagDestination(index) : instruction.Destination(index);
        const uint32_t length = extra ? 1 : RunLength(destination);
        bool counts = false;
        if (destination.WriteMask() != 0 && (destination.IsPresent() || UsesRuns()))
        {
            for (uint32_t offset = length; offset-- > 0 && !counts;)
                counts = isLive(destination.Register() + offset);
        }
        if (!counts && index < tied)
        {
            // A destination tied to another register's value keeps that value alive through itself.
            const SIROperand& source =
                extra ? instruction.FlagSource(instruction.GetFlagSourceCount() - tied + index) : instruction.TiedSource(index);
            counts = source.IsPresent() && source.Register() != destination.Register() && isLive(destination.Register());
        }
        if (counts)
            return true;
    }
    return false;
}

} // namespace TARN
