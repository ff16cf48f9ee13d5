#include "frontends/d3d9/tokens/tokens.h"

#include "support/bit_field.h"

namespace TARN
{
namespace
{

// Instruction tokens.
constexpr SWordField g_cOpcode = {0, 16};
constexpr SWordField g_cControl = {16, 8};
constexpr SWordField g_cPredicated = {28, 1};
constexpr SWordField g_cCoIssued = {30, 1};
constexpr SWordField g_cCommentLength = {16, 15};

// Parameter tokens of both kinds.
constexpr SWordField g_cNumber = {0, 11};
constexpr SWordField g_cTypeHigh = {11, 2};
constexpr SWordField g_cRelative = {13, 1};
constexpr SWordField g_cMinPrecision = {14, 2};
constexpr SWordField g_cTypeLow = {28, 3};
constexpr SWordField g_cParameterMark = {31, 1};

// Sources.
constexpr SWordField g_cSwizzle = {16, 8};
constexpr SWordField g_cSourceModifier = {24, 4};

// Destinations.
constexpr SWordField g_cWriteMask = {16, 4};
constexpr SWordField g_cResultModifier = {20, 4};
constexpr SWordField g_cResultShift = {24, 4};

// Declarations.
constexpr SWordField g_cUsage = {0, 5};
constexpr SWordField g_cUsageIndex = {16, 4};
constexpr SWordField g_cTextureType = {27, 4};

SD3D9Register DecodeRegister(uint32_t token)
{
    return {.type = static_cast<D3D9_REGISTER_TYPE>(g_cTypeHigh.Extract(token) << g_cTypeLow.width | g_cTypeLow.Extract(token)),
            .number = g_cNumber.Extract(token),
            .minPrecision = g_cMinPrecision.Extract<D3D9_MIN_PRECISION>(token),
            .isRelative = g_cRelative.Extract<bool>(token),
            .hasParameterMark = g_cParameterMark.Extract<bool>(token)};
}

} // namespace

SD3D9Source SD3D9Source::FromToken(uint32_t token)
{
    return {DecodeRegister(token), {g_cSwizzle.Extract<uint8_t>(token)}, g_cSourceModifier.Extract<D3D9_SOURCE_MODIFIER>(token)};
}

SD3D9Destination SD3D9Destination::FromToken(uint32_t token)
{
    return {DecodeRegister(token), g_cWriteMask.Extract<SHADER_MASK>(token),
            g_cResultModifier.Extract<D3D9_RESULT_MODIFIER>(token), g_cResultShift.Extract<D3D9_RESULT_SHIFT>(token)};
}

SD3D9Declaration SD3D9Declaration::FromToken(uint32_t token)
{
    return {g_cUsage.Extract<D3D9_DECLARATION_USAGE>(token), g_cUsageIndex.Extract(token),
            g_cTextureType.Extract<D3D9_TEXTURE_TYPE>(token)};
}

SD3D9DecodedInstruction SD3D9DecodedInstruction::FromToken(uint32_t token)
{
    const auto opcode = g_cOpcode.Extract<D3D9_OPCODE>(token);
    // The length of a comment lies where an instruction has its flags.
    if (opcode == D3DSIO_COMMENT)
        return {.opcode = opcode};
    return {.opcode = opcode,
            .control = g_cControl.Extract(token),
            .isCoIssued = g_cCoIssued.Extract<bool>(token),
            .isPredicated = g_cPredicated.Extract<bool>(token)};
}

uint32_t GetD3D9CommentLength(uint32_t token)
{
    return g_cCommentLength.Extract(token);
}

} // namespace TARN
