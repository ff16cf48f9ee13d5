// What the LoomB pixel class changes: barriers that fence without looking at the views, and the narrowing of the payload
// mask to the lane's sample, which the later pixel classes share.
#include "compiler/shader/stages/pixel_shader.h"
#include "ir/kinds/pixel/interpolation_instruction.h"
#include "ir/kinds/sync/barrier_instruction.h"
#include "translate/stages/pixel/pixel_translator.h"

#include <tarn/shader_binding_decl.h>

namespace TARN
{

namespace
{

/// The synchronisation flag above those that the IL names: a fence that completes before the thread goes on.
constexpr uint32_t g_cSyncCommittedFence = 0x20;

} // namespace

ErrorCode CPixelShaderTranslatorLoomB::TranslateBarrier(const CShaderInstruction& il, uint32_t argument,
                                                        CIRInstructionList& block)
{
    const CShaderResourceDecl* views = GetPixelShader().GetViewDeclarations();
    if (!views || views->GetCount() == 0)
        return ErrorCode::Ok();

    CRefPtr<CIRBarrierInstructionLoomA> barrier;
    TARN_TRY(InstanceIr(block, 0).Width(8).Barrier(IR_OPCODE::SYNC, {IRRegister(GetPixelRegisterMap().GetHeaderRegister())},
                                                   &barrier));
    const uint32_t fence = il.GetHeader().control;
    if (fence == g_cSyncGlobalViews || fence == g_cOrderedAccess)
    {
        barrier->SetDataCacheFence(true);
        barrier->SetConditionalSend(fence == g_cOrderedAccess);
        barrier->SetFenceCommit(argument != 0);
    }
    if (fence & g_cSyncCommittedFence)
    {
        barrier->SetDataCacheFence(true);
        barrier->SetFenceCommit(true);
        GetPixelShader().GetProgramData().hasPixelCommittedFence = true;
    }
    return ErrorCode::Ok();
}

ErrorCode CPixelShaderTranslatorLoomB::PixelStageHookD(CIRInstructionList&, bool)
{
    // UNBUILT: the spin-wait loop that waits for the centroid coordinates, which needs the SIMD path's loop emitters
    return TARN_FAIL("the spin-wait loop of the centroid coordinates");
}

ErrorCode CPixelShaderTranslatorLoomB::EmitSpecialOutputValue(CIRInstructionList& block)
{
    const SPixelShaderData& pixel = PixelData();
    const bool runsPerSample = pixel.declaresSampleRateInput || pixel.hasSampleInterpolation || pixel.readsRenderTargets ||
                               GetInputState().shadesPerSample;
    if (!runsPerSample || GetPixelShader().GetClient() != CLIENT::OPENGL)
        return ErrorCode::Ok();

    CSimdRegisterMapPixel& map = GetPixelRegisterMap();
    // From LoomC on the payload carries the sample indices; before, they are worked out from the header.
    const bool hasPayloadIndices = GetPlatform().renderCoreFamily >= RENDER_CORE_FAMILY::LOOM_C;
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
    {
        const uint32_t half = GetPayloadHalf(instance);
        const uint32_t sample = map.GetInterpolatedValueRegister(0, instance);
        const uint32_t one = map.GetWorkingRegister(0, 0, instance);
        for (uint32_t row = 1; row < 2; ++row)
        {
            (void)map.GetInterpolatedValueRegister(0, instance, row);
            (void)map.GetWorkingRegister(0, 0, instance, row);
        }
        // The input coverage, which the shader reads as its coverage-mask register.
        const uint32_t mask = map.GetFile37Register(instance, 0);
        const CIRBuilder ir = InstanceIr(block, instance);

        CRefPtr<CIRInterpolationInstruction> message;
        const IR_OPCODE opcode = hasPayloadIndices ? IR_OPCODE::SAMPLE_INDEX_FROM_PAYLOAD : IR_OPCODE::SAMPLE_INDEX_FROM_HEADER;
        TARN_TRY(
            CreateInterpolationInstruction(message, block.Pool(), opcode, GetPlatform(), GetExecutionWidth(), map.GetRowCount()));
        message->SetChannelGroup(InstanceChannelGroup(instance, GetExecutionWidth()));
        TARN_TRY(CIRDestination(IRRegister(sample)).Fill(*message, 0));
        if (hasPayloadIndices)
            TARN_TRY(CIRSource(IRRegister(map.GetHalfRegister(CSimdRegisterMapPixel::HALF_TABLE::SAMPLE_INDICES, half)))
                         .Fill(*message, 0));
        else
        {
            TARN_TRY(CIRSource(IRRegister(map.GetSamplePatternRegister())).Fill(*message, 0));
            TARN_TRY(CIRSource(IRRegister(map.GetHeaderRegister())).Fill(*message, 1));
        }
        TARN_TRY(ir.Insert(message));

        // The lane's bit of the coverage: 1 << sample.
        TARN_TRY(ir.Mov(IRRegister(one).Typed(IR_TYPE::U32), IRImmediate(1u)));
        TARN_TRY(ir.Alu(IR_OPCODE::SHL, IRRegister(sample), IRRegister(one), IRRegister(sample)));
        TARN_TRY(ir.Alu(IR_OPCODE::AND, IRRegister(mask), IRRegister(sample), IRRegister(mask)));
    }
    return ErrorCode::Ok();
}

} // namespace TARN
