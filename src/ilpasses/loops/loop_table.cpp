/*
 * Builds the table of loop records for an instruction list in two walks. MatchLoopEnds sizes the
 * table and links extents and parents. CLoopScanner then goes through the list again, has
 * CCounterRecognizer look for a counter at each opening, and collects for the innermost open loop
 * what its body does. Closing a loop settles its trip count and whether its bound stays unchanged,
 * then passes a summary to the parent, so inner loops are finished before outer ones. Both walks
 * must meet the openings in the same order, because the scanner takes the records one after
 * another without searching.
 */
#include "ilpasses/loops/loop_table.h"

#include "il/comparison.h"
#include "il/instruction_builder.h"
#include "support/status.h"

#include <algorithm>

namespace TARN
{
namespace
{

using enum IL_OPCODE;

bool OpensLoop(const CShaderInstruction* instruction)
{
    return instruction->GetOpcode() == LOOP || instruction->GetOpcode() == COUNTED_LOOP;
}

/// Creates the records with their extents and parents.
ErrorCode MatchLoopEnds(const CShaderInstructionList& list, CLoopTable& loops)
{
    // The table never grows after this, so its records can point at each other.
    TARN_TRY_ALLOC(loops.Resize(static_cast<uint32_t>(std::ranges::count_if(list.Instructions(), OpensLoop))));
    // Records are handed out in the order of the openings, which leaves the table sorted by start.
    // CLoopRewriter relies on that for its binary search.
    CLoopInductionAnalysis* next = loops.Data();
    CLoopInductionAnalysis* current = nullptr;
    for (uint32_t position = 0; position < list.GetCount(); ++position)
    {
        const IL_OPCODE opcode = list.GetAt(position)->GetOpcode();
        if (OpensLoop(list.GetAt(position)))
        {
            next->start = position;
            next->isCounted = opcode == COUNTED_LOOP;
            next->parent = current;
            current = next++;
        }
        else if (opcode == END_LOOP || opcode == END_COUNTED_LOOP)
        {
            // Rejects an end without an open loop, and an end of the other kind than the opening.
            TARN_REQUIRE(current && current->isCounted == (opcode == END_COUNTED_LOOP));
            current->end = position;
            current = current->parent;
        }
    }
    // A loop still open here has no end, and its record could not be used.
    return TARN_CHECK(!current);
}

/// Finds the counter of one loop from the instructions around its opening and its end.
class CCounterRecognizer
{
public:
    CCounterRecognizer(const CShaderInstructionList& list, CLoopInductionAnalysis& loop) : m_list(list), m_loop(loop) {}

    void Run()
    {
        // MatchLoopEnds has made sure of a closing instruction behind the opening, so this
        // position exists. What stands there decides which shape is tried; if that shape does not
        // fit, no counter is recorded.
        const uint32_t first = m_loop.start + 1;
        if (m_loop.isCounted)
            RecognizeCountedLoop();
        else if (At(first).GetOpcode() == BREAK_IF)
            RecognizeBottomTestedLoop();
        else if (At(first).GetOpcode() == ADD_I32)
            RecognizeCountToZero();
        else
            RecognizeTopTestedLoop(IsImmediateMove(At(first)) ? first + 1 : first);
    }

private:
    const CShaderInstruction& At(uint32_t position) const { return *m_list.GetAt(position); }

    static bool IsCompare(const CShaderInstruction& instruction)
    {
        const IL_OPCODE opcode = instruction.GetOpcode();
        return (opcode == CMP_F32 || opcode == CMP_I32 || opcode == CMP_U32) && IsExact(instruction);
    }

    /// Whether the instruction always writes its full-width result to a temporary.
    static bool IsExact(const CShaderInstruction& instruction)
    {
        // A predicated write may leave the old value in place, and a reduced-precision one may not
        // hold the exact count, so neither can be reasoned about as a counter or condition.
        return !instruction.IsPredicated() && !instruction.UsesPrecision() &&
               IsPlainTemporary(instruction.GetDestinationRegister(0));
    }

    /// The last write of the channel in the straight-line code that ends at `position`.
    std::optional<uint32_t> FindLastWrite(STemporaryChannel channel, uint32_t position) const
    {
        // The search stops at flow control, because beyond it the write found need not be the one
        // that reaches `position`. The instruction at `position` is not looked at, and a position
        // of 0 ends the loop before anything is read.
        while (position-- > 0 && !IsFlowControlOpcode(At(position).GetOpcode()))
        {
            if (WritesChannel(At(position), channel))
                return position;
        }
        return std::nullopt;
    }

