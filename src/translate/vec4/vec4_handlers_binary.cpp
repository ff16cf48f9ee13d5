// The two- and three-source arithmetic of the vec4 path: adds, multiplies, bit operations, shifts, comparisons into a
// register or the predicate, multiply-adds, the linear blend, and the minimum and maximum.
#include "ir/kinds/vec4_alu/vec4_alu_instruction.h"
#include "translate/vec4/vec4_handler_scope.h"

namespace TARN
{

using enum IR_OPCODE;

namespace
{

constexpr SVec4OpcodeRow g_cBinaryRows[] = {
    {IL_OPCODE::ADD_F32, VEC4_ADD_F32},
    {IL_OPCODE::MUL_F32, VEC4_MUL_F32},
    {IL_OPCODE::ADD_I32, VEC4_ADD_I32},
    // A subtraction adds the negated second source.
    {IL_OPCODE::SUB_U32, VEC4_ADD_I32},
    {IL_OPCODE::SHL_I32, VEC4_SHL_I32},
    {IL_OPCODE::ASR_I32, VEC4_ASR_I32},
    {IL_OPCODE::AND, VEC4_AND},
    {IL_OPCODE::OR, VEC4_OR},
    {IL_OPCODE::ASR, VEC4_ASR},
    {IL_OPCODE::SHL, VEC4_SHL},
    {IL_OPCODE::SHR, VEC4_SHR},
    {IL_OPCODE::XOR, VEC4_XOR},
};

/// The comparisons into a register, or into the predicate.
constexpr SVec4OpcodeRow g_cCompareRows[] = {
    {IL_OPCODE::CMP_F32, VEC4_CMP_F32},
    {IL_OPCODE::CMP_I32, VEC4_CMP_I32},
    {IL_OPCODE::CMP_U32, VEC4_CMP_U32},
};

constexpr SVec4OpcodeRow g_cTernaryRows[] = {
    {IL_OPCODE::MAD_F32, VEC4_MAD_F32},
    {IL_OPCODE::MAD_I32, VEC4_MAD_I32},
    {IL_OPCODE::MAD_U32, VEC4_MAD_U32},
};

constexpr SVec4OpcodeRow g_cBlendRows[] = {
    {IL_OPCODE::LERP_F32, VEC4_LERP_F32},
};

constexpr SVec4OpcodeRow g_cMinMaxRows[] = {
    {IL_OPCODE::MAX_F32, VEC4_MAX_F32}, {IL_OPCODE::MAX_I32, VEC4_MAX_I32}, {IL_OPCODE::MAX_U32, VEC4_MAX_U32},
    {IL_OPCODE::MIN_F32, VEC4_MIN_F32}, {IL_OPCODE::MIN_I32, VEC4_MIN_I32}, {IL_OPCODE::MIN_U32, VEC4_MIN_U32},
};

/// A comparison of sources 0 and 1 into the destination's channels as all ones or zero; the predicate, too, is a
/// register.
ErrorCode TranslateCompare(CVec4HandlerScope& scope, const SVec4OpcodeRow& row)
{
    const SIRRegister result = scope.Masked(scope.IsPredicated() ? scope.Second() : scope.Temporary());
    TARN_TRY(scope.Compare({.opcode = row.ir, .flag = scope.Flag(0), .condition = scope.IL().GetHeader().comparison}, result,
                           scope.ILSource(0), scope.ILSource(1)));
    if (scope.IsPredicated())
    {
        TARN_TRY(scope.LoadPredicate());
        TARN_TRY(scope.PredicatedMove(scope.Second(), IR_TYPE::I32));
    }
    return scope.Store();
}

} // namespace

ErrorCode CVec4Translator::TranslateBinaryGroup(const CShaderInstruction& il, CIRInstructionList& block)
{
    const SVec4OpcodeRow* compare = FindVec4Row(g_cCompareRows, il.GetOpcode());
    const SVec4OpcodeRow* row = compare ? compare : FindVec4Row(g_cBinaryRows, il.GetOpcode());
    if (!row)
        return TARN_FAIL("not an opcode of the binary group");
    CVec4HandlerScope scope(*this, il, block);
    TARN_TRY(scope.LoadSources(2));
    TARN_TRY(scope.LoadOldValue());
    if (compare)
        return TranslateCompare(scope, *compare);

    TARN_TRY(scope.LoadPredicate());
    const bool negatesSecond = (scope.SourceToken(1).negate != 0) != (il.GetOpcode() == IL_OPCODE::SUB_U32);
    TARN_TRY(scope.Operation({.opcode = row->ir, .isPredicated = scope.IsPredicated(), .saturates = scope.Saturates()},
                             {scope.Result()}, {scope.ILSource(0), scope.ILSource(1).Negated(negatesSecond)}));
    return scope.Store();
}

ErrorCode CVec4Translator::TranslateTernaryGroup(const CShaderInstruction& il, CIRInstructionList& block)
{
    const SVec4OpcodeRow* row = FindVec4Row(g_cTernaryRows, il.GetOpcode());
    if (!row)
        return TARN_FAIL("not a multiply-add");
    CVec4HandlerScope scope(*this, il, block);
    CRefPtr<CIRVec4AluInstruction> instruction;
    // The float multiply-add is made through the level's own maker, which a generation may replace.
    if (row->ir == VEC4_MAD_F32)
    {
        // Made after the operands are loaded, as the skeleton makes every instruction.
        TARN_TRY(scope.LoadSources(3));
        TARN_TRY(scope.LoadOldValue());
        TARN_TRY(scope.LoadPredicate());
        TARN_TRY(CreateMultiplyAddInstruction(block.Pool(), GetExecutionWidth(), 1, il.IsPredicated(), instruction));
        const SIRRegister result = scope.Result();
        TARN_TRY(scope.Finish(std::move(instruction),
                              {.opcode = row->ir, .isPredicated = scope.IsPredicated(), .saturates = scope.Saturates()},
                              std::span(&result, 1), scope.ILSources(3)));
        return scope.Store();
    }
    return scope.RunSkeleton(*row, 3);
}

ErrorCode CVec4Translator::TranslateTernaryExtraGroup(const CShaderInstruction& il, CIRInstructionList& block)
{
    const SVec4OpcodeRow* row = FindVec4Row(g_cBlendRows, il.GetOpcode());
    if (!row)
        return TARN_FAIL("not a linear blend");
    CVec4HandlerScope scope(*this, il, block);
    return scope.RunSkeleton(*row, 3);
}

ErrorCode CVec4Translator::TranslateMinMax(const CShaderInstruction& il, CIRInstructionList& block)
{
    const SVec4OpcodeRow* row = FindVec4Row(g_cMinMaxRows, il.GetOpcode());
    if (!row)
        return TARN_FAIL("not a minimum or maximum");
    CVec4HandlerScope scope(*this, il, block);
    TARN_TRY(scope.LoadSources(2));
    TARN_TRY(scope.LoadOldValue());
    TARN_TRY(scope.LoadPredicate());
    // Under a predicate the result goes through the bank register that a two-source operation leaves unused.
    const uint32_t result = scope.IsPredicated() ? scope.Source(2) : scope.Temporary();
    TARN_TRY(scope.Operation({.opcode = row->ir, .saturates = scope.Saturates()}, {scope.Masked(result)},
                             {scope.ILSource(0), scope.ILSource(1)}));
    if (scope.IsPredicated())
        TARN_TRY(scope.PredicatedMove(result, IR_TYPE::F32));
    return scope.Store();
}

} // namespace TARN
