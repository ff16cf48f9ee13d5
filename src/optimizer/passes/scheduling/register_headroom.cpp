/*
 * Reorders instructions within basic blocks to keep fewer registers live at once, and adopts a new
 * order only if its pressure is acceptable. Run goes through the functions; the region tree of
 * each supplies the blocks, those of innermost loops first. For a block, ScheduleBlock builds a
 * dependency graph, lets PrepareBlock reset the shared m_state, and repeats ScheduleStep until no
 * node is ready. The highest pressure seen is then held against the headroom and, if needed,
 * against the existing order measured through live intervals. ApplyOrder finally moves the
 * instructions. m_state describes one block at a time, so this sequence must be kept.
 */
#include "optimizer/passes/scheduling/register_headroom.h"

#include "ir/basic_block.h"
#include "ir/def_use.h"
#include "ir/opcode_groups.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/analysis/flow_graph/function_record.h"
#include "optimizer/analysis/liveness/block_liveness.h"
#include "optimizer/analysis/regions/region_node.h"
#include "optimizer/analysis/regions/structural_analysis.h"
#include "optimizer/optimizer.h"

#include <algorithm>

namespace TARN
{
namespace
{

constexpr uint32_t g_cNarrowTargetPercent = 65;
constexpr uint32_t g_cWideTargetPercent = 75;
/// A new order whose highest pressure reaches the headroom must stay below this share of it.
constexpr double g_cHeadroomExcess = 1.5;

// Set separately for each thread and not owned here, so the observer must outlive its use or be
// replaced by null.
thread_local CScheduleObserver* t_observer = nullptr;

/// The position of a node in the block's order, from 1.
uint32_t NodePosition(const SScheduleNode& node)
{
    // Counting from 1 leaves 0 for the block's entry, and count + 1 serves as its end in the live
    // intervals.
    return node.index + 1;
}

/// The node of the instruction: each instruction of the block carries its position from the preparation.
const SScheduleNode* FindStampedNode(const CScheduleGraph& graph, const CIRInstruction& instruction)
{
    const uint32_t count = graph.NodeCount();
    const uint32_t stamp = const_cast<CIRInstruction&>(instruction).PassScratch(0);
    // Use chains also reach instructions of other blocks, which may carry a stamp of their own.
    // Stamp 4 on such an instruction would name node 3 here, and only the pointer comparison
    // rejects it.
    if (stamp == 0 || stamp > count || graph.Node(stamp - 1).instruction != &instruction)
        return nullptr;
    return &graph.Node(stamp - 1);
}

} // namespace

// Affects only the calling thread; null turns the notification off.
void SetScheduleObserver(CScheduleObserver* observer)
{
    t_observer = observer;
}

CRegisterHeadroomPass::CRegisterHeadroomPass(COptimizer& optimizer, uint32_t headroom, uint32_t simdWidth, uint32_t flagLimit)
    : CPass(optimizer), m_targetPressure(ComputeTargetPressure(headroom, simdWidth)), m_headroom(headroom),
      m_simdWidth(simdWidth), m_flagLimit(flagLimit)
{
    const RENDER_CORE_FAMILY family = Platform().renderCoreFamily;
    // Makes PickCandidate pass over register moves while pressure is below the target in blocks
    // that are not tight.
    m_isEarlyGeneration = family == RENDER_CORE_FAMILY::LOOM_A || family == RENDER_CORE_FAMILY::LOOM_B;
}

// Multiplies before dividing, so only the final result is rounded down: headroom 50 gives 50 * 65
// / 100 = 32 for width 8 and 37 for other widths.
uint32_t CRegisterHeadroomPass::ComputeTargetPressure(uint32_t headroom, uint32_t simdWidth)
{
    return headroom * (simdWidth == 8 ? g_cNarrowTargetPercent : g_cWideTargetPercent) / 100;
}

// Names the instructions that ScoreCandidate accepts only in the step equal to their index, so
// that others move around them but they stay in place.
bool CRegisterHeadroomPass::IsPinned(const CIRInstruction& instruction)
{
    // A label stays at the top of its block: below another instruction, a jump to it would skip that one.
    return instruction.IsLoopInstruction() || instruction.IsCallKind() || instruction.IsFlowBoundary() ||
           instruction.EndsThread() || instruction.IsOrdered() || IsThreadSetupOpcode(instruction.Opcode()) ||
           instruction.Opcode() == IR_OPCODE::RETURN_BODY || instruction.Kind() == IR_KIND::LABEL;
}

// Registers in this set are left out of the entry pressures and of the live-in and live-out
// intervals.
bool CRegisterHeadroomPass::IsExcluded(uint32_t number) const
{
    return Optimizer().ExtraOperandRegisters().Test(number);
}

ErrorCode CRegisterHeadroomPass::Run(bool& changed)
{
    const ErrorCode status = ForEachFunctionBackward([&](CFunctionRecord& function) { return ScheduleFunction(function); });
    // Reported even when the status is a failure, because blocks handled before it may already
    // have a new order.
    changed = m_isChanged;
    return status;
}

ErrorCode CRegisterHeadroomPass::ScheduleFunction(CFunctionRecord& function)
{
    CFlowGraph* graph = function.GetFlowGraph();
    TARN_REQUIRE(graph);
    SFunctionRegions regions;
    if (CRegionNode* root = graph->StructuralAnalysis().GetRoot())
    {
        // Starts with no enclosing loop at depth 0; the recursion supplies both further down.
        CollectRegions(*root, nullptr, 0, regions);
        // The tree may name blocks that later passes took out of the graph: only blocks that the graph holds are scheduled.
        const auto isHeld = [&](const CBasicBlock* block) {
            // Compares addresses only, so a block that is no longer in the graph is never
            // dereferenced.
            for (const CRefPtr<CBasicBlock>& held : graph->Blocks())
            {
                if (held.Get() == block)
                    return true;
            }
            return false;
        };
        regions.blockStack.RemoveIf([&](CBasicBlock* block) { return !isHeld(block); });
        regions.loopBlocks.RemoveIf([&](const std::pair<uint32_t, CBasicBlock*>& entry) { return !isHeld(entry.second); });
    }
    else
    {
        // Without a region tree nothing is known about loops, so all blocks are treated as plain
        // ones. ScheduleRegions pops them from the back, the last block first.
        for (uint32_t index = 0; index < graph->GetBlockCount(); ++index)
        {
            CBasicBlock* block = graph->GetBlock(index);
            TARN_REQUIRE(block);
            TARN_TRY_ALLOC(regions.blockStack.Append(block));
        }
    }
    return ScheduleRegions(regions, graph->GetBlockCount());
}

// Fills the lists that ScheduleRegions consumes. A block inside a loop is recorded under its
// innermost enclosing loop and, as a leaf, also on the block stack, so that it is still found if
// that loop turns out to be an outer one.
void CRegisterHeadroomPass::CollectRegions(CRegionNode& node, CRegionNode* enclosingLoop, uint32_t loopDepth,
                                           SFunctionRegions& regions)
{
    // A failure to record stops the walk below the node, silently: its blocks are then not scheduled.
    if (loopDepth != 0 && node.Block() && enclosingLoop && !regions.loopBlocks.Append({enclosingLoop->Id(), node.Block()}))
        return;
    const auto walkChildren = [&](CRegionNode* loop, uint32_t depth) {
        const CNodeArray& children = node.Children();
        // Children are pushed last to first, so popping the stacks from the back yields them in
        // their own order.
        for (uint32_t index = children.Size(); index-- > 0;)
            CollectRegions(*children[index], loop, depth, regions);
    };
    switch (node.Kind())
    {
    case REGION_KIND::LEAF:
        if (node.Block() && !regions.blockStack.Append(node.Block()))
            return;
        walkChildren(enclosingLoop, loopDepth);
        return;
    case REGION_KIND::SELF_LOOP:
    case REGION_KIND::TOP_TEST_LOOP:
    case REGION_KIND::BOTTOM_TEST_LOOP:
    case REGION_KIND::ENDLESS_LOOP:
        // Meeting a loop inside another marks the enclosing one as outer. With B nested in A, the
        // stack becomes {A, B}: B is popped and scheduled as innermost, and A is skipped later.
        if (enclosingLoop && !regions.outerLoops.Set(enclosingLoop->Id()))
            return;
        if (!regions.loopStack.Append(&node))
            return;
        walkChildren(&node, loopDepth + 1);
        return;
    case REGION_KIND::SEQUENCE:
    case REGION_KIND::IF_THEN:
    case REGION_KIND::IF_THEN_ELSE:
    case REGION_KIND::COMPOUND_IF:
    case REGION_KIND::IF_EXIT:
    case REGION_KIND::SWITCH: walkChildren(enclosingLoop, loopDepth); return;
    }
}

// Uses up the region lists in two rounds with different thresholds and options. Blocks that belong
// directly to an outer loop are left for the second round.
ErrorCode CRegisterHeadroomPass::ScheduleRegions(SFunctionRegions& regions, uint32_t blockCount)
{
    CBitVector handled;
    TARN_TRY_ALLOC(handled.Resize(blockCount));

    // Blocks of innermost loops first.
    while (!regions.loopStack.IsEmpty())
    {
        const CRegionNode* loop = regions.loopStack.PopBack();
        if (regions.outerLoops.Test(loop->Id()))
            continue;
        // Copied out first, because the entries are removed from loopBlocks before the blocks are
        // scheduled.
        CArray<CBasicBlock*> blocks;
        for (const auto& [loopId, block] : regions.loopBlocks)
        {
            if (loopId == loop->Id())
                TARN_TRY_ALLOC(blocks.Append(block));
        }
        regions.loopBlocks.RemoveIf([&](const std::pair<uint32_t, CBasicBlock*>& entry) { return entry.first == loop->Id(); });
        for (CBasicBlock* block : blocks)
        {
            // Set even for a block too short to schedule here, which keeps the second round from
            // taking it with the plain threshold.
            TARN_TRY_ALLOC(handled.Set(block->Id()));
            if (block->Instructions().Size() > LOOP_BLOCK_THRESHOLD)
                TARN_TRY(ScheduleBlock(*block, LOOP_BLOCK_OPTIONS, true));
        }
    }

    m_isLoopRegion = false;
    while (!regions.blockStack.IsEmpty())
    {
        CBasicBlock* block = regions.blockStack.PopBack();
        if (!handled.Test(block->Id()) && block->Instructions().Size() > PLAIN_BLOCK_THRESHOLD)
            TARN_TRY(ScheduleBlock(*block, PLAIN_BLOCK_OPTIONS, false));
    }
    return ErrorCode::Ok();
}

// Finds the width of a register known only by number, from the destination that defines it. The
// result is 0 when there is no definition or the destination is a dedicated one, so such registers
// add no pressure.
uint32_t CRegisterHeadroomPass::GetRegisterWeight(uint32_t number) const
{
    const CIRInstruction* definition = Chains().GetDefinition(number);
    if (!definition)
        return 0;
    for (uint32_t index = 0; index < definition->GetDestinationCount(); ++index)
    {
        const SIROperand& destination = definition->Destination(index);
        if (destination.IsRegisterOperand() && destination.Register() == number && !definition->IsDedicatedDestination(index))
            return destination.RegisterCount();
    }
    return 0;
}

// Tells whether a register is read in the block solely as a source of merges other than their
// last. MeasureEntryPressures then leaves it out of the live-in pressure.
bool CRegisterHeadroomPass::IsReadOnlyThroughMarkers(const CScheduleGraph& graph, uint32_t number) const
{
    bool isRead = false;
    for (uint32_t index = 0; index < graph.NodeCount(); ++index)
    {
        const SScheduleNode& node = graph.Node(index);
        const CIRInstruction& instruction = *node.instruction;
        const uint32_t sources = instruction.GetCountedSourceCount();
        for (uint32_t source = 0; source < sources; ++source)
        {
            const SIROperand& operand = instruction.Source(source);
            if (!operand.IsRegisterOperand() || operand.Register() != number)
                continue;
            // A merge hands on its last source; the others come in from elsewhere.
            if (!node.isMarker || source + 1 == instruction.GetSourceCount())
                return false;
            isRead = true;
        }
    }
    // Stays false for a register with no read at all, so a value that merely passes through the
    // block still counts as live in.
    return isRead;
}

// Adds up the widths of the registers live at the block's two ends. A missing live set counts as
// 0. The live-in sum becomes the pressure the first step starts from.
void CRegisterHeadroomPass::MeasureEntryPressures(const CScheduleGraph& graph, uint32_t& liveIn, uint32_t& liveOut) const
{
    liveIn = 0;
    liveOut = 0;
    if (const CSparseBitSet* set = graph.LiveIn())
    {
        for (uint32_t number = set->FindNextSet(0); number < set->Size(); number = set->FindNextSet(number + 1))
        {
            if (!IsExcluded(number) && !IsReadOnlyThroughMarkers(graph, number))
                liveIn += GetRegisterWeight(number);
        }
    }
    if (const CSparseBitSet* set = graph.LiveOut())
    {
        for (uint32_t number = set->FindNextSet(0); number < set->Size(); number = set->FindNextSet(number + 1))
        {
            if (!IsExcluded(number))
                liveOut += GetRegisterWeight(number);
        }
    }
}

// Gives the scheduler a fresh state and stamps the instructions for FindStampedNode. It does not
// reset m_pendingMarkers but adds to it, so ScheduleBlock must clear that count beforehand.
ErrorCode CRegisterHeadroomPass::PrepareBlock(CScheduleGraph& graph)
{
    SBlockState& state = m_state;
    state = SBlockState{};
    const uint32_t count = graph.NodeCount();
    // Inserting at the front puts the first root at the back, where the walks over the ready list
    // begin.
    for (const uint32_t root : graph.Roots())
        TARN_TRY_ALLOC(state.ready.InsertAt(0, root));
    m_isOverTarget = false;
    m_maximumPressure = 0;
    TARN_TRY_ALLOC(state.readers.Resize(graph.GetRegisterBound()));
    TARN_TRY_ALLOC(state.delta.Assign(count, 0) && state.wait.Assign(count, 0u));
    TARN_TRY_ALLOC(state.hasDelta.Resize(count) && state.pressureReducing.Resize(count) && state.latencyWaiting.Resize(count) &&
                   state.inFlightSet.Resize(count));
    // The reader lists must be complete before the next loop, which asks for each definition
    // whether anything reads it.
    for (uint32_t index = 0; index < count; ++index)
    {
        for (const SIROperand& source : graph.Node(index).instruction->CountedSources())
        {
            // An instruction that reads a register through two operands is entered twice;
            // AdvanceStep removes one entry per operand.
            if (source.IsRegisterOperand())
                TARN_TRY_ALLOC(state.readers[source.Register()].Append(index));
        }
    }
    for (uint32_t index = 0; index < count; ++index)
    {
        SScheduleNode& node = graph.Node(index);
        CIRInstruction& instruction = *node.instruction;
        // The offset of one keeps 0 free to mean that an instruction has no stamp.
        instruction.PassScratch(0) = index + 1;
        node.liveDefinitions = 0;
        for (uint32_t destination = 0; destination < instruction.GetDestinationCount(); ++destination)
        {
            const SIROperand& operand = instruction.Destination(destination);
            if (!operand.IsRegisterOperand() || instruction.IsDedicatedDestination(destination))
                continue;
            // A result that nothing in the block reads and that is not live out takes no room in
            // the delta.
            if (graph.IsLiveOut(operand.Register()) || !state.readers[operand.Register()].IsEmpty())
                node.liveDefinitions += operand.RegisterCount();
        }
        m_pendingMarkers += node.isMarker;
    }
    return ErrorCode::Ok();
}

// Leaves the block untouched, and still succeeds, when it uses the accumulator, when the order
// comes out the same or when the new pressure is not acceptable.
ErrorCode CRegisterHeadroomPass::ScheduleBlock(CBasicBlock& block, uint32_t options, bool isLoopRegion)
{
    m_isLoopRegion = isLoopRegion;
    m_isTightBlock = false;
    m_step = 0;
    m_pendingMarkers = 0;
    // Blocks that hand values through the accumulator keep their order: another instruction between the two would
    // overwrite it.
    for (const CIRInstruction& instruction : block.Instructions())
    {
        if (instruction.WritesAccumulator() || instruction.ReadsAccumulator())
            return ErrorCode::Ok();
    }
    const CBlockLiveness* liveness = FindBlockLiveness(block);
    CScheduleGraph graph(block, Optimizer().ExtraOperandRegisters(), liveness ? &liveness->liveIn : nullptr,
                         liveness ? &liveness->liveOut : nullptr, m_simdWidth, m_flagLimit);
    TARN_TRY(graph.BuildNodes(options));
    TARN_TRY(graph.BuildEdges());
    TARN_TRY(PrepareBlock(graph));

    uint32_t liveInPressure = 0;
    uint32_t liveOutPressure = 0;
    MeasureEntryPressures(graph, liveInPressure, liveOutPressure);
    // Tight blocks make PickCandidate rank by depth instead of waiting time. With a target of 96,
    // a plain block with 100 live in and 90 live out is not tight, as both must exceed it. At loop
    // depth 2 or more no block is tight.
    m_isTightBlock =
        block.Depths().loop < 2 && ((liveInPressure > m_targetPressure && liveOutPressure > m_targetPressure) || m_isLoopRegion);
    // Has to come after PrepareBlock, which replaces the whole state and would reset this to its
    // default.
    m_state.pressure = liveInPressure;
    ErrorCode step = ErrorCode::Ok();
    while (!m_state.ready.IsEmpty() && step.Succeeded())
        step = ScheduleStep(graph);
    // Memory that ran out is reported as such; another failed step leaves the schedule incomplete.
    if (step.IsOutOfMemory())
        return step;

    // Whatever the last step said, only a complete schedule is used.
    bool isComplete = m_state.schedule.Size() == graph.NodeCount();
    for (uint32_t index = 0; index < graph.NodeCount() && isComplete; ++index)
        isComplete = graph.Node(index).scheduled;
    if (!isComplete)
        return TARN_FAIL("no complete schedule of a block");
    if (!OrdersDiffer())
        return ErrorCode::Ok();
    // Below the headroom the new order is taken without measuring the existing one.
    bool isApplied = m_maximumPressure < m_headroom;
    if (!isApplied)
    {
        uint32_t existing = 0;
        TARN_TRY(MeasureOrderPressure(graph, existing));
        // With headroom 100, a maximum of 120 is accepted against an existing 130, but 160 is
        // refused even against 200, because it is not below 150.
        isApplied = m_maximumPressure < existing && m_maximumPressure < g_cHeadroomExcess * m_headroom;
    }
    if (isApplied)
    {
        TARN_TRY(ApplyOrder(graph));
        m_isChanged = true;
    }
    return ErrorCode::Ok();
}

// The schedule holds the old indices in their new sequence, so an unchanged order is the one where
// each entry equals its position.
bool CRegisterHeadroomPass::OrdersDiffer() const
{
    for (uint32_t position = 0; position < m_state.schedule.Size(); ++position)
    {
        if (m_state.schedule[position] != position)
            return true;
    }
    return false;
}

/// Where a register is live in the block's order, and how many registers it takes.
struct CRegisterHeadroomPass::SRegisterInterval
{
    // The register is live over two half-open ranges, [0, prefixEnd) and [start, end). The first
    // is used only for loop-carried values, which are live at the top of the block and again
    // towards its end.
    uint32_t start = 0;
    uint32_t end = 0;
    uint32_t prefixEnd = 0;
    uint32_t count = 0;
    bool isPresent = false;
};

// Computes the pressure of the block's existing order by adding each register's width over its
// live range and taking the highest sum. It relies on the stamps that PrepareBlock wrote, so it
// must run before ApplyOrder.
ErrorCode CRegisterHeadroomPass::MeasureOrderPressure(const CScheduleGraph& graph, uint32_t& maximum) const
{
    maximum = 0;
    const uint32_t count = graph.NodeCount();
    const uint32_t bound = std::max(graph.GetRegisterBound(), RegisterMap().GetBase() + RegisterMap().GetAddedRegisterCount());
    CArray<SRegisterInterval> intervals;
    CArray<uint32_t> counters;
    // The two extra counters stand for the block's entry, 0, and its end, count + 1.
    TARN_TRY_ALLOC(intervals.Resize(bound) && counters.Assign(count + 2, 0u));

    // The order of these calls matters: the later two skip registers that already have an
    // interval, so what the edges say takes precedence.
    AddEdgeIntervals(graph, bound, intervals);
    AddLiveInIntervals(graph, bound, intervals);
    AddLiveOutIntervals(graph, bound, intervals);

    for (const SRegisterInterval& interval : intervals)
    {
        if (!interval.isPresent)
            continue;
        for (uint32_t at = 0; at < interval.prefixEnd && at < counters.Size(); ++at)
            counters[at] += interval.count;
        // The end is excluded: a value defined at 2 and last read at 5 counts at 2, 3 and 4, so
        // its registers are free for the result of instruction 5.
        for (uint32_t at = interval.start; at < interval.end && at < counters.Size(); ++at)
            counters[at] += interval.count;
    }
    for (uint32_t at = 1; at <= count; ++at)
        maximum = std::max(maximum, counters[at]);
    return ErrorCode::Ok();
}

// The first suitable edge of a register creates its interval, and further data edges only stretch
// the end to a later consumer. Edges that are neither data nor loop-carried say nothing about
// liveness and are passed over.
void CRegisterHeadroomPass::AddEdgeIntervals(const CScheduleGraph& graph, uint32_t bound,
                                             CArray<SRegisterInterval>& intervals) const
{
    const uint32_t count = graph.NodeCount();
    for (uint32_t index = 0; index < count; ++index)
    {
        const SScheduleNode& producer = graph.Node(index);
        for (const uint32_t number : producer.successors)
        {
            const SScheduleEdge& edge = graph.Edge(number);
            if ((!edge.isData && !edge.isLoopCarried) || edge.registerNumber >= bound)
                continue;
            const SScheduleNode& consumer = graph.Node(edge.consumer);
            SRegisterInterval& interval = intervals[edge.registerNumber];
            if (interval.isPresent)
            {
                if (!edge.isLoopCarried && NodePosition(consumer) > interval.end)
                    interval.end = NodePosition(consumer);
                continue;
            }
            interval.isPresent = true;
            interval.count = edge.registerCount;
            if (!edge.isLoopCarried)
            {
                interval.start = NodePosition(producer);
                // A live-out value lasts beyond its last reader, to the end of the block.
                interval.end = graph.IsLiveOut(edge.registerNumber) ? count + 1 : NodePosition(consumer);
                continue;
            }
            // With the producer at 2 and the consumer at 9 in a block of 10, the register counts
            // at 0 and 1, and again at 9 and 10.
            interval.start = NodePosition(consumer);
            interval.prefixEnd = NodePosition(producer);
            interval.end = count + 1;
            if (producer.isMarker)
            {
                const CIRInstruction& marker = *producer.instruction;
                const SIROperand& last = marker.Source(marker.GetSourceCount() - 1);
                // The interval stays present with no width, so it adds no pressure and the live-in
                // and live-out passes still skip the register.
                if (last.RegisterCount() > 0 && last.Register() != edge.registerNumber)
                    interval.count = 0;
            }
        }
    }
}

// Covers live-in registers that the edges gave no interval. Each is live from the block's entry to
// its last reader, or to the block's end if it is also live out.
void CRegisterHeadroomPass::AddLiveInIntervals(const CScheduleGraph& graph, uint32_t bound,
                                               CArray<SRegisterInterval>& intervals) const
{
    const uint32_t count = graph.NodeCount();
    if (const CSparseBitSet* liveIn = graph.LiveIn())
    {
        for (uint32_t number = liveIn->FindNextSet(0); number < liveIn->Size() && number < bound;
             number = liveIn->FindNextSet(number + 1))
        {
            if (IsExcluded(number) || intervals[number].isPresent)
                continue;
            // The last reader in the block.
            const SScheduleNode* last = nullptr;
            uint32_t registers = 0;
            for (const CIRInstruction& reader : Chains().BeginUses(number))
            {
                const SScheduleNode* node = FindStampedNode(graph, reader);
                // Drops readers outside this block and those no later than the one already found,
                // since the chain need not follow the block's order.
                if (!node || (last && NodePosition(*node) <= NodePosition(*last)))
                    continue;
                const uint32_t sourceCount = reader.GetCountedSourceCount();
                // For a merge the search begins at the last source and the break below ends it
                // there, so its other sources do not count as reads.
                for (uint32_t source = node->isMarker ? reader.GetSourceCount() - 1 : 0; source < sourceCount; ++source)
                {
                    const SIROperand& operand = reader.Source(source);
                    if (operand.IsRegisterOperand() && operand.Register() == number)
                    {
                        last = node;
                        registers = operand.RegisterCount();
                        break;
                    }
                    if (node->isMarker)
                        break;
                }
            }
            SRegisterInterval& interval = intervals[number];
            // With no reader, a live-out register passes through and occupies the whole block. One
            // that is neither read nor live out gets no interval.
            if (last)
                interval = {.start = 0,
                            .end = graph.IsLiveOut(number) ? count + 1 : NodePosition(*last),
                            .count = registers,
                            .isPresent = true};
            else if (graph.IsLiveOut(number))
                interval = {.start = 0, .end = count + 1, .count = GetRegisterWeight(number), .isPresent = true};
        }
    }
}

// Handles what is left: registers live out but without an interval, which count from their
// definition to the block's end. If the definition lies outside the block, nothing is added.
void CRegisterHeadroomPass::AddLiveOutIntervals(const CScheduleGraph& graph, uint32_t bound,
                                                CArray<SRegisterInterval>& intervals) const
{
    const uint32_t count = graph.NodeCount();
    if (const CSparseBitSet* liveOut = graph.LiveOut())
    {
        for (uint32_t number = liveOut->FindNextSet(0); number < liveOut->Size() && number < bound;
             number = liveOut->FindNextSet(number + 1))
        {
            if (IsExcluded(number) || intervals[number].isPresent)
                continue;
            const CIRInstruction* definition = Chains().GetDefinition(number);
            const SScheduleNode* node = definition ? FindStampedNode(graph, *definition) : nullptr;
            if (node)
                intervals[number] = {
                    .start = NodePosition(*node), .end = count + 1, .count = GetRegisterWeight(number), .isPresent = true};
        }
    }
}

// Rearranges the block's list to match the schedule. It needs a complete schedule, as a cell that
// was not moved would end up ahead of all the others.
ErrorCode CRegisterHeadroomPass::ApplyOrder(CScheduleGraph& graph)
{
    CBasicBlock& block = graph.Block();
    CArray<CIRPosition> cells;
    CIRInstructionList& instructions = block.Instructions();
    CArray<const CIRInstruction*> oldOrder;
    // Positions are collected before anything moves, because the schedule refers to cells by their
    // old index.
    for (CIRPosition cell = instructions.begin(); cell != instructions.end(); ++cell)
        TARN_TRY_ALLOC(cells.Append(cell) && oldOrder.Append(&*cell));
    // The cells move whole, in the chosen order, so the instructions keep their chains and all their data. An instruction
    // marked removed stays marked.
    for (const uint32_t index : m_state.schedule)
    {
        const CIRPosition cell = cells[index];
        // Moving each cell to the end in turn builds the new order: for A B C and schedule {1, 0,
        // 2} the list becomes A C B, then C B A, then B A C.
        instructions.Splice(instructions.end(), instructions, cell, cell.Next());
        // From here the stamps give the new positions, so FindStampedNode no longer matches them
        // to this graph.
        graph.Node(index).instruction->PassScratch(0) = graph.Node(index).newPosition + 1;
    }
    if (t_observer)
        t_observer->SeeNewOrder(block, oldOrder.Span());
    return ErrorCode::Ok();
}

} // namespace TARN
