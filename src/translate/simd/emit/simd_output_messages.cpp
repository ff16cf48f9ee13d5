// The output messages with which the vertex, geometry, hull and domain stages fill their output entries and read them back.
#include "ir/kinds/urb/output_write_instruction.h"
#include "translate/simd/simd_translator.h"

#include <algorithm>

namespace TARN
{
namespace
{

SOutputMessageSettings MessageSettings(const SOutputMessageInfo& info, const SOutputMessageParts& parts)
{
    return {.offset = info.offset,
            .hasOffsetPart = parts.slotOffsets.has_value(),
            .hasMaskPart = parts.channelMask.has_value(),
            .endsThread = info.endsThread,
            .endsPhase = info.endsPhase};
}

/// Of the header, the per-slot offsets and the channel mask, those that the message has.
uint32_t CountSingleParts(const SOutputMessageParts& parts)
{
    return parts.header.has_value() + parts.slotOffsets.has_value() + parts.channelMask.has_value();
}

/// The header, the per-slot offsets and the channel mask that the message has, in that order from `slot` on.
ErrorCode FillSingleParts(CIROutputWriteInstruction& message, const SOutputMessageParts& parts, uint32_t& slot)
{
    for (const std::optional<CIRSource>* single : {&parts.header, &parts.slotOffsets, &parts.channelMask})
    {
        if (single->has_value())
            TARN_TRY((*single)->Fill(message, slot++));
    }
    return ErrorCode::Ok();
}

} // namespace

ErrorCode CSimdTranslator::EmitOutputWriteMessage(CIRInstructionList& block, const SOutputMessageInfo& info,
                                                  const SOutputMessageParts& parts)
{
    const std::span<const CIRSource> first =
        parts.firstGroup.first(std::min<size_t>(parts.firstGroup.size(), info.firstGroupCount));
    const std::span<const CIRSource> second =
        parts.secondGroup.first(std::min<size_t>(parts.secondGroup.size(), info.secondGroupCount));
    const uint32_t sourceCount = CountSingleParts(parts) + static_cast<uint32_t>(first.size() + second.size());

    CRefPtr<CIROutputWriteInstruction> message;
    TARN_TRY(CreateOutputWriteInstruction(message, block.Pool(), IR_OPCODE::OUTPUT_WRITE, GetPlatform(), GetExecutionWidth(),
                                          sourceCount, 0, MessageSettings(info, parts)));
    message->SetNoMask(info.isNoMask);
    // In the payload the per-slot offsets follow the header, and the channel mask follows them.
    uint32_t slot = 0;
    TARN_TRY(FillSingleParts(*message, parts, slot));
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

ErrorCode CSimdTranslator::EmitOutputReadMessage(CIRInstructionList& block, const CIRDestination& result,
                                                 const SOutputMessageInfo& info, const SOutputMessageParts& parts)
{
    // The response fills the registers of the first group's count; the header, offsets and mask are the whole payload.
    const uint32_t sourceCount = CountSingleParts(parts);
    CRefPtr<CIROutputWriteInstruction> message;
    TARN_TRY(CreateOutputWriteInstruction(message, block.Pool(), IR_OPCODE::OUTPUT_READ, GetPlatform(), GetExecutionWidth(),
                                          sourceCount, info.firstGroupCount, MessageSettings(info, parts)));
    uint32_t slot = 0;
    TARN_TRY(FillSingleParts(*message, parts, slot));
    TARN_TRY(result.Fill(*message, 0));
    return block.AppendInstruction(std::move(message));
}

} // namespace TARN
