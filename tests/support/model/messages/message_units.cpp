/*
 * Checks and carries out the messages that end a thread or move blocks of its scratch space, and
 * holds the surfaces that data-port units build on. A unit first says from the shared function and
 * the descriptor whether a message is its own, then handles it or refuses it with a text that
 * names the offending value. Bit 18 of the descriptor divides the memory port between scratch and
 * data-port messages, so the two units do not claim the same one. Scratch bytes and their unknown
 * marks live in the thread, not in the unit, and have to grow together.
 */
#include "tests/support/model/messages/message_units.h"

#include "tests/support/enumerator_names.h"

#include <cstring>

namespace TARN
{

namespace
{

using Register = std::array<uint8_t, g_cModelRegisterSize>;
constexpr uint32_t g_cRegisterDwords = g_cModelRegisterSize / sizeof(uint32_t);

/// Registers that a scratch block of the size code moves; nothing for a code without meaning.
std::optional<uint32_t> ScratchBlockRegisters(uint32_t code, bool isWrite, RENDER_CORE_FAMILY family)
{
    // Writes move one or two registers; reads up to four, or eight from LoomC on, where the code of four moved down.
    if (code <= 1)
        return code + 1;
    // Codes 2 and 3 are left here, as the field is two bits wide. For a read, code 3 means four
    // registers before LoomC and eight from it on, and code 2 has a meaning only from LoomC on.
    if (isWrite)
        return std::nullopt;
    if (family < RENDER_CORE_FAMILY::LOOM_C)
        return code == 3 ? std::optional<uint32_t>(4) : std::nullopt;
    return code == 2 ? 4u : 8u;
}

} // namespace

std::string HexText(uint32_t value)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    // The loop runs at least once, so zero gives 0x0. Digits come lowest first and go in at the
    // front: 0x2a yields a, then 2.
    do
        text.insert(text.begin(), digits[value & 0xF]), value >>= 4;
    while (value != 0);
    return "0x" + text;
}

const char* SharedFunctionName(SHARED_FUNCTION function)
{
    // The table is static and is not changed after it is built, so the returned pointer stays
    // valid. An entry with a closing parenthesis cannot be an enumerator's name and gets the
    // fallback text, as does a code past the table.
    static const std::vector<std::string> names = Test::NamesUpTo<SHARED_FUNCTION::SURFACE_REFINE>();
    const auto code = static_cast<uint32_t>(function);
    if (code < names.size() && names[code].find(')') == std::string::npos)
        return names[code].c_str();
    return "an unnamed shared function";
}

bool CEndOfThreadUnit::Accepts(const SModelMessage& message, RENDER_CORE_FAMILY) const
{
    return message.function == SHARED_FUNCTION::THREAD_SPAWNER && message.endsThread;
}

SModelResponse CEndOfThreadUnit::Handle(CModelThread&, const SModelMessage& message)
{
    const uint32_t control = message.functionControl;
    if (message.messageLength != 1 || message.responseLength != 0 || message.hasHeader)
        return Refuse("an end of thread takes one payload register, no header and no response");
    // Bits 0, 1 and 4 are the ones that the mask 0x13 lets through, so together the tests accept a
    // function control of exactly 0x10. The unit only checks the message; the send itself ends the
    // thread afterwards.
    if (DESCRIPTOR::SPAWNER_RESOURCE_SELECT.Of(control) != 1 || DESCRIPTOR::SPAWNER_OPCODE.Of(control) != 0 ||
        DESCRIPTOR::SPAWNER_REQUEST.Of(control) != 0 || (control & ~0x13u) != 0)
        return Refuse("the thread spawner's function control " + HexText(control) + " is no end of thread that the model knows");
    return {};
}

bool CScratchUnit::Accepts(const SModelMessage& message, RENDER_CORE_FAMILY) const
{
    return message.function == SHARED_FUNCTION::MEMORY_PORT && DESCRIPTOR::SCRATCH.Of(message.descriptor) != 0;
}

