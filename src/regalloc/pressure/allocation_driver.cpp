#include "regalloc/pressure/allocation_driver.h"

#include "ir/kinds/markers/register_marker_instruction.h"
#include "ir/opcode_groups.h"
#include "regalloc/pressure/block_copies.h"

#include <algorithm>
#include <bit>

namespace TARN
{

namespace
{

constexpr SPositionPair UNNUMBERED = {UINT32_MAX, UINT32_MAX};

const CIRInstruction* DefinitionOf(const CDefUseChains& chains, const CLiveInterval& interval)
{
    return chains.GetDefinition(interval.virtualRegister);
}

/// The first set bit at or after `from`, or the size of the set: a word of bits at a time.
template <size_t SIZE>
uint32_t NextSetBit(const std::bitset<SIZE>& bits, uint32_t from)
{
    static_assert(SIZE % 64 == 0);
    static const std::bitset<SIZE> s_lowWord(UINT64_MAX);
    for (uint32_t word = from / 64; word < SIZE / 64; ++word)
    {
        uint64_t set = ((bits >> (64 * word)) & s_lowWord).to_ullong();
        if (word == from / 64)
            set &= UINT64_MAX << (from % 64);
        if (set != 0)
            return 64 * word + static_cast<uint32_t>(std::countr_zero(set));
    }
    return SIZE;
}

} // namespace

void CAllocationDriver::CAccessOrderVisitor::EndAccessGroup()
{
    for (const CAccessSet* set : {&m_reads, &m_writes, &m_flagReads, &m_flagWrites})
    {
        for (uint32_t index = 0; index < set->Size(); ++index)
            m_isOk = m_isOk && records.Append({(*set)[index], groupCount});
    }
    ++groupCount;
    ClearAccesses();
}

ErrorCode CAllocationDriver::Create(CPressureDrivenAllocator& allocator, CFlowGraph& graph, const SDriverSettings& settings,
                                    CRefPtr<CAllocationDriver>& driver)
{
    driver = MakeRef<CAllocationDriver>(allocator, graph, settings);
    TARN_TRY_ALLOC(driver);
    const ErrorCode status = driver->Initialize();
    if (!status.Succeeded())
        driver.Reset();
    return status;
}

CAllocationDriver::CAllocationDriver(CPressureDrivenAllocator& allocator, CFlowGraph& graph, const SDriverSettings& settings)
    : m_allocator(allocator), m_graph(graph), m_settings(settings), m_services{.intervals = allocator.Intervals(),
                                                                               .map = allocator.Map(),
                                                                               .chains = allocator.Chains(),
                                                                               .blockStarts = allocator.Client().BlockStarts(),
                                                                               .graph = &graph,
                                                                               .client = &allocator.Client(),
                                                                               .affinity = &allocator.Affinity(),
                                                                               .rewriter = allocator.Rewriter(),
                                                                               .cursor = &m_cursor,
                                                                               .entry = graph.GetEntry(),
                                                                               .blockEnds = this,
                                                                               .platform = &allocator.Platform(),
                                                                               .isWide = allocator.IsWide(),
                                                                               .allocator = &allocator}
{
}

CAllocationDriver::~CAllocationDriver() = default;

ErrorCode CAllocationDriver::Initialize()
{
    const CLiveInterval* header = m_allocator.HeaderInterval();
    m_emitContext = MakeOwned<CEmitContext>(SEmitSetup{.platform = m_allocator.Platform(),
                                                       .map = m_allocator.Map(),
                                                       .chains = m_allocator.Chains(),
                                                       .simdWidth = m_allocator.GetSimdWidth(),
                                                       .headerRegister = header ? header->virtualRegister : 0});
    TARN_TRY_ALLOC(m_emitContext);
    m_services.emitContext = m_emitContext.Get();

    CRefPtr<CRegisterAssigner>& memory = m_assigners[static_cast<uint32_t>(INTERVAL_CLASS::MEMORY)];
    CRefPtr<CRegisterAssigner>& main = m_assigners[static_cast<uint32_t>(INTERVAL_CLASS::MAIN)];
    CRefPtr<CRegisterAssigner>& second = m_assigners[static_cast<uint32_t>(INTERVAL_CLASS::SECOND)];
    TARN_TRY(
        CreateRegisterAssigner(INTERVAL_CLASS::MEMORY, m_services, {.registerClass = INTERVAL_CLASS::MEMORY}, false, memory));
    TARN_TRY(CreateRegisterAssigner(INTERVAL_CLASS::MAIN, m_services,
                                    {.registerClass = INTERVAL_CLASS::MAIN,
                                     .registerCount = m_allocator.GetBudget(),
                                     .next = memory.Get(),
                                     .roundRobin = m_settings.isDemandModerate,
                                     .halfSelection = m_settings.isDemandLow},
                                    m_settings.keepsTypeHistory, main));
    TARN_TRY(CreateRegisterAssigner(
        INTERVAL_CLASS::SECOND, m_services,
        {.registerClass = INTERVAL_CLASS::SECOND, .registerCount = m_allocator.GetSecondLimit(), .next = main.Get()}, false,
        second));
    // The message window: open for the whole function when the demand is moderate, closed until a message otherwise.
    main->SetRoundRobinUntil(m_settings.isDemandModerate ? UNNUMBERED : SPositionPair{});
    const uint32_t proposals = std::max(m_allocator.GetBudget(), m_allocator.GetSecondLimit());
    return CPlacementScratch::Create(m_services, m_allocator.GetRegisterCount(), proposals, m_scratch);
}

SPositionPair CAllocationDriver::TakeNextEndPosition(const CBasicBlock& block)
{
    CPressureIntervalClient& client = m_allocator.Client();
    uint32_t id = block.Id();
    // A block put on an edge has no positions of its own; it counts as the end of the block that it leaves.
    if (client.GetBlockStart(id) == UNNUMBERED && client.GetBlockEnd(id) == UNNUMBERED && block.GetPredecessorCount() > 0)
        id = block.GetPredecessor(0)->Id();
    const SPositionPair end = client.GetBlockEnd(id);
    const SPositionPair next =
        end.subPosition == UINT32_MAX ? SPositionPair{end.position + 1, 0} : SPositionPair{end.position, end.subPosition + 1};
    // The arrays hold the block already, so storing into them takes no memory.
    static_cast<void>(client.SetBlockEnd(id, next));
    return end;
}

ErrorCode CAllocationDriver::BindDeclaredRegisters()
{
    CRegisterMap& map = m_allocator.Map();
    CDefUseChains& chains = m_allocator.Chains();
    if (const CDeclarationList* declarations = map.Declarations())
    {
        for (const CRefPtr<CIRPayloadDeclarationInstruction>& declaration : *declarations)
        {
            if (!declaration || declaration->IsRemoved())
                continue;
            const SPayloadItem& item = declaration->Item();
            const uint32_t number = declaration->Destination(0).Register();
            CLiveInterval* interval = m_allocator.Intervals().GetInterval(number);
            if (item.usage != PAYLOAD_USAGE::UNBOUND_ALLOWED)
            {
                uint32_t fixed = 0;
                // A usage without a binding sits at register 0, as its lookup answers.
                static_cast<void>(
                    map.FindBoundRegister({item.usage, {item.parameters[0], item.parameters[1], item.parameters[2]}}, fixed));
                TARN_REQUIRE(interval);
                interval->assigned = static_cast<int32_t>(fixed);
                interval->state = INTERVAL_STATE::ACTIVE;
                continue;
            }
            // A value that may stay unbound is an ordinary value, defined without code at the entry.
            CBasicBlock& entry = *m_graph.GetEntry();
            CRefPtr<CIRRegisterMarkerInstruction> marker;
            TARN_TRY(CreateRegisterMarkerInstruction(marker, entry.Pool(), IR_OPCODE::UNDEF,
                                                     declaration->Destination(0).RegisterCount()));
            marker->Destination(0) = declaration->Destination(0);
            marker->SetNoMask(declaration->IsNoMask());
            if (const CIRInstruction* first = entry.GetFirstInstruction())
                marker->SetOrigin(first->Origin());
            TARN_TRY(declaration->RemoveFromDefUse(chains));
            declaration->MarkRemoved();
            TARN_TRY(entry.InsertInstructionBefore(entry.begin(), std::move(marker)));
            TARN_TRY(chains.SetDefinition(number, entry.GetFirstInstruction()));
        }
    }
    if (!m_allocator.TopPlacedIntervals().IsEmpty())
        PlaceTopIntervals();
    return ErrorCode::Ok();
}

void CAllocationDriver::PlaceTopIntervals()
{
    CRegisterAssigner& main = Main();
    const int64_t top = m_allocator.GetBudget();
    int64_t base = 0;
    for (CLiveInterval* interval : m_allocator.TopPlacedIntervals())
    {
        if (interval->placementOrder == 1)
        {
            base = interval->width;
            continue;
        }
        int64_t first = top - interval->width - base;
        if (!interval->exactTop)
        {
            // Near the top, at the alignment that the value's halves ask for.
            if (interval->halfClass == HALF_CLASS::FIRST_PAIR && first % 2 != 0)
                --first;
            else if (interval->halfClass == HALF_CLASS::SECOND_PAIR && first % 2 == 0)
                --first;
        }
        if (first < 0)
            continue;
        interval->assigned = static_cast<int32_t>(first);
        interval->state = INTERVAL_STATE::ACTIVE;
        if (!interval->HasRange())
            continue;
        for (uint32_t index = 0; index < interval->width; ++index)
        {
            SBusyRanges* busy = main.GetBusyRanges(static_cast<uint32_t>(first) + index);
            if (!busy)
                continue;
            // The range is shared with the interval; busy lists only read it.
            SLiveRange* range = interval->firstRange;
            if (!busy->first)
                busy->first = range;
            busy->last = range;
            ++busy->count;
        }
    }
}

void CAllocationDriver::AddPending(uint32_t entry, uint32_t number)
{
    if (entry >= PENDING_LIMIT)
        return;
    m_pending.set(entry);
    m_pendingRegisters[entry] = number;
}

bool CAllocationDriver::ReleaseEnded(SPositionPair position)
{
    bool released = false;
    for (uint32_t entry = NextSetBit(m_pending, 0); entry < PENDING_LIMIT; entry = NextSetBit(m_pending, entry + 1))
    {
        CLiveInterval* interval = m_allocator.Intervals().GetInterval(m_pendingRegisters[entry]);
        if (!interval || interval->registerClass == INTERVAL_CLASS::UNDEFINED || interval->state == INTERVAL_STATE::DONE)
        {
            m_pending.reset(entry);
            continue;
        }
        if (interval->state != INTERVAL_STATE::ACTIVE)
            continue;
        Assigner(interval->registerClass).ExpireInterval(*interval, position);
        if (interval->state == INTERVAL_STATE::DONE)
        {
            m_pending.reset(entry);
            released = true;
        }
    }
    return released;
}

ErrorCode CAllocationDriver::AssignDeclared(const CIRInstruction& declaration)
{
    m_pending.reset();
    const CDefUseChains& chains = m_allocator.Chains();
    while (m_definitionCursor && DefinitionOf(chains, *m_definitionCursor) == &declaration)
    {
        CLiveInterval& interval = *m_definitionCursor;
        if (interval.registerClass != INTERVAL_CLASS::UNDEFINED && interval.registerClass != INTERVAL_CLASS::MEMORY)
        {
            bool assigned = false;
            TARN_TRY(Assigner(interval.registerClass).AssignInterval(m_scratch.Get(), interval, false, assigned, &declaration));
            if (!assigned)
                m_doesNotFit = true;
        }
        m_definitionCursor = interval.nextDefined;
    }
    return ErrorCode::Ok();
}

void CAllocationDriver::BindPayloadRegisters()
{
    // Registers below the base are the thread payload's own: a value read there without a definition holds its register
    // from the start.
    const uint32_t base = std::min(m_allocator.Map().GetBase(), m_allocator.GetRegisterCount());
    CRegisterAssigner& main = Main();
    for (uint32_t number = 0; number < base; ++number)
    {
        CLiveInterval& interval = *m_allocator.Intervals().GetInterval(number);
        if (interval.registerClass != INTERVAL_CLASS::UNDEFINED || !interval.HasRange() ||
            m_allocator.Chains().GetDefinition(number))
            continue;
        interval.registerClass = INTERVAL_CLASS::MAIN;
        interval.width = std::max<uint8_t>(interval.width, 1);
        main.CommitRegister(interval, static_cast<int32_t>(number));
    }
}

ErrorCode CAllocationDriver::AllocateFunction(bool& doesNotFit)
{
    m_doesNotFit = false;
    BindPayloadRegisters();
    m_definitionCursor = m_allocator.Client().GetFirstDefined();
    m_position = {};
    if (const CDeclarationList* declarations = m_allocator.Map().Declarations())
    {
        for (const CRefPtr<CIRPayloadDeclarationInstruction>& declaration : *declarations)
        {
            if (declaration && !declaration->IsRemoved())
                TARN_TRY(AssignDeclared(*declaration));
        }
    }
    // Blocks put on edges during the walk are not walked themselves.
    CArray<CBasicBlock*> blocks;
    for (const CRefPtr<CBasicBlock>& block : m_graph.Blocks())
        TARN_TRY_ALLOC(!block || blocks.Append(block.Get()));
    for (CBasicBlock* block : blocks)
    {
        TARN_TRY(HandleBlock(*block));
        if (IsStopped(m_doesNotFit))
            break;
    }
    doesNotFit = m_doesNotFit;
    return ErrorCode::Ok();
}

ErrorCode CAllocationDriver::HandleBlock(CBasicBlock& block)
{
    const uint32_t id = block.Id();
    const SPositionPair start = m_allocator.Client().GetBlockStart(id);
    for (const CRefPtr<CRegisterAssigner>& assigner : m_assigners)
        assigner->ExpireActiveAtBlockStart(id);

    if (!block.Markers().IsEmpty())
    {
        CArray<CIRInstruction*> markers;
        for (CIRInstruction* marker : block.Markers())
            TARN_TRY_ALLOC(markers.Append(marker));
        for (CIRInstruction* marker : markers)
            TARN_TRY(HandleMarker(block, *marker));
        for (const CRefPtr<CRegisterAssigner>& assigner : m_assigners)
        {
            if (assigner->GetRegisterClass() == INTERVAL_CLASS::MEMORY)
                continue;
            bool spilled = false;
            TARN_TRY(assigner->AssignBlockMarkers(block, m_settings.isFinalAttempt, spilled));
            m_doesNotFit = m_doesNotFit || spilled;
        }
    }
    if (IsStopped(m_doesNotFit))
        return ErrorCode::Ok();
    for (const CRefPtr<CRegisterAssigner>& assigner : m_assigners)
        assigner->ResumeInactiveAtBlockStart(id);

    m_position = start;
    for (CIRPosition node = block.begin(); node != block.end();)
    {
        const CIRPosition next = node.Next();
        if (!IsPhiOpcode(node->Opcode()) && !node->IsRemoved())
        {
            TARN_TRY(HandleInstruction(block, node));
            if (IsStopped(m_doesNotFit))
                return ErrorCode::Ok();
        }
        node = next;
    }
    return HandleBlockEnd(block);
}

ErrorCode CAllocationDriver::CheckSources(CIRInstruction& instruction, CIRPosition node)
{
    const uint32_t destinations = instruction.GetDestinationSlotCount();
    const uint32_t sources = instruction.GetSourceSlotCount();
    for (uint32_t index = 0; index < sources; ++index)
    {
        const SIROperand& source = instruction.Source(index);
        if (!source.IsPresent() || source.IsImmediate())
            continue;
        CLiveInterval* interval = m_allocator.Intervals().GetInterval(source.Register());
        if (!interval)
            return TARN_FAIL("a source's register has no interval");
        const INTERVAL_CLASS expected =
            index < instruction.GetCountedSourceCount() ? INTERVAL_CLASS::MAIN : INTERVAL_CLASS::SECOND;
        if (interval->registerClass != expected)
        {
            // The value lives elsewhere: a copy before the instruction brings it back, and the instruction reads the copy.
            CLiveInterval* reloaded = nullptr;
            CIRPosition at = node;
            TARN_TRY(Assigner(expected).ReloadAt(at, *interval, reloaded, m_position, m_cursor.previousPosition));
            TARN_REQUIRE(reloaded);
            interval = reloaded;
        }
        else if (interval->state == INTERVAL_STATE::UNHANDLED)
        {
            bool assigned = false;
            TARN_TRY(Assigner(expected).AssignInterval(m_scratch.Get(), *interval, false, assigned, &instruction));
            if (!assigned)
                return TARN_FAIL("a source that nothing defined found no register");
        }
        if (interval->assigned < 0 ||
            static_cast<uint32_t>(interval->assigned) + interval->width > Assigner(expected).GetRegisterCount())
            return TARN_FAIL("a source lies beyond the registers of its class");
        AddPending(destinations + index, interval->virtualRegister);
    }
    return ErrorCode::Ok();
}

ErrorCode CAllocationDriver::MarkForbiddenByAccessOrder(const CIRInstruction& instruction, const CLiveInterval& interval,
                                                        const CAccessOrderVisitor& visitor)
{
    uint32_t slot = instruction.GetDestinationSlotCount();
    for (uint32_t index = 0; index < instruction.GetDestinationSlotCount(); ++index)
    {
        if (instruction.Destination(index).IsRegister(interval.virtualRegister))
            slot = index;
    }
    TARN_REQUIRE(slot < instruction.GetDestinationSlotCount());
    const bool isExtra = slot >= instruction.GetDestinationCount();
    CBitVector& forbidden = Assigner(interval.registerClass).Forbidden();
    // A register written in one step must not be one that a later step still reads.
    for (const CAccessOrderVisitor::SRecord& write : visitor.records)
    {
        if (!write.access.isDestination || !write.access.isWrite || write.access.operand != slot)
            continue;
        for (const CAccessOrderVisitor::SRecord& read : visitor.records)
        {
            if (read.access.isDestination || read.group <= write.group)
                continue;
            const bool readsExtra = read.access.operand >= instruction.GetCountedSourceCount();
            if (readsExtra != isExtra)
                continue;
            const CLiveInterval* source = m_allocator.Intervals().GetInterval(instruction.Source(read.access.operand).Register());
            if (!source || source->assigned < 0)
                continue;
            const uint32_t number = static_cast<uint32_t>(source->assigned) + read.access.part;
            if (number >= write.access.part)
                TARN_TRY_ALLOC(number - write.access.part >= forbidden.Size() || forbidden.Set(number - write.access.part));
        }
    }
    return ErrorCode::Ok();
}

bool CAllocationDriver::MarkPartialOverlaps(const CIRInstruction& instruction, const CLiveInterval& interval)
{
    CBitVector& forbidden = Assigner(interval.registerClass).Forbidden();
    bool matched = false;
    for (uint32_t index = 0; index < instruction.GetCountedSourceCount(); ++index)
    {
        const SIROperand& source = instruction.Source(index);
        const CLiveInterval* read = source.IsPresent() ? m_allocator.Intervals().GetInterval(source.Register()) : nullptr;
        if (!read || read->width != interval.width || read->assigned < 0)
            continue;
        matched = true;
        for (uint32_t offset = 1; offset < read->width; ++offset)
        {
            const uint32_t number = static_cast<uint32_t>(read->assigned) + offset;
            if (number < forbidden.Size())
                static_cast<void>(forbidden.Set(number));
        }
    }
    return matched;
}

ErrorCode CAllocationDriver::AssignDefinitions(CIRInstruction& instruction, CIRPosition node, const CAccessOrderVisitor* visitor)
{
    const CDefUseChains& chains = m_allocator.Chains();
    uint32_t defined = 0;
    while (m_definitionCursor && DefinitionOf(chains, *m_definitionCursor) == &instruction)
    {
        CLiveInterval& interval = *m_definitionCursor;
        m_definitionCursor = interval.nextDefined;
        if (interval.registerClass != INTERVAL_CLASS::MAIN && interval.registerClass != INTERVAL_CLASS::SECOND)
            continue;
        const SPositionPair at = interval.HasRange() ? interval.firstRange->start : m_position;
        static_cast<void>(ReleaseEnded(at));
        CRegisterAssigner& assigner = Assigner(interval.registerClass);
        bool usesForbidden = false;
        if (visitor)
        {
            TARN_TRY(MarkForbiddenByAccessOrder(instruction, interval, *visitor));
            usesForbidden = true;
        }
        if (instruction.GetDestinationCount() > 1 && instruction.IsPlainCopy() && interval.registerClass == INTERVAL_CLASS::MAIN)
            usesForbidden = MarkPartialOverlaps(instruction, interval) || usesForbidden;
        bool spilled = false;
        const ErrorCode status =
            assigner.AssignDefinition(interval, node, m_scratch.Get(), m_settings.isFinalAttempt, spilled, &instruction, at);
        if (usesForbidden)
            assigner.Forbidden().ClearAll();
        TARN_TRY(status);
        if (interval.registerClass == INTERVAL_CLASS::MAIN && spilled)
            m_doesNotFit = true;
        if (IsStopped(m_doesNotFit))
            return ErrorCode::Ok();
        AddPending(defined++, interval.virtualRegister);
        // A definition given with its flag fixes its register for the main registers' affinity choice.
        if (interval.definitionFlag != 0)
            Main().MarkFixed(interval.assigned);
    }
    static_cast<void>(ReleaseEnded({m_position.position, UINT32_MAX}));
    return ErrorCode::Ok();
}

ErrorCode CAllocationDriver::HandleInstruction(CBasicBlock& block, CIRPosition node)
{
    static_cast<void>(block);
    CIRInstruction& instruction = *node;
    m_position = {m_position.position + 1, 0};
    CRegisterAssigner& main = Main();
    if (main.IsRoundRobin() && main.GetRoundRobinUntil() < m_position)
        main.SetRoundRobin(false);
    m_cursor.currentNode = node;
    m_cursor.previousPosition = {m_position.position - 1, UINT32_MAX};
    m_pending.reset();

    TARN_TRY(CheckSources(instruction, node));

    COwnedPtr<CAccessOrderVisitor> visitor;
    // Both releases take place, whichever of them frees a register.
    const auto releaseAround = [&] {
        const bool releasedHere = ReleaseEnded({m_position.position, 1});
        const bool releasedNext = ReleaseEnded({m_position.position + 1, 0});
        return releasedHere || releasedNext;
    };
    if (instruction.HasRegisterAccessReport() && releaseAround())
    {
        visitor = MakeOwned<CAccessOrderVisitor>(instruction);
        TARN_TRY_ALLOC(visitor);
        instruction.ReportRegisterAccesses(*visitor);
        TARN_TRY_ALLOC(visitor->IsOk());
    }
    TARN_TRY(AssignDefinitions(instruction, node, visitor.Get()));

    if (instruction.IsMessage() || instruction.IsSamplerMessage() || instruction.IsResourceAccess())
    {
        // Values placed soon after a message are spread over the file, so that they do not wait for its registers.
        main.SetRoundRobin(true);
        const SPositionPair end = {m_position.position + MESSAGE_WINDOW_LENGTH, m_position.subPosition};
        if (main.GetRoundRobinUntil() < end)
            main.SetRoundRobinUntil(end);
    }
    return ErrorCode::Ok();
}

ErrorCode CAllocationDriver::HandleBlockEnd(CBasicBlock& block)
{
    bool needsSpare = false;
    for (uint32_t index = 0; index < block.GetSuccessorCount(); ++index)
        needsSpare = needsSpare || block.GetSuccessor(index)->GetPredecessorCount() > 1;
    if (!needsSpare)
        return ErrorCode::Ok();
    CMainRegisterAssigner& main = Main();
    TARN_TRY(main.RecordInactiveInHistory(block.Id()));
    // A spare register for the copies that the merges of the next block put here, to break a cycle with.
    bool spilled = false;
    TARN_TRY(main.ReserveBlockEndRegisters(m_allocator.Map().GetRowCount(), block, m_settings.isFinalAttempt, spilled));
    m_doesNotFit = m_doesNotFit || spilled;
    return ErrorCode::Ok();
}

ErrorCode CAllocationDriver::MoveSourceIntoClass(CBasicBlock& block, uint32_t way, CIRInstruction& marker,
                                                 INTERVAL_CLASS markerClass)
{
    TARN_REQUIRE(way < block.GetPredecessorCount());
    CBasicBlock* predecessor = block.GetPredecessor(way);
    TARN_TRY(SplitEdgeForMarker(predecessor, block));
    CSplitWebTable& intervals = m_allocator.Intervals();
    for (uint32_t step = 0; step < 3; ++step)
    {
        CLiveInterval* interval = intervals.GetInterval(marker.SourceSlots()[way].Register());
        TARN_REQUIRE(interval);
        if (interval->registerClass == markerClass)
            return ErrorCode::Ok();
        const SPositionPair at = TakeNextEndPosition(*predecessor);
        CIRPosition point = predecessor->FindInsertionPointBeforeTerminator();
        CArray<CIRInstruction*> others;
        TARN_TRY(FindOtherMergesOnWay(block, way, marker, interval->virtualRegister, others));
        CLiveInterval* made = nullptr;
        // Down a class by a save, or up by a reload: the use rewriter lets the merge read the new value.
        const bool isDown = static_cast<uint32_t>(interval->registerClass) > static_cast<uint32_t>(markerClass);
        // The other merges' values that come this way in registers stay there until the block copies read them, though
        // the assigner may take a register as free where such a value was sent to memory in a block that ran before. Every
        // move but a save from general registers to memory makes a value in general registers on its way.
        if (!isDown || interval->registerClass != INTERVAL_CLASS::MAIN)
            ExcludeWayRegisters(block, way, marker);
        const ErrorCode moved =
            isDown ? Assigner(interval->registerClass).SpillAt(point, *predecessor, at, at, false, *interval, false, false, &made)
                   : Assigner(markerClass).ReloadAt(point, *interval, made, at, at);
        Main().ExcludedMask().reset();
        TARN_TRY(moved);
        TARN_REQUIRE(made);
        TARN_TRY(KeepOtherMergesOnWay(others, way, *interval, *made));
        if (made->registerClass == INTERVAL_CLASS::MEMORY)
            m_doesNotFit = true;
        if (markerClass == INTERVAL_CLASS::MAIN && made->assigned < 0)
        {
            made->assigned = Main().GetBlockWord(predecessor->Id());
            made->state = INTERVAL_STATE::ACTIVE;
        }
        // The merge reads the new value on this way.
        if (marker.SourceSlots()[way].IsRegister(interval->virtualRegister))
            marker.SourceSlots()[way].SetRegister(made->virtualRegister);
    }
    return TARN_FAIL("a merge's source does not reach the merge's class");
}

void CAllocationDriver::ExcludeWayRegisters(const CBasicBlock& block, uint32_t way, const CIRInstruction& marker)
{
    CSplitWebTable& intervals = m_allocator.Intervals();
    for (const CIRInstruction* other : block.Markers())
    {
        if (other == &marker || way >= other->GetSourceSlotCount() || !other->SourceSlots()[way].IsPresent())
            continue;
        const CLiveInterval* source = intervals.GetInterval(other->SourceSlots()[way].Register());
        if (!source || source->registerClass != INTERVAL_CLASS::MAIN || source->assigned < 0)
            continue;
        for (uint32_t row = 0; row < source->width; ++row)
        {
            const uint32_t number = static_cast<uint32_t>(source->assigned) + row;
            if (number < CRegisterAssigner::MASK_REGISTERS)
                Main().ExcludedMask().set(number);
        }
    }
}

ErrorCode CAllocationDriver::FindOtherMergesOnWay(CBasicBlock& block, uint32_t way, const CIRInstruction& marker, uint32_t number,
                                                  CArray<CIRInstruction*>& others)
{
    for (CIRInstruction* other : block.Markers())
    {
        if (other != &marker && way < other->GetSourceSlotCount() && other->SourceSlots()[way].IsRegister(number))
            TARN_TRY_ALLOC(others.Append(other));
    }
    return ErrorCode::Ok();
}

ErrorCode CAllocationDriver::KeepOtherMergesOnWay(std::span<CIRInstruction* const> others, uint32_t way,
                                                  const CLiveInterval& original, const CLiveInterval& version)
{
    // The use rewriter hands the new version to every merge that it reaches, but the value keeps its old place too: a merge
    // of another class, or one already settled, still reads it there. Only the merge being handled takes the new version.
    CDefUseChains& chains = m_allocator.Chains();
    bool isRestored = false;
    for (CIRInstruction* other : others)
    {
        SIROperand& source = other->SourceSlots()[way];
        if (!source.IsRegister(version.virtualRegister))
            continue;
        source.SetRegister(original.virtualRegister);
        TARN_TRY(chains.AddUse(original.virtualRegister, *other));
        const std::span<const SIROperand> sources = other->SourceSlots();
        if (std::none_of(sources.begin(), sources.end(),
                         [&](const SIROperand& read) { return read.IsRegister(version.virtualRegister); }))
            chains.RemoveUse(version.virtualRegister, *other);
        isRestored = true;
    }
    CUseRewriter* rewriter = m_allocator.Rewriter();
    if (!isRestored || !rewriter)
        return ErrorCode::Ok();
    TARN_TRY(rewriter->RecomputeIntervalRanges(original.virtualRegister));
    return rewriter->RecomputeIntervalRanges(version.virtualRegister);
}

ErrorCode CAllocationDriver::HandleMarker(CBasicBlock& block, CIRInstruction& marker)
{
    CSplitWebTable& intervals = m_allocator.Intervals();
    const std::span<SIROperand> sources = marker.SourceSlots();
    INTERVAL_CLASS markerClass = INTERVAL_CLASS::UNDEFINED;
    bool isUniform = true;
    for (const SIROperand& source : sources)
    {
        const CLiveInterval* interval = source.IsPresent() ? intervals.GetInterval(source.Register()) : nullptr;
        if (!interval)
            continue;
        const INTERVAL_CLASS own = interval->registerClass;
        if (markerClass == INTERVAL_CLASS::UNDEFINED)
            markerClass = own;
        else if (own != markerClass)
        {
            isUniform = false;
            markerClass = own == INTERVAL_CLASS::MEMORY || markerClass == INTERVAL_CLASS::MEMORY ? INTERVAL_CLASS::MEMORY
                                                                                                 : INTERVAL_CLASS::MAIN;
        }
    }
    CLiveInterval* merged = intervals.GetInterval(marker.DestinationSlots()[0].Register());
    TARN_REQUIRE(merged);
    if (markerClass == INTERVAL_CLASS::UNDEFINED || (isUniform && merged->registerClass == markerClass))
        return ErrorCode::Ok();
    for (uint32_t way = 0; way < sources.size(); ++way)
    {
        const CLiveInterval* interval = intervals.GetInterval(sources[way].Register());
        if (interval && interval->registerClass != markerClass)
            TARN_TRY(MoveSourceIntoClass(block, way, marker, markerClass));
    }
    merged->registerClass = markerClass;
    if (markerClass == INTERVAL_CLASS::MEMORY && !sources.empty())
    {
        // Values in memory that a merge joins share one slot, so that the merge moves nothing.
        const CLiveInterval* last = intervals.GetInterval(sources.back().Register());
        TARN_REQUIRE(last);
        merged->assigned = last->assigned;
        merged->state = INTERVAL_STATE::ACTIVE;
        for (const SIROperand& source : sources)
        {
            CLiveInterval* interval = intervals.GetInterval(source.Register());
            if (interval && interval->registerClass == INTERVAL_CLASS::MEMORY && interval->state != INTERVAL_STATE::UNHANDLED &&
                interval->assigned != last->assigned)
                MoveSlot(*interval, last->assigned, 0);
        }
    }
    return ErrorCode::Ok();
}

void CAllocationDriver::MoveSlot(CLiveInterval& interval, int32_t slot, uint32_t depth)
{
    interval.assigned = slot;
    // Merges that join memory values along a chain of merges all share the slot; the depth bounds a chain round a loop.
    const CIRInstruction* definition = m_allocator.Chains().GetDefinition(interval.virtualRegister);
    if (!definition || !IsPhiOpcode(definition->Opcode()) || depth > m_allocator.GetRegisterCount())
        return;
    for (const SIROperand& source : definition->SourceSlots())
    {
        CLiveInterval* joined = m_allocator.Intervals().GetInterval(source.Register());
        if (joined && joined != &interval && joined->registerClass == INTERVAL_CLASS::MEMORY && joined->assigned != slot)
            MoveSlot(*joined, slot, depth + 1);
    }
}

ErrorCode CAllocationDriver::SplitEdgeForMarker(CBasicBlock*& predecessor, CBasicBlock& block)
{
    if (predecessor->GetSuccessorCount() <= 1)
        return ErrorCode::Ok();
    // The new block goes right in front of the merge's block: only the predecessor may fall into it.
    const uint32_t index = m_graph.IndexOf(block);
    TARN_REQUIRE(index != CFlowGraph::NOT_FOUND && index > 0 && m_graph.GetBlock(index - 1) == predecessor);
    CBasicBlock* made = nullptr;
    TARN_TRY(m_graph.InsertBlockBetween(false, *predecessor, block, m_allocator.Chains(), &made, false, false));
    TARN_REQUIRE(made);
    // The new block's spare is its predecessor's; it has no positions of its own.
    CMainRegisterAssigner& main = Main();
    TARN_TRY(main.SetBlockWord(made->Id(), main.GetBlockWord(predecessor->Id())));
    TARN_TRY(m_allocator.SetBlockStart(made->Id(), UNNUMBERED));
    TARN_TRY(m_allocator.SetBlockEnd(made->Id(), UNNUMBERED));
    if (CUseRewriter* rewriter = m_allocator.Rewriter())
        TARN_TRY(rewriter->ResetForFunction());
    predecessor = made;
    return ErrorCode::Ok();
}

ErrorCode CAllocationDriver::CheckCycleSpare(const CBasicBlock& block, uint32_t way) const
{
    CSplitWebTable& intervals = m_allocator.Intervals();
    const CBasicBlock* predecessor = block.GetPredecessor(way);
    int32_t spare = Main().GetBlockWord(predecessor->Id());
    if (spare == CParallelCopy::NO_SPARE && predecessor->GetPredecessorCount() > 0)
        spare = Main().GetBlockWord(predecessor->GetPredecessor(0)->Id());
    if (spare == CParallelCopy::NO_SPARE)
        return ErrorCode::Ok();
    // The register moves of the way in, one register each.
    CArray<std::pair<int32_t, int32_t>> moves;
    for (const CIRInstruction* marker : block.Markers())
    {
        const CLiveInterval* merged = intervals.GetInterval(marker->DestinationSlots()[0].Register());
        if (marker->GetDestinationCount() == 0 || !merged || merged->registerClass != INTERVAL_CLASS::MAIN ||
            way >= marker->SourceSlots().size())
            continue;
        const CLiveInterval* source = intervals.GetInterval(marker->SourceSlots()[way].Register());
        if (!source || source->assigned == merged->assigned)
            continue;
        for (int32_t element = 0; element < merged->width; ++element)
            TARN_TRY_ALLOC(moves.Append({source->assigned + element, merged->assigned + element}));
    }
    // Moves whose destination nothing still reads go first; what stays is a cycle, which goes through the spare. The spare
    // may then hold nothing that any of the moves writes or reads.
    CArray<std::pair<int32_t, int32_t>> all;
    TARN_TRY_ALLOC(all.AppendRange(moves.Span()));
    for (bool removed = true; removed;)
    {
        removed = false;
        for (uint32_t index = 0; index < moves.Size(); ++index)
        {
            const int32_t destination = moves[index].second;
            const bool isRead =
                std::any_of(moves.begin(), moves.end(), [&](const auto& move) { return move.first == destination; });
            if (!isRead)
            {
                moves[index] = moves.Back();
                moves.Truncate(moves.Size() - 1);
                removed = true;
                break;
            }
        }
    }
    if (moves.IsEmpty())
        return ErrorCode::Ok();
    for (const auto& [from, to] : all)
    {
        if (from == spare || to == spare)
            return TARN_FAIL("the spare register of a copy cycle is one that the copies move");
    }
    return ErrorCode::Ok();
}

namespace
{

/// Whether the two are live at one position; strictly: at more than the position where one ends as the other begins.
bool RangesOverlap(const CLiveInterval& a, const CLiveInterval& b, bool isStrict = false)
{
    for (const SLiveRange* first = a.firstRange; first; first = first->next)
    {
        for (const SLiveRange* second = b.firstRange; second; second = second->next)
        {
            if (isStrict ? first->start < second->end && second->start < first->end
                         : first->start <= second->end && second->start <= first->end)
                return true;
        }
    }
    return false;
}

} // namespace

ErrorCode CAllocationDriver::CheckSlotsApart(std::span<CLiveInterval* const> memory) const
{
    CSplitWebTable& intervals = m_allocator.Intervals();
    const auto memorySize = static_cast<uint32_t>(memory.size());
    const uint32_t count = intervals.GetBaseCount() + intervals.GetAddedCount();
    // Values in memory that merges join share their slots on purpose; the components of that relation, by a root each.
    CArray<uint32_t> roots;
    TARN_TRY_ALLOC(roots.Resize(memorySize));
    for (uint32_t index = 0; index < roots.Size(); ++index)
        roots[index] = index;
    const auto find = [&](uint32_t index) {
        while (roots[index] != index)
            index = roots[index] = roots[roots[index]];
        return index;
    };
    // By register: its place in the list, or the list's size for a register not in memory. Where two intervals name one
    // register, the first holds, as a search of the list would find it.
    CArray<uint32_t> places;
    TARN_TRY_ALLOC(places.Assign(count, memorySize));
    for (uint32_t index = memorySize; index-- > 0;)
    {
        if (memory[index]->virtualRegister < count)
            places[memory[index]->virtualRegister] = index;
    }
    const auto indexOf = [&](uint32_t number) {
        if (number < count)
            return places[number];
        for (uint32_t index = 0; index < memorySize; ++index)
        {
            if (memory[index]->virtualRegister == number)
                return index;
        }
        return memorySize;
    };
    for (const CRefPtr<CBasicBlock>& block : m_graph.Blocks())
    {
        if (!block)
            continue;
        for (const CIRInstruction* marker : block->Markers())
        {
            const uint32_t merged = indexOf(marker->DestinationSlots()[0].Register());
            if (merged == memorySize)
                continue;
            for (const SIROperand& source : marker->SourceSlots())
            {
                const uint32_t joined = indexOf(source.Register());
                if (joined != memorySize)
                    roots[find(joined)] = find(merged);
            }
        }
    }
    // Two values of different components in one slot at the same time would overwrite each other. In the order of their
    // first slots, a value's slots can only meet those of the values that start within them.
    const auto slotsEnd = [](const CLiveInterval& interval) {
        return int64_t{interval.assigned} + std::max<int32_t>(interval.width, 1);
    };
    CArray<uint32_t> bySlot;
    TARN_TRY_ALLOC(bySlot.Resize(memorySize));
    for (uint32_t index = 0; index < bySlot.Size(); ++index)
        bySlot[index] = index;
    std::sort(bySlot.begin(), bySlot.end(), [&](uint32_t left, uint32_t right) {
        return memory[left]->assigned < memory[right]->assigned ||
               (memory[left]->assigned == memory[right]->assigned && left < right);
    });
    for (uint32_t at = 0; at < bySlot.Size(); ++at)
    {
        for (uint32_t later = at + 1; later < bySlot.Size() && memory[bySlot[later]]->assigned < slotsEnd(*memory[bySlot[at]]);
             ++later)
        {
            const uint32_t first = std::min(bySlot[at], bySlot[later]);
            const uint32_t second = std::max(bySlot[at], bySlot[later]);
            // Values that merges join share a slot and meet only where one ends as the other begins. Two that live on
            // together, such as a merge's source still read after the merge, would overwrite each other there.
            const bool isJoined = find(first) == find(second);
            if (RangesOverlap(*memory[first], *memory[second], isJoined))
                return TARN_FAIL("two values in memory share a slot while both live");
        }
    }
    return ErrorCode::Ok();
}

ErrorCode CAllocationDriver::CheckCopiesPlaceable(std::span<CLiveInterval* const> inMemory) const
{
    TARN_TRY(CheckSlotsApart(inMemory));
    CSplitWebTable& intervals = m_allocator.Intervals();
    const auto registerOf = [&](const SIROperand& operand) {
        const CLiveInterval* interval = intervals.GetInterval(operand.Register());
        return interval ? interval->assigned : CLiveInterval::NO_REGISTER;
    };
    for (const CRefPtr<CBasicBlock>& block : m_graph.Blocks())
    {
        if (!block || block->Markers().IsEmpty())
            continue;
        // A merge of values in memory moves nothing: every way in must have left the value in the merge's slot. A later
        // merge may have moved a slot that an earlier one had joined.
        for (const CIRInstruction* marker : block->Markers())
        {
            const CLiveInterval* merged = intervals.GetInterval(marker->DestinationSlots()[0].Register());
            if (!merged)
                continue;
            for (const SIROperand& source : marker->SourceSlots())
            {
                const CLiveInterval* joined = intervals.GetInterval(source.Register());
                const bool isInMemory = joined && joined->registerClass == INTERVAL_CLASS::MEMORY;
                if (merged->registerClass != INTERVAL_CLASS::MEMORY)
                {
                    // The copies into its registers would read the slot's number as a register.
                    if (isInMemory)
                        return TARN_FAIL("a merge into registers reads a value that a way left in memory");
                }
                else if (!isInMemory || joined->assigned != merged->assigned)
                    return TARN_FAIL("a merge of values in memory joins values of different slots");
                // A merge's copies are flag copies where it has no explicit destination and copies of general registers
                // where it has one, whichever file its value came to live in: a merge of flags put out into general
                // registers, or a merge of a flag put out that its ways bring back into the flag file, cannot be moved so.
                const bool copiesFlags = marker->GetDestinationCount() == 0;
                const bool livesInFlags = merged->registerClass == INTERVAL_CLASS::SECOND;
                if (merged->registerClass != INTERVAL_CLASS::MEMORY && copiesFlags != livesInFlags &&
                    registerOf(source) != merged->assigned)
                    return TARN_FAIL("a merge needs copies in the register file that its copies do not move");
            }
        }
        // Two merges into one register would leave it holding either value.
        std::bitset<CRegisterAssigner::MASK_REGISTERS> written;
        for (const CIRInstruction* marker : block->Markers())
        {
            const CLiveInterval* merged = intervals.GetInterval(marker->DestinationSlots()[0].Register());
            if (!merged || merged->registerClass != INTERVAL_CLASS::MAIN || marker->GetDestinationCount() == 0)
                continue;
            for (int32_t element = 0; element < merged->width; ++element)
            {
                const int32_t number = merged->assigned + element;
                if (number < 0 || number >= static_cast<int32_t>(written.size()) || written.test(number))
                    return TARN_FAIL("two merges of a block write one register");
                written.set(number);
            }
        }
        const uint32_t index = m_graph.IndexOf(*block);
        for (uint32_t way = 0; way < block->GetPredecessorCount(); ++way)
        {
            const CBasicBlock* predecessor = block->GetPredecessor(way);
            TARN_TRY(CheckCycleSpare(*block, way));
            // A merge of a value written regardless of the mask copies it so too; on a way that some lanes only take, the
            // copy would land on what the other lanes hold there. A block put on an edge runs for that edge's lanes.
            const bool isWayOfSomeLanes =
                predecessor->GetSuccessorCount() > 1 || m_allocator.MayRunForSomeLanesOnly(*predecessor);
            for (const CIRInstruction* marker : block->Markers())
            {
                const CLiveInterval* merged = intervals.GetInterval(marker->DestinationSlots()[0].Register());
                if (!isWayOfSomeLanes || !marker->IsNoMask() || !merged || merged->registerClass == INTERVAL_CLASS::MEMORY ||
                    way >= marker->SourceSlots().size())
                    continue;
                if (registerOf(marker->SourceSlots()[way]) != merged->assigned)
                    return TARN_FAIL("a merge copies for every lane on a way that some lanes only take");
            }
            if (predecessor->GetSuccessorCount() <= 1 || (index > 0 && m_graph.GetBlock(index - 1) == predecessor))
                continue;
            // Copies on this way would run on the predecessor's other ways as well.
            for (const CIRInstruction* marker : block->Markers())
            {
                const CLiveInterval* merged = intervals.GetInterval(marker->DestinationSlots()[0].Register());
                if (!merged || merged->registerClass == INTERVAL_CLASS::MEMORY || way >= marker->SourceSlots().size())
                    continue;
                if (registerOf(marker->SourceSlots()[way]) != merged->assigned)
                    return TARN_FAIL("a merge needs copies on an edge that cannot take a block of its own");
            }
        }
    }
    return ErrorCode::Ok();
}

ErrorCode CAllocationDriver::ResolveCopies()
{
    CMainRegisterAssigner& main = Main();
    CArray<int32_t> spares;
    TARN_TRY_ALLOC(spares.Resize(main.GetBlockWordCount()));
    for (uint32_t id = 0; id < spares.Size(); ++id)
        spares[id] = main.GetBlockWord(id);
    const SBlockCopySetup setup = {.graph = m_graph,
                                   .registerLimit = std::max(m_allocator.GetBudget(), m_allocator.GetSecondLimit()),
                                   .spares = spares.Span(),
                                   .splitter = this};
    TARN_TRY(ResolveBlockCopies(setup, BLOCK_COPY_PASS::REGISTERS));
    return ResolveBlockCopies(setup, BLOCK_COPY_PASS::FLAGS);
}

} // namespace TARN
