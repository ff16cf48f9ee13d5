// Which rewrites an instruction is handed to, under which gates and in which order. Rows whose rewrites the pass does not
// make decline: they change nothing, so a later row that waits for an unchanged count always goes on.
#include "compiler/shader/shader.h"
#include "compiler/target/client.h"
#include "compiler/target/workarounds.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/peephole/peephole_pass.h"
#include "optimizer/translator_services.h"

namespace TARN
{
namespace
{

using enum IR_OPCODE;

// Tests a range of the enumeration, so it holds only while the minimum and maximum opcodes stay
// contiguous between these two bounds. An opcode inserted between them is taken for one of them
// and ends in the min/max row of DispatchAlu.
bool IsMinMaxOpcode(IR_OPCODE opcode)
{
    return opcode >= MAX_F32 && opcode <= MIN_U8;
}

/// The conversions among integers and floats of 32 bits and fewer that the conversion rewrites look at.
bool IsConversionOpcode(IR_OPCODE opcode)
{
    // Also a range of the enumeration. The conversion rows of DispatchAlu sit behind this test, so
    // a conversion placed outside the bounds would not reach them.
    return opcode >= U32_TO_I32 && opcode <= U8_TO_U16;
}

/// The liberties that cancelling a multiply against a divide takes: finite values, and rounding as the algebra says.
constexpr uint32_t g_cCancellationLiberties = ASSUMES_FINITE_MATH | ALLOWS_UNSAFE_MATH;

// Relies on the order of the families: LOOM_C and whatever is enumerated after it qualify.
bool HasConditionalSelect(RENDER_CORE_FAMILY family)
{
    return family >= RENDER_CORE_FAMILY::LOOM_C;
}

/// The elements that the late run lets an operation read where they lie.
enum class NARROWED_ELEMENTS : uint8_t
{
    BYTES,
    WORDS,
    BOTH, ///< bytes first, then words
};

/// How an operation reads its sources.
enum class SOURCE_SIGNEDNESS : uint8_t
{
    UNSIGNED,
    SIGNED,
    OF_RESULT, ///< as the type of its result says
};

// One opcode's entry for DispatchSourceNarrowing: which element sizes to try on its sources, and
// the two facts that the narrowing rewrites are told about the operation.
struct SSourceNarrowingRow
{
    IR_OPCODE opcode;
    NARROWED_ELEMENTS elements;
    bool isNarrowOperation; ///< the operation works on bytes or words itself
    SOURCE_SIGNEDNESS signedness;
};

using N = NARROWED_ELEMENTS;
using S = SOURCE_SIGNEDNESS;

// Searched from the top, and the first match ends the search, so an opcode gets one row; a second
// one for it would not be reached. Being listed matters beyond the narrowing itself: in the late
// run DispatchAlu stops at a listed opcode unless it is a minimum or maximum.
constexpr SSourceNarrowingRow g_cSourceNarrowingRows[] = {
    {SELECT, N::BOTH, false, S::SIGNED},       {MAX_I32, N::BOTH, false, S::SIGNED},
    {MIN_I32, N::BOTH, false, S::SIGNED},      {MAX_U32, N::BOTH, false, S::UNSIGNED},
    {MIN_U32, N::BOTH, false, S::UNSIGNED},    {MAX_I16, N::WORDS, true, S::SIGNED},
    {MIN_I16, N::WORDS, true, S::SIGNED},      {MAX_U16, N::WORDS, true, S::UNSIGNED},
    {MIN_U16, N::WORDS, true, S::UNSIGNED},    {MAX_I8, N::BYTES, true, S::SIGNED},
    {MIN_I8, N::BYTES, true, S::SIGNED},       {MAX_U8, N::BYTES, true, S::UNSIGNED},
    {MIN_U8, N::BYTES, true, S::UNSIGNED},     {ASR, N::BOTH, false, S::SIGNED},
    {AVG_I32, N::BOTH, false, S::SIGNED},      {ADD_I32, N::BOTH, false, S::SIGNED},
    {MUL_WIDE_I32, N::BOTH, false, S::SIGNED}, {NOT, N::BOTH, false, S::UNSIGNED},
    {AND, N::BOTH, false, S::UNSIGNED},        {OR, N::BOTH, false, S::UNSIGNED},
    {SHL, N::BOTH, false, S::UNSIGNED},        {SHR, N::BOTH, false, S::UNSIGNED},
    {XOR, N::BOTH, false, S::UNSIGNED},        {AVG_U32, N::BOTH, false, S::UNSIGNED},
    {ADD_U32, N::BOTH, false, S::UNSIGNED},    {MUL_WIDE_U32, N::BOTH, false, S::UNSIGNED},
    {MOV, N::BOTH, false, S::OF_RESULT},       {ADD_I16, N::WORDS, false, S::SIGNED},
    {MUL_I16, N::WORDS, false, S::SIGNED},     {ADD_U16, N::WORDS, false, S::UNSIGNED},
    {MUL_U16, N::WORDS, false, S::UNSIGNED},   {ADD_I8, N::BYTES, true, S::SIGNED},
    {MUL_I8, N::BYTES, true, S::SIGNED},       {ADD_U8, N::BYTES, true, S::UNSIGNED},
    {MUL_U8, N::BYTES, true, S::UNSIGNED},     {CMP_I32, N::BOTH, false, S::SIGNED},
    {CMP_U32, N::BOTH, false, S::UNSIGNED},    {CMP_I16, N::WORDS, false, S::SIGNED},
    {CMP_U16, N::WORDS, false, S::UNSIGNED},   {CMP_I8, N::BYTES, true, S::SIGNED},
    {CMP_U8, N::BYTES, true, S::UNSIGNED},
};

} // namespace

// Picks the row by the opcode at the cursor; an opcode without a row, or whose gate is closed,
// leaves the block as it is. `advances` is written only when a broadcast is replaced, so the
// caller has to set it before the call.
ErrorCode CPeepholePass::DispatchDataMovement(CBasicBlock& block, CIRPosition& cursor, bool& advances)
{
    const IR_OPCODE opcode = cursor->Opcode();
    if (opcode == BROADCAST && m_gates->IsOpen(OPTION::FOLD_BROADCAST_OF_PACKED_MOVE))
    {
        bool isReplaced = false;
        TARN_TRY(RewriteBroadcastOfPackedMove(block, cursor, isReplaced));
        if (isReplaced)
        {
            // The move stands right before the broadcast; it is looked at next.
            cursor = cursor.Previous();
            advances = false;
        }
        return ErrorCode::Ok();
    }
    if (opcode == READ_LANE)
    {
        bool isReplaced = false;
        return m_gates->IsOpen(OPTION::PROPAGATE_LANE_READS) ? PropagateOpcode79(block, cursor, isReplaced) : ErrorCode::Ok();
    }
    if (IsAnyOf(opcode, PACK_U8, PACK_U16))
    {
        // Taken before the simplification so that the forwarding below can tell whether the
        // combine is still the one that was dispatched.
        const uint32_t before = GetChangeCount();
        if (m_gates->IsOpen(OPTION::SIMPLIFY_CHANNEL_COMBINES))
            TARN_TRY(SimplifyChannelCombine(block, cursor));
        // Forwarding is for 16-bit combines in the late run. The removal and the opcode are read
        // from the cursor again because the simplification has had the instruction in its hands; a
        // PACK_U8, which shares this row, is turned away by the opcode test.
        if (m_gates->IsOpen(OPTION::FORWARD_HALF_COMBINES) && m_mode == PEEPHOLE_MODE::LATE && GetChangeCount() == before &&
            !cursor->IsRemoved() && cursor->Opcode() == PACK_U16)
            TARN_TRY(ForwardHalfCombineToUsers(*cursor));
        return ErrorCode::Ok();
    }
    if (IsAnyOf(opcode, EXTRACT_BYTE0, EXTRACT_WORD0))
        return m_gates->IsOpen(OPTION::FOLD_NARROW_VIEWS) ? ForwardRedundantRegisterOp(*cursor) : ErrorCode::Ok();
    if (opcode == BITCAST && m_gates->IsOpen(OPTION::FOLD_SUBREGISTER_MOVES) && m_mode != PEEPHOLE_MODE::EARLY)
        return FoldSubRegisterMoveIntoProducer(*cursor);
    return ErrorCode::Ok();
}

// `isListed` says that the opcode has a row, not that a source was narrowed. Callers that need to
// know about a change have to compare the change count.
ErrorCode CPeepholePass::DispatchSourceNarrowing(CIRInstruction& instruction, bool& isListed)
{
    isListed = false;
    for (const SSourceNarrowingRow& row : g_cSourceNarrowingRows)
    {
        if (row.opcode != instruction.Opcode())
            continue;
        isListed = true;
        bool isSigned = row.signedness == S::SIGNED;
        // A move has no signedness of its own. With a signed 32-bit result its sources are
        // narrowed as signed; with any other kind of result, or with no destination, as unsigned.
        if (row.signedness == S::OF_RESULT)
            isSigned = instruction.GetDestinationCount() != 0 &&
                       GetDataTypeKind(instruction.Destination(0).DataType()) == IR_TYPE_KIND::SIGNED;
        // The two tests exclude the opposite size instead of naming their own, so BOTH passes each
        // of them. SELECT tries bytes and then words, MAX_I16 skips to words, and MAX_U8 stops
        // after bytes. The word step runs whether or not the byte step changed a source.
        if (row.elements != N::WORDS)
            TARN_TRY(NarrowSourcesToBytes(instruction, row.isNarrowOperation, isSigned));
        if (row.elements != N::BYTES)
            TARN_TRY(NarrowSourcesToWords(instruction, row.isNarrowOperation, isSigned));
        return ErrorCode::Ok();
    }
    return ErrorCode::Ok();
}

// Tries the rewrites in turn until one changes the count: first the narrowing of the operation,
// then the three simplifications, and last the narrowing of the sources. `before` is read once at
// entry and handed on, so every step measures against the same state.
ErrorCode CPeepholePass::DispatchCompare(CIRInstruction& compare)
{
    const uint32_t before = GetChangeCount();
    if (m_gates->IsOpen(OPTION::NARROW_INTEGER_RESULTS) && m_mode != PEEPHOLE_MODE::EARLY)
        TARN_TRY(NarrowIntegerOperation(compare));
    // A closed gate and an earlier change both leave here, and NarrowCompareSources tells them
    // apart: after a change it declines, while with just the gate closed it may still narrow the
    // sources.
    if (!m_gates->IsOpen(OPTION::SIMPLIFY_COMPARES) || GetChangeCount() != before || compare.IsRemoved())
        return NarrowCompareSources(compare, before);
    TARN_TRY(SimplifyCompare(compare));
    if (GetChangeCount() == before)
        TARN_TRY(SimplifyCompareOfSquareAndNegatedSquare(compare));
    if (GetChangeCount() == before)
        TARN_TRY(SimplifyCompareOfSquareWithZero(compare));
    return NarrowCompareSources(compare, before);
}

// `before` must be the count from the start of the compare's dispatch. A count read here would
// hide the changes of the earlier steps, and a compare they had rewritten would be narrowed in the
// same visit.
ErrorCode CPeepholePass::NarrowCompareSources(CIRInstruction& compare, uint32_t before)
{
    bool isListed = false;
    if (m_mode != PEEPHOLE_MODE::LATE || !m_gates->IsOpen(OPTION::FOLD_NARROW_VIEWS) || GetChangeCount() != before ||
        compare.IsRemoved())
        return ErrorCode::Ok();
    return DispatchSourceNarrowing(compare, isListed);
}

// Two kinds of instruction share this entry. Whatever is not flow control is treated as a vec4
// select, so the caller must not send other kinds here.
ErrorCode CPeepholePass::DispatchFlags(CIRInstruction& instruction)
{
    if (instruction.Kind() == IR_KIND::FLOW_CONTROL)
        return m_gates->IsOpen(OPTION::REUSE_CONDITION_FLAGS) ? ReuseLoopConditionFlag(instruction) : ErrorCode::Ok();
    return m_gates->IsOpen(OPTION::SIMPLIFY_COMPARES) ? ReuseVec4SelectFlag(instruction) : ErrorCode::Ok();
}

// The cursor comes by value, so a replacement does not move the caller's position. Skipping the
// intermediate conversion is tried only if the raw move neither finished with the instruction nor
// replaced it.
ErrorCode CPeepholePass::DispatchConversion(CBasicBlock& block, CIRPosition cursor)
{
    bool isDone = false;
    bool isReplaced = false;
    if (IsFixedForm(*cursor))
        return ErrorCode::Ok();
    if (m_gates->IsOpen(OPTION::CONVERT_TO_RAW_MOVES))
        TARN_TRY(ConvertTruncationToRawMove(block, cursor, isDone, isReplaced));
    if (!isDone && !isReplaced && m_gates->IsOpen(OPTION::SKIP_INTERMEDIATE_CONVERSION))
        TARN_TRY(SkipIntermediateConversion(*cursor, isDone));
    return ErrorCode::Ok();
}

ErrorCode CPeepholePass::DispatchPairs(CBasicBlock& block, CIRPosition cursor)
{
    bool isReplaced = false;
    // A split ends here even with its gate closed, so the pair-move rewrite below sees the other
    // kinds alone.
    if (cursor->Kind() == IR_KIND::PAIR_SPLIT)
        return m_gates->IsOpen(OPTION::NARROW_PAIR_OPERATIONS) ? NarrowPairOperation(block, cursor, isReplaced) : ErrorCode::Ok();
    if (m_gates->IsOpen(OPTION::FOLD_PAIR_JOINS) && Optimizer().GetClient() == CLIENT::OPENCL &&
        Platform().renderCoreFamily >= RENDER_CORE_FAMILY::LOOM_C)
        return RewriteZeroExtendingPairMove(block, cursor, isReplaced);
    return ErrorCode::Ok();
}

// Merging comes first and may end the visit; after that the opcode selects one row. The rows
// return even when their gate is closed or their rewrite declines, except that a dot product
// without clear flags or unsafe math falls through to the end, where no row takes it. `advances`
// is only ever cleared here, so it must come in as true.
ErrorCode CPeepholePass::DispatchVec4Alu(CBasicBlock& block, CIRPosition& cursor, bool& advances)
{
    using enum OPTION;
    const IR_OPCODE opcode = cursor->Opcode();
    const bool isUnsafe = (m_optionBits & ALLOWS_UNSAFE_MATH) != 0;
    if (m_gates->IsOpen(PACK_VEC4_CHANNELS))
    {
        bool isDone = false;
        TARN_TRY(MergeVec4Instructions(block, cursor, isDone));
        // The merge may have folded this instruction into a later one or handed it the readers of
        // a twin. Either way the chains around it have changed, and the opcode rows wait for
        // another visit.
        if (isDone || cursor->IsRemoved())
            return ErrorCode::Ok();
    }
    if (opcode >= VEC4_MAX_F32 && opcode <= VEC4_MIN_U32)
    {
        bool isReplaced = false;
        if (m_gates->IsOpen(FOLD_MIN_MAX_CHAINS))
        {
            // Chains are folded in each run, but a clamp turns into a saturate in the middle run
            // alone, and after the fold has had its turn.
            TARN_TRY(FoldMinMaxChain(*cursor));
            if (m_mode == PEEPHOLE_MODE::MIDDLE)
                TARN_TRY(RewriteClampToSaturate(block, cursor, isReplaced));
        }
        return ErrorCode::Ok();
    }
    if (opcode == VEC4_EXP2_F32)
    {
        bool isReplaced = false;
        if (m_gates->IsOpen(FUSE_EXP_LOG_TO_POWER) && HasClearFlags(*cursor))
            TARN_TRY(FuseVec4ExpLogToPower(block, cursor, isReplaced));
        return ErrorCode::Ok();
    }
    if (opcode == VEC4_RCP_F32)
    {
        if (m_gates->IsOpen(FOLD_RECIPROCAL_OF_ROOT) && HasClearFlags(*cursor) && isUnsafe)
            TARN_TRY(FoldVec4ReciprocalOfRoot(*cursor));
        return ErrorCode::Ok();
    }
    if (opcode == VEC4_POW_F32)
        return HasClearFlags(*cursor) && m_gates->IsOpen(EXPAND_CONSTANT_POWER) ? RewriteConstantPower(block, cursor)
                                                                                : ErrorCode::Ok();
    if (IsAnyOf(opcode, VEC4_MUL_F32, VEC4_DIV_F32))
    {
        bool isReplaced = false;
        // The divide takes the same liberties as the multiply: (x * c) / c is x only when nothing overflows or rounds.
        if (m_gates->IsOpen(CANCEL_MULTIPLY_DIVIDE) && HasClearFlags(*cursor) &&
            (m_optionBits & g_cCancellationLiberties) == g_cCancellationLiberties)
            TARN_TRY(CancelMultiplyAndDivide(block, cursor, isReplaced));
        return ErrorCode::Ok();
    }
    if (opcode == VEC4_MAD_F32)
    {
        if (m_gates->IsOpen(FUSE_MAD_TO_LERP) && HasClearFlags(*cursor) && isUnsafe)
            TARN_TRY(RewriteMadToLerp(*cursor));
        return ErrorCode::Ok();
    }
    if (opcode == VEC4_SHL)
    {
        bool isReplaced = false;
        if (m_gates->IsOpen(SHIFT_PAIR_TO_MASK))
            TARN_TRY(RewriteShiftPairToMask(block, cursor, isReplaced));
        return ErrorCode::Ok();
    }
    if (opcode == VEC4_AND)
        return m_gates->IsOpen(REMOVE_SHIFT_AMOUNT_MASK) ? RemoveShiftAmountMask(*cursor) : ErrorCode::Ok();
    if (IsAnyOf(opcode, VEC4_DOT2_F32, VEC4_DOT3_F32, VEC4_DOT4_F32) && HasClearFlags(*cursor) && isUnsafe)
    {
        if (m_gates->IsOpen(DROP_ZERO_DOT_CHANNELS))
        {
            // Keeps the address, not the change count: losing a channel changes the product in
            // place, and only another instruction at the cursor calls for a second look.
            const CIRInstruction* before = &*cursor;
            TARN_TRY(DropZeroDotProductChannels(block, cursor));
            // A move of zero that took the product's place is looked at next.
            if (&*cursor != before)
                advances = false;
        }
        // Asks the cursor for its opcode because the one saved at entry may be stale: the step
        // above can have changed the product or put another instruction in its place.
        if (m_gates->IsOpen(FUSE_DOT_AND_ADD) && !cursor->IsRemoved() && cursor->Opcode() == VEC4_DOT3_F32)
            TARN_TRY(FuseDotProductAndAdd(block, cursor));
        return ErrorCode::Ok();
    }
    // A common precondition of the add rows below, which therefore don't test the flags or the
    // fixed form again.
    if (IsFixedForm(*cursor) || !HasClearFlags(*cursor))
        return ErrorCode::Ok();
    if (IsAnyOf(opcode, VEC4_ADD_F32, VEC4_ADD_F64) && m_gates->IsOpen(FUSE_MAD))
    {
        const uint32_t before = GetChangeCount();
        TARN_TRY(FuseMultiplyAdd(*cursor));
        // The multiply-add is looked at again.
        if (GetChangeCount() != before)
        {
            // The next visit finds a multiply-add where the add was, and for 32-bit floats that
            // leads to the lerp row above. The revisits end there, since that row leaves
            // `advances` alone.
            advances = false;
            return ErrorCode::Ok();
        }
    }
    if (opcode == VEC4_ADD_F32 && m_gates->IsOpen(FUSE_HOMOGENEOUS_DOT))
        TARN_TRY(RewriteVec4AddOfOpcode180(*cursor));
    return ErrorCode::Ok();
}

// The order of the rows is part of the behaviour. Those at the top (integer narrowing, regrouping,
// channel packing) let an instruction they did not change fall through, while most of the opcode
// rows below return whatever happened. A new rewrite for an opcode that already has such a row
// belongs inside it; placed further down it would not be reached. `advances` must come in as true.
ErrorCode CPeepholePass::DispatchAlu(CBasicBlock& block, CIRPosition& cursor, bool& advances)
{
    using enum OPTION;
    const CPeepholeGates& gates = *m_gates;
    // Bound to the instruction that stands at the cursor on entry and, like `opcode`, not updated
    // when the cursor moves. Steps that follow a rewrite must ask the cursor or call isUnchanged
    // first.
    const CIRInstruction& instruction = *cursor;
    const IR_OPCODE opcode = instruction.Opcode();
    const bool isEarlyOrMiddle = m_mode != PEEPHOLE_MODE::LATE;
    const bool isUnsafe = (m_optionBits & ALLOWS_UNSAFE_MATH) != 0;
    bool isReplaced = false;
    // A later row looks at the instruction only while no earlier one changed it.
    const uint32_t before = GetChangeCount();
    // Captures by reference, so each call judges the state of that moment. Three signals are
    // needed, since a rewrite may show itself in the count, through `isReplaced` or by removing
    // the instruction.
    const auto isUnchanged = [&]() { return GetChangeCount() == before && !isReplaced && !cursor->IsRemoved(); };

    if (gates.IsOpen(NARROW_INTEGER_RESULTS) && m_mode != PEEPHOLE_MODE::EARLY)
        TARN_TRY(NarrowIntegerOperation(*cursor));
    if (!isUnchanged())
        return ErrorCode::Ok();
    if (IsAnyOf(opcode, ADD_F32, MUL_F32, MAD_F32) && gates.IsOpen(REGROUP_SHARED_FACTOR) && HasClearFlags(instruction))
    {
        bool isDone = false;
        // Because a finished regrouping keeps the cursor in place, `isDone` has to mean real
        // progress; reporting it without a change would bring the same instruction back without
        // end. The same holds for the two rewrites below.
        TARN_TRY(RegroupSharedFactor(block, cursor, isDone));
        // What now stands at the cursor is looked at again.
        if (isDone)
        {
            advances = false;
            return ErrorCode::Ok();
        }
    }
    if (IsAnyOf(opcode, ADD_F32, MUL_F32) && gates.IsOpen(REASSOCIATE_PARALLEL_CHAINS) && HasClearFlags(instruction))
    {
        bool isDone = false;
        TARN_TRY(ReassociateParallelChains(block, cursor, isDone));
        // What now stands at the cursor is looked at again.
        if (isDone)
        {
            advances = false;
            return ErrorCode::Ok();
        }
    }
    // Regrouping the products rounds them otherwise: the liberty of unsafe math has to allow it.
    if (opcode == MAD_F32 && HasClearFlags(instruction) && gates.IsOpen(FACTOR_MAD_CHAINS) && isUnsafe)
    {
        bool isDone = false;
        TARN_TRY(FactorMultiplyAddChain(block, cursor, isDone));
        if (isDone)
        {
            advances = false;
            return ErrorCode::Ok();
        }
    }
    // Channels packed after the regroupings, which see the chains as they were written.
    if (gates.IsChannelPackingInMiddleRunOpen() && HasClearFlags(instruction))
    {
        // No opcode test here: with the gate open, each instruction with clear flags is offered
        // for packing before its own row sees it.
        TARN_TRY(PackScalarChannelOperations(block, cursor));
        if (!isUnchanged())
            return ErrorCode::Ok();
    }
    // Four steps share the select, each waiting until the ones before it have left the instruction
    // alone. `isReplaced` and `isDone` are separate reports, and either of them stops the rest.
    if (opcode == SELECT)
    {
        bool isDone = false;
        if (gates.IsOpen(SIMPLIFY_SELECTS))
            TARN_TRY(SimplifySelect(block, cursor, isReplaced, isDone));
        // A select that the simplification left may read the flag its condition was made with.
        if (gates.IsOpen(SIMPLIFY_SELECTS) && !isDone && !isReplaced)
        {
            TARN_TRY(ReuseSelectConditionFlag(*cursor, isDone));
            if (isDone)
            {
                RequestRepeat();
                return ErrorCode::Ok();
            }
        }
        // Needs the hardware to have the instruction and the block's workarounds not to forbid it,
        // on top of the gate.
        if (!isDone && !isReplaced && gates.IsOpen(FUSE_ZERO_COMPARE_SELECT) &&
            HasConditionalSelect(Platform().renderCoreFamily) && !block.Workarounds().Has(WORKAROUND::NO_SELECT_BY_ZERO_COMPARE))
        {
            TARN_TRY(RewriteSelectOfZeroCompare(block, cursor, isReplaced));
            if (isReplaced)
            {
                // The conditional select stands right before the old one; it is looked at next.
                cursor = cursor.Previous();
                advances = false;
            }
        }
        bool isListed = false;
        // The general narrowing row further down is out of reach for a select, which returns just
        // below, so its sources are narrowed here.
        if (!isDone && !isReplaced && m_mode == PEEPHOLE_MODE::LATE && gates.IsOpen(FOLD_NARROW_VIEWS))
            TARN_TRY(DispatchSourceNarrowing(*cursor, isListed));
        return ErrorCode::Ok();
    }
    if (m_mode == PEEPHOLE_MODE::LATE && gates.IsOpen(FOLD_NARROW_VIEWS))
    {
        // With both gates open, a widening conversion ends here in the late run and does not see
        // the round-trip row below. With its own gate closed it goes on: it has no narrowing
        // entry, so it isn't listed and reaches the conversion row.
        if (IsAnyOf(opcode, U8_TO_I32, U8_TO_U32) && gates.IsOpen(FORWARD_BYTE_CONVERSION_SOURCE))
            return ForwardByteConversionSource(*cursor);
        if (IsAnyOf(opcode, U16_TO_I32, U16_TO_U32) && gates.IsOpen(FORWARD_HALF_SOURCE))
            return ForwardHalfSourceThroughProducer(*cursor);
        // The minimum and maximum go on to their own rewrites.
        bool isListed = false;
        TARN_TRY(DispatchSourceNarrowing(*cursor, isListed));
        // Being listed is enough to stop, even if no source was narrowed. In the late run, with
        // this gate open, ADD_I32 therefore does not reach its constant folding and SHR does not
        // reach its shift rewrites, while ADD_I64, which has no entry, goes on to its row.
        if (isListed && !IsMinMaxOpcode(opcode))
            return ErrorCode::Ok();
    }
    if (IsConversionOpcode(opcode))
    {
        if (IsFixedForm(instruction))
            return ErrorCode::Ok();
        // The round trip is tried first, then the saturating producer, and the general conversion
        // rewrites last, if neither of the two changed anything.
        if (IsAnyOf(opcode, U16_TO_I32, U8_TO_I32, U16_TO_U32, U8_TO_U32) && gates.IsOpen(COLLAPSE_SUBREGISTER_ROUND_TRIP) &&
            m_mode != PEEPHOLE_MODE::EARLY)
            TARN_TRY(CollapseSubRegisterRoundTrip(block, cursor, isReplaced));
        if (!isReplaced && opcode == I32_TO_U32 && instruction.Destination(0).IsSaturated() &&
            gates.IsOpen(NARROW_SATURATING_PRODUCER))
            TARN_TRY(NarrowSaturatingConversionProducer(*cursor));
        return isUnchanged() ? DispatchConversion(block, cursor) : ErrorCode::Ok();
    }
    if (opcode == LANE_SHUFFLE)
        return ResolveConstantChannelRead(block, cursor, isReplaced);
    if (opcode == EXP2_F32)
    {
        if (HasClearFlags(instruction) && gates.IsOpen(FUSE_EXP_LOG_TO_POWER))
            TARN_TRY(FuseExpLogToPower(block, cursor, isReplaced));
        return ErrorCode::Ok();
    }
    if (opcode == LERP_F32)
    {
        if (gates.IsOpen(SIMPLIFY_LERP))
            TARN_TRY(SimplifyLerp(block, cursor, isReplaced));
        return ErrorCode::Ok();
    }
    if (opcode == MOV)
    {
        if (gates.IsOpen(SIMPLIFY_LERP_OF_ONE))
            TARN_TRY(RewriteLerpOfOne(*cursor));
        // There may be no shader, so the pointer is tested before its program data is read.
        const CShader* shader = Translator().GetShader();
        if (m_mode == PEEPHOLE_MODE::MIDDLE && gates.IsOpen(PACK_F16_IMMEDIATES) && HasClearFlags(instruction) && shader &&
            shader->GetProgramData().packsHalfImmediateMoves && isUnchanged())
            TARN_TRY(PackHalfImmediateMoves(block, cursor));
        bool isDone = false;
        if (HasClearFlags(instruction) && gates.IsOpen(CONVERT_TO_RAW_MOVES) && isUnchanged())
            TARN_TRY(ConvertMoveToRawMove(block, cursor, isDone, isReplaced));
        return ErrorCode::Ok();
    }
    if (IsMinMaxOpcode(opcode))
    {
        // In the late run the source narrowing above may just have changed this minimum or
        // maximum, since these opcodes are let through; the chain then waits for another visit.
        if (gates.IsOpen(FOLD_MIN_MAX_CHAINS) && isUnchanged())
        {
            TARN_TRY(FoldMinMaxChain(*cursor));
            if (m_mode == PEEPHOLE_MODE::MIDDLE)
                TARN_TRY(RewriteClampToSaturate(block, cursor, isReplaced));
        }
        return ErrorCode::Ok();
    }
    // Offered only inside a loop, where an invariant operand can exist, and only with unsafe math,
    // because regrouping changes the rounding. An instruction that stays as it was goes on to its
    // own row: the multiply right below, the add near the end.
    if (IsAnyOf(opcode, ADD_F32, MUL_F32) && HasClearFlags(instruction) && isUnsafe && isEarlyOrMiddle &&
        GetLoopDepth(block) != 0)
    {
        TARN_TRY(ReassociateLoopInvariantOperand(*cursor));
        if (!isUnchanged())
            return ErrorCode::Ok();
    }
    if (IsAnyOf(opcode, MUL_F32, DIV_F32))
    {
        // Comparing with the whole mask demands both liberties; a test for non-zero would let
        // either one alone through.
        if (gates.IsOpen(CANCEL_MULTIPLY_DIVIDE) && HasClearFlags(instruction) &&
            (m_optionBits & g_cCancellationLiberties) == g_cCancellationLiberties)
            TARN_TRY(CancelMultiplyAndDivide(block, cursor, isReplaced));
        // Asks about two particular flags instead of HasClearFlags, so this condition is separate
        // from the one of the cancellation above. A divide takes part in that step alone.
        if (!isReplaced && opcode == MUL_F32 && gates.IsOpen(MULTIPLY_BY_RECIPROCAL_TO_DIVIDE) &&
            !instruction.HasFlag(INSTRUCTION_FLAG::SIDE_EFFECTS) && !instruction.HasFlag(INSTRUCTION_FLAG::PINNED))
            TARN_TRY(RewriteMultiplyByReciprocal(block, cursor, isReplaced));
        return ErrorCode::Ok();
    }
    if (opcode == POW_F32)
        return HasClearFlags(instruction) && gates.IsOpen(EXPAND_CONSTANT_POWER) ? RewriteConstantPower(block, cursor)
                                                                                 : ErrorCode::Ok();
    if (opcode == RCP_F32)
    {
        if (HasClearFlags(instruction) && gates.IsOpen(FOLD_RECIPROCAL_OF_ROOT))
            TARN_TRY(FoldReciprocalOfRoot(block, cursor, isReplaced));
        return ErrorCode::Ok();
    }
    if (IsAnyOf(opcode, SHL, SHL_I64))
    {
        // The pair rewrite is for 32-bit shifts. A 64-bit shift goes straight to the distribution,
        // which otherwise waits for the pair rewrite to decline.
        if (opcode == SHL && gates.IsOpen(SHIFT_PAIR_TO_MASK))
            TARN_TRY(RewriteShiftPairToMask(block, cursor, isReplaced));
        if (gates.IsOpen(DISTRIBUTE_SHIFT_OVER_ADD) && isUnchanged())
            TARN_TRY(DistributeShiftOverAdd(*cursor));
        return ErrorCode::Ok();
    }
    if (IsAnyOf(opcode, AND, AND_I64))
    {
        // In the middle run a masked shift becomes a conversion first; an and that stays may still lose its mask.
        if (opcode == AND && gates.IsOpen(REMOVE_SHIFT_AMOUNT_MASK) && m_mode == PEEPHOLE_MODE::MIDDLE)
            TARN_TRY(RewriteMaskedShiftToConversion(block, cursor, isReplaced));
        if (gates.IsOpen(REMOVE_SHIFT_AMOUNT_MASK) && !isReplaced)
            TARN_TRY(RemoveShiftAmountMask(*cursor));
        return ErrorCode::Ok();
    }
    // SHR may see all three rewrites, ASR the rounding average alone. By run, an SHR gets the
    // extract and the byte conversion in the early one and all three in the middle one. In the
    // late run it arrives here only if the narrowing gate is closed, and then gets the first two.
    if (IsAnyOf(opcode, SHR, ASR))
    {
        if (opcode == SHR && gates.IsOpen(SHIFTED_INSERT_TO_MASK))
            TARN_TRY(RewriteBitFieldExtract(block, cursor, isReplaced));
        if (!isReplaced && m_mode != PEEPHOLE_MODE::EARLY && gates.IsOpen(FUSE_ROUNDING_AVERAGE))
            TARN_TRY(RewriteRoundingAverage(block, cursor, isReplaced));
        if (opcode == SHR && isEarlyOrMiddle && isUnchanged())
            TARN_TRY(RewriteShiftToByteConversion(block, cursor, isReplaced));
        return ErrorCode::Ok();
    }
    if (IsAnyOf(opcode, BITFIELD_EXTRACT_U32, BITFIELD_EXTRACT_I32))
    {
        if (gates.IsOpen(COMPOSE_BIT_FIELD_EXTRACTS))
            TARN_TRY(ComposeBitFieldExtracts(block, cursor));
        return ErrorCode::Ok();
    }
    if (IsAnyOf(opcode, ADD_I32, ADD_U32, ADD_I16, ADD_U16, ADD_I8, ADD_U8))
    {
        // The middle run spends an add on the fusion with a multiply and does not fold its
        // constants. The other runs fold them, for 32-bit adds alone; 8- and 16-bit adds get
        // nothing from this row outside the middle run.
        if (m_mode == PEEPHOLE_MODE::MIDDLE)
            TARN_TRY(FuseIntegerMultiplyAdd(block, cursor, isReplaced));
        else if (gates.IsOpen(FOLD_ADD_CONSTANT_CHAINS) && IsAnyOf(opcode, ADD_I32, ADD_U32))
            TARN_TRY(FoldAddConstantChain(*cursor));
        return ErrorCode::Ok();
    }
    if (IsAnyOf(opcode, ADD_I64, ADD_U64))
    {
        if (gates.IsOpen(FOLD_ADD_CONSTANT_CHAINS))
            TARN_TRY(FoldAddConstantChain(*cursor));
        return ErrorCode::Ok();
    }
    if (opcode == MAD_F32)
    {
        if (HasClearFlags(instruction) && isEarlyOrMiddle && isUnsafe)
        {
            if (gates.IsOpen(FUSE_MAD_TO_LERP))
                TARN_TRY(RewriteMadToLerp(*cursor));
            // The interpolation is looked at again.
            if (GetChangeCount() != before)
            {
                // Reads the opcode from the cursor, as `opcode` still says MAD_F32. If a lerp now
                // stands there, `advances` becomes false and the next visit takes the lerp row,
                // which does not hold the cursor back again; after any other change the walk moves
                // on.
                advances = cursor->Opcode() != LERP_F32;
                return ErrorCode::Ok();
            }
            TARN_TRY(RewriteMaskMadToSelect(block, cursor, isReplaced));
        }
        return ErrorCode::Ok();
    }
    if (opcode == ADD_F32 && HasClearFlags(instruction) && !IsFixedForm(instruction))
    {
        // Comes before the fusion because a successful fusion returns at once, and the add would
        // be gone before this pattern was tried.
        if (gates.IsOpen(SUBTRACT_FRACTION_TO_FLOOR))
            TARN_TRY(RewriteSubtractFractionToRoundDown(block, cursor, isReplaced));
        if (!isReplaced && gates.IsOpen(FUSE_MAD))
        {
            TARN_TRY(FuseMultiplyAdd(*cursor));
            // The multiply-add is looked at again.
            if (GetChangeCount() != before)
            {
                // On the next visit the instruction is dispatched as MAD_F32, which opens the
                // factoring and lerp rows to it.
                advances = false;
                return ErrorCode::Ok();
            }
        }
        // Both self-add rewrites hang on one gate; the scaled form is tried if the doubled one did
        // not replace the add.
        if (!isReplaced && gates.IsOpen(FOLD_ADD_OF_SCALED_SELF))
            TARN_TRY(FoldAddOfDoubledSelf(block, cursor, isReplaced));
        if (!isReplaced && gates.IsOpen(FOLD_ADD_OF_SCALED_SELF))
            TARN_TRY(FoldAddOfScaledSelf(block, cursor, isReplaced));
        return ErrorCode::Ok();
    }
    if (opcode == ADD_F64)
    {
        // Unlike the 32-bit add, a fused one is not visited again: no opcode row of this method
        // takes a 64-bit multiply-add.
        if (HasClearFlags(instruction) && !IsFixedForm(instruction) && gates.IsOpen(FUSE_MAD))
            TARN_TRY(FuseMultiplyAdd(*cursor));
        return ErrorCode::Ok();
    }
    return ErrorCode::Ok();
}

} // namespace TARN
