// The operand builders of the fused forms and the constant comparisons, on instructions built in a small program: each
// result worked out by hand from the algebra it stands for.
#include "optimizer/peephole/arithmetic/operand_builders.h"

#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/vec4_alu/vec4_alu_instruction.h"
#include "tests/optimizer/peephole/peephole_fixture.h"

namespace TARN
{
namespace
{

using enum IR_OPCODE;

constexpr uint32_t g_cTwo = 0x40000000;

struct SMadCase
{
    const char* name;
    bool isNegated;
    bool isAbsolute;
    const char* expected;
};

/// r5 = r4 + r3 read with the modifiers, r4 = r1 * -r2, made into r5 = mad(a, b, r3).
TEST(PeepholeOperandBuilders, MadTakesTheFactorsAndTheReadModifiers)
{
    const SMadCase cases[] = {
        {"Plain", false, false, "MAD_F32 (8) r5 = r1 -r2 r3"},
        // -(a * b) = (-a) * b.
        {"Negated", true, false, "MAD_F32 (8) r5 = -r1 -r2 r3"},
        // |a * b| = |a| * |b|, and -|a * b| = -|a| * |b|.
        {"Absolute", false, true, "MAD_F32 (8) r5 = |r1| |r2| r3"},
        {"NegatedAbsolute", true, true, "MAD_F32 (8) r5 = -|r1| |r2| r3"},
    };
    for (const SMadCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SValueProgram program;
        CRefPtr<CIRAluInstruction> product;
        CRefPtr<CIRAluInstruction> add;
        ASSERT_TRUE(program
                        .Build("store r5 ; end",
                               [&](SValueProgram& built) {
                                   TARN_TRY(
                                       built.Ir(0).Alu(MUL_F32, IRRegister(4), IRRegister(1), IRRegister(2).Negated(), &product));
                                   return built.Ir(0).Alu(ADD_F32, IRRegister(5), IRRegister(3),
                                                          IRRegister(4).Negated(test.isNegated).Absolute(test.isAbsolute), &add);
                               })
                        .Succeeded());
        const SIROperand productRead = add->Source(1);
        const SIROperand addend = add->Source(0);
        ASSERT_TRUE(add->RemoveFromDefUse(program.optimizer->Chains()).Succeeded());
        ASSERT_TRUE(add->InsertSourceAndRemapOpcode().Succeeded());
        ASSERT_TRUE(BuildMadOperands(*product, productRead, addend, std::nullopt, *add, program.optimizer->Chains()).Succeeded());
        EXPECT_EQ(PrintInstruction(*add), test.expected);
        // The chains follow: the multiply-add reads the factors, no longer the product.
        EXPECT_TRUE(program.optimizer->Chains().HasUse(1, *add));
        EXPECT_FALSE(program.optimizer->Chains().HasUse(4, *add));
    }
}

/// A vec4 product read through .yxzw has its factors read through it too, in the channels written.
TEST(PeepholeOperandBuilders, VecMadComposesTheFactorSwizzles)
{
    SValueProgram program;
    CRefPtr<CIRVec4AluInstruction> product;
    CRefPtr<CIRVec4AluInstruction> add;
    ASSERT_TRUE(program
                    .Build("store r5 ; end",
                           [&](SValueProgram& built) {
                               const CIRBuilder ir = built.Ir(0).Vec4();
                               TARN_TRY(ir.Vec4Alu(VEC4_MUL_F32, IRRegister(4).Typed(IR_TYPE::F32),
                                                   {IRRegister(1).Channels(Swizzle(3, 2, 1, 0)), IRRegister(2)}, &product));
                               return ir.Vec4Alu(VEC4_ADD_F32, IRRegister(5).Typed(IR_TYPE::F32).Channels(0x3),
                                                 {IRRegister(4).Channels(Swizzle(1, 0, 2, 3)), IRRegister(3)}, &add);
                           })
                    .Succeeded());
    const SIROperand productRead = add->Source(0);
    const SIROperand addend = add->Source(1);
    ASSERT_TRUE(add->RemoveFromDefUse(program.optimizer->Chains()).Succeeded());
    ASSERT_TRUE(add->InsertSourceAndRemapOpcode().Succeeded());
    ASSERT_TRUE(
        BuildMadOperands(*product, productRead, addend, Swizzle(1, 0, 2, 3), *add, program.optimizer->Chains()).Succeeded());
    // x reads the product's y, which is r1.z and r2.y; y reads its x, r1.w and r2.x; z and w keep the factors' own.
    EXPECT_EQ(add->Source(0).Swizzle(), Swizzle(2, 3, 1, 0));
    EXPECT_EQ(add->Source(1).Swizzle(), Swizzle(1, 0, 2, 3));
    EXPECT_TRUE(add->Source(2).IsRegister(3));
}

/// mad(x - c, w, c) = lerp(w, x, c), the addend's modifiers on c.
TEST(PeepholeOperandBuilders, LerpTakesWeightValueAndAddend)
{
    SValueProgram program;
    CRefPtr<CIRAluInstruction> difference;
    CRefPtr<CIRAluInstruction> mad;
    ASSERT_TRUE(
        program
            .Build("store r5 ; end",
                   [&](SValueProgram& built) {
                       TARN_TRY(built.Ir(0).Alu(ADD_F32, IRRegister(4), IRRegister(1), IRRegister(3).Negated(), &difference));
                       return built.Ir(0).Alu(MAD_F32, IRRegister(5), {IRRegister(4), IRRegister(2), IRRegister(3)}, &mad);
                   })
            .Succeeded());
    const SIROperand factor = mad->Source(1);
    const SIROperand addend = mad->Source(2);
    ASSERT_TRUE(mad->RemoveFromDefUse(program.optimizer->Chains()).Succeeded());
    mad->SetOpcode(LERP_F32);
    ASSERT_TRUE(BuildLerpOperands(*difference, 1, factor, addend, std::nullopt, *mad, program.optimizer->Chains()).Succeeded());
    EXPECT_EQ(PrintInstruction(*mad), "LERP_F32 (8) r5 = r2 r1 r3");
}

/// A one-source move in the place of a two-source instruction takes its destination and its flag.
TEST(PeepholeOperandBuilders, TransferKeepsDestinationAndFlag)
{
    SValueProgram program;
    CRefPtr<CIRAluInstruction> power;
    CRefPtr<CIRAluInstruction> move;
    ASSERT_TRUE(program
                    .Build("store r5 ; end",
                           [&](SValueProgram& built) {
                               TARN_TRY(built.Ir(0)
                                            .Predicate(IRFlag(0), true)
                                            .Alu(ADD_F32, IRRegister(5), IRRegister(1), IRImmediate(g_cTwo), &power));
                               return built.Ir(0).Predicate(IRFlag(2)).Mov(IRRegister(6), IRRegister(1), &move);
                           })
                    .Succeeded());
    ASSERT_TRUE(TransferDestinationAndExtras(*move, *power).Succeeded());
    EXPECT_TRUE(move->Destination(0).IsRegister(5));
    EXPECT_TRUE(move->IsPredicateInverted());
    EXPECT_TRUE(move->FlagSource().IsRegister(0));
}

/// Equal normal floats compare equal; zeros, which cancel otherwise, do not.
TEST(PeepholeConstantComparisons, OnlyNormalFloatsCompareEqual)
{
    struct SComparisonCase
    {
        uint32_t first;
        uint32_t second;
        bool isEqual;
    };
    const SComparisonCase cases[] = {
        {g_cTwo, g_cTwo, true}, {0, 0, false}, {g_cTwo, 0x40400000, false}, {0x7F800000, 0x7F800000, false}};
    for (const SComparisonCase& test : cases)
    {
        SValueProgram program;
        CRefPtr<CIRAluInstruction> first;
        CRefPtr<CIRAluInstruction> second;
        ASSERT_TRUE(
            program
                .Build("store r5 r6 ; end",
                       [&](SValueProgram& built) {
                           TARN_TRY(built.Ir(0).Alu(MUL_F32, IRRegister(5), IRRegister(1), IRImmediate(test.first), &first));
                           return built.Ir(0).Alu(MUL_F32, IRRegister(6), IRRegister(2), IRImmediate(test.second), &second);
                       })
                .Succeeded());
        ASSERT_TRUE(RunPass<CPeepholePass>(
                        *program.optimizer,
                        [&](CPeepholePass& pass) {
                            EXPECT_EQ(pass.SourcesAreEqualConstants(*first, *second, 1, 1), test.isEqual);
                            return ErrorCode::Ok();
                        },
                        0u, false)
                        .Succeeded());
    }
}

/// (1, 2, 3, 4).xxxx and a constant 1.0 agree in the channels x and y that the first writes.
TEST(PeepholeConstantComparisons, ChannelsCompareThroughSwizzles)
{
    SValueProgram program;
    CRefPtr<CIRVec4AluInstruction> first;
    CRefPtr<CIRVec4AluInstruction> second;
    ASSERT_TRUE(
        program
            .Build(
                "store r5 r6 ; end",
                [&](SValueProgram& built) {
                    const CIRBuilder ir = built.Ir(0).Vec4();
                    TARN_TRY(ir.Vec4Alu(VEC4_MOV, IRRegister(8).Typed(IR_TYPE::F32).Channels(0x1), {IRImmediate(0x3F800000u)}));
                    TARN_TRY(ir.Vec4Alu(VEC4_MOV, IRRegister(9).Typed(IR_TYPE::F32), {IRImmediate(0x3F800000u)}));
                    TARN_TRY(ir.Vec4Alu(VEC4_MUL_F32, IRRegister(5).Typed(IR_TYPE::F32).Channels(0x3),
                                        {IRRegister(1), IRRegister(8).Channels(Swizzle(0, 0, 0, 0))}, &first));
                    return ir.Vec4Alu(VEC4_MUL_F32, IRRegister(6).Typed(IR_TYPE::F32), {IRRegister(2), IRRegister(9)}, &second);
                })
            .Succeeded());
    ASSERT_TRUE(RunPass<CPeepholePass>(
                    *program.optimizer,
                    [&](CPeepholePass& pass) {
                        EXPECT_TRUE(pass.SourcesAreEqualChannelConstants(*first, *second, 1, 1));
                        return ErrorCode::Ok();
                    },
                    0u, false)
                    .Succeeded());
}

} // namespace
} // namespace TARN

