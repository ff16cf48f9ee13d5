/*
 * Goes through the graph once and sizes each instruction in a fixed order: register counts first,
 * then the condition flag, then width and copy opcode for ALU instructions, and last the def-use
 * chains. An absent destination slot gets a count of 0.
 */
#include "tests/support/regalloc/operand_rows.h"

#include "ir/basic_block.h"

namespace TARN::Test
{

ErrorCode GiveOperandRows(CFlowGraph& graph, const SOperandRows& rows, uint32_t& instructions)
{
    instructions = 0;
    for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
    {
        for (CIRInstruction& instruction : block->Instructions())
        {
            ++instructions;
            for (SIROperand& operand : instruction.DestinationSlots())
                operand.SetRegisterCount(operand.IsPresent() ? rows.rowsOf(operand.Register()) : 0);
            for (SIROperand& operand : instruction.CountedSources())
            {
                // An immediate names no register, so `rowsOf` has no number to be asked about.
                if (operand.IsPresent() && !operand.IsImmediate())
                    operand.SetRegisterCount(rows.rowsOf(operand.Register()));
            }
            for (SIROperand& operand : instruction.FlagSources())
                operand.SetRegister(rows.conditionFlag);
            if (instruction.Kind() == IR_KIND::ALU)
            {
                instruction.SetWidth(rows.width);
                if (instruction.GetDestinationCount() == 1 && instruction.GetSourceCount() == 1 &&
                    !instruction.Source(0).IsImmediate() &&
                    rows.rowsOf(instruction.Source(0).Register()) == rows.rowsOf(instruction.Destination(0).Register()))
                    instruction.SetOpcode(IR_OPCODE::COPY);
            }
            // Recorded last, so that the chains meet the instruction with its final flag register
            // and operand sizes.
            if (rows.chains)
                TARN_TRY(instruction.RecordDefsAndUses(*rows.chains));
        }
    }
    return ErrorCode::Ok();
}

} // namespace TARN::Test
