// The live sets that liveness keeps with a block between its runs, and that passes and allocators read afterwards.
#pragma once

#include "ir/basic_block.h"
#include "optimizer/analysis/sparse_sets/sparse_bit_set.h"

namespace TARN
{

/// The live sets of one block, kept with it between runs. The sets that every run fills come first, so that a walk over many
/// blocks reads few cache lines of each record.
class CBlockLiveness : public CRefCounted
{
public:
    explicit CBlockLiveness(CSparseBitSet& owner)
        : liveIn(&owner), liveOut(&owner), liveInWithoutPhis(&owner), related(&owner),
          mustWrite(&owner), roundLiveIn{CSparseBitSet(&owner), CSparseBitSet(&owner)}, roundLiveOut{CSparseBitSet(&owner),
                                                                                                     CSparseBitSet(&owner)}
    {
    }

    /// A successor's live-in set has changed since the block's last transfer.
    bool isStale = false;
    CSparseBitSet liveIn;
    CSparseBitSet liveOut;
    /// What is live on entry when the block's phis are left out; kept only for a block that has phis. A predecessor's
    /// live-out starts from it rather than from the live-in set, which holds what the phis read for every edge.
    CSparseBitSet liveInWithoutPhis;
    /// The union of the live-in sets of the block's related blocks.
    CSparseBitSet related;
    /// What is written on every path from the function entry to the end of the block.
    CSparseBitSet mustWrite;
    /// The first two rounds of the call-graph mode.
    CSparseBitSet roundLiveIn[2];
    CSparseBitSet roundLiveOut[2];
};

/// Null before the block's first liveness run.
inline CBlockLiveness* FindBlockLiveness(const CBasicBlock& block)
{
    return static_cast<CBlockLiveness*>(block.GetAnalysisData());
}

} // namespace TARN
