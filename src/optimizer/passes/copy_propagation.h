// Removes the moves that spread one value over all lanes, by letting every reader read the value itself. A broadcast of one
// element becomes a scalar read of that element in each reader that takes one; a move that some reader cannot take that way stays
// for that reader. The program is in SSA form, so no write can come between a move and its readers.
#pragma once

#include "optimizer/pass.h"

namespace TARN
{

class CMoveCopyPropagationPass final : public CPass
{
public:
    using CPass::CPass;

    /// Every function in order, its blocks by index; then the clean-up when something was removed.
    [[nodiscard]] ErrorCode Run();
    /// Makes each reader of the move's destination that can read the move's scalar source in its place do so;
    /// `isComplete` tells whether no reader is left.
    [[nodiscard]] ErrorCode PropagateToUses(const CIRInstruction& move, bool& isComplete);

private:
    [[nodiscard]] ErrorCode PropagateInBlock(CBasicBlock& block);
    /// Whether the reader may read the move's source in place of its destination at this slot.
    bool MayReadInPlace(const CIRInstruction& reader, uint32_t slot, const CIRInstruction& move) const;
};

} // namespace TARN
