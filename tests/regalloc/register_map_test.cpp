/*
 * Exercises the register maps of the SIMD and vec4 shader stages through the numbers their getters
 * hand out. A slot gets its number when a getter first asks for it: the base plus the count of
 * numbers handed out so far. The expected values therefore depend on the order of calls within a
 * test, and several tests gather numbers in a set to show that none is shared. Later tests attach
 * a pool and a declaration list, bind declarations to payload registers and carry the result
 * through merged sets. The last test runs creation and binding while allocations are refused.
 */
#include "ir/kinds/markers/register_marker_instruction.h"
#include "regalloc/simd_maps/simd_compute_register_map.h"
#include "regalloc/simd_maps/simd_geometry_register_map.h"
#include "regalloc/simd_maps/simd_hull_register_map_loom_d.h"
#include "regalloc/simd_maps/simd_pixel_register_map.h"
#include "regalloc/simd_maps/simd_vertex_register_map.h"
#include "regalloc/vec4_maps/vec4_domain_register_map.h"
#include "regalloc/vec4_maps/vec4_geometry_register_map.h"
#include "regalloc/vec4_maps/vec4_hull_register_map.h"
#include "regalloc/vec4_maps/vec4_vertex_register_map.h"
#include "tests/support/allocation_failure.h"

#include <gtest/gtest.h>

#include <set>

