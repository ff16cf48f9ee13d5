// Works out, for every instruction, whether its result can differ between the lanes that run it together, and when it can
// differ only through the control flow that leads to it, the block where that flow is decided. The answer is the
// instruction's stamp (uniform, a block id, or varying); every block gets the same kind of value for the flow that reaches
// it, and with move classification the lane state says which uniform values a later pass may compute for eight lanes only.
// Nothing else changes. Lowering reads the stamps, so this runs in every compile.
//
// Needs single-assignment form with its phis, the dominators and post-dominators of every function, and the block orders.
#pragma once

#include "optimizer/analysis/flow_graph/dominance_frontiers.h"
#include "optimizer/analysis/flow_graph/dominator_intervals.h"
#include "optimizer/passes/ssa/pass_context.h"

#include <array>

namespace TARN
{

class CFlowGraph;

/// What the analysis needs to know of the translator and the compute thread layout.
struct SDivergenceTarget
{
    bool isVec4Path = false;
    /// The translator's execution width.
    uint32_t executionWidth = 8;
    /// The dimensions of the thread id whose sizes suit the dispatch width; 4 as the lowest when none is.
    std::array<bool, 4> markedDimensions = {};
    uint32_t lowestMarkedDimension = 4;
};

class CDivergenceAnalysisPass
{
public:
    /// `classifyMoves` gives uniform moves inside divergent flow their lane states as well.
    CDivergenceAnalysisPass(const SPassContext& context, const SDivergenceTarget& target, bool classifyMoves);

    [[nodiscard]] ErrorCode Run();

    /// The stamp that holds for both: the later of two blocks where one lies inside the other's flow, else varying. With a
    /// block, a block stamp must also hold there.
    uint32_t MergeStamps(uint32_t first, uint32_t second, const CBasicBlock* block, const CFlowGraph& graph) const;
    /// Whether the flow decided at block `stamp` still holds at `block`.
    bool IsStampAbove(uint32_t stamp, const CBasicBlock& block, const CFlowGraph& graph) const;

private:
    /// Functions whose stamps still change after this many rounds are refused.
    static constexpr uint32_t MAX_ROUNDS = 12;

    /// With `resetsInFirstRound`, the first round resets the stamps of each block as it reaches it, in place of a walk of
    /// their own before the rounds.
    [[nodiscard]] ErrorCode AnalyzeFunction(CFunctionRecord& function, bool resetsInFirstRound);
    static void ResetStamps(CBasicBlock& block);
    /// The stamp of a source's definition as the rounds read it: uniform while the first round has not reset its block.
    uint32_t StampOfDefinition(const CIRInstruction& definition, const CFlowGraph& graph) const;
    /// Rounds over the blocks until no stamp changes. The first round visits every block; a later one only the blocks that
    /// read something that changed after their last visit.
    [[nodiscard]] ErrorCode SettleFunction(const CFlowGraph& graph);
    [[nodiscard]] ErrorCode AnalyzeRound(const CFlowGraph& graph, uint32_t& changes);
    [[nodiscard]] ErrorCode ComputeControlStamp(CBasicBlock& block, const CFlowGraph& graph, uint32_t& stamp);
    void StampBlock(CBasicBlock& block, const CFlowGraph& graph, uint32_t& changes);
    uint32_t GetSourceStamp(const CIRInstruction& instruction, const CBasicBlock& block, const CFlowGraph& graph,
                            bool isMainFunction);
    LANE_STATE ClassifyLanes(const CIRInstruction& instruction, uint32_t stamp, uint32_t joinStamp, const CBasicBlock& block,
                             const CFlowGraph& graph);
    const CBasicBlock* FindLoopBodyEntry(const CBasicBlock& block) const;
    bool IsControlEquivalentToDominator(const CBasicBlock& block) const;
    /// The blocks whose branches decide whether the block runs, innermost first and without those around them.
    [[nodiscard]] ErrorCode CollectControlDependences(const CBasicBlock& block, const CFlowGraph& graph,
                                                      CArray<const CBasicBlock*>& list) const;
    uint32_t Depth(const CBasicBlock& block) const { return block.Depths().loop; }
    /// `reader` takes a value that was settled in `home`. In the round that visits every block, a reader that comes before
    /// `home` in the round (or a phi that reads its own block) may have read it before it changed: it is visited again.
    void NoteRead(const CBasicBlock* home, const CBasicBlock& reader, bool isPhi, const CFlowGraph& graph);
    /// `reader` takes the control stamp or the branch stamp of `home`; the first round keeps the pair for the later ones.
    void NoteFlowRead(const CBasicBlock* home, const CBasicBlock& reader, const CFlowGraph& graph);
    /// Orders the pairs of the first round by the block read.
    [[nodiscard]] ErrorCode IndexFlowReaders(uint32_t blockCount);
    /// The instruction's stamp or lane state changed: after the first round, the blocks of its readers are visited.
    void NoteChange(const CIRInstruction& instruction, const CFlowGraph& graph);
    /// The block's control stamp or branch stamp changed: it is visited again, and after the first round so are its readers.
    void NoteFlowChange(const CBasicBlock& block, const CFlowGraph& graph);

    SPassContext m_context;
    /// Vec4 programs of four lanes: sources never make a result vary.
    bool m_ignoresSources;
    /// Vec4 programs of eight lanes: payload inputs keep their stamps.
    bool m_keepsInputStamps;
    bool m_classifiesMoves;
    SDivergenceTarget m_target;
    CBlockFrontiers m_frontiers;
    /// The largest stamp of a branch in each block, by index.
    CArray<uint32_t> m_branchStamps;
    /// The dominator tree of the function being settled.
    CDominatorIntervals m_dominance;
    /// While the first round resets the stamps as it goes: whether it has reset each block, by index. Empty otherwise.
    CArray<uint8_t> m_isReset;
    /// The round being run, from 1, and by block index the last round that visited each block.
    uint32_t m_round = 0;
    CArray<uint32_t> m_visitedRound;
    /// By block index: whether a round after the first has to visit the block.
    CArray<uint8_t> m_mustVisit;
    /// Whether the round visits every block.
    bool m_visitsAll = true;
    /// The (read block, reader) index pairs of the first round's control and branch stamp reads, and then by read block
    /// its readers: those of block b stand from `m_flowReaderStarts[b]` to `m_flowReaderStarts[b + 1]`.
    CArray<std::pair<uint32_t, uint32_t>> m_flowReads;
    CWordArray m_flowReaderStarts;
    CWordArray m_flowReaders;
    /// Whether a pair could not be kept.
    bool m_hasFailed = false;
    /// Whether the block being visited has read its own control stamp or branch stamp.
    bool m_readsOwnFlow = false;
    /// The changes to stamps and lane states so far, so that a check sees that a skipped block would have changed nothing.
    uint32_t m_editCount = 0;
};

} // namespace TARN
