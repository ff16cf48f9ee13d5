// Whole compute compiles: kernels that run on the kernel model as their shaders compute, and a compile through the
// Direct3D 11 table.
#include "tests/drivers/compute/compute_driver_bench.h"

namespace TARN::Test
{
namespace
{

/// Runs a compute kernel as one thread that has to end by itself. It serves no memory, so every lane's result is empty.
class CThreadEndModel final : public IMachineModel
{
public:
    SMachineResult Run(const SMachineRun& run) override
    {
        CMachineModel model(run.family);
        model.LoadCode(run.kernel);
        CEndOfThreadUnit endOfThread;
        model.AddUnit(endOfThread);
        const SModelRun ran = model.Run();
        SMachineResult result;
        if (!ran.Finished())
            result.error = ran.message;
        result.lanes.resize(run.lanes.size());
        return result;
    }
};

TEST(ComputeDriver, CompilesAKernelThatRunsToItsEnd)
{
    // A group of eight threads at SIMD8, through the compute entry, at both levels.
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B})
    {
        for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_1, OPTIMIZER_LEVEL::LEVEL_0})
        {
            SCOPED_TRACE(GetGenerationName(family));
            SKernelCheck check;
            check.family = family;
            check.level = level;
            check.shader = SCheckedShader::FromIL(SHADER_TYPE::COMPUTE, [](CShader& shader) {
                static_cast<CComputeShader&>(shader).DeclareThreadGroupSize(8, 1, 1);
                return AssembleInto(shader, "END");
            });
            uint32_t kernelSize = 0;
            EXPECT_EQ(CompileKernel(check, &kernelSize), "");
            EXPECT_NE(kernelSize, 0u);
            CThreadEndModel model;
            EXPECT_EQ(CheckKernel(check, &model).difference, "");
            // The same kernel with the payload that the record reports, its group of threads and its barrier.
            CKernelModel delivering;
            EXPECT_EQ(CheckKernel(check, &delivering).difference, "");
        }
    }
}

TEST(ComputeDriver, AGroupThatSharesMemoryComputesTheSameOnTheKernelModel)
{
    // Each thread stores its id into shared memory, waits for the group and writes its neighbour's id to the view. What the
    // shared memory holds at the end leaves the group nowhere, so only the view is compared.
    const SD3D10Shader shader = AssembleD3D10(
        "cs_5_0; dcl_uav_raw u0; dcl_tgsm_raw g0, 32; dcl_input thread_id_in_group.x; dcl_thread_group 8, 1, 1; dcl_temps 2;"
        "ishl r0.x, thread_id_in_group.x, l(2); store_raw g0.x, r0.x, thread_id_in_group.x; sync.mode(3);"
        "iadd r1.x, thread_id_in_group.x, l(1); and r1.x, r1.x, l(7); ishl r1.x, r1.x, l(2); ld_raw r1.x, r1.x, g0.xxxx;"
        "store_raw u0.x, r0.x, r1.x; ret");
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B})
    {
        SCOPED_TRACE(GetGenerationName(family));
        SKernelCheck check;
        check.family = family;
        check.shader = SCheckedShader::FromD3D10(shader);
        CKernelModel model;
        EXPECT_EQ(CheckKernel(check, &model).difference, "");
    }
}

