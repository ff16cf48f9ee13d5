#include "optimizer/passes/scheduling/sampler_hoisting.h"

#include "ir/kinds/sampler/sampler_instruction.h"
#include "tests/optimizer/passes/value_pass_fixture.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/ir/operand_text.h"
#include "tests/support/ir/test_instruction.h"

#include <gtest/gtest.h>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

struct SHoistCase
{
    const char* name;
    const char* text;
    CBlockBuild build;
    uint32_t budget;
    bool groupsSameKind;
    const char* hoisted; ///< worked out by hand
};

/// A sample into r`result` at the coordinates r`coordinates`, in send group `group`, before the block's last instruction.
ErrorCode Sample(SValueProgram& program, uint32_t result, uint32_t coordinates, uint32_t group = 0)
{
    CRefPtr<CIRSamplerInstruction> sample;
    TARN_TRY(CreateSamplerInstruction(sample, program.optimizer->Pool(), program.target.GetWorkarounds(),
                                      program.target.GetPlatform(), {.opcode = SAMPLE, .coordinateCount = 2}));
    for (SIROperand& source : sample->SourceSlots())
        source.SetRegisterCount(0);
    sample->SetDestinationRegister(0, result);
    sample->Source(0) = SIROperand::MakeSource(coordinates);
    sample->SetGroupTag(group);
    CBasicBlock& block = program.Block(0);
    return block.InsertInstructionBefore(block.end().Previous(), sample);
}

/// The sums r6 and r7, then a sample of r20, all stored after.
ErrorCode SumsThenSample(SValueProgram& program)
{
    TARN_TRY(AddF32(program, 6, 1, 2));
    TARN_TRY(AddF32(program, 7, 6, 1));
    TARN_TRY(Sample(program, 10, 20));
    return StoreRegisters(program, "r10 r6 r7");
}

constexpr const char* g_cSumsThenSample =
    "B0: ADD_F32 (8) r6 = r1 r2 ; ADD_F32 (8) r7 = r6 r1 ; "
    "SAMPLE (8) r10:x4 r0:x3 = r20 none none ; STORE_RAW (8) = r10 r6 r7 ; END_THREAD (8) =";

/// Two adds, then two samples of send group 5 that read neither, and a store of the samples and the second add.
ErrorCode TwoSamplesOfOneGroup(SValueProgram& program)
{
    TARN_TRY(AddF32(program, 6, 1, 2));
    TARN_TRY(AddF32(program, 7, 6, 1));
    TARN_TRY(Sample(program, 10, 20, 5));
    TARN_TRY(Sample(program, 11, 21, 5));
    return StoreRegisters(program, "r10 r11 r7");
}

/// r16, then r17 from it, then a sample of r20, and a store of the sample, r17 and r1, in front of the branch of an if
/// whose arm the text gives: r16 is last read in the block by the second sum.
ErrorCode SumsThenASampleBeforeABranch(SValueProgram& program)
{
    TARN_TRY(AddF32(program, 16, 1, 2));
    TARN_TRY(AddF32(program, 17, 16, 1));
    TARN_TRY(Sample(program, 10, 20));
    return StoreRegisters(program, "r10:x4 r17 r1");
}

/// The same with r18 beside r16, both read by r17: above the sample four registers are live, r16, r18, r1 and r20.
ErrorCode TwoSumsIntoOneThenASampleBeforeABranch(SValueProgram& program)
{
    TARN_TRY(AddF32(program, 16, 1, 2));
    TARN_TRY(AddF32(program, 18, 2, 2));
    TARN_TRY(AddF32(program, 17, 16, 18));
    TARN_TRY(Sample(program, 10, 20));
    return StoreRegisters(program, "r10:x4 r17 r1");
}

/// An if whose arm reads `reads`, and the arm and the end as printed.
#define READ_IN_THE_ARM(reads) "if L1 r9 ; store " reads " ; L1: ; endif ; end"
#define ARM_AND_END(reads) "\nB1: ADD_I32 (8) = " reads "\nB2: LABEL (0) = #0x1 ; END_IF (8) = none ; END_THREAD (8) ="

