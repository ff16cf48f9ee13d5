/*
 * Fills Direct3D 9 constant stores and reads them back, then checks how a usage map locates
 * constants or folds them into immediates. Setters take a register's number within its kind, while
 * the store's getters take a unified number that runs through floats, integers and booleans. A map
 * answers from the store it was built on, so the folding test fills the store before asking. For
 * locations, reads are recorded first, then Finish is called, then the map is queried.
 */
#include "frontends/d3d9/constants/constant_usage_map.h"

#include <gtest/gtest.h>

#include <limits>

namespace TARN::Test
{
namespace
{

using enum D3D9_REGISTER_TYPE;

// Floats take unified numbers 0 to 255, integers start at 256 and booleans at 272, so i1 is 257
// and b2 is 274.
constexpr SD3D9ConstantRanges g_cRanges = {256, 16, 16};
constexpr auto Floats = MakeD3D9FloatRecord;

SD3D9Source Source(D3D9_REGISTER_TYPE type, uint32_t number, const char (&swizzle)[5] = "xyzw",
                   D3D9_SOURCE_MODIFIER modifier = D3D9_SOURCE_MODIFIER::NONE)
{
    return {{.type = type, .number = number}, SShaderSwizzle::Named(swizzle), modifier};
}

D3D9ConstantRecord ValuesOf(const CILOperand& immediate)
{
    EXPECT_TRUE(immediate.IsImmediate());
    return std::to_array(immediate.AsSource().immediate);
}

TEST(D3D9ConstantStore, ListsRegistersAsTheyAreSetAndCountsOnlyRealChanges)
{
    const auto store = CreateD3D9ConstantStore<CD3D9ConstantStorePlain>(g_cRanges);
    store->SetFloatConstant(3, Floats(0, 0, 0, 1));
    EXPECT_TRUE(store->IsRegisterSet(3));
    EXPECT_EQ(store->GetChangeCount(), 0u);

    const D3D9ConstantRecord three[] = {Floats(1, 0, 0, 1), Floats(2, 0, 0, 1), Floats(0, 0, 0, 1)};
    store->SetFloatConstants(2, three);
    // Two of the three registers get a new value, yet the block counts as one change.
    EXPECT_EQ(store->GetChangeCount(), 1u);
    store->SetBoolConstant(2, 0xFFFFFFFF);
    store->SetIntConstantRaw(1, {5, 0, 1, 0});
    // Past the float range, 256 would be the unified number of i0; the write is dropped, so 256 is
    // absent from the list below.
    store->SetFloatConstant(256, Floats(9, 9, 9, 9));
    EXPECT_EQ(store->GetChangeCount(), 2u);

    const std::span<const uint32_t> changed = store->GetChangedRegisters();
    EXPECT_EQ(std::vector(changed.begin(), changed.end()), (std::vector<uint32_t>{3, 2, 4, 274, 257}));
    // The boolean is converted to float, where 0xFFFFFFFF rounds to 2^32; the raw integers keep
    // their bits.
    EXPECT_EQ(store->GetRecord(274), Floats(0x1p32f, 0x1p32f, 0x1p32f, 0x1p32f));
    EXPECT_EQ(store->GetRecord(257), (D3D9ConstantRecord{5, 0, 1, 0}));
}

TEST(D3D9ConstantStore, ClampsTheSecondCopy)
{
    const auto store = CreateD3D9ConstantStore<CD3D9ConstantStoreClamped>(g_cRanges);
    const D3D9ConstantRecord value = Floats(2, -3, 0.5f, std::numeric_limits<float>::quiet_NaN());
    store->SetFloatConstant(0, value);
    store->SetFloatConstantUnclamped(1, value);
    // Equality holds despite the NaN because records compare as bits, not as floats.
    EXPECT_EQ(store->GetRecord(0), value);
    // Clamping is to -1..1, and NaN becomes -1.
    EXPECT_EQ(store->GetSecondRecord(0), Floats(1, -1, 0.5f, -1));
    EXPECT_EQ(store->GetSecondRecord(1), value);
}

TEST(D3D9ConstantStore, PacksEachKindIntoItsRangeOfSlots)
{
    const auto store = CreateD3D9ConstantStore<CD3D9ConstantStoreSingle>(g_cRanges, {2, 3, 4});
    // Slots go out in order of first setting: 7, 1 and 9 get 0, 1 and 2, the repeated 7 keeps its
    // slot, and 20 finds no room.
    for (const uint32_t number : {7u, 1u, 7u, 9u, 20u})
        store->SetFloatConstant(number, Floats(1, 1, 1, 1));
    store->SetBoolConstant(0, 1);
    store->SetIntConstant(0, {1, 2, 3, 4});

    EXPECT_EQ(store->GetSlot(7), 0u);
    EXPECT_EQ(store->GetSlot(1), 1u);
    EXPECT_EQ(store->GetSlot(9), 2u);
    EXPECT_EQ(store->GetSlot(256), 3u);
    EXPECT_FALSE(store->IsRegisterSet(20));
    EXPECT_FALSE(store->IsRegisterSet(272));
}

TEST(D3D9ConstantStore, HasRoomForEveryKindWhenDefinitionsOutnumberTheRegisters)
{
    // These limits exceed the 288 registers that the ranges add up to.
    const auto store = CreateD3D9ConstantStore<CD3D9ConstantStoreSingle>(g_cRanges, {1000, 1001, 1002});
    store->SetBoolConstant(0, 1);
    store->SetIntConstant(0, {1, 2, 3, 4});
    EXPECT_TRUE(store->IsRegisterSet(272));
    EXPECT_TRUE(store->IsRegisterSet(256));
}

TEST(D3D9ConstantUsageMap, LocatesConstantsByTheirUnifiedNumbers)
{
    const auto store = CreateD3D9ConstantStore<CD3D9ConstantStoreSingle>(g_cRanges);
    CD3D9ConstantUsageMap map(D3D9_API_LEVEL::DIRECT3D_9, D3D9_VERSION::VS_2_0, *store);
    // 0x10000 reads would bring a 16-bit counter back to zero and make c5 look unread.
    for (uint32_t read = 0; read < 0x10000; ++read)
        map.RecordFloatRead(5);
    map.RecordIntRead(2);
    map.RecordBoolRead(0);
    map.RecordBoolRead(4);
    map.Finish();

    EXPECT_EQ(map.GetFloatLocation(5), 5u);
    EXPECT_EQ(map.GetIntLocation(2), 258u);
    // Four booleans share a location: 272 + 3 / 4 is 272, and 272 + 4 / 4 is 273.
    EXPECT_EQ(map.GetBoolLocation(3), 272u);
    EXPECT_EQ(map.GetBoolLocation(4), 273u);
    EXPECT_EQ(map.GetFloatLocation(10), 0u);
    map.RecordFloatRead(3, true);
    EXPECT_EQ(map.GetFloatLocation(10), 10u);
}

TEST(D3D9ConstantUsageMap, FoldsDefinedConstantsWithTheirSwizzlesAndSigns)
{
    const auto store = CreateD3D9ConstantStore<CD3D9ConstantStoreDual>(g_cRanges, {2, 3, 3});
    store->SetFloatConstant(1, Floats(1, -2, 3, 0.25f));
    store->SetFloatConstant(2, Floats(2, 2, 2, 2));
    store->SetBoolConstant(0, 1);
    const auto makeMap = [&](D3D9_API_LEVEL apiLevel, D3D9_VERSION version) {
        CD3D9ConstantUsageMap map(apiLevel, version, *store);
        map.SetPlacementMode(D3D9_CONSTANT_PLACEMENT::FOLD_LITERALS);
        return map;
    };

    CD3D9ConstantUsageMap map = makeMap(D3D9_API_LEVEL::DIRECT3D_9, D3D9_VERSION::PS_2_0);
    EXPECT_EQ(ValuesOf(map.TranslateSource(Source(CONSTANT, 1, "wzyx"))), Floats(0.25f, 3, -2, 1));
    // The absolute value is taken before the negation, so -2 stays -2.
    EXPECT_EQ(ValuesOf(map.TranslateSource(Source(CONSTANT, 1, "xyzw", D3D9_SOURCE_MODIFIER::ABS_NEGATE))),
              Floats(-1, -2, -3, -0.25f));
    EXPECT_EQ(map.TranslateSource(Source(CONSTANT, 1, "yyyy")).Number(), 1u);
    EXPECT_EQ(map.TranslateSource(Source(CONSTANT, 2)).Number(), 1u);
    // Version 1.4 sees the constant clamped to -1..1.
    EXPECT_EQ(ValuesOf(makeMap(D3D9_API_LEVEL::DIRECT3D_9, D3D9_VERSION::PS_1_4).TranslateSource(Source(CONSTANT, 1))),
              Floats(1, -1, 1, 0.25f));

    SD3D9Source relative = Source(CONSTANT, 1);
    relative.isRelative = true;
    EXPECT_FALSE(map.CanFold(relative));
    // c0 was never set in the store, so there is no value to fold.
    EXPECT_FALSE(map.CanFold(Source(CONSTANT, 0)));
    EXPECT_FALSE(map.CanFold(Source(BOOL_CONSTANT, 0)));
    EXPECT_FALSE(makeMap(D3D9_API_LEVEL::DIRECT3D_8, D3D9_VERSION::PS_2_0).CanFold(Source(CONSTANT, 1)));
}

} // namespace
} // namespace TARN::Test
