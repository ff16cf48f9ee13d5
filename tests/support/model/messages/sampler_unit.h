// The sampler of the model on small textures that the test gives: texel loads, samples at an explicit level with point or
// linear filtering within a level and between two, after the state's level bias and clamps, samples whose level comes from
// derivatives or a bias (on textures of one level), the level of detail that a quad works out, gathers, the comparing forms of
// the samples and gathers (with point filtering), texel loads from constant buffers, loads of one sample of a multisampled
// texture, and the size query (of buffers that the data port reads too), at SIMD8 and SIMD16; cube textures too, as long as a
// sample's texels lie on one face (a gather's footprint crosses to the neighbouring face).
//
// The payload carries one parameter per slot, one register per 8 lanes, in the order that the generation's sampler reads
// for the message type; slots after the last one sent count as 0. A header, when there is one, comes first; of it the model
// reads the control word: texel offsets, which move the texels taken by whole texels, and the disabled channels, which a
// SIMD16 response leaves out.
#pragma once

#include "tests/support/model/messages/message_units.h"
#include "tests/support/model/messages/render_target_unit.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>

namespace TARN
{

namespace DESCRIPTOR
{
inline constexpr SDescriptorField SAMPLER_INDEX = {8, 4};
inline constexpr SDescriptorField SAMPLER_MESSAGE_TYPE = {12, 5};
inline constexpr SDescriptorField SAMPLER_SIMD_MODE = {17, 2};
inline constexpr SDescriptorField SAMPLER_HALF_PAYLOAD = {29, 1};  ///< LoomC on.
inline constexpr SDescriptorField SAMPLER_HALF_RESPONSE = {30, 1}; ///< LoomC on.
} // namespace DESCRIPTOR

enum class MODEL_SAMPLER_MESSAGE : uint8_t
{
    SAMPLE = 0,      ///< The level comes from the quad's derivatives; the model serves it on textures of one level only.
    SAMPLE_BIAS = 1, ///< The same, with a bias; one level only too.
    SAMPLE_LEVEL = 2,
    SAMPLE_COMPARE = 3,
    SAMPLE_GRADIENTS = 4, ///< The level comes from the derivatives that the payload carries; one level only too.
    SAMPLE_COMPARE_BIAS = 5,
    SAMPLE_COMPARE_LEVEL = 6,
    LOAD = 7,
    GATHER = 8, ///< One channel of each of the four texels of the footprint, from the first level.
    /// The level of detail that a sample at the coordinates would work out from its quad: held by the sampler state and
    /// the texture's levels in x, as worked out in y. The model does not know z and w.
    LOD_QUERY = 9,
    RESOURCE_INFO = 10,
    SAMPLE_INFO = 11, ///< The sample count in x and the code of the texture's standard sample pattern in w.
    GATHER_COMPARE = 16,
    GATHER_WITH_OFFSETS = 17, ///< The same, moved by offsets that each lane gives.
    GATHER_WITH_OFFSETS_COMPARE = 18,
    SAMPLE_GRADIENTS_COMPARE = 20,
    SAMPLE_LEVEL_ZERO = 24,         ///< LoomD: a sample at level 0, whose payload carries no level.
    SAMPLE_COMPARE_LEVEL_ZERO = 25, ///< LoomD.
    LOAD_LEVEL_ZERO = 26,           ///< LoomD: a texel load at level 0, whose payload carries no level.
    /// LoomD: a load of one sample of a multisampled texture, with the two words that the control load answers.
    LOAD_MULTISAMPLE_WIDE = 28,
    /// The word that says where a multisampled texture keeps its samples. The model's textures have no control surface:
    /// every sample lies where its index says, and the answer is 0 in every channel.
    LOAD_MULTISAMPLE_CONTROL = 29,
    LOAD_MULTISAMPLE = 30, ///< Up to LoomC: a load of one sample, with the word that the control load answers.
};

/// The message that a comparing message is, with a reference before its other parameters, or nothing for one that does not
/// compare. The sample that it names is compared with the reference; a gather compares each of its four texels.
std::optional<MODEL_SAMPLER_MESSAGE> ComparedMessage(MODEL_SAMPLER_MESSAGE message, RENDER_CORE_FAMILY family);

/// Dword 2 of a sampler message's header: the texel offsets, four bits each, the channels left out of the response and, on a
/// gather, its channel. A kernel that does not disable channels has the gather channel at the disable bits; for the other
/// messages both readings agree, as their gather channel is 0.
namespace SAMPLER_HEADER
{
inline constexpr uint32_t g_cControlDword = 2;
inline constexpr SDescriptorField TEXEL_OFFSETS = {0, 12};
inline constexpr SDescriptorField DISABLED_CHANNELS = {12, 4};
inline constexpr SDescriptorField GATHER_CHANNEL = {16, 2};
/// LoomC on: the binding-table index of the render target that takes the response of a message that has none.
inline constexpr SDescriptorField RENDER_TARGET = {24, 8};
/// Dword 3: the address of the sampler states, to which the message's sampler index adds whole states.
inline constexpr uint32_t g_cStatePointerDword = 3;
inline constexpr uint32_t g_cStateBytes = 16;
} // namespace SAMPLER_HEADER

enum class SAMPLER_SIMD : uint8_t
{
    SIMD4X2 = 0, ///< Two lanes of four channels in one register; the size query only.
    SIMD8 = 1,
    SIMD16 = 2,
};

/// The per-lane values of a sampler payload, by the codes that the IR gives them.
enum class MODEL_SAMPLER_PARAMETER : uint8_t
{
    U,
    V,
    R,
    ARRAY_INDEX,
    LEVEL,
    BIAS,
    DU_DX,
    DU_DY,
    DV_DX,
    DV_DY,
    DR_DX,
    DR_DY,
    OFFSET_U, ///< A gather's own texel offsets: the low six bits, signed.
    OFFSET_V,
    REFERENCE, ///< Of a comparing message.
    /// The least level that a sample which works out its level may take; on the textures of one level that those samples
    /// read it changes nothing.
    LEVEL_CLAMP,
    SAMPLE_INDEX,             ///< Of a multisampled load.
    MULTISAMPLE_CONTROL,      ///< Of a multisampled load: the word that the control load answers.
    MULTISAMPLE_CONTROL_HIGH, ///< LoomD: its second word.
};

enum class TEXTURE_FILTER : uint8_t
{
    POINT,
    LINEAR,
};

enum class TEXTURE_ADDRESS : uint8_t
{
    CLAMP,
    WRAP,
};

/// What a comparing message tests: the relation of its reference to the first channel of a texel. The texel passes as 1.0
/// and fails as 0.0.
enum class SAMPLER_COMPARISON : uint8_t
{
    NEVER,
    LESS, ///< Passes when the reference is less than the texel.
    EQUAL,
    LESS_EQUAL,
    GREATER,
    NOT_EQUAL,
    GREATER_EQUAL,
    ALWAYS,
};

/// The channels of a compared sample after the first, and the third channel of a cube's size, which the model does not know: a
/// quiet NaN that shows wherever a kernel uses them.
inline constexpr uint32_t g_cUnknownChannel = 0x7FC0BAD0;

struct SSamplerState
{
    TEXTURE_FILTER filter = TEXTURE_FILTER::POINT;
    TEXTURE_ADDRESS address = TEXTURE_ADDRESS::CLAMP;
    bool usesLevels = true; ///< The level that the state's bias and clamps give; else always level 0.
    /// Between levels: the nearest one, or the two around the level asked for, weighed by where it lies between them.
    TEXTURE_FILTER mipFilter = TEXTURE_FILTER::POINT;
    /// Added to the level that a sample asks for or works out; the sum is then held within the least and the greatest level,
    /// and within the texture's own levels. Where the greatest lies below the least, the least holds.
    float lodBias = 0;
    float minLod = 0;
    float maxLod = 1000;
    /// Read by the comparing messages alone. With linear filtering, within a level or between two, they compare each texel
    /// first and weigh the results, as a comparison filter is defined.
    SAMPLER_COMPARISON comparison = SAMPLER_COMPARISON::NEVER;
};

/// A texture of four 32-bit channels per texel: `depth` slices, or layers when `isArray`, and `levels` levels, each half
/// the size of the one before it (at least 1), an array's layers staying whole. Level l holds its texels after those of the
/// levels before it.
struct SModelTexture
{
    uint32_t width = 1;
    uint32_t height = 1;
    uint32_t depth = 1;
    uint32_t levels = 1;
    bool isArray = false;
    /// The layers (`isArray` is set too) are single rows: a 1D array, whose messages send the texel in u and the layer in v,
    /// the coordinate after the texel's, as the messages of a 2D array send the layer in r.
    bool isOneDimensional = false;
    /// A 1D texture that is no array: one row of texels, sampled as a 2D texture of one row. What the machine answers in
    /// the third channel of its size query the model does not know.
    bool isRow = false;
    /// The layers (`isArray` is set too) are the faces of cubes, six a cube in the order +x, -x, +y, -y, +z, -z, and the
    /// cubes one after the other. A sample or gather takes its u, v and r as a direction and its array index as the cube; a
    /// sample at derivatives takes the coordinates on a face and the face in r, and a texel load the layer, 6 x cube + face.
    /// Of one level only, as for the arrays.
    bool isCube = false;
    /// A buffer, of texels or of the rows of a constant buffer: one row of elements and one level. A load from it reads
    /// element u, whatever the other parameters hold.
    bool isBuffer = false;
    /// The samples of each texel of a multisampled texture, of one level, one after the other.
    uint32_t samples = 1;
    std::vector<std::array<uint32_t, 4>> texels;
    /// A load outside the texture answers, in place of 0, the marks that the IL evaluator gives the texel that it reaches
    /// (`OutsideTexelChannel`), as a data port view marks its reads outside.
    bool marksReadsOutside = false;
    /// The rows of a constant buffer, one texel each, whose marks outside are those of the rows (`OutsideConstant`).
    bool isConstantBuffer = false;

