// The load of one sample of a multisampled resource: a first message fetches the control word of the texel, which the load
// itself then sends after the sample number.
#include "translate/simd/loom_a/sampling/sampling_loom_a.h"

#include <tarn/shader_instruction.h>

namespace TARN
{

// Both messages share one record and the same coordinates, and the second depends on `control`,
// which the first fills. The response lands directly in `result` when the instruction takes it
// unchanged, otherwise in a temporary that a final move reshapes. Both paths end in
// StoreDestination.
ErrorCode CSimdTranslatorLoomA::TranslateMultisampleLoad(const CShaderInstruction& il, CIRInstructionList& block)
{
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    const SShaderSourceRegisterToken& resource = il.GetSourceRegister(1);
    const SShaderDestinationRegisterToken& destination = il.GetDestinationRegister(0);
    // The message's response fills all four channels: a destination that takes only some of them is written by a move.
    const bool isThroughTemporary = resource.swizzle != g_cIdentitySwizzle || il.IsPredicated() || destination.saturate != 0 ||
                                    destination.writeMask != SHADER_MASK::XYZW;

    CTemporary coordinates(scope);
    CTemporary resourceIndex(scope, {.components = 1, .instances = 1, .rows = 1, .hasFixedRegisterFile = true});
    CTemporary sample(scope, {.components = 1});
    CTemporary reserved(scope, {.components = 1, .instances = 1, .rows = 1, .isPrivate = true});
    CTemporary control(scope), result(scope), spare(scope, {.components = 1});
    CTemporary predicate(scope, {.components = 1, .rows = 1});
    TARN_TRY(LoadSource(0, coordinates));
    TARN_TRY(LoadSourceScalar(1, resourceIndex));
    TARN_TRY(LoadSourceComponent(2, 3, sample));
    // `reserved` is tied to the register that the map gives for multisampling, before the two
    // messages below take it as their last operand.
    reserved.SetFullRegister(0, 0, 0, GetSimdRegisterMap().GetMultisampleRegister());
    reserved.BindToExistingRegisters(TEMPORARY_BINDING::SHARED);
    TARN_TRY(PrepareDestination(0, result, &predicate));
    SRegisterReference resolved;
    // Skipped once an earlier step has failed, so that the recorded status is not replaced.
    if (scope.IsOk())
        scope.SetStatus(ResolveSourceOperand(il, 1, resolved));

    const SHADER_RESOURCE_TYPE type = GetResourceOperandType(il, resource);
    SSamplerMessageRecord message{.offsets = GetTexelOffsetsOf(il, type), .resourceType = type};
    // The control fetch returns channel x only; the mask is set anew before the load reuses the
    // record.
    message.destinationMask = 0x1;
    TARN_TRY(EmitMessage(IR_OPCODE::LOAD_MS_CONTROL, COperandRef(control), message, SOperandRecord(coordinates),
                         SOperandRecord(resourceIndex), resource.number, resolved, SOperandRecord(spare),
                         SOperandRecord(reserved)));
    const auto mask = static_cast<uint32_t>(destination.writeMask);
    // On the direct path `mask` is XYZW as well, since a narrower one has already set
    // `isThroughTemporary`.
    message.destinationMask = static_cast<uint8_t>(isThroughTemporary ? g_cAllChannels : mask);
    // `control` serves twice here: the load reads the control word from it and may then overwrite
    // it with the texel. That works because nothing reads the control word after this message.
    const COperandRef loaded = isThroughTemporary ? COperandRef(control) : COperandRef::InitWithSwizzleByte(result, mask);
    TARN_TRY(EmitMultisampleLoad(IR_OPCODE::LOAD_TEXEL_MS, loaded, message, SOperandRecord(sample), SOperandRecord(control),
                                 SOperandRecord(coordinates), SOperandRecord(resourceIndex), resolved, SOperandRecord(reserved)));
    // The swizzle of the resource operand picks channels of the response, so it can be applied
    // only now that all four have arrived.
    if (isThroughTemporary)
        TARN_TRY(EmitMov(DestinationOf(il, 0, result), {}, SOperandRecord(&control, static_cast<uint8_t>(resource.swizzle)),
                         IR_TYPE::F32));
    return StoreDestination(result);
}

} // namespace TARN
