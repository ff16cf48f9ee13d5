// The peephole rewriter: one pass that looks at every instruction of every block and, by the instruction's kind and opcode
// and by gates built from the compile options, hands it to local rewrites. The pipeline runs it three times: mode 0 early,
// mode 1 with a group of rewrites of its own, and mode 2 late, where nearly every option-gated rewrite is off.
//
// Every rewrite is a member that either rewrites or declines. A rewrite that declines changes nothing and returns success;
// one that rewrites counts a change. A rewrite that puts a new instruction in the place of the one at the cursor hands it
// back as the replacement: the block walk takes the old one out of the chains and looks at the replacement next when the
// rewrite asks it not to advance.
#pragma once

#include "ir/basic_block.h"
#include "ir/builder.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/pass.h"
#include "optimizer/passes/views/view_rules.h"
#include "support/containers/sparse_index_set.h"

#include <array>
#include <optional>

namespace TARN
{

class CIRAluInstruction;
class CIRRenderTargetWriteInstruction;
class CIRSamplerInstruction;
class CIRVec4AluInstruction;

/// The pipeline's three runs.
enum class PEEPHOLE_MODE : uint32_t
{
    EARLY = 0,
    MIDDLE = 1,
    LATE = 2,
};

/// The float rewrite permissions the pipeline hands in, one bit each.
enum PEEPHOLE_OPTION_BIT : uint32_t
{
    IGNORES_SIGNED_ZEROS = 1u << 0,
    ASSUMES_FINITE_MATH = 1u << 1,
    ALLOWS_UNSAFE_MATH = 1u << 2,
    FUSES_MULTIPLY_ADD = 1u << 3,
};

/// What a run hands back beside the change flag.
struct SPeepholeResult
{
    bool forwardsFullSample = false;    ///< a sampler of 32-bit results writes the render target itself
    bool forwardsNarrowSample = false;  ///< one of 16-bit results does
    bool asksForRedundancyPass = false; ///< after the middle run, a request for redundancy elimination
};

/// The gates of one block walk, one per compile option the dispatch reads.
class CPeepholeGates
{
public:
    CPeepholeGates(const SOptionTable& options, uint32_t optionBits, PEEPHOLE_MODE mode, bool isSmallPixelShader,
                   const SHardwareWorkarounds& workarounds);

    bool IsOpen(OPTION option) const;
    /// The first gate of the channel-packing option, which only the middle run opens.
    bool IsChannelPackingInMiddleRunOpen() const { return m_channelPackingInMiddleRun; }

private:
    std::array<bool, g_cOptionCount> m_open = {};
    bool m_channelPackingInMiddleRun = false;
};

/// The atomic of the same operation without a response; nothing for an opcode that has none.
std::optional<IR_OPCODE> GetAtomicNoReturnOpcode(IR_OPCODE opcode);

class CPeepholePass final : public CPass
{
public:
    CPeepholePass(COptimizer& optimizer, uint32_t optionBits, bool dropsUnusedAtomicResults);

    /// Walks every block of every function, the last function first; removes what the rewrites left dead.
    [[nodiscard]] ErrorCode Run(PEEPHOLE_MODE mode, bool isSmallPixelShader);
    const SPeepholeResult& GetResult() const { return m_result; }

    /// One walk over the instructions of one block.
    [[nodiscard]] ErrorCode RewriteBlock(CBasicBlock& block, PEEPHOLE_MODE mode, bool isSmallPixelShader);
    /// Asks for the block to be walked again from its start.
    void RequestRepeat() { m_repeatsBlock = true; }

    // ---- Pre-marking

    /// Marks every instruction with side effects that reads a value taking part, and every instruction that contributes
    /// to that value, in the blocks of the graph.
    [[nodiscard]] ErrorCode PreMarkSideEffectInputs(const CFlowGraph& graph);
    /// Marks the instructions that contribute to the register's value, through their sources, and the conditional that
    /// opens the dominating block of each; a payload declaration ends the walk.
    [[nodiscard]] ErrorCode PreMarkDefinitionCone(uint32_t number);

    // ---- Channel combines

    [[nodiscard]] ErrorCode SimplifyChannelCombine(CBasicBlock& block, CIRPosition cursor);
    /// The widening readers of a combine of two packed 16-bit halves read the half they widen, or its byte, themselves.
    [[nodiscard]] ErrorCode ForwardHalfCombineToUsers(CIRInstruction& combine);

    // ---- Select, round-down and clamp

    [[nodiscard]] ErrorCode RewriteMaskMadToSelect(CBasicBlock& block, CIRPosition cursor, bool& isReplaced);
    [[nodiscard]] ErrorCode RewriteSubtractFractionToRoundDown(CBasicBlock& block, CIRPosition cursor, bool& isReplaced);
    [[nodiscard]] ErrorCode RewriteClampToSaturate(CBasicBlock& block, CIRPosition cursor, bool& isReplaced);

