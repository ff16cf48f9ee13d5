#include "regalloc/pressure/assigners/register_type_history.h"

#include "ir/lanes/lane_group.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/compiler/test_target.h"
#include "tests/support/ir/test_instruction.h"

#include <gtest/gtest.h>

#include <vector>

namespace TARN::Test
{
namespace
{

/// A definition that writes the lanes given for each of its registers.
class CLaneCodeInstruction final : public CTestInstruction
{
public:
    using CTestInstruction::CTestInstruction;
    CIRInstructionRef Clone() const override { return CloneOf(*this); }
    LANE_GROUP GetExecutionGroupCode(uint32_t, uint32_t part) const override { return codes[part]; }

    std::vector<LANE_GROUP> codes;
};

constexpr LANE_GROUP FIRST = QuarterLanes(0);
constexpr LANE_GROUP SECOND = QuarterLanes(1);

struct SHistoryFixture
{
    SHistoryFixture()
    {
        EXPECT_TRUE(pool.Initialize());
        EXPECT_TRUE(CRegisterTypeHistory::Create(8, *chains, inactiveHead, history).Succeeded());
        intervals.resize(8);
    }

    /// Defines register `number` with one lane code for each of its registers and places its interval at `assigned`.
    CLiveInterval& Define(uint32_t number, std::vector<LANE_GROUP> codes, int32_t assigned)
    {
        CRefPtr<CLaneCodeInstruction> definition;
        EXPECT_TRUE(Initialized(definition, NewInstruction<CLaneCodeInstruction>(pool, IR_OPCODE::MOV_IMM, IR_KIND::ALU, 8u),
                                SOperandCounts{.destinations = 1})
                        .Succeeded());
        definition->SetDestinationRegister(0, number);
        definition->Destination(0).SetRegisterCount(static_cast<uint32_t>(codes.size()));
        definition->codes = std::move(codes);
        EXPECT_TRUE(chains->SetDefinition(number, definition.Get()).Succeeded());
        CLiveInterval& interval = intervals[number];
        interval.virtualRegister = number;
        interval.width = static_cast<uint8_t>(definition->codes.size());
        interval.assigned = assigned;
        definitions.push_back(std::move(definition));
        return interval;
    }

    std::vector<uint32_t> Forbidden() const
    {
        std::vector<uint32_t> forbidden;
        for (uint32_t number = 0; number < 8; ++number)
        {
            if (history->IsForbidden(number))
                forbidden.push_back(number);
        }
        return forbidden;
    }

    ~SHistoryFixture()
    {
        for (uint32_t number = 0; number < intervals.size(); ++number)
            chains->ClearDefinition(number);
    }

