// Frees output records, with everything that they point to. Each function clears the pointer, which may be null.
#pragma once

#include <tarn/output_records.h>

namespace TARN
{

/// For any record of the six stages, by the type with which it was made.
template <class Record>
void DeleteCompilerOutput(Record*& record);

// Each name is a reference to one instantiation of the template, so a call through it runs that
// function directly and gives callers a fixed name per stage and generation. The parameter is a
// reference to a pointer, which rules out conversions: a pointer to a different record type does
// not compile, even if the types are related by inheritance.
inline constexpr auto& DeleteCompilerOutputVertexShader_LoomA = DeleteCompilerOutput<SCompilerOutputVertexShader_LoomA>;
inline constexpr auto& DeleteCompilerOutputVertexShader_LoomC = DeleteCompilerOutput<SCompilerOutputVertexShader_LoomC>;
inline constexpr auto& DeleteCompilerOutputVertexShader_LoomD = DeleteCompilerOutput<SCompilerOutputVertexShader_LoomD>;
inline constexpr auto& DeleteCompilerOutputGeometryShader_LoomA = DeleteCompilerOutput<SCompilerOutputGeometryShader_LoomA>;
inline constexpr auto& DeleteCompilerOutputGeometryShader_LoomC = DeleteCompilerOutput<SCompilerOutputGeometryShader_LoomC>;
inline constexpr auto& DeleteCompilerOutputGeometryShader_LoomD = DeleteCompilerOutput<SCompilerOutputGeometryShader_LoomD>;
// Besides the kernel, deletion frees a dual-patch kernel and a thread payload if the record type
// has such fields.
inline constexpr auto& DeleteCompilerOutputHullShader_LoomA = DeleteCompilerOutput<SCompilerOutputHullShader_LoomA>;
inline constexpr auto& DeleteCompilerOutputHullShader_LoomC = DeleteCompilerOutput<SCompilerOutputHullShader_LoomC>;
inline constexpr auto& DeleteCompilerOutputHullShader_LoomD = DeleteCompilerOutput<SCompilerOutputHullShader_LoomD>;
inline constexpr auto& DeleteCompilerOutputDomainShader_LoomA = DeleteCompilerOutput<SCompilerOutputDomainShader_LoomA>;
inline constexpr auto& DeleteCompilerOutputDomainShader_LoomC = DeleteCompilerOutput<SCompilerOutputDomainShader_LoomC>;
// The LoomD domain record can hold two separately allocated kernels, and this one call releases
// both.
inline constexpr auto& DeleteCompilerOutputDomainShader_LoomD = DeleteCompilerOutput<SCompilerOutputDomainShader_LoomD>;
inline constexpr auto& DeleteCompilerOutputPixelShader_LoomA = DeleteCompilerOutput<SCompilerOutputPixelShader_LoomA>;
inline constexpr auto& DeleteCompilerOutputPixelShader_LoomC = DeleteCompilerOutput<SCompilerOutputPixelShader_LoomC>;
inline constexpr auto& DeleteCompilerOutputPixelShader_LoomD = DeleteCompilerOutput<SCompilerOutputPixelShader_LoomD>;
// CComputeShader::Compile returns this record type whatever the core family, so its results can be
// deleted through this name on LOOM_D too.
inline constexpr auto& DeleteCompilerOutputComputeShader_LoomA = DeleteCompilerOutput<SCompilerOutputComputeShader_LoomA>;
inline constexpr auto& DeleteCompilerOutputComputeShader_LoomC = DeleteCompilerOutput<SCompilerOutputComputeShader_LoomC>;
inline constexpr auto& DeleteCompilerOutputComputeShader_LoomD = DeleteCompilerOutput<SCompilerOutputComputeShader_LoomD>;

} // namespace TARN
