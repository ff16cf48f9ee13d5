#include "optimizer/passes/removal/unreachable_code.h"

#include "ir/basic_block.h"
#include "ir/def_use.h"
#include "ir/kinds/compare/compare_instruction.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/analysis/flow_graph/function_record.h"
#include "support/constant_folding.h"

#include <bit>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

std::optional<FOLD_COMPARISON> GetFoldComparison(IL_COMPARISON condition)
{
    switch (condition)
    {
    case IL_COMPARISON::GREATER: return FOLD_COMPARISON::GREATER;
    case IL_COMPARISON::EQUAL: return FOLD_COMPARISON::EQUAL;
    case IL_COMPARISON::GREATER_EQUAL: return FOLD_COMPARISON::GREATER_EQUAL;
    case IL_COMPARISON::LESS: return FOLD_COMPARISON::LESS;
    case IL_COMPARISON::NOT_EQUAL: return FOLD_COMPARISON::NOT_EQUAL;
    case IL_COMPARISON::LESS_EQUAL: return FOLD_COMPARISON::LESS_EQUAL;
    default: return {};
    }
}

/// Whether a true predicate takes the branch's jump: the predicated break and continue do; a conditional enters its first
/// arm, the fall-through, where the predicate holds.
std::optional<bool> JumpsWhereTrue(IR_OPCODE opcode)
{
    switch (opcode)
    {
    case BREAK_IF:
    case CONTINUE_IF: return true;
    case IF: return false;
    default: return {};
    }
}

} // namespace

std::optional<bool> CUnreachableCodePass::EvaluateConstantCompare(const CIRInstruction* definition,
                                                                  const CIRInstruction& branch) const
{
    // Comparisons of narrow views hold their operands in part of a register; they are left to the folding of their kind.
    if (!definition || !IsAnyOf(definition->Opcode(), CMP_F32, CMP_I32, CMP_U32) || definition->IsRemoved())
        return {};
    const auto& compare = static_cast<const CIRCompareInstruction&>(*definition);
    // A predicated comparison, or one of other lanes than the branch, leaves lanes of the flag that the branch reads unset.
    if (compare.IsPredicated() || compare.GetFlagDestinationCount() != 1 || compare.Width() != branch.Width() ||
        compare.ChannelGroup() != branch.ChannelGroup() || compare.GetSourceCount() < 2)
        return {};
    // A condition outside the six has no value that could be relied on.
    const std::optional<FOLD_COMPARISON> comparison = GetFoldComparison(compare.GetCondition());
    uint32_t left = 0;
    uint32_t right = 0;
    if (!comparison || !GetSourceConstant(compare, 0, left) || !GetSourceConstant(compare, 1, right))
        return {};
    switch (compare.Opcode())
    {
    case CMP_F32: return CompareFloatValues(std::bit_cast<float>(left), std::bit_cast<float>(right), *comparison);
    case CMP_I32: return CompareSignedValues(static_cast<int32_t>(left), static_cast<int32_t>(right), *comparison);
    default: return CompareUnsignedValues(left, right, *comparison);
    }
}

std::optional<uint32_t> CUnreachableCodePass::FindSkippedSuccessor(const CBasicBlock& block) const
{
    const CIRInstruction* branch = block.GetLastInstruction();
    if (block.GetSuccessorCount() != 2 || !branch || branch->GetFlagSourceCount() == 0)
        return {};
    const std::optional<bool> jumpsWhereTrue = JumpsWhereTrue(branch->Opcode());
    if (!jumpsWhereTrue)
        return {};
    const uint32_t fallThrough = block.Id() + 1;
    const uint32_t first = block.GetSuccessor(0)->Id();
    const uint32_t second = block.GetSuccessor(1)->Id();
    if (first != fallThrough && second != fallThrough)
        return {};
    const uint32_t target = first == fallThrough ? second : first;
    std::optional<bool> value;
    if (!m_decidedBranch)
        value = EvaluateConstantCompare(Chains().GetDefinition(branch->FlagSource(0).Register()), *branch);
    else if (branch == m_decidedBranch)
        value = false;
    if (!value)
        return {};
    if (branch->IsPredicateInverted())
        value = !*value;
    const bool jumps = *value == *jumpsWhereTrue;
    return jumps ? fallThrough : target;
}

ErrorCode CUnreachableCodePass::VisitBlock(const CBasicBlock& block, SWalk& walk)
{
    const std::optional<uint32_t> skipped = FindSkippedSuccessor(block);
    for (uint32_t index = 0; index < block.GetSuccessorCount(); ++index)
    {
        CBasicBlock* successor = block.GetSuccessor(index);
        if (successor->Id() == skipped || walk.reached.Test(successor->Id()))
            continue;
        TARN_TRY_ALLOC(walk.reached.Set(successor->Id()) && walk.pending.Push(successor));
    }
    return ErrorCode::Ok();
}

