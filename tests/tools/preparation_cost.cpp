// Measures how the cost of taking a shader from context creation through translation to prepared IL grows with its length.
//
// Each program is a straight-line vertex shader of arithmetic on eight temporaries, the inputs and a constant buffer, the
// same mix at every length. For each generation and length the best of several runs is printed, for translation, preparation
// and the whole, with the ratio of the longest program to the shortest: once with each length run after itself, and once
// with the two lengths taking turns.
//
//     preparation_cost [runs] [short length] [long length] [render core family]
#include "tests/support/compiler/test_target.h"
#include "tests/support/frontends/d3d10_assembler.h"
#include "tests/support/frontends/d3d10_driver.h"
#include "tests/support/tools/tool_arguments.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

namespace
{

using namespace TARN;
using namespace TARN::Test;
using Clock = std::chrono::steady_clock;

/// `count` instructions, each reading what earlier ones wrote, and a return.
std::string MakeProgram(uint32_t count)
{
    std::string text = "vs_4_0; dcl_constant_buffer cb0[16]; dcl_input v0; dcl_input v1; dcl_output o0; dcl_output o1;"
                       "dcl_temps 8";
    for (uint32_t index = 0; index < count; ++index)
    {
        const std::string to = "r" + std::to_string(index % 8);
        const std::string from = "r" + std::to_string((index + 3) % 8);
        const std::string other = "r" + std::to_string((index + 5) % 8);
        const std::string constant = "cb0[" + std::to_string(index % 16) + "]";
        switch (index % 6)
        {
        case 0: text += "; mad " + to + ", v0, " + constant + ", " + from; break;
        case 1: text += "; add " + to + ".xy, " + from + ".yxzw, -" + other; break;
        case 2: text += "; mul " + to + ", " + from + ", " + constant; break;
        case 3: text += "; mov " + to + ".zw, v1.xyxy"; break;
        case 4: text += "; dp4 " + to + ".x, " + from + ", " + constant; break;
        default: text += "; max " + to + ", " + from + ", l(0.5, 1.0, 2.0, 4.0)"; break;
        }
    }
    return text + "; add o0, r0, r1; mul o1, r2, r3; ret";
}

struct SCost
{
    double translation = 1e300;
    double preparation = 1e300;
    double whole = 1e300;
};

/// Keeps the best of each part of one run from a new driver.
bool Measure(RENDER_CORE_FAMILY family, const SD3D10Shader& shader, SCost& cost)
{
    const Clock::time_point start = Clock::now();
    const CD3D10Driver driver(family);
    CD3D10ShaderObject object;
    const Clock::time_point translationStart = Clock::now();
    if (!driver.Translate(shader, object).Succeeded())
        return false;
    const Clock::time_point preparationStart = Clock::now();
    if (!PrepareD3D10Shader(object.GetShader()).Succeeded())
        return false;
    const Clock::time_point end = Clock::now();
    const auto microseconds = [](Clock::duration duration) {
        return std::chrono::duration<double, std::micro>(duration).count();
    };
    cost.translation = std::min(cost.translation, microseconds(preparationStart - translationStart));
    cost.preparation = std::min(cost.preparation, microseconds(end - preparationStart));
    cost.whole = std::min(cost.whole, microseconds(end - start));
    return true;
}

/// The best of `runs` runs of each length. When the lengths take turns, each run of the short shader meets caches that the long
/// one has filled; otherwise it finds its own memory there from the run before.
bool MeasureBoth(RENDER_CORE_FAMILY family, const SD3D10Shader& shortShader, const SD3D10Shader& longShader, uint32_t runs,
                 bool takeTurns, SCost& shortCost, SCost& longCost)
{
    for (uint32_t run = 0; run < runs; ++run)
    {
        if (!Measure(family, shortShader, shortCost) || (takeTurns && !Measure(family, longShader, longCost)))
            return false;
    }
    for (uint32_t run = 0; run < runs && !takeTurns; ++run)
    {
        if (!Measure(family, longShader, longCost))
            return false;
    }
    return true;
}

void Print(const char* order, const SCost& shortCost, const SCost& longCost)
{
    std::printf("  %-12s translation %.0f / %.0f us (%.1fx), preparation %.0f / %.0f us (%.1fx), whole %.0f / %.0f us (%.1fx)\n",
                order, shortCost.translation, longCost.translation, longCost.translation / shortCost.translation,
                shortCost.preparation, longCost.preparation, longCost.preparation / shortCost.preparation, shortCost.whole,
                longCost.whole, longCost.whole / shortCost.whole);
}

} // namespace

int main(int argumentCount, char** arguments)
{
    uint32_t runs = 5;
    uint32_t shortLength = 1000;
    uint32_t longLength = 16000;
    // Every family when none is named.
    uint32_t onlyFamily = UINT32_MAX;
    if (const std::optional<int> stop = Test::ReadToolNumbers(
            argumentCount, arguments,
            {{"runs", runs}, {"short length", shortLength}, {"long length", longLength}, {"render core family", onlyFamily, 0}}))
        return *stop;
    const SD3D10Shader shortShader = AssembleD3D10(MakeProgram(shortLength));
    const SD3D10Shader longShader = AssembleD3D10(MakeProgram(longLength));

    int status = 0;
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        if (onlyFamily != UINT32_MAX && static_cast<uint32_t>(family) != onlyFamily)
            continue;
        std::printf("%s:\n", GetGenerationName(family));
        for (const bool takeTurns : {false, true})
        {
            SCost shortCost, longCost;
            if (!MeasureBoth(family, shortShader, longShader, runs, takeTurns, shortCost, longCost))
            {
                std::printf("  failed\n");
                status = 1;
                break;
            }
            Print(takeTurns ? "in turns" : "after itself", shortCost, longCost);
        }
    }
    return status;
}
