// Random structured programs through the whole compile, at the lowest and the highest optimizer level, on every generation:
// each kernel runs on the model of the machine and is compared with what the IL evaluator computes for the same inputs, two
// draws of eight lanes a compile. Even seeds are vertex shaders (the vec4 path on LoomA and LoomB), odd seeds pixel shaders at
// eight lanes, whose quads take their branches apart. The tool random_programs runs more of them and prints every compile
// that differs, at either level.
// TARN_RANDOM_PROGRAMS sets how many programs the test tries, TARN_RANDOM_CLIENT_PROGRAMS how many of each stage it tries
// under each other client, and TARN_RANDOM_SEED the first of their seeds.
#include "tests/drivers/random_programs/random_program_checks.h"

namespace TARN::Test
{

namespace
{

uint32_t FromEnvironment(const char* name, uint32_t fallback)
{
    const char* text = std::getenv(name);
    return text ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : fallback;
}

#if defined(__SANITIZE_ADDRESS__)
// Under the sanitizers a compile and its run take some twenty times as long: fewer programs keep the test in its time.
constexpr uint32_t g_cDefaultPrograms = 30;
constexpr uint32_t g_cDefaultProgramsPerForm = 1;
constexpr uint32_t g_cDefaultProgramsPerClient = 1;
#else
constexpr uint32_t g_cDefaultPrograms = 300;
constexpr uint32_t g_cDefaultProgramsPerForm = 24;
constexpr uint32_t g_cDefaultProgramsPerClient = 4;
#endif

/// Every stage, by the name that its tests take.
constexpr std::pair<SHADER_TYPE, const char*> g_cEveryStage[] = {
    {SHADER_TYPE::VERTEX, "Vertex"},     {SHADER_TYPE::PIXEL, "Pixel"}, {SHADER_TYPE::COMPUTE, "Compute"},
    {SHADER_TYPE::GEOMETRY, "Geometry"}, {SHADER_TYPE::HULL, "Hull"},   {SHADER_TYPE::DOMAIN_SHADER, "Domain"},
};

/// The seeds' share of the programs that the comparison of the levels tries: [first, end).
struct SSeedRange
{
    uint32_t first;
    uint32_t end;
};

/// The comparison of the levels tries its programs in this many parts of their seeds on each generation, one part a test,
/// so that the shares of the program spread them.
constexpr uint32_t g_cSeedParts = 2;

SSeedRange GetSeedPart(uint32_t part)
{
    const uint64_t first = FromEnvironment("TARN_RANDOM_SEED", 1);
    const uint64_t count = FromEnvironment("TARN_RANDOM_PROGRAMS", g_cDefaultPrograms);
    return {static_cast<uint32_t>(first + count * part / g_cSeedParts),
            static_cast<uint32_t>(first + count * (part + 1) / g_cSeedParts)};
}

/// One generation and one part of the seeds a test.
class RandomProgramsOnEveryGeneration : public testing::TestWithParam<std::tuple<RENDER_CORE_FAMILY, uint32_t>>
{
};

/// The highest level must compute what the lowest computes. Where the lowest already differs from the IL, or does not
/// compile, or the model stops on it, the fault lies outside the optimizer's passes: such compiles are counted by their
/// first words and left out, as are refusals and model stops at the highest level.
TEST_P(RandomProgramsOnEveryGeneration, ComputeAtTheHighestLevelWhatTheyComputeAtTheLowest)
{
    const RENDER_CORE_FAMILY family = std::get<0>(GetParam());
    const auto [first, end] = GetSeedPart(std::get<1>(GetParam()));
    std::map<std::string, uint32_t> leftOut;
    const auto cause = [](const std::string& difference) {
        return difference.starts_with("lane") ? std::string("differs from the IL")
                                              : difference.substr(0, difference.find(':', difference.find(':') + 1));
    };
    for (uint32_t seed = first; seed < end; ++seed)
    {
        // Calls that the IL passes cannot inline stay calls, which the back end does not compile.
        const std::string program = MakeRandomProgram(seed, false);
        const SHADER_TYPE stage = seed % 2 == 0 ? SHADER_TYPE::VERTEX : SHADER_TYPE::PIXEL;
        if (const std::string lowest = CheckCompile(program, stage, family, OPTIMIZER_LEVEL::LEVEL_0, seed); !lowest.empty())
        {
            ++leftOut["at the lowest level: " + cause(lowest)];
            continue;
        }
        // A refusal, or a form that the model does not know, is counted; a result that differs fails.
        const std::string highest = CheckCompile(program, stage, family, OPTIMIZER_LEVEL::LEVEL_3, seed);
        if (!highest.empty() && !highest.starts_with("lane"))
        {
            ++leftOut["at the highest level: " + cause(highest)];
            continue;
        }
        // A fused multiply-add rounds once where the IL's multiplication and addition round twice.
        if (!highest.empty() && CheckCompile(program, stage, family, OPTIMIZER_LEVEL::LEVEL_3, seed, false).empty())
        {
            ++leftOut["at the highest level: a fused multiply-add rounds once"];
            continue;
        }
        EXPECT_EQ(highest, "") << "seed " << seed << ", " << GetGenerationName(family) << ":\n"
                               << RandomShaderText(program, stage);
    }
    std::string summary;
    for (const auto& [reason, count] : leftOut)
        summary += std::to_string(count) + " " + reason + "; ";
    RecordProperty("left out", summary);
}

INSTANTIATE_TEST_SUITE_P(GenerationsAndSeeds, RandomProgramsOnEveryGeneration,
                         testing::Combine(testing::ValuesIn(g_cTestGenerations), testing::Range(0u, g_cSeedParts)),
                         [](const auto& test) {
                             const SSeedRange seeds = GetSeedPart(std::get<1>(test.param));
                             return std::string(GetGenerationName(std::get<0>(test.param))) + "_Seeds" +
                                    std::to_string(seeds.first) + "To" + std::to_string(seeds.end - 1);
                         });

/// Sees nothing. While one is installed, the pipeline runs every clean-up of its table, also one that it would pass over
/// because nothing that a clean-up reads has changed since the last clean-up, which removed nothing; the redundant
/// target-write pass walks every block, also of a program whose features hold no render-target write; and preparing the
/// interface branches walks every instruction, also where the optimizer has no record of a function body.
class CEveryCleanUpRuns final : public CPipelineObserver
{
public:
    CEveryCleanUpRuns() { SetPipelineObserver(this); }
    ~CEveryCleanUpRuns() { SetPipelineObserver(nullptr); }
    CEveryCleanUpRuns(const CEveryCleanUpRuns&) = delete;
    CEveryCleanUpRuns& operator=(const CEveryCleanUpRuns&) = delete;

    void SeeStep(const COptimizer&, const SPipelineArguments&, PIPELINE_STEP) override {}
    void SeeRunEnd(const COptimizer&, const SPipelineArguments&, const SOptimizerResult&, const ErrorCode&) override {}
};

/// One generation a test.
class RandomProgramsOnAGeneration : public testing::TestWithParam<RENDER_CORE_FAMILY>
{
};

/// Passing over a clean-up, or a walk that would find nothing, leaves the kernel that running it gives, on every generation
/// at both levels that run the passes.
TEST_P(RandomProgramsOnAGeneration, CompileAlikeWhenTheyPassOverACleanUpThatWouldRemoveNothing)
{
    const RENDER_CORE_FAMILY family = GetParam();
    const uint32_t first = FromEnvironment("TARN_RANDOM_SEED", 1);
    const uint32_t end = first + FromEnvironment("TARN_RANDOM_PROGRAMS", g_cDefaultPrograms) / 5;
    for (uint32_t seed = first; seed < end; ++seed)
    {
        const std::string program = MakeRandomProgram(seed, false);
        const SHADER_TYPE stage = seed % 2 == 0 ? SHADER_TYPE::VERTEX : SHADER_TYPE::PIXEL;
        for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_1, OPTIMIZER_LEVEL::LEVEL_3})
        {
            SKernelCheck check;
            check.shader = MakeRandomShader(program, stage);
            check.family = family;
            check.level = level;
            std::vector<uint8_t> passingOver;
            std::vector<uint8_t> runningAll;
            const std::string passed = CompileKernel(check, nullptr, nullptr, nullptr, &passingOver);
            std::string ran;
            {
                const CEveryCleanUpRuns every;
                ran = CompileKernel(check, nullptr, nullptr, nullptr, &runningAll);
            }
            EXPECT_EQ(passed, ran) << "seed " << seed << ", " << GetGenerationName(family);
            EXPECT_TRUE(passingOver == runningAll)
                << "seed " << seed << ", " << GetGenerationName(family) << ", level " << static_cast<uint32_t>(level) << ":\n"
                << RandomShaderText(program, stage);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Generations, RandomProgramsOnAGeneration, testing::ValuesIn(g_cTestGenerations),
                         [](const auto& test) { return std::string(GetGenerationName(test.param)); });

/// Programs that read resources, sample and, in pixel and compute shaders, store, load and take atomics in views, in every
/// stage, one stage a test: each compile at both levels on every generation computes what the IL computes. Where the model stops
/// on a form that it does not know, the compile is counted and left out. The tool random_programs runs many more of each form.
/// One stage and one generation a test, so that their shares of the work run apart.
class RandomProgramsReachingMemory
    : public testing::TestWithParam<std::tuple<std::pair<SHADER_TYPE, const char*>, RENDER_CORE_FAMILY>>
{
};

/// Each program of `form` compiled at both levels on `family` computes what the IL computes; the compiles on which the model
/// stops are counted and left out.
void CheckProgramsOfForm(const SRandomProgramForm& form, RENDER_CORE_FAMILY family)
{
    const SHADER_TYPE stage = form.stage;
    const uint32_t first = FromEnvironment("TARN_RANDOM_SEED", 1);
    const uint32_t end = first + FromEnvironment("TARN_RANDOM_FORM_PROGRAMS", g_cDefaultProgramsPerForm);
    std::map<std::string, uint32_t> leftOut;
    for (uint32_t seed = first; seed < end; ++seed)
    {
        const std::string program = MakeRandomProgram(seed, false, form);
        for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_3})
        {
            const std::string difference = CheckCompile(program, stage, family, level, seed);
            if (difference.starts_with("the machine stops"))
            {
                ++leftOut[difference.substr(0, difference.find(',', difference.find(':') + 1))];
                continue;
            }
            // A fused multiply-add rounds once where the IL's multiplication and addition round twice.
            if (difference.starts_with("lane") && CheckCompile(program, stage, family, level, seed, false).empty())
                continue;
            EXPECT_EQ(difference, "") << "seed " << seed << ", stage " << static_cast<uint32_t>(stage) << ", "
                                      << GetGenerationName(family) << ", level " << static_cast<uint32_t>(level) << ":\n"
                                      << RandomShaderText(program, stage);
        }
    }
    std::string summary;
    for (const auto& [reason, count] : leftOut)
        summary += std::to_string(count) + " " + reason + "; ";
    testing::Test::RecordProperty("left out", summary);
}

TEST_P(RandomProgramsReachingMemory, ComputeWhatTheirILComputes)
{
    CheckProgramsOfForm({.accessesMemory = true, .stage = std::get<0>(GetParam()).first}, std::get<1>(GetParam()));
}

/// The same with the opcodes that the other forms leave out: swaps, signs, cross products, masked byte sums, halves at their
/// edges, double copies and compares, size queries, further atomics and clamped samples.
TEST_P(RandomProgramsReachingMemory, ComputeWhatTheirILComputesWithTheFurtherOpcodes)
{
    CheckProgramsOfForm(
        {.accessesMemory = true, .stage = std::get<0>(GetParam()).first, .extendsArithmetic = true, .drawsFurtherOpcodes = true},
        std::get<1>(GetParam()));
}