ErrorCode CUnreachableCodePass::RemoveInstruction(CBasicBlock& block, CIRPosition& position)
{
    CIRInstruction& instruction = *position;
    // Each result that a reader in another block takes, a merge at the head of a reached block, gets a definition of its own
    // in the removed instruction's place.
    for (uint32_t slot = 0; slot < instruction.GetDestinationSlotCount(); ++slot)
    {
        const SIROperand& destination = instruction.Destination(slot);
        if (!destination.IsPresent())
            continue;
        bool isReadElsewhere = false;
        for (const CIRInstruction& reader : Chains().BeginUses(destination.Register()))
            isReadElsewhere = isReadElsewhere || (&reader != &instruction && reader.Block() != &block);
        if (!isReadElsewhere)
            continue;
        const bool isFlag = slot >= instruction.GetDestinationCount();
        CRefPtr<CIRRegisterMarkerInstruction> marker;
        TARN_TRY(CreateRegisterMarkerInstruction(marker, Pool(), isFlag ? UNDEF_FLAG : UNDEF, destination.RegisterCount()));
        marker->SetOrigin(instruction.Origin());
        marker->CopyFlagsFrom(instruction);
        marker->SetDestinationRegister(0, destination.Register());
        TARN_TRY(block.InsertInstructionBefore(position, std::move(marker)));
    }
    if (instruction.Opcode() == LOOP)
        block.Contents().endsWithLoopBegin = false;
    position = block.RemoveInstruction(position);
    ++m_removedCount;
    return ErrorCode::Ok();
}

ErrorCode CUnreachableCodePass::RemoveUnreachableCode(CBasicBlock& block, SWalk& walk)
{
    const bool isReached = block.IsReachable();
    for (CIRPosition position = block.begin(); position != block.end();)
    {
        // A conditional and a loop opened in reached code keep their dividing and closing instructions.
        bool drops = true;
        switch (position->Opcode())
        {
        case LABEL: drops = false; break;
        case IF: TARN_TRY_ALLOC(walk.conditionals.Push(isReached)); break;
        case ELSE: drops = !walk.conditionals.Top(); break;
        case END_IF: drops = !walk.conditionals.Pop(); break;
        case LOOP: TARN_TRY_ALLOC(walk.loops.Push(isReached)); break;
        case END_LOOP:
        case END_LOOP_IF: drops = !walk.loops.Pop(); break;
        default: break;
        }
        if (isReached || !drops || position->IsRemoved())
        {
            ++position;
            continue;
        }
        TARN_TRY(RemoveInstruction(block, position));
    }
    return ErrorCode::Ok();
}

ErrorCode CUnreachableCodePass::WalkFunction(const CFlowGraph& graph)
{
    CBasicBlock* entry = graph.GetEntry();
    if (!entry)
        return ErrorCode::Ok();
    SWalk walk;
    uint32_t largestId = 0;
    for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
        largestId = std::max(largestId, block->Id());
    TARN_TRY_ALLOC(walk.reached.Resize(largestId + 1) && walk.reached.Set(entry->Id()));
    TARN_TRY(VisitBlock(*entry, walk));
    while (!walk.pending.IsEmpty())
        TARN_TRY(VisitBlock(*walk.pending.Pop(), walk));
    // Where every block was reached nothing goes, and the instructions need not be walked for the nesting.
    bool isEveryBlockReached = true;
    for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
    {
        block->SetReachable(walk.reached.Test(block->Id()));
        isEveryBlockReached = isEveryBlockReached && block->IsReachable();
    }
    if (isEveryBlockReached)
        return ErrorCode::Ok();
    // The nesting of conditionals and loops is that of the program text, the order of the block array.
    for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
        TARN_TRY(RemoveUnreachableCode(*block, walk));
    return ErrorCode::Ok();
}

ErrorCode CUnreachableCodePass::RemoveCodeSkippedBy(const CFlowGraph& graph, const CIRInstruction& branch, bool& removed)
{
    m_decidedBranch = &branch;
    m_removedCount = 0;
    const ErrorCode status = WalkFunction(graph);
    m_decidedBranch = nullptr;
    removed = m_removedCount > 0;
    return status;
}

ErrorCode CUnreachableCodePass::Run()
{
    return ForEachFunctionGraph([this](const CFlowGraph& graph) { return WalkFunction(graph); });
}

} // namespace TARN
