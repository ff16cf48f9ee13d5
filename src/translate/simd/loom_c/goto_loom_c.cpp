// LoomC's per-lane jumps: GOTO, GOTO_IF and the JOIN that they target. A jump names its target by the label of the IL
// instruction; the stage layer keeps the label of the place that lanes jump to and that of the place where they rejoin.
// Lanes that jump wait at the rejoin point for those that did not.
#include "ir/kinds/flow/loop_instruction.h"
#include "translate/simd/loom_c/simd_translator_loom_c.h"

#include <tarn/shader_instruction.h>

namespace TARN
{
namespace
{

/// The keys under which the stage layer keeps an IL label's target and rejoin point.
constexpr uint32_t g_cJumpTargetKey = 0;
constexpr uint32_t g_cRejoinKey = 1;

} // namespace

ErrorCode CSimdTranslatorLoomC::TakeFreshLabel(uint32_t& label)
{
    TARN_TRY(PushBranchLabel());
    label = GetBranchLabel();
    return PopBranchLabel();
}

ErrorCode CSimdTranslatorLoomC::EmitJoinAtLabel(uint32_t label, CIRInstructionList& block)
{
    uint32_t rejoin = 0;
    TARN_TRY(MapStageLabelKey(label, g_cRejoinKey, rejoin));
    uint32_t next = 0;
    TARN_TRY(TakeFreshLabel(next));
    TARN_TRY(EmitLabel(rejoin, block));
    TARN_TRY(Ir(block).Width(GetLaneCount()).Rows(GetSimdRegisterMap().GetRowCount()).Join(next));
    return EmitLabel(next, block);
}

ErrorCode CSimdTranslatorLoomC::EmitConditionalGoto(uint32_t flag, uint32_t label, CIRInstructionList& block)
{
    // A target placed already lies behind: the jump says so, and the lanes rejoin right after it.
    const bool isPlaced = IsStageLabelKeyDefined(label);
    uint32_t target = 0;
    TARN_TRY(MapStageLabelKey(label, g_cJumpTargetKey, target));
    uint32_t next = 0;
    TARN_TRY(TakeFreshLabel(next));
    const CIRBuilder ir = Ir(block).Width(GetLaneCount()).Rows(GetSimdRegisterMap().GetRowCount());
    CRefPtr<CIRLoopInstruction> jump;
    TARN_TRY(ir.Predicate(IRFlag(flag)).Goto(next, target, &jump));
    jump->SetJumpControl(isPlaced);
    if (!isPlaced)
        return ErrorCode::Ok();
    uint32_t rejoin = 0;
    TARN_TRY(TakeFreshLabel(rejoin));
    TARN_TRY(EmitLabel(rejoin, block));
    TARN_TRY(ir.Join(rejoin));
    return EmitLabel(rejoin, block);
}

ErrorCode CSimdTranslatorLoomC::EmitGoto(uint32_t label, CIRInstructionList& block)
{
    const bool isPlaced = IsStageLabelKeyDefined(label);
    uint32_t target = 0;
    TARN_TRY(MapStageLabelKey(label, g_cJumpTargetKey, target));
    uint32_t next = 0;
    TARN_TRY(TakeFreshLabel(next));
    CRefPtr<CIRLoopInstruction> jump;
    TARN_TRY(Ir(block).Width(GetLaneCount()).Rows(GetSimdRegisterMap().GetRowCount()).Goto(next, target, &jump));
    jump->SetJumpControl(isPlaced);
    TARN_TRY(EmitLabel(next, block));
    // The label after the jump's own is numbered, as the rejoin's sequence of every jump numbers one.
    uint32_t unused = 0;
    TARN_TRY(TakeFreshLabel(unused));
    return EmitJoinAtLabel(label, block);
}

ErrorCode CSimdTranslatorLoomC::TranslateJoin(const CShaderInstruction& il, CIRInstructionList& block)
{
    return EmitJoinAtLabel(il.GetLabel(), block);
}

ErrorCode CSimdTranslatorLoomC::TranslateGoto(const CShaderInstruction& il, CIRInstructionList& block)
{
    const uint32_t label = il.GetLabel();
    const bool isDirect = IsStageLabelKeyDefined(label);
    CSimdRegisterMap& map = GetSimdRegisterMap();
    const uint32_t instances = map.GetInstanceCount();
    const auto compareEachInstance = [&](IR_OPCODE opcode, IL_COMPARISON condition, auto first, auto second) -> ErrorCode {
        for (uint32_t instance = 0; instance < instances; ++instance)
            TARN_TRY(Ir(block)
                         .At(InstanceLanes(instance))
                         .Condition(condition)
                         .Compare(opcode, IRFlag(map.GetFlagRegister(0, instance)), first(instance), second(instance)));
        // Thirty-two lanes jump on one flag.
        return instances == 2 ? JoinFlagRegisters(block) : ErrorCode::Ok();
    };

    switch (il.GetHeader().zeroTest)
    {
    case IL_ZERO_TEST::NONE: {
        if (isDirect)
            return EmitGoto(label, block);
        // Every lane: a register compared equal with itself.
        const auto any = [&](uint32_t) { return IRRegister(map.GetCachedRegister1()); };
        TARN_TRY(compareEachInstance(IR_OPCODE::CMP_U32, IL_COMPARISON::EQUAL, any, any));
        return EmitConditionalGoto(map.GetFlagRegister(0, 0), label, block);
    }
    case IL_ZERO_TEST::ZERO:
    case IL_ZERO_TEST::NON_ZERO: {
        uint8_t flags = 0;
        TARN_TRY(LoadSourceChannel(flags, il, 0, 0, block));
        const SShaderSourceRegisterToken& tested = GetSourceToken(il, 0);
        const auto value = [&](uint32_t instance) {
            return IRRegister(map.GetSourceChannelRegister(0, 0, instance))
                .Negated(tested.negate != 0)
                .Absolute(tested.absolute != 0);
        };
        const auto zero = [](uint32_t) { return IRImmediate(0u); };
        const IL_COMPARISON condition =
            il.GetHeader().zeroTest == IL_ZERO_TEST::ZERO ? IL_COMPARISON::EQUAL : IL_COMPARISON::NOT_EQUAL;
        TARN_TRY(compareEachInstance(IR_OPCODE::CMP_I32, condition, value, zero));
        return EmitConditionalGoto(map.GetFlagRegister(0, 0), label, block);
    }
    default: return TARN_FAIL("a jump with a test that no IL opcode has");
    }
}

} // namespace TARN
