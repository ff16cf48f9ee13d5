// The end of a domain program on the vec4 path: the vertex header, the clip distances and the outputs, written to the output
// entry of each domain point in messages of at most 15 registers.
#include "compiler/shader/stages/domain_shader.h"
#include "il/output_decl.h"
#include "ir/kinds/stage/header_instructions.h"
#include "ir/kinds/urb/urb_instruction.h"
#include "ir/kinds/vec4_compare/vec4_select_instruction.h"
#include "translate/stages/domain/domain_vec4_translator.h"
#include "translate/stages/vertex_pipe_outputs.h"

namespace TARN
{
namespace
{

/// Header dwords of the output writes: the per-slot offsets and the slot mask.
constexpr uint32_t g_cFirstSlotOffsetDword = 3;
constexpr uint32_t g_cSecondSlotOffsetDword = 4;
constexpr uint32_t g_cSlotMaskDword = 5;
constexpr uint32_t g_cSlotMaskValue = 0xFF;
constexpr uint32_t g_cMaxClipDistances = 8;
/// The channels of the vertex header.
constexpr uint8_t g_cViewportChannel = 0x4;
constexpr uint8_t g_cPointSizeChannel = 0x8;

/// Register `number` read from its upper half, where the second of two values that share a register lies.
SIROperand Half(uint32_t number, bool isUpper)
{
    SIROperand source = SIROperand::MakeSource(number);
    source.SetReplicated();
    source.SetElement(isUpper ? 4 : 0);
    return source;
}

} // namespace

ErrorCode CDomainShaderVec4Translator::MoveOutputToPayload(CIRInstructionList& block, IL_REGISTER_TYPE file, uint32_t number,
                                                           uint32_t slot)
{
    CVec4RegisterMapDomain& map = DomainMap();
    const uint32_t source =
        file == IL_REGISTER_TYPE::INPUT ? map.GetFile2RegisterClamped(number) : map.GetThirdTableRegister(number);
    return Ir(block).Copy(IRRegister(map.GetSlotRegister(slot)), IRRegister(source));
}

bool CDomainShaderVec4Translator::FindFirstOutputOfUsage(SHADER_USAGE usage, uint32_t& number) const
{
    return TARN::FindFirstOutputOfUsage(Outputs(), usage, number);
}

// ---- The vertex header

ErrorCode CDomainShaderVec4Translator::EmitPositionHeader(CIRInstructionList& block, uint32_t output)
{
    TARN_TRY(MoveOutputToPayload(block, IL_REGISTER_TYPE::OUTPUT, output, 0));
    CVec4RegisterMapDomain& map = DomainMap();
    return Ir(block).Vec4Alu(IR_OPCODE::VEC4_MOV,
                             IRRegister(map.GetPositionRegister()).Channels(g_cAllChannels).Typed(IR_TYPE::F32),
                             {IRRegister(map.GetSlotRegister(0))});
}

ErrorCode CDomainShaderVec4Translator::EmitPointSizeHeader(CIRInstructionList& block, IL_REGISTER_TYPE file, uint32_t number,
                                                           uint32_t channel)
{
    TARN_TRY(MoveOutputToPayload(block, file, number, 0));
    CVec4RegisterMapDomain& map = DomainMap();
    return Ir(block).Vec4Alu(IR_OPCODE::VEC4_MOV,
                             IRRegister(map.GetVertexHeaderRegister()).Channels(g_cPointSizeChannel).Typed(IR_TYPE::F32),
                             {IRRegister(map.GetSlotRegister(0)).Channels(Replicated(channel))});
}

ErrorCode CDomainShaderVec4Translator::EmitViewportHeader(const SRegisterChannel& source, CIRInstructionList& block)
{
    TARN_TRY(MoveOutputToPayload(block, IL_REGISTER_TYPE::OUTPUT, source.number, 0));
    CVec4RegisterMapDomain& map = DomainMap();
    return Ir(block).Vec4Alu(IR_OPCODE::VEC4_MOV,
                             IRRegister(map.GetVertexHeaderRegister()).Channels(g_cViewportChannel).Typed(IR_TYPE::I32),
                             {IRRegister(map.GetSlotRegister(0)).Channels(Replicated(source.channel))});
}

ErrorCode CDomainShaderVec4Translator::EmitLayerHeader(const SRegisterChannel& source, CIRInstructionList& block)
{
    TARN_TRY(MoveOutputToPayload(block, IL_REGISTER_TYPE::OUTPUT, source.number, 0));
    CVec4RegisterMapDomain& map = DomainMap();
    const uint32_t value = map.GetSlotRegister(0);
    const uint32_t clamped = map.GetStartValueRegister();
    const uint32_t flag = map.GetFlagRegister(0);
    return EmitLayerIndexClamp(block, value, Replicated(source.channel), clamped, flag, map.GetVertexHeaderRegister());
}

ErrorCode CDomainShaderVec4Translator::EmitUserClipDistances(CIRInstructionList& block)
{
    CVec4RegisterMapDomain& map = DomainMap();
    uint32_t clipVertex = 0;
    // Without a clip vertex or a position there is nothing to measure against: the distances stay 0.
    if (!FindFirstOutputOfUsage(SHADER_USAGE::CLIP_VERTEX, clipVertex) &&
        !FindFirstOutputOfUsage(SHADER_USAGE::POSITION, clipVertex))
        return ErrorCode::Ok();
    uint32_t rank = 0;
    for (uint32_t plane = 0; plane < m_clipCullCapacity && plane < g_cMaxClipDistances; ++plane)
    {
        if ((m_key.clipPlaneMask >> plane & 1) == 0)
            continue;
        TARN_TRY(MoveOutputToPayload(block, IL_REGISTER_TYPE::OUTPUT, clipVertex, 0));
        // The distances keep their plane numbers; the planes are packed by rank, two to a register.
        TARN_TRY(Ir(block)
                     .Rows(map.GetRowCount())
                     .Vec4Alu(IR_OPCODE::VEC4_DOT4_F32,
                              IRRegister(map.GetClipDistanceRegister(plane / 4)).Channels(static_cast<uint8_t>(1u << plane % 4)),
                              {IRRegister(map.GetSlotRegister(0)), Half(map.GetClipPlaneRegister(rank / 2), rank % 2 != 0)}));
        ++rank;
    }
    return ErrorCode::Ok();
}

ErrorCode CDomainShaderVec4Translator::EmitClipDistanceOutputs(CIRInstructionList& block)
{
    CVec4RegisterMapDomain& map = DomainMap();
    const std::span<const SRegisterChannel> distances = m_clipCullChannels.Span();
    uint32_t index = 0;
    while (index < distances.size() && index < g_cMaxClipDistances)
    {
        const uint32_t output = distances[index].number;
        TARN_TRY(MoveOutputToPayload(block, IL_REGISTER_TYPE::OUTPUT, output, 0));
        const uint32_t clip = map.GetClipDistanceRegister(index / 4);
        // One move takes the distances of one output within one clip register, each from the channel it is declared in.
        uint8_t mask = 0;
        uint8_t swizzle = g_cIdentitySwizzle;
        do
        {
            const uint32_t field = index % 4;
            mask |= static_cast<uint8_t>(1u << field);
            swizzle = static_cast<uint8_t>((swizzle & ~(3u << 2 * field)) | distances[index].channel << 2 * field);
            ++index;
        } while (index < distances.size() && distances[index].number == output && index % 4 != 0);
        TARN_TRY(Ir(block).Vec4Alu(IR_OPCODE::VEC4_MOV, IRRegister(clip).Channels(mask).Typed(IR_TYPE::F32),
                                   {IRRegister(map.GetSlotRegister(0)).Channels(swizzle)}));
    }
    return ErrorCode::Ok();
}

ErrorCode CDomainShaderVec4Translator::BuildVertexHeader(CIRInstructionList& block)
{
    CVec4RegisterMapDomain& map = DomainMap();
    TARN_TRY(Ir(block).Vec4Alu(IR_OPCODE::VEC4_MOV, IRRegister(map.GetVertexHeaderRegister()), {IRImmediate(0u)}));
    TARN_TRY(Ir(block).Vec4Alu(IR_OPCODE::VEC4_MOV, IRRegister(map.GetPositionRegister()), {IRImmediate(0u)}));
    if (m_scan.positionRegister != SVertexOutputScan::g_cNone)
        TARN_TRY(EmitPositionHeader(block, m_scan.positionRegister));
    if (m_scan.pointSize.number != SVertexOutputScan::g_cNone)
        TARN_TRY(EmitPointSizeHeader(block, IL_REGISTER_TYPE::OUTPUT, m_scan.pointSize.number, m_scan.pointSize.channel));
    if (m_scan.hasRenderTargetArrayIndex)
        TARN_TRY(EmitLayerHeader(m_scan.renderTargetArrayIndex, block));
    if (m_scan.hasViewportArrayIndex)
        TARN_TRY(EmitViewportHeader(m_scan.viewportArrayIndex, block));
    if (!HasClipDistances())
        return ErrorCode::Ok();
    for (uint32_t group = 0; group < 2; ++group)
        TARN_TRY(Ir(block).Vec4Alu(IR_OPCODE::VEC4_MOV, IRRegister(map.GetClipDistanceRegister(group)), {IRImmediate(0u)}));
    return m_key.clipPlaneMask != 0 ? EmitUserClipDistances(block) : EmitClipDistanceOutputs(block);
}

// ---- The output write

ErrorCode CDomainShaderVec4Translator::EmitOutputWrites(CIRInstructionList& block)
{
    CVec4RegisterMapDomain& map = DomainMap();
    CShader& shader = *GetShader();
    const CShaderOutputDecl* outputs = Outputs();
    const bool hasOutputs = HasDeclarations(outputs);
    const uint32_t end = hasOutputs ? outputs->GetMaxNumber() + 1 : 0;
    const uint32_t header = map.GetUrbWriteHeaderRegister();
    const bool clampsColours = shader.GetClient() == CLIENT::OPENGL && m_key.clampsColors;

    const uint32_t headerRegisters = HasClipDistances() ? 4 : 2;
    uint32_t remaining = CountDeclarations(outputs) + 1 + headerRegisters;
    uint32_t offset = 0;
    uint32_t written = 0;
    uint32_t cursor = 0;
    bool isFirst = true;
    uint32_t clipOutputs = 0;
    while (remaining != 0)
    {
        const uint32_t count = remaining < g_cMaxRegistersPerMessage + 1 ? remaining : g_cMaxRegistersPerMessage;
        remaining -= count;
        // The next message repeats the header.
        if (remaining != 0)
            ++remaining;
        const bool isLast = remaining == 0;
        if (isLast)
            TARN_TRY(EmitProbeEnd(shader, PROBE_PATH::VEC4, block));
        CRefPtr<CIRUrbInstruction> write;
        TARN_TRY(CreateUrbInstruction(
            write, block.Pool(), IR_OPCODE::VEC4_URB_WRITE, GetPlatform(), GetExecutionWidth(), count, 0,
            {.offset = offset, .perSlotOffsets = true, .endsThread = isLast, .dispatch = VEC4_DISPATCH::DUAL_INSTANCE}));
        write->SetLastDestinationRegister(map.NewRegisters(write->LastDestination().RegisterCount()));
        write->Source(0) = SIROperand::MakeSource(header);
        uint32_t source = 1;
        if (isFirst)
        {
            write->Source(source++) = SIROperand::MakeSource(map.GetVertexHeaderRegister());
            write->Source(source++) = SIROperand::MakeSource(map.GetPositionRegister());
            for (uint32_t group = 0; HasClipDistances() && group < 2; ++group)
                write->Source(source++) = SIROperand::MakeSource(map.GetClipDistanceRegister(group));
        }
        for (; source < count && cursor < end; ++cursor)
        {
            if (!outputs->IsDeclared(cursor))
                continue;
            uint32_t slot = map.GetSlotRegister(cursor);
            // With user planes the distance outputs are sent from the clip registers.
            if (m_key.clipPlaneMask != 0 && outputs->GetUsage(cursor, SHADER_CHANNEL::X) == SHADER_USAGE::CLIP_DISTANCE)
                slot = map.GetClipDistanceRegister(clipOutputs++ == 0 ? 0 : 1);
            TARN_TRY(MoveOutputToPayload(block, IL_REGISTER_TYPE::OUTPUT, cursor, cursor));
            if (clampsColours && IsColourOutput(*outputs, cursor))
            {
                const uint32_t value = map.GetSlotRegister(cursor);
                TARN_TRY(Ir(block)
                             .Rows(map.GetRowCount())
                             .Saturate()
                             .Vec4Alu(IR_OPCODE::VEC4_MOV, IRRegister(value).Typed(IR_TYPE::F32), {IRRegister(value)}));
            }
            if (outputs->IsInvariant(cursor))
                write->MarkInvariantSource(source);
            write->Source(source++) = SIROperand::MakeSource(slot);
        }
        TARN_TRY(block.AppendInstruction(std::move(write)));
        written += count;
        offset = (written + 1) / 2 - 1;
        isFirst = false;
    }
    return ErrorCode::Ok();
}

ErrorCode CDomainShaderVec4Translator::EmitEpilogue(CIRInstructionList& block)
{
    TARN_TRY(BuildVertexHeader(block));
    const uint32_t header = DomainMap().GetUrbWriteHeaderRegister();
    TARN_TRY(SetHeaderField(block, header, g_cFirstSlotOffsetDword, 0, 32, 0));
    TARN_TRY(SetHeaderField(block, header, g_cSecondSlotOffsetDword, 0, 32, 0));
    TARN_TRY(SetHeaderField(block, header, g_cSlotMaskDword, 8, 24, g_cSlotMaskValue));
    return EmitOutputWrites(block);
}

} // namespace TARN
