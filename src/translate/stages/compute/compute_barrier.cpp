// IL SYNC in a compute shader: a barrier over the thread group where more than one hardware thread runs it, and the memory
// fences that the flags of the instruction ask for.
#include "compiler/shader/stages/compute_shader.h"
#include "ir/kinds/sync/barrier_instruction.h"
#include "translate/stages/compute/compute_translator_loom_b.h"
#include "translate/stages/stage_layer.h"

#include <tarn/shader_instruction.h>

namespace TARN
{

namespace
{

/// The bits of SYNC's control field.
enum SYNC_FLAG : uint32_t
{
    SYNC_THREAD_GROUP = 1u << 0,
    SYNC_MEMORY_A = 1u << 2,
    SYNC_MEMORY_B = 1u << 3,
    SYNC_COMMIT = 1u << 5,
};
// Both translators test the two bits together, so either one alone asks for the same fences.
constexpr uint32_t g_cSyncMemory = SYNC_MEMORY_A | SYNC_MEMORY_B;

bool IsTypedReturn(SHADER_RESOURCE_RETURN_TYPE type)
{
    // This is a range check, so it depends on the order of the enumerators: a return type outside
    // FLOAT through SINT counts as untyped.
    return type >= SHADER_RESOURCE_RETURN_TYPE::FLOAT && type <= SHADER_RESOURCE_RETURN_TYPE::SINT;
}

} // namespace

// Divides the invocations of the group by the lanes of one hardware thread, rounding up. A group
// of variable size yields 0 with a success code, so a caller must not read 0 as a real count.
ErrorCode CComputeShaderTranslatorLoomA::CountHardwareThreads(uint32_t& threads) const
{
    threads = 0;
    const SComputeShaderData& data = GetComputeShader().GetComputeData();
    if (data.isGroupSizeVariable)
        return ErrorCode::Ok();
    const uint32_t invocations = data.groupSize[0] * data.groupSize[1] * data.groupSize[2];
    const uint32_t lanes = GetComputeRegisterMap().GetInstanceCount() * GetExecutionWidth();
    TARN_REQUIRE(invocations != 0 && (lanes == 8 || lanes == 16 || lanes == 32));
    // With 16 lanes, 8 x 8 x 1 invocations give (64 + 15) / 16 = 4 threads, and 10 invocations
    // give 25 / 16 = 1.
    threads = (invocations + lanes - 1) / lanes;
    return ErrorCode::Ok();
}

// The first step of both TranslateBarrier versions. It appends the instruction whatever the flags
// are and hands it back through barrier, so that the caller can still set fences on it.
ErrorCode CComputeShaderTranslatorLoomA::AppendGroupBarrier(const CShaderInstruction& il, CIRInstructionList& block,
                                                            bool countsThreadsAlways,
                                                            CRefPtr<CIRBarrierInstructionLoomA>& barrier)
{
    TARN_REQUIRE(il.GetOpcode() == IL_OPCODE::SYNC);
    const uint32_t flags = il.GetHeader().control;
    uint32_t threads = 0;
    if (countsThreadsAlways || (flags & SYNC_THREAD_GROUP))
        TARN_TRY(CountHardwareThreads(threads));

    CSimdRegisterMapCompute& map = GetComputeRegisterMap();
    const uint32_t barrierId = map.GetAddressRegister(0, 0);
    // The id has to be loaded before the barrier instruction, which takes the address register as
    // its source.
    TARN_TRY(GetSimdTranslator()->LoadBarrierId(il, block, 0));
    TARN_TRY(CIRBuilder(block, GetPlatform(), &GetWorkarounds())
                 .Width(8)
                 .Rows(map.GetRowCount())
                 .Barrier(IR_OPCODE::SYNC, {IRRegister(barrierId)}, &barrier));
    const bool isVariable = GetComputeShader().GetComputeData().isGroupSizeVariable;
    // A single thread has no other to wait for. A variable size leaves threads at 0, so it is
    // tested separately and gets the gateway barrier.
    if ((flags & SYNC_THREAD_GROUP) && (isVariable || threads > 1))
        barrier->SetGatewayBarrier(true);
    return ErrorCode::Ok();
}

ErrorCode CComputeShaderTranslatorLoomA::TranslateBarrier(const CShaderInstruction& il, CIRInstructionList& block)
{
    const uint32_t flags = il.GetHeader().control;
    CRefPtr<CIRBarrierInstructionLoomA> barrier;
    TARN_TRY(AppendGroupBarrier(il, block, false, barrier));

    // Typed views go through the render cache, untyped ones through the data cache: fence what the views need.
    if (flags & g_cSyncMemory)
    {
        // Each declared view clears one of the two, so the loop can stop once both are false,
        // which selects both fences and the commit. With no declared view both stay true and the
        // first branch applies.
        bool isAllTyped = true;
        bool isNoneTyped = true;
        const CShaderResourceDecl* views = GetComputeShader().GetViewDeclarations();
        for (uint32_t view = 0; HasDeclarations(views) && view <= views->GetMaxNumber() && (isAllTyped || isNoneTyped); ++view)
        {
            if (!views->IsDeclared(view))
                continue;
            const bool isTyped = IsTypedReturn(GetViewReturnType(view));
            isAllTyped = isAllTyped && isTyped;
            isNoneTyped = isNoneTyped && !isTyped;
        }
        if (isAllTyped)
            barrier->SetRenderCacheFence(true);
        else if (isNoneTyped)
            barrier->SetDataCacheFence(true);
        else
        {
            barrier->SetRenderCacheFence(true);
            barrier->SetDataCacheFence(true);
            barrier->SetFenceCommit(true);
        }
    }
    return ErrorCode::Ok();
}

// Return types play no part here: one declared view is enough for the fence. The commit follows
// its own flag, whether or not a memory fence was asked for.
ErrorCode CComputeShaderTranslatorLoomB::TranslateBarrier(const CShaderInstruction& il, CIRInstructionList& block)
{
    const uint32_t flags = il.GetHeader().control;
    CRefPtr<CIRBarrierInstructionLoomA> barrier;
    TARN_TRY(AppendGroupBarrier(il, block, false, barrier));

    // From LoomB on every view is fenced through the data cache.
    const CShaderResourceDecl* views = GetComputeShader().GetViewDeclarations();
    if ((flags & g_cSyncMemory) && HasDeclarations(views))
        barrier->SetDataCacheFence(true);
    if (flags & SYNC_COMMIT)
        barrier->SetFenceCommit(true);
    return ErrorCode::Ok();
}

} // namespace TARN
