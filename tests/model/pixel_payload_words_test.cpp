// The optional words of one register each that follow the end of a pixel thread's payload: the model places each where
// the driver does, so that the pushed constants and the inputs behind them lie where the kernel reads them, and a kernel
// that reads a word whose content the model does not know computes unknown values rather than wrong ones.
#include "tests/support/compiler/test_target.h"
#include "tests/support/frontends/d3d10_assembler.h"
#include "tests/support/frontends/opengl_driver.h"
#include "tests/support/kernel/kernel_check.h"
#include "tests/support/model/threads/kernel_model.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace TARN::Test
{
namespace
{

using enum SHADER_MASK;
using USAGE = SHADER_USAGE;

/// An OpenGL pixel program that scales an input into its first colour; `colours` colour outputs, and a position input
/// where it `declaresPosition`.
SCheckedShader OpenGLPixel(uint32_t colours, SOpenGLStates states, bool declaresPosition = false)
{
    std::string program = std::string("MAD o0, v1, l(2.0, -1.0, 3.0, 0.5), ") + (declaresPosition ? "v2.xyxy\n" : "l(0.25)\n");
    for (uint32_t colour = 1; colour < colours; ++colour)
        program += "MUL o" + std::to_string(colour) + ", v1, l(0.5)\n";
    const auto declare = [colours, declaresPosition](const COwnedPtr<s_shader>& builder) {
        auto& shader = As<CPixelShaderIfc>(builder);
        if (declaresPosition)
            shader.DeclareInput(2, USAGE::POSITION, 0, XYZW, SHADER_INTERPOLATION_MODE::LINEAR);
        shader.DeclareInput(1, USAGE::TEXTURE_COORDINATE, 0, XYZW, SHADER_INTERPOLATION_MODE::LINEAR);
        for (uint32_t colour = 0; colour < colours; ++colour)
            shader.DeclareOutput(colour, USAGE::PRIMARY_COLOR, colour, XYZW);
    };
    return SCheckedShader::FromOpenGL(SHADER_TYPE::PIXEL, program + "END", declare, states);
}

struct SWordRow
{
    const char* word;
    std::vector<RENDER_CORE_FAMILY> families;
    std::function<void(SKernelCheck&)> make;
    /// How the comparison ends: empty where the kernel computes what its IL computes, else the start of where the model
    /// stops.
    const char* stop = "";
};

const SWordRow g_cWordRows[] = {
    {"fog parameters of a Direct3D 10 shader",
     {RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_C},
     [](SKernelCheck& check) {
         check.shader = SCheckedShader::FromD3D10(
             AssembleD3D10("ps_5_0; dcl_constant_buffer cb0[1]; dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw;"
                           "mad o0, v0, cb0[0], v0; ret"));
         check.state.pixel.fog.isEnabled = 1;
     }},
    {"fog parameters of an OpenGL shader",
     {RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_C},
     [](SKernelCheck& check) {
         SOpenGLStates states;
         states.pixel.PixelGroupEnable = 1;
         check.shader = OpenGLPixel(1, states);
     }},
    {"the client's input word of an OpenGL shader that declares the position",
     {RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_C},
     [](SKernelCheck& check) { check.shader = OpenGLPixel(1, {}, true); }},
    {"the blend state of an OpenGL shader that prepares its outputs",
     {RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_C},
     [](SKernelCheck& check) {
         SOpenGLStates states;
         states.pixel.PixelInputFlag = 1;
         check.shader = OpenGLPixel(1, states, true);
     },
     // The kernel branches on the blend state, which the model does not know under any draw.
     "not compared: under every draw of inputs the machine stops: IF: channel 0 is steered by its bit of flag subregister "
     "f0.0, computed from a value that the model does not know"},
};

TEST(PixelPayloadWords, LaterRegistersLieWhereTheDriverPutsThem)
{
    for (const SWordRow& row : g_cWordRows)
    {
        for (const RENDER_CORE_FAMILY family : row.families)
        {
            SCOPED_TRACE(std::string(row.word) + " on " + GetGenerationName(family));
            SKernelCheck check;
            check.family = family;
            row.make(check);
            CKernelModel model;
            const std::string difference = CheckKernel(check, &model).difference;
            const std::string_view stop = row.stop;
            EXPECT_EQ(stop.empty() ? difference : difference.substr(0, stop.size()), stop);
        }
    }
}

} // namespace
} // namespace TARN::Test
