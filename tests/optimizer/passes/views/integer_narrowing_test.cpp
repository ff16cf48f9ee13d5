#include "optimizer/passes/views/integer_narrowing.h"

#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/alu64/channel_pair_instruction.h"
#include "tests/optimizer/passes/value_pass_fixture.h"
#include "tests/support/allocation_failure.h"

#include <gtest/gtest.h>

#include <optional>
#include <span>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

/// A 64-bit value takes two registers at eight lanes.
constexpr uint32_t g_cWideRows = 2;

ErrorCode Wide(SValueProgram& program, IR_OPCODE opcode, uint32_t result, std::initializer_list<CIRSource> sources)
{
    return program.Ir(0).Rows(g_cWideRows).Alu64(opcode, {IRRegister(result)}, sources);
}

/// A 64-bit instruction that the pass leaves alone: it reads the value as 64 bits.
ErrorCode WideReader(SValueProgram& program, uint32_t result, uint32_t value)
{
    return Wide(program, NOT_I64, result, {IRRegister(value)});
}

ErrorCode Join(SValueProgram& program, uint32_t result, const SIROperand& low, const SIROperand& high)
{
    CRefPtr<CIRChannelPairMoveInstructionLoomA> join;
    TARN_TRY(CreateChannelPairMoveInstruction(join, program.optimizer->Pool(), PAIR_JOIN, program.target.GetPlatform(), 8, 1,
                                              g_cWideRows));
    join->Source(0) = low;
    join->Source(1) = high;
    join->SetDestinationRegister(0, result);
    CBasicBlock& block = program.Block(0);
    return block.InsertInstructionBefore(block.end().Previous(), std::move(join));
}

ErrorCode Split(SValueProgram& program, uint32_t low, uint32_t high, uint32_t value)
{
    CRefPtr<CIRChannelPairInstruction> split;
    TARN_TRY(CreateChannelPairInstruction(split, program.optimizer->Pool(), program.target.GetPlatform(), 8, g_cWideRows, 1));
    split->Source(0).SetRegister(value);
    split->SetDestinationRegister(0, low);
    split->SetDestinationRegister(1, high);
    CBasicBlock& block = program.Block(0);
    return block.InsertInstructionBefore(block.end().Previous(), std::move(split));
}

/// r10 and r11 are the zero extensions of r1 and r2, r12 their `opcode` and r13 a 64-bit reader of it.
template <IR_OPCODE opcode>
ErrorCode OfZeroExtensions(SValueProgram& program)
{
    TARN_TRY(Wide(program, U32_TO_I64, 10, {IRRegister(1)}));
    TARN_TRY(Wide(program, U32_TO_I64, 11, {IRRegister(2)}));
    TARN_TRY(Wide(program, opcode, 12, {IRRegister(10), IRRegister(11)}));
    return WideReader(program, 13, 12);
}

/// r10 joins a zero low half and r1, r11 is it shifted right by `count`, and r12 a 64-bit reader of that.
template <uint32_t count>
ErrorCode HighHalfShiftedRight(SValueProgram& program)
{
    TARN_TRY(Join(program, 10, IRImmediate(0u), SIROperand::MakeSource(1)));
    TARN_TRY(Wide(program, SHR_I64, 11, {IRRegister(10), IRImmediate(count)}));
    return WideReader(program, 12, 11);
}

struct SNarrowingCase
{
    const char* name;
    const char* text;
    CBlockBuild build;
    const char* rewritten; ///< worked out by hand
};

