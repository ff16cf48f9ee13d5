// Small OpenGL programs of every stage, with the state that only OpenGL gives, through the OpenGL entry on every generation
// at the lowest and the highest optimizer level; where the model of the machine has the stage, the kernels compute what
// the IL computes.
#include "support/failed_check.h"
#include "tests/support/frontends/opengl_driver.h"
#include "tests/support/il/text/il_text.h"
#include "tests/support/kernel/kernel_check.h"
#include "tests/support/model/threads/kernel_model.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <functional>
#include <string>

namespace TARN::Test
{
namespace
{

using enum SHADER_MASK;
using USAGE = SHADER_USAGE;
using Declare = std::function<void(const COwnedPtr<s_shader>&)>;

struct SProgramRow
{
    const char* what;
    SHADER_TYPE stage;
    std::string program;
    Declare declare;
    std::function<void(SOpenGLStates&)> state;
    /// The check that refuses the compile on every generation; empty when it compiles.
    std::string refusal = {};
    /// Whether the kernel is run on the model: the window position comes from pipeline state that the IL never sees, and
    /// the model lays out the clip planes of no vertex payload.
    bool isComputed = true;
    SHADER_VERSION_TYPE version = SHADER_VERSION_TYPE::VERSION_4;
};

void DeclareVertex(const COwnedPtr<s_shader>& builder, USAGE second)
{
    CShaderIfc& shader = As(builder);
    shader.DeclareInput(0, USAGE::NONE, XYZW);
    shader.DeclareInput(1, USAGE::NONE, XYZW);
    shader.DeclareOutput(0, USAGE::POSITION, 0, XYZW);
    shader.DeclareOutput(1, second, 0, XYZW);
    shader.DeclareConstantRegister(0);
}

constexpr const char* g_cVertexProgram = "MAD o0, v0, c0, v1; MUL o1, v1, l(1.5, -2.0, 0.5, 3.0); END";

/// A client names its immediate constants as the constant buffer of their slot, 14 in the tests' layout, and may declare that
/// buffer as well; here they are read beside buffer 2.
void DeclareImmediateConstantsBesideABuffer(const COwnedPtr<s_shader>& builder)
{
    DeclareVertex(builder, USAGE::NONE);
    constexpr std::array<float, 8> constants = {0.5f, -1.0f, 2.0f, 4.0f, 10.0f, 20.0f, 30.0f, 40.0f};
    const auto words = std::bit_cast<std::array<uint32_t, 8>>(constants);
    As(builder).DeclareImmConstantBuffer(static_cast<uint32_t>(words.size()), words.data());
    As(builder).DeclareConstantBuffer(14);
    As(builder).DeclareConstantBuffer(2);
}

/// Buffers 1 and 2 and a temporary for the rows that a program picks at run time.
void DeclareTwoBuffers(const COwnedPtr<s_shader>& builder)
{
    DeclareVertex(builder, USAGE::NONE);
    As(builder).DeclareConstantBuffer(1);
    As(builder).DeclareConstantBuffer(2);
    As(builder).DeclareTemporaryRegister(0);
}

/// From model 5 on a client names the register of a buffer after its rows, and each buffer's range is its own number.
constexpr const char* g_cBuffersByRegister = "F32_TO_I32 r0.x, v1.x; AND r0.x, r0.x, l(1);"
                                             "MAD o0, v0, cb1[r0.x + 0]{1}, cb2[r0.x + 1]{2}; MOV o1, cb2[r0.x + 2]{2}; END";

void DeclarePointSize(const COwnedPtr<s_shader>& builder)
{
    DeclareVertex(builder, USAGE::PRIMARY_COLOR);
    As(builder).DeclareOutput(2, USAGE::POINT_SIZE, 0, X);
}

void DeclareClipDistances(const COwnedPtr<s_shader>& builder)
{
    DeclareVertex(builder, USAGE::PRIMARY_COLOR);
    As(builder).DeclareOutput(2, USAGE::CLIP_DISTANCE, 0, XYZW);
}

void DeclareGeometry(const COwnedPtr<s_shader>& builder)
{
    auto& shader = As<CGeometryShaderIfc>(builder);
    shader.DeclareInput(0, USAGE::POSITION, XYZW);
    shader.DeclareInput(1, USAGE::NONE, XYZW);
    shader.DeclareOutput(0, USAGE::POSITION, 0, XYZW);
    shader.DeclareOutput(1, USAGE::PRIMARY_COLOR, 0, XYZW);
    shader.DeclareInputPrimitive(GSHADER_INPUT_PRIMITIVE_TYPE::TRIANGLE);
    shader.DeclareOutputTopology(PRIMITIVE_TOPOLOGY_TYPE::TRIANGLE_STRIP);
    shader.DeclareMaxOutputVertexCount(3);
}

constexpr const char* g_cGeometryProgram =
    "MOV o0, v0{0}; MUL o1, v1{1}, l(2.0); EMIT; ADD o0, v0{2}, v1{0}; MOV o1, v1{2}; EMIT; MOV o0, v1{1}; EMIT; CUT; END";

/// Triangles with adjacency, whose odd primitives of a strip the machine hands over with their vertices two places on.
void DeclareAdjacentGeometry(const COwnedPtr<s_shader>& builder)
{
    DeclareGeometry(builder);
    As<CGeometryShaderIfc>(builder).DeclareInputPrimitive(GSHADER_INPUT_PRIMITIVE_TYPE::TRIANGLE_ADJACENCY);
}

constexpr const char* g_cAdjacentGeometryProgram = "MOV o0, v0{0}; ADD o1, v1{1}, v1{4}; EMIT; ADD o0, v0{2}, v1{5}; "
                                                   "MOV o1, v1{3}; EMIT; MUL o0, v0{4}, l(2.0); EMIT; CUT; END";

void DeclarePixel(const COwnedPtr<s_shader>& builder)
{
    auto& shader = As<CPixelShaderIfc>(builder);
    shader.DeclareInput(1, USAGE::TEXTURE_COORDINATE, 0, XYZW, SHADER_INTERPOLATION_MODE::LINEAR);
    shader.DeclareOutput(0, USAGE::PRIMARY_COLOR, 0, XYZW);
}

constexpr const char* g_cPixelProgram = "MAD o0, v1, l(2.0, -1.0, 3.0, 0.5), l(0.25); END";

/// A pixel shader run at the pixel rate by a shading phase.
void DeclareShadingPhase(const COwnedPtr<s_shader>& builder)
{
    auto& pixel = As<CPixelShaderIfc>(builder);
    CPixelShaderIfc* phase = nullptr;
    EXPECT_TRUE(pixel.SetIsMultiRateShader().Succeeded());
    EXPECT_TRUE(pixel.CreateShadingPhase(TARN_SHADING_RATE::PIXEL, phase).Succeeded());
    EXPECT_TRUE(AssembleInto(*phase, g_cPixelProgram).Succeeded());
    phase->DeclareInput(1, USAGE::TEXTURE_COORDINATE, 0, XYZW, SHADER_INTERPOLATION_MODE::LINEAR);
    phase->DeclareOutput(0, USAGE::PRIMARY_COLOR, 0, XYZW);
}

void DeclareHull(const COwnedPtr<s_shader>& builder)
{
    auto& shader = As<CHullShaderIfc>(builder);
    shader.DeclareInput(0, USAGE::POSITION, XYZW);
    shader.DeclareInputSignature(0, USAGE::POSITION, XYZW);
    shader.DeclareOutput(0, USAGE::POSITION, 0, XYZW);
    shader.DeclareOutputSignature(0, USAGE::POSITION, XYZW);
    constexpr USAGE edges[] = {USAGE::TESS_TRIANGLE_EDGE_U, USAGE::TESS_TRIANGLE_EDGE_V, USAGE::TESS_TRIANGLE_EDGE_W};
    for (uint32_t edge = 0; edge < 3; ++edge)
    {
        shader.DeclarePatchConstant(edge, edges[edge], X);
        shader.DeclarePatchConstantSignature(edge, edges[edge], X);
    }
    shader.DeclarePatchConstant(3, USAGE::TESS_TRIANGLE_INSIDE, X);
    shader.DeclarePatchConstantSignature(3, USAGE::TESS_TRIANGLE_INSIDE, X);
    shader.DeclareInputControlPointCount(3);
    shader.DeclareOutputControlPointCount(3);
    shader.DeclareOutputControlPointID();
}

/// The hull of `DeclareHull` with two more patch constants, 4 (x and y) and 5.
void DeclarePartialPatchConstants(const COwnedPtr<s_shader>& builder)
{
    DeclareHull(builder);
    auto& shader = As<CHullShaderIfc>(builder);
    shader.DeclarePatchConstant(4, USAGE::NONE, XY);
    shader.DeclarePatchConstantSignature(4, USAGE::NONE, XY);
    shader.DeclarePatchConstant(5, USAGE::NONE, XYZW);
    shader.DeclarePatchConstantSignature(5, USAGE::NONE, XYZW);
}

/// The hull of `DeclarePartialPatchConstants` with nine control points in and out.
void DeclareNinePointHull(const COwnedPtr<s_shader>& builder)
{
    DeclarePartialPatchConstants(builder);
    auto& shader = As<CHullShaderIfc>(builder);
    shader.DeclareInputControlPointCount(9);
    shader.DeclareOutputControlPointCount(9);
}

/// The hull of `DeclarePartialPatchConstants` with temporaries 0 and 1.
void DeclarePartialPatchConstantsAndTemporaries(const COwnedPtr<s_shader>& builder)
{
    DeclarePartialPatchConstants(builder);
    auto& shader = As<CHullShaderIfc>(builder);
    for (const uint32_t temporary : {0u, 1u})
        shader.DeclareTemporaryRegister(temporary);
}

/// A hull of eight outputs and, from `firstConstant` to 7, patch constants in front of the factors, with temporaries 0 and 1.
void DeclareConstantsBeforeFactors(const COwnedPtr<s_shader>& builder, uint32_t firstConstant)
{
    auto& shader = As<CHullShaderIfc>(builder);
    shader.DeclareInput(0, USAGE::POSITION, XYZW);
    shader.DeclareInputSignature(0, USAGE::POSITION, XYZW);
    for (uint32_t number = 0; number < 8; ++number)
    {
        const USAGE usage = number == 0 ? USAGE::POSITION : USAGE::NONE;
        shader.DeclareOutput(number, usage, 0, XYZW);
        shader.DeclareOutputSignature(number, usage, XYZW);
        if (number < firstConstant)
            continue;
        shader.DeclarePatchConstant(number, USAGE::NONE, XYZW);
        shader.DeclarePatchConstantSignature(number, USAGE::NONE, XYZW);
    }
    constexpr USAGE factors[] = {USAGE::TESS_TRIANGLE_EDGE_U, USAGE::TESS_TRIANGLE_EDGE_V, USAGE::TESS_TRIANGLE_EDGE_W,
                                 USAGE::TESS_TRIANGLE_INSIDE};
    for (uint32_t factor = 0; factor < 4; ++factor)
    {
        shader.DeclarePatchConstant(8 + factor, factors[factor], X);
        shader.DeclarePatchConstantSignature(8 + factor, factors[factor], X);
    }
    shader.DeclareInputControlPointCount(3);
    shader.DeclareOutputControlPointCount(3);
    shader.DeclareOutputControlPointID();
    for (const uint32_t temporary : {0u, 1u})
        shader.DeclareTemporaryRegister(temporary);
}

void DeclareEightConstantHull(const COwnedPtr<s_shader>& builder)
{
    DeclareConstantsBeforeFactors(builder, 0);
}

/// Patch constants 4 to 7 in front of the factors.
void DeclareFourConstantHull(const COwnedPtr<s_shader>& builder)
{
    DeclareConstantsBeforeFactors(builder, 4);
}

/// The hull of `DeclareHull` with buffer 1, texture 2 and sampler 1 of a model 5 program.
void DeclareHullBindings(const COwnedPtr<s_shader>& builder)
{
    DeclareHull(builder);
    auto& shader = As<CHullShaderIfc>(builder);
    shader.DeclareConstantBuffer(1);
    shader.DeclareResource(2, SHADER_RESOURCE_TYPE::TEXTURE_2D, SHADER_RESOURCE_RETURN_TYPE::FLOAT);
    shader.DeclareSampler(1, SHADER_SAMPLER_TYPE::DEFAULT);
    for (const uint32_t temporary : {0u, 1u})
        shader.DeclareTemporaryRegister(temporary);
}

constexpr const char* g_cHullProgram = R"(
        MUL o0, v0{output_control_point_id.x}, l(2.0)
        MOV output_patch_constant0.x, l(4.0); MOV output_patch_constant1.x, l(3.0)
        MOV output_patch_constant2.x, l(2.0); MOV output_patch_constant3.x, l(5.0)
        END)";

void DeclareDomain(const COwnedPtr<s_shader>& builder)
{
    auto& shader = As<CDomainShaderIfc>(builder);
    shader.DeclareInput(0, USAGE::POSITION, XYZW);
    shader.DeclareInputSignature(0, USAGE::POSITION, XYZW);
    shader.DeclareOutput(0, USAGE::POSITION, 0, XYZW);
    shader.DeclareOutput(1, USAGE::PRIMARY_COLOR, 0, XYZW);
    shader.DeclarePatchConstantInput(2, USAGE::NONE, YZ);
    shader.DeclarePatchConstantSignature(2, USAGE::NONE, YZ);
    shader.DeclareTessellatorDomain(TESSELLATOR_DOMAIN_TYPE::TRIANGLE);
    shader.DeclareTessellatorPartitioning(TESSELLATOR_PARTITIONING_TYPE::INTEGER);
    shader.DeclareTessellatorOutputPrimitive(TESSELLATOR_OUTPUT_PRIMITIVE_TYPE::TRIANGLE_CW);
    shader.DeclareInputControlPointCount(3);
    shader.DeclareDomain(XYZ);
}

constexpr const char* g_cDomainProgram =
    "MAD o0, v0{1}, domain_point.x, input_patch_constant2.y; MUL o1, v0{2}, input_patch_constant2.z; END";

void DeclareCompute(const COwnedPtr<s_shader>& builder)
{
    auto& shader = As<CComputeShaderIfc>(builder);
    shader.DeclareInput(0, USAGE::THREAD_ID, X);
    shader.DeclareTemporaryRegister(0);
    shader.DeclareTemporaryRegister(1);
    shader.DeclareUAVRaw(1, true);
    shader.DeclareThreadGroupSize(8, 2, 1);
}

/// Textures, samplers and raw and typed views 1 and 2 of a model 5 compute program, each named by its own register.
void DeclareTwoOfEachBinding(const COwnedPtr<s_shader>& builder)
{
    DeclareCompute(builder);
    auto& shader = As<CComputeShaderIfc>(builder);
    for (const uint32_t number : {1u, 2u})
    {
        shader.DeclareResource(number, SHADER_RESOURCE_TYPE::TEXTURE_2D, SHADER_RESOURCE_RETURN_TYPE::FLOAT);
        shader.DeclareSampler(number, SHADER_SAMPLER_TYPE::DEFAULT);
    }
    shader.DeclareUAVRaw(2, true);
    shader.DeclareUAVTyped(3, SHADER_RESOURCE_TYPE::TEXTURE_1D, SURFACE_FORMAT::UNKNOWN, {}, SHADER_RESOURCE_RETURN_TYPE::FLOAT,
                           false);
    shader.DeclareUAVTyped(4, SHADER_RESOURCE_TYPE::TEXTURE_1D, SURFACE_FORMAT::UNKNOWN, {}, SHADER_RESOURCE_RETURN_TYPE::FLOAT,
                           false);
    for (const uint32_t temporary : {2u, 3u})
        shader.DeclareTemporaryRegister(temporary);
}

/// The register of one of each pair is picked at run time (r3.x is 0 there), that of the other is fixed. A destination names
/// its view's register where a source names its rows.
constexpr const char* g_cTwoOfEachByRegister =
    "SHL r0.x, thread_id.x, l(2); SHR r3.x, thread_id.x, l(16);"
    "SAMPLE_LOD r1, l(0.25, 0.75, 0.0, 0.0), t1{r3.x + 1}, s1{r3.x + 1}, l(0.0);"
    "SAMPLE_LOD r2, l(0.5, 0.25, 0.0, 0.0), t2{2}, s2{2}, l(0.0); ADD r1, r1, r2;"
    "LOAD_RAW r2.x, r0.x, u2{r3.x + 2}; ADD r1.x, r1.x, r2.x; LOAD_TYPED r2, thread_id.xxxx, u3{3}; ADD r1, r1, r2;"
    "STORE_TYPED u4[r3.x + 4], thread_id.xxxx, r1; STORE_RAW u1[1].x, r0.x, r1.y; END";

constexpr const char* g_cComputeProgram =
    "SHL r0.x, thread_id.x, l(2); ADD_I32 r1.x, r0.x, l(7); STORE_RAW u1.x, r0.x, r1.x; END";

/// Bit fields of constant widths and offsets, 32 and more among them, and of widths and offsets in registers that reach
/// past 32 for some inputs, each with the other kind of offset; their sum lands in `output`.
std::string BitFieldProgram(const std::string& output)
{
    return "BITFIELD_INSERT r0, l(32, 33, 4, 16), l(4, 0, 33, 8), v1, v1.yzwx\n"
           "BITFIELD_EXTRACT_U32 r1, l(32, 33, 4, 12), l(4, 0, 33, 16), v1\n"
           "BITFIELD_EXTRACT_I32 r2, l(32, 4, 20, 8), l(4, 33, 8, 24), v1\n"
           "AND r3, v1.wzyx, l(31); BITFIELD_INSERT r3, l(12, 16, 32, 5), r3, v1, v1.zwxy\n"
           "AND r4, v1.wzyx, l(63); AND r5, v1.yxwz, l(63)\n"
           "BITFIELD_INSERT r6, r4, r5, v1, v1.zwxy; BITFIELD_EXTRACT_U32 r7, r4, l(0, 4, 32, 40), v1.yzwx\n"
           "BITFIELD_EXTRACT_I32 r8, r5, r4, v1.zwxy; BITFIELD_INSERT r9, r4, l(4, 0, 33, 40), v1, v1.yzwx\n"
           "ADD_I32 r0, r0, r1; XOR r0, r0, r2; ADD_I32 r0, r0, r3; XOR r0, r0, r6; ADD_I32 r0, r0, r7\n"
           "XOR r0, r0, r8; ADD_I32 " +
           output + ", r0, r9; END";
}

void DeclareBitFieldTemporaries(const COwnedPtr<s_shader>& builder)
{
    for (uint32_t temporary = 0; temporary < 10; ++temporary)
        As(builder).DeclareTemporaryRegister(temporary);
}

const SProgramRow g_cRows[] = {
    {"vertex", SHADER_TYPE::VERTEX, g_cVertexProgram, [](auto& builder) { DeclareVertex(builder, USAGE::NONE); }, {}},
    {"vertex colour clamp", SHADER_TYPE::VERTEX, g_cVertexProgram,
     [](auto& builder) { DeclareVertex(builder, USAGE::PRIMARY_COLOR); },
     [](SOpenGLStates& states) { states.vertex.VertexClampsColors = 1; }},
    {"vertex point size",
     SHADER_TYPE::VERTEX,
     "MAD o0, v0, c0, v1; MUL o1, v1, l(0.5); MUL o2.x, v1.y, l(4.0); END",
     DeclarePointSize,
     {}},
    {"vertex immediate constants beside a buffer",
     SHADER_TYPE::VERTEX,
     "MAD o0, v0, cb14[1], cb2[0]; MUL o1, v1, cb14[0]; END",
     DeclareImmediateConstantsBesideABuffer,
     {}},
    {"model 5 vertex: two buffers at rows picked at run time",
     SHADER_TYPE::VERTEX,
     g_cBuffersByRegister,
     DeclareTwoBuffers,
     {},
     "",
     true,
     SHADER_VERSION_TYPE::VERSION_5},
    {"model 5 vertex: immediate constants beside a buffer at rows picked at run time",
     SHADER_TYPE::VERTEX,
     "F32_TO_I32 r0.x, v1.x; AND r0.x, r0.x, l(1); MAD o0, v0, cb14[r0.x + 0]{14}, cb2[r0.x + 1]{2};"
     "MUL o1, v1, cb14[r0.x + 1]{14}; END",
     [](auto& builder) {
         DeclareImmediateConstantsBesideABuffer(builder);
         As(builder).DeclareTemporaryRegister(0);
     },
     {},
     "",
     true,
     SHADER_VERSION_TYPE::VERSION_5},
    // Register 0 lies outside the range of buffer 1: read there, every buffer would be the one at register 0.
    {"model 5 vertex: a buffer named by a register outside its range",
     SHADER_TYPE::VERTEX,
     "F32_TO_I32 r0.x, v1.x; AND r0.x, r0.x, l(1); MAD o0, v0, cb1[r0.x + 0]{0}, cb2[r0.x + 1]{2}; MOV o1, v1; END",
     DeclareTwoBuffers,
     {},
     "src/compiler/shader/declarations/binding_declarations.cpp: isRelative || (isImmediate && immediateIndex >= lower && "
     "immediateIndex <= ranges->GetUBound(slot))",
     true,
     SHADER_VERSION_TYPE::VERSION_5},
    {"vertex window position", SHADER_TYPE::VERTEX, g_cVertexProgram, [](auto& builder) { DeclareVertex(builder, USAGE::NONE); },
     [](SOpenGLStates& states) { states.vertex.VertexAddsTextureCoordinate = 1; }, "", false},
    {"vertex user clip planes", SHADER_TYPE::VERTEX, "MAD o0, v0, c0, v1; MOV o1, v1; MUL o2, v0, l(-1.0); END",
     DeclareClipDistances, [](SOpenGLStates& states) { states.vertex.OutputEntryMask = 0x05; }, "", false},
    {"geometry", SHADER_TYPE::GEOMETRY, g_cGeometryProgram, DeclareGeometry, {}},
    {"geometry colour clamp", SHADER_TYPE::GEOMETRY, g_cGeometryProgram, DeclareGeometry,
     [](SOpenGLStates& states) { states.geometry.GeometryFlag = 1; }},
    {"geometry of triangles with adjacency", SHADER_TYPE::GEOMETRY, g_cAdjacentGeometryProgram, DeclareAdjacentGeometry, {}},
    {"hull", SHADER_TYPE::HULL, g_cHullProgram, DeclareHull, {}},
    {"hull patch constants written in parts",
     SHADER_TYPE::HULL,
     "MUL o0, v0{output_control_point_id.x}, l(2.0); MOV output_patch_constant4.xy, l(1.0, 2.0, 0.0, 0.0)\n"
     "MOV output_patch_constant5.w, l(7.0); ADD output_patch_constant5.x, output_patch_constant4.y, l(0.5)\n"
     "MOV output_patch_constant0.x, l(4.0); MOV output_patch_constant1.x, l(3.0); MOV output_patch_constant2.x, l(2.0)\n"
     "MOV output_patch_constant3.x, l(5.0); MOV output_patch_constant5.yz, output_patch_constant5.wwxx; END",
     DeclarePartialPatchConstants,
     {}},
    // The control points that return early still write the factors that they wrote before.
    {"hull patch constants written before an early return",
     SHADER_TYPE::HULL,
     "MOV output_patch_constant0.x, l(4.0); MOV output_patch_constant1.x, l(3.0); MOV output_patch_constant2.x, l(2.0)\n"
     "MOV output_patch_constant3.x, l(5.0); MUL o0, v0{output_control_point_id.x}, l(2.0)\n"
     "RETURN_IF.nz v0{output_control_point_id.x}.x; MOV o0, l(1.0); END",
     DeclareHull,
     {}},
    // Only the control point that takes the branch writes patch constant 4, and the others read it after the barrier; the
    // loop's break leaves with the value of 5 written. The inputs are pulled, also by the half of a thread that runs no
    // control point.
    {"hull patch constants written in a branch, a loop and before a barrier",
     SHADER_TYPE::HULL,
     "MOV output_patch_constant0.x, l(4.0); MOV output_patch_constant1.x, l(3.0); MOV output_patch_constant2.x, l(2.0)\n"
     "MOV output_patch_constant3.x, l(5.0); MUL o0, v0{output_control_point_id.x}, l(2.0)\n"
     "IF_CMP_I32.eq output_control_point_id.x, l(1); MOV output_patch_constant4.xy, v0{1}.yx; END_IF\n"
     "LOOP; MOV output_patch_constant5, v0{2}; BREAK; END_LOOP\n"
     "SYNC control(1); ADD o0.xy, o0.xy, output_patch_constant4.xy; MUL o0.zw, output_patch_constant5.zw, l(0.5); END",
     DeclarePartialPatchConstants,
     {}},
    // The lower half of a thread that runs every pair of control points does not take the branch: the patch gets the
    // value of the upper half, which does.
    {"hull patch constant written in a branch that one control point takes",
     SHADER_TYPE::HULL,
     "MOV output_patch_constant0.x, l(4.0); MOV output_patch_constant1.x, l(3.0); MOV output_patch_constant2.x, l(2.0)\n"
     "MOV output_patch_constant3.x, l(5.0); MUL o0, v0{output_control_point_id.x}, l(2.0)\n"
     "IF_CMP_I32.eq output_control_point_id.x, l(1); MOV output_patch_constant4.xy, v0{1}.yx; END_IF\n"
     "MOV output_patch_constant5, v0{2}; END",
     DeclarePartialPatchConstants,
     {}},
    // One thread runs the nine control points eight at a time and writes patch constant 5, the last, in each pass: the
    // message holds that register alone, or it would land over the first output control point, which lies behind it.
    {"hull patch constant written whole as the last register, in each pass of a thread over nine control points",
     SHADER_TYPE::HULL,
     "MUL o0, v0{output_control_point_id.x}, l(2.0); MOV output_patch_constant5, v0{2}\n"
     "MOV output_patch_constant0.x, l(4.0); MOV output_patch_constant1.x, l(3.0); MOV output_patch_constant2.x, l(2.0)\n"
     "MOV output_patch_constant3.x, l(5.0); END",
     DeclareNinePointHull,
     {}},
    // The IL's passes fix these indexes to constants: each write lands in the register that base and offset name.
    {"hull patch constants written at indexes that constants fix, before the factors",
     SHADER_TYPE::HULL,
     "MUL o0, v0{output_control_point_id.x}, l(2.0); MOV r0.x, l(1); MOV output_patch_constant[r0.x + 4].x, l(2.5)\n"
     "MOV r0.x, l(0); MOV output_patch_constant[r0.x + 4].xy, l(1.5, 6.0, 0.0, 0.0)\n"
     "MOV output_patch_constant0.x, l(4.0); MOV output_patch_constant1.x, l(3.0); MOV output_patch_constant2.x, l(2.0)\n"
     "MOV output_patch_constant3.x, l(5.0); END",
     DeclarePartialPatchConstantsAndTemporaries,
     {}},
    {"hull patch constant written at an index that a constant fixes and read back",
     SHADER_TYPE::HULL,
     "MOV output_patch_constant0.x, l(4.0); MOV output_patch_constant1.x, l(3.0); MOV output_patch_constant2.x, l(2.0)\n"
     "MOV output_patch_constant3.x, l(5.0); MUL o0, v0{output_control_point_id.x}, l(2.0); MOV r0.x, l(1)\n"
     "MOV output_patch_constant[r0.x + 4], v0{0}; ADD o0, o0, output_patch_constant[r0.x + 4]; END",
     DeclarePartialPatchConstantsAndTemporaries,
     {}},
    {"hull patch constants written and read back at a loop's index",
     SHADER_TYPE::HULL,
     "MOV output_patch_constant0.x, l(4.0); MOV output_patch_constant1.x, l(3.0); MOV output_patch_constant2.x, l(2.0)\n"
     "MOV output_patch_constant3.x, l(5.0); MUL o0, v0{output_control_point_id.x}, l(2.0); MOV r0.x, l(0)\n"
     "LOOP; CMP_I32.ge r0.y, r0.x, l(2); BREAK_IF.nz r0.y; MOV output_patch_constant[r0.x + 4].xy, v0{1}.yx\n"
     "ADD o0.xy, o0.xy, output_patch_constant[r0.x + 4].xy; ADD_I32 r0.x, r0.x, l(1); END_LOOP\n"
     "ADD o0.zw, o0.zw, output_patch_constant5.yyyx; END",
     DeclarePartialPatchConstantsAndTemporaries,
     {}},
    // r1.x is 0, which the compile cannot know. The writes of patch constant 5 that wait for their message reach the patch
    // before the write at the run-time index, which would otherwise lie under them.
    {"hull patch constant written at a run-time index over a pending write of its register",
     SHADER_TYPE::HULL,
     "SHR r1.x, output_control_point_id.x, l(16); MUL o0, v0{output_control_point_id.x}, l(2.0)\n"
     "MOV output_patch_constant5, v0{1}; MOV output_patch_constant[r1.x + 5].yw, l(0.0, 7.0, 0.0, -3.0)\n"
     "MOV output_patch_constant0.x, l(4.0); MOV output_patch_constant1.x, l(3.0); MOV output_patch_constant2.x, l(2.0)\n"
     "MOV output_patch_constant3.x, l(5.0); ADD o0, o0, output_patch_constant5; END",
     DeclarePartialPatchConstantsAndTemporaries,
     {}},
    {"hull patch constants written and read back at run-time indexes in a loop",
     SHADER_TYPE::HULL,
     "SHR r1.x, output_control_point_id.x, l(16); MOV output_patch_constant0.x, l(4.0)\n"
     "MOV output_patch_constant1.x, l(3.0); MOV output_patch_constant2.x, l(2.0); MOV output_patch_constant3.x, l(5.0)\n"
     "MUL o0, v0{output_control_point_id.x}, l(2.0); MOV r0.x, l(0)\n"
     "LOOP; CMP_I32.ge r0.y, r0.x, l(2); BREAK_IF.nz r0.y; ADD_I32 r0.z, r0.x, r1.x\n"
     "MOV output_patch_constant[r0.z + 4].xy, v0{1}.yx; ADD o0.xy, o0.xy, output_patch_constant[r0.z + 4].xy\n"
     "ADD_I32 r0.x, r0.x, l(1); END_LOOP; ADD o0.zw, o0.zw, output_patch_constant5.yyyx; END",
     DeclarePartialPatchConstantsAndTemporaries,
     {}},
    // Patch constants 6 and 0 go out alone and whole, at even slots, where a message still carries the next register:
    // patch constants 7 and 1 must keep what they hold.
    {"hull patch constants written whole and alone at even slots, in a branch and out of it",
     SHADER_TYPE::HULL,
     "MOV output_patch_constant8.x, l(1.0); MOV output_patch_constant9.x, l(2.0); MOV output_patch_constant10.x, l(3.0)\n"
     "MOV output_patch_constant11.x, l(4.0); IF_CMP_I32.eq output_control_point_id.x, l(2); MOV r0.x, l(3)\n"
     "MOV output_patch_constant[r0.x + 3], l(0.0, 1.0, 7.0, 2.0); END_IF; MOV output_patch_constant0, v0{1}.zxyy\n"
     "MOV output_patch_constant7.xw, v0{1}.yzzx; SYNC control(1); MOV o0, v0{output_control_point_id.x}; MOV o1, l(1.0)\n"
     "MOV o7, l(7.0); END",
     DeclareEightConstantHull,
     {}},
    // The IL's passes fix the index: the write names patch constant 0, which is not declared, and an offset of 5.
    {"hull patch constant written at an index that a constant fixes, past an undeclared register",
     SHADER_TYPE::HULL,
     "MOV output_patch_constant8.x, l(1.0); MOV output_patch_constant9.x, l(2.0); MOV output_patch_constant10.x, l(3.0)\n"
     "MOV output_patch_constant11.x, l(4.0); MOV r0.x, l(1); MOV output_patch_constant[r0.x + 4].xy, l(1.5, 6.0, 0.0, 0.0)\n"
     "MOV o0, v0{output_control_point_id.x}; END",
     DeclareFourConstantHull,
     {}},
    // After the barrier every control point writes one channel of patch constant 5 and then reads another, which only
    // control point 1 wrote, before the barrier.
    {"hull patch constant read in a channel that another control point wrote, after a write of its own",
     SHADER_TYPE::HULL,
     "MOV output_patch_constant0.x, l(4.0); MOV output_patch_constant1.x, l(3.0); MOV output_patch_constant2.x, l(2.0)\n"
     "MOV output_patch_constant3.x, l(5.0); MUL o0, v0{output_control_point_id.x}, l(2.0)\n"
     "IF_CMP_I32.eq output_control_point_id.x, l(1); MOV output_patch_constant5.y, l(7.0); END_IF\n"
     "SYNC control(1); MOV output_patch_constant5.x, l(1.0); ADD o0.x, o0.x, output_patch_constant5.y; END",
     DeclarePartialPatchConstants,
     {}},
    // Control point 1 writes from an input of another control point, and every control point reads it back after the
    // barrier; the second thread of the patch runs control point 2 alone.
    {"hull patch constant written in a branch from another control point's input, read back after a barrier",
     SHADER_TYPE::HULL,
     "MOV output_patch_constant0.x, l(4.0); MOV output_patch_constant1.x, l(3.0); MOV output_patch_constant2.x, l(2.0)\n"
     "MOV output_patch_constant3.x, l(5.0); IF_CMP_I32.eq output_control_point_id.x, l(1)\n"
     "MOV output_patch_constant5.x, v0{1}.wxwz; END_IF; SYNC control(1); MOV o0, v0{output_control_point_id.x}\n"
     "ADD o0.x, o0.x, output_patch_constant5.x; END",
     DeclarePartialPatchConstants,
     {}},
    // Patch constants of several registers written and read back before any flush, and factors computed from them.
    {"hull patch constants read back before they reach the patch",
     SHADER_TYPE::HULL,
     "MUL o0, v0{output_control_point_id.x}, l(2.0); MOV output_patch_constant4.xy, v0{2}.xy\n"
     "MOV output_patch_constant5, v0{1}; ADD output_patch_constant0.x, output_patch_constant5.x, l(4.0)\n"
     "MOV output_patch_constant1.x, l(3.0); MOV output_patch_constant2.x, output_patch_constant4.y\n"
     "MOV output_patch_constant3.x, l(5.0); ADD o0, o0, output_patch_constant5; END",
     DeclarePartialPatchConstants,
     {}},
    {"model 5 vertex: an interface call, whose table lies in the call buffer",
     SHADER_TYPE::VERTEX,
     "CALL_INTERFACE l(0), l(1) label(0); MOV o0, v0; MUL o1, v1, r0; RETURN\n"
     "LABEL_BODY label(0); MOV r0, l(1.0); RETURN_BODY\nLABEL_BODY label(1); MOV r0, l(2.0); RETURN_BODY\nEND",
     [](auto& builder) {
         DeclareVertex(builder, USAGE::NONE);
         CShaderIfc& declarations = As(builder);
         declarations.DeclareTemporaryRegister(0);
         const uint32_t bodies[] = {0, 1};
         for (const uint32_t body : bodies)
             declarations.DeclareFunctionBody(body);
         declarations.DeclareFunctionTable(0, 2, bodies);
         const uint32_t tables[] = {0};
         declarations.DeclareInterface(0, 1, 2, 1, tables);
     },
     {},
     "",
     true,
     SHADER_VERSION_TYPE::VERSION_5},
    {"model 5 hull: a buffer, a texture and a sampler, at registers picked at run time and fixed",
     SHADER_TYPE::HULL,
     "SHR r1.x, output_control_point_id.x, l(16); SAMPLE_LOD r0, l(0.25, 0.5, 0.0, 0.0), t2{2}, s1{r1.x + 1}, l(0.0)\n"
     "MAD o0, v0{output_control_point_id.x}, cb1[r1.x + 0]{1}, r0\n"
     "MOV output_patch_constant0.x, l(4.0); MOV output_patch_constant1.x, l(3.0)\n"
     "MOV output_patch_constant2.x, l(2.0); MOV output_patch_constant3.x, l(5.0); END",
     DeclareHullBindings,
     {},
     "",
     true,
     SHADER_VERSION_TYPE::VERSION_5},
    {"domain", SHADER_TYPE::DOMAIN_SHADER, g_cDomainProgram, DeclareDomain, {}},
    {"domain colour clamp", SHADER_TYPE::DOMAIN_SHADER, g_cDomainProgram, DeclareDomain,
     [](SOpenGLStates& states) { states.domain.DomainFlag = 1; }},
    {"pixel", SHADER_TYPE::PIXEL, g_cPixelProgram, DeclarePixel, {}},
    // Fields of 32 bits or more are the whole value from the offset up; the offset counts modulo 32. The masks of wide
    // fields at constant widths take all their bits, also where the offset lies in a register. The vertex stage takes the
    // vec4 path on the earlier generations.
    {"pixel bit fields",
     SHADER_TYPE::PIXEL,
     BitFieldProgram("o0"),
     [](auto& builder) {
         DeclarePixel(builder);
         DeclareBitFieldTemporaries(builder);
     },
     {}},
    {"vertex bit fields",
     SHADER_TYPE::VERTEX,
     "MOV o0, v0\n" + BitFieldProgram("o1"),
     [](auto& builder) {
         DeclareVertex(builder, USAGE::NONE);
         DeclareBitFieldTemporaries(builder);
     },
     {}},
    {"pixel colour clamp", SHADER_TYPE::PIXEL, g_cPixelProgram, DeclarePixel,
     [](SOpenGLStates& states) { states.pixel.PixelClampsColors = 1, states.pixel.PixelColorClampMask = 0x01; }},
    {"pixel shading phase",
     SHADER_TYPE::PIXEL,
     "END",
     DeclareShadingPhase,
     {},
     "src/drivers/pixel/pixel_driver.cpp: the kernel has no place for the shading phases of a pixel program"},
    {"compute", SHADER_TYPE::COMPUTE, g_cComputeProgram, DeclareCompute, {}},
    {"model 5 compute: two textures, samplers and views of each kind, at registers picked at run time and fixed",
     SHADER_TYPE::COMPUTE,
     g_cTwoOfEachByRegister,
     DeclareTwoOfEachBinding,
     {},
     "",
     true,
     SHADER_VERSION_TYPE::VERSION_5},
};

constexpr std::pair<RENDER_CORE_FAMILY, const char*> g_cFamilies[] = {{RENDER_CORE_FAMILY::LOOM_A, "LoomA"},
                                                                      {RENDER_CORE_FAMILY::LOOM_B, "LoomB"},
                                                                      {RENDER_CORE_FAMILY::LOOM_C, "LoomC"},
                                                                      {RENDER_CORE_FAMILY::LOOM_D, "LoomD"}};
constexpr OPTIMIZER_LEVEL g_cLevels[] = {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_3};

/// Empty when the exported compile function of the stage gives a record, else the check that refused.
std::string CompileThroughEntry(const COpenGLShader& shader, RENDER_CORE_FAMILY family, OPTIMIZER_LEVEL level)
{
    ClearFailedCheck();
    if (shader.Compile(family, level))
        return {};
    const SFailedCheck refused = GetFirstFailedCheck();
    if (!refused.file)
        return "refused";
    // Named by file and reason, which stay when lines move.
    const std::string_view file = refused.file;
    const size_t source = file.find("src/");
    return std::string(file.substr(source == std::string_view::npos ? 0 : source)) + ": " +
           (refused.reason ? refused.reason : "");
}

SOpenGLStates StatesOf(const SProgramRow& row)
{
    SOpenGLStates states;
    if (row.state)
        row.state(states);
    return states;
}

TEST(OpenGLKernels, EveryStageCompilesThroughTheEntry)
{
    for (const SProgramRow& row : g_cRows)
    {
        for (const auto& [family, name] : g_cFamilies)
        {
            SCOPED_TRACE(std::string(row.what) + " on " + name);
            const auto context = MakeOpenGLContext(family);
            ASSERT_TRUE(context);
            COwnedPtr<s_shader> builder = MakeBuilder(row.stage, row.program, row.version);
            row.declare(builder);
            const COpenGLShader shader(context.get(), std::move(builder), StatesOf(row));
            ASSERT_TRUE(shader.Handle());
            // A build that records no failed checks can only say that a row was refused.
            const std::string expected = row.refusal.empty() || g_cRecordsFailedChecks ? row.refusal : "refused";
            for (const OPTIMIZER_LEVEL level : g_cLevels)
                EXPECT_EQ(CompileThroughEntry(shader, family, level), expected) << "level " << static_cast<int>(level);
        }
    }
}

// The sample shaders of the driver, with most of the state that a program binary carries, compile at every width that the
// pixel stage allows.
TEST(OpenGLKernels, SampleShadersCompileThroughTheEntry)
{
    for (const SHADER_TYPE stage : g_cAllStages)
    {
        for (const auto& [family, name] : g_cFamilies)
        {
            SCOPED_TRACE(std::to_string(static_cast<int>(stage)) + " on " + name);
            const auto context = MakeOpenGLContext(family);
            const COpenGLShader shader(context.get(), MakeSampleBuilder(stage));
            ASSERT_TRUE(shader.Handle());
            for (const OPTIMIZER_LEVEL level : g_cLevels)
                EXPECT_EQ(CompileThroughEntry(shader, family, level), "") << "level " << static_cast<int>(level);
        }
    }
}

// Where the model lays out no payload for a kernel, the run is left out; every row still computes on some generation.
TEST(OpenGLKernels, EveryStageComputesWhatItsILComputes)
{
    constexpr std::string_view g_cNotDelivered = "the machine stops: not delivered: ";
    for (const SProgramRow& row : g_cRows)
    {
        if (!row.refusal.empty() || !row.isComputed)
            continue;
        uint32_t computed = 0;
        for (const auto& [family, name] : g_cFamilies)
        {
            for (const OPTIMIZER_LEVEL level : g_cLevels)
            {
                // The model runs pixel threads of eight lanes only.
                for (const uint32_t width : row.stage == SHADER_TYPE::COMPUTE ? std::vector{8u, 16u} : std::vector{8u})
                {
                    SCOPED_TRACE(std::string(row.what) + " on " + name + ", level " + std::to_string(static_cast<int>(level)) +
                                 ", width " + std::to_string(width));
                    SKernelCheck check;
                    check.shader = SCheckedShader::FromOpenGL(row.stage, row.program, row.declare, StatesOf(row));
                    check.shader.openGLVersion = row.version;
                    check.family = family;
                    check.level = level;
                    check.width = width;
                    CKernelModel model;
                    const std::string difference = CheckKernel(check, &model).difference;
                    if (difference.starts_with(g_cNotDelivered))
                        continue;
                    EXPECT_EQ(difference, "");
                    ++computed;
                }
            }
        }
        EXPECT_NE(computed, 0u) << row.what;
    }
}

/// A quad hull whose six tessellation factors share two patch constants: the edges U = 0, V = 0, U = 1, V = 1 in the
/// channels of 0 and the inside factors U and V in 1.x and 1.y; without `hasInsideV` the V inside factor is missing.
void DeclareQuadHull(const COwnedPtr<s_shader>& builder, bool hasInsideV, uint32_t controlPoints = 4, uint32_t inside = 1)
{
    auto& shader = As<CHullShaderIfc>(builder);
    shader.DeclareInput(0, USAGE::POSITION, XYZW);
    shader.DeclareInputSignature(0, USAGE::POSITION, XYZW);
    shader.DeclareOutput(0, USAGE::POSITION, 0, XYZW);
    shader.DeclareOutputSignature(0, USAGE::POSITION, XYZW);
    constexpr std::pair<USAGE, SHADER_MASK> factors[] = {{USAGE::TESS_QUAD_EDGE_U_ZERO, X}, {USAGE::TESS_QUAD_EDGE_V_ZERO, Y},
                                                         {USAGE::TESS_QUAD_EDGE_U_ONE, Z},  {USAGE::TESS_QUAD_EDGE_V_ONE, W},
                                                         {USAGE::TESS_QUAD_INSIDE_U, X},    {USAGE::TESS_QUAD_INSIDE_V, Y}};
    for (uint32_t factor = 0; factor < std::size(factors) - (hasInsideV ? 0 : 1); ++factor)
    {
        const uint32_t number = factor < 4 ? 0 : inside;
        shader.DeclarePatchConstant(number, factors[factor].first, factors[factor].second);
        shader.DeclarePatchConstantSignature(number, factors[factor].first, factors[factor].second);
    }
    shader.DeclareInputControlPointCount(controlPoints);
    shader.DeclareOutputControlPointCount(controlPoints);
    shader.DeclareOutputControlPointID();
}

/// The quad hull's program: the edges, then the inside factors U and V.
std::string QuadHullProgram(std::string_view edges, std::string_view inside)
{
    return "MUL o0, v0{output_control_point_id.x}, l(2.0)\nMOV output_patch_constant0, l(" + std::string(edges) +
           ")\nMOV output_patch_constant1.xy, l(" + std::string(inside) + ", 0.0, 0.0)\nEND";
}

/// Factors from the first two control points: the edges scaled, the inside factors swapped, so that the factors differ
/// from patch to patch and span both sides of 1.0 and the checks' limits.
constexpr const char* g_cDrawnQuadFactors = R"(
        MUL o0, v0{output_control_point_id.x}, l(2.0)
        MUL output_patch_constant0, v0{0}, l(3.0, 2.0, 4.0, 1.0)
        MOV output_patch_constant1.xy, v0{1}.yxzw
        END)";

