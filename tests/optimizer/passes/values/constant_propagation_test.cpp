/*
 * Builds small programs, runs constant propagation over them and compares the whole printed
 * program with the expected text. A row of the table gives its blocks as text and the instructions
 * under test as a callback, and Build joins the two before the pass runs. The same table serves
 * the parameterised test and the one that refuses allocations, so a new row is run by both. The
 * half conversions have a test of their own, because their program is set up with other arguments
 * and they depend on the rounding set before them.
 */
#include "optimizer/passes/values/constant_propagation.h"

#include "tests/optimizer/passes/value_pass_fixture.h"
#include "tests/support/allocation_failure.h"

#include <gtest/gtest.h>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct SFoldCase
{
    const char* name;
    const char* text;
    CBlockBuild build;
    const char* folded; ///< worked out by hand
    // Compared with the count that PropagateConstants gives back; a row that leaves it out expects
    // none.
    uint32_t knownFalseCompares = 0;
};

// In the expected text a store is the ADD_I32 without a destination, which keeps its registers
// read. The instructions of the callback stand behind it, before the one that closes the block.
const SFoldCase g_cFoldCases[] = {
    {"ChainOfConstantsFolds", "store r12 ; end",
     [](SValueProgram& program) {
         TARN_TRY(program.Ir(0).Mov(IRRegister(10), IRImmediate(2.0f)));
         // 2.0 + 3.0 is 5.0, or 0x40a00000, so the add turns into a move of it. The multiplication
         // then takes that value as its second source, although r11 was its first. Both moves
         // stay, read or not.
         TARN_TRY(program.Ir(0).Alu(ADD_F32, IRRegister(11), IRRegister(10), IRImmediate(3.0f)));
         return program.Ir(0).Alu(MUL_F32, IRRegister(12), IRRegister(11), IRRegister(1));
     },
     "B0: ADD_I32 (8) = r12 ; MOV (8) r10 = #0x40000000 ; MOV (8) r11 = #0x40a00000 ; MUL_F32 (8) r12 = r1 #0x40a00000 ; "
     "END_THREAD (8) ="},
    // The comparison's flag is not kept for the passes, so it is not counted as one that never holds.
    {"KnownSourceOfAPredicatedSelect", "store r12 ; end",
     [](SValueProgram& program) {
         TARN_TRY(program.Ir(0).Mov(IRRegister(10), IRImmediate(3u)));
         TARN_TRY(program.Ir(0).Condition(IL_COMPARISON::EQUAL).Compare(CMP_I32, IRFlag(2), IRRegister(10), IRImmediate(2u)));
         // Only the select takes the 3 in place of r10. The comparison still reads r10 and writes
         // f2, which the select needs.
         return program.Ir(0).Predicate(IRFlag(2)).Sel(IRRegister(12), IRRegister(1), IRRegister(10));
     },
     "B0: ADD_I32 (8) = r12 ; MOV (8) r10 = #0x3 ; CMP_I32 (8) f2 = r10 #0x2 ; SELECT (8) r12 = r1 #0x3 f2 ; END_THREAD (8) ="},
    // r4 merges a known 1.0 with a value that comes round the loop: it is no constant, and the add that reads it stays.
    {"ValueRoundALoopIsNoConstant", "r9 = ; loop ; L1: ; phi r4 = r10 r11 ; break_if L2 r9 ; endloop L1 ; L2: ; store r12 ; end",
     [](SValueProgram& program) {
         TARN_TRY(program.Ir(0).Mov(IRRegister(10), IRImmediate(1.0f)));
         // Were r4 taken for the 1.0 of r10 alone, this would fold to 2.0 and the next add to 1.5,
         // which holds for the first round only.
         TARN_TRY(program.Ir(1).Alu(ADD_F32, IRRegister(11), IRRegister(4), IRImmediate(1.0f)));
         return program.Ir(1).Alu(ADD_F32, IRRegister(12), IRRegister(4), IRImmediate(0.5f));
     },
     "B0: ADD_I32 (8) r9 = ; MOV (8) r10 = #0x3f800000 ; LOOP (8) =\n"
     "B1: LABEL (0) = #0x1 ; PHI (8) r4 = r10 r11 ; ADD_F32 (8) r11 = r4 #0x3f800000 ; ADD_F32 (8) r12 = r4 #0x3f000000 ; "
     "BREAK_IF (8) = #0x2 #0x2 f9\n"
     "B2: END_LOOP (8) = #0x1\n"
     "B3: LABEL (0) = #0x2 ; ADD_I32 (8) = r12 ; END_THREAD (8) ="},
};

