#include "optimizer/analysis/sparse_bit_set.h"
#include "tests/support/allocation_failure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <random>
#include <set>
#include <vector>

namespace TARN
{
namespace
{

std::set<uint32_t> Members(const CSparseBitSet& set)
{
    std::set<uint32_t> members;
    for (const uint32_t member : set)
        members.insert(member);
    return members;
}

/// The members as FindFirstFrom and its rest word give them.
std::set<uint32_t> MembersByRest(const CSparseBitSet& set)
{
    std::set<uint32_t> members;
    uint32_t rest = 0;
    for (uint32_t index = set.FindFirstFrom(0, rest); index != set.Size(); index = set.FindFirstFrom(index + 1, rest))
    {
        members.insert(index);
        while (rest != 0)
        {
            const int skip = std::countr_zero(rest) + 1;
            index += static_cast<uint32_t>(skip);
            rest = skip == 32 ? 0 : rest >> skip;
            members.insert(index);
        }
    }
    return members;
}

TEST(SparseBitSet, LevelsGrowWithTheSizeAndKeepTheBits)
{
    CSparseBitSet set(10, nullptr);
    set.Set(3);
    set.Set(40);
    EXPECT_EQ(set.Size(), 41u);
    EXPECT_EQ(Members(set), (std::set<uint32_t>{3, 40}));
    set.Clear(100);
    EXPECT_EQ(set.Size(), 101u) << "clearing beyond the end grows the set";
    set.Resize(5000);
    set.Set(4999);
    set.Resize(1024);
    EXPECT_EQ(Members(set), (std::set<uint32_t>{3, 40})) << "a shrink keeps only what lies below the new size";
    EXPECT_FALSE(set.Test(4999));
}

TEST(SparseBitSet, FullRangesBecomeUniformAndCompareEqualToExpandedOnes)
{
    CSparseBitSet whole(1024, nullptr);
    whole.SetRange(0, 1024);
    CSparseBitSet bitwise(1024, nullptr);
    for (uint32_t index = 0; index < 1024; ++index)
        bitwise.Set(index);
    EXPECT_TRUE(whole == bitwise);
    uint32_t rest = 1;
    EXPECT_EQ(whole.FindFirstFrom(17, rest), 17u);
    EXPECT_EQ(rest, 0u) << "inside an all-set subtree";

    CSparseBitSet partial(1000, nullptr);
    partial.SetRange(0, 1000);
    EXPECT_EQ(Members(partial).size(), 1000u);
    EXPECT_FALSE(partial.Test(1000));
    CSparseBitSet other(999, nullptr);
    EXPECT_TRUE(partial.IsNotEqual(other)) << "sizes differ";

    CSparseBitSet inverted(40, nullptr);
    inverted.Invert();
    EXPECT_EQ(Members(inverted).size(), 40u);
    EXPECT_EQ(*Members(inverted).rbegin(), 39u);
}

/// The members as FindFirstFrom and its rest word give them, in order.
std::vector<uint32_t> MembersInOrderByRest(const CSparseBitSet& set)
{
    const std::set<uint32_t> members = MembersByRest(set);
    return {members.begin(), members.end()};
}

/// Random operations on sets of several sizes against std::set, through every operation of the class.
TEST(SparseBitSet, RandomOperationsAgreeWithAnOrderedSet)
{
    std::mt19937 random(11);
    for (const uint32_t size : {20u, 33u, 1024u, 1025u, 40000u})
    {
        CSparseBitSet owner;
        CSparseBitSet first(size, &owner);
        CSparseBitSet second(size, &owner);
        std::set<uint32_t> a, b;
        const auto pick = [&]() { return std::uniform_int_distribution<uint32_t>(0, size - 1)(random); };
        for (uint32_t step = 0; step < 400; ++step)
        {
            const uint32_t from = pick();
            const uint32_t to = std::min(size, from + pick() % 3000);
            switch (step % 11)
            {
            case 0: first.Set(from), a.insert(from); break;
            case 1: EXPECT_EQ(first.TestAndClear(from), a.erase(from) == 1); break;
            case 2: EXPECT_EQ(second.TestAndSet(from), !b.insert(from).second); break;
            case 3:
                first.SetRange(from, to);
                for (uint32_t index = from; index < to; ++index)
                    a.insert(index);
                break;
            case 4:
                second.ClearRange(from, to);
                for (uint32_t index = from; index < to; ++index)
                    b.erase(index);
                break;
            case 5: first.UnionWith(second), a.insert(b.begin(), b.end()); break;
            case 6:
                second.IntersectWith(first);
                std::erase_if(b, [&](uint32_t index) { return !a.contains(index); });
                break;
            case 7:
                first.SubtractWith(second);
                std::erase_if(a, [&](uint32_t index) { return b.contains(index); });
                break;
            case 8: {
                second.Invert();
                std::set<uint32_t> complement;
                for (uint32_t index = 0; index < size; ++index)
                {
                    if (!b.contains(index))
                        complement.insert(index);
                }
                b = complement;
                break;
            }
            // Blocks that other sets gave back hold their old bits until they are written.
            case 9: first.Assign(second), a = b; break;
            case 10:
                second.Resize(from + 1);
                second.Resize(size);
                b.erase(b.upper_bound(from), b.end());
                break;
            }
            ASSERT_EQ(first.Test(from), a.contains(from));
            ASSERT_EQ(Members(first), a) << "size " << size << " step " << step;
            ASSERT_EQ(Members(second), b) << "size " << size << " step " << step;
            ASSERT_EQ(MembersByRest(first), a);
            ASSERT_EQ(first.Count(), a.size());
            ASSERT_EQ(second.Count(), b.size());
            ASSERT_EQ(first == second, a == b);
            std::set<uint32_t> tail;
            for (const uint32_t member : first.MembersFrom(from))
                tail.insert(member);
            ASSERT_EQ(tail, std::set<uint32_t>(a.lower_bound(from), a.end())) << "members from " << from;
        }
        CSparseBitSet copy(&owner);
        copy.Assign(first);
        EXPECT_EQ(Members(copy), a);
        copy.CollapseUniform();
        EXPECT_TRUE(copy == first);
    }
}

TEST(SparseBitSet, AWalkSeesWhatTheLoopChangesAheadOfIt)
{
    // More members than a set holds itself: the walk goes through the tree.
    CSparseBitSet set(5000, nullptr);
    for (const uint32_t member : {1u, 2u, 3u, 8u, 9u, 40u, 2000u})
        set.Set(member);
    std::vector<uint32_t> visited;
    for (const uint32_t member : set)
    {
        visited.push_back(member);
        if (member == 1)
        {
            // In the word just read.
            set.Clear(2);
            set.Set(5);
        }
        if (member == 40)
        {
            // The only member of a leaf block, which goes with it, and one in a block not there before.
            set.Clear(2000);
            set.Set(1500);
        }
    }
    EXPECT_EQ(visited, (std::vector<uint32_t>{1, 3, 5, 8, 9, 40, 1500}));
    set.Clear(1500);
    EXPECT_EQ(set.FindNextSet(41), 5000u) << "nothing beyond 40 once the later blocks emptied";

    // A set that holds its members itself, each in a word of its own: three taken out behind the walk move the rest, which
    // the walk still sees.
    CSparseBitSet few(5000, nullptr);
    for (const uint32_t member : {100u, 200u, 300u, 400u, 500u, 600u})
        few.Set(member);
    visited.clear();
    for (const uint32_t member : few)
    {
        visited.push_back(member);
        if (member == 400)
        {
            for (const uint32_t behind : {100u, 200u, 300u})
                few.Clear(behind);
        }
    }
    EXPECT_EQ(visited, (std::vector<uint32_t>{100, 200, 300, 400, 500, 600}));

    // A fold of a full leaf block into one node frees the block that the walk stands in.
    CSparseBitSet full(5000, nullptr);
    for (uint32_t member = 0; member < 1024; ++member)
        full.Set(member);
    full.Set(3000);
    uint32_t walked = 0;
    for (const uint32_t member : full)
    {
        ++walked;
        if (member == 40)
            full.CollapseUniform();
    }
    EXPECT_EQ(walked, 1025u);

    // The walk ends at the size that the set has when it gets there: a set that grows or shrinks under it.
    for (const bool grows : {false, true})
    {
        for (const bool isFew : {false, true})
        {
            CSparseBitSet sized(100, nullptr);
            // Every third number from 10 on is more than the set holds in itself.
            std::vector<uint32_t> members = {10, 50};
            if (!isFew)
            {
                members.clear();
                for (uint32_t member = 10; member < 100; member += 3)
                    members.push_back(member);
                ASSERT_GT(members.size(), CSparseBitSet::FEW);
            }
            for (const uint32_t member : members)
                sized.Set(member);
            visited.clear();
            for (const uint32_t member : sized)
            {
                ASSERT_LT(member, sized.Size());
                visited.push_back(member);
                ASSERT_LT(visited.size(), 64u);
                if (member == 10 && grows)
                {
                    sized.Set(100);
                    sized.Set(140);
                }
                if (member == 10 && !grows)
                    sized.Resize(45);
            }
            std::vector<uint32_t> expected;
            for (const uint32_t member : members)
            {
                if (grows || member < 45)
                    expected.push_back(member);
            }
            if (grows)
                expected.insert(expected.end(), {100, 140});
            EXPECT_EQ(visited, expected) << (grows ? "grows" : "shrinks") << (isFew ? ", few members" : ", a tree");
        }
    }
}

TEST(SparseBitSet, ASetSharingAnOwnerGivesItsBlocksBack)
{
    CSparseBitSet owner;
    {
        CSparseBitSet borrower(5000, &owner);
        borrower.SetRange(100, 200);
        borrower.Set(4000);
    }
    // The blocks wait on the owner's free list, so a second borrower needs no new memory.
    TARN::Test::CAllocationWatch watch;
    watch.FailAll();
    CSparseBitSet again(5000, &owner);
    again.Set(4000);
    again.Set(150);
    EXPECT_FALSE(again.HasFailed());
    EXPECT_EQ(Members(again), (std::set<uint32_t>{150, 4000}));
}

TEST(SparseBitSet, AChunkServesAsManyBlocksAsItHoldsBeforeTheHeapIsAskedAgain)
{
    TARN::Test::CAllocationWatch watch;
    {
        CSparseBitSet owner;
        CSparseBitSet set(32768, &owner);
        // Past a few members the set builds its tree. Then one bit in each of three more leaf blocks: leaf chunks of one,
        // two and four blocks, the last with three left.
        constexpr uint32_t tree = CSparseBitSet::FEW + 2;
        set.SetRange(0, tree);
        for (const uint32_t bit : {1024u, 2048u, 3072u})
            set.Set(bit);
        watch.FailAll();
        for (const uint32_t bit : {4096u, 5120u, 6144u})
            set.Set(bit);
        EXPECT_FALSE(set.HasFailed()) << "the rest of the chunk of four";
        set.Set(7168);
        EXPECT_TRUE(set.HasFailed()) << "a fourth chunk of leaf blocks is needed";
        std::set<uint32_t> expected = {1024, 2048, 3072, 4096, 5120, 6144};
        for (uint32_t member = 0; member < tree; ++member)
            expected.insert(member);
        EXPECT_EQ(Members(set), expected);
        watch.StopFailing();
    }
    EXPECT_EQ(watch.LiveBlocks(), 0);
}

TEST(SparseBitSet, ARefusedBlockLeavesAValidSetAndShowsInItsSize)
{
    TARN::Test::CAllocationWatch watch;
    {
        CSparseBitSet set(100, nullptr);
        // More members than a set holds in itself, so that a larger size needs a new root block.
        set.SetRange(0, CSparseBitSet::FEW + 2);
        watch.FailAll();
        set.Resize(100000);
        EXPECT_FALSE(set.HasSize(100000));
        EXPECT_EQ(set.Size(), 0u);
        set.Set(7);
        EXPECT_TRUE(set.HasFailed());
        watch.StopFailing();
        // The failure stays remembered, and stops nothing that comes after it: a set that outgrows its few members keeps
        // them all in its tree.
        set.Resize(100);
        std::set<uint32_t> expected = {7};
        for (uint32_t member = 10; expected.size() <= CSparseBitSet::FEW; member += 3)
        {
            set.Set(member);
            expected.insert(member);
        }
        EXPECT_TRUE(set.HasFailed());
        EXPECT_EQ(Members(set), expected);
        set.Resize(0);
        set.Resize(64);
        set.Set(7);
        EXPECT_TRUE(set.HasSize(64));
        EXPECT_EQ(Members(set), (std::set<uint32_t>{7}));
    }
    EXPECT_EQ(watch.LiveBlocks(), 0);
}

/// A plain set of bits a word at a time, which the tree is checked against.
class CPlainSet
{
public:
    uint32_t Size() const { return m_size; }
    bool Test(uint32_t index) const { return index < m_size && (m_words[index / 64] >> (index % 64) & 1) != 0; }
    void Resize(uint32_t size)
    {
        m_words.resize((size + 63) / 64);
        for (uint32_t index = size; index < std::min<uint32_t>(m_size, static_cast<uint32_t>(m_words.size()) * 64); ++index)
            Put(index, false);
        m_size = size;
    }
    void Put(uint32_t index, bool isSet)
    {
        const uint64_t bit = uint64_t{1} << (index % 64);
        m_words[index / 64] = isSet ? m_words[index / 64] | bit : m_words[index / 64] & ~bit;
    }
    /// The smallest member from `index` on, or the size.
    uint32_t Next(uint32_t index) const
    {
        for (uint32_t word = index / 64; index < m_size && word < m_words.size(); ++word, index = word * 64)
        {
            if (const uint64_t bits = m_words[word] >> (index % 64); bits != 0)
                return std::min(m_size, index + static_cast<uint32_t>(std::countr_zero(bits)));
        }
        return m_size;
    }
    std::vector<uint32_t> Members() const
    {
        std::vector<uint32_t> members;
        for (uint32_t index = Next(0); index < m_size; index = Next(index + 1))
            members.push_back(index);
        return members;
    }
    /// Each word of this set with the same word of `other` (0 beyond its end); grows to its size first.
    template <class Word>
    void Combine(const CPlainSet& other, Word word)
    {
        if (m_size < other.m_size)
            Resize(other.m_size);
        for (size_t each = 0; each < m_words.size(); ++each)
            m_words[each] = word(m_words[each], each < other.m_words.size() ? other.m_words[each] : 0);
    }
    void Invert()
    {
        for (uint64_t& word : m_words)
            word = ~word;
        const uint32_t size = m_size;
        m_size = static_cast<uint32_t>(m_words.size()) * 64;
        Resize(size);
    }
    bool operator==(const CPlainSet& other) const = default;

private:
    uint32_t m_size = 0;
    std::vector<uint64_t> m_words;
};

std::vector<uint32_t> MembersOf(const CSparseBitSet& set)
{
    std::vector<uint32_t> members;
    for (const uint32_t member : set)
        members.push_back(member);
    return members;
}

/// Every public operation at random on a family of sets that share an owner's blocks and on one that keeps its own, at sizes on
/// both sides of each level boundary, with members packed in a few places (as register numbers are) and spread over the whole
/// set, against plain sets; some operations have an allocation refused, after which the set must still be a valid set.
TEST(SparseBitSet, RandomOperationsOnEveryLevelAgreeWithAPlainSet)
{
    const std::vector<uint32_t> sizes = {31, 32, 33, 1023, 1024, 1025, 32767, 32768, 32769, 1048577};
    std::mt19937 random(16);
    const auto below = [&](uint32_t limit) { return std::uniform_int_distribution<uint32_t>(0, limit - 1)(random); };
    TARN::Test::CAllocationWatch watch;
    uint32_t refusals = 0;
    for (uint32_t round = 0; round < 30; ++round)
    {
        // A new family each round, so that its chunks are made, and refused, as it grows.
        CSparseBitSet owner;
        CSparseBitSet first(&owner), second(&owner), third(&owner), alone;
        CSparseBitSet* sets[] = {&first, &second, &third, &alone};
        CPlainSet plain[4];
        {
            const uint32_t size = sizes[round % sizes.size()];
            for (uint32_t which = 0; which < 4; ++which)
            {
                const uint32_t setSize = below(4) == 0 ? sizes[below(static_cast<uint32_t>(sizes.size()))] : size;
                sets[which]->Resize(setSize);
                plain[which].Resize(setSize);
            }
            // A few places where members gather, each somewhere in the set.
            uint32_t places[4];
            for (uint32_t& place : places)
                place = below(size);
            const auto pick = [&](uint32_t limit) {
                if (below(3) == 0)
                    return below(limit);
                return std::min(limit - 1, places[below(4)] + below(1200));
            };
            for (uint32_t step = 0; step < 120; ++step)
            {
                const uint32_t target = below(4);
                const uint32_t source = below(4);
                CSparseBitSet& set = *sets[target];
                CPlainSet& mine = plain[target];
                const CPlainSet theirs = plain[source];
                const uint32_t setSize = std::max(1u, set.Size());
                const uint32_t from = pick(setSize);
                const uint32_t to = std::min<uint32_t>(set.Size(), from + (below(4) == 0 ? below(setSize) : below(100)));
                const bool refuses = below(6) == 0;
                if (refuses)
                    watch.FailAfter(below(3));
                const uint32_t operation = below(15);
                SCOPED_TRACE(testing::Message() << "round " << round << " step " << step << " operation " << operation << " on "
                                                << target << " from " << source);
                switch (operation)
                {
                case 0:
                case 1: {
                    // Also beyond the end now and then, which grows the set.
                    const uint32_t index = below(10) == 0 ? set.Size() + below(40) : from;
                    if (index >= mine.Size())
                        mine.Resize(index + 1);
                    set.Set(index);
                    mine.Put(index, true);
                    break;
                }
                case 2: {
                    const uint32_t index = below(10) == 0 ? set.Size() + below(40) : from;
                    if (index >= mine.Size())
                        mine.Resize(index + 1);
                    set.Clear(index);
                    mine.Put(index, false);
                    break;
                }
                case 3:
                    EXPECT_EQ(set.TestAndSet(from), mine.Test(from));
                    if (from >= mine.Size())
                        mine.Resize(from + 1);
                    mine.Put(from, true);
                    break;
                case 4:
                    EXPECT_EQ(set.TestAndClear(from), mine.Test(from));
                    if (from < mine.Size())
                        mine.Put(from, false);
                    break;
                case 5:
                case 6:
                    if (operation == 5)
                        set.SetRange(from, to);
                    else
                        set.ClearRange(from, to);
                    for (uint32_t index = from; index < to; ++index)
                        mine.Put(index, operation == 5);
                    break;
                case 7: {
                    const uint32_t newSize = below(2) == 0 ? from + 1 : sizes[below(static_cast<uint32_t>(sizes.size()))];
                    set.Resize(newSize);
                    mine.Resize(newSize);
                    break;
                }
                case 8:
                    set.Assign(*sets[source]);
                    mine = theirs;
                    break;
                case 9:
                case 10:
                case 11: {
                    if (operation == 9)
                        set.UnionWith(*sets[source]);
                    else if (operation == 10)
                        set.IntersectWith(*sets[source]);
                    else
                        set.SubtractWith(*sets[source]);
                    // With itself only the difference changes anything, and leaves nothing.
                    if (target == source && operation == 11)
                    {
                        mine.Resize(0);
                        mine.Resize(set.Size());
                    }
                    if (target == source)
                        break;
                    mine.Combine(theirs, [operation](uint64_t a, uint64_t b) {
                        return operation == 9 ? a | b : operation == 10 ? a & b : a & ~b;
                    });
                    break;
                }
                case 12:
                    set.Invert();
                    mine.Invert();
                    break;
                case 13: set.CollapseUniform(); break;
                case 14:
                    set.ClearAll();
                    mine.Resize(0);
                    mine.Resize(set.Size());
                    break;
                }
                if (refuses)
                    watch.StopFailing();
                if (refuses && watch.HasFailed())
                {
                    ++refusals;
                    // What the set holds now is some set of bits, whole, until it is emptied.
                    const std::vector<uint32_t> members = MembersOf(set);
                    ASSERT_TRUE(std::ranges::is_sorted(members));
                    ASSERT_EQ(set.Count(), members.size());
                    for (const uint32_t member : members)
                        ASSERT_TRUE(set.Test(member));
                    ASSERT_TRUE(set.HasFailed());
                    set.Resize(0);
                    mine.Resize(0);
                    ASSERT_FALSE(set.HasFailed());
                }
                ASSERT_FALSE(set.HasFailed());
                ASSERT_EQ(set.Size(), mine.Size());
                const std::vector<uint32_t> members = mine.Members();
                ASSERT_EQ(MembersOf(set), members);
                if (members.size() < 5000)
                {
                    ASSERT_EQ(MembersInOrderByRest(set), members);
                }
                ASSERT_EQ(set.Count(), members.size());
                ASSERT_EQ(set.IsEmpty(), members.empty());
                ASSERT_EQ(set.Test(from), mine.Test(from));
                ASSERT_EQ(set.FindNextSet(from), mine.Next(from));
                ASSERT_EQ(set.IsNotEqual(*sets[source]), !(mine == plain[source]));
                std::vector<uint32_t> tail;
                for (const uint32_t member : set.MembersFrom(from))
                    tail.push_back(member);
                std::vector<uint32_t> expectedTail;
                for (uint32_t index = mine.Next(from); index < mine.Size(); index = mine.Next(index + 1))
                    expectedTail.push_back(index);
                ASSERT_EQ(tail, expectedTail) << "members from " << from;
            }
            // A walk that changes the set ahead of it, behind it and at the member it stands on sees the set as it is.
            const uint32_t walkedSet = below(4);
            CSparseBitSet& walked = *sets[walkedSet];
            CPlainSet& walkedPlain = plain[walkedSet];
            uint32_t last = 0;
            bool isFirst = true;
            for (const uint32_t member : walked)
            {
                ASSERT_LT(member, walked.Size());
                ASSERT_EQ(member, walkedPlain.Next(isFirst ? 0 : last + 1));
                isFirst = false;
                last = member;
                // Now and then the walk folds the blocks that it stands in, or grows or shrinks the set.
                if (below(20) == 0)
                    walked.CollapseUniform();
                if (below(40) == 0)
                {
                    const uint32_t newSize = below(2) == 0 ? walked.Size() + 1 + below(40) : member + 1 + below(100);
                    walked.Resize(newSize);
                    walkedPlain.Resize(newSize);
                    if (newSize > member + 1 && below(2) == 0)
                    {
                        walked.Set(newSize - 1);
                        walkedPlain.Put(newSize - 1, true);
                    }
                }
                if (below(3) != 0 || walked.Size() == 0)
                    continue;
                const uint32_t index = std::min(walked.Size() - 1, member + below(3) * below(2000));
                const bool isSet = below(2) == 0;
                if (isSet)
                    walked.Set(index);
                else
                    walked.Clear(index);
                walkedPlain.Put(index, isSet);
                if (below(4) == 0)
                {
                    const uint32_t behind = below(member + 1);
                    walked.Set(behind);
                    walkedPlain.Put(behind, true);
                }
            }
            ASSERT_EQ(walkedPlain.Next(isFirst ? 0 : last + 1), walkedPlain.Size()) << "the walk ended early";
            // The sets that the round did not change last are as they were.
            for (uint32_t which = 0; which < 4; ++which)
                ASSERT_EQ(MembersOf(*sets[which]), plain[which].Members()) << "set " << which;
        }
        // A set that keeps no list of its own gives its blocks back to the owner when it goes, for the next to take.
        {
            CSparseBitSet borrower(&owner);
            borrower.Assign(first);
        }
        const int64_t liveBlocks = watch.LiveBlocks();
        {
            CSparseBitSet borrower(&owner);
            borrower.Assign(first);
            EXPECT_EQ(MembersOf(borrower), plain[0].Members());
        }
        EXPECT_EQ(watch.LiveBlocks(), liveBlocks) << "a set sharing its owner's blocks went to the heap for them";
    }
    EXPECT_GT(refusals, 20u);
    EXPECT_EQ(watch.LiveBlocks(), 0) << "memory was leaked";
}

/// A set of a few members holds them itself: each operation, with members at the ends of the ranges it is given, against a
/// plain set, and combined with sets of few members and with sets that have their trees, smaller and larger.
TEST(SparseBitSet, SetsOfFewMembersAgreeWithAPlainSetThroughEveryOperation)
{
    std::mt19937 random(23);
    CSparseBitSet owner;
    const auto below = [&random](uint32_t bound) { return static_cast<uint32_t>(random() % bound); };
    // Members in two places far apart, as a large program's registers are.
    const auto fill = [&](CSparseBitSet& set, std::set<uint32_t>& plain, uint32_t size, uint32_t count) {
        set.Resize(0);
        set.Resize(size);
        plain.clear();
        for (uint32_t member = 0; member < count; ++member)
        {
            const uint32_t index = below(2) == 0 ? below(std::min(size, 40u)) : size - 1 - below(std::min(size, 40u));
            set.Set(index);
            plain.insert(index);
        }
    };
    // Sizes at both ends of the sets that have levels, and on both sides of the first level boundary.
    const uint32_t sizes[] = {33, 40, 1024, 1025, 40000, CSparseBitSet::MAX_SIZE};
    uint32_t treeCombinations = 0;
    for (uint32_t round = 0; round < 6000; ++round)
    {
        CSparseBitSet set(&owner);
        CSparseBitSet other(&owner);
        std::set<uint32_t> plain;
        std::set<uint32_t> otherPlain;
        const uint32_t size = sizes[below(static_cast<uint32_t>(std::size(sizes)))];
        fill(set, plain, size, below(CSparseBitSet::FEW + 1));
        fill(other, otherPlain, sizes[below(static_cast<uint32_t>(std::size(sizes)))], below(2 * CSparseBitSet::FEW + 2));
        treeCombinations += otherPlain.size() > CSparseBitSet::FEW;
        // A place at an end of a member, or just beyond it.
        const auto near = [&]() {
            const std::vector<uint32_t> members(plain.begin(), plain.end());
            const uint32_t at = members.empty() ? below(size) : members[below(static_cast<uint32_t>(members.size()))];
            return std::min(size, at + below(2));
        };
        uint32_t expectedSize = size;
        switch (round % 10)
        {
        case 0: {
            const uint32_t index = near() % size;
            set.Set(index);
            plain.insert(index);
            break;
        }
        case 1: {
            const uint32_t index = near() % size;
            EXPECT_EQ(set.TestAndClear(index), plain.erase(index) == 1);
            break;
        }
        case 2: {
            uint32_t from = near();
            uint32_t to = near();
            if (from > to)
                std::swap(from, to);
            set.ClearRange(from, to);
            std::erase_if(plain, [&](uint32_t member) { return member >= from && member < to; });
            break;
        }
        case 3: {
            const uint32_t from = near() % size;
            const uint32_t to = std::min(size, from + below(3));
            set.SetRange(from, to);
            for (uint32_t index = from; index < to; ++index)
                plain.insert(index);
            break;
        }
        case 4:
            set.UnionWith(other);
            plain.insert(otherPlain.begin(), otherPlain.end());
            expectedSize = std::max(size, other.Size());
            break;
        case 5:
            set.IntersectWith(other);
            std::erase_if(plain, [&](uint32_t member) { return otherPlain.count(member) == 0; });
            expectedSize = std::max(size, other.Size());
            break;
        case 6:
            set.SubtractWith(other);
            std::erase_if(plain, [&](uint32_t member) { return otherPlain.count(member) != 0; });
            expectedSize = std::max(size, other.Size());
            break;
        case 7:
            if (below(2) == 0)
            {
                set.Assign(other);
                plain = otherPlain;
                expectedSize = other.Size();
            }
            else
            {
                other.Assign(set);
                otherPlain = plain;
            }
            break;
        case 8: {
            expectedSize = below(2) == 0 ? 1 + below(size) : std::min(CSparseBitSet::MAX_SIZE, size + below(40000));
            set.Resize(expectedSize);
            std::erase_if(plain, [&](uint32_t member) { return member >= expectedSize; });
            break;
        }
        default:
            // The same members, once held and once in a tree: more members first, then taken out again.
            other.Resize(0);
            other.Resize(size);
            for (const uint32_t member : plain)
                other.Set(member);
            for (uint32_t index = 0; index < 8; ++index)
                other.Set(size - 1 - index);
            for (uint32_t index = 0; index < 8; ++index)
            {
                if (plain.count(size - 1 - index) == 0)
                    other.Clear(size - 1 - index);
            }
            EXPECT_TRUE(set == other) << round;
            EXPECT_TRUE(other == set) << round;
            const uint32_t cleared = size - 1 - below(8);
            other.Clear(cleared);
            otherPlain = plain;
            otherPlain.erase(cleared);
            EXPECT_EQ(set == other, plain.count(cleared) == 0) << round;
            if (size <= 1025)
            {
                set.Invert();
                std::set<uint32_t> inverted;
                for (uint32_t index = 0; index < size; ++index)
                {
                    if (plain.count(index) == 0)
                        inverted.insert(index);
                }
                plain = inverted;
            }
            break;
        }
        ASSERT_FALSE(set.HasFailed());
        ASSERT_EQ(set.Size(), expectedSize) << round;
        ASSERT_EQ(Members(set), plain) << round;
        ASSERT_EQ(MembersByRest(set), plain) << round;
        ASSERT_EQ(set.Count(), plain.size()) << round;
        for (const uint32_t member : plain)
        {
            ASSERT_TRUE(set.Test(member)) << round;
            ASSERT_EQ(set.Test(member + 1), plain.count(member + 1) != 0) << round;
        }
        ASSERT_EQ(Members(other), otherPlain) << round;
    }
    EXPECT_GT(treeCombinations, 1000u);
}

} // namespace
} // namespace TARN
