#include "optimizer/passes/values/move_folding.h"

#include "tests/optimizer/passes/value_pass_fixture.h"
#include "tests/support/allocation_failure.h"

#include <gtest/gtest.h>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

struct SMoveCase
{
    const char* name;
    const char* text;
    CBlockBuild build;
    const char* folded; ///< worked out by hand
    bool isVec4Path = false;
};

constexpr uint8_t g_cYxwz = 0xB1;
constexpr uint8_t g_cX = 0x1;

/// A vec4 move of r1 into r10 with the swizzle and write mask given, and a sum that reads r10.
CBlockBuild CopyAndSumVec4(uint8_t swizzle, uint8_t mask)
{
    return [swizzle, mask](SValueProgram& program) {
        TARN_TRY(program.Ir(0).Vec4Alu(VEC4_MOV, IRRegister(10).Typed(IR_TYPE::F32).Channels(mask),
                                       {IRRegister(1).Channels(swizzle)}));
        return program.Ir(0).Vec4Alu(VEC4_ADD_F32, IRRegister(12).Typed(IR_TYPE::F32), {IRRegister(10), IRRegister(2)});
    };
}

/// A signed maximum of r1 and `bound` into r9, its absolute value moved into r10, and a sum that reads r10.
CBlockBuild AbsoluteOfIntegerMaximum(uint32_t bound)
{
    return [bound](SValueProgram& program) {
        TARN_TRY(program.Ir(0).Alu(MAX_I32, IRRegister(9).Typed(IR_TYPE::I32), IRRegister(1), IRImmediate(bound)));
        TARN_TRY(program.Ir(0).Mov(IRRegister(10).Typed(IR_TYPE::F32), IRRegister(9).Absolute()));
        return program.Ir(0).Alu(ADD_F32, IRRegister(12), IRRegister(10), IRRegister(2));
    };
}

