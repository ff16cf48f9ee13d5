// The sample-count query of the second level: one sampler message for each instance, its response split into the
// source-channel registers of operand 0, the count corrected as the workarounds ask, converted, and written through the
// destination-channel registers. It works straight on the block, outside any emission scope.
#include "compiler/shader/shader.h"
#include "ir/kinds/sampler/sampler_instruction.h"
#include "translate/simd/simd_translator_ex.h"

#include <tarn/shader_instruction.h>

#include <array>

namespace TARN
{

namespace
{

/// The registers of a sample-count query: the response of instance k in index register 0 of that instance (four
/// channels of the map's rows each), and the source- and destination-channel registers of operand 0.
struct SSampleCountRegisters
{
    // Held by reference, so the const methods below can still make the map hand out registers.
    CSimdRegisterMap& map;

    SIRRegister Response(uint32_t instance) const { return IRRegister(map.GetAddressRegister(0, instance)); }
    SIRRegister Source(uint32_t channel, uint32_t instance) const
    {
        // The result is dropped: the request for row 1 matters for its effect in the map alone.
        // The register returned comes from the second request, which names no row.
        map.GetSourceChannelRegister(0, channel, instance, 1);
        return IRRegister(map.GetSourceChannelRegister(0, channel, instance));
    }
    SIRRegister Destination(uint32_t channel, uint32_t instance) const
    {
        return IRRegister(map.GetDestinationChannelRegister(0, channel, instance));
    }
};

} // namespace

// The steps run in a fixed order: resolve the operand, load its index, query, correct, convert,
// write. Correction has to precede conversion, because it compares and replaces the count as an
// integer in source channel 0. From the conversion on, the count lives in destination channel 0,
// where WriteSampleCount expects it.
ErrorCode CSimdTranslatorEx::TranslateSampleInfo(const CShaderInstruction& il, CIRInstructionList& block)
{
    const IL_OPCODE opcode = il.GetOpcode();
    TARN_REQUIRE(opcode == IL_OPCODE::SAMPLE_COUNT_F32 || opcode == IL_OPCODE::SAMPLE_COUNT_U32);
    const SShaderSourceRegisterToken& resource = GetSourceToken(il, 0);
    const bool isRasterizer = resource.type == IL_REGISTER_TYPE::RASTERIZER;
    const bool isIndexed = resource.hasIndirectRegister != 0;

    SRegisterReference reference;
    TARN_TRY(ResolveSourceOperand(il, 0, reference));
    ErrorCode status = ErrorCode::Ok();
    // A true result refuses the operand at once. A failure of the test itself comes back through
    // status, hence the check right after.
    if (IsSourceFileThreeOrFive(reference, status))
        return TARN_FAIL("a sample count of a resource whose descriptor lies in the payload");
    TARN_TRY(status);
    // Shared by the source load here and by the destination loads and writes in WriteSampleCount,
    // so it must stay one variable for the whole instruction.
    uint8_t flags = 0;
    // Loads the index that QuerySampleCount passes to its messages as the surface source. The
    // condition has to match hasSurfaceSource there; a rasterizer or a directly numbered resource
    // has no index to load.
    if (!isRasterizer && isIndexed)
        TARN_TRY(LoadSourceChannel(flags, il, 0, 0, block));

    TARN_TRY(QuerySampleCount(il, reference, block));
    TARN_TRY(CorrectSampleCount(block));
    CSimdRegisterMap& map = GetSimdRegisterMap();
    const SSampleCountRegisters registers = {map};
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
    {
        const CIRBuilder ir = Ir(block).At(InstanceLanes(instance));
        // SAMPLE_COUNT_F32 turns an integer count such as 4 into 4.0; SAMPLE_COUNT_U32 copies the
        // bits as they are.
        if (opcode == IL_OPCODE::SAMPLE_COUNT_F32)
            TARN_TRY(ir.Alu(IR_OPCODE::U32_TO_F32, registers.Destination(0, instance), registers.Source(0, instance)));
        else
            TARN_TRY(ir.Copy(registers.Destination(0, instance), registers.Source(0, instance)));
    }
    return WriteSampleCount(il, flags, block);
}

// Leaves the four response channels of each instance in source channels 0 to 3 of operand 0.
// CorrectSampleCount reads channels 0 and 3 from there.
ErrorCode CSimdTranslatorEx::QuerySampleCount(const CShaderInstruction& il, const SRegisterReference& reference,
                                              CIRInstructionList& block)
{
    // One message for each instance, its response split into the source-channel registers.
    const SShaderSourceRegisterToken& resource = GetSourceToken(il, 0);
    const bool isRasterizer = resource.type == IL_REGISTER_TYPE::RASTERIZER;
    CSimdRegisterMap& map = GetSimdRegisterMap();
    const SSampleCountRegisters registers = {map};
    const uint32_t instances = map.GetInstanceCount();
    SSamplerRequest request{
        .opcode = isRasterizer ? IR_OPCODE::SAMPLE_COUNT_RASTERIZER : IR_OPCODE::SAMPLE_COUNT,
        .hasSurfaceSource = !isRasterizer && resource.hasIndirectRegister != 0,
        .offsets = {il.GetSourceAddressOffsetU(), il.GetSourceAddressOffsetV(), il.GetSourceAddressOffsetW()},
        .requestFlags = g_cAllChannels,
    };
    // Without a shader the request keeps its default stage.
    if (const CShader* shader = GetShader())
        request.shaderStage = shader->GetStage();
    // Taken once, before the loop, so that the messages of one query carry the same group tag.
    const uint32_t group = TakeSamplerMessageGroup();
    for (uint32_t instance = 0; instance < instances; ++instance)
    {
        const CIRBuilder ir = Ir(block).At(InstanceLanes(instance));
        CRefPtr<CIRSamplerInstruction> message;
        // Each message reads the index from instance 0's register, whatever its own instance. That
        // register is also source channel 0, which the split below overwrites.
        if (request.hasSurfaceSource)
            TARN_TRY(ir.Sample(request, {registers.Response(instance)}, {registers.Source(0, 0)}, &message));
        else
            TARN_TRY(ir.Sample(request, {registers.Response(instance)}, {}, &message));
        message->SetGroupTag(group);
        message->SetResourceKind(resource.type);
        // A rasterizer query has no resource number to attach; the opcode and the resource kind
        // identify it.
        if (!isRasterizer)
            message->SetResource(resource.number, reference.number);
        if (message->NeedsMessageHeader())
            message->SetSourceRegister(message->GetHeaderSourceIndex(), map.GetCachedRegister1(), 0);
    }

    const uint32_t rows = map.GetRowCount();
    // A loop of its own, after the last message: splitting instance 0's response inside the first
    // loop would replace the index in Source(0, 0) before the message of instance 1 had read it.
    for (uint32_t instance = 0; instance < instances; ++instance)
        TARN_TRY(Ir(block)
                     .At(InstanceLanes(instance))
                     .Split(IR_OPCODE::SPLIT,
                            {registers.Source(0, instance), registers.Source(1, instance), registers.Source(2, instance),
                             registers.Source(3, instance)},
                            registers.Response(instance), rows));
    return ErrorCode::Ok();
}

// Changes the count in source channel 0 and leaves the other response channels alone, so a later
// test of channel 3 still sees what the query returned.
ErrorCode CSimdTranslatorEx::CorrectSampleCount(CIRInstructionList& block)
{
    CSimdRegisterMap& map = GetSimdRegisterMap();
    const SSampleCountRegisters registers = {map};
    const uint32_t instances = map.GetInstanceCount();
    const auto at = [&](uint32_t instance) { return Ir(block).At(InstanceLanes(instance)); };
    // Each correction: a compare of one response channel into the instance's flag, then the count replaced where it holds.
    const auto correct = [&](uint32_t channel, IL_COMPARISON condition, uint32_t compared, uint32_t replacement) -> ErrorCode {
        // Flags are set for all instances before the first replacement. The flag registers are
        // used again by the next correction, so a flag holds no longer than one call of this
        // lambda.
        for (uint32_t instance = 0; instance < instances; ++instance)
            TARN_TRY(at(instance).Condition(condition).Compare(IR_OPCODE::CMP_I32, IRFlag(map.GetFlagRegister(0, instance)),
                                                               registers.Source(channel, instance), IRImmediate(compared)));
        // Lanes whose flag is clear keep their count.
        for (uint32_t instance = 0; instance < instances; ++instance)
            TARN_TRY(at(instance)
                         .Predicate(IRFlag(map.GetFlagRegister(0, instance)))
                         .Alu(IR_OPCODE::MOV, registers.Source(0, instance).Typed(IR_TYPE::U32), IRImmediate(replacement)));
        return ErrorCode::Ok();
    };
    const SHardwareWorkarounds& workarounds = GetWorkarounds();
    const bool patternsOneHigher = workarounds.Has(WORKAROUND::SAMPLE_PATTERN_CODE_PLUS_ONE);
    // Has to run first, as it tests the count itself. After the next correction, which writes 2,
    // it would turn that 2 into 4.
    if (workarounds.Has(WORKAROUND::SAMPLE_COUNT_TWO_AS_FOUR))
        TARN_TRY(correct(0, IL_COMPARISON::EQUAL, 2, 4));
    // Runs on each query, with a limit that moves with the pattern code. A channel 3 value of 3
    // gives a count of 2 normally; with codes one higher, 3 falls below the limit of 4 and the
    // count stays.
    TARN_TRY(correct(3, IL_COMPARISON::GREATER_EQUAL, patternsOneHigher ? 4 : 3, 2));
    // Tests the value just below the limit above, so no lane takes both corrections: normally 3
    // gives 2 and 2 gives 0; with codes one higher, 4 gives 2 and 3 gives 0.
    if (workarounds.Has(WORKAROUND::SAMPLE_COUNT_ZERO_FIXUP))
        TARN_TRY(correct(3, IL_COMPARISON::EQUAL, patternsOneHigher ? 3 : 2, 0));
    return ErrorCode::Ok();
}

// Expects the converted count in destination channel 0 of each instance. Applies the resource's
// swizzle and the write mask there, then stores the written channels.
ErrorCode CSimdTranslatorEx::WriteSampleCount(const CShaderInstruction& il, uint8_t& flags, CIRInstructionList& block)
{
    CSimdRegisterMap& map = GetSimdRegisterMap();
    const SSampleCountRegisters registers = {map};
    const uint32_t instances = map.GetInstanceCount();
    const auto at = [&](uint32_t instance) { return Ir(block).At(InstanceLanes(instance)); };
    // The count is channel x of the value; its other channels are 0 wherever a written channel reads them.
    const SShaderSourceRegisterToken& resource = GetSourceToken(il, 0);
    const SShaderDestinationRegisterToken& written = GetDestinationToken(il, 0);
    // Two bits for each channel, the lowest for channel 0. With a swizzle of 0xE4, channel 2 gives
    // 0xE4 >> 4 = 0x0E, and 0x0E & 3 = 2.
    const auto selected = [&](uint32_t channel) -> uint32_t { return resource.swizzle >> 2 * channel & 3; };
    const auto isRead = [&](uint32_t component) {
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
            if (written.Writes(g_cChannels[channel]) && selected(channel) == component)
                return true;
        return false;
    };
    // Starts at 1, since channel 0 holds the count. A channel can be zeroed here without being
    // written: with only x written and selecting component 3, destination channel 3 is just
    // scratch, and the last loop skips it.
    for (uint32_t channel = 1; channel < g_cChannelCount; ++channel)
    {
        if (!isRead(channel))
            continue;
        // The load precedes the moves, so that the zeros are what the registers hold when the
        // swizzle reads them. A zero has the same bits as integer and as float, so one move serves
        // both opcodes.
        TARN_TRY(LoadDestinationChannel(flags, il, 0, channel, block));
        for (uint32_t instance = 0; instance < instances; ++instance)
            TARN_TRY(
                at(instance).Alu(IR_OPCODE::MOV, registers.Destination(channel, instance).Typed(IR_TYPE::F32), IRImmediate(0u)));
    }

    // The swizzle goes through fresh registers, so that no channel reads a value that an earlier move overwrote.
    for (uint32_t instance = 0; instance < instances; ++instance)
    {
        // Entries of unwritten channels stay 0 and name no register; the second loop tests the
        // same mask and so does not use them.
        std::array<uint32_t, g_cChannelCount> swizzled{};
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
        {
            if (!written.Writes(g_cChannels[channel]))
                continue;
            swizzled[channel] = map.NewRegister();
            TARN_TRY(at(instance).Copy(IRRegister(swizzled[channel]), registers.Destination(selected(channel), instance)));
        }
        // With x and y swapped, copying in place would put 0 in x and then read that 0 for y,
        // losing the count. Here both values are already in fresh registers.
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
            if (written.Writes(g_cChannels[channel]))
                TARN_TRY(at(instance).Copy(registers.Destination(channel, instance), IRRegister(swizzled[channel])));
    }
    // The registers are swizzled by now, so each channel is stored from the channel of the same
    // index.
    for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
        if (written.Writes(g_cChannels[channel]))
            TARN_TRY(WriteDestinationChannel(flags, il, 0, channel, channel, block));
    return ErrorCode::Ok();
}

} // namespace TARN
