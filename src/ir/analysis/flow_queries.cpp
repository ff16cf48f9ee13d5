/*
 * Answers questions about a single instruction, mostly by its kind first and its opcode or opcode
 * traits second, so a trait on an instruction of another kind has no effect. The queries keep no
 * state and change nothing. Those that take a render core family can answer differently for the
 * same instruction on an earlier and a later generation.
 */
#include "ir/flow_queries.h"

#include "ir/data_types.h"
#include "ir/kinds/flow/call_instruction.h"
#include "ir/opcode_table.h"

namespace TARN
{

using enum IR_OPCODE;

namespace
{

bool IsLaterGeneration(RENDER_CORE_FAMILY family)
{
    // Relies on the order of the enumerators: a family declared before LOOM_C counts as earlier.
    return family >= RENDER_CORE_FAMILY::LOOM_C;
}

} // namespace

bool IsIsolatedMessage(const CIRInstruction& instruction, RENDER_CORE_FAMILY family)
{
    const IR_OPCODE opcode = instruction.Opcode();
    switch (instruction.Kind())
    {
    case IR_KIND::INSTRUMENTATION: return true;
    case IR_KIND::DATA_MOVEMENT:
        // Writing thread state isolates on every family, saving the control register only from
        // LOOM_C on.
        return HasOpcodeTrait(opcode, SIROpcodeRow::WRITES_THREAD_STATE) ||
               (IsLaterGeneration(family) && HasOpcodeTrait(opcode, SIROpcodeRow::SAVES_CONTROL_REGISTER));
    case IR_KIND::BARRIER:
        // The vote of the newest generation synchronises as well, but only there does it go to the hardware by itself.
        return HasOpcodeTrait(opcode, SIROpcodeRow::THREAD_BARRIER) ||
               (family == RENDER_CORE_FAMILY::LOOM_D && opcode == SYNC_VOTE);
    case IR_KIND::SAMPLER: return IsLaterGeneration(family) && opcode == SAMPLER_FLUSH;
    default: return false;
    }
}

bool IsIsolatedInstruction(const CIRInstruction& instruction)
{
    const IR_OPCODE opcode = instruction.Opcode();
    switch (instruction.Kind())
    {
    case IR_KIND::ALU: return HasOpcodeTrait(opcode, SIROpcodeRow::READS_ARCHITECTURE_REGISTER);
    case IR_KIND::INSTRUMENTATION: return true;
    case IR_KIND::TIMESTAMP: return opcode == READ_TIMESTAMP;
    default: return false;
    }
}

bool IsWideMove(const CIRInstruction& instruction)
{
    // The destination count is tested before Destination(0) is read, so a transfer without a
    // destination yields false.
    return instruction.Kind() == IR_KIND::DATA_MOVEMENT && HasOpcodeTrait(instruction.Opcode(), SIROpcodeRow::PLAIN_TRANSFER) &&
           instruction.GetDestinationCount() > 0 &&
           GetDataTypeSizeCode(instruction.Destination(0).DataType()) == IR_TYPE_SIZE::BITS64;
}

bool IsControlRegisterWrite(const CIRInstruction& instruction, RENDER_CORE_FAMILY family)
{
    const IR_OPCODE opcode = instruction.Opcode();
    return instruction.Kind() == IR_KIND::DATA_MOVEMENT && (HasOpcodeTrait(opcode, SIROpcodeRow::SETS_ROUNDING_MODE) ||
                                                            (IsLaterGeneration(family) && opcode == RESTORE_CONTROL_REGISTER));
}

uint32_t GetCalleeId(const CIRInstruction& call)
{
    // Source 0 holds the callee's label in the IR; the function records know the callee by its IL id, the call's key.
    if (call.Kind() != IR_KIND::CALL)
        return UINT32_MAX;
    // The cast is valid only because of the kind test above; UINT32_MAX tells the caller that
    // there is no callee.
    return static_cast<const CIRCallInstruction&>(call).GetCallSiteKey();
}

} // namespace TARN
