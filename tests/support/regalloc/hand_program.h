// Programs written by hand for the allocators' tests, in the text of the IR program fixture:
//
//     CIRProgram ir;
//     BuildHandProgram({"r32 = ; r34 = r32 ; store r34", {{32, 2}, {34, 2}}}, ir);
//
// Every value is one register unless `rows` says otherwise. A line with one source whose value has the destination's rows
// is a copy; `f<n>` names flag n, and a branch's condition reads the flag that it names (`if L1 f8`) or else the random
// programs' condition flag. Registers below the random programs' payload count are the payload, as the register map of
// CreateHandRegisterMap binds it.
#pragma once

#include "regalloc/vec4_maps/vec4_vertex_register_map.h"
#include "tests/support/ir/ir_program.h"

#include <map>
#include <string>
#include <vector>

namespace TARN::Test
{

struct SHandProgram
{
    std::string text;
    std::map<uint32_t, uint32_t> rows = {};
};

void BuildHandProgram(const SHandProgram& hand, CIRProgram& ir);
[[nodiscard]] ErrorCode CreateHandRegisterMap(CRefPtr<CVec4RegisterMapVertex>& map);

/// A program of splits and combines, with what coalescing joins in it and the parts that it leaves to move, worked out by
/// hand: a part joins its source where the source dies there and where its range has room for the other at that offset.
struct SElementCoalescingCase
{
    const char* what;
    SHandProgram program;
    uint32_t joined;
    uint32_t partsLeft;
};
const std::vector<SElementCoalescingCase>& ElementCoalescingCases();
/// The parts of splits and combines whose source and destination registers differ: the moves that their lowering makes.
uint32_t CountMovedParts(CIRProgram& ir);

} // namespace TARN::Test
