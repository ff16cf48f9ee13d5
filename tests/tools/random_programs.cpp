// Takes seeded random structured programs through the whole compile, as the random-program model test does, and prints each
// compile whose kernel does not compute on the model of the machine what the IL evaluator computes, with its first
// difference. For longer runs than the test makes, and to take a failing program apart:
//
//     random_programs [--first <seed>] [--count <n>] [--file <IL text>] [--stage vertex|pixel|compute|geometry|hull|domain]
//                     [--client d3d9|d3d10|d3d12|opengl|opencl] [--accesses] [--extended] [--further] [--family A|B|C|D]
//                     [--level <n>]... [--width 8|16]... [--continued] [--group <lanes>]
//                     [--option <number>=<value>]... [--draws <n>] [--print] [--listing] [--as-tested]
//                     [--check-allocation] [--check-register-count] [--print-il] [--zeros]
//
// The seeds run from --first, --count of them, every fourth with recursive calls, which the test leaves out (--as-tested
// leaves them out too, so that each seed gives the test's program); --file takes
// the program from a file instead (its seed, for the inputs, is --first). A seed's stage is the test's (vertex for even
// seeds) unless --stage is given. --client compiles as that client (Direct3D 10 unless given), with its option defaults and
// workarounds, and only the stages it has: a Direct3D 9 client's are vertex and pixel shaders. Direct3D 9 and 12 clients
// inline every call, so their programs make no recursive calls, and a Direct3D 9 program reads only cb0 and samples of the
// texture. An OpenCL client's programs are kernels, built through the builder of its runtime, which read their ids
// from the inputs that they declare with those usages. --accesses gives the programs
// reads of resources, samples and, in pixel and compute shaders, accesses to views (a compute shader always has them; a
// geometry shader emits one vertex of its outputs, a domain shader reads its inputs from the points of a patch); --extended
// draws a share of their arithmetic from the further families (dot products, float rounding and saturation, conversions at
// their edges, bit fields, carries, integer clamps and doubles) as well; --further draws, with those two, the opcodes that the
// front ends give and they leave out (swaps, signs, cross products, masked byte sums, halves, double copies and compares,
// size queries, further atomics and samples with a least level); every
// generation, and the lowest and highest levels, unless --family or --level names
// some. A pixel shader's kernels are of eight lanes, or of each width that --width names; with --continued its sixteen
// lanes continue the eight-lane compile, as for a client that asks for every width. LoomA and LoomB compile no sixteen-lane
// kernel at the lowest level, so those compiles are left out. A compute shader's thread group has eight lanes, or as many as
// --group gives (a power of two up to 1024), which choose the width that its driver compiles. Each --option sets a compile option
// in every compile. --print prints each failing program, as --file takes it, and --listing the IL as the compile left it and the
// machine code of every kernel that runs. A compile that differs only where a multiply-add rounds once agrees, as in the test,
// when it computes the same without fused multiply-adds. Each compile runs in a process of its own, so that a crash or a hang
// costs only that compile. Every thousand seeds a line "done <seed>" follows, so that a run that stops can go on from there, and
// at the end a tally of the compiles, in all and on each generation, by their outcome (the same; different; stopped on the model;
// refused; not evaluated, where the IL has no result on any draw; not compared, where no draw compared anything of the kernel;
// crashed), with the reasons of each outcome but the same, the most frequent first. The exit status is 1 when any compile did
// not compute the same. --check-allocation has the allocation
// checker judge the register allocation of every run of the optimizer in each compile: a compile whose allocation it faults is
// printed with its first faults, counted in the tally, and makes the exit status 1 too. --check-register-count compares the
// register count that each run of the optimizer reports with the general registers that the machine code of its program touches:
// a compile with a program that touches more is printed, counted and makes the exit status 1; the tally gives the programs
// compared and the highest register end seen. --print-il compiles nothing: it prints the IL of each seed's shader as the
// compile would take it, in the form that `sweep --print-il` gives, so that what the programs hold can be counted against what
// the collections hold. Every kernel runs on threads that start with what an earlier thread left, drawn from the seed, in
// every register and memory that their dispatch does not write; --zeros starts them with zeros there.
#include "tests/support/compiler/test_target.h"
#include "tests/support/il/random/random_kernel.h"
#include "tests/support/il/random/random_program.h"
#include "tests/support/model/threads/kernel_model.h"
#include "tests/support/regalloc/compile_allocation_check.h"
#include "tests/support/regalloc/register_count_check.h"
#include "tests/support/tools/child_process.h"
#include "tests/support/tools/listing_model.h"

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <new>
#include <numeric>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace TARN;
using namespace TARN::Test;

