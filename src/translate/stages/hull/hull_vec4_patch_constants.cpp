// A fork or join program of the hull stage on the vec4 path: one patch a thread, in the first half of its registers. The
// prologue gives every output and the patch header their defaults and derives the phase's instance; the epilogue writes
// the outputs into the patch entry, in blocks where it can, and the patch header or, in a thread that runs the whole patch
// for a Direct3D client, hands the header back through two payload registers.
#include "compiler/shader/stages/hull/hull_factor_checks.h"
#include "compiler/shader/stages/hull_shader.h"
#include "compiler/target/workarounds.h"
#include "il/declared_numbers.h"
#include "il/output_decl.h"
#include "translate/initialized_object.h"
#include "translate/stages/hull/hull_vec4_translator.h"

#include <tarn/shader_input_decl.h>

#include <vector>

namespace TARN
{

using enum IR_OPCODE;

namespace
{

// Destination masks with one bit a channel: y is bit 1 and w is bit 3. Sources use swizzles such
// as g_cYyyy instead, although both are passed through Channels.
constexpr uint8_t g_cY = 0x2;
constexpr uint8_t g_cW = 0x8;
/// The channel enables sit in bits 8 to 15 of dword 5, channel y of the header's second half.
constexpr uint32_t g_cKeepHandleBits = 0xFF;
// Equal to Enables(0xF): all four channels of a single row, as the reads of ReadUrbRow need.
constexpr uint32_t g_cRowEnables = 0xF00;
constexpr uint32_t g_cEnableDword = 5;
/// The patch header takes the first two rows of the patch's entry; output register r lies in row 2 + r.
constexpr uint32_t g_cHeaderRows = 2;

// Enables for a message that carries one row, so only the low nibble is filled: the mask 0x3 gives
// 0x300.
uint32_t Enables(uint32_t mask)
{
    return (mask & 0xF) << 8;
}

// Enables for messages that carry two rows in each URB row. One mask serves both, which is why a
// block may only join outputs with equal masks: 0x3 gives 0x3300.
uint32_t PairEnables(uint32_t mask)
{
    return ((mask & 0xF) << 4 | (mask & 0xF)) << 8;
}

} // namespace

// The program runs at the patch width, narrower than the two-control-point width of the
// control-point program. Code that copies a whole two-register header therefore has to raise the
// width itself.
CHullPatchConstantVec4Translator::CHullPatchConstantVec4Translator(const SHardwareWorkarounds& workarounds,
                                                                   const PLATFORM_STR& platform, CHullPatchConstantPhase& phase,
                                                                   const SHullShaderKey* key, CVec4RegisterMapHull& registerMap,
                                                                   bool pullsInputs, bool isSingleInstance)
    : CHullShaderVec4Translator(workarounds, platform, g_cPatchConstantWidth, phase, key, registerMap, pullsInputs),
      m_isSingleInstance(isSingleInstance)
{
}

CHullPatchConstantPhase& CHullPatchConstantVec4Translator::PatchConstantPhase() const
{
    return static_cast<CHullPatchConstantPhase&>(Phase());
}

// Decides how the patch header leaves the thread. The payload declares the return registers, and
// the epilogue replaces the URB write of the header, on this same answer, so both must keep asking
// it.
bool CHullPatchConstantVec4Translator::ReturnsHeader() const
{
    return m_isSingleInstance && !IsOpenGL();
}

// The hull's declared input count is used as it is; the key's OpenGL count, which the
// control-point translator prefers, plays no part here.
uint32_t CHullPatchConstantVec4Translator::GetStageInstanceCount() const
{
    return Hull().GetHullData().inputControlPointCount;
}

// ---- Payload

ErrorCode CHullPatchConstantVec4Translator::BuildPayloadDeclarations()
{
    CVec4RegisterMapHull& map = HullMap();
    const uint32_t vertices = GetStageInstanceCount();
    TARN_TRY(
        map.CreateRegisterDeclaration(PAYLOAD_USAGE::THREAD_HEADER, map.GetRowCount(), map.GetPayloadHeaderRegister(), 0, 0));
    if (PullsInputs())
    {
        // The control-point program sizes its handles in the same way: 8 vertices fit in one group
        // and 9 need two, and a count of zero still gets one.
        const uint32_t handles = ((vertices == 0 ? 0 : vertices - 1) / 8 + 1) * map.GetRowCount();
        map.SetInputHandleCount(handles);
        TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::HULL_VEC4_PATCH_INPUT_HANDLES, handles,
                                               map.GetInputHandleRegister(0), 0, 0));
    }
    const CShaderFiniteDecl* constants = Hull().GetConstantRegisterDeclarations();
    // Walks the constants by pairs and declares both members as soon as one is in use, so a lone
    // constant 5 brings in constant 4 as well.
    for (uint32_t number = 0; HasDeclarations(constants) && number <= constants->GetMaxNumber(); number += 2)
    {
        if (!IsPairDeclared(*constants, number))
            continue;
        for (const uint32_t member : {number, number + 1})
            TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::HULL_CONSTANT, 1,
                                                   member < g_cFile7RegisterCount ? map.GetFile7Register(member) : 0, member, 0));
    }
    TARN_TRY(DeclareLayoutPayloadRegisters(&Hull()));

    if (!PullsInputs())
    {
        const CShaderInputDecl* inputs = GetHullInputSignature(Hull());
        const bool clamps = IsOpenGL();
        bool declares = false;
        uint32_t input = 0;
        for (uint32_t vertex = 0; HasDeclarations(inputs) && vertex < vertices; ++vertex)
        {
            // Inputs are single registers here, not pairs, because the thread handles only one
            // patch. The running number advances over undeclared inputs too: with a highest input
            // of 2, input 2 of vertex 1 is number 5 even if the signature has gaps.
            for (uint32_t number = 0; number <= inputs->GetMaxNumber(); ++number, ++input)
            {
                if (!inputs->IsDeclared(number))
                    continue;
                // OpenGL may read more control points than the map has inputs for: they take its last register.
                uint32_t taken = input;
                // With 32 registers in the map, input 40 takes register 31, while the declaration
                // below still carries the number 40. The test for a zero count keeps the
                // subtraction from wrapping.
                if (clamps && map.GetFile2Count() != 0 && taken >= map.GetFile2Count())
                    taken = map.GetFile2Count() - 1;
                declares = true;
                TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::HULL_VEC4_PATCH_INPUT, 1, map.GetFile2Register(taken),
                                                       vertex, input));
            }
        }
        if (declares)
        {
            // The block of run-time reads spans every register that the thread is sent, the signature's gaps included;
            // each control point's inputs start on a whole register.
            const uint32_t count = (vertices - 1) * GetHullInputRegisterCount(Hull()) + inputs->GetMaxNumber() + 1;
            // The last control point is not padded. If each point takes 4 registers and the
            // highest input is 2, 3 points span 2 * 4 + 3 = 11 registers. At least one vertex
            // exists here, since an input was declared, so the subtraction of one above cannot
            // wrap.
            map.SetInputBlockCount(count);
            TARN_TRY(
                map.CreateRegisterDeclaration(PAYLOAD_USAGE::HULL_VEC4_PATCH_INPUT, count, map.GetInputBlockRegister(), 0, 0));
        }
    }
    if (!ReturnsHeader())
        return ErrorCode::Ok();
    // One register for each row of the patch header; the epilogue fills them in the same order.
    for (uint32_t half = 0; half < CVec4RegisterMapHull::HEADER_RETURN_REGISTERS; ++half)
        TARN_TRY(
            map.CreateRegisterDeclaration(PAYLOAD_USAGE::HULL_VEC4_HEADER_RETURN, 1, map.GetHeaderReturnRegister(half), half, 0));
    return ErrorCode::Ok();
}

