// The bookkeeping that the pressure-driven allocator keeps for one register class while it walks a function: which
// intervals hold registers now (the active list), which are parked in a lifetime hole (the inactive list), how many
// intervals occupy each register, and until when each register may serve a new value. The main registers, the second-class
// registers and the spill slots each have one assigner; each knows the assigner of the class it spills into.
#pragma once

#include "ir/basic_block.h"
#include "ir/def_use.h"
#include "ir/instruction_list.h"
#include "regalloc/pressure/assigners/block_distance_table.h"
#include "regalloc/pressure/assigners/register_type_history.h"
#include "regalloc/pressure/dominator_numbers.h"
#include "regalloc/pressure/intervals/live_interval.h"
#include "regalloc/pressure/intervals/reader_positions.h"
#include "regalloc/register_map.h"
#include "support/containers/array.h"
#include "support/containers/bit_vector.h"

#include <bitset>
#include <span>

namespace TARN
{

class CEmitContext;
class CMoveAffinityGraph;
class CPlacementScratch;
class CPressureIntervalClient;
class CUseRewriter;

/// Where the allocation driver's walk stands: the position just before the instruction being handled, and that
/// instruction's node. The assigners insert their copies before the node.
struct SWalkCursor
{
    SPositionPair previousPosition;
    CIRPosition currentNode;

    /// The position of the instruction being handled.
    SPositionPair Current() const { return {previousPosition.position + 1, 0}; }
};

/// Whether the block belongs to the control tree of its function, over which values are told apart by the lanes they write.
inline bool IsControlTreeBlock(const CBasicBlock& block)
{
    return block.Links().regionNode != nullptr;
}

/// What the allocation driver knows of block ends: where copies at a block's end go, and the next free place there.
class CBlockEnds
{
public:
    /// Before the flow control that ends the block, or its end.
    virtual CIRPosition InsertionPointBeforeTerminator(const CBasicBlock& block) const = 0;
    /// The block's current end pair; the next one takes its place.
    virtual SPositionPair TakeNextEndPosition(const CBasicBlock& block) = 0;

protected:
    ~CBlockEnds() = default;
};

/// What an assigner needs of the allocator: the intervals, the register map that new intervals take their registers and
/// spill slots from, the def-use chains, where each block starts and the flow graph.
class CPressureDrivenAllocator;

struct SAssignerServices
{
    CSplitWebTable& intervals;
    CRegisterMap& map;
    CDefUseChains& chains;
    /// The start pair of every block, by block id.
    const CArray<SPositionPair>& blockStarts;
    const CFlowGraph* graph = nullptr;
    /// Block ends, the positions of instructions without destinations.
    CPressureIntervalClient* client = nullptr;
    CMoveAffinityGraph* affinity = nullptr;
    /// Builds the copies between classes; without it no value can be spilled or reloaded.
    const CEmitContext* emitContext = nullptr;
    CUseRewriter* rewriter = nullptr;
    SWalkCursor* cursor = nullptr;
    /// Where a declared value counts as defined.
    const CBasicBlock* entry = nullptr;
    /// Where spills at a block's end go; without it none can be made there.
    CBlockEnds* blockEnds = nullptr;
    const PLATFORM_STR* platform = nullptr;
    /// A program of more than 16 lanes, whose flag values are told apart by the halves that write them.
    bool isWide = false;
    /// Says which blocks may run for some lanes only; without it every block may.
    const CPressureDrivenAllocator* allocator = nullptr;
};

/// The ranges that intervals placed at the top of the register file hold on one register.
struct SBusyRanges
{
    SLiveRange* first = nullptr;
    SLiveRange* last = nullptr;
    uint32_t count = 0;
};

class CRegisterAssigner;

/// Whether the value is a main register's first payload value, as the allocator marks it. Scratch messages read the thread
/// header from its own register to the end, so neither a window nor an eviction takes it from there.
inline bool HoldsFirstPayload(const CLiveInterval& interval)
{
    return interval.registerClass == INTERVAL_CLASS::MAIN && interval.holdsFirstPayload;
}

/// The working record of one kind of register search.
struct SRegisterSearch
{
    CRegisterAssigner* owner = nullptr;
    /// Registers that an excluding scan may not take.
    CBitVector excluded;
    /// The bank that the first register must lie in, or CLiveInterval::NO_BANK.
    uint8_t requiredBank = CLiveInterval::NO_BANK;
};

class CRegisterAssigner : public CRefCounted
{
public:
    /// The masks cover this many registers; searches support no more.
    static constexpr uint32_t MASK_REGISTERS = 128;
    /// The end of `freeUntil` for a register free for good.
    static constexpr SPositionPair FREE_FOR_GOOD = {UINT32_MAX, UINT32_MAX};

