// The live intervals of the pressure-driven allocator: for every virtual register, the position ranges over which it holds a
// live value, with its width, its register class and, once placed, its register. A function is numbered from its first
// instruction; positions between two instructions, where copies are inserted later, are told apart by a sub-position.
#pragma once

#include "support/containers/array.h"
#include "support/memory.h"
#include "support/ref_counted.h"
#include "support/status.h"

#include <compare>

namespace TARN
{

/// A place in a function's numbering: the position of an instruction, then a sub-position for the copies inserted after it.
struct SPositionPair
{
    uint32_t position = 0;
    uint32_t subPosition = 0;

    /// The sub-position after every copy inserted at a position.
    static constexpr uint32_t LAST_SUB_POSITION = UINT32_MAX;

    friend constexpr auto operator<=>(const SPositionPair&, const SPositionPair&) = default;
};

constexpr SPositionPair MinIndexPair(SPositionPair a, SPositionPair b)
{
    return b < a ? b : a;
}

/// Whether a range that ends at `end` and one that starts at `start` leave no place between them, so that they join.
constexpr bool IsDirectlyBefore(SPositionPair end, SPositionPair start)
{
    return (start.position == end.position + 1 && end.subPosition == 0) ||
           (start.position == end.position && start.subPosition == end.subPosition + 1);
}

/// One stretch of positions, both ends included, over which a register holds a live value.
struct SLiveRange
{
    SPositionPair start;
    SPositionPair end;
    SLiveRange* next = nullptr;
};

/// Where an interval's value lives.
enum class INTERVAL_CLASS : uint32_t
{
    MEMORY = 0, ///< a spill slot
    MAIN = 1,   ///< written as an explicit destination
    SECOND = 2, ///< written as an extra destination (a flag register)
    UNDEFINED = 3,
};

enum class INTERVAL_STATE : uint32_t
{
    UNHANDLED = 0,
    ACTIVE = 2, ///< holds its register
    DONE = 3,   ///< inactive or finished
};

/// Which SIMD halves an extra destination's value belongs to.
enum class HALF_CLASS : uint32_t
{
    ANY = 1,
    FIRST_PAIR = 2,  ///< written by instruction half 0 or 1
    SECOND_PAIR = 3, ///< written by instruction half 2 or 3
};

/// The parity that a value's halves ask for one register further on: even and odd swap, any stays any.
constexpr HALF_CLASS SwappedParity(HALF_CLASS parity)
{
    switch (parity)
    {
    case HALF_CLASS::FIRST_PAIR: return HALF_CLASS::SECOND_PAIR;
    case HALF_CLASS::SECOND_PAIR: return HALF_CLASS::FIRST_PAIR;
    case HALF_CLASS::ANY: break;
    }
    return parity;
}

/// The share of the move-affinity edge index array that belongs to one end of an interval's edges.
struct SEdgeSlice
{
    static constexpr uint32_t NOT_TAKEN = UINT32_MAX;

    uint32_t count = 0;
    uint32_t first = NOT_TAKEN;
    uint32_t capacity = 0;
};

/// A virtual register's live ranges, earliest first, and what the assigners decide for it.
class CLiveInterval
{
public:
    static constexpr int32_t NO_REGISTER = -1;
    static constexpr int32_t NO_CANDIDATE = INT32_MAX;
    static constexpr uint8_t NO_BANK = 0xFF;

    bool HasRange() const { return firstRange != nullptr; }
    /// The start of the first range and the end of the last; the zero position for an interval without ranges.
    SPositionPair Start() const { return HasRange() ? firstRange->start : SPositionPair{}; }
    SPositionPair End() const { return HasRange() ? lastRange->end : SPositionPair{}; }
    /// Whether an assigner has given the interval its register: it is active, or done.
    bool HasRegister() const { return state == INTERVAL_STATE::ACTIVE || state == INTERVAL_STATE::DONE; }

