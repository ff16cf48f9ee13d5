// Removes register moves. On the SIMD path a reader of a move's destination reads the move's source instead, taking the
// move's negation and absolute value into its own source where it reads in the move's type and accepts modifiers; a raw
// move between registers of one type and view is read through in the same way. A move whose source is computed for it
// alone has that source's producer write its destination directly. The program is in SSA form, so no write comes between a
// move and its readers. On the vec4 path only moves of all four channels without modifiers are read through, by the vec4
// arithmetic of their lanes, which composes the move's swizzle into its own. Moves left without readers are marked
// removed, and the pass ends with the clean-up.
#pragma once

#include "optimizer/pass.h"

namespace TARN
{

class CFlowGraph;

class CMoveFoldingPass final : public CPass
{
public:
    /// With `restrictsCoalescing` a move is coalesced only into the producers whose results are plain values of its type.
    CMoveFoldingPass(COptimizer& optimizer, bool isVec4Path, bool restrictsCoalescing)
        : CPass(optimizer), m_isVec4Path(isVec4Path), m_restrictsCoalescing(restrictsCoalescing)
    {
    }

    /// Every function from the last to the first, its blocks in dominator order from the last.
    [[nodiscard]] ErrorCode Run();
    /// Makes the reader read the source of the move that defines its source `slot`.
    [[nodiscard]] ErrorCode FoldForward(CIRInstruction& reader, uint32_t slot, CIRInstruction& move);
    /// Makes the reader read through the raw move that defines its source `slot`.
    [[nodiscard]] ErrorCode FoldRawMove(CIRInstruction& reader, uint32_t slot, const CIRInstruction& move);
    /// Has the producer of the move's source write the move's destination.
    [[nodiscard]] ErrorCode Coalesce(CIRInstruction& move);
    /// Makes the vec4 arithmetic that reads a vec4 move of all four channels read the move's source through the two
    /// swizzles composed.
    [[nodiscard]] ErrorCode FoldVec4Move(CIRInstruction& move);

private:
    [[nodiscard]] ErrorCode FoldBlock(CBasicBlock& block);
    [[nodiscard]] ErrorCode FoldInstruction(CIRInstruction& instruction);
    /// Whether a source known to be a square or the maximum with a value not below zero is read through an absolute value.
    bool IsNonNegative(const SIROperand& source) const;
    /// Marks the move removed once nothing reads it.
    void DropWhenUnread(CIRInstruction& move) const;

    bool m_isVec4Path;
    bool m_restrictsCoalescing;
};

} // namespace TARN