    struct SSetup
    {
        INTERVAL_CLASS registerClass = INTERVAL_CLASS::MAIN;
        uint32_t registerCount = 0;
        /// The assigner of the class this one spills into; null for memory.
        CRegisterAssigner* next = nullptr;
        bool roundRobin = false;
        bool halfSelection = false;
    };

    /// A history of register types is made when `createHistory` asks for one; when it cannot be made the assigner goes
    /// on without it.
    [[nodiscard]] static ErrorCode Create(const SAssignerServices& services, const SSetup& setup, bool createHistory,
                                          CRefPtr<CRegisterAssigner>& assigner);
    CRegisterAssigner(const SAssignerServices& services, const SSetup& setup);
    ~CRegisterAssigner() override = default;
    CRegisterAssigner(const CRegisterAssigner&) = delete;
    CRegisterAssigner& operator=(const CRegisterAssigner&) = delete;

    // ---- Occupancy

    /// Occupies the interval's registers and puts it at the front of the active list.
    virtual void Activate(CLiveInterval& interval);
    /// Releases the registers of an active interval and takes it off the active list.
    virtual void Deactivate(CLiveInterval& interval);
    /// Parks an interval in a lifetime hole; it keeps its register without occupying it.
    virtual void PushInactive(CLiveInterval& interval);
    virtual void RemoveInactive(CLiveInterval& interval);
    /// Gives the interval its register and activates it, recording its types when the history has a frame.
    void CommitRegister(CLiveInterval& interval, int32_t first);

    // ---- The walk

    /// At position `position`: an interval that has ended is finished, one in a hole goes to the inactive list.
    void ExpireInterval(CLiveInterval& interval, SPositionPair position);
    /// At the start of a block, before anything in it: the active intervals that do not reach into it expire.
    void ExpireActiveAtBlockStart(uint32_t blockId);
    /// At the start of a block: inactive intervals that have ended are finished; those live on entry take their registers
    /// again.
    void ResumeInactiveAtBlockStart(uint32_t blockId);
    /// At a block's end: keeps a type frame for the block and records the types of the intervals that were inactive. Status
    /// 4 when the frame cannot be made.
    [[nodiscard]] ErrorCode RecordInactiveInHistory(uint32_t blockId);
    /// Makes the block distance table of a flow graph of two blocks or more, once.
    [[nodiscard]] ErrorCode EnsureBlockMatrix();
    /// A new interval of this class without a register, for a new virtual register; out of memory where none could be
    /// made. The interval table is made for the registers that the map had numbered, so the map's next register is the
    /// table's next interval.
    [[nodiscard]] virtual ErrorCode CreateInterval(uint32_t width, CLiveInterval*& made);
    /// Frees a register for the interval by evicting others; this class cannot, -1.
    virtual int32_t EvictForInterval(CLiveInterval& interval, ErrorCode& status);

    // ---- Choosing registers

