// Rewrites that cancel a multiply against a divide by the same constant: (x / c) * c and (x * c) / c are x, its sign
// following the negations on the way. Readers of the result read x's register where they can; otherwise a move of x takes
// the instruction's place.
#include "ir/def_use.h"
#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/vec4_alu/vec4_alu_instruction.h"
#include "optimizer/peephole/arithmetic/operand_builders.h"
#include "optimizer/peephole/peephole_pass.h"
#include "support/float_formats.h"

namespace TARN
{
namespace
{

using enum IR_OPCODE;

bool IsDivide(IR_OPCODE opcode)
{
    return IsAnyOf(opcode, DIV_F32, VEC4_DIV_F32);
}

bool IsMultiply(IR_OPCODE opcode)
{
    return IsAnyOf(opcode, MUL_F32, VEC4_MUL_F32);
}

} // namespace

bool CPeepholePass::SourcesAreEqualConstantsUpToSign(const CIRInstruction& first, const CIRInstruction& second,
                                                     uint32_t firstSource, uint32_t secondSource) const
{
    // Compared without their negations, which the caller counts.
    const auto read = [&](const CIRInstruction& holder, uint32_t source, uint32_t channel, uint32_t& value) {
        const SIROperand& operand = holder.Source(source);
        if (holder.Kind() != IR_KIND::VEC4_ALU)
        {
            if (!GetSourceConstant(holder, source, value))
                return false;
            value ^= operand.IsNegated() ? g_cFloatSignBit : 0;
            return true;
        }
        if (!GetSourceChannelConstant(holder, source, operand.SwizzleOf(channel), value))
            return false;
        value &= operand.IsAbsolute() ? ~g_cFloatSignBit : ~0u;
        return true;
    };
    const uint8_t mask = first.Kind() == IR_KIND::VEC4_ALU ? first.Destination(0).WriteMask() : 1;
    for (uint32_t channel = 0; channel < 4; ++channel)
    {
        if ((mask >> channel & 1) == 0)
            continue;
        uint32_t left = 0;
        uint32_t right = 0;
        if (!read(first, firstSource, channel, left) || !read(second, secondSource, channel, right) || left != right ||
            !IsFloatNormal(left))
            return false;
    }
    return true;
}

ErrorCode CPeepholePass::CancelMultiplyAndDivide(CBasicBlock& block, CIRPosition cursor, bool& isReplaced)
{
    const CIRInstruction& instruction = *cursor;
    const bool isVec4 = instruction.Kind() == IR_KIND::VEC4_ALU;
    const bool isMultiply = IsMultiply(instruction.Opcode());
    if (!(isMultiply || IsDivide(instruction.Opcode())) || instruction.GetSourceCount() != 2 ||
        instruction.GetDestinationCount() != 1 || KeepsOldValue(instruction))
        return ErrorCode::Ok();
    // A multiply follows its second source unless that is an immediate; a divide follows its dividend.
    const uint32_t traced = isMultiply && !instruction.Source(1).IsImmediate() ? 1 : 0;
    if (isMultiply == false && instruction.Source(0).IsImmediate())
        return ErrorCode::Ok();
    std::optional<uint8_t> composed;
    const CIRInstruction* producer = FindFactorProducer(instruction, traced, composed);
    if (!producer || !(isMultiply ? IsDivide(producer->Opcode()) : IsMultiply(producer->Opcode())) || IsFixedForm(*producer) ||
        producer->GetSourceCount() != 2 || producer->Destination(0).IsSaturated() || producer->Destination(0).HasSelector() ||
        producer->Kind() != instruction.Kind())
        return ErrorCode::Ok();
    // The product or quotient is read as a value: its absolute value is another one.
    const SIROperand& read = instruction.Source(traced);
    if (read.IsAbsolute())
        return ErrorCode::Ok();
    const uint32_t other = 1 - traced;
    uint32_t matched = 2;
    if (isMultiply)
        matched = SourcesAreEqualConstantsUpToSign(instruction, *producer, other, 1) ? 1 : 2;
    else if (SourcesAreEqualConstantsUpToSign(instruction, *producer, other, 0))
        matched = 0;
    else if (SourcesAreEqualConstantsUpToSign(instruction, *producer, other, 1))
        matched = 1;
    if (matched == 2)
        return ErrorCode::Ok();
    const uint32_t valueIndex = isMultiply ? 0 : 1 - matched;
    const SIROperand& value = producer->Source(valueIndex);
    // A constant x is left to constant folding.
    if (!value.IsPresent() || value.IsImmediate())
        return ErrorCode::Ok();
    // Every negation on the way, the read of the producer's result included, changes the sign of x.
    const bool flips = (read.IsNegated() != instruction.Source(other).IsNegated()) !=
                       (producer->Source(matched).IsNegated() != value.IsNegated());
    const SIROperand& result = instruction.Destination(0);
    const bool isIdentity = !composed || *composed == g_cIdentitySwizzle;
    const bool isDirect = !flips && !value.IsImmediate() && !value.HasModifier() && !value.IsScalar() && !value.IsReplicated() &&
                          !value.HasSelector() && !value.HasNarrowView() && value.Element() == 0 &&
                          value.Swizzle() == g_cIdentitySwizzle && isIdentity && result.WritesAllChannels() &&
                          !result.IsSaturated() && !result.HasSelector() && value.RegisterCount() == result.RegisterCount();
    if (isDirect)
    {
        TARN_TRY(ReplaceAllUses(result.Register(), value.Register()));
        RetireInstruction(*cursor);
        CountChange();
        return ErrorCode::Ok();
    }
    SIROperand moved = value;
    moved.SetNegated(flips);
    if (composed)
        moved.SetSwizzle(ComposeSwizzleThrough(value.Swizzle(), *composed, result.WriteMask()));
    const CIRBuilder ir = BuilderLike(block, cursor, instruction);
    CIRInstruction* made = nullptr;
    if (isVec4)
    {
        CRefPtr<CIRVec4AluInstruction> move;
        TARN_TRY(ir.Vec4Alu(VEC4_MOV, result, {moved}, &move));
        made = move.Get();
    }
    else
    {
        CRefPtr<CIRAluInstruction> move;
        TARN_TRY(ir.Mov(result, moved, &move));
        made = move.Get();
    }
    made->SetDestinationOperand(0, result);
    made->Destination(0).SetDataType(IR_TYPE::F32);
    CopyInstructionHeader(*made, instruction);
    RetireReplaced(*cursor, isReplaced);
    return ErrorCode::Ok();
}

} // namespace TARN
