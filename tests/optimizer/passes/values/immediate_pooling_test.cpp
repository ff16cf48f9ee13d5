#include "optimizer/passes/values/immediate_pooling.h"

#include "compiler/target/options.h"
#include "tests/optimizer/passes/value_pass_fixture.h"
#include "tests/support/allocation_failure.h"

#include <gtest/gtest.h>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

struct SPoolingCase
{
    const char* name;
    const char* text;
    CBlockBuild build;
    uint32_t threshold;
    bool poolOperands;
    const char* pooled; ///< worked out by hand
    bool foldsCompares = false;
};

/// r20 + n compared with zero into r30 + n and flag n.
ErrorCode ComparisonsWithZero(SValueProgram& program)
{
    for (uint32_t index = 0; index < 2; ++index)
        TARN_TRY(program.Ir(0)
                     .Condition(IL_COMPARISON::LESS)
                     .Compare(CMP_F32, IRRegister(30 + index), IRFlag(index), IRRegister(20 + index), IRImmediate(0u)));
    return ErrorCode::Ok();
}

/// r10 + n = #2.5 read by an add each.
ErrorCode LoadsOfTwoAndAHalf(SValueProgram& program, uint32_t count)
{
    for (uint32_t index = 0; index < count; ++index)
    {
        TARN_TRY(program.Ir(0).Mov(IRRegister(10 + index), IRImmediate(2.5f)));
        TARN_TRY(program.Ir(0).Alu(ADD_F32, IRRegister(20 + index), IRRegister(10 + index), IRRegister(1)));
    }
    return ErrorCode::Ok();
}

