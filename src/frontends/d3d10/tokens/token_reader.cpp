/*
 * Walks a Direct3D token stream and splits it into decoded instructions. ReadHeader bounds the
 * stream by its length token and has to succeed before anything is decoded. Each DecodeInstruction
 * call then reads the opcode token with its extensions, the operands with their nested indices and
 * the plain words peculiar to the opcode, and skips what is left of the declared length. Past the
 * header, words are read through Take, which checks them against the end and moves the shared
 * position. A failed read yields zero or nothing instead of stopping the decoder, and m_status
 * keeps the first such fault.
 */
#include "frontends/d3d10/tokens/token_reader.h"

#include "support/status.h"

namespace TARN
{
namespace
{

/// The version token and the length token.
constexpr uint32_t g_cHeaderLength = 2;

} // namespace

// A one-component operand names the single channel in bits 4 and 5. A four-component one with a
// swizzle or a single selection gives NONE, since its bits are no mask then.
SHADER_MASK GetOperandMask(const SD3D10Operand& operand)
{
    const SD3D10OperandToken token = operand.token;
    if (token.Components() == D3D10_COMPONENTS::ONE)
        return ChannelMask(token.SelectedChannel());
    const bool hasMask = token.Components() == D3D10_COMPONENTS::FOUR && token.Selection() == D3D10_SELECTION::MASK;
    return hasMask ? token.Mask() : SHADER_MASK::NONE;
}

SHADER_VERSION_TYPE CD3D10TokenReader::GetVersionType(const uint32_t* tokens)
{
    CD3D10TokenReader reader;
    if (!reader.ReadHeader(tokens).Succeeded())
        return g_cUnknownShaderVersion;
    if (reader.HasRanges())
        return SHADER_VERSION_TYPE::VERSION_5;
    const SD3D10VersionToken version = reader.GetVersion();
    // Model 5.1 has been answered by now. Model 4.1 passes by its major number and 5.0 by the
    // second test, while 5.2 is unknown.
    const bool isKnown = version.Major() < 5 || (version.Major() == 5 && version.Minor() == 0);
    return isKnown ? SHADER_VERSION_TYPE::VERSION_3 : g_cUnknownShaderVersion;
}

ErrorCode CD3D10TokenReader::ReadHeader(const uint32_t* tokens)
{
    // Both words are read before anything can be checked, so the caller has to pass at least two.
    m_version.bits = tokens[0];
    const uint32_t length = tokens[1];
    // A length below 2 would put m_position beyond the end and make the subtraction in Take wrap
    // around.
    TARN_REQUIRE(m_version.ProgramType() <= D3D10_PROGRAM_TYPE::COMPUTE && length >= g_cHeaderLength);
    m_tokens = {tokens, length};
    m_position = g_cHeaderLength;
    m_status = ErrorCode::Ok();
    return ErrorCode::Ok();
}

std::span<const uint32_t> CD3D10TokenReader::Take(size_t count)
{
    // Compares with what is left instead of adding to the position, where a large count from the
    // stream could overflow.
    if (count > m_tokens.size() - m_position)
    {
        Refuse(TARN_FAIL("the stream ends inside an instruction"));
        return {};
    }
    m_position += count;
    return m_tokens.subspan(m_position - count, count);
}

uint32_t CD3D10TokenReader::Next()
{
    const std::span<const uint32_t> token = Take(1);
    return token.empty() ? 0 : token.front();
}

ErrorCode CD3D10TokenReader::DecodeInstruction(SD3D10DecodedInstruction& instruction)
{
    // The length in the opcode token counts that token too, so consumption is measured from here.
    const size_t start = m_position;
    instruction.token.bits = Next();
    bool isExtended = instruction.token.IsExtended();
    for (SD3D10ExtendedOpcodeToken& extension : instruction.extensions)
    {
        if (!isExtended)
            break;
        extension.bits = Next();
        isExtended = extension.IsExtended();
    }

    instruction.info = FindD3D10OpcodeInfo(instruction.Opcode());
    TARN_REQUIRE(instruction.info);
    // The call site comes before the interface.
    if (instruction.Opcode() == D3D10_OPCODE::FCALL)
        ReadWords(instruction, 1);
    const size_t operandCount = size_t{instruction.info->destinationCount} + instruction.info->sourceCount;
    for (SD3D10Operand& operand : std::span(instruction.operands, operandCount))
        DecodeOperand(instruction, operand);
    ReadTrailingWords(instruction, start);

    // Steps over words that nothing above has read: with a length of 7 and 5 words consumed, two
    // are skipped and the next opcode token is reached.
    if (const size_t consumed = m_position - start; consumed < instruction.token.Length())
        Take(instruction.token.Length() - consumed);
    // A fault stays until the next ReadHeader, so the instructions after it fail too.
    return m_status;
}

void CD3D10TokenReader::DecodeOperand(SD3D10DecodedInstruction& instruction, SD3D10Operand& operand)
{
    operand.token.bits = Next();
    if (operand.token.IsExtended())
        operand.extension.bits = Next();

    if (operand.token.IsScalarDouble())
    {
        auto& [x, y, z, w] = operand.immediates;
        // The first word fills x and z and the second y and w, so the double can be read from
        // either pair.
        x = z = Next();
        y = w = Next();
    }
    else if (IsImmediate(operand.Type()))
    {
        for (uint32_t& value : std::span(operand.immediates, operand.token.ValueCount()))
            value = Next();
    }
    else if (CarriesIndices(operand.Type()))
    {
        operand.indexCount = operand.token.IndexCount();
        for (uint32_t index = 0; index < operand.indexCount; ++index)
            DecodeIndex(instruction, operand.token.IndexForm(index), operand.indices[index]);
    }
}

void CD3D10TokenReader::DecodeIndex(SD3D10DecodedInstruction& instruction, D3D10_INDEX_FORM form, SD3D10Index& index)
{
    using enum D3D10_INDEX_FORM;
    index.hasValue = form == IMMEDIATE || form == IMMEDIATE_PLUS_RELATIVE;
    if (index.hasValue)
        index.value = Next();
    if (form == IMMEDIATE)
        return;

    // No register file is large enough for 64-bit indices.
    const bool isRelative = form == RELATIVE_ONLY || form == IMMEDIATE_PLUS_RELATIVE;
    // Each nested register takes a slot of the record, so the 12 slots bound the recursion
    // whatever the stream says.
    if (!isRelative || instruction.relativeOperandCount == std::size(instruction.relativeOperands))
    {
        Refuse(TARN_FAIL("an index that is 64 bits wide or nested too deep"));
        return;
    }
    // The slot is claimed before the recursive call; a register nested inside this one then gets
    // the next slot and does not overwrite it.
    SD3D10Operand& relative = instruction.relativeOperands[instruction.relativeOperandCount++];
    index.relative = &relative;
    DecodeOperand(instruction, relative);
}

void CD3D10TokenReader::ReadWords(SD3D10DecodedInstruction& instruction, uint32_t count)
{
    for (uint32_t& word : std::span(instruction.words, count))
        word = Next();
}

void CD3D10TokenReader::ReadRegisterSpace(SD3D10DecodedInstruction& instruction)
{
    if (HasRanges())
        instruction.registerSpace = Next();
}

void CD3D10TokenReader::ReadTrailingWords(SD3D10DecodedInstruction& instruction, size_t start)
{
    using enum D3D10_OPCODE;
    switch (instruction.Opcode())
    {
    case CUSTOM_DATA: {
        const uint32_t blockLength = Next();
        const size_t consumed = m_position - start;
        // The block length counts the opcode token and the length word. With a length of 10 and 2
        // words consumed the list has 8; a length of 1 would make the difference wrap around.
        if (blockLength < consumed)
            Refuse(TARN_FAIL("a data block shorter than its own header"));
        else
            instruction.list = Take(blockLength - consumed);
        break;
    }
    case DCL_RESOURCE:
    case DCL_RESOURCE_STRUCTURED:
    case DCL_UAV_TYPED:
    case DCL_UAV_STRUCTURED:
        ReadWords(instruction, 1);
        ReadRegisterSpace(instruction);
        break;
    case DCL_SAMPLER:
    case DCL_RESOURCE_RAW:
    case DCL_UAV_RAW: ReadRegisterSpace(instruction); break;
    case DCL_CONSTANT_BUFFER:
        ReadWords(instruction, HasRanges() ? 1 : 0);
        ReadRegisterSpace(instruction);
        break;
    case DCL_INDEX_RANGE:
    case DCL_MAX_OUTPUT_VERTEX_COUNT:
    case DCL_INPUT_SGV:
    case DCL_INPUT_SIV:
    case DCL_INPUT_PS_SGV:
    case DCL_INPUT_PS_SIV:
    case DCL_OUTPUT_SGV:
    case DCL_OUTPUT_SIV:
    case DCL_TEMPS:
    case EMIT_STREAM:
    case CUT_STREAM:
    case EMIT_THEN_CUT_STREAM:
    case DCL_FUNCTION_BODY:
    case DCL_MAX_TESS_FACTOR:
    case DCL_FORK_INSTANCE_COUNT:
    case DCL_JOIN_INSTANCE_COUNT:
    case DCL_TGSM_RAW:
    case DCL_GS_INSTANCE_COUNT: ReadWords(instruction, 1); break;
    case DCL_TGSM_STRUCTURED: ReadWords(instruction, 2); break;
    case DCL_INDEXABLE_TEMP:
    case DCL_THREAD_GROUP: ReadWords(instruction, 3); break;
    case DCL_STREAM:
        Next(); // the operand token of the stream
        ReadWords(instruction, 1);
        break;
    case DCL_FUNCTION_TABLE:
        ReadWords(instruction, 1);
        instruction.list = Take(Next());
        break;
    case DCL_INTERFACE:
        ReadWords(instruction, 3);
        // Needs the three words read just before, because the table count is in the last of them.
        instruction.list = Take(instruction.InterfaceSizes().TableCount());
        break;
    default: break;
    }
}

} // namespace TARN
