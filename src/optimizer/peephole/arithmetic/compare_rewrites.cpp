// Rewrites of SIMD comparisons: arithmetic moves out of a comparison with a constant, a comparison of a comparison's mask
// reads the first comparison's flag, and comparisons of squares compare the value itself. Float forms that would change
// the answer for a NaN, an infinity, a rounding or a denormal run only under the liberties that allow it.
#include "compiler/target/client.h"
#include "il/comparison.h"
#include "ir/def_use.h"
#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/compare/compare_instruction.h"
#include "optimizer/peephole/arithmetic/operand_builders.h"
#include "optimizer/peephole/peephole_pass.h"
#include "support/float_formats.h"

#include <bit>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

constexpr uint32_t g_cAllOnes = 0xFFFFFFFF;
/// How deep the boolean-mask test follows logic operations.
constexpr uint32_t g_cMaskDepth = 8;

// Includes the NaN comparison; rewrites that cannot handle it exclude CMP_NAN_F32 themselves.
bool IsComparison(IR_OPCODE opcode)
{
    return IsAnyOf(opcode, CMP_F32, CMP_NAN_F32, CMP_I32, CMP_U32);
}

// Zeros of either sign pass. The constants of an offset rewrite, and their difference, have to
// satisfy this before they may be folded.
bool IsFiniteNormalOrZero(uint32_t bits)
{
    const FLOAT_CLASS kind = ClassifyFloatBits(bits);
    return !IsAnyOf(kind, FLOAT_CLASS::NEGATIVE_INFINITY, FLOAT_CLASS::POSITIVE_INFINITY, FLOAT_CLASS::NOT_A_NUMBER,
                    FLOAT_CLASS::NEGATIVE_DENORMAL, FLOAT_CLASS::POSITIVE_DENORMAL);
}

} // namespace

bool CPeepholePass::AssumesExactFloats() const
{
    constexpr uint32_t g_cLiberties = ASSUMES_FINITE_MATH | ALLOWS_UNSAFE_MATH;
    // Both liberties are required, so testing the masked bits for nonzero would be wrong: one of
    // the two alone would pass.
    return (m_optionBits & g_cLiberties) == g_cLiberties;
}

// Follows definitions backwards until it reaches comparisons or mask constants. The depth is
// tested before the opcode, so depth 0 refuses even a comparison; starting at 8, up to seven logic
// operations may lie above the last comparison.
bool CPeepholePass::IsBooleanMask(uint32_t number, uint32_t depth) const
{
    const CIRInstruction* definition = number < Chains().GetRegisterCount() ? Chains().GetDefinition(number) : nullptr;
    if (!definition || definition->IsRemoved() || IsFixedForm(*definition) || definition->GetDestinationCount() == 0 ||
        !definition->Destination(0).IsRegister(number) || depth == 0)
        return false;
    if (IsComparison(definition->Opcode()))
        return true;
    if (!IsAnyOf(definition->Opcode(), AND, OR, XOR) || definition->GetSourceCount() != 2)
        return false;
    for (const SIROperand& source : definition->Sources())
    {
        // These two constants keep every bit of a lane equal through AND, OR and XOR. XOR of a
        // mask with all ones gives the inverse mask, whereas XOR with 1 would turn all ones into
        // 0xFFFFFFFE, which is no mask.
        const bool isMaskConstant = source.IsImmediate() && IsAnyOf(source.Immediate(), 0u, g_cAllOnes);
        if (!isMaskConstant && !(IsPlainRead(source) && IsBooleanMask(source.Register(), depth - 1)))
            return false;
    }
    return true;
}

