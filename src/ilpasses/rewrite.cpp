#include "ilpasses/rewrite.h"

#include <tarn/shader_decl.h>

namespace TARN
{
namespace
{

/// Leaves `replacement` empty when the old list is to stay.
ErrorCode RunWorker(CShaderFunction* function, CShaderInstructionList& list, CRewriteWorker worker, bool* changed,
                    CRefPtr<CShaderInstructionList>& replacement)
{
    const CRefPtr<CShaderInstructionList> input = &list;
    TARN_TRY(ExpandCompleteList(*input));
    const CRefPtr<CShaderInstructionList> output = CShaderInstructionList::Create(input->GetVersion());
    TARN_TRY_ALLOC(output);

    SRewrite rewrite(function, *input, *output);
    TARN_TRY(worker(rewrite));
    TARN_TRY(rewrite.emit.Status());
    if (rewrite.changed || rewrite.installsAlways)
        replacement = output;
    if (rewrite.changed && changed)
        *changed = true;
    return ErrorCode::Ok();
}

} // namespace

ErrorCode ExpandCompleteList(CShaderInstructionList& list)
{
    TARN_TRY(list.Expand());
    for (const CShaderInstruction* instruction : list.Instructions())
        TARN_REQUIRE(instruction);
    return ErrorCode::Ok();
}

ErrorCode RewriteFunction(CShaderFunction& function, CRewriteWorker worker, bool* changed)
{
    CRefPtr<CShaderInstructionList> replacement;
    TARN_TRY(RunWorker(&function, function.GetInstructionList(), worker, changed, replacement));
    if (replacement)
        function.SetInstructions(*replacement);
    return ErrorCode::Ok();
}

ErrorCode RewriteMainList(CShader& shader, CRewriteWorker worker, bool* changed)
{
    CRefPtr<CShaderInstructionList> replacement;
    TARN_TRY(RunWorker(nullptr, shader.GetMainList(), worker, changed, replacement));
    if (replacement)
        shader.SetMainList(*replacement);
    return ErrorCode::Ok();
}

ErrorCode RewriteFunctions(CShader& shader, CRewriteWorker worker, bool* changed)
{
    if (changed)
        *changed = false;
    return ForEachFunction(shader, [&](CShaderFunction& function) { return RewriteFunction(function, worker, changed); });
}

ErrorCode RewriteFunctionsUntilStable(CShader& shader, CRewriteWorker worker)
{
    return ForEachFunction(shader, [&](CShaderFunction& function) {
        for (bool changed = true; std::exchange(changed, false);)
            TARN_TRY(RewriteFunction(function, worker, &changed));
        return ErrorCode::Ok();
    });
}

uint32_t DeclareFreshTemporary(CShader& shader)
{
    const uint32_t number = shader.GetTemporaryDeclarations()->GetMaxNumber() + 1;
    shader.DeclareTemporaryRegister(number);
    return number;
}

} // namespace TARN
