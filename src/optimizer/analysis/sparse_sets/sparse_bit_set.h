// A set of register numbers for liveness, the allocators and the passes: a 32-way tree whose subtrees are stored as one word
// while they are all clear or all set. A set with only a few members holds them in itself, in order, and builds the tree
// only when it gets more: most live sets of a large program hold a handful of registers numbered far apart, for which the
// tree would be a root and a leaf block for each. Sets of one analysis share the free list of an owner set, so that they recycle
// each other's blocks instead of going to the heap; blocks go back to the heap only with the set that allocated them.
//
// A refused allocation leaves the tree valid and is remembered: a Resize that could not get its blocks leaves the set empty with
// size 0, and every other operation stops where it was. HasSize is the test that owners make after sizing a set.
#pragma once

#include "support/memory.h"
#include "support/status.h"

#include <bit>
#include <cstddef>
#include <cstdint>

namespace TARN
{

class CSparseBitSet
{
    struct SLeaf;

public:
    /// Largest size supported.
    static constexpr uint32_t MAX_SIZE = 1u << 30;
    /// How many members a set holds in itself. The live sets of a large program mostly hold the channels of a few
    /// registers, numbers far apart, for each of which a tree would take a block on every level; six registers of four
    /// channels still fit, and the set stays two cache lines.
    static constexpr uint32_t FEW = 24;

    /// With an owner the set takes its blocks from the owner's free list; the owner must outlive it.
    explicit CSparseBitSet(CSparseBitSet* owner = nullptr) : m_owner(owner) {}
    CSparseBitSet(uint32_t size, CSparseBitSet* owner) : m_owner(owner) { Resize(size); }
    ~CSparseBitSet();
    CSparseBitSet(const CSparseBitSet&) = delete;
    CSparseBitSet& operator=(const CSparseBitSet&) = delete;

    uint32_t Size() const { return m_size; }
    /// Whether an allocation was refused since the set last became empty by Resize(0).
    bool HasFailed() const { return m_hasFailed; }
    /// The size that the set was asked for, with nothing lost on the way.
    bool HasSize(uint32_t size) const { return m_size == size && !m_hasFailed; }
    /// Out of memory where an allocation was refused: a refusal inside a set operation shows only in the set.
    [[nodiscard]] ErrorCode Status() const { return ErrorCode::Allocated(!m_hasFailed); }

    // ---- Queries

    /// False beyond the size.
    bool Test(uint32_t index) const;
    /// The smallest member from `index` on, or Size(). `rest` holds the other bits of the same leaf word above it, bit 0
    /// standing for the index after it; 0 when the member lies in an all-set subtree.
    uint32_t FindFirstFrom(uint32_t index, uint32_t& rest) const;
    uint32_t FindNextSet(uint32_t index) const;
    bool IsEmpty() const { return FindNextSet(0) == m_size; }
    /// The number of members, counted a word at a time.
    uint32_t Count() const;
    /// Sets of other sizes always differ; a uniform node equals an expanded block of the same bits.
    bool IsNotEqual(const CSparseBitSet& other) const;
    bool operator==(const CSparseBitSet& other) const { return !IsNotEqual(other); }

    // ---- Single bits. Set and Clear beyond the size grow the set first.

    void Set(uint32_t index);
    void Clear(uint32_t index);
    /// Whether the bit was set before.
    bool TestAndSet(uint32_t index);
    /// Whether the bit was set before; it is clear afterwards.
    bool TestAndClear(uint32_t index);

    // ---- Ranges and whole sets

