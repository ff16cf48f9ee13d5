/*
 * Lowers 64-bit float operations on the vec4 path to native instructions. Initialize lays out the
 * operands, with a second destination for conversions and a flag destination for the nonzero
 * select. EmitNative then either runs a conversion through that second destination, or repeats one
 * native instruction for each pass that CDoublePass counts. The free functions at the top work on
 * swizzles and masks in units of channel pairs, because one value fills two channels.
 */
#include "ir/kinds/vec4_alu/vec4_alu64_instruction.h"

#include "ir/kinds/vec4_alu/vec4_lowering.h"
#include "ir/lowering/raw_moves.h"

#include <algorithm>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

constexpr uint32_t g_cFirstPair = 0x3, g_cSecondPair = 0xC;

/// Both channels of each value of which `mask` has one.
uint32_t WholePairs(uint32_t mask)
{
    // One channel is enough to bring in its pair: 0x1 gives 0x3, 0x6 touches both pairs and gives
    // 0xF, and 0 stays 0.
    return (mask & g_cFirstPair ? g_cFirstPair : 0) | (mask & g_cSecondPair ? g_cSecondPair : 0);
}

/// Channels up to the first of `mask` select x, and those after it z.
uint8_t UpToFirstFromX(uint32_t mask)
{
    // For a mask of y and w (0xA) the first channel is 1, so x and y select x while z and w select
    // z. The first channel kept thus gets the first converted value and the later one the second.
    // An empty mask counts as 32 and selects x everywhere.
    const auto first = static_cast<uint32_t>(std::countr_zero(mask));
    const auto select = [&](uint32_t channel) { return channel <= first ? 0u : 2u; };
    return PackSwizzle(select(0), select(1), select(2), select(3));
}

} // namespace

bool NamesWholePairs(uint8_t swizzle, uint8_t channels)
{
    for (uint32_t first = 0; first < 4; first += 2)
    {
        // A pair is skipped only if neither of its channels is asked for; one channel is enough to
        // have both selectors checked. The swizzle x, y, z, z passes for channels 0x3 and fails
        // for 0x4.
        if ((channels >> first & 3) == 0)
            continue;
        const uint32_t low = swizzle >> (2 * first) & 3;
        const uint32_t high = swizzle >> (2 * first + 2) & 3;
        // An even selector starts a pair, so x, y and z, w pass, while y, z fails on the first
        // test and x, x on the second.
        if (low % 2 != 0 || high != low + 1)
            return false;
    }
    return true;
}

uint8_t RepeatKeptPair(uint8_t swizzle, uint8_t channels)
{
    if (NamesWholePairs(swizzle, 0xF))
        return swizzle;
    // Each half of the swizzle holds the two selectors of one pair. For z, w, w, w (0xFE) with
    // channels 0x3, low is 0xE and the result is 0xEE, which is z, w, z, w.
    const uint32_t low = swizzle & 0xF;
    const uint32_t high = swizzle >> 4 & 0xF;
    const bool keepsLow = (channels & 0x3) != 0;
    const bool keepsHigh = (channels & 0xC) != 0;
    if (keepsLow && !keepsHigh)
        return static_cast<uint8_t>(low | low << 4);
    if (keepsHigh && !keepsLow)
        return static_cast<uint8_t>(high | high << 4);
    // With both pairs kept, or none, there is no pair to replace, and the swizzle goes back as it
    // came, even if it names a broken pair.
    return swizzle;
}

ErrorCode CIRVec4Alu64Instruction::Initialize(uint32_t registerCount)
{
    switch (Opcode())
    {
    case VEC4_MOV_F64:
    case VEC4_ADD_F64: return AllocateUnpredicable(registerCount);
    case VEC4_MUL_F64:
    case VEC4_MAD_F64:
    case VEC4_MIN_F64:
    case VEC4_MAX_F64: return AllocateUnpredicable(1);
    // Source 0 is the value tested, and sources 1 and 2 are the candidates. The flag destination
    // carries the test's outcome from EmitZeroTest to EmitDoubleOp.
    case VEC4_SELECT_NONZERO_F64: return AllocateOperands({.sources = 3, .destinations = 1, .flagDestinations = 1}, 1);
    case VEC4_SELECT_F64: return AllocateOperands({.sources = 2, .flagSources = 1, .destinations = 1}, 1);
    default: return IsConversion() ? AllocateUnpredicable(1, 2) : TARN_FAIL("no case for this opcode");
    }
}

ErrorCode CIRVec4Alu64Instruction::EmitNative(CNativeKernel& kernel) const
{
    const CVec4Lowering lower(*this, kernel);
    // The emitters below apply no instruction predicate. VEC4_SELECT_F64 reads its condition from
    // the flag source instead, which is an operand and doesn't make the instruction predicated.
    TARN_REQUIRE(!IsPredicated() && CountImmediateSources() == 0);
    if (IsConversion())
    {
        TARN_TRY(Operation().sourceType == IR_TYPE::F64 ? EmitDoubleToSingle(lower) : EmitSingleToDouble(lower));
        return lower.CopyOldValuesAfter();
    }
    // The test comes before the passes because each of them reads the flag it writes.
    if (Opcode() == VEC4_SELECT_NONZERO_F64)
        TARN_TRY(EmitZeroTest(lower));
    for (uint32_t pass = 0; pass < CDoublePass::CountFor(*this); ++pass)
        TARN_TRY(EmitDoubleOp(lower, pass));
    return lower.CopyOldValuesAfter();
}