// Points the readers of the writer's flag at another flag, switching their predicate sense when
// the two flags are inverses. The caller must have checked beforehand that each reader can take
// this, because readers are changed one by one.
ErrorCode CPeepholePass::RedirectFlagUses(CIRInstruction& writer, bool isInverted, uint32_t flag)
{
    const uint32_t old = writer.FlagDestination().Register();
    // Takes the first use each time because the end of the body removes it from the list; an index
    // that advanced would skip readers.
    while (CIRInstruction* user = Chains().GetUse(old, 0))
    {
        uint32_t slot = user->GetSourceSlotCount();
        // Starts with the slot count as a marker for "not found" and walks down over the slots
        // behind the explicit sources, where a flag is read as a condition.
        for (uint32_t index = user->GetSourceSlotCount(); index-- > user->GetSourceCount() && slot == user->GetSourceSlotCount();)
        {
            if (user->Source(index).IsRegister(old))
                slot = index;
        }
        TARN_REQUIRE(slot != user->GetSourceSlotCount());
        // Toggled rather than set, since a reader that was already inverted must end up reading
        // the new flag directly.
        if (isInverted)
            user->SetPredicateInverted(!user->IsPredicateInverted());
        user->Source(slot).SetRegister(flag);
        TARN_TRY(Chains().AddUse(flag, *user));
        Chains().RemoveUse(old, *user);
    }
    return ErrorCode::Ok();
}

ErrorCode CPeepholePass::SimplifyCompare(CIRInstruction& compare)
{
    if (!IsComparison(compare.Opcode()) || compare.GetSourceCount() != 2)
        return ErrorCode::Ok();
    // The four rewrites below need an ordinary comparison, so a fixed form gets this one attempt
    // and nothing else.
    if (IsFixedForm(compare))
        return NegateComparedComparison(compare);
    // The change count tells whether a step has rewritten the comparison. The later steps are
    // skipped after a success, so one call makes at most one rewrite.
    const uint32_t before = GetChangeCount();
    TARN_TRY(MoveSumOutOfCompare(compare));
    if (GetChangeCount() == before)
        TARN_TRY(ReadFlagOfComparedMask(compare));
    if (GetChangeCount() == before)
        TARN_TRY(MoveOffsetOutOfCompare(compare));
    if (GetChangeCount() == before)
        TARN_TRY(TestLowBitOfMask(compare));
    return ErrorCode::Ok();
}

