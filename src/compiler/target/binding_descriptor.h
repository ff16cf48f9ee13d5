// A register as a shader names it, and the place where the hardware finds what is bound to it.
#pragma once

#include <tarn/il_register_type.h>

#include <cstdint>

namespace TARN
{

enum class REGISTER_CLASS : uint32_t
{
    NONE = 0,
    ORDINARY = 1,
    IMMEDIATE_CONSTANTS = 2, ///< The constant buffer that holds the shader's own immediate constants.
};

/// The default value is recognisably invalid.
struct SRegisterReference
{
    IL_REGISTER_TYPE type = IL_REGISTER_TYPE::TEMPORARY;
    uint32_t number = 0xBAADF00D;
    uint32_t space = 0xDEADBEEF;
    REGISTER_CLASS registerClass = REGISTER_CLASS::NONE;

    static constexpr SRegisterReference Of(IL_REGISTER_TYPE type, uint32_t number, uint32_t space = 0)
    {
        return {type, number, space, REGISTER_CLASS::ORDINARY};
    }

    constexpr bool IsImmediateConstantBuffer() const
    {
        return type == IL_REGISTER_TYPE::CONSTANT_BUFFER && registerClass == REGISTER_CLASS::IMMEDIATE_CONSTANTS;
    }
    constexpr bool IsBindable() const
    {
        const bool isKnownType = type != IL_REGISTER_TYPE::NONE && type <= IL_REGISTER_TYPE::PIXEL_PHASE_VALUE;
        return IsImmediateConstantBuffer() || (isKnownType && registerClass == REGISTER_CLASS::ORDINARY);
    }

    friend constexpr bool operator==(const SRegisterReference&, const SRegisterReference&) = default;
};

/// A 32-bit word of the data that the driver pushes into the thread payload.
struct SPayloadLocation
{
    static constexpr uint32_t g_cRegisterBytes = 32;
    static constexpr uint32_t g_cRegisterWords = 8;

    uint32_t registerIndex = 0;
    uint32_t word = 0;

    static constexpr SPayloadLocation AtByte(uint32_t offset)
    {
        return {offset / g_cRegisterBytes, offset / 4 % g_cRegisterWords};
    }

    friend constexpr bool operator==(const SPayloadLocation&, const SPayloadLocation&) = default;
};

enum class BINDING_KIND : uint32_t
{
    NONE = 0,
    FIXED = 1,               ///< The rasterizer and shared memory, which the hardware reaches without a binding.
    TABLE_ENTRY = 2,         ///< An entry of the binding table.
    INLINE_DESCRIPTOR = 3,   ///< A root descriptor in the payload.
    INLINE_CONSTANT = 4,     ///< A sampler, `constantOffset` entries behind a table address in the payload.
    FIRST_INLINE_REGION = 5, ///< The descriptor of the immediate constants in the payload.
};

struct SBindingDescriptor
{
    BINDING_KIND kind = BINDING_KIND::NONE;
    uint32_t tableIndex = 0;   ///< TABLE_ENTRY
    uint32_t count = 0;        ///< TABLE_ENTRY: the bound on an index that is added at run time.
    SPayloadLocation location; ///< The three payload kinds.
    uint32_t constantOffset = 0;

    static constexpr SBindingDescriptor TableEntry(uint32_t index, uint32_t count)
    {
        return {BINDING_KIND::TABLE_ENTRY, index, count, {}, 0};
    }
    static constexpr SBindingDescriptor InPayload(BINDING_KIND kind, SPayloadLocation location, uint32_t constantOffset = 0)
    {
        return {kind, 0, 0, location, constantOffset};
    }

    constexpr bool IsValid() const { return kind != BINDING_KIND::NONE; }
    /// Whether the surface is described in the payload instead of the binding table.
    constexpr bool IsInline() const
    {
        return kind == BINDING_KIND::INLINE_DESCRIPTOR || kind == BINDING_KIND::FIRST_INLINE_REGION;
    }

    friend constexpr bool operator==(const SBindingDescriptor&, const SBindingDescriptor&) = default;
};

} // namespace TARN
