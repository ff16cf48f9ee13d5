// A vertex shader made from IL text, for running IL passes on it and checking that it still computes the same.
#pragma once

#include "compiler/shader/stages/vertex_shader.h"
#include "ilpasses/passes.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/il/evaluator/evaluator.h"
#include "tests/support/il/random/random_program.h"
#include "tests/support/il/text/il_text.h"

#include <algorithm>
#include <functional>

namespace TARN::Test
{

/// The shader has v0 to v3, o0 to o7, r0 to r31, cb0, and the arrays r32 and r33 of four elements, and where the text names it
/// the saved-counter array of the random programs. The temporaries that a pass adds start at r34.
class CPassBench
{
public:
    static constexpr uint32_t g_cFirstFreshTemporary = 34;

    /// END is added to the text.
    explicit CPassBench(const std::string& text, CLIENT client = CLIENT::D3D10,
                        SHADER_VERSION_TYPE version = SHADER_VERSION_TYPE::VERSION_4,
                        RENDER_CORE_FAMILY family = RENDER_CORE_FAMILY::LOOM_C)
        : compiler(MakeTestCompiler(family, client)), shader(MakeTestShader<CVertexShader>(*compiler, version))
    {
        for (uint32_t number = 0; number < 4; ++number)
            shader->DeclareInput(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
        for (uint32_t number = 0; number < 8; ++number)
            shader->DeclareOutput(number, number == 0 ? SHADER_USAGE::POSITION : SHADER_USAGE::NONE, 0, SHADER_MASK::XYZW);
        shader->DeclareTemporaryRegisters(g_cFirstFreshTemporary);
        shader->DeclareIndexedTemporaryArray(32, 4);
        shader->DeclareIndexedTemporaryArray(33, 4);
        if (text.find("r" + std::to_string(g_cSavedCounterArray) + "[") != std::string::npos)
            shader->DeclareIndexedTemporaryArray(g_cSavedCounterArray, g_cSavedCounterArrayLength);
        shader->DeclareConstantBufferUsed(0);
        EXPECT_TRUE(AssembleInto(*shader, text + "\nEND").Succeeded()) << text;
    }

    ErrorCode Split() const
    {
        const ErrorCode status = SplitIntoFunctions(*shader);
        return status.Succeeded() ? BuildCallGraph(*shader) : status;
    }

    /// The results for `count` different sets of small integer inputs.
    std::vector<SILResult> Evaluate(uint32_t count = 48) const
    {
        std::vector<SILResult> results;
        SILEnvironment environment;
        for (environment.seed = 1; environment.seed <= count; ++environment.seed)
            results.push_back(EvaluateIL(*shader, environment));
        return results;
    }

    /// The code of all functions, list by list.
    std::string Code() const
    {
        std::string code;
        for (const CShaderFunction& function : shader->Functions())
            code += PrintIL(function.GetInstructionList());
        return code;
    }

    CShaderFunction& Main() const { return *shader->GetFirstFunction(); }
    CShaderFunction& Subroutine(uint32_t label) const { return *shader->FindFunction(FUNCTION_LIST::MAIN, label); }

    CRefPtr<CShaderCompiler> compiler;
    CRefPtr<CVertexShader> shader;
};

inline size_t CountOpcode(const CShaderFunction& function, IL_OPCODE opcode)
{
    return static_cast<size_t>(
        std::ranges::count(function.GetInstructions()->Instructions(), opcode, &CShaderInstruction::GetOpcode));
}

inline void SwitchOnEveryPeephole(CShader& shader)
{
    for (auto which = static_cast<uint32_t>(SWITCH::FUSE_MAD); which <= static_cast<uint32_t>(SWITCH::MARK_RETURN_MOVES); ++which)
        shader.SetCompilerSwitch(static_cast<SWITCH>(which), 1);
}

/// Values of SRewriteCase::after.
inline constexpr const char* g_cUnchanged = "unchanged";
inline constexpr const char* g_cAnyChange = "any change";

struct SRewriteCase
{
    const char* name;
    std::string before;
    std::string after;
};

/// Runs the pass on each case, which has to come out as given and to compute what it did before.
inline void ExpectRewrites(const std::function<ErrorCode(CShader&)>& pass, std::initializer_list<SRewriteCase> cases)
{
    for (const SRewriteCase& rewrite : cases)
    {
        SCOPED_TRACE(rewrite.name);
        const CPassBench bench(rewrite.before);
        const std::vector<SILResult> expected = bench.Evaluate();
        ASSERT_TRUE(bench.Split().Succeeded());
        const std::string original = bench.Code();
        ASSERT_TRUE(pass(*bench.shader).Succeeded());

        if (rewrite.after == g_cAnyChange)
            EXPECT_NE(bench.Code(), original);
        else
            EXPECT_EQ(bench.Code(), rewrite.after == g_cUnchanged ? original : CanonicalIL(rewrite.after));
        EXPECT_TRUE(bench.Evaluate() == expected) << bench.Code();
    }
}

} // namespace TARN::Test