ErrorCode CHullPatchConstantVec4Translator::LoadStageInputSource(uint8_t flags, const CShaderInstruction& instruction,
                                                                 uint32_t source, CIRInstructionList& block)
{
    using enum IL_REGISTER_TYPE;
    return LoadPulledInput(flags, instruction, source, {TEMPORARY, INPUT, CONSTANT_REGISTER}, block);
}

// ---- The prologue

void CHullPatchConstantVec4Translator::MapTessellationFactorUsage()
{
    // A fork or join phase writes the factors as its own outputs, so its output declarations are
    // searched, where the control-point translator has to use a separate set of patch outputs.
    CHullShaderVec4Translator::MapTessellationFactorUsage(Phase().GetOutputDeclarations());
}

ErrorCode CHullPatchConstantVec4Translator::PreparePulledInputHeader(CIRInstructionList& block)
{
    CVec4RegisterMapHull& map = HullMap();
    const uint32_t header = map.GetInputReadHeaderRegister();
    // Both halves are copied, hence the raised width and the two rows. The field set afterwards
    // puts 0xFF in bits 8 to 15 of dword 5, clears the bits above and keeps the low byte.
    TARN_TRY(Ir(block).Width(g_cStageVec4Width).Rows(2).Copy(IRRegister(header), IRRegister(map.GetPayloadHeaderRegister())));
    return SetHeaderField(
        header, {.value = 0xFF, .dword = g_cEnableDword, .firstBit = 8, .bitCount = 24, .dispatch = VEC4_DISPATCH::SINGLE},
        nullptr, block);
}

