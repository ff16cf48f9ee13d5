// The vertex threads of the model: the payload that each thread is dispatched with, laid out from the compile record, the
// shader's declarations and the input state, and the outputs that its URB writes leave in each vertex's entry.
//
// On the SIMD path (LoomC on) a thread runs eight vertices, one a lane: r0 is the thread header, r1 holds the handles of
// the lanes' entries, then come the pushed constant pairs and one register for each input channel that the thread is
// given. On the vec4 path a thread runs two vertices, the first in the low half of each register: r0 is the header, then
// come the pushed constant pairs, an even-count pad where the target asks for it, and one register for each input that
// the thread is given. What the record leaves open stops the run by name.
#include "tests/support/model/threads/kernel_resources.h"

#include "compiler/target/client.h"
#include "compiler/target/option_list.h"
#include "compiler/target/register_layout.h"
#include "il/output_decl.h"
#include "tests/support/compiler/test_target.h"
#include "tests/support/model/threads/urb_threads.h"

#include <tarn/output_records.h>
#include <tarn/shader_input_decl.h>

#include <algorithm>

namespace TARN
{
namespace
{

using Test::SMachineResult;
using Test::SMachineRun;

constexpr uint32_t g_cSimdVertices = 8;
constexpr uint32_t g_cVec4Vertices = 2;
/// The SIMD thread's payload register that holds the handles of the lanes' output entries, one dword each.
constexpr uint32_t g_cVertexHandleRegister = 1;
/// Where the pushed data of a thread starts: after the header and, on the SIMD path, the handles.
constexpr uint32_t g_cSimdDispatchStart = 2;
constexpr uint32_t g_cVec4DispatchStart = 1;
/// Channels that one register of the SIMD record's input read length delivers.
constexpr uint32_t g_cChannelsPerReadRegister = 8;
/// Inputs that one register of the vec4 record's input read length delivers.
constexpr uint32_t g_cInputsPerReadRegister = 2;

/// Where a thread's payload puts its pushed constants and inputs: input channels on the SIMD path (by register and
/// channel), whole inputs on the vec4 path (channel 0).
struct SVertexPayload
{
    SConstantPairs constantPairs;
    /// What a Direct3D 12 register layout adds behind the pushed constants.
    SClientPayload client;
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> inputs;
};

/// What the state adds to the payload of either path that the model does not lay out.
std::string RefuseStatePayload(const SMachineRun& run)
{
    const SVertexShaderInputState& state = run.state->vertex;
    if (state.clipPlaneMask != 0 || state.offsetsVertexId || state.transformsPosition || state.transformsClipVertex)
        return "the user clip planes, vertex-id base or matrices of the vertex payload";
    if (run.family < RENDER_CORE_FAMILY::LOOM_C && (state.addsTextureCoordinate || state.hasExtraPayload || state.masksInputs))
        return "the viewport registers or input masks of the vertex payload";
    return {};
}

/// Lays out the payload of a SIMD thread: the header, the handles, the constant pairs, then one register for each input
/// channel that the record says the thread reads; empty, or why it cannot.
std::string LayOutSimdPayload(const SMachineRun& run, SVertexPayload& payload)
{
    const auto& record = *static_cast<const SCompilerOutputVertexShader_LoomC*>(run.output);
    const CShader& shader = *run.shader;
    if (record.dispatchStartRegister != g_cSimdDispatchStart)
        return "a vertex payload whose pushed data starts at r" + std::to_string(record.dispatchStartRegister);
    uint32_t next = LayOutConstantPairs(shader, g_cSimdDispatchStart, payload.constantPairs);
    if (std::string refusal = LayOutClientPayload(run, next, payload.client); !refusal.empty())
        return refusal;
    const CShaderInputDecl* inputs = shader.GetInputDeclarations();
    const bool removesUnused = shader.GetOptions().IsOn(OPTION::REMOVE_UNUSED_INPUTS);
    const bool packs = shader.GetOptions().IsOn(OPTION::PACK_INPUT_CHANNELS);
    uint32_t position = 0;
    uint32_t channels = 0;
    for (uint32_t number = 0; inputs && number < g_cReportedInputCount; ++number)
    {
        if (!inputs->IsDeclared(number))
            continue;
        const uint32_t read = record.inputChannelMasks[position++];
        if (removesUnused && read == 0)
            continue;
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
        {
            if (packs && (read >> channel & 1) == 0)
                continue;
            payload.inputs[{number, channel}] = next++;
            ++channels;
        }
    }
    if (channels != 0 && record.inputReadLength != (channels + g_cChannelsPerReadRegister - 1) / g_cChannelsPerReadRegister)
        return "the input read length that the record reports (" + std::to_string(record.inputReadLength) +
               ") for the payload's " + std::to_string(channels) + " input channels";
    return {};
}

/// Lays out the payload of a vec4 thread: the header, the constant pairs and their pad, then one register for each input
/// that the thread is given; empty, or why it cannot.
std::string LayOutVec4Payload(const SMachineRun& run, SVertexPayload& payload)
{
    const auto& record = *static_cast<const SCompilerOutputVertexShader_LoomA*>(run.output);
    const CShader& shader = *run.shader;
    if (record.dispatchStartRegister != g_cVec4DispatchStart)
        return "a vertex payload whose pushed data starts at r" + std::to_string(record.dispatchStartRegister);
    uint32_t next = LayOutConstantPairs(shader, g_cVec4DispatchStart, payload.constantPairs);
    const CTestTarget target(run.family, shader.GetClient());
    if (target.Has(WORKAROUND::EVEN_PUSHED_REGISTER_COUNT) && payload.constantPairs.size() % 2 != 0)
        ++next;
    if (std::string refusal = LayOutClientPayload(run, next, payload.client); !refusal.empty())
        return refusal;
    // Where the options drop unread inputs, the record's masks say which are left: every channel of a delivered input is
    // reported, none of a dropped one. Where the record reports whole masks it cannot say it; the read length then checks
    // the count.
    const auto& options = shader.GetOptions();
    const bool drops = options.IsOn(OPTION::REMOVE_UNUSED_INPUTS) ||
                       (run.family >= RENDER_CORE_FAMILY::LOOM_C && options.IsOn(OPTION::PACK_INPUT_CHANNELS));
    const CShaderInputDecl* inputs = shader.GetInputDeclarations();
    uint32_t position = 0;
    uint32_t placed = 0;
    for (uint32_t number = 0; inputs && number < g_cReportedInputCount; ++number)
    {
        if (!inputs->IsDeclared(number))
            continue;
        if (drops && record.inputChannelMasks[position++] == 0)
            continue;
        payload.inputs[{number, 0}] = next++;
        ++placed;
    }
    const uint32_t read = std::max(placed + placed % 2, g_cInputsPerReadRegister) / g_cInputsPerReadRegister;
    if (record.inputReadLength != read)
        return "the input read length that the record reports (" + std::to_string(record.inputReadLength) +
               ") for the payload's " + std::to_string(placed) + " inputs";
    return {};
}

/// The value of an input channel of a lane.
uint32_t InputChannel(const SILEnvironment& lane, uint32_t number, uint32_t channel)
{
    const auto input = lane.inputs.find(number);
    return input != lane.inputs.end() ? input->second.bits[channel] : 0;
}

/// Runs one thread of `vertices` lanes from `firstLane`, and puts the outputs that their entries hold into the result. A
/// SIMD entry is named by the handle of its lane; a vec4 one by the half of the registers that its vertex took.
std::string RunThread(const SMachineRun& run, CRunResources& resources, const SVertexPayload& payload,
                      const std::map<uint32_t, uint32_t>& slots, bool isSimd, uint32_t firstLane, uint32_t vertices,
                      SMachineResult& result)
{
    const auto deliver = [&](CModelThread& thread) {
        DeliverConstantPairs(run, payload.constantPairs, thread);
        DeliverClientPayload(payload.client, thread);
        for (uint32_t vertex = 0; vertex < vertices; ++vertex)
        {
            const SILEnvironment& lane = run.lanes[firstLane + vertex];
            if (isSimd)
                thread.SetDword(g_cVertexHandleRegister, vertex, vertex);
            for (const auto& [key, reg] : payload.inputs)
            {
                for (uint32_t channel = isSimd ? key.second : 0; channel < (isSimd ? key.second + 1 : g_cChannelCount); ++channel)
                {
                    const uint32_t element = isSimd ? vertex : vertex * g_cChannelCount + channel;
                    thread.SetDword(reg, element, InputChannel(lane, key.first, channel));
                }
            }
        }
    };
    const uint32_t lanesPerVertex = isSimd ? 1 : g_cChannelCount;
    CUrbUnit urb;
    // What the entry holds of unknown values is collected as unknown outputs.
    urb.KeepUnknownData();
    if (std::string stop = RunUrbThread(run, resources, urb, (1u << (vertices * lanesPerVertex)) - 1, deliver); !stop.empty())
        return stop;
    CollectEntryOutputs(urb, slots, firstLane, vertices, result);
    return {};
}

} // namespace

SMachineResult RunVertexThreads(const SMachineRun& run)
{
    SMachineResult result;
    result.lanes.resize(run.lanes.size());
    const bool isSimd = Test::IsOnSimdPath(run);
    const uint32_t perThread = isSimd ? g_cSimdVertices : g_cVec4Vertices;
    SVertexPayload payload;
    std::map<uint32_t, uint32_t> slots;
    std::string refusal = RefuseStatePayload(run);
    if (refusal.empty())
        refusal = isSimd ? LayOutSimdPayload(run, payload) : LayOutVec4Payload(run, payload);
    if (refusal.empty())
        refusal = PlaceOutputs(run, isSimd, slots);
    if (!refusal.empty())
    {
        result.error = "not delivered: " + refusal;
        return result;
    }
    const auto lanes = static_cast<uint32_t>(run.lanes.size());
    CRunResources resources(run);
    for (uint32_t first = 0; first < lanes; first += perThread)
    {
        if (std::string stop =
                RunThread(run, resources, payload, slots, isSimd, first, std::min(perThread, lanes - first), result);
            !stop.empty())
        {
            result.error = std::move(stop);
            return result;
        }
    }
    resources.CollectViews(run, result);
    return result;
}

} // namespace TARN
