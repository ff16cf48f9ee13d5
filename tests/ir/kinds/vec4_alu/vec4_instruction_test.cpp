/*
 * Checks what vec4 instructions tell the compiler passes about themselves: operand counts, default
 * types, which swizzles, write masks and modifiers they take, and which rewrites they allow. A
 * test builds an instruction from an opcode, a generation and a width, in places gives it operands
 * as text through SetOperands, and then queries it. Some answers follow from the opcode alone and
 * others change with the operands. Several tests walk opcodes by number or compare them with >=,
 * so they depend on the order of IR_OPCODE. A factory returns null for a combination it refuses,
 * which a few cases expect.
 */
#include "compiler/target/workarounds.h"
#include "ir/kinds/vec4_alu/vec4_alu_instruction_loom_c.h"
#include "tests/ir/kinds/vec4_alu/vec4_cases.h"
#include "tests/support/ir/factory_result.h"

namespace TARN
{
namespace
{

using enum IR_OPCODE;
using enum RENDER_CORE_FAMILY;

constexpr bool g_cPredicated = true;

// The 1 is spelled out because the predicate argument comes after it. The width is fixed at 8, so
// tables that vary the width call CreateAnyVec4 instead. Callers that dereference the result at
// once rely on the bench's generation having the opcode.
CRefPtr<CIRVec4AluInstruction> MakeAlu(CIRBench& bench, IR_OPCODE opcode, bool isPredicated = false)
{
    return MADE(CreateVec4AluInstruction, bench.pool, opcode, bench.Platform(), 8, 1, isPredicated);
}

TEST(Vec4Instruction, TheWideningConversionsTakeNeitherPredicateNorSwizzleNorWriteMask)
{
    SVec4Bench bench(LOOM_B);
    // Both ends are included. The walk needs the opcodes between them to be contiguous and
    // creatable on LOOM_B, since each result is dereferenced directly.
    for (uint32_t number = static_cast<uint32_t>(VEC4_F32_TO_I32); number <= static_cast<uint32_t>(VEC4_MOV); ++number)
    {
        const auto opcode = static_cast<IR_OPCODE>(number);
        const auto alu = MakeAlu(bench, opcode, g_cPredicated);
        // The three properties change together. VEC4_I16_TO_I32 is asked for with a predicate yet
        // reports no flag source, swizzle or mask, while VEC4_MOV, outside the range, has one flag
        // source and takes both.
        const bool isWidening = opcode >= VEC4_I16_TO_I32 && opcode <= VEC4_U16_TO_F32;
        SCOPED_TRACE(number);
        EXPECT_EQ(alu->GetFlagSourceCount(), isWidening ? 0u : 1u);
        EXPECT_EQ(alu->AcceptsSourceSwizzle(0), !isWidening);
        EXPECT_EQ(alu->AcceptsDestinationWriteMask(0, true), !isWidening);
    }
    // A select reads its flag whether or not it is predicated.
    EXPECT_EQ(MakeAlu(bench, VEC4_SELECT)->GetFlagSourceCount(), 1u);
    EXPECT_EQ(MakeAlu(bench, VEC4_SELECT_PACKED_IMM_F32)->GetFlagSourceCount(), 1u);
    // Without a predicate this opcode has no flag source, which shows that the one counted for the
    // two selects is their own.
    EXPECT_EQ(MakeAlu(bench, VEC4_NOT)->GetFlagSourceCount(), 0u);
}

TEST(Vec4Instruction, AMoveFoldsAsAOneSourceOperation)
{
    SVec4Bench bench(LOOM_B);
    const auto move = MakeAlu(bench, VEC4_MOV);
    EXPECT_EQ(move->GetOpcodeClass(), OPCODE_ARITY::ONE_SOURCE);
    // The same move is given operands twice, because for VEC4_MOV the answer depends on them: r2
    // is no constant load, #3 is one.
    SetOperands(*move, "r10 = r2");
    EXPECT_FALSE(move->IsConstantLoad());
    SetOperands(*move, "r10 = #3");
    EXPECT_TRUE(move->IsConstantLoad());
    // Being a constant load does not make the move hoistable, so a pass must ask both questions.
    EXPECT_FALSE(move->IsHoistable());
    // No operands are set here, so for the packed immediate form the opcode alone decides that it
    // loads a constant. It also falls outside the ONE_SOURCE class that VEC4_MOV belongs to.
    EXPECT_TRUE(MakeAlu(bench, VEC4_MOV_PACKED_IMM_F32)->IsConstantLoad());
    EXPECT_EQ(MakeAlu(bench, VEC4_MOV_PACKED_IMM_F32)->GetOpcodeClass(), OPCODE_ARITY::OTHER);
    EXPECT_EQ(MakeAlu(bench, VEC4_BITFIELD_INSERT)->GetOpcodeClass(), OPCODE_ARITY::FOUR_SOURCES);
}

TEST(Vec4Instruction, SameAttributesMeanTheSamePredicate)
{
    SVec4Bench bench(LOOM_B);
    const auto plain = MakeAlu(bench, VEC4_ADD_F32, g_cPredicated);
    const auto anyChannel = MakeAlu(bench, VEC4_ADD_F32, g_cPredicated);
    // The any-channel mode is left out of the comparison, so the two adds still count as equal.
    // Code that must tell the modes apart has to ask IsPerChannelPredicate as well.
    anyChannel->SetPredicateAnyChannel();
    EXPECT_TRUE(plain->HasSameAttributes(*anyChannel));
    EXPECT_FALSE(anyChannel->IsPerChannelPredicate());
    // Inversion does count, and so does having a predicate at all, which the unpredicated add
    // below covers.
    anyChannel->SetPredicateInverted(true);
    EXPECT_FALSE(plain->HasSameAttributes(*anyChannel));
    EXPECT_FALSE(plain->HasSameAttributes(*MakeAlu(bench, VEC4_ADD_F32)));

    const auto later = MakeAlu(bench, VEC4_ADD_F32);
    later->SetPredicatedIfNonzero(false);
    EXPECT_FALSE(later->IsPredicated());
    // SetPredicatedIfNonzero can add a predicate but not take one away: false leaves the state as
    // it was, so true followed by false still ends predicated. Removal needs SetPredicated(false).
    later->SetPredicatedIfNonzero(true);
    later->SetPredicatedIfNonzero(false);
    EXPECT_TRUE(later->IsPredicated());
    // The clone is made while the predicate is on, and the original then loses its own, so the
    // checks below fail if the two share that state. The clone also equals an add that was created
    // predicated: how the predicate got there makes no difference.
    const CIRInstructionRef copy = later->Clone();
    ASSERT_TRUE(copy);
    later->SetPredicated(false);
    EXPECT_FALSE(later->IsPredicated() || later->HasSameAttributes(*plain));
    EXPECT_TRUE(copy->IsPredicated() && copy->HasSameAttributes(*plain));
    copy->SetPredicated(false);
    EXPECT_FALSE(copy->IsPredicated());
}

TEST(Vec4Instruction, SourceModifiersByOpcodeAndGeneration)
{
    SVec4Bench loomA(LOOM_A), loomB(LOOM_B);
    // This copy has to be taken before the workaround is set below, because later checks use it as
    // the state without workarounds. It serves the LOOM_A instruction too, so the refusal there
    // comes from the instruction's own generation.
    const SHardwareWorkarounds none = loomB.Workarounds();
    EXPECT_FALSE(MakeAlu(loomA, VEC4_RCP_F32)->AcceptsSourceModifiers(none));
    EXPECT_TRUE(MakeAlu(loomB, VEC4_RCP_F32)->AcceptsSourceModifiers(none));
    EXPECT_TRUE(MakeAlu(loomB, VEC4_DIV_I32)->AcceptsSourceModifiers(none));
    // From here the bench reports the workaround, and the integer division that accepted modifiers
    // a moment ago refuses them. VEC4_POW_F32 still accepts them under the same setting.
    loomB.target.Set(WORKAROUND::DIVIDE_MODIFIERS_BY_MOVE);
    EXPECT_FALSE(MakeAlu(loomB, VEC4_DIV_I32)->AcceptsSourceModifiers(loomB.Workarounds()));
    EXPECT_TRUE(MakeAlu(loomB, VEC4_POW_F32)->AcceptsSourceModifiers(loomB.Workarounds()));

    // The two lists set close relatives against each other: VEC4_F32_TO_I32 accepts and
    // VEC4_I32_TO_F32 refuses, and the signed wide multiply and maximum accept where the unsigned
    // ones refuse.
    for (const IR_OPCODE opcode : {VEC4_F32_TO_I32, VEC4_ADD_F32, VEC4_MUL_WIDE_I32, VEC4_MAX_I32, VEC4_LERP_F32})
        EXPECT_TRUE(MakeAlu(loomB, opcode)->AcceptsSourceModifiers(none)) << static_cast<uint32_t>(opcode);
    for (const IR_OPCODE opcode : {VEC4_I32_TO_F32, VEC4_NOT, VEC4_AND, VEC4_MUL_WIDE_U32, VEC4_MAX_U32, VEC4_MAD_U32})
        EXPECT_FALSE(MakeAlu(loomB, opcode)->AcceptsSourceModifiers(none)) << static_cast<uint32_t>(opcode);

    // A move or select takes modifiers only as a float or signed move.
    const auto move = MakeAlu(loomB, VEC4_MOV);
    for (const auto& [type, accepts] : {std::pair(IR_TYPE::F32, true), {IR_TYPE::I32, true}, {IR_TYPE::U32, false}})
    {
        // Only the destination type is set, and the source type follows it. That is how U32 on the
        // destination makes the source refuse modifiers.
        move->Destination(0).SetDataType(type);
        EXPECT_EQ(move->AcceptsSourceModifiers(none), accepts);
        EXPECT_EQ(move->GetSourceDataType(0), type);
    }
}

TEST(Vec4Instruction, DefaultTypes)
{
    SVec4Bench bench(LOOM_C);
    // No operands are set in this test, so the types are the ones the opcode implies. They need
    // not match in width or sign: VEC4_MOV_SCALAR_BYTE reads I8 and yields U32. The two packed
    // immediate rows report source 0 as UNTYPED.
    const struct
    {
        IR_OPCODE opcode;
        IR_TYPE source, result;
    } cases[] = {
        {VEC4_MOV_PACKED_IMM_F32, IR_TYPE::UNTYPED, IR_TYPE::F32},
        {VEC4_I8_TO_F32, IR_TYPE::I8, IR_TYPE::F32},
        {VEC4_U16_TO_F32, IR_TYPE::U16, IR_TYPE::F32},
        {VEC4_MOV_SCALAR_BYTE, IR_TYPE::I8, IR_TYPE::U32},
        {VEC4_ASR, IR_TYPE::I32, IR_TYPE::I32},
        {VEC4_SHL, IR_TYPE::U32, IR_TYPE::U32},
        {VEC4_MUL_WIDE_I32, IR_TYPE::I32, IR_TYPE::I32},
        {VEC4_F32_TO_F16, IR_TYPE::F32, IR_TYPE::F16},
        {VEC4_FIRST_BIT_HIGH_I32, IR_TYPE::I32, IR_TYPE::I32},
        {VEC4_ADD_PACKED_IMM_F32, IR_TYPE::UNTYPED, IR_TYPE::F32},
    };
    for (const auto& test : cases)
    {
        const auto alu = MakeAlu(bench, test.opcode);
        ASSERT_TRUE(alu) << static_cast<uint32_t>(test.opcode);
        EXPECT_EQ(alu->GetSourceDataType(0), test.source) << static_cast<uint32_t>(test.opcode);
        EXPECT_EQ(alu->GetDefaultDestinationType(0), test.result) << static_cast<uint32_t>(test.opcode);
    }
}

TEST(Vec4Instruction, AnAddBecomesAMultiplyAddWhoseFactorsAreItsSecondSource)
{
    SVec4Bench bench(LOOM_B);
    const auto add = MakeAlu(bench, VEC4_ADD_F32, g_cPredicated);
    // The remap keeps r2 as source 0 and repeats source 1 as the new source 2, with its negation.
    // The listing prints the third source first, so -r3 stands on both sides of r2, and flag f1
    // appears as f0.1.
    SetOperands(*add, "r10 = r2 -r3 f1");
    ASSERT_TRUE(add->InsertSourceAndRemapOpcode().Succeeded());
    EXPECT_EQ(add->Opcode(), VEC4_MAD_F32);
    EXPECT_EQ(add->GetOpcodeClass(), OPCODE_ARITY::THREE_SOURCES);
    ASSERT_EQ(add->GetSourceCount(), 3u);
    EXPECT_EQ(add->Source(1), add->Source(2));
    EXPECT_EQ(add->Source(0).Register(), 2u);
    EXPECT_EQ(bench.Lower(add), Listing({"(+f0.1) mad (8) r10:f -r3:f r2:f -r3:f"}));

    // The conversion changes the opcode in place, and with it the class, which becomes OTHER. The
    // dot product must be recognised before the call, and it is not commutative.
    const auto dot = MakeAlu(bench, VEC4_DOT3_F32);
    EXPECT_TRUE(dot->IsDotProduct() && !dot->IsCommutative());
    dot->ConvertToHomogeneousDotProduct();
    EXPECT_EQ(dot->Opcode(), VEC4_DOT_HOMOGENEOUS_F32);
    EXPECT_EQ(dot->GetOpcodeClass(), OPCODE_ARITY::OTHER);

    // Doubles come from a separate factory but follow the same remapping, from VEC4_ADD_F64 to
    // VEC4_MAD_F64.
    const auto wide = MADE(CreateVec4Alu64Instruction, bench.pool, VEC4_ADD_F64, bench.Platform(), 8);
    ASSERT_TRUE(wide->IsCommutative() && wide->InsertSourceAndRemapOpcode().Succeeded());
    EXPECT_EQ(wide->Opcode(), VEC4_MAD_F64);
}

// One row of the layout table. Flags are counted apart from registers: a predicated VEC4_ACOS_F32
// has one source plus one flag source, and two destinations plus one flag destination.
struct SLayoutCase
{
    RENDER_CORE_FAMILY family;
    IR_OPCODE opcode;
    uint32_t width;
    bool isPredicated;
    uint32_t sources, flagSources, destinations, flagDestinations;
    /// Of the last destination.
    uint32_t lastRegisterCount;
};

TEST(Vec4Instruction, OperandLayoutsByOpcodeGenerationAndWidth)
{
    // A predicate that was asked for need not show up: VEC4_MIN_U32 is requested with one and has
    // no flag source. Width and generation change the count as well: on LOOM_A a carry or borrow
    // has two destinations at width 8 and three at width 4, the last spanning two registers, while
    // LOOM_C needs no third at width 4.
    constexpr SLayoutCase cases[] = {
        {LOOM_A, VEC4_ACOS_F32, 8, true, 1, 1, 2, 1, 8},
        {LOOM_B, VEC4_ATAN_F32, 8, false, 1, 0, 2, 1, 7},
        {LOOM_A, VEC4_CEIL_F32, 8, true, 1, 1, 1, 0, 1},
        {LOOM_A, VEC4_MIN_U32, 8, true, 2, 0, 1, 0, 1},
        {LOOM_A, VEC4_LERP_F32, 8, true, 3, 1, 1, 0, 1},
        // No generation class gives a math opcode a scratch destination.
        {LOOM_A, VEC4_DIV_F32, 4, true, 2, 1, 1, 0, 1},
        {LOOM_C, VEC4_RCP_F32, 4, false, 1, 0, 1, 0, 1},
        {LOOM_A, VEC4_F16_TO_F32, 8, true, 1, 1, 1, 0, 1},
        {LOOM_B, VEC4_FIRST_BIT_LOW, 8, true, 1, 0, 1, 0, 1},
        {LOOM_B, VEC4_BITFIELD_EXTRACT_I32, 8, true, 3, 1, 1, 0, 1},
        {LOOM_B, VEC4_BITFIELD_INSERT, 8, true, 4, 0, 1, 0, 1},
        {LOOM_B, VEC4_BITFIELD_MERGE, 8, false, 3, 0, 1, 0, 1},
        {LOOM_A, VEC4_ADD_CARRY_U32, 8, false, 2, 0, 2, 0, 1},
        {LOOM_A, VEC4_SUB_BORROW_U32, 4, false, 2, 0, 3, 0, 2},
        {LOOM_C, VEC4_ADD_CARRY_U32, 4, false, 2, 0, 2, 0, 1},
        {LOOM_B, VEC4_MUL_WIDE_I32, 4, true, 2, 1, 3, 0, 2},
        {LOOM_B, VEC4_MUL_WIDE_U32, 8, false, 2, 0, 2, 0, 1},
        {LOOM_C, VEC4_MUL_WIDE_U32, 8, true, 2, 1, 4, 0, 1},
        {LOOM_D, VEC4_MAD_I32, 8, true, 3, 1, 3, 0, 1},
        {LOOM_B, VEC4_SELECT_NONZERO_F64, 8, false, 3, 0, 1, 1, 1},
        {LOOM_A, VEC4_SELECT_F64, 8, false, 2, 1, 1, 0, 1},
        {LOOM_C, VEC4_I32_TO_F64, 8, false, 1, 0, 2, 0, 1},
        {LOOM_C, VEC4_DIV_MACRO_F64, 8, false, 4, 0, 7, 1, 1},
        {LOOM_D, VEC4_SQRT_MACRO_F64, 8, false, 4, 0, 6, 1, 1},
        {LOOM_C, VEC4_ADD_U64, 8, false, 2, 0, 1, 0, 1},
        {LOOM_C, VEC4_U32_TO_I64, 8, false, 1, 0, 2, 0, 1},
    };
    for (const SLayoutCase& test : cases)
    {
        SCOPED_TRACE(static_cast<uint32_t>(test.opcode));
        CIRBench bench(test.family);
        const CIRInstructionRef instruction = CreateAnyVec4(bench, test.opcode, test.width, test.isPredicated);
        ASSERT_TRUE(instruction);
        EXPECT_EQ(instruction->GetSourceCount(), test.sources);
        EXPECT_EQ(instruction->GetFlagSourceCount(), test.flagSources);
        EXPECT_EQ(instruction->GetDestinationCount(), test.destinations);
        EXPECT_EQ(instruction->GetFlagDestinationCount(), test.flagDestinations);
        EXPECT_EQ(instruction->LastDestination().RegisterCount(), test.lastRegisterCount);
    }
    CIRBench bench(LOOM_B);
    // The refusal belongs to this factory and not to the opcode in general, since VEC4_CMP_F64 can
    // be created on LOOM_B by another route.
    for (const IR_OPCODE opcode : {VEC4_DIV_F64, VEC4_RCP_F64, VEC4_CMP_F64, VEC4_U32_TO_I64})
        EXPECT_FALSE(MADE(CreateVec4Alu64Instruction, bench.pool, opcode, bench.Platform(), 8)) << static_cast<uint32_t>(opcode);
}

/// The destinations that get registers of their own and hold no result, as bits.
uint32_t ScratchDestinations(const CIRInstruction& instruction)
{
    // Destination n sets bit n, so 0b1100 means that destinations 2 and 3 are scratch. The bool is
    // widened to 32 bits before the shift, which needs fewer than 32 destinations.
    uint32_t scratch = 0;
    for (uint32_t destination = 0; destination < instruction.GetDestinationCount(); ++destination)
        scratch |= uint32_t{instruction.IsDedicatedDestination(destination)} << destination;
    return scratch;
}

TEST(Vec4Instruction, ScratchDestinationsByOpcodeGenerationAndWidth)
{
    // The masks line up with the destination counts of the layout test. VEC4_DIV_MACRO_F64 has
    // seven destinations and only the first is a result, so bits 1 to 6 are set.
    const struct
    {
        RENDER_CORE_FAMILY family;
        IR_OPCODE opcode;
        uint32_t width;
        uint32_t scratch;
    } cases[] = {
        {LOOM_B, VEC4_MUL_WIDE_I32, 4, 0b100}, {LOOM_B, VEC4_MUL_WIDE_I32, 8, 0},      {LOOM_C, VEC4_MUL_WIDE_U32, 8, 0b1100},
        {LOOM_C, VEC4_MAD_U32, 8, 0b110},      {LOOM_A, VEC4_ADD_CARRY_U32, 4, 0b100}, {LOOM_A, VEC4_POW_F32, 4, 0},
        {LOOM_B, VEC4_F64_TO_U32, 8, 0b10},    {LOOM_B, VEC4_MAD_F64, 8, 0},           {LOOM_C, VEC4_DIV_MACRO_F64, 8, 0b1111110},
        {LOOM_C, VEC4_U32_TO_U64, 8, 0b10},    {LOOM_C, VEC4_ADD_I64, 8, 0},
    };
    for (const auto& test : cases)
    {
        CIRBench bench(test.family);
        EXPECT_EQ(ScratchDestinations(*CreateAnyVec4(bench, test.opcode, test.width)), test.scratch)
            << static_cast<uint32_t>(test.opcode);
    }

    // The comparison of doubles writes a scratch register where it can't write null.
    const struct
    {
        PRODUCT_FAMILY product;
        bool writesResult;
        uint32_t destinations, scratch;
    } comparisons[] = {
        {PRODUCT_FAMILY::RIQ, true, 2, 0b10},
        {PRODUCT_FAMILY::ZUL, true, 3, 0b110},
        {PRODUCT_FAMILY::RIQ, false, 0, 0},
        {PRODUCT_FAMILY::ZUL, false, 1, 0b1},
    };
    for (const auto& test : comparisons)
    {
        CIRBench bench(MakePlatform(LOOM_C, test.product, 9));
        const auto compare = MADE(CreateVec4SelectInstructionExt, bench.pool, bench.Platform(), 8, test.writesResult);
        // The count must hold before the loop below, which indexes the destinations up to the
        // expected number.
        ASSERT_EQ(compare->GetDestinationCount(), test.destinations);
        EXPECT_EQ(ScratchDestinations(*compare), test.scratch);
        for (uint32_t destination = 0; destination < test.destinations; ++destination)
        {
            // The shift binds tighter than the mask. With 0b110, destination 0 is the result and
            // reports the first quarter, while 1 and 2 are scratch and report ALL.
            const bool isResult = (test.scratch >> destination & 1) == 0;
            EXPECT_EQ(compare->GetExecutionGroupCode(destination, 0), isResult ? LANE_GROUP::FIRST_QUARTER : LANE_GROUP::ALL);
        }
    }
}

TEST(Vec4Instruction, RewritesThatEachClassAllows)
{
    CIRBench loomA(LOOM_A), loomC(LOOM_C);
    // Sources that may become scalar: the generation classes let the math unit have them, and not the three-source bit
    // operations.
    const std::pair<IR_OPCODE, bool> scalarSources[] = {
        {VEC4_RCP_F32, true},          {VEC4_DIV_I32, true},  {VEC4_LERP_F32, false},
        {VEC4_BITFIELD_MASK, true},    {VEC4_ADD_F32, true},  {VEC4_BITFIELD_EXTRACT_U32, false},
        {VEC4_BITFIELD_INSERT, false}, {VEC4_MAD_F64, false}, {VEC4_ADD_F64, true},
        {VEC4_SQRT_MACRO_F64, false},  {VEC4_ADD_I64, true},  {VEC4_U32_TO_U64, true},
    };
    for (const auto& [opcode, accepts] : scalarSources)
    {
        // Opcodes from VEC4_DIV_MACRO_F64 upwards are built on LOOM_C, because LOOM_A does not
        // have them. The choice rests on their place in the enumeration.
        CIRBench& bench = opcode >= VEC4_DIV_MACRO_F64 ? loomC : loomA;
        EXPECT_EQ(CreateAnyVec4(bench, opcode)->AcceptsScalarSources(), accepts) << static_cast<uint32_t>(opcode);
    }
    const CIRInstructionRef mad = CreateAnyVec4(loomA, VEC4_MAD_F32);
    // For a multiply-add the answer depends on the operands: it changes once r3 repeats a single
    // channel, even though r2 and r4 still read all four.
    SetOperands(*mad, "r10 = r2 r3 r4");
    EXPECT_FALSE(mad->AcceptsScalarSources());
    SetOperands(*mad, "r10 = r2 r3.wwww r4");
    EXPECT_TRUE(mad->AcceptsScalarSources());

    // Write masks that passes may narrow.
    const std::pair<IR_OPCODE, bool> narrowable[] = {
        {VEC4_MUL_WIDE_I32, false}, {VEC4_COS_F32, true},        {VEC4_I8_TO_F32, false},
        {VEC4_MOV_F64, true},       {VEC4_DIV_MACRO_F64, false},
    };
    for (const auto& [opcode, allows] : narrowable)
    {
        CIRBench& bench = opcode >= VEC4_DIV_MACRO_F64 ? loomC : loomA;
        EXPECT_EQ(CreateAnyVec4(bench, opcode)->AllowsWriteMaskReduction(0, true), allows) << static_cast<uint32_t>(opcode);
    }
    EXPECT_FALSE(MADE(CreateVec4SelectInstructionExt, loomA.pool, loomA.Platform(), 8, true)->AllowsWriteMaskReduction(0, true));

    const CIRInstructionRef root = CreateAnyVec4(loomC, VEC4_SQRT_MACRO_F64);
    EXPECT_FALSE(root->AcceptsSourceSwizzle(0) || root->AcceptsDestinationWriteMask(0, true) || root->IsPlainInstruction());
    EXPECT_TRUE(CreateAnyVec4(loomC, VEC4_ADD_U64)->IsPlainInstruction());
    EXPECT_TRUE(CreateAnyVec4(loomC, VEC4_U32_TO_I64)->IsPlainInstruction());
}

TEST(Vec4Instruction, WideIntegersHoldEightLanesToARegister)
{
    CIRBench bench(LOOM_C);
    const CIRInstructionRef add = CreateAnyVec4(bench, VEC4_ADD_I64), widening = CreateAnyVec4(bench, VEC4_U32_TO_U64);
    // The second argument steps through the destination. Steps 0 and 1 fall in the first two
    // eighths, and step 2 reports ALL. The widening's scratch destination reports ALL from the
    // start, and switching the mask off gives the same answer for the result.
    EXPECT_EQ(add->GetExecutionGroupCode(0, 0), LANE_GROUP::FIRST_EIGHTH);
    EXPECT_EQ(add->GetExecutionGroupCode(0, 1), EighthLanes(1));
    EXPECT_EQ(add->GetExecutionGroupCode(0, 2), LANE_GROUP::ALL);
    EXPECT_EQ(widening->GetExecutionGroupCode(1, 0), LANE_GROUP::ALL);
    add->SetNoMask(true);
    EXPECT_EQ(add->GetExecutionGroupCode(0, 0), LANE_GROUP::ALL);
}

TEST(Vec4Instruction, AHalfFloatConversionKeepsTheOldValueWhereItsCodeOverwritesChannels)
{
    // A full r10 has no old channels to keep, so those rows expect false. With a partial mask the
    // platform decides: widening into r10.xy needs the old value on the ZUL product but not on
    // plain LOOM_C. The plain move with a partial mask shows that the mask alone is not enough.
    const struct
    {
        PLATFORM_STR platform;
        IR_OPCODE opcode;
        const char* destination;
        bool needsOldValue;
    } cases[] = {
        {MakePlatform(LOOM_C), VEC4_F32_TO_F16, "r10", false},
        {MakePlatform(LOOM_D), VEC4_F32_TO_F16, "r10", false},
        {MakePlatform(LOOM_C), VEC4_F32_TO_F16, "r10.xy", true},
        {MakePlatform(LOOM_C), VEC4_F16_TO_F32, "r10.xy", false},
        {MakePlatform(LOOM_C, PRODUCT_FAMILY::ZUL, 9), VEC4_F16_TO_F32, "r10.xy", true},
        {MakePlatform(NEWEST), VEC4_F16_TO_F32, "r10.w", true},
        {MakePlatform(LOOM_D), VEC4_F16_TO_F32, "r10", false},
        {MakePlatform(LOOM_D), VEC4_MOV, "r10.x", false},
    };
    for (const auto& test : cases)
    {
        CIRBench bench(test.platform);
        const auto alu = MADE(CreateVec4AluInstruction, bench.pool, test.opcode, bench.Platform(), 8);
        SetOperands(*alu, std::string(test.destination) + " = r2");
        // The query exists on the derived class, so the cast relies on the factory returning that
        // class for every platform in the table.
        EXPECT_EQ(static_cast<const CIRVec4AluInstructionLoomC&>(*alu).NeedsOldDestinationValue(), test.needsOldValue)
            << static_cast<uint32_t>(test.opcode) << " " << test.destination;
    }
}

} // namespace
} // namespace TARN
