/*
 * Finds function records by a linear search that passes over null entries and returns null when
 * nothing matches, and ties each record to the flow graph it shares ownership of.
 */
#include "optimizer/analysis/flow_graph/function_record.h"

#include "optimizer/analysis/flow_graph/flow_graph.h"

namespace TARN
{

CAnalysisProgram::~CAnalysisProgram()
{
    // The records' sets share the owner's free list, so they go first.
    m_functions.Clear();
}

CFunctionRecord* CAnalysisProgram::FindSubroutineById(uint32_t id) const
{
    for (uint32_t index = 1; index < m_functions.Size(); ++index)
    {
        CFunctionRecord* record = m_functions[index].Get();
        // A record without an IL function reports id 0, so the function is checked first; a search
        // for 0 would otherwise match it.
        if (record && record->GetShaderFunction() && record->GetId() == id)
            return record;
    }
    return nullptr;
}

CFunctionRecord* CAnalysisProgram::FindFunctionBody(uint32_t number) const
{
    for (const CRefPtr<CFunctionRecord>& record : m_functions)
    {
        if (record && record->IsFunctionBody() && record->GetId() == number)
            return record.Get();
    }
    return nullptr;
}

// Defined here because releasing the graph needs the complete `CFlowGraph`, which the header only
// declares.
CFunctionRecord::~CFunctionRecord() = default;

void CFunctionRecord::SetFlowGraph(CRefPtr<CFlowGraph> graph)
{
    m_graph = std::move(graph);
}

uint32_t CFunctionRecord::CountInstructions() const
{
    uint32_t count = 0;
    if (m_graph)
    {
        for (const CRefPtr<CBasicBlock>& block : m_graph->Blocks())
            count += block->Instructions().Size();
    }
    return count;
}

} // namespace TARN
