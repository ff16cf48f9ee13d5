// The operations of a sparse set on whole sets: its size, assignment, union, intersection, difference, inversion and the
// collapse of uniform blocks.
#include "optimizer/analysis/sparse_sets/sparse_bit_set.h"

#include "optimizer/analysis/sparse_sets/sparse_bit_set_blocks.h"

#include <algorithm>
#include <bit>

namespace TARN
{

void CSparseBitSet::Resize(uint32_t size)
{
    ++m_changes;
    if (size == 0)
    {
        if (IsFew())
            LeaveFewEmpty();
        else
            FreeTree();
        m_levels = 0;
        m_size = 0;
        m_hasFailed = false;
        return;
    }
    if (size == m_size)
        return;
    size = std::min(size, MAX_SIZE);
    const uint32_t levels = LevelsFor(size);
    // A set of few members stays one while the size has levels; without them its members make the word.
    if (IsFew())
    {
        ResizeFew(size, levels);
        return;
    }
    if (m_levels == 0 && levels > 0 && std::popcount(static_cast<uint32_t>(m_tree.root)) <= static_cast<int>(FEW))
    {
        const auto word = static_cast<uint32_t>(m_tree.root);
        m_fewCount = 0;
        for (uint32_t bits = word; bits != 0; bits &= bits - 1)
            m_few[m_fewCount++] = LowestChild(bits);
        m_levels = levels;
        m_size = size;
        return;
    }
    const bool hadFailed = std::exchange(m_hasFailed, false);
    if (m_tree.root != 0)
    {
        GrowTree(levels);
        ShrinkTree(levels);
    }
    if (!m_hasFailed)
    {
        m_levels = levels;
        m_size = size;
        ClearRange(size, static_cast<uint32_t>(std::min<uint64_t>(SpanOf(m_levels), UINT32_MAX)));
    }
    if (m_hasFailed)
    {
        // Keep the tree valid and make the failure visible in the size.
        FreeTree();
        m_levels = 0;
        m_size = 0;
    }
    m_hasFailed = m_hasFailed || hadFailed;
    HoldFewIfEmpty();
}

void CSparseBitSet::ResizeFew(uint32_t size, uint32_t levels)
{
    KeepFew([size](uint32_t member) { return member < size; });
    if (levels == 0)
    {
        Node word = 0;
        for (uint32_t position = 0; position < m_fewCount; ++position)
            word |= Node{1} << m_few[position];
        m_fewCount = TREE;
        StartTree(word);
    }
    m_levels = levels;
    m_size = size;
}

void CSparseBitSet::GrowTree(uint32_t levels)
{
    while (m_levels < levels)
    {
        // The old tree becomes the first child of a new root.
        Node block = 0;
        if (!AllocateBlock(m_levels + 1, FILL::CLEAR, 1, block).Succeeded())
            break;
        if (m_levels == 0)
            StoreWord(*LeafOf(block), 0, static_cast<uint32_t>(m_tree.root));
        else
        {
            // A fresh block has room for its first child.
            InnerOf(block)->nodes[0] = m_tree.root;
            InnerOf(block)->occupied = 1;
        }
        m_tree.root = block;
        ++m_levels;
    }
}

void CSparseBitSet::ShrinkTree(uint32_t levels)
{
    while (m_levels > levels && !IsUniform(m_tree.root))
    {
        Node block = m_tree.root;
        const Node first = m_levels == 1 ? Node{WordOf(*LeafOf(block), 0)} : ChildOf(block, 0);
        if (m_levels > 1)
        {
            const SInner& inner = *InnerOf(block);
            const auto count = CountBits(inner.occupied);
            for (uint32_t rank = inner.occupied & 1; rank < count; ++rank)
                FreeSubtree(inner.nodes[rank], m_levels - 1);
        }
        FreeBlock(block, m_levels);
        m_tree.root = first;
        --m_levels;
    }
    // A uniform root stays the root of the smaller tree.
    if (m_levels > levels && levels == 0 && m_tree.root == ALL)
        m_tree.root = UINT32_MAX;
}

void CSparseBitSet::AssignSubtree(Node& slot, Node other, uint32_t level)
{
    if (IsUniform(other))
    {
        FreeSubtree(slot, level);
        slot = other;
        return;
    }
    if (IsUniform(slot))
    {
        // A refused block is noted in the set; the copy holds what could be copied.
        static_cast<void>(CloneSubtree(other, level, slot));
        return;
    }
    const Node from = other;
    if (level == 1)
    {
        CopyLeaf(*LeafOf(slot), *LeafOf(from));
        return;
    }
    SChildCursor theirChildren{*InnerOf(from)};
    // Where the next child goes among this block's: every child of the block is visited in turn.
    uint32_t rank = 0;
    for (uint32_t children = InnerOf(slot)->occupied | InnerOf(from)->occupied; children != 0; children &= children - 1)
    {
        const uint32_t child = LowestChild(children);
        Node* mine = nullptr;
        if ((InnerOf(slot)->occupied >> child & 1) != 0)
            mine = &InnerOf(slot)->nodes[rank];
        else if (!AddChild(slot, child, mine).Succeeded())
            return;
        const Node theirs = theirChildren.At(child);
        // Two leaf blocks, the most frequent pair, are copied here rather than through a call.
        if (level == 2 && !IsUniform(*mine) && !IsUniform(theirs))
            CopyLeaf(*LeafOf(*mine), *LeafOf(theirs));
        else
            AssignSubtree(*mine, theirs, level - 1);
        const bool isKept = *mine != 0;
        Refresh(slot, child, *mine);
        rank += isKept;
    }
}

void CSparseBitSet::Assign(const CSparseBitSet& other)
{
    ++m_changes;
    if (this == &other)
        return;
    if (other.IsFew())
    {
        if (!IsFew())
            FreeTree();
        std::copy_n(other.m_few, other.m_fewCount, m_few);
        m_fewCount = other.m_fewCount;
        m_size = other.m_size;
        m_levels = other.m_levels;
        return;
    }
    if (IsFew())
        LeaveFewEmpty();
    // A set of the same shape is overwritten in place, which keeps its blocks.
    if (m_size == other.m_size && m_levels > 0)
    {
        AssignSubtree(m_tree.root, other.m_tree.root, m_levels);
        return;
    }
    FreeTree();
    Resize(other.m_size);
    if (IsFew())
        LeaveFewEmpty();
    if (m_size == other.m_size)
        static_cast<void>(CloneSubtree(other.m_tree.root, other.m_levels, m_tree.root));
}

template <class Word, class Children>
void CSparseBitSet::CombineBlocks(Node& block, Node from, uint32_t level, Word word, Children children,
                                  void (CSparseBitSet::*subtree)(Node&, Node, uint32_t))
{
    const auto combineLeaves = [&word](SLeaf& leaf, const SLeaf& theirs) {
        // Every word combine gives 0 for two words of 0.
        for (uint32_t slots = leaf.occupied | theirs.occupied; slots != 0; slots &= slots - 1)
        {
            const uint32_t slot = LowestChild(slots);
            StoreWord(leaf, slot, word(WordOf(leaf, slot), WordOf(theirs, slot)));
        }
    };
    if (level == 1)
    {
        combineLeaves(*LeafOf(block), *LeafOf(from));
        return;
    }
    for (uint32_t picked = children(InnerOf(block)->occupied, InnerOf(from)->occupied); picked != 0; picked &= picked - 1)
    {
        const uint32_t child = LowestChild(picked);
        Node* mine = nullptr;
        if (!SlotOf(block, child, mine).Succeeded())
            return;
        const Node theirs = ChildOf(from, child);
        // Two leaf blocks are combined here rather than through a call: whichever the combine, that is what it does with them.
        if (level == 2 && !IsUniform(*mine) && !IsUniform(theirs))
            combineLeaves(*LeafOf(*mine), *LeafOf(theirs));
        else
            (this->*subtree)(*mine, theirs, level - 1);
        Refresh(block, child, *mine);
    }
}

void CSparseBitSet::UnionSubtree(Node& slot, Node other, uint32_t level)
{
    if (slot == ALL || other == 0)
        return;
    if (other == ALL)
    {
        FreeSubtree(slot, level);
        slot = ALL;
        return;
    }
    if (slot == 0)
    {
        static_cast<void>(CloneSubtree(other, level, slot));
        return;
    }
    CombineBlocks(
        slot, other, level, [](uint32_t mine, uint32_t theirs) { return mine | theirs; },
        [](uint32_t, uint32_t theirs) { return theirs; }, &CSparseBitSet::UnionSubtree);
}

void CSparseBitSet::AndSubtree(Node& slot, Node other, uint32_t level)
{
    if (other == ALL || slot == 0)
        return;
    if (other == 0)
    {
        FreeSubtree(slot, level);
        slot = 0;
        return;
    }
    if (slot == ALL)
    {
        static_cast<void>(CloneSubtree(other, level, slot));
        return;
    }
    CombineBlocks(
        slot, other, level, [](uint32_t mine, uint32_t theirs) { return mine & theirs; },
        [](uint32_t mine, uint32_t) { return mine; }, &CSparseBitSet::AndSubtree);
}

void CSparseBitSet::AndNotSubtree(Node& slot, Node other, uint32_t level)
{
    if (other == 0 || slot == 0)
        return;
    if (other == ALL)
    {
        FreeSubtree(slot, level);
        slot = 0;
        return;
    }
    if (slot == ALL && !Expand(slot, level).Succeeded())
        return;
    CombineBlocks(
        slot, other, level, [](uint32_t mine, uint32_t theirs) { return mine & ~theirs; },
        [](uint32_t mine, uint32_t theirs) { return mine & theirs; }, &CSparseBitSet::AndNotSubtree);
}

ErrorCode CSparseBitSet::GrowTo(uint32_t size)
{
    if (m_size < size)
        Resize(size);
    return ErrorCode::Allocated(m_size >= size);
}

template <class Combine>
void CSparseBitSet::CombineWith(const CSparseBitSet& other, Combine combine)
{
    if (m_size < other.m_size)
    {
        Resize(other.m_size);
        if (m_size != other.m_size)
            return;
        // A set that was empty holds its few members itself after the resize; the other set's tree is combined into a tree.
        if (IsFew())
        {
            if (!BuildTreeOfFew().Succeeded())
                return;
        }
    }
    const bool isUnion = combine.isUnion;
    // Descend through first children to the slot that covers what the other root covers.
    Node* slot = &m_tree.root;
    // The slots of the blocks passed on the way, whose first child may change.
    Node* path[MAX_LEVELS] = {};
    uint32_t depth = 0;
    const auto refreshPath = [&]() {
        while (depth > 0)
            TakeOutIfClear(*path[--depth], 0);
    };
    for (uint32_t level = m_levels; level > other.m_levels; --level)
    {
        if (isUnion ? *slot == ALL : *slot == 0)
            return refreshPath();
        if (IsUniform(*slot) && !Expand(*slot, level).Succeeded())
            return refreshPath();
        if (level == 1)
        {
            SLeaf& leaf = *LeafOf(*slot);
            StoreWord(leaf, 0, combine.Word(WordOf(leaf, 0), static_cast<uint32_t>(other.m_tree.root)));
            return refreshPath();
        }
        path[depth++] = slot;
        if (!SlotOf(*slot, 0, slot).Succeeded())
            return refreshPath();
    }
    if (other.m_levels == 0)
        *slot = combine.Word(static_cast<uint32_t>(*slot), static_cast<uint32_t>(other.m_tree.root));
    else
        combine.Subtree(*this, *slot, other.m_tree.root, other.m_levels);
    refreshPath();
}

void CSparseBitSet::UnionWith(const CSparseBitSet& other)
{
    ++m_changes;
    struct SUnion
    {
        bool isUnion = true;
        static uint32_t Word(uint32_t mine, uint32_t theirs) { return mine | theirs; }
        static void Subtree(CSparseBitSet& set, CSparseBitSet::Node& slot, CSparseBitSet::Node theirs, uint32_t level)
        {
            set.UnionSubtree(slot, theirs, level);
        }
    };
    if (this == &other)
        return;
    if ((IsFew() || other.IsFew()) && !GrowTo(other.m_size).Succeeded())
        return;
    // A set of few members, or a word, joins member by member; only a tree joins a tree whole.
    if (other.IsFew() || (IsFew() && other.m_levels == 0))
    {
        for (const uint32_t member : other)
            Set(member);
        return;
    }
    if (IsFew())
    {
        if (!BuildTreeOfFew().Succeeded())
            return;
    }
    CombineWith(other, SUnion{});
}

void CSparseBitSet::IntersectWith(const CSparseBitSet& other)
{
    ++m_changes;
    struct SIntersection
    {
        bool isUnion = false;
        static uint32_t Word(uint32_t mine, uint32_t theirs) { return mine & theirs; }
        static void Subtree(CSparseBitSet& set, CSparseBitSet::Node& slot, CSparseBitSet::Node theirs, uint32_t level)
        {
            set.AndSubtree(slot, theirs, level);
        }
    };
    if (this == &other)
        return;
    if (IsFew() || other.IsFew())
    {
        if (!GrowTo(other.m_size).Succeeded())
            return;
        if (!IsFew())
        {
            // What is left lies among the other set's members: few of them, which this set then holds itself.
            uint32_t members[FEW];
            uint32_t count = 0;
            for (uint32_t position = 0; position < other.m_fewCount; ++position)
            {
                if (Test(other.m_few[position]))
                    members[count++] = other.m_few[position];
            }
            // The other set has levels, so this one, as large, has them too.
            FreeTree();
            std::copy_n(members, count, m_few);
            m_fewCount = static_cast<uint8_t>(count);
            return;
        }
        KeepFew([&other](uint32_t member) { return other.Test(member); });
        return;
    }
    CombineWith(other, SIntersection{});
    // What lies beyond the other set is not in it.
    ClearRange(other.m_size, m_size);
    CollapseUniform();
}

void CSparseBitSet::SubtractWith(const CSparseBitSet& other)
{
    ++m_changes;
    struct SDifference
    {
        bool isUnion = false;
        static uint32_t Word(uint32_t mine, uint32_t theirs) { return mine & ~theirs; }
        static void Subtree(CSparseBitSet& set, CSparseBitSet::Node& slot, CSparseBitSet::Node theirs, uint32_t level)
        {
            set.AndNotSubtree(slot, theirs, level);
        }
    };
    if (this == &other)
    {
        ClearAll();
        return;
    }
    if (IsFew() || other.IsFew())
    {
        if (!GrowTo(other.m_size).Succeeded())
            return;
        if (IsFew())
            KeepFew([&other](uint32_t member) { return !other.Test(member); });
        else
        {
            for (uint32_t position = 0; position < other.m_fewCount; ++position)
                Clear(other.m_few[position]);
            CollapseUniform();
        }
        return;
    }
    CombineWith(other, SDifference{});
    CollapseUniform();
}

void CSparseBitSet::InvertSubtree(Node& slot, uint32_t level)
{
    if (IsUniform(slot))
    {
        slot = slot == ALL ? 0 : ALL;
        return;
    }
    if (level == 1)
    {
        SLeaf& leaf = *LeafOf(slot);
        for (uint32_t word = 0; word < FANOUT; ++word)
            StoreWord(leaf, word, ~WordOf(leaf, word));
        return;
    }
    for (uint32_t child = 0; child < FANOUT; ++child)
    {
        Node* childSlot = nullptr;
        if (!SlotOf(slot, child, childSlot).Succeeded())
            return;
        InvertSubtree(*childSlot, level - 1);
        Refresh(slot, child, *childSlot);
    }
}

void CSparseBitSet::Invert()
{
    ++m_changes;
    if (m_levels == 0)
        m_tree.root = ~m_tree.root & WordMask(0, 0, m_size);
    else
    {
        if (IsFew())
        {
            if (!BuildTreeOfFew().Succeeded())
                return;
        }
        InvertSubtree(m_tree.root, m_levels);
        ClearRange(m_size, static_cast<uint32_t>(std::min<uint64_t>(SpanOf(m_levels), UINT32_MAX)));
    }
}

bool CSparseBitSet::CollapseSubtree(Node& slot, uint32_t level)
{
    if (IsUniform(slot))
        return true;
    Node block = slot;
    if (level == 1)
    {
        const SLeaf& leaf = *LeafOf(block);
        const bool isClear = leaf.occupied == 0;
        if (!isClear &&
            (leaf.occupied != UINT32_MAX || !std::ranges::all_of(leaf.words, [](uint32_t word) { return word == UINT32_MAX; })))
            return false;
        FreeBlock(block, level);
        slot = isClear ? 0 : ALL;
        return true;
    }
    bool isUniform = true;
    for (uint32_t children = InnerOf(block)->occupied; children != 0; children &= children - 1)
    {
        const uint32_t child = LowestChild(children);
        Node& node = HeldSlotOf(block, child);
        if (IsUniform(node))
            continue;
        // A leaf block that is neither empty nor full of words stays as it is: the usual case needs no call.
        if (level == 2 && LeafOf(node)->occupied != 0 && LeafOf(node)->occupied != UINT32_MAX)
        {
            isUniform = false;
            continue;
        }
        isUniform = CollapseSubtree(node, level - 1) && isUniform;
        Refresh(block, child, node);
    }
    // Every child that the block has is uniform now: the block folds when none of them is set, or when it has all of them
    // and all are set. The values decide, not the occupied word alone.
    if (!isUniform)
        return false;
    const SInner& inner = *InnerOf(block);
    const auto setChildren = static_cast<uint32_t>(std::count(inner.nodes, inner.nodes + CountBits(inner.occupied), ALL));
    if (setChildren != 0 && setChildren != FANOUT)
        return false;
    FreeBlock(block, level);
    slot = setChildren == 0 ? 0 : ALL;
    return true;
}

void CSparseBitSet::CollapseUniform()
{
    ++m_changes;
    if (m_levels > 0 && !IsFew())
        CollapseSubtree(m_tree.root, m_levels);
}

} // namespace TARN
