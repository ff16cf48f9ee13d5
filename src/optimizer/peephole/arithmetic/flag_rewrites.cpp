// Rewrites that let a select, a conditional or a vec4 comparison read the flag of the comparison that a mask was made
// from: a mask, or its and with a nonzero constant, or its inverse, compared with zero is that comparison's flag, or the
// inverse of it.
#include "il/comparison.h"
#include "ir/def_use.h"
#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/compare/compare_instruction.h"
#include "ir/kinds/flow/loop_instruction.h"
#include "ir/kinds/vec4_compare/vec4_select_instruction.h"
#include "optimizer/peephole/arithmetic/operand_builders.h"
#include "optimizer/peephole/peephole_pass.h"

#include <array>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

// Exclusive-or with this value flips each bit, so it turns an all-ones mask into 0 and a 0 mask
// into all ones.
constexpr uint32_t g_cAllOnes = 0xFFFFFFFF;

bool IsScalarComparison(IR_OPCODE opcode)
{
    return IsAnyOf(opcode, CMP_F32, CMP_I32, CMP_U32);
}

// The casts rely on the kind to tell the instruction's class. Other kinds give NONE, which the
// callers here handle like a condition they do not rewrite.
IL_COMPARISON GetCondition(const CIRInstruction& instruction)
{
    switch (instruction.Kind())
    {
    case IR_KIND::COMPARE: return static_cast<const CIRCompareInstruction&>(instruction).GetCondition();
    case IR_KIND::VEC4_COMPARE: return static_cast<const CIRVec4SelectInstruction&>(instruction).GetCondition();
    default: return IL_COMPARISON::NONE;
    }
}

} // namespace

// Walks back from a flag register to the instruction that computes it. The result may write
// another register than `flag` when copies were passed, so a caller that needs the very register
// must compare it. Gives null for a register beyond the chains, a removed writer or a copy in
// fixed form.
const CIRInstruction* CPeepholePass::FindFlagWriter(uint32_t flag) const
{
    const CIRInstruction* writer = flag < Chains().GetRegisterCount() ? Chains().GetDefinition(flag) : nullptr;
    // Copies of the flag pass it on.
    while (writer && !writer->IsRemoved() && IsCopyOpcode(writer->Opcode()))
    {
        // A copy may carry the flag in its flag source or in its first ordinary source; the flag
        // source takes precedence.
        const SIROperand& source = writer->GetFlagSourceCount() != 0 ? writer->FlagSource() : writer->Source(0);
        if (!source.IsPresent() || IsFixedForm(*writer))
            return nullptr;
        writer = source.Register() < Chains().GetRegisterCount() ? Chains().GetDefinition(source.Register()) : nullptr;
    }
    return writer && !writer->IsRemoved() ? writer : nullptr;
}

// Peels the and and the inverse off the compared value until the comparison that made the mask is
// left. `isInverted` comes in with the sense that the caller already has and is flipped for an
// inverse. It may be flipped even when the result is null, so it counts only with a comparison
// found.
const CIRInstruction* CPeepholePass::FindMaskComparison(const CIRInstruction& compare, bool& isInverted) const
{
    // compare is m != 0 (or m == 0 with the sense inverted), m a comparison's mask, or its and with a nonzero constant,
    // or its inverse.
    if (!IsSourceConstant(compare, 1, 0) || !IsPlainRead(compare.Source(0)) || IsFixedForm(compare))
        return nullptr;
    std::optional<uint8_t> composed;
    const CIRInstruction* value = FindFactorProducer(compare, 0, composed);
    // Width and channel group must agree, so that each lane of the reused flag stands for the same
    // lane as the one it replaces.
    if (!value || value->Width() != compare.Width() || value->ChannelGroup() != compare.ChannelGroup() || IsFixedForm(*value))
        return nullptr;
    uint32_t constant = 0;
    // A float comparison sees the and with a small constant as a denormal, which may count as zero.
    if (value->Opcode() == AND && compare.Opcode() != CMP_F32 && value->Source(1).IsImmediate() &&
        GetSourceConstant(*value, 1, constant) && constant != 0)
    {
        // The and does not change the outcome of the test: with the constant 4, a mask of all ones
        // gives 4, still nonzero, and a mask of 0 gives 0.
        value = FindFactorProducer(*value, 0, composed);
        if (!value || IsFixedForm(*value))
            return nullptr;
    }
    // An inverse is looked for only beneath the and. The other way round it would not be a mask
    // test: inverting (mask and 1) gives 0xFFFFFFFE or 0xFFFFFFFF, both nonzero.
    if (value->Opcode() == XOR && IsSourceConstant(*value, 1, g_cAllOnes) && value->Source(1).IsImmediate())
    {
        isInverted = !isInverted;
        value = FindFactorProducer(*value, 0, composed);
        if (!value || IsFixedForm(*value))
            return nullptr;
    }
    // A comparison's mask is all ones where its flag is set and 0 elsewhere.
    if (!IsScalarComparison(value->Opcode()) || value->GetFlagDestinationCount() == 0 || value->GetDestinationCount() == 0 ||
        !value->Destination(0).IsPresent() || value->Width() != compare.Width())
        return nullptr;
    return value;
}

