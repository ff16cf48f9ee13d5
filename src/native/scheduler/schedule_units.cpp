/*
 * Splits a block into units, runs of neighbouring instructions that the scheduler moves as one.
 * FormUnits starts a CUnitBuilder at the first instruction that has no unit yet; the builder takes
 * that head and tries its grouping rules in turn. The finished unit carries its summed cost and a
 * barrier class that tells how far it orders the rest of the block. The instructions have to be
 * analyzed already, since the rules read their operands and messages.
 */
#include "native/scheduler/schedule_units.h"

#include "support/status.h"

#include <algorithm>

namespace TARN
{

using enum ARCHITECTURE_REGISTER;
using enum NATIVE_OPCODE;

namespace
{

/// The dword of the first state register that holds the thread's channel mask.
constexpr uint32_t g_cDispatchMaskSubregister = 2;

// The hints are bits, so one instruction can carry both and stand in the middle of a chain.
bool HasHint(const CScheduleInstruction& instruction, DEPENDENCY_CONTROL hint)
{
    return (static_cast<uint32_t>(instruction.decoder.GetDependencyControl()) & static_cast<uint32_t>(hint)) != 0;
}

bool IsImmediateZero(const CScheduleInstruction& instruction, uint32_t source)
{
    return instruction.sources[source].IsImmediate() && instruction.decoder.GetImmediate() == 0;
}

bool StartsMathMacro(const CScheduleInstruction& instruction)
{
    const MATH_FUNCTION function = instruction.decoder.GetMathFunction();
    return instruction.Opcode() == MATH && (function == MATH_FUNCTION::DIVIDE_SEED || function == MATH_FUNCTION::SQRT_SEED);
}

/// A refinement step, or a change of the rounding mode between two of them.
bool ContinuesMathMacro(const CScheduleInstruction& instruction)
{
    if (instruction.Opcode() != AND && instruction.Opcode() != OR)
        return instruction.Opcode() == MULTIPLY_ADD_REFINE;

    const CNativeDecoder& word = instruction.decoder;
    const SScheduleOperand& source = instruction.sources[0];
    // Only this exact form continues a macro: two channels, dword types, a scalar source at
    // subregister 0 and an immediate. As it writes a control register, IsOrderingPoint holds for
    // it, and a macro that contains one becomes an ordering point as a whole.
    return word.GetExecSize() == 2 && word.GetQuarterControl() == 0 && instruction.destination.Is(CONTROL) &&
           !instruction.destination.isIndirect && instruction.destination.subregister == 0 &&
           word.GetDestinationType() == NATIVE_TYPE::UD && source.file == NATIVE_FILE::ARCHITECTURE &&
           word.GetSourceRegisterLow(0) == 0 && source.subregister == 0 && word.GetSourceType(0) == NATIVE_TYPE::UD &&
           word.GetSourceRegion(0) == g_cScalarRegion && instruction.sources[1].IsImmediate() &&
           word.GetSourceType(1) == NATIVE_TYPE::UD;
}

/// An add that builds a descriptor in the address register, and the send that uses it.
bool IsDescriptorPair(const CScheduleInstruction& add, const CScheduleInstruction& send, bool isFirstPair)
{
    if (add.Opcode() != ADD || add.decoder.GetExecSize() != 1 || !add.destination.IsFirst(ADDRESS) ||
        !add.sources[1].IsImmediate() || !IsPlainSend(send.Opcode()) || !send.sources[1].IsFirst(ADDRESS))
        return false;

    const SScheduleOperand& base = add.sources[0];
    const uint32_t size = add.decoder.GetSourceElementSize(0);
    // An add that builds on the address register itself may stand in any pair, as long as it reads
    // a dword. Starting from a general register byte or an accumulator dword is reserved for the
    // first pair.
    if (base.IsFirst(ADDRESS))
        return size == 4;
    return isFirstPair && ((base.IsGeneral() && size == 1) || (base.Is(ACCUMULATOR) && size == 4));
}

bool IsAtomicSend(const CScheduleInstruction& instruction)
{
    return IsPlainSend(instruction.Opcode()) && instruction.decoder.GetThreadControl() == THREAD_CONTROL::ATOMIC;
}

/// A move that only waits for a flag register to be written.
bool IsFlagMove(const CScheduleInstruction& instruction)
{
    return instruction.Opcode() == MOVE && instruction.decoder.GetExecSize() == 1 && instruction.sources[0].Is(FLAG) &&
           instruction.destination.Is(NULL_REGISTER);
}

bool IsLastRenderTargetWrite(const CScheduleInstruction& instruction)
{
    return instruction.Opcode() == SEND_CONDITIONAL && instruction.decoder.GetSharedFunction() == SHARED_FUNCTION::RENDER_PORT &&
           instruction.decoder.IsEndOfThread();
}

/// An add of zero, which only waits for its register to be written.
bool IsDummyAdd(const CScheduleInstruction& instruction)
{
    return instruction.Opcode() == ADD && instruction.destination.IsGeneral() && instruction.sources[0].IsGeneral() &&
           instruction.destination.number == instruction.sources[0].number && IsImmediateZero(instruction, 1);
}

bool ClearsNotification(const CScheduleInstruction& instruction)
{
    return instruction.Opcode() == MOVE && instruction.destination.IsFirst(NOTIFICATION) && IsImmediateZero(instruction, 0);
}

/// Whether an operand of `user` refers to what `writer` has in its destination.
bool Overlaps(const CScheduleInstruction& writer, const CScheduleInstruction& user, const SScheduleOperand& operand)
{
    const SScheduleOperand& written = writer.destination;
    // Accumulators are left out here; TakeAccumulatorChain follows them through ReadsAccumulator
    // and WritesAccumulator.
    if (!written.isPresent || !operand.isPresent || written.file != operand.file || written.Is(NULL_REGISTER) ||
        written.Is(ACCUMULATOR))
        return false;
    // Where the registers are not known, an overlap is assumed.
    if (written.isIndirect || operand.isIndirect || (writer.isSend && !writer.message.isValid) ||
        (user.isSend && !user.message.isValid))
        return true;
    // The operands of a send can span many registers, more than the two that a channel mask
    // describes, so whole ranges are compared.
    if (writer.isSend || user.isSend)
        return written.IsGeneral() && written.range.start < operand.range.start + operand.range.count &&
               operand.range.start < written.range.start + written.range.count;
    if (operand.number == written.number)
        return (written.channelMask & operand.channelMask) != 0;
    // The upper sixteen bits of the mask stand for the writer's second register: a write of
    // sixteen channels to register 10 also reaches a reader of register 11.
    return operand.number == written.number + 1 && (written.channelMask >> 16 & operand.channelMask) != 0;
}

// The destination of `user` counts as well, so writing the same register again is a dependency
// too.
bool DependsOn(const CScheduleInstruction& user, const CScheduleInstruction& writer)
{
    const auto overlaps = [&](const SScheduleOperand& operand) { return Overlaps(writer, user, operand); };
    return overlaps(user.destination) || std::any_of(user.sources.begin(), user.sources.end(), overlaps);
}

bool IsOrderingPoint(const CScheduleInstruction& instruction)
{
    const SScheduleOperand& destination = instruction.destination;
    return instruction.isOpaque || instruction.message.IsOrderingPoint() || destination.Is(INSTRUCTION_POINTER) ||
           destination.Is(CONTROL) || (destination.IsFirst(STATE) && destination.subregister == g_cDispatchMaskSubregister) ||
           instruction.sources[0].Is(INSTRUCTION_POINTER) || instruction.sources[0].Is(TIMESTAMP);
}

// `members` must not be empty. Flow control gives its own class only as the last member; further
// up in the unit it makes an ordering point.
BARRIER_CLASS BarrierClassOf(std::span<const CScheduleInstruction> members)
{
    const CScheduleInstruction& last = members.back();
    if (last.IsFlowControl())
        return BARRIER_CLASS::FLOW_CONTROL;
    // A conditional send orders the block only when nothing in its unit waits for it.
    const bool orders = last.Opcode() == SEND_CONDITIONAL || last.Opcode() == SEND_SPLIT_CONDITIONAL ||
                        std::any_of(members.begin(), members.end(), [](const CScheduleInstruction& member) {
                            return member.IsFlowControl() || IsOrderingPoint(member);
                        });
    return orders ? BARRIER_CLASS::ORDERING_POINT : BARRIER_CLASS::NONE;
}

/// Grows one unit from its head. Each grouping rule says whether it added anything.
class CUnitBuilder
{
public:
    // The head is taken at once, so Last and Members are valid for the grouping rules. `head` has
    // to lie inside the block.
    CUnitBuilder(std::span<const CScheduleInstruction> instructions, uint32_t head, const SLatencyModel& latency)
        : m_rest(instructions.subspan(head)), m_latency(latency)
    {
        m_unit.index = head;
        Take();
    }

