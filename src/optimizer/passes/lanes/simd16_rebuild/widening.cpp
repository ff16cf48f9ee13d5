#include "optimizer/passes/lanes/simd16_rebuild.h"

#include "ir/basic_block.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/analysis/flow_graph/function_record.h"
#include "optimizer/passes/lanes/simd16_rebuild/rebuild_queries.h"

namespace TARN
{
namespace
{

using enum IR_OPCODE;

} // namespace

// ---- Widening

ErrorCode CSimd16RebuildPass::WidenInstruction(CIRInstructionRef made, CBasicBlock* block)
{
    CIRInstruction& clone = *made;
    bool keepsWidth = clone.Opcode() == SYNC || (clone.Width() < g_cHalfWidth && !IsRegisterMarker(clone));
    const uint32_t headerSources = CountHeaderSources(clone);
    if (IsPhi(clone) && !keepsWidth)
    {
        // A phi takes the width of its first value, from the last source; with none known yet it waits for the fix-up. A
        // shared value is the same in each group of eight lanes and joins a phi of either width (in both halves of a
        // widened one, below), so it decides only when every value is shared; one that comes round a loop, rebuilt after
        // the phi, is taken for a value for each lane until the fix-up sees it, also when no value is known yet: kept at
        // eight lanes, the phi would have no second half for the readers rebuilt before the fix-up.
        bool hasProducer = false;
        bool hasLaterValue = false;
        for (uint32_t index = clone.GetCountedSourceCount(); index-- > 0 && !hasProducer;)
        {
            const SIROperand& source = clone.Source(index);
            const CIRInstruction* producer = ReadsRegister(source) ? FindProducer(source.Register()) : nullptr;
            hasLaterValue |= ReadsRegister(source) && !producer;
            if (!producer)
                continue;
            if (IsSharedValue(*producer))
                continue;
            hasProducer = true;
            const uint32_t holder = FindHoldingDestination(*producer, source.Register());
            TARN_REQUIRE(holder < producer->GetDestinationSlotCount());
            // A value for all lanes of one register is joined with itself for the phi's sixteen lanes.
            keepsWidth = producer->Destination(holder).RegisterCount() == 1 && !IsOneValueForAllLanes(*producer);
        }
        if (!hasProducer)
        {
            keepsWidth = !hasLaterValue;
            m_markerFixupNeeded = true;
        }
    }

    TARN_TRY(WidenSources(clone, block, headerSources, keepsWidth));
    // One value for all lanes that stays eight lanes wide writes what it wrote: doubled, its destination would name a second
    // register that nothing writes, and its readers would take it through a split, a copy under the lane mask that leaves
    // the first element unwritten when the first lane is off.
    if (!keepsWidth && !StaysEightLanesForAll(clone))
        WidenDestinations(clone, headerSources);
    if (clone.Width() == g_cHalfWidth && !IsSharedValue(clone) && clone.LaneState() != LANE_STATE::NARROWED &&
        !IsTwoOffsetConstantRead(clone.Opcode()))
    {
        clone.SetWidth(g_cFullWidth);
        TARN_TRY(clone.AdaptToExecutionWidth(g_cFullWidth));
        if (clone.Opcode() == CALL_INTERFACE)
            TARN_TRY(SelectSixteenLaneDistance(clone));
    }
    if (IsPhi(clone) && block)
        return block->InsertLeadingMarker(std::move(made));
    return Append(std::move(made), block);
}

void CSimd16RebuildPass::WidenBlockCopySource(SIROperand& source, uint32_t index) const
{
    // The offset counts registers, which are twice as many; the block's length is the sampler response's.
    if (index == 0 && source.IsImmediate())
        source.SetImmediate(2 * source.Immediate());
    else if (index == 1 && ReadsRegister(source))
        if (const CIRInstruction* sampler = FindProducer(source.Register()); sampler && sampler->IsSamplerMessage())
            source.SetRegisterCount(sampler->Destination(0).RegisterCount());
}

ErrorCode CSimd16RebuildPass::WidenSource(CIRInstruction& clone, CBasicBlock* block, uint32_t index, uint32_t headerSources,
                                          bool& keepsWidth)
{
    const uint32_t sourceCount = clone.GetCountedSourceCount();
    SIROperand& source = clone.Source(index);
    // A widened call or return still reads the return addresses where and as the 8-lane one did. Read at twice their
    // length, each would take an undefined value of its own, and a return would not find the address that its call
    // left.
    if (!ReadsRegister(source) || IsReturnAddressSource(clone, index))
        return ErrorCode::Ok();
    const uint32_t number = source.Register();
    const uint32_t read = source.RegisterCount();
    const CIRInstruction* producer = FindProducer(number);
    if (!producer)
    {
        // A value that comes round a loop is rebuilt after its phi; the fix-up gives the phi its length.
        m_markerFixupNeeded |= IsPhi(clone);
        return ErrorCode::Ok();
    }
    // A one-lane instruction keeps its width in the 16-lane program (the word of a message header that it sets is one for
    // the thread), so what it wrote is read where it lies.
    bool isReadWhole = keepsWidth || clone.IsSourceReplaceable(index) || IsSharedValue(*producer) || producer->Width() == 1;
    const uint32_t holder = FindHoldingDestination(*producer, number);
    TARN_REQUIRE(holder < producer->GetDestinationSlotCount());
    const uint32_t produced = producer->Destination(holder).RegisterCount();
    // A split of a value whose width is fixed keeps its own.
    if (clone.Kind() == IR_KIND::SPLIT && index + headerSources < sourceCount && !producer->ScalesWithWidth())
    {
        isReadWhole = true;
        keepsWidth = true;
    }
    const bool placesAfterProducer = IsPhi(clone) && producer->Opcode() != DECLARE_PAYLOAD;
    if (producer->Opcode() == MOV_PIXEL_MASK)
    {
        // The mask store was paired into two 16-lane stores; the second one holds every lane.
        if (const CIRInstruction* producerHigh = FindSecondHalf(*producer))
            source.SetRegister(producerHigh->Destination(0).Register());
    }
    else if (produced != 2 * read && !isReadWhole && producer->Opcode() == UNDEF && !FindSecondHalf(*producer))
    {
        // An undefined value whose widened length is not twice what the 8-lane reader took: its marker was made before
        // the reader's length was settled (a loop phi that takes its length from the value that comes round the loop).
        // The reader takes an undefined value of its own at twice its length; no lanes' contents are lost.
        CRefPtr<CIRRegisterMarkerInstruction> marker;
        TARN_TRY(CreateRegisterMarkerInstruction(marker, Pool(), UNDEF, 2 * read));
        const uint32_t whole = NewRegister();
        marker->SetDestinationRegister(0, whole);
        marker->SetOrigin(producer->Origin());
        TARN_TRY(Insert(CIRInstructionRef(marker.Get()), block, *producer, placesAfterProducer));
        source.SetRegister(whole);
    }
    else if (produced == read && IsOneValueForAllLanes(*producer) &&
             (IsPhi(clone) ? !keepsWidth && !StaysEightLanesForAll(clone) : !isReadWhole))
    {
        // A phi reads each of its values for every lane of its width, a shared one too; any other reader of a shared
        // value reads it whole.
        uint32_t whole = 0;
        TARN_TRY(JoinValueForAllLanes(*producer, number, read, clone, block, m_entry, whole));
        source.SetRegister(whole);
        source.SetRegisterCount(2 * read);
        return ErrorCode::Ok();
    }
    else if (produced == read && !isReadWhole)
    {
        const CIRInstruction* producerHigh = FindSecondHalf(*producer);
        TARN_REQUIRE(producerHigh);
        CIRInstructionRef combine;
        uint32_t whole = 0;
        TARN_TRY(CreateCombine(number, producerHigh->Destination(holder).Register(), read, combine, whole));
        TARN_TRY(Insert(std::move(combine), block, *producer, placesAfterProducer));
        source.SetRegister(whole);
    }
    else if (produced == 2 * read && isReadWhole)
    {
        const uint32_t lowHalf = NewRegister();
        CIRInstructionRef split;
        TARN_TRY(CreateSplit(number, read, source.View(), lowHalf, NewRegister(), split));
        // The reader may take an element of a lane that is off here: a value written regardless of the lane mask is
        // copied so too.
        split->SetNoMask(producer->IsNoMask());
        TARN_TRY(Insert(std::move(split), block, *producer, placesAfterProducer));
        source.SetRegister(lowHalf);
    }
    else if (produced != read && produced != 2 * read && !isReadWhole)
        return TARN_FAIL("a widened source is neither half nor all of its value");
    if (!isReadWhole)
        source.SetRegisterCount(2 * read);
    return ErrorCode::Ok();
}

ErrorCode CSimd16RebuildPass::WidenSources(CIRInstruction& clone, CBasicBlock* block, uint32_t headerSources, bool& keepsWidth)
{
    const uint32_t sourceCount = clone.GetCountedSourceCount();
    for (uint32_t index = sourceCount; index-- > 0;)
    {
        if (clone.Opcode() == COPY_BLOCK)
        {
            WidenBlockCopySource(clone.Source(index), index);
            continue;
        }
        TARN_TRY(WidenSource(clone, block, index, headerSources, keepsWidth));
    }
    return ErrorCode::Ok();
}

void CSimd16RebuildPass::WidenDestinations(CIRInstruction& clone, uint32_t headerSources) const
{
    // Operands that don't hold one element for each lane keep their length.
    if (!clone.ScalesWithWidth())
        return;
    for (uint32_t index = clone.GetDestinationCount(); index-- > 0;)
    {
        SIROperand& destination = clone.Destination(index);
        const uint32_t length = destination.RegisterCount();
        uint32_t widened = 2 * length;
        // A payload's header, and a response's status register, are one register at any width.
        if (clone.IsDedicatedDestination(index) && !clone.IsCompare())
            widened -= widened >= headerSources ? headerSources : 0;
        else if (index == 0 && clone.ReturnsStatusRegister() && length != 0)
            widened -= 1;
        if (HasTrailingPayloadRegister(clone) && widened != 0)
            widened -= 1;
        destination.SetRegisterCount(widened);
    }
    // An insert into an array keeps the array's length apart from its operands, and copies that many registers of the
    // array before it writes the element: left at its 8-lane length, the copy would leave the upper half of the array
    // behind.
    if (clone.Opcode() == ARRAY_INSERT)
    {
        auto& insert = static_cast<CIRDataMovementInstructionLoomA&>(clone);
        insert.SetRegisterCount(2 * insert.GetRegisterCount());
    }
}

} // namespace TARN
