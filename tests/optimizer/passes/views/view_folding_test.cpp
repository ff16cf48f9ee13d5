#include "optimizer/passes/views/view_folding.h"

#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "ir/opcode_table.h"
#include "tests/optimizer/passes/value_pass_fixture.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/ir/operand_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

/// One instruction, put in before the last instruction of block `block` (before the store where the block has one), with
/// the operands of the text.
struct SViewStep
{
    uint32_t block;
    IR_OPCODE opcode;
    const char* operands;
};

struct SViewCase
{
    const char* name;
    const char* program;
    std::vector<SViewStep> steps;
    const char* folded; ///< worked out by hand
    /// How the conversion that reads a view reads it, where one does: its opcode, and the view of its source.
    IR_OPCODE reader = NONE;
    const char* read = "";
};

/// "byte 2", "word 0", or "whole" for a read of whole lanes; a selector adds its size.
std::string DescribeRead(const SIROperand& source)
{
    std::string text = source.IsByteView()   ? "byte " + std::to_string(source.Element())
                       : source.IsWordView() ? "word " + std::to_string(source.Element())
                                             : std::string("whole");
    if (source.HasSelector())
        text += source.Selector() == OPERAND_SELECTOR::BITS16 ? " 16" : " 8";
    return text;
}

ErrorCode BuildStep(SValueProgram& program, const SViewStep& step)
{
    const CIRBuilder ir = program.BeforeStore(step.block);
    CIRInstruction* made = nullptr;
    if (GetIROpcodeRow(step.opcode).kind == IR_KIND::DATA_MOVEMENT)
    {
        CRefPtr<CIRDataMovementInstructionLoomA> move;
        TARN_TRY(ir.Move(step.opcode, {IRRegister(1)}, {IRRegister(1)}, &move));
        made = move.Get();
    }
    else
    {
        // As many sources as the text gives.
        const std::string_view sources = std::string_view(step.operands).substr(std::string_view(step.operands).find('='));
        CRefPtr<CIRAluInstruction> alu;
        if (std::ranges::count(sources, ' ') > 1)
            TARN_TRY(ir.Alu(step.opcode, IRRegister(1), IRRegister(1), IRRegister(1), &alu));
        else
            TARN_TRY(ir.Alu(step.opcode, IRRegister(1), IRRegister(1), &alu));
        made = alu.Get();
    }
    TARN_TRY(made->RemoveFromDefUse(program.optimizer->Chains()));
    SetOperands(*made, step.operands);
    return made->RecordDefsAndUses(program.optimizer->Chains());
}

ErrorCode BuildSteps(SValueProgram& program, const std::vector<SViewStep>& steps)
{
    for (const SViewStep& step : steps)
        TARN_TRY(BuildStep(program, step));
    return ErrorCode::Ok();
}

ErrorCode FoldViews(SValueProgram& program)
{
    return RunPass<CViewFoldingPass>(*program.optimizer, [](CViewFoldingPass& pass) -> ErrorCode {
        TARN_TRY(pass.Initialize());
        return pass.Run();
    });
}

constexpr const char* g_cOneBlock = "store r12 ; end";
/// B0 jumps over B1 to B2, which merges r10 from B0 and r11 from B1 into r12.
constexpr const char* g_cMerge = "if L1 r1 ; store r1 ; L1: ; endif ; phi r12 = r10 r11 ; store r13 ; end";

/// The same with two phis: r12 of r10 and r11, r13 of r14 and r15, read by r16 and r17.
constexpr const char* g_cTwoMerges =
    "if L1 r1 ; store r1 ; L1: ; endif ; phi r12 = r10 r11 ; phi r13 = r14 r15 ; store r16 r17 ; end";

