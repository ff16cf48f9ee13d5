#include "ir/def_use.h"

#include "ir/instruction.h"

#include <algorithm>
#include <utility>

namespace TARN
{
namespace
{

/// The size that a table by register grows to, to hold `number`: the passes add registers one at a time, so a table grows
/// by half again at least, or it would copy itself at every new register.
uint32_t GrownSize(uint32_t size, uint32_t number)
{
    const uint64_t grown = uint64_t{size} + size / 2;
    return static_cast<uint32_t>(std::min<uint64_t>(std::max<uint64_t>(number + uint64_t{1}, grown), UINT32_MAX));
}

} // namespace

CRefPtr<CDefUseChains> CDefUseChains::Create(uint32_t registerCount)
{
    CRefPtr<CDefUseChains> chains = MakeRef<CDefUseChains>();
    return chains && chains->Initialize(registerCount).Succeeded() ? chains : nullptr;
}

ErrorCode CDefUseChains::Initialize(uint32_t registerCount)
{
    TARN_TRY_ALLOC(m_definitions.Assign(registerCount, nullptr));
    m_redefined.ClearAll();
    TARN_TRY_ALLOC(m_redefined.Resize(registerCount));
    return Reset(registerCount);
}

ErrorCode CDefUseChains::Reset(uint32_t registerCount, uint32_t expectedLinks)
{
    // The chains are rebuilt for much the same program as they held, so the tables are sized for as many links up front:
    // growing them by doubling copies every link and rehashes the whole index at each step, and leaves up to half of each
    // unused.
    expectedLinks =
        std::max({expectedLinks, m_indexedLinks, std::exchange(m_releasedLinks, 0), 2 * std::min(registerCount, UINT32_MAX / 2)});
    m_chainHeads.Clear();
    m_chainStamps.Clear();
    m_links.Clear();
    m_previousLinks.Clear();
    m_linkIndex.Clear();
    m_indexedLinks = 0;
    m_firstFreeLink = NO_LINK;
    ++m_cleanUpEpoch;
    return ErrorCode::Allocated(m_chainStamps.Assign(registerCount, 0) && m_chainHeads.Assign(registerCount, {}) &&
                                m_links.Reserve(expectedLinks) && m_previousLinks.Reserve(expectedLinks) &&
                                SizeIndexFor(expectedLinks));
}

ErrorCode CDefUseChains::ClearDefinitions(uint32_t registerCount)
{
    m_definitions.Clear();
    m_redefined.ClearAll();
    return ErrorCode::Allocated(m_definitions.Assign(registerCount + 1, nullptr) && m_redefined.Resize(registerCount + 1));
}

void CDefUseChains::ReleaseTables()
{
    SetTracking(false);
    m_releasedLinks = std::max(m_releasedLinks, m_indexedLinks);
    m_definitions.FreeStorage();
    m_redefined.FreeStorage();
    m_chainHeads.FreeStorage();
    m_chainStamps.FreeStorage();
    m_links.FreeStorage();
    m_previousLinks.FreeStorage();
    m_linkIndex.FreeStorage();
    m_indexedLinks = 0;
    m_firstFreeLink = NO_LINK;
}

ErrorCode CDefUseChains::SetDefinition(uint32_t number, CIRInstruction* instruction)
{
    if (instruction)
    {
        // A register that the instruction now writes may be one that nothing reads; one that has a reader keeps it live,
        // and should the reader go, the chain marks the block then.
        if (!m_isTracking || FirstLink(number) == NO_LINK)
            instruction->NoteMayBecomeDead();
        const CIRInstruction* recorded = m_definitions.GetAt(number);
        if (recorded && recorded != instruction)
            TARN_TRY_ALLOC(MarkRedefined(number));
        return ErrorCode::Allocated(m_definitions.Set(number, instruction));
    }
    ClearDefinition(number);
    return ErrorCode::Ok();
}

bool CDefUseChains::MarkRedefined(uint32_t number)
{
    // A bit vector grown to each new bit would copy itself at every word; beyond the last register it reads as clear.
    if (number >= m_redefined.Size() && (number == UINT32_MAX || !m_redefined.Resize(GrownSize(m_redefined.Size(), number))))
        return false;
    m_redefined.Assign(number, true);
    return true;
}

void CDefUseChains::ClearDefinition(uint32_t number)
{
    if (number < m_definitions.Size())
        m_definitions[number] = nullptr;
}

ErrorCode CDefUseChains::AddUse(uint32_t number, CIRInstruction& user)
{
    return HasUse(number, user) ? ErrorCode::Ok() : LinkUse(number, user);
}

bool CDefUseChains::GrowChains(uint32_t number)
{
    if (number == UINT32_MAX)
        return false;
    // A chain beyond the last reader reads as an empty one either way.
    const uint32_t size = GrownSize(m_chainHeads.Size(), number);
    return (size <= m_chainStamps.Size() || m_chainStamps.Resize(size)) && m_chainHeads.Resize(size);
}

ErrorCode CDefUseChains::LinkUse(uint32_t number, CIRInstruction& user)
{
    TARN_TRY_ALLOC(CoverChain(number));
    TARN_TRY_ALLOC(ReserveIndexSlot());
    if (m_firstFreeLink == NO_LINK)
    {
        // The two tables never differ in size: the link back goes again when the link finds no room.
        TARN_TRY_ALLOC(m_previousLinks.Append(NO_LINK));
        if (!m_links.Append({}))
        {
            m_previousLinks.PopBack();
            return ErrorCode::OutOfMemory();
        }
        m_firstFreeLink = m_links.Size() - 1;
    }
    const uint32_t link = std::exchange(m_firstFreeLink, m_links[m_firstFreeLink].next);
    m_links[link].user = &user;
    ChainLink(link, number);
    IndexLink(link);
    return ErrorCode::Ok();
}

// Inline, as the moves of a split value's readers take these two for each reader.
inline void CDefUseChains::ChainLink(uint32_t link, uint32_t number)
{
    const uint32_t next = std::exchange(m_chainHeads[number].first, link);
    if (next != NO_LINK)
        m_previousLinks[next] = link;
    m_previousLinks[link] = NO_LINK;
    SLink& chained = m_links[link];
    chained.next = next;
    chained.number = number;
    m_chainStamps[number] = ++m_chainEdits;
}

inline void CDefUseChains::UnchainLink(uint32_t link)
{
    const SLink& removed = m_links[link];
    const uint32_t previous = m_previousLinks[link];
    if (previous == NO_LINK)
        m_chainHeads[removed.number].first = removed.next;
    else
        m_links[previous].next = removed.next;
    if (removed.next != NO_LINK)
        m_previousLinks[removed.next] = previous;
}

void CDefUseChains::FreeLink(uint32_t link)
{
    m_links[link] = {.next = std::exchange(m_firstFreeLink, link)};
}

void CDefUseChains::RemoveUse(uint32_t number, const CIRInstruction& user)
{
    const uint32_t link = FindLink(number, user);
    if (link == NO_LINK)
        return;
    UnindexLink(link);
    UnchainLink(link);
    FreeLink(link);
    m_chainStamps[number] = ++m_chainEdits;
    NoteChainLeft(number);
}

void CDefUseChains::NoteChainLeft(uint32_t number)
{
    if (!m_isTracking || FirstLink(number) != NO_LINK)
        return;
    // Without room to hold it, the chain marks at once, as it would unheld.
    if (m_isHoldingLeftChains && m_heldLeftChainCount < m_heldLeftChains.size())
    {
        m_heldLeftChains[m_heldLeftChainCount++] = number;
        return;
    }
    if (m_redefined.Test(number))
        ++m_cleanUpEpoch;
    else if (const CIRInstruction* definition = m_definitions.GetAt(number))
        definition->NoteMayBecomeDead();
}

void CDefUseChains::ReleaseLeftChains()
{
    m_isHoldingLeftChains = false;
    for (uint32_t index = 0; index < m_heldLeftChainCount; ++index)
        NoteChainLeft(m_heldLeftChains[index]);
    m_heldLeftChainCount = 0;
}

ErrorCode CDefUseChains::MoveUse(CUseIterator use, uint32_t to)
{
    return MoveLink(use.m_link, to, true);
}

ErrorCode CDefUseChains::MoveUseOntoChainWithout(CUseIterator use, uint32_t to)
{
    return MoveLink(use.m_link, to, false);
}

ErrorCode CDefUseChains::MoveLink(uint32_t link, uint32_t to, bool mayStandOnIt)
{
    TARN_REQUIRE(link != NO_LINK && m_links[link].number != to);
    TARN_TRY_ALLOC(CoverChain(to));
    const uint32_t from = m_links[link].number;
    UnchainLink(link);
    // A link's slot in the index does not depend on its register, so a link that moves keeps it.
    if (mayStandOnIt && FindLink(to, *m_links[link].user) != NO_LINK)
    {
        UnindexLink(link);
        FreeLink(link);
    }
    else
        ChainLink(link, to);
    m_chainStamps[from] = ++m_chainEdits;
    NoteChainLeft(from);
    return ErrorCode::Ok();
}

uint32_t CDefUseChains::HashOf(const CIRInstruction* user)
{
    // Only membership is asked of the index, so hashing the address can't change what a walk of a chain sees. The register
    // is left out: the links of one reader share a run of slots, and a link keeps its slot when it moves to another chain.
    uint64_t hash = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(user)) * 0x9E3779B97F4A7C15ull;
    hash ^= hash >> 29;
    hash ^= hash >> 32;
    return static_cast<uint32_t>(hash);
}

