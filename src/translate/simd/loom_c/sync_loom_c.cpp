// LoomC's barrier of the stages that leave SYNC to the SIMD path: a gateway barrier with a data-cache fence where the shader
// makes its threads wait for each other, and, where the instruction asks for it, a fence of the first scope and a flush of
// the sampler's caches.
#include "compiler/shader/shader.h"
#include "ir/kinds/sampler/sampler_instruction.h"
#include "ir/kinds/sync/barrier_instruction.h"
#include "translate/simd/loom_c/simd_translator_loom_c.h"

#include <tarn/shader_instruction.h>

namespace TARN
{

ErrorCode CSimdTranslatorLoomC::TranslateSync(const CShaderInstruction& il, CIRInstructionList& block)
{
    TARN_TRY(RefuseVoteOffCompute(il));
    const CShader* shader = GetShader();
    if (!shader || !shader->SynchronizesThreads())
        return ErrorCode::Ok();

    CSimdRegisterMap& map = GetSimdRegisterMap();
    const uint32_t options = il.GetHeader().control;
    const bool flushesSampler = (options & g_cSyncSamplerFlush) != 0;
    CRefPtr<CIRBarrierInstructionLoomA> barrier;
    TARN_TRY(
        Ir(block).Width(8).Rows(map.GetRowCount()).Barrier(IR_OPCODE::SYNC, {IRRegister(map.GetBarrierRegister())}, &barrier));
    barrier->SetGatewayBarrier(true);
    barrier->SetDataCacheFence(true);
    if (!flushesSampler)
        return ErrorCode::Ok();
    barrier->SetFenceMode(true, false, false, false);

    // The flush sends the barrier's payload and answers in four registers, which the waiting move reads.
    constexpr uint32_t cResponseRegisters = 4;
    SSamplerRequest flush{.opcode = IR_OPCODE::SAMPLER_FLUSH};
    flush.width = 32;
    flush.registerCount = cResponseRegisters;
    flush.requestFlags = g_cAllChannels;
    flush.shaderStage = shader->GetStage();
    return Ir(block)
        .Width(32)
        .Rows(cResponseRegisters)
        .Sample(flush, {IRRegister(map.GetFenceRegister())}, {IRRegister(map.GetBarrierRegister())});
}

} // namespace TARN
