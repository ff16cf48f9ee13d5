#include "frontends/d3d9/tokens/tokens.h"

namespace TARN
{
namespace
{

struct STokenField
{
    uint32_t position;
    uint32_t width;

    template <class Value = uint32_t>
    constexpr Value Read(uint32_t token) const
    {
        return static_cast<Value>(token >> position & ((1u << width) - 1));
    }
};

// Instruction tokens.
constexpr STokenField g_cOpcode = {0, 16};
constexpr STokenField g_cControl = {16, 8};
constexpr STokenField g_cPredicated = {28, 1};
constexpr STokenField g_cCoIssued = {30, 1};
constexpr STokenField g_cCommentLength = {16, 15};

// Parameter tokens of both kinds.
constexpr STokenField g_cNumber = {0, 11};
constexpr STokenField g_cTypeHigh = {11, 2};
constexpr STokenField g_cRelative = {13, 1};
constexpr STokenField g_cMinPrecision = {14, 2};
constexpr STokenField g_cTypeLow = {28, 3};
constexpr STokenField g_cParameterMark = {31, 1};

// Sources.
constexpr STokenField g_cSwizzle = {16, 8};
constexpr STokenField g_cSourceModifier = {24, 4};

// Destinations.
constexpr STokenField g_cWriteMask = {16, 4};
constexpr STokenField g_cResultModifier = {20, 4};
constexpr STokenField g_cResultShift = {24, 4};

// Declarations.
constexpr STokenField g_cUsage = {0, 5};
constexpr STokenField g_cUsageIndex = {16, 4};
constexpr STokenField g_cTextureType = {27, 4};

SD3D9Register DecodeRegister(uint32_t token)
{
    return {.type = static_cast<D3D9_REGISTER_TYPE>(g_cTypeHigh.Read(token) << g_cTypeLow.width | g_cTypeLow.Read(token)),
            .number = g_cNumber.Read(token),
            .minPrecision = g_cMinPrecision.Read<D3D9_MIN_PRECISION>(token),
            .isRelative = g_cRelative.Read<bool>(token),
            .hasParameterMark = g_cParameterMark.Read<bool>(token)};
}

} // namespace

SD3D9Source SD3D9Source::FromToken(uint32_t token)
{
    return {DecodeRegister(token), {g_cSwizzle.Read<uint8_t>(token)}, g_cSourceModifier.Read<D3D9_SOURCE_MODIFIER>(token)};
}

SD3D9Destination SD3D9Destination::FromToken(uint32_t token)
{
    return {DecodeRegister(token), g_cWriteMask.Read<SHADER_MASK>(token), g_cResultModifier.Read<D3D9_RESULT_MODIFIER>(token),
            g_cResultShift.Read<D3D9_RESULT_SHIFT>(token)};
}

SD3D9Declaration SD3D9Declaration::FromToken(uint32_t token)
{
    return {g_cUsage.Read<D3D9_DECLARATION_USAGE>(token), g_cUsageIndex.Read(token),
            g_cTextureType.Read<D3D9_TEXTURE_TYPE>(token)};
}

SD3D9DecodedInstruction SD3D9DecodedInstruction::FromToken(uint32_t token)
{
    const auto opcode = g_cOpcode.Read<D3D9_OPCODE>(token);
    // The length of a comment lies where an instruction has its flags.
    if (opcode == D3DSIO_COMMENT)
        return {.opcode = opcode};
    return {.opcode = opcode,
            .control = g_cControl.Read(token),
            .isCoIssued = g_cCoIssued.Read<bool>(token),
            .isPredicated = g_cPredicated.Read<bool>(token)};
}

uint32_t GetD3D9CommentLength(uint32_t token)
{
    return g_cCommentLength.Read(token);
}

} // namespace TARN