ErrorCode CPeepholePass::MoveSumOutOfCompare(CIRInstruction& compare)
{
    // cmp(a + b, 0) is cmp(a, -b): exactly so for integers compared for equality, and for floats only when nothing
    // overflows, rounds to zero or is NaN.
    auto& comparison = static_cast<CIRCompareInstruction&>(compare);
    const SIROperand& read = compare.Source(0);
    // Worked on as a copy and stored at the end, so that the refusals further down leave the
    // comparison as it was.
    IL_COMPARISON condition = comparison.GetCondition();
    if (!IsAnyOf(compare.Opcode(), CMP_F32, CMP_I32, CMP_U32) || read.IsAbsolute() || read.IsScalar() ||
        !IsSourceConstant(compare, 1, 0))
        return ErrorCode::Ok();
    // For OpenCL the integer sums are left in place; float sums are still considered.
    const bool isOpenCl = Optimizer().GetClient() == CLIENT::OPENCL;
    const IR_OPCODE sum = compare.Opcode() == CMP_F32 ? ADD_F32 : compare.Opcode() == CMP_I32 ? ADD_I32 : ADD_U32;
    const CIRInstruction* add = GetDefinition(read);
    // The comparison must be the sole reader of the sum, so the add is no longer needed once its
    // operands are read directly. Equal width and channel group ensure that those operands cover
    // the same lanes.
    if (!add || add->Opcode() != sum || (sum != ADD_F32 && isOpenCl) || add->GetSourceCount() != 2 ||
        add->Destination(0).IsSaturated() || add->Destination(0).HasSelector() || IsFixedForm(*add) ||
        !Chains().HasUseCount(read.Register(), 1) || add->Width() != compare.Width() ||
        add->ChannelGroup() != compare.ChannelGroup())
        return ErrorCode::Ok();
    if (read.IsScalar() || read.HasSelector() || read.HasNarrowView() || read.Element() != 0)
        return ErrorCode::Ok();
    if (sum == ADD_F32 && !AssumesExactFloats())
        return ErrorCode::Ok();
    const bool isUnsignedRead = compare.GetSourceDataType(0) == IR_TYPE::U32;
    if (isUnsignedRead)
    {
        // No unsigned value is below 0: above it means not equal, at most it means equal.
        if (condition == IL_COMPARISON::LESS_EQUAL)
            condition = IL_COMPARISON::EQUAL;
        else if (condition == IL_COMPARISON::GREATER)
            condition = IL_COMPARISON::NOT_EQUAL;
    }
    // An unsigned value is always at least 0 and never below it, so the answer does not depend on
    // what is compared. The comparison keeps its condition and its 0 and reads the add's first
    // source, just to stop using the sum.
    const bool isTrivial = isUnsignedRead && IsAnyOf(condition, IL_COMPARISON::GREATER_EQUAL, IL_COMPARISON::LESS);
    // Ordered integer comparisons are refused because sums wrap: with a = 0x7FFFFFFF and b = 1, a
    // + b < 0 holds for signed values, but a < -1 does not.
    if (sum != ADD_F32 && !isTrivial && !IsAnyOf(condition, IL_COMPARISON::EQUAL, IL_COMPARISON::NOT_EQUAL))
        return ErrorCode::Ok();
    SIROperand first = add->Source(0);
    SIROperand second = add->Source(1);
    if (!isTrivial)
    {
        // A negated sum moves the other operand: -(a + b) > 0 is -a > b, so `a` takes the sign
        // change and `b` stays. Otherwise `b` takes it, an immediate in its own bits: integer 5
        // becomes 0xFFFFFFFB, and a float has its sign bit flipped.
        if (read.IsNegated())
            first.SetNegated(!first.IsNegated());
        else if (!second.IsImmediate())
            second.SetNegated(!second.IsNegated());
        else
            second.SetImmediate(sum == ADD_F32 ? second.Immediate() ^ g_cFloatSignBit : 0u - second.Immediate());
        // The sign changes may have left a modifier on a register source, which this comparison
        // has to be able to encode. It is tested while the instruction is still unchanged.
        if ((first.HasModifier() || second.HasModifier()) && !compare.AcceptsSourceModifiers(compare.Block()->Workarounds()))
            return ErrorCode::Ok();
    }
    // The old uses have to leave the chains while the sources still name them. The new ones are
    // recorded after the last edit, and the other operand rewrites below keep the same order.
    TARN_TRY(compare.RemoveFromDefUse(Chains()));
    compare.Source(0) = isTrivial ? add->Source(0) : first;
    if (!isTrivial)
        compare.Source(1) = second;
    comparison.SetCondition(condition);
    CountChange();
    return compare.RecordDefsAndUses(Chains());
}

