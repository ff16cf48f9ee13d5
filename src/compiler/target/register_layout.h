// How a Direct3D 12 root signature maps one stage's registers to binding-table entries and to data in the thread payload.
// The front end fills the layout before the compile; from then on it is only read.
#pragma once

#include "compiler/target/binding_descriptor.h"
#include "support/containers/array.h"
#include "support/ref_counted.h"

#include <tarn/binding_table_layout.h>
#include <tarn/error_code.h>
#include <tarn/shader_type.h>

namespace TARN
{

/// An entry of the constant-buffer, resource or view table.
struct SRegisterRange
{
    BINDING_KIND kind = BINDING_KIND::NONE; ///< TABLE_ENTRY, or INLINE_DESCRIPTOR for a single register.
    uint32_t firstRegister = 0;
    uint32_t space = 0;
    uint32_t count = 0;  ///< Of registers; for an inline descriptor, its ordinal among all inline descriptors.
    uint32_t offset = 0; ///< The binding-table index of the first register.

    friend constexpr bool operator==(const SRegisterRange&, const SRegisterRange&) = default;
};

/// Samplers of one descriptor table, whose address is the inline constant in `slot`.
struct SConstantRange
{
    static constexpr uint32_t g_cFollowsPrevious = UINT32_MAX;

    uint32_t slot = 0;
    uint32_t firstRegister = 0;
    uint32_t space = 0;
    uint32_t count = 0;
    uint32_t offset = 0; ///< From the start of the table, or g_cFollowsPrevious.
};

/// A static sampler.
struct SConstantRecord
{
    uint32_t registerNumber = 0;
    uint32_t space = 0;
    uint32_t offset = 0;
};

/// Root constants: a constant buffer whose values are themselves in the payload.
struct SRootConstantRecord
{
    uint32_t registerNumber = 0;
    uint32_t space = 0;
    uint32_t valueCount = 0;
    SPayloadLocation location;
};

struct SInlineRegion
{
    uint32_t offset = 0;
    uint32_t size = 0; ///< In bytes, whole registers.
};

/// The payload regions that hold the driver's own data. The first holds the descriptor of the immediate constants.
struct SConstantUsage
{
    SInlineRegion first;
    SInlineRegion second;
    SInlineRegion third;
};

/// The single values of a register layout.
struct SRegisterLayoutSettings
{
    static constexpr uint32_t g_cNotSet = UINT32_MAX;

    SStageBindingTableLayout stageLayout = {};
    SHADER_TYPE stage = static_cast<SHADER_TYPE>(g_cShaderTypeCount);
    uint32_t descriptorWords = g_cNotSet;   ///< Size of an inline descriptor: 1, 2, 4 or 8.
    uint32_t constantSlotWords = g_cNotSet; ///< Size of an inline constant slot: 1, 2, 4 or 8.
    uint32_t samplerStride = 0;             ///< Multiplies the constant offset of a sampler's descriptor.

    /// The binding-table range of the stage's heap entry of kind 0, through which render targets are reached.
    uint32_t renderTargetOffset = g_cNotSet;
    uint32_t renderTargetCount = g_cNotSet;

    uint32_t immediateConstantBufferSlot = g_cNotSet;
    // The counterparts of the members of SStageBindingTableLayout with these names.
    uint32_t instrumentationBufferIndex = g_cNotSet;
    uint32_t instrumentationCounterIndex = g_cNotSet;
    uint32_t sharedMemoryIndex = g_cNotSet;
    uint32_t nullRenderTargetIndex = g_cNotSet;

    uint32_t firstRegionOffset = g_cNotSet;  ///< The driver's index for this stage.
    uint32_t secondRegionOffset = g_cNotSet; ///< The driver's index for pixel shaders.
    bool hasFirstRegion = false;             ///< The shader has immediate constants.
    bool hasSecondRegion = false;
    bool hasThirdRegion = false;

    uint32_t rootConstantRegisters = 0; ///< Payload registers that the root constants fill.
    bool pushesInlineData = false;      ///< The generation takes descriptors and constants in the payload.
    uint32_t computeBlockRegisters[5] = {};
};

class CShaderRegisterLayout : public CRefCounted
{
public:
    /// Higher binding-table indices have fixed meanings in the hardware.
    static constexpr uint32_t g_cTableIndexLimit = 250;

