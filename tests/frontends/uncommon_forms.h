// Tables of rarely used forms of a token format, each taken through the whole compile on every generation at both swept
// levels and, where the model of the machine can run the kernel, compared with the IL evaluator.
#pragma once

#include "tests/support/compiler/test_target.h"
#include "tests/support/kernel/kernel_check.h"
#include "tests/support/model/threads/kernel_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace TARN::Test
{

enum class DRAWS : uint8_t
{
    FLOATS,
    INTEGERS,
    POSITIVE,
};

/// One item: the shader that uses it, and what the model is given.
struct SFormCase
{
    const char* item;
    std::string shader;
    DRAWS draws = DRAWS::FLOATS;
    /// Whether the model runs the kernel; otherwise it is only compiled.
    bool runs = true;
    /// Generations on which the kernel is only compiled, since the model does not have what it sends or reads.
    std::vector<RENDER_CORE_FAMILY> compiledOnlyOn = {};
};

inline constexpr OPTIMIZER_LEVEL g_cFormLevels[] = {OPTIMIZER_LEVEL::LEVEL_1, OPTIMIZER_LEVEL::LEVEL_0};

/// `makeShader` turns a row's text into the shader that a client hands over.
inline void ExpectComputesTheSame(std::span<const SFormCase> cases,
                                  const std::function<SCheckedShader(const std::string&)>& makeShader)
{
    for (const SFormCase& test : cases)
    {
        for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
        {
            for (const OPTIMIZER_LEVEL level : g_cFormLevels)
            {
                SCOPED_TRACE(std::string(test.item) + ", " + GetGenerationName(family) + ", level " +
                             std::to_string(static_cast<uint32_t>(level)));
                SKernelCheck check;
                check.family = family;
                check.level = level;
                check.shader = makeShader(test.shader);
                check.drawsIntegers = test.draws == DRAWS::INTEGERS;
                check.drawsPositive = test.draws == DRAWS::POSITIVE;
                // The texture coordinates of a Direct3D 9 pixel shader are interpolated with perspective.
                check.state.pixel.textureInterpolation = SHADER_INTERPOLATION_MODE::LINEAR;
                if (test.runs && std::ranges::find(test.compiledOnlyOn, family) == test.compiledOnlyOn.end())
                {
                    CKernelModel model;
                    EXPECT_EQ(CheckKernel(check, &model).difference, "");
                }
                else
                {
                    EXPECT_EQ(CompileKernel(check), "");
                }
            }
        }
    }
}

/// Gives a tessellation shader the signatures that a driver hands over with it, which place its control points and patch
/// constants: the first input register of each control point, `outputRegisters` output registers of each, the six factors
/// that the hull writes as its first patch constants, and further patch constants up to `patchConstants` in all.
inline void AddTessellationSignatures(SD3D10Shader& shader, uint32_t outputRegisters, uint32_t patchConstants)
{
    constexpr uint32_t g_cAllChannels = 0xF;
    shader.inputs.push_back({{0, 0, g_cAllChannels}, {}});
    for (uint32_t output = 0; output < outputRegisters; ++output)
        shader.outputs.push_back({{0, output, g_cAllChannels}, {}});
    // The factors' system-value names, as the hull declares them.
    constexpr uint32_t g_cFirstFactorName = 11;
    constexpr uint32_t g_cFactors = 6;
    for (uint32_t factor = 0; factor < g_cFactors; ++factor)
        shader.patchConstants.push_back({{g_cFirstFactorName + factor, factor, 1}, {}});
    for (uint32_t constant = g_cFactors; constant < patchConstants; ++constant)
        shader.patchConstants.push_back({{0, constant, g_cAllChannels}, {}});
}

/// A row whose compile is refused on the generations given, with a text that the refusal holds; elsewhere it compiles.
struct SRefusedForm
{
    const char* item;
    std::string shader;
    std::vector<RENDER_CORE_FAMILY> refusedOn;
    const char* refusal;
};

inline void ExpectRefused(std::span<const SRefusedForm> cases,
                          const std::function<SCheckedShader(const std::string&)>& makeShader)
{
    for (const SRefusedForm& test : cases)
    {
        for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
        {
            SCOPED_TRACE(std::string(test.item) + ", " + GetGenerationName(family));
            SKernelCheck check;
            check.family = family;
            check.shader = makeShader(test.shader);
            const std::string outcome = CompileKernel(check);
            if (std::ranges::find(test.refusedOn, family) == test.refusedOn.end())
            {
                EXPECT_EQ(outcome, "");
                continue;
            }
            EXPECT_NE(outcome, "");
            if constexpr (g_cRecordsFailedChecks)
            {
                EXPECT_NE(outcome.find(test.refusal), std::string::npos) << outcome;
            }
        }
    }
}

} // namespace TARN::Test
