// Pixel inputs that the program never reads, compiled with unused inputs removed: the record that the client sets up the
// attributes from names only the inputs that stay declared, and the kernel has to find the read ones where the client puts
// them; a vertex kernel that reads its inputs through an index range has to find every one of them where the record has
// them fetched. Run on the kernel model against the IL evaluator on every generation, at the lowest and the highest level,
// with the input channels packed and not.
#include "tests/support/compiler/test_target.h"
#include "tests/support/frontends/d3d10_assembler.h"
#include "tests/support/frontends/d3d9_assembler.h"
#include "tests/support/kernel/kernel_check.h"
#include "tests/support/model/threads/kernel_model.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace TARN::Test
{
namespace
{

struct SUnusedInputsRow
{
    const char* what;
    const char* program;
    /// The input signature that the runtime hands over; empty for the one of the declarations.
    std::vector<SD3D11SignatureEntry> signature = {};
};

constexpr uint32_t g_cPositionValue = 1;

const SUnusedInputsRow g_cRows[] = {
    // The signature names inputs that the program does not declare: they are declared without channels.
    {"a position and a coordinate that only the signature names, before the read input",
     "ps_4_0; dcl_input_ps.mode(2) v2.xy; dcl_output o0.xyzw; mov o0, v2.xyxx; ret",
     {{{g_cPositionValue, 0, 0xF}, {}}, {{0, 1, 0xF}, {}}, {{0, 2, 0x3}, {}}}},
    {"inputs that only the signature names, before and after the read ones",
     "ps_4_0; dcl_input_ps.mode(2) v1.xyzw; dcl_input_ps.mode(4) v3.zw; dcl_output o0.xyzw; add o0, v1, v3.zwzw; ret",
     {{{0, 0, 0xF}, {}}, {{0, 1, 0xF}, {}}, {{0, 2, 0xF}, {}}, {{0, 3, 0xC}, {}}, {{0, 4, 0xF}, {}}}},
    // The pixel's w comes with the payload for a declared position, read or not.
    {"a declared position that the program does not read",
     "ps_4_0; dcl_input_ps_siv.mode(4) v0.xyzw, 1; dcl_input_ps.mode(2) v1.xy; dcl_output o0.xyzw; mov o0, v1.xyxy; ret"},
    {"unread inputs of other interpolation modes around the read ones",
     "ps_4_0; dcl_input_ps.mode(1) v0.x; dcl_input_ps.mode(3) v1.xyzw; dcl_input_ps.mode(4) v2.xy; dcl_input_ps.mode(2) v3.xyz;"
     "dcl_input_ps.mode(5) v4.zw; dcl_input_ps.mode(2) v5.xyzw; dcl_output o0.xyzw; mad o0, v1.wzyx, v3.xyzx, v5; ret"},
};

/// Runs the shader on the model at each generation, level, width and packing, with unused inputs removed. LoomA and LoomB
/// compile no sixteen-lane kernel at the lowest level.
void ExpectTheSameOnEveryCompile(const SCheckedShader& shader, bool drawsIntegers, std::initializer_list<uint32_t> widths)
{
    constexpr OPTIMIZER_LEVEL g_cLevels[] = {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_3};
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
        for (const OPTIMIZER_LEVEL level : g_cLevels)
            for (const uint32_t width : widths)
                for (const uint32_t packs : {0u, 1u})
                {
                    if (width == 16 && level == OPTIMIZER_LEVEL::LEVEL_0)
                        continue;
                    SCOPED_TRACE(testing::Message() << GetGenerationName(family) << ", level " << static_cast<uint32_t>(level)
                                                    << ", " << width << " lanes" << (packs ? ", packed" : ""));
                    SKernelCheck check;
                    check.family = family;
                    check.level = level;
                    check.width = width;
                    check.drawsIntegers = drawsIntegers;
                    // Direct3D 9 texture coordinates leave their interpolation to the pipeline.
                    check.state.pixel.textureInterpolation = SHADER_INTERPOLATION_MODE::LINEAR;
                    check.options = {{OPTION::REMOVE_UNUSED_INPUTS, 1}, {OPTION::PACK_INPUT_CHANNELS, packs}};
                    check.shader = shader;
                    CKernelModel model;
                    EXPECT_EQ(CheckKernel(check, &model).difference, "");
                }
}

TEST(UnusedInputs, EachReadPixelInputComesFromWhereTheRecordPutsIt)
{
    for (const SUnusedInputsRow& row : g_cRows)
    {
        SCOPED_TRACE(row.what);
        SD3D10Shader shader = AssembleD3D10(row.program);
        if (!row.signature.empty())
        {
            shader.inputs = row.signature;
            shader.outputs = shader.declaredOutputs;
        }
        ExpectTheSameOnEveryCompile(SCheckedShader::FromD3D10(shader), false, {8, 16});
    }
}

/// Vertex inputs read through index ranges, with declared inputs between and after them that the program reads only through
/// the ranges, or not at all.
constexpr const char* g_cVertexRows[] = {
    "vs_4_0; dcl_constant_buffer cb0[1]; dcl_input v0.xyzw; dcl_input v1.xyzw; dcl_input v2.xyzw; dcl_input v3.xyzw;"
    "dcl_input v4.xyzw; dcl_input v5.xyzw; dcl_input v6.xyzw; dcl_input v7.xyzw; dcl_input v8.xyzw;"
    "dcl_output_siv o0.xyzw, 1; dcl_output o1.xyzw; dcl_output o2.xyzw; dcl_output o3.xyzw; dcl_temps 1;"
    "dcl_index_range v1.xyzw, 6; dcl_index_range v7.xyzw, 2; mov o0, v0; mov r0.x, cb0[0].y; mov o1, v[r0.x + 1];"
    "mov o2, v2; mov r0.x, cb0[0].x; mov o3, v[r0.x + 7]; ret",
    "vs_4_0; dcl_constant_buffer cb0[1]; dcl_input v0.xyzw; dcl_input v1.xyzw; dcl_input v2.xyzw; dcl_input v3.xyzw;"
    "dcl_input v4.xyzw; dcl_input v5.xyzw; dcl_output_siv o0.xyzw, 1; dcl_output o1.xyzw; dcl_temps 1;"
    "dcl_index_range v2.xyzw, 2; mov r0.x, cb0[0].x; mov o0, v[r0.x + 2]; add o1, v1, v5; ret",
    // An indexed temporary kept in memory keeps the later generations on the vec4 path too.
    "vs_4_0; dcl_constant_buffer cb0[1]; dcl_input v0.xyzw; dcl_input v1.xyzw; dcl_input v2.xyzw; dcl_input v3.xyzw;"
    "dcl_input v4.xyzw; dcl_input v5.xyzw; dcl_output_siv o0.xyzw, 1; dcl_output o1.xyzw; dcl_temps 1;"
    "dcl_indexable_temp 0, 64, 4; dcl_index_range v2.xyzw, 2; mov r0.x, cb0[0].x; mov x0[r0.x + 0], v[r0.x + 2];"
    "mov o0, x0[r0.x + 0]; add o1, v1, v5; ret",
};

TEST(UnusedInputs, EachVertexInputComesFromWhereTheRecordFetchesIt)
{
    for (const char* program : g_cVertexRows)
    {
        SCOPED_TRACE(program);
        // The index is drawn as an integer, within the ranges.
        ExpectTheSameOnEveryCompile(SCheckedShader::FromD3D10(AssembleD3D10(program)), true, {8});
    }
}

/// Direct3D 9 inputs read at the loop counter, with inputs between that only the loop reads and others not read at all.
constexpr const char* g_cD3D9Rows[] = {
    "vs_3_0; dcl_position v0; dcl_texcoord0 v1; dcl_texcoord1 v2; dcl_texcoord2 v3; dcl_texcoord3 v4; dcl_position o0;"
    "dcl_texcoord0 o1; defi i0, 2, 0, 1, 0; mov o0, v0; mov r0, c0; loop aL, i0; add r0, r0, v[aL + 2]; endloop; mov o1, r0",
    "ps_3_0; dcl_texcoord0 v0; dcl_texcoord1 v1; dcl_texcoord2 v2; dcl_texcoord3 v3; defi i0, 2, 0, 1, 0; mov r0, c0;"
    "loop aL, i0; add r0, r0, v[aL + 1]; endloop; mov oC0, r0",
};

TEST(UnusedInputs, EachD3D9InputReadAtTheLoopCounterComesFromWhereTheRecordPutsIt)
{
    for (const char* program : g_cD3D9Rows)
    {
        SCOPED_TRACE(program);
        ExpectTheSameOnEveryCompile(SCheckedShader::FromD3D9(AssembleD3D9(program)), false, {8});
    }
}

} // namespace
} // namespace TARN::Test
