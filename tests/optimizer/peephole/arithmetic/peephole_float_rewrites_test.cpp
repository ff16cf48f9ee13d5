// The float rewrites of the peephole pass that fuse multiplies and fold minimum and maximum chains, each seen to rewrite
// or to decline on a small program.
#include "tests/optimizer/peephole/arithmetic/peephole_float_bench.h"

namespace TARN
{
namespace
{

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
CBlockBuild MultiplyByReciprocal(bool readsTwice, bool saturates = false, bool negatesRead = false)
{
    return [=](SValueProgram& program) {
        TARN_TRY((saturates ? program.Ir(0).Saturate() : program.Ir(0)).Alu(RCP_F32, IRRegister(4), IRRegister(1)));
        if (readsTwice)
            TARN_TRY(program.Ir(0).Alu(ADD_F32, IRRegister(6), IRRegister(4), IRRegister(1)));
        return program.Ir(0).Alu(MUL_F32, IRRegister(5), IRRegister(2), negatesRead ? IRRegister(4).Negated() : IRRegister(4));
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
    // A clamped reciprocal, or one read negated, is not what a divide by the value gives.
    {"SaturatedReciprocalStays",
     "store r5 ; end",
     MultiplyByReciprocal(false, true),
     {MULTIPLY_BY_RECIPROCAL_TO_DIVIDE},
     M::MIDDLE,
     g_cCancels,
     ""},
    {"NegatedReciprocalReadStays",
     "store r5 ; end",
     MultiplyByReciprocal(false, false, true),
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