const SNarrowingCase g_cNarrowingCases[] = {
    // r1 and r2 are 32-bit values; zero-extended, their or has a zero high half. The 64-bit reader gets it rebuilt.
    {"OrOfZeroExtendedValuesIsComputedIn32Bits", "r1 = ; r2 = ; store r13 ; end", OfZeroExtensions<OR_I64>,
     "B0: ADD_I32 (8) r1 = ; ADD_I32 (8) r2 = ; ADD_I32 (8) = r13 ; MOV (8) r10 = r1 ; MOV (8) r11 = r2 ; OR (8) r12 = r10 r11 ; "
     "PAIR_JOIN (8) r100:x2 = r12 #0 ; NOT_I64 (8) r13:x2 = r100:x2 ; END_THREAD (8) ="},
    // The high half of a join with a zero low half, shifted right by 40, is the 32-bit shift of that half by 8.
    {"ShiftOfAHighHalfMovesItDown", "r1 = ; store r12 ; end", HighHalfShiftedRight<40u>,
     "B0: ADD_I32 (8) r1 = ; ADD_I32 (8) = r12 ; MOV (8) r10 = r1 ; SHR (8) r11 = r10 #0x8 ; PAIR_JOIN (8) r100:x2 = r11 #0 ; "
     "NOT_I64 (8) r12:x2 = r100:x2 ; END_THREAD (8) ="},
    // The machine takes a 64-bit shift's count modulo 64: shifted by 64 or 72, the value keeps or moves its low half.
    {"ShiftByAWholeWidthOrMoreKeepsTheValue", "r1 = ; store r12 ; end",
     [](SValueProgram& program) {
         TARN_TRY(Wide(program, U32_TO_I64, 10, {IRRegister(1)}));
         TARN_TRY(Wide(program, SHL_I64, 11, {IRRegister(10), IRImmediate(64u)}));
         return WideReader(program, 12, 11);
     },
     "B0: ADD_I32 (8) r1 = ; ADD_I32 (8) = r12 ; U32_TO_I64 (8) r10:x2 = r1 ; SHL_I64 (8) r11:x2 = r10:x2 #0x40 ; "
     "NOT_I64 (8) r12:x2 = r11:x2 ; END_THREAD (8) ="},
    {"ShiftRightByMoreThanAWholeWidth", "r1 = ; store r12 ; end", HighHalfShiftedRight<104u>,
     "B0: ADD_I32 (8) r1 = ; ADD_I32 (8) = r12 ; MOV (8) r10 = r1 ; SHR (8) r11 = r10 #0x8 ; PAIR_JOIN (8) r100:x2 = r11 #0 ; "
     "NOT_I64 (8) r12:x2 = r100:x2 ; END_THREAD (8) ="},
    // A split of a narrowed value becomes moves of its register and of zero.
    {"SplitOfAZeroExtensionBecomesMoves", "r1 = ; store r11 r12 ; end",
     [](SValueProgram& program) {
         TARN_TRY(Wide(program, U32_TO_I64, 10, {IRRegister(1)}));
         return Split(program, 11, 12, 10);
     },
     "B0: ADD_I32 (8) r1 = ; ADD_I32 (8) = r11 r12 ; MOV (8) r10 = r1 ; MOV (8) r11 = r10 ; MOV (8) r12 = #0 ; "
     "END_THREAD (8) ="},
    // Signed 64-bit maxima of values below 2^32 compare unsigned in 32 bits: a low half of 2^31 or more is no negative.
    {"SignedMaximumOfZeroExtensionsComparesUnsigned", "r1 = ; r2 = ; store r13 ; end", OfZeroExtensions<MAX_I64>,
     "B0: ADD_I32 (8) r1 = ; ADD_I32 (8) r2 = ; ADD_I32 (8) = r13 ; MOV (8) r10 = r1 ; MOV (8) r11 = r2 ; "
     "MAX_U32 (8) r12 = r10 r11 ; PAIR_JOIN (8) r100:x2 = r12 #0 ; NOT_I64 (8) r13:x2 = r100:x2 ; END_THREAD (8) ="},
    // Zero minus a byte borrows from the high half: no narrowing.
    {"SubtractionFromZeroStays", "r0 = ; store r13 ; end",
     [](SValueProgram& program) {
         TARN_TRY(program.Ir(0).Alu(AND, IRRegister(1), IRRegister(0), IRImmediate(255u)));
         TARN_TRY(Wide(program, U32_TO_I64, 10, {IRRegister(1)}));
         TARN_TRY(Wide(program, U32_TO_I64, 11, {IRImmediate(0u)}));
         TARN_TRY(Wide(program, SUB_U64, 12, {IRRegister(11), IRRegister(10)}));
         return WideReader(program, 13, 12);
     },
     "B0: ADD_I32 (8) r0 = ; ADD_I32 (8) = r13 ; AND (8) r1 = r0 #0xff ; U32_TO_I64 (8) r10:x2 = r1 ; "
     "U32_TO_I64 (8) r11:x2 = #0 ; SUB_U64 (8) r12:x2 = r11:x2 r10:x2 ; NOT_I64 (8) r13:x2 = r12:x2 ; END_THREAD (8) ="},
    // Rebuilding the 64-bit value inside a loop would run the join on every iteration: the or stays wide.
    {"ReadInADeeperLoopStays", "r1 = ; r2 = ; loop ; L1: ; break_if L2 r1 ; endloop L1 ; L2: ; store r13 ; end",
     [](SValueProgram& program) {
         TARN_TRY(Wide(program, U32_TO_I64, 10, {IRRegister(1)}));
         TARN_TRY(Wide(program, U32_TO_I64, 11, {IRRegister(2)}));
         TARN_TRY(Wide(program, OR_I64, 12, {IRRegister(10), IRRegister(11)}));
         CBasicBlock& body = program.Block(1);
         return CIRBuilder(body)
             .Before(body.end().Previous())
             .Rows(g_cWideRows)
             .Alu64(NOT_I64, {IRRegister(13)}, {IRRegister(12)});
     },
     "B0: ADD_I32 (8) r1 = ; ADD_I32 (8) r2 = ; U32_TO_I64 (8) r10:x2 = r1 ; U32_TO_I64 (8) r11:x2 = r2 ; "
     "OR_I64 (8) r12:x2 = r10:x2 r11:x2 ; LOOP (8) =\n"
     "B1: LABEL (0) = #0x1 ; NOT_I64 (8) r13:x2 = r12:x2 ; BREAK_IF (8) = #0x2 #0x2 f1\n"
     "B2: END_LOOP (8) = #0x1\n"
     "B3: LABEL (0) = #0x2 ; ADD_I32 (8) = r13 ; END_THREAD (8) ="},
    // A narrow value with no narrowed producer would only move the rebuild: it stays.
    {"ZeroExtensionReadOnlyAsSixtyFourBitsStays", "r1 = ; store r11 ; end",
     [](SValueProgram& program) {
         TARN_TRY(Wide(program, U32_TO_I64, 10, {IRRegister(1)}));
         return WideReader(program, 11, 10);
     },
     "B0: ADD_I32 (8) r1 = ; ADD_I32 (8) = r11 ; U32_TO_I64 (8) r10:x2 = r1 ; NOT_I64 (8) r11:x2 = r10:x2 ; END_THREAD (8) ="},
    // Nothing is known of a value added to a zero extension: the sum can carry into the high half.
    {"SumThatMayCarryStays", "r1 = ; r2 = ; store r13 ; end", OfZeroExtensions<ADD_I64>,
     "B0: ADD_I32 (8) r1 = ; ADD_I32 (8) r2 = ; ADD_I32 (8) = r13 ; U32_TO_I64 (8) r10:x2 = r1 ; "
     "U32_TO_I64 (8) r11:x2 = r2 ; ADD_I64 (8) r12:x2 = r10:x2 r11:x2 ; NOT_I64 (8) r13:x2 = r12:x2 ; END_THREAD (8) ="},
};

