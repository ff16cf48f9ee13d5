// The vec4 operand layer: destinations loaded before a partial or predicated write and stored after it, the index
// registers of relative accesses, and the predicate.
//
// The IL predicate lives in a register, true in a channel that is not 0, and is written like a temporary: a write keeps
// the channels outside its mask and the lanes that do not run it. A comparison writes every channel of its flag whatever
// its mask, and a flag copy reaches every lane, so a flag would keep neither. An instruction that the predicate controls
// tests the register into a flag register first.
//
// Indexed temporary arrays and indexed outputs that live in memory are read and written by slot, through the message
// header; a relative access scales the element index into a slot offset first (a shift of 0 at width 4, 1 at width 8).
// At widths other than 8 a memory value takes two rows, which are joined before a read and split after it.
#include "translate/vec4/vec4_operand_layer.h"

#include "compiler/shader/shader.h"
#include "il/indexed_temporary_decl.h"
#include "il/opcode_properties.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "ir/kinds/grouping/combine_instruction.h"
#include "ir/kinds/grouping/split_instruction.h"
#include "ir/kinds/vec4_alu/vec4_alu_instruction.h"
#include "ir/kinds/vec4_compare/vec4_select_instruction.h"

#include <tarn/shader_instruction.h>

#include <algorithm>

