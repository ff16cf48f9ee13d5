// Runs a Direct3D 10 and later token stream as the token stream itself means it, so that a test can hold the IL that the front
// end writes against an evaluation that shares nothing with the front end: it reads the tokens itself, keeps its own register
// files, and computes each opcode from its published meaning.
//
//     std::vector<SILResult> lanes = EvaluateD3D10Reference(shader.tokens, environments);
//
// The environments are the IL evaluator's, read in the stream's own terms: `inputs` by input register, `constantBuffers` by
// buffer register, the surfaces by the resource, view and shared-memory registers in space 0. The results are in the IL's
// terms again: the outputs by output register, with the depth output at 8 and the coverage output at 9. An interface call
// enters the body of the function table that `boundTables` binds to its instance, and a this pointer reads the instance's
// record from the rows of the constant buffer `interfaceBuffer`, where the client keeps them.
//
// Every stage runs. The pixels of a machine thread run together, an instruction at a time in the order of their lanes, those
// at the earliest instruction first where they part; a compute thread group runs an invocation at a time from one barrier
// to the next; a hull shader runs its control-point phase for each output control point and then each fork and join phase
// for each instance; a lane of another stage runs alone. Samples and gathers read textures of one level with point
// filtering; a level-of-detail query, like a derivative, takes the coordinates of the whole quad. What the reference does not
// know (filtering, textures of several levels, cube textures, 64-bit immediates and indices, ranges of bindings without an
// end) stops the run with a message that names it.
#pragma once

#include "tests/support/frontends/d3d10_container.h"
#include "tests/support/frontends/d3d10_range_rewriter.h"
#include "tests/support/il/evaluator/evaluator.h"
#include "tests/support/kernel/kernel_check.h"

#include <cstdint>
#include <span>
#include <vector>

namespace TARN::Test
{

/// One result for each environment: for a compute shader one for each invocation of the declared thread group (the first
/// environment gives the group's surfaces), for a pixel shader one for each pixel of its quads, otherwise one for each lane.
/// An error stops every result with the same message.
std::vector<SILResult> EvaluateD3D10Reference(std::span<const uint32_t> tokens, const std::vector<SILEnvironment>& lanes,
                                              uint32_t interfaceBuffer);

/// How the IL that the front end writes for a shader compares with the reference.
struct SReferenceComparison
{
    enum class OUTCOME : uint8_t
    {
        SAME,
        DIFFERENT,
        /// The front end refused the shader, the reference or the IL evaluator cannot run it, or every draw of inputs read
        /// outside a surface, raced or met a result that the IL leaves open.
        NOT_COMPARED,
    };

    OUTCOME outcome = OUTCOME::NOT_COMPARED;
    /// The first difference, named by lane, register and channel, or why nothing was compared; empty where they agree.
    std::string difference;
    uint32_t invocations = 0;
    /// Output registers of all invocations, and the words and texels of the surfaces written, that were compared.
    uint32_t comparedValues = 0;
};

/// Translates the shader, draws inputs for its IL as the kernel check draws them, runs the IL evaluator and the reference on
/// them and compares: floats first, then integers for a shader whose loops count with its inputs, over a few seeds until
/// one draw reads only inside its surfaces. With `drawsEdgeValues`, a share of the inputs are zeros of both signs,
/// infinities, NaNs, denormals and the ends of the integers. A shader rewritten with ranges gives `rangedRegisters`, so that
/// each register of a range is drawn as the register that it came from.
SReferenceComparison CompareWithD3D10Reference(const SD3D10Shader& shader, uint32_t seed = 1, bool drawsEdgeValues = false,
                                               const std::vector<SRangedRegister>& rangedRegisters = {});
/// The same on inputs drawn as `form` asks, with its seed first: several samples to a pixel, or drawn sampler states.
SReferenceComparison CompareWithD3D10Reference(const SD3D10Shader& shader, const SKernelCheck& form);

} // namespace TARN::Test
