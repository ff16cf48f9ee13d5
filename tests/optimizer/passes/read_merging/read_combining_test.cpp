#include "optimizer/passes/read_merging/read_combining.h"

#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "tests/optimizer/passes/value_pass_fixture.h"
#include "tests/support/allocation_failure.h"

#include <gtest/gtest.h>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

/// Offsets of four dwords an element at index register `index`: `offsets` = `index` << `shift`.
ErrorCode ScaleIndex(SValueProgram& program, uint32_t block, uint32_t offsets, uint32_t index, uint32_t shift = 2)
{
    return program.BeforeStore(block).Alu(SHL, IRRegister(offsets), IRRegister(index), IRImmediate(shift));
}

/// A per-lane read of component `component` of element `element` past the offsets in `offsets`, into a result of `type`.
ErrorCode ReadComponent(SValueProgram& program, uint32_t block, uint32_t result, uint32_t offsets, uint32_t element,
                        uint32_t component, uint32_t stamp = g_cStampUniform, IR_TYPE type = IR_TYPE::UNTYPED)
{
    CIRDataMovementRef made;
    TARN_TRY(CreateDataMovementInstruction(made, program.optimizer->Pool(), LOAD_CONSTANT_PER_LANE, program.target.GetPlatform(),
                                           8, 1));
    made->SetResourceIndex(3);
    made->SetBaseOffset(component);
    made->SetStamp(stamp);
    made->SetDestinationRegister(0, result);
    made->Destination(0).SetDataType(type);
    made->Source(0).SetRegister(offsets);
    made->Source(1).SetImmediate(element);
    return program.BeforeStore(block).Insert(std::move(made));
}

struct SCombiningCase
{
    const char* name;
    const char* text;
    CBlockBuild build;
    const char* combined; ///< worked out by hand
    uint32_t mode = 5;
};

