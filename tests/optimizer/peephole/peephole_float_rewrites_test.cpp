// The float rewrites of the peephole pass that fuse multiplies and fold minimum and maximum chains, each seen to rewrite
// or to decline on a small program.
#include "optimizer/peephole/min_max_folding.h"
#include "tests/optimizer/peephole/peephole_fixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>

namespace TARN
{
namespace
{

using enum IR_OPCODE;
using enum OPTION;
using M = PEEPHOLE_MODE;

constexpr uint32_t g_cFuses = FUSES_MULTIPLY_ADD;
constexpr uint32_t g_cUnsafe = ALLOWS_UNSAFE_MATH;
constexpr uint32_t g_cTwo = 0x40000000;
constexpr uint32_t g_cThree = 0x40400000;
constexpr uint32_t g_cOne = 0x3F800000;

/// r4 read as the value of one lane.
SIROperand ScalarRead(uint32_t number, uint32_t element)
{
    SIROperand operand = SIROperand::MakeSource(number);
    operand.SetScalar();
    operand.SetElement(element);
    return operand;
}

/// r6 = r4 + r3 or r3 + r4, with r4 = r1 * r2 read as `product`; with `readsTwice` r4 is stored as well.
CBlockBuild MulAdd(CIRSource product, bool isProductFirst = true, bool readsTwice = false, bool saturates = false)
{
    return [=](SValueProgram& program) {
        const CIRBuilder ir = program.Ir(0);
        TARN_TRY(ir.Saturate(saturates).Alu(MUL_F32, IRRegister(4), IRRegister(1), IRRegister(2)));
        if (readsTwice)
            TARN_TRY(ir.Alu(ADD_F32, IRRegister(7), IRRegister(4), IRRegister(1)));
        return isProductFirst ? ir.Alu(ADD_F32, IRRegister(6), product, IRRegister(3))
                              : ir.Alu(ADD_F32, IRRegister(6), IRRegister(3), product);
    };
}

/// The same on the vec4 path, or in double precision.
CBlockBuild WideMulAdd(IR_OPCODE multiply, IR_OPCODE add, bool isVec4)
{
    return [=](SValueProgram& program) {
        const CIRBuilder ir = isVec4 ? program.Ir(0).Vec4() : program.Ir(0);
        if (isVec4)
        {
            TARN_TRY(ir.Vec4Alu(multiply, IRRegister(4).Typed(IR_TYPE::F32), {IRRegister(1), IRRegister(2)}));
            return ir.Vec4Alu(add, IRRegister(6).Typed(IR_TYPE::F32), {IRRegister(4), IRRegister(3)});
        }
        TARN_TRY(ir.Alu(multiply, IRRegister(4), IRRegister(1), IRRegister(2)));
        return ir.Alu(add, IRRegister(6), IRRegister(4), IRRegister(3));
    };
}

/// The vec4 r6 = r4 + r3 with r4 = r1 * r2, the factors read as one group for every vertex where `replicated` says, through
/// a swizzle that is no replicate.
CBlockBuild Vec4MulAddOfGroups(bool isFirstReplicated, bool isSecondReplicated)
{
    return [=](SValueProgram& program) {
        const auto factor = [](uint32_t number, bool isReplicated) {
            SIROperand operand = SIROperand::MakeSource(number);
            operand.SetReplicated(isReplicated);
            operand.SetSwizzle(Swizzle(1, 0, 2, 3));
            return operand;
        };
        const CIRBuilder ir = program.Ir(0).Vec4();
        TARN_TRY(ir.Vec4Alu(VEC4_MUL_F32, IRRegister(4).Typed(IR_TYPE::F32),
                            {factor(1, isFirstReplicated), factor(2, isSecondReplicated)}));
        return ir.Vec4Alu(VEC4_ADD_F32, IRRegister(6).Typed(IR_TYPE::F32), {IRRegister(4), IRRegister(3)});
    };
}

/// r6 = mad(r4, r2, base) or mad(r2, r4, base), with r4 = r1 + term.
CBlockBuild MadOfDifference(SIRRegister term, SIRRegister base, bool isDifferenceFirst = true, bool readsTwice = false)
{
    return [=](SValueProgram& program) {
        const CIRBuilder ir = program.Ir(0);
        TARN_TRY(ir.Alu(ADD_F32, IRRegister(4), IRRegister(1), term));
        if (readsTwice)
            TARN_TRY(ir.Alu(ADD_F32, IRRegister(7), IRRegister(4), IRRegister(1)));
        return isDifferenceFirst ? ir.Alu(MAD_F32, IRRegister(6), {IRRegister(4), IRRegister(2), base})
                                 : ir.Alu(MAD_F32, IRRegister(6), {IRRegister(2), IRRegister(4), base});
    };
}

/// r5 = outer(inner(r1, first), second), the inner result read as `read`; the outer constant first with `isSwapped`.
CBlockBuild MinMaxChain(IR_OPCODE inner, IR_OPCODE outer, uint32_t first, uint32_t second, SIRRegister read,
                        bool isSwapped = false)
{
    return [=](SValueProgram& program) {
        const CIRBuilder ir = program.Ir(0);
        TARN_TRY(ir.Alu(inner, IRRegister(4), IRRegister(1), IRImmediate(first)));
        return isSwapped ? ir.Alu(outer, IRRegister(5), IRImmediate(second), read)
                         : ir.Alu(outer, IRRegister(5), read, IRImmediate(second));
    };
}

/// The vec4 chain, the outer one writing `mask` and reading the inner result through `swizzle`.
CBlockBuild Vec4MinMaxChain(uint8_t swizzle, uint8_t mask, uint8_t innerMask = 0xF)
{
    return [=](SValueProgram& program) {
        const CIRBuilder ir = program.Ir(0).Vec4();
        TARN_TRY(ir.Vec4Alu(VEC4_MAX_F32, IRRegister(4).Typed(IR_TYPE::F32).Channels(innerMask),
                            {IRRegister(1), IRImmediate(g_cTwo)}));
        return ir.Vec4Alu(VEC4_MAX_F32, IRRegister(5).Typed(IR_TYPE::F32).Channels(mask),
                          {IRRegister(4).Channels(swizzle), IRImmediate(g_cThree)});
    };
}

/// r5 = outer(inner(r1, c), c'), the inner result read as `read`.
CBlockBuild Cancellation(IR_OPCODE inner, IR_OPCODE outer, uint32_t first, uint32_t second, SIRRegister read)
{
    return [=](SValueProgram& program) {
        const CIRBuilder ir = program.Ir(0);
        TARN_TRY(ir.Alu(inner, IRRegister(4), IRRegister(1), IRImmediate(first)));
        return ir.Alu(outer, IRRegister(5), read, IRImmediate(second));
    };
}

/// The vec4 r5 = (r1 * 3) / 3, the product read through `swizzle`.
CBlockBuild Vec4Cancellation(uint8_t swizzle)
{
    return [=](SValueProgram& program) {
        const CIRBuilder ir = program.Ir(0).Vec4();
        TARN_TRY(ir.Vec4Alu(VEC4_MUL_F32, IRRegister(4).Typed(IR_TYPE::F32), {IRRegister(1), IRImmediate(0x40400000u)}));
        return ir.Vec4Alu(VEC4_DIV_F32, IRRegister(5).Typed(IR_TYPE::F32),
                          {IRRegister(4).Channels(swizzle), IRImmediate(0x40400000u)});
    };
}

/// r5 = outer(r4) with r4 = inner(r1), the inner result read as `read`; with `readsTwice` r4 is stored as well.
CBlockBuild OneSourceChain(IR_OPCODE inner, IR_OPCODE outer, SIRRegister read)
{
    return [=](SValueProgram& program) {
        TARN_TRY(program.Ir(0).Alu(inner, IRRegister(4), IRRegister(1)));
        return program.Ir(0).Alu(outer, IRRegister(5), read);
    };
}

/// r5 = r1 + r4 with r4 = r1 + r1, or r1 * c.
CBlockBuild AddOfScaledSelf(bool isDoubled, uint32_t factor, SIRRegister read = IRRegister(4))
{
    return [=](SValueProgram& program) {
        TARN_TRY(isDoubled ? program.Ir(0).Alu(ADD_F32, IRRegister(4), IRRegister(1), IRRegister(1))
                           : program.Ir(0).Alu(MUL_F32, IRRegister(4), IRRegister(1), IRImmediate(factor)));
        return program.Ir(0).Alu(ADD_F32, IRRegister(5), IRRegister(1), read);
    };
}

/// r5 = r2 * r4 with r4 = rcp(r1); with `readsTwice` r4 is stored as well.
CBlockBuild MultiplyByReciprocal(bool readsTwice)
{
    return [=](SValueProgram& program) {
        TARN_TRY(program.Ir(0).Alu(RCP_F32, IRRegister(4), IRRegister(1)));
        if (readsTwice)
            TARN_TRY(program.Ir(0).Alu(ADD_F32, IRRegister(6), IRRegister(4), IRRegister(1)));
        return program.Ir(0).Alu(MUL_F32, IRRegister(5), IRRegister(2), IRRegister(4));
    };
}

/// r6 = r4 ∘ b and r7 = r5 ∘ b with r4 = r1 ∘ a and r5 = r2 ∘ a, ∘ the opcode.
CBlockBuild SharedChains(IR_OPCODE opcode, CIRSource a, CIRSource b, bool readsTwice = false)
{
    return [=](SValueProgram& program) {
        const CIRBuilder ir = program.Ir(0);
        TARN_TRY(ir.Alu(opcode, IRRegister(4), IRRegister(1), a));
        TARN_TRY(ir.Alu(opcode, IRRegister(5), IRRegister(2), a));
        TARN_TRY(ir.Alu(opcode, IRRegister(6), IRRegister(4), b));
        if (readsTwice)
            TARN_TRY(ir.Alu(opcode, IRRegister(13), IRRegister(4), IRRegister(3)));
        return ir.Alu(opcode, IRRegister(7), IRRegister(5), b);
    };
}

/// r6 = r4 + r11 and r7 = r5 + r12 with r4 = r1 + r9, r5 = r2 + r9, r11 = r3 + r10 and r12 = r8 + r10.
CBlockBuild PairedChains()
{
    return [](SValueProgram& program) {
        const CIRBuilder ir = program.Ir(0);
        TARN_TRY(ir.Alu(ADD_F32, IRRegister(4), IRRegister(1), IRRegister(9)));
        TARN_TRY(ir.Alu(ADD_F32, IRRegister(5), IRRegister(2), IRRegister(9)));
        TARN_TRY(ir.Alu(ADD_F32, IRRegister(11), IRRegister(3), IRRegister(10)));
        TARN_TRY(ir.Alu(ADD_F32, IRRegister(12), IRRegister(8), IRRegister(10)));
        TARN_TRY(ir.Alu(ADD_F32, IRRegister(6), IRRegister(4), IRRegister(11)));
        return ir.Alu(ADD_F32, IRRegister(7), IRRegister(5), IRRegister(12));
    };
}

constexpr uint32_t g_cCancels = ASSUMES_FINITE_MATH | ALLOWS_UNSAFE_MATH;

const SPeepholeCase g_cFloatCases[] = {
    // a * b + c is one multiply-add, whichever side the product is on.
    {"AddOfProductIsMad",
     "store r6 ; end",
     MulAdd(IRRegister(4)),
     {FUSE_MAD},
     M::EARLY,
     g_cFuses,
     "B0: ADD_I32 (8) = r6 ; MAD_F32 (8) r6 = r1 r2 r3 ; END_THREAD (8) ="},
    {"ProductSecondIsMad",
     "store r6 ; end",
     MulAdd(IRRegister(4), false),
     {FUSE_MAD},
     M::EARLY,
     g_cFuses,
     "B0: ADD_I32 (8) = r6 ; MAD_F32 (8) r6 = r1 r2 r3 ; END_THREAD (8) ="},
    // -(a * b) is -a * b, and |a * b| is |a| * |b|.
    {"NegatedProductNegatesTheFirstFactor",
     "store r6 ; end",
     MulAdd(IRRegister(4).Negated()),
     {FUSE_MAD},
     M::EARLY,
     g_cFuses,
     "B0: ADD_I32 (8) = r6 ; MAD_F32 (8) r6 = -r1 r2 r3 ; END_THREAD (8) ="},
    {"AbsoluteProductTakesBothAbsolute",
     "store r6 ; end",
     MulAdd(IRRegister(4).Absolute()),
     {FUSE_MAD},
     M::EARLY,
     g_cFuses,
     "B0: ADD_I32 (8) = r6 ; MAD_F32 (8) r6 = |r1| |r2| r3 ; END_THREAD (8) ="},
    {"ProductReadTwiceStays", "store r6 r7 ; end", MulAdd(IRRegister(4), true, true), {FUSE_MAD}, M::EARLY, g_cFuses, ""},
    {"SaturatedProductStays", "store r6 ; end", MulAdd(IRRegister(4), true, false, true), {FUSE_MAD}, M::EARLY, g_cFuses, ""},
    // A product read as one lane's value is no lane-for-lane product.
    {"ScalarReadOfTheProductStays", "store r6 ; end", MulAdd(ScalarRead(4, 2)), {FUSE_MAD}, M::EARLY, g_cFuses, ""},
    {"FusionWantsItsBit", "store r6 ; end", MulAdd(IRRegister(4)), {FUSE_MAD}, M::EARLY, 0, ""},
    {"NoFusionLate", "store r6 ; end", MulAdd(IRRegister(4)), {FUSE_MAD}, M::LATE, g_cFuses, ""},
    {"Vec4AddOfProductIsMad",
     "store r6 ; end",
     WideMulAdd(VEC4_MUL_F32, VEC4_ADD_F32, true),
     {FUSE_MAD},
     M::EARLY,
     g_cFuses,
     "B0: ADD_I32 (8) = r6 ; VEC4_MAD_F32 (8) r6 = r1 r2 r3 ; END_THREAD (8) ="},
    // A factor read as one group for every vertex is read from a copy that holds the group for each vertex.
    {"Vec4GroupFactorIsCopied",
     "store r6 ; end",
     Vec4MulAddOfGroups(false, true),
     {FUSE_MAD},
     M::EARLY,
     g_cFuses,
     "B0: ADD_I32 (8) = r6 ; BROADCAST_QUAD (8) r64 = r2 ; VEC4_MAD_F32 (8) r6 = r1 r64 r3 ; END_THREAD (8) ="},
    {"Vec4TwoGroupFactorsStay", "store r6 ; end", Vec4MulAddOfGroups(true, true), {FUSE_MAD}, M::EARLY, g_cFuses, ""},

    // (x - c) * b + c is lerp(b, x, c), whichever factor is the difference.
    {"MadOfDifferenceIsLerp",
     "store r6 ; end",
     MadOfDifference(IRRegister(3).Negated(), IRRegister(3)),
     {FUSE_MAD_TO_LERP},
     M::EARLY,
     g_cUnsafe,
     "B0: ADD_I32 (8) = r6 ; LERP_F32 (8) r6 = r2 r1 r3 ; END_THREAD (8) ="},
    {"SecondFactorDifferenceIsLerp",
     "store r6 ; end",
     MadOfDifference(IRRegister(3).Negated(), IRRegister(3), false),
     {FUSE_MAD_TO_LERP},
     M::EARLY,
     g_cUnsafe,
     "B0: ADD_I32 (8) = r6 ; LERP_F32 (8) r6 = r2 r1 r3 ; END_THREAD (8) ="},
    {"SumStays", "store r6 ; end", MadOfDifference(IRRegister(3), IRRegister(3)), {FUSE_MAD_TO_LERP}, M::EARLY, g_cUnsafe, ""},
    {"DifferenceReadTwiceStays",
     "store r6 r7 ; end",
     MadOfDifference(IRRegister(3).Negated(), IRRegister(3), true, true),
     {FUSE_MAD_TO_LERP},
     M::EARLY,
     g_cUnsafe,
     ""},
    {"AbsoluteOnOneSideStays",
     "store r6 ; end",
     MadOfDifference(IRRegister(3).Negated(), IRRegister(3).Absolute()),
     {FUSE_MAD_TO_LERP},
     M::EARLY,
     g_cUnsafe,
     ""},
    {"LerpWantsUnsafeMath",
     "store r6 ; end",
     MadOfDifference(IRRegister(3).Negated(), IRRegister(3)),
     {FUSE_MAD_TO_LERP},
     M::EARLY,
     0,
     ""},

    // max(max(x, 2), 3) is max(x, 3); min(3, min(x, 1)) is min(x, 1), the constant second.
    {"MaximumChainFolds",
     "store r5 ; end",
     MinMaxChain(MAX_F32, MAX_F32, g_cTwo, g_cThree, IRRegister(4)),
     {FOLD_MIN_MAX_CHAINS},
     M::EARLY,
     0,
     "B0: ADD_I32 (8) = r5 ; MAX_F32 (8) r5 = r1 #0x40400000 ; END_THREAD (8) ="},
    {"ConstantFirstMinimumFolds",
     "store r5 ; end",
     MinMaxChain(MIN_F32, MIN_F32, g_cOne, g_cThree, IRRegister(4), true),
     {FOLD_MIN_MAX_CHAINS},
     M::EARLY,
     0,
     "B0: ADD_I32 (8) = r5 ; MIN_F32 (8) r5 = r1 #0x3f800000 ; END_THREAD (8) ="},
    {"SignedMinimumChainFolds",
     "store r5 ; end",
     MinMaxChain(MIN_I32, MIN_I32, 2, 5, IRRegister(4)),
     {FOLD_MIN_MAX_CHAINS},
     M::EARLY,
     0,
     "B0: ADD_I32 (8) = r5 ; MIN_I32 (8) r5 = r1 #0x2 ; END_THREAD (8) ="},
    {"MinimumOfMaximumStays",
     "store r5 ; end",
     MinMaxChain(MAX_F32, MIN_F32, g_cTwo, g_cThree, IRRegister(4)),
     {FOLD_MIN_MAX_CHAINS},
     M::EARLY,
     0,
     ""},
    {"NegatedInnerResultStays",
     "store r5 ; end",
     MinMaxChain(MIN_F32, MIN_F32, g_cTwo, g_cThree, IRRegister(4).Negated()),
     {FOLD_MIN_MAX_CHAINS},
     M::EARLY,
     0,
     ""},
    {"Vec4MaximumChainFolds",
     "store r5 ; end",
     Vec4MinMaxChain(0xE4, 0xF),
     {FOLD_MIN_MAX_CHAINS},
     M::EARLY,
     0,
     "B0: ADD_I32 (8) = r5 ; VEC4_MAX_F32 (8) r5 = r1 #0x40400000 ; END_THREAD (8) ="},
    // Channels x and y both reading y of the inner result, or a channel that the inner one does not write.
    {"Vec4ChainReadThroughASwizzleStays", "store r5 ; end", Vec4MinMaxChain(0x55, 0x3), {FOLD_MIN_MAX_CHAINS}, M::EARLY, 0, ""},
    {"Vec4ChainOfAnUnwrittenChannelStays",
     "store r5 ; end",
     Vec4MinMaxChain(0xE4, 0x3, 0x1),
     {FOLD_MIN_MAX_CHAINS},
     M::EARLY,
     0,
     ""},
    // (x / 3) * 3 and (x * 3) / 3 are x; a negation on the way makes a move of -x.
    {"MultiplyOfDivideIsTheValue",
     "store r5 ; end",
     Cancellation(DIV_F32, MUL_F32, g_cThree, g_cThree, IRRegister(4)),
     {CANCEL_MULTIPLY_DIVIDE},
     M::EARLY,
     g_cCancels,
     "B0: ADD_I32 (8) = r1 ; END_THREAD (8) ="},
    {"DivideOfMultiplyIsTheValue",
     "store r5 ; end",
     Cancellation(MUL_F32, DIV_F32, g_cThree, g_cThree, IRRegister(4)),
     {CANCEL_MULTIPLY_DIVIDE},
     M::EARLY,
     g_cCancels,
     "B0: ADD_I32 (8) = r1 ; END_THREAD (8) ="},
    {"NegatedQuotientIsAMoveOfTheNegatedValue",
     "store r5 ; end",
     Cancellation(DIV_F32, MUL_F32, g_cThree, g_cThree, IRRegister(4).Negated()),
     {CANCEL_MULTIPLY_DIVIDE},
     M::EARLY,
     g_cCancels,
     "B0: ADD_I32 (8) = r5 ; MOV (8) r5 = -r1 ; END_THREAD (8) ="},
    // On the vec4 path the readers take x itself only where the product is read through the identity; through another
    // swizzle a move of x reads it.
    {"Vec4DivideOfMultiplyIsTheValue",
     "store r5 ; end",
     Vec4Cancellation(0xE4),
     {CANCEL_MULTIPLY_DIVIDE},
     M::EARLY,
     g_cCancels,
     "B0: ADD_I32 (8) = r1 ; END_THREAD (8) ="},
    {"Vec4SwizzledProductIsAMoveOfTheValue",
     "store r5 ; end",
     Vec4Cancellation(0x1B),
     {CANCEL_MULTIPLY_DIVIDE},
     M::EARLY,
     g_cCancels,
     "B0: ADD_I32 (8) = r5 ; VEC4_MOV (8) r5 = r1 ; END_THREAD (8) ="},
    {"OtherConstantStays",
     "store r5 ; end",
     Cancellation(DIV_F32, MUL_F32, g_cTwo, g_cThree, IRRegister(4)),
     {CANCEL_MULTIPLY_DIVIDE},
     M::EARLY,
     g_cCancels,
     ""},
    // Zero is no normal float: (x / 0) * 0 is NaN, not x.
    {"ZeroStays",
     "store r5 ; end",
     Cancellation(DIV_F32, MUL_F32, 0, 0, IRRegister(4)),
     {CANCEL_MULTIPLY_DIVIDE},
     M::EARLY,
     g_cCancels,
     ""},
    {"AbsoluteQuotientStays",
     "store r5 ; end",
     Cancellation(DIV_F32, MUL_F32, g_cThree, g_cThree, IRRegister(4).Absolute()),
     {CANCEL_MULTIPLY_DIVIDE},
     M::EARLY,
     g_cCancels,
     ""},
    {"CancellationWantsFiniteMath",
     "store r5 ; end",
     Cancellation(DIV_F32, MUL_F32, g_cThree, g_cThree, IRRegister(4)),
     {CANCEL_MULTIPLY_DIVIDE},
     M::EARLY,
     ALLOWS_UNSAFE_MATH,
     ""},
    // rcp(sqrt(x)) is rsqrt(x) and rcp(rsqrt(x)) is sqrt(x); rcp(-sqrt(x)) is neither.
    {"ReciprocalOfRootIsReciprocalRoot",
     "store r5 ; end",
     OneSourceChain(SQRT_F32, RCP_F32, IRRegister(4)),
     {FOLD_RECIPROCAL_OF_ROOT},
     M::EARLY,
     g_cUnsafe,
     "B0: ADD_I32 (8) = r5 ; RSQ_F32 (8) r5 = r1 ; END_THREAD (8) ="},
    {"ReciprocalOfReciprocalRootIsRoot",
     "store r5 ; end",
     OneSourceChain(RSQ_F32, RCP_F32, IRRegister(4)),
     {FOLD_RECIPROCAL_OF_ROOT},
     M::EARLY,
     g_cUnsafe,
     "B0: ADD_I32 (8) = r5 ; SQRT_F32 (8) r5 = r1 ; END_THREAD (8) ="},
    {"ReciprocalOfNegatedRootStays",
     "store r5 ; end",
     OneSourceChain(SQRT_F32, RCP_F32, IRRegister(4).Negated()),
     {FOLD_RECIPROCAL_OF_ROOT},
     M::EARLY,
     g_cUnsafe,
     ""},
    // x + x * 2.5 is x * 3.5, x + (x + x) is x * 3.
    {"AddOfScaledSelfIsOneMultiply",
     "store r5 ; end",
     AddOfScaledSelf(false, 0x40200000),
     {FOLD_ADD_OF_SCALED_SELF},
     M::EARLY,
     g_cUnsafe,
     "B0: ADD_I32 (8) = r5 ; MUL_F32 (8) r5 = r1 #0x40600000 ; END_THREAD (8) ="},
    {"AddOfDoubledSelfIsThreeTimes",
     "store r5 ; end",
     AddOfScaledSelf(true, 0),
     {FOLD_ADD_OF_SCALED_SELF},
     M::EARLY,
     g_cUnsafe,
     "B0: ADD_I32 (8) = r5 ; MUL_F32 (8) r5 = r1 #0x40400000 ; END_THREAD (8) ="},
    {"AddOfNegatedScaledSelfStays",
     "store r5 ; end",
     AddOfScaledSelf(false, g_cTwo, IRRegister(4).Negated()),
     {FOLD_ADD_OF_SCALED_SELF},
     M::EARLY,
     g_cUnsafe,
     ""},
    {"ScaledSelfWantsUnsafeMath", "store r5 ; end", AddOfScaledSelf(false, g_cTwo), {FOLD_ADD_OF_SCALED_SELF}, M::EARLY, 0, ""},
    // a * rcp(b) is a / b, in the middle run.
    {"MultiplyByReciprocalIsDivide",
     "store r5 ; end",
     MultiplyByReciprocal(false),
     {MULTIPLY_BY_RECIPROCAL_TO_DIVIDE},
     M::MIDDLE,
     g_cCancels,
     "B0: ADD_I32 (8) = r5 ; DIV_F32 (8) r5 = r2 r1 ; END_THREAD (8) ="},
    {"ReciprocalReadTwiceStays",
     "store r5 r6 ; end",
     MultiplyByReciprocal(true),
     {MULTIPLY_BY_RECIPROCAL_TO_DIVIDE},
     M::MIDDLE,
     g_cCancels,
     ""},
    {"DivideOnlyInTheMiddleRun",
     "store r5 ; end",
     MultiplyByReciprocal(false),
     {MULTIPLY_BY_RECIPROCAL_TO_DIVIDE},
     M::EARLY,
     g_cCancels,
     ""},
    // (x_k * a) * b is x_k * (a * b), a * b made once; with a = 2 and b = 3 the chains multiply by 6.
    {"ParallelChainsShareTheirProduct",
     "store r6 r7 ; end",
     SharedChains(MUL_F32, IRRegister(9), IRRegister(10)),
     {REASSOCIATE_PARALLEL_CHAINS},
     M::MIDDLE,
     g_cUnsafe,
     "B0: ADD_I32 (8) = r6 r7 ; MUL_F32 (8) r4 = r9 r10 ; MUL_F32 (8) r6 = r1 r4 ; MUL_F32 (8) r7 = r2 r4 ; END_THREAD (8) ="},
    {"ConstantChainsFold",
     "store r6 r7 ; end",
     SharedChains(MUL_F32, IRImmediate(g_cTwo), IRImmediate(g_cThree)),
     {REASSOCIATE_PARALLEL_CHAINS},
     M::MIDDLE,
     g_cUnsafe,
     "B0: ADD_I32 (8) = r6 r7 ; MUL_F32 (8) r6 = r1 #0x40c00000 ; MUL_F32 (8) r7 = r2 #0x40c00000 ; END_THREAD (8) ="},
    // (x_k + a) + (y_k + c) is x_k + (y_k + (a + c)).
    {"PairedChainsShareTheirSum",
     "store r6 r7 ; end",
     PairedChains(),
     {REASSOCIATE_PARALLEL_CHAINS},
     M::MIDDLE,
     g_cUnsafe,
     "B0: ADD_I32 (8) = r6 r7 ; ADD_F32 (8) r4 = r9 r10 ; ADD_F32 (8) r11 = r3 r4 ; ADD_F32 (8) r12 = r8 r4 ; "
     "ADD_F32 (8) r6 = r1 r11 ; ADD_F32 (8) r7 = r2 r12 ; END_THREAD (8) ="},
    {"ChainReadTwiceStays",
     "store r6 r7 r13 ; end",
     SharedChains(MUL_F32, IRRegister(9), IRRegister(10), true),
     {REASSOCIATE_PARALLEL_CHAINS},
     M::MIDDLE,
     g_cUnsafe,
     ""},
    {"ReassociationOnlyInTheMiddleRun",
     "store r6 r7 ; end",
     SharedChains(ADD_F32, IRRegister(9), IRRegister(10)),
     {REASSOCIATE_PARALLEL_CHAINS},
     M::EARLY,
     g_cUnsafe,
     ""},
    {"ReassociationWantsUnsafeMath",
     "store r6 r7 ; end",
     SharedChains(ADD_F32, IRRegister(9), IRRegister(10)),
     {REASSOCIATE_PARALLEL_CHAINS},
     M::MIDDLE,
     0,
     ""},
    {"NoChainFoldingLate",
     "store r5 ; end",
     MinMaxChain(MAX_F32, MAX_F32, g_cTwo, g_cThree, IRRegister(4)),
     {FOLD_MIN_MAX_CHAINS},
     M::LATE,
     0,
     ""},
};
[[maybe_unused]] const bool g_cRegistered = RegisterOptionCases(g_cFloatCases);

class PeepholeFloatRewrites : public testing::TestWithParam<SPeepholeCase>
{
};

TEST_P(PeepholeFloatRewrites, RewriteOrDecline)
{
    ExpectRewriteOrDecline(GetParam());
}

TEST_P(PeepholeFloatRewrites, EachOptionTurnsItsRewriteOff)
{
    ExpectNothingWithoutItsOptions(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Programs, PeepholeFloatRewrites, testing::ValuesIn(g_cFloatCases),
                         [](const auto& test) { return test.param.name; });

TEST(PeepholeFloatRewritesUnderRefusals, ReportOutOfMemoryAndLeakNothing)
{
    ExpectRefusalsReported(g_cFloatCases);
}

/// The folded constants of every type, worked out by hand.
TEST(PeepholeMinMaxConstants, FoldAsTheMachineOrdersThem)
{
    constexpr uint32_t g_cNegativeZero = 0x80000000;
    constexpr uint32_t g_cNaN = 0x7FC00000;
    constexpr uint32_t g_cOtherNaN = 0x7FC00001;
    constexpr uint32_t g_cDenormal = 0x00000001;
    struct SCase
    {
        IR_OPCODE opcode;
        uint32_t a;
        uint32_t b;
        uint32_t expected;
    };
    const SCase cases[] = {
        {MAX_F32, g_cNegativeZero, 0, 0},
        {MAX_F32, 0, g_cNegativeZero, 0},
        {MIN_F32, g_cNegativeZero, 0, g_cNegativeZero},
        {MIN_F32, 0, g_cNegativeZero, g_cNegativeZero},
        {MAX_F32, g_cNaN, g_cOne, g_cOne},
        {VEC4_MAX_F32, g_cOne, g_cNaN, g_cOne},
        {MIN_F32, g_cNaN, g_cOtherNaN, g_cOtherNaN},
        {MAX_F32, g_cDenormal, 0, g_cDenormal},
        {MIN_F32, g_cDenormal, 0, 0},
        {MAX_F32, g_cTwo, g_cThree, g_cThree},
        {MAX_I16, 0x0000FFFF, 1, 1},
        {MAX_U16, 0x0000FFFF, 1, 0x0000FFFF},
        {MIN_I16, 0x0000FFFF, 1, 0xFFFFFFFF},
        {MIN_I8, 0x80, 0x7F, 0xFFFFFF80},
        {MAX_U8, 0x180, 0x7F, 0x80},
        {VEC4_MIN_I32, 0xFFFFFFFF, 1, 0xFFFFFFFF},
        {VEC4_MIN_U32, 0xFFFFFFFF, 1, 1},
    };
    for (const SCase& test : cases)
        EXPECT_EQ(FoldMinMaxConstants(test.opcode, test.a, test.b), test.expected) << static_cast<uint32_t>(test.opcode);
    EXPECT_FALSE(FoldMinMaxConstants(ADD_F32, 1, 2));
}

} // namespace
} // namespace TARN

namespace TARN
{
namespace
{

/// r5 = pow(base, exponent), with the expansion allowed `cost` multiplies, a root costing 2 and a reciprocal 3.
CBlockBuild Power(SIROperand base, uint32_t exponent, uint32_t cost)
{
    return [=](SValueProgram& program) {
        program.optimizer->Options().Set(OPTION::POWER_EXPANSION_MAX_COST, cost);
        program.optimizer->Options().Set(OPTION::POWER_EXPANSION_SQRT_COST, 2);
        program.optimizer->Options().Set(OPTION::POWER_EXPANSION_RCP_COST, 3);
        return program.Ir(0).Alu(POW_F32, IRRegister(5), base, IRImmediate(exponent));
    };
}

/// The opcodes of the block after the pass, and the source and destination of its last instruction before the end.
std::string ExpandPower(SIROperand base, uint32_t exponent, uint32_t cost, std::string* last = nullptr,
                        std::string* first = nullptr)
{
    SPeepholeCase test = {"",
                          "store r5 ; end",
                          Power(base, exponent, cost),
                          {OPTION::EXPAND_CONSTANT_POWER},
                          PEEPHOLE_MODE::EARLY,
                          ALLOWS_UNSAFE_MATH,
                          ""};
    SValueProgram program;
    EXPECT_TRUE(BuildAndRun(test, program, nullptr).Succeeded());
    std::string opcodes;
    const CIRInstruction* final = nullptr;
    for (const CIRInstruction& instruction : program.Block(0).Instructions())
    {
        if (instruction.IsRemoved() || IsAnyOf(instruction.Opcode(), ADD_I32, END_THREAD))
            continue;
        opcodes +=
            (opcodes.empty() ? "" : " ") + PrintInstruction(instruction).substr(0, PrintInstruction(instruction).find(' '));
        if (first && !final)
            *first = PrintInstruction(instruction);
        final = &instruction;
    }
    if (last && final)
        *last = PrintInstruction(*final);
    return opcodes;
}

constexpr uint32_t Bits(float value)
{
    return std::bit_cast<uint32_t>(value);
}

/// Each exponent's chain, worked out by squaring by hand: x^4 = (x^2)^2, x^5.5 = x^4 * sqrt(x) * x, x^-3 = 1 / (x^2 * x).
TEST(PeepholeConstantPower, ExpandsWithinTheCost)
{
    struct SCase
    {
        float exponent;
        uint32_t cost;
        const char* expected; ///< empty: the power stays
    };
    const SCase cases[] = {
        {4.0f, 2, "MOV MUL_F32 MUL_F32 MOV MOV"},
        {4.0f, 1, "POW_F32"},
        {5.5f, 6, "MOV MUL_F32 MUL_F32 MOV SQRT_F32 MUL_F32 MUL_F32 MOV"},
        {5.5f, 5, "POW_F32"},
        {-3.0f, 5, "MOV MUL_F32 MOV MUL_F32 RCP_F32 MOV"},
        {0.5f, 2, "MOV SQRT_F32 MOV"},
        {-0.5f, 0, "MOV RSQ_F32 MOV"},
        {0.0f, 0, "MOV"},
        {-0.0f, 0, "MOV"},
        {1024.0f, 10, "MOV MUL_F32 MUL_F32 MUL_F32 MUL_F32 MUL_F32 MUL_F32 MUL_F32 MUL_F32 MUL_F32 MUL_F32 MOV MOV"},
        {1024.5f, 100, "POW_F32"},
        {2000.0f, 100, "POW_F32"},
        {3.25f, 100, "POW_F32"},
    };
    for (const SCase& test : cases)
        EXPECT_EQ(ExpandPower(SIROperand::MakeSource(1), Bits(test.exponent), test.cost), test.expected) << test.exponent;
}

/// The chain starts from |x| and ends in the power's destination; a constant base of 1, -1 or 0 is a move.
TEST(PeepholeConstantPower, ReadsTheMagnitudeAndWritesTheDestination)
{
    SIROperand negated = SIROperand::MakeSource(1);
    negated.SetNegated();
    std::string last;
    std::string first;
    EXPECT_EQ(ExpandPower(negated, Bits(1.0f), 0, &last, &first), "MOV MOV MOV");
    EXPECT_NE(first.find("= |r1|"), std::string::npos) << first;
    EXPECT_EQ(last.substr(0, last.find('=')), "MOV (8) r5 ");
    EXPECT_EQ(ExpandPower(SIROperand::MakeImmediate(Bits(-1.0f)), Bits(7.0f), 0, &last), "MOV");
    EXPECT_EQ(last, "MOV (8) r5 = #0x3f800000");
    EXPECT_EQ(ExpandPower(SIROperand::MakeImmediate(Bits(0.0f)), Bits(2.0f), 0, &last), "MOV");
    EXPECT_EQ(last, "MOV (8) r5 = #0");
    // 0 to the power 0 is 1, and to a negative power infinite: not 0.
    EXPECT_EQ(ExpandPower(SIROperand::MakeImmediate(Bits(0.0f)), Bits(0.0f), 0), "MOV");
    EXPECT_EQ(ExpandPower(SIROperand::MakeImmediate(Bits(0.0f)), Bits(-2.0f), 0), "POW_F32");
}

} // namespace
} // namespace TARN

namespace TARN
{
namespace
{

/// r11 = r4 * r12 + r9, r9 = r5 * r10 + r7, r7 = r6 * r8, with the products r4 = r1 * r2, r5 = r1 * r3, r6 = r1 * 2;
/// the member that writes `readTwice` is read once more, the one that writes `saturated` saturates (0: none).
CBlockBuild MadChain(uint32_t readTwice, uint32_t saturated = 0)
{
    return [=](SValueProgram& program) {
        const auto ir = [&](uint32_t result) { return program.Ir(0).Saturate(result == saturated); };
        TARN_TRY(ir(4).Alu(MUL_F32, IRRegister(4), IRRegister(1), IRRegister(2)));
        TARN_TRY(ir(5).Alu(MUL_F32, IRRegister(5), IRRegister(1), IRRegister(3)));
        TARN_TRY(ir(6).Alu(MUL_F32, IRRegister(6), IRRegister(1), IRImmediate(0x40000000u)));
        TARN_TRY(ir(7).Alu(MUL_F32, IRRegister(7), IRRegister(6), IRRegister(8)));
        TARN_TRY(ir(9).Alu(MAD_F32, IRRegister(9), {IRRegister(5), IRRegister(10), IRRegister(7)}));
        if (readTwice != 0)
            TARN_TRY(ir(13).Alu(ADD_F32, IRRegister(13), IRRegister(readTwice), IRRegister(1)));
        return ir(11).Alu(MAD_F32, IRRegister(11), {IRRegister(4), IRRegister(12), IRRegister(9)});
    };
}

SPeepholeCase MadChainCase(uint32_t readTwice, uint32_t bits, uint32_t saturated = 0)
{
    return {"MadChainSharesItsFactor",
            "store r11 ; end",
            MadChain(readTwice, saturated),
            {OPTION::FACTOR_MAD_CHAINS},
            PEEPHOLE_MODE::EARLY,
            bits,
            ""};
}

/// x·p·B + x·q·E + x·2·r is x · (p·B + q·E + 2·r): the chain keeps its shape without x, and one multiply by x follows it.
TEST(PeepholeMadChain, MultipliesByTheSharedFactorOnce)
{
    SValueProgram program;
    ASSERT_TRUE(BuildAndRun(MadChainCase(0, ALLOWS_UNSAFE_MATH), program, nullptr).Succeeded());
    std::vector<std::string> lines;
    const CIRInstruction* scaled = nullptr;
    for (const CIRInstruction& instruction : program.Block(0).Instructions())
    {
        if (instruction.IsRemoved())
            continue;
        lines.push_back(PrintInstruction(instruction));
        if (instruction.Opcode() == MUL_F32 && instruction.Source(1).IsRegister(11))
            scaled = &instruction;
    }
    ASSERT_NE(scaled, nullptr);
    const std::string product = "r" + std::to_string(scaled->Destination(0).Register());
    const std::vector<std::string> expected = {
        "ADD_I32 (8) = " + product,    "MUL_F32 (8) r7 = r8 #0x40000000",      "MAD_F32 (8) r9 = r3 r10 r7",
        "MAD_F32 (8) r11 = r2 r12 r9", "MUL_F32 (8) " + product + " = r1 r11", "END_THREAD (8) =",
    };
    EXPECT_EQ(lines, expected);
}

/// Every member of the chain is read by the next one alone and saturates nothing; otherwise the chain stays as it is.
TEST(PeepholeMadChain, StaysWhenAMemberIsReadElsewhereOrSaturates)
{
    for (const uint32_t member : {4u, 5u, 6u, 7u, 9u})
    {
        SCOPED_TRACE(member);
        ExpectRewriteOrDecline(MadChainCase(member, ALLOWS_UNSAFE_MATH));
        ExpectRewriteOrDecline(MadChainCase(0, ALLOWS_UNSAFE_MATH, member));
    }
    ExpectRewriteOrDecline(MadChainCase(0, ALLOWS_UNSAFE_MATH, 11));
}

/// A product read elsewhere keeps x; without the liberty of unsafe math the rounding of the regrouped sum is another.
TEST(PeepholeMadChain, StaysWhenAProductIsReadElsewhereOrWithoutUnsafeMath)
{
    for (const SPeepholeCase& test : {MadChainCase(4, ALLOWS_UNSAFE_MATH), MadChainCase(0, 0)})
        ExpectRewriteOrDecline(test);
}

TEST(PeepholeMadChainUnderRefusals, ReportsOutOfMemoryAndLeaksNothing)
{
    const SPeepholeCase cases[] = {MadChainCase(0, ALLOWS_UNSAFE_MATH)};
    ExpectRefusalsReported(cases);
}

/// r6.x = dp3(r1, r2).x + r2.z is the homogeneous product whose fourth term is r2.z; two channels written, or a negated
/// term, stay.
CBlockBuild DotPlusTerm(uint8_t mask, bool isNegated)
{
    return [=](SValueProgram& program) {
        const CIRBuilder ir = program.Ir(0).Vec4();
        TARN_TRY(ir.Vec4Alu(VEC4_DOT3_F32, IRRegister(5).Typed(IR_TYPE::F32).Channels(mask), {IRRegister(1), IRRegister(2)}));
        return ir.Vec4Alu(VEC4_ADD_F32, IRRegister(6).Typed(IR_TYPE::F32).Channels(mask),
                          {IRRegister(5), IRRegister(2).Channels(0xAA).Negated(isNegated)});
    };
}

/// The rewrites of one instruction each, shown by a test of their own, for the table of options.
const SPeepholeCase g_cSingleCases[] = {
    MadChainCase(0, ALLOWS_UNSAFE_MATH),
    {"AddOfADotIsTheHomogeneousProduct",
     "store r6 ; end",
     DotPlusTerm(0x1, false),
     {OPTION::FUSE_HOMOGENEOUS_DOT},
     PEEPHOLE_MODE::EARLY,
     0,
     "B0: ADD_I32 (8) = r6 ; VEC4_DOT_HOMOGENEOUS_F32 (8) r6 = r1 r2 ; END_THREAD (8) ="},
    {"CubeIsTwoMultiplies",
     "store r5 ; end",
     Power(SIROperand::MakeSource(1), 0x40400000, 8),
     {OPTION::EXPAND_CONSTANT_POWER},
     PEEPHOLE_MODE::EARLY,
     ALLOWS_UNSAFE_MATH,
     ""},
};
[[maybe_unused]] const bool g_cSinglesRegistered = RegisterOptionCases(g_cSingleCases);

/// The move that takes the place of a swizzled cancellation reads x through that swizzle.
TEST(PeepholeVec4Cancellation, TheMoveReadsTheValueThroughTheSwizzleOfTheRead)
{
    SValueProgram program;
    const SPeepholeCase test = {"",
                                "store r5 ; end",
                                Vec4Cancellation(0x1B),
                                {OPTION::CANCEL_MULTIPLY_DIVIDE},
                                PEEPHOLE_MODE::EARLY,
                                ASSUMES_FINITE_MATH | ALLOWS_UNSAFE_MATH,
                                ""};
    ASSERT_TRUE(BuildAndRun(test, program, nullptr).Succeeded());
    const CIRInstruction* move = program.Find(0, VEC4_MOV);
    ASSERT_NE(move, nullptr);
    EXPECT_EQ(move->Source(0).Swizzle(), 0x1B);
}

TEST(PeepholeVec4AddOfDot, BecomesTheHomogeneousProduct)
{
    const SPeepholeCase& rewrites = g_cSingleCases[1];
    ExpectRewriteOrDecline(rewrites);
    ExpectNothingWithoutItsOptions(rewrites);
    SValueProgram program;
    ASSERT_TRUE(BuildAndRun(rewrites, program, nullptr).Succeeded());
    const CIRInstruction* dot = program.Find(0, VEC4_DOT_HOMOGENEOUS_F32);
    ASSERT_NE(dot, nullptr);
    EXPECT_EQ(dot->Source(1).SwizzleOf(3), 2u);
    for (const CBlockBuild& stays : {DotPlusTerm(0x3, false), DotPlusTerm(0x1, true)})
        ExpectRewriteOrDecline({"", "store r6 ; end", stays, {OPTION::FUSE_HOMOGENEOUS_DOT}, PEEPHOLE_MODE::EARLY, 0, ""});
}

} // namespace
} // namespace TARN
