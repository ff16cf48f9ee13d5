// Merges memory reads at constant addresses. Reads of one surface whose constant addresses fall into one row of the
// surface (sixteen bytes a lane) become one read in which every lane fetches its own run of dwords; each member then takes
// its value, the same in all lanes, from one lane of the merged result. Afterwards, wide reads at a constant address are
// made eight lanes wide, since every lane fetches the same dwords.
#pragma once

#include "optimizer/pass.h"

#include <optional>

namespace TARN
{

class CFlowGraph;
class CIRBuilder;
class CIRMemoryAccessInstructionLoomA;

class CConstantReadMergePass final : public CPass
{
public:
    explicit CConstantReadMergePass(COptimizer& optimizer);

    /// Every function in order: groups by the dominator tree, merges, then narrows. A change is a move that a merged or
    /// narrowed read feeds.
    [[nodiscard]] ErrorCode Run();

private:
    struct SCandidate
    {
        CIRMemoryAccessInstructionLoomA* read = nullptr;
        CBasicBlock* block = nullptr;
        uint32_t address = 0;  ///< the byte address of the read
        uint32_t rowBase = 0;  ///< the row's first dword, in units of one dword for each four lanes
        uint32_t quarters = 0; ///< the quarters of the row that the read touches
        /// The element index of a structured read, as every lane reads it; absent for the other reads.
        SIROperand index;
        /// For reads of memory that the shader writes: how many instructions that may change memory came before it in its
        /// block. Such reads only join within one block and one count.
        uint32_t epoch = 0;
    };
    struct SGroup
    {
        CArray<SCandidate> members;
        uint32_t quarters = 0;
    };

    /// The candidate record of `instruction`, or none.
    std::optional<SCandidate> DescribeCandidate(CIRInstruction& instruction, CBasicBlock& block) const;
    /// The element index of a structured read that every lane shares: an immediate or a scalar read. None when the lanes
    /// may index other elements.
    static std::optional<SIROperand> FindUniformIndex(const CIRInstruction& read);
    /// Whether an instruction between `first` and `last` of the block writes register `number`.
    static bool IsWrittenBetween(const CBasicBlock& block, const CIRInstruction& first, const CIRInstruction& last,
                                 uint32_t number);
    /// Whether `candidate` may join the group that `first` opened.
    static bool IsSameGroup(const SCandidate& first, const SCandidate& candidate);
    /// The registers that replace the result of `read`, one per enabled channel; false when a reader takes the result in a
    /// way that the channels can't be handed out.
    bool CollectChannelRegisters(const CIRInstruction& read, CArray<uint32_t>& channels) const;

    [[nodiscard]] ErrorCode MergeAndNarrow(const CFlowGraph* graph);
    [[nodiscard]] ErrorCode MergeFunction(const CFlowGraph& graph);
    [[nodiscard]] ErrorCode MergeGroup(const SGroup& group);
    /// The members of the group whose channels can be handed out and whose first dominates the others, with their
    /// channel registers and the quarters that they touch.
    [[nodiscard]] ErrorCode SelectMembers(const SGroup& group, CArray<SCandidate>& members,
                                          CArray<CArray<uint32_t>>& memberChannels, uint32_t& quarters) const;
    /// Puts before the leader the byte address of each lane's dwords, from `groupBase`, in the register `address`.
    [[nodiscard]] ErrorCode MakeLaneAddresses(const CIRBuilder& ir, const SCandidate& leader, uint32_t groupBase,
                                              uint32_t channels, uint32_t& address);
    /// Puts before the leader the merged read of `channels` channels at `address`, into `result` of `type`.
    [[nodiscard]] ErrorCode InsertMergedRead(const SCandidate& leader, uint32_t address, uint32_t channels, uint32_t& result,
                                             IR_TYPE& type);
    /// The registers of the merged result, one for each eight lanes of each channel, split from it where there are more.
    [[nodiscard]] ErrorCode SplitMergedResult(const CIRBuilder& ir, uint32_t width, uint32_t result, IR_TYPE type,
                                              uint32_t channels, CArray<uint32_t>& registers);
    /// Makes the readers of each member's channels read the lane of the merged result that holds its dword.
    [[nodiscard]] ErrorCode HandOutChannels(const CArray<SCandidate>& members, const CArray<CArray<uint32_t>>& memberChannels,
                                            const CArray<uint32_t>& registers, IR_TYPE type, uint32_t groupBase,
                                            uint32_t channels);
    [[nodiscard]] ErrorCode NarrowFunction(const CFlowGraph& graph);
    [[nodiscard]] ErrorCode NarrowRead(CBasicBlock& block, CIRMemoryAccessInstructionLoomA& read, const SIROperand& index);
    /// Makes the readers of `from` read `to`.
    [[nodiscard]] ErrorCode RewriteUses(uint32_t from, uint32_t to);

    bool m_hasReplaced = false;
};

} // namespace TARN
