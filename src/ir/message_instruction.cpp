/*
 * Maps a message's payload, numbered by one running offset, to the one or two destinations that
 * hold it, and finds out whether allocation has already put the sources there. The CIRInstruction
 * accessors let callers handle the message length without knowing the kind.
 */
#include "ir/message_instruction.h"

#include <algorithm>
#include <cassert>

namespace TARN
{

uint32_t CIRInstruction::MessageLength() const
{
    const CIRMessageInstruction* message = AsMessage();
    return message ? message->MessageLength() : 0;
}

void CIRInstruction::SetMessageLength(uint32_t length)
{
    CIRMessageInstruction* message = AsMessage();
    // Other kinds may only be given 0, the length they report.
    assert(message || length == 0);
    if (message)
        message->SetMessageLength(length);
}

bool CIRMessageInstruction::IsSamplerOrRenderTarget() const
{
    return IsAnyOf(Kind(), IR_KIND::SAMPLER, IR_KIND::RENDER_TARGET_WRITE);
}

uint32_t CIRMessageInstruction::GetPayloadLength(uint32_t part, uint32_t total) const
{
    // With room for 4 registers in the first part, a total of 5 splits into 4 and 1.
    const uint32_t firstLength = std::min(total, Destination(GetPayloadDestinationIndex()).RegisterCount());
    if (part == 0)
        return firstLength;
    return UsesSplitPayload() ? total - firstLength : 0;
}

uint32_t CIRMessageInstruction::GetPayloadRegister(uint32_t offset) const
{
    const SIROperand& firstPart = Destination(GetPayloadDestinationIndex());
    if (offset < firstPart.RegisterCount() || !UsesSplitPayload())
        return firstPart.Register() + offset;
    // With a first part of 2 registers and a second starting at register 40, offset 3 is register
    // 41.
    return LastDestination().Register() + offset - firstPart.RegisterCount();
}

bool CIRMessageInstruction::PayloadNeedsCopy(uint32_t first, uint32_t count) const
{
    if (!HasTiedOperands())
        return true;
    uint32_t destination = GetPayloadDestinationIndex();
    // The start of the range picks the part for all of it, so a range should not straddle both.
    // From here on, `first` counts within that part.
    if (UsesSplitPayload() && first >= Destination(destination).RegisterCount())
        first -= Destination(destination++).RegisterCount();

    for (uint32_t offset = first; offset < first + count; ++offset)
    {
        // One register that is untied, has an absent source or lies elsewhere makes the whole
        // range need its move.
        const std::optional<SSourceRegister> tied = FindTiedSource(destination, offset);
        if (!tied || !Source(tied->source).IsPresent() ||
            Source(tied->source).Register() + tied->offset != Destination(destination).Register() + offset)
            return true;
    }
    return false;
}

ErrorCode CIRMessageInstruction::GetMessageSourceRegister(const CDefUseChains&, SRegisterLocator& locator) const
{
    locator = {};
    return TARN_FAIL("a message without a source register");
}

} // namespace TARN