constexpr const char* g_cDrawnQuadFactorsAfterABarrier = R"(
        MUL o0, v0{output_control_point_id.x}, l(2.0)
        SYNC control(1)
        MUL output_patch_constant0, v0{0}, l(3.0, 2.0, 4.0, 1.0)
        MOV output_patch_constant1.xy, v0{1}.yxzw
        END)";

// An OpenGL control-point program writes the patch header itself, as its key says: the second inside factor may go into
// the first edge too, the last two edges may swap, small inside factors may be raised (LoomA to LoomC ask for it) and the
// factor checks (LoomC) check for the domain and partitioning that the key gives; the key may also ask for the pipeline's
// factors, which the program must map all six of. The model works the header out from the patch constants and the key.
TEST(OpenGLKernels, HullPatchHeadersFollowTheKey)
{
    using enum SCompilerInputStateHullShaderOpenGL::HULL_FLAG;
    struct SHullRow
    {
        const char* what;
        std::string program;
        Declare declare;
    };
    const auto quad = [](auto& builder) { DeclareQuadHull(builder, true); };
    const SHullRow shaders[] = {
        {"a triangle", g_cHullProgram, DeclareHull},
        {"a quad of small inside factors", QuadHullProgram("3.0, 5.0, 7.0, 9.0", "1.0, 0.5"), quad},
        {"a quad of small factors", QuadHullProgram("3.0, 3.0, 3.0, 3.0", "3.0, 3.0"), quad},
        {"a quad of inside factors past the edges", QuadHullProgram("1.0, 2.0, 3.0, 1.5", "20.0, 13.0"), quad},
        // Five factors: the inside factor U of 1.0 is not raised.
        {"a quad without its V inside factor", QuadHullProgram("3.0, 5.0, 7.0, 9.0", "1.0, 0.5"),
         [](auto& builder) { DeclareQuadHull(builder, false); }},
        {"a quad of inside factors in patch constant 31",
         "MUL o0, v0{output_control_point_id.x}, l(2.0)\nMOV output_patch_constant0, l(3.0, 5.0, 7.0, 9.0)\n"
         "MOV output_patch_constant31.xy, l(1.0, 0.5, 0.0, 0.0)\nEND",
         [](auto& builder) { DeclareQuadHull(builder, true, 4, 31); }},
        // Factors that differ from patch to patch, from the control points.
        {"a quad of drawn factors", g_cDrawnQuadFactors, quad},
        {"a quad of drawn factors in one thread", g_cDrawnQuadFactors, [](auto& builder) { DeclareQuadHull(builder, true, 2); }},
        // A barrier makes the control points of a patch run on two threads, which read the factors back.
        {"a quad of drawn factors on two threads", g_cDrawnQuadFactorsAfterABarrier, quad},
    };
    struct SKeyRow
    {
        const char* what;
        std::vector<SCompilerInputStateHullShaderOpenGL::HULL_FLAG> flags;
        /// The domain and the partitioning that the vec4 path's factor checks take.
        std::array<uint32_t, 2> checked = {0, 0};
    };
    const SKeyRow keys[] = {
        {"no key bits", {}},
        {"the second inside factor in the first edge too", {SHARES_INSIDE_FACTOR}},
        {"the last two edges swapped", {SWAPS_EDGE_FACTORS}},
        {"both substitutions", {SHARES_INSIDE_FACTOR, SWAPS_EDGE_FACTORS}},
        {"small inside factors raised", {ADJUSTS_FACTORS}},
        {"checks for quads of odd partitioning", {}, {0, 2}},
        {"checks for quads of even partitioning", {}, {0, 3}},
        {"checks for triangles of integer partitioning", {}, {1, 0}},
        {"checks for triangles of odd partitioning", {}, {1, 2}},
        {"checks for triangles of even partitioning", {}, {1, 3}},
        {"no checks for powers of two", {}, {0, 1}},
        {"no checks for isolines", {}, {2, 0}},
        {"every bit", {SHARES_INSIDE_FACTOR, SWAPS_EDGE_FACTORS, ADJUSTS_FACTORS}, {1, 3}},
    };
    for (const SHullRow& shader : shaders)
    {
        for (const SKeyRow& key : keys)
        {
            for (const auto& [family, name] : g_cFamilies)
            {
                for (const OPTIMIZER_LEVEL level : g_cLevels)
                {
                    SCOPED_TRACE(std::string(shader.what) + ", " + key.what + " on " + name + ", level " +
                                 std::to_string(static_cast<int>(level)));
                    SOpenGLStates states;
                    for (const auto flag : key.flags)
                        states.hull.HullFlags[flag] = 1;
                    SKernelCheck check;
                    check.shader = SCheckedShader::FromOpenGL(SHADER_TYPE::HULL, shader.program, shader.declare, states);
                    check.state.hull.factorAdjustment[0] = key.checked[0];
                    check.state.hull.factorAdjustment[1] = key.checked[1];
                    check.family = family;
                    check.level = level;
                    CKernelModel model;
                    EXPECT_EQ(CheckKernel(check, &model).difference, "");
                }
            }
        }
    }
}

