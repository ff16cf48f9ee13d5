/*
 * Walks through finished machine code and rewrites, in place, the sampler messages that compare
 * against a reference value. Each message is changed according to the mode of the sampler it
 * names: the comparison is dropped from its type, and the reference value is cut off the front of
 * its payload. No instruction changes its size, so jumps and kernel sizes stay valid.
 */
#include "frontends/d3d9/objects/sampler_patching.h"

#include "ir/kinds/sampler/sampler_codes.h"

#include <cstring>

namespace TARN
{
namespace
{

using namespace NATIVE_FIELD;

constexpr SSource g_cPayload = SOURCES[0];
/// The region with which a plain send names its payload.
constexpr SRegion g_cPayloadRegion = {8, 8, 1};

// Empty for a message that doesn't compare. Code that has already been patched is therefore left
// alone, and can't be turned back either.
std::optional<SAMPLER_MESSAGE> GetPlainMessage(SAMPLER_MESSAGE comparing)
{
    switch (comparing)
    {
    case SAMPLER_MESSAGE::SAMPLE_CMP: return SAMPLER_MESSAGE::SAMPLE;
    case SAMPLER_MESSAGE::SAMPLE_CMP_BIAS: return SAMPLER_MESSAGE::SAMPLE_BIAS;
    case SAMPLER_MESSAGE::SAMPLE_CMP_LOD: return SAMPLER_MESSAGE::SAMPLE_LOD;
    default: return std::nullopt;
    }
}

/// A split send cannot have an empty first payload, so its second one becomes the only payload of a plain send.
SNativeWord SendSecondPayloadAlone(const SNativeWord& split, SAMPLER_MESSAGE message)
{
    const SNativeLayout& layout = *FindNativeLayout(RENDER_CORE_FAMILY::LOOM_D);
    SNativeWord send = split;
    // Every value is read from `split` and written to `send`, so no write can spoil a field that
    // is still to be read. The fields are placed by LoomD's layout, and the instruction must be
    // encoded that way.
    send.Set(OPCODE, split.Opcode() == NATIVE_OPCODE::SEND_SPLIT ? NATIVE_OPCODE::SEND : NATIVE_OPCODE::SEND_CONDITIONAL);
    send.Set(SPLIT_SOURCE1_FILE, 0);
    send.Set(DESTINATION_STRIDE, HorizontalStrideToCode(1));
    send.Set(layout.sources[0].file, NATIVE_FILE::GENERAL);
    send.Set(layout.sources[0].type, NATIVE_TYPE::UD);
    send.Set(g_cPayload.verticalStride, StrideToCode(g_cPayloadRegion.verticalStride));
    send.Set(g_cPayload.width, RegionWidthToCode(g_cPayloadRegion.width));
    send.Set(g_cPayload.horizontalStride, HorizontalStrideToCode(g_cPayloadRegion.horizontalStride));

    if (split.Get<bool>(SPLIT_DESCRIPTOR_IN_REGISTER))
    {
        send.Set(layout.sources[1].file, NATIVE_FILE::ARCHITECTURE);
        send.Set(g_cPayload.number, split.Get(DESCRIPTOR));
        return send;
    }
    send.Set(layout.sources[1].file, NATIVE_FILE::IMMEDIATE);
    send.Set(g_cPayload.number, split.Get(SPLIT_SOURCE1_REGISTER));
    send.Set(MESSAGE_LENGTH, split.Get(SPLIT_SOURCE1_LENGTH));
    // The copy still carries the comparing type, because the caller passes the original
    // instruction and not the patched one.
    send.Set(SAMPLER_MESSAGE_TYPE, message);
    return send;
}

SNativeWord PatchSamplerMessage(const SNativeWord& original, D3D9SamplerModes modes)
{
    const std::optional<SAMPLER_MESSAGE> plain = GetPlainMessage(original.Get<SAMPLER_MESSAGE>(SAMPLER_MESSAGE_TYPE));
    const D3D9_SAMPLER_MODE mode = modes[original.Get(SAMPLER_INDEX)];
    // With any other mode the sampler keeps its comparison.
    if (!plain || (mode != D3D9_SAMPLER_MODE::PLAIN && mode != D3D9_SAMPLER_MODE::GATHER))
        return original;
    const SAMPLER_MESSAGE message = mode == D3D9_SAMPLER_MODE::GATHER ? SAMPLER_MESSAGE::GATHER4 : *plain;

    // The reference value leads the payload. It fills one register at SIMD8 and two at SIMD16, which are also their codes.
    const uint32_t referenceRegisters = original.Get(SAMPLER_SIMD_MODE);
    // At SIMD16, a payload of six registers starting at 20 becomes one of four starting at 22. The
    // reference value stays in its registers, unread by the message.
    SNativeWord patched = original;
    patched.Set(SAMPLER_MESSAGE_TYPE, message);
    patched.Set(MESSAGE_LENGTH, original.Get(MESSAGE_LENGTH) - referenceRegisters);
    patched.Set(g_cPayload.number, original.Get(g_cPayload.number) + referenceRegisters);
    return IsSplitSend(original.Opcode()) && patched.Get(MESSAGE_LENGTH) == 0 ? SendSecondPayloadAlone(original, message)
                                                                              : patched;
}

} // namespace

void PatchSamplerMessages(CNativeDecoder decoder, D3D9SamplerModes modes, std::span<uint8_t> code)
{
    // Each step loads a full word, even where a compacted instruction fills only part of it, so a
    // full word must remain.
    while (code.size() >= g_cNativeWordSize)
    {
        SNativeWord word;
        std::memcpy(&word, code.data(), sizeof(word));
        // Loading also sets the decoder to this instruction, which the query for the shared
        // function below depends on.
        const NATIVE_OPCODE opcode = decoder.Load(word);
        if (opcode == NATIVE_OPCODE::INVALID)
            return;

        // The descriptor of a sampler message never fits a compacted instruction.
        const bool isCompacted = word.Get<bool>(COMPACTED);
        if (!isCompacted && (IsPlainSend(opcode) || IsSplitSend(opcode)) &&
            decoder.GetSharedFunction() == SHARED_FUNCTION::SAMPLER)
        {
            word = PatchSamplerMessage(word, modes);
            std::memcpy(code.data(), &word, sizeof(word));
        }
        // The step must match the encoded size, or every later instruction would be decoded from
        // the wrong offset.
        code = code.subspan(isCompacted ? g_cCompactWordSize : g_cNativeWordSize);
    }
}

} // namespace TARN
