/*
 * Checks how 64-bit arithmetic, selects, compares and conversions, and packed half floats, are
 * listed for the first generation and for LoomC. Each table only registers cases on the shared
 * AluCases fixture; the TEST_P that runs them is in alu_handlers_test.cpp, so both must be linked
 * into one test binary. The first table names a LoomA handler for each case, while the LoomC
 * tables pass a null handler and go through the dispatcher with the family set to LOOM_C. A double
 * normally travels as two 32-bit words that are joined, computed on and split again. Where
 * instances share a scratch register, the second one is compared by line count alone.
 */
#include "tests/translate/simd/loom_a/alu_cases.h"

namespace TARN
{
namespace
{

// ---- 64-bit values

ALU_CASES(Doubles,
          {"DoubleMove",
           &L::TranslateDoubleMove,
           "MOV_F64 r0.xy, -r1",
           "PAIR_JOIN r0 r1 = r2 r3\n"
           "MOV_F64 r4 = -r0\n"
           "PAIR_SPLIT r5 r6 = r4\n",
           {},
           true},
          {"DoubleAdd",
           &L::TranslateDoubleBinary,
           "ADD_F64 r0, r1, r2",
           "PAIR_JOIN r0 r1 = r2 r3\n"
           "PAIR_JOIN r4 r1 = r5 r6\n"
           "PAIR_JOIN r7 r1 = r8 r9\n"
           "PAIR_JOIN r10 r1 = r11 r12\n"
           "ADD_F64 r13 = r0 r7\n"
           "ADD_F64 r14 = r4 r10\n"
           "PAIR_SPLIT r15 r16 = r13\n"
           "PAIR_SPLIT r17 r18 = r14\n",
           {},
           true},
          {"DoubleMultiply",
           &L::TranslateDoubleBinary,
           "MUL_F64 r0.xy, r1, -r2",
           "PAIR_JOIN r0 r1 = r2 r3\n"
           "PAIR_JOIN r4 r1 = r5 r6\n"
           "MUL_F64 r7 = r0 -r4\n"
           "PAIR_SPLIT r8 r9 = r7\n",
           {},
           true},
          {"DoubleMinimum",
           &L::TranslateDoubleBinary,
           "MIN_F64 r0.xy, r1, r2",
           "PAIR_JOIN r0 r1 = r2 r3\n"
           "PAIR_JOIN r4 r1 = r5 r6\n"
           "MIN_F64 r7 = r0 r4\n"
           "PAIR_SPLIT r8 r9 = r7\n",
           {},
           true},
          {"DoubleMaximum",
           &L::TranslateDoubleBinary,
           "MAX_F64 r0.zw, |r1|, r2",
           "PAIR_JOIN r0 r1 = r2 r3\n"
           "PAIR_JOIN r4 r1 = r5 r6\n"
           "MAX_F64 r7 = |r0| r4\n"
           "PAIR_SPLIT r8 r9 = r7\n",
           {},
           true},
          {"DoubleFusedMultiplyAdd",
           &L::TranslateDoubleFusedMultiplyAdd,
           "MAD_F64 r0.xy, r1, r2, r3",
           "PAIR_JOIN r0 r1 = r2 r3\n"
           "PAIR_JOIN r4 r1 = r5 r6\n"
           "PAIR_JOIN r7 r1 = r8 r9\n"
           "MAD_F64 r10 = r0 r4 r7\n"
           "PAIR_SPLIT r11 r12 = r10\n",
           {},
           true},
          {"DoubleSelect",
           &L::TranslateDoubleConditionalMove,
           "SELECT_F64 r0.xy, r1, r2, r3",
           "PAIR_JOIN r0 r1 = r2 r3\n"
           "PAIR_JOIN r4 r1 = r5 r6\n"
           "SELECT_NONZERO_F64 r7 f0 = r8 r0 r4\n"
           "PAIR_SPLIT r9 r10 = r7\n",
           {},
           true},
          {"DoubleCompare",
           &L::TranslateDoubleCompare,
           "CMP_F64.eq r0.x, r1, r2",
           "PAIR_JOIN r0 r1 = r2 r3\n"
           "PAIR_JOIN r4 r1 = r5 r6\n"
           "CMP_F64 r7 f0 = r0 r4\n",
           {},
           true},
          {"DoubleToFloat",
           &L::TranslateDoubleToNarrow,
           "F64_TO_F32 r0.xy, r1",
           "PAIR_JOIN r0 r1 = r2 r3\n"
           "PAIR_JOIN r4 r1 = r5 r6\n"
           "F64_TO_F32 r7 r1 = r0\n"
           "F64_TO_F32 r8 r1 = r4\n",
           {},
           true},
          {"FloatToDouble",
           &L::TranslateNarrowToDouble,
           "F32_TO_F64 r0, r1",
           "F32_TO_F64 r0 r1 = r2\n"
           "F32_TO_F64 r3 r1 = r4\n"
           "PAIR_SPLIT r5 r6 = r0\n"
           "PAIR_SPLIT r7 r8 = r3\n",
           {},
           true},
          {"DoubleToSignedInteger",
           &L::TranslateDoubleToNarrow,
           "F64_TO_I32 r0.x, r1",
           "PAIR_JOIN r0 r1 = r2 r3\n"
           "F64_TO_I32 r4 r1 = r0\n",
           {},
           true},
          {"DoubleToUnsignedInteger",
           &L::TranslateDoubleToNarrow,
           "F64_TO_U32 r0.xy, -r1",
           "PAIR_JOIN r0 r1 = r2 r3\n"
           "PAIR_JOIN r4 r1 = r5 r6\n"
           "F64_TO_U32 r7 r1 = -r0\n"
           "F64_TO_U32 r8 r1 = -r4\n",
           {},
           true},
          {"DoubleToNarrowIntegers",
           &L::TranslateDoubleToNarrow,
           "F64_TO_I16 r0.x, r1",
           "PAIR_JOIN r0 r1 = r2 r3\n"
           "F64_TO_I16 r4 r1 = r0\n"
           "I16_TO_I32 r4 = r4\n",
           {},
           true},
          {"DoubleToUnsignedShort",
           &L::TranslateDoubleToNarrow,
           "F64_TO_U16 r0.x, r1",
           "PAIR_JOIN r0 r1 = r2 r3\n"
           "F64_TO_U16 r4 r1 = r0\n"
           "U16_TO_U32 r4 = r4\n",
           {},
           true},
          {"DoubleToSignedByte",
           &L::TranslateDoubleToNarrow,
           "F64_TO_I8 r0.x, r1",
           "PAIR_JOIN r0 r1 = r2 r3\n"
           "F64_TO_I8 r4 r1 = r0\n"
           "I8_TO_I32 r4 = r4\n",
           {},
           true},
          {"DoubleToUnsignedByte",
           &L::TranslateDoubleToNarrow,
           "F64_TO_U8 r0.x, r1",
           "PAIR_JOIN r0 r1 = r2 r3\n"
           "F64_TO_U8 r4 r1 = r0\n"
           "U8_TO_U32 r4 = r4\n",
           {},
           true},
          {"SignedIntegerToDouble",
           &L::TranslateNarrowToDouble,
           "I32_TO_F64 r0.xy, r1",
           "I32_TO_F64 r0 r1 = r2\n"
           "PAIR_SPLIT r3 r4 = r0\n",
           {},
           true},
          {"UnsignedIntegerToDouble",
           &L::TranslateNarrowToDouble,
           "U32_TO_F64 r0, r1",
           "U32_TO_F64 r0 r1 = r2\n"
           "U32_TO_F64 r3 r1 = r4\n"
           "PAIR_SPLIT r5 r6 = r0\n"
           "PAIR_SPLIT r7 r8 = r3\n",
           {},
           true},
          {"NarrowIntegersToDouble",
           &L::TranslateNarrowToDouble,
           "I16_TO_F64 r0.xy, r1",
           "I16_TO_F64 r0 r1 = r2\n"
           "PAIR_SPLIT r3 r4 = r0\n",
           {},
           true},
          {"UnsignedShortToDouble",
           &L::TranslateNarrowToDouble,
           "U16_TO_F64 r0.xy, r1",
           "U16_TO_F64 r0 r1 = r2\n"
           "PAIR_SPLIT r3 r4 = r0\n",
           {},
           true},
          {"SignedByteToDouble",
           &L::TranslateNarrowToDouble,
           "I8_TO_F64 r0.zw, r1",
           "I8_TO_F64 r0 r1 = r2\n"
           "PAIR_SPLIT r3 r4 = r0\n",
           {},
           true},
          {"UnsignedByteToDouble",
           &L::TranslateNarrowToDouble,
           "U8_TO_F64 r0.xy, r1",
           "U8_TO_F64 r0 r1 = r2\n"
           "PAIR_SPLIT r3 r4 = r0\n",
           {},
           true},
          {"WideAdd", &L::TranslateWideIntegerPair, "ADD_I64 r0.xy, r1, r2",
           "ADD_CARRY_OUT r0 f0 = r1 r2\n"
           "ADD_CARRY_IN r3 = r4 r5 f0\n"},
          {"WideEqual", &L::TranslateWideIntegerCompare, "CMP_I64.eq r0.x, r1, r2",
           "CMP_U32 r0 f0 = r1 r2\n"
           "CMP_U32 r3 f0 = r4 r5\n"
           "CMP_I32 r6 f0 = r4 r5\n"
           "AND r0 = r3 r0\n"},
          {"WideNotEqual", &L::TranslateWideIntegerCompare, "CMP_U64.ne r0.x, r1, r2",
           "CMP_U32 r0 f0 = r1 r2\n"
           "CMP_U32 r3 f0 = r4 r5\n"
           "CMP_U32 r6 f0 = r4 r5\n"
           "OR r0 = r6 r0\n"},
          {"WideGreaterEqual", &L::TranslateWideIntegerCompare, "CMP_I64.ge r0.xy, r1, r2",
           "CMP_U32 r0 f0 = r1 r2\n"
           "CMP_U32 r3 f0 = r4 r5\n"
           "CMP_I32 r6 f0 = r4 r5\n"
           "AND r0 = r3 r0\n"
           "OR r0 = r6 r0\n"});

// ---- The packed half floats and the 64-bit integers of LoomC

ALU_CASES(LoomCHalves,
          {"HalfAdd", nullptr, "ADD_F16X2 r0.x, r1, -r2", "ADD_F16X2 r0 = r1 -r2\n", {.family = RENDER_CORE_FAMILY::LOOM_C}},
          {"HalfMultiply",
           nullptr,
           "MUL_F16X2 r0.xy, r1, r2",
           "MUL_F16X2 r0 = r1 r2\n"
           "MUL_F16X2 r3 = r4 r5\n",
           {.family = RENDER_CORE_FAMILY::LOOM_C}},
          {"HalfMultiplyAdd",
           nullptr,
           "MAD_F16X2 r0.x, r1, r2, r3",
           "MAD_F16X2 r0 = r1 r2 r3\n",
           {.family = RENDER_CORE_FAMILY::LOOM_C}},
          // Each row of eight lanes fills a flag with its sixteen halves.
          {"HalfCompare",
           nullptr,
           "CMP_F16X2.lt r0.x, r1, r2",
           "CMP_F16X2 r0 f0 = r1 r2\n",
           {.family = RENDER_CORE_FAMILY::LOOM_C},
           false,
           "CMP_F16X2 r0 f0 f1 = r1 r2\n"},
          // The packed conversions keep the half in the low 16 bits.
          {"FloatToHalf",
           nullptr,
           "F32_TO_F16 r0.x, r1",
           "F32_TO_F16 r0 = r1\n"
           "AND r0 = r0 #0xffff\n",
           {.family = RENDER_CORE_FAMILY::LOOM_C}},
          {"FloatToHalfUpward",
           nullptr,
           "F32_TO_F16_RTP r0.x, r1",
           "SET_ROUNDING_RTP =\n"
           "F32_TO_F16_RTP r0 = r1\n"
           "AND r0 = r0 #0xffff\n"
           "SET_ROUNDING_RTE =\n",
           {.family = RENDER_CORE_FAMILY::LOOM_C},
           false,
           nullptr,
           false,
           "F32_TO_F16_RTP r0 = r1\n"
           "AND r0 = r0 #0xffff\n"},
          {"HalfMoveTowardZero",
           nullptr,
           "MOV_RTZ_F16 r0.x:16, r1",
           "SET_ROUNDING_RTZ =\n"
           "MOV r0 = r1\n"
           "SET_ROUNDING_RTE =\n",
           {.family = RENDER_CORE_FAMILY::LOOM_C},
           false,
           nullptr,
           false,
           "MOV r0 = r1\n"});

/// A LoomC case through the dispatcher. This generation packs a pair without LoomA's scratch destination.
SAluCase Wide(const char* name, const char* il, const char* expected)
{
    // The null handler makes the dispatcher translate the whole instruction, so these cases also
    // cover the choice of handler by opcode and family. The fields left out keep their defaults:
    // one listing serves 8, 16 and 32 lanes, and at 32 lanes the second instance must give exactly
    // the same text as the first. A case that differs in either respect needs another helper or a
    // full initializer. The three strings are kept as pointers and are read when the tests run,
    // long after the tables are built, so pass literals or other strings that live as long as the
    // program.
    return {name, nullptr, il, expected, {.family = RENDER_CORE_FAMILY::LOOM_C}};
}

// Registers in a listing are numbered by first appearance, destination before sources, and have
// nothing to do with the IL's numbers. In Add, r1 and r2 are the words of the first source, joined
// into r0; r4 and r5 are those of the second, joined into r3; r6 takes the sum, and r7 and r8 are
// the IL's r0.xy. An extra or reordered instruction therefore renumbers all that follows it. The
// compares end without a split because their result is one 32-bit channel, and ToUnsignedShort
// widens its 16-bit result in place, so r3 is both source and destination there.
ALU_CASES(LoomCWideIntegers,
          Wide("Move", "MOV_I64 r0.xy, -r1",
               "PAIR_JOIN r0 = r1 r2\n"
               "MOV_I64 r3 = -r0\n"
               "PAIR_SPLIT r4 r5 = r3\n"),
          Wide("Not", "NOT_I64 r0.xy, r1",
               "PAIR_JOIN r0 = r1 r2\n"
               "NOT_I64 r3 = r0\n"
               "PAIR_SPLIT r4 r5 = r3\n"),
          Wide("Add", "ADD_I64 r0.xy, r1, r2",
               "PAIR_JOIN r0 = r1 r2\n"
               "PAIR_JOIN r3 = r4 r5\n"
               "ADD_I64 r6 = r0 r3\n"
               "PAIR_SPLIT r7 r8 = r6\n"),
          Wide("UnsignedAdd", "ADD_U64 r0.xy, r1, r2",
               "PAIR_JOIN r0 = r1 r2\n"
               "PAIR_JOIN r3 = r4 r5\n"
               "ADD_U64 r6 = r0 r3\n"
               "PAIR_SPLIT r7 r8 = r6\n"),
          Wide("Subtract", "SUB_U64 r0.xy, r1, r2",
               "PAIR_JOIN r0 = r1 r2\n"
               "PAIR_JOIN r3 = r4 r5\n"
               "SUB_U64 r6 = r0 r3\n"
               "PAIR_SPLIT r7 r8 = r6\n"),
          Wide("Minimum", "MIN_I64 r0.xy, r1, r2",
               "PAIR_JOIN r0 = r1 r2\n"
               "PAIR_JOIN r3 = r4 r5\n"
               "MIN_I64 r6 = r0 r3\n"
               "PAIR_SPLIT r7 r8 = r6\n"),
          Wide("UnsignedMaximum", "MAX_U64 r0.xy, r1, r2",
               "PAIR_JOIN r0 = r1 r2\n"
               "PAIR_JOIN r3 = r4 r5\n"
               "MAX_U64 r6 = r0 r3\n"
               "PAIR_SPLIT r7 r8 = r6\n"),
          Wide("And", "AND_I64 r0.xy, r1, r2",
               "PAIR_JOIN r0 = r1 r2\n"
               "PAIR_JOIN r3 = r4 r5\n"
               "AND_I64 r6 = r0 r3\n"
               "PAIR_SPLIT r7 r8 = r6\n"),
          Wide("ExclusiveOr", "XOR_I64 r0.zw, r1, r2",
               "PAIR_JOIN r0 = r1 r2\n"
               "PAIR_JOIN r3 = r4 r5\n"
               "XOR_I64 r6 = r0 r3\n"
               "PAIR_SPLIT r7 r8 = r6\n"),
          Wide("ShiftLeft", "SHL_I64 r0.xy, r1, r2",
               "PAIR_JOIN r0 = r1 r2\n"
               "PAIR_JOIN r3 = r4 r5\n"
               "SHL_I64 r6 = r0 r3\n"
               "PAIR_SPLIT r7 r8 = r6\n"),
          Wide("SignedShiftRight", "ASR_I64 r0.xy, r1, r2",
               "PAIR_JOIN r0 = r1 r2\n"
               "PAIR_JOIN r3 = r4 r5\n"
               "ASR_I64 r6 = r0 r3\n"
               "PAIR_SPLIT r7 r8 = r6\n"),
          Wide("Select", "SELECT_I64 r0.xy, r1, r2, r3",
               "PAIR_JOIN r0 = r1 r2\n"
               "PAIR_JOIN r3 = r4 r5\n"
               "SELECT_NONZERO_I64 r6 f0 = r7 r0 r3\n"
               "PAIR_SPLIT r8 r9 = r6\n"),
          // The compares take the pair form of this generation, not the word-by-word one of LoomA.
          Wide("Compare", "CMP_I64.ge r0.x, r1, r2",
               "PAIR_JOIN r0 = r1 r2\n"
               "PAIR_JOIN r3 = r4 r5\n"
               "CMP_I64 r6 f0 = r0 r3\n"),
          Wide("UnsignedCompare", "CMP_U64.lt r0.x, r1, r2",
               "PAIR_JOIN r0 = r1 r2\n"
               "PAIR_JOIN r3 = r4 r5\n"
               "CMP_U64 r6 f0 = r0 r3\n"),
          Wide("FromSigned", "I32_TO_I64 r0.xy, r1",
               "I32_TO_I64 r0 = r1\n"
               "PAIR_SPLIT r2 r3 = r0\n"),
          Wide("FromUnsignedByte", "U8_TO_U64 r0.xy, r1",
               "U8_TO_U64 r0 r1 = r2\n"
               "PAIR_SPLIT r3 r4 = r0\n"),
          Wide("FromFloat", "F32_TO_I64 r0.xy, r1",
               "F32_TO_I64 r0 = r1\n"
               "PAIR_SPLIT r2 r3 = r0\n"),
          Wide("ToSigned", "I64_TO_I32 r0.x, r1",
               "PAIR_JOIN r0 = r1 r2\n"
               "I64_TO_I32 r3 r4 = r0\n"),
          Wide("ToUnsignedShort", "U64_TO_U16 r0.x, r1",
               "PAIR_JOIN r0 = r1 r2\n"
               "U64_TO_U16 r3 r4 = r0\n"
               "U16_TO_U32 r3 = r3\n"),
          Wide("ToFloat", "U64_TO_F32 r0.x, r1",
               "PAIR_JOIN r0 = r1 r2\n"
               "U64_TO_F32 r3 r4 = r0\n"),
          Wide("ToDouble", "I64_TO_F64 r0.xy, r1",
               "PAIR_JOIN r0 = r1 r2\n"
               "I64_TO_F64 r3 = r0\n"
               "PAIR_SPLIT r4 r5 = r3\n"),
          Wide("Reinterpret", "U64_TO_I64 r0.xy, r1",
               "PAIR_JOIN r0 = r1 r2\n"
               "U64_TO_I64 r3 = r0\n"
               "PAIR_SPLIT r4 r5 = r3\n"));

/// The same where the registers of a scratch pair are the instances' own, so that the second instance names them otherwise.
SAluCase WideSharing(const char* name, const char* il, const char* expected)
{
    // Starting from Wide keeps the null handler and the LoomC family in one place, so the two
    // helpers can't drift apart. The local copy is needed because the flag comes after the
    // settings in SAluCase and Wide leaves it at false.
    SAluCase wide = Wide(name, il, expected);
    // This loosens one comparison only. The first instance is still compared in full at 8, 16 and
    // 32 lanes; at 32 lanes the second one must merely have as many lines as the first. ToFloat,
    // for example, expects four lines there, whatever registers or opcodes they name, so a wrong
    // opcode in the second instance alone would pass. Use it just where the full comparison can't
    // hold. Check looks at a separate second listing and at isOnce before this flag; Wide sets
    // neither, so the flag takes effect.
    wide.sharesRegisters = true;
    // The table copies the case, and googletest copies it again into its parameters, but the name,
    // the IL and the listing stay pointers to the caller's strings, as in Wide.
    return wide;
}

// LoomA's double handlers on LoomC, whose pair joins and conversions into doubles take no scratch destination: the
// arithmetic, the select, the compare and the conversions out of and into doubles.
ALU_CASES(LoomCDoubles,
          Wide("Move", "MOV_F64 r0.xy, -r1",
               "PAIR_JOIN r0 = r1 r2\n"
               "MOV_F64 r3 = -r0\n"
               "PAIR_SPLIT r4 r5 = r3\n"),
          Wide("Add", "ADD_F64 r0, r1, r2",
               "PAIR_JOIN r0 = r1 r2\n"
               "PAIR_JOIN r3 = r4 r5\n"
               "PAIR_JOIN r6 = r7 r8\n"
               "PAIR_JOIN r9 = r10 r11\n"
               "ADD_F64 r12 = r0 r6\n"
               "ADD_F64 r13 = r3 r9\n"
               "PAIR_SPLIT r14 r15 = r12\n"
               "PAIR_SPLIT r16 r17 = r13\n"),
          Wide("Multiply", "MUL_F64 r0.xy, r1, -r2",
               "PAIR_JOIN r0 = r1 r2\n"
               "PAIR_JOIN r3 = r4 r5\n"
               "MUL_F64 r6 = r0 -r3\n"
               "PAIR_SPLIT r7 r8 = r6\n"),
          Wide("Maximum", "MAX_F64 r0.zw, |r1|, r2",
               "PAIR_JOIN r0 = r1 r2\n"
               "PAIR_JOIN r3 = r4 r5\n"
               "MAX_F64 r6 = |r0| r3\n"
               "PAIR_SPLIT r7 r8 = r6\n"),
          Wide("FusedMultiplyAdd", "MAD_F64 r0.xy, r1, r2, r3",
               "PAIR_JOIN r0 = r1 r2\n"
               "PAIR_JOIN r3 = r4 r5\n"
               "PAIR_JOIN r6 = r7 r8\n"
               "MAD_F64 r9 = r0 r3 r6\n"
               "PAIR_SPLIT r10 r11 = r9\n"),
          Wide("Select", "SELECT_F64 r0.xy, r1, r2, r3",
               "PAIR_JOIN r0 = r1 r2\n"
               "PAIR_JOIN r3 = r4 r5\n"
               "SELECT_NONZERO_F64 r6 f0 = r7 r0 r3\n"
               "PAIR_SPLIT r8 r9 = r6\n"),
          Wide("Compare", "CMP_F64.eq r0.x, r1, r2",
               "PAIR_JOIN r0 = r1 r2\n"
               "PAIR_JOIN r3 = r4 r5\n"
               "CMP_F64 r6 f0 = r0 r3\n"),
          WideSharing("ToFloat", "F64_TO_F32 r0.xy, r1",
                      "PAIR_JOIN r0 = r1 r2\n"
                      "PAIR_JOIN r3 = r4 r5\n"
                      "F64_TO_F32 r6 r7 = r0\n"
                      "F64_TO_F32 r8 r7 = r3\n"),
          WideSharing("ToUnsigned", "F64_TO_U32 r0.x, -r1",
                      "PAIR_JOIN r0 = r1 r2\n"
                      "F64_TO_U32 r3 r4 = -r0\n"),
          // A conversion into a double writes its pair directly.
          Wide("FromFloat", "F32_TO_F64 r0, r1",
               "F32_TO_F64 r0 = r1\n"
               "F32_TO_F64 r2 = r3\n"
               "PAIR_SPLIT r4 r5 = r0\n"
               "PAIR_SPLIT r6 r7 = r2\n"),
          Wide("FromSigned", "I32_TO_F64 r0.xy, r1",
               "I32_TO_F64 r0 = r1\n"
               "PAIR_SPLIT r2 r3 = r0\n"));

} // namespace
} // namespace TARN
