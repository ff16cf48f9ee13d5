// Brings the sampler messages of a block together, four at a time. A split of a sampler message's result opens a group
// where it stands; the splits of the next three results move up to just after it, each with the instructions of the
// block that compute its sources, so that the messages are sent next to each other. Only list positions change.
#pragma once

#include "ir/instruction_list.h"
#include "optimizer/pass.h"

namespace TARN
{

class CSamplerSplitClusteringPass final : public CPass
{
public:
    using CPass::CPass;

    /// Splits gathered into one group, the first included.
    static constexpr uint32_t g_cGroupSize = 4;
    /// A split this many instructions after the place where its group was opened opens a group of its own.
    static constexpr uint32_t g_cMaxDistance = 256;

    /// Every function, the last first, and its blocks by id, the last first. `moved` tells whether anything moved.
    void Run(bool& moved);
    void ClusterBlock(CBasicBlock& block, bool& moved);
    /// Moves the instruction, after the instructions of the block that compute its sources, to just before `anchor`;
    /// what already stands before the anchor stays. Meeting the anchor's own instruction moves the anchor on. Each
    /// instruction is walked once, however many paths lead to it.
    void MoveToAnchor(CBasicBlock& block, CIRInstruction* instruction, CIRPosition& anchor, bool& moved);
    static bool IsBeforeAnchor(const CBasicBlock& block, const CIRInstruction& instruction, CIRPosition anchor);

private:
    /// The scratch word that marks the instructions of the block already walked by the current `MoveToAnchor`.
    static constexpr uint32_t g_cWalkMark = 0;

    /// A split of a sampler message's result that may move.
    bool IsSamplerResultSplit(const CIRInstruction& instruction) const;
    /// One step of `MoveToAnchor`: the sources first, depth first, then the instruction; what is marked is skipped.
    void MoveWithSources(CBasicBlock& block, CIRInstruction* instruction, CIRPosition& anchor, bool& moved);
};

} // namespace TARN
