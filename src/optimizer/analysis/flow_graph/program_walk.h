// A walk over every instruction of the program being optimized, for the passes that first take stock of the whole program:
// each function's blocks in block order, each block's instructions in list order. Removed instructions are visited too;
// the visitor decides what they count for.
#pragma once

#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/analysis/flow_graph/function_record.h"

namespace TARN
{

template <class Visit>
void ForEachProgramInstruction(const CAnalysisProgram& program, Visit visit)
{
    for (const CRefPtr<CFunctionRecord>& function : program.FunctionRecords())
    {
        const CFlowGraph* graph = function ? function->GetFlowGraph() : nullptr;
        if (!graph)
            continue;
        for (const CRefPtr<CBasicBlock>& block : graph->Blocks())
        {
            for (const CIRInstruction& instruction : block->Instructions())
                visit(instruction);
        }
    }
}

/// Whether some instruction of the program, a removed one too, answers `matches`.
template <class Matches>
bool HoldsProgramInstruction(const CAnalysisProgram& program, Matches matches)
{
    bool holds = false;
    ForEachProgramInstruction(program, [&](const CIRInstruction& instruction) { holds = holds || matches(instruction); });
    return holds;
}

} // namespace TARN
