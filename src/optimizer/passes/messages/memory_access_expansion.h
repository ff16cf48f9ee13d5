// Lets an atomic add (or a counter step) that goes to one address for all its lanes expand itself: the lanes' operands are
// summed up in front of it, one lane sends the total, and where the atomic has a result each lane gets the value that it
// would have read. The atomic's kind builds the new instructions; the pass inserts them around it and takes them out again
// when it cannot.
//
// A data-port atomic qualifies when each address is an immediate or a move of one, which then runs on every lane, since
// the lane that sends may be one that is not enabled; a URB counter that the kind marks for it always expands. A compute
// resource atomic qualifies when its address and binding are immediates, scalar reads or results that the divergence
// stamps say are the same in every lane; such a producer is then pinned, so that later passes keep it so.
#pragma once

#include "optimizer/pass.h"

#include <vector>

namespace TARN
{

class CIRComputeResourceInstruction;
class CIRSimdMemoryInstruction;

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
    /// The address producers of a data-port atomic that qualifies; none is null.
    bool CollectAddressProducers(const CIRSimdMemoryInstruction& atomic, std::vector<CIRInstruction*>& producers) const;
    [[nodiscard]] ErrorCode ExpandDataPortAtomic(CBasicBlock& block, CIRPosition position, CIRSimdMemoryInstruction& atomic);
};

} // namespace TARN
