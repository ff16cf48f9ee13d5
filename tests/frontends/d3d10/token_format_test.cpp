// The fields of the stream's words, read from words put together by hand.
#include "frontends/d3d10/tokens/token_format.h"

#include <gtest/gtest.h>

namespace TARN
{
namespace
{

TEST(D3D10TokenFormat, ReadsEachFieldAtItsPlace)
{
    // A compute shader 5.1: program type in the upper half, major and minor version in the low byte.
    constexpr SD3D10VersionToken version = {{0x00050051}};
    EXPECT_EQ(version.ProgramType(), D3D10_PROGRAM_TYPE::COMPUTE);
    EXPECT_EQ(version.Major(), 5u);
    EXPECT_EQ(version.Minor(), 1u);

    // Opcode 0x123 of five words, with an extension.
    constexpr SD3D10OpcodeToken opcode = {{0x85000123}};
    EXPECT_EQ(opcode.Opcode(), static_cast<D3D10_OPCODE>(0x123));
    EXPECT_EQ(opcode.Length(), 5u);
    EXPECT_TRUE(opcode.IsExtended());

    // r with one index and the full mask; then cb with two indices and the swizzle yzwx.
    constexpr SD3D10OperandToken masked = {{0x001000F2}};
    EXPECT_EQ(masked.Components(), D3D10_COMPONENTS::FOUR);
    EXPECT_EQ(masked.Selection(), D3D10_SELECTION::MASK);
    EXPECT_EQ(masked.Mask(), SHADER_MASK::XYZW);
    EXPECT_EQ(masked.Type(), D3D10_OPERAND_TYPE::TEMP);
    EXPECT_EQ(masked.IndexCount(), 1u);
    constexpr SD3D10OperandToken swizzled = {{0x00208396}};
    EXPECT_EQ(swizzled.Selection(), D3D10_SELECTION::SWIZZLE);
    EXPECT_EQ(swizzled.Swizzle().value, 0x39);
    EXPECT_EQ(swizzled.Type(), D3D10_OPERAND_TYPE::CONSTANT_BUFFER);
    EXPECT_EQ(swizzled.IndexCount(), 2u);
    EXPECT_EQ(swizzled.IndexForm(1), D3D10_INDEX_FORM::IMMEDIATE);

    // Texel offsets -1, 7 and -8 in four-bit two's complement.
    constexpr SD3D10ExtendedOpcodeToken offsets = {{0x0010FE01}};
    EXPECT_EQ(offsets.Kind(), D3D10_EXTENDED_OPCODE::TEXEL_OFFSETS);
    EXPECT_EQ(offsets.TexelOffset(0), -1);
    EXPECT_EQ(offsets.TexelOffset(1), 7);
    EXPECT_EQ(offsets.TexelOffset(2), -8);

    constexpr SD3D10InterfaceSizeToken interfaceSize = {{0x00120003}};
    EXPECT_EQ(interfaceSize.TableCount(), 3u);
    EXPECT_EQ(interfaceSize.ArraySize(), 0x12u);
}

} // namespace
} // namespace TARN
