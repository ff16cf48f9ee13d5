// Builds the two-register parameter blocks of surface messages, afresh or from copies of earlier ones. Immediate sources are
// shifted into place here; register sources go in a byte or a word at a time.
#include "ir/kinds/compute/compute_alu_instruction.h"
#include "ir/kinds/compute/parameter_lowering.h"

namespace TARN
{

using enum IR_OPCODE;
using enum NATIVE_TYPE;

namespace
{

/// One bit in a block's second register.
struct SBlockFlag
{
    IR_OPCODE opcode;
    uint32_t dword;
    uint32_t mask;
};

constexpr SBlockFlag g_cBlockFlags[] = {
    {PARAM_SET_FLAG_A, g_cModeFlagsDword, 1u << 28},         {PARAM_SET_FLAG_B, g_cFirstFlagsDword, 1u << 2},
    {PARAM_SET_FLAG_C, g_cLastFlagsDword, 1u << 21},         {PARAM_SET_FLAG_D, g_cModeFlagsDword, 1u << 29},
    {PARAM_SET_FLAG_E, g_cLastFlagsDword, 1u << 18},         {PARAM_SET_FLAG_F, g_cFirstFlagsDword, 1u << 7},
    {PARAM_SET_FLAG_AND_VALUE, g_cLastFlagsDword, 1u << 20},
};

constexpr uint32_t g_cControlByte = 4 * g_cBlockControlDword;

CNativeOperand ControlDword(const CParameterLowering& lower)
{
    return lower.DestinationBase(0).UD(g_cBlockControlDword);
}

/// Puts a source into byte `byte` of a dword or word in which that byte is still clear.
ErrorCode InsertByte(const CParameterLowering& lower, const CNativeOperand& field, uint32_t byte, uint32_t source)
{
    if (!lower.IsImmediate(source))
        return lower.FirstChannel().Mov(field.UB(field.Subregister() * SubregisterUnit(field.Type()) + byte), lower.Byte(source));
    const uint32_t bits = lower.Immediate(source) << 8 * byte;
    return bits != 0 ? SetBits(lower.FirstChannel(), field, Imm(bits, field.Type())) : ErrorCode::Ok();
}

ErrorCode SetControlBitsUnlessZero(const CParameterLowering& lower, uint32_t source)
{
    return lower.IsZero(source) ? ErrorCode::Ok() : SetBits(lower.FirstChannel(), ControlDword(lower), lower.Dword(source));
}

ErrorCode MoveByteUnlessZero(const CParameterLowering& lower, const CNativeOperand& field, uint32_t source)
{
    return lower.IsZero(source) ? ErrorCode::Ok() : lower.FirstChannel().Mov(field, lower.Byte(source));
}

/// Sources 0 and 1 are the x and y of the block.
ErrorCode StoreCoordinates(const CParameterLowering& lower)
{
    TARN_TRY(lower.FirstChannel().Mov(lower.DestinationBase(0).UW(g_cBlockXWord), lower.Word(0)));
    return lower.FirstChannel().Mov(lower.DestinationBase(0).UW(g_cBlockYWord), lower.Word(1));
}

/// Packs the low byte of each of `lanes` lanes from dword `field` on; an immediate fills `immediateDwords` dwords instead.
ErrorCode PackLaneBytes(const CParameterLowering& lower, const CNativeOperand& field, uint32_t source, uint32_t lanes,
                        uint32_t immediateDwords)
{
    const SIROperand& bytes = lower.Instruction().Source(source);
    if (bytes.IsImmediate())
    {
        const uint32_t value = bytes.Immediate();
        return lower.Emit().Width(immediateDwords).Mov(field, Imm(value | value << 8 | value << 16 | value << 24));
    }
    const SRegion region = bytes.IsScalar() ? g_cScalarRegion : bytes.IsPacked() ? SRegion{8, 8, 1} : SRegion{32, 8, 4};
    return lower.Emit().Width(lanes).Mov(field.UB(4 * field.Subregister()), lower.Byte(source).Region(region));
}

ErrorCode EmitInit(const CParameterLowering& lower)
{
    TARN_TRY(lower.ClearBlock(0));
    return StoreCoordinates(lower);
}

/// Source 2 becomes the top byte of the control dword, and source 3 the four bits below it.
ErrorCode EmitInitWithModes(const CParameterLowering& lower)
{
    constexpr uint32_t high = 2, low = 3, lowShift = 20;
    const CNativeEmitter emit = lower.FirstChannel();
    const CNativeOperand control = ControlDword(lower);
    TARN_TRY(EmitInit(lower));

    const bool isConstant = lower.IsImmediate(low) && lower.IsImmediate(high);
    if (lower.IsImmediate(low))
    {
        const uint32_t bits = lower.Immediate(low) << lowShift | (isConstant ? lower.Immediate(high) << 24 : 0);
        if (bits != 0)
            TARN_TRY(emit.Mov(control, Imm(bits)));
    }
    else
    {
        TARN_TRY(emit.Mov(control.UB(g_cControlByte), lower.Byte(low)));
        TARN_TRY(emit.Shl(control, control, Imm(lowShift)));
    }
    return isConstant ? ErrorCode::Ok() : InsertByte(lower, control, 3, high);
}

/// The block is the last source.
ErrorCode EmitSetFlag(const CParameterLowering& lower)
{
    const CIRInstruction& instruction = lower.Instruction();
    for (const SBlockFlag& flag : g_cBlockFlags)
    {
        if (flag.opcode != instruction.Opcode())
            continue;
        TARN_TRY(lower.CopyBlock(0, instruction.GetSourceCount() - 1));
        return SetBits(lower.FirstChannel(), lower.DestinationBase(0, 1).UD(flag.dword), Imm(flag.mask));
    }
    return TARN_FAIL("no block flag for this opcode");
}

ErrorCode EmitSetFlagAndValue(const CParameterLowering& lower)
{
    TARN_TRY(EmitSetFlag(lower));
    return lower.FirstChannel().Mov(lower.DestinationBase(0, 1).UD(g_cBlockValueDword), lower.Dword(0));
}

ErrorCode EmitSetQword(const CParameterLowering& lower)
{
    TARN_TRY(lower.CopyBlock(0, 1));
    TARN_TRY(lower.CopyBlock(1, 2));
    TARN_TRY(SetBits(lower.FirstChannel(), ControlDword(lower), Imm(0x20000u)));
    return lower.FirstChannel().Mov(lower.DestinationBase(1).UQ(6), lower.Qword(0));
}

ErrorCode EmitSetTable(const CParameterLowering& lower)
{
    const CNativeEmitter emit = lower.FirstChannel();
    const CNativeOperand flags = lower.DestinationBase(0, 1), table = lower.DestinationBase(1);
    TARN_TRY(lower.CopyBlock(0, 4));
    TARN_TRY(lower.CopyBlock(1, 5, 8));
    TARN_TRY(lower.Emit().Mov(table + 1, lower.Dword(0)));
    TARN_TRY(emit.Mov(table.UD(g_cTableExtentDword), lower.Dword(1)));
    TARN_TRY(emit.Mov(table.UD(g_cTableExtentDword + 1), lower.Dword(2)));
    if (!lower.IsZero(3))
        TARN_TRY(SetBits(emit, flags.UW(15), lower.Word(3)));
    return SetBits(emit, flags.UD(g_cLastFlagsDword), Imm(0x20u));
}

ErrorCode EmitPackVectors(const CParameterLowering& lower)
{
    const CNativeEmitter emit = lower.FirstChannel();
    const CNativeOperand flags = lower.DestinationBase(0, 1), vectors = lower.DestinationBase(1);
    TARN_TRY(lower.CopyBlock(0, 5));
    if (!lower.IsZero(0))
        TARN_TRY(emit.Mov(ControlDword(lower), lower.Dword(0)));
    TARN_TRY(emit.Mov(flags.UB(4 * g_cFirstFlagsDword), Imm(1, UW)));
    TARN_TRY(SetBits(emit, flags.UD(g_cLastFlagsDword), lower.Dword(1)));
    TARN_TRY(MoveByteUnlessZero(lower, flags.UB(6), 3));
    TARN_TRY(SetControlBitsUnlessZero(lower, 4));

    TARN_TRY(lower.Emit().Width(4).Mov(vectors.UQ(), lower.Qword(2)));
    TARN_TRY(lower.Emit().Mov(vectors + 1, Imm(0u)));
    return emit.Mov((vectors + 1).UD(1), Imm(0x200u));
}

ErrorCode EmitPackBytes(const CParameterLowering& lower)
{
    const CNativeEmitter emit = lower.FirstChannel();
    const CNativeOperand flags = lower.DestinationBase(0, 1), bytes = lower.DestinationBase(1, 1);
    TARN_TRY(lower.CopyBlock(0, 7));
    TARN_TRY(lower.CopyBlock(1, 8));
    TARN_TRY(lower.ClearBlock(2));
    TARN_TRY(MoveByteUnlessZero(lower, flags.UB(4 * g_cLastFlagsDword), 0));
    TARN_TRY(InsertByte(lower, flags.UW(14), 1, 1));

    TARN_TRY(PackLaneBytes(lower, lower.DestinationBase(2), 2, 16, 2));
    if (lower.IsImmediate(3))
        TARN_TRY(emit.Mov(bytes.UW(5), Imm(lower.Immediate(3) << 8, UW)));
    else
        TARN_TRY(emit.Mov(bytes.UB(7), lower.Byte(3)));
    TARN_TRY(PackLaneBytes(lower, bytes.UD(2), 4, 16, 4));
    TARN_TRY(PackLaneBytes(lower, bytes.UD(6), 5, 8, 2));

    TARN_TRY(SetControlBitsUnlessZero(lower, 6));
    return emit.Mov(bytes.UW(2), Imm(0x0100, UW));
}

/// Source `low` goes to bit 12 of the control dword, and source `high` to bit 20.
ErrorCode StoreVectorModes(const CParameterLowering& lower, uint32_t low, uint32_t high)
{
    constexpr uint32_t shift = 12;
    const CNativeEmitter emit = lower.FirstChannel();
    const CNativeOperand control = ControlDword(lower);
    if (lower.IsImmediate(low) && lower.IsImmediate(high))
        return emit.Mov(control, Imm((lower.Immediate(high) << 8 | lower.Immediate(low)) << shift));
    TARN_TRY(emit.Mov(control.UB(g_cControlByte), lower.Byte(low)));
    TARN_TRY(InsertByte(lower, control, 1, high));
    return emit.Shl(control, control, Imm(shift));
}

} // namespace

ErrorCode CIRComputeAluInstructionLoomC::EmitParameterBlock(const CParameterLowering& lower) const
{
    switch (Opcode())
    {
    case PARAM_INIT: return EmitInit(lower);
    case PARAM_INIT_WITH_MODES: return EmitInitWithModes(lower);
    case PARAM_INIT_VECTORS:
    case PARAM_INIT_VECTORS_EXTRA: return EmitInitVectors(lower);
    case PARAM_PACK_BYTES: return EmitPackBytes(lower);
    case PARAM_PACK_VECTORS: return EmitPackVectors(lower);
    case PARAM_SET_QWORD: return EmitSetQword(lower);
    case PARAM_SET_TABLE: return EmitSetTable(lower);
    case PARAM_SET_FLAG_AND_VALUE: return EmitSetFlagAndValue(lower);
    default: return EmitSetFlag(lower);
    }
}

ErrorCode CIRComputeAluInstructionLoomC::EmitInitVectors(const CParameterLowering& lower) const
{
    const CNativeEmitter emit = lower.FirstChannel();
    const CNativeOperand shapes = lower.DestinationBase(1);
    TARN_TRY(lower.ClearBlock(0));
    TARN_TRY(lower.ClearBlock(1));
    TARN_TRY(StoreCoordinates(lower));
    for (uint32_t half = 0; half < 2; ++half)
    {
        if (NeedsTiedCopy(2 + half, 0, 2))
            TARN_TRY(lower.Emit().Width(16).Mov(lower.DestinationBase(2 + half), lower.Plain(2, UD, 2 * half)));
    }

    TARN_TRY(emit.Mov(shapes.UB(20), lower.Byte(3)));
    TARN_TRY(InsertByte(lower, shapes.UD(5), 1, 4));
    TARN_TRY(emit.Mov(shapes.UB(22), lower.Byte(5)));
    TARN_TRY(StoreVectorModes(lower, 6, GetSourceCount() - 1));
    if (Opcode() == PARAM_INIT_VECTORS_EXTRA)
        return emit.Mov(lower.DestinationBase(0, 1).UB(6), lower.Byte(7));
    return SetBits(emit, ControlDword(lower), Imm(0x40000u));
}

} // namespace TARN