namespace
{

struct SRunPlan
{
    uint32_t first = 1;
    uint32_t count = 1;
    std::string file;
    std::optional<SHADER_TYPE> stage;
    /// The client whose compiler compiles the shaders, and whose option defaults and workarounds they take.
    CLIENT client = CLIENT::D3D10;
    std::vector<RENDER_CORE_FAMILY> families = {RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_B,
                                                RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D};
    std::vector<OPTIMIZER_LEVEL> levels;
    /// The widths of a pixel shader's kernels; the other stages compile theirs at the width their drivers choose.
    std::vector<uint32_t> pixelWidths;
    bool continuesFromSimd8 = false;
    /// The lanes of a compute shader's thread group, which choose the width its driver compiles.
    uint32_t groupLanes = g_cRandomGroupLanes;
    std::vector<std::pair<OPTION, uint32_t>> options;
    uint32_t draws = 2;
    bool prints = false;
    bool lists = false;
    bool asTested = false;
    bool accessesMemory = false;
    bool extendsArithmetic = false;
    bool drawsFurtherOpcodes = false;
    bool checksAllocation = false;
    bool checksRegisterCount = false;
    bool printsIL = false;
    /// The model's threads start with zeros in place of leftovers.
    bool startsWithZeros = false;
};

/// The stages that the tool runs, by the names that --stage takes.
constexpr std::pair<SHADER_TYPE, const char*> g_cStageNames[] = {
    {SHADER_TYPE::VERTEX, "vertex"},     {SHADER_TYPE::PIXEL, "pixel"}, {SHADER_TYPE::COMPUTE, "compute"},
    {SHADER_TYPE::GEOMETRY, "geometry"}, {SHADER_TYPE::HULL, "hull"},   {SHADER_TYPE::DOMAIN_SHADER, "domain"},
};

/// The clients that the tool compiles as, by the names that --client takes.
constexpr std::pair<CLIENT, const char*> g_cClientNames[] = {
    {CLIENT::D3D9, "d3d9"},     {CLIENT::D3D10, "d3d10"},   {CLIENT::D3D12, "d3d12"},
    {CLIENT::OPENGL, "opengl"}, {CLIENT::OPENCL, "opencl"},
};

std::optional<CLIENT> ClientNamed(const char* name)
{
    for (const auto& [client, clientName] : g_cClientNames)
    {
        if (std::strcmp(name, clientName) == 0)
            return client;
    }
    return {};
}

const char* StageName(SHADER_TYPE stage)
{
    for (const auto& [named, name] : g_cStageNames)
    {
        if (named == stage)
            return name;
    }
    return "?";
}

/// The stage of a seed's program: the test's, unless the plan names one; an OpenCL client's is always a compute shader.
SHADER_TYPE StageOf(const SRunPlan& plan, uint32_t seed)
{
    if (plan.client == CLIENT::OPENCL)
        return SHADER_TYPE::COMPUTE;
    return plan.stage ? *plan.stage : seed % 2 == 0 ? SHADER_TYPE::VERTEX : SHADER_TYPE::PIXEL;
}

std::optional<SHADER_TYPE> StageNamed(const char* name)
{
    for (const auto& [stage, stageName] : g_cStageNames)
    {
        if (std::strcmp(name, stageName) == 0)
            return stage;
    }
    return {};
}

bool ReadArguments(int argumentCount, char** arguments, SRunPlan& plan)
{
    const auto number = [](const char* text) { return static_cast<uint32_t>(std::strtoul(text, nullptr, 10)); };
    for (int argument = 1; argument < argumentCount; ++argument)
    {
        const char* name = arguments[argument];
        const char* value = argument + 1 < argumentCount ? arguments[argument + 1] : nullptr;
        if (std::strcmp(name, "--print") == 0)
        {
            plan.prints = true;
            continue;
        }
        if (std::strcmp(name, "--listing") == 0)
        {
            plan.lists = true;
            continue;
        }
        if (std::strcmp(name, "--as-tested") == 0)
        {
            plan.asTested = true;
            continue;
        }
        if (std::strcmp(name, "--accesses") == 0)
        {
            plan.accessesMemory = true;
            continue;
        }
        if (std::strcmp(name, "--extended") == 0)
        {
            plan.extendsArithmetic = true;
            continue;
        }
        if (std::strcmp(name, "--further") == 0)
        {
            plan.drawsFurtherOpcodes = true;
            continue;
        }
        if (std::strcmp(name, "--check-allocation") == 0)
        {
            plan.checksAllocation = true;
            continue;
        }
        if (std::strcmp(name, "--check-register-count") == 0)
        {
            plan.checksRegisterCount = true;
            continue;
        }
        if (std::strcmp(name, "--print-il") == 0)
        {
            plan.printsIL = true;
            continue;
        }
        if (std::strcmp(name, "--zeros") == 0)
        {
            plan.startsWithZeros = true;
            continue;
        }
        if (std::strcmp(name, "--continued") == 0)
        {
            plan.continuesFromSimd8 = true;
            continue;
        }
        if (!value)
            return false;
        ++argument;
        if (std::strcmp(name, "--first") == 0)
            plan.first = number(value);
        else if (std::strcmp(name, "--count") == 0)
            plan.count = number(value);
        else if (std::strcmp(name, "--file") == 0)
            plan.file = value;
        else if (std::strcmp(name, "--draws") == 0)
            plan.draws = number(value);
        else if (std::strcmp(name, "--stage") == 0 && StageNamed(value))
            plan.stage = StageNamed(value);
        else if (std::strcmp(name, "--client") == 0 && ClientNamed(value))
            plan.client = *ClientNamed(value);
        else if (std::strcmp(name, "--family") == 0 && value[0] >= 'A' && value[0] <= 'D' && value[1] == 0)
            plan.families = {
                static_cast<RENDER_CORE_FAMILY>(static_cast<uint32_t>(RENDER_CORE_FAMILY::LOOM_A) + (value[0] - 'A'))};
        else if (std::strcmp(name, "--level") == 0 && number(value) <= 3)
            plan.levels.push_back(static_cast<OPTIMIZER_LEVEL>(number(value)));
        else if (std::strcmp(name, "--width") == 0 && (number(value) == 8 || number(value) == 16))
            plan.pixelWidths.push_back(number(value));
        else if (std::strcmp(name, "--group") == 0 && number(value) >= g_cRandomGroupLanes && number(value) <= g_cMaxGroupLanes &&
                 std::has_single_bit(number(value)))
            plan.groupLanes = number(value);
        else if (std::strcmp(name, "--option") == 0 && std::strchr(value, '='))
            plan.options.emplace_back(static_cast<OPTION>(number(value)), number(std::strchr(value, '=') + 1));
        else
            return false;
    }
    if (plan.stage && !ClientHasStage(plan.client, *plan.stage))
        return false;
    if (plan.levels.empty())
        plan.levels = {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_3};
    if (plan.pixelWidths.empty())
        plan.pixelWidths = {8};
    return true;
}

/// What became of one compile, as the tally counts it.
enum class COMPILE_OUTCOME
{
    /// The kernel computes on the model what the IL evaluator computes.
    SAME,
    /// The same only where a multiply-add is left unfused: a fused one rounds once where the IL rounds twice.
    SAME_UNFUSED,
    /// The kernel computes something else.
    DIFFERENT,
    /// The model stopped on the kernel, or does not run its form.
    STOPPED,
    /// The compile refused the shader.
    REFUSED,
    /// The IL evaluator has no result for the program on any draw of inputs.
    NOT_EVALUATED,
    /// The kernel ran, or was only compiled, but no draw compared anything of it: every output depends on what the IL
    /// never wrote or on what the model does not know, or what the IL never wrote steers its path.
    NOT_COMPARED,
    /// The compile or the run ended the process, or did not end in time.
    CRASHED,
};

constexpr std::pair<COMPILE_OUTCOME, const char*> g_cOutcomeNames[] = {
    {COMPILE_OUTCOME::SAME, "the same"},
    {COMPILE_OUTCOME::SAME_UNFUSED, "the same without fused multiply-adds"},
    {COMPILE_OUTCOME::DIFFERENT, "different"},
    {COMPILE_OUTCOME::STOPPED, "stopped on the model"},
    {COMPILE_OUTCOME::REFUSED, "refused"},
    {COMPILE_OUTCOME::NOT_EVALUATED, "not evaluated"},
    {COMPILE_OUTCOME::NOT_COMPARED, "not compared"},
    {COMPILE_OUTCOME::CRASHED, "crashed"},
};

/// A compile in a process of its own gives up once it has computed this long, or waited ten times as long: on a loaded
/// machine a slow check is not a hung one.
constexpr unsigned g_cSecondsPerCompile = 120;

/// What a compile's process leaves for the tool; the first difference is cut to fit.
struct SCompileRecord
{
    COMPILE_OUTCOME outcome = COMPILE_OUTCOME::CRASHED;
    char difference[2048] = {};
    /// With --check-allocation: the runs of the optimizer checked, the faults found and the first of them.
    uint32_t checkedRuns = 0;
    uint32_t allocationFaultCount = 0;
    char allocationFaults[2048] = {};
    /// With --check-register-count: the lowered programs compared, the highest register end of their words, the programs
    /// that touch more registers than their run reports and the first of them.
    uint32_t countedPrograms = 0;
    uint32_t largestEnd = 0;
    uint32_t registerCountFaults = 0;
    char firstRegisterCountFault[240] = {};
};

SCompileRecord MakeRecord(COMPILE_OUTCOME outcome, const std::string& difference)
{
    SCompileRecord record;
    record.outcome = outcome;
    std::snprintf(record.difference, sizeof(record.difference), "%s", difference.c_str());
    return record;
}

/// The outcome of a compile that differs, by the words its difference starts with.
COMPILE_OUTCOME OutcomeOf(const std::string& difference)
{
    if (difference.starts_with("not translated") || difference.starts_with("not compiled"))
        return COMPILE_OUTCOME::REFUSED;
    if (difference.starts_with("the machine stops") || difference.starts_with("not run"))
        return COMPILE_OUTCOME::STOPPED;
    if (difference.find("the IL cannot be evaluated") != std::string::npos)
        return COMPILE_OUTCOME::NOT_EVALUATED;
    if (difference.starts_with("not compared"))
        return COMPILE_OUTCOME::NOT_COMPARED;
    return COMPILE_OUTCOME::DIFFERENT;
}

/// What the tally groups a difference by: its first line, whose numbers are made '#' so that lanes, registers and values do
/// not part one cause into many, and of a different result only what differs, not the two values; a refusal keeps its
/// numbers, as its status and source line name the check that refused.
std::string ReasonOf(COMPILE_OUTCOME outcome, const std::string& difference)
{
    std::string line = difference.substr(0, difference.find('\n'));
    if (outcome == COMPILE_OUTCOME::REFUSED)
        return line;
    if (outcome == COMPILE_OUTCOME::DIFFERENT)
        line = line.substr(0, line.find(": the IL gives"));
    return std::regex_replace(line, std::regex("0x[0-9A-Fa-f]+|[0-9]+"), "#");
}

using SOutcomeCounts = std::array<uint32_t, std::size(g_cOutcomeNames)>;

/// How many compiles the run made, by their outcome, in all and on each generation, and the reasons of those that did not
/// compute the same.
struct STally
{
    uint32_t compiles = 0;
    SOutcomeCounts outcomes = {};
    std::map<RENDER_CORE_FAMILY, SOutcomeCounts> generations;
    std::array<std::map<std::string, uint32_t>, std::size(g_cOutcomeNames)> reasons;
    /// With --check-allocation: the compiles whose every run of the optimizer was checked, and those with faults.
    uint32_t checkedCompiles = 0;
    uint32_t faultedCompiles = 0;
    /// With --check-register-count: the lowered programs compared, the compiles with one that touches more registers than it
    /// reports, and the highest register end seen.
    uint32_t countedPrograms = 0;
    uint32_t underReportingCompiles = 0;
    uint32_t largestEnd = 0;

