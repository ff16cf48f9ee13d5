// The dependency graph of one basic block that the register headroom pass reorders: a node for each instruction with its
// latency and its classes (message, long latency, side effect), and an edge for every order that the block must keep. A
// register read comes after the write it reads, a write after every earlier read and write of its register, and an
// instruction with side effects after the one before; the memory reads between two such instructions stay between them.
// An edge from a reader of a value that enters the block to a later write of the same register, when the register leaves
// the block, is loop-carried: the write makes the value of the next trip. It orders like any other edge.
//
// Nodes are numbered by the instruction's place in the block, from 0; the depth of a node is the length of the path by
// which a depth-first walk from the roots first reaches it.
#pragma once

#include "support/containers/array.h"
#include "support/containers/bit_vector.h"
#include "support/status.h"

namespace TARN
{

class CBasicBlock;
class CIRInstruction;
class CSparseBitSet;

enum class SCHEDULE_EDGE_KIND : uint32_t
{
    TRUE_DEPENDENCE = 0,    ///< a register is written before it is read
    REGISTER_ORDER = 2,     ///< a register is read or written before a later write, or flag reads before flag writes
    BEFORE_SIDE_EFFECT = 3, ///< a long-latency instruction before the next instruction with side effects
    AFTER_SIDE_EFFECT = 4,  ///< a long-latency instruction after the instruction with side effects before it
    SIDE_EFFECT_ORDER = 5,  ///< two instructions with side effects, one after the other
};

struct SScheduleEdge
{
    uint32_t producer = 0;
    uint32_t consumer = 0;
    /// The register the dependence is about, with the registers of its operand; 0 for an ordering edge.
    uint32_t registerNumber = 0;
    uint32_t registerCount = 0;
    SCHEDULE_EDGE_KIND kind = SCHEDULE_EDGE_KIND::TRUE_DEPENDENCE;
    /// Carries the producer's latency.
    bool isData = false;
    bool isLoopCarried = false;
    /// Steps the consumer still waits for the producer; the scheduler writes it.
    uint32_t remainingLatency = 0;
};

struct SScheduleNode
{
    CIRInstruction* instruction = nullptr;
    uint32_t index = 0;
    uint32_t latency = 0;
    /// A message or another instruction that nothing after it may pass.
    bool isMessageClass = false;
    bool released = false;
    bool join = false;
    bool definesLiveOut = false;
    /// Writes a register that leaves the block and that an earlier instruction of the block reads as it entered.
    bool isLoopCarriedRedefinition = false;
    bool scheduled = false;
    bool isLabel = false;
    bool isMarker = false;
    bool reevaluate = true;
    uint32_t depth = 0;
    uint32_t readyStep = 0;
    uint32_t newPosition = 0;
    /// Registers of its destinations that something still needs.
    uint32_t liveDefinitions = 0;
    uint32_t unscheduledPredecessors = 0;
    /// Edge numbers, in the order the edges were added.
    CArray<uint32_t> predecessors;
    CArray<uint32_t> successors;
};

class CScheduleGraph
{
public:
    /// What the graph builds, by the bits of the flags byte.
    enum OPTION_BIT : uint32_t
    {
        REGISTER_EDGES = 0x10,
        ORDERING_EDGES = 0x20,
        MARK_LOOP_CARRIED = 0x40,
        LONG_LATENCY_MODE = 0x80,
    };
    /// Every node gets this latency besides its own.
    static constexpr uint32_t BASE_LATENCY = 2;
    /// An operation of the math unit.
    static constexpr uint32_t SLOW_OPERATION_LATENCY = 18;

    /// `excluded` holds the optimizer's flag registers; `flagLimit` is the number of flag registers the machine has. Without
    /// live sets nothing enters or leaves the block.
    CScheduleGraph(CBasicBlock& block, const CSparseBitSet& excluded, const CSparseBitSet* liveIn, const CSparseBitSet* liveOut,
                   uint32_t simdWidth, uint32_t flagLimit);

    [[nodiscard]] ErrorCode BuildNodes(uint32_t flags);
    /// The edges, the roots and the depths.
    [[nodiscard]] ErrorCode BuildEdges();
    /// Adds nothing when the producer has an edge of that kind to the consumer already.
    [[nodiscard]] ErrorCode AddEdge(uint32_t producer, uint32_t consumer, SCHEDULE_EDGE_KIND kind, uint32_t registerNumber = 0,
                                    uint32_t registerCount = 0, bool isLoopCarried = false);
    [[nodiscard]] ErrorCode NumberDepths();

