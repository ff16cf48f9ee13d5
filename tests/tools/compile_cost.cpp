// Measures what a compile costs from the token stream to the finished kernel, in three ways:
//
//     compile_cost collection <folder> [runs]        every file of the folder on each generation
//     compile_cost lengths [runs] [short] [long]     IL shaders of two lengths built of the same piece
//     compile_cost threads <folder> [threads] [rounds] [repeats]   one context, many threads against one
//     compile_cost compile <generation> [length] [compiles]   one shader of the lengths mode, untimed, for a profiler
//
// A compile here is what a driver's call does once it has its context: the front end turns the token stream into IL, the
// IL passes prepare it and the compile entry of the stage gives one kernel, at eight lanes and at the level that drivers
// ask for. Each figure is a median of several runs; the first run of each shader only warms the caches and is not counted.
//
// The collection mode prints, for each generation, the median over the files of each file's median time, and then, on the
// same Direct3D 10 and later files that both compile, the time of an outside translation of each to SPIR-V followed by
// "spirv-opt -O" (when both programs are installed), as one more yardstick: once as measured, once less the time that the two
// take to start and do nothing. The lengths mode prints the time of a pixel shader of each length and the ratio. The threads
// mode compiles the compiling Direct3D 10 and later files of the folder, in a few rounds of each file once (the longest files
// first, in blocks of many files, each block in all its rounds before the next), on one context with one thread, then with 2, 4,
// ... up to the count given, taking the next file in turn, then with one thread again, and so on for each repeat. Each run of
// many threads is set against the mean of the one-thread runs on either side of it, and the mode prints the median ratio of the
// throughputs and its range over the repeats, beside the ratio that a loop which shares nothing reaches on as many threads just
// before: on a loaded machine that ceiling, and not the compiler, may be what holds the ratio down. The loop's data stays in each
// core's own cache, so the ceiling shows the processors that the machine gives, not the caches and memory that the threads share
// with each other and with other programs. Beside the processor time that a compile takes on many threads against one, the mode
// prints what the loop takes for its own steps on as many threads against one: what the loop loses there (slower cores when more
// of them run, say) the compiles lose as well, and only what they lose beyond it is theirs. Every mode prints the load average of
// the machine as it began and as it ended.
#include "compiler/shader/stages/pixel_shader.h"
#include "tests/support/compiler/test_target.h"
#include "tests/support/frontends/d3d10_container.h"
#include "tests/support/frontends/d3d10_driver.h"
#include "tests/support/il/text/il_text.h"
#include "tests/support/kernel/kernel_check.h"
#include "tests/support/tools/tool_arguments.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace
{

using namespace TARN;
using namespace TARN::Test;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

/// The median of `runs` timed calls of `run` after one that is not counted; nothing as soon as one fails.
std::optional<double> MedianTime(uint32_t runs, const std::function<bool()>& run)
{
    if (!run())
        return std::nullopt;
    std::vector<double> times;
    for (uint32_t index = 0; index < runs; ++index)
    {
        const Clock::time_point start = Clock::now();
        if (!run())
            return std::nullopt;
        times.push_back(SecondsSince(start));
    }
    return Median(times);
}

void PrintLoad(const char* when)
{
    double load[3] = {};
    if (getloadavg(load, 3) == 3)
        std::printf("load average %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
}

/// A shader file of a collection: a Direct3D 10 and later container, or else a bare Direct3D 9 token stream.
struct SShaderFile
{
    fs::path path;
    bool isD3D10 = false;
    SD3D10Shader d3d10;
    std::vector<uint32_t> d3d9;
};

std::vector<SShaderFile> ReadFolder(const fs::path& folder)
{
    std::vector<fs::path> paths;
    std::error_code error;
    for (fs::recursive_directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
    {
        if (std::error_code ignored; entry->is_regular_file(ignored))
            paths.push_back(entry->path());
    }
    if (error)
        std::fprintf(stderr, "%s: %s\n", folder.c_str(), error.message().c_str());
    std::sort(paths.begin(), paths.end());
    std::vector<SShaderFile> files;
    for (const fs::path& path : paths)
    {
        std::ifstream stream(path, std::ios::binary);
        const std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(stream), {});
        SShaderFile file;
        file.path = path;
        if (IsD3D10Container(bytes))
        {
            std::optional<SD3D10Shader> shader = UnpackD3D10Container(bytes);
            if (!shader)
                continue;
            file.isD3D10 = true;
            file.d3d10 = std::move(*shader);
        }
        else
        {
            file.d3d9.resize(bytes.size() / sizeof(uint32_t));
            if (file.d3d9.empty())
                continue;
            std::memcpy(file.d3d9.data(), bytes.data(), file.d3d9.size() * sizeof(uint32_t));
        }
        files.push_back(std::move(file));
    }
    return files;
}

/// The compile of one file as a driver asks for it; Direct3D 10 and later files share the contexts of `driver`.
SKernelCheck MakeCheck(const SShaderFile& file, RENDER_CORE_FAMILY family, const CD3D10Driver& driver)
{
    SKernelCheck check;
    check.family = family;
    check.d3d10Driver = &driver;
    // The pipeline state of an ordinary draw: what a shader leaves open is interpolated with perspective.
    check.state.pixel.colorInterpolation = SHADER_INTERPOLATION_MODE::LINEAR;
    check.state.pixel.textureInterpolation = SHADER_INTERPOLATION_MODE::LINEAR;
    check.state.pixel.fogInterpolation = SHADER_INTERPOLATION_MODE::LINEAR;
    check.shader = file.isD3D10 ? SCheckedShader::FromD3D10(file.d3d10) : SCheckedShader::FromD3D9(file.d3d9);
    return check;
}

/// Runs a program with `arguments` (no shell sees them) and waits; true when it ran and exited with 0.
bool RunProgram(const std::vector<std::string>& arguments)
{
    std::vector<char*> pointers;
    for (const std::string& argument : arguments)
        pointers.push_back(const_cast<char*>(argument.c_str()));
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return false;
    // Their messages would only bury the figures.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return spawned == 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

/// The outside yardstick: a Direct3D 10 and later file translated to SPIR-V, then optimized.
class COutsideTranslation
{
public:
    COutsideTranslation()
    {
        std::error_code error;
        std::string folder = (fs::temp_directory_path(error) / "compile_cost.XXXXXX").string();
        if (!error && mkdtemp(folder.data()))
            m_folder = folder;
    }
    ~COutsideTranslation()
    {
        std::error_code ignored;
        if (!m_folder.empty())
            fs::remove_all(m_folder, ignored);
    }
    COutsideTranslation(const COutsideTranslation&) = delete;

    bool IsAvailable() const { return !m_folder.empty() && Start(); }

    bool Run(const fs::path& file) const
    {
        const std::string translated = (m_folder / "translated.spv").string();
        const std::string optimized = (m_folder / "optimized.spv").string();
        return RunProgram({g_cTranslator, "-x", "dxbc-tpf", "-b", "spirv-binary", "-o", translated, "--", file.string()}) &&
               RunProgram({g_cOptimizer, "-O", translated, "-o", optimized});
    }

    /// Both programs started to do nothing but say their version.
    static bool Start() { return RunProgram({g_cTranslator, "--version"}) && RunProgram({g_cOptimizer, "--version"}); }

private:
    static constexpr const char* g_cTranslator = "vkd3d-compiler";
    static constexpr const char* g_cOptimizer = "spirv-opt";

    fs::path m_folder;
};

int MeasureCollection(const fs::path& folder, uint32_t runs)
{
    const std::vector<SShaderFile> files = ReadFolder(folder);
    if (files.empty())
    {
        std::fprintf(stderr, "%s: no shader files\n", folder.c_str());
        return 2;
    }
    PrintLoad("at the start");
    // By generation, then by file; nothing where the compile failed.
    std::vector<std::vector<std::optional<double>>> ours;
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        const CD3D10Driver driver(family);
        std::vector<std::optional<double>>& times = ours.emplace_back();
        for (const SShaderFile& file : files)
        {
            const SKernelCheck check = MakeCheck(file, family, driver);
            times.push_back(MedianTime(runs, [&] { return CompileKernel(check).empty(); }));
        }
        std::vector<double> compiled;
        for (const std::optional<double>& time : times)
        {
            if (time)
                compiled.push_back(*time);
        }
        std::printf("%s: median %.3f ms over %zu of %zu files compiled (%u runs each)\n", GetGenerationName(family),
                    Median(compiled) * 1e3, compiled.size(), files.size(), runs);
    }

    const COutsideTranslation outside;
    if (!outside.IsAvailable())
    {
        std::printf("no outside translation to compare with: vkd3d-compiler or spirv-opt is missing\n");
        PrintLoad("at the end");
        return 0;
    }
    const std::optional<double> start = MedianTime(runs, &COutsideTranslation::Start);
    std::vector<std::optional<double>> theirs;
    for (const SShaderFile& file : files)
        theirs.push_back(file.isD3D10 ? MedianTime(runs, [&] { return outside.Run(file.path); }) : std::nullopt);
    const double startTime = start.value_or(0);
    std::printf("the outside translation and optimization start and end in %.3f ms when they do nothing\n", startTime * 1e3);
    for (size_t generation = 0; generation < ours.size(); ++generation)
    {
        std::vector<double> ourTimes;
        std::vector<double> theirTimes;
        std::vector<double> theirWork;
        for (size_t index = 0; index < files.size(); ++index)
        {
            if (!ours[generation][index] || !theirs[index])
                continue;
            ourTimes.push_back(*ours[generation][index]);
            theirTimes.push_back(*theirs[index]);
            theirWork.push_back(std::max(*theirs[index] - startTime, 0.0));
        }
        const double our = Median(ourTimes);
        const double their = Median(theirTimes);
        const double work = Median(theirWork);
        std::printf("%s on %zu Direct3D 10+ files: ours %.3f ms, to SPIR-V and optimized %.3f ms (%.3f ms less the start); "
                    "ours is %.2f of theirs (%.2f less the start)\n",
                    GetGenerationName(g_cTestGenerations[generation]), ourTimes.size(), our * 1e3, their * 1e3, work * 1e3,
                    their > 0 ? our / their : 0.0, work > 0 ? our / work : 0.0);
    }
    PrintLoad("at the end");
    return 0;
}

/// One piece of the long shaders, on the same few temporaries wherever it stands: arithmetic that reads the previous piece,
/// a conditional with an alternative, and a loop with a break.
constexpr const char* g_cPiece = "MUL r1, r0, v0; MAD r2, r1, v0.yzwx, r0; ADD r0, r2, l(0.5, 0.25, 0.125, 1.0);"
                                 "IF_CMP.lt r0.x, r1.y; MUL r3, r0, r2; ELSE; ADD r3, r0, -r2; END_IF;"
                                 "MOV r1, l(0.0); LOOP; ADD r1, r1, r3; BREAK_CMP.ge r1.x, l(4.0); MAX r3, r3, l(1.0); END_LOOP;"
                                 "MIN r0, r1, l(16.0); FRACT r2, r0; MAD r0, r2, l(2.0), r3;";

/// A pixel shader of about `length` IL instructions, the piece repeated.
SCheckedShader MakeLongShader(uint32_t length, uint32_t& instructions)
{
    const uint32_t pieceLength = static_cast<uint32_t>(SplitInstructions(g_cPiece).size());
    const uint32_t pieces = std::max(length / pieceLength, 1u);
    std::string text = "MOV r0, v0;";
    for (uint32_t piece = 0; piece < pieces; ++piece)
        text += g_cPiece;
    text += "MOV o0, r0; END";
    instructions = static_cast<uint32_t>(SplitInstructions(text).size());
    return SCheckedShader::FromIL(SHADER_TYPE::PIXEL, [text](CShader& shader) {
        static_cast<CPixelShader&>(shader).DeclareInput(0, SHADER_USAGE::NONE, 0, SHADER_MASK::XYZW,
                                                        SHADER_INTERPOLATION_MODE::LINEAR);
        shader.DeclareOutput(0, SHADER_USAGE::PRIMARY_COLOR, 0, SHADER_MASK::XYZW);
        shader.DeclareTemporaryRegisters(4);
        return AssembleInto(shader, text);
    });
}

int MeasureLengths(uint32_t runs, uint32_t shortLength, uint32_t longLength)
{
    PrintLoad("at the start");
    int result = 0;
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        double times[2] = {};
        uint32_t instructions[2] = {};
        const uint32_t lengths[2] = {shortLength, longLength};
        for (size_t index = 0; index < 2; ++index)
        {
            SKernelCheck check;
            check.family = family;
            check.shader = MakeLongShader(lengths[index], instructions[index]);
            std::string refusal;
            const std::optional<double> time = MedianTime(runs, [&] { return (refusal = CompileKernel(check)).empty(); });
            if (!time)
            {
                std::printf("%s: the shader of %u instructions does not compile: %s\n", GetGenerationName(family),
                            instructions[index], refusal.c_str());
                result = 1;
                break;
            }
            times[index] = *time;
        }
        if (times[1] == 0)
            continue;
        std::printf("%s: %u instructions %.3f ms, %u instructions %.3f ms, ratio %.1f (the lengths differ %.1f times)\n",
                    GetGenerationName(family), instructions[0], times[0] * 1e3, instructions[1], times[1] * 1e3,
                    times[1] / times[0], static_cast<double>(instructions[1]) / instructions[0]);
    }
    PrintLoad("at the end");
    return result;
}

/// The processor time of the calling thread so far, in seconds.
double ThreadProcessorSeconds()
{
    timespec now = {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

/// What `threadCount` threads took for a share of work each: the time from the start until the last one ended, and the
/// processor time that they used together.
struct SThreadedTime
{
    double seconds = 0;
    double processorSeconds = 0;
};

/// Runs `work` on `threadCount` threads at once and times them.
SThreadedTime RunOnThreads(uint32_t threadCount, const std::function<void()>& work)
{
    std::atomic<uint64_t> processorNanoseconds = 0;
    const Clock::time_point start = Clock::now();
    std::vector<std::thread> threads;
    for (uint32_t thread = 0; thread < threadCount; ++thread)
    {
        threads.emplace_back([&] {
            const double before = ThreadProcessorSeconds();
            work();
            processorNanoseconds += static_cast<uint64_t>((ThreadProcessorSeconds() - before) * 1e9);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    return {SecondsSince(start), static_cast<double>(processorNanoseconds) * 1e-9};
}

/// What the machine gives `threadCount` threads at this moment against one.
struct SCeiling
{
    /// The ratio of the throughputs.
    double ratio = 0;
    /// The processor time of a step on the threads, as a share of that on one.
    double processorTime = 0;
};

/// Each thread runs the same loop, which shares nothing and calls nothing, over a table of its own that a core's caches
/// hold, as a compile's working data mostly is.
SCeiling MeasureCeiling(uint32_t threadCount)
{
    const auto loop = [] {
        constexpr uint32_t TABLE_WORDS = 16 << 10;
        constexpr uint32_t STEPS = 40'000'000;
        std::vector<uint32_t> table(TABLE_WORDS, 1);
        uint32_t state = 2463534242u;
        for (uint32_t step = 0; step < STEPS; ++step)
        {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            table[state % TABLE_WORDS] += state;
        }
        // Keeps the loop from being optimized away.
        volatile uint32_t kept = table[state % TABLE_WORDS];
        static_cast<void>(kept);
    };
    const SThreadedTime alone = RunOnThreads(1, loop);
    const SThreadedTime together = RunOnThreads(threadCount, loop);
    SCeiling ceiling;
    if (together.seconds > 0)
        ceiling.ratio = threadCount * alone.seconds / together.seconds;
    if (alone.processorSeconds > 0)
        ceiling.processorTime = together.processorSeconds / (threadCount * alone.processorSeconds);
    return ceiling;
}

/// The order in which the threads take the compiles: every check `rounds` times. The checks, the longest first, are
/// split into blocks of about `blockChecks` each (never fewer, unless all of them are fewer): each block `rounds` times
/// over, round after round, before the next block.
///
/// A round of a block holds each of its checks once, and a block holds many more checks than there are threads, so that
/// one shader's compiles lie far apart: a thread rarely compiles one shader twice in a row, and two threads rarely compile
/// one at once. A thread alone would find the second compile's code paths and data warm from the first, which threads
/// that share the rounds of a shader don't, and its throughput would be set too high against theirs. The rounds of a block
/// come together, so that the longest compiles are all near the start of the work: in rounds of all the checks, the
/// longest one of the last round would begin only a round before the end, and one that takes longer than a thread's share
/// of a round would leave the other threads waiting for it idle.
std::vector<const SKernelCheck*> DealChecks(const std::vector<SKernelCheck>& checks, uint32_t rounds, size_t blockChecks)
{
    const size_t blocks = std::max<size_t>(checks.size() / blockChecks, 1);
    std::vector<const SKernelCheck*> order;
    order.reserve(checks.size() * rounds);
    for (size_t block = 0; block < blocks; ++block)
    {
        const size_t first = block * checks.size() / blocks;
        const size_t last = (block + 1) * checks.size() / blocks;
        for (uint32_t round = 0; round < rounds; ++round)
        {
            for (size_t index = first; index < last; ++index)
                order.push_back(&checks[index]);
        }
    }
    return order;
}

/// Compiles the checks of `order` on `threadCount` threads, each taking the next compile in turn; nothing when one fails.
std::optional<SThreadedTime> CompileAll(const std::vector<const SKernelCheck*>& order, uint32_t threadCount)
{
    std::atomic<size_t> next = 0;
    std::atomic<bool> hasFailed = false;
    const SThreadedTime time = RunOnThreads(threadCount, [&] {
        for (size_t index = next++; index < order.size() && !hasFailed; index = next++)
        {
            if (!CompileKernel(*order[index]).empty())
                hasFailed = true;
        }
    });
    return hasFailed ? std::nullopt : std::optional<SThreadedTime>(time);
}

/// One run of many threads, and the ceiling measured just before it.
struct SThreadedRun
{
    SThreadedTime time;
    SCeiling ceiling;
};

/// The median of `values`, and their range after it.
std::string MedianAndRange(const std::vector<double>& values)
{
    const auto [least, most] = std::minmax_element(values.begin(), values.end());
    char text[64];
    std::snprintf(text, sizeof(text), values.size() > 1 ? "%.2f (%.2f-%.2f)" : "%.2f", Median(values), *least, *most);
    return text;
}

int MeasureThreads(const fs::path& folder, uint32_t threadCount, uint32_t rounds, uint32_t repeats)
{
    std::vector<SShaderFile> files = ReadFolder(folder);
    std::erase_if(files, [](const SShaderFile& file) { return !file.isD3D10; });
    PrintLoad("at the start");
    // One thread, then twice as many up to the count asked for.
    std::vector<uint32_t> counts;
    for (uint32_t count = 2; count < threadCount; count *= 2)
        counts.push_back(count);
    counts.push_back(std::max(threadCount, 2u));
    int result = 0;
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        const CD3D10Driver driver(family);
        // The compiles that succeed, the longest first: with a long one at the end of the work, the other threads would
        // wait for it idle, and the figure would say how the work was dealt out rather than how fast it is done.
        std::vector<std::pair<double, SKernelCheck>> timed;
        for (const SShaderFile& file : files)
        {
            SKernelCheck check = MakeCheck(file, family, driver);
            const Clock::time_point start = Clock::now();
            if (CompileKernel(check).empty())
                timed.emplace_back(SecondsSince(start), std::move(check));
        }
        if (timed.empty())
        {
            std::printf("%s: no Direct3D 10+ file of the folder compiles\n", GetGenerationName(family));
            result = 1;
            continue;
        }
        std::stable_sort(timed.begin(), timed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        std::vector<SKernelCheck> checks;
        for (auto& [seconds, check] : timed)
            checks.push_back(std::move(check));
        // Eight checks in a block for each thread of the largest run: with fewer, a long compile still runs when the
        // threads have dealt out a round of its block, and another thread takes the same shader.
        const std::vector<const SKernelCheck*> order = DealChecks(checks, rounds, size_t{8} * counts.back());

        // What the machine gives this process changes from one second to the next, so the runs of many threads of each
        // repeat stand between two runs of one thread, and are set against the mean of those two.
        std::vector<SThreadedTime> alone;
        std::vector<std::vector<SThreadedRun>> together(repeats);
        std::optional<uint32_t> failedOn; ///< The thread count of a run in which a compile failed that passed before.
        for (uint32_t repeat = 0; repeat <= repeats && !failedOn; ++repeat)
        {
            const std::optional<SThreadedTime> one = CompileAll(order, 1);
            if (!one)
            {
                failedOn = 1;
                break;
            }
            alone.push_back(*one);
            for (size_t index = 0; repeat < repeats && index < counts.size(); ++index)
            {
                const SCeiling ceiling = MeasureCeiling(counts[index]);
                const std::optional<SThreadedTime> many = CompileAll(order, counts[index]);
                if (!many)
                {
                    failedOn = counts[index];
                    break;
                }
                together[repeat].push_back({*many, ceiling});
            }
        }
        if (failedOn)
        {
            std::printf("%s: a compile failed on %u threads that passed before\n", GetGenerationName(family), *failedOn);
            result = 1;
            continue;
        }
        const double compiles = static_cast<double>(checks.size() * rounds);
        std::vector<double> aloneSeconds;
        for (const SThreadedTime& time : alone)
            aloneSeconds.push_back(time.seconds);
        std::printf("%s: %.0f compiles of %zu files, the longest first; 1 thread %.0f a second (median of %zu runs)\n",
                    GetGenerationName(family), compiles, checks.size(), compiles / Median(aloneSeconds), alone.size());
        for (size_t index = 0; index < counts.size(); ++index)
        {
            std::vector<double> throughputs;
            std::vector<double> ratios;
            std::vector<double> ceilings;
            std::vector<double> processorTimes;
            std::vector<double> loopProcessorTimes;
            for (uint32_t repeat = 0; repeat < repeats; ++repeat)
            {
                const SThreadedRun& run = together[repeat][index];
                const double oneSeconds = (alone[repeat].seconds + alone[repeat + 1].seconds) / 2;
                const double oneProcessor = (alone[repeat].processorSeconds + alone[repeat + 1].processorSeconds) / 2;
                throughputs.push_back(compiles / run.time.seconds);
                ratios.push_back(oneSeconds / run.time.seconds);
                ceilings.push_back(run.ceiling.ratio);
                processorTimes.push_back(run.time.processorSeconds / oneProcessor);
                loopProcessorTimes.push_back(run.ceiling.processorTime);
            }
            // More processor time for the same compiles is time lost to the other threads, or to the machine where the
            // loop loses as much; the rest of what the ratio lacks is time that the threads were not running.
            std::printf("  %u threads: %.0f a second, ratio %s (the machine's ceiling %s); processor time %s of one "
                        "thread's (the loop's %s)\n",
                        counts[index], Median(throughputs), MedianAndRange(ratios).c_str(), MedianAndRange(ceilings).c_str(),
                        MedianAndRange(processorTimes).c_str(), MedianAndRange(loopProcessorTimes).c_str());
        }
    }
    PrintLoad("at the end");
    return result;
}

/// Compiles the lengths mode's shader of `length` on `family` `compiles` times and prints nothing but a refusal, so that a
/// profiler sees one length's compile alone (the second and later compiles as the lengths mode times them).
int CompileOneLength(RENDER_CORE_FAMILY family, uint32_t length, uint32_t compiles)
{
    SKernelCheck check;
    check.family = family;
    uint32_t instructions = 0;
    check.shader = MakeLongShader(length, instructions);
    for (uint32_t index = 0; index < compiles; ++index)
    {
        if (const std::string refusal = CompileKernel(check); !refusal.empty())
        {
            std::printf("%s: the shader of %u instructions does not compile: %s\n", GetGenerationName(family), instructions,
                        refusal.c_str());
            return 1;
        }
    }
    return 0;
}

std::optional<RENDER_CORE_FAMILY> FindGeneration(const std::string& name)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        if (name == GetGenerationName(family))
            return family;
    }
    return std::nullopt;
}

void PrintUsage(FILE* stream)
{
    std::fprintf(stream, "usage: compile_cost collection <folder> [runs]\n"
                         "       compile_cost lengths [runs] [short length] [long length]\n"
                         "       compile_cost threads <folder> [threads] [rounds] [repeats]\n"
                         "       compile_cost compile <LoomA|LoomB|LoomC|LoomD> [length] [compiles]\n");
}

} // namespace

int main(int argumentCount, char** arguments)
{
    const std::string mode = argumentCount > 1 ? arguments[1] : "";
    if (mode == "--help" || mode == "-h")
    {
        PrintUsage(stdout);
        return 0;
    }
    // The numbers that follow a mode, and its folder where it takes one; the mode stands in for the program's name.
    const bool takesFolder = mode == "collection" || mode == "threads";
    const bool takesGeneration = mode == "compile";
    const int first = takesFolder || takesGeneration ? 3 : 2;
    if ((mode != "lengths" && !takesFolder && !takesGeneration) || argumentCount < first)
    {
        PrintUsage(stderr);
        return 2;
    }
    std::vector<const char*> numbers = {arguments[1]};
    numbers.insert(numbers.end(), arguments + first, arguments + argumentCount);
    const int numberCount = static_cast<int>(numbers.size());
    if (mode == "collection")
    {
        uint32_t runs = 5;
        if (const std::optional<int> stop = ReadToolNumbers(numberCount, numbers.data(), {{"runs", runs}}))
            return *stop;
        return MeasureCollection(arguments[2], runs);
    }
    if (mode == "threads")
    {
        uint32_t threadCount = 8;
        uint32_t rounds = 3;
        uint32_t repeats = 3;
        if (const std::optional<int> stop = ReadToolNumbers(numberCount, numbers.data(),
                                                            {{"threads", threadCount}, {"rounds", rounds}, {"repeats", repeats}}))
            return *stop;
        return MeasureThreads(arguments[2], threadCount, rounds, repeats);
    }
    if (mode == "compile")
    {
        const std::optional<RENDER_CORE_FAMILY> family = FindGeneration(arguments[2]);
        if (!family)
        {
            std::fprintf(stderr, "compile_cost: no generation named %s\n", arguments[2]);
            return 2;
        }
        uint32_t length = 16000;
        uint32_t compiles = 2;
        if (const std::optional<int> stop =
                ReadToolNumbers(numberCount, numbers.data(), {{"length", length}, {"compiles", compiles}}))
            return *stop;
        return CompileOneLength(*family, length, compiles);
    }
    uint32_t runs = 5;
    uint32_t lengths[] = {1000, 16000};
    if (const std::optional<int> stop = ReadToolNumbers(
            numberCount, numbers.data(), {{"runs", runs}, {"short length", lengths[0]}, {"long length", lengths[1]}}))
        return *stop;
    return MeasureLengths(runs, lengths[0], lengths[1]);
}
