/*
 * Shared arithmetic for 64-bit lanes: which register and region an operand uses, which lanes a
 * result register holds, and what to report as read. The report functions use the same register
 * choice as the operand functions, so that what is reported agrees with what is emitted.
 */
#include "ir/kinds/alu64/wide_lanes.h"

#include "ir/register_access.h"

#include <algorithm>

namespace TARN
{

namespace
{

uint32_t GetPairPart(const SIROperand& source, uint32_t part)
{
    // A scalar has just two registers, used in turn: part 3 reads its register 1, while a vector
    // reads its register 3.
    return source.IsScalar() ? part % 2 : part;
}

bool HasValidChannelGroup(const CIRInstruction& instruction)
{
    // Groups count quarters of eight lanes. SIMD16 covers two of them and has to start at 0 or 2;
    // otherwise all four are possible.
    return instruction.Width() == 16 ? IsAnyOf(instruction.ChannelGroup(), 0u, 2u) : instruction.ChannelGroup() <= 3;
}

} // namespace

CNativeOperand CPairHalf::Source(uint32_t index) const
{
    const SIROperand& source = m_piece.Instruction().Source(index);
    const CNativeOperand operand =
        WithModifiersOf(m_piece.Base(source, GetPairPart(source, m_piece.PieceIndex())).DF(source.Element()), source);
    if (!source.IsScalar())
        return operand;
    // With eight channels of 32 bits, the region repeats the two dwords of one double; a plain
    // scalar would repeat a single channel.
    return m_usesFourLanes ? operand.Scalar() : operand.Region(0, 2, 1);
}

CNativeOperand WideSource(const CLowering& group, uint32_t index, NATIVE_TYPE type)
{
    const SIROperand& source = group.Instruction().Source(index);
    return source.IsImmediate() ? Imm(source.Immediate()) : group.Source(source, type);
}

ErrorCode EmitZeroTest(const CLowering& lower, bool switchesThread)
{
    const uint32_t flag = lower.Instruction().FlagDestination().Register();
    for (const CLowering& group : lower.Halves())
    {
        const CNativeEmitter test = group.Lanes().Condition(CONDITIONAL_MODIFIER::EQUAL, flag).ThreadSwitch(switchesThread);
        TARN_TRY(test.Cmp(Null(), group.Source(0, NATIVE_TYPE::UD), Imm(0u)));
    }
    return ErrorCode::Ok();
}

LANE_GROUP GetNarrowResultLanes(const CIRInstruction& instruction, uint32_t part)
{
    if (!HasValidChannelGroup(instruction))
        return LANE_GROUP::ALL;
    // SIMD16 in group 2 gives quarter 2 for part 0 and quarter 3 for later parts.
    return QuarterLanes(instruction.ChannelGroup() + (instruction.Width() == 16 && part != 0));
}

LANE_GROUP GetWideResultLanes(const CIRInstruction& instruction, uint32_t part)
{
    const bool isSimd16 = instruction.Width() == 16;
    if (!HasValidChannelGroup(instruction) || (isSimd16 && part > 3))
        return LANE_GROUP::ALL;
    // A register of 64-bit lanes holds an eighth. SIMD16 in group 2 has part 3 in eighth 2 * 2 + 3
    // = 7, and SIMD8 in group 1 has part 1 in eighth 3.
    return EighthLanes(2 * instruction.ChannelGroup() + (isSimd16 ? part : std::min(part, 1u)));
}

void ReportSourceRead(CRegisterAccessVisitor& visitor, const CIRInstruction& instruction, uint32_t source, uint32_t first,
                      uint32_t count)
{
    const SIROperand& operand = instruction.Source(source);
    if (!operand.IsImmediate())
        visitor.AddSourceReadRange(source, operand.IsScalar() ? 0 : first, operand.IsScalar() ? 1 : count);
}

void ReportPairHalfRead(CRegisterAccessVisitor& visitor, const CIRInstruction& instruction, uint32_t source, uint32_t part)
{
    if (!instruction.Source(source).IsImmediate())
        visitor.AddSourceReadRange(source, GetPairPart(instruction.Source(source), part), 1);
}

void ReportZeroTest(CRegisterAccessVisitor& visitor, const CIRInstruction& instruction)
{
    for (uint32_t group = 0; group < instruction.Width() / 8; ++group)
    {
        visitor.AddExtraDestinationWrite();
        // A packed source has the lanes of both groups in its first register, so the register does
        // not advance.
        ReportSourceRead(visitor, instruction, 0, instruction.Source(0).IsPacked() ? 0 : group, 1);
        visitor.EndAccessGroup();
    }
}

} // namespace TARN
