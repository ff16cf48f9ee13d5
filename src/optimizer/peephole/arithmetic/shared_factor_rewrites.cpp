// Regrouping of a shared factor: pairs u ∘ (w ∘ v), or (u ∘ w) ∘ v, that combine one scalar u with one scalar or constant
// v, become w ∘ (u ∘ v), with u ∘ v computed once, on every lane of u's register, so that each pair reads it at u's element.
#include "ir/builder.h"
#include "ir/def_use.h"
#include "ir/kinds/alu/alu_instruction.h"
#include "optimizer/peephole/arithmetic/operand_builders.h"
#include "optimizer/peephole/peephole_pass.h"
#include "regalloc/register_map.h"

#include <array>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

// Capacity of both pair arrays of a match. Collecting stops once eight pairs are found, and
// readers of u after that stay as they are in this run.
constexpr uint32_t g_cMostPairs = 8;

/// One pair to rewrite: `outer` keeps its place and its result, `inner` goes.
struct SFactorPair
{
    CIRInstruction* outer = nullptr;
    CIRInstruction* inner = nullptr;
    // An index into the sources of `inner` in both forms. With v at source 1 of u ∘ (w ∘ v) it is
    // 0; in (u ∘ w) ∘ v it is the source beside u.
    uint32_t kept = 0; ///< the source of the pair's own operand w
};

/// A 32-bit float result written whole.
bool IsWholeFloatResult(const SIROperand& destination)
{
    // The product N takes its destination description from such a result, so packed, partial or
    // offset writes are turned away here.
    return destination.IsPresent() && destination.DataType() == IR_TYPE::F32 && !destination.HasSelector() &&
           !destination.IsPacked() && !destination.WritesSubElement() && !destination.HasNarrowView() &&
           destination.Element() == 0;
}

/// The second shared operand: a constant, or a scalar of as many registers as u.
bool IsSharedSecondOperand(const SIROperand& operand, const SIROperand& factor)
{
    // A constant has no register count to compare. Modifiers are not looked at here: in form 1 a
    // negated v passes and goes into N with its sign, while form 2 turns it away in its own check.
    if (operand.IsImmediate())
        return !operand.HasSelector();
    return operand.IsPresent() && operand.IsScalar() && operand.RegisterCount() == factor.RegisterCount() &&
           !operand.HasSelector() && !operand.IsPacked() && !operand.HasNarrowView();
}

/// The index of the shared second operand among the two factors of `instruction`, or nothing.
std::optional<uint32_t> FindSecondOperand(const CIRInstruction& instruction, const SIROperand& factor)
{
    // Source 1 is tried first, so when both factors would do, source 1 becomes v and source 0 is
    // left as w. Source 0 counts only when it is a scalar.
    if (IsSharedSecondOperand(instruction.Source(1), factor))
        return 1u;
    if (instruction.Source(0).IsScalar() && IsSharedSecondOperand(instruction.Source(0), factor))
        return 0u;
    return std::nullopt;
}

// A read that can be swapped for another operand without losing anything. The rewrite puts w or N
// in the place of the inner result, so a negation such as u * -(w * v) would vanish with the
// replaced operand.
bool IsPlainFactorRead(const SIROperand& operand)
{
    return operand.IsPresent() && !operand.IsImmediate() && !operand.HasModifier() && !operand.IsScalar() &&
           !operand.IsReplicated() && !operand.HasSelector() && !operand.IsPacked() && !operand.HasNarrowView();
}

/// A multiply-add whose addend is the operand's register.
bool ReadsAddend(const CIRInstruction& member, const SIROperand& operand)
{
    // The inner instruction is retired and only the factors of the outer one are replaced, so an
    // addend reading the same register would be left without its definition.
    return member.Opcode() == MAD_F32 && member.GetSourceCount() > 2 && member.Source(2).IsPresent() &&
           !member.Source(2).IsImmediate() && member.Source(2).Register() == operand.Register();
}

} // namespace

