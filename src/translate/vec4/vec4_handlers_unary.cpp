// The unary group of the vec4 path: moves, conversions between integers and floats and to and from half floats, bit
// scans and counts, NOT, the fraction, and the roundings to an integral value.
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "ir/kinds/markers/timestamp_instruction.h"
#include "ir/kinds/vec4_alu/vec4_alu_instruction.h"
#include "support/float_formats.h"
#include "translate/vec4/vec4_handler_scope.h"

namespace TARN
{

using enum IR_OPCODE;

namespace
{

/// The largest float below 1.0.
constexpr uint32_t g_cBelowOne = 0x3F7FFFFF;

constexpr SVec4OpcodeRow g_cUnaryRows[] = {
    {IL_OPCODE::MOV, VEC4_MOV, IR_TYPE::F32},
    {IL_OPCODE::MOV_I32, VEC4_MOV, IR_TYPE::I32},
    {IL_OPCODE::MOV_U32, VEC4_MOV, IR_TYPE::U32},
    {IL_OPCODE::MOV_F32, VEC4_MOV, IR_TYPE::F32},
    {IL_OPCODE::NEG_I32, VEC4_MOV, IR_TYPE::I32},
    {IL_OPCODE::F32_TO_I32, VEC4_F32_TO_I32},
    {IL_OPCODE::I32_TO_F32, VEC4_I32_TO_F32},
    {IL_OPCODE::F32_TO_U32, VEC4_F32_TO_U32},
    {IL_OPCODE::U32_TO_F32, VEC4_U32_TO_F32},
    {IL_OPCODE::NOT, VEC4_NOT},
    {IL_OPCODE::F32_TO_F16_RTZ, VEC4_F32_TO_F16},
    {IL_OPCODE::F32_TO_F16, VEC4_F32_TO_F16},
    {IL_OPCODE::F32_TO_F16_RTP, VEC4_F32_TO_F16},
    {IL_OPCODE::F32_TO_F16_RTN, VEC4_F32_TO_F16},
    {IL_OPCODE::F16_TO_F32, VEC4_F16_TO_F32},
    {IL_OPCODE::FIRST_BIT_HIGH_U32, VEC4_FIRST_BIT_HIGH_U32},
    {IL_OPCODE::FIRST_BIT_LOW, VEC4_FIRST_BIT_LOW},
    {IL_OPCODE::FIRST_BIT_HIGH_I32, VEC4_FIRST_BIT_HIGH_I32},
    {IL_OPCODE::COUNT_BITS, VEC4_COUNT_BITS},
    {IL_OPCODE::REVERSE_BITS, VEC4_REVERSE_BITS},
    // The fraction takes as many rows as the map's values.
    {IL_OPCODE::FRACT_F32, VEC4_FRACT_F32},
};

constexpr SVec4OpcodeRow g_cRoundingRows[] = {
    {IL_OPCODE::ROUND_EVEN_F32, VEC4_ROUND_EVEN_F32},
    {IL_OPCODE::FLOOR_F32, VEC4_FLOOR_F32},
    {IL_OPCODE::CEIL_F32, VEC4_CEIL_F32},
    {IL_OPCODE::TRUNC_F32, VEC4_TRUNC_F32},
};

bool IsPlainMove(IL_OPCODE opcode)
{
    return opcode == IL_OPCODE::MOV || opcode == IL_OPCODE::MOV_I32 || opcode == IL_OPCODE::MOV_U32 ||
           opcode == IL_OPCODE::MOV_F32;
}

} // namespace

ErrorCode CVec4Translator::TranslateUnaryGroup(const CShaderInstruction& il, CIRInstructionList& block)
{
    const SVec4OpcodeRow* row = FindVec4Row(g_cUnaryRows, il.GetOpcode());
    if (!row)
        return TARN_FAIL("not an opcode of the unary group");
    CVec4HandlerScope scope(*this, il, block);
    const bool isFraction = il.GetOpcode() == IL_OPCODE::FRACT_F32;
    const uint32_t rows = isFraction ? scope.MapRows() : 1;
    const bool readsCycleCounter = scope.SourceToken(0).type == IL_REGISTER_TYPE::CYCLE_COUNTER;
    const bool fixesOne = isFraction && GetWorkarounds().Has(WORKAROUND::FRACTION_RESULT_ONE_FIXUP);
    const bool fixesSign = isFraction && GetWorkarounds().Has(WORKAROUND::FRACTION_ABSOLUTE_FIXUP);
    // Under a predicate the fix-ups would take the comparison's flag for the predicate and change the channels that the
    // predicate keeps: the fraction is then fixed in a work register and moved under the predicate.
    const bool fixesAside = scope.IsPredicated() && (fixesOne || fixesSign);
    // The rows are numbered in order, so that a value of several rows has consecutive registers.
    const std::array<uint32_t, 2> destinationRows = scope.RowsOf([&](uint32_t index) { return scope.Temporary(index); });
    const std::array<uint32_t, 2> workRows =
        fixesAside ? scope.RowsOf([&](uint32_t index) { return scope.Work(0, index); }) : destinationRows;
    const std::span<const uint32_t> resultRows = std::span<const uint32_t>(workRows).first(rows);
    const uint32_t result = resultRows[0];

    if (!readsCycleCounter)
        TARN_TRY(scope.LoadSource(0, scope.Mask()));
    TARN_TRY(scope.LoadOldValue());

    const SShaderSourceRegisterToken& source = scope.SourceToken(0);
    if (readsCycleCounter)
    {
        // The counter is read by a move of its own, through the IL swizzle, unpredicated.
        CRefPtr<CIRTimestampInstruction> read;
        TARN_TRY(CreateTimestampInstruction(read, block.Pool(), GetExecutionWidth(), rows));
        TARN_TRY(CIRDestination(scope.Masked(result)).Fill(*read, 0));
        read->SetSwizzle(scope.Swizzle(0));
        TARN_TRY(block.AppendInstruction(std::move(read)));
    }
    else if (IsPlainMove(il.GetOpcode()) && !scope.IsPredicated() && !scope.Saturates() && scope.IsFullMask() &&
             !scope.HasModifiers(0) && scope.HasIdentitySwizzle(0))
    {
        // A whole register unchanged: a copy that the allocator may fold away. MOV keeps the copy's own type.
        SIRRegister copied = IRRegister(scope.Temporary());
        if (il.GetOpcode() != IL_OPCODE::MOV)
            copied = copied.Typed(*row->type);
        CIRDataMovementRef copy;
        TARN_TRY(CreateDataMovementInstruction(copy, block.Pool(), COPY, GetPlatform(), GetExecutionWidth(), 1));
        TARN_TRY(CIRDestination(copied).Fill(*copy, 0));
        TARN_TRY(CIRSource(IRRegister(scope.Source(0))).Fill(*copy, 0));
        TARN_TRY(block.AppendInstruction(std::move(copy)));
    }
    else
    {
        TARN_TRY(scope.LoadPredicate());
        // A partial or predicated write of several rows reads the old rows as one value.
        if (rows > 1 && !fixesAside && (!scope.IsFullMask() || scope.IsPredicated()))
            TARN_TRY(scope.JoinRows(result, resultRows));
        // NEG_I32 is a move of the negated source.
        const bool negates = (source.negate != 0) != (il.GetOpcode() == IL_OPCODE::NEG_I32);
        const SIRRegister written = row->type ? scope.Masked(result).Typed(*row->type) : scope.Masked(result);
        TARN_TRY(scope.Operation({.opcode = row->ir,
                                  .rows = rows,
                                  .isPredicated = scope.IsPredicated() && !fixesAside,
                                  .saturates = scope.Saturates()},
                                 {written}, {scope.ILSource(0).Negated(negates)}));
    }

    if (rows > 1)
        TARN_TRY(scope.SplitRows(result, resultRows));

    if (fixesOne)
    {
        // A fraction that came out as exactly 1.0 becomes the largest float below it.
        const uint32_t flag = scope.Flag(fixesAside ? 1 : 0);
        TARN_TRY(scope.Compare({.opcode = VEC4_CMP_U32, .flag = flag, .condition = IL_COMPARISON::NOT_EQUAL}, {},
                               IRRegister(result).Channels(g_cIdentitySwizzle), IRImmediate(g_cFloatOne)));
        TARN_TRY(scope.Operation({.opcode = VEC4_SELECT, .rows = scope.MapRows(), .flag = flag},
                                 {scope.Masked(result).Typed(IR_TYPE::U32)}, {IRRegister(result), IRImmediate(g_cBelowOne)}));
    }
    if (fixesSign)
    {
        for (const uint32_t resultRow : resultRows)
            TARN_TRY(scope.Operation({.opcode = VEC4_MOV, .rows = rows, .isPredicated = scope.IsPredicated() && !fixesAside},
                                     {scope.Masked(resultRow).Typed(IR_TYPE::F32)}, {IRRegister(resultRow).Absolute()}));
    }
    if (fixesAside)
    {
        for (uint32_t index = 0; index < rows; ++index)
            TARN_TRY(scope.Operation({.opcode = VEC4_MOV, .rows = rows, .isPredicated = true, .copiesOpcodeFlags = false},
                                     {scope.Masked(destinationRows[index]).Typed(IR_TYPE::F32)},
                                     {IRRegister(resultRows[index])}));
    }
    return scope.Store();
}

ErrorCode CVec4Translator::TranslateUnaryExtraGroup(const CShaderInstruction& il, CIRInstructionList& block)
{
    const SVec4OpcodeRow* row = FindVec4Row(g_cRoundingRows, il.GetOpcode());
    if (!row)
        return TARN_FAIL("not a rounding to an integral value");
    CVec4HandlerScope scope(*this, il, block);
    return scope.RunSkeleton(*row, 1);
}

} // namespace TARN
