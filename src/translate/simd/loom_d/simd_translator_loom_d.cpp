// The LoomD dispatcher, and the questions and set-up sequences in which LoomD differs from LoomC: float modes, the barrier
// header, the stencil output, level-zero sampling and shared-memory accesses with a constant offset.
#include "translate/simd/loom_d/simd_translator_loom_d.h"
#include "compiler/shader/shader.h"
#include "il/instruction_list.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "ir/temporaries/emit_scope.h"

#include <tarn/shader_instruction.h>

namespace TARN
{
namespace
{

/// Bits 24-27 of header dword 2 name the barrier; LoomD also keeps bit 31, which marks the producer.
constexpr uint32_t g_cBarrierHeaderMask = 0x8F000000u;
/// The largest constant byte offset that a shared-memory message carries, and the largest stride (exclusive).
constexpr uint32_t g_cMessageOffsetLimit = 65535;
constexpr uint32_t g_cMessageStrideLimit = 63;

} // namespace

ErrorCode CSimdTranslatorLoomD::TranslateInstruction(uint32_t index, const CShaderInstructionList& list,
                                                     CIRInstructionList& block)
{
    const CShaderInstruction* il = nullptr;
    TARN_TRY(list.GetInstructionAt(index, il));
    switch (il->GetOpcode())
    {
    case IL_OPCODE::LOAD_TEXEL_MS:
    case IL_OPCODE::LOAD_TEXEL_MS_LOD: return TranslateMultisampleLoadPair(*il, block);
    case IL_OPCODE::LOAD_TYPED:
        if (il->ReturnsMappingStatus())
            TARN_TRY(TranslateLoadStatus(*il, block));
        return TranslateTypedLoad(*il, block);
    case IL_OPCODE::LOAD_RAW:
    case IL_OPCODE::LOAD_STRUCTURED:
        if (il->ReturnsMappingStatus())
            TARN_TRY(TranslateLoadStatus(*il, block));
        return TranslateBufferLoad(*il, block);
    case IL_OPCODE::CHECK_ACCESS_MAPPED: return TranslateCheckAccessMapped(*il, block);
    default: return CSimdTranslatorLoomC::TranslateInstruction(index, list, block);
    }
}

ErrorCode CSimdTranslatorLoomD::WriteDestinationChannel(uint8_t& flags, const CShaderInstruction& il, uint32_t destination,
                                                        uint32_t valueChannel, uint32_t channel, CIRInstructionList& block)
{
    const SShaderDestinationRegisterToken& token = GetDestinationToken(il, destination);
    if (GetStage() != SHADER_TYPE::PIXEL || token.type != IL_REGISTER_TYPE::OUTPUT_STENCIL)
        return CSimdTranslatorLoomC::WriteDestinationChannel(flags, il, destination, valueChannel, channel, block);
    // The stencil value goes straight into its own register, of the instance that the map's override gives.
    const auto selector = static_cast<OPERAND_SELECTOR>(token.precision);
    CSimdRegisterMap& map = GetSimdRegisterMap();
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
    {
        CRefPtr<CIRDataMovementInstructionLoomA> made;
        TARN_TRY(Ir(block)
                     .At(InstanceLanes(instance))
                     .Copy(IRRegister(map.GetFile38Register(instance, 0)),
                           IRRegister(map.GetDestinationChannelRegister(destination, valueChannel, instance)), &made));
        made->Destination(0).SetSelector(selector);
        made->Source(0).SetSelector(selector);
        Finish(made.Get(), {.flags = flags});
    }
    return ErrorCode::Ok();
}

void CSimdTranslatorLoomD::EmitFloatDenormModeSetup(CShader& shader)
{
    // One control bit a precision (bit 0 half, bit 1 single, bit 2 double): the flushed ones are cleared and the retained
    // ones set; an unspecified mode leaves its bit as the thread starts.
    CEmitScope* scope = GetCurrentScope();
    if (!scope)
        return;
    constexpr std::pair<TARN_FLOAT_DENORM_MODE, IR_OPCODE> modes[] = {
        {TARN_FLOAT_DENORM_MODE::FLUSH_TO_ZERO, IR_OPCODE::CLEAR_DENORM_MODE},
        {TARN_FLOAT_DENORM_MODE::RETAIN, IR_OPCODE::SET_DENORM_MODE},
    };
    for (const auto& [mode, opcode] : modes)
    {
        uint32_t mask = 0;
        for (const TARN_FLOAT_PRECISION precision :
             {TARN_FLOAT_PRECISION::HALF, TARN_FLOAT_PRECISION::SINGLE, TARN_FLOAT_PRECISION::DOUBLE})
            if (shader.GetFloatDenormMode(precision) == mode)
                mask |= 1u << static_cast<uint32_t>(precision);
        if (mask == 0)
            continue;
        for (uint32_t instance = 0; instance < GetSimdRegisterMap().GetInstanceCount() && scope->IsOk(); ++instance)
            scope->SetStatus(Ir(scope->Block()).At(InstanceLanes(instance)).Move(opcode, {}, {IRImmediate(mask)}));
    }
}

ErrorCode CSimdTranslatorLoomD::LoadBarrierId(const CShaderInstruction& /*il*/, CIRInstructionList& block, uint32_t registerIndex)
{
    CSimdRegisterMap& map = GetSimdRegisterMap();
    const uint32_t barrier = registerIndex < CSimdRegisterMap::ADDRESS_ENTRIES ? map.GetAddressRegister(registerIndex, 0) : 0;
    return EmitBarrierHeaderTo(IRRegister(barrier), block);
}

ErrorCode CSimdTranslatorLoomD::EmitBarrierHeaderTo(SIRRegister destination, CIRInstructionList& block)
{
    // One instruction for the first eight lanes: the header is the same for every lane.
    return Ir(block).Width(8).Rows(1).NoMask().Alu(
        IR_OPCODE::AND, destination, IRElement(GetSimdRegisterMap().GetCachedRegister1(), 2), IRImmediate(g_cBarrierHeaderMask));
}

bool CSimdTranslatorLoomD::IsSpecialSurfaceFormat(SURFACE_FORMAT /*format*/) const
{
    return false;
}

CTemporary& CSimdTranslatorLoomD::ComputeStructuredAddress(CTemporary& index, uint32_t indexChannel, CTemporary& base,
                                                           uint32_t baseChannel, uint32_t stride, uint32_t extraOffset,
                                                           CTemporary& destination, bool& isAddressFinal, IR_OPCODE& opcode)
{
    const bool isShared = opcode == IR_OPCODE::LOAD_SHARED || opcode == IR_OPCODE::STORE_SHARED;
    if (isShared && stride < g_cMessageStrideLimit && base.IsImmediate() && baseChannel < g_cChannelCount &&
        uint64_t{base.GetImmediate(baseChannel)} + extraOffset < g_cMessageOffsetLimit)
    {
        // The message carries the stride and the constant offset; its address is the element index.
        base.SetImmediate(baseChannel, base.GetImmediate(baseChannel) + extraOffset);
        isAddressFinal = false;
        opcode = opcode == IR_OPCODE::LOAD_SHARED ? IR_OPCODE::LOAD_SHARED_STRUCTURED : IR_OPCODE::STORE_SHARED_STRUCTURED;
        return index;
    }
    return CSimdTranslatorLoomA::ComputeStructuredAddress(index, indexChannel, base, baseChannel, stride, extraOffset,
                                                          destination, isAddressFinal, opcode);
}

bool CSimdTranslatorLoomD::SelectLevelZeroSample(CTemporary& levelOfDetail, IR_OPCODE& opcode, bool isForced)
{
    if (!isForced && !(levelOfDetail.IsImmediate() && levelOfDetail.GetImmediate(0) == 0))
        return false;
    switch (opcode)
    {
    case IR_OPCODE::LOAD_TEXEL: opcode = IR_OPCODE::LOAD_TEXEL_LOD_ZERO; break;
    case IR_OPCODE::SAMPLE_LOD: opcode = IR_OPCODE::SAMPLE_LOD_ZERO; break;
    case IR_OPCODE::SAMPLE_CMP_LOD: opcode = IR_OPCODE::SAMPLE_CMP_LOD_ZERO; break;
    default: return false;
    }
    // The level-zero forms take no level operand.
    levelOfDetail.Reset();
    return true;
}

} // namespace TARN
