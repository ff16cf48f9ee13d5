// Narrows integer arithmetic. A 64-bit value of which one 32-bit half is known to be zero is computed by 32-bit instructions,
// and readers that still need the 64-bit value get it rebuilt from the narrow register and a zero half; a 64-bit computation
// of which only one half ever leaves through splits is computed in that half alone; one whose halves never meet is carried
// out on pairs of 32-bit registers. 32-bit values below 256 stay in whole registers without the masks and conversions to
// bytes that they no longer need.
//
// What is known of each register lies in one byte of facts: which halves are zero, which are below 256. An optimistic
// analysis works the facts out over each function, starting from everything and withdrawing facts until nothing changes.
//
// The pipeline runs the pass up to three times, each with its own set of steps; nothing survives from one run to the next.
#pragma once

#include "ir/basic_block.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/pass.h"
#include "support/containers/array.h"
#include "support/containers/bit_vector.h"
#include "support/containers/sparse_index_set.h"

namespace TARN
{

class CFunctionRecord;

/// The bits of a register's byte of facts. A register holds a 64-bit value of two 32-bit halves; a 32-bit register counts as
/// a 64-bit value whose high half is zero.
enum class REGISTER_FACT : uint8_t
{
    NARROW = 1,     ///< the facts below hold, and one half is zero, so that the value fits in 32 bits
    LOW_BYTE = 2,   ///< the low half is below 256
    HIGH_BYTE = 4,  ///< the high half is below 256
    LOW_ZERO = 8,   ///< the low half is zero
    HIGH_ZERO = 16, ///< the high half is zero
};
inline constexpr uint8_t g_cAllRegisterFacts = 31;

/// The opcodes that build a 64-bit value from 32-bit values or immediates.
constexpr bool IsPairBuilder(IR_OPCODE opcode)
{
    return IsAnyOf(opcode, IR_OPCODE::PAIR_JOIN, IR_OPCODE::MOV_IMM_PAIR, IR_OPCODE::I32_TO_I64, IR_OPCODE::U32_TO_I64);
}

/// An operand that reads or writes one byte of each lane through its selector.
inline bool HasByteSelector(const SIROperand& operand)
{
    return operand.Selector() == OPERAND_SELECTOR::BITS8;
}

/// What is known of the two halves of a value.
struct SHalfFacts
{
    bool lowZero = false;
    bool highZero = false;
    bool lowByte = false;
    bool highByte = false;
};

/// The facts of sources 0 and 1 as the two-source rules read them.
struct SSourcePairFacts
{
    SHalfFacts halves[2];
    bool isSignedByte[2] = {};
};

/// The registers chosen for the 64-bit rewrite, and the forms in which their 32-bit registers hold them.
struct SNarrowCandidates
{
    CSparseIndexSet registers;
    CBitVector highHalf; ///< the 32-bit register holds the high half; the low half was zero
    CBitVector zero;     ///< the value is 0
};

/// Present flag operands, tied sources or an implicit source.
bool HasExtraOperands(const CIRInstruction& instruction);
/// The immediate count of a shift as the machine takes it: modulo the width of the shifted value, 32 or 64 bits.
uint32_t GetShiftCount(const CIRInstruction& instruction);
/// Whether destination 0 holds eight bytes a lane, whatever the kind says.
bool WritesWideLanes(const CIRInstruction& instruction);

/// The readers of byte values that keep their form and get a copy: those that read a byte view, and those that take a
/// byte-typed source but not the new form.
struct SByteUsers
{
    CArray<CIRInstruction*> byteViews;
    CArray<CIRInstruction*> converting;
};

class CIntegerNarrowingPass final : public CPass
{
public:
    /// `enablesMain` lets the 64-bit steps run; `isFirstRun` keeps the known-zero and pair steps from the first run;
    /// `enablesByteStep` lets the byte step run.
    CIntegerNarrowingPass(COptimizer& optimizer, bool enablesMain, bool isFirstRun, bool enablesByteStep);

    /// Sizes the facts to the registers there are, and lets the step options switch steps off.
    [[nodiscard]] ErrorCode Initialize();
    [[nodiscard]] ErrorCode Run();

    bool RunsKnownZeroStep() const { return m_runsKnownZeroStep; }
    bool RunsByteStep() const { return m_runsByteStep; }
    bool RunsHalfUseStep() const { return m_runsHalfUseStep; }
    bool RunsPairStep() const { return m_runsPairStep; }

