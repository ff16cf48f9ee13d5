// Where the fields lie in the tokens of a Direct3D 9 shader: what reads tokens and what writes them take the places from here.
#pragma once

#include "support/bit_field.h"

namespace TARN
{

namespace D3D9_VERSION_FIELD
{
inline constexpr SWordField MINOR = {0, 8};
inline constexpr SWordField MAJOR = {8, 8};
/// All ones but the lowest bit, which is PIXEL.
inline constexpr SWordField STAGE = {16, 16};
inline constexpr SWordField PIXEL = {16, 1};
} // namespace D3D9_VERSION_FIELD

namespace D3D9_INSTRUCTION_FIELD
{
inline constexpr SWordField OPCODE = {0, 16};
inline constexpr SWordField CONTROL = {16, 8};
/// From version 2.0 on: the tokens that follow the instruction's own.
inline constexpr SWordField LENGTH = {24, 4};
inline constexpr SWordField PREDICATED = {28, 1};
inline constexpr SWordField CO_ISSUED = {30, 1};
/// Where an instruction has its flags.
inline constexpr SWordField COMMENT_LENGTH = {16, 15};
} // namespace D3D9_INSTRUCTION_FIELD

/// Of sources and destinations alike.
namespace D3D9_PARAMETER_FIELD
{
inline constexpr SWordField NUMBER = {0, 11};
inline constexpr SWordField TYPE_HIGH = {11, 2};
inline constexpr SWordField RELATIVE = {13, 1};
inline constexpr SWordField MIN_PRECISION = {14, 2};
inline constexpr SWordField TYPE_LOW = {28, 3};
/// Set in every well-formed parameter token.
inline constexpr SWordField MARK = {31, 1};
} // namespace D3D9_PARAMETER_FIELD

namespace D3D9_SOURCE_FIELD
{
inline constexpr SWordField SWIZZLE = {16, 8};
inline constexpr SWordField MODIFIER = {24, 4};
} // namespace D3D9_SOURCE_FIELD

namespace D3D9_DESTINATION_FIELD
{
inline constexpr SWordField WRITE_MASK = {16, 4};
inline constexpr SWordField RESULT_MODIFIER = {20, 4};
inline constexpr SWordField RESULT_SHIFT = {24, 4};
} // namespace D3D9_DESTINATION_FIELD

/// The token after the opcode of a declaration.
namespace D3D9_DECLARATION_FIELD
{
inline constexpr SWordField USAGE = {0, 5};
inline constexpr SWordField USAGE_INDEX = {16, 4};
inline constexpr SWordField TEXTURE_TYPE = {27, 4};
} // namespace D3D9_DECLARATION_FIELD

/// The register type of a parameter token, whose low bits and high bits lie apart.
constexpr uint32_t ExtractD3D9RegisterType(uint32_t token)
{
    using namespace D3D9_PARAMETER_FIELD;
    return TYPE_HIGH.Extract(token) << TYPE_LOW.width | TYPE_LOW.Extract(token);
}

constexpr uint32_t PlaceD3D9RegisterType(uint32_t type)
{
    using namespace D3D9_PARAMETER_FIELD;
    return TYPE_HIGH.Place(type >> TYPE_LOW.width) | TYPE_LOW.Place(type);
}

} // namespace TARN
