// The header and the control field of the data-port messages that read, write or update surfaces.
#pragma once

#include "native/encoding/message_descriptor.h"

namespace TARN
{

// The dwords of a header.
inline constexpr uint32_t g_cHeaderOffsetDword = 2;
inline constexpr uint32_t g_cHeaderBaseAddressDword = 5;
inline constexpr uint32_t g_cHeaderLaneMaskDword = 7;
/// The low bits of the base-address dword belong to the thread; an address has its own above them.
inline constexpr SWordField g_cHeaderThreadBits = {0, 10};

/// The control bits of a block access of one vector only: the lower half of a register.
inline constexpr uint32_t g_cSingleVectorControl = 0;

/// The values that an atomic sends for each lane: 0, 1 or 2. The float operations share their codes with integer ones.
constexpr uint32_t CountAtomicOperands(DATA_PORT_ATOMIC operation, bool isFloat)
{
    switch (operation)
    {
    case DATA_PORT_ATOMIC::NONE:
    case DATA_PORT_ATOMIC::INCREMENT:
    case DATA_PORT_ATOMIC::DECREMENT:
    case DATA_PORT_ATOMIC::PRE_DECREMENT: return 0;
    default:
        return operation == (isFloat ? DATA_PORT_ATOMIC::FLOAT_COMPARE_EXCHANGE : DATA_PORT_ATOMIC::COMPARE_EXCHANGE) ? 2 : 1;
    }
}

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
