// Runs pixel shaders on one fixed set of inputs, constants and textures.
#pragma once

#include "tests/support/frontends/d3d9_translation.h"
#include "tests/support/il/evaluator/evaluator.h"
#include "tests/support/il/text/il_text.h"

#include <gtest/gtest.h>

namespace TARN::Test
{

// The IL registers of the versions before 3.0.
inline constexpr uint32_t g_cDiffuse = 2;
inline constexpr uint32_t g_cTexCoord0 = 5;
inline constexpr uint32_t g_cDepth = 7;
// The rows of the constant buffer on the default family.
inline constexpr uint32_t g_cFirstIntRow = 256;
// Leaves 32 rows, 256 to 287, from the first integer row up to this one.
inline constexpr uint32_t g_cFirstBoolRow = 288;

using Vector = std::array<float, 4>;

inline SILValue ValueOf(const Vector& vector)
{
    // Copies the bits unchanged, so -0 and NaN survive; it compiles only while both types have the
    // same size.
    return std::bit_cast<SILValue>(vector);
}

/// Every texture holds its own coordinates: a sample returns them as they are after projection, with the sampler's number in
/// eighths as alpha.
inline SILValue SampleIdentityTexture(const SILAccess& access)
{
    const SILValue& at = access.values.front();
    // Only a projected sample divides: (0.5, 0.25, 0.125, 2) at sampler 3 gives (0.25, 0.125,
    // 0.0625, 0.375), and a plain one keeps 0.5, 0.25, 0.125.
    const float divisor = access.opcode == IL_OPCODE::SAMPLE_PROJ ? at.Float(3) : 1;
    return SILValue::Floats(at.Float(0) / divisor, at.Float(1) / divisor, at.Float(2) / divisor,
                            static_cast<float>(access.bindings.back().number) / 8);
}

inline SILEnvironment MakePixelEnvironment()
{
    SILEnvironment environment;
    environment.inputs = {
        {g_cDiffuse, ValueOf({0.25f, 0.5f, 0.75f, 1})},    {g_cDiffuse + 1, ValueOf({0.5f, 0.25f, 0.125f, 0.75f})},
        {g_cTexCoord0, ValueOf({0.5f, 0.25f, 0.125f, 2})}, {g_cTexCoord0 + 1, ValueOf({0.25f, 0.125f, 0.5f, 0.25f})},
        {g_cTexCoord0 + 2, ValueOf({0, 1, 2, 0.5f})},      {g_cTexCoord0 + 3, ValueOf({1, 0, -2, 4})}};
    std::vector<SILValue>& constants = environment.constantBuffers[0];
    constants = {ValueOf({0.5f, 0.5f, 0.25f, 0}), ValueOf({1, 0.5f, 0, 0.25f}), ValueOf({0.125f, 0.25f, 0.5f, 0.75f}),
                 ValueOf({-1, 2, -3, 4})};
    // Has to follow the assignment, which leaves the vector four rows long. Growing it to 292 rows
    // makes the integer rows and the first four boolean rows exist.
    constants.resize(g_cFirstBoolRow + 4);
    environment.respond = SampleIdentityTexture;
    return environment;
}

/// Also checks that the IL passes accept the program and leave its results alone.
inline SILResult RunPixelShader(const std::string& text, const SD3D9TestSetup& setup = {},
                                const SILEnvironment& environment = MakePixelEnvironment())
{
    const CD3D9Translation translation(text, setup);
    if (!translation.Succeeded())
    {
        // The ASSERT macros need a function that returns void, so the failure is recorded by hand
        // and an empty result goes back to the caller.
        ADD_FAILURE() << "not translated: " << text;
        return {};
    }
    // Must run before Prepare: the evaluation after it is compared with this one, which would
    // prove nothing if both saw the prepared program.
    const SILResult result = EvaluateIL(translation.GetShader(), environment);
    EXPECT_TRUE(translation.Prepare().Succeeded()) << text;
    EXPECT_EQ(EvaluateIL(translation.GetShader(), environment), result) << text;
    return result;
}

// One shader body and the color expected in output 0.
struct SColorCase
{
    std::string text;
    Vector color;
};

inline void ExpectColors(const std::string& prologue, std::initializer_list<SColorCase> cases, const SD3D9TestSetup& setup = {},
                         const SILEnvironment& environment = MakePixelEnvironment())
{
    for (const auto& [text, color] : cases)
    {
        // The joining semicolon is added here, so a prologue comes without one at its end. Each
        // case is translated and evaluated as a program of its own.
        SILResult result = RunPixelShader(prologue + ";" + text, setup, environment);
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
            EXPECT_NEAR(result.outputs[0].Float(channel), color[channel], 1e-6) << text << ": channel " << channel;
    }
}

inline void ExpectIL(const std::string& text, std::string_view il, const SD3D9TestSetup& setup = {})
{
    const CD3D9Translation translation(text, setup);
    // Leaves this function on failure, so that the shader of a failed translation is never
    // printed.
    ASSERT_TRUE(translation.Succeeded()) << text;
    // Compared before Prepare runs, so the expected text is what the translation itself gives.
    EXPECT_EQ(PrintIL(translation.GetShader().GetMainList()), CanonicalIL(il)) << text;
    EXPECT_TRUE(translation.Prepare().Succeeded()) << text;
}

// Checks only that translation under the default setup fails, not for which reason.
inline void ExpectRefused(std::initializer_list<std::string> texts)
{
    for (const std::string& text : texts)
        EXPECT_FALSE(CD3D9Translation(text).Succeeded()) << text;
}

} // namespace TARN::Test