/// Where a pixel program's samples take implicit derivatives: in the main program before any return, and around them only
/// conditionals on an immediate, which every lane of a quad takes alike. Gives whether some conditional is around it.
bool TakesDerivativesWhereTheQuadIsWhole(const std::string& program, uint32_t& insideConditionals)
{
    std::vector<bool> constructs; // Of those open, whether each is a conditional on an immediate.
    bool returned = false;
    for (std::string line : SplitInstructions(program))
    {
        const bool isPredicated = line.starts_with("(");
        if (isPredicated)
            line = line.substr(line.find(") ") + 2);
        if (line.starts_with("LABEL"))
            break;
        if (line.starts_with("IF"))
            constructs.push_back(!isPredicated && (line.starts_with("IF.z l(") || line.starts_with("IF.nz l(")));
        else if (line == "LOOP" || line == "DO" || line.starts_with("WHILE") || line.starts_with("COUNTED_LOOP") ||
                 line.starts_with("SWITCH"))
            constructs.push_back(false);
        else if (line.starts_with("END_") || line.starts_with("UNTIL"))
            constructs.pop_back();
        else if (line.starts_with("RETURN"))
            returned = true;
        else if (line.starts_with("SAMPLE "))
        {
            if (returned || std::ranges::count(constructs, false) != 0)
                return false;
            insideConditionals += constructs.empty() ? 0 : 1;
        }
    }
    return true;
}

TEST(RandomPixelPrograms, TakeImplicitDerivativesWhereTheWholeQuadRunsAndComputeWhatTheirILComputes)
{
    // Of the programs that take them inside conditionals on an immediate (few: one condition in ten is an immediate), the
    // first ones compile to what their IL computes.
    uint32_t compared = 0;
    uint32_t insideConditionals = 0;
    for (uint32_t seed = 1; seed <= 3000; ++seed)
    {
        const std::string program = MakeRandomProgram(seed, false, {true, SHADER_TYPE::PIXEL});
        const uint32_t before = insideConditionals;
        ASSERT_TRUE(TakesDerivativesWhereTheQuadIsWhole(program, insideConditionals)) << "seed " << seed << ":\n" << program;
        if (insideConditionals == before || compared == 3)
            continue;
        ++compared;
        for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
            for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_3})
                EXPECT_EQ(CheckCompile(program, SHADER_TYPE::PIXEL, family, level, seed), "")
                    << "seed " << seed << ", " << GetGenerationName(family) << ", level " << static_cast<uint32_t>(level) << ":\n"
                    << RandomShaderText(program, SHADER_TYPE::PIXEL);
    }
    EXPECT_GT(compared, 0u);
}

INSTANTIATE_TEST_SUITE_P(EveryStage, RandomProgramsReachingMemory,
                         testing::Combine(testing::ValuesIn(g_cEveryStage), testing::ValuesIn(g_cTestGenerations)),
                         [](const auto& test) {
                             return std::string(std::get<0>(test.param).second) + "_" +
                                    GetGenerationName(std::get<1>(test.param));
                         });

/// Clients other than Direct3D 10, whose option defaults, workarounds and layouts of inputs and outputs the compile takes:
/// a few programs of each stage that the client has, every other one with accesses and extended arithmetic, each compile at
/// both levels. Where the model stops on a form that it does not know, the compile is counted and left out. One client and
/// one generation a test; the tool random_programs runs many more with --client.
class RandomProgramsUnderEachClient
    : public testing::TestWithParam<std::tuple<std::pair<CLIENT, const char*>, RENDER_CORE_FAMILY>>
{
};

TEST_P(RandomProgramsUnderEachClient, ComputeWhatTheirILComputes)
{
    const CLIENT client = std::get<0>(GetParam()).first;
    const RENDER_CORE_FAMILY family = std::get<1>(GetParam());
    const uint32_t first = FromEnvironment("TARN_RANDOM_SEED", 1);
    const uint32_t end = first + FromEnvironment("TARN_RANDOM_CLIENT_PROGRAMS", g_cDefaultProgramsPerClient);
    std::map<std::string, uint32_t> leftOut;
    for (const auto& [stage, name] : g_cEveryStage)
    {
        if (!ClientHasStage(client, stage))
            continue;
        for (uint32_t seed = first; seed < end; ++seed)
        {
            const bool reachesFurther = seed % 2 == 0;
            const SRandomProgramForm form =
                RandomProgramFormOf(client, {reachesFurther || stage == SHADER_TYPE::COMPUTE, stage, reachesFurther});
            const std::string program = MakeRandomProgram(seed, false, form);
            for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_3})
            {
                const std::string difference = CheckCompile(program, stage, family, level, seed, true, client);
                if (difference.starts_with("the machine stops"))
                {
                    ++leftOut[difference.substr(0, difference.find(',', difference.find(':') + 1))];
                    continue;
                }
                // A fused multiply-add rounds once where the IL's multiplication and addition round twice.
                if (difference.starts_with("lane") && CheckCompile(program, stage, family, level, seed, false, client).empty())
                    continue;
                EXPECT_EQ(difference, "") << "seed " << seed << ", " << name << ", " << GetGenerationName(family) << ", level "
                                          << static_cast<uint32_t>(level) << ":\n"
                                          << RandomShaderText(program, stage, g_cRandomGroupLanes, client);
            }
        }
    }
    std::string summary;
    for (const auto& [reason, count] : leftOut)
        summary += std::to_string(count) + " " + reason + "; ";
    RecordProperty("left out", summary);
}

INSTANTIATE_TEST_SUITE_P(Clients, RandomProgramsUnderEachClient,
                         testing::Combine(testing::Values(std::pair{CLIENT::D3D9, "D3D9"}, std::pair{CLIENT::D3D12, "D3D12"},
                                                          std::pair{CLIENT::OPENGL, "OpenGL"},
                                                          std::pair{CLIENT::OPENCL, "OpenCL"}),
                                          testing::ValuesIn(g_cTestGenerations)),
                         [](const auto& test) {
                             return std::string(std::get<0>(test.param).second) + "_" +
                                    GetGenerationName(std::get<1>(test.param));
                         });

// A compile whose draws compare nothing of the kernel (every output depends on what the IL never wrote, or what it never
// wrote steers a loop that ends only from zeros) is not computed the same: it says so and why. One output that depends on
// nothing unwritten is enough for the rest to be compared. The shader's own start writes every output; nothing writes r7.
TEST(RandomProgramsOnTheModel, ACompileThatComparesNothingIsNotTheSame)
{
    std::string unwrittenEverywhere;
    for (uint32_t output = 0; output < 8; ++output)
        unwrittenEverywhere += "ADD_F32 o" + std::to_string(output) + ", r7, v0\n";
    const struct
    {
        std::string program;
        const char* why; ///< empty where the compile computes the same
    } cases[] = {
        {unwrittenEverywhere, "every output depends on what the IL never wrote"},
        {"LOOP\nCMP_I32.eq r8.x, r7.x, l(4)\nBREAK_IF.nz r8.x\nADD_I32 r7.x, r7.x, l(1)\nEND_LOOP",
         "what the IL never wrote steers its path"},
        {unwrittenEverywhere + "MOV o1, v0", ""},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.program);
        const std::string difference = CheckCompile(test.program, SHADER_TYPE::VERTEX, LOOM_C, OPTIMIZER_LEVEL::LEVEL_0, 1);
        if (*test.why == 0)
            EXPECT_EQ(difference, "");
        else
            EXPECT_TRUE(difference.starts_with(std::string("not compared: ") + test.why)) << difference;
    }
}

/// A random program reads nothing that it never wrote, and leaves no output that it declares unwritten: the check compares
/// every output channel. An OpenGL hull shader left channels of the patch constants that its control points own unwritten,
/// and so every output that depends on them out of the comparison.
TEST(RandomProgramsOnTheModel, LeaveNoOutputOutOfTheComparison)
{
    for (const auto& [client, clientName] :
         {std::pair{CLIENT::D3D9, "D3D9"}, std::pair{CLIENT::D3D10, "D3D10"}, std::pair{CLIENT::D3D12, "D3D12"},
          std::pair{CLIENT::OPENGL, "OpenGL"}, std::pair{CLIENT::OPENCL, "OpenCL"}})
    {
        for (const auto& [stage, name] : g_cEveryStage)
        {
            for (uint32_t seed = 1; ClientHasStage(client, stage) && seed <= 4; ++seed)
            {
                const bool reachesFurther = seed % 2 == 0;
                const SRandomProgramForm form =
                    RandomProgramFormOf(client, {reachesFurther || stage == SHADER_TYPE::COMPUTE, stage, reachesFurther});
                SKernelCheck check;
                check.family = LOOM_C;
                check.level = OPTIMIZER_LEVEL::LEVEL_0;
                check.client = client;
                uint32_t undefined = 0;
                EXPECT_EQ(CheckRandomKernel(
                              check, MakeRandomProgram(seed, false, form), stage, seed, g_cDrawsPerCompile,
                              [] { return std::make_unique<CKernelModel>(); }, g_cRandomGroupLanes, &undefined),
                          "")
                    << clientName << ", " << name << ", seed " << seed;
                EXPECT_EQ(undefined, 0u) << clientName << ", " << name << ", seed " << seed;
            }
        }
    }
}

/// One generation and one level a test.
class RandomProgramFaultsOnEveryGeneration : public testing::TestWithParam<std::tuple<RENDER_CORE_FAMILY, OPTIMIZER_LEVEL>>
{
};

