// The control-point program of the hull stage on the vec4 path: its payload, the barrier, and the code around the program
// that writes every control point's outputs and, for OpenGL, the tessellation factors and the patch header.
#include "compiler/shader/stages/hull_shader.h"
#include "compiler/target/workarounds.h"
#include "il/declared_numbers.h"
#include "il/instruction_list.h"
#include "il/output_decl.h"
#include "ir/kinds/flow/loop_instruction.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "ir/kinds/sync/barrier_instruction.h"
#include "translate/initialized_object.h"
#include "translate/stages/hull/hull_vec4_translator.h"

#include <tarn/shader_input_decl.h>
#include <tarn/shader_instruction.h>

namespace TARN
{

using enum IR_OPCODE;

namespace
{

// Two bits for each destination channel, lowest first: 0xE0 is 11 10 00 00, which reads x, x, z,
// w, and 0x4E below is 01 00 11 10, which reads z, w, x, y. These are source swizzles; a
// destination takes a four-bit mask such as g_cAll instead.
constexpr uint8_t g_cXxzw = 0xE0;
constexpr uint8_t g_cZwxy = 0x4E;
constexpr uint8_t g_cAll = 0xF;
/// Channel z of the payload header holds the instance at bit 16, at bit 15 on LoomA, as 0x7E after the shift.
constexpr uint32_t g_cInstanceMask = 0x7E;
/// Dword 5 of a URB header: the channel enables of the two halves.
constexpr uint32_t g_cEnableDword = 5;
// The mask 0xF in both nibbles of bits 8 to 15, one nibble for each half of the header;
// SetChannelEnables gives the same value for a full mask.
constexpr uint32_t g_cAllChannelsEnabled = 0xFF00;
/// The bit of SYNC's control field that makes it a fence that does not synchronize the threads.
constexpr uint32_t g_cSyncFenceOnly = 1u << 3;

} // namespace

// The program is built at the stage's vec4 width, so a thread carries two control points, one in
// each half of its registers. With isSingleInstance one thread runs all of them, in a loop if
// there are more than two; otherwise instanceCount is the number that EmitInstanceBarrier hands to
// the barrier.
CHullControlPointVec4Translator::CHullControlPointVec4Translator(const SHardwareWorkarounds& workarounds,
                                                                 const PLATFORM_STR& platform, CHullControlPointPhase& phase,
                                                                 const SHullShaderKey* key, CVec4RegisterMapHull& registerMap,
                                                                 uint32_t instanceCount, bool pullsInputs, bool isSingleInstance)
    : CHullShaderVec4Translator(workarounds, platform, g_cStageVec4Width, phase, key, registerMap, pullsInputs),
      m_instanceCount(instanceCount), m_isSingleInstance(isSingleInstance)
{
}

// The downcast holds because the constructor takes a CHullControlPointPhase and passes that same
// object to the base class.
CHullControlPointPhase& CHullControlPointVec4Translator::ControlPointPhase() const
{
    return static_cast<CHullControlPointPhase&>(Phase());
}

// The patch outputs are kept apart from the phase's own output declarations, which describe one
// control point. Code that handles factors or patch registers must ask here and not
// Phase().GetOutputDeclarations().
const CShaderOutputDecl* CHullControlPointVec4Translator::PatchOutputs() const
{
    return ControlPointPhase().GetPhaseData().patchConstantOutputs.Get();
}

// Despite its name this is the number of input control points, not the thread count that
// GetInstanceCount() gives to the barrier. An OpenGL key overrides the hull's declaration, and a
// zero in the key means that the declared count stands.
uint32_t CHullControlPointVec4Translator::GetStageInstanceCount() const
{
    if (IsOpenGL() && Key().inputControlPointCount != 0)
        return Key().inputControlPointCount;
    return Hull().GetHullData().inputControlPointCount;
}

// The number of output control points, which sets the loop bound, the odd-count guard and the last
// index in the epilogue. If the key holds 4 input points for OpenGL and the output count follows
// the input, the result is 4 even where the hull declares 3 outputs.
uint32_t CHullControlPointVec4Translator::GetControlPointCount() const
{
    return Key().outputCountFollowsInput ? GetStageInstanceCount() : Hull().GetHullData().outputControlPointCount;
}

bool CHullControlPointVec4Translator::UsesProgramOptionFlags() const
{
    // The qualified call binds straight to CVec4StageTranslator, so an override in a class between
    // the two would not be consulted.
    return CVec4StageTranslator::UsesProgramOptionFlags();
}

uint32_t CHullControlPointVec4Translator::GetControlPointRows() const
{
    // Two vec4 rows a URB row.
    return GetControlPointRowCount() / 2;
}

// Counted in URB rows of two vec4 each. Row 0 holds the two rows of the patch header, then come
// the patch constants, rounded up to whole rows. With a highest constant of 4 they take 4 / 2 + 1
// = 3 rows, and the control points start at row 4; without constants they start at row 1.
uint32_t CHullControlPointVec4Translator::GetFirstControlPointRow() const
{
    const CShaderOutputDecl* constants = Hull().GetPatchConstantSignature();
    return 1 + (HasDeclarations(constants) ? constants->GetMaxNumber() / 2 + 1 : 0);
}

// ---- Payload

ErrorCode CHullControlPointVec4Translator::BuildPayloadDeclarations()
{
    CVec4RegisterMapHull& map = HullMap();
    const uint32_t vertices = GetStageInstanceCount();
    TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::THREAD_HEADER, 1, map.GetPayloadHeaderRegister(), 0, 0));
    if (PullsInputs())
    {
        // One group of registers serves up to eight vertices, so 9 vertices need (9 - 1) / 8 + 1 =
        // 2 groups, each of GetRowCount() registers. The test for zero keeps the unsigned
        // subtraction from wrapping and still yields one group.
        const uint32_t handles = ((vertices == 0 ? 0 : vertices - 1) / 8 + 1) * map.GetRowCount();
        map.SetInputHandleCount(handles);
        TARN_TRY(
            map.CreateRegisterDeclaration(PAYLOAD_USAGE::HULL_VEC4_INPUT_HANDLES, handles, map.GetInputHandleRegister(0), 0, 0));
    }
    // The same condition guards LoadDefaultTessellationFactors in the prologue, which reads this
    // register. The two must change together, or the prologue would read a register that the
    // payload does not declare.
    if (IsOpenGL() && Key().outputCountFollowsInput)
        TARN_TRY(
            map.CreateRegisterDeclaration(PAYLOAD_USAGE::HULL_VEC4_DEFAULT_FACTORS, 1, map.GetDefaultFactorRegister(), 0, 0));

    const CShaderFiniteDecl* constants = Hull().GetConstantRegisterDeclarations();
    // Constants are declared in pairs: if either member of a pair is in use, both get a
    // declaration. With constants 0 and 3 declared, the pairs 0 and 2 bring in registers 0 to 3. A
    // member beyond the register file is still declared, with register 0.
    for (uint32_t number = 0; HasDeclarations(constants) && number <= constants->GetMaxNumber(); number += 2)
    {
        if (!IsPairDeclared(*constants, number))
            continue;
        for (const uint32_t member : {number, number + 1})
            TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::HULL_ALTERNATE_CONSTANT, 1,
                                                   member < g_cFile7RegisterCount ? map.GetFile7Register(member) : 0, member, 0));
    }
    TARN_TRY(DeclareLayoutPayloadRegisters(&Hull()));
    // Pulled inputs are fetched through the handles declared above, so no input pair is declared
    // for the payload.
    if (PullsInputs())
        return ErrorCode::Ok();

    const CShaderInputDecl* inputs = GetHullInputSignature(Hull());
    bool declares = false;
    for (uint32_t vertex = 0; HasDeclarations(inputs) && vertex < vertices; ++vertex)
    {
        for (uint32_t number = 0; number <= inputs->GetMaxNumber(); number += 2)
        {
            // The pair number counts the gaps of the signature too, so it depends only on the
            // vertex and the input number. With a highest input of 4 each vertex has 3 pairs, and
            // input 4 of vertex 2 is pair 2 * 3 + 2 = 8, whether or not the pairs before it are
            // declared.
            const uint32_t pair = vertex * (inputs->GetMaxNumber() / 2 + 1) + number / 2;
            if (!IsPairDeclared(*inputs, number))
                continue;
            declares = true;
            TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::HULL_VEC4_INPUT_PAIR, 1, map.GetFile2RegisterClamped(pair),
                                                   vertex, pair));
        }
    }
    if (!declares)
        return ErrorCode::Ok();
    // The block of run-time reads spans every pair that the thread is sent, the signature's gaps included.
    const uint32_t count = vertices * (GetHullInputRegisterCount(Hull()) / 2);
    map.SetInputBlockCount(count);
    return map.CreateRegisterDeclaration(PAYLOAD_USAGE::HULL_VEC4_INPUT_PAIR, count, map.GetInputBlockRegister(), 0, 0);
}

