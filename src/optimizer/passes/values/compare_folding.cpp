/*
 * Searches blocks for comparisons of an ALU result with zero and moves their flag write onto the
 * ALU instruction. FoldCompare first runs tests that change nothing, then MatchLanes, which may
 * alter the producer, and then commits the fold. That order matters: whatever can still refuse has
 * to be asked before the producer is widened. Definitions and use counts come from the def-use
 * chains, which are updated as registers get a new writer. FoldCompare only marks a folded
 * comparison, and FoldBlock takes it out of the block.
 */
#include "optimizer/passes/values/compare_folding.h"

#include "il/comparison.h"
#include "ir/basic_block.h"
#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/compare/compare_instruction.h"
#include "ir/kinds/grouping/split_instruction.h"
#include "ir/opcode_table.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/analysis/flow_graph/function_record.h"

#include <optional>

namespace TARN
{
namespace
{

/// A comparison whose result the hardware can produce as the condition of an ALU instruction. The NaN-aware float
/// comparison has no such form.
bool IsFoldableCompare(const CIRInstruction& instruction)
{
    return instruction.Kind() == IR_KIND::COMPARE &&
           HasOpcodeTrait(instruction.Opcode(), IR_KIND::COMPARE, SIROpcodeRow::PLAIN_COMPARISON) &&
           instruction.Opcode() != IR_OPCODE::CMP_NAN_F32;
}

/// An instruction that writes its destinations only where its predicate or write mask lets it, so that moves of the old
/// values precede it.
bool NeedsDestinationMoves(const CIRInstruction& instruction)
{
    return instruction.HasTiedOperands();
}

// These two tests against zero answer the same for x, -x and |x|, which is why FoldCompare lets
// source modifiers through for them.
bool IsEqualityTest(IL_COMPARISON comparison)
{
    return comparison == IL_COMPARISON::EQUAL || comparison == IL_COMPARISON::NOT_EQUAL;
}

/// An equality test of an integer reads an untyped or raw result the same way.
bool TypesMatch(IR_TYPE produced, IR_TYPE compared, IL_COMPARISON comparison)
{
    if (produced == compared)
        return true;
    // Whether the bits are all zero does not depend on signedness, but an ordering does:
    // 0xFFFFFFFF is below zero as I32 and above it as U32.
    return IsEqualityTest(comparison) && (produced == IR_TYPE::UNTYPED || produced == IR_TYPE::RAW32) &&
           (compared == IR_TYPE::I32 || compared == IR_TYPE::U32);
}

/// The first present destination that holds the register.
std::optional<uint32_t> FindDestination(const CIRInstruction& instruction, uint32_t number)
{
    for (uint32_t index = 0; index < instruction.GetDestinationCount(); ++index)
    {
        if (instruction.Destination(index).IsRegister(number))
            return index;
    }
    return std::nullopt;
}

// Searches by address from the start of the block. The result is the block's end when the
// instruction is not in it, so the caller has to test for that.
CIRPosition FindPosition(const CBasicBlock& block, const CIRInstruction& instruction)
{
    CIRPosition position = block.begin();
    while (position != block.end() && &*position != &instruction)
        ++position;
    return position;
}

bool IsNarrowedUniform(const CIRInstruction& instruction)
{
    return instruction.Stamp() == g_cStampUniform && instruction.LaneState() == LANE_STATE::NARROWED;
}

} // namespace

bool CCompareFoldPass::MayWidenForScalarRead(const CIRInstruction& producer, const CIRCompareInstruction& compare) const
{
    constexpr uint32_t g_cWideSimd = 16;
    if (!IsNarrowedUniform(producer) || compare.ChannelGroup() != 0)
        return false;
    // Refuses once the demand reaches half the budget, but only from SIMD16 up. With a budget of
    // 128, a demand of 63 passes and 64 does not; at SIMD8 the demand plays no part.
    if (m_demand >= m_budget / 2 && m_simdWidth >= g_cWideSimd)
        return false;
    // Each lane of the widened result must be the same value, which only scalar and immediate sources give.
    for (const SIROperand& source : producer.SourceSlots())
    {
        if (!source.IsScalar() && !source.IsImmediate())
            return false;
    }
    return true;
}

ErrorCode CCompareFoldPass::WidenWithSplit(CIRAluInstruction& producer, const CIRCompareInstruction& compare, bool& matched)
{
    matched = false;
    // Refused before anything is created, so the producer is unchanged when `matched` stays false.
    if (producer.GetDestinationCount() != 1)
        return ErrorCode::Ok();
    const SIROperand& destination = producer.Destination(0);
    const uint32_t rows = destination.RegisterCount();
    const uint32_t narrow = destination.Register();

    CRefPtr<CIRSplitInstruction> split;
    TARN_TRY(CreateSplitInstruction(split, Pool(), IR_OPCODE::SPLIT_HALVES, Platform(), compare.Width(), 2 * rows, rows));
    // Copied while the producer still has its old channel group; further down it takes over the
    // comparison's.
    split->SetOrigin(producer.Origin());
    split->SetStamp(producer.Stamp());
    split->SetChannelGroup(producer.ChannelGroup());
    split->SetNoMask();
    split->MergeStateBits(LANE_STATE::NARROWED);

    CRegisterNumbering& registers = RegisterMap();
    const uint32_t wide = registers.GetBase() + registers.GetAddedRegisterCount();
    registers.SetAddedRegisterCount(registers.GetAddedRegisterCount() + rows);
    const uint32_t upper = registers.GetBase() + registers.GetAddedRegisterCount();
    registers.SetAddedRegisterCount(registers.GetAddedRegisterCount() + rows);
    split->Source(0).SetRegister(wide);
    split->SetDestinationRegister(0, narrow);
    split->SetDestinationRegister(1, upper);

    // The split takes over the old register, whose readers keep reading the lower half of the widened result.
    CBasicBlock* block = producer.Block();
    TARN_REQUIRE(block);
    const CIRPosition position = FindPosition(*block, producer);
    TARN_REQUIRE(position != block->end());
    // Directly behind the producer, so that the old register is written again before its readers
    // in the block come to it.
    TARN_TRY(block->InsertInstructionAfter(position, split));
    TARN_TRY(Chains().SetDefinition(wide, &producer));
    // A copy of the old operand, so that its other properties carry over and only the register and
    // the row count differ.
    SIROperand widened = destination;
    widened.SetRegister(wide);
    widened.SetRegisterCount(2 * rows);
    producer.SetDestinationOperand(0, widened);
    producer.SetWidth(compare.Width());
    producer.SetChannelGroup(compare.ChannelGroup());
    producer.SetNoMask();
    matched = true;
    return ErrorCode::Ok();
}

ErrorCode CCompareFoldPass::MatchLanes(CIRAluInstruction& producer, const CIRCompareInstruction& compare, bool& matched)
{
    matched = false;
    // Only a narrowed uniform producer at no mask, under a masked comparison in channel group 0,
    // may be changed. Any other pair must already agree in mask, width and channel group, because
    // the producer would otherwise set the flag for different lanes than the comparison did.
    if (!producer.IsNoMask() || compare.IsNoMask() || compare.ChannelGroup() != 0 || !IsNarrowedUniform(producer))
    {
        matched = producer.IsNoMask() == compare.IsNoMask() && producer.Width() == compare.Width() &&
                  producer.ChannelGroup() == compare.ChannelGroup();
        return ErrorCode::Ok();
    }

    // A uniform value computed for fewer lanes at no mask: the comparison decides the lanes that the flag needs.
    uint32_t uses = 0;
    for (uint32_t index = 0; index < producer.GetDestinationCount(); ++index)
    {
        const SIROperand& destination = producer.Destination(index);
        if (destination.IsPresent())
            uses += Chains().CountUses(destination.Register());
    }
    // Further readers expect the narrow layout in the old register, so it cannot simply grow in
    // place. With equal widths neither branch is taken, and the producer only takes over the
    // channel group.
    if (uses > 1 && producer.Width() != compare.Width())
        return WidenWithSplit(producer, compare, matched);
    if (uses == 1 && producer.Width() != compare.Width())
    {
        // The comparison is the only reader: the wider result replaces the narrow one.
        producer.SetWidth(compare.Width());
        for (SIROperand& destination : producer.DestinationSlots())
            destination.SetRegisterCount(2 * destination.RegisterCount());
    }
    producer.SetNoMask();
    producer.SetChannelGroup(compare.ChannelGroup());
    matched = true;
    return ErrorCode::Ok();
}

// For `r5 = a + b` followed by `flag = r5 < 0`, the addition gets the condition less-than and the
// flag as a further destination. Each return ahead of MatchLanes leaves both instructions
// untouched.
ErrorCode CCompareFoldPass::FoldCompare(CIRCompareInstruction& compare)
{
    if (NeedsDestinationMoves(compare) || compare.GetFlagDestinationCount() != 1)
        return ErrorCode::Ok();
    // The comparison's own result must be unread: only its flag is folded.
    if (compare.GetDestinationCount() > 0 && compare.Destination(0).IsPresent() &&
        !Chains().HasUseCount(compare.Destination(0).Register(), 0))
        return ErrorCode::Ok();

    uint32_t value = 0;
    uint32_t compared = 0;
    // `compared` becomes the index of the operand tested against zero: 0 for `x < 0`, 1 for `0 <
    // x`. If both are zero, the first test wins.
    if (GetSourceConstant(compare, 0, value) && value == 0)
        compared = 1;
    else if (!(GetSourceConstant(compare, 1, value) && value == 0))
        return ErrorCode::Ok();
    const SIROperand& source = compare.Source(compared);
    if (!source.IsPresent() || source.IsImmediate())
        return ErrorCode::Ok();
    // A local copy, so the rewrites below do not touch the comparison if a later test refuses the
    // fold.
    IL_COMPARISON condition = compare.GetCondition();

    CIRInstruction* definition = Chains().GetDefinition(source.Register());
    if (!definition || NeedsDestinationMoves(*definition) || definition->Opcode() == IR_OPCODE::DECLARE_PAYLOAD ||
        definition->Kind() != IR_KIND::ALU)
        return ErrorCode::Ok();
    auto& producer = static_cast<CIRAluInstruction&>(*definition);
    // A scalar source reads one element for all lanes, whereas the producer's condition is
    // evaluated lane by lane. The two agree only if the producer can compute that same value in
    // each lane of the comparison.
    if (source.IsScalar() && !MayWidenForScalarRead(producer, compare))
        return ErrorCode::Ok();

    // The producer may have several destinations; saturation and type are judged on the one that
    // the comparison reads.
    const std::optional<uint32_t> written = FindDestination(producer, source.Register());
    if (!written || producer.Destination(*written).IsSaturated())
        return ErrorCode::Ok();
    if (!TypesMatch(producer.Destination(*written).DataType(), compare.GetSourceDataType(0), condition))
        return ErrorCode::Ok();

    if (source.HasModifier() && !IsEqualityTest(condition))
    {
        // A negated float is compared with zero the other way round; an absolute value has no such rewrite.
        if (source.IsAbsolute() || compare.GetSourceDataType(0) != IR_TYPE::F32)
            return ErrorCode::Ok();
        // `-x < 0` is the same as `x > 0`, so less-than turns into greater-than.
        condition = SwapConditionOperands(condition);
    }
    // The producer's condition tests its result against zero, with the result on the left, so `0 <
    // x` becomes `x > 0`. For `0 < -x` both swaps apply and cancel out, which leaves `x < 0`.
    if (compared == 1)
        condition = SwapConditionOperands(condition);

    // A producer carries one condition and one flag. A second comparison of the same result
    // therefore finds those of the first fold and stays in the block.
    if (!producer.AcceptsConditionCode(condition) || producer.GetCondition() != IL_COMPARISON::NONE ||
        producer.GetFlagDestinationCount() != 0)
        return ErrorCode::Ok();

    bool matched = false;
    TARN_TRY(MatchLanes(producer, compare, matched));
    if (!matched)
        return ErrorCode::Ok();

    // The slot has to exist before the flag operand can be written into it.
    TARN_TRY(producer.AppendExtraDestination());
    producer.SetDestinationOperand(producer.GetDestinationCount(), compare.FlagDestination(0));
    // The comparison is about to go, so later lookups of the flag's definition must find the
    // producer.
    TARN_TRY(Chains().SetDefinition(compare.FlagDestination(0).Register(), &producer));
    // Not erased here, because FoldBlock's position still stands on the comparison.
    compare.MarkRemoved();
    producer.SetCondition(condition);
    CountChange();
    return ErrorCode::Ok();
}

ErrorCode CCompareFoldPass::FoldBlock(CBasicBlock& block)
{
    for (CIRPosition position = block.begin(); position != block.end();)
    {
        if (IsFoldableCompare(*position))
            TARN_TRY(FoldCompare(static_cast<CIRCompareInstruction&>(*position)));
        if (!position->IsRemoved())
        {
            ++position;
            continue;
        }
        // Goes on from the position that the removal returns, without a further increment, which
        // would skip an instruction. The loop also clears marked instructions that follow
        // directly.
        while (position != block.end() && position->IsRemoved())
            position = block.RemoveInstruction(position);
    }
    return ErrorCode::Ok();
}

ErrorCode CCompareFoldPass::Run()
{
    for (const CFlowGraph& graph : CFlowGraphsBackward(Optimizer().FunctionRecords()))
        TARN_TRY(graph.ForEachBlockByIdBackward([this](CBasicBlock& block) { return FoldBlock(block); }));
    return ErrorCode::Ok();
}

} // namespace TARN