    SLiveRange* firstRange = nullptr;
    SLiveRange* lastRange = nullptr;
    uint32_t rangeCount = 0;
    /// Consecutive registers that the value takes: the register count of its defining operand.
    uint8_t width = 0;
    /// The physical register, or the spill slot of a memory interval.
    int32_t assigned = NO_REGISTER;
    uint32_t virtualRegister = 0;
    INTERVAL_CLASS registerClass = INTERVAL_CLASS::UNDEFINED;
    INTERVAL_STATE state = INTERVAL_STATE::UNHANDLED;
    /// The register that a placement search proposes.
    int32_t candidate = NO_CANDIDATE;
    /// A top-placed interval takes exactly the register that the top-of-file rule computes.
    bool exactTop = false;
    uint8_t definitionFlag = 0;
    /// The next interval on the allocator's list of definitions, and whether this one is on it.
    CLiveInterval* nextDefined = nullptr;
    bool isOnDefinedList = false;
    SEdgeSlice inEdges;
    SEdgeSlice outEdges;
    /// The interval that shares this one's registers.
    CLiveInterval* linked = nullptr;
    HALF_CLASS halfClass = HALF_CLASS::ANY;
    CLiveInterval* activePrevious = nullptr;
    CLiveInterval* activeNext = nullptr;
    CLiveInterval* inactivePrevious = nullptr;
    CLiveInterval* inactiveNext = nullptr;
    /// Set when the interval enters or leaves an assigner's inactive list.
    bool wasInactive = false;
    /// The preferred bank of the first register (the upper half of the file in bit 1, the parity in bit 0), or NO_BANK.
    uint8_t bankHint = NO_BANK;
    /// Clear when the move-affinity pass skips the interval.
    bool affinityAllowed = true;
    /// The thread header that the allocator keeps alive, or another payload value that the register map counts as its
    /// first payload register; neither a window nor an eviction moves it.
    bool holdsFirstPayload = false;
    /// For a top-placed interval: 0 when it is its instruction's first top register, 1 when it is the second.
    uint32_t placementOrder = 0;
};

/// A run of an even number of main registers starts on an even one, as on every generation here.
inline void AlignEvenRun(CLiveInterval& interval)
{
    if (interval.registerClass == INTERVAL_CLASS::MAIN && interval.width >= 2 && interval.width % 2 == 0 &&
        interval.halfClass == HALF_CLASS::ANY)
        interval.halfClass = HALF_CLASS::FIRST_PAIR;
}

/// One interval for each virtual register that existed when the allocator was made, in one array, and the intervals of the
/// registers made during allocation after it. The range nodes of all of them come from one pool.
class CSplitWebTable final : public CRefCounted
{
public:
    [[nodiscard]] static ErrorCode Create(uint32_t registerCount, CRefPtr<CSplitWebTable>& table);
    explicit CSplitWebTable(uint32_t registerCount) : m_baseCount(registerCount) {}
    ~CSplitWebTable() override;
    CSplitWebTable(const CSplitWebTable&) = delete;
    CSplitWebTable& operator=(const CSplitWebTable&) = delete;

    uint32_t GetBaseCount() const { return m_baseCount; }
    uint32_t GetAddedCount() const { return m_added.Size(); }
    /// The interval of a register, or null beyond the table.
    CLiveInterval* GetInterval(uint32_t number) const;
    /// An interval for the next register number; null when out of memory. The caller raises the register map's counter.
    [[nodiscard]] CLiveInterval* AddInterval();

    /// Adds a range found by the backward walk, which reports ranges from the latest to the earliest. False when out of
    /// memory.
    [[nodiscard]] bool AddRange(CLiveInterval& interval, SPositionPair start, SPositionPair end);
    /// Starts the first range at a definition; a definition of a value that is never read gets a point range unless
    /// `noPointRange` holds. False when out of memory.
    [[nodiscard]] bool TrimRangeAtDefinition(CLiveInterval& interval, bool noPointRange, SPositionPair position);
    /// Folds a range of any place into the list: the ranges that it overlaps become one with it. False when out of memory.
    [[nodiscard]] bool MergeRange(CLiveInterval& interval, SPositionPair start, SPositionPair end);
    /// Makes a range the interval's first, without merging or ordering: callers add ranges in the order they want them.
    /// False when out of memory.
    [[nodiscard]] bool AddRangeAtFront(CLiveInterval& interval, SPositionPair start, SPositionPair end);
    /// Empties the interval's range list; its nodes serve later ranges.
    void ClearRanges(CLiveInterval& interval);

private:
    [[nodiscard]] ErrorCode Initialize();
    [[nodiscard]] SLiveRange* NewRange(SPositionPair start, SPositionPair end);
    void FreeRange(SLiveRange& range);

    uint32_t m_baseCount = 0;
    CArray<CLiveInterval> m_intervals;
    CArray<COwnedPtr<CLiveInterval>> m_added;
    /// Blocks of range nodes, never moved, and the nodes that merging freed.
    CArray<SLiveRange*> m_rangeBlocks;
    uint32_t m_rangesLeftInBlock = 0;
    uint32_t m_nextBlockSize = 0;
    SLiveRange* m_freeRanges = nullptr;
};

} // namespace TARN
