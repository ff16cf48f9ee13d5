/*
 * Walks the function once, front to back, and gives live intervals a physical register through one
 * assigner per interval class. The caller creates the driver, lets it bind the declared registers,
 * then runs the walk, which steps through the blocks and hands each instruction's sources and then
 * its definitions to the assigners. The steps share a position that must advance exactly as the
 * intervals were numbered, a cursor into the list of intervals in order of definition, and a
 * per-instruction set of intervals waiting to be released. Errors come back as a status, whereas a
 * lack of registers is only noted in a flag, which ends the walk early unless this is the final
 * attempt.
 */
#include "regalloc/pressure/allocation_driver.h"

#include "ir/kinds/markers/register_marker_instruction.h"
#include "ir/opcode_groups.h"

#include <algorithm>
#include <bit>

namespace TARN
{

namespace
{

// The walk compares this answer with the current instruction to tell whether the interval under
// the definition cursor is due.
const CIRInstruction* DefinitionOf(const CDefUseChains& chains, const CLiveInterval& interval)
{
    return chains.GetDefinition(interval.virtualRegister);
}

/// The first set bit at or after `from`, or the size of the set: a word of bits at a time.
template <size_t SIZE>
uint32_t NextSetBit(const std::bitset<SIZE>& bits, uint32_t from)
{
    // The loop visits whole words only, so the bits of an incomplete last word would never be
    // found.
    static_assert(SIZE % 64 == 0);
    // `to_ullong` throws when a higher bit is set, so the shifted set is cut down to its low 64
    // bits first.
    static const std::bitset<SIZE> s_lowWord(UINT64_MAX);
    for (uint32_t word = from / 64; word < SIZE / 64; ++word)
    {
        uint64_t set = ((bits >> (64 * word)) & s_lowWord).to_ullong();
        // Only the first word can hold bits below `from`. With `from` at 70 the search starts in
        // word 1, and the shift by 6 clears bits 64 to 69.
        if (word == from / 64)
            set &= UINT64_MAX << (from % 64);
        if (set != 0)
            return 64 * word + static_cast<uint32_t>(std::countr_zero(set));
    }
    // Also the answer when `from` equals SIZE, since the loop then has no word to look at; callers
    // use it as their end condition.
    return SIZE;
}

} // namespace

// Moves the accesses collected for one step into `records` under the step's number. A failed
// append leaves `m_isOk` false and stops further appends, so HandleInstruction needs to test it
// only once, after the whole report.
void CAllocationDriver::CAccessOrderVisitor::EndAccessGroup()
{
    for (const CAccessSet* set : {&m_reads, &m_writes, &m_flagReads, &m_flagWrites})
    {
        for (uint32_t index = 0; index < set->Size(); ++index)
            m_isOk = m_isOk && records.Append({(*set)[index], groupCount});
    }
    // The number rises even for a step without accesses, so comparing two group numbers compares
    // the order of their steps.
    ++groupCount;
    ClearAccesses();
}

// Construction and the steps that can fail are kept apart: the constructor only wires references,
// and Initialize does the allocations.
ErrorCode CAllocationDriver::Create(CPressureDrivenAllocator& allocator, CFlowGraph& graph, const SDriverSettings& settings,
                                    CRefPtr<CAllocationDriver>& driver)
{
    driver = MakeRef<CAllocationDriver>(allocator, graph, settings);
    TARN_TRY_ALLOC(driver);
    const ErrorCode status = driver->Initialize();
    // A driver that is only partly set up is dropped, so the caller gets either a complete one or
    // none.
    if (!status.Succeeded())
        driver.Reset();
    return status;
}

// The services point into the driver itself, at `m_cursor` and `this`, so they hold only while the
// object stays where it is. The allocator and the graph are kept by reference and must outlive it.
// `emitContext` is filled in later, because creating it can fail.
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

// Completes the services before any assigner receives them, then builds the assigners and the
// scratch space that they work with.
ErrorCode CAllocationDriver::Initialize()
{
    const CLiveInterval* header = m_allocator.HeaderInterval();
    // A function without a header interval passes register 0 as its header register.
    m_emitContext = MakeOwned<CEmitContext>(SEmitSetup{.platform = m_allocator.Platform(),
                                                       .map = m_allocator.Map(),
                                                       .chains = m_allocator.Chains(),
                                                       .simdWidth = m_allocator.GetSimdWidth(),
                                                       .headerRegister = header ? header->virtualRegister : 0});
    TARN_TRY_ALLOC(m_emitContext);
    m_services.emitContext = m_emitContext.Get();

    // The assigners are created in the order memory, main, second, because each names the one
    // before it as `next`: second leads to main, and main to memory. The array is indexed by
    // class, so Assigner() can look one up directly.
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
    // Main and second placements use the same scratch, so it is sized for the larger of the two: a
    // budget of 100 and a second limit of 8 give 100 proposals.
    const uint32_t proposals = std::max(m_allocator.GetBudget(), m_allocator.GetSecondLimit());
    return CPlacementScratch::Create(m_services, m_allocator.GetRegisterCount(), proposals, m_scratch);
}

// Hands out the block's end position and stores the following one in its place, so that repeated
// calls for the same block give rising, distinct positions.
SPositionPair CAllocationDriver::TakeNextEndPosition(const CBasicBlock& block)
{
    CPressureIntervalClient& client = m_allocator.Client();
    uint32_t id = block.Id();
    // A block put on an edge has no positions of its own; it counts as the end of the block that it leaves.
    if (client.GetBlockStart(id) == UNNUMBERED && client.GetBlockEnd(id) == UNNUMBERED && block.GetPredecessorCount() > 0)
        id = block.GetPredecessor(0)->Id();
    // Read through `id`, which may by now name the predecessor; a block on an edge and the block
    // it leaves therefore draw from one sequence.
    const SPositionPair end = client.GetBlockEnd(id);
    // An end of {40, 2} is returned as it is and {40, 3} is stored. Once the sub-position has
    // reached its maximum, the step carries into the next position, {41, 0}.
    const SPositionPair next =
        end.subPosition == UINT32_MAX ? SPositionPair{end.position + 1, 0} : SPositionPair{end.position, end.subPosition + 1};
    // The arrays hold the block already, so storing into them takes no memory.
    static_cast<void>(client.SetBlockEnd(id, next));
    return end;
}

// Treats the declarations in two ways: one with a binding gets its register number at once, while
// one that may stay unbound is replaced by a marker instruction and left to the walk. It has to
// run before AllocateFunction, which skips the declarations removed here.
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
                // CheckSources looks for a register only for intervals in the UNHANDLED state, so
                // a bound value keeps the number given here.
                interval->state = INTERVAL_STATE::ACTIVE;
                continue;
            }
            // A value that may stay unbound is an ordinary value, defined without code at the entry.
            CBasicBlock& entry = *m_graph.GetEntry();
            CRefPtr<CIRRegisterMarkerInstruction> marker;
            TARN_TRY(CreateRegisterMarkerInstruction(marker, entry.Pool(), IR_OPCODE::UNDEF,
                                                     declaration->Destination(0).RegisterCount()));
            marker->SetDestinationOperand(0, declaration->Destination(0));
            marker->SetNoMask(declaration->IsNoMask());
            // The origin is taken before the marker goes in, while the first instruction is still
            // the block's own. An empty entry block leaves the marker without one.
            if (const CIRInstruction* first = entry.GetFirstInstruction())
                marker->SetOrigin(first->Origin());
            // The declaration leaves the chains before it is marked removed, and the marker takes
            // its place as the definition further down.
            TARN_TRY(declaration->RemoveFromDefUse(chains));
            declaration->MarkRemoved();
            TARN_TRY(entry.InsertInstructionBefore(entry.begin(), std::move(marker)));
            // This has to follow the insertion: the marker was moved into the block, and it is
            // found again as the block's first instruction.
            TARN_TRY(chains.SetDefinition(number, entry.GetFirstInstruction()));
        }
    }
    if (!m_allocator.TopPlacedIntervals().IsEmpty())
        PlaceTopIntervals();
    return ErrorCode::Ok();
}

