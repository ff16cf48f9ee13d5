// What the tests of the vertex drivers and of the choice between them share.
#pragma once

#include "compiler/shader/stages/vertex_shader.h"
#include "compiler/target/register_layout.h"
#include "drivers/vertex/vertex_driver.h"
#include "il/indexed_temporary_decl.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "regalloc/simd_maps/simd_vertex_register_map.h"
#include "regalloc/vec4_maps/vec4_vertex_register_map.h"
#include "tests/drivers/payload_bindings.h"
#include "tests/drivers/urb_messages.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/frontends/d3d10_assembler.h"
#include "tests/support/frontends/d3d9_assembler.h"
#include "tests/support/il/text/il_text.h"
#include "tests/support/kernel/kernel_check.h"
#include "tests/support/model/threads/kernel_model.h"
#include "translate/stages/vertex/vertex_simd_translator.h"
#include "translate/stages/vertex/vertex_vec4_translator.h"

#include <tarn/output_records.h>

#include <string>
#include <vector>

namespace TARN
{
namespace
{

using Test::AssembleD3D9;
using Test::CompileKernel;
using Test::SCheckedShader;
using Test::SKernelCheck;

} // namespace
} // namespace TARN
