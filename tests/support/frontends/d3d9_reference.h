// A slow evaluator of Direct3D 9 token streams, written from what each instruction means, against which the IL that the
// front end writes is held. It reads the tokens itself and keeps registers of its own; it shares nothing with the front end
// but the names of the opcodes and register types.
//
//     SD3D9ReferenceRun run;
//     run.tokens = AssembleD3D9("vs_2_0; dcl_position v0; mov oPos, v0");
//     run.lanes.resize(1);
//     run.lanes[0].inputs[{D3D9_REGISTER_TYPE::INPUT, 0}] = SILValue::Floats(1, 2, 3, 4);
//     const std::vector<SD3D9ReferenceResult> results = RunD3D9Reference(run);
//
// Covered: vertex 1.1 to 3.0 and pixel 2.0 to 3.0 arithmetic with source modifiers, swizzles, write masks, saturation and
// predicates; if, else, loops with aL, rep, break, call, callnz, label and ret; texkill; dsx and dsy within a quad; float,
// integer and boolean constants with def, defi and defb; a0 and relative addressing; vertex inputs and outputs; pixel inputs,
// colour and depth outputs. A sample is answered by the run's `sample`, from the coordinates and level that the instruction
// gives. Scalar instructions (rcp, rsq, exp, log, pow, sincos and the like) read the first channel of their source's swizzle,
// which the format asks to be a replicate one; derivatives are coarse, from the quad's top row or left column.
// Pixel 1.0 to 1.4 and the legacy token: the texture-addressing instructions, cnd, co-issue, the source modifiers bias, bx2,
// x2 and comp, the divides of texld and texcrd, result shifts (applied before saturation) and the final copy of r0 to oC0,
// saturated. Values keep the full float range, denormals too unless the run flushes them. Stage projection is the default
// (none); texm3x3spec reflects the eye vector as 2(N.E)N - (N.N)E, which points where the normalised reflection does.
#pragma once

#include "frontends/d3d9/tokens/tokens.h"
#include "tests/support/il/evaluator/evaluator.h"

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace TARN::Test
{

/// A register as the token stream names it.
struct SD3D9RegisterName
{
    auto operator<=>(const SD3D9RegisterName&) const = default;

    D3D9_REGISTER_TYPE type = D3D9_REGISTER_TYPE::TEMPORARY;
    uint32_t number = 0;
};

/// What one sample asks for.
struct SD3D9ReferenceSample
{
    uint32_t sampler = 0;
    D3D9_TEXTURE_TYPE textureType = D3D9_TEXTURE_TYPE::TEXTURE_2D;
    /// Divided by w where the instruction projects.
    SILValue coordinates;
    /// The bias or level that the instruction gives, 0 where it gives none.
    float level = 0;
    /// The gradients of an explicit-gradient sample.
    std::optional<std::pair<SILValue, SILValue>> gradients;
};

/// What the texel of a sample is, in the check's terms: the coordinates that the texture's dimension uses, and the sampler
/// number plus the level in w. It is exact, so a coordinate that went astray shows in the result.
SILValue ReferenceTexel(const SD3D9ReferenceSample& sample);

/// What one invocation reads.
struct SD3D9ReferenceLane
{
    /// v#, t#, and the position and face registers, as a runtime fills them.
    std::map<SD3D9RegisterName, SILValue> inputs;
    /// c#, i# and b# as the runtime set them; what the shader defines with def, defi and defb takes their place.
    std::map<uint32_t, SILValue> floatConstants;
    std::map<uint32_t, std::array<int32_t, 4>> intConstants;
    std::map<uint32_t, bool> boolConstants;
    /// Pixel 1.x: the bump-environment matrix of each texture stage as (M00, M10, M01, M11), and its luminance scale and
    /// offset in x and y, as the runtime's stage state gives them.
    std::map<uint32_t, SILValue> bumpMatrices;
    std::map<uint32_t, SILValue> luminance;
};

struct SD3D9ReferenceRun
{
    std::vector<uint32_t> tokens;
    /// Pixel lanes run in quads of four, in the order top left, top right, bottom left, bottom right.
    std::vector<SD3D9ReferenceLane> lanes;
    std::function<SILValue(const SD3D9ReferenceSample&)> sample = ReferenceTexel;
    /// Instructions that one invocation may run before its run counts as one that does not end.
    uint32_t stepLimit = 1'000'000;
    /// Float arithmetic reads and gives single denormals as zeros of their sign, as a program runs whose denormal mode does
    /// not keep them; moves, selections and samples keep the bits.
    bool flushesDenormals = false;
};

struct SD3D9WrittenRegister
{
    bool operator==(const SD3D9WrittenRegister&) const = default;

    SILValue value;
    uint32_t mask = 0; ///< the channels that the shader wrote, bit 0 for x
};

struct SD3D9ReferenceResult
{
    /// The output registers that the shader wrote, as the token stream names them.
    std::map<SD3D9RegisterName, SD3D9WrittenRegister> outputs;
    bool isKilled = false;
    /// Why the run stopped early; empty when it did not.
    std::string error;
    /// The first read of a constant outside the registers, which gives 0.
    std::string outsideRead;
};

std::vector<SD3D9ReferenceResult> RunD3D9Reference(const SD3D9ReferenceRun& run);

/// The texture type that the shader declares for each sampler.
std::map<uint32_t, D3D9_TEXTURE_TYPE> DeclaredD3D9Samplers(const std::vector<uint32_t>& tokens);

} // namespace TARN::Test
