// Lets a compute atomic that adds to one address for all its lanes expand itself: the lanes' operands are summed up in
// front of it, one lane sends the total, and where the atomic has a result each lane gets the value that it would have
// read. An address qualifies when it is an immediate, a scalar read, or the result of an instruction that the divergence
// stamps say is the same in every lane; that instruction is then pinned, so that later passes keep it so. The atomic's
// kind builds the new instructions; the pass inserts them around it.
#pragma once

#include "optimizer/pass.h"

namespace TARN
{

class CIRComputeResourceInstruction;

class CMemoryAccessExpansionPass final : public CPass
{
public:
    using CPass::CPass;

    [[nodiscard]] ErrorCode Run();

private:
    [[nodiscard]] ErrorCode ExpandBlock(CBasicBlock& block);
    /// Whether the source has the same value in every lane; `producer` is its defining instruction where it has one.
    bool IsUniformSource(const CIRInstruction& instruction, uint32_t source, CIRInstruction*& producer) const;
    [[nodiscard]] ErrorCode ExpandAtomic(CBasicBlock& block, CIRPosition position, CIRComputeResourceInstruction& atomic);
};

} // namespace TARN
