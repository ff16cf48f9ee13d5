// Packs the input state that a client passes to a compile entry into the key of the stage's driver.
#pragma once

#include <tarn/stage_keys.h>

#include <span>

namespace TARN
{

SVertexShaderKey TranslateVertexInputState(const SVertexShaderInputState& state);
SGeometryShaderKey TranslateGeometryInputState(const SGeometryShaderInputState& state);
SHullShaderKey TranslateHullInputState(const SHullShaderInputState& state);
SDomainShaderKey TranslateDomainInputState(const SDomainShaderInputState& state);
SComputeShaderKey TranslateComputeInputState(const SComputeShaderInputState& state);

/// The most resource slots that the further planes of a pixel shader's textures can need.
inline constexpr uint32_t g_cMaxExtraResourceSlots = 2 * g_cTextureUnitCount;

uint32_t CountExtraResourceSlots(const SPixelShaderInputState& state);

/// The planar textures take `extraSlots` in the order of their units.
SPixelShaderKey TranslatePixelInputState(const SPixelShaderInputState& state, std::span<const uint32_t> extraSlots);

} // namespace TARN
