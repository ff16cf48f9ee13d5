// The basic blocks of one shader function with their edges, entry and exit, the two block orders and both dominator trees.
// Built once from the translator's instruction list, rebuilt before the second half of the pipeline, and edited by passes and
// allocators through the operations here.
//
// Block ids: a new block gets the block count as id. The builder renumbers ids to indices when it ends; the rebuild and the
// insertions don't, so FindBlockById tries the index first and, where they disagree, asks an index by id. The graph keeps the
// ids of its blocks beside the array and the index up to date itself: every change of the block array or of a block's id
// goes through the operations here (the builder's too), never through CBasicBlock::SetId on a block of a graph.
#pragma once

#include "ir/basic_block.h"
#include "optimizer/analysis/regions/structural_analysis.h"
#include "support/containers/bit_vector.h"
#include "support/containers/small_stack.h"

namespace TARN
{

class CAnalysisProgram;
class CFunctionRecord;
class CNativeKernel;

/// What the builder found in the function.
struct SFlowGraphFlags
{
    bool hasLoops = false;
    /// A copy of 64-bit values in the data-movement kind.
    bool hasWideMoves = false;
    bool hasOperandSelectors = false;
    /// The per-lane jumps of the later generations, whose targets ResolveLoopJumpTargets fills in.
    bool hasLateJumps = false;
};

class CFlowGraph final : public CRefCounted, public CBlockOwner
{
public:
    /// `function` may be null for a graph that belongs to no record (a clone being spliced, or a test).
    static ErrorCode Create(CObjectPool& pool, const PLATFORM_STR& platform, const SHardwareWorkarounds& workarounds,
                            CAnalysisProgram& program, CFunctionRecord* function, CRefPtr<CFlowGraph>& graph);
    ~CFlowGraph() override;

    CObjectPool& Pool() const { return m_pool; }
    const PLATFORM_STR& Platform() const { return m_platform; }
    const SHardwareWorkarounds& Workarounds() const { return m_workarounds; }
    CAnalysisProgram& Program() const { return m_program; }
    CFunctionRecord* Function() const { return m_function; }
    SFlowGraphFlags& Flags() { return m_flags; }
    const SFlowGraphFlags& Flags() const { return m_flags; }

    CProgramFeatures& GetProgramFeatures() override;
    SCallRegionInfo GetCallRegionInfo() const override;
    bool IsEnteredByCalls() const override;

    // ---- Blocks

    uint32_t GetBlockCount() const { return m_blocks.Size(); }
    /// By index; null beyond the end.
    CBasicBlock* GetBlock(uint32_t index) const { return index < m_blocks.Size() ? m_blocks[index].Get() : nullptr; }
    std::span<const CRefPtr<CBasicBlock>> Blocks() const { return {m_blocks.Data(), m_blocks.Size()}; }
    /// NOT_FOUND when the block is not in the graph.
    uint32_t IndexOf(const CBasicBlock& block) const;
    static constexpr uint32_t NOT_FOUND = UINT32_MAX;
    /// The block at index `id` if its id matches, else the last block with that id; null when none.
    CBasicBlock* FindBlockById(uint32_t id) const;

    /// What a walk does at an id that names no block.
    enum class MISSING_BLOCK
    {
        FAILS, ///< status 2, and the walk ends
        IS_SKIPPED,
    };
    /// Runs `visit` on the block of every entry of the dominator order from the last to the first, so the entry comes first.
    template <class Visit>
    ErrorCode ForEachBlockInReverseDominatorOrder(Visit visit, MISSING_BLOCK missing) const;
    /// Runs `visit` on the block of every id from the last to 0; ids without a block are passed over.
    template <class Visit>
    ErrorCode ForEachBlockByIdBackward(Visit visit) const;

    CBasicBlock* GetEntry() const { return m_entry; }
    CBasicBlock* GetExit() const { return m_exit; }
    void SetEntry(CBasicBlock* block) { m_entry = block; }
    void SetExit(CBasicBlock* block) { m_exit = block; }