namespace TARN
{
namespace
{

using enum PAYLOAD_USAGE;

// A failed creation is recorded but doesn't stop the test, because EXPECT goes on and the function
// has to return a map. The caller then uses whatever the pointer holds.
template <class Map, class... Arguments>
CRefPtr<Map> Make(const Arguments&... arguments)
{
    CRefPtr<Map> map;
    EXPECT_TRUE(CreateRegisterMap(map, arguments...).Succeeded());
    return map;
}

TEST(RegisterMap, NumbersEachSlotOnceFromTheBaseOnFirstUse)
{
    const auto map = Make<CVec4RegisterMapVertex>(4, 3, 2, 1);
    map->SetBase(10);
    EXPECT_EQ(map->GetFile1Register(2), 10u);
    EXPECT_EQ(map->GetFile2Register(0), 11u);
    // Asking again gives the first answer and takes no number, so the next new slot gets 12 and
    // not 13.
    EXPECT_EQ(map->GetFile1Register(2), 10u);
    EXPECT_EQ(map->GetCachedRegister1(), 12u);
    EXPECT_EQ(map->LowerBase(5), 5u);
    // Three slots have numbers by now, so the next one is the lowered base plus three: 5 + 3 = 8.
    // It is lower than the numbers 10 to 12 given before the base moved.
    EXPECT_EQ(map->GetThirdTableRegister(0), 8u);
    EXPECT_EQ(map->GetFile2Register(0), 11u) << "numbered slots keep their numbers";

    // Out of range gives 0 and takes no number.
    EXPECT_EQ(map->GetFile1Register(4), 0u);
    EXPECT_EQ(map->GetFile2Register(3), 0u);
    EXPECT_EQ(map->GetThirdTableRegister(2), 0u);
    EXPECT_EQ(map->GetFlagRegister(3), 0u);
    EXPECT_EQ(map->GetBankRegister(8, 0), 0u);
    EXPECT_EQ(map->GetBankRegister(0, 34), 0u);
    EXPECT_EQ(map->GetGridRegister(4, 0), 0u);
    EXPECT_EQ(map->GetPairTableRegister(2, 0), 0u);
    EXPECT_EQ(map->GetFile7Register(96), 0u);
    // Four slots were numbered, so the end is 5 + 4 = 9. Had one of the refused requests above
    // taken a number, the end would be higher.
    EXPECT_EQ(map->GetTranslatedRegisterEnd(), 9u);
}

TEST(RegisterMap, GivesTheVec4PathOneRegisterAnElementAndNoSimdLayout)
{
    const auto map = Make<CVec4RegisterMapVertex>(2, 2, 2, 1);
    EXPECT_EQ(map->GetRowCount(), 1u);
    EXPECT_EQ(map->GetBankLength(), 34u);
    // The set drops duplicates, so its size shows whether two slots were given the same number.
    std::set<uint32_t> numbers;
    for (uint32_t bank = 0; bank < 8; ++bank)
        numbers.insert(map->GetBankRegister(bank, 33));
    numbers.insert(map->GetGridRegister(3, 7));
    numbers.insert(map->GetPairTableRegister(1, 7));
    numbers.insert(map->GetArrayBaseRegister(0));
    // Eight banks, one grid slot, one pair table slot and one array base make 11 different
    // numbers.
    EXPECT_EQ(numbers.size(), 11u);
    EXPECT_EQ(map->GetArrayBaseRegister(1), 0u);
    // The SIMD layout needs eight entries an element, which a vec4 table hasn't.
    EXPECT_EQ(map->GetOutputRegister(1, 0, 0, 0), 0u);
}

TEST(RegisterMap, LaysOutSimdElementsByComponentHalfAndRow)
{
    // SIMD16: two rows; 2 inputs of 4 components, 2 halves and 2 rows each.
    const auto map = Make<CSimdRegisterMapPixel>(1, 2, 1, 2, 1, 0);
    EXPECT_EQ(map->GetSimdMode(), SIMD_MODE::SIMD16);
    std::set<uint32_t> numbers;
    for (uint32_t element = 0; element < 2; ++element)
        for (uint32_t component = 0; component < 4; ++component)
            for (uint32_t half = 0; half < 2; ++half)
                for (uint32_t row = 0; row < 2; ++row)
                    numbers.insert(map->GetOutputRegister(element, component, half, row));
    // 2 elements * 4 components * 2 halves * 2 rows = 32 entries.
    EXPECT_EQ(numbers.size(), 32u);
    // With 32 different unsigned numbers and 31 as the greatest, they must be 0 to 31 without a
    // gap. It also shows that a map whose base was never set starts at 0.
    EXPECT_EQ(*numbers.rbegin(), 31u);
    EXPECT_EQ(map->GetOutputRegister(1, 3, 1, 1), 31u);
    // Each case puts one index just past its own limit and leaves the others at 0. The indexes
    // need separate checks: component 4 of element 0 would be flat entry 4 * 2 * 2 = 16, which
    // still lies inside the 32 entries and belongs to element 1.
    for (const auto [element, component, half, row] :
         {std::array<uint32_t, 4>{2, 0, 0, 0}, {0, 4, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 2}})
        EXPECT_EQ(map->GetOutputRegister(element, component, half, row), 0u);
    // The clamped getter reads half 0 whatever it is asked.
    EXPECT_EQ(map->GetFile2ElementRegisterClamped(1, 3, 1, 1), map->GetOutputRegister(1, 3, 0, 1));
}

TEST(RegisterMap, LaysOutFile1ElementsByInstance)
{
    // SIMD32: two instances of two rows.
    const auto map = Make<CSimdRegisterMapPixel>(2, 2, 1, 1, 1, 0);
    EXPECT_EQ(map->GetSimdMode(), SIMD_MODE::SIMD32);
    // ((0 * 4 + 2) * 2 + 1) * 2 + 1 = 11 is the last of the first twelve entries, numbered last here.
    for (uint32_t entry = 0; entry < 11; ++entry)
        map->GetFile1ElementRegister(0, entry / 4, entry / 2 % 2, entry % 2);
    // The loop has numbered entries 0 to 10, its index split into component, instance and row:
    // entry 10 is component 2, instance 1, row 0. This request is entry 11 and gets the next
    // number, which holds only if the eleven before it were all different slots.
    const uint32_t last = map->GetFile1ElementRegister(0, 2, 1, 1);
    EXPECT_EQ(last, 11u);
    EXPECT_EQ(map->GetTranslatedRegisterEnd(), 12u);
    // Instance 2 is past the two that the map has, and element 1 in the next check is past its
    // single element.
    EXPECT_EQ(map->GetFile1ElementRegister(0, 0, 2, 0), 0u);
    EXPECT_EQ(map->GetFile1ElementRegister(1, 0, 0, 0), 0u);
}

/// The upper instance's registers run in the second sixteen lanes; the tables that number registers for each instance tell
/// which they are. A map of one instance, or one whose instances answer with the registers of one, has none.
TEST(RegisterMap, CollectsTheRegistersThatItsTablesHoldForTheUpperInstance)
{
    for (const uint32_t instances : {1u, 2u, 0u})
    {
        SCOPED_TRACE(instances);
        // 0 stands for a map of two instances that answer with the registers of the first.
        const uint32_t mapInstances = instances == 1 ? 1 : 2;
        const auto map = Make<CSimdRegisterMapCompute>(mapInstances, 2, 1, 1, 0, 3, std::to_array<uint32_t>({2, 1, 0, 4}));
        // With one instance this is 0, so both halves of each pair below name the same register,
        // and that register must not be collected.
        const uint32_t upper = mapInstances - 1;
        // Both instances get their numbers here, before an override is set. In the run for 0 the
        // upper registers thus exist already, and the test can show that the override alone keeps
        // them out of the collected set.
        const std::pair<uint32_t, uint32_t> numbered[] = {
            {map->GetFile1ElementRegister(0, 1, 0), map->GetFile1ElementRegister(0, 1, upper)},
            {map->GetFlagRegister(0, 0), map->GetFlagRegister(0, upper)},
            {map->GetDestinationChannelRegister(2, 3, 0), map->GetDestinationChannelRegister(2, 3, upper)},
            {map->GetAddressRegister(0, 0), map->GetAddressRegister(0, upper)},
            {map->GetPointerRegister(CSimdRegisterMapCompute::POINTER_OFFSET, 2, 0),
             map->GetPointerRegister(CSimdRegisterMapCompute::POINTER_OFFSET, 2, upper)},
            {map->GetOutputRegister(0, 2, 0, 0), map->GetOutputRegister(0, 2, upper, 0)},
            {map->GetMoveTemporary(1, 0), map->GetMoveTemporary(1, upper)},
        };
        // The override has to follow the getters above, since an overridden map answers for
        // instance 1 with the registers of instance 0.
        if (instances == 0)
        {
            map->SetOverrideInstance(0);
            map->SetOverrideFlag();
        }
        CBitVector collected;
        ASSERT_TRUE(map->CollectUpperInstanceRegisters(collected).Succeeded());
        for (const auto& [lower, higher] : numbered)
        {
            EXPECT_FALSE(collected.Test(lower));
            // Upper registers are expected in the run for 2 alone: the run for 1 has no upper
            // instance, and the run for 0 overrides it.
            EXPECT_EQ(collected.Test(higher), instances == 2) << higher;
        }
    }
}

/// At 32 lanes the second half of a pixel program's payload belongs to the upper instance.
TEST(RegisterMap, CollectsThePixelPayloadsSecondHalfForTheUpperInstance)
{
    using HALF_TABLE = CSimdRegisterMapPixel::HALF_TABLE;
    using BARYCENTRIC_GROUP = CSimdRegisterMapPixel::BARYCENTRIC_GROUP;
    const auto map = Make<CSimdRegisterMapPixel>(2, 2, 1, 2, 1, 0);
    // The two numbers of a pair differ in the half they ask for, 0 and then 1. All are requested
    // before the collection, which can then report on registers that have numbers.
    const std::pair<uint32_t, uint32_t> numbered[] = {
        {map->GetHalfRegister(HALF_TABLE::LIVE_PIXELS, 0), map->GetHalfRegister(HALF_TABLE::LIVE_PIXELS, 1)},
        {map->GetHalfRegister(HALF_TABLE::PAYLOAD, 0), map->GetHalfRegister(HALF_TABLE::PAYLOAD, 1)},
        {map->GetBarycentricRegister(BARYCENTRIC_GROUP::F, 0, 3), map->GetBarycentricRegister(BARYCENTRIC_GROUP::F, 1, 3)},
    };
    CBitVector collected;
    ASSERT_TRUE(map->CollectUpperInstanceRegisters(collected).Succeeded());
    for (const auto& [lower, higher] : numbered)
    {
        EXPECT_FALSE(collected.Test(lower)) << lower;
        EXPECT_TRUE(collected.Test(higher)) << higher;
    }
}

TEST(RegisterMap, OverridesInstancesWithOne)
{
    const auto map = Make<CSimdRegisterMapPixel>(2, 2, 1, 1, 1, 0);
    // Without an override an instance index comes back as it went in.
    EXPECT_EQ(map->GetOverrideValue(1), 1u);
    map->SetOverrideInstance(0);
    map->SetOverrideFlag();
    // The map was made with two instances but reports one from here on, so a loop over the
    // instance count visits the first alone.
    EXPECT_EQ(map->GetInstanceCount(), 1u);
    EXPECT_EQ(map->GetOverrideValue(1), 0u);
}

TEST(RegisterMap, ReservesBlocksOfNumbers)
{
    const auto map = Make<CSimdRegisterMapPixel>(2, 2, 1, 1, 1, 0);
    map->SetBase(4);
    // The result is the count of numbers handed out so far, here 3, and not a register. The block
    // itself starts at the base, 4.
    EXPECT_EQ(map->ReserveRegisterRange(3), 3u);
    EXPECT_EQ(map->GetReservedRangeStart(), 4u);
    // Two instances, two rows, four components of five values: 80, then one more.
    map->ReservePerInstanceBlock(5);
    // The block begins after the three reserved registers, at 4 + 3 = 7, and the one extra
    // register follows its 80 values at 7 + 80 = 87.
    EXPECT_EQ(map->GetPerInstanceBlockStart(), 7u);
    EXPECT_EQ(map->GetPerInstanceBlockFollower(), 87u);
    // Again a count is returned: 3 + 80 + 1 + 1 = 85. The register assigned is the base plus the
    // 84 handed out before it, 4 + 84 = 88.
    EXPECT_EQ(map->AssignSingleRegister(), 85u);
    EXPECT_EQ(map->GetSingleRegister(), 88u);
}

TEST(RegisterMap, SwitchesPixelRegisterSetsKeepingWhatEachNumbered)
{
    const auto map = Make<CSimdRegisterMapPixel>(1, 1, 1, 1, 1, 0);
    // One element of 4 components, 2 halves and 1 row takes 4 * 2 = 8 entries.
    EXPECT_EQ(map->GetRegisterSetLength(), 8u);
    const uint32_t inSet0 = map->GetOutputRegister(0, 0, 0, 0);
    ASSERT_TRUE(map->SwitchRegisterSet(2).Succeeded());
    EXPECT_EQ(map->GetOutputRegister(0, 0, 0, 0), inSet0) << "what set 2 never numbered stays";
    // Component 1 has no number yet in any set, so it gets its first one while set 2 is active.
    const uint32_t onlyInSet2 = map->GetOutputRegister(0, 1, 0, 0);
    ASSERT_TRUE(map->SwitchRegisterSet(0).Succeeded());
    EXPECT_EQ(map->GetOutputRegister(0, 0, 0, 0), inSet0);
    // The number given under set 2 is still there after the switch back, so a switch doesn't drop
    // what another set has numbered.
    EXPECT_EQ(map->GetOutputRegister(0, 1, 0, 0), onlyInSet2);
    // Sets 0 and 2 were accepted above, while 3 is past the last set and is refused with an error.
    EXPECT_FALSE(map->SwitchRegisterSet(3).Succeeded());
    // The hint changes which set is reported as active, with no call to SwitchRegisterSet.
    map->SetActiveRegisterSetHint(1);
    EXPECT_EQ(map->GetActiveRegisterSet(), 1u);
}

TEST(RegisterMap, SizesTheGeometryInputVertexTableByLayout)
{
    struct SCase
    {
        uint32_t layoutMode;
        GEOMETRY_TABLE_MODE tableMode;
        uint32_t length;
    };
    // The length depends on both modes: layout 1 gives two entries with FIRST but none with NONE,
    // and layout 2 gives one with FIRST.
    for (const SCase& test : {SCase{1, GEOMETRY_TABLE_MODE::FIRST, 2}, SCase{0, GEOMETRY_TABLE_MODE::SECOND, 2},
                              SCase{2, GEOMETRY_TABLE_MODE::FIRST, 1}, SCase{1, GEOMETRY_TABLE_MODE::NONE, 0}})
    {
        const auto map = Make<CVec4RegisterMapGeometry>(1, 1, 3, 6, 1, 1, test.layoutMode, test.tableMode);
        EXPECT_EQ(map->GetInputVertexTableLength(), test.length);
        // The count is a product of two creation arguments, 3 * 6 = 18, and is the same for each
        // layout.
        EXPECT_EQ(map->GetFile2Count(), 18u);
        // The length is the first index out of range. For the case of length 0 that is index 0, so
        // even the first entry must be refused.
        EXPECT_EQ(map->GetInputVertexTableRegister(test.length), 0u);
    }
}

TEST(RegisterMap, AnswersStageRegistersOnlyInTheirStage)
{
    const auto vertex = Make<CSimdRegisterMapVertex>(1, 1, 1, 0);
    // A getter of another stage answers REGISTER_UNASSIGNED, which can't be confused with a
    // number, whereas 0 may be the first number of a map without a base.
    EXPECT_EQ(vertex->GetHullElementRegister(0, 0, 0, 0), REGISTER_UNASSIGNED);
    EXPECT_EQ(vertex->GetHullRegister1(), REGISTER_UNASSIGNED);
    EXPECT_EQ(vertex->GetStageArrayRegister2(3), 0u);
    EXPECT_EQ(vertex->GetStageArrayRegister2(4), 0u);

    const auto hull = Make<CSimdRegisterMapHullLoomD>(1, 1, 1, 2, 3, 1, 0, 1);
    std::set<uint32_t> numbers = {hull->GetHullRegister0(),
                                  hull->GetHullRegister1(),
                                  hull->GetHullRegister2(),
                                  hull->GetHullArrayRegister0(3),
                                  hull->GetHullArrayRegister1(3),
                                  hull->GetPrimitiveIdPayloadRegister(),
                                  hull->GetHullElementRegister(1, 3, 1, 0),
                                  hull->GetTableARegister(0),
                                  hull->GetTableBRegister(0)};
    // Nine requests gave nine different numbers, so the hull registers, arrays and tables don't
    // overlap.
    EXPECT_EQ(numbers.size(), 9u);
    // The end is kept so that the repeated request on the next line can be shown to take no new
    // number.
    const uint32_t end = hull->GetTranslatedRegisterEnd();
    EXPECT_TRUE(numbers.contains(hull->GetPrimitiveIdPayloadRegister()));
    EXPECT_EQ(hull->GetTranslatedRegisterEnd(), end) << "numbered once";
    // Elements 0 and 1 exist, so 2 is the first out of range; the arrays have four entries, so 4
    // is the first past them.
    EXPECT_EQ(hull->GetHullElementRegister(2, 0, 0, 0), 0u);
    EXPECT_EQ(hull->GetHullArrayRegister0(4), 0u);
    EXPECT_EQ(hull->GetHullCount(), 3u);

    const auto geometry = Make<CSimdRegisterMapGeometry>(1, 2, 3, 1, 0, 0);
    // A base of 100 makes 0 unambiguous: a slot that has a number can't answer with it. The checks
    // of entries 63 and 64 below rely on this.
    geometry->SetBase(100);
    EXPECT_EQ(geometry->GetFile2Count(), 6u);
    EXPECT_NE(geometry->GetControlDataRegister(63), 0u);
    EXPECT_EQ(geometry->GetControlDataRegister(64), 0u);
}

// The slot tables come in pairs, sized by the array given at creation, here 2, 1, 0 and 4 entries.
// The flag picks one table of the pair, and the two start with different marks for an entry not
// yet set.
TEST(RegisterMap, StartsComputeSlotTablesWithTwoMarks)
{
    const auto map = Make<CSimdRegisterMapCompute>(1, 2, 1, 1, 0, 3, std::to_array<uint32_t>({2, 1, 0, 4}));
    EXPECT_EQ(map->GetFile3Count(), 0u);
    map->SetBase(100);
    EXPECT_EQ(map->GetSlotTableEntry(0, false, 1), REGISTER_UNASSIGNED);
    EXPECT_EQ(map->GetSlotTableEntry(0, true, 1), g_cSlotUnset);
    EXPECT_EQ(map->GetSlotTableEntry(2, false, 0), 0u) << "an empty pair has no tables";
    // Entry 3 is the last of the four in the final pair.
    EXPECT_EQ(map->GetSlotTableEntry(3, true, 3), g_cSlotUnset);
    // One register for each of 3 entries, 1 instance and 2 rows.
    EXPECT_NE(map->GetInstanceTableRegister(1, 5), 0u);
    // 3 * 1 * 2 = 6 entries have indexes 0 to 5, so 6 is the first one refused.
    EXPECT_EQ(map->GetInstanceTableRegister(1, 6), 0u);

    // A binding stores the register as given. It stays 7 although the base is 100, and it takes no
    // number from the map.
    map->BindUsageRegister(COMPUTE_SYSTEM_VALUE, 7);
    EXPECT_EQ(map->GetFile10Register(), 7u);
    EXPECT_TRUE(map->IsFirstPayloadRegister(7));
    map->BindUsageRegister(THREAD_HEADER, 3);
    EXPECT_TRUE(map->IsFirstPayloadRegister(3));
    // Registers 7 and 3 were bound above; 4 never was, so it doesn't count as a first payload
    // register.
    EXPECT_FALSE(map->IsFirstPayloadRegister(4));
}

TEST(RegisterMap, ReadsSimdArraysThroughTheirChannelMasks)
{
    const auto map = Make<CSimdRegisterMapPixel>(1, 2, 1, 1, 1, 2);
    EXPECT_EQ(map->GetArrayChannelMask(1), CSimdRegisterMap::UNSET_CHANNEL_MASK);
    map->SetArrayElementCount(1, 3);
    // Mask 0x5 has bits 0 and 2 set, so the array holds channels 0 and 2 and a request for channel
    // 1 is refused below.
    map->SetArrayChannelMask(1, 0x5);
    map->SetArrayBaseRegister(1, 2, 0, 40);
    // Element 2 of channel 2 lies two elements of two registers past the base set above: 40 + 2 *
    // 2 = 44.
    EXPECT_EQ(map->GetArrayElementRegister(1, 2, 2, 0), 44u);
    EXPECT_EQ(map->GetArrayElementRegister(1, 3, 2, 0), 0u) << "past the elements";
    EXPECT_EQ(map->GetArrayElementRegister(1, 0, 1, 0), 0u) << "a channel the array hasn't";
    // The map was made with two arrays, 0 and 1, so array 2 doesn't exist.
    EXPECT_EQ(map->GetArrayElementRegister(2, 0, 0, 0), 0u);
}

TEST(RegisterMap, KeepsFile7VersionsListsAndMappedRegisters)
{
    const auto map = Make<CVec4RegisterMapDomain>(1, 1, 1, 0, 2);
    const uint32_t plain = map->GetFile7Register(5);
    EXPECT_EQ(map->GetFile7RegisterVersion(5, true, 2), plain) << "no version table yet";
    // The version getter doesn't number a slot that has no plain number, unlike GetFile7Register,
    // which would give it one.
    EXPECT_EQ(map->GetFile7RegisterVersion(6, true, 2), REGISTER_UNASSIGNED) << "not numbered here";
    EXPECT_EQ(map->GetFile7RegisterVersion(96, false, 0), REGISTER_UNASSIGNED);
    ASSERT_TRUE(map->CreateFile7VersionTable().Succeeded());
    // The table can be made once; a second call is an error and must not replace the versions
    // already held.
    EXPECT_FALSE(map->CreateFile7VersionTable().Succeeded());
    map->SetFile7Version(5, 3, 77);
    EXPECT_EQ(map->GetFile7RegisterVersion(5, true, 3), 77u);
    // Version 4 has no entry to answer from, so the plain register comes back.
    EXPECT_EQ(map->GetFile7RegisterVersion(5, true, 4), plain);
    // Version 1 was never set, so the first request gives it a register of its own, and the repeat
    // below must find the same one.
    const uint32_t version1 = map->GetFile7RegisterVersion(5, true, 1);
    EXPECT_NE(version1, plain);
    EXPECT_EQ(map->GetFile7RegisterVersion(5, true, 1), version1);

    EXPECT_EQ(map->GetListRegister(0), 0u) << "the list is not sized yet";
    ASSERT_TRUE(map->SizeRegisterListB(3).Succeeded());
    // The list can be sized once, even when the second size is smaller.
    EXPECT_FALSE(map->SizeRegisterListB(2).Succeeded());
    const uint32_t entry = map->GetListRegister(2);
    // Registers were handed out earlier in this test, so the next number is above 0 although the
    // base is 0. A 0 here could only mean a refused index.
    EXPECT_NE(entry, 0u);
    EXPECT_EQ(map->GetListRegister(2), entry);
    EXPECT_EQ(map->GetListRegister(3), 0u);

    // Both start at 9 so that the failed lookup can be seen to clear them.
    uint32_t number = 9, sub = 9;
    EXPECT_FALSE(map->FindMappedRegister(12, number, sub));
    EXPECT_EQ(number + sub, 0u);
    ASSERT_TRUE(map->RecordMappedRegister(12, 30, 13).Succeeded());
    EXPECT_TRUE(map->FindMappedRegister(12, number, sub));
    EXPECT_EQ(number, 30u);
    // The value recorded was 13 = 8 + 5, and 5 comes back. A caller can't expect to read the last
    // argument as it was stored.
    EXPECT_EQ(sub, 5u);
}

/// A map with a pool and a declaration list, as the optimizer gives it.
struct SDeclarationBench
{
    // EXPECT is used because the ASSERT macros return a value expression, which a constructor
    // can't do. The body runs after the member initializers, so the map is handed the pool before
    // the pool is initialized, and nothing may be created from the pool in the map's initializer.
    SDeclarationBench() { EXPECT_TRUE(pool.Initialize()); }