ErrorCode CPeepholePass::ReadFlagOfComparedMask(CIRInstruction& compare)
{
    // A mask compared with 0 or all ones, or a select of two constants compared with one of them, is the flag that made
    // it, or its inverse.
    const auto& comparison = static_cast<const CIRCompareInstruction&>(compare);
    const IL_COMPARISON condition = comparison.GetCondition();
    uint32_t constant = 0;
    // Needs a flag result to replace and an equality test; an ordered condition would not map onto
    // a flag or its inverse.
    if (compare.Opcode() == CMP_NAN_F32 || compare.GetFlagDestinationCount() == 0 || !IsPlainRead(compare.Source(0)) ||
        !GetSourceConstant(compare, 1, constant) || !IsAnyOf(condition, IL_COMPARISON::EQUAL, IL_COMPARISON::NOT_EQUAL))
        return ErrorCode::Ok();
    const bool isFloat = compare.Opcode() == CMP_F32;
    std::optional<uint8_t> composed;
    const CIRInstruction* producer = FindFactorProducer(compare, 0, composed);
    // The flag holds one bit per lane, so both instructions must cover the same lanes for the bits
    // to match.
    if (!producer || IsFixedForm(*producer) || producer->Width() != compare.Width() ||
        producer->ChannelGroup() != compare.ChannelGroup())
        return ErrorCode::Ok();
    bool isInverted = false;
    if (producer->Opcode() == SELECT)
    {
        // select(f, a, b) compared with a or b: a and b differ as the comparison sees them.
        uint32_t chosen = 0;
        uint32_t other = 0;
        if (!GetSourceConstant(*producer, 0, chosen) || !GetSourceConstant(*producer, 1, other) ||
            producer->GetFlagSourceCount() == 0)
            return ErrorCode::Ok();
        // Compares the way the instruction does: as floats, 0 and -0 are equal although their bits
        // differ.
        const auto same = [&](uint32_t left, uint32_t right) {
            return isFloat ? std::bit_cast<float>(left) == std::bit_cast<float>(right) : left == right;
        };
        const auto isNan = [&](uint32_t bits) { return isFloat && IsFloatNaN(bits); };
        // Two equal constants would hide which one was selected, and a NaN equals nothing, itself
        // included, so neither case reveals the flag.
        if (same(chosen, other) || isNan(chosen) || isNan(other) || isNan(constant))
            return ErrorCode::Ok();
        // For select(f, 1, 0), == 1 is f and == 0 is its inverse, while != 1 is the inverse and !=
        // 0 is f. A constant that matches neither value says nothing about the flag.
        if (same(constant, chosen))
            isInverted = condition == IL_COMPARISON::NOT_EQUAL;
        else if (same(constant, other))
            isInverted = condition == IL_COMPARISON::EQUAL;
        else
            return ErrorCode::Ok();
        // A select on an inverted flag swaps its two values, which cancels or adds one inversion.
        isInverted = isInverted != producer->IsPredicateInverted();
        const SIROperand& flag = producer->FlagSource();
        // From here on the producer is the instruction that wrote the select's flag, so the checks
        // at the end serve both branches.
        producer = flag.Register() < Chains().GetRegisterCount() ? Chains().GetDefinition(flag.Register()) : nullptr;
        if (!producer || producer->IsRemoved() || IsFixedForm(*producer) || producer->GetFlagDestinationCount() == 0 ||
            !producer->FlagDestination().IsRegister(flag.Register()))
            return ErrorCode::Ok();
    }
    else
    {
        // A comparison's mask is all ones where its flag is set and 0 elsewhere; all ones is a NaN to a float compare.
        if (!IsComparison(producer->Opcode()) || producer->GetDestinationCount() == 0 ||
            !producer->Destination(0).IsRegister(compare.Source(0).Register()))
            return ErrorCode::Ok();
        // The mask is 0 where the first comparison failed, so == 0 is the inverse of its flag and
        // != 0 the flag itself. Against all ones it is the other way round.
        if (constant == 0)
            isInverted = condition == IL_COMPARISON::EQUAL;
        else if (constant == g_cAllOnes && !isFloat)
            isInverted = condition == IL_COMPARISON::NOT_EQUAL;
        else
            return ErrorCode::Ok();
    }
    if (producer->GetFlagDestinationCount() == 0 || producer->FlagDestination().Register() == 0)
        return ErrorCode::Ok();
    const uint32_t flag = compare.FlagDestination().Register();
    // All readers are checked before the first is redirected, as a refusal halfway would leave
    // some on each flag.
    for (const CIRInstruction& user : Chains().BeginUses(flag))
    {
        if (isInverted && !user.AcceptsInvertedFlag())
            return ErrorCode::Ok();
        // Only a reader of the flag as a condition can take another flag.
        bool readsAsFlag = false;
        for (uint32_t slot = user.GetSourceCount(); slot < user.GetSourceSlotCount(); ++slot)
            readsAsFlag = readsAsFlag || user.Source(slot).IsRegister(flag);
        if (!readsAsFlag)
            return ErrorCode::Ok();
    }
    // The comparison itself stays in place after a rewrite, with its flag unread. Without this
    // test a later visit would match again and count a change although nothing moved.
    if (!Chains().HasMoreUsesThan(flag, 0))
        return ErrorCode::Ok();
    TARN_TRY(RedirectFlagUses(compare, isInverted, producer->FlagDestination().Register()));
    CountChange();
    return ErrorCode::Ok();
}

