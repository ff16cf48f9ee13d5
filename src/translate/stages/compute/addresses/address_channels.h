// The channels of a 64-bit address in the compute layer's address spaces.
#pragma once

#include <cstdint>

namespace TARN
{

/// The channels x and y, which hold one 64-bit value.
constexpr uint32_t g_cFirstChannelPair = 0x3;
constexpr uint32_t PAIR_CHANNELS = g_cFirstChannelPair;

} // namespace TARN
