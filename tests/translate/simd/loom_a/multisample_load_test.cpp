// The load of one sample of a multisampled resource: the control-word message, then the load that sends the sample number
// and the control word after the coordinates.
#include "tests/translate/simd/loom_a/loom_a_bench.h"

#include "ir/kinds/sampler/sampler_instruction.h"

namespace TARN
{
namespace
{

using TARN::Test::SLoomABench;

uint32_t Count(const std::string& text, const std::string& part)
{
    uint32_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

class MultisampleLoad : public testing::TestWithParam<uint32_t>
{
protected:
    MultisampleLoad()
    {
        bench.dispatchesByGeneration = true;
        bench.simd.hasOwnChannels = true;
    }

    uint32_t Instances() const { return GetParam() == 32 ? 2 : 1; }

    SLoomABench bench{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Widths, MultisampleLoad, testing::Values(8u, 16u, 32u),
                         [](const auto& param) { return "SIMD" + std::to_string(param.param); });

TEST_P(MultisampleLoad, EachInstanceReadsTheControlWordThenTheSample)
{
    bench.stage.resourceTypes[0] = SHADER_RESOURCE_TYPE::TEXTURE_2D;
    ASSERT_TRUE(bench.Translate("LOAD_TEXEL_MS r0, r1, t0, r2.w").Succeeded());
    const std::string text = bench.Text();
    EXPECT_EQ(Count(text, "LOAD_MS_CONTROL ("), Instances()) << text;
    EXPECT_EQ(Count(text, "LOAD_TEXEL_MS ("), Instances()) << text;
    // Each response goes into four registers of its own; the resource's swizzle is the identity, so there is no move.
    EXPECT_EQ(Count(text, "SPLIT ("), 2 * Instances()) << text;
    EXPECT_EQ(Count(text, "COPY ("), 0u) << text;
    EXPECT_LT(text.find("LOAD_MS_CONTROL ("), text.find("LOAD_TEXEL_MS (")) << text;
}

TEST(MultisampleLoadLoomA, TheLoadSendsTheSampleAndTheControlWordAfterTheCoordinates)
{
    SLoomABench bench(8);
    bench.dispatchesByGeneration = true;
    bench.simd.hasOwnChannels = true;
    bench.stage.resourceTypes[0] = SHADER_RESOURCE_TYPE::TEXTURE_2D;
    ASSERT_TRUE(bench.Translate("LOAD_TEXEL_MS r0, r1, t0, r2.w").Succeeded());
    // Coordinates r0 r1 (x and y of IL r1), the sample number (w of r2) r4, the control word's x r14 and the reserved
    // register r5 last; the load writes the destination's four registers r6 to r9.
    EXPECT_EQ(bench.Text(), "LOAD_MS_CONTROL (8) r10:x4 r0:x4 = r0 r1 r5\n"
                            "SPLIT (8) r14 r15 r16 r17 = r10:x4\n"
                            "LOAD_TEXEL_MS (8) r18:x4 r0:x5 = r0 r1 r4 r14 r5\n"
                            "SPLIT (8) r6 r7 r8 r9 = r18:x4\n");
    EXPECT_EQ(bench.map.GetMultisampleRegister(), 5u);
}

TEST_P(MultisampleLoad, AResourceReadThroughASwizzleEndsInOneMove)
{
    bench.stage.resourceTypes[0] = SHADER_RESOURCE_TYPE::TEXTURE_2D;
    ASSERT_TRUE(bench.Translate("LOAD_TEXEL_MS r0.xy, r1, t0.xxxx, r2.w").Succeeded());
    const std::string text = bench.Text();
    EXPECT_EQ(Count(text, "LOAD_TEXEL_MS ("), Instances()) << text;
    // The load writes the control word's registers back, and the move copies x into both written channels.
    EXPECT_EQ(Count(text, "COPY ("), 2 * Instances()) << text;
    EXPECT_EQ(Count(text, "SPLIT ("), 2 * Instances()) << text;
}

TEST_P(MultisampleLoad, APartialWriteTakesTheSampleThroughTheResultAndOneMove)
{
    // The response fills four channels; the destination's x and y are moved from it, z and w keep their values.
    bench.stage.resourceTypes[0] = SHADER_RESOURCE_TYPE::TEXTURE_2D;
    ASSERT_TRUE(bench.Translate("LOAD_TEXEL_MS r0.xy, r1, t0, r2.w").Succeeded());
    const std::string text = bench.Text();
    EXPECT_EQ(Count(text, "LOAD_TEXEL_MS ("), Instances()) << text;
    EXPECT_EQ(Count(text, "COPY ("), 2 * Instances()) << text;
}

TEST_P(MultisampleLoad, OnlyTwoDimensionalResourcesAreLoadedAndTheyCarryTheirOffsets)
{
    const struct
    {
        SHADER_RESOURCE_TYPE type;
        bool succeeds;
    } cases[] = {
        {SHADER_RESOURCE_TYPE::TEXTURE_2D, true},
        {SHADER_RESOURCE_TYPE::TEXTURE_2D_ARRAY, true},
        {SHADER_RESOURCE_TYPE::TEXTURE_3D, false},
        {SHADER_RESOURCE_TYPE::TEXTURE_CUBE, false},
    };
    bench.reportsFailures = false;
    for (const auto& test : cases)
    {
        bench.block.Clear();
        bench.stage.resourceTypes[0] = test.type;
        EXPECT_EQ(bench.Translate("LOAD_TEXEL_MS r0, r1, t0, r2.w offset(1, -1, 0)").Succeeded(), test.succeeds)
            << static_cast<int>(test.type);
        if (!test.succeeds)
        {
            EXPECT_TRUE(bench.block.IsEmpty());
            continue;
        }
        uint32_t messages = 0;
        for (const CIRInstruction& instruction : bench.block)
        {
            if (instruction.Kind() != IR_KIND::SAMPLER)
                continue;
            const auto* message = static_cast<const CIRSamplerInstruction*>(&instruction);
            ++messages;
            EXPECT_EQ(message->Request().offsets.u, 1);
            EXPECT_EQ(message->Request().offsets.v, -1);
            EXPECT_EQ(message->Request().isArray, test.type == SHADER_RESOURCE_TYPE::TEXTURE_2D_ARRAY);
        }
        EXPECT_EQ(messages, 2 * Instances());
    }
}

} // namespace
} // namespace TARN
