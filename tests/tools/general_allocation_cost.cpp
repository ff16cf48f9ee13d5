// Measures how the cost of the general register allocator grows with the length of the program.
//
// Each program repeats one piece of code at sixteen lanes: single values and pairs made from one another, a copy, a
// conditional with an else and a loop, on values of its own and two that run through the whole program, in a budget
// that the piece overflows, so that every length spills alike: each piece sends two of its pairs to memory and the
// second round colours. Every spilled register keeps a scratch slot of its own and a scratch message addresses 4,096 of
// them, so the budget is set for a piece to spill only those eight slots: 512 pieces fit, a program of 21,508
// instructions, and a longer one fails with status 2. A program has as many pieces as fit in the length asked for. For
// each length the best of several runs of the allocation alone is printed, with the ratio of the longest program's time
// to the shortest's.
//
//     general_allocation_cost [runs] [short length] [long length]
#include "ir/kinds/scratch/scratch_instruction.h"
#include "regalloc/general/general_register_allocator.h"
#include "regalloc/vec4_maps/vec4_vertex_register_map.h"
#include "tests/support/failed_check.h"
#include "tests/support/ir/ir_program.h"
#include "tests/support/regalloc/operand_rows.h"
#include "tests/support/tools/tool_arguments.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

namespace
{

using namespace TARN;
using Clock = std::chrono::steady_clock;

constexpr uint32_t g_cPieceValues = 16;
constexpr uint32_t g_cWidthRows = 2;
constexpr uint32_t g_cPayload = 4;
constexpr uint32_t g_cBudget = 38;
/// The flag that every condition reads.
constexpr uint32_t g_cConditionFlag = 7;

/// Value k of piece p; even values are pairs of 64-bit lanes.
uint32_t ValueRegister(uint32_t piece, uint32_t k)
{
    return 64 + (piece * g_cPieceValues + k) * 8;
}

/// Pieces are added while the next one still fits in the length asked for, labels and flow control counted.
std::string MakeProgram(uint32_t length)
{
    std::string text = "r1 = ; r2 = ; r3 = ; ";
    const std::string end = "store r1 r2 r3";
    const auto countInstructions = [](const std::string& lines) {
        return static_cast<uint32_t>(std::count(lines.begin(), lines.end(), ';'));
    };
    uint32_t instructions = countInstructions(text) + 1;
    uint32_t label = 1;
    for (uint32_t piece = 0;; ++piece)
    {
        const auto r = [&](uint32_t k) { return "r" + std::to_string(ValueRegister(piece, k)); };
        const std::string l0 = std::to_string(label++), l1 = std::to_string(label++), head = std::to_string(label++),
                          exit = std::to_string(label++);
        // Twelve values live at once, pairs among them, beside the two that run through.
        std::string lines = r(0) + " = r1 r2 ; ";
        for (uint32_t k = 1; k < 12; ++k)
            lines += r(k) + " = " + r(k - 1) + " r1 ; ";
        lines += r(12) + " = " + r(11) + " ; ";
        lines += "if L" + l0 + " r1 ; " + r(13) + " = " + r(12) + " " + r(3) + " ; else L" + l1 + " ; L" + l0 + ": ; " + r(13) +
                 " = " + r(12) + " " + r(5) + " ; L" + l1 + ": ; endif ; ";
        lines += "loop ; L" + head + ": ; " + r(14) + " = " + r(13) + " " + r(7) + " ; break_if L" + exit + " r1 ; " + r(13) +
                 " = " + r(14) + " " + r(9) + " ; endloop L" + head + " ; L" + exit + ": ; ";
        lines += r(15) + " = " + r(14) + " " + r(13) + " ; ";
        for (uint32_t k = 0; k < 12; ++k)
            lines += "store " + r(k) + " ; ";
        lines += "r1 = " + r(15) + " r1 ; store r1 r2 ; ";
        instructions += countInstructions(lines);
        if (instructions > length)
            break;
        text += lines;
    }
    return text + end;
}

/// The rows of a register's value: pairs for the even values of a piece, one element otherwise.
uint32_t RowsOf(uint32_t number)
{
    if (number < 64)
        return 1;
    const uint32_t k = (number - 64) / 8 % g_cPieceValues;
    return k % 2 == 0 && k < 12 ? 2 * g_cWidthRows : g_cWidthRows;
}

struct SCost
{
    double seconds = 0;
    uint32_t instructions = 0;
    uint32_t spillSlots = 0; ///< the end of the scratch slots that the last run's spilled values took
    SGeneralAllocationStatistics statistics;
};

ErrorCode Measure(uint32_t length, uint32_t runs, SCost& best)
{
    const std::string text = MakeProgram(length);
    best.seconds = 1e30;
    for (uint32_t run = 0; run < runs; ++run)
    {
        CIRProgram program;
        program.AddFunction(text);
        if (!program.status.Succeeded())
            return program.status;
        TARN_TRY(Test::GiveOperandRows(*program.program.FunctionRecords()[0]->GetFlowGraph(),
                                       {.rowsOf = RowsOf, .width = 16, .conditionFlag = g_cConditionFlag}, best.instructions));
        CRefPtr<CVec4RegisterMapVertex> map;
        TARN_TRY(CreateRegisterMap(map, 1u, 1u, 1u, 1u));
        map->SetBase(g_cPayload);
        map->BindUsageRegister(PAYLOAD_USAGE::THREAD_HEADER, 0);
        CRefPtr<CGeneralRegisterAllocator> allocator;
        TARN_TRY(CGeneralRegisterAllocator::Create(nullptr, false, program.target.GetPlatform(), program.program, *map, nullptr,
                                                   allocator));
        const SAllocationRequest request{
            .isFinalAttempt = true, .stage = SHADER_TYPE::PIXEL, .budget = g_cBudget, .secondLimit = 2};
        SAllocationOutcome outcome;
        const Clock::time_point start = Clock::now();
        const ErrorCode status = allocator->Allocate(request, *program.chains, outcome);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        best.spillSlots = map->GetNextSpillSlot();
        TARN_TRY(status);
        best.seconds = std::min(best.seconds, seconds);
        best.statistics = allocator->Statistics();
    }
    return ErrorCode::Ok();
}

} // namespace

