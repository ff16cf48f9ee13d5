// The steps that the LoomA vec4 math handlers share: the sources loaded into their source registers, the old value of a
// partial or predicated write, the IL predicate in flag register 0, the moves that apply a source's negation and absolute
// value before a math operation that takes none, and the operation itself with the predicate, saturation and opcode
// controls of the IL instruction.
#pragma once

#include "compiler/shader/shader.h"
#include "ir/builder.h"
#include "translate/vec4/loom_a/vec4_translator_loom_a.h"

#include <tarn/shader_instruction.h>

namespace TARN
{

class CVec4MathFrame
{
public:
    CVec4MathFrame(CVec4TranslatorLoomA& translator, const CShaderInstruction& il, CIRInstructionList& block)
        : m_translator(translator), m_map(translator.GetVec4RegisterMap()), m_il(il), m_block(block)
    {
    }

    const CShaderInstruction& IL() const { return m_il; }
    CIRInstructionList& Block() const { return m_block; }
    bool IsPredicated() const { return m_il.IsPredicated(); }
    /// The OpenGL client wants the periodic functions' arguments reduced and, on LoomC, their results clamped.
    bool IsOpenGL() const
    {
        const CShader* shader = m_translator.GetShader();
        return shader && shader->GetClient() == CLIENT::OPENGL;
    }

    const SShaderDestinationRegisterToken& DestinationToken(uint32_t destination) const
    {
        return m_il.GetDestinationRegister(destination);
    }
    const SShaderSourceRegisterToken& SourceToken(uint32_t source) const { return m_il.GetSourceRegister(source); }
    uint8_t Mask(uint32_t destination) const { return static_cast<uint8_t>(DestinationToken(destination).writeMask); }
    bool Saturates(uint32_t destination) const { return DestinationToken(destination).saturate != 0; }

    // ---- Registers of the map

    uint32_t Source(uint32_t source) const { return m_map.GetBankRegister(0, source); }
    uint32_t Destination(uint32_t destination) const { return m_map.GetGridRegister(destination, 0); }
    uint32_t Work(uint32_t row, uint32_t column) const { return m_map.GetPairTableRegister(row, column); }
    uint32_t Flag() const { return m_map.GetFlagRegister(0); }
    uint32_t MapRows() const { return m_map.GetRowCount(); }

    /// Source register `source` read through IL source `source`'s swizzle; its modifiers were applied by ModifierMove.
    SIRRegister Swizzled(uint32_t source) const
    {
        return IRRegister(Source(source)).Channels(static_cast<uint8_t>(SourceToken(source).swizzle));
    }
    /// Register `number` written as IL destination `destination` asks: its write mask.
    SIRRegister Masked(uint32_t number, uint32_t destination) const { return IRRegister(number).Channels(Mask(destination)); }

    // ---- Operand steps

    ErrorCode LoadSource(uint32_t source, SHADER_MASK mask) const
    {
        SHADER_MASK needed = mask;
        return m_translator.TranslateSourceOperand(0, m_il, source, &needed, m_block);
    }
    ErrorCode LoadDestination(uint32_t destination) const
    {
        return m_translator.LoadDestinationOperand(0, m_il, destination, m_block);
    }
    ErrorCode LoadPredicate() const { return IsPredicated() ? m_translator.LoadPredicate(0, m_il, 0, m_block) : ErrorCode::Ok(); }
    ErrorCode Store(uint32_t destination, SHADER_MASK mask) const
    {
        return m_translator.TranslateDestinationOperand(0, m_il, destination, m_block, mask);
    }

    // ---- Instructions

    /// The vec4 builder: one operand row, the translator's width.
    CIRBuilder IR(uint32_t rows = 1) const
    {
        return CIRBuilder(m_block, m_translator.GetPlatform(), &m_translator.GetWorkarounds())
            .Width(m_translator.GetExecutionWidth())
            .Rows(rows);
    }
    /// The builder of an instruction under the IL predicate, when the instruction has one.
    CIRBuilder PredicatedIR(uint32_t rows = 1) const
    {
        return IsPredicated() ? IR(rows).Predicate(IRFlag(Flag()), m_il.GetPredicateRegister().negate != 0) : IR(rows);
    }
    /// Source register `source` made to hold IL source `source` negated or absolute, as its token says; nothing when it
    /// has neither modifier. `type` is the data type that the move writes.
    ErrorCode ModifierMove(uint32_t source, IR_TYPE type) const;
    /// A math operation of the IL instruction: under its predicate (flag register 0 read through the predicate's swizzle),
    /// with its opcode controls, saturated when `saturates`.
    ErrorCode Operation(IR_OPCODE opcode, const SIRRegister& result, std::initializer_list<CIRSource> sources, bool saturates,
                        uint32_t rows = 1) const;
    /// A move or arithmetic step of a sequence: no predicate, no controls.
    ErrorCode Step(IR_OPCODE opcode, const SIRRegister& result, std::initializer_list<CIRSource> sources) const
    {
        return IR().Vec4Alu(opcode, result, sources);
    }

private:
    CVec4TranslatorLoomA& m_translator;
    CVec4RegisterMap& m_map;
    const CShaderInstruction& m_il;
    CIRInstructionList& m_block;
};

} // namespace TARN
