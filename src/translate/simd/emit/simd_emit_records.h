// The records that the SIMD path's emitters take besides their operands: the modifiers of every instruction made, and
// what the sampler and output message emitters are told of their message.
#pragma once

#include "compiler/target/binding_descriptor.h"
#include "ir/builder.h"
#include "ir/kinds/markers/block_copy_instruction.h"
#include "ir/kinds/sampler/sampler_codes.h"
#include "ir/temporaries/operand_ref.h"

#include <tarn/shader_tokens.h>

#include <optional>
#include <span>

namespace TARN
{

class CShaderSamplerDecl;

/// An index that a message reads from a register: bound to registers that an IL operand owns.
inline bool IsInRegister(const SOperandRecord& index)
{
    return index.HasSharedRegisters();
}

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

/// What EmitOp119 needs besides its operands.
struct SArrayReadDescriptor
{
    bool isSigned = false;    ///< the elements are sign-extended
    uint32_t arraySize = 0;   ///< the registers of the array, given to the factory
    uint32_t elementSize = 0; ///< the bytes of one element; the kind's default unless 1, 2 or 4
};

/// What EmitBlockCopy needs besides its operands.
struct SBlockCopyDescriptor
{
    uint8_t flags = 0; ///< INSTRUCTION_FLAG bits
    /// Otherwise the copy runs at eight lanes and one row.
    bool keepsScopeWidth = false;
    LANE_USE laneUse = LANE_USE::NONE;
    /// The registers of the block and of the run copied, which can't be longer.
    SBlockCopyShape shape;
};

/// How EmitConditionalFlow's instruction reads its flag.
struct SFlowCondition
{
    uint8_t flags = 0;       ///< INSTRUCTION_FLAG bits
    bool isInverted = false; ///< act where the flag is clear
    IL_COMPARISON condition = IL_COMPARISON::NONE;
};

/// The operands of a sample besides the coordinates; a value without registers is not in the payload.
struct SSampleOperands
{
    SOperandRecord surfaceIndex = {}; ///< an immediate, or a register of the binding-table index
    uint32_t surfaceNumber = 0;
    SRegisterReference resource = {};
    SOperandRecord offsets = {}; ///< the two offsets of a gather with offsets
    SOperandRecord samplerIndex = {};
    uint32_t samplerRegister = 0;
    /// The register that the sampler operand names, in its register space; none for a message without a sampler operand,
    /// which `samplerRegister` then names.
    SRegisterReference sampler = {};
    /// The sampler's declaration, and which of its elements declares the sampler.
    const CShaderSamplerDecl* samplerDeclaration = nullptr;
    uint32_t declarationIndex = 0;
    SOperandRecord reference = {};
    SOperandRecord bias = {};
    SOperandRecord lod = {};
    SOperandRecord clamp = {};
    SOperandRecord header = {}; ///< the payload header
};

} // namespace TARN
