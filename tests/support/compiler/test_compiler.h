// A compiler context for any generation and client, and empty shaders that belong to it.
#pragma once

#include "compiler/shader/shader.h"
#include "compiler/shader_compiler.h"
#include "tests/support/compiler/test_target.h"

namespace TARN
{

/// Empty when the context cannot be created.
inline CRefPtr<CShaderCompiler> MakeTestCompiler(const PLATFORM_STR& platform, const _STarnAdapterInfo& adapter,
                                                 CLIENT client = CLIENT::D3D10,
                                                 const SBindingTableLayoutRecord& layouts = MakeLayoutRecord())
{
    CShaderCompiler* compiler = nullptr;
    const bool isCreated = CreateShaderCompiler(client, platform, adapter, layouts, nullptr, compiler);
    EXPECT_EQ(isCreated, compiler != nullptr);
    return CRefPtr<CShaderCompiler>::Adopt(compiler);
}

inline CRefPtr<CShaderCompiler> MakeTestCompiler(RENDER_CORE_FAMILY family = RENDER_CORE_FAMILY::LOOM_C,
                                                 CLIENT client = CLIENT::D3D10)
{
    return MakeTestCompiler(MakePlatform(family), MakeAdapterInfo(family), client);
}

/// `Stage` is one of the six stage classes. The shader must not outlive its target.
template <class Stage>
CRefPtr<Stage> MakeTestShader(CTarget& target, SHADER_VERSION_TYPE version = SHADER_VERSION_TYPE::VERSION_4)
{
    return Stage::Create(&target, SStageBindingInfo::FromStageLayout(MakeStageLayout()), version);
}

} // namespace TARN
