// Render-target writes of pixel shaders that discard, on the model of the machine against the IL: a pixel that a discard
// removed is written to no target, whether its write carries a header or not. And the kernels of discards: each narrows
// the live pixels in place, in the flag that the payload's pixel mask was read into.
#include "tests/support/compiler/test_target.h"
#include "tests/support/frontends/d3d10_assembler.h"
#include "tests/support/kernel/kernel_check.h"
#include "tests/support/model/threads/kernel_model.h"
#include "tests/support/native/kernel_printer.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace TARN::Test
{
namespace
{

TEST(PixelTargetKernels, DiscardedPixelsAreWrittenToNoTarget)
{
    // Each discards about half of the pixels: those where a fast-changing multiple of the first input has a low fraction.
#define TARN_DISCARDS "mul r0.x, v0.x, l(64.0); frc r0.x, r0.x; lt r0.x, r0.x, l(0.5); discard.nz r0.x; "
    struct SCase
    {
        const char* name;
        const char* declarations;
        const char* body;
    };
    const SCase cases[] = {
        // The writes after the first carry its alpha, and with it a header.
        {"three targets", "dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_output o2.xyzw;",
         TARN_DISCARDS "mov o0, v0; mul o1, v0, l(2, 2, 2, 2); add o2, v0, l(1, 1, 1, 1)"},
        // Not dual source: the second colour is not target 1. Target 2 has a header for its index.
        {"targets 0 and 2", "dcl_output o0.xyzw; dcl_output o2.xyzw;", TARN_DISCARDS "mov o0, v0; add o2, v0, v0"},
        {"three targets and depth", "dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_output o2.xyzw; dcl_output output_depth;",
         TARN_DISCARDS "mov o0, v0; mov o1, v0.yzwx; mov o2, v0.zwxy; mov output_depth, v0.w"},
        // A discard inside a branch, where no early-out follows it.
        {"a discard under a branch", "dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_output o2.xyzw;",
         "lt r0.y, v0.z, l(0.0); if.nz r0.y; mul r0.x, v0.x, l(64.0); frc r0.x, r0.x; lt r0.x, r0.x, l(0.5); discard.nz r0.x; "
         "endif; mov o0, v0; mov o1, v0.wzyx; mov o2, v0.xxyy"},
    };
#undef TARN_DISCARDS
    for (const SCase& test : cases)
    {
        for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
        {
            for (const uint32_t seed : {1u, 2u})
            {
                SCOPED_TRACE(testing::Message() << test.name << " on " << GetGenerationName(family) << ", seed " << seed);
                SKernelCheck check;
                check.family = family;
                check.seed = seed;
                check.shader =
                    SCheckedShader::FromD3D10(AssembleD3D10(std::string("ps_4_0; dcl_input_ps.mode(2) v0.xyzw; ") +
                                                            test.declarations + " dcl_temps 1; " + test.body + "; ret"));
                CKernelModel model;
                EXPECT_EQ(CheckKernel(check, &model).difference, "");
            }
        }
    }
}

// A write after a discard is predicated on the pixels that are left, and so are the moves that build its payload from the
// outputs. Those moves read the outputs in turn, so the payload must not lie over an output that is still to be read: placed
// one register off the colour, a channel received its neighbour's value. Here no pixel is discarded.
TEST(PixelTargetKernels, APredicatedWriteReadsEachOutputBeforeItsPayloadIsBuilt)
{
    struct SCase
    {
        const char* name;
        const char* declarations;
        const char* body;
    };
    const SCase cases[] = {
        {"constants after the discard", "dcl_output o0.xyzw;",
         "lt r0.x, v0.x, l(100.0); discard r0.x; mov o0, l(1.0, 2.0, 3.0, 4.0)"},
        {"two targets written before the discard", "dcl_output o0.xyzw; dcl_output o1.xyzw;",
         "mov o0, l(1.0, 2.0, 3.0, 4.0); mov o1, l(5.0, 6.0, 7.0, 8.0); lt r0.x, v0.x, l(100.0); discard r0.x"},
    };
    for (const SCase& test : cases)
    {
        for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
        {
            for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_3})
            {
                SCOPED_TRACE(testing::Message()
                             << test.name << " on " << GetGenerationName(family) << ", level " << static_cast<uint32_t>(level));
                SKernelCheck check;
                check.family = family;
                check.level = level;
                check.shader =
                    SCheckedShader::FromD3D10(AssembleD3D10(std::string("ps_5_0; dcl_input_ps.mode(2) v0.xyzw; ") +
                                                            test.declarations + " dcl_temps 1; " + test.body + "; ret"));
                CKernelModel model;
                EXPECT_EQ(CheckKernel(check, &model).difference, "");
            }
        }
    }
}

