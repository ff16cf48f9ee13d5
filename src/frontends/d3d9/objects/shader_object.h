// The objects that stand for a Direct3D 9 application's shaders. An object keeps the tokens, translates them anew for each
// pipeline state, and owns every result until the driver releases it.
#pragma once

#include "frontends/d3d9/compiler_handle.h"
#include "frontends/d3d9/objects/back_end.h"
#include "frontends/d3d9/objects/sampler_patching.h"
#include "frontends/d3d9/output_record.h"
#include "support/containers/array.h"

namespace TARN
{

struct SD3D9TranslationContext;

/// The three records that one compile gives to the driver.
template <class Kernels, class Extra>
struct SD3D9CompiledEntry
{
    explicit SD3D9CompiledEntry(const CD3D9BackEnd& owner) : backEnd(owner) {}
    ~SD3D9CompiledEntry() { backEnd.DeleteKernels(kernels); }

    const CD3D9BackEnd& backEnd;
    Kernels* kernels = nullptr;
    CD3D9CompilerOutput output;
    COwnedPtr<Extra> extra;
};

using SD3D9VertexEntry = SD3D9CompiledEntry<D3D9VertexKernels, SD3D9VertexClipRecord>;
using SD3D9PixelEntry = SD3D9CompiledEntry<D3D9PixelKernels, SD3D9PixelConstantLayout>;

/// What a compile of either stage is given besides the pipeline state.
struct SD3D9CompileRequest
{
    const CD3D9BackEnd& backEnd;
    OPTIMIZER_LEVEL level = OPTIMIZER_LEVEL::LEVEL_1;
    const uint32_t* instrumentation = nullptr;
    const SD3D9ShaderLinkage* linkage = nullptr;
};

class CD3D9ShaderObject : public CHeapObject
{
public:
    explicit CD3D9ShaderObject(const SD3D9CompilerHandle& handle) : m_handle(handle) {}
    virtual ~CD3D9ShaderObject() = default;

    /// Fails without a version token.
    ErrorCode CopyD3D9Tokens(const uint32_t* tokens, uint32_t byteSize);
    /// Reports the version and, unless the stream is malformed or memory runs out, the constants that it defines.
    ErrorCode ParseD3D9ShaderTokens(SD3D9ShaderInfo& info);

    /// The whole tokens among the bytes that the driver gave.
    D3D9Tokens GetTokens() const
    {
        return {reinterpret_cast<const uint32_t*>(m_tokens.Data()), GetByteSize() / sizeof(uint32_t)};
    }
    uint32_t GetByteSize() const { return m_tokens.Size(); }

protected:
    /// Empty when the back end is not that of the handle's generation.
    COwnedPtr<SD3D9TranslationContext> CreateContext(const SD3D9CompileRequest& request, SHADER_TYPE stage) const;
    /// Fills the context's shader. Empty on failure.
    COwnedPtr<CD3D9Translator> Translate(const SD3D9CompileRequest& request, SD3D9TranslationContext& context) const;

    const SD3D9CompilerHandle& m_handle;

private:
    CAlignedBuffer m_tokens;
    CD3D9DefinedConstants m_definedConstants;
};

class CD3D9VertexShaderObject final : public CD3D9ShaderObject
{
public:
    using CD3D9ShaderObject::CD3D9ShaderObject;

    /// Null on failure, which leaves the object as it was.
    SD3D9VertexEntry* CompileD3D9VertexShader(const SD3D9CompileRequest& request, bool overridesOptions,
                                              const SD3D9VertexState& state);

private:
    CArray<COwnedPtr<SD3D9VertexEntry>> m_entries;
};

/// Both operations give null on failure, which leaves the object as it was.
class CD3D9PixelShaderObject final : public CD3D9ShaderObject
{
public:
    using CD3D9ShaderObject::CD3D9ShaderObject;

    SD3D9PixelEntry* CompileD3D9PixelShader(const SD3D9CompileRequest& request, SIMD_LEVEL simdLevel,
                                            const SD3D9PixelState& state);
    /// Derives an entry from the shadow-compare variant.
    SD3D9PixelEntry* CopyD3D9PixelShaderOutput(const CD3D9BackEnd& backEnd, D3D9SamplerModes modes);

private:
    struct SCompiled
    {
        COwnedPtr<SD3D9PixelEntry> entry;
        bool wasOutputRewritten = false;
    };

    SCompiled CompileEntry(const SD3D9CompileRequest& request, SIMD_LEVEL simdLevel, const SD3D9PixelState& state) const;
    COwnedPtr<SD3D9PixelEntry> DeriveEntry(const SD3D9PixelEntry& variant, D3D9SamplerModes modes) const;

    CArray<COwnedPtr<SD3D9PixelEntry>> m_entries;
    COwnedPtr<SD3D9PixelEntry> m_cachedVariant;
};

} // namespace TARN