    // ---- Dot products and zero-compare selects

    [[nodiscard]] ErrorCode RewriteSelectOfZeroCompare(CBasicBlock& block, CIRPosition cursor, bool& isReplaced);

    // ---- Dot products

    /// The dot product at the cursor may be replaced; the cursor is left on what stands in its place.
    [[nodiscard]] ErrorCode DropZeroDotProductChannels(CBasicBlock& block, CIRPosition& cursor);
    [[nodiscard]] ErrorCode FuseDotProductAndAdd(CBasicBlock& block, CIRPosition cursor);

    // ---- Sub-register forwarding

    [[nodiscard]] ErrorCode FoldSubRegisterMoveIntoProducer(CIRInstruction& move);
    [[nodiscard]] ErrorCode ForwardHalfSourceThroughProducer(CIRInstruction& conversion);
    [[nodiscard]] ErrorCode ForwardByteConversionSource(CIRInstruction& conversion);
    /// A widening of a byte or word reads that element of the source its producer only copied it from.
    [[nodiscard]] ErrorCode ForwardNarrowSourceThroughProducer(CIRInstruction& conversion, bool isByte);
    /// The first and last element, of bytes or words, of a producer's source that the low word of its result holds.
    struct SElementRange
    {
        uint32_t low;
        uint32_t high;
    };
    static std::optional<SElementRange> FindForwardedElements(const CIRInstruction& producer, bool isByte);
    [[nodiscard]] ErrorCode NarrowSaturatingConversionProducer(CIRInstruction& conversion);
    [[nodiscard]] ErrorCode CollapseSubRegisterRoundTrip(CBasicBlock& block, CIRPosition cursor, bool& isReplaced);
    /// Steps past the removed instructions after the cursor and, in OpenCL programs, on to the next of the channel group.
    CIRPosition SkipToInstance(CBasicBlock& block, uint32_t channelGroup, CIRPosition cursor) const;

    // ---- Rounding average

    [[nodiscard]] ErrorCode RewriteRoundingAverage(CBasicBlock& block, CIRPosition cursor, bool& isReplaced);
    /// An arithmetic shift right by one, or a logical one whose result holds every bit of the halved sum.
    bool IsAverageShift(const CIRInstruction& shift);
    /// The values of the sum are small enough that their sum and one more cannot carry out of the element.
    bool AreSummandsNarrow(const CIRInstruction& sum, uint32_t size, bool isSigned);

    // ---- Integer constants, shifts, masks and bit fields

    [[nodiscard]] ErrorCode FoldAddConstantChain(CIRInstruction& add);
    [[nodiscard]] ErrorCode DistributeShiftOverAdd(CIRInstruction& shift);
    [[nodiscard]] ErrorCode RewriteBitFieldExtract(CBasicBlock& block, CIRPosition cursor, bool& isReplaced);
    /// Only where the shift's readers read the low byte alone.
    [[nodiscard]] ErrorCode RewriteShiftToByteConversion(CBasicBlock& block, CIRPosition cursor, bool& isReplaced);
    [[nodiscard]] ErrorCode RewriteMaskedShiftToConversion(CBasicBlock& block, CIRPosition cursor, bool& isReplaced);
    [[nodiscard]] ErrorCode ComposeBitFieldExtracts(CBasicBlock& block, CIRPosition cursor);

    // ---- Integer multiply-add fusion and loop-invariant reassociation

    [[nodiscard]] ErrorCode FuseIntegerMultiplyAdd(CBasicBlock& block, CIRPosition cursor, bool& isReplaced);
    [[nodiscard]] ErrorCode ReassociateLoopInvariantOperand(CIRInstruction& outer);

    // ---- Float identities and selects of one operand

    [[nodiscard]] ErrorCode FuseExpLogToPower(CBasicBlock& block, CIRPosition cursor, bool& isReplaced);
    [[nodiscard]] ErrorCode FuseVec4ExpLogToPower(CBasicBlock& block, CIRPosition cursor, bool& isReplaced);
    [[nodiscard]] ErrorCode SimplifyLerp(CBasicBlock& block, CIRPosition cursor, bool& isReplaced);
    [[nodiscard]] ErrorCode FoldVec4ReciprocalOfRoot(CIRInstruction& reciprocal);
    /// Rewrites the interpolations that read the move of 1.0 as an end point.
    [[nodiscard]] ErrorCode RewriteLerpOfOne(CIRInstruction& one);
    /// `isDone` when the select's readers read its operand; `isReplaced` when a broadcast took its place.
    [[nodiscard]] ErrorCode SimplifySelect(CBasicBlock& block, CIRPosition cursor, bool& isReplaced, bool& isDone);

    // ---- Scalar channel reads