ErrorCode CPeepholePass::MoveOffsetOutOfCompare(CIRInstruction& compare)
{
    // cmp(x + c1, c2) is cmp(x, c2 - c1): for integers compared for equality, for finite normal floats under the liberty
    // of rounding.
    auto& comparison = static_cast<CIRCompareInstruction&>(compare);
    const SIROperand& read = compare.Source(0);
    uint32_t limit = 0;
    if (!IsAnyOf(compare.Opcode(), CMP_F32, CMP_I32) || !IsPlainRead(read) || !GetSourceConstant(compare, 1, limit))
        return ErrorCode::Ok();
    const bool isFloat = compare.Opcode() == CMP_F32;
    std::optional<uint8_t> composed;
    const CIRInstruction* add = FindFactorProducer(compare, 0, composed);
    uint32_t offset = 0;
    if (!add || add->Opcode() != (isFloat ? ADD_F32 : ADD_I32) || add->GetSourceCount() != 2 || IsFixedForm(*add) ||
        add->Destination(0).IsSaturated() || add->Destination(0).HasSelector() || !GetSourceConstant(*add, 1, offset) ||
        add->Source(0).IsImmediate() || add->Width() != compare.Width())
        return ErrorCode::Ok();
    // The offset and the limit must be ordinary values or zeros, as the subtraction below has to
    // give a limit that stands for the same test.
    if (isFloat && (!IsFiniteNormalOrZero(offset) || !IsFiniteNormalOrZero(limit) || !AssumesExactFloats()))
        return ErrorCode::Ok();
    // Moving the constant is exact for equality under wrapping, but not for order: x + 1 < 0 holds
    // for x = 0x7FFFFFFF, and x < -1 does not.
    if (!isFloat && !IsAnyOf(comparison.GetCondition(), IL_COMPARISON::EQUAL, IL_COMPARISON::NOT_EQUAL))
        return ErrorCode::Ok();
    // x + 3 == 10 becomes x == 7. Integers wrap, so x + 5 == 2 becomes x == 0xFFFFFFFD, and adding
    // 5 to that gives 2 again.
    const uint32_t moved =
        isFloat ? std::bit_cast<uint32_t>(std::bit_cast<float>(limit) - std::bit_cast<float>(offset)) : limit - offset;
    // Two finite constants can still overflow: 3e38 minus -3e38 is infinity in single precision.
    if (isFloat && !IsFiniteNormalOrZero(moved))
        return ErrorCode::Ok();
    TARN_TRY(compare.RemoveFromDefUse(Chains()));
    compare.Source(0) = add->Source(0);
    compare.Source(1).SetImmediate(moved);
    CountChange();
    return compare.RecordDefsAndUses(Chains());
}

ErrorCode CPeepholePass::NegateComparedComparison(CIRInstruction& compare)
{
    // A predicated (a < b) == 0 is a >= b, which a NaN answers otherwise for floats.
    auto& comparison = static_cast<CIRCompareInstruction&>(compare);
    const SIROperand& read = compare.Source(0);
    if (comparison.GetCondition() != IL_COMPARISON::EQUAL || !IsSourceConstant(compare, 1, 0) || !IsPlainRead(read) ||
        compare.IsSecondHalf())
        return ErrorCode::Ok();
    const CIRInstruction* inner = GetDefinition(read);
    uint32_t limit = 0;
    // The inner comparison's flag must be unread and its mask read here alone, so that nothing
    // else depends on it. The limit is fetched to require a constant second operand; its value
    // plays no part.
    if (!inner || !IsComparison(inner->Opcode()) || inner->Opcode() == CMP_NAN_F32 || IsFixedForm(*inner) ||
        inner->IsSecondHalf() || inner->ChannelGroup() != compare.ChannelGroup() || inner->Width() != compare.Width() ||
        inner->GetDestinationCount() == 0 || !inner->Destination(0).IsRegister(read.Register()) ||
        inner->Source(0).HasModifier() || inner->GetFlagDestinationCount() == 0 ||
        Chains().HasMoreUsesThan(inner->FlagDestination().Register(), 0) || !Chains().HasUseCount(read.Register(), 1) ||
        !GetSourceConstant(*inner, 1, limit))
        return ErrorCode::Ok();
    // With a NaN operand a < b is false, so comparing its mask with 0 holds, whereas a >= b is
    // false as well.
    if (inner->Opcode() == CMP_F32 && (m_optionBits & ASSUMES_FINITE_MATH) == 0)
        return ErrorCode::Ok();
    // The comparison takes the inner one's operands, and with them its type.
    const auto& innerComparison = static_cast<const CIRCompareInstruction&>(*inner);
    TARN_TRY(compare.RemoveFromDefUse(Chains()));
    compare.Source(0) = inner->Source(0);
    compare.Source(1) = inner->Source(1);
    // The opcode has to follow the operands: an integer test of a float comparison's mask becomes
    // a float comparison.
    compare.SetOpcode(inner->Opcode());
    comparison.SetCondition(InvertCondition(innerComparison.GetCondition()));
    CountChange();
    return compare.RecordDefsAndUses(Chains());
}

