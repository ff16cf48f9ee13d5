// The hull threads of the model: the threads that serve one patch run together, each with the payload that the compile
// record and the shader's declarations lay out, and leave the patch's output entry behind: the patch header, the patch
// constants and the output control points. This serves the SIMD path of LoomC, which LoomD runs when a thread serves one
// patch, and the vec4 path of every generation.
//
// The payload of every thread of a patch is the same but for its instance number: r0 is the thread header, whose dword 0
// names the patch's output entry (the barrier's id, in bits 12 to 15 of dword 2 on LoomA and 13 to 16 later, is 0), whose
// dword 1 is the patch's primitive id and whose dword 2 holds the thread's instance within the patch, in bits 16 to 22 on
// LoomA and 17 to 23 later. Then come the pushed constant pairs, then for each input control point one register for each
// pair of input signature registers of which either is declared, the even register of a pair in the low half. A kernel of a
// single thread ends its payload with one more register, which it fills with the header words itself.
//
// When the record says that the kernel reads its input control points through their handles, the registers behind the
// header (and, with several patches a thread, behind the output handles and the primitive ids) hold them, and no control
// point is pushed. With one patch a thread handle h lies in dword h % 8 of the handles' register h / 8; with two, the one
// register holds four handles of each patch, the second patch's from dword 4 on; with eight, each control point has a
// register of its own, a dword for each patch. Each handle names the entry that the stage before wrote for the control
// point of its patch: its vertex header (two slots for each header register that the shader's state tells), then its
// declared outputs in order, which are the hull's inputs. On LoomA and LoomB the threads of a patch then count themselves
// in a URB atomic counter, each half of a thread once, and the last to arrive hands the entries of the input control
// points back with reads of the release kind.
//
// A vec4 thread computes two output control points, one in each half of its registers, and its first half runs the
// patch-constant phases. The upper half of its header holds nothing: both control points take the primitive id from dword 1. Its
// URB writes name the patch's entry by header dword 0 (and 1), which hold the patch handle.
//
// The output entry holds the patch header in slots 0 and 1 (the tessellation factors in words 2 to 7), patch-constant
// register r in slot 2 + r, and from slot B = 2 + P on the output control points, A slots each, the declared output
// registers of one in order. P and A are the highest register numbers of the patch-constant signature and of the outputs
// plus one, rounded up to even.
//
// Where the compile's workarounds ask the hull to check its tessellation factors, header word 0 must hold the flag that the
// checks give for the factors that the header holds; where they ask it to raise small inside factors of a quad patch, the
// header holds the raised ones.
//
// An OpenGL control-point program writes the header itself, from the patch constants whose usages name the factors, as
// its key places them: the key may put the second inside factor into the first edge too and swap the last two edges,
// raise small inside factors where the workarounds allow it, and on the vec4 path tell the factor checks which domain and
// partitioning to check for. Where the key asks for the pipeline's factors, the first register of the pushed data
// (behind the header and the input handles) carries them, dword d for header word d; the patch constants that they map
// to start with them, which the IL's patch constants show.
//
// The lanes of a check are patches of their own: each runs its own threads. A lane's outputs are its patch constants, and
// its output control points come back among its other outputs, as the IL evaluator gives them.
#include "tests/support/model/threads/kernel_resources.h"

#include "compiler/shader/stages/hull/hull_phase.h"
#include "compiler/shader/stages/hull_shader.h"
#include "compiler/target/target.h"
#include "compiler/target/workarounds.h"
#include "il/declared_numbers.h"
#include "il/indexed_temporary_decl.h"
#include "il/output_decl.h"
#include "tests/support/model/messages/gateway_unit.h"
#include "tests/support/model/threads/urb_threads.h"

#include <tarn/output_records.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <span>
#include <utility>

