#include "ir/short_lists.h"
#include "tests/support/allocation_failure.h"

#include <gtest/gtest.h>
#include <vector>

namespace TARN
{
namespace
{

std::vector<uint32_t> Elements(const CArray<uint32_t>& array)
{
    return {array.begin(), array.end()};
}

// Exact room keeps what the array holds, whether it grows, already has the room, or cannot get it.
TEST(ShortLists, ExactRoomKeepsTheElements)
{
    CArray<uint32_t> array;
    ASSERT_TRUE(array.Append(7) && array.Append(8) && array.Append(9));
    const uint32_t granule = array.Capacity();

    ASSERT_TRUE(ReserveExactly(array, granule + 3));
    EXPECT_EQ(array.Capacity(), granule + 3);
    EXPECT_EQ(Elements(array), (std::vector<uint32_t>{7, 8, 9}));

    ASSERT_TRUE(ReserveExactly(array, 2));
    EXPECT_EQ(array.Capacity(), granule + 3);
    EXPECT_EQ(Elements(array), (std::vector<uint32_t>{7, 8, 9}));

    {
        TARN::Test::CAllocationWatch watch;
        watch.FailAll();
        EXPECT_FALSE(ReserveExactly(array, 2 * granule + 6));
    }
    EXPECT_EQ(array.Capacity(), granule + 3);
    EXPECT_EQ(Elements(array), (std::vector<uint32_t>{7, 8, 9}));
}

// A list without storage gets room for two; one that has storage is left as it is, and a third entry grows it as usual.
TEST(ShortLists, AShortListStartsWithRoomForTwo)
{
    CArray<uint32_t> list;
    ASSERT_TRUE(ReserveShortList(list));
    EXPECT_EQ(list.Capacity(), 2u);
    ASSERT_TRUE(list.Append(1) && list.Append(2));
    EXPECT_EQ(list.Capacity(), 2u);
    ASSERT_TRUE(list.Append(3));
    ASSERT_TRUE(ReserveShortList(list));
    EXPECT_GT(list.Capacity(), 2u);
    EXPECT_EQ(Elements(list), (std::vector<uint32_t>{1, 2, 3}));
}

} // namespace
} // namespace TARN
