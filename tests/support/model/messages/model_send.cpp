// A send hands its payload to the unit that the shared function and the descriptor name, and writes the unit's response.
#include "tests/support/model/execution/instruction_run.h"
#include "tests/support/model/messages/message_units.h"

#include <algorithm>
#include <cstring>

namespace TARN
{

// Runs one send from start to end: it settles the descriptor, builds the message with its lane
// mask and payload, has the group find a unit, and copies the unit's response into the destination
// registers. A false result means that the run has stopped. The destination is examined only after
// the unit has handled the message, so what a unit stored stays stored even if the response then
// has nowhere to go.
bool CInstructionRun::ExecuteSend()
{
    // Set before the first check, so the early returns below leave the offset already moved.
    m_thread.m_offset = m_next;
    // Past this test the opcode and the decoder agree on the form of the send, so the code below
    // asks the decoder alone.
    if (m_decoder.IsSplitSend() != IsSplitSend(m_opcode))
        return Stop("the model knows no such instruction on this generation");

    // The descriptor is an immediate, or a dword that the kernel assembled in the address register.
    uint32_t descriptor = m_word.dwords[3];
    // A split send has a flag for this, while an ordinary send shows it by the register file of
    // source 1.
    const bool isDescriptorInRegister =
        m_decoder.IsSplitSend() ? m_decoder.GetSplitSendFlag(0) : m_decoder.GetSourceRegisterFile(1) != NATIVE_FILE::IMMEDIATE;
    if (isDescriptorInRegister)
    {
        if (!m_decoder.IsSplitSend() && (m_decoder.GetSourceRegisterFile(1) != NATIVE_FILE::ARCHITECTURE ||
                                         m_decoder.GetSourceArchitectureRegisterClass(1) != ARCHITECTURE_REGISTER::ADDRESS))
            return Stop("takes its descriptor from a register other than the address register");
        const uint8_t* address = m_thread.ArchitectureRegister(static_cast<uint32_t>(ARCHITECTURE_REGISTER::ADDRESS));
        // The descriptor decides the lengths and the unit, so nothing further can be worked out
        // from an unknown one.
        if (m_thread.HoldsUnknown() && m_thread.IsUnknown(address, sizeof(descriptor)))
            return Stop("takes its descriptor from the address register, which holds " + std::string(g_cUnknownValue));
        std::memcpy(&descriptor, address, sizeof(descriptor));
    }
    if (m_decoder.IsSplitSend() && m_decoder.GetSplitSendFlag(1))
        return Stop("takes its extended descriptor from a register, whose place the model does not know");

    // A descriptor of 0x22c1003 gives a message length of 1, a response length of 2, a header and
    // a function control of 0x41003: a scratch read of two registers at offset 3.
    SModelMessage message;
    message.function = m_decoder.GetSharedFunction();
    message.descriptor = descriptor;
    message.extendedDescriptor = m_decoder.GetExtendedDescriptor();
    message.hasHeader = DESCRIPTOR::HEADER_PRESENT.Of(descriptor) != 0;
    message.endsThread = DESCRIPTOR::END_OF_THREAD.Of(descriptor) != 0;
    message.responseLength = DESCRIPTOR::RESPONSE_LENGTH.Of(descriptor);
    message.functionControl = DESCRIPTOR::FUNCTION_CONTROL.Of(descriptor);
    message.execSize = m_execSize;
    message.firstChannel = m_firstChannel;
    // Bit i stands for lane i of this message, which is lane m_firstChannel + i of the thread. A
    // lane may come back as not enabled because it is off or because the run stopped, and m_stop
    // tells the two apart.
    for (uint32_t i = 0; i < m_execSize; ++i)
    {
        // Whether a message reaches a lane is never left to a flag that the model does not know.
        if (IsEnabled(i, false))
            message.channelMask |= 1u << i;
        else if (!m_stop.empty())
            return false;
    }

    // The payload: the registers from source 0, and on a split send those of the second payload after them.
    auto appendPayload = [&](uint32_t first, uint32_t length) {
        for (uint32_t index = 0; index < length; ++index)
        {
            const uint8_t* bytes = Locate(NATIVE_FILE::GENERAL, first + index, 0, g_cModelRegisterSize, false);
            if (!bytes)
                return false;
            std::array<uint8_t, g_cModelRegisterSize> data;
            std::memcpy(data.data(), bytes, g_cModelRegisterSize);
            message.payload.push_back(data);
            // The masks stay empty until a register with unknown dwords appears. The resize then
            // lines them up with the payload: if only the third register has unknown dwords, the
            // masks become 0, 0 and its own.
            if (const uint8_t unknown = m_thread.UnknownDwords(first + index); unknown != 0)
            {
                message.unknownPayload.resize(message.payload.size());
                message.unknownPayload.back() = unknown;
            }
        }
        return true;
    };
    if (m_decoder.GetSourceRegisterFile(0) != NATIVE_FILE::GENERAL || m_decoder.GetSourceAddressingMode(0))
        return Stop("a payload that is not a general register named directly");
    if (!appendPayload(m_decoder.GetSourceRegister(0), DESCRIPTOR::MESSAGE_LENGTH.Of(descriptor)))
        return false;
    if (m_decoder.IsSplitSend())
    {
        const uint32_t secondLength = m_decoder.GetExtendedMessageLength();
        // With a second length of 0 the operand is unused, so its file and addressing mode do not
        // matter.
        if (secondLength > 0 &&
            (m_decoder.GetSourceRegisterFile(1) != NATIVE_FILE::GENERAL || m_decoder.GetSourceAddressingMode(1)))
            return Stop("a second payload that is not a general register named directly");
        if (!appendPayload(m_decoder.GetSourceRegister(1), secondLength))
            return false;
    }
    // Counts both payloads, unlike the descriptor's field: a header of one register and a second
    // payload of two make 3, which is the length that the scratch unit expects for a write of two
    // registers.
    message.messageLength = static_cast<uint32_t>(message.payload.size());

    // Known registers after the last unknown one have no mask yet; this gives them a mask of 0, so
    // the masks are either absent or as many as the payload registers.
    if (!message.unknownPayload.empty())
        message.unknownPayload.resize(message.payload.size());

    IMessageUnit* unit = m_group.FindUnit(message);
    if (!unit)
        return Stop(
            std::string("no unit knows the message to ") + SharedFunctionName(message.function) + " (shared function " +
            std::to_string(static_cast<uint32_t>(message.function)) + ") with descriptor " + HexText(descriptor) +
            (message.extendedDescriptor != 0 ? ", extended descriptor " + HexText(message.extendedDescriptor) : std::string()));
    // An address, a handle or a descriptor of unknown value would take the message anywhere: only a unit that reads its
    // payload as data alone takes unknown dwords, and it marks what it writes with them.
    if (!message.unknownPayload.empty() && !unit->TakesUnknownData(message, m_group.Family()))
    {
        // The search finds a register, because the masks exist only if one of them is not zero.
        const auto unknown = std::ranges::find_if(message.unknownPayload, [](uint8_t dwords) { return dwords != 0; });
        return Stop("a message to " + std::string(SharedFunctionName(message.function)) + " with descriptor " +
                    HexText(descriptor) + " whose payload register " + std::to_string(unknown - message.unknownPayload.begin()) +
                    " holds " + std::string(g_cUnknownValue));
    }
    const SModelResponse response = unit->Handle(m_thread, message);
    if (!response.refusal.empty())
        return Stop(response.refusal);
    // The copy below indexes the response's registers up to the response length, so the two must
    // agree.
    if (response.registers.size() != message.responseLength)
        return Stop("the unit answered " + std::to_string(response.registers.size()) + " registers for a response length of " +
                    std::to_string(message.responseLength));

    const SModelOperand destination = DecodeDestination();
    if (message.responseLength > 0)
    {
        if (destination.file != NATIVE_FILE::GENERAL || destination.isIndirect)
            return Stop("a response goes to a destination that is not a general register named directly");
        const uint32_t first = destination.number + destination.subregister / g_cModelRegisterSize;
        for (uint32_t index = 0; index < message.responseLength; ++index)
        {
            uint8_t* bytes = Locate(NATIVE_FILE::GENERAL, first + index, 0, g_cModelRegisterSize, true);
            if (!bytes)
                return false;
            // A unit may leave out either mask: without them all eight dwords are written and
            // count as known. A written mask of 0x0F leaves dwords 4 to 7 of the destination as
            // they were.
            const uint32_t written = index < response.writtenDwords.size() ? response.writtenDwords[index] : 0xFFu;
            const uint32_t unknown = index < response.unknownDwords.size() ? response.unknownDwords[index] : 0;
            for (uint32_t dword = 0; dword < g_cModelRegisterSize / sizeof(uint32_t); ++dword)
            {
                if ((written >> dword & 1) == 0)
                    continue;
                std::memcpy(bytes + dword * sizeof(uint32_t), response.registers[index].data() + dword * sizeof(uint32_t),
                            sizeof(uint32_t));
                // Marks also have to be cleared: a known dword written over an unknown one would
                // otherwise still count as unknown. The call is skipped only when the response
                // register has no unknown dword and the thread holds none.
                if ((unknown != 0 || m_thread.HoldsUnknown()) &&
                    !m_thread.MarkUnknown(bytes + dword * sizeof(uint32_t), sizeof(uint32_t), (unknown >> dword & 1) != 0))
                    return false;
            }
        }
    }
    // This comes after the response is written, and a refused message has already returned, so
    // only a message that its unit accepted ends the thread.
    if (message.endsThread)
        m_thread.EndThread();
    return true;
}

} // namespace TARN
