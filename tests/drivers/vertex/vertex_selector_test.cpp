// The choice between the SIMD-path and vec4-path vertex drivers, and the outcome that it tells the shader.
#include "tests/drivers/vertex/vertex_driver_bench.h"

namespace TARN
{
namespace
{

// Each row varies one condition on a fresh shader and asks only for the preference, so nothing is
// compiled. The rows pin the limit from both sides: 8 indexed outputs stay on the SIMD path and 9
// leave it. An array with an unpromoted channel leaves it too, unless its size is 0.
TEST(VertexSelector, TheVertexRuleSendsManyIndexedOutputsAndArraysInMemoryToTheVec4Path)
{
    CTestTarget target(RENDER_CORE_FAMILY::LOOM_C, CLIENT::D3D10);
    struct SCase
    {
        const char* name;
        uint32_t indexedOutputs;
        uint32_t arraySize;
        // False leaves channel Y unmarked and also forces the array to be declared when
        // `arraySize` is 0.
        bool marksAllChannels;
        bool prefersSimd;
    };
    const SCase cases[] = {
        {"8 indexed outputs", 8, 0, true, true},
        {"9 indexed outputs", 9, 0, true, false},
        {"an array with every channel promoted", 0, 4, true, true},
        {"an array with a channel in memory", 0, 4, false, false},
        {"an empty array with a channel in memory", 0, 0, false, true},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        CRefPtr<CVertexShader> shader = MakeTestShader<CVertexShader>(target);
        for (uint32_t output = 0; output < test.indexedOutputs; ++output)
            shader->DeclareOutput(output, SHADER_USAGE::TEXTURE_COORDINATE, output, SHADER_MASK::XYZW);
        // The range is inclusive, so 8 outputs give 0 to 7. Without the guard, a count of 0 would
        // wrap to 4294967295 in the unsigned subtraction.
        if (test.indexedOutputs != 0)
            shader->DeclareIndexedOutput(0, test.indexedOutputs - 1);
        // The two output rows have size 0 and `marksAllChannels` true, so they declare no array.
        // The last row also has size 0 but false, so it declares an empty one.
        if (test.arraySize != 0 || !test.marksAllChannels)
        {
            shader->DeclareIndexedTemporaryArray(0, test.arraySize);
            CShaderIndexedTemporaryArrayDecl& arrays = *shader->GetIndexedTemporaryArrayDeclarations();
            for (const SHADER_CHANNEL channel : {SHADER_CHANNEL::X, SHADER_CHANNEL::Y, SHADER_CHANNEL::Z, SHADER_CHANNEL::W})
            {
                // One unmarked channel out of four is enough to turn the expected answer for a
                // four-element array to vec4.
                if (test.marksAllChannels || channel != SHADER_CHANNEL::Y)
                    arrays.MarkChannel(0, static_cast<uint32_t>(PROMOTION_ROW::SIMD8), channel);
            }
        }
        EXPECT_EQ(CVertexShaderCompileDriverSelector(target, *shader).PrefersSimdPath(), test.prefersSimd);
    }
}

// Twelve indexed outputs are over the limit of 8, so the base selector refuses the SIMD path for
// both clients. Asking both selectors about the same shader shows that the OpenGL exception
// belongs to the LoomD selector.
TEST(VertexSelector, OpenGLShadersTryTheSimdPathOnLoomDWhateverTheirOutputs)
{
    for (const CLIENT client : {CLIENT::D3D10, CLIENT::OPENGL})
    {
        CTestTarget target(RENDER_CORE_FAMILY::LOOM_D, client);
        CRefPtr<CVertexShader> shader = MakeTestShader<CVertexShader>(target);
        for (uint32_t output = 0; output < 12; ++output)
            shader->DeclareOutput(output, SHADER_USAGE::TEXTURE_COORDINATE, output, SHADER_MASK::XYZW);
        shader->DeclareIndexedOutput(0, 11);
        EXPECT_FALSE(CVertexShaderCompileDriverSelector(target, *shader).PrefersSimdPath());
        EXPECT_EQ(CVertexShaderCompileDriverSelectorLoomD(target, *shader).PrefersSimdPath(), client == CLIENT::OPENGL);
    }
}

TEST(VertexSelector, AShaderForTheVec4PathFallsBackToTheVec4Driver)
{
    CTestTarget target(RENDER_CORE_FAMILY::LOOM_C, CLIENT::D3D10);
    CRefPtr<CVertexShader> shader = MakeTestShader<CVertexShader>(target);
    for (uint32_t output = 0; output < 9; ++output)
        shader->DeclareOutput(output, SHADER_USAGE::TEXTURE_COORDINATE, output, SHADER_MASK::XYZW);
    // Indices 0 to 8 make nine indexed outputs, the smallest count that the vertex rule sends to
    // the vec4 path.
    shader->DeclareIndexedOutput(0, 8);
    CVertexShaderCompileDriverSelector selector(target, *shader);
    // Drops any failure recorded earlier, so that the description examined below belongs to this
    // compile.
    ClearFailedCheck();
    // A shader without a program fails in the vec4 driver's compile, not for want of the driver.
    EXPECT_EQ(selector.SelectAndCompile({}).word, ErrorCode::Failed().word);
    EXPECT_EQ(selector.GetSimdDriver(), nullptr) << "the SIMD path is not tried";
    if (g_cRecordsFailedChecks)
    {
        EXPECT_EQ(TARN::Test::DescribeFailedCheck(GetFirstFailedCheck()).find("not built"), std::string::npos);
    }
}

/// Keeps what the compile told the shader about its outcome and runs nothing.
class COutcomeCapture final : public TARN::Test::IMachineModel
{
public:
    // The returned error ends the check after the capture and reappears in its difference as "the
    // machine stops: captured".
    TARN::Test::SMachineResult Run(const TARN::Test::SMachineRun& run) override
    {
        // A run that carries no shader counts as a compile without success.
        hasCompileSucceeded = run.shader && run.shader->HasCompileSucceeded();
        return {.error = "captured", .lanes = {}};
    }

