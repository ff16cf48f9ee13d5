#include "compiler/shader/stages/vertex_shader.h"
#include "ilpasses/rewrite.h"
#include "tests/support/compiler/test_compiler.h"

namespace TARN
{
namespace
{

using IL::Temp;

TEST(Preparation, AnEmptyShaderIsLeftAlone)
{
    const auto compiler = MakeTestCompiler();
    const auto shader = MakeTestShader<CVertexShader>(*compiler);
    EXPECT_TRUE(compiler->PrepareShader(*shader).Succeeded());
    EXPECT_FALSE(shader->GetSwitches().isBuilt);
    EXPECT_FALSE(shader->IsFinal());
}

TEST(Preparation, AnInvalidShaderStopsIt)
{
    const auto compiler = MakeTestCompiler();
    const auto shader = MakeTestShader<CVertexShader>(*compiler);
    shader->SetOptionOverride();
    CILEmitter emit(*shader);
    emit.Mov(Temp(9), IL::Imm(0));
    EXPECT_EQ(compiler->PrepareShader(*shader).word, ErrorCode::Failed().word);
    EXPECT_FALSE(shader->IsFinal());
    EXPECT_FALSE(shader->GetSwitches().IsOn(SWITCH::FUSE_MAD));
}

} // namespace
} // namespace TARN