/// r10 and r11 are joins of r1 and r2, and of r3 and r4.
ErrorCode TwoJoins(SValueProgram& program)
{
    TARN_TRY(Join(program, 10, SIROperand::MakeSource(1), SIROperand::MakeSource(2)));
    return Join(program, 11, SIROperand::MakeSource(3), SIROperand::MakeSource(4));
}

/// r12 is the split of `opcode` of the joins r10 and r11, and r13 and r14 its halves.
template <IR_OPCODE opcode>
ErrorCode SplitOfTwoJoins(SValueProgram& program)
{
    TARN_TRY(TwoJoins(program));
    TARN_TRY(Wide(program, opcode, 12, {IRRegister(10), IRRegister(11)}));
    return Split(program, 13, 14, 12);
}

/// r10 joins r1 and r2, r11 is it shifted right by `count`, and r12 and r13 the halves of that.
template <uint32_t count>
ErrorCode SplitOfAJoinShiftedRight(SValueProgram& program)
{
    TARN_TRY(Join(program, 10, SIROperand::MakeSource(1), SIROperand::MakeSource(2)));
    TARN_TRY(Wide(program, SHR_I64, 11, {IRRegister(10), IRImmediate(count)}));
    return Split(program, 12, 13, 11);
}

const SNarrowingCase g_cHalfUseCases[] = {
    // Only the low half of the sum leaves: the sum of the low halves computes it. The clean-up drops the high halves.
    {"LowHalfOfASumIsComputedIn32Bits", "r1 = ; r2 = ; r3 = ; r4 = ; store r13 ; end", SplitOfTwoJoins<ADD_I64>,
     "B0: ADD_I32 (8) r1 = ; ADD_I32 (8) r3 = ; ADD_I32 (8) = r13 ; MOV (8) r10 = r1 ; MOV (8) r11 = r3 ; "
     "ADD_I32 (8) r12 = r10 r11 ; MOV (8) r13 = r12 ; END_THREAD (8) ="},
    // The low half of a shift right by 40 is the high half shifted by 8: the join above it gives its high half.
    {"ShiftByFortyTakesTheHighHalf", "r1 = ; r2 = ; store r12 ; end", SplitOfAJoinShiftedRight<40u>,
     "B0: ADD_I32 (8) r2 = ; ADD_I32 (8) = r12 ; MOV (8) r10 = r2 ; SHR (8) r11 = r10 #0x8 ; MOV (8) r12 = r11 ; "
     "END_THREAD (8) ="},
    // A shift by 104 is one by 40 on the machine; one by 64 keeps the low half where it is, and stays.
    {"ShiftByMoreThanTheWidthTakesTheCountModuloSixtyFour", "r1 = ; r2 = ; store r12 ; end", SplitOfAJoinShiftedRight<104u>,
     "B0: ADD_I32 (8) r2 = ; ADD_I32 (8) = r12 ; MOV (8) r10 = r2 ; SHR (8) r11 = r10 #0x8 ; MOV (8) r12 = r11 ; "
     "END_THREAD (8) ="},
    {"ShiftByTheWholeWidthStays", "r1 = ; r2 = ; store r12 ; end", SplitOfAJoinShiftedRight<64u>,
     "B0: ADD_I32 (8) r1 = ; ADD_I32 (8) r2 = ; ADD_I32 (8) = r12 ; PAIR_JOIN (8) r10:x2 = r1 r2 ; "
     "SHR_I64 (8) r11:x2 = r10:x2 #0x40 ; PAIR_SPLIT (8) r12 r13 = r11:x2 ; END_THREAD (8) ="},
    // The carry of the low halves reaches the high half: a sum above a shift into the high half stays.
    {"SumAboveAShiftIntoTheHighHalfStays", "r1 = ; r2 = ; r3 = ; r4 = ; store r14 ; end",
     [](SValueProgram& program) {
         TARN_TRY(TwoJoins(program));
         TARN_TRY(Wide(program, ADD_I64, 12, {IRRegister(10), IRRegister(11)}));
         TARN_TRY(Wide(program, SHR_I64, 13, {IRRegister(12), IRImmediate(40u)}));
         return Split(program, 14, 15, 13);
     },
     "B0: ADD_I32 (8) r1 = ; ADD_I32 (8) r2 = ; ADD_I32 (8) r3 = ; ADD_I32 (8) r4 = ; ADD_I32 (8) = r14 ; "
     "PAIR_JOIN (8) r10:x2 = r1 r2 ; PAIR_JOIN (8) r11:x2 = r3 r4 ; ADD_I64 (8) r12:x2 = r10:x2 r11:x2 ; "
     "SHR_I64 (8) r13:x2 = r12:x2 #0x28 ; PAIR_SPLIT (8) r14 r15 = r13:x2 ; END_THREAD (8) ="},
    // A shift right by 12 puts bits of the high half into the low one.
    {"ShiftByTwelveStays", "r1 = ; r2 = ; store r12 ; end", SplitOfAJoinShiftedRight<12u>,
     "B0: ADD_I32 (8) r1 = ; ADD_I32 (8) r2 = ; ADD_I32 (8) = r12 ; PAIR_JOIN (8) r10:x2 = r1 r2 ; "
     "SHR_I64 (8) r11:x2 = r10:x2 #0xc ; PAIR_SPLIT (8) r12 r13 = r11:x2 ; END_THREAD (8) ="},
    // Which of two values is the larger depends on their high halves.
    {"MaximumStays", "r1 = ; r2 = ; r3 = ; r4 = ; store r13 ; end", SplitOfTwoJoins<MAX_U64>,
     "B0: ADD_I32 (8) r1 = ; ADD_I32 (8) r2 = ; ADD_I32 (8) r3 = ; ADD_I32 (8) r4 = ; ADD_I32 (8) = r13 ; "
     "PAIR_JOIN (8) r10:x2 = r1 r2 ; PAIR_JOIN (8) r11:x2 = r3 r4 ; MAX_U64 (8) r12:x2 = r10:x2 r11:x2 ; "
     "PAIR_SPLIT (8) r13 r14 = r12:x2 ; END_THREAD (8) ="},
    // The second join takes the first split's high half as its low half, which its narrowed form reads: that split stays.
    {"HighHalfRejoinedAsALowHalfStays", "r1 = ; r2 = ; r3 = ; r4 = ; store r13 r16 ; end",
     [](SValueProgram& program) {
         TARN_TRY(TwoJoins(program));
         TARN_TRY(Wide(program, OR_I64, 12, {IRRegister(10), IRRegister(11)}));
         TARN_TRY(Split(program, 13, 14, 12));
         TARN_TRY(Join(program, 15, SIROperand::MakeSource(14), IRImmediate(0u)));
         return Split(program, 16, 17, 15);
     },
     "B0: ADD_I32 (8) r1 = ; ADD_I32 (8) r2 = ; ADD_I32 (8) r3 = ; ADD_I32 (8) r4 = ; ADD_I32 (8) = r13 r16 ; "
     "PAIR_JOIN (8) r10:x2 = r1 r2 ; PAIR_JOIN (8) r11:x2 = r3 r4 ; OR_I64 (8) r12:x2 = r10:x2 r11:x2 ; "
     "PAIR_SPLIT (8) r13 r14 = r12:x2 ; MOV (8) r15 = r14 ; MOV (8) r16 = r15 ; END_THREAD (8) ="},
    // A high half that something else reads keeps the computation whole.
    {"UsedHighHalfStays", "r1 = ; r2 = ; r3 = ; r4 = ; store r13 r14 ; end", SplitOfTwoJoins<OR_I64>,
     "B0: ADD_I32 (8) r1 = ; ADD_I32 (8) r2 = ; ADD_I32 (8) r3 = ; ADD_I32 (8) r4 = ; ADD_I32 (8) = r13 r14 ; "
     "PAIR_JOIN (8) r10:x2 = r1 r2 ; PAIR_JOIN (8) r11:x2 = r3 r4 ; OR_I64 (8) r12:x2 = r10:x2 r11:x2 ; "
     "PAIR_SPLIT (8) r13 r14 = r12:x2 ; END_THREAD (8) ="},
};

