// The choice for a value that receives copies: the registers its copies come from, so that the copies vanish; and for a
// placed value whose definition gathers its elements from other values, the moves that bring those elements into place.
#include "regalloc/pressure/allocation_emitters.h"
#include "regalloc/pressure/assigners/placement_scratch.h"

namespace TARN
{

namespace
{

/// Whether a range covers position `position` counted in whole positions: a range that starts there counts only from its
/// sub-position 0.
bool CoversPosition(const CLiveInterval& interval, uint32_t position)
{
    for (const SLiveRange* range = interval.firstRange; range; range = range->next)
    {
        const bool startsBefore =
            range->start.position < position || (range->start.position == position && range->start.subPosition == 0);
        if (startsBefore && position <= range->end.position)
            return true;
    }
    return false;
}

/// Whether a copy of an element that the destination takes over in part must keep the source where it is: the source
/// lives on after the definition, or another value still holds its register.
bool MustKeepPartialSource(const CLiveInterval& source, const CLiveInterval& destination, const CRegisterAssigner& assigner)
{
    if (!destination.HasRange() || !source.HasRange())
        return false;
    const uint32_t defined = destination.firstRange->start.position;
    if (CoversPosition(source, defined + 1))
        return true;
    const SPositionPair end = source.lastRange->end;
    const uint32_t users = source.assigned >= 0 ? assigner.GetUseCount(static_cast<uint32_t>(source.assigned)) : 0;
    if (end == SPositionPair{defined, 0} && users != 0)
        return true;
    return end.position == defined && end.subPosition != 0 && users > 1;
}

} // namespace

bool CPlacementScratch::IsValueAlreadyAt(const CIRInstruction& defining, const CLiveInterval& interval, int64_t first) const
{
    for (uint32_t slot = 0; slot < defining.GetDestinationSlotCount(); ++slot)
    {
        const SIROperand& destination = defining.Destination(slot);
        if (!destination.IsPresent() || !destination.IsRegister(interval.virtualRegister))
            continue;
        bool isInPlace = true;
        for (uint32_t element = 0; isInPlace && element < interval.width; ++element)
        {
            const SOperandTie tie = defining.ClassifyOperandAccess(slot, element);
            const bool isPlainRead = tie && !tie.Has(OPERAND_TIE::CHANGED);
            if (!isPlainRead || tie.source >= defining.GetSourceSlotCount())
            {
                isInPlace = false;
                break;
            }
            const SIROperand& source = defining.Source(tie.source);
            const CLiveInterval* sourceInterval =
                source.IsPresent() && !source.IsImmediate() ? m_services.intervals.GetInterval(source.Register()) : nullptr;
            isInPlace = sourceInterval && sourceInterval->HasRegister() &&
                        int64_t{sourceInterval->assigned} + tie.offset == first + element;
        }
        if (isInPlace)
            return true;
    }
    return false;
}

int32_t CPlacementScratch::AffinityChoice(CLiveInterval& interval, CRegisterAssigner& assigner, ErrorCode& status,
                                          const CIRInstruction* defining)
{
    if (!status.Succeeded())
        return CLiveInterval::NO_REGISTER;
    const uint32_t width = std::min<uint32_t>(interval.width, m_proposals.Size());
    ResetProposals(width);
    const std::span<const uint32_t> inEdges = InEdges(interval);
    for (size_t index = inEdges.size(); index-- > 0;)
    {
        const SAffinityEdge& edge = EdgeAt(inEdges[index]);
        if (edge.kind == AFFINITY_KIND::IGNORED)
            continue;
        const CLiveInterval& source = *edge.source;
        if (edge.kind == AFFINITY_KIND::ELEMENT && MustKeepPartialSource(source, interval, assigner))
            return assigner.SearchFreeRegister(interval, true, false, status);
        if (!source.HasRegister())
            continue;
        const uint32_t count = std::min<uint32_t>(source.width, width);
        for (uint32_t element = 0; element < count; ++element)
        {
            const int64_t number = int64_t{source.assigned} + edge.sourceOffset + element;
            const uint32_t into = edge.destinationOffset + element;
            if (into >= width)
                continue;
            const bool isFixed = number >= 0 && number < CRegisterAssigner::MASK_REGISTERS &&
                                 assigner.FixedMask().test(static_cast<size_t>(number));
            if (interval.definitionFlag != 0 && interval.registerClass == INTERVAL_CLASS::MAIN && isFixed)
                continue;
            m_proposals[into] = static_cast<int32_t>(number);
        }
    }

    CRegisterTypeHistory* history = assigner.GetHistory();
    int64_t lastTried = CLiveInterval::NO_CANDIDATE;
    for (uint32_t element = 0; element < width; ++element)
    {
        if (m_proposals[element] == CLiveInterval::NO_CANDIDATE)
            continue;
        const int64_t base = int64_t{m_proposals[element]} - element;
        if (base < 0 || base + interval.width > assigner.GetRegisterCount())
            continue;
        if ((interval.halfClass == HALF_CLASS::FIRST_PAIR && base % 2 != 0) ||
            (interval.halfClass == HALF_CLASS::SECOND_PAIR && base % 2 == 0))
            continue;
        const auto first = static_cast<uint32_t>(base);
        if (assigner.Forbidden().Test(first) || (history && history->IsForbidden(first)))
            continue;
        // Only the first register is asked here; the fit below asks every one.
        const bool isFree = assigner.FitsUnlimited(first, interval);
        if (!isFree && !(defining && IsValueAlreadyAt(*defining, interval, base)))
            continue;
        if (base == lastTried)
            continue;
        lastTried = base;
        bool isExact = element == 0;
        for (uint32_t other = 0; isExact && other < width; ++other)
            isExact = m_proposals[other] == base + other;
        const std::span<const int32_t> proposals = {m_proposals.Data(), width};
        if (isExact ? assigner.FitsBusyRangesOnly(first, interval) : assigner.FitsWithProposals(first, proposals, interval))
            return static_cast<int32_t>(first);
    }
    return CLiveInterval::NO_REGISTER;
}

ErrorCode CPlacementScratch::GatherAssignedDefinition(CIRPosition node, CLiveInterval& interval, CRegisterAssigner& assigner)
{
    const SAssignerServices& services = m_services;
    CIRInstruction* gathering = services.chains.GetDefinition(interval.virtualRegister);
    if (!gathering)
        return ErrorCode::Ok();
    uint32_t slot = gathering->GetDestinationSlotCount();
    while (slot-- > 0)
    {
        const SIROperand& destination = gathering->Destination(slot);
        if (destination.IsPresent() && destination.IsRegister(interval.virtualRegister) && gathering->QueryDestination(slot))
            break;
    }
    if (slot == UINT32_MAX)
        return ErrorCode::Ok();
    CBasicBlock* block = gathering->Block();
    TARN_REQUIRE(block && services.platform && interval.HasRange());
    const uint32_t count = gathering->Destination(slot).RegisterCount();
    const uint32_t registerCount = assigner.GetRegisterCount();
    CParallelCopy copy;
    TARN_TRY(copy.Initialize(registerCount, count));
    SRegisterSearch spareSearch;
    spareSearch.owner = &assigner;
    TARN_TRY_ALLOC(spareSearch.excluded.Resize(registerCount));
    const SPositionPair at = interval.firstRange->start;

    /// Source slots whose value moves, with the register that they read from then on.
    CArray<std::pair<uint32_t, uint32_t>> rewired;
    uint32_t into = static_cast<uint32_t>(interval.assigned);
    uint32_t widest = 1;
    for (uint32_t element = 0; element < count; ++element, ++into)
    {
        const SOperandTie tie = gathering->ClassifyOperandAccess(slot, element);
        if (!tie || tie.source >= gathering->GetSourceSlotCount())
            continue;
        const SIROperand& sourceOperand = gathering->Source(tie.source);
        CLiveInterval* source = sourceOperand.IsPresent() && !sourceOperand.IsImmediate()
                                    ? services.intervals.GetInterval(sourceOperand.Register())
                                    : nullptr;
        TARN_TRY_ALLOC(source);
        const CIRInstruction* producer = services.chains.GetDefinition(source->virtualRegister);
        // As a window move: a copy of a value written for every lane can be made neither so nor under the mask here.
        if (producer && producer->IsNoMask() && assigner.MayRunForSomeLanesOnly(*block))
            return TARN_FAIL("a gather copy of a value written for every lane in a block that some lanes only run");
        if (tie.offset == 0)
        {
            // The source's value moves into the registers from here on: the gathering instruction reads it there. The
            // operand is rewired once every element is copied, so that the later elements still come from the source.
            CLiveInterval* moved = nullptr;
            TARN_TRY(assigner.CreateInterval(source->width, moved));
            moved->assigned = static_cast<int32_t>(into);
            moved->state = INTERVAL_STATE::ACTIVE;
            TARN_TRY_ALLOC(services.intervals.AddRangeAtFront(*moved, at, at));
            TARN_TRY(services.chains.SetDefinition(moved->virtualRegister, const_cast<CIRInstruction*>(producer)));
            TARN_TRY_ALLOC(rewired.Append({tie.source, moved->virtualRegister}));
        }
        SMoveAttributes attributes;
        const CIRInstruction& pattern = producer && producer->Width() != 0 ? *producer : *gathering;
        uint32_t half = pattern.ChannelGroup();
        const uint32_t executionWidth = pattern.Width();
        const bool isPacked = producer && producer->GetDestinationSlotCount() != 0 && producer->Destination(0).IsPacked();
        // The second move of the copy takes the upper half of a sixteen-lane value that is not packed.
        if (!isPacked && executionWidth == 16 && copy.GetMoveCount() == 1 && (half == 0 || half == 2))
            ++half;
        attributes.halfClass = half;
        attributes.flagByte = producer ? SMoveAttributes::FlagByteOf(*producer) : uint8_t{0};
        attributes.executionWidth =
            producer && producer->Width() != 0 ? producer->Width() / std::max<uint32_t>(source->width, 1u) : 8;
        attributes.selector = static_cast<uint8_t>(gathering->GetSourceSelector(tie.source).selector);
        attributes.kind = MOVE_KIND::EXPLICIT;
        attributes.subRegisterFlag = isPacked;
        const int64_t from = int64_t{source->assigned} + tie.offset;
        TARN_REQUIRE(from >= 0);
        TARN_TRY(copy.AddMove(static_cast<uint32_t>(from), into, static_cast<uint8_t>(element % 2), attributes));
        // The spare holds a value while a cycle is broken: it may be neither read nor written by the copy.
        spareSearch.excluded.Assign(static_cast<uint32_t>(from), true);
        spareSearch.excluded.Assign(into, true);
        widest = std::max<uint32_t>(widest, source->width);
    }

    for (const auto& [sourceSlot, number] : rewired)
    {
        SIROperand& sourceOperand = gathering->Source(sourceSlot);
        services.chains.RemoveUse(sourceOperand.Register(), *gathering);
        sourceOperand.SetRegister(number);
        TARN_TRY(services.chains.AddUse(number, *gathering));
    }

    // A register that none of the moves reads may break a cycle among them.
    CLiveInterval spare;
    spare.width = static_cast<uint8_t>(widest);
    spare.registerClass = INTERVAL_CLASS::MAIN;
    spare.virtualRegister = UINT32_MAX;
    TARN_TRY_ALLOC(services.intervals.AddRangeAtFront(spare, at, at));
    bool bankMismatch = false;
    int32_t spareRegister = assigner.ExcludingScan(spareSearch, spare, true, bankMismatch);
    if (spareRegister == CLiveInterval::NO_REGISTER)
        spareRegister = assigner.ExcludingScan(spareSearch, spare, false, bankMismatch);
    copy.SetSpare(spareRegister);
    CAssignedMoveEmitter emitter(*services.platform, services.intervals, services.map, *block, node, gathering->Width(),
                                 spareRegister);
    return copy.Sequentialize(emitter);
}

} // namespace TARN
