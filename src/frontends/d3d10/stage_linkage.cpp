/*
 * Translates a driver's pipeline layout, with its root signature and binding heaps, into the
 * register layout of a single shader stage. BuildStageLinkage creates the layout and lets a
 * short-lived builder fill it: first the settings from the target and the driver, then the ranges
 * and records of the parameters that the stage can see. The builder counts the space taken as it
 * walks the root signature, so a parameter's place depends on the visible ones before it. The
 * finished layout reaches the caller only if every step succeeds.
 */
#include "frontends/d3d10/stage_linkage.h"

#include "compiler/target/target.h"
#include "frontends/d3d10/client_array.h"

namespace TARN
{
namespace
{

constexpr uint32_t g_cSamplerStride = 64;
constexpr uint32_t g_cImmediateConstantBufferSlot = 15;

// A parameter must be meant for the stage or for all stages, and the root flags must not deny that
// stage. With visibility ALL and DENY_PIXEL set, for example, the vertex stage sees the parameter
// and the pixel stage does not.
bool IsRootParameterVisible(uint32_t rootFlags, ROOT_VISIBILITY visibility, SHADER_TYPE stage)
{
    using enum ROOT_SIGNATURE_FLAG;
    const auto isVisible = [&](ROOT_VISIBILITY own, ROOT_SIGNATURE_FLAG denial) {
        return (visibility == ROOT_VISIBILITY::ALL || visibility == own) && (rootFlags & static_cast<uint32_t>(denial)) == 0;
    };
    switch (stage)
    {
    case SHADER_TYPE::VERTEX: return isVisible(ROOT_VISIBILITY::VERTEX, DENY_VERTEX);
    case SHADER_TYPE::GEOMETRY: return isVisible(ROOT_VISIBILITY::GEOMETRY, DENY_GEOMETRY);
    case SHADER_TYPE::PIXEL: return isVisible(ROOT_VISIBILITY::PIXEL, DENY_PIXEL);
    case SHADER_TYPE::HULL: return isVisible(ROOT_VISIBILITY::HULL, DENY_HULL);
    case SHADER_TYPE::DOMAIN_SHADER: return isVisible(ROOT_VISIBILITY::DOMAIN_SHADER, DENY_DOMAIN);
    // Compute has no denial flag and no visibility of its own here, so only parameters for all
    // stages count.
    default: return visibility == ROOT_VISIBILITY::ALL;
    }
}

/// The last entry of the kind that holds all registers of the range; null when there is none.
const SBindingHeapEntry* FindBindingHeapEntry(const SDescriptorRange& range, BINDING_HEAP_ENTRY_KIND kind,
                                              std::span<const SBindingHeapEntry> heap)
{
    const SBindingHeapEntry* found = nullptr;
    for (const SBindingHeapEntry& entry : heap)
    {
        // The order of the tests keeps the subtraction from wrapping, and the 64-bit sum keeps a
        // huge count from doing so. Registers 4 to 6 fit an entry that starts at 2 and holds 5, as
        // 2 + 3 <= 5; one register more gives 6 and does not fit. An empty range matches nothing.
        if (range.count != 0 && entry.kind == kind && entry.space == range.space && entry.firstRegister <= range.baseRegister &&
            uint64_t{range.baseRegister - entry.firstRegister} + range.count <= entry.count)
            found = &entry;
    }
    return found;
}

// Serves for one Build, because its counters are never set back. It keeps references to the
// description and the layout, so both must outlive it, and what it writes to the settings goes
// straight into the layout.
class CStageLinkageBuilder
{
public:
    CStageLinkageBuilder(const SPipelineLayoutDesc& description, SHADER_TYPE stage, CShaderRegisterLayout& layout)
        : m_description(description), m_stage(stage), m_layout(layout), m_settings(layout.Settings())
    {
    }

