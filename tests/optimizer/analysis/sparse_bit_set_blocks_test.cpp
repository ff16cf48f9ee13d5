#include "tests/optimizer/analysis/sparse_bit_set_bench.h"

namespace TARN
{
namespace
{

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

} // namespace
} // namespace TARN