    uint32_t NodeCount() const { return m_nodes.Size(); }
    SScheduleNode& Node(uint32_t index) { return m_nodes[index]; }
    const SScheduleNode& Node(uint32_t index) const { return m_nodes[index]; }
    SScheduleEdge& Edge(uint32_t index) { return m_edges[index]; }
    const SScheduleEdge& Edge(uint32_t index) const { return m_edges[index]; }
    uint32_t EdgeCount() const { return m_edges.Size(); }
    /// The nodes without predecessors, in block order.
    const CArray<uint32_t>& Roots() const { return m_roots; }
    /// The message-class nodes, in block order.
    const CArray<uint32_t>& MessageNodes() const { return m_messageNodes; }
    bool IsLongLatency(uint32_t index) const { return m_longLatency.Test(index); }
    bool HasSideEffect(uint32_t index) const { return m_sideEffects.Test(index); }
    bool WritesFlag(uint32_t index) const { return m_flagWriters.Test(index); }
    /// One more than the highest register number that the block names.
    uint32_t GetRegisterBound() const { return m_registerBound; }
    CBasicBlock& Block() const { return m_block; }
    const CSparseBitSet* LiveIn() const { return m_liveIn; }
    const CSparseBitSet* LiveOut() const { return m_liveOut; }
    bool IsLiveOut(uint32_t registerNumber) const;

    /// A node that nothing after it may pass.
    static bool IsMessageClass(const CIRInstruction& instruction);
    static bool IsLongLatencyInstruction(const CIRInstruction& instruction);
    /// Runs in the order of its kind: its side effects, or memory that it touches without the kind saying so.
    static bool HasOrderedEffect(const CIRInstruction& instruction);

private:
    [[nodiscard]] ErrorCode BuildOrderingEdges();
    [[nodiscard]] ErrorCode BuildRegisterEdges();
    [[nodiscard]] ErrorCode BuildFlagBudgetEdges();
    [[nodiscard]] ErrorCode FindRoots();

    CBasicBlock& m_block;
    const CSparseBitSet& m_excluded;
    const CSparseBitSet* m_liveIn;
    const CSparseBitSet* m_liveOut;
    uint32_t m_simdWidth;
    uint32_t m_flagLimit;
    uint32_t m_flags = 0;
    uint32_t m_registerBound = 0;
    CArray<SScheduleNode> m_nodes;
    CArray<SScheduleEdge> m_edges;
    CArray<uint32_t> m_roots;
    CArray<uint32_t> m_messageNodes;
    CBitVector m_longLatency;
    CBitVector m_sideEffects;
    CBitVector m_flagWriters;
};

/// Calls `visit(first register, register count, isWrite, isFlag)` for every register range that the instruction reads or
/// writes, the reads first. A predicated or partial write also reads its destination.
template <class Visit>
void ForEachRegisterAccess(const CIRInstruction& instruction, Visit visit);

} // namespace TARN

#include "ir/instruction.h"

namespace TARN
{

template <class Visit>
void ForEachRegisterAccess(const CIRInstruction& instruction, Visit visit)
{
    const bool keepsOld = instruction.IsPredicated() || instruction.HasPartialDestinationWrite();
    const uint32_t sources = instruction.GetSourceSlotCount();
    for (uint32_t index = 0; index < sources; ++index)
    {
        const SIROperand& source = instruction.Source(index);
        if (source.IsRegisterOperand())
            visit(source.Register(), source.RegisterCount(), false, index >= instruction.GetCountedSourceCount());
    }
    const uint32_t destinations = instruction.GetDestinationSlotCount();
    for (uint32_t pass = keepsOld ? 0 : 1; pass < 2; ++pass)
    {
        for (uint32_t index = 0; index < destinations; ++index)
        {
            const SIROperand& destination = instruction.Destination(index);
            if (destination.IsRegisterOperand())
                visit(destination.Register(), destination.RegisterCount(), pass == 1, index >= instruction.GetDestinationCount());
        }
    }
}

} // namespace TARN