    SScheduleUnit FormUnit(bool groupRenderTargetReads)
    {
        // An opaque head stays alone. A head that writes the accumulator gets the chain rule and
        // no other, even if no reader follows. Otherwise the first rule that adds something ends
        // the search, so their order decides when several would match.
        if (!Head().isOpaque)
        {
            if (Head().WritesAccumulator())
                TakeAccumulatorChain();
            else if (!TakeMathMacro() && !TakeHintedPairs() && !TakeDescriptorPairs() && !TakeAtomicSends() && !TakeFlagMoves() &&
                     groupRenderTargetReads)
                TakeRenderTargetWait();
        }
        m_unit.barrierClass = BarrierClassOf(Members());
        return m_unit;
    }

private:
    std::span<const CScheduleInstruction> Members() const { return m_rest.first(m_unit.count); }
    const CScheduleInstruction& Head() const { return m_rest.front(); }
    const CScheduleInstruction& Last() const { return m_rest[m_unit.count - 1]; }
    const CScheduleInstruction& Next(uint32_t skipped = 0) const { return m_rest[m_unit.count + skipped]; }
    bool HasNext(uint32_t skipped = 0) const { return m_unit.count + skipped < m_rest.size(); }
    bool HasFollowers() const { return m_unit.count > 1; }

