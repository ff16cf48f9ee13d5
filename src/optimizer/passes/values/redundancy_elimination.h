// Removes instructions that compute again a value that an earlier instruction computed where it is still available: in the
// same block, or in a block that dominates this one with no call on the way. Each function's blocks are taken in preorder
// of the dominator tree, and every value-numberable instruction is looked up by the hash of its computation among the
// earlier ones; the readers of a recomputation read the earlier results, and it goes. Plain copies are removed as well, by
// letting their readers read the copied register.
#pragma once

#include "ir/known_constants.h"
#include "optimizer/analysis/flow_graph/dominator_intervals.h"
#include "optimizer/pass.h"
#include "support/containers/array.h"

namespace TARN
{

class CFlowGraph;

class CRedundancyEliminationPass final : public CPass
{
public:
    /// With `needsExactType` moves and selects match only in the same type; with `isMovesOnly` only the typed moves are
    /// looked at, and only within a block.
    CRedundancyEliminationPass(COptimizer& optimizer, bool needsExactType, bool isMovesOnly)
        : CPass(optimizer), m_needsExactType(needsExactType), m_isMovesOnly(isMovesOnly)
    {
    }

    /// Every function in order.
    [[nodiscard]] ErrorCode Run();
    /// Whether the value in `number` may be read at the instruction's place in `block`.
    bool IsAvailable(const CBasicBlock& block, uint32_t number, const CIRInstruction& instruction) const;

private:
    /// A computation met earlier: its first result register, the rounding that it ran under, its hash, and the next entry
    /// of its bucket.
    struct SComputedValue
    {
        uint32_t number;
        FLOAT_ROUNDING rounding;
        uint32_t hash;
        uint32_t next;
    };
    /// The computations met so far in the function, in one array, each bucket's entries chained in the order they were met.
    /// Sized to the function: a long program meets tens of thousands of computations, and a map of a few thousand buckets
    /// with an entry and a list of its own for each would walk long chains spread over many times the memory.
    struct SValueTable
    {
        static constexpr uint32_t NO_ENTRY = UINT32_MAX;

        /// Room for about `computations` entries, two to a bucket.
        [[nodiscard]] ErrorCode Prepare(uint32_t computations);
        uint32_t& BucketOf(uint32_t hash) { return buckets[(hash * 0x9E3779B1u) >> shift]; }

        CWordArray buckets;
        CArray<SComputedValue> entries;
        uint32_t shift = 32;
    };
    /// Of a block that the walk has left: the nearest block from it up its dominators, itself included, across which no value
    /// may be reused, or null for none.
    struct SReuseBarrier
    {
        bool isKnown = false;
        const CBasicBlock* nearest = nullptr;
    };

    [[nodiscard]] ErrorCode EliminateInFunction(const CFlowGraph& graph);
    /// `rounding` is the one that the block starts under.
    [[nodiscard]] ErrorCode EliminateInBlock(CBasicBlock& block, SValueTable& values, FLOAT_ROUNDING rounding);
    /// Lets the copy's readers read its source; false where the copy does more than copy one value whole.
    [[nodiscard]] ErrorCode RenameCopy(CBasicBlock& block, CIRInstruction& copy, bool& isRenamed);
    /// The earlier instruction that computes what this one does under the same known rounding, or null; remembers this one
    /// when there is none.
    [[nodiscard]] ErrorCode FindEquivalent(const CBasicBlock& block, CIRInstruction& instruction, FLOAT_ROUNDING rounding,
                                           SValueTable& values, CIRInstruction*& equivalent);
    /// Whether the value in `number` may still serve `block` or a block that the walk meets after it: false once its
    /// definition is gone, and where it lies in another block that does not dominate `block` or, with moves only, in any other.
    bool MayServeFrom(const CBasicBlock& block, uint32_t number) const;
    /// Whether no block from `from` up its dominators to `home`, `home` left out, stops a reuse. `home` dominates `from`.
    bool IsWayClear(const CBasicBlock& from, const CBasicBlock& home) const;
    /// Records the barrier of a block that the walk leaves; its immediate dominator's is known by then.
    void RecordBarrier(const CFlowGraph& graph, const CBasicBlock& block);
    /// Makes the readers of the instruction read the results of `equivalent`, and removes it.
    [[nodiscard]] ErrorCode Replace(CIRInstruction& instruction, const CIRInstruction& equivalent);

    bool m_needsExactType;
    bool m_isMovesOnly;
    // Cleared for a function whose pool never held a write of the rounding mode: the walk then need not follow the brackets.
    bool m_followsRounding = true;
    /// Whether some function of the program may write memory.
    bool m_writesMemory = true;
    /// While a function is walked: its dominator tree numbered, and by block id the barriers of the blocks left. Without
    /// them every question walks up the dominators, which in a program of one piece after another is as long as the program.
    CDominatorIntervals m_dominance;
    CArray<SReuseBarrier> m_barriers;
};

} // namespace TARN