    std::optional<uint32_t> FindInitialValue(STemporaryChannel channel) const
    {
        const std::optional<uint32_t> write = FindLastWrite(channel, m_loop.start);
        // The last write decides: if it is something other than an immediate move, an earlier
        // immediate no longer counts.
        if (!write || !IsImmediateMove(At(*write)) || At(*write).UsesPrecision())
            return std::nullopt;
        return At(*write).GetImmediateForChannel(0, channel.channel);
    }

    /// Whether the next instruction breaks on the one channel that this one writes.
    bool FeedsBreak(uint32_t position) const
    {
        // Reads one instruction ahead, so callers first check that `position` holds a compare or
        // an addition, which means the loop's end is still to come.
        const SShaderDestinationRegisterToken& condition = At(position).GetDestinationRegister(0);
        const CShaderInstruction& exit = At(position + 1);
        return exit.GetOpcode() == BREAK_IF && !exit.IsPredicated() && WritesOneChannel(condition) &&
               IsScalarTemporary(exit.GetSourceRegister(0)) &&
               FirstChannelRead(exit.GetSourceRegister(0)) == FirstChannelWritten(condition);
    }

    CLoopInductionValue& Recognize(STemporaryChannel location, uint32_t initial, IL_COMPARISON comparison, uint32_t compare,
                                   uint32_t exitTest)
    {
        m_loop.compare = compare;
        m_loop.exitTest = exitTest;
        m_loop.exitTestFound = true;
        // The whole value is replaced, so fields not named here return to their defaults. Callers
        // therefore set step, bound and definition position on the returned reference afterwards.
        return m_loop.GetMainValue() = {.location = location,
                                        .isValid = true,
                                        .kind = GetOpcodeOperandType(At(compare).GetOpcode(), 0),
                                        .initialValue = IL::Imm(initial).AsSource(),
                                        .comparison = comparison};
    }

    void RecognizeCountedLoop()
    {
        constexpr uint32_t startSource = 0, boundSource = 1, stepSource = 2;
        const CShaderInstruction& opening = At(m_loop.start);
        const SShaderDestinationRegisterToken& destination = opening.GetDestinationRegister(0);
        // The bound may be a register, but start and step must each be one immediate value.
        if (!IsExact(opening) || !WritesOneChannel(destination) || !IsOneValueImmediate(opening.GetSourceRegister(startSource)) ||
            !IsOneValueImmediate(opening.GetSourceRegister(stepSource)))
            return;

        CLoopInductionValue& counter = Recognize(FirstChannelWritten(destination), FirstImmediateValue(opening, startSource),
                                                 IL_COMPARISON::LESS, m_loop.start, m_loop.start);
        counter.step = FirstImmediateValue(opening, stepSource);
        // The closing instruction advances the counter, so the whole body sees the value of the
        // current pass.
        counter.definitionPosition = m_loop.end;
        m_loop.boundSource = boundSource;
        // A register bound leaves `bound` unset while boundSource is still known, which is enough
        // for partial unrolling.
        if (IsOneValueImmediate(opening.GetSourceRegister(boundSource)))
            counter.bound = FirstImmediateValue(opening, boundSource);
    }

    /// A compare and a break at the top.
    void RecognizeTopTestedLoop(uint32_t position)
    {
        const CShaderInstruction& compare = At(position);
        const IL_COMPARISON written = compare.GetHeader().comparison;
        if (!IsCompare(compare) || !FeedsBreak(position) ||
            (written != IL_COMPARISON::LESS && written != IL_COMPARISON::GREATER_EQUAL))
            return;

        // The loop goes on either while source 0 < source 1, or while source 1 <= source 0.
        const bool breaksOnFalse = At(position + 1).GetHeader().zeroTest == IL_ZERO_TEST::ZERO;
        // For example, "greater or equal x, 10" with a break on non-zero goes on while x < 10, so
        // the counter is source 0. The same compare with a break on zero goes on while 10 <= x,
        // which makes source 1 the counter.
        const uint32_t counterSource = (written == IL_COMPARISON::LESS) == breaksOnFalse ? 0 : 1;
        const uint32_t boundSource = 1 - counterSource;
        const SShaderSourceRegisterToken& counter = compare.GetSourceRegister(counterSource);
        const SShaderSourceRegisterToken& bound = compare.GetSourceRegister(boundSource);
        const bool isRegisterBound = bound.IsTemporary() || bound.type == IL_REGISTER_TYPE::CONSTANT_REGISTER ||
                                     (bound.type == IL_REGISTER_TYPE::CONSTANT_BUFFER && bound.hasIndirectOffset &&
                                      !bound.hasIndirectRegister && !bound.hasAccessRegister);
        // A replicated swizzle means the bound is a single value, which PartiallyUnrollLoop relies
        // on when it reads just one component.
        if (!IsScalarTemporary(counter) || !(IsOneValueImmediate(bound) || (isRegisterBound && bound.Swizzle().IsReplicate())))
            return;
        const std::optional<uint32_t> initial = FindInitialValue(FirstChannelRead(counter));
        if (!initial)
            return;

        const IL_COMPARISON comparison = counterSource == 0 ? IL_COMPARISON::LESS : IL_COMPARISON::LESS_EQUAL;
        // No step is set here, as the increment stands somewhere in the body and is left to the
        // scan.
        CLoopInductionValue& value = Recognize(FirstChannelRead(counter), *initial, comparison, position, position + 1);
        m_loop.boundSource = boundSource;
        if (bound.IsImmediate())
            value.bound = FirstImmediateValue(compare, boundSource);
    }

