// The vocabulary in which passes and front ends write IL, an instruction a line:
//
//     CILEmitter emit(list);
//     emit(IL_OPCODE::ADD_F32, IL::Temp(sum).XY(), IL::SourceOf(original, 0).Negated(), IL::Imm(1.0f));
//     emit(IL::Op(IL_OPCODE::CMP_U32).Compare(IL_COMPARISON::LESS), IL::Temp(inRange).X(), IL::Temp(index).X(), IL::Imm(8u));
//     emit.If(IL::Temp(inRange).X());
//     return emit.Status();
//
// Operands come in the order destinations, sources; the opcode says where the first end.
#pragma once

#include <initializer_list>
#include <span>
#include <type_traits>

#include <tarn/shader_instruction.h>

namespace TARN
{

class CShaderInstructionList;

/// A register or an immediate that can stand as a source, a destination, a predicate or an index. Each role takes what applies
/// to it: a source the swizzle and sign modifiers, a destination the mask and saturation. Every method returns a changed copy.
class CILOperand
{
public:
    CILOperand() = default;
    CILOperand(IL_REGISTER_TYPE type, uint32_t number);
    /// As a destination, these two write all four channels of the register.
    CILOperand(const SShaderSourceOperand& source);
    CILOperand(const SShaderSourceRegisterToken& token) : CILOperand(SShaderSourceOperand{.token = token}) {}
    /// As a source, these two read the register back unswizzled.
    CILOperand(const SShaderDestinationOperand& destination);
    CILOperand(const SShaderDestinationRegisterToken& token) : CILOperand(SShaderDestinationOperand{.token = token}) {}

    /// One channel: a source replicates what it supplies to that channel, a destination writes only that channel.
    CILOperand Channel(SHADER_CHANNEL channel) const;
    CILOperand X() const { return Channel(SHADER_CHANNEL::X); }
    CILOperand Y() const { return Channel(SHADER_CHANNEL::Y); }
    CILOperand Z() const { return Channel(SHADER_CHANNEL::Z); }
    CILOperand W() const { return Channel(SHADER_CHANNEL::W); }

    /// Replaces the write mask; a source is unaffected.
    CILOperand Masked(SHADER_MASK mask) const;
    CILOperand XY() const { return Masked(SHADER_MASK::XY); }
    CILOperand ZW() const { return Masked(SHADER_MASK::ZW); }
    CILOperand XYZ() const { return Masked(SHADER_MASK::XYZ); }
    CILOperand Saturated(bool saturate = true) const;

    /// Applies a swizzle on top of the present one. An immediate has its values rearranged.
    CILOperand Swizzled(SShaderSwizzle swizzle) const;
    CILOperand Swizzled(const char (&letters)[5]) const { return Swizzled(SShaderSwizzle::Named(letters)); }
    /// Replaces the present swizzle of a register.
    CILOperand WithSwizzle(SShaderSwizzle swizzle) const;

    /// Toggles the sign, or the sense of a predicate. On an immediate both modifiers are folded into the values, by the
    /// opcode's operand type, when the instruction is built.
    CILOperand Negated(bool negate = true) const;
    /// The absolute value, which drops an earlier negation.
    CILOperand Absolute() const;
    CILOperand WithoutModifiers() const;

    CILOperand WithNumber(uint32_t number) const;
    CILOperand WithType(IL_REGISTER_TYPE type) const;
    CILOperand WithPrecision(IL_PRECISION precision) const;
    CILOperand NonUniform(bool nonUniform = true) const;

    /// Sets the constant part of the index, even to 0.
    CILOperand Offset(int32_t offset) const;
    /// Sets the register part of the index. `index` selects one channel and may have an Offset of its own.
    CILOperand Indexed(const CILOperand& index) const;
    /// The same two for the second-level index, which only sources have.
    CILOperand AccessOffset(int32_t offset) const;
    CILOperand AccessIndexed(const CILOperand& index) const;

    const SShaderSourceOperand& AsSource() const { return m_source; }
    SShaderDestinationOperand AsDestination() const;
    IL_REGISTER_TYPE Type() const { return m_source.token.type; }
    uint32_t Number() const { return m_source.token.number; }
    SHADER_MASK Mask() const { return m_destination.writeMask; }
    bool IsImmediate() const { return m_source.token.IsImmediate(); }

private:
    SShaderSourceOperand m_source;
    /// Only the fields that a source lacks count here.
    SShaderDestinationRegisterToken m_destination;
};

/// Everything about an instruction but its operands. Every method returns a changed copy.
class CILOperation
{
public:
    CILOperation(IL_OPCODE opcode) { m_header.opcode = opcode; }
    /// All that `instruction` has besides its operands: header, predicate, label, offsets, indices and the rest.
    explicit CILOperation(const CShaderInstruction& instruction);