    [[nodiscard]] ErrorCode ResolveConstantChannelRead(CBasicBlock& block, CIRPosition cursor, bool& isReplaced);
    [[nodiscard]] ErrorCode RewriteBroadcastOfPackedMove(CBasicBlock& block, CIRPosition cursor, bool& isReplaced);
    /// Whether the packed 16-bit move feeds only few broadcasts, each for one reader that can't read the element itself.
    bool IsNarrowMoveUseSafe(const CIRInstruction& move) const;

    // ---- Multiply-add operands

    /// Makes a source that reads one group of four channels for every vertex read a copy in a register of its own, an
    /// existing one before `anchor` if there is one, else a new one made right before it.
    [[nodiscard]] ErrorCode FixMadRegisterSource(CIRInstruction& instruction, uint32_t source, const CIRInstruction& anchor);

    // ---- Half-immediate move packing

    /// Packs the 16-bit immediate moves of the block that pair with the one at the cursor.
    [[nodiscard]] ErrorCode PackHalfImmediateMoves(CBasicBlock& block, CIRPosition cursor);
    bool IsPackableHalfMove(const CIRInstruction& move) const;
    /// The moves of one immediate that take one half of the packed register.
    struct SHalfMoveGroup;
    /// The packable moves of the block of the seed's type: those of the seed's value, and those of one other value.
    void CollectHalfMoves(CBasicBlock& block, CIRPosition cursor, SHalfMoveGroup& seeds, SHalfMoveGroup& partners) const;
    /// The readers of the group's moves read their half of the packed register; the moves go.
    [[nodiscard]] ErrorCode RedirectHalfMoveReaders(const SHalfMoveGroup& group, uint32_t number, uint32_t half);

    // ---- Scalar channel packing

    /// Up to eight instructions that read channels of one register as scalars, one slot for each channel.
    struct SScalarGroup
    {
        std::array<const CIRInstruction*, 8> members = {};
        uint32_t count = 0;
        std::array<OPERAND_SELECTOR, 4> sourceSelectors = {};
        OPERAND_SELECTOR destinationSelector = OPERAND_SELECTOR::FULL;
        bool isNarrowed = false;
    };

    [[nodiscard]] ErrorCode PackScalarChannelOperations(CBasicBlock& block, CIRPosition cursor);
    /// On true, the instruction takes the slot of the channel that its source reads.
    bool IsScalarChannelCandidate(const CIRInstruction& instruction, uint32_t source, SScalarGroup& group) const;
    [[nodiscard]] ErrorCode PackScalarChannelGroup(CBasicBlock& block, CIRPosition cursor, uint32_t source, SScalarGroup& group);
    /// Adds `twin` to the group when it computes what `first` computes, from another channel of its scalar source.
    bool MatchScalarChannelTwin(const CIRInstruction& first, const CIRInstruction& twin, uint32_t source,
                                SScalarGroup& group) const;
    [[nodiscard]] ErrorCode CreatePackedInstruction(CBasicBlock& block, CIRPosition position, const CIRInstruction& first,
                                                    uint32_t source, const SScalarGroup& group, uint32_t number);

    // ---- Integer result narrowing

    /// Narrows the result to a byte or word where the inputs fit and the readers need no more; asks for the block again.
    [[nodiscard]] ErrorCode NarrowIntegerOperation(CIRInstruction& operation);

    // ---- Narrow integer sources

    /// The sources that read a byte widened to 32 bits read the byte where it lies. `isNarrowOperation` for operations on
    /// bytes themselves, `isSigned` for operations that read their sources as signed.
    [[nodiscard]] ErrorCode NarrowSourcesToBytes(CIRInstruction& instruction, bool isNarrowOperation, bool isSigned);
    /// The same for 16-bit words.
    [[nodiscard]] ErrorCode NarrowSourcesToWords(CIRInstruction& instruction, bool isNarrowOperation, bool isSigned);

    // ---- Vec4 merging

    /// A float move into channels that already hold its value gives its readers the value kept; a later twin of a
    /// full-width instruction gives its readers to it; or the partial write on top of a partial write, by the same
    /// operation on matching operands, takes over the channels of the one below. `isDone` when the instruction was merged.
    [[nodiscard]] ErrorCode MergeVec4Instructions(CBasicBlock& block, CIRPosition cursor, bool& isDone);

    // ---- Reassociation

    /// Up to four neighbouring x_k ∘ a, each read by (x_k ∘ a) ∘ b, become x_k ∘ (a ∘ b); or, each read by
    /// (x_k ∘ a) ∘ (y_k ∘ c), x_k ∘ (y_k ∘ (a ∘ c)); ∘ a float add or multiply.
    [[nodiscard]] ErrorCode ReassociateParallelChains(CBasicBlock& block, CIRPosition cursor, bool& isDone);
    /// At least two pairs u ∘ (w ∘ v), or (u ∘ w) ∘ v, of one scalar u and one scalar or constant v become w ∘ (u ∘ v), with
    /// u ∘ v computed once; ∘ a float add, or a multiply, where a multiply-add may take the outer place.
    [[nodiscard]] ErrorCode RegroupSharedFactor(CBasicBlock& block, CIRPosition cursor, bool& isDone);

