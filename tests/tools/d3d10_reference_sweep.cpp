// Holds the IL that the Direct3D 10 and later front end writes for every shader file under a folder against the reference of
// the token stream, on the inputs of the kernel check, and counts what agrees. Each file runs in a process of its own.
//
//     d3d10_reference_sweep [--edge] [--ranges single|wide|high] <folder> [seed]
//     d3d10_reference_sweep [--edge] [--ranges single|wide|high] --show <file> [seed]     the IL of one file and how it compares
//     d3d10_reference_sweep [--edge] --random <first> <count>  the random programs of seeds first to first + count - 1
//     d3d10_reference_sweep [--edge] --kernels <first> <count>  the same programs compiled for every generation at the
//                                                              lowest and the highest level, run on the model of the
//                                                              machine and held against the IL
//     d3d10_reference_sweep [--edge] --kernel-text <text> <seed> one shader given as text, compiled as --kernels compiles
//     d3d10_reference_sweep [--edge] --listing <text> <seed>     the same, printing the IL that each compile left and its
//                                                              machine code
//     d3d10_reference_sweep [--edge] --inputs <text> <seed>      the same, printing first the inputs that the check drew for
//                                                              the first compile (the others draw the same unless they
//                                                              redraw): each lane's input registers, constant buffers,
//                                                              buffer words and texels
//     d3d10_reference_sweep [--edge] --show-random <seed>      the text of one random program, its IL and how it compares
//     d3d10_reference_sweep [--edge] --show-text <text> [seed] the same for a shader given as assembler text
//
// The random modes draw the samples to a pixel, 1, 2, 4 or 8, from the seed, and the folder modes from the seed and the file's
// name, so that pixel shaders run their inputs at samples and centroids and their evaluations at other points at every
// count; the count is named with each difference.
//
// With --edge, a share of the drawn inputs are edge values: zeros of both signs, infinities, NaNs, denormals, the ends of the
// integers. With --ranges, each file of model 4.0 to 5.0 is rewritten as the model 5.1 program of that range form that means
// the same (its registers each a range of their own, inside wider ranges of other spaces, or with constant buffer ids past
// the immediate constants' slot), and the rewrite is compared; the random and text modes take no --ranges.
#include "compiler/shader/stages/hull_shader.h"
#include "tests/support/compiler/test_target.h"
#include "tests/support/frontends/d3d10_assembler.h"
#include "tests/support/frontends/d3d10_driver.h"
#include "tests/support/frontends/d3d10_random_program.h"
#include "tests/support/frontends/d3d10_range_rewriter.h"
#include "tests/support/frontends/d3d10_reference.h"
#include "tests/support/il/evaluator/evaluator_values.h"
#include "tests/support/il/text/il_text.h"
#include "tests/support/kernel/kernel_check.h"
#include "tests/support/model/threads/kernel_model.h"
#include "tests/support/tools/child_process.h"
#include "tests/support/tools/listing_model.h"

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <span>

