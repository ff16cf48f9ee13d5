// For each virtual register, the one instruction that defines it and the instructions that read it.
#pragma once

#include "support/containers/array.h"
#include "support/containers/bit_vector.h"
#include "support/ref_counted.h"
#include "support/status.h"

#include <array>

namespace TARN
{

class CDefUseChains;
class CIRInstruction;

/// Walks the users of a register, the most recently added first. It is its own range.
class CUseIterator
{
public:
    static constexpr uint32_t NO_LINK = 0xFFFFFFFF;

    CUseIterator(const CDefUseChains& chains, uint32_t link) : m_chains(&chains), m_link(link) {}

    /// Null at the end.
    CIRInstruction* GetInstruction() const;
    /// Stays at the end.
    void Next();

    CUseIterator begin() const { return *this; }
    CUseIterator end() const { return {*m_chains, NO_LINK}; }
    CIRInstruction& operator*() const { return *GetInstruction(); }
    void operator++() { Next(); }
    bool operator==(const CUseIterator&) const = default;

private:
    friend class CDefUseChains;

    const CDefUseChains* m_chains;
    uint32_t m_link;
};

/// Holds no references: an instruction withdraws before it dies. It stands once on a chain however often it reads the register.
class CDefUseChains : public CRefCounted
{
public:
    static CRefPtr<CDefUseChains> Create(uint32_t registerCount);
    /// Sizes the tables, which grow on demand anyway.
    ErrorCode Initialize(uint32_t registerCount);
    /// Forgets all uses. The tables make room for `expectedLinks` links, where the caller knows the program better than the
    /// chains' last size does.
    ErrorCode Reset(uint32_t registerCount, uint32_t expectedLinks = 0);
    ErrorCode ClearDefinitions(uint32_t registerCount);
    /// Gives back the memory of every table, for a compile whose instructions name no registers of the chains any more:
    /// tracking stops, no register has a definition and every chain is empty until the next reset, which sizes the tables
    /// for as many links as they held.
    void ReleaseTables();

    /// While this is off, instructions neither enter nor leave the chains. Turning it on again starts a clean-up epoch: what
    /// the chains lost meanwhile marked no block for the clean-up.
    bool IsTracking() const { return m_isTracking; }
    void SetTracking(bool isOn)
    {
        m_cleanUpEpoch += isOn && !m_isTracking;
        m_isTracking = isOn;
    }

    /// No register from this one on has a definition.
    uint32_t GetRegisterCount() const { return m_definitions.Size(); }
    CIRInstruction* GetDefinition(uint32_t number) const { return m_definitions.GetAt(number); }
    /// Clearing a definition never fails.
    ErrorCode SetDefinition(uint32_t number, CIRInstruction* instruction);
    void ClearDefinition(uint32_t number);

    ErrorCode AddUse(uint32_t number, CIRInstruction& user);
    /// Nothing happens when the instruction is not on the chain.
    void RemoveUse(uint32_t number, const CIRInstruction& user);
    /// Takes the reader at `use` off its register's chain and puts it on `to`'s, leaving both chains as `AddUse(to, reader)`
    /// and `RemoveUse` of the old register leave them: the reader joins the front of `to`'s chain unless it stands on it
    /// already, and every other reader of either chain keeps its place. The reader's link moves as it is, so the chain it
    /// leaves is not searched for it. `use` must stand at a reader of a register other than `to`; never fails once `to`
    /// has a chain.
    ErrorCode MoveUse(CUseIterator use, uint32_t to);
    /// `MoveUse` where the caller knows that the reader does not stand on `to`'s chain (a chain that only readers moved off
    /// one other chain joined since it was empty): the reader joins its front without the index being searched.
    ErrorCode MoveUseOntoChainWithout(CUseIterator use, uint32_t to);
    /// Makes every reader of `from` read `to`.
    ErrorCode ReplaceAllUses(uint32_t from, uint32_t to);

    /// While held, a register whose last reader leaves marks no block at once: the release marks the blocks of those whose
    /// chain is empty still, as a reader that leaves and comes back leaves no result unread. Holds don't nest.
    void HoldLeftChains() { m_isHoldingLeftChains = true; }
    void ReleaseLeftChains();

    /// For range-for. The chain must not lose the current user meanwhile.
    CUseIterator BeginUses(uint32_t number) const { return {*this, FirstLink(number)}; }
    uint32_t CountUses(uint32_t number) const { return CountUsesUpTo(number, UINT32_MAX); }
    bool HasUse(uint32_t number, const CIRInstruction& user) const;
    bool HasMoreUsesThan(uint32_t number, uint32_t count) const { return CountUsesUpTo(number, count + 1) > count; }
    bool HasUseCount(uint32_t number, uint32_t count) const { return CountUsesUpTo(number, count + 1) == count; }
    /// Null when the chain is shorter.
    CIRInstruction* GetUse(uint32_t number, uint32_t index) const;
    /// Changes whenever a user joins or leaves the register's chain, so that what is learnt from a chain can be kept until
    /// then; 0 for a chain that no user has joined since the chains were reset.
    uint64_t GetChainStamp(uint32_t number) const { return m_chainStamps.GetAt(number); }
    /// Grows whenever the chains can't name every block where an instruction may have lost its last reader: at a reset,
    /// when tracking turns on again, and when the last reader leaves a register that more than one instruction defines. A
    /// block that the clean-up walked in an older epoch is walked again.
    uint32_t GetCleanUpEpoch() const { return m_cleanUpEpoch; }

private:
    friend class CUseIterator;
    static constexpr uint32_t NO_LINK = CUseIterator::NO_LINK;