    CILOperation WithOpcode(IL_OPCODE opcode) const;
    CILOperation Compare(IL_COMPARISON comparison) const;
    CILOperation Test(IL_ZERO_TEST test) const;
    CILOperation Precise(bool precise = true) const;
    CILOperation PartialPrecision(bool partial = true) const;
    /// The flags of SYNC, or g_cOrderedAccess.
    CILOperation Control(uint32_t control) const;
    CILOperation WithMappingStatus(bool returnsStatus = true) const;
    CILOperation Predicated(const CILOperand& predicate) const;
    /// Takes the predicate of `other`, or its opposite; nothing happens when `other` has none.
    CILOperation PredicatedLike(const CShaderInstruction& other, bool invert = false) const;
    CILOperation Unpredicated() const;
    CILOperation Label(uint32_t label) const;
    CILOperation Stream(uint32_t stream) const;
    CILOperation ResourceType(SHADER_RESOURCE_TYPE type) const;
    /// The texel offsets of source 0. Without them no source keeps a `hasAddressOffsets` flag that it was copied with.
    CILOperation AddressOffset(int32_t u, int32_t v, int32_t w) const;
    CILOperation SinglePass(bool singlePass = true) const;
    CILOperation ILIndex(uint32_t index) const;
    CILOperation ProfileIndex(uint32_t index) const;

    /// Fills a fresh instruction. Fails when the number of operands is not the opcode's; all other rules are left to Compile.
    /// The printf data of a PRINTF are the caller's to set afterwards.
    ErrorCode Build(CShaderInstruction& instruction, std::span<const CILOperand> operands) const;
    ErrorCode Build(CShaderInstruction& instruction, std::initializer_list<CILOperand> operands) const
    {
        return Build(instruction, std::span(operands.begin(), operands.size()));
    }

private:
    SShaderOpcodeToken m_header;
    SShaderSourceRegisterToken m_predicate;
    int32_t m_addressOffsets[3] = {};
    uint32_t m_label = 0;
    uint32_t m_stream = 0;
    SHADER_RESOURCE_TYPE m_resourceType = SHADER_RESOURCE_TYPE::NONE;
    bool m_singlePass = false;
    uint32_t m_profileIndex = 0;
    uint32_t m_ilIndex = g_cNoILInstructionIndex;
};

namespace IL
{

inline CILOperation Op(IL_OPCODE opcode)
{
    return opcode;
}

inline CILOperation OpOf(const CShaderInstruction& instruction)
{
    return CILOperation(instruction);
}

inline CILOperand Register(IL_REGISTER_TYPE type, uint32_t number = 0)
{
    return {type, number};
}

inline CILOperand Temp(uint32_t number)
{
    return {IL_REGISTER_TYPE::TEMPORARY, number};
}

inline CILOperand Input(uint32_t number)
{
    return {IL_REGISTER_TYPE::INPUT, number};
}

inline CILOperand Output(uint32_t number)
{
    return {IL_REGISTER_TYPE::OUTPUT, number};
}

inline CILOperand Constant(uint32_t number)
{
    return {IL_REGISTER_TYPE::CONSTANT_REGISTER, number};
}

inline CILOperand ConstantBuffer(uint32_t buffer, int32_t row)
{
    return Register(IL_REGISTER_TYPE::CONSTANT_BUFFER, buffer).Offset(row);
}

inline CILOperand Sampler(uint32_t number)
{
    return {IL_REGISTER_TYPE::SAMPLER, number};
}

inline CILOperand Resource(uint32_t number)
{
    return {IL_REGISTER_TYPE::RESOURCE, number};
}

inline CILOperand View(uint32_t number)
{
    return {IL_REGISTER_TYPE::UAV, number};
}

inline CILOperand Predicate(uint32_t number)
{
    return {IL_REGISTER_TYPE::PREDICATE, number};
}

inline CILOperand Null()
{
    return {IL_REGISTER_TYPE::NULL_REGISTER, 0};
}

/// An immediate of one value, which every channel reads.
CILOperand Imm(uint32_t bits);

inline CILOperand Imm(int32_t value)
{
    return Imm(static_cast<uint32_t>(value));
}

inline CILOperand Imm(float value)
{
    return Imm(std::bit_cast<uint32_t>(value));
}

/// An immediate of four values.
CILOperand Imm(uint32_t x, uint32_t y, uint32_t z, uint32_t w);
CILOperand Imm(int32_t x, int32_t y, int32_t z, int32_t w);
CILOperand Imm(float x, float y, float z, float w);

inline CILOperand SourceOf(const CShaderInstruction& instruction, uint32_t index)
{
    return instruction.GetSource(index);
}

inline CILOperand DestinationOf(const CShaderInstruction& instruction, uint32_t index = 0)
{
    return instruction.GetDestination(index);
}

/// Replaces a source of an instruction that already has its opcode, folding the modifiers of an immediate.
void SetSource(CShaderInstruction& instruction, uint32_t index, const CILOperand& operand);

inline void SetDestination(CShaderInstruction& instruction, uint32_t index, const CILOperand& operand)
{
    instruction.SetDestination(index, operand.AsDestination());
}

} // namespace IL

/// Builds instructions and appends them to a target. After the first failure it does nothing more, so a sequence is written
/// without checks and ends with `return emit.Status();`.
class CILEmitter
{
public:
    /// `target` is an instruction list (`Append`), a shader (`AppendInstruction`) or a builder (`AddInstruction`).
    template <typename Target>
    explicit CILEmitter(Target& target) : m_target(&target), m_append(&AppendTo<Target>), m_copy(&CopyTo<Target>)
    {
    }

