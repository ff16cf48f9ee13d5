// The fields of a thread's payload header and of the output header that the stitched glue of the geometry and hull
// kernels reads and writes.
#pragma once

#include "native/emit/native_operand.h"

#include <cstdint>

namespace TARN
{

/// Every thread receives its payload header in this register.
inline constexpr uint32_t g_cThreadHeaderRegister = 0;

/// Dwords of the payload header.
enum class THREAD_HEADER_DWORD : uint32_t
{
    BARRIER_ID = 0,     ///< the barrier of the thread's group in bits 13 to 16 (bits 12 to 15 on LoomA)
    PATCH_INSTANCE = 2, ///< the thread's instance within its patch; bits 24 to 31 the patch's counter offset
};

/// Words of the payload header.
enum class THREAD_HEADER_WORD : uint32_t
{
    PRIMITIVE_TOPOLOGY = 5, ///< the strip and adjacency bits of a geometry thread's primitive
};

/// Dwords of the output header with which a hull thread ends.
enum class OUTPUT_HEADER_DWORD : uint32_t
{
    WRITE_MASK = 3,   ///< cleared: no channel of the header's first half is written
    CHANNEL_MASK = 5, ///< the channels of the patch header that the write carries
};

/// The whole payload header.
constexpr CNativeOperand ThreadHeader()
{
    return Grf(g_cThreadHeaderRegister);
}

constexpr CNativeOperand ThreadHeaderField(THREAD_HEADER_DWORD field)
{
    return ThreadHeader().UD(static_cast<uint32_t>(field));
}

constexpr CNativeOperand ThreadHeaderField(THREAD_HEADER_WORD field)
{
    return ThreadHeader().UW(static_cast<uint32_t>(field));
}

/// The patch-instance dword as an align16 instruction reads it: channel z of the header, for every channel.
constexpr CNativeOperand ThreadHeaderPatchInstanceBroadcast(NATIVE_TYPE type)
{
    static_assert(static_cast<uint32_t>(THREAD_HEADER_DWORD::PATCH_INSTANCE) == 2, "channel z");
    return ThreadHeader().As(type).Swizzle("zzzz");
}

/// A dword of the output header kept in `headerRegister`.
constexpr CNativeOperand OutputHeaderField(uint32_t headerRegister, OUTPUT_HEADER_DWORD field)
{
    return Grf(headerRegister).UD(static_cast<uint32_t>(field));
}

} // namespace TARN
