// The integer rewrites of the peephole pass on small programs: each seen to rewrite and to decline.
#include "ir/kinds/alu/alu_instruction.h"
#include "tests/optimizer/peephole/peephole_fixture.h"

namespace TARN
{
namespace
{

using enum IR_OPCODE;
using enum OPTION;
using M = PEEPHOLE_MODE;

/// r5 = add(add(r1, first), second).
CBlockBuild AddChain(IR_OPCODE add, uint32_t first, uint32_t second, bool readsInnerTwice = false)
{
    return [=](SValueProgram& program) {
        const CIRBuilder ir = program.Ir(0);
        if (IsAnyOf(add, ADD_I64, ADD_U64))
        {
            TARN_TRY(ir.Alu64(add, {IRRegister(4)}, {IRRegister(1), IRImmediate(first)}));
            return ir.Alu64(add, {IRRegister(5)}, {IRRegister(4), IRImmediate(second)});
        }
        TARN_TRY(ir.Alu(add, IRRegister(4), IRRegister(1), IRImmediate(first)));
        TARN_TRY(ir.Alu(add, IRRegister(5), IRRegister(4), IRImmediate(second)));
        return readsInnerTwice ? ir.Alu(ADD_I32, IRRegister(6), IRRegister(4), IRRegister(2)) : ErrorCode::Ok();
    };
}

/// r5 = shl(r4, amount) with r4 = add(r1, constant), on the way through a copy.
CBlockBuild ShiftedSum(uint32_t constant, uint32_t amount, bool copies = false)
{
    return [=](SValueProgram& program) {
        const CIRBuilder ir = program.Ir(0);
        TARN_TRY(ir.Alu(ADD_I32, IRRegister(4), IRRegister(1), IRImmediate(constant)));
        if (copies)
            TARN_TRY(ir.Copy(IRRegister(6), IRRegister(4)));
        return ir.Alu(SHL, IRRegister(5), IRRegister(copies ? 6 : 4), IRImmediate(amount));
    };
}

/// r5 = shr(insert(width, offset, r1, 0), shift); the width and the zero base come from constant loads.
CBlockBuild ShiftedInsert(uint32_t width, uint32_t offset, uint32_t shift)
{
    return [=](SValueProgram& program) {
        const CIRBuilder ir = program.Ir(0);
        TARN_TRY(ir.Mov(IRRegister(6), IRImmediate(width)));
        TARN_TRY(ir.Mov(IRRegister(3), IRImmediate(0u)));
        TARN_TRY(ir.Alu(BITFIELD_INSERT, IRRegister(4), {IRRegister(6), IRImmediate(offset), IRRegister(1), IRRegister(3)}));
        return ir.Alu(SHR, IRRegister(5), IRRegister(4), IRImmediate(shift));
    };
}

/// r6 = and(r5, mask) with r5 = shr(r1, amount); a program that stores r5 as well reads all of it.
CBlockBuild ShiftReadAsByte(uint32_t amount, uint32_t mask = 0xFF)
{
    return [=](SValueProgram& program) {
        const CIRBuilder ir = program.Ir(0);
        TARN_TRY(ir.Alu(SHR, IRRegister(5), IRRegister(1), IRImmediate(amount)));
        return ir.Alu(AND, IRRegister(6), IRRegister(5), IRImmediate(mask));
    };
}

/// r5 = extract(width, offset, extract(innerWidth, innerOffset, r1)).
CBlockBuild NestedExtracts(IR_OPCODE extract, uint32_t innerWidth, uint32_t innerOffset, uint32_t width, uint32_t offset)
{
    return [=](SValueProgram& program) {
        const CIRBuilder ir = program.Ir(0);
        TARN_TRY(ir.Alu(extract, IRRegister(4), {IRImmediate(innerWidth), IRImmediate(innerOffset), IRRegister(1)}));
        return ir.Alu(extract, IRRegister(5), {IRImmediate(width), IRImmediate(offset), IRRegister(4)});
    };
}

/// r5 = add(low half of mul(r1, r2), r3), or the same with the product second; `readsHigh` reads the high half too.
CBlockBuild ProductSum(bool isProductSecond, bool readsHigh = false, bool negatesProduct = false)
{
    return [=](SValueProgram& program) {
        const CIRBuilder ir = program.Ir(0);
        CRefPtr<CIRAluInstruction> product;
        TARN_TRY(ir.Alu(MUL_WIDE_I32, IRRegister(7), IRRegister(1), IRRegister(2), &product));
        TARN_TRY(product->RemoveFromDefUse(program.optimizer->Chains()));
        product->SetDestinationOperand(1, SIROperand::MakeDestination(4));
        if (!readsHigh)
            product->SetDestinationOperand(0, SIROperand());
        TARN_TRY(product->RecordDefsAndUses(program.optimizer->Chains()));
        if (readsHigh)
            TARN_TRY(ir.Alu(ADD_I32, IRRegister(8), IRRegister(7), IRRegister(3)));
        const SIRRegister low = IRRegister(4).Negated(negatesProduct);
        return isProductSecond ? ir.Alu(ADD_I32, IRRegister(5), IRRegister(3), low)
                               : ir.Alu(ADD_I32, IRRegister(5), low, IRRegister(3));
    };
}

const SPeepholeCase g_cIntegerCases[] = {
    // add(add(x, 5), 7) is add(x, 12), in the first add's place.
    {"AddChainFolds",
     "store r5 ; end",
     AddChain(ADD_I32, 5, 7),
     {FOLD_ADD_CONSTANT_CHAINS},
     M::EARLY,
     0,
     "B0: ADD_I32 (8) = r5 ; ADD_I32 (8) r5 = r1 #0xc ; END_THREAD (8) ="},
    {"AddChainWithANegativeFirstConstantStays",
     "store r5 ; end",
     AddChain(ADD_I32, 0xFFFFFFFF, 3),
     {FOLD_ADD_CONSTANT_CHAINS},
     M::EARLY,
     0,
     ""},
    {"OverflowingSumStays", "store r5 ; end", AddChain(ADD_U32, 0x7FFFFFFF, 1), {FOLD_ADD_CONSTANT_CHAINS}, M::EARLY, 0, ""},
    {"AddReadTwiceStays", "store r5 r6 ; end", AddChain(ADD_I32, 5, 7, true), {FOLD_ADD_CONSTANT_CHAINS}, M::EARLY, 0, ""},
    {"WideAddChainFolds",
     "store r5 ; end",
     AddChain(ADD_U64, 5, 7),
     {FOLD_ADD_CONSTANT_CHAINS},
     M::EARLY,
     0,
     "B0: ADD_I32 (8) = r5 ; ADD_U64 (8) r5 = r1 #0xc ; END_THREAD (8) ="},
    {"WideAddOfANegativeConstantStays",
     "store r5 ; end",
     AddChain(ADD_I64, 3, 0xFFFFFFFF),
     {FOLD_ADD_CONSTANT_CHAINS},
     M::EARLY,
     0,
     ""},
    // In the middle run the 32-bit adds go to the multiply-add fusion instead.
    {"AddChainNotInTheMiddleRun", "store r5 ; end", AddChain(ADD_I32, 5, 7), {FOLD_ADD_CONSTANT_CHAINS}, M::MIDDLE, 0, ""},

    // (x + 3) << 2 is (x << 2) + 12.
    {"ShiftMovesBeforeTheAdd",
     "store r5 ; end",
     ShiftedSum(3, 2),
     {DISTRIBUTE_SHIFT_OVER_ADD},
     M::EARLY,
     0,
     "B0: ADD_I32 (8) = r5 ; SHL (8) r4 = r1 #0x2 ; ADD_I32 (8) r5 = r4 #0xc ; END_THREAD (8) ="},
    {"ShiftThroughACopy",
     "store r5 ; end",
     ShiftedSum(3, 2, true),
     {DISTRIBUTE_SHIFT_OVER_ADD},
     M::EARLY,
     0,
     "B0: ADD_I32 (8) = r5 ; SHL (8) r4 = r1 #0x2 ; COPY (8) r6 = r4 ; ADD_I32 (8) r5 = r6 #0xc ; END_THREAD (8) ="},
    // The machine shifts by the amount modulo 32; the constant would be shifted by all of it.
    {"ShiftByThirtyTwoStays", "store r5 ; end", ShiftedSum(3, 32), {DISTRIBUTE_SHIFT_OVER_ADD}, M::EARLY, 0, ""},

    // shr(insert(8, 4, v, 0), 4) keeps the low 8 bits of v.
    {"ShiftedInsertIsAMask",
     "store r5 ; end",
     ShiftedInsert(8, 4, 4),
     {SHIFTED_INSERT_TO_MASK},
     M::EARLY,
     0,
     "B0: ADD_I32 (8) = r5 ; AND (8) r5 = r1 #0xff ; END_THREAD (8) ="},
    {"OtherShiftThanTheOffsetStays", "store r5 ; end", ShiftedInsert(8, 4, 5), {SHIFTED_INSERT_TO_MASK}, M::EARLY, 0, ""},
    // A width of 0 inserts nothing; a field past bit 31 is cut there; a width of 32 is taken as 0.
    {"EmptyFieldStays", "store r5 ; end", ShiftedInsert(0, 4, 4), {SHIFTED_INSERT_TO_MASK}, M::EARLY, 0, ""},
    {"FieldPastTheDwordStays", "store r5 ; end", ShiftedInsert(8, 28, 28), {SHIFTED_INSERT_TO_MASK}, M::EARLY, 0, ""},
    {"WholeWidthFieldStays", "store r5 ; end", ShiftedInsert(32, 0, 0), {SHIFTED_INSERT_TO_MASK}, M::EARLY, 0, ""},

    // A shift by a whole byte whose readers read the low byte alone is a conversion of that byte.
    {"ShiftReadAsAByteIsAByteConversion",
     "store r6 ; end",
     ShiftReadAsByte(8),
     {},
     M::EARLY,
     0,
     "B0: ADD_I32 (8) = r6 ; U8_TO_U32 (8) r5 = r1 ; AND (8) r6 = r5 #0xff ; END_THREAD (8) ="},
    {"ShiftReadWholeStays", "store r6 ; end", ShiftReadAsByte(8, 0xFFF), {}, M::EARLY, 0, ""},
    {"ShiftByLessThanAByteStays", "store r6 ; end", ShiftReadAsByte(12), {}, M::EARLY, 0, ""},
    {"ShiftByZeroStays", "store r6 ; end", ShiftReadAsByte(0), {}, M::EARLY, 0, ""},
    {"ShiftPastTheDwordStays", "store r6 ; end", ShiftReadAsByte(32), {}, M::EARLY, 0, ""},

    // (x >> 16) & 0xFFFF is the high word of x, (x >> 8) & 0xFF its byte 1.
    {"MaskedShiftIsAWordConversion",
     "store r5 r6 ; end",
     ShiftReadAsByte(16, 0xFFFF),
     {REMOVE_SHIFT_AMOUNT_MASK},
     M::MIDDLE,
     0,
     "B0: ADD_I32 (8) = r5 r6 ; SHR (8) r5 = r1 #0x10 ; U16_TO_U32 (8) r6 = r1 ; END_THREAD (8) ="},
    {"MaskedShiftIsAByteConversion",
     "store r5 r6 ; end",
     ShiftReadAsByte(8),
     {REMOVE_SHIFT_AMOUNT_MASK},
     M::MIDDLE,
     0,
     "B0: ADD_I32 (8) = r5 r6 ; SHR (8) r5 = r1 #0x8 ; U8_TO_U32 (8) r6 = r1 ; END_THREAD (8) ="},
    {"WordMaskOfAByteShiftStays", "store r6 ; end", ShiftReadAsByte(8, 0xFFFF), {REMOVE_SHIFT_AMOUNT_MASK}, M::MIDDLE, 0, ""},

    // An extract of 8 bits at 4 of an extract of 16 bits at 8 is an extract of 8 bits at 12.
    {"NestedExtractsCompose",
     "store r5 ; end",
     NestedExtracts(BITFIELD_EXTRACT_U32, 16, 8, 8, 4),
     {COMPOSE_BIT_FIELD_EXTRACTS},
     M::EARLY,
     0,
     "B0: ADD_I32 (8) = r5 ; MOV (8) r64 = #0x8 ; MOV (8) r65 = #0xc ; "
     "BITFIELD_EXTRACT_U32 (8) r5 = r64 r65 r1 ; END_THREAD (8) ="},
    // Above the inner field an unsigned extract reads zeros.
    {"ExtractAboveTheInnerFieldIsZero",
     "store r5 ; end",
     NestedExtracts(BITFIELD_EXTRACT_U32, 16, 8, 8, 20),
     {COMPOSE_BIT_FIELD_EXTRACTS},
     M::EARLY,
     0,
     "B0: ADD_I32 (8) = r5 ; MOV (8) r64 = #0 ; MOV (8) r65 = #0 ; "
     "BITFIELD_EXTRACT_U32 (8) r5 = r64 r65 r1 ; END_THREAD (8) ="},
    // A signed one reads copies of the inner field's sign there.
    {"SignedExtractAboveTheInnerFieldStays",
     "store r5 ; end",
     NestedExtracts(BITFIELD_EXTRACT_I32, 16, 8, 8, 20),
     {COMPOSE_BIT_FIELD_EXTRACTS},
     M::EARLY,
     0,
     ""},
    // Reaching past the inner field, a signed extract sees its sign bit repeated: the shorter field gives the same.
    {"SignedExtractPastTheInnerFieldIsCut",
     "store r5 ; end",
     NestedExtracts(BITFIELD_EXTRACT_I32, 16, 8, 12, 8),
     {COMPOSE_BIT_FIELD_EXTRACTS},
     M::EARLY,
     0,
     "B0: ADD_I32 (8) = r5 ; MOV (8) r64 = #0x8 ; MOV (8) r65 = #0x10 ; "
     "BITFIELD_EXTRACT_I32 (8) r5 = r64 r65 r1 ; END_THREAD (8) ="},

    // The low half of a product read by one add, at eight lanes on LoomA, is a multiply-add.
    {"ProductPlusAddendIsAMultiplyAdd",
     "store r5 ; end",
     ProductSum(false),
     {},
     M::MIDDLE,
     0,
     "B0: ADD_I32 (8) = r5 ; MAD_I32 (8) r5 r64 = r1 r2 r3 ; END_THREAD (8) =",
     RENDER_CORE_FAMILY::LOOM_A},
    {"AddendPlusProductIsAMultiplyAdd",
     "store r5 ; end",
     ProductSum(true),
     {},
     M::MIDDLE,
     0,
     "B0: ADD_I32 (8) = r5 ; MAD_I32 (8) r5 r64 = r1 r2 r3 ; END_THREAD (8) =",
     RENDER_CORE_FAMILY::LOOM_A},
    {"ProductWithItsHighHalfReadStays",
     "store r5 r8 ; end",
     ProductSum(false, true),
     {},
     M::MIDDLE,
     0,
     "",
     RENDER_CORE_FAMILY::LOOM_A},
    {"NegatedProductStays", "store r5 ; end", ProductSum(false, false, true), {}, M::MIDDLE, 0, "", RENDER_CORE_FAMILY::LOOM_A},
    {"NoIntegerMultiplyAddOnLoomC", "store r5 ; end", ProductSum(false), {}, M::MIDDLE, 0, ""},
};
[[maybe_unused]] const bool g_cRegistered = RegisterOptionCases(g_cIntegerCases);

/// In the middle run an and of a shift that is also read as a shift amount becomes the conversion first, which leaves no
/// mask to drop; the shift before it, read as a byte, is already a conversion by then.
TEST(PeepholeMaskedShifts, InTheMiddleRunTheConversionComesBeforeTheAmountMask)
{
    ExpectRewriteOrDecline({"",
                            "store r7 ; end",
                            [](SValueProgram& program) {
                                TARN_TRY(ShiftReadAsByte(24)(program));
                                return program.Ir(0).Alu(SHL, IRRegister(7), IRRegister(2), IRRegister(6));
                            },
                            {REMOVE_SHIFT_AMOUNT_MASK},
                            M::MIDDLE,
                            0,
                            "B0: ADD_I32 (8) = r7 ; U8_TO_U32 (8) r5 = r1 ; SHL (8) r7 = r2 r5 ; END_THREAD (8) ="});
}

class PeepholeIntegerRewrites : public testing::TestWithParam<SPeepholeCase>
{
};

TEST_P(PeepholeIntegerRewrites, RewriteOrDecline)
{
    ExpectRewriteOrDecline(GetParam());
}

TEST_P(PeepholeIntegerRewrites, EachOptionTurnsItsRewriteOff)
{
    ExpectNothingWithoutItsOptions(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Programs, PeepholeIntegerRewrites, testing::ValuesIn(g_cIntegerCases),
                         [](const auto& test) { return test.param.name; });

/// The conversions read the byte or word that the shift picked out.
TEST(PeepholeElementConversions, ReadThePickedElement)
{
    struct SElementCase
    {
        const char* text;
        CBlockBuild build;
        PEEPHOLE_MODE mode;
        IR_OPCODE conversion;
        bool isByte;
        uint32_t element;
    };
    const SElementCase cases[] = {
        {"store r6 ; end", ShiftReadAsByte(24), M::EARLY, U8_TO_U32, true, 3},
        {"store r5 r6 ; end", ShiftReadAsByte(16, 0xFFFF), M::MIDDLE, U16_TO_U32, false, 1},
    };
    for (const SElementCase& test : cases)
    {
        const SPeepholeCase program = {"", test.text, test.build, {REMOVE_SHIFT_AMOUNT_MASK}, test.mode, 0, ""};
        SValueProgram built;
        ASSERT_TRUE(BuildAndRun(program, built, nullptr).Succeeded());
        const CIRInstruction* conversion = built.Find(0, test.conversion);
        ASSERT_NE(conversion, nullptr);
        EXPECT_EQ(conversion->Source(0).IsByteView(), test.isByte);
        EXPECT_EQ(conversion->Source(0).IsWordView(), !test.isByte);
        EXPECT_EQ(conversion->Source(0).Element(), test.element);
    }
}

/// Later passes find the multiply-add as the writer of its scratch result, and of no register that it does not write.
TEST(PeepholeMultiplyAdd, IsTheDefinitionOfWhatItWrites)
{
    SValueProgram program(8, RENDER_CORE_FAMILY::LOOM_A);
    const SPeepholeCase fusion = {"", "store r5 ; end", ProductSum(false), {}, M::MIDDLE, 0, "", RENDER_CORE_FAMILY::LOOM_A};
    ASSERT_TRUE(BuildAndRun(fusion, program, nullptr).Succeeded());
    const CIRInstruction* made = program.Find(0, MAD_I32);
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(made->GetDestinationCount(), 2u);
    const CDefUseChains& chains = program.optimizer->Chains();
    for (uint32_t number = 0; number < chains.GetRegisterCount(); ++number)
    {
        const bool writes = made->Destination(0).IsRegister(number) || made->Destination(1).IsRegister(number);
        EXPECT_EQ(chains.GetDefinition(number) == made, writes) << "r" << number;
    }
}

TEST(PeepholeIntegerRewritesUnderRefusals, ReportOutOfMemoryAndLeakNothing)
{
    ExpectRefusalsReported(g_cIntegerCases);
}

} // namespace
} // namespace TARN

namespace TARN
{
namespace
{

/// In the loop's body, r6 = (r4 op r2) op r3 with r4 computed in the loop by the other operation, and r2, r3 written before
/// it; with `negates` the inner result is read negated.
CBlockBuild LoopProducts(bool negates, IR_OPCODE opcode = MUL_F32)
{
    return [=](SValueProgram& program) {
        const CIRBuilder body = program.Ir(2);
        TARN_TRY(body.Alu(opcode == MUL_F32 ? ADD_F32 : MUL_F32, IRRegister(4), IRRegister(1), IRRegister(1)));
        TARN_TRY(body.Alu(opcode, IRRegister(5), IRRegister(4), IRRegister(2)));
        return body.Alu(opcode, IRRegister(6), IRRegister(5).Negated(negates), IRRegister(3));
    };
}

constexpr const char* g_cLoopText = "r1 = ; r2 = ; r3 = ; r9 = ; loop ; L1: ; break_if L2 r9 ; endloop L1 ; L2: ; store r6 ; end";

/// The pair of values written before the loop is computed by the inner instruction, which later passes can hoist.
TEST(PeepholeLoopInvariants, RegroupAroundTheLoopVariant)
{
    struct SLoopCase
    {
        const char* name;
        CBlockBuild build;
        uint32_t optionBits;
        const char* inner;
        const char* outer;
    };
    const SLoopCase cases[] = {
        {"Product", LoopProducts(false), ALLOWS_UNSAFE_MATH, "MUL_F32 (8) r5 = r3 r2", "MUL_F32 (8) r6 = r5 r4"},
        // (b * c) * a = (a * c) * b; a * -(b * c) = -(-a * c) * -b.
        {"NegatedProduct", LoopProducts(true), ALLOWS_UNSAFE_MATH, "MUL_F32 (8) r5 = -r3 r2", "MUL_F32 (8) r6 = -r5 -r4"},
        {"Sum", LoopProducts(false, ADD_F32), ALLOWS_UNSAFE_MATH, "ADD_F32 (8) r5 = r3 r2", "ADD_F32 (8) r6 = r5 r4"},
        // Without the liberty to reassociate, nothing changes.
        {"WithoutUnsafeMath", LoopProducts(false), 0, "MUL_F32 (8) r5 = r4 r2", "MUL_F32 (8) r6 = r5 r3"},
    };
    for (const SLoopCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        const SPeepholeCase row = {test.name, g_cLoopText, test.build, {}, PEEPHOLE_MODE::EARLY, test.optionBits, ""};
        SValueProgram program;
        ASSERT_TRUE(BuildAndRun(row, program, nullptr).Succeeded());
        const CIRInstruction* inner = program.optimizer->Chains().GetDefinition(5);
        const CIRInstruction* outer = program.optimizer->Chains().GetDefinition(6);
        ASSERT_NE(inner, nullptr);
        ASSERT_NE(outer, nullptr);
        EXPECT_EQ(PrintInstruction(*inner), test.inner);
        EXPECT_EQ(PrintInstruction(*outer), test.outer);
    }
}

} // namespace
} // namespace TARN
