#include "regalloc/allocation_program.h"

#include "ir/lane_group.h"
#include "ir/opcode_groups.h"
#include "optimizer/analysis/flow_graph.h"

namespace TARN
{

ErrorCode CAllocationProgram::Collect(CAnalysisProgram& program)
{
    m_program = &program;
    m_blocks.Clear();
    m_entries.Clear();
    m_exits.Clear();
    m_successors.Clear();
    m_successorStarts.Clear();
    m_functionCount = program.FunctionRecords().Size();
    TARN_TRY_ALLOC(m_entries.Assign(m_functionCount, NOT_FOUND));
    TARN_TRY_ALLOC(m_exits.Assign(m_functionCount, NOT_FOUND));
    for (uint32_t function = 0; function < m_functionCount; ++function)
    {
        const CFunctionRecord* record = program.FunctionRecords()[function].Get();
        const CFlowGraph* graph = record ? record->GetFlowGraph() : nullptr;
        if (!graph)
            continue;
        for (const CRefPtr<CBasicBlock>& block : graph->Blocks())
        {
            if (!block)
                continue;
            const bool isEntry = block.Get() == graph->GetEntry();
            const bool isExit = block.Get() == graph->GetExit();
            if (isEntry)
                m_entries[function] = m_blocks.Size();
            if (isExit)
                m_exits[function] = m_blocks.Size();
            TARN_TRY_ALLOC(m_blocks.Append({block.Get(), function, isEntry, isExit}));
        }
    }
    // Successors within the same graph, found by id where ids are indices, by a search where they are not.
    uint32_t functionStart = 0;
    for (uint32_t index = 0; index < m_blocks.Size(); ++index)
    {
        if (index == 0 || m_blocks[index].function != m_blocks[index - 1].function)
            functionStart = index;
        const CFlowGraph* graph = program.FunctionRecords()[m_blocks[index].function]->GetFlowGraph();
        TARN_TRY_ALLOC(m_successorStarts.Append(m_successors.Size()));
        for (const CBasicBlock* successor : m_blocks[index].block->Links().successors)
        {
            uint32_t local = successor->Id();
            if (graph->GetBlock(local) != successor)
                local = graph->IndexOf(*successor);
            uint32_t found = functionStart + local;
            if (local == CFlowGraph::NOT_FOUND || found >= m_blocks.Size() || m_blocks[found].block != successor)
                found = IndexOf(successor);
            if (found != NOT_FOUND)
                TARN_TRY_ALLOC(m_successors.Append(found));
        }
    }
    TARN_TRY_ALLOC(m_successorStarts.Append(m_successors.Size()));
    return ErrorCode::Ok();
}

uint32_t CAllocationProgram::IndexOf(const CBasicBlock* block) const
{
    for (uint32_t index = 0; index < m_blocks.Size(); ++index)
    {
        if (m_blocks[index].block == block)
            return index;
    }
    return NOT_FOUND;
}

uint32_t CAllocationProgram::FindCallee(const CIRInstruction& instruction) const
{
    if (instruction.Opcode() != IR_OPCODE::CALL || instruction.GetSourceCount() == 0 || !instruction.Source(0).IsImmediate())
        return NOT_FOUND;
    const CFunctionRecord* callee = m_program->FindSubroutineById(instruction.Source(0).Immediate());
    for (uint32_t function = 0; function < m_functionCount; ++function)
    {
        if (callee && m_program->FunctionRecords()[function].Get() == callee)
            return function;
    }
    return NOT_FOUND;
}

bool CAllocationProgram::KeepsDestinationValue(const CIRInstruction& instruction)
{
    return instruction.IsPredicated() || instruction.HasPartialDestinationWrite();
}

ErrorCode CAllocationProgram::FindBlocksOfEveryLane(CBitVector& blocks) const
{
    blocks.FreeStorage();
    TARN_TRY_ALLOC(blocks.Resize(m_blocks.Size()));
    const uint32_t entry = m_entries.IsEmpty() ? NOT_FOUND : m_entries[0];
    const uint32_t exit = m_exits.IsEmpty() ? NOT_FOUND : m_exits[0];
    if (entry == NOT_FOUND)
        return ErrorCode::Ok();
    blocks.Assign(entry, m_blocks[entry].block->Depths().loop == 0);
    if (exit == NOT_FOUND)
        return ErrorCode::Ok();
    // A block lies on every way when the exit cannot be reached from the entry around it.
    CBitVector reached;
    CWordArray pending;
    TARN_TRY_ALLOC(reached.Resize(m_blocks.Size()));
    for (uint32_t candidate = 0; candidate < m_blocks.Size(); ++candidate)
    {
        if (candidate == entry || m_blocks[candidate].function != 0 || m_blocks[candidate].block->Depths().loop != 0)
            continue;
        reached.ClearAll();
        pending.Clear();
        reached.Assign(entry, true);
        TARN_TRY_ALLOC(pending.Append(entry));
        while (!pending.IsEmpty() && !reached.Test(exit))
        {
            const uint32_t block = pending.PopBack();
            for (const uint32_t successor : Successors(block))
            {
                if (successor == candidate || reached.Test(successor))
                    continue;
                reached.Assign(successor, true);
                TARN_TRY_ALLOC(pending.Append(successor));
            }
        }
        blocks.Assign(candidate, !reached.Test(exit));
    }
    return ErrorCode::Ok();
}

bool CAllocationProgram::WritesOtherLanes(const CIRInstruction& instruction, uint32_t destination, uint32_t part)
{
    if (instruction.IsNoMask())
        return true;
    // Eight lanes of 32 bits to a register follow the lanes one to a dword; packed words and 64-bit halves do not.
    const auto code = static_cast<uint32_t>(instruction.GetExecutionGroupCode(destination, part));
    return code >= static_cast<uint32_t>(LANE_GROUP::FIRST_PACKED_QUARTER);
}

} // namespace TARN
