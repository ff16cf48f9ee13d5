// Folding of minimum and maximum chains with constants: min(min(x, a), b) is min(x, min(a, b)), and the same for the
// maximum, on both ALU paths. The inner instruction stays for the dead-code removal.
#include "ir/def_use.h"
#include "optimizer/peephole/arithmetic/min_max_folding.h"
#include "optimizer/peephole/peephole_pass.h"
#include "support/constant_folding.h"

#include <array>
#include <bit>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

enum class ORDER : uint8_t
{
    FLOAT,
    SIGNED,
    UNSIGNED,
};

struct SMinMaxRow
{
    IR_OPCODE opcode;
    bool isMaximum;
    ORDER order;
    uint32_t bits; ///< the width in which the values compare
};

constexpr SMinMaxRow g_cMinMaxRows[] = {
    {MAX_F32, true, ORDER::FLOAT, 32},        {MAX_I32, true, ORDER::SIGNED, 32},         {MAX_U32, true, ORDER::UNSIGNED, 32},
    {MAX_I16, true, ORDER::SIGNED, 16},       {MAX_U16, true, ORDER::UNSIGNED, 16},       {MAX_I8, true, ORDER::SIGNED, 8},
    {MAX_U8, true, ORDER::UNSIGNED, 8},       {MIN_F32, false, ORDER::FLOAT, 32},         {MIN_I32, false, ORDER::SIGNED, 32},
    {MIN_U32, false, ORDER::UNSIGNED, 32},    {MIN_I16, false, ORDER::SIGNED, 16},        {MIN_U16, false, ORDER::UNSIGNED, 16},
    {MIN_I8, false, ORDER::SIGNED, 8},        {MIN_U8, false, ORDER::UNSIGNED, 8},        {VEC4_MAX_F32, true, ORDER::FLOAT, 32},
    {VEC4_MAX_I32, true, ORDER::SIGNED, 32},  {VEC4_MAX_U32, true, ORDER::UNSIGNED, 32},  {VEC4_MIN_F32, false, ORDER::FLOAT, 32},
    {VEC4_MIN_I32, false, ORDER::SIGNED, 32}, {VEC4_MIN_U32, false, ORDER::UNSIGNED, 32},
};

const SMinMaxRow* FindMinMaxRow(IR_OPCODE opcode)
{
    for (const SMinMaxRow& row : g_cMinMaxRows)
    {
        if (row.opcode == opcode)
            return &row;
    }
    return nullptr;
}

/// The low `bits` bits, sign- or zero-extended.
uint32_t Extend(uint32_t value, uint32_t bits, bool isSigned)
{
    if (bits == 32)
        return value;
    const uint32_t mask = (1u << bits) - 1;
    const uint32_t low = value & mask;
    const uint32_t sign = 1u << (bits - 1);
    return isSigned && (low & sign) != 0 ? low | ~mask : low;
}

} // namespace

std::optional<uint32_t> FoldMinMaxConstants(IR_OPCODE opcode, uint32_t a, uint32_t b)
{
    const SMinMaxRow* row = FindMinMaxRow(opcode);
    if (!row)
        return std::nullopt;
    if (row->order == ORDER::FLOAT)
        return row->isMaximum ? FoldFloatMax(false, a, b) : FoldFloatMin(false, a, b);
    const bool isSigned = row->order == ORDER::SIGNED;
    const uint32_t left = Extend(a, row->bits, isSigned);
    const uint32_t right = Extend(b, row->bits, isSigned);
    const bool isLeftLess = isSigned ? static_cast<int32_t>(left) < static_cast<int32_t>(right) : left < right;
    return row->isMaximum ? (isLeftLess ? right : left) : (isLeftLess ? left : right);
}

bool CPeepholePass::FoldVec4MinMaxConstants(const CIRInstruction& instruction, uint32_t source, const CIRInstruction& inner,
                                            uint32_t innerSource, uint32_t& value, bool& isKept)
{
    isKept = false;
    std::array<uint32_t, 4> folded = {};
    const uint8_t mask = instruction.Destination(0).WriteMask();
    std::optional<uint32_t> common;
    bool isCommon = true;
    for (uint32_t channel = 0; channel < 4; ++channel)
    {
        if ((mask >> channel & 1) == 0)
            continue;
        // Each constant is read in the channel that its own source picks; the inner one's channel c is the outer one's,
        // since the outer result reads the inner one without a swizzle.
        uint32_t outerValue = 0;
        uint32_t innerValue = 0;
        if (!GetSourceChannelConstant(instruction, source, instruction.Source(source).SwizzleOf(channel), outerValue) ||
            !GetSourceChannelConstant(inner, innerSource, inner.Source(innerSource).SwizzleOf(channel), innerValue))
            return false;
        const std::optional<uint32_t> result = FoldMinMaxConstants(instruction.Opcode(), outerValue, innerValue);
        if (!result)
            return false;
        folded[channel] = *result;
        isCommon = isCommon && (!common || *common == *result);
        common = *result;
    }
    if (!common)
        return false;
    if (isCommon)
    {
        value = *common;
        return true;
    }
    // Channels that differ go back into the constant load that feeds the outer source, when nothing else reads it and it
    // is read channel for channel.
    const SIROperand& read = instruction.Source(source);
    if (!IsAnyOf(instruction.Opcode(), VEC4_MAX_F32, VEC4_MIN_F32) || read.IsImmediate() || !read.IsPresent() ||
        read.Swizzle() != g_cIdentitySwizzle)
        return false;
    CIRInstruction* load = GetDefinition(read);
    if (!load || load->Opcode() != VEC4_MOV_PACKED_IMM_F32 || load->GetSourceCount() == 0 || IsFixedForm(*load) ||
        load->Destination(0).IsSaturated() || !Chains().HasUseCount(read.Register(), 1) ||
        !MaskCoversChannels(load->Destination(0).WriteMask(), mask))
        return false;
    std::array<float, 4> values = UnpackVectorFloatImmediate(load->Source(0).Immediate());
    for (uint32_t channel = 0; channel < 4; ++channel)
    {
        if ((mask >> channel & 1) != 0)
            values[channel] = std::bit_cast<float>(folded[channel]);
    }
    uint32_t packed = 0;
    if (!PackVectorFloatImmediate(packed, values))
        return false;
    load->Source(0).SetImmediate(packed);
    isKept = true;
    return true;
}

