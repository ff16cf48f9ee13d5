// What both hull programs on the vec4 path share: the patch-header sources, the blocks on the compare flag, and the two
// adjustments of the tessellation factors that workarounds ask for.
#include "translate/stages/hull/hull_vec4_translator.h"

#include "compiler/shader/stages/hull_shader.h"
#include "compiler/target/workarounds.h"
#include "il/declared_numbers.h"
#include "il/output_decl.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "ir/kinds/flow/call_instruction.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "ir/kinds/stage/stage_moves.h"
#include "ir/kinds/vec4_alu/vec4_alu_instruction.h"
#include "ir/kinds/vec4_compare/vec4_select_instruction.h"
#include "regalloc/register_map.h"
#include "support/float_formats.h"
#include "translate/vec4/vec4_operand_layer.h"

#include <tarn/shader_decl.h>
#include <tarn/shader_input_decl.h>
#include <tarn/shader_instruction.h>

namespace TARN
{

using enum IR_OPCODE;

namespace
{

/// The patch-header dword of each tessellation-factor usage.
struct SFactorUsage
{
    SHADER_USAGE usage;
    // Counted across both header rows: dwords 0 to 3 are the channels of row 0, and 4 to 7 those
    // of row 1. Dword 6, for example, is channel z of row 1.
    uint32_t dword;
};

// Usages of different domains share a dword: dword 4 is an edge for quads but the inside factor
// for triangles, while quads keep their inside factors in dwords 2 and 3. The checks below pick
// their channels by this layout, so moving an entry here means changing their swizzles too.
constexpr SFactorUsage g_cFactorUsages[] = {
    {SHADER_USAGE::TESS_QUAD_INSIDE_V, 2},    {SHADER_USAGE::TESS_QUAD_INSIDE_U, 3},   {SHADER_USAGE::TESS_QUAD_EDGE_V_ONE, 4},
    {SHADER_USAGE::TESS_TRIANGLE_INSIDE, 4},  {SHADER_USAGE::TESS_QUAD_EDGE_U_ONE, 5}, {SHADER_USAGE::TESS_TRIANGLE_EDGE_W, 5},
    {SHADER_USAGE::TESS_QUAD_EDGE_V_ZERO, 6}, {SHADER_USAGE::TESS_TRIANGLE_EDGE_V, 6}, {SHADER_USAGE::TESS_LINE_DENSITY, 6},
    {SHADER_USAGE::TESS_QUAD_EDGE_U_ZERO, 7}, {SHADER_USAGE::TESS_TRIANGLE_EDGE_U, 7}, {SHADER_USAGE::TESS_LINE_DETAIL, 7},
};

// Write masks with bit 0 for x up to bit 3 for w, so 0xC names z and w. They are not swizzles,
// which take two bits per channel: 0x44 reads xyxy and 0xEE reads zwzw.
constexpr uint8_t g_cX = 0x1;
constexpr uint8_t g_cXy = 0x3;
constexpr uint8_t g_cXyz = 0x7;
constexpr uint8_t g_cZw = 0xC;
constexpr uint8_t g_cXyzw = 0xF;

// A register holds a pair of a control point's inputs, two slots of its entry.
constexpr uint32_t g_cSlotsPerPair = 2;

// The partitionings and domains that the factor checks know.
constexpr uint32_t g_cIntegerPartitioning = 0;
// The value 1 has no constant here, and CheckTessFactors emits nothing for it.
constexpr uint32_t g_cOddPartitioning = 2;
constexpr uint32_t g_cEvenPartitioning = 3;
constexpr uint32_t g_cQuadDomain = 0;
constexpr uint32_t g_cTriangleDomain = 1;

} // namespace

// A shader with a control-point phase takes its inputs from that phase's declarations; without
// one, the shader's own declarations count. The input counts below go through here, so they agree
// on the same signature.
const CShaderInputDecl* GetHullInputSignature(const CHullShader& hull)
{
    const CHullControlPointPhase* phase = hull.GetControlPointPhase();
    return phase ? phase->GetInputDeclarations() : hull.GetInputDeclarations();
}

// The count covers numbers up to the highest declared one, gaps included, and is rounded up to
// even because inputs are stored in pairs. A highest number of 4 gives 5 and then 6; no
// declarations give 0.
uint32_t GetHullInputRegisterCount(const CHullShader& hull)
{
    const CShaderInputDecl* inputs = GetHullInputSignature(hull);
    return HasDeclarations(inputs) ? RoundUp(inputs->GetMaxNumber() + 1, 2u) : 0;
}

ErrorCode CheckHullVec4Family(const PLATFORM_STR& platform)
{
    switch (platform.renderCoreFamily)
    {
    case RENDER_CORE_FAMILY::LOOM_A:
    case RENDER_CORE_FAMILY::LOOM_B:
    case RENDER_CORE_FAMILY::LOOM_C:
    case RENDER_CORE_FAMILY::LOOM_D:
    case RENDER_CORE_FAMILY::NEWEST: break;
    default: return TARN_FAIL("the vec4 hull layers serve LoomA to LoomD and the newest core");
    }
    return ErrorCode::Ok();
}

// The base class count serves only to tell whether there are inputs at all. The result is the
// highest number plus one, so inputs 0 and 3 alone give 4 and both stay in range.
uint32_t CHullShaderVec4Translator::GetInputCount() const
{
    return CVec4StageTranslator::GetInputCount() != 0 ? GetMaxInputNumber() + 1 : 0;
}

// Returns 0 both for a lone input 0 and for no inputs; a caller that has to tell them apart uses
// GetInputCount.
uint32_t CHullShaderVec4Translator::GetMaxInputNumber() const
{
    const CShaderInputDecl* inputs = GetHullInputSignature(Hull());
    return HasDeclarations(inputs) ? inputs->GetMaxNumber() : 0;
}

// Rows come in pairs and there is at least one pair. A highest output number of 3 gives 2 * (1 +
// 1) = 4 rows, 4 gives 6, and a missing phase or an empty declaration still gives 2.
uint32_t CHullShaderVec4Translator::GetControlPointRowCount() const
{
    const CHullControlPointPhase* phase = Hull().GetControlPointPhase();
    const CShaderOutputDecl* outputs = phase ? phase->GetOutputDeclarations() : nullptr;
    return 2 * ((HasDeclarations(outputs) ? outputs->GetMaxNumber() / 2 : 0) + 1);
}

// A usage outside the table yields g_cNone, which Record takes as "not a tessellation factor" and
// ignores.
uint32_t FindFactorDword(SHADER_USAGE usage)
{
    for (const SFactorUsage& row : g_cFactorUsages)
    {
        if (row.usage == usage)
            return row.dword;
    }
    return SPatchHeaderSources::g_cNone;
}

bool SPatchHeaderSources::HasAllFactors() const
{
    for (uint32_t dword = g_cFirstFactor; dword < g_cDwords; ++dword)
    {
        if (registers[dword] == g_cNone)
            return false;
    }
    return true;
}

// Notes which output register and channel feed a header dword, and marks that dword in the mask of
// its row: dword 6 sets bit 6 - 4 = 2 of secondRowMask. If two outputs map to the same dword, the
// later call replaces the earlier source.
void SPatchHeaderSources::Record(SHADER_USAGE usage, uint32_t number, uint32_t channel)
{
    const uint32_t dword = FindFactorDword(usage);
    if (dword == g_cNone)
        return;
    registers[dword] = number;
    channels[dword] = channel;
    if (dword < 4)
        firstRowMask |= 1u << dword;
    else
        secondRowMask |= 1u << (dword - 4);
}

CHullShaderVec4Translator::CHullShaderVec4Translator(const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform,
                                                     uint32_t executionWidth, CHullPhase& phase, const SHullShaderKey* key,
                                                     CVec4RegisterMapHull& registerMap, bool pullsInputs)
    : CVec4StageTranslator(workarounds, platform, executionWidth, SHADER_TYPE::HULL, &phase, key, registerMap), m_phase(&phase),
      m_hullMap(&registerMap), m_pullsInputs(pullsInputs)
{
    // The key is copied, so Key() does not depend on the caller's object; with a null key, m_key
    // keeps its initial value.
    if (key)
        m_key = *key;
}

CHullShader& CHullShaderVec4Translator::Hull() const
{
    return m_phase->GetHullShader();
}

bool CHullShaderVec4Translator::IsOpenGL() const
{
    return m_phase->GetClient() == CLIENT::OPENGL;
}

// Gives the declared outputs a starting value of (0, 0, 0, 1) in their third-table registers. The
// vector is built once in the defaults register and copied from there, so that register must be
// free for this use.
ErrorCode CHullShaderVec4Translator::EmitOutputDefaults(const CShaderOutputDecl* outputs, uint32_t defaults,
                                                        CIRInstructionList& block)
{
    CVec4RegisterMapHull& map = HullMap();
    const CIRBuilder ir = Ir(block);
    uint32_t initial = 0;
    // The four floats travel as one packed 32-bit immediate; if they could not be packed, the
    // immediate would be 0.
    const bool isPacked = PackVectorFloatImmediate(initial, {0.0F, 0.0F, 0.0F, 1.0F});
    TARN_TRY(ir.Vec4Alu(VEC4_MOV_PACKED_IMM_F32, IRRegister(defaults), {IRImmediate(isPacked ? initial : 0u)}));
    for (const uint32_t number : DeclaredNumbers(outputs))
        TARN_TRY(ir.Copy(IRRegister(map.GetThirdTableRegister(number)), IRRegister(defaults)));
    return ErrorCode::Ok();
}

// Offers all four channels of the declared outputs to Record, which keeps just the tessellation
// factors. MoveFactorsIntoHeader and HasAllFactors read the result, so this has to run before
// them.
void CHullShaderVec4Translator::MapTessellationFactorUsage(const CShaderOutputDecl* outputs)
{
    for (const uint32_t number : DeclaredNumbers(outputs))
    {
        for (uint32_t channel = 0; channel < 4; ++channel)
            m_factors.Record(outputs->GetUsage(number, static_cast<SHADER_CHANNEL>(channel)), number, channel);
    }
}

// Copies the recorded factors from their bank 0 registers into the two header rows, one channel
// per move. The key's substitutions change where a dword is read from, never where it is written,
// and they apply only when the caller passes substitutes.
ErrorCode CHullShaderVec4Translator::MoveFactorsIntoHeader(bool substitutes, IR_TYPE type, CIRInstructionList& block)
{
    CVec4RegisterMapHull& map = HullMap();
    for (uint32_t dword = SPatchHeaderSources::g_cFirstFactor; dword < SPatchHeaderSources::g_cDwords; ++dword)
    {
        // With sharesInsideFactor, dword 4 takes the source recorded for dword 3. With
        // swapsEdgeFactors, dwords 6 and 7 trade sources. Both go through m_factors, so no
        // register has to be exchanged.
        uint32_t source = dword;
        if (substitutes && Key().sharesInsideFactor && dword == 4)
            source = 3;
        if (substitutes && Key().swapsEdgeFactors && (dword == 6 || dword == 7))
            source = dword == 6 ? 7 : 6;
        const uint32_t number = m_factors.registers[source];
        // A factor that the program never declared gets no move, and its header dword keeps what
        // it held.
        if (number == SPatchHeaderSources::g_cNone)
            continue;
        const uint32_t row = dword < 4 ? map.GetPatchHeaderRow0Register() : map.GetPatchHeaderRow1Register();
        // The low two bits of the dword choose the channel: dword 6 writes mask 1 << 2, channel z,
        // of row 1. The source channel is replicated, so the value arrives whichever channel the
        // program stored it in.
        TARN_TRY(
            Ir(block).Vec4Alu(VEC4_MOV, IRRegister(row).Typed(type).Channels(static_cast<uint8_t>(1u << (dword & 3))),
                              {IRRegister(map.GetBankRegister(0, number)).Channels(Replicated(m_factors.channels[source]))}));
    }
    return ErrorCode::Ok();
}

// ---- Blocks

ErrorCode CHullShaderVec4Translator::EmitFlagIf(uint8_t swizzle, CIRInstructionList& block)
{
    // The swizzle chooses the flag channel that decides. No flag register is passed: the checks
    // below compare into flag register 0 right before they call this. A block opened here must be
    // closed by EmitFlagEndIf, also when the else part is left out.
    return GetVec4Translator().BeginConditionalBlock(SShaderSwizzle{swizzle}, false, block);
}

ErrorCode CHullShaderVec4Translator::EmitFlagElse(CIRInstructionList& block)
{
    return GetVec4Translator().EmitElse(block);
}

ErrorCode CHullShaderVec4Translator::EmitFlagEndIf(CIRInstructionList& block)
{
    return GetVec4Translator().EndConditionalBlock(block);
}

// One flag channel governs the whole instruction: its swizzle is replicated, so every written
// channel of the result depends on that same bit. The swizzle is set on the instruction handed
// back through made, after the builder has created it.
ErrorCode CHullShaderVec4Translator::PredicatedAlu(IR_OPCODE opcode, const SIRRegister& flag, uint32_t channel,
                                                   const SIRRegister& result, std::initializer_list<CIRSource> sources,
                                                   CIRInstructionList& block)
{
    CRefPtr<CIRVec4AluInstruction> made;
    TARN_TRY(Ir(block).Predicate(flag).Vec4Alu(opcode, result, sources, &made));
    made->FlagSource().SetSwizzle(Replicated(channel));
    return ErrorCode::Ok();
}

// Compares channel by channel into a flag register. If result is given, the instruction also gets
// a register destination for the outcome, which ClampTessFactors needs because it combines two
// outcomes with an OR. The presence of result must be known at creation, as it decides the
// instruction's shape.
ErrorCode CHullShaderVec4Translator::CompareInto(IR_OPCODE opcode, IL_COMPARISON condition, uint32_t flag, const CIRSource& a,
                                                 const CIRSource& b, CIRInstructionList& block, const SIRRegister* result)
{
    CRefPtr<CIRVec4SelectInstruction> compare;
    TARN_TRY(CreateVec4SelectInstruction(compare, block.Pool(), opcode, GetPlatform(), GetExecutionWidth(), result != nullptr));
    TARN_TRY(a.Fill(*compare, 0));
    TARN_TRY(b.Fill(*compare, 1));
    compare->SetFlagDestinationRegister(flag);
    if (result)
        TARN_TRY(CIRDestination(*result).Fill(*compare, 0));
    compare->SetCondition(condition);
    return block.AppendInstruction(std::move(compare));
}

// Emits a marker without a result that reads the declared payload registers over their full row
// count. The reads stretch the registers' live ranges to this point, so the allocator cannot hand
// them to other values earlier.
ErrorCode CHullShaderVec4Translator::KeepPayloadAlive(CIRInstructionList& block)
{
    const CDeclarationList* declarations = HullMap().Declarations();
    if (!declarations)
        return ErrorCode::Ok();
    for (const CRefPtr<CIRPayloadDeclarationInstruction>& declaration : *declarations)
    {
        const SIROperand& declared = declaration->Destination(0);
        TARN_TRY(Ir(block).Rows(declared.RegisterCount()).Move(KEEP_ALIVE, {}, {IRRegister(declared.Register())}));
    }
    return ErrorCode::Ok();
}

SUrbSettings CHullShaderVec4Translator::Urb(uint32_t offset, bool perSlotOffsets) const
{
    return {.offset = offset, .perSlotOffsets = perSlotOffsets, .dispatch = static_cast<VEC4_DISPATCH>(GetStageCode())};
}

// Builds one URB read or write. Source 0 is the header and the data registers follow, so a run of
// four outputs makes five sources. Writers pass data and no results, readers the reverse, and the
// empty results span is what marks a write. The header's fields must be in place before the call.
ErrorCode CHullShaderVec4Translator::EmitUrbMessage(IR_OPCODE opcode, const SUrbSettings& settings, const CIRSource& header,
                                                    std::span<const uint32_t> data, std::span<const uint32_t> results,
                                                    CIRInstructionList& block, bool isWholeRegisters)
{
    CRefPtr<CIRUrbInstruction> message;
    TARN_TRY(CreateUrbInstruction(message, block.Pool(), opcode, GetPlatform(), GetExecutionWidth(),
                                  1 + static_cast<uint32_t>(data.size()), static_cast<uint32_t>(results.size()), settings));
    // The message goes out whatever the execution mask says, so a write does not limit itself to
    // certain channels. The patch-output writers choose them with SetChannelEnables beforehand.
    message->SetNoMask();
    if (isWholeRegisters)
        message->SuppressInterleaving();
    TARN_TRY(header.Fill(*message, 0));
    for (uint32_t index = 0; index < data.size(); ++index)
        message->Source(1 + index).SetRegister(data[index]);
    for (uint32_t index = 0; index < results.size(); ++index)
        message->SetDestinationRegister(index, results[index]);
    // A write's last destination is the payload block that lowering assembles; a read's is the header's copy.
    SIROperand& last = message->LastDestination();
    // The number of fresh registers comes from the destination that creation sized, which is why
    // they are allocated only here.
    if (results.empty())
        last.SetRegister(HullMap().NewRegisters(last.RegisterCount()));
    else
        last.SetRegister(message->Source(0).Register());
    return block.AppendInstruction(std::move(message));
}

// Sources fill the slots in list order. For an opcode without a destination the result argument is
// ignored, so callers may pass a placeholder register.
ErrorCode CHullShaderVec4Translator::EmitHullMove(IR_OPCODE opcode, uint32_t width, const SIRRegister& result,
                                                  std::initializer_list<CIRSource> sources, CIRInstructionList& block)
{
    CRefPtr<CIRHullMoveInstruction> move;
    TARN_TRY(CreateHullMoveInstruction(move, block.Pool(), opcode, width));
    uint32_t slot = 0;
    for (const CIRSource& source : sources)
        TARN_TRY(source.Fill(*move, slot++));
    if (move->GetDestinationCount() != 0)
        TARN_TRY(CIRDestination(result).Fill(*move, 0));
    return block.AppendInstruction(std::move(move));
}

// Puts the URB handle of one control point into the input read header. A constant control point is
// encoded in the instruction; an index at run time is taken from pair-table register (1, 0), read
// through indexSwizzle. Both callers here select the handle first and fill in the row offsets
// afterwards.
ErrorCode CHullShaderVec4Translator::SelectInputHandle(uint32_t controlPoint, std::optional<uint8_t> indexSwizzle,
                                                       CIRInstructionList& block)
{
    CVec4RegisterMapHull& map = HullMap();
    const uint32_t header = map.GetInputReadHeaderRegister();
    const uint32_t vertexIndex = map.GetPairTableRegister(1, 0);
    CRefPtr<CIRHandleSelectInstruction> select;
    TARN_TRY(CreateHandleSelectInstruction(select, block.Pool(), indexSwizzle ? VEC4_SELECT_HANDLE_INDEXED : VEC4_SELECT_HANDLE,
                                           GetExecutionWidth(), static_cast<VEC4_DISPATCH>(GetStageCode()),
                                           map.GetInputHandleCount(), controlPoint));
    // The read header is a source as well as the result, so the selection updates it in place.
    select->SetDestinationRegister(0, header);
    select->Source(0).SetRegister(header);
    select->Source(1).SetRegister(map.GetInputHandleRegister(0));
    if (indexSwizzle)
    {
        TARN_TRY(CIRSource(IRRegister(vertexIndex).Channels(*indexSwizzle)).Fill(*select, 2));
        // The index register is a result too, so its value must not be relied on after the
        // selection.
        select->SetDestinationRegister(1, vertexIndex);
    }
    return block.AppendInstruction(std::move(select));
}

// Reads one input operand from the URB into bank 0, at the slot of its source number. The steps
// are: load the run-time indices, select the control point's handle, place the row offset, send
// the read, copy the result. The execution width decides between the control-point form, which
// shares ReadSelectedInput, and a form that reads two rows itself.
ErrorCode CHullShaderVec4Translator::LoadPulledInput(uint8_t flags, const CShaderInstruction& il, uint32_t source,
                                                     std::initializer_list<IL_REGISTER_TYPE> vertexFiles,
                                                     CIRInstructionList& block)
{
    CVec4RegisterMapHull& map = HullMap();
    const bool isControlPoint = GetExecutionWidth() == g_cStageVec4Width;
    const SShaderSourceRegisterToken& token = il.GetSourceRegister(source);
    // The map numbers the index register before the loads number theirs.
    const uint32_t registerIndex = map.GetPairTableRegister(0, 0);
    // Limits which register files may supply the vertex index; the caller lists those that its
    // program type allows.
    const auto checkVertexIndex = [&](const SShaderSourceRegisterToken& index) {
        TARN_REQUIRE(std::find(vertexFiles.begin(), vertexFiles.end(), index.type) != vertexFiles.end());
        return ErrorCode::Ok();
    };
    SElementSource pulled;
    // This hands back constant numbers and swizzles. The run-time indices themselves are read
    // below from pair-table registers (0, 0) and (1, 0), so this load must precede the handle
    // selection and the offset sums.
    TARN_TRY(LoadElementSourceIndices(flags, il, source, checkVertexIndex, pulled, block));
    const uint32_t number = pulled.number;
    const uint32_t vertex = pulled.element;
    const uint8_t registerSwizzle = pulled.registerSwizzle;
    const uint8_t vertexSwizzle = pulled.elementSwizzle;

    const uint32_t header = map.GetInputReadHeaderRegister();
    const VEC4_DISPATCH dispatch = static_cast<VEC4_DISPATCH>(GetStageCode());
    // The handle of the control point into the read header.
    const std::optional<uint8_t> indexed = token.hasAccessRegister ? std::optional(vertexSwizzle) : std::nullopt;
    TARN_TRY(SelectInputHandle(vertex, indexed, block));

    // The row offset into the read header: the control point's registers follow the header that the vertex stage wrote.
    uint32_t offset = Hull().GetInputVertexHeaderLength() * g_cRowsPerHeaderPair;
    const SHeaderField perSlot = {.dword = 3, .dispatch = dispatch};
    if (!token.hasIndirectRegister)
    {
        // A constant register number goes straight into the message offset. The message uses
        // per-slot offsets in either case, so dword 3 of the header is set here as well, without
        // an index behind it. With a run-time index, the number is added to the index in the
        // header and the message offset stays at the first input row.
        offset += number;
        TARN_TRY(SetHeaderField(header, perSlot, nullptr, block));
    }
    else if (isControlPoint)
        TARN_TRY(Ir(block).Vec4Alu(VEC4_ADD_I32, IRRegister(header).Channels(0x8),
                                   {IRRegister(registerIndex).Channels(registerSwizzle), IRImmediate(number)}));
    else
    {
        // The first read-result register holds the sum for the moment. The header takes it over
        // before the read writes its rows to the same register.
        const uint32_t sum = map.GetReadResultRegister(0);
        TARN_TRY(Ir(block).Vec4Alu(VEC4_ADD_I32, IRRegister(sum),
                                   {IRRegister(registerIndex).Channels(registerSwizzle), IRImmediate(number)}));
        const CIRSource value = IRRegister(sum);
        TARN_TRY(SetHeaderField(header, perSlot, &value, block));
    }

    if (isControlPoint)
    {
        // The index register doubles as the read's target. That works because the handle is
        // selected and the sum is already in the header, so the index has no further use.
        TARN_TRY(ReadSelectedInput(offset, registerIndex, false, block));
        CRefPtr<CIRDataMovementInstructionLoomA> move;
        TARN_TRY(Ir(block).Copy(IRRegister(map.GetBankRegister(0, source)), IRRegister(registerIndex), &move));
        // The operand's flags belong on this copy, since the message delivers the raw input.
        ApplyFlags(*move, flags);
        return ErrorCode::Ok();
    }
    // Two rows come back.
    const uint32_t first = map.GetReadResultRegister(0);
    const uint32_t second = map.GetReadResultRegister(1);
    // The read writes a single destination two registers long, so both registers are first joined
    // into one block; the split afterwards makes them separate again. EmitUrbMessage does not fit,
    // as it leaves the register count of its destinations alone. Only the first row is copied to
    // bank 0.
    TARN_TRY(Ir(block).Combine(COMBINE, IRRegister(first), {IRRegister(first), IRRegister(second)}, 1));
    CRefPtr<CIRUrbInstruction> read;
    TARN_TRY(
        CreateUrbInstruction(read, block.Pool(), VEC4_URB_READ, GetPlatform(), GetExecutionWidth(), 1, 2, Urb(offset, true)));
    read->SetNoMask();
    read->Source(0).SetRegister(header);
    read->SetDestinationRegister(0, first);
    read->SetDestinationRegisterCount(0, 2);
    read->SetDestinationRegister(1, header);
    read->SetLastDestinationRegister(header);
    TARN_TRY(block.AppendInstruction(std::move(read)));
    TARN_TRY(Ir(block).Split(SPLIT, {IRRegister(first), IRRegister(second)}, IRRegister(first), 1));
    CRefPtr<CIRDataMovementInstructionLoomA> move;
    TARN_TRY(Ir(block).Copy(IRRegister(map.GetBankRegister(0, source)), IRRegister(first), &move));
    ApplyFlags(*move, flags);
    return ErrorCode::Ok();
}

// Sends the read for the control point whose handle is in the header. The caller must have set
// dword 3 already: it is repeated into dword 4, so that both per-slot offsets name the same row.
// Without that step the second offset would be stale.
ErrorCode CHullShaderVec4Translator::ReadSelectedInput(uint32_t offset, uint32_t result, bool isWholeRegister,
                                                       CIRInstructionList& block)
{
    const uint32_t header = HullMap().GetInputReadHeaderRegister();
    const CIRSource channelW = IRRegister(header).Channels(Replicated(3));
    TARN_TRY(SetHeaderField(header, {.dword = 4, .dispatch = static_cast<VEC4_DISPATCH>(GetStageCode())}, &channelW, block));
    const uint32_t results[] = {result};
    // Pulled operands pass false for isWholeRegister. ReadInputPair passes true, which suppresses
    // interleaving because its register receives two neighbouring slots.
    return EmitUrbMessage(VEC4_URB_READ, Urb(offset, true), IRRegister(header), {}, results, block, isWholeRegister);
}

// Reads two consecutive inputs of a fixed control point into one register. The offset skips the
// vertex header and then two slots per pair, so pair 3 begins 6 slots after the first input.
ErrorCode CHullShaderVec4Translator::ReadInputPair(uint32_t controlPoint, uint32_t pair, uint32_t result,
                                                   CIRInstructionList& block)
{
    const uint32_t header = HullMap().GetInputReadHeaderRegister();
    TARN_TRY(SelectInputHandle(controlPoint, std::nullopt, block));
    TARN_TRY(SetHeaderField(header, {.dword = 3, .dispatch = static_cast<VEC4_DISPATCH>(GetStageCode())}, nullptr, block));
    const uint32_t offset = Hull().GetInputVertexHeaderLength() * g_cRowsPerHeaderPair + pair * g_cSlotsPerPair;
    return ReadSelectedInput(offset, result, true, block);
}

// ---- The factor checks

ErrorCode CHullShaderVec4Translator::RoundFactors(uint32_t result, uint32_t source, uint32_t partitioning,
                                                  CIRInstructionList& block)
{
    // Rounds all four channels up to whole numbers as the partitioning asks, leaving unsigned
    // integers. The ceiling comes before the conversion so that a fraction counts upward: 2.3
    // becomes 3, which stays 3 for integer and odd partitioning and becomes 4 for even.
    const CIRBuilder ir = Ir(block);
    TARN_TRY(ir.Vec4Alu(VEC4_CEIL_F32, IRRegister(result), {IRRegister(source)}));
    TARN_TRY(ir.Vec4Alu(VEC4_F32_TO_U32, IRRegister(result), {IRRegister(result)}));
    if (partitioning == g_cEvenPartitioning)
    {
        // Adding 1 and clearing the lowest bit moves odd values up and keeps even ones: 3 goes to
        // 4, while 4 goes to 5 and back to 4. Zero stays zero.
        TARN_TRY(ir.Vec4Alu(VEC4_ADD_IMM_U32, IRRegister(result), {IRRegister(result), IRImmediate(1u)}));
        TARN_TRY(ir.Vec4Alu(VEC4_AND, IRRegister(result), {IRRegister(result), IRImmediate(0xFFFFFFFEu)}));
    }
    // Setting the lowest bit turns 4 into 5 and keeps 5; zero becomes 1.
    if (partitioning == g_cOddPartitioning)
        TARN_TRY(ir.Vec4Alu(VEC4_OR, IRRegister(result), {IRRegister(result), IRImmediate(1u)}));
    return ErrorCode::Ok();
}

// Sets bit 0 of header dword 0 if the flag is set in any channel named by mask. That takes one
// predicated OR per channel, since PredicatedAlu tests a single flag channel. Bits are only ever
// added, so successive tests accumulate.
ErrorCode CHullShaderVec4Translator::SetCheckBits(uint32_t flag, uint32_t mask, CIRInstructionList& block)
{
    const uint32_t row0 = HullMap().GetPatchHeaderRow0Register();
    for (uint32_t channel = 0; channel < 4; ++channel)
    {
        if ((mask >> channel & 1) != 0)
            TARN_TRY(PredicatedAlu(VEC4_OR, IRFlag(flag), channel, IRRegister(row0).Channels(g_cX),
                                   {IRRegister(row0), IRImmediate(1u)}, block));
    }
    return ErrorCode::Ok();
}

// Works on rounded copies of the factors in the two scratch temporaries and records its verdict in
// bit 0 of header dword 0; the factors in the header stay as they are. It emits code only under
// the workaround, for quads and triangles with a known partitioning. The factors must be in the
// header rows before it runs.
ErrorCode CHullShaderVec4Translator::CheckTessFactors(uint32_t domain, uint32_t partitioning, CIRInstructionList& block)
{
    const bool isKnown =
        partitioning == g_cIntegerPartitioning || partitioning == g_cOddPartitioning || partitioning == g_cEvenPartitioning;
    if (!GetWorkarounds().Has(WORKAROUND::CHECK_TESS_FACTORS) || domain > g_cTriangleDomain || !isKnown)
        return ErrorCode::Ok();
    CVec4RegisterMapHull& map = HullMap();
    const uint32_t t0 = map.GetScratchTemporary(0);
    const uint32_t t1 = map.GetScratchTemporary(1);
    const uint32_t f = map.GetFlagRegister(0);
    const uint32_t row0 = map.GetPatchHeaderRow0Register();
    const uint32_t row1 = map.GetPatchHeaderRow1Register();
    const uint32_t limit = partitioning == g_cOddPartitioning ? 3 : 2;
    // Odd partitioning needs no branch. The branch is for an inside factor of at most 2 in
    // triangles, or a smaller inside factor of exactly 2 in quads. Odd triangle factors are raised
    // to at least 3 below, and the smaller of two odd numbers is never 2.
    const bool hasBlock = partitioning == g_cIntegerPartitioning || partitioning == g_cEvenPartitioning;
    const CIRBuilder ir = Ir(block);
    // The check bit lives in dword 0, which is no factor, so Record never marks it. It is marked
    // here by hand, even if no check bit ends up set at run time.
    m_factors.firstRowMask |= 1;

    if (domain == g_cTriangleDomain)
    {
        // For triangles, t1 holds the inside factor in x and the three edges in y, z and w. Row 0
        // carries no triangle factor and needs no rounded copy.
        TARN_TRY(RoundFactors(t1, row1, partitioning, block));
        // Raises the inside factor to 2 for integer or 3 for odd partitioning. Even partitioning
        // is left out, as any nonzero value is already at least 2 after rounding.
        if (partitioning != g_cEvenPartitioning)
            TARN_TRY(ir.Vec4Alu(VEC4_MAX_U32, IRRegister(t1).Channels(g_cX),
                                {IRRegister(t1).Channels(Replicated(0)), IRImmediate(limit)}));
        if (hasBlock)
        {
            TARN_TRY(CompareInto(VEC4_CMP_U32, IL_COMPARISON::LESS_EQUAL, f, IRRegister(t1).Channels(Replicated(0)),
                                 IRImmediate(2u), block));
            TARN_TRY(EmitFlagIf(Replicated(0), block));
            TARN_TRY(CheckTriangleFactors(block));
            TARN_TRY(EmitFlagElse(block));
        }
        TARN_TRY(CheckRemainingFactors(g_cTriangleDomain, block));
        // Must follow the same hasBlock condition as the opening, or the conditional block would
        // be left unbalanced.
        return hasBlock ? EmitFlagEndIf(block) : ErrorCode::Ok();
    }

    TARN_TRY(RoundFactors(t0, row0, partitioning, block));
    TARN_TRY(RoundFactors(t1, row1, partitioning, block));
    // Channels z and w of row 0 are the two inside factors of a quad. An integer factor of 1
    // counts as 2 from here on.
    if (partitioning == g_cIntegerPartitioning)
        TARN_TRY(ir.Vec4Alu(VEC4_MAX_U32, IRRegister(t0).Channels(g_cZw), {IRRegister(t0), IRImmediate(limit)}));
    if (hasBlock)
    {
        // The smaller inside factor decides the path: 2 and 5 give 2 and lead to CheckQuadFactors,
        // 3 and 4 give 3 and lead to CheckRemainingFactors. Writing x leaves z and w intact for
        // both.
        TARN_TRY(ir.Vec4Alu(VEC4_MIN_U32, IRRegister(t0).Channels(g_cX),
                            {IRRegister(t0).Channels(Replicated(2)), IRRegister(t0).Channels(Replicated(3))}));
        TARN_TRY(
            CompareInto(VEC4_CMP_U32, IL_COMPARISON::EQUAL, f, IRRegister(t0).Channels(Replicated(0)), IRImmediate(2u), block));
        TARN_TRY(EmitFlagIf(Replicated(0), block));
        TARN_TRY(CheckQuadFactors(block));
        TARN_TRY(EmitFlagElse(block));
    }
    TARN_TRY(CheckRemainingFactors(g_cQuadDomain, block));
    return hasBlock ? EmitFlagEndIf(block) : ErrorCode::Ok();
}

// Adds the three rounded edges from t1 and sets the check bit when the sum exceeds 11: edges 4, 4
// and 4 give 12 and set it, 3, 4 and 4 give 11 and do not. Overwrites t0.x and flag register 0.
ErrorCode CHullShaderVec4Translator::CheckTriangleFactors(CIRInstructionList& block)
{
    CVec4RegisterMapHull& map = HullMap();
    const uint32_t t0 = map.GetScratchTemporary(0);
    const uint32_t t1 = map.GetScratchTemporary(1);
    const uint32_t f = map.GetFlagRegister(0);
    const CIRBuilder ir = Ir(block);
    TARN_TRY(ir.Vec4Alu(VEC4_ADD_I32, IRRegister(t0).Channels(g_cX),
                        {IRRegister(t1).Channels(Replicated(1)), IRRegister(t1).Channels(Replicated(2))}));
    TARN_TRY(ir.Vec4Alu(VEC4_ADD_I32, IRRegister(t0).Channels(g_cX),
                        {IRRegister(t0).Channels(Replicated(0)), IRRegister(t1).Channels(Replicated(3))}));
    TARN_TRY(
        CompareInto(VEC4_CMP_U32, IL_COMPARISON::GREATER, f, IRRegister(t0).Channels(Replicated(0)), IRImmediate(11u), block));
    return SetCheckBits(f, g_cX, block);
}

// Judges a quad whose smaller inside factor is 2 by its edges. With inside factors 2 and 5 and all
// edges 3, the larger of each pair is 3 and the total 6, so nothing is set. With 2 and 2, the
// edges round to 4, each pair sums to 8, and the total of 16 exceeds 11.
ErrorCode CHullShaderVec4Translator::CheckQuadFactors(CIRInstructionList& block)
{
    CVec4RegisterMapHull& map = HullMap();
    const uint32_t t0 = map.GetScratchTemporary(0);
    const uint32_t t1 = map.GetScratchTemporary(1);
    const uint32_t f = map.GetFlagRegister(0);
    const uint32_t g = map.GetFlagRegister(1);
    const CIRBuilder ir = Ir(block);
    TARN_TRY(CompareInto(VEC4_CMP_U32, IL_COMPARISON::EQUAL, g, IRRegister(t0).Channels(Replicated(2)),
                         IRRegister(t0).Channels(Replicated(3)), block));
    // Where the two inside factors are equal, the odd ones are rounded up to even. Both steps carry the flag that
    // replacements keep (the instruction's flag byte 1), not an inverted predicate.
    for (const auto& [opcode, immediate] : {std::pair{VEC4_ADD_IMM_U32, 1u}, std::pair{VEC4_AND, 0xFFFFFFFEu}})
    {
        CRefPtr<CIRVec4AluInstruction> made;
        TARN_TRY(ir.Predicate(IRFlag(g)).Vec4Alu(opcode, IRRegister(t1), {IRRegister(t1), IRImmediate(immediate)}, &made));
        made->FlagSource().SetSwizzle(Replicated(0));
        made->SetFlag(INSTRUCTION_FLAG::PARTIAL_PRECISION);
    }
    // Each pair of opposite edges counts as the larger of the two, or as their sum where the inside factors are equal.
    const SIRRegister pairs = IRRegister(t0).Channels(g_cXy);
    // The swizzles line up x with z and y with w, which are the opposite edges. The maximum is
    // written unconditionally and the predicated sum then replaces it, so the two must stay in
    // this order.
    TARN_TRY(ir.Vec4Alu(VEC4_MAX_U32, pairs, {IRRegister(t1).Channels(0x44), IRRegister(t1).Channels(0xEE)}));
    TARN_TRY(
        PredicatedAlu(VEC4_ADD_I32, IRFlag(g), 0, pairs, {IRRegister(t1).Channels(0x44), IRRegister(t1).Channels(0xEE)}, block));
    TARN_TRY(ir.Vec4Alu(VEC4_ADD_I32, IRRegister(t0).Channels(g_cX),
                        {IRRegister(t0).Channels(Replicated(0)), IRRegister(t0).Channels(Replicated(1))}));
    TARN_TRY(
        CompareInto(VEC4_CMP_U32, IL_COMPARISON::GREATER, f, IRRegister(t0).Channels(Replicated(0)), IRImmediate(11u), block));
    return SetCheckBits(f, g_cX, block);
}

// Compares edges with inside factors in two tests: first for an edge that is too large for the
// inside factor, then for an inside factor that is too large for the edge. Expects the rounded
// factors in t0 and t1, and overwrites both along with flag registers 0 and 1.
ErrorCode CHullShaderVec4Translator::CheckRemainingFactors(uint32_t domain, CIRInstructionList& block)
{
    CVec4RegisterMapHull& map = HullMap();
    const uint32_t t0 = map.GetScratchTemporary(0);
    const uint32_t t1 = map.GetScratchTemporary(1);
    const uint32_t f = map.GetFlagRegister(0);
    const uint32_t g = map.GetFlagRegister(1);
    const uint32_t row0 = map.GetPatchHeaderRow0Register();
    const bool isQuad = domain == g_cQuadDomain;
    const CIRBuilder ir = Ir(block);
    const SIRRegister sums = IRRegister(t0).Channels(isQuad ? g_cXy : g_cX);
    const SIRRegister summed = isQuad ? IRRegister(t0).Channels(0xEE) : IRRegister(t1).Channels(Replicated(0));
    // For quads the bound is read as yxyx, so edges x and z (dwords 4 and 6) meet the inside
    // factor of dword 3, and edges y and w (5 and 7) that of dword 2. For triangles all edges meet
    // one bound, and swizzle 0xF9 shifts yzw down to xyz.
    const SIRRegister bound = IRRegister(t0).Channels(isQuad ? 0x11 : Replicated(0));
    const SIRRegister edges = isQuad ? IRRegister(t1) : IRRegister(t1).Channels(0xF9);
    const uint32_t edgeMask = isQuad ? g_cXyzw : g_cXyz;

    // First test: an edge may not exceed (inside - 1) times 3 for quads or 4 for triangles. A quad
    // inside factor of 4 allows 9, so an edge of 10 sets the bit; a triangle inside factor of 3
    // allows 8.
    TARN_TRY(ir.Vec4Alu(VEC4_ADD_I32, sums, {summed, IRImmediate(0xFFFFFFFFu)}));
    TARN_TRY(ir.Vec4Alu(VEC4_MUL_IMM_I32, sums, {IRRegister(t0), IRImmediate(isQuad ? 3u : 4u)}));
    // The comparison is signed because an inside factor of 0 makes the bound negative; read as
    // unsigned, it would look huge and no edge would exceed it.
    TARN_TRY(CompareInto(VEC4_CMP_I32, IL_COMPARISON::GREATER, f, edges, bound, block));
    TARN_TRY(SetCheckBits(f, edgeMask, block));
    // The second test runs only while no check bit is set.
    TARN_TRY(
        CompareInto(VEC4_CMP_U32, IL_COMPARISON::EQUAL, f, IRRegister(row0).Channels(Replicated(0)), IRImmediate(0u), block));
    TARN_TRY(EmitFlagIf(Replicated(0), block));
    // Second test: the bit is set when inside - 2 exceeds (edge + 1) * 4. An edge of 1 gives 8, so
    // an inside factor of 11 sets it and 10 does not. These sums must come before the edges are
    // updated, because a triangle's inside factor sits in t1.x, which the next addition
    // overwrites.
    TARN_TRY(ir.Vec4Alu(VEC4_ADD_I32, sums, {summed, IRImmediate(0xFFFFFFFEu)}));
    const SIRRegister edgeResult = IRRegister(t1).Channels(static_cast<uint8_t>(edgeMask));
    TARN_TRY(ir.Vec4Alu(VEC4_ADD_I32, edgeResult, {edges, IRImmediate(1u)}));
    TARN_TRY(ir.Vec4Alu(VEC4_MUL_IMM_I32, edgeResult, {IRRegister(t1), IRImmediate(4u)}));
    TARN_TRY(CompareInto(VEC4_CMP_I32, IL_COMPARISON::GREATER, g, bound, IRRegister(t1), block));
    TARN_TRY(SetCheckBits(g, edgeMask, block));
    return EmitFlagEndIf(block);
}

// Raises an inside factor in row 0's z or w to 2.0 when it is at most 1 but the same channel of
// row 1 is above 1. With dword 3 at 1.0 and dword 7 at 4.0, dword 3 becomes 2.0; if both are at
// most 1, it stays. It works on the header rows as floats, without rounding.
ErrorCode CHullShaderVec4Translator::ClampTessFactors(CIRInstructionList& block)
{
    CVec4RegisterMapHull& map = HullMap();
    const uint32_t t0 = map.GetScratchTemporary(0);
    const uint32_t t1 = map.GetScratchTemporary(1);
    const uint32_t f = map.GetFlagRegister(0);
    const uint32_t g = map.GetFlagRegister(1);
    const uint32_t row0 = map.GetPatchHeaderRow0Register();
    const uint32_t row1 = map.GetPatchHeaderRow1Register();
    const CIRBuilder ir = Ir(block);
    const SIRRegister mask0 = IRRegister(t0);
    const SIRRegister mask1 = IRRegister(t1);
    // Both comparisons also write their outcome to a register, since the OR below joins registers,
    // not flags.
    TARN_TRY(CompareInto(VEC4_CMP_F32, IL_COMPARISON::GREATER, f, IRRegister(row1), IRImmediate(1.0f), block, &mask0));
    TARN_TRY(CompareInto(VEC4_CMP_F32, IL_COMPARISON::GREATER, g, IRRegister(row0), IRImmediate(1.0f), block, &mask1));
    // After this, t0 says per channel whether either row is above 1, and t1 is free to take the
    // replacement values.
    TARN_TRY(ir.Vec4Alu(VEC4_OR, IRRegister(t0).Channels(g_cZw), {IRRegister(t0), IRRegister(t1)}));
    // Flag g still holds the outcome for row 0: a factor above 1 is kept as it is, any other
    // becomes 2.0. The values stay in t1 until the last move decides whether to use them.
    TARN_TRY(ir.Predicate(IRFlag(g)).Vec4Alu(VEC4_SELECT, IRRegister(t1).Typed(IR_TYPE::F32).Channels(g_cZw),
                                             {IRRegister(row0), IRImmediate(2.0f)}));
    // Turns the joined mask back into a flag, replacing the outcome for row 1 alone. The final
    // move then touches only channels where one of the rows was above 1.
    TARN_TRY(CompareInto(VEC4_CMP_I32, IL_COMPARISON::NOT_EQUAL, f, IRRegister(t0), IRImmediate(0u), block));
    return ir.Predicate(IRFlag(f)).Vec4Alu(VEC4_MOV, IRRegister(row0).Typed(IR_TYPE::F32).Channels(g_cZw), {IRRegister(t1)});
}

} // namespace TARN
