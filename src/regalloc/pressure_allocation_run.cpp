#include "regalloc/allocation_driver.h"
#include "regalloc/allocation_program.h"
#include "regalloc/pressure_driven_allocator.h"
#include "regalloc/register_banks.h"
#include "support/containers/bit_vector.h"

#include <algorithm>
#include <functional>

namespace TARN
{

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
    outcome.registersUsed = std::max(outcome.registersUsed, driver->Main().GetPeakRegistersInUse());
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

bool CPressureDrivenAllocator::MayRunForSomeLanesOnly(const CBasicBlock& block) const
{
    return !std::binary_search(m_blocksOfEveryLane.begin(), m_blocksOfEveryLane.end(), &block, std::less<const CBasicBlock*>());
}

} // namespace TARN