namespace TARN
{

using enum IR_OPCODE;

namespace
{

/// Where the two memory files' relative reads of an old destination value part: whether every row of the spare
/// register is numbered though only row 0 is written, and whether the split carries the instruction's flags.
struct SIndexedOldValueForm
{
    bool numbersEverySpareRow;
    bool flagsTheSplit;
};

/// Loads the register that indexes destination `destination` into index temporary 0 and scales it into a slot offset in
/// `scaled`, the register that `scaledRegister` names once the index is loaded.
ErrorCode ScaleDestinationIndex(CVec4Translator& translator, CVec4OperandLayer& layer, uint8_t flags,
                                const CShaderInstruction& il, uint32_t destination, auto scaledRegister, uint32_t& scaled,
                                CIRInstructionList& block)
{
    const SShaderSourceRegisterToken& index = il.GetDestinationIndirectRegister(destination);
    const int32_t registerOffset = index.hasIndirectOffset ? il.GetDestinationIndirectRegisterOffset(destination) : 0;
    TARN_TRY(translator.LoadOperandToTemp(flags, 0, index, registerOffset, block));
    scaled = scaledRegister();
    return layer.ScaleIndex(scaled, index);
}

/// The old value of destination `destination` at memory slot `slot` plus the element index that its index register
/// gives, scaled into the destination's temporary: at width 8 one read into the temporary, else a read of two rows
/// into the spare register, split into the rows `rowOf(row)`.
ErrorCode ReadIndexedOldValue(CVec4Translator& translator, CVec4OperandLayer& layer, uint8_t flags, const CShaderInstruction& il,
                              uint32_t destination, uint32_t slot, auto rowOf, const SIndexedOldValueForm& form,
                              CIRInstructionList& block)
{
    const uint32_t temporary = layer.DestinationTemporary(destination);
    uint32_t scaled = 0;
    TARN_TRY(ScaleDestinationIndex(
        translator, layer, flags, il, destination, [&] { return temporary; }, scaled, block));
    if (layer.IsWidth8())
        return layer.Access(LOAD_STATELESS_DUAL_INDEXED, {IRRegister(temporary)},
                            {IRRegister(layer.Header()), IRRegister(temporary), IRImmediate(slot)}, layer.IR().Width(8));
    const uint32_t spare = layer.SpareRegister(il, 0);
    if (form.numbersEverySpareRow)
    {
        for (uint32_t row = 1; row < layer.Rows(); ++row)
            layer.SpareRegister(il, row);
    }
    TARN_TRY(layer.Access(LOAD_STATELESS_DUAL_INDEXED, {IRRegister(spare)},
                          {IRRegister(layer.Header()), IRRegister(temporary), IRImmediate(slot)}, layer.IR().Rows(2)));
    return layer.SplitRows(spare, rowOf, form.flagsTheSplit);
}

} // namespace

ErrorCode CVec4Translator::LoadDestinationOperand(uint8_t flags, const CShaderInstruction& il, uint32_t destination,
                                                  CIRInstructionList& block)
{
    CVec4OperandLayer layer(*this, flags, block);
    const SShaderDestinationRegisterToken& token = il.GetDestinationRegister(destination);
    const uint32_t temporary = layer.DestinationTemporary(destination);
    const auto rowOf = [&](uint32_t row) { return layer.DestinationTemporary(destination, row); };
    const int32_t constantIndex = token.hasIndirectOffset ? il.GetDestinationIndirectOffset(destination) : 0;

    if (token.type == IL_REGISTER_TYPE::TEMPORARY)
    {
        const uint32_t array = token.number;
        if (!token.IsIndirect())
            return layer.Move(COPY, {IRRegister(temporary)}, {IRRegister(m_vec4RegisterMap->GetFile1Register(array))});

        // A write that covers every channel the array declares needs no old value, unless it is predicated.
        const CShader* shader = GetShader();
        const CShaderIndexedTemporaryArrayDecl* arrays = shader ? shader->GetIndexedTemporaryArrayDeclarations() : nullptr;
        const SHADER_MASK declared = arrays ? arrays->GetMask(array) : SHADER_MASK{};
        if (!il.IsPredicated() && (declared & ~token.writeMask) == SHADER_MASK{})
            return CIRBuilder(block, GetPlatform()).Width(GetExecutionWidth()).Rows(1).Undefined(UNDEF, IRRegister(temporary));

        if (!token.hasIndirectRegister)
        {
            TARN_TRY(LoadArrayElementToWorkRegister(flags, 0, array, static_cast<uint32_t>(constantIndex), block));
            return layer.Move(COPY, {IRRegister(temporary)}, {IRRegister(layer.IndexTemporary(0))});
        }

        const uint32_t slot = static_cast<uint32_t>(constantIndex) + layer.ArrayBase(array);
        return ReadIndexedOldValue(*this, layer, flags, il, destination, slot, rowOf,
                                   {.numbersEverySpareRow = true, .flagsTheSplit = false}, block);
    }

    if (token.type == IL_REGISTER_TYPE::PREDICATE)
        return layer.Move(COPY, {IRRegister(temporary)}, {IRRegister(PredicateValueRegister(token.number))});

    if (token.type == IL_REGISTER_TYPE::OUTPUT)
    {
        uint32_t output = token.number + static_cast<uint32_t>(constantIndex);
        if (!token.hasIndirectRegister)
        {
            if (!IsOutputIndexed(token.number))
                return layer.Move(COPY, {IRRegister(temporary)}, {IRRegister(m_vec4RegisterMap->GetThirdTableRegister(output))});
            output += layer.OutputBase();
            return layer.Read(LOAD_STATELESS_DUAL, temporary, rowOf, {IRRegister(layer.Header()), IRImmediate(output)});
        }

        output += layer.OutputBase();
        return ReadIndexedOldValue(*this, layer, flags, il, destination, output, rowOf,
                                   {.numbersEverySpareRow = false, .flagsTheSplit = true}, block);
    }
    return TARN_FAIL("the old value of a destination that is no temporary or output");
}

ErrorCode CVec4Translator::TranslateDestinationOperand(uint8_t flags, const CShaderInstruction& il, uint32_t destination,
                                                       CIRInstructionList& block, SHADER_MASK writeMask)
{
    CVec4OperandLayer layer(*this, flags, block);
    const SShaderDestinationRegisterToken& token = il.GetDestinationRegister(destination);
    const uint32_t temporary = layer.DestinationTemporary(destination);
    const int32_t constantIndex = il.GetDestinationIndirectOffset(destination);

    switch (token.type)
    {
    case IL_REGISTER_TYPE::TEMPORARY: {
        const uint32_t array = token.number;
        // The immediate index counts whether or not the token says it is present.
        const uint32_t slot = layer.ArrayBase(array) + static_cast<uint32_t>(constantIndex);
        if (token.hasIndirectRegister)
        {
            uint32_t scaled = 0;
            TARN_TRY(ScaleDestinationIndex(
                *this, layer, flags, il, destination, [&] { return layer.SourceRegister(0); }, scaled, block));
            const ErrorCode written =
                layer.Access(STORE_STATELESS_DUAL_INDEXED, {},
                             {IRRegister(layer.Header()), IRRegister(scaled), IRRegister(temporary), IRImmediate(slot)},
                             layer.IR().Rows(layer.Rows()));
            CountIndexedTemporaryWrite();
            return written;
        }
        if (token.hasIndirectOffset)
        {
            const ErrorCode written = layer.Access(
                STORE_STATELESS_DUAL, {}, {IRRegister(layer.Header()), IRRegister(temporary), IRImmediate(slot)}, layer.IR());
            CountIndexedTemporaryWrite();
            return written;
        }
        return layer.Store(m_vec4RegisterMap->GetFile1Register(array), temporary, writeMask);
    }
    case IL_REGISTER_TYPE::OUTPUT: {
        uint32_t output = token.number + (token.hasIndirectOffset ? static_cast<uint32_t>(constantIndex) : 0);
        if (token.hasIndirectRegister)
        {
            output += layer.OutputBase();
            uint32_t scaled = 0;
            TARN_TRY(ScaleDestinationIndex(
                *this, layer, flags, il, destination, [&] { return layer.SourceRegister(0); }, scaled, block));
            // The block write of width 4 takes the value before the index; the dual write the index first.
            const ErrorCode written =
                GetExecutionWidth() == 4
                    ? layer.Access(STORE_STATELESS_BLOCK_INDEXED, {},
                                   {IRRegister(layer.Header()), IRRegister(temporary), IRRegister(scaled), IRImmediate(output)},
                                   layer.IR().Width(4))
                    : layer.Access(STORE_STATELESS_DUAL_INDEXED, {},
                                   {IRRegister(layer.Header()), IRRegister(scaled), IRRegister(temporary), IRImmediate(output)},
                                   layer.IR().Rows(layer.Rows()));
            CountIndexedOutputWrite();
            return written;
        }
        if (IsOutputIndexed(token.number))
        {
            output += layer.OutputBase();
            const ErrorCode written = layer.Access(
                STORE_STATELESS_BLOCK, {}, {IRRegister(layer.Header()), IRRegister(temporary), IRImmediate(output)}, layer.IR());
            CountIndexedOutputWrite();
            return written;
        }
        return layer.Store(m_vec4RegisterMap->GetThirdTableRegister(output), temporary, writeMask);
    }
    case IL_REGISTER_TYPE::PREDICATE: return layer.Store(PredicateValueRegister(token.number), temporary, writeMask);
    default: return TARN_FAIL("a destination file that the vec4 path does not write");
    }
}

ErrorCode CVec4Translator::LoadOperandToTemp(uint8_t flags, uint32_t indexTemporary, const SShaderSourceRegisterToken& index,
                                             int32_t registerOffset, CIRInstructionList& block)
{
    CVec4OperandLayer layer(*this, flags, block);
    CVec4RegisterMap& map = *m_vec4RegisterMap;
    uint32_t number = 0;
    switch (index.type)
    {
    case IL_REGISTER_TYPE::TEMPORARY: number = map.GetFile1Register(index.number); break;
    case IL_REGISTER_TYPE::INPUT: number = map.GetFile2Register(index.number); break;
    case IL_REGISTER_TYPE::CONSTANT_REGISTER:
        number = index.number < g_cFile7RegisterCount ? map.GetFile7Register(index.number) : 0;
        break;
    case IL_REGISTER_TYPE::PRIMITIVE_ID: number = map.GetVec4File10Register(); break;
    case IL_REGISTER_TYPE::OUTPUT_CONTROL_POINT_ID: number = map.GetFile15Register(); break;
    default: return TARN_FAIL("a source file that the vec4 path does not read");
    }
    // An index that is itself an element of an indexed array is read from memory.
    if (index.hasIndirectOffset)
        return LoadArrayElementToWorkRegister(flags, indexTemporary, index.number, static_cast<uint32_t>(registerOffset), block);

    const uint32_t result = layer.IndexTemporary(indexTemporary);
    if (index.type != IL_REGISTER_TYPE::CONSTANT_REGISTER)
        return layer.Move(COPY, {IRRegister(result)}, {IRRegister(number)});
    // Two constants share a register: an odd one is its upper half.
    SIROperand source = SIROperand::MakeSource(number);
    source.SetElement(index.number % 2 != 0 ? 4 : 0);
    return layer.Move(BROADCAST_QUAD, {IRRegister(result)}, {source});
}

ErrorCode CVec4Translator::LoadArrayElementToWorkRegister(uint8_t flags, uint32_t indexTemporary, uint32_t array, uint32_t offset,
                                                          CIRInstructionList& block)
{
    CVec4OperandLayer layer(*this, flags, block);
    const uint32_t slot = offset + layer.ArrayBase(array);
    const uint32_t result = layer.IndexTemporary(indexTemporary);
    const auto rowOf = [&](uint32_t row) { return layer.IndexTemporary(indexTemporary, row); };
    return layer.Read(LOAD_STATELESS_DUAL, result, rowOf, {IRRegister(layer.Header()), IRImmediate(slot)});
}

uint32_t CVec4Translator::PredicateValueRegister(uint32_t number)
{
    return number == 0 ? m_vec4RegisterMap->GetPredicateRegister() : 0;
}

ErrorCode CVec4Translator::TestPredicate(uint8_t flags, uint32_t number, uint32_t flag, CIRInstructionList& block)
{
    CRefPtr<CIRVec4SelectInstruction> test;
    TARN_TRY(CreateVec4SelectInstruction(test, block.Pool(), VEC4_CMP_I32, GetPlatform(), GetExecutionWidth(), false));
    ApplyFlags(*test, flags);
    TARN_TRY(CIRSource(IRRegister(PredicateValueRegister(number))).Fill(*test, 0));
    TARN_TRY(CIRSource(IRImmediate(0u)).Fill(*test, 1));
    TARN_REQUIRE(test->GetFlagDestinationCount() != 0);
    test->SetFlagDestinationRegister(m_vec4RegisterMap->GetFlagRegister(flag));
    test->SetCondition(IL_COMPARISON::NOT_EQUAL);
    return block.AppendInstruction(std::move(test));
}

ErrorCode CVec4Translator::LoadPredicate(uint8_t flags, const CShaderInstruction& il, uint32_t flag, CIRInstructionList& block)
{
    return TestPredicate(flags, il.GetPredicateRegister().number, flag, block);
}

ErrorCode CVec4Translator::LoadPredicateSource(uint8_t flags, const CShaderInstruction& il, uint32_t source,
                                               CIRInstructionList& block)
{
    return TestPredicate(flags, il.GetSourceRegister(source).number, source, block);
}

void CVec4Translator::LayoutDeclaredArraysVec4()
{
    const CShader* shader = GetShader();
    const CShaderIndexedTemporaryArrayDecl* arrays = shader ? shader->GetIndexedTemporaryArrayDeclarations() : nullptr;
    if (!arrays)
        return;
    CVec4RegisterMap& map = *m_vec4RegisterMap;
    for (uint32_t array = 0; array <= arrays->GetMaxNumber(); ++array)
    {
        if (!arrays->IsDeclared(array))
            continue;
        const uint32_t count = arrays->GetSize(array);
        // An array promoted to registers on this path takes consecutive register numbers; the others follow one another
        // in memory, after the regions of the other three layout words.
        const bool isInRegisters = std::ranges::any_of(g_cChannels, [&](SHADER_CHANNEL channel) {
            return arrays->IsChannelMarked(array, static_cast<uint32_t>(PROMOTION_ROW::VEC4), channel);
        });
        if (isInRegisters)
        {
            const uint32_t first = map.GetTranslatedRegisterEnd();
            for (uint32_t element = 0; element < count; ++element)
                map.NewRegister();
            map.SetArrayBaseRegister(array, first);
        }
        else
        {
            SMemoryLayout& layout = map.MemoryLayout();
            map.SetArrayMemorySlot(array, layout.Total());
            layout.arrayArea += count;
        }
        map.SetArrayElementCount(array, count);
    }
}

} // namespace TARN
