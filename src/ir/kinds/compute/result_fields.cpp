// Reads of single fields out of the response of a surface message. Most write sixteen lanes, whatever the instruction's width.
#include "ir/kinds/compute/compute_alu_instruction.h"
#include "ir/kinds/compute/parameter_lowering.h"

namespace TARN
{

using enum IR_OPCODE;
using enum NATIVE_TYPE;

namespace
{

/// Which values of a response a selecting read wants: one for all lanes, either of two pairs, or (any other code) four.
enum RESULT_SHAPE : uint32_t
{
    SINGLE = 0,
    FIRST_PAIR = 1,
    SECOND_PAIR = 2,
};

enum RESULT_NIBBLE : uint32_t
{
    LOW_NIBBLE = 1,
    HIGH_NIBBLE = 2,
};

/// The pairs and the four values lie side by side from the start of `values`.
CNativeOperand RepeatShape(uint32_t shape, const CNativeOperand& single, const CNativeOperand& values)
{
    switch (shape)
    {
    case SINGLE: return single.Scalar();
    case FIRST_PAIR: return values.Element(0).Region(0, 2, 1);
    case SECOND_PAIR: return values.Element(2).Region(0, 2, 1);
    default: return values.Element(4).Region(0, 4, 1);
    }
}

/// Source 3 is the shape, and source 4 says whether the fields lie one source further on. Both are chosen when compiling.
ErrorCode EmitSelectedRead(const CParameterLowering& lower)
{
    TARN_REQUIRE(lower.IsImmediate(3) && lower.IsImmediate(4));
    const uint32_t shape = lower.Immediate(3), first = lower.Immediate(4) != 0;
    const CNativeOperand fields = lower.SourceBase(first, 1);
    const CNativeOperand value = lower.Instruction().Opcode() == RESULT_SELECT_DWORDS
                                     ? RepeatShape(shape, fields.UD(5), lower.SourceBase(first + 1))
                                     : RepeatShape(shape, fields.UW(8), fields.UW());
    return lower.Emit().Width(16).Quarter(lower.Instruction().ChannelGroup()).Mov(lower.DestinationBase(0), value);
}

ErrorCode EmitSelectedNibble(const CParameterLowering& lower)
{
    const CNativeEmitter emit = lower.Emit().Width(16);
    const CNativeOperand result = lower.DestinationBase(0), fields = lower.SourceBase(1).Scalar();
    switch (lower.Immediate(0))
    {
    case LOW_NIBBLE: return emit.And(result, fields.UD(1), Imm(0xFu));
    case HIGH_NIBBLE: return emit.Shr(result, fields.UB(4), Imm(4, UW));
    default: return TARN_FAIL("neither nibble");
    }
}

ErrorCode EmitQwordBroadcast(const CParameterLowering& lower, const CNativeOperand& value)
{
    // Eight lanes fill two registers.
    for (uint32_t offset = 0; offset + 2 <= lower.Instruction().Destination(0).RegisterCount(); offset += 2)
        TARN_TRY(lower.Emit().Mov(lower.DestinationBase(0, offset).UQ(), value));
    return ErrorCode::Ok();
}

} // namespace

ErrorCode CIRComputeAluInstructionLoomC::EmitResultRead(const CParameterLowering& lower) const
{
    const CNativeEmitter sixteen = lower.Emit().Width(16), lanes = lower.Emit().Width(Width());
    const CNativeOperand result = lower.DestinationBase(0), fields = lower.SourceBase(0).Scalar();
    switch (Opcode())
    {
    case RESULT_DWORD_A: return sixteen.Mov(result, (fields + 1).UD(0));
    case RESULT_WORD_A: return sixteen.Mov(result, (fields + 5).UW(0));
    case RESULT_WORD_C: return sixteen.Mov(result, fields.UW(4));
    case RESULT_BITS_LOW: return sixteen.And(result, fields.UB(0), Imm(3, UW));
    case RESULT_BYTE_A: return sixteen.Mov(result, fields.UB(25));
    case RESULT_BYTE_B: return sixteen.Mov(result, fields.UB(26));
    case RESULT_TOP_BIT: return sixteen.Shr(result, fields.UW(0), Imm(15, UW));

    case RESULT_BITS_HIGH: TARN_TRY(lanes.And(result, fields.UB(0), Imm(0x30, UW))); return lanes.Shr(result, result, Imm(4, UW));
    case RESULT_WORD_B: return lanes.Mov(result.UW().Stride(Destination(0).RegisterCount() == 1 ? 1 : 2), fields.UW(6));
    case RESULT_DWORD_B: return lanes.Mov(result, (fields + 6).UD(1));
    case RESULT_QWORD_A: return EmitQwordBroadcast(lower, fields.UQ(4));
    case RESULT_QWORD_B: return EmitQwordBroadcast(lower, (fields + 6).UQ(2));

    case RESULT_LANE_QWORDS: return EmitLaneQwords(lower);
    case RESULT_LANE_WORDS: return EmitLaneWords(lower);
    case RESULT_SELECT_DWORDS:
    case RESULT_SELECT_WORDS: return EmitSelectedRead(lower);
    case RESULT_SELECT_NIBBLE: return EmitSelectedNibble(lower);
    default: return TARN_FAIL("no case for this opcode");
    }
}

ErrorCode CIRComputeAluInstructionLoomC::EmitLaneQwords(const CParameterLowering& lower) const
{
    if (!NeedsTiedCopy(0, 0, 4))
        return ErrorCode::Ok();
    NATIVE_TYPE narrowed = D;
    const SRegion region = SRegion{4, 4, 1}.Scaled(NarrowDataType(narrowed, ToElementView(Source(0).View())));
    for (uint32_t half = 0; half < 2; ++half)
    {
        const CNativeEmitter emit = lower.Emit().Quarter(EncodeModePair(half, ChannelGroup()));
        TARN_TRY(emit.Mov(lower.DestinationBase(0, 2 * half).DF(), lower.SourceBase(0, 1 + 2 * half).DF().Region(region)));
    }
    return ErrorCode::Ok();
}

ErrorCode CIRComputeAluInstructionLoomC::EmitLaneWords(const CParameterLowering& lower) const
{
    const bool staysPacked = Destination(0).RegisterCount() == 1;
    if (staysPacked && !NeedsTiedCopy(0, 0, 1))
        return ErrorCode::Ok();
    return lower.Emit().Width(16).Mov(lower.DestinationBase(0).As(staysPacked ? UW : UD), lower.SourceBase(0, 5).UW());
}

} // namespace TARN