    // ---- Multiply-add fusion and linear interpolation

    /// add(mul(a, b), c) becomes mad(a, b, c) in place, on both ALU paths, in single and double precision.
    [[nodiscard]] ErrorCode FuseMultiplyAdd(CIRInstruction& add);
    /// A scalar-marked operand can't stand in the three-source form of a 64-bit operation, nor, where scalar selector
    /// sources are not allowed, with a part of a register.
    bool RefusesScalarOperands(const CIRInstruction& multiply, const CIRInstruction& add) const;
    /// The one factor of a vec4 multiply that needs a copy to be read through a replicate swizzle; false where the
    /// multiply-add can't read its factors.
    bool FindFixedFactor(const CIRInstruction& multiply, std::optional<uint32_t>& fixedFactor) const;
    /// mad(x - c, b, c) becomes lerp(b, x, c) in place, on both ALU paths.
    [[nodiscard]] ErrorCode RewriteMadToLerp(CIRInstruction& mad);

    // ---- Minimum and maximum chains

    /// min(min(x, a), b) becomes min(x, min(a, b)) in place, and the same for the maximum, on both ALU paths.
    [[nodiscard]] ErrorCode FoldMinMaxChain(CIRInstruction& instruction);

    // ---- Shifts

    /// (x >> n) << n becomes x & (~0 << n), on both ALU paths.
    [[nodiscard]] ErrorCode RewriteShiftPairToMask(CBasicBlock& block, CIRPosition cursor, bool& isReplaced);
    /// Shifts whose amount is the and of a value with a constant read the value, or, when the and clears every bit that
    /// they read, are replaced by their first source.
    [[nodiscard]] ErrorCode RemoveShiftAmountMask(CIRInstruction& mask);

    // ---- Float identities

    /// x * rcp(y) becomes x / y.
    [[nodiscard]] ErrorCode RewriteMultiplyByReciprocal(CBasicBlock& block, CIRPosition cursor, bool& isReplaced);
    /// x + (x + x) becomes x * 3.
    [[nodiscard]] ErrorCode FoldAddOfDoubledSelf(CBasicBlock& block, CIRPosition cursor, bool& isReplaced);
    /// x + x * c becomes x * (c + 1).
    [[nodiscard]] ErrorCode FoldAddOfScaledSelf(CBasicBlock& block, CIRPosition cursor, bool& isReplaced);
    /// On the vec4 path, dp3(a, b) + b.c, one channel written, becomes the homogeneous product of a and b whose fourth
    /// term is b.c, in place.
    [[nodiscard]] ErrorCode RewriteVec4AddOfOpcode180(CIRInstruction& add);
    /// x·p·B + (x·q·E + x·s·r), in two multiply-adds over three products, becomes x · (p·B + (q·E + s·r)), with one
    /// multiply after the chain.
    [[nodiscard]] ErrorCode FactorMultiplyAddChain(CBasicBlock& block, CIRPosition cursor, bool& isDone);
    /// rcp(sqrt(x)) becomes rsqrt(x) and rcp(rsqrt(x)) sqrt(x).
    [[nodiscard]] ErrorCode FoldReciprocalOfRoot(CBasicBlock& block, CIRPosition cursor, bool& isReplaced);

    // ---- Constant powers

    /// A power of a constant base, or to a constant exponent, becomes moves, squarings, roots and a reciprocal, on both ALU
    /// paths.
    [[nodiscard]] ErrorCode RewriteConstantPower(CBasicBlock& block, CIRPosition cursor);

    // ---- 64-bit channel pairs

    /// The low half of a 64-bit operation on joined halves, when only it is read, becomes the 32-bit operation.
    [[nodiscard]] ErrorCode NarrowPairOperation(CBasicBlock& block, CIRPosition cursor, bool& isReplaced);
    /// A join of a value and a zero high half becomes the 64-bit conversion of the value.
    [[nodiscard]] ErrorCode RewriteZeroExtendingPairMove(CBasicBlock& block, CIRPosition cursor, bool& isReplaced);

    // ---- Compares

    /// cmp(a + b, 0) becomes cmp(a, -b), a comparison of a mask or of a select of two constants reads the flag that made
    /// it, cmp(x + c1, c2) becomes cmp(x, c2 - c1), and (m & 1) == 0 becomes m == 0 for a mask m.
    [[nodiscard]] ErrorCode SimplifyCompare(CIRInstruction& compare);
    /// -x² < x² becomes x != 0.
    [[nodiscard]] ErrorCode SimplifyCompareOfSquareAndNegatedSquare(CIRInstruction& compare);
    /// A comparison of x² with 0 becomes one of x with 0, or with itself.
    [[nodiscard]] ErrorCode SimplifyCompareOfSquareWithZero(CIRInstruction& compare);
    /// Every reader of the writer's flag reads `flag` instead, inverted with `isInverted`.
    [[nodiscard]] ErrorCode RedirectFlagUses(CIRInstruction& writer, bool isInverted, uint32_t flag);

