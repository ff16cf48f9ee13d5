// How many lanes the moves, spills and reloads of the pressure-driven allocator run with: as many as the value's registers
// hold, no more than the instruction that reads it, and never a width that an odd number of registers cannot fill.
#pragma once

#include "ir/instruction.h"
#include "regalloc/pressure/intervals/live_interval.h"

namespace TARN
{

/// How an operand's lanes lie in its registers.
enum class LANE_LAYOUT : uint32_t
{
    NONE = 0,
    PACKED = 1, ///< sixteen lanes a register
    DWORD = 2,  ///< eight lanes a register
    QWORD = 3,  ///< four lanes a register
};

/// The layout of an operand of this data type, packed or not.
LANE_LAYOUT GetLaneLayout(IR_TYPE type, bool isPacked);
inline LANE_LAYOUT GetLaneLayout(const SIROperand& operand)
{
    return GetLaneLayout(operand.DataType(), operand.IsPacked());
}

/// The lanes of `registers` registers of a layout, at most `limit`, and at least eight in a program of eight lanes or
/// more.
uint32_t GetLaneWidth(uint32_t registers, LANE_LAYOUT layout, uint32_t limit, uint32_t simdWidth);

/// What a move of an interval's value towards the instruction that reads it takes over from that reader.
struct STransferWidth
{
    uint32_t executionWidth = 8;
    /// The reader sees the value packed.
    bool isPacked = false;
    uint32_t half = 0;
};

/// `rowCount` is the register count of a flag value.
STransferWidth GetTransferWidth(const CLiveInterval& interval, const CIRInstruction& user, uint32_t rowCount, uint32_t simdWidth);

} // namespace TARN
