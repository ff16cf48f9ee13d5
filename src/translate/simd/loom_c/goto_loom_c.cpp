// LoomC's per-lane jumps: GOTO, GOTO_IF and the JOIN that they target. The stage layer keeps one label for each IL label,
// placed at its JOIN. A jump to a target ahead parks the lanes that take it at the target and goes on with the others; the
// flow graph later points it, for when no lane goes on, at the next place ahead where lanes rejoin. A jump back is marked:
// the lanes that stay park at a rejoin point just after it, and the thread goes back with the others.
#include "ir/kinds/flow/loop_instruction.h"
#include "translate/simd/loom_c/simd_translator_loom_c.h"

#include <tarn/shader_instruction.h>

namespace TARN
{

ErrorCode CSimdTranslatorLoomC::TakeFreshLabel(uint32_t& label)
{
    TARN_TRY(PushBranchLabel());
    label = GetBranchLabel();
    return PopBranchLabel();
}

ErrorCode CSimdTranslatorLoomC::EmitRejoin(uint32_t label, CIRInstructionList& block)
{
    uint32_t next = 0;
    TARN_TRY(TakeFreshLabel(next));
    TARN_TRY(EmitLabel(label, block));
    TARN_TRY(Ir(block).Width(GetLaneCount()).Rows(GetSimdRegisterMap().GetRowCount()).Join(next));
    return EmitLabel(next, block);
}

ErrorCode CSimdTranslatorLoomC::EmitForwardJump(uint32_t flag, uint32_t target, CIRInstructionList& block)
{
    uint32_t next = 0;
    TARN_TRY(TakeFreshLabel(next));
    TARN_TRY(Ir(block).Width(GetLaneCount()).Rows(GetSimdRegisterMap().GetRowCount()).Predicate(IRFlag(flag)).Goto(next, target));
    return EmitLabel(next, block);
}

ErrorCode CSimdTranslatorLoomC::EmitBackwardJump(std::optional<uint32_t> flag, uint32_t target, CIRInstructionList& block)
{
    uint32_t rejoin = 0;
    TARN_TRY(TakeFreshLabel(rejoin));
    CIRBuilder ir = Ir(block).Width(GetLaneCount()).Rows(GetSimdRegisterMap().GetRowCount());
    if (flag)
        ir = ir.Predicate(IRFlag(*flag));
    CRefPtr<CIRLoopInstruction> jump;
    TARN_TRY(ir.Goto(rejoin, target, &jump));
    jump->SetJumpControl(true);
    return EmitRejoin(rejoin, block);
}

ErrorCode CSimdTranslatorLoomC::TranslateJoin(const CShaderInstruction& il, CIRInstructionList& block)
{
    uint32_t label = 0;
    TARN_TRY(MapStageLabelKey(il.GetLabel(), true, label));
    return EmitRejoin(label, block);
}

ErrorCode CSimdTranslatorLoomC::TranslateGoto(const CShaderInstruction& il, CIRInstructionList& block)
{
    const bool isBehind = IsStageLabelKeyDefined(il.GetLabel());
    uint32_t target = 0;
    TARN_TRY(MapStageLabelKey(il.GetLabel(), false, target));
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
    const uint32_t flag = map.GetFlagRegister(0, 0);

    switch (il.GetHeader().zeroTest)
    {
    case IL_ZERO_TEST::NONE: {
        if (isBehind)
            return EmitBackwardJump(std::nullopt, target, block);
        // Every lane: a register compared equal with itself.
        const auto any = [&](uint32_t) { return IRRegister(map.GetCachedRegister1()); };
        TARN_TRY(compareEachInstance(IR_OPCODE::CMP_U32, IL_COMPARISON::EQUAL, any, any));
        return EmitForwardJump(flag, target, block);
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
        return isBehind ? EmitBackwardJump(flag, target, block) : EmitForwardJump(flag, target, block);
    }
    default: return TARN_FAIL("a jump with a test that no IL opcode has");
    }
}

} // namespace TARN
