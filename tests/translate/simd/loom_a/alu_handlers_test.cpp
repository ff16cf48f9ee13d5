// The ALU handlers of the first generation: for each IL instruction of the tables, the IR that every instance of a program
// of 8, 16 and 32 lanes gets (in the listing form of alu_bench.h).
#include "tests/translate/simd/loom_a/alu_cases.h"

namespace TARN
{
namespace
{

// One body serves every ALU_CASES table on this fixture, including those of
// alu_handlers_64_bit_test.cpp, so a new table needs no test of its own. Each case becomes three
// tests, for 8, 16 and 32 lanes: IntegerAdd of the first table below runs as
// TwoSource/AluCases.GiveTheirListingInEveryInstance/IntegerAdd_SIMD8, _SIMD16 and _SIMD32.
// Googletest stops on a repeated parameter name, so a case's name must be unique within its table,
// and may hold only letters, digits and underscores. The same name may return in another table, as
// Divide does, because the table's name is the prefix.
TEST_P(AluCases, GiveTheirListingInEveryInstance)
{
    // A failed translation ends Check early through its ASSERT, which returns from Check but not
    // from this body, so a statement added after the call would run even then. Otherwise the first
    // instance is compared at each width, and the second one only at 32 lanes. AddCarry shows the
    // choice of listing: at 8 lanes it expects two lines, at 16 and 32 the seven lines that split
    // and recombine the halves, and at 32 the second instance must repeat those seven. For the
    // second instance, a listing of its own takes precedence over isOnce, and isOnce over
    // sharesRegisters.
    Check();
}

// ---- Two sources, compares, multiply-adds, wide multiplies and divides

ALU_CASES(TwoSource,
          {"IntegerAdd", &L::TranslateBinaryAlu, "ADD_I32 r0.xy, r1, -r2",
           "ADD_I32 r0 = r1 -r2\n"
           "ADD_I32 r3 = r4 -r5\n"},
          {"ShiftRight", &L::TranslateBinaryAlu, "ASR r0.x, r1, r2", "ASR r0 = r1 r2\n"},
          {"OpenClMinimum",
           &L::TranslateBinaryAlu,
           "MIN r0.x, r1, -r2",
           "ADD_F32 r0 = r1 #0\n"
           "ADD_F32 r2 = r3 #0\n"
           "MIN_F32 r4 = r0 -r2\n",
           {.client = CLIENT::OPENCL, .workarounds = {WORKAROUND::MIN_MAX_ADD_ZERO}}},
          {"OpenClMinimumWithoutWorkaround",
           &L::TranslateBinaryAlu,
           "MIN r0.x, r1, r2",
           "MIN_F32 r0 = r1 r2\n",
           {.client = CLIENT::OPENCL}},
          {"PredicatedDirect3D9Maximum",
           &L::TranslateBinaryAlu,
           "(p0.x) MAX r0.x, r1, r2",
           "MOV r0 = #0\n"
           "MOV r1 = #0\n"
           "MOV r0 = r2 f0\n"
           "MOV r1 = r3 f0\n"
           "MAX_F32 r4 = r0 r1\n"
           "MOV r5 = r4 f0\n",
           {.client = CLIENT::D3D9}},
          {"PredicatedIntegerMaximum", &L::TranslateBinaryAlu, "(p0.x) MAX_I32 r0.x, r1, r2",
           "MAX_I32 r0 = r1 r2\n"
           "MOV r3 = r0 f0\n"},
          {"FloatCompare", &L::TranslateCompare, "CMP_F32.ge r0.xy, r1, r2",
           "CMP_F32 r0 f0 = r1 r2\n"
           "CMP_F32 r3 f1 = r4 r5\n"},
          {"PredicatedCompare", &L::TranslateCompare, "(p0.x) CMP_U32.lt r0.x, r1, r2",
           "CMP_U32 r0 f0 = r1 r2\n"
           "MOV r3 = r0 f1\n"},
          {"MultiplyAdd", &L::TranslateTernaryAlu, "MAD r0.x, r1, r2, r3", "MAD_F32 r0 = r1 r2 r3\n"},
          {"IntegerMultiplyAdd",
           &L::TranslateMultiplyAdd,
           "MAD_I32 r0.x, r1, r2, r3",
           "MUL_WIDE_I32 r0 r1 r2 = r3 r4\n"
           "ADD_I32 r5 = r1 r6\n",
           {},
           true},
          {"IntegerMultiplyAddWithoutChannels", &L::TranslateMultiplyAdd, "MAD_U32 r0._, r1, r2, r3", ""},
          {"ScalarWideMultiply",
           &L::TranslateWideMultiply,
           "MUL_WIDE_I32 r0.xyz, r4.x, r1.xxxx, r2.yyyy",
           "MUL_WIDE_I32 r0 r1 r2 = r3 r4\n"
           "COPY r5 = r0\n"
           "COPY r6 = r0\n",
           {},
           true},
          {"WideMultiply",
           &L::TranslateWideMultiply,
           "MUL_WIDE_U32 r0.xy, r4.x, r1, r2",
           "MUL_WIDE_U32 r0 r1 r2 = r3 r4\n"
           "MUL_WIDE_U32 r5 r6 r2 = r7 r8\n",
           {},
           true},
          {"Divide", &L::TranslateDivide, "DIVREM_U32 r0.xy, r4.x, r1, r2",
           "DIV_U32 r0 = r1 r2\n"
           "DIV_U32 r3 = r4 r5\n"
           "REM_U32 r6 = r1 r2\n"},
          {"FloatMultiply", &L::TranslateBinaryAlu, "MUL r0.x, r1, |r2|", "MUL_F32 r0 = r1 |r2|\n"},
          {"UnsignedAdd", &L::TranslateBinaryAlu, "ADD_U32 r0.x, r1, r2", "ADD_U32 r0 = r1 r2\n"},
          {"UnsignedSubtract", &L::TranslateBinaryAlu, "SUB_U32 r0.x, r1, r2", "SUB_U32 r0 = r1 r2\n"},
          {"UnsignedMinimum", &L::TranslateBinaryAlu, "MIN_U32 r0.x, r1, r2", "MIN_U32 r0 = r1 r2\n"},
          {"PredicatedUnsignedMaximum", &L::TranslateBinaryAlu, "(p0.x) MAX_U32 r0.x, r1, r2",
           "MAX_U32 r0 = r1 r2\n"
           "MOV r3 = r0 f0\n"},
          {"SignedCompare", &L::TranslateCompare, "CMP_I32.eq r0.x, r1, -r2", "CMP_I32 r0 f0 = r1 -r2\n"},
          {"DivideModifiersByMove",
           &L::TranslateDivide,
           "DIVREM_I32 r0.x, r4.x, r1, -r2",
           "MOV r0 = -r1\n"
           "DIV_I32 r2 = r3 r0\n"
           "REM_I32 r4 = r3 r0\n",
           {.workarounds = {WORKAROUND::DIVIDE_MODIFIERS_BY_MOVE}}});

// ---- Selects, swaps, bit counts, carries, byte differences, gathers and lane masks

ALU_CASES(Select,
          {"CompareSelect", &L::TranslateCompareSelect, "SELECT_CMP_I32.lt r0.xz, r1, r2, r3, -r4",
           "CMP_I32 r0 f0 = r1 r2\n"
           "SELECT r3 = r4 -r5 f0\n"
           "CMP_I32 r6 f0 = r7 r8\n"
           "SELECT r9 = r10 -r11 f0\n"},
          {"FloatCompareSelect", &L::TranslateCompareSelect, "SELECT_CMP_F32.ge r0.x, |r1|, r2, r3, r4",
           "CMP_F32 r0 f0 = |r1| r2\n"
           "SELECT r3 = r4 r5 f0\n"},
          {"PredicatedCompareSelect", &L::TranslateCompareSelect, "(p0.x) SELECT_CMP_U32.eq r0.y, r1, r2, r3, r4",
           "CMP_U32 r0 f0 = r1 r2\n"
           "SELECT r3 = r4 r5 f0\n"
           "MOV r6 = r3 f1\n"},
          {"ConditionalMove", &L::TranslateConditionalMove, "SELECT.z r0.xy, r1, r2, r3",
           "CMP_U32 r0 f0 = r1 #0\n"
           "CMP_U32 r2 f1 = r3 #0\n"
           "SELECT r4 = r5 r6 f0\n"
           "SELECT r7 = r8 r9 f1\n"},
          {"SaturatedConditionalMove", &L::TranslateConditionalMove, "SELECT.nz.sat r0.x, r1, r2, r3",
           "CMP_U32 r0 f0 = r1 #0\n"
           "SELECT r2:sat = r3 r4 f0\n"},
          {"ConditionalSwap", &L::TranslateConditionalSwap, "SWAP_IF r0.x, r5.y, r1, r2, r3",
           "CMP_U32 r0 f0 = r1 #0\n"
           "SELECT r2 = r3 r4 f0\n"
           "CMP_U32 r5 f0 = r6 #0\n"
           "SELECT r7 = r8 r9 f0\n"},
          {"LeadingBitCount", &L::TranslateLeadingBitCount, "COUNT_LEADING_ZEROS r0.y, r1",
           "COUNT_LEADING_ZEROS r0 = r1\n"
           "COUNT_LEADING_ZEROS r2 = r3\n"
           "COUNT_LEADING_ZEROS r4 = r5\n"
           "COUNT_LEADING_ZEROS r6 = r7\n"},
          {"TrailingBitCount", &L::TranslateTrailingBitCount, "COUNT_TRAILING_ZEROS r0.x, r1",
           "REVERSE_BITS r0 = r1\n"
           "REVERSE_BITS r2 = r3\n"
           "REVERSE_BITS r4 = r5\n"
           "REVERSE_BITS r6 = r7\n"
           "COUNT_LEADING_ZEROS r8 = r0\n"
           "COUNT_LEADING_ZEROS r9 = r2\n"
           "COUNT_LEADING_ZEROS r10 = r4\n"
           "COUNT_LEADING_ZEROS r11 = r6\n"},
          {"AddCarry",
           &L::TranslateAddCarry,
           "ADD_CARRY_U32 r0.xy, r5.x, r1, r2",
           "ADD_CARRY_U32 r0 r1 = r2 r3\n"
           "ADD_U32 r4 = r5 r6\n",
           {},
           false,
           "SPLIT_HALVES r0 r1 = r2\n"
           "SPLIT_HALVES r3 r4 = r5\n"
           "ADD_CARRY_U32 r6 r7 = r3 r0\n"
           "ADD_CARRY_U32 g1 r8 r9 = r4 r1\n"
           "ADD_U32 r10 = r11 r12\n"
           "COMBINE_HALVES r13 = r6 r8\n"
           "COMBINE_HALVES r14 = r7 r9\n"},
          {"SubtractBorrow",
           &L::TranslateAddCarry,
           "SUB_BORROW_U32 r0.xy, r5.x, r1, r2",
           "SUB_BORROW_U32 r0 r1 = r2 r3\n"
           "ADD_U32 r4 = r5 -r6\n",
           {},
           false,
           "SPLIT_HALVES r0 r1 = r2\n"
           "SPLIT_HALVES r3 r4 = r5\n"
           "SUB_BORROW_U32 r6 r7 = r3 r0\n"
           "SUB_BORROW_U32 g1 r8 r9 = r4 r1\n"
           "ADD_U32 r10 = r11 -r12\n"
           "COMBINE_HALVES r13 = r6 r8\n"
           "COMBINE_HALVES r14 = r7 r9\n"},
          {"MaskedByteDifference", &L::TranslateMaskedByteDifference, "MASKED_SAD r0.x, r1, r2, r3",
           "AND r0 = r1 #0xff\n"
           "AND r2 = r3 #0xff\n"
           "CMP_I32 r4 f0 = r0 #0\n"
           "SELECT r2 = r2 #0 f0\n"
           "ADD_I32 r2 = r0 -r2\n"
           "ADD_I32 r5 = r6 |r2|\n"
           "SHR r0 = r1 #0x8\n"
           "SHR r2 = r3 #0x8\n"
           "AND r0 = r0 #0xff\n"
           "AND r2 = r2 #0xff\n"
           "CMP_I32 r7 f0 = r0 #0\n"
           "SELECT r2 = r2 #0 f0\n"
           "ADD_I32 r2 = r0 -r2\n"
           "ADD_I32 r5 = r5 |r2|\n"
           "SHR r0 = r1 #0x10\n"
           "SHR r2 = r3 #0x10\n"
           "AND r0 = r0 #0xff\n"
           "AND r2 = r2 #0xff\n"
           "CMP_I32 r8 f0 = r0 #0\n"
           "SELECT r2 = r2 #0 f0\n"
           "ADD_I32 r2 = r0 -r2\n"
           "ADD_I32 r5 = r5 |r2|\n"
           "SHR r0 = r1 #0x18\n"
           "SHR r2 = r3 #0x18\n"
           "AND r0 = r0 #0xff\n"
           "AND r2 = r2 #0xff\n"
           "CMP_I32 r9 f0 = r0 #0\n"
           "SELECT r2 = r2 #0 f0\n"
           "ADD_I32 r2 = r0 -r2\n"
           "ADD_I32 r5 = r5 |r2|\n"},
          {"GatherChannels", &L::TranslateGatherChannels, "BUILD_VECTOR r0.xyw, r1.y, -r2.x, r3.z, r4.w",
           "COPY r0 = r1\n"
           "MOV r2 = -r3\n"
           "COPY r4 = r5\n"});

// ---- Dot products and bit-field inserts

ALU_CASES(Dot,
          {"Dot2Saturated", &L::TranslateDotProduct, "DOT2.sat r0.x, r1, r2",
           "MUL_F32 r0 = r1 r2\n"
           "MAD_F32 r0:sat = r3 r4 r0\n"
           "COPY r5 = r0\n"},
          {"Dot3", &L::TranslateDotProduct, "DOT3 r0.xz, r1, -r2",
           "MUL_F32 r0 = r1 -r2\n"
           "MAD_F32 r0 = r3 -r4 r0\n"
           "MAD_F32 r0 = r5 -r6 r0\n"
           "COPY r7 = r0\n"
           "COPY r8 = r0\n"},
          {"Dot4", &L::TranslateDotProduct, "DOT4.precise r0.x, r1, r2",
           "MUL_F32 r0 = r1 r2\n"
           "MAD_F32 r0 = r3 r4 r0\n"
           "MAD_F32 r0 = r5 r6 r0\n"
           "MAD_F32 r0 = r7 r8 r0\n"
           "MOV r9 = r0\n"},
          {"DotHomogeneous", &L::TranslateDotProduct, "DOT_HOMOGENEOUS r0.x, r1, r2",
           "MUL_F32 r0 = r1 r2\n"
           "MAD_F32 r0 = r3 r4 r0\n"
           "MAD_F32 r0 = r5 r6 r0\n"
           "ADD_F32 r0 = r7 r0\n"
           "COPY r8 = r0\n"},
          {"BitfieldInsert", &L::TranslateBitfieldInsert, "BITFIELD_INSERT r0.xy, r1, r2, r3, r4",
           "BITFIELD_INSERT r0 = r1 r2 r3 r4\n"
           "BITFIELD_INSERT r5 = r6 r7 r8 r9\n"},
          {"OpenGlBitfieldInsertOfConstants",
           &L::TranslateBitfieldInsert,
           "BITFIELD_INSERT r0.xy, l(8), l(4), r3, r4",
           "MOV r0 = #0xff0\n"
           "MOV r1 = #0\n"
           "BITFIELD_MERGE r2 = r0 r3 r4\n"
           "BITFIELD_MERGE r5 = r0 r6 r7\n",
           {.client = CLIENT::OPENGL}},
          {"OpenGlBitfieldInsertOfConstantWidths",
           &L::TranslateBitfieldInsert,
           "BITFIELD_INSERT r0.xy, l(4, 32, 12, 16), r2, r3, r4",
           "MOV r0 = #0xf\n"
           "MOV r1 = #0xffffffff\n"
           "MOV r2 = #0\n"
           "SHL r3 = r0 r4\n"
           "SHL r5 = r1 r6\n"
           "BITFIELD_MERGE r7 = r3 r8 r9\n"
           "BITFIELD_MERGE r10 = r5 r11 r12\n",
           {.client = CLIENT::OPENGL}},
          {"OpenGlBitfieldInsert",
           &L::TranslateBitfieldInsert,
           "BITFIELD_INSERT r0.x, r1, r2, r3, r4",
           "CMP_U32 r0 f0 = r1 #0x20\n"
           "SHL r0 = r0 r1\n"
           "NOT r0 = r0\n"
           "SHL r0 = r0 r2\n"
           "BITFIELD_MERGE r3 = r0 r4 r5\n",
           {.client = CLIENT::OPENGL}});

// ---- Moves, conversions, math functions, inverse trigonometry and clamps

ALU_CASES(OneSource,
          {"SaturatedMove", &L::TranslateUnaryAlu, "MOV r0.xy:sat, r1",
           "MOV r0:sat = r1\n"
           "MOV r2:sat = r3\n"},
          {"Negate", &L::TranslateUnaryAlu, "NEG_I32 r0.x, -r1", "COPY r0 = r1\n"},
          {"Not", &L::TranslateUnaryAlu, "NOT r0.x, r1", "NOT r0 = r1\n"},
          {"VerticalDerivative", &L::TranslateUnaryAlu, "DERIV_Y r0.x, r1", "DERIV_Y_COARSE r0 = r1\n"},
          {"Fraction", &L::TranslateUnaryAlu, "FRACT r0.x, r1", "FRACT_F32 r0 = r1\n", {.family = RENDER_CORE_FAMILY::LOOM_C}},
          {"FractionFixups",
           &L::TranslateUnaryAlu,
           "FRACT r0.x, r1",
           "FRACT_F32 r0 = r1\n"
           "CMP_U32 r2 f0 = r0 #0x3f800000\n"
           "SELECT r3 = r0 #0x3f7fffff f0\n"
           "COPY r0 = r3\n"
           "MOV r0 = |r0|\n",
           {.workarounds = {WORKAROUND::FRACTION_RESULT_ONE_FIXUP, WORKAROUND::FRACTION_ABSOLUTE_FIXUP}}},
          {"SquareRoot", &L::TranslateMathFunction, "SQRT r0.x, -r1",
           "MOV r0 = -r1\n"
           "SQRT_F32 r2 = r0\n"},
          {"NaturalExponential", &L::TranslateMathFunction, "EXP_E r0.x, r1",
           "MUL_F32 r0 = r1 #0x3fb8aa3b\n"
           "EXP2_F32 r2 = r0\n"},
          {"NaturalLogarithm", &L::TranslateMathFunction, "LOG_E.sat r0.x, r1",
           "LOG2_F32 r0 = r1\n"
           "MUL_F32 r0:sat = r0 #0x3f317218\n"
           "MUL_F32 r2:sat = r2 #0x3f317218\n"
           "MUL_F32 r3:sat = r3 #0x3f317218\n"
           "MUL_F32 r4:sat = r4 #0x3f317218\n"},
          {"Tangent", &L::TranslateMathFunction, "TAN r0.x, r1",
           "SIN_F32 r0 = r1\n"
           "COS_F32 r2 = r1\n"
           "RCP_F32 r2 = r2\n"
           "MUL_F32 r3 = r0 r2\n"},
          {"OpenGlSine",
           &L::TranslateMathFunction,
           "SIN r0.x, r1",
           "MOV r0 = #0x439d1463\n"
           "MUL_F32 r1 = r2 #0x3b509b89\n"
           "TRUNC_F32 r1 = r1\n"
           "MAD_F32 r3 = r0 -r1 r2\n"
           "SIN_F32 r4 = r3\n",
           {.client = CLIENT::OPENGL}},
          {"OpenGlCosineOnLoomC",
           &L::TranslateMathFunction,
           "COS r0.x, r1",
           "MOV r0 = #0x439d1463\n"
           "MUL_F32 r1 = r2 #0x3b509b89\n"
           "TRUNC_F32 r1 = r1\n"
           "MAD_F32 r3 = r0 -r1 r2\n"
           "COS_F32 r4 = r3\n"
           "MAX_F32 r5 = r4 #0xbf800000\n"
           "MIN_F32 r4 = r5 #0x3f800000\n",
           {.client = CLIENT::OPENGL, .family = RENDER_CORE_FAMILY::LOOM_C}},
          {"ArcSine", &L::TranslateArcSineCosine, "ASIN r0.x, r1",
           "ADD_F32 r0 = -|r1| #0x3f800000\n"
           "MUL_F32 r0 = r0 #0x3f000000\n"
           "CMP_F32 r2 f0 = |r1| #0x3f133333\n"
           "SQRT_F32 r0 = r0 f0\n"
           "MOV inverted r0 = |r1| f0\n"
           "MUL_F32 r3 = r0 r0\n"
           "MUL_F32 r4 = r3 #0xbf004c2c\n"
           "ADD_F32 r5 = r3 #0xc0af5123\n"
           "ADD_F32 r4 = r4 #0x3f6a4aa5\n"
           "MUL_F32 r5 = r3 r5\n"
           "MUL_F32 r4 = r3 r4\n"
           "ADD_F32 r5 = r5 #0x40afb829\n"
           "MUL_F32 r4 = r0 r4\n"
           "RCP_F32 r5 = r5\n"
           "MUL_F32 r4 = r4 r5\n"
           "ADD_F32 r4 = r0 r4\n"
           "MUL_F32 r4 = r4 #0xc0000000 f0\n"
           "ADD_F32 r4 = r4 #0x3fc90fdb f0\n"
           "CMP_F32 r6 f0 = r1 #0\n"
           "MOV inverted r4 = -|r4| f0\n"},
          {"SaturatedArcCosine", &L::TranslateArcSineCosine, "ACOS.sat r0.x, r1",
           "ADD_F32 r0 = -|r1| #0x3f800000\n"
           "MUL_F32 r0 = r0 #0x3f000000\n"
           "CMP_F32 r2 f0 = |r1| #0x3f133333\n"
           "SQRT_F32 r0 = r0 f0\n"
           "MOV inverted r0 = |r1| f0\n"
           "MUL_F32 r3 = r0 r0\n"
           "MUL_F32 r4 = r3 #0xbf004c2c\n"
           "ADD_F32 r5 = r3 #0xc0af5123\n"
           "ADD_F32 r4 = r4 #0x3f6a4aa5\n"
           "MUL_F32 r5 = r3 r5\n"
           "MUL_F32 r4 = r3 r4\n"
           "ADD_F32 r5 = r5 #0x40afb829\n"
           "MUL_F32 r4 = r0 r4\n"
           "RCP_F32 r5 = r5\n"
           "MUL_F32 r4 = r4 r5\n"
           "ADD_F32 r4 = r0 r4\n"
           "MUL_F32 r4 = r4 #0x40000000 f0\n"
           "ADD_F32 inverted r4 = -r4 #0x3fc90fdb f0\n"
           "CMP_F32 r6 f0 = r1 #0\n"
           "ADD_F32 inverted r4 = -r4 #0x40490fdb f0\n"
           "MOV r7:sat = r4\n"},
          {"ArcTangent", &L::TranslateArcTangent, "ATAN r0.x, r1",
           "CMP_F32 r0 f0 = |r1| #0x3f800000\n"
           "MOV r2 = |r1|\n"
           "RCP_F32 r2 = r2 f0\n"
           "MUL_F32 r3 = r2 r2\n"
           "MUL_F32 r4 = r3 #0xbf52c7ea\n"
           "ADD_F32 r5 = r3 #0x41355dc0\n"
           "ADD_F32 r4 = r4 #0xc0b59883\n"
           "MUL_F32 r5 = r3 r5\n"
           "MUL_F32 r4 = r3 r4\n"
           "ADD_F32 r5 = r5 #0x41e6bd60\n"
           "ADD_F32 r4 = r4 #0xc0d21907\n"
           "MUL_F32 r5 = r3 r5\n"
           "MUL_F32 r4 = r3 r4\n"
           "ADD_F32 r5 = r5 #0x419d92c8\n"
           "MUL_F32 r4 = r2 r4\n"
           "RCP_F32 r5 = r5\n"
           "MUL_F32 r4 = r4 r5\n"
           "ADD_F32 r4 = r2 r4\n"
           "ADD_F32 r4 = -r4 #0x3fc90fdb f0\n"
           "CMP_F32 r6 f0 = r1 #0\n"
           "MOV inverted r4 = -|r4| f0\n"},
          {"Clamp", &L::TranslateClamp, "CLAMP r0.x, r1, r2, -r3",
           "MAX_F32 r0 = r1 r2\n"
           "MIN_F32 r3 = r0 -r4\n"},
          {"UnsignedClamp", &L::TranslateClamp, "CLAMP_U32 r0.x, r1, r2, r3",
           "MAX_U32 r0 = r1 r2\n"
           "MIN_U32 r3 = r0 r4\n"},
          {"PredicatedIntegerClamp", &L::TranslateClamp, "(p0.x) CLAMP_I32 r0.x, r1, r2, r3",
           "MAX_I32 r0 = r1 r2\n"
           "MIN_I32 r3 = r0 r4\n"
           "MOV r5 = r3 f0\n"});

// ---- Cross products, normalization, sign, division and power, sine and cosine, low-precision interpolation

ALU_CASES(VectorMath,
          {"CrossProduct", &L::TranslateCrossProduct, "CROSS r0.xw, r1, r2",
           "MUL_F32 r0 = r1 -r2\n"
           "MAD_F32 r0 = r3 r4 r0\n"
           "MOV r5 = #0x3f800000\n"},
          {"Normalize3", &L::TranslateNormalize, "NORMALIZE3 r0.xy, -r1",
           "MUL_F32 r0 = r1 r1\n"
           "MAD_F32 r0 = r2 r2 r0\n"
           "MAD_F32 r0 = r3 r3 r0\n"
           "RSQ_F32 r0 = r0\n"
           "MUL_F32 r4 = -r1 r0\n"
           "MUL_F32 r5 = -r2 r0\n"},
          {"Normalize2", &L::TranslateNormalize, "NORMALIZE2 r0.xy, r1",
           "MUL_F32 r0 = r1 r1\n"
           "MAD_F32 r0 = r2 r2 r0\n"
           "RSQ_F32 r0 = r0\n"
           "MUL_F32 r3 = r1 r0\n"
           "MUL_F32 r4 = r2 r0\n"},
          {"Normalize4Saturated", &L::TranslateNormalize, "NORMALIZE4 r0.w:sat, r1",
           "MUL_F32 r0 = r1 r1\n"
           "MAD_F32 r0 = r2 r2 r0\n"
           "MAD_F32 r0 = r3 r3 r0\n"
           "MAD_F32 r0 = r4 r4 r0\n"
           "RSQ_F32 r0 = r0\n"
           "MUL_F32 r5:sat = r4 r0\n"},
          {"Sign", &L::TranslateSign, "SIGN r0.x, r1",
           "MOV r0 = #0\n"
           "CMP_F32 r1 f0 = r2 #0x80800000\n"
           "MOV r0 = #0xbf800000 f0\n"
           "CMP_F32 r3 f0 = r2 #0x800000\n"
           "MOV r0 = #0x3f800000 f0\n"},
          {"Divide", &L::TranslateDivideOrPower, "DIV r0.x, r1, |r2|",
           "MOV r0 = |r1|\n"
           "DIV_F32 r2 = r3 r0\n"},
          {"FastDivide",
           &L::TranslateDivideOrPower,
           "DIV r0.x, r1, r2",
           "RCP_F32 r0 = r1\n"
           "MUL_F32 r2 = r3 r0\n",
           {.options = {OPTION::ASSUME_FINITE_MATH, OPTION::ALLOW_UNSAFE_MATH, OPTION::DIVIDE_BY_RECIPROCAL}}},
          {"PreciseDivide",
           &L::TranslateDivideOrPower,
           "DIV.precise r0.x, r1, r2",
           "DIV_F32 r0 = r1 r2\n",
           {.options = {OPTION::ASSUME_FINITE_MATH, OPTION::ALLOW_UNSAFE_MATH, OPTION::DIVIDE_BY_RECIPROCAL}}},
          {"Power",
           &L::TranslateDivideOrPower,
           "POW r0.x, r1, r2",
           "LOG2_F32 r0 = r1\n"
           "MUL_F32 r0 = r0 r2\n"
           "EXP2_F32 r3 = r0\n",
           {.workarounds = {WORKAROUND::EXPAND_POWER}}},
          {"CosSin", &L::TranslateCosSin, "COS_SIN r0, -r1",
           "MOV r0 = -r1\n"
           "COS_F32 r2 = r1\n"
           "SIN_F32 r3 = r0\n"
           "MOV r4 = #0\n"
           "MOV r5 = #0x3f800000\n"},
          {"SinCos", &L::TranslateSinCos, "SINCOS r0.x, r5.y, r1",
           "SIN_F32 r0 = r1\n"
           "COS_F32 r2 = r3\n"},
          {"LerpLowPrecision", &L::TranslateLerpLowPrecision, "LERP r0.x, r1:16, r2, r3",
           "ADD_F32 r0 = r1 -r2\n"
           "MAD_F32 r3 = r0 r4 r2\n"});

// ---- Rounding brackets, typed moves, bit-field extraction and the lane window

ALU_CASES(
    BitFields,
    {"RoundTowardZero", &L::EmitRoundingModeSet, "F32_TO_F16_RTZ r0.x, r1", "SET_ROUNDING_RTZ =\n", {}, false, nullptr, true},
    {"RoundingRestore", &L::EmitRoundingModeRestore, "F32_TO_F16_RTZ r0.x, r1", "SET_ROUNDING_RTE =\n", {}, false, nullptr, true},
    {"TypedMove", &L::TranslateTypedMove, "BITCAST_I32 r0.x, r1", "BITCAST r0 = r1\n"},
    {"ExtractConstants", &L::TranslateBitFieldExtract, "BITFIELD_EXTRACT_U32 r0.xyzw, l(0, 8, 20, 4), l(3, 0, 16, 2), r3",
     "MOV r0 = #0\n"
     "AND r1 = r2 #0xff\n"
     "SHR r3 = r4 #0x10\n"
     "MOV r5 = #0\n"
     "MOV r6 = #0x8\n"
     "MOV r7 = #0x14\n"
     "MOV r8 = #0x4\n"
     "MOV r9 = #0x3\n"
     "MOV r10 = #0\n"
     "MOV r11 = #0x10\n"
     "MOV r12 = #0x2\n"
     "BITFIELD_EXTRACT_U32 r13 = r8 r12 r14\n"},
    {"SignedExtractAtZero", &L::TranslateBitFieldExtract, "BITFIELD_EXTRACT_I32 r0.x, l(8), l(0), r3",
     "MOV r0 = #0x8\n"
     "MOV r1 = #0\n"
     "BITFIELD_EXTRACT_I32 r2 = r0 r1 r3\n"},
    {"OpenGlExtractOfWholeWidth",
     &L::TranslateBitFieldExtract,
     "BITFIELD_EXTRACT_U32 r0.x, l(32), l(0), r3",
     "SHR r0 = r1 #0\n",
     {.client = CLIENT::OPENGL}},
    {"Extract", &L::TranslateBitFieldExtract, "BITFIELD_EXTRACT_I32 r0.x, r1, r2, r3", "BITFIELD_EXTRACT_I32 r0 = r1 r2 r3\n"},
    {"OpenGlExtract",
     &L::TranslateBitFieldExtract,
     "BITFIELD_EXTRACT_U32 r0.x, r1, r2, r3",
     "CMP_U32 r0 f0 = r1 #0x20\n"
     "BITFIELD_EXTRACT_U32 r2 = r1 r3 r4 f0\n"
     "SHR inverted r2 = r4 r3 f0\n"
     "COPY r5 = r2\n",
     {.client = CLIENT::OPENGL}},
    {"LaneWindowOfFirst", &L::TranslateOpcode425, "LANE_WINDOW r0.x, r1, r2, l(40)",
     "COPY r0 = r1\n"
     "COPY r2 = r3\n"
     "COPY r4 = r5\n"
     "COPY r6 = r7\n"},
    {"LaneWindowOfSecond", &L::TranslateOpcode425, "LANE_WINDOW r0.x, r1, r2, l(16)",
     "COPY r0 = r1\n"
     "COPY r2 = r3\n"
     "COPY r4 = r5\n"
     "COPY r6 = r7\n"},
    {"LaneWindow", &L::TranslateOpcode425, "LANE_WINDOW r0.x, r1, r2, l(7)", "LANE_WINDOW nomask r0 = r1 r2 #0x7\n"});

// ---- Conversions between the 32-bit types, to and from half floats, and under a rounding mode; without a handler the
// dispatcher translates the whole instruction

/// One instruction between the rounding mode's set and its restore, which the first instance makes for both.
SAluCase Rounded(const char* name, const char* il, const char* set, const char* conversion)
{
    // The parameter called set is the first instance's whole listing, with the mode's set, the
    // conversion and the restore; conversion is the middle line alone, which is all that the
    // second instance gets. FloatToHalfUpward thus expects three lines from the first instance at
    // each width, and at 32 lanes just F32_TO_F16_RTP from the second. At 8 and 16 lanes the last
    // argument isn't looked at. The initializer is positional: the empty settings, false, null and
    // false stand for settings, sharesRegisters, inHalves and isOnce, and must stay to bring
    // conversion into the field named second.
    return {name, nullptr, il, set, {}, false, nullptr, false, conversion};
}

// Conversions from 32-bit integers to float carry their rounding in the opcode, as I32_TO_F32_RTN
// does, and so list one line without a bracket. Those from float to half under a mode need the
// bracket, and for the rounded half moves it is the only trace of the mode, since they list as a
// plain MOV. HalfMoveToNearest still expects three lines, although its set and its restore are the
// same instruction. FloatToByte widens its result in place, leaving a full 32-bit integer in r0. A
// destination of two channels, such as r0.xy, gives one conversion for each channel.
ALU_CASES(Conversions, {"FloatToSigned", &L::TranslateUnaryAlu, "F32_TO_I32 r0.x, r1", "F32_TO_I32 r0 = r1\n"},
          {"FloatToUnsigned", &L::TranslateUnaryAlu, "F32_TO_U32 r0.xy, -r1",
           "F32_TO_U32 r0 = -r1\n"
           "F32_TO_U32 r2 = -r3\n"},
          {"FloatToByte", &L::TranslateUnaryAlu, "F32_TO_I8 r0.x, r1",
           "F32_TO_I8 r0 = r1\n"
           "I8_TO_I32 r0 = r0\n"},
          {"SignedToFloat", &L::TranslateUnaryAlu, "I32_TO_F32 r0.x, r1", "I32_TO_F32 r0 = r1\n"},
          {"SignedToFloatDownward", &L::TranslateUnaryAlu, "I32_TO_F32_RTN r0.x, r1", "I32_TO_F32_RTN r0 = r1\n"},
          {"SignedToFloatUpward", &L::TranslateUnaryAlu, "I32_TO_F32_RTP r0.x, r1", "I32_TO_F32_RTP r0 = r1\n"},
          {"SignedToFloatTowardZero", &L::TranslateUnaryAlu, "I32_TO_F32_RTZ r0.x, r1", "I32_TO_F32_RTZ r0 = r1\n"},
          {"SignedToUnsigned", &L::TranslateUnaryAlu, "I32_TO_U32 r0.x, r1", "I32_TO_U32 r0 = r1\n"},
          {"UnsignedToFloat", &L::TranslateUnaryAlu, "U32_TO_F32 r0.x, r1", "U32_TO_F32 r0 = r1\n"},
          {"UnsignedToFloatDownward", &L::TranslateUnaryAlu, "U32_TO_F32_RTN r0.x, r1", "U32_TO_F32_RTN r0 = r1\n"},
          {"UnsignedToFloatUpward", &L::TranslateUnaryAlu, "U32_TO_F32_RTP r0.x, r1", "U32_TO_F32_RTP r0 = r1\n"},
          {"UnsignedToFloatTowardZero", &L::TranslateUnaryAlu, "U32_TO_F32_RTZ r0.x, r1", "U32_TO_F32_RTZ r0 = r1\n"},
          {"UnsignedToSigned", &L::TranslateUnaryAlu, "U32_TO_I32 r0.x, r1", "U32_TO_I32 r0 = r1\n"},
          {"FloatToHalf", nullptr, "F32_TO_F16 r0.x, r1", "F32_TO_F16 r0 = r1\n"},
          {"HalfToFloat", nullptr, "F16_TO_F32 r0.xy, r1",
           "F16_TO_F32 r0 = r1\n"
           "F16_TO_F32 r2 = r3\n"},
          Rounded("FloatToHalfTowardZero", "F32_TO_F16_RTZ r0.x, r1",
                  "SET_ROUNDING_RTZ =\nF32_TO_F16_RTZ r0 = r1\nSET_ROUNDING_RTE =\n", "F32_TO_F16_RTZ r0 = r1\n"),
          Rounded("FloatToHalfUpward", "F32_TO_F16_RTP r0.x, r1",
                  "SET_ROUNDING_RTP =\nF32_TO_F16_RTP r0 = r1\nSET_ROUNDING_RTE =\n", "F32_TO_F16_RTP r0 = r1\n"),
          Rounded("FloatToHalfDownward", "F32_TO_F16_RTN r0.x, r1",
                  "SET_ROUNDING_RTN =\nF32_TO_F16_RTN r0 = r1\nSET_ROUNDING_RTE =\n", "F32_TO_F16_RTN r0 = r1\n"),
          // The rounded moves are precise float moves into a 16-bit destination under their mode.
          Rounded("HalfMoveTowardZero", "MOV_RTZ_F16 r0.x:16, r1", "SET_ROUNDING_RTZ =\nMOV r0 = r1\nSET_ROUNDING_RTE =\n",
                  "MOV r0 = r1\n"),
          Rounded("HalfMoveToNearest", "MOV_RTE_F16 r0.x:16, r1", "SET_ROUNDING_RTE =\nMOV r0 = r1\nSET_ROUNDING_RTE =\n",
                  "MOV r0 = r1\n"),
          Rounded("HalfMoveUpward", "MOV_RTP_F16 r0.x:16, -r1", "SET_ROUNDING_RTP =\nMOV r0 = -r1\nSET_ROUNDING_RTE =\n",
                  "MOV r0 = -r1\n"),
          Rounded("HalfMoveDownward", "MOV_RTN_F16 r0.x:16, r1", "SET_ROUNDING_RTN =\nMOV r0 = r1\nSET_ROUNDING_RTE =\n",
                  "MOV r0 = r1\n"));

// ---- Logic, shifts and bit counts

ALU_CASES(BitOperations, {"And", &L::TranslateBinaryAlu, "AND r0.x, r1, r2", "AND r0 = r1 r2\n"},
          // An immediate first operand of a commutative opcode goes second.
          {"AndOfAConstant", &L::TranslateBinaryAlu, "AND r0.x, l(255), r1", "AND r0 = r1 #0xff\n"},
          {"Or", &L::TranslateBinaryAlu, "OR r0.xy, r1, r2",
           "OR r0 = r1 r2\n"
           "OR r3 = r4 r5\n"},
          {"ExclusiveOr", &L::TranslateBinaryAlu, "XOR r0.x, r1, r2", "XOR r0 = r1 r2\n"},
          {"ShiftLeft", &L::TranslateBinaryAlu, "SHL r0.x, r1, l(3)", "SHL r0 = r1 #0x3\n"},
          {"ShiftRight", &L::TranslateBinaryAlu, "SHR r0.x, r1, r2", "SHR r0 = r1 r2\n"},
          {"SignedShiftLeft", &L::TranslateBinaryAlu, "SHL_I32 r0.x, r1, r2", "SHL_I32 r0 = r1 r2\n"},
          {"SignedShiftRight", &L::TranslateBinaryAlu, "ASR_I32 r0.x, r1, r2", "ASR_I32 r0 = r1 r2\n"},
          {"BitCount", &L::TranslateUnaryAlu, "COUNT_BITS r0.x, r1", "COUNT_BITS r0 = r1\n"},
          {"ReverseBits", &L::TranslateUnaryAlu, "REVERSE_BITS r0.x, r1", "REVERSE_BITS r0 = r1\n"},
          {"FirstHighBit", &L::TranslateUnaryAlu, "FIRST_BIT_HIGH_U32 r0.x, r1", "FIRST_BIT_HIGH_U32 r0 = r1\n"},
          {"FirstLowBit", &L::TranslateUnaryAlu, "FIRST_BIT_LOW r0.x, r1", "FIRST_BIT_LOW r0 = r1\n"},
          {"FirstSignedHighBit", &L::TranslateUnaryAlu, "FIRST_BIT_HIGH_I32 r0.x, r1", "FIRST_BIT_HIGH_I32 r0 = r1\n"});

// ---- Derivatives, and the vertical ones where the window's y runs the other way

ALU_CASES(
    Derivatives, {"Horizontal", &L::TranslateUnaryAlu, "DERIV_X r0.x, r1", "DERIV_X_COARSE r0 = r1\n"},
    {"HorizontalCoarse", &L::TranslateUnaryAlu, "DERIV_X_COARSE r0.x, -r1", "DERIV_X_COARSE r0 = -r1\n"},
    {"HorizontalFine", &L::TranslateUnaryAlu, "DERIV_X_FINE r0.xy, r1",
     "DERIV_X_FINE r0 = r1\n"
     "DERIV_X_FINE r2 = r3\n"},
    {"VerticalCoarse", &L::TranslateUnaryAlu, "DERIV_Y_COARSE r0.x, r1", "DERIV_Y_COARSE r0 = r1\n"},
    {"VerticalFine", &L::TranslateUnaryAlu, "DERIV_Y_FINE r0.x, |r1|", "DERIV_Y_FINE r0 = |r1|\n"},
    {"FlippedVertical", &L::TranslateUnaryAlu, "DERIV_Y r0.x, r1", "DERIV_Y_COARSE r0 = -r1\n", {.flipsVerticalAxis = true}},
    {"FlippedVerticalFineOfANegation",
     &L::TranslateUnaryAlu,
     "DERIV_Y_FINE r0.x, -r1",
     "DERIV_Y_FINE r0 = r1\n",
     {.flipsVerticalAxis = true}},
    {"FlippedVerticalCoarse",
     &L::TranslateUnaryAlu,
     "DERIV_Y_COARSE r0.x, r1",
     "DERIV_Y_COARSE r0 = -r1\n",
     {.flipsVerticalAxis = true}},
    {"FlippedHorizontal", &L::TranslateUnaryAlu, "DERIV_X_FINE r0.x, r1", "DERIV_X_FINE r0 = r1\n", {.flipsVerticalAxis = true}});

// ---- Roundings and the math functions that are one IR instruction

ALU_CASES(MathFunctions, {"RoundToEven", &L::TranslateUnaryAlu, "ROUND_EVEN r0.x, r1", "ROUND_EVEN_F32 r0 = r1\n"},
          {"Floor", &L::TranslateUnaryAlu, "FLOOR r0.x:sat, -r1", "FLOOR_F32 r0:sat = -r1\n"},
          {"Ceiling", &L::TranslateUnaryAlu, "CEIL r0.x, r1", "CEIL_F32 r0 = r1\n"},
          {"Truncate", &L::TranslateUnaryAlu, "TRUNC r0.x, r1", "TRUNC_F32 r0 = r1\n"},
          {"Exponential", &L::TranslateMathFunction, "EXP2 r0.x:sat, r1", "EXP2_F32 r0:sat = r1\n"},
          {"Logarithm", &L::TranslateMathFunction, "LOG2 r0.x, r1", "LOG2_F32 r0 = r1\n"},
          {"Reciprocal", &L::TranslateMathFunction, "RCP r0.xy, r1",
           "RCP_F32 r0 = r1\n"
           "RCP_F32 r2 = r3\n"},
          {"ReciprocalSquareRoot", &L::TranslateMathFunction, "RSQ r0.x, |r1|",
           "MOV r0 = |r1|\n"
           "RSQ_F32 r2 = r0\n"},
          // Outside OpenGL the periodic functions take their operand unreduced.
          {"Sine", &L::TranslateMathFunction, "SIN r0.x, r1", "SIN_F32 r0 = r1\n"},
          {"CosineOfANegation", &L::TranslateMathFunction, "COS r0.x, -r1",
           "MOV r0 = -r1\n"
           "COS_F32 r2 = r0\n"});

} // namespace
} // namespace TARN