    void Count(RENDER_CORE_FAMILY family, COMPILE_OUTCOME outcome, const std::string& difference)
    {
        ++compiles;
        ++outcomes[static_cast<size_t>(outcome)];
        ++generations[family][static_cast<size_t>(outcome)];
        if (!difference.empty())
            ++reasons[static_cast<size_t>(outcome)][ReasonOf(outcome, difference)];
    }
};

/// The compile that `check` describes, with a second one without fused multiply-adds where the first differs.
SCompileRecord CheckCompile(const SRunPlan& plan, const SKernelCheck& check, uint32_t seed, SHADER_TYPE stage,
                            const std::string& program)
{
    const auto differenceOf = [&](const SKernelCheck& compile) {
        return CheckRandomKernel(
            compile, program, stage, seed, plan.draws,
            [&]() -> std::unique_ptr<IMachineModel> {
                if (plan.lists)
                    return std::make_unique<CListingModel>();
                return std::make_unique<CKernelModel>();
            },
            plan.groupLanes);
    };
    const std::string difference = differenceOf(check);
    SCompileRecord record = MakeRecord(difference.empty() ? COMPILE_OUTCOME::SAME : OutcomeOf(difference), difference);
    if (record.outcome == COMPILE_OUTCOME::DIFFERENT && ComputesTheSameUnfused(check, differenceOf))
        record.outcome = COMPILE_OUTCOME::SAME_UNFUSED;
    return record;
}

/// Runs one compile in a process of its own, so that a crash or a hang costs that compile alone.
SCompileRecord CheckCompileInChild(const SRunPlan& plan, const SKernelCheck& check, uint32_t seed, SHADER_TYPE stage,
                                   const std::string& program)
{
    void* shared = mmap(nullptr, sizeof(SCompileRecord), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED)
        return MakeRecord(COMPILE_OUTCOME::CRASHED, "crashed: no memory to share with the compile's process");
    auto* record = new (shared) SCompileRecord;
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0)
    {
        LimitChildTime(g_cSecondsPerCompile);
        std::optional<CCompileAllocationCheck> allocationCheck;
        if (plan.checksAllocation)
            allocationCheck.emplace();
        // Made after the allocation checker, whose events it hands on.
        std::optional<CRegisterCountCheck> countCheck;
        if (plan.checksRegisterCount)
            countCheck.emplace();
        *record = CheckCompile(plan, check, seed, stage, program);
        if (countCheck)
        {
            record->countedPrograms = countCheck->CheckedPrograms();
            record->largestEnd = countCheck->LargestEnd();
            record->registerCountFaults = static_cast<uint32_t>(countCheck->Faults().size());
            if (!countCheck->Faults().empty())
                std::snprintf(record->firstRegisterCountFault, sizeof(record->firstRegisterCountFault), "%s",
                              countCheck->Faults().front().c_str());
        }
        if (allocationCheck)
        {
            // The first faults of the compile, as many as fit.
            const std::vector<std::string>& faults = allocationCheck->Faults();
            std::string text;
            for (const std::string& fault : faults)
            {
                if (text.size() + fault.size() + 1 >= sizeof(record->allocationFaults))
                    break;
                text += fault + "\n";
            }
            record->checkedRuns = allocationCheck->CheckedRuns();
            record->allocationFaultCount = static_cast<uint32_t>(faults.size());
            std::snprintf(record->allocationFaults, sizeof(record->allocationFaults), "%s", text.c_str());
        }
        std::fflush(stdout);
        EndChild();
    }
    int status = 0;
    SCompileRecord result;
    if (child < 0 || waitpid(child, &status, 0) != child)
        result = MakeRecord(COMPILE_OUTCOME::CRASHED, "crashed: no process for the compile");
    else if (IsOutOfTime(status))
        result = MakeRecord(COMPILE_OUTCOME::CRASHED, "crashed: hung");
    else if (WIFSIGNALED(status))
        result = MakeRecord(COMPILE_OUTCOME::CRASHED, "crashed: signal " + std::to_string(WTERMSIG(status)));
    else if (WIFEXITED(status) && WEXITSTATUS(status) == g_cLeakedStatus)
        result = MakeRecord(COMPILE_OUTCOME::CRASHED, "crashed: leaked");
    else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        result = MakeRecord(COMPILE_OUTCOME::CRASHED, "crashed: exit status " + std::to_string(WEXITSTATUS(status)));
    else
        result = *record;
    munmap(shared, sizeof(SCompileRecord));
    return result;
}