    /// Chooses and commits a register for the interval: first where its copies come from, then a placement hint for the
    /// values it flows into, its candidate, and last the searches (with eviction unless `noEviction`). An interval that
    /// has its register already is activated again. `assigned` tells whether a register was placed; none with an ok status
    /// leaves the decision to the caller. `scratch` may be null.
    [[nodiscard]] virtual ErrorCode AssignInterval(CPlacementScratch* scratch, CLiveInterval& interval, bool noEviction,
                                                   bool& assigned, const CIRInstruction* defining);
    /// Registers for the intervals of this class that the block's merges define, where the incoming values lie if it can.
    /// `spilled` is set when a merged value found no register; without `finalAttempt` a main-class one then stays without.
    [[nodiscard]] virtual ErrorCode AssignBlockMarkers(CBasicBlock& block, bool finalAttempt, bool& spilled);
    struct SMarkerCandidates;
    /// Whether the type history lets the interval take the register; a register of none (-1) passes.
    bool AcceptsMarkerRegister(const CLiveInterval& interval, int32_t number) const;
    /// The interval of a merge's incoming value, where the source names a register that has one.
    CLiveInterval* MarkerSourceInterval(const SIROperand& operand) const;
    /// The candidate registers of every merge of the block that defines a value of this class, each merge's best last.
    [[nodiscard]] ErrorCode BuildMarkerCandidates(const CBasicBlock& block, CArray<COwnedPtr<SMarkerCandidates>>& records) const;
    /// The weights of a merge's candidates: each run of equal incoming `registers` (sorted, the empty ones last), then the
    /// placement proposals of the merged value and of its incoming values that have no register yet. False when a pair
    /// cannot be added.
    [[nodiscard]] bool CountCandidateWeights(std::span<const int32_t> registers, const CLiveInterval& destination,
                                             uint32_t sources, SMarkerCandidates& record) const;
    /// Places the merges' values, the heaviest candidate of all first and again over the merges left; a merge that has
    /// none left takes the fallback.
    [[nodiscard]] ErrorCode AssignMarkerCandidates(CArray<COwnedPtr<SMarkerCandidates>>& records, CBasicBlock& block,
                                                   bool finalAttempt, bool& spilled);
    /// Drops from the back of each merge's candidates those whose registers are taken or run beyond the file.
    void DropBusyCandidates(CArray<COwnedPtr<SMarkerCandidates>>& records) const;
    /// The merge whose best candidate weighs most, the earlier among equals; the last where none has a candidate left.
    static uint32_t PickMarkerCandidates(const CArray<COwnedPtr<SMarkerCandidates>>& records);
    /// Whether registers from `first` take the interval, with its copies coming from `proposals` (one register per element):
    /// a register that a copy brings the value into needs nothing, every other one must be free.
    bool FitsWithProposals(uint32_t first, std::span<const int32_t> proposals, const CLiveInterval& interval) const;
    /// Whether no register from `first` has a busy range meeting the interval; use counts do not matter.
    bool FitsBusyRangesOnly(uint32_t first, const CLiveInterval& interval) const;

    // ---- Block-entry merges that find no register

    /// The merge's value takes a register by eviction of the cheapest window's occupants, spilled at the end of every
    /// predecessor. Without `finalAttempt` a main-class value stays without a register.
    [[nodiscard]] ErrorCode MarkerFallback(CLiveInterval& interval, CBasicBlock& block, bool finalAttempt, bool& spilled);
    /// The start of the window of `width` registers whose active occupants are cheapest to evict at `position`, and the
    /// occupants in `evicted` (take them from the back). Status 2 when no window can be evicted. `interval` may be null.
    [[nodiscard]] ErrorCode WindowSearch(const CBasicBlock& block, const CLiveInterval* interval, uint32_t width,
                                         HALF_CLASS halfClass, CArray<CLiveInterval*>& evicted, int32_t& first,
                                         SPositionPair position);
    /// How far away the next use of an active value is, from `position` in `block`; (0, 0) when it may not be evicted.
    SPositionPair EvictionCost(const CLiveInterval& active, const CBasicBlock& block, SPositionPair position);
    /// The part of the same that walks the value's whole use chain, which the kept positions of a long chain stand in for.
    SPositionPair ChainWalkEvictionCost(const CLiveInterval& active, const CBasicBlock& block, SPositionPair position);
    /// Whether a main-class value lives past the block into a block that the block does not dominate.
    bool LivesIntoForeignBlock(const CLiveInterval& active, const CBasicBlock& block) const;
    /// Whether the above found no room to number the dominator tree: its answers are right all the same, but the
    /// allocation fails as out of memory.
    bool HasForeignBlockQuestionRunOutOfMemory() const { return m_dominance.IsOutOfMemory(); }
    /// Whether, in a block of the control tree, a value placed at `start` meets in one of the active value's registers an
    /// element of another lane group. A value without definition conflicts; `interval` may be null.
    bool WindowTypeConflict(uint32_t start, const CLiveInterval* interval, const CLiveInterval& active,
                            const CBasicBlock& block) const;

