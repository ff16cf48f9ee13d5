#include "tests/optimizer/analysis/sparse_bit_set_bench.h"

namespace TARN
{
namespace
{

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

} // namespace
} // namespace TARN
