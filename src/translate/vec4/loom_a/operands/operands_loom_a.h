// The registers, builder and flags that the LoomA vec4 operand translators share, and their access to the hull files.
#pragma once

#include "compiler/shader/shader.h"
#include "il/indexed_temporary_decl.h"
#include "ir/builder.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "ir/kinds/grouping/split_instruction.h"
#include "ir/kinds/stage/register_array_instruction.h"
#include "ir/kinds/vec4_alu/vec4_alu_instruction.h"
#include "translate/vec4/loom_a/vec4_translator_loom_a.h"

#include <algorithm>
#include <optional>
#include <span>

namespace TARN
{

class CLoomAOperands
{
public:
    CLoomAOperands(CVec4TranslatorLoomA& translator, uint8_t flags, CIRInstructionList& block)
        : m_translator(translator), m_map(translator.GetVec4RegisterMap()), m_flags(flags), m_block(block)
    {
    }

    CVec4TranslatorLoomA& Translator() const { return m_translator; }
    CVec4RegisterMap& Map() const { return m_map; }
    uint8_t Flags() const { return m_flags; }

    uint32_t Source(uint32_t source) const { return m_map.GetBankRegister(0, source); }
    uint32_t Destination(uint32_t destination) const { return m_map.GetGridRegister(destination, 0); }
    uint32_t Work(uint32_t row) const { return m_map.GetPairTableRegister(row, 0); }

    /// The builder of one operand row at the translator's width, without the caller's flags.
    CIRBuilder IR(uint32_t width = 0) const
    {
        return CIRBuilder(m_block, m_translator.GetPlatform(), &m_translator.GetWorkarounds())
            .Width(width != 0 ? width : m_translator.GetExecutionWidth())
            .Rows(1);
    }

    /// A vec4 operation that takes the caller's flags.
    ErrorCode Vec4(IR_OPCODE opcode, const SIRRegister& result, std::initializer_list<CIRSource> sources,
                   uint32_t width = 0) const
    {
        CRefPtr<CIRVec4AluInstruction> made;
        TARN_TRY(IR(width).Vec4Alu(opcode, result, sources, &made));
        Flag(*made);
        return ErrorCode::Ok();
    }
    /// A move of whole registers that takes the caller's flags.
    ErrorCode Copy(uint32_t result, uint32_t value, uint32_t width = 0) const
    {
        CRefPtr<CIRDataMovementInstructionLoomA> made;
        TARN_TRY(IR(width).Copy(IRRegister(result), IRRegister(value), &made));
        Flag(*made);
        return ErrorCode::Ok();
    }
    /// A data movement of one register that takes the caller's flags.
    ErrorCode Move(IR_OPCODE opcode, uint32_t result, const SIROperand& value) const
    {
        CRefPtr<CIRDataMovementInstructionLoomA> made;
        TARN_TRY(IR().Move(opcode, {IRRegister(result)}, {value}, &made));
        Flag(*made);
        return ErrorCode::Ok();
    }
    /// The index that token `index` names into work register 0, with its element offset when it is itself an element
    /// of an indexed array.
    ErrorCode LoadIndex(const SShaderSourceRegisterToken& index, int32_t elementOffset) const
    {
        return m_translator.LoadOperandToTemp(m_flags, 0, index, index.hasIndirectOffset ? elementOffset : 0, m_block);
    }
    /// Work register 0 read through the index token: the index as a signed integer into `result`.
    ErrorCode ConvertIndex(uint32_t result, const SShaderSourceRegisterToken& index) const
    {
        return Vec4(IR_OPCODE::VEC4_MOV, IRRegister(result).Typed(IR_TYPE::I32),
                    {IRRegister(Work(0)).Channels(static_cast<uint8_t>(index.swizzle))});
    }