    /// [from, to), clipped to the size.
    void SetRange(uint32_t from, uint32_t to);
    void ClearRange(uint32_t from, uint32_t to);
    /// Keeps the size.
    void ClearAll();
    /// Bits at or beyond the new size are cleared.
    void Resize(uint32_t size);
    /// Resize, out of memory where the set did not get the size.
    [[nodiscard]] ErrorCode ResizeTo(uint32_t size)
    {
        Resize(size);
        return ErrorCode::Allocated(HasSize(size));
    }
    /// A copy of `other`, size included.
    void Assign(const CSparseBitSet& other);
    /// These grow this set to the other's size when it is smaller.
    void UnionWith(const CSparseBitSet& other);
    void IntersectWith(const CSparseBitSet& other);
    void SubtractWith(const CSparseBitSet& other);
    /// Complements every bit below the size.
    void Invert();
    /// Folds blocks of equal uniform entries back into one node. The bits stay, but the blocks that a walk stands in may go.
    void CollapseUniform();

    /// Walks the members in increasing order. The leaf word and block found last give the members after it without a walk
    /// down the tree; once the set changes, the walk starts again from the tree, so that the loop sees the set as it is.
    class CIterator
    {
    public:
        /// At the first member from `index` on.
        CIterator(const CSparseBitSet& set, uint32_t index) : m_set(&set), m_changes(set.m_changes)
        {
            m_index = set.FindFrom(index, m_rest, m_leaf);
        }
        uint32_t operator*() const { return m_index; }
        void operator++()
        {
            if (m_rest != 0 && m_changes == m_set->m_changes)
            {
                const auto step = static_cast<uint32_t>(std::countr_zero(m_rest)) + 1;
                m_index += step;
                m_rest = step == 32 ? 0 : m_rest >> step;
                return;
            }
            Advance();
        }
        /// A walk is compared with its end only, and ends at the size that the set has when the walk gets there: a loop that
        /// grows the set sees the members that it adds, and one that shrinks it stops at the new end.
        bool operator!=(const CIterator&) const { return m_index < m_set->m_size; }

    private:
        /// To the next member once the current leaf word holds no more.
        void Advance();

        const CSparseBitSet* m_set;
        uint32_t m_index = 0;
        uint32_t m_rest = 0;
        /// The leaf block that holds the current member; null in an all-set subtree or a set without levels.
        const SLeaf* m_leaf = nullptr;
        uint32_t m_changes;
        /// In a set that holds its few members itself, a place at or below that of the next member.
        uint32_t m_fewPosition = 0;
    };
    CIterator begin() const { return {*this, 0}; }
    CIterator end() const { return {*this, m_size}; }

    /// The members from `index` on, for a range-for.
    struct SMembersFrom
    {
        const CSparseBitSet& set;
        uint32_t index;
        CIterator begin() const { return {set, index}; }
        CIterator end() const { return set.end(); }
    };
    SMembersFrom MembersFrom(uint32_t index) const { return {*this, index}; }

private:
    /// 0: the subtree is clear; ALL: it is set; otherwise the address of a block of the next lower level.
    using Node = uintptr_t;
    static constexpr Node ALL = ~Node(0);
    static constexpr uint32_t FANOUT = 32;
    static constexpr uint32_t NOT_FOUND = UINT32_MAX;

