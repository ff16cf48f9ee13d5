// The dominance frontier of every block of a flow graph: forward, the blocks where a block's dominance ends (where phis of
// what it defines go); backward, over successors and post-dominators, the blocks whose branches decide whether it runs.
#pragma once

#include "support/containers/array.h"
#include "support/status.h"

namespace TARN
{

class CFlowGraph;

/// By block index, each frontier's block indices in ascending order, without repeats.
using CBlockFrontiers = CArray<CArray<uint32_t>>;

/// Needs the dominators (or post-dominators) of the graph.
[[nodiscard]] ErrorCode ComputeDominanceFrontiers(const CFlowGraph& graph, bool isForward, CBlockFrontiers& frontiers);

} // namespace TARN