    /// A free link has no user. A chain is linked both ways, so that a user found through the index leaves it without a
    /// walk from the chain's start; free links are linked by `next` alone. The link back lies apart, in `m_previousLinks`:
    /// only a user joining or leaving a chain reads it, while the walks of a chain and the index's probes read a link's
    /// user, successor and register alone, which fill 16 bytes where a pointer takes 8 (with the link back and padding, 24).
    struct SLink
    {
        CIRInstruction* user = nullptr;
        uint32_t next = NO_LINK;
        uint32_t number = 0;
    };
    static_assert(sizeof(SLink) == sizeof(CIRInstruction*) + 2 * sizeof(uint32_t), "a link holds no padding");
    /// A chain's first link lies apart from its stamp: the walks that ask whether a register is read, every result of the
    /// program in turn, then read four times as many chains from each cache line.
    struct SChainHead
    {
        uint32_t first = NO_LINK;
    };

    uint32_t FirstLink(uint32_t number) const { return m_chainHeads.GetAt(number).first; }
    /// Room for the register's chain.
    [[nodiscard]] bool CoverChain(uint32_t number) { return number < m_chainHeads.Size() || GrowChains(number); }
    /// The stamps are grown first, so that they always cover every head.
    [[nodiscard]] bool GrowChains(uint32_t number);
    /// Notes that the register's recorded definition was taken by another instruction; false when the table cannot grow.
    [[nodiscard]] bool MarkRedefined(uint32_t number);
    uint32_t CountUsesUpTo(uint32_t number, uint32_t limit) const;
    /// Marks the block of the register's definition for the clean-up once its last reader has left, or starts an epoch where
    /// other instructions write the register too. Not while tracking is off, when the definitions may name instructions that
    /// are gone.
    void NoteChainLeft(uint32_t number);
    ErrorCode LinkUse(uint32_t number, CIRInstruction& user);
    /// Puts an unchained link at the front of the register's chain.
    void ChainLink(uint32_t link, uint32_t number);
    /// Takes a link off its chain; the link keeps its user and register.
    void UnchainLink(uint32_t link);
    void FreeLink(uint32_t link);
    /// What both moves do; the index is searched for the reader on `to`'s chain only where it may stand there.
    ErrorCode MoveLink(uint32_t link, uint32_t to, bool mayStandOnIt);

    // The links in use, found by register and user without walking a chain, which can be as long as the program: open
    // addressing with linear probing, never more than three quarters full. A slot keeps its link's hash beside it, so that a
    // probe reads a link only where the hashes agree and closing a gap reads no link at all; so even the longer runs of a
    // fuller index cost a line or two of slots, where each doubling writes the whole index afresh and reads every link.
    struct SIndexSlot
    {
        uint32_t link = NO_LINK;
        uint32_t hash = 0;
    };
    static uint32_t HashOf(const CIRInstruction* user);
    uint32_t FindLink(uint32_t number, const CIRInstruction& user) const;
    /// Makes room for one more link; false, with the index unchanged, when out of memory.
    [[nodiscard]] bool ReserveIndexSlot();
    static bool IndexHolds(uint32_t linkCount, uint32_t slotCount);
    /// Grows the index, rehashing what it holds, until it holds `linkCount` links; false, with the index unchanged, when
    /// out of memory.
    [[nodiscard]] bool SizeIndexFor(uint32_t linkCount);
    void IndexLink(uint32_t link);
    void UnindexLink(uint32_t link);

    CArray<CIRInstruction*> m_definitions;
    /// The registers whose definition has been taken by another instruction while the first was still recorded: the table
    /// names only the latest writer, and the others may be anywhere.
    CBitVector m_redefined;
    CArray<SChainHead> m_chainHeads;
    CArray<uint64_t> m_chainStamps;
    CArray<SLink> m_links;
    /// For each link on a chain the one before it there, as many as `m_links`.
    CWordArray m_previousLinks;
    CArray<SIndexSlot> m_linkIndex;
    uint32_t m_indexedLinks = 0;
    /// The links that the tables held when they were given back, which the next reset makes room for.
    uint32_t m_releasedLinks = 0;
    uint32_t m_firstFreeLink = NO_LINK;
    /// Counts every change of a chain and outlives a reset, so that no stamp is given twice.
    uint64_t m_chainEdits = 0;
    uint32_t m_cleanUpEpoch = 0;
    /// The registers whose last reader left during a hold, in the order they left. A hold covers the edit of one
    /// instruction, which reads few registers; past these a chain marks at once, and a hold never needs memory.
    std::array<uint32_t, 16> m_heldLeftChains = {};
    uint32_t m_heldLeftChainCount = 0;
    bool m_isTracking = false;
    bool m_isHoldingLeftChains = false;
};

/// Holds the chains' marks for a left chain while it lives.
class CHeldLeftChains
{
public:
    explicit CHeldLeftChains(CDefUseChains& chains) : m_chains(chains) { chains.HoldLeftChains(); }
    ~CHeldLeftChains() { m_chains.ReleaseLeftChains(); }
    CHeldLeftChains(const CHeldLeftChains&) = delete;
    CHeldLeftChains& operator=(const CHeldLeftChains&) = delete;

private:
    CDefUseChains& m_chains;
};

inline CIRInstruction* CUseIterator::GetInstruction() const
{
    return m_link == NO_LINK ? nullptr : m_chains->m_links[m_link].user;
}

inline void CUseIterator::Next()
{
    if (m_link != NO_LINK)
        m_link = m_chains->m_links[m_link].next;
}

} // namespace TARN