    // ---- Moves and conversions

    /// The low byte or word of a value that fits in it: its readers read the value.
    [[nodiscard]] ErrorCode ForwardRedundantRegisterOp(CIRInstruction& extract);
    /// A merge of one register from every predecessor: its readers read that register.
    [[nodiscard]] ErrorCode ForwardUniformMarker(CIRInstruction& merge);
    /// A read of one lane of a scalar: its readers read the scalar, or a broadcast of it takes its place.
    [[nodiscard]] ErrorCode PropagateOpcode79(CBasicBlock& block, CIRPosition cursor, bool& isReplaced);
    /// A conversion between integer types of one size becomes a raw move; `isDone` tells that it had the shape of one.
    [[nodiscard]] ErrorCode ConvertTruncationToRawMove(CBasicBlock& block, CIRPosition cursor, bool& isDone, bool& isReplaced);
    /// A move of a 32-bit integer becomes a raw move; `isDone` tells that it had the shape of one.
    [[nodiscard]] ErrorCode ConvertMoveToRawMove(CBasicBlock& block, CIRPosition cursor, bool& isDone, bool& isReplaced);
    /// The raw moves of the parts of a block read of narrow elements become typed moves.
    [[nodiscard]] ErrorCode TypeSplitReadMoves(CIRInstruction& read);
    /// A byte widened from a conversion's result, of a byte that it kept, is widened from the conversion's source.
    [[nodiscard]] ErrorCode SkipIntermediateConversion(CIRInstruction& widen, bool& isDone);

    // ---- Atomics

    /// An atomic whose returned value nothing reads becomes its counterpart without a response.
    [[nodiscard]] ErrorCode DropUnusedAtomicResult(CBasicBlock& block, CIRPosition cursor);

    // ---- Sample forwarding

    /// A sampler message that may send its response to the render target: a sample form, of whole lanes, that the
    /// workarounds let forward at its width and result size.
    bool IsSamplerRewriteCandidate(const CIRInstruction& instruction) const;
    /// A sample whose response goes, through one split, unchanged into a render-target write of target 0 sends it there
    /// itself: it loses its response, takes the write's place and its end of the thread, and the split and the write go.
    /// When `isMoved`, the cursor is left on what followed the sample's old place.
    [[nodiscard]] ErrorCode ForwardSampleToRenderTargetWrite(CBasicBlock& block, CIRPosition& cursor, bool& isMoved);
    /// The render-target write that sends, as they are, the channels that one split of the sample's response gives it,
    /// under the sample's lanes, and that split; null where there is none.
    CIRRenderTargetWriteInstruction* FindForwardingWrite(const CIRSamplerInstruction& sample, CIRInstruction*& split) const;
    /// In a thread of 32, the earlier forwarded sample of the lower half goes after the one of the upper half and ends
    /// the thread instead.
    [[nodiscard]] ErrorCode PutLowerHalfSampleLast(CBasicBlock& block, CIRPosition& cursor, CIRSamplerInstruction& sample,
                                                   bool endsThread);

    // ---- Condition flags

    /// A select by a comparison of a mask with zero reads the flag that the mask was made with, or its inverse;
    /// select(|x| > 0, |x|, 0) becomes |x|.
    [[nodiscard]] ErrorCode ReuseSelectConditionFlag(CIRInstruction& select, bool& isDone);
    [[nodiscard]] ErrorCode ReuseSelectGreaterFlag(CIRInstruction& select, const CIRInstruction& compare, bool& isDone);
    /// The same for the flag of a conditional, a conditional break, continue or jump.
    [[nodiscard]] ErrorCode ReuseLoopConditionFlag(CIRInstruction& branch);
    /// The readers of the flag of a vec4 comparison of a mask with zero read the flag that the mask was made with.
    [[nodiscard]] ErrorCode ReuseVec4SelectFlag(CIRInstruction& compare);

    // ---- Multiply and divide cancellation

    /// (x / c) * c and (x * c) / c become x, on both ALU paths.
    [[nodiscard]] ErrorCode CancelMultiplyAndDivide(CBasicBlock& block, CIRPosition cursor, bool& isReplaced);

    // ---- Shared helpers

