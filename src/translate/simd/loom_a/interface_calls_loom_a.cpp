// The bodies of interface functions, which a call through an interface's function table reaches: the record of where a
// body starts, and the branch that ends it.
#include "translate/simd/loom_a/simd_translator_loom_a.h"

#include "ir/kinds/flow/call_instruction.h"

#include <tarn/shader_instruction.h>

namespace TARN
{

ErrorCode CSimdTranslatorLoomA::TranslateLabelBranch(const CShaderInstruction& il, CIRInstructionList& block)
{
    CRefPtr<CIRCallInstructionBranching> made;
    TARN_TRY(CreateCallInstruction(made, block.Pool(), IR_OPCODE::LABEL_BODY, GetPlatform(), GetSimdWidth(),
                                   GetSimdRegisterMap().GetRowCount(), il.GetLabel()));
    return block.AppendInstruction(std::move(made));
}

ErrorCode CSimdTranslatorLoomA::TranslateUnlabelledBranch(const CShaderInstruction& /*il*/, CIRInstructionList& block)
{
    CRefPtr<CIRCallInstructionBranching> made;
    TARN_TRY(CreateCallInstruction(made, block.Pool(), IR_OPCODE::RETURN_BODY, GetPlatform(), GetSimdWidth(), 0, 0));
    // Only LoomB branches through a register that holds the distance to the body's end.
    if (GetPlatform().renderCoreFamily != RENDER_CORE_FAMILY::LOOM_B && made->GetDestinationCount() != 0)
        made->RemoveDestination(0);
    made->SetSourceImmediate(0, 0);
    made->SetNoMask();
    return block.AppendInstruction(std::move(made));
}

} // namespace TARN
