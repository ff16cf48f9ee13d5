/*
 * Checks a register assigner directly, without running a whole allocation. One fixture binds an
 * interval table, a register map, use chains and two block starts into the services from which an
 * assigner is created. The first suite commits intervals to registers, moves them on by position
 * or by block start, and reads back the use counts, the active and inactive lists and the free
 * limits; it also covers spill slots and refused allocations. The second suite places one interval
 * at a time and compares the register found with the expected one. Positions are pairs, compared
 * by position first and then by sub-position.
 */
#include "regalloc/pressure/assigners/register_assigner.h"
#include "regalloc/vec4_maps/vec4_vertex_register_map.h"
#include "tests/support/allocation_failure.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace TARN::Test
{
namespace
{

/// The interval that the assigner makes, or null where it could not.
CLiveInterval* MakeInterval(CRegisterAssigner& assigner, uint32_t width)
{
    // Any failure becomes null, so the kind of error is lost here; the tests that care about the
    // error call CreateInterval themselves.
    CLiveInterval* made = nullptr;
    return assigner.CreateInterval(width, made).Succeeded() ? made : nullptr;
}

/// An assigner over a small interval table, with two blocks starting at positions 0 and 10.
struct SAssignerFixture
{
    // Default member initialisers run before this body, so the services already name the table,
    // the map and the chains when the assigner is created from them.
    explicit SAssignerFixture(uint32_t registerCount = 16, INTERVAL_CLASS registerClass = INTERVAL_CLASS::MAIN,
                              bool roundRobin = false, bool halfSelection = false)
    {
        // Block 1 starts at (10, 0), the position that the block start tests build their ranges
        // around.
        EXPECT_TRUE(blockStarts.Append({0, 0}) && blockStarts.Append({10, 0}));
        const CRegisterAssigner::SSetup setup = {.registerClass = registerClass,
                                                 .registerCount = registerCount,
                                                 .roundRobin = roundRobin,
                                                 .halfSelection = halfSelection};
        EXPECT_TRUE(CRegisterAssigner::Create(services, setup, false, assigner).Succeeded());
    }

    // Sets up an interval under a number chosen by the test. The tests use numbers below 8, for
    // which the table is made, while MakeInterval hands out numbers from 8 on, so the two kinds do
    // not collide.
    CLiveInterval& Interval(uint32_t number, uint32_t width, std::vector<std::pair<SPositionPair, SPositionPair>> ranges)
    {
        CLiveInterval& interval = *table->GetInterval(number);
        interval.virtualRegister = number;
        interval.width = static_cast<uint8_t>(width);
        interval.registerClass = INTERVAL_CLASS::MAIN;
        // Ranges are written in ascending order but each is added in front of the others, so they
        // are walked backwards: for (1, 0) to (3, 0) and (10, 0) to (12, 0), the later one goes in
        // first.
        for (auto range = ranges.rbegin(); range != ranges.rend(); ++range)
            EXPECT_TRUE(table->AddRangeAtFront(interval, range->first, range->second));
        return interval;
    }

    // Lists the active intervals from the head on. A newly committed interval becomes the head, so
    // committing 1 and then 2 reads as 2, 1.
    std::vector<uint32_t> Active() const
    {
        std::vector<uint32_t> numbers;
        for (const CLiveInterval* interval = assigner->GetActiveHead(); interval; interval = interval->activeNext)
            numbers.push_back(interval->virtualRegister);
        return numbers;
    }

    static CRefPtr<CSplitWebTable> MakeTable()
    {
        CRefPtr<CSplitWebTable> made;
        // This 8 must match the base set in MakeMap: the table finds a new interval under the
        // number that the map gives it.
        EXPECT_TRUE(CSplitWebTable::Create(8, made).Succeeded());
        return made;
    }

    CRefPtr<CSplitWebTable> table = MakeTable();
    static CRefPtr<CVec4RegisterMapVertex> MakeMap()
    {
        CRefPtr<CVec4RegisterMapVertex> made;
        EXPECT_TRUE(CreateRegisterMap(made, 1u, 1u, 1u, 1u).Succeeded());
        // The table was made for the registers numbered so far, so the next register the map gives is its next interval.
        if (made)
            made->SetBase(8);
        return made;
    }

    CRefPtr<CVec4RegisterMapVertex> map = MakeMap();
    CRefPtr<CDefUseChains> chains = CDefUseChains::Create(0);
    CArray<SPositionPair> blockStarts;
    // Members are initialised in the order of their declaration, so this must stay below the
    // table, the map and the chains that it dereferences.
    SAssignerServices services = {*table, *map, *chains, blockStarts};
    CRefPtr<CRegisterAssigner> assigner;
};

// Separates two counts: how many intervals hold a register, and how many registers are held at
// all. Only a register's first holder and its last one leaving change the second.
TEST(RegisterAssigner, CountsRegistersNotIntervals)
{
    SAssignerFixture fixture;
    CRegisterAssigner& assigner = *fixture.assigner;
    CLiveInterval& wide = fixture.Interval(1, 2, {{{1, 0}, {5, 0}}});
    CLiveInterval& shared = fixture.Interval(2, 1, {{{1, 0}, {5, 0}}});
    // A width of 2 at register 5 takes 5 and 6, which leaves 14 of the 16 free.
    assigner.CommitRegister(wide, 5);
    EXPECT_EQ(assigner.GetUseCount(5), 1u);
    EXPECT_EQ(assigner.GetUseCount(6), 1u);
    EXPECT_EQ(assigner.GetFreeCount(), 14u);
    // A second interval on register 6 makes it no busier.
    assigner.CommitRegister(shared, 6);
    EXPECT_EQ(assigner.GetUseCount(6), 2u);
    EXPECT_EQ(assigner.GetRegistersInUse(), 2u);
    EXPECT_EQ(fixture.Active(), (std::vector<uint32_t>{2, 1}));
    assigner.Deactivate(wide);
    // Register 5 loses its only holder, while 6 is still held by the shared interval. Only one
    // register comes back, so the free count goes from 14 to 15 and not to 16.
    EXPECT_EQ(assigner.GetUseCount(5), 0u);
    EXPECT_EQ(assigner.GetUseCount(6), 1u);
    EXPECT_EQ(assigner.GetRegistersInUse(), 1u);
    EXPECT_EQ(assigner.GetFreeCount(), 15u);
    assigner.Deactivate(shared);
    EXPECT_EQ(assigner.GetFreeCount(), 16u);
    EXPECT_EQ(assigner.GetActiveCount(), 0u);
    // The peak keeps the highest number of registers held at once, here 5 and 6, and does not fall
    // when they are freed.
    EXPECT_EQ(assigner.GetPeakRegistersInUse(), 2u);
    // Deactivating an interval that is not active changes nothing.
    assigner.Deactivate(shared);
    EXPECT_EQ(assigner.GetActiveCount(), 0u);
    EXPECT_EQ(assigner.GetFreeCount(), 16u);
}

TEST(RegisterAssigner, ExpiresEndedIntervalsAndParksThoseInAHole)
{
    SAssignerFixture fixture;
    CRegisterAssigner& assigner = *fixture.assigner;
    CLiveInterval& ended = fixture.Interval(1, 1, {{{1, 0}, {4, 2}}});
    CLiveInterval& holed = fixture.Interval(2, 1, {{{1, 0}, {3, 0}}, {{10, 0}, {12, 0}}});
    CLiveInterval& linked = fixture.Interval(3, 1, {{{1, 0}, {2, 0}}});
    CLiveInterval& later = fixture.Interval(4, 1, {{{6, 0}, {8, 0}}});
    assigner.CommitRegister(ended, 0);
    assigner.CommitRegister(holed, 1);
    ended.linked = &linked;
    linked.candidate = 7;
    // Register 7, the candidate of the linked interval, starts with the earliest possible limit,
    // so that the check after the expiry can show the limit being lifted.
    assigner.SetFreeUntil(7, {});

    // At the end of its last range it is still active; one sub-position later it is done.
    assigner.ExpireInterval(ended, {4, 2});
    EXPECT_EQ(ended.state, INTERVAL_STATE::ACTIVE);
    assigner.ExpireInterval(ended, {4, 3});
    EXPECT_EQ(ended.state, INTERVAL_STATE::DONE);
    // Ending an interval also gives up the reservation held for the one linked to it: the limit on
    // the linked candidate goes back to unlimited.
    EXPECT_EQ(assigner.GetFreeUntil(7), CRegisterAssigner::FREE_FOR_GOOD);

    // Between its ranges it goes to the inactive list, keeps its register and frees it.
    assigner.ExpireInterval(holed, {5, 0});
    // The state alone does not tell a parked interval from a finished one, as both read DONE.
    // Membership of the inactive list and wasInactive make the difference.
    EXPECT_EQ(holed.state, INTERVAL_STATE::DONE);
    EXPECT_TRUE(holed.wasInactive);
    EXPECT_EQ(assigner.GetInactiveHead(), &holed);
    EXPECT_EQ(assigner.GetUseCount(1), 0u);
    EXPECT_EQ(holed.assigned, 1);
    // Its next range covers the start of block 1: it takes its register again.
    assigner.ResumeInactiveAtBlockStart(1);
    EXPECT_EQ(holed.state, INTERVAL_STATE::ACTIVE);
    EXPECT_EQ(assigner.GetInactiveCount(), 0u);
    EXPECT_EQ(assigner.GetUseCount(1), 1u);
    // Only the resumed interval is listed; the ended one left the active list for good at (4, 3).
    EXPECT_EQ(fixture.Active(), (std::vector<uint32_t>{2}));

    // Placed already, an interval that has not started at the position is in no hole: it keeps its register until it ends.
    assigner.CommitRegister(later, 2);
    assigner.ExpireInterval(later, {5, 0});
    EXPECT_EQ(later.state, INTERVAL_STATE::ACTIVE);
    EXPECT_EQ(assigner.GetUseCount(2), 1u);
    assigner.ExpireInterval(later, {8, 1});
    EXPECT_EQ(later.state, INTERVAL_STATE::DONE);
    EXPECT_EQ(assigner.GetUseCount(2), 0u);
}

TEST(RegisterAssigner, BlockStartsFinishWhatDoesNotReachIntoTheBlock)
{
    SAssignerFixture fixture;
    CRegisterAssigner& assigner = *fixture.assigner;
    // Ends at (9, 0), before block 1 starts at (10, 0), so the block start drops it; the next one
    // runs on to (12, 0) and stays.
    CLiveInterval& before = fixture.Interval(1, 1, {{{1, 0}, {9, 0}}});
    CLiveInterval& across = fixture.Interval(2, 1, {{{1, 0}, {12, 0}}});
    CLiveInterval& parked = fixture.Interval(3, 1, {{{1, 0}, {2, 0}}, {{5, 0}, {10, 0}}});
    assigner.CommitRegister(before, 0);
    assigner.CommitRegister(across, 1);
    assigner.CommitRegister(parked, 2);
    // Position (3, 0) lies in the hole between (2, 0) and (5, 0), so the interval is already
    // parked when the block start is handled and is left to the resume step.
    assigner.ExpireInterval(parked, {3, 0});
    assigner.ExpireActiveAtBlockStart(1);
    EXPECT_EQ(fixture.Active(), (std::vector<uint32_t>{2}));
    // The parked interval ends at the block's start position: it is finished, not resumed.
    assigner.ResumeInactiveAtBlockStart(1);
    EXPECT_EQ(assigner.GetInactiveCount(), 0u);
    EXPECT_EQ(parked.state, INTERVAL_STATE::DONE);
    // The register was freed when the interval was parked. Finishing it from the inactive list
    // must not release the register a second time.
    EXPECT_EQ(assigner.GetUseCount(2), 0u);
}

TEST(RegisterAssigner, MakesItsTablesAndNewIntervals)
{
    // With no registers at all, asking for the limit of register 0 still has an answer: the zero
    // position, which leaves no room for a value.
    SAssignerFixture memory(0, INTERVAL_CLASS::MEMORY);
    EXPECT_EQ(memory.assigner->GetFreeCount(), 0u);
    EXPECT_EQ(memory.assigner->GetFreeUntil(0), SPositionPair{});

    SAssignerFixture fixture(4);
    for (uint32_t number = 0; number < 4; ++number)
        EXPECT_EQ(fixture.assigner->GetFreeUntil(number), CRegisterAssigner::FREE_FOR_GOOD);
    EXPECT_EQ(fixture.assigner->GetRoundRobinUntil(), SPositionPair{});
    CLiveInterval* made = MakeInterval(*fixture.assigner, 2);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->virtualRegister, 8u);
    EXPECT_EQ(fixture.table->GetInterval(8), made);
    // The interval is two registers wide but uses up one number: the map counts one added register
    // and gives 9 next, not 10.
    EXPECT_EQ(fixture.map->GetAddedRegisterCount(), 1u);
    EXPECT_EQ(fixture.map->NewAddedRegister(), 9u);
    EXPECT_EQ(made->width, 2u);
    EXPECT_EQ(made->registerClass, INTERVAL_CLASS::MAIN);
    EXPECT_EQ(made->assigned, CLiveInterval::NO_REGISTER);
    ErrorCode status = ErrorCode::Ok();
    // This assigner evicts nothing to make room, and reports that as no register.
    EXPECT_EQ(fixture.assigner->EvictForInterval(*made, status), CLiveInterval::NO_REGISTER);
}

TEST(RegisterAssigner, SpillSlotsFollowTheScratchLayoutAndAreNeverReused)
{
    SAssignerFixture fixture;
    fixture.map->MemoryLayout().registerBase = 4;
    fixture.map->MemoryLayout().arrayArea = 3;
    fixture.map->SetSpillSlotCount(2);
    CRefPtr<CSpillSlotAssigner> slots;
    ASSERT_TRUE(CSpillSlotAssigner::Create(fixture.services, slots).Succeeded());
    CLiveInterval* wide = MakeInterval(*slots, 2);
    CLiveInterval* empty = MakeInterval(*slots, 0);
    CLiveInterval* single = MakeInterval(*slots, 1);
    ASSERT_TRUE(wide && empty && single);
    // After the seven words of the layout and the two slots taken before; a width of 0 still takes a slot.
    EXPECT_EQ(wide->assigned, 9);
    EXPECT_EQ(empty->assigned, 11);
    EXPECT_EQ(single->assigned, 12);
    // The count includes the two slots taken beforehand: 2 + 2 + 1 + 1 = 6. It leaves out the
    // seven words of the layout.
    EXPECT_EQ(fixture.map->GetSpillSlotCount(), 6u);
    EXPECT_EQ(wide->registerClass, INTERVAL_CLASS::MEMORY);
    EXPECT_EQ(wide->state, INTERVAL_STATE::ACTIVE);
    EXPECT_EQ(slots->GetSlotActiveCount(), 3u);
    EXPECT_EQ(slots->GetSlotActiveHead(), single);
    // Slots are kept on a list of their own, so the ordinary active count stays at zero.
    EXPECT_EQ(slots->GetActiveCount(), 0u);
    // Ending frees no slot for the next interval.
    ASSERT_TRUE(fixture.table->AddRangeAtFront(*empty, {1, 0}, {2, 0}));
    slots->ExpireInterval(*empty, {3, 0});
    EXPECT_EQ(empty->state, INTERVAL_STATE::DONE);
    EXPECT_EQ(slots->GetSlotActiveCount(), 2u);
    // Slot 11 has just ended, yet the next interval gets 7 + 6 = 13.
    EXPECT_EQ(MakeInterval(*slots, 1)->assigned, 13);

    FailEachAllocationInTurn(
        [&] {
            // The new intervals live in the table: a table of the run's own.
            CRefPtr<CSplitWebTable> table;
            TARN_TRY(CSplitWebTable::Create(8, table));
            const SAssignerServices services = {*table, *fixture.map, *fixture.chains, fixture.blockStarts};
            CRefPtr<CSpillSlotAssigner> refused;
            TARN_TRY(CSpillSlotAssigner::Create(services, refused));
            CLiveInterval* made = nullptr;
            TARN_TRY(refused->CreateInterval(1, made));
            return ErrorCode::Ok();
        },
        1, REFUSAL_REPORT::OUT_OF_MEMORY);
}

TEST(RegisterAssigner, RefusedAllocationsAreReported)
{
    SAssignerFixture fixture;
    FailEachAllocationInTurn(
        [&] {
            // Declared inside the lambda, so each attempt starts without an assigner and releases
            // what it made before the next one.
            CRefPtr<CRegisterAssigner> assigner;
            return CRegisterAssigner::Create(fixture.services, {.registerCount = 16, .roundRobin = true}, false, assigner);
        },
        1, REFUSAL_REPORT::OUT_OF_MEMORY);

    // A history that cannot be made leaves an assigner without one.
    uint64_t tables = 0;
    {
        // Counts the allocations of an assigner without a history. The inner scope ends this watch
        // before the next one starts.
        CAllocationWatch watch;
        CRefPtr<CRegisterAssigner> assigner;
        ASSERT_TRUE(CRegisterAssigner::Create(fixture.services, {.registerCount = 16}, false, assigner).Succeeded());
        tables = watch.Attempts();
    }
    CAllocationWatch watch;
    // Lets through exactly as many allocations as the assigner needs without a history, so the
    // first one refused belongs to the history. The count only fits while both calls use the same
    // setup.
    watch.FailAfter(tables);
    CRefPtr<CRegisterAssigner> assigner;
    // Creation still succeeds: the history is optional, and callers must expect GetHistory to
    // return null even when they asked for one.
    ASSERT_TRUE(CRegisterAssigner::Create(fixture.services, {.registerCount = 16}, true, assigner).Succeeded());
    EXPECT_TRUE(watch.HasFailed());
    EXPECT_EQ(assigner->GetHistory(), nullptr);
    watch.StopFailing();
    ASSERT_TRUE(CRegisterAssigner::Create(fixture.services, {.registerCount = 16}, true, assigner).Succeeded());
    EXPECT_NE(assigner->GetHistory(), nullptr);
    ASSERT_TRUE(assigner->RecordInactiveInHistory(1).Succeeded());
    EXPECT_TRUE(assigner->GetHistory()->HasFrame());
}

struct SSearchCase
{
    const char* name;
    uint32_t width;
    HALF_CLASS halfClass;
    uint8_t bankHint;
    /// Prepares the assigner; the interval to place lives over (3, 0) to (8, 0).
    std::function<void(SAssignerFixture&)> setUp;
    // The first register of the run that the search should return, or NO_REGISTER where nothing
    // fits.
    int32_t found;
    bool roundRobin = false;
    bool halfSelection = false;
};

TEST(RegisterSearch, FindsTheFirstRunThatFitsAndRelaxesInTurn)
{
    using enum HALF_CLASS;
    constexpr uint8_t NONE = CLiveInterval::NO_BANK;
    const auto occupy = [](std::vector<uint32_t> numbers) {
        // The numbers are captured by copy because the returned function runs long after occupy
        // has returned.
        return [numbers](SAssignerFixture& fixture) {
            for (const uint32_t number : numbers)
            {
                CLiveInterval& holder = *MakeInterval(*fixture.assigner, 1);
                // Covers the whole life of the value to place, (3, 0) to (8, 0), so a held
                // register is never free for it.
                ASSERT_TRUE(fixture.table->AddRangeAtFront(holder, {0, 0}, {20, 0}));
                fixture.assigner->CommitRegister(holder, int32_t(number));
            }
        };
    };
    const SSearchCase cases[] = {
        {"the first free run of two", 2, ANY, NONE, occupy({0, 3}), 1},
        {"an odd start for the second pair", 1, SECOND_PAIR, NONE, occupy({1}), 3},
        {"an even start for the first pair", 2, FIRST_PAIR, NONE, occupy({0}), 2},
        {"a register reserved before the value ends is passed over", 1, ANY, NONE,
         [](SAssignerFixture& fixture) {
             // The limit equals the end of the value, and a range includes its end, so the
             // register is wanted back one step too early; the next case moves the limit by one
             // sub-position.
             fixture.assigner->SetFreeUntil(0, {8, 0});
         },
         1},
        {"a limit after the value's end serves", 1, ANY, NONE,
         [](SAssignerFixture& fixture) {
             fixture.assigner->SetFreeUntil(0, {8, 1});
         },
         0},
        // Every register is limited: the fallback scan ignores the limits.
        {"the fallback scan", 1, ANY, NONE,
         [](SAssignerFixture& fixture) {
             for (uint32_t number = 0; number < 16; ++number)
                 fixture.assigner->SetFreeUntil(number, {});
         },
         0},
        {"the bank of the hint", 1, ANY, 1, nullptr, 1},
        {"a hint turned to the half class's parity", 1, FIRST_PAIR, 1, occupy({0}), 2},
        // Sixteen registers have no upper half: the search drops the bank.
        {"a bank that no register has", 1, ANY, 2, nullptr, 0},
        {"excluded registers", 1, ANY, NONE, [](SAssignerFixture& fixture) { fixture.assigner->ExcludedMask() |= 0b111; }, 3},
        {"a forbidden start", 2, ANY, NONE, [](SAssignerFixture& fixture) { ASSERT_TRUE(fixture.assigner->Forbidden().Set(0)); },
         1},
        {"a busy range that meets the value", 1, ANY, NONE,
         [](SAssignerFixture& fixture) {
             // Static because the busy list keeps a pointer to the range, which must outlive this
             // function. The range ends at (3, 0), exactly where the value starts, and that
             // already counts as meeting it.
             static SLiveRange busy = {{2, 0}, {3, 0}};
             fixture.assigner->GetBusyRanges(0)->first = &busy;
         },
         1},
        {"a busy range before the value", 1, ANY, NONE,
         [](SAssignerFixture& fixture) {
             // Ends at (2, 9), still before (3, 0): a high sub-position does not carry over into
             // the next position.
             static SLiveRange busy = {{1, 0}, {2, 9}};
             fixture.assigner->GetBusyRanges(0)->first = &busy;
         },
         0},
        {"nothing free", 1, ANY, NONE, occupy({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}),
         CLiveInterval::NO_REGISTER},
        {"a run wider than the file", 17, ANY, NONE, nullptr, CLiveInterval::NO_REGISTER},
        {"round robin from the cursor", 2, ANY, NONE, [](SAssignerFixture& fixture) { fixture.assigner->SetSearchCursor(6); }, 6,
         true},
        // At 15 no run of two fits: the search wraps to the start.
        {"round robin wraps around", 2, ANY, NONE, [](SAssignerFixture& fixture) { fixture.assigner->SetSearchCursor(15); }, 0,
         true},
        // Cursor 2 lies in the lower half and the hint asks for the upper one: start at 8 + 2 - 1.
        {"half selection moves to the hint's half", 1, ANY, 2,
         [](SAssignerFixture& fixture) { fixture.assigner->SetSearchCursor(2); }, 9, true, true},
    };
    for (const SSearchCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        // Every case gets a fixture of its own, so limits, exclusions and cursors do not leak from
        // one case into the next.
        SAssignerFixture fixture(16, INTERVAL_CLASS::MAIN, test.roundRobin, test.halfSelection);
        if (test.setUp)
            test.setUp(fixture);
        CLiveInterval& interval = *MakeInterval(*fixture.assigner, test.width);
        ASSERT_TRUE(fixture.table->AddRangeAtFront(interval, {3, 0}, {8, 0}));
        interval.halfClass = test.halfClass;
        interval.bankHint = test.bankHint;
        ErrorCode status = ErrorCode::Ok();
        const int32_t found = fixture.assigner->SearchFreeRegister(interval, true, true, status);
        EXPECT_EQ(found, test.found);
        EXPECT_TRUE(status.Succeeded());
        if (test.roundRobin && found >= 0)
        {
            // The cursor moves just past the run found, modulo the register count: 6 + 2 gives 8,
            // the wrapped run at 0 gives 2, and 9 + 1 gives 10.
            EXPECT_EQ(fixture.assigner->GetSearchCursor(), (uint32_t(found) + test.width) % 16);
        }
    }
}

TEST(RegisterSearch, TurnsTheBankHintToTheHalfClass)
{
    using enum HALF_CLASS;
    // The half class decides the lowest bit and leaves the other one: 1 becomes 0 for the first
    // pair, 2 becomes 3 for the second. With ANY, 3 stays as it is, but 7 falls back to 0. No hint
    // stays no hint, whatever the half class.
    const struct
    {
        uint8_t hint;
        HALF_CLASS halfClass;
        uint8_t required;
    } cases[] = {{1, FIRST_PAIR, 0}, {0, FIRST_PAIR, 0}, {2, SECOND_PAIR, 3},
                 {3, ANY, 3},        {7, ANY, 0},        {CLiveInterval::NO_BANK, SECOND_PAIR, CLiveInterval::NO_BANK}};
    for (const auto& test : cases)
    {
        CLiveInterval interval;
        interval.bankHint = test.hint;
        interval.halfClass = test.halfClass;
        SRegisterSearch search;
        CRegisterAssigner::PrepareRequiredBank(search, interval);
        EXPECT_EQ(search.requiredBank, test.required) << int(test.hint);
    }
}

// A proposed register is taken as it is or refused; no other register is searched for in its
// place.
TEST(RegisterSearch, TriesAProposedRegister)
{
    SAssignerFixture fixture;
    CRegisterAssigner& assigner = *fixture.assigner;
    assigner.CommitRegister(fixture.Interval(1, 1, {{{0, 0}, {20, 0}}}), 4);
    ASSERT_TRUE(assigner.Forbidden().Set(8));
    // Free limits and exclusions do not count for a proposed register.
    assigner.SetFreeUntil(2, {});
    assigner.ExcludedMask().set(2);
    CLiveInterval& value = *MakeInterval(assigner, 2);
    ASSERT_TRUE(fixture.table->AddRangeAtFront(value, {3, 0}, {8, 0}));
    value.halfClass = HALF_CLASS::FIRST_PAIR;
    // The value needs an even start and two registers. 2 passes despite its limit and exclusion,
    // and 14 just fits with 15. 3 and 15 are odd, 4 is held, 8 is a forbidden start, 16 lies past
    // the file, and -1 is refused rather than used as an index.
    const std::pair<int32_t, int32_t> cases[] = {{2, 2}, {3, -1}, {4, -1}, {8, -1}, {14, 14}, {15, -1}, {16, -1}, {-1, -1}};
    for (const auto& [proposed, expected] : cases)
        EXPECT_EQ(assigner.TryCandidateRegister(value, proposed), expected) << proposed;
}

} // namespace
} // namespace TARN::Test
