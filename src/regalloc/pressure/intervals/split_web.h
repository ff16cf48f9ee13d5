// The walk that builds live intervals for the pressure-driven allocator. It numbers a function's instructions, then walks
// its blocks from the last, each from its end, following which registers are live, and reports the ranges, definitions and
// uses that it finds to its client. It serves programs without loops: a block is walked after all its successors.
#pragma once

#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "regalloc/pressure/intervals/pressure_interval_client.h"
#include "regalloc/register_map.h"

namespace TARN
{

class CSplitWeb final : public CRefCounted
{
public:
    [[nodiscard]] static ErrorCode Create(uint32_t registerCount, CSplitWebClient& client, CRefPtr<CSplitWeb>& web);
    CSplitWeb(uint32_t registerCount, CSplitWebClient& client) : m_registerCount(registerCount), m_client(client) {}

    /// Numbers the function so that its first block starts at position 0, and walks every block. The declarations of the
    /// first function are definitions at position 0. Status 2 for a block with a successor that follows it (a loop).
    [[nodiscard]] ErrorCode BuildFunctionIntervals(const CFlowGraph& graph, const CDeclarationList* declarations,
                                                   bool isFirstFunction);
    /// Walks one block from its end; the position counter stands at the block's end.
    [[nodiscard]] ErrorCode BuildBlockIntervals(const CBasicBlock& block, SPositionPair blockStart);
    /// Reports the definitions and then the uses of one instruction at the current position.
    [[nodiscard]] ErrorCode ProcessInstruction(const CIRInstruction& instruction, SPositionPair blockStart);

    uint32_t GetPosition() const { return m_position; }
    void SetPosition(uint32_t position) { m_position = position; }

private:
    [[nodiscard]] ErrorCode Initialize();
    /// Makes the live set what the block's successors read: what is live into each, and the phi sources of this way in.
    [[nodiscard]] ErrorCode PrepareLiveOut(const CBasicBlock& block);
    /// A block's phis define their destinations at its start.
    [[nodiscard]] ErrorCode ProcessMarkers(const CBasicBlock& block, SPositionPair blockStart);
    /// Uses at the current position, or just after its start: past the definitions there, which they then meet.
    [[nodiscard]] ErrorCode AddUses(std::span<const SIROperand> operands, SPositionPair blockStart, bool reachesPast = false);

    uint32_t m_registerCount = 0;
    CSplitWebClient& m_client;
    /// Lowered once before each instruction.
    uint32_t m_position = 0;
    CSparseIndexSet m_live;
    /// What is live into each walked block, by block id, in the order of the live set.
    CArray<CWordArray> m_liveIn;
    CArray<bool> m_isWalked;
};

} // namespace TARN
