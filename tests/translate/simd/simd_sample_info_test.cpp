/*
 * Translates the IL instructions that ask a resource for its sample count and holds the printed IR
 * against the full expected sequence at 8, 16 and 32 lanes. A case gets a bench of its own, has a
 * pixel shader attached to the bench's stage layer, is assembled from IL text and translated as
 * instruction 0 of its list; then the printed block and the sampler message group are compared.
 * The shader has to be attached before the translation, and the second test pins the error for
 * when it is not. Register numbers are part of the text, so a change in the order of allocation
 * changes the expected strings.
 */
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/ir/ir_printer.h"
#include "tests/translate/simd/simd_loom_bench.h"

#include "compiler/shader/stages/pixel_shader.h"

namespace TARN
{
namespace
{

using TARN::Test::CCommonChannels;
using TARN::Test::SLoomBench;

using CInfoBench = SLoomBench<CCommonChannels<CSimdTranslatorLoomA>>;

// One message for each instance into its response block, split into the source-channel registers of operand 0; the count
// (x) replaced by 2 where the pattern code (w) is 4 or more (the target numbers its patterns one higher); then the
// conversion, the zeroed channels that a written channel reads, and the swizzle through fresh registers, so that no channel
// reads one that an earlier move overwrote.
TEST(SimdSampleInfo, CountsConvertsZeroesAndSwizzlesAtEachWidth)
{
    // One IL line at one program width. The same line comes back at three widths, so a failure is
    // traced by both.
    struct SCase
    {
        const char* il;
        uint32_t width;
        // The whole printed block, one instruction a line. A suffix such as :x2 is the number of
        // registers that an operand spans, and g2 marks the instructions of the second instance,
        // which the cases of width 32 have.
        const char* ir;
    };
    // In the cases of r0.xz with t0.yxxw, x takes the zeroed y and z takes the count. At 8 lanes
    // r14 = r12 and r15 = r11 are both read before r11 is written; copying r11 = r12 at once would
    // leave z with the zero instead of the count. Channel y is zeroed there although it is not
    // written, because x reads it, while w, which no written channel reads, gets no zero. The F32
    // cases write x alone, so they have no zeroed channel and a U32_TO_F32 where the U32 cases
    // have a COPY.
    const SCase cases[] = {
        {"SAMPLE_COUNT_U32 r0, t0", 8,
         "SAMPLE_COUNT (8) r0:x4 r0 = r1.0\nSPLIT (8) r3 r5 r7 r9 = r0:x4\nCMP_I32 (8) f10 = r9 #0x4\n"
         "MOV (8) r3 = #0x2 f10\nCOPY (8) r11 = r3\nCOPY (8) r12 = r13\nMOV (8) r12 = #0\nCOPY (8) r14 = r15\n"
         "MOV (8) r14 = #0\nCOPY (8) r16 = r17\nMOV (8) r16 = #0\nCOPY (8) r18 = r11\nCOPY (8) r19 = r12\n"
         "COPY (8) r20 = r14\nCOPY (8) r21 = r16\nCOPY (8) r11 = r18\nCOPY (8) r12 = r19\nCOPY (8) r14 = r20\n"
         "COPY (8) r16 = r21\n"},
        {"SAMPLE_COUNT_U32 r0, t0", 16,
         "SAMPLE_COUNT (16) r0:x8 r0 = r1.0\nSPLIT (16) r3:x2 r5:x2 r7:x2 r9:x2 = r0:x8\n"
         "CMP_I32 (16) f10 = r9:x2 #0x4\nMOV (16) r3:x2 = #0x2 f10\nCOPY (16) r11:x2 = r3:x2\n"
         "COPY (16) r12:x2 = r13:x2\nMOV (16) r12:x2 = #0\nCOPY (16) r14:x2 = r15:x2\nMOV (16) r14:x2 = #0\n"
         "COPY (16) r16:x2 = r17:x2\nMOV (16) r16:x2 = #0\nCOPY (16) r18:x2 = r11:x2\n"
         "COPY (16) r19:x2 = r12:x2\nCOPY (16) r20:x2 = r14:x2\nCOPY (16) r21:x2 = r16:x2\n"
         "COPY (16) r11:x2 = r18:x2\nCOPY (16) r12:x2 = r19:x2\nCOPY (16) r14:x2 = r20:x2\n"
         "COPY (16) r16:x2 = r21:x2\n"},
        {"SAMPLE_COUNT_U32 r0, t0", 32,
         "SAMPLE_COUNT (16) r0:x8 r0 = r1.0\nSAMPLE_COUNT (16) g2 r2:x8 r0 = r1.0\n"
         "SPLIT (16) r4:x2 r6:x2 r8:x2 r10:x2 = r0:x8\nSPLIT (16) g2 r12:x2 r14:x2 r16:x2 r18:x2 = r2:x8\n"
         "CMP_I32 (16) f19 = r10:x2 #0x4\nCMP_I32 (16) g2 f20 = r18:x2 #0x4\nMOV (16) r4:x2 = #0x2 f19\n"
         "MOV (16) g2 r12:x2 = #0x2 f20\nCOPY (16) r21:x2 = r4:x2\nCOPY (16) g2 r22:x2 = r12:x2\n"
         "COPY (16) r23:x2 = r24:x2\nCOPY (16) g2 r25:x2 = r26:x2\nMOV (16) r23:x2 = #0\n"
         "MOV (16) g2 r25:x2 = #0\nCOPY (16) r27:x2 = r28:x2\nCOPY (16) g2 r29:x2 = r30:x2\n"
         "MOV (16) r27:x2 = #0\nMOV (16) g2 r29:x2 = #0\nCOPY (16) r31:x2 = r32:x2\n"
         "COPY (16) g2 r33:x2 = r34:x2\nMOV (16) r31:x2 = #0\nMOV (16) g2 r33:x2 = #0\n"
         "COPY (16) r35:x2 = r21:x2\nCOPY (16) r36:x2 = r23:x2\nCOPY (16) r37:x2 = r27:x2\n"
         "COPY (16) r38:x2 = r31:x2\nCOPY (16) r21:x2 = r35:x2\nCOPY (16) r23:x2 = r36:x2\n"
         "COPY (16) r27:x2 = r37:x2\nCOPY (16) r31:x2 = r38:x2\nCOPY (16) g2 r39:x2 = r22:x2\n"
         "COPY (16) g2 r40:x2 = r25:x2\nCOPY (16) g2 r41:x2 = r29:x2\nCOPY (16) g2 r42:x2 = r33:x2\n"
         "COPY (16) g2 r22:x2 = r39:x2\nCOPY (16) g2 r25:x2 = r40:x2\nCOPY (16) g2 r29:x2 = r41:x2\n"
         "COPY (16) g2 r33:x2 = r42:x2\n"},
        {"SAMPLE_COUNT_F32 r0.x, t0", 8,
         "SAMPLE_COUNT (8) r0:x4 r0 = r1.0\nSPLIT (8) r3 r5 r7 r9 = r0:x4\nCMP_I32 (8) f10 = r9 #0x4\n"
         "MOV (8) r3 = #0x2 f10\nU32_TO_F32 (8) r11 = r3\nCOPY (8) r12 = r11\nCOPY (8) r11 = r12\n"},
        {"SAMPLE_COUNT_F32 r0.x, t0", 16,
         "SAMPLE_COUNT (16) r0:x8 r0 = r1.0\nSPLIT (16) r3:x2 r5:x2 r7:x2 r9:x2 = r0:x8\n"
         "CMP_I32 (16) f10 = r9:x2 #0x4\nMOV (16) r3:x2 = #0x2 f10\nU32_TO_F32 (16) r11:x2 = r3:x2\n"
         "COPY (16) r12:x2 = r11:x2\nCOPY (16) r11:x2 = r12:x2\n"},
        {"SAMPLE_COUNT_F32 r0.x, t0", 32,
         "SAMPLE_COUNT (16) r0:x8 r0 = r1.0\nSAMPLE_COUNT (16) g2 r2:x8 r0 = r1.0\n"
         "SPLIT (16) r4:x2 r6:x2 r8:x2 r10:x2 = r0:x8\nSPLIT (16) g2 r12:x2 r14:x2 r16:x2 r18:x2 = r2:x8\n"
         "CMP_I32 (16) f19 = r10:x2 #0x4\nCMP_I32 (16) g2 f20 = r18:x2 #0x4\nMOV (16) r4:x2 = #0x2 f19\n"
         "MOV (16) g2 r12:x2 = #0x2 f20\nU32_TO_F32 (16) r21:x2 = r4:x2\nU32_TO_F32 (16) g2 r22:x2 = r12:x2\n"
         "COPY (16) r23:x2 = r21:x2\nCOPY (16) r21:x2 = r23:x2\nCOPY (16) g2 r24:x2 = r22:x2\n"
         "COPY (16) g2 r22:x2 = r24:x2\n"},
        {"SAMPLE_COUNT_U32 r0.xz, t0.yxxw", 8,
         "SAMPLE_COUNT (8) r0:x4 r0 = r1.0\nSPLIT (8) r3 r5 r7 r9 = r0:x4\nCMP_I32 (8) f10 = r9 #0x4\n"
         "MOV (8) r3 = #0x2 f10\nCOPY (8) r11 = r3\nCOPY (8) r12 = r13\nMOV (8) r12 = #0\nCOPY (8) r14 = r12\n"
         "COPY (8) r15 = r11\nCOPY (8) r11 = r14\nCOPY (8) r16 = r15\n"},
        {"SAMPLE_COUNT_U32 r0.xz, t0.yxxw", 16,
         "SAMPLE_COUNT (16) r0:x8 r0 = r1.0\nSPLIT (16) r3:x2 r5:x2 r7:x2 r9:x2 = r0:x8\n"
         "CMP_I32 (16) f10 = r9:x2 #0x4\nMOV (16) r3:x2 = #0x2 f10\nCOPY (16) r11:x2 = r3:x2\n"
         "COPY (16) r12:x2 = r13:x2\nMOV (16) r12:x2 = #0\nCOPY (16) r14:x2 = r12:x2\n"
         "COPY (16) r15:x2 = r11:x2\nCOPY (16) r11:x2 = r14:x2\nCOPY (16) r16:x2 = r15:x2\n"},
        {"SAMPLE_COUNT_U32 r0.xz, t0.yxxw", 32,
         "SAMPLE_COUNT (16) r0:x8 r0 = r1.0\nSAMPLE_COUNT (16) g2 r2:x8 r0 = r1.0\n"
         "SPLIT (16) r4:x2 r6:x2 r8:x2 r10:x2 = r0:x8\nSPLIT (16) g2 r12:x2 r14:x2 r16:x2 r18:x2 = r2:x8\n"
         "CMP_I32 (16) f19 = r10:x2 #0x4\nCMP_I32 (16) g2 f20 = r18:x2 #0x4\nMOV (16) r4:x2 = #0x2 f19\n"
         "MOV (16) g2 r12:x2 = #0x2 f20\nCOPY (16) r21:x2 = r4:x2\nCOPY (16) g2 r22:x2 = r12:x2\n"
         "COPY (16) r23:x2 = r24:x2\nCOPY (16) g2 r25:x2 = r26:x2\nMOV (16) r23:x2 = #0\n"
         "MOV (16) g2 r25:x2 = #0\nCOPY (16) r27:x2 = r23:x2\nCOPY (16) r28:x2 = r21:x2\n"
         "COPY (16) r21:x2 = r27:x2\nCOPY (16) r29:x2 = r28:x2\nCOPY (16) g2 r30:x2 = r25:x2\n"
         "COPY (16) g2 r31:x2 = r22:x2\nCOPY (16) g2 r22:x2 = r30:x2\nCOPY (16) g2 r32:x2 = r31:x2\n"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(testing::Message() << test.il << " at width " << test.width);
        // With a bench for each case the register numbers and the message group start over, which
        // the literal numbers in the text and the group checked below rely on.
        CInfoBench bench(test.width);
        // The stage layer is handed a bare pointer, so this reference has to stay in scope until
        // the translation is done.
        CRefPtr<CPixelShader> shader = MakeTestShader<CPixelShader>(bench.target);
        bench.stage.shader = shader.Get();
        CRefPtr<CShaderInstructionList> list = TARN::Test::Assemble(test.il);
        // A failed translation ends the test here and the cases after it do not run, whereas a
        // wrong text below lets the loop go on.
        ASSERT_TRUE(bench.simd.TranslateInstruction(0, *list, bench.block).Succeeded());
        EXPECT_EQ(PrintInstructions(bench.block), test.ir);
        // The messages of one instruction share a group number; the next instruction gets the next one.
        EXPECT_EQ(bench.simd.GetSamplerMessageGroup(), 2u);
    }
}

TEST(SimdSampleInfo, NeedsAShaderToResolveTheResource)
{
    // No shader is attached to the stage before the translation, which is the one step that
    // differs from the loop above.
    CInfoBench bench(8);
    CRefPtr<CShaderInstructionList> list = TARN::Test::Assemble("SAMPLE_COUNT_U32 r0, t0");
    EXPECT_EQ(bench.simd.TranslateInstruction(0, *list, bench.block).word, ErrorCode::ERROR_FLAG);
    // The error comes before the first instruction is appended, so the refused instruction leaves
    // no part of its sequence behind in the block.
    EXPECT_TRUE(bench.block.IsEmpty());
}

} // namespace
} // namespace TARN
