// What an instruction reads and writes, and what may be done to its operands.
#pragma once

#include "il/opcode_properties.h"

#include <tarn/shader_instruction.h>

namespace TARN
{

class CShader;

inline constexpr uint32_t g_cChannelBytes = 4;

/// One channel of a temporary register.
struct STemporaryChannel
{
    uint32_t number = 0;
    SHADER_CHANNEL channel = SHADER_CHANNEL::X;

    uint32_t Hash() const { return number * g_cChannelCount + ChannelIndex(channel); }
    bool operator==(const STemporaryChannel&) const = default;
};

/// A temporary register, as opposed to an element of the array that has the same number.
template <typename Token>
constexpr bool IsDirectTemporary(const Token& token)
{
    return token.IsTemporary() && !token.IsIndirect();
}

/// A temporary that is read without modifiers, or written without saturation.
template <typename Token>
constexpr bool IsPlainTemporary(const Token& token)
{
    return token.IsTemporary() && token.IsPlain();
}

/// A plain read of one channel of a temporary.
constexpr bool IsScalarTemporary(const SShaderSourceRegisterToken& token)
{
    return IsPlainTemporary(token) && token.Swizzle().IsReplicate();
}

/// The channel that a condition or an index reads.
constexpr STemporaryChannel FirstChannelRead(const SShaderSourceRegisterToken& token)
{
    return {token.number, token.Select(SHADER_CHANNEL::X)};
}

constexpr STemporaryChannel FirstChannelWritten(const SShaderDestinationRegisterToken& token)
{
    return {token.number, *ChannelsOf(token.writeMask)};
}

constexpr bool WritesOneChannel(const SShaderDestinationRegisterToken& token)
{
    return ChannelsOf(token.writeMask).Count() == 1;
}

constexpr bool IsOneValueImmediate(const SShaderSourceRegisterToken& token)
{
    return token.IsImmediate() && token.number == 1;
}

inline uint32_t FirstImmediateValue(const CShaderInstruction& instruction, uint32_t source)
{
    return instruction.GetSourceImmediateValue(source, SHADER_CHANNEL::X);
}

/// An unpredicated, unsaturated move of an immediate into a temporary.
bool IsImmediateMove(const CShaderInstruction& instruction);

/// False for a source that only names something by its register: an array, a buffer, an address space, a string.
bool IsValueSource(const CShaderInstruction& instruction, uint32_t index);

/// Calls `visit(const SShaderSourceRegisterToken&)` for each source and for each register that indexes an operand.
template <typename Visitor>
void ForEachRegisterRead(const CShaderInstruction& instruction, Visitor&& visit)
{
    for (uint32_t index = 0, count = instruction.GetSourceCount(); index < count; ++index)
    {
        const SShaderSourceRegisterToken& source = instruction.GetSourceRegister(index);
        visit(source);
        if (source.hasIndirectRegister)
            visit(instruction.GetSourceIndirectRegister(index));
        if (source.hasAccessRegister)
            visit(instruction.GetSourceAccessRegister(index));
    }
    for (uint32_t index = 0, count = instruction.GetDestinationCount(); index < count; ++index)
    {
        if (instruction.GetDestinationRegister(index).hasIndirectRegister)
            visit(instruction.GetDestinationIndirectRegister(index));
    }
}

/// Calls `visit(STemporaryChannel)` for each channel that the instruction may write.
template <typename Visitor>
void ForEachChannelWritten(const CShaderInstruction& instruction, Visitor&& visit)
{
    for (uint32_t index = 0, count = instruction.GetDestinationCount(); index < count; ++index)
    {
        const SShaderDestinationRegisterToken& destination = instruction.GetDestinationRegister(index);
        if (!IsDirectTemporary(destination))
            continue;
        for (SHADER_CHANNEL channel : ChannelsOf(destination.writeMask))
            visit(STemporaryChannel{destination.number, channel});
    }
}

/// Every channel that a swizzle selects counts as read.
bool ReadsChannel(const CShaderInstruction& instruction, STemporaryChannel channel);
bool WritesChannel(const CShaderInstruction& instruction, STemporaryChannel channel);

/// Compares two words as values of `type`. False for a 64-bit type and for a code that is no comparison.
bool ConstantsCompare(IL_OPERAND_TYPE type, IL_COMPARISON comparison, uint32_t left, uint32_t right);

/// The whole index of an operand whose index register holds `registerValue`.
template <typename Operand>
uint32_t IndexWith(const Operand& operand, uint32_t registerValue)
{
    return registerValue + (operand.token.hasIndirectOffset ? static_cast<uint32_t>(operand.indirectOffset) : 0);
}

/// Takes the index, both its register and its constant part, off an operand.
template <typename Operand>
void RemoveIndex(Operand& operand)
{
    operand.token.hasIndirectRegister = false;
    operand.token.hasIndirectOffset = false;
    operand.indirectRegister = SShaderSourceRegisterToken();
    operand.indirectRegisterOffset = 0;
    operand.indirectOffset = 0;
}

void RemoveAccessIndex(SShaderSourceOperand& source);

// These three replace an index register that is known to hold `registerValue` by a constant offset. They refuse one that points
// outside what is declared: such an access is harmless in code that never runs, but not as a constant that later steps trust.

/// For arrays, inputs and constant buffers.
bool MakeIndexConstant(const CShader& shader, SShaderSourceOperand& source, uint32_t registerValue);
bool MakeIndexConstant(const CShader& shader, SShaderDestinationOperand& destination, uint32_t registerValue);
/// For the vertex of an input.
bool MakeVertexIndexConstant(SShaderSourceOperand& source, uint32_t registerValue);

} // namespace TARN