ErrorCode CIRVec4Alu64Instruction::EmitDoubleOp(const CVec4Lowering& lower, uint32_t passIndex) const
{
    const CDoublePass pass(lower, passIndex);
    const CNativeEmitter emit = pass.Result();
    const CNativeOperand channels = pass.Register(0).Mask(Destination(0).WriteMask());
    const CNativeOperand pairs = channels.Mask(WholePairs(Destination(0).WriteMask()));
    const auto ternary = [&](uint32_t index) { return pass.Source(index).VerticalStride(4); };
    switch (Opcode())
    {
    case VEC4_MOV_F64: return emit.Mov(pairs, pass.Source(0));
    case VEC4_ADD_F64: return emit.Add(pairs, pass.Source(0), pass.Source(1));
    case VEC4_MUL_F64: return emit.Mul(pairs, pass.Source(0), pass.Source(1));
    // The native instruction takes the addend first, and in the IR that is source 2.
    case VEC4_MAD_F64: return emit.Mad(channels, ternary(2), ternary(0), ternary(1));
    case VEC4_MIN_F64: return emit.Condition(CONDITIONAL_MODIFIER::LESS).Sel(channels, pass.Source(0), pass.Source(1));
    case VEC4_MAX_F64: return emit.Condition(CONDITIONAL_MODIFIER::GREATER_EQUAL).Sel(channels, pass.Source(0), pass.Source(1));
    case VEC4_SELECT_F64:
        return emit.Predicate(FlagSource().Register(), IsPredicateInverted()).Sel(pairs, pass.Source(0), pass.Source(1));
    // The flag is set where the condition is zero, so source 2 goes first as the operand taken
    // under a set flag, and source 1 is left for nonzero.
    case VEC4_SELECT_NONZERO_F64: return emit.Predicate(FlagDestination().Register()).Sel(pairs, pass.Source(2), pass.Source(1));
    default: return TARN_FAIL("no case for this opcode");
    }
}

// The conditions of the two values are the first two channels of source 0.
ErrorCode CIRVec4Alu64Instruction::EmitZeroTest(const CVec4Lowering& lower) const
{
    constexpr uint32_t channelX = 1, channelZ = 4;
    const uint32_t first = Source(0).SwizzleOf(0), second = Source(0).SwizzleOf(1);
    // If source 0 selects x and y, a mask with channel x gives x, y, x, y, and one with z but not
    // x gives y in all four channels. A mask with neither keeps the identity.
    uint8_t swizzle = g_cIdentitySwizzle;
    if (Destination(0).WriteMask() & channelX)
        swizzle = PackSwizzle(first, second, first, second);
    else if (Destination(0).WriteMask() & channelZ)
        swizzle = PackSwizzle(second, second, second, second);
    // The comparison is on unsigned dwords, so a condition with any bit set counts as nonzero. Its
    // result goes to the null register, as only the flag is wanted.
    return CompareIntoFlag(lower.MaskedVectors(), CONDITIONAL_MODIFIER::EQUAL, FlagDestination().Register())
        .Cmp(Null(), lower.Vec4Source(0, NATIVE_TYPE::UD).Swizzle(swizzle), Imm(0u));
}

// The converted values land in channels x and z.
ErrorCode CIRVec4Alu64Instruction::EmitDoubleToSingle(const CVec4Lowering& lower) const
{
    const CNativeOperand scratch = lower.DestinationBase(1).As(ResultType());
    for (uint32_t index = 0; index < CDoublePass::CountFor(*this); ++index)
    {
        const CDoublePass pass(lower, index);
        // The passes write to scratch because their results lie a pair apart. The move after the
        // loop packs them into the channels of the write mask, and needs all passes done.
        TARN_TRY(pass.Vectors().Mov(pass.Advanced(scratch), pass.Source(0)));
    }
    const uint32_t mask = Destination(0).WriteMask();
    return lower.Saturated(lower.MaskedVectors())
        .Mov(lower.Vec4Destination(0, ResultType()), scratch.Swizzle(TakeFromPairsInTurn(mask, UpToFirstFromX(mask))));
}

// The conversion reads channels x and z.
ErrorCode CIRVec4Alu64Instruction::EmitSingleToDouble(const CVec4Lowering& lower) const
{
    const CNativeOperand scratch = lower.DestinationBase(1).As(SourceType());
    // The singles are spread out before any pass reads them. The move ignores the execution mask,
    // which the scratch allows: destination 1 is dedicated, and GetExecutionGroupCode reports such
    // a destination as written in all lanes.
    TARN_TRY(lower.MaskedVectors().NoMask().Mov(scratch, lower.Vec4Source(0, SourceType()).Swizzle(SpreadToPairs(Source(0)))));
    for (uint32_t index = 0; index < CDoublePass::CountFor(*this); ++index)
    {
        const CDoublePass pass(lower, index);
        TARN_TRY(pass.Result().Mov(pass.Register(0).Mask(Destination(0).WriteMask()), pass.Advanced(scratch)));
    }
    return ErrorCode::Ok();
}

} // namespace TARN