    // ---- Definitions, spilling and reloading

    /// A register for an interval that `defining` defines at `position`: by the search, else, when `allowSpill`, by spilling
    /// the cheapest window's occupants before `node`. `spilled` is set when the main class found no free register.
    [[nodiscard]] ErrorCode AssignDefinition(CLiveInterval& interval, CIRPosition node, CPlacementScratch* scratch,
                                             bool allowSpill, bool& spilled, const CIRInstruction* defining,
                                             SPositionPair position);
    /// Saves the interval into a new interval of the class below, through a copy put before `point` in `block`; the
    /// interval's readers from there on read the new one. With `isPoint` the interval ends right after the copy. Unless
    /// `noAssign`, the new interval gets its place in the class below at once.
    [[nodiscard]] ErrorCode SpillAt(CIRPosition point, CBasicBlock& block, SPositionPair start, SPositionPair end, bool isPoint,
                                    CLiveInterval& interval, bool noRebuild, bool noAssign, CLiveInterval** made = nullptr);
    /// Brings a value of a lower class back into a new interval of this class, through a copy put before `node`; `node` is
    /// left on the copy. A value further down is first reloaded into the class between, one sub-position earlier.
    [[nodiscard]] ErrorCode ReloadAt(CIRPosition& node, CLiveInterval& interval, CLiveInterval*& made, SPositionPair start,
                                     SPositionPair end);
    /// The first of `width` free registers that no start rule forbids, with `typeCheck` also free of recorded types; -1.
    int32_t FindFreeRun(uint32_t width, bool typeCheck);
    /// In a wide program, a flag value made for `instruction` takes the parity of the halves that the instruction writes.
    void SetHalfClassFromInstruction(const CIRInstruction& instruction, uint32_t number, CLiveInterval& made) const;
    /// Keeps the class below from taking the registers of the instruction's sources. Status 2 for a source without one.
    [[nodiscard]] ErrorCode ExcludeSourceRegisters(const CIRInstruction& instruction);
    /// Gives each destination of the copy that needs a register of its own a new main-class interval and its register.
    [[nodiscard]] ErrorCode GiveExtraDestinations(CIRInstruction& copy, CIRPosition node, CBasicBlock& block, SPositionPair start,
                                                  SPositionPair end);

    // ---- Copies between classes

    /// The copy that saves a value of this class into `destination`, an interval of the class below; not inserted.
    [[nodiscard]] virtual ErrorCode CreateSpillCopy(const CLiveInterval& source, const CLiveInterval& destination,
                                                    CObjectPool& pool, CIRInstructionRef& copy);
    /// The copy that brings `source`, of the class below, into `destination` of this class for the reader `user`.
    [[nodiscard]] virtual ErrorCode CreateReloadCopy(const CLiveInterval& source, const CLiveInterval& destination,
                                                     const CIRInstruction& user, CObjectPool& pool, CIRInstructionRef& copy);

    // ---- The register search