const SNarrowingCase g_cPairCases[] = {
    // Each half of an or is the or of the halves.
    {"OrOfJoinsBecomesTwoOrs", "r1 = ; r2 = ; r3 = ; r4 = ; store r13 r14 ; end", SplitOfTwoJoins<OR_I64>,
     "B0: ADD_I32 (8) r1 = ; ADD_I32 (8) r2 = ; ADD_I32 (8) r3 = ; ADD_I32 (8) r4 = ; ADD_I32 (8) = r13 r14 ; "
     "MOV (8) r100 = r1 ; MOV (8) r101 = r2 ; MOV (8) r102 = r3 ; MOV (8) r103 = r4 ; OR (8) r104 = r100 r102 ; "
     "OR (8) r105 = r101 r103 ; MOV (8) r13 = r104 ; MOV (8) r14 = r105 ; END_THREAD (8) ="},
    // One value has a zero low half and the other a zero high half: nothing carries, and the halves add apart.
    {"SumThatCannotCarryAddsTheHalvesApart", "r2 = ; r3 = ; store r13 r14 ; end",
     [](SValueProgram& program) {
         TARN_TRY(Join(program, 10, IRImmediate(0u), SIROperand::MakeSource(2)));
         TARN_TRY(Join(program, 11, SIROperand::MakeSource(3), IRImmediate(0u)));
         TARN_TRY(Wide(program, ADD_I64, 12, {IRRegister(10), IRRegister(11)}));
         return Split(program, 13, 14, 12);
     },
     "B0: ADD_I32 (8) r2 = ; ADD_I32 (8) r3 = ; ADD_I32 (8) = r13 r14 ; MOV (8) r100 = #0 ; MOV (8) r101 = r2 ; "
     "MOV (8) r102 = r3 ; MOV (8) r103 = #0 ; ADD_I32 (8) r104 = r100 r102 ; ADD_I32 (8) r105 = r101 r103 ; "
     "MOV (8) r13 = r104 ; MOV (8) r14 = r105 ; END_THREAD (8) ="},
    // A sum that may carry stays whole.
    {"SumThatMayCarryStaysWhole", "r1 = ; r2 = ; r3 = ; r4 = ; store r13 r14 ; end", SplitOfTwoJoins<ADD_I64>,
     "B0: ADD_I32 (8) r1 = ; ADD_I32 (8) r2 = ; ADD_I32 (8) r3 = ; ADD_I32 (8) r4 = ; ADD_I32 (8) = r13 r14 ; "
     "PAIR_JOIN (8) r10:x2 = r1 r2 ; PAIR_JOIN (8) r11:x2 = r3 r4 ; ADD_I64 (8) r12:x2 = r10:x2 r11:x2 ; "
     "PAIR_SPLIT (8) r13 r14 = r12:x2 ; END_THREAD (8) ="},
    // The or is also read whole: nothing of its group is split.
    {"ValueReadWholeStaysWhole", "r1 = ; r2 = ; r3 = ; r4 = ; store r13 r14 r15 ; end",
     [](SValueProgram& program) {
         TARN_TRY(TwoJoins(program));
         TARN_TRY(Wide(program, OR_I64, 12, {IRRegister(10), IRRegister(11)}));
         TARN_TRY(WideReader(program, 15, 12));
         return Split(program, 13, 14, 12);
     },
     "B0: ADD_I32 (8) r1 = ; ADD_I32 (8) r2 = ; ADD_I32 (8) r3 = ; ADD_I32 (8) r4 = ; ADD_I32 (8) = r13 r14 r15 ; "
     "PAIR_JOIN (8) r10:x2 = r1 r2 ; PAIR_JOIN (8) r11:x2 = r3 r4 ; OR_I64 (8) r12:x2 = r10:x2 r11:x2 ; "
     "NOT_I64 (8) r15:x2 = r12:x2 ; PAIR_SPLIT (8) r13 r14 = r12:x2 ; END_THREAD (8) ="},
};

