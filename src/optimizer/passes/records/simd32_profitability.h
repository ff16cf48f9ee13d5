// Judges whether a SIMD32 compile that fits its register budget is still worth keeping. Four heuristics, each switched on
// by a compile option: loops whose work is heavy, many sampler messages, a demand close to the budget, and dense blocks.
// When one fires, the compile at this width is treated as not fitting. Changes no instruction.
#pragma once

#include "optimizer/pass.h"

namespace TARN
{

class CFlowGraph;

class CSimd32ProfitabilityPass final : public CPass
{
public:
    using CPass::CPass;

    /// Sets `rejects` when a heuristic fires; a compile already rejected is not looked at.
    void Run(uint32_t demand, uint32_t budget, bool& rejects) const;

    /// Loop nests that begin in a new region outweigh those that continue one.
    bool HasHeavyLoops() const;
    /// The sampler messages, each weighed by its loop depth, pass a limit.
    bool HasManySamplerMessages() const;
    /// Some function is made of many blocks of little work each, and reads little memory.
    bool HasDenseBlocks() const;
    /// A shared-memory access of the compute kind.
    static bool HasSharedMemoryAccess(const CBasicBlock& block);

private:
    /// Blocks in the reverse of the function's dominator order.
    template <class Visit>
    static void ForEachBlockBackward(const CFlowGraph& graph, Visit visit);
    bool HasDenseBlocks(const CFlowGraph& graph) const;
};

} // namespace TARN
