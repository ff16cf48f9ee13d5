#include "ilpasses/rewrite.h"

#include "compiler/shader/stages/vertex_shader.h"
#include "tests/support/compiler/test_compiler.h"

#include <vector>

namespace TARN
{
namespace
{

using Lengths = std::vector<uint32_t>;

/// Functions 0, 2 and 1, in the order of their lists, of one instruction each.
class Rewrite : public testing::Test
{
protected:
    Rewrite()
    {
        uint32_t id = 0;
        for (const FUNCTION_KIND kind : {FUNCTION_KIND::MAIN, FUNCTION_KIND::BODY, FUNCTION_KIND::SUBROUTINE})
        {
            const auto function = CShaderFunction::Create(kind, id++, nullptr, shader->GetVersion());
            CILEmitter emit(function->GetInstructionList());
            emit(IL_OPCODE::RETURN);
            EXPECT_TRUE(shader->AddFunction(*function).Succeeded());
        }
    }

    Lengths GetLengths() const
    {
        Lengths lengths;
        for (const CShaderFunction& function : shader->Functions())
            lengths.push_back(function.GetInstructionList().GetCount());
        return lengths;
    }

    CTestTarget target;
    CRefPtr<CVertexShader> shader = MakeTestShader<CVertexShader>(target);
};

TEST_F(Rewrite, InstallsOnlyWhatTheWorkerAsksFor)
{
    bool changed = true;
    const auto installsBody = [](SRewrite& rewrite) {
        rewrite.installsAlways = rewrite.function->GetKind() == FUNCTION_KIND::BODY;
        return ErrorCode::Ok();
    };
    ASSERT_TRUE(RewriteFunctions(*shader, installsBody, &changed).Succeeded());
    EXPECT_FALSE(changed);
    EXPECT_EQ(GetLengths(), (Lengths{1, 1, 0}));
}

TEST_F(Rewrite, AFailedEmissionKeepsEarlierResultsAndTheRestOfTheProgram)
{
    const auto failsInSubroutine = [](SRewrite& rewrite) {
        rewrite.changed = true;
        if (rewrite.function->GetKind() == FUNCTION_KIND::SUBROUTINE)
            rewrite.emit(IL_OPCODE::MOV, IL::Temp(0));
        return ErrorCode::Ok();
    };
    EXPECT_FALSE(RewriteFunctions(*shader, failsInSubroutine).Succeeded());
    EXPECT_EQ(GetLengths(), (Lengths{0, 1, 1}));
}

} // namespace
} // namespace TARN