// ---- Instructions

ErrorCode CHullControlPointVec4Translator::TranslateInstruction(uint32_t index, const CShaderInstructionList& list,
                                                                CIRInstructionList& block)
{
    const CShaderInstruction* il = nullptr;
    TARN_TRY(list.GetInstructionAt(index, il));
    // Patch outputs are tracked on both sides of the instruction: this call with false comes
    // before the translation and the one at the end, with true, after it. An early return added to
    // the switch would skip the second half.
    if (IsOpenGL())
        TARN_TRY(TrackPatchOutputWrites(block, list, index, false));
    block.SetId(il->GetProfileInstructionIndex());
    switch (il->GetOpcode())
    {
    case IL_OPCODE::SYNC:
        // A SYNC that is only a fence takes the general path. One that synchronizes threads
        // becomes the hull barrier, and outside OpenGL it ends the translation with an error.
        if ((il->GetHeader().control & g_cSyncFenceOnly) != 0)
            TARN_TRY(GetVec4Translator().TranslateInstruction(index, list, block));
        else
        {
            // Control points of one patch meet only in OpenGL programs, and only in the main function.
            TARN_REQUIRE(IsOpenGL());
            // Outside the main function the instruction yields no code and no error.
            if (IsMainFunction())
                TARN_TRY(EmitBarrier(block));
        }
        break;
    case IL_OPCODE::PROBE_STORE_TIME:
    case IL_OPCODE::PROBE_ACCUMULATE_TIME:
    case IL_OPCODE::PROBE_AUX_TIME:
        TARN_TRY(TranslateProbeInstruction(*il, 0, 1, il->GetProfileInstructionIndex(), block));
        break;
    default: TARN_TRY(GetVec4Translator().TranslateInstruction(index, list, block)); break;
    }
    return IsOpenGL() ? TrackPatchOutputWrites(block, list, index, true) : ErrorCode::Ok();
}