/// Faults that the random programs showed, each in a program of a few lines, on every generation at both levels.
TEST_P(RandomProgramFaultsOnEveryGeneration, ComputeWhatTheirILComputes)
{
    const auto [family, level] = GetParam();
    struct SFoundFault
    {
        const char* name;
        SHADER_TYPE stage;
        std::string program;
        /// The model does not run the reads of raw buffers of LoomC's and LoomD's vec4 path.
        RENDER_CORE_FAMILY lastFamily = LOOM_D;
        /// The program reads on purpose what it never writes, so that outputs which depend on it leave the comparison;
        /// any other program writes what it reads, and its every output is compared.
        bool leavesChannelsUncompared = false;
    };
    // A subroutine too long to inline at two call sites stays a subroutine, called through its return-address slot.
    std::string calledFromBothArms = "MOV r4, l(1)\nIF_CMP_I32.lt v0.x, v1.x\nCALL label(1)\nELSE\nCALL label(1)\nEND_IF\n"
                                     "MOV o1, r4\nRETURN\nLABEL label(1)\n";
    for (uint32_t line = 0; line < 300; ++line)
        calledFromBothArms += "MAD_U32 r4, r4, l(31), l(3)\n";
    calledFromBothArms += "RETURN";
    // The same subroutine works in doubles, and each call runs with only the vertices whose condition holds: a 64-bit
    // instruction of the vec4 path covered the first vertex alone when nothing in the subroutine itself branched.
    std::string doublesInASubroutine = "MOV r4, l(1)\nMOV r3, l(0)\nIF_CMP_I32.lt v0.x, v1.x\nCALL label(1)\nEND_IF\n"
                                       "IF_CMP_I32.ge v0.y, v1.y\nCALL label(1)\nEND_IF\nMOV o1, r4\nMOV o2, r3\nRETURN\n"
                                       "LABEL label(1)\nI32_TO_F64 r9.xy, v0.x\nF32_TO_F64 r9.zw, l(-3.0)\n"
                                       "MAD_F64 r9.xy, r9.xy, r9.zw, r9.zw\nF64_TO_F32 r5.x, r9.xy\nADD r3.y, r3.y, r5.x\n";
    for (uint32_t line = 0; line < 300; ++line)
        doublesInASubroutine += "MAD_U32 r4, r4, l(31), l(3)\n";
    doublesInASubroutine += "RETURN";
    // A recursive subroutine is called through the call stack, in the arm that the lanes of the other run after it.
    const std::string callStackInTheOtherArm =
        "MOV r0, v0\nMOV r1, v1\nMOV r4, l(1)\nMOV r6, l(0)\nIF_CMP_I32.lt r0.x, r1.x\nXOR r10, r0, l(32512)\n"
        "XOR r11, r0, l(32513)\nXOR r12, r0, l(32514)\nXOR r13, r0, l(32515)\nXOR r14, r0, l(32516)\n"
        "XOR r15, r0, l(32517)\nMAD_U32 r4, r4, l(31), r10\nMAD_U32 r4, r4, l(31), r11\nMAD_U32 r4, r4, l(31), r12\n"
        "MAD_U32 r4, r4, l(31), r13\nMAD_U32 r4, r4, l(31), r14\nMAD_U32 r4, r4, l(31), r15\nELSE\nCALL label(1)\n"
        "END_IF\nMOV o1, r4\nRETURN\nLABEL label(1)\nMAD_U32 r4, r4, l(31), v0.x\nIF_CMP_I32.lt r6.x, l(3)\n"
        "ADD_I32 r6.x, r6.x, l(1)\nCALL label(1)\nEND_IF\nRETURN";
    // A subroutine, translated after the main function and its render-target writes, whose add overwrites its source.
    std::string subroutineAfterTheWrites = "MOV o0, v3\nMOV r4, l(1)\nMOV r3, v2\nIF_CMP_I32.lt v0.x, v1.x\nCALL label(1)\n"
                                           "ELSE\nCALL label(1)\nEND_IF\nMOV o1, r4\nRETURN\nLABEL label(1)\n"
                                           "ADD_I32 r3.xy, r3.yx, l(1)\n";
    for (uint32_t line = 0; line < 300; ++line)
        subroutineAfterTheWrites += "MAD_U32 r4, r4, l(31), r3\n";
    subroutineAfterTheWrites += "RETURN";
    // A compare-exchange whose comparand is the value it stores is compiled as a read of four words, of which the
    // destination took the words after the one addressed in its channels past x.
    const std::string compareExchangeOfAValueWithItself =
        "MOV r1, l(0)\nSHL r9.x, r38.x, l(5)\nATOMIC_CMP_EXCHANGE_RETURN r1.yw, u0, r9.x, l(2), l(2)\nMOV o3, r1";
    // Between the quarter texels that linear filtering blends, through the second sampler.
    const std::string gradientSampleThroughTheSecondSampler =
        "MOV r3, l(0)\nAND r9, v0, l(1, 1, 0, 0)\nADD_I32 r9.xy, r9, l(1)\nI32_TO_F32 r9, r9\n"
        "MAD r9.xy, r9, l(0.25), l(0.0625)\nSAMPLE_GRAD r3, r9, t0, s1, l(0.25, 0, 0, 0), l(0, 0.5, 0, 0)\nMOV o5, r3";
    const std::string rawLoadInALoopThatLanesLeaveApart =
        "MOV r10, l(0)\nMOV r1, l(0)\nAND r9, v0.zwxy, l(3, 0, 0, 0)\nSHL r9.x, r9.x, l(2)\nLOOP\n"
        "ADD_I32 r10.x, r10.x, l(2)\nLOAD_RAW r1.y, r9.x, t2\nCMP_I32.ge r5.z, r10.x, v0.w\nBREAK_IF.nz r5.z\nEND_LOOP\n"
        "MOV o3, r1";
    const std::string shortLoopsInARow = ShortLoopsInARow();
    const std::string continueAtTheUntilTest = "MOV r0, v0\nMOV r5, l(0)\nDO\nADD_I32 r5.x, r5.x, l(1)\n"
                                               "CMP_I32.eq r6.x, r5.x, l(3)\nCONTINUE_IF.nz r6.x\nUNTIL.nz r6.x\nMOV o0, r0";
    const std::string continueBeforeMoreWork =
        "MOV r0, v0\nMOV r5, l(0)\nDO\nADD_I32 r5.x, r5.x, l(1)\nCMP_I32.eq r6.x, r5.x, l(3)\nCONTINUE_IF.nz r6.x\n"
        "ADD_I32 r0, r0, l(3)\nCMP_I32.ge r7.x, r5.x, l(5)\nUNTIL.nz r7.x\nMOV o0, r0";
    // A subroutine that some vertices call, and that calls itself back through another, reads a constant block in a loop
    // and broadcasts one vertex's half of it to every lane; `atItsStart` comes right after its label.
    const auto broadcastOfAHeldResponse = [](const char* atItsStart) {
        return std::string(
                   "MOV r0, v0; MOV r1, v1; MOV r2, l(1); I32_TO_F32 r3, v2\n"
                   "MOV r4, l(1); MOV r5, l(0); MOV r6, l(0); MOV o0, v3\nCALL_IF.z r0.x label(1)\nIF.z r0.x\nSWITCH r0.x\n"
                   "DEFAULT\nCALL label(1)\nBREAK\nCASE l(2)\nCASE l(0)\nBREAK\nEND_SWITCH\n"
                   "MAD_U32 r4, r4, l(31), l(1); MOV o1, r4\nMAD_U32 r4, r4, l(31), l(2); MOV o1, r4\nEND_IF\n"
                   "MAD_U32 r4, r4, l(31), l(3); MOV o1, r4\nMOV o1, r4\nRETURN\nLABEL label(1)\nCALL label(2)\n"
                   "SHR r0.zw, r1.y, l(2)\nIF_CMP_I32.le r2.x, l(2)\nRETURN\nCALL_IF.z r0.x label(2)\n"
                   "ADD_I32 r2.xy, r2, r1\nELSE\nMAD_U32 r4, r4, l(31), cb0[2]; MOV o1, r4\n"
                   "IF_CMP_I32.eq r2.x, l(1); RETURN; END_IF\nEND_IF\nRETURN\nLABEL label(2)\n") +
               atItsStart +
               "IF_CMP_I32.eq r1.x, l(3); RETURN; END_IF\n"
               "IF_CMP_I32.lt r6.x, l(4); ADD_I32 r6.x, r6.x, l(1); CALL label(1); END_IF\n"
               "MOV r16.x, l(0); LOOP; CMP_I32.ge r5.z, r16.x, l(2); BREAK_IF.nz r5.z; ADD_I32 r16.x, r16.x, l(1)\n"
               "AND r1.x, r2, r16.x\nADD_I32 r4, r4, cb0[r16.x]\n"
               "MOV r17.x, l(0); LOOP; CMP_I32.lt r5.z, r17.x, l(2); BREAK_IF.z r5.z\n"
               "DIVREM_U32 r5.w, r5._, r16.x, l(2); ADD_I32 r4, r4, cb0[r5.w + 1]\n"
               "ADD_I32 r17.x, r17.x, l(1); END_LOOP\nMAD_U32 r4, r4, l(31), r17.x\nEND_LOOP\nSWITCH r0.y\nCASE l(0)\n"
               "IF_CMP_I32.eq r0.x, l(2); BREAK; END_IF\nIF_CMP_I32.eq r2.x, l(3); RETURN; END_IF\nBREAK\nEND_SWITCH\n"
               "RETURN";
    };
    // Values of both signs, so that a negation lost or applied twice shows.
    const std::string bitFieldsOfModifiedSources =
        "MOV r0, v0\nADD_I32 r1, v1, l(3, -3, 5, -7)\nBITFIELD_EXTRACT_I32 r2, l(8, 8, 31, 4), l(0, 4, 1, 2), -r1\n"
        "BITFIELD_EXTRACT_I32 r3, l(8, 0, 31, 4), l(0, 0, 1, 2), |r1.yxwz|\nBITFIELD_EXTRACT_I32 r4, -r0, |r1|, -r1.wzyx\n"
        "MOV o0, r2\nMOV o1, r3\nMOV o2, r4";
    // Under a predicate the sum and the carry keep their old values where it is clear; the sum's channel without a carry
    // is a plain add.
    const std::string predicatedCarries =
        "MOV r2, l(7)\nMOV r3, l(9)\nMOV r4, l(11)\nMOV r5, l(13)\nCMP_I32.lt p0, v0, v1\n"
        "(p0.x) ADD_CARRY_U32 r2.xyz, r3.xy, v0, l(0xffffffff)\n(-p0.y) SUB_BORROW_U32 r4.xy, r5.xw, v1.yxzw, v2\n"
        "MOV o1, r2\nMOV o2, r3\nMOV o3, r4\nMOV o4, r5";
    // The same with carries wider than their sums and results that are their own sources.
    const std::string predicatedCarriesIntoTheirSources =
        "MOV r0, v0\nMOV r1, v1\nMOV r2, l(7)\nCMP_I32.lt p0, v0, v1\n(p0.z) ADD_CARRY_U32 r0.x, r2.xzw, r0, r1\n"
        "(-p0.w) SUB_BORROW_U32 r1.yz, r0, r1.wzyx, r0\nMOV o1, r0\nMOV o2, r1\nMOV o3, r2";
    // A carry or borrow the same in every lane, computed once inside an if and a loop whose lanes differ, is read from the
    // first lane, which the flow may have left off: it has to leave the accumulator in every lane. The subroutine's loop
    // computes it, and the add after the loop reads it.
    const std::string divergentFlowAroundALoopInASubroutine =
        "MOV r0, v0\nMOV r1, l(0)\nMOV r4, l(1)\nMOV r5, l(0)\nMOV r12, l(0)\nMOV r16, l(0)\nMOV r33[3], l(3)\n"
        "LOOP\nLOOP\nBREAK_IF.nz r5.z\nLOOP\nCMP_F32.lt r5.z, r12.x, l(2.0)\nBREAK_IF.z r5.z\nADD r12.x, r12.x, l(0.1)\n"
        "SWITCH r0.x\nCASE l(2)\nCALL_IF.nz r0.y label(2)\nMAD_U32 r4, r4, l(31), r12.x\nEND_SWITCH\nEND_LOOP\n"
        "CALL label(2)\nEND_LOOP\nBREAK_IF.nz r5.z\nEND_LOOP\nMOV o1, r4\n"
        "LABEL label(2)\nMOV r16.x, l(1)\nLOOP\nCMP_I32.ge r5.z, r16.x, l(4)\nBREAK_IF.nz r5.z\nADD_I32 r16.x, r16.x, l(1)\n";
    const std::string readAfterTheLoop = "\nEND_LOOP\nADD_CARRY_U32 r0.xy, r1.z, r1.yxwz, l(2)";
    const std::string uniformCarryUnderDivergentFlow =
        divergentFlowAroundALoopInASubroutine + "ADD_CARRY_U32 r0.xy, r1.y, r16.x, l(1)" + readAfterTheLoop;
    const std::string uniformBorrowUnderDivergentFlow =
        divergentFlowAroundALoopInASubroutine + "SUB_BORROW_U32 r0.xy, r1.y, r16.x, l(0)" + readAfterTheLoop;
    // The pair that a 64-bit operation writes at channel c is read from the dwords that its source's selectors at c and
    // c + 1 name; the vec4 machine takes the dword named at c and the one after it.
    const std::string pairsThroughTheirSelectors =
        "MOV r1, l(0)\nMOV r6, l(0)\nI32_TO_F32 r20, v0\nADD r2, r20, l(0.1, 1.6, -0.3, 0.4)\nF32_TO_F64 r4, r2.yz\n"
        "F32_TO_F64 r5, r2.wx\nMOV_F64 r6.zw, r4.zw\nMOV_F64 r6.xy, r4.xyyy\nF64_TO_F32 r1.xy, r6\n"
        "ADD_F64 r6.zw, r4.zw, r5.xy\nMAD_F64 r6.xy, r4.zw, r5.xy, r4.xy\nF64_TO_F32 r1.zw, r6\nMOV o0, r1\n"
        "SELECT_F64 r6.zw, r2.x, r4.zw, r5.xy\nMAX_F64 r6.xy, r4.xy, r5.zwww\nF64_TO_F32 r1.xy, r6\n"
        "F64_TO_F32 r1.zw, r4.xyyy\nMOV o1, r1";
    const std::string quotientOfPairsThroughTheirSelectors =
        "MOV r1, l(0)\nMOV r6, l(0)\nI32_TO_F32 r20, v0\nADD r2, r20, l(0.1, 1.6, -0.3, 0.4)\nF32_TO_F64 r4, r2.yz\n"
        "F32_TO_F64 r5, r2.wx\nDIV_F64 r6.zw, r4.zw, r5.xy\nRCP_F64 r6.xy, r4.zwww\nF64_TO_F32 r1.xy, r6\nMOV o0, r1";
    // Negative bases, to powers that are whole and that are not.
    const std::string powersOfNegativeBases =
        "I32_TO_F32 r20, v0\nI32_TO_F32 r21, v1\nADD r22, r20, -r21\nMUL r0, r22, l(0.37, -0.61, 0.9, 1.7)\n"
        "MUL r2, r21, l(-0.45, 0.8, 1.3, -2.1)\nPOW r1, r0, r2\nMOV o0, r1\nPOW r1, -|r0|, l(3, 2, 0.5, -1)\nMOV o1, r1";
    const std::string cosineAndSineOfX =
        "I32_TO_F32 r20, v0\nADD r0, r20, l(0.5, 2.0, 1.0, 3.0)\nCOS_SIN r1, r0\nMOV o0, r1\nCOS_SIN r1, -r0.wzyx\nMOV o1, r1";
    // One angle for both, as Direct3D 9 gives it; the vec4 path wrote w 1.0 where the SIMD path wrote 0.1.
    const std::string cosineAndSineOfOneAngle =
        "I32_TO_F32 r20, v0\nADD r0, r20, l(0.5, 2.0, 1.0, 3.0)\nCOS_SIN r1, r0.x\nMOV o0, r1\nCOS_SIN r1, -r0.w\nMOV o1, r1";
    // Products that cancel, which a product and a multiply-add of the other leave apart by the first's rounding.
    const std::string crossProductsThatCancel =
        "I32_TO_F32 r20, v0\nI32_TO_F32 r21, v1\nMUL r0, r20, l(0.37, 1.71, -2.93, 4.13)\nADD r0, r0, r21\n"
        "MUL r2, r21, l(1.13, -0.67, 0.45, 2.21)\nADD r2, r2, r20\nCROSS r1, r0, r2\nMOV o0, r1\n"
        "NORMALIZE3 r1, r0\nMOV o1, r1";
    const SFoundFault faults[] = {
        {"A64BitPairIsReadFromTheDwordsThatItsSelectorsName", SHADER_TYPE::VERTEX, pairsThroughTheirSelectors},
        {"A64BitPairIsReadFromTheDwordsThatItsSelectorsNameInAPixelShader", SHADER_TYPE::PIXEL, pairsThroughTheirSelectors},
        // The model has no meaning for the seed of LoomC's and LoomD's 64-bit quotient.
        {"A64BitQuotientReadsItsPairsFromTheDwordsThatTheirSelectorsName", SHADER_TYPE::VERTEX,
         quotientOfPairsThroughTheirSelectors, LOOM_B},
        {"APowerOfANegativeBaseIsThatOfTheSignedBase", SHADER_TYPE::VERTEX, powersOfNegativeBases},
        {"APowerOfANegativeBaseIsThatOfTheSignedBaseInAPixelShader", SHADER_TYPE::PIXEL, powersOfNegativeBases},
        {"CosSinGivesTheCosineAndSineOfXThenConstants", SHADER_TYPE::PIXEL, cosineAndSineOfX},
        {"CosSinGivesTheCosineAndSineOfXThenConstantsInAComputeShader", SHADER_TYPE::COMPUTE, cosineAndSineOfX},
        {"CosSinGivesTheSameVectorOnBothPaths", SHADER_TYPE::VERTEX, cosineAndSineOfOneAngle},
        // The vec4 path took the sine of the channel that the swizzle names at y.
        {"CosSinGivesTheCosineAndSineOfXThenConstantsInAVertexShader", SHADER_TYPE::VERTEX, cosineAndSineOfX},
        {"ACrossProductIsAProductAndAMultiplyAdd", SHADER_TYPE::VERTEX, crossProductsThatCancel},
        {"ACrossProductIsAProductAndAMultiplyAddInAPixelShader", SHADER_TYPE::PIXEL, crossProductsThatCancel},
        // The constant's x and y are read for the texel's coordinates by an AND that runs regardless of the lane mask, in
        // the arm that runs second; the first arm's lanes had written the constant's register with a value of their own.
        {"AConstantReadWithoutTheMaskInTheSecondArmKeepsItsRegisterInTheFirst", SHADER_TYPE::PIXEL,
         "MOV r0, v0\nMOV r1, v1\nMOV r2, l(1)\nI32_TO_F32 r3, v2\nMOV r4, l(1)\nMOV r5, l(0)\nMOV r6, l(0)\n"
         "MOV o0, v3\nMOV r32[0], v3\nMOV r33[0], l(0)\nMOV r32[1], v3\nMOV r33[1], l(1)\nMOV r32[2], v3\n"
         "MOV r33[2], l(2)\nMOV r32[3], v3\nMOV r33[3], l(3)\nIF_CMP_I32.ne r1.z, l(0)\n"
         "ATOMIC_MIN_I32 u1, l(20), l(3)\nELSE\nAND r9, cb0[1], l(1, 1, 0, 0)\nADD_I32 r9.xy, r9, l(1)\n"
         "LOAD_TEXEL r3.xy, r9, t0 offset(-1, 0, 0)\nEND_IF\nMAD_U32 r4, r4, l(31), r1.yxwz\nMOV o1, r4\n"
         "MOV o2, r0\nMOV o3, r1\nMOV o4, r2\nMOV o5, r3\nMOV o6, r32[1]\nMOV o7, r33[2]\n"
         "MOV r19.x, l(1)\nLOOP\nCMP_I32.lt r5.z, r19.x, l(0)\nBREAK_IF.z r5.z\nADD_I32 r19.x, r19.x, l(2)\n"
         "END_LOOP"},
        // A compile may fuse the multiply and the add of a hull shader's subroutine, which the check looked for only in the
        // phases' own lists: it did not let the sum round once.
        {"AMultiplyAndAddInAHullSubroutineMayRoundOnce", SHADER_TYPE::HULL,
         "I32_TO_F32 r3, v2\nCALL label(1)\nCALL label(1)\nCALL label(1)\nCALL label(1)\nCALL label(1)\nMOV o5, r3\n"
         "RETURN\nLABEL label(1)\nMUL r3.x, -r3.x, r3\nADD r3.x, -r3.x, r3.y\nRETURN"},
        // A sample with derivatives went through sampler 0 whatever sampler it named.
        {"GradientSampleGoesThroughTheSamplerItNames", SHADER_TYPE::PIXEL, gradientSampleThroughTheSecondSampler},
        {"GradientSampleGoesThroughTheSamplerItNamesInAComputeShader", SHADER_TYPE::COMPUTE,
         gradientSampleThroughTheSecondSampler},
        // A hull patch-constant phase runs on the vec4 path with two rows a value: the 0 that a 2D texel load's coordinates
        // take in channel z was written in two rows, where the coordinates are one value, and a load that wrote channel z
        // alone gave that 0.
        {"TexelLoadOfChannelZAloneInAPatchConstantPhase", SHADER_TYPE::HULL,
         "MOV r3, l(0)\nAND r9, v0, l(1, 1, 0, 0)\nLOAD_TEXEL r3.z, r9, t0\nMOV o5, r3"},
        // A load of some channels through a swizzle read on LoomB's vec4 path only the channels written, not those that
        // the swizzle picks.
        {"RawLoadThroughASwizzleReadsTheChannelsThatItPicks", SHADER_TYPE::VERTEX,
         "MOV r0, l(0)\nAND r9, v0, l(12)\nLOAD_RAW r0.xz, r9.x, t2.yxwz\nMOV o2, r0", LOOM_B},
        // On the vec4 path a predicated load from a texture took the flag of each channel, and one from a raw buffer took no
        // predicate at all, where (p0.x) gives every channel the flag of x.
        {"PredicatedTexelLoadTakesThePredicatesChannel", SHADER_TYPE::VERTEX,
         "MOV r3, l(0)\nAND r9, v0, l(3, 3, 0, 0)\nCMP_I32.lt p0, v0, v1\n(p0.x) LOAD_TEXEL r3, r9, t0\nMOV o5, r3"},
        {"PredicatedRawLoadKeepsWhatThePredicateLeavesOut", SHADER_TYPE::VERTEX,
         "MOV r2, l(0)\nAND r9, v0, l(12)\nCMP_I32.lt p0, v0, v1\n(-p0.yyyy) LOAD_RAW r2.xy, r9.x, t2.y\n"
         "(p0.x) LOAD_RAW r2.zw, r9.x, t2\nMOV o4, r2",
         LOOM_B},
        // A raw load of one channel in a loop that the vertices leave apart wrote the register that its reader after the loop
        // reads: its response fills whole registers, and the vertex that had left lost what its last round read.
        {"RawLoadOfOneChannelInALoopKeepsWhatTheVerticesThatLeftRead", SHADER_TYPE::VERTEX,
         "MOV r10, l(0)\nLOOP\nSHL r9.x, r10.x, l(2)\nLOAD_RAW r0.y, r9.x, t2.y\nADD_I32 r10.x, r10.x, l(1)\n"
         "CMP_I32.lt r5.z, r10.x, v0.w\nBREAK_IF.z r5.z\nEND_LOOP\nMOV o2, r0.y",
         LOOM_B},
        // A constant that a multiply reads as one element for every vertex was written regardless of the mask, in an arm,
        // into a register that a merge shares; the write went to a register of its own and a masked copy handed it on, and
        // the multiply read the merged register, where the vertex outside the arm had left its own element.
        {"ConstantReadAsOneElementAfterItsMaskedCopyToAMerge", SHADER_TYPE::VERTEX,
         "MOV r0, v0\nMOV r2, l(1)\nI32_TO_F32 r3, v2\nMOV r5, l(0)\nMOV r32[0], v3\nMOV r32[1], v3\nIF.z r0.x\nLOOP\n"
         "BREAK_IF.nz r5.z\nBREAK\nCONTINUE_IF.z r2.x\nMOV r32[1].y, r10.x\nEND_LOOP\nMUL r3, l(-3.0), -r3.x\nDO\n"
         "ADD_I32 r10.x, r10.x, l(1)\nSWITCH r0.x\nIF_CMP_I32.eq r2.x, l(1)\nMOV r32[r5.y].zw, r2\nEND_IF\nEND_SWITCH\n"
         "CMP_I32.ge r5.z, r10.x, v0.w\nUNTIL.nz r5.z\nEND_IF\nMOV o5, r3\nMOV o6, r32[1]"},
        // A constant block read under the lane mask in a loop of a subroutine that some vertices call, read by a broadcast
        // of one vertex's half for every lane: its response, which the vertices outside the loop also hold, went to a value of
        // its own and a masked copy handed it on, and the broadcasts after a partial write and in the loop's next block read
        // the copy, which held in the vertex left out what that vertex had kept there.
        {"ConstantBroadcastAfterTheMaskedCopyOfAHeldResponse", SHADER_TYPE::VERTEX, broadcastOfAHeldResponse("")},
        // The same with the constant read at the subroutine's start, where the broadcast comes after the call back into the
        // subroutine: the copy's readers past the call kept reading the copy.
        {"ConstantBroadcastPastACallAfterTheMaskedCopyOfAHeldResponse", SHADER_TYPE::VERTEX,
         broadcastOfAHeldResponse("MOV r1.y, cb0[1].x\n")},
        {"ConstantBroadcastPastACallAfterAPartialWriteThatReadsTheHeldResponse", SHADER_TYPE::VERTEX,
         broadcastOfAHeldResponse("ADD_I32 r4.xz, r4, cb0[1]\n")},
        // The partial write in a loop of its own at the subroutine's start: past that loop's exit, the broadcast of the
        // response read the copy.
        {"ConstantBroadcastPastALoopExitAfterTheMaskedCopyOfAHeldResponse", SHADER_TYPE::VERTEX,
         broadcastOfAHeldResponse("MOV r10.x, l(0); LOOP; ADD_I32 r10.x, r10.x, l(1); ADD_I32 r4.xz, r4, cb0[1]\n"
                                  "CMP_I32.ge r5.z, r10.x, r0.w; BREAK_IF.nz r5.z; END_LOOP\n")},
        // A texel load that LoomB's compute kernels send atomically was moved down to the next send, the store of its result,
        // past the copy of that result into the store's payload.
        {"AtomicSendStaysAboveTheReaderOfItsResult", SHADER_TYPE::COMPUTE,
         "MOV r3, l(0)\nIF.nz v0.x\nMOV r9, l(1, 1, 0, 0)\nLOAD_TEXEL r3.z, r9, t0\nEND_IF\nMOV r9, l(2, 2, 0, 0)\n"
         "LOAD_TEXEL r3.x, r9, t0\nMOV o5, r3"},
        // The second texel load, sent atomically, was moved down to the next send, the store of o1 inside the loop: past the
        // loop's start, on which the loop's end had already been pointed, so every later round began one word late.
        {"AtomicSendStaysOutsideTheLoopThatFollowsIt", SHADER_TYPE::COMPUTE,
         "MOV r0, l(0)\nMOV r2, l(0)\nMOV r4, l(1)\nAND r9, v1, l(31, 0, 0, 0)\nLOAD_TEXEL r2.x, r9, t1\nAND r9, v0, l(31, 0, 0, "
         "0)\n"
         "LOAD_TEXEL r0.x, r9, t1\nMOV r16.x, l(0.0)\nLOOP\nMAD_U32 r4, r4, l(31), l(3)\nMOV o1, r4\n"
         "ADD r16.x, r16.x, l(0.25)\nCMP_F32.ge r5.z, r16.x, l(1.0)\nBREAK_IF.nz r5.z\nEND_LOOP\nMOV o2, r0\nMOV o3, r2"},
        {"CompareExchangeOfAValueWithItselfGivesTheOldValueInEveryChannel", SHADER_TYPE::PIXEL,
         compareExchangeOfAValueWithItself},
        {"CompareExchangeOfAValueWithItselfGivesTheOldValueInEveryChannelOfAComputeShader", SHADER_TYPE::COMPUTE,
         compareExchangeOfAValueWithItself},
        // An element of a register array read at an index that the lanes compute took lane 0's dword in every lane.
        {"ArrayReadAtARunTimeIndex", SHADER_TYPE::PIXEL,
         "MOV r32[0], v3\nMOV r32[1], v2.wzyx\nAND r5.y, v0, l(1)\nMOV o4, r32[r5.y]\nMOV r2, r32[r5.y].yxwz\nMOV o5, r2"},
        // A predicated write on the SIMD path did not read the value that the lanes it leaves alone keep, so the write of that
        // value was dropped.
        {"PredicatedWriteKeepsTheOtherLanes", SHADER_TYPE::PIXEL,
         "MOV r2, l(5)\nCMP_I32.lt p0, v0, v1\n(p0.x) MOV r2, v2\nMOV o2, r2\nMOV r3, l(1, 2, 3, 4)\n"
         "(-p0.x) ADD_I32 r3.xz, r3, v3\nMOV o3, r3"},
        // The copies that hand the inner conditional's values to the outer one's merge went in front of the inner end,
        // where only the lanes of its body run: the lanes that skipped it lost them, and the break out of the body, which
        // has to land on that end, found the copies there and was refused.
        {"CopiesOfAWayOutOfAConditionalFollowItsEnd", SHADER_TYPE::PIXEL,
         "MOV r1, l(0)\nIF.nz r34.x\nMOV r1, l(1)\nELSE\nIF_CMP_I32.lt r35.x, r34.y\nRETURN\nEND_IF\nEND_IF\nMOV o1, r1"},
        {"CopiesOfAWayOutOfAConditionalFollowItsEndInAVertexShader", SHADER_TYPE::VERTEX,
         "MOV r1, l(0)\nIF.nz v0.x\nMOV r1, l(1)\nELSE\nIF_CMP_I32.eq v1.x, l(0)\nRETURN\nEND_IF\nEND_IF\nMOV o1, r1"},
        // An array written at an index that the lanes compute lives in memory that the data port reaches without a binding
        // table entry.
        {"ArrayWrittenAtARunTimeIndex", SHADER_TYPE::PIXEL,
         "MOV r32[0], v3\nMOV r32[1], v2\nMOV r32[2], l(7)\nMOV r32[3], l(9)\nAND r5.y, r34.x, l(3)\nMOV r32[r5.y], v0\n"
         "MOV o4, r32[0]\nMOV o5, r32[1]\nMOV o6, r32[2]\nMOV o7, r32[3]"},
        // A constant read in the second arm of a branch that the vertices take apart was repeated from a register that the
        // first arm, which runs before it, had given to its own result.
        {"ConstantReadInTheOtherArm", SHADER_TYPE::VERTEX,
         "MOV r4, l(1)\nIF_CMP_I32.ge v0.x, l(2)\nMAD_U32 r4, r4, l(31), l(2)\nELSE\nMAD_U32 r4, r4, l(31), cb0[1].x\n"
         "END_IF\nMOV o1, r4"},
        // A constant that two temporaries start from was held in one register, and a predicated write of one of them,
        // whose old value is copied in first, took that register while the other still read it.
        {"PredicatedWriteOfAValueThatAnotherStillHolds", SHADER_TYPE::PIXEL,
         "MOV r0, v0\nMOV r1, v1\nMOV r2, l(1)\nI32_TO_F32 r3, v2\nMOV r4, l(1)\nMOV o0, v3\n"
         "CMP_I32.lt p0, v0, v1\n(p0.x) MAD_U32 r4, r4, l(31), l(1)\nMAD_U32 r4, r4, l(31), v1.zwxy\n"
         "IF_CMP_U32.ne r1.x, l(1)\nMAD_U32 r4, r4, l(31), l(2)\nIF.z r0.x\nEND_IF\n"
         "(-p0.x) MAD_U32 r4, r4, l(31), l(3)\nEND_IF\nLOOP\nIF_CMP_I32.eq r2.x, l(0)\n"
         "(p0.x) IF_CMP_F32.gt |r3.x|, l(-0.0)\nEND_IF\nMOV o1, r4\nEND_IF\nIF.z r0.x\n"
         "(-p0.yyyy) ADD_I32 r1.xy, l(1), l(2)\nSWITCH r1.x\n(p0.x) END_SWITCH\n(p0.x) END_IF\n"
         "IF_CMP_I32.le r2.x, l(3)\nELSE\nLOOP\nEND_LOOP\nEND_IF\n(-p0.yyyy) OR r2.z, r0.x, cb0[1]\nBREAK\n"
         "(p0.x) END_LOOP\nMOV o1, r4\nMOV o2, r0\nMOV o3, r1\nMOV o4, r2\nMOV o5, r3"},
        // A spilled flag that an arm set back for its reader took every lane's bit, in the flag register where another
        // flag waited for the lanes of the other arm.
        {"FlagSetBackInOneArmKeepsTheOtherArmsLanes", SHADER_TYPE::VERTEX,
         "MOV r4, l(0)\nMOV r33[2], l(0)\nMOV r5, l(0)\nMOV r0, v0\nMOV r1, v1\nCMP_I32.lt p0, v0, v1\n"
         "IF_CMP_U32.lt r1.z, l(3)\nSWITCH r1.x\n(-p0.yyyy) CASE l(1)\n(p0) SWITCH r0.x\nCASE l(2)\n"
         "(p0) SWITCH r0.y\nEND_SWITCH\nLOOP\nMOV r33[2].z, v1.x\nBREAK_IF.nz r5.z\nEND_LOOP\n"
         "(-p0.x) END_SWITCH\nBREAK\nLOOP\nEND_LOOP\n(p0) END_SWITCH\n(p0) MAD_U32 r4, r4, l(31), r0.x\nELSE\n"
         "IF.z p0.x\n(p0) MAD_U32 r4, r4, l(31), r0.x\nEND_IF\nEND_IF\nMOV o1, r4\nMOV o7, r33[2]"},
        // A vec4 array written at a run-time index in the vertices of one case is copied first to the registers of the
        // array after the write; that copy ran in every vertex, over what the vertices that skipped the case still held
        // there.
        {"ArrayWrittenInSomeVerticesKeepsTheOthersArray", SHADER_TYPE::VERTEX,
         "MOV r0, v0\nMOV r2, l(1)\nMOV r5, l(0)\nMOV r10, l(0)\nMOV r32[0], v3\nMOV r32[1], v3\nMOV r32[2], v3\n"
         "MOV r32[3], v3\nSWITCH r0.x\nCASE l(1)\nAND r5.y, r2, l(3)\nMOV r32[r5.y].z, cb0[2].x\nSWITCH r0.x\nEND_SWITCH\n"
         "LOOP\nRETURN_IF.z r2.x\nSELECT_CMP_I32.lt r2.x, r10.x, r0.zwxy, r10.x, l(0)\nEND_LOOP\nEND_SWITCH\n"
         "MOV o2, r0\nMOV o6, r32[1]"},
        // The vertices that returned early leave the loop with an output in a register that the copy of the array after
        // its indexed write, in the loop, reused: the copy ran in every vertex and took the output of those that had left.
        {"ArrayWrittenInALoopKeepsAnOutputOfTheVerticesThatLeft", SHADER_TYPE::VERTEX,
         "MOV r10, l(0)\nMOV r13, l(0)\nMOV r0, v0\nMOV r1, v1\nMOV r2, l(1)\nI32_TO_F32 r3, v2\nMOV r4, l(1)\nMOV r5, l(0)\nMOV "
         "r6, l(0)\n"
         "MOV o0, v3\nMOV r32[0], v3\nMOV r33[0], l(0)\nMOV r32[1], v3\nMOV r33[1], l(1)\nMOV r32[2], v3\n"
         "MOV r33[2], l(2)\nMOV r32[3], v3\nMOV r33[3], l(3)\nCMP_I32.lt p0, v0, v1\nIF.nz l(1)\n"
         "IF_CMP_U32.ne r0.x, l(1)\nIF_CMP_I32.ne r0.y, l(0)\nMOV o1, r4\nEND_IF\nIF_CMP_I32.ne r1.x, l(0)\n"
         "MOV r1.z, l(6)\nRETURN\nEND_IF\nEND_IF\nEND_IF\nMOV o1, r4\nLOOP\nCMP_I32.lt r5.z, r10.x, v0.w\n"
         "IF.nz r1.z\nMOV r32[r5.y].x, l(0)\nCALL label(1)\nCALL label(1)\nEND_IF\nBREAK_IF.z r5.z\nEND_LOOP\n"
         "MOV o1, r4\nMOV o2, r0\nMOV o3, r1\nMOV o4, r2\nMOV o5, r3\nMOV o6, r32[1]\nMOV o7, r33[2]\nRETURN\n"
         "LABEL label(1)\nSWITCH r2.x\nIF.nz r5.x\nMOV o1, r4\nMOV o1, r4\nEND_IF\nEND_SWITCH\nLOOP\n"
         "BREAK_IF.z r5.z\nCMP_I32.lt r5.z, r13.x, l(0)\nEND_LOOP"},
        // A constant read at a run-time index in a loop came back as a message in whole registers, on the register where
        // the lanes that had left the loop kept what the read gave them in their last round.
        {"MessageInALoopKeepsWhatTheLanesThatLeftHold", SHADER_TYPE::PIXEL,
         "MOV r0, v0\nMOV r5, l(0)\nMOV r10, l(0)\nMOV r11, l(0)\nLOOP\nLOOP\nBREAK_IF.nz r11.x\nADD_I32 r11.x, r11.x, l(2)\n"
         "END_LOOP\nMOV r0.z, cb0[r5.y + 1]\nBREAK_IF.z r0.x\nADD_I32 r10.x, r10.x, l(1)\nCMP_I32.lt r5.z, r10.x, l(25)\n"
         "BREAK_IF.z r5.z\nEND_LOOP\nMOV o2, r0"},
        // A raw load is a message whose operands are tied at its payload; its response, which fills whole registers, was
        // taken as tied too and kept no value of its own, so that in a loop it overwrote what the lanes that had left held
        // from their last round.
        {"RawLoadInALoopKeepsWhatTheLanesThatLeftRead", SHADER_TYPE::PIXEL, rawLoadInALoopThatLanesLeaveApart},
        {"RawLoadInALoopKeepsWhatTheLanesThatLeftReadInAComputeShader", SHADER_TYPE::COMPUTE, rawLoadInALoopThatLanesLeaveApart},
        // Three adds of one constant to each of two channels: the float reassociation took the second round's adds,
        // which read the first round's results, as chains of their own beside them, and lost a round.
        {"ChainedAddsOfOneConstantKeepEveryRound", SHADER_TYPE::PIXEL,
         "I32_TO_F32 r3, v2\nADD r3.xy, l(2.0), r3\nADD r3.xy, l(2.0), r3\nADD r3.xy, l(2.0), r3\nMOV o5, r3"},
        // The else arm interpolates v0 again from its plane, which every pixel reads as one element: the pressure-driven
        // allocator gave that register to a result of the then arm, which ran first for other pixels.
        {"AnArmKeepsThePlaneThatTheOtherArmReads", SHADER_TYPE::PIXEL,
         "MOV r0, v0\nMOV r1, v1\nMOV r2, l(1)\nI32_TO_F32 r3, v2\nCMP_F32.le r5.x, r3.zwxy, l(0)\nIF.z r5.x\n"
         "CMP_I32.ge p0.xy, r0, r1\nMOV r0.xy, r1.yxwz\nELSE\nMOV r0.xy, r0.x\nEND_IF\nMOV o2, r0\nMOV o3, r1\n"
         "SWITCH r2.x\nLOOP\nEND_LOOP\nEND_SWITCH"},
        // The model did not know the machine's divide by zero, which a vec4 divide of one channel also meets in the
        // channels it does not write; the unsigned divide gives all ones, as the IL does.
        {"UnsignedDivideByAZeroDivisor", SHADER_TYPE::VERTEX,
         "MOV r0, v0\nAND r1, v1, l(1)\nDIVREM_U32 r2, r3, r0, r1\nMOV o2, r2\nMOV o3, r3"},
        // The low result of a wide multiply that nothing reads was given, in a one-block program, the register of the high
        // result: the walk freed the high result's register before it placed the low one.
        {"TwoResultsOfOneInstructionKeepTwoRegisters", SHADER_TYPE::VERTEX,
         "MOV r0, v0\nMOV r1, l(0, 1, 2, 3)\nMUL_WIDE_U32 r0.z, r1, l(1), l(1)\nMOV o1, r0\nMOV o2, r1"},
        // A compare of some channels into a flag copied the incoming flag for its other channels with one move of the whole
        // flag register, in an arm that only some vertices run: the vertices waiting for the other arm kept the predicate
        // there that their arm reads (seed 1744 of random_programs --stage vertex, reduced; LoomA and LoomB at the highest
        // level).
        {"CompareOfSomeChannelsKeepsTheFlagOfTheVerticesInTheOtherArm", SHADER_TYPE::VERTEX,
         "MOV r0, v0\nMOV r1, v1\nMOV r2, l(1)\nI32_TO_F32 r3, v2\nMOV r4, l(1)\nMOV r5, l(0)\nMOV r6, l(0)\n"
         "MOV o0, v3\nMOV r32[0], v3\nMOV r33[0], l(0)\nMOV r32[1], v3\nMOV r33[1], l(1)\nMOV r32[2], v3\n"
         "MOV r33[2], l(2)\nMOV r32[3], v3\nMOV r33[3], l(3)\nCMP_I32.lt p0, v0, v1\nIF_CMP_U32.ge r2.x, l(0)\n"
         "MOV r2.xy, r1\nCMP_I32.ge r5.x, r0.x, l(1)\nIF.z r5.x\nIF_CMP_I32.ne r2.x, l(0)\nCALL label(1)\nEND_IF\n"
         "ELSE\nMOV r10.x, l(1)\nLOOP\nCMP_I32.lt r5.z, r10.x, l(3)\nBREAK_IF.z r5.z\nIF.nz r5.x\n"
         "(-p0.x) MAD_U32 r4, r4, l(31), r0.yxwz\nEND_IF\nIF_CMP_F32.gt r3.x, r3.y\nSHL r0.y, r1.yxwz, r2\n"
         "END_IF\nADD_I32 r10.x, r10.x, l(2)\n(-p0.yyyy) END_LOOP\nEND_IF\nCMP_I32.ge r5.x, r0.x, l(1)\n"
         "IF.nz r5.x\nSWITCH r2.x\nCASE l(1)\nMOV r10.x, l(0)\n(p0.x) LOOP\nADD_I32 r10.x, r10.x, l(1)\n"
         "(-p0.x) END_LOOP\n(-p0.x) END_SWITCH\nEND_IF\nEND_IF\nMOV o1, r4\nLABEL label(1)\n"
         "CMP_I32.ne p0.y, r0, r1\nMOV r16.x, l(1)\nADD_I32 r16.x, r16.x, l(1)\n"},
        // Each channel of an add reads two products; the one read in both channels stays rounded and the compile fuses the
        // other, which the check's fused evaluation did not take.
        {"AnAddFusesTheProductThatItAloneReads", SHADER_TYPE::PIXEL,
         "I32_TO_F32 r3, v2\nADD r3, r3, l(0x3F9E0419)\nMUL r3.xy, -r3.yxwz, r3.x\nADD r3.xy, -r3.x, -r3.yxwz\nMOV o5, r3"},
        // Neighbouring adds of one constant, the later ones reading the earlier: the regrouping took adds of its run as the
        // users of others and rewrote them twice, so each pass of the loop lost an add.
        {"AddsOfAConstantThatReadEachOtherRegroupOnce", SHADER_TYPE::PIXEL,
         "I32_TO_F32 r3, v2\nMOV r11.x, l(0.5)\nLOOP\nCMP_F32.lt r5.z, r11.x, l(2.0)\nBREAK_IF.z r5.z\n"
         "ADD r11.x, r11.x, l(0.5)\nADD r3.zw, r3.yxwz, l(0.5)\nADD r3.zw, r3.yxwz, l(0.5)\nEND_LOOP\nMOV o5, r3"},
        // A constant row read in a subroutine that only some vertices call holds its elements in the dwords of the first
        // lanes, whichever lanes run, and every lane reads them there: the spill of the row after the read kept only the
        // lanes that ran, so that the fill gave the others' elements back as nothing.
        {"SpillOfAConstantRowKeepsTheElementsOfTheLanesThatDoNotRun", SHADER_TYPE::VERTEX,
         "MOV r4, l(0)\nMOV r6, l(0)\nMOV r0, v0\nMOV r1, v1\nMOV r2, l(1)\nI32_TO_F32 r3, v2\nMOV r32[1], v3\nMOV r33[1], "
         "l(1)\nMOV r32[2], v3\n"
         "MOV r33[2], l(2)\nMOV r10.x, l(2.0)\nLOOP\nCMP_F32.gt r5.z, r10.x, l(0.0)\nBREAK_IF.z r5.z\n"
         "ADD r10.x, r10.x, l(-0.5)\nIF_CMP_U32.ne r0.x, l(3)\nSWITCH r0.x\nCASE l(1)\nMOV o1, r4\nEND_SWITCH\n"
         "AND r1.xy, r0.zwxy, r10.x\nCALL_IF.nz l(1) label(2)\nCALL_IF.z r2.x label(1)\nRETURN\nEND_IF\nEND_LOOP\n"
         "IF.nz r1.x\nSWITCH r1.x\nCASE l(2)\nCALL_IF.nz r0.y label(2)\nBREAK\nCASE l(3)\n"
         "MAD_U32 r4, r4, l(31), r33[2].y\nEND_SWITCH\nIF.z r1.z\nMUL_WIDE_I32 r0.z, r1, r0.y, l(3)\nCALL label(1)\n"
         "END_IF\nCALL label(1)\nEND_IF\nMOV o1, r4\nMOV o2, r0\nMOV o3, r1\nMOV o4, r2\nMOV o5, r3\nMOV o6, r32[1]\n"
         "MOV o7, r33[2]\nLABEL label(1)\nMOV r2, r1.x\nIF_CMP_I32.lt r6.x, l(4)\nADD_I32 r6.x, r6.x, l(1)\n"
         "CALL label(1)\nEND_IF\nMOV r13.x, l(0)\nLOOP\nCMP_I32.lt r5.z, r13.x, l(4)\nBREAK_IF.z r5.z\n"
         "ADD_I32 r4, r4, cb0[r13.x]\nADD_I32 r13.x, r13.x, l(1)\nEND_LOOP\nRETURN\nLABEL label(2)\n"
         "COUNTED_LOOP r16.x, l(0), l(4), l(1)\nSHL r1.zw, r16.x, v0.y\nEND_COUNTED_LOOP\nADD_I32 r0, r2.zwxy, v1.y"},
        // Channel x adds the product to its own negation, which the compile takes as 0 where it ignores signed zeros; the
        // product then has channel y's add for its one reader, which fuses it, where the check kept it rounded.
        {"AProductLessItselfLeavesTheOtherChannelItsOneReader", SHADER_TYPE::PIXEL,
         "I32_TO_F32 r3, v2\nADD r3, r3, l(0x3F9E0419)\nMUL r3.x, -r3.yxwz, -r3.zwxy\nADD r3.xy, -r3.x, r3\nMOV o5, r3"},
        // A chain of products of one factor, which the compile may regroup where unsafe math is allowed, (x * -y) * -y
        // becoming x * (-y * -y): a unit in the last place apart from the IL's order.
        {"ProductsRegroupedUnderUnsafeMathStayWithinTheirRounding", SHADER_TYPE::VERTEX,
         "MOV r0, v0\nMOV r1, l(0, 1, 2, 3)\nMOV r2, l(1)\nI32_TO_F32 r3, v2\nMOV r4, l(1)\nMOV r5, l(0)\n"
         "MOV r6, l(0)\nMOV o0, v3\nMOV r32[0], v3\nMOV r33[0], l(0)\nMOV r32[1], v3\nMOV r33[1], l(1)\n"
         "MOV r32[2], v3\nMOV r33[2], l(2)\nMOV r32[3], v3\nMOV r33[3], l(3)\n"
         "COUNTED_LOOP r10.x, l(0), v0.w, l(1)\nMOV r11.x, l(1)\nLOOP\nCMP_I32.lt r5.z, r11.x, l(2)\n"
         "BREAK_IF.z r5.z\nCOUNTED_LOOP r12.x, l(1), l(3), l(1)\nMUL r3.x, r3, -r3.y\nEND_COUNTED_LOOP\n"
         "ADD_I32 r11.x, r11.x, l(1)\nEND_LOOP\nEND_COUNTED_LOOP\nMOV o5, r3"},
        // Assuming finite math, the compile takes x - x as 0, where the IL gives NaN for an infinite x: the check took the
        // result the compile promises nothing for as a difference.
        {"AValueLessItselfIsZeroUnderFiniteMath", SHADER_TYPE::PIXEL,
         "I32_TO_F32 r3, v2\nADD r3, |r3|, l(1.0)\nMUL r3, r3, l(0x7149F2CA)\nMUL r3, r3, l(0x7149F2CA)\n"
         "ADD r3.x, r3, -r3\nMOV o5, r3"},
        {"AValueLessItselfIsZeroUnderFiniteMathInAVertexShader", SHADER_TYPE::VERTEX,
         "I32_TO_F32 r3, v2\nADD r3, |r3|, l(1.0)\nMUL r3, r3, l(0x7149F2CA)\nMUL r3, r3, l(0x7149F2CA)\n"
         "ADD r3.x, r3, -r3\nMOV o5, r3"},
        // r3 is a copy of r2 on every way back to the loop's head, so both merges there took one value from the join that
        // ends the loop, without a copy each; joined through it, they shared a register, and r2 started from r3's value.
        {"TwoMergesOfOneValueOnTheWayBackKeepTwoRegisters", SHADER_TYPE::VERTEX,
         "MOV r2, l(1)\nMOV r3, l(2)\nMOV r5, l(0)\nLOOP\nBREAK_IF.nz v0.x\nIF_CMP_U32.eq v1.x, l(3)\n"
         "NEG_I32 r2.zw, v3.zwxy\nEND_IF\nDO\nMOV r3, r2\nUNTIL.z r5.z\nIF.nz v2.x\nCONTINUE\nEND_IF\nEND_LOOP\n"
         "MOV o4, r2\nMOV o7, r3"},
        // The two calls and the return read the table's return-address register, which nothing writes in the IR: each arm
        // and the subroutine took an undefined value of its own, in registers of their own, and the return jumped through
        // a register that no call had written.
        {"CallsFromBothArmsAndTheReturnShareTheReturnAddress", SHADER_TYPE::PIXEL, calledFromBothArms},
        {"CallsFromBothArmsAndTheReturnShareTheReturnAddressInAVertexShader", SHADER_TYPE::VERTEX, calledFromBothArms},
        // LoomC's and LoomD's writes read the outputs in place through the working table, which is the source-channel table,
        // and left it bound to them: the subroutine copied the sources of its add into o0's registers.
        {"ASubroutineKeepsOffTheOutputsThatTheWritesReadInPlace", SHADER_TYPE::PIXEL, subroutineAfterTheWrites},
        // The vec4 hull compile looked for the subroutines of a phase in the hull shader's own lists, which are empty, so
        // no phase kept its table of return addresses in registers of the whole program.
        {"CallsFromBothArmsAndTheReturnShareTheReturnAddressInAHullShader", SHADER_TYPE::HULL, calledFromBothArms},
        {"DoublesInASubroutineCoverTheVerticesOfEachCall", SHADER_TYPE::VERTEX, doublesInASubroutine},
        {"DoublesInASubroutineCoverTheVerticesOfEachCallInAGeometryShader", SHADER_TYPE::GEOMETRY, doublesInASubroutine},
        {"DoublesInASubroutineCoverTheVerticesOfEachCallInAHullShader", SHADER_TYPE::HULL, doublesInASubroutine},
        // The arm that makes no call runs first, and its results took the call stack's register, which the stack had left
        // for dead there: the calls of the other arm then pushed through a pointer that the first had overwritten.
        {"AnArmWithoutCallsKeepsTheCallStack", SHADER_TYPE::PIXEL, callStackInTheOtherArm},
        {"AnArmWithoutCallsKeepsTheCallStackInAVertexShader", SHADER_TYPE::VERTEX, callStackInTheOtherArm},
        // A constant read at a run-time index through the sampler gave the index to v, r and the level too, where a buffer
        // has nothing past 0: the second round of the loop read outside the buffer.
        {"ConstantReadThroughTheSamplerTakesItsIndexForUAlone", SHADER_TYPE::VERTEX,
         "MOV r4, l(1)\nMOV r10.x, l(0)\nLOOP\nCMP_I32.ge r5.z, r10.x, v0.w\nBREAK_IF.nz r5.z\n"
         "ADD_I32 r4, r4, cb0[r10.x]\nADD_I32 r10.x, r10.x, l(1)\nEND_LOOP\nMOV o1, r4"},
        // A subroutine that no register is mapped for keeps its return addresses on the call stack, whose pointer a call in
        // one arm reads, and moves, in one dword whichever lanes run it: the other arm, which ran first for other vertices,
        // took the pointer's register for a value of its own.
        {"TheCallStackKeepsItsPointerThroughTheArmThatRunsFirst", SHADER_TYPE::VERTEX,
         "MOV r0, v0\nMOV r1, l(0, 1, 2, 3)\nMOV r2, l(1)\nI32_TO_F32 r3, v2\nMOV r4, l(1)\nMOV r5, l(0)\n"
         "MOV r6, l(0)\nMOV o0, v3\nMOV r32[0], v3\nMOV r33[0], l(0)\nMOV r32[1], v3\nMOV r33[1], l(1)\n"
         "MOV r32[2], v3\nMOV r33[2], l(2)\nMOV r32[3], v3\nMOV r33[3], l(3)\nCMP_I32.lt p0, v0, v1\n"
         "(p0) IF_CMP_U32.eq r0.x, l(0)\n(p0.x) SWITCH r0.x\n(-p0.x) DEFAULT\nCALL label(2)\n(p0) CASE l(3)\n"
         "END_SWITCH\nELSE\nCALL_IF.nz r0.x label(3)\nEND_IF\nMOV o5, r3\nMOV o6, r32[1]\nRETURN\n"
         "LABEL label(2)\nMOV r32[r5.y].x, v0\nRETURN\nLABEL label(3)\nSWITCH r0.x\nCALL label(3)\n"
         "END_SWITCH\nRETURN"},
        // A counted loop whose body ends in a continue was refused: its step, at the head of the loop's last block, comes
        // by copies at the end of each way in, and the continue right before that block is one of them.
        {"ACountedLoopWhoseBodyEndsInAContinue", SHADER_TYPE::PIXEL,
         "MOV r0, v0\nMOV r4, l(1)\nCOUNTED_LOOP r12.x, l(1), v0.w, l(1)\nIF_CMP_I32.lt r0.x, l(2)\n"
         "MAD_U32 r4, r4, l(31), r12.x\nCONTINUE\nEND_IF\nMAD_U32 r4, r4, l(31), l(3)\nCONTINUE\nEND_COUNTED_LOOP\n"
         "MOV o1, r4"},
        // A recursive subroutine's loop ends in a continue and copies v3 into r0.z: the loop's merge of r0.z took v3's
        // register on the way back, without a copy, and the value that r0.z brought in overwrote v3 there.
        {"ALoopOfARecursiveSubroutineKeepsTheRegisterOfAValueItCopies", SHADER_TYPE::PIXEL,
         "MOV r0, v0\nMOV r6, l(0)\nCALL label(1)\nMOV o2, r0\nRETURN\nLABEL label(1)\n"
         "COUNTED_LOOP r14.x, l(0), l(2), l(1)\nIF_CMP_I32.lt r6.x, l(4); ADD_I32 r6.x, r6.x, l(1); CALL label(1); END_IF\n"
         "MOV r0.z, v3\nIF.nz r0.y; CONTINUE; END_IF\nEND_COUNTED_LOOP\nRETURN"},
        // The loop's last block is entered from the continue and from the code after it, which nothing reaches; r1.y
        // copies r0.y there, so one phi of that block fed both of the loop's phis on the way back, and without a copy for
        // either they shared a register: r0.y left the loop holding r1.y's first value.
        {"TwoLoopPhisFedByOnePhiOfTheLoopsLastBlockKeepTheirRegisters", SHADER_TYPE::VERTEX,
         "MOV r33[2], l(2)\nMOV r0, v0\nMOV r1, l(0, 1, 2, 3)\nMOV r4, l(1)\nMOV r5, l(0)\nMOV r13, l(0)\n"
         "IF_CMP_I32.eq r1.x, l(2)\nELSE\nLOOP\nBREAK_IF.z r5.z\nDO\nIF.z r5.x\nMOV r0.y, l(0)\nEND_IF\n"
         "CMP_I32.ge r5.z, r13.x, l(3)\nUNTIL.nz r5.z\nMOV r1.y, r0\nCONTINUE\nMOV o1, r4\nEND_LOOP\nEND_IF\n"
         "MOV o2, r0\nMOV o3, r1"},
        // A subroutine that never returns (a loop without an exit) leaves the array undefined where the call that it makes
        // comes back; the phi that merges that undefined value took its count of one register, and the array of four
        // registers lost three of them on its way into the other subroutine and back.
        {"AnArrayPassedThroughSubroutinesKeepsEveryElement", SHADER_TYPE::VERTEX,
         "MOV r0, v0\nMOV r5, l(0)\nMOV r32[0], v3\nMOV r32[1], v3\nMOV r32[2], v3\nMOV r32[3], v3\nCALL label(2)\n"
         "MOV o6, r32[1]\nRETURN\nLABEL label(1)\nLOOP\nIF_CMP_I32.le r0.x, l(2)\nMOV r32[r5.y], cb0[1].y\nELSE\n"
         "CALL label(2)\nEND_IF\nEND_LOOP\nLABEL label(2)\nSWITCH r0.z\nCALL label(1)\nEND_SWITCH\nRETURN"},
        // LoomD compiles a domain shader twice, for one patch a thread and for two, and pushes both kernels the same
        // constants. The first kernel's register demand lay just above the pooling threshold and the second's below it:
        // the second pooled immediates into constants, and the first, whose payload was laid out without them, read its
        // control points one register early.
        // Where a value's registers are half registers, a flag spread over two of them was written, stored and reloaded at
        // sixteen lanes, two native registers, and the reload overwrote the value that the patch phase keeps for o0 in the
        // register behind. The phase no longer spills this program (see the test of it below); the case stays for what
        // it computes.
        {"AFlagSpreadOverHalfRegistersIsMovedWithoutTheRegisterBehindIt", SHADER_TYPE::HULL, shortLoopsInARow},
        // A recursive subroutine that ends in its loop, without a return: it got no return in the kernel either, and the
        // loop's break jumped to the end of the kernel, past the code behind the loop.
        {"ASubroutineThatEndsWithoutAReturnReturnsWhereItEnds", SHADER_TYPE::PIXEL,
         "MOV r4, l(1)\nMOV r6, l(0)\nCALL label(1)\nMOV o1, r4\nRETURN\nLABEL label(1)\nLOOP\n"
         "MAD_U32 r4, r4, l(31), v0.x\nIF_CMP_I32.lt r6.x, l(3)\nADD_I32 r6.x, r6.x, l(1)\nCALL label(1)\nEND_IF\n"
         "BREAK_IF.nz v1.x\nMAD_U32 r4, r4, l(31), l(1)\nBREAK\nEND_LOOP"},
        // A routine that returns outside every block, with code behind the return: the code was kept, so the return was
        // not the routine's last instruction, and the kernel's output kept nothing of what the routine computed.
        {"ARoutineEndsAtItsFirstReturnOutsideEveryBlock", SHADER_TYPE::PIXEL,
         "MOV r4, l(1)\nCALL_ROUTINE label(5)\nCALL_ROUTINE label(5)\nMOV o1, r4\nRETURN\nLABEL_ROUTINE label(5)\n"
         "MAD_U32 r4, r4, l(31), v0.x\nRETURN_ROUTINE label(5)\nMAD_U32 r4, r4, l(5), l(1)"},
        // A continue of a DO loop goes on at the loop's UNTIL test, but its lanes wait at the loop's closing word: they
        // closed the pass on the flag of the test before (the vec4 path, where this loop never ended), or the continue
        // pointed at the compare of the test, which the branch resolution refuses (the SIMD path).
        {"AContinueOfADoLoopGoesOnAtItsUntilTest", SHADER_TYPE::VERTEX, continueAtTheUntilTest},
        {"AContinueOfADoLoopGoesOnAtItsUntilTestInAPixelShader", SHADER_TYPE::PIXEL, continueAtTheUntilTest},
        {"AContinueOfADoLoopWithWorkAfterItGoesOnAtItsUntilTest", SHADER_TYPE::PIXEL, continueBeforeMoreWork},
        {"AContinueOfADoLoopWithWorkAfterItGoesOnAtItsUntilTestInAComputeShader", SHADER_TYPE::COMPUTE, continueBeforeMoreWork},
        // The channels of a difference whose borrow is not asked for are an add of the negated subtrahend: an immediate
        // lost its negation, and a negated register was negated once more.
        {"ADifferenceWithoutItsBorrowSubtractsAnImmediate", SHADER_TYPE::PIXEL,
         "MOV r0, v0\nMOV r2, l(1)\nSUB_BORROW_U32 r0, r2.z, r0.y, l(3, 5, 7, 9)\nMOV o2, r0\nMOV o4, r2"},
        {"ADifferenceWithoutItsBorrowSubtractsANegatedRegister", SHADER_TYPE::COMPUTE,
         "MOV r0, v0\nMOV r1, v1\nMOV r2, l(1)\nSUB_BORROW_U32 r0.xy, r2.z, r0.y, -r1.x\nMOV o2, r0"},
        // One machine instruction writes the sum in every channel of the carry: where the sum's own mask leaves a carry's
        // channel out, the vec4 path wrote the sum over what the register held there.
        {"ASumKeepsTheChannelsThatOnlyItsCarryWrites", SHADER_TYPE::DOMAIN_SHADER,
         "MOV r0, v0\nMOV r1, v1\nMOV r2, l(1)\nADD_CARRY_U32 r0.x, r2.z, r1, v1\nSUB_BORROW_U32 r1.xw, r2.yw, r0, l(3)\n"
         "MOV o2, r0\nMOV o3, r1\nMOV o4, r2"},
        // The IR operations of the IL's own 32-bit shifts take no predicate: under one they wrote every lane.
        {"PredicatedShiftsOfTheirOwnOpcodesLeaveTheLanesThatThePredicateDisables", SHADER_TYPE::PIXEL,
         "MOV r0, v0\nMOV r1, v1\nCMP_I32.lt p0, v0, v1\n(p0) SHL_I32 r0, r1, v0\n(-p0.x) ASR_I32 r1.xy, l(-64), v0\n"
         "MOV o2, r0\nMOV o3, r1"},
        // The lane window's operation takes no predicate either: under one it wrote every lane.
        {"APredicatedLaneWindowLeavesTheLanesThatThePredicateDisables", SHADER_TYPE::PIXEL,
         "MOV r0, v0\nMOV r1, v1\nCMP_I32.lt p0, v0, v1\n(p0) LANE_WINDOW r0, r1, v0, l(3)\n"
         "(-p0.x) LANE_WINDOW r1.yw, v1, r0, l(2)\nMOV o2, r0\nMOV o3, r1"},
        // Nor does the lane number's: a predicated lane query wrote every lane.
        {"APredicatedLaneQueryLeavesTheLanesThatThePredicateDisables", SHADER_TYPE::COMPUTE,
         "MOV r0, v0\nMOV r1, v1\nCMP_I32.lt p0, v0, v1\n(p0) LANE_ID r0\n(-p0.y) LANE_COUNT r1.xz\nMOV o2, r0\nMOV o3, r1"},
        // The machine's carry and borrow come from the sources as they stand: a negated or absolute source gave the carry
        // of the unmodified value, on both paths (the domain shader takes the vec4 path on LoomA-LoomC).
        {"ACarryAndABorrowComeFromTheirModifiedSources", SHADER_TYPE::DOMAIN_SHADER,
         "MOV r0, v0\nMOV r1, v1\nMOV r2, l(1)\nMOV r3, l(7)\nSUB_BORROW_U32 r0.xw, r2.z, r0.y, -l(3)\n"
         "ADD_CARRY_U32 r3.xy, r2.w, -|r0.z|, |r1.y|\nADD_CARRY_U32 r0.z, r2.y, -r1.z, l(5)\n"
         "SUB_BORROW_U32 r1.yz, r1.x, |r1.zzww|, -v1.wzyx\nMOV o2, r0\nMOV o3, r1\nMOV o4, r2\nMOV o5, r3"},
        // The hull's patch phase computes four channels in a register's upper half; on LoomA and LoomB the carry that
        // such an add leaves in the accumulator lies in its upper half too, and the carry came back as whatever the
        // control-point phase's address multiply had left there.
        {"ACarryInARegistersUpperHalfIsReadWhereItWasLeft", SHADER_TYPE::HULL,
         "MOV r2, l(1)\nMOV r3, l(5)\nADD_CARRY_U32 r0.z, r2.z, l(0xffffffff), l(2)\n"
         "SUB_BORROW_U32 r1.xy, r3.yx, l(3), l(4)\nMOV o4, r2\nMOV o5, r3"},
        // The machine's bit-field extract reads its sources without negation or absolute value: the extract lost them.
        {"ABitFieldExtractNegatesItsSources", SHADER_TYPE::VERTEX, bitFieldsOfModifiedSources},
        {"ABitFieldExtractNegatesItsSourcesInAPixelShader", SHADER_TYPE::PIXEL, bitFieldsOfModifiedSources},
        // The SIMD path refused a predicated carry or borrow, which the short-block predication makes of a block in an if:
        // a pixel shader did not compile at all.
        {"APredicatedCarryKeepsTheLanesThatThePredicateLeavesOut", SHADER_TYPE::PIXEL, predicatedCarries},
        {"APredicatedCarryKeepsTheLanesThatThePredicateLeavesOutInAVertexShader", SHADER_TYPE::VERTEX, predicatedCarries},
        {"APredicatedCarryIntoItsSourcesKeepsTheLanesThatThePredicateLeavesOut", SHADER_TYPE::PIXEL,
         predicatedCarriesIntoTheirSources},
        {"APredicatedCarryIntoItsSourcesKeepsTheLanesThatThePredicateLeavesOutInAComputeShader", SHADER_TYPE::COMPUTE,
         predicatedCarriesIntoTheirSources},
        // The carry of an add computed once for every lane left the accumulator only in the enabled lanes, and its reader
        // in a geometry shader's eight-lane kernel took the first lane's stale value.
        {"AUniformCarryUnderDivergentFlowReachesEveryLane", SHADER_TYPE::GEOMETRY, uniformCarryUnderDivergentFlow},
        {"AUniformCarryUnderDivergentFlowReachesEveryLaneOfAVertexKernel", SHADER_TYPE::VERTEX, uniformCarryUnderDivergentFlow},
        {"AUniformBorrowUnderDivergentFlowReachesEveryLane", SHADER_TYPE::GEOMETRY, uniformBorrowUnderDivergentFlow},
        {"BothDomainKernelsOfLoomDLayOutThePooledConstantsAlike", SHADER_TYPE::DOMAIN_SHADER,
         "MOV r0, l(0)\nMOV r1, l(0)\nMOV r2, l(0)\nMOV r3, l(0)\nMOV r4, l(0)\nMOV r5, l(0)\nMOV r9, l(0)\nMOV r33[2], l(0)\n"
         "MOV r6, l(0)\nMOV r15, l(0)\nMOV o0, v3\nMOV r32[1], v3\nADD_I32 r1.zw, cb0[1].zwxy, cb0[1].zwxy\n"
         "SWITCH r1.z\nCASE l(0)\nIF_CMP_U32.ne r1.z, l(2)\nIF_CMP_F32.ne r3.x, r3.y\n"
         "CALL_IF.z r1.z label(1)\nCALL label(2)\nEND_IF\nCALL label(1)\nEND_IF\nEND_SWITCH\n"
         "MAD_U32 r4, r4, l(31), cb0[2].yxwz\nMOV o1, r4\nMOV o2, r0\nMOV o4, r2\nMOV o6, r32[1]\nRETURN\n"
         "LABEL label(1)\nSELECT.z r0.zw, v1.zwxy, r33[2].x, r0\nIF.z r1.x\nLOOP\nBREAK_IF.nz r5.z\nLOOP\n"
         "CMP_I32.ge r5.z, r15.x, l(3)\nBREAK_IF.nz r5.z\nADD_I32 r15.x, r15.x, l(1)\n"
         "LOAD_TEXEL r0, r9, t1.y\nIF_CMP_I32.lt r6.x, l(4)\nADD_I32 r6.x, r6.x, l(1)\nCALL label(1)\nEND_IF\n"
         "END_LOOP\nEND_LOOP\nMAD_U32 r4, r4, l(31), l(1)\nNOT r2, r2.yxwz\nEND_IF\nRETURN\nLABEL label(2)\n"
         "IF_CMP_I32.gt r1.z, l(3)\nADD_I32 r6.x, r6.x, l(1)\nCALL label(1)\nEND_IF\nRETURN"},
    };
    for (const SFoundFault& fault : faults)
    {
        if (family > fault.lastFamily)
            continue;
        for (const uint32_t seed : {1u, 2u, 3u})
        {
            uint32_t undefined = 0;
            EXPECT_EQ(CheckCompile(fault.program, fault.stage, family, level, seed, true, CLIENT::D3D10, &undefined), "")
                << fault.name << ", " << GetGenerationName(family) << ", level " << static_cast<uint32_t>(level) << ", seed "
                << seed;
            EXPECT_TRUE(undefined == 0 || fault.leavesChannelsUncompared)
                << fault.name << ", " << GetGenerationName(family) << ", level " << static_cast<uint32_t>(level) << ", seed "
                << seed << ": " << undefined << " channels depend on what the program never writes";
        }
    }
}

