// Tidies the per-lane jumps of a function after register allocation. A jump to the place where execution falls through
// anyway goes; so does a join that no jump lands on, and a join that another join follows at once. At the end the jumps
// learn their next join again. Only the per-lane jumps of LoomC and later exist to be tidied: a graph without them is left
// as it is.
#pragma once

#include "optimizer/pass.h"

namespace TARN
{

class CFlowGraph;

class CJumpCleanupPass final : public CPass
{
public:
    using CPass::CPass;

    /// Every function, the last first; stops at the first failure.
    [[nodiscard]] ErrorCode Run();

    /// The first instruction from block `start` on, passing over empty and missing blocks, labels other than `label` (0: every
    /// label) and, with `skipsJoins`, joins. Null when the function ends first.
    static CIRInstruction* FindFirstInstruction(const CFlowGraph& graph, uint32_t start, bool skipsJoins, uint32_t label);

private:
    /// Jumps whose target label comes before any instruction but labels and joins; repeated until a sweep removes none. A
    /// target label that no later block holds fails.
    ErrorCode RemoveFallThroughJumps(CFlowGraph& graph);
    /// Joins that open a block and that no jump lands on. A jump that lands, in a reachable block, on anything but a join
    /// fails, and so does one whose target block does not exist.
    ErrorCode RemoveUnneededJoins(CFlowGraph& graph);
    /// A join that ends a block whose next instruction is a join.
    ErrorCode RemoveDoubleJoins(CFlowGraph& graph);
};

} // namespace TARN