/// The two members of a pair, and the one the pair's own operand comes from, run under the same controls as `model`.
bool CPeepholePass::IsFactorPairMember(const CIRInstruction& member, const CIRInstruction& model) const
{
    // The kind test has to come before the casts in the last term. `model` is cast without a test
    // of its own, which holds because FindSharedFactor first checks the instruction against
    // itself. The single destination and the lack of a flag result mean that retiring a member
    // loses nothing but the value the pair passes on.
    return !member.IsRemoved() && member.Kind() == IR_KIND::ALU && member.Block() == model.Block() &&
           member.Width() == model.Width() && member.ChannelGroup() == model.ChannelGroup() && HaveEqualLowFlags(member, model) &&
           HasClearFlags(member) && !IsFixedForm(member) && !KeepsOldValue(member) && member.GetDestinationCount() == 1 &&
           member.GetFlagDestinationCount() == 0 && IsWholeFloatResult(member.Destination(0)) &&
           static_cast<const CIRAluInstruction&>(member).GetCondition() ==
               static_cast<const CIRAluInstruction&>(model).GetCondition();
}

/// What the regrouping found at the instruction: which factor is u, the second shared operand v, the form, and the pairs.
struct CPeepholePass::SSharedFactorMatch
{
    // The operation of the inner member and of N; `partner` is the other opcode an outer member
    // may have. Additions pair only with additions, while a multiplication may feed a
    // multiply-add, whose addend stays untouched.
    IR_OPCODE base = ADD_F32;
    IR_OPCODE partner = ADD_F32;
    // The source index of u, the same in all pairs; `other` is the remaining one of sources 0 and
    // 1.
    uint32_t shared = 0;
    uint32_t other = 0;
    SIROperand factor;
    SIROperand second;
    // False for u ∘ (w ∘ v), where the starting instruction is the outer member; true for (u ∘ w)
    // ∘ v, where it is the inner one.
    bool isOuterForm = false;
    // The source index of v in the member that reads it: the inner one in the first form, the
    // outer one in the second.
    std::optional<uint32_t> secondIndex;
    std::array<SFactorPair, g_cMostPairs> pairs = {};
    uint32_t pairCount = 0;
    /// Where N goes, and the pairs that change, in block order.
    std::optional<CIRPosition> place;
    // The number of filled entries in `remaining`, not a source index like the `kept` of a pair.
    uint32_t kept = 0;
    std::array<SFactorPair, g_cMostPairs> remaining = {};
};

// Searches first and changes the code only in the last step, so each early return leaves the block
// untouched with `isDone` false. Two pairs are the least that pays: n pairs take 2n operations
// before and n + 1 after, so two go from 4 to 3 while one would stay at 2.
ErrorCode CPeepholePass::RegroupSharedFactor(CBasicBlock& block, CIRPosition cursor, bool& isDone)
{
    isDone = false;
    CIRInstruction& instruction = *cursor;
    SSharedFactorMatch match;
    if (!FindSharedFactor(instruction, match) || !FindSecondSharedOperand(instruction, match))
        return ErrorCode::Ok();
    CollectFactorPairs(instruction, match);
    if (match.pairCount < 2)
        return ErrorCode::Ok();
    FindSharedProductPlace(block, match);
    // Counted again, because pairs standing before the definition of u or v have dropped out
    // since.
    if (match.kept < 2 || !match.place)
        return ErrorCode::Ok();
    return RewriteFactorPairs(block, instruction, match, isDone);
}

// Settles the operation family and the roles of sources 0 and 1. Any opcode but ADD_F32 is taken
// for the multiply family, so the caller has to pass only ADD_F32, MUL_F32 or MAD_F32.
bool CPeepholePass::FindSharedFactor(const CIRInstruction& instruction, SSharedFactorMatch& match) const
{
    const IR_OPCODE opcode = instruction.Opcode();
    match.base = opcode == ADD_F32 ? ADD_F32 : MUL_F32;
    match.partner = opcode == ADD_F32 ? ADD_F32 : MAD_F32;
    if (!IsFactorPairMember(instruction, instruction) || instruction.GetSourceCount() < 2)
        return false;
    // Exactly one factor is the scalar u.
    const bool isFirstScalar = instruction.Source(0).IsScalar();
    // Equal answers mean two scalars or none, and then u cannot be told from the other factor.
    if (isFirstScalar == instruction.Source(1).IsScalar())
        return false;
    match.shared = isFirstScalar ? 0 : 1;
    match.other = 1 - match.shared;
    match.factor = instruction.Source(match.shared);
    const SIROperand& factor = match.factor;
    // The register count becomes the rows of N, whose width is eight channels for each: 1, 2 or 4
    // registers give 8, 16 or 32 channels.
    return !(factor.IsImmediate() || !factor.IsPresent() || factor.HasSelector() || factor.IsPacked() || factor.HasNarrowView() ||
             !IsPlainFactorRead(instruction.Source(match.other)) || !IsAnyOf(factor.RegisterCount(), 1u, 2u, 4u));
}

