// The end of a domain program: the vertex header, the position and the clip distances that the pipeline reads, then every
// output, two slots of the output entry a message.
#include "compiler/shader/stages/domain_shader.h"
#include "il/output_decl.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "translate/stages/domain/domain_simd_translator.h"

namespace TARN
{
ErrorCode CDomainShaderSimdTranslatorLoomC::LoadRegisterChannel(CIRInstructionList& block, uint32_t number, uint32_t channel,
                                                                uint32_t value, uint32_t valueChannel, bool toOutput)
{
    // `value` counts only with `toOutput`; without it the scratch register of `valueChannel` is
    // the target, so WriteRenderTargetArrayIndex can pass 0. The other callers name the same
    // output and channel on both sides, and the value lands in the output's own register.
    const uint32_t target = toOutput ? OutputRegister(value, valueChannel) : DomainMap().GetScratchRegister(valueChannel);
    return EmitRegisterChannelCopy(block, IL_REGISTER_TYPE::OUTPUT, number, channel, target);
}

// ---- The special outputs

ErrorCode CDomainShaderSimdTranslatorLoomC::CopyPositionOutput(CIRInstructionList& block, uint32_t output)
{
    // All four channels are copied, whatever the shader declares of them. The output itself stays
    // in place, and EmitOutputMessages sends it again among the declared outputs.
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
    // The index is loaded into the scratch register of its own channel, and the clamp works from
    // there instead of from the output register.
    TARN_TRY(LoadRegisterChannel(block, source.number, source.channel, 0, source.channel, false));
    const uint32_t value = map.GetScratchRegister(source.channel);
    return EmitRenderTargetArrayIndexClamp(Ir(block), map, value, map.GetSelectScratchRegister(source.channel));
}

bool CDomainShaderSimdTranslatorLoomC::FindFirstOutputOfUsage(SHADER_USAGE usage, uint32_t& number) const
{
    // The TARN:: is needed: inside the class the plain name finds this member first and hides the
    // function of the namespace.
    return TARN::FindFirstOutputOfUsage(Outputs(), usage, number);
}

ErrorCode CDomainShaderSimdTranslatorLoomC::EmitClipDistancesFromPlanes(CIRInstructionList& block)
{
    // A clip vertex output wins over the position, since the second search runs only when the
    // first finds none. With neither declared, no distance is computed.
    uint32_t clipVertex = 0;
    // Without a clip vertex the distances keep the 0 that the prologue gave them.
    if (!FindFirstOutputOfUsage(SHADER_USAGE::CLIP_VERTEX, clipVertex) &&
        !FindFirstOutputOfUsage(SHADER_USAGE::POSITION, clipVertex))
        return ErrorCode::Ok();
    const std::array<uint32_t, 4> vector = {OutputRegister(clipVertex, 0), OutputRegister(clipVertex, 1),
                                            OutputRegister(clipVertex, 2), OutputRegister(clipVertex, 3)};
    return EmitClipPlaneDistances(Ir(block), DomainMap(), m_key.clipPlaneMask, m_clipCullCapacity, vector, false);
}

ErrorCode CDomainShaderSimdTranslatorLoomC::CopyClipDistanceOutputs(CIRInstructionList& block)
{
    const std::span<const SRegisterChannel> entries = m_clipCullChannels.Span();
    // The list may be shorter or longer than the clip groups. Entries past g_cClipDistances are
    // dropped, because two groups of four channels have room for eight.
    for (uint32_t index = 0; index < entries.size() && index < g_cClipDistances; ++index)
    {
        // Each distance takes the channel of its rank, read from the channel that the output declares it in.
        const SRegisterChannel& entry = entries[index];
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
            TARN_TRY(LoadRegisterChannel(block, entry.number, channel, entry.number, channel, true));
        // The rank picks the place: entry 5 goes to group 5 / 4 = 1, channel 5 % 4 = 1, whichever
        // output and channel it was declared in.
        TARN_TRY(Ir(block).Mov(IRRegister(DomainMap().GetClipGroupRegister(index / 4, index % 4)),
                               IRRegister(OutputRegister(entry.number, entry.channel))));
    }
    return ErrorCode::Ok();
}

ErrorCode CDomainShaderSimdTranslatorLoomC::PrepareVertexHeader(CIRInstructionList& block)
{
    // The scan marks a missing output with g_cNone, and this step then leaves its field alone.
    // ScanOutputDeclaration must have run in the prologue by now.
    if (m_scan.positionRegister != SVertexOutputScan::g_cNone)
        TARN_TRY(CopyPositionOutput(block, m_scan.positionRegister));
    if (m_scan.pointSize.number != SVertexOutputScan::g_cNone)
        TARN_TRY(CopyPointSizeOutput(block, m_scan.pointSize));
    // Enabled user planes take the place of the shader's own distances: with a nonzero mask the
    // groups are computed from the planes and the declared distances are not copied.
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
    const bool hasOutputs = HasDeclarations(outputs);
    const auto group = [&](auto registerOf) {
        return std::array<CIRSource, 4>{IRRegister(registerOf(0)), IRRegister(registerOf(1)), IRRegister(registerOf(2)),
                                        IRRegister(registerOf(3))};
    };
    // `offset` counts slots of the output entry, and `isLast` makes the message end the thread.
    // Just the final call on each path may pass true, as nothing sent after it would run.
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
    // The first message filled slots 0 and 1, so the outputs start at slot 2, or at slot 4 once
    // the clip groups have been sent.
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
    // Gives the first declared number at or after `from`, or last + 1 when there is none; the code
    // below reads a number above `last` as the end.
    const auto nextDeclared = [&](uint32_t from) {
        while (from <= last && !outputs->IsDeclared(from))
            ++from;
        return from;
    };
    // Outputs are packed by rank, with the gaps closed. With 0, 2 and 5 declared and no clip
    // distances, the first message puts 0 and 2 into slots 2 and 3; the second puts 5 into slot 4
    // and ends the thread.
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
        // True both when the partner is the highest output and when there is no partner, which
        // nextDeclared reports as last + 1.
        const bool isLast = partner >= last;
        TARN_TRY(
            send(offset, first, partner <= last ? std::span<const CIRSource>(second) : std::span<const CIRSource>(), isLast));
        offset += g_cSlotsPerMessage;
        if (partner > last)
            break;
        // The loop's own step then searches past the partner, so it is not sent twice.
        number = partner;
    }
    return ErrorCode::Ok();
}

ErrorCode CDomainShaderSimdTranslatorLoomC::EmitDomainEpilogue(CIRInstructionList& block)
{
    CShader& shader = Shader();
    TARN_TRY(EmitProbeEnd(shader, PROBE_PATH::SIMD, block));
    TARN_TRY(PrepareVertexHeader(block));

    // The clamp stands before the output messages because they send the output registers and the
    // last of them ends the thread.
    if (const CShaderOutputDecl* outputs = Outputs(); m_key.clampsColors && shader.GetClient() == CLIENT::OPENGL && outputs)
        TARN_TRY(EmitColourClamp(Ir(block), DomainMap(), *outputs, false));
    TARN_TRY(EmitOutputMessages(block));
    // A read of the payload header with no destination, placed after the last message, keeps that
    // register in use up to the end of the program.
    if (GetWorkarounds().Has(WORKAROUND::KEEP_HEADER_ALIVE_AT_END))
        TARN_TRY(Ir(block).Move(IR_OPCODE::KEEP_ALIVE, {}, {IRRegister(DomainMap().GetPayloadHeaderRegister())}));
    return ErrorCode::Ok();
}

} // namespace TARN