ErrorCode CHullControlPointVec4Translator::LoadStageInputSource(uint8_t flags, const CShaderInstruction& instruction,
                                                                uint32_t source, CIRInstructionList& block)
{
    using enum IL_REGISTER_TYPE;
    // The list names the register types handed on to LoadPulledInput. It differs from the one in
    // the patch-constant translator by OUTPUT_CONTROL_POINT_ID, a value that exists only where a
    // program runs for each control point.
    return LoadPulledInput(flags, instruction, source, {TEMPORARY, INPUT, CONSTANT_REGISTER, OUTPUT_CONTROL_POINT_ID}, block);
}

// ---- The tessellation factors

void CHullControlPointVec4Translator::MapTessellationFactorUsage()
{
    // The factors are patch data, so they are looked up among the patch outputs; this phase's own
    // output declarations describe control points.
    CHullShaderVec4Translator::MapTessellationFactorUsage(PatchOutputs());
}

// Copies the pipeline's factors from their payload register into the patch output registers that
// the factor map names. It relies on MapTessellationFactorUsage having filled m_factors, and on
// the prologue having zeroed the patch output registers beforehand, since a later zeroing would
// wipe the factors out.
ErrorCode CHullControlPointVec4Translator::LoadDefaultTessellationFactors(CIRInstructionList& block)
{
    CVec4RegisterMapHull& map = HullMap();
    ErrorCode status = ErrorCode::Ok();
    for (uint32_t dword = SPatchHeaderSources::g_cFirstFactor; dword < SPatchHeaderSources::g_cDwords; ++dword)
    {
        const uint32_t number = m_factors.registers[dword];
        const uint32_t channel = m_factors.channels[dword];
        // A program in this mode must name every factor.
        if (number >= g_cMaxPatchOutputs || channel > 3)
            status = TARN_FAIL("a tessellation factor without its patch output");
        // After the first failure the loop emits no more moves, and the error is returned once the
        // loop ends.
        if (!status.Succeeded())
            continue;
        // The register holds one patch's factors: both control points of the thread read the half that holds this one.
        SIROperand factor = SIROperand::MakeSource(map.GetDefaultFactorRegister());
        factor.SetSwizzle(Replicated(dword));
        factor.SetReplicated();
        factor.SetElement(dword >= 4 ? 4 : 0);
        // The destination channel comes from the factor map and need not match the factor's place
        // in the header: channel 2 gives the mask 1 << 2 = 0x4.
        const uint8_t mask = static_cast<uint8_t>(1u << channel);
        TARN_TRY(Ir(block)
                     .NoMask(IsSingleInstance())
                     .Vec4Alu(VEC4_MOV, IRRegister(map.GetPatchOutputRegister(number, false)).Channels(mask), {factor}));
        // Recording the channels marks them as pending, as a write by the program would be, so
        // that the flush of patch outputs takes the defaults along.
        m_patchOutputMasks[number] |= mask;
        m_hasPendingPatchOutputs = true;
    }
    return status;
}

