// Sampling in messages of eight lanes: each row of each instance sends its own message with the row's coordinates, and
// the responses are joined again before the moves into the destination. It works straight on the block, on the map's
// operand registers, outside any emission scope.
#include "compiler/shader/shader.h"
#include "compiler/target/workarounds.h"
#include "ir/kinds/compare/compare_instruction.h"
#include "ir/kinds/sampler/sampler_instruction.h"
#include "translate/simd/simd_translator_ex.h"
#include "translate/translator_support.h"

#include <tarn/shader_instruction.h>

#include <array>

namespace TARN
{

namespace
{

/// How a resource type is sampled: its coordinates, whether the last is an array layer, and the texel offsets it passes.
struct SCoordinateLayout
{
    SHADER_RESOURCE_TYPE type;
    // The layer is not counted. It lies in the channel right after the coordinates: a 2D array has
    // 2 coordinates, in channels 0 and 1, and its layer in channel 2.
    uint32_t coordinates;
    bool hasLayer;
    uint32_t offsets; ///< u, v, w: how many of them
};

// A type without a row here can't be sampled by halves: TranslateSampleByHalves fails when the
// search finds nothing.
constexpr SCoordinateLayout g_cLayouts[] = {
    {SHADER_RESOURCE_TYPE::TEXTURE_1D, 1, false, 1},        {SHADER_RESOURCE_TYPE::TEXTURE_1D_ARRAY, 1, true, 1},
    {SHADER_RESOURCE_TYPE::TEXTURE_2D, 2, false, 2},        {SHADER_RESOURCE_TYPE::TEXTURE_2D_ARRAY, 2, true, 2},
    {SHADER_RESOURCE_TYPE::TEXTURE_3D, 3, false, 3},        {SHADER_RESOURCE_TYPE::TEXTURE_CUBE, 3, false, 0},
    {SHADER_RESOURCE_TYPE::TEXTURE_CUBE_ARRAY, 3, true, 0},
};

/// The channel of the array layer and the highest layer that the clamp lets through.
struct SLayerLimit
{
    SHADER_RESOURCE_TYPE type;
    // Has to equal the type's number of coordinates in g_cLayouts, because the layer is loaded
    // into that channel.
    uint32_t channel;
    float limit;
};

// Only the array types have a row, so the clamp may be asked for only where the layout has a
// layer.
constexpr SLayerLimit g_cLayerLimits[] = {
    {SHADER_RESOURCE_TYPE::TEXTURE_1D_ARRAY, 1, 511.0f},
    {SHADER_RESOURCE_TYPE::TEXTURE_2D_ARRAY, 2, 511.0f},
    {SHADER_RESOURCE_TYPE::TEXTURE_CUBE_ARRAY, 3, 84.0f},
};

// Serves both tables, as it needs nothing but a type member in the row. The result points into the
// table, or is null when no row matches.
template <class Row, size_t N>
const Row* FindByType(const Row (&rows)[N], SHADER_RESOURCE_TYPE type)
{
    for (const Row& row : rows)
        if (row.type == type)
            return &row;
    return nullptr;
}

/// The response registers of one message: four channels.
constexpr uint32_t g_cResponseChannels = 4;

} // namespace

// Works in place on the loaded layer of source 0 and overwrites flag 0 of each instance. In a 2D
// array, layer 7 passes 7 < 511 and stays, while layer 600 fails the test and becomes 511.
ErrorCode CSimdTranslatorEx::ClampArrayIndex(CIRInstructionList& block, SHADER_RESOURCE_TYPE type,
                                             const SShaderSourceRegisterToken& coordinates)
{
    const SLayerLimit* limit = FindByType(g_cLayerLimits, type);
    // Null for a type without an array layer.
    TARN_TRY(TARN_CHECK(limit));
    CSimdRegisterMap& map = GetSimdRegisterMap();
    const auto layer = [&](uint32_t instance) {
        return IRRegister(map.GetSourceChannelRegister(0, limit->channel, instance)).Typed(IR_TYPE::F32);
    };
    // The layer becomes min(layer, limit).
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
        TARN_TRY(Ir(block)
                     .At(InstanceLanes(instance))
                     .Condition(IL_COMPARISON::LESS)
                     .Compare(IR_OPCODE::CMP_F32, IRFlag(map.GetFlagRegister(0, instance)),
                              layer(instance).Negated(coordinates.negate != 0).Absolute(coordinates.absolute != 0),
                              IRImmediate(limit->limit)));
    // Lanes whose flag is set keep their layer; the others take the limit.
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
        TARN_TRY(Ir(block)
                     .At(InstanceLanes(instance))
                     .Predicate(IRFlag(map.GetFlagRegister(0, instance)))
                     .Sel(layer(instance), layer(instance), IRImmediate(limit->limit)));
    return ErrorCode::Ok();
}

/// A sample in messages of eight lanes: its operands, the coordinate channels that it loads, the registers of their rows
/// and the response register of each message.
struct SSampleByHalves
{
    // The members held by reference are not owned, so the record must not outlive the instruction
    // whose tokens it refers to.
    const SShaderSourceRegisterToken& coordinatesToken;
    const SShaderSourceRegisterToken& resourceToken;
    const SShaderSourceRegisterToken& samplerToken;
    const SShaderDestinationRegisterToken& written;
    SHADER_RESOURCE_TYPE type;
    const SCoordinateLayout& layout;
    bool isProjective = false;
    bool hasSecondResponse = false;
    // Mode 1 inverts the lane mask before it is used; another mode takes it as it is.
    uint32_t secondResponseMode = 0;
    bool isResourceIndexed = false;
    bool isSamplerIndexed = false;
    SRegisterReference resource = {};
    // Keeps its default when the sampler operand is not of the sampler file, as it is then not
    // resolved.
    SRegisterReference sampler = {};
    /// The coordinates, then the layer.
    std::array<uint32_t, g_cChannelCount> loaded{};
    // The number of valid entries in loaded, and so of coordinate slots in each message. A cube
    // array uses the most: three coordinates and the layer.
    uint32_t loadedCount = 0;
    uint8_t flags = 0;
    /// The rows of each coordinate of each instance: the value itself with one row, its halves with two.
    std::array<std::array<std::array<uint32_t, 2>, 2>, g_cChannelCount> halves{};
    // Indexed by row and then by instance, whereas halves has the instance before the row.
    std::array<std::array<uint32_t, 2>, 2> responses{};
};

// Gathers the operands into one record and passes it through the phases in a fixed order: load,
// split, send, join, keep lanes, move. Each phase relies on what the earlier ones left in the
// record and in the operand registers. The join puts the response where the coordinates were, in
// source 0's registers, so nothing may read a coordinate after it.
ErrorCode CSimdTranslatorEx::TranslateSampleByHalves(const CShaderInstruction& il, CIRInstructionList& block)
{
    const IL_OPCODE opcode = il.GetOpcode();
    TARN_TRY(TARN_CHECK(opcode == IL_OPCODE::SAMPLE || opcode == IL_OPCODE::SAMPLE_PROJ ||
                        opcode == IL_OPCODE::SAMPLE_EXTRA_RESPONSE));
    const SShaderSourceRegisterToken& resourceToken = GetSourceToken(il, 1);
    const SShaderSourceRegisterToken& samplerToken = GetSourceToken(il, 2);
    // The extra-response form always asks for the second response, in its first mode.
    const bool isExtraResponse = opcode == IL_OPCODE::SAMPLE_EXTRA_RESPONSE;
    // For the other two opcodes, the state of the sampler decides whether there is a second
    // response, and in which mode.
    const bool hasSecondResponse = isExtraResponse || UsesSamplerSecondResponse(samplerToken.number);
    const uint32_t secondResponseMode = isExtraResponse ? 0 : GetSamplerSecondResponseMode(samplerToken.number);

    SRegisterReference resource;
    TARN_TRY(ResolveSourceOperand(il, 1, resource));
    SRegisterReference sampler;
    if (samplerToken.type == IL_REGISTER_TYPE::SAMPLER)
        TARN_TRY(ResolveSourceOperand(il, 2, sampler));
    ErrorCode status = ErrorCode::Ok();
    // The test reports its own failure through status, which is looked at once the unsupported
    // case has been turned away.
    if (IsSourceFileThreeOrFive(resource, status))
        return TARN_FAIL("a sample of a resource whose descriptor lies in the payload");
    TARN_TRY(status);

    const SHADER_RESOURCE_TYPE type = GetResourceOperandType(il, resourceToken);
    const SCoordinateLayout* layout = FindByType(g_cLayouts, type);
    TARN_TRY(TARN_CHECK(layout));
    const uint32_t rows = GetSimdRegisterMap().GetRowCount();
    // The record has room for two rows per instance, and the code below knows only the whole
    // register and its two halves.
    TARN_TRY(TARN_CHECK(rows == 1 || rows == 2));
    SSampleByHalves sample = {
        .coordinatesToken = GetSourceToken(il, 0),
        .resourceToken = resourceToken,
        .samplerToken = samplerToken,
        .written = GetDestinationToken(il, 0),
        .type = type,
        .layout = *layout,
        .isProjective = opcode == IL_OPCODE::SAMPLE_PROJ,
        .hasSecondResponse = hasSecondResponse,
        .secondResponseMode = secondResponseMode,
        .isResourceIndexed = resourceToken.hasIndirectRegister != 0,
        .isSamplerIndexed = samplerToken.hasIndirectRegister != 0,
        .resource = resource,
        .sampler = sampler,
    };

    TARN_TRY(LoadHalvesCoordinates(il, sample, block));
    TARN_TRY(SplitHalvesCoordinates(sample, block));
    TARN_TRY(SendSampleHalves(il, sample, block));
    TARN_TRY(JoinSampleHalves(sample, block));
    // Has to follow the join, which extracts the lane masks that this step reads.
    if (sample.hasSecondResponse)
        TARN_TRY(KeepSecondResponseLanes(sample, block));
    return MoveSampleHalvesToDestination(il, sample, block);
}

// Does the coordinate arithmetic on whole registers, before they are split: cube scaling or the
// projective division, and then the clamp of the layer. The order of sample.loaded set here is
// also the order of the coordinates in the message.
ErrorCode CSimdTranslatorEx::LoadHalvesCoordinates(const CShaderInstruction& il, SSampleByHalves& sample,
                                                   CIRInstructionList& block)
{
    // The coordinates, the layer and, projective, the divisor; the indices that registers give.
    const SCoordinateLayout& layout = sample.layout;
    CSimdRegisterMap& map = GetSimdRegisterMap();
    const uint32_t instances = map.GetInstanceCount();
    for (uint32_t channel = 0; channel < layout.coordinates; ++channel)
        sample.loaded[sample.loadedCount++] = channel;
    // For a 2D array, loaded becomes {0, 1, 2}, with the layer last.
    if (layout.hasLayer)
        sample.loaded[sample.loadedCount++] = layout.coordinates;
    uint8_t& flags = sample.flags;
    for (uint32_t index = 0; index < sample.loadedCount; ++index)
        TARN_TRY(LoadSourceChannel(flags, il, 0, sample.loaded[index], block));
    // The divisor is loaded but not entered in loaded, so it isn't sent with the message.
    if (sample.isProjective)
        TARN_TRY(LoadSourceChannel(flags, il, 0, 3, block));
    // The index goes to channel 0 of source 1. It is needed until the messages are sent; the lane
    // masks take over that register afterwards.
    if (sample.isResourceIndexed)
        TARN_TRY(LoadSourceChannel(flags, il, 1, 0, block));
    if (sample.isSamplerIndexed)
        TARN_TRY(LoadSourceChannel(flags, il, 2, 0, block));
    // For a projective cube, the division by w and the scaling by the largest component cancel
    // except for the sign of w. The signed scaling therefore covers both, and the division below
    // is skipped.
    if (IsCubeResource(sample.type))
        TARN_TRY(ScaleByLargestComponent(il, sample.isProjective, block));

    const auto at = [&](uint32_t instance) { return Ir(block).At(InstanceLanes(instance)); };
    const auto coordinate = [&](uint32_t channel, uint32_t instance) {
        return IRRegister(map.GetSourceChannelRegister(0, channel, instance)).Typed(IR_TYPE::F32);
    };
    // Projective coordinates are divided by w first; the divisor carries the coordinates' modifiers.
    const SShaderSourceRegisterToken& coordinatesToken = sample.coordinatesToken;
    // The coordinates (6, 3) with w = 2 become (3, 1.5). The reciprocal replaces w in its
    // register.
    if (sample.isProjective && !IsCubeResource(sample.type))
    {
        for (uint32_t instance = 0; instance < instances; ++instance)
            TARN_TRY(at(instance).Math(
                IR_OPCODE::RCP_F32, coordinate(3, instance),
                coordinate(3, instance).Negated(coordinatesToken.negate != 0).Absolute(coordinatesToken.absolute != 0)));
        // The array layer is left out, as it isn't divided. The coordinates are multiplied without
        // their modifiers, which the message applies later; applying them here as well would make
        // them act twice.
        for (uint32_t instance = 0; instance < instances; ++instance)
            for (uint32_t channel = 0; channel < layout.coordinates; ++channel)
                TARN_TRY(at(instance).Alu(IR_OPCODE::MUL_F32, coordinate(channel, instance), coordinate(channel, instance),
                                          coordinate(3, instance)));
    }
    // Must precede the split, since the messages read the halves made from these registers.
    if (layout.hasLayer && GetWorkarounds().Has(WORKAROUND::CLAMP_ARRAY_INDEX))
        TARN_TRY(ClampArrayIndex(block, sample.type, coordinatesToken));
    return ErrorCode::Ok();
}

// Entries are filed under the channel number, not under the position in loaded, and the send looks
// them up in the same way.
ErrorCode CSimdTranslatorEx::SplitHalvesCoordinates(SSampleByHalves& sample, CIRInstructionList& block)
{
    CSimdRegisterMap& map = GetSimdRegisterMap();
    const uint32_t rows = map.GetRowCount();
    auto& halves = sample.halves;
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
        for (uint32_t index = 0; index < sample.loadedCount; ++index)
        {
            const uint32_t channel = sample.loaded[index];
            const uint32_t whole = map.GetSourceChannelRegister(0, channel, instance);
            // With one row both entries name the whole register, so the send needs no separate
            // case.
            halves[channel][instance] = {whole, whole};
            if (rows == 1)
                continue;
            halves[channel][instance] = {map.NewRegister(), map.NewRegister()};
            TARN_TRY(Ir(block)
                         .At(InstanceLanes(instance))
                         .Split(IR_OPCODE::SPLIT_HALVES,
                                {IRRegister(halves[channel][instance][0]), IRRegister(halves[channel][instance][1])},
                                IRRegister(whole), 1));
        }
    return ErrorCode::Ok();
}

// All messages of one sample carry the same group tag, and their responses are recorded by row and
// instance for the join.
ErrorCode CSimdTranslatorEx::SendSampleHalves(const CShaderInstruction& il, SSampleByHalves& sample, CIRInstructionList& block)
{
    // One message for each row of each instance, half outer; each answers into registers of its own.
    CSimdRegisterMap& map = GetSimdRegisterMap();
    const SCoordinateLayout& layout = sample.layout;
    const SShaderSourceRegisterToken& coordinatesToken = sample.coordinatesToken;
    // Under the workaround the message asks for all the channels, but the final moves still touch
    // only the written ones.
    const uint8_t channelMask = GetWorkarounds().Has(WORKAROUND::FULL_SAMPLER_CHANNEL_MASK)
                                    ? g_cAllChannels
                                    : static_cast<uint8_t>(sample.written.writeMask);
    // Offsets beyond the layout's count are passed as 0: a 2D texture passes u and v, and a cube
    // passes none.
    const STexelOffsets offsets = {layout.offsets >= 1 ? il.GetSourceAddressOffsetU() : 0,
                                   layout.offsets >= 2 ? il.GetSourceAddressOffsetV() : 0,
                                   layout.offsets >= 3 ? il.GetSourceAddressOffsetW() : 0};
    SSamplerRequest request{.opcode = IR_OPCODE::SAMPLE_EXTRA_RESPONSE,
                            .coordinateCount = sample.loadedCount,
                            .isArray = layout.hasLayer,
                            .width = 8,
                            .hasSurfaceSource = sample.isResourceIndexed,
                            .hasSamplerSource = sample.isSamplerIndexed,
                            .offsets = offsets,
                            .requestFlags = channelMask};
    request.shaderStage = GetShader() ? GetShader()->GetStage() : SHADER_TYPE{6};
    // Taken once, outside the loops, so that the messages share it.
    const uint32_t group = TakeSamplerMessageGroup();
    for (uint32_t half = 0; half < map.GetRowCount(); ++half)
        for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
        {
            sample.responses[half][instance] = map.NewRegister();
            // Numbers the groups of eight lanes. With two rows, instance 0 has groups 0 and 1, and
            // instance 1 has groups 2 and 3, so its second row covers lanes 24 to 31.
            CIRBuilder ir = Ir(block).Width(8).Rows(1).ChannelGroup(2 * instance + half);
            CRefPtr<CIRSamplerInstruction> message;
            TARN_TRY(ir.Sample(request, {IRRegister(sample.responses[half][instance])}, {}, &message));
            uint32_t slot = 0;
            // The coordinates take the slots from 0 upwards in the order of loaded, each with the
            // register of this row.
            for (uint32_t index = 0; index < sample.loadedCount; ++index)
                TARN_TRY(CIRSource(IRRegister(sample.halves[sample.loaded[index]][instance][half])).Fill(*message, slot++));
            // The indices that registers give are read from their first lane.
            if (sample.isResourceIndexed)
                message->SetSourceRegister(message->GetSurfaceSourceIndex(), map.GetSourceChannelRegister(1, 0, 0), 0);
            if (sample.isSamplerIndexed)
                message->SetSourceRegister(message->GetSamplerSourceIndex(), map.GetSourceChannelRegister(2, 0, 0), 0);
            if (message->NeedsMessageHeader())
                message->SetSourceRegister(message->GetHeaderSourceIndex(), map.GetCachedRegister1(), 0);
            message->SetChannelMask(channelMask);
            message->SetGroupTag(group);
            // Marks the messages of the second row; with one row the flag stays clear.
            message->SetFlag(INSTRUCTION_FLAG::SECOND_HALF, half != 0);
            message->SetCoordinateModifiers(
                {.isNegated = coordinatesToken.negate != 0, .isAbsolute = coordinatesToken.absolute != 0});
            message->SetResourceKind(sample.resourceToken.type);
            message->SetResource(sample.resourceToken.number, sample.resource.number);
            message->SetSampler(sample.samplerToken.number, sample.sampler.number);
        }
    return ErrorCode::Ok();
}

// Leaves the four response channels in source 0's channel registers, whatever the number of rows,
// so the later steps see one layout.
ErrorCode CSimdTranslatorEx::JoinSampleHalves(SSampleByHalves& sample, CIRInstructionList& block)
{
    // Each response into the channels of its row, the lane mask of the second response into operand 1's register.
    CSimdRegisterMap& map = GetSimdRegisterMap();
    const uint32_t rows = map.GetRowCount();
    const uint32_t instances = map.GetInstanceCount();
    auto& halves = sample.halves;
    for (uint32_t half = 0; half < rows; ++half)
        for (uint32_t instance = 0; instance < instances; ++instance)
        {
            std::array<uint32_t, g_cResponseChannels> parts{};
            for (uint32_t channel = 0; channel < g_cResponseChannels; ++channel)
            {
                // With one row the response is split straight into its final registers. With two
                // rows, each part takes a new register until both halves can be combined.
                parts[channel] = rows == 1 ? map.GetSourceChannelRegister(0, channel, instance) : map.NewRegister();
                // From here on the table holds parts of the response instead of coordinates.
                halves[channel][instance][half] = parts[channel];
            }
            // This overwrites a resource index loaded into source 1, which is possible because
            // every message that reads the index has already been emitted.
            const SIRRegister laneMask = IRRegister(map.GetSourceChannelRegister(1, 0, instance, half));
            const CIRBuilder ir = Ir(block).Width(8).Rows(1).ChannelGroup(2 * instance + half);
            const SIRRegister response = IRRegister(sample.responses[half][instance]);
            // The lane mask follows the four channels in the response, so it is the fifth part of
            // the split.
            if (sample.hasSecondResponse)
                TARN_TRY(
                    ir.Split(IR_OPCODE::SPLIT,
                             {IRRegister(parts[0]), IRRegister(parts[1]), IRRegister(parts[2]), IRRegister(parts[3]), laneMask},
                             response, 1));
            else
                TARN_TRY(ir.Split(IR_OPCODE::SPLIT,
                                  {IRRegister(parts[0]), IRRegister(parts[1]), IRRegister(parts[2]), IRRegister(parts[3])},
                                  response, 1));
        }
    // Runs after both rows have been split, as each combination needs the two halves of its
    // channel.
    if (rows == 2)
        for (uint32_t instance = 0; instance < instances; ++instance)
            for (uint32_t channel = 0; channel < g_cResponseChannels; ++channel)
                TARN_TRY(Ir(block)
                             .At(InstanceLanes(instance))
                             .Combine(IR_OPCODE::COMBINE_HALVES,
                                      IRRegister(map.GetSourceChannelRegister(0, channel, instance)).Typed(IR_TYPE::F32),
                                      {IRRegister(halves[channel][instance][0]), IRRegister(halves[channel][instance][1])}, 1));
    return ErrorCode::Ok();
}

// Reads the lane masks from source 1, and so must run before the YUV conversion, which uses those
// registers as scratch.
ErrorCode CSimdTranslatorEx::KeepSecondResponseLanes(const SSampleByHalves& sample, CIRInstructionList& block)
{
    // The lanes that the second response keeps, into the pixel mask of the instance's bank.
    CSimdRegisterMap& map = GetSimdRegisterMap();
    const uint32_t instances = map.GetInstanceCount();
    for (uint32_t half = 0; half < map.GetRowCount(); ++half)
    {
        const auto laneMask = [&](uint32_t instance) { return IRRegister(map.GetSourceChannelRegister(1, 0, instance, half)); };
        const auto at8 = [&](uint32_t instance) { return Ir(block).Width(8).Rows(1).ChannelGroup(2 * instance + half); };
        // The masks are inverted in place, before the updates below read them.
        if (sample.secondResponseMode == 1)
            for (uint32_t instance = 0; instance < instances; ++instance)
                TARN_TRY(at8(instance).Alu(IR_OPCODE::NOT, laneMask(instance), laneMask(instance)));
        for (uint32_t instance = 0; instance < instances; ++instance)
        {
            // Only a stage that keeps track of discarded lanes answers; others need not.
            (void)NoteDiscard();
            const uint32_t mask = map.GetIndexedAuxRegister(instance);
            CRefPtr<CIRCompareInstruction> kept;
            // The mask register is both the result and a source, so the update for the second row
            // starts from what the first row left in it.
            TARN_TRY(at8(instance).NoMask().Compare(IR_OPCODE::MOV_PIXEL_MASK, IRRegister(mask),
                                                    IRRegister(map.GetAddressRegister(0, 0)), laneMask(instance),
                                                    IRRegister(mask), &kept));
            kept->SetFlag(INSTRUCTION_FLAG::SECOND_HALF, half != 0);
        }
    }
    return ErrorCode::Ok();
}

// Moves the written channels first and stores them in a second loop, with the flags that the loads
// also used.
ErrorCode CSimdTranslatorEx::MoveSampleHalvesToDestination(const CShaderInstruction& il, SSampleByHalves& sample,
                                                           CIRInstructionList& block)
{
    // The values through the source's swizzle into the destination channels, converted or clamped as the sampler asks.
    CSimdRegisterMap& map = GetSimdRegisterMap();
    const SShaderDestinationRegisterToken& written = sample.written;
    bool saturates = written.saturate != 0;
    if (SamplerNeedsReturnConversion(sample.samplerToken.number))
    {
        // Converts source 0 in place, so the swizzle below selects among red, green, blue and
        // alpha.
        TARN_TRY(PostProcessSample(saturates, GetSamplerYuvStandard(sample.samplerToken.number), block));
        // The conversion has clamped the colours, and alpha too if that was asked for, so the
        // moves need not saturate again.
        saturates = false;
    }
    const uint32_t mask = static_cast<uint32_t>(written.writeMask);
    for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
    {
        if (!(mask >> channel & 1))
            continue;
        // The swizzle of the resource operand reorders the response: with 0xC6, destination x
        // takes channel 2, y channel 1, z channel 0 and w channel 3.
        const uint32_t selected = sample.resourceToken.swizzle >> 2 * channel & 3;
        for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
        {
            const CIRBuilder ir = Ir(block).At(InstanceLanes(instance));
            const SIRRegister target = IRRegister(map.GetDestinationChannelRegister(0, channel, instance));
            const SIRRegister value = IRRegister(map.GetSourceChannelRegister(0, selected, instance));
            // Clamping needs a move with a float destination; otherwise the value is copied as it
            // is.
            if (saturates)
                TARN_TRY(ir.Saturate().Mov(target.Typed(IR_TYPE::F32), value));
            else
                TARN_TRY(ir.Copy(target, value));
        }
    }
    for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
        if (mask >> channel & 1)
            TARN_TRY(WriteDestinationChannel(sample.flags, il, 0, channel, channel, block));
    return ErrorCode::Ok();
}

} // namespace TARN