    /// The candidate register if the interval may start there now; -1 otherwise. It checks neither the excluded mask nor
    /// the free limits nor the bank.
    int32_t TryCandidateRegister(CLiveInterval& interval, int32_t first);
    /// The first register of a free run for the interval: first in its bank and without a type conflict, then relaxing
    /// each, then ignoring the free limits, last by eviction when `allowEviction` holds. -1 when there is none.
    int32_t SearchFreeRegister(CLiveInterval& interval, bool allowEviction, bool historyCheck, ErrorCode& status);
    /// Takes the interval's bank hint, turned to the parity that its half class needs.
    static void PrepareRequiredBank(SRegisterSearch& search, const CLiveInterval& interval);
    /// A run of free registers within their free limits; `bankMismatch` tells whether a start was skipped for its bank.
    int32_t FirstFitScan(SRegisterSearch& search, CLiveInterval& interval, bool historyCheck, bool bankCheck, bool& bankMismatch);
    /// A run of registers that nothing occupies now, whatever their limits.
    int32_t FallbackScan(SRegisterSearch& search, CLiveInterval& interval, bool& bankMismatch);
    /// A run outside the search record's excluded set.
    int32_t ExcludingScan(SRegisterSearch& search, CLiveInterval& interval, bool historyCheck, bool& bankMismatch);

    bool FitsUnlimited(uint32_t number, const CLiveInterval& interval) const;
    bool FitsLimited(uint32_t number, const CLiveInterval& interval) const;
    bool FitsExcluding(const SRegisterSearch& search, uint32_t number, const CLiveInterval& interval) const;
    /// Whether some busy range meets the interval's span, from the start of its first range to the end of its last.
    static bool OverlapsBusyRanges(const CLiveInterval& interval, const SBusyRanges& ranges);

    SRegisterSearch& PrimarySearch() { return m_primarySearch; }
    const SAssignerServices& Services() const { return m_services; }
    /// Whether `block` may run for some lanes only, the others waiting with their own values in the registers. A write of
    /// every lane that allocation puts in there could land on what those lanes hold, which intervals do not see.
    bool MayRunForSomeLanesOnly(const CBasicBlock& block) const;

    // ---- State

    INTERVAL_CLASS GetRegisterClass() const { return m_registerClass; }
    uint32_t GetRegisterCount() const { return m_registerCount; }
    CRegisterAssigner* GetNext() const { return m_next; }
    uint32_t GetUseCount(uint32_t number) const { return number < m_useCount.Size() ? m_useCount[number] : 0; }
    uint32_t GetFreeCount() const { return m_freeCount; }
    uint32_t GetRegistersInUse() const { return m_registersInUse; }
    uint32_t GetPeakRegistersInUse() const { return m_peakRegistersInUse; }
    /// One past the highest register that an interval has occupied, wherever the registers in use lay.
    uint32_t GetRegisterEnd() const { return m_registerEnd; }
    CLiveInterval* GetActiveHead() const { return m_activeHead; }
    uint32_t GetActiveCount() const { return m_activeCount; }
    CLiveInterval* GetInactiveHead() const { return m_inactiveHead; }
    uint32_t GetInactiveCount() const { return m_inactiveCount; }
    CRegisterTypeHistory* GetHistory() const { return m_history.Get(); }
    CBlockDistanceTable* GetBlockMatrix() const { return m_blockMatrix.Get(); }
    /// Until when a register may serve a value: the value's last range must end before it; (0, 0) beyond the table.
    SPositionPair GetFreeUntil(uint32_t number) const
    {
        return number < m_freeUntil.Size() ? m_freeUntil[number] : SPositionPair{};
    }
    void SetFreeUntil(uint32_t number, SPositionPair until);
    SBusyRanges* GetBusyRanges(uint32_t number) { return number < m_busyRanges.Size() ? &m_busyRanges[number] : nullptr; }
    CBitVector& Forbidden() { return m_forbidden; }
    /// The registers of the definitions given with their flag: the affinity choice proposes none of them for a value of
    /// the main registers that is itself defined with its flag.
    const std::bitset<MASK_REGISTERS>& FixedMask() const { return m_fixedMask; }
    /// Adds a register to the fixed mask; registers beyond the mask, and no register, add nothing.
    void MarkFixed(int32_t number)
    {
        if (number >= 0 && static_cast<uint32_t>(number) < MASK_REGISTERS)
            m_fixedMask.set(static_cast<size_t>(number));
    }
    /// Registers that no search, eviction or window may give the value being placed, nor a value moved to make room for it:
    /// they hold values that the walk's picture of the file does not show. Set and cleared around one placement.
    std::bitset<MASK_REGISTERS>& ExcludedMask() { return m_excludedMask; }
    /// Whether [first, first + width) meets an excluded register.
    bool MeetsExcluded(uint32_t first, uint32_t width) const;