    /// Whether the register has the fact; never beyond the registers that Initialize saw.
    bool HasRegisterFact(uint32_t number, REGISTER_FACT fact) const
    {
        return number < m_facts.Size() && (m_facts[number] & static_cast<uint8_t>(fact)) != 0;
    }
    uint8_t GetRegisterFacts(uint32_t number) const { return m_facts.GetAt(number); }
    /// 64-bit lanes: for moves and phis by their registers, for the rest as the kind says.
    static bool Is64BitInstruction(const CIRInstruction& instruction);

    /// Gives every instruction its number, declarations first, and counts them.
    void NumberInstructions();
    /// The known-zero analysis of one function.
    [[nodiscard]] ErrorCode AnalyzeFunction(const CFlowGraph& graph);
    /// Numbers the instructions and works out the facts of every function, the last first.
    [[nodiscard]] ErrorCode AnalyzeProgram();

private:
    // ---- The analysis (integer_narrowing.cpp)
    SHalfFacts GetSourceFacts(const CIRInstruction& instruction, uint32_t source) const;
    SSourcePairFacts GetSourcePairFacts(const CIRInstruction& instruction) const;
    bool IsSignedByteSource(const CIRInstruction& instruction, uint32_t source) const;
    /// Works out the facts of the destinations; false when the instruction has sources defined elsewhere.
    bool EvaluateInstruction(const CIRInstruction& instruction, const CFlowGraph& graph, CBitVector& worklist, bool& changed,
                             bool& isAllocated);
    /// Writes the facts of one instruction's destinations for the rules below.
    struct SFactWriter;
    /// Whether every register that the instruction reads is defined by a declaration or in the graph.
    bool AreSourcesInGraph(const CIRInstruction& instruction, const CFlowGraph& graph) const;
    /// The rule of the instruction's opcode; false for an opcode without one.
    bool EvaluateListedRule(const CIRInstruction& instruction, const SFactWriter& write, bool& isAllocated);
    /// Any other 32-bit value of a move, an ALU operation or a comparison has a zero high half; nothing is known of
    /// the rest.
    void EvaluateOtherRule(const CIRInstruction& instruction, const SFactWriter& write);
    /// The rules of moves and copies.
    void EvaluateMove(const CIRInstruction& instruction, const SFactWriter& write);
    /// Of the conversions that widen an unsigned or signed value.
    void EvaluateWidening(const CIRInstruction& instruction, const SFactWriter& write);
    void EvaluateAnd(const CIRInstruction& instruction, const SFactWriter& write);
    /// Of or, exclusive or, minimum and maximum: what holds of every source.
    void EvaluateOrMinMax(const CIRInstruction& instruction, const SFactWriter& write);
    /// Of sums and differences; a 64-bit sum whose halves keep apart is marked shared, `isAllocated` false when that ran
    /// out of memory.
    void EvaluateAddition(const CIRInstruction& instruction, const SFactWriter& write, bool& isAllocated);
    void EvaluateShiftFacts(const CIRInstruction& instruction, const SFactWriter& write);
    /// What holds of every source of the phi.
    void EvaluatePhi(const CIRInstruction& instruction, const SFactWriter& write);
    bool UpdateRegisterFacts(uint32_t number, bool isSet, const SHalfFacts& facts, CBitVector& worklist);
    bool TraceLowByte(const CIRInstruction& instruction);
    /// Whether one source has a zero low half and the other a zero high half, or all four halves are bytes.
    static bool KeepsHalfCheck(const SSourcePairFacts& pair);

    // ---- Rejections, which the 64-bit and the byte steps spread alike (integer_narrowing.cpp)
    /// Whether destination 0 of the instruction is a register among `candidates`; false for null.
    static bool DefinesCandidate(const CIRInstruction* instruction, const CSparseIndexSet& candidates);
    /// The instruction keeps its form; `changed` is set where it had not been rejected before.
    void Reject(CIRInstruction& instruction, CBitVector& rejected, bool& changed) const;
    /// One walk: a rejected instruction that defines a candidate takes its register out of `candidates`, and rejects the
    /// candidates that feed it and those of its readers that `isReaderBound` names. Either sets `changed`.
    void WithdrawRejected(const CFlowGraph& graph, CSparseIndexSet& candidates, CBitVector& rejected, bool& changed,
                          bool (*isReaderBound)(const CIRInstruction& reader));