    /// The 32 leaf words of a leaf block (level 1); a block above holds 32 nodes. The two kinds have free lists of their own,
    /// on which a block is chained through its first bytes.
    /// Leaf blocks are aligned as a pointer is, so that each block of a chunk can carry the free list's link.
    struct alignas(void*) SLeaf
    {
        /// Bit w is set while word w is not 0: searches, counts and comparisons go straight to the words that hold members,
        /// which in the leaf blocks of a large set are a few among many. As in the blocks above, a word whose bit is clear is
        /// 0 whatever it holds, so that a fresh or copied leaf block writes only the words that it has.
        uint32_t occupied;
        uint32_t words[FANOUT];
    };
    struct SInner
    {
        /// Bit c is set while child c is not 0, so that whole-set operations visit only the children that hold something.
        uint32_t occupied;
        /// How many children the block has room for: SMALL_CHILDREN or FANOUT.
        uint32_t capacity;
        /// The children that the block has, packed from the first slot on in the order of their bits. A block of a large set
        /// mostly has a few children, so it starts small, one cache line, and is moved to a block with room for all 32 when it
        /// needs more; only the slots of its capacity exist.
        Node nodes[FANOUT];
    };
    /// Children of a small block above the leaves: as many as fill one cache line with the block's two words.
    static constexpr uint32_t SMALL_CHILDREN = 7;
    struct SFreeBlock
    {
        SFreeBlock* next;
    };
    /// The record at the start of a chunk of blocks of one kind.
    struct SChunk
    {
        SChunk* next;
        uint32_t kind;
        uint32_t blockCount;
        /// The blocks handed out so far, from the first on; those after them have never been used.
        uint32_t handedOut;
        /// Bytes from the record to the first block.
        uint32_t firstBlock;
    };
    /// The kinds of block, each with a free list and chunks of its own.
    static constexpr uint32_t LEAF_BLOCKS = 0;
    static constexpr uint32_t SMALL_BLOCKS = 1;
    static constexpr uint32_t INNER_BLOCKS = 2;
    static constexpr uint32_t BLOCK_KINDS = 3;
    /// The kind of a block that a node of `level` points to.
    static uint32_t KindOf(Node block, uint32_t level)
    {
        if (level == 1)
            return LEAF_BLOCKS;
        return reinterpret_cast<const SInner*>(block)->capacity == FANOUT ? INNER_BLOCKS : SMALL_BLOCKS;
    }
    static constexpr size_t BlockBytes(uint32_t kind)
    {
        if (kind == LEAF_BLOCKS)
            return sizeof(SLeaf);
        return kind == INNER_BLOCKS ? sizeof(SInner) : offsetof(SInner, nodes) + SMALL_CHILDREN * sizeof(Node);
    }