// The order is tied to the payload header. The message header, the header for pulled inputs, the
// two halves and the saved copy are all taken from it before its dword 2 is cleared near the end;
// a copy moved below that point would lose the instance.
ErrorCode CHullPatchConstantVec4Translator::EmitPrologue(CIRInstructionList& block)
{
    CVec4RegisterMapHull& map = HullMap();
    CHullPatchConstantPhase& phase = PatchConstantPhase();
    const CShaderOutputDecl* outputs = phase.GetOutputDeclarations();
    const uint32_t header = map.GetPayloadHeaderRegister();
    if (block.Id() == UINT32_MAX)
        block.SetId(static_cast<uint32_t>(-3));
    const CIRBuilder ir = Ir(block);
    const CIRBuilder wide = ir.Width(g_cStageVec4Width).Rows(2);

    // Has to run before the epilogue, which takes the row masks and the factor registers from
    // m_factors.
    MapTessellationFactorUsage();
    TARN_TRY(GetVec4Translator().EmitDenormModeSetup(phase, block));
    // The register handed to EmitOutputDefaults is also the source of both patch header rows
    // below, so that call has to come before the two copies.
    const uint32_t defaults = map.GetDefaultValueRegister();
    TARN_TRY(EmitOutputDefaults(outputs, defaults, block));
    TARN_TRY(wide.Copy(IRRegister(map.GetHeaderRegister(CVec4RegisterMapHull::URB_HEADER)), IRRegister(header)));
    if (PullsInputs())
        TARN_TRY(PreparePulledInputHeader(block));
    TARN_TRY(ir.Copy(IRRegister(map.GetPatchHeaderRow1Register()), IRRegister(defaults)));
    TARN_TRY(ir.Copy(IRRegister(map.GetPatchHeaderRow0Register()), IRRegister(defaults)));

    // The payload header's two halves.
    const uint32_t lower = map.NewRegister();
    const uint32_t upper = map.NewRegister();
    // At the patch width an instruction reaches one half of the header, so it is split; the
    // primitive ID and the instance are then read from the lower half.
    TARN_TRY(ir.Rows(2).Split(SPLIT_HALVES, {IRRegister(lower), IRRegister(upper)}, IRRegister(header), 1));
    if (phase.GetProgramData().declaresPrimitiveId)
        TARN_TRY(ir.Vec4Alu(VEC4_MOV, IRRegister(map.GetVec4File10Register()).Typed(IR_TYPE::F32),
                            {IRRegister(lower).Channels(g_cYyyy)}));
    const uint32_t instance = map.GetAuxRegisterA();
    // The shift brings the instance down to bit 0: on platforms other than LoomA, instance 3 is
    // 0x60000 in dword 2, and the shift by 17 gives 3. The control-point program shifts by one
    // less to get twice the number. The mask 0x7F then drops the bits above the instance.
    const uint32_t shift = GetPlatform().renderCoreFamily == RENDER_CORE_FAMILY::LOOM_A ? 16 : 17;
    // The instance lies in dword 2 of the header, beside the primitive ID in dword 1.
    TARN_TRY(ir.Vec4Alu(VEC4_SHR, IRRegister(instance), {IRRegister(lower).Channels(g_cZzzz), IRImmediate(shift)}));
    TARN_TRY(ir.Vec4Alu(VEC4_AND, IRRegister(instance), {IRRegister(instance), IRImmediate(0x7Fu)}));
    // The driver runs a phase on the threads whose instance lies from the phase's first instance on, so the phase counts
    // its own instances from there.
    const uint32_t firstInstance = phase.GetPhaseData().firstInstance;
    // The subtraction is written as an addition of the two's complement. With a first instance of
    // 4 the constant is 0xFFFFFFFC, and thread instance 6 becomes 2 for the phase.
    if (firstInstance != 0)
        TARN_TRY(ir.Vec4Alu(VEC4_ADD_I32, IRRegister(instance), {IRRegister(instance), IRImmediate(0u - firstInstance)}));
    // Must stay ahead of the next step, which clears dword 2 of the header; the epilogue restores
    // the full header from this copy.
    TARN_TRY(wide.Copy(IRRegister(map.GetSavedHeaderRegister()), IRRegister(header)));
    TARN_TRY(SetHeaderField(header, {.value = 0, .dword = 2, .dispatch = VEC4_DISPATCH::SINGLE}, nullptr, block));
    TARN_TRY(EmitCallStackSetup(block));

    return EmitOutputCompactionTable(block, outputs, [&] {
        const uint32_t pair = map.GetOutputIndexPair();
        return std::array{pair, pair + 1};
    });
}

