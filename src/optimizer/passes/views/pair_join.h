// Works on the instructions that carry 64-bit values through pairs of 32-bit halves: PAIR_JOIN builds a value from its low
// half (source 0) and its high half (source 1), PAIR_SPLIT takes one apart into destination 0, the low half, and
// destination 1, the high half. A join that puts back together the two halves of one split is forwarded away, on every
// client. For OpenCL from LoomC on, a join that zero-extends or sign-extends a 32-bit value becomes the 64-bit conversion,
// a join of the halves of a 64-bit shift left becomes the 64-bit shift, and a join of the halves of a multiply by a
// power of two, or by the sum of two, becomes 64-bit shifts.
// For OpenCL, the values whose halves travel only together, from splits through merges at block entries into joins, are
// carried whole: each split becomes a 64-bit copy into its low half and a zero high half, each join a 64-bit copy of its
// low half, and each merge of low halves a merge of the whole values. Then a split of a join whose halves are each
// computed for the join alone is dropped, its halves being written where the split would have put them. The pass does its work
// only when the pair-join folding option is on.
#pragma once

#include "optimizer/pass.h"

#include <tarn/shader_type.h>

#include <span>

namespace TARN
{

class CFlowGraph;

/// Whether the join's high half is 0: the immediate, or a plain move of it under the join's own controls.
bool IsZeroExtendingJoin(const CDefUseChains& chains, const CIRInstruction& join);

class CPairJoinPass final : public CPass
{
public:
    CPairJoinPass(COptimizer& optimizer, SHADER_TYPE stage) : CPass(optimizer), m_stage(stage) {}

    /// Every function from the last to the first; then, for OpenCL, the splits of joins; then the clean-up, when anything
    /// changed.
    [[nodiscard]] ErrorCode Run();
    /// The joins of one function, its blocks in dominator order from the last to the first.
    [[nodiscard]] ErrorCode FoldJoinsInFunction(const CFlowGraph& graph);
    /// Makes every reader of the join's value read the split's source, where the join's halves are the two halves of one
    /// split in their order. Leaves everything as it is otherwise.
    [[nodiscard]] ErrorCode ForwardRejoinedPair(const CIRInstruction& join);
    /// A join of a value and a zero high half becomes the unsigned conversion of the value.
    [[nodiscard]] ErrorCode RewriteZeroExtend(CBasicBlock& block, const CIRInstruction& join, CIRPosition position);
    /// A join of a value and its sign, shifted down by 31, becomes the signed conversion of the value.
    [[nodiscard]] ErrorCode RewriteSignExtend(CBasicBlock& block, const CIRInstruction& join, CIRPosition position);
    /// A join of x shifted left by k and of the sign of x shifted left by k with the bits that x loses becomes the 64-bit
    /// shift of the signed conversion of x.
    [[nodiscard]] ErrorCode RewriteSignExtendShiftLeft(CBasicBlock& block, const CIRInstruction& join, CIRPosition position);
    /// A join of the halves of a split value shifted left by k, the high half taking the bits that the low half loses,
    /// becomes the 64-bit shift of the value.
    [[nodiscard]] ErrorCode RewriteSplitShiftLeft(CBasicBlock& block, const CIRInstruction& join, CIRPosition position);
    /// A join of the halves of a split value multiplied, in 32-bit halves, by an even constant of one or two set bits becomes
    /// one 64-bit shift, or the 64-bit sum of two.
    [[nodiscard]] ErrorCode RewriteMultiplyByConstant(CBasicBlock& block, const CIRInstruction& join, CIRPosition position);
    /// Finds, over the whole program, the groups of split halves, merges and joins in which the two halves of each value
    /// are only ever read together and merged alike, and carries each such group's values whole.
    [[nodiscard]] ErrorCode FusePairGroups();
    /// The splits of one function whose source is a join of two values that only the join reads: their producers write the
    /// split's halves, and the split goes.
    [[nodiscard]] ErrorCode BypassSplitsOfPairMoves(const CFlowGraph& graph);

    SHADER_TYPE GetStage() const { return m_stage; }

private:
    /// The 64-bit shift left of `value` by `shift`, with the join's controls and destination, in the join's place.
    [[nodiscard]] ErrorCode ReplaceJoinByShift(CBasicBlock& block, CIRPosition position, const SIROperand& value, uint32_t shift);
    /// A new value of `count` registers, shaped as `model`.
    SIROperand NewTemporary(const SIROperand& model, uint32_t count);
    struct SShiftedPair;
    /// The two halves of a 64-bit shift left written in 32-bit halves: the high half is the shifted high word or'd with the
    /// bits that the low word loses.
    bool MatchShiftedPair(const CIRInstruction& join, SShiftedPair& pair) const;
    /// A 64-bit instruction of the join's width, with the controls of `model` and the join's destination, in the join's
    /// place.
    [[nodiscard]] ErrorCode ReplaceJoin(CBasicBlock& block, CIRPosition position, IR_OPCODE opcode, const SIROperand& value,
                                        const CIRInstruction& model);
    /// The producer of a join half that can write a split half instead, or null.
    CIRInstruction* FindSoleProducer(const SIROperand& half) const;

    struct SHalfPair;
    struct SFusion;
    [[nodiscard]] ErrorCode CollectHalfPairs(SFusion& fusion);
    /// Merges of low halves matched with the merges of the high halves of the same values, in the same block.
    [[nodiscard]] ErrorCode MatchMergePairs(SFusion& fusion, std::span<CIRInstruction* const> merges);
    /// Marks the pairs whose halves have a reader other than a join of exactly those halves or a matched merge.
    void MarkSpoiledPairs(SFusion& fusion);
    [[nodiscard]] ErrorCode FuseGroups(SFusion& fusion);
    /// The 64-bit type that carried values get.
    IR_TYPE GetWideType() const;

    SHADER_TYPE m_stage;
};

} // namespace TARN
