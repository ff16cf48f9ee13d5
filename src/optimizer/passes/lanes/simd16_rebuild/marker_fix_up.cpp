/*
 * Settles the phis whose values were rebuilt later than the phi itself, so the producers of those
 * values must be in the chains by now. Each phi is measured first, then taken out of the chains
 * together with its second half, given new sources and recorded again. A phi of paired layout ends
 * up with one half of each value in each of its copies, by splitting longer values; any other phi
 * gets values of one length, by combining shorter ones.
 */
#include "optimizer/passes/lanes/simd16_rebuild.h"

#include "ir/basic_block.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/analysis/flow_graph/function_record.h"
#include "optimizer/passes/lanes/simd16_rebuild/rebuild_queries.h"

#include <algorithm>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

} // namespace

// ---- Phis that were rebuilt before their values

ErrorCode CSimd16RebuildPass::FixUpMarkers()
{
    return ForEachFunction([&](CFunctionRecord& function) -> ErrorCode {
        CFlowGraph* graph = function.GetFlowGraph();
        // The entry block is needed as the place for splits and combines of values made outside
        // the blocks, so a function without one is passed over.
        if (!graph || !graph->GetEntry())
            return ErrorCode::Ok();
        for (const CRefPtr<CBasicBlock>& block : graph->Blocks())
            for (CIRInstruction* marker : block->Markers())
                TARN_TRY(FixUpMarker(*marker, *graph->GetEntry()));
        return ErrorCode::Ok();
    });
}

ErrorCode CSimd16RebuildPass::MeasureMarkerSources(const CIRInstruction& marker, bool isPaired, SMarkerLengths& lengths) const
{
    uint32_t common = 0;
    bool isMismatched = false;
    bool lengthsDiffer = false;
    std::optional<uint32_t> previous;
    const uint32_t sourceCount = marker.GetCountedSourceCount();
    for (uint32_t index = sourceCount; index-- > 0;)
    {
        const SIROperand& source = marker.Source(index);
        const CIRInstruction* producer = ReadsRegister(source) ? FindProducer(source.Register()) : nullptr;
        // Immediates and registers without a producer have no length to offer; if no source has
        // one, common stays 0 and the phi is left as it was.
        if (!producer)
            continue;
        const uint32_t holder = FindHoldingDestination(*producer, source.Register());
        TARN_REQUIRE(holder < producer->GetDestinationSlotCount());
        const uint32_t length = producer->Destination(holder).RegisterCount();
        if (isPaired)
        {
            // Values of 1 and 2 registers give common 1 and isMismatched here, while differ stays
            // false. In any other layout they give common 2 and differ, so the two flags are never
            // both set.
            common = 1;
            isMismatched |= length > 1;
            continue;
        }
        lengthsDiffer |= previous && *previous != length;
        previous = length;
        common = std::max(common, length);
    }
    lengths = {.common = common, .isMismatched = isMismatched, .differ = lengthsDiffer};
    return ErrorCode::Ok();
}

ErrorCode CSimd16RebuildPass::FixUpMarker(CIRInstruction& marker, CBasicBlock& entry)
{
    const bool isPaired = IsPairedLayout(marker);
    SMarkerLengths lengths;
    TARN_TRY(MeasureMarkerSources(marker, isPaired, lengths));
    const uint32_t common = lengths.common;
    const bool isMismatched = lengths.isMismatched;
    const bool lengthsDiffer = lengths.differ;
    const uint32_t sourceCount = marker.GetCountedSourceCount();
    if (common == 0)
        return ErrorCode::Ok();

    CIRInstruction* markerHigh = FindSecondHalf(marker);
    // PairInstruction puts the second copy in group 1, so an odd group means that this phi is
    // itself a second half.
    const bool isFirstHalf = marker.ChannelGroup() % 2 == 0;
    // The old uses have to leave the chains while the sources still name the old registers.
    static_cast<void>(marker.RemoveFromDefUse(Chains()));
    if (markerHigh)
        static_cast<void>(markerHigh->RemoveFromDefUse(Chains()));
    for (SIROperand& source : marker.CountedSources())
        if (source.IsPresent())
            source.SetRegisterCount(common);

    ErrorCode status = ErrorCode::Ok();
    for (uint32_t index = sourceCount; index-- > 0 && status.Succeeded();)
    {
        SIROperand& source = marker.Source(index);
        const uint32_t number = source.Register();
        const CIRInstruction* producer = ReadsRegister(source) ? FindProducer(number) : nullptr;
        if (!producer)
            continue;
        const uint32_t holder = FindHoldingDestination(*producer, number);
        // The length comes from the producer, because the source's own count was already
        // overwritten with common.
        const uint32_t length = producer->Destination(holder).RegisterCount();
        const CIRInstruction* producerHigh = FindSecondHalf(*producer);
        // A value for all lanes has no second half to combine with. If common is 2 and this value
        // has 1 register, it is combined with itself.
        if (!isPaired && lengthsDiffer && 2 * length == common && IsOneValueForAllLanes(*producer))
        {
            uint32_t whole = 0;
            status = JoinValueForAllLanes(*producer, number, length, marker, marker.Block(), &entry, whole);
            source.SetRegister(whole);
            continue;
        }
        if ((!isMismatched || length == common) && producerHigh)
        {
            if (!lengthsDiffer)
            {
                // With equal lengths only the second half needs a change: it was cloned from the
                // first and may still read the first half's register.
                if (isPaired && isFirstHalf && markerHigh)
                    markerHigh->Source(index).SetRegister(producerHigh->Destination(holder).Register());
            }
            else if (length != common)
            {
                // The value was rebuilt as a pair while another source is longer: two halves of 1
                // register become one value of 2.
                CIRInstructionRef combine;
                uint32_t whole = 0;
                status = CreateCombine(number, producerHigh->Destination(holder).Register(), length, combine, whole);
                if (status.Succeeded())
                    status = InsertAfter(std::move(combine), *producer, entry);
                source.SetRegister(whole);
            }
        }
        // Only a paired phi gets here, with common 1: a value of 2 registers is cut into two of 1,
        // the low one for the first half and the high one for the second. A value of 3 fails.
        if (status.Succeeded() && isMismatched && length != common)
        {
            if (length % 2 != 0)
                status = TARN_FAIL("a phi value that cannot be halved");
            const uint32_t lowHalf = NewRegister();
            const uint32_t highHalf = NewRegister();
            CIRInstructionRef split;
            if (status.Succeeded())
                status = CreateSplit(number, length / 2, producer->Destination(holder).View(), lowHalf, highHalf, split);
            if (status.Succeeded())
                status = InsertAfter(std::move(split), *producer, entry);
            if (isFirstHalf)
                source.SetRegister(lowHalf);
            if (markerHigh)
                markerHigh->Source(index).SetRegister(highHalf);
        }
    }
    // The phis enter the chains again whatever happened, so that they stay consistent.
    ErrorCode recorded = marker.RecordDefsAndUses(Chains());
    if (markerHigh && recorded.Succeeded())
        recorded = markerHigh->RecordDefsAndUses(Chains());
    // A failure while changing the sources is reported ahead of one from recording the phis.
    TARN_TRY(status);
    return recorded;
}

} // namespace TARN
