// An empty shader of one stage, with a compiler context and a driver that compiles nothing.
#pragma once

#include "tests/compiler/output/fake_driver.h"
#include "tests/support/compiler/test_compiler.h"

namespace TARN::Test
{

using USAGE = SHADER_USAGE;
using MASK = SHADER_MASK;
using FAMILY = RENDER_CORE_FAMILY;

inline constexpr OPTIMIZER_LEVEL g_cLevel = OPTIMIZER_LEVEL::LEVEL_2;

template <class Stage, class Results>
struct SCompile
{
    using Driver = CFakeDriver<Results>;

    explicit SCompile(FAMILY family, CLIENT client = CLIENT::D3D10) : compiler(MakeTestCompiler(family, client))
    {
        Driver::s_script = [](Driver&) {};
    }

    void MeasureSomeThreads()
    {
        SInstrumentationBlock block;
        block.mode = INSTRUMENTATION_MODE::ONE_REGISTER;
        block.selectsThreads = 1;
        shader->SetInstrumentationBlock(block);
    }

    CRefPtr<CShaderCompiler> compiler;
    CRefPtr<Stage> shader = MakeTestShader<Stage>(*compiler);
};

} // namespace TARN::Test
