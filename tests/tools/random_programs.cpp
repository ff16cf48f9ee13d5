// Takes seeded random structured programs through the whole compile, as the random-program model test does, and prints each
// compile whose kernel does not compute on the model of the machine what the IL evaluator computes, with its first
// difference. For longer runs than the test makes, and to take a failing program apart:
//
//     random_programs [--first <seed>] [--count <n>] [--file <IL text>] [--stage vertex|pixel|compute|geometry|domain]
//                     [--accesses] [--family A|B|C|D] [--level <n>]... [--option <number>=<value>]... [--draws <n>]
//                     [--print] [--listing] [--as-tested]
//
// The seeds run from --first, --count of them, every fourth with recursive calls, which the test leaves out (--as-tested
// leaves them out too, so that each seed gives the test's program); --file takes
// the program from a file instead (its seed, for the inputs, is --first). A seed's stage is the test's (vertex for even
// seeds) unless --stage is given; --accesses gives the programs
// reads of resources, samples and, in pixel and compute shaders, accesses to views (a compute shader always has them; a
// geometry shader emits one vertex of its outputs, a domain shader reads its inputs from the points of a patch); every
// generation, and the lowest and highest levels, unless --family or --level names
// some. Each --option sets a compile option in every compile. --print prints each failing program, as --file takes it,
// and --listing the IL as the compile left it and the machine code of every kernel that runs. Every thousand seeds a line
// "done <seed>" follows, so that a run that stops can go on from there. The exit status is 1 when any compile differed.
#include "tests/support/compiler/test_target.h"
#include "tests/support/il/il_text.h"
#include "tests/support/il/random_kernel.h"
#include "tests/support/il/random_program.h"
#include "tests/support/model/kernel_model.h"
#include "tests/support/native/kernel_printer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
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
    std::vector<RENDER_CORE_FAMILY> families = {RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_B,
                                                RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D};
    std::vector<OPTIMIZER_LEVEL> levels;
    std::vector<std::pair<OPTION, uint32_t>> options;
    uint32_t draws = 2;
    bool prints = false;
    bool lists = false;
    bool asTested = false;
    bool accessesMemory = false;
};

/// The stages that the tool runs, by the names that --stage takes.
constexpr std::pair<SHADER_TYPE, const char*> g_cStageNames[] = {
    {SHADER_TYPE::VERTEX, "vertex"},     {SHADER_TYPE::PIXEL, "pixel"},          {SHADER_TYPE::COMPUTE, "compute"},
    {SHADER_TYPE::GEOMETRY, "geometry"}, {SHADER_TYPE::DOMAIN_SHADER, "domain"},
};

const char* StageName(SHADER_TYPE stage)
{
    for (const auto& [named, name] : g_cStageNames)
    {
        if (named == stage)
            return name;
    }
    return "?";
}

/// The stage of a seed's program: the test's, unless the plan names one.
SHADER_TYPE StageOf(const SRunPlan& plan, uint32_t seed)
{
    return plan.stage ? *plan.stage : seed % 2 == 0 ? SHADER_TYPE::VERTEX : SHADER_TYPE::PIXEL;
}

/// The model, printing each kernel before it runs.
class CListingModel : public IMachineModel
{
public:
    SMachineResult Run(const SMachineRun& run) override
    {
        for (const CShaderFunction& function : run.shader->Functions())
            std::printf("%s", PrintIL(function.GetInstructionList()).c_str());
        std::printf("%s", PrintCode(run.kernel, MakePlatform(run.family), true).c_str());
        return m_model.Run(run);
    }

private:
    CKernelModel m_model;
};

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
        else if (std::strcmp(name, "--family") == 0 && value[0] >= 'A' && value[0] <= 'D' && value[1] == 0)
            plan.families = {
                static_cast<RENDER_CORE_FAMILY>(static_cast<uint32_t>(RENDER_CORE_FAMILY::LOOM_A) + (value[0] - 'A'))};
        else if (std::strcmp(name, "--level") == 0 && number(value) <= 3)
            plan.levels.push_back(static_cast<OPTIMIZER_LEVEL>(number(value)));
        else if (std::strcmp(name, "--option") == 0 && std::strchr(value, '='))
            plan.options.emplace_back(static_cast<OPTION>(number(value)), number(std::strchr(value, '=') + 1));
        else
            return false;
    }
    if (plan.levels.empty())
        plan.levels = {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_3};
    return true;
}

/// Prints the compiles of one program that differ; whether any did.
bool CheckProgram(const SRunPlan& plan, uint32_t seed, const std::string& program)
{
    const SHADER_TYPE stage = StageOf(plan, seed);
    bool differs = false;
    for (const RENDER_CORE_FAMILY family : plan.families)
    {
        for (const OPTIMIZER_LEVEL level : plan.levels)
        {
            SKernelCheck check;
            check.family = family;
            check.level = level;
            check.options = plan.options;
            const std::string difference =
                CheckRandomKernel(check, program, stage, seed, plan.draws, [&]() -> std::unique_ptr<IMachineModel> {
                    if (plan.lists)
                        return std::make_unique<CListingModel>();
                    return std::make_unique<CKernelModel>();
                });
            if (difference.empty())
                continue;
            std::printf("seed %u, %s, %s, level %u: %s\n", seed, StageName(stage), GetGenerationName(family),
                        static_cast<uint32_t>(level), difference.c_str());
            differs = true;
        }
    }
    if (differs && plan.prints)
        std::printf("%s\n", program.c_str());
    std::fflush(stdout);
    return differs;
}

} // namespace

int main(int argumentCount, char** arguments)
{
    SRunPlan plan;
    if (!ReadArguments(argumentCount, arguments, plan))
    {
        std::fprintf(stderr, "Usage: random_programs [--first <seed>] [--count <n>] [--file <IL text>] "
                             "[--stage vertex|pixel|compute|geometry|domain] [--accesses] [--family A|B|C|D] [--level <n>]... "
                             "[--option <number>=<value>]... [--draws <n>] [--print] "
                             "[--listing] [--as-tested]\n");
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
        return CheckProgram(plan, plan.first, text.str()) ? 1 : 0;
    }
    bool differs = false;
    for (uint32_t seed = plan.first; seed - plan.first < plan.count; ++seed)
    {
        const SRandomProgramForm form = {plan.accessesMemory || StageOf(plan, seed) == SHADER_TYPE::COMPUTE, StageOf(plan, seed)};
        differs |= CheckProgram(plan, seed, MakeRandomProgram(seed, !plan.asTested && seed % 4 == 0, form));
        if ((seed + 1) % 1000 == 0)
        {
            std::printf("done %u\n", seed);
            std::fflush(stdout);
        }
    }
    return differs ? 1 : 0;
}
