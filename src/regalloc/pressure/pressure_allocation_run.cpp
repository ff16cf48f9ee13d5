#include "ir/opcode_groups.h"
#include "regalloc/allocation_program.h"
#include "regalloc/banks/register_banks.h"
#include "regalloc/pressure/allocation_driver.h"
#include "regalloc/pressure/lane_group_holders.h"
#include "regalloc/pressure/pressure_driven_allocator.h"
#include "support/containers/bit_vector.h"

#include <algorithm>
#include <functional>

namespace TARN
{
namespace
{

/// Every interval's rows, one after the other: `firstRow[number]` is the first of the interval's, and `rowCount`, also
/// in `firstRow[count]`, the rows of all of them.
ErrorCode NumberIntervalRows(const CSplitWebTable& intervals, uint32_t count, CWordArray& firstRow, uint32_t& rowCount)
{
    TARN_TRY_ALLOC(firstRow.Resize(count + 1));
    for (uint32_t number = 0; number < count; ++number)
    {
        firstRow[number] = rowCount;
        const CLiveInterval* interval = intervals.GetInterval(number);
        rowCount += interval ? interval->width : 0;
    }
    firstRow[count] = rowCount;
    return ErrorCode::Ok();
}

/// Which groups of eight lanes each row of every interval puts in its register, told as a bit each, as CLaneGroupHolders
/// counts them.
class CRowLanes
{
public:
    static constexpr uint32_t g_cFirstLanes = 1, g_cQuarterCount = CLaneGroupHolders::GROUP_COUNT;

    explicit CRowLanes(const CSplitWebTable& intervals)
        : m_intervals(intervals), m_count(intervals.GetBaseCount() + intervals.GetAddedCount())
    {
    }

    /// Numbers the rows and gives each no lanes yet.
    [[nodiscard]] ErrorCode Prepare()
    {
        uint32_t rowCount = 0;
        TARN_TRY(NumberIntervalRows(m_intervals, m_count, m_firstRow, rowCount));
        TARN_TRY_ALLOC(m_quarters.Assign(rowCount, 0));
        return ErrorCode::Ok();
    }

    uint32_t Count() const { return m_count; }

    bool IsInMainRegisters(uint32_t number) const
    {
        const CLiveInterval* interval = m_intervals.GetInterval(number);
        return interval && interval->registerClass == INTERVAL_CLASS::MAIN && interval->assigned >= 0;
    }

    uint32_t RowsOf(const SIROperand& operand) const
    {
        return operand.IsPresent() && !operand.IsImmediate() && operand.Register() < m_count
                   ? std::min(operand.RegisterCount(), m_firstRow[operand.Register() + 1] - m_firstRow[operand.Register()])
                   : 0;
    }

    uint32_t& Quarters(uint32_t number, uint32_t part) { return m_quarters[m_firstRow[number] + part]; }
    uint32_t Quarters(uint32_t number, uint32_t part) const { return m_quarters[m_firstRow[number] + part]; }

    /// The rows that an instruction writes, with the group of eight lanes that each puts there. An extra destination in
    /// general registers, a flag put out there, is one register of the first lanes.
    template <class Visit>
    void ForEachRow(const CIRInstruction& instruction, Visit visit) const
    {
        for (uint32_t index = 0; index < instruction.GetDestinationSlotCount(); ++index)
        {
            const SIROperand& destination = instruction.Destination(index);
            const bool isExtra = index >= instruction.GetDestinationCount();
            for (uint32_t part = 0; part < RowsOf(destination); ++part)
            {
                const uint32_t quarter = isExtra ? 0 : CAllocationProgram::FindLaneQuarter(instruction, index, part);
                if (quarter != CAllocationProgram::NOT_FOUND)
                    visit(destination.Register(), part, quarter);
            }
        }
    }

    /// A merge's rows lie as those of the values that it joins, which its copies move as they lie; merges of merges take
    /// them in turn.
    void SpreadThroughMerges(const CArray<const CIRInstruction*>& merges)
    {
        for (bool isChanged = true; isChanged;)
        {
            isChanged = false;
            for (const CIRInstruction* merge : merges)
            {
                const SIROperand& destination = merge->Destination(0);
                for (uint32_t index = 0; index < merge->GetSourceCount(); ++index)
                {
                    const SIROperand& source = merge->Source(index);
                    for (uint32_t part = 0; part < std::min(RowsOf(destination), RowsOf(source)); ++part)
                    {
                        uint32_t& joined = Quarters(destination.Register(), part);
                        const uint32_t before = joined;
                        joined |= Quarters(source.Register(), part);
                        isChanged = isChanged || joined != before;
                    }
                }
            }
        }
        // A row that nothing here lays out, such as a payload register, holds the first lanes.
        for (uint32_t& held : m_quarters)
            held = held != 0 ? held : g_cFirstLanes;
    }