SModelResponse CScratchUnit::Handle(CModelThread& thread, const SModelMessage& message)
{
    const uint32_t descriptor = message.descriptor;
    const bool isWrite = DESCRIPTOR::SCRATCH_WRITE.Of(descriptor) != 0;
    if (DESCRIPTOR::SCRATCH_RESERVED.Of(descriptor) != 0)
        return Refuse("scratch descriptor bits 14 and 15 hold " + std::to_string(DESCRIPTOR::SCRATCH_RESERVED.Of(descriptor)) +
                      ", for which no meaning is known");
    const std::optional<uint32_t> registers =
        ScratchBlockRegisters(DESCRIPTOR::SCRATCH_BLOCK_SIZE.Of(descriptor), isWrite, thread.Group().Family());
    if (!registers)
        return Refuse("scratch block size code " + std::to_string(DESCRIPTOR::SCRATCH_BLOCK_SIZE.Of(descriptor)) +
                      " has no meaning for a " + (isWrite ? "write" : "read"));
    if (!message.hasHeader)
        return Refuse("a scratch message without a header");
    // Payload register 0 is the header, so a write of two registers has a length of 3 and a read
    // of any size has a length of 1.
    const uint32_t expectedLength = 1 + (isWrite ? *registers : 0);
    if (message.messageLength != expectedLength || message.responseLength != (isWrite ? 0 : *registers))
        return Refuse("a scratch " + std::string(isWrite ? "write" : "read") + " of " + std::to_string(*registers) +
                      " registers with message length " + std::to_string(message.messageLength) + " and response length " +
                      std::to_string(message.responseLength));

    // The offset counts registers of 32 bytes: offset 3 starts at byte 96, and two registers from
    // there need 160 bytes of scratch space.
    const uint32_t start = DESCRIPTOR::SCRATCH_OFFSET.Of(descriptor) * g_cModelRegisterSize;
    std::vector<uint8_t>& scratch = thread.Scratch();
    // Growing may move the bytes, so pointers into the scratch space are taken only after this
    // call.
    thread.GrowMemory(scratch, start + *registers * g_cModelRegisterSize);
    std::vector<bool>& unknown = thread.ScratchUnknownDwords();
    // One mark for each dword of scratch space; the marks added here start as known.
    if (unknown.size() < scratch.size() / sizeof(uint32_t))
        unknown.resize(scratch.size() / sizeof(uint32_t));
    SModelResponse response;
    for (uint32_t index = 0; index < *registers; ++index)
    {
        uint8_t* slot = scratch.data() + start + index * g_cModelRegisterSize;
        const uint32_t firstDword = (start + index * g_cModelRegisterSize) / sizeof(uint32_t);
        // The unknown masks may be absent when the whole payload is known, hence the bounds check
        // that falls back to 0.
        if (isWrite)
        {
            // A write keeps to the enabled channels, a dword each, eight to a register: the slots of the lanes that it
            // leaves out keep what those lanes stored.
            const uint8_t unknownData = 1 + index < message.unknownPayload.size() ? message.unknownPayload[1 + index] : 0;
            for (uint32_t dword = 0; dword < g_cRegisterDwords; ++dword)
            {
                // Dword 3 of the second register belongs to channel 11.
                const uint32_t channel = index * g_cRegisterDwords + dword;
                if ((message.channelMask >> channel & 1) == 0)
                    continue;
                std::memcpy(slot + dword * sizeof(uint32_t), message.payload[1 + index].data() + dword * sizeof(uint32_t),
                            sizeof(uint32_t));
                // The mark is set or cleared with each stored dword, so storing a known value over
                // an unknown one makes it known again.
                unknown[firstDword + dword] = (unknownData >> dword & 1) != 0;
            }
        }
        else
        {
            Register data;
            std::memcpy(data.data(), slot, g_cModelRegisterSize);
            response.registers.push_back(data);
            uint8_t unknownDwords = 0;
            for (uint32_t dword = 0; dword < g_cRegisterDwords; ++dword)
                unknownDwords |= static_cast<uint8_t>(unknown[firstDword + dword] ? 1u << dword : 0u);
            // The masks are added only when some dword is unknown. The resize gives the other
            // registers a mask of 0, which reads as known.
            if (unknownDwords != 0)
            {
                response.unknownDwords.resize(*registers);
                response.unknownDwords[index] = unknownDwords;
            }
        }
    }
    return response;
}

bool CScratchUnit::TakesUnknownData(const SModelMessage& message, RENDER_CORE_FAMILY) const
{
    // A read carries nothing but its header, so it never takes unknown data.
    return DESCRIPTOR::SCRATCH_WRITE.Of(message.descriptor) != 0 && !message.HasUnknownIn(0, 1);
}

std::vector<uint8_t>& CMemoryUnit::Surface(uint32_t index)
{
    for (SSurface& surface : m_surfaces)
    {
        if (surface.index == index)
            return surface.bytes;
    }
    // Adding a surface may move the others, so a reference returned earlier must not be used after
    // a call that creates one.
    m_surfaces.push_back({index, {}});
    return m_surfaces.back().bytes;
}

bool CMemoryUnit::HasSurface(uint32_t index) const
{
    for (const SSurface& surface : m_surfaces)
    {
        if (surface.index == index)
            return true;
    }
    return false;
}

std::optional<std::span<uint8_t>> CMemoryUnit::Bytes(uint32_t index, uint64_t offset, uint32_t size)
{
    // Surface() would create a missing surface, so its presence is tested first and a stray access
    // leaves the table as it was.
    if (!HasSurface(index))
        return std::nullopt;
    std::vector<uint8_t>& bytes = Surface(index);
    // The offset is tested first so that the subtraction cannot wrap. In a surface of 64 bytes, 8
    // bytes at offset 60 are refused because only 4 remain, while 0 bytes at offset 64 give an
    // empty span.
    if (offset > bytes.size() || size > bytes.size() - offset)
        return std::nullopt;
    return std::span<uint8_t>(bytes.data() + offset, size);
}

bool CMemoryUnit::Accepts(const SModelMessage& message, RENDER_CORE_FAMILY) const
{
    using enum SHARED_FUNCTION;
    switch (message.function)
    {
    case MEMORY_PORT: return DESCRIPTOR::SCRATCH.Of(message.descriptor) == 0;
    case RENDER_PORT:
    case SAMPLER_PORT:
    case CONSTANT_PORT:
    case SURFACE_PORT: return true;
    default: return false;
    }
}

SModelResponse CMemoryUnit::Handle(CModelThread& thread, const SModelMessage& message)
{
    const bool hasWideType =
        thread.Group().Family() >= RENDER_CORE_FAMILY::LOOM_C && message.function == SHARED_FUNCTION::SURFACE_PORT;
    // With bits 14 and 18 set, the four-bit field reads type 1 and the five-bit field reads 17, so
    // the wrong width would name another message in the refusal.
    const uint32_t messageType = (hasWideType ? DESCRIPTOR::WIDE_MESSAGE_TYPE : DESCRIPTOR::MESSAGE_TYPE).Of(message.descriptor);
    return Refuse(std::string("the model knows no data-port message of ") + SharedFunctionName(message.function) +
                  " with message type " + std::to_string(messageType) + ": descriptor " + HexText(message.descriptor) +
                  ", binding-table index " + std::to_string(DESCRIPTOR::BINDING_TABLE_INDEX.Of(message.descriptor)));
}

} // namespace TARN
