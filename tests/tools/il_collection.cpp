// Takes every shader file under a folder through its front end and runs its IL on the evaluator with inputs drawn from a seed,
// to find what the evaluator cannot run yet. Each file runs in a process of its own.
#include "tests/support/frontends/d3d10_driver.h"
#include "tests/support/frontends/d3d9_translation.h"
#include "tests/support/kernel/kernel_check.h"
#include "tests/support/tools/child_process.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

namespace
{

using namespace TARN;
using namespace TARN::Test;
namespace fs = std::filesystem;

constexpr unsigned g_cSecondsPerRun = 30;
/// A thread group has up to 1024 invocations, so each may take fewer steps than alone.
constexpr uint32_t g_cStepsPerInvocation = 200'000;

/// What one file gave, in memory that the child process shares with its parent.
struct SOutcome
{
    char text[512];
};

std::string EvaluateOnce(const CShader& shader, bool drawsIntegers, uint32_t seed)
{
    SKernelCheck check;
    check.seed = seed;
    check.drawsIntegers = drawsIntegers;
    check.stepLimit = g_cStepsPerInvocation;
    const std::vector<SILResult> results = EvaluateLanes(shader, DrawInputs(shader, check));
    for (const SILResult& result : results)
    {
        if (!result.error.empty())
            return result.error;
    }
    return results.empty() ? "no lanes" : "";
}

const char* StageName(SHADER_TYPE stage)
{
    constexpr const char* names[] = {"vertex", "geometry", "pixel", "hull", "domain", "compute"};
    return static_cast<uint32_t>(stage) < std::size(names) ? names[static_cast<uint32_t>(stage)] : "unknown";
}

/// Loops that count with constants run for ever on floats, and some on an unlucky draw of integers, so further draws take
/// integers. The stage comes first.
std::string Evaluate(const CShader& shader)
{
    std::string outcome = EvaluateOnce(shader, false, 3);
    for (uint32_t seed = 3; seed < 6 && !outcome.empty(); ++seed)
    {
        if (EvaluateOnce(shader, true, seed).empty())
            outcome.clear();
    }
    return std::string(StageName(shader.GetStage())) + ":" + outcome;
}

/// Where the whole kernel check ends without a model of the machine: "not compiled: ..." until the stage drivers exist.
std::string Check(SCheckedShader shader)
{
    SKernelCheck check;
    check.shader = std::move(shader);
    check.drawsIntegers = true;
    check.stepLimit = g_cStepsPerInvocation;
    return CheckKernel(check, nullptr).difference;
}

std::string RunFile(const fs::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    const std::vector<uint8_t> file(std::istreambuf_iterator<char>(stream), {});
    if (IsD3D10Container(file))
    {
        const std::optional<SD3D10Shader> shader = UnpackD3D10Container(file);
        if (!shader)
            return "front end: unpacking";
        const CD3D10Driver driver(RENDER_CORE_FAMILY::LOOM_C);
        CD3D10ShaderObject object;
        if (!driver.Translate(*shader, object).Succeeded())
            return "front end: translation";
        return Evaluate(object.GetShader()) + "|" + Check(SCheckedShader::FromD3D10(*shader));
    }
    std::vector<uint32_t> tokens(file.size() / sizeof(uint32_t));
    std::memcpy(tokens.data(), file.data(), tokens.size() * sizeof(uint32_t));
    const CD3D9Translation translation(tokens);
    if (!translation.Succeeded())
        return "front end: translation";
    return Evaluate(translation.GetShader()) + "|" + Check(SCheckedShader::FromD3D9(tokens));
}

} // namespace

int main(int argumentCount, char** arguments)
{
    if (argumentCount != 2)
    {
        std::fprintf(stderr, "Usage: il_collection <folder>\n");
        return 2;
    }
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
    std::map<std::string, size_t> stages;
    std::map<std::string, size_t> checks;
    size_t ran = 0;
    for (const fs::path& path : files)
    {
        std::fflush(stdout);
        shared->text[0] = 0;
        const pid_t child = fork();
        if (child == 0)
        {
            alarm(ChildSeconds(g_cSecondsPerRun));
            const std::string outcome = RunFile(path);
            std::snprintf(shared->text, sizeof(shared->text), "%s", outcome.c_str());
            EndChild();
        }
        int status = 0;
        waitpid(child, &status, 0);
        std::string outcome = WIFEXITED(status) && WEXITSTATUS(status) == 0 ? shared->text : "crashed or hung";
        if (const size_t bar = outcome.find('|'); bar != std::string::npos)
        {
            ++checks[outcome.substr(bar + 1)];
            outcome.resize(bar);
        }
        const size_t colon = outcome.find(':');
        const std::string stage = colon == std::string::npos ? "" : outcome.substr(0, colon);
        ++stages[stage];
        if (colon != std::string::npos && colon + 1 == outcome.size())
        {
            ++ran;
            continue;
        }
        std::printf("%s: %s\n", path.c_str(), outcome.c_str());
        ++reasons[outcome];
    }
    std::printf("\n%zu of %zu run to their end\n", ran, files.size());
    for (const auto& [stage, count] : stages)
        std::printf("%4zu  %s shaders\n", count, stage.c_str());
    for (const auto& [reason, count] : reasons)
        std::printf("%4zu  %s\n", count, reason.c_str());
    std::printf("\nThe kernel check, without a model of the machine:\n");
    for (const auto& [ending, count] : checks)
        std::printf("%4zu  %s\n", count, ending.empty() ? "agrees" : ending.c_str());
    return 0;
}