uint32_t CDefUseChains::FindLink(uint32_t number, const CIRInstruction& user) const
{
    if (m_indexedLinks == 0)
        return NO_LINK;
    const uint32_t mask = m_linkIndex.Size() - 1;
    const uint32_t hash = HashOf(&user);
    for (uint32_t slot = hash & mask;; slot = (slot + 1) & mask)
    {
        const SIndexSlot& standing = m_linkIndex[slot];
        if (standing.link == NO_LINK)
            return NO_LINK;
        if (standing.hash == hash && m_links[standing.link].user == &user && m_links[standing.link].number == number)
            return standing.link;
    }
}

bool CDefUseChains::IndexHolds(uint32_t linkCount, uint32_t slotCount)
{
    return 4 * uint64_t{linkCount} <= 3 * uint64_t{slotCount};
}

bool CDefUseChains::ReserveIndexSlot()
{
    return IndexHolds(m_indexedLinks + 1, m_linkIndex.Size()) || SizeIndexFor(m_indexedLinks + 1);
}

bool CDefUseChains::SizeIndexFor(uint32_t linkCount)
{
    constexpr uint32_t cSmallestIndex = 64;
    constexpr uint32_t cLargestIndex = 1u << 31;
    uint32_t slotCount = std::max(cSmallestIndex, m_linkIndex.Size());
    while (!IndexHolds(linkCount, slotCount) && slotCount < cLargestIndex)
        slotCount *= 2;
    if (slotCount == m_linkIndex.Size())
        return IndexHolds(linkCount, slotCount);
    CArray<SIndexSlot> grown;
    if (!grown.Assign(slotCount, SIndexSlot{}))
        return false;
    m_linkIndex.Swap(grown);
    m_indexedLinks = 0;
    for (uint32_t link = 0; link < m_links.Size(); ++link)
    {
        if (m_links[link].user)
            IndexLink(link);
    }
    return true;
}

