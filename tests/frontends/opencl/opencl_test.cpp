/*
 * Builds one small kernel through the OpenCL builder and follows it to the output records that a
 * runtime receives. MakeKernel feeds most tests: they read its declarations back, hand it to entry
 * points that must refuse it, or compile it with a fake driver whose static script is set
 * beforehand and supplies the results. Where allocations are counted or made to fail, kernels,
 * compilers and output records are released before the live blocks are compared with zero.
 */
#include "frontends/opencl/kernel_compile.h"
#include "frontends/opencl/opencl_compute_shader.h"
#include "il/indexed_temporary_decl.h"
#include "tests/compiler/output/fake_driver.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/il/evaluator/evaluator.h"
#include "tests/support/il/text/il_text.h"

#include <memory>

namespace TARN::Test
{
namespace
{

using enum RENDER_CORE_FAMILY;
using CFakeComputeDriver = CFakeDriver<SComputeDriverResults>;
using Kernel = std::shared_ptr<CComputeShaderIfcOpenCL>;

/// Stores twice its thread id. Null when out of memory.
Kernel MakeKernel()
{
    CComputeShaderIfcOpenCL* created = nullptr;
    if (!CreateComputeShaderOpenCL(SHADER_VERSION_TYPE::VERSION_4, created))
        return nullptr;
    // From here the shared pointer owns the kernel, so the early return in the loop below also
    // hands it back through DeleteComputeShaderOpenCL.
    Kernel kernel(created, [](CComputeShaderIfcOpenCL* shader) { DeleteComputeShaderOpenCL(shader); });
    kernel->DeclareInput(0, SHADER_USAGE::THREAD_ID, SHADER_MASK::X);
    kernel->DeclareTemporaryRegisters(6);
    kernel->DeclareIndexedTemporaryArray(5, 4); // the declaration has to grow for it
    kernel->DeclareUAVRaw(0, false);
    kernel->DeclareThreadGroupSize(16, 16, 1);
    kernel->DeclareTGSMRaw(0, 64, 4);
    kernel->DeclareRawMemory(0, 32, 4);
    // The AND keeps the index within the four elements of r5: thread id 21 gives 21 & 3 = 1, so 42
    // goes to r5[1], is read back from there and lands at byte 8 of u0.
    for (const char* text : {"AND r1.x, thread_id.x, l(3)", "ADD_I32 r5[r1.x].x, thread_id.x, thread_id.x",
                             "MOV r0.x, r5[r1.x].x", "STORE_RAW u0.x, l(8), r0.x", "END"})
    {
        CShaderInstruction instruction;
        if (!ParseInstruction(text, instruction) || !kernel->AppendInstruction(instruction, 5u << 24 | 291, 3).Succeeded())
            return nullptr;
    }
    return kernel;
}

// The cast is unchecked, so it holds just for kernels whose object really is a
// COpenCLComputeShader, as those of MakeKernel are taken to be.
CComputeShader& ShaderOf(const Kernel& kernel)
{
    return static_cast<COpenCLComputeShader&>(*kernel).GetShader();
}

TEST(OpenCLKernel, AnswersWhatWasDeclared)
{
    const Kernel kernel = MakeKernel();
    EXPECT_TRUE(ShaderOf(kernel).GetFrontEndFlag());
    EXPECT_TRUE(kernel->IsThreadGroupSizeDeclared());
    EXPECT_EQ(std::vector(kernel->GetThreadGroupSize(), kernel->GetThreadGroupSize() + 3), (std::vector<uint32_t>{16, 16, 1}));
    EXPECT_EQ(kernel->GetRawMemoryDeclarations()->GetByteOrStructCount(0), 32u);

    ASSERT_TRUE(kernel->FinalizeDebugLocations().Succeeded());
    uint32_t line = 0, column = 0, file = 0;
    // The five instructions were appended with one and the same location, so the parts expected
    // here are those that MakeKernel packed.
    kernel->GetDebugLocationParts(1, line, column, file);
    EXPECT_EQ(std::tuple(line, column, file), std::tuple(291u, 5u, 3u));
}

TEST(OpenCLKernel, SelectsTheFirstActiveInstrumentationRecordOfItsName)
{
    // Each of the first three records misses in its own way: no name, a name that differs in case,
    // and a leading 0 where the others have 1. The last two both match, so tag 13 rather than 14
    // shows that the earlier one wins.
    const SInstrumentationRecordOpenCL records[] = {
        {{1, 10}, nullptr}, {{1, 11}, "Blur"}, {{0, 12}, "blur"}, {{1, 13}, "blur"}, {{1, 14}, "blur"}};
    const Kernel kernel = MakeKernel();
    // With a count of 3 the search ends before the first match, which is the fourth record, and
    // the kernel stays without instrumentation.
    kernel->SelectInstrumentationBlock("blur", 0, 0, 3, records);
    EXPECT_FALSE(ShaderOf(kernel).IsInstrumented());
    kernel->SelectInstrumentationBlock("blur", 0, 0, 5, records);
    EXPECT_EQ(ShaderOf(kernel).GetInstrumentationBlock().recordTag, 13u);
    EXPECT_EQ(kernel->GetTGSMDeclarations()->GetResourceStride(0), 4u);
}

TEST(OpenCLCompile, RefusesTheWrongGenerationAndLayoutsBeyondTheHardware)
{
    // Starts from a null output at each call and expects it still null afterwards, so a refusal
    // hands nothing to the caller that would need deleting.
    const auto compileEarly = [](CShaderCompiler* compiler, const Kernel& kernel) {
        SCompilerOutputComputeShaderOpenCL_LoomA* output = nullptr;
        const ErrorCode status = CompileComputeShaderOpenCL_LoomA(OPTIMIZER_LEVEL::LEVEL_1, compiler, kernel.get(), true, false,
                                                                  true, false, false, output);
        EXPECT_EQ(output, nullptr);
        return status;
    };
    const auto loomC = MakeTestCompiler(LOOM_C, CLIENT::OPENCL);
    const Kernel kernel = MakeKernel();
    EXPECT_EQ(compileEarly(loomC.Get(), nullptr).word, 0u);
    EXPECT_EQ(compileEarly(loomC.Get(), kernel), ErrorCode::Failed());
    // The option is expected on although the compile just failed: a refused kernel does not come
    // back with its options cleared.
    EXPECT_TRUE(ShaderOf(kernel).GetOptions().IsOn(OPTION::ALLOW_UNSAFE_MATH));
    EXPECT_FALSE(kernel->SetCompiler(nullptr));

    SCompilerOutputComputeShaderOpenCL_LoomC* output = nullptr;
    // The opposite mismatch: a LoomB compiler given to the LoomC entry point.
    EXPECT_EQ(CompileComputeShaderOpenCL_LoomC(OPTIMIZER_LEVEL::LEVEL_1, MakeTestCompiler(LOOM_B, CLIENT::OPENCL).Get(),
                                               MakeKernel().get(), {}, output),
              ErrorCode::Failed());

    // The compiler made from this record is of LoomA, which fits both entry points called below,
    // so the generation no longer explains a refusal and the altered layout does.
    SBindingTableLayoutRecord layouts = MakeLayoutRecord();
    layouts.layout.stages[1].highestIndex = 1000;
    layouts.layout.stages[1].systemRoutineIndex += 1;
    const auto odd = MakeTestCompiler(MakePlatform(LOOM_A), MakeAdapterInfo(LOOM_A), CLIENT::OPENCL, layouts);
    EXPECT_EQ(compileEarly(odd.Get(), MakeKernel()), ErrorCode::Failed());
    SSystemThreadKernelOutputOpenCL_LoomA* routine = nullptr;
    EXPECT_EQ(CreateSystemThreadOpenCL_LoomA(SYSTEM_THREAD_MODE_ENUM::BOTH, odd.Get(), routine), ErrorCode::Failed());
}

TEST(OpenCLCompile, RecordsCarryTheDriversResults)
{
    const CAllocationWatch watch;
    // The script is static and stays in place for both compiles below. Its code tells whether the
    // shader that reached the driver was still instrumented.
    CFakeComputeDriver::s_script = [](CFakeComputeDriver& driver) {
        driver.code = driver.GetShader()->IsInstrumented() ? "measured" : "plain";
        driver.m_results.simdWidth = 16;
        driver.m_results.needsBarrier = driver.m_results.localIdsFirst = true;
        driver.m_scratchSize = 2048;
    };
    {
        // The inner scope ends the lives of the compiler and the kernel before the watch counts
        // live blocks.
        const auto compiler = MakeTestCompiler(LOOM_B, CLIENT::OPENCL);
        const Kernel kernel = MakeKernel();
        ASSERT_TRUE(PrepareKernel(*compiler, *kernel, {}).Succeeded());
        ShaderOf(kernel).SetInstrumentationBlock({.mode = INSTRUMENTATION_MODE::ONE_REGISTER, .selectsThreads = 1});

        SCompilerOutputComputeShaderOpenCL_LoomA* early = nullptr;
        ASSERT_TRUE(
            CompileKernel(*compiler, ShaderOf(kernel),
                          CFakeComputeDriver::Create<CComputeShader, const SComputeDispatchRecord&, const SComputeShaderKey&>,
                          early)
                .Succeeded());
        // The script answers "plain" just for a shader without instrumentation, so the driver saw
        // the kernel without the block set above; the "measure>" in front does not come from the
        // script.
        EXPECT_EQ(CodeOf(early->kernel), "measure>plain");
        // Two sources meet in the record: 16 and 2048 are the script's, while 32 and 64 are the
        // sizes that MakeKernel declared for raw memory and shared memory.
        EXPECT_EQ(std::tuple(early->simdWidth, early->privateMemorySize, early->sharedMemorySize, early->scratchSize),
                  std::tuple(16u, 32u, 64u, 2048u));
        DeleteCompilerOutputComputeShaderOpenCL_LoomA(early);

        SCompilerOutputComputeShaderOpenCL_LoomC* late = nullptr;
        ASSERT_TRUE(CompileKernel(
                        *compiler, ShaderOf(kernel), {},
                        CFakeComputeDriver::Create<CComputeShader, const SComputeDispatchRecord&, const SComputeShaderKey&>, late)
                        .Succeeded());
        EXPECT_EQ(CodeOf(late->kernel), "plain");
        EXPECT_TRUE(late->spansSeveralThreads && late->localIdsFirst);
        DeleteCompilerOutputComputeShaderOpenCL_LoomC(late);
    }
    EXPECT_EQ(watch.LiveBlocks(), 0);
}

TEST(OpenCLCompile, SystemRoutineRecordCarriesKernelAndSaveSize)
{
    using CFakeRoutineDriver = CFakeDriver<SSystemThreadDriverResults>;
    CFakeRoutineDriver::s_script = [](CFakeRoutineDriver& driver) {
        driver.m_results = {.threadSaveSize = 4608, .extraSaveSize = 64};
    };
    // The plus turns the lambda into a function pointer and the star into the function that the
    // reference binds to. That works only without captures, which is why the expected layout is
    // made anew inside.
    SystemThreadDriverFactory& factory =
        *+[](const CTarget& target, SYSTEM_THREAD_MODE_ENUM, uint32_t binding, CRefPtr<CSystemThreadStageDriver>& driver) {
            EXPECT_EQ(binding, MakeBindingTableLayout().stages[0].systemRoutineIndex);
            return CFakeRoutineDriver::Run(MakeRef<CFakeRoutineDriver>(target, nullptr), driver);
        };
    // Made outside the lambda, so the allocations of its construction are not among those that
    // fail.
    const auto compiler = MakeTestCompiler(LOOM_C, CLIENT::OPENCL);
    FailEachAllocationInTurn([&] {
        SSystemThreadKernelOutputOpenCL_LoomC* routine = nullptr;
        const ErrorCode status = CompileSystemRoutine(compiler.Get(), SYSTEM_THREAD_MODE_ENUM::BOTH, factory, routine);
        // The record is read only after a success, because the first operand ends the evaluation
        // on a failure.
        EXPECT_TRUE(!status.Succeeded() || (CodeOf(routine->kernel) == "kernel" && routine->threadSaveSize == 4608));
        // Reached after a failure too, so that whatever the call left behind is released in that
        // run as well.
        DeleteSystemThreadOpenCL_LoomC(routine);
        return status;
    });
}

TEST(OpenCLCompile, EachFailedAllocationFailsCleanlyOrChangesNothing)
{
    SILEnvironment environment;
    environment.otherRegisters[{IL_REGISTER_TYPE::THREAD_ID}] = SILValue::Splat(21);
    environment.surfaces[{IL_REGISTER_TYPE::UAV}] = SILSurface::Words(std::vector<uint32_t>(64));
    // Each round permits one allocation more than the last, starting from none, and the loop ends
    // with the first round in which nothing failed.
    for (uint64_t permitted = 0, hasFailed = true; hasFailed; ++permitted)
    {
        SCOPED_TRACE(permitted);
        CAllocationWatch watch;
        watch.FailAfter(permitted);
        const _STarnAdapterInfo adapter = MakeAdapterInfo(LOOM_C);
        CShaderCompiler* compiler = nullptr;
        Kernel kernel = CreateShaderCompilerOpenCL(MakePlatform(LOOM_C), &adapter, MakeBindingTableLayout(), nullptr, compiler)
                            ? MakeKernel()
                            : nullptr;
        const bool isPrepared = kernel && PrepareKernel(*compiler, *kernel, {}).Succeeded();
        // The flag is read before failing stops, and failing stops before the checks, since these
        // and the evaluator allocate memory themselves.
        hasFailed = watch.HasFailed();
        watch.StopFailing();
        // A kernel may be prepared in spite of a failed allocation, but then the checks below
        // demand the same results as without one. Failing to prepare needs a failed allocation as
        // its cause.
        EXPECT_TRUE(isPrepared || hasFailed);
        if (isPrepared)
        {
            // The environment sets the thread id to 21, so the stored word is 21 + 21 = 42.
            EXPECT_EQ(EvaluateIL(ShaderOf(kernel), environment).effects.at(0).values.back().Int(0), 42);
            EXPECT_EQ(kernel->GetViewDeclarations()->GetReturnType(0), SHADER_RESOURCE_RETURN_TYPE::RAW);
            EXPECT_EQ(kernel->GetIndexedTemporaryArrayDeclarations()->GetSize(5), 4u);
            EXPECT_EQ(ShaderOf(kernel).GetComputeData().sharedMemorySize, 64u);
            EXPECT_EQ(ShaderOf(kernel).GetComputeData().privateMemorySize, 32u);
        }
        // The kernel and the compiler go before the count, which the assertion makes in each round
        // so that the first leak stops the loop.
        kernel.reset();
        DeleteShaderCompilerOpenCL(compiler);
        ASSERT_EQ(watch.LiveBlocks(), 0);
    }
}

} // namespace
} // namespace TARN::Test