const SHoistCase g_cHoistCases[] = {
    // Its coordinates come from before the block: the sample goes to the block's top.
    {"MovesToTheTopOfTheBlock", "end", SumsThenSample, 100, false,
     "B0: SAMPLE (8) r10:x4 r0:x3 = r20 none none ; ADD_F32 (8) r6 = r1 r2 ; ADD_F32 (8) r7 = r6 r1 ; "
     "STORE_RAW (8) = r10 r6 r7 ; END_THREAD (8) ="},
    // The same block over the budget somewhere stays as it is.
    {"OverTheBudgetStays", "end", SumsThenSample, 2, false, g_cSumsThenSample},
    {"StopsBelowTheLastProducer", "end",
     [](SValueProgram& program) {
         TARN_TRY(AddF32(program, 20, 1, 2));
         TARN_TRY(AddF32(program, 6, 1, 1));
         TARN_TRY(AddF32(program, 7, 6, 1));
         TARN_TRY(Sample(program, 10, 20));
         return StoreRegisters(program, "r10 r6 r7");
     },
     100, false,
     "B0: ADD_F32 (8) r20 = r1 r2 ; SAMPLE (8) r10:x4 r0:x3 = r20 none none ; ADD_F32 (8) r6 = r1 r1 ; "
     "ADD_F32 (8) r7 = r6 r1 ; STORE_RAW (8) = r10 r6 r7 ; END_THREAD (8) ="},
    {"RightAfterItsProducerStays", "end",
     [](SValueProgram& program) {
         TARN_TRY(AddF32(program, 6, 1, 2));
         TARN_TRY(AddF32(program, 7, 6, 1));
         TARN_TRY(AddF32(program, 20, 7, 1));
         TARN_TRY(Sample(program, 10, 20));
         return StoreRegisters(program, "r10 r6 r7");
     },
     100, false,
     "B0: ADD_F32 (8) r6 = r1 r2 ; ADD_F32 (8) r7 = r6 r1 ; ADD_F32 (8) r20 = r7 r1 ; "
     "SAMPLE (8) r10:x4 r0:x3 = r20 none none ; STORE_RAW (8) = r10 r6 r7 ; END_THREAD (8) ="},
    {"StopsBelowABarrier", "end",
     [](SValueProgram& program) {
         TARN_TRY(AddF32(program, 6, 1, 2));
         TARN_TRY(StoreRegisters(program, "r6 r1 r2"));
         TARN_TRY(AddF32(program, 7, 6, 1));
         TARN_TRY(Sample(program, 10, 20));
         return StoreRegisters(program, "r10 r7 r6");
     },
     100, false,
     "B0: ADD_F32 (8) r6 = r1 r2 ; STORE_RAW (8) = r6 r1 r2 ; SAMPLE (8) r10:x4 r0:x3 = r20 none none ; "
     "ADD_F32 (8) r7 = r6 r1 ; STORE_RAW (8) = r10 r7 r6 ; END_THREAD (8) ="},
    // Two samples of one send group move together and keep their order; alone, each goes to the top in turn.
    {"AGroupMovesTogether", "end", TwoSamplesOfOneGroup, 100, true,
     "B0: SAMPLE (8) r10:x4 r0:x3 = r20 none none ; SAMPLE (8) r11:x4 r0:x3 = r21 none none ; ADD_F32 (8) r6 = r1 r2 ; "
     "ADD_F32 (8) r7 = r6 r1 ; STORE_RAW (8) = r10 r11 r7 ; END_THREAD (8) ="},
    {"WithoutGroupsEachMovesAlone", "end", TwoSamplesOfOneGroup, 100, false,
     "B0: SAMPLE (8) r11:x4 r0:x3 = r21 none none ; SAMPLE (8) r10:x4 r0:x3 = r20 none none ; ADD_F32 (8) r6 = r1 r2 ; "
     "ADD_F32 (8) r7 = r6 r1 ; STORE_RAW (8) = r10 r11 r7 ; END_THREAD (8) ="},
    // The block's pressure, counted from what is live out of it, peaks at the store: r10's four registers, r17 and r1, six;
    // r16 died at the second sum. A budget of 6 lets the sample go to the top (the block frees 3 at the sample below 3 live
    // on entry, not more than the budget: not tight).
    {"AValueThatDiesLeavesRoomForTheMove", READ_IN_THE_ARM("r1"), SumsThenASampleBeforeABranch, 6, false,
     "B0: SAMPLE (8) r10:x4 r0:x3 = r20 none none ; ADD_F32 (8) r16 = r1 r2 ; ADD_F32 (8) r17 = r16 r1 ; "
     "STORE_RAW (8) = r10:x4 r17 r1 ; IF (8) = #0x1 #0x1 f9" ARM_AND_END("r1")},
    // Read in the arm, r16 is live out of the block and live past the sample: seven at the store, over the budget of 6.
    {"AValueThatLivesOnPastTheSampleKeepsTheBlock", READ_IN_THE_ARM("r16"), SumsThenASampleBeforeABranch, 6, false,
     "B0: ADD_F32 (8) r16 = r1 r2 ; ADD_F32 (8) r17 = r16 r1 ; SAMPLE (8) r10:x4 r0:x3 = r20 none none ; "
     "STORE_RAW (8) = r10:x4 r17 r1 ; IF (8) = #0x1 #0x1 f9" ARM_AND_END("r16")},
    // The sample's coordinates die at it: the block peaks at 6, frees 3 at the sample and 1 at the first sum, with 3 live
    // on entry: 7, not above the budget of 7, so the sample moves freely to the top.
    {"CoordinatesThatDieAtTheSampleLetItMove", READ_IN_THE_ARM("r1"), TwoSumsIntoOneThenASampleBeforeABranch, 7, false,
     "B0: SAMPLE (8) r10:x4 r0:x3 = r20 none none ; ADD_F32 (8) r16 = r1 r2 ; ADD_F32 (8) r18 = r2 r2 ; "
     "ADD_F32 (8) r17 = r16 r18 ; STORE_RAW (8) = r10:x4 r17 r1 ; IF (8) = #0x1 #0x1 f9" ARM_AND_END("r1")},
    // Read in the arm, r20 lives on: the block peaks at 7, within the budget, but the sample frees 4 and the first sum 1
    // over 3 live on entry, 8: tight. As r20 does not die at the sample, the sample would add all four of its registers to
    // the four live above the third sum, 8: it stays.
    {"CoordinatesThatLiveOnLeaveNoRoomForTheMove", READ_IN_THE_ARM("r20"), TwoSumsIntoOneThenASampleBeforeABranch, 7, false,
     "B0: ADD_F32 (8) r16 = r1 r2 ; ADD_F32 (8) r18 = r2 r2 ; ADD_F32 (8) r17 = r16 r18 ; "
     "SAMPLE (8) r10:x4 r0:x3 = r20 none none ; STORE_RAW (8) = r10:x4 r17 r1 ; IF (8) = #0x1 #0x1 f9" ARM_AND_END("r20")},
};

