// The 64-bit emitters at each program width. A 64-bit value takes a pair of components and twice the registers of a 32-bit
// one, so the expected operands name the temporary's register of the pair's first component with twice the rows.
#include "ir/kinds/compare/compare_instruction.h"
#include "tests/support/ir/ir_printer.h"
#include "tests/translate/simd/simd_test_translator.h"

#include <sstream>

namespace TARN
{
namespace
{

using TARN::Test::SSimdBench;
using enum IR_OPCODE;

// Fixture for the 64-bit emitters, run once at each of the widths 8, 16 and 32. The cases build
// their expected operands from the registers that the temporaries report, in the order the
// emitters go: instance by instance, and within an instance pair by pair. A change of that order
// breaks the cases even when the emitted set of instructions stays the same.
class SimdEmitPairs : public testing::TestWithParam<uint32_t>
{
protected:
    uint32_t Width() const { return GetParam(); }
    // One instruction covers at most 16 lanes here, so a 32-lane program is emitted twice, once
    // for each half, and the other widths once.
    uint32_t Instances() const { return Width() == 32 ? 2 : 1; }
    // The registers that one 32-bit component takes in one instance: 8 lanes fit in one, 16 lanes
    // need two. 64-bit operands double this number.
    uint32_t Rows() const { return Width() == 8 ? 1 : 2; }
    /// The lanes of an instruction of instance `instance`.
    std::string At(uint32_t instance) const { return Width() == 8 ? "(8)" : instance == 0 ? "(16)" : "(16) g2"; }
    /// Register `component` of a temporary in instance `instance`, of a 32-bit (1) or 64-bit (2) value.
    static std::string Reg(CTemporary& value, uint32_t instance, uint32_t component, uint32_t rows)
    {
        // Row 0 names the operand, since the registers of a component follow one another. The
        // listing leaves the count off a single register, so the suffix starts at two: "r12", but
        // "r12:x2".
        std::string text = "r" + std::to_string(value.GetRegister(instance, 0, component));
        return rows == 1 ? text : text + ":x" + std::to_string(rows);
    }
    std::string Wide(CTemporary& value, uint32_t instance, uint32_t component)
    {
        // `component` is the first of the pair, 0 or 2. A pair takes 2 registers at width 8 and 4
        // at widths 16 and 32, so the latter print ":x4".
        return Reg(value, instance, component, 2 * Rows());
    }
    std::string Narrow(CTemporary& value, uint32_t instance, uint32_t component)
    {
        return Reg(value, instance, component, Rows());
    }
    std::string Text() const { return PrintInstructions(bench.block); }

    // The order of these members matters. The scope refers to parts of the bench and the
    // temporaries to the scope, so each has to be built after what it uses and is destroyed before
    // it.
    SSimdBench bench{GetParam()};
    // The null stands where a handler passes its IL instruction: these cases call the emitters
    // directly, without one.
    CEmitScope scope{bench.map, bench.simd, bench.block, nullptr};
    CTemporary a{scope}, b{scope}, c{scope}, result{scope};