    uint32_t Width(uint32_t level) const { return std::max(width >> level, 1u); }
    uint32_t Height(uint32_t level) const { return std::max(height >> level, 1u); }
    uint32_t Depth(uint32_t level) const { return isArray ? depth : std::max(depth >> level, 1u); }
    /// Makes room for every texel of every level.
    void Allocate();
    std::array<uint32_t, 4>& Texel(uint32_t level, uint32_t u, uint32_t v, uint32_t r);
    const std::array<uint32_t, 4>& Texel(uint32_t level, uint32_t u, uint32_t v, uint32_t r) const;
    std::array<uint32_t, 4>& Sample(uint32_t u, uint32_t v, uint32_t r, uint32_t sample);
    const std::array<uint32_t, 4>& Sample(uint32_t u, uint32_t v, uint32_t r, uint32_t sample) const;
    /// What a load of the texel at (u, v, r) answers where that lies outside: 0, or the marks of the place.
    std::array<uint32_t, 4> Outside(uint32_t u, uint32_t v, uint32_t r) const;
};

class CSamplerUnit final : public IMessageUnit
{
public:
    /// The texture at binding-table index `index`; the sampler state at sampler index `index`.
    void SetTexture(uint32_t index, SModelTexture texture);
    void SetSampler(uint32_t index, SSamplerState state);
    /// The sampler state at sampler-state address `address`. Once a state lies at an address, a sample finds its state at the
    /// pointer in dword 3 of its header, moved by its sampler index, as a Direct3D 12 client's sampler tables are reached.
    void SetSamplerAt(uint32_t address, SSamplerState state);
    /// Where a response that the header sends to a render target goes.
    void SetRenderTargets(CRenderTargetUnit& targets) { m_renderTargets = &targets; }
    /// Binds a constant buffer at binding-table index `index` for the sampler's texel loads. The driver views it as a buffer
    /// of texels of four 32-bit channels, one texel a row of four dwords (the rows in which the vec4 path addresses
    /// constants), whose loads return the dwords unchanged.
    void SetConstantBuffer(uint32_t index, std::span<const uint32_t> words, bool marksReadsOutside);
    /// Says what binding-table index `index` holds that the model's sampler cannot read, for the message that reaches it to
    /// name when it stops the run.
    void SetUnreadSurface(uint32_t index, std::string what);
    /// Binds a buffer that the data port reads at binding-table index `index`: to the sampler it is a row of `elements`
    /// elements that only a size query reaches, as the size of a buffer is its element count.
    void SetMeasuredBuffer(uint32_t index, uint32_t elements);
    /// Binds a render target of the draw, whose samples are the rasterizer's, at binding-table index `index`: a sample-info
    /// message there answers with that many samples.
    void SetRenderTargetSamples(uint32_t index, uint32_t samples);

    bool Accepts(const SModelMessage& message, RENDER_CORE_FAMILY family) const override;
    SModelResponse Handle(CModelThread& thread, const SModelMessage& message) override;
    /// A message of lanes apart, its header known, whose unknown parameters lie in lanes that are off: those lanes take no
    /// texel. A sample that works out its level from its quad reads the lanes that are off as well, and takes none.
    bool TakesUnknownData(const SModelMessage& message, RENDER_CORE_FAMILY family) const override;

private:
    SModelResponse AnswerSampleInfo(const SModelMessage& message, RENDER_CORE_FAMILY family) const;
    std::vector<std::pair<uint32_t, SModelTexture>> m_textures;
    std::vector<std::pair<uint32_t, SSamplerState>> m_samplers;
    std::vector<std::pair<uint32_t, SSamplerState>> m_addressedSamplers;
    CRenderTargetUnit* m_renderTargets = nullptr;
    std::vector<std::pair<uint32_t, std::string>> m_unreadSurfaces;
    std::vector<std::pair<uint32_t, SModelTexture>> m_measuredBuffers;
    std::vector<std::pair<uint32_t, uint32_t>> m_renderTargetSamples;
};

} // namespace TARN
