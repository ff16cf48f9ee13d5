#include "optimizer/passes/lanes/uniform_values.h"

#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/compare/compare_instruction.h"
#include "tests/optimizer/optimizer_fixture.h"
#include "tests/optimizer/passes/value_pass_fixture.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/ir/ir_printer.h"

#include <gtest/gtest.h>

#include <string>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

constexpr uint32_t g_cLanes = 16;

/// Where a case builds its program: before the end of the one block, at sixteen lanes. r1 arrives with the thread and
/// differs between lanes.
using CBuild = ErrorCode (*)(const CIRBuilder& ir);

struct SUniformCase
{
    const char* name;
    CBuild build;
    const char* rewritten; ///< worked out by hand; instructions a line
    LANE_STATE r10;        ///< the class that the producer of r10 ends with
};

ErrorCode MakeAdd(const CIRBuilder& ir, uint32_t result, CIRSource a, CIRSource b, LANE_STATE state, IR_OPCODE opcode = ADD_F32)
{
    CRefPtr<CIRAluInstruction> add;
    TARN_TRY(ir.Alu(opcode, IRRegister(result), a, b, &add));
    add->SetStamp(g_cStampUniform);
    add->MergeStateBits(state);
    return ErrorCode::Ok();
}

const SUniformCase g_cCases[] = {
    {"UniformSumIsComputedOnceAndReadAsAScalar",
     [](const CIRBuilder& ir) {
         TARN_TRY(MakeAdd(ir, 10, IRImmediate(1.0f), IRImmediate(2.0f), LANE_STATE::NARROWABLE));
         return ir.Alu(ADD_F32, IRRegister(20), IRRegister(1), IRRegister(10));
     },
     "ADD_F32 (8) nomask r10 = #0x3f800000 #0x40000000\n"
     "ADD_F32 (16) r20:x2 = r1:x2 r10.0",
     LANE_STATE::NARROWED},
    {"CandidateThatFeedsNoMemoryAccessStaysPerLane",
     [](const CIRBuilder& ir) {
         TARN_TRY(MakeAdd(ir, 10, IRImmediate(1.0f), IRImmediate(2.0f), LANE_STATE::UNIFORM));
         return ir.Alu(ADD_F32, IRRegister(20), IRRegister(1), IRRegister(10));
     },
     "ADD_F32 (16) r10:x2 = #0x3f800000 #0x40000000\n"
     "ADD_F32 (16) r20:x2 = r1:x2 r10:x2",
     LANE_STATE::VARYING},
    {"UniformReadingAPerLaneValueIsWithdrawn",
     [](const CIRBuilder& ir) {
         TARN_TRY(MakeAdd(ir, 10, IRRegister(1), IRImmediate(2.0f), LANE_STATE::NARROWABLE));
         return ir.Alu(ADD_F32, IRRegister(20), IRRegister(1), IRRegister(10));
     },
     "ADD_F32 (16) r10:x2 = r1:x2 #0x40000000\n"
     "ADD_F32 (16) r20:x2 = r1:x2 r10:x2",
     LANE_STATE::VARYING},
    // A predicate that differs between the lanes makes the value differ too.
    {"UniformCandidateUnderAPerLanePredicateIsWithdrawn",
     [](const CIRBuilder& ir) {
         TARN_TRY(MakeAdd(ir.Predicate(IRFlag(2)), 10, IRImmediate(1.0f), IRImmediate(2.0f), LANE_STATE::NARROWABLE));
         return ir.Alu(ADD_F32, IRRegister(20), IRRegister(1), IRRegister(10));
     },
     "ADD_F32 (16) r10:x2 = #0x3f800000 #0x40000000 f2\n"
     "ADD_F32 (16) r20:x2 = r1:x2 r10:x2",
     LANE_STATE::VARYING},
    {"ForcedValueStaysUniformForAPredicatedReader",
     [](const CIRBuilder& ir) {
         TARN_TRY(MakeAdd(ir, 10, IRImmediate(1.0f), IRImmediate(2.0f), LANE_STATE::NARROWED));
         return ir.Predicate(IRFlag(2)).Alu(ADD_F32, IRRegister(20), IRRegister(1), IRRegister(10));
     },
     "ADD_F32 (16) r10:x2 = #0x3f800000 #0x40000000\n"
     "ADD_F32 (16) r20:x2 = r1:x2 r10.0 f2",
     LANE_STATE::NARROWED},
    {"PredicatedReaderOfAUniformValueReadsAPerLaneCopy",
     [](const CIRBuilder& ir) {
         TARN_TRY(MakeAdd(ir, 10, IRImmediate(1.0f), IRImmediate(2.0f), LANE_STATE::NARROWABLE));
         TARN_TRY(MakeAdd(ir, 11, IRRegister(10), IRImmediate(3.0f), LANE_STATE::NARROWABLE));
         TARN_TRY(ir.Alu(ADD_F32, IRRegister(21), IRRegister(1), IRRegister(11)));
         return ir.Predicate(IRFlag(2)).Alu(ADD_F32, IRRegister(20), IRRegister(1), IRRegister(10));
     },
     "ADD_F32 (8) nomask r10 = #0x3f800000 #0x40000000\n"
     "MOV (16) r64:x2 = r10.0\n"
     "ADD_F32 (8) nomask r11 = r10.0 #0x40400000\n"
     "ADD_F32 (16) r21:x2 = r1:x2 r11.0\n"
     "ADD_F32 (16) r20:x2 = r1:x2 r64:x2 f2",
     LANE_STATE::NARROWED},
    // The copy reads the value as it stands, whatever the type of its producer: an unsigned or signed one must not turn
    // into a negated or absolute source.
    {"PerLaneCopyOfAUniformIntegerReadsItUnchanged",
     [](const CIRBuilder& ir) {
         TARN_TRY(MakeAdd(ir, 10, IRImmediate(1u), IRImmediate(2u), LANE_STATE::NARROWABLE, MAX_U32));
         TARN_TRY(MakeAdd(ir, 11, IRRegister(10), IRImmediate(3u), LANE_STATE::NARROWABLE, MAX_I32));
         TARN_TRY(MakeAdd(ir, 12, IRRegister(11), IRImmediate(4u), LANE_STATE::NARROWABLE, ADD_I32));
         TARN_TRY(ir.Alu(ADD_I32, IRRegister(22), IRRegister(1), IRRegister(12)));
         TARN_TRY(ir.Predicate(IRFlag(2)).Alu(ADD_I32, IRRegister(20), IRRegister(1), IRRegister(10)));
         return ir.Predicate(IRFlag(2)).Alu(ADD_I32, IRRegister(21), IRRegister(1), IRRegister(11));
     },
     "MAX_U32 (8) nomask r10 = #0x1 #0x2\n"
     "MOV (16) r64:x2 = r10.0\n"
     "MAX_I32 (8) nomask r11 = r10.0 #0x3\n"
     "MOV (16) r66:x2 = r11.0\n"
     "ADD_I32 (8) nomask r12 = r11.0 #0x4\n"
     "ADD_I32 (16) r22:x2 = r1:x2 r12.0\n"
     "ADD_I32 (16) r20:x2 = r1:x2 r64:x2 f2\n"
     "ADD_I32 (16) r21:x2 = r1:x2 r66:x2 f2",
     LANE_STATE::NARROWED},
    // A comparison has no one-register form: it keeps its lanes, reading the uniform sum as a scalar.
    {"UniformComparisonKeepsItsLanes",
     [](const CIRBuilder& ir) {
         TARN_TRY(MakeAdd(ir, 10, IRImmediate(1.0f), IRImmediate(2.0f), LANE_STATE::NARROWABLE));
         CRefPtr<CIRCompareInstruction> compare;
         TARN_TRY(ir.Condition(IL_COMPARISON::GREATER).Compare(CMP_F32, IRFlag(2), IRRegister(10), IRImmediate(0u), &compare));
         compare->SetStamp(g_cStampUniform);
         compare->MergeStateBits(LANE_STATE::NARROWABLE);
         return ErrorCode::Ok();
     },
     "ADD_F32 (8) nomask r10 = #0x3f800000 #0x40000000\n"
     "CMP_F32 (16) f2 = r10.0 #0",
     LANE_STATE::NARROWED},
};

