#include "optimizer/passes/values/redundancy_elimination.h"

#include "ir/kinds/memory/memory_access_instruction.h"
#include "ir/kinds/memory/memory_write_instruction.h"
#include "tests/optimizer/passes/value_pass_fixture.h"
#include "tests/support/allocation_failure.h"

#include <gtest/gtest.h>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

struct SRedundancyCase
{
    const char* name;
    const char* text;
    CBlockBuild build;
    const char* eliminated; ///< worked out by hand
    bool isMovesOnly = false;
};

ErrorCode AddInBlock(SValueProgram& program, uint32_t block, uint32_t result, uint32_t a = 1, uint32_t b = 2)
{
    return program.Ir(block).Alu(ADD_F32, IRRegister(result), IRRegister(a), IRRegister(b));
}

/// A read of the dword at r1 of surface 3, a view or a read-only resource, into `result`, its payload in `result` + 30.
ErrorCode ReadInBlock(SValueProgram& program, uint32_t block, uint32_t result, IL_REGISTER_TYPE surface)
{
    CRefPtr<CIRMemoryAccessInstructionLoomA> made;
    TARN_TRY(program.Ir(block).Load(surface == IL_REGISTER_TYPE::UAV ? LOAD_RAW : LOAD_RAW_RESOURCE,
                                    {.stage = SHADER_TYPE::COMPUTE}, {IRRegister(result), IRRegister(result + 30)},
                                    {IRRegister(1)}, &made));
    made->SetResourceKind(surface);
    made->SetSurfaceIndex(3);
    made->SetChannelMask(1);
    made->Destination(0).SetRegisterCount(1);
    return ErrorCode::Ok();
}

/// A write of r2 to the dword at r1 of view 3, its payload in r20.
ErrorCode WriteInBlock(SValueProgram& program, uint32_t block)
{
    CRefPtr<CIRMemoryWriteInstructionLoomA> made;
    TARN_TRY(program.Ir(block).Store(STORE_RAW, {.stage = SHADER_TYPE::COMPUTE}, {IRRegister(20)}, {IRRegister(1), IRRegister(2)},
                                     &made));
    made->SetResourceKind(IL_REGISTER_TYPE::UAV);
    made->SetSurfaceIndex(3);
    made->SetChannelMask(1);
    return ErrorCode::Ok();
}

/// Two reads of one address, in the first block and at the join of a conditional, and a write to the view in its then
/// arm, where a program writes memory; `surface` is what the reads read.
CBlockBuild ReadsAroundAWrite(IL_REGISTER_TYPE surface)
{
    return [surface](SValueProgram& program) {
        TARN_TRY(ReadInBlock(program, 0, 10, surface));
        TARN_TRY(WriteInBlock(program, 1));
        return ReadInBlock(program, 3, 13, surface);
    };
}

