// The loop markers of LoomC's unstructured loops, placed between the labels and hooks that the stage layer gives.
#include "ir/kinds/flow/loop_instruction.h"
#include "translate/simd/loom_c/simd_translator_loom_c.h"

namespace TARN
{

ErrorCode CSimdTranslatorLoomC::EmitLoopControl54(uint8_t mode, CIRInstructionList& block)
{
    TARN_TRY(FlowHookA());
    TARN_TRY(FlowHookC());
    CRefPtr<CIRLoopInstruction> loop;
    TARN_TRY(Ir(block).Width(GetSimdWidth()).Rows(GetSimdRegisterMap().GetRowCount()).Loop(&loop));
    loop->SetLoopTag(mode);
    return PlaceLabel(GetFlowLabelA(block), block);
}

ErrorCode CSimdTranslatorLoomC::EmitLoopControl55(CIRInstructionList& block)
{
    TARN_TRY(PlaceLabel(GetFlowLabelD(block), block));
    TARN_TRY(PlaceLabel(GetFlowLabelB(block), block));
    TARN_TRY(Ir(block).Width(GetSimdWidth()).Rows(GetSimdRegisterMap().GetRowCount()).EndLoop(GetFlowLabelA(block)));
    TARN_TRY(PlaceLabel(GetFlowLabelC(block), block));
    TARN_TRY(FlowHookD());
    return FlowHookB();
}

ErrorCode CSimdTranslatorLoomC::EmitLoopControl58(CIRInstructionList& block, uint32_t value, bool usesLabel)
{
    const uint32_t jump = GetFlowLabelD(block);
    const uint32_t update = usesLabel ? GetFlowLabelC(block) : value;
    return Ir(block).Width(GetSimdWidth()).Rows(GetSimdRegisterMap().GetRowCount()).Break(jump, update);
}

} // namespace TARN
