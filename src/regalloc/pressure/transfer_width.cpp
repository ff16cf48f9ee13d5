#include "regalloc/pressure/transfer_width.h"

#include <algorithm>

namespace TARN
{

namespace
{

constexpr uint32_t MIN_LANES = 8;

/// An odd number of registers cannot be split evenly into the halves of a wider move: eight lanes of a dword layout and
/// sixteen of a packed one are what each register covers alone.
uint32_t ReduceForOddRegisters(uint32_t lanes, uint32_t registers, LANE_LAYOUT layout)
{
    if (registers % 2 == 0)
        return lanes;
    if (layout == LANE_LAYOUT::DWORD && lanes > 8)
        return 8;
    if (layout == LANE_LAYOUT::PACKED && lanes > 16)
        return 16;
    return lanes;
}

uint32_t RaiseToProgramWidth(uint32_t lanes, uint32_t simdWidth)
{
    return lanes < MIN_LANES && simdWidth >= MIN_LANES ? MIN_LANES : lanes;
}

} // namespace

LANE_LAYOUT GetLaneLayout(IR_TYPE type, bool isPacked)
{
    const bool isWide =
        IsTyped(type) && GetDataTypeSizeCode(type) == IR_TYPE_SIZE::BITS64 && GetDataTypeKind(type) != IR_TYPE_KIND::RAW;
    if (isWide)
        return LANE_LAYOUT::QWORD;
    return isPacked ? LANE_LAYOUT::PACKED : LANE_LAYOUT::DWORD;
}

uint32_t GetLaneWidth(uint32_t registers, LANE_LAYOUT layout, uint32_t limit, uint32_t simdWidth)
{
    uint32_t lanesPerRegister = 0;
    switch (layout)
    {
    case LANE_LAYOUT::PACKED: lanesPerRegister = 16; break;
    case LANE_LAYOUT::DWORD: lanesPerRegister = 8; break;
    case LANE_LAYOUT::QWORD: lanesPerRegister = 4; break;
    case LANE_LAYOUT::NONE: break;
    }
    const uint32_t lanes = RaiseToProgramWidth(std::min(lanesPerRegister * registers, limit), simdWidth);
    return ReduceForOddRegisters(lanes, registers, layout);
}

STransferWidth GetTransferWidth(const CLiveInterval& interval, const CIRInstruction& user, uint32_t rowCount, uint32_t simdWidth)
{
    LANE_LAYOUT layout = LANE_LAYOUT::DWORD;
    bool isPacked = false;
    for (uint32_t index = 0; index < user.GetCountedSourceCount(); ++index)
    {
        const SIROperand& source = user.Source(index);
        if (source.IsRegister(interval.virtualRegister))
        {
            isPacked = source.IsPacked();
            layout = GetLaneLayout(user.GetSourceDataType(index), isPacked);
            break;
        }
    }
    uint32_t registers = interval.width;
    uint32_t limit = user.Width();
    // A flag stored into a general register reads the flag's rows, each at the reader's width.
    if (user.Opcode() == IR_OPCODE::FLAG_TO_WORD)
    {
        registers = rowCount;
        limit = rowCount * user.Width();
    }
    const uint32_t lanes = RaiseToProgramWidth(std::min((isPacked ? 16u : 8u) * registers, limit), simdWidth);
    STransferWidth width = {
        .executionWidth = ReduceForOddRegisters(lanes, registers, layout), .isPacked = isPacked, .half = user.ChannelGroup()};
    // Joining flags reads its second extra source in the second half.
    if (user.Opcode() == IR_OPCODE::COMBINE_FLAGS && user.GetSourceSlotCount() - user.GetCountedSourceCount() == 2 &&
        user.Source(user.GetCountedSourceCount() + 1).IsRegister(interval.virtualRegister))
        width.half = 2;
    return width;
}

} // namespace TARN
