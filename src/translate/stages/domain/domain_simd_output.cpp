// The end of a domain program: the vertex header, the position and the clip distances that the pipeline reads, then every
// output, two slots of the output entry a message.
#include "compiler/shader/stages/domain_shader.h"
#include "il/output_decl.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "translate/stages/domain/domain_simd_translator.h"

namespace TARN
{
namespace
{

/// The channels of the vertex header that the output write fills.
enum HEADER_CHANNEL : uint32_t
{
    HEADER_RENDER_TARGET_ARRAY_INDEX = 1,
    HEADER_VIEWPORT_INDEX = 2,
    HEADER_POINT_SIZE = 3,
};

constexpr uint32_t g_cSlotsPerMessage = 2;
/// An indexed output lives in the array memory once the outputs take more than this many channels.
constexpr uint32_t g_cRegisterOutputChannels = 32;
/// The clip groups take eight distances.
constexpr uint32_t g_cClipDistances = 8;

} // namespace

ErrorCode CDomainShaderSimdTranslatorLoomC::LoadRegisterChannel(CIRInstructionList& block, uint32_t number, uint32_t channel,
                                                                uint32_t value, uint32_t valueChannel, bool toOutput)
{
    CSimdRegisterMapDomain& map = DomainMap();
    const uint32_t target = toOutput ? OutputRegister(value, valueChannel) : map.GetScratchRegister(valueChannel);
    const CShaderOutputDecl* outputs = Outputs();
    const CIRBuilder ir = Ir(block);
    if (outputs && outputs->IsIndexed(number) && outputs->GetCount() * g_cChannelCount > g_cRegisterOutputChannels)
    {
        // Read back from the array memory, at per-lane offsets from the lane numbers.
        const uint32_t offset =
            (channel + g_cChannelCount * number) * map.GetInstanceCount() * map.GetRowCount() + map.GetOutputBaseOffset();
        TARN_TRY(ir.Move(IR_OPCODE::LANE_ID, {IRRegister(target)}, {}));
        CRefPtr<CIRDataMovementInstructionLoomA> load;
        TARN_TRY(ir.Move(IR_OPCODE::LOAD_STATELESS_PER_LANE, {IRRegister(target)},
                         {IRRegister(map.GetPayloadHeaderRegister()), IRRegister(target), IRImmediate(offset)}, &load));
        load->AccessCounters().counterB = GetIndexedOutputWriteCount();
        return ErrorCode::Ok();
    }
    const uint32_t source = OutputRegister(number, channel);
    // A copy onto itself emits nothing.
    if (source == target)
        return ErrorCode::Ok();
    return ir.Copy(IRRegister(target), IRRegister(source));
}

// ---- The special outputs

ErrorCode CDomainShaderSimdTranslatorLoomC::CopyPositionOutput(CIRInstructionList& block, uint32_t output)
{
    for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
        TARN_TRY(
            Ir(block).Mov(IRRegister(DomainMap().GetPositionRegister(channel)), IRRegister(OutputRegister(output, channel))));
    return ErrorCode::Ok();
}

ErrorCode CDomainShaderSimdTranslatorLoomC::CopyPointSizeOutput(CIRInstructionList& block, const SRegisterChannel& source)
{
    return Ir(block).Mov(IRRegister(DomainMap().GetHeaderRegister(HEADER_POINT_SIZE)),
                         IRRegister(OutputRegister(source.number, source.channel)));
}

ErrorCode CDomainShaderSimdTranslatorLoomC::WriteRenderTargetArrayIndex(CIRInstructionList& block, const SRegisterChannel& source)
{
    CSimdRegisterMapDomain& map = DomainMap();
    TARN_TRY(LoadRegisterChannel(block, source.number, source.channel, 0, source.channel, false));
    const SIRRegister value = IRRegister(map.GetScratchRegister(source.channel));
    const SIRRegister atLeastZero = IRRegister(map.GetSelectScratchRegister(source.channel));
    const SIRRegister flag = IRFlag(map.GetFlagRegister(0, 0));
    const CIRBuilder ir = Ir(block);
    TARN_TRY(ir.Condition(IL_COMPARISON::GREATER_EQUAL).Compare(IR_OPCODE::CMP_I32, flag, value, IRImmediate(0u)));
    TARN_TRY(ir.Predicate(flag).Sel(atLeastZero.Typed(IR_TYPE::I32), value, IRImmediate(0u)));
    TARN_TRY(ir.Condition(IL_COMPARISON::LESS_EQUAL)
                 .Compare(IR_OPCODE::CMP_I32, flag, atLeastZero, IRImmediate(g_cMaxRenderTargetArrayIndex)));
    return ir.Predicate(flag).Sel(IRRegister(map.GetHeaderRegister(HEADER_RENDER_TARGET_ARRAY_INDEX)).Typed(IR_TYPE::I32),
                                  atLeastZero, IRImmediate(g_cMaxRenderTargetArrayIndex));
}

bool CDomainShaderSimdTranslatorLoomC::FindFirstOutputOfUsage(SHADER_USAGE usage, uint32_t& number) const
{
    const CShaderOutputDecl* outputs = Outputs();
    for (uint32_t candidate = 0; outputs && outputs->GetCount() != 0 && candidate <= outputs->GetMaxNumber(); ++candidate)
    {
        if (outputs->IsDeclared(candidate) && outputs->GetUsage(candidate, SHADER_CHANNEL::X) == usage)
        {
            number = candidate;
            return true;
        }
    }
    return false;
}

ErrorCode CDomainShaderSimdTranslatorLoomC::EmitClipDistancesFromPlanes(CIRInstructionList& block)
{
    CSimdRegisterMapDomain& map = DomainMap();
    uint32_t clipVertex = 0;
    // Without a clip vertex the distances keep the 0 that the prologue gave them.
    if (!FindFirstOutputOfUsage(SHADER_USAGE::CLIP_VERTEX, clipVertex) &&
        !FindFirstOutputOfUsage(SHADER_USAGE::POSITION, clipVertex))
        return ErrorCode::Ok();

    const CIRBuilder ir = Ir(block);
    uint32_t rank = 0;
    for (uint32_t plane = 0; plane < m_clipCullCapacity && plane < g_cClipDistances; ++plane)
    {
        if ((m_key.clipPlaneMask >> plane & 1) == 0)
            continue;
        // Two consecutive enabled planes share a payload register, one a half.
        const uint32_t payload = map.GetClipPlaneRegister(rank / 2);
        const uint32_t first = g_cChannelCount * (rank % 2);
        ++rank;
        std::array<uint32_t, 4> coefficients = {};
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
        {
            coefficients[channel] = map.NewRegister();
            TARN_TRY(ir.Move(IR_OPCODE::BROADCAST, {IRRegister(coefficients[channel])}, {IRElement(payload, first + channel)}));
        }
        const uint32_t sum = map.NewRegister();
        TARN_TRY(
            ir.Alu(IR_OPCODE::MUL_F32, IRRegister(sum), IRRegister(OutputRegister(clipVertex, 0)), IRRegister(coefficients[0])));
        for (const uint32_t channel : {3u, 2u, 1u})
        {
            TARN_TRY(ir.Alu(IR_OPCODE::MAD_F32, IRRegister(sum), IRRegister(OutputRegister(clipVertex, channel)),
                            IRRegister(coefficients[channel]), IRRegister(sum)));
        }
        TARN_TRY(ir.Mov(IRRegister(map.GetClipGroupRegister(plane / 4, plane % 4)), IRRegister(sum)));
    }
    return ErrorCode::Ok();
}

ErrorCode CDomainShaderSimdTranslatorLoomC::CopyClipDistanceOutputs(CIRInstructionList& block)
{
    const std::span<const SRegisterChannel> entries = m_clipCullChannels.Span();
    for (uint32_t index = 0; index < entries.size() && index < g_cClipDistances; ++index)
    {
        // Each distance takes the channel of its rank, read from the channel that the output declares it in.
        const SRegisterChannel& entry = entries[index];
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
            TARN_TRY(LoadRegisterChannel(block, entry.number, channel, entry.number, channel, true));
        TARN_TRY(Ir(block).Mov(IRRegister(DomainMap().GetClipGroupRegister(index / 4, index % 4)),
                               IRRegister(OutputRegister(entry.number, entry.channel))));
    }
    return ErrorCode::Ok();
}

ErrorCode CDomainShaderSimdTranslatorLoomC::PrepareVertexHeader(CIRInstructionList& block)
{
    if (m_scan.positionRegister != SVertexOutputScan::g_cNone)
        TARN_TRY(CopyPositionOutput(block, m_scan.positionRegister));
    if (m_scan.pointSize.number != SVertexOutputScan::g_cNone)
        TARN_TRY(CopyPointSizeOutput(block, m_scan.pointSize));
    if (HasClipDistances())
        TARN_TRY(m_key.clipPlaneMask != 0 ? EmitClipDistancesFromPlanes(block) : CopyClipDistanceOutputs(block));
    if (m_scan.hasRenderTargetArrayIndex)
        TARN_TRY(WriteRenderTargetArrayIndex(block, m_scan.renderTargetArrayIndex));
    if (m_scan.hasViewportArrayIndex)
    {
        const SRegisterChannel& index = m_scan.viewportArrayIndex;
        TARN_TRY(Ir(block).Mov(IRRegister(DomainMap().GetHeaderRegister(HEADER_VIEWPORT_INDEX)),
                               IRRegister(OutputRegister(index.number, index.channel))));
    }
    return ErrorCode::Ok();
}

// ---- The output write

ErrorCode CDomainShaderSimdTranslatorLoomC::EmitOutputMessages(CIRInstructionList& block)
{
    CSimdRegisterMapDomain& map = DomainMap();
    const CShaderOutputDecl* outputs = Outputs();
    const bool hasOutputs = outputs && outputs->GetCount() != 0;
    const auto group = [&](auto registerOf) {
        return std::array<CIRSource, 4>{IRRegister(registerOf(0)), IRRegister(registerOf(1)), IRRegister(registerOf(2)),
                                        IRRegister(registerOf(3))};
    };
    const auto send = [&](uint32_t offset, std::span<const CIRSource> first, std::span<const CIRSource> second,
                          bool isLast) -> ErrorCode {
        return GetSimdTranslator().EmitOutputWriteMessage(block, {.offset = offset, .endsThread = isLast},
                                                          {.header = IRRegister(map.GetOutputHandleRegister()),
                                                           .channelMask = {},
                                                           .slotOffsets = {},
                                                           .firstGroup = first,
                                                           .secondGroup = second});
    };

    // The header and the position, then the clip groups; the last of them ends the thread of a vertex without outputs.
    const auto header = group([&](uint32_t channel) { return map.GetHeaderRegister(channel); });
    const auto position = group([&](uint32_t channel) { return map.GetPositionRegister(channel); });
    TARN_TRY(send(0, header, position, !hasOutputs && !HasClipDistances()));
    uint32_t offset = g_cSlotsPerMessage;
    if (HasClipDistances())
    {
        const auto low = group([&](uint32_t channel) { return map.GetClipGroupRegister(0, channel); });
        const auto high = group([&](uint32_t channel) { return map.GetClipGroupRegister(1, channel); });
        TARN_TRY(send(offset, low, high, !hasOutputs));
        offset += g_cSlotsPerMessage;
    }
    if (!hasOutputs)
        return ErrorCode::Ok();

    const uint32_t last = outputs->GetMaxNumber();
    const auto nextDeclared = [&](uint32_t from) {
        while (from <= last && !outputs->IsDeclared(from))
            ++from;
        return from;
    };
    for (uint32_t number = nextDeclared(0); number <= last; number = nextDeclared(number + 1))
    {
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
            TARN_TRY(LoadRegisterChannel(block, number, channel, number, channel, true));
        const auto first = group([&](uint32_t channel) { return OutputRegister(number, channel); });
        const uint32_t partner = nextDeclared(number + 1);
        std::array<CIRSource, 4> second = first;
        if (partner <= last)
        {
            for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
                TARN_TRY(LoadRegisterChannel(block, partner, channel, partner, channel, true));
            second = group([&](uint32_t channel) { return OutputRegister(partner, channel); });
        }
        const bool isLast = partner >= last;
        TARN_TRY(
            send(offset, first, partner <= last ? std::span<const CIRSource>(second) : std::span<const CIRSource>(), isLast));
        offset += g_cSlotsPerMessage;
        if (partner > last)
            break;
        number = partner;
    }
    return ErrorCode::Ok();
}

ErrorCode CDomainShaderSimdTranslatorLoomC::EmitDomainEpilogue(CIRInstructionList& block)
{
    CShader& shader = Shader();
    TARN_TRY(EmitProbeEnd(shader, PROBE_PATH::SIMD, block));
    TARN_TRY(PrepareVertexHeader(block));

    const CShaderOutputDecl* outputs = Outputs();
    if (m_key.clampsColors && shader.GetClient() == CLIENT::OPENGL && outputs && outputs->GetCount() != 0)
    {
        const CIRBuilder ir = Ir(block);
        for (uint32_t number = 0; number <= outputs->GetMaxNumber(); ++number)
        {
            bool isColour = false;
            for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
                isColour = isColour || IsColourUsage(outputs->GetUsage(number, SHADER_CHANNEL(channel)));
            for (uint32_t channel = 0; isColour && outputs->IsDeclared(number) && channel < g_cChannelCount; ++channel)
            {
                const SIRRegister value = IRRegister(OutputRegister(number, channel));
                TARN_TRY(ir.Saturate().Mov(value.Typed(IR_TYPE::F32), value));
            }
        }
    }
    TARN_TRY(EmitOutputMessages(block));
    if (GetWorkarounds().Has(WORKAROUND::KEEP_HEADER_ALIVE_AT_END))
        TARN_TRY(Ir(block).Move(IR_OPCODE::KEEP_ALIVE, {}, {IRRegister(DomainMap().GetPayloadHeaderRegister())}));
    return ErrorCode::Ok();
}

} // namespace TARN
