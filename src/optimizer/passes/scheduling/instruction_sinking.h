// Moves instructions down the dominator tree, out of a block into a conditional block that it dominates and where all
// their readers are, so that their results are no longer live across the blocks in between and are computed only where
// they are read. The blocks' live sets and live-row counts are kept current while instructions move; the pass reports how
// many moved and how much the greatest live-row count on block entry grew.
//
// An instruction moves only where it computes what it computed before, in the lanes that read it:
//   - every register it reads is defined only before it, so that no write comes between its old and its new place;
//   - it is the one definition of what it writes, and every reader lies in the target block, after the new place, or in
//     blocks that the target dominates;
//   - a reader that looks at other lanes (neighbouring lanes, a scalar or element read, a no-mask instruction) keeps it in
//     place, since the target runs on fewer lanes than its old block;
//   - a read of memory doesn't move past a write, an atomic or a barrier on the way;
//   - it stays within its loop: the target is in the same innermost loop, deeper in the conditionals;
//   - an instruction that uses a fixed register moves only where that register keeps the version it saw.
//
//     TARN_TRY(RunPass<CLiveComponentCountPass>(optimizer, [&](CLiveComponentCountPass& pass) {
//         return pass.Run(versions);
//     }));
#pragma once

#include "optimizer/analysis/flow_graph/dominator_intervals.h"
#include "optimizer/pass.h"
#include "optimizer/passes/scheduling/fixed_register_versions.h"
#include "support/containers/array.h"

#include <optional>
#include <span>
#include <utility>

namespace TARN
{

class CFlowGraph;

class CLiveComponentCountPass final : public CPass
{
public:
    using CPass::CPass;

    /// `versions` by function index, as the fixed-register version step made them; a function without one is left alone,
    /// and so is a program with unstructured jumps, whose blocks carry no nesting depths.
    [[nodiscard]] ErrorCode Run(std::span<const CRefPtr<CFixedRegisterVersions>> versions);

    /// The largest rise, over the functions in which something moved, of the greatest live-row count on block entry.
    int32_t GetGrowth() const { return m_growth; }
    /// How many instructions write each register, as the run counted them; a move leaves every instruction as it was, so
    /// they hold for the program after the run too. Empty when the run counted none.
    CArray<uint32_t> TakeDefinitionCounts() { return std::move(m_definitionCounts); }

private:
    struct SBlockPlace
    {
        uint32_t level = 0;  ///< conditionals and loops open at the block's start
        uint32_t region = 0; ///< the innermost loop around it, 0 outside loops
    };

    [[nodiscard]] ErrorCode SinkFunction(CFlowGraph& graph, const CFixedRegisterVersions& versions);
    [[nodiscard]] ErrorCode NumberRegions(const CFlowGraph& graph);
    [[nodiscard]] ErrorCode CountEntryRows(const CFlowGraph& graph, uint32_t& peak);
    [[nodiscard]] ErrorCode SinkBlock(CBasicBlock& block);
    /// Null when the instruction stays; `m_users` then holds its readers in the target.
    [[nodiscard]] ErrorCode FindSinkTarget(CIRInstruction& instruction, CBasicBlock& block, CIRPosition position,
                                           CBasicBlock*& target);
    /// Follows the readers of one result: each must read its own lanes in a block that the block dominates, below it; the
    /// path of blocks common to all of them is kept in `m_path`. `isReachable` when every reader allows it.
    [[nodiscard]] ErrorCode CollectReaderPath(CBasicBlock& block, uint32_t number, const SBlockPlace& home, bool hasThreadEnd,
                                              uint32_t threadEnd, bool& isReachable);
    /// Cuts `m_path` to what it shares with the dominator chain from the block down to the reader's; `hasPath` while some
    /// of it is left.
    [[nodiscard]] ErrorCode MeetReaderChain(CBasicBlock& userBlock, CBasicBlock& block, bool& hasPath);
    /// The deepest block of the path in the instruction's loop, and for a bound one with the version it saw, that lies
    /// deeper than the block; null for none.
    CBasicBlock* ChooseSinkTarget(const CIRInstruction& instruction, const CBasicBlock& block, const SBlockPlace& home,
                                  bool isBound, uint32_t versionIndex, bool hasThreadEnd, uint32_t threadEnd) const;
    /// Keeps in `m_users` only the readers in the target that are no phis.
    void KeepReadersInTarget(const CBasicBlock* target);
    /// Whether every register that the instruction, at `position` of the block, reads is written only before it.
    bool AreSourcesSettled(const CIRInstruction& instruction, const CBasicBlock& block, CIRPosition position) const;
    /// Whether the reader reads the register in its own lanes only.
    static bool ReadsOwnLanes(const CIRInstruction& user, uint32_t number);
    /// Whether nothing that writes memory or orders accesses lies between the instruction at `position` of the block and
    /// `before` in the target.
    [[nodiscard]] ErrorCode IsMemoryPathClear(const CBasicBlock& block, CIRPosition position, const CBasicBlock& target,
                                              CIRPosition before, bool& isClear);
    /// Where the instruction goes in the target: after the last barrier when its readers there all follow it, else none.
    std::optional<CIRPosition> FindPlacement(const CBasicBlock& target) const;
    void UpdatePathLiveness(const CIRInstruction& instruction, CBasicBlock& block, CBasicBlock& target);
    uint32_t CountRows(uint32_t number) const;
    /// The block's fixed-register version at `index` on exit (`isExit`) or on entry; NO_SLOT without one.
    uint32_t GetVersion(const CBasicBlock& block, uint32_t index, bool isExit) const;
    /// The thread-end version on exit, which lets a block at the same level be a target when it rises.
    bool HasThreadEndSlot() const;

    SBlockPlace Place(const CBasicBlock& block) const;

    const CFixedRegisterVersions* m_versions = nullptr;
    const CFlowGraph* m_graph = nullptr;
    /// The dominator tree of the function being sunk, numbered; moving instructions leaves it as it is.
    CDominatorIntervals m_dominance;
    /// By block id.
    CArray<SBlockPlace> m_places;
    CArray<uint32_t> m_entryRows;
    /// Whether `m_entryRows` holds the function's counts, and their greatest value before anything moved.
    bool m_hasEntryRows = false;
    uint32_t m_entryPeak = 0;
    CArray<uint32_t> m_definitionCounts;
    /// The readers of the instruction being looked at, and then those in the target.
    CArray<CIRInstruction*> m_users;
    CArray<CBasicBlock*> m_path;
    CArray<CBasicBlock*> m_chain;
    CArray<CBasicBlock*> m_work;
    CArray<uint8_t> m_marks;
    int32_t m_growth = 0;
};

} // namespace TARN
