/*
 * Numbers the registers of a program that runs as one or two instances, and keeps the numbers in
 * flat tables. The constructor marks the fixed-size tables unassigned; Initialize allocates those
 * whose length depends on the program's counts, so it must succeed before array bases and masks
 * can be stored. Getters built on GetOrAssign number an entry on first use, while setters
 * overwrite it. CollectUpperInstanceRegisters reads the same index layouts backwards to find the
 * numbers of instance 1, so a changed index formula in a getter or setter needs the matching
 * change there.
 */
#include "regalloc/simd_maps/simd_register_map.h"

#include <algorithm>

namespace TARN
{

// The instance count is capped at 2 because the per-instance tables have room for two instances
// only.
CSimdRegisterMap::CSimdRegisterMap(uint32_t instances, uint32_t rows, uint32_t file1Count, uint32_t file2Count,
                                   uint32_t file3Count, uint32_t arrayCount)
    : CRegisterMap(rows, std::min(instances, 2u), file1Count, file2Count, file3Count, arrayCount)
{
    // Two instances select SIMD32 whatever the row count; otherwise two rows give SIMD16 and one
    // row SIMD8.
    m_simdMode = m_instances == 2 ? SIMD_MODE::SIMD32 : m_rows == 2 ? SIMD_MODE::SIMD16 : SIMD_MODE::SIMD8;
    std::fill(std::begin(m_fixedRegisters), std::end(m_fixedRegisters), REGISTER_UNASSIGNED);
    // GetOrAssign numbers an entry only while it is unassigned, so a table added to the class has
    // to be filled here as well, or its first lookup would return an indeterminate value.
    for (std::span<uint32_t> table :
         {std::span<uint32_t>(m_sourceChannels), std::span<uint32_t>(m_destinationChannels),
          std::span<uint32_t>(m_addressRegisters), std::span<uint32_t>(m_indexBlockRegisters),
          std::span<uint32_t>(m_file8Registers), std::span<uint32_t>(m_file8SourceRegisters),
          std::span<uint32_t>(m_flagRegisters), std::span<uint32_t>(m_file37Registers), std::span<uint32_t>(m_file38Registers),
          std::span<uint32_t>(m_instanceBaseRegisters), std::span<uint32_t>(m_instanceOffsetRegisters),
          std::span<uint32_t>(m_messageExtraRegisters), std::span<uint32_t>(m_instanceIndexRegisters),
          std::span<uint32_t>(m_bankRegisters)})
        std::ranges::fill(table, REGISTER_UNASSIGNED);
    // The stage values that the later generations read straight from the map.
    for (std::span<uint32_t> table : {std::span<uint32_t>(m_domainPointRegisters), std::span<uint32_t>(m_patchConstantRegisters),
                                      std::span<uint32_t>(m_patchOutputRegisters), std::span<uint32_t>(m_secondIndexRegisters),
                                      std::span<uint32_t>(m_specialRegisters)})
        std::ranges::fill(table, REGISTER_UNASSIGNED);
}

ErrorCode CSimdRegisterMap::Initialize()
{
    TARN_TRY(CRegisterMap::Initialize());
    TARN_TRY(MakeTable(m_file1Table, ElementTableLength(GetFile1Count())));
    TARN_TRY(MakeTable(m_file2Table, ElementTableLength(GetFile2Count())));
    TARN_TRY(MakeTable(m_file3Table, ElementTableLength(GetFile3Count())));
    // Without arrays the allocation is skipped and the mask table stays empty. Otherwise each
    // array starts with the unset mask until SetArrayChannelMask replaces it.
    TARN_TRY_ALLOC(GetArrayCount() == 0 || m_arrayChannelMasks.Assign(GetArrayCount(), UNSET_CHANNEL_MASK));
    // One base for each instance, array and channel: 2 instances and 3 arrays take 2 * 3 * 4 = 24
    // entries.
    return MakeTable(m_arrayBases, m_instances * GetArrayCount() * 4);
}

// Reserves a contiguous run of four channels for each instance, row and counted item, then one
// more number directly behind it. With 2 instances, 2 rows, a count of 3, m_base 100 and m_next
// 10, the block starts at 110 and takes 48 numbers, the follower is 158 and m_next ends at 59. A
// count of 0 reserves the follower alone and leaves the block's fields as they were.
void CSimdRegisterMap::ReservePerInstanceBlock(uint32_t count)
{
    if (count > 0)
    {
        m_perInstanceBlockCount = count;
        // The start has to be recorded before m_next moves past the block.
        m_perInstanceBlockStart = m_base + m_next;
        m_next += m_instances * m_rows * count * 4;
    }
    m_perInstanceBlockFollower = m_base + m_next++;
}

uint32_t CSimdRegisterMap::AssignSingleRegister()
{
    m_singleRegister = m_base + m_next;
    return ++m_next;
}

// Bit c of the mask stands for channel c, so 5 means that the array holds channels 0 and 2. An
// array index beyond the table is ignored.
void CSimdRegisterMap::SetArrayChannelMask(uint32_t array, uint8_t mask)
{
    if (array < m_arrayChannelMasks.Size())
        m_arrayChannelMasks[array] = mask;
}

ErrorCode CSimdRegisterMap::CollectUpperInstanceRegisters(CBitVector& upper) const
{
    TARN_TRY(CRegisterMap::CollectUpperInstanceRegisters(upper));
    // With a single instance there are no upper registers to add.
    if (m_instances != 2)
        return ErrorCode::Ok();
    // Each table's index gives the instance as its getter lays the table out.
    const auto byPair = [](uint32_t index) { return index / 2 % 2; };
    // Here the table has one entry for each instance, so the index is the instance itself.
    const auto byIndex = [](uint32_t index) { return index; };
    // For tables laid out as instance + 2 * entry: index 7 is entry 3 of instance 1.
    const auto byParity = [](uint32_t index) { return index % 2; };
    // For tables laid out as row + 2 * instance: indices 2 and 3 belong to instance 1.
    const auto byHalf = [](uint32_t index) { return index / 2; };
    // The row is the lowest bit of the index and the instance the next one. Entry 26 of the source
    // channels is 16 * 1 + 4 * 2 + 2 * 1, source 1, channel 2, instance 1, row 0; 26 / 2 % 2 gives
    // 1, so it is marked.
    for (const std::span<const uint32_t> table :
         {std::span<const uint32_t>(m_sourceChannels), std::span<const uint32_t>(m_destinationChannels),
          std::span<const uint32_t>(m_addressRegisters), std::span<const uint32_t>(m_indexBlockRegisters)})
        TARN_TRY(MarkUpperInstanceEntries(table, byPair, upper));
    for (const std::span<const uint32_t> table :
         {std::span<const uint32_t>(m_file8SourceRegisters), std::span<const uint32_t>(m_instanceBaseRegisters),
          std::span<const uint32_t>(m_instanceOffsetRegisters), std::span<const uint32_t>(m_instanceIndexRegisters),
          std::span<const uint32_t>(m_messageExtraRegisters)})
        TARN_TRY(MarkUpperInstanceEntries(table, byIndex, upper));
    for (const std::span<const uint32_t> table :
         {std::span<const uint32_t>(m_file8Registers), std::span<const uint32_t>(m_flagRegisters)})
        TARN_TRY(MarkUpperInstanceEntries(table, byParity, upper));
    for (const std::span<const uint32_t> table :
         {std::span<const uint32_t>(m_file37Registers), std::span<const uint32_t>(m_file38Registers),
          std::span<const uint32_t>(m_bankRegisters)})
        TARN_TRY(MarkUpperInstanceEntries(table, byHalf, upper));
    // An array held in registers gives each instance a block of its own for every channel that it holds.
    for (uint32_t array = 0; array < GetArrayCount(); ++array)
    {
        for (uint32_t channel = 0; channel < 4; ++channel)
        {
            const uint32_t base = GetArrayBaseRegister(array, channel, 1);
            // A channel outside the mask has no registers, and one without a base has not been
            // placed yet; neither may contribute numbers to the set.
            if (!(GetArrayChannelMask(array) >> channel & 1) || base == REGISTER_UNASSIGNED)
                continue;
            const uint32_t blockSize = m_rows * m_instances * GetArrayElementCount(array);
            for (uint32_t number = base; number < base + blockSize; ++number)
                TARN_TRY_ALLOC(upper.Set(number));
        }
    }
    return ErrorCode::Ok();
}

uint32_t CSimdRegisterMap::GetArrayBaseRegister(uint32_t array, uint32_t channel, uint32_t instance) const
{
    return array < GetArrayCount() ? m_arrayBases.GetAt(ArrayBaseIndex(array, channel, instance)) : 0;
}

// Out-of-range arguments are dropped without notice. The instance is checked against m_instances
// rather than 2, since the table is sized for the instances that the program really has.
void CSimdRegisterMap::SetArrayBaseRegister(uint32_t array, uint32_t channel, uint32_t instance, uint32_t number)
{
    const uint32_t index = ArrayBaseIndex(array, channel, instance);
    if (array < GetArrayCount() && channel < 4 && instance < m_instances && index < m_arrayBases.Size())
        m_arrayBases[index] = number;
}

// Gives 0 for an element or channel that the array does not hold, and numbers nothing itself: the
// base must already have been set through SetArrayBaseRegister.
uint32_t CSimdRegisterMap::GetArrayElementRegister(uint32_t array, uint32_t element, uint32_t channel, uint32_t instance) const
{
    if (array >= GetArrayCount() || element >= GetArrayElementCount(array) || channel >= 4 ||
        !(GetArrayChannelMask(array) >> channel & 1) || instance >= 2)
        return 0;
    // Consecutive elements lie m_rows numbers apart, so with 2 rows and a base of 40 element 3 is
    // at 46.
    return GetArrayBaseRegister(array, channel, instance) + m_rows * element;
}

// Forgets the row 0 number alone, so that its next numbering on demand yields a fresh register;
// the entry of row 1 keeps its number.
void CSimdRegisterMap::InvalidateDestinationChannel(uint32_t destination, uint32_t channel, uint32_t instance)
{
    if (destination < OPERAND_SLOTS && channel < 4 && instance < 2)
        m_destinationChannels[2 * instance + 4 * channel + 16 * destination] = REGISTER_UNASSIGNED;
}

void CSimdRegisterMap::SetDestinationChannelRegister(uint32_t destination, uint32_t channel, uint32_t instance, uint32_t number)
{
    if (destination < OPERAND_SLOTS && channel < 4 && instance < 2)
        m_destinationChannels[2 * instance + 4 * channel + 16 * destination] = number;
}

// Redirects row 0 of a source channel to a given register; the row 1 entry beside it is untouched.
void CSimdRegisterMap::SetSourceChannelRegister(uint32_t source, uint32_t channel, uint32_t instance, uint32_t number)
{
    if (source < OPERAND_SLOTS && channel < 4 && instance < 2)
        m_sourceChannels[2 * instance + 4 * channel + 16 * source] = number;
}

// Each entry owns four consecutive places, two rows for each of two instances: entry 3, instance
// 1, row 1 is place 15. Out-of-range arguments return 0 and use up no number.
uint32_t CSimdRegisterMap::GetAddressRegister(uint32_t entry, uint32_t instance, uint32_t row)
{
    return entry < ADDRESS_ENTRIES && instance < 2 && row < 2 ? GetOrAssign(m_addressRegisters[row + 2 * instance + 4 * entry])
                                                              : 0;
}

uint32_t CSimdRegisterMap::GetIndexBlockRegister(uint32_t block, uint32_t instance, uint32_t row)
{
    return block < INDEX_BLOCKS && instance < 2 && row < 2 ? GetOrAssign(m_indexBlockRegisters[row + 2 * instance + 4 * block])
                                                           : 0;
}

uint32_t CSimdRegisterMap::GetFile8Register(uint32_t channel, uint32_t instance)
{
    return channel < 4 && instance < 2 ? GetOrAssign(m_file8Registers[instance + 2 * channel]) : 0;
}

uint32_t CSimdRegisterMap::GetFile8SourceRegister(uint32_t instance)
{
    return instance < 2 ? GetOrAssign(m_file8SourceRegisters[instance]) : 0;
}

uint32_t CSimdRegisterMap::GetFlagRegister(uint32_t entry, uint32_t instance)
{
    return entry < FLAG_ENTRIES && instance < 2 ? GetOrAssign(m_flagRegisters[instance + 2 * entry]) : 0;
}

// The instance is first mapped through GetOverrideValue, and the range check applies to the mapped
// value. Two instances mapped to the same value therefore share one register.
uint32_t CSimdRegisterMap::GetFile37Register(uint32_t instance, uint32_t row)
{
    const uint32_t effective = GetOverrideValue(instance);
    return effective < 2 && row < 2 ? GetOrAssign(m_file37Registers[row + 2 * effective]) : 0;
}

// Uses the same mapping as GetFile37Register, with the part in place of the row.
uint32_t CSimdRegisterMap::GetFile38Register(uint32_t instance, uint32_t part)
{
    const uint32_t effective = GetOverrideValue(instance);
    return effective < 2 && part < 2 ? GetOrAssign(m_file38Registers[part + 2 * effective]) : 0;
}

} // namespace TARN