// Brings the registers that hold factors into the operand bank, moves the factors into the two
// header rows, then clamps and checks them there. The epilogue calls it after the barrier and
// inside the branch of the one lane that writes the patch, ahead of WritePatchHeader, which sends
// those rows.
ErrorCode CHullControlPointVec4Translator::GatherTessellationFactors(CIRInstructionList& block)
{
    CVec4RegisterMapHull& map = HullMap();
    uint64_t handled = 0;
    for (uint32_t dword = SPatchHeaderSources::g_cFirstFactor; dword < SPatchHeaderSources::g_cDwords; ++dword)
    {
        const uint32_t number = m_factors.registers[dword];
        // Several factors often share a register, and the bit set lets each register be fetched
        // once: four outer factors in the channels of register 3 cost one read. The range test
        // must stay first, because it also bounds the shift.
        if (number >= g_cMaxPatchOutputs || (handled >> number & 1) != 0)
            continue;
        handled |= uint64_t{1} << number;
        // Normally the factors are read back as patch outputs, since another thread may have
        // written them. When the output count follows the input, they are the pipeline's defaults,
        // which this thread already holds in its own patch output registers.
        if (!Key().outputCountFollowsInput)
            TARN_TRY(ReadPatchOutput(false, false, number, number, block));
        else
            TARN_TRY(Ir(block).Copy(IRRegister(map.GetBankRegister(0, number)),
                                    IRRegister(map.GetPatchOutputRegister(number, false))));
    }
    TARN_TRY(MoveFactorsIntoHeader(true, IR_TYPE::F32, block));
    // The clamp precedes the check, so the check sees the adjusted values. It runs only if all
    // factors are present and the key asks for it.
    if (GetWorkarounds().Has(WORKAROUND::ADJUST_INSIDE_TESS_FACTORS) && m_factors.HasAllFactors() && Key().adjustsFactors)
        TARN_TRY(ClampTessFactors(block));
    if (GetWorkarounds().Has(WORKAROUND::CHECK_TESS_FACTORS))
        TARN_TRY(CheckTessFactors(Key().firstFactorAdjustment, Key().secondFactorAdjustment, block));
    return ErrorCode::Ok();
}

ErrorCode CHullControlPointVec4Translator::SetChannelEnables(uint8_t mask, CIRInstructionList& block)
{
    // The mask goes into both nibbles of bits 8 to 15, so both halves of a row enable the same
    // channels: 0x3 becomes (0x30 | 0x3) << 8 = 0x3300.
    const uint32_t value = mask == g_cAll ? g_cAllChannelsEnabled : (static_cast<uint32_t>(mask) << 4 | mask) << 8;
    return SetHeaderField(HullMap().GetHeaderRegister(CVec4RegisterMapHull::URB_HEADER),
                          {.value = value, .dword = g_cEnableDword, .dispatch = static_cast<VEC4_DISPATCH>(GetStageCode())},
                          nullptr, block);
}

// The two header rows form one URB row at offset 0, which GetFirstControlPointRow leaves free.
// They must be final by now, so the factors have to be gathered first.
ErrorCode CHullControlPointVec4Translator::WritePatchHeader(CIRInstructionList& block)
{
    CVec4RegisterMapHull& map = HullMap();
    TARN_TRY(SetChannelEnables(g_cAll, block));
    const uint32_t rows[] = {map.GetPatchHeaderRow0Register(), map.GetPatchHeaderRow1Register()};
    return EmitUrbMessage(VEC4_URB_WRITE, Urb(0, false), IRRegister(map.GetHeaderRegister(CVec4RegisterMapHull::URB_HEADER)),
                          rows, {}, block);
}

// ---- The frame