const SNarrowingCase g_cByteCases[] = {
    // r2 is below 256: masking it again changes nothing, and its readers read r2.
    {"SecondByteMaskGoes", "r1 = ; store r3 ; end",
     [](SValueProgram& program) {
         TARN_TRY(program.Ir(0).Alu(AND, IRRegister(2), IRRegister(1), IRImmediate(255u)));
         return program.Ir(0).Alu(AND, IRRegister(3), IRRegister(2), IRImmediate(255u));
     },
     "B0: ADD_I32 (8) r1 = ; ADD_I32 (8) = r2 ; AND (8) r2 = r1 #0xff ; END_THREAD (8) ="},
    // The conversion of a byte to 32 bits is the byte itself.
    {"ConversionOfAByteGoes", "r1 = ; store r3 ; end",
     [](SValueProgram& program) {
         TARN_TRY(program.Ir(0).Alu(AND, IRRegister(2), IRRegister(1), IRImmediate(0x7Fu)));
         return program.Ir(0).Alu(U8_TO_I32, IRRegister(3), IRRegister(2));
     },
     "B0: ADD_I32 (8) r1 = ; ADD_I32 (8) = r2 ; AND (8) r2 = r1 #0x7f ; END_THREAD (8) ="},
    // A mask of a constant becomes the constant's low byte.
    {"MaskOfAConstantBecomesAMove", "store r3 ; end",
     [](SValueProgram& program) { return program.Ir(0).Alu(AND, IRRegister(3), IRImmediate(0x7Fu), IRImmediate(255u)); },
     "B0: ADD_I32 (8) = r3 ; MOV (8) r3 = #0x7f ; END_THREAD (8) ="},
    // The signed maximum of two bytes in whole registers, read by a conversion from a byte, takes the unsigned 8-bit form.
    {"MaximumOfBytesTakesTheByteForm", "r1 = ; r2 = ; store r6 ; end",
     [](SValueProgram& program) {
         TARN_TRY(program.Ir(0).Alu(AND, IRRegister(3), IRRegister(1), IRImmediate(255u)));
         TARN_TRY(program.Ir(0).Alu(AND, IRRegister(4), IRRegister(2), IRImmediate(255u)));
         TARN_TRY(program.Ir(0).Alu(MAX_I32, IRRegister(5), IRRegister(3), IRRegister(4)));
         return program.Ir(0).Alu(U8_TO_F32, IRRegister(6), IRRegister(5));
     },
     "B0: ADD_I32 (8) r1 = ; ADD_I32 (8) r2 = ; ADD_I32 (8) = r6 ; AND (8) r3 = r1 #0xff ; AND (8) r4 = r2 #0xff ; "
     "MAX_U8 (8) r5 = r3 r4 ; U8_TO_F32 (8) r6 = r5 ; END_THREAD (8) ="},
    // An unsigned minimum of two bytes read through their byte views: the unsigned 8-bit form, the views gone.
    {"MinimumOfAByteViewTakesTheByteForm", "r1 = ; r2 = ; store r6 ; end",
     [](SValueProgram& program) {
         TARN_TRY(program.Ir(0).Alu(AND, IRRegister(3), IRRegister(1), IRImmediate(255u)));
         TARN_TRY(program.Ir(0).Alu(AND, IRRegister(4), IRRegister(2), IRImmediate(255u)));
         CRefPtr<CIRAluInstruction> minimum;
         TARN_TRY(program.Ir(0).Alu(MIN_U32, IRRegister(5), IRRegister(3), IRRegister(4), &minimum));
         minimum->Source(0).SetSelector(OPERAND_SELECTOR::BITS8);
         minimum->Source(1).SetSelector(OPERAND_SELECTOR::BITS8);
         return program.Ir(0).Alu(U8_TO_F32, IRRegister(6), IRRegister(5));
     },
     "B0: ADD_I32 (8) r1 = ; ADD_I32 (8) r2 = ; ADD_I32 (8) = r6 ; AND (8) r3 = r1 #0xff ; AND (8) r4 = r2 #0xff ; "
     "MIN_U8 (8) r5 = r3 r4 ; U8_TO_F32 (8) r6 = r5 ; END_THREAD (8) ="},
    // An unsigned sum of a byte read through its byte view and zero: the unsigned 8-bit form, the view gone.
    {"SumOfAByteViewTakesTheByteForm", "r1 = ; store r5 ; end",
     [](SValueProgram& program) {
         TARN_TRY(program.Ir(0).Alu(AND, IRRegister(3), IRRegister(1), IRImmediate(255u)));
         CRefPtr<CIRAluInstruction> sum;
         TARN_TRY(program.Ir(0).Alu(ADD_U32, IRRegister(4), IRRegister(3), IRImmediate(0u), &sum));
         sum->Source(0).SetSelector(OPERAND_SELECTOR::BITS8);
         return program.Ir(0).Alu(U8_TO_F32, IRRegister(5), IRRegister(4));
     },
     "B0: ADD_I32 (8) r1 = ; ADD_I32 (8) = r5 ; AND (8) r3 = r1 #0xff ; ADD_U8 (8) r4 = r3 #0 ; U8_TO_F32 (8) r5 = r4 ; "
     "END_THREAD (8) ="},
    // The byte form of a sum writes only the low byte of each lane: a shift that reads the whole register reads a
    // conversion of it.
    {"SumReadWholeIsConvertedFirst", "r1 = ; store r5 ; end",
     [](SValueProgram& program) {
         TARN_TRY(program.Ir(0).Alu(AND, IRRegister(2), IRRegister(1), IRImmediate(0u)));
         TARN_TRY(program.Ir(0).Alu(AND, IRRegister(3), IRRegister(1), IRImmediate(255u)));
         TARN_TRY(program.Ir(0).Alu(ADD_U32, IRRegister(4), IRRegister(2), IRRegister(3)));
         return program.Ir(0).Alu(SHL, IRRegister(5), IRRegister(4), IRImmediate(7u));
     },
     "B0: ADD_I32 (8) r1 = ; ADD_I32 (8) = r5 ; AND (8) r2 = r1 #0 ; AND (8) r3 = r1 #0xff ; ADD_U8 (8) r4 = r2 r3 ; "
     "U8_TO_U32 (8) r64 = r4 ; SHL (8) r5 = r64 #0x7 ; END_THREAD (8) ="},
    // The low result of a wide product whose high result goes nowhere is no byte, though the product writes no destination
    // 0: its sum with 1 keeps its 32-bit form.
    {"SumOfAWideProductsLowResultStays", "r1 = ; store r4 ; end",
     [](SValueProgram& program) {
         CRefPtr<CIRAluInstruction> product;
         TARN_TRY(program.Ir(0).Alu(MUL_WIDE_U32, IRRegister(2), {IRRegister(1), IRImmediate(4u)}, &product));
         TARN_TRY(product->RemoveFromDefUse(program.optimizer->Chains()));
         product->SetDestinationRegister(1, 3);
         product->SetDestinationRegister(2, 5);
         product->SetDestinationOperand(0, {});
         TARN_TRY(product->RecordDefsAndUses(program.optimizer->Chains()));
         return program.Ir(0).Alu(ADD_U32, IRRegister(4), IRRegister(3), IRImmediate(1u));
     },
     "B0: ADD_I32 (8) r1 = ; ADD_I32 (8) = r4 ; MUL_WIDE_U32 (8) none r3 r5 = r1 #0x4 ; ADD_U32 (8) r4 = r3 #0x1 ; "
     "END_THREAD (8) ="},
    // Nothing is known of r1: its mask stays, and so does the conversion of a value that may exceed a byte.
    {"MaskOfAnUnknownValueStays", "r1 = ; store r3 r4 ; end",
     [](SValueProgram& program) {
         TARN_TRY(program.Ir(0).Alu(AND, IRRegister(3), IRRegister(1), IRImmediate(255u)));
         return program.Ir(0).Alu(U8_TO_I32, IRRegister(4), IRRegister(1));
     },
     "B0: ADD_I32 (8) r1 = ; ADD_I32 (8) = r3 r4 ; AND (8) r3 = r1 #0xff ; U8_TO_I32 (8) r4 = r1 ; END_THREAD (8) ="},
};

