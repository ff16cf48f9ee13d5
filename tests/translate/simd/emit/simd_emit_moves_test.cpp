// The data-movement, marker, block-copy and combine emitters, and the flow-control emitters, at each program width.
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "ir/kinds/flow/loop_instruction.h"
#include "support/failed_check.h"
#include "tests/support/ir/ir_printer.h"
#include "tests/translate/simd/simd_test_translator.h"

namespace TARN
{
namespace
{

using TARN::Test::SSimdBench;
using enum IR_OPCODE;

// Runs each test at the three widths and checks the emitted block either instruction by
// instruction or as printed text. At() and Reg() build the parts of that text that change with the
// width, so one expectation serves all widths. They have to follow the format of
// PrintInstructions() exactly, since whole strings are compared.
class SimdEmitMoves : public testing::TestWithParam<uint32_t>
{
protected:
    uint32_t Width() const { return GetParam(); }
    uint32_t Instances() const { return Width() == 32 ? 2 : 1; }
    uint32_t Rows() const { return Width() == 8 ? 1 : 2; }
    // The second instance of a 32-lane program starts at lane 16, which is channel group 2, hence
    // "g2". Group 0 isn't printed.
    std::string At(uint32_t instance) const { return Width() == 8 ? "(8)" : instance == 0 ? "(16)" : "(16) g2"; }
    // A component of two rows prints as a run, such as "r20:x2" for registers 20 and 21, and one
    // of a single row as "r20".
    std::string Reg(CTemporary& value, uint32_t instance, uint32_t component = 0) const
    {
        const std::string text = "r" + std::to_string(value.GetRegister(instance, 0, component));
        return Rows() == 1 ? text : text + ":x2";
    }
    std::string Text() const { return PrintInstructions(bench.block); }

    // The order of declaration is the order of construction: the scope needs the bench, and the
    // temporaries need the scope.
    SSimdBench bench{GetParam()};
    CEmitScope scope{bench.map, bench.simd, bench.block, nullptr};
    CTemporary a{scope, {.components = 1}}, result{scope, {.components = 1}};
    CTemporary flag{scope, {.components = 1, .rows = 1}};

