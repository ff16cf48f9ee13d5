// The loop markers of LoomC's unstructured loops, placed between the labels and hooks that the stage layer gives, and the
// step of the address register to the second patch of a dual-patch thread.
#include "ir/kinds/flow/loop_instruction.h"
#include "ir/kinds/stage/stage_moves.h"
#include "translate/simd/loom_c/simd_translator_loom_c.h"

namespace TARN
{

// Opens a loop. Label A is placed after the loop instruction, and EndLoop in EmitLoopControl55
// names it as its target, so a further pass starts behind the loop instruction and doesn't run it
// again.
ErrorCode CSimdTranslatorLoomC::EmitLoopControl54(uint8_t mode, CIRInstructionList& block)
{
    TARN_TRY(FlowHookA());
    TARN_TRY(FlowHookC());
    CRefPtr<CIRLoopInstruction> loop;
    TARN_TRY(Ir(block).Width(GetSimdWidth()).Rows(GetSimdRegisterMap().GetRowCount()).Loop(&loop));
    loop->SetLoopTag(mode);
    return PlaceLabel(GetFlowLabelA(block), block);
}

// Closes the loop that EmitLoopControl54 opened. Labels D and B stand before the EndLoop and label
// C behind it; EmitLoopControl58 relies on these places for its breaks.
ErrorCode CSimdTranslatorLoomC::EmitLoopControl55(CIRInstructionList& block)
{
    TARN_TRY(PlaceLabel(GetFlowLabelD(block), block));
    TARN_TRY(PlaceLabel(GetFlowLabelB(block), block));
    TARN_TRY(Ir(block).Width(GetSimdWidth()).Rows(GetSimdRegisterMap().GetRowCount()).EndLoop(GetFlowLabelA(block)));
    TARN_TRY(PlaceLabel(GetFlowLabelC(block), block));
    TARN_TRY(FlowHookD());
    return FlowHookB();
}

// The jump goes to label D, just ahead of the EndLoop. With `usesLabel` the second label is C,
// just past it, and `value` is ignored.
ErrorCode CSimdTranslatorLoomC::EmitLoopControl58(CIRInstructionList& block, uint32_t value, bool usesLabel)
{
    const uint32_t jump = GetFlowLabelD(block);
    const uint32_t update = usesLabel ? GetFlowLabelC(block) : value;
    return Ir(block).Width(GetSimdWidth()).Rows(GetSimdRegisterMap().GetRowCount()).Break(jump, update);
}

ErrorCode CSimdTranslatorLoomC::OffsetAddressToSecondPatch(CIRInstructionList& block)
{
    CSimdRegisterMap& map = GetSimdRegisterMap();
    const uint32_t address = map.GetAddressRegister(0, 0);
    CRefPtr<CIRDualPatchCopyInstruction> made;
    TARN_TRY(CreateDualPatchCopyInstruction(made, block.Pool(), IR_OPCODE::DUAL_PATCH_OFFSET_SECOND_HALF, GetSimdWidth(),
                                            map.GetRowCount()));
    // Source and destination are the same register, so the old address is lost and each call steps
    // it again.
    made->SetDestinationRegister(0, address);
    made->Source(0).SetRegister(address);
    return block.AppendInstruction(CIRInstructionRef(made));
}

} // namespace TARN