// The first stepping of LoomA packs the ids in the group as words; the kernel widens them before it reads them. Each lane
// writes its ids to its own element, in a group of eight lanes (one SIMD8 thread) and of sixteen (one SIMD16 thread), with
// each set of ids, alone and beside the flat id.
TEST(ComputeDriver, PackedThreadIdsReadAsTheIdsOfTheirLanesOnTheKernelModel)
{
    struct SCase
    {
        const char* inputs;
        std::array<const char*, 2> groups;
        const char* code;
    };
    const SCase cases[] = {
        {"dcl_input thread_id_in_group.xy",
         {"4, 2, 1", "4, 4, 1"},
         "imad r1.x, thread_id_in_group.y, l(4), thread_id_in_group.x;"
         "imad r0.x, thread_id_in_group.y, l(100), thread_id_in_group.x;"},
        {"dcl_input thread_id_in_group.xyz",
         {"2, 2, 2", "2, 2, 4"},
         "imad r1.x, thread_id_in_group.z, l(2), thread_id_in_group.y; imad r1.x, r1.x, l(2), thread_id_in_group.x;"
         "imad r0.x, thread_id_in_group.z, l(100), thread_id_in_group.y; imad r0.x, r0.x, l(100), thread_id_in_group.x;"},
        {"dcl_input thread_id_in_group.y",
         {"1, 8, 1", "1, 16, 1"},
         "mov r1.x, thread_id_in_group.y; iadd r0.x, thread_id_in_group.y, l(7);"},
        {"dcl_input thread_id_in_group_flat; dcl_input thread_id_in_group.xy",
         {"4, 2, 1", "4, 4, 1"},
         "mov r1.x, thread_id_in_group_flat; imad r0.x, thread_id_in_group.y, l(100), thread_id_in_group.x;"},
        {"dcl_input thread_id_in_group_flat; dcl_input thread_id_in_group.x",
         {"8, 1, 1", "16, 1, 1"},
         "mov r1.x, thread_id_in_group_flat; imad r0.x, thread_id_in_group.x, l(100), thread_id_in_group_flat;"},
    };
    for (const SCase& test : cases)
        for (const char* group : test.groups)
        {
            SCOPED_TRACE(testing::Message() << test.inputs << " in a group of " << group);
            SKernelCheck check;
            check.family = LOOM_A;
            check.stepping = 0;
            check.shader = SCheckedShader::FromD3D10(AssembleD3D10(std::string("cs_5_0; dcl_uav_raw u0; ") + test.inputs +
                                                                   "; dcl_thread_group " + group + "; dcl_temps 2;" + test.code +
                                                                   "ishl r1.x, r1.x, l(2); store_raw u0.x, r1.x, r0.x; ret"));
            CKernelModel model;
            EXPECT_EQ(CheckKernel(check, &model).difference, "");
        }
}

