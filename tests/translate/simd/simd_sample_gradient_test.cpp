// Samples with explicit derivatives on the LoomA SIMD path, as IR text: the derivative payload, the projection of a cube
// direction and its derivatives onto the face of its major axis, and the comparison form at a computed level of detail.
#include "ir/kinds/sampler/sampler_instruction.h"
#include "tests/translate/simd/simd_sample_bench.h"

namespace TARN
{
namespace
{

using TARN::Test::SSamplingBench;

// Resource 0 is 2D and 2 a cube. The derivative message takes u and v, then each coordinate's d/dx before its d/dy, then
// the clamp. The cube's face (4 for z, 2 for y, 0 for x, one more for a negative major component, ties to the earlier
// axis) picks one of six projections, each under its own conditional; the face coordinates then take the face number as
// float in z and the derivatives 0 there. On LoomA the comparison form is a compare sample at half the logarithm of the
// larger squared derivative length in texels of level 0.
TEST(SimdSampleGradient, DerivativesAndCubeFacesReachThePayloadAtEachWidth)
{
    // One instruction at one width with its whole expected listing. In the 8-lane case the
    // operands load channel by channel: v1 into r1, r3, r5 and r7, v2 into r9 to r15 and v3 into
    // r17 to r23. The message then reads r1 r3 as coordinates, r9 r17 as the two derivatives of u
    // and r11 r19 as those of v. All four channels are loaded although a 2D sample reads two of
    // each.
    struct SCase
    {
        // The text is also searched for "t2" further down to decide whether the case is a cube. A
        // cube on another register, or "t2" in a case that is not a cube, would make the count of
        // conditionals wrong.
        const char* il;
        // A message covers eight lanes, so 16 lanes take two and 32 take four, marked by no
        // prefix, g1, g2 and g3. At 16, u sits in r2:x2 and splits into r53 for the first message
        // and r54 for the second. Both answer into r69:x4, so each answer is split into registers
        // of its own before the next message overwrites it; r70 and r71 then join as the x channel
        // in r49:x2.
        uint32_t width;
        // Compared character by character, so register numbers, label numbers and the newline
        // after the last instruction all count. A change that only allocates one more temporary
        // renumbers what follows it and breaks the text, even where the generated code is
        // equivalent.
        const char* ir;
    };
    // The cube case can be followed with the direction (0.5, -2, 1). Face r29 starts at 4 for z;
    // |y| is larger, so r35 becomes -2 and the face 2; |x| does not win; the negative sign makes
    // it 3. Scaling by 1/2 gives (0.25, -1, 0.5), and the block for face 3 sets u to 0.25 and v to
    // -0.5. Derivatives are scaled by the same factor, and each MAD_F32 adds the quotient rule's
    // term for the changing major axis, here r61 = r50 * r45 + r49.
    const SCase cases[] = {
        {"SAMPLE_GRAD r0, v1, t0, s0, v2, v3", 8,
         "COPY (8) r1 = r2\nCOPY (8) r3 = r4\nCOPY (8) r5 = r6\nCOPY (8) r7 = r8\nCOPY (8) r9 = r10\n"
         "COPY (8) r11 = r12\nCOPY (8) r13 = r14\nCOPY (8) r15 = r16\nCOPY (8) r17 = r18\nCOPY (8) r19 = r20\n"
         "COPY (8) r21 = r22\nCOPY (8) r23 = r24\nSAMPLE_GRAD (8) r29:x4 r0:x7 = r1 r3 r9 r17 r11 r19 r0\n"
         "SPLIT (8) r25 r26 r27 r28 = r29:x4\n"},
        {"SAMPLE_GRAD r0, v1, t0, s0, v2, v3", 16,
         "COPY (16) r2:x2 = r4:x2\nCOPY (16) r6:x2 = r8:x2\nCOPY (16) r10:x2 = r12:x2\n"
         "COPY (16) r14:x2 = r16:x2\nCOPY (16) r18:x2 = r20:x2\nCOPY (16) r22:x2 = r24:x2\n"
         "COPY (16) r26:x2 = r28:x2\nCOPY (16) r30:x2 = r32:x2\nCOPY (16) r34:x2 = r36:x2\n"
         "COPY (16) r38:x2 = r40:x2\nCOPY (16) r42:x2 = r44:x2\nCOPY (16) r46:x2 = r48:x2\n"
         "SPLIT_HALVES (16) r53 r54 = r2:x2\nSPLIT_HALVES (16) r55 r56 = r6:x2\n"
         "SPLIT_HALVES (16) r57 r58 = r18:x2\nSPLIT_HALVES (16) r59 r60 = r34:x2\n"
         "SPLIT_HALVES (16) r61 r62 = r22:x2\nSPLIT_HALVES (16) r63 r64 = r38:x2\n"
         "SAMPLE_GRAD (8) r69:x4 r0:x7 = r53 r55 r57 r59 r61 r63 r0\nSPLIT (8) r70 r72 r74 r76 = r69:x4\n"
         "SAMPLE_GRAD (8) g1 r69:x4 r0:x7 = r54 r56 r58 r60 r62 r64 r0\n"
         "SPLIT (8) g1 r71 r73 r75 r77 = r69:x4\nCOMBINE_HALVES (16) r49:x2 = r70 r71\n"
         "COMBINE_HALVES (16) r50:x2 = r72 r73\nCOMBINE_HALVES (16) r51:x2 = r74 r75\n"
         "COMBINE_HALVES (16) r52:x2 = r76 r77\n"},
        {"SAMPLE_GRAD r0, v1, t0, s0, v2, v3", 32,
         "COPY (16) r2:x2 = r4:x2\nCOPY (16) g2 r6:x2 = r8:x2\nCOPY (16) r10:x2 = r12:x2\n"
         "COPY (16) g2 r14:x2 = r16:x2\nCOPY (16) r18:x2 = r20:x2\nCOPY (16) g2 r22:x2 = r24:x2\n"
         "COPY (16) r26:x2 = r28:x2\nCOPY (16) g2 r30:x2 = r32:x2\nCOPY (16) r34:x2 = r36:x2\n"
         "COPY (16) g2 r38:x2 = r40:x2\nCOPY (16) r42:x2 = r44:x2\nCOPY (16) g2 r46:x2 = r48:x2\n"
         "COPY (16) r50:x2 = r52:x2\nCOPY (16) g2 r54:x2 = r56:x2\nCOPY (16) r58:x2 = r60:x2\n"
         "COPY (16) g2 r62:x2 = r64:x2\nCOPY (16) r66:x2 = r68:x2\nCOPY (16) g2 r70:x2 = r72:x2\n"
         "COPY (16) r74:x2 = r76:x2\nCOPY (16) g2 r78:x2 = r80:x2\nCOPY (16) r82:x2 = r84:x2\n"
         "COPY (16) g2 r86:x2 = r88:x2\nCOPY (16) r90:x2 = r92:x2\nCOPY (16) g2 r94:x2 = r96:x2\n"
         "SPLIT_HALVES (16) r105 r106 = r2:x2\nSPLIT_HALVES (16) r107 r108 = r10:x2\n"
         "SPLIT_HALVES (16) r109 r110 = r34:x2\nSPLIT_HALVES (16) r111 r112 = r66:x2\n"
         "SPLIT_HALVES (16) r113 r114 = r42:x2\nSPLIT_HALVES (16) r115 r116 = r74:x2\n"
         "SAMPLE_GRAD (8) r121:x4 r0:x7 = r105 r107 r109 r111 r113 r115 r0\n"
         "SPLIT (8) r122 r124 r126 r128 = r121:x4\n"
         "SAMPLE_GRAD (8) g1 r121:x4 r0:x7 = r106 r108 r110 r112 r114 r116 r0\n"
         "SPLIT (8) g1 r123 r125 r127 r129 = r121:x4\nSPLIT_HALVES (16) g2 r133 r134 = r6:x2\n"
         "SPLIT_HALVES (16) g2 r135 r136 = r14:x2\nSPLIT_HALVES (16) g2 r137 r138 = r38:x2\n"
         "SPLIT_HALVES (16) g2 r139 r140 = r70:x2\nSPLIT_HALVES (16) g2 r141 r142 = r46:x2\n"
         "SPLIT_HALVES (16) g2 r143 r144 = r78:x2\n"
         "SAMPLE_GRAD (8) g2 r121:x4 r0:x7 = r133 r135 r137 r139 r141 r143 r0\n"
         "SPLIT (8) g2 r145 r147 r149 r151 = r121:x4\n"
         "SAMPLE_GRAD (8) g3 r121:x4 r0:x7 = r134 r136 r138 r140 r142 r144 r0\n"
         "SPLIT (8) g3 r146 r148 r150 r152 = r121:x4\nCOMBINE_HALVES (16) r97:x2 = r122 r123\n"
         "COMBINE_HALVES (16) r99:x2 = r124 r125\nCOMBINE_HALVES (16) r101:x2 = r126 r127\n"
         "COMBINE_HALVES (16) r103:x2 = r128 r129\nCOMBINE_HALVES (16) g2 r98:x2 = r145 r146\n"
         "COMBINE_HALVES (16) g2 r100:x2 = r147 r148\nCOMBINE_HALVES (16) g2 r102:x2 = r149 r150\n"
         "COMBINE_HALVES (16) g2 r104:x2 = r151 r152\n"},
        {"SAMPLE_GRAD_CLAMP.status r0.xy, r5.y, v1, t0, s0, v2, v3, v4.x", 8,
         "COPY (8) r1 = r2\nCOPY (8) r3 = r4\nCOPY (8) r5 = r6\nCOPY (8) r7 = r8\nCOPY (8) r9 = r10\n"
         "COPY (8) r11 = r12\nCOPY (8) r13 = r14\nCOPY (8) r15 = r16\nCOPY (8) r17 = r18\nCOPY (8) r19 = r20\n"
         "COPY (8) r21 = r22\nCOPY (8) r23 = r24\nCOPY (8) r25 = r26\n"
         "SAMPLE_GRAD (8) r32:x4 r0:x12 = r1 r3 r9 r17 r11 r19 r25 r0\n"
         "COPY_BLOCK (8) nomask r31 = #0x80 r32:x5\nCOPY_BLOCK (8) r32:x4 = #0 r32:x5\n"
         "SPLIT (8) r36 r37 r38 r39 = r32:x4\nCOPY (8) r27 = r36\nCOPY (8) r28 = r37\n"},
        {"SAMPLE_GRAD_CLAMP.status r0.xy, r5.y, v1, t0, s0, v2, v3, v4.x", 16,
         "COPY (16) r2:x2 = r4:x2\nCOPY (16) r6:x2 = r8:x2\nCOPY (16) r10:x2 = r12:x2\n"
         "COPY (16) r14:x2 = r16:x2\nCOPY (16) r18:x2 = r20:x2\nCOPY (16) r22:x2 = r24:x2\n"
         "COPY (16) r26:x2 = r28:x2\nCOPY (16) r30:x2 = r32:x2\nCOPY (16) r34:x2 = r36:x2\n"
         "COPY (16) r38:x2 = r40:x2\nCOPY (16) r42:x2 = r44:x2\nCOPY (16) r46:x2 = r48:x2\n"
         "COPY (16) r50:x2 = r52:x2\nSPLIT_HALVES (16) r58 r59 = r2:x2\nSPLIT_HALVES (16) r60 r61 = r6:x2\n"
         "SPLIT_HALVES (16) r62 r63 = r18:x2\nSPLIT_HALVES (16) r64 r65 = r34:x2\n"
         "SPLIT_HALVES (16) r66 r67 = r22:x2\nSPLIT_HALVES (16) r68 r69 = r38:x2\n"
         "SPLIT_HALVES (16) r70 r71 = r50:x2\nSAMPLE_GRAD (8) r76:x4 r0:x12 = r58 r60 r62 r64 r66 r68 r70 r0\n"
         "COPY_BLOCK (8) nomask r78 = #0x80 r76:x5\nCOPY_BLOCK (8) r76:x4 = #0 r76:x5\n"
         "SPLIT (8) r86 r88 r90 r92 = r76:x4\n"
         "SAMPLE_GRAD (8) g1 r76:x4 r0:x12 = r59 r61 r63 r65 r67 r69 r71 r0\n"
         "COPY_BLOCK (8) g1 nomask r94 = #0x80 r76:x5\nCOPY_BLOCK (8) g1 r76:x4 = #0 r76:x5\n"
         "SPLIT (8) g1 r87 r89 r91 r93 = r76:x4\nCOMBINE_HALVES (16) r82:x2 = r86 r87\n"
         "COPY (16) r53:x2 = r82:x2\nCOMBINE_HALVES (16) r83:x2 = r88 r89\nCOPY (16) r54:x2 = r83:x2\n"
         "SHL (8) nomask r96 = r78 #0x8\nSHL (8) g1 nomask r96 = r94 #0x8\nOR (8) nomask r97 = r78 r96\n"
         "OR (8) g1 nomask r97 = r94 r96\nCOMBINE_HALVES (16) r57:x2 = r97 r98\n"},
        {"SAMPLE_GRAD_CLAMP.status r0.xy, r5.y, v1, t0, s0, v2, v3, v4.x", 32,
         "COPY (16) r2:x2 = r4:x2\nCOPY (16) g2 r6:x2 = r8:x2\nCOPY (16) r10:x2 = r12:x2\n"
         "COPY (16) g2 r14:x2 = r16:x2\nCOPY (16) r18:x2 = r20:x2\nCOPY (16) g2 r22:x2 = r24:x2\n"
         "COPY (16) r26:x2 = r28:x2\nCOPY (16) g2 r30:x2 = r32:x2\nCOPY (16) r34:x2 = r36:x2\n"
         "COPY (16) g2 r38:x2 = r40:x2\nCOPY (16) r42:x2 = r44:x2\nCOPY (16) g2 r46:x2 = r48:x2\n"
         "COPY (16) r50:x2 = r52:x2\nCOPY (16) g2 r54:x2 = r56:x2\nCOPY (16) r58:x2 = r60:x2\n"
         "COPY (16) g2 r62:x2 = r64:x2\nCOPY (16) r66:x2 = r68:x2\nCOPY (16) g2 r70:x2 = r72:x2\n"
         "COPY (16) r74:x2 = r76:x2\nCOPY (16) g2 r78:x2 = r80:x2\nCOPY (16) r82:x2 = r84:x2\n"
         "COPY (16) g2 r86:x2 = r88:x2\nCOPY (16) r90:x2 = r92:x2\nCOPY (16) g2 r94:x2 = r96:x2\n"
         "COPY (16) r98:x2 = r100:x2\nCOPY (16) g2 r102:x2 = r104:x2\nSPLIT_HALVES (16) r115 r116 = r2:x2\n"
         "SPLIT_HALVES (16) r117 r118 = r10:x2\nSPLIT_HALVES (16) r119 r120 = r34:x2\n"
         "SPLIT_HALVES (16) r121 r122 = r66:x2\nSPLIT_HALVES (16) r123 r124 = r42:x2\n"
         "SPLIT_HALVES (16) r125 r126 = r74:x2\nSPLIT_HALVES (16) r127 r128 = r98:x2\n"
         "SAMPLE_GRAD (8) r133:x4 r0:x12 = r115 r117 r119 r121 r123 r125 r127 r0\n"
         "COPY_BLOCK (8) nomask r136 = #0x80 r133:x5\nCOPY_BLOCK (8) r133:x4 = #0 r133:x5\n"
         "SPLIT (8) r148 r150 r152 r154 = r133:x4\n"
         "SAMPLE_GRAD (8) g1 r133:x4 r0:x12 = r116 r118 r120 r122 r124 r126 r128 r0\n"
         "COPY_BLOCK (8) g1 nomask r156 = #0x80 r133:x5\nCOPY_BLOCK (8) g1 r133:x4 = #0 r133:x5\n"
         "SPLIT (8) g1 r149 r151 r153 r155 = r133:x4\nSPLIT_HALVES (16) g2 r157 r158 = r6:x2\n"
         "SPLIT_HALVES (16) g2 r159 r160 = r14:x2\nSPLIT_HALVES (16) g2 r161 r162 = r38:x2\n"
         "SPLIT_HALVES (16) g2 r163 r164 = r70:x2\nSPLIT_HALVES (16) g2 r165 r166 = r46:x2\n"
         "SPLIT_HALVES (16) g2 r167 r168 = r78:x2\nSPLIT_HALVES (16) g2 r169 r170 = r102:x2\n"
         "SAMPLE_GRAD (8) g2 r133:x4 r0:x12 = r157 r159 r161 r163 r165 r167 r169 r0\n"
         "COPY_BLOCK (8) g2 nomask r171 = #0x80 r133:x5\nCOPY_BLOCK (8) g2 r133:x4 = #0 r133:x5\n"
         "SPLIT (8) g2 r173 r175 r177 r179 = r133:x4\n"
         "SAMPLE_GRAD (8) g3 r133:x4 r0:x12 = r158 r160 r162 r164 r166 r168 r170 r0\n"
         "COPY_BLOCK (8) g3 nomask r172 = #0x80 r133:x5\nCOPY_BLOCK (8) g3 r133:x4 = #0 r133:x5\n"
         "SPLIT (8) g3 r174 r176 r178 r180 = r133:x4\nCOMBINE_HALVES (16) r140:x2 = r148 r149\n"
         "COPY (16) r105:x2 = r140:x2\nCOMBINE_HALVES (16) r141:x2 = r150 r151\nCOPY (16) r107:x2 = r141:x2\n"
         "COMBINE_HALVES (16) g2 r144:x2 = r173 r174\nCOPY (16) g2 r106:x2 = r144:x2\n"
         "COMBINE_HALVES (16) g2 r145:x2 = r175 r176\nCOPY (16) g2 r108:x2 = r145:x2\n"
         "SHL (8) nomask r183 = r136 #0x8\nSHL (8) g1 nomask r183 = r156 #0x8\n"
         "SHL (8) g2 nomask r184 = r171 #0x8\nSHL (8) g3 nomask r184 = r172 #0x8\n"
         "OR (8) nomask r185 = r136 r183\nOR (8) g1 nomask r185 = r156 r183\n"
         "OR (8) g2 nomask r186 = r171 r184\nOR (8) g3 nomask r186 = r172 r184\n"
         "COMBINE_HALVES (16) r113:x2 = r185 r187\nCOMBINE_HALVES (16) g2 r114:x2 = r186 r188\n"},
        {"SAMPLE_GRAD r0, v1, t2, s0, v2, v3", 8,
         "COPY (8) r1 = r2\nCOPY (8) r3 = r4\nCOPY (8) r5 = r6\nCOPY (8) r7 = r8\nCOPY (8) r9 = r10\n"
         "COPY (8) r11 = r12\nCOPY (8) r13 = r14\nCOPY (8) r15 = r16\nCOPY (8) r17 = r18\nCOPY (8) r19 = r20\n"
         "COPY (8) r21 = r22\nCOPY (8) r23 = r24\nMOV (8) r29 = #0x4\nCMP_F32 (8) r31 f30 = |r5| |r3|\n"
         "SELECT (8) r35 = r5 r3 f30\nSELECT (8) r29 = r29 #0x2 f30\nCMP_F32 (8) r36 f30 = |r35| |r1|\n"
         "SELECT (8) r35 = r35 r1 f30\nSELECT (8) r29 = r29 #0 f30\nADD_I32 (8) r40 = r29 #0x1\n"
         "CMP_F32 (8) r41 f30 = r35 #0\nSELECT (8) r29 = r40 r29 f30\nMOV (8) r35 = |r35|\n"
         "RCP_F32 (8) r35 = r35\nMUL_F32 (8) r45 = r1 r35\nMUL_F32 (8) r46 = r3 r35\n"
         "MUL_F32 (8) r47 = r5 r35\nCOPY (8) r48 = r7\nMUL_F32 (8) r49 = r9 r35\nMUL_F32 (8) r50 = r11 r35\n"
         "MUL_F32 (8) r51 = r13 r35\nMUL_F32 (8) r53 = r17 r35\nMUL_F32 (8) r54 = r19 r35\n"
         "MUL_F32 (8) r55 = r21 r35\nUNDEF (0) r57 =\nUNDEF (0) r58 =\nUNDEF (0) r59 =\nUNDEF (0) r60 =\n"
         "UNDEF (0) r61 =\nUNDEF (0) r62 =\nUNDEF (0) r63 =\nUNDEF (0) r64 =\nUNDEF (0) r65 =\n"
         "UNDEF (0) r66 =\nUNDEF (0) r67 =\nUNDEF (0) r68 =\nCMP_U32 (8) r70 f69 = r29 #0\n"
         "IF (8) = #0x2 #0x1 f69\nMOV (8) r57 = -r47\nMOV (8) r58 = -r46\nMAD_F32 (8) r61 = -r49 -r47 -r51\n"
         "MAD_F32 (8) r62 = -r49 -r46 -r50\nMAD_F32 (8) r65 = -r53 -r47 -r55\n"
         "MAD_F32 (8) r66 = -r53 -r46 -r54\nLABEL (0) = #0x2\nLABEL (0) = #0x1\nEND_IF (8) = #0x3\n"
         "LABEL (0) = #0x3\nCMP_U32 (8) r74 f69 = r29 #0x1\nIF (8) = #0x5 #0x4 f69\nCOPY (8) r57 = r47\n"
         "MOV (8) r58 = -r46\nMAD_F32 (8) r61 = r49 r47 r51\nMAD_F32 (8) r62 = r49 -r46 -r50\n"
         "MAD_F32 (8) r65 = r53 r47 r55\nMAD_F32 (8) r66 = r53 -r46 -r54\nLABEL (0) = #0x5\nLABEL (0) = #0x4\n"
         "END_IF (8) = #0x6\nLABEL (0) = #0x6\nCMP_U32 (8) r78 f69 = r29 #0x2\nIF (8) = #0x8 #0x7 f69\n"
         "COPY (8) r57 = r45\nCOPY (8) r58 = r47\nMAD_F32 (8) r61 = -r50 r45 r49\n"
         "MAD_F32 (8) r62 = -r50 r47 r51\nMAD_F32 (8) r65 = -r54 r45 r53\nMAD_F32 (8) r66 = -r54 r47 r55\n"
         "LABEL (0) = #0x8\nLABEL (0) = #0x7\nEND_IF (8) = #0x9\nLABEL (0) = #0x9\n"
         "CMP_U32 (8) r82 f69 = r29 #0x3\nIF (8) = #0xb #0xa f69\nCOPY (8) r57 = r45\nMOV (8) r58 = -r47\n"
         "MAD_F32 (8) r61 = r50 r45 r49\nMAD_F32 (8) r62 = r50 -r47 -r51\nMAD_F32 (8) r65 = r54 r45 r53\n"
         "MAD_F32 (8) r66 = r54 -r47 -r55\nLABEL (0) = #0xb\nLABEL (0) = #0xa\nEND_IF (8) = #0xc\n"
         "LABEL (0) = #0xc\nCMP_U32 (8) r86 f69 = r29 #0x4\nIF (8) = #0xe #0xd f69\nCOPY (8) r57 = r45\n"
         "MOV (8) r58 = -r46\nMAD_F32 (8) r61 = -r51 r45 r49\nMAD_F32 (8) r62 = -r51 -r46 -r50\n"
         "MAD_F32 (8) r65 = -r55 r45 r53\nMAD_F32 (8) r66 = -r55 -r46 -r54\nLABEL (0) = #0xe\n"
         "LABEL (0) = #0xd\nEND_IF (8) = #0xf\nLABEL (0) = #0xf\nCMP_U32 (8) r90 f69 = r29 #0x5\n"
         "IF (8) = #0x11 #0x10 f69\nMOV (8) r57 = -r45\nMOV (8) r58 = -r46\nMAD_F32 (8) r61 = r51 -r45 -r49\n"
         "MAD_F32 (8) r62 = r51 -r46 -r50\nMAD_F32 (8) r65 = r55 -r45 -r53\nMAD_F32 (8) r66 = r55 -r46 -r54\n"
         "LABEL (0) = #0x11\nLABEL (0) = #0x10\nEND_IF (8) = #0x12\nLABEL (0) = #0x12\n"
         "I32_TO_F32 (8) r59 = r29\nCOPY (8) r60 = r7\nMOV (8) r63 = #0\nMOV (8) r67 = #0\n"
         "SAMPLE_GRAD (8) r94:x4 r0:x10 = r57 r58 r59 r61 r65 r62 r66 r63 r67 r0\n"
         "SPLIT (8) r25 r26 r27 r28 = r94:x4\n"},
        {"SAMPLE_GRAD_CMP r0.x, v1, t0, s0, v2, v3, v4.x", 8,
         "COPY (8) r1 = r2\nCOPY (8) r3 = r4\nCOPY (8) r5 = r6\nCOPY (8) r7 = r8\nCOPY (8) r9 = r10\n"
         "COPY (8) r11 = r12\nCOPY (8) r13 = r14\nCOPY (8) r15 = r16\nCOPY (8) r17 = r18\nCOPY (8) r19 = r20\n"
         "COPY (8) r21 = r22\nCOPY (8) r23 = r24\nCOPY (8) r25 = r26\nUNDEF (0) r31 =\nUNDEF (0) r32 =\n"
         "UNDEF (0) r33 =\nUNDEF (0) r34 =\nMOV (8) r35 = #0\nRESOURCE_SIZE (8) r36:x4 r0:x2 = r35 r0\n"
         "SPLIT (8) r31 r32 r33 r34 = r36:x4\nU32_TO_F32 (8) r31 = r31\nU32_TO_F32 (8) r32 = r32\n"
         "U32_TO_F32 (8) r33 = r33\nU32_TO_F32 (8) r34 = r34\nMUL_F32 (8) r40 = r9 r31\n"
         "MUL_F32 (8) r41 = r11 r32\nMUL_F32 (8) r42 = r13 r33\nMUL_F32 (8) r43 = r15 r34\n"
         "MUL_F32 (8) r44 = r17 r31\nMUL_F32 (8) r45 = r19 r32\nMUL_F32 (8) r46 = r21 r33\n"
         "MUL_F32 (8) r47 = r23 r34\nMUL_F32 (8) r31 = r40 r40\nMAD_F32 (8) r31 = r41 r41 r31\n"
         "MUL_F32 (8) r32 = r44 r44\nMAD_F32 (8) r32 = r45 r45 r32\nMAX_F32 (8) r33 = r32 r31\n"
         "LOG2_F32 (8) r34 = r33\nMUL_F32 (8) r48 = r34 #0x3f000000\n"
         "SAMPLE_CMP_LOD (8) r49:x4 r0:x5 = r1 r3 r25 r48 r0\nSPLIT (8) r50 r51 r52 r53 = r49:x4\n"
         "COPY (8) r27 = r50\n"},
    };
    // Each case gets a bench of its own, so register and label numbers do not depend on the cases
    // before it. Expectations here do not end the loop, and one run therefore shows every case
    // that differs.
    for (const SCase& test : cases)
    {
        // The same instruction appears at several widths, so the text alone would not tell which
        // case failed.
        SCOPED_TRACE(testing::Message() << test.il << " at width " << test.width);
        // The family is left at its default, LOOM_A. The table holds for that generation only: the
        // comparison case, for one, expects the level-of-detail form that this target selects.
        SSamplingBench bench(test.width);
        // Has to come after the bench is built and before Translate, which asks for the type while
        // it chooses the coordinates. The map is set for all cases alike; t0 has no entry and so
        // stays 2D.
        bench.simd.resourceTypes = {{2, SHADER_RESOURCE_TYPE::TEXTURE_CUBE}};
        // Kept in a string because it is used twice, for the comparison and for the count. If
        // translation fails, this holds the status with the file and line of the failed check, and
        // the mismatch below prints it.
        const std::string ir = bench.Translate(test.il);
        EXPECT_EQ(ir, test.ir);
        // Six faces, each under a conditional of its own.
        const bool isCube = std::string_view(test.il).find("t2") != std::string_view::npos;
        // Counted apart from the exact text, so that the rule of one conditional for each face
        // still stands out when a listing is updated. The six blocks write the same registers,
        // r57, r58, r61, r62, r65 and r66, and lanes of one group may lie on different faces;
        // without the conditionals the last block would overwrite the others.
        size_t conditionals = 0;
        // "IF (" is also the tail of "END_IF (", so a plain search finds two hits for each
        // conditional, twelve for the cube. Only a hit at the start of a line counts, which leaves
        // six. The test for position 0 comes first so that the character before the text is never
        // read, and stepping on by one from each hit ends the loop at npos.
        for (size_t at = ir.find("IF ("); at != std::string::npos; at = ir.find("IF (", at + 1))
            conditionals += at == 0 || ir[at - 1] == '\n';
        // The zero for the other cases matters too: a 2D sample must go without face selection,
        // and the comparison form must reach its level of detail without branching.
        EXPECT_EQ(conditionals, isCube ? 6u : 0u);
    }
}

// The counterpart of the last case in the table, where the derivatives are folded into a level of
// detail. There, with a 256 by 256 texture and a du/dx of 4/256 as the only derivative, the step
// is 4 texels, its square 16, the logarithm 4 and half of it 2, so level 2 is sampled. Halving the
// logarithm of the square gives the logarithm of the length without a square root. Here the
// derivatives must stay in the message instead.
TEST(SimdSampleGradient, TheComparisonFormKeepsItsDerivativesWhereTheTargetCompares)
{
    // Sixteen lanes rather than eight, so that the test also covers the split into two messages.
    SSamplingBench bench(16);
    // Switched off on this bench's own target, so other tests keep the default. It has to happen
    // before Translate, which is where the form of the message is chosen.
    bench.target.Set(WORKAROUND::SAMPLE_GRAD_CMP_AS_LOD, false);
    // The returned text is dropped, since the instructions stay in bench.block and can be examined
    // there by opcode.
    bench.Translate("SAMPLE_GRAD_CMP r0.x, v1, t0, s0, v2, v3, v4.x");
    // The count guards the loop as well: with an empty block, or one without sampler messages, the
    // opcode check would never run and only the final count would fail.
    size_t messages = 0;
    for (const CIRInstruction& instruction : bench.block)
    {
        // Passes over the copies, splits and joins around the messages, whose number is not the
        // concern here.
        if (instruction.IsSamplerMessage())
        {
            ++messages;
            // Checked on both messages, so a translation that converted just one half would be
            // caught. The table's form, SAMPLE_CMP_LOD, would fail here.
            EXPECT_EQ(instruction.Opcode(), IR_OPCODE::SAMPLE_GRAD_CMP);
        }
    }
    // The derivative messages go by halves.
    EXPECT_EQ(messages, 2u);
}

} // namespace
} // namespace TARN
