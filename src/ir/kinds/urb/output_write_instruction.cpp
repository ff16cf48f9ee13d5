/*
 * Lowers URB writes and reads whose payload parts are a register apiece. Initialize reserves the
 * payload as the last destination, allocation may tie sources to its registers, and EmitNative
 * copies in the parts that are still elsewhere before it sends. The reservation and the message
 * length both start from PaddedLength, so they have to change together. Constants that
 * PropagateKnownValues turns into immediates are moved by EmitPayload, two parts at a time where
 * MovesAsPair allows it.
 */
#include "ir/kinds/urb/output_write_instruction.h"

#include "ir/basic_block.h"
#include "ir/factory.h"
#include "ir/known_constants.h"
#include "ir/lowering/message_lowering.h"

#include <algorithm>

namespace TARN
{

namespace
{

constexpr uint32_t g_cFullWriteDataRegisters = 8;
// Channel groups 0 to 3 have a quarter code of their own; a higher one is treated as all lanes.
constexpr uint32_t g_cLastChannelGroup = 3;

// A paired move reads two registers straight through, so a source that starts inside a register or
// repeats its elements can't be half of one.
bool IsWholeRegister(const SIROperand& source)
{
    return source.RegisterCount() == 1 && source.Element() == 0 && !source.IsScalar() && !source.IsReplicated();
}

} // namespace

ErrorCode CreateOutputWriteInstruction(CRefPtr<CIROutputWriteInstruction>& made, CObjectPool& pool, IR_OPCODE opcode,
                                       const PLATFORM_STR& platform, uint32_t width, uint32_t sourceCount, uint32_t responseCount,
                                       const SOutputMessageSettings& settings)
{
    using Class = CIROutputWriteInstruction;
    return Initialized(made, SGenerationClasses<Class, void, void, Class, Class>::New(pool, platform, opcode, width, settings),
                       sourceCount, responseCount);
}

// A write has the payload as its one destination. A read has its response as destination 0 and the
// payload after it.
ErrorCode CIROutputWriteInstruction::Initialize(uint32_t sourceCount, uint32_t responseCount)
{
    TARN_REQUIRE(IsWrite() || Opcode() == IR_OPCODE::OUTPUT_READ);
    TARN_REQUIRE(sourceCount != 0 && sourceCount <= UINT8_MAX && responseCount <= UINT8_MAX);
    TARN_TRY(AllocateOperands({.sources = sourceCount, .destinations = IsWrite() ? 1u : 2u}, 1));
    if (!IsWrite())
        Destination(0).SetRegisterCount(responseCount);
    // Counts the padding too: the message sends those registers although no source fills them.
    LastDestination().SetRegisterCount(PaddedLength(sourceCount));
    return ErrorCode::Ok();
}

/// A write to an even offset, the same for all lanes, always carries two whole rows of data.
uint32_t CIROutputWriteInstruction::PaddedLength(uint32_t parts) const
{
    if (!IsWrite() || m_settings.offset % 2 != 0 || m_settings.hasOffsetPart)
        return parts;
    // The 1 is the header. A header and two data parts at offset 4 give max(3, 9) = 9 registers;
    // with a mask part as well it is max(4, 10) = 10.
    return std::max(parts, 1 + m_settings.hasMaskPart + g_cFullWriteDataRegisters);
}

// The cast is unchecked, so the caller must pass an instruction of this class.
bool CIROutputWriteInstruction::HasSameAttributes(const CIRInstruction& other) const
{
    return m_settings == static_cast<const CIROutputWriteInstruction&>(other).m_settings &&
           GetFixedRegisterVersion() == other.GetFixedRegisterVersion();
}

std::optional<SSourceRegister> CIROutputWriteInstruction::FindTiedSource(uint32_t destination, uint32_t offset) const
{
    // Register n of the payload is fed by source n. Padding has no source, and an immediate or a
    // scalar has no full register to share with the payload.
    if (destination + 1 != GetDestinationCount() || offset >= GetSourceCount() || Source(offset).IsImmediate() ||
        Source(offset).IsScalar())
        return {};
    return SSourceRegister{offset, 0};
}

LANE_GROUP CIROutputWriteInstruction::GetExecutionGroupCode(uint32_t, uint32_t) const
{
    return IsNoMask() || ChannelGroup() > g_cLastChannelGroup ? LANE_GROUP::ALL : QuarterLanes(ChannelGroup());
}

ErrorCode CIROutputWriteInstruction::PropagateKnownValues(CIRInstructionRef& replacement, const SFoldContext& context)
{
    replacement.Reset();
    // Tied sources already share registers with the payload, and an immediate has none to share,
    // so folding has to come before tying.
    if (GetTiedSourceCount() != 0)
        return ErrorCode::Ok();
    for (uint32_t index = 0; index < GetSourceCount(); ++index)
    {
        if (!Source(index).IsPresent())
            continue;
        if (const std::optional<SKnownConstant> known = context.constants.FindRegisterConstant(Source(index).Register()))
        {
            ReplaceSourceWithImmediate(index, known->value, &context.chains);
            Source(index).SetSelector(known->selector);
        }
    }
    return ErrorCode::Ok();
}

/// Whether one 16-lane move can fill this part and the next.
bool CIROutputWriteInstruction::MovesAsPair(uint32_t part) const
{
    if (!IsWrite() || part == 0 || part + 1 >= GetSourceCount() || (Block() && Block()->MovesPayloadSingly()))
        return false;
    const SIROperand& first = Source(part);
    const SIROperand& second = Source(part + 1);
    // Equal immediates with equal selectors can fill both registers from one move.
    if (first.IsImmediate())
        return second.IsImmediate() && first.Immediate() == second.Immediate() && first.Selector() == second.Selector();
    // Registers 20 and 21 pair up in that order; 21 followed by 20 does not.
    return IsWholeRegister(first) && IsWholeRegister(second) && second.Register() == first.Register() + 1;
}

ErrorCode CIROutputWriteInstruction::EmitPayload(const CMessageLowering& lower) const
{
    for (uint32_t part = 0; part < GetSourceCount(); ++part)
    {
        if (!PayloadNeedsCopy(part, 1))
            continue;
        TARN_REQUIRE(Source(part).IsImmediate() || Source(part).RegisterCount() == 1);
        const bool isPair = MovesAsPair(part);
        // The second register of a pair belongs to the same eight lanes as the first. Under the
        // mask, the upper half of a 16-lane move would follow the enables of eight other lanes, so
        // a pair is moved without it.
        TARN_TRY(lower.Emit().Width(isPair ? 16 : 8).NoMask(isPair || IsNoMask()).Mov(lower.Payload(part), lower.Plain(part)));
        // Steps over the second part of a pair, which the move has just filled.
        part += isPair;
    }
    return ErrorCode::Ok();
}

ErrorCode CIROutputWriteInstruction::EmitNative(CNativeKernel& kernel) const
{
    TARN_REQUIRE(IsWrite() || Opcode() == IR_OPCODE::OUTPUT_READ);
    const SMessageShape shape = {.length = GetPayloadLength(0, PaddedLength(GetSourceCount())),
                                 .responseLength = IsWrite() ? 0 : Destination(0).RegisterCount(),
                                 .endOfThread = EndsThread()};
    // Checked on the padded length, since that is what the descriptor has to hold.
    TARN_REQUIRE(shape.length <= g_cMaxMessageLength);

    const CMessageLowering lower(*this, kernel);
    TARN_TRY(EmitPayload(lower));
    const SMessageDescriptor descriptor = kernel.Descriptors().PackUrbLaneDescriptor(
        shape, IsWrite(), m_settings.offset, m_settings.hasOffsetPart, m_settings.hasMaskPart);
    if (IsWrite())
        return lower.Emit().NoMask(IsNoMask()).Send(SHARED_FUNCTION::URB, Null(), lower.Payload(), descriptor);
    return lower.Emit().Send(SHARED_FUNCTION::URB, lower.DestinationBase(0), lower.Payload(), descriptor);
}

} // namespace TARN
