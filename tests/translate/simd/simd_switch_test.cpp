#include "tests/support/ir/ir_printer.h"
#include "tests/translate/simd/simd_loom_bench.h"

#include "ir/kinds/flow/label_instruction.h"

#include <tarn/shader_instruction.h>

#include <array>

namespace TARN
{
namespace
{

using TARN::Test::CCommonChannels;
using TARN::Test::SLoomBench;

using CSwitchBench = SLoomBench<CCommonChannels<CSimdTranslatorLoomA>>;

const CIRInstruction& InstructionAt(const CIRInstructionList& block, uint32_t index)
{
    CIRPosition position = block.begin();
    while (index-- > 0)
        ++position;
    return *position;
}

ErrorCode Translate(CSwitchBench& bench, std::string_view program)
{
    CRefPtr<CShaderInstructionList> list = TARN::Test::Assemble(program);
    for (uint32_t index = 0; index < list->GetCount(); ++index)
        TARN_TRY(bench.simd.TranslateInstruction(index, *list, bench.block));
    return ErrorCode::Ok();
}

TEST(SimdSwitch, CopiesTheSelectorAndSetsTheActiveFlagAtEachWidth)
{
    struct SCase
    {
        uint32_t width;
        const char* ir;
        std::array<uint32_t, 2> selector;
        std::array<uint32_t, 2> active;
    };
    // The selector is loaded into the source-channel registers of each instance; the copy and the flag are the first
    // instance's, one new register a row, row 0's first.
    const SCase cases[] = {
        {8, "COPY (8) r0 = r1\nMOV (8) r2 = r0\nMOV (8) r3 = #0x1\n", {2, 0}, {3, 0}},
        {16, "COPY (16) r0:x2 = r1:x2\nMOV (16) r2:x2 = r0:x2\nMOV (16) r5:x2 = #0x1\n", {2, 3}, {5, 6}},
        {32,
         "COPY (16) r0:x2 = r1:x2\nCOPY (16) g2 r2:x2 = r3:x2\nMOV (16) r4:x2 = r0:x2\nMOV (16) r7:x2 = #0x1\n",
         {4, 5},
         {7, 8}},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.width);
        CSwitchBench bench(test.width);
        ASSERT_TRUE(Translate(bench, "SWITCH r0.y\nDEFAULT").Succeeded());
        EXPECT_EQ(PrintInstructions(bench.block), test.ir);
        EXPECT_EQ(InstructionAt(bench.block, bench.block.Size() - 2).Destination(0).DataType(), IR_TYPE::I32);
        EXPECT_EQ(bench.block.Last()->Destination(0).DataType(), IR_TYPE::U32);

        CSwitchRecord* record = nullptr;
        ASSERT_TRUE(bench.simd.GetCurrentSwitchRecord(record).Succeeded());
        EXPECT_EQ(record->selectorRegisters, test.selector);
        EXPECT_EQ(record->activeFlagRegisters, test.active);
        // DEFAULT right after SWITCH marks the active-flag move.
        EXPECT_TRUE(record->hasSeenDefault);
        EXPECT_FALSE(record->isFirstCase);
        EXPECT_EQ(record->defaultPosition, bench.block.Size() - 1);
        // A break inside the switch leaves through its condition and exit labels, and it leaves a conditional.
        EXPECT_EQ(bench.stage.branchLabels.size(), 1u);
        EXPECT_EQ(bench.stage.exitLabels.size(), 1u);
        EXPECT_EQ(bench.simd.GetConstructKinds().Top(), CONSTRUCT_KIND::CONDITIONAL);
    }
}

TEST(SimdSwitch, AppliesTheSelectorModifiersOnceAndItsSwizzleInTheLoad)
{
    CSwitchBench bench(8);
    CRefPtr<CShaderInstructionList> list = TARN::Test::Assemble("SWITCH r0.z");
    list->GetAt(0)->GetSourceRegister(0).negate = 1;
    ASSERT_TRUE(bench.simd.TranslateInstruction(0, *list, bench.block).Succeeded());
    // r0.z lives in the third register of r0; the copy reads the loaded channel as it stands.
    CSwitchBench plain(8);
    ASSERT_TRUE(Translate(plain, "SWITCH r0.z").Succeeded());
    const std::string loaded = PrintInstruction(*plain.block.First());
    EXPECT_EQ(PrintInstruction(*bench.block.First()), loaded);
    EXPECT_EQ(PrintInstruction(InstructionAt(bench.block, 1)), "MOV (8) r2 = -r0");
}

TEST(SimdSwitch, JumpsOverTheNextCaseOnlyWhereTheCaseFallsThrough)
{
    CSwitchBench bench(8);
    CRefPtr<CIRLabelInstruction> label;
    EXPECT_EQ(bench.simd.EmitCaseJump(label, bench.block).word, ErrorCode::ERROR_FLAG) << "no switch yet";
    EXPECT_EQ(Translate(bench, "DEFAULT").word, ErrorCode::ERROR_FLAG);
    EXPECT_TRUE(bench.block.IsEmpty());

    ASSERT_TRUE(Translate(bench, "SWITCH r0.x").Succeeded());
    const uint32_t afterSwitch = bench.block.Size();
    // The first case needs no jump.
    ASSERT_TRUE(bench.simd.EmitCaseJump(label, bench.block).Succeeded());
    EXPECT_FALSE(label);
    EXPECT_EQ(bench.block.Size(), afterSwitch);
    // A case whose code falls through jumps to a fresh label that the caller places.
    ASSERT_TRUE(bench.simd.EmitCaseJump(label, bench.block).Succeeded());
    ASSERT_TRUE(label);
    EXPECT_EQ(PrintInstruction(*bench.block.Last()), "BREAK (8) = #0x3 #0x3");
    EXPECT_EQ(label->GetLabelId(), 3u);
    // A case that ends in a break needs none.
    const uint32_t afterJump = bench.block.Size();
    ASSERT_TRUE(bench.simd.EmitCaseJump(label, bench.block).Succeeded());
    EXPECT_FALSE(label);
    EXPECT_EQ(bench.block.Size(), afterJump);
    // Right after DEFAULT, with nothing appended since, the jump is needed although the last instruction is a break.
    ASSERT_TRUE(Translate(bench, "DEFAULT").Succeeded());
    ASSERT_TRUE(bench.simd.EmitCaseJump(label, bench.block).Succeeded());
    EXPECT_TRUE(label);
    EXPECT_EQ(bench.block.Size(), afterJump + 1);
}

TEST(SimdConditional, PlacesTheLabelsOfAnElseAndAnEndIf)
{
    CSwitchBench bench(16);
    ASSERT_TRUE(bench.stage.PushBranchLabel().Succeeded());
    ASSERT_TRUE(bench.simd.EmitElseInBlock(bench.block).Succeeded());
    // The outermost conditional's end jumps to a label of its own, right after it. (The generations replace this level's
    // form.)
    ASSERT_TRUE(bench.simd.CSimdTranslatorEx::EmitEndIf(bench.block).Succeeded());
    EXPECT_EQ(PrintInstructions(bench.block),
              "ELSE (16) = #0x2\nLABEL (0) = #0x1\nLABEL (0) = #0x2\nEND_IF (16) = #0x3\nLABEL (0) = #0x3\n");
    EXPECT_TRUE(bench.stage.branchLabels.empty());
}

TEST(SimdConditional, LoomCPlacesALabelAsTheRootDoes)
{
    SLoomBench<CSimdTranslatorLoomC> bench(16, RENDER_CORE_FAMILY::LOOM_C);
    ASSERT_TRUE(bench.simd.PlaceLabel(7, bench.block).Succeeded());
    EXPECT_EQ(PrintInstructions(bench.block), "LABEL (0) = #0x7\n");
}

} // namespace
} // namespace TARN