    static bool IsUniform(Node node) { return node == 0 || node == ALL; }
    /// Where child c of a block above the leaves is, or would be, among its packed children.
    static uint32_t RankOf(uint32_t occupied, uint32_t child)
    {
        // Most blocks of a large set have a few children, so the first and second are those most often asked for.
        const uint32_t below = occupied & ((uint32_t{1} << child) - 1);
        if ((below & (below - 1)) == 0)
            return below == 0 ? 0 : 1;
        return CountBits(below);
    }
    /// The number of bits set, counted in the word itself: the build targets processors without a counting instruction,
    /// where the library's count is a call.
    static uint32_t CountBits(uint32_t bits)
    {
        bits -= bits >> 1 & 0x55555555u;
        bits = (bits & 0x33333333u) + (bits >> 2 & 0x33333333u);
        bits = (bits + (bits >> 4)) & 0x0F0F0F0Fu;
        return (bits * 0x01010101u) >> 24;
    }
    /// Child c of a block above the leaves.
    static Node ChildOf(Node block, uint32_t child)
    {
        const SInner& inner = *reinterpret_cast<const SInner*>(block);
        return (inner.occupied >> child & 1) != 0 ? inner.nodes[RankOf(inner.occupied, child)] : 0;
    }
    /// The slot of child c of the block that `block` points to, for writing. A child that the block does not have gets a slot
    /// holding 0, which Refresh takes away again unless something is stored in it; a small block that is full is moved to a
    /// large one first, and `block` then points to that. Out of memory, with the failure noted and `slot` untouched, when
    /// the heap refuses. No other child of the block may be added or taken away before that Refresh.
    ErrorCode SlotOf(Node& block, uint32_t child, Node*& slot)
    {
        SInner& inner = *reinterpret_cast<SInner*>(block);
        if ((inner.occupied >> child & 1) != 0)
        {
            slot = &inner.nodes[RankOf(inner.occupied, child)];
            return ErrorCode::Ok();
        }
        return AddChild(block, child, slot);
    }
    /// SlotOf for a child that the block does not have. Only a full block takes a call, to be moved to a larger one.
    ErrorCode AddChild(Node& block, uint32_t child, Node*& slot)
    {
        SInner* inner = InnerOf(block);
        // A block that has just been made has no children yet, and every block has room for one.
        if (inner->occupied == 0)
        {
            inner->nodes[0] = 0;
            inner->occupied = uint32_t{1} << child;
            slot = &inner->nodes[0];
            return ErrorCode::Ok();
        }
        const uint32_t count = CountBits(inner->occupied);
        // A child above all that the block has goes after them.
        const uint32_t rank = inner->occupied >> child == 0 ? count : RankOf(inner->occupied, child);
        if (count == inner->capacity)
        {
            TARN_TRY(MoveToLargeBlock(block));
            inner = InnerOf(block);
        }
        // The children after it move up one slot: mostly none or one, so a loop does it without a call.
        for (uint32_t later = count; later > rank; --later)
            inner->nodes[later] = inner->nodes[later - 1];
        inner->nodes[rank] = 0;
        inner->occupied |= uint32_t{1} << child;
        slot = &inner->nodes[rank];
        return ErrorCode::Ok();
    }
    /// Moves the children of a small block that is full to a block with room for all, which `block` then points to. Out
    /// of memory, with the failure noted and `block` untouched, when the heap refuses.
    ErrorCode MoveToLargeBlock(Node& block);
    /// The children of a block, every one of them read in increasing order of their indices.
    struct SChildCursor
    {
        const SInner& inner;
        /// Where the next child that the block has is.
        uint32_t rank = 0;
        /// Child c, for c above the one asked before; no child of the block between the two may be passed over.
        Node At(uint32_t child) { return (inner.occupied >> child & 1) != 0 ? inner.nodes[rank++] : 0; }
    };
    /// The slot of a child that the block has.
    static Node& HeldSlotOf(Node block, uint32_t child)
    {
        SInner& inner = *reinterpret_cast<SInner*>(block);
        return inner.nodes[RankOf(inner.occupied, child)];
    }
    /// Brings the block up to date after `slot`, the slot of one child, was written: a child that became 0 leaves the block.
    static void Refresh(Node block, uint32_t child, const Node& slot)
    {
        if (slot == 0)
            TakeOutIfClear(block, child);
    }
    /// Takes child c out of the block when the block has it and it is 0.
    static void TakeOutIfClear(Node block, uint32_t child);
    static SLeaf* LeafOf(Node node) { return reinterpret_cast<SLeaf*>(node); }
    /// Word w of a leaf block.
    static uint32_t WordOf(const SLeaf& leaf, uint32_t slot) { return (leaf.occupied >> slot & 1) != 0 ? leaf.words[slot] : 0; }
    /// Stores a leaf word with its occupied bit.
    static void StoreWord(SLeaf& leaf, uint32_t slot, uint32_t word)
    {
        leaf.words[slot] = word;
        leaf.occupied = (leaf.occupied & ~(uint32_t{1} << slot)) | (uint32_t{word != 0} << slot);
    }
    /// Makes `to` hold the words of `from`, writing only those that `from` has.
    static void CopyLeaf(SLeaf& to, const SLeaf& from);
    static SInner* InnerOf(Node node) { return reinterpret_cast<SInner*>(node); }
    static Node NodeOf(void* block) { return reinterpret_cast<Node>(block); }
    /// Indices below a node of `level`; a leaf word is level 0.
    static uint64_t SpanOf(uint32_t level) { return uint64_t{1} << (5 * (level + 1)); }
    static uint32_t LevelsFor(uint32_t size);
    /// Levels of the largest set.
    static constexpr uint32_t MAX_LEVELS = 5;

