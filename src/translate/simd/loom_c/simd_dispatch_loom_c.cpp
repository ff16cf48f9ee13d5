// The LoomC dispatcher: the rows of the 64-bit integer opcodes in the IL-to-IR table, and the routes that LoomC adds to those
// of LoomB.
#include "il/instruction_list.h"
#include "ir/temporaries/emit_scope.h"
#include "translate/simd/loom_c/simd_translator_loom_c.h"
#include "translate/simd/opcode_routes.h"

#include <tarn/shader_instruction.h>

namespace TARN
{
namespace
{

/// The 64-bit integer opcodes of LoomC's ALU.
constexpr SOpcodePair g_cLoomCOpcodes[] = {
    {IL_OPCODE::ADD_I64, IR_OPCODE::ADD_I64},       {IL_OPCODE::CMP_I64, IR_OPCODE::CMP_I64},
    {IL_OPCODE::SUB_U64, IR_OPCODE::SUB_U64},       {IL_OPCODE::CMP_U64, IR_OPCODE::CMP_U64},
    {IL_OPCODE::MOV_I64, IR_OPCODE::MOV_I64},       {IL_OPCODE::SELECT_I64, IR_OPCODE::SELECT_NONZERO_I64},
    {IL_OPCODE::MAX_I64, IR_OPCODE::MAX_I64},       {IL_OPCODE::MIN_I64, IR_OPCODE::MIN_I64},
    {IL_OPCODE::ADD_U64, IR_OPCODE::ADD_U64},       {IL_OPCODE::MAX_U64, IR_OPCODE::MAX_U64},
    {IL_OPCODE::MIN_U64, IR_OPCODE::MIN_U64},       {IL_OPCODE::AND_I64, IR_OPCODE::AND_I64},
    {IL_OPCODE::NOT_I64, IR_OPCODE::NOT_I64},       {IL_OPCODE::OR_I64, IR_OPCODE::OR_I64},
    {IL_OPCODE::ASR_I64, IR_OPCODE::ASR_I64},       {IL_OPCODE::SHL_I64, IR_OPCODE::SHL_I64},
    {IL_OPCODE::SHR_I64, IR_OPCODE::SHR_I64},       {IL_OPCODE::XOR_I64, IR_OPCODE::XOR_I64},
    {IL_OPCODE::I32_TO_I64, IR_OPCODE::I32_TO_I64}, {IL_OPCODE::U32_TO_I64, IR_OPCODE::U32_TO_I64},
    {IL_OPCODE::I16_TO_I64, IR_OPCODE::I16_TO_I64}, {IL_OPCODE::U16_TO_I64, IR_OPCODE::U16_TO_I64},
    {IL_OPCODE::I8_TO_I64, IR_OPCODE::I8_TO_I64},   {IL_OPCODE::U8_TO_I64, IR_OPCODE::U8_TO_I64},
    {IL_OPCODE::I32_TO_U64, IR_OPCODE::I32_TO_U64}, {IL_OPCODE::U32_TO_U64, IR_OPCODE::U32_TO_U64},
    {IL_OPCODE::I16_TO_U64, IR_OPCODE::I16_TO_U64}, {IL_OPCODE::U16_TO_U64, IR_OPCODE::U16_TO_U64},
    {IL_OPCODE::I8_TO_U64, IR_OPCODE::I8_TO_U64},   {IL_OPCODE::U8_TO_U64, IR_OPCODE::U8_TO_U64},
    {IL_OPCODE::I64_TO_I32, IR_OPCODE::I64_TO_I32}, {IL_OPCODE::I64_TO_U32, IR_OPCODE::I64_TO_U32},
    {IL_OPCODE::I64_TO_I16, IR_OPCODE::I64_TO_I16}, {IL_OPCODE::I64_TO_U16, IR_OPCODE::I64_TO_U16},
    {IL_OPCODE::I64_TO_I8, IR_OPCODE::I64_TO_I8},   {IL_OPCODE::I64_TO_U8, IR_OPCODE::I64_TO_U8},
    {IL_OPCODE::U64_TO_I32, IR_OPCODE::U64_TO_I32}, {IL_OPCODE::U64_TO_U32, IR_OPCODE::U64_TO_U32},
    {IL_OPCODE::U64_TO_I16, IR_OPCODE::U64_TO_I16}, {IL_OPCODE::U64_TO_U16, IR_OPCODE::U64_TO_U16},
    {IL_OPCODE::U64_TO_I8, IR_OPCODE::U64_TO_I8},   {IL_OPCODE::U64_TO_U8, IR_OPCODE::U64_TO_U8},
    {IL_OPCODE::U64_TO_I64, IR_OPCODE::U64_TO_I64}, {IL_OPCODE::I64_TO_U64, IR_OPCODE::I64_TO_U64},
    {IL_OPCODE::F32_TO_I64, IR_OPCODE::F32_TO_I64}, {IL_OPCODE::F32_TO_U64, IR_OPCODE::F32_TO_U64},
    {IL_OPCODE::I64_TO_F32, IR_OPCODE::I64_TO_F32}, {IL_OPCODE::U64_TO_F32, IR_OPCODE::U64_TO_F32},
    {IL_OPCODE::F64_TO_I64, IR_OPCODE::F64_TO_I64}, {IL_OPCODE::F64_TO_U64, IR_OPCODE::F64_TO_U64},
    {IL_OPCODE::I64_TO_F64, IR_OPCODE::I64_TO_F64}, {IL_OPCODE::U64_TO_F64, IR_OPCODE::U64_TO_F64},
};

} // namespace

// One row covers a run of IL opcodes, so a group with the same treatment takes one line. The run
// follows the numeric order of IL_OPCODE, not the order of g_cLoomCOpcodes. MIN_I64, for instance,
// is named in no row and gets its route from lying between MAX_I64 and AND_I64. Moving an
// enumerator, or adding one inside a run, changes routes without any change here.
struct CSimdTranslatorLoomC::SDispatchRow
{
    ROUTE route;
    IL_OPCODE first;
    // The last opcode belongs to the run: a row for a single opcode names it as both first and
    // last.
    IL_OPCODE last;
    // Read on the HANDLER route alone; the rows of the other routes leave it null, because
    // TranslateInstruction calls their functions by name.
    Handler handler;
};

// Turns the rows into a lookup by opcode. No row names INHERITED: that route comes from the
// default value of SDispatchEntry, so an opcode without a row goes on to LoomB. A new opcode that
// LoomB can't translate therefore needs a row here as well as its pair in g_cLoomCOpcodes.
const CSimdTranslatorLoomC::SDispatchEntry& CSimdTranslatorLoomC::FindDispatchEntry(IL_OPCODE opcode)
{
    // The handlers are reached through the operation table, so a later class's own handler takes these routes too.
    static constexpr SDispatchRow s_rows[] = {
        {ROUTE::HANDLER, IL_OPCODE::ADD_I64, IL_OPCODE::ADD_I64, &CSimdTranslatorLoomC::TranslateDoubleBinary},
        {ROUTE::HANDLER, IL_OPCODE::SUB_U64, IL_OPCODE::SUB_U64, &CSimdTranslatorLoomC::TranslateDoubleBinary},
        {ROUTE::HANDLER, IL_OPCODE::MAX_I64, IL_OPCODE::AND_I64, &CSimdTranslatorLoomC::TranslateDoubleBinary},
        {ROUTE::HANDLER, IL_OPCODE::OR_I64, IL_OPCODE::XOR_I64, &CSimdTranslatorLoomC::TranslateDoubleBinary},
        {ROUTE::HANDLER, IL_OPCODE::CMP_I64, IL_OPCODE::CMP_I64, &CSimdTranslatorLoomC::TranslateDoubleCompare},
        {ROUTE::HANDLER, IL_OPCODE::CMP_U64, IL_OPCODE::CMP_U64, &CSimdTranslatorLoomC::TranslateDoubleCompare},
        {ROUTE::HANDLER, IL_OPCODE::MOV_I64, IL_OPCODE::MOV_I64, &CSimdTranslatorLoomC::TranslateDoubleMove},
        {ROUTE::HANDLER, IL_OPCODE::NOT_I64, IL_OPCODE::NOT_I64, &CSimdTranslatorLoomC::TranslateDoubleMove},
        {ROUTE::HANDLER, IL_OPCODE::U64_TO_I64, IL_OPCODE::U64_TO_I64, &CSimdTranslatorLoomC::TranslateDoubleMove},
        {ROUTE::HANDLER, IL_OPCODE::I64_TO_U64, IL_OPCODE::I64_TO_U64, &CSimdTranslatorLoomC::TranslateDoubleMove},
        {ROUTE::HANDLER, IL_OPCODE::F64_TO_I64, IL_OPCODE::U64_TO_F64, &CSimdTranslatorLoomC::TranslateDoubleMove},
        {ROUTE::HANDLER, IL_OPCODE::SELECT_I64, IL_OPCODE::SELECT_I64, &CSimdTranslatorLoomC::TranslateDoubleConditionalMove},
        {ROUTE::HANDLER, IL_OPCODE::I32_TO_I64, IL_OPCODE::U8_TO_U64, &CSimdTranslatorLoomC::TranslateNarrowToDouble},
        {ROUTE::HANDLER, IL_OPCODE::F32_TO_I64, IL_OPCODE::F32_TO_I64, &CSimdTranslatorLoomC::TranslateNarrowToDouble},
        {ROUTE::HANDLER, IL_OPCODE::F32_TO_U64, IL_OPCODE::F32_TO_U64, &CSimdTranslatorLoomC::TranslateNarrowToDouble},
        {ROUTE::HANDLER, IL_OPCODE::I64_TO_I32, IL_OPCODE::U64_TO_U8, &CSimdTranslatorLoomC::TranslateDoubleToNarrow},
        {ROUTE::HANDLER, IL_OPCODE::I64_TO_F32, IL_OPCODE::I64_TO_F32, &CSimdTranslatorLoomC::TranslateDoubleToNarrow},
        {ROUTE::HANDLER, IL_OPCODE::U64_TO_F32, IL_OPCODE::U64_TO_F32, &CSimdTranslatorLoomC::TranslateDoubleToNarrow},
        {ROUTE::HANDLER, IL_OPCODE::ADD_F16X2, IL_OPCODE::ADD_F16X2, &CSimdTranslatorLoomC::TranslateBinaryAlu},
        {ROUTE::HANDLER, IL_OPCODE::MUL_F16X2, IL_OPCODE::MUL_F16X2, &CSimdTranslatorLoomC::TranslateBinaryAlu},
        {ROUTE::HANDLER, IL_OPCODE::MAD_F16X2, IL_OPCODE::MAD_F16X2, &CSimdTranslatorLoomC::TranslateTernaryAlu},
        {ROUTE::HANDLER, IL_OPCODE::CMP_F16X2, IL_OPCODE::CMP_F16X2, &CSimdTranslatorLoomC::TranslateCompare},
        {ROUTE::HANDLER, IL_OPCODE::GOTO, IL_OPCODE::GOTO, &CSimdTranslatorLoomC::TranslateGoto},
        {ROUTE::HANDLER, IL_OPCODE::GOTO_IF, IL_OPCODE::GOTO_IF, &CSimdTranslatorLoomC::TranslateGoto},
        {ROUTE::HANDLER, IL_OPCODE::JOIN, IL_OPCODE::JOIN, &CSimdTranslatorLoomC::TranslateJoin},
        {ROUTE::HANDLER, IL_OPCODE::SAMPLE_COUNT_F32, IL_OPCODE::SAMPLE_COUNT_F32, &CSimdTranslatorLoomC::TranslateSampleCount},
        {ROUTE::HANDLER, IL_OPCODE::SAMPLE_COUNT_U32, IL_OPCODE::SAMPLE_COUNT_U32, &CSimdTranslatorLoomC::TranslateSampleCount},
        {ROUTE::HANDLER, IL_OPCODE::SAMPLE_POSITION, IL_OPCODE::SAMPLE_POSITION, &CSimdTranslatorLoomC::TranslateTablePosition},
        {ROUTE::HANDLER, IL_OPCODE::SQRT_F64, IL_OPCODE::SQRT_F64, &CSimdTranslatorLoomC::TranslateDoubleSquareRoot},
        {ROUTE::COUNTER, IL_OPCODE::COUNTER_INCREMENT, IL_OPCODE::COUNTER_INCREMENT, nullptr},
        {ROUTE::COUNTER, IL_OPCODE::COUNTER_DECREMENT, IL_OPCODE::COUNTER_DECREMENT, nullptr},
        {ROUTE::IEEE_DIVIDE_OR_ROOT, IL_OPCODE::DIV_IEEE_F32, IL_OPCODE::DIV_IEEE_F32, nullptr},
        {ROUTE::IEEE_DIVIDE_OR_ROOT, IL_OPCODE::SQRT_IEEE_F32, IL_OPCODE::SQRT_IEEE_F32, nullptr},
        {ROUTE::PACKED_ROUNDED, IL_OPCODE::F32_TO_F16_RTZ, IL_OPCODE::F32_TO_F16_RTZ, nullptr},
        {ROUTE::PACKED_ROUNDED, IL_OPCODE::F32_TO_F16_RTP, IL_OPCODE::F32_TO_F16_RTP, nullptr},
        {ROUTE::PACKED_ROUNDED, IL_OPCODE::F32_TO_F16_RTN, IL_OPCODE::F32_TO_F16_RTN, nullptr},
        {ROUTE::PACKED, IL_OPCODE::F32_TO_F16, IL_OPCODE::F32_TO_F16, nullptr},
    };
    // Expanded at compile time, so a lookup at run time never walks the rows. The entries are
    // static, which lets the function return a reference instead of a copy.
    static constexpr auto s_entries = MakeOpcodeRoutes<SDispatchEntry>(s_rows);
    return FindOpcodeRoute(s_entries, opcode);
}

// Calls LoomA's set-up by name, passing over LoomB in the class chain. It comes first, and a
// failure there returns before this class chooses its opcode tables.
ErrorCode CSimdTranslatorLoomC::Initialize()
{
    TARN_TRY(CSimdTranslatorLoomA::Initialize());
    // Both tables are built once, on the first successful pass through here, and are then shared
    // by all translators of this class and of those derived from it. They must not depend on the
    // platform, stage or width of a single object. The two differ only in the flag given to
    // MakeIROpcodeTable.
    static const CIROpcodeTable s_plain = MakeIROpcodeTable(false, g_cLoomCOpcodes);
    static const CIROpcodeTable s_alternateCompare = MakeIROpcodeTable(true, g_cLoomCOpcodes);
    UseIROpcodes(s_plain, s_alternateCompare);
    return ErrorCode::Ok();
}

// Translates one instruction in two steps: its opcode selects an entry, and the entry's route
// selects the call. Some routes emit several instructions around one conversion, and the first
// step that fails ends the translation with its error.
ErrorCode CSimdTranslatorLoomC::TranslateInstruction(uint32_t index, const CShaderInstructionList& list,
                                                     CIRInstructionList& block)
{
    const CShaderInstruction* il = nullptr;
    // Sets `il`, which is null until then; the early return on failure keeps the opcode lookup
    // below from reading through a null pointer.
    TARN_TRY(list.GetInstructionAt(index, il));
    const SDispatchEntry& entry = FindDispatchEntry(il->GetOpcode());
    switch (entry.route)
    {
    // The class name is needed: a plain call would be virtual and come straight back to this
    // function. LoomB is given the index and the list rather than `il`, as its signature asks.
    case ROUTE::INHERITED: return CSimdTranslatorLoomB::TranslateInstruction(index, list, block);
    case ROUTE::HANDLER: return (this->*entry.handler)(*il, block);
    // Also a call by class name, so unlike the HANDLER route it doesn't reach an override in a
    // derived class.
    case ROUTE::COUNTER:
        // LoomB's counter handler itself falls back to LoomA's translation where the stage record asks for no message.
        return CSimdTranslatorLoomB::TranslateAtomicCounter(*il, block);
    // The divide can't be a HANDLER row, because it takes an IR opcode as a third argument and
    // Handler has room for two. The test below treats whatever isn't DIV_IEEE_F32 as a square
    // root, so a further opcode on this route would need a case of its own.
    case ROUTE::IEEE_DIVIDE_OR_ROOT:
        // No option of the target disables the IEEE forms here.
        return il->GetOpcode() == IL_OPCODE::DIV_IEEE_F32 ? TranslateIeeeDivide(*il, block, IR_OPCODE::DIV_IEEE_F32)
                                                          : TranslateIeeeSquareRoot(*il, block);
    // The conversion has to stand between the set and the restore, since the rounding direction
    // comes from the mode and not from the conversion itself. The mask is a bitwise AND, which
    // does no rounding, so the mode in force doesn't matter to it.
    case ROUTE::PACKED_ROUNDED:
        TARN_TRY(EmitRoundingModeSet(*il, block));
        TARN_TRY(TranslateUnaryAlu(*il, block));
        TARN_TRY(MaskResultTo16Bits(*il, block));
        return EmitRoundingModeRestore(*il, block);
    // The same conversion and mask without a change of mode, so it rounds as the thread is already
    // set to.
    case ROUTE::PACKED: TARN_TRY(TranslateUnaryAlu(*il, block)); return MaskResultTo16Bits(*il, block);
    }
    // Each enumerator returns from its own case, so this is reached only by a route value outside
    // the enumeration.
    return TARN_FAIL("unknown route");
}

// Works on destination 0 after the conversion has written it, so it must come after
// TranslateUnaryAlu. It reads the register back, clears the upper half of each written channel and
// stores it again. A channel holding 0xABCD3C00 becomes 0x00003C00, which is 1.0 as a 16-bit float
// with zeros above.
ErrorCode CSimdTranslatorLoomC::MaskResultTo16Bits(const CShaderInstruction& il, CIRInstructionList& block)
{
    // Declared before the temporaries that refer to it, so that it is destroyed after them.
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    CTemporary value(scope);
    // Under the conversion's own predicate: the lanes that it left alone keep all their bits.
    CTemporary predicate(scope, {.components = 1, .rows = 1});
    TARN_TRY(PrepareDestination(0, value, &predicate));
    // The AND runs in place, with `value` as both source and target, which is why
    // PrepareDestination has to come before it.
    TARN_TRY(EmitBinary(IR_OPCODE::AND, DestinationOf(il, 0, value), {}, SOperandRecord(value),
                        SOperandRecord::InitImmediateBits(0xFFFF)));
    return StoreDestination(value);
}

} // namespace TARN
