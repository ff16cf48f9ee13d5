// Which rewrites an instruction is handed to, under which gates and in which order. Rows whose rewrites the pass does not
// make decline: they change nothing, so a later row that waits for an unchanged count always goes on.
#include "compiler/target/client.h"
#include "compiler/target/workarounds.h"
#include "optimizer/analysis/flow_graph.h"
#include "optimizer/peephole/peephole_pass.h"

namespace TARN
{
namespace
{

using enum IR_OPCODE;

bool IsMinMaxOpcode(IR_OPCODE opcode)
{
    return opcode >= MAX_F32 && opcode <= MIN_U8;
}

/// The liberties that cancelling a multiply against a divide takes: finite values, and rounding as the algebra says.
constexpr uint32_t g_cCancellationLiberties = ASSUMES_FINITE_MATH | ALLOWS_UNSAFE_MATH;

bool HasConditionalSelect(RENDER_CORE_FAMILY family)
{
    return family >= RENDER_CORE_FAMILY::LOOM_C;
}

} // namespace

ErrorCode CPeepholePass::DispatchDataMovement(CBasicBlock& block, CIRPosition cursor)
{
    const IR_OPCODE opcode = cursor->Opcode();
    if (opcode == READ_LANE)
    {
        bool isReplaced = false;
        return m_gates->IsOpen(OPTION::PROPAGATE_LANE_READS) ? PropagateOpcode79(block, cursor, isReplaced) : ErrorCode::Ok();
    }
    if (IsAnyOf(opcode, PACK_U8, PACK_U16))
    {
        const uint32_t before = GetChangeCount();
        if (m_gates->IsOpen(OPTION::SIMPLIFY_CHANNEL_COMBINES))
            TARN_TRY(SimplifyChannelCombine(block, cursor));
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

ErrorCode CPeepholePass::DispatchCompare(CIRInstruction& compare)
{
    if (!m_gates->IsOpen(OPTION::SIMPLIFY_COMPARES))
        return ErrorCode::Ok();
    const uint32_t before = GetChangeCount();
    TARN_TRY(SimplifyCompare(compare));
    if (GetChangeCount() == before)
        TARN_TRY(SimplifyCompareOfSquareAndNegatedSquare(compare));
    if (GetChangeCount() == before)
        TARN_TRY(SimplifyCompareOfSquareWithZero(compare));
    return ErrorCode::Ok();
}

ErrorCode CPeepholePass::DispatchFlags(CIRInstruction& instruction)
{
    if (instruction.Kind() == IR_KIND::FLOW_CONTROL)
        return m_gates->IsOpen(OPTION::REUSE_CONDITION_FLAGS) ? ReuseLoopConditionFlag(instruction) : ErrorCode::Ok();
    return m_gates->IsOpen(OPTION::SIMPLIFY_COMPARES) ? ReuseVec4SelectFlag(instruction) : ErrorCode::Ok();
}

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
    if (cursor->Kind() == IR_KIND::PAIR_SPLIT)
        return m_gates->IsOpen(OPTION::NARROW_PAIR_OPERATIONS) ? NarrowPairOperation(block, cursor, isReplaced) : ErrorCode::Ok();
    if (m_gates->IsOpen(OPTION::FOLD_PAIR_JOINS) && Optimizer().GetClient() == CLIENT::OPENCL &&
        Platform().renderCoreFamily >= RENDER_CORE_FAMILY::LOOM_C)
        return RewriteZeroExtendingPairMove(block, cursor, isReplaced);
    return ErrorCode::Ok();
}

ErrorCode CPeepholePass::DispatchVec4Alu(CBasicBlock& block, CIRPosition& cursor, bool& advances)
{
    using enum OPTION;
    const IR_OPCODE opcode = cursor->Opcode();
    const bool isUnsafe = (m_optionBits & ALLOWS_UNSAFE_MATH) != 0;
    const bool isSafeToFold = (m_optionBits & ALLOWS_UNSAFE_MATH) != 0;
    if (opcode >= VEC4_MAX_F32 && opcode <= VEC4_MIN_U32)
    {
        bool isReplaced = false;
        if (m_gates->IsOpen(FOLD_MIN_MAX_CHAINS))
        {
            TARN_TRY(FoldMinMaxChain(*cursor));
            if (m_mode == PEEPHOLE_MODE::MIDDLE)
                TARN_TRY(RewriteClampToSaturate(block, cursor, isReplaced));
        }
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
        if (m_gates->IsOpen(FUSE_MAD_TO_LERP) && HasClearFlags(*cursor) && isSafeToFold)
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
            const CIRInstruction* before = &*cursor;
            TARN_TRY(DropZeroDotProductChannels(block, cursor));
            // A move of zero that took the product's place is looked at next.
            if (&*cursor != before)
                advances = false;
        }
        if (m_gates->IsOpen(FUSE_DOT_AND_ADD) && !cursor->IsRemoved() && cursor->Opcode() == VEC4_DOT3_F32)
            TARN_TRY(FuseDotProductAndAdd(block, cursor));
        return ErrorCode::Ok();
    }
    if (IsFixedForm(*cursor) || !HasClearFlags(*cursor))
        return ErrorCode::Ok();
    if (IsAnyOf(opcode, VEC4_ADD_F32, VEC4_ADD_F64) && m_gates->IsOpen(FUSE_MAD))
    {
        const uint32_t before = GetChangeCount();
        TARN_TRY(FuseMultiplyAdd(*cursor));
        // The multiply-add is looked at again.
        if (GetChangeCount() != before)
        {
            advances = false;
            return ErrorCode::Ok();
        }
    }
    if (opcode == VEC4_ADD_F32 && m_gates->IsOpen(FUSE_HOMOGENEOUS_DOT))
        TARN_TRY(RewriteVec4AddOfOpcode180(*cursor));
    return ErrorCode::Ok();
}

ErrorCode CPeepholePass::DispatchAlu(CBasicBlock& block, CIRPosition& cursor, bool& advances)
{
    using enum OPTION;
    const CPeepholeGates& gates = *m_gates;
    const CIRInstruction& instruction = *cursor;
    const IR_OPCODE opcode = instruction.Opcode();
    const bool isEarlyOrMiddle = m_mode != PEEPHOLE_MODE::LATE;
    const bool isUnsafe = (m_optionBits & ALLOWS_UNSAFE_MATH) != 0;
    bool isReplaced = false;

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
    if (opcode == SELECT)
    {
        bool isDone = false;
        if (gates.IsOpen(SIMPLIFY_SELECTS))
            TARN_TRY(ReuseSelectConditionFlag(*cursor, isDone));
        if (isDone)
        {
            RequestRepeat();
            return ErrorCode::Ok();
        }
        const RENDER_CORE_FAMILY family = Platform().renderCoreFamily;
        if (gates.IsOpen(FUSE_ZERO_COMPARE_SELECT) && HasConditionalSelect(family) &&
            !block.Workarounds().Has(WORKAROUND::NO_SELECT_BY_ZERO_COMPARE))
        {
            TARN_TRY(RewriteSelectOfZeroCompare(block, cursor, isReplaced));
            if (isReplaced)
            {
                // The conditional select stands right before the old one; it is looked at next.
                cursor = cursor.Previous();
                advances = false;
            }
        }
        return ErrorCode::Ok();
    }
    if (IsMinMaxOpcode(opcode))
    {
        if (gates.IsOpen(FOLD_MIN_MAX_CHAINS))
        {
            TARN_TRY(FoldMinMaxChain(*cursor));
            if (m_mode == PEEPHOLE_MODE::MIDDLE)
                TARN_TRY(RewriteClampToSaturate(block, cursor, isReplaced));
        }
        return ErrorCode::Ok();
    }
    if (IsAnyOf(opcode, MUL_F32, DIV_F32))
    {
        if (gates.IsOpen(CANCEL_MULTIPLY_DIVIDE) && HasClearFlags(instruction) &&
            (m_optionBits & g_cCancellationLiberties) == g_cCancellationLiberties)
            TARN_TRY(CancelMultiplyAndDivide(block, cursor, isReplaced));
        if (!isReplaced && opcode == MUL_F32 && gates.IsOpen(MULTIPLY_BY_RECIPROCAL_TO_DIVIDE) &&
            !instruction.HasFlag(INSTRUCTION_FLAG::SIDE_EFFECTS) && !instruction.HasFlag(INSTRUCTION_FLAG::PINNED))
            TARN_TRY(RewriteMultiplyByReciprocal(block, cursor, isReplaced));
        return ErrorCode::Ok();
    }
    if (opcode == MOV)
    {
        bool isDone = false;
        return HasClearFlags(instruction) && gates.IsOpen(CONVERT_TO_RAW_MOVES)
                   ? ConvertMoveToRawMove(block, cursor, isDone, isReplaced)
                   : ErrorCode::Ok();
    }
    if (opcode >= U32_TO_I32 && opcode <= U8_TO_U16)
        return DispatchConversion(block, cursor);
    if (opcode == POW_F32)
        return HasClearFlags(instruction) && gates.IsOpen(EXPAND_CONSTANT_POWER) ? RewriteConstantPower(block, cursor)
                                                                                 : ErrorCode::Ok();
    if (opcode == RCP_F32)
    {
        if (HasClearFlags(instruction) && gates.IsOpen(FOLD_RECIPROCAL_OF_ROOT))
            TARN_TRY(FoldReciprocalOfRoot(block, cursor, isReplaced));
        return ErrorCode::Ok();
    }
    if (opcode == SHL)
    {
        if (gates.IsOpen(SHIFT_PAIR_TO_MASK))
            TARN_TRY(RewriteShiftPairToMask(block, cursor, isReplaced));
        return ErrorCode::Ok();
    }
    if (IsAnyOf(opcode, AND, AND_I64))
        return gates.IsOpen(REMOVE_SHIFT_AMOUNT_MASK) ? RemoveShiftAmountMask(*cursor) : ErrorCode::Ok();
    if (IsAnyOf(opcode, SHR, ASR))
    {
        if (m_mode != PEEPHOLE_MODE::EARLY && gates.IsOpen(FUSE_ROUNDING_AVERAGE))
            TARN_TRY(RewriteRoundingAverage(block, cursor, isReplaced));
        return ErrorCode::Ok();
    }
    if (opcode == MAD_F32)
    {
        // Regrouping the products rounds them otherwise: the liberty of unsafe math has to allow it.
        bool isDone = false;
        if (HasClearFlags(instruction) && gates.IsOpen(FACTOR_MAD_CHAINS) && isUnsafe)
            TARN_TRY(FactorMultiplyAddChain(block, cursor, isDone));
        if (isDone)
        {
            advances = false;
            return ErrorCode::Ok();
        }
        if (HasClearFlags(instruction) && isEarlyOrMiddle && isUnsafe)
        {
            const uint32_t before = GetChangeCount();
            if (gates.IsOpen(FUSE_MAD_TO_LERP))
                TARN_TRY(RewriteMadToLerp(*cursor));
            // The interpolation is looked at again.
            if (GetChangeCount() != before)
            {
                advances = cursor->Opcode() != LERP_F32;
                return ErrorCode::Ok();
            }
            TARN_TRY(RewriteMaskMadToSelect(block, cursor, isReplaced));
        }
        return ErrorCode::Ok();
    }
    if (opcode == ADD_F32 && HasClearFlags(instruction) && !IsFixedForm(instruction))
    {
        if (gates.IsOpen(SUBTRACT_FRACTION_TO_FLOOR))
            TARN_TRY(RewriteSubtractFractionToRoundDown(block, cursor, isReplaced));
        if (!isReplaced && gates.IsOpen(FUSE_MAD))
        {
            const uint32_t before = GetChangeCount();
            TARN_TRY(FuseMultiplyAdd(*cursor));
            // The multiply-add is looked at again.
            if (GetChangeCount() != before)
            {
                advances = false;
                return ErrorCode::Ok();
            }
        }
        if (!isReplaced && gates.IsOpen(FOLD_ADD_OF_SCALED_SELF))
            TARN_TRY(FoldAddOfDoubledSelf(block, cursor, isReplaced));
        if (!isReplaced && gates.IsOpen(FOLD_ADD_OF_SCALED_SELF))
            TARN_TRY(FoldAddOfScaledSelf(block, cursor, isReplaced));
        return ErrorCode::Ok();
    }
    if (opcode == ADD_F64)
    {
        if (HasClearFlags(instruction) && !IsFixedForm(instruction) && gates.IsOpen(FUSE_MAD))
            TARN_TRY(FuseMultiplyAdd(*cursor));
        return ErrorCode::Ok();
    }
    return ErrorCode::Ok();
}

} // namespace TARN
