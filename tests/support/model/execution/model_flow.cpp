// Flow control. A channel that leaves the flow waits at a byte offset, and joins again when the thread comes
// to the word at that offset in the same invocation of a subroutine. A branch whose channels have all left jumps to its jump
// target, where the next channels that might join wait; so the jump distances decide where the thread goes, and the update
// distances where channels go.
#include "tests/support/model/execution/instruction_run.h"

#include <cstring>

namespace TARN
{

namespace
{

using enum NATIVE_OPCODE;

/// Distances of LoomA and LoomB count in units of 8 bytes, except where they count bytes.
constexpr uint32_t g_cNarrowUnit = 8;

} // namespace

bool CInstructionRun::IsFlowOpcode() const
{
    if (m_opcode == ADD)
        return m_decoder.GetDestinationRegisterFile() == NATIVE_FILE::ARCHITECTURE &&
               m_decoder.GetDestinationArchitectureRegisterClass() == ARCHITECTURE_REGISTER::INSTRUCTION_POINTER;
    return m_opcode >= JUMP && m_opcode <= REJOIN_CHANNELS && m_opcode != UNUSED_BRANCH && m_opcode != UNUSED_DESTINATION_ONLY;
}

int32_t CInstructionRun::JumpDistance() const
{
    if (m_family >= RENDER_CORE_FAMILY::LOOM_C)
        return static_cast<int32_t>(m_word.dwords[3]);
    // A jump counts bytes from LoomB on, a call on LoomB; both take the whole dword.
    if (m_opcode == JUMP)
        return static_cast<int32_t>(m_word.dwords[3] * (m_family == RENDER_CORE_FAMILY::LOOM_A ? g_cNarrowUnit : 1u));
    if (m_opcode == CALL && m_family == RENDER_CORE_FAMILY::LOOM_B)
        return static_cast<int32_t>(m_word.dwords[3]);
    return static_cast<int16_t>(m_word.dwords[3] & 0xFFFF) * static_cast<int32_t>(g_cNarrowUnit);
}

int32_t CInstructionRun::UpdateDistance() const
{
    if (m_family >= RENDER_CORE_FAMILY::LOOM_C)
        return static_cast<int32_t>(m_word.dwords[2]);
    return static_cast<int16_t>(m_word.dwords[3] >> 16) * static_cast<int32_t>(g_cNarrowUnit);
}

uint32_t CInstructionRun::WordSizeAt(uint32_t offset) const
{
    const std::span<const uint8_t> code = m_group.Code();
    if (offset > code.size() || code.size() - offset < sizeof(uint32_t))
        return g_cNativeWordSize;
    uint32_t dword = 0;
    std::memcpy(&dword, code.data() + offset, sizeof(dword));
    return NATIVE_FIELD::COMPACTED.Extract(dword) != 0 ? g_cCompactWordSize : g_cNativeWordSize;
}

bool CInstructionRun::Park(uint32_t target, bool condition)
{
    for (uint32_t i = 0; i < m_execSize; ++i)
    {
        const uint32_t channel = m_firstChannel + i;
        if (!IsRunning(channel))
            continue;
        const std::optional<bool> predicate = PredicateOf(i);
        if (!predicate)
            return false;
        if (*predicate == condition)
            Wait(channel, target);
    }
    return true;
}

void CInstructionRun::Wait(uint32_t channel, uint32_t target)
{
    m_thread.m_waits[channel] = target;
    m_thread.m_waitInvocations[channel] = CurrentInvocation();
}

uint32_t CInstructionRun::CurrentInvocation() const
{
    return m_thread.m_invocations.empty() ? 0 : m_thread.m_invocations.back().number;
}

void CInstructionRun::Rejoin()
{
    // A channel joins only the invocation of the subroutine in which it left the flow. Where the thread comes to its word
    // in another one (a deeper invocation of a recursion that reaches the same join), the channel keeps waiting: the
    // deeper invocation returns, and its own invocation comes to the word later. Nothing more is known of what the
    // machine keeps across a call than the return address in the first dword of the return record, and structured code
    // needs no more: each invocation joins the channels that it parted, before it returns.
    for (uint32_t channel = 0; channel < g_cModelChannels; ++channel)
    {
        if (m_thread.m_waits[channel] == m_offset && m_thread.m_waitInvocations[channel] == CurrentInvocation())
            m_thread.m_waits[channel] = g_cRunning;
    }
}

bool CInstructionRun::AnyRunning() const
{
    for (uint32_t i = 0; i < m_execSize; ++i)
    {
        if (IsRunning(m_firstChannel + i))
            return true;
    }
    return false;
}

bool CInstructionRun::AnyThreadChannelRunning() const
{
    for (uint32_t channel = 0; channel < g_cModelChannels; ++channel)
    {
        if (IsRunning(channel))
            return true;
    }
    return false;
}

bool CInstructionRun::AnyWaitingBetween(uint32_t first, uint32_t end) const
{
    for (uint32_t i = 0; i < m_execSize; ++i)
    {
        const uint32_t channel = m_firstChannel + i;
        const uint32_t wait = m_thread.m_waits[channel];
        if ((m_thread.m_dispatchMask >> channel & 1) != 0 && wait != g_cRunning && wait >= first && wait < end &&
            m_thread.m_waitInvocations[channel] == CurrentInvocation())
            return true;
    }
    return false;
}

bool CInstructionRun::ExecuteFlow()
{
    const uint32_t jump = m_offset + static_cast<uint32_t>(JumpDistance());
    const uint32_t update = m_offset + static_cast<uint32_t>(UpdateDistance());
    uint32_t& next = m_thread.m_offset;
    next = m_next;
    if (m_family < RENDER_CORE_FAMILY::LOOM_C && (m_opcode == JUMP_CHANNELS || m_opcode == REJOIN_CHANNELS))
        return Stop("the model knows no such instruction on this generation");

    switch (m_opcode)
    {
    case IF:
        // Channels whose predicate fails wait at the jump target: the alternative, or the end.
        if (!Park(jump, false))
            return false;
        next = AnyRunning() ? m_next : jump;
        return true;
    case ELSE:
        // The channels of the first branch wait at the end; those of the second wait just after this word.
        for (uint32_t i = 0; i < m_execSize; ++i)
        {
            if (IsRunning(m_firstChannel + i))
                Wait(m_firstChannel + i, jump);
        }
        next = AnyWaitingBetween(m_next, jump) ? m_next : jump;
        return true;
    case END_IF:
    case REJOIN_CHANNELS: next = AnyRunning() ? m_next : jump; return true;
    case END_LOOP:
        // Channels whose predicate fails leave the loop and wait after it; the others go round again.
        if (!Park(m_next, false))
            return false;
        next = AnyRunning() ? jump : m_next;
        return true;
    case BREAK:
        // The update target is the loop's end; a channel that breaks waits for the word after it.
        if (!Park(update + WordSizeAt(update), true))
            return false;
        next = AnyRunning() ? m_next : jump;
        return true;
    case JUMP_CHANNELS:
        if (m_decoder.GetBranchControl())
        {
            // A jump back: the channels that stay wait at the jump target, and the thread goes back with the others.
            if (!Park(jump, false))
                return false;
            next = AnyRunning() ? update : jump;
            return true;
        }
        [[fallthrough]];
    case CONTINUE:
    case HALT:
        if (!Park(update, true))
            return false;
        next = AnyRunning() ? m_next : jump;
        return true;
    case JUMP:
    case ADD: {
        // The whole thread jumps when the predicate of its first channel allows.
        const std::optional<bool> predicate = PredicateOf(0);
        if (!predicate)
            return false;
        if (!*predicate)
            return true;
        if (m_opcode == JUMP)
        {
            if (m_decoder.GetSourceRegisterFile(1) != NATIVE_FILE::IMMEDIATE)
                return Stop("takes its distance from a register, and no description gives what the register holds");
            next = m_next + static_cast<uint32_t>(JumpDistance());
            return true;
        }
        if (!ReadOperands(2))
            return false;
        const std::optional<SModelValue> base = ReadSource(0, 0);
        const std::optional<SModelValue> distance = ReadSource(1, 0);
        if (!base || !distance)
            return false;
        if (base->IsFloat() || distance->IsFloat())
            return Stop("adds a float to the instruction pointer");
        next = static_cast<uint32_t>(base->integer + distance->integer);
        return true;
    }
    case CALL: {
        if (m_decoder.IsPredicated())
            return Stop("a predicated call has no meaning that the model knows");
        // The thread calls when any of its channels does: the execution size counts the two dwords of the return record,
        // which is written whatever the mask, not the channels that take the call; the callee's code runs under the mask.
        if (!AnyThreadChannelRunning())
            return true;
        // The return address, the byte offset of the next word, goes to the destination's first element.
        if (!ReadOperands(0))
            return false;
        uint8_t* bytes = DestinationElement(0, m_destination.type);
        if (!bytes || RegisterFormat(m_destination.type).size != 4)
            return bytes ? Stop("keeps its return address in a type that is not a doubleword") : false;
        std::memcpy(bytes, &m_next, sizeof(m_next));
        if (!MarkWritten(bytes, sizeof(m_next), false, m_destination.number))
            return false;
        m_thread.m_invocations.push_back({++m_thread.m_invocationCount, m_next});
        next = jump;
        return true;
    }
    case RETURN: {
        if (m_decoder.IsPredicated())
            return Stop("a predicated return has no meaning that the model knows");
        if (!ReadOperands(1))
            return false;
        const std::optional<SModelValue> address = ReadSource(0, 0, false);
        if (!address)
            return false;
        if (address->IsFloat())
            return Stop("returns through a float");
        if (!m_thread.m_invocations.empty())
        {
            // Which invocation a channel joins is known only while each return comes back after the call that entered
            // the invocation; a return elsewhere, through a record that a deeper call wrote over or one read from the
            // wrong place, leaves the thread in code of an invocation that the model cannot name.
            const uint32_t expected = m_thread.m_invocations.back().returnOffset;
            if (static_cast<uint32_t>(address->integer) != expected)
                return Stop("returns to byte " + std::to_string(static_cast<uint32_t>(address->integer)) +
                            ", while the call that entered the invocation returns to byte " + std::to_string(expected));
            // A channel that left the flow in the invocation that returns would wait for a word that this invocation never
            // comes to again.
            for (uint32_t channel = 0; channel < g_cModelChannels; ++channel)
            {
                if (m_thread.m_waits[channel] != g_cRunning && m_thread.m_waitInvocations[channel] == CurrentInvocation())
                    return Stop("returns while channel " + std::to_string(channel) + " of the invocation waits at byte " +
                                std::to_string(m_thread.m_waits[channel]) + ", which it would never join");
            }
            m_thread.m_invocations.pop_back();
        }
        next = static_cast<uint32_t>(address->integer);
        return true;
    }
    case BRANCH_DIVERGING: return ExecuteDivergingBranch();
    case BRANCH_CONVERGING: return ExecuteConvergingBranch();
    default:
        // The channel jumps move channels by rules that the model does not know.
        return Stop("the model knows no rule by which this branch moves channels");
    }
}

bool CInstructionRun::ExecuteDivergingBranch()
{
    // An interface call: each channel's register holds the distance from this word to the body that its call buffer
    // names, in bytes, or on LoomA in units of 8 bytes. Where channels are sent to different bodies the machine runs them
    // by a rule that no description gives, so only a thread whose running channels agree goes on.
    if (m_decoder.IsPredicated())
        return Stop("a predicated diverging branch has no meaning that the model knows");
    // An immediate distance counts as a register one does, but on LoomB the description gives it in bytes where it reads
    // the distance and in units of 8 bytes where it writes it.
    if (m_family == RENDER_CORE_FAMILY::LOOM_B && m_decoder.GetSourceRegisterFile(0) == NATIVE_FILE::IMMEDIATE)
        return Stop("a diverging branch with an immediate distance, whose unit on this generation no description settles");
    if (!ReadOperands(1))
        return false;
    // Without the mask every channel of the branch reads its distance, also one that is not running: an early
    // generation's branch of one channel takes the first channel's distance even where that pixel is off.
    std::optional<int64_t> distance;
    for (uint32_t i = 0; i < m_execSize; ++i)
    {
        if (!m_noMask && !IsRunning(m_firstChannel + i))
            continue;
        const std::optional<SModelValue> value = ReadSource(0, i, false);
        if (!value)
            return false;
        if (value->IsFloat())
            return Stop("takes its distance from a float");
        if (distance && *distance != value->AsSigned())
            return Stop("the channels of a diverging branch take different distances, and the model knows no rule by which "
                        "the machine runs them then");
        distance = value->AsSigned();
    }
    if (distance)
    {
        const int64_t unit = m_family == RENDER_CORE_FAMILY::LOOM_A ? g_cNarrowUnit : 1;
        m_thread.m_offset = m_offset + static_cast<uint32_t>(*distance * unit);
    }
    return true;
}

bool CInstructionRun::ExecuteConvergingBranch()
{
    // The end of an interface body: the thread goes back after the call site. The jump target is where it goes, the
    // update target where channels that left would join; the model knows the branch only where both are one place.
    if (m_decoder.IsPredicated())
        return Stop("a predicated converging branch has no meaning that the model knows");
    int64_t jump = JumpDistance();
    int64_t update = UpdateDistance();
    if (m_decoder.GetSourceRegisterFile(0) != NATIVE_FILE::IMMEDIATE)
    {
        // The distances were moved into a register: LoomA packs both into one dword in units of 8 bytes, the later
        // generations hold them in bytes in two dwords.
        if (!ReadOperands(1))
            return false;
        const std::optional<SModelValue> first = ReadSource(0, 0, false);
        if (!first)
            return false;
        if (m_family == RENDER_CORE_FAMILY::LOOM_A)
        {
            const auto packed = static_cast<uint32_t>(first->integer);
            jump = static_cast<int16_t>(packed & 0xFFFF) * int64_t{g_cNarrowUnit};
            update = static_cast<int16_t>(packed >> 16) * int64_t{g_cNarrowUnit};
        }
        else
        {
            const std::optional<SModelValue> second = ReadSource(0, 1, false);
            if (!second)
                return false;
            jump = static_cast<int32_t>(first->integer);
            update = static_cast<int32_t>(second->integer);
        }
    }
    if (jump != update)
        return Stop("a converging branch whose jump and update targets differ");
    m_thread.m_offset = m_offset + static_cast<uint32_t>(jump);
    return true;
}

} // namespace TARN
