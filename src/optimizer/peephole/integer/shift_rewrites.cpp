// Rewrites of shifts by constants: a left shift of a value shifted logically right by the same amount clears its low bits,
// which one and does; and a shift amount masked by an and that keeps every bit the shift reads, or none of them, needs no
// and.
#include "ir/def_use.h"
#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/vec4_alu/vec4_alu_instruction.h"
#include "optimizer/peephole/arithmetic/operand_builders.h"
#include "optimizer/peephole/peephole_pass.h"

namespace TARN
{
namespace
{

using enum IR_OPCODE;

constexpr uint32_t g_cAllBits = 0xFFFFFFFF;

bool IsShiftOpcode(IR_OPCODE opcode)
{
    return IsAnyOf(opcode, ASR, SHL, SHR, VEC4_ASR, VEC4_SHL, VEC4_SHR, ASR_I64, SHL_I64, SHR_I64);
}

/// The bits of the amount that a shift reads: it shifts by the amount modulo the width of the value it shifts. Nothing for
/// a width other than 32 or 64 bits.
std::optional<uint32_t> GetAmountMask(const CIRInstruction& shift)
{
    switch (GetDataTypeSizeCode(shift.GetSourceDataType(0)))
    {
    case IR_TYPE_SIZE::BITS32: return 0x1F;
    case IR_TYPE_SIZE::BITS64: return 0x3F;
    default: return std::nullopt;
    }
}

} // namespace

ErrorCode CPeepholePass::RewriteShiftPairToMask(CBasicBlock& block, CIRPosition cursor, bool& isReplaced)
{
    const CIRInstruction& shift = *cursor;
    const bool isVec4 = shift.Kind() == IR_KIND::VEC4_ALU;
    if (!IsAnyOf(shift.Opcode(), SHL, VEC4_SHL) || shift.GetSourceCount() != 2 || shift.GetDestinationCount() != 1 ||
        KeepsOldValue(shift) || shift.Source(0).IsImmediate() || !shift.Source(1).IsImmediate() ||
        shift.Source(0).HasModifier() || GetDataTypeSizeCode(shift.GetSourceDataType(0)) != IR_TYPE_SIZE::BITS32)
        return ErrorCode::Ok();
    std::optional<uint8_t> composed;
    const CIRInstruction* producer = FindFactorProducer(shift, 0, composed);
    if (!producer || !IsAnyOf(producer->Opcode(), SHR, VEC4_SHR) || IsFixedForm(*producer) || producer->GetSourceCount() != 2 ||
        producer->GetDestinationCount() != 1 || producer->Source(0).IsImmediate() || !producer->Source(1).IsImmediate() ||
        producer->Source(1).Immediate() != shift.Source(1).Immediate() ||
        producer->GetSourceDataType(1) != shift.GetSourceDataType(1) ||
        producer->GetSourceDataType(0) != shift.GetSourceDataType(0) ||
        producer->Source(0).RegisterCount() != shift.Source(0).RegisterCount() ||
        producer->Destination(0).RegisterCount() != shift.Destination(0).RegisterCount() || producer->Stamp() != shift.Stamp() ||
        !HaveEqualLowFlags(*producer, shift) || producer->Width() != shift.Width() || producer->Destination(0).IsSaturated() ||
        producer->Destination(0).HasSelector())
        return ErrorCode::Ok();
    // A modifier on the shifted value means another thing to an and.
    if (producer->Source(0).HasModifier())
        return ErrorCode::Ok();
    SIROperand value = producer->Source(0);
    if (composed)
        value.SetSwizzle(ComposeSwizzleThrough(value.Swizzle(), *composed, shift.Destination(0).WriteMask()));
    // Both shifts take their amount modulo 32.
    const SIROperand mask = SIROperand::MakeImmediate(g_cAllBits << (shift.Source(1).Immediate() % 32));
    const CIRBuilder ir = BuilderLike(block, cursor, shift);
    CIRInstruction* made = nullptr;
    if (isVec4)
    {
        CRefPtr<CIRVec4AluInstruction> andInstruction;
        TARN_TRY(ir.Vec4Alu(VEC4_AND, shift.Destination(0), {value, mask}, &andInstruction));
        made = andInstruction.Get();
    }
    else
    {
        CRefPtr<CIRAluInstruction> andInstruction;
        TARN_TRY(ir.Alu(AND, shift.Destination(0), value, mask, &andInstruction));
        made = andInstruction.Get();
    }
    made->SetDestinationOperand(0, shift.Destination(0));
    CopyInstructionHeader(*made, shift);
    RetireReplaced(*cursor, isReplaced);
    return ErrorCode::Ok();
}

ErrorCode CPeepholePass::RemoveShiftAmountMask(CIRInstruction& mask)
{
    if (!IsAnyOf(mask.Opcode(), AND, AND_I64, VEC4_AND) || mask.GetSourceSlotCount() != 2 || mask.GetSourceCount() != 2 ||
        mask.GetDestinationSlotCount() != 1 || mask.Destination(0).IsSaturated() || mask.Source(0).IsImmediate() ||
        !mask.Source(0).IsPresent() || mask.Source(0).HasModifier())
        return ErrorCode::Ok();
    uint32_t constant = 0;
    bool isVector = false;
    if (!GetSourceConstant(mask, 1, constant, &isVector) || isVector || !HasOneValueInEveryChannel(mask, 1, constant))
        return ErrorCode::Ok();
    const uint32_t result = mask.Destination(0).Register();
    for (CUseIterator use = Chains().BeginUses(result); use != use.end();)
    {
        CIRInstruction* shift = use.GetInstruction();
        use.Next();
        if (!IsShiftOpcode(shift->Opcode()) || shift->IsRemoved() || shift->GetSourceCount() != 2 ||
            !shift->Source(1).IsRegister(result) || shift->Source(1).HasModifier() || shift->Source(0).HasSelector() ||
            shift->Source(0).IsRegister(result))
            continue;
        // The amount is read whole in every lane, as the and writes it; on the vec4 path the and writes every channel.
        const SIROperand& amount = shift->Source(1);
        const bool isVec4 = shift->Kind() == IR_KIND::VEC4_ALU;
        if (amount.IsScalar() || amount.IsReplicated() || amount.HasSelector() || amount.HasNarrowView() ||
            amount.Element() != mask.Destination(0).Element() || (!isVec4 && amount.Swizzle() != mask.Source(0).Swizzle()) ||
            (isVec4 && !MaskCoversChannels(mask.Destination(0).WriteMask(), 0xF)))
            continue;
        const std::optional<uint32_t> used = GetAmountMask(*shift);
        if (!used)
            continue;
        const uint32_t kept = constant & *used;
        if (kept == 0 && !IsFixedForm(*shift))
        {
            bool isDone = false;
            TARN_TRY(ForwardUnshiftedValue(*shift, isDone));
            if (!isDone)
                continue;
            if (Chains().HasUseCount(result, 0))
                RetireInstruction(mask);
            CountChange();
            CountReport();
        }
        else if (kept == *used)
        {
            // The and keeps every bit the shift reads: the shift reads its operand. A vec4 channel c reads the and's channel
            // that the amount's swizzle picks, which holds the operand's channel that the and's own swizzle picks for it.
            const uint8_t read = amount.Swizzle();
            static_cast<void>(shift->RemoveSourceUse(1, Chains()));
            shift->Source(1) = mask.Source(0);
            if (isVec4)
                shift->Source(1).SetSwizzle(
                    ComposeSwizzleThrough(mask.Source(0).Swizzle(), read, shift->Destination(0).WriteMask()));
            TARN_TRY(Chains().AddUse(shift->Source(1).Register(), *shift));
            if (Chains().HasUseCount(result, 0))
                RetireInstruction(mask);
            CountChange();
        }
    }
    return ErrorCode::Ok();
}

bool CPeepholePass::HasOneValueInEveryChannel(const CIRInstruction& instruction, uint32_t source, uint32_t value) const
{
    // A vec4 register may be loaded a channel at a time: every channel that the source picks must hold the value.
    if (instruction.Kind() != IR_KIND::VEC4_ALU || instruction.Source(source).IsImmediate())
        return true;
    for (uint32_t channel = 0; channel < 4; ++channel)
    {
        uint32_t held = 0;
        if (!GetSourceChannelConstant(instruction, source, instruction.Source(source).SwizzleOf(channel), held) || held != value)
            return false;
    }
    return true;
}

ErrorCode CPeepholePass::ForwardUnshiftedValue(CIRInstruction& shift, bool& isDone)
{
    isDone = false;
    // A shift by zero is its first source. Its readers read that register when it is a plain whole register of the
    // shift's own type, and the shift writes all of its destination; otherwise a move of the source takes its place.
    const SIROperand& value = shift.Source(0);
    const SIROperand& result = shift.Destination(0);
    const bool isPlain = value.IsPresent() && !value.IsImmediate() && !value.HasModifier() && !value.IsScalar() &&
                         !value.IsReplicated() && !value.HasNarrowView() && value.Element() == 0 &&
                         value.Swizzle() == g_cIdentitySwizzle && !result.IsSaturated() && !result.HasSelector() &&
                         result.WritesAllChannels() && !KeepsOldValue(shift) && value.RegisterCount() == result.RegisterCount();
    if (isPlain)
    {
        TARN_TRY(ReplaceAllUses(result.Register(), value.Register()));
        RetireInstruction(shift);
        isDone = true;
        return ErrorCode::Ok();
    }
    if (shift.Kind() != IR_KIND::VEC4_ALU || IsFixedForm(shift) || shift.GetTiedSourceCount() != 0)
        return ErrorCode::Ok();
    const CIRPosition position = FindInstructionPosition(*shift.Block(), shift);
    if (position == shift.Block()->end())
        return ErrorCode::Ok();
    CRefPtr<CIRVec4AluInstruction> move;
    TARN_TRY(BuilderLike(*shift.Block(), position.Next(), shift).Vec4Alu(VEC4_MOV, result, {value}, &move));
    move->SetDestinationOperand(0, result);
    CopyInstructionHeader(*move, shift);
    RetireInstruction(shift);
    isDone = true;
    return ErrorCode::Ok();
}

} // namespace TARN
