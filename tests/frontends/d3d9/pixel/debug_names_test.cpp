/*
 * Checks the text that debug output shows for shader codes, including the fallbacks for codes
 * without a name, and the copying of a usage description into a buffer of limited size.
 */
#include "frontends/d3d9/debug_names.h"

#include <gtest/gtest.h>

namespace TARN
{
namespace
{

TEST(D3D9DebugNames, KnownAndUnknownCodes)
{
    // The fallback text differs by function: INVALID, UNKNOWN or UNKNOWN! It also serves real
    // enumerators, such as EDGE_FLAG and RAW, and mask 16, which needs a bit beyond the four
    // channels.
    EXPECT_STREQ(GetD3D9OpcodeName(D3D9_OPCODE{75}), "D3DSIO_RESERVED0");
    EXPECT_STREQ(GetD3D9OpcodeName(D3D9_OPCODE{49}), "INVALID");
    EXPECT_STREQ(GetShaderUsageName(SHADER_USAGE::TESS_FACTOR), "TESSFACTOR");
    EXPECT_STREQ(GetShaderUsageName(SHADER_USAGE::EDGE_FLAG), "UNKNOWN!");
    EXPECT_STREQ(GetShaderMaskName(SHADER_MASK::XZW), "XZW");
    EXPECT_STREQ(GetShaderMaskName(SHADER_MASK{16}), "INVALID");
    EXPECT_STREQ(GetInterpolationModeName(SHADER_INTERPOLATION_MODE::LINEAR_SAMPLE), "UNKNOWN");
    EXPECT_STREQ(GetResourceTypeName(SHADER_RESOURCE_TYPE::TEXTURE_CUBE_ARRAY), "CUBEARRAY");
    EXPECT_STREQ(GetResourceReturnTypeName(SHADER_RESOURCE_RETURN_TYPE::RAW), "UNKNOWN");
}

TEST(D3D9DebugNames, ADescriptionIsCopiedWholeOrNotAtAll)
{
    // Nine bytes hold "position" and its terminator exactly. With size 0 there is no room even for
    // a terminator, so the buffer stays untouched; with size 8 it is emptied rather than left with
    // a truncated word. Both return a nonzero code, and a full copy returns 0.
    char buffer[9] = "x";
    EXPECT_EQ(GetD3D9UsageDescription(SHADER_USAGE::POSITION, buffer, 0), 22);
    EXPECT_STREQ(buffer, "x");
    EXPECT_EQ(GetD3D9UsageDescription(SHADER_USAGE::POSITION, buffer, 8), 34);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(GetD3D9UsageDescription(SHADER_USAGE::POSITION, buffer, 9), 0);
    EXPECT_STREQ(buffer, "position");
}

} // namespace
} // namespace TARN
