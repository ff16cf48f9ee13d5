/*
 * Gives a register that is read before it is written a marker instruction as its definition, so
 * that renaming always has a value number to hand out. Whole-program renaming puts the marker
 * behind the entry preamble of the first function record; single-block renaming puts it right
 * before the reader.
 */
#include "ir/kinds/markers/register_marker_instruction.h"
#include "ir/opcode_groups.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/passes/ssa/pass_context.h"

namespace TARN
{

ErrorCode DefineUndefinedValue(const SPassContext& context, const CFlowGraph& graph, CBasicBlock& block, CIRPosition position,
                               const CIRInstruction& reader, uint32_t slot, SRegisterValue& value)
{
    // Flag sources follow the counted ones: with two counted sources, slot 2 is a flag.
    const bool isFlag = slot >= reader.GetCountedSourceCount();
    CRefPtr<CIRRegisterMarkerInstruction> marker;
    TARN_TRY(CreateRegisterMarkerInstruction(marker, context.pool, isFlag ? IR_OPCODE::UNDEF_FLAG : IR_OPCODE::UNDEF,
                                             reader.SourceSlots()[slot].RegisterCount()));
    value.number = context.registers.NewAddedRegister();
    // Where operands may take narrow views, an undefined value is read as bytes, the narrowest.
    value.selector = !isFlag && graph.Flags().hasOperandSelectors ? OPERAND_SELECTOR::BITS8 : OPERAND_SELECTOR::FULL;
    // A phi's own origin is not used; the marker takes that of the instruction it lands before, if
    // there is one.
    if (IsPhiOpcode(reader.Opcode()))
        marker->SetOrigin(position != block.end() ? position->Origin() : g_cOriginNone);
    else
        marker->SetOrigin(reader.Origin());
    marker->SetDestinationRegister(0, value.number);
    marker->Destination(0).SetSelector(value.selector);
    // Taken before the move empties the pointer.
    CIRInstruction& made = *marker;
    TARN_TRY(block.InsertInstructionBefore(position, std::move(marker)));
    // Renaming recognises its own markers by this entry and skips them, which keeps them from
    // being numbered twice.
    return context.chains.SetDefinition(value.number, &made);
}

CIRPosition SkipEntryPreamble(const CBasicBlock& block)
{
    CIRPosition position = block.begin();
    // Yields end() for an empty or all-preamble block.
    while (position != block.end() && IsEntryPreambleOpcode(position->Opcode()))
        ++position;
    return position;
}

CBasicBlock* FindMainEntryBlock(const CAnalysisProgram& program)
{
    const CFunctionRecord* main = program.FunctionRecords().IsEmpty() ? nullptr : program.FunctionRecords()[0].Get();
    return main && main->GetFlowGraph() ? main->GetFlowGraph()->GetEntry() : nullptr;
}

} // namespace TARN
