// Cuts the 16-lane instructions that the hardware cannot issue whole into two 8-lane halves: the 64-bit divide and square
// root sequences, and the compute messages at 64-bit addresses. Each register source is split into its halves in front of
// the instruction, the halves work on them, and a combine joins their results into the instruction's own destination.
// Afterwards, where a split reads the whole result of a 16-lane 64-bit operation, or of a combine, that nothing else reads,
// that producer is halved too (or its halves taken), so that the value never passes through the whole register. The pass
// reports no change.
#pragma once

#include "optimizer/pass.h"

#include <array>

namespace TARN
{

class CSimd16LegalizationPass final : public CPass
{
public:
    explicit CSimd16LegalizationPass(COptimizer& optimizer) : CPass(optimizer) {}

    /// Every block of every function by its place in the block order, the last first; then the folding of source splits.
    [[nodiscard]] ErrorCode Run();

    /// The opcodes whose 16-lane form is always halved.
    static bool IsSplitOpcode(const CIRInstruction& instruction);
    /// Whether the instruction is halved; for a channel-masked read at 64-bit addresses whose result a SPLIT cuts, that split.
    bool IsSplitCandidate(const CIRInstruction& instruction, CIRInstruction*& readerSplit) const;

private:
    static constexpr uint32_t g_cMaxOperands = 8;
    static constexpr uint32_t g_cNotHalved = 0xFFFFFFFF;
    /// The pass's mark on a split that it made and has not folded, and on one whose readers now read the halves.
    static constexpr uint32_t g_cListedSplit = 0xFFFFFFFF;
    static constexpr uint32_t g_cFoldedSplit = 0xFFFFFFFE;

    /// The registers of the low and high half of each operand, by operand index.
    struct SHalfRegisters
    {
        std::array<uint32_t, g_cMaxOperands> low;
        std::array<uint32_t, g_cMaxOperands> high;

        SHalfRegisters() { low.fill(g_cNotHalved), high.fill(g_cNotHalved); }
        uint32_t Of(uint32_t half, uint32_t index) const { return half == 0 ? low[index] : high[index]; }
    };

    /// What follows the two halves.
    enum class AFTER_HALVES
    {
        NOTHING,
        RECOMBINE,
    };

    ErrorCode SplitBlock(CBasicBlock& block);
    /// Splits the sources, makes both halves in front of `before` and, if asked, the combines. The registers of the halves'
    /// first destinations are handed back.
    ErrorCode Halve(CBasicBlock& block, CIRPosition before, CIRInstruction& whole, AFTER_HALVES after,
                    SHalfRegisters& destinations);
    ErrorCode SplitSources(CBasicBlock& block, CIRPosition before, const CIRInstruction& whole, SHalfRegisters& sources);
    void AllocateDestinationHalves(const CIRInstruction& whole, SHalfRegisters& destinations);
    /// A copy of `whole` at half its width that works on half `half` of the operands.
    ErrorCode CreateHalf(CBasicBlock& block, CIRPosition before, const CIRInstruction& whole, uint32_t half,
                         const SHalfRegisters& sources, const SHalfRegisters& destinations);
    ErrorCode Recombine(CBasicBlock& block, CIRPosition before, const CIRInstruction& whole, const SHalfRegisters& destinations);
    /// The split that reads a halved message's result is halved too, reading the message's halves, and only its own parts
    /// are recombined.
    ErrorCode SplitReaderSplit(CIRInstruction& split, const SHalfRegisters& messageHalves);

    ErrorCode FoldSourceSplits();
    bool CanFoldIntoProducer(const CIRInstruction& split) const;
    ErrorCode FoldIntoProducer(CIRInstruction& split);

    /// A register source that is neither an immediate nor read by every lane alike.
    static bool IsHalvedSource(const SIROperand& source);
    static ErrorCode RemoveFromBlock(CIRInstruction& instruction);

    CLinkedList<CIRInstructionRef> m_sourceSplits;
    CLinkedList<CIRInstructionRef> m_deadSplits;
    bool m_isRecording = true;
};

} // namespace TARN