/// One line an instruction, without the thread's end; removed instructions are left out.
std::string Print(const CBasicBlock& block)
{
    std::string text;
    for (const CIRInstruction& instruction : block.Instructions())
    {
        if (instruction.Opcode() != END_THREAD && !instruction.IsRemoved())
            text += (text.empty() ? "" : "\n") + PrintInstruction(instruction);
    }
    return text;
}

ErrorCode Scalarize(COptimizer& optimizer)
{
    return RunPass<CUniformValuePass>(optimizer, [](CUniformValuePass& pass) { return pass.Run(); });
}

class UniformValues : public testing::TestWithParam<SUniformCase>
{
};

TEST_P(UniformValues, KeepsOnlyWhatAllItsReadersAndInputsAllow)
{
    const SUniformCase& test = GetParam();
    SOneBlockProgram built(g_cLanes);
    ASSERT_TRUE(built.Build(test.build).Succeeded());
    ASSERT_TRUE(Scalarize(*built.optimizer).Succeeded());
    EXPECT_EQ(Print(built.Block()), test.rewritten);
    const CIRInstruction* producer = built.optimizer->Chains().GetDefinition(10);
    ASSERT_NE(producer, nullptr);
    EXPECT_EQ(producer->LaneState(), test.r10);
}

INSTANTIATE_TEST_SUITE_P(Programs, UniformValues, testing::ValuesIn(g_cCases), [](const auto& test) { return test.param.name; });

struct SBlocksCase
{
    const char* name;
    CBlockBuild build;
    const char* rewritten; ///< worked out by hand; a block to a line
    uint32_t watched;
    LANE_STATE state; ///< the class that the producer of `watched` ends with
};

