// The one range in which all constant registers of a stage are numbered, and the registers that the front end takes for itself.
#pragma once

#include "compiler/target/capabilities.h"

#include <tarn/shader_channel.h>

#include <array>
#include <bit>

namespace TARN
{

/// The four components of a constant register, as bits whatever their type.
using D3D9ConstantRecord = std::array<uint32_t, g_cChannelCount>;

constexpr D3D9ConstantRecord MakeD3D9FloatRecord(float x, float y, float z, float w)
{
    return std::bit_cast<D3D9ConstantRecord>(std::array{x, y, z, w});
}

/// Unified numbers cover the float registers, then the integer ones, then the boolean ones.
struct SD3D9ConstantRanges
{
    /// The total of the generation with the most registers.
    static constexpr uint32_t g_cMaxTotal = 304;

    static constexpr SD3D9ConstantRanges Of(const SHardwareCapabilities& capabilities)
    {
        return {capabilities.d3d9FloatConstantCount, capabilities.d3d9IntConstantCount, capabilities.d3d9BoolConstantCount};
    }

    constexpr uint32_t IntBase() const { return floatCount; }
    constexpr uint32_t BoolBase() const { return floatCount + intCount; }
    constexpr uint32_t Total() const { return floatCount + intCount + boolCount; }

    uint32_t floatCount = 0;
    uint32_t intCount = 0;
    uint32_t boolCount = 0;
};

// Pixel shaders 1.x have eight constants. Their modifiers and bump instructions are expanded with the help of the next ones.
inline constexpr uint32_t g_cD3D9FractionConstant = 9;
inline constexpr D3D9ConstantRecord g_cD3D9FractionValues = MakeD3D9FloatRecord(0.0f, 0.5f, 0.25f, 0.125f);
inline constexpr uint32_t g_cD3D9ScaleConstant = 10;
inline constexpr D3D9ConstantRecord g_cD3D9ScaleValues = MakeD3D9FloatRecord(1.0f, 2.0f, 4.0f, 8.0f);

constexpr uint32_t GetD3D9BumpMatrixConstant(uint32_t stage)
{
    return g_cD3D9ScaleConstant + 1 + 2 * stage;
}

constexpr uint32_t GetD3D9BumpLuminanceConstant(uint32_t stage)
{
    return GetD3D9BumpMatrixConstant(stage) + 1;
}

} // namespace TARN