    bool IsRoundRobin() const { return m_roundRobin; }
    void SetRoundRobin(bool isOn) { m_roundRobin = isOn; }
    bool UsesHalfSelection() const { return m_halfSelection; }
    SPositionPair GetRoundRobinUntil() const { return m_roundRobinUntil; }
    void SetRoundRobinUntil(SPositionPair until) { m_roundRobinUntil = until; }
    uint32_t GetSearchCursor() const { return m_searchCursor; }
    void SetSearchCursor(uint32_t cursor) { m_searchCursor = cursor; }

protected:
    [[nodiscard]] ErrorCode Initialize(bool createHistory);

    SAssignerServices m_services;

private:
    /// The dominator tree's numbers for `LivesIntoForeignBlock`, kept until the graph gains or loses blocks; nothing that a
    /// caller sees depends on them.
    mutable CDominatorNumbers m_dominance;

    /// How far away the next use of an active value is, from a walk of its use chain, or from the positions kept of a long
    /// one.
    SPositionPair WalkEvictionCost(const CLiveInterval& active, const CBasicBlock& block, SPositionPair position);
    /// The same from a long chain's readers in order of position, each weighed.
    SPositionPair ReadersEvictionCost(std::span<const CReaderPositions::SReader> readers, const CBasicBlock& block,
                                      SPositionPair position);
    /// The same for a short chain, its readers in other blocks met by a search of the nearest blocks, once the distances
    /// have been read; nothing when out of memory.
    std::optional<SPositionPair> ShortChainEvictionCost(const CLiveInterval& active, const CBasicBlock& block,
                                                        SPositionPair position);
    /// The same from the blocks nearest to the point, once the distances have been read; nothing when out of memory.
    std::optional<SPositionPair> NearestReadersEvictionCost(const CReaderPositions::SChainView& chain, const CBasicBlock& block,
                                                            SPositionPair position);
    /// Where an eviction is weighed: the distances from its block, how far into the block it stands, and the cheapest reader
    /// weighed so far.
    struct SEvictionPoint
    {
        const CBasicBlock* block = nullptr;
        SPositionPair position;
        /// Taken from the table at the first reader in another block.
        bool hasDistances = false;
        std::span<const uint32_t> distances;
        int64_t intoBlock = 0;
        uint32_t subIntoBlock = 0;
        bool isCounted = false;
        SPositionPair cheapest = FREE_FOR_GOOD;
    };
    SEvictionPoint EvictionPointAt(const CBasicBlock& block, SPositionPair position);
    void TakeDistances(SEvictionPoint& point) const;
    /// How far on a reader at `at` in `other` stands from the point, along the nearest way between the blocks; nothing where
    /// the point's block does not reach `other`.
    std::optional<SPositionPair> CostFromOtherBlock(SEvictionPoint& point, const CBasicBlock& other, SPositionPair at) const;
    /// The same for a block of that id at that distance from the point's.
    SPositionPair CostAtDistance(const SEvictionPoint& point, uint32_t id, uint32_t distance, SPositionPair at) const;
    /// Keeps the reader's cost where it is cheaper: a reader in the point's block always counts, one in another block only
    /// where `isOtherBlockCounted`, one outside every block never.
    void WeighReader(SEvictionPoint& point, const CBasicBlock* readerBlock, SPositionPair at, bool isOtherBlockCounted) const;

