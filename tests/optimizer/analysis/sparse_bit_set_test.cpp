#include "tests/optimizer/analysis/sparse_bit_set_bench.h"

namespace TARN
{
namespace
{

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

/// A run of Sets in one leaf block goes straight to the block that the Set before reached; every other change in between
/// may free, replace or move what lies there, and the run that follows must find the set as it is.
TEST(SparseBitSet, RunsOfSetsInOneLeafBlockFollowEveryChangeBetweenThem)
{
    using Change = void (*)(CSparseBitSet & set, std::set<uint32_t> & members);
    const struct
    {
        const char* name;
        Change change;
    } cases[] = {
        {"a cleared range frees the block",
         [](CSparseBitSet& set, std::set<uint32_t>& members) {
             set.ClearRange(2048, 3072);
             members.erase(members.lower_bound(2048), members.lower_bound(3072));
         }},
        {"the last member cleared frees the block",
         [](CSparseBitSet& set, std::set<uint32_t>& members) {
             for (uint32_t index = 2048; index < 3072; ++index)
                 set.Clear(index);
             members.erase(members.lower_bound(2048), members.lower_bound(3072));
         }},
        {"a full range makes the subtree uniform",
         [](CSparseBitSet& set, std::set<uint32_t>& members) {
             set.SetRange(2048, 3072);
             for (uint32_t index = 2048; index < 3072; ++index)
                 members.insert(index);
         }},
        {"a shrink below the block and a growth past it",
         [](CSparseBitSet& set, std::set<uint32_t>& members) {
             set.Resize(1000);
             set.Resize(40000);
             members.erase(members.lower_bound(1000), members.end());
         }},
        {"an emptied set holds its members itself, then a tree again",
         [](CSparseBitSet& set, std::set<uint32_t>& members) {
             set.Resize(0);
             set.Resize(40000);
             for (uint32_t index = 0; index < 2 * CSparseBitSet::FEW; ++index)
                 set.Set(5000 + index * 3);
             members.clear();
             for (uint32_t index = 0; index < 2 * CSparseBitSet::FEW; ++index)
                 members.insert(5000 + index * 3);
         }},
        {"a copy of another set",
         [](CSparseBitSet& set, std::set<uint32_t>& members) {
             CSparseBitSet other(40000, nullptr);
             for (uint32_t index = 2050; index < 2200; index += 2)
                 other.Set(index);
             set.Assign(other);
             members = Members(other);
         }},
        {"an intersection and a complement",
         [](CSparseBitSet& set, std::set<uint32_t>& members) {
             CSparseBitSet other(40000, nullptr);
             other.SetRange(0, 2100);
             set.IntersectWith(other);
             set.Invert();
             std::set<uint32_t> complement;
             for (uint32_t index = 0; index < 40000; ++index)
             {
                 if (index >= 2100 || !members.contains(index))
                     complement.insert(index);
             }
             members = complement;
         }},
        {"a fold of full blocks",
         [](CSparseBitSet& set, std::set<uint32_t>& members) {
             for (uint32_t index = 2048; index < 3072; ++index)
             {
                 set.Set(index);
                 members.insert(index);
             }
             set.CollapseUniform();
         }},
        {"a union with a full block makes the subtree uniform",
         [](CSparseBitSet& set, std::set<uint32_t>& members) {
             CSparseBitSet other(40000, nullptr);
             other.SetRange(2048, 3072);
             set.UnionWith(other);
             for (uint32_t index = 2048; index < 3072; ++index)
                 members.insert(index);
         }},
        {"a difference empties the block",
         [](CSparseBitSet& set, std::set<uint32_t>& members) {
             CSparseBitSet other(40000, nullptr);
             other.SetRange(2000, 3100);
             set.SubtractWith(other);
             members.erase(members.lower_bound(2000), members.lower_bound(3100));
         }},
        {"every member cleared",
         [](CSparseBitSet& set, std::set<uint32_t>& members) {
             set.ClearAll();
             members.clear();
         }},
        {"a copy of a set of few members",
         [](CSparseBitSet& set, std::set<uint32_t>& members) {
             CSparseBitSet other(40000, nullptr);
             other.Set(2100);
             other.Set(39000);
             set.Assign(other);
             members = Members(other);
         }},
        {"one member of the block cleared",
         [](CSparseBitSet& set, std::set<uint32_t>& members) {
             EXPECT_TRUE(set.TestAndClear(2051));
             members.erase(2051);
         }},
        {"a Set far past the end puts the tree under new levels",
         [](CSparseBitSet& set, std::set<uint32_t>& members) {
             set.Set(3'000'000);
             members.insert(3'000'000);
         }},
    };
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.name);
        CSparseBitSet owner;
        CSparseBitSet set(40000, &owner);
        std::set<uint32_t> members;
        const auto run = [&](uint32_t first) {
            for (uint32_t index = first; index < first + 200; index += 3)
            {
                set.Set(index);
                members.insert(index);
            }
        };
        run(2048);
        each.change(set, members);
        // Blocks that the change freed go to the next set of the owner that asks; its members lie in the words of its
        // leaf blocks that the run does not write, so that a write to a block that went to it shows.
        CSparseBitSet neighbour(40000, &owner);
        neighbour.SetRange(992, 1024);
        neighbour.SetRange(2048 + 992, 2048 + 1024);
        run(2049);
        EXPECT_EQ(Members(set), members);
        EXPECT_EQ(Members(neighbour).size(), 64u);
    }
}

/// A copy takes blocks of its own: Sets that go on in the leaf block that the source reached last, on either side, show in
/// that side alone.
TEST(SparseBitSet, ACopyAndItsSourceGoOnSettingInTheirOwnLeafBlocks)
{
    for (const bool sharesOwner : {false, true})
    {
        SCOPED_TRACE(sharesOwner ? "one owner" : "each its own blocks");
        CSparseBitSet owner;
        CSparseBitSet source(40000, &owner);
        CSparseBitSet copy(sharesOwner ? 40000 : 100, sharesOwner ? &owner : nullptr);
        std::set<uint32_t> sourceMembers;
        for (uint32_t index = 5120; index < 5300; index += 5)
        {
            source.Set(index);
            sourceMembers.insert(index);
        }
        copy.Assign(source);
        std::set<uint32_t> copyMembers = sourceMembers;
        for (uint32_t index = 5121; index < 5300; index += 5)
        {
            source.Set(index);
            sourceMembers.insert(index);
            copy.Set(index + 1);
            copyMembers.insert(index + 1);
        }
        EXPECT_EQ(Members(source), sourceMembers);
        EXPECT_EQ(Members(copy), copyMembers);
        // The copy given back to the source replaces the source's blocks in place.
        source.Assign(copy);
        copy.Set(5299);
        source.Set(5298);
        copyMembers.insert(5299);
        std::set<uint32_t> expected = copyMembers;
        expected.erase(5299);
        expected.insert(5298);
        EXPECT_EQ(Members(source), expected);
        EXPECT_EQ(Members(copy), copyMembers);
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

} // namespace
} // namespace TARN