/// Programs whose OpenGL hull shader went wrong, each with the seed of the inputs on which it did, on every generation at
/// both levels.
TEST_P(RandomProgramFaultsOnEveryGeneration, ComputeWhatTheirILComputesAsOpenGLHullShaders)
{
    const auto [family, level] = GetParam();
    struct SFoundFault
    {
        const char* name;
        std::string program;
        uint32_t seed;
    };
    const SFoundFault faults[] = {
        // Every control point writes patch constant 0 twice, y from one value and then from another, and read y back
        // before the barrier: a control point that ran ahead found there the first write of one that came behind it.
        {"NoControlPointReadsBeforeTheBarrierAPatchConstantThatTheOthersMayStillChange",
         "MOV r0, v0; MOV r1, v1; MOV r2, l(1); I32_TO_F32 r3, v2\n"
         "MOV r4, l(1); MOV r5, l(0); MOV r6, l(0); MOV o0, v3\n"
         "MOV r32[0], v3; MOV r33[0], l(0)\n"
         "MOV r32[1], v3; MOV r33[1], l(1)\n"
         "MOV r32[2], v3; MOV r33[2], l(2)\n"
         "MOV r32[3], v3; MOV r33[3], l(3)\n"
         "SWITCH r0.x\n"
         "CASE l(2)\n"
         "CMP_I32.ne r2.x, r2.x, l(1)\n"
         "AND r5.y, r2.y, l(3)\n"
         "MOV r32[r5.y].x, r1.yxwz\n"
         "CASE l(1)\n"
         "BREAK\n"
         "CASE l(0)\n"
         "BREAK\n"
         "END_SWITCH\n"
         "AND r9, l(3), l(31, 0, 0, 0); LOAD_TEXEL r1.x, r9, t1\n"
         "MAD_U32 r4, r4, l(31), l(1); MOV o1, r4\n"
         "AND r9.x, cb0[1].yxwz, l(63); MOV r2.x, cb0[r9.x + 1]\n"
         "MOV o1, r4; MOV o2, r0; MOV o3, r1; MOV o4, r2; MOV o5, r3; MOV o6, r32[1]; MOV o7, r33[2]\n"
         "RETURN\n",
         6030098},
    };
    for (const SFoundFault& fault : faults)
    {
        uint32_t undefined = 0;
        EXPECT_EQ(CheckCompile(fault.program, SHADER_TYPE::HULL, family, level, fault.seed, true, CLIENT::OPENGL, &undefined), "")
            << fault.name << ", " << GetGenerationName(family) << ", level " << static_cast<uint32_t>(level) << ":\n"
            << RandomShaderText(fault.program, SHADER_TYPE::HULL, g_cRandomGroupLanes, CLIENT::OPENGL);
        EXPECT_EQ(undefined, 0u) << fault.name << ", " << GetGenerationName(family) << ", level " << static_cast<uint32_t>(level)
                                 << ": channels depend on what the program never writes";
    }
}

