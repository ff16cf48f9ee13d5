// The output messages with which the vertex, geometry, hull and domain stages fill their output entries.
#include "ir/kinds/urb/output_write_instruction.h"
#include "translate/simd/simd_translator.h"

#include <algorithm>

namespace TARN
{

// Builds one output write from up to three single parts and two groups of sources, numbers the
// source slots in payload order and appends the message to the block. The source count is fixed at
// creation, so the loops below must fill exactly the parts counted here.
ErrorCode CSimdTranslator::EmitOutputWriteMessage(CIRInstructionList& block, const SOutputMessageInfo& info,
                                                  const SOutputMessageParts& parts)
{
    // A group is cut to the count that the message asks for, and a shorter one is taken whole:
    // with a count of 4, six sources fill four slots and two fill two.
    const std::span<const CIRSource> first =
        parts.firstGroup.first(std::min<size_t>(parts.firstGroup.size(), info.firstGroupCount));
    const std::span<const CIRSource> second =
        parts.secondGroup.first(std::min<size_t>(parts.secondGroup.size(), info.secondGroupCount));
    // A header and a mask without offsets give 2.
    const uint32_t singles = parts.header.has_value() + parts.slotOffsets.has_value() + parts.channelMask.has_value();
    const uint32_t sourceCount = singles + static_cast<uint32_t>(first.size() + second.size());

    const SOutputMessageSettings settings = {.offset = info.offset,
                                             .hasOffsetPart = parts.slotOffsets.has_value(),
                                             .hasMaskPart = parts.channelMask.has_value(),
                                             .endsThread = info.endsThread,
                                             .endsPhase = info.endsPhase};
    CRefPtr<CIROutputWriteInstruction> message;
    TARN_TRY(CreateOutputWriteInstruction(message, block.Pool(), IR_OPCODE::OUTPUT_WRITE, GetPlatform(), GetExecutionWidth(),
                                          sourceCount, 0, settings));
    message->SetNoMask(info.isNoMask);
    // In the payload the per-slot offsets follow the header, and the channel mask follows them.
    uint32_t slot = 0;
    // An absent part takes no slot: without a header the offsets go to slot 0.
    for (const std::optional<CIRSource>* single : {&parts.header, &parts.slotOffsets, &parts.channelMask})
    {
        if (single->has_value())
            TARN_TRY((*single)->Fill(*message, slot++));
    }
    // The slots run on from the single parts, the first group before the second.
    for (const auto& [group, isMarked] : {std::pair{first, info.marksFirstGroup}, std::pair{second, info.marksSecondGroup}})
    {
        for (const CIRSource& source : group)
        {
            TARN_TRY(source.Fill(*message, slot));
            if (isMarked)
                TARN_TRY(message->MarkSource(slot));
            ++slot;
        }
    }
    return block.AppendInstruction(std::move(message));
}

} // namespace TARN
