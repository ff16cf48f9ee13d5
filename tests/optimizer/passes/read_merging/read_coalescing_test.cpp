#include "optimizer/passes/read_merging/read_coalescing.h"

#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "tests/optimizer/passes/value_pass_fixture.h"
#include "tests/support/allocation_failure.h"

#include <gtest/gtest.h>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

constexpr uint32_t g_cHeader = 40;

/// A block read of one row of buffer `buffer` at element `element` into `result` of `type`, and a broadcast of its dword
/// `dword` into `spread`. Where the buffer ends at the element, the read takes the lower half of its row alone.
ErrorCode ReadElement(SValueProgram& program, uint32_t block, uint32_t result, uint32_t element, uint32_t dword, uint32_t spread,
                      uint32_t buffer = 3, IR_TYPE type = IR_TYPE::UNTYPED, bool isLastRowHalf = false)
{
    CIRDataMovementRef made;
    TARN_TRY(CreateDataMovementInstructionWithArray(made, program.optimizer->Pool(), LOAD_CONSTANT_BLOCK,
                                                    program.target.GetPlatform(), 8, 1, false, 0, 0));
    made->SetNoMask();
    made->SetResourceIndex(buffer);
    made->SetLastRowHalf(isLastRowHalf);
    made->SetDestinationRegister(0, result);
    made->Destination(0).SetDataType(type);
    made->SetLastDestinationRegister(result + 100);
    made->Source(0).SetRegister(g_cHeader);
    made->Source(1).SetImmediate(element);
    TARN_TRY(program.BeforeStore(block).Insert(std::move(made)));
    return program.BeforeStore(block).Move(BROADCAST, {IRRegister(spread)}, {IRElement(result, dword)});
}

struct SCoalescingCase
{
    const char* name;
    const char* text;
    CBlockBuild build;
    const char* coalesced; ///< worked out by hand
};

