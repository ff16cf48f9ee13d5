// Rewrites of the vec4 dot products driven by known constants: channels that multiply by a known zero drop out, unless
// the other factor is a known infinity or NaN; a known one in a four-channel product makes it the homogeneous form; and a
// three-channel product plus the fourth channel of one factor whose partner is one becomes a four-channel product.
#include "ir/builder.h"
#include "ir/def_use.h"
#include "ir/kinds/vec4_alu/vec4_alu_instruction.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/peephole/peephole_pass.h"
#include "support/float_formats.h"

namespace TARN
{
namespace
{

using enum IR_OPCODE;

uint32_t GetDotChannelCount(IR_OPCODE opcode)
{
    switch (opcode)
    {
    case VEC4_DOT2_F32: return 2;
    case VEC4_DOT3_F32: return 3;
    case VEC4_DOT4_F32: return 4;
    default: return 0;
    }
}

uint32_t GetSelector(uint8_t swizzle, uint32_t channel)
{
    return swizzle >> (2 * channel) & 3;
}

uint8_t SetSelector(uint8_t swizzle, uint32_t channel, uint32_t selector)
{
    const uint32_t shift = 2 * channel;
    return static_cast<uint8_t>((swizzle & ~(3u << shift)) | (selector & 3) << shift);
}

/// Drops channel `channel` by moving the selectors of the later ones down by one place.
uint8_t DropChannel(uint8_t swizzle, uint32_t channel, uint32_t count)
{
    for (uint32_t later = channel; later + 1 < count; ++later)
        swizzle = SetSelector(swizzle, later, GetSelector(swizzle, later + 1));
    return swizzle;
}

uint8_t ExchangeChannels(uint8_t swizzle, uint32_t first, uint32_t second)
{
    const uint32_t selector = GetSelector(swizzle, first);
    swizzle = SetSelector(swizzle, first, GetSelector(swizzle, second));
    return SetSelector(swizzle, second, selector);
}

uint8_t Replicate(uint8_t swizzle)
{
    const uint32_t selector = GetSelector(swizzle, 0);
    return static_cast<uint8_t>(selector * 0x55);
}

/// The channels of a register that a swizzle reads in the channels of a write mask.
uint32_t GetReadChannels(uint8_t swizzle, uint32_t writeMask)
{
    uint32_t read = 0;
    for (uint32_t channel = 0; channel < 4; ++channel)
    {
        if (writeMask >> channel & 1)
            read |= 1u << GetSelector(swizzle, channel);
    }
    return read;
}

} // namespace

bool CPeepholePass::IsChannelConstant(const CIRInstruction& instruction, uint32_t source, uint32_t channel, uint32_t value) const
{
    uint32_t known = 0;
    return GetSourceChannelConstant(instruction, source, GetSelector(instruction.Source(source).Swizzle(), channel), known) &&
           known == value;
}

ErrorCode CPeepholePass::DropZeroDotProductChannels(CBasicBlock& block, CIRPosition& cursor)
{
    CIRInstruction& dot = *cursor;
    const uint32_t count = GetDotChannelCount(dot.Opcode());
    if (count == 0 || dot.GetSourceCount() < 2)
        return ErrorCode::Ok();
    uint8_t first = dot.Source(0).Swizzle();
    uint8_t second = dot.Source(1).Swizzle();
    uint32_t left = count;
    for (uint32_t channel = 0; channel < left;)
    {
        uint32_t a = 0;
        uint32_t b = 0;
        const bool isAKnown = GetSourceChannelConstant(dot, 0, GetSelector(first, channel), a);
        const bool isBKnown = GetSourceChannelConstant(dot, 1, GetSelector(second, channel), b);
        // A zero times an unknown factor is taken as zero, but not times a factor known to be an infinity or a NaN, whose
        // product is the machine's NaN.
        const auto dropsProduct = [](bool isZeroKnown, uint32_t zero, bool isOtherKnown, uint32_t other) {
            return isZeroKnown && IsFloatZero(zero) && !(isOtherKnown && IsFloatInfinityOrNaN(other));
        };
        if (!dropsProduct(isAKnown, a, isBKnown, b) && !dropsProduct(isBKnown, b, isAKnown, a))
        {
            ++channel;
            continue;
        }
        first = DropChannel(first, channel, left);
        second = DropChannel(second, channel, left);
        --left;
    }
    if (left != count)
    {
        if (left == 0)
        {
            // Nothing is left to add: the result is zero. A predicated product keeps its lanes through its predicate,
            // which the move would have to take over; it stays.
            if (KeepsOldValue(dot))
                return ErrorCode::Ok();
            CountChange();
            SIROperand destination = dot.Destination(0);
            destination.SetDataType(IR_TYPE::F32);
            CRefPtr<CIRVec4AluInstruction> made;
            TARN_TRY(BuilderLike(block, cursor, dot).Vec4Alu(VEC4_MOV, destination, {IRImmediate(0u)}, &made));
            CopyInstructionHeader(*made, dot);
            RetireInstruction(dot);
            cursor = cursor.Previous();
            return ErrorCode::Ok();
        }
        CountChange();
        const IR_OPCODE opcodes[] = {VEC4_MUL_F32, VEC4_DOT2_F32, VEC4_DOT3_F32};
        dot.SetOpcode(opcodes[left - 1]);
        if (left == 1)
        {
            first = Replicate(first);
            second = Replicate(second);
        }
        dot.Source(0).SetSwizzle(first);
        dot.Source(1).SetSwizzle(second);
        return ErrorCode::Ok();
    }
    if (dot.Opcode() != VEC4_DOT4_F32)
        return ErrorCode::Ok();
    // A factor that is one in a channel makes the product the homogeneous one, which adds the other factor's fourth channel
    // as it is read: a negated one would be -1.0 in a raw read, and an absolute one reads 1.0 only without a negation.
    for (uint32_t channel = 0; channel < 4; ++channel)
    {
        uint32_t holder = 2;
        if (IsChannelConstant(dot, 0, channel, g_cFloatOne))
            holder = 0;
        else if (IsChannelConstant(dot, 1, channel, g_cFloatOne))
            holder = 1;
        if (holder == 2)
            continue;
        if (dot.Source(holder).IsNegated())
            return ErrorCode::Ok();
        dot.SetOpcode(VEC4_DOT_HOMOGENEOUS_F32);
        if (channel != 3)
        {
            dot.Source(0).SetSwizzle(ExchangeChannels(dot.Source(0).Swizzle(), channel, 3));
            dot.Source(1).SetSwizzle(ExchangeChannels(dot.Source(1).Swizzle(), channel, 3));
        }
        if (holder == 1)
            dot.SwapSources(0, 1);
        CountChange();
        return ErrorCode::Ok();
    }
    return ErrorCode::Ok();
}

ErrorCode CPeepholePass::FuseDotProductAndAdd(CBasicBlock& block, CIRPosition cursor)
{
    const CIRInstruction& dot = *cursor;
    if (dot.Opcode() != VEC4_DOT3_F32 || dot.GetSourceCount() < 2 || IsFixedForm(dot))
        return ErrorCode::Ok();
    const uint32_t result = dot.Destination(0).Register();
    // The factor whose fourth channel is one, read as it stands.
    uint32_t one = 2;
    if (IsChannelConstant(dot, 1, 3, g_cFloatOne))
        one = 1;
    else if (IsChannelConstant(dot, 0, 3, g_cFloatOne))
        one = 0;
    if (one == 2 || dot.Source(one).IsNegated())
        return ErrorCode::Ok();
    const SIROperand& other = dot.Source(1 - one);
    const uint32_t fourth = GetSelector(other.Swizzle(), 3);
    for (CIRInstruction& user : Chains().BeginUses(result))
    {
        if (user.IsRemoved() || user.Opcode() != VEC4_ADD_F32 || user.Kind() != dot.Kind() || user.Block() != &block ||
            user.GetDestinationCount() != 1 || user.Width() != dot.Width() || KeepsOldValue(user) ||
            user.Destination(0).WriteMask() != dot.Destination(0).WriteMask())
            continue;
        const uint32_t mask = user.Destination(0).WriteMask();
        uint32_t read = 2;
        if (user.Source(0).IsRegister(result) && !user.Source(0).IsImmediate())
            read = 0;
        else if (user.Source(1).IsRegister(result) && !user.Source(1).IsImmediate())
            read = 1;
        if (read == 2 || user.Source(read).HasModifier() || GetReadChannels(user.Source(read).Swizzle(), mask) != mask)
            continue;
        // The added value is the other factor's fourth channel in every written channel, with the factor's modifiers.
        const SIROperand& added = user.Source(1 - read);
        SIROperand expected = other;
        expected.SetSwizzle(added.Swizzle());
        bool readsFourth = added == expected;
        for (uint32_t channel = 0; channel < 4 && readsFourth; ++channel)
            readsFourth = !(mask >> channel & 1) || GetSelector(added.Swizzle(), channel) == fourth;
        if (!readsFourth)
            continue;
        CIRPosition position = cursor;
        while (position != block.end() && &*position != &user)
            ++position;
        if (position == block.end())
            continue;
        CRefPtr<CIRVec4AluInstruction> made;
        TARN_TRY(
            BuilderLike(block, position, dot).Vec4Alu(VEC4_DOT4_F32, user.Destination(0), {dot.Source(0), dot.Source(1)}, &made));
        CopyInstructionHeader(*made, dot);
        RetireInstruction(user);
        CountChange();
        return ErrorCode::Ok();
    }
    return ErrorCode::Ok();
}

} // namespace TARN
