// The patch outputs (file 34) that OpenGL control-point programs write and read back. They stay in registers and reach the
// patch entry at the flush points: before an instruction that addresses them at a run-time index, before flow control and
// barriers, and at the program's end.
//
// Each control point keeps its own writes in bank A and reads the others' from the URB, whether the threads that share a
// patch run one control point each or one thread runs every pair of them. A commit in registers would not do for the latter:
// a write in a branch that one half of the thread takes could reach the other half only through a merge that keeps that
// half's older value, and the URB is the one place that both halves see alike.
#include "compiler/shader/stages/hull_shader.h"
#include "il/instruction_list.h"
#include "il/output_decl.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "translate/stages/hull/hull_output_flush.h"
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
            if (token.type != IL_REGISTER_TYPE::OUTPUT_PATCH_CONSTANT || token.hasIndirectRegister)
                continue;
            // The write waits as the register that its constant offset reaches.
            const uint32_t number = ReachedDestinationRegister(*il, destination);
            if (!(outputs && outputs->IsDeclared(number)))
                continue;
            if (number < g_cMaxPatchOutputs)
                m_patchOutputMasks[number] |= static_cast<uint8_t>(token.writeMask);
            m_hasPendingPatchOutputs = true;
        }
        isFlushPoint = index + 1 == list.GetCount();
    }
    if (!isFlushPoint || !m_hasPendingPatchOutputs)
        return ErrorCode::Ok();
    return FlushPatchOutputs(block);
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
    if (!isRelative)
        TARN_TRY(Ir(block).Copy(IRRegister(value), IRRegister(map.GetPatchOutputRegister(number, false))));
    // A single register, written through its own row offset.
    const uint32_t data[] = {value};
    return EmitUrbMessage(VEC4_URB_WRITE_SINGLE, Urb(number + 2, isRelative), IRRegister(header), data, {}, block);
}

ErrorCode CHullControlPointVec4Translator::WritePatchOutput(uint32_t number, bool isRelative, uint8_t mask, uint32_t row,
                                                            uint8_t flags, CIRInstructionList& block)
{
    if (isRelative)
        return WritePatchOutputRegister(block, number, mask, true, row);
    CVec4RegisterMapHull& map = HullMap();
    CRefPtr<CIRDataMovementInstructionLoomA> move;
    TARN_TRY(
        Ir(block).Copy(IRRegister(map.GetPatchOutputRegister(number, false)), IRRegister(map.GetGridRegister(row, 0)), &move));
    ApplyFlags(*move, flags);
    return ErrorCode::Ok();
}

ErrorCode CHullControlPointVec4Translator::ReadPatchOutput(bool isDestinationRow, bool isRelative, uint32_t number,
                                                           uint32_t index, CIRInstructionList& block)
{
    CVec4RegisterMapHull& map = HullMap();
    const uint32_t target = isDestinationRow ? map.GetGridRegister(index, 0) : map.GetBankRegister(0, index);
    if (GetPatchOutputMask(number) != 0)
        return Ir(block).Copy(IRRegister(target), IRRegister(map.GetPatchOutputRegister(number, false)));
    // Another control point may have written it: read the patch entry.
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
