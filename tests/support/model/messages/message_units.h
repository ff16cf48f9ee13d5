// The message units of the model: the descriptor as the model reads it, and the units that the core provides.
#pragma once

#include "tests/support/model/execution/machine_model.h"

#include <optional>

namespace TARN
{

/// A field of a message descriptor: `width` bits from `shift`.
struct SDescriptorField
{
    uint32_t shift = 0;
    uint32_t width = 1;

    constexpr uint32_t Of(uint32_t descriptor) const
    {
        return descriptor >> shift & static_cast<uint32_t>((uint64_t{1} << width) - 1);
    }
    constexpr uint32_t Mask() const { return static_cast<uint32_t>((uint64_t{1} << width) - 1) << shift; }
    /// The field as a two's-complement number of its width.
    constexpr int32_t SignedOf(uint32_t descriptor) const
    {
        return static_cast<int32_t>(Of(descriptor) << (32 - width)) >> (32 - width);
    }
};

/// The fields that every message descriptor has.
namespace DESCRIPTOR
{
inline constexpr SDescriptorField FUNCTION_CONTROL = {0, 19};
inline constexpr SDescriptorField HEADER_PRESENT = {19, 1};
inline constexpr SDescriptorField RESPONSE_LENGTH = {20, 5};
inline constexpr SDescriptorField MESSAGE_LENGTH = {25, 4};
inline constexpr SDescriptorField END_OF_THREAD = {31, 1};

// Thread spawner
inline constexpr SDescriptorField SPAWNER_OPCODE = {0, 1};
inline constexpr SDescriptorField SPAWNER_REQUEST = {1, 1};
inline constexpr SDescriptorField SPAWNER_RESOURCE_SELECT = {4, 1};

// Scratch block messages of the memory port
inline constexpr SDescriptorField SCRATCH = {18, 1};
inline constexpr SDescriptorField SCRATCH_WRITE = {17, 1};
inline constexpr SDescriptorField SCRATCH_CHANNEL_MODE = {16, 1};
inline constexpr SDescriptorField SCRATCH_RESERVED = {14, 2}; ///< No meaning is known for these bits.
inline constexpr SDescriptorField SCRATCH_BLOCK_SIZE = {12, 2};
inline constexpr SDescriptorField SCRATCH_OFFSET = {0, 12}; ///< In registers.

// Data-port messages
inline constexpr SDescriptorField BINDING_TABLE_INDEX = {0, 8};
inline constexpr SDescriptorField DATA_PORT_CONTROL = {8, 6};
inline constexpr SDescriptorField MESSAGE_TYPE = {14, 4};
/// From LoomC on the surface port has a fifth bit of message type.
inline constexpr SDescriptorField WIDE_MESSAGE_TYPE = {14, 5};
inline constexpr SDescriptorField CATEGORY = {18, 1};
} // namespace DESCRIPTOR

const char* SharedFunctionName(SHARED_FUNCTION function);
/// A number in lower-case hexadecimal with its 0x, as the run messages show descriptors.
std::string HexText(uint32_t value);

/// The message with which a thread ends: to the thread spawner, one payload register, the resource select bit.
class CEndOfThreadUnit final : public IMessageUnit
{
public:
    bool Accepts(const SModelMessage& message, RENDER_CORE_FAMILY family) const override;
    SModelResponse Handle(CModelThread& thread, const SModelMessage& message) override;
};

/// Block reads and writes of the thread's scratch space, addressed in registers; the header holds no address the model
/// reads, as every thread has its own space. What a write stores of unknown values, a read answers as unknown.
class CScratchUnit final : public IMessageUnit
{
public:
    bool Accepts(const SModelMessage& message, RENDER_CORE_FAMILY family) const override;
    SModelResponse Handle(CModelThread& thread, const SModelMessage& message) override;
    /// A write whose header is known: its data only lands in the scratch space.
    bool TakesUnknownData(const SModelMessage& message, RENDER_CORE_FAMILY family) const override;
};

/// Memory behind the binding table, for the data-port units to read and write. The core only holds the surfaces and
/// checks the bounds; the units that read the data-port descriptors derive from it.
class CMemoryUnit : public IMessageUnit
{
public:
    /// The surface at binding-table index `index`, created empty when new.
    std::vector<uint8_t>& Surface(uint32_t index);
    bool HasSurface(uint32_t index) const;

    /// Bytes of a surface; nothing when they lie outside it.
    std::optional<std::span<uint8_t>> Bytes(uint32_t index, uint64_t offset, uint32_t size);

    /// The ports of the data-port messages; scratch messages belong to the scratch unit.
    bool Accepts(const SModelMessage& message, RENDER_CORE_FAMILY family) const override;
    /// Refuses with the message's port and type; a unit that knows data-port messages overrides it.
    SModelResponse Handle(CModelThread& thread, const SModelMessage& message) override;

private:
    struct SSurface
    {
        uint32_t index = 0;
        std::vector<uint8_t> bytes;
    };

    std::vector<SSurface> m_surfaces;
};

} // namespace TARN
