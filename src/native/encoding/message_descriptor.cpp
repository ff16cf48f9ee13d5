/*
 * Packs the descriptors of messages to the shared functions, one method for each kind of message.
 * Each method places its arguments at the bit positions of that message, and PackDescriptor joins
 * them with the shape, which holds the lengths, the header and the end of thread. Shapes are
 * passed by value, so a method can overrule parts of one without the caller noticing. The family
 * chosen by the factory is the only state; it selects between field layouts and decides which
 * arguments are ignored.
 */
#include "native/encoding/message_descriptor.h"

#include "native/encoding/data_port_fields.h"
#include "native/encoding/native_layout.h"

namespace TARN
{
namespace
{

using DATA_PORT_FIELD::BINDING_INDEX;
using NATIVE_FIELD::DescriptorBit;
using NATIVE_FIELD::DescriptorBits;

// Where one generation group keeps the parts of a URB message, so that PackUrb can serve both
// layouts.
struct SUrbFields
{
    SBitField opcode, offset, interleaved, complete, perSlotOffsets;
};

constexpr SUrbFields g_cUrbLoomA = {DescriptorBits(0, 2), DescriptorBits(3, 13), DescriptorBit(14), DescriptorBit(15),
                                    DescriptorBit(16)};
// The opcode is one bit wider than on LoomA, which moves the offset and the interleave bit up by
// one. The completion bit has no position here.
constexpr SUrbFields g_cUrbLoomC = {DescriptorBits(0, 3), DescriptorBits(4, 14), DescriptorBit(15), {}, DescriptorBit(17)};

/// The first opcode of each group; the access size or the atomic operation is added.
enum class URB_OPCODE : uint32_t
{
    // Writes and reads add 1 for half registers: a half-register write is opcode 1, such a read 3.
    WRITE = 0,
    READ = 2,
    ATOMIC = 4,
    LANE_WRITE = 7,
    // Needs four opcode bits, so it fits the LoomC layout but not the three bits of LoomA.
    LANE_READ = 8,
};

const SUrbFields& UrbFields(RENDER_CORE_FAMILY family)
{
    return family >= RENDER_CORE_FAMILY::LOOM_C ? g_cUrbLoomC : g_cUrbLoomA;
}

// The opcode is the group's first code plus the variant, and the variant must not reach the next
// group's code. The header is forced on, whatever the shape says.
SMessageDescriptor PackUrb(const SUrbFields& fields, SMessageShape shape, URB_OPCODE group, uint32_t variant, SUrbAddress address,
                           bool complete = false)
{
    shape.header = true;
    return PackDescriptor(shape, fields.opcode.Place(static_cast<uint32_t>(group) + variant) |
                                     fields.offset.Place(address.offset) | fields.interleaved.Place(address.interleaved) |
                                     fields.complete.Place(complete) | fields.perSlotOffsets.Place(address.perSlotOffsets));
}

// Both scratch directions differ in bit 17 alone. Bit 18, the category bit of other memory
// messages, marks the message as scratch. The offset takes bits 0 to 11, where those messages have
// the binding index and the low control bits, so no surface can be named and the offset must stay
// below 4096.
SMessageDescriptor PackScratch(SMessageShape shape, SScratchMessage message, bool write)
{
    constexpr SBitField isScratch = DescriptorBit(18), isWrite = DescriptorBit(17), dwordChannels = DescriptorBit(16),
                        cacheControl = DescriptorBits(14, 15), blockSize = DescriptorBits(12, 13), offset = DescriptorBits(0, 11);
    return PackDescriptor(shape, isScratch.Place(true) | isWrite.Place(write) | dwordChannels.Place(message.dwordChannels) |
                                     cacheControl.Place(message.cacheControl) | blockSize.Place(message.blockSizeCode) |
                                     offset.Place(message.offset));
}

} // namespace

// The newest core is tested first, so it needs no native layout of its own, and it gets an encoder
// that works as LoomC. It therefore does not take the LoomD tables for memory messages. Other
// families without a layout give nothing.
std::optional<CMessageDescriptorEncoder> CreateMessageDescriptorEncoder(const PLATFORM_STR& platform)
{
    if (platform.renderCoreFamily == RENDER_CORE_FAMILY::NEWEST)
        return CMessageDescriptorEncoder(RENDER_CORE_FAMILY::LOOM_C);
    if (!FindNativeLayout(platform.renderCoreFamily))
        return std::nullopt;
    return CMessageDescriptorEncoder(platform.renderCoreFamily);
}

SMessageDescriptor CMessageDescriptorEncoder::PackRenderTargetWriteDescriptor(SMessageShape shape, uint32_t control,
                                                                              uint32_t bindingIndex, bool halfColors) const
{
    constexpr SBitField halfColorsField = DescriptorBit(30);
    // A render-target write returns nothing, so a response length in the shape is overruled. The
    // end of thread is kept.
    shape.responseLength = 0;
    SMessageDescriptor descriptor =
        PackDataPortWriteDescriptor(shape, DATA_PORT::RENDER, DATA_PORT_WRITE::RENDER_TARGET, control, bindingIndex);
    // Bit 30 lies outside the function control that the data-port method packs, so it is added
    // afterwards. Before LoomC the argument has no effect.
    if (IsAtLeast(RENDER_CORE_FAMILY::LOOM_C))
        descriptor.bits |= halfColorsField.Place(halfColors);
    return descriptor;
}

SMessageDescriptor CMessageDescriptorEncoder::EncodeBlockRead(SMessageShape shape, uint32_t blockSizeCode,
                                                              uint32_t bindingIndex) const
{
    // A block read is message type 0 on every generation.
    return EncodeBlockWrite(shape, 0, blockSizeCode, bindingIndex);
}

SMessageDescriptor CMessageDescriptorEncoder::EncodeBlockWrite(SMessageShape shape, uint32_t messageType, uint32_t blockSizeCode,
                                                               uint32_t bindingIndex) const
{
    using namespace DATA_PORT_FIELD;
    // LoomD comes this way too, without its message tables: the caller's type and block size are
    // placed as given, with no mask for the operation and no read flag.
    const SBitField type = IsAtLeast(RENDER_CORE_FAMILY::LOOM_C) ? LONG_TYPE : SHORT_TYPE;
    return PackDescriptor(shape,
                          type.Place(messageType) | MESSAGE_CONTROL.Place(blockSizeCode) | BINDING_INDEX.Place(bindingIndex));
}

SMessageDescriptor CMessageDescriptorEncoder::PackScratchReadDescriptor(SMessageShape shape, SScratchMessage message) const
{
    return PackScratch(shape, message, false);
}

SMessageDescriptor CMessageDescriptorEncoder::PackScratchWriteDescriptor(SMessageShape shape, SScratchMessage message) const
{
    return PackScratch(shape, message, true);
}

// The SIMD mode is split from LoomC on: its low bits go to the usual field, and shifting by that
// field's width brings the next bit to descriptor bit 29. Earlier generations have no place for
// that bit or for the half response, so both are dropped.
SMessageDescriptor CMessageDescriptorEncoder::PackSamplerDescriptor(SMessageShape shape, SSamplerMessage message) const
{
    constexpr SBitField sampler = NATIVE_FIELD::SAMPLER_INDEX, messageType = NATIVE_FIELD::SAMPLER_MESSAGE_TYPE,
                        simdModeLow = NATIVE_FIELD::SAMPLER_SIMD_MODE, simdModeHigh = DescriptorBit(29),
                        halfResponse = DescriptorBit(30);
    uint32_t control = BINDING_INDEX.Place(message.bindingIndex) | sampler.Place(message.sampler) |
                       messageType.Place(message.messageType) | simdModeLow.Place(message.simdMode);
    if (IsAtLeast(RENDER_CORE_FAMILY::LOOM_C))
        control |= simdModeHigh.Place(message.simdMode >> simdModeLow.width) | halfResponse.Place(message.halfResponse);
    else
        shape.endOfThread = false;
    return PackDescriptor(shape, control);
}

// Gives 0 before LoomC. Function 2 with block size 1 and selection 5 gives 0x20000000 | 0x02000000
// | 5 = 0x22000005. Bit 22 belongs to none of the fields and stays clear.
uint32_t CMessageDescriptorEncoder::PackSamplerHeaderWord(uint32_t function, bool variant, uint32_t blockSize,
                                                          uint32_t kernelSize, uint32_t selection) const
{
    if (!IsAtLeast(RENDER_CORE_FAMILY::LOOM_C))
        return 0;
    // Bits of a header dword, not of the descriptor.
    constexpr SWordField functionField = {28, 4}, variantField = {27, 1}, blockSizeField = {25, 2}, kernelSizeField = {23, 2},
                         selectionField = {0, 22};
    return functionField.Place(function) | variantField.Place(variant) | blockSizeField.Place(blockSize) |
           kernelSizeField.Place(kernelSize) | selectionField.Place(selection);
}

SMessageDescriptor CMessageDescriptorEncoder::PackUrbWriteDescriptor(SMessageShape shape, URB_ACCESS access,
                                                                     SUrbAddress address) const
{
    return PackUrb(UrbFields(m_family), shape, URB_OPCODE::WRITE, access == URB_ACCESS::HALF_REGISTERS, address);
}

SMessageDescriptor CMessageDescriptorEncoder::PackUrbReadDescriptor(SMessageShape shape, URB_ACCESS access, SUrbAddress address,
                                                                    bool complete) const
{
    return PackUrb(UrbFields(m_family), shape, URB_OPCODE::READ, access == URB_ACCESS::HALF_REGISTERS, address, complete);
}

// Uses the LoomC layout whatever the family, because the lane opcodes are 7 and 8. The offset goes
// to bits 4 to 14, the channel masks to bit 15 and the per-slot offsets to bit 17.
SMessageDescriptor CMessageDescriptorEncoder::PackUrbLaneDescriptor(SMessageShape shape, bool isWrite, uint32_t offset,
                                                                    bool hasOffsets, bool hasChannelMasks) const
{
    // Lanes are never interleaved, so that bit announces the channel masks.
    return PackUrb(g_cUrbLoomC, shape, isWrite ? URB_OPCODE::LANE_WRITE : URB_OPCODE::LANE_READ, 0,
                   {.offset = offset, .perSlotOffsets = hasOffsets, .interleaved = hasChannelMasks});
}

// Uses the LoomA layout whatever the family. Increment gives opcode 5 and everything else 4;
// PackUrbOperationDescriptor instead follows the family and passes on more operations.
SMessageDescriptor CMessageDescriptorEncoder::PackUrbAtomicDescriptor(SMessageShape shape, URB_ATOMIC operation, uint32_t offset,
                                                                      bool interleaved) const
{
    return PackUrb(g_cUrbLoomA, shape, URB_OPCODE::ATOMIC, operation == URB_ATOMIC::INCREMENT,
                   {.offset = offset, .interleaved = interleaved});
}

SMessageDescriptor CMessageDescriptorEncoder::PackUrbOperationDescriptor(SMessageShape shape, URB_ATOMIC operation,
                                                                         uint32_t offset, bool interleaved) const
{
    // An operation after ADD becomes a move, so that the sum cannot run on into the lane opcodes,
    // which begin at 7.
    const uint32_t variant = static_cast<uint32_t>(operation <= URB_ATOMIC::ADD ? operation : URB_ATOMIC::MOVE);
    return PackUrb(UrbFields(m_family), shape, URB_OPCODE::ATOMIC, variant, {.offset = offset, .interleaved = interleaved});
}

// Clears the end of thread and leaves the rest to PackGatewayEotDescriptor, so the two forms share
// one layout.
SMessageDescriptor CMessageDescriptorEncoder::PackGatewayDescriptor(SMessageShape shape, uint32_t notify, bool acknowledge,
                                                                    uint32_t function) const
{
    shape.endOfThread = false;
    return PackGatewayEotDescriptor(shape, notify, acknowledge, function);
}

// Does not set the end of thread itself: the caller's shape has to ask for it. Gateway messages of
// both forms go without a header.
SMessageDescriptor CMessageDescriptorEncoder::PackGatewayEotDescriptor(SMessageShape shape, uint32_t notify, bool acknowledge,
                                                                       uint32_t function) const
{
    shape.header = false;
    return PackDescriptor(shape, DescriptorBits(15, 16).Place(notify) | DescriptorBit(14).Place(acknowledge) |
                                     DescriptorBits(0, 2).Place(function));
}

SMessageDescriptor CMessageDescriptorEncoder::PackThreadSpawnerDescriptor(SMessageShape shape, bool resource, bool requestType,
                                                                          bool opcode) const
{
    return PackDescriptor(shape, DescriptorBit(4).Place(resource) | DescriptorBit(1).Place(requestType) |
                                     DescriptorBit(0).Place(opcode));
}

// For a message of one register; the response length keeps its default.
SMessageDescriptor CMessageDescriptorEncoder::PackThreadSpawnerShortDescriptor(bool header, bool opcode, bool resource,
                                                                               bool requestType, bool endOfThread) const
{
    return PackThreadSpawnerDescriptor({.length = 1, .header = header, .endOfThread = endOfThread}, resource, requestType,
                                       opcode);
}

SMessageDescriptor CMessageDescriptorEncoder::PackInterpolatorDescriptor(SMessageShape shape, SInterpolatorMessage message) const
{
    return PackInterpolatorOffsetDescriptor(shape, message, 0, 0);
}

// The other interpolator methods end up here. The shape is rebuilt from its two lengths, so a
// header or end of thread set by the caller is lost. The offsets share the low byte, x in the
// lower nibble: x = 2 and y = 3 give 0x32.
SMessageDescriptor CMessageDescriptorEncoder::PackInterpolatorOffsetDescriptor(SMessageShape shape, SInterpolatorMessage message,
                                                                               uint32_t x, uint32_t y) const
{
    return PackDescriptor({shape.length, shape.responseLength},
                          DescriptorBit(11).Place(message.secondSlotGroup) | DescriptorBit(16).Place(message.simd16) |
                              DescriptorBits(12, 13).Place(message.mode) | DescriptorBit(14).Place(message.linear) |
                              DescriptorBits(0, 3).Place(x) | DescriptorBits(4, 7).Place(y));
}

SMessageDescriptor CMessageDescriptorEncoder::PackInterpolatorSampleDescriptor(SMessageShape shape, SInterpolatorMessage message,
                                                                               uint32_t sample) const
{
    // The sample number takes the place of y, so sample 3 gives 0x30 in the low byte.
    return PackInterpolatorOffsetDescriptor(shape, message, 0, sample);
}

// Shares just the binding index with the data-port layout. The two control parts adjoin, low in
// bits 8 to 10 and high in bits 11 and 12: a low part of 5 and a high part of 2 give 0x500 |
// 0x1000 = 0x1500. The end of thread is cleared.
SMessageDescriptor CMessageDescriptorEncoder::PackIndexedDescriptor(SMessageShape shape, uint32_t type, uint32_t streamControl,
                                                                    uint32_t controlLow, uint32_t controlHigh,
                                                                    uint32_t bindingIndex) const
{
    shape.endOfThread = false;
    return PackDescriptor(shape, DescriptorBits(13, 14).Place(type) | DescriptorBits(15, 16).Place(streamControl) |
                                     DescriptorBits(8, 10).Place(controlLow) | DescriptorBits(11, 12).Place(controlHigh) |
                                     BINDING_INDEX.Place(bindingIndex));
}

SMessageDescriptor CMessageDescriptorEncoder::PackFunctionDescriptor(SMessageShape shape, bool flag, uint32_t function) const
{
    // Just the two lengths are taken from the caller; the third member is true whatever the shape
    // holds.
    return PackDescriptor({shape.length, shape.responseLength, true},
                          DescriptorBit(13).Place(flag) | DescriptorBits(0, 3).Place(function));
}

} // namespace TARN
