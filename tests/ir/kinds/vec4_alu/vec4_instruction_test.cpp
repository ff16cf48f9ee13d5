#include "compiler/target/workarounds.h"
#include "tests/ir/kinds/vec4_alu/vec4_cases.h"

namespace TARN
{
namespace
{

using enum IR_OPCODE;
using enum RENDER_CORE_FAMILY;

constexpr bool g_cPredicated = true;

CRefPtr<CIRVec4AluInstruction> MakeAlu(CIRBench& bench, IR_OPCODE opcode, bool isPredicated = false)
{
    return CreateVec4AluInstruction(bench.pool, opcode, bench.Platform(), 8, 1, isPredicated);
}

TEST(Vec4Instruction, TheWideningConversionsTakeNeitherPredicateNorSwizzleNorWriteMask)
{
    SVec4Bench bench(LOOM_B);
    for (uint32_t number = static_cast<uint32_t>(VEC4_F32_TO_I32); number <= static_cast<uint32_t>(VEC4_MOV); ++number)
    {
        const auto opcode = static_cast<IR_OPCODE>(number);
        const auto alu = MakeAlu(bench, opcode, g_cPredicated);
        const bool isWidening = opcode >= VEC4_I16_TO_I32 && opcode <= VEC4_U16_TO_F32;
        SCOPED_TRACE(number);
        EXPECT_EQ(alu->GetFlagSourceCount(), isWidening ? 0u : 1u);
        EXPECT_EQ(alu->AcceptsSourceSwizzle(0), !isWidening);
        EXPECT_EQ(alu->AcceptsDestinationWriteMask(0, true), !isWidening);
    }
    // A select reads its flag whether or not it is predicated.
    EXPECT_EQ(MakeAlu(bench, VEC4_SELECT)->GetFlagSourceCount(), 1u);
    EXPECT_EQ(MakeAlu(bench, VEC4_SELECT_PACKED_IMM_F32)->GetFlagSourceCount(), 1u);
    EXPECT_EQ(MakeAlu(bench, VEC4_NOT)->GetFlagSourceCount(), 0u);
}

TEST(Vec4Instruction, AMoveFoldsAsAOneSourceOperation)
{
    SVec4Bench bench(LOOM_B);
    const auto move = MakeAlu(bench, VEC4_MOV);
    EXPECT_EQ(move->GetOpcodeClass(), OPCODE_ARITY::ONE_SOURCE);
    SetOperands(*move, "r10 = r2");
    EXPECT_FALSE(move->IsConstantLoad());
    SetOperands(*move, "r10 = #3");
    EXPECT_TRUE(move->IsConstantLoad());
    EXPECT_FALSE(move->IsHoistable());
    EXPECT_TRUE(MakeAlu(bench, VEC4_MOV_PACKED_IMM_F32)->IsConstantLoad());
    EXPECT_EQ(MakeAlu(bench, VEC4_MOV_PACKED_IMM_F32)->GetOpcodeClass(), OPCODE_ARITY::OTHER);
    EXPECT_EQ(MakeAlu(bench, VEC4_BITFIELD_INSERT)->GetOpcodeClass(), OPCODE_ARITY::FOUR_SOURCES);
}

TEST(Vec4Instruction, SameAttributesMeanTheSamePredicate)
{
    SVec4Bench bench(LOOM_B);
    const auto plain = MakeAlu(bench, VEC4_ADD_F32, g_cPredicated);
    const auto anyChannel = MakeAlu(bench, VEC4_ADD_F32, g_cPredicated);
    anyChannel->SetPredicateAnyChannel();
    EXPECT_TRUE(plain->HasSameAttributes(*anyChannel));
    EXPECT_FALSE(anyChannel->IsPerChannelPredicate());
    anyChannel->SetPredicateInverted(true);
    EXPECT_FALSE(plain->HasSameAttributes(*anyChannel));
    EXPECT_FALSE(plain->HasSameAttributes(*MakeAlu(bench, VEC4_ADD_F32)));

    const auto later = MakeAlu(bench, VEC4_ADD_F32);
    later->SetPredicatedIfNonzero(false);
    EXPECT_FALSE(later->IsPredicated());
    later->SetPredicatedIfNonzero(true);
    later->SetPredicatedIfNonzero(false);
    EXPECT_TRUE(later->IsPredicated());
}

TEST(Vec4Instruction, SourceModifiersByOpcodeAndGeneration)
{
    SVec4Bench loomA(LOOM_A), loomB(LOOM_B);
    const SHardwareWorkarounds none = loomB.Workarounds();
    EXPECT_FALSE(MakeAlu(loomA, VEC4_RCP_F32)->AcceptsSourceModifiers(none));
    EXPECT_TRUE(MakeAlu(loomB, VEC4_RCP_F32)->AcceptsSourceModifiers(none));
    EXPECT_TRUE(MakeAlu(loomB, VEC4_DIV_I32)->AcceptsSourceModifiers(none));
    loomB.target.Set(WORKAROUND::DIVIDE_MODIFIERS_BY_MOVE);
    EXPECT_FALSE(MakeAlu(loomB, VEC4_DIV_I32)->AcceptsSourceModifiers(loomB.Workarounds()));
    EXPECT_TRUE(MakeAlu(loomB, VEC4_POW_F32)->AcceptsSourceModifiers(loomB.Workarounds()));

    for (const IR_OPCODE opcode : {VEC4_F32_TO_I32, VEC4_ADD_F32, VEC4_MUL_WIDE_I32, VEC4_MAX_I32, VEC4_LERP_F32})
        EXPECT_TRUE(MakeAlu(loomB, opcode)->AcceptsSourceModifiers(none)) << static_cast<uint32_t>(opcode);
    for (const IR_OPCODE opcode : {VEC4_I32_TO_F32, VEC4_NOT, VEC4_AND, VEC4_MUL_WIDE_U32, VEC4_MAX_U32, VEC4_MAD_U32})
        EXPECT_FALSE(MakeAlu(loomB, opcode)->AcceptsSourceModifiers(none)) << static_cast<uint32_t>(opcode);

    // A move or select takes modifiers only as a float or signed move.
    const auto move = MakeAlu(loomB, VEC4_MOV);
    for (const auto& [type, accepts] : {std::pair(IR_TYPE::F32, true), {IR_TYPE::I32, true}, {IR_TYPE::U32, false}})
    {
        move->Destination(0).SetDataType(type);
        EXPECT_EQ(move->AcceptsSourceModifiers(none), accepts);
        EXPECT_EQ(move->GetSourceDataType(0), type);
    }
}

TEST(Vec4Instruction, DefaultTypes)
{
    SVec4Bench bench(LOOM_C);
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
    SetOperands(*add, "r10 = r2 -r3 f1");
    ASSERT_TRUE(add->InsertSourceAndRemapOpcode().Succeeded());
    EXPECT_EQ(add->Opcode(), VEC4_MAD_F32);
    EXPECT_EQ(add->GetOpcodeClass(), OPCODE_ARITY::THREE_SOURCES);
    ASSERT_EQ(add->GetSourceCount(), 3u);
    EXPECT_EQ(add->Source(1), add->Source(2));
    EXPECT_EQ(add->Source(0).Register(), 2u);
    EXPECT_EQ(bench.Lower(add), Listing({"(+f0.1) mad (8) r10:f -r3:f r2:f -r3:f"}));

    const auto dot = MakeAlu(bench, VEC4_DOT3_F32);
    EXPECT_TRUE(dot->IsDotProduct() && !dot->IsCommutative());
    dot->ConvertToHomogeneousDotProduct();
    EXPECT_EQ(dot->Opcode(), VEC4_DOT_HOMOGENEOUS_F32);
    EXPECT_EQ(dot->GetOpcodeClass(), OPCODE_ARITY::OTHER);

    const auto wide = CreateVec4Alu64Instruction(bench.pool, VEC4_ADD_F64, bench.Platform(), 8);
    ASSERT_TRUE(wide->IsCommutative() && wide->InsertSourceAndRemapOpcode().Succeeded());
    EXPECT_EQ(wide->Opcode(), VEC4_MAD_F64);
}

} // namespace
} // namespace TARN
