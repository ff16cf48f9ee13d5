/*
 * Builds compare, discard and pixel mask instructions on a test bench and checks the text they
 * lower to, the register accesses they report and what constant folding makes of them. A test
 * creates an instruction through the bench, names its registers in an operand string with
 * destinations left of the equals sign, and compares the result with a listing. Folding tests
 * first append the instruction to the bench's block, because they look afterwards at the state
 * shared by the bench: its constants, its counter of known failures and the lowered block.
 */
#include "ir/kinds/compare/compare_instruction.h"
#include "tests/support/ir/access_recorder.h"
#include "tests/support/ir/factory_result.h"
#include "tests/support/ir/ir_bench.h"

namespace TARN
{
namespace
{

using enum IR_OPCODE;
using IL_COMPARISON::EQUAL, IL_COMPARISON::NOT_EQUAL, IL_COMPARISON::GREATER, IL_COMPARISON::GREATER_EQUAL, IL_COMPARISON::LESS,
    IL_COMPARISON::LESS_EQUAL;

// These name the two trailing flags of Make at the call. A test that wants a predicate without a
// result passes !g_cResult first, since the arguments are positional.
constexpr bool g_cResult = true, g_cPredicated = true;

struct CCompareBench : CIRBench
{
    explicit CCompareBench(RENDER_CORE_FAMILY family = RENDER_CORE_FAMILY::LOOM_C) : CIRBench(family)
    {
        // The listings below show the plain sequences, so a test that wants a split or a thread
        // switch sets that workaround itself after construction.
        target.ClearWorkarounds();
    }

    // The register count follows from the width, so 8 lanes give 1 and 16 give 2. The factory can
    // return null for an opcode that a family lacks, and that null is passed on for the caller to
    // test, which is why the condition is set only behind a check.
    CRefPtr<CIRCompareInstruction> Make(IR_OPCODE opcode, uint32_t width, IL_COMPARISON condition, bool hasResult = false,
                                        bool isPredicated = false)
    {
        auto compare = MADE(CreateCompareInstruction, pool, opcode, Platform(), width, width / 8, hasResult, isPredicated);
        if (compare)
            compare->SetCondition(condition);
        return compare;
    }
};

TEST(CompareLowering, PlainComparisons)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        CCompareBench bench(family);
        // Flag operands count 16-bit halves: f0 prints as f0.0, f1 as f0.1 and f2 as f1.0. Without
        // a result the compare writes to null and leaves just the flag.
        EXPECT_EQ(bench.Lower(bench.Make(CMP_F32, 16, LESS), "f1 = -r2 #0.5"), Listing({"cmp.lt.f0.1 (16) null:f -r2:f 0.5:f"}));
        EXPECT_EQ(bench.Lower(bench.Make(CMP_NAN_F32, 8, GREATER_EQUAL, g_cResult), "r10 f2 = r2 |r3.1|"),
                  Listing({"cmpnan.ge.f1.0 (8) r10:f r2:f |r3.1<0>|:f"}));
        // Word sources sit one to a dword lane here, so the region <16;8,2> steps over every
        // second word, while the result is written as full dwords.
        EXPECT_EQ(bench.Lower(bench.Make(CMP_I16, 8, EQUAL, g_cResult), "r10 f0 = r2 r3"),
                  Listing({"cmp.eq.f0.0 (8) r10:d r2<16;8,2>:w r3<16;8,2>:w"}));
        // The flag merged from is the flag written, so the predicate can work in place. The
        // scratch r20 still has to be named among the operands, although no line uses it.
        EXPECT_EQ(bench.Lower(bench.Make(CMP_U32, 8, GREATER, !g_cResult, g_cPredicated), "r20 f1 = r2 r3 f1"),
                  Listing({"(+f0.1) cmp.gt.f0.1 (8) null:ud r2:ud r3:ud"}));