TEST(ComputeDriver, KernelsMatchTheIlWhereItsFloatsMayRoundInMoreThanOneWay)
{
    // The machine flushes single denormals in float arithmetic unless the program keeps them, and rounds a multiply-add
    // once. Words 1 to 8 are denormals, which twice is flushed to 0; 0.625 times 0.4 less 0.25 is 0 rounded twice and
    // 2^-28 rounded once.
    constexpr uint32_t g_cFiveEighths = 0x3F200000, g_cMinusQuarter = 0xBE800000;
    const struct
    {
        const char* text;
        std::vector<uint32_t> words;
    } cases[] = {
        {"cs_5_0; dcl_resource_raw t0; dcl_uav_raw u0; dcl_input thread_id.x; dcl_thread_group 8, 1, 1; dcl_temps 1;"
         "ishl r0.x, thread_id.x, l(2); ld_raw r0.y, r0.x, t0.xxxx; mul r0.y, r0.y, l(2.0); store_raw u0.x, r0.x, r0.y; ret",
         {1, 2, 3, 4, 5, 6, 7, 8}},
        {"cs_5_0; dcl_resource_raw t0; dcl_uav_raw u0; dcl_thread_group 8, 1, 1; dcl_temps 1; ld_raw r0.xy, l(0), t0.xyxx;"
         "mad r0.x, r0.x, l(0.4), r0.y; store_raw u0.x, l(0), r0.x; ret",
         {g_cFiveEighths, g_cMinusQuarter, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& [text, words] : cases)
    {
        for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
        {
            SCOPED_TRACE(std::string(text) + " on " + GetGenerationName(family));
            SKernelCheck check;
            check.family = family;
            check.shader = SCheckedShader::FromD3D10(AssembleD3D10(text));
            std::vector<uint32_t> padded = words;
            padded.resize(64);
            check.surfaces[{IL_REGISTER_TYPE::RESOURCE}] = SILSurface::Words(padded);
            check.surfaces[{IL_REGISTER_TYPE::UAV}] = SILSurface::Words(std::vector<uint32_t>(64));
            CKernelModel model;
            EXPECT_EQ(CheckKernel(check, &model).difference, "");
        }
    }
}

TEST(ComputeDriver, TypedViewsAndBuffersAreReadAndWrittenOnTheKernelModelAtTheirTexels)
{
    // A 2D view of float texels and a buffer view: each invocation reads its texel, adds to it and writes it back, and
    // writes its id into the buffer. The model holds both as typed surfaces and gives back their texels. A buffer of
    // texels is read through the sampler, element by element.
    const char* const texts[] = {
        "cs_5_0; dcl_uav_typed.mode(3) u0, 0x5555; dcl_uav_typed.mode(1) u1, 0x4444; dcl_input thread_id.xy;"
        "dcl_thread_group 4, 2, 1; dcl_temps 2; ld_uav_typed r0.xyzw, thread_id.xyyy, u0.xyzw;"
        "add r0.xyzw, r0.xyzw, l(1.0, 2.0, 3.0, 4.0); store_uav_typed u0.xyzw, thread_id.xyyy, r0.xyzw;"
        "imad r1.x, thread_id.y, l(4), thread_id.x; store_uav_typed u1.xyzw, r1.xxxx, thread_id.xyxy; ret",
        "cs_5_0; dcl_resource.mode(1) t0, 0x5555; dcl_uav_raw u0; dcl_input thread_id.x; dcl_thread_group 8, 1, 1;"
        "dcl_temps 2; iadd r1.x, thread_id.x, l(3); ld r0.xyzw, r1.xxxx, t0.xyzw; ishl r1.x, thread_id.x, l(4);"
        "store_raw u0.xyzw, r1.x, r0.xyzw; ret",
        // A view is drawn large enough for the ids of a group as wide as the largest.
        ("cs_5_0; dcl_uav_typed.mode(3) u0, 0x5555; dcl_input thread_id.xy; dcl_thread_group 32, 2, 1;"
         "store_uav_typed u0.xyzw, thread_id.xyyy, l(1.0, 2.0, 3.0, 4.0); ret"),
    };
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        for (const char* text : texts)
        {
            SCOPED_TRACE(testing::Message() << GetGenerationName(family) << ": " << text);
            SKernelCheck check;
            check.family = family;
            check.shader = SCheckedShader::FromD3D10(AssembleD3D10(text));
            CKernelModel model;
            EXPECT_EQ(CheckKernel(check, &model).difference, "");
        }
    }
}

// A read of one channel whose swizzle names that same channel goes straight into the channel's register: the message must
// read that channel, not the first one of the element.
TEST(ComputeDriver, ReadsTheChannelThatAOneChannelReadNames)
{
    const char* const texts[] = {
        "cs_5_0; dcl_resource_raw t0; dcl_uav_raw u0; dcl_input thread_id_in_group.x; dcl_thread_group 8, 1, 1; dcl_temps 3;"
        "ishl r0.x, thread_id_in_group.x, l(2); iadd r2.x, r0.x, l(20); ld_raw r1.y, r2.x, t0.yyyy; store_raw u0.x, r0.x, r1.y;"
        "ret",
        "cs_5_0; dcl_resource_raw t0; dcl_uav_raw u0; dcl_input thread_id_in_group.x; dcl_thread_group 8, 1, 1; dcl_temps 3;"
        "ishl r0.x, thread_id_in_group.x, l(2); ld_raw r1.w, r0.x, t0.wwww; ld_raw r1.z, r0.x, t0.zzzz;"
        "iadd r1.x, r1.z, r1.w; store_raw u0.x, r0.x, r1.x; ret",
        "cs_5_0; dcl_resource_structured t0, 16; dcl_uav_raw u0; dcl_input thread_id_in_group.x; dcl_thread_group 8, 1, 1;"
        "dcl_temps 3; ld_structured r1.z, thread_id_in_group.x, l(0), t0.zzzz; ishl r0.x, thread_id_in_group.x, l(2);"
        "store_raw u0.x, r0.x, r1.z; ret",
    };
    std::vector<uint32_t> words(64);
    for (uint32_t index = 0; index < words.size(); ++index)
        words[index] = index + 1;
    for (const char* text : texts)
    {
        for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
        {
            SCOPED_TRACE(std::string(text) + " on " + GetGenerationName(family));
            SKernelCheck check;
            check.family = family;
            check.shader = SCheckedShader::FromD3D10(AssembleD3D10(text));
            check.surfaces[{IL_REGISTER_TYPE::RESOURCE}] = SILSurface::Words(words, std::strstr(text, "structured") ? 16 : 0);
            check.surfaces[{IL_REGISTER_TYPE::UAV}] = SILSurface::Words(std::vector<uint32_t>(64));
            CKernelModel model;
            EXPECT_EQ(CheckKernel(check, &model).difference, "");
        }
    }
}

TEST(ComputeDriver, CompilesThroughTheDirect3D11Table)
{
    // A raw store reaches a kernel on every generation; so does a conversion in a group so large that the wide
    // generations compile it as two instances of sixteen lanes.
    for (const char* text : {"cs_5_0; dcl_uav_raw u0; dcl_input thread_id_in_group.x; dcl_thread_group 64, 1, 1;"
                             "store_raw u0.x, l(0), thread_id_in_group.x; ret",
                             "cs_5_0; dcl_uav_raw u0; dcl_input thread_id_in_group.x; dcl_temps 1; dcl_thread_group 1024, 1, 1;"
                             "utof r0.x, thread_id_in_group.x; store_raw u0.x, l(0), r0.x; ret"})
    {
        for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
        {
            SCOPED_TRACE(text);
            const SD3D10Shader shader = AssembleD3D10(text);
            SD3D10FunctionTable table = {};
            const SOpenCompilerRecord<SD3D10FunctionTable> record = {0, MakePlatform(family), &table};
            OpenCompiler10(&record);
            const PLATFORM_STR platform = MakePlatform(family);
            const _STarnAdapterInfo adapter = MakeAdapterInfo(family);
            const SBindingTableLayout layouts = MakeBindingTableLayout();
            CShaderCompiler* compiler = nullptr;
            ASSERT_TRUE(table.CreateShaderCompiler(&platform, &layouts, &adapter, &compiler));
            SCompilerOutputCommon* output = nullptr;
            ClearFailedCheck();
            const bool isCompiled =
                table.CreateComputeShader(compiler, shader.tokens.data(), nullptr, nullptr, OPTIMIZER_LEVEL::LEVEL_2, &output);
            EXPECT_TRUE(isCompiled) << GetGenerationName(family) << " " << DescribeFailedCheck(GetFirstFailedCheck());
            EXPECT_EQ(output != nullptr, isCompiled) << GetGenerationName(family);
            if (output)
                table.DeleteComputeShader(&output);
            else if (g_cRecordsFailedChecks)
            {
                // The chain stops at the first piece that does not exist yet, and names it.
                EXPECT_FALSE(DescribeFailedCheck(GetFirstFailedCheck()).empty()) << GetGenerationName(family);
            }
            table.DeleteShaderCompiler(&compiler);
        }
    }
}

// A read's response fills whole registers, also in the lanes that skip the branch round it: what those lanes hold must
// live elsewhere.
TEST(ComputeDriver, AReadInABranchKeepsWhatTheLanesThatSkipItHold)
{
    const char* text =
        "cs_5_0; dcl_resource_raw t0; dcl_uav_raw u0; dcl_input thread_id_in_group.x; dcl_thread_group 8, 1, 1; dcl_temps 3;"
        "mov r1.x, l(5); and r0.w, thread_id_in_group.x, l(1); ishl r0.x, thread_id_in_group.x, l(2); if.nz r0.w;"
        "ld_raw r1.x, r0.x, t0.xxxx; endif; iadd r1.x, r1.x, l(3); store_raw u0.x, r0.x, r1.x; ret";
    std::vector<uint32_t> words(64);
    for (uint32_t index = 0; index < words.size(); ++index)
        words[index] = index + 1;
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        for (uint32_t seed : {1u, 2u, 3u})
        {
            SCOPED_TRACE(std::string(GetGenerationName(family)) + ", seed " + std::to_string(seed));
            SKernelCheck check;
            check.family = family;
            check.seed = seed;
            check.shader = SCheckedShader::FromD3D10(AssembleD3D10(text));
            check.surfaces[{IL_REGISTER_TYPE::RESOURCE}] = SILSurface::Words(words);
            check.surfaces[{IL_REGISTER_TYPE::UAV}] = SILSurface::Words(std::vector<uint32_t>(64));
            CKernelModel model;
            EXPECT_EQ(CheckKernel(check, &model).difference, "");
        }
    }
}

