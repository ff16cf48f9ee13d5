// The shaders here have no instructions, so the entries find nothing to prepare.
#include "compiler/output/stage_entries.h"
#include "compiler/output/system_thread_entry.h"
#include "compiler/shader/stages/compute_shader.h"
#include "compiler/shader/stages/domain_shader.h"
#include "compiler/shader/stages/geometry_shader.h"
#include "compiler/shader/stages/hull_shader.h"
#include "compiler/shader/stages/pixel_shader.h"
#include "compiler/shader/stages/vertex_shader.h"
#include "native/kernel/instruction_origin_recorder.h"
#include "tests/compiler/output/compile_fixture.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/native/test_kernel.h"

#include <cstring>
#include <thread>

namespace TARN::Test
{
namespace
{

// Declares a position output up front, because a vertex shader without outputs is compiled without
// a driver, and the scripts of these tests take effect only through the fake driver.
struct SVertexCompile : SCompile<CVertexShader, SVertexDriverResults>
{
    explicit SVertexCompile(FAMILY family, CLIENT client = CLIENT::D3D10) : SCompile(family, client)
    {
        shader->DeclareOutput(0, USAGE::POSITION, 0, MASK::XYZW);
    }

    // The record type selects the output layout, independently of the family given to the
    // constructor: LoomB compiles are run with the LoomA record.
    template <class Record>
    ErrorCode Run(SOutput<Record>& output)
    {
        return CompileVertexShader(*shader, g_cLevel, state, Driver::Create<CVertexShader, const SVertexShaderKey&>,
                                   output.record);
    }