    ErrorCode Build(const CTarget& target)
    {
        const uint32_t heapIndex = m_description.heapOfStage[static_cast<uint32_t>(m_stage)];
        // The heap index comes from the driver and is checked before it selects a heap. The root
        // signature is checked here too, as it is dereferenced below.
        TARN_REQUIRE(m_description.rootSignature && heapIndex < std::size(m_description.heaps));
        const SBindingHeap& heap = m_description.heaps[heapIndex];
        // Must come before the render target range and the root signature, which both search these
        // entries.
        TARN_TRY(GetClientArray(heap.entries, heap.entryCount, m_heap));

        SetTargetProperties(target);
        TARN_TRY(SetDriverIndices());
        TARN_TRY(SetRenderTargetRange());
        TARN_TRY(AddRootSignature(*m_description.rootSignature));
        return m_stage == SHADER_TYPE::COMPUTE ? SetComputeBlocks() : ErrorCode::Ok();
    }

private:
    void SetTargetProperties(const CTarget& target)
    {
        m_settings.stage = m_stage;
        m_settings.samplerStride = g_cSamplerStride;
        m_settings.immediateConstantBufferSlot = g_cImmediateConstantBufferSlot;
        // A target without a binding table layout leaves the stage layout as it was created.
        if (target.GetBindingTableLayout().isPresent)
            m_settings.stageLayout = target.GetBindingTableLayout().Stage(m_stage);

        const RENDER_CORE_FAMILY family = target.GetRenderCoreFamily();
        // Families other than LoomB and LoomC keep the values that the settings were created with
        // for the three fields below.
        if (family != RENDER_CORE_FAMILY::LOOM_B && family != RENDER_CORE_FAMILY::LOOM_C)
            return;
        const bool hasWideAddresses = family == RENDER_CORE_FAMILY::LOOM_C && target.GetProductFamily() == PRODUCT_FAMILY::RIQ;
        // LoomC on RIQ gets two words; LoomB, and LoomC on other products, get one.
        m_settings.descriptorWords = hasWideAddresses ? 2 : 1;
        m_settings.constantSlotWords = 1;
        m_settings.pushesInlineData = true;
    }

    ErrorCode SetDriverIndices()
    {
        // The limit is exclusive, and both indices are tested before either is stored.
        TARN_REQUIRE(m_description.instrumentationBufferIndex < CShaderRegisterLayout::g_cTableIndexLimit);
        TARN_REQUIRE(m_description.instrumentationCounterIndex < CShaderRegisterLayout::g_cTableIndexLimit);
        m_settings.instrumentationBufferIndex = m_description.instrumentationBufferIndex;
        m_settings.instrumentationCounterIndex = m_description.instrumentationCounterIndex;
        m_settings.sharedMemoryIndex = m_description.sharedMemoryIndex;
        m_settings.nullRenderTargetIndex = m_description.nullRenderTargetIndex;
        // Compute has no first region offset; its part of the payload is described by
        // SetComputeBlocks instead.
        if (m_stage != SHADER_TYPE::COMPUTE)
            m_settings.firstRegionOffset = m_description.stageBindingIndices[static_cast<uint32_t>(m_stage)];
        if (m_stage == SHADER_TYPE::PIXEL)
            m_settings.secondRegionOffset = m_description.pixelBindingIndex;
        return ErrorCode::Ok();
    }

    ErrorCode SetRenderTargetRange()
    {
        const SBindingHeapEntry* last = nullptr;
        for (const SBindingHeapEntry& entry : m_heap)
        {
            if (entry.kind == BINDING_HEAP_ENTRY_KIND::SAMPLER)
                last = &entry;
        }
        if (!last)
            return ErrorCode::Ok();
        TARN_REQUIRE(last->space == 0);
        m_settings.renderTargetOffset = last->heapOffset;
        m_settings.renderTargetCount = last->count;
        return ErrorCode::Ok();
    }

