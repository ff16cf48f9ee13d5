// The LoomA vec4 expansions of packed values: the masked byte-difference sum and the colour-space conversions.
#include "tests/translate/vec4/vec4_loom_a_bench.h"

namespace TARN
{
namespace
{

using TARN::Test::CLoomAHandlerBench;

/// The lines of `text` from `first`, `count` of them.
std::string Lines(const std::string& text, uint32_t first, uint32_t count)
{
    size_t begin = 0;
    for (uint32_t line = 0; line < first && begin != std::string::npos; ++line)
        begin = text.find('\n', begin) + 1;
    size_t end = begin;
    for (uint32_t line = 0; line < count && end != std::string::npos; ++line)
        end = text.find('\n', end) + 1;
    return text.substr(begin, end - begin);
}

TEST(Vec4LoomAByteDifferences, SumEachByteWhoseMaskByteIsSet)
{
    CLoomAHandlerBench bench;
    const std::string text = bench.Translate("MASKED_SAD r3.xy, r1.yxzw, r2, r5");
    // Three loads and the old value, six instructions for the lowest byte, eight for each other, the store.
    EXPECT_EQ(bench.Count(), 4u + 6u + 3u * 8u + 1u);
    EXPECT_EQ(Lines(text, 0, 18), "VEC4_MOV s0.xy = r1\nVEC4_MOV s1.xy = r2\nVEC4_MOV s2.xy = r5\nCOPY t0 = r3\n"
                                  "VEC4_AND q0.xy = s0.yxzw #0xff\nVEC4_AND %1.xy = s1 #0xff\nVEC4_CMP_I32.ne f0 = q0 #0\n"
                                  "(f0) VEC4_SELECT %1.xy:f32 = %1 #0\nVEC4_ADD_I32 %1.xy = q0 -%1\n"
                                  "VEC4_ADD_I32 t0.xy = s2 |%1|\n"
                                  "VEC4_SHR q0.xy = s0.yxzw #0x8\nVEC4_SHR %1.xy = s1 #0x8\nVEC4_AND q0.xy = q0 #0xff\n"
                                  "VEC4_AND %1.xy = %1 #0xff\nVEC4_CMP_I32.ne f0 = q0 #0\n(f0) VEC4_SELECT %1.xy:f32 = %1 #0\n"
                                  "VEC4_ADD_I32 %1.xy = q0 -%1\nVEC4_ADD_I32 t0.xy = t0 |%1|\n");
    EXPECT_EQ(Lines(text, 26, 9), "VEC4_SHR q0.xy = s0.yxzw #0x18\nVEC4_SHR %1.xy = s1 #0x18\nVEC4_AND q0.xy = q0 #0xff\n"
                                  "VEC4_AND %1.xy = %1 #0xff\nVEC4_CMP_I32.ne f0 = q0 #0\n(f0) VEC4_SELECT %1.xy:f32 = %1 #0\n"
                                  "VEC4_ADD_I32 %1.xy = q0 -%1\nVEC4_ADD_I32 t0.xy = t0 |%1|\nCOPY r3 = t0\n");
}

TEST(Vec4LoomAColourConversion, AddsTheOffsetsAfterTheMatrixTowardsYCbCr)
{
    CLoomAHandlerBench bench;
    const std::string text = bench.Translate("RGB_TO_YCBCR.sat r3.xy, -r1, l(0)");
    // Two loads, the colour, three rows of five, three additions, the store.
    EXPECT_EQ(bench.Count(), 2u + 1u + 15u + 3u + 1u);
    EXPECT_EQ(Lines(text, 0, 8), "VEC4_MOV s0.xy = r1\nCOPY t0 = r3\nVEC4_MOV q0:f32 = -s0\n"
                                 "VEC4_MOV q2.x:f32 = #0x3e8379b7\nVEC4_MOV q2.y:f32 = #0x3f010e99\n"
                                 "VEC4_MOV q2.z:f32 = #0x3dc882f1\nVEC4_DOT3_F32 q3.x = q0 q2\nVEC4_MOV q1.x:f32 = q3.xxxx\n");
    // The limited-range luma offset; the chroma channel that the IL does not write gets no channel.
    EXPECT_EQ(Lines(text, 18, 4), "VEC4_ADD_F32 t0.x:sat = q1 #0x3d800000\nVEC4_ADD_F32 t0.y:sat = q1 #0x3f000000\n"
                                  "VEC4_ADD_F32 t0._:sat = q1 #0x3f000000\nCOPY r3 = t0\n");
}

TEST(Vec4LoomAColourConversion, TakesTheOffsetsAwayBeforeTheMatrixTowardsRgb)
{
    CLoomAHandlerBench bench;
    const std::string text = bench.Translate("YCBCR_TO_RGB r3, r1, l(1)");
    EXPECT_EQ(bench.Count(), 2u + 3u + 15u + 1u + 1u);
    // The full range has no luma offset.
    EXPECT_EQ(Lines(text, 0, 5), "VEC4_MOV s0 = r1\nCOPY t0 = r3\nVEC4_ADD_F32 q0.x = s0 #0x80000000\n"
                                 "VEC4_ADD_F32 q0.y = s0 #0xbf000000\nVEC4_ADD_F32 q0.z = s0 #0xbf000000\n");
    // The conversion computes no w; the destination keeps its own.
    EXPECT_EQ(Lines(text, 20, 2), "VEC4_MOV t0.xyz:f32 = q1\nCOPY r3 = t0\n");
}

TEST(Vec4LoomAColourConversion, RefusesAStandardThatItDoesNotKnow)
{
    for (const char* il : {"RGB_TO_YCBCR r3, r1, l(3)", "YCBCR_TO_RGB r3, r1, l(0xffffffff)"})
    {
        SCOPED_TRACE(il);
        CLoomAHandlerBench bench;
        EXPECT_EQ(bench.Status(il), ErrorCode::ERROR_FLAG);
        EXPECT_EQ(bench.Count(), 0u);
    }
}

} // namespace
} // namespace TARN