    // Read anew by each Run, so a test can change it between two compiles of the same shader.
    SVertexShaderInputState state = {};
};

TEST(CompileEntry, SecondThreadFindsTheShaderBusy)
{
    SVertexCompile compile(FAMILY::LOOM_B);
    SOutput<SCompilerOutputVertexShader_LoomA> first, second;
    // The script runs while the first compile is under way, and the join keeps it there until the
    // second attempt has returned. The second compile therefore has to be refused at once: if it
    // waited for the shader, neither thread could go on.
    SVertexCompile::Driver::s_script = [&](auto&) {
        std::thread([&] { EXPECT_EQ(compile.Run(second).word, ErrorCode::Busy().word); }).join();
    };
    EXPECT_TRUE(compile.Run(first).Succeeded());
    // The refused compile must not hand out a record either.
    EXPECT_FALSE(second.record);
}

TEST(CompileEntry, SelectorWithoutInnerDriverFails)
{
    SVertexCompile compile(FAMILY::LOOM_C);
    // Only the flag is set and the script itself reports nothing, so the failure has to come from
    // the compile noticing that no driver was selected.
    SVertexCompile::Driver::s_script = [](auto& driver) { driver.hasFailedSelection = true; };
    SOutput<SCompilerOutputVertexShader_LoomC> output;
    EXPECT_EQ(compile.Run(output).word, ErrorCode::Failed().word);
}

TEST(CompileEntry, EveryFailedAllocationIsReportedAndLeaksNothing)
{
    // The declarations are made before the allocation failures start, so the rounds below exercise
    // the compile and its instrumentation, not the shader's set-up.
    SVertexCompile compile(FAMILY::LOOM_B);
    const uint32_t words[] = {1};
    ASSERT_TRUE(compile.shader->DeclareImmediateConstantBuffer(words) &&
                compile.shader->DeclareFunctionTable(0, words).Succeeded());
    ASSERT_TRUE(compile.shader->FinalizeDeclarations().Succeeded());
    FailEachAllocationInTurn([&] {
        // The plain pass of a compile runs with the instrumentation off, so each round turns it on
        // again instead of relying on what the round before left behind.
        compile.MeasureSomeThreads();
        SOutput<SCompilerOutputVertexShader_LoomA> output;
        const ErrorCode status = compile.Run(output);
        // A failed allocation has to surface under another code than OutOfMemory; the compute test
        // further down narrows this to Failed for its stage.
        EXPECT_NE(status.word, ErrorCode::OutOfMemory().word);
        return status;
    });
}

TEST(CompileEntry, PlainKernelFollowsTheInstrumentedOne)
{
    for (const bool canPatch : {true, false})
    {
        SVertexCompile compile(FAMILY::LOOM_C);
        compile.MeasureSomeThreads();
        // An instrumented shader is compiled twice, and the script runs in each pass. The shader's
        // own flag tells the passes apart, so the first yields the code with probes and the second
        // the plain code.
        SVertexCompile::Driver::s_script = [&](auto& driver) {
            driver.code = compile.shader->IsInstrumented() ? "probes." : "plain";
            driver.canPatch = canPatch;
        };
        SOutput<SCompilerOutputVertexShader_LoomC> output;
        ASSERT_EQ(compile.Run(output).Succeeded(), canPatch);
        // The last character of the first kernel stands for the seam. Patching turns "probes."
        // into "probes>", and the plain code follows directly. When canPatch is false the first
        // operand already holds, so the output of the failed compile is not read.
        EXPECT_TRUE(!canPatch || CodeOf(output->kernel) == "probes>plain");
    }
}

TEST(CompileEntry, OnlyAnInstrumentedShaderReportsInstructionOrigins)
{
    // The native kernel records origins in both rounds. Only the shader's instrumentation differs,
    // so a missing buffer in the second round can be put down to that alone.
    for (const bool isInstrumented : {true, false})
    {
        SVertexCompile compile(FAMILY::LOOM_B);
        if (isInstrumented)
            compile.MeasureSomeThreads();

        STestKernelProgram program;
        program.stage = SHADER_TYPE::VERTEX;
        program.wantsOrigins = true;
        // Declared before the kernel that is given its address, so that it is destroyed after it.
        CChunkBuffer code;
        const auto kernel = CreateVec4NativeKernel(*compile.compiler, program);
        kernel->SetBuffer(&code);
        CInstructionOriginRecorder& recorder = *kernel->GetOriginRecorder();
        // The recorder brackets the emission: the instruction is begun, the move is emitted, and
        // only then is it recorded under number 42 and committed. That number is what the output
        // has to show below.
        recorder.BeginInstruction();
        ExpectOk(CNativeEmitter(*kernel).Mov(Grf(1), Grf(0)));
        ExpectOk(recorder.RecordInstruction(42));
        ExpectOk(recorder.CommitVariant(0));
        SVertexCompile::Driver::s_script = [&](auto& driver) { driver.nativeKernel = kernel.Get(); };

        SOutput<SCompilerOutputVertexShader_LoomA> output;
        ASSERT_TRUE(compile.Run(output).Succeeded());
        const auto* origins = static_cast<const uint32_t*>(output->instrumentationBuffers[0]);
        ASSERT_EQ(origins != nullptr, isInstrumented);
        // The null test covers the round without instrumentation, in which there is no buffer to
        // read.
        EXPECT_TRUE(!origins || origins[0] == 42);
    }
}

TEST(CommonOutput, PacksInputMasksAndPadsConstants)
{
    SVertexCompile compile(FAMILY::LOOM_B);
    compile.shader->DeclareInput(0, USAGE::EDGE_FLAG, MASK::X);
    compile.shader->DeclareInput(3, USAGE::NONE, MASK::XYZW);
    compile.shader->SetCompilerOption(OPTION::PACK_INPUT_CHANNELS, 1);
    const uint32_t words[] = {1, 2, 3, 4, 5};
    ASSERT_TRUE(compile.shader->DeclareImmediateConstantBuffer(words));
    // Each entry belongs to a channel and each bit to a register. Bit 3 is set in entries 1 and 3,
    // so the driver reports that register 3 is read in y and w, and reports nothing for register
    // 0.
    SVertexCompile::Driver::s_script = [](auto& driver) { driver.m_componentMasks = {0, 0b1000, 0, 0b1000}; };

    SOutput<SCompilerOutputVertexShader_LoomA> output;
    ASSERT_TRUE(compile.Run(output).Succeeded());
    EXPECT_EQ(output->inputRegisterMask, 0b1001u);
    // With packing on, the masks follow the declared registers without gaps: entry 0 is register 0
    // and entry 1 is register 3. The edge flag gets all four channels although the driver reported
    // none, while register 3 gets y and w, 0b1010.
    EXPECT_EQ(output->inputChannelMasks[0], 0b1111u);
    EXPECT_EQ(output->inputChannelMasks[1], 0b1010u);
    // Five words are 20 bytes, which are padded to 32. Word 4 is the last one declared and word 7
    // lies in the padding, which has to be zero.
    ASSERT_EQ(output->immediateConstantBytes, 32u);
    EXPECT_EQ(output->immediateConstants[4], 5u);
    EXPECT_EQ(output->immediateConstants[7], 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(output->kernel.code) % 16, 0u);
}

TEST(VertexOutput, ShaderWithoutOutputsNeedsNoDriver)
{
    // Uses the base fixture, since SVertexCompile would declare a position. The compile is called
    // on the shader itself and takes no driver factory, so a success without code shows that no
    // driver was needed.
    SCompile<CVertexShader, SVertexDriverResults> compile(FAMILY::LOOM_C);
    SOutput<SCompilerOutputVertexShader_LoomC> output;
    ASSERT_TRUE(compile.shader->Compile_LoomC(g_cLevel, {}, output.record).Succeeded());
    EXPECT_EQ(output->kernel.code, nullptr);
    // The read length stays at 1 even though no input is declared.
    EXPECT_EQ(output->inputReadLength, 1u);
}

TEST(VertexOutput, ClipPlanesReplaceTheDeclaredClipDistances)
{
    SVertexCompile compile(FAMILY::LOOM_B, CLIENT::D3D9);
    compile.shader->DeclareOutput(1, USAGE::CLIP_DISTANCE, 0, MASK::XY);
    compile.shader->DeclareOutput(2, USAGE::CULL_DISTANCE, 0, MASK::X);
    for (const uint32_t planes : {0u, 5u})
    {
        compile.state.clipPlaneMask = planes;
        SOutput<SCompilerOutputVertexShader_LoomA> output;
        ASSERT_TRUE(compile.Run(output).Succeeded());
        // Without planes the mask holds the two declared distances, x and y, which is 3. With
        // planes 0 and 2 enabled it is the plane mask itself, 5, and the declared distances no
        // longer count.
        EXPECT_EQ(output->clipDistanceMask, planes ? 5u : 3u);
        // The cull distance takes the bit after the two declared clip distances, bit 2, and the
        // clip planes do not move it.
        EXPECT_EQ(output->cullDistanceMask, 4u);
        EXPECT_EQ(output->attributeReadOffset, 2u);
    }
}

TEST(VertexOutput, LoomDReportsPositionsAndScratchLimitedThreads)
{
    SVertexCompile compile(FAMILY::LOOM_D);
    compile.shader->DeclareInput(0, USAGE::NONE, MASK::XYZW);
    compile.shader->DeclareInput(2, USAGE::INSTANCE_ID, MASK::Z);
    for (uint32_t slot = 0; slot < 5; ++slot)
        compile.shader->DeclareSampler(slot, {});
    const SHardwareCapabilities& capabilities = compile.compiler->GetCapabilities();
    // A thread that needs a 32nd of the scratch pool leaves room for 32 threads. The record holds
    // one less than the count, hence the 31 below.
    SVertexCompile::Driver::s_script = [&](auto& driver) { driver.m_scratchSize = capabilities.stageScratchPoolBytes / 32; };

    SOutput<SCompilerOutputVertexShader_LoomD> output;
    ASSERT_TRUE(compile.Run(output).Succeeded());
    // Register 2 is reported as position 1, since register 1 is not declared and leaves no gap.
    // The channel is the index of z.
    EXPECT_EQ(output->instanceIdRegister, 1u);
    EXPECT_EQ(output->instanceIdChannel, 2u);
    EXPECT_EQ(output->inputElementCount, 3u);
    // Five samplers are reported as two groups, so a group that is only partly filled still
    // counts.
    EXPECT_EQ(output->samplerGroups, 2u);
    EXPECT_EQ(output->maxThreads, 31u);
    // Input packing is not requested here, and an entry far beyond the declared registers still
    // names all four channels.
    EXPECT_EQ(output->inputChannelMasks[31], 0b1111u);
}

TEST(GeometryOutput, LoomAJoinsEachKernelWithItsPlainCounterpart)
{
    for (const bool canPatch : {true, false})
    {
        SCompile<CGeometryShader, SGeometryDriverResults> compile(FAMILY::LOOM_B);
        using Driver = decltype(compile)::Driver;
        STestKernel native(FAMILY::LOOM_B);
        compile.MeasureSomeThreads();
        compile.shader->DeclareMaxOutputVertexCount(3);
        compile.shader->DeclareOutputTopology(PRIMITIVE_TOPOLOGY_TYPE::TRIANGLE_STRIP);
        Driver::s_script = [&](Driver& driver) {
            // Both passes return two kernels in one piece of code, split at offset 2: "S." and
            // "MM." with probes, "ss" and "m" without. Each instrumented kernel ends in its own
            // seam character.
            driver.code = compile.shader->IsInstrumented() ? "S.MM." : "ssm";
            driver.nativeKernel = &native.kernel;
            driver.canPatch = canPatch;
            driver.m_results.kernelOffsets[1] = 2;
            driver.m_results.outputVertexSizes[1] = 5;
            driver.m_results.controlDataSize = 1;
        };

        SOutput<SCompilerOutputGeometryShader_LoomA> output;
        const ErrorCode status = CompileGeometryShader(*compile.shader, g_cLevel, {},
                                                       Driver::Create<CGeometryShader, const SGeometryShaderKey&>, output.record);
        // A seam that cannot be patched leaves the measured threads without a way into the plain code.
        ASSERT_EQ(status.word, canPatch ? ErrorCode::Ok().word : ErrorCode::Failed().word);
        if (!canPatch)
            continue;
        // Each kernel is joined with the plain kernel of the same index. Appending the whole plain
        // code to the whole instrumented code would give "S.MM>ssm" and lead the first kernel into
        // the wrong one.
        EXPECT_EQ(CodeOf({output->kernels[0], output->kernelSizes[0]}), "S>ss");
        EXPECT_EQ(CodeOf({output->kernels[1], output->kernelSizes[1]}), "MM>m");
        EXPECT_EQ(output->outputTopology, 0x05u);
        // (control data 1 + 1 + (3 vertices of 5 + 1) / 2) / 2
        EXPECT_EQ(output->outputEntrySize, 5u);
    }
}

TEST(GeometryOutput, LoomCMapsTopologiesAndRefusesUnknownDispatchModes)
{
    SCompile<CGeometryShader, SGeometryDriverResults> compile(FAMILY::LOOM_C);
    using Driver = decltype(compile)::Driver;
    // Reduced to success or failure, so that the accepted topologies and the refused dispatch mode
    // go through the same call on the same shader.
    const auto run = [&](SOutput<SCompilerOutputGeometryShader_LoomC>& output) {
        return CompileGeometryShader(*compile.shader, g_cLevel, {}, Driver::Create<CGeometryShader, const SGeometryShaderKey&>,
                                     output.record)
            .Succeeded();
    };
    // An invalid topology is not an error: it compiles and is given a code of its own.
    for (const auto& [topology, code] :
         {std::pair(PRIMITIVE_TOPOLOGY_TYPE::PATCH_LIST_32, 0x3Fu), {PRIMITIVE_TOPOLOGY_TYPE::INVALID, 0x01u}})
    {
        compile.shader->DeclareOutputTopology(topology);
        SOutput<SCompilerOutputGeometryShader_LoomC> output;
        ASSERT_TRUE(run(output));
        EXPECT_EQ(output->outputTopology, code);
        EXPECT_EQ(output->outputEntryLength, 1u);
    }
    // The shader is unchanged since the last successful run, so the refusal can only come from the
    // dispatch mode that the driver now reports.
    Driver::s_script = [](Driver& driver) { driver.m_results.dispatchMode = 4; };
    SOutput<SCompilerOutputGeometryShader_LoomC> output;
    EXPECT_FALSE(run(output));
}

/// Where the kernel has to put the vertices of odd triangles in OpenGL's order, it needs the primitive id, and the hardware
/// must not reorder them as well.
TEST(GeometryOutput, VertexOrderFollowsTheClientAndTheTriangleWorkarounds)
{
    using PRIMITIVE = GSHADER_INPUT_PRIMITIVE_TYPE;
    using Driver = CFakeDriver<SGeometryDriverResults>;
    // RIQ rotates all odd triangles; a first WYN stepping only those with adjacency; a late WYN stepping neither.
    constexpr PLATFORM_STR riq = MakePlatform(FAMILY::LOOM_C, PRODUCT_FAMILY::RIQ, 9);
    constexpr PLATFORM_STR earlyWyn = MakePlatform(FAMILY::LOOM_C, PRODUCT_FAMILY::WYN, 0);
    constexpr PLATFORM_STR lateWyn = MakePlatform(FAMILY::LOOM_C, PRODUCT_FAMILY::WYN, 7);
    // Takes a copy and changes the family alone. Product and stepping stay, so the triangle
    // workarounds still apply as they do to the LoomC platform it was made from.
    const auto onLoomD = [](PLATFORM_STR platform) {
        platform.renderCoreFamily = FAMILY::LOOM_D;
        return platform;
    };
    const struct
    {
        PLATFORM_STR platform;
        CLIENT client;
        PRIMITIVE primitive;
        // What the fake driver answers, which is not always followed. With Direct3D, the late WYN
        // on LoomC passes it on, 1 for true and 0 for false, while on LoomD a true still ends as
        // 0.
        bool driverReorders;
        // For OpenGL, a WYN sets this even where the driver says false, unless the kernel needs
        // the primitive id. The RIQ rows all expect 0, whatever the driver says.
        uint32_t reordersVertices;
        // Set in three rows, each of them OpenGL with a kind of triangle that the platform's
        // workaround covers. reordersVertices is 0 in all three, so the vertices are not put in
        // order twice.
        uint32_t includesPrimitiveId;
    } cases[] = {
        {riq, CLIENT::D3D10, PRIMITIVE::TRIANGLE, true, 0, 0},
        {riq, CLIENT::OPENGL, PRIMITIVE::TRIANGLE, true, 0, 1},
        {riq, CLIENT::OPENGL, PRIMITIVE::POINT, true, 0, 0},
        {earlyWyn, CLIENT::OPENGL, PRIMITIVE::TRIANGLE, false, 1, 0},
        {earlyWyn, CLIENT::OPENGL, PRIMITIVE::TRIANGLE_ADJACENCY, true, 0, 1},
        {lateWyn, CLIENT::D3D10, PRIMITIVE::TRIANGLE, true, 1, 0},
        {lateWyn, CLIENT::D3D10, PRIMITIVE::TRIANGLE, false, 0, 0},
        {onLoomD(lateWyn), CLIENT::OPENGL, PRIMITIVE::POINT, false, 1, 0},
        {onLoomD(lateWyn), CLIENT::D3D10, PRIMITIVE::TRIANGLE, true, 0, 0},
        {onLoomD(earlyWyn), CLIENT::OPENGL, PRIMITIVE::TRIANGLE_ADJACENCY, true, 0, 1},
    };
    for (const auto& expected : cases)
    {
        SCOPED_TRACE(testing::Message() << static_cast<uint32_t>(expected.platform.productFamily) << " stepping "
                                        << expected.platform.revision << " client " << static_cast<uint32_t>(expected.client)
                                        << " primitive " << static_cast<uint32_t>(expected.primitive));
        const auto compiler =
            MakeTestCompiler(expected.platform, MakeAdapterInfo(expected.platform.renderCoreFamily), expected.client);
        const bool isRiq = expected.platform.productFamily == PRODUCT_FAMILY::RIQ;
        const bool isEarly = expected.platform.revision == 0;
        // The workarounds are checked before the compile, so that a platform set up wrongly stops
        // the test here instead of appearing as a wrong vertex order. RIQ has stepping 9 and so
        // does not count as early.
        ASSERT_EQ(compiler->Has(WORKAROUND::ROTATE_TRIANGLE_VERTICES), isRiq);
        ASSERT_EQ(compiler->Has(WORKAROUND::ROTATE_ADJACENCY_TRIANGLE_VERTICES), isEarly);

        const auto shader = MakeTestShader<CGeometryShader>(*compiler);
        shader->DeclareInputPrimitive(expected.primitive);
        Driver::s_script = [&](Driver& driver) { driver.m_results.reordersVertices = expected.driverReorders; };
        // The LoomD rows are compiled into the LoomC record as well, so one loop can check both
        // families.
        SOutput<SCompilerOutputGeometryShader_LoomC> output;
        ASSERT_TRUE(CompileGeometryShader(*shader, g_cLevel, {}, Driver::Create<CGeometryShader, const SGeometryShaderKey&>,
                                          output.record)
                        .Succeeded());
        EXPECT_EQ(output->reordersVertices, expected.reordersVertices);
        EXPECT_EQ(output->includesPrimitiveId, expected.includesPrimitiveId);
    }
}

/// LoomA and LoomB leave the vertex order to the kernel, except on LoomA and for OpenGL.
TEST(GeometryOutput, LoomBReordersVerticesOnlyForOpenGL)
{
    for (const auto& [family, client, reorders] : {std::tuple(FAMILY::LOOM_A, CLIENT::D3D10, 1u),
                                                   {FAMILY::LOOM_B, CLIENT::D3D10, 0u},
                                                   {FAMILY::LOOM_B, CLIENT::OPENGL, 1u}})
    {
        SCompile<CGeometryShader, SGeometryDriverResults> compile(family, client);
        using Driver = decltype(compile)::Driver;
        // The driver asks for reordering in each round. The 0 expected for LoomB with Direct3D
        // therefore shows that the request is dropped there.
        Driver::s_script = [](Driver& driver) { driver.m_results.reordersVertices = true; };
        SOutput<SCompilerOutputGeometryShader_LoomA> output;
        ASSERT_TRUE(CompileGeometryShader(*compile.shader, g_cLevel, {},
                                          Driver::Create<CGeometryShader, const SGeometryShaderKey&>, output.record)
                        .Succeeded());
        EXPECT_EQ(output->reordersVertices, reorders);
        // Clip distances lengthen the OpenGL vertex header; none are declared here.
        EXPECT_EQ(output->attributeReadOffset, 1u);
    }
}

TEST(HullOutput, OnlyLoomDCompilesAnInstrumentedShaderOnce)
{
    SCompile<CHullShader, SHullDriverResults> compile(FAMILY::LOOM_D);
    using Driver = decltype(compile)::Driver;
    auto& factory = Driver::Create<CHullShader, const SHullShaderKey&>;
    compile.MeasureSomeThreads();
    // The control point phase has to exist before the analysis of the phases is merged; the &&
    // also skips the merge if opening the phase fails.
    ASSERT_TRUE(compile.shader->BeginControlPointPhase().Succeeded() && compile.shader->MergePhaseAnalysis().Succeeded());
    SHullShaderInputState state = {};
    state.outputCountFollowsInput = 1;

    SOutput<SCompilerOutputHullShader_LoomD> once;
    ASSERT_TRUE(CompileHullShader(*compile.shader, g_cLevel, state, factory, once.record).Succeeded());
    EXPECT_EQ(CodeOf(once->kernel), "kernel");
    EXPECT_EQ(once->maxTessellationFactor, 64.0f);
    EXPECT_EQ(once->outputCountFollowsInput, 1u);

    // The same LoomD shader now goes into a LoomC record, and the record type decides that it is
    // compiled twice. This works without measuring again only because the single compile above
    // left the instrumentation on.
    SOutput<SCompilerOutputHullShader_LoomC> twice;
    ASSERT_TRUE(CompileHullShader(*compile.shader, g_cLevel, state, factory, twice.record).Succeeded());
    // The seam replaces the last character of the first kernel, so "kernel" becomes "kerne>"
    // before the plain kernel is appended.
    EXPECT_EQ(CodeOf(twice->kernel), "kerne>kernel");
    EXPECT_FALSE(compile.shader->GetControlPointPhase()->IsInstrumented());
}

TEST(HullOutput, AFailedJoinOrKernelCopyFailsTheCompile)
{
    // The seam of a second compile cannot be patched; a kernel without code cannot be copied.
    const struct
    {
        bool isMeasured;
        bool canPatch;
        // Each row breaks one step only. The first has code but a seam that cannot be patched; the
        // second is not measured, so it has no seam, and fails on its empty code.
        const char* code;
    } cases[] = {{true, false, "kernel"}, {false, true, ""}};
    for (const auto& [isMeasured, canPatch, code] : cases)
    {
        SCompile<CHullShader, SHullDriverResults> compile(FAMILY::LOOM_C);
        using Driver = decltype(compile)::Driver;
        if (isMeasured)
            compile.MeasureSomeThreads();
        ASSERT_TRUE(compile.shader->BeginControlPointPhase().Succeeded() && compile.shader->MergePhaseAnalysis().Succeeded());
        Driver::s_script = [&](Driver& driver) {
            driver.canPatch = canPatch;
            driver.code = code;
        };
        SOutput<SCompilerOutputHullShader_LoomC> output;
        EXPECT_EQ(
            CompileHullShader(*compile.shader, g_cLevel, {}, Driver::Create<CHullShader, const SHullShaderKey&>, output.record)
                .word,
            ErrorCode::Failed().word);
    }
}

TEST(DomainOutput, LoomDSplitsTheKernelsOfDualPatchDispatch)
{
    SCompile<CDomainShader, SDomainDriverResults> compile(FAMILY::LOOM_D);
    using Driver = decltype(compile)::Driver;
    Driver::s_script = [](Driver& driver) {
        driver.code = "singledual";
        // The sizes 6 and 4 cut the ten characters of code into "single" and "dual".
        driver.m_results = {DOMAIN_DISPATCH_MODE::SIMD_SINGLE_OR_DUAL_PATCH, 1, 1, {6, 4}};
    };
    SOutput<SCompilerOutputDomainShader_LoomD> output;
    ASSERT_TRUE(
        CompileDomainShader(*compile.shader, g_cLevel, {}, Driver::Create<CDomainShader, const SDomainShaderKey&>, output.record)
            .Succeeded());
    // Each part is padded to 16 bytes by itself, 6 + 10 and 4 + 12. The zeros are spelled out as a
    // counted string, because a plain literal would end at the first of them.
    EXPECT_EQ(CodeOf(output->kernel), "single" + std::string(10, '\0'));
    EXPECT_EQ(CodeOf(output->dualPatchKernel), "dual" + std::string(12, '\0'));
}

// Adds the width results that a pixel compile reads from its driver. The script is static and set
// by the constructor, so a test has to install its own after constructing the fixture, and a
// second fixture replaces it again.
struct SPixelCompile : SCompile<CPixelShader, SPixelDriverResults>
{
    explicit SPixelCompile(FAMILY family, CLIENT client = CLIENT::D3D10) : SCompile(family, client)
    {
        // Width 0 is reported as compiled, with the 6 bytes of the fake driver's "kernel" and
        // start register 2.
        Driver::s_script = [](Driver& driver) { driver.m_results.widths[0] = {true, 6, 2}; };
    }

