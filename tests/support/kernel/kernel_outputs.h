// What leaves a thread of each stage, which is all that a kernel check compares: the declared channels of the outputs, the
// entry of a hull patch, the vertices and cuts of a geometry thread, and the colour clamp that an OpenGL pipeline asks for.
#pragma once

#include "tests/support/kernel/kernel_check.h"

#include <vector>

namespace TARN
{
class CGeometryShader;
}

namespace TARN::Test
{

/// Clears the channels of each output that the shader does not declare: the IL writes whole registers, but only the declared
/// channels leave the shader, as a depth leaves in x alone.
void KeepDeclaredChannels(const CShader& shader, std::vector<SILResult>& lanes);

/// Leaves of a hull shader's lanes what its patch's output entry holds: the declared channels of the patch constants that the
/// fork and join phases declare, and of the output control points. The compile prepares the shader in place, so this reads
/// the declarations as the compile left them.
void KeepWhatLeavesAHullThread(const CHullShader& hull, std::vector<SILResult>& lanes);

/// Leaves of the machine's lanes only the outputs that the IL's lanes wrote, in the entries of the vertex, hull, domain and
/// geometry stages: an output that the shader never writes is undefined, as is an output that fills a gap among the declared
/// ones, and whatever the machine leaves in its slot is no result of the shader.
void ForgetWhatTheILNeverWrites(const std::vector<SILResult>& expected, std::vector<SILResult>& actual);

/// The values that the compile's prologue starts the declared outputs of a vertex, hull, domain or geometry shader with, by
/// register, for the IL evaluator's `SILEnvironment::outputStarts`; the outputs that it leaves out start with whatever the
/// registers held. On the vec4 path: a vertex shader's clip distances and its texture coordinates of four channels, every
/// output of a domain or geometry shader, and every patch constant of a hull shader, start as (0, 0, 0, 1). On the SIMD
/// path: every output of an OpenGL vertex, domain or geometry shader, every output of a domain shader that the LoomD layer
/// translates (`isLoomDDomainLayer`), and every patch constant of a hull shader, start as 0. A hull shader's control points
/// have none.
std::map<uint32_t, SILValue> OutputStarts(const CShader& shader, bool isOnSimdPath, bool isLoomDDomainLayer);

/// Takes out of the comparison, on every side, what comes out otherwise in `second`, the IL's lanes run with zeros in what
/// the IL never wrote, than in `expected`, run with the pattern, both kept as the comparison keeps them: the
/// channels of outputs and emitted vertices, the outputs that only one of the runs writes, and the words and texel channels
/// of memory. A lane whose discard or emitted vertices and cuts differ keeps none of its outputs, nor does one that the
/// second run could not finish. Answers how many channels and words it took out, with the declared channels of the outputs (the
/// patch constants of a hull shader, the outputs of each vertex of a geometry shader) that the IL's lanes leave unwritten and
/// that no start gives, whatever the machine's lanes hold there.
uint32_t LeaveOutWhatTheILLeavesUndefined(const CShader& shader, const std::vector<SILResult>& second,
                                          std::vector<SILResult>& expected, std::vector<std::vector<SILResult>>& liberal,
                                          std::vector<SILResult>& actual);

/// Where an OpenGL hull's key asks for the pipeline's tessellation factors, the patch constants that the factors map to
/// start with them: the channels that the program never writes hold them.
void StartWithThePipelineFactors(const CHullShader& hull, const SCompileState& state, std::vector<SILResult>& lanes);

/// Leaves of a geometry shader's lanes what reaches the rest of the pipeline: the vertices it emitted, and the cuts that end a
/// strip after a vertex and before another. Its outputs leave only through its vertices, a cut with no vertex before it ends
/// nothing, and the end of the thread ends its last strip. A list of points has no strips, so its cuts end nothing.
void KeepWhatLeavesAGeometryThread(const CGeometryShader& shader, std::vector<SILResult>& lanes);

/// The colour clamp that an OpenGL pipeline state asks of the kernel, which the IL does not show: the colour outputs of the
/// vertex, geometry and domain stages, and the render targets of a pixel shader, whose writes are all clamped as soon as
/// the clamp mask selects any output that the shader declares.
void ClampOpenGLColours(const CShader& shader, const SCompileState& state, std::vector<SILResult>& lanes);

} // namespace TARN::Test
