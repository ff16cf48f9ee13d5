// The exported functions that create and delete OpenGL contexts and handles.
#include "compiler/shader_compiler.h"
#include "frontends/opengl/shader_handle.h"

namespace TARN
{

// Returns 1 and hands out the context, or returns 0 after a null argument or a failed creation. On
// 0, `compiler` still holds whatever the caller had in it, so the return value has to be tested
// first.
int CreateShaderCompilerOpenGL(const PLATFORM_STR* platform, const SBindingTableLayout* layouts, const _STarnAdapterInfo* adapter,
                               void*& compiler)
{
    CShaderCompiler* created = nullptr;
    // The null tests come first because the call dereferences all three pointers; `||` stops
    // before it when one of them is null.
    if (!platform || !layouts || !adapter ||
        !CreateShaderCompiler(CLIENT::OPENGL, *platform, *adapter, {true, *layouts}, nullptr, created))
        return 0;
    compiler = created;
    return 1;
}

void DeleteShaderCompilerOpenGL(void*& compiler)
{
    // The caller's variable is cleared before the release, so a second call finds null here. The
    // cast matches the `CShaderCompiler*` that the creating function stored.
    auto* context = static_cast<CShaderCompiler*>(std::exchange(compiler, nullptr));
    ReleaseShaderCompiler(context);
}

// The stage name is pasted into the function names and the state type, so `Pixel` works with
// `SCompilerInputStatePixelShaderOpenGL`. Creation and deletion are both tied to that state type,
// so a handle belongs to the delete function of its own stage. The second creating function
// differs only in the builder's pointer type, which it reinterprets as `s_shader*`.
#define TARN_DEFINE_HANDLE_ENTRIES(Stage)                                                                                        \
    int Create##Stage##ShaderOpenGL(s_shader* builder, const SCompilerInputState##Stage##ShaderOpenGL* state, void* compiler,    \
                                    void*& handle)                                                                               \
    {                                                                                                                            \
        return CreateHandle(builder, state, compiler, handle);                                                                   \
    }                                                                                                                            \
    int Create##Stage##ShaderOpenGL(C##Stage##ShaderIfc* builder, const SCompilerInputState##Stage##ShaderOpenGL* state,         \
                                    void* compiler, void*& handle)                                                               \
    {                                                                                                                            \
        return CreateHandle(reinterpret_cast<s_shader*>(builder), state, compiler, handle);                                      \
    }                                                                                                                            \
    void Delete##Stage##ShaderOpenGL(void*& handle)                                                                              \
    {                                                                                                                            \
        DeleteHandle<SCompilerInputState##Stage##ShaderOpenGL>(handle);                                                          \
    }

TARN_DEFINE_HANDLE_ENTRIES(Vertex)
TARN_DEFINE_HANDLE_ENTRIES(Hull)
TARN_DEFINE_HANDLE_ENTRIES(Domain)
TARN_DEFINE_HANDLE_ENTRIES(Geometry)
TARN_DEFINE_HANDLE_ENTRIES(Pixel)
TARN_DEFINE_HANDLE_ENTRIES(Compute)

} // namespace TARN