        // Here the old flag f2 is not the destination f1, so it must be moved there first. The
        // scratch r20 gets 0, then 1 in the lanes where f2 is set, and comparing it with 1
        // rebuilds those bits in f0.1. The real compare then runs under the inverted predicate,
        // and the lanes it skips keep the copied bits.
        const auto merged = bench.Make(CMP_I32, 8, NOT_EQUAL, g_cResult, g_cPredicated);
        merged->SetPredicateInverted(true);
        EXPECT_EQ(bench.Lower(merged, "r10 r20 f1 = r2 r3 f2"),
                  Listing({"mov (8) r20:ud 0x0:ud", "(+f1.0) mov (8) r20:ud 0x1:ud", "cmp.eq.f0.1 (8) null:ud r20:ud 0x1:ud",
                           "(-f0.1) cmp.ne.f0.1 (8) r10:d r2:d r3:d"}));

        // The workaround cuts 16 lanes into two compares of 8. The vector source advances from r2
        // to r3, the scalar r4.1 stays, and q1 sends the second piece to the next eight flag bits.
        // Both pieces carry the switch mark.
        bench.target.Set(WORKAROUND::SPLIT_SIMD16_COMPARE);
        bench.target.Set(WORKAROUND::THREAD_SWITCH_ON_COMPARE);
        EXPECT_EQ(
            bench.Lower(bench.Make(CMP_F32, 16, LESS), "f0 = r2 r4.1"),
            Listing({"cmp.lt.f0.0 (8) null:f r2:f r4.1<0>:f {switch}", "cmp.lt.f0.0 (8) null:f r3:f r4.1<0>:f {q1 switch}"}));
    }
}

TEST(CompareLowering, DiscardsClearBitsOfThePixelMask)
{
    // The flag starts as all ones because the compare writes enabled lanes only. A disabled lane
    // keeps its one, and the closing AND then leaves that lane's mask bit as it was. The float
    // form starts from zero instead, since its XOR turns that into the same ones.
    const std::string preset = "mov (1) f0.1:uw 0xffff:uw {nomask}";
    CCompareBench bench;
    // A float compares as asked and complements the flag after, so that a NaN, which no order holds for, keeps its lane.
    EXPECT_EQ(bench.Lower(bench.Make(DISCARD_CMP_F32, 8, GREATER), "r10 f1 = r2 #0.0 r10"),
              Listing({"mov (1) f0.1:uw 0x0:uw {nomask}", "cmp.gt.f0.1 (8) null:f r2:f 0:f",
                       "xor (1) f0.1:uw f0.1:uw 0xffff:uw {nomask}", "and (1) r10:ud f0.1:uw r10:ud {nomask}"}));
    // No unsigned value is below zero, so this compare fails in each enabled lane whatever the
    // scratch holds. That clears the flag bits of the enabled lanes and discards them without a
    // condition from the caller.
    EXPECT_EQ(bench.Lower(bench.Make(DISCARD, 16, EQUAL), "r10 r20 f1 = r10"),
              Listing({preset, "mov (8) r20:ud 0x1:ud {nomask}", "cmp.lt.f0.1 (16) null:ud r20:ud 0x0:ud",
                       "and (1) r10:ud f0.1:uw r10:ud {nomask}"}));

    bench.target.Set(WORKAROUND::SPLIT_SIMD16_COMPARE);
    // An integer discard asks for the opposite condition, so EQUAL prints as cmp.ne and the flag
    // directly marks the lanes to keep, with no XOR. The mask source r1 differs from the
    // destination r10 here, so the whole register is copied before its first dword is updated.
    const auto upper = bench.Make(DISCARD_CMP_U32, 16, EQUAL);
    // The upper lanes reach the second half of the flag register through their channel group.
    upper->SetChannelGroup(2);
    EXPECT_EQ(bench.Lower(upper, "r10 f1 = r2 r4 r1"),
              Listing({"mov (8) r10:ud r1:ud {q2 nomask}", preset, "cmp.ne.f0.0 (8) null:ud r2:ud r4:ud {q2}",
                       "cmp.ne.f0.0 (8) null:ud r3:ud r5:ud {q3}", "and (1) r10:ud f0.1:uw r1:ud {nomask}"}));
    // A condition outside the six named ones must give the not-lowered marker, not a listing.
    upper->SetCondition(IL_COMPARISON::RESERVED_7);
    EXPECT_EQ(bench.Lower(upper), g_cNotLowered);
}

