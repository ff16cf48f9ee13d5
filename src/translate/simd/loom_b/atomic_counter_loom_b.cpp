// LoomB's view counters: where the stage record asks for it, the counter is one URB atomic that adds one to, or takes one
// from, the view's counter; otherwise it is counted as on LoomA.
#include "compiler/shader/shader.h"
#include "il/opcode_properties.h"
#include "translate/simd/emit/memory_requests.h"
#include "translate/simd/loom_a/memory/memory_opcodes_loom_a.h"
#include "translate/simd/loom_b/simd_translator_loom_b.h"

#include <tarn/shader_instruction.h>

namespace TARN
{

ErrorCode CSimdTranslatorLoomB::TranslateAtomicCounter(const CShaderInstruction& il, CIRInstructionList& block)
{
    using enum IL_OPCODE;
    const CShader* shader = GetShader();
    if (!shader || shader->GetSamplingFlags() == 0)
        return CSimdTranslatorLoomA::TranslateAtomicCounter(il, block);

    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    scope.UpdateOkBit(!IsViewCounterStep(il));
    CTemporary empty(scope, {.components = 1});
    CTemporary pixelMask(scope, PER_INSTANCE_REGISTER);
    CTemporary predicate(scope, {.components = 1, .rows = 1});
    CTemporary result(scope), view(scope);
    const IR_OPCODE irOpcode =
        il.GetOpcode() == COUNTER_INCREMENT ? IR_OPCODE::COUNTER_INCREMENT_URB : IR_OPCODE::COUNTER_DECREMENT_URB;
    // The message sends no address; its one operand is the step of the counter.
    const SMemoryReadRequest request = CounterReadRequest(il);

    SRegisterReference resolved;
    TARN_TRY(PrepareCounterOperands(il, pixelMask, predicate, result, view, resolved));
    const auto mask = static_cast<uint32_t>(GetDestinationToken(il, 0).writeMask);
    TARN_TRY(EmitMemoryRead(irOpcode, COperandRef::InitWithSwizzleByte(result, mask), request,
                            SOperandRecord::InitImmediateBits(0), SOperandRecord(empty), SOperandRecord::InitImmediateBits(1),
                            SOperandRecord(view), mask, resolved, SOperandRecord(empty), SOperandRecord(empty),
                            SOperandRecord(empty), SOperandRecord(pixelMask)));
    return StoreDestination(result);
}

} // namespace TARN
