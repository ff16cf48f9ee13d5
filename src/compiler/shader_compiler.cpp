/*
 * Creates the compiler context for a platform and hands it out as a counted reference. The render
 * core family selects one of two subclasses, which differ in the workarounds they build and in
 * whether a written array may be indexed in every mode. Creation then runs Initialize, and only a
 * context that passes it reaches the caller, who gives it back through ReleaseShaderCompiler.
 */
#include "compiler/shader_compiler.h"

#include "compiler/shader/shader.h"
#include "il/indexed_temporary_decl.h"
#include "support/status.h"

namespace TARN
{
namespace
{

/// Serves LoomA and LoomB.
class CShaderCompilerLoomA final : public CShaderCompiler
{
public:
    using CShaderCompiler::CShaderCompiler;

    /// The SIMD path of these generations cannot write to a register through an index.
    bool IsIndexedArrayModeAllowed(PROMOTION_ROW row, bool isArrayWritten) const override
    {
        // An array that is only read may use any row, while a written one is limited to VEC4.
        return row == PROMOTION_ROW::VEC4 || !isArrayWritten;
    }

private:
    bool BuildWorkarounds(const _STarnAdapterInfo& adapter) override
    {
        return BuildWorkaroundsLoomAB(m_platform, adapter, m_workarounds);
    }
};

/// Serves LoomC and everything later.
class CShaderCompilerLoomC final : public CShaderCompiler
{
public:
    using CShaderCompiler::CShaderCompiler;

    bool IsIndexedArrayModeAllowed(PROMOTION_ROW, bool) const override { return true; }

private:
    bool BuildWorkarounds(const _STarnAdapterInfo& adapter) override
    {
        return BuildWorkaroundsLoomCD(m_platform, adapter, m_workarounds);
    }
};

CRefPtr<CShaderCompiler> MakeCompiler(CLIENT client, const PLATFORM_STR& platform, const SBindingTableLayoutRecord& layouts)
{
    switch (platform.renderCoreFamily)
    {
    case RENDER_CORE_FAMILY::LOOM_A:
    case RENDER_CORE_FAMILY::LOOM_B: return MakeRef<CShaderCompilerLoomA>(client, platform, layouts);
    case RENDER_CORE_FAMILY::LOOM_C:
    case RENDER_CORE_FAMILY::LOOM_D:
    case RENDER_CORE_FAMILY::NEWEST: return MakeRef<CShaderCompilerLoomC>(client, platform, layouts);
    // An unknown family gives an empty reference, which CreateShaderCompiler reports as failure.
    default: return {};
    }
}

} // namespace

CShaderCompiler::CShaderCompiler(CLIENT client, const PLATFORM_STR& platform, const SBindingTableLayoutRecord& layouts)
    : CTarget(client, platform, layouts)
{
}

CShaderCompiler::~CShaderCompiler() = default;

ErrorCode CShaderCompiler::Initialize(const _STarnAdapterInfo& adapter)
{
    // The workarounds must be built first, because the capabilities are derived from them.
    TARN_REQUIRE(BuildWorkarounds(adapter));
    TARN_REQUIRE(BuildCapabilities(m_platform, adapter, m_workarounds, m_capabilities));
    return ErrorCode::Ok();
}

bool CreateShaderCompiler(CLIENT client, const PLATFORM_STR& platform, const _STarnAdapterInfo& adapter,
                          const SBindingTableLayoutRecord& layouts, SCompilerDebugState*, CShaderCompiler*& compiler)
{
    // Cleared before anything can fail, so the caller never keeps an old pointer after a false
    // result.
    compiler = nullptr;
    if (!layouts.IsValid())
        return false;
    CRefPtr<CShaderCompiler> created = MakeCompiler(client, platform, layouts);
    // A context whose target could not be described is released here rather than handed out half built.
    if (!created || !created->Initialize(adapter).Succeeded())
        return false;
    // Detach passes the reference on to the caller without releasing it.
    compiler = created.Detach();
    return true;
}

void ReleaseShaderCompiler(CShaderCompiler*& compiler)
{
    // The caller's pointer is cleared before the release, so a second call with it does nothing.
    if (compiler)
        std::exchange(compiler, nullptr)->Release();
}

} // namespace TARN
