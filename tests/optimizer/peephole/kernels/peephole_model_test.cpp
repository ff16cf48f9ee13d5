// Shaders whose code the peephole rewrites change, compiled with the pass and without it: both kernels must compute what
// the shader says on the model of the machine, for several draws of the inputs, and the rewritten one is shorter.
#include "tests/support/compiler/test_target.h"
#include "tests/support/frontends/d3d10_assembler.h"
#include "tests/support/kernel/kernel_check.h"
#include "tests/support/model/threads/kernel_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace TARN
{
namespace
{

using namespace Test;
using enum RENDER_CORE_FAMILY;

// One row of the table below. The rows fill the fields by position, so the order of the fields
// matters, and the liberties come last with an empty default so that a row without them can stop
// early. A rewrite is judged twice for a row: by the values both kernels compute, on each listed
// generation, and by the number of instructions with the rewrite's option set and cleared.
struct SPeepholeModelCase
{
    // Shown in the traces and failure messages and nowhere else in the test, so it need not match
    // the name of an option; two rows may share an option and differ here.
    const char* name;
    // Assembly text for AssembleD3D10. A row spells it as several adjacent literals, which the
    // language joins with nothing between them, so each piece has to end with the semicolon or
    // space that keeps it apart from the next one.
    const char* shader;
    /// The rewrite's own option; the pass, and the float liberties the rewrites ask for, are on in both compiles.
    OPTION option;
    // The generations the row is run on. The length is looked up inside the loop over this list,
    // so a generation named in shortensOn but not here would never be checked.
    std::vector<RENDER_CORE_FAMILY> families;
    /// Where the translated code holds the pattern, so that the rewrite makes the kernel shorter.
    std::vector<RENDER_CORE_FAMILY> shortensOn;
    /// Further liberties that the program allows, in both compiles.
    std::vector<OPTION> liberties = {};
};

// Some rows in numbers. AddChainFolds: x + 5 + 7 is x + 12, one add. ShiftMovesBeforeTheAdd: (x +
// 3) << 2 is (x << 2) + 12, still two operations, so no generation is listed as shorter.
// NestedExtractsCompose: in x, 8 bits at 4 of the 16 bits at 8 are 8 bits at 12; in y, the offset
// 20 lies past the 16 bits, which gives zero. ShiftedInsertIsAMask: 8 bits inserted at 4 and
// shifted right by 4 are x & 255. ShiftPairIsMask: 29 >> 3 << 3 is 24, the low three bits cleared.
const SPeepholeModelCase g_cModelCases[] = {
    // Integer constants, shifts, masks and bit fields. The shift and the add only trade places.
    {"AddChainFolds",
     "ps_4_0; dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw; dcl_temps 1;"
     "ftoi r0.xyzw, v0.xyzw; iadd r0.xyzw, r0.xyzw, l(5, 5, 5, 5); iadd r0.xyzw, r0.xyzw, l(7, 7, 7, 7); itof o0.xyzw, r0.xyzw;"
     "ret",
     OPTION::FOLD_ADD_CONSTANT_CHAINS,
     {LOOM_A, LOOM_B, LOOM_C, LOOM_D},
     {LOOM_A, LOOM_B, LOOM_C, LOOM_D}},
    {"ShiftMovesBeforeTheAdd",
     "ps_4_0; dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw; dcl_temps 1;"
     "ftoi r0.xyzw, v0.xyzw; iadd r0.xyzw, r0.xyzw, l(3, 3, 3, 3); ishl r0.xyzw, r0.xyzw, l(2, 2, 2, 2); itof o0.xyzw, r0.xyzw;"
     "ret",
     OPTION::DISTRIBUTE_SHIFT_OVER_ADD,
     {LOOM_A, LOOM_B, LOOM_C, LOOM_D},
     {}},
    {"MaskedShiftsAreConversions",
     "ps_4_0; dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw; dcl_temps 2;"
     "mul r0.xyzw, v0.xyzw, l(1000000.0, 1000000.0, 1000000.0, 1000000.0); ftoi r0.xyzw, r0.xyzw;"
     "ushr r1.xyzw, r0.xyzw, l(8, 16, 24, 16); and r1.xyzw, r1.xyzw, l(255, 65535, 255, 255); utof o0.xyzw, r1.xyzw; ret",
     OPTION::REMOVE_SHIFT_AMOUNT_MASK,
     {LOOM_A, LOOM_B, LOOM_C, LOOM_D},
     {LOOM_A, LOOM_B, LOOM_C, LOOM_D}},
    {"NestedExtractsCompose",
     "ps_5_0; dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw; dcl_temps 2;"
     "mul r0.xyzw, v0.xyzw, l(1000000.0, 1000000.0, 1000000.0, 1000000.0); ftoi r0.xyzw, r0.xyzw;"
     "ubfe r1.xy, l(16, 16, 0, 0), l(8, 8, 0, 0), r0.xyxx; ubfe r1.xy, l(8, 8, 0, 0), l(4, 20, 0, 0), r1.xyxx;"
     "ibfe r1.zw, l(0, 0, 16, 16), l(0, 0, 8, 8), r0.xxzw; ibfe r1.zw, l(0, 0, 12, 4), l(0, 0, 8, 2), r1.xxzw;"
     "itof o0.xyzw, r1.xyzw; ret",
     OPTION::COMPOSE_BIT_FIELD_EXTRACTS,
     {LOOM_A, LOOM_B, LOOM_C, LOOM_D},
     {LOOM_A, LOOM_B, LOOM_C, LOOM_D}},
    {"ShiftedInsertIsAMask",
     "ps_5_0; dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw; dcl_temps 2;"
     "mul r0.xyzw, v0.xyzw, l(1000000.0, 1000000.0, 1000000.0, 1000000.0); ftoi r0.xyzw, r0.xyzw;"
     "bfi r1.xyzw, l(8, 12, 4, 20), l(4, 8, 0, 12), r0.xyzw, l(0, 0, 0, 0); ushr r1.xyzw, r1.xyzw, l(4, 8, 0, 12);"
     "utof o0.xyzw, r1.xyzw; ret",
     OPTION::SHIFTED_INSERT_TO_MASK,
     {LOOM_A, LOOM_B, LOOM_C, LOOM_D},
     {LOOM_A, LOOM_B, LOOM_C, LOOM_D}},

    // Uniform values computed channel by channel become one eight-lane operation (read by a maximum: an add would fuse
    // the products first).
    {"ScalarChannelsPack",
     "ps_4_0; dcl_constant_buffer cb0[1]; dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw; dcl_temps 1;"
     "mul r0.xyzw, cb0[0].xyzw, l(2.0, 2.0, 2.0, 2.0); max o0.xyzw, r0.xyzw, v0.xyzw; ret",
     OPTION::PACK_VEC4_CHANNELS,
     {LOOM_A, LOOM_B, LOOM_C, LOOM_D},
     {LOOM_A, LOOM_B, LOOM_C, LOOM_D}},

    // Float identities.
    {"ExpOfLogIsPower",
     "ps_4_0; dcl_input_ps.mode(2) v0.xyzw; dcl_input_ps.mode(2) v1.xyzw; dcl_output o0.xyzw; dcl_temps 2;"
     "max r0.xyzw, v0.xyzw, l(0.25, 0.25, 0.25, 0.25); log r0.xyzw, r0.xyzw; mul r0.xyzw, r0.xyzw, v1.xyzw;"
     "exp o0.xyzw, r0.xyzw; ret",
     OPTION::FUSE_EXP_LOG_TO_POWER,
     {LOOM_A, LOOM_B, LOOM_C, LOOM_D},
     {LOOM_A, LOOM_B, LOOM_C, LOOM_D},
     {OPTION::ASSUME_FINITE_MATH}},
    // On the vec4 path of the vertex stage, which LoomA and LoomB take.
    {"ReciprocalOfARoot",
     "vs_5_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, 1; dcl_output o1.xyzw; dcl_temps 1; mov o0.xyzw, v0.xyzw;"
     "max r0.xyzw, |v0.wzyx|, l(0.25, 0.25, 0.25, 0.25); sqrt r0.xyzw, r0.xyzw; rcp o1.xyzw, r0.yxwz; ret",
     OPTION::FOLD_RECIPROCAL_OF_ROOT,
     {LOOM_A, LOOM_B, LOOM_C, LOOM_D},
     {LOOM_A, LOOM_B}},
    // The late run reads masked bytes and words where they lie.
    {"MaskedElementsAreReadInPlace",
     "ps_4_0; dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw; dcl_temps 2;"
     "mul r0.xyzw, v0.xyzw, l(-1000000.0, 1000000.0, -1000000.0, 1000000.0); ftoi r0.xyzw, r0.xyzw;"
     "and r1.xyzw, r0.xyzw, l(255, 65535, 255, 65535); and r0.xyzw, r0.yxwz, l(65535, 255, 255, 65535);"
     "iadd r1.xyzw, r1.xyzw, r0.xyzw; imax r1.xyzw, r1.xyzw, r0.wzyx; itof o0.xyzw, r1.xyzw; ret",
     OPTION::FOLD_NARROW_VIEWS,
     {LOOM_A, LOOM_B, LOOM_C, LOOM_D},
     {LOOM_A, LOOM_B, LOOM_C, LOOM_D}},
    // Per-channel writes of one operation become one vec4 instruction.
    {"Vec4ChannelWritesMerge",
     "vs_4_0; dcl_input v0.xyzw; dcl_input v1.xyzw; dcl_output_siv o0.xyzw, 1; dcl_output o1.xyzw; dcl_temps 1;"
     "mov o0.xyzw, v0.xyzw; mov r0.xyzw, v1.wzyx; mul r0.x, v0.x, v1.y; mul r0.y, v0.y, v1.x; mul r0.w, v0.w, v1.z;"
     "mov o1.xyzw, r0.xyzw; ret",
     OPTION::PACK_VEC4_CHANNELS,
     {LOOM_A, LOOM_B, LOOM_C, LOOM_D},
     {LOOM_A, LOOM_B}},
    {"Vec4ExpOfLogIsPower",
     "vs_4_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, 1; dcl_output o1.xyzw; dcl_temps 1; mov o0.xyzw, v0.xyzw;"
     "max r0.xyzw, v0.xyzw, l(0.25, 0.25, 0.25, 0.25); log r0.xyzw, r0.wzyx; mul r0.xyzw, r0.yxzw, v0.xxyy;"
     "exp o1.xyzw, r0.xyzw; ret",
     OPTION::FUSE_EXP_LOG_TO_POWER,
     {LOOM_A, LOOM_B, LOOM_C, LOOM_D},
     {LOOM_A, LOOM_B},
     {OPTION::ASSUME_FINITE_MATH}},
    {"SelectOfOneValue",
     "ps_4_0; dcl_input_ps.mode(2) v0.xyzw; dcl_input_ps.mode(2) v1.xyzw; dcl_output o0.xyzw; dcl_temps 1;"
     "lt r0.xyzw, v0.xyzw, v1.xyzw; movc o0.xyzw, r0.xyzw, v1.xyzw, v1.xyzw; ret",
     OPTION::SIMPLIFY_SELECTS,
     {LOOM_A, LOOM_B, LOOM_C, LOOM_D},
     {LOOM_A, LOOM_B, LOOM_C, LOOM_D}},
    {"SubtractedFractionIsRoundDown",
     "ps_4_0; dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw; dcl_temps 1;"
     "frc r0.xyzw, v0.xyzw; add o0.xyzw, v0.xyzw, -r0.xyzw; ret",
     OPTION::SUBTRACT_FRACTION_TO_FLOOR,
     {LOOM_A, LOOM_B, LOOM_C, LOOM_D},
     {LOOM_B, LOOM_C, LOOM_D}},
    {"ClampIsSaturation",
     "ps_4_0; dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw; dcl_temps 1;"
     "min r0.xyzw, v0.xyzw, l(1.0, 1.0, 1.0, 1.0); max o0.xyzw, r0.xyzw, l(0.0, 0.0, 0.0, 0.0); ret",
     OPTION::FOLD_MIN_MAX_CHAINS,
     {LOOM_A, LOOM_B, LOOM_C, LOOM_D},
     {LOOM_A, LOOM_B, LOOM_C, LOOM_D}},
    {"SelectOfZeroCompare",
     "ps_4_0; dcl_input_ps.mode(2) v0.xyzw; dcl_input_ps.mode(2) v1.xyzw; dcl_output o0.xyzw; dcl_temps 1;"
     "lt r0.xyzw, v0.xyzw, l(0.0, 0.0, 0.0, 0.0); movc o0.xyzw, r0.xyzw, v1.xyzw, v0.wzyx; ret",
     OPTION::FUSE_ZERO_COMPARE_SELECT,
     {LOOM_C, LOOM_D},
     {}},
    {"ProductAndSumIsMultiplyAdd",
     "ps_4_0; dcl_input_ps.mode(2) v0.xyzw; dcl_input_ps.mode(2) v1.xyzw; dcl_output o0.xyzw; dcl_temps 1;"
     "mul r0.xyzw, v0.xyzw, v1.xyzw; add o0.xyzw, r0.xyzw, v0.wzyx; ret",
     OPTION::FUSE_MAD,
     {LOOM_A, LOOM_B, LOOM_C, LOOM_D},
     {LOOM_A, LOOM_B, LOOM_C, LOOM_D}},
    {"MaximumChain",
     "ps_4_0; dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw; dcl_temps 1;"
     "max r0.xyzw, v0.xyzw, l(0.5, 0.5, 0.5, 0.5); max o0.xyzw, r0.xyzw, l(0.25, 0.25, 0.25, 0.25); ret",
     OPTION::FOLD_MIN_MAX_CHAINS,
     {LOOM_A, LOOM_B, LOOM_C, LOOM_D},
     {LOOM_A, LOOM_B, LOOM_C, LOOM_D}},
    {"ShiftPairIsMask",
     "ps_4_0; dcl_input_ps.mode(1) v1.xyzw; dcl_output o0.xyzw; dcl_temps 1;"
     "ftou r0.xyzw, v1.xyzw; ushr r0.xyzw, r0.xyzw, l(3, 3, 3, 3); ishl o0.xyzw, r0.xyzw, l(3, 3, 3, 3); ret",
     OPTION::SHIFT_PAIR_TO_MASK,
     {LOOM_A, LOOM_B, LOOM_C, LOOM_D},
     {LOOM_A, LOOM_B, LOOM_C, LOOM_D}},
    {"CompareOfSumAndOfMask",
     "ps_4_0; dcl_input_ps.mode(2) v0.xyzw; dcl_input_ps.mode(2) v1.xyzw; dcl_output o0.xyzw; dcl_temps 2;"
     "add r0.xyzw, v0.xyzw, v1.wzyx; lt r1.xyzw, r0.xyzw, l(0.0, 0.0, 0.0, 0.0); ine r1.xyzw, r1.xyzw, l(0, 0, 0, 0);"
     "movc o0.xyzw, r1.xyzw, v1.xyzw, v0.xyzw; ret",
     OPTION::SIMPLIFY_COMPARES,
     {LOOM_A, LOOM_B, LOOM_C, LOOM_D},
     {}},
    {"SelectByComparedMask",
     "ps_4_0; dcl_input_ps.mode(2) v0.xyzw; dcl_input_ps.mode(2) v1.xyzw; dcl_output o0.xyzw; dcl_temps 2;"
     "lt r1.xyzw, v0.xyzw, v1.wzyx; ieq r1.xyzw, r1.xyzw, l(0, 0, 0, 0); movc o0.xyzw, r1.xyzw, v1.xyzw, v0.xyzw; ret",
     OPTION::SIMPLIFY_SELECTS,
     {LOOM_A, LOOM_B, LOOM_C, LOOM_D},
     {}},
    {"ConditionalOnComparedMask",
     "ps_4_0; dcl_input_ps.mode(2) v0.xyzw; dcl_input_ps.mode(2) v1.xyzw; dcl_output o0.xyzw; dcl_temps 2;"
     "lt r1.xyzw, v0.xyzw, v1.wzyx; if.nz r1.x; mov o0.xyzw, v0.xyzw; else; mov o0.xyzw, v1.xyzw; endif; ret",
     OPTION::REUSE_CONDITION_FLAGS,
     {LOOM_A, LOOM_B, LOOM_C, LOOM_D},
     {}},
    {"ParallelProductChains",
     "ps_4_0; dcl_input_ps.mode(2) v0.xyzw; dcl_input_ps.mode(2) v1.xyzw; dcl_output o0.xyzw; dcl_temps 2;"
     "add r1.xyzw, v0.xyzw, v1.xyzw; mul r0.xyzw, r1.xyzw, v1.xxxx; mul o0.xyzw, r0.xyzw, v1.yyyy; ret",
     OPTION::REASSOCIATE_PARALLEL_CHAINS,
     {LOOM_A, LOOM_B, LOOM_C, LOOM_D},
     {LOOM_A, LOOM_B, LOOM_C, LOOM_D}},
    // Products of one constant with each channel, scaled again by a literal: the constant is scaled once.
    {"SharedFactorRegroups",
     "ps_4_0; dcl_constant_buffer cb0[1]; dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw; dcl_temps 1;"
     "mul r0.xyzw, v0.xyzw, cb0[0].yyyy; mul o0.xyzw, r0.xyzw, l(2.0, 2.0, 2.0, 2.0); ret",
     OPTION::REGROUP_SHARED_FACTOR,
     {LOOM_A, LOOM_B, LOOM_C, LOOM_D},
     {LOOM_A, LOOM_B, LOOM_C, LOOM_D}},
    {"MaskedShiftAmount",
     "ps_4_0; dcl_input_ps.mode(1) v1.xyzw; dcl_output o0.xyzw; dcl_temps 2;"
     "ftou r0.xyzw, v1.xyzw; and r1.xyzw, r0.yzwx, l(31, 63, 32, 0); ishl o0.xyzw, r0.xyzw, r1.xyzw; ret",
     OPTION::REMOVE_SHIFT_AMOUNT_MASK,
     {LOOM_A, LOOM_B, LOOM_C, LOOM_D},
     {LOOM_A, LOOM_B, LOOM_C, LOOM_D}},
    // Further float rewrites: interpolation, sums of one value, quotients and roots, compiled on the SIMD path.
    {"DifferenceTimesAWeightPlusTheBaseIsALerp",
     "ps_4_0; dcl_input_ps.mode(2) v0.xyzw; dcl_input_ps.mode(2) v1.xyzw; dcl_input_ps.mode(2) v2.xyzw; dcl_output o0.xyzw;"
     "dcl_temps 1; add r0.xyzw, v1.xyzw, -v0.xyzw; mad o0.xyzw, v2.xyzw, r0.xyzw, v0.xyzw; ret",
     OPTION::FUSE_MAD_TO_LERP,
     {LOOM_A, LOOM_B, LOOM_C, LOOM_D},
     {LOOM_A, LOOM_B, LOOM_C, LOOM_D}},
    {"SelfPlusItsDoubleIsOneMultiply",
     "ps_4_0; dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw; dcl_temps 1;"
     "add r0.xyzw, v0.xyzw, v0.xyzw; add o0.xyzw, r0.xyzw, v0.xyzw; ret",
     OPTION::FOLD_ADD_OF_SCALED_SELF,
     {LOOM_A, LOOM_B, LOOM_C, LOOM_D},
     {LOOM_A, LOOM_B, LOOM_C, LOOM_D}},
    {"ProductWithAReciprocalIsAQuotient",
     "ps_4_0; dcl_input_ps.mode(2) v0.xyzw; dcl_input_ps.mode(2) v1.xyzw; dcl_output o0.xyzw; dcl_temps 1;"
     "max r0.xyzw, v1.xyzw, l(0.25, 0.25, 0.25, 0.25); rcp r0.xyzw, r0.xyzw; mul o0.xyzw, v0.xyzw, r0.xyzw; ret",
     OPTION::MULTIPLY_BY_RECIPROCAL_TO_DIVIDE,
     {LOOM_A, LOOM_B, LOOM_C, LOOM_D},
     {LOOM_A, LOOM_B, LOOM_C, LOOM_D}},
    {"ReciprocalOfARootOnTheSimdPath",
     "ps_4_0; dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw; dcl_temps 1;"
     "max r0.xyzw, v0.xyzw, l(0.25, 0.25, 0.25, 0.25); sqrt r0.xyzw, r0.xyzw; rcp o0.xyzw, r0.xyzw; ret",
     OPTION::FOLD_RECIPROCAL_OF_ROOT,
     {LOOM_A, LOOM_B, LOOM_C, LOOM_D},
     {LOOM_A, LOOM_B, LOOM_C, LOOM_D}},
};

// Runs each row on each of its generations, six times: three seeds with the rewrite's option set
// and three with it cleared. The checks are EXPECT ones, so a failing combination is reported and
// the rest of the table still runs. Correct values alone would not show that a rewrite fired,
// since a rewrite that does nothing passes them too; the instruction counts compared after the
// inner loops show it.
TEST(PeepholeOnTheModel, ComputesTheSameWithAndWithoutTheRewrites)
{
    for (const SPeepholeModelCase& test : g_cModelCases)
    {
        for (const RENDER_CORE_FAMILY family : test.families)
        {
            // Declared per generation, outside the loops over the option and the seeds, because
            // the comparison needs both counts once those loops are done. Each seed stores its
            // count over the one before, so the numbers compared are those of the last seed.
            uint32_t withRewrite = 0;
            uint32_t withoutRewrite = 0;
            // Two full runs that differ in one option. Running the kernel without the rewrite as
            // well tells a wrong rewrite from a fault the shader shows anyway: in the second case
            // both traces appear among the failures.
            for (const bool isOn : {true, false})
            {
                // Fixed seeds instead of random ones, so that a failure can be repeated from the
                // seed its trace names.
                for (const uint32_t seed : {1u, 2u, 3u})
                {
                    // The trace stays in force to the end of this loop body and is attached to
                    // both checks there. They compare plain strings with an empty one, so without
                    // it a failure would not tell the row, the generation or the seed.
                    SCOPED_TRACE(std::string(test.name) + (isOn ? " with" : " without") + " the rewrite, " +
                                 GetGenerationName(family) + ", seed " + std::to_string(seed));
                    SKernelCheck check;
                    check.family = family;
                    check.seed = seed;
                    check.shader = SCheckedShader::FromD3D10(AssembleD3D10(test.shader));
                    // The pass itself is on in both compiles and only the last entry changes with
                    // isOn. Switching the whole pass off instead would let other rewrites account
                    // for a shorter kernel, and the row would no longer test its own option.
                    check.options = {{OPTION::RUN_PEEPHOLE, 1},
                                     {OPTION::ALLOW_UNSAFE_MATH, 1},
                                     {OPTION::ASSUME_FINITE_MATH, 1},
                                     {test.option, isOn ? 1u : 0u}};
                    // Added in both compiles, so a liberty cannot be the cause of a difference
                    // between them. One that is already in the list above is repeated with the
                    // same value 1. A row must not name its own option here: the compile without
                    // the rewrite would then hold both 0 and 1 for it.
                    for (const OPTION liberty : test.liberties)
                        check.options.push_back({liberty, 1});
                    // A new model for each check, so that nothing one run leaves in it can reach
                    // the next.
                    CKernelModel model;
                    // An empty text means that no difference was found; otherwise the text itself
                    // is printed by the failed comparison.
                    EXPECT_EQ(CheckKernel(check, &model).difference, "");
                    // Picks the counter of the current compile by reference, so that the call
                    // below writes straight into the variable compared after the loops.
                    uint32_t& instructions = isOn ? withRewrite : withoutRewrite;
                    // The same check is compiled once more for its instruction count. Its result
                    // is compared with an empty text too, so that a compile that fails is reported
                    // here and not just as an odd count later.
                    EXPECT_EQ(CompileKernel(check, nullptr, &instructions), "");
                }
            }
            // Strictly shorter where the row promises it, and elsewhere at least no longer.
            // ReciprocalOfARoot, for example, must shrink on LoomA and LoomB, while on LoomC and
            // LoomD an equal count passes. A rewrite that starts to lengthen the code on any
            // generation of its row fails in either branch.
            if (std::ranges::find(test.shortensOn, family) != test.shortensOn.end())
                EXPECT_LT(withRewrite, withoutRewrite) << test.name << ", " << GetGenerationName(family);
            else
                EXPECT_LE(withRewrite, withoutRewrite) << test.name << ", " << GetGenerationName(family);
        }
    }
}

// Without the liberty of finite values, which Direct3D compiles take by default, a clamp keeps what it gives a NaN: a minimum
// with 1.0 gives 1.0 for it, and the maximum with 0.0 after it keeps that, where a saturation gives 0.0. The clamp the other way
// round gives 0.0 either way.
TEST(PeepholeOnTheModel, AClampKeepsWhatItGivesANaN)
{
    // A clamp and whether folding it has to save instructions. There is no name field, so the
    // traces and messages print the shader text.
    struct SNanCase
    {
        const char* shader;
        bool shortens;
    };
    // The or makes every input a NaN: 0x7f800000 sets all exponent bits, which alone would be an
    // infinity, and the added 1 keeps the mantissa from being zero. An input that converts to 0
    // gives 0x7f800001, and one that converts to -1 gives 0xffffffff, both NaNs. The sign and the
    // other mantissa bits still come from the input. The two shaders differ just in the order of
    // min and max.
    const SNanCase cases[] = {
        {"ps_4_0; dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw; dcl_temps 1; ftoi r0.xyzw, v0.xyzw;"
         "or r0.xyzw, r0.xyzw, l(0x7f800001, 0x7f800001, 0x7f800001, 0x7f800001); min r0.xyzw, r0.xyzw, l(1.0, 1.0, 1.0, 1.0);"
         "max o0.xyzw, r0.xyzw, l(0.0, 0.0, 0.0, 0.0); ret",
         false},
        {"ps_4_0; dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw; dcl_temps 1; ftoi r0.xyzw, v0.xyzw;"
         "or r0.xyzw, r0.xyzw, l(0x7f800001, 0x7f800001, 0x7f800001, 0x7f800001); max r0.xyzw, r0.xyzw, l(0.0, 0.0, 0.0, 0.0);"
         "min o0.xyzw, r0.xyzw, l(1.0, 1.0, 1.0, 1.0); ret",
         true},
    };
    for (const SNanCase& test : cases)
    {
        for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B, LOOM_C, LOOM_D})
        {
            // Indexed by isOn: element 0 holds the count without the folding, element 1 the count
            // with it.
            uint32_t instructions[2] = {};
            for (const bool isOn : {true, false})
            {
                SCOPED_TRACE(std::string(test.shader) + ", " + GetGenerationName(family) + (isOn ? ", with" : ", without"));
                SKernelCheck check;
                check.family = family;
                check.shader = SCheckedShader::FromD3D10(AssembleD3D10(test.shader));
                // Finite math is switched off by name because leaving it out would keep the
                // default, under which a NaN need not be preserved and the first shader would test
                // nothing.
                check.options = {
                    {OPTION::RUN_PEEPHOLE, 1}, {OPTION::ASSUME_FINITE_MATH, 0}, {OPTION::FOLD_MIN_MAX_CHAINS, isOn ? 1u : 0u}};
                CKernelModel model;
                EXPECT_EQ(CheckKernel(check, &model).difference, "");
                EXPECT_EQ(CompileKernel(check, nullptr, &instructions[isOn]), "");
            }
            // For the first shader the equal results are the whole test, and its length is left
            // open. The second must also get shorter, which shows that the folding still works
            // without the liberty where the result for a NaN is the same.
            if (test.shortens)
            {
                EXPECT_LT(instructions[true], instructions[false]) << test.shader << ", " << GetGenerationName(family);
            }
        }
    }
}

} // namespace
} // namespace TARN