// ---- The epilogue and the URB writes

ErrorCode CHullPatchConstantVec4Translator::PrepareUrbHeader(uint32_t enables, uint32_t offset, CIRInstructionList& block,
                                                             std::optional<uint32_t> index)
{
    CVec4RegisterMapHull& map = HullMap();
    const uint32_t first = map.GetHeaderRegister(CVec4RegisterMapHull::URB_HEADER);
    const uint32_t second = map.GetHeaderRegister(CVec4RegisterMapHull::URB_HEADER_SECOND_HALF);
    const CIRBuilder ir = Ir(block);
    // The enables lie in the second half and the offset in the first, so the header is split,
    // patched and joined again. The joined value goes back into the register it came from, so
    // callers pass the same header to each message and call this before it.
    TARN_TRY(ir.Rows(2).Split(SPLIT_HALVES, {IRRegister(first), IRRegister(second)}, IRRegister(first), 1));
    // The old enables are cleared before the new ones are set. With the OR alone, enables of
    // 0x3300 from one message would remain when the next asks for 0x100, and the message would
    // write channels that it has no data for.
    TARN_TRY(ir.Vec4Alu(VEC4_AND, IRRegister(second).Channels(g_cY),
                        {IRRegister(second).Channels(g_cYyyy), IRImmediate(g_cKeepHandleBits)}));
    TARN_TRY(
        ir.Vec4Alu(VEC4_OR, IRRegister(second).Channels(g_cY), {IRRegister(second).Channels(g_cYyyy), IRImmediate(enables)}));
    // The row offset goes into channel w. For a relative access the run-time index is added to it,
    // so index 2 with an offset of 3 addresses row 5.
    if (index)
        TARN_TRY(ir.Vec4Alu(VEC4_ADD_I32, IRRegister(first).Channels(g_cW), {IRRegister(*index), IRImmediate(offset)}));
    else
        TARN_TRY(ir.Vec4Alu(VEC4_MOV, IRRegister(first).Channels(g_cW), {IRImmediate(offset)}));
    return ir.Combine(COMBINE, IRRegister(first), {IRRegister(first), IRRegister(second)}, 1);
}

