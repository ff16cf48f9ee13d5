// What each opcode of the SIMD and vec4 memory kinds does, and how it is addressed.
#pragma once

#include "ir/kind.h"
#include "ir/lowering/data_port_controls.h"
#include "ir/opcode.h"

#include <tarn/shader_enums.h>

#include <optional>

namespace TARN
{

enum class MEMORY_ACTION : uint8_t
{
    OTHER,
    LOAD,
    STORE,
    ATOMIC,
    FLOAT_ATOMIC,
    COUNTER,     ///< steps the hidden counter of a view
    URB_COUNTER, ///< the same, with the counter kept in the URB
    LANE_BYTES,  ///< reads or updates one register that holds a byte for each lane
};

enum class MEMORY_ADDRESSING : uint8_t
{
    RAW,          ///< a byte offset
    STRUCTURED,   ///< an element index and a byte offset
    SHARED,       ///< a byte offset into shared memory
    SCALED,       ///< an element index into shared memory; stride and offset are constants of the message
    WIDE,         ///< a 64-bit address
    TYPED,        ///< coordinates
    TYPED_EXTRA,  ///< coordinates padded to three, and one more parameter
    TYPED_MARKED, ///< coordinates, and zeros up to five parameters
};

struct SMemoryOperation
{
    IR_KIND kind = {};
    MEMORY_ACTION action = MEMORY_ACTION::OTHER;
    MEMORY_ADDRESSING addressing = MEMORY_ADDRESSING::RAW;
    uint8_t coordinates = 0;
    DATA_PORT_ATOMIC atomic = DATA_PORT_ATOMIC::NONE;
    /// The opcode has a source for a surface index that is only known at run time.
    bool takesIndex = false;

    constexpr bool IsLoad() const { return action == MEMORY_ACTION::LOAD; }
    constexpr bool IsCounter() const { return action == MEMORY_ACTION::COUNTER || action == MEMORY_ACTION::URB_COUNTER; }
    /// Counters included.
    constexpr bool IsAtomic() const { return atomic != DATA_PORT_ATOMIC::NONE; }
    constexpr bool IsSigned() const { return atomic == DATA_PORT_ATOMIC::MAX_SIGNED || atomic == DATA_PORT_ATOMIC::MIN_SIGNED; }
    constexpr bool IsTyped() const { return addressing >= MEMORY_ADDRESSING::TYPED; }
    constexpr bool IsWide() const { return addressing == MEMORY_ADDRESSING::WIDE; }
    constexpr bool IsScaled() const { return addressing == MEMORY_ADDRESSING::SCALED; }
    constexpr bool IsStructured() const { return addressing == MEMORY_ADDRESSING::STRUCTURED; }

    /// The data operands of an atomic: 0, 1 or 2.
    constexpr uint32_t GetAtomicOperandCount() const
    {
        return CountAtomicOperands(atomic, action == MEMORY_ACTION::FLOAT_ATOMIC);
    }
    /// On the SIMD path: the sources that make up the address, and the 32-bit parameters that they become in the payload.
    uint32_t GetAddressSourceCount() const;
    uint32_t GetAddressParameterCount() const;
};

/// The action is OTHER for the opcodes of all other kinds.
const SMemoryOperation& DescribeMemoryOpcode(IR_OPCODE opcode);

/// The type in which a typed store hands over its data; nothing for a view without a format.
std::optional<NATIVE_TYPE> GetTypedDataType(SHADER_RESOURCE_RETURN_TYPE format);

/// With a fixed binding layout, a counter's place in the URB is the binding-table index of its view less this.
inline constexpr uint32_t g_cFirstUrbCounterBinding = 160;

} // namespace TARN
