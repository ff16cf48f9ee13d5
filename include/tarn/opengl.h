// The interface to OpenGL drivers. A driver fills a builder of <tarn/shader_builders.h>, wraps it in a handle, and compiles the
// handle once for each pipeline state that it meets. A handle can be stored as a program binary and restored from one.
//
// Functions that return int give 1, or 0 with nothing left allocated. Delete functions accept null and clear the pointer.
// A handle is used by one thread at a time; handles that share a builder or a context may be compiled at once.
#pragma once

#include <tarn/binding_table_layout.h>
#include <tarn/client_services.h>
#include <tarn/compile_levels.h>
#include <tarn/opengl_records.h>
#include <tarn/platform.h>
#include <tarn/shader_builders.h>

namespace TARN
{

// ---- The compiler context

TARN_API int CreateShaderCompilerOpenGL(const PLATFORM_STR* platform, const SBindingTableLayout* layouts,
                                        const _STarnAdapterInfo* adapter, void*& compiler);
TARN_API void DeleteShaderCompilerOpenGL(void*& compiler);

// ---- Handles

/// What a handle points to. It owns neither the context nor the builder, which both have to outlive it.
template <class State>
struct SShaderHandleOpenGL
{
    State state; ///< only goes into program binaries: a compile brings its own
    void* compiler;
    s_shader* builder;
    s_shader* replacement; ///< the handle's own: a built-in program that stands in for the builder's, or null
};

// The state is copied and may be null.
TARN_API int CreateVertexShaderOpenGL(CVertexShaderIfc* builder, const SCompilerInputStateVertexShaderOpenGL* state,
                                      void* compiler, void*& handle);
TARN_API int CreateVertexShaderOpenGL(s_shader* builder, const SCompilerInputStateVertexShaderOpenGL* state, void* compiler,
                                      void*& handle);
TARN_API int CreateHullShaderOpenGL(CHullShaderIfc* builder, const SCompilerInputStateHullShaderOpenGL* state, void* compiler,
                                    void*& handle);
TARN_API int CreateHullShaderOpenGL(s_shader* builder, const SCompilerInputStateHullShaderOpenGL* state, void* compiler,
                                    void*& handle);
TARN_API int CreateDomainShaderOpenGL(CDomainShaderIfc* builder, const SCompilerInputStateDomainShaderOpenGL* state,
                                      void* compiler, void*& handle);
TARN_API int CreateDomainShaderOpenGL(s_shader* builder, const SCompilerInputStateDomainShaderOpenGL* state, void* compiler,
                                      void*& handle);
TARN_API int CreateGeometryShaderOpenGL(CGeometryShaderIfc* builder, const SCompilerInputStateGeometryShaderOpenGL* state,
                                        void* compiler, void*& handle);
TARN_API int CreateGeometryShaderOpenGL(s_shader* builder, const SCompilerInputStateGeometryShaderOpenGL* state, void* compiler,
                                        void*& handle);
TARN_API int CreatePixelShaderOpenGL(CPixelShaderIfc* builder, const SCompilerInputStatePixelShaderOpenGL* state, void* compiler,
                                     void*& handle);
TARN_API int CreatePixelShaderOpenGL(s_shader* builder, const SCompilerInputStatePixelShaderOpenGL* state, void* compiler,
                                     void*& handle);
TARN_API int CreateComputeShaderOpenGL(CComputeShaderIfc* builder, const SCompilerInputStateComputeShaderOpenGL* state,
                                       void* compiler, void*& handle);
TARN_API int CreateComputeShaderOpenGL(s_shader* builder, const SCompilerInputStateComputeShaderOpenGL* state, void* compiler,
                                       void*& handle);

TARN_API void DeleteVertexShaderOpenGL(void*& handle);
TARN_API void DeleteHullShaderOpenGL(void*& handle);
TARN_API void DeleteDomainShaderOpenGL(void*& handle);
TARN_API void DeleteGeometryShaderOpenGL(void*& handle);
TARN_API void DeletePixelShaderOpenGL(void*& handle);
TARN_API void DeleteComputeShaderOpenGL(void*& handle);

// ---- Compiling. The state may be null. An output record does not depend on its handle.

TARN_API int CompileVertexShaderOpenGL(void* handle, OPTIMIZER_LEVEL level, const SCompilerInputStateVertexShaderOpenGL* state,
                                       SCompilerOutputVertexShaderOpenGL_LoomA*& output);
TARN_API int CompileVertexShaderOpenGL(void* handle, OPTIMIZER_LEVEL level, const SCompilerInputStateVertexShaderOpenGL* state,
                                       SCompilerOutputVertexShaderOpenGL_LoomC*& output);
TARN_API int CompileVertexShaderOpenGL(void* handle, OPTIMIZER_LEVEL level, const SCompilerInputStateVertexShaderOpenGL* state,
                                       SCompilerOutputVertexShaderOpenGL_LoomD*& output);

TARN_API int CompileHullShaderOpenGL(void* handle, OPTIMIZER_LEVEL level, const SCompilerInputStateHullShaderOpenGL* state,
                                     SCompilerOutputHullShaderOpenGL_LoomA*& output);
TARN_API int CompileHullShaderOpenGL(void* handle, OPTIMIZER_LEVEL level, const SCompilerInputStateHullShaderOpenGL* state,
                                     SCompilerOutputHullShaderOpenGL_LoomC*& output);
TARN_API int CompileHullShaderOpenGL(void* handle, OPTIMIZER_LEVEL level, const SCompilerInputStateHullShaderOpenGL* state,
                                     SCompilerOutputHullShaderOpenGL_LoomD*& output);

TARN_API int CompileDomainShaderOpenGL(void* handle, OPTIMIZER_LEVEL level, const SCompilerInputStateDomainShaderOpenGL* state,
                                       SCompilerOutputDomainShaderOpenGL_LoomA*& output);
TARN_API int CompileDomainShaderOpenGL(void* handle, OPTIMIZER_LEVEL level, const SCompilerInputStateDomainShaderOpenGL* state,
                                       SCompilerOutputDomainShaderOpenGL_LoomC*& output);
TARN_API int CompileDomainShaderOpenGL(void* handle, OPTIMIZER_LEVEL level, const SCompilerInputStateDomainShaderOpenGL* state,
                                       SCompilerOutputDomainShaderOpenGL_LoomD*& output);

TARN_API int CompileGeometryShaderOpenGL(void* handle, OPTIMIZER_LEVEL level,
                                         const SCompilerInputStateGeometryShaderOpenGL* state,
                                         SCompilerOutputGeometryShaderOpenGL_LoomA*& output);
TARN_API int CompileGeometryShaderOpenGL(void* handle, OPTIMIZER_LEVEL level,
                                         const SCompilerInputStateGeometryShaderOpenGL* state,
                                         SCompilerOutputGeometryShaderOpenGL_LoomC*& output);
TARN_API int CompileGeometryShaderOpenGL(void* handle, OPTIMIZER_LEVEL level,
                                         const SCompilerInputStateGeometryShaderOpenGL* state,
                                         SCompilerOutputGeometryShaderOpenGL_LoomD*& output);

TARN_API int CompilePixelShaderOpenGL(void* handle, OPTIMIZER_LEVEL level, SIMD_LEVEL simdLevel,
                                      const SCompilerInputStatePixelShaderOpenGL* state,
                                      SCompilerOutputPixelShaderOpenGL_LoomB*& output);
TARN_API int CompilePixelShaderOpenGL(void* handle, OPTIMIZER_LEVEL level, SIMD_LEVEL simdLevel,
                                      const SCompilerInputStatePixelShaderOpenGL* state,
                                      SCompilerOutputPixelShaderOpenGL_LoomC*& output);
TARN_API int CompilePixelShaderOpenGL(void* handle, OPTIMIZER_LEVEL level, SIMD_LEVEL simdLevel,
                                      const SCompilerInputStatePixelShaderOpenGL* state,
                                      SCompilerOutputPixelShaderOpenGL_LoomD*& output);

TARN_API int CompileComputeShaderOpenGL(void* handle, OPTIMIZER_LEVEL level, const SCompilerInputStateComputeShaderOpenGL* state,
                                        SCompilerOutputComputeShaderOpenGL_LoomA*& output);
TARN_API int CompileComputeShaderOpenGL(void* handle, OPTIMIZER_LEVEL level, const SCompilerInputStateComputeShaderOpenGL* state,
                                        SCompilerOutputComputeShaderOpenGL_LoomC*& output);
TARN_API int CompileComputeShaderOpenGL(void* handle, OPTIMIZER_LEVEL level, const SCompilerInputStateComputeShaderOpenGL* state,
                                        SCompilerOutputComputeShaderOpenGL_LoomD*& output);

TARN_API void DeleteCompilerOutputVertexShaderOpenGL(SCompilerOutputVertexShaderOpenGL_LoomA*& output);
TARN_API void DeleteCompilerOutputVertexShaderOpenGL(SCompilerOutputVertexShaderOpenGL_LoomC*& output);
TARN_API void DeleteCompilerOutputVertexShaderOpenGL(SCompilerOutputVertexShaderOpenGL_LoomD*& output);
TARN_API void DeleteCompilerOutputHullShaderOpenGL(SCompilerOutputHullShaderOpenGL_LoomA*& output);
TARN_API void DeleteCompilerOutputHullShaderOpenGL(SCompilerOutputHullShaderOpenGL_LoomC*& output);
TARN_API void DeleteCompilerOutputHullShaderOpenGL(SCompilerOutputHullShaderOpenGL_LoomD*& output);
TARN_API void DeleteCompilerOutputDomainShaderOpenGL(SCompilerOutputDomainShaderOpenGL_LoomA*& output);
TARN_API void DeleteCompilerOutputDomainShaderOpenGL(SCompilerOutputDomainShaderOpenGL_LoomC*& output);
TARN_API void DeleteCompilerOutputDomainShaderOpenGL(SCompilerOutputDomainShaderOpenGL_LoomD*& output);
TARN_API void DeleteCompilerOutputGeometryShaderOpenGL(SCompilerOutputGeometryShaderOpenGL_LoomA*& output);
TARN_API void DeleteCompilerOutputGeometryShaderOpenGL(SCompilerOutputGeometryShaderOpenGL_LoomC*& output);
TARN_API void DeleteCompilerOutputGeometryShaderOpenGL(SCompilerOutputGeometryShaderOpenGL_LoomD*& output);
TARN_API void DeleteCompilerOutputPixelShaderOpenGL(SCompilerOutputPixelShaderOpenGL_LoomA*& output);
TARN_API void DeleteCompilerOutputPixelShaderOpenGL(SCompilerOutputPixelShaderOpenGL_LoomB*& output);
TARN_API void DeleteCompilerOutputPixelShaderOpenGL(SCompilerOutputPixelShaderOpenGL_LoomC*& output);
TARN_API void DeleteCompilerOutputPixelShaderOpenGL(SCompilerOutputPixelShaderOpenGL_LoomD*& output);
TARN_API void DeleteCompilerOutputComputeShaderOpenGL(SCompilerOutputComputeShaderOpenGL_LoomA*& output);
TARN_API void DeleteCompilerOutputComputeShaderOpenGL(SCompilerOutputComputeShaderOpenGL_LoomC*& output);
TARN_API void DeleteCompilerOutputComputeShaderOpenGL(SCompilerOutputComputeShaderOpenGL_LoomD*& output);

/// The same for the four pixel records, under the name by which some drivers import it.
template <class Record>
TARN_API void DeleteCompilerOutputPixelShaderOpenGL_impl(Record*& output);

// These free an inner record and its kernels, for a driver that has taken over everything else that the record points to.
TARN_API void DeleteVertexShaderOpenGL(SCompilerOutputVertexShader_LoomA*& inner);
TARN_API void DeleteHullShaderOpenGL(SCompilerOutputHullShader_LoomA*& inner);
TARN_API void DeleteHullShaderOpenGL(SCompilerOutputHullShader_LoomC*& inner);
TARN_API void DeleteHullShaderOpenGL(SCompilerOutputHullShader_LoomD*& inner);
TARN_API void DeleteDomainShaderOpenGL(SCompilerOutputDomainShader_LoomA*& inner);
TARN_API void DeleteDomainShaderOpenGL(SCompilerOutputDomainShader_LoomC*& inner);
TARN_API void DeleteDomainShaderOpenGL(SCompilerOutputDomainShader_LoomD*& inner);
TARN_API void DeleteGeometryShaderOpenGL(SCompilerOutputGeometryShader_LoomA*& inner);
TARN_API void DeletePixelShaderOpenGL(SCompilerOutputPixelShader_LoomA*& inner);
TARN_API void DeleteComputeShaderOpenGL(SCompilerOutputComputeShader_LoomA*& inner);

// ---- Program binaries

namespace Serialization
{

/// The driver's receiver of a program binary. The order of the operations is fixed.
class PeltdataSink
{
public:
    /// The library never calls this.
    virtual void Close() {}
    virtual void Write(const void* bytes, uint32_t count) = 0;
    /// Asked after each write; false ends the stream as a failure.
    virtual bool IsGood() = 0;

protected:
    ~PeltdataSink() = default;
};

} // namespace Serialization

/// Stores the builder and the state of a handle; fails for a shader that could not be read back. After a failure the sink may
/// hold a part of the stream.
///
/// A binary does not carry the hash, the immediate constants, the early depth-stencil mode, a hull shader's partitioning or
/// shading phases: the driver declares those again on the restored builder. Nor does it carry the input component masks,
/// the vertex members from `VertexOffsetsVertexId` to `VertexHasExtraPayload`, `PixelKeepsPayloadMask`,
/// `PixelOmitsPreparationPayload`, `PixelNeedsSamplePositions` and `PerSampleInterpolation`.
TARN_API int WriteToStreamShaderOpenGL(void* handle, SHADER_TYPE stage, Serialization::PeltdataSink& sink);

// The builder of the new handle belongs to the caller, who frees it with FreeShaderOpenGL.
TARN_API int CreateFromStreamVertexShaderOpenGL(const unsigned char* data, unsigned size, void* compiler, void*& handle);
TARN_API int CreateFromStreamHullShaderOpenGL(const unsigned char* data, unsigned size, void* compiler, void*& handle);
TARN_API int CreateFromStreamDomainShaderOpenGL(const unsigned char* data, unsigned size, void* compiler, void*& handle);
TARN_API int CreateFromStreamGeometryShaderOpenGL(const unsigned char* data, unsigned size, void* compiler, void*& handle);
TARN_API int CreateFromStreamPixelShaderOpenGL(const unsigned char* data, unsigned size, void* compiler, void*& handle);
TARN_API int CreateFromStreamComputeShaderOpenGL(const unsigned char* data, unsigned size, void* compiler, void*& handle);

/// Stores the linkage table of an output record, which may be null.
TARN_API int WriteToStreamVFuncOffsetsOpenGL(void* table, Serialization::PeltdataSink& sink);
/// The same, for a sink that only counts.
TARN_API int CalculateStreamSizeVFuncOffsetsOpenGL(void* table, Serialization::PeltdataSink& sink);
/// The table is null when the stream holds none. `consumed` is the length of the stream in bytes.
TARN_API int ReadFromStreamVFuncOffsetsOpenGL(void*& table, unsigned& consumed, unsigned char* data, unsigned size);
/// Gives 0 for null.
TARN_API int DeleteVFuncOffsetsOpenGL(void*& table);

} // namespace TARN
