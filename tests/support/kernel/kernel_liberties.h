// What a compile may do to the floats of a shader that its IL does not show: divide by a reciprocal, fuse or reassociate
// products and sums, ignore the sign of a zero, assume finite math. A kernel check asks these questions of the shader, and
// evaluates and compares with the liberties that the compile may take.
#pragma once

#include "tests/support/kernel/kernel_check.h"

#include <vector>

namespace TARN::Test
{

/// The level that a compile of the stage asked for at `level` runs at: LoomA and LoomB compile a pixel shader of the lowest
/// level at the next one (at eight lanes only).
OPTIMIZER_LEVEL CompiledLevel(SHADER_TYPE stage, RENDER_CORE_FAMILY family, OPTIMIZER_LEVEL level);

/// Whether the compile may turn a quotient into a product with the divisor's reciprocal: a float divide that is not marked
/// precise, in a program whose options allow it. The options are those that the compile at `level` builds; the option does
/// not depend on the translation path.
bool DividesByReciprocal(const CShader& shader, OPTIMIZER_LEVEL level);

/// Whether the compile may take the reciprocal of a square root as the reciprocal square root, and the reverse: a reciprocal
/// or quotient that is not marked precise (whatever its root is marked), in a program whose options at `level` run the
/// peephole pass and allow the fold and unsafe math.
bool FoldsReciprocalsOfRoots(const CShader& shader, OPTIMIZER_LEVEL level);

/// Whether the machine's fraction of the shader is never 1.0: a fraction that rounds up to 1.0 is the largest float below it on
/// a target that repairs it so, and the IL has a fraction.
bool KeepsFractionsBelowOne(const CShader& shader);

/// Whether the compile may fuse a float product into the add that reads it: a multiply, or a normalize's product of a
/// channel with the reciprocal root, that is not marked precise, in a program whose options at `level` let it fuse
/// multiply-adds.
bool FusesProductsIntoAdds(const CShader& shader, OPTIMIZER_LEVEL level);

/// Whether the compile may take a float product with a zero factor as zero, a multiply-add with one as its addend, a dot
/// product without that product and a channel of a normalize as zero, where it knows the factor, whatever the other: a
/// product that is not marked precise, in a
/// program whose options let it ignore signed zeros and assume finite math, and propagate the constants that it knows. The
/// options are those that the compile at `level` builds.
bool DropsZeroProducts(const CShader& shader, OPTIMIZER_LEVEL level);

/// Whether the compile may also fuse a dot product that is left with one product, once the others drop, into the add
/// that reads it: as `DropsZeroProducts`, for a dot product of a program translated four channels at a time whose options
/// at `level` run the peephole pass with the dropping of zero dot channels and the fusing of multiply-adds, and allow unsafe
/// math.
bool FusesShortenedDotProducts(const CShader& shader, OPTIMIZER_LEVEL level);

/// Whether the compile may take a base-2 exponential of a product of a base-2 logarithm and a factor as a power: an
/// exponential that is not marked precise, in a program whose options at `level` run the peephole pass with the rewrite, and
/// allow unsafe math and assume finite math.
bool FusesExpLogToPower(const CShader& shader, OPTIMIZER_LEVEL level);

/// Whether the compile may reassociate parallel chains of float adds or multiplies: an add or multiply that is not marked
/// precise, in a program that is translated channel by channel and whose options at `level` run the peephole pass and allow
/// the rewrite and unsafe math.
bool ReassociatesParallelChains(const CShader& shader, OPTIMIZER_LEVEL level);

/// Whether the compile may factor the shared factor out of a chain of float multiply-adds: a multiply-add or a dot product
/// of three terms or more that is not marked precise, in a program that is translated channel by channel and whose options
/// at `level` run the peephole pass and allow the rewrite and unsafe math.
bool FactorsMultiplyAddChains(const CShader& shader, OPTIMIZER_LEVEL level);

/// Whether the compile may regroup pairs of float adds or multiplies around a shared uniform factor: an add, multiply or
/// multiply-add that is not marked precise, in a program that is translated channel by channel and whose options at `level`
/// run the peephole pass and allow the rewrite and unsafe math.
bool RegroupsSharedFactors(const CShader& shader, OPTIMIZER_LEVEL level);

/// Whether the compile may add the product of a channel with a known one last in a four-channel dot product: a float one
/// that is not marked precise, in a program whose options at `level` run the peephole pass, have the rewrite on and allow
/// unsafe math.
bool SumsKnownOneLast(const CShader& shader, OPTIMIZER_LEVEL level);

/// Whether the compile may take an interpolation between two equal ends for that end: a float interpolation that is not
/// marked precise, in a program that is translated channel by channel and whose options at `level` run the peephole pass,
/// have the rewrite on and allow unsafe and finite math.
bool SimplifiesEqualEndInterpolations(const CShader& shader, OPTIMIZER_LEVEL level);

/// Whether the IL has a product or sum that the compile may fuse, a natural exponential or logarithm that it computes in
/// base two, a projected sample whose coordinates it multiplies by a reciprocal, or a result marked for 16-bit precision.
bool TakesRoundingLiberties(const CShader& shader);

/// Whether the compile may drop the addition of a known +0, and leave a -0 that the IL's sum makes +0: a float add or
/// multiply-add that is not marked precise, in a program whose options at `level` let it ignore the sign of a zero.
bool DropsZeroAddends(const CShader& shader, OPTIMIZER_LEVEL level);

/// Whether the IL converts floats to half floats, which leaves open which half NaN a NaN becomes.
bool ConvertsToHalves(const CShader& shader);

/// Whether the IL has both a multiply-add and a dot product that are not marked precise: a machine may round the one once
/// and the other at every step.
bool RoundsMultiplyAddsApartFromDots(const CShader& shader);

/// Whether the compile has the option on: a hull shader's phases are compiled with options of their own, any of which may
/// have it.
bool IsOptionOn(const CShader& shader, OPTION option);

/// Whether the compile may ignore the sign of a zero.
bool IgnoresSignedZeros(const CShader& shader);

/// Whether the IL has float products or sums, which a compile that may reassociate them rounds otherwise, each rewrite by a
/// unit in the last place or so, as the math functions may.
bool HasReassociableFloats(const CShader& shader);

/// Makes every negative zero a positive one, in whatever leaves the lanes: a compile that may ignore the sign of a zero
/// (an addition of zero folded away, a product with zero taken as zero) may give either.
void ForgetZeroSigns(std::vector<SILResult>& lanes);

/// Where the IL made an infinity or a NaN, gives each result that it left infinite or NaN the machine's value, and a pixel
/// whose discard compared a NaN the machine's choice to keep or discard it: a compile that assumes finite math (x * 0 taken
/// as 0, x - x as 0, a lane kept where x < 0 fails taken as one where x >= 0 holds) promises nothing for them.
void AcceptAnyForSpecialFloats(std::vector<SILResult>& expected, const std::vector<SILResult>& actual);

/// Where the IL converted a NaN to half float, gives each result that is a half NaN on both sides the machine's value: which
/// half NaN the conversion gives is the machine's, and a folded constant of it is another.
void AcceptAnyHalfNaN(std::vector<SILResult>& expected, const std::vector<SILResult>& actual);

/// Where the IL widened a float NaN to a double, gives each word of a double NaN that float arithmetic gave in the lane (or,
/// in memory, that the lane last wrote so) the machine's word of a double NaN: which double NaN the conversion gives is the
/// machine's, which keeps the float's payload.
void AcceptAnyWidenedNaN(std::vector<SILResult>& expected, const std::vector<SILResult>& actual);

/// Where the IL flushed a denormal to a zero in an instruction that gives a source of its own unchanged or negated (a
/// product with 1 or -1, a sum with 0, a multiply-add whose product is 0) and the machine gave that denormal in place of
/// the zero, gives the IL's result the machine's value: a compile that optimizes takes such an instruction as a move, which
/// the machine runs without flushing, though the program does not ask to keep denormals. Only the denormals of the lane's
/// own such instructions are taken.
void AcceptUnflushedDenormals(std::vector<SILResult>& expected, const std::vector<SILResult>& actual);

/// Where the machine gave the result of a float minimum or maximum of the lane with its sources exchanged, in place of the
/// IL's result of that instruction, gives the IL's result the machine's value: the operation commutes, so a compile may
/// exchange the sources, and of two operands that count as equal the order decides which one comes out. Only the results
/// of the lane's own such instructions are taken.
void AcceptExchangedExtremes(std::vector<SILResult>& expected, const std::vector<SILResult>& actual);

} // namespace TARN::Test