/// Every pair of a level and a width, the widths of each level together.
std::vector<std::pair<OPTIMIZER_LEVEL, uint32_t>> CompilesOf(const std::vector<OPTIMIZER_LEVEL>& levels,
                                                             const std::vector<uint32_t>& widths)
{
    std::vector<std::pair<OPTIMIZER_LEVEL, uint32_t>> compiles;
    for (const OPTIMIZER_LEVEL level : levels)
    {
        for (const uint32_t width : widths)
            compiles.emplace_back(level, width);
    }
    return compiles;
}

/// Prints the compiles of one program that do not compute the same; whether any did not.
bool CheckProgram(const SRunPlan& plan, uint32_t seed, const std::string& program, STally& tally)
{
    const SHADER_TYPE stage = StageOf(plan, seed);
    const std::vector<uint32_t> widths = stage == SHADER_TYPE::PIXEL ? plan.pixelWidths : std::vector<uint32_t>{8};
    bool differs = false;
    for (const RENDER_CORE_FAMILY family : plan.families)
    {
        for (const auto& [level, width] : CompilesOf(plan.levels, widths))
        {
            // LoomA and LoomB refuse a wide pixel compile at the lowest level.
            const bool hasQuickPixelLevel = family == RENDER_CORE_FAMILY::LOOM_A || family == RENDER_CORE_FAMILY::LOOM_B;
            if (width != 8 && hasQuickPixelLevel && level == OPTIMIZER_LEVEL::LEVEL_0)
                continue;
            SKernelCheck check;
            check.family = family;
            check.level = level;
            check.width = width;
            check.continuesFromSimd8 = width != 8 && plan.continuesFromSimd8;
            check.client = plan.client;
            check.options = plan.options;
            if (plan.startsWithZeros)
                check.leftoverSeed = g_cZeroLeftovers;
            // Each line names the width of a pixel compile that is not of eight lanes.
            const std::string at = "level " + std::to_string(static_cast<uint32_t>(level)) +
                                   (width == 8 ? "" : ", " + std::to_string(width) + " lanes") +
                                   (check.continuesFromSimd8 ? " continued" : "");
            const SCompileRecord record = CheckCompileInChild(plan, check, seed, stage, program);
            tally.Count(family, record.outcome, record.difference);
            tally.checkedCompiles += record.checkedRuns > 0;
            if (record.allocationFaultCount > 0)
            {
                ++tally.faultedCompiles;
                std::printf("seed %u, %s, %s, %s: the allocation checker finds %u faults in %u runs:\n%s", seed, StageName(stage),
                            GetGenerationName(family), at.c_str(), record.allocationFaultCount, record.checkedRuns,
                            record.allocationFaults);
                differs = true;
            }
            tally.countedPrograms += record.countedPrograms;
            tally.largestEnd = std::max(tally.largestEnd, record.largestEnd);
            if (record.registerCountFaults > 0)
            {
                ++tally.underReportingCompiles;
                std::printf("seed %u, %s, %s, %s: %u programs touch more registers than they report, the first: %s\n", seed,
                            StageName(stage), GetGenerationName(family), at.c_str(), record.registerCountFaults,
                            record.firstRegisterCountFault);
                differs = true;
            }
            if (record.outcome == COMPILE_OUTCOME::SAME || record.outcome == COMPILE_OUTCOME::SAME_UNFUSED)
                continue;
            std::printf("seed %u, %s, %s, %s: %s\n", seed, StageName(stage), GetGenerationName(family), at.c_str(),
                        record.difference);
            differs = true;
        }
    }
    if (differs && plan.prints)
        std::printf("%s\n", program.c_str());
    std::fflush(stdout);
    return differs;
}

