// The three-source, dual-destination and special ALU emitters at each program width.
#include "ir/kinds/alu/alu_instruction.h"
#include "support/failed_check.h"
#include "tests/support/ir/ir_printer.h"
#include "tests/translate/simd/simd_test_translator.h"

#include <functional>

namespace TARN
{
namespace
{

using TARN::Test::SSimdBench;
using enum IR_OPCODE;

// Each case runs at program widths 8, 16 and 32. A test emits through bench.simd, which appends to
// bench.block, and then reads the block back as text, as opcodes or instruction by instruction.
// The helpers work out from the width how many instructions, registers and lane groups to expect,
// so one expectation serves all three widths.
class SimdEmitAlu : public testing::TestWithParam<uint32_t>
{
protected:
    uint32_t Width() const { return GetParam(); }
    // A 32-wide program is emitted as two 16-wide instances; widths 8 and 16 need one.
    uint32_t Instances() const { return Width() == 32 ? 2 : 1; }
    // Registers that a 32-bit value takes in one instance: one for 8 lanes, two for 16. Width 32
    // also gives 2, because each of its instances is 16 wide.
    uint32_t Rows() const { return Width() == 8 ? 1 : 2; }
    // The suffix g2 is the channel group, counted in eights of lanes: the second instance starts
    // at lane 16, and 16 / 8 = 2.
    std::string At(uint32_t instance) const { return Width() == 8 ? "(8)" : instance == 0 ? "(16)" : "(16) g2"; }
    // Builds the operand as the printer writes it, with ":x2" where the value spans two registers.
    // It has to follow the printer's format exactly, since the tests compare whole strings.
    std::string Reg(CTemporary& value, uint32_t instance, uint32_t component = 0) const
    {
        const std::string text = "r" + std::to_string(value.GetRegister(instance, 0, component));
        return Rows() == 1 ? text : text + ":x2";
    }
    std::string Text() const { return PrintInstructions(bench.block); }
    std::vector<IR_OPCODE> Opcodes() const
    {
        std::vector<IR_OPCODE> opcodes;
        for (const CIRInstruction& instruction : bench.block)
            opcodes.push_back(instruction.Opcode());
        return opcodes;
    }

    // The order of these members matters: the scope is built on the bench, and the temporaries on
    // the scope. C++ constructs them in this order and destroys them in reverse, so no temporary
    // outlives its scope.
    SSimdBench bench{GetParam()};
    CEmitScope scope{bench.map, bench.simd, bench.block, nullptr};
    CTemporary a{scope, {.components = 1}}, b{scope, {.components = 1}}, c{scope, {.components = 1}};
    CTemporary result{scope, {.components = 1}};

