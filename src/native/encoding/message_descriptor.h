// The 32-bit descriptor that tells a shared function what a send wants, and its packers for each kind of message.
//
// In each enumeration a code follows the one before it unless it is written out: the first code, each after a gap, and each
// that repeats another's code with a meaning of its own.
#pragma once

#include "native/encoding/native_word.h"

#include <tarn/platform.h>

#include <optional>

namespace TARN
{

/// What every descriptor says. A packer ignores the members that its kind of message fixes or lacks.
struct SMessageShape
{
    uint32_t length = 0;         ///< Registers sent; of a split send, those of the first payload.
    uint32_t responseLength = 0; ///< Registers returned.
    bool header = false;
    bool endOfThread = false;
};

struct SMessageDescriptor
{
    uint32_t bits = 0;

    constexpr uint32_t Length() const { return NATIVE_FIELD::MESSAGE_LENGTH.Extract(bits); }
    constexpr uint32_t ResponseLength() const { return NATIVE_FIELD::RESPONSE_LENGTH.Extract(bits); }
    constexpr bool HasHeader() const { return NATIVE_FIELD::HEADER_PRESENT.Extract(bits) != 0; }
    constexpr bool IsEndOfThread() const { return NATIVE_FIELD::END_OF_THREAD.Extract(bits) != 0; }

    friend constexpr bool operator==(SMessageDescriptor, SMessageDescriptor) = default;
};

/// A descriptor from its shape and function-control bits that are already in place.
constexpr SMessageDescriptor PackDescriptor(SMessageShape shape, uint32_t functionControl)
{
    return {NATIVE_FIELD::MESSAGE_LENGTH.Place(shape.length) | NATIVE_FIELD::RESPONSE_LENGTH.Place(shape.responseLength) |
            NATIVE_FIELD::HEADER_PRESENT.Place(shape.header) | NATIVE_FIELD::END_OF_THREAD.Place(shape.endOfThread) |
            functionControl};
}

/// Each generation has its own message type for these, so the numbers are not the hardware's; only their order counts, where
/// a generation's last operation bounds the ones that it has. WIDE stands for 64-bit addresses.
enum class DATA_PORT_READ : uint8_t
{
    BLOCK = 0,
    DUAL_BLOCK,
    RECTANGLE,
    DWORD_SCATTERED,
    UNALIGNED_BLOCK = 6,
    BYTE_SCATTERED,
    UNTYPED,
    TYPED,
    SURFACE_INFO,
    WIDE_UNTYPED,
    WIDE_SCATTERED,
    WIDE_BLOCK,
    TRANSPOSED,
    RENDER_TARGET,
};

enum class DATA_PORT_WRITE : uint8_t
{
    BLOCK = 0,
    DUAL_BLOCK,
    RECTANGLE,
    DWORD_SCATTERED,
    RENDER_TARGET,
    BYTE_SCATTERED = 8,
    UNTYPED,
    TYPED,
    UNTYPED_ATOMIC,
    TYPED_ATOMIC,
    FENCE,
    COUNTER_ATOMIC,
    COUNTER_ATOMIC_VEC4,
    UNTYPED_ATOMIC_VEC4,
    TYPED_ATOMIC_VEC4,
    WIDE_UNTYPED,
    WIDE_SCATTERED,
    WIDE_ATOMIC,
    WIDE_ATOMIC_VEC4,
    WIDE_BLOCK,
    FLOAT_ATOMIC,
    FLOAT_ATOMIC_VEC4,
    WIDE_FLOAT_ATOMIC,
    WIDE_FLOAT_ATOMIC_VEC4,
};

/// The low control bits of an atomic message.
enum class DATA_PORT_ATOMIC : uint8_t
{
    NONE = 0,
    AND,
    OR,
    XOR,
    EXCHANGE,
    INCREMENT,
    DECREMENT,
    ADD,
    SUBTRACT,
    MAX_SIGNED = 10,
    MIN_SIGNED,
    MAX_UNSIGNED,
    MIN_UNSIGNED,
    COMPARE_EXCHANGE,
    PRE_DECREMENT, ///< Returns the new value.

    // The float atomics have codes of their own
    FLOAT_MAX = 1,
    FLOAT_MIN = 2,
    FLOAT_COMPARE_EXCHANGE = 3,
};

enum class URB_ACCESS : uint8_t
{
    WHOLE_REGISTERS = 0,
    HALF_REGISTERS,
};

enum class URB_ATOMIC : uint8_t
{
    MOVE = 0,
    INCREMENT,
    ADD,
};

struct SUrbAddress
{
    uint32_t offset = 0;
    bool perSlotOffsets = false; ///< The header adds an offset for each vertex.
    bool interleaved = false;    ///< Two vertices share each data register.
};

struct SSamplerMessage
{
    uint32_t simdMode = 0;
    uint32_t messageType = 0;
    uint32_t sampler = 0;
    uint32_t bindingIndex = 0;
    bool halfResponse = false; ///< LoomC and later: 16-bit results.
};

struct SInterpolatorMessage
{
    bool secondSlotGroup = false;
    bool simd16 = false;
    uint32_t mode = 0; ///< Where in the pixel to evaluate.
    bool linear = false;
};

struct SScratchMessage
{
    bool dwordChannels = false;
    uint32_t cacheControl = 0; ///< Bits 14 and 15.
    uint32_t blockSizeCode = 0;
    uint32_t offset = 0; ///< In registers.
};

/// Packers never fail: they cut each argument to its field.
class CMessageDescriptorEncoder
{
public:
    explicit CMessageDescriptorEncoder(RENDER_CORE_FAMILY family) : m_family(family) {}

