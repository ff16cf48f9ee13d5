// Handler output lowered and run on the model of the machine, two vertices a thread, against plain C++: the IL registers
// r1, r2 and r5 are the sources, r3 the result.
#include "tests/model/model_bench.h"
#include "tests/support/ir/ir_bench.h"
#include "tests/support/model/execution/machine_model.h"
#include "tests/translate/vec4/vec4_handler_bench.h"
#include "tests/translate/vec4/vec4_loom_a_bench.h"
#include "tests/translate/vec4/vec4_lowering_bench.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>

namespace TARN
{
namespace
{

using TARN::Test::CVec4HandlerBench;
using Vector = std::array<float, 4>;

/// A thread runs one vertex at width 4, where an IR register is half of a native one, and two at width 8.
constexpr uint32_t g_cWidths[] = {4, 8};
// The value tables have a row for each of the two vertices. A run at width 4 loads and checks only
// row 0, so what a case shows in vertex 1 is tested at width 8 alone.
constexpr uint32_t g_cVertices = 2;
/// The IL registers that the cases read, and the native register that each is loaded into.
constexpr std::pair<uint32_t, uint32_t> g_cInputs[] = {{1, 2}, {2, 4}, {5, 6}};
// A case must write its first result to r3, since RunOnModel reads back no other IL register.
constexpr uint32_t g_cResultRegister = 3;
// Even, and apart from the input registers 2, 4 and 6 and the predicate's 8, so that presetting
// the old result overwrites no source.
constexpr uint32_t g_cResultNative = 10;
/// r3 before the instruction, in both vertices: a negative value and 1.0, which the fraction's fix-ups would change.
constexpr Vector g_cOldResult = {-1.0f, 1.0f, -0.5f, 1.0f};
/// The register that holds the IL predicate.
constexpr uint32_t g_cPredicateNative = 8;

// The three vectors of a vertex stand in the order r1, r2, r5, the order of g_cInputs and of the
// arguments of the reference functions. Signs, a zero and values on either side of each other make
// the compares and selects take both ways.
const Vector g_cValues[g_cVertices][3] = {
    {{1.5f, -2.0f, 0.25f, 3.0f}, {-0.5f, 4.0f, 2.0f, 1.0f}, {0.0f, 1.0f, -1.0f, 0.5f}},
    {{-3.0f, 0.0f, 7.0f, -0.75f}, {2.0f, -1.0f, 0.5f, 8.0f}, {1.0f, 1.0f, 1.0f, 1.0f}},
};

using Values = Vector[g_cVertices][3];

/// The result of the instruction for each vertex, translated on the bench `Bench` of the first level or of a generation
/// class, from the sources `values`.
template <class Bench = CVec4HandlerBench>
std::vector<Vector> RunOnModel(RENDER_CORE_FAMILY family, uint32_t width, std::string_view il, uint16_t predicate = 0,
                               const Values& values = g_cValues, uint32_t control = 0)
{
    // Width 4 gives one vertex and width 8 gives two, four channels each.
    const uint32_t vertices = width / 4;
    // The IR registers that the renaming gives are even: at width 4 each is the first half of a native one.
    const auto native = [&](uint32_t number) { return width == 8 ? number : number / 2; };
    // The two kinds of bench take their constructor arguments in different orders, and the
    // generation class also needs a client. The lambda lets both be built in place from one
    // template.
    Bench translation = [&] {
        if constexpr (std::is_same_v<Bench, CVec4HandlerBench>)
            return Bench(family, 1, width);
        else
            return Bench(CLIENT::D3D10, 1, family, width);
    }();
    // An empty listing would mean that nothing was translated. The expectation does not stop the
    // function, so a failed translation goes on and also shows up as wrong channels in the caller.
    EXPECT_NE(translation.Translate(il), "");
    // Maps the IR registers that the translation chose for r1, r2, r5, r3 and the predicate to
    // fixed numbers, so that the thread can be loaded without knowing the translator's numbering.
    std::map<uint32_t, uint32_t> registers;
    for (const auto& [temporary, number] : g_cInputs)
        registers[translation.map.GetFile1Register(temporary)] = number;
    // The result is mapped too, which lets its old value be loaded before the run and the new one
    // be found after it.
    registers[translation.map.GetFile1Register(g_cResultRegister)] = g_cResultNative;
    // Every run maps the predicate, whether or not its IL has one. With the default argument 0 the
    // register is simply loaded with zeros.
    registers[translation.map.GetPredicateRegister()] = g_cPredicateNative;
    // Has to come before the lowering, which encodes whatever register numbers the block holds by
    // then.
    TARN::Test::GiveNativeRegisters(translation.block, registers);

    CIRBench bench(family);
    // The kind of kernel must agree with `native` above: at width 4 the numbers count half
    // registers, so 2, 4, 6, 8 and 10 land in native registers 1, 2, 3, 4 and 5.
    bench.kernelKind = width == 8 ? BENCH_KERNEL::VEC4 : BENCH_KERNEL::VEC4_HALF_REGISTERS;
    // A failed lowering leaves the word "status" in its listing, which is why the next line
    // searches for it instead of testing a return value.
    const std::string listing = TARN::Test::LowerVec4Block(translation.block, bench);
    EXPECT_EQ(listing.find("status"), std::string::npos) << listing;
    // The handlers' code has no end of its own. The end-of-thread message goes behind it, and the
    // unit added to the model below receives it.
    const CNativeEmitter emitter(*bench.kernel);
    ExpectOk(emitter.NoMask().Send(SHARED_FUNCTION::THREAD_SPAWNER, Null(), Grf(127), Imm(g_cEndOfThreadDescriptor)));
    // The branches of the handlers' sequences get their distances as a driver finishes the kernel.
    ExpectOk(bench.kernel->ResolveBranches());
    ExpectOk(bench.kernel->FixupElse());

    // The model is built for the family that the code was translated for, and is fresh in each
    // call, so no register value carries over from one case to the next.
    CMachineModel model(family);
    CEndOfThreadUnit endOfThread;
    model.AddUnit(endOfThread);
    model.LoadCode(std::span<const uint8_t>(bench.buffer.GetContiguousData(), bench.buffer.Size()));
    // Channel c of vertex v is dword 4 * v + c of a register: y of vertex 1 is dword 5. At width 4
    // only dwords 0 to 3 are loaded.
    for (uint32_t vertex = 0; vertex < vertices; ++vertex)
        for (uint32_t input = 0; input < std::size(g_cInputs); ++input)
            for (uint32_t channel = 0; channel < 4; ++channel)
                model.Thread().SetDword(native(g_cInputs[input].second), 4 * vertex + channel,
                                        std::bit_cast<uint32_t>(values[vertex][input][channel]));
    // The result register starts with a known value, so a channel that a write mask or the
    // predicate leaves alone can be told from one that was written.
    for (uint32_t vertex = 0; vertex < vertices; ++vertex)
        for (uint32_t channel = 0; channel < 4; ++channel)
            model.Thread().SetDword(native(g_cResultNative), 4 * vertex + channel,
                                    std::bit_cast<uint32_t>(g_cOldResult[channel]));
    // The predicate: a bit for each channel of each vertex, all ones or zero in its register.
    for (uint32_t vertex = 0; vertex < vertices; ++vertex)
        for (uint32_t channel = 0; channel < 4; ++channel)
            model.Thread().SetDword(native(g_cPredicateNative), 4 * vertex + channel,
                                    (predicate >> (4 * vertex + channel) & 1) != 0 ? ~0u : 0u);
    // Set before the run because it governs how the whole kernel computes. Only the first dword of
    // the control register is replaced, and `control` is 0 unless the caller asks for a mode.
    std::memcpy(model.Thread().ArchitectureRegister(static_cast<uint32_t>(ARCHITECTURE_REGISTER::CONTROL)), &control,
                sizeof(control));
    // The listing is added to the message because a kernel that does not finish says little
    // without its instructions.
    const SModelRun run = model.Run(10'000);
    EXPECT_TRUE(run.Finished()) << run.message << "\n" << listing;
    // Holds one entry for each vertex that ran. Callers loop to its size, not to g_cVertices, and
    // so never look for vertex 1 at width 4.
    std::vector<Vector> results(vertices);
    for (uint32_t vertex = 0; vertex < vertices; ++vertex)
        for (uint32_t channel = 0; channel < 4; ++channel)
            results[vertex][channel] = std::bit_cast<float>(model.Thread().Dword(native(g_cResultNative), 4 * vertex + channel));
    return results;
}

// Each case pairs one line of IL with a C++ function of r1, r2 and r5, whatever order the IL names
// them in. Both families and both widths run every case, and the result is compared channel by
// channel.
TEST(Vec4HandlersOnTheModel, ComputeWhatTheirOpcodesStandFor)
{
    using Reference = std::function<Vector(const Vector&, const Vector&, const Vector&)>;
    // Lifts a function of three scalars to whole vectors, for opcodes whose channels do not depend
    // on each other. `function` is captured by value because the Reference outlives the call.
    const auto each = [](auto function) -> Reference {
        return [function](const Vector& a, const Vector& b, const Vector& c) {
            Vector result{};
            for (uint32_t channel = 0; channel < 4; ++channel)
                result[channel] = function(a[channel], b[channel], c[channel]);
            return result;
        };
    };
    // Leaves out w, as NORMALIZE3 does. For r2 of vertex 0 it is sqrt(0.25 + 16 + 4) = 4.5.
    const auto length3 = [](const Vector& a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); };
    // References get r1, r2, r5 in this order even where the IL differs. CLAMP r3, r1, r5, r2 has
    // r5 as its lower and r2 as its upper bound, so its function is min(max(r1, r5), r2): x of
    // vertex 0 gives min(max(1.5, 0), -0.5) = -0.5.
    const struct
    {
        const char* il;
        // Takes whole vectors and not channels, because dot and cross products and swizzles mix
        // channels.
        Reference reference;
        /// The math unit's reciprocal square root is approximate.
        float tolerance = 0;
    } cases[] = {
        {"ADD r3, r1, -r2", each([](float a, float b, float) { return a - b; })},
        {"MAD r3, r1, r2, r5", each([](float a, float b, float c) { return a * b + c; })},
        {"MAX r3, r1, r2", each([](float a, float b, float) { return std::max(a, b); })},
        {"CLAMP r3, r1, r5, r2", each([](float a, float low, float high) { return std::min(std::max(a, high), low); })},
        {"SIGN r3, r1", each([](float a, float, float) { return a > 0   ? 1.0f
                                                                : a < 0 ? -1.0f
                                                                        : 0.0f; })},
        {"SELECT_CMP_F32.lt r3, r1, r2, r5, r2",
         [](const Vector& a, const Vector& b, const Vector& c) {
             // The compare picks between the last two sources, r5 and r2. In vertex 0, x has 1.5 <
             // -0.5 false and gives r2's -0.5, while y has -2 < 4 true and gives r5's 1.0.
             Vector result{};
             for (uint32_t channel = 0; channel < 4; ++channel)
                 result[channel] = a[channel] < b[channel] ? c[channel] : b[channel];
             return result;
         }},
        {"CROSS r3, r1, r2",
         [](const Vector& a, const Vector& b, const Vector&) {
             // The handler also writes w, as 1.0. Vertex 0 gives (-5, -3.125, 5, 1).
             return Vector{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0], 1.0f};
         }},
        {"DOT3 r3, r1, r2",
         [](const Vector& a, const Vector& b, const Vector&) {
             // One scalar goes to all four channels: -0.75 - 8 + 0.5 = -8.25 in vertex 0.
             const float dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
             return Vector{dot, dot, dot, dot};
         }},
        {"BUILD_VECTOR r3, r1.y, r2.x, r5.w, r1.z",
         [](const Vector& a, const Vector& b, const Vector& c) {
             // Each source supplies one channel through its own swizzle, so vertex 0 gives (-2,
             // -0.5, 0.5, 0.25).
             return Vector{a[1], b[0], c[3], a[2]};
         }},
        {"MIN r3, |r1|, r2.wzyx",
         [](const Vector& a, const Vector& b, const Vector&) {
             Vector result{};
             // The reversed swizzle pairs channel c with r2's channel 3 - c. For w of vertex 0
             // that is min(|3|, -0.5) = -0.5, and the absolute value applies to r1 only.
             for (uint32_t channel = 0; channel < 4; ++channel)
                 result[channel] = std::min(std::fabs(a[channel]), b[3 - channel]);
             return result;
         }},
        // The channels that are not written keep r3's old value.
        {"MUL r3.xz, r1, r2",
         [](const Vector& a, const Vector& b, const Vector&) {
             // With the mask .xz, vertex 0 ends as (-0.75, 1.0, 0.5, 1.0), where y and w are the
             // preset values.
             return Vector{a[0] * b[0], g_cOldResult[1], a[2] * b[2], g_cOldResult[3]};
         }},
        {"CROSS r3, -r1.yzxw, r2",
         [](const Vector& a0, const Vector& b, const Vector&) {
             // The source is swizzled and then negated before the product sees it: r1 of vertex 0
             // becomes (2, -0.25, -1.5, -3). The w of 1.0 does not take the negation.
             const Vector a = {-a0[1], -a0[2], -a0[0], -a0[3]};
             return Vector{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0], 1.0f};
         }},
        {"DOT4 r3, r1, r2",
         [](const Vector& a, const Vector& b, const Vector&) {
             // Unlike DOT3 this adds the product of the w channels, so vertex 0 gives -8.25 + 3 *
             // 1 = -5.25.
             const float dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
             return Vector{dot, dot, dot, dot};
         }},
        {"DOT_HOMOGENEOUS r3, r1, r2",
         [](const Vector& a, const Vector& b, const Vector&) {
             // Source 0 counts as having a w of 1, so r2's w is added as it is: vertex 0 gives
             // -8.25 + 1 = -7.25, where DOT4 gives -5.25.
             const float dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + b[3];
             return Vector{dot, dot, dot, dot};
         }},
        {"NORMALIZE3 r3.xyz, r2",
         [&](const Vector&, const Vector& b, const Vector&) {
             // The length covers x, y and z, and the mask keeps w at its old value. This is the
             // one case with a tolerance.
             const float scale = 1.0f / length3(b);
             return Vector{b[0] * scale, b[1] * scale, b[2] * scale, g_cOldResult[3]};
         },
         1e-5f},
        {"FRACT r3, r1", each([](float a, float, float) { return a - std::floor(a); })},
        // The references take r1, r2 and r5 in that order.
        {"SELECT.nz r3, r5, r1, r2", each([](float a, float b, float test) { return test != 0 ? a : b; })},
    };
    // The cases do not depend on the family, so both are held to the same references.
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_B})
        for (const uint32_t width : g_cWidths)
            for (const auto& test : cases)
            {
                SCOPED_TRACE(testing::Message() << test.il << " at width " << width);
                const std::vector<Vector> results = RunOnModel(family, width, test.il);
                for (uint32_t vertex = 0; vertex < results.size(); ++vertex)
                {
                    const Vector expected = test.reference(g_cValues[vertex][0], g_cValues[vertex][1], g_cValues[vertex][2]);
                    // The tolerance is relative to the expected value. At the default of 0 the
                    // result must equal the reference, though 0.0 and -0.0 still compare as equal.
                    for (uint32_t channel = 0; channel < 4; ++channel)
                        EXPECT_NEAR(results[vertex][channel], expected[channel], test.tolerance * std::fabs(expected[channel]))
                            << "vertex " << vertex << " channel " << channel;
                }
            }
}