    // Registers are allocated before anything is emitted, so that the expectations can ask for
    // their numbers.
    void SetUp() override
    {
        for (CTemporary* value : {&a, &b, &c, &result})
            value->AllocateRegisters();
    }
};

INSTANTIATE_TEST_SUITE_P(Widths, SimdEmitAlu, testing::Values(8u, 16u, 32u),
                         [](const auto& param) { return "SIMD" + std::to_string(param.param); });

// The multiply-add becomes a shift only when the factor is a known power of two and the addend is
// 0. The other rows each break one condition: 16 with addend 1, 12 that is no power of two, 0 that
// a plain "x & (x - 1)" test would let through, and a factor in a register, whose value isn't
// known here.
TEST_P(SimdEmitAlu, AnIndexMultiplyAddByAPowerOfTwoPlusZeroIsAShift)
{
    const struct
    {
        std::optional<uint32_t> factor; ///< a register where absent
        uint32_t addend;
        IR_OPCODE expected;
    } cases[] = {{16, 0, SHL_I32},        {1, 0, SHL_I32},        {16, 1, MAD_I32_BY_I16},
                 {12, 0, MAD_I32_BY_I16}, {0, 0, MAD_I32_BY_I16}, {{}, 0, MAD_I32_BY_I16}};
    for (const auto& test : cases)
    {
        // All rows share the block, so it is emptied to make Last() belong to this row.
        bench.block.Clear();
        const SOperandRecord factor = test.factor ? SOperandRecord::InitImmediateBits(*test.factor) : SOperandRecord(b);
        ASSERT_TRUE(
            bench.simd
                .EmitMultiplyAdd(COperandRef(result), SOperandRecord(a), factor, SOperandRecord::InitImmediateBits(test.addend))
                .Succeeded());
        const CIRInstruction& last = *bench.block.Last();
        EXPECT_EQ(last.Opcode(), test.expected) << Text();
        if (test.expected == SHL_I32)
        {
            // Last() comes from the last instance, which is instance 1 at width 32. The shift
            // count is the base-two logarithm of the factor: 16 gives 4, printed as 0x4, and 1
            // gives 0. Both rows that expect a shift have a factor, so reading the optional is
            // valid.
            const uint32_t instance = Instances() - 1;
            EXPECT_EQ(PrintInstruction(last), "SHL_I32 " + At(instance) + " " + Reg(result, instance) + " = " + Reg(a, instance) +
                                                  (*test.factor == 16 ? " #0x4" : " #0"));
        }
    }
}

TEST_P(SimdEmitAlu, OnlyOpcodesThatCantReadThemMoveLaterImmediatesIntoRegisters)
{
    // MAD_U32 reads an immediate second source; MAD_I16 reads none after the first.
    ASSERT_TRUE(bench.simd
                    .EmitTernary(MAD_U32, COperandRef(result), {}, SOperandRecord(a), SOperandRecord::InitImmediateBits(3),
                                 SOperandRecord(c))
                    .Succeeded());
    // One instruction for each instance and nothing else, which proves that no MOV was emitted for
    // the constant 3.
    EXPECT_EQ(Opcodes(), std::vector<IR_OPCODE>(Instances(), MAD_U32));
    EXPECT_TRUE(bench.block.Last()->Source(1).IsImmediate());

    // Cleared before the two constants are set, so the list compared below holds everything
    // emitted for them.
    bench.block.Clear();
    CTemporary three(scope, {.components = 1}), five(scope, {.components = 1});
    three.SetImmediate(0, 3);
    five.SetImmediate(0, 5);
    ASSERT_TRUE(
        bench.simd.EmitTernary(MAD_I16, COperandRef(result), {}, SOperandRecord(a), SOperandRecord(three), SOperandRecord(five))
            .Succeeded());
    // Two constants need a MOV for each instance, and all the moves come before the first MAD_I16.
    // At width 32 that is four MOVs and then two MADs.
    std::vector<IR_OPCODE> expected(2 * Instances(), MOV);
    expected.insert(expected.end(), Instances(), MAD_I16);
    EXPECT_EQ(Opcodes(), expected) << Text();
    // The last MAD has to read the register that holds the 5 for its own instance, not the one of
    // the first instance.
    EXPECT_EQ(bench.block.Last()->Source(2).Register(), five.GetRegister(Instances() - 1, 0, 0));
}

TEST_P(SimdEmitAlu, TheCarryingAddTakesTwoResultsAndEmitsHalves)
{
    CTemporary carry(scope, {.components = 1});
    carry.AllocateRegisters();
    ASSERT_TRUE(bench.simd
                    .EmitBinaryDualDestination(ADD_CARRY_U32, COperandRef(result), COperandRef(carry), {}, SOperandRecord(a),
                                               SOperandRecord(b))
                    .Succeeded());
    // The group runs on across instances instead of starting again at 0: width 32 gives groups 0,
    // 1, 2 and 3, each of eight lanes. Other opcodes are skipped and don't advance it.
    uint32_t group = 0;
    for (const CIRInstruction& instruction : bench.block)
    {
        if (instruction.Opcode() != ADD_CARRY_U32)
            continue;
        EXPECT_EQ(instruction.Width(), 8u);
        EXPECT_EQ(instruction.ChannelGroup(), group++);
    }
    // Without this count, a block with no carrying add at all would pass the loop.
    EXPECT_EQ(group, Width() / 8);
}

// A raw or untyped select turns into F32 as soon as a source is negated or the result saturates,
// because those modifiers need a numeric type. Without a modifier the raw type stays, and I32
// stays even with both, since it is numeric already.
TEST_P(SimdEmitAlu, ASelectIsTypedAsAFloatOnlyWhereAModifierNeedsIt)
{
    CTemporary flag(scope, {.components = 1, .rows = 1});
    flag.AllocateRegisters();
    const struct
    {
        IR_TYPE type;
        bool negates;
        bool saturates;
        IR_TYPE expected;
    } cases[] = {{IR_TYPE::RAW32, true, false, IR_TYPE::F32},
                 {IR_TYPE::UNTYPED, false, true, IR_TYPE::F32},
                 {IR_TYPE::RAW32, false, false, IR_TYPE::RAW32},
                 {IR_TYPE::I32, true, true, IR_TYPE::I32}};
    for (const auto& test : cases)
    {
        bench.block.Clear();
        // The modifiers are set on local operand records, so neither a nor result carries them
        // into the next row.
        SOperandRecord negated(a);
        negated.isNegated = test.negates;
        COperandRef target(result);
        target.saturates = test.saturates;
        ASSERT_TRUE(bench.simd.EmitOp381(test.type, target, {}, SOperandRecord(flag), negated, SOperandRecord(b)).Succeeded());
        EXPECT_EQ(bench.block.Last()->Destination(0).DataType(), test.expected);
        // Each instance has a flag register of its own, so the last instruction must read the flag
        // of the last instance.
        EXPECT_EQ(bench.block.Last()->FlagSource().Register(), flag.GetRegister(Instances() - 1, 0, 0));
    }
}

// The insert is split into 8-wide instructions, numbered by group across the whole program, and
// each ignores the execution mask. The element number stays an immediate in the second source; the
// call at the end passes a register there and has to be refused.
TEST_P(SimdEmitAlu, AnElementInsertRunsEightLanesAtATimeOnEveryLane)
{
    ASSERT_TRUE(bench.simd
                    .EmitOp678(COperandRef(result), nullptr, SOperandRecord(a), SOperandRecord::InitImmediateBits(3),
                               SOperandRecord(c), false)
                    .Succeeded());
    uint32_t group = 0;
    for (const CIRInstruction& instruction : bench.block)
    {
        EXPECT_EQ(instruction.Opcode(), INSERT_ELEMENT);
        EXPECT_EQ(instruction.Width(), 8u);
        EXPECT_EQ(instruction.ChannelGroup(), group++);
        EXPECT_TRUE(instruction.IsNoMask());
        EXPECT_TRUE(instruction.Source(1).IsImmediate());
        EXPECT_EQ(instruction.Source(1).Immediate(), 3u);
        EXPECT_FALSE(static_cast<const CIRAluInstruction&>(instruction).HasAccessMarkFlag());
    }
    EXPECT_EQ(group, Width() / 8);

    // The next call is meant to fail a check, so the record of failed checks is reset just before
    // it.
    ClearFailedCheck();
    EXPECT_FALSE(bench.simd.EmitOp678(COperandRef(result), nullptr, SOperandRecord(a), SOperandRecord(b), SOperandRecord(c), true)
                     .Succeeded())
        << "the element has to be an immediate";
}

// A wide add is a pair for each instance: the low half writes the carry to that instance's flag,
// and the high half reads it from there. The two must follow one another, or another write to the
// flag could come between them.
TEST_P(SimdEmitAlu, TheWideAddPairsChannelsAroundTheInstancesFlag)
{
    CTemporary wide(scope), left(scope), right(scope);
    for (CTemporary* value : {&wide, &left, &right})
        value->AllocateRegisters();
    // A mask with x alone still emits the high half in y; an empty one emits nothing.
    ASSERT_TRUE(bench.simd
                    .EmitPairWithFlag(ADD_CARRY_OUT, ADD_CARRY_IN, COperandRef::InitWithSwizzleByte(wide, 0x1), {},
                                      SOperandRecord(left), SOperandRecord(right))
                    .Succeeded());
    // The block isn't cleared between the two calls, so the text compared below, which has the
    // pairs of the first call only, also proves that the empty mask emitted nothing.
    ASSERT_TRUE(bench.simd
                    .EmitPairWithFlag(ADD_CARRY_OUT, ADD_CARRY_IN, COperandRef::InitWithSwizzleByte(wide, 0x0), {},
                                      SOperandRecord(left), SOperandRecord(right))
                    .Succeeded());
    std::string expected;
    for (uint32_t instance = 0; instance < Instances(); ++instance)
    {
        // Flag 0 as the map numbers it for this instance. It ends the destinations of the first
        // instruction and the sources of the second, which ties the pair together.
        const std::string flag = " f" + std::to_string(bench.map.GetFlagRegister(0, instance));
        expected += "ADD_CARRY_OUT " + At(instance) + " " + Reg(wide, instance, 0) + flag + " = " + Reg(left, instance, 0) + " " +
                    Reg(right, instance, 0) + "\n";
        expected += "ADD_CARRY_IN " + At(instance) + " " + Reg(wide, instance, 1) + " = " + Reg(left, instance, 1) + " " +
                    Reg(right, instance, 1) + flag + "\n";
    }
    EXPECT_EQ(Text(), expected);
}

TEST_P(SimdEmitAlu, TheSelfCombineShiftsThenOrsOnceForEachInstanceAndHalf)
{
    ASSERT_TRUE(bench.simd.EmitSelfCombineBy8(COperandRef(result), {}, SOperandRecord(a)).Succeeded());
    // One shift and one OR for every eight lanes, with all shifts before the first OR: width 32
    // expects four SHL and then four OR.
    std::vector<IR_OPCODE> expected(Width() / 8, SHL);
    expected.insert(expected.end(), Width() / 8, OR);
    std::vector<IR_OPCODE> computing;
    // Instructions that only move data are left out, so the test fixes the order of the computing
    // ones and nothing more.
    for (const IR_OPCODE opcode : Opcodes())
        if (opcode == SHL || opcode == OR)
            computing.push_back(opcode);
    EXPECT_EQ(computing, expected) << Text();
}

TEST_P(SimdEmitAlu, TheThreadIdReadsElementFiveOfItsSource)
{
    ASSERT_TRUE(bench.simd.EmitOp695(COperandRef(result), SOperandRecord(a)).Succeeded());
    for (uint32_t instance = 0; const CIRInstruction& instruction : bench.block)
    {
        // The source is a single element, ".5" of the instance's first register, so it has no
        // ":x2" even where the destination spans two registers.
        EXPECT_EQ(PrintInstruction(instruction), "READ_THREAD_HEADER_ID " + At(instance) + " " + Reg(result, instance) + " = r" +
                                                     std::to_string(a.GetRegister(instance, 0, 0)) + ".5");
        ++instance;
    }
}

TEST_P(SimdEmitAlu, APixelMaskStoreTellsTheStageAndReadsAMaskOfItsOwnRegisters)
{
    // The mask has a single instance and a single row, so at width 32 both instances have just
    // this one register to read.
    CTemporary mask(scope, {.components = 1, .instances = 1, .rows = 1, .isPrivate = true});
    mask.AllocateRegisters();
    ASSERT_TRUE(bench.simd.EmitCompare338(COperandRef(result), {}, SOperandRecord(mask)).Succeeded());
    ASSERT_EQ(bench.block.Size(), Instances());
    // At width 32 the last instruction is that of instance 1: it still reads the mask of instance
    // 0 but writes the result registers of its own instance.
    EXPECT_EQ(bench.block.Last()->LastSource().Register(), mask.GetRegister(0, 0, 0));
    EXPECT_EQ(bench.block.Last()->Destination(0).Register(), result.GetRegister(Instances() - 1, 0, 0));
}

// Runs at width 32 alone, the one width with two instances and so two flags to join. The result
// goes back into the flag of the first instance, which is also one of the sources.
TEST(SimdEmitFlags, TheFlagsOfTwoInstancesJoinIntoThatOfTheFirst)
{
    SSimdBench bench(32);
    ASSERT_TRUE(bench.simd.JoinFlagRegisters(bench.block).Succeeded());
    const CIRInstruction& join = *bench.block.Last();
    EXPECT_EQ(join.Opcode(), COMBINE_FLAGS);
    EXPECT_EQ(join.Width(), 16u);
    EXPECT_EQ(join.FlagSource(0).Register(), bench.map.GetFlagRegister(0, 0));
    EXPECT_EQ(join.FlagSource(1).Register(), bench.map.GetFlagRegister(0, 1));
    EXPECT_EQ(join.FlagDestination().Register(), bench.map.GetFlagRegister(0, 0));
    EXPECT_NE(join.Destination(0).Register(), 0u) << "the general register it goes through is its own";
}

} // namespace
} // namespace TARN

