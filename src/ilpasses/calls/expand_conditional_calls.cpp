// No later stage knows a conditional call.
#include "ilpasses/passes.h"
#include "ilpasses/rewrite.h"

namespace TARN
{

// Turns each CALL_IF into a plain CALL between an IF and an END_IF. The IF takes over the operand
// and the zero test of the original, so the call is made on the same condition; every other
// instruction is copied unchanged.
ErrorCode ExpandConditionalCalls(CShader& shader)
{
    return RewriteFunctions(shader, [](SRewrite& rewrite) {
        for (const CShaderInstruction* instruction : rewrite.input.Instructions())
        {
            rewrite.SetOrigin(*instruction);
            if (instruction->GetOpcode() != IL_OPCODE::CALL_IF)
            {
                rewrite.emit.Copy(*instruction);
                continue;
            }
            rewrite.emit.If(IL::SourceOf(*instruction, 0), instruction->GetHeader().zeroTest);
            rewrite.emit(IL::Op(IL_OPCODE::CALL).Label(instruction->GetLabel()));
            rewrite.emit.EndIf();
            rewrite.changed = true;
        }
        return ErrorCode::Ok();
    });
}

} // namespace TARN