const SViewCase g_cViewCases[] = {
    // A conversion of an extracted byte reads the byte where it lies; the extraction goes.
    {"ByteExtractionFoldsIntoTheConversion",
     g_cOneBlock,
     {{0, EXTRACT_BYTE2, "r10 = r2"}, {0, I32_TO_F32, "r12:f32 = r10"}},
     "B0: U8_TO_F32 (8) r12 = r2 ; ADD_I32 (8) = r12 ; END_THREAD (8) =",
     U8_TO_F32,
     "byte 2"},
    {"SignedByteReadStaysSigned",
     g_cOneBlock,
     {{0, EXTRACT_BYTE1, "r10 = r2"}, {0, I32_TO_F32, "r12:f32 = r10:8"}},
     "B0: I8_TO_F32 (8) r12 = r2 ; ADD_I32 (8) = r12 ; END_THREAD (8) =",
     I8_TO_F32,
     "byte 1"},
    {"MaskedWordFoldsIntoTheConversion",
     g_cOneBlock,
     {{0, AND, "r10 = r2 #0xffff"}, {0, U32_TO_F32, "r12:f32 = r10"}},
     "B0: U16_TO_F32 (8) r12 = r2 ; ADD_I32 (8) = r12 ; END_THREAD (8) =",
     U16_TO_F32,
     "word 0"},
    {"OtherMaskIsNoView",
     g_cOneBlock,
     {{0, AND, "r10 = r2 #0xf0"}, {0, U32_TO_F32, "r12:f32 = r10"}},
     "B0: AND (8) r10 = r2 #0xf0 ; U32_TO_F32 (8) r12 = r10 ; ADD_I32 (8) = r12 ; END_THREAD (8) ="},
    // Another reader gets its own extraction, next to the definition in its block.
    {"OtherReaderGetsACopy",
     g_cOneBlock,
     {{0, EXTRACT_BYTE1, "r10 = r2"}, {0, I32_TO_F32, "r11:f32 = r10"}, {0, ADD_I32, "r12 = r10 r11"}},
     "B0: EXTRACT_BYTE1 (8) r64 = r2 ; U8_TO_F32 (8) r11 = r2 ; ADD_I32 (8) r12 = r64 r11 ; ADD_I32 (8) = r12 ; "
     "END_THREAD (8) =",
     U8_TO_F32,
     "byte 1"},
    // A reader of the low byte only, through a selector, would see another word than the view's.
    {"WordReadThroughAByteSelectorStays",
     g_cOneBlock,
     {{0, EXTRACT_WORD1, "r10 = r2"}, {0, I32_TO_F32, "r12:f32 = r10:8"}},
     "B0: EXTRACT_WORD1 (8) r10 = r2 ; I32_TO_F32 (8) r12 = r10 ; ADD_I32 (8) = r12 ; END_THREAD (8) =",
     I32_TO_F32,
     "whole 8"},
    // The register the byte is taken from is written again before the conversion: reading it there would read the new value.
    {"RewrittenSourceStays",
     g_cOneBlock,
     {{0, MOV_IMM, "r2 = #3"}, {0, EXTRACT_BYTE1, "r10 = r2"}, {0, MOV_IMM, "r2 = #7"}, {0, I32_TO_F32, "r12:f32 = r10"}},
     "B0: MOV_IMM (8) r2 = #0x3 ; EXTRACT_BYTE1 (8) r10 = r2 ; MOV_IMM (8) r2 = #0x7 ; I32_TO_F32 (8) r12 = r10 ; "
     "ADD_I32 (8) = r12 ; END_THREAD (8) ="},
    {"ExtractionOfZeroIsAMoveOfZero",
     g_cOneBlock,
     {{0, EXTRACT_BYTE3, "r12 = #0"}},
     "B0: MOV (8) r12 = #0 ; ADD_I32 (8) = r12 ; END_THREAD (8) ="},
    // A phi of the low bytes of two registers merges the registers, and its reader reads the low byte of the phi.
    {"PhiOfLowBytesMergesTheRegisters",
     g_cMerge,
     {{0, EXTRACT_BYTE0, "r10 = r2"}, {1, EXTRACT_BYTE0, "r11 = r3"}, {2, I32_TO_F32, "r13:f32 = r12"}},
     "B0: IF (8) = #0x1 #0x1 f1\nB1: ADD_I32 (8) = r1\nB2: LABEL (0) = #0x1 ; END_IF (8) = none ; PHI (8) r12 = r2 r3 ; "
     "U8_TO_F32 (8) r13 = r12 ; ADD_I32 (8) = r13 ; END_THREAD (8) =",
     U8_TO_F32,
     "byte 0"},
    // A phi of byte 1 of each would hold whole registers whose byte 0 is no longer what its readers read: it stays.
    {"PhiOfHigherBytesStays",
     g_cMerge,
     {{0, EXTRACT_BYTE1, "r10 = r2"}, {1, EXTRACT_BYTE1, "r11 = r3"}, {2, I32_TO_F32, "r13:f32 = r12"}},
     "B0: EXTRACT_BYTE1 (8) r10 = r2 ; IF (8) = #0x1 #0x1 f1\nB1: EXTRACT_BYTE1 (8) r11 = r3 ; ADD_I32 (8) = r1\n"
     "B2: LABEL (0) = #0x1 ; END_IF (8) = none ; PHI (8) r12 = r10 r11 ; I32_TO_F32 (8) r13 = r12 ; ADD_I32 (8) = r13 ; "
     "END_THREAD (8) =",
     I32_TO_F32,
     "whole"},
    // The low bytes and the low words of the same two registers: once both phis merge the registers themselves, they are
    // one phi, whose low word the word's reader reads.
    {"PhiOfLowWordsGivesWayToTheSamePhi",
     g_cTwoMerges,
     {{0, EXTRACT_BYTE0, "r10 = r2"},
      {0, EXTRACT_WORD0, "r14 = r2"},
      {1, AND, "r11 = r3 #0xff"},
      {1, AND, "r15 = r3 #0xffff"},
      {2, I32_TO_F32, "r16:f32 = r12"},
      {2, I32_TO_F32, "r17:f32 = r13"}},
     "B0: IF (8) = #0x1 #0x1 f1\nB1: ADD_I32 (8) = r1\nB2: LABEL (0) = #0x1 ; END_IF (8) = none ; PHI (8) r12 = r2 r3 ; "
     "U8_TO_F32 (8) r16 = r12 ; U16_TO_F32 (8) r17 = r12 ; ADD_I32 (8) = r16 r17 ; END_THREAD (8) =",
     U16_TO_F32,
     "word 0"},
};

