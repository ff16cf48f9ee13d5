// Finds the outputs of a compiled vertex shader that a compiled pixel shader reads.
#pragma once

#include <tarn/d3d9.h>

namespace TARN
{

/// False, having written only `applies`, when no output could be dropped.
bool LinkD3D9Shaders(const SD3D9CompilerOutput& vertexOutput, const SCompilerOutputCommon& pixelKernels,
                     const SD3D9CompilerOutput& pixelOutput, SD3D9ShaderLinkage& linkage);

} // namespace TARN
