// The liberties with floats that a compile may take, read from the shader's IL and options.
#include "tests/support/kernel/kernel_liberties.h"
#include "tests/support/il/evaluator/evaluator_arithmetic.h"
#include "tests/support/kernel/kernel_programs.h"

#include "compiler/shader/stages/hull/hull_phase.h"
#include "compiler/shader/stages/hull_shader.h"
#include "compiler/target/options.h"
#include "compiler/target/target.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <set>
#include <span>

namespace TARN::Test
{

namespace
{

/// Whether a program of the shader whose options at `level` (as the compile that runs at it builds them) answer `allows`
/// has an instruction that answers `holds`.
bool AllowsAndHolds(const CShader& shader, OPTIMIZER_LEVEL level, const std::function<bool(const SOptionTable&)>& allows,
                    const std::function<bool(const CShaderInstruction&)>& holds)
{
    // The subroutines are fetched once, ahead of the walk, and each program's search gets the same
    // list.
    CShaderInstructionList* subroutines = SharedSubroutines(shader);
    // One program must pass both tests: an option that is on in one program does not combine with
    // an instruction found in another.
    return std::ranges::any_of(TranslatedPrograms(shader), [&](const CShader* program) {
        // This is a copy, so building the table below leaves the program's own options as they
        // were.
        SOptionTable options = program->GetOptions();
        // Only a table that is not built yet is built here, so `level` has no effect on a program
        // whose options are already built. A program without a target cannot have a table built
        // and is judged by its options as they stand.
        if (!options.isBuilt && program->GetTarget())
            BuildOptionTable(*program->GetTarget(),
                             {program->GetStage(),
                              CompiledLevel(program->GetStage(), program->GetTarget()->GetRenderCoreFamily(), level), false,
                              program->GetProgramData().isRefactoringForbidden},
                             program->GetStageOverrides(), options);
        // The options are asked first, so the instructions are searched only where the options
        // allow the liberty.
        return allows(options) && ProgramHasInstruction(*program, holds, subroutines);
    });
}

} // namespace

// Gives the level that the options are really built at. A pixel shader asked for at LEVEL_0 on
// LOOM_A or LOOM_B is built at LEVEL_1; a shader of another stage at LEVEL_0 on the same family
// stays at LEVEL_0, and so does a pixel shader on another family.
OPTIMIZER_LEVEL CompiledLevel(SHADER_TYPE stage, RENDER_CORE_FAMILY family, OPTIMIZER_LEVEL level)
{
    const bool hasQuickPixelLevel = family == RENDER_CORE_FAMILY::LOOM_A || family == RENDER_CORE_FAMILY::LOOM_B;
    return stage == SHADER_TYPE::PIXEL && hasQuickPixelLevel && level == OPTIMIZER_LEVEL::LEVEL_0 ? OPTIMIZER_LEVEL::LEVEL_1
                                                                                                  : level;
}

// True when one program has the option on and holds a float divide that is not marked precise. A
// shader whose divides are all precise gives false whatever its options say.
bool DividesByReciprocal(const CShader& shader, OPTIMIZER_LEVEL level)
{
    return AllowsAndHolds(
        shader, level, [](const SOptionTable& options) { return options.IsOn(OPTION::DIVIDE_BY_RECIPROCAL); },
        [](const CShaderInstruction& instruction) {
            return instruction.GetOpcode() == IL_OPCODE::DIV_F32 && !instruction.GetHeader().precise;
        });
}

// The answer means that the fold may happen, not that it does: the operand is not looked at, so a
// reciprocal of something other than a root counts too.
bool FoldsReciprocalsOfRoots(const CShader& shader, OPTIMIZER_LEVEL level)
{
    return AllowsAndHolds(
        shader, level,
        [](const SOptionTable& options) {
            // All three options are needed together; with any one of them off, the program does
            // not count.
            return options.IsOn(OPTION::RUN_PEEPHOLE) && options.IsOn(OPTION::FOLD_RECIPROCAL_OF_ROOT) &&
                   options.IsOn(OPTION::ALLOW_UNSAFE_MATH);
        },
        [](const CShaderInstruction& instruction) {
            const IL_OPCODE opcode = instruction.GetOpcode();
            // A divide counts beside the reciprocal, since one over a root can be written either
            // way.
            return (opcode == IL_OPCODE::RCP_F32 || opcode == IL_OPCODE::DIV_F32) && !instruction.GetHeader().precise;
        });
}

// This depends on the target and the opcode alone: no options or level are read, and a fraction
// marked precise counts as well. A shader without a target gives false.
bool KeepsFractionsBelowOne(const CShader& shader)
{
    const CTarget* target = shader.GetTarget();
    return target && target->Has(WORKAROUND::FRACTION_RESULT_ONE_FIXUP) &&
           HasInstruction(shader,
                          [](const CShaderInstruction& instruction) { return instruction.GetOpcode() == IL_OPCODE::FRACT_F32; });
}

// Adding zero changes only the sign of a zero: -0 + 0 is +0, while dropping the addend leaves -0.
// That is why the option about signed zeros decides.
bool DropsZeroAddends(const CShader& shader, OPTIMIZER_LEVEL level)
{
    return AllowsAndHolds(
        shader, level, [](const SOptionTable& options) { return options.IsOn(OPTION::IGNORE_SIGNED_ZEROS); },
        [](const CShaderInstruction& instruction) {
            const IL_OPCODE opcode = instruction.GetOpcode();
            // A multiply-add counts because its last step is an addition, whose addend may be
            // zero.
            return (opcode == IL_OPCODE::ADD_F32 || opcode == IL_OPCODE::MAD_F32) && !instruction.GetHeader().precise;
        });
}

// Reads the opcodes alone, in whichever of the four rounding variants; neither the options nor the
// precise mark plays a part.
bool ConvertsToHalves(const CShader& shader)
{
    using enum IL_OPCODE;
    constexpr IL_OPCODE toHalf[] = {F32_TO_F16, F32_TO_F16_RTZ, F32_TO_F16_RTP, F32_TO_F16_RTN};
    return UsesAnyOf(shader, toHalf);
}

// The search is for the products, not for the adds that would take them in, so true means only
// that a product which may be fused exists.
bool FusesProductsIntoAdds(const CShader& shader, OPTIMIZER_LEVEL level)
{
    return AllowsAndHolds(
        shader, level, [](const SOptionTable& options) { return options.IsOn(OPTION::FUSE_MAD); },
        [](const CShaderInstruction& instruction) {
            const IL_OPCODE opcode = instruction.GetOpcode();
            // A normalize counts because it scales its channels by multiplying.
            return (opcode == IL_OPCODE::MUL_F32 || IsNormalizeOpcode(opcode)) && !instruction.GetHeader().precise;
        });
}

// Replacing a product with zero by zero is exact only for some factors: 0 × -3 is -0 and 0 ×
// infinity is NaN. So the options must let the compile ignore zero signs and assume finite values,
// and constants must be propagated as well.
bool DropsZeroProducts(const CShader& shader, OPTIMIZER_LEVEL level)
{
    return AllowsAndHolds(
        shader, level,
        [](const SOptionTable& options) {
            return options.IsOn(OPTION::IGNORE_SIGNED_ZEROS) && options.IsOn(OPTION::ASSUME_FINITE_MATH) &&
                   options.IsOn(OPTION::PROPAGATE_CONSTANTS);
        },
        [](const CShaderInstruction& instruction) {
            const IL_OPCODE opcode = instruction.GetOpcode();
            // A divide counts where the compile takes it as a product with the divisor's reciprocal.
            constexpr IL_OPCODE products[] = {IL_OPCODE::MUL_F32,  IL_OPCODE::MAD_F32,  IL_OPCODE::DOT2_F32,
                                              IL_OPCODE::DOT3_F32, IL_OPCODE::DOT4_F32, IL_OPCODE::DIV_F32};
            // A normalize is a product of each channel with a reciprocal root.
            return (std::ranges::count(products, opcode) != 0 || IsNormalizeOpcode(opcode)) && !instruction.GetHeader().precise;
        });
}

// Dot products count here only after two gates: the shader must have nothing but the vec4 path,
// and DropsZeroProducts must hold, as a dot gets shorter by losing products with zero.
bool FusesShortenedDotProducts(const CShader& shader, OPTIMIZER_LEVEL level)
{
    const CTarget* target = shader.GetTarget();
    // The target is tested first because its family is read next; a shader without a target gives
    // false. The cheap checks come before the walk over the programs in DropsZeroProducts.
    if (!target || !HasOnlyTheVec4Path(target->GetRenderCoreFamily(), shader.GetStage()) || !DropsZeroProducts(shader, level))
        return false;
    // This is a second walk over the programs, with its own options and opcodes, so it may be
    // answered by another program than the one that satisfied DropsZeroProducts.
    return AllowsAndHolds(
        shader, level,
        [](const SOptionTable& options) {
            return options.IsOn(OPTION::RUN_PEEPHOLE) && options.IsOn(OPTION::DROP_ZERO_DOT_CHANNELS) &&
                   options.IsOn(OPTION::FUSE_MAD) && options.IsOn(OPTION::ALLOW_UNSAFE_MATH);
        },
        [](const CShaderInstruction& instruction) {
            constexpr IL_OPCODE dots[] = {IL_OPCODE::DOT2_F32, IL_OPCODE::DOT3_F32, IL_OPCODE::DOT4_F32};
            return std::ranges::count(dots, instruction.GetOpcode()) != 0 && !instruction.GetHeader().precise;
        });
}

// The power comes from exp2(y × log2(x)). Only the outer exp2 is searched for and must not be
// precise; whether a logarithm feeds it is not checked.
bool FusesExpLogToPower(const CShader& shader, OPTIMIZER_LEVEL level)
{
    return AllowsAndHolds(
        shader, level,
        [](const SOptionTable& options) {
            return options.IsOn(OPTION::RUN_PEEPHOLE) && options.IsOn(OPTION::FUSE_EXP_LOG_TO_POWER) &&
                   options.IsOn(OPTION::ALLOW_UNSAFE_MATH) && options.IsOn(OPTION::ASSUME_FINITE_MATH);
        },
        [](const CShaderInstruction& instruction) {
            return instruction.GetOpcode() == IL_OPCODE::EXP2_F32 && !instruction.GetHeader().precise;
        });
}

namespace
{

/// Whether the peephole rewrite `option` of single-channel float chains may run on a program of the shader that has an
/// instruction of one of `opcodes` not marked precise: the shader is translated channel by channel, and the program's options
/// at `level` run the peephole pass, have the rewrite and unsafe math on.
bool AllowsUnsafeRewrite(const CShader& shader, OPTIMIZER_LEVEL level, OPTION option, std::span<const IL_OPCODE> opcodes)
{
    const CTarget* target = shader.GetTarget();
    // A shader without a target is asked about as an UNKNOWN family instead of being turned away
    // at once, unlike in FusesShortenedDotProducts.
    if (HasOnlyTheVec4Path(target ? target->GetRenderCoreFamily() : RENDER_CORE_FAMILY::UNKNOWN, shader.GetStage()))
        return false;
    // The lambdas hold `option` and `opcodes` by reference, which works because AllowsAndHolds
    // calls them before it returns and does not keep them.
    return AllowsAndHolds(
        shader, level,
        [&](const SOptionTable& options) {
            return options.IsOn(OPTION::RUN_PEEPHOLE) && options.IsOn(option) && options.IsOn(OPTION::ALLOW_UNSAFE_MATH);
        },
        [&](const CShaderInstruction& instruction) {
            return std::ranges::count(opcodes, instruction.GetOpcode()) != 0 && !instruction.GetHeader().precise;
        });
}

} // namespace

// Regrouping changes the rounding. In single precision (16777216 + 1) + 1 stays 16777216, as each
// 1 is rounded away, while 16777216 + (1 + 1) is 16777218. A single add or multiply is enough for
// true; the length of a chain is not measured.
bool ReassociatesParallelChains(const CShader& shader, OPTIMIZER_LEVEL level)
{
    constexpr IL_OPCODE chains[] = {IL_OPCODE::ADD_F32, IL_OPCODE::MUL_F32};
    return AllowsUnsafeRewrite(shader, level, OPTION::REASSOCIATE_PARALLEL_CHAINS, chains);
}

// One instruction of the listed kinds is enough for true, as the search does not follow how
// instructions feed each other.
bool FactorsMultiplyAddChains(const CShader& shader, OPTIMIZER_LEVEL level)
{
    constexpr IL_OPCODE chains[] = {IL_OPCODE::MAD_F32, IL_OPCODE::DOT3_F32, IL_OPCODE::DOT4_F32, IL_OPCODE::DOT_HOMOGENEOUS_F32};
    return AllowsUnsafeRewrite(shader, level, OPTION::FACTOR_MAD_CHAINS, chains);
}

// An interpolation a + t × (b - a) with equal ends is a only while t and the ends are finite: with
// t infinite, the product infinity × 0 is NaN. So finite math is needed beside the options of the
// rewrite itself.
bool SimplifiesEqualEndInterpolations(const CShader& shader, OPTIMIZER_LEVEL level)
{
    constexpr IL_OPCODE interpolations[] = {IL_OPCODE::LERP_F32};
    // AllowsUnsafeRewrite takes a single option of its own, so ASSUME_FINITE_MATH is asked for in
    // a second walk. That walk does not look at the precise mark, because the first has already
    // required an interpolation that is not precise.
    return AllowsUnsafeRewrite(shader, level, OPTION::SIMPLIFY_LERP, interpolations) &&
           AllowsAndHolds(
               shader, level, [](const SOptionTable& options) { return options.IsOn(OPTION::ASSUME_FINITE_MATH); },
               [](const CShaderInstruction& instruction) { return instruction.GetOpcode() == IL_OPCODE::LERP_F32; });
}

// Unlike the rewrites that go through AllowsUnsafeRewrite, this one is not limited to shaders
// translated channel by channel. Whether a channel of the dot product is a known one is not
// checked.
bool SumsKnownOneLast(const CShader& shader, OPTIMIZER_LEVEL level)
{
    return AllowsAndHolds(
        shader, level,
        [](const SOptionTable& options) {
            return options.IsOn(OPTION::RUN_PEEPHOLE) && options.IsOn(OPTION::DROP_ZERO_DOT_CHANNELS) &&
                   options.IsOn(OPTION::ALLOW_UNSAFE_MATH);
        },
        [](const CShaderInstruction& instruction) {
            return instruction.GetOpcode() == IL_OPCODE::DOT4_F32 && !instruction.GetHeader().precise;
        });
}

// Taking a × b + a × c as a × (b + c) rounds at other places. Whether two instructions really
// share a factor is not checked here.
bool RegroupsSharedFactors(const CShader& shader, OPTIMIZER_LEVEL level)
{
    constexpr IL_OPCODE pairs[] = {IL_OPCODE::ADD_F32, IL_OPCODE::MUL_F32, IL_OPCODE::MAD_F32};
    return AllowsUnsafeRewrite(shader, level, OPTION::REGROUP_SHARED_FACTOR, pairs);
}

// Looks at the IL alone, so the answer is the same at each level, and an instruction marked
// precise counts too.
bool TakesRoundingLiberties(const CShader& shader)
{
    return HasInstruction(shader, [](const CShaderInstruction& instruction) {
        using enum IL_OPCODE;
        constexpr IL_OPCODE fusable[] = {MAD_F32,   DOT2_F32, DOT3_F32,       DOT4_F32,       DOT_HOMOGENEOUS_F32,
                                         CROSS_F32, LERP_F32, NORMALIZE2_F32, NORMALIZE3_F32, NORMALIZE4_F32,
                                         EXP_E_F32, LOG_E_F32};
        // A projected sample divides its coordinates before it looks up the texture, so it rounds
        // inside the instruction.
        constexpr IL_OPCODE projected[] = {SAMPLE_PROJ,     SAMPLE_PROJ_CMP,      SAMPLE_PROJ_BIAS,
                                           SAMPLE_PROJ_LOD, SAMPLE_PROJ_CMP_BIAS, SAMPLE_PROJ_CMP_LOD};
        if (std::ranges::find(fusable, instruction.GetOpcode()) != std::end(fusable) ||
            std::ranges::find(projected, instruction.GetOpcode()) != std::end(projected))
            return true;
        // A 16-bit destination counts for any opcode, even one in neither list. An instruction
        // without destinations passes over the loop and does not count.
        for (uint32_t index = 0; index < instruction.GetDestinationCount(); ++index)
        {
            if (instruction.GetDestinationRegister(index).precision == IL_PRECISION::BITS_16)
                return true;
        }
        return false;
    });
}

// Both kinds must be present: a shader with multiply-adds but no dot products gives false, and so
// does one where all instructions of either kind are precise. The two may stand anywhere in the
// shader.
bool RoundsMultiplyAddsApartFromDots(const CShader& shader)
{
    using enum IL_OPCODE;
    const auto hasImprecise = [&](std::span<const IL_OPCODE> opcodes) {
        return HasInstruction(shader, [&](const CShaderInstruction& instruction) {
            return std::ranges::count(opcodes, instruction.GetOpcode()) != 0 && !instruction.GetHeader().precise;
        });
    };
    constexpr IL_OPCODE multiplyAdds[] = {MAD_F32};
    constexpr IL_OPCODE dots[] = {DOT2_F32, DOT3_F32, DOT4_F32, DOT_HOMOGENEOUS_F32};
    return hasImprecise(multiplyAdds) && hasImprecise(dots);
}

bool IsOptionOn(const CShader& shader, OPTION option)
{
    // A hull shader keeps options for each phase. The callback returns a failure as its signal
    // that the option is on, so a walk that did not succeed means that some phase has it on, and
    // the result is negated.
    if (const CHullShader* hull = CHullShader::From(shader))
        return !hull->ForEachPhase([&](const CHullPhase& phase) {
                        return phase.GetOptions().IsOn(option) ? ErrorCode::Failed() : ErrorCode::Ok();
                    })
                    .Succeeded();
    // The options are read as they are stored: no table is built for a level, as AllowsAndHolds
    // does.
    return shader.GetOptions().IsOn(option);
}

bool IgnoresSignedZeros(const CShader& shader)
{
    return IsOptionOn(shader, OPTION::IGNORE_SIGNED_ZEROS);
}

// Only the opcodes decide: this does not ask whether an option allows regrouping or whether the
// instruction is precise.
bool HasReassociableFloats(const CShader& shader)
{
    using enum IL_OPCODE;
    constexpr IL_OPCODE reassociable[] = {ADD_F32, MUL_F32};
    return UsesAnyOf(shader, reassociable);
}

// Changes the lanes in place. Two results compare equal despite zero signs only if both went
// through this.
void ForgetZeroSigns(std::vector<SILResult>& lanes)
{
    constexpr uint32_t negativeZero = 0x80000000u;
    const auto forget = [](uint32_t& bits) {
        // The test is on the bits, whatever type the value has: 0x80000000 becomes 0, also where
        // it is an integer, and 0x80000001 stays.
        if (bits == negativeZero)
            bits = 0;
    };
    const auto forgetValue = [&](SILValue& value) { std::ranges::for_each(value.bits, forget); };
    for (SILResult& lane : lanes)
    {
        for (auto& [number, value] : lane.outputs)
            forgetValue(value);
        for (auto& [name, value] : lane.otherOutputs)
            forgetValue(value);
        for (SILEmission& emission : lane.emissions)
        {
            for (auto& [number, value] : emission.outputs)
                forgetValue(value);
        }
        for (auto& [binding, surface] : lane.surfaces)
        {
            std::ranges::for_each(surface.texels, forgetValue);
            std::ranges::for_each(surface.words, forget);
        }
    }
}

namespace
{

/// The words of memory, by view and position, that a liberty leaves open: those whose last write took it.
using OpenWords = std::set<std::pair<SILBinding, uint32_t>> SILResult::*;

/// Gives each channel of what the IL left in the lanes the machine's value where `accepts` (the IL's lane, its bits, the
/// machine's bits) holds; `lanes` picks the lanes that may differ. Memory is the whole group's in every lane: where `open`
/// names the words whose last write took the liberty, only those are taken, and otherwise a texel or word is taken where
/// the liberty of any lane that may differ accepts it.
template <typename Accepts, typename Lanes>
void AcceptWhere(std::vector<SILResult>& expected, const std::vector<SILResult>& actual, Lanes lanes, Accepts accepts,
                 OpenWords open = nullptr, bool takesRoundedOnly = false)
{
    // The pointers go into `expected`, which is changed below but never resized, so they stay
    // valid.
    std::vector<const SILResult*> differing;
    // Where the two vectors differ in length, only the lanes that both have are handled, and the
    // others keep the IL's values.
    for (size_t index = 0; index < expected.size() && index < actual.size(); ++index)
    {
        if (lanes(expected[index]))
            differing.push_back(&expected[index]);
    }
    // A value is taken when one lane of `from` accepts it. The rounded mark matters only with
    // `takesRoundedOnly`; otherwise each value is open to `accepts`.
    const auto acceptBits = [&](std::span<const SILResult* const> from, uint32_t& given, uint32_t found, bool isRounded) {
        if ((isRounded || !takesRoundedOnly) &&
            std::ranges::any_of(from, [&](const SILResult* lane) { return accepts(*lane, given, found); }))
            given = found;
    };
    const auto accept = [&](std::span<const SILResult* const> from, SILValue& value, const SILValue& found, SHADER_MASK rounded) {
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
            acceptBits(from, value.bits[channel], found.bits[channel], HasChannel(rounded, g_cChannels[channel]));
    };
    // A key that the machine's result lacks keeps the IL's value, so a missing output still shows
    // as a difference.
    const auto acceptMap = [&](std::span<const SILResult* const> from, auto& values, const auto& found, auto roundedOf) {
        for (auto& [key, value] : values)
        {
            if (const auto match = found.find(key); match != found.end())
                accept(from, value, match->second, roundedOf(key));
        }
    };
    if (differing.empty())
        return;
    for (size_t index = 0; index < expected.size() && index < actual.size(); ++index)
    {
        SILResult& given = expected[index];
        const SILResult& found = actual[index];
        // A lane's own outputs are judged by that lane's liberty alone, whereas memory may be
        // judged by the whole `differing` list.
        const SILResult* const own[] = {&given};
        // Outputs are skipped for a lane that may not differ, but its surfaces are still handled
        // below, since another lane's liberty can have changed the shared memory.
        if (lanes(given))
        {
            acceptMap(own, given.outputs, found.outputs, [&](uint32_t number) {
                return RoundedIn(given.roundedChannels, SILRegister{IL_REGISTER_TYPE::OUTPUT, number});
            });
            acceptMap(own, given.otherOutputs, found.otherOutputs,
                      [&](const SILRegister& name) { return RoundedIn(given.roundedChannels, name); });
            for (size_t emission = 0; emission < given.emissions.size() && emission < found.emissions.size(); ++emission)
                acceptMap(own, given.emissions[emission].outputs, found.emissions[emission].outputs, [&](uint32_t number) {
                    // An emission without a rounding record counts as having no rounded channels.
                    return emission < given.roundedEmissions.size() ? RoundedIn(given.roundedEmissions[emission], number)
                                                                    : SHADER_MASK::NONE;
                });
        }
        // With `open`, the word must be in this lane's set and `accepts` must hold for it too;
        // being in the set is not enough.
        const auto acceptWord = [&](const SILBinding& binding, uint32_t position, uint32_t& word, uint32_t other,
                                    bool isRounded) {
            if (!open)
                acceptBits(differing, word, other, isRounded);
            else if ((given.*open).contains({binding, position}))
                acceptBits(own, word, other, isRounded);
        };
        for (auto& [binding, surface] : given.surfaces)
        {
            const auto match = found.surfaces.find(binding);
            if (match == found.surfaces.end())
                continue;
            const SILSurface& other = match->second;
            for (size_t texel = 0; texel < surface.texels.size() && texel < other.texels.size(); ++texel)
            {
                for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
                {
                    // Channels are numbered through the whole surface, as the open words and the
                    // rounding marks are. With four channels, channel 1 of texel 2 is position 9.
                    const uint32_t position = static_cast<uint32_t>(texel) * g_cChannelCount + channel;
                    acceptWord(binding, position, surface.texels[texel].bits[channel], other.texels[texel].bits[channel],
                               surface.IsRounded(position));
                }
            }
            for (size_t word = 0; word < surface.words.size() && word < other.words.size(); ++word)
                acceptWord(binding, static_cast<uint32_t>(word), surface.words[word], other.words[word],
                           surface.IsRounded(static_cast<uint32_t>(word)));
        }
    }
}

} // namespace

void AcceptAnyForSpecialFloats(std::vector<SILResult>& expected, const std::vector<SILResult>& actual)
{
    // The machine's bits are not examined: where the IL has an infinity or a NaN, such as
    // 0x7F800000, anything is taken, while a finite value such as 0x3F800000 must still match.
    AcceptWhere(
        expected, actual, [](const SILResult& lane) { return lane.madeSpecialFloat; },
        [](const SILResult&, uint32_t given, uint32_t) { return !std::isfinite(std::bit_cast<float>(given)); },
        &SILResult::specialFloatWords);
    // A discard that compared a NaN keeps or drops the pixel as the machine's compare does, unless another compare
    // discards it anyway.
    for (size_t lane = 0; lane < expected.size() && lane < actual.size(); ++lane)
    {
        if (expected[lane].discardComparedNaN && !expected[lane].discardHeldWithoutNaN)
            expected[lane].isDiscarded = actual[lane].isDiscarded;
    }
}

void AcceptAnyHalfNaN(std::vector<SILResult>& expected, const std::vector<SILResult>& actual)
{
    const auto isHalfNaN = [](uint32_t bits) {
        constexpr uint32_t exponent = 0x7C00, mantissa = 0x03FF, halfBits = 0xFFFF;
        // The upper 16 bits must be zero, so the word holds one half. 0x7E00 and 0xFE00 are NaNs;
        // 0x7C00 has an empty mantissa and is infinity, so it does not count.
        return (bits & ~halfBits) == 0 && (bits & exponent) == exponent && (bits & mantissa) != 0;
    };
    // Both sides must be NaN: a machine that gives a number where the IL has a half NaN still
    // differs.
    AcceptWhere(
        expected, actual, [](const SILResult& lane) { return lane.convertedNaNToHalf; },
        [&](const SILResult&, uint32_t given, uint32_t found) { return isHalfNaN(given) && isHalfNaN(found); },
        &SILResult::convertedHalfNaNWords);
}

void AcceptAnyWidenedNaN(std::vector<SILResult>& expected, const std::vector<SILResult>& actual)
{
    // The low word of a double NaN may hold any bits; the high word holds at least its exponent of all ones.
    constexpr uint32_t highExponent = 0x7FF00000;
    // The two words of a double are judged apart. For the high word, 0x7FF80000 and 0xFFF80000 are
    // both taken, as sign and mantissa are free, but 0x7FE00000 is not. The last argument limits
    // this to values marked as rounded, so equal bits elsewhere must match.
    AcceptWhere(
        expected, actual, [](const SILResult& lane) { return lane.widenedNaN; },
        [](const SILResult&, uint32_t given, uint32_t found) {
            return given == g_cDoubleNaNLow || (given == g_cDoubleNaNHigh && (found & highExponent) == highExponent);
        },
        &SILResult::widenedNaNWords, true);
}

void AcceptUnflushedDenormals(std::vector<SILResult>& expected, const std::vector<SILResult>& actual)
{
    constexpr uint32_t signBit = 0x80000000u;
    // No set of open words is passed, so a word of memory is taken when any lane with flushed
    // values accepts it.
    AcceptWhere(
        expected, actual, [](const SILResult& lane) { return !lane.flushedIdentities.empty(); },
        [](const SILResult& lane, uint32_t given, uint32_t found) {
            // A sum of two zeros has a sign of its own, so the zero's sign does not decide.
            return (given & ~signBit) == 0 && lane.flushedIdentities.contains(found);
        });
}

void AcceptExchangedExtremes(std::vector<SILResult>& expected, const std::vector<SILResult>& actual)
{
    AcceptWhere(
        expected, actual, [](const SILResult& lane) { return !lane.exchangedExtremes.empty(); },
        [](const SILResult& lane, uint32_t given, uint32_t found) {
            // The pair is ordered, the IL's bits first and the machine's second, so the reverse
            // exchange is taken only if it was recorded as well.
            return lane.exchangedExtremes.contains({given, found});
        });
}

// One instruction from the list is enough, whether or not it is precise, and the options are not
// asked whether the fusing would really happen.
bool UsesMathFunctions(const CShader& shader)
{
    using enum IL_OPCODE;
    constexpr IL_OPCODE approximate[] = {ACOS_F32, ASIN_F32, ATAN_F32, COS_F32, EXP2_F32, EXP_E_F32, LOG2_F32, LOG_E_F32, POW_F32,
                                         RCP_F32, RSQ_F32, SIN_F32, COS_SIN_F32, SINCOS_F32, SQRT_F32, TAN_F32, RCP_F64, RSQ_F64,
                                         RESOURCE_SIZE_RCP_F32,
                                         // A normalization multiplies by the reciprocal root of its dot product.
                                         NORMALIZE2_F32, NORMALIZE3_F32, NORMALIZE4_F32,
                                         // Products and sums that the compile may fuse into one rounding: the IL rounds
                                         // each step, the machine's multiply-add rounds once.
                                         MAD_F32, DOT2_F32, DOT3_F32, DOT4_F32, DOT_HOMOGENEOUS_F32, LERP_F32,
                                         // The level of detail is a logarithm of a length, which the IL works out in
                                         // single precision step by step and the sampler as one value.
                                         QUERY_LOD};
    return UsesAnyOf(shader, approximate);
}

} // namespace TARN::Test
