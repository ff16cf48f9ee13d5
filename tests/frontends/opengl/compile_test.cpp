/*
 * Checks the OpenGL path from a shader builder to prepared IL, declarations and the compiled
 * record. Tests enter it at different depths: some build straight from a builder and read the
 * resulting shader, some prepare a handle with an input state, and some run the exported create,
 * compile and delete functions. The memory tests at the end repeat such runs while allocations
 * fail, and accept a clean failure or, where stated, an unchanged result. Handles made in the
 * fixture's tests get a raw pointer to the fixture's compiler, which outlives them because they
 * are locals of the test body.
 */
#include "compiler/shader_compiler.h"
#include "frontends/opengl/binary/binary_records.h"
#include "frontends/opengl/constant_layout.h"
#include "frontends/opengl/shader_preparation.h"
#include "frontends/opengl/shader_replacement.h"
#include "frontends/opengl/state_translation.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/frontends/opengl_driver.h"
#include "tests/support/il/evaluator/evaluator.h"
#include "tests/support/il/text/il_text.h"

#include <functional>

namespace TARN::Test
{
namespace
{

using VertexState = SCompilerInputStateVertexShaderOpenGL;
using PixelState = SCompilerInputStatePixelShaderOpenGL;
using Words = std::vector<uint32_t>;
constexpr uint32_t g_cAbsent = g_cAbsentHeaderEntry;

Words WordsOf(const auto& range)
{
    // The braces pick the iterator-pair constructor, since iterators and pointers do not convert
    // to uint32_t elements. Arrays and containers can then be compared with a Words literal in one
    // expectation.
    return {std::begin(range), std::end(range)};
}

// Googletest constructs the fixture anew for each test, so no compiler state carries over from one
// test to the next.
class OpenGLCompile : public testing::Test
{
protected:
    /// Builds a shader of a stage that has no state of its own, and drops it.
    template <class Shader>
    ErrorCode Build(const s_shader& builder, ErrorCode (&buildStage)(const s_shader&, CTarget&, CRefPtr<Shader>&))
    {
        CRefPtr<Shader> shader;
        return buildStage(builder, *m_compiler, shader);
    }

    CRefPtr<CPixelShader> BuildPixel(const s_shader& builder, const PixelState* state = nullptr)
    {
        CRefPtr<CPixelShader> shader;
        // EXPECT is used because a fatal assertion needs a function that returns void. After a
        // failed build the test goes on with whatever handle the build left.
        EXPECT_TRUE(BuildPixelShaderWithPhases(builder, *m_compiler, state, shader).Succeeded());
        return shader;
    }