ErrorCode CPeepholePass::TestLowBitOfMask(CIRInstruction& compare)
{
    // (m & 1) == 0 is m == 0 for a mask m of all ones or zero, and (m & 1) == 1 is m != 0.
    auto& comparison = static_cast<CIRCompareInstruction&>(compare);
    const SIROperand& read = compare.Source(0);
    const SIROperand& bit = compare.Source(1);
    if (!IsAnyOf(compare.Opcode(), CMP_I32, CMP_U32) ||
        !IsAnyOf(comparison.GetCondition(), IL_COMPARISON::EQUAL, IL_COMPARISON::NOT_EQUAL) || !bit.IsImmediate() ||
        !IsAnyOf(bit.Immediate(), 0u, 1u) || !IsPlainRead(read))
        return ErrorCode::Ok();
    const CIRInstruction* mask = GetDefinition(read);
    // The operand of the AND has to be proven a mask. For an arbitrary value such as 2, (m & 1) ==
    // 0 holds while m == 0 does not.
    if (!mask || mask->Opcode() != AND || mask->GetSourceCount() != 2 || IsFixedForm(*mask) || !IsSourceConstant(*mask, 1, 1) ||
        !mask->Source(1).IsImmediate() || !IsPlainRead(mask->Source(0)) || mask->Destination(0).HasSelector() ||
        !IsBooleanMask(mask->Source(0).Register(), g_cMaskDepth))
        return ErrorCode::Ok();
    TARN_TRY(compare.RemoveFromDefUse(Chains()));
    compare.Source(0) = mask->Source(0);
    // With m all ones, m & 1 is 1, so == 1 holds and so does m != 0; with m = 0 both fail. `bit`
    // refers to the comparison's own second source, so it must be read before that source is set
    // to 0.
    if (bit.Immediate() == 1)
    {
        comparison.SetCondition(InvertCondition(comparison.GetCondition()));
        compare.Source(1).SetImmediate(0);
    }
    CountChange();
    return compare.RecordDefsAndUses(Chains());
}

// Returns the multiply behind an operand when both of its factors are the same operand, else null.
// A negation on the read is let through, and the callers have to account for it; an absolute value
// is refused.
const CIRInstruction* CPeepholePass::FindSquare(const CIRInstruction& compare, const SIROperand& operand) const
{
    if (!operand.IsPresent() || operand.IsImmediate() || operand.IsAbsolute() || operand.IsScalar() || operand.HasSelector() ||
        operand.HasNarrowView() || operand.Element() != 0)
        return nullptr;
    const CIRInstruction* square = GetDefinition(operand);
    return square && square->Opcode() == MUL_F32 && square->GetSourceCount() == 2 && !IsFixedForm(*square) &&
                   HasClearFlags(*square) && square->Source(0) == square->Source(1) && !square->Source(0).IsImmediate() &&
                   !square->Destination(0).IsSaturated() && !square->Destination(0).HasSelector() &&
                   square->Width() == compare.Width()
               ? square
               : nullptr;
}

bool CPeepholePass::IsSquareCompareCandidate(const CIRInstruction& compare) const
{
    // The square of a finite value that does not round to 0 is 0 exactly when the value is.
    return compare.Opcode() == CMP_F32 && compare.GetSourceCount() == 2 && !IsFixedForm(compare) && HasClearFlags(compare) &&
           AssumesExactFloats();
}

