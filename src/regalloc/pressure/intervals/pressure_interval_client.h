// What the pressure-driven allocator keeps while the live intervals of a function are built: the interval of every register,
// the position pairs of every block's start and end, the positions of instructions without destinations, and the list of
// intervals in the order their definitions were found. The backward walk over each block reports to it.
#pragma once

#include "ir/def_use.h"
#include "ir/instruction.h"
#include "regalloc/pressure/intervals/live_interval.h"
#include "regalloc/pressure/intervals/move_affinity_graph.h"
#include "support/containers/hash_map.h"
#include "support/containers/sparse_index_set.h"

#include <optional>
#include <span>

namespace TARN
{

/// How an interval-building walk was told what it found, and what it asks back.
class CSplitWebClient
{
public:
    virtual ~CSplitWebClient() = default;

    [[nodiscard]] virtual ErrorCode MergeRange(uint32_t number, SPositionPair start, SPositionPair end) = 0;
    /// Out of memory where the range could not be added.
    [[nodiscard]] virtual ErrorCode AddLiveRange(uint32_t number, SPositionPair start, SPositionPair end) = 0;
    /// A definition found by the walk; the register leaves the live set.
    struct SDefinition
    {
        uint32_t number = 0;
        INTERVAL_CLASS registerClass = INTERVAL_CLASS::MAIN;
        uint32_t width = 0;
        SPositionPair position;
        bool noPointRange = false;
        uint8_t definitionFlag = 0;
        /// Whether the definition may put the interval on the list of definitions.
        bool links = true;
    };
    [[nodiscard]] virtual ErrorCode AddDefinition(const SDefinition& definition, CSparseIndexSet* live) = 0;
    virtual SPositionPair GetBlockEnd(uint32_t blockId) const = 0;
    /// A read at `position`: the register is live from the block's start up to it.
    [[nodiscard]] virtual ErrorCode AddUse(uint32_t number, SPositionPair blockStart, SPositionPair position,
                                           CSparseIndexSet* live) = 0;
    virtual CLiveInterval* GetInterval(uint32_t number) const = 0;
    virtual void SetOption(uint32_t value) = 0;
    [[nodiscard]] virtual ErrorCode NoteDestinationless(const CIRInstruction& instruction, SPositionPair position) = 0;
    virtual bool IsWide() const = 0;
    virtual void NoteExtraDestination(const CIRInstruction& instruction, uint32_t number) = 0;
    [[nodiscard]] virtual ErrorCode SetBlockStart(uint32_t blockId, SPositionPair pair) = 0;
    [[nodiscard]] virtual ErrorCode SetBlockEnd(uint32_t blockId, SPositionPair pair) = 0;
    virtual void LinkInterval(CLiveInterval& interval) = 0;
    /// A block-entry merge, and a copy or an instruction whose destination elements copy source elements: the walk reports
    /// them so that the move affinities that they bring can be counted.
    virtual void NoteMarker(const CIRInstruction& marker) = 0;
    virtual void NoteTiedCopy(const CIRInstruction& instruction) = 0;
};

class CPressureIntervalClient final : public CSplitWebClient
{
public:
    /// `chains` tells which definitions are block-entry merges, which never link their interval.
    CPressureIntervalClient(CSplitWebTable& intervals, const CDefUseChains& chains, bool isWide)
        : m_intervals(intervals), m_chains(chains), m_isWide(isWide)
    {
    }

    ErrorCode MergeRange(uint32_t number, SPositionPair start, SPositionPair end) override;
    ErrorCode AddLiveRange(uint32_t number, SPositionPair start, SPositionPair end) override;
    ErrorCode AddDefinition(const SDefinition& definition, CSparseIndexSet* live) override;
    SPositionPair GetBlockEnd(uint32_t blockId) const override;
    ErrorCode AddUse(uint32_t number, SPositionPair blockStart, SPositionPair position, CSparseIndexSet* live) override;
    CLiveInterval* GetInterval(uint32_t number) const override { return m_intervals.GetInterval(number); }
    void SetOption(uint32_t value) override { m_option = value; }
    ErrorCode NoteDestinationless(const CIRInstruction& instruction, SPositionPair position) override;
    bool IsWide() const override { return m_isWide; }
    void NoteExtraDestination(const CIRInstruction& instruction, uint32_t number) override;
    ErrorCode SetBlockStart(uint32_t blockId, SPositionPair pair) override;
    ErrorCode SetBlockEnd(uint32_t blockId, SPositionPair pair) override;
    void LinkInterval(CLiveInterval& interval) override;
    void NoteMarker(const CIRInstruction& marker) override;
    void NoteTiedCopy(const CIRInstruction& instruction) override;

    /// The graph that counts the move affinities; without one they are not counted.
    void SetAffinityGraph(CMoveAffinityGraph* graph) { m_affinity = graph; }

    /// Sizes the two position arrays for a function of `blockCount` blocks, every pair (0, 0), and the positions of
    /// instructions without destinations for one of `instructionCount` instructions.
    [[nodiscard]] ErrorCode ResetBlockPositions(uint32_t blockCount, uint32_t instructionCount = 0);
    SPositionPair GetBlockStart(uint32_t blockId) const { return m_blockStarts.GetAt(blockId); }
    /// The start pair of every block, by block id.
    const CArray<SPositionPair>& BlockStarts() const { return m_blockStarts; }
    /// Changes whenever a block's start pair is set, so that what is worked out from the start pairs can be kept until then.
    uint64_t GetBlockStartsStamp() const { return m_blockStartsStamp; }
    /// The ids of the blocks whose start or end pair was set since the list was last cleared, each as often as it was set;
    /// where the list could not keep one, or the positions were reset, it no longer holds every change.
    std::span<const uint32_t> PositionChanges() const { return {m_positionChanges.Data(), m_positionChanges.Size()}; }
    bool HoldsEveryPositionChange() const { return m_holdsEveryPositionChange; }
    void ClearPositionChanges();
    /// The position of an instruction without destinations, or nothing when the walk did not see it.
    std::optional<SPositionPair> FindDestinationlessPosition(const CIRInstruction& instruction) const;
    /// Where an instruction stands: the start of its first present destination's interval, or for an instruction without
    /// destinations the position the walk recorded; (0, 0) when neither is known.
    SPositionPair GetInstructionPosition(const CIRInstruction& instruction) const;
    /// The intervals in the order their definitions were found, the latest first.
    CLiveInterval* GetFirstDefined() const { return m_firstDefined; }
    uint32_t GetOption() const { return m_option; }

private:
    /// The interval of a register that the walk reports; status 2 when it has none.
    [[nodiscard]] ErrorCode Find(uint32_t number, CLiveInterval*& interval) const;
    void NotePositionChange(uint32_t blockId);

    CSplitWebTable& m_intervals;
    const CDefUseChains& m_chains;
    bool m_isWide = false;
    uint32_t m_option = 0;
    CArray<SPositionPair> m_blockStarts;
    uint64_t m_blockStartsStamp = 0;
    CArray<SPositionPair> m_blockEnds;
    CArray<uint32_t> m_positionChanges;
    bool m_holdsEveryPositionChange = false;
    CHashMap<const CIRInstruction*, SPositionPair> m_destinationlessPositions{10};
    CLiveInterval* m_firstDefined = nullptr;
    CMoveAffinityGraph* m_affinity = nullptr;
};

} // namespace TARN