/// Which steps the pass may run, as its constructor takes them.
struct SNarrowingSteps
{
    bool enablesMain = true;
    bool isFirstRun = false;
    bool enablesByteStep = false;
};

ErrorCode RunNarrowing(COptimizer& optimizer, SNarrowingSteps steps = {})
{
    return RunPass<CIntegerNarrowingPass>(
        optimizer,
        [](CIntegerNarrowingPass& pass) -> ErrorCode {
            TARN_TRY(pass.Initialize());
            return pass.Run();
        },
        steps.enablesMain, steps.isFirstRun, steps.enablesByteStep);
}

constexpr OPTION g_cNarrowingOptions[] = {OPTION::NARROW_I64_OPERATIONS, OPTION::NARROW_ZERO_HIGH_HALF};

void EnableNarrowing(COptimizer& optimizer)
{
    for (const OPTION option : g_cNarrowingOptions)
        optimizer.Options().Set(option, true);
}

/// How a suite runs its cases: the options it sets, whether the pass may add registers from r100 on, and its steps.
struct SNarrowingRun
{
    std::initializer_list<OPTION> options;
    bool addsRegisters = false;
    SNarrowingSteps steps = {};
};

/// Builds the case's program, runs the pass as `run` says and compares the program with the case's rewritten one.
void ExpectRewritten(const SNarrowingCase& test, const SNarrowingRun& run)
{
    SValueProgram program;
    ASSERT_TRUE(program.Build(test.text, test.build).Succeeded());
    if (run.addsRegisters)
        program.map->SetAddedRegisterCount(100 - program.map->GetBase());
    for (const OPTION option : run.options)
        program.optimizer->Options().Set(option, true);
    ASSERT_TRUE(RunNarrowing(*program.optimizer, run.steps).Succeeded());
    EXPECT_EQ(program.Print(), test.rewritten);
}