/// The payload's word with a bit for each pixel that the thread runs, as a listing names it.
constexpr std::string_view g_cPixelMaskWord = ":uw r1.14:uw";

/// The flag that the listing reads the payload's pixel mask word into, as a condition or predicate names it ("f0.1"), and the
/// lines that write that flag by a compare without being predicated on it; empty when no line reads the mask word.
std::pair<std::string, std::vector<std::string>> FindMaskCompares(const std::string& listing)
{
    std::string flag;
    std::vector<std::string> unpredicated;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);)
    {
        if (flag.empty() && line.starts_with("mov (1) f") && line.find(g_cPixelMaskWord) != std::string::npos)
        {
            flag = line.substr(std::string("mov (1) ").size(), line.find(':') - std::string("mov (1) ").size());
            if (flag.find('.') == std::string::npos)
                flag += ".0";
            continue;
        }
        const size_t compare = line.find("cmp.");
        if (flag.empty() || compare == std::string::npos)
            continue;
        const size_t written = line.find('.', compare + 4);
        if (line.compare(written + 1, flag.size() + 1, flag + " ") == 0 && !line.starts_with("(+" + flag + ")"))
            unpredicated.push_back(line);
    }
    return {flag, unpredicated};
}

// The compare of a discard clears the bits of the lanes that it drops and keeps the rest, so it runs predicated on the mask
// that it narrows. Where the mask lies in the flag that the payload gave it, that is all it takes: no lane-by-lane copy of
// the mask into another flag, and no merge of that copy back before the compare. Each allocator gives that: without the
// pressure-driven one, the single-block allocator takes the kernels of one block and the general one those that branch.
TEST(PixelTargetKernels, ADiscardNarrowsTheMaskInTheFlagThatHoldsIt)
{
    struct SCase
    {
        const char* name;
        const char* body;
    };
    const SCase cases[] = {
        {"one discard", "lt r0.x, v0.x, v0.y; discard.nz r0.x; mov o0, v0"},
        {"two discards", "lt r0.xy, v0.xyxx, l(0.5, 0.5, 0.0, 0.0); discard.nz r0.x; discard r0.y; mov o0, v0"},
        {"a discard under a branch", "lt r0.y, v0.z, l(0.5); if.nz r0.y; lt r0.x, v0.x, v0.y; discard.nz r0.x; endif; "
                                     "lt r0.x, v0.w, l(0.25); discard.nz r0.x; mov o0, v0"},
    };
    struct SBuild
    {
        OPTIMIZER_LEVEL level;
        uint32_t width;
        bool allocatesByPressure = true;
    };
    const SBuild builds[] = {{OPTIMIZER_LEVEL::LEVEL_0, 8},        {OPTIMIZER_LEVEL::LEVEL_3, 8},
                             {OPTIMIZER_LEVEL::LEVEL_3, 16},       {OPTIMIZER_LEVEL::LEVEL_0, 8, false},
                             {OPTIMIZER_LEVEL::LEVEL_3, 8, false}, {OPTIMIZER_LEVEL::LEVEL_3, 16, false}};
    for (const SCase& test : cases)
    {
        for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
        {
            for (const SBuild& build : builds)
            {
                SCOPED_TRACE(testing::Message() << test.name << " on " << GetGenerationName(family) << ", level "
                                                << static_cast<uint32_t>(build.level) << ", " << build.width << " lanes"
                                                << (build.allocatesByPressure ? "" : ", without the pressure-driven allocator"));
                SKernelCheck check;
                check.family = family;
                check.level = build.level;
                check.width = build.width;
                if (!build.allocatesByPressure)
                    check.options.emplace_back(OPTION::USE_PRESSURE_ALLOCATOR, 0);
                check.shader = SCheckedShader::FromD3D10(
                    AssembleD3D10(std::string("ps_4_0; dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw; dcl_temps 1; ") +
                                  test.body + "; ret"));
                std::vector<uint8_t> code;
                ASSERT_EQ(CompileKernel(check, nullptr, nullptr, nullptr, &code), "");
                const std::string listing = PrintCode(code, MakePlatform(family), true);
                const auto [flag, unpredicated] = FindMaskCompares(listing);
                EXPECT_NE(flag, "") << listing;
                EXPECT_EQ(unpredicated, std::vector<std::string>()) << listing;
                CKernelModel model;
                EXPECT_EQ(CheckKernel(check, &model).difference, "");
            }
        }
    }
}

} // namespace
} // namespace TARN::Test
