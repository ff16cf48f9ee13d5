// What each opcode of the compute resource kind does, and how it is given its address.
#pragma once

#include "ir/opcode.h"

namespace TARN
{

enum class DATA_PORT_ATOMIC : uint8_t;

/// With the sources that each form has; the data of a store or an atomic follows them.
enum class RESOURCE_ADDRESSING : uint8_t
{
    NONE,
    GENERIC,   ///< header, binding index, offsets; the translator expands it into one of the others
    OFFSET32,  ///< [header,] binding index, offsets
    ADDRESS64, ///< binding index, addresses; LOAD and STORE have a header in front
    INDEXED32, ///< [header,] binding index, base, element indices, element stride, constant offset
    INDEXED64, ///< the same, always with a header and with a base of 64 bits
};

enum class RESOURCE_ACCESS : uint8_t
{
    NONE,
    SIZE,
    LOAD,  ///< one destination for each channel; split into messages before lowering
    STORE, ///< one source for each channel; likewise
    LOAD_ELEMENT,
    LOAD_CHANNELS,
    LOAD_BLOCK,
    STORE_ELEMENT,
    STORE_CHANNELS,
    ATOMIC,
    FLOAT_ATOMIC,
};

struct SResourceOperation
{
    RESOURCE_ADDRESSING addressing = RESOURCE_ADDRESSING::NONE;
    RESOURCE_ACCESS access = RESOURCE_ACCESS::NONE;
    DATA_PORT_ATOMIC atomic = {};

    bool IsIndexed() const;
    bool IsAtomic() const;
    bool IsIntegerAtomic(DATA_PORT_ATOMIC operation) const { return access == RESOURCE_ACCESS::ATOMIC && atomic == operation; }
    /// A load or store with an address for each lane, split or not.
    bool IsLaneLoad() const;
    bool IsLaneStore() const;
    /// False for what has to be expanded or split first.
    bool IsMessage() const;
    /// The values that an atomic sends for each lane.
    uint32_t GetAtomicOperandCount() const;
};

/// All NONE for the opcodes of other kinds.
SResourceOperation DescribeResourceOpcode(IR_OPCODE opcode);

/// The integer atomic that has the same addressing as `opcode`, which has to be an atomic too; any other opcode stays.
IR_OPCODE WithAtomicOperation(IR_OPCODE opcode, DATA_PORT_ATOMIC operation);

} // namespace TARN
