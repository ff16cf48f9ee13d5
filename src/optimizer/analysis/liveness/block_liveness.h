// The live sets that liveness keeps with a block between its runs, and that passes and allocators read afterwards.
#pragma once

#include "ir/basic_block.h"
#include "optimizer/analysis/sparse_sets/sparse_bit_set.h"

namespace TARN
{

/// The live sets of the first two rounds of the call-graph mode.
struct SRoundLiveness
{
    explicit SRoundLiveness(CSparseBitSet& owner)
        : liveIn{CSparseBitSet(&owner), CSparseBitSet(&owner)}, liveOut{CSparseBitSet(&owner), CSparseBitSet(&owner)}
    {
    }

    CSparseBitSet liveIn[2];
    CSparseBitSet liveOut[2];
};

/// The live sets of one block, kept with it between runs. The sets that every run fills come first, so that a walk over many
/// blocks reads few cache lines of each record.
class CBlockLiveness : public CRefCounted
{
public:
    explicit CBlockLiveness(CSparseBitSet& owner)
        : liveIn(&owner), liveOut(&owner), liveInWithoutPhis(&owner), related(&owner), mustWrite(&owner)
    {
    }

    /// A successor's live-in set has changed since the block's last transfer.
    bool isStale = false;
    /// The block has been transferred since its sets were last emptied.
    bool isTransferred = false;
    /// How many of its instructions the last transfer marked removed.
    uint32_t removedCount = 0;
    CSparseBitSet liveIn;
    CSparseBitSet liveOut;
    /// What is live on entry when the block's phis are left out; kept only for a block that has phis. A predecessor's
    /// live-out starts from it rather than from the live-in set, which holds what the phis read for every edge.
    CSparseBitSet liveInWithoutPhis;
    /// The union of the live-in sets of the block's related blocks.
    CSparseBitSet related;
    /// What is written on every path from the function entry to the end of the block.
    CSparseBitSet mustWrite;
    /// The first two rounds of the call-graph mode, made when the mode first transfers the block: a program without calls
    /// never has them, and its records stay a few cache lines each.
    COwnedPtr<SRoundLiveness> rounds;

    /// The live-in set of a round: while the block has no round sets, an empty set of size 0.
    const CSparseBitSet& RoundLiveIn(uint32_t round) const;
};

/// Null before the block's first liveness run.
inline CBlockLiveness* FindBlockLiveness(const CBasicBlock& block)
{
    return static_cast<CBlockLiveness*>(block.GetAnalysisData());
}

} // namespace TARN
