// Hands the result of a float addition or multiplication to the float additions after it in the same block through the
// accumulator: the producer writes the accumulator instead of a register, and each consumer reads it there. A producer
// qualifies when its register is not live out of the block and every later reader in the block is an addition that takes
// it as its first source (swapped into place where the addition commutes). An instruction that uses the accumulator
// itself, such as a wide multiplication or a dot product, one that reads a flag, whose setting back after a spill passes
// through the accumulator, and a later producer's accumulator, end the reach of a chain; an addition that reads a flag
// takes no part in one.
#pragma once

#include "optimizer/pass.h"

namespace TARN
{

class CFlowGraph;
class CIRAluInstruction;

class CAccumulatorChainingPass final : public CPass
{
public:
    using CPass::CPass;

    /// Every function's blocks that the post-dominator tree reaches, from the exit down.
    [[nodiscard]] ErrorCode Run();
    /// Rewrites the chains of one block, found from its end.
    [[nodiscard]] ErrorCode ProcessBlock(CBasicBlock& block);

private:
    [[nodiscard]] ErrorCode WalkPostDominatorTree(CFlowGraph& graph);
    /// The additions after `producer` that can read its result from the accumulator; empty when some other reader needs
    /// the register.
    [[nodiscard]] ErrorCode CollectConsumers(CBasicBlock& block, CIRPosition producer, const CIRInstruction* lastProducer,
                                             CArray<CIRAluInstruction*>& consumers) const;
    [[nodiscard]] ErrorCode Rewrite(CIRAluInstruction& producer, std::span<CIRAluInstruction* const> consumers);
};

} // namespace TARN
