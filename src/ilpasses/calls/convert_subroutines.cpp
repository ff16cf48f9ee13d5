// Subroutines become local routines, which have label, call and return opcodes and a function list of their own.
#include "ilpasses/passes.h"
#include "ilpasses/rewrite.h"

namespace TARN
{
namespace
{

using enum IL_OPCODE;

/// With `callsOnly`, the function stays what it is and merely follows its callees.
ErrorCode Convert(SRewrite& rewrite, bool callsOnly)
{
    CShaderFunction& function = *rewrite.function;
    uint32_t label = UINT32_MAX;
    for (const CShaderInstruction* instruction : rewrite.input.Instructions())
    {
        const IL_OPCODE opcode = instruction->GetOpcode();
        const auto become = [&](IL_OPCODE newOpcode, uint32_t newLabel) {
            rewrite.emit(IL::OpOf(*instruction).WithOpcode(newOpcode).Label(newLabel));
            rewrite.changed = true;
        };
        switch (opcode)
        {
        case CALL_IF:
        case RETURN_IF:
        case CALL_INTERFACE:
        case LABEL_BODY:
        case RETURN_BODY:
        case RETURN_BODY_IF: return TARN_FAIL("a call or body that splitting should have removed");
        default: break;
        }

        if (opcode == CALL)
        {
            become(CALL_ROUTINE, instruction->GetLabel());
        }
        else if (opcode == LABEL && !callsOnly)
        {
            label = instruction->GetLabel();
            become(LABEL_ROUTINE, label);
            function.SetKind(FUNCTION_KIND::ROUTINE);
        }
        else if (opcode == RETURN && !callsOnly && function.GetKind() != FUNCTION_KIND::MAIN)
        {
            become(RETURN_ROUTINE, label);
        }
        else
        {
            rewrite.emit.Copy(*instruction);
        }
    }
    return ErrorCode::Ok();
}

} // namespace

ErrorCode ConvertSubroutines(CShader& shader)
{
    TARN_REQUIRE(shader.GetFirstFunction() && !shader.GetFirstFunction()->CallGraph().reachesRecursion);

    // Function bodies are left behind: with interface calls refused, nothing reaches them.
    CArray<CRefPtr<CShaderFunction>> kept;
    for (const FUNCTION_LIST list : {FUNCTION_LIST::MAIN, FUNCTION_LIST::PHASES, FUNCTION_LIST::ROUTINES})
    {
        for (CShaderFunction& function : shader.Functions(list))
        {
            // A subroutine and a routine with the same label could no longer be told apart.
            TARN_REQUIRE(list != FUNCTION_LIST::ROUTINES || !shader.FindFunction(FUNCTION_LIST::MAIN, function.GetId()));
            TARN_TRY_ALLOC(kept.Append(&function));
            TARN_TRY(RewriteFunction(function, [&](SRewrite& rewrite) { return Convert(rewrite, list != FUNCTION_LIST::MAIN); }));
        }
    }

    TARN_TRY(shader.ResetFunctionLists());
    for (const CRefPtr<CShaderFunction>& function : kept)
        TARN_TRY(shader.AddFunction(*function));
    return ErrorCode::Ok();
}

} // namespace TARN