    CRefPtr<CShaderCompiler> m_compiler = MakeTestCompiler(RENDER_CORE_FAMILY::LOOM_A, CLIENT::OPENGL);
};

TEST_F(OpenGLCompile, NeedsABuilderAContextAndAHandle)
{
    const auto builder = MakeBuilder(SHADER_TYPE::VERTEX, "");
    void* handle = nullptr;
    EXPECT_FALSE(CreateVertexShaderOpenGL(builder.Get(), nullptr, nullptr, handle));
    EXPECT_FALSE(CreateVertexShaderOpenGL(static_cast<s_shader*>(nullptr), nullptr, m_compiler.Get(), handle));
    // The output pointer starts at a real record, so the null check at the end proves that a
    // refused compile clears it and does not merely leave it alone.
    SCompilerOutputVertexShaderOpenGL_LoomA stale = {};
    auto* output = &stale;
    EXPECT_FALSE(CompileVertexShaderOpenGL(handle, OPTIMIZER_LEVEL::LEVEL_1, nullptr, output));
    EXPECT_EQ(output, nullptr);
}

// The immediate constants have to survive the editing that LoomA needs.
TEST_F(OpenGLCompile, PreparedShaderComputesWhatTheBuilderSays)
{
    // With v0 = (1, 2, 3, 4) the swizzle gives (4, 3, 2, 1), doubled (8, 6, 4, 2), and row 1 of
    // the constants adds (10, 20, 30, 40): the result is (18, 26, 34, 42).
    auto builder = MakeBuilder(SHADER_TYPE::VERTEX, "MAD o0, v0.wzyx, l(2.0), cb14[1]; END");
    // Eight words make two rows of four. Row 0 is zero, so a read of the wrong row would give (8,
    // 6, 4, 2). The bit_cast keeps the float bits, because the declaration takes words.
    const auto constants = std::bit_cast<std::array<uint32_t, 8>>(std::array<float, 8>{0, 0, 0, 0, 10, 20, 30, 40});
    As(builder).DeclareImmConstantBuffer(8, constants.data());
    As(builder).DeclareConstantBuffer(14);
    As(builder).DeclareInput(0, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
    As(builder).DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    const COpenGLShader handle(m_compiler.Get(), std::move(builder));
    auto state = DefaultInputState<VertexState>();
    state.VertexAddsTextureCoordinate = 1;
    // An arbitrary marker that has to arrive unchanged in the program data.
    state.ProgramWord = 77;

    CRefPtr<CVertexShader> shader;
    ASSERT_TRUE(PrepareHandle(handle.Handle(), &state, shader).Succeeded());
    SILEnvironment environment;
    environment.inputs[0] = SILValue::Floats(1, 2, 3, 4);
    EXPECT_EQ(EvaluateIL(*shader, environment).outputs.at(0), SILValue::Floats(18, 26, 34, 42));
    EXPECT_EQ(shader->GetStageLinkWord(), 1u);
    // The builder declares output 0 only, so the coordinate that the state adds takes the next
    // register, 1.
    EXPECT_EQ(shader->GetOutputDeclarations()->GetUsage(1, SHADER_CHANNEL::W), SHADER_USAGE::TEXTURE_COORDINATE);
    EXPECT_EQ(shader->GetProgramData().windowPositionOutput, 1u) << "the window position goes to the added coordinate";
    EXPECT_EQ(shader->GetProgramData().programWord, 77u);
}

TEST_F(OpenGLCompile, InterfaceCallsReadTheCallBuffer)
{
    const auto builder =
        MakeBuilder(SHADER_TYPE::VERTEX, "CALL_INTERFACE l(2), l(1) label(0); CALL_INTERFACE r3.y, l(0) label(0)");
    const uint32_t both[] = {0, 1};
    As(builder).DeclareFunctionBody(0);
    As(builder).DeclareFunctionBody(1);
    As(builder).DeclareFunctionTable(0, 2, both);
    // Three instances and two call sites. The slot of a call is 3 + 3 * call site + instance: site
    // 1 with instance 2 reads cb15[8], and site 0 with the index in r3.y reads cb15[r3.y + 3].
    As(builder).DeclareInterface(0, 3, 2, 1, both);
    CRefPtr<CVertexShader> shader;
    ASSERT_TRUE(BuildVertexShader(*builder, *m_compiler, shader).Succeeded());
    // Three slots for the instances, then three for each call site.
    EXPECT_EQ(PrintIL(shader->GetMainList()),
              CanonicalIL("CALL_INTERFACE cb15[8], l(1) label(0); CALL_INTERFACE cb15[r3.y + 3], l(0) label(0)"));
    EXPECT_EQ(shader->GetProgramData().constantBufferMask, 1u << 15);

    // Only bodies 0 and 1 are declared, so a table with these numbers names no declared body and
    // the build has to refuse it.
    const uint32_t huge[] = {1u << 28, 1u << 28};
    As(builder).DeclareFunctionTable(0, 2, huge);
    EXPECT_FALSE(BuildVertexShader(*builder, *m_compiler, shader).Succeeded());
    // The valid table goes back first, so that the next refusal can only come from the interface,
    // which now has no instances.
    As(builder).DeclareFunctionTable(0, 2, both);
    As(builder).DeclareInterface(0, 0, 2, 1, both);
    EXPECT_FALSE(BuildVertexShader(*builder, *m_compiler, shader).Succeeded());
}

TEST_F(OpenGLCompile, PixelShaderGetsTheLaterRenderTargets)
{
    using enum SHADER_USAGE;
    // Added outputs start after the last declared register and fill up to eight in all: three
    // declared outputs take 0 to 2 and leave 3 to 7, two leave 2 to 7. Depth and coverage occupy a
    // register as a colour does.
    const std::pair<std::vector<SHADER_USAGE>, Words> cases[] = {
        {{PRIMARY_COLOR, DEPTH, PRIMARY_COLOR}, {3, 4, 5, 6, 7}},
        {{DEPTH, OUTPUT_COVERAGE_MASK}, {2, 3, 4, 5, 6, 7}},
    };
    for (const auto& [usages, added] : cases)
    {
        const auto builder = MakeBuilder(SHADER_TYPE::PIXEL, "");
        for (uint32_t number = 0; number < usages.size(); ++number)
            As(builder).DeclareOutput(number, usages[number], number, SHADER_MASK::X);
        const auto shader = BuildPixel(*builder);
        EXPECT_EQ(WordsOf(shader->GetOutputDeclarations()->AddedColorOutputs()), added);
        // The added outputs must not count as the program's own, and only declared colours count
        // as render targets: two in the first case, none in the second.
        EXPECT_EQ(shader->GetOutputDeclarations()->StageOutputs().count, usages.size());
        EXPECT_EQ(shader->GetRenderTargetCount(), static_cast<uint32_t>(std::ranges::count(usages, PRIMARY_COLOR)));
    }
}

TEST_F(OpenGLCompile, PixelStateChangesTheDeclarations)
{
    const auto builder = MakeSampleBuilder(SHADER_TYPE::PIXEL);
    As(builder).DeclareUAVTyped(0, SHADER_RESOURCE_TYPE::TEXTURE_2D, {}, {}, SHADER_RESOURCE_RETURN_TYPE::FLOAT, false);
    As(builder).DeclareUAVTyped(1, SHADER_RESOURCE_TYPE::TEXTURE_2D, {}, {}, SHADER_RESOURCE_RETURN_TYPE::FLOAT, false);
    auto state = DefaultInputState<PixelState>();
    state.PerSampleInterpolation = state.PixelIsForcedMode = 1;

    const auto shader = BuildPixel(*builder, &state);
    EXPECT_EQ(shader->GetInputDeclarations()->GetInterpolationMode(1), SHADER_INTERPOLATION_MODE::LINEAR_SAMPLE);
    EXPECT_EQ(shader->GetViewDeclarations()->GetCount(), 1u);
    EXPECT_EQ(shader->GetPixelData().earlyDepthStencilMode, TARN_EARLY_DEPTH_STENCIL_TEST_MODE::EARLY);
    // The same builder without a state keeps both views. This shows that the state removed one of
    // them, and that the first build did not change the builder.
    EXPECT_EQ(BuildPixel(*builder)->GetViewDeclarations()->GetCount(), 2u);
}

TEST_F(OpenGLCompile, ShadingPhasesAreAttachedWithTheirSwizzles)
{
    const auto builder = MakeBuilder(SHADER_TYPE::PIXEL, "END");
    CPixelShaderIfc* phase = nullptr;
    ASSERT_TRUE(As<CPixelShaderIfc>(builder).SetIsMultiRateShader().Succeeded());
    ASSERT_TRUE(As<CPixelShaderIfc>(builder).CreateShadingPhase(TARN_SHADING_RATE::PIXEL, phase).Succeeded());
    ASSERT_TRUE(AssembleInto(*phase, "SAMPLE o0.x, v0, t0, s0").Succeeded());
    using enum CHANNEL_SELECTOR;
    auto state = DefaultInputState<PixelState>();
    // Every channel of the sample now reads W. The phase writes only o0.x, so the sample is cut
    // down to r1.w and a MOV brings that channel to x.
    state.ChannelSelect[0] = SChannelSelect::Of(W, W, W, W);
    // The phase's code is looked up in the function list of phases, as the main program of this
    // builder holds nothing but END.
    EXPECT_EQ(PrintIL(BuildPixel(*builder, &state)->GetFunction(FUNCTION_LIST::PHASES, 0)->GetInstructionList()),
              CanonicalIL("SAMPLE r1.w, v0, t0, s0; MOV o0.x, r1.w"));
}

TEST_F(OpenGLCompile, KnownPixelShaderIsReplaced)
{
    SByteSink body;
    CBitStreamWriter writer(body);
    CFieldStream stream(writer);
    WriteShaderIfcBody(stream, *MakeBuilder(SHADER_TYPE::PIXEL, "MOV o0, l(1.0)"));
    ASSERT_TRUE(writer.Finish());

    const COpenGLShader handle(m_compiler.Get(), MakeSampleBuilder(SHADER_TYPE::PIXEL));
    // Taken before the replacement and compared at the end: the new body has to reach the handle's
    // own binary as well as the shader passed in.
    const Bytes before = handle.Binary();
    auto shader = BuildPixel(handle.Builder());
    // The first entry misses the hash by one and has no body, so the test passes only if the
    // lookup goes on to the entry whose hash matches exactly.
    const SPixelShaderReplacement table[] = {{shader->ComputeHash() + 1, {}}, {shader->ComputeHash(), body.bytes}};
    ASSERT_TRUE(ReplacePixelShader(table, HandleOf<PixelState>(handle.Handle()), nullptr, shader).Succeeded());
    EXPECT_EQ(PrintIL(shader->GetMainList()), CanonicalIL("MOV o0, l(1.0)"));
    EXPECT_NE(handle.Binary(), before);
}

// Without outputs there is no kernel, so this goes all the way through the exported functions.
TEST_F(OpenGLCompile, VertexRecordDescribesItsConstants)
{
    auto builder = MakeBuilder(SHADER_TYPE::VERTEX, "");
    for (const uint32_t number : {0, 1, 4})
        As(builder).DeclareConstantRegister(number);
    const COpenGLShader handle(m_compiler.Get(), std::move(builder));
    auto state = DefaultInputState<VertexState>();
    state.OutputEntryMask = 0x07;
    state.VertexOffsetsVertexId = state.VertexTransformsPosition = 1;

    SCompilerOutputVertexShaderOpenGL_LoomA* output = nullptr;
    ASSERT_TRUE(CompileVertexShaderOpenGL(handle.Handle(), OPTIMIZER_LEVEL::LEVEL_1, &state, output));
    EXPECT_EQ(WordsOf(output->HeaderEntryOffset), (Words{g_cAbsent, 0, g_cAbsent, 64, g_cAbsent, g_cAbsent, g_cAbsent}));
    // The second and fourth values are the first and third in units of 32: 128 / 32 = 4 and 64 /
    // 32 = 2.
    EXPECT_EQ((Words{output->HeaderSize, output->HeaderSize32, output->OutputSize, output->OutputSize32Delta}),
              (Words{128, 4, 64, 2}));
    // One bit stands for two constant registers: 0 and 1 share bit 0, register 4 sets bit 2 (4 /
    // 2), and bit 1 stays clear because neither 2 nor 3 is declared.
    EXPECT_EQ(output->OutputPairMask, 0b101u);
    // The delete function takes the pointer by reference and nulls it, so the same variable can go
    // into the next compile.
    DeleteCompilerOutputVertexShaderOpenGL(output);
    EXPECT_EQ(output, nullptr);

    state.AttributeFormatEnable[3] = 1;
    // One past the highest attribute format, on an enabled attribute, is the smallest value that
    // has to be refused.
    state.AttributeFormat[3] = g_cHighestAttributeFormat + 1;
    EXPECT_FALSE(CompileVertexShaderOpenGL(handle.Handle(), OPTIMIZER_LEVEL::LEVEL_1, &state, output));
    // This compile is given only the family, so the refused format in `state` plays no part in it.
    FailEachAllocationInTurn([&] { return handle.Compile(RENDER_CORE_FAMILY::LOOM_A); });
}

// A key that adds a texture coordinate asks the vec4 epilogue for the window position, which it writes into that
// coordinate: x and y from the position over w, scaled and offset by the viewport (with the flipped window, y from the
// depth register down). Each form makes the kernel longer than the plain one.
TEST_F(OpenGLCompile, TheAddedCoordinateTakesTheWindowPosition)
{
    const auto kernelSize = [&](bool addsCoordinate, bool isFlipped) {
        auto builder = MakeBuilder(SHADER_TYPE::VERTEX, "MOV o0, v0; END");
        As(builder).DeclareInput(0, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
        As(builder).DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
        const COpenGLShader handle(m_compiler.Get(), std::move(builder));
        auto state = DefaultInputState<VertexState>();
        state.VertexAddsTextureCoordinate = addsCoordinate ? 1 : 0;
        state.VertexHasExtraPayload = isFlipped ? 1 : 0;
        SCompilerOutputVertexShaderOpenGL_LoomA* output = nullptr;
        // A failed compile gives size 0, which the assertion on the plain kernel catches before
        // the sizes are compared. The literal is unsigned because all returns of the lambda must
        // deduce one type.
        if (!CompileVertexShaderOpenGL(handle.Handle(), OPTIMIZER_LEVEL::LEVEL_1, &state, output))
            return 0u;
        // The size is copied out first, since the record is gone after the delete.
        const uint32_t size = output->Inner->kernel.size;
        DeleteCompilerOutputVertexShaderOpenGL(output);
        return size;
    };
    const uint32_t plain = kernelSize(false, false);
    ASSERT_NE(plain, 0u);
    const uint32_t window = kernelSize(true, false);
    const uint32_t flipped = kernelSize(true, true);
    EXPECT_GT(window, plain);
    EXPECT_GT(flipped, window) << "the flipped window takes one instruction more";
}

TEST_F(OpenGLCompile, PixelHeaderFollowsStateAndKernel)
{
    auto state = DefaultInputState<PixelState>();
    SPixelShaderInputState input = {};
    ASSERT_TRUE(TranslateState(state, input).Succeeded());
    // The default state gives the two interpolations different values, so a translation that mixed
    // up the fields would show here.
    EXPECT_EQ(input.textureInterpolation, SHADER_INTERPOLATION_MODE::LINEAR_NO_PERSPECTIVE);
    EXPECT_EQ(input.fogInterpolation, SHADER_INTERPOLATION_MODE::LINEAR);

    const auto shader = BuildPixel(*MakeBuilder(SHADER_TYPE::PIXEL, ""));
    shader->GetPixelData().writesStencil = true;
    state.PixelGroupEnable = state.PixelInputFlag = 1;
    // No kernel is compiled here: the inner record is filled by hand and linked by address. Both
    // records live on the stack, so nothing is handed to a delete function.
    SCompilerOutputPixelShader_LoomA inner = {};
    inner.needsSamplePositions = inner.suggestsWiderSimd = true;
    SCompilerOutputPixelShaderOpenGL_LoomB record = {};
    record.Inner = &inner;
    DescribeConstants(*shader, &state, record);
    // Offsets do not rise with the entry number: the last entry lies at 64, in front of the one
    // before it at 96. The absent entry has no offset at all.
    EXPECT_EQ(WordsOf(record.HeaderEntryOffset), (Words{0, 8, 32, 48, 52, 56, 60, g_cAbsent, 96, 64}));
    EXPECT_EQ(record.HeaderSize, 128u);
    EXPECT_TRUE(record.InnerFlag);
}

/// `run` gives nothing after a failure.
void ExpectCleanFailureOrSameResult(auto run)
{
    // This run goes without failures and must give something. An empty reference would make the
    // comparison below meaningless, as an empty result also stands for failure.
    const auto expected = run();
    ASSERT_FALSE(expected.empty());
    // Permits one allocation more in each pass and stops after the first pass in which none
    // failed. If a run makes three allocations, passes 0 to 2 each lose one and pass 3 ends the
    // loop.
    for (uint64_t permitted = 0, hasFailed = true; hasFailed; ++permitted)
    {
        CAllocationWatch watch;
        watch.FailAfter(permitted);
        const auto result = run();
        hasFailed = watch.HasFailed();
        // A failed allocation may go unreported only if the result is still the full one; a
        // partial or altered result is an error.
        ASSERT_TRUE(result.empty() || result == expected) << "allocation " << permitted;
        ASSERT_EQ(watch.LiveBlocks(), 0) << "allocation " << permitted;
    }
}

TEST_F(OpenGLCompile, EveryFailedAllocationFailsTheBuildForLackOfMemory)
{
    const auto build = [&](SHADER_TYPE stage, const s_shader& builder) -> ErrorCode {
        switch (stage)
        {
        case SHADER_TYPE::VERTEX: return Build<CVertexShader>(builder, BuildVertexShader);
        case SHADER_TYPE::HULL: return Build<CHullShader>(builder, BuildHullShader);
        case SHADER_TYPE::DOMAIN_SHADER: return Build<CDomainShader>(builder, BuildDomainShader);
        case SHADER_TYPE::GEOMETRY: return Build<CGeometryShader>(builder, BuildGeometryShader);
        case SHADER_TYPE::COMPUTE: return Build<CComputeShader>(builder, BuildComputeShader);
        case SHADER_TYPE::PIXEL: {
            // The pixel build takes a state as well, so it does not fit the signature that `Build`
            // expects and needs its own shader variable.
            CRefPtr<CPixelShader> shader;
            return BuildPixelShaderWithPhases(builder, *m_compiler, nullptr, shader);
        }
        }
        return ErrorCode::Failed();
    };
    for (const SHADER_TYPE stage : g_cAllStages)
    {
        SCOPED_TRACE(static_cast<int>(stage));
        // The builder is made outside the repeated call, so only allocations of the build itself
        // are made to fail.
        const auto builder = MakeSampleBuilder(stage);
        ASSERT_TRUE(builder);
        // A plain refusal is not enough here: the failure has to be reported as lack of memory.
        FailEachAllocationInTurn([&] { return build(stage, *builder); }, 1, REFUSAL_REPORT::OUT_OF_MEMORY);
    }
}

// The declarations of a builder return nothing, so the loss of one has to show later.
TEST(OpenGLMemory, EachFailedAllocationFailsCleanlyOrChangesNothing)
{
    for (const SHADER_TYPE stage : g_cAllStages)
    {
        SCOPED_TRACE(static_cast<int>(stage));
        // Context, builder and handle are all made inside the run, so their allocations fail in
        // turn too. A step that yields nothing ends in an empty Result, which the caller reads as
        // failure. The context is declared before the shader and so is destroyed after it.
        const auto withBuiltShader = [stage](RENDER_CORE_FAMILY family, auto use) {
            const auto context = MakeOpenGLContext(family);
            auto builder = MakeSampleBuilder(stage);
            using Result = std::invoke_result_t<decltype(use), const COpenGLShader&>;
            if (!builder)
                return Result();
            const COpenGLShader shader(context.get(), std::move(builder));
            return shader.Handle() ? std::invoke(use, shader) : Result();
        };
        const auto write = [&] { return withBuiltShader(RENDER_CORE_FAMILY::LOOM_A, &COpenGLShader::Binary); };
        ExpectCleanFailureOrSameResult(write);
        ExpectCleanFailureOrSameResult([&] { return withBuiltShader(RENDER_CORE_FAMILY::LOOM_A, &COpenGLShader::Prepare); });
        // The capture writes the binary once, before any allocation is made to fail, so the passes
        // cover only reading and preparing it. It is written under LOOM_A and read under LOOM_D,
        // so it must not depend on the family.
        ExpectCleanFailureOrSameResult([&, binary = write()] {
            const auto context = MakeOpenGLContext(RENDER_CORE_FAMILY::LOOM_D);
            const COpenGLShader shader(context.get(), stage, binary);
            return shader.Handle() ? shader.Prepare() : "";
        });
    }
}

TEST_F(OpenGLCompile, LostDeclarationOfAPhaseOrOfConstantsFailsTheBuild)
{
    FailEachAllocationInTurn([&] {
        const auto builder = MakeOwned<s_shader>(SHADER_VERSION_TYPE::VERSION_4, SHADER_TYPE::PIXEL);
        TARN_TRY_ALLOC(builder);
        auto& pixel = As<CPixelShaderIfc>(builder);
        CPixelShaderIfc* phase = nullptr;
        TARN_TRY(pixel.SetIsMultiRateShader());
        TARN_TRY(pixel.CreateShadingPhase(TARN_SHADING_RATE::PIXEL, phase));
        TARN_TRY(AssembleInto(*phase, "MOV o0, l(1.0)"));
        const uint32_t constants[] = {1, 2, 3, 4};
        // Unlike the calls above, these three declarations give no code to check. The constants
        // belong to the outer shader and the other two to the phase, so the build has to notice a
        // loss in either.
        pixel.DeclareImmConstantBuffer(4, constants);
        phase->DeclarePixelToSampleRegisters(2);
        phase->DeclareOutput(0, SHADER_USAGE::PRIMARY_COLOR, 0, SHADER_MASK::XYZW);
        CRefPtr<CPixelShader> shader;
        return BuildPixelShaderWithPhases(*builder, *m_compiler, nullptr, shader);
    });
}

} // namespace
} // namespace TARN::Test