TEST(ComputeDriver, TakesTheNibbleSelectorAsTheLiteralThatItMustBe)
{
    // The lowering picks the nibble when compiling: a literal, or a register that the IL passes find constant, compiles at
    // both levels; a selector of the lanes' own values is refused when translated.
    const struct
    {
        const char* selector;
        const char* outcome;
    } tests[] = {
        {"", ""},
        {"MOV r2, l(2)\n", ""},
        {"MOV r2, r1.y\n", "not compiled: status 2"},
    };
    for (const RENDER_CORE_FAMILY family : {LOOM_C, LOOM_D})
        for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_3})
            for (const auto& test : tests)
            {
                SCOPED_TRACE(testing::Message()
                             << GetGenerationName(family) << ", level " << static_cast<uint32_t>(level) << ", " << test.selector);
                SKernelCheck check;
                check.family = family;
                check.level = level;
                const std::string text = std::string(test.selector) + "RESULT_SELECT_NIBBLE r0.x, " +
                                         (*test.selector ? "r2" : "l(1)") + ", r1\nSTORE_RAW u0.x, l(0), r0.x\nEND";
                check.shader = SCheckedShader::FromIL(SHADER_TYPE::COMPUTE, [&](CShader& shader) {
                    static_cast<CComputeShader&>(shader).DeclareThreadGroupSize(16, 1, 1);
                    shader.DeclareTemporaryRegisters(3);
                    shader.DeclareUAVRaw(0, {});
                    return AssembleInto(shader, text);
                });
                const std::string result = CompileKernel(check);
                EXPECT_TRUE(result.starts_with(test.outcome)) << result;
                // Where the build records failed checks, the refusal names the translator's check.
                if (*test.outcome && g_cRecordsFailedChecks)
                {
                    EXPECT_NE(result.find("src/translate/stages/compute/compute_surface_operations.cpp"), std::string::npos)
                        << result;
                }
            }
}

