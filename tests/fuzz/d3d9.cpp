// Feeds arbitrary bytes to the Direct3D 9 front end as a token stream, and takes what it accepts through the compile entry.
// The bytes behind the last whole token choose the generation and the pipeline state, so that a plain shader file is a valid
// seed.
#include "tests/support/allocation_failure.h"
#include "tests/support/compiler/test_target.h"
#include "tests/support/frontends/d3d9_driver.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace TARN::Test
{
namespace
{

SD3D9TestSetup MakeSetup(uint32_t choices)
{
    const auto choose = [&](uint32_t count) { return std::exchange(choices, choices / count) % count; };
    constexpr D3D9_API_LEVEL apiLevels[] = {D3D9_API_LEVEL::DIRECT3D_9, D3D9_API_LEVEL::DIRECT3D_8, D3D9_API_LEVEL::DIRECT3D_7};
    constexpr D3D9_TEXTURE_PROJECTION projections[] = {D3D9_TEXTURE_PROJECTION::NONE, D3D9_TEXTURE_PROJECTION::TWO_COMPONENTS,
                                                       D3D9_TEXTURE_PROJECTION::THREE_COMPONENTS,
                                                       D3D9_TEXTURE_PROJECTION::FOUR_COMPONENTS};

    SD3D9TestSetup setup;
    setup.family = g_cTestGenerations[choose(4)];
    setup.apiLevel = apiLevels[choose(3)];
    setup.vertexState.clipPlaneMask = choices;

    SD3D9PixelState& state = setup.pixelState;
    state.isShadowCompareVariant = choose(2) != 0;
    state.fogMode = static_cast<D3D9_FOG_MODE>(choose(6));
    for (uint32_t stage = 0; stage < 2; ++stage)
    {
        state.samplerCompares[stage] = choose(2) != 0;
        state.samplerGathers[stage] = choose(2) != 0;
        state.textureTypes[stage] = static_cast<uint8_t>(choose(8));
        state.textureProjections[stage] = projections[choose(4)];
    }
    return setup;
}

} // namespace
} // namespace TARN::Test

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint32_t> tokens(size / sizeof(uint32_t));
    if (tokens.empty())
        return 0;

    const size_t tokenBytes = tokens.size() * sizeof(uint32_t);
    uint32_t choices = 0;
    std::memcpy(tokens.data(), data, tokenBytes);
    std::memcpy(&choices, data + tokenBytes, size - tokenBytes);
    const TARN::Test::CAllocationWatch watch;
    TARN::Test::FindFailingD3D9Step(tokens, TARN::Test::MakeSetup(choices), true);
    if (watch.LiveBlocks() != 0)
        std::abort();
    return 0;
}