ErrorCode CHullControlPointVec4Translator::EmitPrologue(CIRInstructionList& block)
{
    CVec4RegisterMapHull& map = HullMap();
    CHullControlPointPhase& phase = ControlPointPhase();
    const CShaderOutputDecl* outputs = phase.GetOutputDeclarations();
    const uint32_t header = map.GetPayloadHeaderRegister();
    const CIRBuilder ir = Ir(block);
    // Fills m_factors, which the default factors below and the gathering in the epilogue both
    // read, so it has to run before either.
    if (IsOpenGL())
        MapTessellationFactorUsage();
    TARN_TRY(EmitProbeBegin(phase, PROBE_PATH::VEC4, 0, block));
    TARN_TRY(GetVec4Translator().EmitDenormModeSetup(phase, block));

    TARN_TRY(EmitOutputDefaults(outputs, map.GetGridRegister(0, 0), block));
    if (IsOpenGL())
    {
        // Header words that no factor fills are sent as zero, because the epilogue writes both
        // rows with all channels enabled.
        for (const uint32_t row : {map.GetPatchHeaderRow0Register(), map.GetPatchHeaderRow1Register()})
            TARN_TRY(ir.Vec4Alu(VEC4_MOV, IRRegister(row), {IRImmediate(0u)}));
        for (const uint32_t number : DeclaredNumbers(PatchOutputs()))
            TARN_TRY(ir.NoMask(IsSingleInstance())
                         .Vec4Alu(VEC4_MOV, IRRegister(map.GetPatchOutputRegister(number, false)), {IRImmediate(0u)}));
    }
    TARN_TRY(EmitCallStackSetup(block));
    if (phase.GetProgramData().declaresPrimitiveId)
    {
        // The header holds the patch's primitive id once, in its lower half; the second control point reads it from there.
        const uint32_t primitiveId = map.GetVec4File10Register();
        TARN_TRY(ir.Vec4Alu(VEC4_MOV, IRRegister(primitiveId), {IRRegister(header).Channels(g_cYyyy)}));
        TARN_TRY(ir.Move(BROADCAST_QUAD, {IRRegister(primitiveId)}, {IRRegister(primitiveId)}));
    }
    // Channel x of the payload header goes into x and y of the message header. NoMask builds the
    // whole header whichever lanes are active.
    TARN_TRY(ir.NoMask().Vec4Alu(VEC4_MOV, IRRegister(map.GetHeaderRegister(CVec4RegisterMapHull::URB_HEADER)),
                                 {IRRegister(header).Channels(g_cXxzw)}));
    if (PullsInputs())
        TARN_TRY(CopyInputReadHeader(block));
    // The index must exist before the loop or the guard opens below, since the guard compares it
    // and each pass of the loop advances it.
    TARN_TRY(InitControlPointIndex(block));
    // The header keeps its channel z: clearing it would give the header a new value, which the epilogue's restore undoes
    // before anything reads it, and the payload's own value would die here and free its register inside the phase.
    TARN_TRY(ir.NoMask().Copy(IRRegister(map.GetSavedHeaderRegister()), IRRegister(header)));
    if (IsOpenGL() && Key().outputCountFollowsInput)
        TARN_TRY(LoadDefaultTessellationFactors(block));
    // A thread that runs every control point hands the pipeline's factors to the patch before its loop: a flush in the loop
    // would write them again from the registers of a later pair, over what an earlier one wrote.
    if (IsSingleInstance() && HasPendingPatchOutputs())
        TARN_TRY(FlushPatchOutputs(block));

    TARN_TRY(EmitOutputCompactionTable(block, outputs, [&] {
        const uint32_t pair = map.GetOutputIndexPair();
        return std::array{pair, pair + 1};
    }));
    // A pass-through phase opens neither loop nor guard, and the epilogue closes neither for it.
    if (phase.GetPhaseData().isPassThrough)
        return ErrorCode::Ok();
    const uint32_t points = GetControlPointCount();
    // EmitEpilogue repeats these tests to close what is opened here, so both must change together.
    // One thread with 3 points opens the loop, one thread with 1 point opens the guard, and
    // threads that share 3 points each open the guard; 2 points need neither.
    if (IsSingleInstance() && points > 2)
        return BeginControlPointLoop(block);
    return points % 2 != 0 ? BeginOddCountGuard(block) : ErrorCode::Ok();
}

// Gives each half of the thread its own control point index. A single thread starts at 0 and 1;
// any other derives an even number from its instance in the payload header, copies it to both
// halves and adds 1 in the second.
ErrorCode CHullControlPointVec4Translator::InitControlPointIndex(CIRInstructionList& block)
{
    CVec4RegisterMapHull& map = HullMap();
    const uint32_t index = map.GetFile15Register();
    const CIRBuilder ir = Ir(block);
    if (IsSingleInstance())
        TARN_TRY(ir.Vec4Alu(VEC4_MOV, IRRegister(index), {IRImmediate(0u)}));
    else
    {
        // The shift is one less than the instance's position, so the value arrives already
        // doubled, two control points a thread. With instance 3 at bit 17, the shift by 16 leaves
        // 6, and the halves run points 6 and 7.
        const uint32_t shift = GetPlatform().renderCoreFamily == RENDER_CORE_FAMILY::LOOM_A ? 15 : 16;
        TARN_TRY(ir.NoMask().Vec4Alu(VEC4_SHR, IRRegister(index).Channels(g_cAll),
                                     {IRRegister(map.GetPayloadHeaderRegister()).Channels(g_cZzzz), IRImmediate(shift)}));
        // The mask 0x7E also clears bit 0, which the short shift fills with a neighbouring bit, so
        // the index stays even.
        TARN_TRY(ir.Vec4Alu(VEC4_AND, IRRegister(index), {IRRegister(index), IRImmediate(g_cInstanceMask)}));
        TARN_TRY(ir.Move(BROADCAST_QUAD, {IRRegister(index)}, {IRRegister(index)}));
    }
    // The second half runs the next control point.
    return EmitHullMove(VEC4_HULL_ADD_TO_SECOND_HALF, g_cStageVec4Width, IRRegister(index), {IRRegister(index), IRImmediate(1u)},
                        block);
}

ErrorCode CHullControlPointVec4Translator::CopyInputReadHeader(CIRInstructionList& block)
{
    CVec4RegisterMapHull& map = HullMap();
    const uint32_t header = map.GetInputReadHeaderRegister();
    // A separate copy serves the input reads, so that setting its enables leaves the payload
    // header alone. The field set next covers bits 8 to 31 of dword 5: bits 8 to 15 become ones,
    // the bits above become zero and the low byte is kept.
    TARN_TRY(Ir(block).Rows(map.GetRowCount()).Copy(IRRegister(header), IRRegister(map.GetPayloadHeaderRegister())));
    return SetHeaderField(header,
                          {.value = 0xFF,
                           .dword = g_cEnableDword,
                           .firstBit = 8,
                           .bitCount = 24,
                           .dispatch = static_cast<VEC4_DISPATCH>(GetStageCode())},
                          nullptr, block);
}