    /// Empty when out of memory.
    static CRefPtr<CShaderRegisterLayout> Create() { return MakeRef<CShaderRegisterLayout>(); }

    SRegisterLayoutSettings& Settings() { return m_settings; }
    const SRegisterLayoutSettings& Settings() const { return m_settings; }

    // False when out of memory.
    [[nodiscard]] bool AppendConstantBufferRange(const SRegisterRange& range) { return m_constantBufferRanges.Append(range); }
    [[nodiscard]] bool AppendResourceRange(const SRegisterRange& range) { return m_resourceRanges.Append(range); }
    [[nodiscard]] bool AppendViewRange(const SRegisterRange& range) { return m_viewRanges.Append(range); }
    [[nodiscard]] bool AppendConstantRange(const SConstantRange& range) { return m_constantRanges.Append(range); }
    [[nodiscard]] bool AppendConstantRecord(const SConstantRecord& record) { return m_constantRecords.Append(record); }
    [[nodiscard]] bool AppendRegisterRecord(const SRootConstantRecord& record) { return m_registerRecords.Append(record); }

    std::span<const SRegisterRange> ConstantBufferRanges() const { return m_constantBufferRanges.Span(); }
    std::span<const SRegisterRange> ResourceRanges() const { return m_resourceRanges.Span(); }
    std::span<const SRegisterRange> ViewRanges() const { return m_viewRanges.Span(); }
    std::span<const SConstantRange> ConstantRanges() const { return m_constantRanges.Span(); }
    std::span<const SConstantRecord> ConstantRecords() const { return m_constantRecords.Span(); }
    std::span<const SRootConstantRecord> RegisterRecords() const { return m_registerRecords.Span(); }

    // The last register of the range that holds `reference`. When none does they fail and give the register itself.
    ErrorCode FindConstantBufferLastRegister(const SRegisterReference& reference, uint32_t& lastRegister) const;
    ErrorCode FindResourceLastRegister(const SRegisterReference& reference, uint32_t& lastRegister) const;
    ErrorCode FindViewLastRegister(const SRegisterReference& reference, uint32_t& lastRegister) const;
    /// The same for a sampler.
    ErrorCode FindConstantLastRegister(const SRegisterReference& reference, uint32_t& lastRegister) const;

    SBindingDescriptor ResolveConstantBufferBinding(const SRegisterReference& reference) const;
    SBindingDescriptor ResolveResourceBinding(const SRegisterReference& reference) const;
    SBindingDescriptor ResolveViewBinding(const SRegisterReference& reference) const;
    /// Finds a sampler.
    SBindingDescriptor FindConstantRange(const SRegisterReference& reference) const;
    /// Finds the root constants behind a constant-buffer register; null when it has none.
    const SRootConstantRecord* FindRegisterRange(const SRegisterReference& reference) const;

    SConstantUsage GetConstantUsage() const;
    /// The root descriptors of all three tables.
    uint32_t CountInlineDescriptors() const;
    /// Whether the payload carries anything on behalf of this layout.
    bool HasConstantData() const;

    uint32_t GetDescriptorBytes() const { return m_settings.descriptorWords * 4; }
    uint32_t GetRenderTargetIndex(uint32_t target) const { return m_settings.renderTargetOffset + target; }
    /// The register of an inline constant slot, and its place among the slots of that register.
    SPayloadLocation LocateConstantSlot(uint32_t slot) const;

private:
    SBindingDescriptor Resolve(std::span<const SRegisterRange> ranges, const SRegisterReference& reference) const;
    SBindingDescriptor ResolveImmediateConstantBuffer() const;

    SRegisterLayoutSettings m_settings;
    CArray<SRegisterRange> m_constantBufferRanges;
    CArray<SRegisterRange> m_resourceRanges;
    CArray<SRegisterRange> m_viewRanges;
    CArray<SConstantRange> m_constantRanges;
    CArray<SConstantRecord> m_constantRecords;
    CArray<SRootConstantRecord> m_registerRecords;
};

} // namespace TARN
