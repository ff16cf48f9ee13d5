#include "tests/support/model/messages/sampler_unit.h"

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

/// Whether the reference passes against the first channel of a texel.
bool Passes(SAMPLER_COMPARISON comparison, float reference, float texel)
{
    using enum SAMPLER_COMPARISON;
    switch (comparison)
    {
    case NEVER: return false;
    case LESS: return reference < texel;
    case EQUAL: return reference == texel;
    case LESS_EQUAL: return reference <= texel;
    case GREATER: return reference > texel;
    case NOT_EQUAL: return reference != texel;
    case GREATER_EQUAL: return reference >= texel;
    case ALWAYS: return true;
    }
    return false;
}

uint32_t PassBits(bool passes)
{
    return std::bit_cast<uint32_t>(passes ? 1.0f : 0.0f);
}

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
    case MODEL_SAMPLER_MESSAGE::SAMPLE: return {U, V, R, ARRAY_INDEX, LEVEL_CLAMP};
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

/// A texel coordinate of `size` texels after the address mode.
uint32_t Address(int64_t at, uint32_t size, TEXTURE_ADDRESS mode)
{
    const auto extent = static_cast<int64_t>(size);
    if (mode == TEXTURE_ADDRESS::WRAP)
        return static_cast<uint32_t>((at % extent + extent) % extent);
    return static_cast<uint32_t>(std::clamp<int64_t>(at, 0, extent - 1));
}

/// The filtered channels at normalised coordinates, as floats; `layer` picks the layer of an array.
std::array<uint32_t, 4> Filter(const SModelTexture& texture, const SSamplerState& state, uint32_t level, const float (&at)[3],
                               uint32_t layer, const int32_t (&offsets)[3])
{
    const uint32_t sizes[3] = {texture.Width(level), texture.Height(level), texture.isArray ? 1 : texture.Depth(level)};
    // Per axis the texels that take part and their weights: one for point filtering, two for linear.
    int64_t first[3] = {};
    double weight[3] = {};
    uint32_t taps[3] = {};
    for (uint32_t axis = 0; axis < 3; ++axis)
    {
        const double position = static_cast<double>(at[axis]) * sizes[axis];
        if (state.filter == TEXTURE_FILTER::POINT)
        {
            first[axis] = static_cast<int64_t>(std::floor(position)) + offsets[axis];
            taps[axis] = 1;
        }
        else
        {
            const double centre = position - 0.5;
            first[axis] = static_cast<int64_t>(std::floor(centre)) + offsets[axis];
            weight[axis] = centre - std::floor(centre);
            taps[axis] = sizes[axis] > 1 ? 2 : 1;
        }
    }
    double sum[4] = {};
    for (uint32_t w = 0; w < taps[2]; ++w)
    {
        for (uint32_t v = 0; v < taps[1]; ++v)
        {
            for (uint32_t u = 0; u < taps[0]; ++u)
            {
                const uint32_t taken[3] = {u, v, w};
                double share = 1.0;
                uint32_t texel[3] = {};
                for (uint32_t axis = 0; axis < 3; ++axis)
                {
                    if (taps[axis] == 2)
                        share *= taken[axis] == 0 ? 1.0 - weight[axis] : weight[axis];
                    texel[axis] = Address(first[axis] + taken[axis], sizes[axis], state.address);
                }
                const std::array<uint32_t, 4>& value =
                    texture.Texel(level, texel[0], texel[1], texture.isArray ? layer : texel[2]);
                for (uint32_t channel = 0; channel < 4; ++channel)
                    sum[channel] += share * std::bit_cast<float>(value[channel]);
            }
        }
    }
    std::array<uint32_t, 4> result;
    for (uint32_t channel = 0; channel < 4; ++channel)
        result[channel] = std::bit_cast<uint32_t>(static_cast<float>(sum[channel]));
    return result;
}

