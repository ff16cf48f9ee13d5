// Moves the plane evaluations of pixel inputs out of the entry block down to the block that reads them, right before the
// first reader there, so that a branch that never reads an input does not evaluate it, and the value lives only where it is
// read. An evaluation stays where it is when its readers lie in several blocks, or when a reader is a block-entry merge or
// reads neighbouring lanes (a quad derivative) in a block that not every lane may reach. When the entry block only sets
// the denormal mode and falls through, its one successor's evaluations are looked at instead. An evaluation never moves in
// between the writes of a rounding mode other than the default, where it would round as they say. Nothing is created or
// removed.
#pragma once

#include "ir/known_constants.h"
#include "optimizer/pass.h"
#include "support/containers/array.h"
#include "support/containers/sparse_index_set.h"

namespace TARN
{

class CBasicBlock;
class CFunctionRecord;

class CInterpolationSinkingPass final : public CPass
{
public:
    using CPass::CPass;

    /// `isRelaxed`: in a block that every lane reaches, readers of neighbouring lanes don't keep an evaluation in place.
    [[nodiscard]] ErrorCode Run(bool isRelaxed);

    /// Adds to `targets` the block of each evaluation of `block` whose readers all lie in that one block.
    [[nodiscard]] ErrorCode CollectTargetBlocks(const CBasicBlock& block, CArray<CBasicBlock*>& targets) const;
    /// Moves each evaluation that the block's instructions read right before the first of them, or before the write of the
    /// rounding mode under which that one runs; `moved` lists what moved. The block starts under `startRounding`.
    [[nodiscard]] ErrorCode SinkIntoBlock(CBasicBlock& block, bool isRelaxed, CArray<CIRInstruction*>& moved,
                                          FLOAT_ROUNDING startRounding);

private:
    [[nodiscard]] ErrorCode SinkFunction(CFunctionRecord& function, bool isRelaxed);
    /// Whether every reader of the evaluation lies in `block` and lets it move there.
    bool MaySinkInto(const CIRInstruction& evaluation, const CBasicBlock& block, bool isRelaxed) const;

    /// While SinkIntoBlock runs, the registers whose evaluation is settled for its block: it moved, or it stayed where a
    /// reader of the block found it, and so may not move past that reader later. An evaluation that many instructions read
    /// is judged once, not once for each.
    CSparseIndexSet m_settled;
    // Cleared for a function whose pool never held a write of the rounding mode: the walk then need not follow the brackets.
    bool m_followsRounding = true;
};

/// A plane evaluation of the SIMD arithmetic kind.
bool IsSinkableEvaluation(const CIRInstruction& instruction);

} // namespace TARN
