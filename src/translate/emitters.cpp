// The IR that every translator emits the same way: calls, function entries and returns by default, the rounding-mode
// brackets around conversions with explicit rounding, the spill and fill instructions of the register allocator, and
// labels.
#include "translate/translator.h"

#include "compiler/shader/shader.h"
#include "compiler/target/register_layout.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "ir/kinds/flow/call_instruction.h"
#include "ir/kinds/flow/label_instruction.h"
#include "ir/kinds/scratch/scratch_instruction.h"
#include "regalloc/register_map.h"

#include <tarn/shader_instruction.h>

namespace TARN
{

using enum IR_OPCODE;

namespace
{

/// The rounding mode that a conversion with explicit rounding runs in.
struct SRoundingModeRow
{
    IL_OPCODE opcode;
    IR_OPCODE setting;
};

// Searched from the top by EmitRoundingModeSetup, which fails for an opcode without a row. A
// conversion that is to be bracketed therefore needs a row here, such as F32_TO_F16_RTP, which
// gives SET_ROUNDING_RTP.
constexpr SRoundingModeRow g_cRoundingModes[] = {
    {IL_OPCODE::F32_TO_F16_RTZ, SET_ROUNDING_RTZ}, {IL_OPCODE::I32_TO_F32_RTZ, SET_ROUNDING_RTZ},
    {IL_OPCODE::U32_TO_F32_RTZ, SET_ROUNDING_RTZ}, {IL_OPCODE::F32_TO_F16_RTP, SET_ROUNDING_RTP},
    {IL_OPCODE::I32_TO_F32_RTP, SET_ROUNDING_RTP}, {IL_OPCODE::U32_TO_F32_RTP, SET_ROUNDING_RTP},
    {IL_OPCODE::F32_TO_F16_RTN, SET_ROUNDING_RTN}, {IL_OPCODE::I32_TO_F32_RTN, SET_ROUNDING_RTN},
    {IL_OPCODE::U32_TO_F32_RTN, SET_ROUNDING_RTN},
};

} // namespace

// Turns a call, a function's label or a return into IR appended to `list`. All three cases take
// the function number from the instruction's label operand; any other opcode fails.
ErrorCode CInstructionTranslator::TranslateFlowControl(const CShaderInstruction& instruction, CIRInstructionList& list)
{
    const uint32_t function = instruction.GetLabel();
    CRefPtr<CIRCallInstructionBranching> made;
    switch (instruction.GetOpcode())
    {
    case IL_OPCODE::CALL: {
        uint32_t label = 0;
        // The label case asks GetFunctionLabel with the same kind of function number, which is how
        // a call and the entry it targets come to agree on a label.
        TARN_TRY(GetFunctionLabel(function, label));
        TARN_TRY(CreateCallInstruction(made, list.Pool(), CALL, m_platform, m_executionWidth, 1, function));
        made->SetSourceImmediate(0, label);
        made->Source(2).SetRegister(m_registerMap->GetCachedRegister2());
        return list.AppendInstruction(std::move(made));
    }
    case IL_OPCODE::LABEL: {
        // The main function gets neither label nor entry instruction; nothing is appended and the
        // step still succeeds. The return case does the same.
        if (IsMainFunction())
            return ErrorCode::Ok();
        uint32_t label = 0;
        TARN_TRY(GetFunctionLabel(function, label));
        // The label goes into the list ahead of the entry instruction, so that a call that jumps
        // to it runs the entry first.
        TARN_TRY(EmitLabel(label, list));
        TARN_TRY(CreateCallInstruction(made, list.Pool(), SUBROUTINE_ENTRY, m_platform, m_executionWidth,
                                       m_registerMap->GetRowCount(), function));
        return list.AppendInstruction(std::move(made));
    }
    case IL_OPCODE::RETURN:
        if (IsMainFunction())
            return ErrorCode::Ok();
        // The register set on the return is the one that the call case names as its source 2, here
        // as source 1. Changing it in one place only would part the two.
        TARN_TRY(CreateCallInstruction(made, list.Pool(), RETURN, m_platform, m_executionWidth, 1, function));
        made->Source(1).SetRegister(m_registerMap->GetCachedRegister2());
        return list.AppendInstruction(std::move(made));
    default: return TARN_FAIL("not a call, entry or return");
    }
}

// Opens the bracket: appends the mode change that belongs before the conversion.
// EmitRoundingModeReset closes it and has to follow the conversion, or later instructions would
// run in the changed mode.
ErrorCode CInstructionTranslator::EmitRoundingModeSetup(const CShaderInstruction& instruction, CIRInstructionList& list)
{
    for (const SRoundingModeRow& row : g_cRoundingModes)
    {
        if (row.opcode != instruction.GetOpcode())
            continue;
        CIRDataMovementRef made;
        TARN_TRY(CreateDataMovementInstruction(made, list.Pool(), row.setting, m_platform, m_executionWidth,
                                               m_registerMap->GetRowCount()));
        return list.AppendInstruction(std::move(made));
    }
    return TARN_FAIL("no rounding mode for the IL opcode");
}

// Sets RTE whatever mode was in force, since no earlier mode is saved. Brackets therefore can't
// nest: closing an inner one would also end the outer one's mode.
ErrorCode CInstructionTranslator::EmitRoundingModeReset(CIRInstructionList& list)
{
    CIRDataMovementRef made;
    TARN_TRY(CreateDataMovementInstruction(made, list.Pool(), SET_ROUNDING_RTE, m_platform, m_executionWidth,
                                           m_registerMap->GetRowCount()));
    return list.AppendInstruction(std::move(made));
}

// Builds a spill but appends it to no list; placing it is left to the caller. `made` is emptied
// first and filled only at the end, so after a failure it holds null and not an earlier
// instruction.
ErrorCode CInstructionTranslator::CreateScratchWrite(CObjectPool& pool, const SScratchAccess& access,
                                                     CRefPtr<CIRScratchInstructionLoomA>& made)
{
    made.Reset();
    CRefPtr<CIRScratchInstructionLoomA> write;
    // The status is kept instead of being passed on at once, because an early return here would
    // skip the count below.
    const ErrorCode created = CreateScratchInstruction(write, pool, STORE_SCRATCH, m_platform, access.width, m_executionWidth,
                                                       access.registerCount, access.dataSize, access.hasNoPayload);
    // The stage layer counts every scratch instruction asked for, whether or not it could be made.
    CountScratchAccess();
    TARN_TRY(created);
    write->Source(0).SetRegister(m_registerMap->GetFirstPayloadRegisterOrAlias());
    write->Source(1).SetRegister(access.valueRegister);
    write->SetSourceImmediate(2, access.slot);
    if (access.flagsFrom)
        write->CopyFlagsFrom(*access.flagsFrom);
    // Set after the flags are copied, so that the half named by `access` has the last word over
    // whatever `flagsFrom` carried.
    write->SetFlag(INSTRUCTION_FLAG::SECOND_HALF, access.isSecondHalf);
    made = std::move(write);
    return ErrorCode::Ok();
}

// The counterpart of CreateScratchWrite, with the value register as destination and the slot moved
// up to source 1. It doesn't look at `hasNoPayload` or `isSecondHalf` of the access.
ErrorCode CInstructionTranslator::CreateScratchRead(CObjectPool& pool, const SScratchAccess& access,
                                                    CRefPtr<CIRScratchInstructionLoomA>& made)
{
    made.Reset();
    CRefPtr<CIRScratchInstructionLoomA> read;
    const ErrorCode created = CreateScratchInstruction(read, pool, LOAD_SCRATCH, m_platform, access.width, m_executionWidth,
                                                       access.registerCount, access.dataSize, false);
    CountScratchAccess();
    TARN_TRY(created);
    read->Source(0).SetRegister(m_registerMap->GetFirstPayloadRegisterOrAlias());
    read->SetDestinationRegister(0, access.valueRegister);
    read->SetSourceImmediate(1, access.slot);
    if (access.flagsFrom)
        read->CopyFlagsFrom(*access.flagsFrom);
    // A fill has to reach every lane, enabled or not.
    read->SetNoMask();
    made = std::move(read);
    return ErrorCode::Ok();
}

ErrorCode CInstructionTranslator::EmitLabel(uint32_t label, CIRInstructionList& list)
{
    CRefPtr<CIRLabelInstruction> made;
    TARN_TRY(CreateLabelInstruction(made, list.Pool(), m_platform));
    made->SetLabelId(label);
    return list.AppendInstruction(std::move(made));
}

// Declares the payload registers that the binding layout pushes, group by group, in the register
// map. A null `shader` means the translator's own. A failure part way leaves the earlier
// declarations in the map.
ErrorCode CInstructionTranslator::DeclareLayoutPayloadRegisters(CShader* shader)
{
    constexpr uint32_t g_cBytesPerRegister = 32;
    constexpr uint32_t g_cWordsPerRegister = 8;
    if (!shader)
        shader = GetShader();
    // PushesInlineData has to imply that a register layout is present, since the pointer is
    // dereferenced right after.
    if (!shader || !shader->GetBindingInfo().PushesInlineData())
        return ErrorCode::Ok();
    const CShaderRegisterLayout& layout = *shader->GetBindingInfo().registerLayout;
    const SRegisterLayoutSettings& settings = layout.Settings();
    CRegisterMap& map = *m_registerMap;
    // In pair mode every item takes two registers, one for each half of the thread.
    const uint32_t pairs = IsPairMode() ? 2 : 1;
    // Expects `index` to count registers, not items. In pair mode index 5 is item 2 and is passed
    // on as 2 and 5; otherwise it is passed as 5 and 0.
    const auto declare = [&](PAYLOAD_USAGE usage, uint32_t number, uint32_t index) {
        return pairs == 2 ? map.CreateRegisterDeclaration(usage, 1, number, index / 2, index)
                          : map.CreateRegisterDeclaration(usage, 1, number, index, 0);
    };

    // The root constants, in a block of consecutive registers.
    const uint32_t blockRegisters = settings.rootConstantRegisters * pairs;
    (void)map.ReserveRegisterRange(blockRegisters);
    // Read only after the reservation, which determines the start. The base is recorded just when
    // the block has registers.
    const uint32_t blockStart = map.GetReservedRangeStart();
    if (blockRegisters != 0)
        map.SetPushedConstantBase(blockStart);
    for (uint32_t index = 0; index < blockRegisters; ++index)
        TARN_TRY(declare(PAYLOAD_USAGE::CLIENT_ROOT_CONSTANT, blockStart + index, index));

    // The inline descriptors, in list A.
    const uint32_t descriptors = layout.CountInlineDescriptors();
    if (descriptors != 0 && settings.descriptorWords <= g_cWordsPerRegister)
    {
        const uint32_t words = descriptors * settings.descriptorWords;
        // Words become bytes, then whole registers: 3 descriptors of 4 words are 48 bytes, so 2
        // registers, or 4 in pair mode.
        const uint32_t registers = DivideRoundingUp(words * 4, g_cBytesPerRegister) * pairs;
        // Each list is sized before its registers are asked for by index in the loop.
        TARN_TRY(map.SizeRegisterListA(registers));
        for (uint32_t index = 0; index < registers; ++index)
            TARN_TRY(declare(PAYLOAD_USAGE::CLIENT_DESCRIPTOR, map.GetListRegisterA(index), index));
    }

    // The constant ranges, with one entry more for the constant records, in list B. A layout without a valid slot size has
    // none in the payload, as the driver lays it out.
    const uint32_t ranges = static_cast<uint32_t>(layout.ConstantRanges().size()) + (layout.ConstantRecords().empty() ? 0 : 1);
    // Both bounds on the slot size protect the division below: 0 would divide by zero, and 9 would
    // make 8 / 9 = 0 the divisor. With slots of 2 words a register holds 4, so 5 entries take 5 /
    // 4 + 1 = 2 registers, doubled in pair mode.
    if (ranges != 0 && settings.constantSlotWords != 0 && settings.constantSlotWords <= g_cWordsPerRegister)
    {
        const uint32_t registers = (ranges / (g_cWordsPerRegister / settings.constantSlotWords) + 1) * pairs;
        TARN_TRY(map.SizeRegisterListB(registers));
        for (uint32_t index = 0; index < registers; ++index)
            TARN_TRY(declare(PAYLOAD_USAGE::CLIENT_CONSTANT_RANGE, map.GetListRegister(index), index));
    }

    // The driver's own regions: the first in list C, the second and third each in a register of its own.
    const SConstantUsage usage = layout.GetConstantUsage();
    if (usage.first.size != 0)
    {
        const uint32_t registers = DivideRoundingUp(usage.first.size, g_cBytesPerRegister) * pairs;
        TARN_TRY(map.SizeRegisterListC(registers));
        for (uint32_t index = 0; index < registers; ++index)
            TARN_TRY(declare(PAYLOAD_USAGE::CLIENT_FIRST_REGION, map.GetListRegisterC(index), index));
    }
    // These two regions bypass `declare`, so pair mode doesn't double them. A size of 1 to 32
    // bytes gives one declaration.
    for (uint32_t index = 0; index < DivideRoundingUp(usage.second.size, g_cBytesPerRegister); ++index)
        TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::PIXEL_SAMPLE_POSITIONS, 1, map.GetSecondRegionRegister(), 0, 0));
    for (uint32_t index = 0; index < DivideRoundingUp(usage.third.size, g_cBytesPerRegister); ++index)
        TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::PIXEL_CENTROID_COVERAGE, 1, map.GetThirdRegionRegister(), 0, 0));
    return ErrorCode::Ok();
}

} // namespace TARN
