#include "tests/support/regalloc/hand_program.h"

#include "ir/opcode_groups.h"
#include "tests/support/regalloc/random_allocation_program.h"

#include <gtest/gtest.h>

namespace TARN::Test
{

void BuildHandProgram(const SHandProgram& hand, CIRProgram& ir)
{
    ir.AddFunction(hand.text);
    EXPECT_TRUE(ir.status.Succeeded());
    const auto rowsOf = [&](uint32_t number) {
        const auto found = hand.rows.find(number);
        return found == hand.rows.end() ? 1u : found->second;
    };
    for (CBasicBlock* block : CRandomAllocationProgram::Blocks(ir))
    {
        for (CIRInstruction& instruction : block->Instructions())
        {
            for (SIROperand& operand : instruction.DestinationSlots())
                operand.SetRegisterCount(operand.IsPresent() ? rowsOf(operand.Register()) : 0);
            for (SIROperand& operand : instruction.CountedSources())
            {
                if (operand.IsPresent() && !operand.IsImmediate())
                    operand.SetRegisterCount(rowsOf(operand.Register()));
            }
            if (instruction.Kind() == IR_KIND::ALU && instruction.GetDestinationCount() == 1 &&
                instruction.GetSourceCount() == 1 && !instruction.Source(0).IsImmediate() &&
                rowsOf(instruction.Source(0).Register()) == rowsOf(instruction.Destination(0).Register()))
                instruction.SetOpcode(IR_OPCODE::COPY);
            // The text names flags of its own with `f`; a branch's condition is the random programs' condition flag.
            if (instruction.Kind() == IR_KIND::ALU || IsPhiOpcode(instruction.Opcode()))
                continue;
            for (SIROperand& operand : instruction.FlagSources())
                operand.SetRegister(CRandomAllocationProgram::CONDITION_FLAG);
        }
    }
}

ErrorCode CreateHandRegisterMap(CRefPtr<CVec4RegisterMapVertex>& map)
{
    TARN_TRY(CreateRegisterMap(map, 1u, 1u, 1u, 1u));
    map->SetBase(CRandomAllocationProgram::PAYLOAD_REGISTERS);
    map->BindUsageRegister(PAYLOAD_USAGE::THREAD_HEADER, 0);
    return ErrorCode::Ok();
}

} // namespace TARN::Test
