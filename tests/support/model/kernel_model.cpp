#include "tests/support/model/kernel_model.h"

#include "compiler/target/client.h"
#include "compiler/target/option_list.h"
#include "compiler/target/register_layout.h"
#include "il/output_decl.h"
#include "tests/support/compiler/test_target.h"
#include "tests/support/model/data_port_unit.h"
#include "tests/support/model/gateway_unit.h"
#include "tests/support/model/render_target_unit.h"
#include "tests/support/model/sampler_unit.h"
#include "tests/support/model/urb_unit.h"

#include <tarn/output_records.h>
#include <tarn/shader_input_decl.h>

#include <bit>
#include <cstring>

namespace TARN
{
namespace
{

using Test::SMachineResult;
using Test::SMachineRun;

/// The pixel thread's payload register that holds the quad positions and the pixel mask.
constexpr uint32_t g_cPixelPayloadRegister = 1;
/// Its 16-bit words: x and y of the first quad's top left pixel, then of the next quad.
constexpr uint32_t g_cQuadOriginWord = 4;
constexpr uint32_t g_cWordsPerQuad = 2;
/// Its 16-bit word with a bit for each pixel that the thread was dispatched with.
constexpr uint32_t g_cPixelMaskWord = 14;
constexpr uint32_t g_cPixelsPerQuad = 4;
constexpr uint32_t g_cPixelWidth = 8;
/// Where in a pixel its centre lies, from its top left corner.
constexpr float g_cPixelCentre = 0.5f;

/// The elements of one half of an attribute's set-up register: the slopes along the two coordinates and the constant.
enum PLANE_ELEMENT : uint32_t
{
    SLOPE_U = 0,
    SLOPE_V = 1,
    CONSTANT = 3,
};
constexpr uint32_t g_cPlaneElements = 4;

/// How far the payload lies from r0: the register after each piece, in the order in which the pixel driver places them.
struct SPixelPayload
{
    /// The registers of the coordinate pairs, one for each interpolation mode that the record names in use.
    std::vector<uint32_t> coordinates;
    /// The registers of the pixel's depth and w, when the record says that the payload carries them.
    std::optional<uint32_t> depth;
    std::optional<uint32_t> w;
    /// The pushed constant pairs: the first constant register of each pair, and its payload register.
    std::vector<std::pair<uint32_t, uint32_t>> constantPairs;
    /// By input register and pair of channels (0 for x and y, 2 for z and w).
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> attributes;
};

uint32_t Bit(SHADER_MASK mask, SHADER_CHANNEL channel)
{
    return static_cast<uint32_t>(mask) & 1u << static_cast<uint32_t>(channel);
}

/// Which channels of an input the hardware delivers without set-up: the facing, the sample index and position, and the position
/// for the clients that are not Direct3D.
bool IsDeliveredWithoutSetUp(SHADER_USAGE usage, CLIENT client)
{
    return usage == SHADER_USAGE::FRONT_FACE || usage == SHADER_USAGE::SAMPLE_INDEX || usage == SHADER_USAGE::SAMPLE_POSITION ||
           (!IsDirect3D(client) && usage == SHADER_USAGE::POSITION);
}

/// The input register whose channel carries the position, if the shader declares one.
std::optional<uint32_t> PositionInput(const CShader& shader, SHADER_CHANNEL channel)
{
    const CShaderInputDecl* inputs = shader.GetInputDeclarations();
    for (uint32_t number = 0; inputs && number < g_cReportedInputCount; ++number)
    {
        if (inputs->IsDeclared(number) && Bit(inputs->GetMask(number), channel) != 0 &&
            inputs->GetUsage(number, channel) == SHADER_USAGE::POSITION)
            return number;
    }
    return std::nullopt;
}

/// Lays out a SIMD8 pixel payload from the record and the shader; empty, or why it cannot.
std::string LayOutPixelPayload(const SMachineRun& run, SPixelPayload& payload)
{
    const auto& record = *static_cast<const SCompilerOutputPixelShader_LoomA*>(run.output);
    const CShader& shader = *run.shader;
    const CLIENT client = shader.GetClient();
    uint32_t next = g_cPixelPayloadRegister + 1;
    const SBarycentricFlags& flags = record.barycentrics;
    for (const uint32_t flag : {flags.perspectivePixel, flags.perspectiveCentroid, flags.perspectiveSample, flags.linearPixel,
                                flags.linearCentroid, flags.linearSample})
    {
        if (flag == 0)
            continue;
        payload.coordinates.push_back(next);
        next += 2;
    }
    if (record.usesPositionZ)
        payload.depth = next++;
    if (record.usesPositionW)
        payload.w = next++;
    if (record.positionXYOffset != PIXEL_POSITION_OFFSET::NONE)
        return "the pixel position offsets: the lanes of the IL give none";
    if (record.readsCoverageMask)
        return "the input coverage mask: the lanes of the IL give none";
    if (record.dispatchStartRegisters[0] != next)
        return "the payload end that the record reports (" + std::to_string(record.dispatchStartRegisters[0]) +
               ") is not where its pieces end (" + std::to_string(next) + ")";

    // The optional words that follow the end, as far as the model knows them.
    const CTestTarget target(run.family, client);
    if (record.needsSamplePositions && run.family < RENDER_CORE_FAMILY::LOOM_C)
        return "the sample positions word of the payload";
    if (IsDirect3D(client) && target.Has(WORKAROUND::CENTROID_FROM_COVERAGE) &&
        (flags.perspectiveCentroid != 0 || flags.linearCentroid != 0))
        return "the centroid coverage word of the payload";

    uint32_t pushed = 0;
    const CShaderFiniteDecl* constants = shader.GetConstantRegisterDeclarations();
    uint32_t highest = 0;
    if (constants && constants->GetCount() != 0)
    {
        highest = constants->GetMaxNumber();
        for (uint32_t first = 0; first <= highest; first += 2)
        {
            if (!constants->IsDeclared(first) && !constants->IsDeclared(first + 1))
                continue;
            payload.constantPairs.emplace_back(first, next++);
            ++pushed;
        }
    }
    if (target.Has(WORKAROUND::EVEN_PUSHED_REGISTER_COUNT) && pushed % 2 != 0)
        ++next;

    const CShaderInputDecl* inputs = shader.GetInputDeclarations();
    const bool removesUnused = shader.GetOptions().IsOn(OPTION::REMOVE_UNUSED_INPUTS);
    uint32_t position = 0;
    for (uint32_t number = 0; inputs && number < g_cReportedInputCount; ++number)
    {
        if (!inputs->IsDeclared(number))
            continue;
        const uint32_t read = record.inputChannelMasks[position++];
        const SHADER_MASK mask = inputs->GetMask(number);
        bool needsSetUp = false;
        for (const SHADER_CHANNEL channel : g_cChannels)
        {
            if (Bit(mask, channel) == 0 || IsDeliveredWithoutSetUp(inputs->GetUsage(number, channel), client))
                continue;
            needsSetUp |= !removesUnused || (read & 1u << static_cast<uint32_t>(channel)) != 0;
        }
        if (mask != SHADER_MASK::NONE && !needsSetUp)
            continue;
        for (uint32_t first = 0; first < g_cChannelCount; first += 2)
        {
            if (record.packsInputChannels && (read >> first & 3) == 0)
                continue;
            payload.attributes[{number, first}] = next++;
        }
    }
    return {};
}

/// Writes the payload of a SIMD8 pixel thread: the lanes lie in quads side by side, and every lane reads the same planes.
std::string DeliverPixelPayload(const SMachineRun& run, CModelThread& thread)
{
    if (run.width != g_cPixelWidth)
        return "the payload of a pixel thread of " + std::to_string(run.width) + " lanes";
    SPixelPayload payload;
    if (std::string refusal = LayOutPixelPayload(run, payload); !refusal.empty())
        return refusal;
    const std::span<uint8_t> payloadRegister = thread.Register(g_cPixelPayloadRegister);
    const auto setWord = [&](uint32_t word, uint32_t value) {
        const auto half = static_cast<uint16_t>(value);
        std::memcpy(payloadRegister.data() + word * sizeof(uint16_t), &half, sizeof(half));
    };
    uint32_t pixelMask = 0;
    for (uint32_t lane = 0; lane < run.lanes.size() && lane < g_cPixelWidth; ++lane)
    {
        const SILPixel& pixel = run.lanes[lane].pixel;
        pixelMask |= 1u << lane;
        if (lane % g_cPixelsPerQuad == 0)
        {
            setWord(g_cQuadOriginWord + lane / g_cPixelsPerQuad * g_cWordsPerQuad, static_cast<uint32_t>(pixel.x));
            setWord(g_cQuadOriginWord + lane / g_cPixelsPerQuad * g_cWordsPerQuad + 1, static_cast<uint32_t>(pixel.y));
        }
        // Each mode's coordinates are the screen position of the pixel's centre, where the IL interpolates its planes. With
        // one sample, which covers the pixel, the centroid and the sample lie there too.
        if (pixel.sampleCount != 1 || (pixel.coverage & 1) == 0)
            return "the coordinates of a pixel that several samples cover, or none";
        const uint32_t inQuad = lane % g_cPixelsPerQuad;
        const float x = static_cast<float>(pixel.x + static_cast<int32_t>(inQuad % 2)) + g_cPixelCentre;
        const float y = static_cast<float>(pixel.y + static_cast<int32_t>(inQuad / 2)) + g_cPixelCentre;
        for (const uint32_t coordinates : payload.coordinates)
        {
            thread.SetDword(coordinates, lane, std::bit_cast<uint32_t>(x));
            thread.SetDword(coordinates + 1, lane, std::bit_cast<uint32_t>(y));
        }
    }
    // The depth and w of the pixel are those of the position input, interpolated at its centre as the IL does.
    for (const auto& [channel, reg] : {std::pair{SHADER_CHANNEL::Z, payload.depth}, std::pair{SHADER_CHANNEL::W, payload.w}})
    {
        if (!reg)
            continue;
        const std::optional<uint32_t> input = PositionInput(*run.shader, channel);
        const auto plane = input ? run.lanes.front().pixel.planes.find(*input) : run.lanes.front().pixel.planes.end();
        if (plane == run.lanes.front().pixel.planes.end())
            return "the pixel's depth or w, for a shader without a position input that carries it";
        const uint32_t index = static_cast<uint32_t>(channel);
        for (uint32_t lane = 0; lane < run.lanes.size() && lane < g_cPixelWidth; ++lane)
        {
            const SILPixel& pixel = run.lanes[lane].pixel;
            const uint32_t inQuad = lane % g_cPixelsPerQuad;
            const float x = static_cast<float>(pixel.x + static_cast<int32_t>(inQuad % 2)) + g_cPixelCentre;
            const float y = static_cast<float>(pixel.y + static_cast<int32_t>(inQuad / 2)) + g_cPixelCentre;
            const float value = plane->second.origin.Float(index) + x * plane->second.ddx[index] + y * plane->second.ddy[index];
            thread.SetDword(*reg, lane, std::bit_cast<uint32_t>(value));
        }
    }
    setWord(g_cPixelMaskWord, pixelMask);
    thread.SetDispatchMask(pixelMask);

    const SILEnvironment& first = run.lanes.front();
    for (const auto& [constant, reg] : payload.constantPairs)
    {
        for (uint32_t index = 0; index < 2; ++index)
        {
            const SILValue value = Test::PushedConstantRegister(*run.shader, first, constant + index);
            for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
                thread.SetDword(reg, index * g_cChannelCount + channel, value.bits[channel]);
        }
    }
    for (const auto& [key, reg] : payload.attributes)
    {
        const auto [number, pair] = key;
        const auto plane = first.pixel.planes.find(number);
        const auto flat = first.inputs.find(number);
        for (uint32_t half = 0; half < 2; ++half)
        {
            const uint32_t channel = pair + half;
            const uint32_t base = half * g_cPlaneElements;
            if (plane != first.pixel.planes.end())
            {
                thread.SetDword(reg, base + SLOPE_U, std::bit_cast<uint32_t>(plane->second.ddx[channel]));
                thread.SetDword(reg, base + SLOPE_V, std::bit_cast<uint32_t>(plane->second.ddy[channel]));
                thread.SetDword(reg, base + CONSTANT, plane->second.origin.bits[channel]);
            }
            else if (flat != first.inputs.end())
            {
                thread.SetDword(reg, base + CONSTANT, flat->second.bits[channel]);
            }
        }
    }
    return {};
}

/// The output register that the shader declares for its depth, if any.
std::optional<uint32_t> DepthOutput(const CShader& shader)
{
    const CShaderOutputDecl* outputs = shader.GetOutputDeclarations();
    for (uint32_t number = 0; outputs && outputs->GetCount() != 0 && number <= outputs->GetMaxNumber(); ++number)
    {
        if (!outputs->IsDeclared(number))
            continue;
        const SHADER_USAGE usage = outputs->GetUsage(number, SHADER_CHANNEL::X);
        if (usage == SHADER_USAGE::DEPTH || usage == SHADER_USAGE::DEPTH_GREATER_EQUAL || usage == SHADER_USAGE::DEPTH_LESS_EQUAL)
            return number;
    }
    return std::nullopt;
}

/// What the render-target writes left, as the outputs of the IL: render target n is output register n, and the depth that
/// the writes carry is the x of the shader's depth output. A pixel that no write reached is one that the kernel discarded.
void CollectPixelResults(const CRenderTargetUnit& renderTargets, const CShader& shader, bool hasDepth, SMachineResult& result)
{
    bool hasWrites = false;
    const std::optional<uint32_t> depthOutput = hasDepth ? DepthOutput(shader) : std::nullopt;
    for (const auto& [index, capture] : renderTargets.Captures())
    {
        hasWrites |= capture.writes != 0;
        for (size_t lane = 0; lane < result.lanes.size() && lane < g_cModelPixels; ++lane)
        {
            const SRenderTargetPixel& pixel = capture.pixels[lane];
            if (!pixel.isWritten)
                continue;
            result.lanes[lane].outputs[index] = SILValue{pixel.color};
            if (depthOutput)
                result.lanes[lane].outputs[*depthOutput] = SILValue::Bits(pixel.depth, 0, 0, 0);
        }
    }
    for (SILResult& lane : result.lanes)
        lane.isDiscarded = hasWrites && lane.outputs.empty();
}

/// The binding-table layout that the compiles of the kernel check are given.
const SStageBindingTableLayout& StageLayout(SHADER_TYPE stage)
{
    static const SBindingTableLayout layout = MakeBindingTableLayout();
    return layout.stages[static_cast<uint32_t>(stage)];
}

/// The sampler's form of a texture of the IL: one that the sampler of the model reads, or nothing.
std::optional<SModelTexture> ModelTexture(const SILSurface& surface)
{
    const bool isPlain = surface.type == SHADER_RESOURCE_TYPE::TEXTURE_1D || surface.type == SHADER_RESOURCE_TYPE::TEXTURE_2D ||
                         surface.type == SHADER_RESOURCE_TYPE::TEXTURE_3D;
    // The layers of an array are the slices of the sampler's texture; with one level both hold them one after the other.
    const bool isArray = surface.type == SHADER_RESOURCE_TYPE::TEXTURE_2D_ARRAY && surface.levels == 1;
    if ((!isPlain && !isArray) || (isPlain && surface.layers != 1) || surface.samples != 1 || surface.texels.empty())
        return std::nullopt;
    // Both hold a level's texels by z, then y, then x, and the levels from the largest.
    SModelTexture texture{.width = surface.width,
                          .height = surface.height,
                          .depth = isArray ? surface.layers : surface.depth,
                          .levels = surface.levels,
                          .isArray = isArray,
                          .texels = {}};
    for (const SILValue& texel : surface.texels)
        texture.texels.push_back(texel.bits);
    return texture;
}

/// The sampler state of the IL as the sampler of the model knows it, or nothing: one address mode for every axis, no
/// comparison.
std::optional<SSamplerState> ModelSampler(const SILSampler& sampler)
{
    const SIL_ADDRESS_MODE mode = sampler.address[0];
    if (sampler.comparison != SIL_COMPARISON::NEVER || sampler.address[1] != mode || sampler.address[2] != mode ||
        (mode != SIL_ADDRESS_MODE::CLAMP && mode != SIL_ADDRESS_MODE::WRAP))
        return std::nullopt;
    return SSamplerState{.filter = sampler.filter == SIL_FILTER::POINT ? TEXTURE_FILTER::POINT : TEXTURE_FILTER::LINEAR,
                         .address = mode == SIL_ADDRESS_MODE::CLAMP ? TEXTURE_ADDRESS::CLAMP : TEXTURE_ADDRESS::WRAP};
}

/// The binding-table index of a buffer of words: a resource or a view of the first space, by its register.
std::optional<uint32_t> WordsIndex(const SStageBindingTableLayout& layout, const SILBinding& binding, const SILSurface& surface)
{
    if (binding.space != 0 || surface.words.empty())
        return std::nullopt;
    if (binding.type == IL_REGISTER_TYPE::RESOURCE && binding.number < layout.resources.Count())
        return layout.resources.first + binding.number;
    if (binding.type == IL_REGISTER_TYPE::UAV && binding.number < layout.views.Count())
        return layout.views.first + binding.number;
    return std::nullopt;
}

/// Puts the lanes' textures, buffers, samplers and constant buffers where the binding table says: textures, buffers and
/// samplers of the first space by their register, constant buffers by their number. What the units cannot hold stays out, so
/// that a message to it stops the run with its binding-table index.
void BindResources(const SMachineRun& run, CSamplerUnit& sampler, CDataPortUnit& dataPort)
{
    const SStageBindingTableLayout& layout = StageLayout(run.stage);
    const SILEnvironment& first = run.lanes.front();
    for (const auto& [binding, surface] : first.surfaces)
    {
        if (const std::optional<uint32_t> index = WordsIndex(layout, binding, surface))
        {
            dataPort.SetDwords(*index, 0, surface.words);
            if (surface.stride != 0)
                dataPort.SetStructureStride(*index, surface.stride);
            continue;
        }
        if (binding.type != IL_REGISTER_TYPE::RESOURCE || binding.space != 0 || binding.number >= layout.resources.Count())
            continue;
        if (std::optional<SModelTexture> texture = ModelTexture(surface))
            sampler.SetTexture(layout.resources.first + binding.number, std::move(*texture));
    }
    for (const auto& [binding, state] : first.samplers)
    {
        const std::optional<SSamplerState> modelState = ModelSampler(state);
        if (binding.space == 0 && modelState)
            sampler.SetSampler(binding.number, *modelState);
    }
    for (const auto& [number, rows] : first.constantBuffers)
    {
        if (number >= layout.constantBufferCount)
            continue;
        std::vector<uint32_t> words;
        for (const SILValue& row : rows)
            words.insert(words.end(), row.bits.begin(), row.bits.end());
        dataPort.SetDwords(layout.constantBuffers.first + number, 0, words);
    }
}

/// The group-id dwords of a compute thread's header, for x, y and z.
constexpr uint32_t g_cHeaderGroupIdDwords[] = {1, 6, 7};

/// Runs the threads of one compute thread group. Each thread gets the header with the group's id and its block of the
/// record's per-thread payload, the local ids of its lanes; the group shares its memory and its barrier. The views of the
/// group hold words; what they hold at the end is each lane's result.
SMachineResult RunComputeGroup(const SMachineRun& run)
{
    const auto& record = *static_cast<const SCompilerOutputComputeShader_LoomA*>(run.output);
    SMachineResult result;
    result.lanes.resize(run.lanes.size());
    const uint32_t width = 8u << static_cast<uint32_t>(record.simdSize);
    const auto threads = static_cast<uint32_t>((run.lanes.size() + width - 1) / width);
    const uint32_t registerBytes = g_cModelRegisterSize;
    if (record.constantLength != 0)
    {
        result.error = "not delivered: the cross-thread constants of the compute payload, whose layout the record does not give";
        return result;
    }
    if (record.threadsPerGroup != threads)
    {
        result.error = "not delivered: the record's " + std::to_string(record.threadsPerGroup) + " threads for " +
                       std::to_string(run.lanes.size()) + " lanes";
        return result;
    }
    const uint64_t perThreadBytes = uint64_t{record.perThreadPayloadLength} * registerBytes;
    if (perThreadBytes * threads > record.threadPayloadSize || (perThreadBytes != 0 && !record.threadPayload))
    {
        result.error = "not delivered: the per-thread payload is shorter than its threads";
        return result;
    }

    CThreadGroupModel group(run.family, threads, record.sharedMemorySize);
    group.LoadCode(run.kernel);
    const auto* payload = static_cast<const uint8_t*>(record.threadPayload);
    const SILComputeGroup& shape = run.lanes.front().group;
    for (uint32_t index = 0; index < threads; ++index)
    {
        CModelThread& thread = group.Thread(index);
        for (uint32_t axis = 0; axis < 3; ++axis)
            thread.SetDword(0, g_cHeaderGroupIdDwords[axis], shape.id[axis]);
        for (uint32_t reg = 0; reg < record.perThreadPayloadLength; ++reg)
            std::memcpy(thread.Register(1 + reg).data(), payload + (index * perThreadBytes + reg * registerBytes), registerBytes);
        const uint32_t lanes = std::min<uint32_t>(width, static_cast<uint32_t>(run.lanes.size()) - index * width);
        thread.SetDispatchMask(lanes >= 32 ? ~0u : (1u << lanes) - 1);
    }

    CEndOfThreadUnit endOfThread;
    CScratchUnit scratch;
    CGatewayUnit gateway;
    CSamplerUnit sampler;
    CDataPortUnit dataPort;
    BindResources(run, sampler, dataPort);
    const SStageBindingTableLayout& layout = StageLayout(run.stage);
    dataPort.SetSharedMemoryIndex(layout.sharedMemoryIndex);
    for (IMessageUnit* unit : std::initializer_list<IMessageUnit*>{&endOfThread, &scratch, &gateway, &sampler, &dataPort})
        group.AddUnit(*unit);
    const SModelRun ran = group.Run();
    if (!ran.Finished())
    {
        result.error = ran.message;
        return result;
    }
    // Every view of words, as the group left it.
    for (const auto& [binding, surface] : run.lanes.front().surfaces)
    {
        const std::optional<uint32_t> index = WordsIndex(layout, binding, surface);
        if (binding.type != IL_REGISTER_TYPE::UAV || !index)
            continue;
        SILSurface left = surface;
        for (uint32_t word = 0; word < left.words.size(); ++word)
            left.words[word] = dataPort.Dword(*index, word * sizeof(uint32_t));
        for (SILResult& lane : result.lanes)
            lane.surfaces[binding] = left;
    }
    return result;
}

// ---- Vertex threads

/// The vertex thread's payload register that holds the handles of the lanes' output entries, one dword each.
constexpr uint32_t g_cVertexHandleRegister = 1;
/// Where the pushed data of a vertex thread starts: after the header and the handles.
constexpr uint32_t g_cVertexDispatchStart = 2;
/// Channels that one register of the record's input read length delivers.
constexpr uint32_t g_cChannelsPerReadRegister = 8;
/// The slot of an output entry that holds the position, after the vertex header's.
constexpr uint32_t g_cPositionSlot = 1;
constexpr uint32_t g_cSlotsPerMessage = 2;

/// Where the payload of an 8-lane vertex thread puts its pushed constants and input channels.
struct SVertexPayload
{
    std::vector<std::pair<uint32_t, uint32_t>> constantPairs;
    /// By input register and channel.
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> channels;
};

/// Lays out the payload of an 8-lane vertex thread from the record and the shader, in the driver's order: the header, the
/// output handles, the pushed constant pairs, then one register for each input channel that the thread is given; empty, or
/// why it cannot.
std::string LayOutVertexPayload(const SMachineRun& run, SVertexPayload& payload)
{
    const auto& record = *static_cast<const SCompilerOutputVertexShader_LoomC*>(run.output);
    const CShader& shader = *run.shader;
    const SVertexShaderInputState& state = run.state->vertex;
    if (state.clipPlaneMask != 0 || state.offsetsVertexId || state.transformsPosition || state.transformsClipVertex)
        return "the user clip planes, vertex-id base or matrices of the vertex payload";
    if (shader.GetBindingInfo().HasRegisterLayout() && shader.GetBindingInfo().registerLayout->Settings().pushesInlineData)
        return "the client's inline constants of the vertex payload";
    if (record.dispatchStartRegister != g_cVertexDispatchStart)
        return "a vertex payload whose pushed data starts at r" + std::to_string(record.dispatchStartRegister);
    uint32_t next = g_cVertexDispatchStart;
    const CShaderFiniteDecl* constants = shader.GetConstantRegisterDeclarations();
    for (uint32_t first = 0; constants && constants->GetCount() != 0 && first <= constants->GetMaxNumber(); first += 2)
    {
        if (constants->IsDeclared(first) || constants->IsDeclared(first + 1))
            payload.constantPairs.emplace_back(first, next++);
    }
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
            payload.channels[{number, channel}] = next++;
            ++channels;
        }
    }
    if (channels != 0 && record.inputReadLength != (channels + g_cChannelsPerReadRegister - 1) / g_cChannelsPerReadRegister)
        return "the input read length that the record reports (" + std::to_string(record.inputReadLength) +
               ") for the payload's " + std::to_string(channels) + " input channels";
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

/// Whether an output channel has a usage that the output write puts in the vertex header.
bool HasHeaderUsage(const CShaderOutputDecl& outputs, uint32_t number)
{
    return std::any_of(std::begin(g_cChannels), std::end(g_cChannels), [&](SHADER_CHANNEL channel) {
        const SHADER_USAGE usage = outputs.GetUsage(number, channel);
        return Bit(outputs.GetMask(number), channel) != 0 &&
               (usage == SHADER_USAGE::POINT_SIZE || usage == SHADER_USAGE::RENDER_TARGET_ARRAY_INDEX ||
                usage == SHADER_USAGE::VIEWPORT_INDEX);
    });
}

/// The slot of the output entry that each declared output of an 8-lane vertex thread is written to, as its output write
/// places them: two slots a message, the header and the position first when the vertex has them, the clip groups next when
/// the shader writes clip or cull distances, then the outputs in order; a Direct3D 9 position that is the last output
/// leaves only in the position slot, and a Direct3D 9 entry of an unlucky size has a gap after its first message.
std::string PlaceVertexOutputs(const SMachineRun& run, std::map<uint32_t, uint32_t>& slots)
{
    const CShader& shader = *run.shader;
    const CShaderOutputDecl* outputs = shader.GetOutputDeclarations();
    if (!outputs || outputs->GetCount() == 0)
        return {};
    const CLIENT client = shader.GetClient();
    if (client == CLIENT::OPENGL)
        return "the position rule of an OpenGL vertex, which the input state's option word decides";
    const std::optional<uint32_t> position = PositionOutput(*outputs);
    bool hasSpecial = position.has_value();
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

    // What each message carries in turn: -1 for the header, -2 for the position, -3 for a clip group, else an output.
    std::vector<int64_t> queue;
    if (hasSpecial)
        queue.insert(queue.end(), {-1, -2});
    if (hasClipGroups)
        queue.insert(queue.end(), {-3, -3});
    for (const uint32_t number : declared)
    {
        if (keepsPosition || number != *position)
            queue.push_back(number);
    }
    const uint32_t written = static_cast<uint32_t>(declared.size()) - (keepsPosition ? 0 : 1);
    constexpr uint32_t g_cGapBytesPerOutput = 16, g_cGapPeriod = 63, g_cGapThreshold = 32;
    const bool hasGap =
        client == CLIENT::D3D9 && !hasClipGroups && ((g_cGapBytesPerOutput * written - 1) & g_cGapPeriod) >= g_cGapThreshold;
    uint32_t offset = hasSpecial ? 0 : g_cSlotsPerMessage;
    for (size_t item = 0; item < queue.size(); ++item)
    {
        const uint32_t slot = offset + static_cast<uint32_t>(item % g_cSlotsPerMessage);
        if (queue[item] >= 0)
            slots[static_cast<uint32_t>(queue[item])] = slot;
        if (item % g_cSlotsPerMessage == g_cSlotsPerMessage - 1 || item + 1 == queue.size())
        {
            offset += g_cSlotsPerMessage;
            if (hasGap && item < g_cSlotsPerMessage)
                offset += g_cSlotsPerMessage;
        }
    }
    if (position && !keepsPosition)
        slots[*position] = g_cPositionSlot;
    return {};
}

/// Runs an 8-lane vertex thread: lane n is vertex n, whose entry has the handle n; its outputs are the slots that the
/// output write gives them.
SMachineResult RunVertexThread(const SMachineRun& run)
{
    SMachineResult result;
    result.lanes.resize(run.lanes.size());
    const auto& record = *static_cast<const SCompilerOutputVertexShader_LoomC*>(run.output);
    if (run.width != g_cPixelWidth || run.lanes.size() > g_cPixelWidth)
    {
        result.error = "not delivered: the payload of a vertex thread of " + std::to_string(run.width) + " lanes";
        return result;
    }
    if (run.family < RENDER_CORE_FAMILY::LOOM_C || record.usesSimdPath == 0)
    {
        result.error = "not delivered: the payload of a vertex thread of the vec4 path";
        return result;
    }
    SVertexPayload payload;
    std::map<uint32_t, uint32_t> slots;
    std::string refusal = LayOutVertexPayload(run, payload);
    if (refusal.empty())
        refusal = PlaceVertexOutputs(run, slots);
    if (!refusal.empty())
    {
        result.error = "not delivered: " + refusal;
        return result;
    }

    CMachineModel model(run.family);
    model.LoadCode(run.kernel);
    CModelThread& thread = model.Thread();
    const SILEnvironment& first = run.lanes.front();
    for (const auto& [constant, reg] : payload.constantPairs)
    {
        for (uint32_t index = 0; index < 2; ++index)
        {
            const SILValue value = Test::PushedConstantRegister(*run.shader, first, constant + index);
            for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
                thread.SetDword(reg, index * g_cChannelCount + channel, value.bits[channel]);
        }
    }
    const auto lanes = static_cast<uint32_t>(run.lanes.size());
    for (uint32_t lane = 0; lane < lanes; ++lane)
    {
        thread.SetDword(g_cVertexHandleRegister, lane, lane);
        for (const auto& [key, reg] : payload.channels)
        {
            const auto input = run.lanes[lane].inputs.find(key.first);
            thread.SetDword(reg, lane, input != run.lanes[lane].inputs.end() ? input->second.bits[key.second] : 0);
        }
    }
    thread.SetDispatchMask((1u << lanes) - 1);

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
    {
        result.error = ran.message;
        return result;
    }
    for (uint32_t lane = 0; lane < lanes; ++lane)
    {
        const CUrbUnit::Entry& entry = urb.EntryOf(lane);
        for (const auto& [number, slot] : slots)
        {
            if (const auto found = entry.find(slot); found != entry.end())
                result.lanes[lane].outputs[number] = SILValue{found->second};
        }
    }
    return result;
}

} // namespace

