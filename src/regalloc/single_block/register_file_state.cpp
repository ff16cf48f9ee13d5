#include "regalloc/single_block/register_file_state.h"

#include "regalloc/banks/register_banks.h"

#include <algorithm>

namespace TARN
{
namespace
{

/// Main-file fill, in percent, past which a range may share registers by interval.
constexpr uint32_t g_cPackingPercent = 98;

bool IsOdd(uint32_t number)
{
    return (number & 1) != 0;
}

} // namespace

ErrorCode CRegisterFileState::Create(CIntervalRangeTable& table, const SRegisterFileShape& shape,
                                     CRefPtr<CRegisterFileState>& state)
{
    state.Reset();
    CRefPtr<CRegisterFileState> made = MakeRef<CRegisterFileState>(table, shape);
    TARN_TRY_ALLOC(made);
    TARN_TRY(made->Initialize());
    state = std::move(made);
    return ErrorCode::Ok();
}

ErrorCode CRegisterFileState::Initialize()
{
    const uint32_t registers = m_shape.registerCount;
    TARN_TRY_ALLOC(m_registerOfValue.Assign(m_shape.valueCount, registers));
    TARN_TRY_ALLOC(m_held.Resize(registers));
    TARN_TRY_ALLOC(m_blockLength.Assign(registers, 1));
    TARN_TRY_ALLOC(m_occupied.Resize(registers));
    TARN_TRY_ALLOC(m_blockStart.Resize(registers));
    TARN_TRY_ALLOC(m_secondaryOccupied.Resize(m_shape.secondaryCount));
    return ErrorCode::Ok();
}

bool CRegisterFileState::IsRangeAssigned(uint32_t first, uint32_t count) const
{
    for (uint32_t k = 0; k < count; ++k)
    {
        if (RegisterOfValue(first + k) == m_shape.registerCount)
            return false;
    }
    return true;
}

RANGE_PARITY CRegisterFileState::ParityOfValue(uint32_t value)
{
    const CRegisterRangeEntry* range = m_table.RangeOfValue(value);
    if (!range)
        return RANGE_PARITY::NONE;
    return IsOdd(value - range->first) ? FlipParity(range->parity) : range->parity;
}

bool CRegisterFileState::PassesStartTests(uint32_t number, uint32_t granularity, uint8_t bank, RANGE_PARITY parity)
{
    if (bank != g_cNoBank && BankOfRegister(number, granularity) != bank)
        return false;
    if (parity == RANGE_PARITY::EVEN)
        return !IsOdd(number);
    if (parity == RANGE_PARITY::ODD)
        return IsOdd(number);
    return true;
}

bool CRegisterFileState::FindFreeRun(uint32_t from, uint32_t to, uint32_t granularity, uint8_t bank, RANGE_PARITY parity,
                                     uint32_t count, uint32_t& number) const
{
    uint32_t run = 0;
    for (uint32_t r = from; r < to; ++r)
    {
        if (m_occupied.Test(r))
        {
            run = 0;
            continue;
        }
        if (run == 0 && !PassesStartTests(r, granularity, bank, parity))
            continue;
        if (++run == count)
        {
            number = r + 1 - count;
            return true;
        }
    }
    return false;
}

ErrorCode CRegisterFileState::AssignRange(uint32_t first, uint32_t count, uint32_t granularity, uint32_t searchStart,
                                          bool useBank, SRegisterChoice& choice)
{
    choice = {};
    const uint32_t registers = m_shape.registerCount;
    const uint32_t used = m_occupied.Count();
    const bool isLimited = m_shape.isTight || !m_shape.allowsSecondary;
    const uint32_t limit = isLimited ? m_shape.tightLimit : registers * g_cPackingPercent / 100;

    uint8_t bank = useBank ? m_table.BankOfValue(first) : g_cNoBank;
    const RANGE_PARITY parity = ParityOfValue(first);
    if (parity != RANGE_PARITY::NONE && bank != g_cNoBank && IsOdd(bank) != (parity == RANGE_PARITY::ODD))
        bank = static_cast<uint8_t>(bank ^ 1);

    if (used > limit && PackByInterval(first, granularity, bank, count, choice.first))
        choice.isFound = true;
    if (!choice.isFound)
        choice.isFound =
            FindFreeRun(std::min(searchStart, registers), registers, granularity, bank, parity, count, choice.first) ||
            FindFreeRun(0, std::min(registers, searchStart + count), granularity, bank, parity, count, choice.first);
    if (!choice.isFound)
    {
        if (m_shape.isTight && m_shape.allowsSecondary)
            return CompactAndFind(first, count, choice);
        return ErrorCode::Ok();
    }
    if (m_shape.isTight && m_shape.allowsSecondary)
        TARN_TRY(RecordBlock(choice.first, count));
    return TakeRegisters(first, choice.first, count);
}

ErrorCode CRegisterFileState::TakeRegisters(uint32_t first, uint32_t number, uint32_t count)
{
    for (uint32_t k = 0; k < count; ++k)
    {
        TARN_TRY(RecordInterval(first + k, number + k));
        TARN_TRY_ALLOC(m_occupied.Set(number + k));
        TARN_TRY(StoreRegister(first + k, number + k));
    }
    return ErrorCode::Ok();
}

ErrorCode CRegisterFileState::StoreRegister(uint32_t value, uint32_t number)
{
    TARN_TRY_ALLOC(value < m_registerOfValue.Size());
    m_registerOfValue[value] = number;
    return ErrorCode::Ok();
}

bool CRegisterFileState::PackByInterval(uint32_t first, uint32_t granularity, uint8_t bank, uint32_t count, uint32_t& number)
{
    if (m_shape.isTight && m_shape.allowsSecondary)
        bank = g_cNoBank;
    const RANGE_PARITY parity = ParityOfValue(first);
    uint32_t run = 0;
    for (uint32_t r = 0; r < m_shape.registerCount; ++r)
    {
        if (run == 0)
        {
            if (!PassesStartTests(r, granularity, bank, parity))
                continue;
            number = r;
        }
        run = FitsInRegister(first + run, r) ? run + 1 : 0;
        if (run == count)
            return true;
    }
    return false;
}

bool CRegisterFileState::FitsInRegister(uint32_t value, uint32_t number) const
{
    const int32_t start = m_table.GetFirstPosition(value);
    const int32_t end = m_table.GetLastPosition(value);
    for (const SHeldInterval& held : m_held[number])
    {
        if (start <= held.end && end >= held.start)
            return false;
    }
    return true;
}

ErrorCode CRegisterFileState::RecordInterval(uint32_t value, uint32_t number)
{
    CArray<SHeldInterval>& held = m_held[number];
    const SHeldInterval interval = {m_table.GetFirstPosition(value), m_table.GetLastPosition(value)};
    uint32_t index = 0;
    while (index < held.Size() && held[index].start >= interval.start)
        ++index;
    TARN_TRY_ALLOC(held.InsertAt(index, interval));
    return ErrorCode::Ok();
}

void CRegisterFileState::ReleaseValues(uint32_t first, uint32_t count, bool byInterval)
{
    for (uint32_t value = first; value < first + count; ++value)
    {
        const uint32_t number = RegisterOfValue(value);
        if (number >= m_shape.registerCount)
            continue;
        CArray<SHeldInterval>& held = m_held[number];
        uint32_t index = 0;
        if (byInterval)
        {
            const int32_t start = m_table.GetFirstPosition(value);
            const int32_t end = m_table.GetLastPosition(value);
            while (index < held.Size() && held[index].end != end && held[index].start != start)
                ++index;
        }
        if (index < held.Size())
            held.RemoveAt(index);
        if (held.IsEmpty())
            m_occupied.Assign(number, false);
    }
}

ErrorCode CRegisterFileState::AssignSecondary(uint32_t first, uint32_t count, SRegisterChoice& choice)
{
    choice = {};
    const RANGE_PARITY parity = ParityOfValue(first);
    uint32_t run = 0;
    for (uint32_t r = 0; r < m_shape.secondaryCount && !choice.isFound; ++r)
    {
        if (m_secondaryOccupied.Test(r))
        {
            run = 0;
            continue;
        }
        if (run == 0 && !PassesStartTests(r, 1, g_cNoBank, parity))
            continue;
        if (++run == count)
            choice = {r + 1 - count, true};
    }
    if (!choice.isFound)
        return ErrorCode::Ok();
    for (uint32_t k = 0; k < count; ++k)
    {
        TARN_TRY_ALLOC(m_secondaryOccupied.Set(choice.first + k));
        TARN_TRY(StoreRegister(first + k, choice.first + k));
    }
    return ErrorCode::Ok();
}

void CRegisterFileState::ReleaseSecondary(uint32_t first, uint32_t count)
{
    for (uint32_t value = first; value < first + count; ++value)
        m_secondaryOccupied.Assign(RegisterOfValue(value), false);
}

ErrorCode CRegisterFileState::PinValues(uint32_t first, uint32_t number, uint32_t count)
{
    // A bound register past the file comes from a program that no register file can hold.
    TARN_REQUIRE(number <= m_held.Size() && count <= m_held.Size() - number);
    if (m_shape.isTight && m_shape.allowsSecondary)
    {
        TARN_TRY_ALLOC(m_pinnedRegisters.Resize(std::max(m_pinnedRegisters.Size(), m_shape.registerCount)));
        for (uint32_t k = 0; k < count; ++k)
            TARN_TRY_ALLOC(m_pinnedRegisters.Set(number + k));
        TARN_TRY(RecordBlock(number, count));
    }
    for (uint32_t k = 0; k < count; ++k)
    {
        TARN_TRY_ALLOC(m_occupied.Set(number + k));
        TARN_TRY(StoreRegister(first + k, number + k));
        TARN_TRY(RecordInterval(first + k, number + k));
    }
    return ErrorCode::Ok();
}

ErrorCode CRegisterFileState::RecordBlock(uint32_t number, uint32_t count)
{
    uint32_t low = number;
    uint32_t high = number + count - 1;
    bool isMerged = false;
    bool isPinned = IsPinnedRegister(low);
    for (uint32_t start = m_blockStart.FindNextSet(0); start < m_blockStart.Size(); start = m_blockStart.FindNextSet(start + 1))
    {
        const uint32_t end = start + m_blockLength[start] - 1;
        if (end < low || start > high)
            continue;
        m_blockStart.Assign(std::max(start, low), false);
        const uint32_t unionLow = std::min(start, low);
        isPinned = isPinned || (IsPinnedRegister(start) && start == unionLow);
        low = unionLow;
        high = std::max(high, end);
        isMerged = true;
    }
    const uint32_t length = high - low + 1;
    for (uint32_t r = low; r <= high; ++r)
    {
        TARN_TRY_ALLOC(r < m_blockLength.Size());
        m_blockLength[r] = length;
        if (isMerged)
        {
            m_blockStart.Assign(r, false);
            if (isPinned)
                TARN_TRY_ALLOC(m_pinnedRegisters.Resize(std::max(m_pinnedRegisters.Size(), r + 1)) && m_pinnedRegisters.Set(r));
        }
    }
    TARN_TRY_ALLOC(m_blockStart.Set(low));
    return ErrorCode::Ok();
}

ErrorCode CRegisterFileState::CompactAndFind(uint32_t first, uint32_t count, SRegisterChoice& choice)
{
    choice = {};
    const uint32_t registers = m_shape.registerCount;
    if (registers - m_occupied.Count() < count)
        return ErrorCode::Ok();
    uint32_t segmentStart = 0;
    for (uint32_t r = 0; r < registers; ++r)
    {
        if (!m_occupied.Test(r) && m_blockLength[r] == 1)
            TARN_TRY_ALLOC(m_blockStart.Set(r));
        const bool isPinned = IsPinnedRegister(r);
        const bool wasPinned = r > 0 && IsPinnedRegister(r - 1);
        if (isPinned)
        {
            if (r > 0 && !wasPinned && segmentStart < r)
                TARN_TRY(RepackSegment(segmentStart, r - 1));
            continue;
        }
        if (wasPinned)
            segmentStart = r;
        if (r == registers - 1)
            TARN_TRY(RepackSegment(segmentStart, registers - 1));
    }
    choice.isFound = FindFreeRun(0, registers, 1, g_cNoBank, ParityOfValue(first), count, choice.first);
    if (choice.isFound)
    {
        TARN_TRY(RecordBlock(choice.first, count));
        TARN_TRY(TakeRegisters(first, choice.first, count));
    }
    return ErrorCode::Ok();
}

ErrorCode CRegisterFileState::RepackSegment(uint32_t low, uint32_t high)
{
    struct SBlock
    {
        uint32_t start;
        uint32_t length;
        float weight;
    };
    CArray<SBlock> blocks;
    for (uint32_t start = low; start <= high; ++start)
    {
        if (!m_blockStart.Test(start))
            continue;
        const uint32_t length = std::min(m_blockLength[start], high - start + 1);
        uint32_t taken = 0;
        for (uint32_t r = start; r < start + length; ++r)
            taken += m_occupied.Test(r);
        const float weight = taken == 0 && length == 1 ? -1.0F : static_cast<float>(taken) / static_cast<float>(length);
        TARN_TRY_ALLOC(blocks.Append({start, length, weight}));
    }
    std::stable_sort(blocks.begin(), blocks.end(), [](const SBlock& a, const SBlock& b) { return a.weight < b.weight; });

    // The registers' contents in their new order, then written back from `low` up.
    const uint32_t span = high - low + 1;
    CArray<uint32_t> newOf;
    TARN_TRY_ALLOC(newOf.Assign(m_shape.registerCount, UINT32_MAX));
    CArray<CArray<SHeldInterval>> held;
    CArray<uint32_t> lengths;
    CArray<uint8_t> bits;
    TARN_TRY_ALLOC(held.Resize(span) && lengths.Resize(span) && bits.Resize(span));
    uint32_t next = 0;
    for (const SBlock& block : blocks)
    {
        for (uint32_t r = block.start; r < block.start + block.length && next < span; ++r, ++next)
            newOf[r] = low + next;
    }
    if (next != span)
        return ErrorCode::Ok();
    // Every value that ever sat in a register moves with it, those whose intervals are over included: a register of a value
    // that must start on an even or odd register moves by an even number of registers only.
    for (uint32_t value = 0; value < m_registerOfValue.Size(); ++value)
    {
        const uint32_t number = m_registerOfValue[value];
        if (number >= low && number <= high && IsOdd(newOf[number] - number) && m_table.IsRegularValue(value) &&
            ParityOfValue(value) != RANGE_PARITY::NONE)
            return ErrorCode::Ok();
    }
    for (uint32_t r = low; r <= high; ++r)
    {
        const uint32_t k = newOf[r] - low;
        held[k] = std::move(m_held[r]);
        lengths[k] = m_blockLength[r];
        bits[k] = static_cast<uint8_t>(m_occupied.Test(r) | m_blockStart.Test(r) << 1 | IsPinnedRegister(r) << 2);
    }
    for (uint32_t k = 0; k < span; ++k)
    {
        const uint32_t r = low + k;
        m_held[r] = std::move(held[k]);
        m_blockLength[r] = lengths[k];
        m_occupied.Assign(r, (bits[k] & 1) != 0);
        m_blockStart.Assign(r, (bits[k] & 2) != 0);
        if (r < m_pinnedRegisters.Size())
            m_pinnedRegisters.Assign(r, (bits[k] & 4) != 0);
    }
    for (uint32_t value = 0; value < m_registerOfValue.Size(); ++value)
    {
        const uint32_t number = m_registerOfValue[value];
        if (number < m_shape.registerCount && newOf[number] != UINT32_MAX && m_table.IsRegularValue(value))
            m_registerOfValue[value] = newOf[number];
    }
    return ErrorCode::Ok();
}

} // namespace TARN
