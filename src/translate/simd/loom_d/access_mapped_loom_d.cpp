// LoomD's check of an access's mapping status: the status word is a mask with a bit for each lane whose access was
// mapped whole, which becomes a flag that selects all ones in every written channel, zero elsewhere.
#include "ir/temporaries/emit_scope.h"
#include "translate/simd/loom_a/sampling/sampling_loom_a.h"
#include "translate/simd/loom_d/simd_translator_loom_d.h"

#include <tarn/shader_instruction.h>

namespace TARN
{

ErrorCode CSimdTranslatorLoomD::TranslateCheckAccessMapped(const CShaderInstruction& il, CIRInstructionList& block)
{
    if (il.GetOpcode() != IL_OPCODE::CHECK_ACCESS_MAPPED || il.GetSourceCount() != 1 || il.GetDestinationCount() != 1)
        return TARN_FAIL("not a check of an access's mapping status");
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    const uint32_t instances = GetSimdRegisterMap().GetInstanceCount();
    CTemporary destination(scope);
    CTemporary predicate(scope, {.components = 1, .rows = 1});
    CTemporary status(scope, {.components = 1});
    CTemporary mapped(scope, {.components = 1, .instances = instances, .rows = 1, .isPrivate = true});
    TARN_TRY(PrepareDestination(0, destination, &predicate));
    TARN_TRY(LoadSourceComponent(0, 0, status));

    mapped.AllocateRegisters();
    TARN_TRY(EmitIndirectRead(COperandRef(mapped), g_cAllLanes, SOperandRecord(status)));
    const auto mask = static_cast<uint8_t>(il.GetDestinationRegister(0).writeMask);
    TARN_TRY(
        EmitMov(COperandRef::InitWithSwizzleByte(destination, mask), {}, SOperandRecord::InitImmediateBits(0), IR_TYPE::U32));
    COperandRef whole = COperandRef::InitWithSwizzleByte(destination, mask);
    whole.predicate = &mapped;
    TARN_TRY(EmitMov(whole, {}, SOperandRecord::InitImmediateBits(UINT32_MAX), IR_TYPE::U32));
    TARN_TRY(StoreDestination(destination));
    return scope.Status();
}

} // namespace TARN
