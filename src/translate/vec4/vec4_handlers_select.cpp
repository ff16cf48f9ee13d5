// The conditional operations of the vec4 path: choices by a comparison or a zero test, clamps and the sign, each a pair
// of a comparison into a flag register and a select by that flag. None is predicated itself: under the IL predicate the
// result goes to a scratch register, and a final predicated move writes it.
#include "support/float_formats.h"
#include "translate/translator_support.h"
#include "translate/vec4/vec4_handler_scope.h"

namespace TARN
{

using enum IR_OPCODE;

namespace
{

/// The comparison of a handler's table and the data type of its result.
constexpr SVec4OpcodeRow g_cCompareSelectRows[] = {
    {IL_OPCODE::SELECT_CMP_F32, VEC4_CMP_F32, IR_TYPE::F32},
    {IL_OPCODE::SELECT_CMP_I32, VEC4_CMP_I32, IR_TYPE::F32},
    {IL_OPCODE::SELECT_CMP_U32, VEC4_CMP_U32, IR_TYPE::F32},
};

constexpr SVec4OpcodeRow g_cClampRows[] = {
    {IL_OPCODE::CLAMP_F32, VEC4_CMP_F32, IR_TYPE::F32},
    {IL_OPCODE::CLAMP_I32, VEC4_CMP_I32, IR_TYPE::I32},
    {IL_OPCODE::CLAMP_U32, VEC4_CMP_U32, IR_TYPE::U32},
};

/// The select by a flag register into `result`, in the IL write mask.
ErrorCode Select(CVec4HandlerScope& scope, uint32_t flag, bool isInverted, uint32_t result, IR_TYPE type, const CIRSource& chosen,
                 const CIRSource& other)
{
    return scope.Operation({.opcode = VEC4_SELECT, .flag = flag, .isFlagInverted = isInverted, .saturates = scope.Saturates()},
                           {scope.Masked(result).Typed(type)}, {chosen, other});
}

/// The common end: under the IL predicate, the result moves into the destination temporary; then the store.
ErrorCode FinishChoice(CVec4HandlerScope& scope, uint32_t result, IR_TYPE type)
{
    if (scope.IsPredicated())
        TARN_TRY(scope.PredicatedMove(result, type));
    return scope.Store();
}

} // namespace

ErrorCode CVec4Translator::TranslateCompareSelect(const CShaderInstruction& il, CIRInstructionList& block)
{
    const SVec4OpcodeRow* row = FindVec4Row(g_cCompareSelectRows, il.GetOpcode());
    if (!row)
        return TARN_FAIL("not a select by comparison");
    CVec4HandlerScope scope(*this, il, block);
    TARN_TRY(scope.LoadSources(4));
    TARN_TRY(scope.LoadOldValue());
    const uint32_t result = scope.IsPredicated() ? scope.Second() : scope.Temporary();
    TARN_TRY(scope.Compare({.opcode = row->ir, .flag = scope.Flag(0), .condition = il.GetHeader().comparison}, {},
                           scope.ILSource(0), scope.ILSource(1)));
    TARN_TRY(Select(scope, scope.Flag(0), false, result, *row->type, scope.ILSource(2), scope.ILSource(3)));
    // The predicate replaces the comparison's flag only now.
    TARN_TRY(scope.LoadPredicate());
    return FinishChoice(scope, result, *row->type);
}

ErrorCode CVec4Translator::TranslateSelectByTest(const CShaderInstruction& il, CIRInstructionList& block)
{
    if (il.GetOpcode() != IL_OPCODE::SELECT)
        return TARN_FAIL("not a select by zero test");
    // Source 1 where source 0 is non-zero, or where it is zero.
    const IL_ZERO_TEST test = il.GetHeader().zeroTest;
    if (test != IL_ZERO_TEST::ZERO && test != IL_ZERO_TEST::NON_ZERO)
        return TARN_FAIL("a select without a zero test");
    CVec4HandlerScope scope(*this, il, block);
    TARN_TRY(scope.LoadSources(3));
    TARN_TRY(scope.LoadOldValue());
    const uint32_t result = scope.IsPredicated() ? scope.Second() : scope.Temporary();
    // A signed comparison, so that a negative zero counts as non-zero.
    TARN_TRY(scope.Compare({.opcode = VEC4_CMP_I32, .flag = scope.Flag(0)}, {}, scope.ILSource(0), IRImmediate(0u)));
    TARN_TRY(
        Select(scope, scope.Flag(0), test == IL_ZERO_TEST::ZERO, result, IR_TYPE::F32, scope.ILSource(1), scope.ILSource(2)));
    TARN_TRY(scope.LoadPredicate());
    return FinishChoice(scope, result, IR_TYPE::F32);
}

ErrorCode CVec4Translator::TranslateClamp(const CShaderInstruction& il, CIRInstructionList& block)
{
    const SVec4OpcodeRow* row = FindVec4Row(g_cClampRows, il.GetOpcode());
    if (!row)
        return TARN_FAIL("not a clamp");
    CVec4HandlerScope scope(*this, il, block);
    TARN_TRY(scope.LoadSources(3));
    TARN_TRY(scope.LoadOldValue());
    TARN_TRY(scope.LoadPredicate());
    // Flag register 1 leaves the predicate in flag register 0 alone.
    const uint32_t flag = scope.Flag(1);
    const uint32_t result = scope.IsPredicated() ? scope.Source(1) : scope.Temporary();
    const IR_TYPE type = *row->type;
    // The greater of sources 0 and 1, then the smaller of that and source 2.
    TARN_TRY(
        scope.Compare({.opcode = row->ir, .flag = flag, .condition = IL_COMPARISON::GREATER_EQUAL, .copiesOpcodeFlags = true}, {},
                      scope.ILSource(0), scope.ILSource(1)));
    TARN_TRY(Select(scope, flag, false, result, type, scope.ILSource(0), scope.ILSource(1)));
    TARN_TRY(scope.Compare({.opcode = row->ir, .flag = flag, .condition = IL_COMPARISON::LESS, .copiesOpcodeFlags = true}, {},
                           IRRegister(result), scope.ILSource(2)));
    TARN_TRY(Select(scope, flag, false, result, type, IRRegister(result), scope.ILSource(2)));
    return FinishChoice(scope, result, type);
}

ErrorCode CVec4Translator::TranslateSign(const CShaderInstruction& il, CIRInstructionList& block)
{
    if (il.GetOpcode() != IL_OPCODE::SIGN_F32)
        return TARN_FAIL("not a sign");
    CVec4HandlerScope scope(*this, il, block);
    TARN_TRY(scope.LoadSources(1));
    TARN_TRY(scope.LoadOldValue());
    TARN_TRY(scope.LoadPredicate());
    const uint32_t flag = scope.Flag(1);
    const SIRRegister result = scope.Masked(scope.IsPredicated() ? scope.Source(1) : scope.Temporary()).Typed(IR_TYPE::F32);
    // 0, then 1 where the source is above zero and -1 where it is below; a denormal that the program flushes counts as a
    // zero. Each move saturates as the IL destination does, so a predicated sign moves the saturated value.
    const auto move = [&](std::optional<uint32_t> where, uint32_t value) {
        return scope.Operation({.opcode = VEC4_MOV, .flag = where, .copiesOpcodeFlags = false, .saturates = scope.Saturates()},
                               {result}, {IRImmediate(value)});
    };
    TARN_TRY(move({}, 0u));
    const std::array sides = GetSignSides(KeepsSingleDenormals());
    for (const SSignSide& side : {sides[1], sides[0]})
    {
        TARN_TRY(scope.Compare({.opcode = VEC4_CMP_F32, .flag = flag, .condition = side.comparison, .copiesOpcodeFlags = true},
                               {}, scope.ILSource(0), IRImmediate(side.bound)));
        TARN_TRY(move(flag, side.sign));
    }
    return FinishChoice(scope, result.number, IR_TYPE::F32);
}

} // namespace TARN