    enum class SCAN_KIND
    {
        FIRST_FIT,
        FALLBACK,
        EXCLUDING,
    };

    static bool Covers(const CLiveInterval& interval, SPositionPair position);
    int32_t Scan(SCAN_KIND kind, SRegisterSearch& search, CLiveInterval& interval, bool historyCheck, bool bankCheck,
                 bool& bankMismatch);
    bool Fits(SCAN_KIND kind, const SRegisterSearch& search, uint32_t number, const CLiveInterval& interval) const;
    /// Whether the interval may not start at the register for a reason that every scan honours.
    bool IsStartRuledOut(const CLiveInterval& interval, uint32_t first) const;
    /// Lets the type history forbid the starts that conflict with the interval, unless it already did.
    void PrepareHistory(const CLiveInterval& interval);

    CRegisterAssigner* m_next = nullptr;
    CRefPtr<CBlockDistanceTable> m_blockMatrix;
    CReaderPositions m_readerPositions;
    CRefPtr<CRegisterTypeHistory> m_history;
    INTERVAL_CLASS m_registerClass = INTERVAL_CLASS::MAIN;
    uint32_t m_registerCount = 0;
    CArray<uint32_t> m_useCount;
    uint32_t m_freeCount = 0;
    CBitVector m_forbidden;
    CArray<SPositionPair> m_freeUntil;
    CArray<SBusyRanges> m_busyRanges;
    bool m_roundRobin = false;
    bool m_halfSelection = false;
    /// Set at construction, the round-robin period never ends.
    SPositionPair m_roundRobinUntil;
    uint32_t m_searchCursor = 0;
    CLiveInterval* m_activeHead = nullptr;
    uint32_t m_activeCount = 0;
    CLiveInterval* m_inactiveHead = nullptr;
    uint32_t m_inactiveCount = 0;
    uint32_t m_registersInUse = 0;
    uint32_t m_peakRegistersInUse = 0;
    uint32_t m_registerEnd = 0;
    std::bitset<MASK_REGISTERS> m_fixedMask;
    std::bitset<MASK_REGISTERS> m_excludedMask;
    SRegisterSearch m_primarySearch;
    SRegisterSearch m_fallbackSearch;
};

/// The assigner of spill slots in scratch memory. It has no registers: a new interval takes the next slot at once and is
/// active from then on, and its own list of active intervals stands in for the register counts.
class CSpillSlotAssigner final : public CRegisterAssigner
{
public:
    [[nodiscard]] static ErrorCode Create(const SAssignerServices& services, CRefPtr<CSpillSlotAssigner>& assigner);
    explicit CSpillSlotAssigner(const SAssignerServices& services)
        : CRegisterAssigner(services, {.registerClass = INTERVAL_CLASS::MEMORY})
    {
    }

    void Activate(CLiveInterval& interval) override;
    void Deactivate(CLiveInterval& interval) override;
    /// A new interval in the next free slots; slots are never given out twice.
    [[nodiscard]] ErrorCode CreateInterval(uint32_t width, CLiveInterval*& made) override;

    /// Memory is the lowest class: nothing is saved from it or brought into it.
    ErrorCode CreateSpillCopy(const CLiveInterval&, const CLiveInterval&, CObjectPool&, CIRInstructionRef& copy) override
    {
        copy.Reset();
        return ErrorCode::Ok();
    }
    ErrorCode CreateReloadCopy(const CLiveInterval&, const CLiveInterval&, const CIRInstruction&, CObjectPool&,
                               CIRInstructionRef& copy) override
    {
        copy.Reset();
        return ErrorCode::Ok();
    }

    CLiveInterval* GetSlotActiveHead() const { return m_slotActiveHead; }
    uint32_t GetSlotActiveCount() const { return m_slotActiveCount; }

private:
    CLiveInterval* m_slotActiveHead = nullptr;
    uint32_t m_slotActiveCount = 0;
};

} // namespace TARN
