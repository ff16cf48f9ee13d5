/*
 * Builds the dependency graph of one block in two steps. BuildNodes numbers the instructions in
 * block order, gives them latencies and classes and finds the register bound; BuildEdges relies on
 * all of these to add the ordering, register and flag edges, then finds the roots and the depths.
 * Edges live in one array and nodes hold their numbers, so both ends of an edge share one record.
 * The edges that BuildEdges adds run from a lower to a higher index, so they form no cycle and the
 * block's present order satisfies them. A failed allocation ends the build with its error.
 */
#include "optimizer/passes/scheduling/schedule_graph.h"

#include "ir/basic_block.h"
#include "ir/opcode_groups.h"
#include "ir/opcode_table.h"
#include "optimizer/analysis/sparse_sets/sparse_bit_set.h"
#include "support/containers/small_stack.h"

#include <algorithm>

namespace TARN
{
namespace
{

// Stands for "no writer" in the per-register tables; it can't clash with a node index, which stays
// below the instruction count.
constexpr uint32_t g_cNone = UINT32_MAX;

/// Latencies of long-latency nodes, by mode and width.
constexpr uint32_t g_cLongLatencySimd8 = 10;
constexpr uint32_t g_cLongLatencyWide = 8;
constexpr uint32_t g_cLongLatencyModeSimd8 = 14;
constexpr uint32_t g_cLongLatencyModeWide = 6;

} // namespace

// Keeps references and pointers to the block and the sets, so these must outlive the graph.
// Nothing is built until BuildNodes runs.
CScheduleGraph::CScheduleGraph(CBasicBlock& block, const CSparseBitSet& excluded, const CSparseBitSet* liveIn,
                               const CSparseBitSet* liveOut, uint32_t simdWidth, uint32_t flagLimit)
    : m_block(block), m_excluded(excluded), m_liveIn(liveIn), m_liveOut(liveOut), m_simdWidth(simdWidth), m_flagLimit(flagLimit)
{
}

// The result only sets a node flag and an entry in the message list. None of the edge builders
// reads it, so the edges alone don't hold later nodes behind such an instruction.
bool CScheduleGraph::IsMessageClass(const CIRInstruction& instruction)
{
    return instruction.IsOrdered() || instruction.EndsThread() || instruction.IsFlowBoundary() || instruction.IsCallKind() ||
           IsThreadSetupOpcode(instruction.Opcode()) || instruction.Kind() == IR_KIND::VEC4_URB;
}

bool CScheduleGraph::IsLongLatencyInstruction(const CIRInstruction& instruction)
{
    // Every read of memory counts: the ordering edges keep these between the instructions with side effects around them.
    return instruction.IsMessage() || instruction.IsResourceDataRead() || instruction.IsResourceAccess() ||
           instruction.IsScratchRead() || instruction.IsStatelessRead() || instruction.IsHoistableLoad() ||
           instruction.Kind() == IR_KIND::VEC4_MEMORY_ACCESS || instruction.Opcode() == IR_OPCODE::VEC4_URB_READ ||
           instruction.Opcode() == IR_OPCODE::VEC4_URB_RESERVED;
}

bool CScheduleGraph::HasOrderedEffect(const CIRInstruction& instruction)
{
    // This test comes first on purpose: a compute ALU instruction without side effects stays
    // unordered even when it is precise or reads registers indirectly, which would otherwise count
    // below.
    if (instruction.Kind() == IR_KIND::COMPUTE_ALU && !instruction.HasSideEffects())
        return false;
    return instruction.HasSideEffects() || instruction.IsPrecise() || instruction.IsScratchWrite() ||
           instruction.IsResourceWrite() || instruction.IsIndexedRegisterRead() || instruction.IsIndirectRead();
}

bool CScheduleGraph::IsLiveOut(uint32_t registerNumber) const
{
    // Without a live-out set no register leaves the block, so no node defines a live-out value and
    // no edge is loop-carried.
    return m_liveOut && m_liveOut->Test(registerNumber);
}

// Expects a fresh graph, since the message list is appended to and the register bound only grows.
// It must run before BuildEdges, which uses the flags, bit vectors and bound set here.
ErrorCode CScheduleGraph::BuildNodes(uint32_t flags)
{
    m_flags = flags;
    const uint32_t count = m_block.Instructions().Size();
    // The node array gets its final size here, so references to nodes stay valid while edges are
    // added.
    TARN_TRY_ALLOC(m_nodes.Resize(count));
    TARN_TRY_ALLOC(m_longLatency.Resize(count) && m_sideEffects.Resize(count) && m_flagWriters.Resize(count));
    const bool isLongLatencyMode = (flags & LONG_LATENCY_MODE) != 0;
    const uint32_t longLatency = isLongLatencyMode ? (m_simdWidth == 8 ? g_cLongLatencyModeSimd8 : g_cLongLatencyModeWide)
                                                   : (m_simdWidth == 8 ? g_cLongLatencySimd8 : g_cLongLatencyWide);
    uint32_t index = 0;
    for (CIRInstruction& instruction : m_block.Instructions())
    {
        SScheduleNode& node = m_nodes[index];
        node.instruction = &instruction;
        node.index = index;
        node.latency = BASE_LATENCY;
        node.isMessageClass = IsMessageClass(instruction);
        node.isMarker = instruction.Opcode() == IR_OPCODE::PHI || instruction.Opcode() == IR_OPCODE::PHI_FLAG;
        // A label takes no step of its own, hence latency 0 in place of the base latency.
        if (instruction.Kind() == IR_KIND::LABEL)
        {
            node.isLabel = true;
            node.latency = 0;
        }
        if (node.isMessageClass)
            TARN_TRY_ALLOC(m_messageNodes.Append(index));
        if (instruction.GetFlagDestinationCount() > 0)
            m_flagWriters.Assign(index, true);
        if (HasOrderedEffect(instruction))
            m_sideEffects.Assign(index, true);
        // Tested before the math unit, so an instruction in both classes gets the long latency. At
        // width 8 that is 10 + 2 = 12, or 14 + 2 = 16 in long-latency mode; at other widths it is
        // 8 + 2 = 10, or 6 + 2 = 8.
        if (IsLongLatencyInstruction(instruction))
        {
            m_longLatency.Assign(index, true);
            node.latency = longLatency + BASE_LATENCY;
        }
        else if (HasOpcodeTrait(instruction.Opcode(), SIROpcodeRow::MATH_UNIT))
            node.latency = SLOW_OPERATION_LATENCY;
        ForEachRegisterAccess(instruction, [&](uint32_t first, uint32_t registers, bool, bool) {
            // A range of 2 registers from register 10 raises the bound to 12, so tables of that
            // size can be indexed by registers 0 to 11.
            m_registerBound = std::max(m_registerBound, first + registers);
        });
        ++index;
    }
    return ErrorCode::Ok();
}

ErrorCode CScheduleGraph::AddEdge(uint32_t producer, uint32_t consumer, SCHEDULE_EDGE_KIND kind, uint32_t registerNumber,
                                  uint32_t registerCount, bool isLoopCarried)
{
    // No side effect on the edges already there: flagging one would free its consumer too early.
    const CArray<uint32_t>& out = m_nodes[producer].successors;
    // One operand can span several registers with the same writer, and this search then leaves one
    // edge for them. The first edge's register range and loop-carried flag stand. An edge of
    // another kind between the same two nodes is separate.
    for (uint32_t position = out.Size(); position-- > 0;)
    {
        const SScheduleEdge& edge = m_edges[out[position]];
        if (edge.consumer == consumer && edge.kind == kind)
            return ErrorCode::Ok();
    }
    const uint32_t number = m_edges.Size();
    TARN_TRY_ALLOC(m_edges.Append(SScheduleEdge{.producer = producer,
                                                .consumer = consumer,
                                                .registerNumber = registerNumber,
                                                .registerCount = registerCount,
                                                .kind = kind,
                                                .isData = kind == SCHEDULE_EDGE_KIND::TRUE_DEPENDENCE,
                                                .isLoopCarried = isLoopCarried}));
    // Both lists get the same edge number, so each edge counts once among the consumer's
    // predecessors.
    TARN_TRY_ALLOC(m_nodes[producer].successors.Append(number));
    TARN_TRY_ALLOC(m_nodes[consumer].predecessors.Append(number));
    return ErrorCode::Ok();
}

// With nodes read, store, read, store (0 to 3), the edges are 0 to 1, 1 to 2, 1 to 3 and 2 to 3. A
// node that is both a side effect and long latency is handled as a side effect only.
ErrorCode CScheduleGraph::BuildOrderingEdges()
{
    // Each instruction with side effects after the one before it; the memory reads between two of them after the first and
    // before the second; those before the first before it, and those after the last after it.
    uint32_t previous = g_cNone;
    for (uint32_t index = 0; index < m_nodes.Size(); ++index)
    {
        if (m_sideEffects.Test(index))
        {
            if (previous != g_cNone)
                TARN_TRY(AddEdge(previous, index, SCHEDULE_EDGE_KIND::SIDE_EFFECT_ORDER));
            // Reads before the previous side effect are left out: they already precede it, and it
            // precedes this one.
            for (uint32_t reader = previous == g_cNone ? 0 : previous + 1; reader < index; ++reader)
            {
                if (m_longLatency.Test(reader))
                    TARN_TRY(AddEdge(reader, index, SCHEDULE_EDGE_KIND::BEFORE_SIDE_EFFECT));
            }
            previous = index;
        }
        else if (m_longLatency.Test(index) && previous != g_cNone)
            TARN_TRY(AddEdge(previous, index, SCHEDULE_EDGE_KIND::AFTER_SIDE_EFFECT));
    }
    return ErrorCode::Ok();
}

// Two walks over the block. If nodes 0 and 2 write a register and node 1 reads it, the forward
// walk adds 0 to 1 as a true dependence, and the backward walk adds 1 to 2 and 0 to 2 as register
// order.
ErrorCode CScheduleGraph::BuildRegisterEdges()
{
    const uint32_t bound = m_registerBound;
    CArray<uint32_t> lastWriter;
    CArray<uint32_t> firstWriter;
    TARN_TRY_ALLOC(lastWriter.Assign(bound, g_cNone) && firstWriter.Assign(bound, g_cNone));
    const bool marksLoopCarried = (m_flags & MARK_LOOP_CARRIED) != 0;

    // Reads after the writes they read.
    ErrorCode status = ErrorCode::Ok();
    // The visitor can't return an error out of the walk, so a failed AddEdge is kept in status,
    // which stops the loops.
    for (uint32_t index = 0; index < m_nodes.Size() && status.Succeeded(); ++index)
    {
        SScheduleNode& node = m_nodes[index];
        ForEachRegisterAccess(*node.instruction, [&](uint32_t first, uint32_t registers, bool isWrite, bool) {
            for (uint32_t number = first; number < first + registers && status.Succeeded(); ++number)
            {
                if (isWrite)
                {
                    // Reads are visited before writes, so an instruction that updates a register
                    // in place has already been linked to the earlier writer when its own index is
                    // stored here.
                    lastWriter[number] = index;
                    // The backward walk compares this with a reader's index: if no write comes
                    // before the reader, it reads the value that entered the block.
                    firstWriter[number] = std::min(firstWriter[number], index);
                    node.definesLiveOut = node.definesLiveOut || IsLiveOut(number);
                }
                else if (lastWriter[number] != g_cNone && lastWriter[number] != index)
                    status = AddEdge(lastWriter[number], index, SCHEDULE_EDGE_KIND::TRUE_DEPENDENCE, first, registers);
            }
        });
    }
    TARN_TRY(status);

    // Every read and write before the next write of its register.
    CArray<uint32_t>& nextWriter = lastWriter;
    // The table is reused with a new meaning, the nearest later writer, so the last writers of the
    // first walk must be wiped.
    for (uint32_t& entry : nextWriter)
        entry = g_cNone;
    for (uint32_t index = m_nodes.Size(); index-- > 0 && status.Succeeded();)
    {
        SScheduleNode& node = m_nodes[index];
        ForEachRegisterAccess(*node.instruction, [&](uint32_t first, uint32_t registers, bool isWrite, bool) {
            for (uint32_t number = first; number < first + registers && status.Succeeded(); ++number)
            {
                // An edge to the nearest later writer is enough, because the writers of a register
                // are themselves chained in order.
                const uint32_t next = nextWriter[number];
                if (next != g_cNone && next != index)
                {
                    // A read of the value that entered the block, before the write of the value that leaves it.
                    const bool isLoopCarried = !isWrite && firstWriter[number] >= index && IsLiveOut(number);
                    // Marked before AddEdge, so the node is flagged even if an edge of this kind
                    // already joins the two. The edge's own flag doesn't depend on
                    // MARK_LOOP_CARRIED.
                    if (isLoopCarried && marksLoopCarried)
                        m_nodes[next].isLoopCarriedRedefinition = true;
                    status = AddEdge(index, next, SCHEDULE_EDGE_KIND::REGISTER_ORDER, first, registers, isLoopCarried);
                }
            }
        });
        // The writes of the instruction come last in the walk back, so that its own reads see the writer after it.
        ForEachRegisterAccess(*node.instruction, [&](uint32_t first, uint32_t registers, bool isWrite, bool) {
            if (!isWrite)
                return;
            for (uint32_t number = first; number < first + registers; ++number)
                nextWriter[number] = index;
        });
    }
    return status;
}

ErrorCode CScheduleGraph::BuildFlagBudgetEdges()
{
    // With more flag values than flag registers, each flag read comes before the next flag write, so that two flag values
    // need not live at once.
    uint32_t liveInFlags = 0;
    if (m_liveIn)
    {
        // Only live-in registers that are also in the excluded set, the flag registers, are
        // counted; each adds 1.
        for (uint32_t number = m_liveIn->FindNextSet(0); number < m_liveIn->Size(); number = m_liveIn->FindNextSet(number + 1))
            liveInFlags += m_excluded.Test(number);
    }
    // Counts writing instructions, not distinct registers. With a limit of 2 and one live-in flag,
    // one writer fits (2 >= 2) and no edges are added; two writers don't (2 < 3).
    if (m_flagLimit >= liveInFlags + m_flagWriters.Count())
        return ErrorCode::Ok();
    for (uint32_t index = 0; index < m_nodes.Size(); ++index)
    {
        const CIRInstruction& instruction = *m_nodes[index].instruction;
        bool readsFlag = false;
        for (const SIROperand& source : instruction.FlagSources())
            readsFlag = readsFlag || (source.IsRegisterOperand());
        if (!readsFlag)
            continue;
        // The search starts after the reader, so an instruction that reads and writes flags gets
        // no edge to itself. The next writer of any flag counts, whichever flag was read.
        const uint32_t next = m_flagWriters.FindNextSet(index + 1);
        if (next < m_nodes.Size())
            TARN_TRY(AddEdge(index, next, SCHEDULE_EDGE_KIND::REGISTER_ORDER));
    }
    return ErrorCode::Ok();
}

ErrorCode CScheduleGraph::FindRoots()
{
    m_roots.Clear();
    for (uint32_t index = 0; index < m_nodes.Size(); ++index)
    {
        SScheduleNode& node = m_nodes[index];
        // Counts edges, not producers: two edges of different kinds from one producer count as 2.
        node.unscheduledPredecessors = node.predecessors.Size();
        if (node.predecessors.IsEmpty())
        {
            TARN_TRY_ALLOC(m_roots.Append(index));
            node.released = true;
            node.readyStep = 0;
        }
    }
    return ErrorCode::Ok();
}

// The roots and predecessor counts need the complete edge set, so they come after every builder.
// AddEdge doesn't update them, nor the depths, for an edge added later.
ErrorCode CScheduleGraph::BuildEdges()
{
    if (m_flags & ORDERING_EDGES)
        TARN_TRY(BuildOrderingEdges());
    // The register edges are what keeps the block's meaning: they are always built.
    TARN_TRY(BuildRegisterEdges());
    // Despite its name, this bit controls only the flag budget edges.
    if (m_flags & REGISTER_EDGES)
        TARN_TRY(BuildFlagBudgetEdges());
    TARN_TRY(FindRoots());
    return NumberDepths();
}

// An explicit stack replaces recursion, so a long dependence chain can't exhaust the call stack.
// Depth 0 means not reached yet, and the first depth given stays: with edges 0 to 1, 0 to 2 and 1
// to 2 added in that order, node 2 gets depth 3 through node 1, not 2. The order of the edges
// therefore affects the result.
ErrorCode CScheduleGraph::NumberDepths()
{
    struct SVisit
    {
        uint32_t node;
        uint32_t nextEdge;
    };
    for (SScheduleNode& node : m_nodes)
        node.depth = 0;
    CSmallStack<SVisit, 16> path;
    for (const uint32_t root : m_roots)
    {
        if (m_nodes[root].depth != 0)
            continue;
        m_nodes[root].depth = 1;
        TARN_TRY_ALLOC(path.Push({root, 0}));
        while (!path.IsEmpty())
        {
            SVisit& top = path[path.Size() - 1];
            const SScheduleNode& node = m_nodes[top.node];
            if (top.nextEdge == node.successors.Size())
            {
                path.Pop();
                continue;
            }
            // The position advances before the push below, so the walk resumes at the next edge
            // when this node is on top again, and top isn't used once the stack has changed.
            const uint32_t consumer = m_edges[node.successors[top.nextEdge++]].consumer;
            if (m_nodes[consumer].depth != 0)
                continue;
            m_nodes[consumer].depth = node.depth + 1;
            TARN_TRY_ALLOC(path.Push({consumer, 0}));
        }
    }
    return ErrorCode::Ok();
}

} // namespace TARN