// Where the key asks for the pipeline's tessellation factors, the payload carries them and the patch constants that the six
// factors map to start with them (the program may write over them); a program that maps fewer than six is refused. The
// factors reach the header as the key places and adjusts them.
TEST(OpenGLKernels, HullPipelineFactorsStartThePatchConstants)
{
    using enum SCompilerInputStateHullShaderOpenGL::HULL_FLAG;
    const auto quad = [](auto& builder) { DeclareQuadHull(builder, true); };
    struct SRow
    {
        const char* what;
        std::string program;
        Declare declare;
        std::vector<SCompilerInputStateHullShaderOpenGL::HULL_FLAG> flags;
        bool isRefused = false;
    };
    const std::string noFactors = "MUL o0, v0{output_control_point_id.x}, l(2.0); END";
    const std::string edgesOnly =
        "MUL o0, v0{output_control_point_id.x}, l(2.0); MOV output_patch_constant0, l(3.0, 5.0, 7.0, 9.0); END";
    const std::string edgesOnTwoThreads = "MUL o0, v0{output_control_point_id.x}, l(2.0); SYNC control(1)\n"
                                          "MOV output_patch_constant0, l(3.0, 5.0, 7.0, 9.0); END";
    const SRow rows[] = {
        {"a quad that writes no factor", noFactors, quad, {}},
        {"a quad that writes its edges", edgesOnly, quad, {}},
        {"a quad that writes no factor, placed, swapped and raised",
         noFactors,
         quad,
         {SHARES_INSIDE_FACTOR, SWAPS_EDGE_FACTORS, ADJUSTS_FACTORS}},
        {"a quad that writes its edges, placed, swapped and raised",
         edgesOnly,
         quad,
         {SHARES_INSIDE_FACTOR, SWAPS_EDGE_FACTORS, ADJUSTS_FACTORS}},
        {"a quad that writes its edges on two threads", edgesOnTwoThreads, quad, {SWAPS_EDGE_FACTORS}},
        {"a quad without its V inside factor", edgesOnly, [](auto& builder) { DeclareQuadHull(builder, false); }, {}, true},
        {"a triangle", g_cHullProgram, DeclareHull, {}, true},
    };
    for (const SRow& row : rows)
    {
        for (const auto& [family, name] : g_cFamilies)
        {
            for (const OPTIMIZER_LEVEL level : g_cLevels)
            {
                SCOPED_TRACE(std::string(row.what) + " on " + name + ", level " + std::to_string(static_cast<int>(level)));
                SOpenGLStates states;
                states.hull.HullFlags[OUTPUT_COUNT_FOLLOWS_INPUT] = 1;
                for (const auto flag : row.flags)
                    states.hull.HullFlags[flag] = 1;
                SKernelCheck check;
                check.shader = SCheckedShader::FromOpenGL(SHADER_TYPE::HULL, row.program, row.declare, states);
                check.family = family;
                check.level = level;
                CKernelModel model;
                const std::string difference = CheckKernel(check, &model).difference;
                if (row.isRefused)
                    EXPECT_TRUE(difference.starts_with("not compiled")) << difference;
                else
                    EXPECT_EQ(difference, "");
            }
        }
    }
}

} // namespace
} // namespace TARN::Test