// Reuses the float table as raw 32-bit words: 1.5f is the word 0x3FC00000, which has two leading
// zeros. The 0.0 in r1 of vertex 1 gives the bit counts their zero input, for which the reference
// is 32.
TEST(Vec4HandlersOnTheModel, IntegerAndBitOperations)
{
    using Reference = std::function<uint32_t(uint32_t, uint32_t, uint32_t)>;
    // Reinterprets the float's bits and does not convert its value.
    const auto bits = [](const Vector& vector, uint32_t channel) { return std::bit_cast<uint32_t>(vector[channel]); };
    const struct
    {
        const char* il;
        /// Of channel c: r1, r2 and r5 read through the swizzle that the case gives channel c.
        Reference reference;
        // Two bits for each channel, x lowest. 0x1B makes x, y, z and w read channels 3, 2, 1 and
        // 0, which is the .wzyx of the one case that sets it.
        uint8_t swizzle = g_cIdentitySwizzle;
    } cases[] = {
        {"ADD_I32 r3, r1, r2", [](uint32_t a, uint32_t b, uint32_t) { return a + b; }},
        {"SUB_U32 r3, r1, r2", [](uint32_t a, uint32_t b, uint32_t) { return a - b; }},
        {"XOR r3, r1, r2", [](uint32_t a, uint32_t b, uint32_t) { return a ^ b; }},
        {"NOT r3, r1", [](uint32_t a, uint32_t, uint32_t) { return ~a; }},
        {"COUNT_LEADING_ZEROS r3, r1", [](uint32_t a, uint32_t, uint32_t) { return static_cast<uint32_t>(std::countl_zero(a)); }},
        // The reversal takes the swizzle once: the count is that of the swizzled channel.
        {"COUNT_TRAILING_ZEROS r3, r1.wzyx",
         [](uint32_t a, uint32_t, uint32_t) { return static_cast<uint32_t>(std::countr_zero(a)); }, 0x1B},
        {"MUL_WIDE_U32 r3, r4._, r1, r2",
         [](uint32_t a, uint32_t b, uint32_t) { return static_cast<uint32_t>((uint64_t{a} * b) >> 32); }},
        {"CMP_U32.lt r3, r1, r2", [](uint32_t a, uint32_t b, uint32_t) { return a < b ? 0xFFFFFFFFu : 0u; }},
    };
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_B})
        for (const uint32_t width : g_cWidths)
            for (const auto& test : cases)
            {
                SCOPED_TRACE(testing::Message() << test.il << " at width " << width);
                const std::vector<Vector> results = RunOnModel(family, width, test.il);
                for (uint32_t vertex = 0; vertex < results.size(); ++vertex)
                {
                    const Vector* values = g_cValues[vertex];
                    for (uint32_t channel = 0; channel < 4; ++channel)
                    {
                        // For 0x1B and channel 1 this is 0x1B >> 2 & 3 = 2, so y reads z.
                        const uint32_t read = test.swizzle >> (2 * channel) & 3;
                        // All three sources go through the same swizzle, so a case that swizzles
                        // only one source may set it only if its function ignores the others.
                        const uint32_t expected =
                            test.reference(bits(values[0], read), bits(values[1], read), bits(values[2], read));
                        // Compared as words, since a result such as the all-ones of a true compare
                        // is a NaN as a float and would not equal itself.
                        EXPECT_EQ(std::bit_cast<uint32_t>(results[vertex][channel]), expected)
                            << "vertex " << vertex << " channel " << channel;
                    }
                }
            }
}

