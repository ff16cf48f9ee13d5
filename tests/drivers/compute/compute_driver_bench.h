// The compute driver's fixture of a shader and a target whose thread capacity a test chooses, for the tests of the driver.
#pragma once

#include "compiler/shader/stages/compute_shader.h"
#include "drivers/compute/compute_driver.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/frontends/d3d10_assembler.h"
#include "tests/support/il/text/il_text.h"
#include "tests/support/kernel/kernel_check.h"
#include "tests/support/model/execution/machine_model.h"
#include "tests/support/model/messages/message_units.h"
#include "tests/support/model/threads/kernel_model.h"
#include "translate/stages/compute/compute_translator.h"
#include "translate/stages/stage_translators.h"

#include <tarn/d3d10.h>

#include <cstring>
#include <functional>
#include <string>

namespace TARN::Test
{
namespace
{

using enum RENDER_CORE_FAMILY;

/// A compute shader of a target whose thread capacity a test chooses.
struct SComputeFixture
{
    explicit SComputeFixture(RENDER_CORE_FAMILY family, uint32_t capacity = 64, CLIENT client = CLIENT::D3D10)
        : target(family, client)
    {
        target.Capabilities().threadsPerUnit = capacity;
        target.Capabilities().minUnitsPerSubslice = 1;
        shader = MakeTestShader<CComputeShader>(target);
    }

    /// The driver of the target's generation, not run.
    CRefPtr<CComputeShaderCompileDriver> MakeDriver()
    {
        switch (target.GetRenderCoreFamily())
        {
        case LOOM_A: return MakeRef<CComputeShaderCompileDriver>(target, *shader, dispatch);
        case LOOM_B: return MakeRef<CComputeShaderCompileDriverLoomB>(target, *shader, dispatch);
        case LOOM_C: return MakeRef<CComputeShaderCompileDriverLoomC>(target, *shader, dispatch);
        default: return MakeRef<CComputeShaderCompileDriverLoomD>(target, *shader, dispatch);
        }
    }

    CTestTarget target;
    CRefPtr<CComputeShader> shader;
    SComputeDispatchRecord dispatch = {};
};

} // namespace
} // namespace TARN::Test
