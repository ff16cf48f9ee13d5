#include "optimizer/passes/scheduling/loop_hoisting.h"

#include "ir/basic_block.h"
#include "ir/def_use.h"
#include "ir/opcode_groups.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/analysis/flow_graph/function_record.h"
#include "optimizer/analysis/flow_graph/rounding_brackets.h"
#include "optimizer/analysis/liveness/block_liveness.h"

#include <algorithm>

namespace TARN
{
namespace
{

bool IsRegisterSource(const SIROperand& operand)
{
    return operand.IsPresent() && !operand.IsImmediate();
}

/// The LOOP at the end of a header, or end() when the header doesn't end with one.
CIRPosition FindLoopStart(const CBasicBlock& header)
{
    CIRPosition position = header.end();
    while (position != header.begin())
    {
        position = position.Previous();
        if (position->IsRemoved())
            continue;
        return position->Opcode() == IR_OPCODE::LOOP ? position : header.end();
    }
    return header.end();
}

} // namespace

CLoopHoistingPass::CLoopHoistingPass(COptimizer& optimizer, uint32_t budget, bool skipsRegionLoops)
    : CPass(optimizer), m_budget(budget), m_skipsRegionLoops(skipsRegionLoops)
{
}

ErrorCode CLoopHoistingPass::Run(std::span<const CRefPtr<CFixedRegisterVersions>> versions)
{
    if (m_definitionCounts.IsEmpty())
        TARN_TRY(CountRegisterDefinitions(m_definitionCounts));
    return ForEachFunction([&](CFunctionRecord& function) {
        const CFixedRegisterVersions* record = FindFunctionVersions(versions, Optimizer().FunctionRecords(), function);
        const CFlowGraph* graph = function.GetFlowGraph();
        if (!record || !graph || !graph->Flags().hasLoops)
            return ErrorCode::Ok();
        return HoistInFunction(function, *record);
    });
}

ErrorCode CLoopHoistingPass::HoistInFunction(CFunctionRecord& function, const CFixedRegisterVersions& versions)
{
    TARN_TRY(BuildLoops(*function.GetFlowGraph()));
    m_blockStartRounding = GetBlockStartRounding(*function.GetFlowGraph());
    for (uint32_t loop = 0; loop < m_loops.Size(); ++loop)
    {
        if (!m_loops[loop].isBlocked)
            TARN_TRY(HoistInLoop(loop, versions));
    }
    m_loops.Clear();
    m_blockLoops.Clear();
    return ErrorCode::Ok();
}

ErrorCode CLoopHoistingPass::BuildLoops(const CFlowGraph& graph)
{
    m_owner = &graph;
    m_loops.Clear();
    uint32_t highestId = 0;
    for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
        highestId = std::max(highestId, block->Id());
    TARN_TRY_ALLOC(m_blockLoops.Assign(highestId + 1, NO_LOOP));

    uint32_t current = NO_LOOP;
    CBasicBlock* opened = nullptr; ///< a header whose body starts at the next block
    for (uint32_t index = 0; index < graph.GetBlockCount(); ++index)
    {
        CBasicBlock& block = *graph.GetBlock(index);
        if (opened)
        {
            SLoopRecord record;
            record.header = opened;
            record.start = &block;
            record.parent = current;
            record.depth = current == NO_LOOP ? 1 : m_loops[current].depth + 1;
            // Without a LOOP at the header's end there is nowhere to put what rises.
            record.isBlocked = FindLoopStart(*opened) == opened->end();
            TARN_TRY_ALLOC(m_loops.Append(std::move(record)));
            current = m_loops.Size() - 1;
            opened = nullptr;
        }
        m_blockLoops[block.Id()] = current;
        if (current != NO_LOOP)
        {
            SLoopRecord& loop = m_loops[current];
            TARN_TRY_ALLOC(loop.blocks.Append(&block));
            loop.demand = std::max(loop.demand, block.RegisterDemand());
            if (block.Contents().holdsCall || block.Contents().holdsRoutineCall)
            {
                // A call may change registers and memory behind the loop's back: every loop around it is held.
                for (uint32_t outer = current; outer != NO_LOOP; outer = m_loops[outer].parent)
                    m_loops[outer].isBlocked = true;
            }
        }
        if (block.Contents().endsWithLoopBegin)
            opened = &block;
        else if (block.EndsWithLoopEnd())
        {
            TARN_REQUIRE(current != NO_LOOP);
            m_loops[current].end = &block;
            m_loops[current].isClosed = true;
            current = m_loops[current].parent;
        }
    }
    TARN_REQUIRE(!opened && current == NO_LOOP);
    // An inner loop's demand is also its parents'.
    for (uint32_t loop = m_loops.Size(); loop-- > 0;)
    {
        const uint32_t parent = m_loops[loop].parent;
        if (parent != NO_LOOP)
            m_loops[parent].demand = std::max(m_loops[parent].demand, m_loops[loop].demand);
    }
    return ErrorCode::Ok();
}

uint32_t CLoopHoistingPass::LoopOf(const CBasicBlock& block) const
{
    return block.Id() < m_blockLoops.Size() ? m_blockLoops[block.Id()] : NO_LOOP;
}

bool CLoopHoistingPass::IsWithin(uint32_t inner, uint32_t outer) const
{
    for (uint32_t loop = inner; loop != NO_LOOP; loop = m_loops[loop].parent)
    {
        if (loop == outer)
            return true;
    }
    return false;
}

ErrorCode CLoopHoistingPass::HoistInLoop(uint32_t loop, const CFixedRegisterVersions& versions)
{
    if (m_skipsRegionLoops)
    {
        for (const CBasicBlock* block : m_loops[loop].blocks)
        {
            if (!block->IsUnflaggedRegionBlock())
            {
                m_loops[loop].isSkipped = true;
                return ErrorCode::Ok();
            }
        }
    }
    TARN_TRY_ALLOC(m_levelDeltas.Assign(m_loops[loop].depth, 0));
    for (uint32_t index = 0; index < m_loops[loop].blocks.Size(); ++index)
    {
        CBasicBlock& block = *m_loops[loop].blocks[index];
        // An instruction between writes of the rounding mode computes under their rounding, which does not reach in front
        // of the loop: it stays.
        FLOAT_ROUNDING rounding = m_blockStartRounding;
        for (CIRPosition position = block.begin(); position != block.end();)
        {
            const CIRPosition next = position.Next();
            const bool isUnderDefaultRounding = rounding == FLOAT_ROUNDING::NEAREST_EVEN;
            rounding = GetRoundingAfter(*position, rounding);
            std::fill(m_levelDeltas.begin(), m_levelDeltas.end(), 0);
            uint32_t target = NO_LOOP;
            if (isUnderDefaultRounding)
                TARN_TRY(FindHoistTarget(loop, *position, versions, target));
            if (target != NO_LOOP)
                TARN_TRY(MoveBeforeLoop(block, position, target, m_loops[loop].depth));
            position = next;
        }
    }
    return ErrorCode::Ok();
}

uint32_t CLoopHoistingPass::FindRegisterBehindCopies(uint32_t number, const CIRInstruction& reader) const
{
    // Plain whole copies of one register at the reader's width, whose source has a single definition at most.
    for (uint32_t steps = 0; steps < m_definitionCounts.Size(); ++steps)
    {
        const CIRInstruction* copy = Chains().GetDefinition(number);
        if (!copy || copy->IsRemoved() || copy->Opcode() != IR_OPCODE::COPY || copy->GetSourceCount() != 1 ||
            copy->GetDestinationCount() != 1 || copy->GetFlagSourceCount() != 0 || copy->GetTiedSourceCount() != 0 ||
            copy->HasImplicitSource() || copy->IsPredicated() || copy->HasOperandSelector() || copy->Width() != reader.Width() ||
            m_definitionCounts.GetAt(number) != 1)
            return number;
        const SIROperand& source = copy->Source(0);
        const SIROperand& destination = copy->Destination(0);
        if (!IsRegisterSource(source) || source.HasModifier() || source.IsScalar() || destination.IsSaturated() ||
            source.RegisterCount() != destination.RegisterCount() || m_definitionCounts.GetAt(source.Register()) > 1)
            return number;
        number = source.Register();
    }
    return number;
}

bool CLoopHoistingPass::KeepsVersion(const CFixedRegisterVersions& versions, const SLoopRecord& loop, uint32_t index)
{
    const std::span<const uint32_t> entry = versions.GetEntryVersions(*loop.start);
    const std::span<const uint32_t> exit = versions.GetExitVersions(*loop.end);
    return index < entry.size() && index < exit.size() && entry[index] == exit[index];
}

bool CLoopHoistingPass::FeedsPhiOfDeeperValues(const CIRInstruction& instruction) const
{
    const CBasicBlock* block = instruction.Block();
    for (const SIROperand& destination : instruction.Destinations())
    {
        if (!destination.IsPresent())
            continue;
        for (const CIRInstruction& user : Chains().BeginUses(destination.Register()))
        {
            const CBasicBlock* userBlock = user.Block();
            if (!IsPhiOpcode(user.Opcode()) || !userBlock || userBlock->Depths().loop >= block->Depths().loop)
                continue;
            for (const SIROperand& source : user.Sources())
            {
                if (!IsRegisterSource(source) || source.Register() == destination.Register())
                    continue;
                const CIRInstruction* definition = Chains().GetDefinition(source.Register());
                const CBasicBlock* definitionBlock = definition ? definition->Block() : nullptr;
                if (definitionBlock && definitionBlock != block && definitionBlock->Depths().loop > userBlock->Depths().loop)
                    return true;
            }
        }
    }
    return false;
}

ErrorCode CLoopHoistingPass::FindHoistTarget(uint32_t loop, CIRInstruction& instruction, const CFixedRegisterVersions& versions,
                                             uint32_t& target)
{
    target = NO_LOOP;
    if (instruction.IsRemoved() || !instruction.IsHoistable() || instruction.IsFlowBoundary() ||
        instruction.Kind() == IR_KIND::FLOW_CONTROL || instruction.GetFlagSourceCount() != 0 ||
        instruction.GetTiedSourceCount() != 0 || instruction.HasImplicitSource() || instruction.HasTiedOperands())
        return ErrorCode::Ok();
    // A fixed register that the loop changes holds the instruction in it.
    uint32_t versionIndex = 0;
    const bool isFixed = versions.FindVersionIndex(instruction, versionIndex);
    if (isFixed && !KeepsVersion(versions, m_loops[loop], versionIndex))
        return ErrorCode::Ok();

    // Its results must be the registers' only definitions, so that moving it reorders no writes.
    bool hasDestination = false;
    for (const SIROperand& destination : instruction.Destinations())
    {
        if (!destination.IsPresent())
            continue;
        if (destination.IsImmediate() || m_definitionCounts.GetAt(destination.Register()) != 1)
            return ErrorCode::Ok();
        hasDestination = true;
    }
    if (!hasDestination)
        return ErrorCode::Ok();

    // Sources: each defined outside the loop, behind its copies.
    const uint32_t count = instruction.GetSourceCount();
    TARN_TRY_ALLOC(m_sourceRegisters.Resize(count));
    uint32_t depthLimit = 0;
    for (uint32_t index = 0; index < count; ++index)
    {
        const SIROperand& source = instruction.Source(index);
        if (!IsRegisterSource(source))
        {
            m_sourceRegisters[index] = source.Register();
            continue;
        }
        const uint32_t number = FindRegisterBehindCopies(source.Register(), instruction);
        m_sourceRegisters[index] = number;
        if (m_definitionCounts.GetAt(number) > 1)
            return ErrorCode::Ok();
        const CIRInstruction* definition = Chains().GetDefinition(number);
        if (!definition || definition->Opcode() == IR_OPCODE::DECLARE_PAYLOAD)
            continue;
        const CBasicBlock* definitionBlock = definition->Block();
        // A definition in another function leaves the order of the two unknown.
        if (!definitionBlock || &definitionBlock->Owner() != m_owner)
            return ErrorCode::Ok();
        const uint32_t definitionLoop = LoopOf(*definitionBlock);
        if (IsWithin(definitionLoop, loop))
            return ErrorCode::Ok();
        // Outside this loop, a definition that isn't in one around it can't be relied on to come first.
        if (definitionLoop != NO_LOOP && !IsWithin(loop, definitionLoop))
            return ErrorCode::Ok();
        if (definitionLoop != NO_LOOP)
            depthLimit = std::max(depthLimit, m_loops[definitionLoop].depth);
    }
    if (FeedsPhiOfDeeperValues(instruction))
        return ErrorCode::Ok();

    // Out through the loops, each within the budget and keeping the fixed register's version.
    int64_t delta = 0;
    for (uint32_t current = loop; current != NO_LOOP;)
    {
        const SLoopRecord& record = m_loops[current];
        delta += GetRegisterDelta(instruction, record);
        if (record.hoistedDemand + static_cast<int64_t>(record.demand) + delta > static_cast<int64_t>(m_budget))
            break;
        m_levelDeltas[record.depth - 1] = delta;
        target = current;
        if (record.depth <= depthLimit + 1 || record.parent == NO_LOOP)
            break;
        const SLoopRecord& parent = m_loops[record.parent];
        if (parent.isBlocked || (isFixed && !KeepsVersion(versions, parent, versionIndex)))
            break;
        current = record.parent;
    }
    return ErrorCode::Ok();
}

int64_t CLoopHoistingPass::GetRegisterDelta(const CIRInstruction& instruction, const SLoopRecord& loop) const
{
    int64_t delta = 0;
    for (const SIROperand& destination : instruction.Destinations())
    {
        if (destination.IsPresent())
            delta += destination.RegisterCount();
    }
    const CBlockLiveness* liveness = FindBlockLiveness(*loop.end);
    const int32_t startOrder = loop.start->Links().dominatorOrder;
    for (uint32_t index = 0; index < instruction.GetSourceCount(); ++index)
    {
        const SIROperand& source = instruction.Source(index);
        if (!IsRegisterSource(source))
            continue;
        // Without live sets the value is taken to live on.
        if (!liveness || liveness->liveOut.Test(source.Register()))
            continue;
        bool isReadLater = false;
        for (const CIRInstruction& user : Chains().BeginUses(source.Register()))
        {
            const CBasicBlock* block = user.Block();
            isReadLater = isReadLater || (&user != &instruction && block && block->Links().dominatorOrder >= startOrder);
        }
        if (!isReadLater)
            delta -= source.RegisterCount();
    }
    return delta;
}

ErrorCode CLoopHoistingPass::MoveBeforeLoop(CBasicBlock& block, CIRPosition position, uint32_t target, uint32_t depth)
{
    const CIRInstructionRef instruction(&*position);
    block.RemoveInstruction(position);
    instruction->MarkRemoved(false);
    for (uint32_t index = 0; index < instruction->GetSourceCount(); ++index)
    {
        SIROperand& source = instruction->Source(index);
        if (IsRegisterSource(source))
            source.SetRegister(m_sourceRegisters[index]);
    }
    CBasicBlock& header = *m_loops[target].header;
    TARN_TRY(header.InsertInstructionBefore(FindLoopStart(header), instruction));
    // Every loop that it left carries what it now holds live through it.
    for (uint32_t loop = LoopOf(block); loop != NO_LOOP; loop = m_loops[loop].parent)
    {
        m_loops[loop].hoistedDemand += m_levelDeltas[m_loops[loop].depth - 1];
        if (loop == target)
            break;
    }
    for (uint32_t step = 0; step < depth - m_loops[target].depth + 1; ++step)
        CountChange();
    return ErrorCode::Ok();
}

} // namespace TARN
