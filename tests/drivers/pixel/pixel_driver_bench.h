// The pixel driver's fixture of a shader, its state and a target, for the tests of the driver.
#pragma once

#include "compiler/shader/stages/pixel_shader.h"
#include "compiler/target/register_layout.h"
#include "drivers/pixel/pixel_driver.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "regalloc/simd_maps/simd_pixel_register_map.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/frontends/d3d10_assembler.h"
#include "tests/support/frontends/d3d9_assembler.h"
#include "tests/support/kernel/kernel_check.h"
#include "tests/support/model/execution/machine_model.h"
#include "tests/support/model/messages/message_units.h"
#include "tests/support/model/messages/render_target_unit.h"
#include "tests/support/model/threads/kernel_model.h"
#include "translate/stages/pixel/pixel_translator.h"
#include "translate/stages/stage_translators.h"

#include <tarn/shader_input_decl.h>

#include <functional>

namespace TARN::Test
{
namespace
{

using enum RENDER_CORE_FAMILY;
using MODE = SHADER_INTERPOLATION_MODE;

/// A pixel shader and a driver for it that has not compiled.
struct SPixelFixture
{
    explicit SPixelFixture(RENDER_CORE_FAMILY family = LOOM_C, CLIENT client = CLIENT::D3D10) : target(family, client)
    {
        // The workarounds are cleared before the shader is made, so `MakeTestShader` already gets
        // the target without them.
        target.ClearWorkarounds();
        shader = MakeTestShader<CPixelShader>(target);
    }

    // Usage and mask go to the shader, the mode to its input declarations; `number` ties the two,
    // so both calls must be given the same one.
    void Declare(uint32_t number, SHADER_USAGE usage, SHADER_MASK mask, MODE mode)
    {
        shader->DeclareInput(number, usage, mask);
        shader->GetInputDeclarations()->SetInterpolationMode(number, mode);
    }

    // Each call makes a new driver over the fixture's one shader, target and state, so declare
    // inputs and fill in `state` before calling it.
    CRefPtr<CPixelShaderCompileDriver> MakeDriver(SIMD_LEVEL level = SIMD_LEVEL::ALL_WIDTHS)
    {
        // The LoomB class is made for every family, the default LoomC included; the family itself
        // reaches the driver through `target`.
        return MakeRef<CPixelShaderCompileDriverLoomB>(target, *shader, level, state);
    }

    // Declared ahead of `shader`, so it is destroyed after the fixture's reference to the shader
    // is released.
    CTestTarget target;
    CRefPtr<CPixelShader> shader;
    SPixelShaderInputState state = {};
};

} // namespace
} // namespace TARN::Test
