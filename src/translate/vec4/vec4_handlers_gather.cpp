// The remaining arithmetic of the vec4 path: a vector gathered from one channel of each source, reinterpretations of the
// bits, bit counts, the operations of two results, the math opcodes handed to their handlers, the inverse trigonometric
// functions, and the level's makers of vector instructions.
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "ir/kinds/vec4_alu/vec4_alu_instruction.h"
#include "translate/vec4/vec4_handler_scope.h"

namespace TARN
{

using enum IR_OPCODE;

namespace
{

constexpr SVec4OpcodeRow g_cConvertRows[] = {
    {IL_OPCODE::BITCAST_I32, BITCAST, IR_TYPE::I32},
    {IL_OPCODE::BITCAST_U32, BITCAST, IR_TYPE::U32},
    {IL_OPCODE::BITCAST_F32, BITCAST, IR_TYPE::F32},
};

constexpr SVec4OpcodeRow g_cBitCountRows[] = {
    {IL_OPCODE::COUNT_LEADING_ZEROS, VEC4_COUNT_LEADING_ZEROS, IR_TYPE::U32},
    // The trailing zeros are the leading zeros of the reversed bits.
    {IL_OPCODE::COUNT_TRAILING_ZEROS, VEC4_COUNT_LEADING_ZEROS, IR_TYPE::U32},
};

/// The IR opcode of each operation of two results; the carry and borrow fall back to their IR add when the second
/// result is not written.
struct STwoResultRow
{
    IL_OPCODE il;
    IR_OPCODE ir;
    IR_OPCODE oneResult;
};

constexpr STwoResultRow g_cTwoResultRows[] = {
    {IL_OPCODE::MUL_WIDE_I32, VEC4_MUL_WIDE_I32, VEC4_MUL_WIDE_I32},
    {IL_OPCODE::MUL_WIDE_U32, VEC4_MUL_WIDE_U32, VEC4_MUL_WIDE_U32},
    {IL_OPCODE::ADD_CARRY_U32, VEC4_ADD_CARRY_U32, VEC4_ADD_I32},
    {IL_OPCODE::SUB_BORROW_U32, VEC4_SUB_BORROW_U32, VEC4_ADD_I32},
};

constexpr SVec4OpcodeRow g_cInverseTrigonometryRows[] = {
    {IL_OPCODE::ACOS_F32, VEC4_ACOS_F32},
    {IL_OPCODE::ASIN_F32, VEC4_ASIN_F32},
    {IL_OPCODE::ATAN_F32, VEC4_ATAN_F32},
};

/// Which handler each math opcode goes to.
struct SMathRow
{
    IL_OPCODE il;
    CVec4Translator::Handler handler;
};

using V = CVec4Translator;
constexpr SMathRow g_cMathRows[] = {
    {IL_OPCODE::ACOS_F32, &V::TranslateDualResultGroup},  {IL_OPCODE::ASIN_F32, &V::TranslateDualResultGroup},
    {IL_OPCODE::ATAN_F32, &V::TranslateDualResultGroup},  {IL_OPCODE::COS_F32, &V::TranslateUnaryMath},
    {IL_OPCODE::EXP2_F32, &V::TranslateUnaryMath},        {IL_OPCODE::EXP_E_F32, &V::TranslateUnaryMath},
    {IL_OPCODE::LOG2_F32, &V::TranslateUnaryMath},        {IL_OPCODE::LOG_E_F32, &V::TranslateUnaryMath},
    {IL_OPCODE::RCP_F32, &V::TranslateUnaryMath},         {IL_OPCODE::RSQ_F32, &V::TranslateUnaryMath},
    {IL_OPCODE::SIN_F32, &V::TranslateUnaryMath},         {IL_OPCODE::SQRT_F32, &V::TranslateUnaryMath},
    {IL_OPCODE::SINCOS_F32, &V::TranslatePeriodicPair},   {IL_OPCODE::COS_SIN_F32, &V::TranslatePeriodicVector},
    {IL_OPCODE::DIV_F32, &V::TranslateBinaryMath},        {IL_OPCODE::POW_F32, &V::TranslateBinaryMath},
    {IL_OPCODE::DIVREM_I32, &V::TranslateDualResultMath}, {IL_OPCODE::DIVREM_U32, &V::TranslateDualResultMath},
    {IL_OPCODE::TAN_F32, &V::TranslatePeriodicQuotient},
};

/// The generations whose wide multiplies write every channel of the high half, and whose stores of two results take
/// whole registers.
bool WritesWholeResults(RENDER_CORE_FAMILY family)
{
    return family == RENDER_CORE_FAMILY::LOOM_A || family == RENDER_CORE_FAMILY::LOOM_B || family == RENDER_CORE_FAMILY::LOOM_C ||
           family == RENDER_CORE_FAMILY::NEWEST;
}

} // namespace

ErrorCode CVec4Translator::TranslateGatherChannels(const CShaderInstruction& il, CIRInstructionList& block)
{
    if (il.GetOpcode() != IL_OPCODE::BUILD_VECTOR)
        return TARN_FAIL("not a gather of channels");
    CVec4HandlerScope scope(*this, il, block);
    const auto writes = [&](uint32_t channel) { return (scope.MaskBits() >> channel & 1) != 0; };
    for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
        if (writes(channel))
            TARN_TRY(scope.LoadSource(channel, SHADER_MASK::XYZW));
    TARN_TRY(scope.LoadOldValue());
    TARN_TRY(scope.LoadPredicate());
    for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
    {
        if (!writes(channel))
            continue;
        TARN_TRY(
            scope.Operation({.opcode = VEC4_MOV,
                             .rows = scope.MapRows(),
                             .isPredicated = scope.IsPredicated(),
                             .copiesOpcodeFlags = false,
                             .saturates = scope.Saturates()},
                            {IRRegister(scope.Temporary()).Channels(static_cast<uint8_t>(1u << channel)).Typed(IR_TYPE::F32)},
                            {scope.ILSource(channel)}));
    }
    return scope.Store();
}

ErrorCode CVec4Translator::TranslateConvertGroup(const CShaderInstruction& il, CIRInstructionList& block)
{
    const SVec4OpcodeRow* row = FindVec4Row(g_cConvertRows, il.GetOpcode());
    if (!row)
        return TARN_FAIL("not a reinterpretation of bits");
    CVec4HandlerScope scope(*this, il, block);
    // A swizzle, a partial write or a predicate takes a move after the reinterpretation, which only copies whole registers.
    const bool needsMove = !scope.IsFullMask() || !scope.HasIdentitySwizzle(0) || scope.IsPredicated();
    TARN_TRY(scope.LoadSource(0, scope.Mask()));
    TARN_TRY(scope.LoadOldValue());
    TARN_TRY(scope.LoadPredicate());

    CIRDataMovementRef copy;
    TARN_TRY(CreateDataMovementInstruction(copy, block.Pool(), BITCAST, GetPlatform(), GetExecutionWidth(), scope.MapRows()));
    TARN_TRY(CIRSource(IRRegister(scope.Source(0))).Fill(*copy, 0));
    TARN_TRY(CIRDestination(IRRegister(needsMove ? scope.Source(1) : scope.Temporary()).Typed(*row->type)).Fill(*copy, 0));
    CopyOpcodeFlags(il, *copy);
    TARN_TRY(block.AppendInstruction(std::move(copy)));
    if (needsMove)
        TARN_TRY(scope.Operation(
            {.opcode = VEC4_MOV, .rows = scope.MapRows(), .isPredicated = scope.IsPredicated(), .copiesOpcodeFlags = false},
            {scope.Result().Typed(*row->type)}, {IRRegister(scope.Source(1)).Channels(scope.Swizzle(0))}));
    return scope.Store();
}

ErrorCode CVec4Translator::TranslateUnsignedUnaryGroup(const CShaderInstruction& il, CIRInstructionList& block)
{
    const SVec4OpcodeRow* row = FindVec4Row(g_cBitCountRows, il.GetOpcode());
    if (!row)
        return TARN_FAIL("not a count of bits");
    CVec4HandlerScope scope(*this, il, block);
    TARN_TRY(scope.LoadSource(0, scope.Mask()));
    TARN_TRY(scope.LoadOldValue());
    TARN_TRY(scope.LoadPredicate());
    SIRRegister counted = scope.ILSource(0);
    if (il.GetOpcode() == IL_OPCODE::COUNT_TRAILING_ZEROS)
    {
        // The bits are reversed in the source register, which takes the swizzle and the modifiers once; the count then
        // reads it as it stands. The reversal works on a scratch copy and needs no predicate.
        TARN_TRY(scope.Operation({.opcode = VEC4_REVERSE_BITS, .saturates = scope.Saturates()},
                                 {scope.Masked(scope.Source(0)).Typed(IR_TYPE::U32)}, {scope.ILSource(0)}));
        counted = IRRegister(scope.Source(0));
    }
    TARN_TRY(scope.Operation({.opcode = row->ir, .isPredicated = scope.IsPredicated(), .saturates = scope.Saturates()},
                             {scope.Result().Typed(*row->type)}, {counted}));
    return scope.Store();
}

ErrorCode CVec4Translator::TranslateTwoResultGroup(const CShaderInstruction& il, CIRInstructionList& block)
{
    const auto row = std::ranges::find(g_cTwoResultRows, il.GetOpcode(), &STwoResultRow::il);
    if (row == std::end(g_cTwoResultRows))
        return TARN_FAIL("not an operation of two results");
    CVec4HandlerScope scope(*this, il, block);
    const SShaderDestinationRegisterToken& high = scope.DestinationToken(0);
    const SShaderDestinationRegisterToken& low = scope.DestinationToken(1);
    const bool isWideMultiply = row->ir == row->oneResult;
    const bool writesWhole = WritesWholeResults(GetPlatform().renderCoreFamily);
    const bool isFullWrite = isWideMultiply && writesWhole;
    const bool isSame = !isFullWrite && high.Is(low.type, low.number);
    const auto combined = static_cast<SHADER_MASK>((scope.MaskBits(0) | scope.MaskBits(1)) & g_cAllChannels);

    TARN_TRY(scope.LoadSources(2, combined));
    if (scope.IsPredicated() || !scope.IsFullMask(0) || !scope.IsFullMask(1))
    {
        TARN_TRY(scope.LoadDestination(0));
        if (!isSame)
            TARN_TRY(scope.LoadDestination(1));
    }
    TARN_TRY(scope.LoadPredicate());

    const bool writesSecond = scope.MaskBits(1) != 0;
    const SVec4Step step{.opcode = isWideMultiply || writesSecond ? row->ir : row->oneResult,
                         .isPredicated = scope.IsPredicated(),
                         .saturates = scope.Saturates(0)};
    // One machine instruction writes the sum, or the high half, in every channel in which it computes the carry. Where the
    // carry is asked for in a channel that the first destination leaves out, the pair computes into a register of its own
    // and only the first destination's channels move on.
    const bool sumsApart = !isWideMultiply && !isSame && writesSecond && (scope.MaskBits(1) & ~scope.MaskBits(0)) != 0;
    const SIRRegister first =
        IRRegister(sumsApart ? scope.Work(0) : scope.Temporary()).Channels(isFullWrite ? g_cAllChannels : scope.MaskBits(0));
    CRefPtr<CIRVec4AluInstruction> made;
    if (step.opcode == VEC4_ADD_I32)
    {
        // Without its second result a borrow is the difference, an add of the negated second source.
        const bool negatesSecond = (scope.SourceToken(1).negate != 0) != (il.GetOpcode() == IL_OPCODE::SUB_BORROW_U32);
        TARN_TRY(scope.Operation(step, {first}, {scope.ILSource(0), scope.ILSource(1).Negated(negatesSecond)}));
    }
    else
    {
        // Two results of one instruction never share a register: each partial result keeps the old value in its other
        // channels, so the second would bring back what the first wrote. Both into one IL register computes the second
        // apart and moves it in.
        const std::array<SIRRegister, 2> results{first, scope.Masked(scope.Second(), 1)};
        // The carry or borrow comes from the sources as they stand, not from their negated or absolute values: a source
        // with a modifier takes it first, in place, and the pair reads it through its swizzle alone.
        std::array<CIRSource, 2> sources{scope.ILSource(0), scope.ILSource(1)};
        for (uint32_t source = 0; source < sources.size() && !isWideMultiply; ++source)
        {
            if (!scope.HasModifiers(source))
                continue;
            const SShaderSourceRegisterToken& token = scope.SourceToken(source);
            TARN_TRY(scope.Operation({.opcode = VEC4_MOV, .copiesOpcodeFlags = false},
                                     {IRRegister(scope.Source(source)).Typed(IR_TYPE::I32)},
                                     {IRRegister(scope.Source(source)).Negated(token.negate).Absolute(token.absolute)}));
            sources[source] = IRRegister(scope.Source(source)).Channels(scope.Swizzle(source));
        }
        TARN_TRY(scope.Operation(step, results, sources, &made));
        made->Destination(1).SetSaturated(scope.Saturates(1));
        if (isSame && writesSecond)
            TARN_TRY(scope.Operation({.opcode = VEC4_MOV, .isPredicated = scope.IsPredicated(), .copiesOpcodeFlags = false},
                                     {scope.Masked(scope.Temporary(), 1).Typed(IR_TYPE::U32)},
                                     {IRRegister(scope.Second()).Typed(IR_TYPE::U32)}));
        if (sumsApart && scope.MaskBits(0) != 0)
            TARN_TRY(scope.Operation({.opcode = VEC4_MOV, .isPredicated = scope.IsPredicated(), .copiesOpcodeFlags = false},
                                     {scope.Masked(scope.Temporary(), 0).Typed(IR_TYPE::U32)},
                                     {IRRegister(scope.Work(0)).Typed(IR_TYPE::U32)}));
    }

    if (!isSame)
        TARN_TRY(scope.Store(1, writesWhole ? SHADER_MASK::XYZW : scope.Mask(1)));
    SHADER_MASK firstMask = isSame ? combined : scope.Mask(0);
    if (writesWhole && !isFullWrite)
        firstMask = SHADER_MASK::XYZW;
    return scope.Store(0, firstMask);
}

ErrorCode CVec4Translator::TranslateMathGroup(const CShaderInstruction& il, CIRInstructionList& block)
{
    const auto row = std::ranges::find(g_cMathRows, il.GetOpcode(), &SMathRow::il);
    if (row == std::end(g_cMathRows))
        return TARN_FAIL("not a math opcode");
    return (this->*row->handler)(il, block);
}

ErrorCode CVec4Translator::TranslateDualResultGroup(const CShaderInstruction& il, CIRInstructionList& block)
{
    const SVec4OpcodeRow* row = FindVec4Row(g_cInverseTrigonometryRows, il.GetOpcode());
    if (!row)
        return TARN_FAIL("not an inverse trigonometric function");
    CVec4HandlerScope scope(*this, il, block);
    const bool isPlain = scope.HasIdentitySwizzle(0);
    TARN_TRY(scope.LoadSource(0, scope.Mask()));
    if (scope.IsPredicated() || !scope.IsFullMask() || !isPlain)
        TARN_TRY(scope.LoadDestination());
    // The operation reads its source unmodified and in place; the modifiers go first, the swizzle after it.
    if (scope.HasModifiers(0) || !isPlain)
    {
        const SShaderSourceRegisterToken& token = scope.SourceToken(0);
        TARN_TRY(scope.Operation({.opcode = VEC4_MOV, .copiesOpcodeFlags = false},
                                 {IRRegister(scope.Source(0)).Typed(IR_TYPE::F32)},
                                 {IRRegister(scope.Source(0)).Negated(token.negate).Absolute(token.absolute)}));
    }
    const uint32_t rows = scope.MapRows();
    const std::array<uint32_t, 2> sourceRows = scope.RowsOf([&](uint32_t index) { return scope.Source(0, index); });
    if (rows >= 2)
    {
        for (uint32_t index = 1; index < rows; ++index)
            TARN_TRY(scope.IR().Undefined(UNDEF, IRRegister(sourceRows[index])));
        TARN_TRY(scope.JoinRows(scope.Source(0), scope.MapRowSpan(sourceRows)));
    }

    const bool writesDirectly = !scope.IsPredicated() && scope.IsFullMask() && isPlain;
    const uint32_t result = writesDirectly ? scope.Temporary() : scope.Source(1);
    CRefPtr<CIRVec4AluInstruction> operation;
    TARN_TRY(CreateVec4AluInstruction(operation, block.Pool(), row->ir, GetPlatform(), GetExecutionWidth(), rows, false));
    // The scratch of the expansion lies in the pair table's first row, numbered in order.
    TARN_REQUIRE(operation->GetDestinationCount() >= 2 && operation->GetFlagDestinationCount() != 0);
    CVec4RegisterMap& map = GetVec4RegisterMap();
    const uint32_t scratchRows =
        std::min<uint32_t>(operation->Destination(1).RegisterCount(), CVec4RegisterMap::PAIR_TABLE_COLUMNS);
    for (uint32_t index = 0; index < scratchRows; ++index)
        map.GetPairTableRegister(0, index);
    operation->SetFlagDestinationRegister(scope.Flag(1));
    const SIRRegister results[] = {IRRegister(result), IRRegister(map.GetPairTableRegister(0, 0))};
    const CIRSource argument = IRRegister(scope.Source(0));
    TARN_TRY(scope.Finish(std::move(operation), {.opcode = row->ir, .rows = rows, .saturates = scope.Saturates()}, results,
                          std::span(&argument, 1)));
    if (rows >= 2)
        TARN_TRY(scope.SplitRows(scope.Source(0), scope.MapRowSpan(sourceRows)));

    if (!writesDirectly)
    {
        TARN_TRY(scope.LoadPredicate());
        TARN_TRY(scope.Operation({.opcode = VEC4_MOV, .isPredicated = scope.IsPredicated(), .copiesOpcodeFlags = false},
                                 {scope.Result().Typed(IR_TYPE::F32)}, {IRRegister(result).Channels(scope.Swizzle(0))}));
    }
    return scope.Store();
}

// ---- Makers of the level

ErrorCode CVec4Translator::CreateMultiplyAddInstruction(CObjectPool& pool, uint32_t width, uint32_t rows, bool isPredicated,
                                                        CRefPtr<CIRVec4AluInstruction>& made)
{
    return CreateVec4AluInstruction(made, pool, VEC4_MAD_F32, GetPlatform(), width, rows, isPredicated);
}

CRefPtr<CIRVec4AluInstruction> CVec4Translator::NewVec4AluInstruction(CObjectPool& pool, IR_OPCODE opcode, uint32_t width,
                                                                      uint32_t rows)
{
    CRefPtr<CIRVec4AluInstruction> made;
    if (!CreateVec4AluInstruction(made, pool, opcode, GetPlatform(), width, rows, false).Succeeded())
        made.Reset();
    return made;
}

ErrorCode CVec4Translator::NewVec4AluInstructionChecked(CObjectPool& pool, IR_OPCODE opcode, uint32_t width, uint32_t rows,
                                                        bool isPredicated, CRefPtr<CIRVec4AluInstruction>& made)
{
    return CreateVec4AluInstruction(made, pool, opcode, GetPlatform(), width, rows, isPredicated);
}

} // namespace TARN
