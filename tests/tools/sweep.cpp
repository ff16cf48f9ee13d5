// Takes every shader file under a folder through its front end and the IL passes, on each generation.
//
// A file is a Direct3D 10 and later container or else a bare Direct3D 9 token stream. Each runs in a process of its own, so a
// crash or a hang costs only that file. With --print-il the sweep prints the prepared IL of every file and generation instead of
// timing them, so that two builds can be compared.
#include "tests/support/allocation_failure.h"
#include "tests/support/compiler/test_target.h"
#include "tests/support/failed_check.h"
#include "tests/support/frontends/d3d10_driver.h"
#include "tests/support/frontends/d3d9_driver.h"
#include "tests/support/il/il_text.h"

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

namespace
{

using namespace TARN;
using namespace TARN::Test;
namespace fs = std::filesystem;

constexpr unsigned g_cSecondsPerRun = 30;

/// How one file fared on one generation. It lies in memory that the child process shares with its parent.
struct SOutcome
{
    const char* failedStep = nullptr; ///< a literal, so it means the same in both processes
    SFailedCheck check = {};          ///< the check that refused the file, whose strings are literals too
    double microseconds = 0;
};

/// Gives the name of the step that failed, or null.
using Run = std::function<const char*()>;

SOutcome Measure(const Run& run)
{
    {
        const CAllocationWatch watch;
        ClearFailedCheck();
        if (const char* failedStep = run())
            return {failedStep, GetFirstFailedCheck()};
        if (watch.LiveBlocks() != 0)
            return {"release of memory"};
    }
    // The first run of a new process mostly measures its page faults.
    const auto start = std::chrono::steady_clock::now();
    const char* failedStep = run();
    return {failedStep, {}, std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count()};
}

/// Prints the code of every function of the prepared shader.
void PrintPreparedIL(const CShader& shader)
{
    std::string text;
    for (const CShaderFunction& function : shader.Functions())
        text += PrintIL(function.GetInstructionList());
    std::fputs(text.c_str(), stdout);
}

/// Runs once, printing the prepared IL, where `printsIL`; else measures.
SOutcome RunOrPrint(const Run& run, const Run& printingRun, bool printsIL)
{
    return printsIL ? SOutcome{printingRun()} : Measure(run);
}

SOutcome RunFile(const fs::path& path, RENDER_CORE_FAMILY family, bool printsIL)
{
    std::ifstream stream(path, std::ios::binary);
    if (!stream)
        return {"reading"};
    const std::vector<uint8_t> file(std::istreambuf_iterator<char>(stream), {});

    if (IsD3D10Container(file))
    {
        const std::optional<SD3D10Shader> shader = UnpackD3D10Container(file);
        if (!shader)
            return {"unpacking"};
        const CD3D10Driver driver(family);
        return RunOrPrint([&] { return driver.Run(*shader); }, [&] { return driver.Run(*shader, PrintPreparedIL); }, printsIL);
    }

    std::vector<uint32_t> tokens(file.size() / sizeof(uint32_t));
    if (tokens.empty())
        return {"unpacking"};
    std::memcpy(tokens.data(), file.data(), tokens.size() * sizeof(uint32_t));
    return RunOrPrint([&] { return FindFailingD3D9Step(tokens, {.family = family}); },
                      [&] { return FindFailingD3D9Step(tokens, {.family = family}, false, PrintPreparedIL); }, printsIL);
}

class CSweep
{
public:
    CSweep(SOutcome& shared, bool printsIL) : m_shared(shared), m_printsIL(printsIL) {}

    void AddFile(const fs::path& path)
    {
        bool hasPassed = true;
        bool hasCrashed = false;
        for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
        {
            if (m_printsIL)
                std::printf("== %s: %s\n", path.c_str(), GetGenerationName(family));
            if (const char* ending = RunInChild(path, family))
            {
                std::printf("%s: %s: %s\n", path.c_str(), GetGenerationName(family), ending);
                hasCrashed = true;
            }
            else if (m_shared.failedStep)
            {
                std::printf("%s: %s: %s failed, refused by %s\n", path.c_str(), GetGenerationName(family), m_shared.failedStep,
                            DescribeFailedCheck(m_shared.check).c_str());
                hasPassed = false;
            }
            else
            {
                m_times.push_back(m_shared.microseconds);
            }
        }
        ++m_total;
        m_passed += hasPassed && !hasCrashed;
        m_crashed += hasCrashed;
    }

    /// True when there were files and all passed.
    bool Summarize()
    {
        std::sort(m_times.begin(), m_times.end());
        const double median = m_times.empty() ? 0 : m_times[m_times.size() / 2];
        std::printf("%zu of %zu files, %zu crashed, median %.0f us\n", m_passed, m_total, m_crashed, median);
        return m_total != 0 && m_passed == m_total;
    }

private:
    /// Null when the child came to its end and left an outcome.
    const char* RunInChild(const fs::path& path, RENDER_CORE_FAMILY family)
    {
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0)
        {
            alarm(g_cSecondsPerRun);
            m_shared = RunFile(path, family, m_printsIL);
            std::fflush(stdout);
            _exit(0);
        }
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child)
            return "no process";
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM)
            return "hung";
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? nullptr : "crashed";
    }

    SOutcome& m_shared;
    const bool m_printsIL;
    std::vector<double> m_times;
    size_t m_total = 0;
    size_t m_passed = 0;
    size_t m_crashed = 0;
};

std::vector<fs::path> ListFiles(const fs::path& folder, std::error_code& error)
{
    std::vector<fs::path> files;
    for (fs::recursive_directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
    {
        if (std::error_code ignored; entry->is_regular_file(ignored))
            files.push_back(entry->path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

int main(int argumentCount, char** arguments)
{
    const bool printsIL = argumentCount == 3 && std::strcmp(arguments[1], "--print-il") == 0;
    if (argumentCount != 2 && !printsIL)
    {
        std::fprintf(stderr, "Usage: sweep [--print-il] <folder>\n");
        return 2;
    }
    const char* folder = arguments[argumentCount - 1];
    std::error_code error;
    const std::vector<fs::path> files = ListFiles(folder, error);
    void* shared = mmap(nullptr, sizeof(SOutcome), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (error || shared == MAP_FAILED)
    {
        std::fprintf(stderr, "%s: %s\n", folder, error ? error.message().c_str() : std::strerror(errno));
        return 2;
    }

    CSweep sweep(*new (shared) SOutcome, printsIL);
    for (const fs::path& file : files)
        sweep.AddFile(file);
    return sweep.Summarize() ? 0 : 1;
}
