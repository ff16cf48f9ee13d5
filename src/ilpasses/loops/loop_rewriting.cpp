/*
 * Copies a function's instruction list into a rewritten one and changes its loops on the way,
 * following decisions already stored in the loop records. A cursor walks the input, and whatever
 * handles an instruction returns the next position, so an unrolled body is repeated by sending the
 * cursor back. A stack of open loops tells which record governs the current instruction and which
 * pass is being written. Versioned loops and the main loop of a partial unrolling are written out
 * in one go instead. CanPartiallyUnroll must have accepted a loop before it is marked for partial
 * unrolling, because the rewriter does not repeat those checks.
 */
#include "ilpasses/loops/loop_rewriting.h"

#include <algorithm>
#include <cmath>

namespace TARN
{
namespace
{

using enum IL_OPCODE;
using CLoop = CLoopInductionAnalysis;

/// Up to here a float counts in ones without rounding, with room to spare.
constexpr float g_cExactFloatLimit = 1 << 22;

CILOperand CounterOperand(const CLoop& loop)
{
    const STemporaryChannel counter = loop.GetMainValue().location;
    return IL::Temp(counter.number).Channel(counter.channel);
}

/// The lowest signed value from which `amount` can be subtracted.
int32_t LowestMinuend(uint32_t amount)
{
    // CanPartiallyUnroll refuses factors above INT32_MAX before it calls this, so the cast keeps
    // the value. For 4 the result is -2147483644, and subtracting 4 from that lands exactly on
    // INT32_MIN.
    return INT32_MIN + static_cast<int32_t>(amount);
}

/// What an index register holds at `position` in pass `pass` of a loop that is being unrolled.
std::optional<uint32_t> IndexValueAt(const CLoop& loop, const SShaderSourceRegisterToken& index, uint32_t position, uint32_t pass)
{
    const CLoopInductionValue& counter = loop.GetMainValue();
    const CLoopInductionValue* value = IsScalarTemporary(index) ? loop.FindValue(FirstChannelRead(index)) : nullptr;
    if (!value || !counter.IsInteger())
        return std::nullopt;

    const auto counterAt = [&](uint32_t place) {
        // The increment of the current pass counts only for places behind it. With start 0, step 1
        // and the increment at position 20, pass 2 gives 2 at position 10 and 3 at position 25.
        // Unsigned wrap-around makes negative steps work too.
        return *counter.GetInitialConstant() + counter.step * (pass + (counter.definitionPosition < place));
    };
    if (value == &counter)
        return counterAt(position);
    // A derived value computed at or behind `position` still holds the previous pass's result
    // there, so it is not folded.
    if (value->parent != &counter || !value->IsInteger() || value->definitionPosition >= position)
        return std::nullopt;
    // The counter is taken as it stood at the derived value's own definition, which may lie before
    // the increment even when `position` lies behind it. A base of 7 with a step of 2 gives 3 for
    // the division and 9 for the addition.
    const uint32_t base = counterAt(value->definitionPosition);
    return value->opcode == DIVREM_U32 ? base / value->step : base + value->step;
}

class CLoopRewriter
{
public:
    CLoopRewriter(CShader& shader, SRewrite& rewrite, const CLoopTable& loops, uint32_t factor)
        : m_shader(shader), m_rewrite(rewrite), m_emit(rewrite.emit), m_loops(loops), m_factor(factor)
    {
    }

    ErrorCode Run()
    {
        // There is no increment in the header because Visit may move the position backwards to
        // repeat an unrolled body. The first failed emit ends the walk.
        for (uint32_t position = 0; position < m_rewrite.input.GetCount() && m_emit.Status().Succeeded();)
        {
            m_rewrite.SetOrigin(At(position));
            position = Visit(position);
        }
        return m_emit.Status();
    }

private:
    struct SOpenLoop
    {
        const CLoop* loop = nullptr;
        // Passes already written in full; it advances only for unrolled loops.
        uint32_t pass = 0;
    };

    const CShaderInstruction& At(uint32_t position) const { return *m_rewrite.input.GetAt(position); }

    /// Null after a failure.
    CShaderInstruction* AppendCopy(uint32_t position)
    {
        CShaderInstruction* copy = nullptr;
        m_emit.Check(m_rewrite.Output().CopyFromAndGetLast(m_rewrite.input, position, copy));
        return copy;
    }