    // ---- The 64-bit steps (integer_narrowing_wide.cpp)
    /// Puts in front of `position` an ALU instruction of `opcode` with the width and header of `model`, `registerCount`
    /// registers a value, writing `destination` from `sources`; a MOV writes an unsigned value. The pair step makes its
    /// halves so too.
    [[nodiscard]] ErrorCode InsertNarrowAlu(IR_OPCODE opcode, const CIRInstruction& model, uint32_t registerCount,
                                            uint32_t destination, std::span<const SIROperand> sources, CBasicBlock& block,
                                            CIRPosition position);
    [[nodiscard]] ErrorCode NarrowKnownZeroHalves();
    bool IsNarrowCandidate(const CIRInstruction& instruction) const;
    [[nodiscard]] ErrorCode CollectNarrowCandidates(const CFlowGraph& graph, SNarrowCandidates& candidates, CBitVector& rejected,
                                                    CArray<CIRInstruction*>& boundaryUsers);
    void CloseNarrowRejections(const CFlowGraph& graph, SNarrowCandidates& candidates, CBitVector& rejected, bool changed);
    bool HasCandidateProducer(const CIRInstruction& instruction, const SNarrowCandidates& candidates,
                              const CBitVector& rejected) const;
    [[nodiscard]] ErrorCode RewriteNarrowCandidates(const SNarrowCandidates& candidates,
                                                    std::span<CIRInstruction* const> boundaryUsers);
    [[nodiscard]] ErrorCode InsertWideJoin(CIRInstruction& user, uint32_t source, bool isHigh);
    [[nodiscard]] ErrorCode RewriteCandidate(CIRInstruction& definition, uint32_t number, const SNarrowCandidates& candidates);
    [[nodiscard]] ErrorCode RewriteSplit(CIRInstruction& split, uint32_t number, const SNarrowCandidates& candidates);
    [[nodiscard]] ErrorCode RewriteWideAlu(CIRInstruction& definition, uint32_t number, const SNarrowCandidates& candidates);
    [[nodiscard]] ErrorCode TakeHalfOfSource(CIRInstruction& definition, uint32_t source, bool isHigh, SIROperand& half);
    /// Whether the value of a register that the rewrite leaves alone, or of a candidate, lies in its high half.
    bool IsHighForm(uint32_t number, const SNarrowCandidates& candidates) const;

    // ---- The byte step (integer_narrowing_bytes.cpp)
    [[nodiscard]] ErrorCode NarrowByteOperations(bool& changed);
    bool IsByteCandidate(const CIRInstruction& instruction) const;
    /// Whether the reader takes the value in a whole register as it is, or reads it through a byte view.
    bool AcceptsByteValue(const CIRInstruction& user, uint32_t number, bool& readsByteView) const;
    [[nodiscard]] ErrorCode CollectByteCandidates(const CFlowGraph& graph, CSparseIndexSet& candidates, CBitVector& rejected,
                                                  SByteUsers& users);
    /// Readers of the whole register that a byte operation's result reaches, on its own or through the candidates that
    /// copy it, go on the converting list: such a result holds only its low byte.
    [[nodiscard]] ErrorCode ListWholeReadersOfByteResults(const CSparseIndexSet& candidates, SByteUsers& users);
    [[nodiscard]] ErrorCode RewriteByteCandidate(CIRInstruction& definition, uint32_t number);
    /// Gives the reader's source a copy of what it reads: a BITCAST that writes through `view`, or without one reads the
    /// low byte into a whole register; or a conversion `opcode` of the whole register. The copy goes before the reader, or
    /// right after `after`.
    [[nodiscard]] ErrorCode InsertByteCopy(CIRInstruction& user, uint32_t source, IR_OPCODE opcode,
                                           std::optional<OPERAND_SELECTOR> view, CIRInstruction* after);
    /// After the byte step: a copy wherever a value written through a byte view is read whole, or one written whole is read
    /// through a view.
    [[nodiscard]] ErrorCode ReconcileByteViews();
    [[nodiscard]] ErrorCode CopyViewsOfWholeRegister(const CIRInstruction& writer);