    /// The run of `count` registers from `base` joined into one value, accessed by `opcode`, and split again; a run of
    /// one register needs neither.
    ErrorCode AccessRun(IR_OPCODE opcode, uint32_t base, uint32_t count, std::initializer_list<uint32_t> destinations,
                        std::initializer_list<CIRSource> sources) const
    {
        CWordArray run;
        for (uint32_t part = 0; part < count; ++part)
            TARN_TRY_ALLOC(run.Append(base + part));
        return AccessRun(opcode, run.Span(), destinations, sources);
    }
    /// The same over the registers of `run`, which need not follow one another.
    ErrorCode AccessRun(IR_OPCODE opcode, std::span<const uint32_t> run, std::initializer_list<uint32_t> destinations,
                        std::initializer_list<CIRSource> sources) const;
    /// The registers of the indexed outputs, in ascending output number.
    ErrorCode IndexedOutputs(CWordArray& run) const
    {
        for (uint32_t output = 0; output < m_map.GetFile3Count(); ++output)
            if (m_translator.IsOutputDeclared(output) && m_translator.IsOutputIndexed(output))
                TARN_TRY_ALLOC(run.Append(m_map.GetThirdTableRegister(output)));
        return ErrorCode::Ok();
    }
    /// `value` := the index in work register 0, read through the index token, plus `number`.
    ErrorCode OffsetIndex(uint32_t value, const SShaderSourceRegisterToken& index, uint32_t number) const
    {
        return Vec4(IR_OPCODE::VEC4_ADD_I32, IRRegister(value),
                    {IRRegister(Work(0)).Channels(static_cast<uint8_t>(index.swizzle)), IRImmediate(number)});
    }
    /// The register number in `value`, read through the index token, turned into its place in a dense run through the byte
    /// table of register pair `pair`.
    ErrorCode RemapIndex(uint32_t value, const SShaderSourceRegisterToken& index, uint32_t pair) const
    {
        CRefPtr<CIRRegisterArrayInstruction> remap;
        TARN_TRY(CreateRegisterArrayInstruction(remap, m_block.Pool(), IR_OPCODE::VEC4_ARRAY_READ_BYTE,
                                                m_translator.GetStageCode(), m_translator.GetExecutionWidth(), 2));
        remap->SetDestinationRegister(0, value);
        remap->Source(0).SetRegister(pair);
        TARN_TRY(CIRSource(IRRegister(value).Channels(static_cast<uint8_t>(index.swizzle))).Fill(*remap, 1));
        Flag(*remap);
        return IR().Insert(remap);
    }
    /// `value` := the index plus `number`, remapped from an output number to a place among the indexed outputs.
    ErrorCode RemapOutputIndex(uint32_t value, const SShaderSourceRegisterToken& index, uint32_t number) const
    {
        TARN_TRY(OffsetIndex(value, index, number));
        return RemapIndex(value, index, m_map.GetOutputIndexPair());
    }
    /// `value` := the vertex index of `vertex`, loaded into work register 0, times the registers of one vertex, plus, when
    /// `index` is given, the register index already in `value`. The vertex token must name a file that indices come from.
    ErrorCode ScaleVertexIndex(uint32_t value, const SShaderSourceRegisterToken& vertex, int32_t elementOffset, uint32_t stride,
                               const SShaderSourceRegisterToken* index, bool allowsControlPointId,
                               std::optional<uint32_t> vertexOffset = std::nullopt) const
    {
        switch (vertex.type)
        {
        case IL_REGISTER_TYPE::TEMPORARY:
        case IL_REGISTER_TYPE::INPUT:
        case IL_REGISTER_TYPE::CONSTANT_REGISTER: break;
        case IL_REGISTER_TYPE::OUTPUT_CONTROL_POINT_ID:
            if (allowsControlPointId)
                break;
            [[fallthrough]];
        default: return TARN_FAIL("a vertex index from a file that gives no index");
        }
        TARN_TRY(LoadIndex(vertex, elementOffset));
        const SIRRegister work = IRRegister(Work(0)).Channels(static_cast<uint8_t>(vertex.swizzle));
        if (vertexOffset)
            TARN_TRY(Vec4(IR_OPCODE::VEC4_ADD_I32, IRRegister(Work(0)), {work, IRImmediate(*vertexOffset)}));
        if (index)
            return Vec4(IR_OPCODE::VEC4_MAD_I32, IRRegister(value),
                        {work, IRImmediate(stride), IRRegister(value).Channels(static_cast<uint8_t>(index->swizzle))});
        return Vec4(IR_OPCODE::VEC4_MUL_IMM_I32, IRRegister(value), {work, IRImmediate(stride)});
    }
    /// An indexed read of the `count` registers of the block at `base`, which is one value already: the index in `value`,
    /// the constant part `offset`.
    ErrorCode ReadBlock(IR_OPCODE opcode, uint32_t base, uint32_t count, uint32_t value, uint32_t offset) const
    {
        if (count == 0)
            return TARN_FAIL("a run-time index into no registers");
        CRefPtr<CIRRegisterArrayInstruction> read;
        TARN_TRY(CreateRegisterArrayInstruction(read, m_block.Pool(), opcode, m_translator.GetStageCode(),
                                                m_translator.GetExecutionWidth(), count));
        read->SetDestinationRegister(0, value);
        TARN_TRY(CIRSource(IRRegister(base)).Fill(*read, 0));
        TARN_TRY(CIRSource(IRRegister(value).Channels(0)).Fill(*read, 1));
        TARN_TRY(CIRSource(IRImmediate(offset)).Fill(*read, 2));
        read->Source(0).SetRegisterCount(count);
        Flag(*read);
        return IR().Insert(read);
    }