bool CPeepholePass::FindSecondSharedOperand(const CIRInstruction& instruction, SSharedFactorMatch& match) const
{
    const IR_OPCODE opcode = instruction.Opcode();
    const IR_OPCODE base = match.base;
    const IR_OPCODE partner = match.partner;
    const uint32_t other = match.other;
    const SIROperand& factor = match.factor;
    SIROperand& second = match.second;
    bool& isOuterForm = match.isOuterForm;
    std::optional<uint32_t>& secondIndex = match.secondIndex;

    // Form 1 takes the inner operation from the other factor; form 2 the outer one from the single reader.
    const CIRInstruction* inner = GetDefinition(instruction.Source(other));
    const bool isMultiplyAdd = opcode == MAD_F32;
    const uint32_t otherRegister = instruction.Source(other).Register();
    // The inner result may have no other reader, since its instruction goes. It may not be
    // saturated either: with u = 0.5, w = 2 and v = 3, u * sat(w * v) is 0.5, but w * (u * v) is
    // 3.
    if (Chains().HasUseCount(otherRegister, 1) && inner && inner->Opcode() == base && IsFactorPairMember(*inner, instruction) &&
        !inner->Destination(0).IsSaturated() &&
        !(isMultiplyAdd && (instruction.Source(0) == instruction.Source(2) || instruction.Source(1) == instruction.Source(2))))
    {
        secondIndex = FindSecondOperand(*inner, factor);
        if (secondIndex)
            second = inner->Source(*secondIndex);
    }
    // Here the instruction would be the inner member, so it cannot be a multiply-add: in (u * w +
    // a) * v the addend would have to be multiplied as well.
    if (!secondIndex && !isMultiplyAdd && !instruction.Destination(0).IsSaturated() &&
        Chains().HasUseCount(instruction.Destination(0).Register(), 1))
    {
        const CIRInstruction* outer = Chains().GetUse(instruction.Destination(0).Register(), 0);
        if (outer && IsAnyOf(outer->Opcode(), base, partner) && IsFactorPairMember(*outer, instruction) &&
            !ReadsAddend(*outer, instruction.Destination(0)))
        {
            secondIndex = FindSecondOperand(*outer, factor);
            // How the outer member reads the inner result is not tested here; CollectFactorPairs
            // checks that for each pair.
            if (secondIndex && !outer->Source(*secondIndex).HasModifier())
            {
                second = outer->Source(*secondIndex);
                isOuterForm = true;
            }
            else
            {
                // An index left set would be reported as a match, with `second` never filled in.
                secondIndex.reset();
            }
        }
    }
    return secondIndex.has_value();
}

