// The resource-size queries, the colour-space conversions, the keyed-routine handlers and the sampler-state pointer of
// the LoomA SIMD path, as IR text at each program width.
#include "ir/kinds/sampler/sampler_instruction.h"
#include "tests/translate/simd/simd_sample_bench.h"

namespace TARN
{
namespace
{

using TARN::Test::SSamplingBench;

// One row of a translation table. The expected text is compared as a whole string, so register
// numbers and the order of instructions are as much a part of the expectation as the opcodes. A
// change that allocates one more temporary in the translator renumbers what follows and shows up
// here even if the computation stays the same.
struct SCase
{
    // A single IL instruction. The registers it may name are bound by what ExpectTranslations sets
    // up: t3, t6 and s20 get their kind there, so a row that names another resource or sampler
    // relies on the defaults of the bench.
    const char* il;
    // The program width in channels: 8, 16 or 32. At 32 most instructions appear as two of width
    // 16, and the one marked g2 covers channels 16 to 31, since a group counts eight channels.
    uint32_t width;
    // The whole IR text, with a newline after every instruction, the last one included.
    // Neighbouring literals are joined by the compiler, so where a row breaks its lines has no
    // meaning, but a missing newline at a joint would merge two instructions and fail the
    // comparison.
    const char* ir;
};

// Translates every row on a bench of its own. The fresh bench matters because register and label
// numbers appear in the expected text: with a shared one, each row would depend on the rows before
// it and could not be moved or removed alone.
void ExpectTranslations(std::span<const SCase> cases, RENDER_CORE_FAMILY family)
{
    for (const SCase& test : cases)
    {
        // The comparison below sits on one source line for all rows, so without this trace a
        // failure would not say which IL and which width it belongs to.
        SCOPED_TRACE(testing::Message() << test.il << " at width " << test.width);
        SSamplingBench bench(test.width, family);
        // A range of exactly one sampler, s20, for the far-sampler rows. It is declared on every
        // bench, also for rows that sample nothing, and it has to stand before Translate, which
        // reads the shader's declarations.
        bench.shader->DeclareSamplerRange(20, SHADER_SAMPLER_TYPE::DEFAULT, {.lower = 20, .upper = 20});
        // Pairs of resource index and type. They decide the size rows: t6 as a 3D texture keeps
        // its third size, so its rows have no MOV of #0 after the SPLIT, while t0, which is not
        // listed, gets its z cleared.
        bench.simd.resourceTypes = {{6, SHADER_RESOURCE_TYPE::TEXTURE_3D}, {3, SHADER_RESOURCE_TYPE::BUFFER}};
        // Translate gives the IR text on success and a text that starts with the status on a
        // refusal, so a row that is refused fails here with the status visible in the message.
        EXPECT_EQ(bench.Translate(test.il), test.ir);
    }
}

// Resource 0 is 2D, 3 a buffer, 6 a 3D texture and u0 a 2D view. The size message's answer goes straight to the
// destination only for the integer form with the identity swizzle; its undefined channel (z of a 2D resource) is
// cleared before anything reads it; the reciprocal form inverts the size channels that the swizzle brings to a written
// channel (none for .wwww); the buffer size has level 0 and spreads x; the view's sample query turns z and w by the
// logarithm of its sample count.
TEST(SimdResourceInfo, SizesAreClearedConvertedAndSwizzledAtEachWidth)
{
    // In the first row r2 holds v1.x, the level, and r3 to r6 are r0.xyzw, so the SPLIT writes the
    // destination at once and r5, its z, is zeroed afterwards. The float rows split into r11 to
    // r14 first and must zero r13 before U32_TO_F32 reads it. The reciprocal of t6 inverts three
    // channels and leaves the fourth as a plain float; with .wwww every channel is converted from
    // r14, so no RCP_F32 follows. At width 32 both halves answer into the same r17:x8, so each
    // SPLIT has to come before the next message.
    const SCase cases[] = {
        {"RESOURCE_SIZE_U32 r0, v1, t0", 8,
         "COPY (8) r1 = r2\nRESOURCE_SIZE (8) r7:x4 r0:x2 = r1 r0\nSPLIT (8) r3 r4 r5 r6 = r7:x4\n"
         "MOV (8) r5 = #0\n"},
        {"RESOURCE_SIZE_U32 r0, v1, t0", 16,
         "COPY (16) r2:x2 = r4:x2\nRESOURCE_SIZE (16) r9:x8 r0:x3 = r2:x2 r0\n"
         "SPLIT (16) r5:x2 r6:x2 r7:x2 r8:x2 = r9:x8\nMOV (16) r7:x2 = #0\n"},
        {"RESOURCE_SIZE_U32 r0, v1, t0", 32,
         "COPY (16) r2:x2 = r4:x2\nCOPY (16) g2 r6:x2 = r8:x2\nRESOURCE_SIZE (16) r17:x8 r0:x3 = r2:x2 r0\n"
         "SPLIT (16) r9:x2 r11:x2 r13:x2 r15:x2 = r17:x8\nRESOURCE_SIZE (16) g2 r17:x8 r0:x3 = r6:x2 r0\n"
         "SPLIT (16) g2 r10:x2 r12:x2 r14:x2 r16:x2 = r17:x8\nMOV (16) r13:x2 = #0\nMOV (16) g2 r14:x2 = #0\n"},
        {"RESOURCE_SIZE_F32 r0, v1, t0", 8,
         "COPY (8) r1 = r2\nRESOURCE_SIZE (8) r7:x4 r0:x2 = r1 r0\nSPLIT (8) r11 r12 r13 r14 = r7:x4\n"
         "MOV (8) r13 = #0\nU32_TO_F32 (8) r3 = r11\nU32_TO_F32 (8) r4 = r12\nU32_TO_F32 (8) r5 = r13\n"
         "U32_TO_F32 (8) r6 = r14\n"},
        {"RESOURCE_SIZE_F32 r0, v1, t0", 16,
         "COPY (16) r2:x2 = r4:x2\nRESOURCE_SIZE (16) r9:x8 r0:x3 = r2:x2 r0\n"
         "SPLIT (16) r13:x2 r14:x2 r15:x2 r16:x2 = r9:x8\nMOV (16) r15:x2 = #0\n"
         "U32_TO_F32 (16) r5:x2 = r13:x2\nU32_TO_F32 (16) r6:x2 = r14:x2\nU32_TO_F32 (16) r7:x2 = r15:x2\n"
         "U32_TO_F32 (16) r8:x2 = r16:x2\n"},
        {"RESOURCE_SIZE_F32 r0, v1, t0", 32,
         "COPY (16) r2:x2 = r4:x2\nCOPY (16) g2 r6:x2 = r8:x2\nRESOURCE_SIZE (16) r17:x8 r0:x3 = r2:x2 r0\n"
         "SPLIT (16) r21:x2 r22:x2 r23:x2 r24:x2 = r17:x8\nRESOURCE_SIZE (16) g2 r17:x8 r0:x3 = r6:x2 r0\n"
         "SPLIT (16) g2 r25:x2 r26:x2 r27:x2 r28:x2 = r17:x8\nMOV (16) r23:x2 = #0\nMOV (16) g2 r27:x2 = #0\n"
         "U32_TO_F32 (16) r9:x2 = r21:x2\nU32_TO_F32 (16) r11:x2 = r22:x2\nU32_TO_F32 (16) r13:x2 = r23:x2\n"
         "U32_TO_F32 (16) r15:x2 = r24:x2\nU32_TO_F32 (16) g2 r10:x2 = r25:x2\n"
         "U32_TO_F32 (16) g2 r12:x2 = r26:x2\nU32_TO_F32 (16) g2 r14:x2 = r27:x2\n"
         "U32_TO_F32 (16) g2 r16:x2 = r28:x2\n"},
        {"RESOURCE_SIZE_RCP_F32 r0, v1, t6", 8,
         "COPY (8) r1 = r2\nRESOURCE_SIZE (8) r7:x4 r0:x2 = r1 r0\nSPLIT (8) r11 r12 r13 r14 = r7:x4\n"
         "U32_TO_F32 (8) r3 = r11\nU32_TO_F32 (8) r4 = r12\nU32_TO_F32 (8) r5 = r13\nU32_TO_F32 (8) r6 = r14\n"
         "RCP_F32 (8) r3 = r3\nRCP_F32 (8) r4 = r4\nRCP_F32 (8) r5 = r5\n"},
        {"RESOURCE_SIZE_RCP_F32 r0, v1, t6", 16,
         "COPY (16) r2:x2 = r4:x2\nRESOURCE_SIZE (16) r9:x8 r0:x3 = r2:x2 r0\n"
         "SPLIT (16) r13:x2 r14:x2 r15:x2 r16:x2 = r9:x8\nU32_TO_F32 (16) r5:x2 = r13:x2\n"
         "U32_TO_F32 (16) r6:x2 = r14:x2\nU32_TO_F32 (16) r7:x2 = r15:x2\nU32_TO_F32 (16) r8:x2 = r16:x2\n"
         "RCP_F32 (16) r5:x2 = r5:x2\nRCP_F32 (16) r6:x2 = r6:x2\nRCP_F32 (16) r7:x2 = r7:x2\n"},
        {"RESOURCE_SIZE_RCP_F32 r0, v1, t6", 32,
         "COPY (16) r2:x2 = r4:x2\nCOPY (16) g2 r6:x2 = r8:x2\nRESOURCE_SIZE (16) r17:x8 r0:x3 = r2:x2 r0\n"
         "SPLIT (16) r21:x2 r22:x2 r23:x2 r24:x2 = r17:x8\nRESOURCE_SIZE (16) g2 r17:x8 r0:x3 = r6:x2 r0\n"
         "SPLIT (16) g2 r25:x2 r26:x2 r27:x2 r28:x2 = r17:x8\nU32_TO_F32 (16) r9:x2 = r21:x2\n"
         "U32_TO_F32 (16) r11:x2 = r22:x2\nU32_TO_F32 (16) r13:x2 = r23:x2\nU32_TO_F32 (16) r15:x2 = r24:x2\n"
         "U32_TO_F32 (16) g2 r10:x2 = r25:x2\nU32_TO_F32 (16) g2 r12:x2 = r26:x2\n"
         "U32_TO_F32 (16) g2 r14:x2 = r27:x2\nU32_TO_F32 (16) g2 r16:x2 = r28:x2\nRCP_F32 (16) r9:x2 = r9:x2\n"
         "RCP_F32 (16) r11:x2 = r11:x2\nRCP_F32 (16) r13:x2 = r13:x2\nRCP_F32 (16) g2 r10:x2 = r10:x2\n"
         "RCP_F32 (16) g2 r12:x2 = r12:x2\nRCP_F32 (16) g2 r14:x2 = r14:x2\n"},
        {"RESOURCE_SIZE_RCP_F32 r0, v1, t6.wwww", 8,
         "COPY (8) r1 = r2\nRESOURCE_SIZE (8) r7:x4 r0:x2 = r1 r0\nSPLIT (8) r11 r12 r13 r14 = r7:x4\n"
         "U32_TO_F32 (8) r3 = r14\nU32_TO_F32 (8) r4 = r14\nU32_TO_F32 (8) r5 = r14\nU32_TO_F32 (8) r6 = r14\n"},
        {"RESOURCE_SIZE_RCP_F32 r0, v1, t6.wwww", 16,
         "COPY (16) r2:x2 = r4:x2\nRESOURCE_SIZE (16) r9:x8 r0:x3 = r2:x2 r0\n"
         "SPLIT (16) r13:x2 r14:x2 r15:x2 r16:x2 = r9:x8\nU32_TO_F32 (16) r5:x2 = r16:x2\n"
         "U32_TO_F32 (16) r6:x2 = r16:x2\nU32_TO_F32 (16) r7:x2 = r16:x2\nU32_TO_F32 (16) r8:x2 = r16:x2\n"},
        {"RESOURCE_SIZE_RCP_F32 r0, v1, t6.wwww", 32,
         "COPY (16) r2:x2 = r4:x2\nCOPY (16) g2 r6:x2 = r8:x2\nRESOURCE_SIZE (16) r17:x8 r0:x3 = r2:x2 r0\n"
         "SPLIT (16) r21:x2 r22:x2 r23:x2 r24:x2 = r17:x8\nRESOURCE_SIZE (16) g2 r17:x8 r0:x3 = r6:x2 r0\n"
         "SPLIT (16) g2 r25:x2 r26:x2 r27:x2 r28:x2 = r17:x8\nU32_TO_F32 (16) r9:x2 = r24:x2\n"
         "U32_TO_F32 (16) r11:x2 = r24:x2\nU32_TO_F32 (16) r13:x2 = r24:x2\nU32_TO_F32 (16) r15:x2 = r24:x2\n"
         "U32_TO_F32 (16) g2 r10:x2 = r28:x2\nU32_TO_F32 (16) g2 r12:x2 = r28:x2\n"
         "U32_TO_F32 (16) g2 r14:x2 = r28:x2\nU32_TO_F32 (16) g2 r16:x2 = r28:x2\n"},
        {"BUFFER_SIZE r0.xy, t3", 8,
         "MOV (8) r1 = #0\nRESOURCE_SIZE (8) r6:x4 r0:x2 = r1 r0\nSPLIT (8) r10 r11 r12 r13 = r6:x4\n"
         "COPY (8) r2 = r10\nCOPY (8) r3 = r10\n"},
        {"BUFFER_SIZE r0.xy, t3", 16,
         "MOV (16) r1:x2 = #0\nRESOURCE_SIZE (16) r6:x8 r0:x3 = r1:x2 r0\n"
         "SPLIT (16) r10:x2 r11:x2 r12:x2 r13:x2 = r6:x8\nCOPY (16) r2:x2 = r10:x2\nCOPY (16) r3:x2 = r10:x2\n"},
        {"BUFFER_SIZE r0.xy, t3", 32,
         "MOV (16) r1:x2 = #0\nMOV (16) g2 r2:x2 = #0\nRESOURCE_SIZE (16) r11:x8 r0:x3 = r1:x2 r0\n"
         "SPLIT (16) r15:x2 r16:x2 r17:x2 r18:x2 = r11:x8\nRESOURCE_SIZE (16) g2 r11:x8 r0:x3 = r2:x2 r0\n"
         "SPLIT (16) g2 r19:x2 r20:x2 r21:x2 r22:x2 = r11:x8\nCOPY (16) r3:x2 = r15:x2\n"
         "COPY (16) r5:x2 = r15:x2\nCOPY (16) g2 r4:x2 = r19:x2\nCOPY (16) g2 r6:x2 = r19:x2\n"},
        {"RESOURCE_SIZE_MS_U32 r0, v1, u0", 8,
         "COPY (8) r1 = r2\nRESOURCE_SIZE (8) r7:x4 r0:x2 = r1 r0\nSPLIT (8) r11 r12 r13 r14 = r7:x4\n"
         "MOV (8) r13 = #0\nSAMPLE_COUNT (8) r15:x4 r0 = r0\nSPLIT (8) r19 r20 r21 r22 = r15:x4\n"
         "ADD_I32 (8) r22 = r22 #0xffffffff\nSHR (8) r13 = r13 r22\nMOV (8) r23 = #0x1\n"
         "SHL (8) r14 = r23 r22\nCOPY (8) r3 = r11\nCOPY (8) r4 = r12\nCOPY (8) r5 = r13\nCOPY (8) r6 = r14\n"},
        {"RESOURCE_SIZE_MS_U32 r0, v1, u0", 16,
         "COPY (16) r2:x2 = r4:x2\nRESOURCE_SIZE (16) r9:x8 r0:x3 = r2:x2 r0\n"
         "SPLIT (16) r13:x2 r14:x2 r15:x2 r16:x2 = r9:x8\nMOV (16) r15:x2 = #0\n"
         "SAMPLE_COUNT (16) r17:x8 r0 = r0\nSPLIT (16) r21:x2 r22:x2 r23:x2 r24:x2 = r17:x8\n"
         "ADD_I32 (16) r24:x2 = r24:x2 #0xffffffff\nSHR (16) r15:x2 = r15:x2 r24:x2\nMOV (16) r25:x2 = #0x1\n"
         "SHL (16) r16:x2 = r25:x2 r24:x2\nCOPY (16) r5:x2 = r13:x2\nCOPY (16) r6:x2 = r14:x2\n"
         "COPY (16) r7:x2 = r15:x2\nCOPY (16) r8:x2 = r16:x2\n"},
        {"RESOURCE_SIZE_MS_U32 r0, v1, u0", 32,
         "COPY (16) r2:x2 = r4:x2\nCOPY (16) g2 r6:x2 = r8:x2\nRESOURCE_SIZE (16) r17:x8 r0:x3 = r2:x2 r0\n"
         "SPLIT (16) r21:x2 r22:x2 r23:x2 r24:x2 = r17:x8\nRESOURCE_SIZE (16) g2 r17:x8 r0:x3 = r6:x2 r0\n"
         "SPLIT (16) g2 r25:x2 r26:x2 r27:x2 r28:x2 = r17:x8\nMOV (16) r23:x2 = #0\nMOV (16) g2 r27:x2 = #0\n"
         "SAMPLE_COUNT (16) r29:x8 r0 = r0\nSPLIT (16) r33:x2 r34:x2 r35:x2 r36:x2 = r29:x8\n"
         "SAMPLE_COUNT (16) g2 r29:x8 r0 = r0\nSPLIT (16) g2 r37:x2 r38:x2 r39:x2 r40:x2 = r29:x8\n"
         "ADD_I32 (16) r36:x2 = r36:x2 #0xffffffff\nADD_I32 (16) g2 r40:x2 = r40:x2 #0xffffffff\n"
         "SHR (16) r23:x2 = r23:x2 r36:x2\nSHR (16) g2 r27:x2 = r27:x2 r40:x2\nMOV (16) r41:x2 = #0x1\n"
         "MOV (16) g2 r42:x2 = #0x1\nSHL (16) r24:x2 = r41:x2 r36:x2\nSHL (16) g2 r28:x2 = r42:x2 r40:x2\n"
         "COPY (16) r9:x2 = r21:x2\nCOPY (16) r11:x2 = r22:x2\nCOPY (16) r13:x2 = r23:x2\n"
         "COPY (16) r15:x2 = r24:x2\nCOPY (16) g2 r10:x2 = r25:x2\nCOPY (16) g2 r12:x2 = r26:x2\n"
         "COPY (16) g2 r14:x2 = r27:x2\nCOPY (16) g2 r16:x2 = r28:x2\n"},
    };
    // The multisample rows end with arithmetic on the fourth channel of SAMPLE_COUNT. Adding
    // #0xffffffff subtracts one, and the result is used as a shift: a returned 3 becomes 2, so w
    // is 1 shifted left by 2, which is 4 samples, and z is shifted right by 2, which leaves the
    // cleared 0 at 0. The clearing therefore has to precede the SHR, or an undefined z would be
    // shifted into the result.
    ExpectTranslations(cases, RENDER_CORE_FAMILY::LOOM_A);
}

// Both refusals are reported through the returned text rather than by an exception or an
// assertion, so the test reads the status from the front of the string.
TEST(SimdResourceInfo, RefusesAReciprocalOfAResourceWithoutSizesAndAPredicate)
{
    SSamplingBench bench(8);
    // Only t3 needs a type here. It is the same buffer type that ExpectTranslations gives it,
    // under which BUFFER_SIZE succeeds, so what is refused is the pairing of the reciprocal query
    // with a buffer and not the buffer itself.
    bench.simd.resourceTypes = {{3, SHADER_RESOURCE_TYPE::BUFFER}};
    // The expected prefix has eight characters, and substr cuts the text to the same length, so
    // whatever text follows the status is left open. Starting at position 0 it is also valid for a
    // string shorter than eight.
    EXPECT_EQ(bench.Translate("RESOURCE_SIZE_RCP_F32 r0, v1, t3").substr(0, 8), "status 2");
    // Without the predicate this is the first row of the table above, which translates at width 8.
    // The predicate is thus the one difference that leads to the refusal.
    EXPECT_EQ(bench.Translate("(p0.x) RESOURCE_SIZE_U32 r0, v1, t0").substr(0, 8), "status 2");
}

// Towards RGB the offsets (0.0625 for luma of the limited-range standard 0, 0.5 for chroma) are subtracted first and every
// result is saturated; towards YCbCr they are added last, and the full-range standard 1 adds no luma offset. Channel w
// takes no part. The keyed-routine handlers place the routine's label or call it.
TEST(SimdColourConversion, ConvertsByTheMatrixOfTheStandardAtEachWidth)
{
    // Each matrix row loads its three factors, accumulates in r20 and is copied to r21, r22 or
    // r23; the destination is written only after all three rows. For standard 0 the luma factor
    // #0x3f950a81 is about 1.1644: a luma of 235/255, about 0.9216, less 0.0625 gives 0.8591 and a
    // product of about 1.0003, which the saturation brings to 1. For standard 1 the luma factors
    // 0.299, 0.587 and 0.114 add up to 1 and each chroma row adds up to 0, so white gives luma 1
    // and chroma 0.5.
    const SCase cases[] = {
        {"YCBCR_TO_RGB r0, v1, l(0)", 8,
         "COPY (8) r0 = r1\nCOPY (8) r2 = r3\nCOPY (8) r4 = r5\nCOPY (8) r6 = r7\n"
         "ADD_F32 (8) r12 = r0 #0xbd800000\nADD_F32 (8) r13 = r2 #0xbf000000\n"
         "ADD_F32 (8) r14 = r4 #0xbf000000\nMOV (8) r16 = #0x3f950a81\nMOV (8) r17 = #0\n"
         "MOV (8) r18 = #0x3fcc4a9d\nMUL_F32 (8) r20 = r12 r16\nMAD_F32 (8) r20 = r13 r17 r20\n"
         "MAD_F32 (8) r20 = r14 r18 r20\nCOPY (8) r21 = r20\nMOV (8) r16 = #0x3f950a81\n"
         "MOV (8) r17 = #0xbec89507\nMOV (8) r18 = #0xbf501eac\nMUL_F32 (8) r20 = r12 r16\n"
         "MAD_F32 (8) r20 = r13 r17 r20\nMAD_F32 (8) r20 = r14 r18 r20\nCOPY (8) r22 = r20\n"
         "MOV (8) r16 = #0x3f950a81\nMOV (8) r17 = #0x40011a54\nMOV (8) r18 = #0\nMUL_F32 (8) r20 = r12 r16\n"
         "MAD_F32 (8) r20 = r13 r17 r20\nMAD_F32 (8) r20 = r14 r18 r20\nCOPY (8) r23 = r20\n"
         "MOV (8) r8:sat = r21\nMOV (8) r9:sat = r22\nMOV (8) r10:sat = r23\n"},
        {"YCBCR_TO_RGB r0, v1, l(0)", 16,
         "COPY (16) r1:x2 = r3:x2\nCOPY (16) r5:x2 = r7:x2\nCOPY (16) r9:x2 = r11:x2\n"
         "COPY (16) r13:x2 = r15:x2\nADD_F32 (16) r20:x2 = r1:x2 #0xbd800000\n"
         "ADD_F32 (16) r21:x2 = r5:x2 #0xbf000000\nADD_F32 (16) r22:x2 = r9:x2 #0xbf000000\n"
         "MOV (16) r24:x2 = #0x3f950a81\nMOV (16) r25:x2 = #0\nMOV (16) r26:x2 = #0x3fcc4a9d\n"
         "MUL_F32 (16) r28:x2 = r20:x2 r24:x2\nMAD_F32 (16) r28:x2 = r21:x2 r25:x2 r28:x2\n"
         "MAD_F32 (16) r28:x2 = r22:x2 r26:x2 r28:x2\nCOPY (16) r29:x2 = r28:x2\n"
         "MOV (16) r24:x2 = #0x3f950a81\nMOV (16) r25:x2 = #0xbec89507\nMOV (16) r26:x2 = #0xbf501eac\n"
         "MUL_F32 (16) r28:x2 = r20:x2 r24:x2\nMAD_F32 (16) r28:x2 = r21:x2 r25:x2 r28:x2\n"
         "MAD_F32 (16) r28:x2 = r22:x2 r26:x2 r28:x2\nCOPY (16) r30:x2 = r28:x2\n"
         "MOV (16) r24:x2 = #0x3f950a81\nMOV (16) r25:x2 = #0x40011a54\nMOV (16) r26:x2 = #0\n"
         "MUL_F32 (16) r28:x2 = r20:x2 r24:x2\nMAD_F32 (16) r28:x2 = r21:x2 r25:x2 r28:x2\n"
         "MAD_F32 (16) r28:x2 = r22:x2 r26:x2 r28:x2\nCOPY (16) r31:x2 = r28:x2\n"
         "MOV (16) r16:x2:sat = r29:x2\nMOV (16) r17:x2:sat = r30:x2\nMOV (16) r18:x2:sat = r31:x2\n"},
        {"YCBCR_TO_RGB r0, v1, l(0)", 32,
         "COPY (16) r1:x2 = r3:x2\nCOPY (16) g2 r5:x2 = r7:x2\nCOPY (16) r9:x2 = r11:x2\n"
         "COPY (16) g2 r13:x2 = r15:x2\nCOPY (16) r17:x2 = r19:x2\nCOPY (16) g2 r21:x2 = r23:x2\n"
         "COPY (16) r25:x2 = r27:x2\nCOPY (16) g2 r29:x2 = r31:x2\nADD_F32 (16) r40:x2 = r1:x2 #0xbd800000\n"
         "ADD_F32 (16) g2 r44:x2 = r5:x2 #0xbd800000\nADD_F32 (16) r41:x2 = r9:x2 #0xbf000000\n"
         "ADD_F32 (16) g2 r45:x2 = r13:x2 #0xbf000000\nADD_F32 (16) r42:x2 = r17:x2 #0xbf000000\n"
         "ADD_F32 (16) g2 r46:x2 = r21:x2 #0xbf000000\nMOV (16) r48:x2 = #0x3f950a81\n"
         "MOV (16) g2 r52:x2 = #0x3f950a81\nMOV (16) r49:x2 = #0\nMOV (16) g2 r53:x2 = #0\n"
         "MOV (16) r50:x2 = #0x3fcc4a9d\nMOV (16) g2 r54:x2 = #0x3fcc4a9d\n"
         "MUL_F32 (16) r56:x2 = r40:x2 r48:x2\nMUL_F32 (16) g2 r57:x2 = r44:x2 r52:x2\n"
         "MAD_F32 (16) r56:x2 = r41:x2 r49:x2 r56:x2\nMAD_F32 (16) g2 r57:x2 = r45:x2 r53:x2 r57:x2\n"
         "MAD_F32 (16) r56:x2 = r42:x2 r50:x2 r56:x2\nMAD_F32 (16) g2 r57:x2 = r46:x2 r54:x2 r57:x2\n"
         "COPY (16) r58:x2 = r56:x2\nCOPY (16) g2 r62:x2 = r57:x2\nMOV (16) r48:x2 = #0x3f950a81\n"
         "MOV (16) g2 r52:x2 = #0x3f950a81\nMOV (16) r49:x2 = #0xbec89507\nMOV (16) g2 r53:x2 = #0xbec89507\n"
         "MOV (16) r50:x2 = #0xbf501eac\nMOV (16) g2 r54:x2 = #0xbf501eac\n"
         "MUL_F32 (16) r56:x2 = r40:x2 r48:x2\nMUL_F32 (16) g2 r57:x2 = r44:x2 r52:x2\n"
         "MAD_F32 (16) r56:x2 = r41:x2 r49:x2 r56:x2\nMAD_F32 (16) g2 r57:x2 = r45:x2 r53:x2 r57:x2\n"
         "MAD_F32 (16) r56:x2 = r42:x2 r50:x2 r56:x2\nMAD_F32 (16) g2 r57:x2 = r46:x2 r54:x2 r57:x2\n"
         "COPY (16) r59:x2 = r56:x2\nCOPY (16) g2 r63:x2 = r57:x2\nMOV (16) r48:x2 = #0x3f950a81\n"
         "MOV (16) g2 r52:x2 = #0x3f950a81\nMOV (16) r49:x2 = #0x40011a54\nMOV (16) g2 r53:x2 = #0x40011a54\n"
         "MOV (16) r50:x2 = #0\nMOV (16) g2 r54:x2 = #0\nMUL_F32 (16) r56:x2 = r40:x2 r48:x2\n"
         "MUL_F32 (16) g2 r57:x2 = r44:x2 r52:x2\nMAD_F32 (16) r56:x2 = r41:x2 r49:x2 r56:x2\n"
         "MAD_F32 (16) g2 r57:x2 = r45:x2 r53:x2 r57:x2\nMAD_F32 (16) r56:x2 = r42:x2 r50:x2 r56:x2\n"
         "MAD_F32 (16) g2 r57:x2 = r46:x2 r54:x2 r57:x2\nCOPY (16) r60:x2 = r56:x2\n"
         "COPY (16) g2 r64:x2 = r57:x2\nMOV (16) r32:x2:sat = r58:x2\nMOV (16) g2 r33:x2:sat = r62:x2\n"
         "MOV (16) r34:x2:sat = r59:x2\nMOV (16) g2 r35:x2:sat = r63:x2\nMOV (16) r36:x2:sat = r60:x2\n"
         "MOV (16) g2 r37:x2:sat = r64:x2\n"},
        {"RGB_TO_YCBCR r0.xy, v1, l(1)", 8,
         "COPY (8) r0 = r1\nCOPY (8) r2 = r3\nCOPY (8) r4 = r5\nCOPY (8) r6 = r7\nCOPY (8) r12 = r0\n"
         "COPY (8) r13 = r2\nCOPY (8) r14 = r4\nMOV (8) r16 = #0x3e991687\nMOV (8) r17 = #0x3f1645a2\n"
         "MOV (8) r18 = #0x3de978d5\nMUL_F32 (8) r20 = r12 r16\nMAD_F32 (8) r20 = r13 r17 r20\n"
         "MAD_F32 (8) r20 = r14 r18 r20\nCOPY (8) r21 = r20\nMOV (8) r16 = #0xbe2cca2e\n"
         "MOV (8) r17 = #0xbea99ae9\nMOV (8) r18 = #0x3f000000\nMUL_F32 (8) r20 = r12 r16\n"
         "MAD_F32 (8) r20 = r13 r17 r20\nMAD_F32 (8) r20 = r14 r18 r20\nCOPY (8) r22 = r20\n"
         "MOV (8) r16 = #0x3f000000\nMOV (8) r17 = #0xbed65e89\nMOV (8) r18 = #0xbda685db\n"
         "MUL_F32 (8) r20 = r12 r16\nMAD_F32 (8) r20 = r13 r17 r20\nMAD_F32 (8) r20 = r14 r18 r20\n"
         "COPY (8) r23 = r20\nADD_F32 (8) r8:sat = r21 #0\nADD_F32 (8) r9:sat = r22 #0x3f000000\n"},
        {"RGB_TO_YCBCR r0.xy, v1, l(1)", 16,
         "COPY (16) r1:x2 = r3:x2\nCOPY (16) r5:x2 = r7:x2\nCOPY (16) r9:x2 = r11:x2\n"
         "COPY (16) r13:x2 = r15:x2\nCOPY (16) r20:x2 = r1:x2\nCOPY (16) r21:x2 = r5:x2\n"
         "COPY (16) r22:x2 = r9:x2\nMOV (16) r24:x2 = #0x3e991687\nMOV (16) r25:x2 = #0x3f1645a2\n"
         "MOV (16) r26:x2 = #0x3de978d5\nMUL_F32 (16) r28:x2 = r20:x2 r24:x2\n"
         "MAD_F32 (16) r28:x2 = r21:x2 r25:x2 r28:x2\nMAD_F32 (16) r28:x2 = r22:x2 r26:x2 r28:x2\n"
         "COPY (16) r29:x2 = r28:x2\nMOV (16) r24:x2 = #0xbe2cca2e\nMOV (16) r25:x2 = #0xbea99ae9\n"
         "MOV (16) r26:x2 = #0x3f000000\nMUL_F32 (16) r28:x2 = r20:x2 r24:x2\n"
         "MAD_F32 (16) r28:x2 = r21:x2 r25:x2 r28:x2\nMAD_F32 (16) r28:x2 = r22:x2 r26:x2 r28:x2\n"
         "COPY (16) r30:x2 = r28:x2\nMOV (16) r24:x2 = #0x3f000000\nMOV (16) r25:x2 = #0xbed65e89\n"
         "MOV (16) r26:x2 = #0xbda685db\nMUL_F32 (16) r28:x2 = r20:x2 r24:x2\n"
         "MAD_F32 (16) r28:x2 = r21:x2 r25:x2 r28:x2\nMAD_F32 (16) r28:x2 = r22:x2 r26:x2 r28:x2\n"
         "COPY (16) r31:x2 = r28:x2\nADD_F32 (16) r16:x2:sat = r29:x2 #0\n"
         "ADD_F32 (16) r17:x2:sat = r30:x2 #0x3f000000\n"},
        {"RGB_TO_YCBCR r0.xy, v1, l(1)", 32,
         "COPY (16) r1:x2 = r3:x2\nCOPY (16) g2 r5:x2 = r7:x2\nCOPY (16) r9:x2 = r11:x2\n"
         "COPY (16) g2 r13:x2 = r15:x2\nCOPY (16) r17:x2 = r19:x2\nCOPY (16) g2 r21:x2 = r23:x2\n"
         "COPY (16) r25:x2 = r27:x2\nCOPY (16) g2 r29:x2 = r31:x2\nCOPY (16) r40:x2 = r1:x2\n"
         "COPY (16) g2 r44:x2 = r5:x2\nCOPY (16) r41:x2 = r9:x2\nCOPY (16) g2 r45:x2 = r13:x2\n"
         "COPY (16) r42:x2 = r17:x2\nCOPY (16) g2 r46:x2 = r21:x2\nMOV (16) r48:x2 = #0x3e991687\n"
         "MOV (16) g2 r52:x2 = #0x3e991687\nMOV (16) r49:x2 = #0x3f1645a2\nMOV (16) g2 r53:x2 = #0x3f1645a2\n"
         "MOV (16) r50:x2 = #0x3de978d5\nMOV (16) g2 r54:x2 = #0x3de978d5\n"
         "MUL_F32 (16) r56:x2 = r40:x2 r48:x2\nMUL_F32 (16) g2 r57:x2 = r44:x2 r52:x2\n"
         "MAD_F32 (16) r56:x2 = r41:x2 r49:x2 r56:x2\nMAD_F32 (16) g2 r57:x2 = r45:x2 r53:x2 r57:x2\n"
         "MAD_F32 (16) r56:x2 = r42:x2 r50:x2 r56:x2\nMAD_F32 (16) g2 r57:x2 = r46:x2 r54:x2 r57:x2\n"
         "COPY (16) r58:x2 = r56:x2\nCOPY (16) g2 r62:x2 = r57:x2\nMOV (16) r48:x2 = #0xbe2cca2e\n"
         "MOV (16) g2 r52:x2 = #0xbe2cca2e\nMOV (16) r49:x2 = #0xbea99ae9\nMOV (16) g2 r53:x2 = #0xbea99ae9\n"
         "MOV (16) r50:x2 = #0x3f000000\nMOV (16) g2 r54:x2 = #0x3f000000\n"
         "MUL_F32 (16) r56:x2 = r40:x2 r48:x2\nMUL_F32 (16) g2 r57:x2 = r44:x2 r52:x2\n"
         "MAD_F32 (16) r56:x2 = r41:x2 r49:x2 r56:x2\nMAD_F32 (16) g2 r57:x2 = r45:x2 r53:x2 r57:x2\n"
         "MAD_F32 (16) r56:x2 = r42:x2 r50:x2 r56:x2\nMAD_F32 (16) g2 r57:x2 = r46:x2 r54:x2 r57:x2\n"
         "COPY (16) r59:x2 = r56:x2\nCOPY (16) g2 r63:x2 = r57:x2\nMOV (16) r48:x2 = #0x3f000000\n"
         "MOV (16) g2 r52:x2 = #0x3f000000\nMOV (16) r49:x2 = #0xbed65e89\nMOV (16) g2 r53:x2 = #0xbed65e89\n"
         "MOV (16) r50:x2 = #0xbda685db\nMOV (16) g2 r54:x2 = #0xbda685db\n"
         "MUL_F32 (16) r56:x2 = r40:x2 r48:x2\nMUL_F32 (16) g2 r57:x2 = r44:x2 r52:x2\n"
         "MAD_F32 (16) r56:x2 = r41:x2 r49:x2 r56:x2\nMAD_F32 (16) g2 r57:x2 = r45:x2 r53:x2 r57:x2\n"
         "MAD_F32 (16) r56:x2 = r42:x2 r50:x2 r56:x2\nMAD_F32 (16) g2 r57:x2 = r46:x2 r54:x2 r57:x2\n"
         "COPY (16) r60:x2 = r56:x2\nCOPY (16) g2 r64:x2 = r57:x2\nADD_F32 (16) r32:x2:sat = r58:x2 #0\n"
         "ADD_F32 (16) g2 r33:x2:sat = r62:x2 #0\nADD_F32 (16) r34:x2:sat = r59:x2 #0x3f000000\n"
         "ADD_F32 (16) g2 r35:x2:sat = r63:x2 #0x3f000000\n"},
        {"LABEL_ROUTINE label(5)", 8, "LABEL (0) = #0x1\nLABEL_ROUTINE (8) = #0x5\n"},
        {"LABEL_ROUTINE label(5)", 16, "LABEL (0) = #0x1\nLABEL_ROUTINE (16) = #0x5\n"},
        {"LABEL_ROUTINE label(5)", 32, "LABEL (0) = #0x1\nLABEL_ROUTINE (32) = #0x5\n"},
        {"CALL_ROUTINE label(5)", 8, "CALL_ROUTINE (8) = #0x1 #0x5 r0:x9\n"},
        {"CALL_ROUTINE label(5)", 16, "CALL_ROUTINE (16) = #0x1 #0x5 r0:x9\n"},
        {"CALL_ROUTINE label(5)", 32, "CALL_ROUTINE (32) = #0x1 #0x5 r0:x9\n"},
    };
    // The .xy rows still compute the third matrix row and only leave out its final write. For the
    // full-range standard the luma ends in an ADD_F32 of #0 rather than a MOV, which still carries
    // the saturation. In the routine rows #0x5 is the key from label(5) and #0x1 the label number,
    // the same in each row because each has a new bench. These instructions stay whole at width 32
    // instead of being split in two halves.
    ExpectTranslations(cases, RENDER_CORE_FAMILY::LOOM_A);
}

// The selectors 0 and 1 are translated in the table above; 3 names no standard and has to be
// refused without leaving a partial conversion behind.
TEST(SimdColourConversion, RefusesASelectorWithoutAStandard)
{
    // The block must be untouched before this translation, since the check for emptiness below
    // would otherwise count instructions of an earlier one.
    SSamplingBench bench(8);
    EXPECT_EQ(bench.Translate("YCBCR_TO_RGB r0, v1, l(3)").substr(0, 8), "status 2");
    // The selector has to be judged before the source channels are copied. If the refusal came
    // later, the COPY instructions that open every conversion would already be in the block.
    EXPECT_TRUE(bench.block.IsEmpty());
}

// Sampler 20 is past the sixteen that a descriptor reaches: from LoomB on the header's dword 3 points 256 bytes (one
// block of sixteen states) further and the descriptor names state 4.
TEST(SimdSamplerState, AFarSamplerMovesTheHeaderPointer)
{
    // The offset is 20 / 16 * 256 = 256, the #0x100 added to r0.3. INSERT_ELEMENT puts the sum
    // into dword 3 of a copy, so r0 keeps its own pointer for other messages. The header is no
    // per-channel data, hence nomask: it has to be complete even when some channels are disabled.
    // At width 16 the copy is built in two pieces of eight and joined by COMBINE_HALVES. At width
    // 32 one ADD_U32 serves four pieces, and each half's SAMPLE takes its own joined header, r42
    // or r43.
    const SCase cases[] = {
        {"SAMPLE r0, v1, t0, s20", 8,
         "COPY (8) r1 = r2\nCOPY (8) r3 = r4\nCOPY (8) r5 = r6\nCOPY (8) r7 = r8\n"
         "ADD_U32 (8) nomask r13 = r0.3 #0x100\nINSERT_ELEMENT (8) nomask r14 = r0 #0x3 r13\n"
         "SAMPLE (8) r15:x4 r0:x3 = r1 r3 r14\nSPLIT (8) r9 r10 r11 r12 = r15:x4\n"},
        {"SAMPLE r0, v1, t0, s20", 16,
         "COPY (16) r2:x2 = r4:x2\nCOPY (16) r6:x2 = r8:x2\nCOPY (16) r10:x2 = r12:x2\n"
         "COPY (16) r14:x2 = r16:x2\nADD_U32 (16) nomask r21:x2 = r0.3 #0x100\n"
         "INSERT_ELEMENT (8) nomask r23 = r0 #0x3 r21\nINSERT_ELEMENT (8) g1 nomask r24 = r0 #0x3 r21\n"
         "COMBINE_HALVES (16) r22:x2 = r23 r24\nSAMPLE (16) r25:x8 r0:x5 = r2:x2 r6:x2 r22\n"
         "SPLIT (16) r17:x2 r18:x2 r19:x2 r20:x2 = r25:x8\n"},
        {"SAMPLE r0, v1, t0, s20", 32,
         "COPY (16) r2:x2 = r4:x2\nCOPY (16) g2 r6:x2 = r8:x2\nCOPY (16) r10:x2 = r12:x2\n"
         "COPY (16) g2 r14:x2 = r16:x2\nCOPY (16) r18:x2 = r20:x2\nCOPY (16) g2 r22:x2 = r24:x2\n"
         "COPY (16) r26:x2 = r28:x2\nCOPY (16) g2 r30:x2 = r32:x2\nADD_U32 (16) nomask r41:x2 = r0.3 #0x100\n"
         "INSERT_ELEMENT (8) nomask r44 = r0 #0x3 r41\nINSERT_ELEMENT (8) g1 nomask r45 = r0 #0x3 r41\n"
         "INSERT_ELEMENT (8) g2 nomask r46 = r0 #0x3 r41\nINSERT_ELEMENT (8) g3 nomask r47 = r0 #0x3 r41\n"
         "COMBINE_HALVES (16) r42:x2 = r44 r45\nSAMPLE (16) r48:x8 r0:x5 = r2:x2 r10:x2 r42\n"
         "SPLIT (16) r33:x2 r35:x2 r37:x2 r39:x2 = r48:x8\nCOMBINE_HALVES (16) g2 r43:x2 = r46 r47\n"
         "SAMPLE (16) g2 r48:x8 r0:x5 = r6:x2 r14:x2 r43\nSPLIT (16) g2 r34:x2 r36:x2 r38:x2 r40:x2 = r48:x8\n"},
    };
    // These rows need a family that moves the pointer. On LoomA the same sampler index leaves the
    // header alone, as the table of the last test states.
    ExpectTranslations(cases, RENDER_CORE_FAMILY::LOOM_B);
    // The printed SAMPLE shows its registers but not its sampler index, so the text comparison
    // cannot see a wrong one. This second bench keeps the block at hand to read the index from the
    // instruction.
    SSamplingBench bench(8, RENDER_CORE_FAMILY::LOOM_B);
    // This bench does not come from ExpectTranslations, so the range of s20 has to be declared
    // again before the translation.
    bench.shader->DeclareSamplerRange(20, SHADER_SAMPLER_TYPE::DEFAULT, {.lower = 20, .upper = 20});
    // The returned text is dropped because the first row above already compares it; the call is
    // made for the instructions it leaves in the block.
    bench.Translate("SAMPLE r0, v1, t0, s20");
    for (const CIRInstruction& instruction : bench.block)
    {
        // The block also holds the copies and the header arithmetic. The test for a sampler
        // message is what makes the cast to CIRSamplerInstruction below valid.
        if (instruction.IsSamplerMessage())
        {
            // The index left over after one block of sixteen is 20 - 16 = 4. Pointer and index
            // have to change together: a moved pointer with index 20 would select state 36, and
            // index 4 with the old pointer would select state 4.
            EXPECT_EQ(static_cast<const CIRSamplerInstruction&>(instruction).GetSamplerIndex(), 4u);
        }
    }
}

// Which messages need the pointer: the constant index from 16 on, doubled where the shader indexes samplers and declares
// sixteen or more; a run-time index only in that range; never on LoomA without a register layout.
TEST(SimdSamplerState, TheIndexAndTheGenerationDecideWhetherTheHeaderPointsAtTheState)
{
    // One question to NeedsSamplerStateOffset and its answer. Nothing is translated here, so a row
    // fails for the decision alone and not for the way the header is built.
    struct SNeed
    {
        RENDER_CORE_FAMILY family;
        // Chooses how the index operand is made: from a register, whose value is unknown at
        // translation, or from an immediate.
        bool isRunTime;
        // For a constant row this is both the value of the operand and the second argument of the
        // query. For the run-time row it is only the second argument, as the operand then holds a
        // register.
        uint32_t index;
        bool needs;
    };
    // Sampler 20 gives opposite answers on LOOM_A and LOOM_C, which isolates the family, and 15
    // against 16 on LOOM_B fixes the limit to the exact index. The run-time row expects false
    // because this test, unlike ExpectTranslations, declares no sampler range of its own.
    const SNeed cases[] = {
        {RENDER_CORE_FAMILY::LOOM_A, false, 7, false}, {RENDER_CORE_FAMILY::LOOM_A, false, 20, false},
        {RENDER_CORE_FAMILY::LOOM_B, false, 7, false}, {RENDER_CORE_FAMILY::LOOM_B, false, 15, false},
        {RENDER_CORE_FAMILY::LOOM_B, false, 16, true}, {RENDER_CORE_FAMILY::LOOM_C, false, 20, true},
        {RENDER_CORE_FAMILY::LOOM_B, true, 0, false},
    };
    for (const SNeed& test : cases)
    {
        // The family is cast to a number so that it can be streamed. Family and index together
        // differ in every row, so the trace identifies the row without naming the run-time flag.
        SCOPED_TRACE(testing::Message() << "family " << static_cast<uint32_t>(test.family) << " index " << test.index);
        SSamplingBench bench(8, test.family);
        // The temporary below is made in this scope, so the scope is declared first; being
        // destroyed in reverse order, the temporary goes before it. Both are local to the loop
        // body, which gives each row its own bench, scope and operand.
        CEmitScope scope(bench.map, bench.simd, bench.block, nullptr);
        // One component is enough, since a sampler index is a scalar.
        CTemporary index(scope, {.components = 1});
        if (test.isRunTime)
        {
            // The register comes from the bench's own map, so it cannot collide with one that the
            // map has already handed out. It has to be set before the binding in the next line,
            // which takes registers that exist.
            index.SetFullRegister(0, 0, 0, bench.map.NewRegister());
            // Binds the temporary to the register just set instead of allocating another, and as
            // shared, so that the operand record made below describes a run-time index.
            index.BindToExistingRegisters(TEMPORARY_BINDING::SHARED);
        }
        else
            index.SetImmediate(0, test.index);
        // The operand tells whether the index is known, the second argument which sampler it
        // starts from. For the row with 16 on LOOM_B both say 16, the first index past the sixteen
        // within reach, and the answer must be true.
        EXPECT_EQ(bench.simd.NeedsSamplerStateOffset(SOperandRecord(index), test.index), test.needs);
    }
}

} // namespace
} // namespace TARN