const SCoalescingCase g_cCoalescingCases[] = {
    // Elements 0 and 1 share a row: the second one's readers read the upper half of it.
    {"TwoElementsShareARow", "store r20 r21 ; end",
     [](SValueProgram& program) {
         TARN_TRY(ReadElement(program, 0, 10, 0, 1, 20));
         return ReadElement(program, 0, 11, 1, 2, 21);
     },
     "B0: LOAD_CONSTANT_BLOCK (8) nomask r64 r65 = r40 #0 ; BROADCAST (8) r20 = r64.1 ; BROADCAST (8) r21 = r64.6 ; "
     "ADD_I32 (8) = r20 r21 ; END_THREAD (8) ="},
    // Elements 2 to 5 take two rows, which a split hands out; the one at 3 reads its second element, 4, from the second.
    {"FourElementsTakeTwoRows", "store r20 r21 r22 r23 ; end",
     [](SValueProgram& program) {
         TARN_TRY(ReadElement(program, 0, 10, 2, 0, 20));
         TARN_TRY(ReadElement(program, 0, 11, 3, 5, 21));
         TARN_TRY(ReadElement(program, 0, 12, 4, 1, 22));
         return ReadElement(program, 0, 13, 5, 2, 23);
     },
     "B0: LOAD_CONSTANT_BLOCK (8) nomask r64:x2 r65 = r40 #0x2 ; SPLIT (8) nomask r66 r67 = r64:x2 ; "
     "BROADCAST (8) r20 = r66.0 ; BROADCAST (8) r21 = r67.1 ; BROADCAST (8) r22 = r67.1 ; BROADCAST (8) r23 = r67.6 ; "
     "ADD_I32 (8) = r20 r21 r22 r23 ; END_THREAD (8) ="},
    // The split reads the merged rows as they stand, whatever the type of the reads: unsigned rows must not be read negated.
    {"SplitOfTypedRowsReadsThemUnchanged", "store r20 r21 r22 r23 ; end",
     [](SValueProgram& program) {
         for (uint32_t element = 0; element < 4; ++element)
             TARN_TRY(ReadElement(program, 0, 10 + element, 2 + element, 0, 20 + element, 3, IR_TYPE::U32));
         return ErrorCode::Ok();
     },
     "B0: LOAD_CONSTANT_BLOCK (8) nomask r64:x2 r65 = r40 #0x2 ; SPLIT (8) nomask r66 r67 = r64:x2 ; "
     "BROADCAST (8) r20 = r66.0 ; BROADCAST (8) r21 = r66.4 ; BROADCAST (8) r22 = r67.0 ; BROADCAST (8) r23 = r67.4 ; "
     "ADD_I32 (8) = r20 r21 r22 r23 ; END_THREAD (8) ="},
    // A read that starts between rows and whose reader takes its whole row stays; the even one is served as it stands.
    {"WholeRowReaderOfAnOddElementStays", "store r20 r21 ; end",
     [](SValueProgram& program) {
         TARN_TRY(ReadElement(program, 0, 10, 0, 0, 20));
         TARN_TRY(ReadElement(program, 0, 11, 1, 0, 21));
         return program.BeforeStore(0).Copy(IRRegister(22), IRRegister(11));
     },
     "B0: LOAD_CONSTANT_BLOCK (8) nomask r10 r110 = r40 #0 ; BROADCAST (8) r20 = r10.0 ; "
     "LOAD_CONSTANT_BLOCK (8) nomask r11 r111 = r40 #0x1 ; BROADCAST (8) r21 = r11.0 ; COPY (8) r22 = r11 ; "
     "ADD_I32 (8) = r20 r21 ; END_THREAD (8) ="},
    {"OtherBuffersStayApart", "store r20 r21 ; end",
     [](SValueProgram& program) {
         TARN_TRY(ReadElement(program, 0, 10, 0, 0, 20, 3));
         return ReadElement(program, 0, 11, 1, 0, 21, 4);
     },
     "B0: LOAD_CONSTANT_BLOCK (8) nomask r10 r110 = r40 #0 ; BROADCAST (8) r20 = r10.0 ; "
     "LOAD_CONSTANT_BLOCK (8) nomask r11 r111 = r40 #0x1 ; BROADCAST (8) r21 = r11.0 ; ADD_I32 (8) = r20 r21 ; "
     "END_THREAD (8) ="},
    // Element 3 ends the buffer and is read alone: a read of two rows from element 1 would reach past the end.
    {"ReadAtTheBuffersEndStaysApart", "store r20 r21 ; end",
     [](SValueProgram& program) {
         TARN_TRY(ReadElement(program, 0, 10, 1, 0, 20));
         return ReadElement(program, 0, 11, 3, 0, 21, 3, IR_TYPE::UNTYPED, true);
     },
     "B0: LOAD_CONSTANT_BLOCK (8) nomask r10 r110 = r40 #0x1 ; BROADCAST (8) r20 = r10.0 ; "
     "LOAD_CONSTANT_BLOCK (8) nomask r11 r111 = r40 #0x3 ; BROADCAST (8) r21 = r11.0 ; ADD_I32 (8) = r20 r21 ; "
     "END_THREAD (8) ="},
    // Eight elements are the most that one read takes: element 8 starts a read of its own.
    {"ElementsTooFarApartStayApart", "store r20 r21 ; end",
     [](SValueProgram& program) {
         TARN_TRY(ReadElement(program, 0, 10, 0, 0, 20));
         return ReadElement(program, 0, 11, 8, 0, 21);
     },
     "B0: LOAD_CONSTANT_BLOCK (8) nomask r10 r110 = r40 #0 ; BROADCAST (8) r20 = r10.0 ; "
     "LOAD_CONSTANT_BLOCK (8) nomask r11 r111 = r40 #0x8 ; BROADCAST (8) r21 = r11.0 ; ADD_I32 (8) = r20 r21 ; "
     "END_THREAD (8) ="},
    // The read before the conditional serves the arm; an arm's read does not serve the join, which reads again.
    {"DominatingReadServesLaterBlocks", g_cStoringIfThenElse,
     [](SValueProgram& program) {
         TARN_TRY(ReadElement(program, 0, 30, 0, 0, 10));
         TARN_TRY(ReadElement(program, 1, 31, 0, 1, 11));
         TARN_TRY(ReadElement(program, 2, 32, 5, 0, 12));
         return ReadElement(program, 3, 33, 5, 2, 13);
     },
     "B0: LOAD_CONSTANT_BLOCK (8) nomask r30 r130 = r40 #0 ; IF (8) = #0x1 #0x1 f9\n"
     "B1: BROADCAST (8) r11 = r30.1 ; ADD_I32 (8) = r11 ; ELSE (8) = #0x2\n"
     "B2: LABEL (0) = #0x1 ; LOAD_CONSTANT_BLOCK (8) nomask r32 r132 = r40 #0x5 ; BROADCAST (8) r12 = r32.0 ; "
     "ADD_I32 (8) = r12\n"
     "B3: LABEL (0) = #0x2 ; END_IF (8) = none ; LOAD_CONSTANT_BLOCK (8) nomask r33 r133 = r40 #0x5 ; "
     "BROADCAST (8) r13 = r33.2 ; ADD_I32 (8) = r13 ; END_THREAD (8) ="},
    // A merged read serves the blocks below it too: the arm reads the upper half of its row.
    {"MergedReadServesLaterBlocks", g_cStoringIfThenElse,
     [](SValueProgram& program) {
         TARN_TRY(ReadElement(program, 0, 30, 0, 0, 10));
         TARN_TRY(ReadElement(program, 0, 31, 1, 0, 14));
         return ReadElement(program, 1, 32, 1, 3, 11);
     },
     "B0: LOAD_CONSTANT_BLOCK (8) nomask r64 r65 = r40 #0 ; IF (8) = #0x1 #0x1 f9\n"
     "B1: BROADCAST (8) r11 = r64.7 ; ADD_I32 (8) = r11 ; ELSE (8) = #0x2\n"
     "B2: LABEL (0) = #0x1 ; ADD_I32 (8) = r12\n"
     "B3: LABEL (0) = #0x2 ; END_IF (8) = none ; ADD_I32 (8) = r13 ; END_THREAD (8) ="},
};