ErrorCode CPeepholePass::SimplifyCompareOfSquareAndNegatedSquare(CIRInstruction& compare)
{
    // -x² < x² means x != 0.
    auto& comparison = static_cast<CIRCompareInstruction&>(compare);
    if (!IsSquareCompareCandidate(compare))
        return ErrorCode::Ok();
    const SIROperand& first = compare.Source(0);
    const SIROperand& second = compare.Source(1);
    const CIRInstruction* square = FindSquare(compare, first);
    // Both sides must read the same square with opposite signs, and the condition must point from
    // the negative to the positive one: -x² < x² or x² > -x². For x = 3 that is -9 < 9, true; for
    // x = 0 both sides are zero and it is false.
    if (!square || !second.IsRegister(first.Register()) || first.Element() != second.Element() ||
        first.IsNegated() == second.IsNegated() || second.IsAbsolute() || second.IsScalar() ||
        comparison.GetCondition() != (first.IsNegated() ? IL_COMPARISON::LESS : IL_COMPARISON::GREATER))
        return ErrorCode::Ok();
    TARN_TRY(compare.RemoveFromDefUse(Chains()));
    compare.Source(0) = square->Source(0);
    compare.Source(1) = SIROperand::MakeImmediate(0);
    comparison.SetCondition(IL_COMPARISON::NOT_EQUAL);
    CountChange();
    return compare.RecordDefsAndUses(Chains());
}

ErrorCode CPeepholePass::SimplifyCompareOfSquareWithZero(CIRInstruction& compare)
{
    // x² > 0 and x² != 0 mean x != 0; x² == 0 and x² <= 0 mean x == 0; x² >= 0 always holds and x² < 0 never, which a
    // comparison of x with itself gives.
    auto& comparison = static_cast<CIRCompareInstruction&>(compare);
    if (!IsSquareCompareCandidate(compare))
        return ErrorCode::Ok();
    IL_COMPARISON condition = comparison.GetCondition();
    // The index of the source that is compared with zero; 2 means that neither source is a zero
    // constant.
    uint32_t variable = 2;
    if (IsSourceConstant(compare, 1, 0) || IsSourceConstant(compare, 1, g_cFloatSignBit))
        variable = 0;
    else if (IsSourceConstant(compare, 0, 0) || IsSourceConstant(compare, 0, g_cFloatSignBit))
        variable = 1;
    const CIRInstruction* square = variable < 2 ? FindSquare(compare, compare.Source(variable)) : nullptr;
    if (!square)
        return ErrorCode::Ok();
    // Brings the test into the form x² against 0, as -x² > 0 is x² < 0.
    if (compare.Source(variable).IsNegated())
        condition = SwapConditionOperands(condition);
    // A zero on the left mirrors the condition once more. For 0 < -x² the two swaps cancel,
    // leaving x² < 0, which never holds.
    if (variable == 1)
        condition = SwapConditionOperands(condition);
    bool comparesWithItself = false;
    switch (condition)
    {
    case IL_COMPARISON::GREATER:
    case IL_COMPARISON::NOT_EQUAL: condition = IL_COMPARISON::NOT_EQUAL; break;
    case IL_COMPARISON::EQUAL:
    case IL_COMPARISON::LESS_EQUAL: condition = IL_COMPARISON::EQUAL; break;
    case IL_COMPARISON::GREATER_EQUAL:
        // x == x holds for anything but a NaN, which the candidate test lets the rewrite
        // disregard; the LESS case uses x != x in the same way to get a test that fails.
        condition = IL_COMPARISON::EQUAL;
        comparesWithItself = true;
        break;
    case IL_COMPARISON::LESS:
        condition = IL_COMPARISON::NOT_EQUAL;
        comparesWithItself = true;
        break;
    // Nothing has been edited yet, so a condition outside the six leaves the comparison untouched.
    default: return ErrorCode::Ok();
    }
    TARN_TRY(compare.RemoveFromDefUse(Chains()));
    // The value stays on its original side. The condition is now equality or its opposite, for
    // which the order of the operands does not matter, so the earlier swaps need no undoing.
    compare.Source(variable) = square->Source(0);
    compare.Source(1 - variable) = comparesWithItself ? square->Source(0) : SIROperand::MakeImmediate(0);
    comparison.SetCondition(condition);
    CountChange();
    return compare.RecordDefsAndUses(Chains());
}

} // namespace TARN
