// The code that the vertex layer puts around the main function on the vec4 path: the vertex header, the clip distances,
// the outputs in their slot registers and the output write; and the block of a program without functions.
#include "translate/stages/vertex/vertex_vec4_translator.h"

#include "compiler/shader/stages/vertex_shader.h"
#include "compiler/target/workarounds.h"
#include "il/output_decl.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "ir/kinds/flow/call_instruction.h"
#include "ir/kinds/markers/output_marker_instruction.h"
#include "ir/kinds/vec4_compare/vec4_select_instruction.h"
#include "support/float_formats.h"

#include <tarn/shader_input_decl.h>

#include <array>
#include <bit>

namespace TARN
{
namespace
{

/// The codes of the input-mask payload: an input that arrives as a signed, or unsigned, integer and is read as a float.
constexpr uint32_t g_cSignedInputCode = 0x44;
constexpr uint32_t g_cUnsignedInputCode = 0x88;

/// Register `number` read from its upper half, where the second of two values that share a register lies.
SIROperand Half(uint32_t number, bool isUpper, uint8_t swizzle = g_cIdentitySwizzle)
{
    // Every instance reads the same four values, starting at element 4 for the upper half and at 0
    // for the lower. The swizzle applies within that half.
    SIROperand source = SIROperand::MakeSource(number);
    source.SetSwizzle(swizzle);
    source.SetReplicated();
    source.SetElement(isUpper ? 4 : 0);
    return source;
}

/// How an output of this signature mask is read into its slot: the channels it lacks repeat the last one it has.
constexpr uint8_t SlotSwizzle(uint32_t mask)
{
    // A swizzle holds two bits per channel, with x in the lowest pair.
    switch (mask)
    {
    case 0x1: return 0x00;
    // Reads x, y, y, y.
    case 0x3: return 0x54;
    // Reads x, y, z, z.
    case 0x7: return 0xA4;
    // The full mask needs no repetition, and masks with gaps such as 0x5 are read unchanged too.
    default: return g_cIdentitySwizzle;
    }
}

} // namespace

// ---- The base prologue

ErrorCode CVertexShaderVec4Translator::EmitVertexPrologue(CIRInstructionList& block)
{
    // Prepares the registers for the main code: converts inputs in place, gives each declared
    // output a starting value and spills indexed inputs to memory. The spill has to follow the
    // conversion, or memory would hold the unconverted integers.
    CVec4RegisterMapVertex& map = VertexMap();
    CShader& shader = Shader();
    const CShaderInputDecl* inputs = shader.GetInputDeclarations();
    const CShaderOutputDecl* outputs = Outputs();
    const bool hasInputs = HasDeclarations(inputs);

    // Inputs whose code asks for it are converted from signed or unsigned integers.
    if (GetWorkarounds().Has(WORKAROUND::CONVERT_VERTEX_INPUTS) && m_key.masksInputs)
    {
        uint32_t ordinal = 0;
        for (uint32_t number = 0; hasInputs && number <= inputs->GetMaxNumber(); ++number)
        {
            if (!inputs->IsDeclared(number))
                continue;
            // The clip vertex register is borrowed as scratch. That does no harm here, since its
            // real content is computed in the epilogue.
            const uint32_t scratch = map.GetClipVertexRegister();
            SIROperand code = SIROperand::MakeSource(map.GetInputMaskRegister(number / 32));
            code.SetSwizzle(Replicated(number % 4));
            code.SetElement(ordinal++ % 16);
            TARN_TRY(Ir(block).Width(1).Vec4Alu(IR_OPCODE::VEC4_MOV_SCALAR_BYTE, IRRegister(scratch), {code}));
            const uint32_t input = map.GetFile2Register(number);
            const uint32_t flag = map.GetCompareFlagRegister();
            // The code stays in the scratch register for both compares, while the flag register is
            // reused. Each conversion is therefore emitted directly after its own compare.
            TARN_TRY(EmitFlagCompare(block, IR_OPCODE::VEC4_CMP_U32, IL_COMPARISON::EQUAL, flag,
                                     IRRegister(scratch).Channels(0x00), IRImmediate(g_cSignedInputCode)));
            TARN_TRY(Ir(block)
                         .Predicate(IRRegister(flag))
                         .Vec4Alu(IR_OPCODE::VEC4_I32_TO_F32, IRRegister(input), {IRRegister(input)}));
            TARN_TRY(EmitFlagCompare(block, IR_OPCODE::VEC4_CMP_U32, IL_COMPARISON::EQUAL, flag,
                                     IRRegister(scratch).Channels(0x00), IRImmediate(g_cUnsignedInputCode)));
            // Predicated like the signed case: an input whose code matches neither value keeps its
            // bits.
            TARN_TRY(Ir(block)
                         .Predicate(IRRegister(flag))
                         .Vec4Alu(IR_OPCODE::VEC4_U32_TO_F32, IRRegister(input), {IRRegister(input)}));
        }
    }
    TARN_TRY(EmitProbeBegin(shader, PROBE_PATH::VEC4, 0, block));

    // The epilogue reads the results of this scan, such as the position register and the point
    // size, so it must have run by then.
    TARN_TRY(ScanVertexOutputs());
    uint32_t initial = 0;
    const bool isPacked = PackVectorFloatImmediate(initial, {0.0F, 0.0F, 0.0F, 1.0F});
    for (uint32_t number = 0; HasDeclarations(outputs) && number <= outputs->GetMaxNumber(); ++number)
    {
        // An output that the program leaves unwritten thus ends as (0, 0, 0, 1), or as zeros if
        // the vector cannot be packed. This precedes the main code, whose own writes then replace
        // the value.
        if (outputs->IsDeclared(number))
            TARN_TRY(Ir(block).Vec4Alu(IR_OPCODE::VEC4_MOV_PACKED_IMM_F32, IRRegister(map.GetThirdTableRegister(number)),
                                       {IRImmediate(isPacked ? initial : 0u)}));
    }
    // Inputs that the program reads by index are read from memory.
    for (uint32_t number = 0; hasInputs && inputs->HasIndexing() && number <= inputs->GetMaxNumber(); ++number)
    {
        // Inputs that are declared but not indexed stay in their registers; for the others the
        // input's number is passed along as the position to store at.
        if (inputs->IsDeclared(number) && inputs->IsIndexed(number))
            TARN_TRY(Ir(block).Move(
                IR_OPCODE::STORE_STATELESS_BLOCK, {},
                {IRRegister(map.GetPayloadHeaderRegister()), IRRegister(map.GetFile2Register(number)), IRImmediate(number)}));
    }
    return EmitCallStackSetup(block);
}

// ---- The epilogue

ErrorCode CVertexShaderVec4Translator::EmitVertexEpilogue(CIRInstructionList& block)
{
    // Turns the program's output registers into the finished vertex: header registers first, then
    // one bank slot per output, then the writes. Slots are counted here and sent by
    // EmitOutputWriteMarkers.
    CVec4RegisterMapVertex& map = VertexMap();
    const CShaderOutputDecl* outputs = Outputs();
    // Must come first. It writes an output register that the loop below copies to the bank, and it
    // uses the clip vertex register as scratch, which BuildVertexHeader may fill with the
    // transformed clip vertex.
    if (m_key.addsTextureCoordinate)
        TARN_TRY(ComputeWindowPosition(block));
    // The header registers count as slots too: the point size and position registers, plus two for
    // clip distances when they are written.
    uint32_t slots = WritesClipDistances() ? CVec4RegisterMapVertex::HEADER_REGISTERS : 2;
    // The header code uses bank slot 0 as scratch. It has to be emitted before the loop below,
    // which places output 0 in that same slot.
    TARN_TRY(BuildVertexHeader(block));

    const bool hasOutputs = HasDeclarations(outputs);
    const uint32_t last = hasOutputs ? outputs->GetMaxNumber() : 0;
    const bool dropsPosition = IsExcludablePositionRegister(last);
    for (uint32_t number = 0; hasOutputs && number <= last; ++number)
    {
        // A dropped position takes no slot and is not copied; it has already reached the vertex
        // header.
        if (!outputs->IsDeclared(number) || (dropsPosition && number == m_scan.positionRegister))
            continue;
        ++slots;
        // The output's number serves as its bank slot, which is where GetOutputSlotRegister looks
        // for it.
        TARN_TRY(FetchRegisterToBank(block, IL_REGISTER_TYPE::OUTPUT, number, number));
    }

    // Clamping works on the bank copies and therefore follows the fetch loop; the program's own
    // output registers stay as they were.
    if (m_key.clampsColors && Shader().GetClient() == CLIENT::OPENGL)
    {
        for (uint32_t number = 0; hasOutputs && number <= last; ++number)
        {
            if (!outputs->IsDeclared(number) || !IsColourOutput(*outputs, number))
                continue;
            const uint32_t slot = map.GetBankRegister(0, number);
            // Saturating a float move limits it to the range 0 to 1, so 1.5 is sent as 1.0 and
            // -0.25 as 0.0.
            TARN_TRY(Ir(block)
                         .Rows(map.GetRowCount())
                         .Saturate()
                         .Vec4Alu(IR_OPCODE::VEC4_MOV, IRRegister(slot).Typed(IR_TYPE::F32), {IRRegister(slot)}));
        }
    }
    // The bank slots and header registers are read here, so all changes to them have to be emitted
    // above this line.
    TARN_TRY(EmitOutputWriteMarkers(slots, block));
    // A use of the payload header after the last write keeps its register from being given to
    // something else before the thread ends.
    if (GetWorkarounds().Has(WORKAROUND::KEEP_HEADER_ALIVE_AT_END))
        TARN_TRY(Ir(block).Move(IR_OPCODE::KEEP_ALIVE, {}, {IRRegister(map.GetPayloadHeaderRegister())}));
    return ErrorCode::Ok();
}

// Derives the window position from the clip-space position: divide by w, scale by the lower half
// of the viewport register, then add its upper half. The result goes to the output register named
// by windowPositionOutput.
ErrorCode CVertexShaderVec4Translator::ComputeWindowPosition(CIRInstructionList& block)
{
    CVec4RegisterMapVertex& map = VertexMap();
    const uint32_t window = Shader().GetProgramData().windowPositionOutput;
    uint32_t position = 0;
    // The key asks for this output, so a program without it, or without a position to compute it
    // from, fails here.
    TARN_REQUIRE(window != g_cUndeclared && FindFirstOutput(SHADER_USAGE::POSITION, position));
    const uint32_t scratch = map.GetClipVertexRegister();
    const uint32_t source = map.GetThirdTableRegister(position);
    const uint32_t viewport = map.GetViewportRegister();
    const CIRBuilder ir = Ir(block);
    constexpr uint8_t g_cW = 0x8, g_cXY = 0x3, g_cY = 0x2;
    // The reciprocal goes to w of the scratch register, so the products that follow can write x
    // and y without destroying it.
    TARN_TRY(ir.Vec4Alu(IR_OPCODE::VEC4_RCP_F32, IRRegister(scratch).Channels(g_cW), {IRRegister(source)}));
    TARN_TRY(ir.Vec4Alu(IR_OPCODE::VEC4_MUL_F32, IRRegister(scratch).Channels(g_cXY),
                        {IRRegister(source), IRRegister(scratch).Channels(Replicated(3))}));
    TARN_TRY(
        ir.Vec4Alu(IR_OPCODE::VEC4_MUL_F32, IRRegister(scratch).Channels(g_cXY), {Half(viewport, false), IRRegister(scratch)}));
    const uint32_t windowOutput = map.GetThirdTableRegister(window);
    // With a position of (1, -1, 0, 2) and 320, 240 in both halves of the viewport register, the
    // division gives (0.5, -0.5), the scale (160, -120) and the sum (480, 120).
    if (!m_key.hasExtraPayload)
        return ir.Vec4Alu(IR_OPCODE::VEC4_ADD_F32, IRRegister(windowOutput).Channels(g_cXY),
                          {Half(viewport, true), IRRegister(scratch)});
    // A flipped window: y runs from the viewport's depth value down.
    TARN_TRY(
        ir.Vec4Alu(IR_OPCODE::VEC4_ADD_F32, IRRegister(scratch).Channels(g_cXY), {Half(viewport, true), IRRegister(scratch)}));
    return ir.Vec4Alu(IR_OPCODE::VEC4_ADD_F32, IRRegister(windowOutput).Channels(g_cY),
                      {Half(map.GetViewportDepthRegister(), false), IRRegister(scratch).Negated()});
}

// ---- The vertex header

ErrorCode CVertexShaderVec4Translator::BuildVertexHeader(CIRInstructionList& block)
{
    // Fills the vertex header registers from the program's outputs. Registers are cleared before
    // the copies, because most copies write a single channel and would otherwise leave the rest
    // undefined.
    CVec4RegisterMapVertex& map = VertexMap();
    const CIRBuilder ir = Ir(block);
    const CLIENT client = Shader().GetClient();
    const bool hasPointSize = m_scan.pointSize.number != SVertexOutputScan::g_cNone;
    // The clear has to precede the point size and index copies below, which write into this same
    // register.
    if ((client != CLIENT::OPENGL && client != CLIENT::D3D9) || hasPointSize)
        TARN_TRY(ir.Vec4Alu(IR_OPCODE::VEC4_MOV, IRRegister(map.GetVertexHeaderRegister(CVec4RegisterMapVertex::HEADER)),
                            {IRImmediate(0u)}));
    if (m_scan.positionRegister != SVertexOutputScan::g_cNone)
    {
        // The position has its own header register, filled as a whole by the copy that follows.
        TARN_TRY(ir.Vec4Alu(IR_OPCODE::VEC4_MOV, IRRegister(map.GetVertexHeaderRegister(CVec4RegisterMapVertex::POSITION)),
                            {IRImmediate(0u)}));
        TARN_TRY(CopyPositionToHeader(block, IL_REGISTER_TYPE::OUTPUT, m_scan.positionRegister));
    }
    // The copy needs both the register and the channel, since a point size may share its output
    // register with other values.
    if (hasPointSize)
        TARN_TRY(CopyPointSizeToHeader(block, IL_REGISTER_TYPE::OUTPUT, m_scan.pointSize.number, m_scan.pointSize.channel));
    if (m_scan.hasRenderTargetArrayIndex)
        TARN_TRY(CopyClampedUsage23ToHeader(m_scan.renderTargetArrayIndex, block));
    if (m_scan.hasViewportArrayIndex)
        TARN_TRY(CopyUsage24ToHeader(m_scan.viewportArrayIndex, block));
    if (!WritesClipDistances())
        return ErrorCode::Ok();
    // Channels that receive no distance stay 0, because the writes that follow are masked to the
    // channels they fill.
    for (const uint32_t clip : {CVec4RegisterMapVertex::CLIP_DISTANCES_LOW, CVec4RegisterMapVertex::CLIP_DISTANCES_HIGH})
        TARN_TRY(ir.Vec4Alu(IR_OPCODE::VEC4_MOV, IRRegister(map.GetVertexHeaderRegister(clip)), {IRImmediate(0u)}));
    // Enabled user planes take precedence: the distances are then computed from the planes, and
    // those the program wrote are not gathered.
    return m_key.clipPlaneMask != 0 ? ComputeUserClipDistances(block) : GatherClipDistances(block);
}

// Copies one channel of bank slot 0 to the header channels in `mask`. The caller must have fetched
// the output into slot 0 just before. The type decides whether the value moves as a float or as
// plain integer bits.
ErrorCode CVertexShaderVec4Translator::CopyChannelToHeader(CIRInstructionList& block, uint32_t header, uint8_t mask,
                                                           uint32_t channel, IR_TYPE type)
{
    CVec4RegisterMapVertex& map = VertexMap();
    return Ir(block).Vec4Alu(IR_OPCODE::VEC4_MOV, IRRegister(map.GetVertexHeaderRegister(header)).Channels(mask).Typed(type),
                             {IRRegister(map.GetBankRegister(0, 0)).Channels(Replicated(channel))});
}

// Goes through bank slot 0 and copies the full register, so no mask or swizzle is involved.
ErrorCode CVertexShaderVec4Translator::CopyPositionToHeader(CIRInstructionList& block, IL_REGISTER_TYPE file, uint32_t number)
{
    TARN_TRY(FetchRegisterToBank(block, file, number, 0));
    CVec4RegisterMapVertex& map = VertexMap();
    return Ir(block).Move(IR_OPCODE::COPY, {IRRegister(map.GetVertexHeaderRegister(CVec4RegisterMapVertex::POSITION))},
                          {IRRegister(map.GetBankRegister(0, 0))});
}

// The size lands in w of the header register, through mask 0x8. It moves as a float, which is how
// the program wrote it.
ErrorCode CVertexShaderVec4Translator::CopyPointSizeToHeader(CIRInstructionList& block, IL_REGISTER_TYPE file, uint32_t number,
                                                             uint32_t channel)
{
    TARN_TRY(FetchRegisterToBank(block, file, number, 0));
    return CopyChannelToHeader(block, CVec4RegisterMapVertex::HEADER, 0x8, channel, IR_TYPE::F32);
}

// Writes z of the header register, through mask 0x4. The move is typed as an integer: a small
// index such as 3 would be a denormal if it were moved as a float.
ErrorCode CVertexShaderVec4Translator::CopyUsage24ToHeader(const SRegisterChannel& source, CIRInstructionList& block)
{
    TARN_TRY(FetchRegisterToBank(block, IL_REGISTER_TYPE::OUTPUT, source.number, 0));
    return CopyChannelToHeader(block, CVec4RegisterMapVertex::HEADER, 0x4, source.channel, IR_TYPE::I32);
}

// Unlike the other copies, this one passes the value through EmitLayerIndexClamp, which gets a
// separate register for the clamped value and a flag register, with the header register as its
// target.
ErrorCode CVertexShaderVec4Translator::CopyClampedUsage23ToHeader(const SRegisterChannel& source, CIRInstructionList& block)
{
    TARN_TRY(FetchRegisterToBank(block, IL_REGISTER_TYPE::OUTPUT, source.number, 0));
    CVec4RegisterMapVertex& map = VertexMap();
    const uint32_t value = map.GetBankRegister(0, 0);
    const uint32_t clamped = map.GetGridRegister(0, 0);
    const uint32_t flag = map.GetCompareFlagRegister();
    return EmitLayerIndexClamp(block, value, Replicated(source.channel), clamped, flag,
                               map.GetVertexHeaderRegister(CVec4RegisterMapVertex::HEADER));
}

// ---- Clip distances

ErrorCode CVertexShaderVec4Translator::GatherClipDistances(CIRInstructionList& block)
{
    // Packs the program's clip distances, which may be spread over several outputs and channels,
    // into the two header registers. The index of a distance fixes its place: 0 to 3 go to the low
    // register and 4 to 7 to the high one.
    CVec4RegisterMapVertex& map = VertexMap();
    const std::span<const SRegisterChannel> distances = m_clipDistances.Span();
    // The value carries over from one move to the next. Old fields do no harm, because the mask is
    // rebuilt for each move and covers just the channels set in that round.
    uint8_t swizzle = g_cIdentitySwizzle;
    uint32_t index = 0;
    while (index < distances.size() && index < g_cMaxClipDistances)
    {
        const uint32_t output = distances[index].number;
        // Slot 0 holds one output at a time, so the fetch is repeated for each group.
        TARN_TRY(FetchRegisterToBank(block, IL_REGISTER_TYPE::OUTPUT, output, 0));
        const uint32_t clip =
            index < 4 ? CVec4RegisterMapVertex::CLIP_DISTANCES_LOW : CVec4RegisterMapVertex::CLIP_DISTANCES_HIGH;
        // One move takes the distances of one output within one clip register.
        uint8_t mask = 0;
        do
        {
            const uint32_t field = index % 4;
            mask |= static_cast<uint8_t>(1u << field);
            // Replaces the two bits that belong to this field. Starting from the identity 0xE4,
            // field 1 reading channel 3 gives 0xE0 | 0xC = 0xEC.
            swizzle = static_cast<uint8_t>((swizzle & ~(3u << 2 * field)) | distances[index].channel << 2 * field);
            ++index;
        } while (index < distances.size() && distances[index].number == output && index % 4 != 0);
        // If distances 0 to 3 come from one output and 4 and 5 from another, two moves result:
        // mask 0xF into the low register and mask 0x3 into the high one.
        TARN_TRY(Ir(block).Vec4Alu(IR_OPCODE::VEC4_MOV,
                                   IRRegister(map.GetVertexHeaderRegister(clip)).Channels(mask).Typed(IR_TYPE::F32),
                                   {IRRegister(map.GetBankRegister(0, 0)).Channels(swizzle)}));
    }
    return ErrorCode::Ok();
}

// Computes one distance per enabled plane as the dot product of the plane with a vertex. That
// vertex is the clip vertex output if the program has one, else the transformed clip vertex if the
// key asks for it, else the position output.
ErrorCode CVertexShaderVec4Translator::ComputeUserClipDistances(CIRInstructionList& block)
{
    CVec4RegisterMapVertex& map = VertexMap();
    uint32_t clipVertexOutput = 0;
    const bool hasClipVertex = FindFirstOutput(SHADER_USAGE::CLIP_VERTEX, clipVertexOutput);
    uint32_t positionOutput = 0;
    // The position is searched for just when there is no clip vertex, so `hasPosition` being false
    // does not mean that the program lacks a position.
    const bool hasPosition = !hasClipVertex && FindFirstOutput(SHADER_USAGE::POSITION, positionOutput);
    // Has to be emitted before the loop, whose dot products may read the clip vertex register.
    if (m_key.transformsClipVertex)
        TARN_TRY(TransformClipVertex(block));
    // Without a clip vertex or a position there is nothing to measure against: the distances stay 0.
    if (!hasClipVertex && !m_key.transformsClipVertex && !hasPosition)
        return ErrorCode::Ok();
    // The payload packs the enabled planes by rank, two to a register: the rank, not the plane number, finds the plane.
    uint32_t rank = 0;
    for (uint32_t plane = 0; plane < m_clipDistanceCapacity && plane < g_cMaxClipDistances; ++plane)
    {
        // A disabled plane is passed over without raising the rank, since the payload holds no
        // entry for it.
        if ((m_key.clipPlaneMask >> plane & 1) == 0)
            continue;
        uint32_t vertex = map.GetClipVertexRegister();
        if (hasClipVertex || !m_key.transformsClipVertex)
        {
            // Fetched into bank slot 0 for each plane; in the other case the vertex is the
            // register that TransformClipVertex filled.
            TARN_TRY(FetchRegisterToBank(block, IL_REGISTER_TYPE::OUTPUT, hasClipVertex ? clipVertexOutput : positionOutput, 0));
            vertex = map.GetBankRegister(0, 0);
        }
        const uint32_t clip =
            plane < 4 ? CVec4RegisterMapVertex::CLIP_DISTANCES_LOW : CVec4RegisterMapVertex::CLIP_DISTANCES_HIGH;
        // The plane number chooses the destination and the rank the source. With mask 0xA, planes
        // 1 and 3 have ranks 0 and 1: they are read from the lower and upper half of plane
        // register 0, and their distances go to y and w of the low register.
        TARN_TRY(Ir(block)
                     .Rows(map.GetRowCount())
                     .Vec4Alu(IR_OPCODE::VEC4_DOT4_F32,
                              IRRegister(map.GetVertexHeaderRegister(clip)).Channels(static_cast<uint8_t>(1u << plane % 4)),
                              {IRRegister(vertex), Half(map.GetClipPlaneRegister(rank / 2), rank % 2 != 0)}));
        ++rank;
    }
    return ErrorCode::Ok();
}

// Multiplies the position input by the clip matrix and leaves the result in the clip vertex
// register. The code runs in the epilogue, so the input's register must still hold the input after
// the main function.
ErrorCode CVertexShaderVec4Translator::TransformClipVertex(CIRInstructionList& block)
{
    CVec4RegisterMapVertex& map = VertexMap();
    uint32_t input = 0;
    TARN_REQUIRE(FindFirstInput(SHADER_USAGE::POSITION, input));
    for (uint32_t row = 0; row < g_cChannelCount; ++row)
    {
        // Row 2 is the lower half of matrix register 1 and is written through mask 0x4, that is to
        // z.
        TARN_TRY(Ir(block).Vec4Alu(
            IR_OPCODE::VEC4_DOT4_F32, IRRegister(map.GetClipVertexRegister()).Channels(static_cast<uint8_t>(1u << row)),
            {Half(map.GetClipMatrixRegister(row / 2), row % 2 != 0), IRRegister(map.GetFile2Register(input))}));
    }
    return ErrorCode::Ok();
}

// ---- The output write

uint32_t CVertexShaderVec4Translator::GetOutputSlotRegister(uint32_t number, uint32_t& clipIndex)
{
    // Says where an output's value lies at the time of the write. The caller owns `clipIndex` and
    // has to visit the outputs in ascending order for the count to be right.
    CVec4RegisterMapVertex& map = VertexMap();
    // With user planes enabled the computed distances replace the program's own: the first clip
    // distance output reads the low header register, a later one the high register.
    if (m_key.clipPlaneMask != 0 && Outputs()->GetUsage(number, SHADER_CHANNEL::X) == SHADER_USAGE::CLIP_DISTANCE)
        return map.GetVertexHeaderRegister(clipIndex++ == 0 ? CVec4RegisterMapVertex::CLIP_DISTANCES_LOW
                                                            : CVec4RegisterMapVertex::CLIP_DISTANCES_HIGH);
    return map.GetBankRegister(0, number);
}

ErrorCode CVertexShaderVec4Translator::EmitOutputWriteMarkers(uint32_t slotCount, CIRInstructionList& block)
{
    // Emits the vertex as a series of output markers. A shared cursor walks the header registers
    // and then the declared outputs, so a new marker goes on exactly where the one before it
    // stopped.
    CVec4RegisterMapVertex& map = VertexMap();
    const CShaderOutputDecl* outputs = Outputs();
    const bool hasOutputs = HasDeclarations(outputs);
    const uint32_t last = hasOutputs ? outputs->GetMaxNumber() : 0;
    // The registers of the vertex in entry order, each with the swizzle it is read with.
    std::array<uint32_t, CVec4RegisterMapVertex::HEADER_REGISTERS> header = {
        CVec4RegisterMapVertex::HEADER, CVec4RegisterMapVertex::POSITION, CVec4RegisterMapVertex::CLIP_DISTANCES_LOW,
        CVec4RegisterMapVertex::CLIP_DISTANCES_HIGH};
    const uint32_t headerCount = WritesClipDistances() ? CVec4RegisterMapVertex::HEADER_REGISTERS : 2;
    uint32_t next = 0;
    uint32_t output = 0;
    uint32_t clipIndex = 0;
    uint32_t offset = 0;
    // The captured counters live outside the lambda, which is what carries the position across
    // calls and across markers.
    const auto nextSource = [&]() -> SIROperand {
        if (next < headerCount)
            return SIROperand::MakeSource(map.GetVertexHeaderRegister(header[next++]));
        while (hasOutputs && output <= last && !outputs->IsDeclared(output))
            ++output;
        // Past the last output the clip vertex register stands in, so a source is returned for
        // every call.
        if (!hasOutputs || output > last)
            return SIROperand::MakeSource(map.GetClipVertexRegister());
        const uint32_t number = output++;
        SIROperand source = SIROperand::MakeSource(GetOutputSlotRegister(number, clipIndex));
        // Missing channels repeat the last one present. An output with mask 0x3 is read as x, y,
        // y, y.
        source.SetSwizzle(SlotSwizzle(MaskBits(outputs->GetMask(number))));
        return source;
    };
    while (slotCount > 0)
    {
        const uint32_t chunk = slotCount < 15 ? slotCount : g_cMaxSlotsPerMessage;
        // Rounded up to an even count: 5 slots take 6 registers.
        const uint32_t registers = chunk + chunk % 2;
        CRefPtr<CIROutputMarkerInstruction> marker;
        TARN_TRY(CreateOutputMarkerInstruction(marker, block.Pool(), GetPlatform(), registers));
        for (uint32_t slot = 0; slot < chunk; ++slot)
            marker->Source(slot) = nextSource();
        if (chunk % 2 != 0)
        {
            // An odd chunk is padded to whole pairs.
            const uint32_t padding = map.GetClipVertexRegister();
            // The padding register is cleared ahead of the marker that reads it, because the clip
            // vertex register may still hold values from earlier steps.
            TARN_TRY(Ir(block).Vec4Alu(IR_OPCODE::VEC4_MOV, IRRegister(padding), {IRImmediate(0u)}));
            marker->Source(chunk) = SIROperand::MakeSource(padding);
        }
        // The payload header comes after the slots and the padding, in the source with index
        // `registers`.
        marker->Source(registers) = SIROperand::MakeSource(map.GetPayloadHeaderRegister());
        marker->SetUrbOffset(offset);
        slotCount -= chunk;
        // Tested after the subtraction above, so that just the marker that uses up the slots ends
        // the thread.
        marker->SetEndsThread(slotCount == 0);
        // Offsets count pairs of slots, so a chunk of 14 moves the next marker 7 further on.
        offset += chunk / 2;
        TARN_TRY(block.AppendInstruction(std::move(marker)));
    }
    return ErrorCode::Ok();
}

// ---- A program without functions

ErrorCode CVertexShaderVec4Translator::ScaleFunctionlessPosition(CIRInstructionList& block)
{
    // Rewrites z of the position as w times the third channel of the depth scale register: with w
    // = 2 and a scale of 0.5, z becomes 1.
    CVec4RegisterMapVertex& map = VertexMap();
    const uint32_t depth = map.GetBankRegister(0, 1);
    const uint32_t position = map.GetVertexHeaderRegister(CVec4RegisterMapVertex::POSITION);
    // The scale is first spread to bank slot 1, where the multiplication can read it by channel
    // like an ordinary register.
    TARN_TRY(Ir(block).Move(IR_OPCODE::BROADCAST_QUAD, {IRRegister(depth)}, {IRRegister(map.GetDepthScaleRegister())}));
    // The mask 0x4 leaves x, y and w of the position as they are.
    return Ir(block).Vec4Alu(IR_OPCODE::VEC4_MUL_F32, IRRegister(position).Channels(0x4),
                             {IRRegister(position).Channels(Replicated(3)), IRRegister(depth).Channels(Replicated(2))});
}

// Emits the entire block for a program without functions: the depth scaling followed by a single
// output marker. No prologue or epilogue is called from here, so the header and position registers
// are sent as they stand apart from the scaled z.
ErrorCode CVertexShaderVec4Translator::TranslateFunctionlessBlock(CIRInstructionList& block)
{
    CVec4RegisterMapVertex& map = VertexMap();
    TARN_TRY(ScaleFunctionlessPosition(block));
    CRefPtr<CIROutputMarkerInstruction> marker;
    TARN_TRY(CreateOutputMarkerInstruction(marker, block.Pool(), GetPlatform(), 2));
    // Two slots make up one whole pair, so no padding is needed, and the payload header follows as
    // source 2.
    marker->Source(0) = SIROperand::MakeSource(map.GetVertexHeaderRegister(CVec4RegisterMapVertex::HEADER));
    marker->Source(1) = SIROperand::MakeSource(map.GetVertexHeaderRegister(CVec4RegisterMapVertex::POSITION));
    marker->Source(2) = SIROperand::MakeSource(map.GetPayloadHeaderRegister());
    // This marker is the block's last instruction, so it has to be the one that ends the thread.
    marker->SetEndsThread(true);
    return block.AppendInstruction(std::move(marker));
}

} // namespace TARN