const SCombiningCase g_cCombiningCases[] = {
    // Two components of one element: one block read at the index that the first lane that runs holds, and a broadcast
    // of each component.
    {"ComponentsOfOneElementShareARead", "store r20 r21 ; end",
     [](SValueProgram& program) {
         TARN_TRY(ScaleIndex(program, 0, 5, 4));
         TARN_TRY(ReadComponent(program, 0, 20, 5, 3, 1));
         return ReadComponent(program, 0, 21, 5, 3, 2);
     },
     "B0: FIRST_ENABLED_LANE (8) nomask r65 = ; READ_LANE (8) nomask r66 = r4 r65 ; LOAD_CONSTANT_BLOCK_INDEXED (8) nomask r67 "
     "r68 = r64 r66 #0x3 ; "
     "BROADCAST (8) r20 = r67.1 ; BROADCAST (8) r21 = r67.2 ; ADD_I32 (8) = r20 r21 ; END_THREAD (8) ="},
    // Each broadcast reads its component as it stands, whatever the type of the reads: unsigned components must not be read
    // negated.
    {"BroadcastsOfTypedReadsReadTheirComponentsUnchanged", "store r20 r21 ; end",
     [](SValueProgram& program) {
         TARN_TRY(ScaleIndex(program, 0, 5, 4));
         TARN_TRY(ReadComponent(program, 0, 20, 5, 3, 1, g_cStampUniform, IR_TYPE::U32));
         return ReadComponent(program, 0, 21, 5, 3, 2, g_cStampUniform, IR_TYPE::U32);
     },
     "B0: FIRST_ENABLED_LANE (8) nomask r65 = ; READ_LANE (8) nomask r66 = r4 r65 ; LOAD_CONSTANT_BLOCK_INDEXED (8) nomask r67 "
     "r68 = r64 r66 #0x3 ; "
     "BROADCAST (8) r20 = r67.1 ; BROADCAST (8) r21 = r67.2 ; ADD_I32 (8) = r20 r21 ; END_THREAD (8) ="},
    // An index of one more than another reads the element after: both add up to the same element.
    {"AddedIndexIsTheSameElement", "store r20 r21 ; end",
     [](SValueProgram& program) {
         TARN_TRY(program.BeforeStore(0).Alu(ADD_I32, IRRegister(6), IRRegister(4), IRImmediate(1u)));
         TARN_TRY(ScaleIndex(program, 0, 5, 4));
         TARN_TRY(ScaleIndex(program, 0, 7, 6));
         TARN_TRY(ReadComponent(program, 0, 20, 5, 3, 0));
         return ReadComponent(program, 0, 21, 7, 2, 3);
     },
     "B0: FIRST_ENABLED_LANE (8) nomask r65 = ; READ_LANE (8) nomask r66 = r4 r65 ; LOAD_CONSTANT_BLOCK_INDEXED (8) nomask r67 "
     "r68 = r64 r66 #0x3 ; "
     "BROADCAST (8) r20 = r67.0 ; BROADCAST (8) r21 = r67.3 ; ADD_I32 (8) = r20 r21 ; END_THREAD (8) ="},
    {"OtherElementsStayApart", "store r20 r21 ; end",
     [](SValueProgram& program) {
         TARN_TRY(ScaleIndex(program, 0, 5, 4));
         TARN_TRY(ReadComponent(program, 0, 20, 5, 3, 1));
         return ReadComponent(program, 0, 21, 5, 4, 1);
     },
     "B0: SHL (8) r5 = r4 #0x2 ; LOAD_CONSTANT_PER_LANE (8) r20 r0 = r5 #0x3 ; LOAD_CONSTANT_PER_LANE (8) r21 r0 = r5 #0x4 ; "
     "ADD_I32 (8) = r20 r21 ; END_THREAD (8) ="},
    // Offsets that may differ between the lanes are read lane by lane.
    {"OffsetsThatDifferBetweenLanesStay", "store r20 r21 ; end",
     [](SValueProgram& program) {
         TARN_TRY(ScaleIndex(program, 0, 5, 4));
         TARN_TRY(ReadComponent(program, 0, 20, 5, 3, 1, g_cStampVarying));
         return ReadComponent(program, 0, 21, 5, 3, 2, g_cStampVarying);
     },
     "B0: SHL (8) r5 = r4 #0x2 ; LOAD_CONSTANT_PER_LANE (8) r20 r0 = r5 #0x3 ; LOAD_CONSTANT_PER_LANE (8) r21 r0 = r5 #0x3 ; "
     "ADD_I32 (8) = r20 r21 ; END_THREAD (8) ="},
    // Offsets of eight dwords an element are no element index that a block read takes.
    {"OtherScalesStay", "store r20 r21 ; end",
     [](SValueProgram& program) {
         TARN_TRY(ScaleIndex(program, 0, 5, 4, 3));
         TARN_TRY(ReadComponent(program, 0, 20, 5, 3, 1));
         return ReadComponent(program, 0, 21, 5, 3, 2);
     },
     "B0: SHL (8) r5 = r4 #0x3 ; LOAD_CONSTANT_PER_LANE (8) r20 r0 = r5 #0x3 ; LOAD_CONSTANT_PER_LANE (8) r21 r0 = r5 #0x3 ; "
     "ADD_I32 (8) = r20 r21 ; END_THREAD (8) ="},
    // The read before the conditional serves the arm's read of the same element.
    {"DominatingReadServesTheArm", g_cStoringIfThenElse,
     [](SValueProgram& program) {
         TARN_TRY(ScaleIndex(program, 0, 5, 4));
         TARN_TRY(ReadComponent(program, 0, 30, 5, 3, 0));
         return ReadComponent(program, 1, 11, 5, 3, 1);
     },
     "B0: FIRST_ENABLED_LANE (8) nomask r65 = ; READ_LANE (8) nomask r66 = r4 r65 ; LOAD_CONSTANT_BLOCK_INDEXED (8) nomask r67 "
     "r68 = r64 r66 #0x3 ; "
     "IF (8) = #0x1 #0x1 f9\n"
     "B1: BROADCAST (8) r11 = r67.1 ; ADD_I32 (8) = r11 ; ELSE (8) = #0x2\n"
     "B2: LABEL (0) = #0x1 ; ADD_I32 (8) = r12\n"
     "B3: LABEL (0) = #0x2 ; END_IF (8) = none ; ADD_I32 (8) = r13 ; END_THREAD (8) ="},
    // Mode 1 keeps to one block: both reads stay.
    {"ModeOneKeepsToABlock", g_cStoringIfThenElse,
     [](SValueProgram& program) {
         TARN_TRY(ScaleIndex(program, 0, 5, 4));
         TARN_TRY(ReadComponent(program, 0, 30, 5, 3, 0));
         return ReadComponent(program, 1, 11, 5, 3, 1);
     },
     "B0: SHL (8) r5 = r4 #0x2 ; LOAD_CONSTANT_PER_LANE (8) r30 r0 = r5 #0x3 ; IF (8) = #0x1 #0x1 f9\n"
     "B1: LOAD_CONSTANT_PER_LANE (8) r11 r0 = r5 #0x3 ; ADD_I32 (8) = r11 ; ELSE (8) = #0x2\n"
     "B2: LABEL (0) = #0x1 ; ADD_I32 (8) = r12\n"
     "B3: LABEL (0) = #0x2 ; END_IF (8) = none ; ADD_I32 (8) = r13 ; END_THREAD (8) =",
     1},
};

