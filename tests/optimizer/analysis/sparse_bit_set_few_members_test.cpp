/*
 * Runs 6000 seeded rounds, each of which fills two sparse sets and their std::set models, applies
 * one operation to both sides and compares the results. The round number picks the operation while
 * the generator picks sizes, members and ranges, so a failing round comes back the same on the
 * next run. The sets of a round draw on one owner that outlives them all. Size, both ways of
 * walking, count and single tests must then agree with the model, and the second set is checked
 * too.
 */
#include "tests/optimizer/analysis/sparse_bit_set_bench.h"

namespace TARN
{
namespace
{

/// A set of a few members holds them itself: each operation, with members at the ends of the ranges it is given, against a
/// plain set, and combined with sets of few members and with sets that have their trees, smaller and larger.
TEST(SparseBitSet, SetsOfFewMembersAgreeWithAPlainSetThroughEveryOperation)
{
    std::mt19937 random(23);
    CSparseBitSet owner;
    // A plain remainder rather than a standard distribution, whose results may differ between
    // libraries; `bound` must not be 0.
    const auto below = [&random](uint32_t bound) { return static_cast<uint32_t>(random() % bound); };
    // Members in two places far apart, as a large program's registers are.
    const auto fill = [&](CSparseBitSet& set, std::set<uint32_t>& plain, uint32_t size, uint32_t count) {
        set.Resize(0);
        set.Resize(size);
        plain.clear();
        for (uint32_t member = 0; member < count; ++member)
        {
            // Either the lowest or the highest 40 indexes: for size 40000, 0 to 39 or 39960 to
            // 39999. Draws may repeat, so a set can end with fewer than `count` members.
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
        // Up to twice FEW plus one draws, so this set falls on either side of the limit, while
        // `set` starts with at most FEW members.
        fill(other, otherPlain, sizes[below(static_cast<uint32_t>(std::size(sizes)))], below(2 * CSparseBitSet::FEW + 2));
        treeCombinations += otherPlain.size() > CSparseBitSet::FEW;
        // A place at an end of a member, or just beyond it.
        const auto near = [&]() {
            const std::vector<uint32_t> members(plain.begin(), plain.end());
            const uint32_t at = members.empty() ? below(size) : members[below(static_cast<uint32_t>(members.size()))];
            // May return `size` itself, which suits the exclusive end of a range; cases that need
            // a real index take the remainder, which turns `size` into 0.
            return std::min(size, at + below(2));
        };
        uint32_t expectedSize = size;
        // Ten operations over 6000 rounds give each one 600 rounds.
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
            // Zero to two members long, so empty ranges occur too, and cut at the end: from 39 in
            // a set of 40, `to` is at most 40.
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
            // Intersecting also grows the set to the larger size, although no member can appear
            // beyond the smaller one.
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
                // Unlike the combining operations, assigning can shrink the set, as it takes the
                // size of its source.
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
            // The smallest size is 33, so the subtraction can't wrap; there this adds 25 to 32.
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
            // Clearing an index that was no member changes nothing, so the sets must differ only
            // if `plain` holds it.
            EXPECT_EQ(set == other, plain.count(cleared) == 0) << round;
            // The model is inverted index by index, and then holds nearly the whole range, which
            // would be slow at the large sizes.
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
            // For the last index this asks at `size`, just beyond the end, where the answer must
            // be false.
            ASSERT_EQ(set.Test(member + 1), plain.count(member + 1) != 0) << round;
        }
        // Shows that combining left its source untouched, or that the case's own changes to it
        // came out right.
        ASSERT_EQ(Members(other), otherPlain) << round;
    }
    // Guards the test itself: without enough second sets above FEW members, the mixed combinations
    // would go nearly untried and still pass.
    EXPECT_GT(treeCombinations, 1000u);
}

} // namespace
} // namespace TARN
