// Folds byte and word views into the conversions that read them. A register whose whole value is one byte or one 16-bit word
// of another register (an extraction, an AND with 0xFF or 0xFFFF, a narrowing move or conversion, or a phi that merges such
// values) is a view of that register. A conversion that reads the view reads the byte or word straight out of the register it
// was taken from, through its source's element field; every other reader gets its own copy of the extraction, placed next to
// it; and the extraction goes.
//
// A view is acted on only where that keeps what the program computes:
// - the view's register and the register it is taken from are each written once, whole, by a plain read of whole lanes;
// - the register it is taken from is no view itself, nor a copy that the folding removes, so it keeps its value;
// - a phi holds a view of byte 0 or word 0 only, so that its readers read the same bits whether or not its sources were
//   replaced by the registers they were taken from; and a phi read by another phi keeps its view only if that one has one;
// - a phi that takes the place of another has the very same sources.
#pragma once

#include "optimizer/pass.h"
#include "support/containers/array.h"
#include "support/containers/bit_vector.h"
#include "support/containers/sparse_index_set.h"

namespace TARN
{

class CFlowGraph;

/// What is known of the value of a register, in the order in which it may rise.
namespace VIEW_CODE
{
inline constexpr uint32_t UNKNOWN = 0;
/// Every byte of the value is the same, so each byte or word view reads what byte 0 or word 0 does.
inline constexpr uint32_t REPLICATED = 2;
/// BYTE + k: the register holds byte k of its representative, zero-extended.
inline constexpr uint32_t BYTE = 3;
/// WORD + k: the register holds 16-bit word k of its representative, zero-extended.
inline constexpr uint32_t WORD = 7;
inline constexpr uint32_t END = 9;
inline constexpr uint32_t NONE = 0xFFFFFFFF;
} // namespace VIEW_CODE

/// A code that takes a byte or a word of the representative.
constexpr bool IsView(uint32_t code)
{
    return code >= VIEW_CODE::BYTE && code != VIEW_CODE::NONE;
}

class CViewFoldingPass final : public CPass
{
public:
    explicit CViewFoldingPass(COptimizer& optimizer);

    /// Sizes the per-register tables for the registers that exist now.
    [[nodiscard]] ErrorCode Initialize();
    /// Every function with a flow graph, the last first: analysis, then rewrite.
    [[nodiscard]] ErrorCode Run();

    /// Gives every register of the function its view code and representative.
    [[nodiscard]] ErrorCode AnalyzeViews(CFlowGraph& graph);
    /// Folds and re-creates the views that the analysis found, and deletes what became redundant.
    [[nodiscard]] ErrorCode RewriteViews(CFlowGraph& graph);

    uint32_t GetViewCode(uint32_t number) const { return number < m_registerCount ? m_viewCodes[number] : VIEW_CODE::NONE; }
    uint32_t GetRepresentative(uint32_t number) const { return number < m_registerCount ? m_representatives[number] : 0; }

private:
    /// One reader of a view that a conversion can take over: the conversion, and the copy in between if there is one.
    struct SViewReader
    {
        CIRInstruction* conversion = nullptr;
        CIRInstruction* move = nullptr;
    };

    /// The function's blocks in dominator order from the entry; an id of the order without a block fails.
    [[nodiscard]] ErrorCode CollectBlocks(const CFlowGraph& graph, CArray<CBasicBlock*>& blocks) const;
    /// Notes which registers have more than one definition anywhere in the program.
    [[nodiscard]] ErrorCode CountDefinitions();

    // ---- Analysis (view_folding_analysis.cpp)

