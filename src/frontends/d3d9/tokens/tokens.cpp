/*
 * Splits single words into the decoded structures, with the field positions taken from
 * token_fields.h. Each function sees one word and checks no value, so unnamed enumerators pass
 * through. Which function fits a word follows from its place in the stream, which the token reader
 * keeps track of.
 */
#include "frontends/d3d9/tokens/tokens.h"

#include "frontends/d3d9/tokens/token_fields.h"

namespace TARN
{
namespace
{

SD3D9Register DecodeRegister(uint32_t token)
{
    // The type is joined from two pieces: SAMPLER, 10, is stored as 1 in the high field and 2 in
    // the low one, and 1 << 3 | 2 gives 10. `address` keeps its default, since a token of its own
    // holds it.
    return {.type = static_cast<D3D9_REGISTER_TYPE>(ExtractD3D9RegisterType(token)),
            .number = D3D9_PARAMETER_FIELD::NUMBER.Extract(token),
            .minPrecision = D3D9_PARAMETER_FIELD::MIN_PRECISION.Extract<D3D9_MIN_PRECISION>(token),
            .isRelative = D3D9_PARAMETER_FIELD::RELATIVE.Extract<bool>(token),
            .hasParameterMark = D3D9_PARAMETER_FIELD::MARK.Extract<bool>(token)};
}

} // namespace

SD3D9Source SD3D9Source::FromToken(uint32_t token)
{
    return {DecodeRegister(token),
            {D3D9_SOURCE_FIELD::SWIZZLE.Extract<uint8_t>(token)},
            D3D9_SOURCE_FIELD::MODIFIER.Extract<D3D9_SOURCE_MODIFIER>(token)};
}

SD3D9Destination SD3D9Destination::FromToken(uint32_t token)
{
    // The same bits hold the swizzle and modifier in a source, and nothing in the word tells the
    // two kinds apart.
    return {DecodeRegister(token), D3D9_DESTINATION_FIELD::WRITE_MASK.Extract<SHADER_MASK>(token),
            D3D9_DESTINATION_FIELD::RESULT_MODIFIER.Extract<D3D9_RESULT_MODIFIER>(token),
            D3D9_DESTINATION_FIELD::RESULT_SHIFT.Extract<D3D9_RESULT_SHIFT>(token)};
}

SD3D9Declaration SD3D9Declaration::FromToken(uint32_t token)
{
    return {D3D9_DECLARATION_FIELD::USAGE.Extract<D3D9_DECLARATION_USAGE>(token),
            D3D9_DECLARATION_FIELD::USAGE_INDEX.Extract(token),
            D3D9_DECLARATION_FIELD::TEXTURE_TYPE.Extract<D3D9_TEXTURE_TYPE>(token)};
}

SD3D9DecodedInstruction SD3D9DecodedInstruction::FromToken(uint32_t token)
{
    const auto opcode = D3D9_INSTRUCTION_FIELD::OPCODE.Extract<D3D9_OPCODE>(token);
    // The length of a comment lies where an instruction has its flags.
    if (opcode == D3DSIO_COMMENT)
        return {.opcode = opcode};
    return {.opcode = opcode,
            .control = D3D9_INSTRUCTION_FIELD::CONTROL.Extract(token),
            .isCoIssued = D3D9_INSTRUCTION_FIELD::CO_ISSUED.Extract<bool>(token),
            .isPredicated = D3D9_INSTRUCTION_FIELD::PREDICATED.Extract<bool>(token)};
}

uint32_t GetD3D9CommentLength(uint32_t token)
{
    // Fifteen bits, so at most 32767. The comment token itself isn't included.
    return D3D9_INSTRUCTION_FIELD::COMMENT_LENGTH.Extract(token);
}

} // namespace TARN
