// The vertex threads of the model: the payload that each thread is dispatched with, laid out from the compile record, the
// shader's declarations and the input state, and the outputs that its URB writes leave in each vertex's entry.
//
// On the SIMD path (LoomC on) a thread runs eight vertices, one a lane: r0 is the thread header, r1 holds the handles of
// the lanes' entries, then come the pushed constant pairs and one register for each input channel that the thread is
// given. On the vec4 path a thread runs two vertices, the first in the low half of each register: r0 is the header, then
// come the pushed constant pairs, an even-count pad where the target asks for it, and one register for each input that
// the thread is given. What the record leaves open stops the run by name.
#include "tests/support/model/kernel_resources.h"

#include "compiler/target/client.h"
#include "compiler/target/option_list.h"
#include "compiler/target/register_layout.h"
#include "il/output_decl.h"
#include "tests/support/compiler/test_target.h"
#include "tests/support/model/urb_unit.h"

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
/// The slot of an output entry that holds the position, after the vertex header's.
constexpr uint32_t g_cPositionSlot = 1;
/// The slots in front of the outputs on the vec4 path: the header and the position, and with clip or cull distances the
/// two clip groups.
constexpr uint32_t g_cVec4HeaderSlots = 2;
constexpr uint32_t g_cVec4ExtendedHeaderSlots = 4;
constexpr uint32_t g_cSlotsPerMessage = 2;

/// Where a thread's payload puts its pushed constants and inputs: input channels on the SIMD path (by register and
/// channel), whole inputs on the vec4 path (channel 0).
struct SVertexPayload
{
    std::vector<std::pair<uint32_t, uint32_t>> constantPairs;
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
    const SStageBindingInfo& binding = run.shader->GetBindingInfo();
    if (binding.HasRegisterLayout() && binding.registerLayout->Settings().pushesInlineData)
        return "the client's inline constants of the vertex payload";
    return {};
}

/// The pushed constant pairs from register `next` on: one register for each pair of constants of which either is declared.
uint32_t LayOutConstantPairs(const CShader& shader, uint32_t next, SVertexPayload& payload)
{
    const CShaderFiniteDecl* constants = shader.GetConstantRegisterDeclarations();
    for (uint32_t first = 0; constants && constants->GetCount() != 0 && first <= constants->GetMaxNumber(); first += 2)
    {
        if (constants->IsDeclared(first) || constants->IsDeclared(first + 1))
            payload.constantPairs.emplace_back(first, next++);
    }
    return next;
}