// The outputs go out first and the patch header last, because its message releases the handle of
// the entry. The payload header is then restored, and where the header is returned the factor rows
// are moved into the payload registers after that.
ErrorCode CHullPatchConstantVec4Translator::EmitEpilogue(CIRInstructionList& block)
{
    CVec4RegisterMapHull& map = HullMap();
    TARN_TRY(WritePatchConstantOutputs(block));
    TARN_TRY(GatherTessellationFactors(block));
    if (!ReturnsHeader())
    {
        // Only channels that hold a factor of this phase are enabled, so header words written by
        // other phases stay as they are. The second row's mask takes the upper nibble: masks 0xC
        // and 0x3 for the two rows give 0x3C00.
        TARN_TRY(PrepareUrbHeader((m_factors.secondRowMask << 4 | m_factors.firstRowMask) << 8, 0, block));
        TARN_TRY(WritePatchHeader(block));
    }
    TARN_TRY(Ir(block)
                 .Width(g_cStageVec4Width)
                 .Rows(2)
                 .Copy(IRRegister(map.GetPayloadHeaderRegister()), IRRegister(map.GetSavedHeaderRegister())));
    TARN_TRY(KeepPayloadAlive(block));
    if (!ReturnsHeader())
        return ErrorCode::Ok();
    const uint32_t masks[] = {m_factors.firstRowMask, m_factors.secondRowMask};
    const uint32_t rows[] = {map.GetPatchHeaderRow0Register(), map.GetPatchHeaderRow1Register()};
    for (uint32_t half = 0; half < 2; ++half)
    {
        // A row without factors is not moved, so its return register is left alone.
        if (masks[half] == 0)
            continue;
        TARN_TRY(EmitHullMove(VEC4_HULL_WRITE_FIXED_REGISTER, GetExecutionWidth(), {},
                              {IRRegister(map.GetHeaderReturnRegister(half)), IRRegister(rows[half]), IRImmediate(masks[half])},
                              block));
    }
    return ErrorCode::Ok();
}

// Works in two passes. The first joins runs of neighbouring outputs with equal masks into blocks,
// and the second writes what is left one register at a time. An output that cannot join a block is
// therefore still written, only with its own message.
ErrorCode CHullPatchConstantVec4Translator::WritePatchConstantOutputs(CIRInstructionList& block)
{
    const CShaderOutputDecl* outputs = Phase().GetOutputDeclarations();
    if (!HasDeclarations(outputs))
        return ErrorCode::Ok();
    const uint32_t highest = outputs->GetMaxNumber();
    const auto mask = [&](uint32_t number) { return static_cast<uint32_t>(outputs->GetMask(number)); };
    std::vector<bool> written(highest + 1, false);
    for (uint32_t start = 0; start < highest;)
    {
        // A block starts on an even register and holds at least two, since each URB row takes a
        // pair. The loop stops below the highest number, so start + 1 stays within the declared
        // range.
        const bool starts =
            start % 2 == 0 && outputs->IsDeclared(start) && outputs->IsDeclared(start + 1) && mask(start + 1) == mask(start);
        if (!starts)
        {
            ++start;
            continue;
        }
        uint32_t end = start + 1;
        // With outputs 0 to 4 alike and room in the block, the end grows to 4 and is then cut back
        // to 3. Registers 0 to 3 go out together, and output 4 is left for the second pass.
        while (end < highest && end + 1 < start + g_cMaxBlockRegisters && outputs->IsDeclared(end + 1) &&
               mask(end + 1) == mask(start))
            ++end;
        // A block ends on an odd register.
        if (end % 2 == 0)
            --end;
        // Marked so that the second pass does not send these registers again.
        for (uint32_t number = start; number <= end; ++number)
            written[number] = true;
        TARN_TRY(WriteOutputBlock(block, start, end));
        start = end + 1;
    }
    for (const uint32_t number : DeclaredNumbers(outputs))
    {
        if (!written[number])
            TARN_TRY(WriteOutputRegister(block, number));
    }
    return ErrorCode::Ok();
}

