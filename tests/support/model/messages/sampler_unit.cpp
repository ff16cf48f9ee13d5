#include "tests/support/model/messages/sampler_lanes.h"

#include "tests/support/il/evaluator/evaluator.h"
#include "tests/support/model/execution/machine_model.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace TARN
{

namespace
{

using enum MODEL_SAMPLER_PARAMETER;
using Register = std::array<uint8_t, g_cModelRegisterSize>;

/// The parameters in payload order. A texel load reads its level second up to LoomC and third from LoomD on.
std::vector<MODEL_SAMPLER_PARAMETER> PayloadOrder(MODEL_SAMPLER_MESSAGE message, RENDER_CORE_FAMILY family)
{
    switch (message)
    {
    case MODEL_SAMPLER_MESSAGE::LOAD:
        if (family >= RENDER_CORE_FAMILY::LOOM_D)
            return {U, V, LEVEL, R};
        return {U, LEVEL, V, R};
    case MODEL_SAMPLER_MESSAGE::SAMPLE_LEVEL: return {LEVEL, U, V, R, ARRAY_INDEX};
    case MODEL_SAMPLER_MESSAGE::SAMPLE:
    case MODEL_SAMPLER_MESSAGE::LOD_QUERY: return {U, V, R, ARRAY_INDEX, LEVEL_CLAMP};
    case MODEL_SAMPLER_MESSAGE::SAMPLE_BIAS: return {BIAS, U, V, R, ARRAY_INDEX, LEVEL_CLAMP};
    case MODEL_SAMPLER_MESSAGE::SAMPLE_GRADIENTS:
        return {U, DU_DX, DU_DY, V, DV_DX, DV_DY, R, DR_DX, DR_DY, ARRAY_INDEX, LEVEL_CLAMP};
    case MODEL_SAMPLER_MESSAGE::RESOURCE_INFO: return {LEVEL};
    case MODEL_SAMPLER_MESSAGE::SAMPLE_LEVEL_ZERO: return {U, V, R, ARRAY_INDEX};
    case MODEL_SAMPLER_MESSAGE::GATHER: return {U, V, R, ARRAY_INDEX};
    case MODEL_SAMPLER_MESSAGE::GATHER_WITH_OFFSETS: return {U, V, OFFSET_U, OFFSET_V, R};
    case MODEL_SAMPLER_MESSAGE::LOAD_LEVEL_ZERO: return {U, V, R};
    // LoomD sends a level after the coordinates, which a texture of one level does without.
    case MODEL_SAMPLER_MESSAGE::LOAD_MULTISAMPLE_CONTROL: return {U, V, R, LEVEL};
    case MODEL_SAMPLER_MESSAGE::LOAD_MULTISAMPLE: return {SAMPLE_INDEX, MULTISAMPLE_CONTROL, U, V, R};
    case MODEL_SAMPLER_MESSAGE::LOAD_MULTISAMPLE_WIDE:
        return {SAMPLE_INDEX, MULTISAMPLE_CONTROL, MULTISAMPLE_CONTROL_HIGH, U, V, R, LEVEL};
    default: break;
    }
    // A comparing message sends its reference first, then what the message that it compares sends.
    if (const std::optional<MODEL_SAMPLER_MESSAGE> compared = ComparedMessage(message, family))
    {
        std::vector<MODEL_SAMPLER_PARAMETER> order = PayloadOrder(*compared, family);
        order.insert(order.begin(), REFERENCE);
        return order;
    }
    return {};
}

/// The channels of a sample-information answer: the sample count first, the code of the sample pattern last.
constexpr uint32_t g_cInfoCountChannel = 0;
constexpr uint32_t g_cInfoPatternChannel = 3;
/// The pattern codes of the first two generations: one for the standard patterns of four and eight samples, and one for
/// that of two.
constexpr uint32_t g_cStandardPatternCode = 1;
constexpr uint32_t g_cTwoSamplePatternCode = 3;
/// The code of a surface of one sample on the first two generations, which the kernels take for one that is not
/// multisampled.
constexpr uint32_t g_cSingleSampleCode = 2;
/// From LoomC on, one code for every standard pattern: one more than the bytes of an entry of the position tables, by which
/// the kernels scale their index into them; and one for a surface of one sample, whose index scales to the table's centre.
constexpr uint32_t g_cTablePatternCode = 3;
constexpr uint32_t g_cNoPatternCode = 1;

/// The control word of a message's header.
uint32_t HeaderControl(const SModelMessage& message)
{
    uint32_t control = 0;
    std::memcpy(&control, message.payload[0].data() + SAMPLER_HEADER::g_cControlDword * sizeof(uint32_t), sizeof(control));
    return control;
}

/// A response of which every dword is unknown.
SModelResponse UnknownResponse(uint32_t length)
{
    SModelResponse response;
    response.registers.resize(length, Register{});
    response.unknownDwords.assign(length, 0xFF);
    return response;
}

template <class Item>
const Item* Find(const std::vector<std::pair<uint32_t, Item>>& items, uint32_t index)
{
    for (const auto& [at, item] : items)
    {
        if (at == index)
            return &item;
    }
    return nullptr;
}

template <class Item>
void Put(std::vector<std::pair<uint32_t, Item>>& items, uint32_t index, Item item)
{
    for (auto& [at, known] : items)
    {
        if (at == index)
        {
            known = std::move(item);
            return;
        }
    }
    items.push_back({index, std::move(item)});
}

} // namespace

std::optional<MODEL_SAMPLER_MESSAGE> ComparedMessage(MODEL_SAMPLER_MESSAGE message, RENDER_CORE_FAMILY family)
{
    using enum MODEL_SAMPLER_MESSAGE;
    switch (message)
    {
    case SAMPLE_COMPARE: return SAMPLE;
    case SAMPLE_COMPARE_BIAS: return SAMPLE_BIAS;
    case SAMPLE_COMPARE_LEVEL: return SAMPLE_LEVEL;
    case SAMPLE_GRADIENTS_COMPARE: return SAMPLE_GRADIENTS;
    case GATHER_COMPARE: return GATHER;
    case GATHER_WITH_OFFSETS_COMPARE: return GATHER_WITH_OFFSETS;
    case SAMPLE_COMPARE_LEVEL_ZERO:
        if (family >= RENDER_CORE_FAMILY::LOOM_D)
            return SAMPLE_LEVEL_ZERO;
        return std::nullopt;
    default: return std::nullopt;
    }
}

void SModelTexture::Allocate()
{
    size_t count = 0;
    for (uint32_t level = 0; level < levels; ++level)
        count += size_t{Width(level)} * Height(level) * Depth(level);
    texels.assign(count * samples, {});
}

std::array<uint32_t, 4>& SModelTexture::Sample(uint32_t u, uint32_t v, uint32_t r, uint32_t sample)
{
    return texels[((size_t{r} * height + v) * width + u) * samples + sample];
}

const std::array<uint32_t, 4>& SModelTexture::Sample(uint32_t u, uint32_t v, uint32_t r, uint32_t sample) const
{
    return const_cast<SModelTexture&>(*this).Sample(u, v, r, sample);
}

std::array<uint32_t, 4> SModelTexture::Outside(uint32_t u, uint32_t v, uint32_t r) const
{
    std::array<uint32_t, 4> answer = {};
    for (uint32_t channel = 0; marksReadsOutside && channel < answer.size(); ++channel)
        answer[channel] = isConstantBuffer ? OutsideConstant(u, channel) : OutsideTexelChannel(u, v, r, channel);
    return answer;
}

std::array<uint32_t, 4>& SModelTexture::Texel(uint32_t level, uint32_t u, uint32_t v, uint32_t r)
{
    size_t start = 0;
    for (uint32_t before = 0; before < level; ++before)
        start += size_t{Width(before)} * Height(before) * Depth(before);
    return texels[start + (size_t{r} * Height(level) + v) * Width(level) + u];
}

const std::array<uint32_t, 4>& SModelTexture::Texel(uint32_t level, uint32_t u, uint32_t v, uint32_t r) const
{
    return const_cast<SModelTexture&>(*this).Texel(level, u, v, r);
}

void CSamplerUnit::SetTexture(uint32_t index, SModelTexture texture)
{
    if (texture.texels.empty())
        texture.Allocate();
    Put(m_textures, index, std::move(texture));
}

void CSamplerUnit::SetConstantBuffer(uint32_t index, std::span<const uint32_t> words, bool marksReadsOutside)
{
    constexpr uint32_t g_cRowDwords = 4;
    SModelTexture rows;
    rows.width = static_cast<uint32_t>(words.size() / g_cRowDwords);
    rows.isBuffer = true;
    rows.isConstantBuffer = true;
    rows.marksReadsOutside = marksReadsOutside;
    for (uint32_t row = 0; row < rows.width; ++row)
        rows.texels.push_back({words[g_cRowDwords * row], words[g_cRowDwords * row + 1], words[g_cRowDwords * row + 2],
                               words[g_cRowDwords * row + 3]});
    if (!rows.texels.empty())
        SetTexture(index, std::move(rows));
}

void CSamplerUnit::SetUnreadSurface(uint32_t index, std::string what)
{
    Put(m_unreadSurfaces, index, std::move(what));
}

void CSamplerUnit::SetRenderTargetSamples(uint32_t index, uint32_t samples)
{
    Put(m_renderTargetSamples, index, samples);
}

void CSamplerUnit::SetMeasuredBuffer(uint32_t index, uint32_t elements)
{
    SModelTexture buffer;
    buffer.width = elements;
    buffer.isBuffer = true;
    Put(m_measuredBuffers, index, std::move(buffer));
}

void CSamplerUnit::SetSampler(uint32_t index, SSamplerState state)
{
    Put(m_samplers, index, state);
}

void CSamplerUnit::SetSamplerAt(uint32_t address, SSamplerState state)
{
    Put(m_addressedSamplers, address, state);
}

bool CSamplerUnit::Accepts(const SModelMessage& message, RENDER_CORE_FAMILY) const
{
    return message.function == SHARED_FUNCTION::SAMPLER;
}

bool CSamplerUnit::TakesUnknownData(const SModelMessage& message, RENDER_CORE_FAMILY family) const
{
    const uint32_t header = message.hasHeader ? 1 : 0;
    if (message.HasUnknownIn(0, header))
        return false;
    const auto type = static_cast<MODEL_SAMPLER_MESSAGE>(DESCRIPTOR::SAMPLER_MESSAGE_TYPE.Of(message.descriptor));
    const MODEL_SAMPLER_MESSAGE kind = ComparedMessage(type, family).value_or(type);
    // A sample that works out its level from its quad reads the coordinates of the quad's other lanes, those that are off
    // among them. Every other message answers each lane from that lane's parameters alone: a lane that sends one that the
    // model does not know gets an answer that it does not know (`SSamplerLanes::HasUnknownParameter`).
    return kind != MODEL_SAMPLER_MESSAGE::SAMPLE && kind != MODEL_SAMPLER_MESSAGE::SAMPLE_BIAS &&
           kind != MODEL_SAMPLER_MESSAGE::LOD_QUERY;
}

namespace
{

/// A parameter of a two-lane message, whose lanes take the halves of each register: the coordinates in x, y and z of the
/// first register after the header, the level of a load and the cube of a gather in its w, and the level of a sample in x of
/// the next, or, where the sample `compares`, its reference there and the level in y. A comparing gather has its reference in
/// x of the next register too; a gather with offsets has them in x and y of the next, and its reference, if it compares, in
/// w of the first. 0 where the message does not carry the parameter.
uint32_t PairParameter(const SModelMessage& message, uint32_t headerRegisters, MODEL_SAMPLER_MESSAGE kind, bool compares,
                       MODEL_SAMPLER_PARAMETER which, uint32_t lane)
{
    using enum MODEL_SAMPLER_PARAMETER;
    constexpr uint32_t g_cLoadLevelPosition = 3, g_cSampleLevelPosition = 4, g_cComparedLevelPosition = 5, g_cChannelCount = 4;
    // A gather sends the cube of a cube array in w, after the direction.
    constexpr uint32_t g_cGatherArrayIndexPosition = 3;
    constexpr uint32_t g_cOffsetsPosition = 4, g_cOffsetReferencePosition = 3;
    const bool hasOffsets = kind == MODEL_SAMPLER_MESSAGE::GATHER_WITH_OFFSETS;
    uint32_t position = 0;
    switch (which)
    {
    case U: position = 0; break;
    case V: position = 1; break;
    case R: position = 2; break;
    case ARRAY_INDEX:
        if (kind != MODEL_SAMPLER_MESSAGE::GATHER)
            return 0;
        position = g_cGatherArrayIndexPosition;
        break;
    case LEVEL:
        position = kind == MODEL_SAMPLER_MESSAGE::LOAD           ? g_cLoadLevelPosition
                   : kind == MODEL_SAMPLER_MESSAGE::SAMPLE_LEVEL ? (compares ? g_cComparedLevelPosition : g_cSampleLevelPosition)
                                                                 : 0;
        break;
    case REFERENCE:
        if (!compares)
            return 0;
        position = hasOffsets ? g_cOffsetReferencePosition : g_cSampleLevelPosition;
        break;
    case OFFSET_U:
    case OFFSET_V:
        if (!hasOffsets)
            return 0;
        position = g_cOffsetsPosition + (which == OFFSET_V ? 1 : 0);
        break;
    default: return 0;
    }
    const uint32_t reg = headerRegisters + position / g_cChannelCount;
    if (reg >= message.payload.size())
        return 0;
    uint32_t value = 0;
    std::memcpy(&value, message.payload[reg].data() + (lane * g_cChannelCount + position % g_cChannelCount) * 4, sizeof(value));
    return value;
}

} // namespace

uint32_t SSamplerLanes::Parameter(MODEL_SAMPLER_PARAMETER which, uint32_t lane) const
{
    if (isPairs)
        return PairParameter(message, headerRegisters, kind, compared.has_value(), which, lane);
    for (uint32_t slot = 0; slot < slots; ++slot)
    {
        if (order[slot] != which)
            continue;
        uint32_t value = 0;
        const uint32_t at = (headerRegisters + slot * rows) * g_cModelRegisterSize + lane * 4;
        std::memcpy(&value, message.payload[at / g_cModelRegisterSize].data() + at % g_cModelRegisterSize, 4);
        return value;
    }
    return 0;
}

bool SSamplerLanes::HasUnknownParameter(uint32_t lane) const
{
    constexpr uint32_t g_cChannelsOfAPair = 4;
    for (uint32_t reg = headerRegisters; reg < message.unknownPayload.size(); ++reg)
    {
        // A pair's lanes take the halves of each register; wider messages give each lane one dword of each row.
        const uint32_t dwords = isPairs ? ((1u << g_cChannelsOfAPair) - 1) << lane * g_cChannelsOfAPair
                                : (reg - headerRegisters) % rows == lane / 8 ? 1u << lane % 8
                                                                             : 0u;
        if ((message.unknownPayload[reg] & dwords) != 0)
            return true;
    }
    return false;
}

float SSamplerLanes::Reference(uint32_t lane) const
{
    return std::bit_cast<float>(Parameter(REFERENCE, lane));
}

void SSamplerLanes::Answer(uint32_t lane, const std::array<uint32_t, 4>& channels, uint32_t unknownChannels)
{
    if (isForwarded)
    {
        forwarded[lane] = channels;
        forwardsUnknown |= unknownChannels != 0;
        return;
    }
    uint32_t place = 0;
    for (uint32_t channel = 0; channel < 4; ++channel)
    {
        if ((returned >> channel & 1) == 0)
            continue;
        const uint32_t at = isPairs ? (lane * 4 + channel) * 4 : (place++ * rows * 8 + lane) * 4;
        std::memcpy(response.registers[at / g_cModelRegisterSize].data() + at % g_cModelRegisterSize, &channels[channel], 4);
        if ((unknownChannels >> channel & 1) != 0)
        {
            response.unknownDwords.resize(response.registers.size());
            response.unknownDwords[at / g_cModelRegisterSize] |=
                static_cast<uint8_t>(1u << (at % g_cModelRegisterSize / sizeof(uint32_t)));
        }
    }
}

uint32_t SSamplerLanes::CubeOf(uint32_t lane) const
{
    return NearestLayer(std::bit_cast<float>(Parameter(ARRAY_INDEX, lane)), std::max(cubes, 1u));
}

std::optional<SCubePlace> SSamplerLanes::PlaceOf(uint32_t lane)
{
    const std::optional<SCubePlace> place =
        PlaceOnCube(std::bit_cast<float>(Parameter(U, lane)), std::bit_cast<float>(Parameter(V, lane)),
                    std::bit_cast<float>(Parameter(R, lane)));
    if (!place)
        cubeRefusal = "a sampler message of type " + std::to_string(type) + " " + std::string(g_cFacelessDirection) + ": lane " +
                      std::to_string(lane);
    return place;
}

std::vector<SCubePlace> SSamplerLanes::OtherPlacesOf(uint32_t lane, const SCubePlace& taken) const
{
    using enum MODEL_SAMPLER_PARAMETER;
    const float x = std::bit_cast<float>(Parameter(U, lane)), y = std::bit_cast<float>(Parameter(V, lane)),
                z = std::bit_cast<float>(Parameter(R, lane));
    std::vector<SCubePlace> places;
    const uint32_t axes = MajorAxes(x, y, z);
    for (uint32_t axis = 0; axis < 3; ++axis)
    {
        if ((axes >> axis & 1) == 0 || axis == taken.face / 2)
            continue;
        if (const std::optional<SCubePlace> place = PlaceOnFace(x, y, z, axis))
            places.push_back(*place);
    }
    return places;
}

SModelResponse CSamplerUnit::AnswerSampleInfo(const SModelMessage& message, RENDER_CORE_FAMILY family) const
{
    // Every lane gets in w the code of the standard pattern that the texture's samples follow: on the first two generations
    // one code for the patterns of four and eight samples and the next but one for that of two, each one higher than the
    // codes that the products without the adjustment report, and another for a surface of one sample; from LoomC on one
    // code for them all, and one for a single sample. For four and eight samples their count comes in x, and from LoomC on
    // for one sample too. How the products count two samples differs, and on the first two
    // generations one sample, and no rule gives the answer for another count, nor channels y and z: those the model leaves
    // unknown, and every channel of a texture that it does not hold or of a response whose layout it does not know. A response of
    // sixteen lanes carries only the channels that the header leaves enabled, each in two registers.
    SModelResponse response = UnknownResponse(message.responseLength);
    const auto simd = static_cast<SAMPLER_SIMD>(DESCRIPTOR::SAMPLER_SIMD_MODE.Of(message.descriptor));
    const uint32_t rows = simd == SAMPLER_SIMD::SIMD8 ? 1 : simd == SAMPLER_SIMD::SIMD16 ? 2 : 0;
    uint32_t returned = 0xF;
    if (message.hasHeader && !message.payload.empty())
        returned = ~SAMPLER_HEADER::DISABLED_CHANNELS.Of(HeaderControl(message)) & 0xF;
    const uint32_t binding = DESCRIPTOR::BINDING_TABLE_INDEX.Of(message.descriptor);
    const SModelTexture* texture = Find(m_textures, binding);
    const uint32_t* targetSamples = Find(m_renderTargetSamples, binding);
    if ((!texture && !targetSamples) || rows == 0 || (rows == 1 && returned != 0xF) ||
        message.responseLength != static_cast<uint32_t>(std::popcount(returned)) * rows)
        return response;
    const uint32_t samples = texture ? texture->samples : *targetSamples;
    const bool isFirstPair = family <= RENDER_CORE_FAMILY::LOOM_B;
    const uint32_t codeBias = isFirstPair ? 1 : 0;
    std::optional<uint32_t> count;
    std::optional<uint32_t> code;
    if (samples == 4 || samples == 8)
    {
        count = samples;
        code = isFirstPair ? g_cStandardPatternCode + codeBias : g_cTablePatternCode;
    }
    else if (samples == 2)
        code = isFirstPair ? g_cTwoSamplePatternCode + codeBias : g_cTablePatternCode;
    else if (samples == 1 && isFirstPair)
        code = g_cSingleSampleCode + codeBias;
    else if (samples == 1)
    {
        count = 1;
        code = g_cNoPatternCode;
    }
    const auto fill = [&](uint32_t channel, uint32_t value) {
        if ((returned >> channel & 1) == 0)
            return;
        const auto slot = static_cast<uint32_t>(std::popcount(returned & ((1u << channel) - 1)));
        for (uint32_t row = 0; row < rows; ++row)
        {
            for (uint32_t dword = 0; dword < g_cModelRegisterSize / sizeof(uint32_t); ++dword)
                std::memcpy(response.registers[slot * rows + row].data() + dword * sizeof(uint32_t), &value, sizeof(value));
            response.unknownDwords[slot * rows + row] = 0;
        }
    };
    if (count)
        fill(g_cInfoCountChannel, *count);
    if (code)
        fill(g_cInfoPatternChannel, *code);
    return response;
}

SModelResponse CSamplerUnit::Handle(CModelThread& thread, const SModelMessage& message)
{
    const RENDER_CORE_FAMILY family = thread.Group().Family();
    const uint32_t descriptor = message.descriptor;
    const uint32_t type = DESCRIPTOR::SAMPLER_MESSAGE_TYPE.Of(descriptor);
    // A comparing message is served as the message that it compares, which then tests the texels it takes.
    const std::optional<MODEL_SAMPLER_MESSAGE> compared = ComparedMessage(static_cast<MODEL_SAMPLER_MESSAGE>(type), family);
    const MODEL_SAMPLER_MESSAGE kind = compared.value_or(static_cast<MODEL_SAMPLER_MESSAGE>(type));
    // A sample whose level the sampler works out for itself: from its quad, its bias or its derivatives.
    const bool hasOwnLevel = kind == MODEL_SAMPLER_MESSAGE::SAMPLE || kind == MODEL_SAMPLER_MESSAGE::SAMPLE_BIAS ||
                             kind == MODEL_SAMPLER_MESSAGE::SAMPLE_GRADIENTS;
    // The level-zero forms read level 0, as a parameter that their payload leaves out reads.
    const bool isLevelZero = family >= RENDER_CORE_FAMILY::LOOM_D &&
                             (kind == MODEL_SAMPLER_MESSAGE::SAMPLE_LEVEL_ZERO || kind == MODEL_SAMPLER_MESSAGE::LOAD_LEVEL_ZERO);
    const bool isLoad = kind == MODEL_SAMPLER_MESSAGE::LOAD || (isLevelZero && kind == MODEL_SAMPLER_MESSAGE::LOAD_LEVEL_ZERO);
    const bool isGather = kind == MODEL_SAMPLER_MESSAGE::GATHER || kind == MODEL_SAMPLER_MESSAGE::GATHER_WITH_OFFSETS;
    const bool isMultisampleLoad = (kind == MODEL_SAMPLER_MESSAGE::LOAD_MULTISAMPLE && family < RENDER_CORE_FAMILY::LOOM_D) ||
                                   (kind == MODEL_SAMPLER_MESSAGE::LOAD_MULTISAMPLE_WIDE && family >= RENDER_CORE_FAMILY::LOOM_D);
    const bool isControlLoad = kind == MODEL_SAMPLER_MESSAGE::LOAD_MULTISAMPLE_CONTROL;
    if (kind == MODEL_SAMPLER_MESSAGE::SAMPLE_INFO)
        return AnswerSampleInfo(message, family);
    const bool isLevelQuery = kind == MODEL_SAMPLER_MESSAGE::LOD_QUERY;
    if (kind != MODEL_SAMPLER_MESSAGE::LOAD && !isLevelQuery && kind != MODEL_SAMPLER_MESSAGE::SAMPLE_LEVEL &&
        kind != MODEL_SAMPLER_MESSAGE::RESOURCE_INFO && !hasOwnLevel && !isLevelZero && !isGather && !isMultisampleLoad &&
        !isControlLoad)
        return Refuse("the model has no sampler message of type " + std::to_string(type) + ": descriptor " + HexText(descriptor));
    if (family >= RENDER_CORE_FAMILY::LOOM_C &&
        (DESCRIPTOR::SAMPLER_HALF_PAYLOAD.Of(descriptor) != 0 || DESCRIPTOR::SAMPLER_HALF_RESPONSE.Of(descriptor) != 0))
        return Refuse("a sampler message with 16-bit parameters or results, which the model does not read");
    // The channels that the response carries, x first.
    uint32_t returned = 0xF;
    int32_t offsets[3] = {};
    uint32_t gatherChannel = 0;
    // A sample with a header and no response sends it to the render target that the header names.
    const bool isForwarded = message.hasHeader && message.responseLength == 0 && kind != MODEL_SAMPLER_MESSAGE::RESOURCE_INFO;
    uint32_t forwardedTarget = 0;
    const uint32_t headerRegisters = message.hasHeader ? 1 : 0;
    if (message.hasHeader)
    {
        const uint32_t control = HeaderControl(message);
        gatherChannel = SAMPLER_HEADER::GATHER_CHANNEL.Of(control);
        if (gatherChannel != 0 && (!isGather || compared))
            return Refuse("a sampler message of type " + std::to_string(type) +
                          " with a gather channel in its header: control word " + HexText(control));
        returned = ~SAMPLER_HEADER::DISABLED_CHANNELS.Of(control) & 0xF;
        forwardedTarget = SAMPLER_HEADER::RENDER_TARGET.Of(control);
        if (isForwarded && (family < RENDER_CORE_FAMILY::LOOM_C || !m_renderTargets || returned != 0xF))
            return Refuse("a sampler message that sends " + std::to_string(std::popcount(returned)) +
                          " channels to render target " + std::to_string(forwardedTarget) + " on a generation or in a " +
                          "test that has no such path: control word " + HexText(control));
        // u in the top four bits, then v and r, each a signed count of texels.
        const uint32_t packed = SAMPLER_HEADER::TEXEL_OFFSETS.Of(control);
        for (uint32_t axis = 0; axis < 3; ++axis)
        {
            const uint32_t nibble = packed >> (8 - 4 * axis) & 0xF;
            offsets[axis] = static_cast<int32_t>(nibble) - (nibble >= 8 ? 16 : 0);
        }
    }

    const auto simd = static_cast<SAMPLER_SIMD>(DESCRIPTOR::SAMPLER_SIMD_MODE.Of(descriptor));
    const bool isPairs = simd == SAMPLER_SIMD::SIMD4X2;
    const bool hasPairLayout = kind == MODEL_SAMPLER_MESSAGE::RESOURCE_INFO || kind == MODEL_SAMPLER_MESSAGE::LOAD ||
                               kind == MODEL_SAMPLER_MESSAGE::SAMPLE_LEVEL || kind == MODEL_SAMPLER_MESSAGE::SAMPLE_GRADIENTS ||
                               isGather;
    // Of the comparing messages of two lanes, the model knows where a sample at a level and the gathers send their
    // reference.
    const bool knowsPairReference = !compared || kind == MODEL_SAMPLER_MESSAGE::SAMPLE_LEVEL || isGather;
    if ((isPairs && (!hasPairLayout || !knowsPairReference)) ||
        (!isPairs && simd != SAMPLER_SIMD::SIMD8 && simd != SAMPLER_SIMD::SIMD16))
        return Refuse("a sampler message of type " + std::to_string(type) + " in SIMD mode " +
                      std::to_string(static_cast<uint32_t>(simd)) + ", which the model does not know");
    const uint32_t lanes = isPairs ? 2 : (simd == SAMPLER_SIMD::SIMD8 ? 8 : 16);
    const uint32_t rows = isPairs ? 1 : lanes / 8;
    const std::vector<MODEL_SAMPLER_PARAMETER> order = PayloadOrder(static_cast<MODEL_SAMPLER_MESSAGE>(type), family);
    const uint32_t parameterRegisters = message.messageLength - std::min(message.messageLength, headerRegisters);
    const uint32_t slots = isPairs ? 1 : parameterRegisters / rows;
    // A SIMD16 response leaves out the disabled channels; how a narrower one would place the others, the model does not know.
    const uint32_t returnedCount = static_cast<uint32_t>(std::popcount(returned));
    if (returned != 0xF && rows != 2)
        return Refuse("a sampler message of " + std::to_string(lanes) + " lanes that disables channels");
    const uint32_t expectedResponse = isForwarded ? 0 : isPairs ? 1 : returnedCount * rows;
    if (parameterRegisters == 0 || parameterRegisters % rows != 0 || slots > order.size() ||
        message.responseLength != expectedResponse || message.execSize > (isPairs ? 8 : lanes) || (isForwarded && isPairs))
        return Refuse("a sampler message of type " + std::to_string(type) + " at " + std::to_string(lanes) +
                      " lanes with message length " + std::to_string(message.messageLength) + " and response length " +
                      std::to_string(message.responseLength));

    const uint32_t index = DESCRIPTOR::BINDING_TABLE_INDEX.Of(descriptor);
    const SModelTexture* texture = Find(m_textures, index);
    if (const SModelTexture* measured = Find(m_measuredBuffers, index); !texture && measured)
    {
        if (kind != MODEL_SAMPLER_MESSAGE::RESOURCE_INFO)
            return Refuse("a sampler message of type " + std::to_string(type) + " to binding-table index " +
                          std::to_string(index) + ", which holds a buffer of the data port that the sampler only measures");
        texture = measured;
    }
    if (const std::string* what = Find(m_unreadSurfaces, index); !texture && what)
        return Refuse("a sampler message of type " + std::to_string(type) + " to binding-table index " + std::to_string(index) +
                      ", which holds " + *what);
    if (!texture)
        return Refuse("a sampler message to binding-table index " + std::to_string(index) + ", which holds no texture");
    // A texture of one sample serves the multisampled loads too, as Direct3D 10 and later let a shader view it.
    const bool isMultisampleMessage = isMultisampleLoad || isControlLoad || kind == MODEL_SAMPLER_MESSAGE::RESOURCE_INFO;
    if (texture->samples != 1 && !isMultisampleMessage)
        return Refuse("a sampler message of type " + std::to_string(type) + " to a texture of " +
                      std::to_string(texture->samples) + " samples, which the model does not read so");
    const uint32_t samplerIndex = DESCRIPTOR::SAMPLER_INDEX.Of(descriptor);
    const SSamplerState* state = Find(m_samplers, samplerIndex);
    const bool isSample =
        kind == MODEL_SAMPLER_MESSAGE::SAMPLE_LEVEL || hasOwnLevel || (isLevelZero && !isLoad) || isGather || isLevelQuery;
    if (!m_addressedSamplers.empty() && isSample)
    {
        // The states lie at addresses: the header's pointer names them, and no state is found by its index alone.
        if (!message.hasHeader)
            return Refuse("a sample without a header, whose sampler-state pointer the model does not know: descriptor " +
                          HexText(descriptor));
        uint32_t pointer = 0;
        std::memcpy(&pointer, message.payload[0].data() + SAMPLER_HEADER::g_cStatePointerDword * sizeof(uint32_t),
                    sizeof(pointer));
        const uint32_t address = pointer + samplerIndex * SAMPLER_HEADER::g_cStateBytes;
        state = Find(m_addressedSamplers, address);
        if (!state)
            return Refuse("a sample whose sampler state at address " + HexText(address) + " the test did not place");
    }
    if (hasOwnLevel && texture->levels != 1)
        return Refuse("a sample of type " + std::to_string(type) + ", whose level comes from derivatives, of a texture of " +
                      std::to_string(texture->levels) + " levels, whose rule the model does not know");
    if (isSample && !state)
        return Refuse("a sample with sampler index " + std::to_string(DESCRIPTOR::SAMPLER_INDEX.Of(descriptor)) +
                      ", which has no state");
    SSamplerLanes served{.message = message,
                         .type = type,
                         .kind = kind,
                         .compared = compared,
                         .hasOwnLevel = hasOwnLevel,
                         .texture = texture,
                         .state = state,
                         .headerRegisters = headerRegisters,
                         .isPairs = isPairs,
                         .rows = rows,
                         .slots = slots,
                         .order = order,
                         .returned = returned,
                         .offsets = {offsets[0], offsets[1], offsets[2]},
                         .gatherChannel = gatherChannel,
                         .isForwarded = isForwarded,
                         .lastLevel = texture->levels - 1,
                         .layerParameter = texture->isOneDimensional ? V : R,
                         .cubes = texture->depth / 6};
    served.response.registers.resize(expectedResponse, Register{});
    served.forwarded.resize(isForwarded ? lanes : 0);
    for (uint32_t lane = 0; lane < lanes; ++lane)
    {
        // A pair of lanes follows the channels of its halves.
        const uint32_t enables = isPairs ? (message.channelMask >> (4 * lane) & 0xF) : (message.channelMask >> lane & 1);
        if (enables == 0)
            continue;
        std::string refusal;
        if (served.HasUnknownParameter(lane))
            served.AnswerUnknown(lane);
        else if (kind == MODEL_SAMPLER_MESSAGE::RESOURCE_INFO)
            refusal = served.AnswerSizeQuery(lane);
        else if (isControlLoad)
            served.Answer(lane, {});
        else if (isMultisampleLoad)
            served.AnswerMultisampleLoad(lane);
        else if (isLoad)
            served.AnswerLoad(lane);
        else if (isGather)
            refusal = served.AnswerGather(lane);
        else if (isLevelQuery)
            refusal = served.AnswerLevelOfDetail(lane);
        else
            refusal = served.AnswerSample(lane);
        if (!refusal.empty())
            return Refuse(std::move(refusal));
    }
    if (served.forwardsUnknown)
        return Refuse("a sample sent to render target " + std::to_string(forwardedTarget) +
                      " with a channel that the model does not know");
    if (isForwarded)
        m_renderTargets->CaptureForwarded(forwardedTarget, message, served.forwarded);
    return std::move(served.response);
}

} // namespace TARN
