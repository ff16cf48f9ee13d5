// Removes the arm of a conditional whose comparison the folding of values found never to hold. In each function the walk
// over the dominator order, from the entry, looks for the first comparison that is known false and whose flag an IF reads;
// that IF always jumps to its label, so the code that only its fall-through reaches can never run. That code is taken out as
// the unreachable-code pass does, keeping the labels and the flow-control instructions of constructs opened in code that
// runs; the label's block and everything the label leads to stay.
#pragma once

#include "optimizer/passes/removal/unreachable_code.h"

namespace TARN
{

class CDeadBranchRegionPass final : public CUnreachableCodePass
{
public:
    using CUnreachableCodePass::CUnreachableCodePass;

    /// Every function in order; a change is counted for each function that lost code.
    [[nodiscard]] ErrorCode Run();
    /// The first IF of the block's comparisons that never hold, in list order; null when there is none.
    const CIRInstruction* FindFlagBranchInBlock(const CBasicBlock& block) const;
    /// The first IF that reads the flag register; null when none does.
    const CIRInstruction* FindIfUser(uint32_t flagRegister) const;

private:
    /// Whether the comparison's flag is clear, in every lane that the branch reads, whenever the branch runs.
    bool NeverHolds(const CIRInstruction& compare, const CIRInstruction& branch) const;
};

} // namespace TARN