ErrorCode CHullPatchConstantVec4Translator::LoadOutputToOperandRegister(CIRInstructionList& block, uint32_t number,
                                                                        uint32_t operand)
{
    CVec4RegisterMapHull& map = HullMap();
    // Messages and factor moves take their data from the operand bank, so the output register
    // itself stays unchanged and can be loaded again, as GatherTessellationFactors does after the
    // writes.
    return Ir(block).Copy(IRRegister(map.GetBankRegister(0, operand)), IRRegister(map.GetThirdTableRegister(number)));
}

ErrorCode CHullPatchConstantVec4Translator::WriteOutputBlock(CIRInstructionList& block, uint32_t first, uint32_t last)
{
    CVec4RegisterMapHull& map = HullMap();
    const CShaderOutputDecl* outputs = Phase().GetOutputDeclarations();
    // The offset counts URB rows of two outputs each, after the patch header: a block that starts
    // at output 4 goes to row (4 + 2) / 2 = 3. The division is exact because blocks start on even
    // numbers. The mask of the first register stands for the whole block.
    TARN_TRY(PrepareUrbHeader(PairEnables(static_cast<uint32_t>(outputs->GetMask(first))), (first + 2) / 2, block));
    std::array<uint32_t, g_cMaxBlockRegisters> data = {};
    uint32_t count = 0;
    for (uint32_t number = first; number <= last && count < data.size(); ++number)
    {
        TARN_TRY(LoadOutputToOperandRegister(block, number, number));
        data[count++] = map.GetBankRegister(0, number);
    }
    return EmitUrbMessage(VEC4_URB_WRITE, Urb(0, true), IRRegister(map.GetHeaderRegister(CVec4RegisterMapHull::URB_HEADER)),
                          std::span(data.data(), count), {}, block);
}

// Writes one output with its own mask. The offset of this message counts single rows, not pairs,
// so output 3 goes to row 3 + 2 = 5. An undeclared number writes nothing and is not an error.
ErrorCode CHullPatchConstantVec4Translator::WriteOutputRegister(CIRInstructionList& block, uint32_t number)
{
    CVec4RegisterMapHull& map = HullMap();
    const CShaderOutputDecl* outputs = Phase().GetOutputDeclarations();
    if (!outputs || !outputs->IsDeclared(number))
        return ErrorCode::Ok();
    TARN_TRY(PrepareUrbHeader(Enables(static_cast<uint32_t>(outputs->GetMask(number))), number + 2, block));
    TARN_TRY(LoadOutputToOperandRegister(block, number, number));
    const uint32_t data[] = {map.GetBankRegister(0, number)};
    return EmitUrbMessage(VEC4_URB_WRITE_SINGLE, Urb(0, true),
                          IRRegister(map.GetHeaderRegister(CVec4RegisterMapHull::URB_HEADER)), data, {}, block);
}

