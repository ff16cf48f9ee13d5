// LoomA's vec4 swap and bit-field handlers. OpenGL defines a bit field of width 32 or more as the whole value shifted by the
// offset, which the hardware forms don't give: there the field is built from a compare and shifts.
//
// A predicated instruction computes into work registers first and then moves the result under the predicate, so that the
// lanes that the predicate leaves keep their old values.
#include "compiler/shader/shader.h"
#include "compiler/target/client.h"
#include "ir/builder.h"
#include "ir/kinds/vec4_alu/vec4_alu_instruction.h"
#include "ir/kinds/vec4_compare/vec4_select_instruction.h"
#include "translate/vec4/loom_a/register_tokens.h"
#include "translate/vec4/loom_a/vec4_translator_loom_a.h"

#include <tarn/shader_instruction.h>

namespace TARN
{

using namespace Vec4Tokens;

namespace
{

/// The widths from which OpenGL's field is the whole shifted value.
constexpr uint32_t g_cFullWidth = 32;

} // namespace

/// Source register `source` with the swizzle and modifiers of its IL token.
SShaderSourceRegisterToken CVec4TranslatorLoomA::LoadedSource(const CShaderInstruction& il, uint32_t source)
{
    SShaderSourceRegisterToken token = il.GetSourceRegister(source);
    // The handlers read IL source n back from bank register (0, n), so TranslateSourceOperand must
    // have run for that source before this token is used.
    token.number = GetVec4RegisterMap().GetBankRegister(0, source);
    return token;
}

/// Destination `destination`'s token, naming the register `number`.
SShaderDestinationRegisterToken CVec4TranslatorLoomA::ResultToken(const CShaderInstruction& il, uint32_t destination,
                                                                  uint32_t number)
{
    SShaderDestinationRegisterToken token = il.GetDestinationRegister(destination);
    // The IL write mask stays on the token, so a write to a work register covers the same channels
    // as the final write.
    token.number = number;
    return token;
}

// Copies `value` into the grid register that the store of `destination` takes its result from, in
// the lanes that the predicate enables. The other lanes keep what the register holds, so
// LoadDestinationOperand must have put the old value there first.
ErrorCode CVec4TranslatorLoomA::MoveUnderPredicate(const CShaderInstruction& il, uint32_t destination, uint32_t value,
                                                   CIRInstructionList& block)
{
    // The predicate is loaded into flag register 0, the same one that the compares of the swap and
    // of the extract write. Whatever depends on such a compare must therefore be emitted before
    // this call.
    TARN_TRY(LoadPredicate(0, il, 0, block));
    SShaderSourceRegisterToken predicate = il.GetPredicateRegister();
    predicate.number = GetVec4RegisterMap().GetFlagRegister(0);
    SShaderDestinationRegisterToken result = ResultToken(il, destination, GetVec4RegisterMap().GetGridRegister(destination, 0));
    return EmitAluWithPredicate(block, IR_OPCODE::VEC4_MOV, result, &predicate, Source(value), g_cInitShaderSourceRegisterToken,
                                g_cInitShaderSourceRegisterToken, g_cInitShaderSourceRegisterToken);
}

// Source 0 decides per channel: where it is nonzero, destination 0 gets source 2 and destination 1
// gets source 1; where it is zero, each destination gets the source of the other case. With 5 in
// source 1 and 9 in source 2, a condition of 1 gives 9 and 5, a condition of 0 gives 5 and 9.
ErrorCode CVec4TranslatorLoomA::TranslateSwap(const CShaderInstruction& il, CIRInstructionList& block)
{
    SHADER_MASK mask = il.GetDestinationRegister(0).writeMask;
    for (uint32_t source = 0; source < 3; ++source)
        TARN_TRY(TranslateSourceOperand(0, il, source, &mask, block));
    const bool isPredicated = il.IsPredicated();
    for (uint32_t destination = 0; destination < 2; ++destination)
    {
        // The stores at the end pass the full mask, so channels or lanes that the swap doesn't
        // write must already hold their old values.
        if (isPredicated || il.GetDestinationRegister(destination).writeMask != SHADER_MASK::XYZW)
            TARN_TRY(LoadDestinationOperand(0, il, destination, block));
    }

    CVec4RegisterMap& map = GetVec4RegisterMap();
    const uint32_t flag = map.GetFlagRegister(0);
    const auto plain = [&](uint32_t source) {
        return IRRegister(map.GetBankRegister(0, source)).Channels(static_cast<uint8_t>(il.GetSourceRegister(source).swizzle));
    };
    CRefPtr<CIRVec4SelectInstruction> compare;
    // The compare is an integer one, so it tests the bits: 0x80000000, which is minus zero as a
    // float, counts as nonzero.
    TARN_TRY(CreateVec4SelectInstruction(compare, block.Pool(), IR_OPCODE::VEC4_CMP_I32, GetPlatform(), GetExecutionWidth()));
    TARN_TRY(CIRSource(plain(0)).Fill(*compare, 0));
    TARN_TRY(CIRSource(IRImmediate(0u)).Fill(*compare, 1));
    compare->FlagDestination().SetRegister(flag);
    compare->SetCondition(IL_COMPARISON::NOT_EQUAL);
    TARN_TRY(block.AppendInstruction(std::move(compare)));

    // Destination 0 goes through a work register, so that the second select still reads the sources unchanged where a
    // destination is also a source; a predicated swap moves both results under the predicate at the end.
    const uint32_t first = map.GetPairTableRegister(0, 0);
    // Without a predicate, destination 1 can be written in place, because no step after the second
    // select reads the sources.
    const uint32_t second = isPredicated ? map.GetPairTableRegister(0, 1) : map.GetGridRegister(1, 0);
    // On a select the flag doesn't switch lanes off: it picks the first operand where it is set
    // and the second where it is clear.
    const CIRBuilder select = CIRBuilder(block, GetPlatform()).Width(GetExecutionWidth()).Rows(1).Predicate(IRFlag(flag));
    const auto masked = [&](uint32_t number, uint32_t destination) {
        return IRRegister(number)
            .Channels(static_cast<uint8_t>(il.GetDestinationRegister(destination).writeMask))
            .Typed(IR_TYPE::F32);
    };
    TARN_TRY(select.Vec4Alu(IR_OPCODE::VEC4_SELECT, masked(first, 0), {plain(2), plain(1)}));
    // The flag is the same as for the first select and the operands change places, so the two
    // destinations never take the same source in a channel.
    TARN_TRY(select.Vec4Alu(IR_OPCODE::VEC4_SELECT, masked(second, 1), {plain(1), plain(2)}));
    if (isPredicated)
    {
        // Both selects are done with flag register 0 by now, so the predicate may replace the
        // compare result in it.
        TARN_TRY(MoveUnderPredicate(il, 0, first, block));
        TARN_TRY(MoveUnderPredicate(il, 1, second, block));
    }
    else
    {
        // The work register was written in the masked channels alone. The move has the same mask,
        // so the old channels loaded into the grid register survive.
        TARN_TRY(CIRBuilder(block, GetPlatform())
                     .Width(GetExecutionWidth())
                     .Rows(1)
                     .Vec4Alu(IR_OPCODE::VEC4_MOV, masked(map.GetGridRegister(0, 0), 0), {IRRegister(first)}));
    }
    TARN_TRY(TranslateDestinationOperand(0, il, 0, block, SHADER_MASK::XYZW));
    return TranslateDestinationOperand(0, il, 1, block, SHADER_MASK::XYZW);
}

// Source 0 is the width, source 1 the offset and source 2 the value. Width 8 and offset 4 take
// 0xBC out of 0xABCD. For an OpenGL shader two complementary writes make up the result: the
// extract for widths below 32 and a plain shift for the rest.
ErrorCode CVec4TranslatorLoomA::TranslateBitfieldExtract(const CShaderInstruction& il, CIRInstructionList& block)
{
    const IL_OPCODE opcode = il.GetOpcode();
    if (opcode != IL_OPCODE::BITFIELD_EXTRACT_U32 && opcode != IL_OPCODE::BITFIELD_EXTRACT_I32)
        return TARN_FAIL("a bit-field opcode of another form");
    const bool isSigned = opcode == IL_OPCODE::BITFIELD_EXTRACT_I32;
    const IR_OPCODE extract = isSigned ? IR_OPCODE::VEC4_BITFIELD_EXTRACT_I32 : IR_OPCODE::VEC4_BITFIELD_EXTRACT_U32;
    for (uint32_t source = 0; source < 3; ++source)
    {
        // A load may narrow the mask it is given, so each source starts again from the full write
        // mask.
        SHADER_MASK mask = il.GetDestinationRegister(0).writeMask;
        TARN_TRY(TranslateSourceOperand(0, il, source, &mask, block));
    }
    const bool isPredicated = il.IsPredicated();
    if (isPredicated || il.GetDestinationRegister(0).writeMask != SHADER_MASK::XYZW)
        TARN_TRY(LoadDestinationOperand(0, il, 0, block));

    CVec4RegisterMap& map = GetVec4RegisterMap();
    const uint32_t result = map.GetGridRegister(0, 0);
    const SShaderSourceRegisterToken none = g_cInitShaderSourceRegisterToken;
    SShaderSourceRegisterToken flag = Source(map.GetFlagRegister(0));
    const CShader* shader = GetShader();
    // Without a shader there is no client to ask, and the single hardware extract is used.
    if (!shader || shader->GetClient() != CLIENT::OPENGL)
    {
        SShaderSourceRegisterToken predicate = il.GetPredicateRegister();
        predicate.number = flag.number;
        // No compare needs flag register 0 on this path, so the predicate sits directly on the
        // extract and no work register is needed.
        if (isPredicated)
            TARN_TRY(LoadPredicate(0, il, 0, block));
        TARN_TRY(EmitAluWithPredicate(block, extract, ResultToken(il, 0, result), isPredicated ? &predicate : nullptr,
                                      LoadedSource(il, 0), LoadedSource(il, 1), LoadedSource(il, 2), none));
        return TranslateDestinationOperand(0, il, 0, block, SHADER_MASK::XYZW);
    }

    // Where the width is below 32 the extract; elsewhere the value shifted right by the offset.
    SShaderDestinationRegisterToken below = Destination(flag.number);
    // With the predicate type the compare writes its result to the flag register instead of a
    // value register.
    below.type = IL_REGISTER_TYPE::PREDICATE;
    // The compare is unsigned, so a width with its top bit set, such as 0xFFFFFFFF, counts as 32
    // or more.
    TARN_TRY(EmitCompare(block, IR_OPCODE::VEC4_CMP_U32, IL_COMPARISON::LESS, below, LoadedSource(il, 0), g_cFullWidth));
    // The compare occupies flag register 0, so a predicated extract can't be predicated directly:
    // it collects its result in a work register until both writes are done.
    const uint32_t value = isPredicated ? map.GetPairTableRegister(0, 0) : result;
    TARN_TRY(EmitAluWithPredicate(block, extract, ResultToken(il, 0, value), &flag, LoadedSource(il, 0), LoadedSource(il, 1),
                                  LoadedSource(il, 2), none));
    SShaderSourceRegisterToken notBelow = flag;
    notBelow.negate = 1;
    // The inverted flag covers exactly the channels that the extract left. With width 32 and
    // offset 4, 0x80000000 becomes 0x08000000 unsigned and 0xF8000000 signed, where the arithmetic
    // shift repeats the sign bit.
    TARN_TRY(EmitAluWithPredicate(block, isSigned ? IR_OPCODE::VEC4_ASR : IR_OPCODE::VEC4_SHR, ResultToken(il, 0, value),
                                  &notBelow, LoadedSource(il, 2), LoadedSource(il, 1), none, none));
    if (isPredicated)
        TARN_TRY(MoveUnderPredicate(il, 0, value, block));
    return TranslateDestinationOperand(0, il, 0, block, SHADER_MASK::XYZW);
}

// Source 0 is the width, source 1 the offset, and sources 2 and 3 are the values that are
// combined. For an OpenGL shader the field mask is computed step by step and handed to a merge, in
// place of the width and offset that the one-step insert takes.
ErrorCode CVec4TranslatorLoomA::TranslateBitfieldInsert(const CShaderInstruction& il, CIRInstructionList& block)
{
    for (uint32_t source = 0; source < 4; ++source)
    {
        SHADER_MASK mask = il.GetDestinationRegister(0).writeMask;
        TARN_TRY(TranslateSourceOperand(0, il, source, &mask, block));
    }
    const bool isPredicated = il.IsPredicated();
    if (isPredicated || il.GetDestinationRegister(0).writeMask != SHADER_MASK::XYZW)
        TARN_TRY(LoadDestinationOperand(0, il, 0, block));

    CVec4RegisterMap& map = GetVec4RegisterMap();
    // Pair table register (0, 0) holds the field mask on the OpenGL path, so a predicated result
    // waits in (0, 1).
    const uint32_t result = isPredicated ? map.GetPairTableRegister(0, 1) : map.GetGridRegister(0, 0);
    const SShaderSourceRegisterToken none = g_cInitShaderSourceRegisterToken;
    const CShader* shader = GetShader();
    if (!shader || shader->GetClient() != CLIENT::OPENGL)
    {
        TARN_TRY(EmitAluWithPredicate(block, IR_OPCODE::VEC4_BITFIELD_INSERT, ResultToken(il, 0, result), nullptr,
                                      LoadedSource(il, 0), LoadedSource(il, 1), LoadedSource(il, 2), LoadedSource(il, 3)));
    }
    else
    {
        // The field's mask: all ones where the width is below 32, shifted by the width, inverted, shifted by the offset.
        const uint32_t fieldMask = map.GetPairTableRegister(0, 0);
        // The destination here is a value register, so each channel receives all ones or zero.
        // Width 8 and offset 4 go through 0xFFFFFFFF, 0xFFFFFF00, 0x000000FF and 0x00000FF0.
        TARN_TRY(EmitCompare(block, IR_OPCODE::VEC4_CMP_U32, IL_COMPARISON::LESS, Destination(fieldMask), LoadedSource(il, 0),
                             g_cFullWidth));
        // Zero stays zero under any shift count, so a width of 32 or more drops out here and the
        // inversion yields all ones. With offset 4 the mask ends as 0xFFFFFFF0. A width of 0
        // leaves all ones, which invert to an empty mask.
        TARN_TRY(EmitAlu(block, IR_OPCODE::VEC4_SHL, Destination(fieldMask), Source(fieldMask), LoadedSource(il, 0), 0));
        TARN_TRY(EmitAlu(block, IR_OPCODE::VEC4_NOT, Destination(fieldMask), Source(fieldMask), none, 0));
        TARN_TRY(EmitAlu(block, IR_OPCODE::VEC4_SHL, Destination(fieldMask), Source(fieldMask), LoadedSource(il, 1), 0));
        TARN_TRY(EmitAluWithPredicate(block, IR_OPCODE::VEC4_BITFIELD_MERGE, ResultToken(il, 0, result), nullptr,
                                      Source(fieldMask), LoadedSource(il, 2), LoadedSource(il, 3), none));
    }
    // Neither path above applied the predicate, so it takes effect here, over the old value loaded
    // at the start.
    if (isPredicated)
        TARN_TRY(MoveUnderPredicate(il, 0, result, block));
    return TranslateDestinationOperand(0, il, 0, block, SHADER_MASK::XYZW);
}

} // namespace TARN
