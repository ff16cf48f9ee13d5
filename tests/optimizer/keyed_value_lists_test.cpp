/*
 * Checks the operand value map and the keyed pair list from creation through insertion, lookup and
 * removal. In the map, a descriptor selects an entry and each entry holds boxed values, so the
 * tests look at both levels: which descriptors count as one key, and which values an entry keeps.
 * Each test builds its own containers and shares no state with the others. The last one repeats
 * the building while allocations are refused.
 */
#include "optimizer/keyed_value_lists.h"
#include "tests/support/allocation_failure.h"

#include <gtest/gtest.h>

#include <vector>

namespace TARN
{
namespace
{

std::vector<uint32_t> ValuesOf(const COperandValueEntry& entry)
{
    std::vector<uint32_t> values;
    for (const COwnedPtr<uint32_t>& box : entry.Values())
        values.push_back(*box);
    return values;
}

TEST(OperandValueMap, KeepsOneBoxForEachValueInAscendingOrder)
{
    CRefPtr<COperandValueMap> map = CreateOperandValueMap();
    ASSERT_TRUE(map);
    const SPassOperandDescriptor descriptor = {.valueA = 3, .valueB = 1};
    // The second 7 must be accepted as a success although it adds nothing: four inserts leave 2, 5
    // and 7 in one entry.
    for (const uint32_t value : {7u, 2u, 7u, 5u})
        ASSERT_TRUE(map->Insert(descriptor, MakeOwned<uint32_t>(value)).Succeeded());
    ASSERT_EQ(map->Entries().Size(), 1u);
    EXPECT_EQ(ValuesOf(*map->Entries().Front()), (std::vector<uint32_t>{2, 5, 7}));
    EXPECT_TRUE(map->Contains(descriptor, 5));
    EXPECT_FALSE(map->Contains(descriptor, 6));
}

TEST(OperandValueMap, ComparesTheRegisterFormByItsFirstTwoValues)
{
    const SPassOperandDescriptor a = {.valueA = 3, .valueB = 1, .valueC = 9};
    const SPassOperandDescriptor b = {.valueA = 3, .valueB = 1, .valueC = 4};
    // The two differ only in valueC, 9 against 4, which the default form leaves out of the
    // comparison.
    EXPECT_TRUE(OperandDescriptorEquals(a, b));
    SPassOperandDescriptor addressedA = a;
    SPassOperandDescriptor addressedB = b;
    addressedA.form = addressedB.form = SPassOperandDescriptor::FORM::ADDRESSED;
    EXPECT_FALSE(OperandDescriptorEquals(addressedA, addressedB));
    // An extension counts only when both have one; one extended and one not differ.
    SPassOperandDescriptor extended = a;
    extended.isExtended = true;
    EXPECT_FALSE(OperandDescriptorEquals(extended, b));
    SPassOperandDescriptor otherExtension = extended;
    otherExtension.extensionF = 1;
    EXPECT_FALSE(OperandDescriptorEquals(extended, otherExtension));
}

TEST(OperandValueMap, RemovesTheEntryWithItsLastValueAndOrdersEntriesByKey)
{
    CRefPtr<COperandValueMap> map = CreateOperandValueMap();
    ASSERT_TRUE(map);
    const SPassOperandDescriptor high = {.valueA = 9};
    const SPassOperandDescriptor low = {.valueA = 2};
    ASSERT_TRUE(map->Insert(high, MakeOwned<uint32_t>(1u)).Succeeded());
    ASSERT_TRUE(map->Insert(low, MakeOwned<uint32_t>(1u)).Succeeded());
    // The key 9 went in first, so finding 2 in front shows sorting by key, not by insertion.
    EXPECT_EQ(map->Entries().Front()->Descriptor().valueA, 2u);
    COwnedPtr<uint32_t> box = map->Remove(low, 1);
    ASSERT_TRUE(box);
    EXPECT_EQ(*box, 1u);
    EXPECT_EQ(map->Entries().Size(), 1u);
    // The entry went with its only value, so a repeated removal yields an empty box.
    EXPECT_FALSE(map->Remove(low, 1));
}

TEST(KeyedValueLists, ReportRefusedAllocationsAndLeakNothing)
{
    // The body returns errors instead of asserting, since a refused allocation is an expected
    // outcome here.
    TARN::Test::FailEachAllocationInTurn([]() -> ErrorCode {
        CRefPtr<CKeyedPairList> list = CreateKeyedPairList({.first = 1});
        TARN_TRY_ALLOC(list);
        for (uint32_t value = 0; value < 40; ++value)
            TARN_TRY(list->Append(value, 2 * value));
        EXPECT_EQ(list->GetSecond(39), 78u);
        CRefPtr<COperandValueMap> map = CreateOperandValueMap();
        TARN_TRY_ALLOC(map);
        for (uint32_t value = 0; value < 10; ++value)
        {
            COwnedPtr<uint32_t> box = MakeOwned<uint32_t>(value);
            TARN_TRY_ALLOC(box);
            // The remainder spreads ten values over three keys: key 0 gets 0, 3, 6 and 9.
            TARN_TRY(map->Insert({.valueA = value % 3}, std::move(box)));
        }
        return ErrorCode::Ok();
    });
}

} // namespace
} // namespace TARN
