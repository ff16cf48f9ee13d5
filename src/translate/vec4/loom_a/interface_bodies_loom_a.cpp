// The bodies of interface functions on the vec4 path, which a call through an interface's function table reaches: the
// record of where a body starts, and the branch that ends it.
#include "ir/kinds/flow/call_instruction.h"
#include "translate/vec4/loom_a/vec4_translator_loom_a.h"

#include <tarn/shader_instruction.h>

namespace TARN
{

ErrorCode CVec4TranslatorLoomA::TranslateLabelledCall(const CShaderInstruction& il, CIRInstructionList& block)
{
    CRefPtr<CIRCallInstructionBranching> made;
    TARN_TRY(CreateCallInstruction(made, block.Pool(), IR_OPCODE::LABEL_BODY, GetPlatform(), GetExecutionWidth(),
                                   GetVec4RegisterMap().GetRowCount(), il.GetLabel()));
    return block.AppendInstruction(std::move(made));
}

ErrorCode CVec4TranslatorLoomA::TranslateInterfaceBodyReturn(const CShaderInstruction& /*il*/, CIRInstructionList& block)
{
    CRefPtr<CIRCallInstructionBranching> made;
    TARN_TRY(CreateCallInstruction(made, block.Pool(), IR_OPCODE::RETURN_BODY, GetPlatform(), GetExecutionWidth(),
                                   GetVec4RegisterMap().GetRowCount(), 0));
    // Only LoomB branches through a register that holds the distance to the body's end.
    if (GetPlatform().renderCoreFamily != RENDER_CORE_FAMILY::LOOM_B && made->GetDestinationCount() != 0)
        made->RemoveDestination(0);
    made->SetSourceImmediate(0, 0);
    made->SetNoMask();
    return block.AppendInstruction(std::move(made));
}

} // namespace TARN