namespace
{

using namespace TARN;
using namespace TARN::Test;
namespace fs = std::filesystem;

constexpr unsigned g_cSecondsPerFile = 60;

/// What one file gave, in memory that the child process shares with its parent.
struct SOutcome
{
    SReferenceComparison::OUTCOME outcome;
    uint32_t invocations;
    uint32_t comparedValues;
    char text[512];
};

/// How the files are swept: the drawn inputs, and the range form of the model 5.1 rewrite, if any.
struct SSweepOptions
{
    uint32_t seed = 1;
    bool drawsEdgeValues = false;
    std::optional<RANGE_FORM> ranges;
};

/// The samples to a pixel that a seed draws: the top bits of the seed times an odd constant, so that neighbouring seeds
/// draw different counts.
uint32_t SampleCountOf(uint32_t seed)
{
    constexpr uint32_t g_cSampleCounts[] = {1, 2, 4, 8};
    return g_cSampleCounts[(seed * 0x9E3779B9u) >> 30];
}

/// The samples to a pixel of a file of the folder modes: each name draws its own count under one seed.
uint32_t SampleCountOf(const fs::path& path, uint32_t seed)
{
    uint32_t hash = 2166136261u;
    for (const char letter : path.filename().string())
        hash = (hash ^ static_cast<uint8_t>(letter)) * 16777619u;
    return SampleCountOf(seed ^ hash);
}

/// The form of a comparison: its seed, its drawn values, the samples to a pixel and the registers of a range rewrite.
SKernelCheck ReferenceForm(uint32_t seed, bool drawsEdgeValues, uint32_t sampleCount,
                           const std::vector<SRangedRegister>& rangedRegisters = {})
{
    SKernelCheck form;
    form.seed = seed;
    form.drawsEdgeValues = drawsEdgeValues;
    form.sampleCount = sampleCount;
    form.rangedRegisters = rangedRegisters;
    return form;
}

/// A difference with the samples to a pixel that it was found at, so that it can be drawn again.
std::string WithSampleCount(const std::string& difference, uint32_t sampleCount)
{
    return difference.empty() || sampleCount == 1 ? difference : "at " + std::to_string(sampleCount) + " samples: " + difference;
}

/// The shader of a file, rewritten with ranges where the options ask; none, with why, for a file that is no Direct3D 10 or
/// later shader or whose rewrite refuses.
std::optional<SD3D10Shader> ShaderOf(const fs::path& path, const SSweepOptions& options, std::string& refusal,
                                     std::vector<SRangedRegister>& rangedRegisters)
{
    std::ifstream stream(path, std::ios::binary);
    const std::vector<uint8_t> file(std::istreambuf_iterator<char>(stream), {});
    std::optional<SD3D10Shader> shader = IsD3D10Container(file) ? UnpackD3D10Container(file) : std::nullopt;
    if (!shader)
    {
        refusal = "not a Direct3D 10 or later shader";
        return std::nullopt;
    }
    if (!options.ranges)
        return shader;
    SRangeRewrite rewrite = RewriteWithRanges(*shader, *options.ranges);
    if (!rewrite.refusal.empty())
    {
        refusal = "no model 5.1 rewrite: " + rewrite.refusal;
        return std::nullopt;
    }
    rangedRegisters = std::move(rewrite.registers);
    return std::move(rewrite.shader);
}

void RunFile(const fs::path& path, const SSweepOptions& options, SOutcome& outcome)
{
    outcome.outcome = SReferenceComparison::OUTCOME::NOT_COMPARED;
    std::string refusal;
    std::vector<SRangedRegister> rangedRegisters;
    const std::optional<SD3D10Shader> shader = ShaderOf(path, options, refusal, rangedRegisters);
    if (!shader)
    {
        std::snprintf(outcome.text, sizeof(outcome.text), "%s", refusal.c_str());
        return;
    }
    const uint32_t sampleCount = SampleCountOf(path, options.seed);
    const SReferenceComparison comparison =
        CompareWithD3D10Reference(*shader, ReferenceForm(options.seed, options.drawsEdgeValues, sampleCount, rangedRegisters));
    outcome.outcome = comparison.outcome;
    outcome.invocations = comparison.invocations;
    outcome.comparedValues = comparison.comparedValues;
    const std::string text = comparison.outcome == SReferenceComparison::OUTCOME::DIFFERENT
                                 ? WithSampleCount(comparison.difference, sampleCount)
                                 : comparison.difference;
    std::snprintf(outcome.text, sizeof(outcome.text), "%s", text.c_str());
}

constexpr std::span<const RENDER_CORE_FAMILY> g_cKernelFamilies = g_cTestGenerations;
constexpr OPTIMIZER_LEVEL g_cKernelLevels[] = {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_3};
constexpr size_t g_cKernelCompiles = g_cKernelFamilies.size() * std::size(g_cKernelLevels);

/// What the compiles of one random program gave, in memory that the child process shares with its parent.
struct SKernelOutcomes
{
    enum class KERNEL_OUTCOME : uint8_t
    {
        SAME,
        DIFFERENT,
        /// Not translated, compiled or run, or the IL's group races.
        NOT_RUN,
    };