    // Finalizes the declarations first and compiles only if that succeeds, so a test has to
    // declare everything before the call. The result does not tell which of the two steps failed.
    template <class Record>
    bool Run(SOutput<Record>& output, SIMD_LEVEL simdLevel = SIMD_LEVEL::ALL_WIDTHS, OPTIMIZER_LEVEL level = g_cLevel)
    {
        auto& factory = Driver::Create<CPixelShader, SIMD_LEVEL, const SPixelShaderKey&, const SPixelShaderInputState&>;
        return shader->FinalizeDeclarations().Succeeded() &&
               CompilePixelShader(*shader, level, simdLevel, state, factory, output.record).Succeeded();
    }

    SPixelShaderInputState state = {};
};

TEST(PixelOutput, EachCompiledWidthGetsItsOwnKernel)
{
    SPixelCompile compile(FAMILY::LOOM_B);
    SOutput<SCompilerOutputPixelShader_LoomA> narrow, both;
    // The run asks for the wide kernel only, while the constructor's script reports width 0 alone.
    // The compile fails, and the shader is left at LEVEL_1 although LEVEL_0 was passed in.
    EXPECT_FALSE(compile.Run(narrow, SIMD_LEVEL::WIDE_ONLY, OPTIMIZER_LEVEL::LEVEL_0));
    EXPECT_EQ(compile.shader->GetOptimizerLevel(), OPTIMIZER_LEVEL::LEVEL_1);

    SPixelCompile::Driver::s_script = [](auto& driver) {
        // One piece of code holds both kernels: 100 bytes for width 0, then 4 bytes for width 2.
        // Width 1 is left out, so its kernel pointer has to stay null.
        driver.code = std::string(100, 'n') + "wide";
        driver.m_results.widths[0] = {true, 100, 2};
        driver.m_results.widths[2] = {true, 4, 8};
    };
    ASSERT_TRUE(compile.Run(both));
    // The 100 bytes are padded with 12 zeros to 112, the next multiple of 16.
    EXPECT_EQ(CodeOf({both->kernels[0], both->kernelSizes[0]}), std::string(100, 'n') + std::string(12, '\0'));
    EXPECT_EQ(both->kernels[1], nullptr);
    // Comparing as a C string also requires a zero right after the four bytes of the kernel.
    EXPECT_STREQ(static_cast<const char*>(both->kernels[2]), "wide");
    EXPECT_EQ(both->dispatchStartRegisters[2], 8u);
}

TEST(PixelOutput, FurtherPlanesTakeTheFreeResourceSlots)
{
    SPixelCompile compile(FAMILY::LOOM_C);
    compile.shader->DeclareRawBuffer(0);
    compile.shader->DeclareRawBuffer(2);
    compile.state.extraResourceKinds[0] = EXTRA_RESOURCE_KIND::TWO_PLANES;
    compile.state.extraResourceKinds[1] = EXTRA_RESOURCE_KIND::ONE_PLANE;
    compile.state.extraResourceKinds[3] = EXTRA_RESOURCE_KIND::ONE_PLANE_SWAPPED;
    SOutput<SCompilerOutputPixelShader_LoomC> output, crowded;
    ASSERT_TRUE(compile.Run(output));
    // Slots 0 and 2 are taken, so the free ones are 1, 3, 4, 5 and so on. Resource 0 has two
    // planes and gets 1 and 3; resource 1 has one plane and gets 4 in both places. Resource 2 is
    // no extra resource and keeps its own slot 2, and resource 3 gets 5.
    const uint32_t expected[][2] = {{1, 3}, {4, 4}, {2, 2}, {5, 5}};
    EXPECT_EQ(std::memcmp(output->extraResourceSlots, expected, sizeof(expected)), 0);

    SPixelCompile full(FAMILY::LOOM_C);
    full.state = compile.state;
    // Slots 0 to 124 are taken and the copied state needs four more, 125 to 128. Direct3D 11
    // numbers its resource slots only up to 127, so the last plane finds no room.
    for (uint32_t slot = 0; slot < 125; ++slot)
        full.shader->DeclareRawBuffer(slot);
    EXPECT_FALSE(full.Run(crowded));
}

TEST(PixelOutput, OnlyDirect3DCountsThePositionAsAnAttribute)
{
    for (const CLIENT client : {CLIENT::D3D10, CLIENT::OPENGL})
    {
        SPixelCompile compile(FAMILY::LOOM_D, client);
        compile.shader->DeclareInput(0, USAGE::POSITION, MASK::XYZW);
        compile.shader->DeclareInput(1, USAGE::SAMPLE_INDEX, MASK::X);
        compile.shader->DeclareInput(2, USAGE::PRIMITIVE_ID, 0, MASK::Z, SHADER_INTERPOLATION_MODE::CONSTANT);
        compile.shader->DeclareUAVRaw(0, {});
        SOutput<SCompilerOutputPixelShader_LoomD> output;
        ASSERT_TRUE(compile.Run(output));

        // 1 for Direct3D and 0 for OpenGL. It serves both as the number of attributes the position
        // adds and as the index of the primitive id's attribute, which comes right after it.
        const uint32_t position = client == CLIENT::D3D10;
        // The sample index is declared as an input too, but it does not count as an attribute for
        // either client.
        EXPECT_EQ(output->attributeCount, position + 1);
        // The primitive id is declared in z alone, yet the attribute covers the components from x
        // up to z.
        EXPECT_EQ(output->attributeComponents[position], ATTRIBUTE_COMPONENTS::XYZ);
        EXPECT_EQ(output->constantInterpolationMask, 1u << position);
        EXPECT_EQ(output->primitiveIdAttribute, 1u);
        EXPECT_EQ(output->primitiveIdChannels[2], 1u);
        // The shader declares a raw view and no output, so both flags have to be set.
        EXPECT_TRUE(output->writesOnlyViews && output->writesNoRenderTarget);
    }
}

TEST(ComputeOutput, DescribesTheThreadGroup)
{
    SCompile<CComputeShader, SComputeDriverResults> compile(FAMILY::LOOM_C);
    using Driver = decltype(compile)::Driver;
    compile.shader->DeclareThreadGroupSize(10, 10, 1);
    // 5000 bytes are deliberately no round size; the output reports them as 8192.
    compile.shader->DeclareTGSMRaw(0, 5000, 4);
    ASSERT_TRUE(compile.shader->ValidateProgram().Succeeded());
    // Width 12 is there to be refused: the compile has to fail for a width that it does not know,
    // even though the driver itself succeeded.
    for (const uint32_t width : {12u, 16u})
    {
        Driver::s_script = [width](Driver& driver) {
            driver.m_results.simdWidth = width;
            driver.m_results.threadGroupTotal = 100;
            driver.m_results.payloadReadLength = 2;
        };
        SOutput<SCompilerOutputComputeShader_LoomC> output;
        auto& factory = Driver::Create<CComputeShader, const SComputeDispatchRecord&, const SComputeShaderKey&>;
        ASSERT_EQ(CompileComputeShader(*compile.shader, {}, g_cLevel, {}, factory, output.record).Succeeded(), width == 16);
        if (width != 16)
            continue;
        // 100 threads at 16 to a hardware thread make 6.25, rounded up to 7.
        EXPECT_EQ(output->threadsPerGroup, 7u);
        EXPECT_EQ(output->sharedMemorySize, 8192u);
        // Seven hardware threads with a read length of 2, in units of 32 bytes, make 448 bytes.
        EXPECT_EQ(output->threadPayloadSize, 7u * 2 * 32);
    }

    // The last allocation is the thread payload's, without which the record is of no use.
    FailEachAllocationInTurn([&] {
        // The script of the last round above is still installed and reports width 16, so these
        // compiles fail only through the allocations.
        SOutput<SCompilerOutputComputeShader_LoomC> output;
        auto& factory = Driver::Create<CComputeShader, const SComputeDispatchRecord&, const SComputeShaderKey&>;
        const ErrorCode status = CompileComputeShader(*compile.shader, {}, g_cLevel, {}, factory, output.record);
        // A success has to carry exactly the Ok code and a failure exactly the Failed code, so a
        // different code for lack of memory would be caught here.
        EXPECT_EQ(status.Succeeded() ? ErrorCode::Ok().word : ErrorCode::Failed().word, status.word);
        return status;
    });
}

TEST(SystemThread, StateSaveNeedsOneSurfaceForAllStages)
{
    using Driver = CFakeDriver<SSystemThreadDriverResults>;
    Driver::s_script = [](Driver& driver) { driver.m_results = {100, 5}; };
    // Hands the fake driver straight to its run and ignores mode and binding. The lambda captures
    // nothing, which is what lets it convert to a plain function pointer.
    SystemThreadDriverFactory* factory = [](const CTarget& target, SYSTEM_THREAD_MODE_ENUM, uint32_t,
                                            CRefPtr<CSystemThreadStageDriver>& driver) {
        return Driver::Run(MakeRef<Driver>(target, nullptr), driver);
    };
    CTestTarget target;
    target.Capabilities().subsliceCount = 2;
    target.Capabilities().threadsPerUnit = 7;
    target.Capabilities().saveAreaUnitCount = 3;

    // Filled by a successful call and then owned by the test, which gives it back through
    // DeleteSystemThreadKernelOutput.
    SSystemThreadKernelOutput* output = nullptr;
    EXPECT_FALSE(
        CreateSystemThreadKernel(&target, SYSTEM_THREAD_MODE_ENUM::NONE, output, g_cNoSystemThreadBinding, *factory).Succeeded());
    ASSERT_TRUE(
        CreateSystemThreadKernel(&target, SYSTEM_THREAD_MODE_ENUM::BOTH, output, g_cNoSystemThreadBinding, *factory).Succeeded());
    EXPECT_EQ(CodeOf(output->kernel), "kernel");
    EXPECT_EQ(output->contextSaveAreaSize, 0x220000u);
    // The driver's 100 bytes for each thread, times 7 threads and 3 units, plus its fixed 5 bytes:
    // 2100 + 5.
    EXPECT_EQ(output->stateSaveAreaSize, 2105u);
    DeleteSystemThreadKernelOutput(output);

    SBindingTableLayoutRecord layouts = MakeLayoutRecord();
    // Moves the system routine's surface for one stage only, so that the stages no longer agree.
    // The state save has to refuse this, while the context switch below still succeeds with the
    // same layout.
    ++layouts.layout.stages[1].systemRoutineIndex;
    const auto compiler = MakeTestCompiler(MakePlatform(FAMILY::LOOM_C), MakeAdapterInfo(FAMILY::LOOM_C), CLIENT::D3D10, layouts);
    EXPECT_FALSE(CreateSystemThreadKernel(compiler.Get(), SYSTEM_THREAD_MODE_ENUM::DEBUG_STATE_SAVE, output,
                                          g_cNoSystemThreadBinding, *factory)
                     .Succeeded());
    EXPECT_TRUE(CreateSystemThreadKernel(compiler.Get(), SYSTEM_THREAD_MODE_ENUM::CONTEXT_SWITCH, output,
                                         g_cNoSystemThreadBinding, *factory)
                    .Succeeded());
    DeleteSystemThreadKernelOutput(output);
}

TEST(SystemThread, EachGenerationBuildsItsRoutineAndSizesTheSaveArea)
{
    for (const auto& [family, threadSaveSize] : {std::pair{FAMILY::LOOM_A, 4416u}, std::pair{FAMILY::LOOM_B, 4416u},
                                                 std::pair{FAMILY::LOOM_C, 6144u}, std::pair{FAMILY::LOOM_D, 6144u}})
    {
        const auto compiler = MakeTestCompiler(family);
        SSystemThreadKernelOutput* output = nullptr;
        // No factory is passed, so the default one builds the family's real routine instead of a
        // fake kernel.
        ASSERT_TRUE(CreateSystemThreadKernel(compiler.Get(), SYSTEM_THREAD_MODE_ENUM::DEBUG_STATE_SAVE, output).Succeeded());
        EXPECT_NE(output->kernel.code, nullptr);
        EXPECT_EQ(output->kernel.size % 16, 0u);
        const SHardwareCapabilities& capabilities = compiler->GetCapabilities();
        const uint32_t extra = compiler->Has(WORKAROUND::SYSTEM_ROUTINE_EXTRA_SAVE_AREA) ? 0x40000 : 0;
        // The same sum as in the test above, now with the generation's own save size for a thread
        // and the compiler's capabilities; the workaround adds its fixed amount once, not for each
        // thread.
        EXPECT_EQ(output->stateSaveAreaSize,
                  threadSaveSize * capabilities.threadsPerUnit * capabilities.saveAreaUnitCount + extra);
        DeleteSystemThreadKernelOutput(output);

        // The library ships no precompiled routine; LoomA ignores the mode and builds the generated one.
        const bool isBuilt =
            CreateSystemThreadKernel(compiler.Get(), SYSTEM_THREAD_MODE_ENUM::CONTEXT_SWITCH, output).Succeeded();
        EXPECT_EQ(isBuilt, family == FAMILY::LOOM_A);
        DeleteSystemThreadKernelOutput(output);
    }
}

} // namespace
} // namespace TARN::Test
