/*
 * Checks how a pixel discard becomes compares that narrow the live-pixel mask, and when a thread
 * whose lanes are all dead may end early. The translation tests assemble a one-instruction
 * program, run it through a new SPixelBench and compare the printed code and conditions with exact
 * text, so the order in which registers are taken matters too. The early-out tests first let the
 * layer plan over a whole program, which sets a budget. Each discard noted within that budget then
 * leaves a test pending, and emitting the test clears it.
 */
#include "translate/stages/pixel/pixel_translator.h"

#include "tests/translate/stages/pixel/pixel_bench.h"

namespace TARN
{

namespace
{

// The compare asks which lanes stay, so its condition is the opposite of the discard's. It both
// reads and writes the mask flag: as its predicate, the flag leaves lanes that are already dead
// out of the compare, and they stay dead. With gt, a lane holding 2 against 1 fails "2 <= 1" and
// loses its bit, while one holding 1 against 2 keeps it.
TEST(PixelDiscard, KeepsTheLanesWhereTheConditionFails)
{
    // The ANY form gives one compare for each of the four components, even where the swizzle
    // repeats a single one. Each is predicated by the result of the one before, so a lane lives on
    // only if it passes all four.
    struct SCase
    {
        const char* il;
        uint32_t width;
        // Null where the conditions alone are checked.
        const char* ir;
        /// 6 LE, 2 EQ, 3 GE: the negation of the discard's condition.
        const char* conditions;
    };
    // The live-pixel mask of half 0 is the first register that the bench numbers, r0, and that of half 1 the next one
    // numbered; the compares' flags, printed as f<n>, are these registers.
    const SCase cases[] = {
        {"DISCARD_CMP_F32.gt r0.y, r1.x", 8,
         "COPY (8) r1 = r2\n"
         "COPY (8) r3 = r4\n"
         "CMP_F32 (8) r5 r0 f0 = r1 r3 f0\n",
         "6m "},
        {"DISCARD_CMP_F32.gt r0.y, r1.x", 32,
         "COPY (16) r2:x2 = r3:x2\n"
         "COPY (16) g2 r4:x2 = r5:x2\n"
         "COPY (16) r6:x2 = r7:x2\n"
         "COPY (16) g2 r8:x2 = r9:x2\n"
         "CMP_F32 (16) r10:x2 r0:x2 f0 = r2:x2 r6:x2 f0\n"
         "CMP_F32 (16) g2 r28:x2 r0:x2 f1 = r4:x2 r8:x2 f1\n",
         "6m 6m "},
        {"DISCARD_IF.nz r2.x", 8,
         "COPY (8) r1 = r2\n"
         "CMP_U32 (8) r3 r0 f0 = r1 #0 f0\n",
         "2m "},
        {"DISCARD_IF.nz r2.x", 16,
         "COPY (16) r1:x2 = r2:x2\n"
         "CMP_U32 (16) r3:x2 r0:x2 f0 = r1:x2 #0 f0\n",
         "2m "},
        {"DISCARD_IF.nz r2.x", 32,
         "COPY (16) r2:x2 = r3:x2\n"
         "COPY (16) g2 r4:x2 = r5:x2\n"
         "CMP_U32 (16) r6:x2 r0:x2 f0 = r2:x2 #0 f0\n"
         "CMP_U32 (16) g2 r24:x2 r0:x2 f1 = r4:x2 #0 f1\n",
         "2m 2m "},
        {"DISCARD_IF.z r2.x", 8,
         "COPY (8) r1 = r2\n"
         "CMP_U32 (8) r3 r0 f0 = r1 #0 f0\n",
         "5m "},
        {"DISCARD_CMP_ANY.lt r0, l(1.0)", 8,
         "COPY (8) r1 = r2\n"
         "COPY (8) r3 = r4\n"
         "COPY (8) r5 = r6\n"
         "COPY (8) r7 = r8\n"
         "MOV (8) r9 = #0x3f800000\n"
         "CMP_F32 (8) r10 r0 f0 = r1 r9 f0\n"
         "CMP_F32 (8) r14 r0 f0 = r3 r9 f0\n"
         "CMP_F32 (8) r18 r0 f0 = r5 r9 f0\n"
         "CMP_F32 (8) r22 r0 f0 = r7 r9 f0\n",
         "3m 3m 3m 3m "},
        {"DISCARD_CMP_ANY.ne r0.x, r1.x", 8, nullptr, "2m 2m 2m 2m "},
        {"DISCARD_CMP_I32.le r0.x, r1.x", 8, nullptr, "1m "},
        {"DISCARD_CMP_U32.eq r0.x, r1.x", 8, nullptr, "5m "},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.il);
        SPixelBench bench(test.width);
        // A vector of one status also checks that the text assembles to a single instruction.
        EXPECT_EQ(bench.Translate(test.il), std::vector<uint32_t>{g_cOk});
        if (test.ir)
        {
            EXPECT_EQ(PrintInstructions(bench.block), test.ir);
        }
        EXPECT_EQ(PrintConditions(bench.block), test.conditions);
        // Translating the discard must itself record that the shader can drop pixels, as no
        // planning has run on this bench.
        EXPECT_TRUE(bench.layer->IsDiscardUsed());
        EXPECT_TRUE(bench.layer->MayDiscardPixels());
    }
}

TEST(PixelDiscard, RefusesWhatItCannotTranslate)
{
    // Fields that no assembler writes: a comparison code of 7 and a zero test without its field. The compare is still
    // emitted.
    CRefPtr<CShaderInstructionList> list = TARN::Test::Assemble("DISCARD_CMP_F32.gt r0.x, r1.x; DISCARD_IF.nz r0.x");
    // The header is changed in place after assembly, which is why this test passes its own list to
    // the layer and doesn't call Translate, which would assemble a new one.
    list->GetAt(0)->GetHeader().comparison = IL_COMPARISON::RESERVED_7;
    list->GetAt(1)->GetHeader().zeroTest = IL_ZERO_TEST::NONE;
    for (uint32_t index = 0; index < 2; ++index)
    {
        // A new bench for each instruction, so that the block checked below holds only what this
        // one emitted.
        SPixelBench bench(8);
        EXPECT_FALSE(bench.layer->TranslateInstruction(index, *list, bench.block).Succeeded()) << index;
        // A refusal leaves the code emitted so far in the block, so a caller has to go by the
        // status and can't take an empty block as the sign of failure.
        EXPECT_FALSE(bench.block.IsEmpty()) << index;
    }
}

// A predicated discard can't use the mask as the compare's predicate alone, since lanes that
// aren't selected must keep their bit whatever the condition says. The flags are therefore turned
// into lane values, combined there and compared with zero to get back to a flag. For a live lane
// with a clear predicate, the XOR gives 1, the OR stays 1 and the AND leaves 1, so it lives. For a
// selected lane whose keep test fails, the values are 0, 0 and 0, and its bit is cleared.
TEST(PixelDiscard, APredicatedDiscardKillsOnlyTheSelectedLanesWhereTheConditionHolds)
{
    struct SCase
    {
        const char* il;
        uint32_t width;
        const char* ir;
        // The first compare writes a temporary flag and so has no "m"; only the final test against
        // zero, NE with code 5, writes the mask. At width 32 both halves take each step before the
        // next one starts, which gives "6 6 5m 5m ".
        const char* conditions;
    };
    // The bench's predicate is flag register 0 of each instance; the live-pixel mask is r0 (f0), of the second instance r1.
    const SCase cases[] = {
        // alive = alive & (keeps | !predicate), with keeps = (r0.y <= r1.x): the negated condition.
        {"(p0.x) DISCARD_CMP_F32.gt r0.y, r1.x", 8,
         "COPY (8) r1 = r2\n"
         "COPY (8) r3 = r4\n"
         "FLAG_TO_LANES (8) r6 = f5\n"
         "XOR (8) r6 = r6 #0x1\n"
         "FLAG_TO_LANES (8) r7 = f0\n"
         "CMP_F32 (8) r10 f8 = r1 r3\n"
         "FLAG_TO_LANES (8) r9 = f8\n"
         "OR (8) r6 = r9 r6\n"
         "AND (8) r7 = r7 r6\n"
         "CMP_U32 (8) r14 r0 f0 = r7 #0 f0\n",
         "6 5m "},
        {"(p0.x) DISCARD_CMP_F32.gt r0.y, r1.x", 16,
         "COPY (16) r1:x2 = r2:x2\n"
         "COPY (16) r3:x2 = r4:x2\n"
         "FLAG_TO_LANES (16) r6:x2 = f5\n"
         "XOR (16) r6:x2 = r6:x2 #0x1\n"
         "FLAG_TO_LANES (16) r7:x2 = f0\n"
         "CMP_F32 (16) r12:x2 f8 = r1:x2 r3:x2\n"
         "FLAG_TO_LANES (16) r10:x2 = f8\n"
         "OR (16) r6:x2 = r10:x2 r6:x2\n"
         "AND (16) r7:x2 = r7:x2 r6:x2\n"
         "CMP_U32 (16) r20:x2 r0:x2 f0 = r7:x2 #0 f0\n",
         "6 5m "},
        // Each instance selects by its own predicate and narrows its own live pixels.
        {"(p0.x) DISCARD_CMP_F32.gt r0.y, r1.x", 32,
         "COPY (16) r2:x2 = r3:x2\n"
         "COPY (16) g2 r4:x2 = r5:x2\n"
         "COPY (16) r6:x2 = r7:x2\n"
         "COPY (16) g2 r8:x2 = r9:x2\n"
         "FLAG_TO_LANES (16) r12:x2 = f10\n"
         "FLAG_TO_LANES (16) g2 r13:x2 = f11\n"
         "XOR (16) r12:x2 = r12:x2 #0x1\n"
         "XOR (16) g2 r13:x2 = r13:x2 #0x1\n"
         "FLAG_TO_LANES (16) r14:x2 = f0\n"
         "FLAG_TO_LANES (16) g2 r15:x2 = f1\n"
         "CMP_F32 (16) r24:x2 f16 = r2:x2 r6:x2\n"
         "CMP_F32 (16) g2 r42:x2 f18 = r4:x2 r8:x2\n"
         "FLAG_TO_LANES (16) r20:x2 = f16\n"
         "FLAG_TO_LANES (16) g2 r22:x2 = f18\n"
         "OR (16) r12:x2 = r20:x2 r12:x2\n"
         "OR (16) g2 r13:x2 = r22:x2 r13:x2\n"
         "AND (16) r14:x2 = r14:x2 r12:x2\n"
         "AND (16) g2 r15:x2 = r15:x2 r13:x2\n"
         "CMP_U32 (16) r56:x2 r0:x2 f0 = r14:x2 #0 f0\n"
         "CMP_U32 (16) g2 r74:x2 r0:x2 f1 = r15:x2 #0 f1\n",
         "6 6 5m 5m "},
        // A negated predicate selects the lanes where it is clear: no inversion.
        {"(-p0.x) DISCARD_IF.nz r2.x", 8,
         "COPY (8) r1 = r2\n"
         "FLAG_TO_LANES (8) r4 = f3\n"
         "FLAG_TO_LANES (8) r5 = f0\n"
         "CMP_U32 (8) r8 f6 = r1 #0\n"
         "FLAG_TO_LANES (8) r7 = f6\n"
         "OR (8) r4 = r7 r4\n"
         "AND (8) r5 = r5 r4\n"
         "CMP_U32 (8) r12 r0 f0 = r5 #0 f0\n",
         "2 5m "},
        {"(-p0.x) DISCARD_IF.nz r2.x", 32,
         "COPY (16) r2:x2 = r3:x2\n"
         "COPY (16) g2 r4:x2 = r5:x2\n"
         "FLAG_TO_LANES (16) r8:x2 = f6\n"
         "FLAG_TO_LANES (16) g2 r9:x2 = f7\n"
         "FLAG_TO_LANES (16) r10:x2 = f0\n"
         "FLAG_TO_LANES (16) g2 r11:x2 = f1\n"
         "CMP_U32 (16) r20:x2 f12 = r2:x2 #0\n"
         "CMP_U32 (16) g2 r38:x2 f14 = r4:x2 #0\n"
         "FLAG_TO_LANES (16) r16:x2 = f12\n"
         "FLAG_TO_LANES (16) g2 r18:x2 = f14\n"
         "OR (16) r8:x2 = r16:x2 r8:x2\n"
         "OR (16) g2 r9:x2 = r18:x2 r9:x2\n"
         "AND (16) r10:x2 = r10:x2 r8:x2\n"
         "AND (16) g2 r11:x2 = r11:x2 r9:x2\n"
         "CMP_U32 (16) r52:x2 r0:x2 f0 = r10:x2 #0 f0\n"
         "CMP_U32 (16) g2 r70:x2 r0:x2 f1 = r11:x2 #0 f1\n",
         "2 2 5m 5m "},
    };
    for (const SCase& test : cases)
    {
        // The same program appears at several widths, so the text alone wouldn't tell which case
        // failed.
        SCOPED_TRACE(std::string(test.il) + " at " + std::to_string(test.width));
        SPixelBench bench(test.width);
        EXPECT_EQ(bench.Translate(test.il), std::vector<uint32_t>{g_cOk});
        EXPECT_EQ(PrintInstructions(bench.block), test.ir);
        EXPECT_EQ(PrintConditions(bench.block), test.conditions);
    }
}

// A discard counts towards the budget if at least ten instructions follow it or if it stands
// before the last LOOP. The loop case has only three instructions after its discard and still
// counts. In the store case ten follow, the store and nine ADDs, yet the budget is 0 because a
// view store rules out the early out for the program.
TEST(PixelDiscard, ThePlannerGivesTheEarlyOutToDiscardsWithWorkAfterThem)
{
    struct SCase
    {
        const char* name;
        std::string program;
        uint32_t budget;
    };
    // Nine instructions, one short of the limit: a discard directly before them doesn't count, but
    // one with another instruction in between does.
    const std::string tail = "ADD r0, r0, r0; ADD r0, r0, r0; ADD r0, r0, r0; ADD r0, r0, r0; ADD r0, r0, r0; "
                             "ADD r0, r0, r0; ADD r0, r0, r0; ADD r0, r0, r0; ADD r0, r0, r0";
    const SCase cases[] = {
        {"ten instructions follow the first, nine the second", "DISCARD_IF.nz r0.x; DISCARD_IF.nz r0.x; " + tail, 1},
        {"among the last ten", "DISCARD_IF.nz r0.x; MOV r0, r1", 0},
        {"in a loop before the last loop opening", "LOOP; DISCARD_IF.nz r0.x; END_LOOP; LOOP; END_LOOP", 1},
        {"a view store keeps every pixel running", "DISCARD_IF.nz r0.x; STORE_RAW u0, r0.x, r1; " + tail, 0},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SPixelBench bench(8);
        CRefPtr<CShaderInstructionList> list = TARN::Test::Assemble(test.program);
        // Planning reads the whole list and needs no translation before it.
        EXPECT_TRUE(bench.layer->PlanDiscardEarlyOut(*list).Succeeded());
        EXPECT_EQ(bench.layer->GetEarlyOutBudget(), test.budget);
        // The shader's flag must follow the budget in both directions, set for any budget above 0
        // and clear for 0.
        EXPECT_EQ(bench.shader->GetProgramData().hasPixelEarlyOut, test.budget != 0);
    }

    // A budget of two: the first two discards noted get the test, the third doesn't.
    SPixelBench bench(8);
    CRefPtr<CShaderInstructionList> list =
        TARN::Test::Assemble("DISCARD_IF.nz r0.x; DISCARD_IF.nz r0.x; DISCARD_IF.nz r0.x; LOOP; END_LOOP");
    ASSERT_TRUE(bench.layer->PlanDiscardEarlyOut(*list).Succeeded());
    // All three discards stand before the last LOOP, so each counts although few instructions
    // follow them.
    ASSERT_EQ(bench.layer->GetEarlyOutBudget(), 3u);
    // One more discard is noted than the budget allows: notes 1 to 3 each leave a test pending,
    // and note 4 leaves none.
    for (uint32_t discard = 1; discard <= 4; ++discard)
    {
        ASSERT_TRUE(bench.layer->NoteDiscard().Succeeded());
        // Looked at between the note and the emission, because emitting the early out clears the
        // pending state.
        EXPECT_EQ(bench.layer->IsEarlyOutPending(), discard <= 3) << discard;
        // Outside all flow the handlers would end the thread here.
        (void)bench.layer->EmitDiscardEarlyOut(bench.block);
    }
    // The count goes on past the budget, so it tells how many discards were noted and not how many
    // got a test.
    EXPECT_EQ(bench.layer->GetDiscardCount(), 4u);
}

// The early out comes directly after the compare that narrows the mask, so it sees the lanes that
// this discard has just killed.
TEST(PixelDiscard, TheEarlyOutEndsAThreadWithNoLaneLeft)
{
    struct SCase
    {
        uint32_t width;
        const char* ir;
    };
    // The live-pixel mask is r0 (f0); the conditional is taken only when the mask of all lanes is clear, and then writes
    // the target without colour, which ends the thread. The join at the outermost level gets a label of its own.
    const SCase cases[] = {
        {8, "COPY (8) r1 = r2\n"
            "CMP_U32 (8) r3 r0 f0 = r1 #0 f0\n"
            "IF (8) inverted = #0x2 #0x1 f0\n"
            "RT_WRITE_NOCOLOR8 (8) r0:x4 = f0\n"
            "LABEL (0) = #0x2\n"
            "LABEL (0) = #0x1\n"
            "END_IF (8) = #0x3\n"
            "LABEL (0) = #0x3\n"},
        {16, "COPY (16) r1:x2 = r2:x2\n"
             "CMP_U32 (16) r3:x2 r0:x2 f0 = r1:x2 #0 f0\n"
             "IF (16) inverted = #0x2 #0x1 f0\n"
             "RT_WRITE_NOCOLOR16 (16) r0:x8 = f0\n"
             "LABEL (0) = #0x2\n"
             "LABEL (0) = #0x1\n"
             "END_IF (16) = #0x3\n"
             "LABEL (0) = #0x3\n"},
    };
    // Ten instructions, just enough for a single discard before them to get a budget of 1.
    const std::string tail = "ADD r0, r0, r0; ADD r0, r0, r0; ADD r0, r0, r0; ADD r0, r0, r0; ADD r0, r0, r0; "
                             "ADD r0, r0, r0; ADD r0, r0, r0; ADD r0, r0, r0; ADD r0, r0, r0; ADD r0, r0, r0";
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.width);
        SPixelBench bench(test.width);
        bench.shader->DeclareOutput(0, SHADER_USAGE::PRIMARY_COLOR, 0, SHADER_MASK::XYZW);
        ASSERT_TRUE(bench.shader->FinalizeDeclarations().Succeeded());
        // The plan is made over a longer program than the one translated, so the discard earns its
        // early out while the block holds nothing but the discard's own code.
        CRefPtr<CShaderInstructionList> plan = TARN::Test::Assemble("DISCARD_IF.nz r2.x; " + tail);
        ASSERT_TRUE(bench.layer->PlanDiscardEarlyOut(*plan).Succeeded());
        // Planning has already set this flag; it is cleared here so that the check after
        // translation shows that emitting the early out sets it as well.
        bench.shader->GetProgramData().hasPixelEarlyOut = false;
        EXPECT_EQ(bench.Translate("DISCARD_IF.nz r2.x"), std::vector<uint32_t>{g_cOk});
        EXPECT_EQ(PrintInstructions(bench.block), test.ir);
        EXPECT_FALSE(bench.layer->IsEarlyOutPending());
        EXPECT_TRUE(bench.shader->GetProgramData().hasPixelEarlyOut);
        // The printed text doesn't show whether a predicate covers the group, so the IF is looked
        // up in the block and asked directly.
        const CIRLoopInstruction* branch = nullptr;
        for (const CIRInstruction& instruction : bench.block)
            if (instruction.Opcode() == IR_OPCODE::IF)
                branch = static_cast<const CIRLoopInstruction*>(&instruction);
        // Has to stop the test on failure, since the next line reads through the pointer.
        ASSERT_TRUE(branch);
        // The branch must depend on all lanes together. With seven of eight lanes dead and one
        // alive it isn't taken; decided lane by lane, it would run the write that ends the thread
        // while a pixel is still live.
        EXPECT_TRUE(branch->HasGroupPredicate());
    }
}

} // namespace
} // namespace TARN
