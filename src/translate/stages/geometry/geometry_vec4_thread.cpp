// The prologue and the epilogue of a vec4 geometry thread. The prologue makes the primitive id available, gives every
// output its start value, prepares the URB header, the counters and the control data, rotates the input vertices of odd
// OpenGL primitives where the kernel does that itself, and builds the compaction tables of indexed inputs and outputs.
// The epilogue places the end-of-emission label, releases the input vertices of instanced threads, writes one vertex for
// an empty thread where the hardware needs it, and ends the thread with the final write: the control data, or the vertex
// count alone.
#include "compiler/shader/stages/geometry_shader.h"
#include "il/output_decl.h"
#include "ir/kinds/flow/call_instruction.h"
#include "ir/kinds/grouping/combine_instruction.h"
#include "ir/kinds/grouping/split_instruction.h"
#include "support/float_formats.h"
#include "translate/stages/geometry/geometry_vec4_translator.h"

#include <tarn/shader_input_decl.h>

#include <algorithm>

namespace TARN
{
namespace
{

// Frames the shader's body with the state it relies on and with the messages that close the
// thread. Both ends meet in shared registers: the counter, whose channels get their start values
// first and whose x is tested for zero at the end, and the control data, joined into a block first
// and split for writing last. The headers form a chain, each copied from the one prepared before
// it. The mode members decide at both ends which of these are in use, so a condition changed at
// one end has to be checked against the other.
constexpr uint8_t g_cChannelX = 0x00;
/// The header holds the topology of the draw in its dword 2, the z of the quad that each half reads of it.
constexpr uint8_t g_cChannelZ = 0xAA;
constexpr uint8_t g_cMaskX = 0x1;
constexpr uint8_t g_cMaskY = 0x2;
constexpr uint8_t g_cMaskXZ = 0x5;
constexpr uint8_t g_cMaskW = 0x8;
/// The one-bit masks of the bytes of a dword, in the two channels of the bit-select register.
constexpr uint32_t g_cLowBitMasks = 0x08040201;
// Read from the lowest byte, the two words hold 0x01, 0x02, 0x04, 0x08 and then 0x10, 0x20, 0x40,
// 0x80, so byte n of the pair is 1 << n.
constexpr uint32_t g_cHighBitMasks = 0x80402010;
/// The thread-header bits that mark an odd primitive, and the value they and the primitive id's low bit take then.
constexpr uint32_t g_cOddTriangleBits = 0x50000;
constexpr uint32_t g_cOddAdjacentTriangleBits = 0xC0000;
/// Header fields of a URB write that the prologue clears or sets.
constexpr uint32_t g_cHeaderFlagBit = 27;
constexpr uint32_t g_cHeaderFlagBits = 5;
constexpr uint32_t g_cHeaderCountDword = 5;
constexpr uint32_t g_cHeaderCountBit = 8;
constexpr uint32_t g_cHeaderCountBits = 24;
constexpr uint32_t g_cHeaderCountValue = 0xFF;

} // namespace

// Tells whether the prologue has to emit the rotation. The prologue asks once and uses the answer
// twice: to fetch the primitive id and to emit the rotation that tests it.
bool CGeometryShaderVec4Translator::DecidesOddPrimitiveReorder() const
{
    CGeometryShader& shader = Shader();
    if (!IsOpenGL())
        return false;
    const GSHADER_INPUT_PRIMITIVE_TYPE primitive = shader.GetGeometryData().inputPrimitive;
    const bool isAdjacent = primitive == GSHADER_INPUT_PRIMITIVE_TYPE::TRIANGLE_ADJACENCY;
    const bool isTriangle = primitive == GSHADER_INPUT_PRIMITIVE_TYPE::TRIANGLE || isAdjacent;
    // The first workaround covers both kinds of triangle, the second adjacency alone.
    const bool isAffected = (GetWorkarounds().Has(WORKAROUND::ROTATE_TRIANGLE_VERTICES) && isTriangle) ||
                            (GetWorkarounds().Has(WORKAROUND::ROTATE_ADJACENCY_TRIANGLE_VERTICES) && isAdjacent);
    const CShaderInputDecl* inputs = shader.GetInputDeclarations();
    if (!isAffected || m_modes.instancingMode == 1 || !HasDeclarations(inputs))
        return false;
    // Dual-object dispatch or run-time counters suffice by themselves; single dispatch also needs
    // inputs that are indexed or selected by register.
    return Dispatch() == VEC4_DISPATCH::DUAL_OBJECT || m_hasRunTimeCounters ||
           (Dispatch() == VEC4_DISPATCH::SINGLE && (inputs->HasIndexing() || shader.GetGeometryData().selectsInputByRegister));
}

ErrorCode CGeometryShaderVec4Translator::EmitThreadPrologue(CIRInstructionList& block)
{
    CGeometryShader& shader = Shader();
    CVec4RegisterMapGeometry& map = GeometryMap();
    const SShaderProgramData& program = shader.GetProgramData();
    const CShaderOutputDecl* outputs = shader.GetOutputDeclarations();

    TARN_TRY(EmitProbeBegin(shader, PROBE_PATH::VEC4, 0, block));
    TARN_TRY(GetVec4Translator().EmitDenormModeSetup(shader, block));
    const bool reorders = DecidesOddPrimitiveReorder();
    // The rotation tests the low bit of the primitive id, so the id is fetched for it even if the
    // shader does not declare one.
    if (program.declaresPrimitiveId || reorders)
        TARN_TRY(EmitPrimitiveId(block));

    uint32_t initial = 0;
    // One packed immediate fills the four channels with (0, 0, 0, 1), so a declared output that
    // the shader leaves unwritten has a defined value.
    TARN_REQUIRE(PackVectorFloatImmediate(initial, {0.0F, 0.0F, 0.0F, 1.0F}));
    TARN_TRY(Ir(block).Vec4Alu(IR_OPCODE::VEC4_MOV_PACKED_IMM_F32, IRRegister(map.GetScratchRegister()), {IRImmediate(initial)}));
    for (uint32_t number = 0; HasDeclarations(outputs) && number <= outputs->GetMaxNumber(); ++number)
    {
        if (outputs->IsDeclared(number))
            TARN_TRY(Ir(block).Vec4Alu(IR_OPCODE::VEC4_MOV_PACKED_IMM_F32, IRRegister(map.GetThirdTableRegister(number)),
                                       {IRImmediate(initial)}));
    }

    if (m_modes.instancingMode == 1 && shader.GetGeometryData().invocationCount > 1)
    {
        TARN_TRY(SetupAtomicHeader(block));
        TARN_TRY(SetupInvocationCounter(block));
    }
    if (reorders)
        TARN_TRY(ReorderOddPrimitiveVertices(block));
    // Dword 2 of the thread header changes here. The atomic setup and the rotation above need the
    // value from before, while the URB header, and through it the read header, copy the new one.
    TARN_TRY(SetHeaderField(map.GetThreadHeaderRegister(), {.dword = 2, .dispatch = Dispatch()}, nullptr, block));
    TARN_TRY(InitializeUrbHeader(block));
    if (m_modes.instancingMode == 1 || m_modes.instancingMode == 2)
        TARN_TRY(CopyUrbHandleToReadHeader(block));
    if (m_modes.hasVertexHeader)
        TARN_TRY(ClearVertexHeader(block));

    const uint32_t counter = map.GetCounterRegister();
    // Channel w starts at the URB offset, x and z at 0. Neither mask includes y, because it may
    // already hold the atomic operand of an instanced thread.
    if (m_hasRunTimeCounters)
        TARN_TRY(Ir(block).Vec4Alu(IR_OPCODE::VEC4_MOV, IRRegister(counter).Channels(g_cMaskW).Typed(IR_TYPE::I32),
                                   {IRImmediate(m_urbOffset)}));
    if (m_hasRunTimeCutBits || m_hasRunTimeCounters)
        TARN_TRY(Ir(block).Vec4Alu(IR_OPCODE::VEC4_MOV, IRRegister(counter).Channels(g_cMaskXZ).Typed(IR_TYPE::I32),
                                   {IRImmediate(0u)}));
    if (m_hasRunTimeCutBits)
        TARN_TRY(InitializeControlData(block));
    TARN_TRY(EmitCallStackSetup(block));

    TARN_TRY(EmitInputCompactionTable(
        block, shader.GetInputDeclarations(),
        [&] {
            return std::array{map.GetInputCompactionRegister(0), map.GetInputCompactionRegister(1)};
        },
        Dispatch() == VEC4_DISPATCH::DUAL_INSTANCE));
    return EmitOutputCompactionTable(block, outputs, [&] {
        return std::array{map.GetOutputCompactionRegister(0), map.GetOutputCompactionRegister(1)};
    });
}

// Moves channel x of the payload register into the register that holds the primitive id from then
// on. The rotation reads it there, so this has to be emitted first.
ErrorCode CGeometryShaderVec4Translator::EmitPrimitiveId(CIRInstructionList& block)
{
    CVec4RegisterMapGeometry& map = GeometryMap();
    const uint32_t payload = map.GetPrimitiveIdPayloadRegister();
    const bool isSingle = Dispatch() == VEC4_DISPATCH::SINGLE;
    // In single dispatch the payload register holds one primitive in each half.
    const uint32_t lower = isSingle ? map.NewRegister() : 0;
    const uint32_t upper = isSingle ? map.NewRegister() : 0;
    if (isSingle)
        TARN_TRY(Ir(block).Split(IR_OPCODE::SPLIT, {IRRegister(lower), IRRegister(upper)}, IRRegister(payload), 1));
    TARN_TRY(Ir(block).Vec4Alu(IR_OPCODE::VEC4_MOV, IRRegister(map.GetPrimitiveIdRegister()).Typed(IR_TYPE::F32),
                               {IRRegister(payload).Channels(g_cChannelX)}));
    if (!isSingle)
        return ErrorCode::Ok();
    // Joins the halves again, so the payload register is left holding both primitives.
    return Ir(block).Combine(IR_OPCODE::COMBINE, IRRegister(payload), {IRRegister(lower), IRRegister(upper)}, 1);
}

// Takes a full copy of the thread header and then adjusts single fields: bits 27 to 31 of dwords 0
// and 1, and the field from bit 8 of dword 5 up. The copy has to come first, or it would undo the
// field writes.
ErrorCode CGeometryShaderVec4Translator::InitializeUrbHeader(CIRInstructionList& block)
{
    CVec4RegisterMapGeometry& map = GeometryMap();
    const uint32_t header = map.GetUrbHeaderRegister();
    TARN_TRY(Ir(block).Width(8).Rows(GetInstanceRows()).Copy(IRRegister(header), IRRegister(map.GetThreadHeaderRegister())));
    for (const uint32_t dword : {0u, 1u})
    {
        TARN_TRY(SetHeaderField(
            header, {.dword = dword, .firstBit = g_cHeaderFlagBit, .bitCount = g_cHeaderFlagBits, .dispatch = Dispatch()},
            nullptr, block));
    }
    return SetHeaderField(header,
                          {.value = g_cHeaderCountValue,
                           .dword = g_cHeaderCountDword,
                           .firstBit = g_cHeaderCountBit,
                           .bitCount = g_cHeaderCountBits,
                           .dispatch = Dispatch()},
                          nullptr, block);
}

// Starts the header registers at zero, so that parts the shader does not write have a defined
// value. The clip distance registers are cleared just for shaders with clip or cull outputs.
ErrorCode CGeometryShaderVec4Translator::ClearVertexHeader(CIRInstructionList& block)
{
    CVec4RegisterMapGeometry& map = GeometryMap();
    TARN_TRY(Ir(block).Vec4Alu(IR_OPCODE::VEC4_MOV, IRRegister(map.GetHeaderRegisterA()), {IRImmediate(0u)}));
    TARN_TRY(Ir(block).Vec4Alu(IR_OPCODE::VEC4_MOV, IRRegister(map.GetHeaderRegisterB()), {IRImmediate(0u)}));
    if (!Shader().GetProgramData().hasClipCullOutput)
        return ErrorCode::Ok();
    TARN_TRY(Ir(block).Vec4Alu(IR_OPCODE::VEC4_MOV, IRRegister(map.GetClipDistanceLowRegister()), {IRImmediate(0u)}));
    return Ir(block).Vec4Alu(IR_OPCODE::VEC4_MOV, IRRegister(map.GetClipDistanceHighRegister()), {IRImmediate(0u)});
}

ErrorCode CGeometryShaderVec4Translator::InitializeControlData(CIRInstructionList& block)
{
    CVec4RegisterMapGeometry& map = GeometryMap();
    // Each unit of control data takes two registers, so a size of 3 asks for 6 before the cap,
    // which keeps the index within the registers that the map sets aside.
    const uint32_t count = std::min(2 * m_controlDataSize, CVec4RegisterMapGeometry::CONTROL_DATA_REGISTERS);
    if (m_controlDataMode != GEOMETRY_CONTROL_DATA_MODE::NONE && count != 0)
    {
        // Each register is set to k + 1 and then given ~k, which leaves 0 in a form that every lane writes.
        for (uint32_t index = 0; index < count; ++index)
        {
            const uint32_t data = map.GetControlDataRegister(index);
            // For index 1 the register gets 2, then 0xFFFFFFFE is added, and the unsigned sum
            // wraps to 0.
            TARN_TRY(Ir(block).Vec4Alu(IR_OPCODE::VEC4_MOV, IRRegister(data), {IRImmediate(index + 1)}));
            TARN_TRY(Ir(block).Vec4Alu(IR_OPCODE::VEC4_ADD_IMM_U32, IRRegister(data).Typed(IR_TYPE::U32),
                                       {IRRegister(data), IRImmediate(~index)}));
        }
        // The registers set above, joined in order into one block.
        CRefPtr<CIRCombineInstruction> combine;
        TARN_TRY(
            CreateCombineInstruction(combine, block.Pool(), IR_OPCODE::COMBINE, GetPlatform(), GetExecutionWidth(), 1, count));
        // The joined block goes by the name of register 0, which WriteControlData splits again.
        combine->SetDestinationRegister(0, map.GetControlDataRegister(0));
        for (uint32_t index = 0; index < count; ++index)
            combine->Source(index).SetRegister(map.GetControlDataRegister(index));
        TARN_TRY(block.AppendInstruction(std::move(combine)));
    }
    // The masks are set even when the block above was skipped.
    const uint32_t select = map.GetBitSelectRegister();
    TARN_TRY(Ir(block).Vec4Alu(IR_OPCODE::VEC4_MOV, IRRegister(select).Channels(g_cMaskX), {IRImmediate(g_cLowBitMasks)}));
    return Ir(block).Vec4Alu(IR_OPCODE::VEC4_MOV, IRRegister(select).Channels(g_cMaskY), {IRImmediate(g_cHighBitMasks)});
}

// Tests at run time for an odd primitive and, if it is one, rotates the declared inputs in place
// in their payload registers. Vertices 0, 1, 2 become 2, 0, 1, and six vertices become 4, 5, 0, 1,
// 2, 3.
ErrorCode CGeometryShaderVec4Translator::ReorderOddPrimitiveVertices(CIRInstructionList& block)
{
    CVec4RegisterMapGeometry& map = GeometryMap();
    uint32_t vertices = 0;
    TARN_TRY(GetVerticesPerPrimitive(vertices));
    // Three vertices move one place on, six two places.
    TARN_REQUIRE(vertices == 3 || vertices == 6);
    const uint32_t shift = vertices == 3 ? 1 : 2;
    const bool isAdjacent = Shader().GetGeometryData().inputPrimitive == GSHADER_INPUT_PRIMITIVE_TYPE::TRIANGLE_ADJACENCY;
    const uint32_t oddBits = isAdjacent ? g_cOddAdjacentTriangleBits : g_cOddTriangleBits;
    const uint32_t result = map.GetReadResultRegister();
    const uint32_t second = map.GetSecondReadRegister();

    TARN_TRY(Ir(block).Vec4Alu(IR_OPCODE::VEC4_AND, IRRegister(result).Typed(IR_TYPE::U32),
                               {IRRegister(map.GetPrimitiveIdRegister()).Channels(g_cChannelX), IRImmediate(1u)}));
    // Spreads the header's quad over both halves, so that each of them finds the topology dword in
    // its z channel.
    TARN_TRY(Ir(block).Move(IR_OPCODE::BROADCAST_QUAD, {IRRegister(second).Typed(IR_TYPE::F32)},
                            {IRRegister(map.GetThreadHeaderRegister())}));
    TARN_TRY(Ir(block).Vec4Alu(IR_OPCODE::VEC4_AND, IRRegister(second).Typed(IR_TYPE::U32),
                               {IRRegister(second).Channels(g_cChannelZ), IRImmediate(oddBits)}));
    TARN_TRY(
        Ir(block).Vec4Alu(IR_OPCODE::VEC4_OR, IRRegister(result).Typed(IR_TYPE::U32), {IRRegister(result), IRRegister(second)}));

    // A plain triangle is odd when the combined value is exactly 0x50001. With one of the two
    // header bits missing, as in 0x40001, the compare fails and the vertices stay in place.
    CVec4Translator& vec4 = GetVec4Translator();
    TARN_TRY(vec4.BeginConditionalBlockOnUnsignedCompare(IL_COMPARISON::EQUAL, SShaderSwizzle{g_cChannelX}, result, oddBits | 1,
                                                         block));
    // The pointer needs no check here, since DecidesOddPrimitiveReorder has already found declared
    // inputs.
    const CShaderInputDecl* inputs = Shader().GetInputDeclarations();
    const uint32_t length = inputs->GetMaxNumber() + 1;
    // Two registers share an entry in dual-instance dispatch, and move together.
    const bool pairsRegisters = Dispatch() == VEC4_DISPATCH::DUAL_INSTANCE;
    // This must match the entry layout in BuildPayloadDeclarations. Five registers taken in pairs
    // give a stride of 3, so register 4 of vertex 1 is entry 1 * 3 + 2 = 5.
    const uint32_t stride = pairsRegisters ? (length + 1) / 2 : length;
    // The compare has been emitted by now, so its two registers are free to hold the last vertices
    // during the move.
    const std::array<uint32_t, 2> saved = {result, second};
    for (uint32_t number = 0; number < length; number += pairsRegisters ? 2 : 1)
    {
        if (!inputs->IsDeclared(number) && !(pairsRegisters && inputs->IsDeclared(number + 1)))
            continue;
        const uint32_t entry = pairsRegisters ? number / 2 : number;
        const auto attribute = [&](uint32_t vertex) { return map.GetFile2Register(vertex * stride + entry); };
        for (uint32_t index = 0; index < shift; ++index)
            TARN_TRY(Ir(block).Copy(IRRegister(saved[index]), IRRegister(attribute(vertices - shift + index))));
        // Runs downward so that each register is copied before it is overwritten: of six vertices,
        // 5 takes 3, 4 takes 2, 3 takes 1 and 2 takes 0. Stopping at the shift keeps the unsigned
        // subtraction from wrapping.
        for (uint32_t vertex = vertices - 1; vertex >= shift; --vertex)
            TARN_TRY(Ir(block).Copy(IRRegister(attribute(vertex)), IRRegister(attribute(vertex - shift))));
        for (uint32_t index = 0; index < shift; ++index)
            TARN_TRY(Ir(block).Copy(IRRegister(attribute(index)), IRRegister(saved[index])));
    }
    return vec4.EndConditionalBlock(block);
}

// ---- The epilogue

ErrorCode CGeometryShaderVec4Translator::EmitThreadEpilogue(CIRInstructionList& block)
{
    // The end label comes first, so a thread that stops emitting early still passes through the
    // release of its inputs, the empty-thread vertex and the final write. The extra vertex goes
    // before the final write because it changes the vertex count.
    CGeometryShader& shader = Shader();
    if (m_hasRunTimeCounters && m_isEndLabelAllowed)
    {
        TARN_TRY(EmitEndLabelBranch(m_endLabel, block));
        TARN_TRY(GetVec4Translator().EmitLabelWithNop(m_endLabel, block, false));
    }
    if (m_modes.instancingMode == 1)
        TARN_TRY(FinishInvocations(block));
    TARN_TRY(EmitProbeEnd(shader, PROBE_PATH::VEC4, block));
    TARN_TRY(EmitEmptyThreadVertex(block));
    if (m_hasRunTimeCounters)
        TARN_TRY(BeforeFinalWrite(block));
    // Control data of no units leave nothing to write but the vertex count, which ends the thread all the same.
    if (m_controlDataMode != GEOMETRY_CONTROL_DATA_MODE::NONE && m_controlDataSize != 0)
        return WriteControlData(block);
    // Without run-time counters this write has a length of 0 and serves to end the thread.
    return EmitUrbWrite(m_hasRunTimeCounters ? GetFinalHeaderLength() : 0, 0, false, 0, true, block);
}

ErrorCode CGeometryShaderVec4Translator::EmitEmptyThreadVertex(CIRInstructionList& block)
{
    const PRIMITIVE_TOPOLOGY_TYPE topology = Shader().GetGeometryData().outputTopology;
    const bool isPoint = topology == PRIMITIVE_TOPOLOGY_TYPE::POINT_LIST || topology == PRIMITIVE_TOPOLOGY_TYPE::RESERVED_1;
    if (!GetWorkarounds().Has(WORKAROUND::EMIT_VERTEX_FOR_EMPTY_THREAD) ||
        m_controlDataMode != GEOMETRY_CONTROL_DATA_MODE::CUT_BITS || !m_hasRunTimeCounters || m_controlDataSize == 0 || isPoint)
        return ErrorCode::Ok();
    CVec4Translator& vec4 = GetVec4Translator();
    // Channel x of the counter is still 0 if the thread has emitted nothing. The block then builds
    // a header where one is needed, writes the vertex data and counts the vertex, so that the
    // final count includes it.
    TARN_TRY(vec4.BeginConditionalBlockOnUnsignedCompare(IL_COMPARISON::EQUAL, SShaderSwizzle{g_cChannelX},
                                                         GeometryMap().GetCounterRegister(), 0, block));
    if (m_modes.hasVertexHeader && !m_takesHeaderAsIs)
        TARN_TRY(BuildVertexHeader(block, m_positionRegister));
    TARN_TRY(WriteVertexData(block));
    TARN_TRY(CountEmittedVertex(block));
    return vec4.EndConditionalBlock(block);
}

// Gathers the control data in consecutive bank registers and sends it in as many writes as it
// takes, the last of which ends the thread. The caller has to rule out a size of 0: with nothing
// to send, the loop would emit no write at all.
ErrorCode CGeometryShaderVec4Translator::WriteControlData(CIRInstructionList& block)
{
    CVec4RegisterMapGeometry& map = GeometryMap();
    const uint32_t registers = 2 * m_controlDataSize;
    // With run-time counters the generation may put the vertex count in front of the control data.
    const uint32_t start = m_hasRunTimeCounters ? m_controlDataStart : 0;
    if (!m_hasRunTimeCutBits)
    {
        // Register k holds pattern words 4k to 4k + 3; equal words of a register share one move.
        for (uint32_t index = 0; index < registers; ++index)
        {
            // Words 5, 5, 0, 5 take two moves: channel 0 writes with mask 0xB, which covers x, y
            // and w, and channel 2 with mask 0x4. The search for equal words can start at the
            // current channel, because an equal earlier one would have covered it.
            uint8_t written = 0;
            for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
            {
                if ((written >> channel & 1) != 0)
                    continue;
                const uint32_t word = m_cutPattern[4 * index + channel];
                uint8_t mask = 0;
                for (uint32_t other = channel; other < g_cChannelCount; ++other)
                    mask |= m_cutPattern[4 * index + other] == word ? static_cast<uint8_t>(1u << other) : 0;
                written |= mask;
                TARN_TRY(Ir(block).Vec4Alu(IR_OPCODE::VEC4_MOV, IRRegister(map.GetBankRegister(0, start + index)).Channels(mask),
                                           {IRImmediate(word)}));
            }
        }
    }
    else
    {
        // The block of control-data registers, into the bank slots from the start on.
        CRefPtr<CIRSplitInstruction> split;
        // Run-time cut bits sit in the block that InitializeControlData joined under register 0.
        TARN_TRY(CreateSplitInstruction(split, block.Pool(), IR_OPCODE::SPLIT, GetPlatform(), GetExecutionWidth(), registers, 1));
        split->Source(0).SetRegister(map.GetControlDataRegister(0));
        for (uint32_t index = 0; index < registers; ++index)
            split->SetDestinationRegister(index, map.GetBankRegister(0, start + index));
        TARN_TRY(block.AppendInstruction(std::move(split)));
    }
    const uint32_t total = start + registers;
    const uint32_t slotsPerWrite = g_cMaxSlotsPerWrite * GetInstanceRows();
    uint32_t offset = 0;
    for (uint32_t sent = 0; sent < total;)
    {
        // The offset counts pairs of registers, so twice the offset is the first bank register of
        // the next write. If ten registers went out eight at a time, the second write would send
        // two from register 8 at offset 4 and end the thread, as 8 + 2 = 10.
        const uint32_t count = std::min(total - sent, slotsPerWrite);
        TARN_TRY(EmitUrbWrite(count, offset, false, 2 * offset, sent + count == total, block));
        sent += count;
        offset += count / 2;
    }
    return ErrorCode::Ok();
}

} // namespace TARN