TEST(CompareLowering, AMaskMoveStaysWithinItsRegister)
{
    CCompareBench bench;
    // With source and destination in the same register the mask is already in place, and the
    // expected code is empty.
    EXPECT_EQ(bench.Lower(bench.Make(MOV_PIXEL_MASK, 8, EQUAL), "r10 f0 = r10 r3"), "");
    EXPECT_EQ(bench.Lower(bench.Make(MOV_PIXEL_MASK, 8, EQUAL), "r10 f0 = r2 r3"), Listing({"mov (1) r10.7:ud r2:ud {nomask}"}));
    // For 16 lanes the two mask bytes are joined in word 14, the low half of dword 7 that the
    // 8-lane form writes. With r2 holding 0x0f and r3 holding 0x03, the shift gives 0x300 and the
    // OR gives 0x30f.
    EXPECT_EQ(bench.Lower(bench.Make(MOV_PIXEL_MASK, 16, EQUAL), "r10 f0 = r2 r4"),
              Listing({"shl (1) r10:uw r3:uw 0x8:uw", "or (1) r10.14:uw r10:uw r2:ub"}));
}

TEST(CompareLowering, PackedHalvesFromLoomCOn)
{
    CCompareBench loomB(RENDER_CORE_FAMILY::LOOM_B), loomC;
    EXPECT_FALSE(loomB.Make(CMP_F16X2, 16, LESS));
    // Each row of eight lanes fills sixteen flag bits, so each writes a flag of its own.
    EXPECT_EQ(loomC.Lower(loomC.Make(CMP_F16X2, 8, LESS), "r10 f1 = -r2 r4.3"),
              Listing({"cmp.lt.f0.1 (16) r10:hf -r2:hf r4.6<0;2,1>:hf {nomask}"}));
    EXPECT_EQ(loomC.Lower(loomC.Make(CMP_F16X2, 16, LESS), "r10 f1 f2 = -r2 r4.3"),
              Listing({"cmp.lt.f0.1 (16) r10:hf -r2:hf r4.6<0;2,1>:hf {nomask}",
                       "cmp.lt.f1.0 (16) r11:hf -r3:hf r4.6<0;2,1>:hf {nomask}"}));
    // Passes treat it as a compare like the eight scalar ones, and a mask update is none.
    for (const IR_OPCODE opcode : {CMP_F32, CMP_U8, CMP_F16X2})
        EXPECT_TRUE(loomC.Make(opcode, 8, LESS)->IsCompare()) << static_cast<uint32_t>(opcode);
    EXPECT_FALSE(loomC.Make(MOV_PIXEL_MASK, 8, EQUAL)->IsCompare());
}

TEST(CompareLowering, EveryOpcodeLowersOnEveryGeneration)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        // The base bench is used on purpose of coverage: ClearWorkarounds is not called, so each
        // family lowers with the settings the base gives it.
        CIRBench bench(family);
        const auto make = [&](IR_OPCODE opcode, uint32_t width, uint32_t form) {
            return MADE(CreateCompareInstruction, bench.pool, opcode, bench.Platform(), width, width / 8, form & 1, form & 2);
        };
        for (const IR_OPCODE opcode : {CMP_F32, CMP_NAN_F32, CMP_I32, CMP_U32, CMP_I16, CMP_U16, CMP_I8, CMP_U8, DISCARD_CMP_F32,
                                       DISCARD_CMP_I32, DISCARD_CMP_U32, MOV_PIXEL_MASK, DISCARD})
        {
            // The bits of form choose the variant: 1 adds a result, 2 a predicate and 4 selects 16
            // lanes. Form 5, for example, is a 16-lane compare with a result and no predicate.
            for (uint32_t form = 0; form < 8; ++form)
            {
                // Lowering the clone instead of the original also checks that a copy carries all
                // that lowering needs.
                const std::string code = bench.LowerAnywhere(make(opcode, form & 4 ? 16 : 8, form)->Clone());
                EXPECT_TRUE(!code.empty() && code.find("status") == code.npos && code.find("bits=") == code.npos) << code;
            }
        }
        // A width of 32 is accepted by the factory and refused at lowering, while a foreign opcode
        // or a reserved family already gives null at creation.
        EXPECT_EQ(bench.LowerAnywhere(make(CMP_F32, 32, 0)), g_cNotLowered);
        EXPECT_FALSE(make(ADD_F32, 8, 0));
        EXPECT_FALSE(MADE(CreateCompareInstruction, bench.pool, CMP_F32, MakePlatform(RENDER_CORE_FAMILY::RESERVED_13), 8, 1));
    }
}

