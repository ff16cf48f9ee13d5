// The entry points of the Direct3D 9 driver, which translate between its untyped handles and the objects behind them.
#include <tarn/d3d9.h>

#include "compiler/output/system_thread_entry.h"
#include "compiler/shader_compiler.h"
#include "frontends/d3d9/objects/linkage.h"
#include "frontends/d3d9/objects/shader_object.h"
#include "frontends/d3d9/token_analysis.h"

namespace TARN
{
namespace
{

/// The driver's pointer always leads to the base class.
template <class Object = CD3D9ShaderObject>
Object* AsObject(void* object)
{
    // A void pointer can only be cast back to the type it was made from, so the cast goes through
    // the base class before it steps down to a stage's class. The step down is unchecked, so the
    // caller must name the class with which the object was created.
    return static_cast<Object*>(static_cast<CD3D9ShaderObject*>(object));
}

int32_t CreateShaderCompilerD3D9(const PLATFORM_STR* platform, const SBindingTableLayout* layouts,
                                 const _STarnAdapterInfo* adapter, uint32_t apiLevelCode, void*& handle)
{
    // Cleared first, so that a failing call leaves no stale handle with the driver.
    handle = nullptr;
    COwnedPtr<SD3D9CompilerHandle> created = MakeOwned<SD3D9CompilerHandle>();
    // The null tests must stay ahead of the call, whose arguments dereference the same pointers.
    if (!created || !platform || !layouts || !adapter ||
        !CreateShaderCompiler(CLIENT::D3D9, *platform, *adapter, {true, *layouts}, nullptr, created->compiler))
        return false;

    // Both values are kept for later: token analysis reads the API level, and each compile
    // compares the family with what its back end accepts.
    created->apiLevel = GetD3D9ApiLevel(apiLevelCode);
    created->family = platform->renderCoreFamily;
    handle = created.Detach();
    return true;
}

void DeleteShaderCompilerD3D9(void*& handle)
{
    // The exchange clears the driver's handle before anything is released, and a null handle skips
    // the body. The structure itself is freed when `owned` goes out of scope, after its compiler.
    // Shader objects hold a reference to this structure, so none may be compiled or parsed after
    // this call.
    if (const COwnedPtr<SD3D9CompilerHandle> owned{static_cast<SD3D9CompilerHandle*>(std::exchange(handle, nullptr))})
        ReleaseShaderCompiler(owned->compiler);
}

void ReservedD3D9(uint32_t, uint32_t) {}

int32_t LinkShadersD3D9(void*, const SD3D9CompilerOutput* vertexOutput, const SCompilerOutputCommon* pixelKernels,
                        const SD3D9CompilerOutput* pixelOutput, SD3D9ShaderLinkage* linkage)
{
    // The first argument of the entry is ignored. The other four must not be null, since they are
    // dereferenced here without a test.
    return LinkD3D9Shaders(*vertexOutput, *pixelKernels, *pixelOutput, *linkage);
}

// The tokens stay in the object's own buffer, so the pointer is good only as long as the object
// lives. The size is the byte count given at creation: for 10 bytes it is 10, although only two
// whole tokens can be read.
void GetShaderTokensD3D9(void* object, uint32_t* byteSize, const uint32_t** tokens)
{
    *byteSize = AsObject(object)->GetByteSize();
    *tokens = AsObject(object)->GetTokens().data();
}

// On failure `object` is not written, and the half-made object is freed by its owning pointer. The
// new object keeps a reference to the compiler handle, which must therefore outlive it.
template <class Object>
bool CreateShaderObject(uint32_t byteSize, const uint32_t* tokens, void* handle, SD3D9ShaderInfo* info, void*& object)
{
    COwnedPtr<CD3D9ShaderObject> created = handle ? MakeOwned<Object>(*static_cast<SD3D9CompilerHandle*>(handle)) : nullptr;
    if (!created || !created->CopyD3D9Tokens(tokens, byteSize).Succeeded())
        return false;
    // Empty lists would tell the driver that a sound shader defines nothing. A malformed one is left to fail its compiles.
    if (info && created->ParseD3D9ShaderTokens(*info) == ErrorCode::OutOfMemory())
        return false;
    object = created.Detach();
    return true;
}

int32_t CreateVertexShaderD3D9(uint32_t byteSize, const uint32_t* tokens, void* handle, SD3D9ShaderInfo* info, void*& object)
{
    return CreateShaderObject<CD3D9VertexShaderObject>(byteSize, tokens, handle, info, object);
}

int32_t CreatePixelShaderD3D9(uint32_t byteSize, const uint32_t* tokens, void* handle, SD3D9PixelShaderInfo* info, void*& object)
{
    if (!CreateShaderObject<CD3D9PixelShaderObject>(byteSize, tokens, handle, info, object))
        return false;
    // The registers are looked up in the object's copy of the tokens, so this has to follow the
    // creation. The shared creation code sees only the base part of `info` and cannot fill this
    // field.
    if (info)
        info->sampledRegisterMask = FindSampledRegisters(AsObject(object)->GetTokens());
    return true;
}

void DeleteVertexShaderD3D9(void*& object)
{
    Delete(AsObject(object));
}

void DeletePixelShaderD3D9(void*& object)
{
    // The virtual destructor of the base class reaches the pixel class, which frees every entry
    // handed out so far along with the cached variant.
    Delete(AsObject(std::exchange(object, nullptr)));
}

/// Shows the driver the records of an entry; without one, its three pointers become null.
template <class Kernels, class Extra>
bool HandOut(SD3D9CompiledEntry<Kernels, Extra>* entry, Kernels*& kernels, SD3D9CompilerOutput*& output, Extra*& extra)
{
    // The driver only borrows these pointers. The entry stays in the list of its shader object and
    // is freed with it.
    kernels = entry ? entry->kernels : nullptr;
    output = entry ? &entry->output.GetRecord() : nullptr;
    extra = entry ? entry->extra.Get() : nullptr;
    return entry != nullptr;
}

using BackEndGetter = const CD3D9BackEnd& (*)();

// The back end is a template argument because the table holds plain function pointers with no room
// for one. Each instance is thus bound to one generation.
template <BackEndGetter GetBackEnd>
int32_t CompileVertexShaderD3D9(void* object, OPTIMIZER_LEVEL level, uint8_t overridesOptions, const SD3D9VertexState* state,
                                const uint32_t* instrumentation, const SD3D9ShaderLinkage* linkage, D3D9VertexKernels*& kernels,
                                SD3D9CompilerOutput*& output, SD3D9VertexClipRecord*& clipRecord)
{
    const SD3D9CompileRequest request = {GetBackEnd(), level, instrumentation, linkage};
    // A null entry, whatever the cause, reaches the driver as false and three null pointers; the
    // error code itself is not passed on.
    return HandOut(AsObject<CD3D9VertexShaderObject>(object)->CompileD3D9VertexShader(request, overridesOptions != 0, *state),
                   kernels, output, clipRecord);
}

template <BackEndGetter GetBackEnd>
int32_t CompilePixelShaderD3D9(void* object, OPTIMIZER_LEVEL level, SIMD_LEVEL simdLevel, const SD3D9PixelState* state,
                               const uint32_t* instrumentation, const SD3D9ShaderLinkage* linkage, D3D9PixelKernels*& kernels,
                               SD3D9CompilerOutput*& output, SD3D9PixelConstantLayout*& layout)
{
    const SD3D9CompileRequest request = {GetBackEnd(), level, instrumentation, linkage};
    return HandOut(AsObject<CD3D9PixelShaderObject>(object)->CompileD3D9PixelShader(request, simdLevel, *state), kernels, output,
                   layout);
}

template <BackEndGetter GetBackEnd>
int32_t CopyPixelShaderVariantD3D9(void* object, const D3D9_SAMPLER_MODE* samplerModes, D3D9PixelKernels*& kernels,
                                   SD3D9CompilerOutput*& output, SD3D9PixelConstantLayout*& layout)
{
    // The span has a fixed extent, so the driver's array must hold a mode for every one of the
    // g_cD3D9SamplerCount samplers. The call fails unless a shadow-compare variant of this shader
    // has been compiled before.
    const D3D9SamplerModes modes(samplerModes, g_cD3D9SamplerCount);
    return HandOut(AsObject<CD3D9PixelShaderObject>(object)->CopyD3D9PixelShaderOutput(GetBackEnd(), modes), kernels, output,
                   layout);
}

int32_t CreateSystemThreadD3D9(void* handle, SSystemThreadKernelOutput*& output)
{
    // Cleared first, so that the release on the failing path sees only what this call has stored.
    output = nullptr;
    if (CreateSystemThreadKernel(static_cast<SD3D9CompilerHandle*>(handle)->compiler, SYSTEM_THREAD_MODE_ENUM::DEBUG_STATE_SAVE,
                                 output)
            .Succeeded())
        return true;
    DeleteSystemThreadKernelOutput(output);
    return false;
}

void DeleteSystemThreadD3D9(SSystemThreadKernelOutput*& output)
{
    DeleteSystemThreadKernelOutput(output);
}

// The initializers are matched to the table's members by position. The three delete entries that
// take a `void*&` have the same type, so swapping them would still compile. Only the two compile
// entries and the copy entry differ between generations.
template <BackEndGetter GetBackEnd>
constexpr SD3D9EntryTable g_cEntryTable = {
    CreateShaderCompilerD3D9,
    DeleteShaderCompilerD3D9,
    ReservedD3D9,
    LinkShadersD3D9,
    GetShaderTokensD3D9,
    CreateVertexShaderD3D9,
    DeleteVertexShaderD3D9,
    CreatePixelShaderD3D9,
    DeletePixelShaderD3D9,
    CompileVertexShaderD3D9<GetBackEnd>,
    CompilePixelShaderD3D9<GetBackEnd>,
    CopyPixelShaderVariantD3D9<GetBackEnd>,
    CreateSystemThreadD3D9,
    DeleteSystemThreadD3D9,
};

} // namespace

void OpenCompiler9(SD3D9OpenRecord* record)
{
    // The table is copied into the driver's memory. For a family that is not listed, that memory
    // stays as it was.
    switch (record->platform.renderCoreFamily)
    {
    case RENDER_CORE_FAMILY::LOOM_A:
    case RENDER_CORE_FAMILY::LOOM_B: *record->table = g_cEntryTable<GetD3D9BackEndLoomA>; break;
    case RENDER_CORE_FAMILY::LOOM_C:
    // The newest core gets a full table, so its shaders can be created and their tokens parsed.
    // Its compiles return false, because this back end accepts LOOM_C alone.
    case RENDER_CORE_FAMILY::NEWEST: *record->table = g_cEntryTable<GetD3D9BackEndLoomC>; break;
    case RENDER_CORE_FAMILY::LOOM_D: *record->table = g_cEntryTable<GetD3D9BackEndLoomD>; break;
    default: break;
    }
}

} // namespace TARN