const SRedundancyCase g_cRedundancyCases[] = {
    {"SecondComputationInABlockGoes", "store r10 r11 ; end",
     [](SValueProgram& program) {
         TARN_TRY(AddInBlock(program, 0, 10));
         return AddInBlock(program, 0, 11, 2, 1);
     },
     "B0: ADD_I32 (8) = r10 r10 ; ADD_F32 (8) r10 = r1 r2 ; END_THREAD (8) ="},
    {"OtherSourcesStay", "store r10 r11 ; end",
     [](SValueProgram& program) {
         TARN_TRY(AddInBlock(program, 0, 10));
         return AddInBlock(program, 0, 11, 1, 3);
     },
     "B0: ADD_I32 (8) = r10 r11 ; ADD_F32 (8) r10 = r1 r2 ; ADD_F32 (8) r11 = r1 r3 ; END_THREAD (8) ="},
    // The computation before the conditional dominates both arms; the arms don't dominate each other or the join.
    {"DominatingComputationIsReused", g_cStoringIfThenElse,
     [](SValueProgram& program) {
         TARN_TRY(AddInBlock(program, 0, 10));
         TARN_TRY(AddInBlock(program, 1, 11));
         TARN_TRY(AddInBlock(program, 2, 12, 1, 3));
         TARN_TRY(AddInBlock(program, 3, 13, 1, 3));
         return ErrorCode::Ok();
     },
     "B0: ADD_F32 (8) r10 = r1 r2 ; IF (8) = #0x1 #0x1 f9\n"
     "B1: ADD_I32 (8) = r10 ; ELSE (8) = #0x2\n"
     "B2: LABEL (0) = #0x1 ; ADD_F32 (8) r12 = r1 r3 ; ADD_I32 (8) = r12\n"
     "B3: LABEL (0) = #0x2 ; END_IF (8) = none ; ADD_I32 (8) = r13 ; ADD_F32 (8) r13 = r1 r3 ; END_THREAD (8) ="},
    // The arms' values drop out of the table at the join, and what the join computes first serves what it computes after.
    {"JoinReusesItsOwnValueAfterTheArmsDropOut",
     "if L1 r9 ; store r11 ; else L2 ; L1: ; store r12 ; L2: ; endif ; store r13 r14 ; end",
     [](SValueProgram& program) {
         TARN_TRY(AddInBlock(program, 1, 11, 1, 3));
         TARN_TRY(AddInBlock(program, 2, 12, 1, 3));
         TARN_TRY(AddInBlock(program, 3, 13, 1, 3));
         return AddInBlock(program, 3, 14, 1, 3);
     },
     "B0: IF (8) = #0x1 #0x1 f9\n"
     "B1: ADD_I32 (8) = r11 ; ADD_F32 (8) r11 = r1 r3 ; ELSE (8) = #0x2\n"
     "B2: LABEL (0) = #0x1 ; ADD_F32 (8) r12 = r1 r3 ; ADD_I32 (8) = r12\n"
     "B3: LABEL (0) = #0x2 ; END_IF (8) = none ; ADD_I32 (8) = r13 r13 ; ADD_F32 (8) r13 = r1 r3 ; END_THREAD (8) ="},
    // One sum under two roundings shares a chain of the table. The then arm's value, under the other rounding, leaves the
    // chain behind the entry's value that still serves; the else arm's own value under that rounding takes its place and
    // serves the arm's second sum, and the join reuses the entry's value.
    {"ChainKeepsItsServingValuesWhenADeadOneLeaves",
     "if L1 r9 ; store r11 ; else L2 ; L1: ; store r12 r14 ; L2: ; endif ; store r13 ; end",
     [](SValueProgram& program) {
         TARN_TRY(AddInBlock(program, 0, 10));
         for (const uint32_t block : {1, 2})
         {
             const CIRBuilder ir = program.Ir(block);
             TARN_TRY(ir.Move(SET_ROUNDING_RTZ, {}, {}));
             TARN_TRY(AddInBlock(program, block, 10 + block));
             if (block == 2)
                 TARN_TRY(AddInBlock(program, block, 14));
             TARN_TRY(ir.Move(SET_ROUNDING_RTE, {}, {}));
         }
         return AddInBlock(program, 3, 13);
     },
     "B0: ADD_F32 (8) r10 = r1 r2 ; IF (8) = #0x1 #0x1 f9\n"
     "B1: ADD_I32 (8) = r11 ; SET_ROUNDING_RTZ (8) = ; ADD_F32 (8) r11 = r1 r2 ; SET_ROUNDING_RTE (8) = ; ELSE (8) = #0x2\n"
     "B2: LABEL (0) = #0x1 ; SET_ROUNDING_RTZ (8) = ; ADD_F32 (8) r12 = r1 r2 ; SET_ROUNDING_RTE (8) = ; ADD_I32 (8) = r12 r12\n"
     "B3: LABEL (0) = #0x2 ; END_IF (8) = none ; ADD_I32 (8) = r10 ; END_THREAD (8) ="},
    {"MovesOnlyLeavesOtherComputations", "store r10 r11 ; end",
     [](SValueProgram& program) {
         TARN_TRY(AddInBlock(program, 0, 10));
         return AddInBlock(program, 0, 11);
     },
     "B0: ADD_I32 (8) = r10 r11 ; ADD_F32 (8) r10 = r1 r2 ; ADD_F32 (8) r11 = r1 r2 ; END_THREAD (8) =", true},
    {"MovesOnlyWithinABlock", g_cStoringIfThenElse,
     [](SValueProgram& program) {
         TARN_TRY(program.Ir(0).Mov(IRRegister(10), IRRegister(1).Negated()));
         TARN_TRY(program.Ir(1).Mov(IRRegister(11), IRRegister(1).Negated()));
         TARN_TRY(program.Ir(1).Mov(IRRegister(14), IRRegister(1).Negated()));
         return ErrorCode::Ok();
     },
     "B0: MOV (8) r10 = -r1 ; IF (8) = #0x1 #0x1 f9\n"
     "B1: ADD_I32 (8) = r11 ; MOV (8) r11 = -r1 ; ELSE (8) = #0x2\n"
     "B2: LABEL (0) = #0x1 ; ADD_I32 (8) = r12\n"
     "B3: LABEL (0) = #0x2 ; END_IF (8) = none ; ADD_I32 (8) = r13 ; END_THREAD (8) =",
     true},
    // The same sum under another rounding computes something else; back under the default rounding it is the first again.
    {"ComputationUnderAnotherRoundingStays", "store r10 r11 r12 ; end",
     [](SValueProgram& program) {
         const CIRBuilder ir = program.Ir(0);
         TARN_TRY(AddInBlock(program, 0, 10));
         TARN_TRY(ir.Move(SET_ROUNDING_RTZ, {}, {}));
         TARN_TRY(AddInBlock(program, 0, 11));
         TARN_TRY(ir.Move(SET_ROUNDING_RTE, {}, {}));
         return AddInBlock(program, 0, 12);
     },
     "B0: ADD_I32 (8) = r10 r11 r10 ; ADD_F32 (8) r10 = r1 r2 ; SET_ROUNDING_RTZ (8) = ; ADD_F32 (8) r11 = r1 r2 ; "
     "SET_ROUNDING_RTE (8) = ; END_THREAD (8) ="},
    // What a view holds may change between two reads where the program writes memory, even where no write lies on the way
    // from one read to the other: both reads stay. A read-only resource's second read still goes.
    {"SecondReadOfAViewStaysWhereTheProgramWrites", g_cStoringIfThenElse, ReadsAroundAWrite(IL_REGISTER_TYPE::UAV),
     "B0: LOAD_RAW (8) r10 r40 = r1 ; IF (8) = #0x1 #0x1 f9\n"
     "B1: ADD_I32 (8) = r11 ; STORE_RAW (8) r20:x2 = r1 r2 ; ELSE (8) = #0x2\n"
     "B2: LABEL (0) = #0x1 ; ADD_I32 (8) = r12\n"
     "B3: LABEL (0) = #0x2 ; END_IF (8) = none ; ADD_I32 (8) = r13 ; LOAD_RAW (8) r13 r43 = r1 ; END_THREAD (8) ="},
    {"SecondReadOfAResourceGoesWhereTheProgramWrites", g_cStoringIfThenElse, ReadsAroundAWrite(IL_REGISTER_TYPE::RESOURCE),
     "B0: LOAD_RAW_RESOURCE (8) r10 r40 = r1 ; IF (8) = #0x1 #0x1 f9\n"
     "B1: ADD_I32 (8) = r11 ; STORE_RAW (8) r20:x2 = r1 r2 ; ELSE (8) = #0x2\n"
     "B2: LABEL (0) = #0x1 ; ADD_I32 (8) = r12\n"
     "B3: LABEL (0) = #0x2 ; END_IF (8) = none ; ADD_I32 (8) = r10 ; END_THREAD (8) ="},
    // A whole copy goes: its reader reads what it copied.
    {"CopyIsRenamed", "store r12 ; end",
     [](SValueProgram& program) {
         TARN_TRY(AddInBlock(program, 0, 10));
         return program.Ir(0).Copy(IRRegister(12), IRRegister(10));
     },
     "B0: ADD_I32 (8) = r10 ; ADD_F32 (8) r10 = r1 r2 ; END_THREAD (8) ="},
};

