#include "optimizer/passes/values/unused_carry.h"

#include "tests/optimizer/passes/value_pass_fixture.h"
#include "tests/support/allocation_failure.h"

#include <gtest/gtest.h>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

struct SCarryCase
{
    const char* name;
    const char* text;
    CBlockBuild build;
    const char* folded; ///< worked out by hand
};

constexpr uint32_t g_cUnknown = 0xFFFFFFFF;

/// r10 and f0 are the low half of a sum and its carry; r11 the high half, r4 + r5 + carry, read by the copy r12. r4 and r5
/// are moves of the values given, or unknown.
CBlockBuild HighHalf(IR_OPCODE opcode, uint32_t left, uint32_t right)
{
    return [=](SValueProgram& program) {
        TARN_TRY(program.Ir(0).Alu(ADD_CARRY_OUT, IRRegister(10), IRRegister(1), IRRegister(2)));
        if (left != g_cUnknown)
            TARN_TRY(program.Ir(0).Mov(IRRegister(4), IRImmediate(left)));
        if (right != g_cUnknown)
            TARN_TRY(program.Ir(0).Mov(IRRegister(5), IRImmediate(right)));
        TARN_TRY(program.Ir(0).Predicate(IRFlag(0)).Alu(opcode, IRRegister(11), IRRegister(4), IRRegister(5)));
        return program.Ir(0).Copy(IRRegister(12), IRRegister(11));
    };
}

const SCarryCase g_cCarryCases[] = {
    // Only a copy that nothing reads takes the high half: it becomes the known source, and reads no carry.
    {"UnconsumedHighHalfLoadsTheKnownSource", "store r10 ; end", HighHalf(ADD_CARRY_IN, 5, g_cUnknown),
     "B0: ADD_I32 (8) = r10 ; ADD_CARRY_OUT (8) r10 f0 = r1 r2 ; MOV (8) r4 = #0x5 ; MOV_IMM (8) r11 = #0x5 ; "
     "COPY (8) r12 = r11 ; END_THREAD (8) ="},
    {"ConsumedThroughACopyStays", "store r10 r12 ; end", HighHalf(ADD_CARRY_IN, 5, g_cUnknown),
     "B0: ADD_I32 (8) = r10 r12 ; ADD_CARRY_OUT (8) r10 f0 = r1 r2 ; MOV (8) r4 = #0x5 ; ADD_CARRY_IN (8) r11 = r4 r5 f0 ; "
     "COPY (8) r12 = r11 ; END_THREAD (8) ="},
    {"SubtractionOfAValueFromItselfIsZero", "store r10 ; end", HighHalf(SUB_BORROW_IN, 7, 7),
     "B0: ADD_I32 (8) = r10 ; ADD_CARRY_OUT (8) r10 f0 = r1 r2 ; MOV (8) r4 = #0x7 ; MOV (8) r5 = #0x7 ; MOV (8) r11 = #0 ; "
     "COPY (8) r12 = r11 ; END_THREAD (8) ="},
    // Two known sources of an add, or none, say nothing about which one stands for it.
    {"TwoKnownSourcesOfAnAddStay", "store r10 ; end", HighHalf(ADD_CARRY_IN, 7, 7),
     "B0: ADD_I32 (8) = r10 ; ADD_CARRY_OUT (8) r10 f0 = r1 r2 ; MOV (8) r4 = #0x7 ; MOV (8) r5 = #0x7 ; "
     "ADD_CARRY_IN (8) r11 = r4 r5 f0 ; COPY (8) r12 = r11 ; END_THREAD (8) ="},
    {"UnknownSourcesStay", "store r10 ; end", HighHalf(SUB_BORROW_IN, g_cUnknown, g_cUnknown),
     "B0: ADD_I32 (8) = r10 ; ADD_CARRY_OUT (8) r10 f0 = r1 r2 ; SUB_BORROW_IN (8) r11 = r4 r5 f0 ; COPY (8) r12 = r11 ; "
     "END_THREAD (8) ="},
};

class UnusedCarry : public testing::TestWithParam<SCarryCase>
{
};

TEST_P(UnusedCarry, FoldsUnconsumedHighHalves)
{
    const SCarryCase& test = GetParam();
    SValueProgram program;
    ASSERT_TRUE(program.Build(test.text, test.build).Succeeded());
    ASSERT_TRUE(RunPass<CUnusedCarryPass>(*program.optimizer, [](CUnusedCarryPass& pass) { return pass.Run(); }).Succeeded());
    EXPECT_EQ(program.Print(), test.folded);
}

INSTANTIATE_TEST_SUITE_P(Programs, UnusedCarry, testing::ValuesIn(g_cCarryCases),
                         [](const auto& test) { return test.param.name; });

TEST(UnusedCarryUnderRefusals, ReportsOutOfMemoryAndLeaksNothing)
{
    for (const SCarryCase& test : g_cCarryCases)
    {
        SCOPED_TRACE(test.name);
        TARN::Test::FailEachAllocationInTurn([&]() -> ErrorCode {
            SValueProgram program;
            TARN_TRY(program.Build(test.text, test.build));
            return RunPass<CUnusedCarryPass>(*program.optimizer, [](CUnusedCarryPass& pass) { return pass.Run(); });
        });
    }
}

} // namespace
} // namespace TARN