    /// The set up the owner chain that keeps the free list.
    CSparseBitSet& Keeper();
    enum class FILL
    {
        CLEAR,
        ALL_SET,
        NONE, ///< the caller writes every entry
    };
    /// A block for a node of `level`, above the leaves with room for `children` children at least. Out of memory, with the
    /// failure noted and `block` untouched, when the heap refuses.
    ErrorCode AllocateBlock(uint32_t level, FILL fill, uint32_t children, Node& block);
    /// Of the keeper: a block of the kind from the free list, else one never used before. Out of memory, with `block`
    /// untouched, when the heap refuses. The free list is taken from here, without a call.
    ErrorCode TakeBlock(uint32_t kind, void*& block)
    {
        SFreeBlock* freeBlock = m_store ? m_store->freeLists[kind] : nullptr;
        if (!freeBlock)
            return TakeUnusedBlock(kind, block);
        m_store->freeLists[kind] = freeBlock->next;
        block = freeBlock;
        return ErrorCode::Ok();
    }
    /// TakeBlock once the free list of the kind is empty: a block that has never been used, with the store made first if
    /// the set has none yet.
    ErrorCode TakeUnusedBlock(uint32_t kind, void*& block);
    void FreeBlock(Node node, uint32_t level);
    void FreeSubtree(Node node, uint32_t level);
    /// A copy of a subtree. When the heap refuses a block, the failure is noted and the status is out of memory; `copy` is
    /// then a valid subtree that leaves out what could not be copied, 0 when not even its first block could be had.
    ErrorCode CloneSubtree(Node node, uint32_t level, Node& copy);
    /// CloneSubtree of a node that is a block.
    ErrorCode CloneBlock(Node block, uint32_t level, Node& copy);
    /// Frees the blocks on the path to `index`, whose leaf word has just been cleared, that hold nothing any more.
    void ReleaseEmptyBlocks(uint32_t index);
    /// Replaces a uniform node by a block of its value. Out of memory, with the failure noted and `slot` untouched, when
    /// the heap refuses.
    ErrorCode Expand(Node& slot, uint32_t level);

    void SetRangeIn(Node& slot, uint32_t level, uint64_t base, uint64_t from, uint64_t to);
    void ClearRangeIn(Node& slot, uint32_t level, uint64_t base, uint64_t from, uint64_t to);
    /// The smallest member from `from` in the subtree, or NOT_FOUND; `rest` as for FindFirstFrom, and `leaf` the leaf block
    /// that holds it.
    uint32_t FindIn(Node node, uint32_t level, uint64_t base, uint32_t from, uint32_t& rest, const SLeaf*& leaf) const;
    /// FindIn for a leaf block whose first index is `base`.
    static uint32_t FindInLeaf(const SLeaf& block, uint64_t base, uint32_t from, uint32_t& rest, const SLeaf*& leaf);
    uint64_t CountIn(Node node, uint32_t level, uint64_t base) const;
    /// FindFirstFrom, with the leaf block found.
    uint32_t FindFrom(uint32_t index, uint32_t& rest, const SLeaf*& leaf) const;
    static bool EqualSubtree(Node first, Node second, uint32_t level);
    /// EqualSubtree of two leaf blocks.
    static bool EqualLeaves(const SLeaf& first, const SLeaf& second);
    static bool EqualsUniform(Node node, Node value, uint32_t level);
    void AssignSubtree(Node& slot, Node other, uint32_t level);
    void UnionSubtree(Node& slot, Node other, uint32_t level);
    void AndSubtree(Node& slot, Node other, uint32_t level);
    void AndNotSubtree(Node& slot, Node other, uint32_t level);
    /// What the three above share once neither side is uniform: two leaf blocks combined word by word with `word`, or the
    /// children of two blocks above that `children` picks from their occupied masks combined in turn with `subtree`.
    template <class Word, class Children>
    void CombineBlocks(Node& block, Node from, uint32_t level, Word word, Children children,
                       void (CSparseBitSet::*subtree)(Node&, Node, uint32_t));
    void InvertSubtree(Node& slot, uint32_t level);
    bool CollapseSubtree(Node& slot, uint32_t level);

    /// Combines the other set's root into the slot of this tree that covers the same indices.
    template <class Combine>
    void CombineWith(const CSparseBitSet& other, Combine combine);