    /// An increment at the top, and a break when it has reached zero.
    void RecognizeCountToZero()
    {
        const uint32_t position = m_loop.start + 1;
        const CShaderInstruction& add = At(position);
        const SShaderSourceRegisterToken& source = add.GetSourceRegister(0);
        const STemporaryChannel location = FirstChannelRead(source);
        // The addition must write back to the channel it reads, and the break must test that same
        // result for zero.
        if (!IsExact(add) || !FeedsBreak(position) || At(position + 1).GetHeader().zeroTest != IL_ZERO_TEST::ZERO ||
            !IsScalarTemporary(source) || !WritesChannel(add, location) || !add.GetSourceRegister(1).IsImmediate())
            return;

        // An unknown start becomes 0, which the sign test below refuses. The product of two 32-bit
        // values fits in 64 bits, and a negative product also rules out a step of 0 before it is
        // used as a divisor.
        const int64_t initial = static_cast<int32_t>(FindInitialValue(location).value_or(0));
        const int64_t step = static_cast<int32_t>(add.GetImmediateForChannel(1, location.channel));
        // The counter has to move towards zero and hit it.
        if (initial * step >= 0 || initial % step != 0)
            return;

        // Starting at 6 with step -2 the counter takes 4, 2 and 0, and the break is taken on the
        // third addition. Starting at 5 it would go from 1 to -1, so the remainder test refuses
        // it.
        CLoopInductionValue& counter = Recognize(location, static_cast<uint32_t>(initial),
                                                 step < 0 ? IL_COMPARISON::GREATER : IL_COMPARISON::LESS, position, position + 1);
        counter.step = static_cast<uint32_t>(step);
        // The addition stands at the top, so the rest of the body sees the value already advanced.
        counter.definitionPosition = position;
        counter.bound = 0;
    }

    /// A break at the top on a condition that is set before the loop and computed again at the bottom.
    void RecognizeBottomTestedLoop()
    {
        const CShaderInstruction& exit = At(m_loop.start + 1);
        const STemporaryChannel condition = FirstChannelRead(exit.GetSourceRegister(0));
        if (exit.GetHeader().zeroTest != IL_ZERO_TEST::ZERO || exit.IsPredicated() ||
            !IsScalarTemporary(exit.GetSourceRegister(0)))
            return;
        // The condition tested at the top of the next pass is the one written last before the
        // loop's end, and it has to come from a compare in straight-line code there.
        const std::optional<uint32_t> position = FindLastWrite(condition, m_loop.end);
        if (!position || !IsCompare(At(*position)))
            return;

        const CShaderInstruction& compare = At(*position);
        // When neither source is an immediate this picks source 1, and the check below then gives
        // up.
        const uint32_t boundSource = compare.GetSourceRegister(0).IsImmediate() ? 0 : 1;
        const SShaderSourceRegisterToken& counter = compare.GetSourceRegister(1 - boundSource);
        const IL_COMPARISON written = compare.GetHeader().comparison;
        // Only an ordering changes when its operands are exchanged.
        if (!compare.GetSourceRegister(boundSource).IsImmediate() || !IsScalarTemporary(counter) ||
            SwapConditionOperands(written) == written)
            return;
        const std::optional<uint32_t> initial = FindInitialValue(FirstChannelRead(counter));
        // The preset must be a known non-zero value, or the break could be taken before the first
        // pass. An unknown preset is treated like zero.
        if (!initial || FindInitialValue(condition).value_or(0) == 0)
            return;

        // The comparison is stored with the counter on the left, so "10 > x" becomes "x < 10".
        const IL_COMPARISON comparison = boundSource == 0 ? SwapConditionOperands(written) : written;
        Recognize(FirstChannelRead(counter), *initial, comparison, *position, m_loop.start + 1).bound =
            compare.GetImmediateForChannel(boundSource, condition.channel);
        // Records that the first pass runs without a compare. boundSource stays unset for this
        // shape, so CanPartiallyUnroll refuses it.
        m_loop.isConditionPreset = true;
    }

