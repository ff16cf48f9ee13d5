// The two forms of a sparse set, its block pool, its queries and its changes of single bits and of ranges.
#include "optimizer/analysis/sparse_sets/sparse_bit_set.h"

#include "optimizer/analysis/sparse_sets/sparse_bit_set_blocks.h"
#include "support/memory.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

namespace TARN
{

namespace
{

// Chunk sizes stop growing here: with `chunkCounts` at 3 the next chunk of that kind holds 8
// blocks, and from a count of 10 on each new one holds 1024.
constexpr uint32_t g_cMaxChunkShift = 10;
constexpr size_t g_cCacheLine = 64;

} // namespace

// A tree's blocks go to the free lists of the keeper, which can be another set, so a keeper must
// outlive the sets that take their blocks from it.
CSparseBitSet::~CSparseBitSet()
{
    if (!IsFew())
        FreeSubtree(m_tree.root, m_levels);
    if (!m_store)
        return;
    // The chunk's record lies in the memory being freed, so `next` has to be read before the chunk
    // goes. This ends every block handed out from the store, including those that other sets took
    // through this keeper.
    while (m_store->chunks)
        FreeMemory(std::exchange(m_store->chunks, m_store->chunks->next));
}

// Gives the place of the first member that is not below `index`, or `m_fewCount` when all are
// below. With members 3, 9 and 40, index 9 gives 1, 10 gives 2 and 41 gives 3. A caller that wants
// membership must still check the bound and compare the value.
uint32_t CSparseBitSet::FewPositionOf(uint32_t index) const
{
    uint32_t position = 0;
    while (position < m_fewCount && m_few[position] < index)
        ++position;
    return position;
}

// Keeps `m_few` ascending and free of duplicates, which the position search and the iterator rely
// on. Adding 9 to 3, 12, 40 finds position 1 and moves 40 and then 12 up by one.
void CSparseBitSet::AddFew(uint32_t index)
{
    // From the highest member down: members mostly come in increasing order, and the few that move move one by one.
    const uint32_t count = m_fewCount;
    uint32_t position = count;
    while (position > 0 && m_few[position - 1] > index)
        --position;
    // Comes before the assertion on room, so that a full array still accepts an index it already
    // holds.
    if (position > 0 && m_few[position - 1] == index)
        return;
    assert(count < FEW);
    // Runs from the top down, so that no member is overwritten before it has been moved.
    for (uint32_t slot = count; slot > position; --slot)
        m_few[slot] = m_few[slot - 1];
    m_few[position] = index;
    m_fewCount = static_cast<uint8_t>(count + 1);
}

// Turns the few form into a tree by setting each member again. When an allocation fails part-way,
// the members from that one on are missing, and the caller gets the failure.
ErrorCode CSparseBitSet::BuildTreeOfFew()
{
    // The members are copied out first, because the array no longer holds them once the few form
    // is left.
    uint32_t members[FEW];
    const uint32_t count = m_fewCount;
    std::copy_n(m_few, count, members);
    LeaveFewEmpty();
    // A failure remembered from before stops nothing here; one of this build stops it where it was.
    const bool hadFailed = std::exchange(m_hasFailed, false);
    for (uint32_t position = 0; position < count && !m_hasFailed; ++position)
        Set(members[position]);
    const bool isBuilt = !m_hasFailed;
    // The older failure is put back beside the new one, while the result returned speaks of this
    // build alone.
    m_hasFailed = m_hasFailed || hadFailed;
    return ErrorCode::Allocated(isBuilt);
}

// `few` must be in the few form; `other` can be in either. Equal counts make one direction enough:
// if both hold two members and `other` has both of these, it has no room for a different one.
bool CSparseBitSet::HaveSameMembers(const CSparseBitSet& few, const CSparseBitSet& other)
{
    if (other.Count() != few.m_fewCount)
        return false;
    return std::all_of(few.m_few, few.m_few + few.m_fewCount, [&other](uint32_t member) { return other.Test(member); });
}

// Replaces a full small block by a large one with the same children. `block` is the slot that
// refers to it, so the tree sees the new block at once; pointers into the old entries are no
// longer valid. If the allocation fails, the small block stays in place unchanged.
ErrorCode CSparseBitSet::MoveToLargeBlock(Node& block)
{
    const SInner& small = *InnerOf(block);
    Node large = 0;
    // Level 2 stands for any level above 1, since the allocation only tells leaves from the rest;
    // the child count of FANOUT is what selects the large kind. The capacity is filled in there
    // too.
    TARN_TRY(AllocateBlock(2, FILL::NONE, FANOUT, large));
    InnerOf(large)->occupied = small.occupied;
    std::memcpy(InnerOf(large)->nodes, small.nodes, CountBits(small.occupied) * sizeof(Node));
    // Must follow the copy, as giving a block back writes the free list's link over its contents.
    FreeBlock(block, 2);
    block = large;
    return ErrorCode::Ok();
}

// Drops the entry of a child that has become 0 and closes the gap, since entries are packed by
// rank. With children 1, 4 and 9 at ranks 0, 1 and 2, taking out 4 moves the entry of 9 to rank 1.
// Pointers to later entries of the block are then stale.
void CSparseBitSet::TakeOutIfClear(Node block, uint32_t child)
{
    SInner& inner = *InnerOf(block);
    if ((inner.occupied >> child & 1) == 0)
        return;
    const uint32_t rank = RankOf(inner.occupied, child);
    if (inner.nodes[rank] != 0)
        return;
    const uint32_t count = CountBits(inner.occupied);
    for (uint32_t slot = rank; slot + 1 < count; ++slot)
        inner.nodes[slot] = inner.nodes[slot + 1];
    inner.occupied &= ~(uint32_t{1} << child);
}

// Sets can share one pool: the links are followed to the set that has no owner, and blocks are
// both taken from and given back to its store.
CSparseBitSet& CSparseBitSet::Keeper()
{
    CSparseBitSet* keeper = this;
    while (keeper->m_owner)
        keeper = keeper->m_owner;
    return *keeper;
}

ErrorCode CSparseBitSet::TakeUnusedBlock(uint32_t kind, void*& block)
{
    // The chunk's record is placed in the room of one block, so it has to fit even in a leaf block
    // or a small one.
    static_assert(sizeof(SChunk) <= sizeof(SLeaf) && sizeof(SChunk) <= BlockBytes(SMALL_BLOCKS));
    if (!m_store)
    {
        m_store = MakeOwned<SStore>();
        TARN_TRY_ALLOC(m_store);
    }
    SStore& store = *m_store;
    // Past the blocks given back, the newest chunk of the kind hands out its blocks in address order, each the first time
    // that it is needed, so that a large chunk costs nothing for the part of it that a short analysis never reaches. Only
    // that chunk can have blocks left: a chunk is made once the one before it of its kind is used up.
    const size_t bytes = BlockBytes(kind);
    // New chunks are put at the front of the list, so the first one found of this kind is the
    // newest.
    SChunk* chunk = store.chunks;
    while (chunk && chunk->kind != kind)
        chunk = chunk->next;
    if (!chunk || chunk->handedOut == chunk->blockCount)
    {
        // Chunks double in size up to a limit, so that a large analysis makes few heap calls. The chunk's own record takes
        // the room of one block, which keeps every block aligned; small blocks start at a cache line, so that each is one.
        const uint32_t count = 1u << std::min(store.chunkCounts[kind], g_cMaxChunkShift);
        const size_t slack = kind == SMALL_BLOCKS ? g_cCacheLine : 0;
        void* memory = AllocateMemory(bytes + bytes * count + slack);
        TARN_TRY_ALLOC(memory);
        chunk = static_cast<SChunk*>(memory);
        size_t first = bytes;
        // Moves the first block up to the next multiple of 64. If it would start 16 bytes past
        // one, 48 are added; if it is already aligned, the outer remainder turns 64 into 0. At
        // most 63 bytes are added, which the slack covers.
        if (slack != 0)
            first += (g_cCacheLine - (reinterpret_cast<uintptr_t>(memory) + bytes) % g_cCacheLine) % g_cCacheLine;
        *chunk = {
            .next = store.chunks, .kind = kind, .blockCount = count, .handedOut = 0, .firstBlock = static_cast<uint32_t>(first)};
        store.chunks = chunk;
        ++store.chunkCounts[kind];
    }
    // The block comes with whatever the memory held; filling it is the caller's task.
    block = reinterpret_cast<char*>(chunk) + chunk->firstBlock + bytes * chunk->handedOut++;
    return ErrorCode::Ok();
}

// Picks the kind of block, takes one from the keeper and prepares it according to `fill`. With
// FILL::NONE the occupied bits and the entries are left for the caller to write. `block` is
// assigned only on success, so a slot passed in keeps its old value when memory runs out.
ErrorCode CSparseBitSet::AllocateBlock(uint32_t level, FILL fill, uint32_t children, Node& block)
{
    uint32_t kind = LEAF_BLOCKS;
    // A block with every child set needs all FANOUT entries, whatever child count was passed.
    if (level > 1)
        kind = fill == FILL::ALL_SET || children > SMALL_CHILDREN ? INNER_BLOCKS : SMALL_BLOCKS;
    void* taken = nullptr;
    if (const ErrorCode status = Keeper().TakeBlock(kind, taken); !status.Succeeded())
    {
        // The failure is noted in the set that asked for the block, not in the keeper.
        m_hasFailed = true;
        return status;
    }
    if (fill == FILL::ALL_SET)
        std::memset(taken, 0xFF, BlockBytes(kind));
    else if (fill == FILL::CLEAR)
    {
        // The entries are 0 by their occupied bits.
        if (kind == LEAF_BLOCKS)
            static_cast<SLeaf*>(taken)->occupied = 0;
        else
            static_cast<SInner*>(taken)->occupied = 0;
    }
    // Has to come after the fill, which for FILL::ALL_SET overwrites the whole block, this field
    // included.
    if (kind != LEAF_BLOCKS)
        static_cast<SInner*>(taken)->capacity = kind == INNER_BLOCKS ? FANOUT : SMALL_CHILDREN;
    block = NodeOf(taken);
    return ErrorCode::Ok();
}

void CSparseBitSet::FreeBlock(Node node, uint32_t level)
{
    // Set() writes straight into the remembered leaf, so the leaf must be forgotten when its block
    // is given back; otherwise a later write could land in a block that has a new use.
    if (m_hasLastLeaf && !IsFew() && NodeOf(m_tree.lastLeaf) == node)
        m_hasLastLeaf = false;
    CSparseBitSet& keeper = Keeper();
    const uint32_t kind = KindOf(node, level);
    auto* block = reinterpret_cast<SFreeBlock*>(node);
    // A block that is given back was taken, so the keeper has its store.
    block->next = keeper.m_store->freeLists[kind];
    keeper.m_store->freeLists[kind] = block;
}

// Gives back a node and everything below it, children first, because freeing a block overwrites
// its entries. Uniform nodes and the words at level 0 own no block. The caller's slot still names
// the freed block afterwards and must be overwritten.
void CSparseBitSet::FreeSubtree(Node node, uint32_t level)
{
    if (level == 0 || IsUniform(node))
        return;
    if (level > 1)
    {
        const SInner& inner = *InnerOf(node);
        const uint32_t count = CountBits(inner.occupied);
        for (uint32_t rank = 0; rank < count; ++rank)
        {
            const Node child = inner.nodes[rank];
            if (IsUniform(child))
                continue;
            // Leaf blocks under a block go back to the free list here rather than through a call for each.
            if (level == 2)
                FreeBlock(child, 1);
            else
                FreeSubtree(child, level - 1);
        }
    }
    FreeBlock(node, level);
}

ErrorCode CSparseBitSet::CloneBlock(Node block, uint32_t level, Node& copy)
{
    // A leaf block is copied here rather than through a call for each.
    if (level != 1)
        return CloneSubtree(block, level, copy);
    // Stays 0 if the allocation fails, which is how CloneSubtree() recognizes a child to leave
    // out.
    copy = 0;
    TARN_TRY(AllocateBlock(level, FILL::NONE, 1, copy));
    CopyLeaf(*LeafOf(copy), *LeafOf(block));
    return ErrorCode::Ok();
}

// Copies a node with all its blocks into this set's pool. After a failure the copy is still a
// well-formed tree that lacks some members, so the status has to be checked before it is taken as
// equal to the source.
ErrorCode CSparseBitSet::CloneSubtree(Node node, uint32_t level, Node& copy)
{
    if (level == 0 || IsUniform(node))
    {
        copy = node;
        return ErrorCode::Ok();
    }
    copy = 0;
    // The size is chosen by the children present, not by the source's capacity, so a large block
    // that has lost most of its children is copied into a small one.
    TARN_TRY(AllocateBlock(level, FILL::NONE, level == 1 ? 1 : CountBits(InnerOf(node)->occupied), copy));
    if (level == 1)
    {
        CopyLeaf(*LeafOf(copy), *LeafOf(node));
        return ErrorCode::Ok();
    }
    // Only the children that the block has are copied, in their order: uniform ones as values, the others cloned in turn.
    // A child that could not be cloned is left out, and the copy goes on with the next.
    ErrorCode status = ErrorCode::Ok();
    SInner& to = *InnerOf(copy);
    const SInner& from = *InnerOf(node);
    to.occupied = 0;
    uint32_t rank = 0;
    for (uint32_t children = from.occupied; children != 0; children &= children - 1)
    {
        Node cloned = from.nodes[rank++];
        if (!IsUniform(cloned))
        {
            // `cloned` is both source and target: the source is passed by value, so resetting the
            // target does not lose it.
            if (const ErrorCode child = CloneBlock(cloned, level - 1, cloned); !child.Succeeded())
                status = child;
        }
        if (cloned == 0)
            continue;
        // The place is counted from the copy's own bits, because it falls behind `rank` once a
        // child is left out. If 5 fails among children 2, 5 and 7, then 7 goes to place 1 though
        // it was read from rank 2.
        to.nodes[CountBits(to.occupied)] = cloned;
        to.occupied |= uint32_t{1} << LowestChild(children);
    }
    return status;
}

// Puts a block in place of a uniform slot, with the same contents, so that a part of it can be
// changed. A clear slot starts with the block for one child. On failure the slot keeps its uniform
// value.
ErrorCode CSparseBitSet::Expand(Node& slot, uint32_t level)
{
    return AllocateBlock(level, slot == ALL ? FILL::ALL_SET : FILL::CLEAR, 1, slot);
}

// ---- Queries

bool CSparseBitSet::Test(uint32_t index) const
{
    if (index >= m_size)
        return false;
    // With no levels the root is not a node but the word of bits itself.
    if (m_levels == 0)
        return (m_tree.root >> index & 1) != 0;
    if (IsFew())
    {
        const uint32_t position = FewPositionOf(index);
        return position < m_fewCount && m_few[position] == index;
    }
    Node node = m_tree.root;
    for (uint32_t level = m_levels;; --level)
    {
        if (IsUniform(node))
            return node == ALL;
        const Node block = node;
        // Each level uses five bits of the index. In a tree of two levels, 1100 goes to child 1 of
        // the root (1100 >> 10), then to word 2 of the leaf (34 & 31) and to bit 12 of that word.
        if (level == 1)
            return (WordOf(*LeafOf(block), index >> 5 & 31) >> (index & 31) & 1) != 0;
        node = ChildOf(block, index >> (5 * level) & 31);
    }
}

// Finds the first member at or after `from` in a leaf block that starts at `base`. `from` must lie
// before the block's end, or the shift by `first` would be out of range; the callers start at the
// child that contains it.
uint32_t CSparseBitSet::FindInLeaf(const SLeaf& block, uint64_t base, uint32_t from, uint32_t& rest, const SLeaf*& leaf)
{
    const uint64_t wordSpan = SpanOf(0);
    // For base 1024 and from 1100 this is 76 / 32 = 2; word 2 starts at 1088, so its bits 0 to 11
    // are then masked off.
    const uint32_t first = from > base ? static_cast<uint32_t>((from - base) / wordSpan) : 0;
    for (uint32_t slots = block.occupied & (UINT32_MAX << first); slots != 0; slots &= slots - 1)
    {
        const uint32_t slot = LowestChild(slots);
        const uint64_t slotBase = base + slot * wordSpan;
        uint32_t word = block.words[slot];
        // Only the first word looked at can start below `from`.
        if (from > slotBase)
            word &= ~((uint32_t{1} << (from - slotBase)) - 1);
        if (word != 0)
        {
            const uint32_t bit = static_cast<uint32_t>(std::countr_zero(word));
            // Holds the later members of the same word, bit 0 standing for the index after the one
            // found. From a word with bits 3, 4 and 6 the result is bit 3 and a rest of 0b101. A
            // shift by 32 is undefined, hence the case for bit 31.
            rest = bit == 31 ? 0 : word >> (bit + 1);
            leaf = &block;
            return static_cast<uint32_t>(slotBase + bit);
        }
    }
    return NOT_FOUND;
}

uint32_t CSparseBitSet::FindIn(Node node, uint32_t level, uint64_t base, uint32_t from, uint32_t& rest, const SLeaf*& leaf) const
{
    if (node == 0)
        return NOT_FOUND;
    // In a full subtree the answer is the later of its start and `from`. No leaf and no rest are
    // given, so an iterator asks again from the next index.
    if (node == ALL)
    {
        rest = 0;
        leaf = nullptr;
        return static_cast<uint32_t>(std::max<uint64_t>(base, from));
    }
    if (level == 1)
        return FindInLeaf(*LeafOf(node), base, from, rest, leaf);
    const uint64_t childSpan = SpanOf(level - 1);
    const uint32_t first = from > base ? static_cast<uint32_t>((from - base) / childSpan) : 0;
    // Only the children that hold something are visited; leaf blocks are searched here, without a call for each.
    const SInner& inner = *InnerOf(node);
    // Counts the children present below `first`, which is the rank of the next one present even
    // when `first` itself is absent.
    uint32_t rank = first == 0 ? 0 : RankOf(inner.occupied, first);
    for (uint32_t children = inner.occupied & (UINT32_MAX << first); children != 0; children &= children - 1)
    {
        const uint32_t child = LowestChild(children);
        const Node below = inner.nodes[rank++];
        const uint64_t childBase = base + child * childSpan;
        const uint32_t found = level == 2 && !IsUniform(below) ? FindInLeaf(*LeafOf(below), childBase, from, rest, leaf)
                                                               : FindIn(below, level - 1, childBase, from, rest, leaf);
        if (found != NOT_FOUND)
            return found;
    }
    return NOT_FOUND;
}

// The search shared by the queries and the iterator. The size of the set is the answer for "no
// further member", and `rest` and `leaf` are cleared up front because several paths do not set
// them.
uint32_t CSparseBitSet::FindFrom(uint32_t index, uint32_t& rest, const SLeaf*& leaf) const
{
    rest = 0;
    leaf = nullptr;
    if (index >= m_size)
        return m_size;
    if (m_levels == 0)
    {
        const uint32_t word = static_cast<uint32_t>(m_tree.root) >> index;
        if (word == 0)
            return m_size;
        const uint32_t bit = static_cast<uint32_t>(std::countr_zero(word));
        // The word was already shifted down by `index`. With bits 5 and 7 set and index 4 it is
        // 0b1010: the answer is 5, and the rest 0b10 stands for 7.
        rest = index + bit == 31 ? 0 : word >> (bit + 1);
        return index + bit;
    }
    if (IsFew())
    {
        uint32_t position = FewPositionOf(index);
        if (position == m_fewCount)
            return m_size;
        // The members after it in the same leaf word, as the tree gives them.
        const uint32_t found = m_few[position];
        // With members 66, 70, 95 and 96 and 66 found, 70 gives bit 3 and 95 gives bit 28; 96
        // belongs to the next word and ends the loop.
        while (++position < m_fewCount && m_few[position] >> 5 == found >> 5)
            rest |= uint32_t{1} << (m_few[position] - found - 1);
        return found;
    }
    const uint32_t found = FindIn(m_tree.root, m_levels, 0, index, rest, leaf);
    if (found == NOT_FOUND)
    {
        rest = 0;
        leaf = nullptr;
        return m_size;
    }
    return found;
}

uint32_t CSparseBitSet::FindFirstFrom(uint32_t index, uint32_t& rest) const
{
    const SLeaf* leaf = nullptr;
    return FindFrom(index, rest, leaf);
}

uint64_t CSparseBitSet::CountIn(Node node, uint32_t level, uint64_t base) const
{
    if (node == 0 || base >= m_size)
        return 0;
    // The tree can span more than the set's size, so a full node is cut at the end: with size
    // 5000, a full leaf span that starts at 4096 counts 904 and not 1024.
    if (node == ALL)
        return std::min<uint64_t>(SpanOf(level), m_size - base);
    uint64_t count = 0;
    if (level == 1)
    {
        const SLeaf& leaf = *LeafOf(node);
        for (uint32_t slots = leaf.occupied; slots != 0; slots &= slots - 1)
            count += static_cast<uint32_t>(std::popcount(leaf.words[LowestChild(slots)]));
        return count;
    }
    uint32_t rank = 0;
    for (uint32_t children = InnerOf(node)->occupied; children != 0; children &= children - 1)
    {
        const uint32_t child = LowestChild(children);
        count += CountIn(InnerOf(node)->nodes[rank++], level - 1, base + child * SpanOf(level - 1));
    }
    return count;
}

uint32_t CSparseBitSet::Count() const
{
    if (m_levels == 0)
    {
        // A size of 32 is handled apart because shifting a 32-bit one by 32 is undefined. For size
        // 5 the mask is 0b11111.
        const uint32_t below = m_size >= 32 ? UINT32_MAX : (uint32_t{1} << m_size) - 1;
        return static_cast<uint32_t>(std::popcount(static_cast<uint32_t>(m_tree.root) & below));
    }
    if (IsFew())
        return m_fewCount;
    return static_cast<uint32_t>(CountIn(m_tree.root, m_levels, 0));
}

// The search includes `index` itself, so a loop over the members has to go on from the result plus
// one.
uint32_t CSparseBitSet::FindNextSet(uint32_t index) const
{
    uint32_t rest = 0;
    return FindFirstFrom(index, rest);
}

// Moves to the next member once `m_rest` is used up; the words after the current one are all it
// looks at in the leaf, so bits still in the rest would be skipped.
void CSparseBitSet::CIterator::Advance()
{
    uint32_t from = m_index + 1;
    // The leaf pointer is used only while the set's change count is the one seen before, since any
    // change may have freed that block.
    if (m_leaf && m_changes == m_set->m_changes)
    {
        // The words after the current one in the same leaf block; past them the search goes down the tree again.
        const uint32_t leafBase = m_index & ~static_cast<uint32_t>(SpanOf(1) - 1);
        const uint32_t slot = (m_index >> 5 & (FANOUT - 1)) + 1;
        if (const uint32_t later = slot < FANOUT ? m_leaf->occupied & (UINT32_MAX << slot) : 0; later != 0)
        {
            const uint32_t next = LowestChild(later);
            const uint32_t word = m_leaf->words[next];
            // Relies on an occupied slot never holding a zero word; a zero would give bit 32 and a
            // wrong index.
            const auto bit = static_cast<uint32_t>(std::countr_zero(word));
            m_index = leafBase + next * 32 + bit;
            m_rest = bit == 31 ? 0 : word >> (bit + 1);
            return;
        }
        // Nothing is left in this leaf block, so the search resumes at the start of the next span
        // of 1024.
        from = leafBase + static_cast<uint32_t>(SpanOf(1));
    }
    else if (m_changes == m_set->m_changes && m_set->IsFew())
    {
        // The members held lie in order: the next one is looked for from the place of the one before.
        const uint32_t count = m_set->m_fewCount;
        uint32_t position = m_fewPosition;
        // Also steps over members already delivered through the rest. With 66, 70 and 96, the
        // first search gives 66 and a rest for 70, so the position is still 0 when 96 is wanted.
        while (position < count && m_set->m_few[position] <= m_index)
            ++position;
        m_fewPosition = position;
        m_rest = 0;
        m_index = position < count ? m_set->m_few[position] : m_set->m_size;
        return;
    }
    m_changes = m_set->m_changes;
    m_fewPosition = 0;
    m_index = m_set->FindFrom(from, m_rest, m_leaf);
}

// Compares contents, not form: a block can hold nothing but clear or full children without having
// been folded into a uniform node, and must still equal one.
bool CSparseBitSet::EqualsUniform(Node node, Node value, uint32_t level)
{
    if (IsUniform(node))
        return node == value;
    const Node block = node;
    if (level == 1)
    {
        const SLeaf& leaf = *LeafOf(block);
        if (value == 0 || leaf.occupied != UINT32_MAX)
            return value == 0 && leaf.occupied == 0;
        return std::ranges::all_of(leaf.words, [](uint32_t each) { return each == UINT32_MAX; });
    }
    // Children that the block does not have are 0.
    const uint32_t occupied = InnerOf(block)->occupied;
    if (value == ALL && occupied != UINT32_MAX)
        return false;
    const uint32_t count = CountBits(occupied);
    for (uint32_t rank = 0; rank < count; ++rank)
    {
        if (!EqualsUniform(InnerOf(block)->nodes[rank], value, level - 1))
            return false;
    }
    return true;
}

bool CSparseBitSet::EqualSubtree(Node first, Node second, uint32_t level)
{
    if (level == 0 || (IsUniform(first) && IsUniform(second)))
        return first == second;
    if (IsUniform(first))
        return EqualsUniform(second, first, level);
    if (IsUniform(second))
        return EqualsUniform(first, second, level);
    const Node a = first;
    const Node b = second;
    if (level == 1)
        return EqualLeaves(*LeafOf(a), *LeafOf(b));
    SChildCursor firstChildren{*InnerOf(a)};
    SChildCursor secondChildren{*InnerOf(b)};
    // Walks the children of either block, so that one present on a single side is compared with 0
    // on the other.
    for (uint32_t children = InnerOf(a)->occupied | InnerOf(b)->occupied; children != 0; children &= children - 1)
    {
        const uint32_t child = LowestChild(children);
        const Node mine = firstChildren.At(child);
        const Node theirs = secondChildren.At(child);
        // Equal uniform values, or one and the same block, need no descent.
        if (mine == theirs)
            continue;
        // Two leaf blocks, the most frequent pair, are compared here rather than through a call.
        const bool isEqual = level == 2 && !IsUniform(mine) && !IsUniform(theirs) ? EqualLeaves(*LeafOf(mine), *LeafOf(theirs))
                                                                                  : EqualSubtree(mine, theirs, level - 1);
        if (!isEqual)
            return false;
    }
    return true;
}

bool CSparseBitSet::EqualLeaves(const SLeaf& first, const SLeaf& second)
{
    if (first.occupied != second.occupied)
        return false;
    for (uint32_t slots = first.occupied; slots != 0; slots &= slots - 1)
    {
        const uint32_t slot = LowestChild(slots);
        if (first.words[slot] != second.words[slot])
            return false;
    }
    return true;
}

bool CSparseBitSet::IsNotEqual(const CSparseBitSet& other) const
{
    // Sets of different size are unequal even if their members are the same.
    if (m_size != other.m_size)
        return true;
    if (IsFew())
        return !HaveSameMembers(*this, other);
    if (other.IsFew())
        return !HaveSameMembers(other, *this);
    // One level count serves both trees, which relies on equal sizes giving equal depths.
    return !EqualSubtree(m_tree.root, other.m_tree.root, m_levels);
}

// ---- Single bits

void CSparseBitSet::Set(uint32_t index)
{
    constexpr uint32_t LEAF_SHIFT = 10;
    // The short way for runs of nearby indices: when nothing has changed since the last leaf was
    // remembered and the index is in the same span of 1024, the word is written without a walk
    // from the root.
    if (m_hasLastLeaf && !IsFew() && m_tree.lastLeafChanges == m_changes && index >> LEAF_SHIFT == m_tree.lastLeafBase &&
        index < m_size)
    {
        SLeaf& leaf = *m_tree.lastLeaf;
        const uint32_t word = index >> 5 & 31;
        StoreWord(leaf, word, WordOf(leaf, word) | uint32_t{1} << (index & 31));
        // Both counts advance together, so the short way stays open for the next call while
        // iterators still notice the change.
        m_tree.lastLeafChanges = ++m_changes;
        return;
    }
    ++m_changes;
    if (index >= m_size)
    {
        if (index >= MAX_SIZE)
            return;
        // Setting past the end grows the set. If the size is not the one asked for afterwards, the
        // growth failed and the bit is dropped.
        Resize(index + 1);
        if (m_size != index + 1)
            return;
    }
    if (m_levels == 0)
    {
        m_tree.root |= Node{1} << index;
        return;
    }
    if (IsFew())
    {
        // A full array can still take an index that it already holds; only a new member forces the
        // tree.
        if (m_fewCount < FEW || Test(index))
        {
            AddFew(index);
            return;
        }
        if (!BuildTreeOfFew().Succeeded())
            return;
    }
    Node* slot = &m_tree.root;
    // The slot of the block that holds `slot`.
    Node* parent = nullptr;
    for (uint32_t level = m_levels;; --level)
    {
        // The whole span is already set, so no block is needed.
        if (*slot == ALL)
            return;
        if (*slot == 0)
        {
            const bool isExpanded = Expand(*slot, level).Succeeded();
            // A slot that stays 0 leaves its block again.
            if (parent)
                Refresh(*parent, index >> (5 * (level + 1)) & 31, *slot);
            if (!isExpanded)
                return;
        }
        if (level == 1)
        {
            SLeaf& leaf = *LeafOf(*slot);
            const uint32_t word = index >> 5 & 31;
            StoreWord(leaf, word, WordOf(leaf, word) | uint32_t{1} << (index & 31));
            m_hasLastLeaf = true;
            m_tree.lastLeaf = &leaf;
            m_tree.lastLeafBase = index >> LEAF_SHIFT;
            m_tree.lastLeafChanges = m_changes;
            return;
        }
        parent = slot;
        if (!SlotOf(*slot, index >> (5 * level) & 31, slot).Succeeded())
            return;
    }
}

void CSparseBitSet::Clear(uint32_t index)
{
    ++m_changes;
    if (index >= m_size)
    {
        // Clearing past the end also grows the set, as Set() does, though no member is added.
        if (index < MAX_SIZE)
            Resize(index + 1);
        return;
    }
    if (m_levels == 0)
    {
        m_tree.root &= ~(Node{1} << index);
        return;
    }
    if (IsFew())
    {
        KeepFew([index](uint32_t member) { return member != index; });
        return;
    }
    Node* slot = &m_tree.root;
    for (uint32_t level = m_levels;; --level)
    {
        // A single bit cannot be cleared in a uniform full node, so it becomes a block first. If
        // that fails, the bit stays set.
        if (*slot == 0 || (*slot == ALL && !Expand(*slot, level).Succeeded()))
            return;
        Node block = *slot;
        if (level == 1)
        {
            SLeaf& leaf = *LeafOf(block);
            const uint32_t word = index >> 5 & 31;
            StoreWord(leaf, word, WordOf(leaf, word) & ~(uint32_t{1} << (index & 31)));
            if (leaf.words[word] == 0)
                ReleaseEmptyBlocks(index);
            return;
        }
        // A child that the block does not have holds nothing to clear.
        const uint32_t child = index >> (5 * level) & 31;
        if ((InnerOf(block)->occupied >> child & 1) == 0)
            return;
        slot = &HeldSlotOf(block, child);
    }
}

// Called when a word has become zero. It records the slots from the root to the leaf, then frees
// upwards from the leaf, because taking out a child can empty its parent in turn. The first block
// that still has something ends it.
void CSparseBitSet::ReleaseEmptyBlocks(uint32_t index)
{
    // An empty block would otherwise stay in the tree, and every search through it would read all its entries.
    Node* path[MAX_LEVELS + 1] = {};
    Node* slot = &m_tree.root;
    for (uint32_t level = m_levels; level >= 1; --level)
    {
        path[level] = slot;
        if (level > 1)
            slot = &HeldSlotOf(*slot, index >> (5 * level) & 31);
    }
    for (uint32_t level = 1; level <= m_levels; ++level)
    {
        const Node block = *path[level];
        const uint32_t bits = level == 1 ? LeafOf(block)->occupied : InnerOf(block)->occupied;
        if (bits != 0)
            return;
        FreeBlock(block, level);
        *path[level] = 0;
        if (level < m_levels)
            Refresh(*path[level + 1], index >> (5 * (level + 1)) & 31, *path[level]);
    }
}

// A bit that was already set leaves the change count alone, so running iterators keep their leaf.
bool CSparseBitSet::TestAndSet(uint32_t index)
{
    const bool wasSet = Test(index);
    if (!wasSet)
        Set(index);
    return wasSet;
}

// An index past the end tests as clear, so unlike Clear() this does not grow the set.
bool CSparseBitSet::TestAndClear(uint32_t index)
{
    const bool wasSet = Test(index);
    if (wasSet)
        Clear(index);
    return wasSet;
}

// ---- Ranges

void CSparseBitSet::SetRangeIn(Node& slot, uint32_t level, uint64_t base, uint64_t from, uint64_t to)
{
    if (slot == ALL)
        return;
    const uint64_t span = SpanOf(level);
    // A span that is covered completely gives up its blocks and becomes one uniform node.
    if (from <= base && base + span <= to)
    {
        FreeSubtree(slot, level);
        slot = ALL;
        return;
    }
    if (slot == 0 && !Expand(slot, level).Succeeded())
        return;
    const uint64_t childSpan = span / FANOUT;
    // For a root of two levels and the range 1000 to 3000, children 0 to 2 are visited: the first
    // and last are set in part, and child 1, from 1024 to 2048, becomes uniform.
    const uint32_t first = from > base ? static_cast<uint32_t>((from - base) / childSpan) : 0;
    for (uint32_t child = first; child < FANOUT && base + child * childSpan < to; ++child)
    {
        const uint64_t childBase = base + child * childSpan;
        if (level == 1)
            StoreWord(*LeafOf(slot), child, WordOf(*LeafOf(slot), child) | WordMask(childBase, from, to));
        else
        {
            Node* childSlot = nullptr;
            if (!SlotOf(slot, child, childSlot).Succeeded())
                return;
            SetRangeIn(*childSlot, level - 1, childBase, from, to);
            // A child whose expansion failed is still 0, and must not remain as an entry of this
            // block.
            Refresh(slot, child, *childSlot);
        }
    }
}

// The counterpart of SetRangeIn() for clearing. Children that a block lacks are already clear and
// are skipped, so memory is needed only where a full node is cut in part; if that fails, the node
// stays full.
void CSparseBitSet::ClearRangeIn(Node& slot, uint32_t level, uint64_t base, uint64_t from, uint64_t to)
{
    if (slot == 0)
        return;
    const uint64_t span = SpanOf(level);
    if (from <= base && base + span <= to)
    {
        FreeSubtree(slot, level);
        slot = 0;
        return;
    }
    if (slot == ALL && !Expand(slot, level).Succeeded())
        return;
    Node block = slot;
    const uint64_t childSpan = span / FANOUT;
    const uint32_t first = from > base ? static_cast<uint32_t>((from - base) / childSpan) : 0;
    for (uint32_t child = first; child < FANOUT && base + child * childSpan < to; ++child)
    {
        const uint64_t childBase = base + child * childSpan;
        if (level == 1)
            StoreWord(*LeafOf(block), child, WordOf(*LeafOf(block), child) & ~WordMask(childBase, from, to));
        else if ((InnerOf(block)->occupied >> child & 1) != 0)
        {
            Node& childSlot = HeldSlotOf(block, child);
            ClearRangeIn(childSlot, level - 1, childBase, from, to);
            Refresh(block, child, childSlot);
        }
    }
}

// Sets the indices from `from` up to but not including `to`. Unlike Set(), it cuts the range at
// the size and does not grow the set.
void CSparseBitSet::SetRange(uint32_t from, uint32_t to)
{
    ++m_changes;
    to = std::min(to, m_size);
    if (from >= to)
        return;
    if (m_levels == 0)
    {
        m_tree.root |= WordMask(0, from, to);
        return;
    }
    // A range may hold more members than the few form has room for, so the tree is built whatever
    // the range's length.
    if (IsFew())
    {
        if (!BuildTreeOfFew().Succeeded())
            return;
    }
    SetRangeIn(m_tree.root, m_levels, 0, from, to);
}

void CSparseBitSet::ClearRange(uint32_t from, uint32_t to)
{
    ++m_changes;
    if (from >= to)
        return;
    if (m_levels == 0)
        m_tree.root &= ~Node{WordMask(0, from, to)};
    else if (IsFew())
        KeepFew([from, to](uint32_t member) { return member < from || member >= to; });
    else
        ClearRangeIn(m_tree.root, m_levels, 0, from, to);
}

void CSparseBitSet::ClearAll()
{
    ++m_changes;
    if (IsFew())
    {
        // The old values stay in the array, but lie past the count, where no search reads them.
        m_fewCount = 0;
        return;
    }
    FreeTree();
    HoldFewIfEmpty();
}

} // namespace TARN