    bool hasCompileSucceeded = false;
};

TEST(VertexSelector, TheFactoriesTellTheOutcomeThroughTheShader)
{
    // A compile that succeeds on either generation's selector leaves its success in the shader.
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D})
    {
        SCOPED_TRACE(static_cast<uint32_t>(family));
        SKernelCheck check;
        check.family = family;
        check.shader = SCheckedShader::FromD3D9(AssembleD3D9("vs_2_0; dcl_position v0; mov oPos, v0"));
        COutcomeCapture capture;
        // The exact text shows that `Run` was reached, so the flag checked next was set from the
        // compile and is not just its initial value.
        EXPECT_EQ(TARN::Test::CheckKernel(check, &capture).difference, "the machine stops: captured");
        EXPECT_TRUE(capture.hasCompileSucceeded);
    }
    // A shader without a program: the SIMD attempt and the vec4 fall-back fail, and the LoomD selector's factory clears
    // what an earlier compile left there.
    CTestTarget target(RENDER_CORE_FAMILY::LOOM_D, CLIENT::D3D10);
    CRefPtr<CVertexShader> shader = MakeTestShader<CVertexShader>(target);
    CRefPtr<CVertexStageDriver> driver;
    ClearFailedCheck();
    // Success is planted first, so the false read after the factory call must come from that call
    // and not from the shader's starting state.
    shader->RecordCompileResult(ErrorCode::Ok());
    EXPECT_FALSE(CreateVertexShaderSimdCompileDriver(target, *shader, {}, driver).Succeeded());
    EXPECT_FALSE(shader->HasCompileSucceeded());
    // The SIMD factory has just cleared the outcome, so success is planted again before the
    // selector's factory is tried.
    shader->RecordCompileResult(ErrorCode::Ok());
    (void)CreateVertexShaderCompileDriverSelectorLoomD(target, *shader, {}, driver);
    EXPECT_FALSE(shader->HasCompileSucceeded());
}

} // namespace
} // namespace TARN