// An array in memory is reached through a message header built from the thread's payload header, which holds the memory
// base. A program with calls keeps a call stack beside it, whose register holds only the stack pointer and its return
// addresses: a header made from that reads some other base. The subroutine is too long to be inlined.
TEST(ComputeDriver, ArraysInMemoryAreReachedAtTheirBaseBesideACallStack)
{
    std::string subroutine = "label label0;";
    for (uint32_t step = 0; step < 520; ++step)
        subroutine += "imad r1.y, r1.y, r0.x, l(" + std::to_string(step % 7 + 1) + ");";
    subroutine += "ret";
    const std::string fill = "and r0.x, thread_id_in_group.x, l(31); iadd r0.y, r0.x, l(7); and r0.y, r0.y, l(31);"
                             "mov x0[r0.x + 0].x, thread_id_in_group.x; mov x0[r0.y + 0].y, l(9); mov r1.y, l(0);";
    const std::string read = "mov r1.x, x0[r0.x + 0].x; iadd r1.x, r1.x, x0[r0.y + 0].y; iadd r1.x, r1.x, r1.y;"
                             "ishl r0.x, thread_id_in_group.x, l(2); store_raw u0.x, r0.x, r1.x; ret;";
    const std::string head = "cs_5_0; dcl_uav_raw u0; dcl_input thread_id_in_group.x; dcl_temps 2; dcl_indexable_temp 0, 64, 4;";
    for (const char* group : {"8, 1, 1", "16, 1, 1", "32, 1, 1"})
    {
        for (const bool callsFirst : {false, true})
        {
            const std::string text = head + "dcl_thread_group " + group + ";" +
                                     (callsFirst ? "call label0;" + fill : fill + "call label0;") + "call label0;" + read +
                                     subroutine;
            for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
            {
                SCOPED_TRACE(testing::Message() << GetGenerationName(family) << ", group " << group
                                                << (callsFirst ? ", the call first" : ", the call between"));
                SKernelCheck check;
                check.family = family;
                check.shader = SCheckedShader::FromD3D10(AssembleD3D10(text));
                check.surfaces[{IL_REGISTER_TYPE::UAV}] = SILSurface::Words(std::vector<uint32_t>(64));
                CKernelModel model;
                EXPECT_EQ(CheckKernel(check, &model).difference, "");
            }
        }
    }
}

/// Holds a compute shader given as text against its IL on every generation at the lowest and the highest level, on the
/// inputs that the seed draws.
void ExpectEveryCompileComputesTheIL(const char* text, uint32_t seed)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_3})
        {
            SCOPED_TRACE(std::string(GetGenerationName(family)) + ", level " + std::to_string(static_cast<uint32_t>(level)));
            SKernelCheck check;
            check.family = family;
            check.level = level;
            check.seed = seed;
            check.shader = SCheckedShader::FromD3D10(AssembleD3D10(text));
            CKernelModel model;
            EXPECT_EQ(CheckKernel(check, &model).difference, "");
        }
    }
}