    /// What a set that keeps its own blocks holds of them: made with its first block, so that the many sets that share an
    /// owner's stay small.
    struct SStore
    {
        SChunk* chunks = nullptr;
        SFreeBlock* freeLists[BLOCK_KINDS] = {};
        uint32_t chunkCounts[BLOCK_KINDS] = {};
    };

    // ---- A set of few members (a set with levels only: one without holds its bits in one word)

    /// m_fewCount of a set that has its tree.
    static constexpr uint8_t TREE = 0xFF;
    bool IsFew() const { return m_fewCount != TREE; }
    /// The position of the first member held at or above `index`.
    uint32_t FewPositionOf(uint32_t index) const;
    /// Adds a member to those held. There is room for one more, or the member is held already.
    void AddFew(uint32_t index);
    /// Keeps only the members held for which `keep` is true.
    template <class Keep>
    void KeepFew(Keep keep);
    /// Holds no members in itself any more, with an empty tree of its levels.
    void LeaveFewEmpty()
    {
        m_fewCount = TREE;
        StartTree(0);
    }
    /// Builds the tree of the members held. Out of memory, with the failure noted, when the heap refuses a block: the
    /// members not yet stored are then lost.
    ErrorCode BuildTreeOfFew();
    /// An empty tree of at least one level becomes a set of few members.
    void HoldFewIfEmpty()
    {
        if (!IsFew() && m_levels > 0 && m_tree.root == 0)
            m_fewCount = 0;
    }
    /// Grows the set to `size` when it is smaller. Out of memory, with the failure noted, when the heap refuses a block.
    ErrorCode GrowTo(uint32_t size);
    /// Resize of a set of few members: it keeps those below the size, which make the word where the size has no levels.
    void ResizeFew(uint32_t size, uint32_t levels);
    /// Puts the tree under new roots until it has `levels`; stops, with the failure noted, when the heap refuses a block.
    void GrowTree(uint32_t levels);
    /// Takes the first child of the root for the root, freeing the rest, until the tree has `levels` or a uniform root.
    void ShrinkTree(uint32_t levels);
    /// Frees the tree; the set keeps its size and levels.
    void FreeTree();
    /// Whether a set of few members and any other set of the same size hold the same members.
    static bool HaveSameMembers(const CSparseBitSet& few, const CSparseBitSet& other);

    // The fields that a reset writes come before the members, so that emptying the many sets of a large program's
    // liveness records writes one cache line of each set rather than both ends of it.
    CSparseBitSet* m_owner = nullptr;
    COwnedPtr<SStore> m_store;
    uint32_t m_size = 0;
    uint32_t m_levels = 0;
    /// Grows with every change of the bits, so that an iterator knows when the bits that it holds may be stale.
    uint32_t m_changes = 0;
    /// How many members the set holds in itself, or TREE.
    uint8_t m_fewCount = TREE;
    bool m_hasFailed = false;
    bool m_hasLastLeaf = false;
    /// A tree's root, and the leaf block that the last Set reached. Liveness sets the registers of one instruction after
    /// another in sets of tens of thousands, mostly in a leaf block that the Set before reached too: the next Set goes
    /// there at once while nothing else changed the set in between. The leaf is forgotten when the set starts a tree and
    /// when the block goes back to the free list; only `m_hasLastLeaf`, among the fields that a reset writes anyway, says
    /// whether it is known, so that a reset writes no more of the set than the root.
    struct STree
    {
        /// The rest is read only once a Set wrote it.
        STree() : root(0) {}

        /// A leaf word itself while there are no levels.
        Node root;
        SLeaf* lastLeaf;
        /// The first index that `lastLeaf` holds, shifted down, and the set's changes when it was reached.
        uint32_t lastLeafBase;
        uint32_t lastLeafChanges;
    };
    void StartTree(Node root)
    {
        m_tree.root = root;
        m_hasLastLeaf = false;
    }
    union {
        STree m_tree{};
        /// The members of a set of few members, in increasing order.
        uint32_t m_few[FEW];
    };
};

} // namespace TARN