    /// Every lane group that each main register holds, of every interval that ever takes it.
    [[nodiscard]] ErrorCode AddHolders(CLaneGroupHolders& holders) const
    {
        for (uint32_t number = 0; number < m_count; ++number)
        {
            if (!IsInMainRegisters(number))
                continue;
            const CLiveInterval& interval = *m_intervals.GetInterval(number);
            for (uint32_t part = 0; part < interval.width; ++part)
                TARN_TRY_ALLOC(holders.Add(static_cast<uint32_t>(interval.assigned) + part, Quarters(number, part)));
        }
        return ErrorCode::Ok();
    }

    /// Whether the write of a row that puts `quarter` into its register reaches another value's other lanes there.
    bool MeetsOtherLanes(const CLaneGroupHolders& holders, uint32_t number, uint32_t part, uint32_t quarter) const
    {
        if (!IsInMainRegisters(number))
            return false;
        const auto physical = static_cast<uint32_t>(m_intervals.GetInterval(number)->assigned) + part;
        return holders.MeetsOtherLanes(physical, quarter, Quarters(number, part));
    }

private:
    const CSplitWebTable& m_intervals;
    const uint32_t m_count;
    /// Every interval's rows, one after the other: `m_firstRow[number]` is the first of the interval's.
    CWordArray m_firstRow;
    CWordArray m_quarters;
};

/// Notes the lane groups that every instruction but a merge writes, and lists the merges.
ErrorCode NoteWrittenLaneGroups(const CFlowGraph& graph, CRowLanes& rows, CArray<const CIRInstruction*>& merges)
{
    for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
    {
        if (!block)
            continue;
        for (const CIRInstruction& instruction : block->Instructions())
        {
            if (instruction.IsRemoved())
                continue;
            if (IsPhiOpcode(instruction.Opcode()))
            {
                TARN_TRY_ALLOC(merges.Append(&instruction));
                continue;
            }
            rows.ForEachRow(instruction, [&](uint32_t number, uint32_t part, uint32_t quarter) {
                rows.Quarters(number, part) |= 1u << quarter;
            });
        }
    }
    return ErrorCode::Ok();
}

/// Whether a write in a block that `mayRunForSomeLanesOnly`, or a merge's copy at the end of such a predecessor, reaches
/// another value's other lanes.
template <class MayRunForSomeLanesOnly>
bool WritesMeetOtherLanes(const CFlowGraph& graph, const CRowLanes& rows, const CLaneGroupHolders& holders,
                          const CArray<const CIRInstruction*>& merges, const MayRunForSomeLanesOnly& mayRunForSomeLanesOnly)
{
    bool meetsOtherLanes = false;
    const auto checkWrite = [&](uint32_t number, uint32_t part, uint32_t quarter) {
        meetsOtherLanes = meetsOtherLanes || rows.MeetsOtherLanes(holders, number, part, quarter);
    };
    for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
    {
        if (!block || !mayRunForSomeLanesOnly(*block))
            continue;
        for (const CIRInstruction& instruction : block->Instructions())
        {
            if (!instruction.IsRemoved() && !IsPhiOpcode(instruction.Opcode()))
                rows.ForEachRow(instruction, checkWrite);
        }
    }
    // A merge's copies go at the end of its predecessors, and are written there.
    for (const CIRInstruction* merge : merges)
    {
        const CBasicBlock& block = *merge->Block();
        for (uint32_t index = 0; index < block.GetPredecessorCount(); ++index)
        {
            const CBasicBlock* predecessor = block.GetPredecessor(index);
            if (!predecessor || !mayRunForSomeLanesOnly(*predecessor))
                continue;
            const SIROperand& destination = merge->Destination(0);
            for (uint32_t part = 0; part < rows.RowsOf(destination); ++part)
            {
                for (uint32_t quarter = 0; quarter < CRowLanes::g_cQuarterCount; ++quarter)
                {
                    if ((rows.Quarters(destination.Register(), part) & (1u << quarter)) != 0)
                        checkWrite(destination.Register(), part, quarter);
                }
            }
        }
    }
    return meetsOtherLanes;
}

} // namespace

ErrorCode CPressureDrivenAllocator::Run(const SPressureSettings& settings, const SAllocationRequest& request,
                                        SAllocationOutcome& outcome)
{
    outcome = {};
    TARN_TRY(RefuseOtherLaneWrites());
    TARN_TRY(m_map.LayOutPayloadForAllocation());
    const std::span<const CRefPtr<CFunctionRecord>> functions = m_program.FunctionRecords().Span();
    for (size_t index = functions.size(); index-- > 0;)
    {
        CFunctionRecord* function = functions[index].Get();
        if (!function || !function->GetFlowGraph())
            continue;
        TARN_TRY(AllocateFunction(*function, index == 0, settings, request, outcome));
    }
    return ErrorCode::Ok();
}

ErrorCode CPressureDrivenAllocator::AllocateFunction(CFunctionRecord& function, bool isFirst, const SPressureSettings& settings,
                                                     const SAllocationRequest& request, SAllocationOutcome& outcome)
{
    CFlowGraph& graph = *function.GetFlowGraph();
    m_currentFlowGraph = &graph;
    m_placedRegistersTaken = false;
    uint32_t instructionCount = 0;
    for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
        instructionCount += block ? block->Instructions().Size() : 0;
    TARN_TRY(m_client->ResetBlockPositions(graph.GetBlockCount(), instructionCount));
    // The previous function's rewriter is released with its reference; nothing reads it any more.
    m_rewriter.Reset();
    TARN_TRY(CUseRewriter::Create({graph, m_chains, *m_intervals, *m_client, m_map}, m_rewriter));
    TARN_TRY(AddFinalHeaderUse(graph));

    TARN_TRY(m_web->BuildFunctionIntervals(graph, isFirst ? m_map.Declarations() : nullptr, isFirst));
    TARN_TRY(m_affinity->AllocateArrays());
    TARN_TRY(m_affinity->FillAffinityGraph(graph));
    if (settings.preassignsBanks)
    {
        CArray<uint8_t> banks;
        TARN_TRY_ALLOC(banks.Resize(m_registerCount));
        for (uint8_t& bank : banks)
            bank = CLiveInterval::NO_BANK;
        CArray<CBasicBlock*> blocks;
        for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
            TARN_TRY_ALLOC(!block || blocks.Append(block.Get()));
        const CFunctionBlocks only(blocks.Data(), blocks.Size());
        TARN_TRY(AssignRegisterBanks({&only, 1}, m_map.GetBase(), banks.Span()));
        for (uint32_t number = 0; number < m_registerCount; ++number)
            m_intervals->GetInterval(number)->bankHint = banks[number];
    }

    CRefPtr<CAllocationDriver> driver;
    TARN_TRY(CAllocationDriver::Create(*this, graph,
                                       {.isFinalAttempt = request.isFinalAttempt,
                                        .isDemandModerate = settings.isDemandModerate,
                                        .isDemandLow = settings.isDemandLow,
                                        .keepsTypeHistory = request.keepsTypeHistory},
                                       driver));
    TARN_TRY(driver->BindDeclaredRegisters());
    bool doesNotFit = false;
    const ErrorCode walked = driver->AllocateFunction(doesNotFit);
    // Like the other allocators' counts, this one is an end in the register file: it reaches past the payload and the highest
    // register placed, wherever the registers in use at once lay.
    outcome.registersUsed = std::max({outcome.registersUsed, m_map.GetBase(), driver->Main().GetRegisterEnd()});
    outcome.secondLimitUsed = std::max(outcome.secondLimitUsed, driver->Assigner(INTERVAL_CLASS::SECOND).GetPeakRegistersInUse());
    outcome.doesNotFit = outcome.doesNotFit || doesNotFit;
    m_affinity->Clear();
    TARN_TRY(walked);
    if (outcome.doesNotFit && !request.isFinalAttempt)
        return ErrorCode::Ok();
    // The intervals are final now: one pass over them serves the checks and the write-back.
    CArray<CLiveInterval*> inMemory;
    TARN_TRY(TakePlacedRegisters(&inMemory));
    TARN_TRY(driver->CheckCopiesPlaceable(inMemory.Span()));
    TARN_TRY(CheckEveryOperandPlaced(graph));
    TARN_TRY(RefuseWritesOverOtherLanes(graph));
    // From here on operands name physical registers: a failure can no longer be given up.
    TARN_TRY(WriteBackRegisters(graph));
    m_chains.SetTracking(false);
    TARN_TRY(driver->ResolveCopies());
    RemoveFinalHeaderUse(graph);
    return ErrorCode::Ok();
}

ErrorCode CPressureDrivenAllocator::RefuseOtherLaneWrites()
{
    // Intervals know nothing of the lanes that a block leaves out, which keep their values in their registers; a write that
    // reaches those lanes' places could land on them. Such programs go to the general allocator before anything changes.
    CAllocationProgram blocks;
    TARN_TRY(blocks.Collect(m_program));
    // Likewise a read of another lane's element in such a block: that lane may have run the other arm, whose writes the
    // intervals let take the register of a value that lives across it into this arm. A value that the block itself made
    // before the read is safe.
    CBitVector ofEveryLane;
    TARN_TRY(blocks.FindBlocksOfEveryLane(ofEveryLane));
    CBitVector madeInBlock;
    // The registers set in `madeInBlock`, so that a block clears only the marks of the block before it.
    CWordArray madeList;
    m_blocksOfEveryLane.Clear();
    for (uint32_t block = 0; block < blocks.Blocks().size(); ++block)
    {
        if (ofEveryLane.Test(block))
            TARN_TRY_ALLOC(m_blocksOfEveryLane.Append(blocks.Blocks()[block].block));
    }
    // Ordered by address, so that a block is looked up by halving: only whether it is there counts.
    std::sort(m_blocksOfEveryLane.begin(), m_blocksOfEveryLane.end(), std::less<const CBasicBlock*>());
    for (uint32_t block = 0; block < blocks.Blocks().size(); ++block)
    {
        if (ofEveryLane.Test(block))
            continue;
        for (const uint32_t number : madeList)
            madeInBlock.Assign(number, false);
        madeList.Clear();
        for (const CIRInstruction& instruction : blocks.Blocks()[block].block->Instructions())
        {
            if (instruction.IsRemoved())
                continue;
            bool readsHeldElement = false;
            CAllocationProgram::ForEachRegisterOperand(instruction, [&](const SIROperand& operand, SOperandRole role) {
                if (!role.isSource || role.isFlag || !CAllocationProgram::ReadsOtherLanes(instruction, operand))
                    return;
                for (uint32_t part = 0; part < operand.RegisterCount(); ++part)
                    readsHeldElement = readsHeldElement || !madeInBlock.Test(operand.Register() + part);
            });
            TARN_REQUIRE(!readsHeldElement);
            for (uint32_t index = 0; index < instruction.GetDestinationSlotCount(); ++index)
            {
                const SIROperand& destination = instruction.Destination(index);
                for (uint32_t part = 0; part < destination.RegisterCount(); ++part)
                {
                    TARN_REQUIRE(!CAllocationProgram::WritesOtherLanes(instruction, index, part));
                    const uint32_t number = destination.Register() + part;
                    if (index < instruction.GetDestinationCount() && !madeInBlock.Test(number))
                        TARN_TRY_ALLOC(madeInBlock.Set(number) && madeList.Append(number));
                }
            }
        }
    }
    return ErrorCode::Ok();
}

ErrorCode CPressureDrivenAllocator::RefuseWritesOverOtherLanes(const CFlowGraph& graph)
{
    // The intervals let values of lanes that run different blocks share a register: a write under the mask leaves the other
    // lanes' places alone. That holds only where the write puts each lane's data where the held value keeps that lane's. The
    // second register of a 16-lane value holds lanes 8 to 15; a one-register value holds lanes 0 to 7. Where one block of
    // some lanes writes a row of one group of eight lanes into a register that another value holds with other lanes, the
    // write lands on the places of lanes that may wait elsewhere. Such an assignment goes to the general allocator. What
    // the intervals' ranges say after the walk does not tell where a value still waits in its register, so every value that
    // ever takes the register counts.
    CRowLanes rows(*m_intervals);
    TARN_TRY(rows.Prepare());
    CArray<const CIRInstruction*> merges;
    TARN_TRY(NoteWrittenLaneGroups(graph, rows, merges));
    rows.SpreadThroughMerges(merges);
    CLaneGroupHolders holders;
    TARN_TRY(rows.AddHolders(holders));
    const bool meetsOtherLanes = WritesMeetOtherLanes(graph, rows, holders, merges,
                                                      [&](const CBasicBlock& block) { return MayRunForSomeLanesOnly(block); });
    TARN_REQUIRE(!meetsOtherLanes);
    return ErrorCode::Ok();
}

bool CPressureDrivenAllocator::MayRunForSomeLanesOnly(const CBasicBlock& block) const
{
    return !std::binary_search(m_blocksOfEveryLane.begin(), m_blocksOfEveryLane.end(), &block, std::less<const CBasicBlock*>());
}

} // namespace TARN
