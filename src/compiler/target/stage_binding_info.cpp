/*
 * Turns a shader register into a binding descriptor through whichever layout applies to the
 * shader, and gives the table indices of the driver's special surfaces. GetStageBindingLayout
 * picks the layout once, and the methods of the resulting record then branch on its kind. Stage
 * layouts are resolved here by adding the register number to the start of a fixed range, whereas
 * register layouts do their own search. The register layout is held by a plain pointer and must
 * outlive the record.
 */
#include "compiler/target/stage_binding_info.h"

#include "compiler/target/register_layout.h"
#include "compiler/target/target.h"

namespace TARN
{
namespace
{

/// A register past the bound of its range has no entry: its index would name an entry of the range that follows.
SBindingDescriptor EntryOfRange(const SBindingRange& range, uint32_t bound, uint32_t number)
{
    // The bound is inclusive: with a range that starts at 16 and a bound of 3, register 3 gives
    // entry 19 and register 4 gives nothing.
    if (number > bound)
        return {};
    return SBindingDescriptor::TableEntry(range.first + number, bound);
}

/// A driver that states the entry count of a range allows an index one past its last entry.
SBindingDescriptor EntryOfCountedRange(const SBindingRange& range, uint32_t statedCount, uint32_t number)
{
    // For entries 10 to 13, a stated count of 4 makes the bound 4, so register 4 reaches entry 14.
    // A count that disagrees with the range is ignored and the bound is 3.
    return EntryOfRange(range, statedCount == range.Count() ? statedCount : range.last - range.first, number);
}

// The register space plays no part here; the number alone selects the entry.
SBindingDescriptor ResolveInStageLayout(const SStageBindingTableLayout& layout, const SRegisterReference& reference)
{
    switch (reference.type)
    {
    case IL_REGISTER_TYPE::RESOURCE: return EntryOfCountedRange(layout.resources, layout.resourceCount, reference.number);
    case IL_REGISTER_TYPE::CONSTANT_BUFFER: {
        // The immediate constants have an entry of their own, where the driver binds them. A model 5 shader names the
        // register of their range, which is 0 and would read the first constant buffer.
        const uint32_t number = reference.IsImmediateConstantBuffer() ? layout.immediateConstantBufferOffset : reference.number;
        // An offset of all ones, by which a driver marks it as unused, lies past the bound and
        // gives an empty descriptor.
        return EntryOfCountedRange(layout.constantBuffers, layout.constantBufferCount, number);
    }
    case IL_REGISTER_TYPE::UAV: return EntryOfRange(layout.views, layout.views.last - layout.views.first, reference.number);
    // Other register types get entry 0 here, while a register layout gives them an empty
    // descriptor.
    default: return SBindingDescriptor::TableEntry(0, 0);
    }
}

SBindingDescriptor ResolveInRegisterLayout(const CShaderRegisterLayout& layout, const SRegisterReference& reference)
{
    switch (reference.type)
    {
    case IL_REGISTER_TYPE::RESOURCE: return layout.ResolveResourceBinding(reference);
    case IL_REGISTER_TYPE::CONSTANT_BUFFER: return layout.ResolveConstantBufferBinding(reference);
    case IL_REGISTER_TYPE::UAV: return layout.ResolveViewBinding(reference);
    default: return {};
    }
}

} // namespace

bool SStageBindingInfo::PushesInlineData() const
{
    // The kind is tested first because the pointer is null for the other kinds.
    return HasRegisterLayout() && registerLayout->Settings().pushesInlineData;
}

SBindingDescriptor SStageBindingInfo::BuildOperandDescriptor(const SRegisterReference& reference) const
{
    // The layout test also protects the next statement, which takes anything but a stage layout to
    // have a register layout and dereferences its pointer.
    if (!reference.IsBindable() || !HasLayout())
        return {};
    return HasStageLayout() ? ResolveInStageLayout(stageLayout, reference) : ResolveInRegisterLayout(*registerLayout, reference);
}

// The value is relative to the constant-buffer entries and not a finished table index; the
// resolving code adds the start of those entries.
uint32_t SStageBindingInfo::GetImmediateConstantBufferSlot() const
{
    return HasRegisterLayout() ? registerLayout->Settings().immediateConstantBufferSlot
                               : stageLayout.immediateConstantBufferOffset;
}

uint32_t SStageBindingInfo::GetInstrumentationBufferIndex() const
{
    return HasRegisterLayout() ? registerLayout->Settings().instrumentationBufferIndex : stageLayout.instrumentationBufferIndex;
}

uint32_t SStageBindingInfo::GetInstrumentationCounterIndex() const
{
    return HasRegisterLayout() ? registerLayout->Settings().instrumentationCounterIndex : stageLayout.instrumentationCounterIndex;
}

uint32_t SStageBindingInfo::GetSharedMemoryIndex() const
{
    return HasRegisterLayout() ? registerLayout->Settings().sharedMemoryIndex : stageLayout.sharedMemoryIndex;
}

uint32_t SStageBindingInfo::GetNullRenderTargetIndex() const
{
    return HasRegisterLayout() ? registerLayout->Settings().nullRenderTargetIndex : stageLayout.nullRenderTargetIndex;
}

// The target number is not checked against the size of the range, so the caller must keep it in
// bounds. Without a layout the zeroed range starts at 0 and the result is the target number
// itself.
uint32_t SStageBindingInfo::GetRenderTargetIndex(uint32_t target) const
{
    return HasRegisterLayout() ? registerLayout->GetRenderTargetIndex(target) : stageLayout.renderTargets.first + target;
}

SStageBindingInfo GetStageBindingLayout(const CTarget* target, SHADER_TYPE stage, const CShaderRegisterLayout* registerLayout)
{
    if (registerLayout)
        return SStageBindingInfo::FromRegisterLayout(*registerLayout);
    // The stage indexes the client's table unchecked and must be a real shader type. The stage's
    // layout is copied into the result, which therefore does not refer back to the target.
    if (target && target->GetBindingTableLayout().isPresent)
        return SStageBindingInfo::FromStageLayout(target->GetBindingTableLayout().Stage(stage));
    return {};
}

} // namespace TARN
