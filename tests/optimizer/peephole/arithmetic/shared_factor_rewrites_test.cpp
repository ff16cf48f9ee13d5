// Regrouping of a shared scalar factor in the peephole pass on small programs: seen to happen, in both forms, and to
// decline.
#include "tests/optimizer/peephole/peephole_fixture.h"

#include <array>

namespace TARN
{
namespace
{

using enum IR_OPCODE;
using enum OPTION;
using M = PEEPHOLE_MODE;

constexpr uint32_t g_cTwo = 0x40000000;

/// The shape of two pairs: r6 = u ∘ (r3 ∘ 2) and r8 = u ∘ (r4 ∘ 2), or, outer first, r6 = (u ∘ r3) ∘ 2 and
/// r8 = (u ∘ r4) ∘ 2; u element 2 of r1 for both pairs unless `secondElement` says otherwise.
struct SPairs
{
    IR_OPCODE opcode = ADD_F32;
    bool isOuterForm = false;
    uint32_t secondElement = 2;
    bool readsInnerTwice = false; ///< r9 copies the first pair's inner result
    bool saturatesInner = false;
    bool negatesFactor = false;
};

template <class Change>
SPairs Shape(Change change)
{
    SPairs pairs;
    change(pairs);
    return pairs;
}

CBlockBuild SharedFactor(SPairs shape)
{
    return [=](SValueProgram& program) {
        const CIRBuilder ir = program.Ir(0);
        const IR_OPCODE opcode = shape.opcode;
        for (const auto [value, inner, outer, element] :
             {std::array{3u, 5u, 6u, 2u}, std::array{4u, 7u, 8u, shape.secondElement}})
        {
            SIROperand factor = IRElement(1, element);
            factor.SetNegated(shape.negatesFactor);
            const CIRBuilder innerIr = shape.saturatesInner ? ir.Saturate() : ir;
            if (shape.isOuterForm)
            {
                TARN_TRY(innerIr.Alu(opcode, IRRegister(inner).Typed(IR_TYPE::F32), factor, IRRegister(value)));
                TARN_TRY(ir.Alu(opcode, IRRegister(outer).Typed(IR_TYPE::F32), IRRegister(inner), IRImmediate(g_cTwo)));
            }
            else
            {
                TARN_TRY(innerIr.Alu(opcode, IRRegister(inner).Typed(IR_TYPE::F32), IRRegister(value), IRImmediate(g_cTwo)));
                TARN_TRY(ir.Alu(opcode, IRRegister(outer).Typed(IR_TYPE::F32), factor, IRRegister(inner)));
            }
        }
        return shape.readsInnerTwice ? ir.Copy(IRRegister(9), IRRegister(5)) : ErrorCode::Ok();
    };
}

constexpr uint32_t g_cUnsafe = ALLOWS_UNSAFE_MATH;

const SPeepholeCase g_cSharedFactorCases[] = {
    {"InnerPairsShareTheSum",
     "store r6 r8 ; end",
     SharedFactor({}),
     {REGROUP_SHARED_FACTOR},
     M::MIDDLE,
     g_cUnsafe,
     "B0: ADD_I32 (8) = r6 r8 ; ADD_F32 (8) nomask r64 = r1 #0x40000000 ; ADD_F32 (8) r6 = r64.2 r3 ; "
     "ADD_F32 (8) r8 = r64.2 r4 ; END_THREAD (8) ="},
    {"OuterPairsShareTheProduct",
     "store r6 r8 ; end",
     SharedFactor(Shape([](SPairs& pairs) {
         pairs.opcode = MUL_F32;
         pairs.isOuterForm = true;
     })),
     {REGROUP_SHARED_FACTOR},
     M::MIDDLE,
     g_cUnsafe,
     "B0: ADD_I32 (8) = r6 r8 ; MUL_F32 (8) nomask r64 = r1 #0x40000000 ; MUL_F32 (8) r6 = r64.2 r3 ; "
     "MUL_F32 (8) r8 = r64.2 r4 ; END_THREAD (8) ="},
    // The negation of u is taken once, into the combination, which the pairs then read as it is.
    {"NegatedFactorGoesIntoTheProduct",
     "store r6 r8 ; end",
     SharedFactor(Shape([](SPairs& pairs) {
         pairs.opcode = MUL_F32;
         pairs.negatesFactor = true;
     })),
     {REGROUP_SHARED_FACTOR},
     M::MIDDLE,
     g_cUnsafe,
     "B0: ADD_I32 (8) = r6 r8 ; MUL_F32 (8) nomask r64 = -r1 #0x40000000 ; MUL_F32 (8) r6 = r64.2 r3 ; "
     "MUL_F32 (8) r8 = r64.2 r4 ; END_THREAD (8) ="},
    // Another element of the register is another value: one pair each.
    {"OtherElementStays",
     "store r6 r8 ; end",
     SharedFactor(Shape([](SPairs& pairs) { pairs.secondElement = 3; })),
     {REGROUP_SHARED_FACTOR},
     M::MIDDLE,
     g_cUnsafe,
     ""},
    {"InnerReadTwiceStays",
     "store r6 r8 r9 ; end",
     SharedFactor(Shape([](SPairs& pairs) { pairs.readsInnerTwice = true; })),
     {REGROUP_SHARED_FACTOR},
     M::MIDDLE,
     g_cUnsafe,
     ""},
    // The inner result saturated is another value than the regrouped one.
    {"SaturatingInnerOperationStays",
     "store r6 r8 ; end",
     SharedFactor(Shape([](SPairs& pairs) {
         pairs.opcode = MUL_F32;
         pairs.isOuterForm = true;
         pairs.saturatesInner = true;
     })),
     {REGROUP_SHARED_FACTOR},
     M::MIDDLE,
     g_cUnsafe,
     ""},
    // Regrouping rounds otherwise: only where the program allows unsafe math, and in the middle run.
    {"WithoutUnsafeMathStays", "store r6 r8 ; end", SharedFactor({}), {REGROUP_SHARED_FACTOR}, M::MIDDLE, 0, ""},
    {"OnlyInTheMiddleRun", "store r6 r8 ; end", SharedFactor({}), {REGROUP_SHARED_FACTOR}, M::EARLY, g_cUnsafe, ""},
};
[[maybe_unused]] const bool g_cRegistered = RegisterOptionCases(g_cSharedFactorCases);

class PeepholeSharedFactor : public testing::TestWithParam<SPeepholeCase>
{
};

TEST_P(PeepholeSharedFactor, RewriteOrDecline)
{
    ExpectRewriteOrDecline(GetParam());
}

TEST_P(PeepholeSharedFactor, EachOptionTurnsItsRewriteOff)
{
    ExpectNothingWithoutItsOptions(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Programs, PeepholeSharedFactor, testing::ValuesIn(g_cSharedFactorCases),
                         [](const auto& test) { return test.param.name; });

TEST(PeepholeSharedFactor, RefusalsAreReported)
{
    ExpectRefusalsReported(g_cSharedFactorCases);
}

} // namespace
} // namespace TARN
