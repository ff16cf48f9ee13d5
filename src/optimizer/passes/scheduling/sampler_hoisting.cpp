/*
 * Walks each block twice: a bottom-up scan measures register pressure, then a top-down pass picks
 * movable instructions, finds the lowest place each may rise to and splices them there. The scan
 * must come first, because it stores a record number in every instruction's scratch slot, and that
 * number is the key to the pressure records, the current positions and the marks of last readers.
 * Record numbers stay with an instruction when it moves, while positions are rebuilt after each
 * move. Positions and targets count from 1, with 0 for the top of the block, whereas indices into
 * the order list count from 0.
 */
#include "optimizer/passes/scheduling/sampler_hoisting.h"

#include "ir/basic_block.h"
#include "ir/def_use.h"
#include "ir/message_instruction.h"
#include "ir/opcode_groups.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/analysis/flow_graph/function_record.h"
#include "optimizer/analysis/liveness/block_liveness.h"

namespace TARN
{
namespace
{

} // namespace

CSamplerHoistPass::CSamplerHoistPass(COptimizer& optimizer, bool groupsSameKind, uint32_t pressureBudget)
    : CPass(optimizer), m_groupsSameKind(groupsSameKind), m_pressureBudget(pressureBudget)
{
}

bool CSamplerHoistPass::IsHoistBarrier(const CIRInstruction& instruction)
{
    return instruction.IsFlowBoundary() || instruction.Kind() == IR_KIND::LABEL || instruction.HasSideEffects() ||
           instruction.EndsThread();
}

bool CSamplerHoistPass::IsMovableCandidate(const CIRInstruction& instruction)
{
    // The target search follows register sources alone, so an ordering that comes from a flag
    // would go unseen; instructions that read or write flags, or have tied or implicit sources,
    // therefore stay put. Moving a definition up cannot part it from its readers, which all remain
    // below it.
    return instruction.IsHoistCandidate() && !IsHoistBarrier(instruction) && !instruction.IsRemoved() &&
           instruction.GetFlagDestinationCount() == 0 && instruction.GetFlagSourceCount() == 0 &&
           instruction.GetTiedSourceCount() == 0 && !instruction.HasImplicitSource();
}

uint32_t CSamplerHoistPass::GetGroupKey(const CIRInstruction& instruction)
{
    const CIRMessageInstruction* message = instruction.AsMessage();
    return message ? message->GetGroupTag() : 0;
}

// Gives 0 when the value has neither a definition nor a reader that names it, so such a register
// adds nothing to the pressure.
uint32_t CSamplerHoistPass::GetRegisterWeight(uint32_t number) const
{
    if (const CIRInstruction* definition = Chains().GetDefinition(number))
    {
        for (const SIROperand& destination : definition->Destinations())
        {
            if (destination.IsPresent() && destination.Register() == number)
                return destination.RegisterCount();
        }
    }
    for (const CIRInstruction& reader : Chains().BeginUses(number))
    {
        for (const SIROperand& source : reader.CountedSources())
        {
            if (source.IsRegisterOperand() && source.Register() == number)
                return source.RegisterCount();
        }
    }
    return 0;
}

ErrorCode CSamplerHoistPass::Renumber(const CBasicBlock& block)
{
    m_order.Clear();
    for (CIRInstruction& instruction : block.Instructions())
    {
        TARN_TRY_ALLOC(m_order.Append(&instruction));
        // The size is taken after the append, so the first instruction gets position 1 and the
        // instruction at position p is entry p - 1 of the order list. The scratch slot must
        // already hold the record number from the scan of this same block, which also sized the
        // position table.
        m_positions[instruction.PassScratch(0)] = m_order.Size();
    }
    return ErrorCode::Ok();
}

ErrorCode CSamplerHoistPass::ScanBlockPressure(CBasicBlock& block, bool& isTight, bool& isEligible)
{
    isTight = true;
    isEligible = false;
    // Without live sets nothing is taken to live past the block's end, as the demand measure takes it.
    const CBlockLiveness* liveness = FindBlockLiveness(block);
    const uint32_t count = block.Instructions().Size();
    m_records.Clear();
    m_positions.Clear();
    TARN_TRY_ALLOC(m_records.Assign(count + 1, SPositionRecord{}));
    TARN_TRY_ALLOC(m_positions.Assign(count + 1, 0u));
    // The marks of the blocks before stay below this block's; only when they would run out does the table start again.
    if (m_stampEnd > UINT32_MAX - count)
    {
        for (uint32_t& entry : m_lastUse)
            entry = 0;
        m_stampEnd = 0;
    }
    // The whole block's range of marks is claimed before the walk starts. With blocks of 5 and
    // then 3 instructions, the first scan can give marks 1 to 5 and the second 6 to 8, so a 4 left
    // in the table matches nothing in the second block.
    m_stampBase = m_stampEnd;
    m_stampEnd += count;
    m_live.ClearAll();

    const CSparseBitSet& excluded = Optimizer().ExtraOperandRegisters();
    int64_t pressure = 0;
    const CSparseBitSet* liveOut = liveness ? &liveness->liveOut : nullptr;
    for (uint32_t number = liveOut ? liveOut->FindNextSet(0) : 0; liveOut && number < liveOut->Size();
         number = liveOut->FindNextSet(number + 1))
    {
        if (excluded.Test(number))
            continue;
        TARN_TRY_ALLOC(m_live.Set(number));
        pressure += GetRegisterWeight(number);
    }

    bool hasCandidate = false;
    int64_t totalFreed = 0;
    uint32_t position = count;
    for (CIRPosition cell = block.end(); cell != block.begin();)
    {
        --cell;
        CIRInstruction& instruction = *cell;
        instruction.PassScratch(0) = position;
        // The target search and the simulation compare this block pointer to tell producers and
        // readers in the block from those elsewhere, so it has to be current before either runs.
        instruction.SetBlock(&block);
        hasCandidate = hasCandidate || IsMovableCandidate(instruction);
        SPositionRecord& record = m_records[position];
        int64_t unread = 0;
        if (!instruction.IsLivenessNeutral() && instruction.Kind() != IR_KIND::LABEL)
        {
            // Destinations come before sources because the walk goes upwards: a register that the
            // instruction both writes and reads must end its lower range first and then be live
            // again above. For example, with 20 registers live below, a read destination of 4 and
            // a last-read source of 2 give a balance of +2 and a pressure of 18 above.
            for (uint32_t index = instruction.GetDestinationCount(); index-- > 0;)
            {
                const SIROperand& destination = instruction.Destination(index);
                if (!destination.IsRegisterOperand())
                    continue;
                if (m_live.Test(destination.Register()))
                {
                    pressure -= destination.RegisterCount();
                    record.rangeBalance += destination.RegisterCount();
                }
                else
                    unread += destination.RegisterCount();
                TARN_TRY_ALLOC(m_live.ClearBit(destination.Register()));
            }
            for (uint32_t index = instruction.GetCountedSourceCount(); index-- > 0;)
            {
                const SIROperand& source = instruction.Source(index);
                if (!source.IsRegisterOperand() || m_live.Test(source.Register()))
                    continue;
                pressure += source.RegisterCount();
                record.rangeBalance -= source.RegisterCount();
                // Reached only when the register is not live below, so the mark goes to the lowest
                // reader in the block. A register that is live out of the block gets no mark from
                // its readers above, as no read in the block ends its range.
                if (source.Register() < m_lastUse.Size())
                    m_lastUse[source.Register()] = StampOf(position);
                // Leaving here keeps the block ineligible. The marks already written do no harm to
                // later scans, since their base lies above this block's whole range.
                if (pressure > m_pressureBudget)
                    return ErrorCode::Ok();
                TARN_TRY_ALLOC(m_live.Set(source.Register()));
            }
        }
        // Results that nobody reads occupy registers at this instruction only, so they enter its
        // record but not the running pressure carried upwards.
        record.pressure = pressure + unread;
        if (record.rangeBalance > 0)
            totalFreed += record.rangeBalance;
        m_positions[position] = position;
        --position;
    }
    if (!hasCandidate)
        return ErrorCode::Ok();
    m_records[0] = {.pressure = pressure, .rangeBalance = 0};
    // The sum takes the pressure at the block's top and adds every growth as if no range ended in
    // between. With a budget of 96, 40 registers live at the top and growths adding up to 50, the
    // sum is 90 and moves go unsimulated; growths of 60 make 100 and each move is simulated.
    isTight = m_pressureBudget < totalFreed + pressure;
    isEligible = true;
    return ErrorCode::Ok();
}

uint32_t CSamplerHoistPass::CountGroup(uint32_t index) const
{
    // The caller has already checked that the instruction at the index is movable. Movable
    // messages with tags 3, 3 and 5 give a group of 2 from the first; a tag of 0 never groups.
    const uint32_t key = GetGroupKey(*m_order[index]);
    if (!m_groupsSameKind || key == 0)
        return 1;
    // Only a run of movable messages of the same group moves as one: what stands between them keeps its place.
    uint32_t size = 1;
    while (index + size < m_order.Size() && GetGroupKey(*m_order[index + size]) == key &&
           IsMovableCandidate(*m_order[index + size]))
        ++size;
    return size;
}

uint32_t CSamplerHoistPass::FindTarget(const CBasicBlock& block, uint32_t index, uint32_t groupSize, uint32_t lastBarrier) const
{
    const uint32_t position = index + 1;
    uint32_t target = lastBarrier;
    for (uint32_t member = index; member < index + groupSize; ++member)
    {
        for (const SIROperand& source : m_order[member]->CountedSources())
        {
            if (!source.IsRegisterOperand())
                continue;
            CIRInstruction* producer = Chains().GetDefinition(source.Register());
            if (!producer || producer->Block() != &block)
                continue;
            const uint32_t at = PositionOf(*producer);
            // Producers at or below the group's first position are ignored: a member fed by an
            // earlier member of its own group keeps its order, since the group moves whole.
            if (at < position && at > target)
                target = at;
        }
    }
    // A message of a send group that the target ends stays below the rest of that group too.
    const uint32_t key = target > 0 ? GetGroupKey(*m_order[target - 1]) : 0;
    if (m_groupsSameKind && key != 0)
    {
        uint32_t members = 0;
        for (uint32_t above = target - 1; above-- > 0;)
        {
            const uint32_t other = GetGroupKey(*m_order[above]);
            if (other == key)
                ++members;
            else if (other != 0)
                break;
        }
        // The cap at the position just above the group means the result can at most say that the
        // group stays where it is, never that it moves down.
        target = std::min(target + members, position - 1);
    }
    return target;
}

ErrorCode CSamplerHoistPass::SimulatePressure(const CBasicBlock& block, uint32_t index, uint32_t groupSize, uint32_t target,
                                              uint32_t lastBarrier, bool& fits)
{
    fits = false;
    CIRInstruction& candidate = *m_order[index];
    const uint32_t position = index + 1;
    // The sources that the candidate reads last, and the reader that takes over when it moves above that reader.
    struct STakeOver
    {
        uint32_t number;
        uint32_t count;
        CIRInstruction* reader;
    };
    CArray<STakeOver> takeOvers;
    for (uint32_t member = index; member < index + groupSize; ++member)
    {
        for (const SIROperand& source : m_order[member]->CountedSources())
        {
            if (!source.IsRegisterOperand() || source.Register() >= m_lastUse.Size() ||
                m_lastUse[source.Register()] != StampOf(candidate.PassScratch(0)))
                continue;
            CIRInstruction* latest = nullptr;
            for (CIRInstruction& reader : Chains().BeginUses(source.Register()))
            {
                if (reader.Block() != &block || &reader == &candidate)
                    continue;
                const uint32_t at = PositionOf(reader);
                // A reader above the last barrier cannot be passed, because the target is never
                // above that barrier. Of the others the lowest counts, as it is the first one the
                // candidate climbs over. Without such a reader the entry stays null and the
                // candidate goes on ending the range.
                if (at > lastBarrier && at < position && (!latest || at > PositionOf(*latest)))
                    latest = &reader;
            }
            TARN_TRY_ALLOC(takeOvers.Append({source.Register(), source.RegisterCount(), latest}));
        }
    }
    SPositionRecord& moving = RecordOf(candidate);
    for (uint32_t above = position - 1; above > target; --above)
    {
        CIRInstruction& passed = *m_order[above - 1];
        SPositionRecord& record = RecordOf(passed);
        // The two instructions swap places, so each record takes up the other's effect. Take a
        // candidate with balance +3 and pressure 51 below an instruction with balance +1 and
        // pressure 50: after the swap the passed one has 53 above it and the candidate 50.
        record.pressure += moving.rangeBalance;
        moving.pressure -= record.rangeBalance;
        if (record.pressure > m_pressureBudget || moving.pressure > m_pressureBudget)
            return ErrorCode::Ok();
        for (const STakeOver& takeOver : takeOvers)
        {
            if (takeOver.reader != &passed)
                continue;
            // The passed instruction now reads the value last, so the end of that range moves into
            // its balance and out of the candidate's. If the candidate defines 4 registers and
            // ended a range of 2, its balance goes from +2 to +4, and positions further up are
            // weighed with the new figure.
            record.rangeBalance -= takeOver.count;
            moving.rangeBalance += takeOver.count;
            m_lastUse[takeOver.number] = StampOf(passed.PassScratch(0));
        }
    }
    fits = true;
    return ErrorCode::Ok();
}

void CSamplerHoistPass::MoveGroup(CBasicBlock& block, uint32_t index, uint32_t groupSize, uint32_t target)
{
    // The destination is looked up before the splice, while the order list still matches the
    // block. The target must lie above the group, or the insertion point would fall at or inside
    // the range being moved.
    const CIRPosition below = target == 0 ? block.begin() : FindInstructionPosition(block, *m_order[target - 1]).Next();
    const CIRPosition first = FindInstructionPosition(block, *m_order[index]);
    const CIRPosition last = FindInstructionPosition(block, *m_order[index + groupSize - 1]).Next();
    // The cells move whole and in their order: the instructions keep their chains and all their data.
    block.Instructions().Splice(below, block.Instructions(), first, last);
    for (uint32_t member = 0; member < groupSize; ++member)
        CountChange();
}

ErrorCode CSamplerHoistPass::HoistInBlock(CBasicBlock& block, bool isTight)
{
    TARN_TRY(Renumber(block));
    uint32_t lastBarrier = 0;
    for (uint32_t index = 0; index < m_order.Size();)
    {
        CIRInstruction& instruction = *m_order[index];
        if (IsHoistBarrier(instruction))
        {
            // Stored as a position, one more than the index, so it can serve directly as the
            // lowest target value.
            lastBarrier = index + 1;
            ++index;
            continue;
        }
        if (index == 0 || !IsMovableCandidate(instruction))
        {
            ++index;
            continue;
        }
        const uint32_t groupSize = CountGroup(index);
        const uint32_t target = FindTarget(block, index, groupSize, lastBarrier);
        // True when the target is the instruction directly above: for index 5, at position 6, a
        // producer at position 5 leaves nothing to gain.
        if (target + 1 >= index + 1)
        {
            index += groupSize;
            continue;
        }
        if (isTight)
        {
            bool fits = false;
            TARN_TRY(SimulatePressure(block, index, groupSize, target, lastBarrier, fits));
            // A refused move ends the work on the whole block, and earlier moves stay. The
            // simulation has by then changed records and marks for positions it did pass, so they
            // no longer describe the real order; the next scan builds new ones.
            if (!fits)
                return ErrorCode::Ok();
        }
        MoveGroup(block, index, groupSize, target);
        TARN_TRY(Renumber(block));
        // What stood after the group keeps its place in the order.
        index += groupSize;
    }
    return ErrorCode::Ok();
}

ErrorCode CSamplerHoistPass::Run()
{
    const uint32_t registers =
        std::max(Chains().GetRegisterCount(), RegisterMap().GetTranslatedRegisterEnd() + RegisterMap().GetAddedRegisterCount());
    // One table serves all functions of the run. It starts at 0 and the first mark given is 1, so
    // an untouched entry never looks like a reader.
    TARN_TRY_ALLOC(m_lastUse.Assign(registers, 0u));
    m_stampEnd = 0;
    TARN_TRY_ALLOC(m_live.Resize(m_lastUse.Size()));
    return ForEachFunctionBackward([&](CFunctionRecord& function) -> ErrorCode {
        const CFlowGraph* graph = function.GetFlowGraph();
        if (!graph)
            return ErrorCode::Ok();
        for (uint32_t index = graph->GetBlockCount(); index-- > 0;)
        {
            CBasicBlock* block = graph->GetBlock(index);
            if (!block)
                continue;
            bool isTight = true;
            bool isEligible = false;
            TARN_TRY(ScanBlockPressure(*block, isTight, isEligible));
            if (isEligible)
                TARN_TRY(HoistInBlock(*block, isTight));
        }
        return ErrorCode::Ok();
    });
}

} // namespace TARN
