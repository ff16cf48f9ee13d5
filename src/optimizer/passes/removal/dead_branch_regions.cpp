/*
 * Finds an IF whose flag is known to be clear and has the code that only its fall-through reaches
 * taken out. For each function graph, the walk goes block by block from a comparison to its flag,
 * and through the def-use chains to the IF that reads it. The search ends at the first match, so
 * one run handles at most one IF per function.
 */
#include "optimizer/passes/removal/dead_branch_regions.h"

#include "ir/basic_block.h"
#include "ir/def_use.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/analysis/flow_graph/function_record.h"

namespace TARN
{

bool CDeadBranchRegionPass::NeverHolds(const CIRInstruction& compare, const CIRInstruction& branch) const
{
    // The folding's verdict covers the lanes the comparison writes; a predicated one leaves others as they were.
    if (compare.IsKnownFalse() && !compare.IsPredicated() && compare.Width() == branch.Width() &&
        compare.ChannelGroup() == branch.ChannelGroup())
        return true;
    // Also reached when the folding's mark exists but predication, width or channel group rules it
    // out, as with an 8-lane comparison under a 16-lane IF.
    return EvaluateConstantCompare(&compare, branch) == false;
}

const CIRInstruction* CDeadBranchRegionPass::FindIfUser(uint32_t flagRegister) const
{
    for (const CIRInstruction& user : Chains().BeginUses(flagRegister))
    {
        if (user.Opcode() == IR_OPCODE::IF && !user.IsRemoved())
            return &user;
    }
    return nullptr;
}

const CIRInstruction* CDeadBranchRegionPass::FindFlagBranchInBlock(const CBasicBlock& block) const
{
    for (const CIRInstruction& instruction : block)
    {
        if (instruction.IsRemoved() || !instruction.IsCompare() || instruction.GetFlagDestinationCount() != 1)
            continue;
        // The flag follows the ordinary destinations: with one of those, it is at index 1.
        const SIROperand& flag = instruction.Destination(instruction.GetDestinationCount());
        if (!flag.IsPresent())
            continue;
        const CIRInstruction* branch = FindIfUser(flag.Register());
        // An inverted predicate makes the IF fall through always: it skips nothing.
        if (branch && !branch->IsPredicateInverted() && NeverHolds(instruction, *branch))
            return branch;
    }
    return nullptr;
}

ErrorCode CDeadBranchRegionPass::Run()
{
    return ForEachFunctionGraph([this](const CFlowGraph& graph) {
        const CArray<uint32_t>& order = graph.DominatorOrder();
        const CIRInstruction* branch = nullptr;
        // The order is walked from its back: three entries give 2, 1, 0, and an empty order gives
        // none.
        for (uint32_t index = order.Size(); index-- > 0 && !branch;)
        {
            if (const CBasicBlock* block = graph.FindBlockById(order[index]))
                branch = FindFlagBranchInBlock(*block);
        }
        if (!branch)
            return ErrorCode::Ok();
        bool removed = false;
        TARN_TRY(RemoveCodeSkippedBy(graph, *branch, removed));
        // An IF that skipped nothing removable counts as no change.
        if (removed)
            CountChange();
        return ErrorCode::Ok();
    });
}

} // namespace TARN