    const CShaderInstructionList& m_list;
    CLoopInductionAnalysis& m_loop;
};

/// Fills in what each loop holds, in one walk.
class CLoopScanner
{
public:
    CLoopScanner(const CShaderInstructionList& list, CLoopTable& loops)
        : m_list(list), m_nextLoop(loops.Data()), m_written(list.GetCount())
    {
    }

    ErrorCode Run()
    {
        for (uint32_t position = 0; position < m_list.GetCount(); ++position)
        {
            const CShaderInstruction& instruction = *m_list.GetAt(position);
            if (OpensLoop(&instruction))
            {
                // The counter has to be recognised before the body is scanned, because the scan
                // compares positions and channels with it.
                CCounterRecognizer(m_list, *m_nextLoop).Run();
                TARN_TRY_ALLOC(m_open.Append({m_nextLoop++}));
            }
            else if (m_open.IsEmpty())
                continue;
            else if (position == m_open.Back().loop->end)
                TARN_TRY(CloseLoop(m_open.PopBack()));
            else
                TARN_TRY(ScanBodyInstruction(m_open.Back(), instruction, position));
            // Recorded after the instruction has been analysed, so the analysis sees only writes
            // that came earlier. Code outside loops is skipped above, since just writes behind a
            // loop's start are asked about.
            TARN_TRY(m_written.RecordWrittenChannels(instruction, position));
        }
        return ErrorCode::Ok();
    }

private:
    struct SOpenLoop
    {
        CLoopInductionAnalysis* loop = nullptr;
        SILNestingDepth depth = {}; ///< Of the blocks inside it that are not loops of the table.
    };

    ErrorCode ScanBodyInstruction(SOpenLoop& open, const CShaderInstruction& instruction, uint32_t position)
    {
        CLoopInductionAnalysis& loop = *open.loop;
        const IL_OPCODE opcode = instruction.GetOpcode();
        UpdateIlNestingDepth(opcode, open.depth);
        // A negative depth means that a block was closed which was not opened inside this loop.
        TARN_REQUIRE(open.depth.loops >= 0 && open.depth.switches >= 0 && open.depth.conditionals >= open.depth.switches);

        if (loop.GetMainValue().isValid)
        {
            // Code inside a nested block need not run once per pass, so it is not analysed for
            // induction values. Its reads of the counter still count below.
            if (open.depth.IsTopLevel())
                TARN_TRY(loop.AnalyzeInstruction(instruction, position, m_written));
            NoteCounterUses(loop, instruction, position);
        }
        // Inside a nested block that is itself a loop, breaks and continues belong to that block
        // and not to this record.
        if (open.depth.loops == 0)
            NoteExit(open, instruction, position);
        loop.hasInterfaceCall |= opcode == CALL_INTERFACE;
        loop.hasSamplerInstruction |= IsSamplerOpcode(opcode);
        loop.hasJump |= opcode == GOTO || opcode == GOTO_IF || opcode == JOIN;
        return ErrorCode::Ok();
    }

    void NoteCounterUses(CLoopInductionAnalysis& loop, const CShaderInstruction& instruction, uint32_t position) const
    {
        // An increment that writes other channels as well does more than count.
        const bool onlyCounts = position == loop.compare ||
                                (position == loop.GetIncrementIndex() && WritesOneChannel(instruction.GetDestinationRegister(0)));
        // While this stays false, partial unrolling may merge the increments into one, so a missed
        // read would give the body stale values.
        loop.isCounterRead |= !onlyCounts && ReadsChannel(instruction, loop.GetMainValue().location);

        const STemporaryChannel condition = FirstChannelWritten(m_list.GetAt(loop.compare)->GetDestinationRegister(0));
        // The exit test is the one reader that goes away with the compare; another reader forces
        // AppendLoopBody to keep the compare.
        loop.isConditionRead |= position != loop.exitTest && ReadsChannel(instruction, condition);

        for (uint32_t index = 0; index < instruction.GetSourceCount(); ++index)
        {
            const SShaderSourceRegisterToken& indexRegister = instruction.GetSourceIndirectRegister(index);
            loop.counterIndexes |= instruction.GetSourceRegister(index).hasIndirectRegister && IsDirectTemporary(indexRegister) &&
                                   loop.FindValue(FirstChannelRead(indexRegister));
        }
    }

