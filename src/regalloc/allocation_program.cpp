#include "regalloc/allocation_program.h"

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

} // namespace TARN