    ErrorCode AddBlock(CRefPtr<CBasicBlock> block);
    /// Shifts the blocks from `index` on up by one; ids stay.
    ErrorCode InsertBlockAt(bool setsExit, CRefPtr<CBasicBlock> block, uint32_t index);
    /// By identity; fails when the block is not there.
    ErrorCode RemoveBlock(const CBasicBlock& block);
    /// A new block with the block count as id, added at the end; with a predecessor, the edge from it.
    ErrorCode CreateBlock(CBasicBlock* predecessor, CDefUseChains& chains, SBlockDepths depths, CBasicBlock** made = nullptr);
    /// A new block on the edge from `from` to `to`, placed at the index of `to`. With `keepsEdge` the direct edge stays; with
    /// `isTemporary` the block goes on the list that DeletePendingBlocks empties.
    ErrorCode InsertBlockBetween(bool recomputesOrders, CBasicBlock& from, CBasicBlock& to, CDefUseChains& chains,
                                 CBasicBlock** made, bool isTemporary, bool keepsEdge);
    /// Removes the temporary blocks; the list keeps its length with empty entries.
    ErrorCode DeletePendingBlocks();
    /// The last block whose function label has that id, with the index of the block and the position of the label.
    ErrorCode FindLabelBlock(uint32_t functionId, uint32_t& index, CIRPosition& position) const;
    /// A graph whose blocks list the same instructions, ids from `firstId` on, depths raised by the offsets.
    ErrorCode CloneGraph(uint32_t firstId, uint32_t conditionalOffset, uint32_t loopOffset, CRefPtr<CFlowGraph>& clone) const;
    /// Renumbers every block's id to its index.
    void RenumberBlocks();

    // ---- Construction (flow_graph_builder.cpp, flow_graph_rebuild.cpp)

    /// Cuts the translator's list into blocks and links them. The list is emptied as runs move into blocks.
    /// `isElseEdgeless`: an ELSE leaves no edge from the then arm to the else arm.
    ErrorCode BuildFlowGraph(CIRInstructionList& instructions, CDefUseChains& chains, bool isElseEdgeless);
    /// Splits blocks at the labels and flow control that passes have put inside them, and restores the branch edges.
    ErrorCode RebuildFlowGraph(CDefUseChains& chains);

    // ---- Orders and dominators (block_orders.cpp)

    /// Both depth-first orders and the order numbers; fails when a walk cannot order every block.
    ErrorCode ComputeOrders();
    ErrorCode ComputeDominators();
    ErrorCode ComputePostDominators();
    void ResetDominatorInfo();
    /// Gives the per-lane jumps of the later generations the label of their join as target.
    ErrorCode ResolveLoopJumpTargets();
    /// Block ids in finishing order of the forward walk; walk it from the last to meet the entry first.
    const CArray<uint32_t>& DominatorOrder() const { return m_dominatorOrder; }
    const CArray<uint32_t>& PostDominatorOrder() const { return m_postDominatorOrder; }
    /// The immediate dominator's id, by block id.
    const CArray<uint32_t>& ImmediateDominatorTable() const { return m_immediateDominators; }
    /// Whether `dominator` is met on the chain of immediate dominators from `block` (a block dominates itself).
    static bool Dominates(const CBasicBlock& dominator, const CBasicBlock& block);

    // ---- Services (flow_graph_services.cpp)

    /// The blocks of the dominator tree in preorder, children from the last.
    ErrorCode CollectDominatorTreePreorder(CArray<CBasicBlock*>& blocks) const;
    /// A new entry block in front of `block`.
    ErrorCode InsertEntryBlock(CBasicBlock& block, CDefUseChains& chains, CBasicBlock** made = nullptr);
    /// The register of the second destination of the first barrier that has one, from the entry side; `number` stays without.
    void FindFirstBarrierSecondDestination(uint32_t& number) const;
    /// Lowers every block in array order.
    ErrorCode EmitNative(CNativeKernel& kernel) const;

    // ---- Structural analysis

    CStructuralAnalysis& StructuralAnalysis() const { return *m_structure; }
    /// On a fresh analysis object.
    ErrorCode RerunStructuralAnalysis();
    ErrorCode RunStructuralAnalysis();
    /// Gives back the region graph once nothing more asks for it: the function has no control tree afterwards.
    void ReleaseStructuralAnalysis();

    /// Use Create.
    CFlowGraph(CObjectPool& pool, const PLATFORM_STR& platform, const SHardwareWorkarounds& workarounds,
               CAnalysisProgram& program, CFunctionRecord* function)
        : m_pool(pool), m_platform(platform), m_workarounds(workarounds), m_program(program), m_function(function)
    {
    }

private:
    friend class CFlowGraphBuilder;

