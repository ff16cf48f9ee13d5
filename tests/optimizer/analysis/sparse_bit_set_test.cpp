#include "optimizer/analysis/sparse_bit_set.h"
#include "tests/support/allocation_failure.h"

#include <gtest/gtest.h>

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
    CSparseBitSet set(5000, nullptr);
    for (const uint32_t member : {1u, 2u, 3u, 40u, 2000u})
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
    EXPECT_EQ(visited, (std::vector<uint32_t>{1, 3, 5, 40, 1500}));
    set.Clear(1500);
    EXPECT_EQ(set.FindNextSet(41), 5000u) << "nothing beyond 40 once the later blocks emptied";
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
        // One bit in each of four leaf blocks: leaf chunks of one, two and four blocks, the last with three left.
        for (const uint32_t bit : {0u, 1024u, 2048u, 3072u})
            set.Set(bit);
        watch.FailAll();
        for (const uint32_t bit : {4096u, 5120u, 6144u})
            set.Set(bit);
        EXPECT_FALSE(set.HasFailed()) << "the rest of the chunk of four";
        set.Set(7168);
        EXPECT_TRUE(set.HasFailed()) << "a fourth chunk of leaf blocks is needed";
        EXPECT_EQ(Members(set), (std::set<uint32_t>{0, 1024, 2048, 3072, 4096, 5120, 6144}));
        watch.StopFailing();
    }
    EXPECT_EQ(watch.LiveBlocks(), 0);
}

TEST(SparseBitSet, ARefusedBlockLeavesAValidSetAndShowsInItsSize)
{
    TARN::Test::CAllocationWatch watch;
    {
        CSparseBitSet set(100, nullptr);
        set.Set(5);
        watch.FailAll();
        set.Resize(100000);
        EXPECT_FALSE(set.HasSize(100000));
        EXPECT_EQ(set.Size(), 0u);
        set.Set(7);
        EXPECT_TRUE(set.HasFailed());
        watch.StopFailing();
        set.Resize(0);
        set.Resize(64);
        set.Set(7);
        EXPECT_TRUE(set.HasSize(64));
        EXPECT_EQ(Members(set), (std::set<uint32_t>{7}));
    }
    EXPECT_EQ(watch.LiveBlocks(), 0);
}

} // namespace
} // namespace TARN
