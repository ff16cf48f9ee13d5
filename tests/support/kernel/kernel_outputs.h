// What leaves a thread of each stage, which is all that a kernel check compares: the declared channels of the outputs, the
// entry of a hull patch, the vertices and cuts of a geometry thread, and the colour clamp that an OpenGL pipeline asks for.
#pragma once

#include "tests/support/kernel/kernel_check.h"

#include <map>
#include <vector>

namespace TARN::Test
{

/// Clears the channels of each output that the shader does not declare: the IL writes whole registers, but only the declared
/// channels leave the shader, as a depth leaves in x alone.
void KeepDeclaredChannels(const CShader& shader, std::vector<SILResult>& lanes);

/// The declared channels of each output control-point register of the hull's own control-point phase, by register; empty
/// for a hull without one, which passes its input control points through.
std::map<uint32_t, uint32_t> HullControlPointOutputs(const CHullShader& hull);

/// Leaves of a hull shader's lanes what its patch's output entry holds: the declared channels of the patch constants that the
/// fork and join phases declare, and of the output control points; a declared one that nothing wrote holds 0. The compile
/// prepares the shader in place, so this reads the declarations as the compile left them. The compile also declares the
/// registers in a gap between the shader's outputs, which the shader never declared and whose values nothing defines: where
/// `givenPoints` holds the control-point outputs as the shader declared them (`HullControlPointOutputs` before the
/// compile), only their channels are kept.
void KeepWhatLeavesAHullThread(const CHullShader& hull, const std::map<uint32_t, uint32_t>& givenPoints,
                               std::vector<SILResult>& lanes);

/// Where an OpenGL hull's key asks for the pipeline's tessellation factors, the patch constants that the factors map to
/// start with them: the channels that the program never writes hold them.
void StartWithThePipelineFactors(const CHullShader& hull, const SCompileState& state, std::vector<SILResult>& lanes);

/// Leaves of a geometry shader's lanes what reaches the rest of the pipeline: the vertices it emitted, and the cuts that end a
/// strip after a vertex and before another. Its outputs leave only through its vertices, a cut with no vertex before it ends
/// nothing, and the end of the thread ends its last strip.
void KeepWhatLeavesAGeometryThread(std::vector<SILResult>& lanes);

/// The colour clamp that an OpenGL pipeline state asks of the kernel, which the IL does not show: the colour outputs of the
/// vertex, geometry and domain stages, and the render targets of a pixel shader, whose writes are all clamped as soon as
/// the clamp mask selects any output that the shader declares.
void ClampOpenGLColours(const CShader& shader, const SCompileState& state, std::vector<SILResult>& lanes);

} // namespace TARN::Test