    /// The instruction is predicated; a select's flag is its condition, not a predicate.
    static bool IsFixedForm(const CIRInstruction& instruction);
    /// Bits 0 to 5 of the two instructions' flags agree.
    static bool HaveEqualLowFlags(const CIRInstruction& first, const CIRInstruction& second);
    /// None of side effects, pinning or the pre-marking walk's mark.
    static bool HasClearFlags(const CIRInstruction& instruction);
    /// Whether the instruction keeps part of its destination's old value, which a new instruction put in its place would
    /// not carry over.
    static bool KeepsOldValue(const CIRInstruction& instruction);
    /// A builder that puts new instructions before the cursor, with the lanes of `model`.
    static CIRBuilder BuilderLike(CBasicBlock& block, CIRPosition cursor, const CIRInstruction& model);
    /// Whether the two sources hold the same normal float, as immediates or through constant loads.
    bool SourcesAreEqualConstants(const CIRInstruction& first, const CIRInstruction& second, uint32_t firstSource,
                                  uint32_t secondSource) const;
    /// The same, channel by channel through their swizzles and with their modifiers, in the channels that `first` writes.
    bool SourcesAreEqualChannelConstants(const CIRInstruction& first, const CIRInstruction& second, uint32_t firstSource,
                                         uint32_t secondSource) const;
    /// The new instruction takes the origin, flags, stamp and lane state of the one it stands for.
    static void CopyInstructionHeader(CIRInstruction& target, const CIRInstruction& source);
    /// Takes the instruction at the cursor out of the chains and marks it removed; the walk unlinks it.
    void RetireInstruction(CIRInstruction& instruction);
    /// Retires the instruction whose work the code before it now does, tells the dispatch so and counts the change.
    void RetireReplaced(CIRInstruction& instruction, bool& isReplaced);

private:
    [[nodiscard]] ErrorCode DispatchDataMovement(CBasicBlock& block, CIRPosition& cursor, bool& advances);
    [[nodiscard]] ErrorCode DispatchAlu(CBasicBlock& block, CIRPosition& cursor, bool& advances);
    [[nodiscard]] ErrorCode DispatchCompare(CIRInstruction& compare);
    /// The late run's narrowing of a comparison's sources, when nothing before changed the count since `before`.
    [[nodiscard]] ErrorCode NarrowCompareSources(CIRInstruction& compare, uint32_t before);
    [[nodiscard]] ErrorCode DispatchFlags(CIRInstruction& instruction);
    [[nodiscard]] ErrorCode DispatchConversion(CBasicBlock& block, CIRPosition cursor);
    [[nodiscard]] ErrorCode DispatchPairs(CBasicBlock& block, CIRPosition cursor);
    [[nodiscard]] ErrorCode DispatchVec4Alu(CBasicBlock& block, CIRPosition& cursor, bool& advances);

    /// A 32-bit constant that a source holds, as an immediate or through a constant load, modifiers applied.
    bool IsSourceConstant(const CIRInstruction& instruction, uint32_t source, uint32_t value) const;
    CIRInstruction* GetDefinition(const SIROperand& source) const;
    /// Puts 1 - w, for the weight of `lerp`, where the weight is written, into a new register.
    [[nodiscard]] ErrorCode MakeComplement(const CIRInstruction& lerp, const CIRInstruction& one, uint32_t& complement);
    /// Makes every reader of `number` that reads it plainly and takes scalar sources read `element` instead.
    [[nodiscard]] ErrorCode PropagateScalarToUses(uint32_t number, const SIROperand& element, bool& isComplete);
    /// Puts before the cursor a conversion of one byte or word of `whole` into `result`, with the cursor's header.
    [[nodiscard]] ErrorCode MakeElementConversion(CBasicBlock& block, CIRPosition cursor, IR_OPCODE opcode,
                                                  const SIROperand& whole, uint32_t element, const SIROperand& result);
    /// The bound of a minimum or maximum: its second source, the same in every written channel on the vec4 path.
    bool GetBound(const CIRInstruction& instruction, uint32_t& value) const;
    /// Whether channel `channel` of a vec4 source, through its swizzle, holds the raw value.
    bool IsChannelConstant(const CIRInstruction& instruction, uint32_t source, uint32_t channel, uint32_t value) const;

    /// The results of the instructions that scalar channel packing took into a group; none joins another.
    CKeyFlagTree m_packedMarks;

