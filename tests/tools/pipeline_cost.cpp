// Measures how the cost of the optimizer's pipeline grows with the program: translation into flow graphs and a whole run,
// with every pass that is not built yet standing in as one that changes nothing.
//
// Each program repeats one piece of code: a few instructions, a conditional with an else, and a loop with a break and a
// continue, on registers of its own and two that run through the whole program; the general register allocator ends it. For each
// length the best of several runs is printed, with the ratio of the longest program to the shortest.
//
//     pipeline_cost [runs] [short length] [long length]
//     pipeline_cost steps [runs] [short length] [long length]
//
// The steps form also times each step of the pipeline, from the moment it starts to the start of the next (or the run's end),
// and prints for each kind of step the sum over its rows of each row's best time, at both lengths and with their ratio, the
// steps whose time grows most first. Watching the steps makes every clean-up run, also one that would be passed over because
// the clean-up before it removed nothing, so its pipeline figures are a little above those of the plain form.
#include "tests/optimizer/optimizer_fixture.h"
#include "tests/support/ir/repeated_piece_program.h"
#include "tests/support/tools/tool_arguments.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace
{

using namespace TARN;
using Clock = std::chrono::steady_clock;

/// Times the steps of the runs on this thread while it lives: each row's start, and the end of the run.
class CStepTimer final : public CPipelineObserver
{
public:
    CStepTimer() { SetPipelineObserver(this); }
    ~CStepTimer() { SetPipelineObserver(nullptr); }
    CStepTimer(const CStepTimer&) = delete;
    CStepTimer& operator=(const CStepTimer&) = delete;

    void SeeStep(const COptimizer&, const SPipelineArguments&, PIPELINE_STEP step) override
    {
        m_starts.push_back({step, Clock::now()});
    }
    void SeeRunEnd(const COptimizer&, const SPipelineArguments&, const SOptimizerResult&, const ErrorCode&) override
    {
        m_end = Clock::now();
    }
    /// Starts a new run.
    void Clear() { m_starts.clear(); }
    /// Keeps each row's best time over the runs so far; false when the rows differ from the first run's.
    bool KeepBest(std::vector<std::pair<PIPELINE_STEP, double>>& best) const
    {
        const bool isFirst = best.empty();
        if (!isFirst && best.size() != m_starts.size())
            return false;
        for (size_t row = 0; row < m_starts.size(); ++row)
        {
            const Clock::time_point end = row + 1 < m_starts.size() ? m_starts[row + 1].second : m_end;
            const double seconds = std::chrono::duration<double>(end - m_starts[row].second).count();
            if (isFirst)
                best.emplace_back(m_starts[row].first, seconds);
            else if (best[row].first != m_starts[row].first)
                return false;
            else
                best[row].second = std::min(best[row].second, seconds);
        }
        return true;
    }

private:
    std::vector<std::pair<PIPELINE_STEP, Clock::time_point>> m_starts;
    Clock::time_point m_end;
};

/// For each kind of step the sum of its rows' best times in both runs, the fastest-growing first.
void PrintSteps(const std::vector<std::pair<PIPELINE_STEP, double>> (&rows)[2], const uint32_t (&lengths)[2])
{
    struct SKind
    {
        PIPELINE_STEP step;
        uint32_t rows = 0;
        double seconds[2] = {0, 0};
    };
    std::vector<SKind> kinds;
    for (uint32_t index = 0; index < 2; ++index)
    {
        for (const auto& [step, seconds] : rows[index])
        {
            auto kind = std::find_if(kinds.begin(), kinds.end(), [&](const SKind& k) { return k.step == step; });
            if (kind == kinds.end())
                kind = kinds.insert(kinds.end(), SKind{step});
            kind->rows += index == 0;
            kind->seconds[index] += seconds;
        }
    }
    const auto ratio = [](const SKind& kind) { return kind.seconds[0] > 0 ? kind.seconds[1] / kind.seconds[0] : 0.0; };
    std::stable_sort(kinds.begin(), kinds.end(), [&](const SKind& a, const SKind& b) { return ratio(a) > ratio(b); });
    std::printf("%-32s %4s %10s %10s %7s %7s\n", "step", "rows", "short us", "long us", "ratio", "share");
    double total[2] = {0, 0};
    for (const SKind& kind : kinds)
    {
        total[0] += kind.seconds[0];
        total[1] += kind.seconds[1];
    }
    for (const SKind& kind : kinds)
    {
        const std::string name(GetPipelineStepName(kind.step));
        std::printf("%-32s %4u %10.1f %10.1f %7.1f %6.1f%%\n", name.c_str(), kind.rows, kind.seconds[0] * 1e6,
                    kind.seconds[1] * 1e6, ratio(kind), 100 * kind.seconds[1] / total[1]);
    }
    std::printf("%-32s %4s %10.1f %10.1f %7.1f (%u and %u instructions)\n", "sum of the steps", "", total[0] * 1e6,
                total[1] * 1e6, total[1] / total[0], lengths[0], lengths[1]);
}

/// Seconds for creating the optimizer with its def-use chains, and for running its pipeline; false when either fails.
bool Measure(const std::string& text, uint32_t registerCount, double& creation, double& pipeline)
{
    CTestTarget target;
    // Eight lanes, so that the registers of the text's instructions are those of the copies that the pipeline adds.
    CTestTranslator translator(target, 8, false);
    // The text form has no flag definitions: every condition reads one flag, which no general register names, so that the
    // conditions do not leave a flag for each branch live from the start of the program.
    const uint32_t flag = registerCount;
    translator.build = [&](CIRInstructionList& instructions, const PLATFORM_STR& platform) {
        TARN_TRY(ParseIRInstructions(text, instructions.Pool(), platform, instructions));
        for (CIRInstruction& instruction : instructions)
        {
            for (SIROperand& operand : instruction.FlagSources())
            {
                if (operand.IsPresent())
                    operand.SetRegister(flag);
            }
        }
        return ErrorCode::Ok();
    };
    CRefPtr<CSimdRegisterMap> map;
    CRefPtr<COptimizer> optimizer;
    const Clock::time_point start = Clock::now();
    if (!CreateTestOptimizer(target, translator, map, optimizer, registerCount + 1).Succeeded())
        return false;
    // As SSA construction will, before the first clean-up.
    if (!TrackAllInstructions(*optimizer).Succeeded())
        return false;
    const Clock::time_point created = Clock::now();
    // The drivers give the flag file two registers or more.
    const SPipelineArguments arguments = {.budget = 128, .allocatorParameter = 2, .stage = SHADER_TYPE::PIXEL, .simdWidth = 8};
    SOptimizerResult result;
    if (!optimizer->Run(arguments, result).Succeeded())
        return false;
    const Clock::time_point ran = Clock::now();
    creation = std::chrono::duration<double>(created - start).count();
    pipeline = std::chrono::duration<double>(ran - created).count();
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // The word "steps" and the program's name stand as one name before the numbers.
    const bool timesSteps = argc > 1 && std::strcmp(argv[1], "steps") == 0;
    std::vector<const char*> numbers = {timesSteps ? "pipeline_cost steps" : argv[0]};
    numbers.insert(numbers.end(), argv + (timesSteps ? 2 : 1), argv + argc);
    uint32_t runs = 5;
    uint32_t lengths[] = {1000, 16000};
    if (const std::optional<int> stop =
            Test::ReadToolNumbers(static_cast<int>(numbers.size()), numbers.data(),
                                  {{"runs", runs}, {"short length", lengths[0]}, {"long length", lengths[1]}}))
        return *stop;
    std::optional<CStepTimer> timer;
    if (timesSteps)
        timer.emplace();
    std::vector<std::pair<PIPELINE_STEP, double>> steps[2];
    double best[2][2] = {{1e300, 1e300}, {1e300, 1e300}};
    for (uint32_t index = 0; index < 2; ++index)
    {
        uint32_t registerCount = 0;
        const std::string text = Test::MakeRepeatedPieceProgram(lengths[index], registerCount);
        for (uint32_t run = 0; run < runs; ++run)
        {
            double creation = 0;
            double pipeline = 0;
            if (timer)
                timer->Clear();
            if (!Measure(text, registerCount, creation, pipeline))
            {
                std::printf("the pipeline failed at %u instructions\n", lengths[index]);
                return 1;
            }
            if (timer && !timer->KeepBest(steps[index]))
            {
                std::printf("the runs at %u instructions ran different steps\n", lengths[index]);
                return 1;
            }
            best[index][0] = std::min(best[index][0], creation);
            best[index][1] = std::min(best[index][1], pipeline);
        }
        std::printf("%6u instructions: creation %9.3f ms, pipeline %9.3f ms\n", lengths[index], best[index][0] * 1e3,
                    best[index][1] * 1e3);
    }
    std::printf("ratio of the times: creation %.1f, pipeline %.1f (the lengths differ %.1f times)\n", best[1][0] / best[0][0],
                best[1][1] / best[0][1], static_cast<double>(lengths[1]) / lengths[0]);
    if (timer)
        PrintSteps(steps, lengths);
    return 0;
}