/// Lays out the payload of a SIMD thread: the header, the handles, the constant pairs, then one register for each input
/// channel that the record says the thread reads; empty, or why it cannot.
std::string LayOutSimdPayload(const SMachineRun& run, SVertexPayload& payload)
{
    const auto& record = *static_cast<const SCompilerOutputVertexShader_LoomC*>(run.output);
    const CShader& shader = *run.shader;
    if (record.dispatchStartRegister != g_cSimdDispatchStart)
        return "a vertex payload whose pushed data starts at r" + std::to_string(record.dispatchStartRegister);
    uint32_t next = LayOutConstantPairs(shader, g_cSimdDispatchStart, payload);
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
    uint32_t next = LayOutConstantPairs(shader, g_cVec4DispatchStart, payload);
    const CTestTarget target(run.family, shader.GetClient());
    if (target.Has(WORKAROUND::EVEN_PUSHED_REGISTER_COUNT) && payload.constantPairs.size() % 2 != 0)
        ++next;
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

/// The output register whose four channels carry the position, if the shader declares one.
std::optional<uint32_t> PositionOutput(const CShaderOutputDecl& outputs)
{
    for (uint32_t number = 0; outputs.GetCount() != 0 && number <= outputs.GetMaxNumber(); ++number)
    {
        if (!outputs.IsDeclared(number) || outputs.GetMask(number) != SHADER_MASK::XYZW)
            continue;
        if (std::all_of(std::begin(g_cChannels), std::end(g_cChannels),
                        [&](SHADER_CHANNEL channel) { return outputs.GetUsage(number, channel) == SHADER_USAGE::POSITION; }))
            return number;
    }
    return std::nullopt;
}

/// Whether an output has a channel that the SIMD output write puts in the vertex header.
bool HasHeaderUsage(const CShaderOutputDecl& outputs, uint32_t number)
{
    return std::any_of(std::begin(g_cChannels), std::end(g_cChannels), [&](SHADER_CHANNEL channel) {
        const SHADER_USAGE usage = outputs.GetUsage(number, channel);
        return HasChannel(outputs.GetMask(number), channel) &&
               (usage == SHADER_USAGE::POINT_SIZE || usage == SHADER_USAGE::RENDER_TARGET_ARRAY_INDEX ||
                usage == SHADER_USAGE::VIEWPORT_INDEX);
    });
}

/// The slot of the output entry that each declared output is written to, as the output writes of the two paths place them:
/// the header and the position first (on the SIMD path only when the vertex has them), the clip groups next when the shader
/// writes clip or cull distances, then the outputs in order. A Direct3D 9 position that is the last output leaves only in
/// the position slot. The SIMD path writes two slots a message, and a Direct3D 9 entry of an unlucky size has a gap after
/// its first message; the vec4 path writes its slots one after another.
std::string PlaceOutputs(const SMachineRun& run, bool isSimd, std::map<uint32_t, uint32_t>& slots)
{
    const CShader& shader = *run.shader;
    const CShaderOutputDecl* outputs = shader.GetOutputDeclarations();
    if (!outputs || outputs->GetCount() == 0)
        return {};
    const CLIENT client = shader.GetClient();
    if (client == CLIENT::OPENGL)
        return "the position rule of an OpenGL vertex, which the input state's option word decides";
    const std::optional<uint32_t> position = PositionOutput(*outputs);
    bool hasSpecial = position.has_value() || !isSimd;
    std::vector<uint32_t> declared;
    for (uint32_t number = 0; number <= outputs->GetMaxNumber(); ++number)
    {
        if (!outputs->IsDeclared(number))
            continue;
        declared.push_back(number);
        hasSpecial |= HasHeaderUsage(*outputs, number);
    }
    const bool keepsPosition = !(client == CLIENT::D3D9 && position && *position == declared.back());
    const bool hasClipGroups = shader.GetProgramData().hasClipCullOutput;
    std::vector<uint32_t> written;
    for (const uint32_t number : declared)
    {
        if (keepsPosition || number != *position)
            written.push_back(number);
    }
    if (position && !keepsPosition)
        slots[*position] = g_cPositionSlot;

    if (!isSimd)
    {
        const uint32_t first = hasClipGroups ? g_cVec4ExtendedHeaderSlots : g_cVec4HeaderSlots;
        for (uint32_t rank = 0; rank < written.size(); ++rank)
            slots[written[rank]] = first + rank;
        return {};
    }
    // What the messages carry in turn: the header, position and clip-group slots, then the outputs.
    const uint32_t leading = (hasSpecial ? g_cSlotsPerMessage : 0) + (hasClipGroups ? g_cSlotsPerMessage : 0);
    constexpr uint32_t g_cGapBytesPerOutput = 16, g_cGapPeriod = 63, g_cGapThreshold = 32;
    const auto count = static_cast<uint32_t>(written.size());
    const bool hasGap =
        client == CLIENT::D3D9 && !hasClipGroups && ((g_cGapBytesPerOutput * count - 1) & g_cGapPeriod) >= g_cGapThreshold;
    const uint32_t start = hasSpecial ? 0 : g_cSlotsPerMessage;
    for (uint32_t rank = 0; rank < count; ++rank)
    {
        const uint32_t item = leading + rank;
        const bool isAfterFirstMessage = item >= g_cSlotsPerMessage;
        slots[written[rank]] = start + item + (hasGap && isAfterFirstMessage ? g_cSlotsPerMessage : 0);
    }
    return {};
}

/// Writes the pushed constant pairs of a thread: the first constant of a pair in the low half of its register.
void DeliverConstants(const SMachineRun& run, const SVertexPayload& payload, CModelThread& thread)
{
    for (const auto& [constant, reg] : payload.constantPairs)
    {
        for (uint32_t index = 0; index < 2; ++index)
        {
            const SILValue value = Test::PushedConstantRegister(*run.shader, run.lanes.front(), constant + index);
            for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
                thread.SetDword(reg, index * g_cChannelCount + channel, value.bits[channel]);
        }
    }
}

/// The value of an input channel of a lane.
uint32_t InputChannel(const SILEnvironment& lane, uint32_t number, uint32_t channel)
{
    const auto input = lane.inputs.find(number);
    return input != lane.inputs.end() ? input->second.bits[channel] : 0;
}

/// Runs one thread of `vertices` lanes from `firstLane`, and puts the outputs that their entries hold into the result.
std::string RunThread(const SMachineRun& run, const SVertexPayload& payload, const std::map<uint32_t, uint32_t>& slots,
                      bool isSimd, uint32_t firstLane, uint32_t vertices, SMachineResult& result)
{
    CMachineModel model(run.family);
    model.LoadCode(run.kernel);
    CModelThread& thread = model.Thread();
    DeliverConstants(run, payload, thread);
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
    const uint32_t lanesPerVertex = isSimd ? 1 : g_cChannelCount;
    thread.SetDispatchMask((1u << (vertices * lanesPerVertex)) - 1);

    CEndOfThreadUnit endOfThread;
    CScratchUnit scratch;
    CUrbUnit urb;
    CSamplerUnit sampler;
    CDataPortUnit dataPort;
    BindResources(run, sampler, dataPort);
    for (IMessageUnit* unit : std::initializer_list<IMessageUnit*>{&endOfThread, &scratch, &urb, &sampler, &dataPort})
        model.AddUnit(*unit);
    const SModelRun ran = model.Run();
    if (!ran.Finished())
        return ran.message;
    // A SIMD entry is named by the handle of its lane; a vec4 one by the half of the registers that its vertex took.
    for (uint32_t vertex = 0; vertex < vertices; ++vertex)
    {
        const CUrbUnit::Entry& entry = urb.EntryOf(vertex);
        for (const auto& [number, slot] : slots)
        {
            if (const auto found = entry.find(slot); found != entry.end())
                result.lanes[firstLane + vertex].outputs[number] = SILValue{found->second};
        }
    }
    return {};
}

} // namespace

SMachineResult RunVertexThreads(const SMachineRun& run)
{
    SMachineResult result;
    result.lanes.resize(run.lanes.size());
    const bool isSimd = run.family >= RENDER_CORE_FAMILY::LOOM_C &&
                        static_cast<const SCompilerOutputVertexShader_LoomC*>(run.output)->usesSimdPath != 0;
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
    for (uint32_t first = 0; first < lanes; first += perThread)
    {
        if (std::string stop = RunThread(run, payload, slots, isSimd, first, std::min(perThread, lanes - first), result);
            !stop.empty())
        {
            result.error = std::move(stop);
            break;
        }
    }
    return result;
}

} // namespace TARN