ErrorCode CPeepholePass::FoldMinMaxChain(CIRInstruction& instruction)
{
    const bool isVec4 = instruction.Kind() == IR_KIND::VEC4_ALU;
    if (!FindMinMaxRow(instruction.Opcode()) || instruction.GetSourceCount() != 2 || instruction.GetDestinationCount() != 1)
        return ErrorCode::Ok();
    const auto isConstant = [&](const CIRInstruction& holder, uint32_t source) {
        uint32_t value = 0;
        if (isVec4)
        {
            // Modifiers on a vec4 constant are not applied channel by channel here.
            const SIROperand& operand = holder.Source(source);
            return !operand.HasModifier() && GetSourceChannelConstant(holder, source, operand.SwizzleOf(0), value);
        }
        return GetSourceConstant(holder, source, value);
    };
    const bool isFirstConstant = isConstant(instruction, 0);
    if (isFirstConstant == isConstant(instruction, 1))
        return ErrorCode::Ok();
    const uint32_t constant = isFirstConstant ? 0 : 1;
    const uint32_t other = 1 - constant;
    const SIROperand& read = instruction.Source(other);
    const CIRInstruction* inner = GetDefinition(read);
    if (!inner || inner->Kind() != instruction.Kind() || inner->Opcode() != instruction.Opcode() ||
        inner->GetDestinationCount() != 1 || inner->GetSourceCount() != 2 || inner->Destination(0).IsSaturated() ||
        IsFixedForm(*inner) || inner->Width() != instruction.Width() || inner->ChannelGroup() != instruction.ChannelGroup())
        return ErrorCode::Ok();
    // The inner result is read as it stands, whole: a modifier, a scalar or a part of the register reads another value.
    if (read.HasModifier() || read.IsScalar() || read.IsReplicated() || read.HasSelector() || read.HasNarrowView() ||
        read.Element() != inner->Destination(0).Element() || inner->Destination(0).HasSelector())
        return ErrorCode::Ok();
    const bool isInnerFirstConstant = isConstant(*inner, 0);
    if (isInnerFirstConstant == isConstant(*inner, 1))
        return ErrorCode::Ok();
    const uint32_t innerConstant = isInnerFirstConstant ? 0 : 1;
    const uint32_t innerOther = 1 - innerConstant;
    // Every written channel reads the same channel of the inner result, which the inner one writes.
    const uint8_t mask = instruction.Destination(0).WriteMask();
    uint8_t needed = 0;
    for (uint32_t channel = 0; channel < 4; ++channel)
    {
        if ((mask >> channel & 1) == 0)
            continue;
        if (read.SwizzleOf(channel) != channel)
            return ErrorCode::Ok();
        needed |= static_cast<uint8_t>(1u << channel);
    }
    if (!MaskCoversChannels(inner->Destination(0).WriteMask(), needed))
        return ErrorCode::Ok();
    // On the vec4 path the inner one's other operand is read in the outer one's channels: its swizzle serves as it is.
    uint32_t value = 0;
    bool isKept = false;
    if (isVec4)
    {
        if (!FoldVec4MinMaxConstants(instruction, constant, *inner, innerConstant, value, isKept))
            return ErrorCode::Ok();
    }
    else
    {
        uint32_t outerValue = 0;
        uint32_t innerValue = 0;
        static_cast<void>(GetSourceConstant(instruction, constant, outerValue));
        static_cast<void>(GetSourceConstant(*inner, innerConstant, innerValue));
        const std::optional<uint32_t> folded = FoldMinMaxConstants(instruction.Opcode(), outerValue, innerValue);
        if (!folded)
            return ErrorCode::Ok();
        value = *folded;
    }
    const SIROperand operand = inner->Source(innerOther);
    TARN_TRY(instruction.RemoveFromDefUse(Chains()));
    if (!isKept)
        instruction.Source(constant).SetImmediate(value);
    instruction.Source(other) = operand;
    if (instruction.Source(0).IsImmediate())
        instruction.SwapSources(0, 1);
    CountChange();
    return instruction.RecordDefsAndUses(Chains());
}

} // namespace TARN