    void SetUp() override
    {
        // Temporaries that a test declares itself aren't covered here. Some of them are allocated
        // in the test, and others are handed to an emitter as they are.
        for (CTemporary* value : {&a, &result, &flag})
            value->AllocateRegisters();
        ClearFailedCheck();
    }
};

INSTANTIATE_TEST_SUITE_P(Widths, SimdEmitMoves, testing::Values(8u, 16u, 32u),
                         [](const auto& param) { return "SIMD" + std::to_string(param.param); });

TEST_P(SimdEmitMoves, TheRegisterFormRefusesAnImmediateThatThePlainFormAccepts)
{
    ASSERT_TRUE(
        bench.simd.EmitUnaryKind0Plain(BITCAST, COperandRef(result), {}, SOperandRecord::InitImmediateBits(5)).Succeeded());
    EXPECT_EQ(bench.block.Size(), Instances());
    EXPECT_FALSE(bench.simd.EmitUnaryKind0(BITCAST, COperandRef(result), {}, SOperandRecord::InitImmediateBits(5)).Succeeded());
    // The size is still that of the accepted call, 2 at 32 lanes and 1 otherwise, so the refusal
    // comes without a partly emitted instruction.
    EXPECT_EQ(bench.block.Size(), Instances()) << "nothing more";
}

TEST_P(SimdEmitMoves, FlagMovesTakeTheFlagWhereTheirKindReadsOrWritesIt)
{
    // A flag spread over lanes reads it where a predicate would, and has no source of its own.
    ASSERT_TRUE(bench.simd.EmitUnaryKind0(FLAG_TO_LANES, COperandRef(result), {}, SOperandRecord(flag)).Succeeded());
    CTemporary written(scope, {.components = 1, .rows = 1});
    ASSERT_TRUE(bench.simd.EmitUnaryKind0(WORD_TO_FLAG, COperandRef(written), {}, SOperandRecord(a)).Succeeded());
    std::string expected;
    // There are two loops because a call emits for all its instances before the next call begins.
    // At 32 lanes the text is both FLAG_TO_LANES lines and then both WORD_TO_FLAG lines.
    for (uint32_t instance = 0; instance < Instances(); ++instance)
        expected += "FLAG_TO_LANES " + At(instance) + " " + Reg(result, instance) + " = f" +
                    std::to_string(flag.GetRegister(instance, 0, 0)) + "\n";
    // The source is written without Reg(), since it prints as a single register at every width:
    // sixteen words of 2 bytes fill just one register of 32 bytes.
    for (uint32_t instance = 0; instance < Instances(); ++instance)
        expected += "WORD_TO_FLAG " + At(instance) + " f" + std::to_string(written.GetRegister(instance, 0, 0)) + " = r" +
                    std::to_string(a.GetRegister(instance, 0, 0)) + "\n";
    EXPECT_EQ(Text(), expected);
}

TEST_P(SimdEmitMoves, TheOnceEmittersMakeOneInstructionInsideASplitLoop)
{
    // Stepping through the scope's instances sets the lanes that an emitter called in the body
    // works on. Group 0 exists at every width, so the body below runs exactly once.
    for (const SLanes lanes : scope.Instances(result, EMISSION_WIDTH::HALVES))
    {
        if (lanes.ChannelGroup() != 0)
            continue;
        ASSERT_TRUE(bench.simd.EmitBare(SET_ROUNDING_RTZ).Succeeded());
        ASSERT_TRUE(bench.simd.EmitWithValueSource(SET_DENORM_MODE, SOperandRecord::InitImmediateBits(1)).Succeeded());
    }
    ASSERT_EQ(bench.block.Size(), 2u);
    // The text is the same at all three widths, because the instructions take the eight lanes of
    // the current half and aren't repeated for each instance.
    EXPECT_EQ(Text(), "SET_ROUNDING_RTZ (8) =\nSET_DENORM_MODE (8) nomask = #0x1\n");
}

TEST_P(SimdEmitMoves, TheInstancesFlagsJoinOnlyAtThirtyTwoLanes)
{
    CTemporary joined(scope, {.components = 1, .rows = 1});
    const bool succeeded = bench.simd.EmitCombineHalves48(COperandRef(joined), SOperandRecord(flag)).Succeeded();
    // Joining takes the flags of two instances, and only a 32-lane program has two. At 8 and 16
    // lanes the call has to fail and leave the block empty.
    EXPECT_EQ(succeeded, Width() == 32);
    if (!succeeded)
    {
        EXPECT_TRUE(bench.block.IsEmpty());
        return;
    }
    ASSERT_EQ(bench.block.Size(), 1u);
    const CIRInstruction& join = *bench.block.Last();
    EXPECT_EQ(join.Width(), 16u);
    // The order of the sources matters: instance 0's flag comes first and instance 1's second.
    // Swapped, the lanes of the two instances would change places in the joined flag.
    EXPECT_EQ(join.FlagSource(0).Register(), flag.GetRegister(0, 0, 0));
    EXPECT_EQ(join.FlagSource(1).Register(), flag.GetRegister(1, 0, 0));
    EXPECT_EQ(join.FlagDestination().Register(), joined.GetRegister(0, 0, 0));
}

TEST_P(SimdEmitMoves, AMaskedFlagWordReadsTheJoinedFlagAtThirtyTwoLanes)
{
    ASSERT_TRUE(
        bench.simd.EmitOp22(COperandRef(result), SOperandRecord(flag), SOperandRecord::InitImmediateBits(0xFF)).Succeeded());
    // Counts the moves as well as naming the instance. The check after the loop needs it, as an
    // empty block would otherwise pass without a single comparison.
    uint32_t instance = 0;
    for (const CIRInstruction& move : bench.block)
    {
        if (Width() == 32)
        {
            // At 32 lanes both moves read the same run of two flag registers, starting at instance
            // 0's. At the other widths a move reads its own instance's flag.
            EXPECT_EQ(move.FlagSource().Register(), flag.GetRegister(0, 0, 0)) << "instance 0's for both";
            EXPECT_EQ(move.FlagSource().RegisterCount(), 2u);
        }
        else
            EXPECT_EQ(move.FlagSource().Register(), flag.GetRegister(instance, 0, 0));
        ++instance;
    }
    EXPECT_EQ(instance, Instances());
}

TEST_P(SimdEmitMoves, ABlockCopyRunMayNotBeLongerThanItsBlock)
{
    CTemporary block(scope, {.components = 1, .rows = 4});
    block.AllocateRegisters();
    const SOperandRecord offset = SOperandRecord::InitImmediateBits(128);
    // A run of 5 in a block of 5 is the longest that fits. The same descriptor with a run of 6 is
    // refused further down, so the two calls test both sides of the limit.
    CSimdTranslator::SBlockCopyDescriptor copy = {.shape = {.blockRegisters = 5, .runRegisters = 5, .offsetUnit = 32}};
    ASSERT_TRUE(bench.simd.EmitBlockCopy(COperandRef(result), copy, offset, SOperandRecord(block)).Succeeded());
    for (const CIRInstruction& instruction : bench.block)
    {
        EXPECT_EQ(instruction.Width(), 8u) << "a copy that doesn't keep the scope's width";
        // The offset reaches the instruction as the 128 that was passed, not divided by the unit
        // of 32.
        EXPECT_EQ(instruction.Source(0).Immediate(), 128u);
    }
    EXPECT_EQ(bench.block.Size(), Instances());
    copy.shape.runRegisters = 6;
    EXPECT_FALSE(bench.simd.EmitBlockCopy(COperandRef(result), copy, offset, SOperandRecord(block)).Succeeded());
    EXPECT_EQ(bench.block.Size(), Instances());
}

TEST_P(SimdEmitMoves, AnArrayReadOfTheSecondInstanceCoversItsOwnLanes)
{
    CTemporary element(scope), array(scope, {.components = 1});
    element.AllocateRegisters();
    array.AllocateRegisters();
    ASSERT_TRUE(bench.simd
                    .EmitOp119(COperandRef::InitWithSwizzleByte(element, 0x1),
                               {.isSigned = true, .arraySize = 4, .elementSize = 2}, SOperandRecord(a), SOperandRecord(array))
                    .Succeeded());
    ASSERT_EQ(bench.block.Size(), Instances());
    // At 32 lanes the last instruction is the second instance's, and group 2 is its lane 16. Its
    // index must then come from that instance's registers of the same temporary, not from those of
    // instance 0.
    EXPECT_EQ(bench.block.Last()->ChannelGroup(), Width() == 32 ? 2u : 0u);
    EXPECT_EQ(bench.block.Last()->Source(1).Register(), a.GetRegister(Instances() - 1, 0, 0));
    EXPECT_FALSE(bench.simd.EmitOp119(COperandRef(result), {}, SOperandRecord(a), SOperandRecord(array)).Succeeded())
        << "the result has four components";
}

TEST_P(SimdEmitMoves, ALaneReadGathersTheValueOfEveryInstanceThenTheIndex)
{
    CTemporary index(scope, {.components = 1, .rows = 1});
    index.AllocateRegisters();
    ASSERT_TRUE(bench.simd.EmitOp79AcrossInstances(COperandRef(result), SOperandRecord(a), SOperandRecord(index)).Succeeded());
    // One instruction covers the whole program here, since a lane's value may lie in either
    // instance. At 32 lanes its sources are the value of instance 0, the value of instance 1 and
    // then the index as source 2. With one instance the index is source 1.
    ASSERT_EQ(bench.block.Size(), 1u);
    const CIRInstruction& read = *bench.block.Last();
    EXPECT_EQ(read.Width(), Width());
    for (uint32_t instance = 0; instance < Instances(); ++instance)
        EXPECT_EQ(read.Source(instance).Register(), a.GetRegister(instance, 0, 0));
    EXPECT_EQ(read.Source(Instances()).Register(), index.GetRegister(0, 0, 0));
}

TEST_P(SimdEmitMoves, AMarkerTakesTheRowsAskedForAndOnlyTheLaneUseOfItsModifiers)
{
    // Two modifiers go in and only one is to come out: the lane use is kept, while the no-mask
    // flag is dropped. The 3 is a count of registers for each instance's marker and doesn't depend
    // on the width.
    ASSERT_TRUE(bench.simd
                    .EmitRegisterMarker(COperandRef(result),
                                        {.flags = static_cast<uint8_t>(INSTRUCTION_FLAG::NO_MASK), .laneUse = LANE_USE::SCALING},
                                        3)
                    .Succeeded());
    for (const CIRInstruction& marker : bench.block)
    {
        EXPECT_EQ(marker.Destination(0).RegisterCount(), 3u);
        EXPECT_EQ(marker.LaneUse(), LANE_USE::SCALING);
        EXPECT_FALSE(marker.IsNoMask());
    }
    EXPECT_EQ(bench.block.Size(), Instances());
}

// ---- Flow

TEST_P(SimdEmitMoves, FlowCoversEveryLaneOfTheProgramButWithinAHalf)
{
    const SOperandRecord label = SOperandRecord::InitImmediateBits(7);
    // Outside a loop over halves, flow is emitted once for all lanes. A 32-lane program gets one
    // LOOP of 32, not two of 16.
    ASSERT_TRUE(bench.simd.EmitLoopStart().Succeeded());
    ASSERT_TRUE(bench.simd.EmitLabelJump(ELSE, label).Succeeded());
    for (const SLanes lanes : scope.Instances(result, EMISSION_WIDTH::HALVES))
    {
        // Picks the second half of the first instance. A program of eight lanes has no group 1, so
        // nothing in the body is emitted there.
        if (lanes.ChannelGroup() != 1)
            continue;
        ASSERT_TRUE(bench.simd.EmitLabelJump(ELSE, label).Succeeded());
        ASSERT_TRUE(bench.simd.EmitConditionalFlow(IF, nullptr, COperandRef(flag), label, label).Succeeded());
    }
    const std::string lanes = "(" + std::to_string(Width()) + ")";
    // Inside the half the two emitters differ. The jump takes the half's eight lanes and its
    // group, "(8) g1", while the conditional prints no group and has eight lanes for each
    // instance: 8 at sixteen lanes and 16 at thirty-two.
    std::string expected = "LOOP " + lanes + " =\nELSE " + lanes + " = #0x7\n";
    // A program of one row has no halves.
    if (Width() != 8)
        expected += "ELSE (8) g1 = #0x7\nIF (" + std::to_string(8 * Instances()) + ") = #0x7 #0x7 f" +
                    std::to_string(flag.GetRegister(0, 0, 0)) + "\n";
    EXPECT_EQ(Text(), expected);
}

TEST_P(SimdEmitMoves, AConditionalReadsTheFlagAndTheConditionsInversion)
{
    // The condition is optional. The flow test above passes null for it, and its IF prints without
    // "inverted".
    const CSimdTranslator::SFlowCondition unless = {.isInverted = true};
    ASSERT_TRUE(bench.simd
                    .EmitConditionalFlow(IF, &unless, COperandRef(flag), SOperandRecord::InitImmediateBits(3),
                                         SOperandRecord::InitImmediateBits(4))
                    .Succeeded());
    // Thirty-two lanes read the joined flags of both instances.
    EXPECT_EQ(Text(), "IF (" + std::to_string(Width()) + ") inverted = #0x3 #0x4 f" + std::to_string(flag.GetRegister(0, 0, 0)) +
                          (Width() == 32 ? ":x2" : "") + "\n");
    EXPECT_FALSE(
        bench.simd.EmitConditionalFlow(BREAK_IF, nullptr, COperandRef(flag), SOperandRecord(a), SOperandRecord(a)).Succeeded())
        << "a break's targets are labels";
}

TEST_P(SimdEmitMoves, AKeyedRoutineIsDefinedAtItsHeadAndCalledWithTheReturnRegister)
{
    // The head has to come before the call. It makes two labels, the jump target 0x69 and the
    // routine marker with key 5, and the call then names both numbers, so the printed text shows
    // that the call and its target agree.
    ASSERT_TRUE(bench.simd.EmitOp66(5).Succeeded());
    ASSERT_TRUE(bench.simd.EmitOp67(5).Succeeded());
    const std::string lanes = "(" + std::to_string(Width()) + ")";
    EXPECT_EQ(Text(), "LABEL (0) = #0x69\nLABEL_ROUTINE " + lanes + " = #0x5\nCALL_ROUTINE " + lanes + " = #0x69 #0x5 r" +
                          std::to_string(bench.map.GetReturnAddressRegister()) + ":x9\n")
        << "the return address takes a register run of its own";
    EXPECT_EQ(bench.simd.definedKeys, std::vector<uint32_t>{5});

    EXPECT_FALSE(bench.simd.EmitOp66(0xDEAD).Succeeded());
    // Three is the head's two labels and the one call, so the refused key has added nothing to the
    // block.
    EXPECT_EQ(bench.block.Size(), 3u) << "no label without its key";
}

} // namespace
} // namespace TARN