// Walks the readers of u's register and keeps those that form a pair of the same shape as the
// starting instruction, which gets no special treatment and is met as one of these readers.
void CPeepholePass::CollectFactorPairs(const CIRInstruction& instruction, SSharedFactorMatch& match) const
{
    const IR_OPCODE base = match.base;
    const IR_OPCODE partner = match.partner;
    const uint32_t shared = match.shared;
    const uint32_t other = match.other;
    const SIROperand& factor = match.factor;
    const SIROperand& second = match.second;
    const bool isOuterForm = match.isOuterForm;
    const std::optional<uint32_t>& secondIndex = match.secondIndex;
    std::array<SFactorPair, g_cMostPairs>& pairs = match.pairs;
    uint32_t& pairCount = match.pairCount;

    // The pairs, from the readers of u's register.
    const auto isTaken = [&](const CIRInstruction& member) {
        // Keeps an instruction from serving in two pairs. In a chain the outer member of one pair
        // could be the inner member of the next, and would be retired while the first still needs
        // it.
        for (uint32_t index = 0; index < pairCount; ++index)
        {
            for (const CIRInstruction* collected : {pairs[index].outer, pairs[index].inner})
            {
                if (collected->Destination(0).Register() == member.Destination(0).Register())
                    return true;
            }
        }
        return false;
    };
    for (CIRInstruction& user : Chains().BeginUses(factor.Register()))
    {
        if (pairCount == g_cMostPairs)
            break;
        // u has to stand at the same source index with the same element, modifiers and type,
        // because one `shared` index and one read of N serve all pairs. A reader with u at the
        // other index is passed over.
        if (!IsAnyOf(user.Opcode(), base, partner) || !IsFactorPairMember(user, instruction) || user.GetSourceCount() < 2 ||
            user.Source(shared) != factor || user.GetSourceDataType(shared) != instruction.GetSourceDataType(shared) ||
            !IsPlainFactorRead(user.Source(other)))
            continue;
        SFactorPair pair;
        if (!isOuterForm)
        {
            CIRInstruction* producer = GetDefinition(user.Source(other));
            // The reader of u is the outer member, and its other factor has to come from an
            // operation on the very same v.
            if (!producer || producer->Opcode() != base || !IsFactorPairMember(*producer, instruction) ||
                producer->Destination(0).IsSaturated() || !Chains().HasUseCount(user.Source(other).Register(), 1) ||
                producer->Source(*secondIndex) != second || ReadsAddend(user, user.Source(other)))
                continue;
            pair = {&user, producer, 1 - *secondIndex};
        }
        else
        {
            // The reader of u is the inner member here, so the rules for a value that goes apply
            // to it: no addend, no saturation and a single reader.
            if (user.Opcode() == MAD_F32 || user.Destination(0).IsSaturated() ||
                !Chains().HasUseCount(user.Destination(0).Register(), 1))
                continue;
            CIRInstruction* reader = Chains().GetUse(user.Destination(0).Register(), 0);
            if (!reader || !IsAnyOf(reader->Opcode(), base, partner) || !IsFactorPairMember(*reader, instruction) ||
                ReadsAddend(*reader, user.Destination(0)) || reader->Source(*secondIndex) != second)
                continue;
            // The factor beside v has to be the inner result itself, read lane by lane, because N
            // replaces it there.
            const SIROperand& readOfUser = reader->Source(1 - *secondIndex);
            if (!IsPlainFactorRead(readOfUser) || readOfUser.Register() != user.Destination(0).Register())
                continue;
            pair = {reader, &user, other};
        }
        if (isTaken(*pair.outer) || isTaken(*pair.inner))
            continue;
        pairs[pairCount++] = pair;
    }
}

// Walks the block once to find where N can stand. With u defined at position 3, v at 5 and members
// at 4, 7 and 9, the member at 4 is dropped, N goes before 7 and two pairs remain.
void CPeepholePass::FindSharedProductPlace(CBasicBlock& block, SSharedFactorMatch& match) const
{
    const SIROperand& factor = match.factor;
    const SIROperand& second = match.second;
    const bool isOuterForm = match.isOuterForm;
    std::array<SFactorPair, g_cMostPairs>& pairs = match.pairs;
    const uint32_t pairCount = match.pairCount;
    std::optional<CIRPosition>& place = match.place;
    uint32_t& kept = match.kept;
    std::array<SFactorPair, g_cMostPairs>& remaining = match.remaining;

    // N goes before the first member to change that stands after the definitions of u and v; members before are left.
    const auto isDefinedHere = [&](const SIROperand& operand) {
        // Null for a constant and for a value not defined in this block; such an operand counts as
        // available from the block's start.
        const CIRInstruction* definition = operand.IsImmediate() ? nullptr : GetDefinition(operand);
        return definition && definition->Block() == &block ? definition : nullptr;
    };
    const CIRInstruction* factorDefinition = isDefinedHere(factor);
    const CIRInstruction* secondDefinition = isDefinedHere(second);
    // In the second form the inner member decides, though it goes: N then stands ahead of it, and
    // so ahead of the outer member that reads its result.
    const auto changedMember = [&](const SFactorPair& pair) { return isOuterForm ? pair.inner : pair.outer; };
    const auto changedBy = [&](const CIRInstruction& member) -> SFactorPair* {
        for (uint32_t index = 0; index < pairCount; ++index)
        {
            if (changedMember(pairs[index]) == &member)
                return &pairs[index];
        }
        return nullptr;
    };
    bool isFactorPassed = factorDefinition == nullptr;
    bool isSecondPassed = secondDefinition == nullptr;
    for (CIRPosition position = block.begin(); position != block.end(); position = position.Next())
    {
        const SFactorPair* pair = changedBy(*position);
        if (pair)
        {
            if (isFactorPassed && isSecondPassed)
            {
                if (!place)
                    place = position;
                remaining[kept++] = *pair;
            }
        }
        // Updated after the pair test, so that a definition counts only for the instructions
        // behind it.
        isFactorPassed = isFactorPassed || &*position == factorDefinition;
        isSecondPassed = isSecondPassed || &*position == secondDefinition;
    }
}