    // The pool and the list must be declared before the map: its initializer uses them, and
    // members are destroyed in reverse order, so both outlive it.
    CObjectPool pool;
    CDeclarationList declarations;
    CRefPtr<CSimdRegisterMapPixel> map = [this] {
        auto made = Make<CSimdRegisterMapPixel>(1, 1, 1, 1, 1, 0);
        made->SetDeclarationContext(pool, declarations);
        return made;
    }();
};

TEST(RegisterMap, BindsDeclarationsToTheRegistersTheDriverLaidOut)
{
    SDeclarationBench bench;
    CRegisterMap& map = *bench.map;
    ASSERT_TRUE(map.ResetUnionFind().Succeeded());
    // Bindings take registers in the order of the calls: the header gets 0, and the barycentrics
    // get 1 and 2, which leaves the base at 3.
    ASSERT_TRUE(map.AllocateBoundRegisters(1, {THREAD_HEADER}).Succeeded());
    ASSERT_TRUE(map.AllocateBoundRegisters(2, {FIRST_BARYCENTRICS, {1}}).Succeeded());
    EXPECT_EQ(map.GetBase(), 3u);
    EXPECT_EQ(map.GetBoundRegisterCount(), 3u);

    // Virtual registers 5 and 6 stand for the header and the barycentrics.
    CRefPtr<CIRPayloadDeclarationInstruction> header, barycentrics;
    ASSERT_TRUE(map.CreateRegisterDeclaration(THREAD_HEADER, 1, 5, 0, 0, &header).Succeeded());
    // The 1 after the virtual register matches the parameter in the binding {FIRST_BARYCENTRICS,
    // {1}}. Usage and parameter together select the binding.
    ASSERT_TRUE(map.CreateRegisterDeclaration(FIRST_BARYCENTRICS, 2, 6, 1, 0, &barycentrics).Succeeded());
    ASSERT_TRUE(map.CreateRegisterDeclaration(UNBOUND_ALLOWED, 1, 8, 0, 0).Succeeded());
    EXPECT_EQ(bench.declarations.Size(), 3u);
    EXPECT_TRUE(header->IsNoMask());
    EXPECT_FALSE(barycentrics->IsNoMask());
    EXPECT_EQ(barycentrics->LaneUse(), LANE_USE::SCALING);
    EXPECT_EQ(barycentrics->ChannelGroup(), 2u) << "the second half of a 32-lane thread";
    EXPECT_EQ(barycentrics->Destination(0).RegisterCount(), 2u);
    EXPECT_EQ(barycentrics->Origin(), g_cOriginPrologue);

    std::array<CDisjointSetNode, 10> sets;
    // Each node starts as its own root and holds its own number. Ten nodes cover the virtual
    // registers declared above, the highest of which is 8.
    for (uint32_t number = 0; number < sets.size(); ++number)
        sets[number] = {number, number};
    sets[5].parent = 4; // 5 was merged into 4
    ASSERT_TRUE(map.BindDeclarations(sets).Succeeded());
    // The header was declared as virtual register 5, but its register is written to the root, 4,
    // so that all members of the merged set share it.
    EXPECT_EQ(sets[4].value, 0u);
    EXPECT_EQ(sets[6].value, 1u);
    EXPECT_TRUE(map.IsFirstPayloadRegister(0));
    // Rewriting reads what the binding left in the sets, so it has to come second. For the header
    // it goes from 5 to root 4 and finds register 0.
    map.RewriteDeclarationRegisters(sets);
    EXPECT_EQ(header->Destination(0).Register(), 0u);
    EXPECT_EQ(barycentrics->Destination(0).Register(), 1u);

    // A declaration of any other usage must have a binding.
    ASSERT_TRUE(map.CreateRegisterDeclaration(PIXEL_DEPTH, 1, 9, 0, 0).Succeeded());
    const ErrorCode unbound = map.BindDeclarations();
    EXPECT_FALSE(unbound.Succeeded());
    // A missing binding is reported as an error of its own, so that a caller can tell it from a
    // refused allocation.
    EXPECT_FALSE(unbound.IsOutOfMemory());

    map.ClearBindings();
    // Clearing also gives back the three registers that the bindings had moved the base past.
    EXPECT_EQ(map.GetBase(), 0u);
    uint32_t number = 0;
    EXPECT_FALSE(map.FindBoundRegister({THREAD_HEADER}, number));
}

TEST(RegisterMap, LaysDeclarationsIntoTheLanesByUsage)
{
    struct SCase
    {
        PAYLOAD_USAGE usage;
        uint32_t param1;
        IR_TYPE type;
        LANE_USE laneUse;
        uint32_t group;
        bool isNoMask;
    };
    // The parameter moves a declaration to the second half for some usages alone: with 1,
    // PIXEL_DEPTH goes to group 2 while PIXEL_POSITION_W stays in 0. The rows without a mask are
    // those whose lane use is NONE.
    const SCase cases[] = {
        {LAST_BARYCENTRICS, 0, IR_TYPE::UNTYPED, LANE_USE::SCALING, 0, false},
        {PIXEL_DEPTH, 1, IR_TYPE::F32, LANE_USE::SCALING, 2, false},
        {PIXEL_POSITION_W, 1, IR_TYPE::F32, LANE_USE::SCALING, 0, false},
        // These two keep the lane use that the marker is made with.
        {PIXEL_POSITION_OFFSET, 1, IR_TYPE::U8, LANE_USE::SCALING, 0, false},
        {HULL_CONSTANT, 1, IR_TYPE::UNTYPED, LANE_USE::SCALING, 0, false},
        {VERTEX_CONSTANT_PAIR, 1, IR_TYPE::UNTYPED, LANE_USE::NONE, 0, true},
        {UNSET, 0, IR_TYPE::UNTYPED, LANE_USE::NONE, 0, true},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(static_cast<uint32_t>(test.usage));
        // A new bench for each case keeps declarations of one usage from affecting the next.
        SDeclarationBench bench;
        CRefPtr<CIRPayloadDeclarationInstruction> declaration;
        ASSERT_TRUE(bench.map->CreateRegisterDeclaration(test.usage, 1, 3, test.param1, 0, &declaration).Succeeded());
        EXPECT_EQ(declaration->Destination(0).DataType(), test.type);
        EXPECT_EQ(declaration->LaneUse(), test.laneUse);
        EXPECT_EQ(declaration->ChannelGroup(), test.group);
        EXPECT_EQ(declaration->IsNoMask(), test.isNoMask);
        EXPECT_EQ(declaration->Stamp(), g_cStampVarying);
    }
}

TEST(RegisterMap, FindsPooledConstantSlots)
{
    SDeclarationBench bench;
    CRegisterMap& map = *bench.map;
    uint32_t number = 0;
    EXPECT_EQ(map.FindLastDeclaredSlot(number), -1);
    // Register 20 is declared for the pair of slots that starts at 4, so it covers slots 4 and 5.
    ASSERT_TRUE(map.DeclarePairedSlotRegister(SHADER_TYPE::PIXEL, false, 20, 4).Succeeded());
    ASSERT_TRUE(map.DeclareSingleSlotRegister(SHADER_TYPE::HULL, true, 21, 5).Succeeded());
    // A single slot declared for a pixel program gets the usage THREAD_HEADER. The searches below
    // pass it over: slot 9 isn't found, and the last slot is 5.
    ASSERT_TRUE(map.DeclareSingleSlotRegister(SHADER_TYPE::PIXEL, false, 22, 9).Succeeded());
    EXPECT_EQ(bench.declarations.Back()->Item().usage, THREAD_HEADER) << "pixel programs pool in pairs";
    EXPECT_EQ(bench.declarations.GetNodeAt(1)->Get()->Item().usage, HULL_ALTERNATE_CONSTANT);

    // Slot 5 is also declared alone, with register 21, but the pair declared before it gives the
    // answer.
    EXPECT_TRUE(map.FindDeclaredSlotRegister(5, number));
    EXPECT_EQ(number, 20u) << "the pair covers the slot after its first";
    EXPECT_FALSE(map.FindDeclaredSlotRegister(9, number));
    // The pair ends at 5, the single slot at 5 too, and only a greater end wins.
    EXPECT_EQ(map.FindLastDeclaredSlot(number), 5);
    EXPECT_EQ(number, 20u);
}

TEST(RegisterMap, RefusedAllocationsGiveOutOfMemoryAndLeakNothing)
{
    // Passes the status on unchanged, and records a failure for an error other than out of memory.
    const auto expectOutOfMemory = [](ErrorCode status) {
        EXPECT_TRUE(status.Succeeded() || status.IsOutOfMemory());
        return status;
    };
    TARN::Test::FailEachAllocationInTurn([&] {
        CRefPtr<CVec4RegisterMapHull> map;
        return expectOutOfMemory(CreateRegisterMap(map, 1u, 2u, 2u, 2u, 3u, 4u, 5u, 2u));
    });
    TARN::Test::FailEachAllocationInTurn([&] {
        CRefPtr<CSimdRegisterMapCompute> map;
        // The 0 among the sizes keeps a pair without tables in the run, next to pairs that have
        // some.
        return expectOutOfMemory(CreateRegisterMap(map, 2u, 2u, 2u, 2u, 1u, 3u, std::to_array<uint32_t>({1, 2, 0, 3})));
    });
    TARN::Test::FailEachAllocationInTurn([&] {
        CRefPtr<CSimdRegisterMapPixel> map;
        return expectOutOfMemory(CreateRegisterMap(map, 2u, 2u, 2u, 2u, 2u, 2u));
    });
    TARN::Test::FailEachAllocationInTurn([&] {
        CRefPtr<CSimdRegisterMapHullLoomD> map;
        return expectOutOfMemory(CreateRegisterMap(map, 1u, 1u, 1u, 2u, 1u, 1u, 1u, 1u));
    });
    TARN::Test::FailEachAllocationInTurn([&] {
        CRefPtr<CVec4RegisterMapGeometry> map;
        return expectOutOfMemory(CreateRegisterMap(map, 1u, 1u, 3u, 6u, 1u, 1u, 1u, GEOMETRY_TABLE_MODE::FIRST));
    });
    TARN::Test::FailEachAllocationInTurn([&] {
        // The map is declared last, so it is destroyed before the pool and the list that it was
        // given.
        CObjectPool pool;
        CDeclarationList declarations;
        CRefPtr<CSimdRegisterMapPixel> map;
        TARN_TRY_ALLOC(pool.Initialize());
        TARN_TRY(expectOutOfMemory(CreateRegisterMap(map, 1u, 1u, 1u, 1u, 1u, 0u)));
        map->SetDeclarationContext(pool, declarations);
        // The header is both declared here and bound below. Without that binding the final
        // BindDeclarations would fail for a reason other than memory.
        TARN_TRY(expectOutOfMemory(map->CreateRegisterDeclaration(THREAD_HEADER, 1, 4, 0, 0)));
        TARN_TRY(expectOutOfMemory(map->ResetUnionFind()));
        TARN_TRY(expectOutOfMemory(map->AllocateBoundRegisters(1, {THREAD_HEADER})));
        TARN_TRY(expectOutOfMemory(map->RecordMappedRegister(1, 2, 3)));
        TARN_TRY(expectOutOfMemory(map->SizeRegisterListA(4)));
        TARN_TRY(expectOutOfMemory(map->CreateFile7VersionTable()));
        // This is reached once the steps above have all succeeded, when the list holds the single
        // declaration made.
        EXPECT_EQ(declarations.Size(), 1u);
        return map->BindDeclarations();
    });
}

} // namespace
} // namespace TARN
