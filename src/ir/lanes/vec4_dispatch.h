// What the two halves of a register mean to a thread of the vec4 path.
#pragma once

#include <cstdint>

namespace TARN
{

enum class VEC4_DISPATCH : uint32_t
{
    SINGLE = 0,        ///< One object a thread. An IR register is half a native one, so a header takes two.
    DUAL_OBJECT = 1,   ///< Each half works on a primitive of its own.
    DUAL_INSTANCE = 2, ///< Both halves work on the same primitive.
};

/// The IR registers that one native register, such as a message header, takes.
constexpr uint32_t RowsPerNativeRegister(VEC4_DISPATCH dispatch)
{
    return dispatch == VEC4_DISPATCH::SINGLE ? 2 : 1;
}

} // namespace TARN
