// The range table of the general allocator: a full interference matrix, one row a virtual register,
// and the placement routines that the allocator uses on it: degrees, first-fit placement that prefers a bank, placement
// by moving the ranges in the way, and the choice between spilling a range and spilling cheaper ones in its place.
#pragma once

#include "regalloc/general/interference_matrix.h"
#include "regalloc/register_range_table.h"
#include "support/containers/bit_vector.h"
#include "support/containers/sparse_index_set.h"

#include <span>

namespace TARN
{

class CRangeInterferenceTable final : public CRegisterRangeTable
{
public:
    CRangeInterferenceTable(const PLATFORM_STR& platform, uint32_t registerCount) : CRegisterRangeTable(platform, registerCount)
    {
    }
    ~CRangeInterferenceTable() override;

    [[nodiscard]] static ErrorCode Create(const PLATFORM_STR& platform, uint32_t registerCount,
                                          CRefPtr<CRangeInterferenceTable>& table);

    [[nodiscard]] ErrorCode Initialize() override;
    /// True for a register and itself, else whether the matrix says so.
    bool Interferes(uint32_t first, uint32_t second) override;
    /// Also moves the absorbed registers' interferences to the registers they go to.
    void Merge(uint32_t from, uint32_t into, uint8_t offset) override;
    /// During a run of merges a merged row only joins the row it goes to; the rows of its neighbours keep the old name,
    /// which the table then maps to the register that it went to, and the run's end writes the new names into every row.
    /// Renaming each neighbour at once made a merge cost as much as the register's interferences, which is most of the
    /// program for a value that lives through it. A matrix with a register that interferes with itself merges at once.
    [[nodiscard]] ErrorCode BeginMergeRun() override;
    [[nodiscard]] ErrorCode EndMergeRun() override;

    /// Records that two registers interfere.
    [[nodiscard]] ErrorCode SetEdge(uint32_t first, uint32_t second);
    /// Records that `first` interferes with each of `others`, which are in increasing order, but with itself and with
    /// `spared` (no register when UINT32_MAX): as SetEdge with each in turn.
    [[nodiscard]] ErrorCode SetEdges(uint32_t first, std::span<const uint32_t> others, uint32_t spared);
    /// Out of memory once a row could not grow, in a merge too: an edge may then be missing; or once the end of a run of
    /// merges had no room for its marks.
    [[nodiscard]] ErrorCode GetStatus() const override
    {
        return ErrorCode::Allocated(!m_matrix.HasFailed() && !m_isMarkingRefused);
    }
    /// The registers that interfere with one, in increasing order.
    CInterferenceMatrix::CMembers Row(uint32_t number) const { return m_matrix.Row(number); }

    /// Sizes the work arrays for the ranges there are now, and notes every register's owner, which no merge changes
    /// until the colouring ends.
    [[nodiscard]] ErrorCode Prepare();
    void ReleaseWork();
    /// The owner that Prepare noted; OwnerOf's answer before Prepare and after a merge. One word a register, read in
    /// place of the disjoint sets' walk in the loops over a row's neighbours.
    uint32_t NotedOwnerOf(uint32_t number) { return number < m_notedOwners.Size() ? m_notedOwners[number] : OwnerOf(number); }
    void ReleaseNotedOwners() { m_notedOwners.FreeStorage(); }
    /// Between Prepare and ReleaseWork, once the degrees are computed: a range's first register (none for an absorbed
    /// range), and what its parity adds to each of its conflicts.
    uint32_t RangeFirst(uint32_t id) const { return m_rangeFirsts[id]; }
    uint32_t ParityDegree(uint32_t id) const { return m_parityDegrees[id]; }
    /// One byte for each physical register position.
    [[nodiscard]] ErrorCode AllocateForbiddenMap(uint32_t bytes);
    void FreeForbiddenMap() { m_forbidden.FreeStorage(); }

    /// Whether a register of one range interferes with a register of the other; true for a range and itself.
    bool RangesInterfere(const CRegisterRangeEntry& first, const CRegisterRangeEntry& second) const;
    /// Whether every register of the range is in the vector.
    static bool IsRangeCovered(const CRegisterRangeEntry& range, const CBitVector& registers);
    /// -1 with `fixed` for a range that `unspillable` covers, else its spill cost.
    static float GetSpillCost(const CRegisterRangeEntry& range, const CBitVector& unspillable, bool& fixed);
    /// Gives every range the weight of its interferences with the ranges above it.
    void ComputeRangeDegrees();

