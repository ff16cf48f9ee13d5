// Removes register moves. A reader of a move's destination reads the move's source instead, taking the move's negation
// and absolute value into its own source where it reads in the move's type and accepts modifiers; an absolute value of a
// square or of a maximum with a positive bound needs none. On the SIMD path a raw move between registers of one type and
// view is read through in the same way, and a move whose source is computed for it alone has that source's producer
// write its destination directly, clamped where the move clamps a float. On the vec4 path the reader composes the move's
// swizzle into its own, a partial write keeps its channels from the source of the move that copied them, a clamping move
// hands its clamp to the float results that it alone reads, and a move that spreads a one-channel result over its
// channels is replaced by a copy of the producer that writes them. The program is in SSA form, so no write comes between
// a move and its readers. Moves left without readers are marked removed, and the pass ends with the clean-up.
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
    /// Makes a reader of a vec4 move read the move's source, through the two swizzles composed and with the move's
    /// modifiers where it takes them.
    [[nodiscard]] ErrorCode FoldVec4Source(CIRInstruction& reader, uint32_t slot);
    /// Makes the kept channels of a partial write come from the source of the vec4 move that copied them.
    [[nodiscard]] ErrorCode FoldVec4KeptChannels(CIRInstruction& reader, uint32_t slot);
    /// Moves the clamp of a saturating vec4 move into the float results that it reads; the move stays.
    [[nodiscard]] ErrorCode FoldVec4Saturation(CIRInstruction& move);
    /// Makes a copy of the one-channel result that the move spreads over its channels, which writes the move's
    /// destination in the move's place; `replacement` stays null where it can't.
    [[nodiscard]] ErrorCode RecreateVec4Producer(CIRInstruction& move, CIRInstructionRef& replacement);
    /// The move rule: its clamp into its producers, then the producer re-made in its place, or else its readers reading
    /// its source where it is a plain copy.
    [[nodiscard]] ErrorCode FoldVec4Move(CBasicBlock& block, CIRPosition position);

private:
    [[nodiscard]] ErrorCode FoldBlock(CBasicBlock& block);
    [[nodiscard]] ErrorCode FoldInstruction(CIRInstruction& instruction);
    [[nodiscard]] ErrorCode FoldVec4Sources(CIRInstruction& reader);
    /// Whether a source's value has no sign bit in the channels given (those the vec4 path reads): a square, or the maximum
    /// with a bound that keeps it clear.
    bool IsNonNegative(const SIROperand& source, uint8_t channels) const;
    /// The definition of a register that `reader` alone reads.
    CIRInstruction* FindSoleReaderDefinition(uint32_t number, const CIRInstruction& reader) const;
    /// Marks the move removed once nothing reads it.
    void DropWhenUnread(CIRInstruction& move) const;

    bool m_isVec4Path;
    bool m_restrictsCoalescing;
};

} // namespace TARN