ErrorCode CHullControlPointVec4Translator::PlaceHeaderOffsets(uint32_t offsets, CIRInstructionList& block)
{
    const uint32_t header = HullMap().GetHeaderRegister(CVec4RegisterMapHull::URB_HEADER);
    // The destination mask 0xB covers x, y and w, so channel z of the header is not written. The
    // enable bits go along with the offsets, which turns all channels on for the message that
    // follows.
    return EmitHullMove(VEC4_HULL_SET_HEADER_OFFSETS, 4, IRRegister(header).Channels(0xB),
                        {IRRegister(header), IRRegister(offsets), IRImmediate(0u), IRImmediate(g_cAllChannelsEnabled)}, block);
}

// Each half computes its own offset as index * rows + first row. With 2 rows a control point and a
// first row of 4, points 2 and 3 start at rows 8 and 10. It has to run again whenever the index
// has advanced, because the writes are relative to the header it fills.
ErrorCode CHullControlPointVec4Translator::SetControlPointOutputOffset(CIRInstructionList& block)
{
    CVec4RegisterMapHull& map = HullMap();
    const uint32_t scratch = map.GetPairTableRegister(0, 0);
    TARN_TRY(Ir(block).NoMask().Vec4Alu(
        VEC4_MAD_U32, IRRegister(scratch),
        {IRRegister(map.GetFile15Register()), IRImmediate(GetControlPointRows()), IRImmediate(GetFirstControlPointRow())}));
    return PlaceHeaderOffsets(scratch, block);
}

// Sends the declared outputs in messages of at most g_cMaxRegistersPerWrite registers, at offsets
// relative to the header that SetControlPointOutputOffset prepared. The barrier and the epilogue
// both use it, so outputs changed after a barrier are sent again.
ErrorCode CHullControlPointVec4Translator::WriteControlPointOutputs(CIRInstructionList& block)
{
    CVec4RegisterMapHull& map = HullMap();
    const CShaderOutputDecl* outputs = Phase().GetOutputDeclarations();
    const uint32_t header = map.GetHeaderRegister(CVec4RegisterMapHull::URB_HEADER);
    const bool clampsColours = IsOpenGL() && Key().clampsColors;
    std::array<uint32_t, g_cMaxRegistersPerWrite> chunk = {};
    uint32_t size = 0;
    uint32_t written = 0;
    const auto flush = [&]() -> ErrorCode {
        if (size == 0)
            return ErrorCode::Ok();
        // A URB row takes two registers' worth of outputs, so the offset is half the registers
        // sent so far: after a message of 8 the next starts at row 4. The count follows the
        // declared outputs in order, not their numbers.
        TARN_TRY(
            EmitUrbMessage(VEC4_URB_WRITE, Urb(written / 2, true), IRRegister(header), std::span(chunk.data(), size), {}, block));
        written += size;
        size = 0;
        return ErrorCode::Ok();
    };
    for (const uint32_t number : DeclaredNumbers(outputs))
    {
        const uint32_t operand = map.GetBankRegister(0, number);
        TARN_TRY(Ir(block).Copy(IRRegister(operand), IRRegister(map.GetThirdTableRegister(number))));
        // The clamp to the range 0 to 1 is applied to the copy in the operand bank, so the
        // program's own output register keeps its unclamped value for code that runs after a
        // barrier.
        if (clampsColours && IsColourOutput(*outputs, number))
            TARN_TRY(Ir(block).Saturate().Vec4Alu(VEC4_MOV, IRRegister(operand).Typed(IR_TYPE::F32), {IRRegister(operand)}));
        chunk[size++] = operand;
        if (size == g_cMaxRegistersPerWrite)
            TARN_TRY(flush());
    }
    // Sends the incomplete last chunk; the lambda sends nothing if the chunk is empty.
    return flush();
}

