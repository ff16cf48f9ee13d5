// Holds the IL that the Direct3D 10 and later front end writes for every shader file under a folder against the reference of
// the token stream, on the inputs of the kernel check, and counts what agrees. Each file runs in a process of its own.
//
//     d3d10_reference_sweep [--edge] <folder> [seed]
//     d3d10_reference_sweep [--edge] --show <file> [seed]     the IL of one file and how it compares
//
// With --edge, a share of the drawn inputs are edge values: zeros of both signs, infinities, NaNs, denormals, the ends of the
// integers.
#include "compiler/shader/stages/hull_shader.h"
#include "tests/support/frontends/d3d10_driver.h"
#include "tests/support/frontends/d3d10_reference.h"
#include "tests/support/il/text/il_text.h"
#include "tests/support/tools/child_process.h"

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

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

void RunFile(const fs::path& path, uint32_t seed, bool drawsEdgeValues, SOutcome& outcome)
{
    std::ifstream stream(path, std::ios::binary);
    const std::vector<uint8_t> file(std::istreambuf_iterator<char>(stream), {});
    outcome.outcome = SReferenceComparison::OUTCOME::NOT_COMPARED;
    const std::optional<SD3D10Shader> shader = IsD3D10Container(file) ? UnpackD3D10Container(file) : std::nullopt;
    if (!shader)
    {
        std::snprintf(outcome.text, sizeof(outcome.text), "%s", "not a Direct3D 10 or later shader");
        return;
    }
    const SReferenceComparison comparison = CompareWithD3D10Reference(*shader, seed, drawsEdgeValues);
    outcome.outcome = comparison.outcome;
    outcome.invocations = comparison.invocations;
    outcome.comparedValues = comparison.comparedValues;
    std::snprintf(outcome.text, sizeof(outcome.text), "%s", comparison.difference.c_str());
}

int Show(const fs::path& path, uint32_t seed, bool drawsEdgeValues)
{
    std::ifstream stream(path, std::ios::binary);
    const std::vector<uint8_t> file(std::istreambuf_iterator<char>(stream), {});
    const std::optional<SD3D10Shader> shader = IsD3D10Container(file) ? UnpackD3D10Container(file) : std::nullopt;
    if (!shader)
    {
        std::fprintf(stderr, "%s is not a Direct3D 10 or later shader\n", path.c_str());
        return 1;
    }
    const CD3D10Driver driver(RENDER_CORE_FAMILY::LOOM_C);
    CD3D10ShaderObject object;
    if (driver.Translate(*shader, object).Succeeded())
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
    const SReferenceComparison comparison = CompareWithD3D10Reference(*shader, seed, drawsEdgeValues);
    std::printf("%u invocations, %u values: %s\n", comparison.invocations, comparison.comparedValues,
                comparison.difference.empty() ? "the same" : comparison.difference.c_str());
    return 0;
}

} // namespace

int main(int argumentCount, char** arguments)
{
    const bool drawsEdgeValues = argumentCount > 1 && std::string_view(arguments[1]) == "--edge";
    if (drawsEdgeValues)
    {
        --argumentCount;
        ++arguments;
    }
    if (argumentCount >= 3 && std::string_view(arguments[1]) == "--show")
        return Show(arguments[2], argumentCount > 3 ? static_cast<uint32_t>(std::strtoul(arguments[3], nullptr, 10)) : 1,
                    drawsEdgeValues);
    if (argumentCount < 2 || argumentCount > 3)
    {
        std::fprintf(stderr, "Usage: d3d10_reference_sweep [--edge] [--show] <folder or file> [seed]\n");
        return 2;
    }
    const uint32_t seed = argumentCount == 3 ? static_cast<uint32_t>(std::strtoul(arguments[2], nullptr, 10)) : 1;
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
            RunFile(path, seed, drawsEdgeValues, *shared);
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
