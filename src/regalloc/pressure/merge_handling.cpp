// How the allocation driver meets a block-entry merge: each way's source is brought into the merge's register class on the
// way, an edge that needs copies of its own gets a block, and at the end every merge's transfers become real copies.

#include "regalloc/pressure/allocation_driver.h"

#include "ir/opcode_groups.h"
#include "regalloc/pressure/block_copies.h"

#include <algorithm>

namespace TARN
{

ErrorCode CAllocationDriver::MoveSourceIntoClass(CBasicBlock& block, uint32_t way, CIRInstruction& marker,
                                                 INTERVAL_CLASS markerClass)
{
    TARN_REQUIRE(way < block.GetPredecessorCount());
    CBasicBlock* predecessor = block.GetPredecessor(way);
    TARN_TRY(SplitEdgeForMarker(predecessor, block));
    CSplitWebTable& intervals = m_allocator.Intervals();
    for (uint32_t step = 0; step < 3; ++step)
    {
        CLiveInterval* interval = intervals.GetInterval(marker.SourceSlots()[way].Register());
        TARN_REQUIRE(interval);
        if (interval->registerClass == markerClass)
            return ErrorCode::Ok();
        const SPositionPair at = TakeNextEndPosition(*predecessor);
        CIRPosition point = predecessor->FindInsertionPointBeforeTerminator();
        CArray<CIRInstruction*> others;
        TARN_TRY(FindOtherMergesOnWay(block, way, marker, interval->virtualRegister, others));
        CLiveInterval* made = nullptr;
        // Down a class by a save, or up by a reload: the use rewriter lets the merge read the new value.
        const bool isDown = static_cast<uint32_t>(interval->registerClass) > static_cast<uint32_t>(markerClass);
        // The other merges' values that come this way in registers stay there until the block copies read them, though
        // the assigner may take a register as free where such a value was sent to memory in a block that ran before. Every
        // move but a save from general registers to memory makes a value in general registers on its way.
        if (!isDown || interval->registerClass != INTERVAL_CLASS::MAIN)
            ExcludeWayRegisters(block, way, marker);
        const ErrorCode moved =
            isDown ? Assigner(interval->registerClass).SpillAt(point, *predecessor, at, at, false, *interval, false, false, &made)
                   : Assigner(markerClass).ReloadAt(point, *interval, made, at, at);
        Main().ExcludedMask().reset();
        TARN_TRY(moved);
        TARN_REQUIRE(made);
        TARN_TRY(KeepOtherMergesOnWay(others, way, *interval, *made));
        if (made->registerClass == INTERVAL_CLASS::MEMORY)
            m_doesNotFit = true;
        if (markerClass == INTERVAL_CLASS::MAIN && made->assigned < 0)
        {
            made->assigned = Main().GetBlockWord(predecessor->Id());
            made->state = INTERVAL_STATE::ACTIVE;
        }
        // The merge reads the new value on this way.
        if (marker.SourceSlots()[way].IsRegister(interval->virtualRegister))
            marker.SourceSlots()[way].SetRegister(made->virtualRegister);
    }
    return TARN_FAIL("a merge's source does not reach the merge's class");
}

void CAllocationDriver::ExcludeWayRegisters(const CBasicBlock& block, uint32_t way, const CIRInstruction& marker)
{
    CSplitWebTable& intervals = m_allocator.Intervals();
    for (const CIRInstruction* other : block.Markers())
    {
        if (other == &marker || way >= other->GetSourceSlotCount() || !other->SourceSlots()[way].IsPresent())
            continue;
        const CLiveInterval* source = intervals.GetInterval(other->SourceSlots()[way].Register());
        if (!source || source->registerClass != INTERVAL_CLASS::MAIN || source->assigned < 0)
            continue;
        for (uint32_t row = 0; row < source->width; ++row)
        {
            const uint32_t number = static_cast<uint32_t>(source->assigned) + row;
            if (number < CRegisterAssigner::MASK_REGISTERS)
                Main().ExcludedMask().set(number);
        }
    }
}

ErrorCode CAllocationDriver::FindOtherMergesOnWay(CBasicBlock& block, uint32_t way, const CIRInstruction& marker, uint32_t number,
                                                  CArray<CIRInstruction*>& others)
{
    for (CIRInstruction* other : block.Markers())
    {
        if (other != &marker && way < other->GetSourceSlotCount() && other->SourceSlots()[way].IsRegister(number))
            TARN_TRY_ALLOC(others.Append(other));
    }
    return ErrorCode::Ok();
}

ErrorCode CAllocationDriver::KeepOtherMergesOnWay(std::span<CIRInstruction* const> others, uint32_t way,
                                                  const CLiveInterval& original, const CLiveInterval& version)
{
    // The use rewriter hands the new version to every merge that it reaches, but the value keeps its old place too: a merge
    // of another class, or one already settled, still reads it there. Only the merge being handled takes the new version.
    CDefUseChains& chains = m_allocator.Chains();
    bool isRestored = false;
    for (CIRInstruction* other : others)
    {
        SIROperand& source = other->SourceSlots()[way];
        if (!source.IsRegister(version.virtualRegister))
            continue;
        source.SetRegister(original.virtualRegister);
        TARN_TRY(chains.AddUse(original.virtualRegister, *other));
        const std::span<const SIROperand> sources = other->SourceSlots();
        if (std::none_of(sources.begin(), sources.end(),
                         [&](const SIROperand& read) { return read.IsRegister(version.virtualRegister); }))
            chains.RemoveUse(version.virtualRegister, *other);
        isRestored = true;
    }
    CUseRewriter* rewriter = m_allocator.Rewriter();
    if (!isRestored || !rewriter)
        return ErrorCode::Ok();
    TARN_TRY(rewriter->RecomputeIntervalRanges(original.virtualRegister));
    return rewriter->RecomputeIntervalRanges(version.virtualRegister);
}

ErrorCode CAllocationDriver::HandleMarker(CBasicBlock& block, CIRInstruction& marker)
{
    CSplitWebTable& intervals = m_allocator.Intervals();
    const std::span<SIROperand> sources = marker.SourceSlots();
    INTERVAL_CLASS markerClass = INTERVAL_CLASS::UNDEFINED;
    bool isUniform = true;
    for (const SIROperand& source : sources)
    {
        const CLiveInterval* interval = source.IsPresent() ? intervals.GetInterval(source.Register()) : nullptr;
        if (!interval)
            continue;
        const INTERVAL_CLASS own = interval->registerClass;
        if (markerClass == INTERVAL_CLASS::UNDEFINED)
            markerClass = own;
        else if (own != markerClass)
        {
            isUniform = false;
            markerClass = own == INTERVAL_CLASS::MEMORY || markerClass == INTERVAL_CLASS::MEMORY ? INTERVAL_CLASS::MEMORY
                                                                                                 : INTERVAL_CLASS::MAIN;
        }
    }
    CLiveInterval* merged = intervals.GetInterval(marker.DestinationSlots()[0].Register());
    TARN_REQUIRE(merged);
    if (markerClass == INTERVAL_CLASS::UNDEFINED || (isUniform && merged->registerClass == markerClass))
        return ErrorCode::Ok();
    for (uint32_t way = 0; way < sources.size(); ++way)
    {
        const CLiveInterval* interval = intervals.GetInterval(sources[way].Register());
        if (interval && interval->registerClass != markerClass)
            TARN_TRY(MoveSourceIntoClass(block, way, marker, markerClass));
    }
    merged->registerClass = markerClass;
    if (markerClass == INTERVAL_CLASS::MEMORY && !sources.empty())
    {
        // Values in memory that a merge joins share one slot, so that the merge moves nothing.
        const CLiveInterval* last = intervals.GetInterval(sources.back().Register());
        TARN_REQUIRE(last);
        merged->assigned = last->assigned;
        merged->state = INTERVAL_STATE::ACTIVE;
        for (const SIROperand& source : sources)
        {
            CLiveInterval* interval = intervals.GetInterval(source.Register());
            if (interval && interval->registerClass == INTERVAL_CLASS::MEMORY && interval->state != INTERVAL_STATE::UNHANDLED &&
                interval->assigned != last->assigned)
                MoveSlot(*interval, last->assigned, 0);
        }
    }
    return ErrorCode::Ok();
}

void CAllocationDriver::MoveSlot(CLiveInterval& interval, int32_t slot, uint32_t depth)
{
    interval.assigned = slot;
    // Merges that join memory values along a chain of merges all share the slot; the depth bounds a chain round a loop.
    const CIRInstruction* definition = m_allocator.Chains().GetDefinition(interval.virtualRegister);
    if (!definition || !IsPhiOpcode(definition->Opcode()) || depth > m_allocator.GetRegisterCount())
        return;
    for (const SIROperand& source : definition->SourceSlots())
    {
        CLiveInterval* joined = m_allocator.Intervals().GetInterval(source.Register());
        if (joined && joined != &interval && joined->registerClass == INTERVAL_CLASS::MEMORY && joined->assigned != slot)
            MoveSlot(*joined, slot, depth + 1);
    }
}

ErrorCode CAllocationDriver::SplitEdgeForMarker(CBasicBlock*& predecessor, CBasicBlock& block)
{
    if (predecessor->GetSuccessorCount() <= 1)
        return ErrorCode::Ok();
    // The new block goes right in front of the merge's block: only the predecessor may fall into it.
    const uint32_t index = m_graph.IndexOf(block);
    TARN_REQUIRE(index != CFlowGraph::NOT_FOUND && index > 0 && m_graph.GetBlock(index - 1) == predecessor);
    CBasicBlock* made = nullptr;
    TARN_TRY(m_graph.InsertBlockBetween(false, *predecessor, block, m_allocator.Chains(), &made, false, false));
    TARN_REQUIRE(made);
    // The new block's spare is its predecessor's; it has no positions of its own.
    CMainRegisterAssigner& main = Main();
    TARN_TRY(main.SetBlockWord(made->Id(), main.GetBlockWord(predecessor->Id())));
    TARN_TRY(m_allocator.SetBlockStart(made->Id(), UNNUMBERED));
    TARN_TRY(m_allocator.SetBlockEnd(made->Id(), UNNUMBERED));
    if (CUseRewriter* rewriter = m_allocator.Rewriter())
        TARN_TRY(rewriter->ResetForFunction());
    predecessor = made;
    return ErrorCode::Ok();
}

ErrorCode CAllocationDriver::ResolveCopies()
{
    CMainRegisterAssigner& main = Main();
    CArray<int32_t> spares;
    TARN_TRY_ALLOC(spares.Resize(main.GetBlockWordCount()));
    for (uint32_t id = 0; id < spares.Size(); ++id)
        spares[id] = main.GetBlockWord(id);
    const SBlockCopySetup setup = {.graph = m_graph,
                                   .registerLimit = std::max(m_allocator.GetBudget(), m_allocator.GetSecondLimit()),
                                   .spares = spares.Span(),
                                   .splitter = this};
    TARN_TRY(ResolveBlockCopies(setup, BLOCK_COPY_PASS::REGISTERS));
    return ResolveBlockCopies(setup, BLOCK_COPY_PASS::FLAGS);
}

} // namespace TARN
