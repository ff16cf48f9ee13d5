// The data-port unit of the model: untyped surface reads, writes and atomics on the surfaces of the binding table, and
// the memory fences of the data and render caches.
//
// The model reads the message type and control of the descriptor by its own table: which type names which message on
// each generation and port. A message type that the table lacks stops the run with its port and number.
#pragma once

#include "tests/support/model/message_units.h"

namespace TARN
{

/// The messages that the data-port unit tells apart.
enum class DATA_PORT_MESSAGE : uint8_t
{
    UNTYPED_READ,
    UNTYPED_WRITE,
    UNTYPED_ATOMIC,
    FENCE,
};

namespace DESCRIPTOR
{
// Message control of the untyped reads and writes
inline constexpr SDescriptorField DISABLED_COMPONENTS = {8, 4}; ///< A set bit leaves out one of x, y, z and w.
inline constexpr SDescriptorField SIMD_MODE = {12, 2};

// Message control of the untyped atomics
inline constexpr SDescriptorField ATOMIC_OPERATION = {8, 4};
inline constexpr SDescriptorField ATOMIC_SIMD8 = {12, 1};
inline constexpr SDescriptorField ATOMIC_RETURNS = {13, 1};

// Message control of the fences
inline constexpr SDescriptorField FENCE_SCOPE = {8, 5}; ///< LoomC on: which caches the fence drains.
inline constexpr SDescriptorField FENCE_COMMITS = {13, 1};
} // namespace DESCRIPTOR

/// The SIMD modes of the untyped reads and writes.
enum class UNTYPED_SIMD_MODE : uint8_t
{
    SIMD16 = 1,
    SIMD8 = 2,
};

/// The operations of the atomic messages, by their code in the message control.
enum class MODEL_ATOMIC : uint8_t
{
    AND = 1,
    OR = 2,
    XOR = 3,
    MOVE = 4,
    INCREMENT = 5,
    DECREMENT = 6,
    ADD = 7,
    SUBTRACT = 8,
    MAX_SIGNED = 10,
    MIN_SIGNED = 11,
    MAX_UNSIGNED = 12,
    MIN_UNSIGNED = 13,
    COMPARE_EXCHANGE = 14,
    PRE_DECREMENT = 15,
};

/// The message that a port and message type name on a generation, or nothing.
std::optional<DATA_PORT_MESSAGE> DataPortMessage(RENDER_CORE_FAMILY family, SHARED_FUNCTION port, uint32_t messageType);

/// The surfaces are byte arrays by binding-table index (see CMemoryUnit). Addresses of the untyped messages are byte
/// offsets into the surface; an access outside it stops the run.
class CDataPortUnit final : public CMemoryUnit
{
public:
    /// Every data-port message but the render-target writes, which belong to the render-target unit.
    bool Accepts(const SModelMessage& message, RENDER_CORE_FAMILY family) const override;
    SModelResponse Handle(CModelThread& thread, const SModelMessage& message) override;

    /// The 32-bit value at a byte offset of a surface, for a test to read results.
    uint32_t Dword(uint32_t index, uint32_t offset);
    void SetDwords(uint32_t index, uint32_t offset, std::span<const uint32_t> values);

private:
    SModelResponse Untyped(const SModelMessage& message, bool isWrite);
    SModelResponse Atomic(const SModelMessage& message);
    SModelResponse Fence(const SModelMessage& message, RENDER_CORE_FAMILY family);
};

} // namespace TARN
