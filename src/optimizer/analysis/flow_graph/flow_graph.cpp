/*
 * Holds the blocks of a function and keeps three views of them in step: the block array, the ids
 * at the same indices, and an index from id to block that is filled on demand. Additions and
 * insertions pass through PlaceBlock, which reserves room for all three, so that a later look-up
 * can fill the index without allocating. Id changes and some removals only mark that index stale,
 * and the next FindBlockById that needs it fills it again. Edits to blocks and edges leave the
 * stored orders alone unless a caller asks for ComputeOrders.
 */
#include "optimizer/analysis/flow_graph/flow_graph.h"

#include "ir/kinds/flow/label_instruction.h"
#include "ir/short_lists.h"
#include "optimizer/analysis/flow_graph/function_record.h"
#include "optimizer/analysis/regions/structural_analysis.h"

#include "compiler/target/client.h"

namespace TARN
{

ErrorCode CFlowGraph::Create(CObjectPool& pool, const PLATFORM_STR& platform, const SHardwareWorkarounds& workarounds,
                             CAnalysisProgram& program, CFunctionRecord* function, CRefPtr<CFlowGraph>& graph)
{
    CRefPtr<CFlowGraph> made = MakeRef<CFlowGraph>(pool, platform, workarounds, program, function);
    TARN_TRY_ALLOC(made);
    TARN_TRY(CStructuralAnalysis::Create(made->m_structure));
    // The caller's pointer is set only once the structural analysis exists too, so a failure
    // leaves it as it was.
    graph = std::move(made);
    return ErrorCode::Ok();
}

CFlowGraph::~CFlowGraph()
{
    // Blocks of another graph that share instructions must not be left pointing here.
    m_temporaryBlocks.Clear();
    m_blocks.Clear();
    m_blockIds.Clear();
}

CProgramFeatures& CFlowGraph::GetProgramFeatures()
{
    return m_program.GetProgramFeatures();
}

SCallRegionInfo CFlowGraph::GetCallRegionInfo() const
{
    // Empty records are not counted, and a program with none at all still reports a single
    // function.
    uint32_t functionCount = 0;
    for (const CRefPtr<CFunctionRecord>& record : m_program.FunctionRecords())
        functionCount += record ? 1 : 0;
    return {.hasCallRegions = m_program.GetClient() == CLIENT::OPENCL && m_program.HasCallRegions(),
            .isSingleFunction = functionCount <= 1,
            .isRegionFunction = m_function && m_function->IsRegionFunction()};
}

bool CFlowGraph::IsEnteredByCalls() const
{
    return m_function && !m_function->IsMainFunction();
}

uint32_t CFlowGraph::IndexOf(const CBasicBlock& block) const
{
    // Where the id is the block's index, as the builder leaves it, no scan is needed: a block stands once in its graph.
    if (const uint32_t id = block.Id(); id < m_blocks.Size() && m_blocks[id].Get() == &block)
        return id;
    for (uint32_t index = 0; index < m_blocks.Size(); ++index)
    {
        if (m_blocks[index].Get() == &block)
            return index;
    }
    return NOT_FOUND;
}

// Tries the block at index `id`, then the index by id, then a scan from the end. Insertion makes
// the later steps necessary: with five blocks numbered 0 to 4, a new block with id 5 placed at
// index 2 moves the block with id 2 to index 3, so the first test reads 5 and fails. The index and
// the scan both give the last block of that id.
CBasicBlock* CFlowGraph::FindBlockById(uint32_t id) const
{
    // The ids beside the array answer without a read of the block itself, which a walk over a large graph finds cold.
    if (id < m_blockIds.Size() && m_blockIds[id] == id)
        return m_blocks[id].Get();
    if (m_isIdIndexCurrent || IndexBlockIds())
        return id < m_blocksById.Size() ? m_blocksById[id] : nullptr;
    for (uint32_t index = m_blockIds.Size(); index-- > 0;)
    {
        if (m_blockIds[index] == id)
            return m_blocks[index].Get();
    }
    return nullptr;
}

namespace
{

/// Ids beyond this many times the block count are kept out of the index, which would grow with the ids, not the blocks.
constexpr uint32_t g_cIdIndexSpread = 4;

bool IsIndexable(uint32_t id, uint32_t blockCount)
{
    // Dividing the id avoids the overflow that multiplying the count could cause. With 10 blocks,
    // id 43 gives 10 and is accepted, while 44 gives 11 and is not.
    return id / g_cIdIndexSpread <= blockCount;
}

} // namespace

bool CFlowGraph::IndexBlockIds() const
{
    uint32_t end = 0;
    for (const uint32_t id : m_blockIds)
    {
        if (!IsIndexable(id, m_blockIds.Size()))
            return false;
        end = std::max(end, id + 1);
    }
    // Only within the room that placing the blocks reserved: a look-up cannot report a refused allocation.
    if (end > m_blocksById.Capacity() || !m_blocksById.Assign(end, nullptr))
        return false;
    // Later blocks overwrite earlier ones of the same id, so each entry ends as the last.
    for (uint32_t index = 0; index < m_blockIds.Size(); ++index)
        m_blocksById[m_blockIds[index]] = m_blocks[index].Get();
    m_isIdIndexCurrent = true;
    return true;
}

// Adds a block to the array and its id beside it, and updates the index by id if that was current.
// The owner and the edges are the caller's business. An index beyond the end means the end.
ErrorCode CFlowGraph::PlaceBlock(CRefPtr<CBasicBlock> block, uint32_t index)
{
    TARN_TRY_ALLOC(block);
    index = std::min(index, m_blocks.Size());
    const bool isAppended = index == m_blocks.Size();
    const uint32_t id = block->Id();
    // The pointer is moved into the array below, but the index still needs the block's address.
    CBasicBlock& placed = *block;
    // The index by id gets its room here, where a refusal can be reported: filling it later takes no memory.
    const uint32_t indexRoom = std::max(m_blocks.Size() + 1, id + 1);
    // All room is reserved before the block goes in, so the insertion of the id that follows needs
    // no memory and the two arrays keep the same length.
    TARN_TRY_ALLOC(m_blockIds.Reserve(m_blockIds.Size() + 1) &&
                   (!IsIndexable(id, m_blocks.Size() + 1) || m_blocksById.Reserve(indexRoom)) &&
                   m_blocks.InsertAt(index, std::move(block)));
    static_cast<void>(m_blockIds.InsertAt(index, id));
    if (!m_isIdIndexCurrent)
        return ErrorCode::Ok();
    // Anywhere but at the end, the block is the last of its id only when it is the only one.
    const bool isLast = isAppended || id >= m_blocksById.Size() || !m_blocksById[id];
    if (!isLast || !IsIndexable(id, m_blocks.Size()))
        m_isIdIndexCurrent = false;
    else if (id >= m_blocksById.Size())
        static_cast<void>(m_blocksById.Resize(id + 1));
    if (m_isIdIndexCurrent)
        m_blocksById[id] = &placed;
    return ErrorCode::Ok();
}

void CFlowGraph::SetBlockId(uint32_t index, uint32_t id)
{
    // The block, the parallel array and the index must change together. The index is dropped
    // rather than patched, because another block may still have the old id or already have the new
    // one.
    m_blocks[index]->SetId(id);
    m_blockIds[index] = id;
    m_isIdIndexCurrent = false;
}

ErrorCode CFlowGraph::AddBlock(CRefPtr<CBasicBlock> block)
{
    TARN_TRY_ALLOC(block);
    block->SetOwner(*this);
    return PlaceBlock(std::move(block), m_blocks.Size());
}

ErrorCode CFlowGraph::InsertBlockAt(bool setsExit, CRefPtr<CBasicBlock> block, uint32_t index)
{
    TARN_TRY_ALLOC(block);
    block->SetOwner(*this);
    CBasicBlock* inserted = block.Get();
    TARN_TRY(PlaceBlock(std::move(block), index));
    if (setsExit)
        m_exit = inserted;
    return ErrorCode::Ok();
}

// Takes the block out of the two arrays only: its edges, and an entry or exit pointer to it, stay
// as they are. The graph's reference is given up here, so a caller that goes on using the block
// must hold its own.
ErrorCode CFlowGraph::RemoveBlock(const CBasicBlock& block)
{
    const uint32_t index = IndexOf(block);
    TARN_REQUIRE(index != NOT_FOUND);
    // Another block of the same id earlier in the array would become the last: only a fresh index finds it.
    const uint32_t id = m_blockIds[index];
    if (id < m_blocksById.Size() && m_blocksById[id] == &block)
        m_isIdIndexCurrent = false;
    m_blocks.RemoveAt(index);
    m_blockIds.RemoveAt(index);
    return ErrorCode::Ok();
}

ErrorCode CFlowGraph::CreateBlock(CBasicBlock* predecessor, CDefUseChains& chains, SBlockDepths depths, CBasicBlock** made)
{
    CRefPtr<CBasicBlock> block = CreateBasicBlock(m_pool, m_platform, m_workarounds, m_blocks.Size(), depths, chains, *this);
    TARN_TRY_ALLOC(block);
    if (predecessor)
    {
        // Room on both sides comes first, so a refused allocation is met before either end of the
        // edge has been written.
        TARN_TRY_ALLOC(ReserveShortList(block->Links().predecessors) && ReserveShortList(predecessor->Links().successors));
        TARN_TRY(block->AddPredecessor(*predecessor));
        TARN_TRY(predecessor->AddSuccessor(*block));
    }
    CBasicBlock* created = block.Get();
    if (!PlaceBlock(std::move(block), m_blocks.Size()).Succeeded())
    {
        if (predecessor)
            static_cast<void>(predecessor->RemoveSuccessor(*created));
        return ErrorCode::OutOfMemory();
    }
    if (made)
        *made = created;
    return ErrorCode::Ok();
}

// The new block gets the block count as id but the index of `to`, so ids and indices part from
// here on. Its depths come from `from`: nesting 0, conditional 2, loop 1 become 1, 3, 1.
ErrorCode CFlowGraph::InsertBlockBetween(bool recomputesOrders, CBasicBlock& from, CBasicBlock& to, CDefUseChains& chains,
                                         CBasicBlock** made, bool isTemporary, bool keepsEdge)
{
    const SBlockDepths& depths = from.Depths();
    const SBlockDepths inner = {depths.nestingWithinLoop + 1, depths.conditional + 1, depths.loop};
    const uint32_t toIndex = IndexOf(to);
    // If `to` is not in this graph, its id serves as the position, and PlaceBlock cuts that down
    // to the end of the array.
    const uint32_t index = toIndex == NOT_FOUND ? to.Id() : toIndex;

    // Replacing an edge needs it recorded at both ends; adding a detour beside it does not.
    TARN_REQUIRE(keepsEdge || (from.HasSuccessor(to) && to.HasPredecessor(from)));
    // Room first, so that nothing is left pointing at a block that could not be placed.
    TARN_TRY_ALLOC(m_blocks.Reserve(m_blocks.Size() + 1));
    TARN_TRY_ALLOC(!isTemporary || m_temporaryBlocks.Reserve(m_temporaryBlocks.Size() + 1));
    CRefPtr<CBasicBlock> block = CreateBasicBlock(m_pool, m_platform, m_workarounds, m_blocks.Size(), inner, chains, *this);
    TARN_TRY_ALLOC(block);
    TARN_TRY_ALLOC(ReserveShortList(block->Links().predecessors) && ReserveShortList(block->Links().successors));
    TARN_TRY(block->AddPredecessor(from));
    TARN_TRY(block->AddSuccessor(to));
    if (keepsEdge)
    {
        TARN_TRY(from.AddSuccessor(*block));
        if (!to.AddPredecessor(*block).Succeeded())
        {
            static_cast<void>(from.RemoveSuccessor(*block));
            return ErrorCode::OutOfMemory();
        }
    }
    else
    {
        TARN_TRY(from.ReplaceSuccessor(to, *block));
        TARN_TRY(to.ReplacePredecessor(from, *block));
    }
    CBasicBlock* inserted = block.Get();
    if (isTemporary)
        static_cast<void>(m_temporaryBlocks.Append(block));
    TARN_TRY(InsertBlockAt(false, std::move(block), index));
    if (made)
        *made = inserted;
    // Without this the new block's id is missing from both orders, and walks over them pass it by
    // until they are computed again.
    return recomputesOrders ? ComputeOrders() : ErrorCode::Ok();
}

// Detaches each temporary block from its neighbours and then removes it. The neighbours are not
// linked to each other, so the way between them remains only where the insertion kept the direct
// edge. Entries emptied by an earlier call are skipped.
ErrorCode CFlowGraph::DeletePendingBlocks()
{
    for (CRefPtr<CBasicBlock>& block : m_temporaryBlocks)
    {
        if (!block)
            continue;
        // Edges to a block that is gone would dangle.
        for (CBasicBlock* predecessor : block->Links().predecessors)
            static_cast<void>(predecessor->RemoveSuccessor(*block));
        for (CBasicBlock* successor : block->Links().successors)
            static_cast<void>(successor->RemovePredecessor(*block));
        // The list's own reference keeps the block alive through the removal; the reset then lets
        // it go.
        TARN_TRY(RemoveBlock(*block));
        block.Reset();
    }
    return ErrorCode::Ok();
}

ErrorCode CFlowGraph::FindLabelBlock(uint32_t functionId, uint32_t& index, CIRPosition& position) const
{
    for (uint32_t candidate = m_blocks.Size(); candidate-- > 0;)
    {
        CBasicBlock& block = *m_blocks[candidate];
        // The label id recorded on the block spares a walk through the instructions of the others.
        // A match alone is not enough, since the position of the label itself is wanted.
        if (block.Contents().labelId != functionId)
            continue;
        for (CIRPosition each = block.begin(); each != block.end(); ++each)
        {
            if (each->Kind() == IR_KIND::LABEL && static_cast<const CIRLabelInstruction&>(*each).GetFunctionId() == functionId)
            {
                index = candidate;
                position = each;
                return ErrorCode::Ok();
            }
        }
    }
    return TARN_FAIL("no block holds the function's label");
}

// Works in two passes, because an edge may lead to a block at a higher index whose copy does not
// exist during the first. With `firstId` 8, the block at index 2 is copied with id 10. The orders
// are not copied, so the clone must compute its own.
ErrorCode CFlowGraph::CloneGraph(uint32_t firstId, uint32_t conditionalOffset, uint32_t loopOffset,
                                 CRefPtr<CFlowGraph>& clone) const
{
    CRefPtr<CFlowGraph> copy;
    TARN_TRY(Create(m_pool, m_platform, m_workarounds, m_program, m_function, copy));
    copy->m_flags = m_flags;
    for (uint32_t index = 0; index < m_blocks.Size(); ++index)
    {
        CRefPtr<CBasicBlock> block;
        TARN_TRY(m_blocks[index]->Duplicate(firstId + index, conditionalOffset, loopOffset, block));
        TARN_TRY(copy->AddBlock(std::move(block)));
    }
    // Copies sit at the same indices as their sources.
    const auto copyOf = [&](const CBasicBlock* block) -> CBasicBlock* {
        // Edges are mapped by index, since the ids of the copies differ from those of their
        // sources.
        const uint32_t index = block ? IndexOf(*block) : NOT_FOUND;
        return index == NOT_FOUND ? nullptr : copy->GetBlock(index);
    };
    for (uint32_t index = 0; index < m_blocks.Size(); ++index)
    {
        CBasicBlock& target = *copy->GetBlock(index);
        const SBlockLinks& links = m_blocks[index]->Links();
        TARN_TRY_ALLOC(ReserveExactly(target.Links().predecessors, links.predecessors.Size()) &&
                       ReserveExactly(target.Links().successors, links.successors.Size()));
        for (const CBasicBlock* predecessor : m_blocks[index]->Links().predecessors)
        {
            CBasicBlock* mapped = copyOf(predecessor);
            // An edge to a block outside the graph fails the clone, whereas an entry or exit that
            // is unset or outside becomes null.
            TARN_REQUIRE(mapped);
            TARN_TRY(target.AddPredecessor(*mapped));
        }
        for (const CBasicBlock* successor : m_blocks[index]->Links().successors)
        {
            CBasicBlock* mapped = copyOf(successor);
            TARN_REQUIRE(mapped);
            TARN_TRY(target.AddSuccessor(*mapped));
        }
    }
    copy->m_entry = copyOf(m_entry);
    copy->m_exit = copyOf(m_exit);
    clone = std::move(copy);
    return ErrorCode::Ok();
}

// Afterwards FindBlockById succeeds at its first test for every id below the block count. The
// orders and the dominator table hold ids and are not rewritten, so they must be computed again if
// any id changed.
void CFlowGraph::RenumberBlocks()
{
    for (uint32_t index = 0; index < m_blocks.Size(); ++index)
        SetBlockId(index, index);
}

} // namespace TARN
