// The sample, gather and load handler of the LoomA SIMD path at each program width: the operands that each form loads
// into the payload, the coordinate rewrites (projection, cube normalisation), where the response goes, and the
// post-processing; then the sampler questions of the stage, planar resources and the return conversion.
#include "ir/kinds/sampler/sampler_instruction.h"
#include "tests/translate/simd/loom_a/alu_bench.h"
#include "tests/translate/simd/simd_sample_bench.h"
#include "translate/simd/loom_c/simd_translator_loom_c.h"

namespace TARN
{
namespace
{

using TARN::Test::SSamplingBench;

// Picks the sampler messages out of a translated block, in block order. The third test relies on
// that order: index 0 is the first instance's message, and for a planar resource the index equal
// to the instance count is where the second plane starts. The pointers refer to instructions held
// by the block and own nothing, so callers collect them again after each Translate. The downcast
// rests on IsSamplerMessage having returned true. A block without messages gives an empty vector,
// which callers catch with an ASSERT on the size before they index it.
std::vector<const CIRSamplerInstruction*> Messages(const CIRInstructionList& block)
{
    std::vector<const CIRSamplerInstruction*> found;
    for (const CIRInstruction& instruction : block)
        if (instruction.IsSamplerMessage())
            found.push_back(static_cast<const CIRSamplerInstruction*>(&instruction));
    return found;
}

// Resource 0 is 2D, 1 a 2D array and 2 a cube. Reading the rows: the loads of the operands come first (the extra operands,
// then the four coordinates), then the rewrites, the message with its payload after "=" (coordinates, then reference,
// bias or level, the header last), the split of the response, and the moves that the swizzle, the mask or saturation
// need. The projection multiplies x and y by 1/w; a cube is divided by its largest component instead, and only its
// reference by w.
TEST(SimdSample, EachFormSendsItsOperandsAndPostProcessesTheResponseAtEachWidth)
{
    // One instruction translated at one width, with its complete listing. The whole string is
    // compared, register numbers included, so one more temporary or a load moved up changes a row
    // even where the result computes the same values.
    struct SCase
    {
        // A swizzle stands on the resource and a write mask on the destination. With the identity
        // swizzle, a full mask and no saturation, SPLIT writes straight into the destination
        // registers. Otherwise it writes temporaries and one move per written channel follows: for
        // t0.wzyx at width 8 the split gives r14 to r17, and destination x (r9) is copied from
        // r17. A mask doesn't shorten the response: r0.xy still receives four channels and copies
        // two.
        const char* il;
        // A 32-bit value takes one register at 8 lanes and a pair, shown as :x2, at 16. A program
        // of 32 lanes is emitted as two instances of 16, with the second one's instructions marked
        // g2 and using registers of its own for the operands. So a 32-wide row holds two messages,
        // and its loads alternate between the instances.
        uint32_t width;
        // The count on the second operand of a message is its parameters times the registers per
        // value, plus one for the header: two coordinates give 2*1+1 = 3 at width 8 and 2*2+1 = 5
        // at 16, and the five parameters of the gather with offsets and reference give 6 and 11.
        // With .status the response has one more register behind the channels, copied out by byte
        // offset: 4 registers of 32 bytes are 0x80 at width 8, and 8 of them are 0x100 at 16.
        const char* ir;
    };
    // Each form is listed at 8, 16 and 32 lanes. In the cube projections, scaling a direction by a
    // positive number leaves it pointing the same way, so the coordinates don't need 1/w; dividing
    // by the largest magnitude is enough. The sign of w still matters, which is why w is compared
    // with 0 and the three coordinates are negated under the resulting flag. The reference is a
    // plain value, not a direction, so it does need the real 1/w, computed separately after that.
    // QUERY_LOD overwrites the last two channels with 0 after the split.
    const SCase cases[] = {
        {"SAMPLE r0, v1, t0, s0", 8,
         "COPY (8) r1 = r2\nCOPY (8) r3 = r4\nCOPY (8) r5 = r6\nCOPY (8) r7 = r8\n"
         "SAMPLE (8) r13:x4 r0:x3 = r1 r3 r0\nSPLIT (8) r9 r10 r11 r12 = r13:x4\n"},
        {"SAMPLE r0, v1, t0, s0", 16,
         "COPY (16) r2:x2 = r4:x2\nCOPY (16) r6:x2 = r8:x2\nCOPY (16) r10:x2 = r12:x2\n"
         "COPY (16) r14:x2 = r16:x2\nSAMPLE (16) r21:x8 r0:x5 = r2:x2 r6:x2 r0\n"
         "SPLIT (16) r17:x2 r18:x2 r19:x2 r20:x2 = r21:x8\n"},
        {"SAMPLE r0, v1, t0, s0", 32,
         "COPY (16) r2:x2 = r4:x2\nCOPY (16) g2 r6:x2 = r8:x2\nCOPY (16) r10:x2 = r12:x2\n"
         "COPY (16) g2 r14:x2 = r16:x2\nCOPY (16) r18:x2 = r20:x2\nCOPY (16) g2 r22:x2 = r24:x2\n"
         "COPY (16) r26:x2 = r28:x2\nCOPY (16) g2 r30:x2 = r32:x2\n"
         "SAMPLE (16) r41:x8 r0:x5 = r2:x2 r10:x2 r0\nSPLIT (16) r33:x2 r35:x2 r37:x2 r39:x2 = r41:x8\n"
         "SAMPLE (16) g2 r41:x8 r0:x5 = r6:x2 r14:x2 r0\nSPLIT (16) g2 r34:x2 r36:x2 r38:x2 r40:x2 = r41:x8\n"},
        {"SAMPLE r0, v1, t0.wzyx, s0", 8,
         "COPY (8) r1 = r2\nCOPY (8) r3 = r4\nCOPY (8) r5 = r6\nCOPY (8) r7 = r8\n"
         "SAMPLE (8) r13:x4 r0:x3 = r1 r3 r0\nSPLIT (8) r14 r15 r16 r17 = r13:x4\nCOPY (8) r9 = r17\n"
         "COPY (8) r10 = r16\nCOPY (8) r11 = r15\nCOPY (8) r12 = r14\n"},
        {"SAMPLE r0, v1, t0.wzyx, s0", 16,
         "COPY (16) r2:x2 = r4:x2\nCOPY (16) r6:x2 = r8:x2\nCOPY (16) r10:x2 = r12:x2\n"
         "COPY (16) r14:x2 = r16:x2\nSAMPLE (16) r21:x8 r0:x5 = r2:x2 r6:x2 r0\n"
         "SPLIT (16) r22:x2 r23:x2 r24:x2 r25:x2 = r21:x8\nCOPY (16) r17:x2 = r25:x2\n"
         "COPY (16) r18:x2 = r24:x2\nCOPY (16) r19:x2 = r23:x2\nCOPY (16) r20:x2 = r22:x2\n"},
        {"SAMPLE r0, v1, t0.wzyx, s0", 32,
         "COPY (16) r2:x2 = r4:x2\nCOPY (16) g2 r6:x2 = r8:x2\nCOPY (16) r10:x2 = r12:x2\n"
         "COPY (16) g2 r14:x2 = r16:x2\nCOPY (16) r18:x2 = r20:x2\nCOPY (16) g2 r22:x2 = r24:x2\n"
         "COPY (16) r26:x2 = r28:x2\nCOPY (16) g2 r30:x2 = r32:x2\n"
         "SAMPLE (16) r41:x8 r0:x5 = r2:x2 r10:x2 r0\nSPLIT (16) r42:x2 r43:x2 r44:x2 r45:x2 = r41:x8\n"
         "SAMPLE (16) g2 r41:x8 r0:x5 = r6:x2 r14:x2 r0\nSPLIT (16) g2 r46:x2 r47:x2 r48:x2 r49:x2 = r41:x8\n"
         "COPY (16) r33:x2 = r45:x2\nCOPY (16) r35:x2 = r44:x2\nCOPY (16) r37:x2 = r43:x2\n"
         "COPY (16) r39:x2 = r42:x2\nCOPY (16) g2 r34:x2 = r49:x2\nCOPY (16) g2 r36:x2 = r48:x2\n"
         "COPY (16) g2 r38:x2 = r47:x2\nCOPY (16) g2 r40:x2 = r46:x2\n"},
        {"SAMPLE_BIAS r0.xy, v1, t0, s0, v2.y", 8,
         "COPY (8) r1 = r2\nCOPY (8) r3 = r4\nCOPY (8) r5 = r6\nCOPY (8) r7 = r8\nCOPY (8) r9 = r10\n"
         "SAMPLE_BIAS (8) r15:x4 r0:x4 = r3 r5 r1 r0\nSPLIT (8) r16 r17 r18 r19 = r15:x4\nCOPY (8) r11 = r16\n"
         "COPY (8) r12 = r17\n"},
        {"SAMPLE_BIAS r0.xy, v1, t0, s0, v2.y", 16,
         "COPY (16) r2:x2 = r4:x2\nCOPY (16) r6:x2 = r8:x2\nCOPY (16) r10:x2 = r12:x2\n"
         "COPY (16) r14:x2 = r16:x2\nCOPY (16) r18:x2 = r20:x2\n"
         "SAMPLE_BIAS (16) r25:x8 r0:x7 = r6:x2 r10:x2 r2:x2 r0\n"
         "SPLIT (16) r26:x2 r27:x2 r28:x2 r29:x2 = r25:x8\nCOPY (16) r21:x2 = r26:x2\n"
         "COPY (16) r22:x2 = r27:x2\n"},
        {"SAMPLE_BIAS r0.xy, v1, t0, s0, v2.y", 32,
         "COPY (16) r2:x2 = r4:x2\nCOPY (16) g2 r6:x2 = r8:x2\nCOPY (16) r10:x2 = r12:x2\n"
         "COPY (16) g2 r14:x2 = r16:x2\nCOPY (16) r18:x2 = r20:x2\nCOPY (16) g2 r22:x2 = r24:x2\n"
         "COPY (16) r26:x2 = r28:x2\nCOPY (16) g2 r30:x2 = r32:x2\nCOPY (16) r34:x2 = r36:x2\n"
         "COPY (16) g2 r38:x2 = r40:x2\nSAMPLE_BIAS (16) r49:x8 r0:x7 = r10:x2 r18:x2 r2:x2 r0\n"
         "SPLIT (16) r50:x2 r51:x2 r52:x2 r53:x2 = r49:x8\n"
         "SAMPLE_BIAS (16) g2 r49:x8 r0:x7 = r14:x2 r22:x2 r6:x2 r0\n"
         "SPLIT (16) g2 r54:x2 r55:x2 r56:x2 r57:x2 = r49:x8\nCOPY (16) r41:x2 = r50:x2\n"
         "COPY (16) r43:x2 = r51:x2\nCOPY (16) g2 r42:x2 = r54:x2\nCOPY (16) g2 r44:x2 = r55:x2\n"},
        {"LOAD_TEXEL r0, v1, t0", 8,
         "COPY (8) r1 = r2\nCOPY (8) r3 = r4\nCOPY (8) r5 = r6\nCOPY (8) r7 = r8\nCOPY (8) r1 = r2\n"
         "LOAD_TEXEL (8) r13:x4 r0:x4 = r3 r5 r1 r0\nSPLIT (8) r9 r10 r11 r12 = r13:x4\n"},
        {"LOAD_TEXEL r0, v1, t0", 16,
         "COPY (16) r2:x2 = r4:x2\nCOPY (16) r6:x2 = r8:x2\nCOPY (16) r10:x2 = r12:x2\n"
         "COPY (16) r14:x2 = r16:x2\nCOPY (16) r2:x2 = r4:x2\n"
         "LOAD_TEXEL (16) r21:x8 r0:x7 = r6:x2 r10:x2 r2:x2 r0\n"
         "SPLIT (16) r17:x2 r18:x2 r19:x2 r20:x2 = r21:x8\n"},
        {"LOAD_TEXEL r0, v1, t0", 32,
         "COPY (16) r2:x2 = r4:x2\nCOPY (16) g2 r6:x2 = r8:x2\nCOPY (16) r10:x2 = r12:x2\n"
         "COPY (16) g2 r14:x2 = r16:x2\nCOPY (16) r18:x2 = r20:x2\nCOPY (16) g2 r22:x2 = r24:x2\n"
         "COPY (16) r26:x2 = r28:x2\nCOPY (16) g2 r30:x2 = r32:x2\nCOPY (16) r2:x2 = r4:x2\n"
         "COPY (16) g2 r6:x2 = r8:x2\nLOAD_TEXEL (16) r41:x8 r0:x7 = r10:x2 r18:x2 r2:x2 r0\n"
         "SPLIT (16) r33:x2 r35:x2 r37:x2 r39:x2 = r41:x8\n"
         "LOAD_TEXEL (16) g2 r41:x8 r0:x7 = r14:x2 r22:x2 r6:x2 r0\n"
         "SPLIT (16) g2 r34:x2 r36:x2 r38:x2 r40:x2 = r41:x8\n"},
        {"SAMPLE_PROJ r0, v1, t1, s0", 8,
         "COPY (8) r1 = r2\nCOPY (8) r3 = r4\nCOPY (8) r5 = r6\nCOPY (8) r7 = r8\nCOPY (8) r1 = r2\n"
         "RCP_F32 (8) r13 = r1\nMUL_F32 (8) r14 = r3 r13\nMUL_F32 (8) r15 = r5 r13\nCOPY (8) r16 = r7\n"
         "SAMPLE (8) r18:x4 r0:x4 = r14 r15 r16 r0\nSPLIT (8) r9 r10 r11 r12 = r18:x4\n"},
        {"SAMPLE_PROJ r0, v1, t1, s0", 16,
         "COPY (16) r2:x2 = r4:x2\nCOPY (16) r6:x2 = r8:x2\nCOPY (16) r10:x2 = r12:x2\n"
         "COPY (16) r14:x2 = r16:x2\nCOPY (16) r2:x2 = r4:x2\nRCP_F32 (16) r21:x2 = r2:x2\n"
         "MUL_F32 (16) r22:x2 = r6:x2 r21:x2\nMUL_F32 (16) r23:x2 = r10:x2 r21:x2\nCOPY (16) r24:x2 = r14:x2\n"
         "SAMPLE (16) r26:x8 r0:x7 = r22:x2 r23:x2 r24:x2 r0\n"
         "SPLIT (16) r17:x2 r18:x2 r19:x2 r20:x2 = r26:x8\n"},
        {"SAMPLE_PROJ r0, v1, t1, s0", 32,
         "COPY (16) r2:x2 = r4:x2\nCOPY (16) g2 r6:x2 = r8:x2\nCOPY (16) r10:x2 = r12:x2\n"
         "COPY (16) g2 r14:x2 = r16:x2\nCOPY (16) r18:x2 = r20:x2\nCOPY (16) g2 r22:x2 = r24:x2\n"
         "COPY (16) r26:x2 = r28:x2\nCOPY (16) g2 r30:x2 = r32:x2\nCOPY (16) r2:x2 = r4:x2\n"
         "COPY (16) g2 r6:x2 = r8:x2\nRCP_F32 (16) r41:x2 = r2:x2\nRCP_F32 (16) g2 r42:x2 = r6:x2\n"
         "MUL_F32 (16) r43:x2 = r10:x2 r41:x2\nMUL_F32 (16) r44:x2 = r18:x2 r41:x2\n"
         "MUL_F32 (16) g2 r47:x2 = r14:x2 r42:x2\nMUL_F32 (16) g2 r48:x2 = r22:x2 r42:x2\n"
         "COPY (16) r45:x2 = r26:x2\nCOPY (16) g2 r49:x2 = r30:x2\n"
         "SAMPLE (16) r51:x8 r0:x7 = r43:x2 r44:x2 r45:x2 r0\n"
         "SPLIT (16) r33:x2 r35:x2 r37:x2 r39:x2 = r51:x8\n"
         "SAMPLE (16) g2 r51:x8 r0:x7 = r47:x2 r48:x2 r49:x2 r0\n"
         "SPLIT (16) g2 r34:x2 r36:x2 r38:x2 r40:x2 = r51:x8\n"},
        {"SAMPLE_PROJ r0, v1, t2, s0", 8,
         "COPY (8) r1 = r2\nCOPY (8) r3 = r4\nCOPY (8) r5 = r6\nCOPY (8) r7 = r8\nCOPY (8) r1 = r2\n"
         "MAX_F32 (8) r13 = |r3| |r5|\nMAX_F32 (8) r13 = r13 |r7|\nRCP_F32 (8) r13 = r13\n"
         "MUL_F32 (8) r14 = r3 r13\nMUL_F32 (8) r15 = r5 r13\nMUL_F32 (8) r16 = r7 r13\nCOPY (8) r17 = r1\n"
         "CMP_F32 (8) r19 f18 = r1 #0\nMOV (8) r14 = -r14 f18\nMOV (8) r15 = -r15 f18\n"
         "MOV (8) r16 = -r16 f18\nSAMPLE (8) r23:x4 r0:x4 = r14 r15 r16 r0\n"
         "SPLIT (8) r9 r10 r11 r12 = r23:x4\n"},
        {"SAMPLE_PROJ r0, v1, t2, s0", 16,
         "COPY (16) r2:x2 = r4:x2\nCOPY (16) r6:x2 = r8:x2\nCOPY (16) r10:x2 = r12:x2\n"
         "COPY (16) r14:x2 = r16:x2\nCOPY (16) r2:x2 = r4:x2\nMAX_F32 (16) r21:x2 = |r6|:x2 |r10|:x2\n"
         "MAX_F32 (16) r21:x2 = r21:x2 |r14|:x2\nRCP_F32 (16) r21:x2 = r21:x2\n"
         "MUL_F32 (16) r22:x2 = r6:x2 r21:x2\nMUL_F32 (16) r23:x2 = r10:x2 r21:x2\n"
         "MUL_F32 (16) r24:x2 = r14:x2 r21:x2\nCOPY (16) r25:x2 = r2:x2\nCMP_F32 (16) r27:x2 f26 = r2:x2 #0\n"
         "MOV (16) r22:x2 = -r22:x2 f26\nMOV (16) r23:x2 = -r23:x2 f26\nMOV (16) r24:x2 = -r24:x2 f26\n"
         "SAMPLE (16) r35:x8 r0:x7 = r22:x2 r23:x2 r24:x2 r0\n"
         "SPLIT (16) r17:x2 r18:x2 r19:x2 r20:x2 = r35:x8\n"},
        {"SAMPLE_PROJ r0, v1, t2, s0", 32,
         "COPY (16) r2:x2 = r4:x2\nCOPY (16) g2 r6:x2 = r8:x2\nCOPY (16) r10:x2 = r12:x2\n"
         "COPY (16) g2 r14:x2 = r16:x2\nCOPY (16) r18:x2 = r20:x2\nCOPY (16) g2 r22:x2 = r24:x2\n"
         "COPY (16) r26:x2 = r28:x2\nCOPY (16) g2 r30:x2 = r32:x2\nCOPY (16) r2:x2 = r4:x2\n"
         "COPY (16) g2 r6:x2 = r8:x2\nMAX_F32 (16) r41:x2 = |r10|:x2 |r18|:x2\n"
         "MAX_F32 (16) g2 r42:x2 = |r14|:x2 |r22|:x2\nMAX_F32 (16) r41:x2 = r41:x2 |r26|:x2\n"
         "MAX_F32 (16) g2 r42:x2 = r42:x2 |r30|:x2\nRCP_F32 (16) r41:x2 = r41:x2\n"
         "RCP_F32 (16) g2 r42:x2 = r42:x2\nMUL_F32 (16) r43:x2 = r10:x2 r41:x2\n"
         "MUL_F32 (16) r44:x2 = r18:x2 r41:x2\nMUL_F32 (16) r45:x2 = r26:x2 r41:x2\n"
         "MUL_F32 (16) g2 r47:x2 = r14:x2 r42:x2\nMUL_F32 (16) g2 r48:x2 = r22:x2 r42:x2\n"
         "MUL_F32 (16) g2 r49:x2 = r30:x2 r42:x2\nCOPY (16) r46:x2 = r2:x2\nCOPY (16) g2 r50:x2 = r6:x2\n"
         "CMP_F32 (16) r53:x2 f51 = r2:x2 #0\nCMP_F32 (16) g2 r71:x2 f52 = r6:x2 #0\n"
         "MOV (16) r43:x2 = -r43:x2 f51\nMOV (16) r44:x2 = -r44:x2 f51\nMOV (16) r45:x2 = -r45:x2 f51\n"
         "MOV (16) g2 r47:x2 = -r47:x2 f52\nMOV (16) g2 r48:x2 = -r48:x2 f52\n"
         "MOV (16) g2 r49:x2 = -r49:x2 f52\nSAMPLE (16) r85:x8 r0:x7 = r43:x2 r44:x2 r45:x2 r0\n"
         "SPLIT (16) r33:x2 r35:x2 r37:x2 r39:x2 = r85:x8\n"
         "SAMPLE (16) g2 r85:x8 r0:x7 = r47:x2 r48:x2 r49:x2 r0\n"
         "SPLIT (16) g2 r34:x2 r36:x2 r38:x2 r40:x2 = r85:x8\n"},
        {"SAMPLE_PROJ_CMP r0, v1, t2, s0, v2.x", 8,
         "COPY (8) r1 = r2\nCOPY (8) r3 = r4\nCOPY (8) r5 = r6\nCOPY (8) r7 = r8\nCOPY (8) r9 = r10\n"
         "COPY (8) r3 = r4\nMAX_F32 (8) r15 = |r5| |r7|\nMAX_F32 (8) r15 = r15 |r9|\nRCP_F32 (8) r15 = r15\n"
         "MUL_F32 (8) r16 = r5 r15\nMUL_F32 (8) r17 = r7 r15\nMUL_F32 (8) r18 = r9 r15\nCOPY (8) r19 = r3\n"
         "CMP_F32 (8) r21 f20 = r3 #0\nMOV (8) r16 = -r16 f20\nMOV (8) r17 = -r17 f20\n"
         "MOV (8) r18 = -r18 f20\nRCP_F32 (8) r25 = r3\nMUL_F32 (8) r26 = r1 r25\n"
         "SAMPLE_CMP (8) r27:x4 r0:x5 = r16 r17 r18 r26 r0\nSPLIT (8) r11 r12 r13 r14 = r27:x4\n"},
        {"SAMPLE_PROJ_CMP r0, v1, t2, s0, v2.x", 16,
         "COPY (16) r2:x2 = r4:x2\nCOPY (16) r6:x2 = r8:x2\nCOPY (16) r10:x2 = r12:x2\n"
         "COPY (16) r14:x2 = r16:x2\nCOPY (16) r18:x2 = r20:x2\nCOPY (16) r6:x2 = r8:x2\n"
         "MAX_F32 (16) r25:x2 = |r10|:x2 |r14|:x2\nMAX_F32 (16) r25:x2 = r25:x2 |r18|:x2\n"
         "RCP_F32 (16) r25:x2 = r25:x2\nMUL_F32 (16) r26:x2 = r10:x2 r25:x2\n"
         "MUL_F32 (16) r27:x2 = r14:x2 r25:x2\nMUL_F32 (16) r28:x2 = r18:x2 r25:x2\nCOPY (16) r29:x2 = r6:x2\n"
         "CMP_F32 (16) r31:x2 f30 = r6:x2 #0\nMOV (16) r26:x2 = -r26:x2 f30\nMOV (16) r27:x2 = -r27:x2 f30\n"
         "MOV (16) r28:x2 = -r28:x2 f30\nRCP_F32 (16) r39:x2 = r6:x2\nMUL_F32 (16) r40:x2 = r2:x2 r39:x2\n"
         "SAMPLE_CMP (16) r41:x8 r0:x9 = r26:x2 r27:x2 r28:x2 r40:x2 r0\n"
         "SPLIT (16) r21:x2 r22:x2 r23:x2 r24:x2 = r41:x8\n"},
        {"SAMPLE_PROJ_CMP r0, v1, t2, s0, v2.x", 32,
         "COPY (16) r2:x2 = r4:x2\nCOPY (16) g2 r6:x2 = r8:x2\nCOPY (16) r10:x2 = r12:x2\n"
         "COPY (16) g2 r14:x2 = r16:x2\nCOPY (16) r18:x2 = r20:x2\nCOPY (16) g2 r22:x2 = r24:x2\n"
         "COPY (16) r26:x2 = r28:x2\nCOPY (16) g2 r30:x2 = r32:x2\nCOPY (16) r34:x2 = r36:x2\n"
         "COPY (16) g2 r38:x2 = r40:x2\nCOPY (16) r10:x2 = r12:x2\nCOPY (16) g2 r14:x2 = r16:x2\n"
         "MAX_F32 (16) r49:x2 = |r18|:x2 |r26|:x2\nMAX_F32 (16) g2 r50:x2 = |r22|:x2 |r30|:x2\n"
         "MAX_F32 (16) r49:x2 = r49:x2 |r34|:x2\nMAX_F32 (16) g2 r50:x2 = r50:x2 |r38|:x2\n"
         "RCP_F32 (16) r49:x2 = r49:x2\nRCP_F32 (16) g2 r50:x2 = r50:x2\nMUL_F32 (16) r51:x2 = r18:x2 r49:x2\n"
         "MUL_F32 (16) r52:x2 = r26:x2 r49:x2\nMUL_F32 (16) r53:x2 = r34:x2 r49:x2\n"
         "MUL_F32 (16) g2 r55:x2 = r22:x2 r50:x2\nMUL_F32 (16) g2 r56:x2 = r30:x2 r50:x2\n"
         "MUL_F32 (16) g2 r57:x2 = r38:x2 r50:x2\nCOPY (16) r54:x2 = r10:x2\nCOPY (16) g2 r58:x2 = r14:x2\n"
         "CMP_F32 (16) r61:x2 f59 = r10:x2 #0\nCMP_F32 (16) g2 r79:x2 f60 = r14:x2 #0\n"
         "MOV (16) r51:x2 = -r51:x2 f59\nMOV (16) r52:x2 = -r52:x2 f59\nMOV (16) r53:x2 = -r53:x2 f59\n"
         "MOV (16) g2 r55:x2 = -r55:x2 f60\nMOV (16) g2 r56:x2 = -r56:x2 f60\n"
         "MOV (16) g2 r57:x2 = -r57:x2 f60\nRCP_F32 (16) r93:x2 = r10:x2\nRCP_F32 (16) g2 r94:x2 = r14:x2\n"
         "MUL_F32 (16) r95:x2 = r2:x2 r93:x2\nMUL_F32 (16) g2 r96:x2 = r6:x2 r94:x2\n"
         "SAMPLE_CMP (16) r97:x8 r0:x9 = r51:x2 r52:x2 r53:x2 r95:x2 r0\n"
         "SPLIT (16) r41:x2 r43:x2 r45:x2 r47:x2 = r97:x8\n"
         "SAMPLE_CMP (16) g2 r97:x8 r0:x9 = r55:x2 r56:x2 r57:x2 r96:x2 r0\n"
         "SPLIT (16) g2 r42:x2 r44:x2 r46:x2 r48:x2 = r97:x8\n"},
        {"SAMPLE_CMP_LOD_ZERO r0, v1, t0, s0, v2.x", 8,
         "COPY (8) r1 = r2\nCOPY (8) r3 = r4\nCOPY (8) r5 = r6\nCOPY (8) r7 = r8\nCOPY (8) r9 = r10\n"
         "MOV (8) r15 = #0\nSAMPLE_CMP_LOD (8) r16:x4 r0:x5 = r3 r5 r1 r15 r0\n"
         "SPLIT (8) r11 r12 r13 r14 = r16:x4\n"},
        {"SAMPLE_CMP_LOD_ZERO r0, v1, t0, s0, v2.x", 16,
         "COPY (16) r2:x2 = r4:x2\nCOPY (16) r6:x2 = r8:x2\nCOPY (16) r10:x2 = r12:x2\n"
         "COPY (16) r14:x2 = r16:x2\nCOPY (16) r18:x2 = r20:x2\nMOV (16) r25:x2 = #0\n"
         "SAMPLE_CMP_LOD (16) r26:x8 r0:x9 = r6:x2 r10:x2 r2:x2 r25:x2 r0\n"
         "SPLIT (16) r21:x2 r22:x2 r23:x2 r24:x2 = r26:x8\n"},
        {"SAMPLE_CMP_LOD_ZERO r0, v1, t0, s0, v2.x", 32,
         "COPY (16) r2:x2 = r4:x2\nCOPY (16) g2 r6:x2 = r8:x2\nCOPY (16) r10:x2 = r12:x2\n"
         "COPY (16) g2 r14:x2 = r16:x2\nCOPY (16) r18:x2 = r20:x2\nCOPY (16) g2 r22:x2 = r24:x2\n"
         "COPY (16) r26:x2 = r28:x2\nCOPY (16) g2 r30:x2 = r32:x2\nCOPY (16) r34:x2 = r36:x2\n"
         "COPY (16) g2 r38:x2 = r40:x2\nMOV (16) r49:x2 = #0\nMOV (16) g2 r50:x2 = #0\n"
         "SAMPLE_CMP_LOD (16) r51:x8 r0:x9 = r10:x2 r18:x2 r2:x2 r49:x2 r0\n"
         "SPLIT (16) r41:x2 r43:x2 r45:x2 r47:x2 = r51:x8\n"
         "SAMPLE_CMP_LOD (16) g2 r51:x8 r0:x9 = r14:x2 r22:x2 r6:x2 r50:x2 r0\n"
         "SPLIT (16) g2 r42:x2 r44:x2 r46:x2 r48:x2 = r51:x8\n"},
        {"QUERY_LOD r0, v1, t0, s0", 8,
         "COPY (8) r1 = r2\nCOPY (8) r3 = r4\nCOPY (8) r5 = r6\nCOPY (8) r7 = r8\n"
         "QUERY_LOD (8) r13:x4 r0:x3 = r1 r3 r0\nSPLIT (8) r9 r10 r11 r12 = r13:x4\nMOV (8) r11 = #0\n"
         "MOV (8) r12 = #0\n"},
        {"QUERY_LOD r0, v1, t0, s0", 16,
         "COPY (16) r2:x2 = r4:x2\nCOPY (16) r6:x2 = r8:x2\nCOPY (16) r10:x2 = r12:x2\n"
         "COPY (16) r14:x2 = r16:x2\nQUERY_LOD (16) r21:x8 r0:x5 = r2:x2 r6:x2 r0\n"
         "SPLIT (16) r17:x2 r18:x2 r19:x2 r20:x2 = r21:x8\nMOV (16) r19:x2 = #0\nMOV (16) r20:x2 = #0\n"},
        {"QUERY_LOD r0, v1, t0, s0", 32,
         "COPY (16) r2:x2 = r4:x2\nCOPY (16) g2 r6:x2 = r8:x2\nCOPY (16) r10:x2 = r12:x2\n"
         "COPY (16) g2 r14:x2 = r16:x2\nCOPY (16) r18:x2 = r20:x2\nCOPY (16) g2 r22:x2 = r24:x2\n"
         "COPY (16) r26:x2 = r28:x2\nCOPY (16) g2 r30:x2 = r32:x2\n"
         "QUERY_LOD (16) r41:x8 r0:x5 = r2:x2 r10:x2 r0\nSPLIT (16) r33:x2 r35:x2 r37:x2 r39:x2 = r41:x8\n"
         "QUERY_LOD (16) g2 r41:x8 r0:x5 = r6:x2 r14:x2 r0\n"
         "SPLIT (16) g2 r34:x2 r36:x2 r38:x2 r40:x2 = r41:x8\nMOV (16) r37:x2 = #0\nMOV (16) r39:x2 = #0\n"
         "MOV (16) g2 r38:x2 = #0\nMOV (16) g2 r40:x2 = #0\n"},
        {"GATHER4 r0, v1, t0, s0.z", 8,
         "COPY (8) r1 = r2\nCOPY (8) r3 = r4\nCOPY (8) r5 = r6\nCOPY (8) r7 = r8\n"
         "GATHER4 (8) r13:x4 r0:x3 = r1 r3 r0\nSPLIT (8) r9 r10 r11 r12 = r13:x4\n"},
        {"GATHER4 r0, v1, t0, s0.z", 16,
         "COPY (16) r2:x2 = r4:x2\nCOPY (16) r6:x2 = r8:x2\nCOPY (16) r10:x2 = r12:x2\n"
         "COPY (16) r14:x2 = r16:x2\nGATHER4 (16) r21:x8 r0:x5 = r2:x2 r6:x2 r0\n"
         "SPLIT (16) r17:x2 r18:x2 r19:x2 r20:x2 = r21:x8\n"},
        {"GATHER4 r0, v1, t0, s0.z", 32,
         "COPY (16) r2:x2 = r4:x2\nCOPY (16) g2 r6:x2 = r8:x2\nCOPY (16) r10:x2 = r12:x2\n"
         "COPY (16) g2 r14:x2 = r16:x2\nCOPY (16) r18:x2 = r20:x2\nCOPY (16) g2 r22:x2 = r24:x2\n"
         "COPY (16) r26:x2 = r28:x2\nCOPY (16) g2 r30:x2 = r32:x2\n"
         "GATHER4 (16) r41:x8 r0:x5 = r2:x2 r10:x2 r0\nSPLIT (16) r33:x2 r35:x2 r37:x2 r39:x2 = r41:x8\n"
         "GATHER4 (16) g2 r41:x8 r0:x5 = r6:x2 r14:x2 r0\nSPLIT (16) g2 r34:x2 r36:x2 r38:x2 r40:x2 = r41:x8\n"},
        {"SAMPLE_LOD.sat r0, v1, t0, s0, v3.x", 8,
         "COPY (8) r1 = r2\nCOPY (8) r3 = r4\nCOPY (8) r5 = r6\nCOPY (8) r7 = r8\nCOPY (8) r9 = r10\n"
         "SAMPLE_LOD (8) r15:x4 r0:x4 = r3 r5 r1 r0\nSPLIT (8) r16 r17 r18 r19 = r15:x4\n"
         "MOV (8) r11:sat = r16\nMOV (8) r12:sat = r17\nMOV (8) r13:sat = r18\nMOV (8) r14:sat = r19\n"},
        {"SAMPLE_LOD.sat r0, v1, t0, s0, v3.x", 16,
         "COPY (16) r2:x2 = r4:x2\nCOPY (16) r6:x2 = r8:x2\nCOPY (16) r10:x2 = r12:x2\n"
         "COPY (16) r14:x2 = r16:x2\nCOPY (16) r18:x2 = r20:x2\n"
         "SAMPLE_LOD (16) r25:x8 r0:x7 = r6:x2 r10:x2 r2:x2 r0\n"
         "SPLIT (16) r26:x2 r27:x2 r28:x2 r29:x2 = r25:x8\nMOV (16) r21:x2:sat = r26:x2\n"
         "MOV (16) r22:x2:sat = r27:x2\nMOV (16) r23:x2:sat = r28:x2\nMOV (16) r24:x2:sat = r29:x2\n"},
        {"SAMPLE_LOD.sat r0, v1, t0, s0, v3.x", 32,
         "COPY (16) r2:x2 = r4:x2\nCOPY (16) g2 r6:x2 = r8:x2\nCOPY (16) r10:x2 = r12:x2\n"
         "COPY (16) g2 r14:x2 = r16:x2\nCOPY (16) r18:x2 = r20:x2\nCOPY (16) g2 r22:x2 = r24:x2\n"
         "COPY (16) r26:x2 = r28:x2\nCOPY (16) g2 r30:x2 = r32:x2\nCOPY (16) r34:x2 = r36:x2\n"
         "COPY (16) g2 r38:x2 = r40:x2\nSAMPLE_LOD (16) r49:x8 r0:x7 = r10:x2 r18:x2 r2:x2 r0\n"
         "SPLIT (16) r50:x2 r51:x2 r52:x2 r53:x2 = r49:x8\n"
         "SAMPLE_LOD (16) g2 r49:x8 r0:x7 = r14:x2 r22:x2 r6:x2 r0\n"
         "SPLIT (16) g2 r54:x2 r55:x2 r56:x2 r57:x2 = r49:x8\nMOV (16) r41:x2:sat = r50:x2\n"
         "MOV (16) r43:x2:sat = r51:x2\nMOV (16) r45:x2:sat = r52:x2\nMOV (16) r47:x2:sat = r53:x2\n"
         "MOV (16) g2 r42:x2:sat = r54:x2\nMOV (16) g2 r44:x2:sat = r55:x2\nMOV (16) g2 r46:x2:sat = r56:x2\n"
         "MOV (16) g2 r48:x2:sat = r57:x2\n"},
        {"GATHER4_OFFSET_CMP.status r0, r5.x, v1, v2, t0, s0, v3.x", 8,
         "COPY (8) r1 = r2\nCOPY (8) r3 = r4\nCOPY (8) r5 = r6\nCOPY (8) r7 = r8\nCOPY (8) r9 = r10\n"
         "COPY (8) r11 = r12\nCOPY (8) r13 = r14\nCOPY (8) r15 = r16\nCOPY (8) r17 = r18\n"
         "GATHER4_OFFSET_CMP (8) r24:x4 r0:x6 = r11 r13 r3 r5 r1 r0\n"
         "COPY_BLOCK (8) nomask r23 = #0x80 r24:x5\nCOPY_BLOCK (8) r24:x4 = #0 r24:x5\n"
         "SPLIT (8) r19 r20 r21 r22 = r24:x4\n"},
        {"GATHER4_OFFSET_CMP.status r0, r5.x, v1, v2, t0, s0, v3.x", 16,
         "COPY (16) r2:x2 = r4:x2\nCOPY (16) r6:x2 = r8:x2\nCOPY (16) r10:x2 = r12:x2\n"
         "COPY (16) r14:x2 = r16:x2\nCOPY (16) r18:x2 = r20:x2\nCOPY (16) r22:x2 = r24:x2\n"
         "COPY (16) r26:x2 = r28:x2\nCOPY (16) r30:x2 = r32:x2\nCOPY (16) r34:x2 = r36:x2\n"
         "GATHER4_OFFSET_CMP (16) r42:x8 r0:x11 = r22:x2 r26:x2 r6:x2 r10:x2 r2:x2 r0\n"
         "COPY_BLOCK (8) nomask r41 = #0x100 r42:x9\nCOPY_BLOCK (16) r42:x8 = #0 r42:x9\n"
         "SPLIT (16) r37:x2 r38:x2 r39:x2 r40:x2 = r42:x8\n"},
        {"GATHER4_OFFSET_CMP.status r0, r5.x, v1, v2, t0, s0, v3.x", 32,
         "COPY (16) r2:x2 = r4:x2\nCOPY (16) g2 r6:x2 = r8:x2\nCOPY (16) r10:x2 = r12:x2\n"
         "COPY (16) g2 r14:x2 = r16:x2\nCOPY (16) r18:x2 = r20:x2\nCOPY (16) g2 r22:x2 = r24:x2\n"
         "COPY (16) r26:x2 = r28:x2\nCOPY (16) g2 r30:x2 = r32:x2\nCOPY (16) r34:x2 = r36:x2\n"
         "COPY (16) g2 r38:x2 = r40:x2\nCOPY (16) r42:x2 = r44:x2\nCOPY (16) g2 r46:x2 = r48:x2\n"
         "COPY (16) r50:x2 = r52:x2\nCOPY (16) g2 r54:x2 = r56:x2\nCOPY (16) r58:x2 = r60:x2\n"
         "COPY (16) g2 r62:x2 = r64:x2\nCOPY (16) r66:x2 = r68:x2\nCOPY (16) g2 r70:x2 = r72:x2\n"
         "GATHER4_OFFSET_CMP (16) r83:x8 r0:x11 = r42:x2 r50:x2 r10:x2 r18:x2 r2:x2 r0\n"
         "COPY_BLOCK (8) nomask r81 = #0x100 r83:x9\nCOPY_BLOCK (16) r83:x8 = #0 r83:x9\n"
         "SPLIT (16) r73:x2 r75:x2 r77:x2 r79:x2 = r83:x8\n"
         "GATHER4_OFFSET_CMP (16) g2 r83:x8 r0:x11 = r46:x2 r54:x2 r14:x2 r22:x2 r6:x2 r0\n"
         "COPY_BLOCK (8) g2 nomask r82 = #0x100 r83:x9\nCOPY_BLOCK (16) g2 r83:x8 = #0 r83:x9\n"
         "SPLIT (16) g2 r74:x2 r76:x2 r78:x2 r80:x2 = r83:x8\n"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(testing::Message() << test.il << " at width " << test.width);
        // A new bench for each row makes the register numbers start from the same point, so a
        // row's listing doesn't depend on the rows before it. Sharing one bench would shift the
        // numbers, as the last test shows where it translates twice on the same bench.
        SSamplingBench bench(test.width);
        // The types decide which rewrite a projection gets. For t1, the 2D array, x and y are
        // multiplied by 1/w but the third coordinate is passed on with a plain COPY, because it
        // selects a layer and dividing it would pick another one. For t2, the cube, the three
        // components are normalised instead. Slot 0 has no entry and is treated as 2D.
        bench.simd.resourceTypes = {{1, SHADER_RESOURCE_TYPE::TEXTURE_2D_ARRAY}, {2, SHADER_RESOURCE_TYPE::TEXTURE_CUBE}};
        EXPECT_EQ(bench.Translate(test.il), test.ir);
    }
}

// The other forms on a 2D resource, as each instance sees them (the listing form of alu_bench.h with the loads kept, so
// that one expectation serves every width). The operands of the further sources are loaded first, then one in w of the
// coordinates, then the four coordinates, w again into that register. The payload follows the
// coordinates: offsets, reference, bias or level, clamp, then the header. A projection multiplies x and y, and a divided
// reference, by 1/w.
TEST(SimdSample, TheOtherFormsSendTheirOperandsInPayloadOrderAtEachWidth)
{
    // A form with a listing that holds at every width. This works because the comparison uses
    // canonical text: registers are renumbered in order of first appearance, and the execution
    // widths and register counts are left out. Raw r0, which is both the message's second operand
    // and its header, therefore shows up as one number in both places, such as r11 in the first
    // row.
    struct SForm
    {
        const char* il;
        // The listing after the opening loads, which the opening lambda below supplies. Its
        // numbers continue where those loads stop, so a row must fit its opening: five loads use
        // r0 to r9 and the row goes on with r10, while the eight loads of GATHER4_OFFSET use r0 to
        // r15 and its row goes on with r16.
        const char* ir;
        /// The stage's alternative compare sampling.
        bool isAlternate = false;
        /// Where a program of 16 lanes or more sends the message in halves of eight: its listing there.
        const char* inHalves = nullptr;
    };
    // Four coordinate loads after the extra operands' n loads.
    const auto loads = [](uint32_t extra) {
        // Every load names a destination and a source that haven't appeared before, so canonical
        // numbering gives load n the registers 2n and 2n+1. With extra = 1 the text runs from
        // "COPY r0 = r1" to "COPY r8 = r9": r0 holds the extra operand, and r2, r4, r6 and r8 hold
        // x, y, z and w of the coordinates.
        std::string text;
        for (uint32_t load = 0; load < extra + 4; ++load)
            text += "COPY r" + std::to_string(2 * load) + " = r" + std::to_string(2 * load + 1) + "\n";
        return text;
    };
    // With one extra operand, x and y are in r2 and r4; with two, they move on to r4 and r6, and
    // the rest of the listing begins at r12. This is why the clamp forms with a bias or a
    // reference send r4 r6 r0 r2: coordinates first, then the two extras in source order.
    const std::string one = loads(1), two = loads(2), three = loads(3);
    // A form with one extra operand in w of the coordinates and one more: w is loaded again with the coordinates.
    const std::string inW = "COPY r0 = r1\nCOPY r2 = r3\nCOPY r4 = r5\nCOPY r6 = r7\nCOPY r8 = r9\nCOPY r2 = r3\n";
    // The two extras go to r0 and r2, w to r4, and x, y and z to r6, r8 and r10. The last line
    // loads w into r4 again, with numbers that were already given out, so it uses up none and the
    // rest still begins at r12. In the projected compare rows r4 is thus the divisor, r0 the
    // reference that is divided and r2 the bias or level that is not.
    const std::string inWAndTwo =
        "COPY r0 = r1\nCOPY r2 = r3\nCOPY r4 = r5\nCOPY r6 = r7\nCOPY r8 = r9\nCOPY r10 = r11\nCOPY r4 = r5\n";
    // Points to watch when adding a row: a clamp doesn't change the opcode, it is just one more
    // parameter of SAMPLE, SAMPLE_BIAS or SAMPLE_CMP. In SAMPLE_CMP_BIAS and SAMPLE_CMP_LOD the
    // register loaded from w (r2) is the bias or level itself, whereas in the projected forms it
    // is the divisor. The alternative compares keep the operand order and differ from the ordinary
    // rows in the opcode. Rows for the same instruction with and without the alternative are told
    // apart by isAlternate alone.
    const SForm forms[] = {
        {"SAMPLE_CMP r0, v1, t0, s0, v2.x", "SAMPLE_CMP r10 r11 = r2 r4 r0 r11\nSPLIT r12 r13 r14 r15 = r10\n"},
        {"SAMPLE_CLAMP r0, v1, t0, s0, v2.x", "SAMPLE r10 r11 = r2 r4 r0 r11\nSPLIT r12 r13 r14 r15 = r10\n"},
        {"SAMPLE_BIAS_CLAMP r0, v1, t0, s0, v2.x, v3.x", "SAMPLE_BIAS r12 r13 = r4 r6 r0 r2 r13\nSPLIT r14 r15 r16 r17 = r12\n"},
        {"SAMPLE_CMP_CLAMP r0, v1, t0, s0, v2.x, v3.x", "SAMPLE_CMP r12 r13 = r4 r6 r0 r2 r13\nSPLIT r14 r15 r16 r17 = r12\n"},
        {"SAMPLE_CMP_BIAS r0, v1, t0, s0, v2.x", "SAMPLE_CMP_BIAS r10 r11 = r4 r6 r0 r2 r11\nSPLIT r12 r13 r14 r15 = r10\n"},
        {"SAMPLE_CMP_LOD r0, v1, t0, s0, v2.x", "SAMPLE_CMP_LOD r10 r11 = r4 r6 r0 r2 r11\nSPLIT r12 r13 r14 r15 = r10\n"},
        {"SAMPLE_PROJ_BIAS r0, v1, t0, s0, v2.x",
         "RCP_F32 r10 = r2\nMUL_F32 r11 = r4 r10\nMUL_F32 r12 = r6 r10\nSAMPLE_BIAS r13 r14 = r11 r12 r0 r14\n"
         "SPLIT r15 r16 r17 r18 = r13\n"},
        {"SAMPLE_PROJ_LOD r0, v1, t0, s0, v2.x",
         "RCP_F32 r10 = r2\nMUL_F32 r11 = r4 r10\nMUL_F32 r12 = r6 r10\nSAMPLE_LOD r13 r14 = r11 r12 r0 r14\n"
         "SPLIT r15 r16 r17 r18 = r13\n"},
        {"SAMPLE_PROJ_CMP_BIAS r0, v1, t0, s0, v2.x, v3.x",
         "RCP_F32 r12 = r4\nMUL_F32 r13 = r6 r12\nMUL_F32 r14 = r8 r12\nMUL_F32 r15 = r0 r12\n"
         "SAMPLE_CMP_BIAS r16 r17 = r13 r14 r15 r2 r17\nSPLIT r18 r19 r20 r21 = r16\n"},
        {"SAMPLE_PROJ_CMP_LOD r0, v1, t0, s0, v2.x, v3.x",
         "RCP_F32 r12 = r4\nMUL_F32 r13 = r6 r12\nMUL_F32 r14 = r8 r12\nMUL_F32 r15 = r0 r12\n"
         "SAMPLE_CMP_LOD r16 r17 = r13 r14 r15 r2 r17\nSPLIT r18 r19 r20 r21 = r16\n"},
        {"GATHER4_CMP r0, v1, t0, s0.y, v2.x", "GATHER4_CMP r10 r11 = r2 r4 r0 r11\nSPLIT r12 r13 r14 r15 = r10\n"},
        {"GATHER4_OFFSET r0, v1, v2, t0, s0", "GATHER4_OFFSET r16 r17 = r8 r10 r0 r2 r17\nSPLIT r18 r19 r20 r21 = r16\n"},
        // A view read through the sampler: no sampler, the level in w of the coordinates.
        {"LOAD_TYPED_VIA_SAMPLER r0, v1, u0", "LOAD_TYPED_VIA_SAMPLER r8 r9 = r2 r4 r0 r9\nSPLIT r10 r11 r12 r13 = r8\n"},
        // The second response is always asked for: its lane mask goes into the pixel mask's flag. A message with it is
        // sent eight lanes at a time, and the halves of the response are joined.
        {"SAMPLE_EXTRA_RESPONSE r0, v1, t0, s0",
         "SAMPLE_EXTRA_RESPONSE r8 r9 = r0 r2 r9\nSPLIT r10 r11 r12 r13 r14 = r8\nFLAG_TO_LANES nomask r15 = f0\n"
         "MOV_PIXEL_MASK nomask r16 f1 = r14 r9\nMASK_TO_FLAG nomask f2 = r16\nAND nomask r15 = r15 #0 f2\n"
         "CMP_U32 r17 f3 = r15 #0x1\n",
         false,
         "SPLIT_HALVES r8 r9 = r0\nSPLIT_HALVES r10 r11 = r2\nSAMPLE_EXTRA_RESPONSE r12 r13 = r8 r10 r13\n"
         "SPLIT r14 r15 r16 r17 r18 = r12\nSAMPLE_EXTRA_RESPONSE g1 r19 r13 = r9 r11 r13\n"
         "SPLIT g1 r20 r21 r22 r23 r24 = r19\nFLAG_TO_LANES nomask r25 = f0\nCOMBINE_HALVES r26 = r18 r24\n"
         "MOV_PIXEL_MASK nomask r27 f1 = r26 r13\nMASK_TO_FLAG nomask f2 = r27\nAND nomask r25 = r25 #0 f2\n"
         "CMP_U32 r28 f3 = r25 #0x1\nCOMBINE_HALVES r29 = r14 r20\nCOMBINE_HALVES r30 = r15 r21\n"
         "COMBINE_HALVES r31 = r16 r22\nCOMBINE_HALVES r32 = r17 r23\n"},
        {"SAMPLE_CMP r0, v1, t0, s0, v2.x", "SAMPLE_CMP_ALT r10 r11 = r2 r4 r0 r11\nSPLIT r12 r13 r14 r15 = r10\n", true},
        {"SAMPLE_CMP_BIAS r0, v1, t0, s0, v2.x", "SAMPLE_CMP_BIAS_ALT r10 r11 = r4 r6 r0 r2 r11\nSPLIT r12 r13 r14 r15 = r10\n",
         true},
        {"SAMPLE_CMP_LOD_ZERO r0, v1, t0, s0, v2.x",
         "MOV r10 = #0\nSAMPLE_CMP_LOD_ALT r11 r12 = r2 r4 r0 r10 r12\nSPLIT r13 r14 r15 r16 = r11\n", true},
        {"SAMPLE_PROJ_CMP_LOD r0, v1, t0, s0, v2.x, v3.x",
         "RCP_F32 r12 = r4\nMUL_F32 r13 = r6 r12\nMUL_F32 r14 = r8 r12\nMUL_F32 r15 = r0 r12\n"
         "SAMPLE_CMP_LOD_ALT r16 r17 = r13 r14 r15 r2 r17\nSPLIT r18 r19 r20 r21 = r16\n",
         true},
    };
    // Chooses the opening loads from the instruction's text, so a new form whose loads differ from
    // the default needs a branch here. The order of the tests matters: SAMPLE_PROJ_CMP has to be
    // recognised before the shorter prefix SAMPLE_PROJ, or its second extra operand would be
    // missing from the expected text.
    const auto opening = [&](const SForm& form) -> std::string {
        const std::string il = form.il;
        // The offsets come from a source of four channels, all of which are loaded even though a
        // 2D gather sends two. They take r0 to r7, so x and y are in r8 and r10 and the payload
        // reads r8 r10 r0 r2.
        if (il.starts_with("GATHER4_OFFSET"))
            return loads(4);
        if (il.starts_with("SAMPLE_EXTRA_RESPONSE"))
            return loads(0);
        // There is no extra operand here, but w is still loaded ahead of the coordinates because
        // it is the level. It gets r0, then x, y and z get r2, r4 and r6, and the last copy writes
        // w to r0 once more. The payload is then r2 r4 r0.
        if (il.starts_with("LOAD_TYPED_VIA_SAMPLER"))
            return "COPY r0 = r1\nCOPY r2 = r3\nCOPY r4 = r5\nCOPY r6 = r7\nCOPY r0 = r1\n";
        // These are the forms with two further scalar sources. The projected ones also need w
        // early, as the divisor, and so take the longer opening; the clamp forms don't read w
        // specially and get the plain six loads.
        if (il.starts_with("SAMPLE_PROJ_CMP") || il.find("_BIAS_CLAMP") != std::string::npos ||
            il.find("_CMP_CLAMP") != std::string::npos)
            return il.starts_with("SAMPLE_PROJ") ? inWAndTwo : two;
        // The blank at the end of "SAMPLE_CMP_LOD " keeps SAMPLE_CMP_LOD_ZERO out of this branch.
        // That form makes its level with a MOV of 0 and doesn't take it from w, so w isn't loaded
        // early and the single-operand opening below is the right one.
        if (il.starts_with("SAMPLE_PROJ") || il.starts_with("SAMPLE_CMP_BIAS") || il.starts_with("SAMPLE_CMP_LOD "))
            return inW;
        return one;
    };
    // LoomB and LoomC keep the handler: the alternative compares are asked for on LoomB, and LoomC's class sends the rest.
    const auto check = [&]<typename TTranslator>(uint32_t width, const SForm& form, RENDER_CORE_FAMILY family) {
        SCOPED_TRACE(testing::Message() << form.il << (form.isAlternate ? " with alternative compares" : "") << " at width "
                                        << width << " on " << static_cast<uint32_t>(family));
        // The translator class and the core family are separate choices, which lets the LoomA
        // class run as LoomB. The bench is new for each check, so no stage setting carries over
        // from one form to the next.
        TARN::Test::SSamplingBenchOf<TTranslator> bench(width, family);
        bench.stage.alternateCompareSampling = form.isAlternate;
        // The stage's compare setting is in place before Initialize runs, so keep this order. A
        // failing ASSERT returns from this lambda and not from the test, so the remaining forms
        // and widths are still checked.
        ASSERT_TRUE(bench.simd.Initialize().Succeeded());
        const std::string text = bench.Translate(form.il);
        // The expected text is opening plus body. The halves listing applies above 8 lanes, where
        // it splits the coordinates, sends two messages that share a header and joins the halves
        // of the fifth channel before turning them into a lane mask, since the mask has to cover
        // all 16 lanes at once. The four colour channels are joined last. At 8 lanes the same row
        // uses its short listing. Rows without a halves listing use that one at all widths.
        const std::string expected = opening(form) + (form.inHalves && width > 8 ? form.inHalves : form.ir);
        EXPECT_EQ(TARN::Test::SAluBench::Canonical(text, 0, {}), expected) << text;
        // A 32-wide program has a second instance, which has to match the same expected text once
        // it is renumbered by itself. This catches an operand taken from the other instance,
        // because its register would then get a different number. Both comparisons print the raw
        // listing on failure, as the canonical text no longer shows the real registers.
        if (width == 32)
        {
            EXPECT_EQ(TARN::Test::SAluBench::Canonical(text, 1, {}), expected) << "the second instance of\n" << text;
        }
    };
    for (const uint32_t width : {8u, 16u, 32u})
        for (const SForm& form : forms)
        {
            // The alternative opcodes are checked with the LoomA class on LoomB and then skipped
            // for the other two combinations. The remaining forms run twice per width, once for
            // each translator class, against the same expectation, so a difference between the
            // classes shows up as a failure of one of them.
            if (form.isAlternate)
            {
                check.operator()<CSimdTranslatorLoomA>(width, form, RENDER_CORE_FAMILY::LOOM_B);
                continue;
            }
            check.operator()<CSimdTranslatorLoomA>(width, form, RENDER_CORE_FAMILY::LOOM_A);
            check.operator()<CSimdTranslatorLoomC>(width, form, RENDER_CORE_FAMILY::LOOM_C);
        }
}

// What the stage layer and the resource decide: the gather channel from the sampler's swizzle, a sampler that ignores
// its level of detail, texel loads of buffers and cubes, and planar resources read in parts.
TEST(SimdSample, TheStageAndTheResourceChooseTheMessage)
{
    for (const uint32_t width : {8u, 16u, 32u})
    {
        SCOPED_TRACE(testing::Message() << "width " << width);
        // A message covers at most 16 lanes here, so a 32-wide program sends one per instance. The
        // size checks below also show that the block holds just the latest translation: if results
        // piled up, the second check would find too many messages.
        const size_t instances = width == 32 ? 2 : 1;
        // One bench serves all the steps at a width, so a setting made for one step stays on for
        // the following ones until it is reset. Take care with the order when adding a step; the
        // plane layout is set near the end and isn't reset.
        SSamplingBench bench(width);
        bench.simd.resourceTypes = {{2, SHADER_RESOURCE_TYPE::TEXTURE_CUBE}, {3, SHADER_RESOURCE_TYPE::BUFFER}};

        bench.Translate("GATHER4 r0, v1, t0, s0.z");
        auto messages = Messages(bench.block);
        ASSERT_EQ(messages.size(), instances);
        EXPECT_TRUE(messages[0]->Request().hasGatherComponent);
        // The channel letters count from 0, so .z on the sampler is component 2. The flag is
        // checked as well because a component number means nothing without it, and a gather of x
        // would have number 0.
        EXPECT_EQ(messages[0]->Request().gatherComponent, 2u);

        // With the level of detail ignored, the bias is left out of the message and the opcode
        // falls back to plain SAMPLE. The parameter count of 2 shows that x and y are all that is
        // sent; a bias replaced by 0 would still count as a third parameter.
        bench.simd.ignoresLevelOfDetail = true;
        bench.Translate("SAMPLE_BIAS r0, v1, t0, s0, v2.x");
        messages = Messages(bench.block);
        ASSERT_EQ(messages.size(), instances);
        EXPECT_EQ(messages[0]->Opcode(), IR_OPCODE::SAMPLE);
        EXPECT_EQ(messages[0]->GetParameterSourceCount(), 2u);
        // Put back before the texel loads, so that what they show comes from the resource type and
        // not from this setting.
        bench.simd.ignoresLevelOfDetail = false;

        // A buffer takes no level; a cube is loaded as a 2D array of its faces.
        bench.Translate("LOAD_TEXEL r0, v1, t3");
        messages = Messages(bench.block);
        ASSERT_EQ(messages.size(), instances);
        EXPECT_EQ(messages[0]->Opcode(), IR_OPCODE::LOAD_TEXEL_BUFFER);
        // One coordinate, because a buffer is addressed by an element index alone. Checking the
        // count in addition to the opcode makes sure that y isn't carried along from the four
        // loaded coordinates.
        EXPECT_EQ(messages[0]->Request().coordinateCount, 1u);
        bench.Translate("LOAD_TEXEL r0, v1, t2");
        messages = Messages(bench.block);
        ASSERT_EQ(messages.size(), instances);
        EXPECT_EQ(messages[0]->Opcode(), IR_OPCODE::LOAD_TEXEL);
        // Three coordinates: x and y within a face and the face as the array layer. An integer
        // load addresses a texel directly, so there is no direction vector here and none of the
        // normalisation that the projected cube samples go through.
        EXPECT_EQ(messages[0]->Request().coordinateCount, 3u);
        EXPECT_TRUE(messages[0]->Request().isArray);

        // Layout 2: luma from the resource's own binding, both chroma channels from its first further binding.
        bench.simd.planeLayout = 2;
        const std::string planar = bench.Translate("SAMPLE r0, v1, t4, s0");
        messages = Messages(bench.block);
        // Two planes need two messages per instance. They are grouped by plane and not by
        // instance: at width 32, indices 0 and 1 read the first plane and 2 and 3 the second. That
        // is why the checks below look for the second plane at the index equal to the instance
        // count, which is 1 for the narrower widths.
        ASSERT_EQ(messages.size(), 2 * instances) << planar;
        EXPECT_EQ(messages[0]->GetResourceIndex(), 4u);
        EXPECT_EQ(messages[0]->Request().requestFlags, 0x2u);
        EXPECT_EQ(messages[instances]->GetResourceIndex(), 14u);
        // The two flag values, 0x2 and 0x5, have no bit in common and together make 0x7, so the
        // two requests don't overlap. A change to the split between the planes has to keep both
        // values in step.
        EXPECT_EQ(messages[instances]->Request().requestFlags, 0x5u);
        // 0x3f800000 is the bit pattern of the float 1.0. The search shows that the constant is
        // the first source of some instruction, but not which register receives it.
        EXPECT_NE(planar.find("= #0x3f800000"), std::string::npos) << planar;
        // The conversion follows; a colour standard that doesn't exist fails the instruction.
        bench.simd.yuvStandard = 3;
        // Translate reports a failure as text that begins with the status, so the first eight
        // characters are enough and the rest of the message is free to change. The plane layout
        // set above is still in force, and without it this sample would not reach the colour
        // conversion.
        EXPECT_EQ(bench.Translate("SAMPLE r0, v1, t4, s0").substr(0, 8), "status 2");
    }
}

// The rewrites that the stage and the declarations ask for, at eight lanes: the second response's lane mask (inverted by
// mode 1) into the extra registers; texel offsets added to the coordinates in units of the texel size that the map's
// coordinate-scale register holds, fixed ones as float and register ones from their signed six-bit field, the gather
// then taking no offsets; and a level that reads an input channel the shader isn't given, sent as 0.
TEST(SimdSample, TheStageAndTheDeclarationsRewriteTheMessage)
{
    {
        // A plain SAMPLE is sent with the extra-response opcode once the stage uses the second
        // response, and its response grows from four to five registers. The fifth, r14, is
        // inverted before it is moved into the pixel mask, so the inversion affects the returned
        // bits and not the lanes that were off to begin with. The closing compare with 1 turns the
        // lane values back into a flag. At 8 lanes one message is enough, so nothing is split into
        // halves.
        SSamplingBench bench(8);
        bench.simd.usesSecondResponse = true;
        bench.simd.secondResponseMode = 1;
        EXPECT_EQ(bench.Translate("SAMPLE r0, v1, t0, s0"),
                  "COPY (8) r1 = r2\nCOPY (8) r3 = r4\nCOPY (8) r5 = r6\nCOPY (8) r7 = r8\n"
                  "SAMPLE_EXTRA_RESPONSE (8) r13:x5 r0:x3 = r1 r3 r0\nSPLIT (8) r9 r10 r11 r12 r14 = r13:x5\n"
                  "NOT (8) nomask r14 = r14\nFLAG_TO_LANES (8) nomask r16 = f15\n"
                  "MOV_PIXEL_MASK (8) nomask r19 f0 = r14 r0\nMASK_TO_FLAG (8) nomask f18 = r19\n"
                  "AND (8) nomask r16 = r16 #0 f18\nCMP_U32 (8) r15 f21 = r16 #0x1\n");
    }
    {
        SSamplingBench bench(8);
        bench.target.Set(WORKAROUND::TEXEL_OFFSETS_INTO_COORDINATES);
        // Gives the scale a register to live in, shown as r13 in both listings below. Element 0 is
        // the texel size in x and element 1 the one in y, and each is broadcast before it is
        // multiplied by its offset.
        bench.map.SetCoordinateScaleResource(0, 0);
        // Fixed offsets become float constants: 0x3f800000 is 1.0 and 0xc0000000 is -2.0. On a
        // texture 256 texels high, y moves by -2/256 = -0.0078125. The factor of 1.0 is multiplied
        // like the rest and not folded away. The third offset has no effect, as a 2D gather sends
        // two coordinates.
        EXPECT_EQ(bench.Translate("GATHER4 r0, v1, t0, s0 offset(1, -2, 0)"),
                  "COPY (8) r1 = r2\nCOPY (8) r3 = r4\nCOPY (8) r5 = r6\nCOPY (8) r7 = r8\n"
                  "BROADCAST (8) nomask r14 = r13.0\nMUL_F32 (8) nomask r14 = r14 #0x3f800000\n"
                  "ADD_F32 (8) nomask r15 = r1 r14\nBROADCAST (8) nomask r14 = r13.1\n"
                  "MUL_F32 (8) nomask r14 = r14 #0xc0000000\nADD_F32 (8) nomask r16 = r3 r14\n"
                  "GATHER4 (8) r19:x4 r0:x3 = r15 r16 r0\nSPLIT (8) r9 r10 r11 r12 = r19:x4\n");
        // Shifting left and then arithmetically right by 0x1a = 26 bits keeps the low six bits and
        // extends their sign, giving -32 to 31: a register holding 0x3e becomes 0xf8000000 and
        // then -2. Without the sign extension it would count as +62. Since the offsets are now
        // part of the coordinates, the opcode is GATHER4 with two parameters; sending them as well
        // would apply them twice. The bench is the one used above, so r1 to r13 come back and new
        // registers start at r20.
        EXPECT_EQ(bench.Translate("GATHER4_OFFSET r0, v1, v2, t0, s0"),
                  "COPY (8) r20 = r21\nCOPY (8) r22 = r23\nCOPY (8) r24 = r25\nCOPY (8) r26 = r27\nCOPY (8) r1 = r2\n"
                  "COPY (8) r3 = r4\nCOPY (8) r5 = r6\nCOPY (8) r7 = r8\nBROADCAST (8) nomask r28 = r13.0\n"
                  "SHL (8) nomask r29 = r20 #0x1a\nASR (8) nomask r29 = r29 #0x1a\nI32_TO_F32 (8) nomask r29 = r29\n"
                  "MUL_F32 (8) nomask r28 = r28 r29\nADD_F32 (8) nomask r30 = r1 r28\n"
                  "BROADCAST (8) nomask r28 = r13.1\nSHL (8) nomask r29 = r22 #0x1a\nASR (8) nomask r29 = r29 #0x1a\n"
                  "I32_TO_F32 (8) nomask r29 = r29\nMUL_F32 (8) nomask r28 = r28 r29\nADD_F32 (8) nomask r31 = r3 r28\n"
                  "GATHER4 (8) r34:x4 r0:x3 = r30 r31 r0\nSPLIT (8) r9 r10 r11 r12 = r34:x4\n");
    }
    {
        SSamplingBench bench(8);
        // Input 2 is declared with x and y, which leaves its z and w without a value. The two
        // samples below read one channel from each side of that line.
        bench.shader->DeclareInput(2, SHADER_USAGE::NONE, SHADER_MASK::XY);
        // The undeclared z is replaced by 0 in a new register, and the payload takes r15 in place
        // of the loaded r1. The parameter stays in the message, which is still SAMPLE_LOD with a
        // payload of four registers; leaving it out would turn an explicit level into an implicit
        // one.
        EXPECT_EQ(bench.Translate("SAMPLE_LOD r0, v1, t0, s0, v2.z"),
                  "COPY (8) r1 = r2\nCOPY (8) r3 = r4\nCOPY (8) r5 = r6\nCOPY (8) r7 = r8\nCOPY (8) r9 = r10\n"
                  "MOV (8) r15 = #0\nSAMPLE_LOD (8) r16:x4 r0:x4 = r3 r5 r15 r0\nSPLIT (8) r11 r12 r13 r14 = r16:x4\n");
        // The counterpart: y of the same input is declared, so the loaded level r1 is sent as it
        // is. This shows that the test is made per channel and not for the whole input. The source
        // is r17 and not r2 because it is a different channel, read for the first time on this
        // bench.
        EXPECT_EQ(bench.Translate("SAMPLE_LOD r0, v1, t0, s0, v2.y"),
                  "COPY (8) r1 = r17\nCOPY (8) r3 = r4\nCOPY (8) r5 = r6\nCOPY (8) r7 = r8\nCOPY (8) r9 = r10\n"
                  "SAMPLE_LOD (8) r18:x4 r0:x4 = r3 r5 r1 r0\nSPLIT (8) r11 r12 r13 r14 = r18:x4\n");
    }
}

} // namespace
} // namespace TARN
