// Takes every shader file under a folder through the compile entry of its stage to kernels, on each generation: at the
// level that drivers ask for and at the lowest, and a pixel shader at eight lanes and wider. For each generation it prints
// how many files compiled, and then the checks that refused the others, the most frequent first.
//
// A file is a Direct3D 10 and later container or else a bare Direct3D 9 token stream. Each runs in a process of its own, so a
// crash or a hang costs only that file. With --prepare the sweep takes the files only through their front end and the IL
// passes; with --print-il it prints the prepared IL of every file and generation instead of timing them, so that two builds
// can be compared. With --general-allocator every compile has the pressure-driven allocator's option off, so that the
// general allocator gives the registers. With --compare every file that compiles is also run, at each swept level and width
// (a pixel shader at eight lanes and at sixteen where the sweep compiles it wide), on the model of the machine and on the IL
// evaluator from the same inputs (again from small integers when the drawn floats send an access outside its surface or a
// loop on for ever); for each generation, level and width the sweep prints how many computed the same, and the first
// difference of each that did not. A run whose IL's thread group races under the draw that the check keeps is not
// compared, nor one whose IL reaches memory at a byte between two words under every draw, since which bytes that reaches
// the IL leaves to the machine, nor one whose IL writes at a run-time index past its array under every draw, since what
// that write reaches it leaves to the machine too: the line counts such runs apart, where there are any, and each is
// printed with its first race, access or write. Output channels
// whose value the model does not know are left out of a run's comparison, and the line counts the runs that had any and
// those channels ("12 without 40 output channels that the model does not know"); so are the output channels and words of
// memory that come out otherwise when what the IL reads before it writes it holds other bits, or that it leaves unwritten
// where no prologue gives them a start ("2 without 8 output channels and words that depend on what the IL never wrote").
// With --list every refused file is printed with what refused it, and every run with such channels with their count. With --sizes
// each generation's total of machine instructions at eight lanes is printed for the highest level and for the lowest, and the
// total and mean of the general registers that those kernels touch; with --list as well, the same four figures of every file.
// With --sizes-per-file every file that compiles is also compiled at the highest and at the lowest level at each width that the
// sweep compiles it at, and one line for each of those kernels gives its machine instructions, the general registers that it
// touches and its send messages. Each --option <number> switches that compile option on in every compile, and each
// --without-option <number> switches it off. With --check-schedule every block that the pressure scheduling gives a new order is
// checked for broken dependences, and the count is printed. With
// --check-allocation the allocation checker judges the register allocation of every run of the optimizer, and the runs
// checked and the files with faults are printed, each with its first fault. With --check-register-count the register count
// that each run of the optimizer reports is compared with the general registers that the machine code of its program touches,
// and the programs compared, the highest register end and the files with a program that touches more are printed. With
// --every-width a pixel shader is also compiled as a client that asks for every width at once has it compiled, where sixteen
// lanes continue the eight-lane compile: its refusals count as the file's, --sizes-per-file gives its sixteen-lane kernels
// lines of their own ("16 lanes continued"), and --compare runs those kernels on the model too, each generation and level
// with a line of its own. With --seed <number> the inputs of --compare are drawn from that seed in place of the first one;
// with --edge-values a share of them are edge values: zeros of both signs, infinities, NaN, denormals, halves and the ends
// of the integers. The model's threads start with what an earlier thread left, drawn from the seed, in every register and
// memory that their dispatch does not write; with --zeros they start with zeros there. With --sampler-states each sampler of
// --compare has a level bias, a least and a greatest level, a filter within a level and one between levels drawn from the seed,
// and drawn textures other than cubes and views keep all their levels where the shader samples only at levels that it gives. With
// --samples <count> only the pixel shaders that read their sample, its position or their coverage, or ask for the position of a
// sample, are compared, each with that many samples in every pixel, all covered, and each quad of lanes at the next of them. With
// --as-model-5-1 each Direct3D 10 and later file of model 4.0 to 5.0 is rewritten as the model 5.1 program that means the same,
// every binding a range of one register in space 0 (with --wide-ranges as well, a wider range in a nonzero space of its own, with
// ids and bounds that differ from the register), and that program is swept; a file that cannot be rewritten is refused by
// "rewriting", and with --compare the IL of each run must also compute what the model 5.0 program's IL computes from the same
// seed, which a line of its own counts.
//
// A run counts as hung when its child has computed for 30 seconds of processor time: the compile, the model of the machine and
// the IL evaluator together, whatever else the machine is doing meanwhile, since a slow reference on a loaded machine is no hang
// of the compiler. A child that stops computing and waits ends too, after ten times as long on the wall clock, and counts as hung
// as well. Under the address sanitizer a file whose compile leaks counts as crashed: its line says "leaked"; a run may take
// twenty times as long before it counts as hung.
#include "compiler/shader/stages/hull/hull_phase.h"
#include "compiler/shader/stages/hull_shader.h"
#include "compiler/shader/stages/pixel_shader.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/passes/scheduling/register_headroom.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/compiler/test_target.h"
#include "tests/support/failed_check.h"
#include "tests/support/frontends/d3d10_driver.h"
#include "tests/support/frontends/d3d10_range_rewriter.h"
#include "tests/support/frontends/d3d9_driver.h"
#include "tests/support/il/text/il_text.h"
#include "tests/support/ir/schedule_check.h"
#include "tests/support/kernel/kernel_check.h"
#include "tests/support/kernel/kernel_compile.h"
#include "tests/support/model/threads/kernel_model.h"
#include "tests/support/native/kernel_printer.h"
#include "tests/support/regalloc/compile_allocation_check.h"
#include "tests/support/regalloc/register_count_check.h"
#include "tests/support/tools/child_process.h"

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace
{

using namespace TARN;
using namespace TARN::Test;
namespace fs = std::filesystem;

/// The processor time that a child may take for one file and generation.
constexpr unsigned g_cSecondsPerRun = 30;

/// Set by --general-allocator: the compiles leave the pressure-driven allocator out.
bool g_usesGeneralAllocator = false;
/// Set by --compare: a compiled kernel also runs on the model and is compared with the IL evaluator.
bool g_compares = false;
/// Set by --list: every refused file is printed with its refusal, as well as counted, and every compared run with output
/// channels that depend on what the IL never wrote with their count.
bool g_listsRefusals = false;
/// Set by --sizes: every file that compiles is also compiled at eight lanes at the highest and at the lowest level, and the
/// machine instructions of both kernels and the general registers that they touch are counted.
bool g_measuresSizes = false;
/// Set by --sizes-per-file: each file's kernels at both of those levels and at every swept width are measured and listed.
bool g_listsKernelSizes = false;
/// Set by --every-width: a pixel shader is also compiled for every width at once, sixteen lanes continuing from eight.
bool g_compilesEveryWidth = false;
/// Set by --seed <number>: the seed that --compare draws the inputs of every run from.
uint32_t g_seed = SKernelCheck{}.seed;
/// Set by --edge-values: --compare draws a share of the inputs as edge values (zeros, infinities, NaN, denormals, the ends
/// of the integers).
bool g_drawsEdgeValues = false;
/// Set by --zeros: --compare runs the kernels on threads whose registers and memory past what the dispatch writes hold
/// zeros in place of leftovers.
bool g_startsWithZeros = false;
/// Set by --sampler-states: --compare draws each sampler's level bias, clamps and filters, and textures keep
/// their levels where the shader samples only at levels that it gives.
bool g_drawsSamplerStates = false;
/// Set by --samples <count>: --compare runs only the pixel shaders that read a sample or the coverage, at that many samples.
uint32_t g_sampleCount = 1;
/// Set by --as-model-5-1: each Direct3D 10 and later file is swept as the model 5.1 program that its rewrite gives.
bool g_rewritesWithRanges = false;
/// Set by --wide-ranges: the rewrite puts each register into a wider range in a space of its own.
RANGE_FORM g_rangeForm = RANGE_FORM::SINGLE_REGISTER;
/// Set by --option <number>: options that every compile has on, as a client's overrides would set them.
std::vector<OPTION> g_switchedOnOptions;
std::vector<OPTION> g_switchedOffOptions;

enum class SWEEP_MODE
{
    KERNELS,  ///< through the compile entries to kernels
    PREPARE,  ///< through the front ends and the IL passes
    PRINT_IL, ///< the same, printing the prepared IL
};

/// The levels at which every file is compiled: the one that drivers ask for, and the lowest.
constexpr OPTIMIZER_LEVEL g_cSweptLevels[] = {OPTIMIZER_LEVEL::LEVEL_1, OPTIMIZER_LEVEL::LEVEL_0};

/// How the sweep's lines name a swept level.
const char* LevelName(OPTIMIZER_LEVEL level)
{
    return level == OPTIMIZER_LEVEL::LEVEL_0 ? "the lowest level" : "the drivers' level";
}
/// The widths of a pixel compile: eight lanes alone, and the wider ones.
constexpr uint32_t g_cSweptPixelWidths[] = {8, 16};

/// The levels whose kernels --sizes and --sizes-per-file measure: the highest and the lowest.
constexpr OPTIMIZER_LEVEL g_cMeasuredLevels[] = {OPTIMIZER_LEVEL::LEVEL_3, OPTIMIZER_LEVEL::LEVEL_0};

/// What one measured kernel holds; all 0 where it was not compiled or its compile failed.
struct SKernelSize
{
    uint32_t instructions = 0;
    uint32_t registers = 0; ///< one more than the highest general register that it reads or writes
    uint32_t sends = 0;
};

/// Why a kernel was compiled but not run.
enum class UNCOMPARED : uint8_t
{
    NO,
    RACES,         ///< the IL's thread group races under the draw that the check keeps
    BETWEEN_WORDS, ///< the IL reaches memory at a byte between two words under every draw
    PAST_ARRAY,    ///< the IL writes at a run-time index past its array under every draw
    /// what the IL never wrote steers it, and the kernel, steered by its leftovers, spends the run budget
    UNWRITTEN_PATH,
    /// the kernel ran and agreed, but every output depends on what the IL never wrote or on what the model does not know
    NOTHING_COMPARED,
};
/// How the lines name each reason, by its enumerator.
constexpr const char* g_cUncomparedTexts[] = {"",
                                              "the IL races",
                                              "the IL reaches memory between words",
                                              "the IL writes past an array",
                                              "what the IL never wrote steers it",
                                              "every output depends on what the IL never wrote or the model does not know"};
constexpr size_t g_cUncomparedReasons = std::size(g_cUncomparedTexts);

/// How one file fared on one generation. It lies in memory that the child process shares with its parent.
struct SOutcome
{
    const char* failedStep = nullptr; ///< a literal, so it means the same in both processes
    SFailedCheck check = {};          ///< the check that refused the file, whose strings are literals too
    double microseconds = 0;
    /// What the compile said where no check was recorded.
    char refusal[160] = {};
    /// With --compare, for each swept level: whether the kernel ran, and the first difference (empty when it computed the
    /// same).
    struct SComparison
    {
        bool isCompared = false;
        /// Why the kernel was compiled but not run, where it was not: `difference` then holds the first race or the first
        /// access between words.
        UNCOMPARED uncompared{};
        char difference[240] = {};
        /// The declared output channels whose value the model did not know, which the comparison left out.
        uint32_t unknownChannels = 0;
        /// The output channels and words of memory that depend on what the IL never wrote, which it left out too.
        uint32_t undefinedChannels = 0;
        /// With --as-model-5-1: whether the IL of the rewritten program was compared with that of the program that it came
        /// from, and the first difference (empty when both computed the same).
        bool isComparedWithEarlier = false;
        char earlierDifference[240] = {};
    };
    SComparison comparisons[std::size(g_cSweptLevels)][std::size(g_cSweptPixelWidths)] = {};
    /// With --every-width as well: the same for the sixteen-lane kernels that continue the eight-lane compile.
    SComparison continuedComparisons[std::size(g_cSweptLevels)] = {};
    /// With --sizes or --sizes-per-file: the kernels of each measured level, at each swept width.
    SKernelSize sizes[std::size(g_cMeasuredLevels)][std::size(g_cSweptPixelWidths)] = {};
    /// With --sizes-per-file and --every-width: the sixteen-lane kernels that continue the eight-lane compile, by level.
    SKernelSize continuedSizes[std::size(g_cMeasuredLevels)] = {};
    /// With --check-schedule: the blocks that the pressure scheduling gave a new order, and the first broken dependence.
    uint32_t reorderedBlocks = 0;
    uint32_t brokenBlocks = 0;
    char brokenDependence[240] = {};
    /// With --check-allocation: the runs of the optimizer whose allocation was checked, the faults, and the first.
    uint32_t checkedRuns = 0;
    uint32_t allocationFaults = 0;
    char firstAllocationFault[240] = {};
    /// With --check-register-count: the lowered programs compared, the highest register end of their words, the programs
    /// that touch more registers than their run reports, and the first.
    uint32_t countedPrograms = 0;
    uint32_t largestEnd = 0;
    uint32_t registerCountFaults = 0;
    char firstRegisterCountFault[240] = {};
};

/// Set by --check-schedule: every block that the pressure scheduling reorders is checked for broken dependences.
bool g_checksSchedule = false;
/// Set by --check-allocation: the allocation of every run of the optimizer is checked.
bool g_checksAllocation = false;
/// Set by --check-register-count: the register count of every run of the optimizer is compared with its machine code.
bool g_checksRegisterCount = false;

/// Checks each new order as the compiles of this process make it.
class CScheduleWatch final : public CScheduleObserver
{
public:
    void SeeNewOrder(const CBasicBlock& block, std::span<const CIRInstruction* const> oldOrder) override
    {
        ++reorderedBlocks;
        const std::string broken = FindBrokenDependence(oldOrder, block);
        if (broken.empty())
            return;
        if (brokenBlocks++ == 0)
            firstBroken = broken;
    }

    uint32_t reorderedBlocks = 0;
    uint32_t brokenBlocks = 0;
    std::string firstBroken;
};

CScheduleWatch g_scheduleWatch;

/// Whether values drawn as floats made the shader address memory outside its surfaces, or loop without end: the comparison
/// ended there, or the IL read outside a surface, which the machine's bounds check answers with the mark of the place as
/// the IL does, so that those lanes compare little.
bool IsLostToFloatValues(const SKernelReport& report)
{
    const std::string& difference = report.difference;
    return difference.find(" outside its ") != std::string::npos ||
           difference.find(" past its declared array") != std::string::npos || !report.writePastArray.empty() ||
           difference.find("the program does not end") != std::string::npos ||
           std::ranges::any_of(report.expected, [](const SILResult& lane) { return !lane.outsideRead.empty(); });
}

/// The refusal text of the last compile, for the outcome of a failed one.
thread_local std::string g_lastRefusal;

/// Gives the name of the step that failed, or null.
using Run = std::function<const char*()>;

SOutcome Measure(const Run& run)
{
    {
        const CAllocationWatch watch;
        ClearFailedCheck();
        if (const char* failedStep = run())
        {
            SOutcome outcome = {failedStep, GetLatestFailedCheck()};
            std::snprintf(outcome.refusal, sizeof(outcome.refusal), "%s", g_lastRefusal.c_str());
            return outcome;
        }
        if (watch.LiveBlocks() != 0)
            return {"release of memory"};
    }
    // The first run of a new process mostly measures its page faults.
    const auto start = std::chrono::steady_clock::now();
    const char* failedStep = run();
    return {failedStep, {}, std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count()};
}

/// Prints the code of every function of the prepared shader, and of a hull shader each phase, under a line that names it.
void PrintPreparedIL(const CShader& shader)
{
    std::string text;
    for (const CShaderFunction& function : shader.Functions())
        text += PrintIL(function.GetInstructionList());
    if (const CHullShader* hull = CHullShader::From(shader))
    {
        const auto print = [&](CHullPhase& phase) {
            text += "-- phase\n";
            text += PrintIL(phase.GetMainList());
            return ErrorCode::Ok();
        };
        static_cast<void>(hull->ForEachPhase(print));
    }
    std::fputs(text.c_str(), stdout);
}

/// Runs once, printing the prepared IL, where `printsIL`; else measures.
SOutcome RunOrPrint(const Run& run, const Run& printingRun, bool printsIL)
{
    return printsIL ? SOutcome{printingRun()} : Measure(run);
}

/// Whether the sweep compiles the shader at `width` lanes at `level`: a pixel shader at every swept width, others at eight lanes.
bool IsSweptWidth(RENDER_CORE_FAMILY family, bool isPixel, OPTIMIZER_LEVEL level, uint32_t width)
{
    // LoomA and LoomB compile a pixel shader of the lowest level at eight lanes only, and refuse a request for wide kernels.
    const bool hasQuickPixelLevel = family == RENDER_CORE_FAMILY::LOOM_A || family == RENDER_CORE_FAMILY::LOOM_B;
    const bool isWide = width != g_cSweptPixelWidths[0];
    return !isWide || (isPixel && !(hasQuickPixelLevel && level == OPTIMIZER_LEVEL::LEVEL_0));
}

/// How the lines of the sweep name the kernels of a swept width: those of eight lanes, which every stage has, without a name.
const char* WidthName(size_t width)
{
    return width == 0 ? "" : ", 16 lanes";
}

/// The width of the kernels that continue the eight-lane compile in a request for every width.
constexpr uint32_t g_cContinuedWidth = g_cSweptPixelWidths[1];

/// Whether --every-width compiles the shader for every width at once at `level`: where the sweep compiles it wide.
bool IsContinuedAt(RENDER_CORE_FAMILY family, bool isPixel, OPTIMIZER_LEVEL level)
{
    return g_compilesEveryWidth && isPixel && IsSweptWidth(family, isPixel, level, g_cContinuedWidth);
}

/// The check of the sixteen-lane kernel that a request for every width gives.
SKernelCheck ContinuedCheck(SKernelCheck check, OPTIMIZER_LEVEL level)
{
    check.level = level;
    check.width = g_cContinuedWidth;
    check.continuesFromSimd8 = true;
    return check;
}

/// Compiles the shader at every swept level and width; gives the name of the step that failed, or null.
const char* CompileEverywhere(SKernelCheck check, bool isPixel)
{
    g_lastRefusal.clear();
    const auto refuse = [](std::string refusal) {
        g_lastRefusal = std::move(refusal);
        return g_lastRefusal == "not translated" ? "translation" : "compile";
    };
    for (const OPTIMIZER_LEVEL level : g_cSweptLevels)
    {
        for (const uint32_t width : g_cSweptPixelWidths)
        {
            if (!IsSweptWidth(check.family, isPixel, level, width))
                continue;
            check.level = level;
            check.width = width;
            if (std::string refusal = CompileKernel(check); !refusal.empty())
                return refuse(std::move(refusal));
        }
        if (!IsContinuedAt(check.family, isPixel, level))
            continue;
        if (std::string refusal = CompileKernel(ContinuedCheck(check, level)); !refusal.empty())
            return refuse(std::move(refusal));
    }
    return nullptr;
}

/// Runs the kernel of the check on the model and the IL on the evaluator, and keeps the first difference. Where `earlier` is
/// given, the check's shader was rewritten from its shader, whose IL must compute the same from the same inputs.
void Compare(SKernelCheck check, SOutcome::SComparison& comparison, const std::optional<SKernelCheck>& earlier)
{
    check.drawsIntegers = false;
    CKernelModel model;
    SKernelReport report = CheckKernel(check, &model);
    // Values drawn as small floats may address memory outside its surfaces or count loops that do not end; such a file runs
    // again on small integers.
    if (IsLostToFloatValues(report))
    {
        check.drawsIntegers = true;
        report = CheckKernel(check, &model);
    }
    comparison.isCompared = true;
    const bool isRun = !report.difference.empty() || (report.race.empty() && report.accessBetweenWords.empty() &&
                                                      report.writePastArray.empty() && report.unwrittenPath.empty());
    const bool comparesNothing =
        report.difference.empty() && report.comparedValues == 0 && report.undefinedChannels + report.unknownChannels != 0;
    comparison.uncompared = isRun && comparesNothing             ? UNCOMPARED::NOTHING_COMPARED
                            : isRun                              ? UNCOMPARED::NO
                            : !report.race.empty()               ? UNCOMPARED::RACES
                            : !report.accessBetweenWords.empty() ? UNCOMPARED::BETWEEN_WORDS
                            : !report.writePastArray.empty()     ? UNCOMPARED::PAST_ARRAY
                                                                 : UNCOMPARED::UNWRITTEN_PATH;
    comparison.unknownChannels = report.unknownChannels;
    comparison.undefinedChannels = report.undefinedChannels;
    const std::string leftOut = std::to_string(report.undefinedChannels) + " channels depend on what the IL never wrote, " +
                                std::to_string(report.unknownChannels) + " the model does not know";
    const std::string& first = comparison.uncompared == UNCOMPARED::NOTHING_COMPARED ? leftOut
                               : comparison.uncompared == UNCOMPARED::RACES          ? report.race
                               : comparison.uncompared == UNCOMPARED::BETWEEN_WORDS  ? report.accessBetweenWords
                               : comparison.uncompared == UNCOMPARED::PAST_ARRAY     ? report.writePastArray
                               : comparison.uncompared == UNCOMPARED::UNWRITTEN_PATH ? report.unwrittenPath
                                                                                     : report.difference;
    std::snprintf(comparison.difference, sizeof(comparison.difference), "%s", first.c_str());
    if (!earlier || report.expected.empty())
        return;
    SKernelCheck earlierCheck = *earlier;
    earlierCheck.level = check.level;
    earlierCheck.width = check.width;
    earlierCheck.continuesFromSimd8 = check.continuesFromSimd8;
    earlierCheck.drawsIntegers = check.drawsIntegers;
    const SKernelReport earlierReport = CheckKernel(earlierCheck, nullptr);
    if (earlierReport.expected.empty())
        return;
    NameByEarlierBindings(check.rangedRegisters, report.expected);
    comparison.isComparedWithEarlier = true;
    std::snprintf(comparison.earlierDifference, sizeof(comparison.earlierDifference), "%s",
                  FindDifferenceFromEarlier(earlierReport.expected, report.expected).c_str());
}

/// With --as-model-5-1, puts the model 5.1 rewrite of the shader in its place and gives where its registers went; an outcome
/// that says why where it cannot be rewritten.
std::optional<SOutcome> RewriteWhereAsked(SD3D10Shader& shader, std::vector<SRangedRegister>& registers)
{
    if (!g_rewritesWithRanges)
        return std::nullopt;
    SRangeRewrite rewrite = RewriteWithRanges(shader, g_rangeForm);
    if (!rewrite.refusal.empty())
    {
        SOutcome outcome = {"rewriting"};
        std::snprintf(outcome.refusal, sizeof(outcome.refusal), "%s", rewrite.refusal.c_str());
        return outcome;
    }
    shader = std::move(rewrite.shader);
    registers = std::move(rewrite.registers);
    return std::nullopt;
}

/// Whether the translated pixel shader reads its sample, that sample's position or its coverage, or asks where a sample lies:
/// what a run at several samples tells apart from one at a single sample.
bool ReadsSamples(const SKernelCheck& check)
{
    STranslation translation;
    if (!Translate(check, translation) || !translation.shader)
        return false;
    const SPixelShaderData& data = static_cast<const CPixelShader*>(translation.shader)->GetPixelData();
    return data.declaresSampleRateInput || data.readsCoverageMask || data.queriesSamplePosition;
}

SOutcome CompileFile(const std::vector<uint8_t>& file, RENDER_CORE_FAMILY family)
{
    SKernelCheck check;
    check.family = family;
    check.seed = g_seed;
    check.drawsEdgeValues = g_drawsEdgeValues;
    if (g_startsWithZeros)
        check.leftoverSeed = g_cZeroLeftovers;
    check.drawsSamplerStates = g_drawsSamplerStates;
    if (g_usesGeneralAllocator)
        check.options.emplace_back(OPTION::USE_PRESSURE_ALLOCATOR, 0);
    for (const OPTION option : g_switchedOnOptions)
        check.options.emplace_back(option, 1);
    for (const OPTION option : g_switchedOffOptions)
        check.options.emplace_back(option, 0);
    // The pipeline state of an ordinary draw: what a shader leaves open is interpolated with perspective.
    check.state.pixel.colorInterpolation = SHADER_INTERPOLATION_MODE::LINEAR;
    check.state.pixel.textureInterpolation = SHADER_INTERPOLATION_MODE::LINEAR;
    check.state.pixel.fogInterpolation = SHADER_INTERPOLATION_MODE::LINEAR;
    bool isPixel = false;
    std::optional<SKernelCheck> earlier;
    if (IsD3D10Container(file))
    {
        std::optional<SD3D10Shader> shader = UnpackD3D10Container(file);
        if (!shader)
            return {"unpacking"};
        isPixel = shader->GetStage() == SHADER_TYPE::PIXEL;
        if (g_rewritesWithRanges)
        {
            earlier = check;
            earlier->shader = SCheckedShader::FromD3D10(*shader);
        }
        if (std::optional<SOutcome> refused = RewriteWhereAsked(*shader, check.rangedRegisters))
            return *refused;
        check.shader = SCheckedShader::FromD3D10(std::move(*shader));
    }
    else
    {
        std::vector<uint32_t> tokens(file.size() / sizeof(uint32_t));
        if (tokens.empty())
            return {"unpacking"};
        std::memcpy(tokens.data(), file.data(), tokens.size() * sizeof(uint32_t));
        constexpr uint32_t pixelVersionMark = 0xFFFF;
        isPixel = tokens[0] >> 16 == pixelVersionMark;
        check.shader = SCheckedShader::FromD3D9(std::move(tokens));
    }
    const bool compares = g_compares && (g_sampleCount == 1 || (isPixel && ReadsSamples(check)));
    if (compares)
        check.sampleCount = g_sampleCount;
    if (compares && earlier)
        earlier->sampleCount = g_sampleCount;
    SOutcome outcome = Measure([&] { return CompileEverywhere(check, isPixel); });
    // --sizes alone measures the kernels at eight lanes; --sizes-per-file those at every swept width.
    for (size_t level = 0; (g_measuresSizes || g_listsKernelSizes) && !outcome.failedStep && level < std::size(g_cMeasuredLevels);
         ++level)
    {
        for (size_t width = 0; width < (g_listsKernelSizes ? std::size(g_cSweptPixelWidths) : 1); ++width)
        {
            check.level = g_cMeasuredLevels[level];
            check.width = g_cSweptPixelWidths[width];
            if (!IsSweptWidth(check.family, isPixel, check.level, check.width))
                continue;
            SKernelSize& size = outcome.sizes[level][width];
            std::vector<uint8_t> code;
            if (!CompileKernel(check, nullptr, &size.instructions, &size.sends, &code).empty())
                size = {};
            size.registers = size.instructions != 0 ? CountRegistersUsed(code, MakePlatform(check.family)) : 0;
        }
        if (!g_listsKernelSizes || !IsContinuedAt(check.family, isPixel, g_cMeasuredLevels[level]))
            continue;
        SKernelSize& size = outcome.continuedSizes[level];
        std::vector<uint8_t> code;
        if (!CompileKernel(ContinuedCheck(check, g_cMeasuredLevels[level]), nullptr, &size.instructions, &size.sends, &code)
                 .empty())
            size = {};
        size.registers = size.instructions != 0 ? CountRegistersUsed(code, MakePlatform(check.family)) : 0;
    }
    for (size_t level = 0; compares && !outcome.failedStep && level < std::size(g_cSweptLevels); ++level)
    {
        check.level = g_cSweptLevels[level];
        for (size_t width = 0; width < std::size(g_cSweptPixelWidths); ++width)
        {
            check.width = g_cSweptPixelWidths[width];
            if (IsSweptWidth(check.family, isPixel, check.level, check.width))
                Compare(check, outcome.comparisons[level][width], earlier);
        }
        if (IsContinuedAt(check.family, isPixel, check.level))
            Compare(ContinuedCheck(check, check.level), outcome.continuedComparisons[level], earlier);
    }
    return outcome;
}

SOutcome RunFile(const fs::path& path, RENDER_CORE_FAMILY family, SWEEP_MODE mode)
{
    std::ifstream stream(path, std::ios::binary);
    if (!stream)
        return {"reading"};
    const std::vector<uint8_t> file(std::istreambuf_iterator<char>(stream), {});
    if (mode == SWEEP_MODE::KERNELS)
        return CompileFile(file, family);

    const bool printsIL = mode == SWEEP_MODE::PRINT_IL;
    if (IsD3D10Container(file))
    {
        std::optional<SD3D10Shader> shader = UnpackD3D10Container(file);
        if (!shader)
            return {"unpacking"};
        std::vector<SRangedRegister> registers;
        if (std::optional<SOutcome> refused = RewriteWhereAsked(*shader, registers))
            return *refused;
        const RANGE_PLACEMENT placement =
            g_rewritesWithRanges ? RANGE_PLACEMENT::AT_REGISTER_NUMBERS : RANGE_PLACEMENT::ONE_AFTER_ANOTHER;
        const CD3D10Driver driver(family);
        return RunOrPrint([&] { return driver.Run(*shader, {}, placement); },
                          [&] { return driver.Run(*shader, PrintPreparedIL, placement); }, printsIL);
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
    CSweep(SOutcome& shared, SWEEP_MODE mode) : m_shared(shared), m_mode(mode) {}

    void AddFile(const fs::path& path)
    {
        bool hasPassed = true;
        bool hasCrashed = false;
        for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
        {
            SGenerationTally& tally = m_generations[family];
            ++tally.files;
            if (m_mode == SWEEP_MODE::PRINT_IL)
                std::printf("== %s: %s\n", path.c_str(), GetGenerationName(family));
            const char* ending = RunInChild(path, family);
            if (!ending)
            {
                m_reorderedBlocks += m_shared.reorderedBlocks;
                m_brokenBlocks += m_shared.brokenBlocks;
                if (m_shared.brokenBlocks != 0)
                    std::printf("%s: %s: %u reordered blocks break a dependence: %s\n", path.c_str(), GetGenerationName(family),
                                m_shared.brokenBlocks, m_shared.brokenDependence);
                m_checkedRuns += m_shared.checkedRuns;
                m_countedPrograms += m_shared.countedPrograms;
                m_largestEnd = std::max<size_t>(m_largestEnd, m_shared.largestEnd);
                m_underReportingFiles += m_shared.registerCountFaults != 0;
                if (m_shared.registerCountFaults != 0)
                    std::printf("%s: %s: %u programs touch more registers than they report, the first: %s\n", path.c_str(),
                                GetGenerationName(family), m_shared.registerCountFaults, m_shared.firstRegisterCountFault);
                m_faultedFiles += m_shared.allocationFaults != 0;
                if (m_shared.allocationFaults != 0)
                    std::printf("%s: %s: the allocation checker finds %u faults, the first: %s\n", path.c_str(),
                                GetGenerationName(family), m_shared.allocationFaults, m_shared.firstAllocationFault);
            }
            if (ending)
            {
                std::printf("%s: %s: %s\n", path.c_str(), GetGenerationName(family), ending);
                hasCrashed = true;
                ++tally.crashed;
            }
            else if (m_shared.failedStep)
            {
                const std::string refusal = DescribeRefusal();
                if (m_mode != SWEEP_MODE::KERNELS || g_listsRefusals)
                    std::printf("%s: %s: %s failed, refused by %s\n", path.c_str(), GetGenerationName(family),
                                m_shared.failedStep, refusal.c_str());
                hasPassed = false;
                ++tally.refused;
                ++tally.refusals[refusal];
            }
            else
            {
                m_times.push_back(m_shared.microseconds);
                tally.times.push_back(m_shared.microseconds);
                const SKernelSize& highest = m_shared.sizes[0][0];
                const SKernelSize& lowest = m_shared.sizes[1][0];
                if (g_measuresSizes && highest.instructions != 0 && lowest.instructions != 0)
                {
                    ++tally.measured;
                    tally.highestLevelInstructions += highest.instructions;
                    tally.lowestLevelInstructions += lowest.instructions;
                    tally.highestLevelRegisters += highest.registers;
                    tally.lowestLevelRegisters += lowest.registers;
                    if (g_listsRefusals)
                        std::printf("%s: %s: sizes %u %u, registers %u %u\n", path.c_str(), GetGenerationName(family),
                                    highest.instructions, lowest.instructions, highest.registers, lowest.registers);
                }
                for (size_t level = 0; g_listsKernelSizes && level < std::size(g_cMeasuredLevels); ++level)
                {
                    for (size_t width = 0; width < std::size(g_cSweptPixelWidths); ++width)
                    {
                        const SKernelSize& size = m_shared.sizes[level][width];
                        if (size.instructions != 0)
                            std::printf("%s: %s: level %u, %u lanes: %u instructions, %u registers, %u sends\n", path.c_str(),
                                        GetGenerationName(family), static_cast<uint32_t>(g_cMeasuredLevels[level]),
                                        g_cSweptPixelWidths[width], size.instructions, size.registers, size.sends);
                    }
                    const SKernelSize& size = m_shared.continuedSizes[level];
                    if (size.instructions != 0)
                        std::printf("%s: %s: level %u, %u lanes continued: %u instructions, %u registers, %u sends\n",
                                    path.c_str(), GetGenerationName(family), static_cast<uint32_t>(g_cMeasuredLevels[level]),
                                    g_cContinuedWidth, size.instructions, size.registers, size.sends);
                }
                for (size_t level = 0; level < std::size(g_cSweptLevels); ++level)
                {
                    for (size_t width = 0; width < std::size(g_cSweptPixelWidths); ++width)
                        Tally(path, family, level, m_shared.comparisons[level][width], WidthName(width),
                              tally.runs[level][width]);
                    Tally(path, family, level, m_shared.continuedComparisons[level], ", 16 lanes continued",
                          tally.continuedRuns[level]);
                }
            }
        }
        ++m_total;
        m_passed += hasPassed && !hasCrashed;
        m_crashed += hasCrashed;
    }

    /// True when there were files and all passed.
    bool Summarize()
    {
        if (m_mode == SWEEP_MODE::KERNELS)
        {
            for (auto& [family, tally] : m_generations)
                SummarizeGeneration(family, tally);
            if (g_checksSchedule)
                std::printf("pressure scheduling: %zu blocks reordered, %zu break a dependence\n", m_reorderedBlocks,
                            m_brokenBlocks);
            if (g_checksAllocation)
                std::printf("allocation checked in %zu runs of the optimizer, faults in %zu compiles of a file and generation\n",
                            m_checkedRuns, m_faultedFiles);
            if (g_checksRegisterCount)
                std::printf("register count compared in %zu lowered programs, highest register end %zu, under-reported in %zu "
                            "compiles of a file and generation\n",
                            m_countedPrograms, m_largestEnd, m_underReportingFiles);
        }
        else
        {
            std::printf("%zu of %zu files, %zu crashed, median %.0f us\n", m_passed, m_total, m_crashed, Median(m_times));
        }
        return m_total != 0 && m_passed == m_total;
    }

private:
    /// How many runs of a kind were compared, and how many of them computed the same.
    struct SComparedRuns
    {
        size_t compared = 0;
        size_t agreed = 0;
        /// The compared runs with output channels that the model did not know, and those channels over all of them.
        size_t withUnknown = 0;
        uint64_t unknownChannels = 0;
        /// The compared runs with outputs that depend on what the IL never wrote, and those channels and words.
        size_t withUndefined = 0;
        uint64_t undefinedChannels = 0;
        /// With --as-model-5-1: the runs whose IL was compared with the model 5.0 program's, and those that agreed.
        size_t comparedWithEarlier = 0;
        size_t agreedWithEarlier = 0;
        /// The runs that were not compared, by the reason: their IL races, reaches memory between words or writes past an
        /// array.
        std::array<size_t, g_cUncomparedReasons> uncompared = {};
    };

    /// With --as-model-5-1, the line that counts the runs that computed what the model 5.0 program computes.
    static void PrintAsEarlier(RENDER_CORE_FAMILY family, const SComparedRuns& runs, OPTIMIZER_LEVEL level, const char* kernel)
    {
        if (g_rewritesWithRanges)
            std::printf("%s: computed as the 5.0 program: %zu of %zu at %s%s\n", GetGenerationName(family),
                        runs.agreedWithEarlier, runs.comparedWithEarlier, LevelName(level), kernel);
    }

    /// Counts a comparison of the file, and prints its first difference; a run whose IL races or reaches memory between
    /// words is counted apart, with the first race or access.
    static void Tally(const fs::path& path, RENDER_CORE_FAMILY family, size_t level, const SOutcome::SComparison& comparison,
                      const char* kernel, SComparedRuns& runs)
    {
        if (!comparison.isCompared)
            return;
        const char* const generation = GetGenerationName(family);
        const char* const levelName = LevelName(g_cSweptLevels[level]);
        if (comparison.uncompared != UNCOMPARED::NO)
        {
            const auto reason = static_cast<size_t>(comparison.uncompared);
            ++runs.uncompared[reason];
            std::printf("%s: %s: %s%s: not compared, %s: %s\n", path.c_str(), generation, levelName, kernel,
                        g_cUncomparedTexts[reason], comparison.difference);
            return;
        }
        ++runs.compared;
        runs.withUnknown += comparison.unknownChannels != 0;
        runs.unknownChannels += comparison.unknownChannels;
        runs.withUndefined += comparison.undefinedChannels != 0;
        runs.undefinedChannels += comparison.undefinedChannels;
        if (g_listsRefusals && comparison.unknownChannels != 0)
            std::printf("%s: %s: %s%s: %u output channels that the model does not know\n", path.c_str(), generation, levelName,
                        kernel, comparison.unknownChannels);
        if (g_listsRefusals && comparison.undefinedChannels != 0)
            std::printf("%s: %s: %s%s: %u output channels and words depend on what the IL never wrote\n", path.c_str(),
                        generation, levelName, kernel, comparison.undefinedChannels);
        if (comparison.difference[0] == 0)
            ++runs.agreed;
        else
            std::printf("%s: %s: %s%s: %s\n", path.c_str(), generation, levelName, kernel, comparison.difference);
        if (!comparison.isComparedWithEarlier)
            return;
        ++runs.comparedWithEarlier;
        if (comparison.earlierDifference[0] == 0)
            ++runs.agreedWithEarlier;
        else
            std::printf("%s: %s: %s%s: not as the 5.0 program: %s\n", path.c_str(), generation, levelName, kernel,
                        comparison.earlierDifference);
    }

    /// The end of a line of comparisons: the runs whose IL races, those whose IL reaches memory between words, and those
    /// whose IL writes past an array, where there are any.
    static std::string UncomparedRuns(const SComparedRuns& runs)
    {
        std::string text;
        for (size_t reason = 1; reason < g_cUncomparedReasons; ++reason)
            if (runs.uncompared[reason] != 0)
                text += ", " + std::to_string(runs.uncompared[reason]) + " not compared: " + g_cUncomparedTexts[reason];
        return text;
    }

    /// The part of a line of comparisons that counts the runs compared without the output channels that the model did not
    /// know, where there are any.
    static std::string UnknownRuns(const SComparedRuns& runs)
    {
        std::string text;
        if (runs.withUnknown != 0)
            text = ", " + std::to_string(runs.withUnknown) + " without " + std::to_string(runs.unknownChannels) +
                   " output channels that the model does not know";
        if (runs.withUndefined != 0)
            text += ", " + std::to_string(runs.withUndefined) + " without " + std::to_string(runs.undefinedChannels) +
                    " output channels and words that depend on what the IL never wrote";
        return text;
    }

    struct SGenerationTally
    {
        size_t files = 0;
        size_t crashed = 0;
        size_t refused = 0;
        /// With --compare, for each swept level and width: the compiled files that ran on the model and those that
        /// computed the same, and those that did not run.
        SComparedRuns runs[std::size(g_cSweptLevels)][std::size(g_cSweptPixelWidths)] = {};
        /// With --every-width as well: the same for the sixteen-lane kernels that continue the eight-lane compile.
        SComparedRuns continuedRuns[std::size(g_cSweptLevels)] = {};
        size_t measured = 0; ///< with --sizes: the files compiled at both levels
        uint64_t highestLevelInstructions = 0;
        uint64_t lowestLevelInstructions = 0;
        uint64_t highestLevelRegisters = 0;
        uint64_t lowestLevelRegisters = 0;
        std::vector<double> times;
        /// By the check that refused, or what the compile said without one.
        std::map<std::string, size_t> refusals;
    };

    static double Median(std::vector<double> times)
    {
        std::sort(times.begin(), times.end());
        return times.empty() ? 0 : times[times.size() / 2];
    }

    std::string DescribeRefusal() const
    {
        std::string refusal = m_shared.failedStep;
        refusal += ": ";
        if (m_shared.check.file)
        {
            // The file is named from the source folder on, whichever folder the build ran in.
            const std::string file = m_shared.check.file;
            const size_t source = file.find("src/");
            refusal += file.substr(source == std::string::npos ? 0 : source) + ":" + std::to_string(m_shared.check.line) + ": " +
                       (m_shared.check.reason ? m_shared.check.reason : "");
        }
        else
        {
            refusal += m_shared.refusal[0] ? m_shared.refusal : "no check recorded";
        }
        return refusal;
    }

    static void SummarizeGeneration(RENDER_CORE_FAMILY family, const SGenerationTally& tally)
    {
        const size_t compiled = tally.files - tally.crashed - tally.refused;
        std::printf("%s: %zu of %zu files compiled, %zu crashed, %zu refused, median %.0f us\n", GetGenerationName(family),
                    compiled, tally.files, tally.crashed, tally.refused, Median(tally.times));
        for (size_t width = 0; g_compares && width < std::size(g_cSweptPixelWidths); ++width)
        {
            for (size_t level = 0; level < std::size(g_cSweptLevels); ++level)
            {
                std::printf("%s: computed the same: %zu of %zu at %s%s%s%s\n", GetGenerationName(family),
                            tally.runs[level][width].agreed, tally.runs[level][width].compared, LevelName(g_cSweptLevels[level]),
                            WidthName(width), UnknownRuns(tally.runs[level][width]).c_str(),
                            UncomparedRuns(tally.runs[level][width]).c_str());
                PrintAsEarlier(family, tally.runs[level][width], g_cSweptLevels[level], WidthName(width));
            }
        }
        for (size_t level = 0; g_compares && g_compilesEveryWidth && level < std::size(g_cSweptLevels); ++level)
        {
            std::printf("%s: computed the same: %zu of %zu at %s, 16 lanes continued%s%s\n", GetGenerationName(family),
                        tally.continuedRuns[level].agreed, tally.continuedRuns[level].compared, LevelName(g_cSweptLevels[level]),
                        UnknownRuns(tally.continuedRuns[level]).c_str(), UncomparedRuns(tally.continuedRuns[level]).c_str());
            PrintAsEarlier(family, tally.continuedRuns[level], g_cSweptLevels[level], ", 16 lanes continued");
        }
        if (g_measuresSizes)
            std::printf("%s: machine instructions of %zu files at eight lanes: %llu at the highest level, %llu at the lowest\n",
                        GetGenerationName(family), tally.measured,
                        static_cast<unsigned long long>(tally.highestLevelInstructions),
                        static_cast<unsigned long long>(tally.lowestLevelInstructions));
        if (g_measuresSizes)
        {
            const auto mean = [&tally](uint64_t total) { return tally.measured != 0 ? double(total) / tally.measured : 0.0; };
            std::printf("%s: general registers touched by them: %llu (%.1f a kernel) at the highest level, %llu (%.1f) at the "
                        "lowest\n",
                        GetGenerationName(family), static_cast<unsigned long long>(tally.highestLevelRegisters),
                        mean(tally.highestLevelRegisters), static_cast<unsigned long long>(tally.lowestLevelRegisters),
                        mean(tally.lowestLevelRegisters));
        }
        std::vector<std::pair<size_t, std::string>> ranked;
        for (const auto& [refusal, count] : tally.refusals)
            ranked.emplace_back(count, refusal);
        std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        for (const auto& [count, refusal] : ranked)
            std::printf("  %5zu  %s\n", count, refusal.c_str());
    }

    /// Null when the child came to its end and left an outcome.
    const char* RunInChild(const fs::path& path, RENDER_CORE_FAMILY family)
    {
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0)
        {
            // A rewritten file's runs are checked against the file as it was as well, which evaluates it a second time.
            LimitChildTime(g_cSecondsPerRun * (g_rewritesWithRanges && g_compares ? 2 : 1));
            std::optional<CCompileAllocationCheck> allocationCheck;
            if (g_checksAllocation)
                allocationCheck.emplace();
            // Made after the allocation checker, whose events it hands on.
            std::optional<CRegisterCountCheck> countCheck;
            if (g_checksRegisterCount)
                countCheck.emplace();
            SOutcome outcome = RunFile(path, family, m_mode);
            if (countCheck)
            {
                outcome.countedPrograms = countCheck->CheckedPrograms();
                outcome.largestEnd = countCheck->LargestEnd();
                outcome.registerCountFaults = static_cast<uint32_t>(countCheck->Faults().size());
                if (!countCheck->Faults().empty())
                    std::snprintf(outcome.firstRegisterCountFault, sizeof(outcome.firstRegisterCountFault), "%s",
                                  countCheck->Faults().front().c_str());
            }
            if (allocationCheck)
            {
                outcome.checkedRuns = allocationCheck->CheckedRuns();
                outcome.allocationFaults = static_cast<uint32_t>(allocationCheck->Faults().size());
                if (!allocationCheck->Faults().empty())
                    std::snprintf(outcome.firstAllocationFault, sizeof(outcome.firstAllocationFault), "%s",
                                  allocationCheck->Faults().front().c_str());
            }
            outcome.reorderedBlocks = g_scheduleWatch.reorderedBlocks;
            outcome.brokenBlocks = g_scheduleWatch.brokenBlocks;
            std::snprintf(outcome.brokenDependence, sizeof(outcome.brokenDependence), "%s", g_scheduleWatch.firstBroken.c_str());
            m_shared = outcome;
            std::fflush(stdout);
            EndChild();
        }
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child)
            return "no process";
        if (IsOutOfTime(status))
            return "hung";
        if (WIFEXITED(status) && WEXITSTATUS(status) == g_cLeakedStatus)
            return "leaked";
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? nullptr : "crashed";
    }

    SOutcome& m_shared;
    const SWEEP_MODE m_mode;
    std::map<RENDER_CORE_FAMILY, SGenerationTally> m_generations;
    std::vector<double> m_times;
    size_t m_total = 0;
    size_t m_passed = 0;
    size_t m_crashed = 0;
    size_t m_reorderedBlocks = 0;
    size_t m_brokenBlocks = 0;
    size_t m_checkedRuns = 0;
    size_t m_faultedFiles = 0;
    size_t m_countedPrograms = 0;
    size_t m_largestEnd = 0;
    size_t m_underReportingFiles = 0;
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
    SWEEP_MODE mode = SWEEP_MODE::KERNELS;
    int argument = 1;
    for (; argument + 1 < argumentCount; ++argument)
    {
        if (std::strcmp(arguments[argument], "--print-il") == 0)
            mode = SWEEP_MODE::PRINT_IL;
        else if (std::strcmp(arguments[argument], "--prepare") == 0)
            mode = SWEEP_MODE::PREPARE;
        else if (std::strcmp(arguments[argument], "--general-allocator") == 0)
            g_usesGeneralAllocator = true;
        else if (std::strcmp(arguments[argument], "--compare") == 0)
            g_compares = true;
        else if (std::strcmp(arguments[argument], "--list") == 0)
            g_listsRefusals = true;
        else if (std::strcmp(arguments[argument], "--sizes") == 0)
            g_measuresSizes = true;
        else if (std::strcmp(arguments[argument], "--sizes-per-file") == 0)
            g_listsKernelSizes = true;
        else if (std::strcmp(arguments[argument], "--every-width") == 0)
            g_compilesEveryWidth = true;
        else if (std::strcmp(arguments[argument], "--check-schedule") == 0)
            g_checksSchedule = true;
        else if (std::strcmp(arguments[argument], "--check-allocation") == 0)
            g_checksAllocation = true;
        else if (std::strcmp(arguments[argument], "--check-register-count") == 0)
            g_checksRegisterCount = true;
        else if (std::strcmp(arguments[argument], "--seed") == 0 && argument + 2 < argumentCount)
            g_seed = static_cast<uint32_t>(std::strtoul(arguments[++argument], nullptr, 10));
        else if (std::strcmp(arguments[argument], "--edge-values") == 0)
            g_drawsEdgeValues = true;
        else if (std::strcmp(arguments[argument], "--zeros") == 0)
            g_startsWithZeros = true;
        else if (std::strcmp(arguments[argument], "--sampler-states") == 0)
            g_drawsSamplerStates = true;
        else if (std::strcmp(arguments[argument], "--samples") == 0 && argument + 2 < argumentCount)
            g_sampleCount = std::max<uint32_t>(1, static_cast<uint32_t>(std::strtoul(arguments[++argument], nullptr, 10)));
        else if (std::strcmp(arguments[argument], "--as-model-5-1") == 0)
            g_rewritesWithRanges = true;
        else if (std::strcmp(arguments[argument], "--wide-ranges") == 0)
            g_rangeForm = RANGE_FORM::WIDE;
        else if (std::strcmp(arguments[argument], "--option") == 0 && argument + 2 < argumentCount)
            g_switchedOnOptions.push_back(static_cast<OPTION>(std::strtoul(arguments[++argument], nullptr, 10)));
        else if (std::strcmp(arguments[argument], "--without-option") == 0 && argument + 2 < argumentCount)
            g_switchedOffOptions.push_back(static_cast<OPTION>(std::strtoul(arguments[++argument], nullptr, 10)));
        else
            break;
    }
    if (argument + 1 != argumentCount)
    {
        std::fprintf(stderr, "Usage: sweep [--prepare | --print-il] [--general-allocator] [--compare] [--list] [--sizes] "
                             "[--sizes-per-file] [--every-width] [--check-schedule] [--check-allocation] "
                             "[--check-register-count] [--seed <number>] "
                             "[--edge-values] [--zeros] [--sampler-states] [--samples <count>] [--as-model-5-1 [--wide-ranges]] "
                             "[--option "
                             "<number>]... [--without-option <number>]... "
                             "<folder>\n");
        return 2;
    }
    if (g_checksSchedule)
        SetScheduleObserver(&g_scheduleWatch);
    const char* folder = arguments[argumentCount - 1];
    std::error_code error;
    const std::vector<fs::path> files = ListFiles(folder, error);
    void* shared = mmap(nullptr, sizeof(SOutcome), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (error || shared == MAP_FAILED)
    {
        std::fprintf(stderr, "%s: %s\n", folder, error ? error.message().c_str() : std::strerror(errno));
        return 2;
    }

    CSweep sweep(*new (shared) SOutcome, mode);
    for (const fs::path& file : files)
        sweep.AddFile(file);
    return sweep.Summarize() ? 0 : 1;
}
