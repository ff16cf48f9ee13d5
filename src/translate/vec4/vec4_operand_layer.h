// The registers of the vec4 map that the operand layer and the source loaders work in, and the builder that they append
// with. Used only inside the vec4 path.
#pragma once

#include "il/opcode_properties.h"
#include "ir/builder.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "ir/kinds/grouping/combine_instruction.h"
#include "ir/kinds/grouping/split_instruction.h"
#include "ir/kinds/vec4_alu/vec4_alu_instruction.h"
#include "translate/vec4/vec4_translator.h"

#include <tarn/shader_instruction.h>

namespace TARN
{

/// Sets the INSTRUCTION_FLAG bits that the caller passes on.
inline void ApplyFlags(CIRInstruction& instruction, uint8_t flags)
{
    for (uint8_t bit = 1; bit != 0; bit = static_cast<uint8_t>(bit << 1))
    {
        if (flags & bit)
            instruction.SetFlag(static_cast<INSTRUCTION_FLAG>(bit));
    }
}

inline SIRRegister Float(uint32_t number)
{
    return IRRegister(number).Typed(IR_TYPE::F32);
}

/// The registers of the vec4 map that the operand layer works in, and the builder that it appends with.
class CVec4OperandLayer
{
public:
    CVec4OperandLayer(CVec4Translator& translator, uint8_t flags, CIRInstructionList& block)
        : m_translator(translator), m_map(translator.GetVec4RegisterMap()), m_flags(flags),
          m_ir(CIRBuilder(block, translator.GetPlatform(), &translator.GetWorkarounds())
                   .Width(translator.GetExecutionWidth())
                   .Rows(1))
    {
    }

    uint32_t SourceRegister(uint32_t source) { return m_map.GetBankRegister(0, source); }
    uint32_t SpareRegister(const CShaderInstruction& il, uint32_t row)
    {
        return m_map.GetBankRegister(row, GetOpcodeSourceCount(il.GetOpcode()));
    }
    uint32_t DestinationTemporary(uint32_t destination, uint32_t row = 0) { return m_map.GetGridRegister(destination, row); }
    uint32_t IndexTemporary(uint32_t index, uint32_t row = 0) { return m_map.GetPairTableRegister(index, row); }
    uint32_t Header() { return m_map.GetCachedRegister1(); }
    uint32_t Rows() const { return m_map.GetRowCount(); }
    bool IsWidth8() const { return m_translator.GetExecutionWidth() == 8; }
    /// The first memory slot of array `array`; 0 beyond the map's arrays.
    uint32_t ArrayBase(uint32_t array) const
    {
        const uint32_t slot = array < m_map.GetArrayCount() ? m_map.GetArrayMemorySlot(array) : 0;
        return slot == REGISTER_UNASSIGNED ? 0 : slot;
    }
    uint32_t OutputBase() const { return m_map.MemoryLayout().registerBase; }

    const CIRBuilder& IR() const { return m_ir; }

