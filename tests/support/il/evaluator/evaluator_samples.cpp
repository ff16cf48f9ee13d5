// The samples and queries of an invocation's textures and buffers.
#include "tests/support/il/evaluator/evaluator_access.h"

namespace TARN
{

// ---- Samples

float CILInvocation::ImplicitLod(const SILSurface& surface, uint32_t coordinateSource)
{
    // Outside a pixel shader there are no derivatives, and a sample takes the largest level.
    if (quad.empty())
        return m_shader && m_shader->GetStage() == SHADER_TYPE::PIXEL ? -INFINITY : 0;
    const SSampleForm& form = *FindSampleForm(m_capturedOpcode);
    // Lane 0 is the origin, lane 1 gives the step in x and lane 2 the step in y; the fourth lane
    // is not read. Each of the three must have captured its coordinate source before this runs,
    // because the coordinates come from the lanes' captures and not from this invocation's own
    // registers.
    std::array<std::array<float, g_cChannelCount>, 3> corners;
    for (uint32_t lane = 0; lane < 3; ++lane)
        corners[lane] = Coordinates(quad[lane]->m_captured.at(coordinateSource), form, m_environment.projectsByReciprocal);
    std::array<double, g_cChannelCount> ddx;
    std::array<double, g_cChannelCount> ddy;
    for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
    {
        // The cast comes before the subtraction, so the difference is taken in double and adds no
        // float rounding. Corners of 0.25 and 0.375 give a step of 0.125.
        ddx[channel] = static_cast<double>(corners[1][channel]) - corners[0][channel];
        ddy[channel] = static_cast<double>(corners[2][channel]) - corners[0][channel];
    }
    // The level is computed at lane 0's coordinates whichever lane asks, so all lanes of a quad
    // with the same captures get the same level.
    return ComputeLod(surface, corners[0], ddx, ddy);
}

// Collects coordinates, offsets, reference and level into one request as the opcode's form
// describes, then hands it to the level query, the gather or the sample. An empty result means
// that no answer could be formed. Besides the value, the call leaves behind whether the answer is
// exact, whether it is rounded and whether the IL leaves it open.
std::optional<SILValue> CILInvocation::Sample(const CShaderInstruction& instruction, const SILAccess& access)
{
    const SSampleForm& form = *FindSampleForm(access.opcode);
    // The order matters: binding 0 is the resource and binding 1 the sampler.
    if (access.bindings.size() != 2 || access.bindings[1].type != TYPE::SAMPLER)
    {
        Fail(OpcodeText(access.opcode) + " has no resource and sampler");
        return {};
    }
    const std::optional<SILBinding> binding = BindingOf(access.bindings[0]);
    SILSurface* surface = binding ? SurfaceOf(*binding) : nullptr;
    const std::optional<SILSampler> sampler = SamplerOf(access.bindings[1]);
    if (!surface || !sampler)
        return {};

    // The values after the coordinates (and the per-pixel offsets of a gather) are the extra sources of the form.
    const uint32_t firstExtra = form.hasOffsetSource ? 2 : 1;
    // Positions in the form count from the first extra source, so one form works with or without
    // an offset source: position 1 reads values[2] without offsets and values[3] with them.
    // g_cCoordinateW instead takes the w of the coordinates. A lacking source yields 0 and lets
    // the request be completed; the error check after the level switch then ends the call.
    const auto extra = [&](int8_t position) -> float {
        if (position == g_cCoordinateW)
            return access.values.at(0).Float(3);
        const uint32_t index = firstExtra + static_cast<uint32_t>(position);
        if (index >= access.values.size())
        {
            Fail(OpcodeText(access.opcode) + " lacks a source");
            return 0;
        }
        return access.values[index].Float(0);
    };

    SILSampleRequest request;
    request.coordinates = Coordinates(access.values.at(0), form, m_environment.projectsByReciprocal);
    request.offsets = {instruction.GetSourceAddressOffsetU(), instruction.GetSourceAddressOffsetV(),
                       instruction.GetSourceAddressOffsetW()};
    if (form.hasOffsetSource)
    {
        // The per-pixel offsets add to the instruction's own offsets and cover u and v only. Each
        // is the low six bits read as signed, from -32 to 31, so a field of 63 moves the
        // coordinate by -1.
        for (uint32_t axis = 0; axis < 2; ++axis)
            request.offsets[axis] += SignExtended(access.values.at(1).bits[axis], 6);
    }
    // A projecting form divides the reference by the same w as the coordinates, so both must go
    // through the same reciprocal setting to round alike.
    if (form.reference != g_cNone)
        request.reference =
            form.projects ? Projected(extra(form.reference), access.values.at(0).Float(3), m_environment.projectsByReciprocal)
                          : extra(form.reference);
    if (form.clamp != g_cNone)
        request.minLod = extra(form.clamp);
    // Each case sets the level before any clamp; the clamp source travels separately in minLod.
    switch (form.lod)
    {
    case LOD_SOURCE::IMPLICIT: request.lod = ImplicitLod(*surface, 0); break;
    // Without a quad, a bias in a pixel shader leaves the level at minus infinity, while in other
    // stages the level is the bias itself.
    case LOD_SOURCE::BIAS: request.lod = ImplicitLod(*surface, 0) + extra(form.lodSource); break;
    case LOD_SOURCE::EXPLICIT: request.lod = extra(form.lodSource); break;
    case LOD_SOURCE::ZERO: request.lod = 0; break;
    case LOD_SOURCE::GRADIENTS: {
        // The gradients are two neighbouring values, x first and then y. With no offset source and
        // a lodSource of 0 they are values[1] and values[2], so at least three values are needed.
        const uint32_t first = firstExtra + static_cast<uint32_t>(form.lodSource);
        if (first + 1 >= access.values.size())
        {
            Fail(OpcodeText(access.opcode) + " lacks its gradients");
            return {};
        }
        const auto widened = [](const std::array<float, g_cChannelCount>& step) {
            std::array<double, g_cChannelCount> wide = {};
            for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
                wide[channel] = step[channel];
            return wide;
        };
        request.lod = ComputeLod(*surface, request.coordinates, widened(FloatsOf(access.values[first])),
                                 widened(FloatsOf(access.values[first + 1])));
        break;
    }
    }
    // Sources that were lacking have been replaced by 0 above, so the request must not reach the
    // surface once an error is recorded.
    if (!m_result.error.empty())
        return {};

    // Only the first reason for an open result is kept. The sample still runs and returns a value.
    if (!PointsToAFace(*surface, request.coordinates) && m_openResult.empty())
    {
        constexpr std::string_view g_cNoFace =
            " of a cube in a direction that points to no face, whose texels the IL leaves open";
        m_openResult = OpcodeText(access.opcode) + std::string(g_cNoFace);
    }
    std::string error;
    std::optional<SILValue> result;
    // A gather, and a sample that takes one texel unfiltered, answer with texels as the surface holds them; every other
    // answer is the sampler's arithmetic.
    bool blendsTexels = true;
    if (access.opcode == QUERY_LOD)
    {
        // x holds the level after clamping and y the level as computed. No texel is read, and
        // blendsTexels stays true, so the answer counts as arithmetic.
        const std::array<float, 2> lods = ClampedLod(*surface, *sampler, request.lod, request.minLod);
        result = SILValue::Floats(lods[0], request.lod, 0, 0);
    }
    else if (form.gathers)
    {
        // The sampler's swizzle picks the channel that a gather returns.
        const SShaderSwizzle channels = instruction.GetSourceRegister(GetOpcodeSamplerSourceIndex(access.opcode)).Swizzle();
        result = GatherSurface(*surface, *sampler, request, ChannelIndex(channels.Select(SHADER_CHANNEL::X)), error);
        blendsTexels = false;
    }
    else
    {
        result = SampleSurface(*surface, *sampler, request, error, &blendsTexels);
        // The edge matters only for an unfiltered texel, where a tiny change of direction swaps
        // one texel for another. A filtered answer changes gradually there and is given a slack
        // below instead.
        if (result && !blendsTexels && m_openResult.empty() && LiesOnACubeTexelEdge(*surface, *sampler, request, *result))
        {
            constexpr std::string_view g_cOnAnEdge =
                " of a cube within a rounding of an edge between texels, whose texel the IL leaves open";
            m_openResult = OpcodeText(access.opcode) + std::string(g_cOnAnEdge);
        }
        // The slack belongs to the whole result, so the widest one of several samples is kept.
        if (result && blendsTexels)
            m_result.cubeFilterSlack = std::max(m_result.cubeFilterSlack, CubeFilterSlack(*surface, *sampler, request, *result));
    }
    if (!result)
        Fail(OpcodeText(access.opcode) + ": " + error);
    // Texels that float arithmetic wrote keep their rounding: where the surface holds any, the whole answer counts as rounded.
    m_isSampleExact = !blendsTexels;
    if (!surface->rounded.empty())
        m_answerRounding = SHADER_MASK::XYZW;
    return result;
}

// ---- Queries

std::optional<SILValue> CILInvocation::Query(const CShaderInstruction& instruction, const SILAccess& access)
{
    const IL_OPCODE opcode = access.opcode;
    if (access.bindings.empty())
    {
        Fail(OpcodeText(opcode) + " has no resource");
        return {};
    }
    const bool asksRasterizer = access.bindings[0].type == TYPE::RASTERIZER;
    // These three opcodes are answered from the pixel's sample count and must be handled before a
    // surface is looked up. Any other opcode on a rasterizer falls through to that lookup.
    if (asksRasterizer && (opcode == SAMPLE_COUNT_F32 || opcode == SAMPLE_COUNT_U32 || opcode == SAMPLE_POSITION))
    {
        const uint32_t count = pixel.sampleCount;
        if (opcode == SAMPLE_COUNT_U32)
            return SILValue::Bits(count, 0, 0, 0);
        if (opcode == SAMPLE_COUNT_F32)
            return SILValue::Floats(static_cast<float>(count), 0, 0, 0);
        // The first value holds the index of the sample whose position is asked for.
        const std::optional<std::array<float, 2>> position = StandardSamplePosition(count, access.values.at(0).bits[0]);
        if (!position)
            Fail("there is no standard pattern of " + std::to_string(count) + " samples");
        return position ? std::optional(SILValue::Floats((*position)[0], (*position)[1], 0, 0)) : std::nullopt;
    }
    const std::optional<SILBinding> binding = BindingOf(access.bindings[0]);
    SILSurface* surface = binding ? SurfaceOf(*binding) : nullptr;
    if (!surface)
        return {};

    switch (opcode)
    {
    case LOAD_TEXEL:
    case LOAD_TEXEL_MS: {
        std::array<int32_t, g_cChannelCount> at = IntsOf(access.values.at(0));
        const bool isBuffer = surface->type == SHADER_RESOURCE_TYPE::BUFFER;
        // Buffers and multisampled loads have no level to choose, so w is ignored for them; other
        // loads take the level from w.
        const uint32_t level = isBuffer || opcode == LOAD_TEXEL_MS ? 0 : static_cast<uint32_t>(at[3]);
        const std::array<int32_t, 3> offsets = {instruction.GetSourceAddressOffsetU(), instruction.GetSourceAddressOffsetV(),
                                                instruction.GetSourceAddressOffsetW()};
        // The offsets are added before the load, so both the bounds test and the place reported
        // for an outside read see the shifted coordinates. Buffers take no offset.
        for (uint32_t axis = 0; axis < CoordinateCount(surface->type) && !isBuffer; ++axis)
            at[axis] += offsets[axis];
        const uint32_t sample = opcode == LOAD_TEXEL_MS ? access.values.at(1).bits[0] : 0;
        if (surface->texels.empty())
            Fail(OpcodeText(opcode) + " reads a surface that has no texels");
        bool isInside = true;
        const SILValue texel = LoadTexel(*surface, at, level, sample, &isInside);
        if (isInside)
            return texel;
        NoteReadOutside(OpcodeText(opcode) + " outside its texture");
        // The place as the sampler names it: the texel in the row, the row, and the slice or the layer.
        std::array<int32_t, g_cChannelCount> place = {at[0], 0, 0, 0};
        // Rows and layers have fixed slots here, unlike in the source coordinates. With one
        // coordinate and the layer in channel 1, a load at (5, 2) becomes the place (5, 0, 2),
        // with the row left at 0.
        const uint32_t count = isBuffer ? 1 : CoordinateCount(surface->type);
        const std::optional<uint32_t> layerChannel = LayerChannel(surface->type);
        if (count >= 2)
            place[1] = at[1];
        if (count == 3)
            place[2] = at[2];
        else if (layerChannel && !isBuffer)
            place[2] = at[*layerChannel];
        return OutsideTexel(place);
    }
    case RESOURCE_SIZE_F32:
    case RESOURCE_SIZE_U32:
    case RESOURCE_SIZE_RCP_F32:
    case RESOURCE_SIZE_MS_U32: {
        // The first value is the level whose size is asked for.
        const std::array<uint32_t, g_cChannelCount> size = SurfaceSize(*surface, access.values.at(0).bits[0]);
        SILValue result = SILValue::Bits(size[0], size[1], size[2], size[3]);
        // For a surface of more than one sample, this form overwrites w with the sample count.
        if (opcode == RESOURCE_SIZE_MS_U32 && surface->samples > 1)
            result.bits[3] = surface->samples;
        // The integer forms return the counts as they are; the float forms re-encode every
        // channel, since result holds raw bits.
        if (opcode == RESOURCE_SIZE_F32 || opcode == RESOURCE_SIZE_RCP_F32)
        {
            const std::optional<uint32_t> layerChannel = LayerChannel(surface->type);
            for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
            {
                const auto value = static_cast<float>(size[channel]);
                // The reciprocals are of the extents, those of a level past the last infinite; the layer and level counts
                // stay as they are.
                const bool isExtent = channel < CoordinateCount(surface->type) && channel != layerChannel;
                // An extent of 256 gives 0.00390625, and an extent of 0 gives infinity through
                // float division. A layer count of 6 stays 6.
                result.bits[channel] = std::bit_cast<uint32_t>(opcode == RESOURCE_SIZE_RCP_F32 && isExtent ? 1 / value : value);
            }
        }
        return result;
    }
    case SAMPLE_COUNT_F32: return SILValue::Floats(static_cast<float>(surface->samples), 0, 0, 0);
    case SAMPLE_COUNT_U32: return SILValue::Bits(surface->samples, 0, 0, 0);
    case SAMPLE_POSITION: {
        const std::optional<std::array<float, 2>> position =
            StandardSamplePosition(surface->samples, access.values.at(0).bits[0]);
        if (!position)
            Fail("there is no standard pattern of " + std::to_string(surface->samples) + " samples");
        return position ? std::optional(SILValue::Floats((*position)[0], (*position)[1], 0, 0)) : std::nullopt;
    }
    case BUFFER_SIZE: {
        // With texels the element count is the width. Otherwise it is the size in bytes over the
        // stride: 64 words with a stride of 16 make 16 elements, and a stride of 0 counts bytes,
        // here 256.
        uint32_t elements = surface->width;
        if (surface->texels.empty())
            elements = static_cast<uint32_t>(surface->words.size() * 4) / (surface->stride ? surface->stride : 1);
        return SILValue::Splat(elements);
    }
    default: Fail("the evaluator knows no meaning of " + OpcodeText(opcode)); return {};
    }
}

} // namespace TARN
