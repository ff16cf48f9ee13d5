// Replaces a 16-lane ALU instruction whose operands already travel as two 8-lane halves by one instruction per half: one
// whose results more splits take apart than readers take whole, or whose sources more combines put together than other
// producers wrote. The halves read the combines' parts and write the parts that the splits made, so that the combines and
// splits go; a source of another producer is split in front of the instruction, and a 16-lane reader of the whole result
// reads a combine of the halves after it.
#pragma once

#include "optimizer/pass.h"

namespace TARN
{

class CAluHalvingPass final : public CPass
{
public:
    using CPass::CPass;

    /// Every block of every function by the dominator order, the last first; the clean-up pair after a change.
    [[nodiscard]] ErrorCode Run();
    /// Whether halving pays: more of the results are split than read whole, or more sources combined than not.
    bool IsCandidate(const CIRInstruction& instruction) const;

private:
    /// The halves' registers for each operand.
    struct SHalves
    {
        uint32_t low = 0;
        uint32_t high = 0;
    };

    /// Whether every reader of the results is one that the rewrite can serve.
    bool HasHalvableReaders(const CIRInstruction& instruction) const;
    [[nodiscard]] ErrorCode HalveBlock(CBasicBlock& block);
    [[nodiscard]] ErrorCode Halve(CBasicBlock& block, CIRPosition position);
    /// The registers that the halves read for a source, from a combine or a new split in front of `position`.
    [[nodiscard]] ErrorCode SplitSource(CBasicBlock& block, CIRPosition position, uint32_t index, SHalves& halves,
                                        CArray<CIRInstruction*>& spentCombines);
    /// Hands the readers of a result the halves: those of a split its parts, and 16-lane readers a combine after `position`.
    [[nodiscard]] ErrorCode ServeReaders(CBasicBlock& block, CIRPosition position, uint32_t number, const SHalves& halves);
    /// Makes every source of `length` registers that reads `from` read `to`.
    [[nodiscard]] ErrorCode RedirectUses(uint32_t from, uint32_t to, uint32_t length);
};

} // namespace TARN