    ErrorCode AddRootSignature(const SRootSignature& root)
    {
        std::span<const SRootParameter> parameters;
        TARN_TRY(GetClientArray(root.parameters, root.parameterCount, parameters));
        // Parameters that the stage cannot see are skipped before they are counted, so the same
        // root signature can give two stages different payload positions.
        for (const SRootParameter& parameter : parameters)
        {
            if (IsRootParameterVisible(root.flags, parameter.visibility, m_stage))
                TARN_TRY(AddParameter(parameter));
        }
        // Valid only after the loop, when all visible constants are counted. If a register held 8
        // words, 9 words of constants would take 2 registers.
        m_settings.rootConstantRegisters = DivideRoundingUp(m_constantWords, SPayloadLocation::g_cRegisterWords);

        std::span<const SStaticSampler> samplers;
        TARN_TRY(GetClientArray(root.staticSamplers, root.staticSamplerCount, samplers));
        // The index counts every static sampler, including those hidden from this stage: if
        // sampler 0 is hidden and sampler 1 is visible, the record still carries 1.
        for (uint32_t index = 0; index < samplers.size(); ++index)
        {
            if (IsRootParameterVisible(root.flags, samplers[index].visibility, m_stage))
                TARN_TRY_ALLOC(m_layout.AppendConstantRecord({samplers[index].shaderRegister, samplers[index].space, index}));
        }
        return ErrorCode::Ok();
    }

    ErrorCode AddParameter(const SRootParameter& parameter)
    {
        using enum ROOT_PARAMETER_TYPE;
        switch (parameter.type)
        {
        case DESCRIPTOR_TABLE: return AddTable(parameter.table);
        case CONSTANTS: return AddConstants(parameter.constants);
        case CONSTANT_BUFFER: return AddDescriptor(BINDING_HEAP_ENTRY_KIND::CONSTANT_BUFFER, parameter.descriptor);
        case RESOURCE: return AddDescriptor(BINDING_HEAP_ENTRY_KIND::RESOURCE, parameter.descriptor);
        case VIEW: return AddDescriptor(BINDING_HEAP_ENTRY_KIND::VIEW, parameter.descriptor);
        // Parameters of an unknown type are passed over without an error.
        default: return ErrorCode::Ok();
        }
    }

    ErrorCode AddTable(const SRootDescriptorTable& table)
    {
        using enum DESCRIPTOR_RANGE_TYPE;
        std::span<const SDescriptorRange> ranges;
        TARN_TRY(GetClientArray(table.ranges, table.rangeCount, ranges));
        bool hasSamplers = false;
        for (const SDescriptorRange& range : ranges)
        {
            switch (range.type)
            {
            case CONSTANT_BUFFER: TARN_TRY(AddTableRange(BINDING_HEAP_ENTRY_KIND::CONSTANT_BUFFER, range)); break;
            case RESOURCE: TARN_TRY(AddTableRange(BINDING_HEAP_ENTRY_KIND::RESOURCE, range)); break;
            case VIEW: TARN_TRY(AddTableRange(BINDING_HEAP_ENTRY_KIND::VIEW, range)); break;
            case SAMPLER:
                hasSamplers = true;
                // All sampler ranges of a table share one table number, so the counter must not
                // move until the loop is done. Unlike the other kinds, these ranges are not looked
                // up in the heap.
                TARN_TRY_ALLOC(m_layout.AppendConstantRange(
                    {m_samplerTableCount, range.baseRegister, range.space, range.count, range.offsetInTable}));
                break;
            default: break;
            }
        }
        // Adds one for a table with samplers, however many such ranges it has, and nothing for
        // others. For a resource table followed by two sampler tables, the sampler ranges get the
        // numbers 0 and 1.
        m_samplerTableCount += hasSamplers;
        return ErrorCode::Ok();
    }

    ErrorCode AddTableRange(BINDING_HEAP_ENTRY_KIND kind, const SDescriptorRange& range)
    {
        const SBindingHeapEntry* entry = FindBindingHeapEntry(range, kind, m_heap);
        // A range that no single heap entry covers in full, or one with no registers, fails the
        // whole linkage.
        TARN_REQUIRE(entry);
        return AddRange(kind, {BINDING_KIND::TABLE_ENTRY, range.baseRegister, range.space, range.count, entry->heapOffset});
    }

