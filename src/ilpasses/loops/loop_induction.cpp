/*
 * Follows the channels that change by a constant step in a loop and works out how often the loop
 * runs. While the body is walked, AnalyzeInstruction records the counter's step and the values
 * derived from it, asking CWrittenChannels whether a channel has been overwritten. At the loop's
 * end, values that did not survive are invalidated, the trip count is computed from the counter's
 * start, step and limit, and PropagateAndPrune fills in initial and final values before it deletes
 * the invalid ones. Derived values point at their parents, so parents must outlive them.
 */
#include "ilpasses/loops/loop_induction.h"

#include "il/comparison.h"
#include "il/instruction_builder.h"
#include "support/constant_folding.h"
#include "support/status.h"

#include <algorithm>
#include <cmath>

namespace TARN
{
namespace
{

using enum IL_OPCODE;

/// These keep the work for one loop linear in its length.
constexpr uint32_t g_cMaxInductionValues = 1024;
// FindInitialValue looks no further back than this; an older initialization counts as unknown.
constexpr uint32_t g_cMaxInitializingMoves = 64;

// Lies below 2^32, so a count under it converts to uint32_t without overflow. A NaN or infinite
// count fails the comparison with it and gives no result.
constexpr double g_cFloatTripCountLimit = 0xFFFF0000;

bool IsAddition(IL_OPCODE opcode)
{
    return opcode == ADD_F32 || opcode == ADD_I32 || opcode == ADD_U32;
}

// Handles rising values only. A falling loop is negated: `value > bound` holds exactly when
// `-value < -bound`. Tests for equality give no count.
std::optional<uint32_t> CountFloatPasses(float value, float step, IL_COMPARISON comparison, float bound, bool stepsFirst)
{
    if (comparison == IL_COMPARISON::GREATER || comparison == IL_COMPARISON::GREATER_EQUAL)
        return CountFloatPasses(-value, -step, SwapConditionOperands(comparison), -bound, stepsFirst);
    if (comparison != IL_COMPARISON::LESS && comparison != IL_COMPARISON::LESS_EQUAL)
        return std::nullopt;

    const bool includesBound = comparison == IL_COMPARISON::LESS_EQUAL;
    if (stepsFirst)
        value = FoldFloatAdd(/*keepDenormals=*/true, value, step);
    // The first test fails already, which leaves no pass, or the one untested pass if the step
    // comes first.
    if (includesBound ? bound < value : bound <= value)
        return uint32_t{stepsFirst};
    if (!(step > 0))
        return std::nullopt;

    // From 0 by 0.25 there are 4 steps to 1, so LESS gives 4 passes and LESS_EQUAL gives 5. These
    // are ideal steps; IsTripCountExact checks them against sums that round.
    const double steps = (double{bound} - double{value}) / double{step};
    const double count = (includesBound ? std::floor(steps) + 1 : std::ceil(steps)) + stepsFirst;
    return count < g_cFloatTripCountLimit ? std::optional(static_cast<uint32_t>(count)) : std::nullopt;
}

std::optional<uint32_t> CountUnsignedPasses(uint32_t value, uint32_t step, IL_COMPARISON comparison, uint32_t bound,
                                            bool stepsFirst)
{
    // The loop ends at the first value in [low, high].
    uint32_t low = 0;
    // Without a case below, the test could never fail, as with `>= 0` or `<= UINT32_MAX`, or it is
    // one of equality, and there is no count.
    uint32_t high = UINT32_MAX;
    if (comparison == IL_COMPARISON::GREATER_EQUAL && bound != 0)
        high = bound - 1;
    else if (comparison == IL_COMPARISON::GREATER)
        high = bound;
    else if (comparison == IL_COMPARISON::LESS_EQUAL && bound != UINT32_MAX)
        low = bound + 1;
    else if (comparison == IL_COMPARISON::LESS)
        low = bound;
    else
        return std::nullopt;

    if (step > INT32_MAX)
    {
        // Counting down is counting up in the complements.
        value = ~value;
        // The complement reverses the order, so the two ends of the range swap as well. Counting
        // from 10 by -2 while above 0 becomes counting from ~10 by 2 up to ~0.
        step = 0 - step;
        low = ~std::exchange(high, ~low);
    }
    if (stepsFirst)
        value += step;
    // The step 0x80000000 is its own negative and is still too large here. A value above the range
    // could reach it only by wrapping around.
    if (step > INT32_MAX || value > high)
        return std::nullopt;
    if (value >= low)
        return uint32_t{stepsFirst};
    if (step == 0)
        return std::nullopt;

    const uint32_t steps = DivideRoundingUp(low - value, step);
    // The sum is taken in 64 bits so that a wrap shows up as a value above `high`. From 10 by -3
    // while above 0, four steps are needed, but they pass zero, so there is no count. The second
    // test keeps the addition below from overflowing.
    if (value + uint64_t{steps} * step > high || steps == UINT32_MAX)
        return std::nullopt;
    return steps + stepsFirst;
}

} // namespace

ErrorCode CWrittenChannels::RecordWrittenChannels(const CShaderInstruction& instruction, uint32_t position)
{
    const IL_OPCODE opcode = instruction.GetOpcode();
    // IsWrittenAfter then reports all channels as written, whatever the map holds for them.
    if (IsCallOpcode(opcode) || IsMatrixOpcode(opcode))
        m_lastCall = position;

    bool isAllocated = true;
    ForEachChannelWritten(instruction, [&](STemporaryChannel channel) { isAllocated &= m_lastWrites.Set(channel, position); });
    return ErrorCode::Allocated(isAllocated);
}

bool CWrittenChannels::IsWrittenAfter(STemporaryChannel channel, uint32_t position) const
{
    // The comparison is strict, so a value's own definition does not count against it when its
    // position is asked about.
    const uint32_t* lastWrite = m_lastWrites.Find(channel);
    return HasCallAfter(position) || (lastWrite && *lastWrite > position);
}

std::optional<uint32_t> CLoopInductionValue::GetInitialConstant() const
{
    return initialValue && initialValue->token.IsImmediate() ? std::optional(initialValue->immediate[0]) : std::nullopt;
}

void CLoopInductionValue::CopyFrom(const CLoopInductionValue& ancestor)
{
    kind = ancestor.kind;
    step = ancestor.step;
    // A definition ahead of the ancestor's own runs before that steps, so it ends one step behind:
    // with a final value of 10 and a step of 2, it gets 8.
    if (definitionPosition >= ancestor.definitionPosition)
        bound = ancestor.bound;
    else if (ancestor.bound && IsInteger())
        bound = *ancestor.bound - step;
}

std::optional<uint32_t> CountLoopPasses(IL_OPERAND_TYPE type, uint32_t value, uint32_t step, IL_COMPARISON comparison,
                                        uint32_t bound, bool stepsFirst)
{
    // Adding the bias maps signed order onto unsigned order: -1 becomes 0x7FFFFFFF and 0 becomes
    // 0x80000000. Differences do not change, so the step needs no bias.
    constexpr uint32_t signedBias = 0x80000000;
    switch (type)
    {
    case IL_OPERAND_TYPE::F32:
        return CountFloatPasses(std::bit_cast<float>(value), std::bit_cast<float>(step), comparison, std::bit_cast<float>(bound),
                                stepsFirst);
    case IL_OPERAND_TYPE::I32: return CountUnsignedPasses(value + signedBias, step, comparison, bound + signedBias, stepsFirst);
    case IL_OPERAND_TYPE::U32: return CountUnsignedPasses(value, step, comparison, bound, stepsFirst);
    default: return std::nullopt;
    }
}

const CLoopInductionValue* CLoopInductionAnalysis::FindValue(STemporaryChannel channel) const
{
    return const_cast<CLoopInductionAnalysis*>(this)->FindValue(channel);
}

CLoopInductionValue* CLoopInductionAnalysis::FindValue(STemporaryChannel channel)
{
    // The counter is kept outside the map, and it is found only while it is valid.
    if (m_counter.isValid && channel == m_counter.location)
        return &m_counter;
    CLoopInductionValue* const* found = m_valueByChannel.Find(channel);
    return found ? *found : nullptr;
}

bool CLoopInductionAnalysis::IsCurrent(const CLoopInductionValue& value, const CWrittenChannels& written) const
{
    // The counter of a counted loop is stepped by the loop's end, and by nothing in the body.
    const bool isDefinedInBody = value.definitionPosition < end;
    // A value defined in the body may not be written again after its definition; for others, a
    // write anywhere after the loop's start is enough to spoil them.
    return value.isValid && !written.IsWrittenAfter(value.location, isDefinedInBody ? value.definitionPosition : start);
}

CLoopInductionValue* CLoopInductionAnalysis::FindCurrentValue(STemporaryChannel channel, const CWrittenChannels& written)
{
    CLoopInductionValue* value = FindValue(channel);
    return value && IsCurrent(*value, written) ? value : nullptr;
}

bool CLoopInductionAnalysis::IsChannelTracked(STemporaryChannel channel, const CWrittenChannels& written) const
{
    // True only for the first write of a channel in the loop. This is why an instruction must be
    // analyzed before its own writes are recorded.
    return !written.IsWrittenAfter(channel, start);
}

ErrorCode CLoopInductionAnalysis::NewValue(const CLoopInductionValue& value)
{
    // A full table is no error: the channel is simply not followed.
    if (FindValue(value.location) || m_values.Size() == g_cMaxInductionValues)
        return ErrorCode::Ok();
    // Each value is allocated on its own, so the pointers held by the map and by derived values
    // survive growth of the array.
    TARN_TRY_ALLOC(m_values.Append(MakeOwned<CLoopInductionValue>(value)) && m_values.Back());
    m_values.Back()->isValid = true;
    return ErrorCode::Allocated(m_valueByChannel.Insert(value.location, m_values.Back().Get()));
}

// Float steps go with float counters and integer steps with integer counters. I32 and U32 may mix,
// as their additions give the same bits.
void CLoopInductionAnalysis::DefineCounter(uint32_t position, IL_OPERAND_TYPE kind, uint32_t step)
{
    // Any other write of the counter is left to make it invalid.
    if (m_counter.IsDefined() || (kind == IL_OPERAND_TYPE::F32) == m_counter.IsInteger())
        return;
    m_counter.definitionPosition = position;
    m_counter.step = step;
}

ErrorCode CLoopInductionAnalysis::AnalyzeInstruction(const CShaderInstruction& instruction, uint32_t position,
                                                     const CWrittenChannels& written)
{
    const IL_OPCODE opcode = instruction.GetOpcode();
    const SInstructionSite site = {instruction, position, written};
    // A predicated write may not happen in every pass, so it defines nothing.
    if (instruction.IsPredicated())
        return ErrorCode::Ok();
    // Products are inspected for their sources alone, so the checks of the destination below do
    // not apply to them.
    if (opcode == MUL_F32 || opcode == MUL_WIDE_I32 || opcode == MUL_WIDE_U32)
        AnalyzeProduct(site);

    // Narrow values wrap or round in ways that are not followed.
    if (instruction.GetDestinationCount() == 0 || !IsPlainTemporary(instruction.GetDestinationRegister(0)) ||
        instruction.UsesPrecision())
        return ErrorCode::Ok();
    if (IsMoveOpcode(opcode) || opcode == I32_TO_F32 || opcode == U32_TO_F32)
        return AnalyzeCopy(site);
    if (IsAddition(opcode))
        return AnalyzeAddition(site);
    return opcode == DIVREM_U32 ? AnalyzeDivision(site) : ErrorCode::Ok();
}

ErrorCode CLoopInductionAnalysis::AnalyzeCopy(const SInstructionSite& site)
{
    const IL_OPCODE opcode = site.instruction.GetOpcode();
    const SShaderDestinationRegisterToken& destination = site.instruction.GetDestinationRegister(0);
    const SShaderSourceRegisterToken& source = site.instruction.GetSourceRegister(0);
    CLoopInductionValue* copied = IsScalarTemporary(source) ? FindCurrentValue(FirstChannelRead(source), site.written) : nullptr;
    if (!copied)
        return ErrorCode::Ok();

    const IL_OPERAND_TYPE kind = IsMoveOpcode(opcode) && copied->IsInteger() ? copied->kind : IL_OPERAND_TYPE::F32;
    // Recognizes a counter that is stepped through a temporary: after r1 = r0 + 1, the move r0 =
    // r1 defines the step of counter r0 as 1, at the position of the move.
    const bool movesSteppedCounter = IsMoveOpcode(opcode) && copied->parent == &m_counter && IsAddition(copied->opcode);
    for (SHADER_CHANNEL channel : ChannelsOf(destination.writeMask))
    {
        const STemporaryChannel target = {destination.number, channel};
        if (!IsChannelTracked(target, site.written))
            continue;
        if (target == m_counter.location && movesSteppedCounter)
            DefineCounter(site.position, copied->kind, copied->step);
        else
            TARN_TRY(NewValue(
                {.location = target, .definitionPosition = site.position, .opcode = opcode, .kind = kind, .parent = copied}));
    }
    return ErrorCode::Ok();
}

ErrorCode CLoopInductionAnalysis::AnalyzeAddition(const SInstructionSite& site)
{
    const CShaderInstruction& add = site.instruction;
    const uint32_t stepSource = add.GetSourceRegister(0).IsImmediate() ? 0 : 1;
    const SShaderSourceRegisterToken& source = add.GetSourceRegister(1 - stepSource);
    const SShaderDestinationRegisterToken& destination = add.GetDestinationRegister(0);
    if (!IsPlainTemporary(source) || !add.GetSourceRegister(stepSource).IsImmediate())
        return ErrorCode::Ok();

    for (SHADER_CHANNEL channel : ChannelsOf(destination.writeMask))
    {
        CLoopInductionValue sum = {.location = {destination.number, channel},
                                   .definitionPosition = site.position,
                                   .kind = GetOpcodeOperandType(add.GetOpcode(), 0),
                                   .step = add.GetImmediateForChannel(stepSource, channel)};
        if (!IsChannelTracked(sum.location, site.written))
            continue;

        const CLoopInductionValue* base = FindValue({source.number, source.Select(channel)});
        // Sums of a known value are followed only for the counter, and only ahead of its own step;
        // afterwards the sum would be based on the next pass's value.
        if (base && (base != &m_counter || !IsCurrent(m_counter, site.written) || m_counter.definitionPosition < site.position))
            continue;
        if (base && sum.location == m_counter.location)
        {
            DefineCounter(site.position, sum.kind, sum.step);
            continue;
        }
        if (base)
        {
            sum.opcode = add.GetOpcode();
            sum.parent = &m_counter;
        }
        TARN_TRY(NewValue(sum));
    }
    return ErrorCode::Ok();
}

ErrorCode CLoopInductionAnalysis::AnalyzeDivision(const SInstructionSite& site)
{
    const CShaderInstruction& division = site.instruction;
    const SShaderSourceRegisterToken& source = division.GetSourceRegister(0);
    const SShaderDestinationRegisterToken& quotient = division.GetDestinationRegister(0);
    const SShaderDestinationRegisterToken& remainder = division.GetDestinationRegister(1);
    if (!IsPlainTemporary(source) || !division.GetSourceRegister(1).IsImmediate())
        return ErrorCode::Ok();

    for (SHADER_CHANNEL channel : ChannelsOf(quotient.writeMask))
    {
        CLoopInductionValue* dividend = FindCurrentValue({source.number, source.Select(channel)}, site.written);
        const uint32_t divisor = division.GetImmediateForChannel(1, channel);
        // Channels where the remainder overwrites the quotient are left out, since the quotient is
        // not what remains there.
        if (!dividend || divisor == 0 || (remainder.Is(quotient.type, quotient.number) && remainder.Writes(channel)))
            continue;
        TARN_TRY(NewValue({.location = {quotient.number, channel},
                           .definitionPosition = site.position,
                           .opcode = DIVREM_U32,
                           .kind = IL_OPERAND_TYPE::U32,
                           .step = divisor,
                           .parent = dividend}));
    }
    return ErrorCode::Ok();
}

void CLoopInductionAnalysis::AnalyzeProduct(const SInstructionSite& site)
{
    const SShaderSourceRegisterToken& left = site.instruction.GetSourceRegister(0);
    const SShaderSourceRegisterToken& right = site.instruction.GetSourceRegister(1);
    if (!left.IsTemporary() || left.HasAddressing() || !right.IsTemporary() || right.HasAddressing())
        return;

    for (SHADER_CHANNEL channel : ChannelsOf(site.instruction.GetDestinationRegister(0).writeMask))
    {
        // Both sides are tried, as either factor may be the induction value. Whether the partner
        // stays unchanged is not known until the whole body has been seen, so PropagateAndPrune
        // removes the channels that are written.
        if (FindCurrentValue({left.number, left.Select(channel)}, site.written))
            RecordPartnerChannel(right, right.Select(channel));
        if (FindCurrentValue({right.number, right.Select(channel)}, site.written))
            RecordPartnerChannel(left, left.Select(channel));
    }
}

void CLoopInductionAnalysis::RecordPartnerChannel(const SShaderSourceRegisterToken& source, SHADER_CHANNEL channel)
{
    // The first partner fixes the register and precision; others only add channels if they match
    // both.
    if (partnerMask == SHADER_MASK::NONE)
    {
        partnerRegister = source.number;
        partnerPrecision = source.precision;
    }
    if (source.number == partnerRegister && source.precision == partnerPrecision)
        partnerMask |= ChannelMask(channel);
}

void CLoopInductionAnalysis::InvalidateInductionVariables(const CWrittenChannels& written)
{
    // A continue or jump may bypass the step, and a call may write any channel, so one of them
    // invalidates all values. This has to come before ComputeTripCount, which relies on the
    // counter's validity.
    const bool isFollowable = !hasContinue && !hasJump && !written.HasCallAfter(start);
    m_counter.isValid = isFollowable && IsCurrent(m_counter, written);
    for (const COwnedPtr<CLoopInductionValue>& value : m_values)
        value->isValid = isFollowable && IsCurrent(*value, written);
}

// Accepts only loops whose test sits at a known place, so that the number of tests passed tells
// the number of passes. Without a preset condition, at most one instruction may come between the
// opening and the compare.
bool CLoopInductionAnalysis::HasCountableShape() const
{
    if (isCounted)
        return compare == exitTest;
    if (isConditionPreset)
        return exitTest == start + 1 && compare > m_counter.definitionPosition;
    return (compare == start + 1 || compare == start + 2) && exitTest == compare + 1;
}

void CLoopInductionAnalysis::ComputeTripCount()
{
    const std::optional<uint32_t> initial = m_counter.GetInitialConstant();
    // If any of these is missing, tripCount stays empty. The bound is still the limit here;
    // PropagateAndPrune later replaces it for integers.
    if (!m_counter.isValid || !m_counter.IsDefined() || !initial || !m_counter.bound || !exitTestFound || !HasCountableShape())
        return;

    // A loop that tests the result of its own increment never tests the initial value.
    const uint32_t firstTested = *initial + (compare == m_counter.definitionPosition ? m_counter.step : 0);
    tripCount =
        CountLoopPasses(m_counter.kind, firstTested, m_counter.step, m_counter.comparison, *m_counter.bound, isConditionPreset);
}

// For a float counter, the trip count, initial constant and bound must be present, as they are
// read unchecked. The sums are replayed with rounding: for 0 by 0.25 while below 1, passes 0 to 3
// must go on and pass 4 must stop.
bool CLoopInductionAnalysis::IsTripCountExact() const
{
    if (m_counter.IsInteger())
        return true;
    uint32_t value = *m_counter.GetInitialConstant();
    for (uint32_t pass = 0; pass <= *tripCount; ++pass)
    {
        const bool goesOn =
            (pass == 0 && isConditionPreset) || ConstantsCompare(m_counter.kind, m_counter.comparison, value, *m_counter.bound);
        if (goesOn != (pass < *tripCount))
            return false;
        value = std::bit_cast<uint32_t>(
            FoldFloatAdd(/*keepDenormals=*/false, std::bit_cast<float>(value), std::bit_cast<float>(m_counter.step)));
    }
    return true;
}

void CLoopInductionAnalysis::FindInitialValue(CLoopInductionValue& value, const CShaderInstructionList& list) const
{
    // Goes back through an unbroken run of moves. The nearest one that writes the channel decides,
    // even if its source is of no use, because it hides the earlier ones.
    for (uint32_t distance = 1; distance <= std::min(start, g_cMaxInitializingMoves); ++distance)
    {
        const CShaderInstruction& move = *list.GetAt(start - distance);
        if (!IsMoveOpcode(move.GetOpcode()))
            return;
        if (!WritesChannel(move, value.location))
            continue;

        const SShaderSourceRegisterToken& source = move.GetSourceRegister(0);
        const bool isFixedConstant =
            source.type == IL_REGISTER_TYPE::CONSTANT_REGISTER ||
            (source.type == IL_REGISTER_TYPE::CONSTANT_BUFFER && source.hasIndirectOffset && !source.hasIndirectRegister);
        // Such a move may not run, or may alter the value it copies, so its source is not what the
        // loop starts with.
        if (move.IsPredicated() || move.GetDestinationRegister(0).saturate)
            return;
        if (source.IsImmediate())
            value.initialValue = IL::Imm(move.GetImmediateForChannel(0, value.location.channel)).AsSource();
        else if (isFixedConstant && source.Swizzle().IsReplicate())
            value.initialValue = move.GetSource(0);
        return;
    }
}

void CLoopInductionAnalysis::PropagateAndPrune(const CShaderInstructionList& list, const CWrittenChannels& written)
{
    const auto settleFinalValue = [this](CLoopInductionValue& value) {
        // Starting at 0 with a step of 4, ten passes leave 40; the arithmetic wraps like the
        // counter. Float bounds keep the limit, which IsTripCountExact still needs.
        if (const std::optional<uint32_t> initial = value.GetInitialConstant(); initial && tripCount && value.IsInteger())
            value.bound = *initial + *tripCount * value.step;
    };
    settleFinalValue(m_counter);

    for (const COwnedPtr<CLoopInductionValue>& value : m_values)
    {
        // Parents come first in the array, so one invalid value takes its whole line of
        // descendants with it in a single walk.
        if (value->parent && !value->parent->isValid)
            value->isValid = false;
        if (!value->isValid)
        {
            m_valueByChannel.Remove(value->location);
            continue;
        }

        const CLoopInductionValue* root = value.Get();
        while (root->parent)
            root = root->parent;
        if (!value->parent)
        {
            FindInitialValue(*value, list);
            settleFinalValue(*value);
        }
        else if (root != value->parent)
            value->CopyFrom(*root);
    }
    // Deletion waits until here because the walk above still reads the parents of later values.
    m_values.RemoveIf([](const COwnedPtr<CLoopInductionValue>& value) { return !value->isValid; });

    for (SHADER_CHANNEL channel : ChannelsOf(partnerMask))
    {
        // The opening of a counted loop writes its counter.
        const STemporaryChannel partner = {partnerRegister, channel};
        if (!IsChannelTracked(partner, written) || WritesChannel(*list.GetAt(start), partner))
            partnerMask &= ~ChannelMask(channel);
    }
}

bool CLoopInductionAnalysis::IsInitializedBeforeLoop(const CShaderInstructionList& list) const
{
    // Only the instruction directly before the loop counts, unlike the longer search in
    // FindInitialValue. The test of `start` keeps `start - 1` from wrapping.
    return partnerMask != SHADER_MASK::NONE && hasSamplerInstruction && m_counter.isValid && start != 0 &&
           IsImmediateMove(*list.GetAt(start - 1)) && WritesChannel(*list.GetAt(start - 1), m_counter.location);
}

} // namespace TARN
