/*
 * Builds instructions through CILEmitter and compares the printed list with the expected text.
 * Operands are composed by chained calls, and the emitter appends each finished instruction to the
 * list it was given. Its status keeps a failure, so one check after a run of calls covers them
 * all.
 */
#include "tests/support/il/text/il_text.h"

#include <gtest/gtest.h>

namespace TARN::Test
{
namespace
{

using enum IL_OPCODE;
using namespace IL;

TEST(InstructionBuilder, WritesWhatItReadsLike)
{
    const auto list = Assemble("");
    CILEmitter emit(*list);
    emit(ADD_F32, Temp(0).XY().Saturated(), Temp(1).Swizzled("yxzw").Negated(), Imm(1.0f));
    emit(Op(CMP_U32).Compare(IL_COMPARISON::LESS), Predicate(0).Z(), Temp(2).Swizzled("wzyx").Y(),
         Imm(1, 2, 3, 4).Swizzled("wwxy"));
    // A modifier on an immediate changes the value itself: Absolute turns -6 into 6, with no bars
    // left to print.
    emit(ADD_I32, Output(1), Imm(5).Negated(), Imm(-6).Absolute());
    emit(MUL_F32, Null(), Imm(2.0f).Negated(), ConstantBuffer(1, 4).Indexed(Temp(3).W()).Negated().Absolute());
    emit.If(Temp(0).X(), IL_ZERO_TEST::ZERO);
    ASSERT_EQ(emit.Status(), ErrorCode::Ok());
    EXPECT_EQ(PrintIL(*list), "ADD_F32.sat r0.xy, -r1.yxzw, l(1.0)\n"
                              "CMP_U32.lt p0.z, r2.z, l(4, 4, 1, 2)\n"
                              "ADD_I32 o1, l(-5), l(6)\n"
                              "MUL_F32 null, l(-2.0), |cb1[r3.w + 4]|\n"
                              "IF.z r0.x\n");
}

TEST(InstructionBuilder, ReusesThePartsOfAnotherInstruction)
{
    const auto original = Assemble("(p1.y) ADD.sat r2[r3.x + 1].yz, -v0.zzxy, l(3.0) offset(1, 0, 0); END");
    const CShaderInstruction& add = *original->GetAt(0);
    const auto list = Assemble("");
    CILEmitter emit(*list);
    emit(OpOf(add).WithOpcode(MUL_F32), DestinationOf(add), SourceOf(add, 0), SourceOf(add, 1).W());
    emit(Op(MOV).PredicatedLike(add, /*invert=*/true), Temp(0), DestinationOf(add));
    // Negating -v0 cancels its sign, and Z picks the third letter of the existing swizzle zzxy,
    // which gives v0.x. END has no predicate, so none is copied.
    emit(Op(MOV).PredicatedLike(*original->GetAt(1)), Temp(0), SourceOf(add, 0).Negated().Z());
    ASSERT_EQ(emit.Status(), ErrorCode::Ok());
    EXPECT_EQ(PrintIL(*list), CanonicalIL(R"(
        (p1.y) MUL.sat r2[r3.x + 1].yz, -v0.zzxy, l(3.0) offset(1, 0, 0)
        (-p1.y) MOV r0, r2[r3.x + 1]
        MOV r0, v0.x)"));
}

TEST(InstructionBuilder, StopsAtTheFirstFailure)
{
    const auto list = Assemble("");
    CILEmitter emit(*list);
    emit.Else();
    // ADD_F32 gets one source where it needs two. The EndIf after it writes nothing, so only ELSE
    // is printed.
    emit(ADD_F32, Temp(0), Temp(1));
    emit.EndIf();
    EXPECT_EQ(emit.Status(), ErrorCode::Failed());
    EXPECT_EQ(PrintIL(*list), "ELSE\n");
}

} // namespace
} // namespace TARN::Test
