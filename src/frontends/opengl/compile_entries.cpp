// The exported functions that compile an OpenGL handle and free the results.
#include "compiler/output/delete_output.h"
#include "frontends/opengl/constant_layout.h"
#include "frontends/opengl/shader_preparation.h"
#include "frontends/opengl/state_translation.h"
#include "il/linkage_decl.h"
#include "support/status.h"

namespace TARN
{
namespace
{

// Frees an OpenGL record together with the compiler record it holds. The inner one goes first,
// since its pointer is stored in the outer one.
template <class Record>
void DeleteOutput(Record*& output)
{
    if (output)
        DeleteCompilerOutput(output->Inner);
    // The caller's pointer is cleared before the record is freed, so a repeated call sees null and
    // does not touch the inner record again.
    Delete(std::exchange(output, nullptr));
}

/// `compile` runs the compile entry of the record's generation.
template <class Shader, class StageState, class State, class Record>
ErrorCode FillOutput(void* handle, const State* state, Record*& output, auto compile)
{
    // Holds the prepared shader until the function returns, which covers both the compile and the
    // later reads of its declarations.
    CRefPtr<Shader> shader;
    TARN_TRY(PrepareHandle(handle, state, shader));
    // A null state is allowed and leaves the stage state value-initialized.
    StageState stageState = {};
    if (state)
        TARN_TRY(TranslateState(*state, stageState));
    // The record is stored in the caller's pointer before compiling, so that after a failure
    // CompileHandle can find it and delete it with whatever the compile has put into it.
    TARN_TRY_ALLOC(output = New<Record>());
    TARN_TRY(compile(*shader, stageState, output->Inner));
    // Has to follow a successful compile, because the layout reads fields of the inner record. It
    // also adds bits to a mask that must start at zero, which the fresh record provides.
    DescribeConstants(*shader, state, *output);

    // A record without a kernel has no table yet.
    if (!output->Inner->linkageTable && shader->GetFunctionTableDeclarations()->GetCount() != 0)
        TARN_TRY_ALLOC(output->Inner->linkageTable = shader->GetLinkageTable().Detach());
    return ErrorCode::Ok();
}

// Shared body of the compile entries. The error code is dropped here: callers learn only whether
// it worked, and a failure always leaves a null output. The entries return this bool as an int, 1
// or 0.
template <class Shader, class StageState, class Record>
bool CompileHandle(void* handle, const auto* state, Record*& output, auto compile)
{
    // Preparing the handle can fail before a record exists. Without this reset the cleanup would
    // take the caller's old pointer value for a record and free it.
    output = nullptr;
    if (!FillOutput<Shader, StageState>(handle, state, output, compile).Succeeded())
        DeleteOutput(output);
    return output != nullptr;
}

// Frees the kernel code and then the compiler record itself. Unlike DeleteOutput, which hands the
// inner record to DeleteCompilerOutput, it follows the kernel pointers and no other pointer in the
// record.
template <class Record>
void DeleteWithKernelsOnly(Record*& inner)
{
    // The kernel pointers are read through the record, so null has to leave early.
    if (!inner)
        return;
    // The record type decides at compile time how kernels are stored: LoomA pixel records have an
    // array whose blocks are freed one by one, LoomA geometry records have one block behind two
    // pointers, and the rest have a single kernel. A new record with another arrangement needs its
    // own branch, or it lands in the last one.
    if constexpr (std::is_same_v<Record, SCompilerOutputPixelShader_LoomA>)
        std::ranges::for_each(inner->kernels, FreeAligned);
    else if constexpr (std::is_same_v<Record, SCompilerOutputGeometryShader_LoomA>)
        FreeAligned(inner->kernels[0]); // The second pointer leads into the same block.
    else
        FreeAligned(inner->kernel.code);
    // Only records that have this member get the second free; for others the branch is discarded
    // when the template is instantiated.
    if constexpr (requires { inner->dualPatchKernel; })
        FreeAligned(inner->dualPatchKernel.code);
    Delete(std::exchange(inner, nullptr));
}

} // namespace

// The generation appears in the parameter type but not in the function name, so the entries of one
// stage are overloads. Vertex with LoomA and with LoomC gives two functions called
// DeleteCompilerOutputVertexShaderOpenGL.
#define TARN_DEFINE_DELETE_ENTRY(Stage, Generation)                                                                              \
    void DeleteCompilerOutput##Stage##ShaderOpenGL(SCompilerOutput##Stage##ShaderOpenGL_##Generation*& output)                   \
    {                                                                                                                            \
        DeleteOutput(output);                                                                                                    \
    }

// Defines the compile entry and the matching delete entry. Hull with LoomC gives a
// CompileHullShaderOpenGL that fills a LoomC record through Compile_LoomC of CHullShader. Since
// the delete entry is included, defining it separately for the same pair would be a redefinition.
#define TARN_DEFINE_GEOMETRY_STAGE_ENTRIES(Stage, Generation)                                                                    \
    int Compile##Stage##ShaderOpenGL(void* handle, OPTIMIZER_LEVEL level, const SCompilerInputState##Stage##ShaderOpenGL* state, \
                                     SCompilerOutput##Stage##ShaderOpenGL_##Generation*& output)                                 \
    {                                                                                                                            \
        return CompileHandle<C##Stage##Shader, S##Stage##ShaderInputState>(                                                      \
            handle, state, output, [&](auto& shader, const auto& stageState, auto*& inner) {                                     \
                return shader.Compile_##Generation(level, stageState, inner);                                                    \
            });                                                                                                                  \
    }                                                                                                                            \
    TARN_DEFINE_DELETE_ENTRY(Stage, Generation)