const SMoveCase g_cMoveCases[] = {
    {"ReaderReadsTheMovedValue", "store r12 ; end",
     [](SValueProgram& program) {
         TARN_TRY(program.Ir(0).Mov(IRRegister(10).Typed(IR_TYPE::F32), IRRegister(1)));
         return program.Ir(0).Alu(ADD_F32, IRRegister(12), IRRegister(10), IRRegister(2));
     },
     "B0: ADD_I32 (8) = r12 ; ADD_F32 (8) r12 = r1 r2 ; END_THREAD (8) ="},
    // The negation of the move and that of the reader cancel.
    {"NegationsCancel", "store r12 ; end",
     [](SValueProgram& program) {
         TARN_TRY(program.Ir(0).Mov(IRRegister(10).Typed(IR_TYPE::F32), IRRegister(1).Negated()));
         return program.Ir(0).Alu(ADD_F32, IRRegister(12), IRRegister(10).Negated(), IRRegister(2));
     },
     "B0: ADD_I32 (8) = r12 ; ADD_F32 (8) r12 = r1 r2 ; END_THREAD (8) ="},
    // An absolute value of a square is the square; of a multiply-add of a square it is not.
    {"AbsoluteValueOfASquareGoes", "store r12 ; end",
     [](SValueProgram& program) {
         TARN_TRY(program.Ir(0).Alu(MUL_F32, IRRegister(9), IRRegister(1), IRRegister(1)));
         TARN_TRY(program.Ir(0).Mov(IRRegister(10).Typed(IR_TYPE::F32), IRRegister(9).Absolute()));
         return program.Ir(0).Alu(ADD_F32, IRRegister(12), IRRegister(10), IRRegister(2));
     },
     "B0: ADD_I32 (8) = r12 ; MUL_F32 (8) r9 = r1 r1 ; ADD_F32 (8) r12 = r9 r2 ; END_THREAD (8) ="},
    {"AbsoluteValueOfAMultiplyAddStays", "store r12 ; end",
     [](SValueProgram& program) {
         TARN_TRY(program.Ir(0).Alu(MAD_F32, IRRegister(9), IRRegister(1), IRRegister(1), IRRegister(3)));
         TARN_TRY(program.Ir(0).Mov(IRRegister(10).Typed(IR_TYPE::F32), IRRegister(9).Absolute()));
         return program.Ir(0).Alu(ADD_F32, IRRegister(12), IRRegister(10), IRRegister(2));
     },
     "B0: ADD_I32 (8) = r12 ; MAD_F32 (8) r9 = r1 r1 r3 ; ADD_F32 (8) r12 = |r9| r2 ; END_THREAD (8) ="},
    // The maximum with a signed bound of zero or above has its sign bit clear; with a negative bound, the most negative
    // one among them, it may not.
    {"AbsoluteValueOfAMaximumWithZeroGoes", "store r12 ; end", AbsoluteOfIntegerMaximum(0),
     "B0: ADD_I32 (8) = r12 ; MAX_I32 (8) r9 = r1 #0 ; ADD_F32 (8) r12 = r9 r2 ; END_THREAD (8) ="},
    {"AbsoluteValueOfAMaximumWithMinusOneStays", "store r12 ; end", AbsoluteOfIntegerMaximum(0xFFFFFFFFu),
     "B0: ADD_I32 (8) = r12 ; MAX_I32 (8) r9 = r1 #0xffffffff ; ADD_F32 (8) r12 = |r9| r2 ; END_THREAD (8) ="},
    {"AbsoluteValueOfAMaximumWithTheLeastIntegerStays", "store r12 ; end", AbsoluteOfIntegerMaximum(0x80000000u),
     "B0: ADD_I32 (8) = r12 ; MAX_I32 (8) r9 = r1 #0x80000000 ; ADD_F32 (8) r12 = |r9| r2 ; END_THREAD (8) ="},
    // A saturating move changes the value, and the input that it clamps has no producer to clamp it.
    {"SaturatingMoveStays", "store r12 ; end",
     [](SValueProgram& program) {
         TARN_TRY(program.Ir(0).Saturate().Mov(IRRegister(10).Typed(IR_TYPE::F32), IRRegister(1)));
         return program.Ir(0).Alu(ADD_F32, IRRegister(12), IRRegister(10), IRRegister(2));
     },
     "B0: ADD_I32 (8) = r12 ; MOV (8) r10:sat = r1 ; ADD_F32 (8) r12 = r10 r2 ; END_THREAD (8) ="},
    // A raw move that keeps type and view is read through; one that changes the type is not.
    {"RawMoveOfOneTypeIsReadThrough", "store r12 ; end",
     [](SValueProgram& program) {
         TARN_TRY(program.Ir(0).Alu(ADD_F32, IRRegister(9).Typed(IR_TYPE::F32), IRRegister(1), IRRegister(2)));
         TARN_TRY(program.Ir(0).Move(BITCAST, {IRRegister(10).Typed(IR_TYPE::F32)}, {IRRegister(9)}));
         return program.Ir(0).Alu(ADD_F32, IRRegister(12), IRRegister(10), IRRegister(2));
     },
     "B0: ADD_I32 (8) = r12 ; ADD_F32 (8) r9 = r1 r2 ; ADD_F32 (8) r12 = r9 r2 ; END_THREAD (8) ="},
    // A copy whose view is fixed is read through too; the producer's view becomes fixed in its place (the printer shows a
    // destination of fixed view by its number, as "#0x9").
    {"RawMoveOfAFixedViewIsReadThrough", "store r12 ; end",
     [](SValueProgram& program) {
         TARN_TRY(program.Ir(0).Alu(ADD_F32, IRRegister(9).Typed(IR_TYPE::F32), IRRegister(1), IRRegister(2)));
         SIROperand fixed = SIROperand::MakeDestination(10);
         fixed.SetDataType(IR_TYPE::F32);
         fixed.SetNarrowed();
         TARN_TRY(program.Ir(0).Move(BITCAST, {fixed}, {IRRegister(9)}));
         return program.Ir(0).Alu(ADD_F32, IRRegister(12), IRRegister(10), IRRegister(2));
     },
     "B0: ADD_I32 (8) = r12 ; ADD_F32 (8) #0x9 = r1 r2 ; ADD_F32 (8) r12 = r9 r2 ; END_THREAD (8) ="},
    {"RawMoveIntoAnotherTypeStays", "store r12 ; end",
     [](SValueProgram& program) {
         TARN_TRY(program.Ir(0).Alu(ADD_F32, IRRegister(9).Typed(IR_TYPE::F32), IRRegister(1), IRRegister(2)));
         TARN_TRY(program.Ir(0).Move(BITCAST, {IRRegister(10).Typed(IR_TYPE::U32)}, {IRRegister(9)}));
         return program.Ir(0).Alu(ADD_I32, IRRegister(12), IRRegister(10), IRRegister(2));
     },
     "B0: ADD_I32 (8) = r12 ; ADD_F32 (8) r9 = r1 r2 ; BITCAST (8) r10 = r9 ; ADD_I32 (8) r12 = r10 r2 ; END_THREAD (8) ="},
    // The add that the move alone reads writes the move's destination, which its reader, one element of it, can't read
    // through the move.
    {"MoveOfAResultIsCoalesced", "store r12 ; end",
     [](SValueProgram& program) {
         TARN_TRY(program.Ir(0).Alu(ADD_F32, IRRegister(9).Typed(IR_TYPE::F32), IRRegister(1), IRRegister(2)));
         TARN_TRY(program.Ir(0).Mov(IRRegister(10).Typed(IR_TYPE::F32), IRRegister(9)));
         return program.Ir(0).Alu(ADD_F32, IRRegister(12), IRElement(10, 0), IRRegister(2));
     },
     "B0: ADD_I32 (8) = r12 ; ADD_F32 (8) r10 = r1 r2 ; ADD_F32 (8) r12 = r10.0 r2 ; END_THREAD (8) ="},
    // A move into another type would make the add convert its result.
    {"MoveIntoAnotherTypeIsNotCoalesced", "store r12 ; end",
     [](SValueProgram& program) {
         TARN_TRY(program.Ir(0).Alu(ADD_F32, IRRegister(9).Typed(IR_TYPE::F32), IRRegister(1), IRRegister(2)));
         TARN_TRY(program.Ir(0).Mov(IRRegister(10).Typed(IR_TYPE::U32), IRRegister(9)));
         return program.Ir(0).Alu(ADD_F32, IRRegister(12), IRElement(10, 0), IRRegister(2));
     },
     "B0: ADD_I32 (8) = r12 ; ADD_F32 (8) r9 = r1 r2 ; MOV (8) r10 = r9 ; ADD_F32 (8) r12 = r10.0 r2 ; END_THREAD (8) ="},
    // On the vec4 path a move of all four channels is read through, with its swizzle or without; one of some channels
    // stays.
    {"WholeVec4CopyIsReadThrough", "store r12 ; end", CopyAndSumVec4(g_cIdentitySwizzle, g_cAllChannels),
     "B0: ADD_I32 (8) = r12 ; VEC4_ADD_F32 (8) r12 = r1 r2 ; END_THREAD (8) =", true},
    {"SwizzledVec4MoveIsReadThrough", "store r12 ; end", CopyAndSumVec4(g_cYxwz, g_cAllChannels),
     "B0: ADD_I32 (8) = r12 ; VEC4_ADD_F32 (8) r12 = r1 r2 ; END_THREAD (8) =", true},
    // A copy of one channel that keeps nothing leaves the other channels undefined: its readers may read its source.
    {"Vec4CopyOfOneChannelIsReadThrough", "store r12 ; end", CopyAndSumVec4(g_cIdentitySwizzle, g_cX),
     "B0: ADD_I32 (8) = r12 ; VEC4_ADD_F32 (8) r12 = r1 r2 ; END_THREAD (8) =", true},
    // The clamp of a float move goes into the sum that it alone reads, and the move into another type does not.
    {"Vec4ClampGoesIntoTheSum", "store r12 ; end",
     [](SValueProgram& program) {
         TARN_TRY(program.Ir(0).Vec4Alu(VEC4_ADD_F32, IRRegister(9).Typed(IR_TYPE::F32), {IRRegister(1), IRRegister(2)}));
         TARN_TRY(program.Ir(0).Saturate().Vec4Alu(VEC4_MOV, IRRegister(10).Typed(IR_TYPE::F32), {IRRegister(9)}));
         return program.Ir(0).Vec4Alu(VEC4_MUL_F32, IRRegister(12).Typed(IR_TYPE::F32), {IRRegister(10), IRRegister(2)});
     },
     "B0: ADD_I32 (8) = r12 ; VEC4_ADD_F32 (8) r9:sat = r1 r2 ; VEC4_MUL_F32 (8) r12 = r9 r2 ; END_THREAD (8) =", true},
    {"Vec4ClampOfAnIntegerResultStays", "store r12 ; end",
     [](SValueProgram& program) {
         TARN_TRY(program.Ir(0).Vec4Alu(VEC4_F32_TO_I32, IRRegister(9).Typed(IR_TYPE::I32), {IRRegister(1)}));
         TARN_TRY(program.Ir(0).Saturate().Vec4Alu(VEC4_MOV, IRRegister(10).Typed(IR_TYPE::F32), {IRRegister(9)}));
         return program.Ir(0).Vec4Alu(VEC4_MUL_F32, IRRegister(12).Typed(IR_TYPE::F32), {IRRegister(10), IRRegister(2)});
     },
     "B0: ADD_I32 (8) = r12 ; VEC4_F32_TO_I32 (8) r9 = r1 ; VEC4_MOV (8) r10:sat = r9 ; VEC4_MUL_F32 (8) r12 = r10 r2 ; "
     "END_THREAD (8) =",
     true},
    // A product of one channel spread over four is made again in the move's place.
    {"Vec4OneChannelProductIsMadeAgain", "store r12 ; end",
     [](SValueProgram& program) {
         TARN_TRY(program.Ir(0).Vec4Alu(VEC4_MUL_F32, IRRegister(9).Typed(IR_TYPE::F32).Channels(g_cX),
                                        {IRRegister(1), IRRegister(2)}));
         TARN_TRY(program.Ir(0).Vec4Alu(VEC4_MOV, IRRegister(10).Typed(IR_TYPE::F32), {IRRegister(9).Channels(0)}));
         return program.Ir(0).Vec4Alu(VEC4_MUL_F32, IRRegister(12).Typed(IR_TYPE::F32), {IRRegister(10), IRRegister(2)});
     },
     "B0: ADD_I32 (8) = r12 ; VEC4_MUL_F32 (8) r10 = r1 r2 ; VEC4_MUL_F32 (8) r12 = r10 r2 ; END_THREAD (8) =", true},
    // On the SIMD path a clamping move of a float sum has the sum clamp and write its destination.
    {"ClampingMoveIsCoalescedIntoAFloatSum", "store r12 ; end",
     [](SValueProgram& program) {
         TARN_TRY(program.Ir(0).Alu(ADD_F32, IRRegister(9).Typed(IR_TYPE::F32), IRRegister(1), IRRegister(2)));
         TARN_TRY(program.Ir(0).Saturate().Mov(IRRegister(10).Typed(IR_TYPE::F32), IRRegister(9)));
         return program.Ir(0).Alu(ADD_F32, IRRegister(12), IRElement(10, 0), IRRegister(2));
     },
     "B0: ADD_I32 (8) = r12 ; ADD_F32 (8) r10:sat = r1 r2 ; ADD_F32 (8) r12 = r10.0 r2 ; END_THREAD (8) ="},
    {"ClampingMoveOfAnIntegerSumStays", "store r12 ; end",
     [](SValueProgram& program) {
         TARN_TRY(program.Ir(0).Alu(ADD_I32, IRRegister(9).Typed(IR_TYPE::I32), IRRegister(1), IRRegister(2)));
         TARN_TRY(program.Ir(0).Saturate().Mov(IRRegister(10).Typed(IR_TYPE::I32), IRRegister(9)));
         return program.Ir(0).Alu(ADD_I32, IRRegister(12), IRElement(10, 0), IRRegister(2));
     },
     "B0: ADD_I32 (8) = r12 ; ADD_I32 (8) r9 = r1 r2 ; MOV (8) r10:sat = r9 ; ADD_I32 (8) r12 = r10.0 r2 ; END_THREAD (8) ="},
};

