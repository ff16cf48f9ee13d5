/*
 * Replaces add-with-carry and subtract-with-borrow instructions whose results go unconsumed by
 * plain loads that need no flag. Run starts with every register marked unconsumed, lets
 * PropagateConsumption clear the marks of those that matter, and then has RewriteBlock try each
 * instruction. The two alternate until a round reports no rewrite, because a rewritten instruction
 * no longer reads its old sources. The def-use chains are kept up to date at each replacement,
 * since the constant lookups and later rounds read them.
 */
#include "optimizer/passes/values/unused_carry.h"

#include "ir/basic_block.h"
#include "ir/builder.h"
#include "ir/def_use.h"
#include "ir/kinds/alu/alu_instruction.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/analysis/flow_graph/function_record.h"
#include "optimizer/analysis/flow_graph/program_walk.h"

namespace TARN
{
namespace
{

using enum IR_OPCODE;

bool IsCarryOpcode(IR_OPCODE opcode)
{
    return IsAnyOf(opcode, ADD_CARRY_IN, SUB_BORROW_IN);
}

// Checks every destination slot, so one consumed extra result is enough to keep the instruction.
// Absent destinations do not count against it.
bool HasOnlyUnconsumedResults(const CIRInstruction& instruction, const CBitVector& unconsumed)
{
    for (const SIROperand& destination : instruction.DestinationSlots())
    {
        if (destination.IsPresent() && !unconsumed.Test(destination.Register()))
            return false;
    }
    return true;
}

} // namespace

std::optional<uint32_t> CUnusedCarryPass::QueryFoldableSource(const CIRInstruction& instruction, uint32_t source) const
{
    uint32_t value = 0;
    // A literal source yields no value here; only a register whose contents are known does.
    if (source >= instruction.GetSourceCount() || instruction.Source(source).IsImmediate() ||
        !GetSourceConstant(instruction, source, value))
        return {};
    return value;
}

void CUnusedCarryPass::PropagateConsumption(CBitVector& unconsumed)
{
    // A cleared mark can clear the marks of registers read by instructions already passed, so the
    // whole program is walked again until a walk changes nothing.
    for (bool changed = true; changed;)
    {
        changed = false;
        ForEachProgramInstruction(Optimizer(), [&](const CIRInstruction& instruction) {
            if (!instruction.IsRemoved())
                instruction.PropagateRegisterBits(unconsumed, changed);
        });
    }
}

ErrorCode CUnusedCarryPass::RewriteInstruction(CBasicBlock& block, CIRPosition position, const CBitVector& unconsumed,
                                               bool& rewritten)
{
    const CIRInstruction& old = *position;
    if (!IsCarryOpcode(old.Opcode()) || old.IsRemoved() || old.GetSourceCount() < 2 || old.GetDestinationCount() == 0 ||
        !HasOnlyUnconsumedResults(old, unconsumed))
        return ErrorCode::Ok();
    const std::optional<uint32_t> first = QueryFoldableSource(old, 0);
    const std::optional<uint32_t> second = QueryFoldableSource(old, 1);
    const CIRBuilder ir = CIRBuilder(block).Before(position).Width(old.Width()).ChannelGroup(old.ChannelGroup());
    const SIRRegister destination = IRRegister(old.Destination(0).Register());
    CRefPtr<CIRAluInstruction> made;
    // Exactly one is known, say source 0 holds 5 and source 1 is unknown: the result becomes a
    // load of 5. That is not the sum, which is acceptable only because nothing consumes the
    // result.
    if (first.has_value() != second.has_value())
    {
        rewritten = true;
        TARN_TRY(ir.Alu(MOV_IMM, destination, IRImmediate(first ? *first : *second), &made));
    }
    else if (first && old.Opcode() == SUB_BORROW_IN && *first == *second)
    {
        TARN_TRY(ir.Mov(destination.Typed(IR_TYPE::F32), IRImmediate(0u), &made));
    }
    else
    {
        return ErrorCode::Ok();
    }
    // The new instruction writes the old one's destination as it was, under its flags.
    TARN_TRY(made->RemoveFromDefUse(Chains()));
    // Taking over the old destination operand replaces its data type too. The type is saved first
    // so that the MOV can keep the F32 it was built with, while MOV_IMM takes the old type.
    const IR_TYPE type = made->Destination(0).DataType();
    made->SetDestinationOperand(0, old.Destination(0));
    if (made->Opcode() == MOV)
        made->Destination(0).SetDataType(type);
    made->CopyFlagsFrom(old);
    made->SetOrigin(old.Origin());
    TARN_TRY(made->RecordDefsAndUses(Chains()));
    CountChange();
    // The definitions are the new instruction's already; the old one takes its uses away.
    position->MarkRemoved();
    return position->RemoveFromDefUse(Chains());
}

ErrorCode CUnusedCarryPass::RewriteBlock(CBasicBlock& block, const CBitVector& unconsumed, bool& rewritten)
{
    for (CIRPosition position = block.begin(); position != block.end();)
    {
        TARN_TRY(RewriteInstruction(block, position, unconsumed, rewritten));
        // The replacement goes in before `position` and is not visited in this walk. The old
        // instruction is only marked removed, so the position can still be used to step past it.
        position = position->IsRemoved() ? block.SkipRemovedInstructions(position) : position.Next();
    }
    return ErrorCode::Ok();
}

ErrorCode CUnusedCarryPass::Run()
{
    CBitVector unconsumed;
    // Marks are indexed by register number, so the vector must reach the larger of the two
    // register counts.
    TARN_TRY_ALLOC(unconsumed.Resize(std::max(RegisterMap().GetTranslatedRegisterEnd(), Chains().GetRegisterCount())));
    unconsumed.SetAll();
    for (bool rewritten = true; rewritten;)
    {
        rewritten = false;
        PropagateConsumption(unconsumed);
        const ErrorCode status = ForEachFunctionGraph([&](const CFlowGraph& graph) {
            for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
                TARN_TRY(RewriteBlock(*block, unconsumed, rewritten));
            return ErrorCode::Ok();
        });
        TARN_TRY(status);
    }
    return ErrorCode::Ok();
}

} // namespace TARN
