/*
 * Wraps a random program's text into a whole shader and runs it through the kernel check.
 * RandomShaderText puts a prologue before the program and END after it; MakeRandomShader declares
 * the registers and assembles that text; CheckRandomKernel repeats the check over several draws of
 * data. The register constants must cover what the program text names, since the declarations come
 * from them and not from the text.
 */
#include "tests/support/il/random_kernel.h"

#include "compiler/shader/stages/pixel_shader.h"
#include "tests/support/il/il_text.h"

#include <regex>

namespace TARN::Test
{
namespace
{

/// The registers of the programs: v0 to v3, o0 to o7, r0 to r33 with the arrays r32 and r33 of four elements, and cb0.
constexpr uint32_t g_cTemporaries = 34;
constexpr uint32_t g_cInputs = 4;
constexpr uint32_t g_cOutputs = 8;
constexpr uint32_t g_cFirstArray = 32;
constexpr uint32_t g_cArrays = 2;
constexpr uint32_t g_cArrayLength = 4;
/// A pixel shader reads its inputs through temporaries from here on.
constexpr uint32_t g_cFirstInputCopy = g_cTemporaries;

std::string Register(const char* file, uint32_t number)
{
    return file + std::to_string(number);
}

} // namespace

std::string RandomShaderText(const std::string& program, SHADER_TYPE stage)
{
    std::string text;
    for (uint32_t number = 0; number < g_cOutputs; ++number)
        text += "MOV " + Register("o", number) + ", l(0)\n";
    if (stage != SHADER_TYPE::PIXEL)
        return text + program + "\nEND";
    std::string body = program;
    for (uint32_t number = 0; number < g_cInputs; ++number)
    {
        const std::string input = Register("v", number);
        const std::string copy = Register("r", g_cFirstInputCopy + number);
        // An input of 1.3 becomes 5.2, then 5, and stays 5; one of -0.5 becomes -2, whose low
        // three bits give 6.
        text += "MUL " + copy + ", " + input + ", l(4.0)\nF32_TO_I32 " + copy + ", " + copy + "\nAND " + copy + ", " + copy +
                ", l(7)\n";
        // The word boundaries let v1 match in "v1.x" but not in "v10". Only the body is rewritten,
        // so the prologue still reads the real inputs.
        body = std::regex_replace(body, std::regex("\\b" + input + "\\b"), copy);
    }
    return text + body + "\nEND";
}

SCheckedShader MakeRandomShader(const std::string& program, SHADER_TYPE stage)
{
    return SCheckedShader::FromIL(stage, [text = RandomShaderText(program, stage), stage](CShader& shader) {
        for (uint32_t number = 0; number < g_cInputs; ++number)
        {
            if (auto* pixel = CPixelShader::From(shader))
                pixel->DeclareInput(number, SHADER_USAGE::NONE, 0, SHADER_MASK::XYZW,
                                    SHADER_INTERPOLATION_MODE::LINEAR_NO_PERSPECTIVE);
            else
                shader.DeclareInput(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
        }
        for (uint32_t number = 0; number < g_cOutputs; ++number)
        {
            if (stage == SHADER_TYPE::PIXEL)
                shader.DeclareOutput(number, SHADER_USAGE::PRIMARY_COLOR, number, SHADER_MASK::XYZW);
            else
                shader.DeclareOutput(number, number == 0 ? SHADER_USAGE::POSITION : SHADER_USAGE::NONE, 0, SHADER_MASK::XYZW);
        }
        // The input copies r34 to r37 lie past the program's own registers, so a pixel shader
        // declares 38.
        shader.DeclareTemporaryRegisters(g_cTemporaries + (stage == SHADER_TYPE::PIXEL ? g_cInputs : 0));
        for (uint32_t array = 0; array < g_cArrays; ++array)
            shader.DeclareIndexedTemporaryArray(g_cFirstArray + array, g_cArrayLength);
        shader.DeclareConstantBufferUsed(0);
        return AssembleInto(shader, text);
    });
}

// Returns the first difference found and skips the remaining draws; empty means that every draw
// agreed.
std::string CheckRandomKernel(SKernelCheck check, const std::string& program, SHADER_TYPE stage, uint32_t seed, uint32_t draws,
                              const std::function<std::unique_ptr<IMachineModel>()>& makeModel)
{
    check.shader = MakeRandomShader(program, stage);
    check.drawsIntegers = true;
    for (uint32_t draw = 0; draw < draws; ++draw)
    {
        // Neighbouring seeds share no data while `draws` stays the same: with 4 draws, seed 3
        // takes 12 to 15 and seed 4 takes 16 to 19.
        check.seed = seed * draws + draw;
        const std::unique_ptr<IMachineModel> model = makeModel();
        if (std::string difference = CheckKernel(check, model.get()).difference; !difference.empty())
            return difference;
    }
    return {};
}

} // namespace TARN::Test
