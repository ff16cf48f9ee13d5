// The comparison of 64-bit floats.
#include "ir/kinds/vec4_compare/vec4_select_instruction.h"

#include "ir/factory.h"
#include "ir/kinds/alu64/wide_lanes.h"
#include "ir/kinds/vec4_alu/vec4_lowering.h"
#include "ir/lowering/raw_moves.h"

namespace TARN
{
namespace
{

// Destination 1 of the form with a result. It first holds the two values to choose from, and each
// pass then overwrites them with its selected values.
constexpr uint32_t g_cChoices = 1;
/// A select passes the largest finite double unchanged, and its low word is the all ones that stand for true.
constexpr uint32_t g_cLargestDoubleLow = 0xFFFFFFFF, g_cLargestDoubleHigh = 0x7FEFFFFF;

} // namespace

ErrorCode CreateVec4SelectInstructionExt(CRefPtr<CIRVec4SelectInstructionExt>& made, CObjectPool& pool,
                                         const PLATFORM_STR& platform, uint32_t width, bool writesDestination)
{
    return Initialized(made,
                       SEveryGeneration<CIRVec4SelectInstructionExt>::New(pool, platform, platform, width, writesDestination));
}

bool CIRVec4SelectInstructionExt::ComparesIntoNull() const
{
    return !NeedsQwordStrides(Platform().productFamily);
}

ErrorCode CIRVec4SelectInstructionExt::Initialize()
{
    // With a result, and where the null register won't do, this makes 2 + 1 = 3: the result, the
    // choices and the discarded values. Without a result only the last of these remains, as
    // destination 0.
    const uint32_t destinations = (WritesDestination() ? 2u : 0u) + !ComparesIntoNull();
    return AllocateOperands({.sources = 2, .destinations = destinations, .flagDestinations = 1}, 1);
}

bool CIRVec4SelectInstructionExt::IsDedicatedDestination(uint32_t destination) const
{
    // Destination 0 is the real result only if one was asked for; otherwise it can only be the
    // scratch for discarded values.
    return destination < GetDestinationCount() && (destination != 0 || !WritesDestination());
}

LANE_GROUP CIRVec4SelectInstructionExt::GetExecutionGroupCode(uint32_t destination, uint32_t) const
{
    const bool isMasked = !IsNoMask() && !IsDedicatedDestination(destination) && Destination(destination).IsPresent();
    return isMasked && ChannelGroup() == 0 ? QuarterLanes(0) : LANE_GROUP::ALL;
}

ErrorCode CIRVec4SelectInstructionExt::EmitNative(CNativeKernel& kernel) const
{
    TARN_REQUIRE(Opcode() == IR_OPCODE::VEC4_CMP_F64 && CountImmediateSources() == 0);
    const CVec4Lowering lower(*this, kernel);
    const uint32_t flag = FlagDestination().Register();
    TARN_TRY(EmitTiedSourceCopy(kernel, 0));
    if (WritesDestination())
    {
        const CNativeEmitter unmasked = lower.MaskedVectors().NoMask();
        const CNativeOperand choices = lower.DestinationBase(g_cChoices);
        // Channels xy get the double for true and zw get 0.0 for false. All ones in both words
        // would be a NaN, so only the low word has them. The write is unmasked because the select
        // reads both pairs for each of its values.
        TARN_TRY(unmasked.Mov(choices.Mask("x"), Imm(g_cLargestDoubleLow)));
        TARN_TRY(unmasked.Mov(choices.Mask("y"), Imm(g_cLargestDoubleHigh)));
        TARN_TRY(unmasked.Mov(choices.Mask("zw"), Imm(0u)));
    }

    for (uint32_t index = 0; index < CDoublePass::CountFor(*this); ++index)
    {
        const CDoublePass pass(lower, index);
        const CNativeOperand discarded = ComparesIntoNull() ? Null().DF() : pass.Register(GetDestinationCount() - 1);
        TARN_TRY(CompareIntoFlag(pass.Vectors(), MapConditionCode(GetCondition()), flag)
                     .Cmp(discarded, pass.Source(0), pass.Source(1)));
        if (!WritesDestination())
            continue;
        const CNativeOperand choices = pass.Register(g_cChoices);
        // The select overwrites its own choices, which works because a second pass starts 4 dwords
        // further on and finds its constants untouched. The flag it reads was set by the
        // comparison of the same pass.
        TARN_TRY(pass.Vectors().Predicate(flag).Sel(choices, choices.Swizzle("xyxy"), choices.Swizzle("zwzw")));
    }
    if (!WritesDestination())
        return ErrorCode::Ok();
    // Only the low words are moved, 0xFFFFFFFF or 0. They lie in x and z, so for a write mask of
    // yz the swizzle becomes xxzz: y takes the first value and z the second.
    return lower.MaskedVectors().Mov(
        lower.Vec4Destination(0, NATIVE_TYPE::UD),
        lower.DestinationBase(g_cChoices).Swizzle(TakeFromPairsInTurn(Destination(0).WriteMask(), PackSwizzle(0, 2, 0, 2))));
}

} // namespace TARN
