// Removes the code of blocks that no run can reach because a branch compares two constants. Each function's flow graph is
// walked from its entry, following of a conditional branch only the way that its comparison decides; then every block is told
// whether it was reached, and an unreached one keeps only its labels and the structured-flow instructions that close or
// divide a construct opened in reached code. A value that removed code defined for readers in other blocks, the merges at the
// heads of reached blocks, is given an undefined-value definition in its place.
#pragma once

#include "optimizer/pass.h"
#include "support/containers/bit_vector.h"
#include "support/containers/small_stack.h"

namespace TARN
{

class CFlowGraph;

class CUnreachableCodePass : public CPass
{
public:
    using CPass::CPass;

    /// Every function in order. The pass counts no change: what it removes can never run.
    [[nodiscard]] ErrorCode Run();
    /// The value of a branch's predicate where it is the flag of a comparison of two constants, written for every lane that
    /// the branch decides.
    std::optional<bool> EvaluateConstantCompare(const CIRInstruction* definition, const CIRInstruction& branch) const;

protected:
    /// Walks the function as `Run` does, but decides only `branch`, whose predicate is known never to hold; every other
    /// branch is followed both ways. `removed` tells whether any instruction went.
    [[nodiscard]] ErrorCode RemoveCodeSkippedBy(const CFlowGraph& graph, const CIRInstruction& branch, bool& removed);

private:
    /// Per function: the blocks reached, those still to visit, and whether each open conditional and loop was entered from
    /// reached code.
    struct SWalk
    {
        CBitVector reached;
        CSmallStack<CBasicBlock*, 16> pending;
        CSmallStack<bool, 16> conditionals;
        CSmallStack<bool, 16> loops;
    };

    [[nodiscard]] ErrorCode WalkFunction(const CFlowGraph& graph);
    /// Marks and queues the successors that the block can take.
    [[nodiscard]] ErrorCode VisitBlock(const CBasicBlock& block, SWalk& walk);
    /// The successor id that the block's last branch never takes, if its predicate is known.
    std::optional<uint32_t> FindSkippedSuccessor(const CBasicBlock& block) const;
    [[nodiscard]] ErrorCode RemoveUnreachableCode(CBasicBlock& block, SWalk& walk);
    /// Takes the instruction out of an unreached block, leaving an undefined value for each result that another block reads.
    [[nodiscard]] ErrorCode RemoveInstruction(CBasicBlock& block, CIRPosition& position);

    /// The one branch that a walk decides, where it is not the constant comparisons.
    const CIRInstruction* m_decidedBranch = nullptr;
    uint32_t m_removedCount = 0;
};

} // namespace TARN