class RedundancyElimination : public testing::TestWithParam<SRedundancyCase>
{
};

TEST_P(RedundancyElimination, ReusesAvailableValues)
{
    const SRedundancyCase& test = GetParam();
    SValueProgram program;
    ASSERT_TRUE(program.Build(test.text, test.build).Succeeded());
    ASSERT_TRUE(RunPass<CRedundancyEliminationPass>(
                    *program.optimizer, [](CRedundancyEliminationPass& pass) { return pass.Run(); }, false, test.isMovesOnly)
                    .Succeeded());
    EXPECT_EQ(program.Print(), test.eliminated);
}

INSTANTIATE_TEST_SUITE_P(Programs, RedundancyElimination, testing::ValuesIn(g_cRedundancyCases),
                         [](const auto& test) { return test.param.name; });

TEST(RedundancyEliminationUnderRefusals, ReportsOutOfMemoryAndLeaksNothing)
{
    for (const SRedundancyCase& test : g_cRedundancyCases)
    {
        SCOPED_TRACE(test.name);
        TARN::Test::FailEachAllocationInTurn([&]() -> ErrorCode {
            SValueProgram program;
            TARN_TRY(program.Build(test.text, test.build));
            return RunPass<CRedundancyEliminationPass>(
                *program.optimizer, [](CRedundancyEliminationPass& pass) { return pass.Run(); }, false, test.isMovesOnly);
        });
    }
}

} // namespace
} // namespace TARN
