// What the steps of the 16-lane rebuild share: the widths, and questions about how an instruction of the 8-lane program
// lays out its lanes.
#pragma once

#include "ir/instruction.h"
#include "ir/kind.h"
#include "ir/kinds/pixel/render_target_write_instruction.h"
#include "ir/opcode_groups.h"

namespace TARN
{

inline constexpr uint32_t g_cHalfWidth = 8;
inline constexpr uint32_t g_cFullWidth = 16;
/// The group of eight lanes that the second copy of a pair runs.
inline constexpr uint32_t g_cSecondHalfGroup = 1;

inline bool IsPhi(const CIRInstruction& instruction)
{
    return IsPhiOpcode(instruction.Opcode());
}

/// Undefined values, declarations and phis, which stand for registers rather than compute them.
inline bool IsRegisterMarker(const CIRInstruction& instruction)
{
    return instruction.Kind() == IR_KIND::REGISTER_MARKER || instruction.Kind() == IR_KIND::PHI;
}

/// The sources at the end of a message that make its header: two for the render-target messages, one for the others.
inline uint32_t CountHeaderSources(const CIRInstruction& instruction)
{
    if (!instruction.IsMessage() || !instruction.HasMessageHeader())
        return 0;
    return IsAnyOf(instruction.Kind(), IR_KIND::RENDER_TARGET_WRITE, IR_KIND::RENDER_TARGET_READ) ? 2 : 1;
}

/// The destination of the producer that holds the register; a phi has only one.
inline uint32_t FindHoldingDestination(const CIRInstruction& producer, uint32_t number)
{
    return IsPhi(producer) ? 0 : producer.FindDestinationByRegister(number);
}

inline bool ReadsRegister(const SIROperand& source)
{
    return source.IsPresent() && !source.IsImmediate();
}

/// One value for all lanes, made of operands that hold no element for each lane (attribute set-up data, for one).
inline bool IsSharedValue(const CIRInstruction& producer)
{
    return producer.LaneUse() == LANE_USE::NONE;
}

/// An instruction of eight lanes that stays eight lanes wide in the 16-lane program, and writes one value that every lane
/// reads: shared by all lanes, or narrowed to one value for all lanes.
inline bool StaysEightLanesForAll(const CIRInstruction& instruction)
{
    return instruction.Width() == g_cHalfWidth && (IsSharedValue(instruction) || instruction.LaneState() == LANE_STATE::NARROWED);
}

/// One value for all lanes, which the 16-lane program keeps in its one register: shared, or narrowed and kept eight lanes
/// wide.
inline bool IsOneValueForAllLanes(const CIRInstruction& producer)
{
    return IsSharedValue(producer) || StaysEightLanesForAll(producer);
}

/// One copy for each group of eight lanes: made by the translator in eight-lane pieces at any width (a message that the
/// data port or the sampler takes only eight lanes at a time), or a split or phi that follows such a value.
inline bool IsPairedLayout(const CIRInstruction& instruction)
{
    return instruction.LaneUse() == LANE_USE::FIXED_WIDTH;
}

/// The register of return addresses, or of the call stack, that a call, a return or the stack's set-up reads last: as many
/// registers at sixteen lanes as at eight, and one value that every call and return of the program shares.
inline bool IsReturnAddressSource(const CIRInstruction& instruction, uint32_t index)
{
    using enum IR_OPCODE;
    return IsAnyOf(instruction.Opcode(), INIT_CALL_STACK, CALL, RETURN, RETURN_ROUTINE, CALL_ROUTINE) &&
           index + 1 == instruction.GetSourceCount();
}

/// A header, or a render target's stencil, is one register at any width.
inline bool HasTrailingPayloadRegister(const CIRInstruction& instruction)
{
    return instruction.Kind() == IR_KIND::RENDER_TARGET_WRITE &&
           static_cast<const CIRRenderTargetWriteInstruction&>(instruction).HasStencil();
}

} // namespace TARN