// The compile method is a parameter of its own because it need not carry the generation of the
// record: LoomB records are filled by Compile_LoomA. Pixel entries also pass a SIMD level on.
#define TARN_DEFINE_PIXEL_ENTRIES(Generation, Entry)                                                                             \
    int CompilePixelShaderOpenGL(void* handle, OPTIMIZER_LEVEL level, SIMD_LEVEL simdLevel,                                      \
                                 const SCompilerInputStatePixelShaderOpenGL* state,                                              \
                                 SCompilerOutputPixelShaderOpenGL_##Generation*& output)                                         \
    {                                                                                                                            \
        return CompileHandle<CPixelShader, SPixelShaderInputState>(handle, state, output,                                        \
                                                                   [&](auto& shader, const auto& stageState, auto*& inner) {     \
                                                                       return shader.Entry(level, simdLevel, stageState, inner); \
                                                                   });                                                           \
    }                                                                                                                            \
    TARN_DEFINE_DELETE_ENTRY(Pixel, Generation)

// The method name has no generation here, so the type of the inner pointer is what tells the
// Compile calls apart. With false, a default dispatch record is passed in place of the one from
// the translated state.
#define TARN_DEFINE_COMPUTE_ENTRIES(Generation, passesDispatchRecord)                                                            \
    int CompileComputeShaderOpenGL(void* handle, OPTIMIZER_LEVEL level, const SCompilerInputStateComputeShaderOpenGL* state,     \
                                   SCompilerOutputComputeShaderOpenGL_##Generation*& output)                                     \
    {                                                                                                                            \
        return CompileHandle<CComputeShader, SComputeStageState>(                                                                \
            handle, state, output, [&](auto& shader, const auto& stageState, auto*& inner) {                                     \
                return shader.Compile(passesDispatchRecord ? stageState.dispatch : SComputeDispatchRecord(), level,              \
                                      stageState.input, inner);                                                                  \
            });                                                                                                                  \
    }                                                                                                                            \
    TARN_DEFINE_DELETE_ENTRY(Compute, Generation)

// These entries take the compiler's record directly, without an OpenGL record around it.
#define TARN_DEFINE_INNER_DELETE_ENTRY(Stage, Generation)                                                                        \
    void Delete##Stage##ShaderOpenGL(SCompilerOutput##Stage##Shader_##Generation*& inner)                                        \
    {                                                                                                                            \
        DeleteWithKernelsOnly(inner);                                                                                            \
    }

// Pixel differs from the other stages: LoomA gets only a delete entry, while LoomB, LoomC and
// LoomD get both. Entries for inner records exist for LoomA in every stage, and for LoomC and
// LoomD only in hull and domain.
TARN_DEFINE_GEOMETRY_STAGE_ENTRIES(Vertex, LoomA)
TARN_DEFINE_GEOMETRY_STAGE_ENTRIES(Vertex, LoomC)
TARN_DEFINE_GEOMETRY_STAGE_ENTRIES(Vertex, LoomD)
TARN_DEFINE_GEOMETRY_STAGE_ENTRIES(Hull, LoomA)
TARN_DEFINE_GEOMETRY_STAGE_ENTRIES(Hull, LoomC)
TARN_DEFINE_GEOMETRY_STAGE_ENTRIES(Hull, LoomD)
TARN_DEFINE_GEOMETRY_STAGE_ENTRIES(Domain, LoomA)
TARN_DEFINE_GEOMETRY_STAGE_ENTRIES(Domain, LoomC)
TARN_DEFINE_GEOMETRY_STAGE_ENTRIES(Domain, LoomD)
TARN_DEFINE_GEOMETRY_STAGE_ENTRIES(Geometry, LoomA)
TARN_DEFINE_GEOMETRY_STAGE_ENTRIES(Geometry, LoomC)
TARN_DEFINE_GEOMETRY_STAGE_ENTRIES(Geometry, LoomD)
TARN_DEFINE_DELETE_ENTRY(Pixel, LoomA)
TARN_DEFINE_PIXEL_ENTRIES(LoomB, Compile_LoomA)
TARN_DEFINE_PIXEL_ENTRIES(LoomC, Compile_LoomC)
TARN_DEFINE_PIXEL_ENTRIES(LoomD, Compile_LoomD)
TARN_DEFINE_COMPUTE_ENTRIES(LoomA, false)
TARN_DEFINE_COMPUTE_ENTRIES(LoomC, false)
TARN_DEFINE_COMPUTE_ENTRIES(LoomD, true)

TARN_DEFINE_INNER_DELETE_ENTRY(Vertex, LoomA)
TARN_DEFINE_INNER_DELETE_ENTRY(Hull, LoomA)
TARN_DEFINE_INNER_DELETE_ENTRY(Hull, LoomC)
TARN_DEFINE_INNER_DELETE_ENTRY(Hull, LoomD)
TARN_DEFINE_INNER_DELETE_ENTRY(Domain, LoomA)
TARN_DEFINE_INNER_DELETE_ENTRY(Domain, LoomC)
TARN_DEFINE_INNER_DELETE_ENTRY(Domain, LoomD)
TARN_DEFINE_INNER_DELETE_ENTRY(Geometry, LoomA)
TARN_DEFINE_INNER_DELETE_ENTRY(Pixel, LoomA)
TARN_DEFINE_INNER_DELETE_ENTRY(Compute, LoomA)

template <class Record>
void DeleteCompilerOutputPixelShaderOpenGL_impl(Record*& output)
{
    // DeleteOutput has internal linkage, so this wrapper is what other modules can link to.
    DeleteOutput(output);
}

// The template's body is visible only in this source file, so callers elsewhere depend on these
// instantiations. Another pixel record type would need its own line.
template TARN_API void DeleteCompilerOutputPixelShaderOpenGL_impl(SCompilerOutputPixelShaderOpenGL_LoomA*&);
template TARN_API void DeleteCompilerOutputPixelShaderOpenGL_impl(SCompilerOutputPixelShaderOpenGL_LoomB*&);
template TARN_API void DeleteCompilerOutputPixelShaderOpenGL_impl(SCompilerOutputPixelShaderOpenGL_LoomC*&);
template TARN_API void DeleteCompilerOutputPixelShaderOpenGL_impl(SCompilerOutputPixelShaderOpenGL_LoomD*&);

} // namespace TARN