// The if of flag 9 with its else, its instructions eight lanes wide; block 3 is the join.
const SBlocksCase g_cBlocksCases[] = {
    // The reader lies in a block that holds nothing uniform of its own.
    {"ReaderInAnotherBlockReadsTheScalar",
     [](SValueProgram& program) {
         TARN_TRY(MakeAdd(program.Ir(0), 10, IRImmediate(1.0f), IRImmediate(2.0f), LANE_STATE::NARROWABLE));
         return program.BeforeStore(3).Alu(ADD_F32, IRRegister(20), IRRegister(1), IRRegister(10));
     },
     "B0: ADD_F32 (8) nomask r10 = #0x3f800000 #0x40000000 ; IF (8) = #0x1 #0x1 f9\n"
     "B1: ADD_I32 (8) = r11 ; ELSE (8) = #0x2\n"
     "B2: LABEL (0) = #0x1 ; ADD_I32 (8) = r12\n"
     "B3: LABEL (0) = #0x2 ; END_IF (8) = none ; ADD_F32 (16) r20:x2 = r1:x2 r10.0 ; ADD_I32 (8) = r13 ; END_THREAD (8) =",
     10, LANE_STATE::NARROWED},
    // The store of r11 in the first arm takes no uniform operand: the value keeps its lanes.
    {"PerLaneReaderInAnotherBlockWithdrawsTheValue",
     [](SValueProgram& program) {
         return MakeAdd(program.Ir(0), 11, IRImmediate(1.0f), IRImmediate(2.0f), LANE_STATE::NARROWABLE);
     },
     "B0: ADD_F32 (16) r11:x2 = #0x3f800000 #0x40000000 ; IF (8) = #0x1 #0x1 f9\n"
     "B1: ADD_I32 (8) = r11 ; ELSE (8) = #0x2\n"
     "B2: LABEL (0) = #0x1 ; ADD_I32 (8) = r12\n"
     "B3: LABEL (0) = #0x2 ; END_IF (8) = none ; ADD_I32 (8) = r13 ; END_THREAD (8) =",
     11, LANE_STATE::VARYING},
    // Walked from the block's end, the uniform r15 is seen before its producer r10, which reads a per-lane value: r15 loses
    // its class only in the round after r10 has lost its own.
    {"WithdrawalReachesAReaderSeenEarlier",
     [](SValueProgram& program) {
         TARN_TRY(MakeAdd(program.BeforeStore(3), 10, IRRegister(1), IRImmediate(2.0f), LANE_STATE::NARROWABLE));
         TARN_TRY(MakeAdd(program.BeforeStore(3), 15, IRRegister(10), IRImmediate(3.0f), LANE_STATE::NARROWABLE));
         return program.BeforeStore(3).Alu(ADD_F32, IRRegister(20), IRRegister(1), IRRegister(15));
     },
     "B0: IF (8) = #0x1 #0x1 f9\n"
     "B1: ADD_I32 (8) = r11 ; ELSE (8) = #0x2\n"
     "B2: LABEL (0) = #0x1 ; ADD_I32 (8) = r12\n"
     "B3: LABEL (0) = #0x2 ; END_IF (8) = none ; ADD_F32 (16) r10:x2 = r1:x2 #0x40000000 ; "
     "ADD_F32 (16) r15:x2 = r10:x2 #0x40400000 ; "
     "ADD_F32 (16) r20:x2 = r1:x2 r15:x2 ; ADD_I32 (8) = r13 ; END_THREAD (8) =",
     15, LANE_STATE::VARYING},
};

class UniformValuesInBlocks : public testing::TestWithParam<SBlocksCase>
{
};

TEST_P(UniformValuesInBlocks, RewritesEveryReaderWhereverItLies)
{
    const SBlocksCase& test = GetParam();
    SValueProgram program(g_cLanes, RENDER_CORE_FAMILY::LOOM_D);
    ASSERT_TRUE(program.Build(g_cStoringIfThenElse, test.build).Succeeded());
    ASSERT_TRUE(Scalarize(*program.optimizer).Succeeded());
    EXPECT_EQ(program.Print(), test.rewritten);
    const CIRInstruction* producer = program.optimizer->Chains().GetDefinition(test.watched);
    ASSERT_NE(producer, nullptr);
    EXPECT_EQ(producer->LaneState(), test.state);
}

INSTANTIATE_TEST_SUITE_P(Programs, UniformValuesInBlocks, testing::ValuesIn(g_cBlocksCases),
                         [](const auto& test) { return test.param.name; });

TEST(UniformValuesUnderRefusals, ReportsOutOfMemoryAndLeaksNothing)
{
    for (const SUniformCase& test : g_cCases)
    {
        SCOPED_TRACE(test.name);
        TARN::Test::FailEachAllocationInTurn(
            [&]() -> ErrorCode {
                SOneBlockProgram built(g_cLanes);
                TARN_TRY(built.Build(test.build));
                return Scalarize(*built.optimizer);
            },
            1, TARN::Test::REFUSAL_REPORT::ANY_FAILURE);
    }
}

} // namespace
} // namespace TARN