    // ---- The half-use step (integer_narrowing_halves.cpp)
    [[nodiscard]] ErrorCode NarrowHalfUsedValues();
    /// Follows one split up through the computation of its source.
    [[nodiscard]] ErrorCode CollectHalfUseCandidates(CIRInstruction& split, SNarrowCandidates& candidates,
                                                     CSparseIndexSet& rejected);
    /// The joins that take the high half of a split, through phis; not acceptable where anything else reads it.
    [[nodiscard]] ErrorCode CollectHighHalfJoins(uint32_t number, bool& isAcceptable, CArray<CIRInstruction*>& joins);
    /// The joins that take the split's high half must all be accepted candidates; the first that is not is rejected.
    [[nodiscard]] ErrorCode CheckHighHalfJoins(const CIRInstruction& split, const SNarrowCandidates& candidates,
                                               CSparseIndexSet& rejected, bool& isOk);
    /// One instruction of a computation being examined, with what its reader needs of it.
    struct SHalfUseEntry;
    /// Walks up from the split's source through the computation, rejecting what can't be computed in the half needed;
    /// `isAccepted` when all of it can, `accepted` then holding it.
    [[nodiscard]] ErrorCode WalkHalfUseProducers(CIRInstruction& split, CIRInstruction& top, const SNarrowCandidates& candidates,
                                                 CSparseIndexSet& rejected, CArray<SHalfUseEntry>& accepted, bool& isAccepted);
    /// Whether the producer can be computed in the half that the entry needs, whether the walk follows its sources, and
    /// in which half they are needed.
    [[nodiscard]] ErrorCode FollowHalfUse(CIRInstruction& producer, const SHalfUseEntry& entry, bool& follows, bool& sourcesHigh,
                                          bool& hasShifted, bool& isOk);
    /// Rejects every candidate whose readers or producers are not candidates too.
    [[nodiscard]] ErrorCode PruneHalfUseCandidates(SNarrowCandidates& candidates, CSparseIndexSet& rejected);

    /// Whether the value of destination 0 reaches only, through moves and phis, splits whose high half nothing reads.
    [[nodiscard]] ErrorCode IsOnlyLowHalfUsed(const CIRInstruction& instruction, bool& isOnlyLow);
    /// Lets the pair step take the sum or shift with a wrong high half.
    [[nodiscard]] ErrorCode MarkIfOnlyLowHalfUsed(const CIRInstruction& instruction);

    // ---- The pair step (integer_narrowing_pairs.cpp)
    [[nodiscard]] ErrorCode SplitIntoRegisterPairs();
    /// Whether the instruction may be carried out on pairs of 32-bit registers.
    bool IsPairMember(const CIRInstruction& instruction) const;
    /// Follows one split up to the joins and extensions that its value is built from.
    [[nodiscard]] ErrorCode CollectPairGroup(CIRInstruction& split, const CFlowGraph& graph, CBitVector& accepted,
                                             CBitVector& visited);
    /// Withdraws the members whose readers or producers are not members, and gives the others their pairs.
    void PrunePairCandidates(const CFlowGraph& graph, CBitVector& accepted, CWordArray& pairs);
    uint32_t GetSourcePair(const SIROperand& source, const CWordArray& pairs) const;
    [[nodiscard]] ErrorCode RewriteAsRegisterPair(CIRInstruction& member, const CWordArray& pairs);
    /// Half `k` of a source: the register of its pair that holds it, or the immediate as it stands.
    SIROperand GetPairHalf(const SIROperand& source, const CWordArray& pairs, uint32_t k, uint32_t rows) const;
    /// Two phis, one of each half, in place of the 64-bit one.
    [[nodiscard]] ErrorCode SplitPhiIntoPair(const CIRInstruction& member, const CWordArray& pairs, uint32_t pair, uint32_t rows);

    // ---- Shared
    uint32_t GetRegisterCount() const;
    /// Whether the instruction lies in a block of the graph.
    bool IsInGraph(const CIRInstruction& instruction, const CFlowGraph& graph) const;
    template <class Visit>
    void ForEachInstruction(const CFlowGraph& graph, Visit visit);
    /// Runs `visit` on the flow graph of every function that has one, the last function first.
    template <class Visit>
    [[nodiscard]] ErrorCode ForEachGraphBackward(Visit visit);

    CBitVector m_sharedRegisters; ///< the 64-bit additions and shifts that the pair step may split
    CSparseIndexSet m_scratch;
    CByteArray m_facts;
    uint32_t m_instructionCount = 0;
    bool m_runsKnownZeroStep;
    bool m_runsByteStep;
    bool m_runsHalfUseStep;
    bool m_runsPairStep;
};

template <class Visit>
void CIntegerNarrowingPass::ForEachInstruction(const CFlowGraph& graph, Visit visit)
{
    const CArray<uint32_t>& order = graph.DominatorOrder();
    for (uint32_t index = order.Size(); index-- > 0;)
    {
        CBasicBlock* block = graph.FindBlockById(order[index]);
        if (!block)
            continue;
        for (CIRInstruction& instruction : block->Instructions())
        {
            if (!instruction.IsRemoved())
                visit(instruction);
        }
    }
}

template <class Visit>
ErrorCode CIntegerNarrowingPass::ForEachGraphBackward(Visit visit)
{
    return ForEachFunctionBackward([&](CFunctionRecord& function) {
        const CFlowGraph* graph = function.GetFlowGraph();
        return graph ? visit(*graph) : ErrorCode::Ok();
    });
}

} // namespace TARN
