#include "compiler/output/key_translation.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstring>

namespace TARN::Test
{
namespace
{

/// An input state by its bytes, as a client would lay it out.
template <class State>
State MakeState(std::initializer_list<std::pair<size_t, uint8_t>> bytes)
{
    std::array<uint8_t, sizeof(State)> image = {};
    for (const auto& [offset, value] : bytes)
        image[offset] = value;
    return std::bit_cast<State>(image);
}

template <class Key>
uint32_t WordAt(const Key& key, size_t byteOffset)
{
    uint32_t word;
    std::memcpy(&word, reinterpret_cast<const uint8_t*>(&key) + byteOffset, sizeof(word));
    return word;
}

TEST(KeyTranslation, FlagsLandOnTheirBits)
{
    const auto vertex = TranslateVertexInputState(
        MakeState<SVertexShaderInputState>({{4, 2}, {5, 1}, {32, 0x81}, {37, 1}, {38, 2}, {42, 1}, {77, 1}, {212, 9}}));
    EXPECT_EQ(WordAt(vertex, 0), 0x10u);
    EXPECT_EQ(WordAt(vertex, 8), 0x681u);
    EXPECT_EQ(WordAt(vertex, 276), 1u);
    EXPECT_EQ(WordAt(vertex, 280), 9u);

    EXPECT_EQ(WordAt(TranslateGeometryInputState(MakeState<SGeometryShaderInputState>({{36, 1}})), 292), 1u << 26);
    EXPECT_EQ(WordAt(TranslateHullInputState(MakeState<SHullShaderInputState>({{32, 0x43}, {36, 1}, {38, 1}, {48, 2}})), 8),
              0x4072u);
    EXPECT_EQ(WordAt(TranslateDomainInputState(MakeState<SDomainShaderInputState>({{32, 3}, {36, 5}, {40, 1}})), 8), 0x4503u);
}

TEST(KeyTranslation, ShadowVariantHidesTheSamplerState)
{
    auto state = MakeState<SPixelShaderInputState>(
        {{32 + 17, 1}, {128 + 4 * 17, 6}, {524, 1}, {532, 2}, {536, 3}, {544, 4}, {593, 0x81}, {735, 1}, {733, 1}, {592, 1}});
    const auto key = TranslatePixelInputState(state, {});
    EXPECT_EQ(WordAt(key, 8), 1u << 17);
    EXPECT_EQ(WordAt(key, 20), 2u << 2);
    EXPECT_EQ(WordAt(key, 36), 0x71u);
    EXPECT_EQ(WordAt(key, 44), 0x81u << 14 | 1u << 26);
    EXPECT_EQ(WordAt(key, 312), 1u << 5);
    EXPECT_EQ(WordAt(key, 320), 4u);

    state.isShadowCompareVariant = 1;
    EXPECT_EQ(WordAt(TranslatePixelInputState(state, {}), 8), 0u);
    EXPECT_EQ(WordAt(TranslatePixelInputState(state, {}), 12), 0x1040u);
}

} // namespace
} // namespace TARN::Test