    /// The first free position for the range among `registerCount` from `start` on, of its preferred bank if `useBank`;
    /// else the last free one met; `registerCount` when none is free. Unless `tentative`, writes the range's registers
    /// into `assignment`, which maps virtual registers to physical ones.
    uint32_t PickRegister(const CRegisterRangeEntry& range, uint32_t registerCount, uint32_t rowMode, bool useBank,
                          uint32_t start, bool tentative, std::span<uint32_t> assignment);
    /// Places the range where no register stands in the way or where all that do can move elsewhere; `spilled` tells
    /// whether some range, the given one or those in its way, went to memory instead.
    [[nodiscard]] ErrorCode ResolveBySpilling(bool tryMoving, const CRegisterRangeEntry& range, uint32_t registerCount,
                                              uint32_t rowMode, uint32_t spillMark, const CSparseIndexSet& pinned,
                                              const CBitVector& unspillable, std::span<uint32_t> assignment, CBitVector& spillSet,
                                              bool& spilled);
    /// The placed registers that moving ranges out of the way has tested against a moved range's rows, from creation.
    uint64_t GetMoveTests() const { return m_moveTests; }

protected:
private:
    /// The ranges in the way of the range at one start position.
    struct SPlacementSlot
    {
        CArray<uint32_t> occupants;
    };

    /// For every candidate start from `firstCandidate` to `end` by `step`, the ranges already placed that stand in the
    /// range's way there.
    [[nodiscard]] ErrorCode FindOccupants(const CRegisterRangeEntry& range, uint32_t registerCount, uint32_t firstCandidate,
                                          uint32_t end, uint32_t step, std::span<const uint32_t> assignment,
                                          CArray<SPlacementSlot>& slots);
    /// The start at which spilling what stands in the way costs less than spilling the range, with none in the way that
    /// may not go to memory; `registerCount` where there is none. `isFixed` tells that the range may not go to memory,
    /// and then the first start with nothing fixed in the way is taken.
    uint32_t CheapestPosition(const CRegisterRangeEntry& range, uint32_t registerCount, uint32_t firstCandidate, uint32_t end,
                              uint32_t step, std::span<const SPlacementSlot> slots, const CBitVector& unspillable,
                              bool& isFixed) const;
    /// For a range that may not go to memory and finds something fixed in its way everywhere: the start, with no pinned
    /// range in the way, where spilling what may go costs least; `registerCount` where none makes room.
    uint32_t CheapestRoomMade(uint32_t registerCount, uint32_t firstCandidate, uint32_t end, uint32_t step,
                              std::span<const SPlacementSlot> slots, const CSparseIndexSet& pinned,
                              const CBitVector& unspillable) const;

    /// Whether a moved range finds something in its way at a position, as far as it is known.
    enum POSITION_STATE : uint8_t
    {
        UNKNOWN,
        TAKEN,
        FREE
    };
    /// The registers that stand within the budget, grouped by physical register: those standing in register p are
    /// `numbers[starts[p]]` up to `numbers[starts[p + 1]]`. With them, what the moved ranges of one placement were found
    /// to meet in the groups, which holds for the whole placement, as no placed register moves before it ends: for each
    /// range of `known`, the state of each position from `states[knownAt[id]]` on.
    struct SPlacedRegisters
    {
        CWordArray starts;
        CWordArray numbers;
        CWordArray fill;
        bool isGrouped = false;
        CWordArray knownAt;
        CWordArray known;
        CArray<uint8_t> states;
    };