TEST(ReadCoalescing, CoalescesAsWorkedOut)
{
    for (const SCoalescingCase& test : g_cCoalescingCases)
    {
        SCOPED_TRACE(test.name);
        SValueProgram program;
        ASSERT_TRUE(program.Build(test.text, test.build).Succeeded());
        CReadCoalescingPass pass(*program.optimizer, {.direct = true}, 8);
        ASSERT_TRUE(pass.Run().Succeeded());
        EXPECT_EQ(program.Print(), test.coalesced);
    }
}

ErrorCode ReadThreeElements(SValueProgram& program)
{
    TARN_TRY(ReadElement(program, 0, 10, 0, 0, 20));
    TARN_TRY(ReadElement(program, 0, 11, 1, 0, 21));
    return ReadElement(program, 0, 12, 2, 0, 22);
}

TEST(ReadCoalescing, ClassesThatAreOffReadAsBefore)
{
    SValueProgram program;
    ASSERT_TRUE(program.Build("store r20 r21 r22 ; end", ReadThreeElements).Succeeded());
    const std::string before = program.Print();
    CReadCoalescingPass pass(*program.optimizer, {.registerOffset = true, .perLane = true}, 8);
    EXPECT_EQ(pass.CountCandidateReads(), 0u);
    ASSERT_TRUE(pass.Run().Succeeded());
    EXPECT_FALSE(pass.HasChanged());
    EXPECT_EQ(program.Print(), before);
}

/// A read of `opcode` of buffer 3 at the offset that register `offsets` holds, plus 4, into `result`, and a copy of it into
/// `copy`; a read with three sources takes the header first.
ErrorCode ReadAtRegisterOffset(SValueProgram& program, IR_OPCODE opcode, uint32_t offsets, uint32_t result, uint32_t copy)
{
    CIRDataMovementRef made;
    TARN_TRY(CreateDataMovementInstructionWithArray(made, program.optimizer->Pool(), opcode, program.target.GetPlatform(), 8, 1,
                                                    false, 0, 0));
    made->SetResourceIndex(3);
    made->SetDestinationRegister(0, result);
    uint32_t slot = 0;
    if (made->GetSourceCount() == 3)
        made->Source(slot++).SetRegister(g_cHeader);
    made->Source(slot++) = SIROperand::MakeSource(offsets);
    made->Source(slot).SetImmediate(4);
    TARN_TRY(program.BeforeStore(0).Insert(std::move(made)));
    return program.BeforeStore(0).Move(COPY, {IRRegister(copy)}, {IRRegister(result)});
}

