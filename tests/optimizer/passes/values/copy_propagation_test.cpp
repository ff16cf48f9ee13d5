/*
 * Checks that readers of a register filled from one element of another read that element directly,
 * and that the filling instruction goes once nothing reads it. The rows share a helper that writes
 * r10 from r1 and then add their own readers. The test builds the program, runs the pass and
 * compares the whole print, so a leftover instruction fails as surely as a wrong operand.
 */
#include "optimizer/passes/values/copy_propagation.h"

#include "tests/optimizer/passes/value_pass_fixture.h"
#include "tests/support/allocation_failure.h"

#include <gtest/gtest.h>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

struct SCopyCase
{
    const char* name;
    const char* text;
    CBlockBuild build;
    const char* propagated; ///< worked out by hand
};

/// r10 holds element 3 of r1 in every lane.
ErrorCode BroadcastElement(SValueProgram& program, IR_OPCODE opcode = BROADCAST)
{
    // The element prints as r1.3. No row writes r1 afterwards, so a later reader finds the same
    // value there as in r10.
    return program.Ir(0).Move(opcode, {IRRegister(10)}, {IRElement(1, 3)});
}

// Stores keep the readers' results in use, so that r10 is the register that can lose its last
// reader.
const SCopyCase g_cCopyCases[] = {
    {"ReaderReadsTheElement", "store r11 ; end",
     [](SValueProgram& program) {
         TARN_TRY(BroadcastElement(program));
         // The negation belongs to the reader and must survive the exchange: -r10 becomes -r1.3.
         return program.Ir(0).Alu(ADD_F32, IRRegister(11), IRRegister(10).Negated(), IRRegister(2));
     },
     "B0: ADD_I32 (8) = r11 ; ADD_F32 (8) r11 = -r1.3 r2 ; END_THREAD (8) ="},
    {"SecondFormAlike", "store r11 ; end",
     [](SValueProgram& program) {
         TARN_TRY(BroadcastElement(program, BROADCAST_ALT));
         // Here r10 is the second source, and the element has to take that same place.
         return program.Ir(0).Alu(MUL_F32, IRRegister(11), IRRegister(2), IRRegister(10));
     },
     "B0: ADD_I32 (8) = r11 ; MUL_F32 (8) r11 = r2 r1.3 ; END_THREAD (8) ="},
    // A copy keeps reading the broadcast, which therefore stays; the other reader still reads the element.
    {"CopyKeepsTheBroadcast", "store r11 r12 ; end",
     [](SValueProgram& program) {
         TARN_TRY(BroadcastElement(program));
         TARN_TRY(program.Ir(0).Copy(IRRegister(12), IRRegister(10)));
         return program.Ir(0).Alu(ADD_F32, IRRegister(11), IRRegister(10), IRRegister(2));
     },
     "B0: ADD_I32 (8) = r11 r12 ; BROADCAST (8) r10 = r1.3 ; COPY (8) r12 = r10 ; ADD_F32 (8) r11 = r1.3 r2 ; "
     "END_THREAD (8) ="},
    // A repeat of four elements holds four values.
    {"RepeatOfFourElementsStays", "store r11 ; end",
     [](SValueProgram& program) {
         TARN_TRY(BroadcastElement(program, BROADCAST_QUAD));
         // Reading r1.3 here would give every lane one value, so both instructions must come out
         // unchanged.
         return program.Ir(0).Alu(ADD_F32, IRRegister(11), IRRegister(10), IRRegister(2));
     },
     "B0: ADD_I32 (8) = r11 ; BROADCAST_QUAD (8) r10 = r1.3 ; ADD_F32 (8) r11 = r10 r2 ; END_THREAD (8) ="},
    {"UnreadBroadcastGoes", "end", [](SValueProgram& program) { return BroadcastElement(program); }, "B0: END_THREAD (8) ="},
};

class CopyPropagation : public testing::TestWithParam<SCopyCase>
{
};

TEST_P(CopyPropagation, ReadsTheSpreadElementInPlace)
{
    const SCopyCase& test = GetParam();
    SValueProgram program;
    ASSERT_TRUE(program.Build(test.text, test.build).Succeeded());
    // The result of Run is passed on, so a failing pass stops the test before the print is
    // compared.
    ASSERT_TRUE(RunPass<CMoveCopyPropagationPass>(*program.optimizer, [](CMoveCopyPropagationPass& pass) {
                    return pass.Run();
                }).Succeeded());
    EXPECT_EQ(program.Print(), test.propagated);
}

INSTANTIATE_TEST_SUITE_P(Programs, CopyPropagation, testing::ValuesIn(g_cCopyCases),
                         [](const auto& test) { return test.param.name; });

} // namespace
} // namespace TARN
