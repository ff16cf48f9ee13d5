// Once every operand holds its physical register, the block-entry merges of the pressure-driven allocator become real
// copies: for each way into a block, every transfer that its merges stand for is gathered into one parallel copy, which is
// ordered into single moves and put at the end of the predecessor, before its branch.
#pragma once

#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "regalloc/pressure/allocation_emitters.h"

#include <span>

namespace TARN
{

/// The merges of general registers are resolved first, then those of flags.
enum class BLOCK_COPY_PASS : uint32_t
{
    REGISTERS = 0,
    FLAGS = 1,
};

struct SBlockCopySetup
{
    CFlowGraph& graph;
    /// Registers and moves of one parallel copy stay below this: the larger of the two register budgets.
    uint32_t registerLimit = 0;
    /// The spare register that each block may break a copy cycle with, by block id; -1 where there is none.
    std::span<const int32_t> spares;
    /// Puts a block on an edge whose predecessor has several successors; without one the copies go into the predecessor.
    CEdgeSplitter* splitter = nullptr;
};

/// Replaces the merges of one pass by copies. Status 2 when a register or the number of moves reaches the limit, or a cycle
/// has no spare register; the merges of a block are removed only once its copies are in.
[[nodiscard]] ErrorCode ResolveBlockCopies(const SBlockCopySetup& setup, BLOCK_COPY_PASS pass);

} // namespace TARN