// The classes that take no neighbours: a second read of the same offsets in the block hands its readers the first one's
// result (the dead-code clean-up then takes it away), and a read at offsets that another register holds stays.
TEST(ReadCoalescing, EqualReadsOfTheOtherClassesShareOneResult)
{
    const struct
    {
        const char* name;
        IR_OPCODE opcode;
        SReadClasses classes;
        uint32_t secondOffsets;
        const char* coalesced; ///< worked out by hand
    } cases[] = {
        {"RegisterOffsetReadsOfOneAddress",
         LOAD_CONSTANT_DUAL_INDEXED,
         {.registerOffset = true},
         41,
         "B0: LOAD_CONSTANT_DUAL_INDEXED (8) r10 r0 = r40 r41 #0x4 ; COPY (8) r20 = r10 ; COPY (8) r21 = r10 ; "
         "ADD_I32 (8) = r20 r21 ; END_THREAD (8) ="},
        {"RegisterOffsetReadsOfTwoAddresses",
         LOAD_CONSTANT_DUAL_INDEXED,
         {.registerOffset = true},
         42,
         "B0: LOAD_CONSTANT_DUAL_INDEXED (8) r10 r0 = r40 r41 #0x4 ; COPY (8) r20 = r10 ; "
         "LOAD_CONSTANT_DUAL_INDEXED (8) r11 r0 = r40 r42 #0x4 ; COPY (8) r21 = r11 ; ADD_I32 (8) = r20 r21 ; END_THREAD (8) ="},
        {"PerLaneReadsOfOneAddress",
         LOAD_CONSTANT_PER_LANE,
         {.perLane = true},
         41,
         "B0: LOAD_CONSTANT_PER_LANE (8) r10 r0 = r41 #0x4 ; COPY (8) r20 = r10 ; COPY (8) r21 = r10 ; ADD_I32 (8) = r20 r21 ; "
         "END_THREAD (8) ="},
        {"PerLaneReadsOfTwoAddresses",
         LOAD_CONSTANT_PER_LANE,
         {.perLane = true},
         42,
         "B0: LOAD_CONSTANT_PER_LANE (8) r10 r0 = r41 #0x4 ; COPY (8) r20 = r10 ; LOAD_CONSTANT_PER_LANE (8) r11 r0 = r42 #0x4 ; "
         "COPY (8) r21 = r11 ; ADD_I32 (8) = r20 r21 ; END_THREAD (8) ="},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.name);
        SValueProgram program;
        ASSERT_TRUE(program
                        .Build("store r20 r21 ; end",
                               [&](SValueProgram& built) {
                                   TARN_TRY(ReadAtRegisterOffset(built, test.opcode, 41, 10, 20));
                                   return ReadAtRegisterOffset(built, test.opcode, test.secondOffsets, 11, 21);
                               })
                        .Succeeded());
        CReadCoalescingPass pass(*program.optimizer, test.classes, 8);
        EXPECT_EQ(pass.CountCandidateReads(), 2u);
        ASSERT_TRUE(pass.Run().Succeeded());
        EXPECT_EQ(program.Print(), test.coalesced);
    }
}

TEST(ReadCoalescing, EachAllocationFailureIsReported)
{
    TARN::Test::FailEachAllocationInTurn([]() -> ErrorCode {
        SValueProgram program;
        TARN_TRY(program.Build("store r20 r21 r22 ; end", ReadThreeElements));
        CReadCoalescingPass pass(*program.optimizer, {.direct = true}, 8);
        return pass.Run();
    });
}

} // namespace
} // namespace TARN