    bool CrossesFunction(uint32_t number) const;
    /// Not crossing a function, and defined by `instruction` alone.
    bool IsSingle(const CIRInstruction& instruction, uint32_t number) const;
    /// Marks the phis that read the register, and still may have a view, for evaluation; true when it marked one.
    bool WakeMarkerUsers(uint32_t number);
    bool IsReplicatedImmediate(const CIRInstruction& instruction);
    void SetView(uint32_t number, uint32_t representative, uint32_t code);
    void GiveNoView(uint32_t number);
    /// The view code of what a source reads, where it reads one byte or word of a register's lanes, zero-extended.
    std::optional<uint32_t> GetSourceViewCode(const CIRInstruction& instruction, uint32_t source, bool isByteTyped,
                                              bool isWordTyped) const;
    [[nodiscard]] ErrorCode ScanBlock(CBasicBlock& block);
    [[nodiscard]] ErrorCode ScanInstruction(CBasicBlock& block, CIRPosition& position);
    void ScanNarrowConversion(const CIRInstruction& instruction, bool isWord);
    /// The view that a move, a conversion to signed or an and makes of its source's part; false where it makes none.
    bool ScanMoveOrMask(const CIRInstruction& instruction, uint32_t result, uint32_t count, const SIROperand& read);
    void ScanOther(const CIRInstruction& instruction);
    /// Puts an ALU instruction of `opcode` that writes the same destination in place of the one at `position`.
    [[nodiscard]] ErrorCode ReplaceByAlu(CBasicBlock& block, CIRPosition& position, IR_OPCODE opcode, bool copiesSource);
    [[nodiscard]] ErrorCode SolveMarkers(std::span<CBasicBlock* const> blocks);
    uint32_t MeetMarker(const CIRInstruction& marker) const;
    bool InvalidateMarker(CIRInstruction& marker);
    bool InvalidateSources(const CIRInstruction& marker, CArray<CIRInstruction*>& queue);
    bool InvalidateExtractionsOf(uint32_t number, bool (*isSameForm)(const CIRInstruction&));
    bool UnifyMarkers(CBasicBlock& block);
    /// Whether a phi with a view has to give it up: a source that nothing defines, or a phi reader without one.
    bool MustDropMarkerView(const CIRInstruction& marker) const;

    // ---- Rewrite (view_folding.cpp)

    bool HasView(const CIRInstruction& instruction) const;
    /// The register that the view of `definition` is taken from keeps its value through the rewrite.
    bool IsStable(const CIRInstruction& definition) const;
    bool AllUsersAccept(const CIRInstruction& definition) const;
    std::optional<SViewReader> MatchByteViewUser(const CIRInstruction& definition, CIRInstruction* user) const;
    std::optional<SViewReader> MatchWordViewUser(const CIRInstruction& definition, CIRInstruction* user) const;
    std::optional<SViewReader> MatchViewUser(const CIRInstruction& definition, CIRInstruction* user, bool isByte) const;
    [[nodiscard]] ErrorCode Fold(const CIRInstruction& definition, const SViewReader& reader, CBitVector& kept);
    [[nodiscard]] ErrorCode Recreate(CBasicBlock& block, CIRPosition definition, CIRInstruction& user, CBitVector& kept);
    /// Moves the phis that are views of their own registers to the front of the block's phis.
    void RaiseViewMarkers(CBasicBlock& block);
    [[nodiscard]] ErrorCode FoldBlock(CBasicBlock& block, CBitVector& kept, CBitVector& folded);
    void ReseatMarkers(CBasicBlock& block);
    bool IsRedundant(const CIRInstruction& instruction, const CBitVector& kept, const CBitVector& folded) const;
    /// Deletes what the views made redundant: the views, or with `isPhiPass` the phis that give way to equal ones.
    [[nodiscard]] ErrorCode DeleteRedundant(CBasicBlock& block, const CBitVector& kept, const CBitVector& folded, bool isPhiPass);

    CSparseIndexSet m_visited;
    CArray<uint32_t> m_representatives;
    CArray<uint32_t> m_viewCodes;
    CArray<uint32_t> m_markerFloors;
    uint32_t m_registerCount = 0;
    /// Registers with more than one definition, over all functions.
    CBitVector m_multiplyDefined;
};

} // namespace TARN