// Collects this phase's factors in the header rows, clamps them where a workaround asks for it and
// checks them if this phase is the one chosen to do so. The values come straight from the thread's
// own output registers; only factors of other phases are read from the URB.
ErrorCode CHullPatchConstantVec4Translator::GatherTessellationFactors(CIRInstructionList& block)
{
    std::vector<bool> loaded;
    for (uint32_t dword = 0; dword < SPatchHeaderSources::g_cDwords; ++dword)
    {
        const uint32_t number = m_factors.registers[dword];
        if (number == SPatchHeaderSources::g_cNone)
            continue;
        if (number >= loaded.size())
            loaded.resize(number + 1, false);
        // Factors that share a register need only one load. The vector grows with the highest
        // register seen so far, so register numbers need no fixed limit.
        if (loaded[number])
            continue;
        loaded[number] = true;
        TARN_TRY(LoadOutputToOperandRegister(block, number, number));
    }
    TARN_TRY(MoveFactorsIntoHeader(false, IR_TYPE::F32, block));
    const SHullShaderData& hull = Hull().GetHullData();
    const auto domain = static_cast<uint32_t>(hull.domain);
    const auto partitioning = static_cast<uint32_t>(hull.partitioning);
    if (GetWorkarounds().Has(WORKAROUND::ADJUST_INSIDE_TESS_FACTORS) && m_factors.HasAllFactors() && domain == 0 &&
        partitioning == 0)
        TARN_TRY(ClampTessFactors(block));
    if (!GetWorkarounds().Has(WORKAROUND::CHECK_TESS_FACTORS))
        return ErrorCode::Ok();
    // Where other phases write some of the factors, the last of the phases checks them all and the others leave it.
    const SFactorCheckPlan plan = PlanFactorChecks(Hull(), GetWorkarounds());
    if (!plan.Checks(PatchConstantPhase()))
        return ErrorCode::Ok();
    // The check works on complete header rows, so the factors of earlier phases have to be added
    // before it runs.
    TARN_TRY(ReadBackFactors(plan, block));
    return CheckTessFactors(domain, partitioning, block);
}

ErrorCode CHullPatchConstantVec4Translator::ReadBackFactors(const SFactorCheckPlan& plan, CIRInstructionList& block)
{
    // The factors of the earlier phases lie among the patch-constant outputs in the URB. They go into the header rows for
    // the checks alone: the header words stay unmarked, as the phases that wrote them wrote them there. The operand
    // registers are free again once the phase's own factors are in the header.
    CVec4RegisterMapHull& map = HullMap();
    for (uint32_t dword = SPatchHeaderSources::g_cFirstFactor; dword < SPatchHeaderSources::g_cDwords; ++dword)
    {
        // A factor that this phase writes itself is already in the header row, and reading it back
        // would replace it with the value in the URB.
        if (!plan.ReadsBack(PatchConstantPhase(), dword) || m_factors.registers[dword] != SPatchHeaderSources::g_cNone)
            continue;
        const uint32_t number = plan.registers[dword];
        // Factors that share a register are served by one read, made at the register's first
        // position.
        if (plan.FirstPositionOfRegister(dword) == dword)
            TARN_TRY(ReadUrbRow(false, number + g_cHeaderRows, number, 0, block));
        // Dwords 0 to 3 belong to the first row and 4 to 7 to the second, with the channel in the
        // low two bits: dword 6 is channel 2 of the second row, mask 0x4.
        const uint32_t row = dword < 4 ? map.GetPatchHeaderRow0Register() : map.GetPatchHeaderRow1Register();
        TARN_TRY(
            Ir(block).Vec4Alu(VEC4_MOV, IRRegister(row).Typed(IR_TYPE::F32).Channels(static_cast<uint8_t>(1u << (dword & 3))),
                              {IRRegister(map.GetBankRegister(0, number)).Channels(ReplicatedSwizzle(plan.channels[dword]))}));
    }
    return ErrorCode::Ok();
}