int main(int argc, char** argv)
{
    uint32_t runs = 3;
    uint32_t shortLength = 1000;
    uint32_t longLength = 16000;
    if (const std::optional<int> stop =
            Test::ReadToolNumbers(argc, argv, {{"runs", runs}, {"short length", shortLength}, {"long length", longLength}}))
        return *stop;
    SCost costs[2];
    for (uint32_t which = 0; which < 2; ++which)
    {
        const uint32_t length = which == 0 ? shortLength : longLength;
        ClearFailedCheck();
        if (const ErrorCode status = Measure(length, runs, costs[which]); !status.Succeeded())
        {
            std::printf("the program of length %u could not be allocated (status %u, %s)\n", length, status.word,
                        Test::DescribeFailedCheck(GetFirstFailedCheck()).c_str());
            if (costs[which].spillSlots > g_cAddressableScratchSlots)
                std::printf("its spilled values need %u scratch slots, more than the %u that a scratch message addresses\n",
                            costs[which].spillSlots, g_cAddressableScratchSlots);
            return 1;
        }
        const SGeneralAllocationStatistics& statistics = costs[which].statistics;
        std::printf("%6u instructions: %10.3f ms, %u rounds, %u spilled ranges, %u fills, %u stores, %u copies coalesced\n",
                    costs[which].instructions, costs[which].seconds * 1e3, statistics.rounds, statistics.spilledRanges,
                    statistics.fills, statistics.stores, statistics.coalescedCopies);
    }
    std::printf("ratio of the long program's time to the short one's: %.1f\n", costs[1].seconds / costs[0].seconds);
    return 0;
}
