// The resource-size queries of the SIMD path: one size message, the channel that the resource type leaves undefined
// cleared, and the answer converted or moved into the destination; a view's size query of sample counts adds a sample
// count message and derives its last two channels from it. Also the shift by a resource's sample count that the view
// handlers use.
#include "translate/simd/loom_a/sampling/sampling_loom_a.h"

#include <tarn/shader_instruction.h>

namespace TARN
{

using enum IR_OPCODE;

namespace
{

/// The channel of the answer that the resource type leaves undefined; none past the four.
uint32_t GetUndefinedSizeChannel(SHADER_RESOURCE_TYPE type)
{
    // The result is an index, not a mask. The array types take the default, whose value past the
    // last channel tells the caller that there is nothing to clear.
    switch (type)
    {
    case SHADER_RESOURCE_TYPE::TEXTURE_1D: return 1;
    case SHADER_RESOURCE_TYPE::TEXTURE_2D:
    case SHADER_RESOURCE_TYPE::TEXTURE_CUBE:
    case SHADER_RESOURCE_TYPE::RESERVED_10: return 2;
    default: return g_cChannelCount;
    }
}

/// The channels of the answer that are sizes, whose reciprocals the reciprocal form returns; 0 for a type without any.
uint32_t GetSizeChannels(SHADER_RESOURCE_TYPE type)
{
    // An array type gets the same mask as its plain form, so its element count is not inverted. No
    // mask here includes the channel that GetUndefinedSizeChannel names for the same type, so a
    // cleared zero is never inverted either.
    switch (type)
    {
    case SHADER_RESOURCE_TYPE::TEXTURE_1D:
    case SHADER_RESOURCE_TYPE::TEXTURE_1D_ARRAY: return 0x1;
    case SHADER_RESOURCE_TYPE::TEXTURE_2D:
    case SHADER_RESOURCE_TYPE::TEXTURE_2D_ARRAY:
    case SHADER_RESOURCE_TYPE::TEXTURE_CUBE:
    case SHADER_RESOURCE_TYPE::TEXTURE_CUBE_ARRAY:
    case SHADER_RESOURCE_TYPE::RESERVED_10: return 0x3;
    case SHADER_RESOURCE_TYPE::TEXTURE_3D: return 0x7;
    default: return 0;
    }
}

/// The channels c of `mask` whose swizzle field names a channel of `channels`.
uint32_t SwizzleIntoMask(uint32_t mask, uint32_t swizzle, uint32_t channels)
{
    // `mask` and the result count destination channels, while `channels` counts channels of the
    // answer. With mask 0xF, swizzle 0x1B (w, z, y, x) and channels 0x3, destination channels z
    // and w read y and x, so the result is 0xC.
    uint32_t result = 0;
    for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
        if ((mask >> channel & 1) != 0 && (channels >> (swizzle >> 2 * channel & 3) & 1) != 0)
            result |= 1u << channel;
    return result;
}

} // namespace

// After the size message there are three ways out: straight into the destination for an integer
// query with no swizzle, through a float conversion with an optional reciprocal, or through an
// integer move. The undefined channel is cleared before any swizzle, because its index refers to
// the answer and not to the destination.
ErrorCode CSimdTranslatorLoomA::TranslateResourceInfo(const CShaderInstruction& il, CIRInstructionList& block)
{
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    const IL_OPCODE opcode = il.GetOpcode();
    const bool isBufferSize = opcode == IL_OPCODE::BUFFER_SIZE;
    // The buffer query has no level operand, so its resource is source 0; the other queries have
    // the level there and the resource in source 1.
    const uint32_t resourceSource = isBufferSize ? 0 : 1;
    const SShaderSourceRegisterToken& resourceToken = GetSourceToken(il, resourceSource);
    const bool isView = resourceToken.type == IL_REGISTER_TYPE::UAV;
    const bool isFloat = IsAnyOf(opcode, IL_OPCODE::RESOURCE_SIZE_F32, IL_OPCODE::RESOURCE_SIZE_RCP_F32);
    const bool isReciprocal = opcode == IL_OPCODE::RESOURCE_SIZE_RCP_F32;
    // Only a view takes the extra sample count message; the same opcode on another resource
    // follows the ordinary integer path.
    const bool isViewSamples = opcode == IL_OPCODE::RESOURCE_SIZE_MS_U32 && isView;
    scope.UpdateOkBit(!IsAnyOf(opcode, IL_OPCODE::RESOURCE_SIZE_F32, IL_OPCODE::RESOURCE_SIZE_U32,
                               IL_OPCODE::RESOURCE_SIZE_RCP_F32, IL_OPCODE::BUFFER_SIZE, IL_OPCODE::RESOURCE_SIZE_MS_U32));

    CTemporary level(scope, {.components = 1});
    CTemporary resourceIndex(scope, {.components = 1, .rows = 1, .hasFixedRegisterFile = true});
    CTemporary header(scope, {.components = 1, .instances = 1, .rows = 1, .isPrivate = true});
    BindToRegister(header, GetSimdRegisterMap().GetCachedRegister1());
    CTemporary destination(scope), answer(scope);

    SRegisterReference resolved;
    if (scope.IsOk())
        scope.SetStatus(ResolveSourceOperand(il, resourceSource, resolved));
    // With no level to load, the buffer query sends level 0, so that both forms can use the same
    // message.
    if (isBufferSize)
        TARN_TRY(EmitMov(COperandRef(level), {}, SOperandRecord::InitImmediateBits(0), IR_TYPE::I32));
    else
        TARN_TRY(LoadSourceComponent(0, 0, level));
    TARN_TRY(LoadSourceScalar(resourceSource, resourceIndex));
    TARN_TRY(PrepareDestination(0, destination, nullptr));

    SSamplerMessageRecord record;
    record.isView = isView;
    record.resourceType = isView ? GetViewResourceType(resourceToken.number) : GetResourceOperandType(il, resourceToken);
    // The buffer size is channel x of the answer, in every written channel.
    const uint8_t swizzle = isBufferSize ? 0x00 : static_cast<uint8_t>(resourceToken.swizzle);
    const uint32_t writeMask = static_cast<uint32_t>(GetDestinationToken(il, 0).writeMask);
    const uint32_t undefined = isBufferSize ? g_cChannelCount : GetUndefinedSizeChannel(record.resourceType);
    // With nothing to clear, the current status is returned, so a failure recorded earlier still
    // reaches the caller.
    const auto clearUndefined = [&](CTemporary& value) -> ErrorCode {
        if (undefined >= g_cChannelCount)
            return scope.Status();
        return EmitMov(COperandRef::InitWithSwizzle(value, undefined), {}, SOperandRecord::InitImmediateBits(0), IR_TYPE::I32);
    };
    const SOperandRecord index(resourceIndex), last(header);

    // The buffer query does not pass this test, because its swizzle of 0x00 is not the identity.
    if (swizzle == g_cIdentitySwizzle && !isFloat && !isViewSamples)
    {
        record.destinationMask = static_cast<uint8_t>(writeMask);
        TARN_TRY(
            EmitMessage405(COperandRef(destination), record, SOperandRecord(level), index, resourceToken.number, resolved, last));
        TARN_TRY(clearUndefined(destination));
        return StoreDestination(destination);
    }

    // The write mask is not put into the record here, since the swizzle may read channels outside
    // it: with mask 0x1 and swizzle 0x55, destination x needs channel y of the answer.
    TARN_TRY(EmitMessage405(COperandRef(answer), record, SOperandRecord(level), index, resourceToken.number, resolved, last));
    TARN_TRY(clearUndefined(answer));
    COperandRef target = COperandRef::InitWithSwizzleByte(destination, writeMask);
    if (isFloat)
    {
        // The conversion comes first because the sizes arrive as integers. It also applies the
        // swizzle, so the reciprocal below works in place on destination channels.
        TARN_TRY(EmitUnary(U32_TO_F32, target, {}, InitOperandRecordSwizzled(&answer, swizzle)));
        if (isReciprocal)
        {
            const uint32_t sizes = GetSizeChannels(record.resourceType);
            // A type without size channels is refused for the reciprocal form only.
            scope.UpdateOkBit(sizes == 0);
            const uint32_t reciprocal = SwizzleIntoMask(writeMask, swizzle, sizes);
            // Zero means that no written channel holds a size, for example when only an element
            // count is selected; the converted values then stay as they are.
            if (reciprocal != 0)
                TARN_TRY(EmitUnaryLegalized(RCP_F32, COperandRef::InitWithSwizzleByte(destination, reciprocal), {},
                                            SOperandRecord(destination)));
        }
        return StoreDestination(destination);
    }
    if (isViewSamples)
    {
        // The sample count comes as its logarithm plus one: z becomes the size in samples' units, w the count.
        CTemporary samples(scope);
        CTemporary one(scope);
        // The shift below reads this constant without replicating a channel, so the 1 has to be
        // present in the channel being written, which is w.
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
            one.SetImmediate(channel, 1);
        SSamplerMessageRecord count;
        count.isView = true;
        count.resourceType = SHADER_RESOURCE_TYPE::TEXTURE_2D_ARRAY;
        // The count is requested in w alone, which is why the shifts below replicate channel 3.
        count.destinationMask = 0x8;
        TARN_TRY(EmitMessage423(SAMPLE_COUNT, COperandRef(samples), count, index, resourceToken.number, resolved, last));
        // For four samples the message gives 3 and this leaves 2. A z of 24 then becomes 24 >> 2 =
        // 6, and w becomes 1 << 2 = 4.
        TARN_TRY(EmitBinary(ADD_I32, COperandRef::InitWithSwizzle(samples, 3), {}, SOperandRecord(samples),
                            SOperandRecord::InitImmediateBits(0xFFFFFFFF)));
        TARN_TRY(EmitBinary(SHR, COperandRef::InitWithSwizzle(answer, 2), {}, SOperandRecord(answer),
                            InitOperandRecordReplicated(&samples, 3)));
        TARN_TRY(EmitBinary(SHL, COperandRef::InitWithSwizzle(answer, 3), {}, SOperandRecord(one),
                            InitOperandRecordReplicated(&samples, 3)));
    }
    // Moves the integers without conversion. The swizzle and write mask take effect here, after z
    // and w have been replaced, so a swizzle that names them sees the new values.
    TARN_TRY(EmitMovDirect(target, {}, InitOperandRecordSwizzled(&answer, swizzle)));
    return StoreDestination(destination);
}

// Computes (value << log2 of the sample count) + addend. With four samples the message gives 3,
// which becomes a shift of 2, so value 5 and addend 3 yield 23. The method opens no scope of its
// own but works in the current one, so the caller must have one open.
ErrorCode CSimdTranslatorLoomA::EmitMessageLoad(const COperandRef& destination, CTemporary& surfaceIndex, uint32_t surfaceNumber,
                                                const SRegisterReference& resolved, const SOperandRecord& value,
                                                const SOperandRecord& addend)
{
    CEmitScope& scope = Scope();
    CTemporary header(scope, {.components = 1, .instances = 1, .rows = 1, .isPrivate = true});
    BindToRegister(header, GetSimdRegisterMap().GetCachedRegister1());
    CTemporary query(scope);
    SSamplerMessageRecord record;
    record.isView = true;
    record.resourceType = SHADER_RESOURCE_TYPE::TEXTURE_2D_ARRAY;
    record.destinationMask = 0x8;
    // The three arithmetic steps all carry this flag, so they are executed regardless of the
    // channel mask; the message itself is not given these modifiers.
    const SEmitModifiers modifiers = {.flags = static_cast<uint8_t>(INSTRUCTION_FLAG::NO_MASK)};
    TARN_TRY(EmitMessage423(SAMPLE_COUNT, COperandRef(query), record, SOperandRecord(surfaceIndex), surfaceNumber, resolved,
                            SOperandRecord(header)));
    // The count arrives as its logarithm plus one.
    TARN_TRY(EmitBinary(ADD_I32, COperandRef::InitWithSwizzle(query, 3), modifiers, InitOperandRecordReplicated(&query, 3),
                        SOperandRecord::InitImmediateBits(0xFFFFFFFF)));
    // The shifted value goes to z, so the shift amount in w stays intact. `destination` is written
    // only by the last addition, after `value` has been read.
    TARN_TRY(EmitBinary(SHL, COperandRef::InitWithSwizzle(query, 2), modifiers, value, InitOperandRecordReplicated(&query, 3)));
    return EmitBinary(ADD_I32, destination, modifiers, InitOperandRecordReplicated(&query, 2), addend);
}

} // namespace TARN
