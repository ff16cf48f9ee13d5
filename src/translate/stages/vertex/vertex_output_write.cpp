// The end of a vertex program: the vertex header, the position and the clip distances that the pipeline reads, then every
// output, two slots of the output entry a message.
#include "compiler/shader/stages/vertex_shader.h"
#include "il/output_decl.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "translate/stages/vertex/vertex_simd_translator.h"

#include <bit>

namespace TARN
{
namespace
{

/// Output slots that the header groups fill, in the order in which the entry takes them.
enum class OUTPUT_SLOT : uint8_t
{
    // The first four values double as indices into `pending` in EmitVertexEpilogue, and OUTPUT
    // equals the length of that array, so a search that finds nothing pending yields OUTPUT by
    // itself. A further header group needs its place in both, ahead of OUTPUT.
    HEADER,
    POSITION,
    CLIP_GROUP_0,
    CLIP_GROUP_1,
    OUTPUT,
};

} // namespace

// ---- Channels of the outputs

ErrorCode CVertexShaderSimdTranslator::LoadRegisterChannel(CIRInstructionList& block, IL_REGISTER_TYPE file, uint32_t number,
                                                           uint32_t channel, uint32_t value, uint32_t valueChannel, bool toOutput)
{
    // The pair `value`, `valueChannel` names an output register or a scratch register depending on
    // the flag, so the flag decides whether an output is overwritten.
    const uint32_t target = toOutput ? OutputRegister(value, valueChannel) : m_vertexMap->GetScratchRegister(value, valueChannel);
    return EmitRegisterChannelCopy(block, file, number, channel, target);
}

// ---- The special outputs

ErrorCode CVertexShaderSimdTranslator::CopyPosition(CIRInstructionList& block, uint32_t output)
{
    // All four channels are copied without a look at the mask, because the scan reports a position
    // register only when all its channels are the position.
    for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
        TARN_TRY(
            Ir(block).Mov(IRRegister(m_vertexMap->GetPositionRegister(channel)), IRRegister(OutputRegister(output, channel))));
    return ErrorCode::Ok();
}

ErrorCode CVertexShaderSimdTranslator::CopyPointSize(CIRInstructionList& block, const SRegisterChannel& source)
{
    // The source has to be a channel that the scan found: FinishSpecialOutputs tests for g_cNone
    // before the call, and nothing here does.
    return Ir(block).Mov(IRRegister(m_vertexMap->GetHeaderRegister(HEADER_POINT_SIZE)),
                         IRRegister(OutputRegister(source.number, source.channel)));
}

ErrorCode CVertexShaderSimdTranslator::ClampRenderTargetArrayIndex(CIRInstructionList& block, const SRegisterChannel& source)
{
    CSimdRegisterMapVertex& map = *m_vertexMap;
    // The index is first copied into scratch value 0, and the clamp is given that copy and not the
    // output register, which the write loop still sends as an ordinary output. The scratch and
    // select registers both use the source's own channel.
    TARN_TRY(LoadRegisterChannel(block, IL_REGISTER_TYPE::OUTPUT, source.number, source.channel, 0, source.channel, false));
    const uint32_t value = map.GetScratchRegister(0, source.channel);
    return EmitRenderTargetArrayIndexClamp(Ir(block), map, value, map.GetSelectScratchRegister(source.channel));
}

ErrorCode CVertexShaderSimdTranslator::EmitClipDistancesFromPlanes(CIRInstructionList& block)
{
    CSimdRegisterMapVertex& map = *m_vertexMap;
    std::array<uint32_t, 4> vector = {};
    uint32_t number = 0;
    // The clip vector has three possible sources, tried in this order: a clip vertex output, the
    // position output if the key does not ask for a transformed clip vertex, and the position
    // input times the clip matrix. A declared clip vertex output therefore wins even when
    // transformsClipVertex is set.
    if (FindFirstOutputOfUsage(SHADER_USAGE::CLIP_VERTEX, number) ||
        (!m_key.transformsClipVertex && FindFirstOutputOfUsage(SHADER_USAGE::POSITION, number)))
    {
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
            vector[channel] = OutputRegister(number, channel);
    }
    else if (m_key.transformsClipVertex)
    {
        // The loop variable is a reference, so this puts four new registers into `vector`. They
        // have to be there before the call, which writes the result of one matrix row into each.
        for (uint32_t& channel : vector)
            channel = map.NewRegister();
        TARN_TRY(TransformInputPosition(block, vector));
    }
    else
    {
        // Without a clip vector the distances keep the 0 that the prologue gave them.
        return ErrorCode::Ok();
    }

    return EmitClipPlaneDistances(Ir(block), map, m_key.clipPlaneMask, m_clipCullCapacity, vector, true);
}

ErrorCode CVertexShaderSimdTranslator::CopyClipCullDistances(CIRInstructionList& block)
{
    const std::span<const SRegisterChannel> entries = m_clipCullChannels.Span();
    constexpr uint32_t g_cCopiedEntries = 8;
    const CIRBuilder ir = Ir(block);
    // Two clip groups of four channels give the limit of 8. Entry 5 goes to channel 1 of group 1,
    // as 5 / 4 = 1 and 5 % 4 = 1. Channels past the end of the list keep the 0 from the prologue.
    for (uint32_t index = 0; index < entries.size() && index < g_cCopiedEntries; ++index)
    {
        // Each distance takes the channel of its rank, read from the channel that the output declares it in.
        const SRegisterChannel& entry = entries[index];
        TARN_TRY(ir.Mov(IRRegister(m_vertexMap->GetClipGroupRegister(index / 4, index % 4)),
                        IRRegister(OutputRegister(entry.number, entry.channel))));
    }
    return ErrorCode::Ok();
}

ErrorCode CVertexShaderSimdTranslator::FinishSpecialOutputs(CIRInstructionList& block)
{
    // m_scan is filled while the prologue is emitted. Before that its defaults say that nothing
    // was found, and the position, point size and array indices would be left out without an
    // error.
    if (m_scan.positionRegister != SVertexOutputScan::g_cNone)
        TARN_TRY(CopyPosition(block, m_scan.positionRegister));
    if (m_scan.pointSize.number != SVertexOutputScan::g_cNone)
        TARN_TRY(CopyPointSize(block, m_scan.pointSize));
    // Both functions fill the same clip groups, so just one may run. Enabled user planes take
    // precedence: with a nonzero mask the declared clip and cull distances do not reach the
    // groups.
    if (UsesClipPlanes())
        TARN_TRY(m_key.clipPlaneMask != 0 ? EmitClipDistancesFromPlanes(block) : CopyClipCullDistances(block));
    if (m_scan.hasRenderTargetArrayIndex)
        TARN_TRY(ClampRenderTargetArrayIndex(block, m_scan.renderTargetArrayIndex));
    if (m_scan.hasViewportArrayIndex)
    {
        // Unlike the render-target array index, this one is moved as it is, with no clamp.
        const SRegisterChannel& index = m_scan.viewportArrayIndex;
        TARN_TRY(Ir(block).Mov(IRRegister(m_vertexMap->GetHeaderRegister(HEADER_VIEWPORT_INDEX)),
                               IRRegister(OutputRegister(index.number, index.channel))));
    }
    return ErrorCode::Ok();
}

// ---- The output write

bool CVertexShaderSimdTranslator::KeepsPositionOutput() const
{
    const CLIENT client = Shader().GetClient();
    // The position may be dropped from the ordinary outputs only where it has the highest declared
    // number. Outputs are packed in rising order, so dropping a lower one would shift the slot of
    // each output behind it. With outputs 0 to 3, a position in 3 can go, but a position in 0
    // stays.
    const bool mayDrop = client == CLIENT::D3D9 || (client == CLIENT::OPENGL && m_key.positionOnlyInHeader);
    const CShaderOutputDecl* outputs = Outputs();
    return !(mayDrop && outputs && m_scan.positionRegister != SVertexOutputScan::g_cNone &&
             m_scan.positionRegister == outputs->GetMaxNumber());
}

ErrorCode CVertexShaderSimdTranslator::EmitVertexEpilogue(CIRInstructionList& block)
{
    CSimdRegisterMapVertex& map = *m_vertexMap;
    CShader& shader = Shader();
    TARN_TRY(EmitProbeEnd(shader, PROBE_PATH::SIMD, block));
    // The write loop below reads the header, position and clip group registers that this fills, so
    // it has to come first.
    TARN_TRY(FinishSpecialOutputs(block));

    const CShaderOutputDecl* outputs = Outputs();
    const bool hasOutputs = HasDeclarations(outputs);
    const CIRBuilder ir = Ir(block);
    if (m_key.clampsColors && shader.GetClient() == CLIENT::OPENGL && hasOutputs)
        TARN_TRY(EmitColourClamp(ir, map, *outputs, true));

    // The header and the position go first, unless the vertex has no header values at all.
    uint32_t writeOffset = 0;
    // Clip distances do not count as header values. A vertex that has them but no header values
    // starts with clip group 0 at slot 2, behind the two slots left for the header and the
    // position.
    const bool hasHeaderValues = m_scan.hasRenderTargetArrayIndex || m_scan.hasViewportArrayIndex ||
                                 m_scan.pointSize.number != SVertexOutputScan::g_cNone ||
                                 m_scan.positionRegister != SVertexOutputScan::g_cNone;
    bool pending[] = {hasHeaderValues, hasHeaderValues, UsesClipPlanes(), UsesClipPlanes()};
    if (!hasHeaderValues)
        writeOffset = g_cSlotsPerMessage;
    const bool keepsPosition = KeepsPositionOutput();
    bool isGapDue = false;
    if (shader.GetClient() == CLIENT::D3D9 && !UsesClipPlanes())
    {
        // Nothing follows the first message of a vertex without outputs, so it takes no gap.
        const uint32_t count = CountDeclarations(outputs) - (keepsPosition ? 0 : 1);
        // The test holds when the count modulo 4 is 3 or 0: 2 outputs give 31 and no gap, 3 give
        // 47 and a gap, 4 give 63 and a gap, 5 give 79 & 63 = 15 and none. Taking 1 off for a
        // dropped position cannot wrap, because that position is itself a declared output.
        isGapDue = count != 0 && ((16 * count - 1) & 63) >= 32;
    }

    // `outputs` may be null here. Both users of this test compare the number with `end` first, and
    // `end` is 0 without declarations, so the pointer is not read then.
    const auto isWritten = [&](uint32_t number) {
        return outputs->IsDeclared(number) && (keepsPosition || number != m_scan.positionRegister);
    };
    const uint32_t end = hasOutputs ? outputs->GetMaxNumber() + 1 : 0;
    uint32_t next = 0;
    // Looks ahead without moving `next`. Comparing `next` with `end` would not do: if outputs 0
    // and 1 are sent and output 2 is a dropped position, `next` is 2 and `end` is 3, yet nothing
    // is left to send.
    const auto remains = [&] {
        for (uint32_t number = next; number < end; ++number)
        {
            if (isWritten(number))
                return true;
        }
        return false;
    };

    bool hasSent = false;
    for (;;)
    {
        std::array<CIRSource, 8> data = {IRImmediate(0u), IRImmediate(0u), IRImmediate(0u), IRImmediate(0u),
                                         IRImmediate(0u), IRImmediate(0u), IRImmediate(0u), IRImmediate(0u)};
        bool invariant[g_cSlotsPerMessage] = {};
        uint32_t filled = 0;
        for (; filled < g_cSlotsPerMessage; ++filled)
        {
            // The first pending group is taken, and with none left the search gives index 4, which
            // is OUTPUT.
            const auto slot = static_cast<OUTPUT_SLOT>(std::find(std::begin(pending), std::end(pending), true) - pending);
            std::array<uint32_t, 4> registers = {};
            if (slot != OUTPUT_SLOT::OUTPUT)
            {
                pending[static_cast<uint32_t>(slot)] = false;
                for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
                {
                    registers[channel] = slot == OUTPUT_SLOT::HEADER ? map.GetHeaderRegister(channel)
                                         : slot == OUTPUT_SLOT::POSITION
                                             ? map.GetPositionRegister(channel)
                                             : map.GetClipGroupRegister(static_cast<uint32_t>(slot) - 2, channel);
                }
            }
            else
            {
                // Undeclared numbers take no slot, so outputs 0 and 3 alone end up in neighbouring
                // slots.
                while (next < end && !isWritten(next))
                    ++next;
                if (next >= end)
                    break;
                for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
                {
                    // Source and target are the same output channel: an output held in array
                    // memory is brought back into its register before the message reads that
                    // register.
                    TARN_TRY(LoadRegisterChannel(block, IL_REGISTER_TYPE::OUTPUT, next, channel, next, channel, true));
                    registers[channel] = OutputRegister(next, channel);
                }
                invariant[filled] = outputs->IsInvariant(next);
                ++next;
            }
            for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
                data[g_cChannelCount * filled + channel] = IRRegister(registers[channel]);
        }
        // This can happen in the first round only, since a message with nothing behind it is the
        // last one and leaves the loop below. The fallback after the loop then ends the thread.
        if (filled == 0)
            break;
        // This has to be known before the message is emitted, because the message itself carries
        // the end of the thread.
        const bool isLast = std::find(std::begin(pending), std::end(pending), true) == std::end(pending) && !remains();
        const std::span<const CIRSource> all(data);
        const SOutputMessageInfo info = {
            .offset = writeOffset, .endsThread = isLast, .marksFirstGroup = invariant[0], .marksSecondGroup = invariant[1]};
        TARN_TRY(GetSimdTranslator().EmitOutputWriteMessage(
            block, info,
            {.header = IRRegister(map.GetOutputHandleRegister()),
             .channelMask = {},
             .slotOffsets = {},
             .firstGroup = all.first(g_cChannelCount),
             .secondGroup = filled > 1 ? all.subspan(g_cChannelCount, g_cChannelCount) : std::span<const CIRSource>()}));
        writeOffset += g_cSlotsPerMessage;
        // The gap goes behind the first message alone. With the header at offset 0, the next
        // message is written at offset 4 instead of 2.
        if (isGapDue && !hasSent)
        {
            writeOffset += g_cSlotsPerMessage;
            m_hasOutputGap = true;
        }
        hasSent = true;
        if (isLast)
            break;
    }
    if (!hasSent)
    {
        // A vertex without anything to write still ends its thread with a message: the header slot.
        std::array<CIRSource, 4> header = {IRRegister(map.GetHeaderRegister(0)), IRRegister(map.GetHeaderRegister(1)),
                                           IRRegister(map.GetHeaderRegister(2)), IRRegister(map.GetHeaderRegister(3))};
        TARN_TRY(GetSimdTranslator().EmitOutputWriteMessage(block, {.offset = 0, .endsThread = true},
                                                            {.header = IRRegister(map.GetOutputHandleRegister()),
                                                             .channelMask = {},
                                                             .slotOffsets = {},
                                                             .firstGroup = header,
                                                             .secondGroup = {}}));
    }

    // The instruction has no destination. It reads the payload header behind the last message, so
    // the register stays in use up to the end of the program.
    if (GetWorkarounds().Has(WORKAROUND::KEEP_HEADER_ALIVE_AT_END))
        TARN_TRY(ir.Move(IR_OPCODE::KEEP_ALIVE, {}, {IRRegister(map.GetPayloadHeaderRegister())}));
    return ErrorCode::Ok();
}

} // namespace TARN
