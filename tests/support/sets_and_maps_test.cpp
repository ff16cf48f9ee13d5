/*
 * Checks the hash map, the sparse index set and the bit vector against standard containers under
 * random operations, with fixed cases for the orders and sizes that such a comparison can't pin
 * down. Models follow successful operations, so a refused one must leave the contents unchanged.
 * The map may hold several entries of one key, and the newest hides the older ones until it is
 * removed.
 */
#include "support/containers/bit_vector.h"
#include "support/containers/hash_map.h"
#include "support/containers/sparse_index_set.h"
#include "tests/support/random_operations.h"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

namespace TARN::Test
{
namespace
{

TEST(HashMap, AgreesWithAMapOfStacks)
{
    CRandomOperations run;
    CHashMap<uint32_t, uint32_t> map;
    std::map<uint32_t, std::vector<uint32_t>> model;
    size_t entries = 0;
    while (run.Next())
    {
        const uint32_t key = run.Below(300);
        // Looking up an unseen key adds an empty stack to the model, so the number of entries is
        // counted apart from the model's size.
        std::vector<uint32_t>& values = model[key];
        uint32_t value = run.Below(1000);
        if (run.Below(2))
        {
            if (run.Succeeded(map.Insert(key, value)))
            {
                values.push_back(value);
                ++entries;
            }
        }
        else if (map.Remove(key, &value))
        {
            ASSERT_FALSE(values.empty());
            ASSERT_EQ(value, values.back());
            values.pop_back();
            --entries;
        }
        ASSERT_EQ(map.Size(), entries);
        ASSERT_EQ(map.Find(key, value), !values.empty());
        ASSERT_TRUE(values.empty() || value == values.back());
    }
}

TEST(HashMap, WalksBucketsInOrderNewestFirstAndErasesOnTheWay)
{
    CHashMap<uint32_t, int> map;
    EXPECT_TRUE(map.begin() == map.end());
    // With 53 buckets the keys 5, 58 and 111 all leave the remainder 5, while 53 falls into bucket
    // 0 and 52 into the last. The walk thus gives 53, then 111, 58, 5 newest first, then 52.
    for (const uint32_t key : {5, 52, 58, 53, 111})
        ASSERT_TRUE(map.Insert(key, 0));

    std::vector<uint32_t> keys;
    for (auto position = map.begin(); position != map.end();)
    {
        keys.push_back(position->key);
        // Erase returns the position after the erased entry, so the loop advances by itself only
        // when nothing was erased.
        position = position->key == 58 ? map.Erase(position) : ++position;
    }
    EXPECT_EQ(keys, (std::vector<uint32_t>{53, 111, 58, 5, 52}));
    EXPECT_TRUE(map.Contains(5) && map.Contains(111) && !map.Contains(58));
}

TEST(HashMap, TellsWideKeysOfEqualHashApart)
{
    FailEachAllocationInTurn([] {
        CHashMap<SWordsKey<3>, int> map;
        // The keys differ in their last word alone and share the 9 beside it, so only a comparison
        // of the words keeps the second from replacing the first.
        return map.Insert({{1, 2, 3}, 9}, 10) && map.Set({{1, 2, 4}, 9}, 20) && *map.Find({{1, 2, 3}, 9}) == 10;
    });
}

// Each key twice: through every regrowth the newer entry hides the older, and a walk meets it first. A refused allocation,
// the growing buckets' among them, fails that insertion only.
TEST(HashMap, GrowsWithItsEntriesAndKeepsTheNewestFirst)
{
    static constexpr uint32_t KEYS = 400;
    FailEachAllocationInTurn([] {
        CHashMap<uint32_t, uint32_t> map;
        for (uint32_t round = 0; round < 2; ++round)
        {
            for (uint32_t key = 0; key < KEYS; ++key)
            {
                if (!map.Insert(key * 7, round))
                    return false;
            }
        }
        // Growth keeps at most two entries per bucket on average: these 800 need at least 400
        // buckets.
        EXPECT_GE(2 * map.GetBucketCount(), map.Size());
        std::map<uint32_t, std::vector<uint32_t>> walked;
        for (const auto& entry : map)
            walked[entry.key].push_back(entry.value);
        EXPECT_EQ(walked.size(), KEYS);
        for (const auto& [key, values] : walked)
            EXPECT_EQ(values, (std::vector<uint32_t>{1, 0})) << key;
        for (uint32_t key = 0; key < KEYS; ++key)
        {
            uint32_t value = 9;
            // Removing the newer entry, of value 1, must uncover the older one of value 0.
            // Starting from 9 shows a Find that writes nothing.
            EXPECT_TRUE(map.Remove(key * 7) && map.Find(key * 7, value) && value == 0) << key;
        }
        return true;
    });

    // Past the largest count that a hint picks.
    CHashMap<uint32_t, uint32_t> map(~0u);
    // The hint gives 6151 buckets, enough for 12302 entries; the next count, 24593, serves 49186,
    // so 50000 entries force growth more than once.
    for (uint32_t key = 0; key < 50000; ++key)
        ASSERT_TRUE(map.Insert(key, key));
    EXPECT_GE(2 * map.GetBucketCount(), map.Size());
    EXPECT_TRUE(map.Find(49999) && *map.Find(49999) == 49999);
}

TEST(HashMap, PicksAPrimeBucketCountFromTheHint)
{
    // The count is the largest prime of the series not above the hint, and at least 53: 96 is
    // still below 97 and gets 53.
    for (const auto& [hint, count] : {std::pair{0u, 53u}, {96, 53}, {100, 97}, {6150, 3079}, {6151, 6151}, {~0u, 6151}})
        EXPECT_EQ(PickHashBucketCount(hint), count) << hint;
    // A growth step is about fourfold, 53 to 193, until the largest prime, which stays as it is.
    for (const auto& [from, to] :
         {std::pair{53u, 193u}, {769, 3079}, {6151, 24593}, {805306457, 1610612741}, {1610612741, 1610612741}})
        EXPECT_EQ(GrowHashBucketCount(from), to) << from;
}

TEST(SparseIndexSet, AgreesWithSet)
{
    CRandomOperations run;
    CSparseIndexSet set;
    std::set<uint32_t> model;
    while (run.Next())
    {
        const uint32_t value = run.Below(150);
        const uint32_t choice = run.Below(40);
        if (choice == 0)
        {
            const uint32_t universe = run.Below(2) ? value : 0;
            // Shrinking the universe empties the set, whatever Resize reports, while growing keeps
            // the members. The old universe has to be read before the call.
            if (universe < set.Universe())
                model.clear();
            run.Succeeded(set.Resize(universe));
        }
        else if (choice < 15)
        {
            set.Remove(value);
            model.erase(value);
        }
        else if (run.Succeeded(set.Insert(value)))
        {
            model.insert(value);
        }
        ASSERT_EQ(set.Contains(value), model.contains(value));
        ASSERT_EQ(set.Size(), model.size());
        ASSERT_EQ(std::set(set.begin(), set.end()), model);
    }
}

TEST(SparseIndexSet, FillsAGapWithTheLastMember)
{
    CSparseIndexSet set;
    // Inserting 10 widens the universe from 4 to 11. Removing 1 then moves the last member, 10,
    // into its place, so the order becomes 10, 2.
    ASSERT_TRUE(set.Resize(4) && set.Insert(1) && set.Insert(2) && set.Insert(10));
    EXPECT_EQ(set.Universe(), 11u);
    set.Remove(1);
    EXPECT_TRUE(std::ranges::equal(set, std::vector{10u, 2u}));
}

TEST(BitVector, AgreesWithVector)
{
    CRandomOperations run;
    CBitVector bits;
    std::vector<bool> model;
    while (run.Next())
    {
        const uint32_t bit = run.Below(run.Below(2) ? 40 : 140);
        const uint32_t choice = run.Below(12);
        if (choice == 0)
        {
            // SetAll reaches only the bits below the size; stray ones beyond it would show in
            // Count or after a later growth, which must add cleared bits.
            bits.SetAll();
            model.assign(model.size(), true);
        }
        else if (choice == 1)
        {
            CBitVector copy;
            if (run.Succeeded(copy.CopyFrom(bits)))
                bits = std::move(copy);
        }
        else if (choice < 5)
        {
            // Unlike the array, a bit vector does become empty when resized to 0.
            if (run.Succeeded(bits.Resize(bit)))
                model.resize(bit);
        }
        else if (run.Succeeded(choice % 2 ? bits.Set(bit) : bits.ClearBit(bit)))
        {
            model.resize(std::max<size_t>(model.size(), bit + 1));
            model[bit] = choice % 2;
        }

        ASSERT_EQ(bits.Size(), model.size());
        ASSERT_EQ(bits.Test(bit), bit < model.size() && model[bit]);
        std::vector<bool> visited(model.size());
        // The checked access throws if the walk yields a bit at or past the size.
        for (const uint32_t setBit : bits)
            visited.at(setBit) = true;
        ASSERT_EQ(visited, model);
        ASSERT_EQ(bits.Count(), static_cast<uint32_t>(std::count(model.begin(), model.end(), true)));
        ASSERT_EQ(bits.IsEmpty(), bits.Count() == 0);
    }
}

} // namespace
} // namespace TARN::Test