// Counts down from the budget: an interval's first register is the budget less its width and less
// the base. With a budget of 128 and a base of 2, a value of width 4 starts at 122; it stays there
// for FIRST_PAIR, which wants an even start, and moves down to 121 for SECOND_PAIR, which wants an
// odd one.
void CAllocationDriver::PlaceTopIntervals()
{
    CRegisterAssigner& main = Main();
    // Signed and wide, so that a value too large for the space gives a negative start, which is
    // tested below, instead of wrapping around.
    const int64_t top = m_allocator.GetBudget();
    int64_t base = 0;
    for (CLiveInterval* interval : m_allocator.TopPlacedIntervals())
    {
        // An interval of order 1 is not placed here. Its width becomes the base for the intervals
        // after it in the list, which keeps that much room free at the very top.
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
        // There is no room below the budget, so the interval keeps its state and gets no register
        // here.
        if (first < 0)
            continue;
        interval->assigned = static_cast<int32_t>(first);
        interval->state = INTERVAL_STATE::ACTIVE;
        // A value that is never live keeps its number but has no range to enter in the busy lists.
        if (!interval->HasRange())
            continue;
        for (uint32_t index = 0; index < interval->width; ++index)
        {
            // A register for which the main assigner keeps no busy list is passed over; the
            // value's other registers are still entered.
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

// Entry numbers are chosen by the callers: definitions count up from 0, and sources start after
// the destination slots, so with 2 destination slots source 0 is entry 2. The limit check keeps
// the index inside both the bit set and the array.
void CAllocationDriver::AddPending(uint32_t entry, uint32_t number)
{
    if (entry >= PENDING_LIMIT)
        return;
    m_pending.set(entry);
    m_pendingRegisters[entry] = number;
}

// Looks only at the intervals that the current instruction touches, not at every active one. The
// result counts just the intervals that this call finished; entries dropped because they were
// already done do not make it true.
bool CAllocationDriver::ReleaseEnded(SPositionPair position)
{
    bool released = false;
    for (uint32_t entry = NextSetBit(m_pending, 0); entry < PENDING_LIMIT; entry = NextSetBit(m_pending, entry + 1))
    {
        CLiveInterval* interval = m_allocator.Intervals().GetInterval(m_pendingRegisters[entry]);
        // Nothing is left to release for these, so the entry goes and later calls for the same
        // instruction do not look at it again.
        if (!interval || interval->registerClass == INTERVAL_CLASS::UNDEFINED || interval->state == INTERVAL_STATE::DONE)
        {
            m_pending.reset(entry);
            continue;
        }
        // The entry stays pending, because the interval may be active when a later call asks about
        // a later position.
        if (interval->state != INTERVAL_STATE::ACTIVE)
            continue;
        Assigner(interval->registerClass).ExpireInterval(*interval, position);
        if (interval->state == INTERVAL_STATE::DONE)
        {
            // Clearing the bit does not disturb the loop, which searches on from the next entry.
            m_pending.reset(entry);
            released = true;
        }
    }
    return released;
}

// Takes the run of intervals at the cursor that this declaration defines. It relies on the list
// having them in the order in which the declarations are visited, since the loop ends at the first
// interval with another definition.
ErrorCode CAllocationDriver::AssignDeclared(const CIRInstruction& declaration)
{
    m_pending.reset();
    const CDefUseChains& chains = m_allocator.Chains();
    while (m_definitionCursor && DefinitionOf(chains, *m_definitionCursor) == &declaration)
    {
        CLiveInterval& interval = *m_definitionCursor;
        // Values in memory and values without a class need no register here, but the cursor must
        // still move past them.
        if (interval.registerClass != INTERVAL_CLASS::UNDEFINED && interval.registerClass != INTERVAL_CLASS::MEMORY)
        {
            bool assigned = false;
            // A value without a register is not an error: it is noted in `m_doesNotFit`, and the
            // walk decides whether to stop.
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
        // Left alone are registers that already have a class, those never live, and those with a
        // definition, which get their register where they are defined.
        if (interval.registerClass != INTERVAL_CLASS::UNDEFINED || !interval.HasRange() ||
            m_allocator.Chains().GetDefinition(number))
            continue;
        interval.registerClass = INTERVAL_CLASS::MAIN;
        interval.width = std::max<uint8_t>(interval.width, 1);
        // The virtual number is used as the physical one, so a value read from register 3 stays in
        // register 3.
        main.CommitRegister(interval, static_cast<int32_t>(number));
    }
}

// Resets the state of the walk first. Payload registers are taken before anything else, so that no
// later value can be placed on one that is still to be read; the declarations follow, and then the
// blocks. On an error `doesNotFit` is not written.
ErrorCode CAllocationDriver::AllocateFunction(bool& doesNotFit)
{
    m_doesNotFit = false;
    BindPayloadRegisters();
    // The cursor only moves forward, so the walk has to meet the definitions in the order of this
    // list.
    m_definitionCursor = m_allocator.Client().GetFirstDefined();
    m_earlyWrites.Clear();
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
    // Null entries are passed over; only a failed append counts as an allocation error.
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

// The order matters: intervals that end at the block's start give up their registers first, then
// the merges at the entry are placed, then the intervals leaving a lifetime hole come back, and
// only then are the instructions walked.
ErrorCode CAllocationDriver::HandleBlock(CBasicBlock& block)
{
    const uint32_t id = block.Id();
    const SPositionPair start = m_allocator.Client().GetBlockStart(id);
    for (const CRefPtr<CRegisterAssigner>& assigner : m_assigners)
        assigner->ExpireActiveAtBlockStart(id);

    if (!block.Markers().IsEmpty())
    {
        // The loop runs over a copy, so it stays valid even if handling a marker changes the
        // block's own list.
        CArray<CIRInstruction*> markers;
        for (CIRInstruction* marker : block.Markers())
            TARN_TRY_ALLOC(markers.Append(marker));
        for (CIRInstruction* marker : markers)
            TARN_TRY(HandleMarker(block, *marker));
        for (const CRefPtr<CRegisterAssigner>& assigner : m_assigners)
        {
            // Merges in memory take no register, so only the main and second assigners place
            // markers.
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

    // HandleInstruction advances before it uses the position, so with a block start of {10, 0} the
    // first instruction is handled at {11, 0}.
    m_position = start;
    for (CIRPosition node = block.begin(); node != block.end();)
    {
        // Taken before the instruction is handled, so code inserted next to it is not walked as
        // well.
        const CIRPosition next = node.Next();
        // Merges were dealt with at the block's start. Neither they nor removed instructions
        // advance the position, which keeps it in step with the numbering.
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

// Makes sure that every register source sits in a register of the right class before the
// definitions are placed, and enters it as pending so that its register can be freed if this is
// its last read. Counted sources belong to the main class, the rest to the second.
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
            // A separate position is passed, so the caller's `node` still names the instruction
            // after the reload.
            CIRPosition at = node;
            TARN_TRY(Assigner(expected).ReloadAt(at, *interval, reloaded, m_position, m_cursor.previousPosition));
            TARN_REQUIRE(reloaded);
            interval = reloaded;
        }
        else if (interval->state == INTERVAL_STATE::UNHANDLED)
        {
            bool assigned = false;
            // Reached for a value that is read before any definition has given it a register, so
            // it takes one at this read. Unlike a definition that does not fit, a failure here is
            // reported as an error.
            TARN_TRY(Assigner(expected).AssignInterval(m_scratch.Get(), *interval, false, assigned, &instruction));
            if (!assigned)
                return TARN_FAIL("a source that nothing defined found no register");
        }
        // The sign has to be tested first: -1 cast to unsigned and added to a width of 4 wraps to
        // 3 and would pass the second test. That one rejects a value of width 4 at register 126 of
        // 128, since it would end at 130.
        if (interval->assigned < 0 ||
            static_cast<uint32_t>(interval->assigned) + interval->width > Assigner(expected).GetRegisterCount())
            return TARN_FAIL("a source lies beyond the registers of its class");
        AddPending(destinations + index, interval->virtualRegister);
    }
    return ErrorCode::Ok();
}

// Works on the sources' assigned registers, so CheckSources must have run. The marks stay in the
// assigner's forbidden set until AssignDefinition clears them.
ErrorCode CAllocationDriver::MarkForbiddenByAccessOrder(const CIRInstruction& instruction, const CLiveInterval& interval,
                                                        const CAccessOrderVisitor& visitor)
{
    // The slot count stands for "not found"; the requirement below fails if the instruction does
    // not write the interval at all.
    uint32_t slot = instruction.GetDestinationSlotCount();
    for (uint32_t index = 0; index < instruction.GetDestinationSlotCount(); ++index)
    {
        if (instruction.Destination(index).IsRegister(interval.virtualRegister))
            slot = index;
    }
    TARN_REQUIRE(slot < instruction.GetDestinationSlotCount());
    // Slots after the counted destinations are the extra ones, matched below with the extra
    // sources: a main register and a second one cannot collide, even under the same number.
    const bool isExtra = slot >= instruction.GetDestinationCount();
    CBitVector& forbidden = Assigner(interval.registerClass).Forbidden();
    // A register written in one step must not be one that a later step still reads.
    for (const CAccessOrderVisitor::SRecord& write : visitor.records)
    {
        if (!write.access.isDestination || !write.access.isWrite || write.access.operand != slot)
            continue;
        for (const CAccessOrderVisitor::SRecord& read : visitor.records)
        {
            // A read in the same step or an earlier one has happened by the time of the write, so
            // sharing its register does no harm.
            if (read.access.isDestination || read.group <= write.group)
                continue;
            const bool readsExtra = read.access.operand >= instruction.GetCountedSourceCount();
            if (readsExtra != isExtra)
                continue;
            const CLiveInterval* source = m_allocator.Intervals().GetInterval(instruction.Source(read.access.operand).Register());
            if (!source || source->assigned < 0)
                continue;
            const uint32_t number = static_cast<uint32_t>(source->assigned) + read.access.part;
            // What is forbidden is a start, so the written part is subtracted. If a later step
            // reads part 1 of a source at 10, that is register 11: writing part 0 forbids start
            // 11, and writing part 2 forbids start 9. A part larger than the register number would
            // need a negative start, and a start past the set cannot be chosen, so neither is
            // marked.
            if (number >= write.access.part)
                TARN_TRY_ALLOC(number - write.access.part >= forbidden.Size() || forbidden.Set(number - write.access.part));
        }
    }
    return ErrorCode::Ok();
}

// For a source of width 4 at register 10 this marks 11, 12 and 13 and leaves 10 open, so that the
// value can take the source's place exactly. The result is true once a source of equal width is
// found, even at width 1, where nothing is marked.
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

ErrorCode CAllocationDriver::AssignDefinition(CLiveInterval& interval, CIRInstruction& instruction, CIRPosition node,
                                              const CAccessOrderVisitor* visitor, uint32_t& defined)
{
    // The interval's own start is the point that counts: whatever has ended by then can pass its
    // register on to this value.
    const SPositionPair at = interval.HasRange() ? interval.firstRange->start : m_position;
    static_cast<void>(ReleaseEnded(at));
    CRegisterAssigner& assigner = Assigner(interval.registerClass);
    bool usesForbidden = false;
    if (visitor)
    {
        TARN_TRY(MarkForbiddenByAccessOrder(instruction, interval, *visitor));
        usesForbidden = true;
    }
    // The call stands first in the `||`, so the overlaps are marked even when the access order has
    // already set the flag.
    if (instruction.GetDestinationCount() > 1 && instruction.IsPlainCopy() && interval.registerClass == INTERVAL_CLASS::MAIN)
        usesForbidden = MarkPartialOverlaps(instruction, interval) || usesForbidden;
    bool spilled = false;
    const ErrorCode status =
        assigner.AssignDefinition(interval, node, m_scratch.Get(), m_settings.isFinalAttempt, spilled, &instruction, at);
    // The set belongs to the assigner and is shared by all its placements. It is cleared before
    // the status is looked at, so that neither an error nor the next definition leaves old marks
    // behind.
    if (usesForbidden)
        assigner.Forbidden().ClearAll();
    TARN_TRY(status);
    // Only a spill from the main class means that the program does not fit; one from the second
    // class lets the walk go on.
    if (interval.registerClass == INTERVAL_CLASS::MAIN && spilled)
        m_doesNotFit = true;
    if (IsStopped(m_doesNotFit))
        return ErrorCode::Ok();
    AddPending(defined++, interval.virtualRegister);
    // A definition given with its flag fixes its register for the main registers' affinity choice.
    if (interval.definitionFlag != 0)
        Main().MarkFixed(interval.assigned);
    return ErrorCode::Ok();
}

ErrorCode CAllocationDriver::AssignEarlyWrites(CIRInstruction& instruction, CIRPosition node, const CAccessOrderVisitor* visitor,
                                               uint32_t& defined)
{
    const CDefUseChains& chains = m_allocator.Chains();
    for (uint32_t index = 0; index < instruction.GetDestinationSlotCount(); ++index)
    {
        const SIROperand& destination = instruction.Destination(index);
        if (!destination.IsPresent() || destination.IsImmediate())
            continue;
        CLiveInterval* interval = m_allocator.Intervals().GetInterval(destination.Register());
        // What remains is a value without a register whose range has begun by this position,
        // although the chains name another instruction as its definition.
        if (!interval || !IsAnyOf(interval->registerClass, INTERVAL_CLASS::MAIN, INTERVAL_CLASS::SECOND) ||
            interval->state != INTERVAL_STATE::UNHANDLED || !interval->HasRange() || m_position < interval->firstRange->start ||
            DefinitionOf(chains, *interval) == &instruction)
            continue;
        // Remembered so that AssignDefinitions does not place the value a second time when the
        // cursor reaches its named definition.
        TARN_TRY_ALLOC(m_earlyWrites.Append(interval->virtualRegister));
        TARN_TRY(AssignDefinition(*interval, instruction, node, visitor, defined));
        if (IsStopped(m_doesNotFit))
            return ErrorCode::Ok();
    }
    return ErrorCode::Ok();
}

// Places the early writes first and then the intervals at the cursor that belong to this
// instruction. `defined` runs through both, so that their pending entries do not overwrite each
// other.
ErrorCode CAllocationDriver::AssignDefinitions(CIRInstruction& instruction, CIRPosition node, const CAccessOrderVisitor* visitor)
{
    const CDefUseChains& chains = m_allocator.Chains();
    uint32_t defined = 0;
    TARN_TRY(AssignEarlyWrites(instruction, node, visitor, defined));
    if (IsStopped(m_doesNotFit))
        return ErrorCode::Ok();
    while (m_definitionCursor && DefinitionOf(chains, *m_definitionCursor) == &instruction)
    {
        CLiveInterval& interval = *m_definitionCursor;
        // Moved on before the interval is handled, so that none of the ways out of this pass
        // leaves the cursor on an interval already seen.
        m_definitionCursor = interval.nextDefined;
        if (interval.registerClass != INTERVAL_CLASS::MAIN && interval.registerClass != INTERVAL_CLASS::SECOND)
            continue;
        // A value that an earlier writer gave its register keeps it.
        if (const auto early = std::ranges::find(m_earlyWrites, interval.virtualRegister); early != m_earlyWrites.end())
        {
            *early = m_earlyWrites.Back();
            static_cast<void>(m_earlyWrites.PopBack());
            continue;
        }
        TARN_TRY(AssignDefinition(interval, instruction, node, visitor, defined));
        if (IsStopped(m_doesNotFit))
            return ErrorCode::Ok();
    }
    // A result that is never read ends within this position; it gives its register back here,
    // before the next instruction clears the pending set.
    static_cast<void>(ReleaseEnded({m_position.position, UINT32_MAX}));
    return ErrorCode::Ok();
}

// Sources come before definitions, because the marks for the access order need the sources'
// registers and a reload has to stand before the instruction.
ErrorCode CAllocationDriver::HandleInstruction(CBasicBlock& block, CIRPosition node)
{
    static_cast<void>(block);
    CIRInstruction& instruction = *node;
    m_position = {m_position.position + 1, 0};
    CRegisterAssigner& main = Main();
    // The comparison is strict, so the last position of the window still counts. When the demand
    // is moderate the end is the highest position there is, and the window never closes.
    if (main.IsRoundRobin() && main.GetRoundRobinUntil() < m_position)
        main.SetRoundRobin(false);
    m_cursor.currentNode = node;
    // The last point of the instruction before, which is where a reload for this one is placed in
    // the numbering. The position has just been raised, so the subtraction cannot wrap.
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
    // So far only sources are pending. If none of them ends around this instruction, no
    // destination can take over a source's register and the order of the steps does not matter, so
    // the report is asked for only after a release.
    if (instruction.HasRegisterAccessReport() && releaseAround())
    {
        visitor = MakeOwned<CAccessOrderVisitor>(instruction);
        TARN_TRY_ALLOC(visitor);
        instruction.ReportRegisterAccesses(*visitor);
        TARN_TRY_ALLOC(visitor->IsOk());
    }
    TARN_TRY(AssignDefinitions(instruction, node, visitor.Get()));

    // The window opens after the message's own results have been placed, so it affects only the
    // values that follow.
    if (instruction.IsMessage() || instruction.IsSamplerMessage() || instruction.IsResourceAccess())
    {
        // Values placed soon after a message are spread over the file, so that they do not wait for its registers.
        main.SetRoundRobin(true);
        const SPositionPair end = {m_position.position + MESSAGE_WINDOW_LENGTH, m_position.subPosition};
        // The window is only ever extended. A message at position 20 keeps it open through 35, and
        // another at 24 moves the end to 39; an end that is already later stays.
        if (main.GetRoundRobinUntil() < end)
            main.SetRoundRobinUntil(end);
    }
    return ErrorCode::Ok();
}

// A spare register is reserved only if some successor has more than one predecessor, since merges
// that need copies at the end of this block occur only there.
ErrorCode CAllocationDriver::HandleBlockEnd(CBasicBlock& block)
{
    bool needsSpare = false;
    for (uint32_t index = 0; index < block.GetSuccessorCount(); ++index)
        needsSpare = needsSpare || block.GetSuccessor(index)->GetPredecessorCount() > 1;
    if (!needsSpare)
        return ErrorCode::Ok();
    CMainRegisterAssigner& main = Main();
    // The history is brought up to date before the reservation, while the registers are still as
    // the block's instructions left them.
    TARN_TRY(main.RecordInactiveInHistory(block.Id()));
    // A spare register for the copies that the merges of the next block put here, to break a cycle with.
    bool spilled = false;
    TARN_TRY(main.ReserveBlockEndRegisters(m_allocator.Map().GetRowCount(), block, m_settings.isFinalAttempt, spilled));
    m_doesNotFit = m_doesNotFit || spilled;
    return ErrorCode::Ok();
}

} // namespace TARN