// One vec4 opcode serves the half conversions of every rounding; the brackets around it say which it runs under. 0x3f801001
// lies just above the middle of 0x3c00 and 0x3c01: to the nearest it is 0x3c01, toward zero 0x3c00, and upward it is not
// folded.
TEST(ConstantPropagation, FoldsHalfConversionsAsTheirRoundingSays)
{
    SValueProgram program(8, RENDER_CORE_FAMILY::LOOM_A, true);
    ASSERT_TRUE(program
                    .Build("store r11 r12 r13 ; end",
                           [](SValueProgram& built) {
                               const CIRBuilder ir = built.Ir(0);
                               // A step between neighbouring halves is 0x2000 in the float's
                               // mantissa here, so 0x1001 is one unit past the middle.
                               TARN_TRY(ir.Vec4Alu(VEC4_MOV, IRRegister(10), {IRImmediate(0x3f801001u)}));
                               // No bracket stands before this conversion, so it must fold as
                               // rounding to the nearest.
                               TARN_TRY(ir.Vec4Alu(VEC4_F32_TO_F16, IRRegister(11), {IRRegister(10)}));
                               // A bracket holds for what follows it until the next one, so the
                               // order of these calls decides each result.
                               TARN_TRY(ir.Move(SET_ROUNDING_RTZ, {}, {}));
                               TARN_TRY(ir.Vec4Alu(VEC4_F32_TO_F16, IRRegister(12), {IRRegister(10)}));
                               TARN_TRY(ir.Move(SET_ROUNDING_RTP, {}, {}));
                               TARN_TRY(ir.Vec4Alu(VEC4_F32_TO_F16, IRRegister(13), {IRRegister(10)}));
                               return ir.Move(SET_ROUNDING_RTE, {}, {});
                           })
                    .Succeeded());
    ASSERT_TRUE(RunPass<CConstantPropagationPass>(*program.optimizer, [](CConstantPropagationPass& pass) {
                    return pass.Run();
                }).Succeeded());
    // The last conversion still reads r10, and the brackets stay where they were, even around
    // conversions that became moves.
    EXPECT_EQ(program.Print(), "B0: ADD_I32 (8) = r11 r12 r13 ; VEC4_MOV (8) r10 = #0x3f801001 ; VEC4_MOV (8) r11 = #0x3c01 ; "
                               "SET_ROUNDING_RTZ (8) = ; VEC4_MOV (8) r12 = #0x3c00 ; SET_ROUNDING_RTP (8) = ; "
                               "VEC4_F32_TO_F16 (8) r13 = r10 ; SET_ROUNDING_RTE (8) = ; END_THREAD (8) =");
}

// The instantiation puts its prefix before this suite's name, which keeps it apart from the plain
// test above that uses the same name.
class ConstantPropagation : public testing::TestWithParam<SFoldCase>
{
};

TEST_P(ConstantPropagation, FoldsWhatIsKnown)
{
    const SFoldCase& test = GetParam();
    SValueProgram program;
    ASSERT_TRUE(program.Build(test.text, test.build).Succeeded());
    uint32_t knownFalse = 0;
    ASSERT_TRUE(PropagateConstants(*program.optimizer, knownFalse).Succeeded());
    EXPECT_EQ(program.Print(), test.folded);
    EXPECT_EQ(knownFalse, test.knownFalseCompares);
}

INSTANTIATE_TEST_SUITE_P(Programs, ConstantPropagation, testing::ValuesIn(g_cFoldCases),
                         [](const auto& test) { return test.param.name; });

TEST(ConstantPropagationUnderRefusals, ReportsOutOfMemoryAndLeaksNothing)
{
    for (const SFoldCase& test : g_cFoldCases)
    {
        SCOPED_TRACE(test.name);
        // The program is built inside the callback, so each run starts from a fresh one, and a
        // refusal while building is handed back just like one in the pass.
        TARN::Test::FailEachAllocationInTurn([&]() -> ErrorCode {
            SValueProgram program;
            TARN_TRY(program.Build(test.text, test.build));
            return RunPass<CConstantPropagationPass>(*program.optimizer,
                                                     [](CConstantPropagationPass& pass) { return pass.Run(); });
        });
    }
}

} // namespace
} // namespace TARN
