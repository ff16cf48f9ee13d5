// The pixel stage of LoomD: the render-target reads, and the later shading phases, each of which runs as a loop over the
// samples of the pixel inside one thread. A counter goes from 0 up to the rasterizer's sample count; in every pass the
// sample index, the position and the barycentric coordinates are those of the current sample, and the writes of the
// sample phase name it. The entry function ends with one write of its own that ends the thread.
#include "compiler/shader/stages/pixel_shader.h"
#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/pixel/interpolation_instruction.h"
#include "ir/kinds/pixel/render_target_read_instruction.h"
#include "ir/kinds/pixel/render_target_write_instruction.h"
#include "ir/kinds/sampler/sampler_instruction.h"
#include "translate/stages/pixel/pixel_translator.h"
#include "translate/stages/stage_layer.h"

#include <tarn/shader_input_decl.h>

namespace TARN
{

namespace
{

using HALF_TABLE = CSimdRegisterMapPixel::HALF_TABLE;

/// The render targets that one read can name: its target index is a literal or one of these.
constexpr uint32_t g_cReadableTargets = 8;
/// The sample counts whose standard positions the table can hold.
constexpr uint32_t g_cTableSampleCounts[] = {2, 4, 8, 16};
/// The sample index moves to bit 6 of the read's header word.
constexpr uint32_t g_cSampleIndexShift = 6;
/// The interpolator's sample index is the sample number in sixteenths.
constexpr uint32_t g_cInterpolatorSampleShift = 4;
/// The phase that shades each sample, and the base rate at which a program with one runs its main function.
constexpr uint32_t g_cSamplePhase = static_cast<uint32_t>(TARN_SHADING_RATE::SAMPLE);
constexpr TARN_SHADING_RATE g_cPixelRate = TARN_SHADING_RATE::PIXEL;

bool InterpolatesPerspective(SHADER_INTERPOLATION_MODE mode)
{
    using enum SHADER_INTERPOLATION_MODE;
    return mode == LINEAR || mode == LINEAR_CENTROID || mode == LINEAR_SAMPLE;
}

bool InterpolatesWithoutPerspective(SHADER_INTERPOLATION_MODE mode)
{
    using enum SHADER_INTERPOLATION_MODE;
    return mode == LINEAR_NO_PERSPECTIVE || mode == LINEAR_NO_PERSPECTIVE_CENTROID || mode == LINEAR_NO_PERSPECTIVE_SAMPLE;
}

} // namespace

// ---- Render-target reads

ErrorCode CPixelShaderTranslatorLoomD::TranslateRenderTargetRead(const CShaderInstruction& il, CIRInstructionList& block)
{
    CSimdTranslator& simd = GetSimdTranslator();
    CSimdRegisterMapPixel& map = GetPixelRegisterMap();
    CEmitScope scope(map, simd, block, &il);
    const uint32_t instances = map.GetInstanceCount();
    CTemporary header(scope, {.components = 1, .instances = instances, .rows = 1});
    CTemporary payload(scope, {.components = 1, .instances = instances, .rows = 1});
    for (uint32_t instance = 0; instance < instances; ++instance)
    {
        header.SetFullRegister(instance, 0, 0, map.GetHeaderRegister());
        payload.SetFullRegister(instance, 0, 0, map.GetHalfRegister(HALF_TABLE::PAYLOAD, GetPayloadHalf(instance)));
    }
    header.BindToExistingRegisters(TEMPORARY_BINDING::SHARED);
    payload.BindToExistingRegisters(TEMPORARY_BINDING::SHARED);
    CTemporary target(scope, {.components = 1});
    CTemporary sample(scope, {.components = 1});
    CTemporary result(scope);
    CTemporary sampleWord(scope, {.components = 1});
    CTemporary isTarget(scope, {.components = 1});

    TARN_TRY(simd.PrepareDestination(0, result, nullptr));
    const SShaderSourceOperand index = il.GetSource(0);
    const bool isLiteral = index.token.type == IL_REGISTER_TYPE::IMMEDIATE;
    if (!isLiteral)
        TARN_TRY(simd.LoadSource(0, target));
    const bool isPerSample = il.GetOpcode() == IL_OPCODE::LOAD_RENDER_TARGET_MS;
    if (isPerSample)
    {
        TARN_TRY(simd.LoadSource(1, sample));
        TARN_TRY(simd.EmitBinary(IR_OPCODE::SHL_I32, COperandRef(sampleWord),
                                 {.flags = static_cast<uint8_t>(INSTRUCTION_FLAG::NO_MASK)}, SOperandRecord(sample),
                                 SOperandRecord::InitImmediateBits(g_cSampleIndexShift)));
    }
    const IR_OPCODE opcode = map.GetRowCount() == 1 ? IR_OPCODE::RT_READ_SIMD8 : IR_OPCODE::RT_READ_SIMD16;
    TARN_TRY(simd.EmitPixelInstanceSplit(block));
    const SRenderTargetReadOperands operands{.header = header, .payload = payload, .sample = isPerSample ? &sampleWord : nullptr};

    if (isLiteral)
        TARN_TRY(EmitRenderTargetReadMessage(opcode, result, il.GetImmediateForChannel(0, SHADER_CHANNEL::X), operands));
    else
    {
        // An if / else-if chain over the targets that the index can name.
        const SEmitModifiers equal{.comparison = IL_COMPARISON::EQUAL};
        for (uint32_t candidate = 0; candidate < g_cReadableTargets; ++candidate)
        {
            TARN_TRY(simd.EmitCompare(IR_OPCODE::CMP_U32, COperandRef(isTarget), equal, SOperandRecord(target),
                                      SOperandRecord::InitImmediateBits(candidate)));
            TARN_TRY(EmitMaskBranch(isTarget, false, false, block));
            TARN_TRY(EmitRenderTargetReadMessage(opcode, result, candidate, operands));
            if (candidate + 1 < g_cReadableTargets)
                TARN_TRY(EmitMaskBranchElse(block));
        }
        for (uint32_t candidate = 0; candidate < g_cReadableTargets; ++candidate)
            TARN_TRY(CloseMaskBranch(block));
    }
    TARN_TRY(simd.StoreDestination(result));
    return scope.Status();
}

ErrorCode CPixelShaderTranslatorLoomD::EmitRenderTargetReadMessage(IR_OPCODE opcode, CTemporary& result, uint32_t target,
                                                                   const SRenderTargetReadOperands& operands)
{
    CSimdTranslator& simd = GetSimdTranslator();
    CEmitScope& scope = *simd.GetCurrentScope();
    CSimdRegisterMapPixel& map = GetPixelRegisterMap();
    // The response: four channels of the target in one block, split into the result's components.
    CTemporary response(scope, {.components = 1});
    for (const SLanes lanes : scope.Instances(result))
    {
        (void)lanes;
        CRefPtr<CIRRenderTargetReadInstruction> read;
        scope.SetStatus(CreateRenderTargetReadInstruction(read, scope.Pool(), opcode, GetPlatform(), GetExecutionWidth(),
                                                          map.GetRowCount(), target));
        if (!scope.IsOk())
            break;
        read->SetSource(0, SOperandRecord(operands.header));
        read->SetSource(1, SOperandRecord(operands.payload));
        if (operands.sample)
            read->SetSource(2, SOperandRecord(*operands.sample));
        else
            read->Source(2).SetRegisterCount(0);
        read->SetDestinationFromFirstChannel(COperandRef(response));
        // The read keeps the width of the program also where the scope splits into halves.
        TARN_TRY(simd.Append(std::move(read), {}, false));
        TARN_TRY(simd.EmitGatherComponents(COperandRef(result), SOperandRecord(&response)));
    }
    return scope.Status();
}

// ---- The per-sample loop of the later shading phases

bool CPixelShaderTranslatorLoomD::HasPhaseFunctions() const
{
    return GetPixelShader().GetFunctionCount(FUNCTION_LIST::PHASES) != 0;
}

ErrorCode CPixelShaderTranslatorLoomD::LayoutDeclaredArrays()
{
    TARN_TRY(CPixelShaderTranslatorLoomC::LayoutDeclaredArrays());
    const SPixelShaderData& pixel = PixelData();
    const uint32_t perSampleRegisters = CountDeclarations(pixel.pixelToSampleRegisters.Get());
    CSimdRegisterMapPixel& map = GetPixelRegisterMap();
    if (HasPhaseFunctions() || perSampleRegisters != 0)
    {
        map.ReservePerInstanceBlock(perSampleRegisters);
        m_sampleCounter = map.GetPerInstanceBlockFollower();
    }
    if (HasPhaseFunctions() && pixel.declaresPosition)
    {
        (void)map.AssignSingleRegister();
        m_positionTable = map.GetSingleRegister();
    }
    return ErrorCode::Ok();
}

CIRBuilder CPixelShaderTranslatorLoomD::SampleIr(CIRInstructionList& block) const
{
    // The counter and the table hold one value for the whole thread: eight lanes, every lane written.
    return CIRBuilder(block, GetPlatform(), &GetWorkarounds()).Width(8).Rows(1).NoMask();
}

ErrorCode CPixelShaderTranslatorLoomD::BeginPhaseFunction(CIRInstructionList& block)
{
    CSimdTranslator& simd = GetSimdTranslator();
    TARN_REQUIRE(simd.GetCurrentScope());
    CEmitScope& scope = *simd.GetCurrentScope();
    CSimdRegisterMapPixel& map = GetPixelRegisterMap();
    TARN_TRY(TARN_CHECK(m_sampleCounter != REGISTER_UNASSIGNED));
    scope.SetStatus(map.SwitchRegisterSet(g_cSamplePhase));
    TARN_TRY(scope.Status());

    // The counter starts at the first sample; the rasterizer's sample count ends the loop.
    const SIRRegister counter = IRRegister(m_sampleCounter).Typed(IR_TYPE::U32);
    TARN_TRY(SampleIr(block).Mov(counter, IRImmediate(0u)));
    const uint32_t answer = map.NewRegister();
    CRefPtr<CIRSamplerInstruction> query;
    TARN_TRY(InstanceIr(block, 0).Sample({.opcode = IR_OPCODE::SAMPLE_COUNT_RASTERIZER}, {IRRegister(answer)}, {}, &query));
    constexpr uint8_t cCountChannels = 0x3; // the sample count and the pattern
    query->SetChannelMask(cCountChannels);
    const uint32_t count = map.NewRegister();
    TARN_TRY(InstanceIr(block, 0).Split(
        IR_OPCODE::SPLIT,
        {IRRegister(count), IRRegister(map.NewRegister()), IRRegister(map.NewRegister()), IRRegister(map.NewRegister())},
        IRRegister(answer), map.GetRowCount()));
    if (m_positionTable != REGISTER_UNASSIGNED)
        TARN_TRY(EmitSamplePositionTable(block, count));

    // The loop, left once the counter reaches the count.
    TARN_TRY(TranslateLoopMarker(IL_OPCODE::LOOP, block));
    TARN_TRY(EmitUniformCompare(block, IRElement(m_sampleCounter, 0), IRElement(count, 0)));
    TARN_TRY(FlowIr(block).Predicate(IRFlag(map.GetFlagRegister(0, 0))).Break(GetExitLabel(), GetBranchLabel()));

    // The interpolator's coordinates of the current sample, for each mode of the inputs that interpolate.
    const uint32_t sampleOffset = map.NewRegister();
    TARN_TRY(SampleIr(block).Alu(IR_OPCODE::SHL, IRRegister(sampleOffset), IRRegister(m_sampleCounter),
                                 IRImmediate(g_cInterpolatorSampleShift)));
    CTemporary offset(scope, {.components = 1, .instances = 1, .rows = 1});
    offset.SetFullRegister(0, 0, 0, sampleOffset);
    offset.BindToExistingRegisters(TEMPORARY_BINDING::SHARED);
    const CShaderInputDecl* inputs = GetPixelShader().GetInputDeclarations();
    for (uint32_t input = 0; inputs && input <= inputs->GetMaxNumber(); ++input)
    {
        if (!inputs->IsDeclared(input))
            continue;
        const SHADER_INTERPOLATION_MODE mode = inputs->GetInterpolationMode(input);
        const bool isPerspective = InterpolatesPerspective(mode);
        if (!isPerspective && !InterpolatesWithoutPerspective(mode))
            continue;
        CTemporary coordinates(scope, {.components = 1, .rows = 2 * scope.GetRegisterRows()});
        BindPayloadTableToTemporary(coordinates, static_cast<PIXEL_TABLE>(static_cast<uint32_t>(mode)));
        CTemporary unused(scope);
        TARN_TRY(simd.EmitOp689(isPerspective ? IR_OPCODE::EVAL_AT_SAMPLE_PERSPECTIVE : IR_OPCODE::EVAL_AT_SAMPLE_NOPERSPECTIVE,
                                COperandRef(coordinates), SOperandRecord(offset), SOperandRecord(unused)));
    }
    return scope.Status();
}

ErrorCode CPixelShaderTranslatorLoomD::TranslateLoopMarker(IL_OPCODE opcode, CIRInstructionList& block)
{
    CShaderInstruction marker;
    marker.Init();
    marker.SetOpcode(opcode);
    const ErrorCode status = GetSimdTranslator().TranslateFlowControl(marker, block);
    marker.DeallocateExtendedRegisters();
    return status;
}

ErrorCode CPixelShaderTranslatorLoomD::EmitUniformCompare(CIRInstructionList& block, const SIROperand& a, const SIROperand& b)
{
    // Every lane compares the same two values, so the flag holds for all of them or for none.
    CSimdRegisterMapPixel& map = GetPixelRegisterMap();
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
        TARN_TRY(InstanceIr(block, instance)
                     .NoMask()
                     .Condition(IL_COMPARISON::EQUAL)
                     .Compare(IR_OPCODE::CMP_U32, IRFlag(map.GetFlagRegister(0, instance)), a, b));
    if (GetSimdTranslator().GetLaneCount() == 32)
        TARN_TRY(GetSimdTranslator().JoinFlagRegisters(block));
    return ErrorCode::Ok();
}

ErrorCode CPixelShaderTranslatorLoomD::EmitSamplePositionTable(CIRInstructionList& block, uint32_t count)
{
    // Only the counts that have standard positions write the table, each under its own condition.
    CSimdRegisterMapPixel& map = GetPixelRegisterMap();
    for (const uint32_t samples : g_cTableSampleCounts)
    {
        TARN_TRY(EmitUniformCompare(block, IRElement(count, 0), IRImmediate(samples)));
        TARN_TRY(PushBranchLabel());
        const uint32_t after = GetBranchLabel();
        TARN_TRY(PushBranchLabel());
        TARN_TRY(FlowIr(block).Predicate(IRFlag(map.GetFlagRegister(0, 0))).If(GetBranchLabel(), after));
        CRefPtr<CIRInterpolationInstruction> positions;
        TARN_TRY(CreateInterpolationInstruction(positions, block.Pool(), IR_OPCODE::SAMPLE_POSITION_TABLE, GetPlatform(), 8, 1));
        TARN_TRY(CIRDestination(IRRegister(m_positionTable)).Fill(*positions, 0));
        TARN_TRY(CIRSource(IRImmediate(samples)).Fill(*positions, 0));
        TARN_TRY(SampleIr(block).Insert(positions));
        TARN_TRY(CloseMaskBranch(block));
    }
    return ErrorCode::Ok();
}

bool CPixelShaderTranslatorLoomD::IsSampleLoopComponent(uint32_t component) const
{
    return HasPhaseFunctions() && GetCurrentFunctionIndex() == g_cSamplePhase && component < 2;
}

ErrorCode CPixelShaderTranslatorLoomD::EmitCurrentSampleIndex(CIRInstructionList& block, uint32_t instance, uint32_t target)
{
    if (!IsReturnLeftToStage())
        return CPixelShaderTranslatorLoomC::EmitCurrentSampleIndex(block, instance, target);
    // A phase function's thread shades its pixel's samples one after the other: the current one is the loop's counter.
    TARN_TRY(TARN_CHECK(m_sampleCounter != REGISTER_UNASSIGNED));
    return InstanceIr(block, instance).Move(IR_OPCODE::BROADCAST, {IRRegister(target)}, {IRElement(m_sampleCounter, 0)});
}

ErrorCode CPixelShaderTranslatorLoomD::BindPayloadSystemValue(CIRInstructionList& block, uint32_t input, uint32_t component)
{
    if (!IsSampleLoopComponent(component))
        return CPixelShaderTranslatorLoomC::BindPayloadSystemValue(block, input, component);
    TARN_TRY(TARN_CHECK(m_positionTable != REGISTER_UNASSIGNED));
    // The position of the current sample: the pixel's position plus the sample's offset from the centre in the table, x in
    // the first register of the lookup and y in the second. A flipped y takes the offset the other way.
    CSimdRegisterMapPixel& map = GetPixelRegisterMap();
    const uint32_t lookup = map.NewRegister();
    CRefPtr<CIRInterpolationInstruction> position;
    TARN_TRY(CreateInterpolationInstruction(position, block.Pool(), IR_OPCODE::SAMPLE_POSITION_LOOKUP, GetPlatform(), 8, 1));
    TARN_TRY(CIRDestination(IRRegister(lookup)).Fill(*position, 0));
    TARN_TRY(CIRSource(IRRegister(m_sampleCounter)).Fill(*position, 0));
    TARN_TRY(CIRSource(IRRegister(m_positionTable)).Fill(*position, 1));
    TARN_TRY(SampleIr(block).Insert(position));
    const uint32_t offsets[2] = {map.NewRegister(), map.NewRegister()};
    TARN_TRY(SampleIr(block).Split(IR_OPCODE::SPLIT, {IRRegister(offsets[0]), IRRegister(offsets[1])}, IRRegister(lookup), 1));
    SIROperand offset = IRElement(offsets[component], 0);
    if (component == 1 && IsYFlipped())
        offset.SetNegated();
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
    {
        const uint32_t number = map.GetOutputRegister(input, component, instance, 0);
        // The pixel's own position, without the payload's offset: the sample's offset takes its place.
        TARN_TRY(EmitWindowPosition(block, instance, component, number, false));
        TARN_TRY(InstanceIr(block, instance)
                     .Alu(IR_OPCODE::ADD_F32, IRRegister(number).Typed(IR_TYPE::F32), IRRegister(number), offset));
    }
    return ErrorCode::Ok();
}

ErrorCode CPixelShaderTranslatorLoomD::PrepareRenderTargetWrite(CIRRenderTargetWriteInstruction& write, CIRInstructionList& block)
{
    const uint32_t phase = GetCurrentFunctionIndex();
    write.SetWriteMode(static_cast<TARN_SHADING_RATE>(phase));
    const uint32_t extra = write.GetExtraSourceIndex();
    // The writes of the sample phase of a program shaded per pixel name the current sample.
    if (phase == g_cSamplePhase && PixelData().shadingRate == g_cPixelRate && m_sampleCounter != REGISTER_UNASSIGNED)
    {
        // The write is the block's last instruction: its sample is worked out in front of it.
        TARN_REQUIRE(block.Last() == &write);
        const uint32_t sample = GetPixelRegisterMap().NewRegister();
        TARN_TRY(SampleIr(block)
                     .Before(block.end().Previous())
                     .Alu(IR_OPCODE::SHL, IRRegister(sample), IRRegister(m_sampleCounter), IRImmediate(g_cSampleIndexShift)));
        return CIRSource(IRRegister(sample)).Fill(write, extra);
    }
    return CIRSource(IRImmediate(0u)).Fill(write, extra);
}

ErrorCode CPixelShaderTranslatorLoomD::EndPhaseFunction(CIRInstructionList& block)
{
    TARN_TRY(TARN_CHECK(m_sampleCounter != REGISTER_UNASSIGNED));
    const SIRRegister counter = IRRegister(m_sampleCounter).Typed(IR_TYPE::U32);
    TARN_TRY(SampleIr(block).Alu(IR_OPCODE::ADD_U32, counter, IRRegister(m_sampleCounter), IRImmediate(1u)));
    return TranslateLoopMarker(IL_OPCODE::END_LOOP, block);
}

ErrorCode CPixelShaderTranslatorLoomD::EndMainFunction(CIRInstructionList& block)
{
    // The thread's last write: no data, only the end of the thread after the phases.
    uint32_t label = 0;
    TARN_TRY(AllocateLabel(label));
    TARN_TRY(FlowIr(block).Label(label));
    CSimdRegisterMapPixel& map = GetPixelRegisterMap();
    const bool hasTwoRows = map.GetRowCount() > 1;
    CRefPtr<CIRRenderTargetWriteInstruction> write;
    TARN_TRY(
        CIRBuilder(block, GetPlatform(), &GetWorkarounds())
            .Width(hasTwoRows ? 16 : 8)
            .Rows(map.GetRowCount())
            .WriteRenderTarget(hasTwoRows ? IR_OPCODE::RT_WRITE_NOCOLOR16 : IR_OPCODE::RT_WRITE_NOCOLOR8, 0, false, {}, &write));
    TARN_TRY(CIRSource(IRImmediate(0u)).Fill(*write, write->GetExtraSourceIndex()));
    write->SetWriteMode(static_cast<TARN_SHADING_RATE>(GetCurrentFunctionIndex()));
    write->SetLastRenderTarget();
    write->SetEndOfThread();
    return ErrorCode::Ok();
}

} // namespace TARN