void PrintOutcomeCounts(const SOutcomeCounts& counts)
{
    for (const auto& [outcome, name] : g_cOutcomeNames)
        std::printf(", %s %u", name, counts[static_cast<size_t>(outcome)]);
    std::printf("\n");
}

/// The count of each outcome, in all and on each generation, and under each outcome that did not compute the same its
/// reasons, the most frequent first.
void PrintTally(const STally& tally, bool checksAllocation, bool checksRegisterCount)
{
    std::printf("compiles %u", tally.compiles);
    PrintOutcomeCounts(tally.outcomes);
    if (checksAllocation)
        std::printf("allocation checked in %u compiles, faulted in %u\n", tally.checkedCompiles, tally.faultedCompiles);
    if (checksRegisterCount)
        std::printf("register count compared in %u lowered programs, highest register end %u, under-reported in %u compiles\n",
                    tally.countedPrograms, tally.largestEnd, tally.underReportingCompiles);
    for (const auto& [family, counts] : tally.generations)
    {
        std::printf("  %s: compiles %u", GetGenerationName(family), std::accumulate(counts.begin(), counts.end(), 0u));
        PrintOutcomeCounts(counts);
    }
    for (const auto& [outcome, name] : g_cOutcomeNames)
    {
        std::vector<std::pair<uint32_t, std::string>> ranked;
        for (const auto& [reason, count] : tally.reasons[static_cast<size_t>(outcome)])
            ranked.emplace_back(count, reason);
        std::ranges::stable_sort(ranked, [](const auto& left, const auto& right) { return left.first > right.first; });
        if (!ranked.empty())
            std::printf("%s:\n", name);
        for (const auto& [count, reason] : ranked)
            std::printf("  %6u  %s\n", count, reason.c_str());
    }
}

} // namespace

