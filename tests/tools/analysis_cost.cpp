// Measures how the cost of building a function's flow graph and solving its liveness grows with its length.
//
// Each program repeats one piece of code: a few instructions, a conditional with an else, and a loop with a break and a
// continue, on registers of its own and two that run through the whole program, so that live sets grow with the program as
// they do in real ones. For each length the best of several runs is printed, for construction (blocks, edges, orders and both
// dominator trees) and for liveness, with the ratio of the longest program to the shortest; the two lengths take turns.
//
//     analysis_cost [runs] [short length] [long length]
#include "optimizer/analysis/liveness/liveness_pass.h"
#include "tests/support/ir/ir_program.h"
#include "tests/support/ir/repeated_piece_program.h"
#include "tests/support/tools/tool_arguments.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

namespace
{

using namespace TARN;
using Clock = std::chrono::steady_clock;

struct SCost
{
    double construction = 1e300;
    double liveness = 1e300;
};

bool Measure(const std::string& text, uint32_t registerCount, SCost& cost)
{
    CIRProgram program;
    CRefPtr<CShaderFunction> function = CShaderFunction::Create(FUNCTION_KIND::MAIN, 0, nullptr, SHADER_VERSION_TYPE{});
    CRefPtr<CFunctionRecord> record = MakeRef<CFunctionRecord>(program.program, function.Get());
    if (!record || !program.program.FunctionRecords().Append(record))
        return false;
    CRefPtr<CFlowGraph> graph;
    if (!CFlowGraph::Create(program.pool, program.target.GetPlatform(), program.target.GetWorkarounds(), program.program,
                            record.Get(), graph)
             .Succeeded())
        return false;
    record->SetFlowGraph(graph);
    CIRInstructionList list(program.pool);
    if (!ParseIRInstructions(text, program.pool, program.target.GetPlatform(), list).Succeeded())
        return false;

    const Clock::time_point start = Clock::now();
    const bool isBuilt = graph->BuildFlowGraph(list, *program.chains, true).Succeeded() &&
                         graph->ComputeDominators().Succeeded() && graph->ComputePostDominators().Succeeded();
    const Clock::time_point built = Clock::now();
    CLivenessPass liveness(program.program, 1, false);
    const bool isSolved = isBuilt && liveness.Run(registerCount, {}).Succeeded();
    const Clock::time_point solved = Clock::now();
    cost.construction = std::min(cost.construction, std::chrono::duration<double, std::micro>(built - start).count());
    cost.liveness = std::min(cost.liveness, std::chrono::duration<double, std::micro>(solved - built).count());
    return isSolved;
}

} // namespace

int main(int argumentCount, char** arguments)
{
    uint32_t runs = 9;
    uint32_t lengths[2] = {1000, 16000};
    if (const std::optional<int> stop = Test::ReadToolNumbers(
            argumentCount, arguments, {{"runs", runs}, {"short length", lengths[0]}, {"long length", lengths[1]}}))
        return *stop;
    SCost costs[2];
    std::string texts[2];
    uint32_t registerCounts[2] = {};
    for (uint32_t which = 0; which < 2; ++which)
        texts[which] = Test::MakeRepeatedPieceProgram(lengths[which], registerCounts[which]);
    // The lengths take turns, so that a change in the machine's load falls on both.
    for (uint32_t run = 0; run < runs; ++run)
    {
        for (uint32_t which = 0; which < 2; ++which)
        {
            if (!Measure(texts[which], registerCounts[which], costs[which]))
            {
                std::printf("the program of %u instructions failed\n", lengths[which]);
                return 1;
            }
        }
    }
    for (uint32_t which = 0; which < 2; ++which)
        std::printf("%6u instructions: construction %10.1f us, liveness %10.1f us, both %10.1f us\n", lengths[which],
                    costs[which].construction, costs[which].liveness, costs[which].construction + costs[which].liveness);
    const auto ratio = [&](double SCost::*part) { return costs[1].*part / costs[0].*part; };
    std::printf("ratio: construction %.1f, liveness %.1f, both %.1f\n", ratio(&SCost::construction), ratio(&SCost::liveness),
                (costs[1].construction + costs[1].liveness) / (costs[0].construction + costs[0].liveness));
    return 0;
}