SMachineResult CKernelModel::Run(const SMachineRun& run)
{
    SMachineResult result;
    result.lanes.resize(run.lanes.size());
    if (!run.output || !run.shader || !run.state || run.lanes.empty())
    {
        result.error = "the run names no compile record, shader or lanes";
        return result;
    }
    if (run.stage == SHADER_TYPE::COMPUTE)
        return RunComputeGroup(run);
    if (run.stage == SHADER_TYPE::VERTEX)
        return RunVertexThread(run);
    if (run.stage != SHADER_TYPE::PIXEL)
    {
        result.error = "the payload of a kernel of this stage is not laid out by the model";
        return result;
    }
    CMachineModel model(run.family);
    model.LoadCode(run.kernel);
    if (std::string refusal = DeliverPixelPayload(run, model.Thread()); !refusal.empty())
    {
        result.error = "not delivered: " + refusal;
        return result;
    }
    CEndOfThreadUnit endOfThread;
    CScratchUnit scratch;
    // A kernel that computes depth sends it with every write.
    const auto& record = *static_cast<const SCompilerOutputPixelShader_LoomA*>(run.output);
    const bool hasDepth = record.computedDepth != PIXEL_COMPUTED_DEPTH::NONE;
    CRenderTargetUnit renderTargets(SPixelOutputState{.hasDepth = hasDepth});
    model.AddUnit(endOfThread);
    model.AddUnit(scratch);
    model.AddUnit(renderTargets);
    CSamplerUnit sampler;
    CDataPortUnit dataPort;
    BindResources(run, sampler, dataPort);
    model.AddUnit(sampler);
    model.AddUnit(dataPort);
    const SModelRun ran = model.Run();
    if (!ran.Finished())
    {
        result.error = ran.message;
        return result;
    }
    CollectPixelResults(renderTargets, *run.shader, hasDepth, result);
    return result;
}

} // namespace TARN
