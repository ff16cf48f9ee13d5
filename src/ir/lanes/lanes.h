// Which lanes an instruction of the SIMD path covers. A value there is one virtual register for each component and instance,
// so a translator emits one IR instruction for each channel, instance and, where it needs eight-lane instructions, each half;
// the emission scope's ranges (ir/temporaries/emit_scope.h) hand out one of these for each such instruction.
#pragma once

#include <cstdint>

namespace TARN
{

/// Whether a loop over instances emits full-width instructions, or one for each eight-lane half of a two-row value.
enum class EMISSION_WIDTH : uint8_t
{
    FULL = 0,   ///< unless an enclosing loop already emits halves
    HALVES = 1, ///< eight lanes at a time; without effect where a value takes one row
};

struct SLanes
{
    /// What an instruction covers when it is not emitted within a loop of the scope.
    static constexpr uint32_t NO_CHANNEL = 4;

    uint32_t instance = 0; ///< 0, or 1 for the second sixteen lanes of a 32-lane program
    uint32_t half = 0;     ///< 1 for the upper eight lanes while emitting halves
    uint32_t channel = NO_CHANNEL;
    uint32_t width = 8; ///< the execution width of the instruction
    uint32_t rows = 1;  ///< the registers that one 32-bit value takes at that width

    /// The group of eight lanes at which the instruction starts.
    uint32_t ChannelGroup() const { return 2 * instance + half; }
};

} // namespace TARN