    CILEmitter(CILEmitter&) = delete;

    ErrorCode Status() const { return m_status; }
    /// Lets the failure of another step stop the sequence.
    void Check(ErrorCode status)
    {
        if (m_status.Succeeded())
            m_status = status;
    }

    template <typename... Operands>
    void operator()(const CILOperation& operation, const Operands&... operands)
    {
        Emit(operation, {CILOperand(operands)...});
    }
    void Emit(const CILOperation& operation, std::span<const CILOperand> operands);
    void Emit(const CILOperation& operation, std::initializer_list<CILOperand> operands)
    {
        Emit(operation, std::span(operands.begin(), operands.size()));
    }
    /// Appends an instruction as it is.
    void Copy(const CShaderInstruction& instruction);

    void Mov(const CILOperand& destination, const CILOperand& source) { Emit(IL_OPCODE::MOV, {destination, source}); }
    void If(const CILOperand& condition, IL_ZERO_TEST test = IL_ZERO_TEST::NON_ZERO)
    {
        Emit(IL::Op(IL_OPCODE::IF).Test(test), {condition});
    }
    void Else() { (*this)(IL_OPCODE::ELSE); }
    void EndIf() { (*this)(IL_OPCODE::END_IF); }
    void BreakIf(const CILOperand& condition, IL_ZERO_TEST test = IL_ZERO_TEST::NON_ZERO)
    {
        Emit(IL::Op(IL_OPCODE::BREAK_IF).Test(test), {condition});
    }

private:
    template <typename Target>
    static ErrorCode AppendTo(void* opaqueTarget, CShaderInstruction& instruction)
    {
        Target& target = *static_cast<Target*>(opaqueTarget);
        if constexpr (requires { target.AppendInstruction(instruction); })
            return target.AppendInstruction(instruction);
        else if constexpr (requires { target.AddInstruction(instruction); })
            return target.AddInstruction(instruction);
        else
            return target.Append(instruction);
    }
    /// A list, and a target with `AppendCopyOf`, store a copy of what they are given and leave the original alone, so they
    /// take the instruction itself. Other targets compile or change what they are given, and take a copy of their own.
    template <typename Target>
    static ErrorCode CopyTo(void* opaqueTarget, const CShaderInstruction& instruction)
    {
        Target& target = *static_cast<Target*>(opaqueTarget);
        if constexpr (std::is_same_v<Target, CShaderInstructionList>)
            return target.Append(instruction);
        else if constexpr (requires { target.AppendCopyOf(instruction); })
            return target.AppendCopyOf(instruction);
        else
        {
            CShaderInstruction copy;
            const ErrorCode status = copy.CopyInstruction(instruction);
            return status.Succeeded() ? AppendTo<Target>(opaqueTarget, copy) : status;
        }
    }

    void* m_target;
    ErrorCode (*m_append)(void* target, CShaderInstruction& instruction);
    ErrorCode (*m_copy)(void* target, const CShaderInstruction& instruction);
    ErrorCode m_status;
};

} // namespace TARN
