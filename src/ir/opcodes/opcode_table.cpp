#include "ir/opcode_table.h"

#include "ir/opcodes/alu_64_rows.h"
#include "ir/opcodes/alu_rows.h"
#include "ir/opcodes/compute_rows.h"
#include "ir/opcodes/memory_rows.h"
#include "ir/opcodes/moves_and_flow_rows.h"
#include "ir/opcodes/pixel_rows.h"
#include "ir/opcodes/sampler_rows.h"
#include "ir/opcodes/stage_and_markers_rows.h"
#include "ir/opcodes/vec4_alu_rows.h"
#include "ir/opcodes/vec4_memory_rows.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <span>

namespace TARN
{
namespace
{

using namespace OpcodeRows;

constexpr uint32_t g_cOpcodeCount = 1186;

/// The runs of rows, one for each file of ir/opcodes, in the order of their numbers.
constexpr std::span<const SIROpcodeRow> g_cRuns[] = {
    g_cMovesAndFlowRows, g_cVec4AluRows, g_cAluRows,     g_cSamplerRows,    g_cMemoryRows,
    g_cAlu64Rows,        g_cPixelRows,   g_cComputeRows, g_cVec4MemoryRows, g_cStageAndMarkerRows,
};

constexpr auto Number(IR_OPCODE opcode)
{
    return static_cast<uint32_t>(opcode);
}

constexpr bool IsInNumberOrder(std::span<const SIROpcodeRow> rows)
{
    return std::ranges::adjacent_find(rows, [](const SIROpcodeRow& row, const SIROpcodeRow& next) {
               return Number(row.opcode) >= Number(next.opcode);
           }) == rows.end();
}

// Each run is in the order of its numbers and starts after the previous one ended, and the runs hold one row for each opcode:
// each enumerator appears once, so the index below finds every opcode's own row.
static_assert(std::ranges::all_of(g_cRuns,
                                  [](std::span<const SIROpcodeRow> run) { return !run.empty() && IsInNumberOrder(run); }));
static_assert(std::ranges::adjacent_find(g_cRuns, [](std::span<const SIROpcodeRow> run, std::span<const SIROpcodeRow> next) {
                  return Number(run.back().opcode) >= Number(next.front().opcode);
              }) == std::end(g_cRuns));
static_assert([] {
    size_t rows = 0;
    for (const std::span<const SIROpcodeRow> run : g_cRuns)
        rows += run.size();
    return rows;
}() == g_cOpcodeCount);
static_assert(g_cRuns[0].front().opcode == LABEL && Number(LABEL) == 0);

/// The rows of all runs, joined in their order.
constexpr auto g_cRows = [] {
    std::array<SIROpcodeRow, g_cOpcodeCount> rows = {};
    auto end = rows.begin();
    for (const std::span<const SIROpcodeRow> run : g_cRuns)
        end = std::ranges::copy(run, end).out;
    return rows;
}();

static_assert(IsInNumberOrder(g_cRows));
static_assert(g_cRows[g_cOpcodeCount - 1].opcode == DUAL_PATCH_OFFSET_SECOND_HALF &&
              Number(NONE) == Number(DUAL_PATCH_OFFSET_SECOND_HALF) + 1);

/// The row of each number, or g_cOpcodeCount for a number that is no opcode.
constexpr auto g_cRowOfNumber = [] {
    std::array<uint16_t, Number(NONE) + 1> rows = {};
    rows.fill(g_cOpcodeCount);
    for (uint16_t row = 0; row < g_cOpcodeCount; ++row)
        rows[Number(g_cRows[row].opcode)] = row;
    return rows;
}();

constexpr SIROpcodeRow g_cNoOpcode = {};

} // namespace

const SIROpcodeRow& GetIROpcodeRow(IR_OPCODE opcode)
{
    if (Number(opcode) > Number(NONE))
        return g_cNoOpcode;
    const uint16_t row = g_cRowOfNumber[Number(opcode)];
    return row < g_cOpcodeCount ? g_cRows[row] : g_cNoOpcode;
}

} // namespace TARN