    /// Clears the forbidden map for the positions among `registerCount` that it holds, and returns how many those are.
    uint32_t ClearForbidden(uint32_t registerCount);
    /// PickRegister's choice among the positions, asking `isForbidden` (position) -> bool only of those it reaches.
    template <typename IsForbidden>
    uint32_t ChooseFreePosition(const CRegisterRangeEntry& range, uint32_t registerCount, uint32_t rowMode, bool useBank,
                                uint32_t start, const IsForbidden& isForbidden) const;
    /// Groups every register that stands within the budget, but those of `range`, by where it stands.
    [[nodiscard]] static ErrorCode GroupPlacedRegisters(const CRegisterRangeEntry& range, uint32_t registerCount,
                                                        std::span<const uint32_t> assignment, SPlacedRegisters& placed);
    /// The position that PickRegister would give the occupant `occupantId` tentatively, with the preferred bank, from
    /// position 0, while `range` stands where `assignment` has it; the groups, once made, hold for every occupant at every
    /// position of one placement, as only `range` moves between them.
    [[nodiscard]] ErrorCode PickMovedRegister(uint32_t occupantId, const CRegisterRangeEntry& range, uint32_t registerCount,
                                              uint32_t rowMode, SPlacedRegisters& placed, std::span<uint32_t> assignment,
                                              uint32_t& moved);
    /// Whether two of the ranges in the way at one position interfere with each other. `interferingPairs` holds pairs of
    /// ranges known to interfere, two words a pair, which are looked for first; a pair found to interfere is added.
    [[nodiscard]] ErrorCode AnyOccupantsInterfere(std::span<const uint32_t> occupants, CWordArray& interferingPairs,
                                                  bool& interfere);
    void MergeInterferenceRow(uint32_t from, uint32_t to);
    /// A merge of one row during a run: the rows join, and so do the names.
    void MergeRowOfRun(uint32_t from, uint32_t to);
    /// The register that a row of the matrix names now: the register it went to in the run's merges, or itself.
    uint32_t FindNameGroup(uint32_t number);
    uint32_t CurrentName(uint32_t number) { return m_nameGroups[FindNameGroup(number)].name; }
    /// Places the range at the first position where no pinned range stands and all that do, none interfering with
    /// another, can move elsewhere at once; nothing moves when there is none.
    [[nodiscard]] ErrorCode PlaceByMoving(const CRegisterRangeEntry& range, uint32_t first, uint32_t end, uint32_t step,
                                          uint32_t unassignedMark, std::span<const SPlacementSlot> slots,
                                          const CSparseIndexSet& pinned, std::span<uint32_t> assignment, uint32_t registerCount,
                                          uint32_t rowMode, bool& placed);
    /// Places the range at the first position where no pinned range stands, moving those in the way one after the other,
    /// each around the ones moved before it; nothing moves when one of them finds no room.
    [[nodiscard]] ErrorCode PlaceByMovingInTurn(const CRegisterRangeEntry& range, uint32_t first, uint32_t end, uint32_t step,
                                                uint32_t unassignedMark, std::span<const SPlacementSlot> slots,
                                                const CSparseIndexSet& pinned, std::span<uint32_t> assignment,
                                                uint32_t registerCount, uint32_t rowMode, bool& placed);

    /// The registers that one name stands for in a run of merges: disjoint sets, each root holding the set's name, its
    /// size and the ends of the list of its registers; `next` chains the list.
    struct SNameGroup
    {
        uint32_t parent = 0;
        uint32_t name = 0;
        uint32_t size = 1;
        uint32_t first = 0;
        uint32_t last = 0;
        uint32_t next = NO_RANGE;
    };

    /// One row for each register.
    CInterferenceMatrix m_matrix;
    /// One word for each range: where it is listed, and the two distance bounds, while degrees are computed.
    CWordArray m_listPositions;
    CWordArray m_listed;
    CArray<int32_t> m_lowestDistances;
    CArray<int32_t> m_highestDistances;
    /// For each range while degrees are computed: its first register (none for an absorbed one), what its parity adds to
    /// a conflict, and the degree that it gains.
    CWordArray m_rangeFirsts;
    CArray<uint8_t> m_parityDegrees;
    CWordArray m_degreeSums;
    CArray<uint8_t> m_forbidden;
    uint64_t m_moveTests = 0;
    /// For each register, the stamp of the last set of occupants marked on it and its place among them.
    CWordArray m_registerStamps;
    CWordArray m_registerPlaces;
    uint32_t m_stamp = 0;
    /// Each register's owner from Prepare until a merge, else empty.
    CWordArray m_notedOwners;
    /// One entry for each register while a run of merges puts off the renaming; empty otherwise.
    CArray<SNameGroup> m_nameGroups;
    /// Room for each register's name at the run's end.
    CWordArray m_runNames;
    /// The end of a run could not mark the rows to rename.
    bool m_isMarkingRefused = false;
};

} // namespace TARN