class MoveFolding : public testing::TestWithParam<SMoveCase>
{
};

TEST_P(MoveFolding, ReadsThroughMoves)
{
    const SMoveCase& test = GetParam();
    SValueProgram program;
    ASSERT_TRUE(program.Build(test.text, test.build).Succeeded());
    ASSERT_TRUE(RunPass<CMoveFoldingPass>(
                    *program.optimizer, [](CMoveFoldingPass& pass) { return pass.Run(); }, test.isVec4Path, false)
                    .Succeeded());
    EXPECT_EQ(program.Print(), test.folded);
}

INSTANTIATE_TEST_SUITE_P(Programs, MoveFolding, testing::ValuesIn(g_cMoveCases),
                         [](const auto& test) { return test.param.name; });

TEST(MoveFoldingUnderRefusals, ReportsOutOfMemoryAndLeaksNothing)
{
    for (const SMoveCase& test : g_cMoveCases)
    {
        SCOPED_TRACE(test.name);
        TARN::Test::FailEachAllocationInTurn([&]() -> ErrorCode {
            SValueProgram program;
            TARN_TRY(program.Build(test.text, test.build));
            return RunPass<CMoveFoldingPass>(
                *program.optimizer, [](CMoveFoldingPass& pass) { return pass.Run(); }, test.isVec4Path, false);
        });
    }
}

} // namespace
} // namespace TARN