ErrorCode Combine(SValueProgram& program, uint32_t mode)
{
    // The thread's first payload register, numbered by the translator, is the header of the block reads.
    const uint32_t header = program.map->GetCachedRegister1();
    program.map->SetAddedRegisterCount(header + 1 - program.map->GetBase());
    CReadCombiningPass pass(*program.optimizer);
    return pass.Run(mode);
}

TEST(ReadCombining, CombinesAsWorkedOut)
{
    for (const SCombiningCase& test : g_cCombiningCases)
    {
        SCOPED_TRACE(test.name);
        SValueProgram program;
        ASSERT_TRUE(program.Build(test.text, test.build).Succeeded());
        ASSERT_TRUE(Combine(program, test.mode).Succeeded());
        EXPECT_EQ(program.Print(), test.combined);
    }
}

// Renaming gives the header's payload declaration a register of its own and leaves the register map's number behind, naming
// a register that nothing writes: the block read takes its header from the declaration.
TEST(ReadCombining, HeaderIsTheDeclaredThreadHeader)
{
    SValueProgram program;
    ASSERT_TRUE(program.Build(g_cCombiningCases[0].text, g_cCombiningCases[0].build).Succeeded());
    ASSERT_TRUE(program.map->CreateRegisterDeclaration(PAYLOAD_USAGE::THREAD_HEADER, 1, 40, 0, 0).Succeeded());
    ASSERT_TRUE(Combine(program, 5).Succeeded());
    EXPECT_EQ(program.Print(),
              "B0: FIRST_ENABLED_LANE (8) nomask r65 = ; READ_LANE (8) nomask r66 = r4 r65 ; LOAD_CONSTANT_BLOCK_INDEXED (8) "
              "nomask r67 r68 = r40 r66 #0x3 ; BROADCAST (8) r20 = r67.1 ; BROADCAST (8) r21 = r67.2 ; ADD_I32 (8) = r20 r21 ; "
              "END_THREAD (8) =");
}

TEST(ReadCombining, UnknownModeFailsAndChangesNothing)
{
    SValueProgram program;
    ASSERT_TRUE(program.Build(g_cCombiningCases[0].text, g_cCombiningCases[0].build).Succeeded());
    const std::string before = program.Print();
    EXPECT_EQ(Combine(program, 6), ErrorCode::Failed());
    EXPECT_EQ(program.Print(), before);
}

TEST(ReadCombining, EachAllocationFailureIsReported)
{
    for (const SCombiningCase& test : g_cCombiningCases)
    {
        SCOPED_TRACE(test.name);
        TARN::Test::FailEachAllocationInTurn([&]() -> ErrorCode {
            SValueProgram program;
            TARN_TRY(program.Build(test.text, test.build));
            return Combine(program, test.mode);
        });
    }
}

} // namespace
} // namespace TARN
