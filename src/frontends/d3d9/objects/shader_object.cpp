/*
 * Compiles the stored tokens of a shader for one pipeline state after another and keeps each
 * result in the object. A compile creates a fresh context, translates the tokens into its shader,
 * runs the back end and fills the driver's records, and only a complete entry joins the list.
 * Pixel shaders can also keep one shadow-compare variant, from which code for other sampler modes
 * is made by copying and patching instead of compiling.
 */
#include "frontends/d3d9/objects/shader_object.h"

#include "compiler/shader_compiler.h"
#include "frontends/d3d9/pipeline_state.h"
#include "frontends/d3d9/token_analysis.h"
#include "frontends/d3d9/translator_factory.h"
#include "support/status.h"

#include <cstring>

namespace TARN
{
namespace
{

/// Gives an entry to its object. Null when there is no entry or no room for it.
template <class Entry>
Entry* AppendCompiledEntry(CArray<COwnedPtr<Entry>>& entries, COwnedPtr<Entry> entry)
{
    // The array holds owning pointers, so the address returned here stays the same when the array
    // grows. An entry that finds no room is freed.
    return entry && entries.Append(std::move(entry)) ? entries.Back().Get() : nullptr;
}

/// What follows a successful call of the back end.
template <class Entry>
ErrorCode CompleteEntry(Entry& entry, const CShader& shader, const CD3D9Translator& translator)
{
    // The back end must have stored a record by now, since the pointer is not tested.
    entry.kernels->isDirect3D9 = true;
    return entry.output.FillD3D9CompilerOutput(shader, translator);
}

} // namespace

ErrorCode CD3D9ShaderObject::CopyD3D9Tokens(const uint32_t* tokens, uint32_t byteSize)
{
    TARN_REQUIRE(tokens && byteSize >= sizeof(uint32_t));
    // The buffer is aligned for tokens because GetTokens reads it as an array of 32-bit words.
    return ErrorCode::Allocated(m_tokens.Allocate(byteSize, alignof(uint32_t)) && m_tokens.AppendBytes(tokens, byteSize));
}

ErrorCode CD3D9ShaderObject::ParseD3D9ShaderTokens(SD3D9ShaderInfo& info)
{
    // The version is read and stored before the check, so that it is reported even for a malformed
    // stream.
    const D3D9_VERSION version = CD3D9TokenReader(GetTokens()).GetVersion();
    info = {};
    info.majorVersion = GetMajorVersion(version);
    info.minorVersion = GetMinorVersion(version);

    const auto ranges = SD3D9ConstantRanges::Of(m_handle.compiler->GetCapabilities());
    // The analysis returns no status, so a malformed stream has to be turned away before it.
    TARN_TRY(CheckD3D9Tokens(GetTokens(), ranges));
    CD3D9ConstantStorePlain store(ranges);
    TARN_TRY(store.Initialize());
    AnalyzeD3D9Tokens(m_handle.apiLevel, GetTokens(), &store);
    // The store ends with this call, while the collected constants stay in the object for the
    // lists given to the driver.
    TARN_TRY(m_definedConstants.CollectDefinedConstants(store));
    info.constants = m_definedConstants.GetLists();
    return ErrorCode::Ok();
}

COwnedPtr<SD3D9TranslationContext> CD3D9ShaderObject::CreateContext(const SD3D9CompileRequest& request, SHADER_TYPE stage) const
{
    COwnedPtr<SD3D9TranslationContext> context;
    // The status is dropped, as callers test only the pointer. A family that the back end doesn't
    // accept ends here, before any translation.
    if (request.backEnd.Accepts(m_handle.family))
        (void)CreateD3D9TranslationContext(m_handle, stage, context);
    return context;
}

COwnedPtr<CD3D9Translator> CD3D9ShaderObject::Translate(const SD3D9CompileRequest& request,
                                                        SD3D9TranslationContext& context) const
{
    CShader& shader = context.GetShader();
    if (request.instrumentation)
    {
        SInstrumentationBlock block;
        // The driver passes the block as bare words, and there must be enough of them to fill the
        // whole structure.
        std::memcpy(static_cast<void*>(&block), request.instrumentation, sizeof(block));
        shader.SetInstrumentationBlock(block);
    }

    COwnedPtr<CD3D9Translator> translator;
    if (!CreateD3D9Translator(context, GetTokens(), translator).Succeeded() ||
        !translator->RunD3D9Translator(GetTokens()).Succeeded())
        return {};
    // The masks may be read only when the lowest bit is set, because linking leaves them unwritten
    // when it finds nothing to drop.
    if (request.linkage && (request.linkage->applies & 1) != 0)
        shader.SetInputComponentMasks(request.linkage->registerMask, request.linkage->channelMasks);
    return translator;
}

SD3D9VertexEntry* CD3D9VertexShaderObject::CompileD3D9VertexShader(const SD3D9CompileRequest& request, bool overridesOptions,
                                                                   const SD3D9VertexState& state)
{
    const COwnedPtr<SD3D9TranslationContext> context = CreateContext(request, SHADER_TYPE::VERTEX);
    COwnedPtr<SD3D9VertexEntry> entry = MakeOwned<SD3D9VertexEntry>(request.backEnd);
    if (!context || !entry)
        return nullptr;

    const SVertexShaderInputState inputState = ConvertD3D9VertexState(state, *context);
    entry->extra = CreateD3D9VertexClipRecord(state);
    // Declared after the context, so that the translator, which was created on it, is destroyed
    // first.
    const COwnedPtr<CD3D9Translator> translator = Translate(request, *context);
    if (!entry->extra || !translator)
        return nullptr;

    CVertexShader& shader = *context->vertexShader;
    if (overridesOptions)
        shader.SetOptionOverride();
    // The kernels go straight into the entry, whose destructor deletes them through the same back
    // end if this or a later step fails.
    if (!request.backEnd.Compile(shader, request.level, inputState, entry->kernels).Succeeded() ||
        !CompleteEntry(*entry, shader, *translator).Succeeded())
        return nullptr;
    return AppendCompiledEntry(m_entries, std::move(entry));
}

SD3D9PixelEntry* CD3D9PixelShaderObject::CompileD3D9PixelShader(const SD3D9CompileRequest& request, SIMD_LEVEL simdLevel,
                                                                const SD3D9PixelState& state)
{
    if (!state.isShadowCompareVariant)
        return AppendCompiledEntry(m_entries, CompileEntry(request, simdLevel, state).entry);
    // An object keeps a single variant, and a further request for one is refused. Other sampler
    // modes are served by CopyD3D9PixelShaderOutput.
    if (m_cachedVariant)
        return nullptr;

    SCompiled variant = CompileEntry(request, simdLevel, state);
    if (!variant.entry)
        return nullptr;

    // The driver gets the code for plain samplers. Where the optimizer has rewritten the outputs, that takes a compile of its
    // own.
    SD3D9PixelState plainState = state;
    plainState.isShadowCompareVariant = false;
    constexpr D3D9_SAMPLER_MODE plainModes[g_cD3D9SamplerCount] = {};
    // Patching changes only sampler messages, so it is enough when the outputs were left alone.
    // Otherwise the tokens are compiled a second time with the comparison switched off.
    SD3D9PixelEntry* plain =
        AppendCompiledEntry(m_entries, variant.wasOutputRewritten ? CompileEntry(request, simdLevel, plainState).entry
                                                                  : DeriveEntry(*variant.entry, plainModes));
    // Kept only once the plain entry is in the list. After a failure the variant is freed and the
    // driver may try again. The variant itself is never handed out.
    if (plain)
        m_cachedVariant = std::move(variant.entry);
    return plain;
}

SD3D9PixelEntry* CD3D9PixelShaderObject::CopyD3D9PixelShaderOutput(const CD3D9BackEnd& backEnd, D3D9SamplerModes modes)
{
    if (!backEnd.Accepts(m_handle.family) || !m_cachedVariant)
        return nullptr;
    return AppendCompiledEntry(m_entries, DeriveEntry(*m_cachedVariant, modes));
}

// Stores nothing in the object, so that the caller can decide whether the result joins the list,
// becomes the cached variant or is dropped.
CD3D9PixelShaderObject::SCompiled CD3D9PixelShaderObject::CompileEntry(const SD3D9CompileRequest& request, SIMD_LEVEL simdLevel,
                                                                       const SD3D9PixelState& state) const
{
    const COwnedPtr<SD3D9TranslationContext> context = CreateContext(request, SHADER_TYPE::PIXEL);
    COwnedPtr<SD3D9PixelEntry> entry = MakeOwned<SD3D9PixelEntry>(request.backEnd);
    if (!context || !entry)
        return {};

    SPixelShaderInputState inputState = ConvertD3D9PixelState(state, *context);
    entry->extra = CreateD3D9PixelConstantLayout(state);
    const COwnedPtr<CD3D9Translator> translator = Translate(request, *context);
    if (!entry->extra || !translator)
        return {};

    CPixelShader& shader = *context->pixelShader;
    ApplyBumpConstantLayout(*translator, *entry->extra);
    // The fog search takes the translated shader and can still change the input state, so it
    // belongs between translation and compile.
    if (!FindFogFactorInput(state, shader, inputState).Succeeded() ||
        !request.backEnd.Compile(shader, request.level, simdLevel, inputState, entry->kernels).Succeeded() ||
        !CompleteEntry(*entry, shader, *translator).Succeeded())
        return {};
    // The flag is read after the compile, in which the optimizer may set it, and copied because
    // the shader ends with the context.
    return {std::move(entry), shader.GetPixelData().wasOutputRewritten};
}

COwnedPtr<SD3D9PixelEntry> CD3D9PixelShaderObject::DeriveEntry(const SD3D9PixelEntry& variant, D3D9SamplerModes modes) const
{
    const std::optional<CNativeDecoder> decoder = CreateNativeDecoder(m_handle.compiler->GetPlatform());
    COwnedPtr<SD3D9PixelEntry> entry = MakeOwned<SD3D9PixelEntry>(variant.backEnd);
    if (!decoder || !entry)
        return {};

    entry->extra = MakeOwned<SD3D9PixelConstantLayout>(*variant.extra);
    // The copy needs its own code buffers, because the patching below is done in place. The
    // variant must keep its comparing messages for the next combination of modes.
    if (!entry->extra || !variant.backEnd.Duplicate(*variant.kernels, entry->kernels).Succeeded() ||
        !entry->output.CopyFrom(variant.output).Succeeded())
        return {};

    const D3D9PixelKernels& record = *entry->kernels;
    for (uint32_t width = 0; width < g_cPixelWidthCount; ++width)
    {
        // A width that was not compiled has no code. The record is const, but the code behind its
        // pointers is not.
        if (record.kernels[width])
            PatchSamplerMessages(*decoder, modes, {static_cast<uint8_t*>(record.kernels[width]), record.kernelSizes[width]});
    }
    return entry;
}

} // namespace TARN
