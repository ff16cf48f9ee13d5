// The sampling sequences that compute values, lowered and run on the model of the machine at eight lanes: the return
// conversion of YUV samples and the normalisation of cube coordinates. The value's four components live in r20-r23, a
// separate result in r24-r27, anything else from r40 on; the lanes are held against the numbers that the standards give.
#include "tests/translate/simd/simd_emitted_on_model.h"
#include "tests/translate/simd/simd_sample_bench.h"

#include <array>
#include <bit>
#include <functional>
#include <map>

namespace TARN
{
namespace
{

using TARN::Test::CEmittedOnModel;
using TARN::Test::SSamplingBench;
using SVector = std::array<float, 4>;

constexpr uint32_t g_cLanes = 8;
constexpr uint32_t g_cValueRegister = 20;
constexpr uint32_t g_cResultRegister = 24;

/// Runs what `emit` makes on the value `input` in every lane and returns lane 0 of the value and of the result.
std::pair<SVector, SVector> RunOnModel(const std::function<ErrorCode(CSimdTranslatorLoomA&, CTemporary&, CTemporary&)>& emit,
                                       const SVector& input)
{
    SSamplingBench simd(8);
    std::map<uint32_t, uint32_t> names;
    {
        CEmitScope scope(simd.map, simd.simd, simd.block, nullptr);
        CTemporary value(scope), result(scope);
        value.AllocateRegisters();
        result.AllocateRegisters();
        EXPECT_TRUE(emit(simd.simd, value, result).Succeeded());
        for (uint32_t component = 0; component < 4; ++component)
        {
            names[value.GetRegister(0, 0, component)] = g_cValueRegister + component;
            names[result.GetRegister(0, 0, component)] = g_cResultRegister + component;
        }
    }
    CEmittedOnModel kernel(RENDER_CORE_FAMILY::LOOM_A, simd.block, names, {.first = 40});
    for (uint32_t component = 0; component < 4; ++component)
        for (uint32_t lane = 0; lane < g_cLanes; ++lane)
            kernel.Thread().SetDword(g_cValueRegister + component, lane, std::bit_cast<uint32_t>(input[component]));
    kernel.Run();
    SVector value{}, result{};
    for (uint32_t component = 0; component < 4; ++component)
    {
        value[component] = std::bit_cast<float>(kernel.Thread().Dword(g_cValueRegister + component, 0));
        result[component] = std::bit_cast<float>(kernel.Thread().Dword(g_cResultRegister + component, 0));
    }
    return {value, result};
}

// Cr in x, luma in y, Cb in z. Black and white of each standard; alpha saturated only when asked.
TEST(SimdSampleOnTheModel, YuvSamplesBecomeRgb)
{
    const struct
    {
        uint32_t standard;
        bool saturatesAlpha;
        SVector yuv;
        SVector rgb;
    } cases[] = {
        {0, false, {0.5f, 0.0625f, 0.5f, 2.0f}, {0.0f, 0.0f, 0.0f, 2.0f}},
        {0, true, {0.5f, 235.0f / 255.0f, 0.5f, 2.0f}, {1.0f, 1.0f, 1.0f, 1.0f}},
        {1, false, {0.5f, 0.0625f, 0.5f, -1.0f}, {0.0f, 0.0f, 0.0f, -1.0f}},
        {2, false, {0.5f, 1.0f, 0.5f, 0.5f}, {1.0f, 1.0f, 1.0f, 0.5f}},
        {2, false, {1.0f, 0.5f, 0.5f, 0.5f}, {1.0f, 0.5f - 0.7141f * 0.5f, 0.5f, 0.5f}},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(testing::Message() << "standard " << test.standard);
        const auto [value, result] =
            RunOnModel([&](CSimdTranslatorLoomA& simd, CTemporary& yuv,
                           CTemporary&) { return simd.ConvertYuvToRgb(test.saturatesAlpha, test.standard, yuv); },
                       test.yuv);
        for (uint32_t channel = 0; channel < 4; ++channel)
            EXPECT_NEAR(value[channel], test.rgb[channel], 2e-3f) << "channel " << channel;
    }
}

TEST(SimdSampleOnTheModel, CubeCoordinatesAreDividedByTheirLargestComponent)
{
    const auto [value, result] =
        RunOnModel([](CSimdTranslatorLoomA& simd, CTemporary& direction,
                      CTemporary& normalized) { return simd.NormalizeCubeCoordinates(normalized, direction); },
                   {2.0f, -4.0f, 1.0f, 7.0f});
    const SVector expected = {0.5f, -1.0f, 0.25f, 7.0f};
    for (uint32_t channel = 0; channel < 4; ++channel)
        EXPECT_FLOAT_EQ(result[channel], expected[channel]) << "channel " << channel;
    (void)value;
}

} // namespace
} // namespace TARN
