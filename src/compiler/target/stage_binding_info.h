// How one shader's resource, constant-buffer and view registers reach the hardware: through the driver's fixed
// binding-table layout for the stage, or through a register layout made from a root signature.
#pragma once

#include "compiler/target/binding_descriptor.h"

#include <tarn/binding_table_layout.h>

namespace TARN
{

class CShaderRegisterLayout;
class CTarget;
enum class SHADER_TYPE : uint32_t;

enum class BINDING_INFO_KIND : uint32_t
{
    STAGE_LAYOUT = 0,
    REGISTER_LAYOUT = 1,
    NONE = 2,
};

struct SStageBindingInfo
{
    BINDING_INFO_KIND kind = BINDING_INFO_KIND::NONE;
    SStageBindingTableLayout stageLayout = {};             ///< Zero unless the kind is STAGE_LAYOUT.
    const CShaderRegisterLayout* registerLayout = nullptr; ///< Not owned: the front end keeps it for the whole compile.

    static constexpr SStageBindingInfo FromStageLayout(const SStageBindingTableLayout& layout)
    {
        return {BINDING_INFO_KIND::STAGE_LAYOUT, layout, nullptr};
    }
    static constexpr SStageBindingInfo FromRegisterLayout(const CShaderRegisterLayout& layout)
    {
        return {BINDING_INFO_KIND::REGISTER_LAYOUT, {}, &layout};
    }

    constexpr bool HasLayout() const { return kind != BINDING_INFO_KIND::NONE; }
    constexpr bool HasStageLayout() const { return kind == BINDING_INFO_KIND::STAGE_LAYOUT; }
    constexpr bool HasRegisterLayout() const { return kind == BINDING_INFO_KIND::REGISTER_LAYOUT; }
    /// Whether there is a register layout that puts descriptors and constants into the payload.
    bool PushesInlineData() const;

    SBindingDescriptor BuildOperandDescriptor(const SRegisterReference& reference) const;

    // Each comes from whichever layout there is, and is 0 without one.
    uint32_t GetImmediateConstantBufferSlot() const;
    uint32_t GetInstrumentationBufferIndex() const;
    uint32_t GetInstrumentationCounterIndex() const;
    uint32_t GetSharedMemoryIndex() const;
    uint32_t GetNullRenderTargetIndex() const;
    uint32_t GetRenderTargetIndex(uint32_t target) const;
};

/// The register layout if there is one, otherwise the target's layout for the stage, if it has any. Both may be null.
SStageBindingInfo GetStageBindingLayout(const CTarget* target, SHADER_TYPE stage, const CShaderRegisterLayout* registerLayout);

} // namespace TARN
