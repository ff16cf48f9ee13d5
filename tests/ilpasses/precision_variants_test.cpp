/*
 * Emits narrow integer opcodes into a small OpenCL compute shader, lowers them to full-width
 * opcodes and checks the instructions that result. The fixture's emitter appends to the shader's
 * main list, and Lower rewrites that list in place and returns its opcodes. Tests then look at
 * instructions by position, so a position counts in the rewritten list and means nothing before
 * Lower has run. The last test takes its opcodes from the opcode table instead of naming them.
 */
#include "compiler/shader/stages/compute_shader.h"
#include "il/opcode_properties.h"
#include "ilpasses/passes.h"
#include "ilpasses/rewrite.h"
#include "tests/support/compiler/test_compiler.h"

#include <vector>

namespace TARN
{
namespace
{

using enum IL_OPCODE;
using enum IL_PRECISION;
using IL::Temp;
using Opcodes = std::vector<IL_OPCODE>;

/// The narrow group also holds the base opcodes of the rectangle accesses.
bool IsVariant(IL_OPCODE opcode)
{
    // Both tests are inclusive ranges over the enumeration, so they depend on the X4 to X16
    // opcodes standing next to one another.
    const bool isRectangleBase = (opcode >= LOAD_BLOCK_RECT_X4 && opcode <= LOAD_BLOCK_RECT_X16) ||
                                 (opcode >= STORE_BLOCK_RECT_X4 && opcode <= STORE_BLOCK_RECT_X16);
    return IsOpcodeIn64BitGroup(opcode) && !isRectangleBase;
}

class PrecisionVariants : public testing::Test
{
protected:
    // With r0 to r3 declared, the first temporary that the lowering adds is r4; the register
    // numbers expected below count on that.
    PrecisionVariants() { shader->DeclareTemporaryRegisters(4); }

    // The checks here are EXPECT because ASSERT cannot be used in a function that returns a value.
    // A failure is therefore recorded and the opcodes are still returned.
    Opcodes Lower()
    {
        EXPECT_TRUE(emit.Status().Succeeded());
        EXPECT_TRUE(LowerPrecisionVariants(*shader).Succeeded());
        Opcodes opcodes;
        for (const CShaderInstruction* instruction : shader->GetMainList().Instructions())
            opcodes.push_back(instruction->GetOpcode());
        return opcodes;
    }

    const CShaderInstruction& At(uint32_t position) const { return *shader->GetMainList().GetAt(position); }
    const SShaderSourceRegisterToken& Source(uint32_t position, uint32_t index) const
    {
        return At(position).GetSourceRegister(index);
    }
    const SShaderDestinationRegisterToken& Destination(uint32_t position, uint32_t index = 0) const
    {
        return At(position).GetDestinationRegister(index);
    }
    static SShaderSourceRegisterToken Token(const CILOperand& operand) { return operand.AsSource().token; }

