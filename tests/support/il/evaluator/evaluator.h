// Runs IL programs, so that a test can ask what a shader computes and not how it is spelled. It is the reference against
// which the passes are judged and the kernels are checked on the model of the machine, so it shares no code with the library.
// Whatever it does not understand (an opcode, a register file, a declaration, unbalanced blocks, a missing label, a program
// that does not end) stops the run with a message that names it.
//
//     SILEnvironment environment;
//     environment.inputs[0] = SILValue::Floats(1, 2, 3, 4);
//     EXPECT_EQ(EvaluateIL(*shader, environment).outputs.at(0), SILValue::Floats(2, 4, 6, 8));
//
// Temporaries start as 0, unless the environment fills what the program never wrote with a pattern (`SIL_UNWRITTEN`). Every NaN
// that arithmetic produces is the GPU's, denormals are kept, multiply-add rounds twice, and precision fields are ignored. An
// array element beyond the declared size reads 0 and cannot be written. A predicate on flow control has no effect. A float
// comparison reads denormals as they are in every denormal mode. A lane shuffle reads among the invocations of a compute thread
// group that share a machine thread (`SILComputeGroup`); one that names a lane past the thread's lanes, a lane that no invocation
// fills, or one that does not run the shuffle with it stops the run, since the IL gives no value there.
//
// Textures, buffers, views and shared memory are surfaces that the test gives or that the seed fills; samples, loads, stores
// and atomics work on them. A pixel shader that takes derivatives runs as a quad of four invocations, and a compute thread
// group runs its invocations in turn from one barrier to the next, watching where their accesses to shared memory race.
//
// Interpolated inputs are planes in screen space; with a plane of 1/w, perspective interpolation divides by it. Filter weights
// are exact, not in the few bits that a sampler keeps, and a linear sample of a cube stops at the edge of its face. The plain
// derivative opcodes are the coarse ones, and a sample outside a pixel shader takes the largest level.
#pragma once

#include <tarn/shader_enums.h>
#include <tarn/shader_instruction.h>

