// Simplifies one vec4 ALU instruction, some of whose sources are known: evaluates it, applies an identity, or places a constant
// as an immediate.
#pragma once

#include "ir/kinds/vec4_alu/folding/vec4_constant.h"
#include "ir/kinds/vec4_alu/vec4_alu_instruction.h"

namespace TARN
{

class CVec4Folder
{
public:
    CVec4Folder(CIRVec4AluInstruction& instruction, const SFoldContext& context);

    /// Either changes the instruction in place, marks it removed, or leaves a replacement.
    ErrorCode Run();
    CIRInstructionRef TakeReplacement() { return std::move(m_replacement); }

private:
    static constexpr uint32_t MAX_SOURCES = 4;

    // ---- Rules. `known` is a constant source.

    std::optional<SVec4Constant> Evaluate() const;
    ErrorCode FoldAllConstant();
    ErrorCode SimplifyBinary();
    ErrorCode SimplifyIdenticalOperands();
    ErrorCode SimplifyFloatDivide();
    ErrorCode SimplifyWithConstantOperand(uint32_t known);
    /// Nothing when no identity applies.
    std::optional<ErrorCode> ApplyIdentity(uint32_t known, uint32_t value);
    ErrorCode PlaceImmediate(uint32_t known);
    ErrorCode SimplifyMultiplyAdd();
    ErrorCode SimplifyMadConstantProduct();
    ErrorCode SimplifyInterpolation();

    // ---- What is known and allowed

    bool IsKnown(uint32_t source) const { return m_constants[source].has_value(); }
    std::optional<uint32_t> Uniform(uint32_t source) const
    {
        return IsKnown(source) ? m_constants[source]->Uniform() : std::nullopt;
    }
    bool IsZero(uint32_t source) const;
    /// 1.0 or -1.0.
    bool IsUnitFactor(uint32_t source) const;
    bool IsNegative(uint32_t source) const { return static_cast<int32_t>(*Uniform(source)) < 0; }
    bool KeepsDenormals() const { return m_context.denormals.Keeps(m_alu.GetMinimumOperandSelector()); }
    bool DropsZeroAddends() const { return !m_alu.IsPrecise() && m_context.relaxation.ignoresSignedZeros; }
    bool DropsZeroProducts() const { return DropsZeroAddends() && m_context.relaxation.ignoresSpecialProducts; }
    /// The product of sources 0 and 1 is taken as zero: one is a known zero, and no known channel of the other is an
    /// infinity or NaN, whose product with zero is the machine's NaN.
    bool TakesProductAsZero() const;
    bool Reassociates() const { return !m_alu.IsPrecise() && m_context.relaxation.reassociates; }

    // ---- Replacements, all of which write the result

    const SIROperand& Result() const { return m_alu.Destination(m_result); }
    SIROperand NegatedIf(uint32_t source, bool negate) const;
    ErrorCode CreateReplacement(IR_OPCODE opcode, std::initializer_list<SIROperand> sources);
    ErrorCode CreateTypedImmediateMove(uint32_t value);
    /// Nothing happens when the channels differ and can't be packed, or aren't allowed to.
    ErrorCode CreateConstantMove(const SVec4Constant& constant, bool mayPack);
    /// A float add or multiply, in its packed form if the channels differ; nothing happens when they can't be packed.
    ErrorCode CreateImmediateOperation(IR_OPCODE opcode, const SIROperand& variable, const SVec4Constant& constant);
    /// Renames the readers of the result where that is a plain copy, and makes a move of the given type otherwise.
    ErrorCode ForwardSourceToDestination(uint32_t source, IR_TYPE type, bool negate = false);

    CIRVec4AluInstruction& m_alu;
    const SFoldContext& m_context;
    /// The destination that is folded: of a wide multiply, the low half.
    uint32_t m_result;
    std::optional<SVec4Constant> m_constants[MAX_SOURCES];
    CRefPtr<CIRVec4AluInstruction> m_replacement;
};

} // namespace TARN