ErrorCode CHullControlPointVec4Translator::WritePassThroughOutputs(CIRInstructionList& block)
{
    CVec4RegisterMapHull& map = HullMap();
    const uint32_t scratch = map.GetPairTableRegister(0, 0);
    const CShaderOutputDecl* constants = Hull().GetPatchConstantSignature();
    const uint32_t start = (HasDeclarations(constants) ? constants->GetMaxNumber() / 2 : 0) + 2;
    TARN_TRY(Ir(block).Vec4Alu(VEC4_MOV, IRRegister(scratch), {IRImmediate(start)}));
    TARN_TRY(PlaceHeaderOffsets(scratch, block));

    const CShaderInputDecl* inputs = Phase().GetInputDeclarations();
    // An odd number of inputs still takes a whole register for the last one: 3 inputs make 2
    // pairs, and with 4 control points 8 registers are written.
    const uint32_t pairs = (CountDeclarations(inputs) + 1) / 2;
    const uint32_t total = pairs * GetStageInstanceCount();
    const uint32_t header = map.GetHeaderRegister(CVec4RegisterMapHull::URB_HEADER);
    std::array<uint32_t, g_cMaxRegistersPerWrite> chunk = {};
    for (uint32_t written = 0; written < total;)
    {
        const uint32_t size = std::min(total - written, g_cMaxRegistersPerWrite);
        // Operand registers are reused by each message, so that a long pass-through stays within the bank. Inputs that
        // the payload does not carry are read from the entries of the input control points.
        for (uint32_t index = 0; index < size; ++index)
        {
            // The running number splits into control point and pair. With 2 pairs a point, number
            // 5 is pair 1 of point 2.
            const uint32_t number = written + index;
            chunk[index] = map.GetBankRegister(0, index);
            if (PullsInputs())
                TARN_TRY(ReadInputPair(number / pairs, number % pairs, chunk[index], block));
            else
                TARN_TRY(Ir(block).Copy(IRRegister(chunk[index]), IRRegister(map.GetFile2RegisterClamped(number))));
        }
        // Each register holds a pair of a control point's inputs, which go to two slots of the patch's entry.
        TARN_TRY(EmitUrbMessage(VEC4_URB_WRITE, Urb(written, true), IRRegister(header).Channels(0xC4),
                                std::span(chunk.data(), size), {}, block, true));
        // Here one register fills a whole URB row, so the offset grows by the registers sent, not
        // by half of them as in WriteControlPointOutputs.
        written += size;
    }
    return ErrorCode::Ok();
}

// Outputs go to the URB before the threads meet, because other control points read them from there
// after the barrier. A single-instance thread still writes them but has no other thread to wait
// for, and a pass-through phase emits nothing.
ErrorCode CHullControlPointVec4Translator::EmitBarrier(CIRInstructionList& block)
{
    if (ControlPointPhase().GetPhaseData().isPassThrough)
        return ErrorCode::Ok();
    TARN_TRY(SetControlPointOutputOffset(block));
    TARN_TRY(WriteControlPointOutputs(block));
    return IsSingleInstance() ? ErrorCode::Ok() : EmitInstanceBarrier(block);
}

ErrorCode CHullControlPointVec4Translator::EmitInstanceBarrier(CIRInstructionList& block)
{
    CVec4RegisterMapHull& map = HullMap();
    const CShaderOutputDecl* outputs = Phase().GetOutputDeclarations();
    const uint32_t constantRow = map.GetGridRegister(0, 0);
    const uint32_t operand = map.GetBankRegister(0, 0);
    // A read of what this thread wrote last, which completes only after the writes.
    TARN_TRY(ReadOutputRow(false, HasDeclarations(outputs) ? outputs->GetMaxNumber() : 0, 0, block));
    // The move and the keep-alive give the read a use, so that it stays in the program ahead of
    // the barrier. The register overwritten here is the one the prologue passed to
    // EmitOutputDefaults, so its earlier content is gone after a barrier.
    TARN_TRY(Ir(block).Vec4Alu(VEC4_MOV, IRRegister(constantRow), {IRRegister(operand).Channels(g_cZwxy)}));
    TARN_TRY(Ir(block).Move(KEEP_ALIVE, {}, {IRRegister(constantRow)}));
    CRefPtr<CIRBarrierInstructionLoomA> barrier;
    TARN_TRY(Ir(block)
                 .Rows(map.GetRowCount())
                 .NoMask()
                 .BarrierWithResults(SYNC_HULL, {IRRegister(map.GetBarrierResultRegister())},
                                     {IRRegister(map.GetSavedHeaderRegister()), IRImmediate(GetInstanceCount())}, &barrier));
    barrier->SetGatewayBarrier(true);
    return ErrorCode::Ok();
}

// Opens the loop that EndControlPointLoop closes. The labels pushed here are popped there in
// reverse order, the branch label first. The condition is tested only at the end, so the body runs
// at least once.
ErrorCode CHullControlPointVec4Translator::BeginControlPointLoop(CIRInstructionList& block)
{
    TARN_TRY(PushLoopLabels());
    TARN_TRY(PushBranchLabel());
    TARN_TRY(Ir(block).Vec4().Loop());
    return EmitLabel(GetLoopHeadLabel(), block);
}