#include <array>
#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace TARN
{

class CShader;
class CShaderInstructionList;

/// The four channels of a register. A double lies in x and y or in z and w, low word first.
struct SILValue
{
    static SILValue Bits(uint32_t x, uint32_t y, uint32_t z, uint32_t w) { return {{x, y, z, w}}; }
    static SILValue Ints(int32_t x, int32_t y, int32_t z, int32_t w) { return std::bit_cast<SILValue>(std::array{x, y, z, w}); }
    static SILValue Floats(float x, float y, float z, float w) { return std::bit_cast<SILValue>(std::array{x, y, z, w}); }
    static SILValue Doubles(double xy, double zw) { return std::bit_cast<SILValue>(std::array{xy, zw}); }
    static SILValue Splat(uint32_t word) { return Bits(word, word, word, word); }

    int32_t Int(uint32_t channel) const { return static_cast<int32_t>(bits[channel]); }
    float Float(uint32_t channel) const { return std::bit_cast<float>(bits[channel]); }
    double Double(uint32_t pair) const { return std::bit_cast<std::array<double, 2>>(bits)[pair]; }

    bool operator==(const SILValue&) const = default;

    std::array<uint32_t, g_cChannelCount> bits = {};
};

/// A register with its indices worked out.
struct SILRegister
{
    auto operator<=>(const SILRegister&) const = default;

    IL_REGISTER_TYPE type = IL_REGISTER_TYPE::NONE;
    uint32_t number = 0;
    uint32_t access = 0; ///< the second-level index: the vertex of an input, or the member of a range of bindings
    uint32_t row = 0;    ///< of a constant buffer or an array; other files add their index to the number
};

/// An instruction that reaches outside the invocation: a sample, a memory access, an emitted vertex.
struct SILAccess
{
    bool operator==(const SILAccess&) const = default;

    IL_OPCODE opcode = IL_OPCODE::NONE;
    std::vector<SILRegister> bindings; ///< the resources, samplers and views among its operands, in order
    std::vector<SILValue> values;      ///< its other sources, swizzled; for an emitted vertex, the outputs written so far
    uint32_t detail = 0;               ///< the write mask of a store, or the stream of an emit or cut
};

/// A texture, buffer, view or block of shared memory, as a binding names it: by register before model 5.1, by register space
/// and the register within it from then on, so that two ranges are told apart however their declarations are numbered.
struct SILBinding
{
    auto operator<=>(const SILBinding&) const = default;

    IL_REGISTER_TYPE type = IL_REGISTER_TYPE::NONE;
    uint32_t space = 0;
    uint32_t number = 0;
};

enum class SIL_FILTER : uint8_t
{
    POINT,
    LINEAR,
};

enum class SIL_ADDRESS_MODE : uint8_t
{
    WRAP,
    MIRROR,
    CLAMP,
    BORDER,
};

/// What a comparison sample tests: the reference against the texel.
enum class SIL_COMPARISON : uint8_t
{
    NEVER,
    LESS,
    EQUAL,
    LESS_EQUAL,
    GREATER,
    NOT_EQUAL,
    GREATER_EQUAL,
    ALWAYS,
};

/// The sampler state that the pipeline binds.
struct SILSampler
{
    SIL_FILTER filter = SIL_FILTER::POINT; ///< within a level
    SIL_FILTER mipFilter = SIL_FILTER::POINT;
    /// Without levels (no filter between levels) every sample reads the largest level, whatever level it asks for.
    bool usesLevels = true;
    std::array<SIL_ADDRESS_MODE, 3> address = {SIL_ADDRESS_MODE::CLAMP, SIL_ADDRESS_MODE::CLAMP, SIL_ADDRESS_MODE::CLAMP};
    SILValue border;
    SIL_COMPARISON comparison = SIL_COMPARISON::NEVER;
    float lodBias = 0;
    float minLod = 0;
    float maxLod = 1000;
};

/// The contents of one binding. Texels hold what a load returns, already converted from the surface's format: floats for
/// float, unorm and snorm formats, integers otherwise. Raw and structured buffers and shared memory hold words.
struct SILSurface
{
    static SILSurface Texture(SHADER_RESOURCE_TYPE type, uint32_t width, uint32_t height, std::vector<SILValue> texels);
    static SILSurface Words(std::vector<uint32_t> words, uint32_t stride = 0);

    /// The extent of a level in x, y and z; 1 where the type has no such dimension.
    std::array<uint32_t, 3> Extent(uint32_t level) const;
    /// The number of texels that a layer, or a 3D texture, holds over all its levels and samples.
    uint32_t TexelsPerLayer() const;
    /// The position in `texels`, or empty outside the surface.
    std::optional<uint32_t> TexelIndex(uint32_t level, uint32_t layer, std::array<int32_t, 3> at, uint32_t sample = 0) const;

    /// Whether float arithmetic with a rounding of its own gave the word at `position` (of a typed view, four to a texel,
    /// by channel), and its note of that.
    bool IsRounded(uint32_t position) const { return position < rounded.size() && rounded[position]; }
    /// The channels of texel `texel` that are rounded so.
    SHADER_MASK RoundedChannels(uint32_t texel) const;
    void NoteRounded(uint32_t position, bool isRounded);

    /// Compares what the words and texels hold, not how they were made.
    bool operator==(const SILSurface& other) const
    {
        return type == other.type && width == other.width && height == other.height && depth == other.depth &&
               layers == other.layers && levels == other.levels && samples == other.samples && texels == other.texels &&
               words == other.words && stride == other.stride && counter == other.counter;
    }

    SHADER_RESOURCE_TYPE type = SHADER_RESOURCE_TYPE::TEXTURE_2D;
    uint32_t width = 1;
    uint32_t height = 1;
    uint32_t depth = 1;  ///< of a 3D texture
    uint32_t layers = 1; ///< of an array; six for each cube of a cube texture
    uint32_t levels = 1;
    uint32_t samples = 1;
    /// Layer by layer; in a layer, level by level from the largest; in a level, sample by sample, then z, y and x.
    std::vector<SILValue> texels;
    std::vector<uint32_t> words;
    uint32_t stride = 0;  ///< of a structured buffer, in bytes
    uint32_t counter = 0; ///< the hidden counter of a view
    /// By position as `IsRounded` takes it: the words that float arithmetic with a rounding of its own last wrote (sums,
    /// products, math functions, conversions to float, what a sampler filters), directly or through moves and untouched
    /// loads. Empty where none was. The rest of the pipeline does not see it.
    std::vector<bool> rounded;
};

/// How a seeded surface is drawn.
struct SILSeedForm
{
    /// Its values lie above zero, for a shader that counts a loop up to one of them.
    bool isPositive = false;
    /// The side of a one- or two-dimensional texture. Sampled ones stay small; one that is only loaded from may be as large
    /// as the views, so that loads at thread ids or pixel positions fall inside.
    uint32_t textureExtent = 4;
};

/// A pixel input across the primitive: its value at each point of the screen is `origin + x * ddx + y * ddy`. Constant
/// interpolation takes `origin` itself, the value of the provoking vertex.
struct SILPlane
{
    SILValue origin;
    std::array<float, g_cChannelCount> ddx = {};
    std::array<float, g_cChannelCount> ddy = {};
};

/// Where a pixel invocation lies. A quad's other invocations lie one pixel to the right, below and diagonally.
struct SILPixel
{
    int32_t x = 0;
    int32_t y = 0;
    uint32_t sampleCount = 1; ///< of the render target
    uint32_t coverage = 1;    ///< the samples that the primitive covers
    uint32_t sampleIndex = 0; ///< for a shader that runs at each sample
    /// The interpolated inputs by register. Those without a plane read `inputs`, the same for every pixel.
    std::map<uint32_t, SILPlane> planes;
    /// Where it is given, 1/w across the primitive, in x; the planes of the inputs that are interpolated with perspective then
    /// hold the input divided by w, which is linear on the screen.
    std::optional<SILPlane> inverseW;
    /// Where it is given, the primitive's depth across the screen, in x. A conservative depth output that leaves its side
    /// of the pixel's own depth is kept on it, as the machine keeps it.
    std::optional<SILPlane> depth;
    /// The pipeline's modes for inputs declared without one, by what they hold: texture coordinates, colours and fog.
    /// Positions are interpolated without perspective and every other such input is constant.
    SHADER_INTERPOLATION_MODE textureMode = SHADER_INTERPOLATION_MODE::LINEAR;
    SHADER_INTERPOLATION_MODE colorMode = SHADER_INTERPOLATION_MODE::LINEAR;
    SHADER_INTERPOLATION_MODE fogMode = SHADER_INTERPOLATION_MODE::LINEAR;
};

struct SILComputeGroup
{
    std::array<uint32_t, 3> size = {1, 1, 1};
    std::array<uint32_t, 3> id = {0, 0, 0};
    /// The lanes of one machine thread, which the invocations fill in order of their flat ids, so that a lane shuffle reads
    /// among them; 0 where the run does not say, and a shuffle then stops the run.
    uint32_t laneCount = 0;
    /// Whether only the first invocation's result holds the group's memory (its surfaces, and the words of them that a
    /// liberty left open), which is otherwise the whole group's in every result: a check of many invocations keeps one copy.
    bool keepsMemoryInFirstResult = false;
};

/// What a temporary, an element of an indexed array, a predicate or an output holds where the program reads it (or leaves
/// it) before it writes it. The IL gives it no value: on the machine it is whatever the register held. A check runs the
/// IL both ways and compares only what comes out the same: the pattern is a float from 1024 to 2048 whose bits differ from
/// register to register and channel to channel, so that a test for zero, a mask, a sum, a product, a maximum or a compare
/// with an ordinary value tells it from 0.
enum class SIL_UNWRITTEN : uint8_t
{
    ZEROS,
    PATTERN,
};

/// The word that channel `channel` of a register that was never written holds.
uint32_t UnwrittenWord(SIL_UNWRITTEN fill, const SILRegister& name, uint32_t channel);

/// What the invocation can read.
struct SILEnvironment
{
    std::map<uint32_t, SILValue> inputs;
    /// Those that the shader's push table fills come from `constantBuffers`.
    std::map<uint32_t, SILValue> constantRegisters;
    /// By buffer number, or by register where a range is indexed. The shader supplies its immediate constant buffer itself.
    std::map<uint32_t, std::vector<SILValue>> constantBuffers;
    /// The constant buffers of model 5.1 by space and register; a buffer in space 0 may be given in `constantBuffers` too.
    std::map<SILBinding, std::vector<SILValue>> constantBufferRanges;
    /// Everything else: the inputs of further vertices, patch constants, thread ids.
    std::map<SILRegister, SILValue> otherRegisters;
    /// The channels of `otherRegisters` that float arithmetic of an earlier run rounded, as `SILResult::roundedChannels`
    /// gives them: a hull shader's later phases read what its earlier ones wrote.
    std::map<SILRegister, SHADER_MASK> roundedRegisters;

    /// Textures, buffers, views and shared memory. What is not given is filled from the seed, if there is one.
    std::map<SILBinding, SILSurface> surfaces;
    std::map<SILBinding, SILSampler> samplers;
    SILPixel pixel;
    SILComputeGroup group;

    /// With 0, whatever is not given above reads as 0, and a surface that is not given stops the run. Otherwise it reads as a
    /// value that depends on the seed and the register: an integer from 0 to 7, or with `seedsFloats` a multiple of 0.25 from
    /// -4 to 4. A surface that is not given gets the shape of its declaration, and texels and words of the same kinds.
    uint32_t seed = 0;
    bool seedsFloats = false;
    /// Indexed temporaries then start with seeded values too, in place of 0.
    bool seedsTemporaryArrays = false;
    /// What the registers that the program reads or leaves before it writes them hold, but for seeded arrays and the
    /// outputs of `outputStarts`.
    SIL_UNWRITTEN unwritten = SIL_UNWRITTEN::ZEROS;
    /// The values that outputs start with, by register, as a stage's prologue gives them; the others start unwritten. An
    /// invocation of a vertex, domain or geometry shader has them from its start, as if it had written them, so that they
    /// leave it and its vertices where it writes nothing else; a hull shader's patch constants start with them before its
    /// first fork phase, and its control points have none.
    std::map<uint32_t, SILValue> outputStarts;
    /// A write at a run-time index outside its array is dropped, as with a seed, in place of stopping the run: for kernels
    /// that check that such a write reaches no other register.
    bool dropsWritesOutsideArrays = false;
    /// A read or an atomic of a view or resource outside its surface, or a read of a row past a constant buffer, answers,
    /// in place of 0, the mark of each word, texel channel or row channel that it reaches (`OutsideWord`,
    /// `OutsideTexelChannel`, `OutsideConstant`), as a model of the machine that marks its own reads outside answers them:
    /// a read outside differs from one inside, and from one outside elsewhere.
    bool marksReadsOutside = false;

    /// Where it is set, the result of every sample, load, query or atomic, before the swizzle of its resource, in place of
    /// what the surfaces give.
    std::function<SILValue(const SILAccess&)> respond;
    /// By interface: which of its function tables is bound, as a position in its list. By default the first.
    std::map<uint32_t, uint32_t> boundTables;

    /// Float arithmetic reads and gives single denormals as zeros of their sign, as a program runs whose denormal mode does not
    /// keep them; moves, selects and conversions from integers keep the bits.
    bool flushesDenormals = false;
    /// A float multiply-add that is not marked precise rounds once, as a fused one does, in place of after the product and
    /// after the sum; so does each product after the first of a dot product, which a multiply and a chain of multiply-adds
    /// compute, and so do the multiply-adds with which a cross product, an interpolation and a normalization are
    /// computed.
    bool roundsMultiplyAddOnce = false;
    /// With the above: a dot product still rounds each product and each sum, as a machine whose dot instruction rounds at
    /// every step computes it while its multiply-add rounds once.
    bool keepsDotProductsRounded = false;
    /// The float sine, cosine, power and base-two exponential and logarithm give the exact value rounded once to single, as
    /// a correctly rounded library does, in place of the host's single-precision functions, which may lie a unit from it.
    bool roundsFunctionsExactly = false;
    /// A float normalization that is not marked precise multiplies each channel by the rounded reciprocal root of a dot
    /// product that rounds at every step, whatever the multiply-adds do.
    bool normalizesByReciprocalRoot = false;
    /// With the above: a float add that reads what a float multiply left takes the product unrounded, as a compile that
    /// fuses the two computes; so it does with a channel of a normalization, the channel times the reciprocal root.
    bool addsProductsUnrounded = false;
    /// With the above: each channel of an add is an add of its own, as where a compile takes the channels apart, so a product
    /// that the add reads in two channels, or in both sources of one, stays rounded.
    bool fusesChannelsApart = false;
    /// Where a float add or multiply x ∘ a is read once by another one, (x ∘ a) ∘ b, and its neighbouring channels share a
    /// and, in their readers, b, the reader computes x ∘ (a ∘ b); where the readers add or multiply a second such chain
    /// y ∘ c with a shared c in place of b, y ∘ (a ∘ c) takes its place, as a compile that reassociates parallel chains does.
    bool reassociatesParallelChains = false;
    /// A float multiply-add x·p·B + (x·q·E + x·s·r) of three products of one factor x, each read once, computes
    /// x · (p·B + (q·E + s·r)), as a compile that factors multiply-add chains does; so do the first three terms of a dot
    /// product, which the compile computes as a multiply and multiply-adds, where its first source reads such products.
    bool factorsMultiplyAddChains = false;
    /// Where pairs u ∘ (w ∘ v) or (u ∘ w) ∘ v of float adds, or of multiplies (the outer one may be a multiply-add), combine
    /// one uniform value u (a constant of a buffer or a constant register) with one constant or uniform v, each inner result
    /// read once, and at least two such pairs with the same u and v stand in one stretch of code, each pair computes
    /// w ∘ (u ∘ v), as a compile that regroups a shared factor does. The outer add or multiply of such a pair is then
    /// w ∘ (u ∘ v) to a further pair too, with u ∘ v as its uniform factor: the compile pairs what it regrouped again.
    bool regroupsSharedFactors = false;
    /// A float quotient that is not marked precise is the dividend times the divisor's rounded reciprocal, as a compile gives
    /// it whose options let it divide by a reciprocal.
    bool dividesByReciprocal = false;
    /// With `addsProductsUnrounded` and the above: a quotient taken as a product with the reciprocal stays rounded, as a
    /// compile gives it that fuses the multiplies of the IL but none that a division became.
    bool keepsQuotientsUnfused = false;
    /// A float reciprocal of what a square root or reciprocal square root gave (through moves that change no bits), and a
    /// quotient by such a root taken as a product with its reciprocal, read the other root of the root's source, as a
    /// compile gives them whose options let it fold the reciprocal of a root. Only a reciprocal or divisor read without
    /// modifiers folds so, and only a root or move that is not saturated and not marked precise.
    bool foldsReciprocalsOfRoots = false;
    /// A float NaN converted to half float is the half NaN of its sign and its high mantissa bits, made quiet, as the
    /// machine's conversion gives it, in place of the one half NaN that the IL gives for every NaN (and that a compile
    /// gives for one that it folds): which half NaN comes out is open, and an integer or bit instruction that reads it sees
    /// the difference.
    bool halvesNaNsAsTheMachine = false;
    /// A float NaN widened to a double is the double NaN of its sign and its payload, made quiet, as the machine's
    /// conversion gives it, in place of the one double NaN that the IL gives for every NaN: which double NaN comes out is
    /// open, and an integer or bit instruction that reads a word of it sees the difference.
    bool widensNaNsAsTheMachine = false;
    /// A float fraction that rounds up to 1.0 is the largest float below it, as a machine gives it that repairs its
    /// fraction so.
    bool keepsFractionsBelowOne = false;
    /// A float product that is not marked precise, with a zero factor that the compile knows as a constant, is +0, and a
    /// multiply-add with one is its addend, whatever the other factor, as a compile gives them that may assume finite math;
    /// with `dividesByReciprocal`, a quotient with such a dividend is +0 as well, and so is a channel of a normalize whose
    /// own channel is such a zero, where the IL's quotient by a zero length is NaN.
    /// It knows a literal, a move of what it knows and such a product, from where they are written on every path that
    /// follows them, up to a merge of flow or a loop that writes them again.
    bool dropsZeroProducts = false;
    /// A float add, or multiply-add, that is not marked precise and adds a +0 that the compile knows (as above) gives the
    /// other term as it stands, a -0 too, where the IL's sum makes +0 of it, as a compile gives it that drops the addition
    /// and may ignore the sign of a zero: what reads the zero (a reciprocal, a quotient) sees the other sign.
    bool dropsZeroAddends = false;
    /// A float minimum or maximum whose result differs with its sources exchanged (a -0 and a +0, or a flushed denormal)
    /// gives the result of the exchanged order, as a compile may give it, and the instructions that read it go on with that
    /// value. A float clamp takes both of its steps exchanged.
    bool exchangesExtremes = false;
    /// With `flushesDenormals`: an instruction that gives a source of its own unchanged or negated (those whose flushed
    /// denormals `SILResult::flushedIdentities` records) gives the denormal unflushed, as a compile that takes it as a move
    /// does, and the instructions that read it go on with that value.
    bool keepsDenormalsThroughIdentities = false;
    /// The natural exponential is 2 to the power of the source times log2 e, that product rounded, and the natural
    /// logarithm the base-2 logarithm times ln 2, as a compile computes them through the machine's base-2 functions, each
    /// constant rounded to single; where the source is large, that rounding moves the result by more units in the last
    /// place than a math function's own error.
    bool exponentiatesInBaseTwo = false;
    /// A float power reads the magnitude of its base, as a compile gives it that expands a power of a constant exponent
    /// into products of the base's magnitude: the IL leaves a power of a negative base open, and so the sign of an odd
    /// power and whether a root of one is a NaN.
    bool takesPowerBaseMagnitudes = false;
    /// A float four-channel dot product that is not marked precise, one of whose factors is a known 1.0 in a channel, read
    /// without a modifier, adds that channel's product last, in the fourth channel's place, as a compile that makes it the
    /// homogeneous product sums it; of such channels the first counts.
    bool sumsKnownOneLast = false;
    /// The compile unrolls the loops: a value that it knows at the end of a pass is known in the next one where the body
    /// writes its channel only on the one way through every pass, and a value known before the loop is known in the
    /// first pass up to the body's first write of it.
    bool unrollsLoops = false;
    /// A projected sample multiplies its coordinates, and its reference, by the rounded reciprocal of the coordinates' w in
    /// place of dividing them by w, as a compile projects them; at the edge between two texels the product may fall on
    /// the other side.
    bool projectsByReciprocal = false;
    /// A float base-2 exponential of a product log2(b) * a is the power b^a, rounded once, as a compile that may assume finite
    /// math fuses the three: the exponential and the product unsaturated and not marked precise, the logarithm too, and the
    /// exponential's source, the logarithm's and the product's factor that reads the logarithm without modifiers (the other
    /// factor may have them). Plain moves pass the logarithm and the product on.
    bool fusesExpLogToPower = false;
    /// A float interpolation that is not marked precise weighs its ends apart, w * a + (1 - w) * b, each product and 1 - w
    /// rounded, as the machine's interpolation computes it; where the two products cancel, that lies far from w * (a - b) + b.
    /// One with a destination or source of 16-bit precision keeps the IL's form, as a translation channel by channel gives
    /// it, unless `weighsLowPrecisionInterpolations`, as the vec4 path gives every interpolation.
    bool interpolatesByWeights = false;
    bool weighsLowPrecisionInterpolations = false;
    /// With the above: an interpolation whose two ends hold the same bits gives that end, as a compile that takes
    /// lerp(w, a, a) for a does, where the machine's weighing would round w * a + (1 - w) * a twice.
    bool interpolatesEqualEndsExactly = false;
    /// With `flushesDenormals`: each product and each partial sum of a dot product is a result of its own and flushes, as
    /// the multiply and the multiply-adds with which the machine computes it give them; the IL keeps them to the sum.
    bool flushesDotProductSteps = false;
    /// A float result written to a destination of 16-bit precision is rounded to a half float, as a machine that computes
    /// at the least precision that the mark allows keeps it.
    bool roundsLowPrecisionToHalves = false;
    /// A bit-field extract or insert of a width of 32 or more takes every bit from the offset up, as an OpenGL client's
    /// programs mean it; otherwise the width counts modulo 32, as the offset always does.
    bool takesWideBitFieldsWhole = false;

    /// How many instructions the invocations of one run may run together before the run counts as one that does not end.
    uint32_t stepLimit = 2'000'000;
};

/// A vertex that a geometry shader emitted, or the end of a strip.
struct SILEmission
{
    bool operator==(const SILEmission&) const = default;

    uint32_t stream = 0;
    bool isCut = false;
    std::map<uint32_t, SILValue> outputs; ///< of a vertex
};

/// The channels that a note of rounded channels (`SILResult::roundedChannels`, an emission's) gives `key`; none where it
/// gives none.
template <typename Key>
SHADER_MASK RoundedIn(const std::map<Key, SHADER_MASK>& rounded, const Key& key)
{
    const auto found = rounded.find(key);
    return found != rounded.end() ? found->second : SHADER_MASK::NONE;
}

struct SILResult
{
    /// Compares all that the rest of the pipeline can see.
    bool operator==(const SILResult& other) const
    {
        return error == other.error && isDiscarded == other.isDiscarded && effects == other.effects &&
               emissions == other.emissions && surfaces == other.surfaces &&
               (isDiscarded || (outputs == other.outputs && otherOutputs == other.otherOutputs));
    }

    /// The registers that were written; their unwritten channels are 0, or the environment's pattern.
    std::map<uint32_t, SILValue> outputs;
    /// The channels of each of `outputs` that the shader wrote. The rest of the pipeline does not see it.
    std::map<uint32_t, SHADER_MASK> writtenOutputChannels;
    std::map<SILRegister, SILValue> otherOutputs;
    /// Stores, atomics, barriers, emits and cuts, in order.
    std::vector<SILAccess> effects;
    std::vector<SILEmission> emissions;
    /// The surfaces that were written, as they are at the end: of the invocation, or of the whole quad or group.
    std::map<SILBinding, SILSurface> surfaces;
    bool isDiscarded = false;
    /// Why the evaluation stopped early; empty when it did not.
    std::string error;
    /// Whether it stopped at a write at a run-time index past its array, where the IL leaves to the machine what the write
    /// reaches.
    bool writesPastArray = false;
    /// The first read outside a texture, a buffer, a view or a constant buffer, which gave 0 as Direct3D has it; empty when
    /// every read fell inside. The machine promises nothing there, so a check looks for inputs under which none falls outside.
    /// The rest of the pipeline does not see it.
    std::string outsideRead;
    /// The first result for which the IL gives no value: a signed integer divide by zero, or of the lowest integer of its
    /// width by -1, whose quotient and remainder the IL leaves to the machine. The evaluator gives all ones for the first and
    /// the wrapped quotient for the second; a check looks for inputs under which none arises. The rest of the pipeline does
    /// not see it.
    std::string openResult;
    /// How many units in the last place the lane's filtered samples of cubes may move where a machine's place on the face
    /// lies a rounding of the direction's normalisation away from the exact projection, the largest of them
    /// (`CubeFilterSlack`); a check allows that much in the channels that float arithmetic rounded. The rest of the
    /// pipeline does not see it.
    uint32_t cubeFilterSlack = 0;
    /// The first conversion of a double NaN to a float. Which float NaN it gives the IL leaves open: the evaluator gives the
    /// NaN of float arithmetic, as the reference of the token stream does, and a machine may keep bits of the double's
    /// payload, which an integer or bit instruction can tell apart. A check of the machine looks for inputs under which none
    /// arises. The rest of the pipeline does not see it.
    std::string openNarrowedNaN;
    /// The first access of a buffer or of shared memory at a byte address that is not a multiple of 4. The IL moves whole
    /// words and leaves which bytes such an access reaches to the machine, as the machine's messages leave it open too; the
    /// evaluator takes the word that holds the byte. A check looks for inputs under which none arises, and where none does,
    /// it compiles the kernel without comparing it. The rest of the pipeline does not see it.
    std::string accessBetweenWords;
    /// The first race of the invocations of a thread group, which every invocation's result holds: an access to a word of
    /// shared memory that another invocation wrote since the last barrier that orders it, or a write to a word that another
    /// read or wrote since then, where not both are atomics of one operation that gives no result and commutes (an add, a
    /// minimum, ...). The order in which the evaluator runs them is then only one of those that the program allows; empty
    /// where there is none. The rest of the pipeline does not see it.
    std::string race;
    /// Some float arithmetic gave an infinity or a NaN. A compile that assumes finite math promises nothing for the results
    /// that are infinite or NaN then. The rest of the pipeline does not see it.
    bool madeSpecialFloat = false;
    /// A float discard compared a NaN: a compile that assumes finite math may keep the pixel or discard it then. The rest
    /// of the pipeline does not see it.
    bool discardComparedNaN = false;
    /// A discard held where it compared no NaN: the pixel is discarded whatever the compile assumes. The rest of the
    /// pipeline does not see it.
    bool discardHeldWithoutNaN = false;
    /// Where denormals are flushed, the denormals that an instruction which gives a source of its own unchanged or negated
    /// (a product with 1 or -1, a sum with 0, a multiply-add whose product is 0) flushed to a zero, as it would have given
    /// them unflushed: a compile that takes such an instruction as a move keeps them. The rest of the pipeline does not see
    /// it.
    std::set<uint32_t> flushedIdentities;
    /// For each float minimum or maximum, single or double, whose sources, exchanged, give other bits (of two operands that
    /// count as equal, such as a zero and a flushed denormal, the maximum keeps the first and the minimum the second; of two
    /// NaNs, the second), the result and what the exchanged sources give, word by word: a compile may exchange them, as the
    /// operation commutes. A float clamp, a maximum with its lower bound and then a minimum with its upper, counts in the
    /// same way with either step's operands exchanged, as a compile that lowers it to a compare and a select may take them.
    /// The rest of the pipeline does not see it.
    std::set<std::pair<uint32_t, uint32_t>> exchangedExtremes;
    /// A conversion to half float was given a NaN. Which half NaN comes out no rule of the IL says: the machine's
    /// conversion keeps the sign and the high bits of the payload, a folded constant is 0x7FFF, and so is what the
    /// evaluator gives. The rest of the pipeline does not see it.
    bool convertedNaNToHalf = false;
    /// The words of memory, by view and position (of a typed view, four to a texel, by channel), that were last written
    /// with a half NaN that a conversion of a NaN gave in the invocation that wrote them: only those may be any half NaN.
    /// Every invocation of a group holds those of its group. The rest of the pipeline does not see it.
    std::set<std::pair<SILBinding, uint32_t>> convertedHalfNaNWords;
    /// A conversion of a float to a double was given a NaN. Which double NaN comes out no rule of the IL says: the
    /// evaluator gives the NaN of its double arithmetic, the machine's conversion keeps the float's sign and payload, and
    /// the low word of that may be any bits. The rest of the pipeline does not see it.
    bool widenedNaN = false;
    /// Likewise the words of memory last written, in an invocation that widened a NaN, with a word of the evaluator's
    /// double NaN that float arithmetic gave (as `SILSurface::rounded` has it): only those may be a word of any double NaN.
    std::set<std::pair<SILBinding, uint32_t>> widenedNaNWords;
    /// Likewise the words last written with an infinity or a NaN that float arithmetic of the writer gave: only those are
    /// left open by a compile that assumes finite math. The rest of the pipeline does not see it.
    std::set<std::pair<SILBinding, uint32_t>> specialFloatWords;
    /// The channels of the outputs (by `{OUTPUT, number}`) and of the other outputs (by their names) that float arithmetic
    /// with a rounding of its own gave (sums, products, math functions, conversions to float, derivatives, what a sampler
    /// filters), directly or through moves, selects, minimums and maximums, and loads of words that it gave. A machine
    /// that rounds such a step otherwise may give bits a few units in the last place away; every other value (an input
    /// moved, an integer result, a word loaded and stored untouched) it gives exactly. Registers without any are left
    /// out; the words of memory keep theirs in `SILSurface::rounded`. The rest of the pipeline does not see it.
    std::map<SILRegister, SHADER_MASK> roundedChannels;
    /// Those of the outputs of each emission, by number, as `emissions` holds them.
    std::vector<std::map<uint32_t, SHADER_MASK>> roundedEmissions;
    /// The instructions that this invocation ran, without those of the other invocations of its quad or group; of a hull
    /// shader, those of every phase and instance of the patch. The rest of the pipeline does not see it.
    uint64_t steps = 0;
};

/// Runs the shader's functions if it has been split into any, and otherwise its main list.
/// The mark that a read outside its surface answers for word `word` of a buffer (its byte address over 4), and for channel
/// `channel` of the texel at (u, v, r) of a texture or typed view: a float of no small magnitude, and another at each place.
uint32_t OutsideWord(uint64_t word);
uint32_t OutsideTexelChannel(uint32_t u, uint32_t v, uint32_t r, uint32_t channel);
/// The mark of channel `channel` of row `row` past the end of a constant buffer: that of the word that a message reaches
/// there, so that a read through the data port, through the sampler, or by the gather of pushed rows answers one mark.
uint32_t OutsideConstant(uint32_t row, uint32_t channel);

SILResult EvaluateIL(const CShader& shader, const SILEnvironment& environment);
/// Runs a list that belongs to no shader.
SILResult EvaluateIL(CShaderInstructionList& list, const SILEnvironment& environment);
/// Leaves an error to the caller. A hull shader runs its control-point phase for each output control point, which come
/// back among the other outputs, and then its fork and join phases for each instance; their patch constants are the outputs.
SILResult TryEvaluateIL(const CShader& shader, const SILEnvironment& environment);

/// The four pixels of the quad whose top left pixel `environment.pixel` names, left to right, then top to bottom. Errors
/// are left to the caller.
std::array<SILResult, 4> TryEvaluateILQuad(const CShader& shader, const SILEnvironment& environment);

/// The pixels of several quads, which one machine thread runs together: four for each environment, in order, run one
/// instruction at a time in the order in which the machine's lanes run them, so that their accesses to memory land in the
/// machine's order, which the IL leaves free. The surfaces are the first environment's; each result holds them as the
/// whole run left them. Errors are left to the caller.
std::vector<SILResult> TryEvaluateILQuadsInLockstep(const CShader& shader, const std::vector<SILEnvironment>& quads);

/// Every invocation of the thread group, by flat id; each result holds the surfaces as the whole group left them, and the
/// group's first race.
std::vector<SILResult> TryEvaluateILGroup(const CShader& shader, const SILEnvironment& environment);

/// The surface that the seed makes for a binding of the shader where the test gives none: of the shape of its declaration, or a
/// small two-dimensional texture of floats. Empty without a seed. Its values are those that the seed gives `drawnAs`, where
/// that is given: the binding that another shader, which this one stands for, has in its place.
std::optional<SILSurface> SeedSurface(const CShader* shader, const SILBinding& binding, uint32_t seed,
                                      const SILSeedForm& form = {}, const std::optional<SILBinding>& drawnAs = {});

std::ostream& operator<<(std::ostream& stream, const SILValue& value);
std::ostream& operator<<(std::ostream& stream, const SILResult& result);
std::ostream& operator<<(std::ostream& stream, const SILBinding& binding);

} // namespace TARN