    /// Before LoomD and off the ZUL product, a scalar-marked source can't read a part of a register in a fused form.
    bool AllowsScalarSelectorSources() const;
    /// The instruction that computes the value a source reads, through copies: on the vec4 path with the swizzle through
    /// which the source reads it; on the SIMD path only for a source, and copies, that read whole registers lane for lane.
    const CIRInstruction* FindFactorProducer(const CIRInstruction& instruction, uint32_t source,
                                             std::optional<uint8_t>& composed) const;
    /// Whether anything but `reader` reads the producer's result; on the vec4 path, in a channel that it writes.
    bool HasOtherReader(const CIRInstruction& producer, const CIRInstruction& reader) const;
    /// Folds two vec4 constants per written channel: one value when all channels agree, or the outer constant load
    /// rewritten in place, which `isKept` reports.
    bool FoldVec4MinMaxConstants(const CIRInstruction& instruction, uint32_t source, const CIRInstruction& inner,
                                 uint32_t innerSource, uint32_t& value, bool& isKept);
    /// Whether every channel of a vec4 source holds `value`; always on the SIMD path, whose constants are whole.
    bool HasOneValueInEveryChannel(const CIRInstruction& instruction, uint32_t source, uint32_t value) const;
    /// Makes the readers of a shift by zero read its first source, or puts a move of it in its place.
    [[nodiscard]] ErrorCode ForwardUnshiftedValue(CIRInstruction& shift, bool& isDone);
    /// Both sources hold the same normal float, in every written channel on the vec4 path; their negations aside, which
    /// the caller counts.
    bool SourcesAreEqualConstantsUpToSign(const CIRInstruction& first, const CIRInstruction& second, uint32_t firstSource,
                                          uint32_t secondSource) const;
    [[nodiscard]] ErrorCode MoveSumOutOfCompare(CIRInstruction& compare);
    [[nodiscard]] ErrorCode ReadFlagOfComparedMask(CIRInstruction& compare);
    [[nodiscard]] ErrorCode MoveOffsetOutOfCompare(CIRInstruction& compare);
    [[nodiscard]] ErrorCode TestLowBitOfMask(CIRInstruction& compare);
    [[nodiscard]] ErrorCode NegateComparedComparison(CIRInstruction& compare);
    /// The square x * x that the operand of the comparison reads plainly.
    const CIRInstruction* FindSquare(const CIRInstruction& compare, const SIROperand& operand) const;
    bool IsSquareCompareCandidate(const CIRInstruction& compare) const;
    /// The value of a register is 0 or all ones in every lane: a comparison's mask, or logic on such masks.
    bool IsBooleanMask(uint32_t number, uint32_t depth) const;
    /// The float liberties of finite values and of algebra over rounding are both given.
    bool AssumesExactFloats() const;
    [[nodiscard]] ErrorCode ConvertToRawMove(CBasicBlock& block, CIRPosition cursor, bool& isDone, bool& isReplaced);
    /// An instruction that may take part in a regrouped chain: of the opcode (or a multiply-add where allowed), under the
    /// model's controls, not saturating unless allowed, read once where asked, and no multiply for an add to fuse.
    bool IsChainCandidate(const CIRInstruction* instruction, const CIRInstruction& model, IR_OPCODE opcode,
                          bool isSaturationAllowed, bool isSingleUse, bool allowsMultiplyAdd) const;
    /// What the regrouping of parallel chains found, from the run of neighbours to the first reader of a ∘ b.
    struct SParallelChains;
    /// The run of neighbours after the head that share the operand a with it; at least two, a not made by an exp2.
    bool CollectChainRun(CBasicBlock& block, CIRPosition cursor, SParallelChains& chains) const;
    /// The one user of each member of the run, each reading the member at the same source.
    bool FindChainUsers(SParallelChains& chains) const;
    /// Form A, where the users share b; or form B, where each user reads a partner y_k ∘ c of one shared c.
    bool FindChainPartners(SParallelChains& chains) const;
    /// Whether every instruction of the chains follows the head in the block; the first of them that reads a ∘ b.
    bool FindFirstChainReader(CBasicBlock& block, CIRPosition cursor, SParallelChains& chains) const;
    /// Retires the head and puts a ∘ b before the first reader, folded when both are constants, into `combined`.
    [[nodiscard]] ErrorCode CombineSharedOperands(CBasicBlock& block, const SParallelChains& chains, SIROperand& combined);
    /// Rebuilds each chain in place of its last instructions, reading `combined`.
    [[nodiscard]] ErrorCode RebuildParallelChains(CBasicBlock& block, const SParallelChains& chains, const SIROperand& combined);
    /// The instruction that writes the flag, through copies of it.
    const CIRInstruction* FindFlagWriter(uint32_t flag) const;
    /// The comparison whose mask a comparison with zero tests, through an and with a nonzero constant and an inversion,
    /// which `isInverted` follows.
    const CIRInstruction* FindMaskComparison(const CIRInstruction& compare, bool& isInverted) const;
    /// The value of a power's operand: on the vec4 path the same in every written channel.
    bool GetPowerOperandConstant(const CIRInstruction& power, uint32_t source, uint32_t& value) const;
    [[nodiscard]] ErrorCode FoldAddOfMultipleOfSelf(CBasicBlock& block, CIRPosition cursor, bool isDoubled, bool& isReplaced);
    /// A SIMD ALU instruction of the opcode takes the place of the one at the cursor, with its destination and header.
    [[nodiscard]] ErrorCode ReplaceWithAlu(CBasicBlock& block, CIRPosition cursor, IR_OPCODE opcode,
                                           std::initializer_list<SIROperand> sources);

