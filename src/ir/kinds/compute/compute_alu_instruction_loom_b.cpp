// The header blocks of the two-pass surface messages, and the spreading of their results.
#include "ir/kinds/compute/compute_alu_instruction.h"
#include "ir/kinds/compute/parameter_lowering.h"
#include "ir/opcode_set.h"

namespace TARN
{

using enum IR_OPCODE;

namespace
{

/// The opcodes that this generation's class adds to the kind; like the first generation's, this class's own choice.
constexpr COpcodeSet g_cLoomBOpcodes{Run(PARAM_HEADER_ADJUST, RESULT_SPREAD_BY_PATTERN)};

/// How many of sixteen result elements are distinct.
enum SPREAD_PATTERN : uint32_t
{
    ONE_FOR_ALL = 0,
    ONE_FOR_FOUR = 1,
    ONE_EACH = 2,
};

ErrorCode MoveUnlessZero(const CParameterLowering& lower, const CNativeOperand& field, uint32_t source)
{
    if (lower.IsZero(source))
        return ErrorCode::Ok();
    return lower.Single().Mov(field, field.Type() == NATIVE_TYPE::W ? lower.SignedWord(source) : lower.Dword(source));
}

ErrorCode EmitHeaderSetBytes(const CParameterLowering& lower)
{
    const CNativeOperand block = lower.DestinationBase(0);
    TARN_TRY(lower.CopyRegisters(block, 0));
    TARN_TRY(lower.Single().Mov((block + 1).UB(4 * g_cFirstFlagsDword), lower.Byte(1)));
    return lower.Single().Mov((block + 1).UB(4 * g_cLastFlagsDword), lower.Byte(2));
}

ErrorCode EmitSpreadByPattern(const CParameterLowering& lower)
{
    constexpr uint32_t pattern = 1, elements = 16;
    TARN_REQUIRE(!lower.IsImmediate(0));
    const CNativeOperand result = lower.DestinationBase(0), values = lower.SourceBase(0);

    TARN_TRY(lower.TestMode(pattern, ONE_FOR_ALL, elements));
    TARN_TRY(lower.IfMode(elements).Mov(result, values.Scalar()));

    TARN_TRY(lower.TestMode(pattern, ONE_FOR_FOUR, elements));
    for (uint32_t first = 0; first < elements; first += 4)
        TARN_TRY(lower.IfMode(4).Mov(DwordOfBlock(result, first), DwordOfBlock(values, first).Scalar()));

    TARN_TRY(lower.TestMode(pattern, ONE_EACH, elements));
    return lower.IfMode(elements).Mov(result, values);
}

} // namespace

ErrorCode CIRComputeAluInstructionLoomB::Initialize(uint32_t registerCount)
{
    const uint32_t header = GetHeaderRegisterCount(), value = registerCount;
    switch (Opcode())
    {
    // The block to adjust comes from PARAM_HEADER_FROM_MODES, which has three registers on every generation.
    case PARAM_HEADER_ADJUST: return LayOut({header}, {3, value, value, value, value, value, value, value});
    case PARAM_HEADER_BUILD: return LayOut({header}, {value, value, value, value, value, value, value, value}, 1);
    case PARAM_HEADER_SET_BYTES: return LayOut({header}, {header, value, value});
    case RESULT_SPREAD_BY_PATTERN: return LayOut({value}, {value, value}, 1);
    default: return CIRComputeAluInstructionLoomA::Initialize(registerCount);
    }
}

ErrorCode CIRComputeAluInstructionLoomB::EmitNative(CNativeKernel& kernel) const
{
    const CParameterLowering lower(*this, kernel);
    switch (Opcode())
    {
    case PARAM_HEADER_ADJUST: return EmitHeaderAdjust(lower);
    case PARAM_HEADER_BUILD: return EmitHeaderBuild(lower);
    case PARAM_HEADER_SET_BYTES: return EmitHeaderSetBytes(lower);
    case RESULT_SPREAD_BY_PATTERN: return EmitSpreadByPattern(lower);
    default: return CIRComputeAluInstructionLoomA::EmitNative(kernel);
    }
}

ErrorCode CIRComputeAluInstructionLoomB::EmitHeaderAdjust(const CParameterLowering& lower) const
{
    const CNativeOperand block = lower.DestinationBase(0);
    TARN_TRY(lower.CopyRegisters(block, 0));
    TARN_TRY(lower.AddToWord(block.W(g_cBlockXWord), 1));
    TARN_TRY(lower.AddToWord(block.W(g_cBlockYWord), 2));
    if (!lower.IsZero(5))
        TARN_TRY(SetBits(lower.Single(), (block + 1).UD(g_cLastFlagsDword), lower.Dword(5)));
    TARN_TRY(MoveUnlessZero(lower, (block + 2).UD(g_cTableExtentDword), 6));
    TARN_TRY(MoveUnlessZero(lower, (block + 2).UD(g_cTableExtentDword + 1), 7));
    return EmitShiftedHeaderWords(lower);
}

ErrorCode CIRComputeAluInstructionLoomB::EmitShiftedHeaderWords(const CParameterLowering& lower) const
{
    const CNativeOperand words = lower.DestinationBase(0, 1);
    TARN_TRY(lower.StoreTimesFour(lower.Single(), words.W(8), 3));
    return lower.StoreTimesFour(lower.Single(), words.W(9), 4);
}

ErrorCode CIRComputeAluInstructionLoomB::EmitHeaderBuild(const CParameterLowering& lower) const
{
    const CNativeEmitter emit = lower.Single();
    const CNativeOperand block = lower.DestinationBase(0), second = block + 1;
    TARN_TRY(lower.ClearRegisters(block, Destination(0).RegisterCount()));
    TARN_TRY(emit.Mov(block.UD(g_cBlockControlDword), lower.Dword(3)));

    // Two optional bytes; the second takes the place of a whole dword.
    if (lower.IsGiven(6))
        TARN_TRY(emit.Mov(second.UB(6), lower.Byte(6)));
    if (lower.IsGiven(6) && lower.IsGiven(7))
        TARN_TRY(emit.Mov(second.UB(4 * g_cLastFlagsDword + 3), lower.Byte(7).Element(0)));
    else
        TARN_TRY(emit.Mov(second.UD(g_cLastFlagsDword), lower.Dword(4)));
    TARN_TRY(emit.Mov(second.UW(14), lower.PackedWords(5)));

    TARN_TRY(EmitControlBitsIfMode(lower, 0, 1, 0x00A00000));
    TARN_TRY(MoveUnlessZero(lower, block.W(g_cBlockXWord), 1));
    return MoveUnlessZero(lower, block.W(g_cBlockYWord), 2);
}

bool CIRComputeAluInstructionLoomB::HasSideEffects() const
{
    return !g_cLoomBOpcodes.Contains(Opcode()) && CIRComputeAluInstructionLoomA::HasSideEffects();
}

} // namespace TARN