namespace TARN
{
namespace
{

using Test::PipelineTessellationFactor;
using Test::SMachineResult;
using Test::SMachineRun;
using Test::TessellationFactorWord;

constexpr uint32_t g_cLanes = 8;
constexpr uint32_t g_cDispatchStart = 1;
/// The handle that names a patch's output entry in the thread header.
constexpr uint32_t g_cPatchHandle = 0x40;
constexpr uint32_t g_cHandleDword = 0;
constexpr uint32_t g_cPrimitiveIdDword = 1;
constexpr uint32_t g_cInstanceDword = 2;
/// The handle of the entry of input control point 0; the others follow.
constexpr uint32_t g_cInputHandle = 0x100;
/// What the payload holds in place of the handle of an input control point that the patch does not have.
constexpr uint32_t g_cNoInputHandle = 0;
/// The handles that one payload register holds.
constexpr uint32_t g_cHandlesPerRegister = 8;
/// The handles of each patch that the one handle register of a thread of two patches holds.
constexpr uint32_t g_cDualPatchHandles = 4;
/// The slots of the patch header in front of the patch constants.
constexpr uint32_t g_cHeaderSlots = 2;
/// The header word of the first tessellation factor, the first of the two quad inside factors.
constexpr uint32_t g_cFirstFactorWord = 2;
constexpr uint32_t g_cSlotDwords = 4;
/// The halves of a vec4 thread, each a control point.
constexpr uint32_t g_cVec4Halves = 2;

/// Where dword 2 of the thread header holds the thread's instance within its patch.
uint32_t InstanceShift(RENDER_CORE_FAMILY family)
{
    return family == RENDER_CORE_FAMILY::LOOM_A ? 16 : 17;
}

/// A register of the payload that holds input signature registers of one input control point: with one patch a thread the
/// pair from `first` on, the even one in the low half; with two patches register `first` of both, the first patch's in the
/// low half; with eight, from `reg` on, one register for each channel of register `first`, a dword for each patch.
struct SPushedInput
{
    uint32_t first = 0;
    uint32_t point = 0;
    uint32_t reg = 0;
};

struct SHullPayload
{
    HULL_DISPATCH_MODE mode = HULL_DISPATCH_MODE::SINGLE_PATCH;
    /// With eight patches a thread: the register of their output handles, a dword for each.
    std::optional<uint32_t> outputHandles;
    /// With several patches a thread: the register of their primitive ids, a dword for each (the second of two patches in
    /// dword 4).
    std::optional<uint32_t> primitiveIds;
    /// When the control points are read through their handles: the first register of the handles.
    std::optional<uint32_t> inputHandles;
    /// When an OpenGL key asks for the pipeline's tessellation factors: their register, dword d for header word d.
    std::optional<uint32_t> defaultFactors;
    SConstantPairs constantPairs;
    /// What a Direct3D 12 register layout adds behind the pushed constants.
    SClientPayload client;
    std::vector<SPushedInput> inputs;
};

/// How many patches a thread of the kernel serves.
uint32_t PatchesPerThread(HULL_DISPATCH_MODE mode)
{
    switch (mode)
    {
    case HULL_DISPATCH_MODE::SINGLE_PATCH: return 1;
    case HULL_DISPATCH_MODE::DUAL_PATCH: return 2;
    case HULL_DISPATCH_MODE::EIGHT_PATCH: return g_cLanes;
    }
    return 0;
}

/// The lanes of a thread that carry patch `patch` of it.
uint32_t PatchLanes(HULL_DISPATCH_MODE mode, uint32_t patch)
{
    switch (mode)
    {
    case HULL_DISPATCH_MODE::SINGLE_PATCH: return (1u << g_cLanes) - 1;
    case HULL_DISPATCH_MODE::DUAL_PATCH: return 0xFu << (patch * g_cChannelCount);
    case HULL_DISPATCH_MODE::EIGHT_PATCH: return 1u << patch;
    }
    return 0;
}

/// The registers that hold the handles of the input control points of a thread's patches.
uint32_t InputHandleRegisters(HULL_DISPATCH_MODE mode, uint32_t points)
{
    switch (mode)
    {
    case HULL_DISPATCH_MODE::SINGLE_PATCH: return (std::max(points, 1u) - 1) / g_cHandlesPerRegister + 1;
    case HULL_DISPATCH_MODE::DUAL_PATCH: return 1;
    case HULL_DISPATCH_MODE::EIGHT_PATCH: return points;
    }
    return 0;
}

/// Where the handle of input control point `point` of patch `patch` of a thread lies among the handles' registers: the
/// register behind the first and the dword.
std::pair<uint32_t, uint32_t> InputHandlePlace(HULL_DISPATCH_MODE mode, uint32_t patch, uint32_t point)
{
    switch (mode)
    {
    case HULL_DISPATCH_MODE::SINGLE_PATCH: return {point / g_cHandlesPerRegister, point % g_cHandlesPerRegister};
    case HULL_DISPATCH_MODE::DUAL_PATCH: return {0, patch * g_cDualPatchHandles + point};
    case HULL_DISPATCH_MODE::EIGHT_PATCH: return {point, patch};
    }
    return {};
}

/// The payload: the header; with several patches a thread the output handles (of eight) and the primitive ids when the
/// record says that the kernel reads them; the constant pairs; then the inputs of each control point.
std::string LayOutPayload(const SMachineRun& run, const CHullShader& hull, SHullPayload& payload)
{
    const CShaderOutputDecl* inputs = hull.GetInputSignature();
    const auto& record = *static_cast<const SCompilerOutputHullShader_LoomA*>(run.output);
    const bool pullsInputs = record.includesVertexHandles != 0;
    uint32_t next = g_cDispatchStart;
    if (payload.mode == HULL_DISPATCH_MODE::EIGHT_PATCH)
        payload.outputHandles = next++;
    if (payload.mode != HULL_DISPATCH_MODE::SINGLE_PATCH &&
        static_cast<const SCompilerOutputHullShader_LoomD*>(run.output)->includesPrimitiveId != 0)
        payload.primitiveIds = next++;
    const uint32_t points = hull.GetHullData().inputControlPointCount;
    if (pullsInputs && payload.mode == HULL_DISPATCH_MODE::DUAL_PATCH && points > g_cDualPatchHandles)
        return "the handles of " + std::to_string(points) + " input control points in the one register of two patches";
    if (pullsInputs)
    {
        payload.inputHandles = next;
        next += InputHandleRegisters(payload.mode, points);
    }
    if (record.dispatchStartRegister != next)
        return "a hull payload whose pushed data starts at r" + std::to_string(record.dispatchStartRegister) +
               " behind a header of " + std::to_string(next) + " registers";
    // The pipeline's tessellation factors come first among the pushed data.
    if (record.outputCountFollowsInput != 0)
        payload.defaultFactors = next++;
    next = LayOutConstantPairs(hull, next, payload.constantPairs);
    if (std::string refusal = LayOutClientPayload(run, next, payload.client); !refusal.empty())
        return refusal;
    // Each control point is sent every pair from its first up to the one of its highest input, the pairs that the
    // signature leaves out included: a register a pair with one patch a thread, a register an input with two, four with
    // eight.
    const uint32_t pairs = !pullsInputs && inputs && inputs->GetCount() != 0 ? inputs->GetMaxNumber() / 2 + 1 : 0;
    for (uint32_t point = 0; pairs != 0 && point < points; ++point)
    {
        for (uint32_t pair = 0; pair < pairs; ++pair)
        {
            if (payload.mode == HULL_DISPATCH_MODE::SINGLE_PATCH)
            {
                payload.inputs.push_back({2 * pair, point, next++});
                continue;
            }
            for (uint32_t half = 0; half < 2; ++half)
            {
                payload.inputs.push_back({2 * pair + half, point, next});
                next += payload.mode == HULL_DISPATCH_MODE::EIGHT_PATCH ? g_cChannelCount : 1;
            }
        }
    }
    // The LoomD kernels of several patches a thread count the pairs only where the control points are pushed.
    const bool countsNoPairs = pullsInputs && payload.mode != HULL_DISPATCH_MODE::SINGLE_PATCH;
    const uint32_t readLength = countsNoPairs ? 0 : std::max(pairs, 1u);
    if (record.inputReadOffset != 1 || record.inputReadLength != readLength)
        return "the input read offset and length that the record reports (" + std::to_string(record.inputReadOffset) + ", " +
               std::to_string(record.inputReadLength) + ") for the payload's 1 and " + std::to_string(readLength);
    return {};
}

SILValue LaneRegister(const SILEnvironment& lane, const SILRegister& name)
{
    const auto found = lane.otherRegisters.find(name);
    return found != lane.otherRegisters.end() ? found->second : SILValue();
}

/// The handle of the output entry of patch `patch` of a thread.
uint32_t PatchHandle(uint32_t patch)
{
    return g_cPatchHandle + patch;
}

/// The handle of the entry of input control point `point` of patch `patch` of a thread.
uint32_t InputHandle(const CHullShader& hull, uint32_t patch, uint32_t point)
{
    return g_cInputHandle + patch * hull.GetHullData().inputControlPointCount + point;
}

/// Fills the entries of the input control points of patch `patch` of a thread, as the stage before wrote them: the vertex
/// header, then the declared inputs in order.
void FillInputEntries(const CHullShader& hull, const SILEnvironment& lane, uint32_t patch, CUrbUnit& urb)
{
    const CShaderOutputDecl* inputs = hull.GetInputSignature();
    std::vector<uint32_t> declared;
    for (uint32_t number = 0; inputs && inputs->GetCount() != 0 && number <= inputs->GetMaxNumber(); ++number)
    {
        if (inputs->IsDeclared(number))
            declared.push_back(number);
    }
    for (uint32_t point = 0; point < hull.GetHullData().inputControlPointCount; ++point)
        FillInputVertexEntry(hull, lane, point, declared, InputHandle(hull, patch, point), urb);
}

/// Writes the payload of a thread that serves the patches of `lanes` (one, two or up to eight).
void Deliver(const SMachineRun& run, const SHullPayload& payload, std::span<const SILEnvironment> lanes, uint32_t instance,
             CModelThread& thread)
{
    // With one patch a thread the header names its entry and holds its primitive id; with two it names both entries. With
    // eight the output handles and the primitive ids have registers of their own.
    const auto patches = static_cast<uint32_t>(lanes.size());
    if (payload.mode != HULL_DISPATCH_MODE::EIGHT_PATCH)
    {
        for (uint32_t patch = 0; patch < patches; ++patch)
            thread.SetDword(0, g_cHandleDword + patch, PatchHandle(patch));
    }
    if (payload.mode == HULL_DISPATCH_MODE::SINGLE_PATCH)
        thread.SetDword(0, g_cPrimitiveIdDword, LaneRegister(lanes.front(), {IL_REGISTER_TYPE::PRIMITIVE_ID}).bits[0]);
    thread.SetDword(0, g_cInstanceDword, instance << InstanceShift(run.family));
    // Where a register that holds a value of each patch keeps that of a patch.
    const uint32_t patchStride = payload.mode == HULL_DISPATCH_MODE::DUAL_PATCH ? g_cChannelCount : 1;
    for (uint32_t patch = 0; patch < patches; ++patch)
    {
        if (payload.outputHandles)
            thread.SetDword(*payload.outputHandles, patch, PatchHandle(patch));
        if (payload.primitiveIds)
            thread.SetDword(*payload.primitiveIds, patch * patchStride,
                            LaneRegister(lanes[patch], {IL_REGISTER_TYPE::PRIMITIVE_ID}).bits[0]);
    }
    const CHullShader& hull = *CHullShader::From(*run.shader);
    const uint32_t points = hull.GetHullData().inputControlPointCount;
    for (uint32_t patch = 0; payload.inputHandles && patch < patches; ++patch)
    {
        for (uint32_t point = 0; point < points; ++point)
        {
            const auto [reg, dword] = InputHandlePlace(payload.mode, patch, point);
            thread.SetDword(*payload.inputHandles + reg, dword, InputHandle(hull, patch, point));
        }
    }
    for (uint32_t word = 0; payload.defaultFactors && word < g_cHeaderSlots * g_cSlotDwords; ++word)
        thread.SetDword(*payload.defaultFactors, word, PipelineTessellationFactor(word));
    SMachineRun first = run;
    first.lanes = {lanes.front()};
    DeliverConstantPairs(first, payload.constantPairs, thread);
    DeliverClientPayload(payload.client, thread);
    for (const SPushedInput& place : payload.inputs)
    {
        for (uint32_t patch = 0; patch < patches; ++patch)
        {
            const auto input = [&](uint32_t number) {
                return LaneRegister(lanes[patch], {IL_REGISTER_TYPE::INPUT, number, place.point});
            };
            for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
            {
                switch (payload.mode)
                {
                case HULL_DISPATCH_MODE::SINGLE_PATCH:
                    for (uint32_t half = 0; half < 2; ++half)
                        thread.SetDword(place.reg, half * g_cChannelCount + channel, input(place.first + half).bits[channel]);
                    break;
                case HULL_DISPATCH_MODE::DUAL_PATCH:
                    thread.SetDword(place.reg, patch * g_cChannelCount + channel, input(place.first).bits[channel]);
                    break;
                case HULL_DISPATCH_MODE::EIGHT_PATCH:
                    thread.SetDword(place.reg + channel, patch, input(place.first).bits[channel]);
                    break;
                }
            }
        }
    }
    uint32_t dispatchMask = 0;
    for (uint32_t patch = 0; patch < patches; ++patch)
        dispatchMask |= PatchLanes(payload.mode, patch);
    thread.SetDispatchMask(dispatchMask);
}

/// The whole count that a partitioning makes of a tessellation factor: the factor rounded up and converted to an unsigned
/// count as the machine converts (NaN and what lies below 1 count 0, what lies past the range the largest count), then
/// rounded up to even for even partitioning or to odd for odd partitioning.
uint32_t RoundedFactor(uint32_t bits, TESSELLATOR_PARTITIONING_TYPE partitioning)
{
    const float value = std::ceil(std::bit_cast<float>(bits));
    constexpr float g_cPastCounts = 4294967296.0f;
    const uint32_t count = std::isnan(value) || value <= 0.0f ? 0u
                           : value >= g_cPastCounts           ? 0xFFFFFFFFu
                                                              : static_cast<uint32_t>(value);
    switch (partitioning)
    {
    case TESSELLATOR_PARTITIONING_TYPE::FRACTIONAL_EVEN: return (count + 1) & ~1u;
    case TESSELLATOR_PARTITIONING_TYPE::FRACTIONAL_ODD: return count | 1;
    default: return count;
    }
}

/// The two paths' forms of the workarounds on the factors, where they differ: the SIMD path tests a rounded triangle inside
/// factor for 2, the vec4 path for 2 or less (they differ only where even partitioning rounds it to 0); and they raise small
/// quad inside factors by different rules.
enum class FACTOR_RULES
{
    SIMD,
    VEC4,
};

/// The flag that the factor checks of the generations that need them leave in header word 0, from the eight header words
/// that the patch's header holds: 1 when a test fails, else the word as it was (0). Nothing where no check applies.
std::optional<uint32_t> CheckedFactorFlag(const std::array<uint32_t, 8>& words, TESSELLATOR_DOMAIN_TYPE domain,
                                          TESSELLATOR_PARTITIONING_TYPE partitioning, FACTOR_RULES rules)
{
    using enum TESSELLATOR_PARTITIONING_TYPE;
    const bool isQuad = domain == TESSELLATOR_DOMAIN_TYPE::QUAD;
    if ((!isQuad && domain != TESSELLATOR_DOMAIN_TYPE::TRIANGLE) || partitioning == POWER_OF_TWO)
        return std::nullopt;
    std::array<uint32_t, 8> count;
    for (uint32_t word = 0; word < count.size(); ++word)
        count[word] = RoundedFactor(words[word], partitioning);
    const auto greater = [](uint32_t a, uint32_t b) { return static_cast<int32_t>(a) > static_cast<int32_t>(b); };
    const bool hasSmallTest = partitioning != FRACTIONAL_ODD;
    const uint32_t smallest = partitioning == FRACTIONAL_ODD ? 3 : 2;
    if (!isQuad)
    {
        // Word 4 is the inside factor, words 5 to 7 the edges.
        if (partitioning != FRACTIONAL_EVEN)
            count[4] = std::max(count[4], smallest);
        const bool isSmall = rules == FACTOR_RULES::SIMD ? count[4] == 2 : count[4] <= 2;
        if (hasSmallTest && isSmall)
            return count[5] + count[6] + count[7] > 11 ? 1u : 0u;
        const uint32_t bound = (count[4] - 1) * 4;
        if (greater(count[5], bound) || greater(count[6], bound) || greater(count[7], bound))
            return 1u;
        for (uint32_t edge = 5; edge < 8; ++edge)
        {
            if (greater(count[4] - 2, (count[edge] + 1) * 4))
                return 1u;
        }
        return 0u;
    }
    // Words 2 and 3 are the inside factors, words 4 to 7 the edges; edges 4 and 6 meet word 3, edges 5 and 7 word 2.
    if (partitioning == INTEGER)
    {
        count[2] = std::max(count[2], smallest);
        count[3] = std::max(count[3], smallest);
    }
    if (hasSmallTest && std::min(count[2], count[3]) == 2)
    {
        const bool isEqual = count[2] == count[3];
        std::array<uint32_t, 4> edges = {count[4], count[5], count[6], count[7]};
        for (uint32_t& edge : edges)
            edge = isEqual ? (edge + 1) & ~1u : edge;
        const uint32_t first = isEqual ? edges[0] + edges[2] : std::max(edges[0], edges[2]);
        const uint32_t second = isEqual ? edges[1] + edges[3] : std::max(edges[1], edges[3]);
        return first + second > 11 ? 1u : 0u;
    }
    const auto inside = [&](uint32_t edge) { return count[edge % 2 == 0 ? 3 : 2]; };
    for (uint32_t edge = 4; edge < 8; ++edge)
    {
        if (greater(count[edge], (inside(edge) - 1) * 3))
            return 1u;
    }
    for (uint32_t edge = 4; edge < 8; ++edge)
    {
        if (greater(inside(edge) - 2, (count[edge] + 1) * 4))
            return 1u;
    }
    return 0u;
}

/// The inside factors (header words 2 and 3) that the workaround that raises small ones leaves behind, from the six factors
/// of a quad patch in words 2 to 7. The vec4 path raises an inside factor to 2.0 where it is not above 1.0 but the edge in
/// the same component of the other header row (word 6 for word 2, word 7 for word 3) is. The SIMD path raises an inside
/// factor of exactly 1.0 to 2.0, unless the bits of all six factors together are those of 1.0.
std::array<uint32_t, 2> RaisedInsideFactors(const std::array<uint32_t, 8>& words, FACTOR_RULES rules)
{
    constexpr uint32_t g_cOne = 0x3F800000;
    constexpr uint32_t g_cTwo = 0x40000000;
    std::array<uint32_t, 2> inside = {words[2], words[3]};
    if (rules == FACTOR_RULES::SIMD)
    {
        uint32_t bits = 0;
        for (uint32_t word = 2; word < words.size(); ++word)
            bits |= words[word];
        for (uint32_t& factor : inside)
            factor = bits != g_cOne && factor == g_cOne ? g_cTwo : factor;
        return inside;
    }
    const auto isAboveOne = [](uint32_t bits) { return std::bit_cast<float>(bits) > 1.0f; };
    for (uint32_t index = 0; index < inside.size(); ++index)
    {
        if (!isAboveOne(inside[index]) && isAboveOne(words[6 + index]))
            inside[index] = g_cTwo;
    }
    return inside;
}

/// Compares header word 0 with the flag of the factor checks, where the compile's workarounds ask for them. LoomC and later
/// compile most hulls on the SIMD path and some on the vec4 path: where the two paths' tests of small inside factors
/// disagree, either flag is taken.
std::string CheckFactorFlag(const SMachineRun& run, const CHullShader& hull, const std::array<uint32_t, 8>& words)
{
    const CTarget* target = run.shader->GetTarget();
    if (!target || !target->Has(WORKAROUND::CHECK_TESS_FACTORS))
        return {};
    const SHullShaderData& data = hull.GetHullData();
    const std::optional<uint32_t> vec4 = CheckedFactorFlag(words, data.domain, data.partitioning, FACTOR_RULES::VEC4);
    const std::optional<uint32_t> simd = CheckedFactorFlag(words, data.domain, data.partitioning, FACTOR_RULES::SIMD);
    const bool isVec4Only = run.family < RENDER_CORE_FAMILY::LOOM_C;
    if (!vec4 || words[0] == vec4 || (!isVec4Only && words[0] == simd))
        return {};
    return "patch header word 0 holds " + HexText(words[0]) + ", where the tessellation factor checks give " +
           HexText(isVec4Only ? *vec4 : *simd);
}

/// The patch-header word whose factor an OpenGL key puts into header word `word`: the second inside factor also into the
/// first edge, the last two edges exchanged.
uint32_t OpenGLFactorSource(uint32_t word, const SHullShaderInputState& key)
{
    if (key.sharesInsideFactor != 0 && word == 4)
        return 3;
    if (key.swapsEdgeFactors != 0 && (word == 6 || word == 7))
        return word == 6 ? 7 : 6;
    return word;
}

/// The header that an OpenGL control-point program writes, from the patch constants that the entry holds: each header word
/// takes the channel of the last patch constant whose usage names it, as the key places it, and 0 where none does. Where
/// the workarounds and the key ask for it, the inside factors are raised; where the workarounds ask for the checks, word 0
/// holds their flag: the vec4 path checks for the domain and partitioning that the key gives, the SIMD path for the declared
/// ones.
std::array<uint32_t, g_cHeaderSlots * g_cSlotDwords> OpenGLHeader(const SMachineRun& run, const CHullShader& hull,
                                                                  const SHullShaderInputState& key,
                                                                  const std::array<uint32_t, 8>& patchFactors,
                                                                  const std::array<bool, 8>& isMapped)
{
    std::array<uint32_t, g_cHeaderSlots* g_cSlotDwords> header = {};
    for (uint32_t word = g_cFirstFactorWord; word < header.size(); ++word)
    {
        const uint32_t source = OpenGLFactorSource(word, key);
        header[word] = isMapped[source] ? patchFactors[source] : 0;
    }
    const CTarget* target = run.shader->GetTarget();
    // LoomD compiles OpenGL hulls on the SIMD path, unless the key asks for the pipeline's factors.
    const bool isSimd = run.family >= RENDER_CORE_FAMILY::LOOM_D && key.outputCountFollowsInput == 0;
    const FACTOR_RULES rules = isSimd ? FACTOR_RULES::SIMD : FACTOR_RULES::VEC4;
    const bool hasAllFactors = std::all_of(isMapped.begin() + g_cFirstFactorWord, isMapped.end(), [](bool is) { return is; });
    if (target && target->Has(WORKAROUND::ADJUST_INSIDE_TESS_FACTORS) && hasAllFactors && key.adjustsFactors != 0)
    {
        // The SIMD path raises them from the factors as the patch constants hold them, the vec4 path from the header rows.
        const std::array<uint32_t, 2> inside = RaisedInsideFactors(isSimd ? patchFactors : header, rules);
        std::copy(inside.begin(), inside.end(), header.begin() + g_cFirstFactorWord);
    }
    if (target && target->Has(WORKAROUND::CHECK_TESS_FACTORS))
    {
        const SHullShaderData& data = hull.GetHullData();
        const auto domain = isSimd ? data.domain : static_cast<TESSELLATOR_DOMAIN_TYPE>(key.factorAdjustment[0] & 3);
        const auto partitioning =
            isSimd ? data.partitioning : static_cast<TESSELLATOR_PARTITIONING_TYPE>(key.factorAdjustment[1] & 3);
        header[0] = CheckedFactorFlag(header, domain, partitioning, rules).value_or(0);
    }
    return header;
}

/// Compares the header of an OpenGL hull's patch entry with the one that its patch constants and its key give.
std::string CheckOpenGLHeader(const SMachineRun& run, const CHullShader& hull, const std::array<uint32_t, 8>& headerWords,
                              const auto& slotOf)
{
    const CHullControlPointPhase* phase = hull.GetControlPointPhase();
    const CShaderOutputDecl* constants = phase ? phase->GetPhaseData().patchConstantOutputs.Get() : nullptr;
    std::array<uint32_t, 8> factors = {};
    std::array<bool, 8> isMapped = {};
    std::array<std::string, 8> names;
    for (uint32_t number = 0; constants && constants->GetCount() != 0 && number <= constants->GetMaxNumber(); ++number)
    {
        if (!constants->IsDeclared(number))
            continue;
        const std::optional<CUrbUnit::Slot> slot = slotOf(g_cHeaderSlots + number);
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
        {
            const std::optional<uint32_t> word =
                TessellationFactorWord(constants->GetUsage(number, static_cast<SHADER_CHANNEL>(channel)));
            if (!word)
                continue;
            factors[*word] = slot ? (*slot)[channel] : 0;
            isMapped[*word] = true;
            names[*word] = "o" + std::to_string(number) + "." + "xyzw"[channel];
        }
    }
    const SHullShaderInputState& key = run.state->hull;
    const std::array<uint32_t, 8> expected = OpenGLHeader(run, hull, key, factors, isMapped);
    for (uint32_t word = 0; word < expected.size(); ++word)
    {
        if (headerWords[word] == expected[word])
            continue;
        const uint32_t source = OpenGLFactorSource(word, key);
        const std::string from = word < g_cFirstFactorWord ? "the factor checks"
                                 : !isMapped[source]       ? "no factor"
                                                           : "the factor " + names[source] + " " + HexText(factors[source]);
        return "patch header word " + std::to_string(word) + " holds " + HexText(headerWords[word]) + ", where " + from +
               " and the OpenGL key give " + HexText(expected[word]);
    }
    return {};
}

/// What the patch's entry holds, in the IL's terms; empty, or what disagrees within it.
std::string CollectPatch(const SMachineRun& run, const CHullShader& hull, const CUrbUnit::Entry& entry, SILResult& lane)
{
    const auto slotOf = [&](uint32_t slot) -> std::optional<CUrbUnit::Slot> {
        const auto found = entry.find(slot);
        return found != entry.end() ? std::optional(found->second) : std::nullopt;
    };
    std::array<uint32_t, g_cHeaderSlots* g_cSlotDwords> headerWords = {};
    for (uint32_t word = 0; word < headerWords.size(); ++word)
    {
        if (const std::optional<CUrbUnit::Slot> slot = slotOf(word / g_cSlotDwords))
            headerWords[word] = (*slot)[word % g_cSlotDwords];
    }
    const bool isOpenGL = hull.GetClient() == CLIENT::OPENGL && run.state;
    if (std::string header =
            isOpenGL ? CheckOpenGLHeader(run, hull, headerWords, slotOf) : CheckFactorFlag(run, hull, headerWords);
        !header.empty())
        return header;
    const CShaderOutputDecl* signature = hull.GetPatchConstantSignature();
    // The factors that the patch constants hold, by header word, with their names.
    std::array<std::optional<uint32_t>, g_cHeaderSlots * g_cSlotDwords> factors;
    std::array<std::string, g_cHeaderSlots * g_cSlotDwords> names;
    for (const auto& [number, mask] : Test::HullPatchConstantOutputs(hull))
    {
        const std::optional<CUrbUnit::Slot> slot = slotOf(g_cHeaderSlots + number);
        if (!slot)
            continue;
        lane.outputs[number] = SILValue{*slot};
        for (uint32_t channel = 0; channel < g_cChannelCount && signature && signature->IsDeclared(number); ++channel)
        {
            const std::optional<uint32_t> word =
                TessellationFactorWord(signature->GetUsage(number, static_cast<SHADER_CHANNEL>(channel)));
            if (!word || (mask >> channel & 1) == 0)
                continue;
            factors[*word] = (*slot)[channel];
            names[*word] = "o" + std::to_string(number) + "." + "xyzw"[channel];
        }
    }
    // The tessellator reads the factors from the header, which must hold what the patch constants hold; the inside factors
    // of a quad patch of integer partitioning whose six factors are written may be raised where the workarounds ask for it.
    const SHullShaderData& data = hull.GetHullData();
    const CTarget* target = run.shader->GetTarget();
    bool isRaised = target && target->Has(WORKAROUND::ADJUST_INSIDE_TESS_FACTORS) && hull.GetClient() != CLIENT::OPENGL &&
                    data.domain == TESSELLATOR_DOMAIN_TYPE::QUAD && data.partitioning == TESSELLATOR_PARTITIONING_TYPE::INTEGER;
    std::array<uint32_t, g_cHeaderSlots* g_cSlotDwords> given = {};
    for (uint32_t word = g_cFirstFactorWord; word < factors.size(); ++word)
    {
        isRaised = isRaised && factors[word].has_value();
        given[word] = factors[word].value_or(0);
    }
    const std::array<uint32_t, 2> vec4 = RaisedInsideFactors(given, FACTOR_RULES::VEC4);
    const std::array<uint32_t, 2> simd = RaisedInsideFactors(given, FACTOR_RULES::SIMD);
    const bool isVec4Only = run.family < RENDER_CORE_FAMILY::LOOM_C;
    for (uint32_t word = 0; word < factors.size(); ++word)
    {
        if (!factors[word] || isOpenGL)
            continue;
        const uint32_t held = headerWords[word];
        const bool isInside = word < g_cFirstFactorWord + 2;
        const uint32_t expected = isRaised && isInside ? (isVec4Only ? vec4 : simd)[word - g_cFirstFactorWord] : *factors[word];
        const bool isAlsoRaised = isRaised && isInside && !isVec4Only && held == vec4[word - g_cFirstFactorWord];
        if (held != expected && !isAlsoRaised)
            return "patch header word " + std::to_string(word) + " holds " + HexText(held) + ", where the factor " + names[word] +
                   " " + HexText(*factors[word]) + " gives " + HexText(expected);
    }
    const CHullControlPointPhase* phase = hull.GetControlPointPhase();
    const CShaderOutputDecl* outputs = phase ? phase->GetOutputDeclarations() : nullptr;
    const uint32_t first = g_cHeaderSlots + EvenSpan(signature);
    const uint32_t perPoint = EvenSpan(outputs);
    // Each output control point holds its registers by number, a register that the signature leaves out keeping its slot,
    // as the domain stage reads them.
    for (uint32_t point = 0; outputs && point < hull.GetHullData().outputControlPointCount; ++point)
    {
        for (const uint32_t number : DeclaredNumbers(outputs))
        {
            if (const std::optional<CUrbUnit::Slot> slot = slotOf(first + point * perPoint + number))
                lane.otherOutputs[{IL_REGISTER_TYPE::OUTPUT_CONTROL_POINT, number, point}] = SILValue{*slot};
        }
    }
    return {};
}

} // namespace

SMachineResult RunHullThreads(const SMachineRun& run)
{
    SMachineResult result;
    result.lanes.resize(run.lanes.size());
    const CHullShader* hull = CHullShader::From(*run.shader);
    std::string refusal = hull ? std::string() : "a hull run without its shader";
    SHullPayload payload;
    // LoomD runs one patch a thread with the LoomC kernel, and two or eight with kernels of their own.
    if (refusal.empty() && run.family >= RENDER_CORE_FAMILY::LOOM_D)
        payload.mode =
            static_cast<HULL_DISPATCH_MODE>(static_cast<const SCompilerOutputHullShader_LoomD*>(run.output)->dispatchMode);
    if (refusal.empty() && PatchesPerThread(payload.mode) == 0)
        refusal = "a LoomD hull kernel of dispatch mode " + std::to_string(static_cast<uint32_t>(payload.mode));
    const auto& record = *static_cast<const SCompilerOutputHullShader_LoomA*>(run.output);
    const uint32_t threads = std::max(record.instanceCount, 1u);
    const CHullControlPointPhase* phase = hull ? hull->GetControlPointPhase() : nullptr;
    if (refusal.empty() && !phase)
        refusal = "a hull kernel without a control-point phase";
    if (refusal.empty())
        refusal = LayOutPayload(run, *hull, payload);
    if (!refusal.empty())
    {
        result.error = "not delivered: " + refusal;
        return result;
    }
    // Whatever the threads read of an entry before it is written holds 0: the barrier's fence reads the slot after each
    // lane's output control point, written or not.
    const uint32_t slots = g_cHeaderSlots + EvenSpan(hull->GetPatchConstantSignature()) +
                           (threads * g_cLanes + 1) * EvenSpan(phase->GetOutputDeclarations());
    const uint32_t patchesPerThread = PatchesPerThread(payload.mode);
    const std::span<const SILEnvironment> lanes = run.lanes;
    // The threads of every patch share the views, as the IL's patches do one after another.
    CSamplerUnit sampler;
    CDataPortUnit dataPort;
    BindResources(run, sampler, dataPort);
    for (size_t firstLane = 0; firstLane < lanes.size() && result.error.empty(); firstLane += patchesPerThread)
    {
        const std::span<const SILEnvironment> patches =
            lanes.subspan(firstLane, std::min<size_t>(patchesPerThread, lanes.size() - firstLane));
        CUrbUnit urb;
        urb.NamePairWritesByHeader();
        // Each half of a vec4 thread counts itself.
        CUrbUnit::Counters counters;
        urb.ShareCounters(counters, threads * g_cVec4Halves);
        for (uint32_t patch = 0; patch < patches.size(); ++patch)
        {
            for (uint32_t slot = 0; slot < slots; ++slot)
                urb.Fill(PatchHandle(patch), slot, {});
        }
        for (uint32_t patch = 0; payload.inputHandles && patch < patches.size(); ++patch)
            FillInputEntries(*hull, patches[patch], patch, urb);
        // The handles past a patch's input control points are 0: the half of a vec4 thread that runs no control point
        // reads its inputs through one, and throws the answer away.
        urb.ReadUnknownThrough(g_cNoInputHandle);
        CThreadGroupModel group(run.family, threads);
        group.LoadCode(run.kernel);
        group.SetLeftovers(run.leftoverSeed);
        for (uint32_t instance = 0; instance < threads; ++instance)
            Deliver(run, payload, patches, instance, group.Thread(instance));
        CEndOfThreadUnit endOfThread;
        CScratchUnit scratch;
        CGatewayUnit gateway;
        for (IMessageUnit* unit :
             std::initializer_list<IMessageUnit*>{&endOfThread, &scratch, &urb, &gateway, &sampler, &dataPort})
            group.AddUnit(*unit);
        const SModelRun ran = group.Run(run.wordBudget);
        if (!ran.Finished())
            result.error = ran.message;
        for (uint32_t patch = 0; patch < patches.size() && result.error.empty(); ++patch)
            result.error = CollectPatch(run, *hull, urb.EntryOf(PatchHandle(patch)), result.lanes[firstLane + patch]);
    }
    if (result.error.empty())
        CollectViews(run, StageLayout(run.stage), dataPort, result);
    return result;
}

} // namespace TARN
