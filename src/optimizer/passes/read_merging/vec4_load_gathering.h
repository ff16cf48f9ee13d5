// Gathers the texel loads of the vec4 path that read one resource at one coordinate, or at that coordinate plus an
// immediate, into merged loads of up to four members. A merged load takes the coordinate once and the members' offsets as
// immediates; its result is split into four registers, register c holding channel c of every member, and each former load
// becomes four one-channel moves out of them. A single load left over stays as it is.
#pragma once

#include "optimizer/keyed_value_lists.h"
#include "optimizer/pass.h"

namespace TARN
{

class CBasicBlock;

class CVec4LoadGatheringPass final : public CPass
{
public:
    explicit CVec4LoadGatheringPass(COptimizer& optimizer) : CPass(optimizer) {}

    /// Every block of every function, the first function first. A change is a group that became merged loads.
    [[nodiscard]] ErrorCode Run();

    /// Where the coordinate of a load comes from, within its block.
    struct SCoordinateOrigin
    {
        uint32_t number = 0;  ///< the register where the trace stopped
        uint32_t channel = 0; ///< its channel
        uint32_t offset = 0;  ///< an immediate added on the way, 0 when none
        /// The instruction of the block that wrote the register, where the trace stopped; null at the block's start.
        const CIRInstruction* writer = nullptr;
    };
    /// Follows the coordinate of `load` back through copies, channel moves and partial writes to an immediate add of its
    /// block.
    static SCoordinateOrigin TraceCoordinate(const CBasicBlock& block, const CIRInstruction& load);

private:
    /// The loads of one group, as a keyed list: the key is the resource, the sampler and the origin; each pair is a
    /// member's offset and its place in the block's list of loads.
    struct SLoadGroup
    {
        CRefPtr<CKeyedPairList> members;
    };

    /// Whether the load may join others: a load of a plain resource whose coordinate is one channel read in all four.
    bool IsCandidate(const CIRInstruction& instruction) const;
    /// Whether `load` reads what `first` reads apart from its coordinate.
    static bool ReadsAlike(const CIRInstruction& first, const CIRInstruction& load);

    [[nodiscard]] ErrorCode GatherBlock(CBasicBlock& block);
    /// Merges members [first, last) of the group.
    [[nodiscard]] ErrorCode MergeChunk(CBasicBlock& block, const SLoadGroup& group, uint32_t first, uint32_t last);
    /// Writes the four channels of a member's response from the split registers, `component` of each.
    [[nodiscard]] ErrorCode RebuildResponse(CBasicBlock& block, CIRInstruction& load, uint32_t firstPart, uint32_t component);

    /// The loads of the block being gathered, by their place in the block.
    CArray<CIRInstruction*> m_loads;
};

} // namespace TARN
