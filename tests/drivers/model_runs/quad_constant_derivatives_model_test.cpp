// The derivatives of values that are the same in every pixel of a quad: a flat input, a constant, a literal. Each is 0 (NaN
// for an infinite or NaN value) whatever the other lanes hold, including where the compile keeps several such values in the
// channels of one register. Run on the kernel model against the IL evaluator on every generation, width and level.
#include "tests/support/compiler/test_target.h"
#include "tests/support/frontends/d3d10_assembler.h"
#include "tests/support/kernel/kernel_check.h"
#include "tests/support/model/threads/kernel_model.h"

#include <gtest/gtest.h>

#include <string>

namespace TARN::Test
{
namespace
{

using enum RENDER_CORE_FAMILY;

/// The six forms, each into an output of its own.
constexpr const char* g_cForms[] = {"deriv_rtx",        "deriv_rty",      "deriv_rtx_coarse",
                                    "deriv_rty_coarse", "deriv_rtx_fine", "deriv_rty_fine"};

/// What a row's derivatives read; `D` stands for the form and `rN` for its result, which a float add then reads. v0 is
/// flat, v1 interpolated; cb0 holds constants and t0 is a buffer.
struct SQuadConstantRow
{
    const char* what;
    const char* body;
};

constexpr SQuadConstantRow g_cRows[] = {
    {"a flat input read whole", "D rN, v0"},
    {"a flat input by channel", "D rN.x, v0.x; D rN.y, v0.y; D rN.z, v0.z; D rN.w, v0.w"},
    {"a flat input by swizzle", "mov rN, v1; D rN.xyw, v0.zwzx"},
    {"a flat input moved into a temporary first", "mov r7, v0; D rN, r7.wzyx"},
    {"a value computed from a flat input", "ftoi r7, v0; itof r7, r7; D rN, r7.yxwz"},
    {"a constant", "D rN, cb0[1].zxyw"},
    {"a literal", "D rN, l(1.5, -2.0, 0x7f800000, 0x7fc00000)"},
    {"a uniform value that addresses a load", "add r7, cb0[0], cb0[1].yxwz; D rN, r7; ftou r6, rN; ld rN, r6.wzyx, t0"},
};

std::string ShaderOf(const SQuadConstantRow& row)
{
    std::string text = "ps_5_0; dcl_constant_buffer cb0[2]; dcl_input_ps.mode(1) v0.xyzw; dcl_input_ps.mode(2) v1.xyzw;"
                       "dcl_resource.mode(1) t0, 0x5555;";
    for (uint32_t form = 0; form < std::size(g_cForms); ++form)
        text += "dcl_output o" + std::to_string(form) + ".xyzw;";
    text += "dcl_temps 8;";
    for (uint32_t form = 0; form < std::size(g_cForms); ++form)
    {
        std::string body = row.body;
        for (size_t at = body.find('D'); at != std::string::npos; at = body.find('D', at))
            body.replace(at, 1, g_cForms[form]);
        for (size_t at = body.find("rN"); at != std::string::npos; at = body.find("rN", at))
            body.replace(at, 2, "r" + std::to_string(form));
        text += body + "; add o" + std::to_string(form) + ", r" + std::to_string(form) + ", l(1.0, 1.0, 1.0, 1.0);";
    }
    return text + "ret";
}

TEST(QuadConstantDerivatives, AreZeroOnEveryTarget)
{
    constexpr std::pair<uint32_t, bool> g_cWidths[] = {{8, false}, {16, false}, {16, true}};
    for (const SQuadConstantRow& row : g_cRows)
    {
        const SD3D10Shader shader = AssembleD3D10(ShaderOf(row));
        for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
            for (const auto& [width, continues] : g_cWidths)
                for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_3})
                {
                    // LoomA and LoomB compile no wide kernel at the lowest level.
                    if (width != 8 && level == OPTIMIZER_LEVEL::LEVEL_0 && family < LOOM_C)
                        continue;
                    for (const bool drawsEdgeValues : {false, true})
                    {
                        SCOPED_TRACE(testing::Message()
                                     << row.what << ", " << GetGenerationName(family) << ", " << width << " lanes"
                                     << (continues ? " continued" : "") << ", level " << static_cast<uint32_t>(level)
                                     << (drawsEdgeValues ? ", edge values" : ""));
                        SKernelCheck check;
                        check.family = family;
                        check.width = width;
                        check.continuesFromSimd8 = continues;
                        check.level = level;
                        check.seed = drawsEdgeValues ? 2 : 1;
                        check.drawsEdgeValues = drawsEdgeValues;
                        check.shader = SCheckedShader::FromD3D10(shader);
                        CKernelModel model;
                        EXPECT_EQ(CheckKernel(check, &model).difference, "");
                    }
                }
    }
}

} // namespace
} // namespace TARN::Test
