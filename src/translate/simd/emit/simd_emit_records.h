// The records that the SIMD path's emitters take besides their operands: the modifiers of every instruction made, and
// what the sampler and output message emitters are told of their message.
#pragma once

#include "ir/builder.h"
#include "ir/kinds/sampler/sampler_codes.h"

#include <tarn/shader_tokens.h>

#include <optional>
#include <span>

namespace TARN
{

/// What an emitter adds to each instruction besides its operands.
struct SEmitModifiers
{
    /// INSTRUCTION_FLAG bits of every instruction made.
    uint8_t flags = 0;
    /// Of a compare: how source 0 relates to source 1; NONE keeps the kind's default.
    IL_COMPARISON comparison = IL_COMPARISON::NONE;
    /// How the lanes of every instruction made scale with its width; none keeps the kind's.
    std::optional<LANE_USE> laneUse = {};
    /// Of a 64-bit compare that writes only its flag: the channels to compare.
    uint8_t channelMask = 0;

    /// The flags of an IL instruction: partial precision, and a precise operation's mark.
    static SEmitModifiers Of(const CShaderInstruction& il);
    /// A message's `flags`, and a fixed lane width where it goes out in halves.
    static SEmitModifiers OfMessage(uint8_t flags, bool isSplit)
    {
        return {.flags = flags, .laneUse = isSplit ? std::optional(LANE_USE::FIXED_WIDTH) : std::nullopt};
    }
};

/// What a sampling handler tells the message emitters of the message.
struct SSamplerMessageRecord
{
    uint8_t flags = 0; ///< INSTRUCTION_FLAG bits of the message
    STexelOffsets offsets = {};
    SHADER_RESOURCE_TYPE resourceType = SHADER_RESOURCE_TYPE::NONE;
    bool isView = false; ///< the resource is an unordered-access view
    bool isGather = false;
    uint32_t gatherChannel = 0;
    uint32_t coordinateCount = 0; ///< the coordinates in the payload
    bool hasClamp = false;        ///< a last parameter clamps the level of detail
    bool isArray = false;
    bool returnsFeedback = false; ///< a feedback status follows the data
    /// The response holds the feedback alone, without data to split.
    bool returnsFeedbackOnly = false;
    uint8_t destinationMask = g_cAllChannels;
    bool isSplit = false; ///< one message for each eight-lane half
};

/// What an output message of the vertex, geometry, hull and domain stages says besides its parts.
struct SOutputMessageInfo
{
    /// The registers of each data group: one a channel of the output slot that the group fills.
    uint32_t firstGroupCount = 4;
    uint32_t secondGroupCount = 4;
    /// The slot of the output entry at which the message starts, for every lane.
    uint32_t offset = 0;
    /// Only the final message of a thread ends it.
    bool endsThread = false;
    bool endsPhase = false;
    /// The group holds output data, which the passes tell apart from the other parts.
    bool marksFirstGroup = false;
    bool marksSecondGroup = false;
    /// The message is sent from every lane, enabled or not.
    bool isNoMask = false;
};

/// The parts of an output message. A single part is absent when empty, a data group when its span is.
struct SOutputMessageParts
{
    std::optional<CIRSource> header;
    std::optional<CIRSource> channelMask;
    std::optional<CIRSource> slotOffsets;
    std::span<const CIRSource> firstGroup;
    std::span<const CIRSource> secondGroup;
};

} // namespace TARN
