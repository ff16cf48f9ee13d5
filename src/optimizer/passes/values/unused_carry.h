// Cuts the high halves of 64-bit additions and subtractions loose from their carry and borrow flags where nothing consumes
// their results. The registers whose values reach no consuming instruction are worked out to a fixed point, moves, splits,
// combines and merges passing consumption on to what they read; an add or subtract with carry whose results are all
// unconsumed, and of whose two sources exactly one is a known constant, becomes a load of that constant, and a subtraction
// of one constant from itself a move of zero. Nothing then reads the flag, and the clean-up removes what fed it.
#pragma once

#include "optimizer/pass.h"
#include "support/containers/bit_vector.h"

namespace TARN
{

class CUnusedCarryPass final : public CPass
{
public:
    using CPass::CPass;

    /// Repeats the propagation and the rewrite while the rewrite changes something.
    [[nodiscard]] ErrorCode Run();
    /// The value of a source that can stand for the instruction's unconsumed result, where it is a known constant.
    std::optional<uint32_t> QueryFoldableSource(const CIRInstruction& instruction, uint32_t source) const;

private:
    /// Clears, to a fixed point, the registers whose values something consumes.
    void PropagateConsumption(CBitVector& unconsumed);
    [[nodiscard]] ErrorCode RewriteBlock(CBasicBlock& block, const CBitVector& unconsumed, bool& rewritten);
    [[nodiscard]] ErrorCode RewriteInstruction(CBasicBlock& block, CIRPosition position, const CBitVector& unconsumed,
                                               bool& rewritten);
};

} // namespace TARN