    /// Whether IL temporary `number` is an indexed array that this path keeps in registers.
    bool IsArrayInRegisters(uint32_t number) const
    {
        const CShader* shader = m_translator.GetShader();
        const CShaderIndexedTemporaryArrayDecl* arrays = shader ? shader->GetIndexedTemporaryArrayDeclarations() : nullptr;
        if (!arrays || number > arrays->GetMaxNumber() || !arrays->IsDeclared(number))
            return false;
        return std::ranges::any_of(g_cChannels, [&](SHADER_CHANNEL channel) {
            return arrays->IsChannelMarked(number, static_cast<uint32_t>(PROMOTION_ROW::VEC4), channel);
        });
    }
    /// The first register of the array and its length; nothing beyond the map's arrays.
    uint32_t ArrayBase(uint32_t number) const { return number < m_map.GetArrayCount() ? m_map.GetArrayBaseRegister(number) : 0; }
    uint32_t ArrayLength(uint32_t number) const
    {
        return number < m_map.GetArrayCount() ? m_map.GetArrayElementCount(number) : 0;
    }

    /// The rows of the source `source`, split out of `whole`, which a read filled.
    ErrorCode SplitIntoSourceRows(uint32_t whole, uint32_t source) const
    {
        CRefPtr<CIRSplitInstruction> split;
        if (m_map.GetRowCount() == 1)
            TARN_TRY(IR().Split(IR_OPCODE::SPLIT_HALVES, {IRRegister(Source(source))}, IRRegister(whole), 1, &split));
        else
            TARN_TRY(IR().Split(IR_OPCODE::SPLIT_HALVES,
                                {IRRegister(Source(source)), IRRegister(m_map.GetBankRegister(1, source))}, IRRegister(whole), 1,
                                &split));
        Flag(*split);
        return ErrorCode::Ok();
    }

    /// Resource indices of stages that need it are combined with the resource base register, the others are moved as
    /// integers; either way into work register `row`. An index that one lane hands a whole message (`isForMessage`) is
    /// moved from the channel that the token names for x, on every lane at width 8.
    ErrorCode PrepareResourceIndex(const SShaderSourceRegisterToken& index, uint32_t row = 0, bool isForMessage = false) const;

    /// The same translation with the caller's flags and no execution mask.
    CLoomAOperands Unmasked() const
    {
        return CLoomAOperands(m_translator, static_cast<uint8_t>(m_flags | static_cast<uint8_t>(INSTRUCTION_FLAG::NO_MASK)),
                              m_block);
    }

    /// Gives the instruction the caller's flags.
    void Flag(CIRInstruction& instruction) const
    {
        for (uint8_t bit = 1; bit != 0; bit = static_cast<uint8_t>(bit << 1))
            if (m_flags & bit)
                instruction.SetFlag(static_cast<INSTRUCTION_FLAG>(bit));
    }

private:
    CVec4TranslatorLoomA& m_translator;
    CVec4RegisterMap& m_map;
    uint8_t m_flags;
    CIRInstructionList& m_block;
};

/// The stage layer that owns the translator, which the hull files are read and written through.
inline ErrorCode GetStageOwner(const CLoomAOperands& operands, CInstructionTranslator*& owner)
{
    owner = operands.Translator().GetOwner();
    return owner ? ErrorCode::Ok() : TARN_FAIL("a hull file without a stage layer");
}

/// A patch output (file 34) of an OpenGL control-point program, read as a source into its operand register or, with
/// `isDestination`, as the old value of a destination into its destination row. A relative index is put into that
/// register first.
template <class Token>
ErrorCode AccessPatchOutput(const CLoomAOperands& operands, const Token& token, uint32_t number,
                            const SShaderSourceRegisterToken* index, int32_t elementOffset, uint32_t operand, bool isDestination,
                            CIRInstructionList& block)
{
    CInstructionTranslator* owner = nullptr;
    TARN_TRY(GetStageOwner(operands, owner));
    if (index)
    {
        TARN_TRY(operands.LoadIndex(*index, elementOffset));
        TARN_TRY(operands.ConvertIndex(isDestination ? operands.Destination(operand) : operands.Source(operand), *index));
    }
    return owner->ReadPatchOutput(isDestination, token.hasIndirectRegister != 0, number, operand, block);
}

} // namespace TARN