class ViewFolding : public testing::TestWithParam<SViewCase>
{
};

TEST_P(ViewFolding, FoldsViewsIntoTheirReaders)
{
    const SViewCase& test = GetParam();
    SValueProgram program;
    ASSERT_TRUE(program.Build(test.program, [&](SValueProgram& built) { return BuildSteps(built, test.steps); }).Succeeded());
    ASSERT_TRUE(FoldViews(program).Succeeded());
    EXPECT_EQ(program.Print(), test.folded);
    if (test.reader != NONE)
    {
        const CIRInstruction* reader = nullptr;
        for (uint32_t block = 0; block < program.Graph().Blocks().size() && !reader; ++block)
            reader = program.Find(block, test.reader);
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(DescribeRead(reader->Source(0)), test.read);
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, ViewFolding, testing::ValuesIn(g_cViewCases),
                         [](const auto& test) { return test.param.name; });

// A block that the dominator order names but the graph no longer holds is a broken graph, not a refused allocation.
TEST(ViewFolding, ABlockMissingFromTheGraphFails)
{
    SValueProgram program;
    ASSERT_TRUE(program.Build(g_cMerge, {}).Succeeded());
    const CRefPtr<CBasicBlock> removed = program.Graph().Blocks()[1];
    ASSERT_TRUE(program.Graph().RemoveBlock(*removed).Succeeded());
    EXPECT_EQ(FoldViews(program), ErrorCode::Failed());
}

TEST(ViewFoldingUnderRefusals, ReportsOutOfMemoryAndLeaksNothing)
{
    for (const SViewCase& test : g_cViewCases)
    {
        SCOPED_TRACE(test.name);
        TARN::Test::FailEachAllocationInTurn([&]() -> ErrorCode {
            SValueProgram program;
            TARN_TRY(program.Build(test.program, [&](SValueProgram& built) { return BuildSteps(built, test.steps); }));
            return FoldViews(program);
        });
    }
}

} // namespace
} // namespace TARN