#undef READ_IN_THE_ARM
#undef ARM_AND_END

class SamplerHoisting : public testing::TestWithParam<SHoistCase>
{
};

TEST_P(SamplerHoisting, MovesMessagesTowardsTheirSources)
{
    const SHoistCase& test = GetParam();
    SValueProgram program;
    ASSERT_TRUE(program.Build(test.text, test.build).Succeeded());
    ASSERT_TRUE(ComputeLiveness(program).Succeeded());
    const std::string before = program.Print();
    bool changed = false;
    ASSERT_TRUE(RunPass<CSamplerHoistPass>(
                    *program.optimizer,
                    [&](CSamplerHoistPass& pass) {
                        const ErrorCode status = pass.Run();
                        changed = pass.HasChanged();
                        return status;
                    },
                    test.groupsSameKind, test.budget)
                    .Succeeded());
    EXPECT_EQ(program.Print(), test.hoisted);
    EXPECT_EQ(changed, program.Print() != before);
}

INSTANTIATE_TEST_SUITE_P(Programs, SamplerHoisting, testing::ValuesIn(g_cHoistCases),
                         [](const auto& test) { return test.param.name; });

TEST(SamplerHoistingUnderRefusals, ReportsOutOfMemoryAndLeaksNothing)
{
    for (const SHoistCase& test : g_cHoistCases)
    {
        SCOPED_TRACE(test.name);
        TARN::Test::FailEachAllocationInTurn([&]() -> ErrorCode {
            SValueProgram program;
            TARN_TRY(program.Build(test.text, test.build));
            TARN_TRY(ComputeLiveness(program));
            return RunPass<CSamplerHoistPass>(
                *program.optimizer, [](CSamplerHoistPass& pass) { return pass.Run(); }, test.groupsSameKind, test.budget);
        });
    }
}

} // namespace
} // namespace TARN
