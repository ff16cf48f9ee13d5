// What the LoomB pixel class changes: barriers that fence without looking at the views, and the narrowing of the payload
// mask to the lane's sample, which the later pixel classes share.
#include "compiler/shader/stages/pixel_shader.h"
#include "ir/kinds/pixel/interpolation_instruction.h"
#include "ir/kinds/sync/barrier_instruction.h"
#include "translate/stages/pixel/pixel_translator.h"
#include "translate/stages/stage_layer.h"

#include <tarn/shader_binding_decl.h>

namespace TARN
{

namespace
{

/// The synchronisation flag above those that the IL names: a fence that completes before the thread goes on.
constexpr uint32_t g_cSyncCommittedFence = 0x20;

/// The instances that a payload table binds at most.
constexpr uint32_t g_cBoundInstances = 6;

} // namespace

ErrorCode CPixelShaderTranslatorLoomB::TranslateBarrier(const CShaderInstruction& il, uint32_t argument,
                                                        CIRInstructionList& block)
{
    const CShaderResourceDecl* views = GetPixelShader().GetViewDeclarations();
    if (!HasDeclarations(views))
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

ErrorCode CPixelShaderTranslatorLoomB::PixelStageHookD(CIRInstructionList& block, bool isNonPerspective)
{
    return EmitSpinWaitLoop(block, isNonPerspective);
}

void CPixelShaderTranslatorLoomB::BindPayloadMaskToTemporary(CTemporary& value)
{
    CSimdRegisterMapPixel& map = GetPixelRegisterMap();
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
    {
        const uint32_t half = GetPayloadHalf(instance);
        value.SetFullRegister(instance, 0, 0, half < CSimdRegisterMapPixel::HALVES ? map.GetFile37Register(half, 0) : 0);
    }
    value.BindToExistingRegisters(TEMPORARY_BINDING::SHARED);
}

void CPixelShaderTranslatorLoomB::BindPayloadTableToTemporary(CTemporary& value, PIXEL_TABLE table)
{
    CSimdRegisterMapPixel& map = GetPixelRegisterMap();
    for (uint32_t instance = 0; instance < std::min(map.GetInstanceCount(), g_cBoundInstances); ++instance)
        value.SetFullRegister(instance, 0, 0, GetPixelTableRegister(table, instance, 0));
    value.BindToExistingRegisters(TEMPORARY_BINDING::SHARED);
}

ErrorCode CPixelShaderTranslatorLoomB::EmitSpinWaitLoop(CIRInstructionList& block, bool isNonPerspective)
{
    // Each pass takes the first lane still waiting, broadcasts its ticket and asks the interpolator for the centroid
    // coordinates of every lane with the same ticket; those lanes leave the loop. Threads whose payload mask is full or
    // empty skip it all.
    CSimdTranslator& simd = GetSimdTranslator();
    TARN_REQUIRE(simd.GetCurrentScope());
    CEmitScope& scope = *simd.GetCurrentScope();
    CSimdRegisterMapPixel& map = GetPixelRegisterMap();
    const IR_OPCODE request = isNonPerspective ? IR_OPCODE::EVAL_AT_SAMPLE_NOPERSPECTIVE : IR_OPCODE::EVAL_AT_SAMPLE_PERSPECTIVE;
    const PIXEL_TABLE table = isNonPerspective ? PIXEL_TABLE::BARYCENTRIC_E : PIXEL_TABLE::BARYCENTRIC_B;

    CTemporary gate(scope, {.components = 1, .instances = 1, .rows = 1});
    CTemporary mask(scope, {.components = 1});
    CTemporary read(scope, {.components = 1, .instances = 1, .rows = 1});
    CTemporary coordinates(scope, {.components = 1, .rows = 2 * map.GetRowCount()});
    // The ticket of the lane read is the same in every lane: both instances read one value.
    CTemporary value(scope, {.components = 1, .instances = 1});
    CTemporary blockFlag(scope, {.components = 1, .rows = 1});
    CTemporary loopFlag(scope, {.components = 1, .rows = 1});
    CTemporary notFull(scope, {.components = 1});
    CTemporary notEmpty(scope, {.components = 1});
    CTemporary partial(scope, {.components = 1});
    CTemporary ticket(scope, {.components = 1});
    BindPayloadMaskToTemporary(mask);
    read.SetFullRegister(0, 0, 0, map.GetSpinWaitReadRegister());
    read.BindToExistingRegisters();
    BindPayloadTableToTemporary(coordinates, table);
    // The two compares keep their answers in registers, which the and joins.
    for (CTemporary* answer : {&notFull, &notEmpty})
    {
        for (uint32_t instance = 0; instance < answer->GetInstanceCount(); ++instance)
            answer->SetFullRegister(instance, 0, 0, map.NewRegister());
        answer->BindToExistingRegisters(TEMPORARY_BINDING::SHARED);
    }
    value.AllocateRegisters();
    gate.SetFullRegister(0, 0, 0, map.GetSpinWaitGateRegister());
    gate.BindToExistingRegisters();

    TARN_TRY(simd.EmitUnaryKind0(IR_OPCODE::WORD_TO_FLAG, COperandRef(blockFlag), {}, SOperandRecord(gate)));
    TARN_TRY(EmitMaskBranch(blockFlag, false, false, block));
    const SEmitModifiers differs{.comparison = IL_COMPARISON::NOT_EQUAL};
    TARN_TRY(simd.EmitCompare(IR_OPCODE::CMP_U32, COperandRef(notFull), differs, SOperandRecord(mask),
                              SOperandRecord::InitImmediateBits(0xFFFF)));
    TARN_TRY(simd.EmitCompare(IR_OPCODE::CMP_U32, COperandRef(notEmpty), differs, SOperandRecord(mask),
                              SOperandRecord::InitImmediateBits(0)));
    TARN_TRY(simd.EmitBinary(IR_OPCODE::AND, COperandRef(partial), {}, SOperandRecord(notFull), SOperandRecord(notEmpty)));
    TARN_TRY(simd.EmitUnaryKind0(IR_OPCODE::LANES_TO_FLAG, COperandRef(blockFlag), {}, SOperandRecord(partial)));
    TARN_TRY(EmitMaskBranch(blockFlag, false, false, block));
    TARN_TRY(simd.EmitUnary(IR_OPCODE::FIRST_BIT_LOW, COperandRef(ticket), {}, SOperandRecord(mask)));
    TARN_TRY(
        simd.EmitBinary(IR_OPCODE::SHL, COperandRef(ticket), {}, SOperandRecord(ticket), SOperandRecord::InitImmediateBits(4)));

    TARN_TRY(OpenLaneValueLoop(scope, ticket, read, value, loopFlag));
    TARN_TRY(simd.EmitOp689(request, COperandRef(coordinates), SOperandRecord(value), SOperandRecord(loopFlag)));
    TARN_TRY(CloseLaneValueLoop(loopFlag));
    TARN_TRY(CloseMaskBranch(block));
    TARN_TRY(CloseMaskBranch(block));
    return scope.Status();
}

ErrorCode CPixelShaderTranslatorLoomB::EmitSpecialOutputValue(CIRInstructionList& block)
{
    if (!RunsPerSample() || GetPixelShader().GetClient() != CLIENT::OPENGL)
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
            TARN_TRY(
                CIRSource(IRRegister(map.GetHalfRegister(CSimdRegisterMapPixel::HALF_TABLE::PAYLOAD, half))).Fill(*message, 0));
        else
        {
            TARN_TRY(CIRSource(IRRegister(map.GetSingleValueRegister(PAYLOAD_USAGE::PIXEL_SAMPLE_POSITIONS))).Fill(*message, 0));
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
