// The LoomA vec4 sample position query: a resource-information message, then the position of the sample that source 1
// names from the table of the resource's pattern.
#include "tests/translate/vec4/vec4_loom_a_bench.h"

#include <bit>
#include <cstdio>

namespace TARN
{
namespace
{

using TARN::Test::CLoomAHandlerBench;

/// The count of lines of `text` that contain `part`.
uint32_t CountLines(const std::string& text, std::string_view part)
{
    uint32_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

std::string Hex(float value)
{
    char text[16];
    std::snprintf(text, sizeof(text), "#%#x", std::bit_cast<uint32_t>(value));
    return text;
}

TEST(Vec4LoomASamplePosition, PicksThePositionFromThePatternOfTheResource)
{
    CLoomAHandlerBench bench;
    bench.workarounds.Set(WORKAROUND::SAMPLE_PATTERN_CODE_PLUS_ONE, false);
    const std::string text = bench.Translate("SAMPLE_POSITION r3.xy, t0, r2.y");
    // The old value, the sample number, the zeros, the message, then the blocks of the four-, eight- and two-sample
    // patterns.
    const std::string head = "COPY t0 = r3\nVEC4_MOV s1 = r2\nVEC4_MOV_PACKED_IMM_F32 t0.xy = #0\n"
                             "VEC4_SAMPLE_COUNT t1 %1:x2 = h\nVEC4_CMP_U32.eq f0 = t1.wwww #0x1\n(f0.wwww) IF = #0x2 #0x1\n"
                             "VEC4_CMP_U32.eq f0 = t1.xxxx #0x4\n(f0.xxxx) IF = #0x4 #0x3\n"
                             "VEC4_CMP_I32.eq f0 = s1.yyyy #0\n(f0) VEC4_MOV t0.x = " +
                             Hex(-0.125f) + "\n(f0) VEC4_MOV t0.y = " + Hex(-0.375f) + "\n";
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_EQ(CountLines(text, "VEC4_CMP_I32.eq"), 4u + 8u + 2u);
    EXPECT_EQ(CountLines(text, "VEC4_MOV t0."), 2u * (4u + 8u + 2u));
    const std::string tail = "VEC4_CMP_U32.eq f0 = t1.wwww #0x3\n(f0.wwww) IF = #0x9 #0x8\n"
                             "VEC4_CMP_I32.eq f0 = s1.yyyy #0\n(f0) VEC4_MOV t0.x = " +
                             Hex(0.25f) + "\n(f0) VEC4_MOV t0.y = " + Hex(0.25f) +
                             "\nVEC4_CMP_I32.eq f0 = s1.yyyy #0x1\n(f0) VEC4_MOV t0.x = " + Hex(-0.25f) +
                             "\n(f0) VEC4_MOV t0.y = " + Hex(-0.25f) +
                             "\nLABEL = #0x9\nLABEL = #0x8\nEND_IF = #0xa\nLABEL = #0xa\nCOPY r3 = t0\n";
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_TRUE(bench.stage.branches.empty());
}

TEST(Vec4LoomASamplePosition, ReadsTheCoordinatesThroughTheResourceSwizzle)
{
    // x reads the position's y, z its x, w neither: w keeps the zero. Two rows join before the message and part after it.
    CLoomAHandlerBench bench(CLIENT::D3D10, 2);
    const std::string text = bench.Translate("SAMPLE_POSITION.sat r3.xzw, t0.yxxz, r2");
    EXPECT_NE(text.find("COMBINE t1:x2 = t1 t1r1\nVEC4_SAMPLE_COUNT t1:x2 %1:x2 = h:x2\nSPLIT_HALVES t1 t1r1 = t1:x2\n"),
              std::string::npos);
    EXPECT_NE(text.find("VEC4_CMP_I32.eq f0 = s1 #0\n(f0) VEC4_MOV t0.z:sat = " + Hex(-0.125f) +
                        "\n(f0) VEC4_MOV t0.x:sat = " + Hex(-0.375f) + "\n"),
              std::string::npos);
    EXPECT_EQ(CountLines(text, "t0.w"), 0u);
}

TEST(Vec4LoomASamplePosition, TheWorkaroundShiftsOnlyThePatternCodes)
{
    std::string texts[2];
    for (const bool isShifted : {false, true})
    {
        CLoomAHandlerBench bench;
        bench.workarounds.Set(WORKAROUND::SAMPLE_PATTERN_CODE_PLUS_ONE, isShifted);
        texts[isShifted] = bench.Translate("SAMPLE_POSITION r3, t0, r2.x");
    }
    for (const char* code : {"t1.wwww #0x1\n", "t1.wwww #0x3\n"})
        EXPECT_EQ(CountLines(texts[0], code), 1u);
    for (const char* code : {"t1.wwww #0x2\n", "t1.wwww #0x4\n"})
        EXPECT_EQ(CountLines(texts[1], code), 1u);
    const auto withoutCodes = [](std::string text) {
        for (const char* code : {"t1.wwww #0x1\n", "t1.wwww #0x2\n", "t1.wwww #0x3\n", "t1.wwww #0x4\n"})
            if (const size_t at = text.find(code); at != std::string::npos)
                text.erase(at, std::string_view(code).size());
        return text;
    };
    EXPECT_EQ(withoutCodes(texts[0]), withoutCodes(texts[1]));
}

} // namespace
} // namespace TARN
