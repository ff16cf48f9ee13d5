#include "optimizer/passes/pair_join.h"

#include "compiler/target/client.h"
#include "ir/basic_block.h"
#include "ir/def_use.h"
#include "optimizer/analysis/flow_graph.h"
#include "optimizer/analysis/function_record.h"

namespace TARN
{
namespace
{

/// A half that names a register as it stands: no immediate, and neither a scalar nor a replicated read.
bool IsPlainHalf(const SIROperand& operand)
{
    return operand.IsPresent() && !operand.IsImmediate() && !operand.IsScalar() && !operand.IsReplicated();
}

/// A value read as it is stored, so that a reader of the join may read it in the join's place.
bool IsUnmodified(const SIROperand& operand)
{
    return IsPlainHalf(operand) && !operand.IsNegated() && !operand.IsAbsolute();
}

/// The blocks of the graph in dominator order, the last first.
template <class Visit>
ErrorCode ForEachBlockBackward(const CFlowGraph& graph, Visit visit)
{
    const CArray<uint32_t>& order = graph.DominatorOrder();
    for (uint32_t index = order.Size(); index-- > 0;)
    {
        if (CBasicBlock* block = graph.FindBlockById(order[index]))
            TARN_TRY(visit(*block));
    }
    return ErrorCode::Ok();
}

} // namespace

ErrorCode CPairJoinPass::Run()
{
    if (!Optimizer().Options().IsOn(OPTION::FOLD_PAIR_JOINS))
        return ErrorCode::Ok();
    auto forEachGraph = [this](auto body) {
        return ForEachFunctionBackward([&](CFunctionRecord& function) {
            const CFlowGraph* graph = function.GetFlowGraph();
            return graph ? body(*graph) : ErrorCode::Ok();
        });
    };
    TARN_TRY(forEachGraph([this](const CFlowGraph& graph) { return FoldJoinsInFunction(graph); }));
    if (Optimizer().GetClient() == CLIENT::OPENCL)
        TARN_TRY(forEachGraph([this](const CFlowGraph& graph) { return BypassSplitsOfPairMoves(graph); }));
    if (HasChanged())
        return RemoveDeadCodeAndDeclarations();
    return ErrorCode::Ok();
}

ErrorCode CPairJoinPass::FoldJoinsInFunction(const CFlowGraph& graph)
{
    return ForEachBlockBackward(graph, [this](CBasicBlock& block) {
        for (CIRPosition position = block.begin(); position != block.end();)
        {
            const CIRInstruction& instruction = *position;
            ++position;
            if (instruction.Opcode() == IR_OPCODE::PAIR_JOIN && !instruction.IsRemoved())
                TARN_TRY(ForwardRejoinedPair(instruction));
        }
        return ErrorCode::Ok();
    });
}

ErrorCode CPairJoinPass::ForwardRejoinedPair(const CIRInstruction& join)
{
    const SIROperand& low = join.Source(0);
    const SIROperand& high = join.Source(1);
    if (!IsPlainHalf(low) || !IsPlainHalf(high) || !join.Destination(0).IsPresent())
        return ErrorCode::Ok();
    const CIRInstruction* split = Chains().GetDefinition(low.Register());
    if (!split || split != Chains().GetDefinition(high.Register()) || split->Opcode() != IR_OPCODE::PAIR_SPLIT)
        return ErrorCode::Ok();
    // The halves in their own order: a join of the high half and then the low one swaps them.
    if (!split->Destination(0).IsRegister(low.Register()) || !split->Destination(1).IsRegister(high.Register()))
        return ErrorCode::Ok();
    const SIROperand& whole = split->Source(0);
    if (!IsUnmodified(whole))
        return ErrorCode::Ok();
    TARN_TRY(ReplaceAllUses(join.Destination(0).Register(), whole.Register()));
    CountChange();
    return ErrorCode::Ok();
}

CIRInstruction* CPairJoinPass::FindSoleProducer(const SIROperand& half) const
{
    if (!IsPlainHalf(half) || !Chains().HasUseCount(half.Register(), 1))
        return nullptr;
    CIRInstruction* producer = Chains().GetDefinition(half.Register());
    // A producer that keeps part of the old value of its destination can't be given another one.
    if (!producer || producer->GetDestinationCount() != 1 || producer->GetFlagDestinationCount() != 0 ||
        producer->HasTiedOperands() || !producer->Destination(0).IsRegister(half.Register()))
        return nullptr;
    return producer;
}

ErrorCode CPairJoinPass::BypassSplitsOfPairMoves(const CFlowGraph& graph)
{
    return ForEachBlockBackward(graph, [this](CBasicBlock& block) {
        for (CIRPosition position = block.begin(); position != block.end();)
        {
            const CIRInstruction& split = *position;
            if (split.Opcode() != IR_OPCODE::PAIR_SPLIT || split.IsRemoved() || !IsPlainHalf(split.Source(0)))
            {
                ++position;
                continue;
            }
            const CIRInstruction* join = Chains().GetDefinition(split.Source(0).Register());
            if (!join || join->Opcode() != IR_OPCODE::PAIR_JOIN || join->Source(0).Register() == join->Source(1).Register())
            {
                ++position;
                continue;
            }
            CIRInstruction* lowProducer = FindSoleProducer(join->Source(0));
            CIRInstruction* highProducer = FindSoleProducer(join->Source(1));
            const SIROperand lowHalf = split.Destination(0);
            const SIROperand highHalf = split.Destination(1);
            if (!lowProducer || !highProducer || !lowHalf.IsPresent() || !highHalf.IsPresent() ||
                lowProducer->Destination(0).RegisterCount() != lowHalf.RegisterCount() ||
                highProducer->Destination(0).RegisterCount() != highHalf.RegisterCount())
            {
                ++position;
                continue;
            }
            // The split leaves the chains first, so that its halves are free to be defined again.
            position = block.RemoveInstruction(position);
            CIRInstruction* producers[] = {lowProducer, highProducer};
            const SIROperand* halves[] = {&lowHalf, &highHalf};
            for (uint32_t half = 0; half < 2; ++half)
            {
                SIROperand& destination = producers[half]->Destination(0);
                Chains().ClearDefinition(destination.Register());
                destination.SetRegister(halves[half]->Register());
                TARN_TRY(Chains().SetDefinition(destination.Register(), producers[half]));
            }
            CountChange();
        }
        return ErrorCode::Ok();
    });
}

} // namespace TARN
