// The facts of a compile as a set of keys, against which the defaults of switches and options are stated.
#pragma once

#include "compiler/target/client.h"

#include <tarn/compile_levels.h>
#include <tarn/platform.h>
#include <tarn/shader_type.h>

namespace TARN
{

namespace FEATURE_KEY
{
enum : uint32_t
{
    LEVEL_0 = 1u << 0,
    LEVEL_1 = 1u << 1,
    LEVEL_2 = 1u << 2,
    VEC4_PATH = 1u << 3,
    SIMD_PATH = 1u << 4,
    D3D9 = 1u << 5,
    D3D10 = 1u << 6,
    D3D12 = 1u << 7,
    OPENGL = 1u << 8,
    OPENCL = 1u << 9,
    VERTEX = 1u << 10,
    GEOMETRY = 1u << 11,
    PIXEL = 1u << 12,
    HULL = 1u << 13,
    DOMAIN_SHADER = 1u << 14,
    COMPUTE = 1u << 15,
    LOOM_A = 1u << 16,
    LOOM_B = 1u << 17,
    LOOM_C = 1u << 18,
    LOOM_D = 1u << 19,
    NEWEST_CORE = 1u << 20,

    LEVELS = LEVEL_0 | LEVEL_1 | LEVEL_2,
    PATHS = VEC4_PATH | SIMD_PATH,
    CLIENTS = D3D9 | D3D10 | D3D12 | OPENGL | OPENCL,
    STAGES = VERTEX | GEOMETRY | PIXEL | HULL | DOMAIN_SHADER | COMPUTE,
    GENERATIONS = LOOM_A | LOOM_B | LOOM_C | LOOM_D | NEWEST_CORE,
};
} // namespace FEATURE_KEY

/// A value without a key, such as an unknown optimizer level, is excluded by no default.
class CFeatureKeys
{
public:
    constexpr CFeatureKeys(RENDER_CORE_FAMILY family, CLIENT client, SHADER_TYPE stage, OPTIMIZER_LEVEL level,
                           uint32_t pathKey = 0)
        : m_keys(GetGenerationKey(family) | GetKey(FEATURE_KEY::CLIENTS, static_cast<uint32_t>(client)) |
                 GetKey(FEATURE_KEY::STAGES, static_cast<uint32_t>(stage)) |
                 GetKey(FEATURE_KEY::LEVELS, static_cast<uint32_t>(level)) | pathKey)
    {
    }

    /// The compile has none of the keys.
    constexpr bool Not(uint32_t keys) const { return (m_keys & keys) == 0; }

    /// The compile has no other key in any group that `keys` mentions.
    constexpr bool Only(uint32_t keys) const
    {
        using namespace FEATURE_KEY;
        constexpr uint32_t groups[] = {LEVELS, PATHS, CLIENTS, STAGES, GENERATIONS};
        for (const uint32_t group : groups)
        {
            if ((keys & group) != 0 && !Not(group & ~keys))
                return false;
        }
        return true;
    }

private:
    /// The keys of a group are neighbouring bits, in the order of the values.
    static constexpr uint32_t GetKey(uint32_t group, uint32_t value)
    {
        const uint32_t firstKey = group & (0 - group);
        return value < 32 ? (firstKey << value) & group : 0;
    }

    static constexpr uint32_t GetGenerationKey(RENDER_CORE_FAMILY family)
    {
        if (family == RENDER_CORE_FAMILY::NEWEST)
            return FEATURE_KEY::NEWEST_CORE;
        const uint32_t generation = static_cast<uint32_t>(family) - static_cast<uint32_t>(RENDER_CORE_FAMILY::LOOM_A);
        return GetKey(FEATURE_KEY::GENERATIONS & ~FEATURE_KEY::NEWEST_CORE, generation);
    }

    uint32_t m_keys;
};

} // namespace TARN
