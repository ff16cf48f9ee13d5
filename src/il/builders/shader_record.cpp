/*
 * Stores and searches what the shader builders declare, and keeps their instructions as one packed
 * byte stream. Channel declarations pass through StoreChannels and StoreInputDeclaration into a
 * register record, which is created with its first channel; masks and searches are then worked out
 * from the channels marked as declared. Stores report failure through their result, which the
 * builders hand to NoteStore for declarations and return to the caller for instructions.
 */
#include "il/builders/shader_record.h"

namespace TARN
{
namespace
{

bool CopyWords(CWordArray& copy, uint32_t count, const uint32_t* words)
{
    // The order matters: an oversized count, or null words with a nonzero count, must be refused
    // before the span is built.
    return FitsInMemory(count, sizeof(uint32_t)) && (words || count == 0) && copy.Assign(std::span(words, count));
}

/// Counts each number once, however often its record is replaced.
template <typename Record>
bool StoreCountedOnce(CSparseArray<Record>& array, uint32_t number, Record record)
{
    record.declared = true;
    Record* present = array.Find(number);
    // A slot may exist only because the array grew, so `declared` and not the address tells
    // whether the number was counted. Storing number 5 twice raises the count once; the second
    // time only the contents change.
    if (!present || !present->declared)
        return array.Store(number, std::move(record));
    *present = std::move(record);
    return true;
}

} // namespace

SHADER_MASK SRegisterRecord::Mask() const
{
    SHADER_MASK mask = SHADER_MASK::NONE;
    for (SHADER_CHANNEL channel : g_cChannels)
    {
        if (channels[ChannelIndex(channel)].declared)
            mask |= ChannelMask(channel);
    }
    return mask;
}

const SChannelRecord& SRegisterRecord::HighestChannel() const
{
    // For xz the bits are 0101; shifted right they become 10, whose width 2 picks z. An empty mask
    // and x alone both give 0, so the index stays in range.
    return channels[std::bit_width(MaskBits(Mask()) >> 1)];
}

bool SRegisterRecord::AnyChannel(bool (*holds)(const SChannelRecord&), SHADER_MASK among) const
{
    for (SHADER_CHANNEL channel : ChannelsOf(Mask() & among))
    {
        if (holds(channels[ChannelIndex(channel)]))
            return true;
    }
    return false;
}

bool AnyChannel(const CRegisterArray& registers, bool (*holds)(const SChannelRecord&), SHADER_MASK among)
{
    for (const COwnedPtr<SRegisterRecord>& record : registers.Slots())
    {
        if (record && record->AnyChannel(holds, among))
            return true;
    }
    return false;
}

bool s_shader::SetRegisterBytes(CFlagArray& flags, uint32_t count)
{
    // Making room for the highest number first means that the loop needs no further allocation and
    // a failure sets no flag at all. For a count of 0, count - 1 would wrap, hence the test before
    // it.
    if (count != 0 && !flags.MakeRoomFor(count - 1))
        return false;
    for (uint32_t number = 0; number < count; ++number)
        SetRegisterByte(flags, number);
    return true;
}

bool s_shader::StoreInputDeclaration(CRegisterArray& registers, uint32_t number, SHADER_CHANNEL channel,
                                     SHADER_INTERPOLATION_MODE mode, SHADER_USAGE usage, uint32_t usageIndex)
{
    // A channel out of range is refused before GetOrAdd can create an empty record.
    SRegisterRecord* record = ChannelIndex(channel) < g_cChannelCount ? registers.GetOrAdd(number) : nullptr;
    if (record)
        record->channels[ChannelIndex(channel)] = {true, usage, usageIndex, mode};
    return record != nullptr;
}

bool s_shader::StoreOutputDeclaration(CRegisterArray& registers, uint32_t number, SHADER_CHANNEL channel, SHADER_USAGE usage,
                                      uint32_t usageIndex)
{
    return StoreInputDeclaration(registers, number, channel, SHADER_INTERPOLATION_MODE::NONE, usage, usageIndex);
}

bool s_shader::StoreChannels(CRegisterArray& registers, uint32_t number, SHADER_MASK mask, SHADER_USAGE usage,
                             uint32_t usageIndex, SHADER_INTERPOLATION_MODE mode)
{
    for (SHADER_CHANNEL channel : ChannelsOf(mask))
    {
        if (!StoreInputDeclaration(registers, number, channel, mode, usage, usageIndex))
            return false;
    }
    return true;
}

void s_shader::MarkIndexed(CRegisterArray& registers, uint32_t first, uint32_t last)
{
    // Stopping at the highest stored index keeps a very large `last` from causing a long walk over
    // numbers that have no record.
    for (uint32_t number = first; number <= last && number <= registers.HighestIndex(); ++number)
    {
        if (SRegisterRecord* record = registers.Get(number))
            record->indexed = true;
    }
}

bool s_shader::StoreFunctionTableDeclaration(uint32_t number, uint32_t entryCount, const uint32_t* bodies)
{
    SFunctionTableRecord record;
    return CopyWords(record.bodies, entryCount, bodies) && StoreCountedOnce(functionTables, number, std::move(record));
}

bool s_shader::StoreInterfaceDeclaration(uint32_t number, uint32_t arraySize, uint32_t callSiteCount, uint32_t tableCount,
                                         const uint32_t* tables)
{
    SInterfaceRecord record;
    record.arraySize = arraySize;
    record.callSiteCount = callSiteCount;
    return CopyWords(record.tables, tableCount, tables) && StoreCountedOnce(interfaces, number, std::move(record));
}

bool s_shader::AppendInstruction(const CShaderInstruction& instruction)
{
    CByteArray& storage = instructions.storage;
    const uint64_t needed = uint64_t{instructions.usedBytes} + instruction.GetLength();
    if (needed > storage.Size())
    {
        const uint64_t capacity = PowerOfTwoAbove(needed);
        if (!FitsInMemory(capacity, 1) || !storage.ReallocateExact(static_cast<uint32_t>(capacity)))
            return false;
    }
    // The counters move only after the write has succeeded, so a failed one leaves the readable
    // stream as it was, even if the storage has grown.
    if (!instruction.WriteToStream(storage.Data() + instructions.usedBytes, storage.Size() - instructions.usedBytes).Succeeded())
        return false;
    instructions.usedBytes += instruction.GetLength();
    ++instructions.instructionCount;
    return true;
}

void FreeShaderOpenGL(s_shader*& shader)
{
    // The caller's pointer is cleared before the record is deleted, so it is not left dangling.
    Delete(std::exchange(shader, nullptr));
}

} // namespace TARN
