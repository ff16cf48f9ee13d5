// Programs written by hand for the allocators' tests, in the text of the IR program fixture:
//
//     CIRProgram ir;
//     BuildHandProgram({"r32 = ; r34 = r32 ; store r34", {{32, 2}, {34, 2}}}, ir);
//
// Every value is one register unless `rows` says otherwise. A line with one source whose value has the destination's rows
// is a copy; a branch's condition reads the random programs' condition flag, and `f<n>` names flag n. Registers below the random
// programs' payload count are the payload, as the register map of CreateHandRegisterMap binds it.
#pragma once

#include "regalloc/vec4_vertex_register_map.h"
#include "tests/support/ir/ir_program.h"

#include <map>
#include <string>

namespace TARN::Test
{

struct SHandProgram
{
    std::string text;
    std::map<uint32_t, uint32_t> rows = {};
};

void BuildHandProgram(const SHandProgram& hand, CIRProgram& ir);
[[nodiscard]] ErrorCode CreateHandRegisterMap(CRefPtr<CVec4RegisterMapVertex>& map);

} // namespace TARN::Test