    // Visit and its helpers return the position to go on from.
    uint32_t Visit(uint32_t position)
    {
        // The binary search needs records sorted by start, which holds because MatchLoopEnds fills
        // them in the order of the openings. A nested loop is looked up again whenever an unrolled
        // outer body is repeated, and so begins with a new entry at pass 0.
        if (const IL_OPCODE opcode = At(position).GetOpcode(); opcode == LOOP || opcode == COUNTED_LOOP)
            return EnterLoop(*std::ranges::lower_bound(m_loops, position, {}, &CLoop::start));

        const CLoop* loop = m_open.IsEmpty() ? nullptr : m_open.Back().loop;
        if (loop && loop->isUnrolled)
            return VisitUnrolled(m_open.Back(), position);
        // The unconditional break is dropped together with everything up to the loop's end, which
        // could not be reached.
        if (loop && loop->isSinglePass && position == loop->exitTest)
            return LeaveLoop();

        AppendCopy(position);
        return loop && position == loop->end ? LeaveLoop() : position + 1;
    }

    uint32_t EnterLoop(const CLoop& loop)
    {
        if (loop.isVersioned)
        {
            // Both copies come straight from the input and the cursor then skips the loop, so
            // loops nested in it are copied unchanged.
            VersionLoopOnZero(loop);
            return loop.end + 1;
        }
        if (!m_open.Append({&loop}))
        {
            m_emit.Check(ErrorCode::OutOfMemory());
            return loop.end + 1;
        }

        if (loop.isUnrolled)
        {
            // The breaks that remain need something to leave.
            if (loop.hasBreak)
                m_emit(IL::Op(DO).SinglePass());
            // The opening instruction would have set the counter, but it is not copied.
            if (loop.isCounted)
                m_emit.Mov(CounterOperand(loop), IL::Imm(*loop.GetMainValue().GetInitialConstant()));
            if (loop.isCounted && *loop.tripCount == 0)
                return LeaveLoop();
        }
        else if (loop.isPartiallyUnrolled)
            PartiallyUnrollLoop(loop);
        else if (!loop.isSinglePass)
            AppendCopy(loop.start);
        return loop.start + 1;
    }

    uint32_t LeaveLoop()
    {
        const CLoop& loop = *m_open.PopBack().loop;
        if (loop.isUnrolled && loop.hasBreak)
        {
            // Ends the one-pass wrapper when none of the copied breaks has been taken.
            m_emit(BREAK);
            m_emit(IL::Op(UNTIL).Test(IL_ZERO_TEST::ZERO), IL::Imm(0u));
        }
        return loop.end + 1;
    }

    uint32_t VisitUnrolled(SOpenLoop& open, uint32_t position)
    {
        const CLoop& loop = *open.loop;
        // With a trip count of 3, passes 0 to 2 go on past the test, and pass 3 is written only up
        // to it. Code in front of the test thus runs once more than the code behind it, as it did
        // in the loop.
        if (position == loop.exitTest)
            return open.pass < *loop.tripCount ? position + 1 : LeaveLoop();

        if (position == loop.end)
        {
            // The closing instruction used to advance the counter, so the addition is written out.
            // It follows the last pass too, leaving the counter at start + step * trip count.
            if (loop.isCounted)
                EmitIncrement(loop, 1);
            ++open.pass;
            return loop.isCounted && open.pass == *loop.tripCount ? LeaveLoop() : loop.start + 1;
        }

        if (CShaderInstruction* copy = AppendCopy(position))
            SubstituteCounter(*copy, open, position);
        return position + 1;
    }

    void SubstituteCounter(CShaderInstruction& instruction, const SOpenLoop& open, uint32_t position) const
    {
        for (uint32_t index = 0; index < instruction.GetSourceCount(); ++index)
        {
            // Only index registers are replaced, not plain reads of the counter. The operand is a
            // copy, so it has to be written back after a change.
            SShaderSourceOperand source = instruction.GetSource(index);
            bool changed = false;
            if (const auto row = IndexValueAt(*open.loop, source.indirectRegister, position, open.pass);
                row && source.token.hasIndirectRegister)
                changed |= MakeIndexConstant(m_shader, source, *row);
            if (const auto vertex = IndexValueAt(*open.loop, source.accessRegister, position, open.pass);
                vertex && source.token.hasAccessRegister)
                changed |= MakeVertexIndexConstant(source, *vertex);
            if (changed)
                instruction.SetSource(index, source);
        }
    }

    /// Advances the counter by `passes` steps. A float counter only gets here with a step of 1.
    void EmitIncrement(const CLoop& loop, uint32_t passes)
    {
        const CILOperand counter = CounterOperand(loop);
        if (loop.GetMainValue().IsInteger())
            m_emit(ADD_I32, counter, counter, IL::Imm(loop.GetMainValue().step * passes));
        else
            m_emit(ADD_F32, counter, counter, IL::Imm(static_cast<float>(passes)));
    }

