// The register map of the SIMD path, where a register row holds one component of a value for eight lanes: a value takes
// `rows` rows for each component and each instance. Its element tables have rows within halves within components within
// elements (CRegisterMap::GetOutputRegister). The stage getters that only some stages answer are virtual here.
#pragma once

#include "regalloc/register_map.h"

namespace TARN
{

/// The width that a SIMD map numbers for.
enum class SIMD_MODE : uint32_t
{
    SIMD8 = 0,
    SIMD16 = 1,
    SIMD32 = 2, ///< two instances of sixteen lanes
};

class CSimdRegisterMap : public CRegisterMap
{
public:
    static constexpr uint32_t FIXED_REGISTERS = 64;
    static constexpr uint32_t STAGE_ARRAY_LENGTH = 4;
    /// The byte that an array's channel mask starts with: channels 1 to 3 and not channel 0.
    static constexpr uint8_t UNSET_CHANNEL_MASK = 0xFE;

    /// At most two instances.
    CSimdRegisterMap(uint32_t instances, uint32_t rows, uint32_t file1Count, uint32_t file2Count, uint32_t file3Count,
                     uint32_t arrayCount);

    [[nodiscard]] ErrorCode Initialize() override;

    // Stage registers; a stage without them answers unassigned.

    /// Register `index` of the stage arrays of the vertex pipeline: header, position and two clip groups.
    virtual uint32_t GetStageArrayRegister0(uint32_t /*index*/) { return REGISTER_UNASSIGNED; }
    virtual uint32_t GetStageArrayRegister1(uint32_t /*index*/) { return REGISTER_UNASSIGNED; }
    virtual uint32_t GetStageArrayRegister2(uint32_t /*index*/) { return REGISTER_UNASSIGNED; }
    virtual uint32_t GetStageArrayRegister3(uint32_t /*index*/) { return REGISTER_UNASSIGNED; }
    virtual uint32_t GetHullArrayRegister0(uint32_t /*index*/) { return REGISTER_UNASSIGNED; }
    virtual uint32_t GetHullArrayRegister1(uint32_t /*index*/) { return REGISTER_UNASSIGNED; }
    virtual uint32_t GetHullElementRegister(uint32_t /*element*/, uint32_t /*component*/, uint32_t /*half*/, uint32_t /*row*/)
    {
        return REGISTER_UNASSIGNED;
    }
    virtual uint32_t GetHullRegister0() { return REGISTER_UNASSIGNED; }
    virtual uint32_t GetHullRegister1() { return REGISTER_UNASSIGNED; }
    virtual uint32_t GetHullRegister2() { return REGISTER_UNASSIGNED; }
    /// The instance whose registers answer for `instance`: the override instance while the override holds.
    virtual uint32_t GetOverrideValue(uint32_t instance) const { return m_overrides ? m_overrideInstance : instance; }

    SIMD_MODE GetSimdMode() const { return m_simdMode; }
    bool IsRowPairMode(uint32_t value) const { return value == 2; }
    /// Makes every instance answer with the registers of one, which from then on is the only one.
    void SetOverrideFlag()
    {
        m_overrides = true;
        m_instances = 1;
    }
    void SetOverrideInstance(uint32_t instance) { m_overrideInstance = instance; }
    uint32_t GetOverrideWord() const { return m_overrideInstance; }

    /// Entry `index` of the fixed-register table, through which instructions give their destinations fixed registers.
    uint32_t GetSlotRegister(uint32_t index) { return index < FIXED_REGISTERS ? GetOrAssign(m_fixedRegisters[index]) : 0; }
    std::span<uint32_t> FixedRegisters() { return m_fixedRegisters; }
    uint32_t GetCachedRegister3() { return GetOrAssign(m_cachedRegister3); }

    /// Numbers a block of four components of `count` values for every instance, then one register after it.
    void ReservePerInstanceBlock(uint32_t count);
    uint32_t GetPerInstanceBlockStart() const { return m_perInstanceBlockStart; }
    uint32_t GetPerInstanceBlockCount() const { return m_perInstanceBlockCount; }
    /// The register numbered after the per-instance block.
    uint32_t GetPerInstanceBlockFollower() const { return m_perInstanceBlockFollower; }
    /// Numbers one more register; returns the count of numbers handed out.
    uint32_t AssignSingleRegister();
    uint32_t GetSingleRegister() const { return m_singleRegister; }

    // Indexed arrays held in registers.

    uint8_t GetArrayChannelMask(uint32_t array) const { return m_arrayChannelMasks.GetAt(array); }
    void SetArrayChannelMask(uint32_t array, uint8_t mask);
    /// The first register of channel `channel` of instance `instance` of an array; 0 beyond the arrays.
    uint32_t GetArrayBaseRegister(uint32_t array, uint32_t channel, uint32_t instance) const;
    void SetArrayBaseRegister(uint32_t array, uint32_t channel, uint32_t instance, uint32_t number);
    /// The register of one element; 0 for an element, channel or instance that the array doesn't have.
    uint32_t GetArrayElementRegister(uint32_t array, uint32_t element, uint32_t channel, uint32_t instance) const;

protected:
    /// The registers that one table of the SIMD layout takes for `count` elements.
    uint32_t ElementTableLength(uint32_t count) const { return count * 8 * m_rows; }

private:
    uint32_t ArrayBaseIndex(uint32_t array, uint32_t channel, uint32_t instance) const
    {
        return (array * 4 + channel) * m_instances + instance;
    }

    SIMD_MODE m_simdMode;
    uint32_t m_fixedRegisters[FIXED_REGISTERS];
    uint32_t m_cachedRegister3 = REGISTER_UNASSIGNED;
    bool m_overrides = false;
    uint32_t m_overrideInstance = 0;
    uint32_t m_perInstanceBlockStart = 0;
    uint32_t m_perInstanceBlockCount = 0;
    uint32_t m_perInstanceBlockFollower = REGISTER_UNASSIGNED;
    uint32_t m_singleRegister = REGISTER_UNASSIGNED;
    CArray<uint8_t> m_arrayChannelMasks;
    CWordArray m_arrayBases;
};

} // namespace TARN
