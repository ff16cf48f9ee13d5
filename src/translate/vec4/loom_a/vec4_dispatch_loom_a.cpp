// The LoomA vec4 dispatcher: the IL opcodes that the generic vec4 dispatcher doesn't know, each a row of one table; every
// other opcode goes on to the generic dispatcher. The handlers it reaches are virtual where a later generation replaces
// them, so a later dispatcher that falls back here runs that generation's handler.
#include "il/instruction_list.h"
#include "translate/vec4/loom_a/vec4_translator_loom_a.h"

#include <tarn/shader_instruction.h>

#include <algorithm>

namespace TARN
{
namespace
{

using V = CVec4TranslatorLoomA;
using RowHandler = ErrorCode (*)(V&, const CShaderInstruction&, CIRInstructionList&);

// One row of the dispatch table. The handler is a plain function pointer, so each function
// template below binds its extra arguments at compile time and leaves the same three parameters.
struct SLoomARow
{
    IL_OPCODE opcode;
    RowHandler handler;
};

// Binds the IR opcode and its number of sources: the MAD_F64 row becomes TranslateAlu64(il,
// VEC4_MAD_F64, 3, block). The count is written by hand in the table and must fit the opcode.
template <IR_OPCODE Opcode, uint32_t Sources>
ErrorCode Alu64(V& translator, const CShaderInstruction& il, CIRInstructionList& block)
{
    return translator.TranslateAlu64(il, Opcode, Sources, block);
}

// The conversions from 64-bit values to 32-bit ones go through a translator method of their own,
// which needs no source count.
template <IR_OPCODE Opcode>
ErrorCode Narrowing(V& translator, const CShaderInstruction& il, CIRInstructionList& block)
{
    return translator.TranslateAlu64Narrowing(il, Opcode, block);
}

// Division and reciprocal share one translator method and differ only in the opcode bound here.
template <IR_OPCODE Opcode>
ErrorCode DoubleDivide(V& translator, const CShaderInstruction& il, CIRInstructionList& block)
{
    return translator.TranslateDoubleDivide(il, Opcode, block);
}

// False is the direction from RGB to YCbCr, and true the way back.
template <bool IsInverse>
ErrorCode ColorConversion(V& translator, const CShaderInstruction& il, CIRInstructionList& block)
{
    return translator.TranslateColorConversion(il, IsInverse, block);
}

/// A conversion to 16-bit floats with its own rounding, inside the markers that the stage layer puts around it.
ErrorCode MarkedUnary(V& translator, const CShaderInstruction& il, CIRInstructionList& block)
{
    CInstructionTranslator* owner = translator.GetOwner();
    // The conversion must be emitted between the two markers, so the order of these three calls
    // matters. The first failure is returned at once.
    TARN_TRY(owner->EmitMarkerBefore(il, block));
    TARN_TRY(translator.TranslateUnaryGroup(il, block));
    return owner->EmitMarkerAfter(il, block);
}

/// A handler of this class or of a level below it.
template <auto Handler>
ErrorCode Plain(V& translator, const CShaderInstruction& il, CIRInstructionList& block)
{
    // A call through a pointer to a virtual member still picks the override of the object's real
    // class, so one table serves later generations too. The `auto` parameter is needed because a
    // pointer to an inherited member has the type of the base class that declares it.
    return (translator.*Handler)(il, block);
}

// Has a row in the table so that the opcode fails with this message instead of going on to the
// generic dispatcher.
ErrorCode Refused(V&, const CShaderInstruction&, CIRInstructionList&)
{
    return TARN_FAIL("a conditional return from an interface body");
}

// The rows are searched from the top and the first match wins, so their order is free as long as
// no opcode appears twice; a second row would never be reached. Of the conversions to 16-bit
// floats, the three with a rounding suffix go through the markers, and the plain F32_TO_F16 does
// not.
constexpr SLoomARow g_cLoomARows[] = {
    {IL_OPCODE::MOV_F64, &Alu64<IR_OPCODE::VEC4_MOV_F64, 1>},
    {IL_OPCODE::SELECT_F64, &Plain<&V::TranslateAlu64WithFlag>},
    {IL_OPCODE::SWAP_IF, &Plain<&V::TranslateSwap>},
    {IL_OPCODE::ADD_F64, &Alu64<IR_OPCODE::VEC4_ADD_F64, 2>},
    {IL_OPCODE::MUL_F64, &Alu64<IR_OPCODE::VEC4_MUL_F64, 2>},
    {IL_OPCODE::MAD_F64, &Alu64<IR_OPCODE::VEC4_MAD_F64, 3>},
    {IL_OPCODE::DIV_F64, &DoubleDivide<IR_OPCODE::VEC4_DIV_F64>},
    {IL_OPCODE::RCP_F64, &DoubleDivide<IR_OPCODE::VEC4_RCP_F64>},
    {IL_OPCODE::MIN_F64, &Alu64<IR_OPCODE::VEC4_MIN_F64, 2>},
    {IL_OPCODE::MAX_F64, &Alu64<IR_OPCODE::VEC4_MAX_F64, 2>},
    {IL_OPCODE::F32_TO_F16_RTZ, &MarkedUnary},
    {IL_OPCODE::F32_TO_F16, &Plain<&V::TranslateUnaryGroup>},
    {IL_OPCODE::F32_TO_F16_RTP, &MarkedUnary},
    {IL_OPCODE::F32_TO_F16_RTN, &MarkedUnary},
    {IL_OPCODE::F16_TO_F32, &Plain<&V::TranslateUnaryGroup>},
    {IL_OPCODE::ADD_CARRY_U32, &Plain<&V::TranslateTwoResultGroup>},
    {IL_OPCODE::SUB_BORROW_U32, &Plain<&V::TranslateTwoResultGroup>},
    {IL_OPCODE::FIRST_BIT_HIGH_U32, &Plain<&V::TranslateUnaryGroup>},
    {IL_OPCODE::FIRST_BIT_LOW, &Plain<&V::TranslateUnaryGroup>},
    {IL_OPCODE::FIRST_BIT_HIGH_I32, &Plain<&V::TranslateUnaryGroup>},
    {IL_OPCODE::SHL_I32, &Plain<&V::TranslateBinaryGroup>},
    {IL_OPCODE::ASR_I32, &Plain<&V::TranslateBinaryGroup>},
    {IL_OPCODE::BITFIELD_EXTRACT_U32, &Plain<&V::TranslateBitfieldExtract>},
    {IL_OPCODE::BITFIELD_EXTRACT_I32, &Plain<&V::TranslateBitfieldExtract>},
    {IL_OPCODE::COUNT_BITS, &Plain<&V::TranslateUnaryGroup>},
    {IL_OPCODE::REVERSE_BITS, &Plain<&V::TranslateUnaryGroup>},
    {IL_OPCODE::BITFIELD_INSERT, &Plain<&V::TranslateBitfieldInsert>},
    {IL_OPCODE::F64_TO_F32, &Narrowing<IR_OPCODE::VEC4_F64_TO_F32>},
    {IL_OPCODE::F64_TO_U32, &Narrowing<IR_OPCODE::VEC4_F64_TO_U32>},
    {IL_OPCODE::F64_TO_I32, &Narrowing<IR_OPCODE::VEC4_F64_TO_I32>},
    {IL_OPCODE::F32_TO_F64, &Alu64<IR_OPCODE::VEC4_F32_TO_F64, 1>},
    {IL_OPCODE::U32_TO_F64, &Alu64<IR_OPCODE::VEC4_U32_TO_F64, 1>},
    {IL_OPCODE::I32_TO_F64, &Alu64<IR_OPCODE::VEC4_I32_TO_F64, 1>},
    {IL_OPCODE::CMP_F64, &Plain<&V::TranslateCompare64>},
    {IL_OPCODE::CALL_INTERFACE, &Plain<&V::TranslateInterfaceCall>},
    {IL_OPCODE::LABEL_BODY, &Plain<&V::TranslateLabelledCall>},
    {IL_OPCODE::RETURN_BODY, &Plain<&V::TranslateInterfaceBodyReturn>},
    {IL_OPCODE::RETURN_BODY_IF, &Refused},
    {IL_OPCODE::LOAD_TEMP_ARRAY, &Plain<&V::TranslateMemoryArrayLoad>},
    {IL_OPCODE::STORE_TEMP_ARRAY, &Plain<&V::TranslateMemoryArrayStore>},
    {IL_OPCODE::MASKED_SAD, &Plain<&V::TranslateMaskedByteDifferenceSum>},
    {IL_OPCODE::RGB_TO_YCBCR, &ColorConversion<false>},
    {IL_OPCODE::YCBCR_TO_RGB, &ColorConversion<true>},
};

} // namespace

// Looks the opcode up in the table and runs its handler, or hands the instruction on by index. The
// instructions that the handler emits go into `block`, and its error code is returned unchanged.
ErrorCode CVec4TranslatorLoomA::TranslateInstruction(uint32_t index, const CShaderInstructionList& list,
                                                     CIRInstructionList& block)
{
    const CShaderInstruction* il = nullptr;
    // An index that the list rejects returns here, before the null pointer could be read.
    TARN_TRY(list.GetInstructionAt(index, il));
    // The projection compares the opcode member of each row, so the search needs no lambda.
    const auto* row = std::ranges::find(g_cLoomARows, il->GetOpcode(), &SLoomARow::opcode);
    // The qualified name calls the base version directly. An ordinary virtual call would come back
    // to this method, or to an override of it, and recurse without end.
    if (row == std::end(g_cLoomARows))
        return CVec4TranslatorEx::TranslateInstruction(index, list, block);
    // Passing `*this` keeps the object's real class, on which the virtual handlers depend.
    return row->handler(*this, *il, block);
}

} // namespace TARN