    void SetUp() override
    {
        // The operands shared by the cases have registers from the start. A case that needs a
        // temporary without registers makes its own, as the compare case does.
        for (CTemporary* value : {&a, &b, &c, &result})
            value->AllocateRegisters();
    }
};

// The generator names the runs by width, so a failure reads SIMD16 and not a bare index.
INSTANTIATE_TEST_SUITE_P(Widths, SimdEmitPairs, testing::Values(8u, 16u, 32u),
                         [](const auto& param) { return "SIMD" + std::to_string(param.param); });

TEST_P(SimdEmitPairs, ABinaryOperationTakesEachCompletePairOfTheMask)
{
    // 0x7 has only x and y complete, 0x4 no pair at all.
    const struct
    {
        // One bit for each component, x lowest. The pair at 0 needs bits 0 and 1, the pair at 2
        // needs bits 2 and 3. 0x5 has x and z, half of each pair, so nothing is emitted, and the
        // emitter still succeeds.
        uint8_t mask;
        std::vector<uint32_t> pairs;
    } cases[] = {{0xF, {0, 2}}, {0x3, {0}}, {0xC, {2}}, {0x7, {0}}, {0x4, {}}, {0x5, {}}};
    for (const auto& test : cases)
    {
        // Each mask starts with an empty block, so its listing stands alone. The temporaries keep
        // their registers from one mask to the next.
        bench.block.Clear();
        ASSERT_TRUE(bench.simd
                        .EmitPairwiseBinary(ADD_F64, COperandRef::InitWithSwizzleByte(result, test.mask), {}, SOperandRecord(a),
                                            SOperandRecord(b))
                        .Succeeded());
        std::string expected;
        // Mask 0xF at width 32 gives four lines: the pairs 0 and 2 of instance 0, then the pairs 0
        // and 2 of instance 1.
        for (uint32_t instance = 0; instance < Instances(); ++instance)
            for (const uint32_t pair : test.pairs)
            {
                std::ostringstream line;
                line << "ADD_F64 " << At(instance) << " " << Wide(result, instance, pair) << " = " << Wide(a, instance, pair)
                     << " " << Wide(b, instance, pair) << "\n";
                expected += line.str();
            }
        // The conversion to int makes the mask print as a number; a uint8_t would go to the stream
        // as a character.
        EXPECT_EQ(Text(), expected) << "mask " << int{test.mask};
    }
}

TEST_P(SimdEmitPairs, InsideASplitLoopEachHalfTakesEightLanesAndTwoRows)
{
    // Stepping through this range is what narrows the emission: the emitter call in the body takes
    // no lanes, and yet it makes instructions for the current half only. The loop variable itself
    // isn't needed.
    for (const SLanes lanes : scope.Instances(result, EMISSION_WIDTH::HALVES))
    {
        (void)lanes;
        ASSERT_TRUE(
            bench.simd.EmitPairwiseBinary(MUL_F64, COperandRef(result), {}, SOperandRecord(a), SOperandRecord(b)).Succeeded());
    }
    std::vector<uint32_t> groups;
    for (const CIRInstruction& instruction : bench.block)
    {
        // Only the multiplications are measured, so other instructions in the block don't change
        // the list of groups.
        if (instruction.Opcode() != MUL_F64)
            continue;
        EXPECT_EQ(instruction.Width(), 8u);
        // Eight lanes of 64 bits fill two registers at every width, because the halves of the
        // wider programs also have eight lanes.
        EXPECT_EQ(instruction.Destination(0).RegisterCount(), 2u);
        // A channel group counts in steps of eight lanes. Group 2 is lanes 16 to 23, the first
        // half of the second instance, and the two pairs of one half share their group.
        groups.push_back(instruction.ChannelGroup());
    }
    // Two pairs in each half of each instance; a one-row program has no halves.
    const std::vector<uint32_t> expected = Width() == 8    ? std::vector<uint32_t>{0, 0}
                                           : Width() == 16 ? std::vector<uint32_t>{0, 0, 1, 1}
                                                           : std::vector<uint32_t>{0, 0, 1, 1, 2, 2, 3, 3};
    EXPECT_EQ(groups, expected);
}

TEST_P(SimdEmitPairs, AWideningConversionReadsChannelXForThePairAtXAndYForThePairAtZ)
{
    // The swizzle byte holds two bits for each channel, x lowest: 0x1B is 3, 2, 1, 0 from the low
    // end. A swizzle that isn't the identity shows that the source channel is chosen through it
    // and not taken straight from the pair's number.
    ASSERT_TRUE(bench.simd.EmitPairwiseUnaryLegalized(F32_TO_F64, COperandRef(result), SOperandRecord(&a, 0x1B)).Succeeded());
    // Swizzle wzyx: channel x reads component w, channel y component z.
    ASSERT_EQ(bench.block.Size(), 2u * Instances());
    auto instruction = bench.block.begin();
    // The inner list holds the destination pair with the source component. The pair at 0 reads
    // channel x, which is w (3); the pair at 2 reads channel y, which is z (2).
    for (uint32_t instance = 0; instance < Instances(); ++instance)
        for (const auto& [pair, component] : {std::pair(0u, 3u), std::pair(2u, 2u)})
        {
            EXPECT_EQ(instruction->Destination(0).Register(), result.GetRegister(instance, 0, pair));
            EXPECT_EQ(instruction->Source(0).Register(), a.GetRegister(instance, 0, component));
            EXPECT_EQ(instruction->Source(0).RegisterCount(), Rows()) << "a 32-bit source";
            ++instruction;
        }
}

TEST_P(SimdEmitPairs, ANarrowingConversionReadsTheKthPairIntoTheKthChannel)
{
    // Mask 0x3 counts 32-bit channels here, not halves of a pair, so x and y are two results and
    // each needs a whole source pair.
    ASSERT_TRUE(
        bench.simd.EmitPairwiseNarrow(F64_TO_F32, COperandRef::InitWithSwizzleByte(result, 0x3), SOperandRecord(a)).Succeeded());
    ASSERT_EQ(bench.block.Size(), 2u * Instances());
    auto instruction = bench.block.begin();
    // The inner list holds the destination channel with the first component of its source pair: x
    // reads the pair at 0, y the pair at 2.
    for (uint32_t instance = 0; instance < Instances(); ++instance)
        for (const auto& [channel, pair] : {std::pair(0u, 0u), std::pair(1u, 2u)})
        {
            EXPECT_EQ(instruction->Destination(0).Register(), result.GetRegister(instance, 0, channel));
            EXPECT_EQ(instruction->Source(0).Register(), a.GetRegister(instance, 0, pair));
            EXPECT_EQ(instruction->Source(0).RegisterCount(), 2 * Rows());
            ++instruction;
        }
}

TEST_P(SimdEmitPairs, SplittingAPairAndJoiningItAgainRestoresTheValue)
{
    CTemporary words(scope), joined(scope);
    words.AllocateRegisters();
    joined.AllocateRegisters();
    // The mask 0xC selects the second pair on both sides, so a mistake that always used the pair
    // at 0 would show in the register names.
    ASSERT_TRUE(bench.simd.EmitPairwiseSpecial(COperandRef::InitWithSwizzleByte(words, 0xC), SOperandRecord(a)).Succeeded());
    // The move gets no hint that `words` came from a split. It takes the 32-bit channels z and w
    // and writes them as one 64-bit value at z.
    ASSERT_TRUE(bench.simd.EmitMovLegalized(COperandRef::InitWithSwizzleByte(joined, 0xC), SOperandRecord(words)).Succeeded());
    std::string expected;
    // Two loops and not one, because each emitter call goes through all the instances before the
    // next call starts: at width 32 both splits come before both joins.
    for (uint32_t instance = 0; instance < Instances(); ++instance)
        expected += "PAIR_SPLIT " + At(instance) + " " + Narrow(words, instance, 2) + " " + Narrow(words, instance, 3) + " = " +
                    Wide(a, instance, 2) + "\n";
    for (uint32_t instance = 0; instance < Instances(); ++instance)
        expected += "PAIR_JOIN " + At(instance) + " " + Wide(joined, instance, 2) + " = " + Narrow(words, instance, 2) + " " +
                    Narrow(words, instance, 3) + "\n";
    EXPECT_EQ(Text(), expected);
}

TEST_P(SimdEmitPairs, TheThreeSourceFormKeepsTheKindsFlagsWhereTheOthersTakeTheModifiers)
{
    // The same modifiers go to both emitters, so a difference in the flag comes from the emitters
    // alone.
    const SEmitModifiers precise = {.flags = static_cast<uint8_t>(INSTRUCTION_FLAG::PARTIAL_PRECISION)};
    ASSERT_TRUE(bench.simd
                    .EmitPairwiseTernary(MAD_F64, COperandRef::InitWithSwizzleByte(result, 0x3), precise, SOperandRecord(a),
                                         SOperandRecord(b), SOperandRecord(c))
                    .Succeeded());
    ASSERT_TRUE(bench.simd
                    .EmitPairwiseBinary(ADD_F64, COperandRef::InitWithSwizzleByte(result, 0x3), precise, SOperandRecord(a),
                                        SOperandRecord(b))
                    .Succeeded());
    // The flag must be set on the additions and absent from the multiply-adds; comparing the two
    // conditions checks both directions at once.
    for (const CIRInstruction& instruction : bench.block)
        EXPECT_EQ(instruction.HasFlag(INSTRUCTION_FLAG::PARTIAL_PRECISION), instruction.Opcode() == ADD_F64)
            << PrintInstruction(instruction);
}

TEST_P(SimdEmitPairs, ASelectReadsItsFlagAndTheMixedSelectWritesTheInstancesFlag)
{
    // A flag temporary has one component and one row, so each instance has a single register for
    // it.
    CTemporary flag(scope, {.components = 1, .rows = 1});
    flag.AllocateRegisters();
    ASSERT_TRUE(bench.simd
                    .EmitPairwiseOp638(COperandRef::InitWithSwizzleByte(result, 0x3), {}, SOperandRecord(flag), SOperandRecord(a),
                                       SOperandRecord(b))
                    .Succeeded());
    ASSERT_TRUE(bench.simd
                    .EmitPairwiseMixedTernary(SELECT_NONZERO_F64, COperandRef::InitWithSwizzleByte(result, 0xC),
                                              SOperandRecord(c), SOperandRecord(a), SOperandRecord(b))
                    .Succeeded());
    // Each of the two calls writes one complete pair, which makes one instruction for each
    // instance and call.
    ASSERT_EQ(bench.block.Size(), 2u * Instances());
    auto instruction = bench.block.begin();
    // The iterator isn't reset between the two loops: the first walks the instructions of the
    // first call, the second goes on with those of the mixed select.
    for (uint32_t instance = 0; instance < Instances(); ++instance, ++instruction)
        EXPECT_EQ(instruction->FlagSource().Register(), flag.GetRegister(instance, 0, 0));
    for (uint32_t instance = 0; instance < Instances(); ++instance, ++instruction)
    {
        // The caller gives the mixed select no flag temporary, so its result flag is the map's
        // flag register 0 of the instance.
        EXPECT_EQ(instruction->FlagDestination().Register(), bench.map.GetFlagRegister(0, instance));
        // The pair at z reads channel y of the condition.
        EXPECT_EQ(instruction->Source(0).Register(), c.GetRegister(instance, 0, 1));
    }
}

TEST_P(SimdEmitPairs, ACompareWithoutAnOperandsRegistersWritesOnlyItsFlag)
{
    // Neither temporary gets registers here. For the value result that is the signal that nobody
    // wants it.
    CTemporary flag(scope, {.components = 1, .rows = 1}), unused(scope, {.components = 1, .rows = 1});
    ASSERT_TRUE(bench.simd
                    .EmitCompare64(CMP_F64, COperandRef(flag), COperandRef(unused),
                                   {.comparison = IL_COMPARISON::LESS, .channelMask = 0x1}, SOperandRecord(a), SOperandRecord(b))
                    .Succeeded());
    // The emitter must not allocate the value result on its own, or the compare would write a
    // register for nothing.
    EXPECT_TRUE(unused.HasNoRegisters());
    // Channel mask 0x1 asks for one comparison, so there is one instruction for each instance and
    // the loop can count instances by instructions.
    ASSERT_EQ(bench.block.Size(), Instances());
    uint32_t instance = 0;
    for (const CIRInstruction& instruction : bench.block)
    {
        EXPECT_EQ(instruction.GetDestinationCount(), 0u) << "no value";
        EXPECT_EQ(instruction.FlagDestination().Register(), flag.GetRegister(instance, 0, 0));
        EXPECT_EQ(instruction.Source(1).Register(), b.GetRegister(instance, 0, 0));
        EXPECT_EQ(instruction.Source(1).RegisterCount(), 2 * Rows());
        EXPECT_EQ(static_cast<const CIRCompareInstruction&>(instruction).GetCondition(), IL_COMPARISON::LESS);
        ++instance;
    }
}

TEST_P(SimdEmitPairs, AnIndirectPairReadJoinsBothHalvesBeforeEachRead)
{
    // One component is enough: the index is 32 bits for each lane, while the value it selects
    // arrives in the two halves `a` and `b`.
    CTemporary index(scope, {.components = 1});
    index.AllocateRegisters();
    ASSERT_TRUE(bench.simd
                    .EmitIndirectPairRead(COperandRef::InitWithSwizzleByte(result, 0x1), SOperandRecord(a), SOperandRecord(b),
                                          SOperandRecord(index))
                    .Succeeded());
    const std::string text = Text();
    ASSERT_EQ(bench.block.Size(), 2u * Instances()) << text;
    auto instruction = bench.block.begin();
    for (uint32_t instance = 0; instance < Instances(); ++instance)
    {
        // The iterator moves between these two lines: the first reference stays on the join, the
        // second takes the instruction after it, and the next increment leaves the iterator at the
        // next instance.
        const CIRInstruction& combine = *instruction;
        const CIRInstruction& read = *++instruction;
        ++instruction;
        EXPECT_EQ(combine.Opcode(), COMBINE);
        // The index may pick a lane that is switched off, so the join has to write all lanes.
        // Under the mask, such a lane would give a stale value.
        EXPECT_TRUE(combine.IsNoMask());
        EXPECT_EQ(combine.Source(0).Register(), a.GetRegister(instance, 0, 0));
        EXPECT_EQ(combine.Source(1).Register(), b.GetRegister(instance, 0, 0));
        EXPECT_EQ(read.Opcode(), LANE_SHUFFLE_DOWN);
        // The read takes the joined register, not one of the halves, which ties each pair of
        // instructions together.
        EXPECT_EQ(read.Source(0).Register(), combine.Destination(0).Register());
        EXPECT_EQ(read.Source(0).RegisterCount(), 2 * Rows());
        EXPECT_EQ(read.Source(1).Register(), index.GetRegister(instance, 0, 0));
        EXPECT_EQ(read.Destination(0).Register(), result.GetRegister(instance, 0, 0));
    }
}

} // namespace
} // namespace TARN
