#include "tests/support/model/threads/kernel_resources.h"

#include "compiler/target/register_layout.h"
#include "tests/support/compiler/test_target.h"
#include "tests/support/il/evaluator/evaluator_surfaces.h"
#include "tests/support/model/threads/client_payload.h"

#include <algorithm>
#include <array>
#include <span>

namespace TARN
{
namespace
{

/// The sampler's form of a texture of the IL: one that the sampler of the model reads, or nothing.
std::optional<SModelTexture> ModelTexture(const SILSurface& surface)
{
    // A buffer of texels is a row of them to the sampler, element u at texel u.
    const bool isPlain = surface.type == SHADER_RESOURCE_TYPE::BUFFER || surface.type == SHADER_RESOURCE_TYPE::TEXTURE_1D ||
                         surface.type == SHADER_RESOURCE_TYPE::TEXTURE_2D || surface.type == SHADER_RESOURCE_TYPE::TEXTURE_3D;
    // The layers of an array, and the faces of cubes (of one level), are the slices of the sampler's texture.
    const bool isCube =
        (surface.type == SHADER_RESOURCE_TYPE::TEXTURE_CUBE || surface.type == SHADER_RESOURCE_TYPE::TEXTURE_CUBE_ARRAY) &&
        surface.levels == 1 && surface.width == surface.height && surface.layers % 6 == 0;
    const bool isOneDimensional = surface.type == SHADER_RESOURCE_TYPE::TEXTURE_1D_ARRAY;
    const bool isArray = surface.type == SHADER_RESOURCE_TYPE::TEXTURE_2D_ARRAY || isOneDimensional || isCube;
    // A multisampled texture is a 2D one or a 2D array, of one level.
    const bool isMultisampled = surface.samples != 1;
    if ((!isPlain && !isArray) || (isPlain && surface.layers != 1) || surface.texels.empty() ||
        (isMultisampled && (surface.levels != 1 || (surface.type != SHADER_RESOURCE_TYPE::TEXTURE_2D &&
                                                    surface.type != SHADER_RESOURCE_TYPE::TEXTURE_2D_ARRAY))))
        return std::nullopt;
    // The extents of the first level, with the axes that the resource type lacks of one texel.
    const std::array<uint32_t, 3> extent = surface.Extent(0);
    SModelTexture texture{.width = extent[0],
                          .height = extent[1],
                          .depth = isArray ? surface.layers : extent[2],
                          .levels = surface.levels,
                          .isArray = isArray,
                          .isOneDimensional = isOneDimensional,
                          .isRow = surface.type == SHADER_RESOURCE_TYPE::TEXTURE_1D,
                          .isCube = isCube,
                          .isBuffer = surface.type == SHADER_RESOURCE_TYPE::BUFFER,
                          .samples = surface.samples,
                          .texels = {}};
    texture.Allocate();
    // Both hold a level's texels by z, then y, then x; the IL holds each layer's levels together, the sampler each level's
    // layers.
    for (uint32_t layer = 0; layer < surface.layers; ++layer)
    {
        for (uint32_t level = 0; level < surface.levels; ++level)
        {
            const std::array<uint32_t, 3> sizes = surface.Extent(level);
            for (uint32_t z = 0; z < sizes[2]; ++z)
                for (uint32_t y = 0; y < sizes[1]; ++y)
                    for (uint32_t x = 0; x < sizes[0]; ++x)
                    {
                        const std::array<int32_t, 3> at = {static_cast<int32_t>(x), static_cast<int32_t>(y),
                                                           static_cast<int32_t>(z)};
                        for (uint32_t sample = 0; sample < surface.samples; ++sample)
                        {
                            const std::optional<uint32_t> index = surface.TexelIndex(level, layer, at, sample);
                            if (!index)
                                return std::nullopt;
                            if (isMultisampled)
                                texture.Sample(x, y, isArray ? layer : z, sample) = surface.texels[*index].bits;
                            else
                                texture.Texel(level, x, y, isArray ? layer : z) = surface.texels[*index].bits;
                        }
                    }
        }
    }
    return texture;
}

/// Why the sampler of the model has no form of a texture of the IL.
std::string UnreadTexture(const SILSurface& surface)
{
    if (surface.samples != 1)
        return "a multisampled texture of resource type " + std::to_string(static_cast<uint32_t>(surface.type)) + " with " +
               std::to_string(surface.levels) + " levels, which the model's sampler does not read";
    return "a texture of resource type " + std::to_string(static_cast<uint32_t>(surface.type)) + " with " +
           std::to_string(surface.levels) + " levels and " + std::to_string(surface.layers) +
           " layers, which the model's sampler does not read";
}

/// Both test the reference against the texel.
SAMPLER_COMPARISON ModelComparison(SIL_COMPARISON comparison)
{
    switch (comparison)
    {
    case SIL_COMPARISON::NEVER: return SAMPLER_COMPARISON::NEVER;
    case SIL_COMPARISON::LESS: return SAMPLER_COMPARISON::LESS;
    case SIL_COMPARISON::EQUAL: return SAMPLER_COMPARISON::EQUAL;
    case SIL_COMPARISON::LESS_EQUAL: return SAMPLER_COMPARISON::LESS_EQUAL;
    case SIL_COMPARISON::GREATER: return SAMPLER_COMPARISON::GREATER;
    case SIL_COMPARISON::NOT_EQUAL: return SAMPLER_COMPARISON::NOT_EQUAL;
    case SIL_COMPARISON::GREATER_EQUAL: return SAMPLER_COMPARISON::GREATER_EQUAL;
    case SIL_COMPARISON::ALWAYS: return SAMPLER_COMPARISON::ALWAYS;
    }
    return SAMPLER_COMPARISON::NEVER;
}

} // namespace

std::optional<SSamplerState> ModelSamplerState(const SILSampler& sampler)
{
    const SIL_ADDRESS_MODE mode = sampler.address[0];
    if (sampler.address[1] != mode || sampler.address[2] != mode ||
        (mode != SIL_ADDRESS_MODE::CLAMP && mode != SIL_ADDRESS_MODE::WRAP))
        return std::nullopt;
    return SSamplerState{.filter = sampler.filter == SIL_FILTER::POINT ? TEXTURE_FILTER::POINT : TEXTURE_FILTER::LINEAR,
                         .address = mode == SIL_ADDRESS_MODE::CLAMP ? TEXTURE_ADDRESS::CLAMP : TEXTURE_ADDRESS::WRAP,
                         .usesLevels = sampler.usesLevels,
                         .mipFilter = sampler.mipFilter == SIL_FILTER::POINT ? TEXTURE_FILTER::POINT : TEXTURE_FILTER::LINEAR,
                         .lodBias = sampler.lodBias,
                         .minLod = sampler.minLod,
                         .maxLod = sampler.maxLod,
                         .comparison = ModelComparison(sampler.comparison)};
}

std::optional<STypedSurface> TypedViewShape(const SILBinding& binding, const SILSurface& surface)
{
    const bool isPlain = surface.type == SHADER_RESOURCE_TYPE::BUFFER || surface.type == SHADER_RESOURCE_TYPE::TEXTURE_1D ||
                         surface.type == SHADER_RESOURCE_TYPE::TEXTURE_2D || surface.type == SHADER_RESOURCE_TYPE::TEXTURE_3D;
    // A typed message addresses the layer of an array view by the coordinate after the texel's, as it does the row of a 2D
    // view or the slice of a 3D one; of one level, both hold the layers one after the other.
    const std::optional<uint32_t> layerAxis = LayerChannel(surface.type);
    const bool isArray = layerAxis && surface.type != SHADER_RESOURCE_TYPE::TEXTURE_CUBE_ARRAY;
    if (binding.type != IL_REGISTER_TYPE::UAV || (!isPlain && !isArray) || !surface.words.empty() || surface.texels.empty() ||
        surface.levels != 1 || (!isArray && surface.layers != 1) || surface.samples != 1)
        return std::nullopt;
    std::array<uint32_t, 3> extent = surface.Extent(0);
    if (isArray)
        extent[*layerAxis] = surface.layers;
    return STypedSurface{.width = extent[0],
                         .height = extent[1],
                         .depth = extent[2],
                         .components = g_cChannelCount,
                         .dimensions = CoordinateCount(surface.type) + (isArray ? 1 : 0)};
}

const SStageBindingTableLayout& StageLayout(SHADER_TYPE stage)
{
    static const SBindingTableLayout layout = MakeBindingTableLayout();
    return layout.stages[static_cast<uint32_t>(stage)];
}

std::optional<uint32_t> CounterIndex(const SStageBindingTableLayout& layout, const SILBinding& binding)
{
    if (binding.type != IL_REGISTER_TYPE::UAV || binding.space != 0 || binding.number >= layout.viewCounters.Count())
        return std::nullopt;
    return layout.viewCounters.first + binding.number;
}

std::optional<uint32_t> SurfaceIndex(const SStageBindingTableLayout& layout, const CShaderRegisterLayout* registers,
                                     const SILBinding& binding)
{
    const bool isView = binding.type == IL_REGISTER_TYPE::UAV;
    if (!isView && binding.type != IL_REGISTER_TYPE::RESOURCE)
        return std::nullopt;
    // A register layout gives each register of a range an entry of its own, in the range's space.
    for (const SRegisterRange& range :
         registers ? (isView ? registers->ViewRanges() : registers->ResourceRanges()) : std::span<const SRegisterRange>())
    {
        if (range.kind == BINDING_KIND::TABLE_ENTRY && range.space == binding.space && binding.number >= range.firstRegister &&
            binding.number - range.firstRegister < range.count)
            return range.offset + (binding.number - range.firstRegister);
    }
    const SBindingRange& entries = isView ? layout.views : layout.resources;
    if (binding.space != 0 || binding.number >= entries.Count())
        return std::nullopt;
    return entries.first + binding.number;
}

std::optional<uint32_t> WordsIndex(const SStageBindingTableLayout& layout, const CShaderRegisterLayout* registers,
                                   const SILBinding& binding, const SILSurface& surface)
{
    if (surface.words.empty())
        return std::nullopt;
    return SurfaceIndex(layout, registers, binding);
}

void BindResources(const Test::SMachineRun& run, CSamplerUnit& sampler, CDataPortUnit& dataPort)
{
    const SStageBindingTableLayout& layout = StageLayout(run.stage);
    const CShaderRegisterLayout* registers = run.shader->GetBindingInfo().registerLayout;
    const SILEnvironment& first = run.lanes.front();
    for (const auto& [binding, surface] : first.surfaces)
    {
        const std::optional<uint32_t> entry = SurfaceIndex(layout, registers, binding);
        if (const std::optional<uint32_t> index = WordsIndex(layout, registers, binding, surface))
        {
            dataPort.SetDwords(*index, 0, surface.words);
            if (first.marksReadsOutside)
                dataPort.MarkReadsOutside(*index);
            if (surface.stride != 0)
                dataPort.SetStructureStride(*index, surface.stride);
            // The driver gives the size of a raw buffer in bytes and that of a structured one in structures.
            const uint32_t bytes = static_cast<uint32_t>(surface.words.size() * sizeof(uint32_t));
            sampler.SetMeasuredBuffer(*index, bytes / std::max(surface.stride, 1u));
            if (const std::optional<uint32_t> counter = CounterIndex(layout, binding))
            {
                dataPort.SetDwords(*counter, 0, std::array{surface.counter});
                dataPort.SetViewCounter(*index, *counter);
            }
            continue;
        }
        if (const std::optional<STypedSurface> shape = TypedViewShape(binding, surface); shape && entry)
        {
            // Both hold the texels by z, then y, then x.
            const uint32_t index = *entry;
            dataPort.SetTypedSurface(index, *shape);
            if (first.marksReadsOutside)
                dataPort.MarkReadsOutside(index);
            if (surface.type == SHADER_RESOURCE_TYPE::BUFFER)
                sampler.SetMeasuredBuffer(index, shape->width);
            for (uint32_t texel = 0; texel < surface.texels.size(); ++texel)
                dataPort.SetDwords(index, texel * g_cChannelCount * sizeof(uint32_t), surface.texels[texel].bits);
            continue;
        }
        if (binding.type != IL_REGISTER_TYPE::RESOURCE || !entry)
            continue;
        if (std::optional<SModelTexture> texture = ModelTexture(surface))
        {
            texture->marksReadsOutside = first.marksReadsOutside;
            sampler.SetTexture(*entry, std::move(*texture));
        }
        else if (!surface.texels.empty())
            sampler.SetUnreadSurface(*entry, UnreadTexture(surface));
    }
    for (const auto& [binding, state] : first.samplers)
    {
        const std::optional<SSamplerState> modelState = ModelSamplerState(state);
        if (binding.space == 0 && modelState)
            sampler.SetSampler(binding.number, *modelState);
    }
    const auto bindConstantBuffer = [&](uint32_t index, std::span<const SILValue> rows) {
        std::vector<uint32_t> words;
        for (const SILValue& row : rows)
            words.insert(words.end(), row.bits.begin(), row.bits.end());
        dataPort.SetDwords(index, 0, words);
        if (first.marksReadsOutside)
            dataPort.MarkReadsOutside(index);
        sampler.SetConstantBuffer(index, words, first.marksReadsOutside);
    };
    // A stage layout holds each constant buffer at the entry of its register or number, as the lanes' bindings give it.
    for (const auto& [number, rows] : Test::BindConstantBuffers(*run.shader, first, run.output).rows)
    {
        if (number < layout.constantBufferCount)
            bindConstantBuffer(layout.constantBuffers.first + number, rows);
    }
    // A register layout gives the registers of each range of its tables entries of their own, in their space.
    for (const SRegisterRange& range : registers ? registers->ConstantBufferRanges() : std::span<const SRegisterRange>())
    {
        for (uint32_t reg = 0; range.kind == BINDING_KIND::TABLE_ENTRY && reg < range.count; ++reg)
        {
            const auto rows =
                first.constantBufferRanges.find({IL_REGISTER_TYPE::CONSTANT_BUFFER, range.space, range.firstRegister + reg});
            if (rows != first.constantBufferRanges.end())
                bindConstantBuffer(range.offset + reg, rows->second);
        }
    }
    BindClientAddresses(run, sampler, dataPort);
}

/// Every view of words as the kernel left it, for each lane: the lanes of a thread write one memory. A thread group that
/// keeps its memory in the first lane gets it there alone.
void CollectViews(const Test::SMachineRun& run, const SStageBindingTableLayout& layout, CDataPortUnit& dataPort,
                  Test::SMachineResult& result)
{
    const CShaderRegisterLayout* registers = run.shader->GetBindingInfo().registerLayout;
    const size_t holdingLanes =
        run.lanes.front().group.keepsMemoryInFirstResult ? std::min<size_t>(1, result.lanes.size()) : result.lanes.size();
    const std::span<SILResult> holding(result.lanes.data(), holdingLanes);
    for (const auto& [binding, surface] : run.lanes.front().surfaces)
    {
        const std::optional<uint32_t> entry = SurfaceIndex(layout, registers, binding);
        if (TypedViewShape(binding, surface) && entry)
        {
            SILSurface left = surface;
            const uint32_t index = *entry;
            for (uint32_t texel = 0; texel < left.texels.size(); ++texel)
            {
                for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
                    left.texels[texel].bits[channel] =
                        dataPort.Dword(index, (texel * g_cChannelCount + channel) * sizeof(uint32_t));
            }
            for (SILResult& lane : holding)
                lane.surfaces[binding] = left;
            continue;
        }
        const std::optional<uint32_t> index = WordsIndex(layout, registers, binding, surface);
        if (binding.type != IL_REGISTER_TYPE::UAV || !index)
            continue;
        SILSurface left = surface;
        for (uint32_t word = 0; word < left.words.size(); ++word)
            left.words[word] = dataPort.Dword(*index, word * sizeof(uint32_t));
        if (const std::optional<uint32_t> counter = CounterIndex(layout, binding))
            left.counter = dataPort.Dword(*counter, 0);
        for (SILResult& lane : holding)
            lane.surfaces[binding] = left;
    }
}

} // namespace TARN