class IntegerNarrowing : public testing::TestWithParam<SNarrowingCase>
{
};

TEST_P(IntegerNarrowing, RewritesWhatTheFactsAllow)
{
    ExpectRewritten(GetParam(),
                    {.options = {OPTION::NARROW_I64_OPERATIONS, OPTION::NARROW_ZERO_HIGH_HALF}, .addsRegisters = true});
}

INSTANTIATE_TEST_SUITE_P(Programs, IntegerNarrowing, testing::ValuesIn(g_cNarrowingCases),
                         [](const auto& test) { return test.param.name; });

class HalfUseNarrowing : public testing::TestWithParam<SNarrowingCase>
{
};

TEST_P(HalfUseNarrowing, ComputesTheHalfThatIsUsed)
{
    ExpectRewritten(GetParam(), {.options = {OPTION::NARROW_I64_OPERATIONS, OPTION::NARROW_BY_HALF_USE}});
}

INSTANTIATE_TEST_SUITE_P(Programs, HalfUseNarrowing, testing::ValuesIn(g_cHalfUseCases),
                         [](const auto& test) { return test.param.name; });

class ByteNarrowing : public testing::TestWithParam<SNarrowingCase>
{
};

TEST_P(ByteNarrowing, DropsWhatBytesNoLongerNeed)
{
    ExpectRewritten(GetParam(), {.options = {OPTION::NARROW_TO_BYTES}, .steps = {.enablesMain = false, .enablesByteStep = true}});
}

