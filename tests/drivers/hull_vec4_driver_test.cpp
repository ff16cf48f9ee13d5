#include "drivers/hull_vec4_driver.h"

#include "compiler/shader/stages/hull_shader.h"
#include "frontends/d3d10/shader_object.h"
#include "support/failed_check.h"
#include "tests/support/failed_check.h"
#include "tests/support/frontends/d3d10_assembler.h"
#include "tests/support/frontends/d3d10_driver.h"
#include "tests/support/native/kernel_printer.h"

#include <gtest/gtest.h>

#include <string>

namespace TARN
{
namespace
{

using enum RENDER_CORE_FAMILY;

// A patch of three control points that the control-point phase passes on, and a fork phase that writes the four triangle
// factors: 17 to 19 the edges, 20 the inside.
constexpr const char* g_cHeader = "hs_5_0; dcl_input_control_point_count.mode(3); dcl_output_control_point_count.mode(3);"
                                  "dcl_tess_domain.mode(2); dcl_tess_partitioning.mode(1); dcl_tess_output_primitive.mode(3);";
constexpr const char* g_cControlPoints =
    "hs_control_point_phase; dcl_input output_control_point_id; dcl_input v[3][0]; dcl_input v[3][1]; dcl_output o0;"
    "dcl_output o1; mov o0, v[0][0]; mov o1, v[2][1]; ret;";
constexpr const char* g_cFork = "hs_fork_phase; dcl_output_siv o0.x, 17; dcl_output_siv o1.x, 18; dcl_output_siv o2.x, 19;"
                                "mov o0.x, l(4.0); mov o1.x, l(4.0); mov o2.x, l(4.0); ret;"
                                "hs_fork_phase; dcl_output_siv o3.x, 20; mov o3.x, l(2.0); ret;";

/// A hull shader of the text, translated and prepared as a Direct3D 11 driver's would be, and its compile.
struct SHullCompile
{
    SHullCompile(RENDER_CORE_FAMILY family, const std::string& text) : driver(family)
    {
        EXPECT_TRUE(driver.Translate(Test::AssembleD3D10(text), object).Succeeded());
        EXPECT_TRUE(Test::PrepareD3D10Shader(object.GetShader()).Succeeded());
    }

    CHullShader& Hull() const { return object.GetShader<CHullShader>(); }

    ErrorCode Compile()
    {
        ClearFailedCheck();
        CRefPtr<CHullStageDriver> made;
        const ErrorCode status = CreateHullShaderCompileDriver(*Hull().GetTarget(), Hull(), key, made);
        compiled = static_cast<CHullShaderVec4CompileDriver*>(made.Get());
        kept = made;
        return status;
    }

    /// The kernel without its padding.
    std::string Listing() const
    {
        CChunkBuffer& buffer = kept->GetKernelBuffer();
        const uint8_t* code = buffer.GetContiguousData();
        return code ? PrintCode({code, buffer.Size() - 512}, Hull().GetTarget()->GetPlatform()) : std::string();
    }

    Test::CD3D10Driver driver;
    CD3D10ShaderObject object;
    SHullShaderKey key = {};
    CRefPtr<CHullStageDriver> kept;
    CHullShaderVec4CompileDriver* compiled = nullptr;
};

/// A control-point phase of `moves` further instructions; below 65 in all a single thread runs the whole patch.
std::string ControlPoints(uint32_t moves)
{
    std::string text = "hs_control_point_phase; dcl_input v[3][0]; dcl_input v[3][1]; dcl_output o0; dcl_output o1;"
                       "mov o0, v[0][0]; mov o1, v[2][1];";
    while (moves-- > 0)
        text += "add o0, o0, v[1][0];";
    return text + "ret;";
}

TEST(HullVec4Driver, APatchCompilesOnLoomAAndLoomBWithItsCounts)
{
    struct SCase
    {
        uint32_t moves;
        uint32_t instances;
        bool isSingle;
    };
    // Short: one thread. Long: (3 + 1) / 2 control-point pairs, and one fork instance; LoomB counts every control-point
    // phase as short.
    for (const SCase& test : {SCase{0, 1, true}, SCase{70, 2, false}})
    {
        for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B})
        {
            const bool isShort = test.isSingle || family == LOOM_B;
            SHullCompile compile(family, std::string(g_cHeader) + ControlPoints(test.moves) + g_cFork);
            ASSERT_TRUE(compile.Compile().Succeeded())
                << static_cast<uint32_t>(family) << " " << TARN::Test::DescribeFailedCheck(GetFirstFailedCheck());
            const CHullShaderVec4CompileDriver& driver = *compile.compiled;
            EXPECT_EQ(driver.GetInstanceCount(), isShort ? 1 : test.instances);
            EXPECT_EQ(driver.IsSingleInstance(), isShort);
            EXPECT_EQ(compile.kept->GetResults().instanceCount, isShort ? 1 : test.instances);
            EXPECT_EQ(driver.GetInputControlPointCount(), 3u);
            EXPECT_EQ(driver.GetOutputControlPointCount(), 3u);
            EXPECT_EQ(driver.GetPatchConstantPairCount(), 0u);
            // Two header pairs, no patch constants, one pair of outputs for each of three control points, in fours.
            EXPECT_EQ(driver.GetOutputEntrySize(), (0u + 2 + 3 * 1) / 2);
            EXPECT_EQ(driver.GetOutputEntryLength(), 1u);
            EXPECT_EQ(driver.GetInputReadLength(), 1u);
            EXPECT_EQ(driver.GetDispatchStartRegister(), 1u);
            EXPECT_FALSE(driver.IsLargeInputPayload());

            const std::string listing = compile.Listing();
            EXPECT_NE(listing.find("if"), std::string::npos) << listing;
            EXPECT_NE(listing.find("endif"), std::string::npos) << listing;
            EXPECT_NE(listing.rfind("send"), std::string::npos) << listing;
        }
    }
}

TEST(HullVec4Driver, TheLoomAFactoryServesNoLaterGeneration)
{
    SHullCompile compile(LOOM_C, std::string(g_cHeader) + g_cControlPoints + g_cFork);
    EXPECT_FALSE(compile.Compile().Succeeded());
    EXPECT_EQ(compile.kept, nullptr);
    CRefPtr<CHullStageDriver> made;
    EXPECT_TRUE(CreateHullShaderVec4CompileDriver(*compile.Hull().GetTarget(), compile.Hull(), compile.key, made).Succeeded());
}

} // namespace
} // namespace TARN
