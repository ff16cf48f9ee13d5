// Computes once, for all lanes, the values that are the same in every lane and that feed memory accesses. The divergence
// stamps and the translators mark candidates; the pass keeps a candidate only where every input is uniform, every reader
// can take a uniform value and the value is an access's result or goes into an access's operands, and then rewrites what
// stays uniform into the form that computes it in one register. Readers that need the value per lane read a copy or the
// split of the result.
#pragma once

#include "optimizer/pass.h"

#include <span>
#include <unordered_map>
#include <vector>

namespace TARN
{

class CFlowGraph;

class CUniformValuePass final : public CPass
{
public:
    explicit CUniformValuePass(COptimizer& optimizer) : CPass(optimizer) {}

    /// Every function in order; the first failure ends the walk.
    [[nodiscard]] ErrorCode Run();
    /// Whether an instruction left uniform carries a block stamp: the pipeline reports it.
    bool HasStampedUniform() const { return m_stampedUniformSeen; }

private:
    enum MARK : uint32_t
    {
        BECAME_UNIFORM = 1u << 0,
        MEMORY_RELATED = 1u << 1,
    };

    [[nodiscard]] ErrorCode RunFunction(CFlowGraph& graph);
    /// Promotes candidates, marks what belongs to memory accesses, and gives mixed readers a copy of the value.
    [[nodiscard]] ErrorCode Seed(CBasicBlock& block);
    [[nodiscard]] ErrorCode SplitMixedReaders(CBasicBlock& block, CIRInstruction& instruction);
    /// Spreads the memory mark to the stamped producers of marked instructions' operands.
    void MarkMemoryProducers(const CFlowGraph& graph);
    /// Withdraws, round after round, the classes whose inputs or readers are per lane, until a round changes nothing.
    void WithdrawRounds(const CFlowGraph& graph);
    bool Withdraw(CIRInstruction& instruction);
    /// Gathers the blocks that the first round of withdrawals has to walk; false where it has to walk every block.
    bool FindBlocksOfFirstRound(const CFlowGraph& graph);
    /// Gathers the blocks that the rewrite has to walk; false where it has to walk every block.
    bool FindBlocksToRewrite(const CFlowGraph& graph);
    /// Gathers into `blocks`, sorted, the blocks of those of `instructions` whose class `hasClass` accepts and of their
    /// readers; false where `seen`, the blocks that a walk met, misses a block of the function, or where an instruction or a
    /// reader has no block, so that every block has to be walked.
    bool FindBlocksOfReaders(const CFlowGraph& graph, std::vector<const CBasicBlock*>& seen,
                             std::span<CIRInstruction* const> instructions, bool (*hasClass)(LANE_STATE),
                             std::vector<const CBasicBlock*>& blocks) const;
    /// Whether a round of withdrawals over every instruction would take a class away; for the checks of the walks passed by.
    bool WithdrawsAnywhere(const CFlowGraph& graph);
    /// Whether the rewrite would convert an instruction of the block or read one of its sources as a scalar.
    bool HoldsWorkOfRewrite(const CBasicBlock& block) const;
    /// A source that the rewrite reads as a scalar: a register that a uniform value fills.
    bool ReadsUniformProducer(const SIROperand& source) const;
    /// Adds the block of the instruction and those of the readers of its results, and gives how many of them have no block.
    uint32_t AddBlocksOfReaders(const CIRInstruction& instruction, std::vector<const CBasicBlock*>& blocks) const;
    static uint32_t CountBlocks(const CFlowGraph& graph);
    [[nodiscard]] ErrorCode Rewrite(CBasicBlock& block);
    [[nodiscard]] ErrorCode Convert(CIRInstruction& instruction, bool& converted);
    [[nodiscard]] ErrorCode ReadSourcesAsScalars(CIRInstruction& instruction);
    /// Gives every destination that is still wider than one register a split, which the readers that need lanes read.
    [[nodiscard]] ErrorCode SplitWideDestinations(CIRInstruction& instruction);
    /// Folds away the copies whose producer kept its lanes.
    [[nodiscard]] ErrorCode FoldCopies();

    uint32_t& Mark(const CIRInstruction& instruction) { return m_marks[&instruction]; }
    bool HasMark(const CIRInstruction& instruction, MARK mark) const;
    uint32_t TakeRegisters(uint32_t count);

    std::unordered_map<const CIRInstruction*, uint32_t> m_marks;
    std::vector<CIRInstruction*> m_copyMoves;
    /// The instructions that still had a class at their last visit, in the order of the rounds.
    std::vector<CIRInstruction*> m_stillUniform;
    /// The blocks that the seeding saw and the instructions it left with a class, in its order.
    std::vector<const CBasicBlock*> m_seededBlocks;
    std::vector<CIRInstruction*> m_seededUniform;
    /// The blocks that the first round walks.
    std::vector<const CBasicBlock*> m_firstRoundBlocks;
    /// The blocks of the first round's order, and the blocks the rewrite walks, all sorted once gathered.
    std::vector<const CBasicBlock*> m_walkedBlocks;
    std::vector<const CBasicBlock*> m_blocksToRewrite;
    bool m_stampedUniformSeen = false;
    bool m_candidatesSeen = false;
    bool m_memoryCandidateSeen = false;
};

} // namespace TARN
