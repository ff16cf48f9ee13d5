// The sample position query: a query message, conditionals on its pattern code and sample count, and predicated moves of
// the standard positions.
#include "tests/translate/simd/loom_a/loom_a_bench.h"

#include <bit>

namespace TARN
{
namespace
{

using TARN::Test::SLoomABench;

/// The immediate of a float as the printer shows it.
std::string Bits(float value)
{
    char text[16];
    std::snprintf(text, sizeof(text), "#0x%x", std::bit_cast<uint32_t>(value));
    return text;
}

uint32_t Count(const std::string& text, const std::string& part)
{
    uint32_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

class SamplePosition : public testing::TestWithParam<uint32_t>
{
protected:
    SamplePosition() { bench.shader->DeclareResource(0, SHADER_RESOURCE_TYPE::TEXTURE_2D, SHADER_RESOURCE_RETURN_TYPE::FLOAT); }

    /// A register of a value at the width.
    std::string R(uint32_t number) const { return "r" + std::to_string(number) + (GetParam() == 8 ? "" : ":x2"); }
    /// The compares of the query's answer in `channel` with `value`, all instances.
    uint32_t CountQueryTests(const std::string& text, uint32_t channel, uint32_t value)
    {
        uint32_t count = 0;
        for (uint32_t instance = 0; instance < bench.map.GetInstanceCount(); ++instance)
        {
            char immediate[16];
            std::snprintf(immediate, sizeof(immediate), " #0x%x\n", value);
            count += Count(text, " = " + R(bench.map.GetSourceChannelRegister(0, channel, instance)) + immediate);
        }
        return count;
    }

    SLoomABench bench{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Widths, SamplePosition, testing::Values(8u, 16u, 32u),
                         [](const auto& param) { return "SIMD" + std::to_string(param.param); });

TEST_P(SamplePosition, EachInstanceTestsThePatternAndMovesThePositionsOfItsSampleNumber)
{
    bench.target.Set(WORKAROUND::SAMPLE_PATTERN_CODE_PLUS_ONE);
    ASSERT_TRUE(bench.Translate("SAMPLE_POSITION r0.xy, t0, r1.x").Succeeded());
    const std::string text = bench.Text();
    const uint32_t instances = GetParam() == 32 ? 2 : 1;
    // One query a instance, and the pattern codes one higher: 2 for the four- and eight-sample patterns, 4 for two.
    EXPECT_EQ(Count(text, "SAMPLE_COUNT ("), instances);
    EXPECT_EQ(CountQueryTests(text, 3, 2), instances);
    EXPECT_EQ(CountQueryTests(text, 3, 4), instances);
    EXPECT_EQ(CountQueryTests(text, 0, 4), instances);
    EXPECT_EQ(CountQueryTests(text, 0, 8), instances);
    EXPECT_EQ(Count(text, "\nIF ("), 4 * instances);
    // Two channels of 4 + 8 + 2 positions, each predicated on its compare.
    EXPECT_EQ(Count(text, "MOV ("), instances * (2 + 2 * 14));
    EXPECT_EQ(Count(text, "END_IF ("), instances * 4);
    EXPECT_EQ(Count(text, "COMBINE_FLAGS"), GetParam() == 32 ? 8u : 0u);
    for (const auto& position : {std::pair(0.375f, -0.125f), std::pair(0.4375f, -0.4375f), std::pair(-0.25f, -0.25f)})
    {
        EXPECT_NE(text.find(Bits(position.first)), std::string::npos);
        EXPECT_NE(text.find(Bits(position.second)), std::string::npos);
    }
    EXPECT_TRUE(bench.stage.branchLabels.empty());
}

TEST_P(SamplePosition, OnlyTheChannelsOfTheMaskAreWrittenInTheOrderOfTheSwizzle)
{
    bench.target.Set(WORKAROUND::SAMPLE_PATTERN_CODE_PLUS_ONE, false);
    ASSERT_TRUE(bench.Translate("SAMPLE_POSITION r0.y, t0.yxzw, r1.x").Succeeded());
    const std::string text = bench.Text();
    const uint32_t instances = GetParam() == 32 ? 2 : 1;
    // The codes as the hardware reports them without the workaround: 1 and 3.
    EXPECT_EQ(CountQueryTests(text, 3, 1), instances);
    EXPECT_EQ(CountQueryTests(text, 3, 3), instances);
    EXPECT_EQ(Count(text, "MOV ("), instances * (1 + 14));
    // Channel y reads x of each position: the four samples' x, in order.
    size_t at = 0;
    for (const float x : {-0.125f, 0.375f, -0.375f, 0.125f})
    {
        at = text.find(" = " + Bits(x) + " f", at);
        ASSERT_NE(at, std::string::npos) << x;
    }
}

TEST_P(SamplePosition, TheRasterizerHasAQueryOfItsOwn)
{
    ASSERT_TRUE(bench.Translate("SAMPLE_POSITION r0, rasterizer, r1.x").Succeeded());
    EXPECT_EQ(Count(bench.Text(), "SAMPLE_COUNT_RASTERIZER ("), GetParam() == 32 ? 2u : 1u);
}

TEST(SamplePositionLoomA, APatternOfFourAtOneStepping)
{
    SLoomABench bench(8);
    bench.target.Set(WORKAROUND::SAMPLE_PATTERN_CODE_PLUS_ONE);
    bench.shader->DeclareResource(0, SHADER_RESOURCE_TYPE::TEXTURE_2D, SHADER_RESOURCE_RETURN_TYPE::FLOAT);
    ASSERT_TRUE(bench.Translate("SAMPLE_POSITION r0.xy, t0, r1.x").Succeeded());
    // The sample number is r0, the result x and y r2 and r5, the query's header the map's first payload register r14, and
    // its four answers r15 to r18 (count in x, pattern code in w).
    const std::string text = bench.Text();
    const std::string fourSamples = "CMP_I32 (8) f19 = r15 #0x4\n"
                                    "IF (8) = #0x4 #0x3 f19\n"
                                    "CMP_I32 (8) f19 = r0 #0\n"
                                    "MOV (8) r2 = #0xbe000000 f19\n"
                                    "MOV (8) r5 = #0xbec00000 f19\n"
                                    "CMP_I32 (8) f19 = r0 #0x1\n"
                                    "MOV (8) r2 = #0x3ec00000 f19\n"
                                    "MOV (8) r5 = #0xbe000000 f19\n"
                                    "CMP_I32 (8) f19 = r0 #0x2\n"
                                    "MOV (8) r2 = #0xbec00000 f19\n"
                                    "MOV (8) r5 = #0x3e000000 f19\n"
                                    "CMP_I32 (8) f19 = r0 #0x3\n"
                                    "MOV (8) r2 = #0x3e000000 f19\n"
                                    "MOV (8) r5 = #0x3ec00000 f19\n"
                                    "LABEL (0) = #0x4\n"
                                    "LABEL (0) = #0x3\n"
                                    "END_IF (8) = #0x2\n";
    EXPECT_NE(text.find("MOV (8) r2 = #0\nMOV (8) r5 = #0\nSAMPLE_COUNT (8) r13:x4 r0 = r14.0\n"
                        "SPLIT (8) r15 r16 r17 r18 = r13:x4\nCMP_I32 (8) f19 = r18 #0x2\nIF (8) = #0x2 #0x1 f19\n" +
                        fourSamples),
              std::string::npos)
        << text;
}

} // namespace
} // namespace TARN
