// Rewrites of 64-bit values carried as pairs of 32-bit halves: a 64-bit operation of which only the low half is read, on
// values joined from halves, is the 32-bit operation on the low halves; and, for OpenCL from LoomC on, a join with a zero
// high half is the 64-bit conversion of the low half.
#include "compiler/target/client.h"
#include "ir/def_use.h"
#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/alu64/alu64_instruction.h"
#include "optimizer/passes/views/pair_join.h"
#include "optimizer/peephole/peephole_pass.h"

namespace TARN
{
namespace
{

using enum IR_OPCODE;

/// A 64-bit operation whose low half is the 32-bit operation on the low halves of its operands.
struct SLowHalfRow
{
    IR_OPCODE wide;
    IR_OPCODE narrow;
    bool mustNotSaturate;
};

constexpr SLowHalfRow g_cLowHalfRows[] = {
    {ADD_I64, ADD_I32, true}, {ADD_U64, ADD_U32, true}, {SUB_U64, SUB_U32, true}, {AND_I64, AND, false},
    {OR_I64, OR, false},      {SHL_I64, SHL, false},    {XOR_I64, XOR, false},
};

/// A 64-bit shift takes its amount modulo 64; from 32 on, the low half is 0.
constexpr uint32_t g_cWideShiftMask = 63;
constexpr uint32_t g_cLargestLowShift = 31;

} // namespace

ErrorCode CPeepholePass::NarrowPairOperation(CBasicBlock& block, CIRPosition cursor, bool& isReplaced)
{
    const CIRInstruction& split = *cursor;
    if (split.Opcode() != PAIR_SPLIT || split.GetDestinationCount() != 2 || split.GetSourceCount() == 0 ||
        Chains().HasMoreUsesThan(split.Destination(1).Register(), 0) || !split.Destination(0).IsPresent() ||
        split.Source(0).HasModifier() || split.Source(0).IsScalar())
        return ErrorCode::Ok();
    const CIRInstruction* wide = GetDefinition(split.Source(0));
    const SLowHalfRow* row = nullptr;
    for (const SLowHalfRow& candidate : g_cLowHalfRows)
    {
        if (wide && wide->Opcode() == candidate.wide)
            row = &candidate;
    }
    if (!row || wide->GetSourceCount() != 2 || IsFixedForm(*wide) || KeepsOldValue(*wide) ||
        (row->mustNotSaturate && wide->Destination(0).IsSaturated()) || wide->Width() != split.Width() ||
        wide->ChannelGroup() != split.ChannelGroup())
        return ErrorCode::Ok();
    const SIROperand& second = wide->Source(1);
    const bool isShift = row->wide == SHL_I64;
    if (isShift && !second.IsImmediate())
        return ErrorCode::Ok();
    // Each operand is a join of halves, or the widening of a 32-bit value, read as it is.
    const auto lowHalf = [&](const SIROperand& operand, SIROperand& low) {
        const CIRInstruction* join = GetDefinition(operand);
        if (!join || !IsAnyOf(join->Opcode(), PAIR_JOIN, U32_TO_I64) || operand.HasModifier() || operand.IsScalar() ||
            IsFixedForm(*join) || join->GetSourceCount() == 0 || join->Source(0).HasModifier())
            return false;
        low = join->Source(0);
        return true;
    };
    SIROperand first;
    SIROperand other = second;
    if (!lowHalf(wide->Source(0), first) || (!second.IsImmediate() && !lowHalf(second, other)))
        return ErrorCode::Ok();
    const bool isZero = isShift && (second.Immediate() & g_cWideShiftMask) > g_cLargestLowShift;
    if (isShift)
        other = SIROperand::MakeImmediate(second.Immediate() & g_cWideShiftMask);
    CRefPtr<CIRAluInstruction> made;
    const CIRBuilder ir = BuilderLike(block, cursor, *wide);
    if (isZero)
        TARN_TRY(ir.Mov(split.Destination(0), SIROperand::MakeImmediate(0), &made));
    else
        TARN_TRY(ir.Alu(row->narrow, split.Destination(0), first, other, &made));
    made->SetDestinationOperand(0, split.Destination(0));
    CopyInstructionHeader(*made, *wide);
    RetireReplaced(*cursor, isReplaced);
    return ErrorCode::Ok();
}

ErrorCode CPeepholePass::RewriteZeroExtendingPairMove(CBasicBlock& block, CIRPosition cursor, bool& isReplaced)
{
    const CIRInstruction& join = *cursor;
    if (join.Opcode() != PAIR_JOIN || join.GetSourceCount() != 2 || join.GetDestinationCount() == 0 || KeepsOldValue(join) ||
        !IsZeroExtendingJoin(Chains(), join))
        return ErrorCode::Ok();
    CRefPtr<CIRAlu64InstructionLoomA> made;
    TARN_TRY(CreateAlu64Instruction(made, Pool(), U32_TO_I64, Platform(), join.Width(), join.Width() * 2 / 8));
    CopyInstructionHeader(*made, join);
    made->Source(0) = join.Source(0);
    made->SetDestinationOperand(0, join.Destination(0));
    TARN_TRY(block.ReplaceInstruction(cursor, std::move(made)));
    isReplaced = true;
    CountChange();
    return ErrorCode::Ok();
}

} // namespace TARN