    /// `flag` is bit 13. On LoomD an operation that the port lacks gives descriptor 0, and the scaled port takes its element
    /// count from `control / 64` in place of a binding index.
    SMessageDescriptor PackDataPortReadDescriptor(SMessageShape shape, DATA_PORT port, DATA_PORT_READ operation, uint32_t control,
                                                  uint32_t bindingIndex, bool flag = false) const;
    /// Only LoomD looks at the port, and only the earlier generations at `category`, which is bit 18.
    SMessageDescriptor PackDataPortWriteDescriptor(SMessageShape shape, DATA_PORT port, DATA_PORT_WRITE operation,
                                                   uint32_t control, uint32_t bindingIndex, bool category = false) const;
    /// No response. 16-bit colours need LoomC.
    SMessageDescriptor PackRenderTargetWriteDescriptor(SMessageShape shape, uint32_t control, uint32_t bindingIndex,
                                                       bool halfColors = false) const;
    /// The block messages of the system routine, whose message type the routine chooses for itself. `blockSizeCode` is the
    /// control field; the type is placed as each generation places it.
    SMessageDescriptor EncodeBlockRead(SMessageShape shape, uint32_t blockSizeCode, uint32_t bindingIndex) const;
    SMessageDescriptor EncodeBlockWrite(SMessageShape shape, uint32_t messageType, uint32_t blockSizeCode,
                                        uint32_t bindingIndex) const;
    SMessageDescriptor PackScratchReadDescriptor(SMessageShape shape, SScratchMessage message) const;
    SMessageDescriptor PackScratchWriteDescriptor(SMessageShape shape, SScratchMessage message) const;

    /// A sampler message can end the thread from LoomC on.
    SMessageDescriptor PackSamplerDescriptor(SMessageShape shape, SSamplerMessage message) const;
    /// The header dword of the sampler's filter functions: bits 28-31, 27, 25-26, 23-24 and 0-21. Zero before LoomC.
    uint32_t PackSamplerHeaderWord(uint32_t function, bool variant, uint32_t blockSize, uint32_t kernelSize,
                                   uint32_t selection) const;

    // URB messages always have a header.
    SMessageDescriptor PackUrbWriteDescriptor(SMessageShape shape, URB_ACCESS access, SUrbAddress address) const;
    /// `complete` (bit 15) exists before LoomC only.
    SMessageDescriptor PackUrbReadDescriptor(SMessageShape shape, URB_ACCESS access, SUrbAddress address,
                                             bool complete = false) const;
    /// The eight-lane write and read of LoomC and later. The flags say which optional registers follow the header.
    SMessageDescriptor PackUrbLaneDescriptor(SMessageShape shape, bool isWrite, uint32_t offset, bool hasOffsets,
                                             bool hasChannelMasks) const;
    /// Move and increment only, in LoomA's layout on every generation.
    SMessageDescriptor PackUrbAtomicDescriptor(SMessageShape shape, URB_ATOMIC operation, uint32_t offset,
                                               bool interleaved) const;
    /// The atomics of LoomB and later.
    SMessageDescriptor PackUrbOperationDescriptor(SMessageShape shape, URB_ATOMIC operation, uint32_t offset,
                                                  bool interleaved) const;

    /// No header and no end of thread. `notify` is bits 15-16, `acknowledge` bit 14.
    SMessageDescriptor PackGatewayDescriptor(SMessageShape shape, uint32_t notify, bool acknowledge, uint32_t function) const;
    /// The same, but it can end the thread.
    SMessageDescriptor PackGatewayEotDescriptor(SMessageShape shape, uint32_t notify, bool acknowledge, uint32_t function) const;

    /// The arguments are bits 4, 1 and 0.
    SMessageDescriptor PackThreadSpawnerDescriptor(SMessageShape shape, bool resource, bool requestType, bool opcode) const;
    /// One register and no response.
    SMessageDescriptor PackThreadSpawnerShortDescriptor(bool header, bool opcode, bool resource, bool requestType,
                                                        bool endOfThread) const;

    // Pixel interpolator messages have no header and cannot end the thread.
    SMessageDescriptor PackInterpolatorDescriptor(SMessageShape shape, SInterpolatorMessage message) const;
    SMessageDescriptor PackInterpolatorOffsetDescriptor(SMessageShape shape, SInterpolatorMessage message, uint32_t x,
                                                        uint32_t y) const;
    SMessageDescriptor PackInterpolatorSampleDescriptor(SMessageShape shape, SInterpolatorMessage message, uint32_t sample) const;

    /// A message to a surface unit: `type` is bits 13-14, `streamControl` 15-16, `controlLow` 8-10 and `controlHigh` 11-12.
    SMessageDescriptor PackIndexedDescriptor(SMessageShape shape, uint32_t type, uint32_t streamControl, uint32_t controlLow,
                                             uint32_t controlHigh, uint32_t bindingIndex) const;
    /// Always with a header; `flag` is bit 13.
    SMessageDescriptor PackFunctionDescriptor(SMessageShape shape, bool flag, uint32_t function) const;

private:
    bool IsAtLeast(RENDER_CORE_FAMILY family) const { return m_family >= family; }

    RENDER_CORE_FAMILY m_family;
};

/// The newest core packs as LoomC does. Nothing for an unknown family.
std::optional<CMessageDescriptorEncoder> CreateMessageDescriptorEncoder(const PLATFORM_STR& platform);

} // namespace TARN