INSTANTIATE_TEST_SUITE_P(Programs, ByteNarrowing, testing::ValuesIn(g_cByteCases),
                         [](const auto& test) { return test.param.name; });

class RegisterPairSplitting : public testing::TestWithParam<SNarrowingCase>
{
};

TEST_P(RegisterPairSplitting, CarriesOutEachHalfApart)
{
    ExpectRewritten(GetParam(),
                    {.options = {OPTION::NARROW_I64_OPERATIONS, OPTION::NARROW_ZERO_HIGH_HALF, OPTION::SPLIT_REGISTER_PAIRS},
                     .addsRegisters = true});
}

INSTANTIATE_TEST_SUITE_P(Programs, RegisterPairSplitting, testing::ValuesIn(g_cPairCases),
                         [](const auto& test) { return test.param.name; });

const SNarrowingCase g_cPairAfterHalfUseCases[] = {
    // The half-use step leaves a shift by 64 whose low half is read whole, but lets the pair step take it, since nothing
    // reads its high half. The machine takes the count modulo 64: the low half is the join's low half.
    {"ShiftByTheWholeWidthKeepsTheLowHalf", "r1 = ; r2 = ; store r12 ; end", SplitOfAJoinShiftedRight<64u>,
     "B0: ADD_I32 (8) r1 = ; ADD_I32 (8) = r12 ; MOV (8) r100 = r1 ; SHR (8) r102 = r100 #0 ; MOV (8) r12 = r102 ; "
     "END_THREAD (8) ="},
    // Shifted right by 12, the low half takes the low twelve bits of the high half: the halves meet, and the shift stays
    // whole.
    {"ShiftRightByLessThanAHalfStaysWhole", "r1 = ; r2 = ; store r12 ; end", SplitOfAJoinShiftedRight<12u>,
     "B0: ADD_I32 (8) r1 = ; ADD_I32 (8) r2 = ; ADD_I32 (8) = r12 ; PAIR_JOIN (8) r10:x2 = r1 r2 ; "
     "SHR_I64 (8) r11:x2 = r10:x2 #0xc ; PAIR_SPLIT (8) r12 r13 = r11:x2 ; END_THREAD (8) ="},
};

class PairSplittingAfterHalfUse : public testing::TestWithParam<SNarrowingCase>
{
};

TEST_P(PairSplittingAfterHalfUse, TakesWhatTheHalfUseStepLeaves)
{
    ExpectRewritten(GetParam(),
                    {.options = {OPTION::NARROW_I64_OPERATIONS, OPTION::NARROW_BY_HALF_USE, OPTION::SPLIT_REGISTER_PAIRS},
                     .addsRegisters = true});
}

INSTANTIATE_TEST_SUITE_P(Programs, PairSplittingAfterHalfUse, testing::ValuesIn(g_cPairAfterHalfUseCases),
                         [](const auto& test) { return test.param.name; });

TEST(IntegerNarrowingGates, OptionsOffChangeNothing)
{
    const SNarrowingCase& test = g_cNarrowingCases[0];
    // Each option off, and then the first run of the pipeline, which leaves the known-zero step out.
    struct SGate
    {
        std::optional<OPTION> off;
        SNarrowingSteps steps;
    };
    for (const SGate gate :
         {SGate{g_cNarrowingOptions[0], {}}, SGate{g_cNarrowingOptions[1], {}}, SGate{std::nullopt, {.isFirstRun = true}}})
    {
        SValueProgram program;
        ASSERT_TRUE(program.Build(test.text, test.build).Succeeded());
        const std::string before = program.Print();
        EnableNarrowing(*program.optimizer);
        if (gate.off)
            program.optimizer->Options().Set(*gate.off, false);
        ASSERT_TRUE(RunNarrowing(*program.optimizer, gate.steps).Succeeded());
        EXPECT_EQ(program.Print(), before);
    }
}

TEST(IntegerNarrowingUnderRefusals, ReportsOutOfMemoryAndLeaksNothing)
{
    for (const std::span<const SNarrowingCase> cases :
         {std::span<const SNarrowingCase>(g_cNarrowingCases), std::span<const SNarrowingCase>(g_cHalfUseCases),
          std::span<const SNarrowingCase>(g_cPairCases), std::span<const SNarrowingCase>(g_cByteCases)})
    {
        for (const SNarrowingCase& test : cases)
        {
            SCOPED_TRACE(test.name);
            TARN::Test::FailEachAllocationInTurn([&]() -> ErrorCode {
                SValueProgram program;
                TARN_TRY(program.Build(test.text, test.build));
                EnableNarrowing(*program.optimizer);
                for (const OPTION option : {OPTION::NARROW_TO_BYTES, OPTION::NARROW_BY_HALF_USE, OPTION::SPLIT_REGISTER_PAIRS})
                    program.optimizer->Options().Set(option, true);
                return RunNarrowing(*program.optimizer, {.enablesByteStep = true});
            });
        }
    }
}

} // namespace
} // namespace TARN
