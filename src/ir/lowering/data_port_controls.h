// The control field of the data-port messages that read, write or update surfaces.
#pragma once

#include "native/encoding/message_descriptor.h"

namespace TARN
{

/// `laneBit` means eight lanes rather than sixteen in an untyped atomic, and the upper half of the pixel mask in a typed one.
constexpr uint32_t GetAtomicControl(DATA_PORT_ATOMIC operation, bool returnsValue, bool laneBit = false)
{
    return static_cast<uint32_t>(operation) | (laneBit ? 0x10u : 0) | (returnsValue ? 0x20u : 0);
}

/// A read or write names the channels that it leaves out.
constexpr uint32_t GetDisabledChannels(uint32_t channelMask)
{
    return ~channelMask & 0xF;
}

/// An untyped read or write of 8 or 16 lanes.
constexpr uint32_t GetUntypedControl(uint32_t channelMask, uint32_t width)
{
    return GetDisabledChannels(channelMask) | (width == 8 ? 0x20u : 0x10u);
}

/// Which eight bits of the header's pixel mask a typed read or write looks at. LoomA has no code for the lower ones.
inline constexpr uint32_t g_cTypedLowerLanes = 0x10;
inline constexpr uint32_t g_cTypedUpperLanes = 0x20;

/// Where the control of a scaled access carries the size of an element.
inline constexpr uint32_t g_cScaledStrideShift = 6;

} // namespace TARN