namespace TARN
{
namespace
{

/// r5 = r4 + r3's group at element 4 for every vertex, r4 = r1 * r2, on the vec4 path; with `copies` a copy of that group
/// into r7 comes first.
struct SMadSourceProgram
{
    SValueProgram program;
    CRefPtr<CIRVec4AluInstruction> product;
    CRefPtr<CIRVec4AluInstruction> add;

    ErrorCode Build(bool copies)
    {
        SIROperand group = SIROperand::MakeSource(3);
        group.SetReplicated();
        group.SetElement(4);
        return program.Build("store r5 ; end", [&](SValueProgram& built) {
            const CIRBuilder ir = built.Ir(0).Vec4();
            if (copies)
                TARN_TRY(ir.Move(IR_OPCODE::BROADCAST_QUAD, {IRRegister(7)}, {group}));
            TARN_TRY(
                ir.Vec4Alu(IR_OPCODE::VEC4_MUL_F32, IRRegister(4).Typed(IR_TYPE::F32), {IRRegister(1), IRRegister(2)}, &product));
            return ir.Vec4Alu(IR_OPCODE::VEC4_ADD_F32, IRRegister(5).Typed(IR_TYPE::F32), {IRRegister(4), group}, &add);
        });
    }
};

/// The source reads a copy of the group made right before the anchor, or the copy that is there already.
TEST(PeepholeMadSources, ReadACopyOfTheGroup)
{
    for (const bool copies : {false, true})
    {
        SCOPED_TRACE(copies ? "with a copy" : "without a copy");
        SMadSourceProgram built;
        ASSERT_TRUE(built.Build(copies).Succeeded());
        ASSERT_TRUE(RunPass<CPeepholePass>(
                        *built.program.optimizer,
                        [&](CPeepholePass& pass) { return pass.FixMadRegisterSource(*built.add, 1, *built.product); }, 0u, false)
                        .Succeeded());
        const SIROperand& source = built.add->Source(1);
        EXPECT_FALSE(source.IsReplicated());
        EXPECT_EQ(source.Element(), 0u);
        EXPECT_EQ(source.Register(), copies ? 7u : 64u);
        const CIRInstruction* copy = built.program.optimizer->Chains().GetDefinition(source.Register());
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->Opcode(), IR_OPCODE::BROADCAST_QUAD);
        EXPECT_EQ(copy->Source(0).Element(), 4u);
        EXPECT_TRUE(built.program.optimizer->Chains().HasUse(source.Register(), *built.add));
    }
}

} // namespace
} // namespace TARN
