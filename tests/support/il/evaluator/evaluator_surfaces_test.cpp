// The evaluator's samples, loads, stores and atomics on surfaces that the tests give, its binding ranges, the stage registers
// of pixel, compute and geometry shaders, and thread groups with shared memory, against values worked out by hand.
#include "compiler/shader/stages/compute_shader.h"
#include "compiler/shader/stages/geometry_shader.h"
#include "compiler/shader/stages/hull_shader.h"
#include "compiler/shader/stages/pixel_shader.h"
#include "tests/support/il/evaluator/evaluator_surfaces.h"
#include "tests/support/il/pass_bench.h"

#include <tarn/shader_input_decl.h>

#include <bit>
#include <cmath>

namespace TARN::Test
{
namespace
{

using TYPE = IL_REGISTER_TYPE;
using RESOURCE = SHADER_RESOURCE_TYPE;

constexpr SILBinding g_cTexture = {TYPE::RESOURCE, 0, 0};
constexpr SILBinding g_cSampler = {TYPE::SAMPLER, 0, 0};
constexpr SILBinding g_cView = {TYPE::UAV, 0, 0};

SILValue Texel(float value)
{
    return SILValue::Floats(value, value * 10, 0, 1);
}

/// A 2x2 texture of 1, 2 (top row) and 3, 4, with a second level of 100.
SILSurface MakeQuadTexture()
{
    SILSurface texture = SILSurface::Texture(RESOURCE::TEXTURE_2D, 2, 2, {Texel(1), Texel(2), Texel(3), Texel(4), Texel(100)});
    texture.levels = 2;
    return texture;
}

SILSampler MakeSampler(SIL_FILTER filter, SIL_ADDRESS_MODE address = SIL_ADDRESS_MODE::CLAMP,
                       SIL_FILTER mipFilter = SIL_FILTER::POINT)
{
    SILSampler sampler;
    sampler.filter = filter;
    sampler.mipFilter = mipFilter;
    sampler.address = {address, address, address};
    sampler.border = Texel(7);
    sampler.comparison = SIL_COMPARISON::LESS;
    return sampler;
}

struct SSampleCase
{
    const char* text;
    SILSampler sampler;
    float expected; ///< in channel x
};

TEST(ILEvaluatorSurfaces, SamplesFilterAddressAndChooseLevels)
{
    const SILSampler point = MakeSampler(SIL_FILTER::POINT);
    const SILSampler linear = MakeSampler(SIL_FILTER::LINEAR);
    SILSampler withoutLevels = MakeSampler(SIL_FILTER::POINT, SIL_ADDRESS_MODE::CLAMP, SIL_FILTER::LINEAR);
    withoutLevels.usesLevels = false;
    const SSampleCase cases[] = {
        {"SAMPLE_LOD o0, l(0.25, 0.25, 0, 0), t0, s0, l(0.0)", point, 1},
        {"SAMPLE_LOD o0, l(0.75, 0.25, 0, 0), t0, s0, l(0.0)", point, 2},
        {"SAMPLE_LOD o0, l(0.5, 0.5, 0, 0), t0, s0, l(0.0)", linear, 2.5f},
        {"SAMPLE_LOD o0, l(0.5, 0.25, 0, 0), t0, s0, l(0.0)", linear, 1.5f},
        // 1 x 0.7 + 3 x 0.3, rounded once: rounded at each texel, the sum would come a unit in the last place short.
        {"SAMPLE_LOD o0, l(0.05, 0.4, 0, 0), t0, s0, l(0.0)", linear, 1.6f},
        {"SAMPLE_LOD o0, l(0.25, 0.25, 0, 0), t0, s0, l(1.0)", point, 100},
        // Half-way between the levels: the nearer level rounds up, or the two are blended.
        {"SAMPLE_LOD o0, l(0.25, 0.25, 0, 0), t0, s0, l(0.5)", point, 100},
        {"SAMPLE_LOD o0, l(0.25, 0.25, 0, 0), t0, s0, l(0.5)",
         MakeSampler(SIL_FILTER::POINT, SIL_ADDRESS_MODE::CLAMP, SIL_FILTER::LINEAR), 50.5f},
        // Without levels the largest one is read, whatever level is asked for.
        {"SAMPLE_LOD o0, l(0.25, 0.25, 0, 0), t0, s0, l(0.5)", withoutLevels, 1},
        {"SAMPLE_LOD o0, l(0.25, 0.25, 0, 0), t0, s0, l(1.0)", withoutLevels, 1},
        {"SAMPLE_LOD o0, l(1.25, 0.25, 0, 0), t0, s0, l(0.0)", MakeSampler(SIL_FILTER::POINT, SIL_ADDRESS_MODE::WRAP), 1},
        {"SAMPLE_LOD o0, l(1.25, 0.25, 0, 0), t0, s0, l(0.0)", point, 2},
        {"SAMPLE_LOD o0, l(1.25, 0.25, 0, 0), t0, s0, l(0.0)", MakeSampler(SIL_FILTER::POINT, SIL_ADDRESS_MODE::BORDER), 7},
        {"SAMPLE_LOD o0, l(1.25, 0.75, 0, 0), t0, s0, l(0.0)", MakeSampler(SIL_FILTER::POINT, SIL_ADDRESS_MODE::MIRROR), 4},
        {"MOV r0, l(0.25, 0.25, 0, 0); SAMPLE_LOD o0, r0, t0, s0, l(0.0) offset(1, 1, 0)", point, 4},
        // A gradient of one texture width a pixel is two texels: level 1.
        {"SAMPLE_GRAD o0, l(0.25, 0.25, 0, 0), t0, s0, l(1.0, 0, 0, 0), l(0, 0.5, 0, 0)", point, 100},
        {"SAMPLE_GRAD o0, l(0.25, 0.25, 0, 0), t0, s0, l(0.5, 0, 0, 0), l(0, 0.5, 0, 0)", point, 1},
        // The comparisons pass where the reference lies below the texel.
        {"SAMPLE_CMP_LOD_ZERO o0, l(0.75, 0.75, 0, 0), t0, s0, l(2.5)", point, 1},
        {"SAMPLE_CMP_LOD_ZERO o0, l(0.25, 0.25, 0, 0), t0, s0, l(2.5)", point, 0},
        {"SAMPLE_CMP_LOD_ZERO o0, l(0.5, 0.5, 0, 0), t0, s0, l(2.5)", linear, 0.5f},
        {"SAMPLE_BIAS o0, l(0.25, 0.25, 0, 0), t0, s0, l(1.0)", point, 100},
        {"SAMPLE o0, l(0.75, 0.75, 0, 0), t0, s0", point, 4},
    };
    SILEnvironment environment;
    environment.surfaces[g_cTexture] = MakeQuadTexture();
    for (const SSampleCase& test : cases)
    {
        environment.samplers[g_cSampler] = test.sampler;
        EXPECT_EQ(EvaluateIL(*CPassBench(test.text).shader, environment).outputs[0].Float(0), test.expected) << test.text;
    }
}

TEST(ILEvaluatorSurfaces, GathersLoadsAndQueries)
{
    SILEnvironment environment;
    environment.surfaces[g_cTexture] = MakeQuadTexture();
    environment.surfaces[{TYPE::RESOURCE, 0, 1}] = SILSurface::Texture(RESOURCE::BUFFER, 3, 1, {Texel(5), Texel(6), Texel(8)});
    SILSurface cube = SILSurface::Texture(RESOURCE::TEXTURE_CUBE, 1, 1, {});
    cube.layers = 6;
    for (uint32_t face = 0; face < 6; ++face)
        cube.texels.push_back(Texel(static_cast<float>(face)));
    environment.surfaces[{TYPE::RESOURCE, 0, 2}] = cube;
    // Texel (x, y) of face f of a cube of 2 by 2 texels a face: 10 f + x + 2 y.
    SILSurface wideCube = SILSurface::Texture(RESOURCE::TEXTURE_CUBE, 2, 2, {});
    wideCube.layers = 6;
    for (uint32_t face = 0; face < 6; ++face)
    {
        for (uint32_t texel = 0; texel < 4; ++texel)
            wideCube.texels.push_back(Texel(static_cast<float>(10 * face + texel)));
    }
    environment.surfaces[{TYPE::RESOURCE, 0, 5}] = wideCube;
    SILSurface array = SILSurface::Texture(RESOURCE::TEXTURE_2D_ARRAY, 1, 1, {Texel(0), Texel(1), Texel(2)});
    array.layers = 3;
    environment.surfaces[{TYPE::RESOURCE, 0, 3}] = array;
    SILSurface multisampled = SILSurface::Texture(RESOURCE::TEXTURE_2D, 1, 1, {Texel(20), Texel(21)});
    multisampled.samples = 2;
    environment.surfaces[{TYPE::RESOURCE, 0, 4}] = multisampled;
    environment.samplers[g_cSampler] = MakeSampler(SIL_FILTER::POINT);
    environment.pixel.sampleCount = 4;

    const std::pair<const char*, SILValue> cases[] = {
        // Left bottom, right bottom, right top, left top of the footprint.
        {"GATHER4 o0, l(0.5, 0.5, 0, 0), t0, s0", SILValue::Floats(3, 4, 2, 1)},
        {"GATHER4 o0, l(0.5, 0.5, 0, 0), t0, s0.y", SILValue::Floats(30, 40, 20, 10)},
        {"GATHER4_OFFSET o0, l(0.5, 0.5, 0, 0), l(1, 0, 0, 0), t0, s0", SILValue::Floats(4, 4, 2, 2)},
        {"GATHER4_CMP o0, l(0.5, 0.5, 0, 0), t0, s0, l(2.5)", SILValue::Floats(1, 1, 0, 0)},
        // A cube's footprint that passes one edge of a face takes the texels beyond from the face across it; past two
        // edges it takes the corner of its own face: the middle of +z, its +x edge (face +x at x = 0), the -y edge of +y
        // (face -z, x mirrored), and the corner of +x and -y on +z (face +y at its last row).
        {"GATHER4 o0, l(0.0, 0.0, 1.0, 0), t5, s0", SILValue::Floats(42, 43, 41, 40)},
        {"GATHER4 o0, l(1.0, 0.0, 1.0, 0), t5, s0", SILValue::Floats(43, 2, 0, 41)},
        {"GATHER4 o0, l(0.0, 1.0, -0.99, 0), t5, s0", SILValue::Floats(20, 21, 50, 51)},
        {"GATHER4 o0, l(1.0, 1.0, 1.0, 0), t5, s0", SILValue::Floats(41, 0, 41, 23)},
        {"LOAD_TEXEL o0, l(1, 1, 0, 0), t0", Texel(4)},
        {"LOAD_TEXEL o0, l(0, 0, 0, 1), t0", Texel(100)},
        {"LOAD_TEXEL o0, l(2, 0, 0, 0), t0", SILValue()},
        {"MOV r0, l(0); LOAD_TEXEL o0, r0, t0.yxzw offset(1, 0, 0)", SILValue::Floats(20, 2, 0, 1)},
        {"LOAD_TEXEL o0, l(2, 0, 0, 0), t1", Texel(8)},
        {"RESOURCE_SIZE_U32 o0, l(0), t0", SILValue::Bits(2, 2, 0, 2)},
        {"RESOURCE_SIZE_U32 o0, l(1), t0", SILValue::Bits(1, 1, 0, 2)},
        {"RESOURCE_SIZE_U32 o0, l(5), t0", SILValue::Bits(0, 0, 0, 2)},
        {"RESOURCE_SIZE_RCP_F32 o0, l(0), t0", SILValue::Floats(0.5f, 0.5f, 0, 2)},
        {"RESOURCE_SIZE_F32 o0, l(0), t3", SILValue::Floats(1, 1, 3, 1)},
        {"BUFFER_SIZE o0, t1", SILValue::Splat(3)},
        {"SAMPLE_LOD o0, l(0.0, 0.0, -1.0, 0.0), t2, s0, l(0.0)", Texel(5)},
        {"SAMPLE_LOD o0, l(-1.0, 0.5, 0.25, 0.0), t2, s0, l(0.0)", Texel(1)},
        {"SAMPLE_LOD o0, l(0.0, 2.0, 0.0, 0.0), t2, s0, l(0.0)", Texel(2)},
        // The layer rounds to the nearest and stays within the array.
        {"SAMPLE_LOD o0, l(0.5, 0.5, 1.4, 0), t3, s0, l(0.0)", Texel(1)},
        {"SAMPLE_LOD o0, l(0.5, 0.5, 0.5, 0), t3, s0, l(0.0)", Texel(1)},
        {"SAMPLE_LOD o0, l(0.5, 0.5, 7.0, 0.0), t3, s0, l(0.0)", Texel(2)},
        {"SAMPLE_COUNT_U32 o0, rasterizer", SILValue::Bits(4, 0, 0, 0)},
        {"SAMPLE_COUNT_U32 o0, t4", SILValue::Bits(2, 0, 0, 0)},
        {"SAMPLE_POSITION o0, t4, l(1)", SILValue::Floats(-0.25f, -0.25f, 0, 0)},
        {"LOAD_TEXEL_MS o0, l(0), t4, l(1)", Texel(21)},
        {"LOAD_TEXEL_MS o0, l(0), t4, l(2)", SILValue()},
        {"RESOURCE_SIZE_MS_U32 o0, l(0), t4", SILValue::Bits(1, 1, 0, 2)},
        {"SAMPLE_POSITION o0, rasterizer, l(1)", SILValue::Floats(0.375f, -0.125f, 0, 0)},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(EvaluateIL(*CPassBench(text).shader, environment).outputs[0], expected) << text;
}

TEST(ILEvaluatorSurfaces, NamesTheFirstReadOutsideASurface)
{
    // Direct3D gives 0 there, and so does the evaluator; the result names the read, so that a check can draw other inputs.
    SILEnvironment environment;
    environment.surfaces[g_cTexture] = MakeQuadTexture();
    environment.surfaces[g_cView] = SILSurface::Words({10, 20, 30, 40, 50});
    environment.surfaces[{TYPE::UAV, 0, 1}] = SILSurface::Words({0, 1, 2, 3, 4, 5}, 8);
    environment.surfaces[{TYPE::UAV, 0, 2}] = SILSurface::Texture(RESOURCE::TEXTURE_2D, 2, 1, {SILValue(), SILValue()});
    // Element 2^29 of 8 bytes lies 2^32 bytes on, far past the surface, not at its start.
    const std::pair<const char*, const char*> cases[] = {
        {"LOAD_TEXEL o0, l(0, 0, 0, 1), t0", ""},
        {"LOAD_STRUCTURED o0, l(536870912), l(4), u1", "LOAD_STRUCTURED outside its surface, at byte 4294967300"},
        {"ATOMIC_ADD_RETURN o0.x, u1, l(536870912, 0, 0, 0), l(5)", "ATOMIC_ADD_RETURN outside its surface"},
        {"STORE_STRUCTURED u1, l(536870912), l(0), l(7); LOAD_STRUCTURED o0, l(0), l(0), u1", ""},
        {"LOAD_TEXEL o0, l(1, 1, 0, 0), t0; LOAD_TEXEL o1, l(0, 2, 0, 0), t0", "LOAD_TEXEL outside its texture"},
        {"LOAD_TEXEL o0, l(0, 0, 0, 2), t0", "LOAD_TEXEL outside its texture"},
        {"LOAD_RAW o0, l(16), u0", ""},
        {"LOAD_RAW o0, l(20), u0", "LOAD_RAW outside its surface, at byte 20"},
        {"LOAD_TYPED o0, l(2, 0, 0, 0), u2", "LOAD_TYPED outside its surface"},
        {"ATOMIC_ADD_RETURN o0.x, u0, l(400), l(5)", "ATOMIC_ADD_RETURN outside its surface"},
    };
    for (const auto& [text, outside] : cases)
    {
        const SILResult result = EvaluateIL(*CPassBench(text).shader, environment);
        EXPECT_EQ(result.error, "") << text;
        EXPECT_EQ(result.outsideRead, outside) << text;
        // Nothing is written outside either: the element's store leaves the start of the surface as it was.
        if (std::string_view(text).starts_with("STORE_STRUCTURED"))
        {
            EXPECT_EQ(result.outputs.at(0).bits[0], 0u) << text;
        }
    }
}

TEST(ILEvaluatorSurfaces, LeavesTheTexelsOpenWhereACubeDirectionPointsToNoFaceOrToAnEdgeBetweenTexels)
{
    // A direction of length 0, or one too short for its longest component to be inverted, has no face; one whose place on a
    // face of four texels a side lies a rounding from 3/4, where a machine's projection may take the texel on either side,
    // takes no texel the IL gives. The result names the sample, so that a check can draw other inputs.
    SILEnvironment environment;
    environment.surfaces[g_cTexture] = MakeQuadTexture();
    SILSurface cube = SILSurface::Texture(RESOURCE::TEXTURE_CUBE, 1, 1, std::vector<SILValue>(6, Texel(1)));
    cube.layers = 6;
    environment.surfaces[{TYPE::RESOURCE, 0, 2}] = cube;
    std::vector<SILValue> texels;
    for (uint32_t texel = 0; texel < 6 * 4 * 4; ++texel)
        texels.push_back(Texel(static_cast<float>(texel)));
    SILSurface wideCube = SILSurface::Texture(RESOURCE::TEXTURE_CUBE, 4, 4, texels);
    wideCube.layers = 6;
    environment.surfaces[{TYPE::RESOURCE, 0, 3}] = wideCube;
    environment.samplers[g_cSampler] = MakeSampler(SIL_FILTER::POINT);
    environment.samplers[{TYPE::SAMPLER, 0, 1}] = MakeSampler(SIL_FILTER::LINEAR);
    constexpr const char* g_cNoFace =
        "SAMPLE_LOD of a cube in a direction that points to no face, whose texels the IL leaves open";
    constexpr const char* g_cOnAnEdge =
        "SAMPLE_LOD of a cube within a rounding of an edge between texels, whose texel the IL leaves open";
    const std::pair<const char*, const char*> cases[] = {
        {"SAMPLE_LOD o0, l(0.0, 0.0, -1.0, 0.0), t2, s0, l(0.0)", ""},
        {"SAMPLE_LOD o0, l(0.0, 0.0, 0.0, 0.0), t2, s0, l(0.0)", g_cNoFace},
        {"SAMPLE_LOD o0, l(0.0, 1e-39, 0.0, 0.0), t2, s0, l(0.0)", g_cNoFace},
        {"SAMPLE_LOD o0, l(0.0, 0.0, 0.0, 0.0), t0, s0, l(0.0)", ""},
        {"SAMPLE_LOD o0, l(0x3FBEA0C6, 0.5, 0x403EA0C8, 0.0), t3, s0, l(0.0)", g_cOnAnEdge},
        {"SAMPLE_LOD o0, l(0.3, 0.1, 1.0, 0.0), t3, s0, l(0.0)", ""},
        // Filtered texels change by little where the place does.
        {"SAMPLE_LOD o0, l(0x3FBEA0C6, 0.5, 0x403EA0C8, 0.0), t3, s1, l(0.0)", ""},
    };
    for (const auto& [text, open] : cases)
    {
        const SILResult result = EvaluateIL(*CPassBench(text).shader, environment);
        EXPECT_EQ(result.error, "") << text;
        EXPECT_EQ(result.openResult, open) << text;
    }
}

/// How many units in the last place `machine` lies from `exact`; both of one sign.
uint32_t UnitsApart(float exact, float machine)
{
    return static_cast<uint32_t>(std::abs(std::bit_cast<int32_t>(exact) - std::bit_cast<int32_t>(machine)));
}

TEST(ILEvaluatorSurfaces, LetsAFilteredCubeSampleMoveAsFarAsARoundingOfItsPlaceMovesIt)
{
    // Faces of 16 texels a side, texels alternating between two values 0.4 apart, 0.1 further for each face: a steep filter.
    // A direction divided by its longest component through the rounded reciprocal, as a compile normalises it, samples
    // within the allowance; a wrong face, a neighbouring texel, or weights a quarter of a texel off lie past it.
    constexpr uint32_t g_cSide = 16;
    std::vector<SILValue> texels;
    for (uint32_t face = 0; face < 6; ++face)
        for (uint32_t texel = 0; texel < g_cSide * g_cSide; ++texel)
            texels.push_back(Texel(0.1f * static_cast<float>(face) + ((texel + texel / g_cSide) % 2 == 0 ? 0.3f : 0.7f)));
    SILSurface cube = SILSurface::Texture(RESOURCE::TEXTURE_CUBE, g_cSide, g_cSide, texels);
    cube.layers = 6;
    const SILSampler linear = MakeSampler(SIL_FILTER::LINEAR);
    const std::array<float, 3> directions[] = {
        {0.3f, -0.77f, 1.7f}, {-2.9f, 0.61f, 0.13f}, {0.0123f, 3.3f, -1.01f}, {0.7f, 0.2f, -0.95f}, {1.1f, -1.3f, 0.4f}};
    const auto sample = [&](const std::array<float, 3>& direction, int32_t offset) {
        SILSampleRequest request;
        request.coordinates = {direction[0], direction[1], direction[2], 0};
        request.offsets = {offset, 0, 0};
        std::string error;
        const std::optional<SILValue> result = SampleSurface(cube, linear, request, error);
        EXPECT_TRUE(result) << error;
        return std::pair(request, result.value_or(SILValue()));
    };
    for (const std::array<float, 3>& direction : directions)
    {
        SCOPED_TRACE(std::to_string(direction[0]) + ", " + std::to_string(direction[1]) + ", " + std::to_string(direction[2]));
        const auto [request, exact] = sample(direction, 0);
        const uint32_t slack = CubeFilterSlack(cube, linear, request, exact);
        EXPECT_GT(slack, 0u);
        const float longest = std::max({std::fabs(direction[0]), std::fabs(direction[1]), std::fabs(direction[2])});
        const float reciprocal = 1.0f / longest;
        const std::array<float, 3> normalised = {direction[0] * reciprocal, direction[1] * reciprocal, direction[2] * reciprocal};
        const uint32_t major = std::fabs(direction[0]) == longest ? 0 : std::fabs(direction[1]) == longest ? 1 : 2;
        std::array<float, 3> otherFace = direction;
        otherFace[major] = -otherFace[major];
        std::array<float, 3> quarterOff = direction;
        quarterOff[major == 0 ? 2 : 0] += longest / (2 * g_cSide);
        EXPECT_LE(UnitsApart(exact.Float(0), sample(normalised, 0).second.Float(0)), slack);
        EXPECT_GT(UnitsApart(exact.Float(0), sample(otherFace, 0).second.Float(0)), slack);
        EXPECT_GT(UnitsApart(exact.Float(0), sample(direction, 1).second.Float(0)), slack);
        EXPECT_GT(UnitsApart(exact.Float(0), sample(quarterOff, 0).second.Float(0)), slack);
    }
    // Unfiltered, or of a texture other than a cube, nothing moves.
    const auto [request, exact] = sample(directions[0], 0);
    EXPECT_EQ(CubeFilterSlack(cube, MakeSampler(SIL_FILTER::POINT), request, exact), 0u);
    EXPECT_EQ(CubeFilterSlack(MakeQuadTexture(), linear, request, exact), 0u);
}

TEST(ILEvaluatorSurfaces, NamesTheFirstAccessBetweenWords)
{
    // The IL leaves the bytes that such an access reaches to the machine; the evaluator takes the word that holds the byte.
    SILEnvironment environment;
    environment.surfaces[g_cView] = SILSurface::Words({10, 20, 30, 40, 50});
    environment.surfaces[{TYPE::UAV, 0, 1}] = SILSurface::Words({0, 1, 2, 3, 4, 5}, 8);
    const std::tuple<const char*, const char*, SILValue> cases[] = {
        {"LOAD_RAW o0, l(8), u0", "", SILValue::Bits(30, 40, 50, 0)},
        {"LOAD_RAW o0, l(9), u0", "LOAD_RAW at byte 9, which is not a multiple of 4", SILValue::Bits(30, 40, 50, 0)},
        {"LOAD_STRUCTURED o0, l(1), l(2), u1", "LOAD_STRUCTURED at byte 10, which is not a multiple of 4",
         SILValue::Bits(2, 3, 4, 5)},
        {"STORE_RAW u0.x, l(3), l(7); LOAD_RAW o0, l(0), u0", "STORE_RAW at byte 3, which is not a multiple of 4",
         SILValue::Bits(7, 20, 30, 40)},
        {"ATOMIC_ADD_RETURN o0.x, u0, l(6), l(5)", "ATOMIC_ADD_RETURN at byte 6, which is not a multiple of 4",
         SILValue::Bits(20, 0, 0, 0)},
        {"ATOMIC_ADD_RETURN o0.x, u0, l(4), l(5)", "", SILValue::Bits(20, 0, 0, 0)},
    };
    for (const auto& [text, between, output] : cases)
    {
        const SILResult result = EvaluateIL(*CPassBench(text).shader, environment);
        EXPECT_EQ(result.error, "") << text;
        EXPECT_EQ(result.accessBetweenWords, between) << text;
        EXPECT_EQ(result.outputs.at(0), output) << text;
    }
}

TEST(ILEvaluatorSurfaces, StoresAtomicsAndCountersChangeTheViews)
{
    SILEnvironment environment;
    environment.surfaces[g_cView] = SILSurface::Words({10, 20, 30, 40, 50});
    environment.surfaces[g_cView].counter = 5;
    environment.surfaces[{TYPE::UAV, 0, 1}] = SILSurface::Words({0, 1, 2, 3, 4, 5}, 8);
    environment.surfaces[{TYPE::UAV, 0, 2}] = SILSurface::Texture(RESOURCE::TEXTURE_2D, 2, 1, {SILValue(), SILValue()});

    struct SCase
    {
        const char* text;
        SILValue output;
        std::vector<uint32_t> words; ///< of u0 afterwards
    };
    const SCase cases[] = {
        {"LOAD_RAW o0, l(4), u0", SILValue::Bits(20, 30, 40, 50), {10, 20, 30, 40, 50}},
        {"LOAD_RAW o0, l(12), u0.yxzw", SILValue::Bits(50, 40, 0, 0), {10, 20, 30, 40, 50}},
        {"STORE_RAW u0.xy, l(8), l(7, 8, 9, 9); MOV o0, l(1)", SILValue::Splat(1), {10, 20, 7, 8, 50}},
        {"ATOMIC_ADD_RETURN o0.x, u0, l(0), l(5)", SILValue::Bits(10, 0, 0, 0), {15, 20, 30, 40, 50}},
        {"ATOMIC_CMP_EXCHANGE_RETURN o0.x, u0, l(4), l(20), l(99)", SILValue::Bits(20, 0, 0, 0), {10, 99, 30, 40, 50}},
        {"ATOMIC_CMP_EXCHANGE_RETURN o0.x, u0, l(4), l(21), l(99)", SILValue::Bits(20, 0, 0, 0), {10, 20, 30, 40, 50}},
        {"ATOMIC_MAX_I32 u0, l(0), l(-1); MOV o0, l(1)", SILValue::Splat(1), {10, 20, 30, 40, 50}},
        {"ATOMIC_MAX_U32 u0, l(0), l(-1); MOV o0, l(1)", SILValue::Splat(1), {0xFFFFFFFF, 20, 30, 40, 50}},
        {"ATOMIC_ADD_RETURN o0.x, u0, l(400), l(5)", SILValue(), {10, 20, 30, 40, 50}},
        {"COUNTER_INCREMENT o0.x, u0; COUNTER_INCREMENT o0.y, u0", SILValue::Bits(5, 6, 0, 0), {10, 20, 30, 40, 50}},
        {"COUNTER_DECREMENT o0.x, u0", SILValue::Bits(4, 0, 0, 0), {10, 20, 30, 40, 50}},
        {"LOAD_STRUCTURED o0, l(1), l(4), u1", SILValue::Bits(3, 4, 5, 0), {10, 20, 30, 40, 50}},
        {"STORE_STRUCTURED u1.x, l(2), l(0), l(9); LOAD_RAW o0, l(16), u1", SILValue::Bits(9, 5, 0, 0), {10, 20, 30, 40, 50}},
        {"STORE_TYPED u2, l(1, 0, 0, 0), l(9, 8, 7, 6); LOAD_TYPED o0, l(1, 0, 0, 0), u2",
         SILValue::Bits(9, 8, 7, 6),
         {10, 20, 30, 40, 50}},
        {"ATOMIC_OR_RETURN o0.x, u2, l(1, 0, 0, 0), l(3)", SILValue(), {10, 20, 30, 40, 50}},
    };
    for (const SCase& test : cases)
    {
        const SILResult result = EvaluateIL(*CPassBench(test.text).shader, environment);
        EXPECT_EQ(result.outputs.at(0), test.output) << test.text;
        const auto written = result.surfaces.find(g_cView);
        EXPECT_EQ(written == result.surfaces.end() ? environment.surfaces[g_cView].words : written->second.words, test.words)
            << test.text;
    }
    EXPECT_EQ(EvaluateIL(*CPassBench("COUNTER_INCREMENT o0.x, u0").shader, environment).surfaces.at(g_cView).counter, 6u);
}

TEST(ILEvaluatorSurfaces, TellsRangesApartBySpaceAndRegister)
{
    CPassBench bench("LOAD_TEXEL o0, l(0), t0{3}; LOAD_TEXEL o1, l(0), t1{3}; LOAD_TEXEL o2, l(0), t1{r0.x + 2}", CLIENT::D3D12,
                     SHADER_VERSION_TYPE::VERSION_5);
    bench.shader->DeclareResourceRange(0, RESOURCE::TEXTURE_2D, SHADER_RESOURCE_RETURN_TYPE::FLOAT, {2, 5, 1});
    bench.shader->DeclareResourceRange(1, RESOURCE::TEXTURE_2D, SHADER_RESOURCE_RETURN_TYPE::FLOAT, {2, 3, 0});
    SILEnvironment environment;
    for (const SILBinding binding :
         {SILBinding{TYPE::RESOURCE, 1, 3}, SILBinding{TYPE::RESOURCE, 0, 3}, SILBinding{TYPE::RESOURCE, 0, 2}})
        environment.surfaces[binding] =
            SILSurface::Texture(RESOURCE::TEXTURE_2D, 1, 1, {Texel(static_cast<float>(binding.space * 10 + binding.number))});
    const SILResult result = EvaluateIL(*bench.shader, environment);
    EXPECT_EQ(result.outputs.at(0), Texel(13));
    EXPECT_EQ(result.outputs.at(1), Texel(3));
    EXPECT_EQ(result.outputs.at(2), Texel(2));

    CPassBench constants("MOV o0, cb0[1]{5}; MOV o1, cb1[1]{5}", CLIENT::D3D12, SHADER_VERSION_TYPE::VERSION_5);
    constants.shader->DeclareConstantBufferRange(0, {4, 6, 2}, 8);
    constants.shader->DeclareConstantBufferRange(1, {5, 5, 0}, 8);
    environment.constantBufferRanges[{TYPE::CONSTANT_BUFFER, 2, 5}] = {SILValue(), SILValue::Splat(25)};
    environment.constantBuffers[5] = {SILValue(), SILValue::Splat(5)};
    const SILResult read = EvaluateIL(*constants.shader, environment);
    EXPECT_EQ(read.outputs.at(0), SILValue::Splat(25));
    EXPECT_EQ(read.outputs.at(1), SILValue::Splat(5));

    // A pushed row of a range comes from the range's first register, in its space.
    CPassBench pushed("MOV o0, c0; MOV o1, c1.yxzw", CLIENT::D3D12, SHADER_VERSION_TYPE::VERSION_5);
    pushed.shader->DeclareConstantBufferRange(0, {3, 5, 2}, 8);
    pushed.shader->DeclareConstantBufferRange(1, {4, 4, 0}, 8);
    ASSERT_TRUE(pushed.shader->GetConstantBufferLayouts()->AddMapping({0, 1}, 0, 0, 0, 4).Succeeded());
    ASSERT_TRUE(pushed.shader->GetConstantBufferLayouts()->AddMapping({1, 1}, 0, 1, 0, 4).Succeeded());
    pushed.shader->GetConstantBufferLayouts()->NoteGatheredBuffer(0, 3);
    pushed.shader->GetConstantBufferLayouts()->NoteGatheredBuffer(1, 4);
    environment.constantBufferRanges[{TYPE::CONSTANT_BUFFER, 2, 3}] = {SILValue(), SILValue::Bits(1, 2, 3, 4)};
    environment.constantBufferRanges[{TYPE::CONSTANT_BUFFER, 0, 4}] = {SILValue(), SILValue::Bits(5, 6, 7, 8)};
    environment.constantBufferRanges[{TYPE::CONSTANT_BUFFER, 0, 0}] = {SILValue(), SILValue::Splat(99)};
    const SILResult fromRegisters = EvaluateIL(*pushed.shader, environment);
    EXPECT_EQ(fromRegisters.outputs.at(0), SILValue::Bits(1, 2, 3, 4));
    EXPECT_EQ(fromRegisters.outputs.at(1), SILValue::Bits(6, 5, 7, 8));

    CPassBench outside("LOAD_TEXEL o0, l(0), t0{7}", CLIENT::D3D12, SHADER_VERSION_TYPE::VERSION_5);
    outside.shader->DeclareResourceRange(0, RESOURCE::TEXTURE_2D, SHADER_RESOURCE_RETURN_TYPE::FLOAT, {2, 5, 1});
    EXPECT_EQ(TryEvaluateIL(*outside.shader, environment).error, "register 7 lies outside the range t0, which holds 2 to 5");
}

TEST(ILEvaluatorSurfaces, ReadsImmediateConstantsByIndex)
{
    const uint32_t slot = CPassBench("").shader->GetImmediateConstantBufferSlot();
    CPassBench bench("MOV r0.x, l(1); MOV o0, cb" + std::to_string(slot) + "[r0.x]");
    ASSERT_TRUE(bench.shader->DeclareImmediateConstantBuffer(std::array<uint32_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(EvaluateIL(*bench.shader, {}).outputs.at(0), SILValue::Bits(5, 6, 7, 8));
    EXPECT_EQ(EvaluateIL(*bench.shader, {}).outsideRead, "");

    // A row past the buffer reads as zeros and is named as a read outside, even where a select then drops it.
    CPassBench past("MOV r0.x, l(2); SELECT.nz o0, l(0), cb" + std::to_string(slot) + "[r0.x], l(9)");
    ASSERT_TRUE(past.shader->DeclareImmediateConstantBuffer(std::array<uint32_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
    const SILResult dropped = EvaluateIL(*past.shader, {});
    EXPECT_EQ(dropped.outputs.at(0), SILValue::Splat(9));
    EXPECT_EQ(dropped.outsideRead, "a read of row 2 of the immediate constants, past their 2 rows");
}

TEST(ILEvaluatorSurfaces, FillsTemporaryArraysAndSurfacesFromTheSeed)
{
    const CPassBench bench("MOV o0, r32[2]; MOV o1, r32[1]; LOAD_RAW o2, l(0), u3; MOV r32[2], l(5); MOV o3, r32[2]");
    SILEnvironment environment;
    environment.seed = 9;
    const SILResult plain = EvaluateIL(*bench.shader, environment);
    EXPECT_EQ(plain.outputs.at(0), SILValue());
    environment.seedsTemporaryArrays = true;
    const SILResult seeded = EvaluateIL(*bench.shader, environment);
    EXPECT_NE(seeded.outputs.at(0), seeded.outputs.at(1));
    EXPECT_EQ(seeded.outputs.at(2), plain.outputs.at(2));
    EXPECT_EQ(seeded.outputs.at(3), SILValue::Splat(5));
    EXPECT_EQ(EvaluateIL(*bench.shader, environment), seeded);
}

TEST(ILEvaluatorSurfaces, RefusesWhatItHasNoMeaningFor)
{
    SILEnvironment environment;
    environment.surfaces[g_cTexture] = MakeQuadTexture();
    environment.surfaces[g_cView] = SILSurface::Words({0});
    const std::pair<const char*, const char*> cases[] = {
        {"SAMPLE_LOD o0, l(0), t0, s1, l(0.0)", "no sampler is bound at s 1"},
        {"LOAD_TEXEL o0, l(0), t5", "no surface is bound at t 5"},
        {"SAMPLE_PROJ_LOD o0, l(0), t0, s0, l(0)", "the evaluator knows no meaning of SAMPLE_PROJ_LOD"},
        {"ATOMIC_MAX_F32 u0, l(0), l(1.0)", "the evaluator knows no meaning of ATOMIC_MAX_F32"},
        {"SAMPLE_LOD o0, l(0), t6, s0, l(0)", "SAMPLE_LOD: a surface has fewer texels than its levels and layers need"},
        {"GATHER4 o0, l(0), t7, s0", "GATHER4: a gather from a surface that is not two-dimensional"},
    };
    environment.samplers[g_cSampler] = MakeSampler(SIL_FILTER::POINT);
    environment.surfaces[{TYPE::RESOURCE, 0, 6}] = SILSurface::Texture(RESOURCE::TEXTURE_2D, 2, 2, {Texel(1)});
    environment.surfaces[{TYPE::RESOURCE, 0, 7}] = SILSurface::Texture(RESOURCE::TEXTURE_1D, 2, 1, {Texel(1), Texel(2)});
    for (const auto& [text, error] : cases)
        EXPECT_EQ(TryEvaluateIL(*CPassBench(text).shader, environment).error, error) << text;
}

/// A pixel shader with inputs v0 to v3 interpolated linearly, constantly, at the centroid and at the sample.
struct SPixelBench
{
    explicit SPixelBench(const std::string& text) : compiler(MakeTestCompiler()), shader(MakeTestShader<CPixelShader>(*compiler))
    {
        using enum SHADER_INTERPOLATION_MODE;
        const SHADER_INTERPOLATION_MODE modes[] = {LINEAR, CONSTANT, LINEAR_CENTROID, LINEAR_SAMPLE};
        for (uint32_t number = 0; number < std::size(modes); ++number)
        {
            shader->DeclareInput(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
            shader->GetInputDeclarations()->SetInterpolationMode(number, modes[number]);
        }
        shader->DeclareOutput(0, SHADER_USAGE::NONE, 0, SHADER_MASK::XYZW);
        shader->DeclareTemporaryRegisters(4);
        EXPECT_TRUE(AssembleInto(*shader, text + "\nEND").Succeeded()) << text;
    }

    CRefPtr<CShaderCompiler> compiler;
    CRefPtr<CPixelShader> shader;
};

/// The pixel at (2, 3) of four samples, of which the middle two are covered; each input holds the screen position in x and y.
SILEnvironment MakePixelEnvironment()
{
    SILEnvironment environment;
    environment.pixel = {
        .x = 2, .y = 3, .sampleCount = 4, .coverage = 0b0110, .sampleIndex = 3, .planes = {}, .inverseW = {}, .depth = {}};
    for (uint32_t number = 0; number < 4; ++number)
        environment.pixel.planes[number] = {SILValue::Floats(0, 0, 5, 1), {1, 0, 0, 0}, {0, 1, 0, 0}};
    environment.surfaces[g_cTexture] = MakeQuadTexture();
    environment.samplers[g_cSampler] = MakeSampler(SIL_FILTER::POINT);
    return environment;
}

// An input interpolated across the primitive is float arithmetic that the machine may round otherwise; a constant one
// is given as it stands.
TEST(ILEvaluatorStages, NotesTheInterpolatedChannelsAsRounded)
{
    const std::pair<const char*, SHADER_MASK> cases[] = {
        {"MOV o0, v0", SHADER_MASK::XYZW},
        {"MOV o0, v1", SHADER_MASK::NONE},
        {"MOV o0.xy, v1; MOV o0.zw, v3.xxxy", SHADER_MASK::Z | SHADER_MASK::W},
        {"MOV r0, v2; MOV r0.y, v1.y; MOV o0, r0.yyxy", SHADER_MASK::Z},
        {"EVAL_AT_SAMPLE o0, v1, l(0)", SHADER_MASK::NONE},
        {"EVAL_AT_OFFSET o0.xy, v0.yx, l(4, -8, 0, 0); MOV o0.zw, v1", SHADER_MASK::X | SHADER_MASK::Y},
    };
    for (const auto& [text, rounded] : cases)
    {
        const SILResult result = EvaluateIL(*SPixelBench(text).shader, MakePixelEnvironment());
        EXPECT_EQ(RoundedIn(result.roundedChannels, SILRegister{TYPE::OUTPUT, 0}), rounded) << text;
    }
}

TEST(ILEvaluatorStages, InterpolatesPixelInputsAndTakesDerivativesInQuads)
{
    const std::pair<const char*, SILValue> cases[] = {
        {"MOV o0, v0", SILValue::Floats(2.5f, 3.5f, 5, 1)},
        {"MOV o0, v1", SILValue::Floats(0, 0, 5, 1)},
        // The first covered sample lies at (3/8, -1/8), sample 3 at (1/8, 3/8).
        {"MOV o0, v2", SILValue::Floats(2.875f, 3.375f, 5, 1)},
        {"MOV o0, v3", SILValue::Floats(2.625f, 3.875f, 5, 1)},
        {"EVAL_AT_OFFSET o0, v0, l(4, -8, 0, 0)", SILValue::Floats(2.75f, 3, 5, 1)},
        {"EVAL_AT_SAMPLE o0, v1, l(0)", SILValue::Floats(0, 0, 5, 1)},
        {"EVAL_AT_SAMPLE o0, v0, l(0)", SILValue::Floats(2.375f, 3.125f, 5, 1)},
        {"EVAL_AT_CENTROID o0, v0", SILValue::Floats(2.875f, 3.375f, 5, 1)},
        {"DERIV_X_COARSE o0, v0", SILValue::Floats(1, 0, 0, 0)},
        {"DERIV_Y_FINE o0, -v0", SILValue::Floats(0, -1, 0, 0)},
        {"MUL r0, v0.x, v0.y; DERIV_X_FINE o0, r0", SILValue::Splat(std::bit_cast<uint32_t>(3.5f))},
        // A difference of NaNs is the machine's NaN, not the payload of either operand.
        {"F32_TO_I32 r0, v0; OR r0, r0, l(0xFFC00000); DERIV_X_FINE o0, r0", SILValue::Splat(0x7FFFFFFF)},
        // The coordinates move two texels a pixel, which makes level 1.
        {"SAMPLE o0, v0, t0, s0", Texel(100)},
        {"MUL r0, v0, l(0.125); SAMPLE o0, r0, t0, s0", Texel(1)},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(EvaluateIL(*SPixelBench(text).shader, MakePixelEnvironment()).outputs.at(0), expected) << text;

    // Each pixel of the quad takes the fine derivative of its own row, and the coarse one of the top row, as the plain one.
    const SPixelBench bench(
        "MUL r0, v0.x, v0.y; DERIV_X_FINE o0.x, r0; DERIV_X_COARSE o0.y, r0; DERIV_Y_FINE o0.z, r0; DERIV_Y o0.w, r0");
    const std::array<SILResult, 4> quad = TryEvaluateILQuad(*bench.shader, MakePixelEnvironment());
    EXPECT_EQ(quad[0].outputs.at(0), SILValue::Floats(3.5f, 3.5f, 2.5f, 2.5f));
    EXPECT_EQ(quad[3].outputs.at(0), SILValue::Floats(4.5f, 3.5f, 3.5f, 2.5f));
    const std::array<SILResult, 4> plainX =
        TryEvaluateILQuad(*SPixelBench("MUL r0, v0.x, v0.y; DERIV_X o0, r0").shader, MakePixelEnvironment());
    EXPECT_EQ(plainX[3].outputs.at(0), SILValue::Splat(std::bit_cast<uint32_t>(3.5f)));

    // Where the run flushes denormals, a derivative flushes its operands (integers read as floats) and its difference.
    SILEnvironment flushing = MakePixelEnvironment();
    flushing.flushesDenormals = true;
    const std::pair<const char*, SILValue> denormals[] = {
        {"F32_TO_I32 r0, v0; DERIV_X_FINE o0, r0", SILValue::Bits(1, 0, 0, 0)},
        {"MUL r0, v0.x, l(0x20000000); MUL r0, r0, l(0x1f800000); DERIV_X_FINE o0, r0", SILValue::Splat(0x00400000)},
    };
    for (const auto& [text, kept] : denormals)
    {
        EXPECT_EQ(EvaluateIL(*SPixelBench(text).shader, MakePixelEnvironment()).outputs.at(0), kept) << text;
        EXPECT_EQ(EvaluateIL(*SPixelBench(text).shader, flushing).outputs.at(0), SILValue::Splat(0)) << text;
    }

    // With 1/w at 0.5 in the pixel, the inputs with perspective double; the constant one stays.
    SILEnvironment perspective = MakePixelEnvironment();
    perspective.pixel.inverseW = SILPlane{SILValue::Floats(0.5f, 0, 0, 0), {}, {}};
    EXPECT_EQ(EvaluateIL(*SPixelBench("MOV o0, v0").shader, perspective).outputs.at(0), SILValue::Floats(5, 7, 10, 2));
    EXPECT_EQ(EvaluateIL(*SPixelBench("MOV o0, v1").shader, perspective).outputs.at(0), SILValue::Floats(0, 0, 5, 1));

    EXPECT_TRUE(EvaluateIL(*SPixelBench("DISCARD_IF.nz v1.z").shader, MakePixelEnvironment()).isDiscarded);
    EXPECT_NE(
        TryEvaluateIL(*SPixelBench("IF_CMP_F32.lt v0.x, l(2.7); DERIV_X_FINE o0, v0; END_IF").shader, MakePixelEnvironment())
            .error,
        "");
}

struct SComputeBench
{
    explicit SComputeBench(const std::string& text)
        : compiler(MakeTestCompiler()), shader(MakeTestShader<CComputeShader>(*compiler))
    {
        shader->DeclareTemporaryRegisters(4);
        EXPECT_TRUE(AssembleInto(*shader, text + "\nEND").Succeeded()) << text;
    }

    CRefPtr<CShaderCompiler> compiler;
    CRefPtr<CComputeShader> shader;
};

TEST(ILEvaluatorStages, RunsAThreadGroupFromBarrierToBarrier)
{
    // Each invocation leaves ten times its id plus one in shared memory, and after the barrier copies its right neighbour's.
    const std::string exchange =
        "SHL r0.x, thread_id_in_group_flat.x, l(2); ADD_I32 r1.x, thread_id_in_group_flat.x, l(1);"
        "MAD_I32 r1.x, r1.x, l(10), l(0); STORE_RAW g0.x, r0.x, r1.x;"
        "SYNC control(3);"
        "ADD_I32 r2.x, r0.x, l(4); AND r2.x, r2.x, l(12); LOAD_RAW r3.x, r2.x, g0; STORE_RAW u0.x, r0.x, r3.x";
    SILEnvironment environment;
    environment.group = {{4, 1, 1}, {2, 0, 0}};
    environment.surfaces[{TYPE::SHARED_MEMORY}] = SILSurface::Words(std::vector<uint32_t>(4));
    environment.surfaces[g_cView] = SILSurface::Words(std::vector<uint32_t>(4));
    const std::vector<SILResult> results = TryEvaluateILGroup(*SComputeBench(exchange).shader, environment);
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results[0].error, "");
    EXPECT_EQ(results[0].surfaces.at(g_cView).words, (std::vector<uint32_t>{20, 30, 40, 10}));

    const std::vector<SILResult> ids =
        TryEvaluateILGroup(*SComputeBench("MOV r0, thread_id; STORE_RAW u0.x, l(0), r0.x").shader, environment);
    EXPECT_EQ(ids.back().surfaces.at(g_cView).words.front(), 11u);

    const std::string uneven = "IF_CMP_U32.eq thread_id_in_group_flat.x, l(0); SYNC control(1); END_IF";
    EXPECT_EQ(TryEvaluateILGroup(*SComputeBench(uneven).shader, environment).front().error,
              "an invocation ends where the others wait at a barrier or a derivative");

    // Every result holds the group's memory, or the first alone where the group keeps it there.
    for (const bool keepsMemoryInFirstResult : {false, true})
    {
        SCOPED_TRACE(keepsMemoryInFirstResult);
        environment.group.keepsMemoryInFirstResult = keepsMemoryInFirstResult;
        const std::vector<SILResult> kept = TryEvaluateILGroup(*SComputeBench(exchange).shader, environment);
        ASSERT_EQ(kept.size(), 4u);
        EXPECT_EQ(kept.front().surfaces, results.front().surfaces);
        for (size_t lane = 1; lane < kept.size(); ++lane)
        {
            EXPECT_EQ(kept[lane].surfaces.empty(), keepsMemoryInFirstResult) << lane;
            EXPECT_EQ(kept[lane].outputs, results[lane].outputs) << lane;
        }
    }
}

// Eight invocations at four lanes a thread make two machine threads; six leave the second thread's last two lanes unfilled.
TEST(ILEvaluatorStages, ShufflesAmongTheLanesOfAMachineThread)
{
    // r0.x is ten times the flat id plus one, r1.x that plus 0x1280; each invocation stores r2.x at its own word.
    const std::string operands = "MAD_I32 r0.x, thread_id_in_group_flat.x, l(10), l(1); ADD_I32 r1.x, r0.x, l(0x1280);"
                                 "AND r3.x, thread_id_in_group_flat.x, l(3);";
    const std::string store = "; SHL r3.y, thread_id_in_group_flat.x, l(2); STORE_RAW u0.x, r3.y, r2.x";
    struct SCase
    {
        const char* body;
        uint32_t invocations;
        std::vector<uint32_t> words;
        const char* error;
    };
    const SCase cases[] = {
        {"LANE_SHUFFLE r2.x, r0.x, l(3)", 8, {31, 31, 31, 31, 71, 71, 71, 71}, ""},
        {"XOR r3.z, r3.x, l(1); LANE_SHUFFLE r2.x, r0.x, r3.z", 8, {11, 1, 31, 21, 51, 41, 71, 61}, ""},
        {"LANE_SHUFFLE_DOWN r2.x, r0.x, r1.x, l(2)", 8, {21, 31, 0x1281, 0x128B, 61, 71, 0x12A9, 0x12B3}, ""},
        {"LANE_SHUFFLE_U8 r2.x, r1.x, l(1)", 8, {0x8B, 0x8B, 0x8B, 0x8B, 0xB3, 0xB3, 0xB3, 0xB3}, ""},
        {"LANE_SHUFFLE_DOWN_U16 r2.x, r1.x, r0.x, r3.x", 8, {0x1281, 0x1295, 1, 21, 0x12A9, 0x12BD, 41, 61}, ""},
        {"IF_CMP_U32.lt r3.x, l(2); LANE_SHUFFLE r2.x, r0.x, l(1); ELSE; LANE_SHUFFLE r2.x, r0.x, l(2); END_IF",
         8,
         {11, 11, 21, 21, 51, 51, 61, 61},
         ""},
        {"LANE_ID r2.x", 8, {0, 1, 2, 3, 0, 1, 2, 3}, ""},
        {"LANE_COUNT r2.x", 6, {4, 4, 4, 4, 4, 4}, ""},
        {"AND r3.z, r0.x, l(2); LANE_BALLOT r2.x, r3.z", 8, {10, 10, 10, 10, 10, 10, 10, 10}, ""},
        {"LANE_WINDOW r2.x, r0.x, r1.x, l(3)", 8, {31, 0x1281, 0x128B, 0x1295, 71, 0x12A9, 0x12B3, 0x12BD}, ""},
        // A window offset above 16 is taken as 0.
        {"LANE_WINDOW r2.x, r0.x, r1.x, l(17)", 8, {1, 11, 21, 31, 41, 51, 61, 71}, ""},
        {"HALF_SHIFT_ONE r2.x, r0.x, r1.x", 8, {21, 31, 0x1281, 0x128B, 61, 71, 0x12A9, 0x12B3}, ""},
        {"MOV r1.y, r0.x; HALF_SHIFT_TWO r4.xy, r0.x, r1.xy; MOV r2.x, r4.y",
         8,
         {0x1295, 0x129F, 1, 11, 0x12BD, 0x12C7, 41, 51},
         ""},
        {"ACTIVE_LANE_MASK r2.x", 6, {15, 15, 15, 15, 3, 3}, ""},
        {"IF_CMP_U32.lt r3.x, l(2); ACTIVE_LANE_MASK r2.x; ELSE; ACTIVE_LANE_MASK r2.x; END_IF",
         8,
         {3, 3, 12, 12, 3, 3, 12, 12},
         ""},
        {"HALF_SHIFT_ONE r2.xy, r0.x, r1.x", 8, {}, "HALF_SHIFT_ONE writes channel 1, which it gives no value"},
        {"READ_STATE_FIELD_A r2.x", 8, {}, "READ_STATE_FIELD_A, which reads a value that the machine gives its thread"},
        {"LANE_BALLOT r2.x, r0.x", 6, {}, "LANE_BALLOT where not every lane of the machine thread runs it"},
        {"LANE_SHUFFLE r2.x, r0.x, l(4)", 8, {}, "LANE_SHUFFLE reads lane 4, past the 4 lanes of its source"},
        {"LANE_SHUFFLE_DOWN r2.x, r0.x, r1.x, l(5)", 8, {}, "LANE_SHUFFLE_DOWN reads lane 8, past the 8 lanes of its sources"},
        {"LANE_SHUFFLE r2.x, r0.x, l(2)", 6, {}, "LANE_SHUFFLE reads lane 2, which no invocation of the group fills"},
        {"IF_CMP_U32.lt r3.x, l(2); LANE_SHUFFLE r2.x, r0.x, l(2); END_IF",
         8,
         {},
         "LANE_SHUFFLE reads lane 2, which does not run it"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.body);
        SILEnvironment environment;
        environment.group = {{test.invocations, 1, 1}, {0, 0, 0}, 4};
        environment.surfaces[g_cView] = SILSurface::Words(std::vector<uint32_t>(test.invocations));
        const std::vector<SILResult> results =
            TryEvaluateILGroup(*SComputeBench(operands + test.body + store).shader, environment);
        ASSERT_EQ(results.size(), test.invocations);
        EXPECT_EQ(results[0].error, test.error);
        if (results[0].error.empty())
        {
            EXPECT_EQ(results[0].surfaces.at(g_cView).words, test.words);
        }
    }

    // Without the lanes of its machine threads a group cannot shuffle.
    SILEnvironment environment;
    environment.group = {{4, 1, 1}, {0, 0, 0}};
    EXPECT_EQ(TryEvaluateILGroup(*SComputeBench("LANE_SHUFFLE r0.x, r0.x, l(0)").shader, environment).front().error,
              "LANE_SHUFFLE outside a thread group whose machine threads' lanes are known");
}

TEST(ILEvaluatorStages, NamesTheFirstRaceOfAThreadGroupOnItsMemory)
{
    // Each invocation of four writes its id plus one to its own word, and later reads its right neighbour's: invocation 0
    // runs first and reads word 1 before invocation 1 writes it, unless a barrier that fences shared memory lies between.
    const auto exchange = [](const std::string& between) {
        return "SHL r0.x, thread_id_in_group_flat.x, l(2); ADD_I32 r1.x, thread_id_in_group_flat.x, l(1);"
               "STORE_RAW g0.x, r0.x, r1.x;" +
               between + "ADD_I32 r2.x, r0.x, l(4); AND r2.x, r2.x, l(12); LOAD_RAW r3.x, r2.x, g0";
    };
    const std::string neighbourWritten = "invocation 1 writes shared word 1 that invocation 0 read with no barrier between: "
                                         "STORE_RAW g0.x, r0.x, r1.x";
    const std::string neighbourRead = "invocation 0 reads shared word 1 that invocation 1 wrote with no barrier between: "
                                      "LOAD_RAW r3.x, r2.x, g0";
    struct SCase
    {
        const char* what;
        std::string code;
        std::string race;
    };
    const SCase cases[] = {
        {"a neighbour exchange without a barrier", exchange(""), neighbourWritten},
        {"the exchange with a barrier that fences shared memory", exchange("SYNC control(3);"), ""},
        {"the exchange with a barrier of the threads alone", exchange("SYNC control(1);"), neighbourRead},
        {"the exchange with a fence of shared memory alone", exchange("SYNC control(2);"), neighbourWritten},
        {"the exchange with a barrier that fences views alone", exchange("SYNC control(13);"), neighbourRead},
        {"a word of its own read back",
         "SHL r0.x, thread_id_in_group_flat.x, l(2); STORE_RAW g0.x, r0.x, r0.x;"
         "LOAD_RAW r3.x, r0.x, g0; STORE_RAW g0.x, r0.x, r3.x",
         ""},
        {"a load whose swizzle takes the neighbour's word",
         "SHL r0.x, thread_id_in_group_flat.x, l(2);"
         "STORE_RAW g0.x, r0.x, r0.x; LOAD_RAW r3.x, r0.x, g0.y",
         "invocation 1 writes shared word 1 that invocation 0 read with no barrier between: STORE_RAW g0.x, r0.x, r0.x"},
        {"adds of every invocation on one word", "ATOMIC_ADD g0, l(0), l(1); ATOMIC_ADD g0, l(0), thread_id_in_group_flat.x", ""},
        // Each invocation adds and then takes a maximum: run in turn, the word ends at 10, run together at 7.
        {"adds and maxima of every invocation on one word", "ATOMIC_ADD g0, l(0), l(1); ATOMIC_MAX_U32 g0, l(0), l(7)",
         "invocation 1 atomically updates shared word 0 that invocation 0 atomically updated with no barrier between: "
         "ATOMIC_ADD g0, l(0), l(1)"},
        // The word that each finds depends on the order: run in turn, invocation 0 finds 0 and 1, run together 0 and 4.
        {"adds of every invocation that return the word",
         "ATOMIC_ADD_RETURN r0.x, g0, l(0), l(1); ATOMIC_ADD_RETURN r0.y, g0, l(0), l(1)",
         "invocation 1 atomically updates shared word 0 that invocation 0 atomically updated with no barrier between: "
         "ATOMIC_ADD_RETURN r0.x, g0, l(0), l(1)"},
        // Only the first invocation's id lands, whichever runs first.
        {"a compare-exchange of every invocation on one word",
         "ATOMIC_CMP_EXCHANGE_RETURN r0.x, g0, l(0), l(0), thread_id_in_group_flat.x",
         "invocation 1 atomically updates shared word 0 that invocation 0 atomically updated with no barrier between: "
         "ATOMIC_CMP_EXCHANGE_RETURN r0.x, g0, l(0), l(0), thread_id_in_group_flat.x"},
        {"a compare-store of every invocation on one word", "ATOMIC_CMP_STORE g0, l(0), l(0), thread_id_in_group_flat.x",
         "invocation 1 atomically updates shared word 0 that invocation 0 atomically updated with no barrier between: "
         "ATOMIC_CMP_STORE g0, l(0), l(0), thread_id_in_group_flat.x"},
        {"a return of each invocation's own word",
         "SHL r0.x, thread_id_in_group_flat.x, l(2); ATOMIC_ADD_RETURN r1.x, g0, r0.x, l(1)", ""},
        {"atomics read back after a barrier", "ATOMIC_ADD g0, l(0), l(1); SYNC control(3); LOAD_RAW r0.x, l(0), g0", ""},
        {"atomics read back without a barrier", "ATOMIC_ADD g0, l(0), l(1); LOAD_RAW r0.x, l(0), g0",
         "invocation 1 atomically updates shared word 0 that invocation 0 read with no barrier between: "
         "ATOMIC_ADD g0, l(0), l(1)"},
        {"a plain write between atomics", "ATOMIC_ADD g0, l(0), l(1); STORE_RAW g0.x, l(0), l(5)",
         "invocation 1 atomically updates shared word 0 that invocation 0 wrote with no barrier between: "
         "ATOMIC_ADD g0, l(0), l(1)"},
        {"two writes of different values", "STORE_RAW g0.x, l(8), thread_id_in_group_flat.x",
         "invocation 1 writes shared word 2 that invocation 0 wrote with no barrier between: "
         "STORE_RAW g0.x, l(8), thread_id_in_group_flat.x"},
        {"two writes of one value", "STORE_RAW g0.x, l(8), l(3)", ""},
        // On a view too the word ends as the order of two kinds of atomics leaves it: run in turn, at 3 as a signed maximum
        // of -1 and an unsigned one of the ids, run together at -1. One kind alone, or a barrier that fences views between
        // the two, leaves it the same in any order.
        {"signed and unsigned maxima of every invocation on one view word",
         "ATOMIC_MAX_I32 u0, l(0), l(-1); ATOMIC_MAX_U32 u0, l(0), thread_id_in_group_flat.x",
         "invocation 1 atomically updates view word 0 that invocation 0 atomically updated with no barrier between: "
         "ATOMIC_MAX_I32 u0, l(0), l(-1)"},
        {"unsigned maxima of every invocation on one view word", "ATOMIC_MAX_U32 u0, l(0), thread_id_in_group_flat.x", ""},
        // A plain read of a view word that the others update atomically finds what the order leaves: run in turn, invocation
        // 3 reads the word after the others added, run together before or after. Plain accesses alone are not watched.
        {"a view word read while the others add to it",
         "IF_CMP_U32.eq thread_id_in_group_flat.x, l(3); LOAD_RAW r0.x, l(0), u0; ELSE; ATOMIC_ADD u0, l(0), l(1); END_IF",
         "invocation 3 reads view word 0 that invocation 0 atomically updated with no barrier between: LOAD_RAW r0.x, l(0), u0"},
        {"a view word read before the others add to it",
         "IF_CMP_U32.eq thread_id_in_group_flat.x, l(0); LOAD_RAW r0.x, l(0), u0; ELSE; ATOMIC_ADD u0, l(0), l(1); END_IF",
         "invocation 1 atomically updates view word 0 that invocation 0 read with no barrier between: ATOMIC_ADD u0, l(0), l(1)"},
        {"plain writes of every invocation on one view word", "STORE_RAW u0.x, l(0), thread_id_in_group_flat.x", ""},
        // Only the words that an atomic updates are watched against plain accesses, and only those of other invocations
        // before a barrier that fences views.
        {"adds to one view word and plain reads of the next two",
         "ATOMIC_ADD u0, l(0), l(1); LOAD_RAW r0.xy, l(4), u0; STORE_RAW u0.x, l(12), thread_id_in_group_flat.x", ""},
        {"each invocation's own view word added to and read back",
         "SHL r0.x, thread_id_in_group_flat.x, l(2); ATOMIC_ADD u0, r0.x, l(1); LOAD_RAW r1.x, r0.x, u0", ""},
        {"adds to a view word read back after a barrier that fences views",
         "ATOMIC_ADD u0, l(0), l(1); SYNC control(5); LOAD_RAW r0.x, l(0), u0; STORE_RAW u0.x, l(4), r0.x", ""},
        {"the two maxima with a barrier that fences views between",
         "ATOMIC_MAX_I32 u0, l(0), l(-1); SYNC control(5); ATOMIC_MAX_U32 u0, l(0), thread_id_in_group_flat.x", ""},
        {"the two maxima with a barrier that fences shared memory alone",
         "ATOMIC_MAX_I32 u0, l(0), l(-1); SYNC control(3); ATOMIC_MAX_U32 u0, l(0), thread_id_in_group_flat.x",
         "invocation 0 atomically updates view word 0 that invocation 1 atomically updated with no barrier between: "
         "ATOMIC_MAX_U32 u0, l(0), thread_id_in_group_flat.x"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.what);
        SILEnvironment environment;
        environment.group = {{4, 1, 1}, {0, 0, 0}};
        environment.surfaces[{TYPE::SHARED_MEMORY}] = SILSurface::Words(std::vector<uint32_t>(4));
        environment.surfaces[g_cView] = SILSurface::Words(std::vector<uint32_t>(4));
        const std::vector<SILResult> results = TryEvaluateILGroup(*SComputeBench(test.code).shader, environment);
        ASSERT_EQ(results.size(), 4u);
        EXPECT_EQ(results.front().error, "");
        for (const SILResult& result : results)
            EXPECT_EQ(result.race, test.race);
    }
}

TEST(ILEvaluatorStages, RecordsTheVerticesOfEachStream)
{
    const auto compiler = MakeTestCompiler();
    const auto shader = MakeTestShader<CGeometryShader>(*compiler);
    shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    ASSERT_TRUE(AssembleInto(*shader, "MOV o0, l(1.0); EMIT; MOV o0.x, l(2.0); EMIT_THEN_CUT_STREAM stream(1); END").Succeeded());
    const SILResult result = EvaluateIL(*shader, {});
    const std::vector<SILEmission> expected = {
        {0, false, {{0, SILValue::Floats(1, 1, 1, 1)}}}, {1, false, {{0, SILValue::Floats(2, 1, 1, 1)}}}, {1, true, {}}};
    EXPECT_EQ(result.emissions, expected);
}

TEST(ILEvaluatorStages, RunsTheHullPhasesInTurn)
{
    const auto compiler = MakeTestCompiler();
    const auto hull = MakeTestShader<CHullShader>(*compiler);
    hull->DeclareOutputControlPointCount(2);
    ASSERT_TRUE(hull->BeginControlPointPhase().Succeeded());
    hull->DeclareOutputControlPointID();
    hull->DeclareOutput(0, SHADER_USAGE::NONE, 0, SHADER_MASK::XYZW);
    ASSERT_TRUE(AssembleInto(*hull, "U32_TO_F32 o0, output_control_point_id").Succeeded());
    // Each fork instance adds its number to the second control point, and the join phase adds 10 to what the fork phase left.
    ASSERT_TRUE(hull->BeginForkPhase().Succeeded());
    hull->DeclareForkPhaseInstanceCount(2);
    hull->DeclareForkInstanceID();
    hull->DeclareTemporaryRegisters(1);
    hull->DeclarePatchConstantOutput(0, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
    hull->DeclareOutputControlPointInput(0, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
    ASSERT_TRUE(AssembleInto(*hull, "U32_TO_F32 r0.x, fork_instance_id.x").Succeeded());
    ASSERT_TRUE(AssembleInto(*hull, "ADD_F32 o0.x, output_control_point0{1}.x, r0.x").Succeeded());
    ASSERT_TRUE(hull->BeginJoinPhase().Succeeded());
    hull->DeclarePatchConstantOutput(2, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
    hull->DeclarePatchConstantInput(0, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
    ASSERT_TRUE(AssembleInto(*hull, "ADD_F32 o2.x, input_patch_constant0.x, l(10.0)").Succeeded());

    const SILResult result = EvaluateIL(*hull, {});
    EXPECT_EQ(result.otherOutputs.at({TYPE::OUTPUT_CONTROL_POINT, 0, 1}), SILValue::Floats(1, 1, 1, 1));
    // The last fork instance leaves its sum.
    EXPECT_EQ(result.outputs.at(0).Float(0), 2);
    EXPECT_EQ(result.outputs.at(2).Float(0), 12);
}

TEST(ILEvaluatorStages, HullPhasesShareAPatchConstantChannelByChannel)
{
    // One fork phase gives x of o0, as the tessellation factors of a side are given, and the next one its other channels.
    const auto compiler = MakeTestCompiler();
    const auto hull = MakeTestShader<CHullShader>(*compiler);
    ASSERT_TRUE(hull->BeginForkPhase().Succeeded());
    hull->DeclareOutput(0, SHADER_USAGE::NONE, 0, SHADER_MASK::X);
    ASSERT_TRUE(AssembleInto(*hull, "MOV o0.x, l(3.0)").Succeeded());
    ASSERT_TRUE(hull->BeginForkPhase().Succeeded());
    hull->DeclareOutput(0, SHADER_USAGE::NONE, 0, SHADER_MASK::YZW);
    ASSERT_TRUE(AssembleInto(*hull, "MOV o0.yzw, l(0, 5.0, 6.0, 7.0)").Succeeded());

    EXPECT_EQ(EvaluateIL(*hull, {}).outputs.at(0), SILValue::Floats(3, 5, 6, 7));
}

TEST(ILEvaluatorStages, OpenGLControlPointsShareAPatchConstantChannelByChannel)
{
    // Each control point of an OpenGL program writes channels of its own of patch constant 0; the last writer of each channel
    // gives it, before a barrier and after it, and a channel that none writes keeps what was never written.
    const struct
    {
        const char* what;
        const char* program;
        SILValue expected;
    } cases[] = {
        {"without a barrier",
         "IF_CMP_U32.eq output_control_point_id.x, l(0); MOV output_patch_constant0.xz, l(1.0, 0, 3.0, 0); ELSE;"
         "MOV output_patch_constant0.y, l(2.0); END_IF",
         SILValue::Floats(1, 2, 3, 0)},
        {"across a barrier",
         "IF_CMP_U32.eq output_control_point_id.x, l(1); MOV output_patch_constant0.xy, l(5.0, 6.0, 0, 0); END_IF;"
         "SYNC control(1); IF_CMP_U32.eq output_control_point_id.x, l(0); MOV output_patch_constant0.xz, l(1.0, 0, 3.0, 0);"
         "END_IF",
         SILValue::Floats(1, 6, 3, 0)},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.what);
        const auto compiler = MakeTestCompiler();
        const auto hull = MakeTestShader<CHullShader>(*compiler);
        hull->DeclareOutputControlPointCount(2);
        ASSERT_TRUE(hull->BeginControlPointPhase().Succeeded());
        hull->DeclareOutputControlPointID();
        hull->DeclarePatchConstantOutput(0, SHADER_USAGE::NONE, SHADER_MASK::XYZ);
        ASSERT_TRUE(AssembleInto(*hull, test.program).Succeeded());
        for (const SIL_UNWRITTEN fill : {SIL_UNWRITTEN::ZEROS, SIL_UNWRITTEN::PATTERN})
        {
            SILEnvironment environment;
            environment.unwritten = fill;
            const SILResult result = EvaluateIL(*hull, environment);
            ASSERT_TRUE(result.error.empty()) << result.error;
            SILValue expected = test.expected;
            expected.bits[3] = UnwrittenWord(fill, {TYPE::OUTPUT, 0}, 3);
            EXPECT_EQ(result.outputs.at(0), expected);
        }
    }
}

// What float arithmetic rounded is noted by channel as it moves on: into the vertices that a geometry shader emits, and
// from a hull shader's control points through its fork phase into its join phase. An exact value written over it clears it.
TEST(ILEvaluatorStages, NotesTheRoundedChannelsOfEmissionsAndHullPhases)
{
    const auto compiler = MakeTestCompiler();
    const auto geometry = MakeTestShader<CGeometryShader>(*compiler);
    geometry->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    geometry->DeclareTemporaryRegisters(1);
    ASSERT_TRUE(
        AssembleInto(*geometry, "RSQ r0.x, l(2.0); MOV o0, l(1.0); MOV o0.y, r0.x; EMIT; CUT; MOV o0.y, l(2.0); EMIT; END")
            .Succeeded());
    const SILResult emitted = EvaluateIL(*geometry, {});
    ASSERT_EQ(emitted.roundedEmissions.size(), emitted.emissions.size());
    const std::vector<std::map<uint32_t, SHADER_MASK>> expected = {{{0, SHADER_MASK::Y}}, {}, {}};
    EXPECT_EQ(emitted.roundedEmissions, expected);

    const auto hull = MakeTestShader<CHullShader>(*compiler);
    hull->DeclareOutputControlPointCount(2);
    ASSERT_TRUE(hull->BeginControlPointPhase().Succeeded());
    hull->DeclareOutput(0, SHADER_USAGE::NONE, 0, SHADER_MASK::XYZW);
    ASSERT_TRUE(AssembleInto(*hull, "MOV o0, l(1.0); RSQ o0.z, l(3.0)").Succeeded());
    ASSERT_TRUE(hull->BeginForkPhase().Succeeded());
    hull->DeclarePatchConstantOutput(0, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
    hull->DeclareOutputControlPointInput(0, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
    ASSERT_TRUE(AssembleInto(*hull, "MOV o0, output_control_point0{1}.zzxx").Succeeded());
    ASSERT_TRUE(hull->BeginJoinPhase().Succeeded());
    hull->DeclarePatchConstantOutput(2, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
    hull->DeclarePatchConstantInput(0, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
    ASSERT_TRUE(AssembleInto(*hull, "MOV o2, input_patch_constant0.wyxz").Succeeded());
    const SILResult patch = EvaluateIL(*hull, {});
    const std::map<SILRegister, SHADER_MASK> rounded = {{{TYPE::OUTPUT, 0}, SHADER_MASK::X | SHADER_MASK::Y},
                                                        {{TYPE::OUTPUT, 2}, SHADER_MASK::Y | SHADER_MASK::Z},
                                                        {{TYPE::OUTPUT_CONTROL_POINT, 0, 0}, SHADER_MASK::Z},
                                                        {{TYPE::OUTPUT_CONTROL_POINT, 0, 1}, SHADER_MASK::Z}};
    EXPECT_EQ(patch.roundedChannels, rounded);
}

} // namespace
} // namespace TARN::Test