int main(int argumentCount, char** arguments)
{
    SRunPlan plan;
    if (!ReadArguments(argumentCount, arguments, plan))
    {
        std::fprintf(stderr,
                     "Usage: random_programs [--first <seed>] [--count <n>] [--file <IL text>] "
                     "[--stage vertex|pixel|compute|geometry|hull|domain] [--client d3d9|d3d10|d3d12|opengl|opencl] [--accesses] "
                     "[--extended] [--further] [--family A|B|C|D] [--level <n>]... "
                     "[--width 8|16]... [--continued] [--group <lanes>] [--option <number>=<value>]... [--draws <n>] [--print] "
                     "[--listing] [--as-tested] [--check-allocation] [--check-register-count] [--print-il] [--zeros]\n");
        return 2;
    }
    if (!plan.file.empty())
    {
        std::ifstream file(plan.file);
        std::stringstream text;
        text << file.rdbuf();
        if (!file)
        {
            std::fprintf(stderr, "random_programs: %s cannot be read\n", plan.file.c_str());
            return 2;
        }
        STally tally;
        const bool differs = CheckProgram(plan, plan.first, text.str(), tally);
        PrintTally(tally, plan.checksAllocation, plan.checksRegisterCount);
        return differs ? 1 : 0;
    }
    STally tally;
    bool differs = false;
    for (uint32_t seed = plan.first; seed - plan.first < plan.count; ++seed)
    {
        const SRandomProgramForm form =
            RandomProgramFormOf(plan.client, {plan.accessesMemory || StageOf(plan, seed) == SHADER_TYPE::COMPUTE,
                                              StageOf(plan, seed), plan.extendsArithmetic, false, plan.drawsFurtherOpcodes});
        const std::string program =
            MakeRandomProgram(seed, !plan.asTested && seed % 4 == 0 && ClientAllowsRecursion(plan.client), form);
        if (plan.printsIL)
        {
            std::printf("== seed %u: %s\n%s", seed, StageName(form.stage),
                        CanonicalIL(RandomShaderText(program, form.stage, plan.groupLanes, plan.client)).c_str());
            continue;
        }
        differs |= CheckProgram(plan, seed, program, tally);
        if ((seed + 1) % 1000 == 0)
        {
            std::printf("done %u\n", seed);
            std::fflush(stdout);
        }
    }
    if (plan.printsIL)
        return 0;
    PrintTally(tally, plan.checksAllocation, plan.checksRegisterCount);
    return differs ? 1 : 0;
}