    CObjectPool pool;
    CRefPtr<CDefUseChains> chains = CDefUseChains::Create(8);
    CLiveInterval* inactiveHead = nullptr;
    CRefPtr<CRegisterTypeHistory> history;
    std::vector<CLiveInterval> intervals;
    std::vector<CRefPtr<CLaneCodeInstruction>> definitions;
};

TEST(RegisterTypeHistory, RecordsTheLanesOfEachWriteAndMixesDifferentOnes)
{
    SHistoryFixture fixture;
    CRegisterTypeHistory& history = *fixture.history;
    ASSERT_TRUE(history.PushFrame(0));
    history.RecordTypes(fixture.Define(1, {FIRST, SECOND}, 2));
    EXPECT_EQ(history.GetRecord(2), static_cast<uint8_t>(FIRST));
    EXPECT_EQ(history.GetRecord(3), static_cast<uint8_t>(SECOND));
    EXPECT_TRUE(history.HasKnownType(2, 1));
    EXPECT_FALSE(history.HasKnownType(0, 2));

    const CLiveInterval& first = fixture.Define(2, {FIRST}, CLiveInterval::NO_REGISTER);
    EXPECT_TRUE(history.TypesMatch(first, 2));
    EXPECT_FALSE(history.TypesMatch(first, 3));
    EXPECT_TRUE(history.TypesMatch(first, 5)); // never written
    EXPECT_FALSE(history.TypesConflict(first, 2));
    EXPECT_TRUE(history.TypesConflict(first, 3));

    // A write of other lanes into register 2 makes its record mixed: it matches nothing and conflicts with nothing.
    history.RecordTypes(fixture.Define(3, {SECOND}, 2));
    EXPECT_EQ(history.GetRecord(2), CRegisterTypeHistory::MIXED);
    EXPECT_FALSE(history.TypesMatch(first, 2));
    EXPECT_FALSE(history.TypesConflict(first, 2));
    EXPECT_FALSE(history.HasKnownType(2, 1));

    // A write of every lane is stored as mixed.
    history.RecordTypes(fixture.Define(4, {LANE_GROUP::ALL}, 5));
    EXPECT_EQ(history.GetRecord(5), CRegisterTypeHistory::MIXED);

    // An interval without a definition matches no register.
    CLiveInterval undefined;
    undefined.virtualRegister = 7;
    undefined.width = 1;
    EXPECT_FALSE(history.TypesMatch(undefined, 0));

    // The same block keeps its frame; another starts from unknown records.
    ASSERT_TRUE(history.PushFrame(0));
    EXPECT_EQ(history.GetRecord(3), static_cast<uint8_t>(SECOND));
    ASSERT_TRUE(history.PushFrame(1));
    EXPECT_EQ(history.GetRecord(3), CRegisterTypeHistory::UNKNOWN);
}

TEST(RegisterTypeHistory, ForbidsStartsWhereAnInactiveValueWroteConflictingLanes)
{
    SHistoryFixture fixture;
    // Inactive: r1 at 4 and 5 writing the first quarter, r2 at 0 (never inactive before, so ignored for lanes) and r3 at 0.
    CLiveInterval& held = fixture.Define(1, {FIRST, FIRST}, 4);
    CLiveInterval& fresh = fixture.Define(2, {SECOND}, 0);
    CLiveInterval& low = fixture.Define(3, {FIRST}, 0);
    held.wasInactive = true;
    low.wasInactive = true;
    held.inactiveNext = &fresh;
    fresh.inactiveNext = &low;
    fixture.inactiveHead = &held;

    // r4's first register writes the second quarter, which conflicts with the first; its second the first, which does not.
    // Its first register may not be 4 or 5 (r1) nor 0 (r3); its second may share r1's registers, and r3's start at 0 leaves
    // no place below.
    const CLiveInterval& placed = fixture.Define(4, {SECOND, FIRST}, CLiveInterval::NO_REGISTER);
    fixture.history->ForbidTypeConflicts(placed);
    EXPECT_EQ(fixture.history->GetExaminedInterval(), &placed);
    EXPECT_EQ(fixture.Forbidden(), (std::vector<uint32_t>{0, 4, 5}));

    // A value of two registers may not start where it would overlap any inactive value: 3 to 5 for r1, 0 for r2 and r3.
    fixture.history->MarkInactiveOverlaps(2);
    EXPECT_EQ(fixture.history->GetExaminedInterval(), nullptr);
    EXPECT_EQ(fixture.Forbidden(), (std::vector<uint32_t>{0, 3, 4, 5}));
    fixture.history->MarkInactiveOverlaps(0);
    EXPECT_EQ(fixture.Forbidden(), (std::vector<uint32_t>{}));
}

TEST(RegisterTypeHistory, ForbidsRegistersWhoseRecordsDoNotMatchTheExaminedInterval)
{
    SHistoryFixture fixture;
    ASSERT_TRUE(fixture.history->PushFrame(0));
    fixture.history->RecordTypes(fixture.Define(1, {FIRST}, 6));
    fixture.history->ForbidTypeConflicts(fixture.Define(2, {SECOND}, CLiveInterval::NO_REGISTER));
    EXPECT_EQ(fixture.Forbidden(), (std::vector<uint32_t>{6}));
}

TEST(RegisterTypeHistory, RefusedAllocationsAreReported)
{
    const CRefPtr<CDefUseChains> chains = CDefUseChains::Create(4);
    CLiveInterval* inactive = nullptr;
    FailEachAllocationInTurn(
        [&] {
            CRefPtr<CRegisterTypeHistory> history;
            TARN_TRY(CRegisterTypeHistory::Create(64, *chains, inactive, history));
            TARN_TRY_ALLOC(history->PushFrame(0));
            TARN_TRY_ALLOC(history->PushFrame(1));
            TARN_TRY_ALLOC(history->PushFrame(2));
            return ErrorCode::Ok();
        },
        1, REFUSAL_REPORT::OUT_OF_MEMORY);
}

} // namespace
} // namespace TARN::Test