// A kernel of thirty-two lanes computes a predicated carry eight lanes at a time. The predicate's flag, copied through
// general registers, came back for each group of eight with the sixteen lanes of the flag but from that group on: the
// second and fourth groups took the flags of the lanes before them, and the last copy reached past the thread's lanes.
// An OpenCL kernel runs thirty-two lanes from a group of 128 on, a compute shader of another client only at 1024.
TEST_P(RandomProgramFaultsOnEveryGeneration, APredicatedCarryInAKernelOfThirtyTwoLanesTakesTheFlagsOfItsOwnLanes)
{
    const auto [family, level] = GetParam();
    const std::string program = "MOV r0, v0\nMOV r1, v1\nCMP_I32.lt p0, v0, v1\n"
                                "(p0) ADD_CARRY_U32 r0.y, r1, l(0x7fffffff), l(-2)\nMOV o3, r1";
    struct SThirtyTwoLaneGroup
    {
        CLIENT client;
        uint32_t lanes;
    };
    for (const SThirtyTwoLaneGroup group : {SThirtyTwoLaneGroup{CLIENT::OPENCL, 128}, SThirtyTwoLaneGroup{CLIENT::D3D10, 1024}})
    {
        for (const uint32_t seed : {1u, 2u, 3u})
        {
            SKernelCheck check;
            check.family = family;
            check.level = level;
            check.client = group.client;
            EXPECT_EQ(CheckRandomKernel(
                          check, program, SHADER_TYPE::COMPUTE, seed, g_cDrawsPerCompile,
                          [] { return std::make_unique<CKernelModel>(); }, group.lanes),
                      "")
                << GetGenerationName(family) << ", level " << static_cast<uint32_t>(level) << ", a group of " << group.lanes
                << ", seed " << seed;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(GenerationsAndLevels, RandomProgramFaultsOnEveryGeneration,
                         testing::Combine(testing::ValuesIn(g_cTestGenerations),
                                          testing::Values(OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_3)),
                         [](const auto& test) {
                             return std::string(GetGenerationName(std::get<0>(test.param))) + "_Level" +
                                    std::to_string(static_cast<uint32_t>(std::get<1>(test.param)));
                         });

} // namespace
} // namespace TARN::Test
