// One emitted vertex: its header, position and clip distances in fixed registers, then every slot of the vertex written into
// the output entry behind the control data, two slots a message.
#include "compiler/shader/stages/geometry_shader.h"
#include "il/output_decl.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "translate/stages/geometry/geometry_simd_translator.h"

#include <tarn/shader_instruction.h>

namespace TARN
{
namespace
{

/// Four registers, one a channel, as the sources of a data group.
std::array<CIRSource, 4> GroupOf(const std::array<uint32_t, 4>& registers)
{
    // The order of the array is the channel order, so index 0 becomes the x source of the group
    // and index 3 the w source.
    return {IRRegister(registers[0]), IRRegister(registers[1]), IRRegister(registers[2]), IRRegister(registers[3])};
}

} // namespace

// EmitVertexWrite uses this to choose between sending the header and position message and leaving
// those two slots unwritten. One found output is enough, and the client is not asked: a point size
// alone gives a header message even where PrepareVertexHeader does not copy it.
bool CGeometryShaderSimdTranslator::HasHeaderContent() const
{
    return m_headerYOutput.isFound || m_headerZOutput.isFound || m_positionOutput.isFound || m_pointSizeOutput.isFound;
}

// Has to run before the message that carries the end of thread, because instructions appended
// after that message would not execute. The flag records that the thread's end has been taken care
// of.
ErrorCode CGeometryShaderSimdTranslator::PrepareThreadEndMessage(CIRInstructionList& block)
{
    m_threadEndWritten = true;
    return EmitProbeEnd(Shader(), PROBE_PATH::SIMD, block);
}

// The position in the entry comes from one of two places, never both. With the offset register the
// message's own offset is 0 and the caller's number is ignored, so the register must already hold
// the full offset.
ErrorCode CGeometryShaderSimdTranslator::SendOutputMessage(CIRInstructionList& block, uint32_t offset, bool usesOffsetRegister,
                                                           bool endsThread, std::span<const CIRSource> firstGroup,
                                                           std::span<const CIRSource> secondGroup)
{
    std::optional<CIRSource> slotOffsets;
    if (usesOffsetRegister)
        slotOffsets = IRRegister(m_geometryMap->GetWriteOffsetRegister());
    return GetSimdTranslator().EmitOutputWriteMessage(block,
                                                      {.offset = usesOffsetRegister ? 0 : offset, .endsThread = endsThread},
                                                      {.header = IRRegister(m_geometryMap->GetOutputHandleRegister()),
                                                       .channelMask = {},
                                                       .slotOffsets = slotOffsets,
                                                       .firstGroup = firstGroup,
                                                       .secondGroup = secondGroup});
}

// Keeps the offset where SendOutputMessage will look for it: in a translator member when the
// vertex count is known during translation, which costs no instruction, or in a register that the
// shader itself adds to.
ErrorCode CGeometryShaderSimdTranslator::AdvanceWriteOffset(CIRInstructionList& block, uint32_t slots)
{
    if (m_hasStaticVertexCount)
    {
        m_entryWriteOffset += slots;
        return ErrorCode::Ok();
    }
    const SIRRegister offset = IRRegister(m_geometryMap->GetWriteOffsetRegister());
    return Ir(block).Alu(IR_OPCODE::ADD_I32, offset, offset, IRImmediate(slots));
}

// ---- The vertex

ErrorCode CGeometryShaderSimdTranslator::EmitVertex(const CShaderInstruction& il, CIRInstructionList& block)
{
    // The fixed registers have to be filled first, since EmitVertexWrite only reads them.
    TARN_TRY(PrepareVertexHeader(block));
    bool isLast = false;
    // The final write may also end the thread only if nothing has to follow it. Control data would
    // still have to be written afterwards, and a count known only at run time cannot tell which
    // emit is the last.
    if (m_hasStaticVertexCount && m_controlDataFormat == GEOMETRY_CONTROL_DATA_FORMAT::NONE && !EndsThreadLate())
    {
        // The member still holds the count before this vertex, as it is raised only after the
        // write. With a limit of 3, the third emit finds 2 here, gets 3 and is the last.
        const uint32_t count = m_emittedVertexCount + 1;
        isLast = count == m_vertexLimit || count == MaxOutputVertexCount();
    }
    TARN_TRY(EmitVertexWrite(block, isLast));
    TARN_TRY(IncrementVertexCount(block));
    if (m_controlDataFormat == GEOMETRY_CONTROL_DATA_FORMAT::STREAM_IDS)
        TARN_TRY(SetStreamId(il.GetAddressableStreamOutNo(), block));
    return EndThreadAfterLastVertex(block);
}

// Reads the shader's output channel and places it either in the register of an output slot or in a
// scratch vector. The target number and channel are separate from the source, so a value can move
// to another place on the way.
ErrorCode CGeometryShaderSimdTranslator::CopyOutputChannel(CIRInstructionList& block, uint32_t number, uint32_t channel,
                                                           uint32_t target, uint32_t targetChannel, bool toOutput)
{
    const uint32_t destination =
        toOutput ? OutputRegister(target, targetChannel) : m_geometryMap->GetScratchRegister(target, targetChannel);
    return EmitRegisterChannelCopy(block, IL_REGISTER_TYPE::OUTPUT, number, channel, destination);
}

ErrorCode CGeometryShaderSimdTranslator::WriteHeaderYOutput(CIRInstructionList& block, uint32_t number, uint32_t channel)
{
    CSimdRegisterMapGeometry& map = *m_geometryMap;
    // The clamp is handed a scratch copy, not the output register, because the same output is also
    // sent as an ordinary slot of the vertex.
    TARN_TRY(CopyOutputChannel(block, number, channel, 0, channel, false));
    const uint32_t value = map.GetScratchRegister(0, channel);
    return EmitRenderTargetArrayIndexClamp(Ir(block), map, value, map.GetSelectScratchRegister(channel));
}

ErrorCode CGeometryShaderSimdTranslator::PrepareVertexHeader(CIRInstructionList& block)
{
    CSimdRegisterMapGeometry& map = *m_geometryMap;
    const CIRBuilder ir = Ir(block);
    if (m_headerYOutput.isFound)
        TARN_TRY(WriteHeaderYOutput(block, m_headerYOutput.number, m_headerYOutput.channel));
    if (m_headerZOutput.isFound)
    {
        TARN_TRY(ir.Mov(IRRegister(map.GetHeaderRegister(HEADER_VIEWPORT_INDEX)),
                        IRRegister(OutputRegister(m_headerZOutput.number, m_headerZOutput.channel))));
    }
    // The point size reaches the header only for OpenGL. For other clients it still travels as a
    // declared output in its own slot.
    if (m_pointSizeOutput.isFound && Shader().GetClient() == CLIENT::OPENGL)
    {
        TARN_TRY(ir.Mov(IRRegister(map.GetHeaderRegister(HEADER_POINT_SIZE)),
                        IRRegister(OutputRegister(m_pointSizeOutput.number, m_pointSizeOutput.channel))));
    }
    // Two exclusive sources for the clip distances: with no user plane enabled the shader's own
    // outputs are copied, and otherwise the distances are computed from the planes and the
    // shader's outputs are not read here.
    if (m_key.clipPlaneMask == 0)
    {
        for (uint32_t group = 0; group < m_clipDistanceCount; ++group)
        {
            for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
            {
                TARN_TRY(ir.Copy(IRRegister(map.GetClipGroupRegister(group, channel)),
                                 IRRegister(OutputRegister(m_clipDistanceRegisters[group], channel))));
            }
        }
    }
    else
    {
        TARN_TRY(EmitUserClipDistances(block));
    }
    // Testing the position inside the loop condition means that a shader without one runs no pass,
    // and its output number, which would then mean nothing, is not used.
    for (uint32_t channel = 0; m_positionOutput.isFound && channel < g_cChannelCount; ++channel)
    {
        TARN_TRY(
            ir.Mov(IRRegister(map.GetPositionRegister(channel)), IRRegister(OutputRegister(m_positionOutput.number, channel))));
    }
    return ErrorCode::Ok();
}

ErrorCode CGeometryShaderSimdTranslator::EmitUserClipDistances(CIRInstructionList& block)
{
    // The search fills this number. The clip vertex is tried first, and the position is looked for
    // only if there is none.
    uint32_t vector = 0;
    // Without a clip vector the distances keep the 0 that the prologue gave them.
    if (!FindFirstOutputOfUsage(Outputs(), SHADER_USAGE::CLIP_VERTEX, vector) &&
        !FindFirstOutputOfUsage(Outputs(), SHADER_USAGE::POSITION, vector))
        return ErrorCode::Ok();

    const std::array<uint32_t, 4> clipVector = {OutputRegister(vector, 0), OutputRegister(vector, 1), OutputRegister(vector, 2),
                                                OutputRegister(vector, 3)};
    return EmitClipPlaneDistances(Ir(block), *m_geometryMap, m_key.clipPlaneMask, m_clipDistanceCapacity, clipVector, false);
}

// Sends the slots in a fixed order: header and position, the two clip groups, then the declared
// outputs by rising number. The prologue and PrepareVertexHeader must have filled the fixed
// registers by then.
ErrorCode CGeometryShaderSimdTranslator::EmitVertexWrite(CIRInstructionList& block, bool isLastVertex)
{
    CSimdRegisterMapGeometry& map = *m_geometryMap;
    CShader& shader = Shader();
    const CShaderOutputDecl* outputs = Outputs();
    const bool hasOutputs = HasDeclarations(outputs);
    const bool hasHeader = HasHeaderContent();
    const bool hasClipGroups = UsesClipDistances();
    // Header and clip groups count as whole pairs. A vertex with both and five outputs has 2 + 2 +
    // 5 = 9 slots, which makes five messages, the last with one group.
    const uint32_t total = (hasHeader ? 2 : 0) + (hasClipGroups ? 2 : 0) + CountDeclarations(outputs);
    // The skipped header pair still belongs to the size of a vertex. Only the first vertex
    // measures that size; later ones must leave the sum alone.
    if (!hasHeader && !m_vertexLayoutDone)
        m_vertexSlotCount += g_cSlotsPerMessage;

    const CIRBuilder ir = Ir(block);
    if (m_key.clampsColors && shader.GetClient() == CLIENT::OPENGL && hasOutputs)
        TARN_TRY(EmitColourClamp(ir, map, *outputs, false));

    // The header slots stay free in a vertex without header values.
    if (!hasHeader)
        TARN_TRY(AdvanceWriteOffset(block, g_cSlotsPerMessage));
    const bool usesOffsetRegister = !m_hasStaticVertexCount;
    // The number of slots sent so far decides both which kind of message comes next and when the
    // loop ends. The output number below it survives from message to message, so the search
    // resumes where it stopped.
    uint32_t written = 0;
    uint32_t next = 0;
    while (written < total)
    {
        std::array<std::array<uint32_t, 4>, 2> groups = {};
        uint32_t bound = 0;
        if (written == 0 && hasHeader)
        {
            for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
            {
                groups[0][channel] = map.GetHeaderRegister(channel);
                groups[1][channel] = map.GetPositionRegister(channel);
            }
            bound = 2;
            written = 2;
        }
        else if (hasClipGroups && written == (hasHeader ? 2u : 0u))
        {
            for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
            {
                groups[0][channel] = map.GetClipGroupRegister(0, channel);
                groups[1][channel] = map.GetClipGroupRegister(1, channel);
            }
            bound = 2;
            written += 2;
        }
        else
        {
            // Once header and clip groups are out, any slot still owed must come from a declared
            // output.
            TARN_REQUIRE(hasOutputs);
            // Gaps in the numbering take no slot. With outputs 0, 2 and 3 declared, the first
            // message carries 0 and 2 and the second carries 3 alone.
            for (; bound < 2 && written < total && next <= outputs->GetMaxNumber(); ++next)
            {
                if (!outputs->IsDeclared(next))
                    continue;
                for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
                {
                    TARN_TRY(CopyOutputChannel(block, next, channel, next, channel, true));
                    groups[bound][channel] = OutputRegister(next, channel);
                }
                ++bound;
                ++written;
            }
            // A pass that found no output would leave the written count unchanged and the loop
            // would not end.
            TARN_REQUIRE(bound != 0);
        }
        // Only the message that completes the last vertex may end the thread; an earlier one would
        // cut off the remaining slots.
        const bool endsThread = isLastVertex && written >= total;
        if (endsThread)
            TARN_TRY(PrepareThreadEndMessage(block));
        // Named arrays are needed because the message description takes spans over them, and they
        // must outlive the call.
        const std::array<CIRSource, 4> first = GroupOf(groups[0]);
        const std::array<CIRSource, 4> second = GroupOf(groups[1]);
        TARN_TRY(SendOutputMessage(block, m_entryWriteOffset, usesOffsetRegister, endsThread, first,
                                   bound > 1 ? std::span<const CIRSource>(second) : std::span<const CIRSource>()));
        // Moves on by a full pair even after a message with one group, so each vertex takes an
        // even number of slots: nine slots of content occupy ten.
        TARN_TRY(AdvanceWriteOffset(block, g_cSlotsPerMessage));
        if (!m_vertexLayoutDone)
            m_vertexSlotCount += g_cSlotsPerMessage;
    }
    // From here on the slot count stays that of a single vertex, however many more emits the
    // shader has.
    m_vertexLayoutDone = true;
    return ErrorCode::Ok();
}

} // namespace TARN
