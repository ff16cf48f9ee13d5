// Holds the Direct3D 9 front end against the reference evaluator of token streams over a folder of shaders: every file whose
// first word is a vertex or pixel version token up to 3.0 is translated, evaluated on both sides for a few seeds, and its
// outputs compared.
//
//     d3d9_reference_check [--seeds N] [--family loom_a|loom_b|loom_c|loom_d] folder
//     d3d9_reference_check --random <first> <count>    the random programs of seeds first to first + count - 1, each translated
//                                                      for every generation and held against the reference
//     d3d9_reference_check --kernels <first> <count>   the same programs, and each compiled for every generation at the
//                                                      lowest and the highest level, run on the model of the machine and
//                                                      held against the IL that the reference agrees with
//     d3d9_reference_check --kernel-text <text> <seed>                one shader given as text, checked as --kernels checks
//     d3d9_reference_check [--family F] --show-random <seed>       the text of one random program, its IL and how it
//                                                                  compares
//     d3d9_reference_check [--family F] --show-text <text> <seed>  the same for a shader given as assembler text
//     d3d9_reference_check --version1 --random|--kernels|[--family F] --show-random ...
//                                          the same with the random programs of vertex 1.1 and pixel 1.1 to 1.4
//
// Each --option <number> before the mode switches that compile option on in every kernel compile, and each
// --without-option <number> switches it off, so that a difference can be followed to the pass that makes it. --listing
// before the mode prints, for every kernel that runs, the IL as the compile left it and the machine code.
//
// The random modes run each program in a process of their own and print one line for each program and generation (and
// level) that differs, then a tally. A kernel that differs only where the compile fuses a multiply-add, which rounds once
// where the IL rounds twice, agrees when it computes the same without fused multiply-adds; the tally counts it apart.
#include "tests/support/frontends/d3d9_reference_check.h"
#include "tests/support/compiler/test_target.h"
#include "tests/support/frontends/d3d9_assembler.h"
#include "tests/support/frontends/d3d9_random_program.h"
#include "tests/support/frontends/d3d9_translation.h"
#include "tests/support/il/text/il_text.h"
#include "tests/support/kernel/kernel_check.h"
#include "tests/support/model/threads/kernel_model.h"
#include "tests/support/tools/child_process.h"
#include "tests/support/tools/listing_model.h"

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace TARN;
using namespace TARN::Test;