    ErrorCode AddDescriptor(BINDING_HEAP_ENTRY_KIND kind, const SRootDescriptor& descriptor)
    {
        return AddRange(kind,
                        {BINDING_KIND::INLINE_DESCRIPTOR, descriptor.shaderRegister, descriptor.space, m_descriptorCount++});
    }

    ErrorCode AddRange(BINDING_HEAP_ENTRY_KIND kind, const SRegisterRange& range)
    {
        switch (kind)
        {
        case BINDING_HEAP_ENTRY_KIND::CONSTANT_BUFFER: return ErrorCode::Allocated(m_layout.AppendConstantBufferRange(range));
        case BINDING_HEAP_ENTRY_KIND::RESOURCE: return ErrorCode::Allocated(m_layout.AppendResourceRange(range));
        // The callers pass only the three kinds for buffers, resources and views, so this branch
        // stands for views.
        default: return ErrorCode::Allocated(m_layout.AppendViewRange(range));
        }
    }

    ErrorCode AddConstants(const SRootConstants& constants)
    {
        constexpr uint32_t registerWords = SPayloadLocation::g_cRegisterWords;
        // Constants are packed word by word with no alignment, so one parameter may run across
        // registers. If a register held 8 words and 5 were taken, 4 more values would start at
        // register 0, word 5, and the next parameter at register 1, word 1.
        const SPayloadLocation location = {m_constantWords / registerWords, m_constantWords % registerWords};
        // Tested before the addition, since a wrapped total would place later constants over
        // earlier ones.
        TARN_REQUIRE(constants.valueCount <= UINT32_MAX - m_constantWords);
        m_constantWords += constants.valueCount;
        return ErrorCode::Allocated(
            m_layout.AppendRegisterRecord({constants.shaderRegister, constants.space, constants.valueCount, location}));
    }

    ErrorCode SetComputeBlocks()
    {
        for (size_t block = 0; block < std::size(m_description.computeBlockBytes); ++block)
        {
            const uint32_t bytes = m_description.computeBlockBytes[block];
            // A block must fill whole registers, as the division below would otherwise drop the
            // rest. A size of zero passes and gives zero registers.
            TARN_REQUIRE(bytes % SPayloadLocation::g_cRegisterBytes == 0);
            m_settings.computeBlockRegisters[block] = bytes / SPayloadLocation::g_cRegisterBytes;
        }
        return ErrorCode::Ok();
    }

    const SPipelineLayoutDesc& m_description;
    SHADER_TYPE m_stage;
    CShaderRegisterLayout& m_layout;
    SRegisterLayoutSettings& m_settings;
    // A view that owns nothing; it is empty until Build sets it.
    std::span<const SBindingHeapEntry> m_heap;

    // What the visible parameters so far have taken of the payload.
    uint32_t m_constantWords = 0;
    uint32_t m_descriptorCount = 0;
    // Also the number that the next table with samplers will get.
    uint32_t m_samplerTableCount = 0;
};

} // namespace

ErrorCode BuildStageLinkage(const SPipelineLayoutDesc* description, SHADER_TYPE stage, const CTarget& target,
                            CRefPtr<CShaderRegisterLayout>& layout)
{
    // Cleared first, so a reused reference does not keep the layout of an earlier shader when
    // there is no description or the build fails.
    layout.Reset();
    if (!description)
        return ErrorCode::Ok();
    // The builder uses the stage as an array index, so its value is checked before the builder
    // runs.
    TARN_REQUIRE(static_cast<uint32_t>(stage) < g_cShaderTypeCount);

    const CRefPtr<CShaderRegisterLayout> built = CShaderRegisterLayout::Create();
    TARN_TRY_ALLOC(built);
    TARN_TRY(CStageLinkageBuilder(*description, stage, *built).Build(target));
    // Handed over only now, so the caller gets either a complete layout or null.
    layout = built;
    return ErrorCode::Ok();
}

} // namespace TARN