// Checks both halves of predication: where the predicate allows the write the new value must
// arrive, and elsewhere r3 must keep g_cOldResult, even when the handler expands to several
// instructions.
TEST(Vec4HandlersOnTheModel, PredicatedHandlersKeepTheChannelsThatThePredicateLeaves)
{
    // The predicate: vertex 0 has x and z set, vertex 1 y and w.
    constexpr uint16_t g_cPredicate = 0b1010'0101;
    // Uses the same bit order as RunOnModel, bit 4 * vertex + channel. Bit 5, y of vertex 1, is
    // set and bit 1, y of vertex 0, is not.
    const auto isSet = [](uint32_t vertex, uint32_t channel) { return (g_cPredicate >> (4 * vertex + channel) & 1) != 0; };
    const struct
    {
        // A predicate with one channel decides for the whole vertex. (p0.x) writes all of vertex 0
        // and nothing of vertex 1; (!p0.y) also writes vertex 0 only, because y is clear there,
        // and its mask leaves out z.
        const char* il;
        /// Whether channel c of vertex v is written, and the value where it is, from r1, r2 and r5.
        std::function<bool(uint32_t vertex, uint32_t channel)> writes;
        // Gets the channel as well, because the functions here return one channel and not a
        // vector.
        std::function<float(const Vector&, const Vector&, const Vector&, uint32_t channel)> value;
    } cases[] = {
        // The predicate read per channel, replicated from one channel, inverted.
        {"(p0) ADD r3, r1, r2", isSet, [](const Vector& a, const Vector& b, const Vector&, uint32_t c) { return a[c] + b[c]; }},
        {"(p0.x) MUL r3, r1, r2", [&](uint32_t vertex, uint32_t) { return isSet(vertex, 0); },
         [](const Vector& a, const Vector& b, const Vector&, uint32_t c) { return a[c] * b[c]; }},
        {"(!p0.y) MAX r3.xyw, r1, r2", [&](uint32_t vertex, uint32_t c) { return c != 2 && !isSet(vertex, 1); },
         [](const Vector& a, const Vector& b, const Vector&, uint32_t c) { return std::max(a[c], b[c]); }},
        // The fraction's fix-ups work aside: the channels left keep their old value.
        {"(p0) FRACT r3, r1", isSet,
         [](const Vector& a, const Vector&, const Vector&, uint32_t c) { return a[c] - std::floor(a[c]); }},
        {"(p0.z) CLAMP r3, r1, r5, r2", [&](uint32_t vertex, uint32_t) { return isSet(vertex, 2); },
         [](const Vector& a, const Vector& b, const Vector& c, uint32_t i) { return std::min(std::max(a[i], c[i]), b[i]); }},
        {"(p0) SELECT_CMP_F32.ge r3, r1, r2, r5, r1", isSet,
         [](const Vector& a, const Vector& b, const Vector& c, uint32_t i) { return a[i] >= b[i] ? c[i] : a[i]; }},
    };
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_B})
        for (const uint32_t width : g_cWidths)
            for (const auto& test : cases)
            {
                SCOPED_TRACE(testing::Message() << test.il << " at width " << width);
                const std::vector<Vector> results = RunOnModel(family, width, test.il, g_cPredicate);
                for (uint32_t vertex = 0; vertex < results.size(); ++vertex)
                {
                    const Vector* values = g_cValues[vertex];
                    for (uint32_t channel = 0; channel < 4; ++channel)
                    {
                        // Write mask and predicate are both folded into `writes`. Every channel it
                        // denies is compared with the preset value, so a stray write is caught as
                        // well as a missing one.
                        const float expected = test.writes(vertex, channel) ? test.value(values[0], values[1], values[2], channel)
                                                                            : g_cOldResult[channel];
                        EXPECT_EQ(results[vertex][channel], expected) << "vertex " << vertex << " channel " << channel;
                    }
                }
            }
}

