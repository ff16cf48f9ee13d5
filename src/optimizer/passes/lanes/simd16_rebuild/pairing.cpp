#include "optimizer/passes/lanes/simd16_rebuild.h"

#include "ir/basic_block.h"
#include "ir/builder.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/analysis/flow_graph/function_record.h"
#include "optimizer/passes/lanes/simd16_rebuild/rebuild_queries.h"

namespace TARN
{
namespace
{

using enum IR_OPCODE;

} // namespace

// ---- Pairs

ErrorCode CSimd16RebuildPass::PairSource(CIRInstruction& low, CIRInstruction& high, uint32_t index, bool isPixelMask,
                                         CBasicBlock* block)
{
    const SIROperand& source = low.Source(index);
    if (!ReadsRegister(source))
        return ErrorCode::Ok();
    const uint32_t number = source.Register();
    if (isPixelMask && index == 0)
    {
        // The second half adds its lanes to what the first half stored.
        high.Source(0).SetRegister(low.Destination(0).Register());
        return ErrorCode::Ok();
    }
    const CIRInstruction* producer = FindProducer(number);
    if (!producer)
    {
        m_markerFixupNeeded |= IsPhi(low);
        return ErrorCode::Ok();
    }
    // A value for all lanes that kept eight lanes is the same for both halves.
    if (IsSharedValue(*producer) || StaysEightLanesForAll(*producer) || low.IsSourceReplaceable(index))
        return ErrorCode::Ok();
    const uint32_t holder = FindHoldingDestination(*producer, number);
    TARN_REQUIRE(holder < producer->GetDestinationSlotCount());
    const uint32_t produced = producer->Destination(holder).RegisterCount();
    const uint32_t read = source.RegisterCount();
    if (produced == read)
    {
        if (const CIRInstruction* producerHigh = FindSecondHalf(*producer))
            high.Source(index).SetRegister(producerHigh->Destination(holder).Register());
        else if (producer->Opcode() == SPLIT_HALVES)
            high.Source(index).SetRegister(producer->Destination(1).Register());
        else
            return TARN_FAIL("a value read by both halves has no second half");
    }
    else if (produced == 2 * read)
    {
        const uint32_t lowHalf = NewRegister();
        const uint32_t highHalf = NewRegister();
        CIRInstructionRef split;
        TARN_TRY(CreateSplit(number, read, source.View(), lowHalf, highHalf, split));
        TARN_TRY(Insert(std::move(split), block, *producer, IsPhi(low) && producer->Opcode() != DECLARE_PAYLOAD));
        for (uint32_t other = 0; other < low.GetCountedSourceCount(); ++other)
            if (ReadsRegister(low.Source(other)) && low.Source(other).Register() == number)
            {
                low.Source(other).SetRegister(lowHalf);
                high.Source(other).SetRegister(highHalf);
            }
    }
    else
        return TARN_FAIL("a paired source is neither half nor all of its value");
    return ErrorCode::Ok();
}

ErrorCode CSimd16RebuildPass::PairInstruction(CIRInstructionRef first, CBasicBlock* block)
{
    CIRInstruction& low = *first;
    CIRInstructionRef second = low.Clone();
    TARN_TRY_ALLOC(second);
    CIRInstruction& high = *second;
    high.SetChannelGroup(g_cSecondHalfGroup);
    const bool isPixelMask = low.Opcode() == MOV_PIXEL_MASK;
    if (isPixelMask)
    {
        // The mask store writes one register for all sixteen lanes; each half fills its own part of it.
        low.SetWidth(g_cFullWidth);
        high.SetWidth(g_cFullWidth);
        low.SetFlag(INSTRUCTION_FLAG::SECOND_HALF, false);
        high.SetFlag(INSTRUCTION_FLAG::SECOND_HALF, true);
    }

    // Flag destinations keep their flag register: its bits for the second eight lanes are the second half's.
    for (uint32_t index = 0; index < high.GetDestinationCount(); ++index)
    {
        const SIROperand& destination = high.Destination(index);
        if (!destination.IsPresent())
            continue;
        const uint32_t old = destination.Register();
        high.SetDestinationRegister(index, NewRegister());
        // A phi that was rebuilt before this producer still reads the first half only.
        for (const CIRInstruction& user : Chains().BeginUses(old))
            if (IsPhi(user))
                m_markerFixupNeeded = true;
    }

    for (uint32_t index = low.GetCountedSourceCount(); index-- > 0;)
        TARN_TRY(PairSource(low, high, index, isPixelMask, block));

    // A block copy of a sampler's status register gives each half its own bits; they are joined below.
    std::optional<uint32_t> statusRegister;
    if (low.Opcode() == COPY_BLOCK && ReadsRegister(low.Source(1)) && high.Destination(0).RegisterCount() == 1)
        if (const CIRInstruction* sampler = FindProducer(low.Source(1).Register());
            sampler && sampler->IsSamplerMessage() && sampler->ReturnsStatusRegister())
        {
            statusRegister = high.Destination(0).Register();
            high.SetDestinationRegister(0, NewRegister());
        }

    TARN_TRY(high.AdaptToExecutionWidth(g_cHalfWidth));
    if (IsPhi(low) && block)
    {
        // Each goes in front of the others, so the first half ends up first.
        TARN_TRY(block->InsertLeadingMarker(second));
        TARN_TRY(block->InsertLeadingMarker(first));
    }
    else
    {
        TARN_TRY(Append(first, block));
        TARN_TRY(Append(second, block));
    }
    if (statusRegister)
    {
        TARN_REQUIRE(block);
        const CIRBuilder scalar = CIRBuilder(*block).Width(1).NoMask();
        const uint32_t shifted = NewRegister();
        TARN_TRY(scalar.Origin(high.Origin())
                     .Alu(SHL, IRRegister(shifted), IRRegister(high.Destination(0).Register()), IRImmediate(low.Width())));
        TARN_TRY(scalar.Origin(low.Origin())
                     .Alu(OR, IRRegister(*statusRegister), IRRegister(low.Destination(0).Register()), IRRegister(shifted)));
    }
    TARN_TRY_ALLOC(m_secondHalves.Insert(&low, &high));
    return ErrorCode::Ok();
}

} // namespace TARN
