// Everything that is fixed for one client device. CShaderCompiler is one; the layers below it see only this part of it.
#pragma once

#include "compiler/target/capabilities.h"
#include "compiler/target/client.h"
#include "compiler/target/workarounds.h"

#include <tarn/binding_table_layout.h>
#include <tarn/platform.h>

namespace TARN
{

enum class SHADER_TYPE : uint32_t;

/// The client's binding-table layouts, if it has supplied any.
struct SBindingTableLayoutRecord
{
    uint8_t isPresent;
    SBindingTableLayout layout;

    const SStageBindingTableLayout& Stage(SHADER_TYPE stage) const { return layout.stages[static_cast<uint32_t>(stage)]; }

    /// Whether every range is in order and the special constant buffers lie in theirs. Absent layouts are valid.
    bool IsValid() const;
};
static_assert(sizeof(SBindingTableLayoutRecord) == 163 * sizeof(uint32_t));

/// LoomD and later; before that, LoomC for OpenCL and the ZUL product for every other client.
constexpr bool IsLaterCoreFamily(CLIENT client, const PLATFORM_STR& platform)
{
    using enum RENDER_CORE_FAMILY;
    const RENDER_CORE_FAMILY family = platform.renderCoreFamily;
    if (family == LOOM_D || family == RESERVED_13 || family == NEWEST)
        return true;
    return client == CLIENT::OPENCL ? family == LOOM_C : platform.productFamily == PRODUCT_FAMILY::ZUL;
}

/// The bits of the context's option byte.
enum class CONTEXT_OPTION : uint8_t
{
    /// One-dimensional array views are addressed as two-dimensional arrays, with the array slice in the third coordinate.
    ONE_DIMENSIONAL_ARRAY_SLICE_IN_Z = 1u << 6,
};

class CTarget
{
public:
    /// The workarounds and capabilities are left empty for the derived class to fill.
    CTarget(CLIENT client, const PLATFORM_STR& platform, const SBindingTableLayoutRecord& layouts)
        : m_client(client), m_platform(platform), m_layouts(layouts)
    {
    }

    CLIENT GetClient() const { return m_client; }
    const PLATFORM_STR& GetPlatform() const { return m_platform; }
    RENDER_CORE_FAMILY GetRenderCoreFamily() const { return m_platform.renderCoreFamily; }
    PRODUCT_FAMILY GetProductFamily() const { return m_platform.productFamily; }
    const SBindingTableLayoutRecord& GetBindingTableLayout() const { return m_layouts; }
    const SHardwareWorkarounds& GetWorkarounds() const { return m_workarounds; }
    const SHardwareCapabilities& GetCapabilities() const { return m_capabilities; }
    bool Has(WORKAROUND workaround) const { return m_workarounds.Has(workaround); }
    /// The option byte is clear when the context is made.
    bool HasOption(CONTEXT_OPTION option) const { return (m_options & static_cast<uint8_t>(option)) != 0; }

protected:
    CLIENT m_client;
    PLATFORM_STR m_platform;
    SBindingTableLayoutRecord m_layouts;
    SHardwareWorkarounds m_workarounds;
    SHardwareCapabilities m_capabilities = {};
    uint8_t m_options = 0;
};

} // namespace TARN