void CDefUseChains::IndexLink(uint32_t link)
{
    const uint32_t mask = m_linkIndex.Size() - 1;
    const uint32_t hash = HashOf(m_links[link].user);
    uint32_t slot = hash & mask;
    while (m_linkIndex[slot].link != NO_LINK)
        slot = (slot + 1) & mask;
    m_linkIndex[slot] = {.link = link, .hash = hash};
    ++m_indexedLinks;
}

void CDefUseChains::UnindexLink(uint32_t link)
{
    const uint32_t mask = m_linkIndex.Size() - 1;
    uint32_t hole = HashOf(m_links[link].user) & mask;
    while (m_linkIndex[hole].link != link)
        hole = (hole + 1) & mask;
    // Close the gap: a later link of the same run moves back when the hole lies between its home and where it stands.
    for (uint32_t slot = (hole + 1) & mask; m_linkIndex[slot].link != NO_LINK; slot = (slot + 1) & mask)
    {
        const uint32_t home = m_linkIndex[slot].hash & mask;
        if (((slot - home) & mask) >= ((slot - hole) & mask))
        {
            m_linkIndex[hole] = m_linkIndex[slot];
            hole = slot;
        }
    }
    m_linkIndex[hole] = {};
    --m_indexedLinks;
}

ErrorCode CDefUseChains::ReplaceAllUses(uint32_t from, uint32_t to)
{
    if (from == to || FirstLink(from) == NO_LINK)
        return ErrorCode::Ok();
    // With room for the new chain, each user only trades one link for another.
    TARN_TRY_ALLOC(CoverChain(to));

    // Each reader in turn leaves the front of the chain, as a removal followed by an addition would take it.
    for (CUseIterator first = BeginUses(from); CIRInstruction* user = first.GetInstruction(); first = BeginUses(from))
    {
        bool readsFrom = false;
        for (SIROperand& source : user->SourceSlots())
        {
            if (source.IsRegister(from))
            {
                source.SetRegister(to);
                readsFrom = true;
            }
        }
        if (readsFrom)
            TARN_TRY(MoveUse(first, to));
        else
            RemoveUse(from, *user);
    }
    return ErrorCode::Ok();
}