TEST(CompareInstruction, ReportsAccessesPartByPart)
{
    CCompareBench bench;
    // The printed groups stand for emitted instructions, with d and s for destination and source,
    // then operand index and register within it. The immediate has no entry.
    const CIRInstruction& words = bench.Append(bench.Make(CMP_I16, 16, LESS), "f1 = r2 #1");
    EXPECT_EQ(PrintRegisterAccesses(words), "d0.0 s0.1 s0.0;");
    const CIRInstruction& merged = bench.Append(bench.Make(CMP_F32, 8, LESS, !g_cResult, g_cPredicated), "r5 f6 = r2 r3 f1");
    // The four groups match the four lines of a flag merge: clear the scratch, set it under the
    // old flag s2, read it back as r0 into the flag d1, then compare.
    EXPECT_EQ(PrintRegisterAccesses(merged), "d0.0; d0.0 s2.0; d1.0 r0.0; d1.0 s0.0 s1.0;");
    bench.target.Set(WORKAROUND::SPLIT_SIMD16_COMPARE);
    const CIRInstruction& halves = bench.Append(bench.Make(CMP_F32, 16, LESS, g_cResult), "r7 f8 = r2 r3:16:packed:x1");
    // The packed second source keeps 16 lanes in one register, so both halves read s1.0, while the
    // result and the first source move on to their second register.
    EXPECT_EQ(PrintRegisterAccesses(halves), "d0.0 d1.0 s0.0 s1.0; d0.1 d1.0 s0.1 s1.0;");
}

TEST(CompareInstruction, PredicationAddsAScratchDestinationAndTheFlagSource)
{
    CCompareBench bench;
    const auto predicated = bench.Make(CMP_F32, 16, LESS, !g_cResult, g_cPredicated);
    // The flag is not counted as a destination. The count is 1 for the scratch alone and 2 for
    // result and scratch, in that order, and the scratch is the dedicated one.
    EXPECT_EQ(predicated->GetDestinationCount(), 1u);
    EXPECT_EQ(predicated->GetFlagSourceCount(), 1u);
    EXPECT_TRUE(predicated->IsDedicatedDestination(0));
    const auto both = bench.Make(CMP_F32, 16, LESS, g_cResult, g_cPredicated);
    EXPECT_EQ(both->GetDestinationCount(), 2u);
    EXPECT_TRUE(!both->IsDedicatedDestination(0) && both->IsDedicatedDestination(1));
    EXPECT_EQ(both->Destination(1).RegisterCount(), 2u);
    // No condition is set after creation here, so this pins the factory's default.
    EXPECT_EQ(MADE(CreateCompareInstruction, bench.pool, CMP_F32, bench.Platform(), 8, 1)->GetCondition(), NOT_EQUAL);

    const auto inverted = both->Clone();
    EXPECT_TRUE(inverted->HasSameAttributes(*both));
    inverted->SetPredicateInverted(true);
    EXPECT_FALSE(inverted->HasSameAttributes(*both));
}

TEST(CompareInstruction, OnlyAnUnsignedCompareChangesItsType)
{
    // The columns are the opcode, the type asked for and the opcode expected afterwards. A refused
    // request leaves the opcode unchanged: signed compares refuse, and so does a change between 32
    // and 16 bits.
    const std::tuple<IR_OPCODE, IR_OPCODE, IR_OPCODE> cases[] = {
        {CMP_I32, CMP_F32, CMP_I32}, {CMP_U32, CMP_F32, CMP_F32}, {CMP_U32, CMP_I32, CMP_I32},
        {CMP_U32, CMP_I16, CMP_U32}, {CMP_U16, CMP_I32, CMP_U16},
    };
    CCompareBench bench;
    for (const auto& [opcode, request, result] : cases)
    {
        const auto compare = bench.Make(opcode, 8, LESS);
        compare->ChangeCompareType(request);
        EXPECT_EQ(compare->Opcode(), result);
    }
}

