/*
 * Feeds hand-built instruction words through PatchSamplerMessages and compares the whole result,
 * so a change to a word that should stay fails too. Descriptor builds the last word of a send, and
 * Patch runs the words against three fixed sampler modes. The tests go from whole sends to split
 * ones and then to the walk between instructions.
 */
#include "frontends/d3d9/objects/sampler_patching.h"
#include "ir/kinds/sampler/sampler_codes.h"
#include "tests/support/compiler/test_target.h"

namespace TARN::Test
{
namespace
{

using enum SAMPLER_MESSAGE;
using enum SAMPLER_MODE;
using Words = std::vector<uint32_t>;

constexpr uint32_t g_cToSampler = 2 << 24;
constexpr uint32_t g_cSend = 49 | g_cToSampler;
constexpr uint32_t g_cSplitSend = 51 | g_cToSampler;

constexpr uint32_t Descriptor(SAMPLER_MESSAGE type, uint32_t sampler, SAMPLER_MODE simd, uint32_t length)
{
    return 0x60 | sampler << 8 | static_cast<uint32_t>(type) << 12 | static_cast<uint32_t>(simd) << 17 | 4 << 20 | length << 25;
}

/// Sampler 0 is plain, 1 compares and 2 gathers.
Words Patch(Words code)
{
    const D3D9_SAMPLER_MODE modes[g_cD3D9SamplerCount] = {D3D9_SAMPLER_MODE::PLAIN, D3D9_SAMPLER_MODE::COMPARE,
                                                          D3D9_SAMPLER_MODE::GATHER};
    // The span views the local copy, so patching happens in place; its size counts bytes, four for
    // each word.
    PatchSamplerMessages(*CreateNativeDecoder(MakePlatform(RENDER_CORE_FAMILY::LOOM_D)), modes,
                         {reinterpret_cast<uint8_t*>(code.data()), code.size() * sizeof(uint32_t)});
    return code;
}

TEST(D3D9SamplerPatching, DropsTheReferenceValueFromComparingMessages)
{
    // The reference value leads the payload, so dropping it raises the start register and cuts the
    // length equally: by one for SIMD8 (10 to 11, 4 to 3), by two for SIMD16 (10 to 12, 6 to 4).
    const struct
    {
        uint32_t before;
        uint32_t after;
        uint32_t payloadRegister;
    } cases[] = {
        {Descriptor(SAMPLE_CMP, 0, SIMD16, 6), Descriptor(SAMPLE, 0, SIMD16, 4), 12},
        {Descriptor(SAMPLE_CMP_BIAS, 0, SIMD8, 4), Descriptor(SAMPLE_BIAS, 0, SIMD8, 3), 11},
        {Descriptor(SAMPLE_CMP_LOD, 0, SIMD8, 4), Descriptor(SAMPLE_LOD, 0, SIMD8, 3), 11},
        {Descriptor(SAMPLE_CMP, 2, SIMD8, 3), Descriptor(GATHER4, 2, SIMD8, 2), 11},
        {Descriptor(SAMPLE_CMP, 1, SIMD16, 6), Descriptor(SAMPLE_CMP, 1, SIMD16, 6), 10},
        {Descriptor(SAMPLE_GRAD, 0, SIMD16, 6), Descriptor(SAMPLE_GRAD, 0, SIMD16, 6), 10},
    };
    for (const auto& [before, after, payloadRegister] : cases)
        EXPECT_EQ(Patch({g_cSend, 7, 0x8D0000 | 10 << 5, before}), (Words{g_cSend, 7, 0x8D0000 | payloadRegister << 5, after}));
}

TEST(D3D9SamplerPatching, MakesAPlainSendOfASplitOneWhoseFirstPayloadEmpties)
{
    constexpr uint32_t descriptor = Descriptor(SAMPLE_CMP, 0, SIMD16, 2);
    for (const uint32_t second : {0x00014010u, 0xFFFFFFFFu})
    {
        for (const uint32_t third : {0x00000144u, 0xFFFFDFF4u, 0x00002144u, 0xFFFFFFF4u})
        {
            // The second payload's register moves from bit 12 of the second word to bit 5 of the
            // third: 0x00014010 holds 20, which becomes 0x280. If bit 13 of the third word is set,
            // 0x60 goes there instead and the descriptor stays unchanged.
            const uint32_t source = (second >> 7 & 0x1FE0) | (third & 0xFE8DE01F) | 0x068D0000;
            const bool isDescriptorInRegister = (third & 0x2000) != 0;
            EXPECT_EQ(Patch({g_cSplitSend + 1, second, third, descriptor}),
                      (Words{g_cSend + 1, (second & 0xBFFF83EF) | 0x20000200,
                             isDescriptorInRegister ? 0x60 << 5 | (source & 0xF9FFE01F) : source,
                             isDescriptorInRegister ? descriptor : Descriptor(SAMPLE, 0, SIMD16, 4)}));
        }
    }
}

TEST(D3D9SamplerPatching, WalksOverCompactedCodeAndStopsAtThePadding)
{
    constexpr uint32_t compacted = g_cSend | 1 << 29;
    constexpr uint32_t toOtherFunction = 49 | 5 << 24;
    constexpr uint32_t comparing = Descriptor(SAMPLE_CMP, 0, SIMD8, 3);
    // A compacted instruction fills two words; a step of four would take the value at index 3 for
    // its descriptor and miss the real send.
    EXPECT_EQ(Patch({compacted, 0, g_cSend, comparing, 0, comparing, toOtherFunction, 0, 0, comparing, 0, 0, 0, 0, g_cSend, 0, 0,
                     comparing}),
              (Words{compacted, 0, g_cSend, comparing, 1 << 5, Descriptor(SAMPLE, 0, SIMD8, 2), toOtherFunction, 0, 0, comparing,
                     0, 0, 0, 0, g_cSend, 0, 0, comparing}));
}

} // namespace
} // namespace TARN::Test
