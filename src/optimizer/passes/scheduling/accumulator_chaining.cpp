#include "optimizer/passes/scheduling/accumulator_chaining.h"

#include "ir/basic_block.h"
#include "ir/def_use.h"
#include "ir/kinds/alu/alu_instruction.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/analysis/flow_graph/function_record.h"
#include "optimizer/analysis/liveness/block_liveness.h"

namespace TARN
{
namespace
{

CIRAluInstruction* AsProducer(CIRInstruction& instruction)
{
    if (instruction.IsRemoved() || instruction.Kind() != IR_KIND::ALU || !instruction.IsPlainFloatAddOrMul() ||
        instruction.IsPredicated() || instruction.GetDestinationCount() == 0 || instruction.WritesAccumulator() ||
        instruction.ReadsAccumulator())
        return nullptr;
    const SIROperand& destination = instruction.Destination(0);
    // The accumulator holds the lanes of the instruction from their first element on.
    if (!destination.IsPresent() || destination.Element() != 0 || destination.HasSelector())
        return nullptr;
    return static_cast<CIRAluInstruction*>(&instruction);
}

/// Whether the instruction reads a flag. The allocator may set a spilled flag back in front of its reader, and a flag copy
/// passes each lane's bit through the accumulator, so no accumulator value may wait across such a reader or be read by it.
bool ReadsFlag(const CIRInstruction& instruction)
{
    return instruction.GetFlagSourceCount() != 0;
}

/// Whether the lowering of the instruction leaves the accumulator as it is. Besides the instructions that compute in it,
/// the lowerings of messages, interpolation, scratch headers and integer products use it for their own partial values, so
/// only the unpredicated float additions and multiplications that the pass itself rewrites are known to pass it through.
bool KeepsAccumulator(const CIRInstruction& instruction)
{
    return instruction.IsRemoved() ||
           (instruction.Kind() == IR_KIND::ALU && instruction.IsPlainFloatAddOrMul() && !ReadsFlag(instruction) &&
            !instruction.IsAccumulatorOpcode() && !instruction.WritesAccumulator());
}

bool ReadsRegister(const CIRInstruction& instruction, uint32_t number)
{
    for (uint32_t index = 0; index < instruction.GetSourceCount(); ++index)
    {
        if (!instruction.SourceReadsAccumulator(index) && instruction.Source(index).IsRegister(number))
            return true;
    }
    return false;
}

/// Whether the addition reads `number`, as a plain whole read, as its first source, and nothing else in the accumulator's
/// way: the second source absent or another register. A commuting addition that reads it second is swapped first.
bool TakesRegisterAsFirstSource(CIRAluInstruction& addition, uint32_t number, const CIRInstruction& producer)
{
    if (addition.Width() != producer.Width() || addition.ChannelGroup() != producer.ChannelGroup() ||
        !addition.MakeRegisterFirstSource(number))
        return false;
    // The accumulator operand carries no element, modifier or region of its own.
    const SIROperand& first = addition.Source(0);
    if (first.Element() != 0 || first.HasModifier() || first.IsScalar() || first.IsReplicated() || first.HasSelector() ||
        first.RegisterCount() != producer.Destination(0).RegisterCount())
        return false;
    return addition.GetSourceCount() == 1 || !addition.Source(1).IsImmediate();
}

bool WritesRegister(const CIRInstruction& instruction, uint32_t number)
{
    for (const SIROperand& destination : instruction.DestinationSlots())
    {
        if (destination.IsPresent() && number >= destination.Register() &&
            number < destination.Register() + destination.RegisterCount())
            return true;
    }
    return false;
}

} // namespace

ErrorCode CAccumulatorChainingPass::Run()
{
    return ForEachFunction([&](CFunctionRecord& function) {
        CFlowGraph* graph = function.GetFlowGraph();
        return graph ? WalkPostDominatorTree(*graph) : ErrorCode::Ok();
    });
}

ErrorCode CAccumulatorChainingPass::WalkPostDominatorTree(CFlowGraph& graph)
{
    CBasicBlock* root = graph.GetExit();
    if (!root)
        return ErrorCode::Ok();
    struct SVisit
    {
        CBasicBlock* block;
        uint32_t remaining;
    };
    CArray<SVisit> stack;
    TARN_TRY(ProcessBlock(*root));
    TARN_TRY_ALLOC(stack.Append({root, root->Links().postDominatorChildren.Size()}));
    while (!stack.IsEmpty())
    {
        SVisit& top = stack.Back();
        if (top.remaining == 0)
        {
            stack.PopBack();
            continue;
        }
        // Children from the last to the first.
        CBasicBlock* child = top.block->Links().postDominatorChildren[--top.remaining];
        TARN_TRY(ProcessBlock(*child));
        TARN_TRY_ALLOC(stack.Append({child, child->Links().postDominatorChildren.Size()}));
    }
    return ErrorCode::Ok();
}

ErrorCode CAccumulatorChainingPass::ProcessBlock(CBasicBlock& block)
{
    CIRInstructionList& instructions = block.Instructions();
    if (instructions.IsEmpty())
        return ErrorCode::Ok();
    // The chains tell which results are read elsewhere; without them only the live sets do.
    const CBlockLiveness* liveness = FindBlockLiveness(block);
    if (!liveness && !Chains().IsTracking())
        return ErrorCode::Ok();
    const CIRInstruction* lastProducer = nullptr;
    CArray<CIRAluInstruction*> consumers;
    for (CIRPosition position = instructions.end().Previous();; position = position.Previous())
    {
        CIRAluInstruction* producer = AsProducer(*position);
        const uint32_t number = producer ? producer->Destination(0).Register() : 0;
        if (producer && !(liveness && liveness->liveOut.Test(number)))
        {
            consumers.Clear();
            TARN_TRY(CollectConsumers(block, position, lastProducer, consumers));
            // Every reader of the result is one of them: none in another block, or before the producer round a loop.
            const bool readsOnlyHere = !Chains().IsTracking() || Chains().HasUseCount(number, consumers.Size());
            if (!consumers.IsEmpty() && readsOnlyHere)
            {
                TARN_TRY(Rewrite(*producer, consumers.Span()));
                lastProducer = producer;
            }
        }
        if (position == instructions.begin())
            return ErrorCode::Ok();
    }
}

ErrorCode CAccumulatorChainingPass::CollectConsumers(CBasicBlock& block, CIRPosition producer, const CIRInstruction* lastProducer,
                                                     CArray<CIRAluInstruction*>& consumers) const
{
    const uint32_t number = producer->Destination(0).Register();
    bool isBarred = false;
    for (CIRPosition position = producer.Next(); position != block.end(); ++position)
    {
        CIRInstruction& user = *position;
        if (user.IsRemoved())
            continue;
        auto* addition = user.Kind() == IR_KIND::ALU ? static_cast<CIRAluInstruction*>(&user) : nullptr;
        if (addition && addition->IsPlainFloatAdd() && !addition->ReadsAccumulator() && !ReadsFlag(*addition) &&
            TakesRegisterAsFirstSource(*addition, number, *producer))
        {
            if (isBarred)
            {
                consumers.Clear();
                return ErrorCode::Ok();
            }
            TARN_TRY_ALLOC(consumers.Append(addition));
        }
        else if (ReadsRegister(user, number))
        {
            consumers.Clear();
            return ErrorCode::Ok();
        }
        // Readers after another write of the register read that one.
        if (WritesRegister(user, number))
            return ErrorCode::Ok();
        // A later consumer cannot reach past an instruction that overwrites the accumulator.
        isBarred = isBarred || !KeepsAccumulator(user) || &user == lastProducer;
    }
    return ErrorCode::Ok();
}

ErrorCode CAccumulatorChainingPass::Rewrite(CIRAluInstruction& producer, std::span<CIRAluInstruction* const> consumers)
{
    const uint32_t number = producer.Destination(0).Register();
    TARN_TRY(producer.RemoveFromDefUse(Chains()));
    producer.SetAccumulatorDestination(true);
    if (producer.WritesAccumulator())
    {
        for (uint32_t slot = 0; slot < producer.GetDestinationSlotCount(); ++slot)
            producer.SetDestinationRegisterCount(slot, 0);
    }
    TARN_TRY(producer.RecordDefsAndUses(Chains()));
    for (CIRAluInstruction* consumer : consumers)
    {
        TARN_TRY(consumer->RemoveFromDefUse(Chains()));
        for (uint32_t index = 0; index < consumer->GetSourceCount(); ++index)
        {
            if (consumer->Source(index).IsRegister(number))
                consumer->UseAccumulatorForSource(index);
        }
        TARN_TRY(consumer->RecordDefsAndUses(Chains()));
    }
    CountChange();
    return ErrorCode::Ok();
}

} // namespace TARN