TEST(CompareFolding, AKnownSourceBecomesTheSecond)
{
    // With r2 known to be 5, r2 > r3 becomes r3 < 5, so the condition is mirrored along with the
    // operands. The NaN-aware and byte compares keep their registers and their order.
    const std::pair<IR_OPCODE, const char*> cases[] = {
        {CMP_U32, "cmp.lt.f0.1 (8) null:ud r3:ud 0x5:ud"},
        {CMP_NAN_F32, "cmpnan.gt.f0.1 (8) null:f r2:f r3:f"},
        {CMP_U8, "cmp.gt.f0.1 (8) null:ud r2<32;8,4>:ub r3<32;8,4>:ub"},
    };
    for (const auto& [opcode, code] : cases)
    {
        CCompareBench bench;
        ASSERT_TRUE(bench.constants.RecordRegisterConstant(2, {5, false, OPERAND_SELECTOR::FULL}).Succeeded());
        // Fold returns false even for the case whose operands were exchanged, so its result does
        // not tell whether the instruction changed.
        EXPECT_FALSE(bench.Fold(bench.Append(bench.Make(opcode, 8, GREATER), "f1 = r2 r3")));
        EXPECT_EQ(bench.LowerBlock(), Listing({code}));
    }
}

TEST(CompareFolding, OnlyACertainFailureIsRecorded)
{
    // The last column tells whether a failure is recorded, not whether the compare fails. As
    // signed values -1 > 7 fails, but as unsigned 0xffffffff > 7 holds. A NaN fails both GREATER
    // and EQUAL, yet only EQUAL is recorded, and the failing word compare is not recorded either.
    const std::tuple<IR_OPCODE, IL_COMPARISON, const char*, bool> cases[] = {
        {CMP_I32, GREATER, "f1 = #-1 #7", true},
        {CMP_U32, GREATER, "f1 = #-1 #7", false},
        {CMP_I32, LESS_EQUAL, "f1 = #7 #7", false},
        {CMP_F32, NOT_EQUAL, "f1 = #-0.0 #0.0", true},
        {CMP_F32, GREATER, "f1 = #0x7fc00000 #0", false},
        {CMP_F32, EQUAL, "f1 = #0x7fc00000 #0x7fc00000", true},
        {CMP_I16, EQUAL, "f1 = #1 #2", false},
    };
    for (const auto& [opcode, condition, operands, isFalse] : cases)
    {
        CCompareBench bench;
        uint32_t count = 0;
        bench.folding.knownFalseCompares = &count;
        CIRInstruction& compare = bench.Append(bench.Make(opcode, 8, condition), operands);
        // The first fold runs before the compare flag is set and must record nothing. Only the
        // second may, so the count ends at 1 at the most.
        bench.Fold(compare);
        EXPECT_FALSE(compare.IsKnownFalse());
        compare.SetCompareFlag(true);
        bench.Fold(compare);
        EXPECT_EQ(compare.IsKnownFalse(), isFalse) << operands;
        EXPECT_EQ(count, uint32_t{isFalse});
        EXPECT_EQ(bench.constants.FindRegisterConstant(1).has_value(), isFalse);
    }
}

// Lanes that an inverted predicate skips keep the bits of the flag that it was merged from.
TEST(CompareFolding, APredicatedFailureIsRecordedOnlyWhereNoLaneIsSkippedWithASetFlag)
{
    for (const bool isInverted : {false, true})
    {
        CCompareBench bench;
        const auto compare = bench.Make(CMP_I32, 8, GREATER, !g_cResult, g_cPredicated);
        compare->SetPredicateInverted(isInverted);
        compare->SetCompareFlag(true);
        // Say f2 is 0b0011. Under the plain predicate lanes 0 and 1 compare and fail, and the
        // others were already 0, so the flag is a known zero. Inverted, lanes 0 and 1 are skipped
        // and keep their ones, so nothing can be recorded.
        CIRInstruction& folded = bench.Append(compare, "r20 f1 = #-1 #7 f2");
        bench.Fold(folded);
        EXPECT_EQ(folded.IsKnownFalse(), !isInverted);
        EXPECT_EQ(bench.constants.FindRegisterConstant(1).has_value(), !isInverted);
    }
}

} // namespace
} // namespace TARN
