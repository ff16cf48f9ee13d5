// The pixel stage of LoomC and the newest core, and of LoomD, which changes a few of its operations again.
#include "compiler/shader/stages/pixel_shader.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "ir/kinds/pixel/interpolation_instruction.h"
#include "ir/kinds/sampler/sampler_instruction.h"
#include "ir/kinds/sync/barrier_instruction.h"
#include "translate/stages/pixel/pixel_translator.h"
#include "translate/stages/stage_layer.h"

#include <tarn/shader_binding_decl.h>
#include <tarn/shader_tokens.h>

namespace TARN
{

namespace
{

/// Outputs that a SIMD8 program of one instance keeps in registers even when they are indexed: four per output.
constexpr uint32_t g_cRegisterHeldOutputComponents = 32;

} // namespace

bool CPixelShaderTranslatorLoomC::KeepsOutputInMemory(uint32_t output) const
{
    if (!IsOutputIndexed(output))
        return false;
    CSimdRegisterMapPixel& map = GetPixelRegisterMap();
    const bool isSmall =
        map.GetInstanceCount() == 1 && map.GetRowCount() == 1 && 4 * GetOutputCount() <= g_cRegisterHeldOutputComponents;
    return !isSmall;
}

ErrorCode CPixelShaderTranslatorLoomC::EmitRenderTargetWrites(CIRInstructionList& block, bool isEarlyOut)
{
    // The working table is the source-channel table. A write that reads the output registers in place binds its slots to
    // them, and the translation goes on after it: the instructions after an early-out write, and every routine translated
    // after the main function. Their sources would then be copied into the output registers and overwrite them.
    CSimdRegisterMapPixel& map = GetPixelRegisterMap();
    const CSimdRegisterMap::SourceChannelTable sourceChannels = map.GetSourceChannels();
    const ErrorCode status = CPixelShaderTranslatorLoomB::EmitRenderTargetWrites(block, isEarlyOut);
    map.RestoreSourceChannels(sourceChannels);
    return status;
}

ErrorCode CPixelShaderTranslatorLoomC::LoadElementToWorkingTable(CIRInstructionList& block, WORKING_SOURCE source,
                                                                 uint32_t element, uint32_t component, uint32_t slot,
                                                                 uint32_t slotComponent)
{
    TARN_REQUIRE(source == WORKING_SOURCE::INPUT || source == WORKING_SOURCE::OUTPUT || source == WORKING_SOURCE::STENCIL);
    if (source == WORKING_SOURCE::OUTPUT && !KeepsOutputInMemory(element))
    {
        // With nothing that copies the outputs elsewhere and no recursion that could rewrite them after the shader's
        // end, the write reads the output registers themselves.
        const SShaderProgramData& program = GetPixelShader().GetProgramData();
        const bool copiesOutputs = program.hasClipCullOutput || program.hasRenderTargetArrayIndexOutput ||
                                   program.hasViewportIndexOutput || program.hasInvariantOutput;
        if (!copiesOutputs && !GetPixelShader().HasFlaggedSubFunction())
        {
            CSimdRegisterMapPixel& map = GetPixelRegisterMap();
            for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
                map.SetWorkingRegister(slot, slotComponent, instance,
                                       map.GetThirdTableElementRegister(element, component, instance, 0));
            return ErrorCode::Ok();
        }
    }
    return CPixelShaderTranslatorLoomB::LoadElementToWorkingTable(block, source, element, component, slot, slotComponent);
}

ErrorCode CPixelShaderTranslatorLoomC::TranslateBarrier(const CShaderInstruction& il, uint32_t argument,
                                                        CIRInstructionList& block)
{
    const CShaderResourceDecl* views = GetPixelShader().GetViewDeclarations();
    if (!HasDeclarations(views))
        return ErrorCode::Ok();

    const uint32_t options = il.GetHeader().control;
    CRefPtr<CIRBarrierInstructionLoomA> barrier;
    TARN_TRY(CIRBuilder(block, GetPlatform(), &GetWorkarounds())
                 .Width(8)
                 .Rows(GetPixelRegisterMap().GetRowCount())
                 .Barrier(IR_OPCODE::SYNC, {IRRegister(GetPixelRegisterMap().GetHeaderRegister())}, &barrier));
    if (options == g_cSyncGlobalViews || options == g_cOrderedAccess)
    {
        barrier->SetDataCacheFence(true);
        if (options == g_cOrderedAccess)
            barrier->SetConditionalSend(true);
        barrier->SetFenceCommit(argument != 0);
    }
    if ((options & g_cSyncSamplerFlush) == 0)
        return ErrorCode::Ok();
    barrier->SetFenceCommit(true);
    barrier->SetDataCacheFence(true);
    barrier->SetFenceMode(true, false, false, false);
    return EmitSamplerFlush(il, block);
}

ErrorCode CPixelShaderTranslatorLoomC::EmitSamplerFlush(const CShaderInstruction& il, CIRInstructionList& block)
{
    TARN_TRY(TARN_CHECK((il.GetHeader().control & g_cSyncSamplerFlush) != 0));
    SSamplerRequest flush{.opcode = IR_OPCODE::SAMPLER_FLUSH};
    flush.shaderStage = SHADER_TYPE::PIXEL;
    // The flush answers in four registers, which the waiting move reads.
    constexpr uint32_t cResponseRegisters = 4;
    return CIRBuilder(block, GetPlatform(), &GetWorkarounds())
        .Width(32)
        .Rows(cResponseRegisters)
        .Sample(flush, {}, {IRRegister(GetPixelRegisterMap().GetHeaderRegister())});
}

ErrorCode CPixelShaderTranslatorLoomC::EmitPayloadSampleIndex(CIRInstructionList& block, uint32_t instance, uint32_t target)
{
    CSimdRegisterMapPixel& map = GetPixelRegisterMap();
    CRefPtr<CIRInterpolationInstruction> spread;
    TARN_TRY(CreateInterpolationInstruction(spread, block.Pool(), IR_OPCODE::SAMPLE_INDEX_FROM_PAYLOAD, GetPlatform(),
                                            GetExecutionWidth(), map.GetRowCount()));
    spread->SetChannelGroup(InstanceChannelGroup(instance, GetExecutionWidth()));
    // A program of two sixteen-lane instances marks its spreads apart from those of the narrower programs.
    spread->SetParameter(map.GetSimdMode() == SIMD_MODE::SIMD32 ? 1 : 0);
    TARN_TRY(CIRDestination(IRRegister(target)).Fill(*spread, 0));
    // The shared words of the payload half name the sample of each of its quads, four bits a quad.
    TARN_TRY(CIRSource(IRRegister(map.GetHalfRegister(CSimdRegisterMapPixel::HALF_TABLE::PAYLOAD, GetPayloadHalf(instance))))
                 .Fill(*spread, 0));
    return InstanceIr(block, instance).Insert(spread);
}

ErrorCode CPixelShaderTranslatorLoomC::EmitCurrentSampleIndex(CIRInstructionList& block, uint32_t instance, uint32_t target)
{
    return EmitPayloadSampleIndex(block, instance, target);
}

ErrorCode CPixelShaderTranslatorLoomC::EmitPairedPayloadValue(CIRInstructionList& block, uint32_t input, uint32_t component)
{
    CSimdRegisterMapPixel& map = GetPixelRegisterMap();
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
        TARN_TRY(EmitCurrentSampleIndex(block, instance, map.GetOutputRegister(input, component, instance, 0)));
    return ErrorCode::Ok();
}

ErrorCode CPixelShaderTranslatorLoomC::EmitPairedPayloadExpression(CIRInstructionList& block, uint32_t input, uint32_t component)
{
    CSimdRegisterMapPixel& map = GetPixelRegisterMap();
    // The standard positions of the axis, as signed sixteenths from the pixel's centre: one 16-bit word for each sample
    // of each count, the n samples of count n from word n on. A pixel of one sample sits at word 0, the centre.
    const uint32_t table = map.NewRegister();
    constexpr uint32_t cTableRows = 2;
    TARN_TRY(InstanceIr(block, 0)
                 .Rows(cTableRows)
                 .Move(component == 0 ? IR_OPCODE::SAMPLE_POSITION_TABLE_X : IR_OPCODE::SAMPLE_POSITION_TABLE_Y,
                       {IRRegister(table)}, {}));
    constexpr uint8_t cCountChannels = 0x9; // the sample count and the pattern
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
    {
        const CIRBuilder ir = InstanceIr(block, instance);
        const uint32_t answer = map.NewRegister();
        CRefPtr<CIRSamplerInstruction> query;
        TARN_TRY(ir.Sample({.opcode = IR_OPCODE::SAMPLE_COUNT_RASTERIZER}, {IRRegister(answer)}, {}, &query));
        query->SetChannelMask(cCountChannels);
        const uint32_t count = map.NewRegister();
        TARN_TRY(ir.Split(
            IR_OPCODE::SPLIT,
            {IRRegister(count), IRRegister(map.NewRegister()), IRRegister(map.NewRegister()), IRRegister(map.NewRegister())},
            IRRegister(answer), map.GetRowCount()));
        const uint32_t sample = map.NewRegister();
        TARN_TRY(EmitCurrentSampleIndex(block, instance, sample));

        // The byte offset of the lane's word: (count + sample) * 2, or 0 for a single sample.
        const SIRRegister offset = IRRegister(map.NewRegister());
        TARN_TRY(ir.Alu(IR_OPCODE::ADD_I32, offset, IRRegister(count), IRRegister(sample)));
        TARN_TRY(ir.Alu(IR_OPCODE::SHL, offset, offset, IRImmediate(1u)));
        const uint32_t single = map.NewRegister();
        TARN_TRY(
            ir.Condition(IL_COMPARISON::EQUAL).Compare(IR_OPCODE::CMP_U32, IRFlag(single), IRRegister(count), IRImmediate(1u)));
        TARN_TRY(ir.Predicate(IRFlag(single)).Mov(offset, IRImmediate(0u)));

        CIRDataMovementRef read;
        TARN_TRY(CreateDataMovementInstructionWithArray(read, block.Pool(), IR_OPCODE::ARRAY_READ, GetPlatform(),
                                                        GetExecutionWidth(), map.GetRowCount(), false, cTableRows, 0));
        read->SetChannelGroup(InstanceChannelGroup(instance, GetExecutionWidth()));
        read->SetSignedElements(true);
        read->SetElementSize(sizeof(int16_t));
        const SIRRegister word = IRRegister(map.NewRegister());
        // The lanes' byte offsets come first, the table they index second.
        TARN_TRY(CIRSource(offset).Fill(*read, 0));
        TARN_TRY(CIRSource(IRRegister(table)).Fill(*read, 1));
        TARN_TRY(CIRDestination(word).Fill(*read, 0));
        TARN_TRY(ir.Insert(read));

        // From the centre's sixteenths to the position within the pixel.
        const SIRRegister position = word.Typed(IR_TYPE::F32);
        TARN_TRY(ir.Alu(IR_OPCODE::I16_TO_F32, position, word));
        TARN_TRY(ir.Alu(IR_OPCODE::MUL_F32, position, word, IRImmediate(0.0625f)));
        TARN_TRY(ir.Alu(IR_OPCODE::ADD_F32, IRRegister(map.GetOutputRegister(input, component, instance, 0)).Typed(IR_TYPE::F32),
                        word, IRImmediate(0.5f)));
    }
    return ErrorCode::Ok();
}

} // namespace TARN