const SPoolingCase g_cPoolingCases[] = {
    {"LoadsBelowTheThresholdStay", "store r20 r21 ; end", [](SValueProgram& program) { return LoadsOfTwoAndAHalf(program, 2); },
     3, false,
     "B0: ADD_I32 (8) = r20 r21 ; MOV (8) r10 = #0x40200000 ; ADD_F32 (8) r20 = r10 r1 ; MOV (8) r11 = #0x40200000 ; "
     "ADD_F32 (8) r21 = r11 r1 ; END_THREAD (8) ="},
    {"LoadsAtTheThresholdReadThePool", "store r20 r21 r22 ; end",
     [](SValueProgram& program) { return LoadsOfTwoAndAHalf(program, 3); }, 3, false,
     "B0: MOV_IMM_LANES (8) nomask r64 = #0x40200000 ; ADD_I32 (8) = r20 r21 r22 ; ADD_F32 (8) r20 = r64.0 r1 ; "
     "ADD_F32 (8) r21 = r64.0 r1 ; ADD_F32 (8) r22 = r64.0 r1 ; END_THREAD (8) ="},
    // A copy goes on reading the load's register: a broadcast of the element stands in for the load.
    {"ReaderThatTakesNoElementGetsABroadcast", "store r12 r20 ; end",
     [](SValueProgram& program) {
         TARN_TRY(LoadsOfTwoAndAHalf(program, 2));
         return program.Ir(0).Copy(IRRegister(12), IRRegister(10));
     },
     2, false,
     "B0: MOV_IMM_LANES (8) nomask r64 = #0x40200000 ; ADD_I32 (8) = r12 r20 ; BROADCAST (8) r10 = r64.0 ; "
     "ADD_F32 (8) r20 = r64.0 r1 ; ADD_F32 (8) r21 = r64.0 r1 ; COPY (8) r12 = r10 ; END_THREAD (8) ="},
    // The broadcast reads the element as it stands, whatever the type of the load: an unsigned or a signed value must not
    // be read negated or as its absolute value.
    {"BroadcastOfATypedLoadReadsTheElementUnchanged", "store r12 r13 ; end",
     [](SValueProgram& program) {
         TARN_TRY(program.Ir(0).Mov(IRRegister(10).Typed(IR_TYPE::U32), IRImmediate(7u)));
         TARN_TRY(program.Ir(0).Mov(IRRegister(11).Typed(IR_TYPE::I32), IRImmediate(7u)));
         TARN_TRY(program.Ir(0).Copy(IRRegister(12), IRRegister(10)));
         return program.Ir(0).Copy(IRRegister(13), IRRegister(11));
     },
     2, false,
     "B0: MOV_IMM_LANES (8) nomask r64 = #0x7 ; ADD_I32 (8) = r12 r13 ; BROADCAST (8) r10 = r64.0 ; "
     "BROADCAST (8) r11 = r64.0 ; COPY (8) r12 = r10 ; COPY (8) r13 = r11 ; END_THREAD (8) ="},
    // An operand -2.5 reads the pooled 2.5 negated; a +0 operand never reads a pooled 0 negated.
    {"NegatedOperandReadsThePoolNegated", "store r20 r21 r30 ; end",
     [](SValueProgram& program) {
         TARN_TRY(LoadsOfTwoAndAHalf(program, 2));
         return program.Ir(0).Alu(MUL_F32, IRRegister(30), IRRegister(1), IRImmediate(-2.5f));
     },
     3, true,
     "B0: MOV_IMM_LANES (8) nomask r64 = #0x40200000 ; ADD_I32 (8) = r20 r21 r30 ; ADD_F32 (8) r20 = r64.0 r1 ; "
     "ADD_F32 (8) r21 = r64.0 r1 ; MUL_F32 (8) r30 = r1 -r64.0 ; END_THREAD (8) ="},
    // A float zero equals its own negation: +0 reads the pooled +0 as it is, and only -0 reads it negated.
    {"ZeroOperandsKeepTheirSign", "store r30 r31 ; end",
     [](SValueProgram& program) {
         for (uint32_t index = 0; index < 2; ++index)
             TARN_TRY(program.Ir(0).Mov(IRRegister(10 + index), IRImmediate(0.0f)));
         TARN_TRY(program.Ir(0).Alu(ADD_F32, IRRegister(30), IRRegister(10), IRImmediate(0.0f)));
         return program.Ir(0).Alu(ADD_F32, IRRegister(31), IRRegister(11), IRImmediate(-0.0f));
     },
     4, true,
     "B0: MOV_IMM_LANES (8) nomask r64 = #0 ; ADD_I32 (8) = r30 r31 ; ADD_F32 (8) r30 = r64.0 r64.0 ; "
     "ADD_F32 (8) r31 = r64.0 -r64.0 ; END_THREAD (8) ="},
    {"OperandsAreLeftWithoutTheRequest", "store r20 r21 r30 ; end",
     [](SValueProgram& program) {
         TARN_TRY(LoadsOfTwoAndAHalf(program, 2));
         return program.Ir(0).Alu(MUL_F32, IRRegister(30), IRRegister(1), IRImmediate(-2.5f));
     },
     3, false,
     "B0: ADD_I32 (8) = r20 r21 r30 ; MOV (8) r10 = #0x40200000 ; ADD_F32 (8) r20 = r10 r1 ; MOV (8) r11 = #0x40200000 ; "
     "ADD_F32 (8) r21 = r11 r1 ; MUL_F32 (8) r30 = r1 #0xc0200000 ; END_THREAD (8) ="},
    // Compare folding makes the adds set the flags in place of the comparisons with zero, but only where the zero stays.
    {"ComparisonsWithZeroKeepTheirZeroWhereComparesFold", "store r20 r21 ; end",
     [](SValueProgram& program) {
         TARN_TRY(LoadsOfTwoAndAHalf(program, 2));
         return ComparisonsWithZero(program);
     },
     2, true,
     "B0: MOV_IMM_LANES (8) nomask r64 = #0x40200000 ; ADD_I32 (8) = r20 r21 ; ADD_F32 (8) r20 = r64.0 r1 ; "
     "ADD_F32 (8) r21 = r64.0 r1 ; CMP_F32 (8) r30 f0 = r20 #0 ; CMP_F32 (8) r31 f1 = r21 #0 ; END_THREAD (8) =",
     true},
    {"ComparisonsWithZeroArePooledWhereComparesStay", "store r20 r21 ; end",
     [](SValueProgram& program) {
         TARN_TRY(LoadsOfTwoAndAHalf(program, 2));
         return ComparisonsWithZero(program);
     },
     2, true,
     "B0: MOV_IMM_LANES (8) nomask r64 = #0x40200000 #0 ; ADD_I32 (8) = r20 r21 ; ADD_F32 (8) r20 = r64.0 r1 ; "
     "ADD_F32 (8) r21 = r64.0 r1 ; CMP_F32 (8) r30 f0 = r20 r64.1 ; CMP_F32 (8) r31 f1 = r21 r64.1 ; END_THREAD (8) ="},
};

class ImmediatePooling : public testing::TestWithParam<SPoolingCase>
{
};

TEST_P(ImmediatePooling, PoolsTheFrequentValues)
{
    const SPoolingCase& test = GetParam();
    SValueProgram program;
    ASSERT_TRUE(program.Build(test.text, test.build).Succeeded());
    program.optimizer->Options().Set(OPTION::IMMEDIATE_POOL_THRESHOLD, test.threshold);
    program.optimizer->Options().Set(OPTION::FOLD_COMPARES, test.foldsCompares);
    ASSERT_TRUE(RunPass<CImmediatePoolingPass>(*program.optimizer, [&](CImmediatePoolingPass& pass) {
                    return pass.Run(false, test.poolOperands);
                }).Succeeded());
    EXPECT_EQ(program.Print(), test.pooled);
}

INSTANTIATE_TEST_SUITE_P(Programs, ImmediatePooling, testing::ValuesIn(g_cPoolingCases),
                         [](const auto& test) { return test.param.name; });

} // namespace
} // namespace TARN