// Lets a select on m != 0 or m == 0 read the flag of the comparison that made m. `isDone` is set
// only when the select was rewritten, here or in the greater-than case, and is otherwise left as
// it came.
ErrorCode CPeepholePass::ReuseSelectConditionFlag(CIRInstruction& select, bool& isDone)
{
    if (select.Opcode() != SELECT || select.GetFlagSourceCount() == 0 || select.GetSourceCount() != 2)
        return ErrorCode::Ok();
    const CIRInstruction* compare = FindFlagWriter(select.FlagSource().Register());
    // The comparison must write the very register that the select reads, so a flag that reached
    // the select through a copy into another register is left alone.
    if (!compare || !IsScalarComparison(compare->Opcode()) || compare->GetFlagDestinationCount() == 0 ||
        !compare->FlagDestination().IsRegister(select.FlagSource().Register()))
        return ErrorCode::Ok();
    bool isInverted = select.IsPredicateInverted();
    switch (GetCondition(*compare))
    {
    case IL_COMPARISON::NOT_EQUAL: break;
    // m == 0 holds where the mask's comparison failed, so a plain select on it becomes an inverted
    // select on that comparison's flag, and an inverted one becomes plain.
    case IL_COMPARISON::EQUAL: isInverted = !isInverted; break;
    case IL_COMPARISON::GREATER: return ReuseSelectGreaterFlag(select, *compare, isDone);
    default: return ErrorCode::Ok();
    }
    const CIRInstruction* comparison = FindMaskComparison(*compare, isInverted);
    if (!comparison)
        return ErrorCode::Ok();
    // The chains are keyed by register, so the select leaves them while it still names the old
    // flag and is recorded again once it names the new one.
    TARN_TRY(select.RemoveFromDefUse(Chains()));
    select.FlagSource().SetRegister(comparison->FlagDestination().Register());
    select.SetPredicateInverted(isInverted);
    TARN_TRY(select.RecordDefsAndUses(Chains()));
    CountChange();
    isDone = true;
    return ErrorCode::Ok();
}

ErrorCode CPeepholePass::ReuseSelectGreaterFlag(CIRInstruction& select, const CIRInstruction& compare, bool& isDone)
{
    // select(|x| > 0, |x|, 0) is |x|: where |x| is 0 both are 0. A NaN would select the 0.
    const SIROperand& value = select.Source(0);
    // Finite math is required because a NaN fails the comparison and gives 0, while the
    // replacement would give the NaN. An inverted select would pick the 0 for nonzero x, and a
    // saturated destination clamps its result, which readers given the operand directly would
    // miss.
    if ((m_optionBits & ASSUMES_FINITE_MATH) == 0 || select.IsPredicateInverted() || !IsSourceConstant(select, 1, 0) ||
        !IsSourceConstant(compare, 1, 0) || !select.Source(1).IsImmediate() || compare.Opcode() != CMP_F32 ||
        !compare.Source(0).IsAbsolute() || compare.Source(0).IsNegated() || compare.Source(0) != value || KeepsOldValue(select) ||
        select.Destination(0).IsSaturated())
        return ErrorCode::Ok();
    bool isComplete = false;
    // Readers take the operand directly where they can. If some use could not, the select's
    // register still needs a value, and a move takes the select's place.
    TARN_TRY(ReplaceUsesWithOperand(select.Destination(0).Register(), value, isComplete));
    if (!isComplete)
    {
        const CIRPosition position = FindInstructionPosition(*select.Block(), select);
        TARN_REQUIRE(position != select.Block()->end());
        CRefPtr<CIRAluInstruction> move;
        // The move needs no predicate, since both outcomes of the select equal the value.
        TARN_TRY(BuilderLike(*select.Block(), position, select).Unpredicated().Mov(select.Destination(0), value, &move));
        move->SetDestinationOperand(0, select.Destination(0));
        CopyInstructionHeader(*move, select);
        RetireInstruction(select);
    }
    CountChange();
    CountReport();
    isDone = true;
    return ErrorCode::Ok();
}

