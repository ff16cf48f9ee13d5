// What a Direct3D 9 driver's compiler handle points to. Nothing in it changes after creation.
#pragma once

#include <tarn/platform.h>

namespace TARN
{

class CShaderCompiler;

/// The version of Direct3D that the application uses.
enum class D3D9_API_LEVEL : uint32_t
{
    DIRECT3D_7 = 7,
    DIRECT3D_8 = 8,
    DIRECT3D_9 = 9,
};

constexpr D3D9_API_LEVEL GetD3D9ApiLevel(uint32_t apiLevelCode)
{
    switch (apiLevelCode)
    {
    case 0: return D3D9_API_LEVEL::DIRECT3D_7;
    case 1: return D3D9_API_LEVEL::DIRECT3D_8;
    default: return D3D9_API_LEVEL::DIRECT3D_9;
    }
}

struct SD3D9CompilerHandle
{
    CShaderCompiler* compiler = nullptr; ///< holds a reference
    D3D9_API_LEVEL apiLevel = D3D9_API_LEVEL::DIRECT3D_9;
    RENDER_CORE_FAMILY family = RENDER_CORE_FAMILY::UNKNOWN;
};

} // namespace TARN
