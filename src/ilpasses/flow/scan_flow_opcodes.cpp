// One look at the program, so that it does not pay for the passes that have nothing to do in it.
#include "il/opcode_properties.h"
#include "ilpasses/flow/relative_operand.h"
#include "ilpasses/flow/short_conditional.h"
#include "ilpasses/passes.h"
#include "ilpasses/rewrite.h"

#include <bitset>

namespace TARN
{

ErrorCode ScanFlowOpcodes(CShader& shader, SPassGuards& guards)
{
    using enum IL_OPCODE;

    std::bitset<g_cILOpcodeCount> present;
    bool hasPredicationCandidate = false;
    bool hasRelativeOperand = false;
    TARN_TRY(ForEachInstruction(shader, [&](const CShaderInstruction& instruction) {
        if (IsKnownOpcode(instruction.GetOpcode()))
            present[static_cast<size_t>(instruction.GetOpcode())] = true;
        hasPredicationCandidate |= IsPredicationCandidate(instruction);
        hasRelativeOperand |= FindRelativeOperand(shader, instruction).has_value();
        return ErrorCode::Ok();
    }));

    const auto hasAny = [&](auto... opcodes) { return (present[static_cast<size_t>(opcodes)] || ...); };
    const bool hasBlocks = hasAny(IF_CMP_F32, IF_CMP_I32, IF_CMP_U32, IF, LOOP, SWITCH, WHILE, DO, UNTIL, COUNTED_LOOP);
    guards.expandConditionalCalls &= hasAny(CALL_IF);
    guards.lowerNestedReturns &= hasAny(LABEL, RETURN, RETURN_IF, LABEL_BODY, RETURN_BODY, RETURN_BODY_IF);
    // A conditional call is a plain one by the time that the depth is limited.
    guards.lowerCalls &= hasAny(CALL, CALL_IF, CALL_INTERFACE);
    guards.optimizeLoops &= hasAny(LOOP, COUNTED_LOOP);
    guards.expandSwitches &= hasAny(SWITCH);
    guards.simplifySwitches &= hasAny(SWITCH);
    guards.removeEmptyIfElse &= hasBlocks;
    guards.inlineSubroutines &= hasAny(CALL, CALL_IF, CALL_INTERFACE);
    guards.convertSubroutines &= hasAny(CALL);
    guards.foldKnownConditions &= hasBlocks;
    guards.expandPrintf &= hasAny(PRINTF);
    guards.lowerDoLoopContinues &= hasAny(CONTINUE, CONTINUE_IF);
    guards.expandRelativeIndices &= hasRelativeOperand && shader.GetVersion() == SHADER_VERSION_TYPE::VERSION_5;
    if (!hasPredicationCandidate || shader.GetProgramData().hasPredication)
        guards.predicationBlockLimit = 0;
    return ErrorCode::Ok();
}

} // namespace TARN
