/*
 * Fills in untyped destinations by sweeping over the instructions and asking, for each, what its
 * sources' definitions and its readers say. Run makes the first sweep over every function's blocks
 * and keeps a list of the instructions that are still open; later sweeps go over that list alone,
 * since a type found in one sweep can settle a neighbour in the next. InferType looks at both
 * directions through the def-use chains, InferTypeFromUses at the readers only. Types are written
 * straight into the operands, so a later instruction of the same sweep already sees them.
 */
#include "optimizer/passes/values/type_inference.h"

#include "ir/basic_block.h"
#include "ir/opcode_table.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/analysis/flow_graph/function_record.h"
#include "support/containers/array.h"

namespace TARN
{
namespace
{

/// The float, signed and unsigned types; the raw ones say nothing of the value.
bool IsConcrete(IR_TYPE type)
{
    return type != IR_TYPE::UNTYPED && GetDataTypeKind(type) != IR_TYPE_KIND::RAW;
}

} // namespace

// Merges the types that all reading slots ask for. The flag tells a caller apart two cases that
// both return untyped: no reader names a type, or the readers disagree.
IR_TYPE CTypeInferencePass::InferTypeFromUses(uint32_t number, bool& hasConflict) const
{
    IR_TYPE type = IR_TYPE::UNTYPED;
    hasConflict = false;
    // A link without a user ends the chain.
    for (CUseIterator link = Chains().BeginUses(number); const CIRInstruction* user = link.GetInstruction(); ++link)
    {
        // One reader may hold the register in several slots, so every slot is compared, those past
        // the ordinary sources included.
        for (uint32_t index = 0; index < user->GetSourceSlotCount(); ++index)
        {
            if (user->Source(index).IsRegister(number))
                MergeDataType(type, hasConflict, user->GetSourceDataType(index));
        }
    }
    return hasConflict ? IR_TYPE::UNTYPED : type;
}

IR_TYPE CTypeInferencePass::InferType(const CIRInstruction& instruction) const
{
    IR_TYPE type = IR_TYPE::UNTYPED;
    bool hasConflict = false;
    for (uint32_t index = 0; index < instruction.GetSourceSlotCount() && !hasConflict; ++index)
    {
        const SIROperand& source = instruction.Source(index);
        if (!source.IsPresent() || source.IsImmediate())
            continue;
        // A register without a definition has no type to offer, and is passed over rather than
        // counted as a disagreement.
        const CIRInstruction* definition = Chains().GetDefinition(source.Register());
        if (!definition)
            continue;
        // A slot index at or past the slot count means that the definition does not list this
        // register number as a destination.
        const uint32_t written = definition->FindDestinationByRegister(source.Register());
        if (written < definition->GetDestinationSlotCount())
            MergeDataType(type, hasConflict, definition->Destination(written).DataType());
    }
    // The values that flow in decide where they name a type; the readers only where they don't.
    for (uint32_t index = 0; index < instruction.GetDestinationCount() && !hasConflict; ++index)
    {
        // Tested before each destination, so a concrete type from the sources, or from an earlier
        // destination's readers, ends the search. A raw type does not end it.
        if (IsConcrete(type))
            return type;
        const SIROperand& destination = instruction.Destination(index);
        if (!destination.IsPresent())
            continue;
        bool readersConflict = false;
        const IR_TYPE required = InferTypeFromUses(destination.Register(), readersConflict);
        // Readers that disagree among themselves are left out of the merge instead of making the
        // whole instruction conflict.
        if (!readersConflict && required != IR_TYPE::UNTYPED && required != type)
            MergeDataType(type, hasConflict, required);
    }
    return type;
}

bool CTypeInferencePass::TypeFromUses(SIROperand& destination) const
{
    // A destination that already has a type is never changed. The later sweeps of Run depend on
    // this when they skip the settled instructions.
    if (!destination.IsPresent() || destination.DataType() != IR_TYPE::UNTYPED)
        return false;
    bool hasConflict = false;
    const IR_TYPE type = InferTypeFromUses(destination.Register(), hasConflict);
    if (type == IR_TYPE::UNTYPED)
        return false;
    destination.SetDataType(type);
    return true;
}

bool CTypeInferencePass::TypeInstruction(CIRInstruction& instruction, bool& typed) const
{
    const IR_OPCODE opcode = instruction.Opcode();
    if (HasOpcodeTrait(opcode, SIROpcodeRow::DESTINATIONS_TAKE_READER_TYPES))
    {
        bool isOpen = false;
        for (uint32_t index = 0; index < instruction.GetDestinationCount(); ++index)
        {
            SIROperand& destination = instruction.Destination(index);
            // The call stands left of the `||` so that it still runs once `typed` is set; the
            // other way round, later destinations would be skipped.
            typed = TypeFromUses(destination) || typed;
            isOpen = isOpen || (destination.IsPresent() && destination.DataType() == IR_TYPE::UNTYPED);
        }
        return isOpen;
    }
    if (HasOpcodeTrait(opcode, SIROpcodeRow::RESULT_TAKES_READER_TYPE))
    {
        if (instruction.GetDestinationCount() == 0)
            return false;
        SIROperand& destination = instruction.Destination(0);
        typed = TypeFromUses(destination) || typed;
        return destination.IsPresent() && destination.DataType() == IR_TYPE::UNTYPED;
    }
    if (HasOpcodeTrait(opcode, SIROpcodeRow::RESULT_TAKES_VALUE_TYPE) && instruction.GetDestinationCount() > 0 &&
        instruction.Destination(0).DataType() == IR_TYPE::UNTYPED)
    {
        const IR_TYPE type = InferType(instruction);
        // Still open: a source or reader may get its type later in this sweep, and the next one
        // asks again.
        if (type == IR_TYPE::UNTYPED)
            return true;
        instruction.Destination(0).SetDataType(type);
        typed = true;
    }
    return false;
}

void CTypeInferencePass::TypeBlock(CBasicBlock& block, bool& typed) const
{
    for (CIRInstruction& instruction : block.Instructions())
        TypeInstruction(instruction, typed);
}

ErrorCode CTypeInferencePass::Run()
{
    // The vec4 path keeps its types in the channels of its registers.
    if (Translator().IsVec4Path())
        return ErrorCode::Ok();
    // A destination once typed keeps its type, so a sweep after the first looks only at the instructions that the sweep
    // before left with an untyped destination, in the same order: the others would change nothing.
    CArray<CIRInstruction*> open;
    // Shared by all functions: progress in one of them keeps the open instructions of all of them
    // in play.
    bool typed = false;
    for (const CRefPtr<CFunctionRecord>& function : Optimizer().FunctionRecords())
    {
        const CFlowGraph* graph = function ? function->GetFlowGraph() : nullptr;
        if (!graph)
            continue;
        TARN_TRY(graph->ForEachBlockInReverseDominatorOrder(
            [&](CBasicBlock& block) {
                for (CIRInstruction& instruction : block.Instructions())
                {
                    if (TypeInstruction(instruction, typed))
                        TARN_TRY_ALLOC(open.Append(&instruction));
                }
                return ErrorCode::Ok();
            },
            CFlowGraph::MISSING_BLOCK::FAILS));
    }
    // Counting starts at 1 because the walk above was the first sweep, which leaves at most seven
    // here. A sweep that types nothing ends the loop, as the next would see the same operands.
    for (uint32_t sweep = 1; sweep < g_cMaxSweeps && typed && !open.IsEmpty(); ++sweep)
    {
        typed = false;
        uint32_t kept = 0;
        // The list is packed in place. `kept` never passes the entry being read, so no unread
        // entry is overwritten, and the order stays the same.
        for (CIRInstruction* instruction : open)
        {
            if (TypeInstruction(*instruction, typed))
                open[kept++] = instruction;
        }
        open.Truncate(kept);
    }
    return ErrorCode::Ok();
}

} // namespace TARN
