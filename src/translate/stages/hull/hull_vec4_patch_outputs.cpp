// The patch outputs (file 34) that OpenGL control-point programs write and read back. They stay in registers and reach the
// patch entry at the flush points: before an instruction that addresses them at a run-time index, before flow control and
// barriers, and at the program's end.
//
// Several threads that share a patch keep their own writes in bank A and read the others' from the URB. A thread that runs
// every control point writes bank B and commits it to bank A at each flush, for the lanes that the compare flag enables;
// the URB is written once, at the end.
#include "compiler/shader/stages/hull_shader.h"
#include "il/instruction_list.h"
#include "il/output_decl.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "ir/kinds/grouping/combine_instruction.h"
#include "ir/kinds/grouping/split_instruction.h"
#include "ir/kinds/stage/register_array_instruction.h"
#include "translate/stages/hull/hull_vec4_translator.h"
#include "translate/vec4/vec4_operand_layer.h"

#include <tarn/shader_instruction.h>

namespace TARN
{

using enum IR_OPCODE;

namespace
{

/// A run write carries at most 14 registers.
constexpr uint32_t g_cMaxRunLength = 14;

/// Flow control, the barrier and the program's end, where the other threads may read what was written.
bool IsPatchOutputFlushOpcode(IL_OPCODE opcode)
{
    const auto value = static_cast<uint32_t>(opcode);
    const bool isFlow =
        (value >= static_cast<uint32_t>(IL_OPCODE::IF_CMP_F32) && value <= static_cast<uint32_t>(IL_OPCODE::END_IF)) ||
        (value >= static_cast<uint32_t>(IL_OPCODE::LOOP) && value <= static_cast<uint32_t>(IL_OPCODE::RETURN_BODY_IF));
    return isFlow || opcode == IL_OPCODE::SYNC || opcode == IL_OPCODE::END;
}

} // namespace

void CHullControlPointVec4Translator::ClearPatchOutputMasks()
{
    m_patchOutputMasks.fill(0);
    m_hasPendingPatchOutputs = false;
}

ErrorCode CHullControlPointVec4Translator::TrackPatchOutputWrites(CIRInstructionList& block, const CShaderInstructionList& list,
                                                                  uint32_t index, bool isAfter)
{
    const CShaderInstruction* il = nullptr;
    TARN_TRY(list.GetInstructionAt(index, il));
    const bool isFlushOpcode = IsPatchOutputFlushOpcode(il->GetOpcode());
    bool isFlushPoint = false;
    if (!isAfter)
    {
        if (!m_hasPendingPatchOutputs)
            return ErrorCode::Ok();
        // Flow control and the barrier flush before they run, while every lane that wrote is still enabled: after a break,
        // a return or a branch that some lanes do not take, those lanes would never write what they left pending.
        isFlushPoint = isFlushOpcode;
        for (uint32_t source = 0; !isFlushOpcode && source < il->GetNumSources(); ++source)
        {
            const SShaderSourceRegisterToken& token = il->GetSourceRegister(source);
            isFlushPoint |= token.type == IL_REGISTER_TYPE::OUTPUT_PATCH_CONSTANT && token.hasIndirectRegister;
        }
        for (uint32_t destination = 0; !isFlushOpcode && destination < il->GetNumDestinations(); ++destination)
        {
            const SShaderDestinationRegisterToken& token = il->GetDestinationRegister(destination);
            isFlushPoint |= token.type == IL_REGISTER_TYPE::OUTPUT_PATCH_CONSTANT && token.hasIndirectRegister;
        }
    }
    else
    {
        const CShaderOutputDecl* outputs = PatchOutputs();
        for (uint32_t destination = 0; !isFlushOpcode && destination < il->GetNumDestinations(); ++destination)
        {
            const SShaderDestinationRegisterToken& token = il->GetDestinationRegister(destination);
            if (token.type != IL_REGISTER_TYPE::OUTPUT_PATCH_CONSTANT || token.hasIndirectRegister ||
                !(outputs && outputs->IsDeclared(token.number)))
                continue;
            const uint32_t number =
                token.number +
                (token.hasIndirectOffset ? static_cast<uint32_t>(il->GetDestinationIndirectOffset(destination)) : 0u);
            if (number < g_cMaxPatchOutputs)
                m_patchOutputMasks[number] |= static_cast<uint8_t>(token.writeMask);
            m_hasPendingPatchOutputs = true;
        }
        isFlushPoint = index + 1 == list.GetCount();
    }
    if (!isFlushPoint || !m_hasPendingPatchOutputs)
        return ErrorCode::Ok();
    return IsSingleInstance() ? CommitPatchOutputs(block) : FlushPatchOutputs(block);
}

ErrorCode CHullControlPointVec4Translator::FlushPatchOutputs(CIRInstructionList& block)
{
    const CShaderOutputDecl* outputs = PatchOutputs();
    const uint32_t highest = HasDeclarations(outputs) ? std::min(outputs->GetMaxNumber(), g_cMaxPatchOutputs - 1) : 0;
    uint64_t done = 0;
    for (uint32_t start = 0; start < highest;)
    {
        const uint8_t mask = m_patchOutputMasks[start];
        if (start % 2 != 0 || mask == 0 || m_patchOutputMasks[start + 1] != mask)
        {
            ++start;
            continue;
        }
        uint32_t end = start + 1;
        while (end < highest && end + 1 < start + g_cMaxRunLength && m_patchOutputMasks[end + 1] == mask)
            ++end;
        // A run ends on an odd register.
        if (end % 2 == 0)
            --end;
        for (uint32_t number = start; number <= end; ++number)
            done |= uint64_t{1} << number;
        TARN_TRY(WritePatchOutputRun(block, start, end, mask));
        start = end + 1;
    }
    for (uint32_t number = 0; number <= highest; ++number)
    {
        if ((done >> number & 1) == 0 && m_patchOutputMasks[number] != 0)
            TARN_TRY(WritePatchOutputRegister(block, number, m_patchOutputMasks[number], false, 0));
    }
    ClearPatchOutputMasks();
    return ErrorCode::Ok();
}

ErrorCode CHullControlPointVec4Translator::CommitPatchOutputs(CIRInstructionList& block)
{
    CVec4RegisterMapHull& map = HullMap();
    const CShaderOutputDecl* outputs = PatchOutputs();
    const uint32_t highest = HasDeclarations(outputs) ? std::min(outputs->GetMaxNumber(), g_cMaxPatchOutputs - 1) : 0;
    for (uint32_t number = 0; number <= highest; ++number)
    {
        if (m_patchOutputMasks[number] == 0)
            continue;
        // The move sets the compare flag itself, to the lanes that run, and takes the half they lie in.
        CRefPtr<CIRDataMovementInstructionLoomA> move;
        TARN_TRY(Ir(block).NoMask().Move(SELECT_ENABLED_HALF,
                                         {IRRegister(map.GetPatchOutputRegister(number, false)), IRFlag(map.GetFlagRegister(0))},
                                         {IRRegister(map.GetPatchOutputRegister(number, true))}, &move));
    }
    ClearPatchOutputMasks();
    return ErrorCode::Ok();
}

ErrorCode CHullControlPointVec4Translator::WritePatchOutputRun(CIRInstructionList& block, uint32_t first, uint32_t last,
                                                               uint8_t mask)
{
    CVec4RegisterMapHull& map = HullMap();
    TARN_TRY(SetChannelEnables(mask, block));
    std::array<uint32_t, g_cMaxRunLength> data = {};
    uint32_t count = 0;
    for (uint32_t number = first; number <= last && count < data.size(); ++number)
        data[count++] = map.GetPatchOutputRegister(number, false);
    return EmitUrbMessage(VEC4_URB_WRITE, Urb(first / 2 + 1, false),
                          IRRegister(map.GetHeaderRegister(CVec4RegisterMapHull::URB_HEADER)), std::span(data.data(), count), {},
                          block);
}

ErrorCode CHullControlPointVec4Translator::WritePatchOutputRegister(CIRInstructionList& block, uint32_t number, uint8_t mask,
                                                                    bool isRelative, uint32_t row)
{
    CVec4RegisterMapHull& map = HullMap();
    const uint32_t header = map.GetHeaderRegister(CVec4RegisterMapHull::URB_HEADER);
    const uint32_t value = map.GetGridRegister(row, 0);
    TARN_TRY(SetChannelEnables(mask, block));
    if (isRelative)
    {
        // The index becomes the per-slot offset of both halves.
        const CIRSource index = IRRegister(map.GetBankRegister(0, 0)).Channels(g_cXxxx);
        const auto dispatch = static_cast<VEC4_DISPATCH>(GetStageCode());
        TARN_TRY(SetHeaderField(header, {.dword = 3, .dispatch = dispatch}, &index, block));
        TARN_TRY(SetHeaderField(header, {.dword = 4, .dispatch = dispatch, .fromUpperHalf = true}, &index, block));
    }
    if (!isRelative || IsSingleInstance())
        TARN_TRY(Ir(block).Copy(IRRegister(value), IRRegister(map.GetPatchOutputRegister(number, false))));
    // A single register, written through its own row offset.
    const uint32_t data[] = {value};
    return EmitUrbMessage(VEC4_URB_WRITE_SINGLE, Urb(number + 2, isRelative), IRRegister(header), data, {}, block);
}

ErrorCode CHullControlPointVec4Translator::WritePatchOutput(uint32_t number, bool isRelative, uint8_t mask, uint32_t row,
                                                            uint8_t flags, CIRInstructionList& block)
{
    CVec4RegisterMapHull& map = HullMap();
    const uint32_t value = map.GetGridRegister(row, 0);
    if (!isRelative)
    {
        CRefPtr<CIRDataMovementInstructionLoomA> move;
        TARN_TRY(Ir(block).Copy(IRRegister(map.GetPatchOutputRegister(number, IsSingleInstance())), IRRegister(value), &move));
        ApplyFlags(*move, flags);
        return ErrorCode::Ok();
    }
    if (!IsSingleInstance())
        return WritePatchOutputRegister(block, number, mask, true, row);

    // The registers from `number` to the last declared one, as one run that the index writes into. The combine and the
    // insert take the caller's flags, and run on every lane: a disabled instance's insert writes its scratch register.
    const auto runFlags = static_cast<uint8_t>(flags | static_cast<uint8_t>(INSTRUCTION_FLAG::NO_MASK));
    CWordArray run;
    TARN_TRY(CollectPatchOutputRun(number, run));
    const uint32_t count = run.Size();
    const uint32_t base = run[0];
    CRefPtr<CIRCombineInstruction> combined;
    TARN_TRY(CreateCombineInstruction(combined, block.Pool(), COMBINE, GetPlatform(), GetExecutionWidth(), 1, count));
    combined->SetDestinationRegister(0, base);
    for (uint32_t index = 0; index < count; ++index)
        combined->Source(index).SetRegister(run[index]);
    ApplyFlags(*combined, runFlags);
    TARN_TRY(block.AppendInstruction(std::move(combined)));

    CRefPtr<CIRRegisterArrayInstruction> insert;
    TARN_TRY(
        CreateRegisterArrayInstruction(insert, block.Pool(), VEC4_ARRAY_WRITE_BOTH, GetStageCode(), g_cStageVec4Width, count));
    insert->SetDestinationRegister(0, base);
    if (insert->GetDestinationCount() > 1)
        insert->SetDestinationRegister(1, map.GetBankRegister(0, 1));
    TARN_TRY(CIRSource(IRRegister(base)).Fill(*insert, 0));
    TARN_TRY(CIRSource(IRRegister(map.GetBankRegister(0, 0)).Channels(g_cXxxx)).Fill(*insert, 1));
    TARN_TRY(CIRSource(IRRegister(value)).Fill(*insert, 2));
    TARN_TRY(CIRSource(IRImmediate(0u)).Fill(*insert, 3));
    insert->Source(0).SetRegisterCount(count);
    ApplyFlags(*insert, runFlags);
    TARN_TRY(block.AppendInstruction(std::move(insert)));
    return SplitPatchOutputRun(block, run);
}

ErrorCode CHullControlPointVec4Translator::ReadPatchOutput(bool isDestinationRow, bool isRelative, uint32_t number,
                                                           uint32_t index, CIRInstructionList& block)
{
    CVec4RegisterMapHull& map = HullMap();
    const uint32_t target = isDestinationRow ? map.GetGridRegister(index, 0) : map.GetBankRegister(0, index);
    const uint8_t written = GetPatchOutputMask(number);
    if (!IsSingleInstance())
    {
        if (written != 0)
            return Ir(block).Copy(IRRegister(target), IRRegister(map.GetPatchOutputRegister(number, false)));
        // Another thread may have written it: read the patch entry.
        const uint32_t header = map.GetHeaderRegister(CVec4RegisterMapHull::URB_HEADER);
        TARN_TRY(SetChannelEnables(0xF, block));
        if (isRelative)
        {
            const CIRSource relative = IRRegister(target).Channels(g_cXxxx);
            const auto dispatch = static_cast<VEC4_DISPATCH>(GetStageCode());
            TARN_TRY(SetHeaderField(header, {.dword = 3, .dispatch = dispatch}, &relative, block));
            TARN_TRY(SetHeaderField(header, {.dword = 4, .dispatch = dispatch, .fromUpperHalf = true}, &relative, block));
        }
        const uint32_t result[] = {target};
        return EmitUrbMessage(VEC4_URB_READ, Urb(number + 2, isRelative), IRRegister(header), {}, result, block);
    }
    if (!isRelative)
        return Ir(block).Copy(IRRegister(target), IRRegister(map.GetPatchOutputRegister(number, written != 0)));

    CWordArray run;
    TARN_TRY(CollectPatchOutputRun(number, run));
    const uint32_t count = run.Size();
    const uint32_t base = run[0];
    if (count > 1)
    {
        CRefPtr<CIRCombineInstruction> combined;
        TARN_TRY(CreateCombineInstruction(combined, block.Pool(), COMBINE, GetPlatform(), GetExecutionWidth(), 1, count));
        combined->SetDestinationRegister(0, base);
        for (uint32_t offset = 0; offset < count; ++offset)
            combined->Source(offset).SetRegister(run[offset]);
        TARN_TRY(block.AppendInstruction(std::move(combined)));
    }
    CRefPtr<CIRRegisterArrayInstruction> extract;
    TARN_TRY(CreateRegisterArrayInstruction(extract, block.Pool(), VEC4_ARRAY_READ, GetStageCode(), GetExecutionWidth(), count));
    extract->SetDestinationRegister(0, target);
    TARN_TRY(CIRSource(IRRegister(base)).Fill(*extract, 0));
    TARN_TRY(CIRSource(IRRegister(target).Channels(g_cXxxx)).Fill(*extract, 1));
    TARN_TRY(CIRSource(IRImmediate(0u)).Fill(*extract, 2));
    extract->Source(0).SetRegisterCount(count);
    TARN_TRY(block.AppendInstruction(std::move(extract)));
    return SplitPatchOutputRun(block, run);
}

ErrorCode CHullControlPointVec4Translator::CollectPatchOutputRun(uint32_t number, CWordArray& run)
{
    CVec4RegisterMapHull& map = HullMap();
    const CShaderOutputDecl* outputs = PatchOutputs();
    const uint32_t highest = HasDeclarations(outputs) ? outputs->GetMaxNumber() : number;
    const uint32_t count = highest >= number ? highest - number + 1 : 1;
    TARN_TRY_ALLOC(run.Assign(count, 0));
    for (uint32_t offset = 0; offset < count; ++offset)
        run[offset] = map.GetPatchOutputRegister(number + offset, false);
    return ErrorCode::Ok();
}

ErrorCode CHullControlPointVec4Translator::SplitPatchOutputRun(CIRInstructionList& block, const CWordArray& run)
{
    const uint32_t count = run.Size();
    if (count == 1)
        return ErrorCode::Ok();
    CRefPtr<CIRSplitInstruction> split;
    TARN_TRY(CreateSplitInstruction(split, block.Pool(), SPLIT, GetPlatform(), GetExecutionWidth(), count, 1));
    split->Source(0).SetRegister(run[0]);
    for (uint32_t offset = 0; offset < count; ++offset)
        split->SetDestinationRegister(offset, run[offset]);
    return block.AppendInstruction(std::move(split));
}

ErrorCode CHullControlPointVec4Translator::ReadOutputRow(bool isRelative, uint32_t row, uint32_t index, CIRInstructionList& block)
{
    CVec4RegisterMapHull& map = HullMap();
    const CShaderOutputDecl* constants = Hull().GetPatchConstantSignature();
    const uint32_t patchRows = CountUpToHighest(constants);
    const uint32_t position = row + 2 + patchRows + (patchRows & 1);
    const uint32_t operand = map.GetBankRegister(0, index);
    if (isRelative)
        TARN_TRY(Ir(block).Vec4Alu(VEC4_ADD_I32, IRRegister(operand), {IRRegister(operand), IRImmediate(position)}));
    else
        TARN_TRY(Ir(block).Vec4Alu(VEC4_MOV, IRRegister(operand), {IRImmediate(position)}));
    TARN_TRY(PlaceHeaderOffsets(operand, block));
    const uint32_t result[] = {operand};
    return EmitUrbMessage(VEC4_URB_READ, Urb(0, true), IRRegister(map.GetHeaderRegister(CVec4RegisterMapHull::URB_HEADER)), {},
                          result, block);
}

} // namespace TARN