    // ---- Versioning

    /// Emits the loop twice: as it is, and with its partner register folded in for when that is zero.
    void VersionLoopOnZero(const CLoop& loop)
    {
        // The test runs once in front of the loop, so the partner channels must keep their value
        // throughout it. Comparing raw bits makes -0.0 count as non-zero, and the folded copy is
        // reached only when every tested channel has all bits clear.
        const CILOperand isNonZero = IL::Temp(DeclareFreshTemporary(m_shader));
        const SHADER_CHANNEL first = *ChannelsOf(loop.partnerMask);
        m_emit(IL::Op(CMP_U32).Compare(IL_COMPARISON::NOT_EQUAL), isNonZero.Masked(loop.partnerMask),
               IL::Temp(loop.partnerRegister).WithPrecision(loop.partnerPrecision),
               IL::Imm(0u).WithPrecision(loop.partnerPrecision));
        for (SHADER_CHANNEL channel : ChannelsOf(loop.partnerMask & ~ChannelMask(first)))
            m_emit(OR, isNonZero.Channel(first), isNonZero.Channel(first), isNonZero.Channel(channel));

        // Each copy starts with the move that sets the counter, so that its counter is recognised again.
        m_emit.If(isNonZero.Channel(first));
        // Visit has already copied that move once in front of the test, so it is repeated here.
        for (uint32_t position = loop.start - 1; position <= loop.end; ++position)
            AppendCopy(position);
        m_emit.Else();
        for (uint32_t position = loop.start - 1; position <= loop.end; ++position)
        {
            if (CShaderInstruction* copy = AppendCopy(position))
                SubstituteZero(*copy, loop);
        }
        m_emit.EndIf();
    }

    static void SubstituteZero(CShaderInstruction& instruction, const CLoop& loop)
    {
        for (uint32_t index = 0; index < instruction.GetSourceCount(); ++index)
        {
            const SShaderSourceRegisterToken source = instruction.GetSourceRegister(index);
            // A source that reads even one channel outside the tested mask is left alone, since
            // that channel may be non-zero. The negation is kept because a negated float zero is
            // -0.0.
            if (source.Is(IL_REGISTER_TYPE::TEMPORARY, loop.partnerRegister) && !source.HasAddressing() &&
                source.precision == loop.partnerPrecision && IsValueSource(instruction, index) &&
                (source.Swizzle().ReadMask() & ~loop.partnerMask) == SHADER_MASK::NONE)
                IL::SetSource(instruction, index, IL::Imm(0u).WithPrecision(source.precision).Negated(source.negate));
        }
    }

    // ---- Partial unrolling

    /// Emits a loop that makes several passes at a time, and the opening of the loop that makes the remaining ones.
    void PartiallyUnrollLoop(const CLoop& loop)
    {
        const IL_OPERAND_TYPE type = loop.GetMainValue().kind;
        // With bound 10, factor 4 and a counter from 0 under a less-than test, the lowered bound
        // is 6. The main loop starts rounds at 0 and 4, and the remaining loop makes passes 8 and
        // 9.
        const CILOperand bound = IL::SourceOf(At(loop.compare), *loop.boundSource).X();
        const CILOperand lowered = IL::Temp(DeclareFreshTemporary(m_shader)).X();

        // The subtraction must not wrap around.
        if (type == IL_OPERAND_TYPE::U32)
            m_emit(IL::Op(IF_CMP_U32).Compare(IL_COMPARISON::GREATER_EQUAL), bound, IL::Imm(m_factor));
        const bool clampsBound = type == IL_OPERAND_TYPE::I32 && !bound.IsImmediate();
        // A bound of INT32_MIN + 1 would wrap to a large positive number. Clamped first, it
        // becomes INT32_MIN after the subtraction, which no counter is less than.
        if (clampsBound)
            m_emit(MAX_I32, lowered, bound, IL::Imm(LowestMinuend(m_factor)));

        if (type == IL_OPERAND_TYPE::F32)
            m_emit(ADD_F32, lowered, bound, IL::Imm(-static_cast<float>(m_factor)));
        else
            m_emit(ADD_I32, lowered, clampsBound ? lowered : bound, IL::Imm(0 - m_factor));

        EmitPartiallyUnrolledLoop(loop, lowered);
        if (type == IL_OPERAND_TYPE::U32)
            m_emit.EndIf();

        // A counted loop would start over from its initial value, so its start is replaced by the
        // counter the main loop left behind. Other loops keep their counter in a temporary set
        // before the loop and need no change.
        if (CShaderInstruction* opening = AppendCopy(loop.start); opening && loop.isCounted)
            IL::SetSource(*opening, 0, CounterOperand(loop));
    }

