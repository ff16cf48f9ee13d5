#include "regalloc/copy_coalescer.h"
#include "regalloc/general/range_interference_table.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/compiler/test_target.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace TARN
{
namespace
{

constexpr uint32_t UNPLACED = 99;

/// A table of eight registers, each its own range unless the test merges them.
struct SInterferenceBench
{
    SInterferenceBench()
    {
        EXPECT_TRUE(CRangeInterferenceTable::Create(MakePlatform(RENDER_CORE_FAMILY::LOOM_C), 8, table).Succeeded());
        assignment.fill(UNPLACED);
    }

    void SingleRanges()
    {
        for (uint32_t number = 0; number < 8; ++number)
            EXPECT_TRUE(table->AssignRange(number, 1, RANGE_TAG::ORDINARY).Succeeded());
    }

    CRefPtr<CRangeInterferenceTable> table;
    std::array<uint32_t, 8> assignment;
};

TEST(RangeInterferenceTable, KeepsASymmetricMatrix)
{
    SInterferenceBench bench;
    CRangeInterferenceTable& table = *bench.table;
    EXPECT_TRUE(table.Interferes(3, 3));
    EXPECT_FALSE(table.Interferes(3, 4));
    ASSERT_TRUE(table.SetEdge(3, 4).Succeeded());
    EXPECT_TRUE(table.Interferes(4, 3));
}

TEST(RangeInterferenceTable, MovesInterferencesWithTheMergedRegisters)
{
    SInterferenceBench bench;
    CRangeInterferenceTable& table = *bench.table;
    ASSERT_TRUE(table.AssignRange(0, 1, RANGE_TAG::ORDINARY).Succeeded());
    ASSERT_TRUE(table.AssignRange(2, 2, RANGE_TAG::ORDINARY).Succeeded());
    table.GetRange(0)->parity = RANGE_PARITY::EVEN;
    ASSERT_TRUE(table.SetEdge(0, 1).Succeeded());
    table.Merge(0, 1, 1);
    EXPECT_EQ(table.GetRange(0), nullptr);
    EXPECT_EQ(table.OwnerOf(0), 1u);
    EXPECT_EQ(table.FindRoot(0), table.FindRoot(3));
    EXPECT_EQ(table.GetRange(1)->parity, RANGE_PARITY::ODD);
    EXPECT_TRUE(table.Interferes(3, 1));
    EXPECT_TRUE(table.Interferes(1, 3));
    EXPECT_FALSE(table.Interferes(1, 0));
    EXPECT_TRUE(table.Row(0).IsEmpty());
}

/// Copies joined in a run of merges, which renames the neighbours' rows only at its end, leave the table as copies joined
/// one by one: the same joins refused, the same ranges and the same matrix. A register that interferes with itself keeps the
/// merges immediate. In the larger tables most rows outgrow a list, so rows of both forms are joined and renamed.
TEST(RangeInterferenceTable, ARunOfMergesEndsAsMergesOneByOne)
{
    struct SShape
    {
        uint32_t registerCount;
        uint32_t edgesPerRegister;
        uint32_t trials;
    };
    for (const auto [registerCount, edgesPerRegister, trials] : {SShape{48, 3, 40}, SShape{300, 40, 8}, SShape{2000, 20, 2}})
    {
        SCOPED_TRACE(testing::Message() << registerCount << " registers");
        std::mt19937 random(5);
        for (uint32_t trial = 0; trial < trials; ++trial)
        {
            const PLATFORM_STR platform = MakePlatform(RENDER_CORE_FAMILY::LOOM_C);
            CRefPtr<CRangeInterferenceTable> tables[2];
            for (CRefPtr<CRangeInterferenceTable>& table : tables)
                ASSERT_TRUE(CRangeInterferenceTable::Create(platform, registerCount, table).Succeeded());
            const auto pick = [&](uint32_t end) { return std::uniform_int_distribution<uint32_t>(0, end - 1)(random); };
            // Ranges of one to three registers, with a few edges each, and in some trials a register that interferes with itself.
            for (uint32_t first = 0; first < registerCount;)
            {
                const auto count = static_cast<uint8_t>(std::min(registerCount - first, 1 + pick(3) / 2 * pick(3)));
                for (CRefPtr<CRangeInterferenceTable>& table : tables)
                    ASSERT_TRUE(table->AssignRange(first, count, RANGE_TAG::ORDINARY).Succeeded());
                first += count;
            }
            for (uint32_t edge = 0; edge < edgesPerRegister * registerCount; ++edge)
            {
                const uint32_t one = pick(registerCount);
                // Only the trials that ask for it get a register that interferes with itself, which keeps the run from
                // starting.
                const bool interferesWithItself = trial % 8 == 7 && edge == 0;
                const uint32_t other = interferesWithItself ? one : pick(registerCount);
                if (other == one && !interferesWithItself)
                    continue;
                for (CRefPtr<CRangeInterferenceTable>& table : tables)
                    ASSERT_TRUE(table->SetEdge(one, other).Succeeded());
            }
            CCopyCoalescer oneByOne(*tables[0], 2);
            CCopyCoalescer inRun(*tables[1], 2);
            ASSERT_TRUE(tables[1]->BeginMergeRun().Succeeded());
            for (uint32_t copy = 0; copy < 2 * registerCount; ++copy)
            {
                const uint32_t source = pick(registerCount);
                const uint32_t destination = pick(registerCount);
                ASSERT_EQ(inRun.TryJoin(source, destination), oneByOne.TryJoin(source, destination))
                    << "trial " << trial << " copy " << copy;
            }
            ASSERT_TRUE(tables[1]->EndMergeRun().Succeeded());
            EXPECT_GT(oneByOne.GetJoinCount(), 0u);
            for (uint32_t number = 0; number < registerCount; ++number)
            {
                ASSERT_TRUE(tables[0]->Row(number) == tables[1]->Row(number)) << "trial " << trial << " row " << number;
                ASSERT_EQ(tables[0]->OwnerOf(number), tables[1]->OwnerOf(number));
            }
        }
    }
}

/// Two neighbours that both join other registers in one run: each row of the names they went to holds the other's new name.
TEST(RangeInterferenceTable, ARunRenamesNeighboursThatJoinedOthersToo)
{
    const PLATFORM_STR platform = MakePlatform(RENDER_CORE_FAMILY::LOOM_C);
    CRefPtr<CRangeInterferenceTable> tables[2];
    for (CRefPtr<CRangeInterferenceTable>& table : tables)
    {
        ASSERT_TRUE(CRangeInterferenceTable::Create(platform, 6, table).Succeeded());
        for (uint32_t number = 0; number < 6; ++number)
            ASSERT_TRUE(table->AssignRange(number, 1, RANGE_TAG::ORDINARY).Succeeded());
        ASSERT_TRUE(table->SetEdge(1, 2).Succeeded());
        ASSERT_TRUE(table->SetEdge(2, 5).Succeeded());
    }
    CCopyCoalescer oneByOne(*tables[0], 0);
    CCopyCoalescer inRun(*tables[1], 0);
    ASSERT_TRUE(tables[1]->BeginMergeRun().Succeeded());
    for (const auto& [moved, kept] : {std::pair{1u, 3u}, std::pair{2u, 4u}})
    {
        ASSERT_NE(oneByOne.TryJoin(moved, kept), 0u);
        ASSERT_NE(inRun.TryJoin(moved, kept), 0u);
    }
    ASSERT_TRUE(tables[1]->EndMergeRun().Succeeded());
    for (const CRefPtr<CRangeInterferenceTable>& table : tables)
    {
        EXPECT_TRUE(table->Row(3).Test(4));
        EXPECT_TRUE(table->Row(4).Test(3));
        EXPECT_TRUE(table->Row(5).Test(4));
        for (const uint32_t gone : {1u, 2u})
        {
            for (uint32_t row = 0; row < 6; ++row)
                EXPECT_FALSE(table->Row(row).Test(gone)) << "row " << row << " still names " << gone;
        }
    }
    for (uint32_t number = 0; number < 6; ++number)
        EXPECT_TRUE(tables[0]->Row(number) == tables[1]->Row(number)) << "row " << number;
}

TEST(RangeInterferenceTable, PicksTheFirstFreePositionOfThePreferredBank)
{
    SInterferenceBench bench;
    bench.SingleRanges();
    CRangeInterferenceTable& table = *bench.table;
    ASSERT_TRUE(table.AllocateForbiddenMap(8).Succeeded());
    ASSERT_TRUE(table.SetEdge(0, 1).Succeeded());
    ASSERT_TRUE(table.SetEdge(0, 2).Succeeded());
    bench.assignment[1] = 0;
    bench.assignment[2] = 1;
    CRegisterRangeEntry& range = *table.GetRange(0);

    EXPECT_EQ(table.PickRegister(range, 4, 1, false, 0, true, bench.assignment), 2u);
    EXPECT_EQ(bench.assignment[0], UNPLACED) << "a tentative pick writes nothing";
    range.bank = 1;
    EXPECT_EQ(table.PickRegister(range, 4, 1, true, 0, false, bench.assignment), 3u);
    EXPECT_EQ(bench.assignment[0], 3u);
    // Only register 2, of bank 0, is free: the last free one met.
    EXPECT_EQ(table.PickRegister(range, 3, 1, true, 0, false, bench.assignment), 2u);
    // Every position is taken.
    EXPECT_EQ(table.PickRegister(range, 2, 1, true, 0, false, bench.assignment), 2u);
    // From the start on, then from 0.
    bench.assignment[2] = UNPLACED;
    range.bank = g_cNoBank;
    EXPECT_EQ(table.PickRegister(range, 4, 1, true, 2, true, bench.assignment), 2u);
    EXPECT_EQ(table.PickRegister(range, 3, 1, true, 3, true, bench.assignment), 1u);
}

TEST(RangeInterferenceTable, CostsSpillsByWeightAndRows)
{
    CRegisterRangeEntry odd(0, 3);
    odd.weight = 6.0f;
    odd.useLength = 2;
    EXPECT_FLOAT_EQ(odd.GetSpillCost(), 300.0f);
    CRegisterRangeEntry even(0, 4);
    even.weight = 6.0f;
    even.useLength = 2;
    EXPECT_FLOAT_EQ(even.GetSpillCost(), 3.0f);

    CBitVector unspillable;
    ASSERT_TRUE(unspillable.Set(3));
    bool fixed = false;
    EXPECT_FLOAT_EQ(CRangeInterferenceTable::GetSpillCost(even, unspillable, fixed), 3.0f);
    EXPECT_FALSE(fixed);
    CRegisterRangeEntry pinned(3, 1);
    EXPECT_FLOAT_EQ(CRangeInterferenceTable::GetSpillCost(pinned, unspillable, fixed), -1.0f);
    EXPECT_TRUE(fixed);
}

/// Ids stay with their ranges: an absorbed range reads as none, its id is not given again, and what the allocator weighs
/// the ranges by stays with them while the table grows past many more.
TEST(RangeInterferenceTable, RangesKeepTheirIdsAndWeightsWhileTheTableGrows)
{
    constexpr uint32_t REGISTERS = 64;
    CRefPtr<CRangeInterferenceTable> table;
    ASSERT_TRUE(CRangeInterferenceTable::Create(MakePlatform(RENDER_CORE_FAMILY::LOOM_C), REGISTERS, table).Succeeded());
    ASSERT_TRUE(table->AssignRange(0, 2, RANGE_TAG::ORDINARY).Succeeded()); // 0: 0, 1
    ASSERT_TRUE(table->AssignRange(2, 1, RANGE_TAG::ORDINARY).Succeeded()); // 1: 2
    ASSERT_TRUE(table->AssignRange(4, 2, RANGE_TAG::EXTRA).Succeeded());    // 2: 4, 5
    ASSERT_TRUE(table->AssignRange(6, 1, RANGE_TAG::EXTRA).Succeeded());    // 3: 6
    for (uint32_t id = 0; id < 4; ++id)
    {
        CRegisterRangeEntry& range = *table->GetRange(id);
        range.weight = 1.5f + static_cast<float>(id);
        range.useLength = 10 + id;
        range.degree = 20 + id;
        range.bank = static_cast<uint8_t>(id);
    }
    // 1 joins 0 at its second register; 2 widens over 3.
    table->Merge(1, 0, 1);
    ASSERT_TRUE(table->AssignRange(5, 2, RANGE_TAG::EXTRA).Succeeded());
    EXPECT_EQ(table->GetRange(1), nullptr);
    EXPECT_EQ(table->GetRange(3), nullptr);
    EXPECT_EQ(table->OwnerOf(2), 0u);
    EXPECT_EQ(table->OwnerOf(6), 2u);
    for (uint32_t number = 8; number < REGISTERS; ++number)
        ASSERT_TRUE(table->AssignRange(number, 1, RANGE_TAG::ORDINARY).Succeeded());
    ASSERT_EQ(table->GetRangeCount(), 4 + REGISTERS - 8);
    EXPECT_EQ(table->OwnerOf(8), 4u) << "the ids of absorbed ranges are not given again";
    EXPECT_EQ(table->GetRange(1), nullptr);
    EXPECT_EQ(table->GetRange(3), nullptr);
    EXPECT_EQ(table->GetRange(table->GetRangeCount()), nullptr);
    for (const uint32_t id : {0u, 2u})
    {
        SCOPED_TRACE(id);
        const CRegisterRangeEntry& range = *table->GetRange(id);
        EXPECT_FLOAT_EQ(range.weight, 1.5f + static_cast<float>(id));
        EXPECT_EQ(range.useLength, 10 + id);
        EXPECT_EQ(range.degree, 20 + id);
        EXPECT_EQ(range.bank, id);
    }
    EXPECT_EQ(table->GetRange(2)->first, 4u);
    EXPECT_EQ(table->GetRange(2)->count, 3u);
    EXPECT_EQ(table->GetRange(2)->tag, RANGE_TAG::EXTRA);
    const CRegisterRangeEntry& fresh = *table->GetRange(table->GetRangeCount() - 1);
    EXPECT_EQ(fresh.first, REGISTERS - 1);
    EXPECT_EQ(fresh.tag, RANGE_TAG::ORDINARY);
    EXPECT_EQ(fresh.parity, RANGE_PARITY::NONE);
    EXPECT_EQ(fresh.bank, g_cNoBank);
    EXPECT_EQ(fresh.degree, 0u);
    EXPECT_EQ(fresh.useLength, 0u);
    EXPECT_FLOAT_EQ(fresh.weight, 0.0f);
}

TEST(RangeInterferenceTable, WeighsDegreesBySpanAndParity)
{
    SInterferenceBench bench;
    CRangeInterferenceTable& table = *bench.table;
    ASSERT_TRUE(table.AssignRange(0, 2, RANGE_TAG::ORDINARY).Succeeded()); // A: 0, 1
    ASSERT_TRUE(table.AssignRange(2, 1, RANGE_TAG::ORDINARY).Succeeded()); // B: 2
    ASSERT_TRUE(table.AssignRange(3, 1, RANGE_TAG::ORDINARY).Succeeded()); // C: 3
    ASSERT_TRUE(table.SetEdge(0, 2).Succeeded());
    ASSERT_TRUE(table.SetEdge(1, 2).Succeeded());
    ASSERT_TRUE(table.SetEdge(0, 3).Succeeded());
    table.GetRange(0)->parity = RANGE_PARITY::EVEN;
    ASSERT_TRUE(table.Prepare().Succeeded());
    table.ComputeRangeDegrees();
    // B meets both rows of A, at distances -1 and 0: a span of 2. C meets row 0 only: 1. A's parity adds 1 for each.
    EXPECT_EQ(table.GetRange(0)->degree, 5u);
    EXPECT_EQ(table.GetRange(1)->degree, 2u);
    EXPECT_EQ(table.GetRange(2)->degree, 1u);
}

TEST(RangeInterferenceTable, SpillsWhatStandsInTheWayOfAFixedRange)
{
    SInterferenceBench bench;
    bench.SingleRanges();
    CRangeInterferenceTable& table = *bench.table;
    ASSERT_TRUE(table.SetEdge(0, 1).Succeeded());
    ASSERT_TRUE(table.SetEdge(0, 2).Succeeded());
    bench.assignment[1] = 0;
    bench.assignment[2] = 1;
    CBitVector unspillable;
    ASSERT_TRUE(unspillable.Set(0) && unspillable.Set(1));
    CBitVector spillSet;
    CSparseIndexSet pinned;
    bool spilled = false;
    // Position 0 holds an unspillable range, position 1 a spillable one.
    ASSERT_TRUE(
        table.ResolveBySpilling(false, *table.GetRange(0), 2, 1, 77, pinned, unspillable, bench.assignment, spillSet, spilled)
            .Succeeded());
    EXPECT_TRUE(spilled);
    EXPECT_EQ(bench.assignment[0], 1u);
    EXPECT_EQ(bench.assignment[2], 77u);
    EXPECT_TRUE(spillSet.Test(2));
    EXPECT_FALSE(spillSet.Test(0));
}

TEST(RangeInterferenceTable, AFixedRangeThatMeetsFixedRangesEverywhereMakesRoomForTheNextAttempt)
{
    SInterferenceBench bench;
    bench.SingleRanges();
    CRangeInterferenceTable& table = *bench.table;
    for (const uint32_t neighbour : {1u, 2u, 3u, 4u, 6u})
        ASSERT_TRUE(table.SetEdge(0, neighbour).Succeeded());
    // Position 0 holds a pinned range beside a spillable one, position 1 a fixed range beside a spillable one, position 2
    // a fixed range alone: only at position 1 does a spill leave the place to fixed ranges that can move.
    bench.assignment[1] = 0;
    bench.assignment[6] = 0;
    bench.assignment[2] = 1;
    bench.assignment[3] = 1;
    bench.assignment[4] = 2;
    CBitVector unspillable;
    ASSERT_TRUE(unspillable.Set(0) && unspillable.Set(1) && unspillable.Set(2) && unspillable.Set(4));
    CSparseIndexSet pinned;
    ASSERT_TRUE(pinned.Resize(8) && pinned.Insert(1));
    CBitVector spillSet;
    bool spilled = false;
    ASSERT_TRUE(
        table.ResolveBySpilling(false, *table.GetRange(0), 3, 1, 77, pinned, unspillable, bench.assignment, spillSet, spilled)
            .Succeeded());
    EXPECT_TRUE(spilled);
    EXPECT_TRUE(spillSet.Test(3));
    EXPECT_EQ(bench.assignment[3], 77u);
    // The fixed range itself stays out of memory and waits, unplaced; the others keep their places.
    EXPECT_FALSE(spillSet.Test(0));
    EXPECT_EQ(bench.assignment[0], UNPLACED);
    for (const uint32_t kept : {1u, 2u, 4u, 6u})
        EXPECT_FALSE(spillSet.Test(kept)) << kept;
    EXPECT_EQ(bench.assignment[6], 0u);
}

TEST(RangeInterferenceTable, MovesWhatStandsInTheWayWhereItCan)
{
    SInterferenceBench bench;
    bench.SingleRanges();
    CRangeInterferenceTable& table = *bench.table;
    ASSERT_TRUE(table.AllocateForbiddenMap(8).Succeeded());
    ASSERT_TRUE(table.SetEdge(0, 1).Succeeded());
    ASSERT_TRUE(table.SetEdge(0, 2).Succeeded());
    ASSERT_TRUE(table.SetEdge(1, 2).Succeeded());
    bench.assignment[1] = 0;
    bench.assignment[2] = 1;
    CBitVector unspillable, spillSet;
    CSparseIndexSet pinned;
    bool spilled = false;
    // Three registers: 0 goes where 1 was, and 1 moves to the free third register.
    ASSERT_TRUE(
        table.ResolveBySpilling(true, *table.GetRange(0), 3, 1, 77, pinned, unspillable, bench.assignment, spillSet, spilled)
            .Succeeded());
    EXPECT_FALSE(spilled);
    EXPECT_EQ(bench.assignment[0], 0u);
    EXPECT_EQ(bench.assignment[1], 2u);
    EXPECT_EQ(bench.assignment[2], 1u);
}

/// The pairs of registers, lower first, that stand in one physical register below `registerCount` and interfere.
std::vector<std::pair<uint32_t, uint32_t>> InterferingRegistersSharingOne(CRangeInterferenceTable& table,
                                                                          const std::vector<uint32_t>& assignment,
                                                                          uint32_t registerCount)
{
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    for (uint32_t first = 0; first < assignment.size(); ++first)
    {
        for (uint32_t second = first + 1; second < assignment.size(); ++second)
        {
            if (assignment[first] < registerCount && assignment[first] == assignment[second] && table.Interferes(first, second))
                pairs.emplace_back(first, second);
        }
    }
    return pairs;
}

/// Where a single register goes when the ranges in its way move: the first position where none of them is pinned, no two
/// of them interfere and each finds room, with the register there, as a tentative pick gives it.
uint32_t ExpectedPlaceByMoving(CRangeInterferenceTable& table, uint32_t registerCount, const CSparseIndexSet& pinned,
                               std::vector<uint32_t> assignment, std::vector<uint32_t>& moved)
{
    for (uint32_t position = 0; position < registerCount; ++position)
    {
        std::vector<uint32_t> inTheWay;
        for (const uint32_t neighbour : table.Row(0))
        {
            if (assignment[neighbour] == position)
                inTheWay.push_back(neighbour);
        }
        bool movable = true;
        for (uint32_t later = 0; later < inTheWay.size(); ++later)
        {
            movable = movable && !pinned.Contains(inTheWay[later]);
            for (uint32_t earlier = 0; earlier < later; ++earlier)
                movable = movable && !table.RangesInterfere(*table.GetRange(inTheWay[later]), *table.GetRange(inTheWay[earlier]));
        }
        if (!movable)
            continue;
        assignment[0] = position;
        moved = assignment;
        bool allMoved = true;
        for (const uint32_t occupant : inTheWay)
        {
            moved[occupant] = table.PickRegister(*table.GetRange(occupant), registerCount, 1, true, 0, true, assignment);
            allMoved = allMoved && moved[occupant] != registerCount;
        }
        if (allMoved)
            return position;
        assignment[0] = registerCount;
    }
    return registerCount;
}

TEST(RangeInterferenceTable, MovingWhatStandsInTheWayGivesTheTentativePicksWhateverTheRowsHold)
{
    // Long rows, with a few ranges at each position, and short rows, with many there.
    struct SShape
    {
        uint32_t registers;
        double density;
        uint32_t placed;
    };
    for (const SShape shape : {SShape{600, 0.2, 40}, SShape{900, 0.004, 400}})
    {
        for (uint32_t seed = 1; seed <= 12; ++seed)
        {
            constexpr uint32_t REGISTER_COUNT = 16;
            std::mt19937 random(seed);
            CRefPtr<CRangeInterferenceTable> table;
            ASSERT_TRUE(
                CRangeInterferenceTable::Create(MakePlatform(RENDER_CORE_FAMILY::LOOM_C), shape.registers, table).Succeeded());
            for (uint32_t number = 0; number < shape.registers; ++number)
            {
                ASSERT_TRUE(table->AssignRange(number, 1, RANGE_TAG::ORDINARY).Succeeded());
                table->GetRange(number)->bank = random() % 2;
            }
            std::vector<uint32_t> assignment(shape.registers, REGISTER_COUNT);
            std::bernoulli_distribution edge(shape.density);
            CSparseIndexSet pinned;
            ASSERT_TRUE(pinned.Resize(shape.registers));
            for (uint32_t number = 1; number <= shape.placed; ++number)
            {
                assignment[number] = random() % REGISTER_COUNT;
                ASSERT_TRUE(table->SetEdge(0, number).Succeeded());
                if (random() % 40 == 0)
                {
                    ASSERT_TRUE(pinned.Insert(number));
                }
            }
            for (uint32_t first = 1; first < shape.registers; ++first)
            {
                for (uint32_t second = first + 1; second < shape.registers; ++second)
                {
                    if (edge(random))
                    {
                        ASSERT_TRUE(table->SetEdge(first, second).Succeeded());
                    }
                }
            }
            ASSERT_TRUE(table->Prepare().Succeeded());
            ASSERT_TRUE(table->AllocateForbiddenMap(REGISTER_COUNT).Succeeded());

            std::vector<uint32_t> expected;
            const uint32_t position = ExpectedPlaceByMoving(*table, REGISTER_COUNT, pinned, assignment, expected);
            CBitVector unspillable, spillSet;
            bool spilled = false;
            ASSERT_TRUE(table
                            ->ResolveBySpilling(true, *table->GetRange(0), REGISTER_COUNT, 1, 77, pinned, unspillable, assignment,
                                                spillSet, spilled)
                            .Succeeded());
            if (position == REGISTER_COUNT)
            {
                EXPECT_TRUE(spilled) << "seed " << seed;
                continue;
            }
            EXPECT_FALSE(spilled) << "seed " << seed;
            EXPECT_EQ(assignment, expected) << "seed " << seed;
        }
    }
}

/// Where the range of registers 0 up to `rows` goes when the ranges in its way move, as the placement by moving is asked to
/// place it: the first position where none of those ranges is pinned, no two of them interfere and each finds room as a
/// tentative pick gives it, in turn until one finds none. `moved` is the assignment then; `registerCount` when there is no
/// such position. The ranges in the way are those that stood there at first.
uint32_t ExpectedPlaceRangeByMoving(CRangeInterferenceTable& table, uint32_t rows, uint32_t registerCount,
                                    const CSparseIndexSet& pinned, std::vector<uint32_t> assignment, std::vector<uint32_t>& moved)
{
    const std::vector<uint32_t> original = assignment;
    for (uint32_t position = 0; position + rows <= registerCount; ++position)
    {
        std::vector<uint32_t> inTheWay;
        for (uint32_t row = 0; row < rows; ++row)
        {
            for (const uint32_t neighbour : table.Row(row))
            {
                const uint32_t owner = table.OwnerOf(neighbour);
                if (original[neighbour] < registerCount && original[neighbour] == position + row &&
                    std::find(inTheWay.begin(), inTheWay.end(), owner) == inTheWay.end())
                    inTheWay.push_back(owner);
            }
        }
        bool movable = true;
        for (uint32_t later = 0; later < inTheWay.size(); ++later)
        {
            movable = movable && !pinned.Contains(inTheWay[later]);
            for (uint32_t earlier = 0; earlier < later; ++earlier)
                movable = movable && !table.RangesInterfere(*table.GetRange(inTheWay[later]), *table.GetRange(inTheWay[earlier]));
        }
        if (!movable)
            continue;
        for (uint32_t row = 0; row < rows; ++row)
            assignment[row] = position + row;
        moved = assignment;
        bool allMoved = true;
        for (const uint32_t id : inTheWay)
        {
            const CRegisterRangeEntry& occupant = *table.GetRange(id);
            const uint32_t pick = table.PickRegister(occupant, registerCount, 1, true, 0, true, assignment);
            allMoved = pick != registerCount;
            if (!allMoved)
                break;
            for (uint32_t row = 0; row < occupant.count; ++row)
                moved[occupant.first + row] = pick + row;
        }
        if (allMoved)
            return position;
        for (uint32_t row = 0; row < rows; ++row)
            assignment[row] = registerCount;
    }
    return registerCount;
}

TEST(RangeInterferenceTable, MovingRangesOfManyRowsGivesTheTentativePicksAtEveryPositionTheyAreInTheWay)
{
    // Ranges of one to four rows, each in the way of the placed range at as many positions as it has rows: with long rows,
    // found in the groups of placed registers, and with short ones, walked. In the scattered shapes, some ranges have their
    // registers standing apart, which stay where they stand unless they move.
    struct SShape
    {
        uint32_t registers;
        double density;
        uint32_t placed;
        bool scattered;
    };
    constexpr uint32_t REGISTER_COUNT = 16;
    uint32_t placements = 0;
    uint32_t spills = 0;
    uint64_t moveTests = 0;
    uint32_t scatteredRanges = 0;
    for (const SShape shape :
         {SShape{600, 0.2, 24, false}, SShape{900, 0.004, 160, false}, SShape{600, 0.2, 24, true}, SShape{900, 0.004, 160, true}})
    {
        for (const uint32_t rows : {1u, 2u})
        {
            for (uint32_t seed = 1; seed <= 12; ++seed)
            {
                std::mt19937 random(seed);
                CRefPtr<CRangeInterferenceTable> table;
                ASSERT_TRUE(CRangeInterferenceTable::Create(MakePlatform(RENDER_CORE_FAMILY::LOOM_C), shape.registers, table)
                                .Succeeded());
                ASSERT_TRUE(table->AssignRange(0, static_cast<uint8_t>(rows), RANGE_TAG::ORDINARY).Succeeded());
                std::vector<uint32_t> assignment(shape.registers, REGISTER_COUNT);
                CSparseIndexSet pinned;
                ASSERT_TRUE(pinned.Resize(shape.registers));
                uint32_t placedRanges = 0;
                for (uint32_t first = rows; first < shape.registers;)
                {
                    const uint32_t count = std::min<uint32_t>(1 + random() % 4, shape.registers - first);
                    ASSERT_TRUE(table->AssignRange(first, static_cast<uint8_t>(count), RANGE_TAG::ORDINARY).Succeeded());
                    table->GetRange(table->OwnerOf(first))->bank = random() % 2;
                    if (placedRanges < shape.placed)
                    {
                        ++placedRanges;
                        const uint32_t position = random() % (REGISTER_COUNT - count + 1);
                        const bool apart = shape.scattered && count > 1 && random() % 3 == 0;
                        scatteredRanges += apart;
                        for (uint32_t row = 0; row < count; ++row)
                        {
                            assignment[first + row] = apart ? random() % REGISTER_COUNT : position + row;
                            if (random() % 2 == 0)
                            {
                                ASSERT_TRUE(table->SetEdge(random() % rows, first + row).Succeeded());
                            }
                        }
                        if (random() % 40 == 0)
                        {
                            ASSERT_TRUE(pinned.Insert(table->OwnerOf(first)));
                        }
                    }
                    first += count;
                }
                std::bernoulli_distribution edge(shape.density);
                for (uint32_t first = rows; first < shape.registers; ++first)
                {
                    for (uint32_t second = first + 1; second < shape.registers; ++second)
                    {
                        if (table->OwnerOf(first) != table->OwnerOf(second) && edge(random))
                        {
                            ASSERT_TRUE(table->SetEdge(first, second).Succeeded());
                        }
                    }
                }
                ASSERT_TRUE(table->Prepare().Succeeded());
                ASSERT_TRUE(table->AllocateForbiddenMap(REGISTER_COUNT).Succeeded());

                std::vector<uint32_t> expected;
                const uint32_t position = ExpectedPlaceRangeByMoving(*table, rows, REGISTER_COUNT, pinned, assignment, expected);
                // Whatever the outcome, no register comes to share a physical register with one it interferes with. The
                // registers are placed at random, so some may share one already.
                const std::vector<std::pair<uint32_t, uint32_t>> sharedBefore =
                    InterferingRegistersSharingOne(*table, assignment, REGISTER_COUNT);
                CBitVector unspillable, spillSet;
                bool spilled = false;
                ASSERT_TRUE(table
                                ->ResolveBySpilling(true, *table->GetRange(0), REGISTER_COUNT, 1, 77, pinned, unspillable,
                                                    assignment, spillSet, spilled)
                                .Succeeded());
                for (const std::pair<uint32_t, uint32_t>& pair :
                     InterferingRegistersSharingOne(*table, assignment, REGISTER_COUNT))
                {
                    EXPECT_TRUE(std::find(sharedBefore.begin(), sharedBefore.end(), pair) != sharedBefore.end())
                        << "rows " << rows << ", seed " << seed << ": registers " << pair.first << " and " << pair.second;
                }
                moveTests += table->GetMoveTests();
                if (position == REGISTER_COUNT)
                {
                    ++spills;
                    EXPECT_TRUE(spilled) << "rows " << rows << ", seed " << seed;
                    continue;
                }
                ++placements;
                EXPECT_FALSE(spilled) << "rows " << rows << ", seed " << seed;
                EXPECT_EQ(assignment, expected) << "rows " << rows << ", seed " << seed;
            }
        }
    }
    // The tables reach both outcomes, and the groups.
    EXPECT_GT(placements, 0u);
    EXPECT_GT(spills, 0u);
    EXPECT_GT(moveTests, 0u);
    EXPECT_GT(scatteredRanges, 0u);
}

TEST(RangeInterferenceTable, AMovedRangeInTheWayOfManyTestsOnlyThePositionsItsSearchReaches)
{
    // Register 0 finds a pinned register in its way at every position but 5, where register 1 stands. Register 1 interferes
    // with all that stand in physical register 0 and with nothing in the others, so its move ends at position 1 and the
    // registers that stand in positions 2 to 15 need no test.
    constexpr uint32_t REGISTER_COUNT = 16;
    constexpr uint32_t PER_POSITION = 100;
    constexpr uint32_t FIRST_PLACED = 2;
    constexpr uint32_t REGISTERS = FIRST_PLACED + REGISTER_COUNT * PER_POSITION;
    CRefPtr<CRangeInterferenceTable> table;
    ASSERT_TRUE(CRangeInterferenceTable::Create(MakePlatform(RENDER_CORE_FAMILY::LOOM_C), REGISTERS, table).Succeeded());
    for (uint32_t number = 0; number < REGISTERS; ++number)
    {
        ASSERT_TRUE(table->AssignRange(number, 1, RANGE_TAG::ORDINARY).Succeeded());
    }
    std::vector<uint32_t> assignment(REGISTERS, REGISTER_COUNT);
    assignment[1] = 5;
    ASSERT_TRUE(table->SetEdge(0, 1).Succeeded());
    CSparseIndexSet pinned;
    ASSERT_TRUE(pinned.Resize(REGISTERS));
    for (uint32_t number = FIRST_PLACED; number < REGISTERS; ++number)
    {
        const uint32_t physical = (number - FIRST_PLACED) % REGISTER_COUNT;
        assignment[number] = physical;
        if (physical == 0)
        {
            ASSERT_TRUE(table->SetEdge(1, number).Succeeded());
        }
        if (number - FIRST_PLACED < REGISTER_COUNT && physical != 5)
        {
            ASSERT_TRUE(table->SetEdge(0, number).Succeeded());
            ASSERT_TRUE(pinned.Insert(number));
        }
    }
    ASSERT_TRUE(table->Prepare().Succeeded());
    ASSERT_TRUE(table->AllocateForbiddenMap(REGISTER_COUNT).Succeeded());

    CBitVector unspillable, spillSet;
    bool spilled = false;
    ASSERT_TRUE(table
                    ->ResolveBySpilling(true, *table->GetRange(0), REGISTER_COUNT, 1, 77, pinned, unspillable, assignment,
                                        spillSet, spilled)
                    .Succeeded());
    EXPECT_FALSE(spilled);
    EXPECT_EQ(assignment[0], 5u);
    EXPECT_EQ(assignment[1], 1u);
    // One test finds position 0 taken; those standing in position 1 are all tested to find it free.
    EXPECT_LE(table->GetMoveTests(), PER_POSITION + 1);
}

TEST(RangeInterferenceTable, ARangeOfManyRowsInTheWayAtManyPositionsHasThePlacedRegistersTestedOnce)
{
    // The range of registers 1 to 8 stands in positions 0 to 7, in the way of register 0 at each of them; its rows
    // interfere with every register that stands in positions 8 to 15, so it finds no room at any of them and register 0
    // goes to position 8, where nothing stands. Each of the eight searches for its room meets the same placed registers:
    // those are tested in the first search only.
    constexpr uint32_t REGISTER_COUNT = 16;
    constexpr uint32_t ROWS = 8;
    constexpr uint32_t PER_POSITION = 50;
    constexpr uint32_t FIRST_PLACED = 1 + ROWS;
    constexpr uint32_t REGISTERS = FIRST_PLACED + (REGISTER_COUNT - ROWS) * PER_POSITION;
    CRefPtr<CRangeInterferenceTable> table;
    ASSERT_TRUE(CRangeInterferenceTable::Create(MakePlatform(RENDER_CORE_FAMILY::LOOM_C), REGISTERS, table).Succeeded());
    ASSERT_TRUE(table->AssignRange(0, 1, RANGE_TAG::ORDINARY).Succeeded());
    ASSERT_TRUE(table->AssignRange(1, ROWS, RANGE_TAG::ORDINARY).Succeeded());
    std::vector<uint32_t> assignment(REGISTERS, REGISTER_COUNT);
    for (uint32_t row = 0; row < ROWS; ++row)
    {
        assignment[1 + row] = row;
        ASSERT_TRUE(table->SetEdge(0, 1 + row).Succeeded());
    }
    for (uint32_t number = FIRST_PLACED; number < REGISTERS; ++number)
    {
        ASSERT_TRUE(table->AssignRange(number, 1, RANGE_TAG::ORDINARY).Succeeded());
        assignment[number] = ROWS + (number - FIRST_PLACED) % (REGISTER_COUNT - ROWS);
        for (uint32_t row = 0; row < ROWS; ++row)
        {
            ASSERT_TRUE(table->SetEdge(1 + row, number).Succeeded());
        }
    }
    ASSERT_TRUE(table->Prepare().Succeeded());
    ASSERT_TRUE(table->AllocateForbiddenMap(REGISTER_COUNT).Succeeded());

    CBitVector unspillable, spillSet;
    CSparseIndexSet pinned;
    ASSERT_TRUE(pinned.Resize(table->GetRangeCount()));
    bool spilled = false;
    ASSERT_TRUE(table
                    ->ResolveBySpilling(true, *table->GetRange(0), REGISTER_COUNT, 1, 77, pinned, unspillable, assignment,
                                        spillSet, spilled)
                    .Succeeded());
    EXPECT_FALSE(spilled);
    EXPECT_EQ(assignment[0], ROWS);
    for (uint32_t row = 0; row < ROWS; ++row)
        EXPECT_EQ(assignment[1 + row], row);
    // One search: the range's own registers at every position it could take, and one placed register at each of those
    // that reach position 8.
    constexpr uint32_t ONE_SEARCH = ROWS * (ROWS + 1) / 2 + ROWS;
    EXPECT_LE(table->GetMoveTests(), ONE_SEARCH);
}

TEST(RangeInterferenceTable, ARangeOfMoreRowsThanRegistersInTheWayKeepsItsRegistersWhereTheyStood)
{
    // Register 0 finds registers 1 and 2 in its way at position 0, and register 11 at position 1. Register 1 moves to
    // position 2, found in the groups of placed registers. The range of registers 2 to 10 stands apart and has more rows
    // than there are registers: its search finds no room, and its registers stay where they stood, register 4 nowhere.
    // Register 11 interferes with register 1 and with register 4, so it goes to position 2 when register 0 takes
    // position 1: register 4 is not in its way there.
    constexpr uint32_t REGISTER_COUNT = 8;
    constexpr uint32_t WIDE_FIRST = 2;
    constexpr uint32_t WIDE_ROWS = REGISTER_COUNT + 1;
    constexpr uint32_t LATE = WIDE_FIRST + WIDE_ROWS;
    constexpr uint32_t FIRST_UNPLACED = LATE + 1;
    // Enough neighbours, none of them placed, that registers 1 and 11 are found in the groups.
    constexpr uint32_t UNPLACED_NEIGHBOURS = 2 * CInterferenceMatrix::MAX_LISTED;
    constexpr uint32_t REGISTERS = FIRST_UNPLACED + UNPLACED_NEIGHBOURS;
    CRefPtr<CRangeInterferenceTable> table;
    ASSERT_TRUE(CRangeInterferenceTable::Create(MakePlatform(RENDER_CORE_FAMILY::LOOM_C), REGISTERS, table).Succeeded());
    for (uint32_t number = 0; number < REGISTERS; number = number == WIDE_FIRST ? LATE : number + 1)
    {
        const uint32_t rows = number == WIDE_FIRST ? WIDE_ROWS : 1;
        ASSERT_TRUE(table->AssignRange(number, static_cast<uint8_t>(rows), RANGE_TAG::ORDINARY).Succeeded());
    }
    std::vector<uint32_t> assignment(REGISTERS, REGISTER_COUNT);
    assignment[1] = 0;
    assignment[WIDE_FIRST] = 0;
    assignment[WIDE_FIRST + 1] = 3;
    assignment[LATE] = 1;
    for (const auto& [first, second] : std::initializer_list<std::pair<uint32_t, uint32_t>>{
             {0, 1}, {0, WIDE_FIRST}, {0, LATE}, {LATE, 1}, {LATE, WIDE_FIRST + 2}})
    {
        ASSERT_TRUE(table->SetEdge(first, second).Succeeded());
    }
    for (uint32_t number = FIRST_UNPLACED; number < REGISTERS; ++number)
    {
        ASSERT_TRUE(table->SetEdge(1, number).Succeeded());
        ASSERT_TRUE(table->SetEdge(LATE, number).Succeeded());
    }
    ASSERT_TRUE(table->Prepare().Succeeded());
    ASSERT_TRUE(table->AllocateForbiddenMap(REGISTER_COUNT).Succeeded());

    CBitVector unspillable, spillSet;
    CSparseIndexSet pinned;
    ASSERT_TRUE(pinned.Resize(table->GetRangeCount()));
    bool spilled = false;
    ASSERT_TRUE(table
                    ->ResolveBySpilling(true, *table->GetRange(0), REGISTER_COUNT, 1, 77, pinned, unspillable, assignment,
                                        spillSet, spilled)
                    .Succeeded());
    EXPECT_FALSE(spilled);
    EXPECT_EQ(assignment[0], 1u);
    EXPECT_EQ(assignment[WIDE_FIRST], 0u);
    EXPECT_EQ(assignment[WIDE_FIRST + 1], 3u);
    EXPECT_EQ(assignment[WIDE_FIRST + 2], REGISTER_COUNT);
    EXPECT_EQ(assignment[LATE], 2u);
}

TEST(RangeInterferenceTable, ARangeWhoseRegistersStandApartFindingNoRoomLeavesWhatWasLearntOfThePlacedRegisters)
{
    // Register 0 finds the range of registers 1 to 3 and register 6 in its way at position 0, the range of registers 4
    // and 5 at position 1 and the first range again at position 2. At position 0 the first range, found in the groups of
    // placed registers, learns that position 1 is free of them; register 6 then finds no room. At position 1 the second
    // range, whose registers stand apart, finds none either, and its registers stay where they stood: register 5 in
    // position 5, out of the way of register 2. At position 2 the first range goes to position 1, as learnt.
    constexpr uint32_t REGISTER_COUNT = 8;
    constexpr uint32_t WIDE = 1;
    constexpr uint32_t APART = 4;
    constexpr uint32_t BLOCKED = 6;
    constexpr uint32_t FIRST_FILLER = 7;
    constexpr uint32_t FIRST_UNPLACED = FIRST_FILLER + REGISTER_COUNT - 1;
    // Enough neighbours, none of them placed, that the first range is found in the groups.
    constexpr uint32_t UNPLACED_NEIGHBOURS = 4 * CInterferenceMatrix::MAX_LISTED;
    constexpr uint32_t REGISTERS = FIRST_UNPLACED + UNPLACED_NEIGHBOURS;
    CRefPtr<CRangeInterferenceTable> table;
    ASSERT_TRUE(CRangeInterferenceTable::Create(MakePlatform(RENDER_CORE_FAMILY::LOOM_C), REGISTERS, table).Succeeded());
    std::vector<uint32_t> assignment(REGISTERS, REGISTER_COUNT);
    for (uint32_t number = 0; number < REGISTERS;)
    {
        const uint32_t rows = number == WIDE ? 3 : number == APART ? 2 : 1;
        ASSERT_TRUE(table->AssignRange(number, static_cast<uint8_t>(rows), RANGE_TAG::ORDINARY).Succeeded());
        number += rows;
    }
    for (uint32_t row = 0; row < 3; ++row)
        assignment[WIDE + row] = row;
    assignment[APART] = 1;
    assignment[APART + 1] = 5;
    assignment[BLOCKED] = 0;
    // The fillers stand in positions 1 to 7: register 6 meets all of them, the first row of the second range those from
    // position 2 on.
    for (uint32_t position = 1; position < REGISTER_COUNT; ++position)
    {
        const uint32_t filler = FIRST_FILLER + position - 1;
        assignment[filler] = position;
        ASSERT_TRUE(table->SetEdge(BLOCKED, filler).Succeeded());
        if (position >= 2)
        {
            ASSERT_TRUE(table->SetEdge(APART, filler).Succeeded());
        }
    }
    for (const auto& [first, second] : std::initializer_list<std::pair<uint32_t, uint32_t>>{
             {0, WIDE}, {0, WIDE + 2}, {0, APART}, {0, BLOCKED}, {APART, BLOCKED}, {WIDE + 1, APART + 1}})
    {
        ASSERT_TRUE(table->SetEdge(first, second).Succeeded());
    }
    for (uint32_t number = FIRST_UNPLACED; number < REGISTERS; ++number)
    {
        ASSERT_TRUE(table->SetEdge(WIDE, number).Succeeded());
    }
    ASSERT_TRUE(table->Prepare().Succeeded());
    ASSERT_TRUE(table->AllocateForbiddenMap(REGISTER_COUNT).Succeeded());

    CBitVector unspillable, spillSet;
    CSparseIndexSet pinned;
    ASSERT_TRUE(pinned.Resize(table->GetRangeCount()));
    bool spilled = false;
    ASSERT_TRUE(table
                    ->ResolveBySpilling(true, *table->GetRange(0), REGISTER_COUNT, 1, 77, pinned, unspillable, assignment,
                                        spillSet, spilled)
                    .Succeeded());
    EXPECT_FALSE(spilled);
    EXPECT_EQ(assignment[0], 2u);
    EXPECT_EQ(assignment[APART], 1u);
    EXPECT_EQ(assignment[APART + 1], 5u);
    for (uint32_t row = 0; row < 3; ++row)
        EXPECT_EQ(assignment[WIDE + row], 1 + row);
}

TEST(RangeInterferenceTable, ARangeWhoseRegistersStandApartKeepsThemWhenItIsNotMoved)
{
    // Register 0 finds room nowhere among four registers: the range of registers 1 and 2 stands in its way at position 0,
    // with its rows in physical registers 0 and 3, and pinned registers at 1, 2 and 3. The range finds no room of its own
    // either, or finds it and the register that shares position 0 with it finds none, so nothing moves: its second row
    // stays in 3, and not in 1, where register 3, which interferes with it, stands. Both ways of moving are tried: one
    // where register 0 may go to memory, and one where nothing may.
    constexpr uint32_t REGISTER_COUNT = 4;
    constexpr uint32_t PLACED = 0;
    constexpr uint32_t APART = 1;
    constexpr uint32_t BESIDE = 3;
    constexpr uint32_t PINNED[] = {4, 5, 6};
    constexpr uint32_t SHARER = 7;
    constexpr uint32_t REGISTERS = 8;
    for (const bool mayGoToMemory : {true, false})
    {
        for (const bool findsRoom : {false, true})
        {
            CRefPtr<CRangeInterferenceTable> table;
            ASSERT_TRUE(CRangeInterferenceTable::Create(MakePlatform(RENDER_CORE_FAMILY::LOOM_C), REGISTERS, table).Succeeded());
            for (uint32_t number = 0; number < REGISTERS; number += number == APART ? 2 : 1)
            {
                ASSERT_TRUE(table->AssignRange(number, number == APART ? 2 : 1, RANGE_TAG::ORDINARY).Succeeded());
                CRegisterRangeEntry& range = *table->GetRange(table->OwnerOf(number));
                range.weight = number == PLACED ? 1.0f : 10.0f;
                range.useLength = 1;
            }
            std::vector<uint32_t> assignment(REGISTERS, REGISTER_COUNT);
            assignment[APART] = 0;
            assignment[APART + 1] = 3;
            assignment[BESIDE] = 1;
            std::vector<std::pair<uint32_t, uint32_t>> edges = {{PLACED, APART}, {APART + 1, BESIDE}, {APART, PINNED[0]}};
            CSparseIndexSet pinned;
            ASSERT_TRUE(pinned.Resize(REGISTERS));
            for (uint32_t position = 1; position < REGISTER_COUNT; ++position)
            {
                const uint32_t number = PINNED[position - 1];
                assignment[number] = position;
                edges.emplace_back(PLACED, number);
                ASSERT_TRUE(pinned.Insert(table->OwnerOf(number)));
            }
            // With room at positions 2 and 3, the register sharing position 0 meets everything there is.
            if (findsRoom)
            {
                assignment[SHARER] = 0;
                edges.emplace_back(PLACED, SHARER);
                for (const uint32_t number : PINNED)
                    edges.emplace_back(SHARER, number);
            }
            else
            {
                edges.emplace_back(APART, PINNED[1]);
            }
            for (const auto& [first, second] : edges)
            {
                ASSERT_TRUE(table->SetEdge(first, second).Succeeded());
            }
            ASSERT_TRUE(table->Prepare().Succeeded());
            ASSERT_TRUE(table->AllocateForbiddenMap(REGISTER_COUNT).Succeeded());

            CBitVector unspillable, spillSet;
            for (uint32_t number = 0; !mayGoToMemory && number < REGISTERS; ++number)
            {
                ASSERT_TRUE(unspillable.Set(number));
            }
            bool spilled = false;
            ASSERT_TRUE(table
                            ->ResolveBySpilling(mayGoToMemory, *table->GetRange(0), REGISTER_COUNT, 1, 77, pinned, unspillable,
                                                assignment, spillSet, spilled)
                            .Succeeded());
            const std::string what = std::string(mayGoToMemory ? "moving" : "moving in turn") +
                                     (findsRoom ? ", the range finds room" : ", the range finds none");
            EXPECT_TRUE(spillSet.Test(PLACED)) << what;
            EXPECT_EQ(assignment[APART], 0u) << what;
            EXPECT_EQ(assignment[APART + 1], 3u) << what;
            for (const auto& [first, second] : InterferingRegistersSharingOne(*table, assignment, REGISTER_COUNT))
                ADD_FAILURE() << what << ": registers " << first << " and " << second << " share " << assignment[first];
        }
    }
}

/// A range of two rows that may not go to memory, in registers 0 and 1, and single registers 2 to 7 around it, all of which
/// may not go either; `places` puts some of the singles in physical registers, `edges` says which registers interfere
/// (besides each register in `inTheWay` with both rows of the range) and the range of `pinnedRegister` keeps its place.
struct SInTurnCase
{
    const char* what;
    uint32_t registerCount;
    std::vector<std::pair<uint32_t, uint32_t>> places;
    std::vector<uint32_t> inTheWay;
    std::vector<std::pair<uint32_t, uint32_t>> edges;
    uint32_t pinnedRegister;
    /// Where the range goes, or UNPLACED when it is given up to the spill set; and where the singles are then.
    uint32_t expectedFirst;
    std::vector<std::pair<uint32_t, uint32_t>> expectedPlaces;
};

constexpr uint32_t NO_PIN = 99;

const std::vector<SInTurnCase>& InTurnCases()
{
    static const std::vector<SInTurnCase> cases = {
        // r2 in position 1 and r3 in 3 leave no two free registers side by side; r2 moves to 2 and the range takes 0 and 1.
        {"a range fits once one of two fixed ranges moves", 4, {{2, 1}, {3, 3}}, {2, 3}, {{2, 3}}, NO_PIN, 0, {{2, 2}, {3, 3}}},
        // Four registers, and the range and three others that all interfere need five: every window is tried and every
        // move put back.
        {"nothing fits",
         4,
         {{2, 1}, {3, 3}, {4, 2}},
         {2, 3, 4},
         {{2, 3}, {2, 4}, {3, 4}},
         NO_PIN,
         UNPLACED,
         {{2, 1}, {3, 3}, {4, 2}}},
        // At position 0, r2 moves to 2 and then r3 finds no room (r5, pinned, holds 4): r2 goes back to 0, where it stays
        // when the range takes position 2 and r4 moves to 4.
        {"a move is put back when a later one finds no room",
         5,
         {{2, 0}, {3, 1}, {4, 3}, {5, 4}},
         {2, 3, 4},
         {{2, 3}, {2, 4}, {3, 4}, {3, 5}},
         5,
         2,
         {{2, 0}, {3, 1}, {4, 4}, {5, 4}}},
    };
    return cases;
}

/// Resolves the range of the case with no moves of the kind that the first failure of an attempt makes, and checks where
/// everything went; the status of the table's operations.
ErrorCode ResolveInTurnCase(const SInTurnCase& test)
{
    CRefPtr<CRangeInterferenceTable> table;
    TARN_TRY(CRangeInterferenceTable::Create(MakePlatform(RENDER_CORE_FAMILY::LOOM_C), 8, table));
    TARN_TRY(table->AssignRange(0, 2, RANGE_TAG::ORDINARY));
    for (uint32_t number = 2; number < 8; ++number)
        TARN_TRY(table->AssignRange(number, 1, RANGE_TAG::ORDINARY));
    std::vector<std::pair<uint32_t, uint32_t>> edges = test.edges;
    for (const uint32_t register_ : test.inTheWay)
        edges.insert(edges.end(), {{0, register_}, {1, register_}});
    for (const auto& [one, other] : edges)
        TARN_TRY(table->SetEdge(one, other));
    TARN_TRY(table->Prepare());
    TARN_TRY(table->AllocateForbiddenMap(test.registerCount));

    std::array<uint32_t, 8> assignment;
    assignment.fill(UNPLACED);
    for (const auto& [register_, position] : test.places)
        assignment[register_] = position;
    CBitVector unspillable, spillSet;
    for (uint32_t number = 0; number < 8; ++number)
        TARN_TRY_ALLOC(unspillable.Set(number));
    CSparseIndexSet pinned;
    TARN_TRY_ALLOC(pinned.Resize(table->GetRangeCount()));
    if (test.pinnedRegister != NO_PIN)
        TARN_TRY_ALLOC(pinned.Insert(table->OwnerOf(test.pinnedRegister)));
    bool spilled = false;
    TARN_TRY(table->ResolveBySpilling(false, *table->GetRange(0), test.registerCount, 1, 77, pinned, unspillable, assignment,
                                      spillSet, spilled));

    const bool isPlaced = test.expectedFirst != UNPLACED;
    EXPECT_EQ(spilled, !isPlaced);
    EXPECT_EQ(assignment[0], test.expectedFirst);
    EXPECT_EQ(assignment[1], isPlaced ? test.expectedFirst + 1 : UNPLACED);
    EXPECT_EQ(spillSet.Count(), isPlaced ? 0u : 2u) << "only the range itself is given up";
    for (const auto& [register_, position] : test.expectedPlaces)
        EXPECT_EQ(assignment[register_], position) << "r" << register_;
    for (const auto& [one, other] : edges)
    {
        EXPECT_TRUE(assignment[one] >= test.registerCount || assignment[one] != assignment[other])
            << "r" << one << " and r" << other << " interfere and share a register";
    }
    return ErrorCode::Ok();
}

TEST(RangeInterferenceTable, AFixedRangeBlockedEverywhereByFixedRangesMovesThemInTurnOrPutsThemBack)
{
    for (const SInTurnCase& test : InTurnCases())
    {
        SCOPED_TRACE(test.what);
        EXPECT_TRUE(ResolveInTurnCase(test).Succeeded());
    }
}

TEST(RangeInterferenceTable, RefusedAllocationsWhileMovingRangesInTurnGiveOutOfMemoryAndLeakNothing)
{
    for (const SInTurnCase& test : InTurnCases())
    {
        SCOPED_TRACE(test.what);
        TARN::Test::FailEachAllocationInTurn([&] { return ResolveInTurnCase(test); }, 1,
                                             TARN::Test::REFUSAL_REPORT::OUT_OF_MEMORY);
    }
}

TEST(RangeInterferenceTable, RefusedAllocationsGiveOutOfMemoryAndLeakNothing)
{
    TARN::Test::FailEachAllocationInTurn([] {
        CRefPtr<CRangeInterferenceTable> table;
        TARN_TRY(CRangeInterferenceTable::Create(MakePlatform(RENDER_CORE_FAMILY::LOOM_C), 40, table));
        for (uint32_t number = 0; number < 40; ++number)
            TARN_TRY(table->AssignRange(number, 1, RANGE_TAG::ORDINARY));
        TARN_TRY(table->SetEdge(3, 39));
        table->Merge(3, 4, 0);
        TARN_TRY(table->GetStatus());
        TARN_TRY(table->Prepare());
        return table->AllocateForbiddenMap(16);
    });
}

/// Rows that grow into bit sets and rows that stay lists, joined in a run of merges and one by one after it: a refusal at any
/// point of the rows, of their joins or of the run's end is reported, and nothing is leaked.
TEST(RangeInterferenceTable, RefusedAllocationsInARunOfMergesAreReported)
{
    TARN::Test::FailEachAllocationInTurn([] {
        constexpr uint32_t registerCount = 160;
        std::mt19937 random(11);
        const auto pick = [&] { return std::uniform_int_distribution<uint32_t>(0, registerCount - 1)(random); };
        CRefPtr<CRangeInterferenceTable> table;
        TARN_TRY(CRangeInterferenceTable::Create(MakePlatform(RENDER_CORE_FAMILY::LOOM_C), registerCount, table));
        for (uint32_t number = 0; number < registerCount; ++number)
            TARN_TRY(table->AssignRange(number, 1, RANGE_TAG::ORDINARY));
        // The low registers interfere with many others, the high ones with a few.
        for (uint32_t edge = 0; edge < 3000; ++edge)
        {
            const uint32_t one = pick() / (1 + edge % 4);
            const uint32_t other = pick();
            if (one != other)
                TARN_TRY(table->SetEdge(one, other));
        }
        CCopyCoalescer coalescer(*table, 0);
        TARN_TRY(table->BeginMergeRun());
        for (uint32_t copy = 0; copy < 80; ++copy)
        {
            const uint32_t source = pick();
            [[maybe_unused]] const uint32_t joined = coalescer.TryJoin(source, pick());
        }
        TARN_TRY(table->EndMergeRun());
        for (uint32_t copy = 0; copy < 20; ++copy)
        {
            const uint32_t source = pick();
            [[maybe_unused]] const uint32_t joined = coalescer.TryJoin(source, pick());
        }
        TARN_TRY(table->GetStatus());
        return table->Prepare();
    });
}

} // namespace
} // namespace TARN
