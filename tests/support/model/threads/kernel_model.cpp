#include "tests/support/model/threads/kernel_model.h"

#include "compiler/shader/stages/pixel_shader.h"
#include "compiler/target/client.h"
#include "compiler/target/option_list.h"
#include "compiler/target/register_layout.h"
#include "il/output_decl.h"
#include "ir/lowering/sample_positions.h"
#include "tests/support/compiler/test_target.h"
#include "tests/support/kernel/kernel_programs.h"
#include "tests/support/model/data_port/data_port_unit.h"
#include "tests/support/model/messages/gateway_unit.h"
#include "tests/support/model/messages/interpolator_unit.h"
#include "tests/support/model/messages/render_target_unit.h"
#include "tests/support/model/messages/sampler_unit.h"
#include "tests/support/model/threads/client_payload.h"
#include "tests/support/model/threads/kernel_resources.h"
#include "tests/support/model/threads/opencl_payload.h"
#include "tests/support/model/threads/urb_threads.h"

#include <tarn/output_records.h>
#include <tarn/shader_input_decl.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>

namespace TARN
{
namespace
{

using Test::SMachineResult;
using Test::SMachineRun;

/// The pixel thread's header register, and its 16-bit word whose sign bit marks the primitive back-facing.
constexpr uint32_t g_cPixelHeaderRegister = 0;
constexpr uint32_t g_cFacingWord = 0;
constexpr uint16_t g_cBackFacingBit = 0x8000;
/// The pixel thread's payload register that holds the quad positions and the pixel mask.
constexpr uint32_t g_cPixelPayloadRegister = 1;
/// Its 16-bit words: x and y of the first quad's top left pixel, then those of each next quad, two quads to a half.
constexpr uint32_t g_cQuadOriginWord = 4;
constexpr uint32_t g_cWordsPerQuad = 2;
/// Its 16-bit word with a bit for each pixel that the thread was dispatched with, four bits a quad, for up to sixteen lanes.
constexpr uint32_t g_cPixelMaskWord = 14;
constexpr uint32_t g_cPixelsPerQuad = 4;
/// From LoomC on, its 16-bit word that names the sample at which each quad runs, four bits a quad from the lowest.
constexpr uint32_t g_cQuadSamplesWord = 0;
constexpr uint32_t g_cQuadSampleBits = 4;
/// The lanes of one half of a pixel thread: a register holds one 32-bit value of each of them. A thread of eight lanes is
/// one half, one of sixteen two.
constexpr uint32_t g_cPixelHalfLanes = 8;
constexpr uint32_t g_cWidestPixelThread = 16;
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
    /// The registers of one value per lane: one for a thread of eight lanes, two for one of sixteen.
    uint32_t rows = 1;
    /// The coordinates of one interpolation mode: its first register, and whether the mode interpolates at the lane's
    /// sample rather than at the pixel's centre or centroid.
    struct SCoordinates
    {
        uint32_t first = 0;
        bool isAtSample = false;
    };
    /// The coordinates of each interpolation mode that the record names in use. Each half of the thread has a pair of
    /// registers, the first coordinate of its lanes and then the second; the pairs of the halves follow each other.
    std::vector<SCoordinates> coordinates;
    /// The first registers of the pixel's depth and w, when the record says that the payload carries them, a dword for
    /// each lane.
    std::optional<uint32_t> depth;
    std::optional<uint32_t> w;
    /// The first register of the input coverage mask, a dword for each lane, when the shader reads it from the payload.
    std::optional<uint32_t> coverage;
    /// The words of one register each that follow the payload end: the sample table from which the kernel works out each
    /// lane's sample and its position, the fog parameters, the OpenGL client's input word, the word from which a LoomA
    /// kernel repairs its centroid coordinates, the OpenGL alpha bound, the LoomA coverage word with a bit for each lane
    /// whose pixel the primitive covers, the centroid coverage word, and the OpenGL blend state.
    std::optional<uint32_t> samplePositions;
    std::optional<uint32_t> fogParameters;
    std::optional<uint32_t> clientInput;
    std::optional<uint32_t> centroidRepair;
    std::optional<uint32_t> alphaBound;
    std::optional<uint32_t> coverageWord;
    std::optional<uint32_t> centroidCoverage;
    std::optional<uint32_t> blendState;
    /// The pushed constant pairs: the first constant register of each pair, and its payload register.
    std::vector<std::pair<uint32_t, uint32_t>> constantPairs;
    /// What a Direct3D 12 register layout adds behind the pushed constants.
    SClientPayload client;
    /// By input register and pair of channels (0 for x and y, 2 for z and w).
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> attributes;
    /// The register after the last of the payload.
    uint32_t end = 0;
};

uint32_t Bit(SHADER_MASK mask, SHADER_CHANNEL channel)
{
    return static_cast<uint32_t>(mask) & 1u << static_cast<uint32_t>(channel);
}

/// Which channels of an input the hardware delivers without set-up: the facing, the sample index and position, and the position
/// for every client but Direct3D 10 and later (a Direct3D 9 position comes from the thread's header like an OpenGL one).
bool IsDeliveredWithoutSetUp(SHADER_USAGE usage, CLIENT client)
{
    return usage == SHADER_USAGE::FRONT_FACE || usage == SHADER_USAGE::SAMPLE_INDEX || usage == SHADER_USAGE::SAMPLE_POSITION ||
           (!IsD3D10OrLater(client) && usage == SHADER_USAGE::POSITION);
}

/// The input register whose channel carries the usage, if the shader declares one, or else if the front end declared one that
/// the compile took out.
std::optional<uint32_t> DeclaredInput(const SMachineRun& run, SHADER_USAGE usage, SHADER_CHANNEL channel)
{
    const CShaderInputDecl* inputs = run.shader->GetInputDeclarations();
    for (uint32_t number = 0; inputs && number < g_cReportedInputCount; ++number)
    {
        if (inputs->IsDeclared(number) && Bit(inputs->GetMask(number), channel) != 0 &&
            inputs->GetUsage(number, channel) == usage)
            return number;
    }
    for (const auto& [key, given] : run.givenInputUsages)
    {
        if (key.second == channel && given == usage)
            return key.first;
    }
    return std::nullopt;
}

/// Lays out the payload of a pixel thread of eight or sixteen lanes from the record and the shader; empty, or why it cannot.
std::string LayOutPixelPayload(const SMachineRun& run, SPixelPayload& payload)
{
    const auto& record = *static_cast<const SCompilerOutputPixelShader_LoomA*>(run.output);
    const CShader& shader = *run.shader;
    const CLIENT client = shader.GetClient();
    const uint32_t rows = payload.rows;
    uint32_t next = g_cPixelPayloadRegister + 1;
    const SBarycentricFlags& flags = record.barycentrics;
    for (const auto& [flag, isAtSample] : {std::pair{flags.perspectivePixel, false}, std::pair{flags.perspectiveCentroid, false},
                                           std::pair{flags.perspectiveSample, true}, std::pair{flags.linearPixel, false},
                                           std::pair{flags.linearCentroid, false}, std::pair{flags.linearSample, true}})
    {
        if (flag == 0)
            continue;
        payload.coordinates.push_back({next, isAtSample});
        next += 2 * rows;
    }
    const auto take = [&](std::optional<uint32_t>& piece) {
        piece = next;
        next += rows;
    };
    if (record.usesPositionZ)
        take(payload.depth);
    if (record.usesPositionW)
        take(payload.w);
    if (record.positionXYOffset != PIXEL_POSITION_OFFSET::NONE)
        return "the pixel position offsets: the lanes of the IL give none";
    if (record.readsCoverageMask)
        take(payload.coverage);
    // The record gives the payload end of each width: eight lanes, then sixteen.
    const uint32_t end = record.dispatchStartRegisters[rows - 1];
    if (end != next)
        return "the payload end that the record reports (" + std::to_string(end) + ") is not where its pieces end (" +
               std::to_string(next) + ")";

    // The optional words that follow the end, in the driver's order.
    const CTestTarget target(run.family, client);
    const bool isLoomA = run.family == RENDER_CORE_FAMILY::LOOM_A;
    const bool hasCentroidModes = flags.perspectiveCentroid != 0 || flags.linearCentroid != 0;
    const auto takeWord = [&](std::optional<uint32_t>& word, bool isPlaced) {
        if (isPlaced)
            word = next++;
    };
    const auto& pixelShader = static_cast<const CPixelShader&>(shader);
    const SPixelShaderData& data = pixelShader.GetPixelData();
    const SPixelShaderInputState& state = run.state->pixel;
    const bool isOpenGl = client == CLIENT::OPENGL;
    const uint32_t wordsStart = next;
    // Where the client's data is pushed, its regions hold the sample positions and the centroid coverage in their place.
    const bool pushesClientData = PushesClientData(run);
    takeWord(payload.samplePositions,
             record.needsSamplePositions && run.family < RENDER_CORE_FAMILY::LOOM_C && !pushesClientData);
    takeWord(payload.fogParameters, client != CLIENT::D3D9 && state.fog.isEnabled != 0);
    takeWord(payload.clientInput, isOpenGl && data.declaresPosition);
    // The centroid repair and the centroid coverage are words of Direct3D 10 and later: a Direct3D 9 shader gets neither.
    takeWord(payload.centroidRepair, IsD3D10OrLater(client) && record.usesCentroidWithPerSample != 0);
    takeWord(payload.alphaBound,
             isOpenGl && target.Has(WORKAROUND::CLAMP_SOURCE_ALPHA) && pixelShader.GetRenderTargetCount() > 1);
    takeWord(payload.coverageWord, record.readsCoverageMask && isLoomA);
    takeWord(payload.centroidCoverage,
             IsD3D10OrLater(client) && target.Has(WORKAROUND::CENTROID_FROM_COVERAGE) && !pushesClientData && hasCentroidModes);
    takeWord(payload.blendState, isOpenGl && state.preparesOutputs != 0 && state.omitsPreparationPayload == 0);

    // The pad register evens the count of the optional words and the pushed constants together.
    uint32_t pushed = next - wordsStart;
    for (const uint32_t first : Test::PushedConstantPairs(shader))
    {
        payload.constantPairs.emplace_back(first, next++);
        ++pushed;
    }
    // The client's data follows the pushed constants, and the pad register follows both.
    if (std::string refusal = LayOutClientPayload(run, next, payload.client); !refusal.empty())
        return refusal;
    if (pushesClientData)
    {
        payload.samplePositions = payload.client.samplePositions;
        payload.centroidCoverage = payload.client.centroidCoverage;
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
        // A pixel record names every channel of a declared input unless the compile packed them, and then only the
        // channels whose pairs it placed: a pair that it names none of gets no set-up. (The flag beside the masks is the
        // vertex fetch's and stays clear here.)
        for (uint32_t first = 0; first < g_cChannelCount; first += 2)
        {
            if ((read >> first & 3) == 0)
                continue;
            payload.attributes[{number, first}] = next++;
        }
    }
    payload.end = next;
    return {};
}

/// Whether the screen's y runs the other way from the shader's: the pipeline's flip and the shader's own disagree. The model
/// then mirrors the screen about its top edge, where y is 0, so that a place and the planes there turn round exactly.
bool FlipsY(const SMachineRun& run)
{
    const bool isInverted = static_cast<const CPixelShader*>(run.shader)->GetPixelData().isYPositionInverted;
    return run.state && (run.state->pixel.invertsY != 0) != isInverted;
}

/// The factor of a plane's slope along y on the screen.
float ScreenSlopeY(const SMachineRun& run)
{
    return FlipsY(run) ? -1.0f : 1.0f;
}

/// The screen position of the centre of a lane's pixel: the lanes lie in quads side by side.
std::array<float, 2> LaneCentre(const SMachineRun& run, uint32_t lane)
{
    const SILPixel& pixel = run.lanes[lane].pixel;
    const uint32_t inQuad = lane % g_cPixelsPerQuad;
    return {static_cast<float>(pixel.x + static_cast<int32_t>(inQuad % 2)) + g_cPixelCentre,
            ScreenSlopeY(run) * (static_cast<float>(pixel.y + static_cast<int32_t>(inQuad / 2)) + g_cPixelCentre)};
}

/// Where in a pixel the samples of the standard patterns lie, in the unsigned sixteenths from its top left corner that
/// the payload's sample table holds.
constexpr int32_t g_cSixteenthsToCentre = 8;
/// The sample table: from byte 1 on, the steps from sample to sample of the thread's quads, then a nibble for each sample's
/// x and one for its y.
constexpr uint32_t g_cSampleTableQuadBytes = 1;
constexpr uint32_t g_cSampleTableX = 2;
constexpr uint32_t g_cSampleTableY = 3;
constexpr uint32_t g_cNibbleBits = 4;
constexpr uint32_t g_cNibblesPerDword = 8;

/// Writes the words of one register each. Every lane of the model's threads is one sample of its pixel, the same for the
/// lanes of a quad, and their contents are those of such pixels: the header and the table give each quad its sample, the
/// table holds the standard pattern of the sample count, no
/// lane's centroid needs repair, and the coverage words have the bit of every lane whose pixel is
/// covered. What else the hardware puts in the repair and the centroid coverage words the kernel does not read. The fog
/// parameters, the client's input word, the alpha bound and the blend state come from state that the run does not model:
/// their registers hold unknown values.
std::string DeliverSingleWords(const SMachineRun& run, const SPixelPayload& payload, CModelThread& thread)
{
    for (const std::optional<uint32_t>& word :
         {payload.fogParameters, payload.clientInput, payload.alphaBound, payload.blendState})
    {
        if (word && !thread.MarkUnknown(thread.Register(*word).data(), g_cModelRegisterSize, true))
            return "an unknown payload word in register " + std::to_string(*word);
    }
    const uint32_t lanes = std::min<uint32_t>(run.width, static_cast<uint32_t>(run.lanes.size()));
    if (payload.samplePositions)
    {
        const uint32_t sampleCount = run.lanes.front().pixel.sampleCount;
        uint32_t x = 0;
        uint32_t y = 0;
        for (uint32_t sample = 0; sample < sampleCount && sample < g_cNibblesPerDword; ++sample)
        {
            const auto nibble = [&](std::span<const uint32_t, 4> positions) {
                return static_cast<uint32_t>(g_cSixteenthsToCentre + GetSamplePosition(positions, sampleCount, sample)) & 0xFu;
            };
            x |= nibble(g_cSamplePositionsX) << g_cNibbleBits * sample;
            y |= nibble(g_cSamplePositionsY) << g_cNibbleBits * sample;
        }
        thread.SetDword(*payload.samplePositions, g_cSampleTableX, x);
        thread.SetDword(*payload.samplePositions, g_cSampleTableY, y);
        // The header names the first quad's sample, which the model keeps at 0. The second quad's is the first's plus the
        // table's first byte; the third's the second's plus that byte again, and the fourth's the second's plus the next.
        const auto quadSample = [&](uint32_t quad) {
            const uint32_t lane = std::min(quad, lanes / g_cPixelsPerQuad - 1) * g_cPixelsPerQuad;
            return run.lanes[lane].pixel.sampleIndex;
        };
        const uint32_t second = quadSample(1) - quadSample(0);
        const uint32_t fourth = quadSample(3) - quadSample(1);
        if (quadSample(0) != 0 || (lanes > 2 * g_cPixelsPerQuad && quadSample(2) != quadSample(1) + second))
            return "the samples of a thread's quads that the header and the sample table cannot give";
        const std::span<uint8_t> table = thread.Register(*payload.samplePositions);
        table[g_cSampleTableQuadBytes] = static_cast<uint8_t>(second);
        table[g_cSampleTableQuadBytes + 1] = static_cast<uint8_t>(fourth);
    }
    uint32_t covered = 0;
    for (uint32_t lane = 0; lane < lanes; ++lane)
        covered |= (run.lanes[lane].pixel.coverage & 1u) << lane;
    for (const std::optional<uint32_t>& word : {payload.coverageWord, payload.centroidCoverage})
        if (word)
            thread.SetDword(*word, 0, covered);
    return {};
}

/// Writes the payload of a pixel thread of eight or sixteen lanes, where every lane reads the same planes, and tells the
/// interpolator where the lanes lie.
std::string DeliverPixelPayload(const SMachineRun& run, CModelThread& thread, CPixelInterpolatorUnit& interpolator)
{
    if (run.width != g_cPixelHalfLanes && run.width != g_cWidestPixelThread)
        return "the payload of a pixel thread of " + std::to_string(run.width) + " lanes";
    const uint32_t width = run.width;
    SPixelPayload payload;
    payload.rows = width / g_cPixelHalfLanes;
    if (std::string refusal = LayOutPixelPayload(run, payload); !refusal.empty())
        return refusal;
    const std::span<uint8_t> payloadRegister = thread.Register(g_cPixelPayloadRegister);
    const auto setWord = [&](uint32_t word, uint32_t value) {
        const auto half = static_cast<uint16_t>(value);
        std::memcpy(payloadRegister.data() + word * sizeof(uint16_t), &half, sizeof(half));
    };
    // A mirrored screen has no pixel rows to name: where y is flipped the window position is not delivered. Nor are the
    // lanes' quads turned over with it, so that a difference down a quad keeps the shader's sign.
    if (FlipsY(run) && (DeclaredInput(run, SHADER_USAGE::POSITION, SHADER_CHANNEL::X) ||
                        DeclaredInput(run, SHADER_USAGE::POSITION, SHADER_CHANNEL::Y)))
        return "the window position of a pipeline that flips y";
    if (FlipsY(run) && Test::HasInstruction(*run.shader, [](const CShaderInstruction& instruction) {
            using enum IL_OPCODE;
            const IL_OPCODE opcode = instruction.GetOpcode();
            return opcode == DERIV_Y || opcode == DERIV_Y_COARSE || opcode == DERIV_Y_FINE;
        }))
        return "the derivatives along y of a pipeline that flips y";
    const float slopeY = ScreenSlopeY(run);
    interpolator.SetSamples(run.lanes.front().pixel.sampleCount, slopeY);
    uint32_t pixelMask = 0;
    uint32_t quadSamples = 0;
    for (uint32_t lane = 0; lane < run.lanes.size() && lane < width; ++lane)
    {
        const SILPixel& pixel = run.lanes[lane].pixel;
        pixelMask |= 1u << lane;
        if (lane % g_cPixelsPerQuad == 0)
        {
            setWord(g_cQuadOriginWord + lane / g_cPixelsPerQuad * g_cWordsPerQuad, static_cast<uint32_t>(pixel.x));
            setWord(g_cQuadOriginWord + lane / g_cPixelsPerQuad * g_cWordsPerQuad + 1, static_cast<uint32_t>(pixel.y));
        }
        // Each mode's coordinates are the screen position where the IL interpolates its planes: the pixel's centre, where
        // with one sample the centroid and the sample lie too. With several, a lane is one of them, which the lanes of its
        // quad share; the primitive covers all of them, so the centroid stays at the centre, and a mode at each sample
        // takes the lane's sample of the standard pattern.
        if ((pixel.coverage >> pixel.sampleIndex & 1) == 0)
            return "a lane whose sample the primitive does not cover";
        const uint32_t all = pixel.sampleCount >= 32 ? UINT32_MAX : (1u << pixel.sampleCount) - 1;
        if (pixel.sampleCount != 1 && !payload.coordinates.empty() && (pixel.coverage & all) != all)
            return "the coordinates of a pixel that its primitive covers in part";
        if (!payload.coordinates.empty() && !IsPlacedSampleCount(pixel.sampleCount))
            return "the coordinates of a pixel of " + std::to_string(pixel.sampleCount) + " samples, which no pattern places";
        if (pixel.sampleIndex != run.lanes[lane - lane % g_cPixelsPerQuad].pixel.sampleIndex)
            return "the lanes of a quad at different samples";
        if (lane % g_cPixelsPerQuad == 0 && run.family >= RENDER_CORE_FAMILY::LOOM_C)
            quadSamples |= pixel.sampleIndex << g_cQuadSampleBits * (lane / g_cPixelsPerQuad);
        const auto [x, y] = LaneCentre(run, lane);
        interpolator.SetLaneCentre(lane, {x, y});
        const uint32_t half = lane / g_cPixelHalfLanes;
        const uint32_t inHalf = lane % g_cPixelHalfLanes;
        for (const SPixelPayload::SCoordinates& coordinates : payload.coordinates)
        {
            float atX = x;
            float atY = y;
            if (coordinates.isAtSample)
            {
                const auto [offsetX, offsetY] = GetSampleOffset(pixel.sampleCount, pixel.sampleIndex, slopeY);
                atX += offsetX;
                atY += offsetY;
            }
            thread.SetDword(coordinates.first + 2 * half, inHalf, std::bit_cast<uint32_t>(atX));
            thread.SetDword(coordinates.first + 2 * half + 1, inHalf, std::bit_cast<uint32_t>(atY));
        }
    }
    // The depth of the pixel is the primitive's, and its w that of the position input, interpolated at its centre as the IL
    // does.
    for (const auto& [channel, reg] : {std::pair{SHADER_CHANNEL::Z, payload.depth}, std::pair{SHADER_CHANNEL::W, payload.w}})
    {
        if (!reg)
            continue;
        const SILPixel& first = run.lanes.front().pixel;
        const bool isDepth = channel == SHADER_CHANNEL::Z && first.depth;
        const std::optional<uint32_t> input = DeclaredInput(run, SHADER_USAGE::POSITION, channel);
        const auto plane = input ? first.planes.find(*input) : first.planes.end();
        if (!isDepth && plane == first.planes.end())
            return "the pixel's w, for a shader without a position input that carries it";
        const SILPlane& across = isDepth ? *first.depth : plane->second;
        const uint32_t index = isDepth ? 0 : static_cast<uint32_t>(channel);
        for (uint32_t lane = 0; lane < run.lanes.size() && lane < width; ++lane)
        {
            const auto [x, y] = LaneCentre(run, lane);
            const float value = across.origin.Float(index) + x * across.ddx[index] + y * (slopeY * across.ddy[index]);
            thread.SetDword(*reg + lane / g_cPixelHalfLanes, lane % g_cPixelHalfLanes, std::bit_cast<uint32_t>(value));
        }
    }
    // The samples that the primitive covers in each lane's pixel, as the IL reads them.
    for (uint32_t lane = 0; payload.coverage && lane < run.lanes.size() && lane < width; ++lane)
        thread.SetDword(*payload.coverage + lane / g_cPixelHalfLanes, lane % g_cPixelHalfLanes, run.lanes[lane].pixel.coverage);
    setWord(g_cPixelMaskWord, pixelMask);
    setWord(g_cQuadSamplesWord, quadSamples);
    if (std::string refusal = DeliverSingleWords(run, payload, thread); !refusal.empty())
        return refusal;
    // The side of the primitive, which the lanes' face input gives in whichever channel the shader declares it.
    const SILPixel& primitive = run.lanes.front().pixel;
    for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
    {
        const std::optional<uint32_t> face = DeclaredInput(run, SHADER_USAGE::FRONT_FACE, static_cast<SHADER_CHANNEL>(channel));
        const auto plane = face ? primitive.planes.find(*face) : primitive.planes.end();
        if (plane == primitive.planes.end())
            continue;
        // A boolean face is 0 for a back-facing primitive, a float one negative.
        const SILValue& value = plane->second.origin;
        const bool isBack =
            IsD3D10OrLater(run.shader->GetClient()) ? value.bits[channel] == 0 : std::signbit(value.Float(channel));
        if (isBack)
            std::memcpy(thread.Register(g_cPixelHeaderRegister).data() + g_cFacingWord * sizeof(uint16_t), &g_cBackFacingBit,
                        sizeof(g_cBackFacingBit));
        break;
    }
    thread.SetDispatchMask(pixelMask);

    DeliverClientPayload(payload.client, thread);
    // The hardware fills every payload register, the pad and the words that the model leaves at 0 too.
    thread.ExtendPayload(payload.end);
    const SILEnvironment& first = run.lanes.front();
    for (const auto& [constant, reg] : payload.constantPairs)
    {
        for (uint32_t index = 0; index < 2; ++index)
        {
            const SILValue value = Test::PushedConstantRegister(*run.shader, first, constant + index, run.output);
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
                thread.SetDword(reg, base + SLOPE_V, std::bit_cast<uint32_t>(slopeY * plane->second.ddy[channel]));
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

/// The output register that the shader declares with one of `usages` in its x, if any.
std::optional<uint32_t> OutputOfUsage(const CShader& shader, std::initializer_list<SHADER_USAGE> usages)
{
    const CShaderOutputDecl* outputs = shader.GetOutputDeclarations();
    for (uint32_t number = 0; outputs && outputs->GetCount() != 0 && number <= outputs->GetMaxNumber(); ++number)
    {
        if (outputs->IsDeclared(number) && std::ranges::count(usages, outputs->GetUsage(number, SHADER_CHANNEL::X)) != 0)
            return number;
    }
    return std::nullopt;
}

/// The output register that the shader declares for its depth, if any.
std::optional<uint32_t> DepthOutput(const CShader& shader)
{
    return OutputOfUsage(shader, {SHADER_USAGE::DEPTH, SHADER_USAGE::DEPTH_GREATER_EQUAL, SHADER_USAGE::DEPTH_LESS_EQUAL});
}

/// What the render-target writes left, as the outputs of the IL: render target n is output register n, the depth that the
/// writes carry is the x of the shader's depth output, and their stencil the x of the stencil register. A pixel that no
/// write reached is one that the kernel discarded.
void CollectPixelResults(const CRenderTargetUnit& renderTargets, const CShader& shader, const SPixelOutputState& state,
                         SMachineResult& result)
{
    bool hasWrites = false;
    const std::optional<uint32_t> depthOutput = state.hasDepth ? DepthOutput(shader) : std::nullopt;
    const std::optional<uint32_t> maskOutput =
        state.hasSampleMask ? OutputOfUsage(shader, {SHADER_USAGE::OUTPUT_COVERAGE_MASK}) : std::nullopt;
    for (const auto& [index, capture] : renderTargets.Captures())
    {
        hasWrites |= capture.writes != 0;
        for (size_t lane = 0; lane < result.lanes.size() && lane < g_cModelPixels; ++lane)
        {
            const SRenderTargetPixel& pixel = capture.pixels[lane];
            if (!pixel.isWritten)
                continue;
            result.lanes[lane].outputs[index] = SILValue{pixel.color};
            if (pixel.unknownColor != 0)
            {
                result.unknownOutputs.resize(result.lanes.size());
                result.unknownOutputs[lane][index] = pixel.unknownColor;
            }
            if (depthOutput)
                result.lanes[lane].outputs[*depthOutput] = SILValue::Bits(pixel.depth, 0, 0, 0);
            if (maskOutput)
                result.lanes[lane].outputs[*maskOutput] = SILValue::Bits(pixel.sampleMask, 0, 0, 0);
            if (state.hasStencil)
                result.lanes[lane].otherOutputs[{IL_REGISTER_TYPE::OUTPUT_STENCIL}] = SILValue::Bits(pixel.stencil, 0, 0, 0);
        }
    }
    for (SILResult& lane : result.lanes)
        lane.isDiscarded = hasWrites && lane.outputs.empty();
}

/// The group-id dwords of a compute thread's header, for x, y and z.
constexpr uint32_t g_cHeaderGroupIdDwords[] = {1, 6, 7};
/// The base of its own memory that a Direct3D compute thread's header gives it, where the arrays that it keeps in memory lie;
/// far from the addresses of the buffers that a client pushes.
constexpr uint32_t g_cComputeThreadMemoryBase = 0x00100000;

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
    // An OpenCL kernel's payload buffer opens with the group's cross-thread header (its global offset, its size and its
    // count of threads), which each thread takes in the first of its cross-thread registers. Before LoomC the header is all
    // that the runtime gives them and the threads' blocks follow it; from LoomC on the record counts the header and the
    // addresses of the kernel's buffers behind it as constants, and the buffer keeps a register for those before the blocks.
    const bool isOpenCL = run.shader->GetClient() == CLIENT::OPENCL;
    const bool hasOpenCLConstants = isOpenCL && run.family >= RENDER_CORE_FAMILY::LOOM_C;
    if (record.constantLength != 0 && !hasOpenCLConstants)
    {
        result.error = "not delivered: the cross-thread constants of the compute payload, whose layout the record does not give";
        return result;
    }
    SOpenCLConstants openCL;
    if (hasOpenCLConstants)
    {
        if (std::string refusal = LayOutOpenCLConstants(*run.shader, openCL); !refusal.empty())
        {
            result.error = "not delivered: " + refusal;
            return result;
        }
    }
    else if (isOpenCL)
        openCL.registers = 1;
    // A Direct3D 12 client's data opens the cross-thread registers, which the record does not count, as the client knows
    // them; they follow the header, or the local ids where the record puts those first.
    const uint32_t crossThreadStart = 1 + (record.localIdsFirst != 0 ? record.perThreadPayloadLength : 0);
    SClientPayload client;
    uint32_t crossThreadEnd = crossThreadStart;
    const uint32_t openCLHeader = crossThreadEnd;
    // The compute record counts two of them, a header and a register of addresses, however many the addresses take: an
    // OpenCL runtime learns what its kernel takes from the records of its own compile functions.
    crossThreadEnd += std::max(hasOpenCLConstants ? record.constantLength : 0, openCL.registers);
    const uint32_t firstThreadBlock = (hasOpenCLConstants ? 2 : isOpenCL ? 1 : 0) * registerBytes;
    if (std::string refusal = LayOutClientPayload(run, crossThreadEnd, client); !refusal.empty())
    {
        result.error = "not delivered: " + refusal;
        return result;
    }
    const uint32_t perThreadStart = record.localIdsFirst != 0 ? 1 : crossThreadEnd;
    if (record.threadsPerGroup != threads)
    {
        result.error = "not delivered: the record's " + std::to_string(record.threadsPerGroup) + " threads for " +
                       std::to_string(run.lanes.size()) + " lanes";
        return result;
    }
    const uint64_t perThreadBytes = uint64_t{record.perThreadPayloadLength} * registerBytes;
    if (firstThreadBlock + perThreadBytes * threads > record.threadPayloadSize ||
        ((perThreadBytes != 0 || isOpenCL) && !record.threadPayload))
    {
        result.error = "not delivered: the per-thread payload is shorter than its threads";
        return result;
    }

    CThreadGroupModel group(run.family, threads, record.sharedMemorySize);
    group.LoadCode(run.kernel);
    group.SetLeftovers(run.leftoverSeed);
    const auto* payload = static_cast<const uint8_t*>(record.threadPayload);
    const SILComputeGroup& shape = run.lanes.front().group;
    for (uint32_t index = 0; index < threads; ++index)
    {
        CModelThread& thread = group.Thread(index);
        for (uint32_t axis = 0; axis < 3; ++axis)
            thread.SetDword(0, g_cHeaderGroupIdDwords[axis], shape.id[axis]);
        if (!isOpenCL)
            thread.SetDword(0, g_cStatelessBaseDword, g_cComputeThreadMemoryBase);
        if (isOpenCL)
            DeliverOpenCLConstants(openCL, {payload, registerBytes}, openCLHeader, thread);
        for (uint32_t reg = 0; reg < record.perThreadPayloadLength; ++reg)
            std::memcpy(thread.Register(perThreadStart + reg).data(),
                        payload + (firstThreadBlock + index * perThreadBytes + reg * registerBytes), registerBytes);
        DeliverClientPayload(client, thread);
        thread.ExtendPayload(std::max(crossThreadEnd, perThreadStart + record.perThreadPayloadLength));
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
    if (!isOpenCL)
        dataPort.SetThreadMemoryBase(g_cComputeThreadMemoryBase);
    for (IMessageUnit* unit : std::initializer_list<IMessageUnit*>{&endOfThread, &scratch, &gateway, &sampler, &dataPort})
        group.AddUnit(*unit);
    const SModelRun ran = group.Run(run.wordBudget);
    if (!ran.Finished())
    {
        result.error = ran.message;
        return result;
    }
    CollectViews(run, layout, dataPort, result);
    return result;
}

} // namespace

SMachineResult CKernelModel::Run(const SMachineRun& run)
{
    SMachineResult result = RunThreads(run);
    result.stopsOnUnknownValue = StopsOnUnknownValue(result.error);
    result.stopsOnUnknownUnits = StopsOnUnknownUnits(result.error);
    return result;
}

SMachineResult CKernelModel::RunThreads(const SMachineRun& run)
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
        return RunVertexThreads(run);
    if (run.stage == SHADER_TYPE::DOMAIN_SHADER)
        return RunDomainThreads(run);
    if (run.stage == SHADER_TYPE::GEOMETRY)
        return RunGeometryThreads(run);
    if (run.stage == SHADER_TYPE::HULL)
        return RunHullThreads(run);
    if (run.stage != SHADER_TYPE::PIXEL)
    {
        result.error = "the payload of a kernel of this stage is not laid out by the model";
        return result;
    }
    CMachineModel model(run.family);
    model.LoadCode(run.kernel);
    model.SetLeftovers(run.leftoverSeed);
    CPixelInterpolatorUnit interpolator;
    if (std::string refusal = DeliverPixelPayload(run, model.Thread(), interpolator); !refusal.empty())
    {
        result.error = "not delivered: " + refusal;
        return result;
    }
    CEndOfThreadUnit endOfThread;
    CScratchUnit scratch;
    const auto& record = *static_cast<const SCompilerOutputPixelShader_LoomA*>(run.output);
    // A kernel that computes depth sends it with every write, and so one that writes the sample mask or the stencil. Only
    // LoomD's record says that it writes the stencil; for the others the driver knows it from the shader's declaration.
    const bool writesStencil = run.family == RENDER_CORE_FAMILY::LOOM_D
                                   ? static_cast<const SCompilerOutputPixelShader_LoomD*>(run.output)->writesStencil != 0
                                   : static_cast<const CPixelShader*>(run.shader)->GetPixelData().writesStencil;
    const SPixelOutputState outputState{.hasSampleMask = record.writesCoverageMask != 0,
                                        .hasDepth = record.computedDepth != PIXEL_COMPUTED_DEPTH::NONE,
                                        .hasStencil = writesStencil};
    CRenderTargetUnit renderTargets(outputState);
    model.AddUnit(endOfThread);
    model.AddUnit(scratch);
    model.AddUnit(renderTargets);
    CSamplerUnit sampler;
    sampler.SetRenderTargets(renderTargets);
    CDataPortUnit dataPort;
    BindResources(run, sampler, dataPort);
    // The render targets of the draw, the null one among them, have the rasterizer's samples; an OpenGL client binds a
    // surface of its own that tells them.
    const SStageBindingInfo& bindings = run.shader->GetBindingInfo();
    const uint32_t samples = run.lanes.front().pixel.sampleCount;
    for (uint32_t target = 0; target < g_cRenderTargetCount; ++target)
        sampler.SetRenderTargetSamples(bindings.GetRenderTargetIndex(target), samples);
    sampler.SetRenderTargetSamples(bindings.GetNullRenderTargetIndex(), samples);
    if (run.shader->GetClient() == CLIENT::OPENGL)
        sampler.SetRenderTargetSamples(bindings.stageLayout.sampleInfoIndex, samples);
    model.AddUnit(sampler);
    model.AddUnit(dataPort);
    model.AddUnit(interpolator);
    const SModelRun ran = model.Run(run.wordBudget);
    if (!ran.Finished())
    {
        result.error = ran.message;
        return result;
    }
    CollectPixelResults(renderTargets, *run.shader, outputState, result);
    CollectViews(run, StageLayout(run.stage), dataPort, result);
    return result;
}

} // namespace TARN
