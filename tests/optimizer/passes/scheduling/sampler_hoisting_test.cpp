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
    sample->Destination(0).SetRegister(result);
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
};

class SamplerHoisting : public testing::TestWithParam<SHoistCase>
{
};

TEST_P(SamplerHoisting, MovesMessagesTowardsTheirSources)
{
    const SHoistCase& test = GetParam();
    SValueProgram program;
    ASSERT_TRUE(program.Build(test.text, test.build).Succeeded());
    ASSERT_TRUE(ComputeLiveness(program, 64).Succeeded());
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
            TARN_TRY(ComputeLiveness(program, 64));
            return RunPass<CSamplerHoistPass>(
                *program.optimizer, [](CSamplerHoistPass& pass) { return pass.Run(); }, test.groupsSameKind, test.budget);
        });
    }
}

} // namespace
} // namespace TARN