    ErrorCode Move(IR_OPCODE opcode, std::initializer_list<CIRDestination> results, std::initializer_list<CIRSource> sources,
                   const CIRBuilder& ir, CIRDataMovementRef* made = nullptr)
    {
        CIRDataMovementRef movement;
        TARN_TRY(ir.Move(opcode, results, sources, &movement));
        ApplyFlags(*movement, m_flags);
        if (made)
            *made = std::move(movement);
        return ErrorCode::Ok();
    }
    ErrorCode Move(IR_OPCODE opcode, std::initializer_list<CIRDestination> results, std::initializer_list<CIRSource> sources)
    {
        return Move(opcode, results, sources, m_ir);
    }
    /// A memory read or write, stamped with the translator's access counts.
    ErrorCode Access(IR_OPCODE opcode, std::initializer_list<CIRDestination> results, std::initializer_list<CIRSource> sources,
                     const CIRBuilder& ir)
    {
        CIRDataMovementRef made;
        TARN_TRY(ir.Move(opcode, results, sources, &made));
        ApplyFlags(*made, m_flags);
        made->AccessCounters() = {m_translator.GetIndexedTemporaryWriteCount(), m_translator.GetIndexedOutputWriteCount()};
        return ErrorCode::Ok();
    }
    ErrorCode Vec4Alu(IR_OPCODE opcode, const CIRDestination& result, std::initializer_list<CIRSource> sources)
    {
        CRefPtr<CIRVec4AluInstruction> made;
        TARN_TRY(m_ir.Vec4Alu(opcode, result, sources, &made));
        ApplyFlags(*made, m_flags);
        return ErrorCode::Ok();
    }
    /// An instruction of two results.
    ErrorCode Vec4AluPair(IR_OPCODE opcode, const CIRDestination& first, const CIRDestination& second,
                          std::initializer_list<CIRSource> sources)
    {
        CRefPtr<CIRVec4AluInstruction> made;
        TARN_TRY(
            CreateVec4AluInstruction(made, m_ir.Pool(), opcode, m_translator.GetPlatform(), m_ir.Controls().width, 1, false));
        ApplyFlags(*made, m_flags);
        TARN_TRY(first.Fill(*made, 0));
        TARN_TRY(second.Fill(*made, 1));
        uint32_t slot = 0;
        for (const CIRSource& source : sources)
            TARN_TRY(source.Fill(*made, slot++));
        return m_ir.Insert(made);
    }
    /// A full register moves whole; a partial one through the vec4 move and its write mask.
    ErrorCode Store(uint32_t target, uint32_t value, SHADER_MASK mask)
    {
        if (mask == SHADER_MASK::XYZW)
            return Move(IR_OPCODE::COPY, {IRRegister(target)}, {IRRegister(value)});
        return Vec4Alu(IR_OPCODE::VEC4_MOV, Float(target).Channels(static_cast<uint8_t>(mask)), {IRRegister(value)});
    }
    /// Into `result`: the element index of a relative access, scaled to a slot offset.
    ErrorCode ScaleIndex(uint32_t result, const SShaderSourceRegisterToken& index)
    {
        const auto swizzle = static_cast<uint8_t>(index.Swizzle().value);
        return Vec4Alu(IR_OPCODE::VEC4_SHL, IRRegister(result),
                       {IRRegister(IndexTemporary(0)).Channels(swizzle), IRImmediate(m_translator.GetIndexShift())});
    }
    /// A memory read into the rows of `target` (registers `rowOf(row)`), by immediate slot or by index register.
    template <class RowOf>
    ErrorCode Read(IR_OPCODE opcode, uint32_t target, RowOf rowOf, std::initializer_list<CIRSource> place)
    {
        if (IsWidth8())
            return ReadInto(opcode, target, place, m_ir.Width(8));
        const CIRBuilder twoRows = m_ir.Rows(2);
        if (opcode == IR_OPCODE::LOAD_STATELESS_DUAL)
            TARN_TRY(Join(target, rowOf));
        TARN_TRY(ReadInto(opcode, target, place, twoRows));
        return SplitRows(target, rowOf);
    }

    /// Joins the rows of a value before a read into it.
    ErrorCode Join(uint32_t whole, auto rowOf)
    {
        CRefPtr<CIRCombineInstruction> made;
        if (Rows() == 1)
            TARN_TRY(m_ir.Combine(IR_OPCODE::COMBINE, IRRegister(whole), {IRRegister(rowOf(0))}, 1, &made));
        else
            TARN_TRY(m_ir.Combine(IR_OPCODE::COMBINE, IRRegister(whole), {IRRegister(rowOf(0)), IRRegister(rowOf(1))}, 1, &made));
        ApplyFlags(*made, m_flags);
        return ErrorCode::Ok();
    }
    /// Splits a value that a read filled into its rows.
    ErrorCode SplitRows(uint32_t whole, auto rowOf, bool takesFlags = true)
    {
        CRefPtr<CIRSplitInstruction> made;
        if (Rows() == 1)
            TARN_TRY(m_ir.Split(IR_OPCODE::SPLIT_HALVES, {IRRegister(rowOf(0))}, IRRegister(whole), 1, &made));
        else
            TARN_TRY(
                m_ir.Split(IR_OPCODE::SPLIT_HALVES, {IRRegister(rowOf(0)), IRRegister(rowOf(1))}, IRRegister(whole), 1, &made));
        if (takesFlags)
            ApplyFlags(*made, m_flags);
        return ErrorCode::Ok();
    }

private:
    ErrorCode ReadInto(IR_OPCODE opcode, uint32_t target, std::initializer_list<CIRSource> place, const CIRBuilder& ir)
    {
        return Access(opcode, {IRRegister(target)}, place, ir);
    }

    CVec4Translator& m_translator;
    CVec4RegisterMap& m_map;
    uint8_t m_flags;
    CIRBuilder m_ir;
};

} // namespace TARN