    std::array<KERNEL_OUTCOME, g_cKernelCompiles> outcomes;
    std::array<char[256], g_cKernelCompiles> texts;
};

/// Prints words as the differences name them: the bits and, where they make a float other than a small integer, its value.
void PrintWords(std::span<const uint32_t> words)
{
    for (size_t position = 0; position < words.size(); ++position)
    {
        const uint32_t word = words[position];
        if (word < 0x10000)
            std::printf(" %u", word);
        else
            std::printf(" 0x%x (%g)", word, static_cast<double>(std::bit_cast<float>(word)));
        if (position % 8 == 7 || position + 1 == words.size())
            std::printf("\n");
    }
}

/// The inputs that a check drew, lane by lane: the registers and constant buffers of each lane, and its surfaces (only the
/// first lane of a compute thread group holds them).
void PrintInputs(const std::vector<SILEnvironment>& lanes)
{
    const auto printValues = [](const std::vector<SILValue>& values) {
        std::vector<uint32_t> words;
        for (const SILValue& value : values)
            words.insert(words.end(), value.bits.begin(), value.bits.end());
        PrintWords(words);
    };
    for (size_t lane = 0; lane < lanes.size(); ++lane)
    {
        const SILEnvironment& environment = lanes[lane];
        for (const auto& [number, value] : environment.inputs)
        {
            std::printf("lane %zu: v%u:", lane, number);
            PrintWords(value.bits);
        }
        // The lanes of a draw mostly share their constant buffers: only those of the first, and others that differ, are
        // printed.
        for (const auto& [number, rows] : environment.constantBuffers)
        {
            if (lane != 0 && lanes.front().constantBuffers.contains(number) && lanes.front().constantBuffers.at(number) == rows)
                continue;
            std::printf("lane %zu: cb%u:\n", lane, number);
            printValues(rows);
        }
        for (const auto& [binding, surface] : environment.surfaces)
        {
            std::printf("lane %zu: %s %u:\n", lane, RegisterTypeText(binding.type).c_str(), binding.number);
            PrintWords(surface.words);
            printValues(surface.texels);
        }
    }
}

/// Every random program in a child process of its own, compiled for each generation and level and run on the model.
int RunKernels(uint32_t first, uint32_t count, bool drawsEdgeValues)
{
    using KERNEL_OUTCOME = SKernelOutcomes::KERNEL_OUTCOME;
    auto* shared = static_cast<SKernelOutcomes*>(
        mmap(nullptr, sizeof(SKernelOutcomes), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    std::array<std::array<uint32_t, 3>, g_cKernelCompiles> counts = {};
    std::map<std::string, size_t> reasons;
    for (uint32_t seed = first; seed - first < count; ++seed)
    {
        std::fflush(stdout);
        *shared = {};
        const pid_t child = fork();
        if (child == 0)
        {
            alarm(ChildSeconds(g_cSecondsPerFile * static_cast<unsigned>(g_cKernelCompiles)));
            const SD3D10Shader shader = AssembleD3D10(RandomD3D10Program(seed));
            for (size_t compile = 0; compile < g_cKernelCompiles; ++compile)
            {
                SKernelCheck check;
                check.shader = SCheckedShader::FromD3D10(shader);
                check.family = g_cKernelFamilies[compile / std::size(g_cKernelLevels)];
                check.level = g_cKernelLevels[compile % std::size(g_cKernelLevels)];
                check.seed = seed;
                check.drawsEdgeValues = drawsEdgeValues;
                CKernelModel model;
                const SKernelReport report = CheckKernel(check, &model);
                const bool didNotRun = !report.race.empty() || report.difference.starts_with("not ");
                shared->outcomes[compile] = report.difference.empty() && report.race.empty() ? KERNEL_OUTCOME::SAME
                                            : didNotRun                                      ? KERNEL_OUTCOME::NOT_RUN
                                                                                             : KERNEL_OUTCOME::DIFFERENT;
                std::snprintf(shared->texts[compile], sizeof(shared->texts[compile]), "%s",
                              (report.race.empty() ? report.difference : "races: " + report.race).c_str());
            }
            EndChild();
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        {
            std::printf("seed %u: crashed or hung\n", seed);
            ++reasons["crashed or hung"];
            continue;
        }
        for (size_t compile = 0; compile < g_cKernelCompiles; ++compile)
        {
            const KERNEL_OUTCOME outcome = shared->outcomes[compile];
            ++counts[compile][static_cast<size_t>(outcome)];
            if (outcome == KERNEL_OUTCOME::SAME)
                continue;
            const std::string text = shared->texts[compile];
            std::printf("seed %u, %s level %u: %s\n", seed,
                        GetGenerationName(g_cKernelFamilies[compile / std::size(g_cKernelLevels)]),
                        static_cast<uint32_t>(g_cKernelLevels[compile % std::size(g_cKernelLevels)]), text.c_str());
            if (outcome == KERNEL_OUTCOME::NOT_RUN)
                ++reasons[text.substr(0, text.find(':'))];
        }
    }
    std::printf("\n%u random programs from seed %u:\n", count, first);
    for (size_t compile = 0; compile < g_cKernelCompiles; ++compile)
        std::printf("%s level %u: %u the same, %u different, %u not run\n",
                    GetGenerationName(g_cKernelFamilies[compile / std::size(g_cKernelLevels)]),
                    static_cast<uint32_t>(g_cKernelLevels[compile % std::size(g_cKernelLevels)]), counts[compile][0],
                    counts[compile][1], counts[compile][2]);
    for (const auto& [reason, number] : reasons)
        std::printf("%4zu  %s\n", number, reason.c_str());
    return 0;
}

int ShowShader(const SD3D10Shader& shader, const SSweepOptions& options, uint32_t sampleCount,
               const std::vector<SRangedRegister>& rangedRegisters)
{
    const CD3D10Driver driver(RENDER_CORE_FAMILY::LOOM_C);
    CD3D10ShaderObject object;
    if (driver.Translate(shader, object).Succeeded())
    {
        std::printf("%s\n", PrintIL(object.GetShader().GetMainList()).c_str());
        // A hull shader keeps its phases apart.
        if (const CHullShader* hull = CHullShader::From(object.GetShader()))
        {
            if (CHullControlPointPhase* phase = hull->GetControlPointPhase())
                std::printf("control points:\n%s\n", PrintIL(phase->GetMainList()).c_str());
            for (const auto* group : {&hull->GetHullData().forks, &hull->GetHullData().joins})
                for (uint32_t index = 0; index < group->phases.Size(); ++index)
                    std::printf("patch constants:\n%s\n", PrintIL(group->phases[index]->GetMainList()).c_str());
        }
    }
    const SReferenceComparison comparison =
        CompareWithD3D10Reference(shader, ReferenceForm(options.seed, options.drawsEdgeValues, sampleCount, rangedRegisters));
    std::printf("%u invocations at %u samples, %u values: %s\n", comparison.invocations, sampleCount, comparison.comparedValues,
                comparison.difference.empty() ? "the same" : comparison.difference.c_str());
    return 0;
}

int Show(const fs::path& path, const SSweepOptions& options)
{
    std::string refusal;
    std::vector<SRangedRegister> rangedRegisters;
    const std::optional<SD3D10Shader> shader = ShaderOf(path, options, refusal, rangedRegisters);
    if (!shader)
    {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), refusal.c_str());
        return 1;
    }
    return ShowShader(*shader, options, SampleCountOf(path, options.seed), rangedRegisters);
}

/// Each random program in a child process of its own; the programs that differ or are not compared are named by seed.
int RunRandom(uint32_t first, uint32_t count, bool drawsEdgeValues)
{
    auto* shared =
        static_cast<SOutcome*>(mmap(nullptr, sizeof(SOutcome), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    std::map<std::string, size_t> reasons;
    size_t same = 0;
    size_t different = 0;
    uint64_t invocations = 0;
    uint64_t comparedValues = 0;
    for (uint32_t seed = first; seed - first < count; ++seed)
    {
        std::fflush(stdout);
        *shared = {};
        const pid_t child = fork();
        if (child == 0)
        {
            alarm(ChildSeconds(g_cSecondsPerFile));
            const uint32_t sampleCount = SampleCountOf(seed);
            const SReferenceComparison comparison = CompareWithD3D10Reference(AssembleD3D10(RandomD3D10Program(seed)),
                                                                              ReferenceForm(seed, drawsEdgeValues, sampleCount));
            shared->outcome = comparison.outcome;
            shared->invocations = comparison.invocations;
            shared->comparedValues = comparison.comparedValues;
            const std::string text = comparison.outcome == SReferenceComparison::OUTCOME::DIFFERENT
                                         ? WithSampleCount(comparison.difference, sampleCount)
                                         : comparison.difference;
            std::snprintf(shared->text, sizeof(shared->text), "%s", text.c_str());
            EndChild();
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        {
            std::printf("seed %u: crashed or hung\n", seed);
            ++reasons["crashed or hung"];
            continue;
        }
        const std::string text = shared->text;
        if (shared->outcome == SReferenceComparison::OUTCOME::NOT_COMPARED)
        {
            std::printf("seed %u: not compared: %s\n", seed, text.c_str());
            ++reasons[text.substr(0, text.find(':'))];
            continue;
        }
        invocations += shared->invocations;
        comparedValues += shared->comparedValues;
        if (shared->outcome == SReferenceComparison::OUTCOME::SAME)
            ++same;
        else
        {
            ++different;
            std::printf("seed %u: differs: %s\n", seed, text.c_str());
        }
    }
    std::printf("\n%u random programs from seed %u: %zu the same, %zu different, %zu not compared\n", count, first, same,
                different, count - same - different);
    std::printf("%llu invocations, %llu output registers and surface words compared\n",
                static_cast<unsigned long long>(invocations), static_cast<unsigned long long>(comparedValues));
    for (const auto& [reason, number] : reasons)
        std::printf("%4zu  %s\n", number, reason.c_str());
    return different == 0 ? 0 : 1;
}

} // namespace

int main(int argumentCount, char** arguments)
{
    const std::map<std::string_view, RANGE_FORM> forms = {
        {"single", RANGE_FORM::SINGLE_REGISTER}, {"wide", RANGE_FORM::WIDE}, {"high", RANGE_FORM::HIGH_BUFFER_IDS}};
    const std::set<std::string_view> modes = {"--show",    "--random", "--kernels",     "--kernel-text",
                                              "--listing", "--inputs", "--show-random", "--show-text"};
    SSweepOptions options;
    bool isUsable = true;
    while (argumentCount > 1 && isUsable)
    {
        const std::string_view option = arguments[1];
        if (option == "--edge")
            options.drawsEdgeValues = true;
        else if (option == "--ranges" && argumentCount > 2 && forms.contains(arguments[2]))
        {
            options.ranges = forms.at(arguments[2]);
            --argumentCount;
            ++arguments;
        }
        else if (option.starts_with("--") && !modes.contains(option))
            isUsable = false;
        else
            break;
        --argumentCount;
        ++arguments;
    }
    const std::string_view mode = isUsable && argumentCount > 1 ? arguments[1] : "";
    const auto number = [&](int index) { return static_cast<uint32_t>(std::strtoul(arguments[index], nullptr, 10)); };
    if (!options.ranges && argumentCount == 4 && mode == "--random")
        return RunRandom(number(2), number(3), options.drawsEdgeValues);
    if (!options.ranges && argumentCount == 4 && mode == "--kernels")
        return RunKernels(number(2), number(3), options.drawsEdgeValues);
    if (!options.ranges && argumentCount == 4 && (mode == "--kernel-text" || mode == "--listing" || mode == "--inputs"))
    {
        const SD3D10Shader shader = AssembleD3D10(arguments[2]);
        bool isSame = true;
        for (size_t compile = 0; compile < g_cKernelCompiles; ++compile)
        {
            SKernelCheck check;
            check.shader = SCheckedShader::FromD3D10(shader);
            check.family = g_cKernelFamilies[compile / std::size(g_cKernelLevels)];
            check.level = g_cKernelLevels[compile % std::size(g_cKernelLevels)];
            check.seed = number(3);
            check.drawsEdgeValues = options.drawsEdgeValues;
            CKernelModel model;
            CListingModel listing;
            if (mode == "--listing")
                std::printf("%s level %u:\n", GetGenerationName(check.family), static_cast<uint32_t>(check.level));
            const SKernelReport report = CheckKernel(check, mode == "--listing" ? static_cast<IMachineModel*>(&listing) : &model);
            if (mode == "--inputs" && compile == 0)
                PrintInputs(report.inputs);
            const std::string difference = report.race.empty() ? report.difference : "races: " + report.race;
            if (!difference.empty())
                std::printf("%s level %u: %s\n", GetGenerationName(check.family), static_cast<uint32_t>(check.level),
                            difference.c_str());
            isSame = isSame && difference.empty();
        }
        if (isSame)
            std::printf("the same\n");
        return 0;
    }
    if (!options.ranges && (argumentCount == 3 || argumentCount == 4) && mode == "--show-text")
    {
        options.seed = argumentCount == 4 ? number(3) : 1;
        return ShowShader(AssembleD3D10(arguments[2]), options, SampleCountOf(options.seed), {});
    }
    if (!options.ranges && argumentCount == 3 && mode == "--show-random")
    {
        options.seed = number(2);
        const std::string text = RandomD3D10Program(options.seed);
        std::printf("%s\n\n", text.c_str());
        return ShowShader(AssembleD3D10(text), options, SampleCountOf(options.seed), {});
    }
    if (!mode.empty() && mode != "--show" && modes.contains(mode))
        isUsable = false;
    const bool isShow = isUsable && argumentCount >= 3 && std::string_view(arguments[1]) == "--show";
    if (isShow)
    {
        --argumentCount;
        ++arguments;
    }
    if (!isUsable || argumentCount < 2 || argumentCount > 3)
    {
        std::fprintf(stderr,
                     "Usage: d3d10_reference_sweep [--edge] [--ranges single|wide|high] [--show] <folder or file> [seed]\n"
                     "       d3d10_reference_sweep [--edge] --random|--kernels <first> <count> | --show-random <seed>\n"
                     "       d3d10_reference_sweep [--edge] --show-text <text> [seed]\n"
                     "       d3d10_reference_sweep [--edge] --kernel-text|--listing|--inputs <text> <seed>\n");
        return 2;
    }
    options.seed = argumentCount == 3 ? static_cast<uint32_t>(std::strtoul(arguments[2], nullptr, 10)) : 1;
    if (isShow)
        return Show(arguments[1], options);
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(arguments[1]))
    {
        if (entry.is_regular_file())
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    auto* shared =
        static_cast<SOutcome*>(mmap(nullptr, sizeof(SOutcome), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    std::map<std::string, size_t> reasons;
    size_t shaders = 0;
    size_t same = 0;
    size_t different = 0;
    uint64_t invocations = 0;
    uint64_t comparedValues = 0;
    for (const fs::path& path : files)
    {
        std::fflush(stdout);
        *shared = {};
        const pid_t child = fork();
        if (child == 0)
        {
            alarm(ChildSeconds(g_cSecondsPerFile));
            RunFile(path, options, *shared);
            EndChild();
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        {
            std::printf("%s: crashed or hung\n", path.c_str());
            ++reasons["crashed or hung"];
            continue;
        }
        const std::string text = shared->text;
        if (text == "not a Direct3D 10 or later shader")
            continue;
        ++shaders;
        switch (shared->outcome)
        {
        case SReferenceComparison::OUTCOME::SAME:
            ++same;
            invocations += shared->invocations;
            comparedValues += shared->comparedValues;
            break;
        case SReferenceComparison::OUTCOME::DIFFERENT:
            ++different;
            invocations += shared->invocations;
            comparedValues += shared->comparedValues;
            std::printf("%s: differs: %s\n", path.c_str(), text.c_str());
            break;
        case SReferenceComparison::OUTCOME::NOT_COMPARED:
            std::printf("%s: not compared: %s\n", path.c_str(), text.c_str());
            ++reasons[text];
            break;
        }
    }
    std::printf("\n%zu Direct3D 10 and later shaders of %zu files: %zu the same, %zu different, %zu not compared\n", shaders,
                files.size(), same, different, shaders - same - different);
    std::printf("%llu invocations, %llu output registers and surface words compared\n",
                static_cast<unsigned long long>(invocations), static_cast<unsigned long long>(comparedValues));
    for (const auto& [reason, count] : reasons)
        std::printf("%4zu  %s\n", count, reason.c_str());
    return 0;
}
