// Combines per-lane constant reads whose offsets are the same in every lane: the reads of the components of one element, at
// an index register times the element size plus a constant, become one block read of the element at that index, and each
// read becomes a broadcast of its component. The reads of a block serve those of the blocks that it dominates.
#pragma once

#include "optimizer/pass.h"

namespace TARN
{

class CFlowGraph;
class CIRDataMovementInstructionLoomA;

class CReadCombiningPass final : public CPass
{
public:
    using CPass::CPass;

    /// Modes 1 and 2 combine the reads of one block only; modes from 6 on are not known and fail with status 2.
    [[nodiscard]] ErrorCode Run(uint32_t mode);

private:
    /// Where a per-lane read reads: the element that `index` names plus `element`, the same in every lane.
    struct SElementAddress
    {
        SIROperand index;
        uint32_t element = 0;
    };

    /// The reads of one element, the first of which is where the block read goes.
    struct SGroup
    {
        CIRDataMovementInstructionLoomA* first = nullptr;
        SElementAddress address;
        CArray<CIRDataMovementInstructionLoomA*> members;
    };

    /// The address of a per-lane read whose offsets are four dwords an element times one index register; none for any other.
    std::optional<SElementAddress> FindElementAddress(const CIRInstruction& read) const;
    /// Follows copies and additions of an immediate back from an index register, adding what they add to `element`.
    void NormalizeIndex(SElementAddress& address) const;
    /// Whether two reads read the same buffer in the same way, whatever their components.
    static bool ReadsSameBuffer(const CIRInstruction& read, const CIRInstruction& other);

    [[nodiscard]] ErrorCode CollectGroups(const CFlowGraph& graph, uint32_t mode, CArray<COwnedPtr<SGroup>>& groups) const;
    [[nodiscard]] ErrorCode RewriteGroup(const SGroup& group);
    [[nodiscard]] ErrorCode CombineInFunction(const CFlowGraph& graph, uint32_t mode);

    /// The header that a block read takes where the per-lane reads have none; none where the stage has no such register.
    std::optional<uint32_t> m_header;
};

} // namespace TARN