TEST(ComputeDriver, AnInterfaceBodyThatHoldsNothingRunsTheCopiesThatLeaveIt)
{
    // The seed binds the instance to the second table, whose second body is empty: the copy that hands r1.w, which the
    // other body rewrites under a switch, on to the root after the call lies in that body alone, after its entry, where
    // the call lands. Where the copy went before the entry, no call ran it and the root took a register of the call's own.
    const char* const text =
        "cs_5_0; dcl_resource_raw t0; dcl_uav_raw u0; dcl_input thread_id_in_group_flat; dcl_thread_group 8, 1, 1;"
        "dcl_function_body 0; dcl_function_body 1; dcl_function_body 2; dcl_function_body 3;"
        "dcl_function_table 0, 2, 0, 2; dcl_function_table 1, 2, 1, 3; dcl_interface 0, 2, 0x20002, 0, 1; dcl_temps 10;"
        "ishl r9.x, thread_id_in_group_flat.x, l(4); ld_raw r0, r9.x, t0; ld_raw r1, r9.x, t0.yzwx; ftoi r3, r1;"
        "xor r4, r3, r0; add r5, r0.wzyx, l(1.0, -2.0, 0.5, 3.0); mov r8, l(0, 0, 0, 0); mov r6, l(0, 0, 0, 0);"
        "fcall 1, fp0[r8.x + 0]; sqrt r3.xzw, r1.wyxy; if.nz r4.x; loop; breakc r6.x; iadd r6.x, r6.x, l(-1);"
        "if r4.w; ld_raw r4.zw, r8.x, t0.zyxy; endif; endloop; endif; store_raw u0.xyzw, r9.x, r3.xzyw; ret;"
        "label fb0; ret; label fb1; ret; label fb2; switch r8.x; case l(0); bfrev r1.xw, r5.xxww; endswitch; ret;"
        "label fb3; ret;";
    ExpectEveryCompileComputesTheIL(text, 503714);
}

TEST(ComputeDriver, AHeaderThatWaitsAcrossABranchKeepsItsRegisterInEveryLane)
{
    // The reads of the array in memory copy their header, made before the branch, without the mask. In the first arm the
    // carries of the add, which nothing reads, may take no register that the header waits in for the lanes of the second
    // arm: written under the mask, they would still reach the header's words that those reads copy.
    const char* const text =
        "cs_5_0; dcl_resource_raw t0; dcl_uav_raw u0; dcl_tgsm_raw g0, 132; dcl_input thread_id_in_group_flat;"
        "dcl_thread_group 8, 1, 1; dcl_constant_buffer.mode(1) cb0[8]; dcl_temps 10; dcl_indexable_temp 0, 4, 4;"
        "mov r2, l(0, 0, 0, 0); mov r8, l(0, 0, 0, 0); mov x0[0], l(0, 0, 0, 0); mov x0[1], l(0, 0, 0, 0);"
        "mov x0[2], l(0, 0, 0, 0); mov x0[3], l(0, 0, 0, 0); ishl r9.x, thread_id_in_group_flat.x, l(4);"
        "ishl r9.y, thread_id_in_group_flat.x, l(5); ld_raw r0, r9.x, t0; ld_raw r1, r9.x, t0.yzwx; sync.mode(3);"
        "ftoi r3, r1; xor r4, r3, r0; add r5, r0.wzyx, l(1.0, -2.0, 0.5, 3.0); and r8.x, r5.x, l(3);"
        "mov x0[r8.x + 0].xw, r2.wxxx; umul r4.xz, r0.xz, l(2, 0x477fe000, 31, 0xffffffff), r0.xzwx;"
        "rsq r2.xyzw, |r0.yzxz|; mov r6.x, l(2); loop; breakc r6.x; iadd r6.x, r6.x, l(-1); and r8.x, r4.z, l(0x70);"
        "ld_raw r0.xzw, r8.x, t0.zyww; and r8.x, r4.w, l(3); dp4 r2.zw, r3.zzxy, r4.zxzx; endloop;"
        "store_raw g0.xyzw, r9.x, r1.zyxz; if.nz r2.z; dp2 r4.yzw, r3.yzxx, r2.zzzy;"
        "uaddc r2.yzw, r5.yzw, cb0[r8.x + 3].zxzy, x0[r8.y + 0].ywzw; else; and r8.x, r5.z, l(3);"
        "div r4.yz, r0.zxzx, -x0[r8.x + 0].wxwx; if r5.x; mov x0[r8.x + 0].xyw, r2.zwyw; ld_raw r4.zw, r8.x, t0.yxwy;"
        "endif; endif; store_raw u0.xyzw, r9.y, r4.yxzy; iadd r8.x, r9.y, l(16); store_raw u0.xyzw, r8.x, r2.yyyw; ret;";
    ExpectEveryCompileComputesTheIL(text, 692660);
}

} // namespace
} // namespace TARN::Test
