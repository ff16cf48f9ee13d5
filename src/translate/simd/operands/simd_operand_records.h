// The records of the SIMD path's operand loaders and writers: which operand-channel register a read fills, the range of a
// run-time index, a constant-buffer element read, and one channel of an input or output register held in memory.
#pragma once

#include "ir/operand.h"
#include "translate/translator.h"

#include <tarn/shader_tokens.h>

#include <array>
#include <cstdint>
#include <optional>

namespace TARN
{

/// Which operand-channel register receives a read.
enum class CHANNEL_REGISTER : uint8_t
{
    SOURCE,      ///< the source-channel register of (operand, channel)
    DESTINATION, ///< the destination-channel register of (operand, channel)
    ADDRESS,     ///< address register entry `operand`
};

/// The values that a run-time index may take, both included.
struct SIndexRange
{
    int32_t lowest = 0;
    int32_t highest = 0;
};

/// A read of the register row of a constant buffer that holds one element, into the source-channel registers of
/// (source, channel), and the move that spreads the wanted component of it over the lanes.
struct SConstantElementRead
{
    uint32_t source = 0;
    uint32_t channel = 0;
    OPERAND_SELECTOR precision = OPERAND_SELECTOR::FULL;
    uint32_t bufferRegister = 0; ///< the IL register number of the buffer
    uint32_t bindingIndex = 0;   ///< of the resolved reference
    uint32_t component = 0;      ///< the component of the element, after the swizzle
    uint32_t element = 0;        ///< the element's offset in the buffer
    uint32_t baseRegister = 0;   ///< the buffer reads' base operand
    /// Where the buffer is bound; an address in the payload adds its register as a source.
    SOperandDescriptor binding = g_cFixedOperandDescriptor;
    /// The address register entry that adds to the binding-table index at run time, if any.
    std::optional<uint32_t> slotIndexEntry = {};
    /// The element is the buffer's last and nothing bounds a read at its address: the row read takes its lower half alone.
    bool isLastRowHalf = false;
};

/// One channel of an indexed input or output register: where the value goes or comes from, per instance.
struct SIndexedRegisterAccess
{
    bool isOutput = false;
    bool isWrite = false;
    uint32_t registerNumber = 0; ///< with the token's constant offset
    uint32_t component = 0;      ///< of the register in memory
    /// The relative index, if any, and the channel whose swizzle picks its component.
    const SShaderSourceRegisterToken* index = nullptr;
    int32_t indexOffset = 0;
    uint32_t indexChannel = 0;
    /// Per instance: the per-lane offsets, and the value read or written (the offsets too, for a read).
    std::array<uint32_t, 2> laneOffsets = {};
    std::array<uint32_t, 2> values = {};
};

} // namespace TARN