namespace TARN
{
namespace
{

TEST_P(SimdEmitAlu, APredicateGuardsEachInstanceOrFailsWhereTheInstructionCantHoldIt)
{
    CTemporary predicate(scope, {.components = 1, .rows = 1});
    predicate.AllocateRegisters();
    // The inversion is set on the temporary, not on the operand, and still has to reach every
    // instruction that it guards.
    predicate.SetInverted(true);
    COperandRef guarded(result);
    // The operand holds only a pointer, so the predicate has to live as long as each operand that
    // names it.
    guarded.predicate = &predicate;
    ASSERT_TRUE(
        bench.simd.EmitTernary(MAD_F32, guarded, {}, SOperandRecord(a), SOperandRecord(b), SOperandRecord(c)).Succeeded());
    uint32_t instance = 0;
    for (const CIRInstruction& instruction : bench.block)
    {
        EXPECT_EQ(instruction.FlagSource().Register(), predicate.GetRegister(instance++, 0, 0)) << PrintInstruction(instruction);
        EXPECT_TRUE(instruction.IsPredicateInverted());
    }
    EXPECT_EQ(instance, Instances());

    // The carrying add holds it too, for both of its results.
    CTemporary carry(scope, {.components = 1}), wide(scope), flag(scope, {.components = 1, .rows = 1});
    for (CTemporary* value : {&carry, &wide, &flag})
        value->AllocateRegisters();
    // The multiply-adds from above stay in the block. Their number is kept so that the loop below
    // can step over them and look at the carrying adds alone.
    const uint32_t before = bench.block.Size();
    ASSERT_TRUE(
        bench.simd.EmitBinaryDualDestination(ADD_CARRY_U32, guarded, COperandRef(carry), {}, SOperandRecord(a), SOperandRecord(b))
            .Succeeded());
    ASSERT_GT(bench.block.Size(), before);
    uint32_t position = 0;
    for (const CIRInstruction& instruction : bench.block)
    {
        if (position++ < before)
            continue;
        // Everything added after that point must be a guarded carrying add, so an extra
        // instruction without the predicate would fail here.
        EXPECT_EQ(instruction.Opcode(), ADD_CARRY_U32);
        EXPECT_TRUE(instruction.IsPredicated()) << PrintInstruction(instruction);
        EXPECT_TRUE(instruction.IsPredicateInverted());
    }

    // The element insert, the wide pair, the select and the 64-bit operations have no place for it: the lanes it leaves
    // off would be written.
    COperandRef guardedWide(wide);
    guardedWide.predicate = &predicate;
    // The calls are kept as functions so that each runs inside the loop, after the failed checks
    // have been cleared. They capture by reference and must run while these locals exist.
    const std::function<ErrorCode()> refused[] = {
        [&] {
            return bench.simd.EmitOp678(guarded, nullptr, SOperandRecord(a), SOperandRecord::InitImmediateBits(1),
                                        SOperandRecord(c), true);
        },
        [&] {
            return bench.simd.EmitPairWithFlag(ADD_CARRY_OUT, ADD_CARRY_IN, guardedWide, {}, SOperandRecord(wide),
                                               SOperandRecord(wide));
        },
        [&] {
            return bench.simd.EmitOp381(IR_TYPE::F32, guarded, {}, SOperandRecord(flag), SOperandRecord(a), SOperandRecord(b));
        },
        [&] { return bench.simd.EmitPairwiseBinary(ADD_F64, guardedWide, {}, SOperandRecord(wide), SOperandRecord(wide)); },
        [&] { return bench.simd.EmitPairwiseUnaryLegalized(F32_TO_F64, guardedWide, SOperandRecord(wide)); },
    };
    for (const auto& emit : refused)
    {
        // Each refused call gets a block and a scope of its own. Both end with the iteration, the
        // scope before the block that it was given.
        CIRInstructionList block(bench.pool);
        CEmitScope own(bench.map, bench.simd, block, nullptr);
        ClearFailedCheck();
        EXPECT_FALSE(emit().Succeeded());
    }
}

} // namespace
} // namespace TARN
