// Runs of sends that the hardware may issue as one group: neighbours of the same kind with the same non-zero tag. A group in
// which two members write the same register would reorder those writes, so it is left alone.
#include "ir/basic_block.h"
#include "ir/message_instruction.h"

namespace TARN
{

namespace
{

CIRMessageInstruction* AsGroupableSend(CIRInstruction& instruction)
{
    return IsAnyOf(instruction.Kind(), IR_KIND::SAMPLER, IR_KIND::RENDER_TARGET_WRITE) ? instruction.AsMessage() : nullptr;
}

} // namespace

void CBasicBlock::MarkSendGroups()
{
    CArray<CIRMessageInstruction*> group;
    CArray<uint32_t> written;
    for (CIRPosition position = begin(); position != end();)
    {
        CIRMessageInstruction* first = AsGroupableSend(*position);
        if (!first)
        {
            ++position;
            continue;
        }
        group.Clear();
        written.Clear();
        bool isValid = true;
        // Tracking stops at the first register written twice; the group is then invalid.
        const auto add = [&](CIRMessageInstruction& member) {
            isValid = isValid && group.Append(&member);
            for (const SIROperand& destination : member.DestinationSlots())
            {
                for (uint32_t offset = 0; isValid && destination.IsPresent() && offset < destination.RegisterCount(); ++offset)
                {
                    const uint32_t number = destination.Register() + offset;
                    isValid = !written.Contains(number) && written.Append(number);
                }
            }
        };
        add(*first);
        CIRPosition next = position.Next();
        const uint32_t tag = first->GetGroupTag();
        for (; next != end(); ++next)
        {
            CIRMessageInstruction* member = AsGroupableSend(*next);
            if (!member || member->Kind() != first->Kind() || tag == 0 || member->GetGroupTag() != tag ||
                first->IsGroupExcluded() || member->IsGroupExcluded())
                break;
            add(*member);
        }
        if (isValid && tag != 0)
        {
            for (CIRMessageInstruction* member : group)
                member->SetSendControlFlag(true);
        }
        // The instruction that ended the group is not looked at again.
        position = next == end() ? next : next.Next();
    }
}

} // namespace TARN