    // Members are initialised in this order: the shader needs the target, and the emitter needs
    // the shader.
    CTestTarget target{RENDER_CORE_FAMILY::LOOM_C, CLIENT::OPENCL};
    CRefPtr<CComputeShader> shader = MakeTestShader<CComputeShader>(target);
    CILEmitter emit{*shader};
};

TEST_F(PrecisionVariants, SourcesAreRepackedBeforeAndTheResultAfter)
{
    emit(IL::Op(ADD_I8).ILIndex(5), Temp(0).XY(), Temp(1).Swizzled("yxzw").Negated(), Temp(2).Offset(3));
    ASSERT_EQ(Lower(), (Opcodes{BITCAST_I32, BITCAST_I32, ADD_I32, BITCAST_I32}));

    // The addressing goes with the conversion; the swizzle and the sign are applied once, by the operation.
    EXPECT_EQ(Source(0, 0), Token(Temp(2).Offset(3)));
    // The second source is converted first, so r2 goes to r4 and r1 to r5. The conversion reads r1
    // plainly; a swizzle here as well as in the addition would be applied twice.
    EXPECT_EQ(Source(1, 0), Token(Temp(1)));
    EXPECT_EQ(Source(2, 0), Token(Temp(5).Swizzled("yxzw").Negated().WithPrecision(BITS_8)));
    EXPECT_EQ(Source(2, 1), Token(Temp(4).WithPrecision(BITS_8)));
    EXPECT_TRUE(Destination(2).precision == BITS_8 && Destination(2).clientFlag);
    // The conversion reads r0 at 8 bits and widens it under the original xy mask, so r0.zw are not
    // written.
    EXPECT_EQ(Source(3, 0), Token(Temp(0).WithPrecision(BITS_8)));
    EXPECT_TRUE(Destination(3).precision == FULL && Destination(3).writeMask == SHADER_MASK::XY);
    EXPECT_EQ(At(3).GetILInstructionIndex(), 5u);
    EXPECT_TRUE(shader->GetProgramData().usesPrecision);
}

TEST_F(PrecisionVariants, AResultIsExtendedByTheSignednessOfItsOperation)
{
    // A 32-bit reader of an unsigned byte sum of 200 takes 200, not the 0xFFFFFFC8 of a signed byte: the result goes back to
    // its full width with the unsigned repack, at 8 bits as at 16.
    struct SCase
    {
        IL_OPCODE variant;
        IL_OPCODE base;
        IL_OPCODE repack;
    };
    const SCase cases[] = {
        {ADD_U8, ADD_U32, BITCAST_U32}, {ADD_U16, ADD_U32, BITCAST_U32}, {SUB_U8, SUB_U32, BITCAST_U32},
        {ADD_I8, ADD_I32, BITCAST_I32}, {ADD_I16, ADD_I32, BITCAST_I32},
    };
    Opcodes expected;
    for (const SCase& row : cases)
    {
        // Each row adds four instructions: two source repacks, the operation and the repack of its
        // result.
        emit(row.variant, Temp(0).X(), Temp(1).X(), Temp(2).X());
        expected.insert(expected.end(), {row.repack, row.repack, row.base, row.repack});
    }
    EXPECT_EQ(Lower(), expected);
}

TEST_F(PrecisionVariants, ImmediatesAndLaneNumbersAreNotRepacked)
{
    emit(IL::Op(CMP_U16).Compare(IL_COMPARISON::LESS), Temp(0), Temp(1), IL::Imm(3u));
    emit(LANE_SHUFFLE_U8, Temp(0), Temp(1), Temp(2));
    ASSERT_EQ(Lower(), (Opcodes{BITCAST_U32, CMP_U32, BITCAST_U32, LANE_SHUFFLE, BITCAST_U32}));
    // The immediate is marked as 16 bits inside the compare and needs no instruction. The lane
    // number in r2 is read at full width, since it is an index and not narrow data.
    EXPECT_TRUE(Source(1, 1).IsImmediate() && Source(1, 1).precision == BITS_16);
    EXPECT_EQ(Source(3, 1), Token(Temp(2)));
}

TEST_F(PrecisionVariants, OnlyMovesWithAPrecisionBecomeFloatMoves)
{
    emit.Mov(Temp(0), Temp(1).WithPrecision(BITS_16));
    emit.Mov(Temp(0), Temp(1));
    EXPECT_EQ(Lower(), (Opcodes{MOV_F32, MOV}));
}

TEST_F(PrecisionVariants, ZeroCountsAreCorrectedForTheWidth)
{
    emit(COUNT_LEADING_ZEROS_U8, Temp(0), Temp(1));
    emit(COUNT_TRAILING_ZEROS_U16, Temp(0), Temp(1));
    ASSERT_EQ(Lower(), (Opcodes{BITCAST_U32, COUNT_LEADING_ZEROS, ADD_I32, MOV, OR, COUNT_TRAILING_ZEROS}));
    // The count runs on the zero-extended byte, which has 24 extra leading zeros: 0x10 counts 27
    // and gives 3, and zero counts 32 and gives 8.
    EXPECT_EQ(At(2).GetImmediateForChannel(1, SHADER_CHANNEL::X), static_cast<uint32_t>(-24));
    // Setting the upper half stops the count at 16 when the low half is zero; without it a zero
    // would count past the width.
    EXPECT_EQ(At(4).GetImmediateForChannel(1, SHADER_CHANNEL::X), 0xFFFF0000);
    EXPECT_EQ(Source(5, 0).number, Destination(4).number);
}

TEST_F(PrecisionVariants, AProductIsTheLowHalfOfTheWideMultiply)
{
    emit(MUL_U16, Temp(3).X(), IL::Imm(2u), IL::Imm(3u));
    ASSERT_EQ(Lower(), (Opcodes{MUL_WIDE_U32, BITCAST_U32}));
    // Destination 0 is the high half, which is masked off; destination 1 puts the low half in
    // r3.x.
    EXPECT_TRUE(Destination(0, 0).writeMask == SHADER_MASK::NONE);
    EXPECT_TRUE(Destination(0, 1).number == 3 && Destination(0, 1).writeMask == SHADER_MASK::X);
}

TEST_F(PrecisionVariants, DivisionsRunAtFullWidthInSharedTemporaries)
{
    emit(DIVREM_I8, Temp(2), Temp(3), IL::Imm(7), IL::Imm(2));
    emit(DIVREM_I8, Temp(2), Temp(3), IL::Imm(7), IL::Imm(2));
    Opcodes opcodes = Lower();
    ASSERT_EQ(opcodes.size(), 14u);
    opcodes.resize(7);
    ASSERT_EQ(opcodes, (Opcodes{MOV_I32, MOV_I32, DIVREM_I32, MOV_I32, MOV_I32, BITCAST_I32, BITCAST_I32}));
    EXPECT_FALSE(At(2).UsesPrecision());
    EXPECT_EQ(Destination(5).number, 3u);
    EXPECT_EQ(Destination(6).number, 2u);
    // The second division adds no registers: both use r4 to r7, two for the operands and two for
    // the results.
    EXPECT_EQ(shader->GetTemporaryDeclarations()->GetMaxNumber(), 7u);
}

TEST_F(PrecisionVariants, EveryVariantLowersToValidFullWidthOpcodes)
{
    uint32_t variants = 0;
    for (uint32_t number = 0; number < g_cILOpcodeCount; ++number)
    {
        const IL_OPCODE opcode{number};
        if (!IsVariant(opcode))
            continue;
        const SOpcodeProperties& properties = GetOpcodeProperties(opcode);
        std::vector<CILOperand> operands;
        // Bit `index` of each position mask tells whether that operand must be a view or a
        // resource; the others can be plain temporaries.
        for (uint32_t index = 0; index < properties.destinationCount; ++index)
            operands.push_back(properties.positions.memoryDestination >> index & 1 ? IL::View(0) : Temp(index));
        for (uint32_t index = 0; index < properties.sourceCount; ++index)
            operands.push_back(properties.positions.memorySource >> index & 1 ? IL::View(0)
                               : properties.positions.resource >> index & 1   ? IL::Resource(0)
                                                                              : Temp(3));
        emit.Emit(IL::Op(opcode).Compare(RequiresComparisonCode(opcode) ? IL_COMPARISON::LESS : IL_COMPARISON::NONE), operands);
        ASSERT_TRUE(emit.Status().Succeeded()) << number;
        // The shader is not reset between opcodes, so each call also passes over the instructions
        // lowered earlier, which must stay free of variants.
        for (const IL_OPCODE lowered : Lower())
            ASSERT_FALSE(IsVariant(lowered)) << number;
        ASSERT_FALSE(HasFailure()) << number;
        ++variants;
    }
    // The exact count keeps the test from passing when the loop skips opcodes; it changes whenever
    // a variant is added or removed.
    EXPECT_EQ(variants, 98u);
}

} // namespace
} // namespace TARN