    /// One depth-first walk from every root, numbering into the given field; forward over successors or back over predecessors.
    ErrorCode WalkOrder(bool isForward, CBitVector& visited, CArray<uint32_t>& order);
    ErrorCode UpdateImmediateDominator(CBasicBlock& block, bool isPost, bool& changed);
    ErrorCode ComputeDominatorTree(bool isPost);

    // ---- The steps of the rebuild (flow_graph_rebuild.cpp)
    /// Moves the cells from `first` on into a new block after `current`, which then falls through to it alone; `current`
    /// becomes the new block.
    ErrorCode SplitBlockAt(CDefUseChains& chains, CBasicBlock*& current, CIRPosition first, int32_t loopChange,
                           uint32_t& insertAt);
    /// Opens a block at each label and after each flow instruction that ends one; enters every label's block in `labels`
    /// and lists the blocks that end in a jump in `pending`.
    ErrorCode SplitBlocksAtFlow(CDefUseChains& chains, CArray<CBasicBlock*>& labels, CArray<CBasicBlock*>& pending);
    /// Links each pending block to the blocks of its jump targets, then computes the orders.
    ErrorCode LinkPendingBranches(const CArray<CBasicBlock*>& labels, const CArray<CBasicBlock*>& pending);

    // ---- Ids
    /// Puts the block into the array at `index` (at the end from the count on), its id beside it and in the index by id.
    ErrorCode PlaceBlock(CRefPtr<CBasicBlock> block, uint32_t index);
    /// The one way to change the id of a block of the graph, so that the ids beside the array follow.
    void SetBlockId(uint32_t index, uint32_t id);
    /// Fills the index by id from the array, in the room that PlaceBlock reserved; false when the ids need more.
    bool IndexBlockIds() const;

    CObjectPool& m_pool;
    PLATFORM_STR m_platform;
    const SHardwareWorkarounds& m_workarounds;
    CAnalysisProgram& m_program;
    CFunctionRecord* m_function;
    CArray<CRefPtr<CBasicBlock>> m_blocks;
    /// The id of each block of `m_blocks`, at the same index.
    CArray<uint32_t> m_blockIds;
    CArray<CRefPtr<CBasicBlock>> m_temporaryBlocks;
    CBasicBlock* m_entry = nullptr;
    CBasicBlock* m_exit = nullptr;
    CArray<uint32_t> m_dominatorOrder;
    CArray<uint32_t> m_postDominatorOrder;
    CArray<uint32_t> m_immediateDominators;
    SFlowGraphFlags m_flags;
    CRefPtr<CStructuralAnalysis> m_structure;
    /// By id, the last block of the array that has it (null for an id that none has), while `m_isIdIndexCurrent`.
    mutable CArray<CBasicBlock*> m_blocksById;
    mutable bool m_isIdIndexCurrent = false;
};

template <class Visit>
ErrorCode CFlowGraph::ForEachBlockInReverseDominatorOrder(Visit visit, MISSING_BLOCK missing) const
{
    for (uint32_t entry = m_dominatorOrder.Size(); entry-- > 0;)
    {
        CBasicBlock* block = FindBlockById(m_dominatorOrder[entry]);
        if (!block)
        {
            TARN_REQUIRE(missing == MISSING_BLOCK::IS_SKIPPED);
            continue;
        }
        TARN_TRY(visit(*block));
    }
    return ErrorCode::Ok();
}

template <class Visit>
ErrorCode CFlowGraph::ForEachBlockByIdBackward(Visit visit) const
{
    for (uint32_t id = GetBlockCount(); id-- > 0;)
    {
        if (CBasicBlock* block = FindBlockById(id))
            TARN_TRY(visit(*block));
    }
    return ErrorCode::Ok();
}

/// Runs `visit` on the block of every entry of the graph's post-dominator order from the last to the first, so the exit
/// comes first; entries without a block are passed over.
template <class Visit>
ErrorCode ForEachBlockFromExit(const CFlowGraph& graph, Visit visit)
{
    const CArray<uint32_t>& order = graph.PostDominatorOrder();
    for (uint32_t entry = order.Size(); entry-- > 0;)
    {
        if (CBasicBlock* block = graph.FindBlockById(order[entry]))
            TARN_TRY(visit(*block));
    }
    return ErrorCode::Ok();
}

} // namespace TARN
