/*
 * Tells which constant-buffer reads have a row known in advance, so that the analysis that weighs
 * them and the rewrite that replaces them go by the same test. An ordinary source yields one row;
 * a raw load at an immediate byte offset yields up to two, with a swizzle for each. Both paths
 * first require that the buffer itself is fixed. An empty result means that the read has to stay
 * as it is.
 */
#include "ilpasses/resources/constant_reads.h"

#include "compiler/shader/shader.h"
#include "ilpasses/operand_queries.h"

#include <tarn/shader_binding_decl.h>

namespace TARN
{
namespace
{

bool NamesFixedBuffer(const CShader& shader, const CShaderInstruction& instruction, uint32_t index)
{
    const SShaderSourceRegisterToken& token = instruction.GetSourceRegister(index);
    if (token.type != IL_REGISTER_TYPE::CONSTANT_BUFFER || token.hasIndirectRegister || token.hasAccessRegister)
        return false;
    // The push table knows a range only by its number, which stands for its first buffer.
    const CShaderConstantBufferDecl& buffers = *shader.GetConstantBufferDeclarations();
    // In a range of buffers 3 to 6, an access offset of 3 passes and 4 does not. A range of a
    // single buffer passes with any offset.
    return !token.hasAccessOffset || buffers.GetLBound(token.number) == buffers.GetUBound(token.number) ||
           buffers.GetLBound(token.number) == static_cast<uint32_t>(instruction.GetSourceAccessOffset(index));
}

} // namespace

uint32_t GetGatheredBufferOf(const CShader& shader, uint32_t buffer)
{
    if (shader.GetVersion() < SHADER_VERSION_TYPE::VERSION_5 || buffer == shader.GetImmediateConstantBufferSlot())
        return buffer;
    // A range declared from register 5 on gives 5, whatever its own number is.
    return shader.GetConstantBufferDeclarations()->GetLBound(buffer);
}

std::optional<SConstantRow> GetConstantRowRead(const CShader& shader, const CShaderInstruction& instruction, uint32_t index)
{
    const IL_OPCODE opcode = instruction.GetOpcode();
    // These operands name the buffer as a whole, so there is no single row to give.
    const bool namesWholeBuffer = opcode == IL_OPCODE::ADDRESS_OF || (opcode == IL_OPCODE::LOAD_RAW && index == 1);
    if (!NamesFixedBuffer(shader, instruction, index) || namesWholeBuffer || !IsValueSource(instruction, index))
        return std::nullopt;

    // Constant registers take no modifiers as 8-, 16- and 64-bit integers.
    const SShaderSourceRegisterToken& token = instruction.GetSourceRegister(index);
    const IL_OPERAND_TYPE type = GetOpcodeOperandType(opcode, index);
    if (token.HasModifier() && !HasFloatSign(type) && type != IL_OPERAND_TYPE::I32 && type != IL_OPERAND_TYPE::F64)
        return std::nullopt;
    return SConstantRow{token.number,
                        token.hasIndirectOffset ? static_cast<uint32_t>(instruction.GetSourceIndirectOffset(index)) : 0};
}

std::optional<SRawConstantLoad> GetRawConstantLoad(const CShader& shader, const CShaderInstruction& instruction)
{
    // The moves that replace a load write only its first destination, so one that also returns a
    // mapping status does not qualify.
    if (instruction.GetOpcode() != IL_OPCODE::LOAD_RAW || !shader.GetSwitches().IsOn(SWITCH::PUSH_RAW_CONSTANT_LOADS) ||
        instruction.ReturnsMappingStatus() || !instruction.GetSourceRegister(0).IsImmediate() ||
        FirstImmediateValue(instruction, 0) % g_cChannelBytes != 0 || !NamesFixedBuffer(shader, instruction, 1))
        return std::nullopt;

    const SShaderSourceRegisterToken& buffer = instruction.GetSourceRegister(1);
    // With four channels of four bytes, offset 24 is word 6: row 1, third channel. A load of four
    // channels in order then takes the last two of row 1 and the first two of row 2.
    const uint32_t firstWord = FirstImmediateValue(instruction, 0) / g_cChannelBytes;
    SRawConstantLoad load;
    load.first.row = {buffer.number, firstWord / g_cChannelCount};
    // This row is named even if nothing spills; an empty `written` tells that it is not needed.
    // One spill row is enough, as the word below is at most 3 + 3 = 6.
    load.spill.row = {buffer.number, load.first.row.row + 1};

    for (SHADER_CHANNEL channel : ChannelsOf(instruction.GetDestinationRegister(0).writeMask))
    {
        const uint32_t word = firstWord % g_cChannelCount + ChannelIndex(buffer.Select(channel));
        const SHADER_CHANNEL rowChannel = g_cChannels[word % g_cChannelCount];
        SRowPart& part = word < g_cChannelCount ? load.first : load.spill;
        // The channels that are not written ask for nothing of their own.
        if (part.written == SHADER_MASK::NONE)
            part.swizzle = SShaderSwizzle::Replicate(rowChannel);
        part.swizzle.Set(channel, rowChannel);
        part.written |= ChannelMask(channel);
    }
    return load;
}

} // namespace TARN
