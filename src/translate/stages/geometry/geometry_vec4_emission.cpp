// The emits and cuts of the vec4 geometry layer: a vertex's header from the special outputs, its registers through the
// bank into URB writes, the vertex count and the URB offset, and the cut bits or stream ids of the control data. The URB
// write is shared with the thread's epilogue.
#include "compiler/shader/stages/geometry_shader.h"
#include "il/output_decl.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "ir/kinds/stage/control_data_instructions.h"
#include "ir/kinds/urb/urb_instruction.h"
#include "translate/stages/geometry/geometry_vec4_translator.h"

#include <tarn/shader_instruction.h>

namespace TARN
{
namespace
{

// These are swizzles with two bits a channel, not write masks: 0x00 reads x into all four channels
// and 0xFF reads w into all four.
constexpr uint8_t g_cChannelX = 0x00;
constexpr uint8_t g_cChannelW = 0xFF;
/// Channel masks of the header registers.
constexpr uint8_t g_cMaskZ = 0x4;
// The same mask also selects the w channel of the counter register, where the run-time URB offset
// is kept beside the vertex count in x.
constexpr uint8_t g_cMaskW = 0x8;
/// Header dwords of a URB write: the vertex count, and the offsets of the two halves.
constexpr uint32_t g_cVertexCountDword = 2;
constexpr uint32_t g_cLowerOffsetDword = 3;
constexpr uint32_t g_cUpperOffsetDword = 4;
// The vertex counts of two instances share one header dword, 16 bits each.
constexpr uint32_t g_cHalfBits = 16;
/// Bits of the control data: one cut bit a vertex in a 32-bit word, or 16 two-bit stream ids.
constexpr uint32_t g_cCutBitsPerWord = 32;
constexpr uint32_t g_cStreamIdsPerWord = 16;

} // namespace

// ---- Emit and cut

ErrorCode CGeometryShaderVec4Translator::EmitVertex(const CShaderInstruction& instruction, CIRInstructionList& block)
{
    // Building the header uses bank slot 0 as a stopover for several outputs, so it must be
    // finished before the write below starts to collect the payload in the same bank.
    if (m_modes.hasVertexHeader && !m_takesHeaderAsIs)
        TARN_TRY(BuildVertexHeader(block, m_positionRegister));
    TARN_TRY(m_isSingleRegisterVertex ? WriteSingleRegisterVertex(block) : WriteVertexData(block));
    // Counting comes before the stream id, because SetStreamId addresses the vertex just emitted
    // as the count minus one.
    TARN_TRY(CountEmittedVertex(block));
    if (m_controlDataMode == GEOMETRY_CONTROL_DATA_MODE::STREAM_IDS)
        TARN_TRY(SetStreamId(instruction.GetAddressableStreamOutNo(), block));
    // The limit is tested last. It may leave the program or emit the epilogue, and by then the
    // vertex and its control data must be recorded.
    return CheckVertexLimit(block);
}

ErrorCode CGeometryShaderVec4Translator::CutPrimitive(CIRInstructionList& block)
{
    // Stream ids hold no cut: the emit named the stream of its vertex, and ORing the stream of a later cut into that id
    // would send the vertex to another stream.
    if (m_controlDataMode == GEOMETRY_CONTROL_DATA_MODE::CUT_BITS && !Shader().GetGeometryData().emitsStripsWithViewport)
        return SetCutBit(block);
    // In the other modes, and for strips emitted with a viewport, the cut leaves no trace in the
    // control data.
    return ErrorCode::Ok();
}

// Brings a whole register into a slot of bank 0, from which the URB writes take their sources.
// Several callers use slot 0 as a temporary, so a value left there lasts only until the next such
// call.
ErrorCode CGeometryShaderVec4Translator::MoveOutputToPayload(CIRInstructionList& block, IL_REGISTER_TYPE file, uint32_t number,
                                                             uint32_t slot)
{
    CVec4RegisterMapGeometry& map = GeometryMap();
    // Only INPUT selects the first table; every other register type reads the one used for
    // outputs.
    const uint32_t source = file == IL_REGISTER_TYPE::INPUT ? map.GetFile2Register(number) : map.GetThirdTableRegister(number);
    return Ir(block).Copy(IRRegister(map.GetBankRegister(0, slot)), IRRegister(source));
}

ErrorCode CGeometryShaderVec4Translator::WriteVertexData(CIRInstructionList& block)
{
    CVec4RegisterMapGeometry& map = GeometryMap();
    const CShaderOutputDecl* outputs = Shader().GetOutputDeclarations();
    const bool hasOutputs = HasDeclarations(outputs);
    // Without declarations this is 0, so the loop below still makes one pass and can flush a
    // payload that holds nothing but the header.
    const uint32_t last = hasOutputs ? outputs->GetMaxNumber() : 0;
    // A write can hold more slots when an instance takes more than one row, since the limit is
    // scaled by the rows.
    const uint32_t slotsPerWrite = g_cMaxSlotsPerWrite * GetInstanceRows();
    const bool clampsColors = m_key && IsOpenGL() && m_key->clampsColors;

    // This passes through bank slot 0 as well, so it must come before the first header register is
    // placed there.
    if (m_hasPointSize)
        TARN_TRY(EmitPointSizeHeader(block, IL_REGISTER_TYPE::OUTPUT, m_pointSizeRegister, m_pointSizeChannel));
    uint32_t count = 0;
    // The running count is both the next free bank slot and the size of the pending write. Header
    // and outputs share it, so the first outputs travel in the same message as the header.
    if (m_modes.hasVertexHeader || (IsOpenGL() && m_takesHeaderAsIs))
    {
        // The last two entries are used only with clip or cull distances. The payload then starts
        // with four registers instead of two, and the outputs follow directly.
        std::array<uint32_t, 4> header = {map.GetHeaderRegisterA(), map.GetHeaderRegisterB(), 0, 0};
        uint32_t headerCount = 2;
        if (Shader().GetProgramData().hasClipCullOutput)
        {
            header[headerCount++] = map.GetClipDistanceLowRegister();
            header[headerCount++] = map.GetClipDistanceHighRegister();
        }
        for (uint32_t index = 0; index < headerCount; ++index)
            TARN_TRY(Ir(block).Copy(IRRegister(map.GetBankRegister(0, count++)), IRRegister(header[index])));
    }
    for (uint32_t number = 0; number <= last; ++number)
    {
        if (hasOutputs && outputs->IsDeclared(number))
        {
            TARN_TRY(MoveOutputToPayload(block, IL_REGISTER_TYPE::OUTPUT, number, count));
            if (clampsColors && IsColourOutput(*Shader().GetOutputDeclarations(), number))
            {
                // The saturating move works on the bank copy, in place. The output register keeps
                // the unclamped value, which a later emit may send again.
                const uint32_t slot = map.GetBankRegister(0, count);
                TARN_TRY(
                    Ir(block).Saturate().Vec4Alu(IR_OPCODE::VEC4_MOV, IRRegister(slot).Typed(IR_TYPE::F32), {IRRegister(slot)}));
            }
            ++count;
        }
        // Flushes when the bank is full or the last number has been seen. The test runs for
        // undeclared numbers too, and since a pass adds at most one slot, the full mark is met
        // exactly.
        if (count != slotsPerWrite && number != last)
            continue;
        // Nothing is pending if there is neither a header nor a declared output, and an empty
        // write would be pointless.
        if (count == 0)
            continue;
        TARN_TRY(EmitUrbWrite(count, 0, true, 0, false, block));
        // An odd write is rounded up to a pair: three slots add 3 + 1 = 4 to the vertex size, and
        // the line below moves the offset by (3 + 1) / 2 = 2. The size is thus counted in slots
        // and the offset in pairs.
        if (!m_isVertexSizeKnown)
            m_vertexSize += count + (count & 1);
        TARN_TRY(AdvanceUrbOffset((count + 1) / 2, block));
        // The bank is filled again from slot 0 for the next write; the message just made has
        // already named its registers.
        count = 0;
    }
    // Later emits write the same layout and must not add to the size again.
    m_isVertexSizeKnown = true;
    return ErrorCode::Ok();
}

ErrorCode CGeometryShaderVec4Translator::WriteSingleRegisterVertex(CIRInstructionList& block)
{
    // Looks for the lowest declared number and returns after sending it, so at most one register
    // is written. With no declared output the emit writes nothing and leaves the offset and the
    // size as they were.
    const CShaderOutputDecl* outputs = Shader().GetOutputDeclarations();
    for (uint32_t number = 0; HasDeclarations(outputs) && number <= outputs->GetMaxNumber(); ++number)
    {
        if (!outputs->IsDeclared(number))
            continue;
        TARN_TRY(MoveOutputToPayload(block, IL_REGISTER_TYPE::OUTPUT, number, 0));
        TARN_TRY(EmitSingleRegisterUrbWrite(block));
        if (!m_isVertexSizeKnown)
        {
            m_vertexSize = 1;
            m_isVertexSizeKnown = true;
        }
        // Here one unit of the offset is a single register, unlike in WriteVertexData, where it is
        // a pair. The two paths must not be mixed within one shader.
        return AdvanceUrbOffset(1, block);
    }
    return ErrorCode::Ok();
}

// ---- URB writes

ErrorCode CGeometryShaderVec4Translator::CopyHeaderField(uint32_t header, const SHeaderField& field, uint32_t source,
                                                         uint8_t swizzle, CIRInstructionList& block)
{
    CRefPtr<CIRHeaderFieldInstruction> made;
    TARN_TRY(CreateHeaderFieldInstruction(made, block.Pool(), IR_OPCODE::VEC4_HEADER_FIELD_COPY, GetPlatform(),
                                          GetExecutionWidth(), 2, field));
    // The header has to be complete whichever channels are active, so the copy ignores the
    // execution mask.
    made->SetNoMask();
    made->SetDestinationRegister(0, header);
    // The header is source and destination at once: the instruction changes one field and the
    // fields set before it have to survive.
    made->Source(0).SetRegister(header);
    made->Source(1).SetRegister(source);
    made->Source(1).SetSwizzle(swizzle);
    return block.AppendInstruction(std::move(made));
}

// Turns the position of a message into an immediate offset, header fields, or both. The offset and
// the per-slot flag are read and written: for the counters the flag is purely a result, while for
// a loaded index the caller sets it to say that there is one.
ErrorCode CGeometryShaderVec4Translator::PrepareUrbOffset(URB_OFFSET_SOURCE source, uint32_t& offset, bool& isPerSlot,
                                                          uint8_t swizzle, uint32_t header, CIRInstructionList& block)
{
    CVec4RegisterMapGeometry& map = GeometryMap();
    uint32_t offsetRegister = 0;
    if (source == URB_OFFSET_SOURCE::COUNTERS)
    {
        // With known counters the position is folded into the message. A running offset of 4 and a
        // caller's offset of 0 give an immediate 4 and no header instruction.
        if (m_hasCompileTimeCounters)
        {
            isPerSlot = false;
            offset += m_urbOffset;
            return ErrorCode::Ok();
        }
        // The running offset lives in w of the counter register, so the caller's swizzle is
        // replaced. The caller's constant stays in the message as an immediate.
        isPerSlot = true;
        offsetRegister = map.GetCounterRegister();
        swizzle = g_cChannelW;
    }
    else
    {
        // Without a run-time index the constant offset alone describes the position.
        if (!isPerSlot)
            return ErrorCode::Ok();
        // The register index loaded at run time, plus the constant part of the offset.
        offsetRegister = map.GetReadResultRegister();
        TARN_TRY(Ir(block).Vec4Alu(IR_OPCODE::VEC4_ADD_I32, IRRegister(offsetRegister).Typed(IR_TYPE::I32),
                                   {IRRegister(offsetRegister).Channels(swizzle), IRImmediate(offset)}));
        // The constant is now part of the register. Left in place, it would be added a second time
        // through the message.
        offset = 0;
    }
    const SHeaderField lower = {.dword = g_cLowerOffsetDword, .dispatch = Dispatch()};
    TARN_TRY(CopyHeaderField(header, lower, offsetRegister, swizzle, block));
    // A second offset is needed only when two instances share the thread, each with its own
    // counter or index.
    if (!IsDualDispatch())
        return ErrorCode::Ok();
    // The second instance's value comes from the upper half of the same register, through the same
    // swizzle.
    const SHeaderField upper = {.dword = g_cUpperOffsetDword, .dispatch = Dispatch(), .fromUpperHalf = true};
    return CopyHeaderField(header, upper, offsetRegister, swizzle, block);
}

ErrorCode CGeometryShaderVec4Translator::WriteVertexCountToHeader(CIRInstructionList& block)
{
    CVec4RegisterMapGeometry& map = GeometryMap();
    const uint32_t header = map.GetUrbHeaderRegister();
    if (m_hasCompileTimeCounters)
    {
        // The count is the same for both instances, so one immediate fills both halves: a count of
        // 3 gives 3 | 3 << 16 = 0x00030003.
        const SHeaderField count = {
            .value = m_vertexCount | m_vertexCount << g_cHalfBits, .dword = g_cVertexCountDword, .dispatch = Dispatch()};
        return SetHeaderField(header, count, nullptr, block);
    }
    // At run time each instance may have emitted a different number, so the halves are inserted
    // separately, and the limited bit count keeps one from overwriting the other.
    const SHeaderField lower = {.dword = g_cVertexCountDword, .bitCount = g_cHalfBits, .dispatch = Dispatch()};
    TARN_TRY(CopyHeaderField(header, lower, map.GetCounterRegister(), g_cChannelX, block));
    if (!IsDualDispatch())
        return ErrorCode::Ok();
    const SHeaderField upper = {.dword = g_cVertexCountDword,
                                .firstBit = g_cHalfBits,
                                .bitCount = g_cHalfBits,
                                .dispatch = Dispatch(),
                                .fromUpperHalf = true};
    return CopyHeaderField(header, upper, map.GetCounterRegister(), g_cChannelX, block);
}

// Sends a run of bank slots behind the URB header register. The caller must have filled the slots,
// and moves the running offset on itself afterwards. The final write also hands over the vertex
// count and ends the thread.
ErrorCode CGeometryShaderVec4Translator::EmitUrbWrite(uint32_t count, uint32_t offset, bool buildsOffset, uint32_t first,
                                                      bool isFinal, CIRInstructionList& block)
{
    CVec4RegisterMapGeometry& map = GeometryMap();
    const uint32_t header = map.GetUrbHeaderRegister();
    // Stays false when the caller builds no offset, and the given offset is then used as an
    // absolute one.
    bool isPerSlot = false;
    if (buildsOffset)
        TARN_TRY(PrepareUrbOffset(URB_OFFSET_SOURCE::COUNTERS, offset, isPerSlot, g_cIdentitySwizzle, header, block));
    // Only the closing message carries the count, since only then is it settled. It goes into
    // another dword than the offsets, so both can be set in the same header.
    if (isFinal)
        TARN_TRY(WriteVertexCountToHeader(block));
    CRefPtr<CIRUrbInstruction> write;
    TARN_TRY(
        CreateUrbInstruction(write, block.Pool(), IR_OPCODE::VEC4_URB_WRITE, GetPlatform(), GetExecutionWidth(), count + 1, 0,
                             {.offset = offset, .perSlotOffsets = isPerSlot, .endsThread = isFinal, .dispatch = Dispatch()}));
    // The message's payload block, which lowering assembles from the sources.
    write->SetLastDestinationRegister(map.NewRegisters(write->LastDestination().RegisterCount()));
    // The header is a whole native register: both rows of it in single dispatch.
    write->Source(0) = SIROperand::MakeSource(header, GetInstanceRows());
    // Source 0 is the header, hence the shift by one. With three slots from slot 2 on, sources 1
    // to 3 read bank slots 2 to 4.
    for (uint32_t slot = 0; slot < count; ++slot)
        write->Source(1 + slot) = SIROperand::MakeSource(map.GetBankRegister(0, first + slot));
    return block.AppendInstruction(std::move(write));
}

ErrorCode CGeometryShaderVec4Translator::EmitSingleRegisterUrbWrite(CIRInstructionList& block)
{
    CVec4RegisterMapGeometry& map = GeometryMap();
    const uint32_t header = map.GetUrbHeaderRegister();
    // Starts at 0, so the position is exactly the running offset of the counters.
    uint32_t offset = 0;
    bool isPerSlot = false;
    TARN_TRY(PrepareUrbOffset(URB_OFFSET_SOURCE::COUNTERS, offset, isPerSlot, g_cIdentitySwizzle, header, block));
    CRefPtr<CIRUrbInstruction> write;
    // The two sources are the header and one data register. Single dispatch asks for one further
    // destination, which receives the header register below; this test and that one have to stay
    // in step.
    TARN_TRY(CreateUrbInstruction(write, block.Pool(), IR_OPCODE::VEC4_URB_WRITE_SINGLE, GetPlatform(), GetExecutionWidth(), 2,
                                  IsDualDispatch() ? 0 : 1,
                                  {.offset = offset, .perSlotOffsets = isPerSlot, .dispatch = Dispatch()}));
    write->Source(0) = SIROperand::MakeSource(header, GetInstanceRows());
    write->Source(1) = SIROperand::MakeSource(map.GetBankRegister(0, 0));
    if (!IsDualDispatch())
        write->SetDestinationRegister(0, header);
    write->SetLastDestinationRegister(map.NewRegisters(write->LastDestination().RegisterCount()));
    return block.AppendInstruction(std::move(write));
}

// Changes the offset that PrepareUrbOffset reads. This method asks for run-time counters and that
// one for compile-time counters, so the two flags must describe the same choice, or the writes
// would land at an offset that is not being advanced.
ErrorCode CGeometryShaderVec4Translator::AdvanceUrbOffset(uint32_t units, CIRInstructionList& block)
{
    if (!m_hasRunTimeCounters)
    {
        m_urbOffset += units;
        return ErrorCode::Ok();
    }
    // The write mask limits the addition to w. Without it the vertex count in x would grow by the
    // same amount.
    const uint32_t counter = GeometryMap().GetCounterRegister();
    return Ir(block).Vec4Alu(IR_OPCODE::VEC4_ADD_I32, IRRegister(counter).Channels(g_cMaskW).Typed(IR_TYPE::I32),
                             {IRRegister(counter), IRImmediate(units)});
}

// The count serves the control data, the limit check and the final header alike. Because it is
// capped at translation time, the vertex index derived from it stays below the declared maximum
// even if the shader contains more emits.
ErrorCode CGeometryShaderVec4Translator::CountEmittedVertex(CIRInstructionList& block)
{
    if (m_hasCompileTimeCounters)
    {
        // Never past the declared maximum.
        if (m_vertexCount < Shader().GetGeometryData().maxOutputVertexCount)
            ++m_vertexCount;
        return ErrorCode::Ok();
    }
    // The mask 0x1 touches x alone and leaves the URB offset in w as it is.
    const uint32_t counter = GeometryMap().GetCounterRegister();
    return Ir(block).Vec4Alu(IR_OPCODE::VEC4_ADD_IMM_U32, IRRegister(counter).Channels(0x1).Typed(IR_TYPE::U32),
                             {IRRegister(counter), IRImmediate(1u)});
}

// The channels active here halt and go to the shared end label; the block label is the nearer
// target that the halt also needs. CheckVertexLimit calls this inside a conditional block, so only
// instances at their limit leave.
ErrorCode CGeometryShaderVec4Translator::EmitEndLabelBranch(uint32_t blockLabel, CIRInstructionList& block)
{
    return CIRBuilder(block, GetPlatform()).Width(GetExecutionWidth()).Vec4().Halt(blockLabel, m_endLabel);
}

ErrorCode CGeometryShaderVec4Translator::CheckVertexLimit(CIRInstructionList& block)
{
    const SGeometryShaderData& data = Shader().GetGeometryData();
    // A run-time count has to be compared by the shader itself. With a maximum of 4, the fourth
    // emit raises x to 4, the comparison holds and that instance skips the rest of the program.
    if (m_hasRunTimeCounters && m_isEndLabelAllowed)
    {
        CVec4Translator& vec4 = GetVec4Translator();
        TARN_TRY(vec4.BeginConditionalBlockOnUnsignedCompare(IL_COMPARISON::GREATER_EQUAL, SShaderSwizzle{g_cChannelX},
                                                             GeometryMap().GetCounterRegister(), data.maxOutputVertexCount,
                                                             block));
        TARN_TRY(EmitEndLabelBranch(GetBranchLabel(), block));
        return vec4.EndConditionalBlock(block);
    }
    // A known count needs no branch: when the last allowed vertex has been written, the epilogue
    // follows it directly, unless the thread has to end late.
    if (m_hasCompileTimeCounters && m_vertexCount == data.maxOutputVertexCount && !Shader().GetGeometryData().endsThreadLate &&
        !m_isEpilogueDone)
    {
        TARN_TRY(EmitThreadEpilogue(block));
        // The capped count stays equal to the maximum, so without this flag every further emit
        // would append the epilogue again.
        m_isEpilogueDone = true;
    }
    return ErrorCode::Ok();
}

// ---- The vertex header

ErrorCode CGeometryShaderVec4Translator::BuildVertexHeader(CIRInstructionList& block, uint32_t position)
{
    CVec4RegisterMapGeometry& map = GeometryMap();
    // Layer and viewport go into separate channels of the first header register. Each passes
    // through bank slot 0, so one must be finished before the next is loaded.
    if (m_hasLayer)
        TARN_TRY(EmitLayerHeader(m_layerRegister, m_layerChannel, block));
    if (m_hasViewport)
        TARN_TRY(EmitViewportHeader(m_viewportRegister, m_viewportChannel, block));
    if (Shader().GetProgramData().hasClipCullOutput)
    {
        // Both registers are cleared first because the writers below use channel masks. A channel
        // that no output or plane covers thus ends up as 0 instead of an undefined value.
        for (const uint32_t clip : {map.GetClipDistanceLowRegister(), map.GetClipDistanceHighRegister()})
            TARN_TRY(Ir(block).Vec4Alu(IR_OPCODE::VEC4_MOV, IRRegister(clip), {IRImmediate(0u)}));
        // Without a key no plane counts as enabled, and the shader's own clip distances are used.
        const uint32_t planeMask = m_key ? m_key->clipPlaneMask : 0;
        TARN_TRY(planeMask == 0 ? EmitClipDistanceOutputs(block) : EmitUserClipDistances(block));
    }
    // The position takes the whole second header register, again by way of bank slot 0. As the
    // last user of that slot, it leaves nothing there that the payload still needs.
    TARN_TRY(MoveOutputToPayload(block, IL_REGISTER_TYPE::OUTPUT, position, 0));
    return Ir(block).Vec4Alu(IR_OPCODE::VEC4_MOV, IRRegister(map.GetHeaderRegisterB()).Typed(IR_TYPE::F32),
                             {IRRegister(map.GetBankRegister(0, 0))});
}

ErrorCode CGeometryShaderVec4Translator::EmitLayerHeader(uint32_t number, uint32_t channel, CIRInstructionList& block)
{
    CVec4RegisterMapGeometry& map = GeometryMap();
    // The bank slot holds the raw value, and the clamp takes its chosen channel from there, with
    // scratch and flag registers to work in, before the first header register is filled.
    const uint32_t slot = map.GetBankRegister(0, 0);
    const uint32_t flag = map.GetSelectFlagRegister();
    const uint32_t scratch = map.GetScratchRegister();
    TARN_TRY(MoveOutputToPayload(block, IL_REGISTER_TYPE::OUTPUT, number, 0));
    return EmitLayerIndexClamp(block, slot, Replicated(channel), scratch, flag, map.GetHeaderRegisterA());
}

// Writes only z of the first header register, as a plain integer move without a clamp. The mask
// keeps the other header values in that register.
ErrorCode CGeometryShaderVec4Translator::EmitViewportHeader(uint32_t number, uint32_t channel, CIRInstructionList& block)
{
    CVec4RegisterMapGeometry& map = GeometryMap();
    TARN_TRY(MoveOutputToPayload(block, IL_REGISTER_TYPE::OUTPUT, number, 0));
    return Ir(block).Vec4Alu(IR_OPCODE::VEC4_MOV, IRRegister(map.GetHeaderRegisterA()).Channels(g_cMaskZ).Typed(IR_TYPE::I32),
                             {IRRegister(map.GetBankRegister(0, 0)).Channels(Replicated(channel))});
}

// The size goes into w of the first header register. WriteVertexData calls this outside
// BuildVertexHeader, so it also happens when the header is otherwise taken as it is. The register
// type is a parameter because the value need not come from an output.
ErrorCode CGeometryShaderVec4Translator::EmitPointSizeHeader(CIRInstructionList& block, IL_REGISTER_TYPE file, uint32_t number,
                                                             uint32_t channel)
{
    CVec4RegisterMapGeometry& map = GeometryMap();
    TARN_TRY(MoveOutputToPayload(block, file, number, 0));
    return Ir(block).Width(8).Vec4Alu(IR_OPCODE::VEC4_MOV,
                                      IRRegister(map.GetHeaderRegisterA()).Channels(g_cMaskW).Typed(IR_TYPE::F32),
                                      {IRRegister(map.GetBankRegister(0, 0)).Channels(Replicated(channel))});
}

// Expects the two target registers to have been cleared, as BuildVertexHeader does, because it
// fills only the channels that the shader declared.
ErrorCode CGeometryShaderVec4Translator::EmitClipDistanceOutputs(CIRInstructionList& block)
{
    CVec4RegisterMapGeometry& map = GeometryMap();
    const std::array<uint32_t, g_cMaxClipDistanceRegisters> targets = {map.GetClipDistanceLowRegister(),
                                                                       map.GetClipDistanceHighRegister()};
    // Each register gets its own bank slot, so all of them are loaded before the first masked move
    // reads one.
    for (uint32_t index = 0; index < m_clipDistanceCount; ++index)
        TARN_TRY(MoveOutputToPayload(block, IL_REGISTER_TYPE::OUTPUT, m_clipDistanceRegisters[index], index));
    for (uint32_t index = 0; index < m_clipDistanceCount; ++index)
    {
        // The first output register feeds the low distances and the second the high ones; the mask
        // leaves undeclared channels at 0.
        TARN_TRY(Ir(block).Vec4Alu(IR_OPCODE::VEC4_MOV,
                                   IRRegister(targets[index]).Channels(m_clipDistanceMasks[index]).Typed(IR_TYPE::F32),
                                   {IRRegister(map.GetBankRegister(0, index))}));
    }
    return ErrorCode::Ok();
}

ErrorCode CGeometryShaderVec4Translator::EmitUserClipDistances(CIRInstructionList& block)
{
    CVec4RegisterMapGeometry& map = GeometryMap();
    const CShaderOutputDecl* outputs = Shader().GetOutputDeclarations();
    // The clip vertex where there is one, else the position.
    bool hasSource = false;
    // The usages are tried in order, and the flag stops the search at the first match. A clip
    // vertex under any number therefore wins over a position with a lower number.
    uint32_t source = 0;
    for (const SHADER_USAGE usage : {SHADER_USAGE::CLIP_VERTEX, SHADER_USAGE::POSITION})
    {
        for (uint32_t number = 0; !hasSource && HasDeclarations(outputs) && number <= outputs->GetMaxNumber(); ++number)
        {
            // The usage of the x channel stands for the whole register.
            if (outputs->IsDeclared(number) && outputs->GetUsage(number, SHADER_CHANNEL::X) == usage)
            {
                hasSource = true;
                source = number;
            }
        }
    }
    // Without either the distances keep their zeros.
    if (!hasSource)
        return ErrorCode::Ok();
    const uint32_t planeMask = m_key ? m_key->clipPlaneMask : 0;
    // Counts enabled planes only, because their equations are packed two to a register without
    // gaps. For a mask with planes 0, 2 and 5 the ranks are 0, 1 and 2, so plane 5 reads the lower
    // half of clip plane register 1.
    uint32_t rank = 0;
    // Two registers of four channels hold eight distances at most.
    for (uint32_t plane = 0; plane < m_userClipPlaneCount && plane < 8; ++plane)
    {
        if ((planeMask >> plane & 1) == 0)
            continue;
        TARN_TRY(MoveOutputToPayload(block, IL_REGISTER_TYPE::OUTPUT, source, 0));
        // The target follows the plane number, not the rank. Plane 5 goes to the high register,
        // channel 5 & 3 = 1, which is y, whatever other planes are enabled.
        const uint32_t target = plane < 4 ? map.GetClipDistanceLowRegister() : map.GetClipDistanceHighRegister();
        SIROperand planeSource = SIROperand::MakeSource(map.GetClipPlaneRegister(rank / 2));
        // An odd rank reads the upper half of its register.
        planeSource.SetElement(rank % 2 != 0 ? 4 : 0);
        // One plane equation applies to both halves of the instruction, so its four values are
        // repeated instead of reading on into the next plane.
        planeSource.SetReplicated();
        TARN_TRY(Ir(block)
                     .Rows(GetInstanceRows())
                     .Vec4Alu(IR_OPCODE::VEC4_DOT4_F32,
                              IRRegister(target).Channels(static_cast<uint8_t>(1u << (plane & 3))).Typed(IR_TYPE::F32),
                              {IRRegister(map.GetBankRegister(0, 0)), planeSource}));
        // Must be reached only for enabled planes, or the later ones would read the wrong
        // equation.
        ++rank;
    }
    return ErrorCode::Ok();
}

// ---- Control data

ErrorCode CGeometryShaderVec4Translator::SetCutBit(CIRInstructionList& block)
{
    // Run-time control data is changed by shader instructions. Otherwise the pattern is collected
    // during translation and costs nothing per emit.
    if (m_hasRunTimeCutBits)
        return UpdateControlData(CONTROL_DATA_UPDATE::CUT_BIT, 0, block);
    // A cut before the first vertex ends no strip, and the subtraction below would wrap.
    if (m_vertexCount == 0)
        return ErrorCode::Ok();
    const uint32_t vertex = m_vertexCount - 1;
    // The bit belongs to the last vertex before the cut. After 34 vertices that is vertex 33, so
    // bit 33 % 32 = 1 of word 33 / 32 = 1 is set; a second cut at the same place changes nothing.
    m_cutPattern[vertex / g_cCutBitsPerWord] |= 1u << vertex % g_cCutBitsPerWord;
    return ErrorCode::Ok();
}

// Relies on CountEmittedVertex having run for this vertex, since the id is stored for the count
// minus one.
ErrorCode CGeometryShaderVec4Translator::SetStreamId(uint32_t stream, CIRInstructionList& block)
{
    if (m_hasRunTimeCutBits)
        return UpdateControlData(CONTROL_DATA_UPDATE::STREAM_ID, stream, block);
    if (m_vertexCount == 0)
        return ErrorCode::Ok();
    const uint32_t vertex = m_vertexCount - 1;
    // Two bits a vertex: with 18 vertices counted, vertex 17 lies in word 1 at shift 2 * 1, so
    // stream 3 adds 3 << 2 = 12. The mask keeps a larger number out of the neighbouring fields.
    m_cutPattern[vertex / g_cStreamIdsPerWord] |= (stream & 3) << 2 * (vertex % g_cStreamIdsPerWord);
    return ErrorCode::Ok();
}

// The run-time counterpart of the pattern that SetCutBit and SetStreamId collect during
// translation. Both kinds of update share the condition and the vertex index and differ in opcode
// and sources.
ErrorCode CGeometryShaderVec4Translator::UpdateControlData(CONTROL_DATA_UPDATE update, uint32_t stream, CIRInstructionList& block)
{
    CVec4RegisterMapGeometry& map = GeometryMap();
    CVec4Translator& vec4 = GetVec4Translator();
    const uint32_t counter = map.GetCounterRegister();
    const uint32_t scratch = map.GetScratchRegister();
    // Nothing before the first vertex, which also keeps the index of the vertex before the counter from wrapping.
    TARN_TRY(
        vec4.BeginConditionalBlockOnUnsignedCompare(IL_COMPARISON::NOT_EQUAL, SShaderSwizzle{g_cChannelX}, counter, 0, block));
    // Adding all ones as a signed integer subtracts one, so a count of 1 gives vertex 0. The
    // result goes to the scratch register because the counter must keep its value.
    TARN_TRY(Ir(block).Vec4Alu(IR_OPCODE::VEC4_ADD_I32, IRRegister(scratch).Typed(IR_TYPE::I32),
                               {IRRegister(counter).Channels(g_cChannelX), IRImmediate(0xFFFFFFFFu)}));

    const bool isCut = update == CONTROL_DATA_UPDATE::CUT_BIT;
    CRefPtr<CIRVec4ControlDataInstruction> made;
    TARN_TRY(CreateVec4ControlDataInstruction(made, block.Pool(),
                                              isCut ? IR_OPCODE::VEC4_SET_CUT_BIT : IR_OPCODE::VEC4_SET_STREAM_ID,
                                              GetExecutionWidth(), 2 * m_controlDataSize, Dispatch(), m_hasWideControlData));
    const uint32_t fields = map.GetControlDataRegister(0);
    made->Source(0).SetRegister(fields);
    made->Source(1).SetRegister(scratch);
    if (isCut)
        made->Source(2).SetRegister(map.GetBitSelectRegister());
    else
    {
        // The stream form needs a scratch register of its own and the stream number as a fourth
        // source; the cut form has no such source.
        made->Source(2).SetRegister(map.GetStreamScratchRegister());
        made->Source(3) = SIROperand::MakeImmediate(stream);
    }
    // The fields are read and written in the same register, so the bits of earlier vertices remain
    // and the new ones are added to them.
    made->SetDestinationRegister(0, fields);
    // Any further destinations are working space for the instruction and get fresh registers, so
    // that no live value is overwritten.
    for (uint32_t destination = 1; destination < made->GetDestinationCount(); ++destination)
        made->SetDestinationRegister(destination, map.NewRegisters(made->Destination(destination).RegisterCount()));
    // Not every form of the instruction writes a flag, and the select flag register is assigned
    // only where one exists.
    if (made->GetFlagDestinationCount() != 0)
        made->SetFlagDestinationRegister(map.GetSelectFlagRegister());
    TARN_TRY(block.AppendInstruction(std::move(made)));
    // Closes the condition opened above, so that instances without a vertex yet take part again in
    // the code that follows.
    return vec4.EndConditionalBlock(block);
}

} // namespace TARN