    static void NoteExit(const SOpenLoop& open, const CShaderInstruction& instruction, uint32_t position)
    {
        CLoopInductionAnalysis& loop = *open.loop;
        const IL_OPCODE opcode = instruction.GetOpcode();
        // A switch takes the breaks inside it, but not the continues.
        loop.hasContinue |= IsContinueOpcode(opcode);
        // The counter's own exit test is not an extra break, and a break inside a switch leaves
        // only the switch.
        if (!IsBreakOpcode(opcode) || open.depth.switches != 0 || position == loop.exitTest)
            return;

        if (opcode == BREAK && !instruction.IsPredicated() && open.depth.IsTopLevel() && !loop.firstBreakFound)
        {
            // A counted loop may make no pass at all.
            loop.isSinglePass =
                !loop.hasBreak && !loop.hasContinue && !loop.exitTestFound && !loop.hasInterfaceCall && !loop.isCounted;
            // The rewriter leaves a single-pass loop at this position. Clearing exitTestFound also
            // keeps CanPartiallyUnroll from taking the break for the counter's test.
            loop.exitTest = position;
            loop.firstBreakFound = true;
            loop.exitTestFound = false;
        }
        loop.hasBreak = true;
    }

    bool IsBoundInvariant(const CLoopInductionAnalysis& loop) const
    {
        const SShaderSourceRegisterToken& bound = m_list.GetAt(loop.compare)->GetSourceRegister(*loop.boundSource);
        if (IsDirectTemporary(bound))
        {
            const STemporaryChannel channel = FirstChannelRead(bound);
            // This is asked when the loop closes, so the writes recorded behind its start are
            // those of the loop itself, including nested loops.
            return channel != loop.GetMainValue().location && !m_written.IsWrittenAfter(channel, loop.start);
        }
        const bool isConstant = bound.IsImmediate() || bound.type == IL_REGISTER_TYPE::CONSTANT_REGISTER ||
                                bound.type == IL_REGISTER_TYPE::CONSTANT_BUFFER || bound.type == IL_REGISTER_TYPE::INPUT;
        // The register cannot change during the loop, but an index register could select a
        // different one in each pass.
        return isConstant && !bound.hasIndirectRegister && !bound.hasAccessRegister;
    }

    ErrorCode CloseLoop(const SOpenLoop& open)
    {
        // A block opened in the loop must also be closed in it.
        TARN_REQUIRE(open.depth.IsTopLevel());
        CLoopInductionAnalysis& loop = *open.loop;
        loop.InvalidateInductionVariables(m_written);
        loop.ComputeTripCount();
        loop.PropagateAndPrune(m_list, m_written);
        // Partial unrolling computes a lowered bound once before the loop, so a bound that may
        // change is withdrawn here.
        if (loop.boundSource && !IsBoundInvariant(loop))
            loop.boundSource.reset();
        // Settled only now, because a jump may stand behind the break or come up from a nested
        // loop.
        if (loop.hasJump)
            loop.isSinglePass = false;

        if (CLoopInductionAnalysis* parent = loop.parent)
        {
            parent->hasJump |= loop.hasJump;
            // The deepest chain of nested loops wins, and among equally deep ones the first. A
            // loop without inner loops has depth 0 and gives its parent depth 1.
            if (loop.depthBelow >= parent->depthBelow)
            {
                parent->depthBelow = loop.depthBelow + 1;
                // An innermost loop opening at 10 and ending at 15 has a body length of 4. Outer
                // loops take over the length found by the loop below them.
                parent->innerBodyLength = loop.depthBelow == 0 ? loop.end - loop.start - 1 : loop.innerBodyLength;
            }
        }
        return ErrorCode::Ok();
    }

    const CShaderInstructionList& m_list;
    CLoopInductionAnalysis* m_nextLoop;
    CWrittenChannels m_written;
    CArray<SOpenLoop> m_open;
};

} // namespace

ErrorCode BuildLoopTable(const CShaderInstructionList& list, CLoopTable& loops)
{
    TARN_TRY(MatchLoopEnds(list, loops));
    // The scan relies on extents and parents being complete, so it comes second, and it is skipped
    // when there are no loops.
    return loops.IsEmpty() ? ErrorCode::Ok() : CLoopScanner(list, loops).Run();
}

} // namespace TARN