bool CDefUseChains::HasUse(uint32_t number, const CIRInstruction& user) const
{
    return FindLink(number, user) != NO_LINK;
}

CIRInstruction* CDefUseChains::GetUse(uint32_t number, uint32_t index) const
{
    CUseIterator use = BeginUses(number);
    for (; index > 0 && use != use.end(); --index)
        use.Next();
    return use.GetInstruction();
}

uint32_t CDefUseChains::CountUsesUpTo(uint32_t number, uint32_t limit) const
{
    // The walk stops at the link that reaches the limit, without reading the one after it: asked whether a register is read
    // at all, as dead-code removal asks of every result, it reads the chain's first link alone.
    uint32_t count = 0;
    for (uint32_t link = FirstLink(number); link != NO_LINK && count < limit;)
    {
        if (++count < limit)
            link = m_links[link].next;
    }
    return count;
}

ErrorCode CIRInstruction::RecordDefsAndUses(CDefUseChains& chains)
{
    if (!chains.IsTracking())
        return ErrorCode::Ok();
    for (const SIROperand& destination : DestinationSlots())
    {
        if (destination.IsPresent())
            TARN_TRY(chains.SetDefinition(destination.Register(), this));
    }
    for (const SIROperand& source : SourceSlots())
    {
        if (source.IsPresent())
            TARN_TRY(chains.AddUse(source.Register(), *this));
    }
    return ErrorCode::Ok();
}

ErrorCode CIRInstruction::RemoveFromDefUse(CDefUseChains& chains)
{
    if (!chains.IsTracking())
        return ErrorCode::Ok();
    for (const SIROperand& source : SourceSlots())
    {
        if (source.IsPresent())
            chains.RemoveUse(source.Register(), *this);
    }
    for (const SIROperand& destination : DestinationSlots())
    {
        if (destination.IsPresent() && chains.GetDefinition(destination.Register()) == this)
            chains.ClearDefinition(destination.Register());
    }
    return ErrorCode::Ok();
}

bool CIRInstruction::RemoveSourceUse(uint32_t index, CDefUseChains& chains)
{
    const SIROperand& removed = Source(index);
    if (!chains.IsTracking() || !removed.IsPresent())
        return false;
    for (const SIROperand& source : SourceSlots())
    {
        if (&source != &removed && source.IsRegister(removed.Register()))
            return false;
    }
    chains.RemoveUse(removed.Register(), *this);
    return true;
}

static bool ClearDefinitionOf(const SIROperand& operand, CDefUseChains& chains)
{
    if (!chains.IsTracking() || !operand.IsPresent())
        return false;
    chains.ClearDefinition(operand.Register());
    return true;
}

bool CIRInstruction::ClearSourceDefinition(uint32_t index, CDefUseChains& chains) const
{
    return ClearDefinitionOf(Source(index), chains);
}

bool CIRInstruction::ClearDestinationDefinition(uint32_t index, CDefUseChains& chains) const
{
    return ClearDefinitionOf(Destination(index), chains);
}

void CIRInstruction::ReplaceSourceWithImmediate(uint32_t index, uint32_t value, CDefUseChains* chains)
{
    if (chains)
        RemoveSourceUse(index, *chains);
    SetSourceImmediate(index, value);
}

} // namespace TARN
