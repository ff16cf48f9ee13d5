// Translators of the vec4 generations for the tests of their classes.
#pragma once

#include "regalloc/vec4_maps/vec4_vertex_register_map.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/compiler/test_target.h"
#include "tests/support/failed_check.h"
#include "tests/support/il/text/il_text.h"
#include "tests/support/ir/ir_printer.h"
#include "tests/translate/test_translators.h"
#include "tests/translate/vec4/vec4_handler_bench.h"
#include "tests/translate/vec4/vec4_register_names.h"
#include "translate/vec4/loom_a/register_tokens.h"

#include "compiler/shader/stages/vertex_shader.h"
#include "compiler/target/client.h"
#include "compiler/target/register_layout.h"
#include "compiler/target/stage_binding_info.h"
#include "ir/kinds/flow/loop_instruction.h"
#include "ir/kinds/sync/barrier_instruction.h"
#include "ir/kinds/vec4_compare/vec4_select_instruction.h"
#include "ir/lowering/sample_positions.h"
#include "translate/sample_positions.h"
#include "translate/vec4/loom_d/vec4_translator_loom_d.h"

#include <tarn/shader_instruction.h>

namespace TARN
{

/// LoomA with the first level's operand translators, for the handlers of its own that build on them.
using CLoomAOnFirstLevelOperands = TARN::Test::CFirstLevelOperands<CVec4TranslatorLoomA>;

inline std::vector<IR_OPCODE> OpcodesOf(const CIRInstructionList& block)
{
    std::vector<IR_OPCODE> opcodes;
    for (const CIRInstruction& instruction : block)
        opcodes.push_back(instruction.Opcode());
    return opcodes;
}

} // namespace TARN