namespace
{

std::vector<uint32_t> ReadTokens(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<uint32_t> tokens(bytes.size() / sizeof(uint32_t));
    std::memcpy(tokens.data(), bytes.data(), tokens.size() * sizeof(uint32_t));
    return tokens;
}

bool IsD3D9Shader(const std::vector<uint32_t>& tokens)
{
    if (tokens.empty())
        return false;
    const uint32_t kind = tokens[0] >> 16;
    return (kind == 0xFFFE || kind == 0xFFFF) && (tokens[0] & 0xFFFF) <= 0x0300;
}

constexpr unsigned g_cSecondsPerCompile = 60;
constexpr OPTIMIZER_LEVEL g_cKernelLevels[] = {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_3};
constexpr size_t g_cGenerations = std::size(g_cTestGenerations);
constexpr size_t g_cChecksPerProgram = g_cGenerations * (1 + std::size(g_cKernelLevels));

/// Set by --option <number> and --without-option <number>: options that every kernel compile has on or off.
std::vector<std::pair<OPTION, uint32_t>> g_options;
/// Set by --listing: each kernel is printed before it runs.
bool g_lists = false;

enum class OUTCOME : uint8_t
{
    SAME,
    /// A kernel that computes the same only without fused multiply-adds, which round once where the IL rounds twice.
    SAME_UNFUSED,
    DIFFERENT,
    /// Not translated, compiled or run.
    NOT_RUN,
};

/// What the checks of one random program gave, in memory that the child process shares with its parent: for each
/// generation the front end against the reference, then the kernel of each level against the IL.
struct SProgramOutcomes
{
    std::array<OUTCOME, g_cChecksPerProgram> outcomes;
    /// Long enough for a reason that names the stop, the IL's open value and its cause.
    std::array<char[1024], g_cChecksPerProgram> texts;
};

std::string CheckName(size_t check)
{
    const RENDER_CORE_FAMILY family = g_cTestGenerations[check / (1 + std::size(g_cKernelLevels))];
    const size_t level = check % (1 + std::size(g_cKernelLevels));
    return std::string(GetGenerationName(family)) +
           (level == 0 ? " reference" : " level " + std::to_string(static_cast<uint32_t>(g_cKernelLevels[level - 1])));
}

void Record(SProgramOutcomes& shared, size_t check, OUTCOME outcome, const std::string& text)
{
    shared.outcomes[check] = outcome;
    std::snprintf(shared.texts[check], sizeof(shared.texts[check]), "%s", text.c_str());
}

/// Checks one program for every generation, and where `compilesKernels` its kernels too.
void CheckProgram(const std::vector<uint32_t>& tokens, uint32_t seed, bool compilesKernels, SProgramOutcomes& shared)
{
    for (size_t generation = 0; generation < g_cGenerations; ++generation)
    {
        const size_t first = generation * (1 + std::size(g_cKernelLevels));
        const SD3D9ReferenceReport report =
            CheckD3D9Reference({.tokens = tokens, .seed = seed, .family = g_cTestGenerations[generation]});
        const bool ran = report.channelsCompared != 0 || report.channelsDiffering != 0;
        Record(shared, first,
               report.difference.empty() ? OUTCOME::SAME
               : ran                     ? OUTCOME::DIFFERENT
                                         : OUTCOME::NOT_RUN,
               report.difference);
        for (size_t level = 0; compilesKernels && level < std::size(g_cKernelLevels); ++level)
        {
            SKernelCheck check;
            check.shader = SCheckedShader::FromD3D9(tokens);
            check.family = g_cTestGenerations[generation];
            check.level = g_cKernelLevels[level];
            check.seed = seed;
            check.options = g_options;
            // As a runtime sets it: the inputs that leave their mode open are interpolated with perspective.
            check.state.pixel.colorInterpolation = SHADER_INTERPOLATION_MODE::LINEAR;
            check.state.pixel.textureInterpolation = SHADER_INTERPOLATION_MODE::LINEAR;
            check.state.pixel.fogInterpolation = SHADER_INTERPOLATION_MODE::LINEAR;
            const auto differenceOf = [](const SKernelCheck& compile) {
                CKernelModel model;
                CListingModel listingModel;
                return CheckKernel(compile, g_lists ? static_cast<IMachineModel*>(&listingModel) : &model).difference;
            };
            const std::string difference = differenceOf(check);
            Record(shared, first + 1 + level,
                   difference.empty()                            ? OUTCOME::SAME
                   : difference.starts_with("not ")              ? OUTCOME::NOT_RUN
                   : ComputesTheSameUnfused(check, differenceOf) ? OUTCOME::SAME_UNFUSED
                                                                 : OUTCOME::DIFFERENT,
                   difference);
        }
    }
}

/// Every random program in a child process of its own; one line for each check that does not agree, then a tally.
int RunRandom(uint32_t first, uint32_t count, bool compilesKernels, bool isVersion1)
{
    auto* shared = static_cast<SProgramOutcomes*>(
        mmap(nullptr, sizeof(SProgramOutcomes), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    std::array<std::array<uint32_t, 4>, g_cChecksPerProgram> counts = {};
    std::map<std::string, size_t> reasons;
    uint32_t differingPrograms = 0;
    for (uint32_t seed = first; seed - first < count; ++seed)
    {
        std::fflush(stdout);
        *shared = {};
        const pid_t child = fork();
        if (child == 0)
        {
            LimitChildTime(g_cSecondsPerCompile * static_cast<unsigned>(g_cChecksPerProgram));
            const std::string text = isVersion1 ? RandomD3D9Version1Program(seed) : RandomD3D9Program(seed);
            CheckProgram(AssembleD3D9(text), seed, compilesKernels, *shared);
            EndChild();
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        {
            std::printf("seed %u: %s\n", seed, IsOutOfTime(status) ? "out of time" : "crashed");
            ++reasons[IsOutOfTime(status) ? "out of time" : "crashed"];
            ++differingPrograms;
            continue;
        }
        bool differs = false;
        for (size_t check = 0; check < g_cChecksPerProgram; ++check)
        {
            if (!compilesKernels && check % (1 + std::size(g_cKernelLevels)) != 0)
                continue;
            const OUTCOME outcome = shared->outcomes[check];
            ++counts[check][static_cast<size_t>(outcome)];
            if (outcome == OUTCOME::SAME || outcome == OUTCOME::SAME_UNFUSED)
                continue;
            differs = true;
            const std::string text = shared->texts[check];
            std::printf("seed %u, %s: %s\n", seed, CheckName(check).c_str(), text.c_str());
            if (outcome == OUTCOME::NOT_RUN)
                ++reasons[text.substr(0, text.find(':'))];
        }
        differingPrograms += differs;
    }
    std::printf("\n%u random programs from seed %u, %u of them with a difference:\n", count, first, differingPrograms);
    for (size_t check = 0; check < g_cChecksPerProgram; ++check)
    {
        if (compilesKernels || check % (1 + std::size(g_cKernelLevels)) == 0)
        {
            const auto& tally = counts[check];
            std::printf("%s: %u the same, %u the same without fused multiply-adds, %u different, %u not run\n",
                        CheckName(check).c_str(), tally[static_cast<size_t>(OUTCOME::SAME)],
                        tally[static_cast<size_t>(OUTCOME::SAME_UNFUSED)], tally[static_cast<size_t>(OUTCOME::DIFFERENT)],
                        tally[static_cast<size_t>(OUTCOME::NOT_RUN)]);
        }
    }
    for (const auto& [reason, number] : reasons)
        std::printf("%4zu  %s\n", number, reason.c_str());
    return differingPrograms == 0 ? 0 : 1;
}

/// One program given as text, checked as --kernels checks a random one.
int CheckText(const std::string& text, uint32_t seed)
{
    SProgramOutcomes outcomes = {};
    CheckProgram(AssembleD3D9(text), seed, true, outcomes);
    bool differs = false;
    for (size_t check = 0; check < g_cChecksPerProgram; ++check)
    {
        const OUTCOME outcome = outcomes.outcomes[check];
        differs |= outcome != OUTCOME::SAME && outcome != OUTCOME::SAME_UNFUSED;
        const std::string unfused = std::string("the same without fused multiply-adds; with them ") + outcomes.texts[check];
        std::printf("%s: %s\n", CheckName(check).c_str(),
                    outcome == OUTCOME::SAME           ? "the same"
                    : outcome == OUTCOME::SAME_UNFUSED ? unfused.c_str()
                                                       : outcomes.texts[check]);
    }
    return differs ? 1 : 0;
}

/// The text of one program, and how it compares for one generation.
int Show(const std::string& text, uint32_t seed, RENDER_CORE_FAMILY family)
{
    std::string lines = text;
    std::replace(lines.begin(), lines.end(), ';', '\n');
    std::printf("%s\n", lines.c_str());
    const CD3D9Translation translation(AssembleD3D9(text), {.family = family});
    if (translation.Succeeded())
        std::printf("%s\n", PrintIL(translation.GetShader().GetMainList()).c_str());
    const SD3D9ReferenceReport report = CheckD3D9Reference({.tokens = AssembleD3D9(text), .seed = seed, .family = family});
    std::printf("%u invocations, %u channels: %s\n", report.invocations, report.channelsCompared,
                report.difference.empty() ? "the same" : report.difference.c_str());
    return report.difference.empty() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    while (argc >= 3 && (std::strcmp(argv[1], "--option") == 0 || std::strcmp(argv[1], "--without-option") == 0))
    {
        g_options.emplace_back(static_cast<OPTION>(std::stoul(argv[2])), std::strcmp(argv[1], "--option") == 0 ? 1 : 0);
        argc -= 2;
        argv += 2;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--listing") == 0)
    {
        g_lists = true;
        --argc;
        ++argv;
    }
    // --version1 draws the programs of vertex 1.1 and pixel 1.1 to 1.4 in place of those of 2.0 to 3.0.
    const bool isVersion1 = argc >= 2 && std::strcmp(argv[1], "--version1") == 0;
    if (isVersion1)
    {
        --argc;
        ++argv;
    }
    if (argc == 4 && (std::strcmp(argv[1], "--random") == 0 || std::strcmp(argv[1], "--kernels") == 0))
        return RunRandom(static_cast<uint32_t>(std::stoul(argv[2])), static_cast<uint32_t>(std::stoul(argv[3])),
                         std::strcmp(argv[1], "--kernels") == 0, isVersion1);
    if (argc == 4 && std::strcmp(argv[1], "--kernel-text") == 0)
        return CheckText(argv[2], static_cast<uint32_t>(std::stoul(argv[3])));
    RENDER_CORE_FAMILY family = RENDER_CORE_FAMILY::LOOM_C;
    const auto familyNamed = [](const std::string& name) {
        return name == "loom_a"   ? RENDER_CORE_FAMILY::LOOM_A
               : name == "loom_b" ? RENDER_CORE_FAMILY::LOOM_B
               : name == "loom_d" ? RENDER_CORE_FAMILY::LOOM_D
                                  : RENDER_CORE_FAMILY::LOOM_C;
    };
    int shown = 1;
    if (argc >= 3 && std::strcmp(argv[1], "--family") == 0)
    {
        family = familyNamed(argv[2]);
        shown = 3;
    }
    if (argc == shown + 2 && std::strcmp(argv[shown], "--show-random") == 0)
    {
        const auto seed = static_cast<uint32_t>(std::stoul(argv[shown + 1]));
        return Show(isVersion1 ? RandomD3D9Version1Program(seed) : RandomD3D9Program(seed), seed, family);
    }
    if (argc == shown + 3 && std::strcmp(argv[shown], "--show-text") == 0)
        return Show(argv[shown + 1], static_cast<uint32_t>(std::stoul(argv[shown + 2])), family);
    uint32_t seeds = 4;
    fs::path folder;
    for (int index = 1; index < argc; ++index)
    {
        const std::string argument = argv[index];
        if (argument == "--seeds" && index + 1 < argc)
            seeds = static_cast<uint32_t>(std::stoul(argv[++index]));
        else if (argument == "--family" && index + 1 < argc)
            family = familyNamed(argv[++index]);
        else
            folder = argument;
    }
    std::error_code error;
    if (folder.empty() || !fs::is_directory(folder, error))
    {
        std::fprintf(stderr,
                     "usage: d3d9_reference_check [--seeds N] [--family loom_a|loom_b|loom_c|loom_d] folder\n"
                     "       d3d9_reference_check [--option|--without-option <number>]... [--listing] [--version1] "
                     "--random|--kernels <first> <count> | --kernel-text <text> <seed> | [--family F] --show-random <seed> | "
                     "[--family F] --show-text <text> <seed>\n");
        return 2;
    }
    std::vector<fs::path> paths;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
    {
        if (entry.is_regular_file())
            paths.push_back(entry.path());
    }
    std::sort(paths.begin(), paths.end());
    uint32_t unmappedFiles = 0;
    uint32_t files = 0, same = 0, different = 0, notRun = 0, invocations = 0, compared = 0, differing = 0;
    for (const fs::path& path : paths)
    {
        const std::vector<uint32_t> tokens = ReadTokens(path);
        if (!IsD3D9Shader(tokens))
            continue;
        ++files;
        std::string first;
        std::set<std::string> unmapped;
        bool ran = true;
        for (uint32_t seed = 1; seed <= seeds; ++seed)
        {
            const SD3D9ReferenceReport report = CheckD3D9Reference({.tokens = tokens, .seed = seed, .family = family});
            invocations += report.invocations;
            compared += report.channelsCompared;
            differing += report.channelsDiffering;
            unmapped.insert(report.unmappedOutputs.begin(), report.unmappedOutputs.end());
            if (!report.difference.empty() && first.empty())
            {
                first = "seed " + std::to_string(seed) + ": " + report.difference;
                ran = report.channelsCompared != 0 || report.channelsDiffering != 0;
            }
        }
        if (first.empty())
            ++same;
        else if (ran)
            ++different;
        else
            ++notRun;
        std::printf("%s  %s\n", first.empty() ? "same     " : ran ? "DIFFERENT" : "not run  ", path.string().c_str());
        if (!first.empty())
            std::printf("    %s\n", first.c_str());
        if (!unmapped.empty())
        {
            std::string names;
            for (const std::string& name : unmapped)
                names += " " + name;
            std::printf("    not compared, the record names no register for:%s\n", names.c_str());
            ++unmappedFiles;
        }
    }
    std::printf("files %u: the same %u, different %u, not run %u; invocations %u, channels compared %u, differing %u; files "
                "with outputs not compared %u\n",
                files, same, different, notRun, invocations, compared, differing, unmappedFiles);
    return different == 0 && notRun == 0 ? 0 : 1;
}
