// The operands of LoomC's parameter and result helpers, and which of them may share registers.
#include "ir/kinds/compute/compute_alu_instruction.h"
#include "ir/kinds/compute/parameter_lowering.h"
#include "ir/opcode_table.h"

namespace TARN
{

using enum IR_OPCODE;

namespace
{

constexpr uint32_t g_cResultRegisters = 8;

bool IsLoomCOpcode(IR_OPCODE opcode)
{
    return HasOpcodeTrait(opcode, SIROpcodeRow::SETS_PARAMETER_WINDOW) ||
           HasOpcodeTrait(opcode, SIROpcodeRow::SETS_PARAMETER_FLAG) ||
           HasOpcodeTrait(opcode, SIROpcodeRow::BUILDS_PARAMETER_BLOCK) ||
           HasOpcodeTrait(opcode, SIROpcodeRow::READS_RESULT_FIELD);
}

/// A destination that starts as a copy of a source, from that source's register `offset` on.
struct STiedBlock
{
    IR_OPCODE opcode;
    uint32_t destination;
    SOperandTie tie;
};

constexpr OPERAND_TIE COPIED = OPERAND_TIE::COPIED, CHANGED = OPERAND_TIE::COPIED_CHANGED;

constexpr STiedBlock g_cTiedBlocks[] = {
    {PARAM_SET_WINDOW, 0, {CHANGED, 3}},
    {PARAM_SET_DUAL_WINDOW, 0, {CHANGED, 5}},
    {PARAM_SET_FLAG_A, 0, {CHANGED, 0}},
    {PARAM_SET_FLAG_B, 0, {CHANGED, 0}},
    {PARAM_SET_FLAG_C, 0, {CHANGED, 0}},
    {PARAM_SET_FLAG_D, 0, {CHANGED, 0}},
    {PARAM_SET_FLAG_E, 0, {CHANGED, 0}},
    {PARAM_SET_FLAG_F, 0, {CHANGED, 0}},
    {PARAM_SET_FLAG_AND_VALUE, 0, {CHANGED, 1}},
    {PARAM_SET_TABLE, 0, {CHANGED, 4}},
    {PARAM_SET_TABLE, 1, {CHANGED, 5}},
    {PARAM_INIT_VECTORS, 2, {COPIED, 2, 0}},
    {PARAM_INIT_VECTORS, 3, {COPIED, 2, 2}},
    {PARAM_INIT_VECTORS_EXTRA, 2, {COPIED, 2, 0}},
    {PARAM_INIT_VECTORS_EXTRA, 3, {COPIED, 2, 2}},
    {RESULT_LANE_QWORDS, 0, {COPIED, 0, 1}},
    {RESULT_LANE_WORDS, 0, {COPIED, 0, 5}},
};

} // namespace

ErrorCode CIRComputeAluInstructionLoomC::Initialize(uint32_t registerCount)
{
    const auto uniform = [&](uint32_t destinations, uint32_t sources) {
        return AllocateOperands({.sources = sources, .destinations = destinations}, registerCount);
    };
    const uint32_t value = registerCount, wide = 2 * registerCount;
    switch (Opcode())
    {
    case PARAM_INIT: return uniform(1, 2);
    case PARAM_INIT_WITH_MODES: return uniform(1, 4);
    case PARAM_SET_FLAG_AND_VALUE: return uniform(1, 2);
    case PARAM_SET_WINDOW: return uniform(2, 4);
    case PARAM_SET_DUAL_WINDOW:
    case PARAM_SET_TABLE: return uniform(2, 6);
    case PARAM_PACK_BYTES: return uniform(3, 9);
    case PARAM_PACK_VECTORS: return LayOut({value, value}, {value, value, wide, value, value, value});
    case PARAM_SET_QWORD: return LayOut({value, value}, {wide, value, value});
    case PARAM_INIT_VECTORS:
    case PARAM_INIT_VECTORS_EXTRA:
        TARN_TRY(uniform(4, Opcode() == PARAM_INIT_VECTORS ? 8 : 9));
        Source(2).SetRegisterCount(wide);
        return ErrorCode::Ok();

    case RESULT_SELECT_DWORDS:
    case RESULT_SELECT_WORDS: return uniform(1, 5);
    case RESULT_SELECT_NIBBLE: return LayOut({value}, {2, g_cResultRegisters});
    case RESULT_QWORD_A:
    case RESULT_QWORD_B:
    case RESULT_LANE_QWORDS: return LayOut({wide}, {g_cResultRegisters});
    default: break;
    }
    if (HasOpcodeTrait(Opcode(), SIROpcodeRow::SETS_PARAMETER_FLAG))
        return uniform(1, 1);
    if (HasOpcodeTrait(Opcode(), SIROpcodeRow::READS_RESULT_FIELD))
        return LayOut({value}, {g_cResultRegisters});
    return CIRComputeAluInstructionLoomB::Initialize(registerCount);
}

ErrorCode CIRComputeAluInstructionLoomC::EmitNative(CNativeKernel& kernel) const
{
    if (!IsLoomCOpcode(Opcode()))
        return CIRComputeAluInstructionLoomB::EmitNative(kernel);
    const CParameterLowering lower(*this, kernel);
    if (HasOpcodeTrait(Opcode(), SIROpcodeRow::READS_RESULT_FIELD))
        return EmitResultRead(lower);
    return HasOpcodeTrait(Opcode(), SIROpcodeRow::SETS_PARAMETER_WINDOW) ? EmitWindows(lower) : EmitParameterBlock(lower);
}

ErrorCode CIRComputeAluInstructionLoomC::EmitShiftedHeaderWords(const CParameterLowering& lower) const
{
    // The fourth register holds the pair four times, at every other dword.
    const CNativeOperand pairs = lower.DestinationBase(0, 3);
    const CNativeEmitter emit = lower.Emit().Width(4).NoMask();
    TARN_TRY(lower.ClearRegisters(pairs, 1));
    TARN_TRY(lower.StoreTimesFour(emit, pairs.W(0).Stride(4), 3));
    return lower.StoreTimesFour(emit, pairs.W(1).Stride(4), 4);
}

bool CIRComputeAluInstructionLoomC::HasSideEffects() const
{
    return !IsLoomCOpcode(Opcode()) && CIRComputeAluInstructionLoomB::HasSideEffects();
}

bool CIRComputeAluInstructionLoomC::IsSinkable() const
{
    return (!IsLoomCOpcode(Opcode()) || Opcode() == PARAM_SET_FLAG_D) && IsHoistable();
}

bool CIRComputeAluInstructionLoomC::HasTiedOperands() const
{
    for (const STiedBlock& block : g_cTiedBlocks)
    {
        if (block.opcode == Opcode())
            return true;
    }
    return false;
}

SOperandTie CIRComputeAluInstructionLoomC::ClassifyOperandAccess(uint32_t destination, uint32_t offset) const
{
    // Words that are widened on the way can't stay where they are.
    if (Opcode() == RESULT_LANE_WORDS && Destination(0).View() != SOperandView{OPERAND_SELECTOR::BITS16, true})
        return {};
    for (const STiedBlock& block : g_cTiedBlocks)
    {
        if (block.opcode != Opcode() || block.destination != destination)
            continue;
        const SIROperand& source = Source(block.tie.source);
        if (!source.IsImmediate() && !source.IsScalar())
            return {block.tie.code, block.tie.source, block.tie.offset + offset};
    }
    return {};
}

bool CIRComputeAluInstructionLoomC::NeedsTiedCopy(uint32_t destination, uint32_t first, uint32_t count) const
{
    for (uint32_t offset = first; offset < first + count; ++offset)
    {
        const SOperandTie tie = ClassifyOperandAccess(destination, offset);
        if (!tie || Destination(destination).Register() + offset != Source(tie.source).Register() + tie.offset)
            return true;
    }
    return !HasTiedOperands();
}

LANE_GROUP CIRComputeAluInstructionLoomC::GetExecutionGroupCode(uint32_t destination, uint32_t part) const
{
    // The lane reads have a lowering of their own.
    if (!IsAnyOf(Opcode(), RESULT_LANE_QWORDS, RESULT_LANE_WORDS))
        return CIRComputeAluInstructionLoomB::GetExecutionGroupCode(destination, part);
    return IsNoMask() ? LANE_GROUP::ALL : QuarterLanes(part % 2 == 0 ? 1 : 0);
}

} // namespace TARN
