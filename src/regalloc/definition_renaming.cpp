#include "regalloc/definition_renaming.h"

#include "regalloc/general/interference_builder.h"

#include <algorithm>

namespace TARN
{
namespace
{

/// Whether the instruction has a payload or scratch destination that the settings ask to rename.
bool IsRenamingCandidate(const CIRInstruction& instruction, const SDefinitionRenaming& settings)
{
    bool isCandidate = false;
    for (uint32_t index = 0; !instruction.IsRemoved() && index < instruction.GetDestinationCount(); ++index)
    {
        const SIROperand& destination = instruction.Destination(index);
        if (!instruction.QueryDestination(index) || !destination.IsPresent())
            continue;
        // A bound value is its register; a new number would take it away from there.
        if (destination.Register() < settings.boundCount)
            return false;
        for (uint32_t row = 0; row < destination.RegisterCount(); ++row)
            isCandidate = isCandidate || !settings.candidates || settings.candidates->Test(destination.Register() + row);
    }
    return isCandidate;
}

/// The readers of the payload and scratch destinations of the instruction at `position`, up to where they are written
/// again; `isRenamable` is false when the values reach further than the block or into a call, or a reader names them in
/// part or keeps them.
ErrorCode FindDefinitionReaders(const CAllocationProgram& program, uint32_t block, CIRPosition position,
                                const CInterferenceBuilder& liveness, CArray<SIROperand*>& readers, bool& isRenamable)
{
    readers.Clear();
    const CIRInstruction& definition = *position;
    isRenamable = !CAllocationProgram::KeepsDestinationValue(definition) && !definition.HasTiedOperands();
    // The registers that the definition gives its payload and scratch destinations, while their values are still its own.
    struct STracked
    {
        uint32_t value;
        uint32_t destination;
    };
    CArray<STracked> tracked;
    for (uint32_t index = 0; index < definition.GetDestinationCount(); ++index)
    {
        const SIROperand& destination = definition.Destination(index);
        for (uint32_t row = 0; definition.QueryDestination(index) && destination.IsPresent() && row < destination.RegisterCount();
             ++row)
            TARN_TRY_ALLOC(tracked.Append(STracked{destination.Register() + row, index}));
    }
    const auto find = [&](uint32_t value) {
        return std::find_if(tracked.begin(), tracked.end(), [value](const STracked& entry) { return entry.value == value; });
    };
    // How many of the operand's registers are tracked; an operand across two destinations counts as none of them fully.
    const auto overlap = [&](const SIROperand& operand) {
        uint32_t count = 0;
        uint32_t destination = UINT32_MAX;
        for (uint32_t row = 0; row < operand.RegisterCount(); ++row)
        {
            const auto found = find(operand.Register() + row);
            if (found == tracked.end())
                continue;
            count += destination == UINT32_MAX || destination == found->destination;
            destination = found->destination;
        }
        return count;
    };
    const CIRInstructionList& instructions = program.Blocks()[block].block->Instructions();
    for (CIRPosition next = position.Next(); isRenamable && next != instructions.end(); next = next.Next())
    {
        CIRInstruction& reader = *next;
        if (reader.IsRemoved())
            continue;
        // A routine may read the values where nothing here renames them.
        if (program.FindCallee(reader) != CAllocationProgram::NOT_FOUND || reader.Opcode() == IR_OPCODE::CALL)
        {
            isRenamable = false;
            break;
        }
        const bool keeps = CAllocationProgram::KeepsDestinationValue(reader);
        ErrorCode status = ErrorCode::Ok();
        CAllocationProgram::ForEachRegisterOperand(reader, [&](SIROperand& operand, SOperandRole role) {
            if (!role.isSource || !status.Succeeded())
                return;
            const uint32_t count = overlap(operand);
            // The operand has to lie within the renamed registers as a whole, to be renamed with them.
            if (count != 0 && (count != operand.RegisterCount() || keeps))
                isRenamable = false;
            else if (count != 0)
                status = ErrorCode::Allocated(readers.Append(&operand));
        });
        TARN_TRY(status);
        CAllocationProgram::ForEachRegisterOperand(reader, [&](const SIROperand& operand, SOperandRole role) {
            if (role.isSource)
                return;
            if (keeps && overlap(operand) != 0)
                isRenamable = false;
            for (uint32_t row = 0; row < operand.RegisterCount(); ++row)
            {
                if (const auto found = find(operand.Register() + row); found != tracked.end())
                    found->value = UINT32_MAX;
            }
        });
    }
    // What the block leaves live would be read elsewhere under the old numbers.
    for (const STracked& entry : tracked)
    {
        if (entry.value != UINT32_MAX && liveness.LiveOut(block).Test(entry.value))
            isRenamable = false;
    }
    return ErrorCode::Ok();
}

} // namespace

ErrorCode RenameDedicatedDefinitions(const CAllocationProgram& program, const CInterferenceBuilder& liveness,
                                     const SDefinitionRenaming& settings, uint32_t& valueCount, uint32_t& renamed)
{
    CArray<SIROperand*> readers;
    for (uint32_t block = static_cast<uint32_t>(program.Blocks().size()); block-- > 0;)
    {
        CIRInstructionList& instructions = program.Blocks()[block].block->Instructions();
        for (CIRPosition position = instructions.begin(); position != instructions.end(); position = position.Next())
        {
            CIRInstruction& instruction = *position;
            if (!IsRenamingCandidate(instruction, settings))
                continue;
            bool isRenamable = false;
            TARN_TRY(FindDefinitionReaders(program, block, position, liveness, readers, isRenamable));
            if (!isRenamable)
                continue;
            for (uint32_t index = 0; index < instruction.GetDestinationCount(); ++index)
            {
                SIROperand& destination = instruction.Destination(index);
                if (!instruction.QueryDestination(index) || !destination.IsPresent())
                    continue;
                const uint32_t old = destination.Register();
                const uint32_t fresh = valueCount;
                valueCount += destination.RegisterCount();
                for (SIROperand* reader : readers)
                {
                    if (reader->Register() >= old && reader->Register() < old + destination.RegisterCount())
                        reader->SetRegister(fresh + (reader->Register() - old));
                }
                instruction.SetDestinationRegister(index, fresh);
            }
            ++renamed;
        }
    }
    return ErrorCode::Ok();
}

} // namespace TARN