    void Take()
    {
        // The cost has to be added first, because Next refers to another instruction once the
        // count has grown.
        m_unit.cost += Next().IssueCost(m_latency);
        ++m_unit.count;
    }

    bool TakeIf(bool (*matches)(const CScheduleInstruction&))
    {
        if (!HasNext() || !matches(Next()))
            return false;
        Take();
        return true;
    }

    /// Takes everything up to the last reader of the value that the head leaves in the accumulator.
    void TakeAccumulatorChain()
    {
        // `pending` counts instructions that were passed but not yet taken. They join only when a
        // reader turns up behind them: a head, two unrelated instructions and a reader form a unit
        // of four. Without a further reader before the next plain writer or the end of the block,
        // they stay outside. A reader that writes the accumulator as well carries the chain on.
        for (uint32_t pending = 0; HasNext(pending);)
        {
            const CScheduleInstruction& instruction = Next(pending);
            if (!instruction.ReadsAccumulator())
            {
                if (instruction.WritesAccumulator())
                    return;
                ++pending;
                continue;
            }
            // When this loop ends, Next is the reader itself, and Members holds everything before
            // it, as the check below needs.
            for (; pending > 0; --pending)
            {
                Take();
                m_unit.cost += m_latency.defaultLatency;
            }
            const bool waits = std::any_of(Members().rbegin(), Members().rend(),
                                           [&](const CScheduleInstruction& member) { return DependsOn(instruction, member); });
            // The chain latency stands in for the issue cost and is not added to it: on LoomA, 16
            // cycles instead of 2 for eight channels. Reading the accumulator alone does not count
            // as waiting, because Overlaps ignores it.
            m_unit.cost += waits ? m_latency.accumulatorChainLatency : instruction.IssueCost(m_latency);
            ++m_unit.count;
        }
    }

    bool TakeMathMacro()
    {
        while (StartsMathMacro(Head()) && HasNext() && ContinuesMathMacro(Next()))
            Take();
        // More than one member means that this rule matched, since FormUnit calls it only while
        // the head is alone. The rules below rely on the same.
        return HasFollowers();
    }

    bool TakeHintedPairs()
    {
        // Both sides have to agree, so in a chain of three the middle instruction needs both
        // hints.
        while (HasNext() && HasHint(Last(), DEPENDENCY_CONTROL::NO_CLEAR) && HasHint(Next(), DEPENDENCY_CONTROL::NO_CHECK))
            Take();
        return HasFollowers();
    }

    bool TakeDescriptorPairs()
    {
        if (!HasNext() || !IsDescriptorPair(Head(), Next(), true))
            return false;
        Take();
        // Looks two instructions ahead before it takes either, so that the unit does not end
        // between an add and its send.
        while (HasNext(1) && IsDescriptorPair(Next(), Next(1), false))
        {
            Take();
            Take();
        }
        return true;
    }

    bool TakeAtomicSends()
    {
        // Tests the last member and not the next instruction, so whatever follows an atomic send
        // is taken with it. Two atomic sends and a move form a unit of three.
        while (HasNext() && IsAtomicSend(Last()))
            Take();
        return HasFollowers();
    }

    bool TakeFlagMoves()
    {
        if (!IsFlagMove(Head()))
            return false;
        while (HasNext() && IsFlagMove(Next()))
            Take();
        // Also applies after a single flag move, and only if the write follows directly.
        TakeIf(IsLastRenderTargetWrite);
        return HasFollowers();
    }

    void TakeRenderTargetWait()
    {
        // TakeIf comes last in the condition because it changes the unit. The clearing move is
        // taken only behind the add.
        if (Head().Opcode() == SEND_CONDITIONAL && Head().sources[0].IsGeneral() && TakeIf(IsDummyAdd))
            TakeIf(ClearsNotification);
    }

    std::span<const CScheduleInstruction> m_rest; ///< From the head to the end of the block.
    const SLatencyModel& m_latency;
    SScheduleUnit m_unit;
};

} // namespace

ErrorCode FormUnits(std::span<const CScheduleInstruction> instructions, const SLatencyModel& latency, bool groupRenderTargetReads,
                    CArray<SScheduleUnit>& units)
{
    units.Clear();
    // Each unit has at least its head, so the loop advances, and the units cover the block in
    // order without gaps or overlaps.
    for (uint32_t head = 0; head < instructions.size(); head += units.Back().count)
        TARN_TRY_ALLOC(units.Append(CUnitBuilder(instructions, head, latency).FormUnit(groupRenderTargetReads)));
    return ErrorCode::Ok();
}

} // namespace TARN