/// Channel `channel` of the four texels of the footprint at normalised coordinates of the first level: x the texel at
/// (x0, y0 + 1), y at (x0 + 1, y0 + 1), z at (x0 + 1, y0) and w at (x0, y0), where (x0, y0) is the texel with the smaller
/// coordinates, moved by `offsets`.
std::array<uint32_t, 4> Gather(const SModelTexture& texture, const SSamplerState& state, const float (&at)[3], uint32_t layer,
                               const int32_t (&offsets)[2], uint32_t channel)
{
    const uint32_t width = texture.Width(0), height = texture.Height(0);
    // The footprint's first texel in single precision, as the integer gather's own sequence finds it.
    const auto first = [](float position, uint32_t size, int32_t offset) {
        return static_cast<int64_t>(std::floor(position * static_cast<float>(size) - 0.5f)) + offset;
    };
    const int64_t left = first(at[0], width, offsets[0]), top = first(at[1], height, offsets[1]);
    constexpr int64_t corners[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    std::array<uint32_t, 4> result = {};
    for (uint32_t corner = 0; corner < 4; ++corner)
    {
        const uint32_t u = Address(left + corners[corner][0], width, state.address);
        const uint32_t v = Address(top + corners[corner][1], height, state.address);
        result[corner] = texture.Texel(0, u, v, texture.isArray ? layer : 0)[channel];
    }
    return result;
}

/// The face of a cube that a direction points to, and the place on it from 0 to 1 along each of the face's axes.
struct SCubePlace
{
    uint32_t face = 0;
    float at[2] = {};
};

/// The largest of |z|, |y| and |x| picks the axis, z before y and y before x where they are equal, and its sign the face;
/// the direction scaled to reach the face gives the place. Nothing for a direction that points to no face.
std::optional<SCubePlace> PlaceOnCube(float x, float y, float z)
{
    float major = std::fabs(z) >= std::fabs(y) ? z : y;
    uint32_t face = std::fabs(z) >= std::fabs(y) ? 4 : 2;
    if (!(std::fabs(major) >= std::fabs(x)))
        major = x, face = 0;
    if (major < 0.0f)
        ++face;
    const float scale = 1.0f / std::fabs(major);
    const float half[3] = {x * scale * 0.5f, y * scale * 0.5f, z * scale * 0.5f};
    // The face's axes, in the face order +x, -x, +y, -y, +z, -z.
    const float axes[6][2] = {{-half[2], -half[1]}, {half[2], -half[1]}, {half[0], half[2]},
                              {half[0], -half[2]},  {half[0], -half[1]}, {-half[0], -half[1]}};
    const SCubePlace place{.face = face, .at = {axes[face][0] + 0.5f, axes[face][1] + 0.5f}};
    if (!std::isfinite(place.at[0]) || !std::isfinite(place.at[1]))
        return std::nullopt;
    return place;
}

/// A texel of a cube face, where its coordinates may lie one texel past an edge.
struct SCubeTexel
{
    uint32_t face = 0;
    int64_t x = 0;
    int64_t y = 0;
};

/// What a coordinate becomes on the face past an edge, from the coordinates x and y on the face that the texel leaves.
enum class CUBE_EDGE_COORDINATE : uint8_t
{
    KEPT,
    FIRST,
    LAST,
    X,
    Y,
    LAST_LESS_X, ///< The last texel less x: the edges run the other way.
    LAST_LESS_Y,
};

struct SCubeEdge
{
    uint32_t face = 0;
    CUBE_EDGE_COORDINATE x = CUBE_EDGE_COORDINATE::KEPT;
    CUBE_EDGE_COORDINATE y = CUBE_EDGE_COORDINATE::KEPT;
};

/// Per face, the face past its -x, +x, -y and +y edges and where a texel lands there.
// clang-format off
constexpr SCubeEdge g_cCubeEdges[6][4] = {
    {{4, CUBE_EDGE_COORDINATE::LAST}, {5, CUBE_EDGE_COORDINATE::FIRST},
     {2, CUBE_EDGE_COORDINATE::LAST, CUBE_EDGE_COORDINATE::LAST_LESS_X}, {3, CUBE_EDGE_COORDINATE::LAST, CUBE_EDGE_COORDINATE::X}},
    {{5, CUBE_EDGE_COORDINATE::LAST}, {4, CUBE_EDGE_COORDINATE::FIRST},
     {2, CUBE_EDGE_COORDINATE::FIRST, CUBE_EDGE_COORDINATE::X}, {3, CUBE_EDGE_COORDINATE::FIRST, CUBE_EDGE_COORDINATE::LAST_LESS_X}},
    {{1, CUBE_EDGE_COORDINATE::Y, CUBE_EDGE_COORDINATE::FIRST}, {0, CUBE_EDGE_COORDINATE::LAST_LESS_Y, CUBE_EDGE_COORDINATE::FIRST},
     {5, CUBE_EDGE_COORDINATE::LAST_LESS_X, CUBE_EDGE_COORDINATE::FIRST}, {4, CUBE_EDGE_COORDINATE::KEPT, CUBE_EDGE_COORDINATE::FIRST}},
    {{1, CUBE_EDGE_COORDINATE::LAST_LESS_Y, CUBE_EDGE_COORDINATE::LAST}, {0, CUBE_EDGE_COORDINATE::Y, CUBE_EDGE_COORDINATE::LAST},
     {4, CUBE_EDGE_COORDINATE::KEPT, CUBE_EDGE_COORDINATE::LAST}, {5, CUBE_EDGE_COORDINATE::LAST_LESS_X, CUBE_EDGE_COORDINATE::LAST}},
    {{1, CUBE_EDGE_COORDINATE::LAST}, {0, CUBE_EDGE_COORDINATE::FIRST},
     {2, CUBE_EDGE_COORDINATE::KEPT, CUBE_EDGE_COORDINATE::LAST}, {3, CUBE_EDGE_COORDINATE::KEPT, CUBE_EDGE_COORDINATE::FIRST}},
    {{0, CUBE_EDGE_COORDINATE::LAST}, {1, CUBE_EDGE_COORDINATE::FIRST},
     {2, CUBE_EDGE_COORDINATE::LAST_LESS_X, CUBE_EDGE_COORDINATE::FIRST}, {3, CUBE_EDGE_COORDINATE::LAST_LESS_X, CUBE_EDGE_COORDINATE::LAST}},
};
// clang-format on

/// Texel `texel` of a gather's footprint on a face of `size` texels a side; `isRight` and `isBelow` say whether it lies
/// after the footprint's first texel along x and along y, and so which edges it can pass. Past two edges it stays on its
/// face at the corner; past one it moves to the face beyond that edge.
SCubeTexel CrossCubeEdge(const SCubeTexel& texel, bool isRight, bool isBelow, int64_t size)
{
    using enum CUBE_EDGE_COORDINATE;
    const int64_t last = size - 1;
    const bool isPastX = isRight ? texel.x > last : texel.x < 0;
    const bool isPastY = isBelow ? texel.y > last : texel.y < 0;
    if (isPastX && isPastY)
        return {texel.face, isRight ? last : 0, isBelow ? last : 0};
    if (!isPastX && !isPastY)
        return texel;
    const uint32_t edge = isPastX ? (isRight ? 1 : 0) : (isBelow ? 3 : 2);
    const SCubeEdge& beyond = g_cCubeEdges[texel.face][edge];
    const auto place = [&](CUBE_EDGE_COORDINATE rule, int64_t kept) -> int64_t {
        switch (rule)
        {
        case KEPT: return kept;
        case FIRST: return 0;
        case LAST: return last;
        case X: return texel.x;
        case Y: return texel.y;
        case LAST_LESS_X: return last - texel.x;
        case LAST_LESS_Y: return last - texel.y;
        }
        return kept;
    };
    return {beyond.face, place(beyond.x, texel.x), place(beyond.y, texel.y)};
}

/// Channel `channel` of the four texels of a gather's footprint on cube `cube`, in the order of `Gather`.
std::array<uint32_t, 4> GatherCube(const SModelTexture& texture, const SCubePlace& place, uint32_t cube, uint32_t channel)
{
    const uint32_t size = texture.Width(0);
    const auto first = [&](float position) {
        return static_cast<int64_t>(std::floor(position * static_cast<float>(size) - 0.5f));
    };
    const int64_t left = first(place.at[0]), top = first(place.at[1]);
    constexpr int64_t corners[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    std::array<uint32_t, 4> result = {};
    for (uint32_t corner = 0; corner < 4; ++corner)
    {
        const SCubeTexel texel = CrossCubeEdge({place.face, left + corners[corner][0], top + corners[corner][1]},
                                               corners[corner][0] == 1, corners[corner][1] == 1, size);
        result[corner] =
            texture.Texel(0, static_cast<uint32_t>(texel.x), static_cast<uint32_t>(texel.y), 6 * cube + texel.face)[channel];
    }
    return result;
}

/// Whether every texel that a sample of level `level` filters at `place` lies on the face.
bool IsWithinFace(const SModelTexture& texture, const SSamplerState& state, uint32_t level, const SCubePlace& place,
                  const int32_t (&offsets)[3])
{
    const uint32_t size = texture.Width(level);
    for (uint32_t axis = 0; axis < 2; ++axis)
    {
        const double position = static_cast<double>(place.at[axis]) * size;
        const bool isPoint = state.filter == TEXTURE_FILTER::POINT;
        const int64_t first = static_cast<int64_t>(std::floor(isPoint ? position : position - 0.5)) + offsets[axis];
        const int64_t last = first + (isPoint || size == 1 ? 0 : 1);
        if (first < 0 || last >= static_cast<int64_t>(size))
            return false;
    }
    return true;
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

void CSamplerUnit::SetConstantBuffer(uint32_t index, std::span<const uint32_t> words)
{
    constexpr uint32_t g_cRowDwords = 4;
    SModelTexture rows;
    rows.width = static_cast<uint32_t>(words.size() / g_cRowDwords);
    rows.isBuffer = true;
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

bool CSamplerUnit::Accepts(const SModelMessage& message, RENDER_CORE_FAMILY) const
{
    return message.function == SHARED_FUNCTION::SAMPLER;
}

namespace
{

/// A parameter of a two-lane message, whose lanes take the halves of each register: the coordinates in x, y and z of the
/// first register after the header, the level of a load in its w and of a sample in x of the next; 0 when the message does
/// not carry it.
uint32_t PairParameter(const SModelMessage& message, uint32_t headerRegisters, MODEL_SAMPLER_MESSAGE kind,
                       MODEL_SAMPLER_PARAMETER which, uint32_t lane)
{
    using enum MODEL_SAMPLER_PARAMETER;
    constexpr uint32_t g_cLoadLevelPosition = 3, g_cSampleLevelPosition = 4, g_cChannelCount = 4;
    uint32_t position = 0;
    switch (which)
    {
    case U: position = 0; break;
    case V: position = 1; break;
    case R: position = 2; break;
    case LEVEL:
        position = kind == MODEL_SAMPLER_MESSAGE::LOAD           ? g_cLoadLevelPosition
                   : kind == MODEL_SAMPLER_MESSAGE::SAMPLE_LEVEL ? g_cSampleLevelPosition
                                                                 : 0;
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
    if (kind == MODEL_SAMPLER_MESSAGE::LOD_QUERY)
        return Refuse("a level-of-detail query, whose answer the model does not know: descriptor " + HexText(descriptor));
    if (kind == MODEL_SAMPLER_MESSAGE::SAMPLE_INFO)
        return Refuse("a sample-information query, whose channels after the sample count the model does not know: descriptor " +
                      HexText(descriptor));
    if (kind != MODEL_SAMPLER_MESSAGE::LOAD && kind != MODEL_SAMPLER_MESSAGE::SAMPLE_LEVEL &&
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
        uint32_t control = 0;
        std::memcpy(&control, message.payload[0].data() + SAMPLER_HEADER::g_cControlDword * sizeof(uint32_t), sizeof(control));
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
                               kind == MODEL_SAMPLER_MESSAGE::SAMPLE_LEVEL || kind == MODEL_SAMPLER_MESSAGE::SAMPLE_GRADIENTS;
    if ((isPairs && !hasPairLayout) || (!isPairs && simd != SAMPLER_SIMD::SIMD8 && simd != SAMPLER_SIMD::SIMD16))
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
    const SSamplerState* state = Find(m_samplers, DESCRIPTOR::SAMPLER_INDEX.Of(descriptor));
    const bool isSample = kind == MODEL_SAMPLER_MESSAGE::SAMPLE_LEVEL || hasOwnLevel || (isLevelZero && !isLoad) || isGather;
    if (hasOwnLevel && texture->levels != 1)
        return Refuse("a sample of type " + std::to_string(type) + ", whose level comes from derivatives, of a texture of " +
                      std::to_string(texture->levels) + " levels, whose rule the model does not know");
    if (isSample && !state)
        return Refuse("a sample with sampler index " + std::to_string(DESCRIPTOR::SAMPLER_INDEX.Of(descriptor)) +
                      ", which has no state");
    if (compared && state->filter != TEXTURE_FILTER::POINT)
        return Refuse(
            "a comparing sampler message of type " + std::to_string(type) +
            " with linear filtering: whether the sampler compares before it weighs the texels or after, the model does not know");

    SModelResponse response;
    response.registers.resize(expectedResponse, Register{});
    // A response sent to the render target: four channels a lane.
    std::vector<std::array<uint32_t, 4>> forwarded(isForwarded ? lanes : 0);
    auto parameter = [&](MODEL_SAMPLER_PARAMETER which, uint32_t lane) {
        if (isPairs)
            return PairParameter(message, headerRegisters, kind, which, lane);
        for (uint32_t slot = 0; slot < slots; ++slot)
        {
            if (order[slot] != which)
                continue;
            uint32_t value = 0;
            const uint32_t at = (headerRegisters + slot * rows) * g_cModelRegisterSize + lane * 4;
            std::memcpy(&value, message.payload[at / g_cModelRegisterSize].data() + at % g_cModelRegisterSize, 4);
            return value;
        }
        return 0u;
    };
    auto answer = [&](uint32_t lane, const std::array<uint32_t, 4>& channels) {
        if (isForwarded)
        {
            forwarded[lane] = channels;
            return;
        }
        uint32_t place = 0;
        for (uint32_t channel = 0; channel < 4; ++channel)
        {
            if ((returned >> channel & 1) == 0)
                continue;
            const uint32_t at = isPairs ? (lane * 4 + channel) * 4 : (place++ * rows * 8 + lane) * 4;
            std::memcpy(response.registers[at / g_cModelRegisterSize].data() + at % g_cModelRegisterSize, &channels[channel], 4);
        }
    };

    const uint32_t lastLevel = texture->levels - 1;
    // The parameter that carries the layer of an array: the coordinate after the texel's.
    const MODEL_SAMPLER_PARAMETER layerParameter = texture->isOneDimensional ? V : R;
    // The cube of a cube texture that a lane's array index names, the nearest one, halves upwards.
    const uint32_t cubes = texture->depth / 6;
    std::string cubeRefusal;
    const auto cubeOf = [&](uint32_t lane) -> std::optional<uint32_t> {
        const float nearest = std::floor(std::bit_cast<float>(parameter(ARRAY_INDEX, lane)) + 0.5f);
        if (nearest >= 0.0f && nearest < static_cast<float>(cubes))
            return static_cast<uint32_t>(nearest);
        cubeRefusal = "a sampler message of type " + std::to_string(type) + " to cube " + std::to_string(nearest) +
                      " of a texture of " + std::to_string(cubes) + " cubes, where the model does not know whether the sampler " +
                      "clamps the cube: lane " + std::to_string(lane);
        return std::nullopt;
    };
    const auto placeOf = [&](uint32_t lane) {
        const std::optional<SCubePlace> place =
            PlaceOnCube(std::bit_cast<float>(parameter(U, lane)), std::bit_cast<float>(parameter(V, lane)),
                        std::bit_cast<float>(parameter(R, lane)));
        if (!place)
            cubeRefusal = "a sampler message of type " + std::to_string(type) + " whose direction points to no face of the " +
                          "cube: lane " + std::to_string(lane);
        return place;
    };
    for (uint32_t lane = 0; lane < lanes; ++lane)
    {
        // A pair of lanes follows the channels of its halves.
        const uint32_t enables = isPairs ? (message.channelMask >> (4 * lane) & 0xF) : (message.channelMask >> lane & 1);
        if (enables == 0)
            continue;
        const auto reference = [&] { return std::bit_cast<float>(parameter(REFERENCE, lane)); };
        if (kind == MODEL_SAMPLER_MESSAGE::RESOURCE_INFO)
        {
            // Of a cube the kernel clears the third channel; of a cube array it would be the array size, whether counted in
            // cubes or in faces the model does not know.
            if (texture->isCube && cubes != 1)
                return Refuse("a size query of a cube array, whose third channel the model does not know");
            if (texture->isOneDimensional)
                return Refuse("a size query of a 1D array, whose second and third channels the model does not know");
            // Of a level that the texture does not have the extents and layers are 0, and the level count stays, as
            // Direct3D 10 and later define their size queries.
            const uint32_t level = parameter(LEVEL, lane);
            if (level > lastLevel)
            {
                answer(lane, {0, 0, 0, texture->levels});
                continue;
            }
            // The third channel is the texture's depth, or its layers when it is an array.
            answer(lane, {texture->Width(level), texture->Height(level),
                          texture->isCube ? g_cUnknownChannel : texture->Depth(level), texture->levels});
            continue;
        }
        if (isControlLoad)
        {
            answer(lane, {});
            continue;
        }
        if (isMultisampleLoad)
        {
            // One level; a sample, texel or layer outside the texture reads 0 in every channel, as Direct3D 10 and later
            // define their loads.
            const uint32_t sample = parameter(SAMPLE_INDEX, lane);
            const uint32_t u = parameter(U, lane) + static_cast<uint32_t>(offsets[0]);
            const uint32_t v = parameter(V, lane) + static_cast<uint32_t>(offsets[1]);
            const uint32_t r = texture->isArray ? parameter(R, lane) : 0;
            const bool isInside = parameter(LEVEL, lane) == 0 && sample < texture->samples && u < texture->width &&
                                  v < texture->height && r < texture->depth;
            answer(lane, isInside ? texture->Sample(u, v, r, sample) : std::array<uint32_t, 4>{});
            continue;
        }
        if (isLoad)
        {
            // A buffer has neither rows, layers nor levels (a load of two vectors sends its offset in all four channels).
            const bool isBuffer = texture->isBuffer;
            const uint32_t level = isBuffer ? 0 : parameter(LEVEL, lane);
            const uint32_t u = parameter(U, lane) + static_cast<uint32_t>(offsets[0]);
            const bool isRow = isBuffer || texture->isOneDimensional;
            const uint32_t v = isRow ? 0 : parameter(V, lane) + static_cast<uint32_t>(offsets[1]);
            const uint32_t r = isBuffer                    ? 0
                               : texture->isOneDimensional ? parameter(layerParameter, lane)
                                                           : parameter(R, lane) + static_cast<uint32_t>(offsets[2]);
            // A load outside the texture, its levels or its layers returns 0 in every channel, as Direct3D 10 and later
            // define their loads.
            const bool isInside =
                level <= lastLevel && u < texture->Width(level) && v < texture->Height(level) && r < texture->Depth(level);
            answer(lane, isInside ? texture->Texel(level, u, v, r) : std::array<uint32_t, 4>{});
            continue;
        }
        if (isGather)
        {
            if ((texture->depth != 1 && !texture->isArray) || texture->isOneDimensional)
                return Refuse("a gather from a texture that is not two-dimensional");
            if (texture->isCube)
            {
                const std::optional<SCubePlace> place = placeOf(lane);
                const std::optional<uint32_t> cube = place ? cubeOf(lane) : std::nullopt;
                if (!cube)
                    return Refuse(cubeRefusal);
                if (offsets[0] != 0 || offsets[1] != 0 || parameter(OFFSET_U, lane) != 0 || parameter(OFFSET_V, lane) != 0)
                    return Refuse("a gather from a cube texture with texel offsets, which have no meaning that the model knows");
                std::array<uint32_t, 4> corners = GatherCube(*texture, *place, *cube, gatherChannel);
                if (compared)
                {
                    for (uint32_t& corner : corners)
                        corner = PassBits(Passes(state->comparison, reference(), std::bit_cast<float>(corner)));
                }
                answer(lane, corners);
                continue;
            }
            const float at[3] = {std::bit_cast<float>(parameter(U, lane)), std::bit_cast<float>(parameter(V, lane)), 0.0f};
            uint32_t layer = 0;
            if (texture->isArray)
                layer = static_cast<uint32_t>(
                    std::clamp(std::floor(static_cast<double>(std::bit_cast<float>(parameter(R, lane))) + 0.5), 0.0,
                               double(texture->depth - 1)));
            // The lane's own offsets add to those of the header.
            const auto own = [&](MODEL_SAMPLER_PARAMETER which) {
                return static_cast<int32_t>(parameter(which, lane) << 26) >> 26;
            };
            const int32_t moved[2] = {offsets[0] + own(OFFSET_U), offsets[1] + own(OFFSET_V)};
            std::array<uint32_t, 4> corners = Gather(*texture, *state, at, layer, moved, gatherChannel);
            if (compared)
            {
                for (uint32_t& corner : corners)
                    corner = PassBits(Passes(state->comparison, reference(), std::bit_cast<float>(corner)));
            }
            answer(lane, corners);
            continue;
        }
        // A sample that works out its level reads level 0, the only one of its texture.
        const float level = hasOwnLevel ? 0.0f : std::bit_cast<float>(parameter(LEVEL, lane));
        if (parameter(ARRAY_INDEX, lane) != 0 && !texture->isCube)
            return Refuse("a sample with a fourth coordinate, which the model does not read");
        // The nearest level, halves rounded up, within the texture.
        uint32_t chosen = 0;
        if (state->usesLevels && !std::isnan(level))
            chosen = static_cast<uint32_t>(std::clamp(std::floor(static_cast<double>(level) + 0.5), 0.0, double(lastLevel)));
        float at[3] = {std::bit_cast<float>(parameter(U, lane)), std::bit_cast<float>(parameter(V, lane)),
                       std::bit_cast<float>(parameter(R, lane))};
        uint32_t layer = 0;
        if (texture->isCube)
        {
            // A sample at derivatives takes a face as a layer of an array: its coordinates on the face, and the face in r.
            std::optional<SCubePlace> place;
            if (kind == MODEL_SAMPLER_MESSAGE::SAMPLE_GRADIENTS)
            {
                if (parameter(ARRAY_INDEX, lane) != 0)
                    return Refuse("a sample at derivatives of a cube array, whose layer the model does not know: lane " +
                                  std::to_string(lane));
                const float face = at[2];
                if (!(face >= 0.0f && face <= 5.0f) || face != std::floor(face))
                    return Refuse("a sample at derivatives of a cube texture on face " + std::to_string(face) + ": lane " +
                                  std::to_string(lane));
                place = SCubePlace{.face = static_cast<uint32_t>(face), .at = {at[0], at[1]}};
            }
            else
            {
                place = placeOf(lane);
            }
            const std::optional<uint32_t> cube = place ? cubeOf(lane) : std::nullopt;
            if (!cube)
                return Refuse(cubeRefusal);
            if (!IsWithinFace(*texture, *state, chosen, *place, offsets))
                return Refuse(
                    "a sample of a cube texture whose texels pass the edge of a face, where the model does not know which " +
                    std::string("texels it takes: lane ") + std::to_string(lane));
            at[0] = place->at[0], at[1] = place->at[1], at[2] = 0.0f;
            layer = 6 * *cube + place->face;
        }
        else if (texture->isArray)
        {
            // The layer is the nearest one, halves upwards, within the array; a 1D array's row is its only one.
            const float sent = std::bit_cast<float>(parameter(layerParameter, lane));
            layer =
                static_cast<uint32_t>(std::clamp(std::floor(static_cast<double>(sent) + 0.5), 0.0, double(texture->depth - 1)));
            if (texture->isOneDimensional)
                at[1] = 0.0f;
        }
        const std::array<uint32_t, 4> filtered = Filter(*texture, *state, chosen, at, layer, offsets);
        if (!compared)
        {
            answer(lane, filtered);
            continue;
        }
        // With point filtering the one texel taken is compared.
        const bool passes = Passes(state->comparison, reference(), std::bit_cast<float>(filtered[0]));
        answer(lane, {PassBits(passes), g_cUnknownChannel, g_cUnknownChannel, g_cUnknownChannel});
    }
    if (isForwarded)
        m_renderTargets->CaptureForwarded(forwardedTarget, message, forwarded);
    return response;
}

} // namespace TARN
