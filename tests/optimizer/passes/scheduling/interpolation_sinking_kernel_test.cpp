// Pixel shaders whose conversions with a rounding of their own read interpolated inputs, compiled at the level where the
// plane evaluations move to their readers: no evaluation may end up between the writes of the control register that set
// the conversion's rounding and restore the default, where it would round as the conversion does.
#include "compiler/shader/stages/pixel_shader.h"
#include "tests/support/compiler/test_target.h"
#include "tests/support/il/text/il_text.h"
#include "tests/support/kernel/kernel_check.h"
#include "tests/support/model/threads/kernel_model.h"
#include "tests/support/native/kernel_printer.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace TARN
{
namespace
{

using namespace Test;

/// The rounding field of the control register.
constexpr uint32_t g_cRoundingField = 0x30;

/// The first plane evaluation in the code that runs under a rounding other than the default; empty when there is none. A
/// bracket opens with an OR into the control register and closes with the AND that clears the rounding field.
std::string FindBracketedPlane(const std::string& listing)
{
    std::istringstream lines(listing);
    bool isInBracket = false;
    for (std::string line; std::getline(lines, line);)
    {
        const size_t operands = line.find(" cr0:ud cr0:ud 0x");
        if (operands != std::string::npos)
        {
            const uint32_t mask = static_cast<uint32_t>(std::stoul(line.substr(operands + 15), nullptr, 16));
            if (line.starts_with("or ") && (mask & g_cRoundingField) != 0)
                isInBracket = true;
            else if (line.starts_with("and ") && (mask & g_cRoundingField) == 0)
                isInBracket = false;
        }
        if (isInBracket && line.find("plane ") != std::string::npos)
            return line;
    }
    return "";
}

/// A shader and the last generation on which the model runs it.
struct SBracketedProgram
{
    const char* text;
    RENDER_CORE_FAMILY lastRun;
};

TEST(InterpolationSinkingKernels, NoPlaneEvaluationRunsUnderAConversionsRounding)
{
    using enum RENDER_CORE_FAMILY;
    // LoomC and LoomD divide doubles in a macro whose seed the model has no meaning for.
    const SBracketedProgram programs[] = {
        {"F32_TO_F16_RTZ r0, v0; F16_TO_F32 o0, r0", LOOM_D},
        {"F32_TO_F16_RTN r0.xy, v0.zw; F16_TO_F32 o0, r0.xyxy", LOOM_D},
        {"DIV_F64 r0, v0, v0.zwxy; MOV o0, r0", LOOM_B},
    };
    for (const SBracketedProgram& program : programs)
    {
        for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
        {
            SCOPED_TRACE(testing::Message() << GetGenerationName(family) << ": " << program.text);
            SKernelCheck check;
            check.family = family;
            check.level = OPTIMIZER_LEVEL::LEVEL_3;
            check.shader = SCheckedShader::FromIL(SHADER_TYPE::PIXEL, [&](CShader& shader) {
                static_cast<CPixelShader&>(shader).DeclareInput(0, SHADER_USAGE::NONE, 0, SHADER_MASK::XYZW,
                                                                SHADER_INTERPOLATION_MODE::LINEAR);
                shader.DeclareOutput(0, SHADER_USAGE::PRIMARY_COLOR, 0, SHADER_MASK::XYZW);
                shader.DeclareTemporaryRegisters(1);
                return AssembleInto(shader, std::string(program.text) + "; END");
            });
            std::vector<uint8_t> code;
            ASSERT_EQ(CompileKernel(check, nullptr, nullptr, nullptr, &code), "");
            const std::string listing = PrintCode(code, MakePlatform(family), true);
            EXPECT_NE(listing.find("plane "), std::string::npos) << listing;
            EXPECT_EQ(FindBracketedPlane(listing), "") << listing;
            if (family <= program.lastRun)
            {
                CKernelModel model;
                EXPECT_EQ(CheckKernel(check, &model).difference, "");
            }
        }
    }
}

} // namespace
} // namespace TARN
