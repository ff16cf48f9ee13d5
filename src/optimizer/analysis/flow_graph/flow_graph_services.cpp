// What passes, the pipeline and lowering ask of a whole flow graph beyond its edges and orders.
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/analysis/regions/structural_analysis.h"

namespace TARN
{

// Walks depth first with two stacks kept in step: `path` holds the blocks from the entry down,
// `nextChild` how many children of each are still to be visited. For an entry A with children B
// and C, where C has the child D, `blocks` gains A, C, D, B.
ErrorCode CFlowGraph::CollectDominatorTreePreorder(CArray<CBasicBlock*>& blocks) const
{
    if (!m_entry)
        return ErrorCode::Ok();
    CSmallStack<CBasicBlock*> path;
    CSmallStack<uint32_t> nextChild;
    TARN_TRY_ALLOC(blocks.Append(m_entry));
    TARN_TRY_ALLOC(path.Push(m_entry) && nextChild.Push(m_entry->Links().dominatorChildren.Size()));
    while (!path.IsEmpty())
    {
        uint32_t& next = nextChild[nextChild.Size() - 1];
        if (next == 0)
        {
            path.Pop();
            nextChild.Pop();
            continue;
        }
        // Children from the last to the first.
        CBasicBlock* child = path.Top()->Links().dominatorChildren[--next];
        TARN_TRY_ALLOC(blocks.Append(child));
        TARN_TRY_ALLOC(path.Push(child));
        if (!nextChild.Push(child->Links().dominatorChildren.Size()))
            return ErrorCode::OutOfMemory();
    }
    return ErrorCode::Ok();
}

ErrorCode CFlowGraph::InsertEntryBlock(CBasicBlock& block, CDefUseChains& chains, CBasicBlock** made)
{
    const uint32_t index = IndexOf(block);
    CRefPtr<CBasicBlock> entry = CreateBasicBlock(m_pool, m_platform, m_workarounds, GetBlockCount(), {}, chains, *this);
    TARN_TRY_ALLOC(entry);
    TARN_TRY(entry->AddSuccessor(block));
    // Room is made before the block list changes, so that the `AddPredecessor` after the insertion
    // has its space and its result can be dropped.
    TARN_TRY_ALLOC(block.Links().predecessors.Reserve(block.GetPredecessorCount() + 1));
    CBasicBlock* inserted = entry.Get();
    TARN_TRY(InsertBlockAt(false, std::move(entry), index == NOT_FOUND ? block.Id() : index));
    static_cast<void>(block.AddPredecessor(*inserted));
    m_entry = inserted;
    if (made)
        *made = inserted;
    return ComputeOrders();
}

// Searches the dominator order from its end. `number` stays as it was when no barrier has a second
// destination, so the caller has to set it beforehand.
void CFlowGraph::FindFirstBarrierSecondDestination(uint32_t& number) const
{
    for (uint32_t index = m_dominatorOrder.Size(); index-- > 0;)
    {
        const CBasicBlock* block = FindBlockById(m_dominatorOrder[index]);
        if (!block)
            continue;
        for (const CIRInstruction& instruction : block->Instructions())
        {
            if (instruction.Kind() == IR_KIND::BARRIER && instruction.GetDestinationSlotCount() >= 2 &&
                instruction.Destination(1).IsPresent())
            {
                number = instruction.Destination(1).Register();
                return;
            }
        }
    }
}

// Blocks are emitted in list order, so the position given to `InsertBlockAt` decides where a
// block's code comes. A failure leaves the blocks before it already emitted.
ErrorCode CFlowGraph::EmitNative(CNativeKernel& kernel) const
{
    for (const CRefPtr<CBasicBlock>& block : m_blocks)
        TARN_TRY(block->EmitNative(kernel));
    return ErrorCode::Ok();
}

ErrorCode CFlowGraph::RerunStructuralAnalysis()
{
    m_structure.Reset();
    TARN_TRY(CStructuralAnalysis::Create(m_structure));
    return RunStructuralAnalysis();
}

ErrorCode CFlowGraph::RunStructuralAnalysis()
{
    return m_structure->Run(*this);
}

void CFlowGraph::ReleaseStructuralAnalysis()
{
    // The blocks point into the region graph, so their pointers are cleared before it is released
    // and none is left dangling.
    for (const CRefPtr<CBasicBlock>& block : m_blocks)
    {
        if (block)
            block->Links().regionNode = nullptr;
    }
    m_structure->ReleaseRegionGraph();
}

} // namespace TARN
