#include "optimizer/analysis/flow_graph.h"

#include "ir/kinds/flow/label_instruction.h"
#include "optimizer/analysis/function_record.h"
#include "optimizer/analysis/structural_analysis.h"

#include "compiler/target/client.h"

namespace TARN
{

ErrorCode CFlowGraph::Create(CObjectPool& pool, const PLATFORM_STR& platform, const SHardwareWorkarounds& workarounds,
                             CAnalysisProgram& program, CFunctionRecord* function, CRefPtr<CFlowGraph>& graph)
{
    CRefPtr<CFlowGraph> made = MakeRef<CFlowGraph>(pool, platform, workarounds, program, function);
    TARN_TRY_ALLOC(made);
    TARN_TRY(CStructuralAnalysis::Create(made->m_structure));
    graph = std::move(made);
    return ErrorCode::Ok();
}

CFlowGraph::~CFlowGraph()
{
    // Blocks of another graph that share instructions must not be left pointing here.
    m_temporaryBlocks.Clear();
    m_blocks.Clear();
}

CProgramFeatures& CFlowGraph::GetProgramFeatures()
{
    return m_program.GetProgramFeatures();
}

SCallRegionInfo CFlowGraph::GetCallRegionInfo() const
{
    uint32_t functionCount = 0;
    for (const CRefPtr<CFunctionRecord>& record : m_program.FunctionRecords())
        functionCount += record ? 1 : 0;
    return {.hasCallRegions = m_program.GetClient() == CLIENT::OPENCL && m_program.HasCallRegions(),
            .isSingleFunction = functionCount <= 1,
            .isRegionFunction = m_function && m_function->IsRegionFunction()};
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

CBasicBlock* CFlowGraph::FindBlockById(uint32_t id) const
{
    if (CBasicBlock* block = GetBlock(id); block && block->Id() == id)
        return block;
    for (uint32_t index = m_blocks.Size(); index-- > 0;)
    {
        if (m_blocks[index] && m_blocks[index]->Id() == id)
            return m_blocks[index].Get();
    }
    return nullptr;
}

ErrorCode CFlowGraph::AddBlock(CRefPtr<CBasicBlock> block)
{
    TARN_TRY_ALLOC(block);
    block->SetOwner(*this);
    return ErrorCode::Allocated(m_blocks.Append(std::move(block)));
}

ErrorCode CFlowGraph::InsertBlockAt(bool setsExit, CRefPtr<CBasicBlock> block, uint32_t index)
{
    TARN_TRY_ALLOC(block);
    block->SetOwner(*this);
    CBasicBlock* inserted = block.Get();
    TARN_TRY_ALLOC(m_blocks.InsertAt(std::min(index, m_blocks.Size()), std::move(block)));
    if (setsExit)
        m_exit = inserted;
    return ErrorCode::Ok();
}

ErrorCode CFlowGraph::RemoveBlock(const CBasicBlock& block)
{
    const uint32_t index = IndexOf(block);
    TARN_REQUIRE(index != NOT_FOUND);
    m_blocks.RemoveAt(index);
    return ErrorCode::Ok();
}

ErrorCode CFlowGraph::CreateBlock(CBasicBlock* predecessor, CDefUseChains& chains, SBlockDepths depths, CBasicBlock** made)
{
    CRefPtr<CBasicBlock> block = CreateBasicBlock(m_pool, m_platform, m_workarounds, m_blocks.Size(), depths, chains, *this);
    TARN_TRY_ALLOC(block);
    if (predecessor)
    {
        TARN_TRY(block->AddPredecessor(*predecessor));
        TARN_TRY(predecessor->AddSuccessor(*block));
    }
    CBasicBlock* created = block.Get();
    if (!m_blocks.Append(std::move(block)))
    {
        if (predecessor)
            static_cast<void>(predecessor->RemoveSuccessor(*created));
        return ErrorCode::OutOfMemory();
    }
    if (made)
        *made = created;
    return ErrorCode::Ok();
}

ErrorCode CFlowGraph::InsertBlockBetween(bool recomputesOrders, CBasicBlock& from, CBasicBlock& to, CDefUseChains& chains,
                                         CBasicBlock** made, bool isTemporary, bool keepsEdge)
{
    const SBlockDepths& depths = from.Depths();
    const SBlockDepths inner = {depths.nestingWithinLoop + 1, depths.conditional + 1, depths.loop};
    const uint32_t toIndex = IndexOf(to);
    const uint32_t index = toIndex == NOT_FOUND ? to.Id() : toIndex;

    TARN_REQUIRE(keepsEdge || (from.HasSuccessor(to) && to.HasPredecessor(from)));
    // Room first, so that nothing is left pointing at a block that could not be placed.
    TARN_TRY_ALLOC(m_blocks.Reserve(m_blocks.Size() + 1));
    TARN_TRY_ALLOC(!isTemporary || m_temporaryBlocks.Reserve(m_temporaryBlocks.Size() + 1));
    CRefPtr<CBasicBlock> block = CreateBasicBlock(m_pool, m_platform, m_workarounds, m_blocks.Size(), inner, chains, *this);
    TARN_TRY_ALLOC(block);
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
    return recomputesOrders ? ComputeOrders() : ErrorCode::Ok();
}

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
        const uint32_t index = block ? IndexOf(*block) : NOT_FOUND;
        return index == NOT_FOUND ? nullptr : copy->GetBlock(index);
    };
    for (uint32_t index = 0; index < m_blocks.Size(); ++index)
    {
        CBasicBlock& target = *copy->GetBlock(index);
        for (const CBasicBlock* predecessor : m_blocks[index]->Links().predecessors)
        {
            CBasicBlock* mapped = copyOf(predecessor);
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

void CFlowGraph::RenumberBlocks()
{
    for (uint32_t index = 0; index < m_blocks.Size(); ++index)
        m_blocks[index]->SetId(index);
}

} // namespace TARN
