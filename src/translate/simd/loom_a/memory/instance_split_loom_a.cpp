// The pixel mask of the memory messages of a pixel program. Each instance's message header is its bank's payload register
// with element 7 rebuilt: the bank's pixel mask in the high half and the instance's own lanes in the low half. The typed
// atomics that keep only the lanes of the mask read it back bit by bit.
#include "ir/temporaries/emit_scope.h"
#include "translate/simd/loom_a/simd_translator_loom_a.h"

namespace TARN
{
namespace
{

/// The element of a message header that holds the pixel mask.
constexpr uint32_t g_cMaskElement = 7;

} // namespace

ErrorCode CSimdTranslatorLoomA::SplitForInstances()
{
    CEmitScope& scope = Scope();
    if (GetStage() != SHADER_TYPE::PIXEL || !MayDiscardPixels())
        return scope.Status();
    CSimdRegisterMap& map = GetSimdRegisterMap();
    CTemporary header(scope, PER_INSTANCE_REGISTER);
    CTemporary payload(scope, PER_INSTANCE_REGISTER);
    CTemporary instanceIndex(scope, {.components = 1, .rows = 1});
    CTemporary spare(scope, {.components = 1, .rows = 1});
    CTemporary lanes(scope, {.components = 1});
    CTemporary low(scope, {.components = 1});
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
    {
        instanceIndex.SetFullRegister(instance, 0, 0, map.GetInstanceIndexRegister(instance));
        header.SetFullRegister(instance, 0, 0, map.GetIndexedAuxRegister(instance));
        payload.SetFullRegister(instance, 0, 0, map.GetIndexedAuxSourceRegister(instance));
    }
    instanceIndex.BindToExistingRegisters(TEMPORARY_BINDING::OWN);
    header.BindToExistingRegisters(TEMPORARY_BINDING::SHARED);
    payload.BindToExistingRegisters(TEMPORARY_BINDING::SHARED);

    // Once for each instance: in its first half where a value takes two rows.
    const SEmitModifiers everyLane{.flags = static_cast<uint8_t>(INSTRUCTION_FLAG::NO_MASK)};
    const EMISSION_WIDTH width = map.GetRowCount() > 1 ? EMISSION_WIDTH::HALVES : EMISSION_WIDTH::FULL;
    for (const SLanes pass : scope.AllInstances(width))
    {
        (void)pass;
        if (scope.GetHalf() != 0)
            continue;
        TARN_TRY(EmitOp21(COperandRef(lanes), everyLane, SOperandRecord(instanceIndex)));
        TARN_TRY(EmitBinary(IR_OPCODE::AND, COperandRef(low), everyLane, SOperandRecord(lanes),
                            SOperandRecord::InitImmediateBits(0xFFFF)));
        TARN_TRY(EmitBinary(IR_OPCODE::AND, COperandRef(lanes), everyLane, InitOperandRecord(&payload, g_cMaskElement),
                            SOperandRecord::InitImmediateBits(0xFFFF0000)));
        TARN_TRY(EmitBinary(IR_OPCODE::OR, COperandRef(lanes), everyLane, SOperandRecord(lanes), SOperandRecord(low)));
        TARN_TRY(EmitOp678(COperandRef(header), &everyLane, SOperandRecord(payload),
                           SOperandRecord::InitImmediateBits(g_cMaskElement), InitOperandRecord(&lanes, 0), false));
    }
    return scope.Status();
}

ErrorCode CSimdTranslatorLoomA::EmitPixelInstanceSplit(CIRInstructionList& block)
{
    if (GetCurrentScope())
        return SplitForInstances();
    CEmitScope scope(GetSimdRegisterMap(), *this, block, nullptr);
    TARN_TRY(SplitForInstances());
    return scope.Status();
}

void CSimdTranslatorLoomA::BindPixelMask(CTemporary& pixelMask)
{
    if (GetStage() != SHADER_TYPE::PIXEL)
        return;
    // Where no header is made for each instance, the payload's shared words that it would be made from serve as it is.
    CSimdRegisterMap& map = GetSimdRegisterMap();
    const bool isSplit = MayDiscardPixels();
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
        pixelMask.SetFullRegister(instance, 0, 0,
                                  isSplit ? map.GetIndexedAuxRegister(instance) : map.GetIndexedAuxSourceRegister(instance));
    pixelMask.BindToExistingRegisters(TEMPORARY_BINDING::SHARED);
}

ErrorCode CSimdTranslatorLoomA::EmitLaneMaskBits(const COperandRef& destination)
{
    CEmitScope& scope = Scope();
    CSimdRegisterMap& map = GetSimdRegisterMap();
    CTemporary header(scope, PER_INSTANCE_REGISTER);
    CTemporary bits(scope, {.components = 1});
    CTemporary laneNumber(scope, {.components = 1});
    BindPixelMask(header);

    // The steps take the high and the low byte of the mask in turn, the high one first.
    bool takesHighByte = true;
    const EMISSION_WIDTH width = map.GetRowCount() > 1 ? EMISSION_WIDTH::HALVES : EMISSION_WIDTH::FULL;
    for (const SLanes pass : scope.AllInstances(width))
    {
        (void)pass;
        TARN_TRY(EmitOp27(COperandRef(laneNumber), {}));
        TARN_TRY(EmitBinary(IR_OPCODE::AND, COperandRef(bits), {}, InitOperandRecord(&header, g_cMaskElement),
                            SOperandRecord::InitImmediateBits(takesHighByte ? 0xFF00 : 0xFF)));
        if (takesHighByte)
            TARN_TRY(
                EmitBinary(IR_OPCODE::SHR, COperandRef(bits), {}, SOperandRecord(bits), SOperandRecord::InitImmediateBits(8)));
        TARN_TRY(EmitBinary(IR_OPCODE::SHR, COperandRef(bits), {}, SOperandRecord(bits), SOperandRecord(laneNumber)));
        TARN_TRY(EmitBinary(IR_OPCODE::AND, COperandRef(bits), {}, SOperandRecord(bits), SOperandRecord::InitImmediateBits(1)));
        TARN_TRY(EmitUnaryKind0(IR_OPCODE::LANES_TO_FLAG, destination, {}, SOperandRecord(bits)));
        takesHighByte = !takesHighByte;
    }
    return scope.Status();
}

} // namespace TARN
