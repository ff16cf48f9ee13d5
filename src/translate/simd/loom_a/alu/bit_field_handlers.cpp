// The handlers of the first generation that the dispatcher calls directly: the brackets that set and restore the rounding
// mode around a conversion, the typed moves, the bit-field extraction with its constant shortcuts, and the lane window.
#include "compiler/shader/shader.h"
#include "translate/simd/loom_a/alu/alu_operands.h"

#include <tarn/shader_instruction.h>

namespace TARN
{

using enum IR_OPCODE;
using namespace SimdAlu;

namespace
{

/// Bits of a field's dword; widths and offsets count modulo this.
constexpr uint32_t g_cDwordBits = 32;

/// The instruction that sets the rounding field of the control register for an IL opcode with explicit rounding.
struct SRoundingForm
{
    IL_OPCODE il;
    IR_OPCODE setter;
};
constexpr SRoundingForm g_cRoundingForms[] = {
    {IL_OPCODE::F32_TO_F16_RTZ, SET_ROUNDING_RTZ}, {IL_OPCODE::MOV_RTZ_F16, SET_ROUNDING_RTZ},
    {IL_OPCODE::F32_TO_F16_RTP, SET_ROUNDING_RTP}, {IL_OPCODE::MOV_RTP_F16, SET_ROUNDING_RTP},
    {IL_OPCODE::F32_TO_F16_RTN, SET_ROUNDING_RTN}, {IL_OPCODE::MOV_RTN_F16, SET_ROUNDING_RTN},
    {IL_OPCODE::MOV_RTE_F16, SET_ROUNDING_RTE},
};

struct STypedMoveForm
{
    IL_OPCODE il;
    IR_TYPE type;
};
constexpr STypedMoveForm g_cTypedMoveForms[] = {
    {IL_OPCODE::BITCAST_I32, IR_TYPE::I32},
    {IL_OPCODE::BITCAST_U32, IR_TYPE::U32},
    {IL_OPCODE::BITCAST_F32, IR_TYPE::F32},
};

/// The lane window of distance 0 is the first source and of this distance the second.
constexpr uint32_t g_cLaneWindowSpan = 16;

} // namespace

ErrorCode CSimdTranslatorLoomA::EmitRoundingModeSet(const CShaderInstruction& il, CIRInstructionList& block)
{
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    const SRoundingForm* form = FindRow(g_cRoundingForms, il.GetOpcode());
    scope.UpdateOkBit(form == nullptr);
    if (!scope.IsOk())
        return scope.Status();
    return EmitBare(form->setter);
}

ErrorCode CSimdTranslatorLoomA::EmitRoundingModeRestore(const CShaderInstruction& il, CIRInstructionList& block)
{
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    return EmitBare(SET_ROUNDING_RTE);
}

ErrorCode CSimdTranslatorLoomA::TranslateTypedMove(const CShaderInstruction& il, CIRInstructionList& block)
{
    const STypedMoveForm* form = FindRow(g_cTypedMoveForms, il.GetOpcode());
    TARN_REQUIRE(form != nullptr);
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    CTemporary value(scope), result(scope);
    CTemporary predicate(scope, {.components = 1, .rows = 1});
    TARN_TRY(LoadSource(0, value, true));
    TARN_TRY(PrepareDestination(0, result, &predicate));
    COperandRef target = DestinationOf(il, 0, result);
    target.saturates = false;
    TARN_TRY(EmitTypedMove42(form->type, target, SOperandRecord(value)));
    return StoreDestination(result);
}

ErrorCode CSimdTranslatorLoomA::EmitWithoutModifiers(const SOperandRecord& source, CTemporary& replacement, uint32_t mask,
                                                     SOperandRecord& plain)
{
    plain = source;
    if (!source.isNegated && !source.isAbsolute)
        return ErrorCode::Ok();
    TARN_TRY(EmitMov(Masked(replacement, mask), {}, source, IR_TYPE::I32));
    plain = SOperandRecord(replacement);
    return ErrorCode::Ok();
}

ErrorCode CSimdTranslatorLoomA::TranslateBitFieldExtract(const CShaderInstruction& il, CIRInstructionList& block)
{
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    CTemporary width(scope), offset(scope), value(scope), result(scope);
    CTemporary predicate(scope, {.components = 1, .rows = 1});
    TARN_TRY(LoadSources({&width, &offset, &value}, true));
    TARN_TRY(PrepareDestination(0, result, &predicate));

    const IR_OPCODE opcode = GetIROpcode(il.GetOpcode());
    const bool isSigned = opcode == BITFIELD_EXTRACT_I32;
    const IR_OPCODE shift = isSigned ? ASR : SHR;
    const bool isOpenGl = ClientOf(*this) == CLIENT::OPENGL;
    const SShaderDestinationRegisterToken& token = il.GetDestinationRegister(0);
    uint32_t mask = WriteMaskOf(il);
    // The machine's extract, and the shifts and masks of the shortcuts, read their sources as they are: a negated or
    // absolute source is an integer move of its own first.
    CTemporary plainWidth(scope), plainOffset(scope), plainValue(scope);
    SOperandRecord w, o, v;
    TARN_TRY(EmitWithoutModifiers(SourceOf(il, 0, width), plainWidth, mask, w));
    TARN_TRY(EmitWithoutModifiers(SourceOf(il, 1, offset), plainOffset, mask, o));
    TARN_TRY(EmitWithoutModifiers(SourceOf(il, 2, value), plainValue, mask, v));

    // Constant fields that are empty, start at bit 0 or reach the top take one instruction.
    if (il.GetSourceRegister(0).IsImmediate() && il.GetSourceRegister(1).IsImmediate())
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
        {
            if (!(mask >> channel & 1))
                continue;
            // Other clients count width and offset modulo 32, as the machine's extract does, so a width of 32 is an
            // empty field. OpenGL asks for the whole value above the offset of a field of 32 bits or more: the shift
            // answers that, where the mask of the low bits would give 0 or too few. The offset counts modulo 32 for
            // every client, as it does in the machine's extract and shift where the offset lies in a register.
            uint32_t bits = ImmediateOf(il, 0, channel);
            const uint32_t at = ImmediateOf(il, 1, channel) % g_cDwordBits;
            if (!isOpenGl)
                bits %= g_cDwordBits;
            COperandRef target = DestinationOf(il, 0, result);
            target.channels = static_cast<uint8_t>(1u << channel);
            const bool reachesTop = bits + at >= g_cDwordBits;
            const bool takesLowBits = at == 0 && !isSigned && !(isOpenGl && reachesTop);
            if (bits == 0)
                TARN_TRY(EmitMov(target, {}, ImmediateBits(0), IR_TYPE::U32));
            else if (takesLowBits)
                TARN_TRY(EmitBinary(AND, target, {}, v, ImmediateBits((1u << (bits % g_cDwordBits)) - 1)));
            else if (reachesTop)
                TARN_TRY(EmitBinary(shift, target, {}, v, ImmediateBits(at)));
            else
                continue;
            mask &= ~(1u << channel);
        }
    if (mask == 0)
        return StoreDestination(result);

    const SEmitModifiers modifiers = SEmitModifiers::Of(il);
    if (!isOpenGl)
    {
        COperandRef target = DestinationOf(il, 0, result);
        target.channels = static_cast<uint8_t>(mask);
        TARN_TRY(EmitTernary(opcode, target, modifiers, w, o, v));
        return StoreDestination(result);
    }
    // OpenGL: a width of 32 or more extracts everything above the offset.
    CTemporary isNarrow(scope, {.components = 1, .rows = 1}), field(scope);
    SEmitModifiers below;
    below.comparison = IL_COMPARISON::LESS;
    for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
    {
        if (!(mask >> channel & 1))
            continue;
        const uint32_t bit = 1u << channel;
        TARN_TRY(EmitCompare(CMP_U32, COperandRef(isNarrow), below, Replicated(w, channel), ImmediateBits(32)));
        COperandRef part = Masked(field, bit, &isNarrow);
        part.saturates = token.saturate;
        isNarrow.SetInverted(false);
        TARN_TRY(EmitTernary(opcode, part, modifiers, w, o, v));
        isNarrow.SetInverted(true);
        TARN_TRY(EmitBinary(shift, part, modifiers, v, o));
        COperandRef target = DestinationOf(il, 0, result);
        target.channels = static_cast<uint8_t>(bit);
        TARN_TRY(EmitMov(target, {}, SOperandRecord(field), IR_TYPE::U32));
    }
    return StoreDestination(result);
}

ErrorCode CSimdTranslatorLoomA::TranslateOpcode425(const CShaderInstruction& il, CIRInstructionList& block)
{
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    CTemporary first(scope), second(scope), distance(scope), result(scope);
    CTemporary predicate(scope, {.components = 1, .rows = 1});
    TARN_TRY(LoadSources({&first, &second, &distance}, true));
    TARN_TRY(PrepareDestination(0, result, &predicate));

    uint32_t lanes = il.GetSourceImmediateValue(2, SHADER_CHANNEL::X);
    if (lanes > g_cLaneWindowSpan)
        lanes = 0;
    COperandRef target = DestinationOf(il, 0, result);
    if (lanes == 0 || lanes == g_cLaneWindowSpan)
    {
        COperandRef all = target;
        all.channels = g_cAllChannels;
        all.saturates = false;
        TARN_TRY(EmitMovDirect(all, {}, SOperandRecord(lanes == 0 ? first : second)));
        return StoreDestination(result);
    }
    const SEmitModifiers modifiers{.flags = static_cast<uint8_t>(INSTRUCTION_FLAG::NO_MASK)};
    // The window's operation takes no predicate: under one it computes into a scratch value, which moves under the
    // predicate.
    CTemporary unpredicated(scope);
    COperandRef window = target;
    if (il.IsPredicated())
    {
        window = Masked(unpredicated, WriteMaskOf(il));
        window.saturates = target.saturates;
    }
    TARN_TRY(EmitTernary(GetIROpcode(il.GetOpcode()), window, modifiers, SourceOf(il, 0, first), SourceOf(il, 1, second),
                         SourceOf(il, 2, distance)));
    if (il.IsPredicated())
        TARN_TRY(EmitMov(target, {}, SOperandRecord(unpredicated), IR_TYPE::F32));
    return StoreDestination(result);
}

// ---- Lanes

ErrorCode CSimdTranslatorLoomA::TranslateLaneQuery(const CShaderInstruction& il, CIRInstructionList& block)
{
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    // The thread's payload header, read as dwords of one register.
    CTemporary header(scope, {.components = 1, .instances = 1, .rows = 1, .isPrivate = true});
    header.SetFullRegister(0, 0, 0, GetSimdRegisterMap().GetCachedRegister1());
    header.BindToExistingRegisters(TEMPORARY_BINDING::SHARED);
    CTemporary result(scope);
    CTemporary predicate(scope, {.components = 1, .rows = 1});
    TARN_TRY(PrepareDestination(0, result, &predicate));

    constexpr SStateField g_cStateFields[] = {
        {IL_OPCODE::READ_STATE_FIELD_A, 0x6000, 13},
        {IL_OPCODE::READ_STATE_FIELD_B, 0x1000, 12},
        {IL_OPCODE::READ_STATE_FIELD_C, 0xF00, 8},
        {IL_OPCODE::READ_STATE_FIELD_D, 0x7, 0},
    };
    const IL_OPCODE opcode = il.GetOpcode();
    // The lane number and the state reads take no predicate: under one the query computes into a scratch value, which
    // moves under the predicate.
    CTemporary unpredicated(scope);
    CTemporary& value = il.IsPredicated() ? unpredicated : result;
    const COperandRef target =
        il.IsPredicated() ? Masked(unpredicated, WriteMaskOf(il)) : Masked(result, WriteMaskOf(il), result.GetPredicate());
    if (opcode == IL_OPCODE::LANE_COUNT)
        TARN_TRY(EmitMov(target, {}, ImmediateBits(GetLaneCount()), IR_TYPE::U32));
    else if (opcode == IL_OPCODE::LANE_ID)
    {
        // Each later instance numbers its lanes on from where the one before ended.
        uint32_t pass = 0;
        for (const SLanes lanes : scope.Instances(value))
        {
            (void)lanes;
            TARN_TRY(EmitOp27(target, {}));
            if (pass > 0)
            {
                const uint32_t first = pass * (scope.IsSplit() ? 8 : GetSimdWidth());
                TARN_TRY(EmitBinary(ADD_I32, target, {}, SOperandRecord(value), ImmediateBits(first)));
            }
            ++pass;
        }
    }
    else if (opcode == IL_OPCODE::READ_THREAD_HEADER_ID)
        TARN_TRY(EmitOp695(target, SOperandRecord(header)));
    else if (const SStateField* field = FindRow(g_cStateFields, opcode))
    {
        TARN_TRY(EmitUnary(READ_STATE_FIELD, target, {}, ImmediateBits(field->mask)));
        if (field->shift != 0)
            TARN_TRY(EmitBinary(SHR, target, {}, SOperandRecord(value), ImmediateBits(field->shift)));
    }
    else
        scope.UpdateOkBit(true);
    if (il.IsPredicated())
        TARN_TRY(EmitMov(Masked(result, WriteMaskOf(il), result.GetPredicate()), {}, SOperandRecord(unpredicated), IR_TYPE::U32));
    return StoreDestination(result);
}

ErrorCode CSimdTranslatorLoomA::TranslateLaneBallot(const CShaderInstruction& il, CIRInstructionList& block)
{
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    CTemporary value(scope), result(scope);
    TARN_TRY(LoadSource(0, value, true));
    TARN_TRY(PrepareDestination(0, result, nullptr));
    CTemporary isSet(scope, {.components = 1});
    SEmitModifiers notZero;
    notZero.comparison = IL_COMPARISON::NOT_EQUAL;
    TARN_TRY(EmitCompare(CMP_U32, Masked(isSet, 0x1), notZero, SourceOf(il, 0, value), ImmediateBits(0)));
    return StoreLaneMask(*this, result, isSet);
}

ErrorCode CSimdTranslatorLoomA::TranslateLaneShuffle(const CShaderInstruction& il, CIRInstructionList& block)
{
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    // Another lane's value is read within one instance only.
    scope.UpdateOkBit(GetSimdRegisterMap().GetInstanceCount() != 1);
    CTemporary value(scope), lane(scope), offset(scope), result(scope);
    TARN_TRY(LoadSources({&value, &lane}, true));
    TARN_TRY(PrepareDestination(0, result, nullptr));
    const uint32_t mask = WriteMaskOf(il);
    TARN_TRY(EmitBinary(SHL, Masked(offset, mask), {}, SourceOf(il, 1, lane), ImmediateBits(2)));
    COperandRef target = Masked(result, mask);
    target.saturates = il.GetDestinationRegister(0).saturate;
    TARN_TRY(EmitBinary(LANE_SHUFFLE, target, {}, SourceOf(il, 0, value), SOperandRecord(offset)));
    return StoreDestination(result);
}

ErrorCode CSimdTranslatorLoomA::TranslateLaneShuffleDown(const CShaderInstruction& il, CIRInstructionList& block)
{
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    scope.UpdateOkBit(GetSimdRegisterMap().GetInstanceCount() != 1);
    CTemporary low(scope), high(scope), distance(scope), offset(scope), result(scope);
    TARN_TRY(LoadSources({&low, &high, &distance}, true));
    TARN_TRY(PrepareDestination(0, result, nullptr));
    const uint32_t mask = WriteMaskOf(il);
    const COperandRef lane = Masked(offset, mask);
    // The byte offset of lane (own lane + distance), counting on into the second source past the first one's last lane.
    TARN_TRY(EmitOp27(lane, {}));
    TARN_TRY(EmitBinary(ADD_I32, lane, {}, SOperandRecord(offset), SourceOf(il, 2, distance)));
    TARN_TRY(EmitBinary(SHL, lane, {}, SOperandRecord(offset), ImmediateBits(2)));
    COperandRef target = Masked(result, mask);
    target.saturates = il.GetDestinationRegister(0).saturate;
    TARN_TRY(EmitIndirectPairRead(target, SourceOf(il, 0, low), SourceOf(il, 1, high), SOperandRecord(offset)));
    return StoreDestination(result);
}

} // namespace TARN