/// Four 32-bit words as the channels that hold them.
Vector Words(uint32_t x, uint32_t y, uint32_t z, uint32_t w)
{
    // The words only travel as floats. Many are NaN patterns, so they have to be turned back into
    // words before they are compared.
    return {std::bit_cast<float>(x), std::bit_cast<float>(y), std::bit_cast<float>(z), std::bit_cast<float>(w)};
}

// Runs opcodes of the generation class's own bench, on the LOOM_A family only. The sums are exact
// integers; the colours go through matrices and get a small tolerance.
TEST(Vec4HandlersOnTheModel, TheLoomAClassSumsMaskedByteDifferencesAndConvertsColours)
{
    // Bytes lowest first: equal bytes add nothing; zero bytes of source 0 mask their lanes; one lane of 16 and 32 adds 16.
    const Values bytes = {
        {Words(0x01020304, 0x00FF00FF, 0x10000000, 0x000000FF), Words(0x01020304, 0xFFFFFFFF, 0x20000000, 0x00000001),
         Words(7, 0, 1, 100)},
        {Words(0x80808080, 0x01000000, 0, 0xFFFFFFFF), Words(0x7F818082, 0x00FFFFFF, 0x12345678, 0), Words(0, 5, 9, 0)},
    };
    // Each sum is the byte differences plus r5. In vertex 0, z is 0x20 - 0x10 + 1 = 17 and y is 0,
    // as its nonzero lanes are equal and its zero lanes are masked. In vertex 1, w counts all four
    // lanes although source 1 is zero: only zeros in source 0 mask.
    const std::array<uint32_t, 4> sums[g_cVertices] = {{7, 0, 17, 100 + 254}, {1 + 1 + 0 + 2, 5 + 1, 9, 4 * 255}};
    // Vertex 0 holds white as RGB and vertex 1 holds limited-range black as YCbCr. Each conversion
    // runs on both, but only the vertex that suits it is checked.
    const Values colours = {
        {Vector{1.0f, 1.0f, 1.0f, 0.0f}, {}, {}},
        {Vector{0.0625f, 0.5f, 0.5f, 0.0f}, {}, {}},
    };
    for (const uint32_t width : g_cWidths)
    {
        SCOPED_TRACE(width);
        using TARN::Test::CLoomAHandlerBench;
        const std::vector<Vector> summed =
            RunOnModel<CLoomAHandlerBench>(RENDER_CORE_FAMILY::LOOM_A, width, "MASKED_SAD r3, r1, r2, r5", 0, bytes);
        for (uint32_t vertex = 0; vertex < summed.size(); ++vertex)
            for (uint32_t channel = 0; channel < 4; ++channel)
                EXPECT_EQ(std::bit_cast<uint32_t>(summed[vertex][channel]), sums[vertex][channel])
                    << "vertex " << vertex << " channel " << channel;
        // White in the full range is luma 1 and no chroma; black's limited-range YCbCr goes back to black.
        const std::vector<Vector> forward =
            RunOnModel<CLoomAHandlerBench>(RENDER_CORE_FAMILY::LOOM_A, width, "RGB_TO_YCBCR r3.xyz, r1, l(1)", 0, colours);
        // Checks vertex 0, which exists at both widths. Luma lands in x, and the two chroma
        // channels of a colourless input sit at their middle, 0.5.
        for (uint32_t channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(forward[0][channel], channel == 0 ? 1.0f : 0.5f, 1e-6f) << channel;
        const std::vector<Vector> inverse =
            RunOnModel<CLoomAHandlerBench>(RENDER_CORE_FAMILY::LOOM_A, width, "YCBCR_TO_RGB r3.xyz, r1, l(0)", 0, colours);
        // The black is in vertex 1, which a run at width 4 does not have. The test on the size
        // skips the check there instead of reading past the end.
        for (uint32_t channel = 0; channel < 3 && inverse.size() > 1; ++channel)
        {
            EXPECT_NEAR(inverse[1][channel], 0.0f, 1e-6f) << channel;
        }
        // Neither way computes a w, which the destination keeps.
        for (const char* il : {"RGB_TO_YCBCR r3, r1, l(1)", "YCBCR_TO_RGB r3, r1, l(2)"})
        {
            SCOPED_TRACE(il);
            // The destination has no mask here, so keeping w is the handler's own doing. Every
            // vertex that ran is checked.
            for (const Vector& result : RunOnModel<CLoomAHandlerBench>(RENDER_CORE_FAMILY::LOOM_A, width, il, 0, colours))
                EXPECT_EQ(result[3], g_cOldResult[3]);
        }
    }
}

// Compares the three bit field opcodes with C++ models of them. The operands include width 0,
// fields that end exactly at bit 31, and a sign bit that is set, where signed and unsigned
// extracts differ.
TEST(Vec4HandlersOnTheModel, TheLoomAClassExtractsAndInsertsBitFields)
{
    // Width, offset, value (and base for the insert) in r1, r2, r5 and r5.
    const Values fields = {
        {Words(8, 4, 1, 31), Words(4, 0, 31, 1), Words(0x12345678, 0xFFFFFFF0, 0x80000000, 0xF0F0F0F0)},
        {Words(0, 16, 12, 3), Words(7, 16, 20, 29), Words(0xDEADBEEF, 0x8000FFFF, 0x7FF00000, 0xE0000000)},
    };
    // Models both extracts. With width 8, offset 4 and 0x12345678 the shift left by 20 gives
    // 0x67800000, and the shift right by 24 gives 0x67.
    const auto extract = [](uint32_t width, uint32_t offset, uint32_t value, bool isSigned) {
        // Only the low five bits of width and offset count, so a width of 32 would act as 0.
        width &= 31;
        offset &= 31;
        // Must return before the shifts below, which for a width of 0 would shift by 32, undefined
        // in C++.
        if (width == 0)
            return 0u;
        // The field ends below bit 31, so its top bit has to be moved up to bit 31 first. Only
        // then does the signed shift right copy the field's own sign.
        if (width + offset < 32)
        {
            const uint32_t shifted = value << (32 - width - offset);
            return isSigned ? static_cast<uint32_t>(static_cast<int32_t>(shifted) >> (32 - width)) : shifted >> (32 - width);
        }
        // The field reaches bit 31, so one shift is enough. Width 1 at offset 31 of 0x80000000
        // gives 1 unsigned and 0xFFFFFFFF signed.
        return isSigned ? static_cast<uint32_t>(static_cast<int32_t>(value) >> offset) : value >> offset;
    };
    const auto insert = [](uint32_t width, uint32_t offset, uint32_t value, uint32_t base) {
        width &= 31;
        offset &= 31;
        // The width is at most 31 here, so the shift of 1 is defined, and a width of 0 gives an
        // empty mask that leaves the base unchanged.
        const uint32_t mask = ((1u << width) - 1) << offset;
        // With width 8, offset 4 and 0x12345678 as both value and base, the mask is 0xFF0, the
        // value gives 0x780 and the base 0x12345008, together 0x12345788.
        return ((value << offset) & mask) | (base & ~mask);
    };
    for (const uint32_t width : g_cWidths)
        for (const char* il :
             {"BITFIELD_EXTRACT_U32 r3, r1, r2, r5", "BITFIELD_EXTRACT_I32 r3, r1, r2, r5", "BITFIELD_INSERT r3, r1, r2, r5, r5"})
        {
            SCOPED_TRACE(testing::Message() << il << " at width " << width);
            const std::string_view text = il;
            const std::vector<Vector> results =
                RunOnModel<TARN::Test::CLoomAHandlerBench>(RENDER_CORE_FAMILY::LOOM_A, width, il, 0, fields);
            for (uint32_t vertex = 0; vertex < results.size(); ++vertex)
                for (uint32_t channel = 0; channel < 4; ++channel)
                {
                    const auto word = [&](uint32_t source) { return std::bit_cast<uint32_t>(fields[vertex][source][channel]); };
                    // The insert names r5 twice, as value and as base, so word(2) is passed for
                    // both.
                    const uint32_t expected = text.starts_with("BITFIELD_INSERT")
                                                  ? insert(word(0), word(1), word(2), word(2))
                                                  : extract(word(0), word(1), word(2), text.starts_with("BITFIELD_EXTRACT_I32"));
                    EXPECT_EQ(std::bit_cast<uint32_t>(results[vertex][channel]), expected)
                        << "vertex " << vertex << " channel " << channel;
                }
        }
}

/// Two 64-bit values as the four channels that hold them, and back.
Vector Doubles(double first, double second)
{
    // Half 0 is the low word and half 1 the high one. 1.5 is 0x3FF8000000000000, so its first
    // channel holds 0 and its second 0x3FF80000.
    const auto word = [](double value, uint32_t half) {
        return std::bit_cast<float>(static_cast<uint32_t>(std::bit_cast<uint64_t>(value) >> (32 * half)));
    };
    return {word(first, 0), word(first, 1), word(second, 0), word(second, 1)};
}

// Inverse of Doubles: pair 0 is x and y, pair 1 is z and w, low word first. The words are widened
// to 64 bits before the shift by 32, which a 32-bit value could not take.
double Double(const Vector& channels, uint32_t pair)
{
    const uint64_t low = std::bit_cast<uint32_t>(channels[2 * pair]);
    const uint64_t high = std::bit_cast<uint32_t>(channels[2 * pair + 1]);
    return std::bit_cast<double>(high << 32 | low);
}

/// `value` saturated as the machine saturates: NaN and everything below 0 give 0, everything above 1 gives 1.
double Saturated(double value)
{
    // The order of the test matters: a NaN fails value > 0 and so gives 0.0 without reaching
    // std::min.
    return value > 0 ? std::min(value, 1.0) : 0.0;
}

// Treats each vertex as two doubles, and then checks the conditional swap on plain words. The
// references are the host's own double operations.
TEST(Vec4HandlersOnTheModel, TheLoomAClassComputesOn64BitPairsAndSwaps)
{
    const Values doubles = {
        {Doubles(1.5, -2.25), Doubles(0.1, 3.0), Doubles(-4.0, 0.5)},
        {Doubles(1e300, -0.0), Doubles(1e10, 7.0), Doubles(2.0, -8.0)},
    };
    const struct
    {
        const char* il;
        // Called once for each pair with the doubles of r1, r2 and r5. The multiply-add uses
        // std::fma because the product must not be rounded before the sum.
        std::function<double(double, double, double)> reference;
    } cases[] = {
        {"ADD_F64 r3, r1, -r2", [](double a, double b, double) { return a - b; }},
        {"MUL_F64 r3, |r1|, r2", [](double a, double b, double) { return std::fabs(a) * b; }},
        {"MAD_F64 r3, r1, r2, r5", [](double a, double b, double c) { return std::fma(a, b, c); }},
        {"MAX_F64 r3, r1, r5", [](double a, double, double c) { return std::max(a, c); }},
        {"MOV_F64 r3, -r5", [](double, double, double c) { return -c; }},
        // Their exponent ranges branch in nested IFs and ELSEs.
        {"DIV_F64 r3, r1, r2", [](double a, double b, double) { return a / b; }},
        {"DIV_F64 r3, -r5, |r2|", [](double, double b, double c) { return -c / std::fabs(b); }},
        {"RCP_F64 r3, r1", [](double a, double, double) { return 1 / a; }},
        // The quotient and the reciprocal end in a multiply by their scale, which saturates for them.
        {"DIV_F64.sat r3, r1, r2", [](double a, double b, double) { return Saturated(a / b); }},
        {"RCP_F64.sat r3, -r5", [](double, double, double c) { return Saturated(-1 / c); }},
        {"MUL_F64.sat r3, r1, -r2", [](double a, double b, double) { return Saturated(-a * b); }},
    };
    for (const uint32_t width : g_cWidths)
        for (const auto& test : cases)
        {
            SCOPED_TRACE(testing::Message() << test.il << " at width " << width);
            const std::vector<Vector> results =
                RunOnModel<TARN::Test::CLoomAHandlerBench>(RENDER_CORE_FAMILY::LOOM_A, width, test.il, 0, doubles);
            for (uint32_t vertex = 0; vertex < results.size(); ++vertex)
                for (uint32_t pair = 0; pair < 2; ++pair)
                {
                    const auto in = [&](uint32_t source) { return Double(doubles[vertex][source], pair); };
                    // Exact equality is meant, since these operations round once. Infinities
                    // compare too: the -0.0 in r1 of vertex 1 has the reciprocal -infinity.
                    EXPECT_EQ(Double(results[vertex], pair), test.reference(in(0), in(1), in(2)))
                        << "vertex " << vertex << " pair " << pair;
                }
        }

    // The swap's first result: source 2 where source 0 is set, else source 1.
    const Values words = {
        {Words(0, 1, 0xFFFFFFFF, 0), Words(10, 11, 12, 13), Words(20, 21, 22, 23)},
        {Words(5, 0, 0, 0x80000000), Words(30, 31, 32, 33), Words(40, 41, 42, 43)},
    };
    for (const uint32_t width : g_cWidths)
    {
        SCOPED_TRACE(width);
        // r4 takes the swap's second result, which is not read back.
        const std::vector<Vector> results =
            RunOnModel<TARN::Test::CLoomAHandlerBench>(RENDER_CORE_FAMILY::LOOM_A, width, "SWAP_IF r3, r4, r1, r2, r5", 0, words);
        for (uint32_t vertex = 0; vertex < results.size(); ++vertex)
            for (uint32_t channel = 0; channel < 4; ++channel)
            {
                const auto word = [&](uint32_t source) { return std::bit_cast<uint32_t>(words[vertex][source][channel]); };
                // The test is on the word and not on a float: 0x80000000 would be -0.0 but counts
                // as set, so w of vertex 1 takes 43. Vertex 0 gives 10, 21, 22, 13.
                EXPECT_EQ(std::bit_cast<uint32_t>(results[vertex][channel]), word(0) != 0 ? word(2) : word(1))
                    << "vertex " << vertex << " channel " << channel;
            }
    }
}

// Division and reciprocal are built from several instructions that branch on exponents, so the
// ends of the range are tested apart from ordinary values. The expected results come from the
// host's division.
TEST(Vec4HandlersOnTheModel, TheLoomA64BitQuotientGivesTheIeeeResultAtTheEdgesOfItsRange)
{
    constexpr double g_cInfinity = std::numeric_limits<double>::infinity();
    constexpr double g_cNan = std::numeric_limits<double>::quiet_NaN();
    // One unit of the denormal range. Halving it is a tie between 0 and 1 unit that rounds to 0,
    // and halving three units is a tie between 1 and 2 that rounds to 2.
    constexpr double g_cSmallest = std::numeric_limits<double>::denorm_min();
    // For floating types min() is the smallest positive normal value and not the most negative
    // one.
    constexpr double g_cSmallestNormal = std::numeric_limits<double>::min();
    // Each set: the dividends of both vertices and pairs in r1, the divisors in r2.
    const Values sets[] = {
        // Zeros and infinities, with their signs.
        {{Doubles(1.0, -1.0), Doubles(0.0, 0.0), Doubles(0, 0)},
         {Doubles(0.0, -g_cInfinity), Doubles(g_cInfinity, -0.0), Doubles(0, 0)}},
        {{Doubles(-3.0, 5.0), Doubles(g_cInfinity, -g_cInfinity), Doubles(0, 0)},
         {Doubles(g_cNan, 2.0), Doubles(-0.0, 0.0), Doubles(0, 0)}},
        // Results in the denormal range, among them the half-way cases that round to even.
        {{Doubles(g_cSmallestNormal, 1e-300), Doubles(1e10, 1.0), Doubles(0, 0)},
         {Doubles(g_cSmallest, 3 * g_cSmallest), Doubles(2.0, 2.0), Doubles(0, 0)}},
        {{Doubles(1e-300, -7e-310), Doubles(3.0, 3.0), Doubles(0, 0)},
         {Doubles(g_cSmallest, 1e308), Doubles(2.0, -1e-10), Doubles(0, 0)}},
        // Overflow, and denormal operands.
        {{Doubles(1e300, g_cSmallest), Doubles(1e-10, g_cSmallest), Doubles(0, 0)},
         {Doubles(1.0, 1000 * g_cSmallest), Doubles(g_cSmallest, 3.0), Doubles(0, 0)}},
    };
    // The control register bit with which doubles keep their denormals, as a shader that declares them retained sets it.
    constexpr uint32_t g_cKeepDoubleDenormals = 0x40;
    // Compares bits so that the sign of a zero counts: -3.0 / infinity must be -0.0. For a NaN any
    // pattern is accepted.
    const auto same = [](double result, double expected) {
        return std::isnan(expected) ? std::isnan(result) : std::bit_cast<uint64_t>(result) == std::bit_cast<uint64_t>(expected);
    };
    for (const uint32_t width : g_cWidths)
        for (const Values& values : sets)
            for (const bool isReciprocal : {false, true})
            {
                // The reciprocal reads only r1, so the dividends of each set serve as its operands
                // and the divisors in r2 are loaded but unused.
                const char* il = isReciprocal ? "RCP_F64 r3, r1" : "DIV_F64 r3, r1, r2";
                SCOPED_TRACE(testing::Message() << il << " at width " << width);
                // The control bit is needed for the sets with denormals, whose operands or results
                // would otherwise not be kept as the host keeps them.
                const std::vector<Vector> results = RunOnModel<TARN::Test::CLoomAHandlerBench>(
                    RENDER_CORE_FAMILY::LOOM_A, width, il, 0, values, g_cKeepDoubleDenormals);
                for (uint32_t vertex = 0; vertex < results.size(); ++vertex)
                    for (uint32_t pair = 0; pair < 2; ++pair)
                    {
                        const double a = Double(values[vertex][0], pair);
                        const double b = Double(values[vertex][1], pair);
                        // Among these, 1e300 / 1e-10 overflows to infinity, and 1000 smallest
                        // units divided by 3 rounds to 333 units.
                        const double expected = isReciprocal ? 1 / a : a / b;
                        const double result = Double(results[vertex], pair);
                        EXPECT_TRUE(same(result, expected)) << a << " / " << b << ": " << result << " for " << expected;
                    }
            }
}

} // namespace
} // namespace TARN
