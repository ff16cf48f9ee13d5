// One step of the register headroom pass's list scheduler: it chooses the next instruction of the block's new order among
// those whose predecessors are placed, and keeps the lists, latencies and the pressure up to date.
#include "ir/instruction.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/analysis/sparse_sets/sparse_bit_set.h"
#include "optimizer/passes/scheduling/register_headroom.h"

#include <algorithm>

namespace TARN
{
namespace
{

// Bounds the heuristic pass of FilterCandidates. ScoreCandidate reads the list from the back,
// where the first pick lies, so later picks count only when fewer than two earlier ones are
// eligible.
constexpr uint32_t g_cHeuristicPicks = 5;
// Stands both for no position in a work list and for no node index, so it must be tested before
// use as either.
constexpr uint32_t g_cNone = UINT32_MAX;

// Scores.
constexpr uint32_t g_cLongLatencyScore = 0x1000;
constexpr uint32_t g_cSideEffectScore = 0x2000;
constexpr uint32_t g_cReleasesAllScore = 0x400;
// Assigned over the value gathered so far, so a label that gets it loses its other bonuses.
constexpr uint32_t g_cLabelScore = 0x8000;
constexpr uint32_t g_cReadyBonus = 16;
constexpr uint32_t g_cWaitingBonus = 4;
constexpr uint32_t g_cReducingBonus = 64;
// With this weight two steps of waiting equal the bonus for releasing all successors: 2 * 512 =
// 0x400.
constexpr uint32_t g_cPressureWaitFactor = 512;

bool IsRegisterMove(const CIRInstruction& instruction)
{
    return instruction.Opcode() == IR_OPCODE::COPY || instruction.Opcode() == IR_OPCODE::COPY_FLAG;
}

/// Removes the first entry of the value; false when there is none.
bool RemoveEntry(CArray<uint32_t>& list, uint32_t value)
{
    const uint32_t at = list.IndexOf(value);
    if (at == CArray<uint32_t>::NOT_FOUND)
        return false;
    list.RemoveAt(at);
    return true;
}

/// Moves the node at `position` of the work list to the front of the candidates.
bool MoveToCandidates(CArray<uint32_t>& work, CArray<uint32_t>& candidates, uint32_t position)
{
    // Inserting before removing means a failed allocation loses no node. Adding at the front
    // leaves the earliest pick at the back, where ScoreCandidate starts.
    if (!candidates.InsertAt(0, work[position]))
        return false;
    work.RemoveAt(position);
    return true;
}

} // namespace

// Takes the largest latency left on the incoming data edges: edges with 3 and 5 steps left give 5,
// and 0 means no data is awaited. ScheduleStep starts these latencies and AdvanceStep counts them
// down.
uint32_t CRegisterHeadroomPass::GetLatencyWait(const CScheduleGraph& graph, const SScheduleNode& node) const
{
    uint32_t wait = 0;
    for (const uint32_t number : node.predecessors)
    {
        const SScheduleEdge& edge = graph.Edge(number);
        if (edge.isData)
            wait = std::max(wait, edge.remainingLatency);
    }
    return wait;
}

// Refreshes the latency wait of the ready nodes, and the pressure delta only of those marked for
// reevaluation. It must run before the step's choice, which reads both.
ErrorCode CRegisterHeadroomPass::EvaluateReadyNodes(CScheduleGraph& graph)
{
    SBlockState& state = m_state;
    TARN_REQUIRE(!state.ready.IsEmpty());
    for (uint32_t position = state.ready.Size(); position-- > 0;)
    {
        SScheduleNode& node = graph.Node(state.ready[position]);
        const CIRInstruction& instruction = *node.instruction;
        // Signed, because the delta below can fall under zero. PrepareBlock counted only
        // definitions that are live out or read in the block.
        const int32_t definitions = graph.HasSideEffect(node.index) ? 0 : static_cast<int32_t>(node.liveDefinitions);
        const uint32_t wait = GetLatencyWait(graph, node);
        if (node.reevaluate)
        {
            int32_t reads = 0;
            int32_t stays = 0;
            // A register read twice by one instruction is freed only once, so repeated operands
            // are skipped.
            CArray<uint32_t> taken;
            const uint32_t sources = instruction.GetCountedSourceCount();
            // A merge reads only its last source here; the others come in on other ways.
            const uint32_t first = node.isMarker && instruction.GetSourceCount() > 0 ? instruction.GetSourceCount() - 1 : 0;
            // When the last source of a merge is not a counted one, this makes the range empty: 3
            // sources of which 2 are counted give first = 2 and end = 2.
            const uint32_t end = node.isMarker ? std::min(first + 1, sources) : sources;
            for (uint32_t source = first; source < end; ++source)
            {
                const SIROperand& operand = instruction.Source(source);
                if (!operand.IsRegisterOperand() || taken.Contains(operand.Register()))
                    continue;
                TARN_TRY_ALLOC(taken.Append(operand.Register()));
                reads += static_cast<int32_t>(operand.RegisterCount());
                if (node.isMarker)
                    continue;
                // Holds the readers not yet scheduled, since AdvanceStep removes the others. A
                // node that reads the register twice is listed twice, hence the comparison with
                // its own index.
                const CArray<uint32_t>& readers = state.readers[operand.Register()];
                const bool hasOtherReader =
                    std::any_of(readers.begin(), readers.end(), [&](uint32_t reader) { return reader != node.index; });
                if (graph.IsLiveOut(operand.Register()) || hasOtherReader)
                    stays += static_cast<int32_t>(operand.RegisterCount());
            }
            // Reading 4 registers of which 2 stay live, and defining 1, gives 2 - 4 + 1 = -1:
            // scheduling the node lowers the pressure by one.
            const int32_t delta = stays - reads + definitions;
            if (delta < 0)
                state.pressureReducing.Assign(node.index, true);
            state.delta[node.index] = delta;
            state.hasDelta.Assign(node.index, true);
            // The delta is reused in later steps until AdvanceStep marks the node again because a
            // register it reads has lost another reader.
            node.reevaluate = false;
        }
        if (wait > 0)
        {
            state.latencyWaiting.Assign(node.index, true);
            state.wait[node.index] = wait;
        }
    }
    return ErrorCode::Ok();
}

// True when each successor has been released and waits for at most one predecessor, so also for a
// node without successors. As a side effect it sets `join` on the node once it passes such a
// successor with several predecessors, even if a later successor makes the result false.
bool CRegisterHeadroomPass::ReleasesAllSuccessors(CScheduleGraph& graph, SScheduleNode& node) const
{
    for (const uint32_t number : node.successors)
    {
        const SScheduleNode& consumer = graph.Node(graph.Edge(number).consumer);
        if (!consumer.released || consumer.unscheduledPredecessors > 1)
            return false;
        if (consumer.predecessors.Size() > 1)
            node.join = true;
    }
    return true;
}

// The fallback takes all remaining nodes, smallest index first. Work {7, 2, 5} becomes candidates
// {7, 5, 2}, and as ScoreCandidate walks from the back, the nodes are tried in their existing
// order.
ErrorCode CRegisterHeadroomPass::FilterCandidates(CScheduleGraph& graph, CArray<uint32_t>& work, CArray<uint32_t>& candidates,
                                                  bool isFallback)
{
    if (isFallback)
    {
        while (!work.IsEmpty())
        {
            uint32_t best = 0;
            for (uint32_t position = 1; position < work.Size(); ++position)
            {
                if (work[position] < work[best])
                    best = position;
            }
            TARN_TRY_ALLOC(MoveToCandidates(work, candidates, best));
        }
        return ErrorCode::Ok();
    }

    for (uint32_t pick = 0; pick < g_cHeuristicPicks && !work.IsEmpty(); ++pick)
    {
        const uint32_t best = PickCandidate(graph, work);
        if (best == g_cNone)
            return ErrorCode::Ok();
        TARN_TRY_ALLOC(MoveToCandidates(work, candidates, best));
    }
    return ErrorCode::Ok();
}

// Returns a position in the work list, not a node index. The walk starts at the back, where the
// nodes that became ready first lie, and a tie keeps the entry found first. A result of g_cNone
// ends the heuristic pass.
uint32_t CRegisterHeadroomPass::PickCandidate(CScheduleGraph& graph, const CArray<uint32_t>& work) const
{
    const bool isBelow = IsBelowTarget();
    // Moves held back here are still reachable through the fallback pass, which applies no such
    // filter.
    const bool excludesMoves = m_isEarlyGeneration || m_pendingMarkers > 0;
    const auto keepsLiveOutOrder = [](const SScheduleNode& node) {
        return !node.definesLiveOut || node.isLoopCarriedRedefinition;
    };
    uint32_t best = g_cNone;
    uint32_t bestValue = 0;
    for (uint32_t position = work.Size(); position-- > 0;)
    {
        SScheduleNode& node = graph.Node(work[position]);
        if (isBelow)
        {
            if (m_state.latencyWaiting.Test(node.index))
                continue;
            uint32_t value = 0;
            if (!m_isTightBlock)
            {
                if (excludesMoves && IsRegisterMove(*node.instruction))
                    continue;
                value = GetWaitingTime(node);
            }
            else
            {
                if (!keepsLiveOutOrder(node))
                    continue;
                value = node.depth;
            }
            // As bestValue starts at 0, a node whose value is 0 is not picked here at all.
            if (value > bestValue)
            {
                best = position;
                bestValue = value;
            }
            // A long latency node that leads ends the walk, even if an entry nearer the front has
            // a higher value.
            if (best != g_cNone && graph.IsLongLatency(graph.Node(work[best]).index))
                break;
            continue;
        }
        if (node.isLabel)
        {
            best = position;
            break;
        }
        // Called for its side effect on `join`; the result is not needed.
        ReleasesAllSuccessors(graph, node);
        if (node.join)
        {
            best = position;
            break;
        }
        if (keepsLiveOutOrder(node) && node.depth > 1 && node.depth > bestValue)
        {
            best = position;
            bestValue = node.depth;
        }
    }
    return best;
}

// A node may not move above a message that precedes it in the block. With messages 3 and 8 open,
// node 5 waits for 3 but not for 8, and node 2 is free.
bool CRegisterHeadroomPass::IsBehindOpenMessage(const CScheduleGraph& graph, const SScheduleNode& node) const
{
    for (const uint32_t message : graph.MessageNodes())
    {
        // Stopping here relies on the message nodes being listed by ascending index.
        if (message >= node.index)
            return false;
        if (!graph.Node(message).scheduled)
            return true;
    }
    return false;
}

// Scores the first eligible candidate from the back and returns; it does not search for the
// highest score. ScheduleStep calls it a second time with the first result as `skipped` to get a
// rival.
bool CRegisterHeadroomPass::ScoreCandidate(CScheduleGraph& graph, const CArray<uint32_t>& candidates, uint32_t skipped,
                                           uint32_t& chosen, uint32_t& score)
{
    for (uint32_t position = candidates.Size(); position-- > 0;)
    {
        SScheduleNode& node = graph.Node(candidates[position]);
        // A pinned instruction is eligible only in the step equal to its index, which keeps it at
        // its place in the block.
        if (node.index == skipped || IsBehindOpenMessage(graph, node) || (IsPinned(*node.instruction) && node.index != m_step))
            continue;
        const uint32_t waiting = GetWaitingTime(node);
        const bool hasPending = !m_state.pending.IsEmpty();
        uint32_t value = 0;
        if (IsBelowTarget())
        {
            if (graph.IsLongLatency(node.index))
                value = g_cLongLatencyScore;
            else if (graph.HasSideEffect(node.index))
                value = g_cSideEffectScore;
            if (waiting > 0 && hasPending && ReleasesAllSuccessors(graph, node))
                value += g_cReleasesAllScore;
            // A long latency node that has waited 3 steps and awaits no latency scores 0x1000 + 3
            // + 16 = 4115.
            if (!m_state.latencyWaiting.Test(node.index))
                value += waiting + g_cReadyBonus;
            else if (node.isLabel)
                value = g_cLabelScore;
            else
                value += waiting + g_cWaitingBonus;
        }
        else
        {
            bool writesLiveOut = false;
            if (IsRegisterMove(*node.instruction))
            {
                for (const SIROperand& destination : node.instruction->Destinations())
                    writesLiveOut = writesLiveOut || (destination.IsRegisterOperand() && graph.IsLiveOut(destination.Register()));
            }
            // A move into a live-out register gets no credit for waiting, nor the release bonus.
            // Otherwise 3 steps give 1536, and with both the release and the reducing bonus 1536 +
            // 1024 + 64 = 2624.
            const uint32_t weighted = writesLiveOut ? 0 : waiting * g_cPressureWaitFactor;
            if (weighted > 0 && hasPending && ReleasesAllSuccessors(graph, node))
                value += g_cReleasesAllScore;
            if (m_state.pressureReducing.Test(node.index))
                value += weighted + g_cReducingBonus;
            else if (node.isLabel)
                value = g_cLabelScore;
            else
                value += weighted + g_cWaitingBonus;
        }
        chosen = node.index;
        score = value;
        return true;
    }
    return false;
}

// Applies its tests in strict order, each deciding only when the ones before it tie. The message
// test comes ahead of the scores, so a message class node beats any later node. The index at the
// end makes the choice deterministic.
uint32_t CRegisterHeadroomPass::PickBetterCandidate(const CScheduleGraph& graph, uint32_t first, uint32_t firstScore,
                                                    uint32_t second, uint32_t secondScore) const
{
    const SScheduleNode& a = graph.Node(first);
    const SScheduleNode& b = graph.Node(second);
    if (a.isMessageClass && a.index < b.index)
        return first;
    if (b.isMessageClass && b.index < a.index)
        return second;
    if (firstScore != secondScore)
        return firstScore > secondScore ? first : second;
    if (!IsBelowTarget() && m_state.delta[first] != m_state.delta[second])
        return m_state.delta[first] < m_state.delta[second] ? first : second;
    const auto waitOf = [&](uint32_t index) { return m_state.latencyWaiting.Test(index) ? m_state.wait[index] : 0u; };
    if (waitOf(first) != waitOf(second))
        return waitOf(first) < waitOf(second) ? first : second;
    if (a.predecessors.Size() != b.predecessors.Size())
        return a.predecessors.Size() > b.predecessors.Size() ? first : second;
    if (a.successors.Size() != b.successors.Size())
        return a.successors.Size() > b.successors.Size() ? first : second;
    return a.index < b.index ? first : second;
}

ErrorCode CRegisterHeadroomPass::ReleaseSuccessors(CScheduleGraph& graph, SScheduleNode& node)
{
    for (const uint32_t number : node.successors)
    {
        const SScheduleEdge& edge = graph.Edge(number);
        TARN_REQUIRE(edge.consumer < graph.NodeCount());
        SScheduleNode& consumer = graph.Node(edge.consumer);
        // The flag keeps a consumer reached over several edges from entering the pending list
        // twice. A loop-carried edge can lead to a node already placed, which must not come back.
        if (consumer.released || (edge.isLoopCarried && consumer.scheduled))
            continue;
        TARN_TRY_ALLOC(m_state.pending.InsertAt(0, consumer.index));
        consumer.released = true;
    }
    return ErrorCode::Ok();
}

// Moves the clock on after a placement: latencies count down, the node leaves the reader lists and
// its successors become pending.
ErrorCode CRegisterHeadroomPass::AdvanceStep(CScheduleGraph& graph, SScheduleNode& node)
{
    SBlockState& state = m_state;
    ++m_step;

    // The walk starts again at the back whenever a node leaves, so the nodes before it count down once more.
    for (uint32_t position = state.inFlight.Size(); position-- > 0;)
    {
        const uint32_t index = state.inFlight[position];
        if (!state.inFlightSet.Test(index))
            continue;
        // Stays true for a node without successors, which therefore leaves the list at once.
        bool isDone = true;
        for (const uint32_t number : graph.Node(index).successors)
        {
            SScheduleEdge& edge = graph.Edge(number);
            // The test keeps the unsigned count from wrapping below zero.
            if (edge.remainingLatency > 0)
                --edge.remainingLatency;
            isDone = isDone && edge.remainingLatency == 0;
        }
        if (!isDone)
            continue;
        state.inFlightSet.Assign(index, false);
        state.inFlight.RemoveAt(position);
        position = state.inFlight.Size();
    }

    for (const SIROperand& source : node.instruction->CountedSources())
    {
        if (!source.IsRegisterOperand() || source.Register() >= state.readers.Size())
            continue;
        // One entry goes for each source operand, matching how PrepareBlock filled the list. A
        // reader that remains may now be the last one and free the register, so its delta is out
        // of date.
        CArray<uint32_t>& readers = state.readers[source.Register()];
        if (!RemoveEntry(readers, node.index))
            continue;
        for (const uint32_t reader : readers)
        {
            if (graph.Node(reader).released)
                graph.Node(reader).reevaluate = true;
        }
    }
    return ReleaseSuccessors(graph, node);
}

ErrorCode CRegisterHeadroomPass::PromotePendingNodes(CScheduleGraph& graph)
{
    SBlockState& state = m_state;
    CArray<uint32_t> promoted;
    for (uint32_t position = state.pending.Size(); position-- > 0;)
    {
        const uint32_t index = state.pending[position];
        TARN_REQUIRE(index < graph.NodeCount());
        SScheduleNode& node = graph.Node(index);
        if (node.unscheduledPredecessors != 0)
            continue;
        TARN_TRY_ALLOC(state.ready.InsertAt(0, index) && promoted.Append(index));
        // AdvanceStep has already raised m_step, so this is the first step in which the node can
        // be chosen.
        node.readyStep = m_step;
    }
    for (const uint32_t index : promoted)
        TARN_REQUIRE(RemoveEntry(state.pending, index));
    return ErrorCode::Ok();
}

// Places exactly one ready node or fails. ScheduleBlock repeats it until the ready list is empty,
// after PrepareBlock has filled the state.
ErrorCode CRegisterHeadroomPass::ScheduleStep(CScheduleGraph& graph)
{
    SBlockState& state = m_state;
    // The step only ever sets this flag; PrepareBlock clears it for the next block.
    if (state.pressure > m_targetPressure)
        m_isOverTarget = true;
    m_maximumPressure = std::max(m_maximumPressure, state.pressure);
    TARN_TRY(EvaluateReadyNodes(graph));

    CArray<uint32_t> work;
    TARN_TRY_ALLOC(work.CopyFrom(state.ready));
    CArray<uint32_t> candidates;
    uint32_t first = g_cNone;
    uint32_t second = g_cNone;
    uint32_t firstScore = 0;
    uint32_t secondScore = 0;
    // The work list is not refilled between the passes, so the fallback sees only nodes the
    // heuristics left. Those already refused would be refused again, as nothing their eligibility
    // depends on changes within a step.
    for (const bool isFallback : {false, true})
    {
        candidates.Clear();
        TARN_TRY(FilterCandidates(graph, work, candidates, isFallback));
        if (candidates.IsEmpty())
            continue;
        if (ScoreCandidate(graph, candidates, g_cNone, first, firstScore))
        {
            if (!ScoreCandidate(graph, candidates, first, second, secondScore))
                second = g_cNone;
            break;
        }
    }
    // Fails when no ready node is eligible, for instance when the only one is pinned to another
    // step.
    TARN_REQUIRE(first != g_cNone);
    const uint32_t taken = second == g_cNone ? first : PickBetterCandidate(graph, first, firstScore, second, secondScore);

    SScheduleNode& node = graph.Node(taken);
    for (const uint32_t number : node.successors)
    {
        SScheduleEdge& edge = graph.Edge(number);
        edge.remainingLatency = node.latency;
        --graph.Node(edge.consumer).unscheduledPredecessors;
    }
    node.scheduled = true;
    node.newPosition = m_step;
    if (node.isMarker && m_pendingMarkers > 0)
        --m_pendingMarkers;
    TARN_REQUIRE(RemoveEntry(state.ready, taken));
    TARN_TRY_ALLOC(state.schedule.Append(taken));
    state.inFlightSet.Assign(taken, true);
    // Computed in signed 64 bits so that a negative delta cannot wrap: pressure 3 with delta -5
    // gives -2, which is stored as 0.
    const int64_t pressure = static_cast<int64_t>(state.pressure) + (state.hasDelta.Test(taken) ? state.delta[taken] : 0);
    state.pressure = static_cast<uint32_t>(std::max<int64_t>(pressure, 0));
    // Must precede AdvanceStep, so that the node's own latency already counts down in this step.
    TARN_TRY_ALLOC(state.inFlight.InsertAt(0, taken));
    TARN_TRY(AdvanceStep(graph, node));
    // Must follow AdvanceStep, which fills the pending list. Otherwise a chain of dependent nodes
    // would leave the ready list empty and end ScheduleBlock's loop too early.
    return PromotePendingNodes(graph);
}

} // namespace TARN