    /// Whether every source of the operation fits `part`, widened to a word where one needs it.
    bool FitsOperandsToPart(const CIRInstruction& operation, bool isSigned, bool isUnsigned, OPERAND_SELECTOR& part);
    /// Whether every reader of the register reads it with the operation's signedness, or bounds it below the part.
    bool ReadersTakePart(uint32_t number, OPERAND_SELECTOR part, bool isSigned) const;
    /// The operation writes only the part, and its readers read the part.
    [[nodiscard]] ErrorCode WriteNarrowPart(CIRInstruction& operation, SIROperand& result, OPERAND_SELECTOR part);
    [[nodiscard]] ErrorCode NarrowSources(CIRInstruction& instruction, bool isByte, bool isNarrowOperation, bool isSigned);
    /// What the narrowing found of an instruction's sources.
    struct SSourceNarrowing;
    /// The widening that each source reads and whose element it may read instead; `isGivenUp` where a source rules the
    /// rewrite out.
    void FindNarrowOrigins(const CIRInstruction& instruction, bool isByte, bool isNarrowOperation, bool isSigned,
                           SSourceNarrowing& narrowing, bool& isGivenUp);
    /// Makes each source with an origin read the element, and retires the widenings left unread.
    [[nodiscard]] ErrorCode RewriteNarrowedSources(CIRInstruction& instruction, bool isByte, bool isNarrowOperation,
                                                   const SSourceNarrowing& narrowing, bool& isRewritten);
    /// The narrowing rows of the late run: which of the two forms an operation takes, and with which flags.
    [[nodiscard]] ErrorCode DispatchSourceNarrowing(CIRInstruction& instruction, bool& isListed);
    /// An instruction that may take part in a regrouped pair: of `model`'s block, lanes, flags and condition, writing a
    /// whole float.
    bool IsFactorPairMember(const CIRInstruction& member, const CIRInstruction& model) const;
    /// What the regrouping of a shared factor found, from u to the pairs that change.
    struct SSharedFactorMatch;
    /// The scalar factor u of the instruction, and the other factor read plainly.
    bool FindSharedFactor(const CIRInstruction& instruction, SSharedFactorMatch& match) const;
    /// The second shared operand v, from the inner operation of the other factor or from the single reader, and the form.
    bool FindSecondSharedOperand(const CIRInstruction& instruction, SSharedFactorMatch& match) const;
    /// Up to eight pairs of the form among the readers of u's register, none sharing a member.
    void CollectFactorPairs(const CIRInstruction& instruction, SSharedFactorMatch& match) const;
    /// The place of N, before the first changed member that stands after the definitions of u and v, and the pairs from it.
    void FindSharedProductPlace(CBasicBlock& block, SSharedFactorMatch& match) const;
    /// Puts N = u ∘ v at its place and makes each remaining pair read N and its own operand.
    [[nodiscard]] ErrorCode RewriteFactorPairs(CBasicBlock& block, const CIRInstruction& instruction,
                                               const SSharedFactorMatch& match, bool& isDone);
    [[nodiscard]] ErrorCode DropRedundantVec4Move(CIRInstruction& move, bool& isDropped);
    [[nodiscard]] ErrorCode GiveTwinReadersToInstruction(CIRInstruction& instruction, bool& isDone);
    [[nodiscard]] ErrorCode MergeVec4ChannelWrites(CBasicBlock& block, CIRPosition cursor, bool& isDone);
    /// The partial write on top of the instruction at the cursor: its one reader, or, among several, the very next
    /// instruction, of the same operation and controls; null for none.
    CIRInstruction* FindWriteOnTop(CBasicBlock& block, CIRPosition cursor, bool isNextInstruction) const;
    /// Whether the write on top keeps the instruction's other channels, writes none of its own, and computes in them what
    /// the instruction does.
    bool MatchesWriteOnTop(const CIRInstruction& instruction, CIRInstruction& onTop) const;
    /// Whether the source of the write on top computes, in the channels of the first, what the first's source does.
    bool MatchMergedSource(const CIRInstruction& first, const CIRInstruction& second, uint32_t source) const;

    /// The visited set of the value-range queries, emptied around each.
    CSparseIndexSet m_visited;
    uint32_t m_optionBits;
    bool m_dropsUnusedAtomicResults;
    bool m_repeatsBlock = false;
    /// The last sample of the block walk that was forwarded to a render-target write that does not end the thread.
    CIRInstruction* m_forwardedSample = nullptr;
    PEEPHOLE_MODE m_mode = PEEPHOLE_MODE::EARLY;
    const CPeepholeGates* m_gates = nullptr;
    SPeepholeResult m_result;
};

} // namespace TARN