ErrorCode CHullControlPointVec4Translator::EndControlPointLoop(CIRInstructionList& block)
{
    CVec4RegisterMapHull& map = HullMap();
    const uint32_t index = map.GetFile15Register();
    const uint32_t flag = map.GetFlagRegister(0);
    // Both halves advance by two, so they go on to the next pair. With 5 points the halves run 0
    // and 1, then 2 and 3, then only point 4, as the lane with index 5 fails the comparison and
    // drops out.
    TARN_TRY(Ir(block).Vec4Alu(VEC4_ADD_IMM_U32, IRRegister(index), {IRRegister(index), IRImmediate(2u)}));
    TARN_TRY(EmitLabel(GetLoopLatchLabel(), block));
    TARN_TRY(EmitLabel(GetBranchLabel(), block));
    TARN_TRY(CompareInto(VEC4_CMP_U32, IL_COMPARISON::LESS, flag, IRRegister(index), IRImmediate(GetControlPointCount()), block));
    CRefPtr<CIRLoopInstruction> end;
    TARN_TRY(Ir(block).Vec4().Predicate(IRFlag(flag)).EndLoop(GetLoopHeadLabel(), &end));
    end->FlagSource().SetSwizzle(g_cIdentitySwizzle);
    TARN_TRY(EmitLabel(GetExitLabel(), block));
    TARN_TRY(PopBranchLabel());
    return PopLoopLabels();
}

// With an odd count the last thread's second half has no control point: for 3 points it would run
// index 3. The comparison switches that lane off for the body and the output writes, until the
// epilogue ends the branch.
ErrorCode CHullControlPointVec4Translator::BeginOddCountGuard(CIRInstructionList& block)
{
    CVec4RegisterMapHull& map = HullMap();
    TARN_TRY(CompareInto(VEC4_CMP_U32, IL_COMPARISON::LESS, map.GetFlagRegister(0), IRRegister(map.GetFile15Register()),
                         IRImmediate(GetControlPointCount()), block));
    return EmitFlagIf(g_cIdentitySwizzle, block);
}

ErrorCode CHullControlPointVec4Translator::EmitEpilogue(CIRInstructionList& block)
{
    CVec4RegisterMapHull& map = HullMap();
    const uint32_t points = GetControlPointCount();
    if (ControlPointPhase().GetPhaseData().isPassThrough)
        TARN_TRY(WritePassThroughOutputs(block));
    else
    {
        // The writes come before the loop or guard is closed, so each pass writes its own pair and
        // a lane without a control point writes nothing.
        TARN_TRY(SetControlPointOutputOffset(block));
        TARN_TRY(WriteControlPointOutputs(block));
        if (IsSingleInstance() && points > 2)
            TARN_TRY(EndControlPointLoop(block));
        else if (points % 2 != 0)
            TARN_TRY(EmitFlagEndIf(block));
    }
    if (IsOpenGL())
    {
        // The threads meet before the factors are gathered, so that patch outputs written by other
        // threads can be read back.
        if (!IsSingleInstance())
            TARN_TRY(EmitInstanceBarrier(block));
        // Only the lane of the control point that reached the last index writes the patch's data.
        uint32_t last = 0;
        // After a loop the first lane's index stands one step past its last point. For 5 points it
        // ends at ((5 - 1) & ~1) + 2 = 6 and for 4 points at 4; without a loop it is still 0.
        // Among several threads, the one that started at index 0 is chosen.
        if (IsSingleInstance())
            last = points > 2 ? ((points - 1) & ~1u) + 2 : (points - 1) & ~1u;
        TARN_TRY(CompareInto(VEC4_CMP_U32, IL_COMPARISON::EQUAL, map.GetFlagRegister(0),
                             IRRegister(map.GetFile15Register()).Channels(g_cXxxx), IRImmediate(last), block));
        TARN_TRY(EmitFlagIf(g_cIdentitySwizzle, block));
        TARN_TRY(GatherTessellationFactors(block));
        TARN_TRY(WritePatchHeader(block));
        TARN_TRY(EmitFlagEndIf(block));
    }
    // The uses come before the header is given back: the code after the phase reads the payload header where the payload
    // put it, so its first value must reach the end. A use of the value given back would let that first value die at its
    // last read, and a loop over the control points could take its register for a temporary.
    if (!IsOpenGL() || PullsInputs())
        TARN_TRY(KeepPayloadAlive(block));
    else
        TARN_TRY(Ir(block).Rows(map.GetRowCount()).Move(KEEP_ALIVE, {}, {IRRegister(map.GetPayloadHeaderRegister())}));
    // The saved copy was taken in the prologue without a mask and is given back the same way, so
    // the whole header returns whichever lanes are active.
    return Ir(block).NoMask().Copy(IRRegister(map.GetPayloadHeaderRegister()), IRRegister(map.GetSavedHeaderRegister()));
}

// ---- The factory

ErrorCode CreateHullControlPointVec4Translator(CRefPtr<CHullControlPointVec4Translator>& made,
                                               const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform,
                                               CHullControlPointPhase& phase, const SHullShaderKey* key,
                                               CVec4RegisterMapHull& registerMap, uint32_t instanceCount, bool pullsInputs,
                                               bool isSingleInstance)
{
    // The result is cleared first, so a caller sees null if the family check fails.
    made = nullptr;
    TARN_TRY(CheckHullVec4Family(platform));
    return MakeInitialized<CHullControlPointVec4Translator>(made, workarounds, platform, phase, key, registerMap, instanceCount,
                                                            pullsInputs, isSingleInstance);
}

} // namespace TARN
