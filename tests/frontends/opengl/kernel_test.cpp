// Small OpenGL programs of every stage, with the state that only OpenGL gives, through the OpenGL entry on every generation
// at the lowest and the highest optimizer level; where the model of the machine has the stage, the kernels compute what
// the IL computes.
#include "support/failed_check.h"
#include "tests/support/frontends/opengl_driver.h"
#include "tests/support/il/il_text.h"
#include "tests/support/kernel_check.h"
#include "tests/support/model/kernel_model.h"

#include <gtest/gtest.h>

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

constexpr const char* g_cComputeProgram =
    "SHL r0.x, thread_id.x, l(2); ADD_I32 r1.x, r0.x, l(7); STORE_RAW u1.x, r0.x, r1.x; END";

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
    {"vertex window position", SHADER_TYPE::VERTEX, g_cVertexProgram, [](auto& builder) { DeclareVertex(builder, USAGE::NONE); },
     [](SOpenGLStates& states) { states.vertex.VertexAddsTextureCoordinate = 1; }, "", false},
    {"vertex user clip planes", SHADER_TYPE::VERTEX, "MAD o0, v0, c0, v1; MOV o1, v1; MUL o2, v0, l(-1.0); END",
     DeclareClipDistances, [](SOpenGLStates& states) { states.vertex.OutputEntryMask = 0x05; }, "", false},
    {"geometry", SHADER_TYPE::GEOMETRY, g_cGeometryProgram, DeclareGeometry, {}},
    {"geometry colour clamp", SHADER_TYPE::GEOMETRY, g_cGeometryProgram, DeclareGeometry,
     [](SOpenGLStates& states) { states.geometry.GeometryFlag = 1; }},
    {"hull", SHADER_TYPE::HULL, g_cHullProgram, DeclareHull, {}},
    {"hull patch constants written in parts",
     SHADER_TYPE::HULL,
     "MUL o0, v0{output_control_point_id.x}, l(2.0); MOV output_patch_constant4.xy, l(1.0, 2.0, 0.0, 0.0)\n"
     "MOV output_patch_constant5.w, l(7.0); ADD output_patch_constant5.x, output_patch_constant4.y, l(0.5)\n"
     "MOV output_patch_constant0.x, l(4.0); MOV output_patch_constant1.x, l(3.0); MOV output_patch_constant2.x, l(2.0)\n"
     "MOV output_patch_constant3.x, l(5.0); MOV output_patch_constant5.yz, output_patch_constant5.wwxx; END",
     DeclarePartialPatchConstants,
     {}},
    {"domain", SHADER_TYPE::DOMAIN_SHADER, g_cDomainProgram, DeclareDomain, {}},
    {"domain colour clamp", SHADER_TYPE::DOMAIN_SHADER, g_cDomainProgram, DeclareDomain,
     [](SOpenGLStates& states) { states.domain.DomainFlag = 1; }},
    {"pixel", SHADER_TYPE::PIXEL, g_cPixelProgram, DeclarePixel, {}},
    {"pixel colour clamp", SHADER_TYPE::PIXEL, g_cPixelProgram, DeclarePixel,
     [](SOpenGLStates& states) { states.pixel.PixelClampsColors = 1, states.pixel.PixelColorClampMask = 0x01; }},
    {"pixel shading phase",
     SHADER_TYPE::PIXEL,
     "END",
     DeclareShadingPhase,
     {},
     "src/drivers/pixel_driver.cpp: the kernel has no place for the shading phases of a pixel program"},
    {"compute", SHADER_TYPE::COMPUTE, g_cComputeProgram, DeclareCompute, {}},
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
            COwnedPtr<s_shader> builder = MakeBuilder(row.stage, row.program);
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

// Where the model lays out no payload for a kernel (the vec4 geometry threads before LoomC and their rotated-vertex
// variant), the run is left out; every row still computes on some generation.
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

} // namespace
} // namespace TARN::Test
