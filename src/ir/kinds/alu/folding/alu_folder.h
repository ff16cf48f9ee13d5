// Simplifies one ALU instruction, some of whose sources are known: evaluates it, applies an identity, or places a constant as an
// immediate.
#pragma once

#include "ir/kinds/alu/alu_instruction.h"
#include "ir/known_constants.h"

namespace TARN
{

class CAluFolder
{
public:
    CAluFolder(CIRAluInstruction& instruction, const SFoldContext& context) : m_alu(instruction), m_context(context) {}

    /// Either changes the instruction in place, or leaves a replacement.
    ErrorCode Run();
    CIRInstructionRef TakeReplacement() { return std::move(m_replacement); }

private:
    static constexpr uint32_t MAX_SOURCES = 4;

    // ---- Rules
    ErrorCode SimplifyUnary();
    ErrorCode SimplifyBitfieldInsert();
    ErrorCode SimplifyBinary();
    ErrorCode SimplifyEqualSources();
    ErrorCode EvaluateBinaryConstants();
    // In these, `known` is the one constant source.
    ErrorCode SimplifyWithOneConstant(uint32_t known);
    ErrorCode SimplifyLattice(uint32_t known, uint32_t neutral, uint32_t absorbing);
    ErrorCode SimplifyIntegerDivide(uint32_t known);
    ErrorCode SimplifyFloatDivide(uint32_t known);
    ErrorCode PlaceImmediate(uint32_t known);
    /// Nothing when no identity applies.
    std::optional<ErrorCode> ApplyIdentity(uint32_t known);
    std::optional<ErrorCode> ApplyProductIdentity(uint32_t known, uint32_t destination);
    ErrorCode SimplifyFloatMultiplyAdd();
    ErrorCode SimplifyIntegerMultiplyAdd();

    // ---- What is known and allowed
    bool IsKnown(uint32_t source) const { return m_constants[source].has_value(); }
    uint32_t Value(uint32_t source) const { return m_constants[source]->value; }
    OPERAND_SELECTOR SelectorOf(uint32_t source) const;
    /// The widest among destination 0 and all sources.
    OPERAND_SELECTOR CommonSelector() const;
    bool IsZero(uint32_t source) const;
    /// 1.0 or -1.0, in an operation that is not precise.
    bool IsUnitFactor(uint32_t source) const;
    bool IsNegative(uint32_t source) const { return static_cast<int32_t>(Value(source)) < 0; }
    bool KeepsDenormals() const { return m_context.denormals.Keeps(m_alu.GetMinimumOperandSelector()); }
    bool DropsZeroAddends() const { return !m_alu.IsPrecise() && m_context.relaxation.ignoresSignedZeros; }
    bool DropsZeroProducts() const { return DropsZeroAddends() && m_context.relaxation.ignoresSpecialProducts; }
    /// The product of sources 0 and 1 is taken as zero: one is a known zero, and the other is not known to be an infinity
    /// or NaN, whose product with zero is the machine's NaN.
    bool TakesProductAsZero() const;
    bool Reassociates() const { return !m_alu.IsPrecise() && m_context.relaxation.reassociates; }
    bool MathTakesImmediates() const { return m_alu.Platform().renderCoreFamily >= RENDER_CORE_FAMILY::LOOM_C; }
    /// No replacement would write the flag.
    bool WritesFlag() const { return m_alu.GetFlagDestinationCount() != 0 && m_alu.FlagDestination().IsPresent(); }
    bool IsUnused(const SIROperand& destination) const;
    bool IsProtectedZeroAdd() const;

    // ---- Changes
    ErrorCode MakeImmediate(uint32_t source);
    void DropDestination(uint32_t slot);
    void DropUnusedCarry();
    SIROperand ImmediateFor(uint32_t source) const;
    SIROperand NegatedIf(uint32_t source, bool negate) const;
    ErrorCode ReplaceWithConstant(uint32_t value, OPERAND_SELECTOR selector, uint32_t destination = 0);
    ErrorCode ReplaceWithSourceMove(uint32_t source, bool negate = false, uint32_t destination = 0);
    ErrorCode ReplaceWithOperation(IR_OPCODE opcode, std::initializer_list<SIROperand> sources);
    ErrorCode PropagateCopy(const SIROperand& source, const SIROperand& destination);
    ErrorCode ReplaceWithBroadcast(const SIROperand& source, const SIROperand& destination);
    ErrorCode ReplaceWithMove(const SIROperand& source, uint32_t destination);
    ErrorCode CreateReplacement(IR_OPCODE opcode, uint32_t destination);
    void CopyControls(CIRInstruction& to) const;
    void CopyUniformity(CIRInstruction& to) const;

    CIRAluInstruction& m_alu;
    const SFoldContext& m_context;
    std::optional<SKnownConstant> m_constants[MAX_SOURCES];
    CIRInstructionRef m_replacement;
};

} // namespace TARN