    void EmitPartiallyUnrolledLoop(const CLoop& loop, const CILOperand& bound)
    {
        if (loop.isCounted)
        {
            const CShaderInstruction& opening = At(loop.start);
            // If the body reads the counter, it must see each value: with factor 4, three explicit
            // increments and the closing step of 1 add up to 4. Otherwise a single step of 4 does
            // the same.
            m_emit(IL::OpOf(opening), IL::DestinationOf(opening), IL::SourceOf(opening, 0), bound,
                   IL::Imm(loop.isCounterRead ? 1 : m_factor));
        }
        else
        {
            AppendCopy(loop.start);
            if (CShaderInstruction* compare = AppendCopy(loop.compare))
                IL::SetSource(*compare, *loop.boundSource, bound);
            AppendCopy(loop.exitTest);
        }

        for (uint32_t pass = 0; pass < m_factor; ++pass)
        {
            if (loop.isCounted && loop.isCounterRead && pass != 0)
                EmitIncrement(loop, 1);
            AppendLoopBody(loop);
        }
        // AppendLoopBody left out the increments in this case, so one addition makes up for them
        // all.
        if (!loop.isCounted && !loop.isCounterRead)
            EmitIncrement(loop, m_factor);
        AppendCopy(loop.end);
    }

    /// One pass, without the bookkeeping that nothing in it looks at.
    void AppendLoopBody(const CLoop& loop)
    {
        for (uint32_t position = loop.start + 1; position < loop.end; ++position)
        {
            // The test at the top already covers all the passes of a round. A compare whose result
            // is read elsewhere stays, still with the original bound, so the body sees the same
            // condition as before.
            const bool isNeedless = position == loop.exitTest || (position == loop.compare && !loop.isConditionRead) ||
                                    (position == loop.GetIncrementIndex() && !loop.isCounterRead);
            if (!isNeedless)
                AppendCopy(position);
        }
    }

    CShader& m_shader;
    SRewrite& m_rewrite;
    CILEmitter& m_emit;
    const CLoopTable& m_loops;
    uint32_t m_factor;
    CArray<SOpenLoop> m_open;
};

} // namespace

bool CanPartiallyUnroll(const CLoopInductionAnalysis& loop, const CShaderInstructionList& list, uint32_t factor)
{
    // A break out of the unrolled copy would go on in the loop behind it.
    const CLoopInductionValue& counter = loop.GetMainValue();
    if (!counter.isValid || !counter.IsDefined() || !loop.exitTestFound || !loop.boundSource || loop.hasBreak ||
        factor > INT32_MAX)
        return false;

    const uint32_t initial = *counter.GetInitialConstant();
    if (!counter.IsInteger())
    {
        // One addition of the factor has to equal repeated additions of 1, which needs whole
        // numbers small enough to be exact. A start of 0.5 is refused.
        const float value = std::bit_cast<float>(initial);
        return std::bit_cast<float>(counter.step) == 1.0f && std::trunc(value) == value && std::abs(value) < g_cExactFloatLimit;
    }

    const CShaderInstruction& compare = *list.GetAt(loop.compare);
    // No clamp is emitted for an immediate bound, so it must survive the subtraction itself. A
    // register bound can be clamped to INT32_MIN, where a less-or-equal test would still pass for
    // a counter starting at INT32_MIN.
    const bool wraps = compare.GetSourceRegister(*loop.boundSource).IsImmediate()
                           ? static_cast<int32_t>(FirstImmediateValue(compare, *loop.boundSource)) < LowestMinuend(factor)
                           : static_cast<int32_t>(initial) == INT32_MIN;
    // The bound is lowered by the factor alone, which matches the distance covered only when the
    // step is 1. Unsigned bounds are checked at run time instead.
    return counter.step == 1 && !(counter.kind == IL_OPERAND_TYPE::I32 && wraps);
}

// `partialUnrollFactor` has to be the factor that CanPartiallyUnroll was asked about for the
// marked loops.
ErrorCode RewriteLoops(CShader& shader, SRewrite& rewrite, const CLoopTable& loops, uint32_t partialUnrollFactor)
{
    return CLoopRewriter(shader, rewrite, loops, partialUnrollFactor).Run();
}

} // namespace TARN