ErrorCode CPeepholePass::RewriteFactorPairs(CBasicBlock& block, const CIRInstruction& instruction,
                                            const SSharedFactorMatch& match, bool& isDone)
{
    const IR_OPCODE base = match.base;
    const uint32_t shared = match.shared;
    const uint32_t other = match.other;
    const SIROperand& factor = match.factor;
    const SIROperand& second = match.second;
    const bool isOuterForm = match.isOuterForm;
    const std::optional<uint32_t>& secondIndex = match.secondIndex;
    const CIRPosition place = *match.place;
    const uint32_t kept = match.kept;
    const std::array<SFactorPair, g_cMostPairs>& remaining = match.remaining;

    // N = u ∘ v on every lane of u's registers, from their first element, read by each pair at u's element.
    const uint32_t rows = factor.RegisterCount();
    // Type and layout come from the instruction's result, but the clamp does not: saturation
    // belongs to the final result of each outer member, not to the shared part.
    SIROperand result = instruction.Destination(0);
    result.SetRegister(RegisterMap().NewAddedRegister());
    result.SetRegisterCount(rows);
    result.SetSaturated(false);
    SIROperand whole = factor;
    whole.SetScalar(false);
    whole.SetElement(0);
    CRefPtr<CIRAluInstruction> product;
    // N is computed without the execution mask, because the pairs read one fixed element of it,
    // whose lane may be switched off where N stands.
    const CIRBuilder ir = BuilderLike(block, place, instruction).Width(8 * rows).Rows(rows).ChannelGroup(0).NoMask();
    TARN_TRY(ir.Alu(base, result, whole, second, &product));
    TARN_TRY(product->RemoveFromDefUse(Chains()));
    CopyInstructionHeader(*product, instruction);
    // Set again after the header copy, so that group 0 and the missing mask hold whatever came
    // over from the instruction.
    product->SetChannelGroup(0);
    product->SetNoMask();
    product->SetStamp(g_cStampVarying);
    product->SetLaneUse(rows == 1 ? LANE_USE::NONE : rows == 2 ? LANE_USE::SCALING : LANE_USE::SCALING_ALT);
    product->Source(0) = whole;
    product->Source(1) = second;

    // Copied from u to keep its element and scalar read. The modifiers are cleared because N
    // already contains them through `whole`; a negated u would otherwise be negated twice.
    SIROperand shareRead = factor;
    shareRead.SetRegister(result.Register());
    shareRead.SetNegated(false);
    shareRead.SetAbsolute(false);
    ErrorCode status = ErrorCode::Ok();
    for (uint32_t index = 0; index < kept && status.Succeeded(); ++index)
    {
        const SFactorPair& pair = remaining[index];
        if (!isOuterForm)
        {
            // u ∘ (w ∘ v): the outer one reads N and w.
            const SIROperand own = pair.inner->Source(pair.kept);
            // w is copied out beforehand, as the instruction holding it is retired here. The outer
            // member leaves the def-use chains before its sources change and is recorded again
            // afterwards, so the chains match its operands.
            RetireInstruction(*pair.inner);
            static_cast<void>(pair.outer->RemoveFromDefUse(Chains()));
            pair.outer->Source(shared) = shareRead;
            pair.outer->Source(other) = own;
            status = pair.outer->RecordDefsAndUses(Chains());
        }
        else
        {
            // (u ∘ w) ∘ v: the outer one reads N and w in the places of the inner result and v.
            const SIROperand own = pair.inner->Source(pair.kept);
            // With u = 2, w = 3 and v = 5, (2 * 3) * 5 becomes 10 * 3. An addend at source 2 is
            // left alone.
            const uint32_t readIndex = 1 - *secondIndex;
            RetireInstruction(*pair.inner);
            static_cast<void>(pair.outer->RemoveFromDefUse(Chains()));
            pair.outer->Source(readIndex) = shareRead;
            pair.outer->Source(*secondIndex) = own;
            status = pair.outer->RecordDefsAndUses(Chains());
        }
    }
    // Recorded even when the loop stopped at an error, so that the product already in the block is
    // known to the chains. An error from the loop is the one returned.
    const ErrorCode recorded = product->RecordDefsAndUses(Chains());
    RequestRepeat();
    isDone = true;
    CountChange();
    return status.Succeeded() ? recorded : status;
}

} // namespace TARN
