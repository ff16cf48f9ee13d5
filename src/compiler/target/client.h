// The kinds of driver that call the library.
#pragma once

#include <cstdint>

namespace TARN
{

enum class CLIENT : uint32_t
{
    D3D9 = 0,
    D3D10 = 1, ///< Direct3D 10 and 11.
    D3D12 = 2,
    OPENGL = 3,
    OPENCL = 4,
};

constexpr bool IsD3D10OrLater(CLIENT client)
{
    return client == CLIENT::D3D10 || client == CLIENT::D3D12;
}

constexpr bool IsDirect3D(CLIENT client)
{
    return client == CLIENT::D3D9 || IsD3D10OrLater(client);
}

} // namespace TARN
