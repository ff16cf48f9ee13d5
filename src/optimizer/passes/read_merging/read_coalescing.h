// Coalesces constant-buffer reads. Reads of neighbouring elements of one buffer in a block become one block read whose rows
// a split hands out, each row holding two elements; and a read of an element that a read of the same or of a dominating
// block fetched already takes that result instead. The reads left without readers go with the dead-code clean-up.
#pragma once

#include "optimizer/pass.h"

namespace TARN
{

class CFlowGraph;

/// The three classes of constant reads that a run may coalesce, each behind an option of its own.
enum class CONSTANT_READ_CLASS : uint8_t
{
    NONE,
    DIRECT,          ///< a block read at an immediate offset
    REGISTER_OFFSET, ///< a read at an offset that a register holds for all lanes
    PER_LANE,        ///< a read at offsets that differ between the lanes
};

struct SReadClasses
{
    bool direct = false;
    bool registerOffset = false;
    bool perLane = false;

    bool Has(CONSTANT_READ_CLASS readClass) const;
};

class CReadCoalescingPass final : public CPass
{
public:
    CReadCoalescingPass(COptimizer& optimizer, SReadClasses classes, uint32_t simdWidth);

    /// The class of a constant read that the pass may coalesce; NONE for any other instruction.
    static CONSTANT_READ_CLASS Classify(const CIRInstruction& instruction);
    /// Every function by its dominator tree, then the clean-up when a read lost its readers. A change is a read fewer.
    [[nodiscard]] ErrorCode Run();
    /// The candidate reads of the enabled classes in the whole program.
    uint32_t CountCandidateReads() const;

private:
    /// One read that serves the elements from `firstElement` on: `parts[i]` holds elements 2i and 2i + 1 of them (a row
    /// of the block read), or, for the classes that are not merged, the whole result of the read.
    struct SServingRead
    {
        const CIRInstruction* model = nullptr; ///< a read of the address, for comparing with later ones
        const CBasicBlock* block = nullptr;
        uint32_t firstElement = 0;
        CArray<uint32_t> parts;
    };

    struct SBlockRead
    {
        CIRInstruction* read = nullptr;
        uint32_t element = 0;
        bool isDone = false;
    };

    /// Whether `read` and `model` read the same buffer the same way, elements apart.
    bool IsSameAddress(const CIRInstruction& read, const CIRInstruction& model) const;
    /// The element of a candidate read; the immediate offset of a direct read, 0 for the others, whose offset is part of
    /// their address.
    uint32_t GetElement(const CIRInstruction& read) const;
    /// Whether reads of this class are merged with their neighbours rather than only with reads of the same element.
    bool MergesNeighbours(CONSTANT_READ_CLASS readClass) const;
    /// Whether nothing on the way from `home` down the dominator tree to `block` stops a value from being reused.
    static bool IsReachableWithoutCall(const CBasicBlock& home, const CBasicBlock& block);

    [[nodiscard]] ErrorCode CoalesceFunction(const CFlowGraph& graph);
    [[nodiscard]] ErrorCode CoalesceBlock(CBasicBlock& block);
    /// Serves each read from a read of a dominating block, or an earlier one of this block, that holds its element.
    [[nodiscard]] ErrorCode ServeFromEarlierReads(const CBasicBlock& block, CArray<SBlockRead>& reads);
    /// The reads not served yet of the leader's address: runs of neighbouring elements become one block read.
    [[nodiscard]] ErrorCode CoalesceSameAddress(CBasicBlock& block, CArray<SBlockRead>& reads, uint32_t leader);
    /// Merges each run of members within the elements of one block read whose readers need a second element.
    [[nodiscard]] ErrorCode MergeNeighbourRuns(CBasicBlock& block, CArray<SBlockRead>& reads, const CArray<SBlockRead*>& members);
    /// What is not merged serves later reads of its own element as it stands.
    [[nodiscard]] ErrorCode KeepUnmergedReads(CBasicBlock& block, const CArray<SBlockRead*>& members);
    /// Builds the block read of a run of reads of one address and makes its members read it.
    [[nodiscard]] ErrorCode MergeRun(CBasicBlock& block, std::span<SBlockRead*> run, uint32_t firstElement, uint32_t rows);
    /// Makes the readers of `read`, of the element `element` and the one after it, read them from `serving`; false, with
    /// nothing changed, when some reader takes a part of the result that the serving read doesn't hold in one register.
    [[nodiscard]] ErrorCode Serve(CIRInstruction& read, uint32_t element, const SServingRead& serving, bool& isServed);
    /// The rows from `element` on that a serving read needs for every reader of `read`: 0 when some reader takes a part
    /// of the result that no serving read holds in one register.
    uint32_t CountRowsToServe(const CIRInstruction& read, uint32_t element) const;
    /// Whether every reader of `read` can read its values from `serving`.
    bool CanServe(const CIRInstruction& read, uint32_t element, const SServingRead& serving) const;

    SReadClasses m_classes;
    uint32_t m_simdWidth;
    /// The reads that serve later ones: those of the blocks on the dominator path to the block being coalesced.
    CArray<COwnedPtr<SServingRead>> m_serving;
    bool m_hasReplaced = false;
};

} // namespace TARN
