// Runs the instructions' own folding over the whole program: each instruction is given what is known of the registers that
// it reads, may fold itself into a simpler instruction that takes its place, and records what it writes when that is known.
// Blocks are taken in dominator order, so that a definition is met before the readers that it dominates. Before that, every
// declaration and every instruction gets a position, and every register the position of its definition: a merge whose incoming
// value is defined at or after its own position takes that value round a loop, and is not taken for a known constant.
#pragma once

#include "ir/known_constants.h"
#include "optimizer/pass.h"

namespace TARN
{

class CFlowGraph;

class CConstantPropagationPass final : public CPass
{
public:
    using CPass::CPass;

    /// Every function, the last first.
    [[nodiscard]] ErrorCode Run();
    /// Folds the instructions of one block in order; a replacement is not folded again in the same sweep. The context's
    /// rounding is the one that the block starts under; the block's own brackets of other roundings change it.
    [[nodiscard]] ErrorCode ProcessBlock(CBasicBlock& block, SFoldContext context);

    /// How many comparisons the folding found never to hold: the branches that they decide lead to code that can go.
    uint32_t GetKnownFalseCompareCount() const { return m_knownFalseCompares; }
    /// The position of each register's definition, as the last run numbered them.
    std::span<const uint32_t> GetPositions() const { return {m_positions.Data(), m_positions.Size()}; }

private:
    /// Whether the instructions' folding, which evaluates for the default rounding, is right for the instruction there.
    static bool FoldsUnder(const CIRInstruction& instruction, FLOAT_ROUNDING rounding);
    [[nodiscard]] ErrorCode NumberPositions();
    [[nodiscard]] ErrorCode FoldFunction(const CFlowGraph& graph);

    /// By register number; registers that nothing defines lie at the end of every function.
    CArray<uint32_t> m_positions;
    uint32_t m_knownFalseCompares = 0;
    // Cleared for a function whose pool never held a write of the rounding mode: the walk then need not follow the brackets.
    bool m_followsRounding = true;
};

} // namespace TARN