ErrorCode CHullPatchConstantVec4Translator::WritePatchHeader(CIRInstructionList& block)
{
    CVec4RegisterMapHull& map = HullMap();
    const uint32_t rows[] = {map.GetPatchHeaderRow0Register(), map.GetPatchHeaderRow1Register()};
    SUrbSettings settings = Urb(0, false);
    // The entry's handle is given up with this message, so no URB access of the thread may follow
    // it; the epilogue therefore sends it after the outputs and after any factors are read back.
    settings.releasesHandle = true;
    return EmitUrbMessage(VEC4_URB_WRITE, settings, IRRegister(map.GetHeaderRegister(CVec4RegisterMapHull::URB_HEADER)), rows, {},
                          block);
}

// ---- The URB reads of the vec4 path

ErrorCode CHullPatchConstantVec4Translator::ReadUrbRow(bool isRelative, uint32_t offset, uint32_t destination, uint32_t index,
                                                       CIRInstructionList& block)
{
    CVec4RegisterMapHull& map = HullMap();
    const uint32_t header = map.GetHeaderRegister(CVec4RegisterMapHull::URB_HEADER);
    // A relative read finds its run-time index in the operand register of its source.
    const std::optional<uint32_t> relativeIndex =
        isRelative ? std::optional<uint32_t>(map.GetBankRegister(0, index)) : std::nullopt;
    // The offset counts single vec4 rows and all four channels are enabled. This changes the
    // shared message header, so a later message has to prepare it anew.
    TARN_TRY(PrepareUrbHeader(g_cRowEnables, offset, block, relativeIndex));
    CRefPtr<CIRUrbInstruction> read;
    TARN_TRY(CreateUrbInstruction(read, block.Pool(), VEC4_URB_READ, GetPlatform(), GetExecutionWidth(), 1, 2, Urb(0, true)));
    read->SetNoMask();
    read->Source(0).SetRegister(header);
    // The row lands in the operand bank, while the header register is both the source and the
    // second, last destination. The next PrepareUrbHeader thus works on what the read leaves
    // there.
    read->SetDestinationRegister(0, map.GetBankRegister(0, destination));
    read->SetDestinationRegister(1, header);
    read->SetLastDestinationRegister(header);
    return block.AppendInstruction(std::move(read));
}

ErrorCode CHullPatchConstantVec4Translator::ReadPatchConstantRow(bool isRelative, uint32_t offset, uint32_t destination,
                                                                 uint32_t index, CIRInstructionList& block)
{
    // The offset is passed on as it is, so the caller must already have counted the two header
    // rows; ReadControlPointOutputRow adds them itself.
    return ReadUrbRow(isRelative, offset, destination, index, block);
}

ErrorCode CHullPatchConstantVec4Translator::ReadControlPointOutputRow(bool isRelative, uint32_t row, uint32_t destination,
                                                                      uint32_t index, CIRInstructionList& block)
{
    const CShaderOutputDecl* constants = Hull().GetPatchConstantSignature();
    // Control points start on an even row, so an odd number of constant rows is rounded up: with 5
    // the first control point row is 2 + 5 + 1 = 8. That is URB row 4 of two vec4 each, where the
    // control-point program begins to write.
    const uint32_t patchRows = CountUpToHighest(constants);
    return ReadUrbRow(isRelative, row + 2 + patchRows + (patchRows & 1), destination, index, block);
}

// ---- The factory

ErrorCode CreateHullPatchConstantVec4Translator(CRefPtr<CHullPatchConstantVec4Translator>& made,
                                                const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform,
                                                CHullPatchConstantPhase& phase, const SHullShaderKey* key,
                                                CVec4RegisterMapHull& registerMap, bool pullsInputs, bool isSingleInstance)
{
    // Cleared before the family check, so a failed check leaves the caller with null and not an
    // earlier translator.
    made = nullptr;
    TARN_TRY(CheckHullVec4Family(platform));
    return MakeInitialized<CHullPatchConstantVec4Translator>(made, workarounds, platform, phase, key, registerMap, pullsInputs,
                                                             isSingleInstance);
}

} // namespace TARN