// Does for a branch what is done for a select, and also handles a condition combined from two
// flags. A single flag is replaced in the branch itself; for a combined one the combine's sources
// are replaced and the branch goes on reading the combine's result.
ErrorCode CPeepholePass::ReuseLoopConditionFlag(CIRInstruction& branch)
{
    auto& loop = static_cast<CIRLoopInstruction&>(branch);
    if (!IsAnyOf(branch.Opcode(), IF, CONTINUE_IF, BREAK_IF, GOTO_IF) || branch.GetFlagSourceCount() == 0 ||
        loop.HasGroupPredicate())
        return ErrorCode::Ok();
    const uint32_t flag = branch.FlagSource().Register();
    const CIRInstruction* writer = FindFlagWriter(flag);
    if (!writer)
        return ErrorCode::Ok();
    // The two halves of a wide condition come each from its own comparison.
    const bool isCombined = writer->Opcode() == COMBINE_FLAGS;
    const uint32_t halves = isCombined ? 2 : 1;
    std::array<const CIRInstruction*, 2> comparisons = {};
    std::array<bool, 2> senses = {};
    // Both halves are resolved before anything is changed, so a return from this loop leaves the
    // branch and the combine as they were.
    for (uint32_t half = 0; half < halves; ++half)
    {
        const CIRInstruction* compare = isCombined ? FindFlagWriter(writer->Source(half).Register()) : writer;
        if (!compare || !IsScalarComparison(compare->Opcode()) || compare->GetFlagDestinationCount() == 0)
            return ErrorCode::Ok();
        // Each half starts from the branch's own sense, then flips for an equality and for an
        // inverted mask.
        bool isInverted = branch.IsPredicateInverted();
        if (GetCondition(*compare) == IL_COMPARISON::EQUAL)
            isInverted = !isInverted;
        else if (GetCondition(*compare) != IL_COMPARISON::NOT_EQUAL)
            return ErrorCode::Ok();
        comparisons[half] = FindMaskComparison(*compare, isInverted);
        senses[half] = isInverted;
        if (!comparisons[half])
            return ErrorCode::Ok();
    }
    if (!isCombined)
    {
        TARN_TRY(branch.RemoveFromDefUse(Chains()));
        branch.FlagSource().SetRegister(comparisons[0]->FlagDestination().Register());
        branch.SetPredicateInverted(senses[0]);
        TARN_TRY(branch.RecordDefsAndUses(Chains()));
        CountChange();
        return ErrorCode::Ok();
    }
    // The combine serves the branch alone, and both halves keep or invert their sense alike.
    auto& combine = const_cast<CIRInstruction&>(*writer);
    // The branch has one inversion for both halves. With m == 0 in one and n != 0 in the other,
    // the senses are true and false, which it cannot express. Another reader of the combine would
    // see its flags change without having its own sense adjusted.
    if (senses[0] != senses[1] || !Chains().HasUseCount(combine.Destination(0).Register(), 1) ||
        !combine.Destination(0).IsRegister(flag))
        return ErrorCode::Ok();
    TARN_TRY(combine.RemoveFromDefUse(Chains()));
    for (uint32_t half = 0; half < 2; ++half)
        combine.Source(half).SetRegister(comparisons[half]->FlagDestination().Register());
    TARN_TRY(combine.RecordDefsAndUses(Chains()));
    branch.SetPredicateInverted(senses[0]);
    CountChange();
    CountChange();
    return ErrorCode::Ok();
}

// Unlike the select and branch rewrites, this leaves the compare in place and moves the readers of
// its flag to the mask's producer. Only a not-equal test is accepted, so those readers keep their
// sense.
ErrorCode CPeepholePass::ReuseVec4SelectFlag(CIRInstruction& compare)
{
    // A vec4 mask compared with 0 channel for channel sets the flag that the mask was made with.
    if (!IsAnyOf(compare.Opcode(), VEC4_CMP_F32, VEC4_CMP_I32, VEC4_CMP_U32) || compare.GetDestinationCount() != 0 ||
        compare.GetFlagDestinationCount() == 0 || GetCondition(compare) != IL_COMPARISON::NOT_EQUAL ||
        !compare.Source(1).IsImmediate() || compare.Source(1).Immediate() != 0 || IsFixedForm(compare))
        return ErrorCode::Ok();
    // Each channel must test its own channel of the mask. With a swizzle that reads x in y, the
    // flag's y would answer for x, while the producer's y flag answers for y.
    const SIROperand& read = compare.Source(0);
    if (read.IsImmediate() || !read.IsPresent() || read.HasModifier() || read.Swizzle() != g_cIdentitySwizzle ||
        read.IsScalar() || read.IsReplicated())
        return ErrorCode::Ok();
    const CIRInstruction* producer = GetDefinition(read);
    // Copies are passed only under the same terms: identity swizzle, no modifier and no fixed
    // form.
    while (producer && IsCopyOpcode(producer->Opcode()) && producer->GetSourceCount() != 0 &&
           producer->Source(0).Swizzle() == g_cIdentitySwizzle && !producer->Source(0).HasModifier() && !IsFixedForm(*producer))
        producer = GetDefinition(producer->Source(0));
    // The producer must have written both mask and flag in each channel that the compare sets. If
    // the compare sets x and y (0b0011) and the producer wrote only x (0b0001), the y flag would
    // have no source.
    const uint8_t needed = compare.FlagDestination().WriteMask();
    if (!producer || producer->Kind() != IR_KIND::VEC4_COMPARE || producer->IsSixtyFourBit() || IsFixedForm(*producer) ||
        producer->GetFlagDestinationCount() == 0 || producer->GetDestinationCount() == 0 ||
        !MaskCoversChannels(producer->Destination(0).WriteMask(), needed) ||
        !MaskCoversChannels(producer->FlagDestination().WriteMask(), needed) ||
        producer->ChannelGroup() != compare.ChannelGroup())
        return ErrorCode::Ok();
    TARN_TRY(RedirectFlagUses(compare, false, producer->FlagDestination().Register()));
    CountChange();
    return ErrorCode::Ok();
}

} // namespace TARN
