/*
 * Prepares a register allocation run over intervals found by register number, then either makes
 * its result final or undoes it. Setup builds the interval table and the objects that work on it,
 * and a keep-alive use at the end of the exit block holds the payload header live. When placement
 * is finished, a snapshot maps each register number to its placed register; one walk can check all
 * operands against it, and another rewrites the program with it. Rollback takes the other way: it
 * turns the inserted transfers, spills and reloads back into plain copies and renumbers wide added
 * values. The two ends exclude each other, since Rollback refuses to start once write-back has
 * begun.
 */
#include "regalloc/pressure/pressure_driven_allocator.h"

#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "ir/kinds/markers/subroutine_marker_instruction.h"
#include "ir/opcode_groups.h"
#include "support/containers/bit_vector.h"

#include <algorithm>

namespace TARN
{

// The constructor only stores its arguments; everything that can fail happens in Initialize. If
// that fails, the reference is reset, so the caller ends up with either a fully initialized
// allocator or an empty reference beside the error.
ErrorCode CPressureDrivenAllocator::Create(CAnalysisProgram& program, CRegisterMap& map, CDefUseChains& chains,
                                           const PLATFORM_STR& platform, uint32_t simdWidth, uint32_t budget,
                                           uint32_t secondLimit, bool isWide, CRefPtr<CPressureDrivenAllocator>& allocator)
{
    allocator = MakeRef<CPressureDrivenAllocator>(program, map, chains, platform, simdWidth, budget, secondLimit, isWide);
    TARN_TRY_ALLOC(allocator);
    const ErrorCode status = allocator->Initialize();
    if (!status.Succeeded())
        allocator.Reset();
    return status;
}

CPressureDrivenAllocator::CPressureDrivenAllocator(CAnalysisProgram& program, CRegisterMap& map, CDefUseChains& chains,
                                                   const PLATFORM_STR& platform, uint32_t simdWidth, uint32_t budget,
                                                   uint32_t secondLimit, bool isWide)
    : m_program(program), m_map(map), m_chains(chains), m_platform(platform), m_simdWidth(simdWidth), m_budget(budget),
      m_secondLimit(secondLimit), m_isWide(isWide)
{
}

CPressureDrivenAllocator::~CPressureDrivenAllocator()
{
    m_topPlaced.Clear();
}

ErrorCode CPressureDrivenAllocator::Initialize()
{
    // This count is a snapshot of the numbers in use before the run. Registers that the map adds
    // later get numbers from here upwards, which is how SeparateWideVersions tells the run's own
    // values from the program's.
    m_registerCount = m_map.GetBase() + m_map.GetAddedRegisterCount();
    TARN_TRY(CSplitWebTable::Create(m_registerCount, m_intervals));
    m_client = MakeOwned<CPressureIntervalClient>(*m_intervals, m_chains, m_isWide);
    m_affinity = MakeRef<CMoveAffinityGraph>(*m_intervals, m_topPlaced);
    // Both allocations are tested together, before the first dereference of the client on the next
    // line. The web comes last because it takes the client, which in turn takes the interval
    // table.
    TARN_TRY_ALLOC(m_client && m_affinity);
    m_client->SetAffinityGraph(m_affinity.Get());
    return CSplitWeb::Create(m_registerCount, *m_client, m_web);
}

// Appends a KEEP_ALIVE of one register, 8 channels wide, that reads the header at the very end of
// the exit block, so the header's value stays live to the end of the graph. It needs the interval
// table from Initialize.
ErrorCode CPressureDrivenAllocator::AddFinalHeaderUse(CFlowGraph& graph)
{
    CBasicBlock* exit = graph.GetExit();
    TARN_REQUIRE(exit);
    // The thread header of the payload, which every scratch message takes as its header; without its declaration, the first
    // payload register when it has a number already (asking for it unnumbered would number it), else register 0.
    uint32_t header = m_map.IsCachedRegister1Numbered() ? m_map.GetFirstPayloadRegisterOrAlias() : 0;
    // The interval table was made for m_registerCount registers, so a number at or beyond that
    // count falls back to register 0.
    if (header >= m_registerCount)
        header = 0;
    if (const CDeclarationList* declarations = m_map.Declarations())
    {
        for (const CRefPtr<CIRPayloadDeclarationInstruction>& declaration : *declarations)
        {
            // The first declaration with this usage wins and replaces the fallback chosen above,
            // whatever that was.
            if (declaration && declaration->Item().usage == PAYLOAD_USAGE::THREAD_HEADER)
            {
                header = declaration->Destination(0).Register();
                break;
            }
        }
    }
    CIRDataMovementRef use;
    TARN_TRY(CreateDataMovementInstruction(use, exit->Pool(), IR_OPCODE::KEEP_ALIVE, m_platform, 8, 1));
    use->Source(0).SetRegister(header);
    // The origin is read before the append, while the last instruction is still one of the
    // program's own. An empty exit block leaves the new use without a copied origin.
    if (const CIRInstruction* last = exit->GetLastInstruction())
        use->SetOrigin(last->Origin());
    TARN_TRY(exit->AppendInstruction(std::move(use)));
    m_headerInterval = m_intervals->GetInterval(header);
    m_finalUseAdded = true;
    MarkFirstPayloadValues();
    return ErrorCode::Ok();
}

// Flags the intervals whose values arrive in the first payload register: the header found by
// AddFinalHeaderUse, even when no declaration names it, and each declared value whose usage the
// map counts as first payload. Registers without an interval are passed over.
void CPressureDrivenAllocator::MarkFirstPayloadValues()
{
    // The register map's own numbers are the bound registers of the payload by now, not the values that the program names:
    // its declarations say which values those are.
    if (m_headerInterval)
        m_headerInterval->holdsFirstPayload = true;
    const CDeclarationList* declarations = m_map.Declarations();
    if (!declarations)
        return;
    for (const CRefPtr<CIRPayloadDeclarationInstruction>& declaration : *declarations)
    {
        if (!declaration || !m_map.IsFirstPayloadUsage(declaration->Item().usage))
            continue;
        if (CLiveInterval* interval = m_intervals->GetInterval(declaration->Destination(0).Register()))
            interval->holdsFirstPayload = true;
    }
}

// Undoes AddFinalHeaderUse. It looks only at the last instruction of the exit block, where the use
// was appended, and leaves the block alone if another opcode stands there or if no use was ever
// added.
void CPressureDrivenAllocator::RemoveFinalHeaderUse(CFlowGraph& graph)
{
    CBasicBlock* exit = graph.GetExit();
    if (!m_finalUseAdded || !exit)
        return;
    if (const CIRInstruction* last = exit->GetLastInstruction(); last && last->Opcode() == IR_OPCODE::KEEP_ALIVE)
        exit->RemoveInstruction(exit->end().Previous());
}

// Copies each interval's assignment into a flat array indexed by register number, so that the
// later walks need not go through the intervals for every operand. Numbers without an interval get
// NO_REGISTER. When a list is passed, the placed intervals of the memory class are also collected
// in it; pass null to skip that.
ErrorCode CPressureDrivenAllocator::TakePlacedRegisters(CArray<CLiveInterval*>* inMemory)
{
    const uint32_t count = m_intervals->GetBaseCount() + m_intervals->GetAddedCount();
    TARN_TRY_ALLOC(m_placedRegisters.Resize(count));
    for (uint32_t number = 0; number < count; ++number)
    {
        CLiveInterval* interval = m_intervals->GetInterval(number);
        m_placedRegisters[number] = interval ? interval->assigned : CLiveInterval::NO_REGISTER;
        if (inMemory && interval && interval->registerClass == INTERVAL_CLASS::MEMORY && interval->assigned >= 0)
            TARN_TRY_ALLOC(inMemory->Append(interval));
    }
    // From here on CheckEveryOperandPlaced and WriteBackRegisters use the snapshot as it is. An
    // assignment changed afterwards goes unseen until the snapshot is taken again.
    m_placedRegistersTaken = true;
    return ErrorCode::Ok();
}

// Looks a number up in the snapshot: with 12 stored at index 40, number 40 yields 12. A number
// past the end or a negative entry is an error, and the output is then left untouched.
ErrorCode CPressureDrivenAllocator::PlacedRegister(uint32_t number, uint32_t& assigned) const
{
    if (number >= m_placedRegisters.Size() || m_placedRegisters[number] < 0)
        return TARN_FAIL("an operand's register has no placed interval");
    assigned = static_cast<uint32_t>(m_placedRegisters[number]);
    return ErrorCode::Ok();
}

// A dry run of write-back's lookups that changes no instruction. An operand without a place is
// thus found while Rollback is still possible, which it no longer is once WriteBackRegisters has
// started.
ErrorCode CPressureDrivenAllocator::CheckEveryOperandPlaced(const CFlowGraph& graph)
{
    if (!m_placedRegistersTaken)
        TARN_TRY(TakePlacedRegisters(nullptr));
    uint32_t assigned = 0;
    // Only whether some operand fails counts, so the walk goes through the instructions in the reverse of write-back's
    // order: write-back then starts on those that this walk left in the caches.
    for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
    {
        if (!block)
            continue;
        for (CIRPosition position = block->end(); position != block->begin();)
        {
            const CIRInstruction& instruction = *--position;
            // A merge of values in memory goes at write-back, with its operands.
            if (IsPhiOpcode(instruction.Opcode()))
            {
                const CLiveInterval* merged = m_intervals->GetInterval(instruction.DestinationSlots()[0].Register());
                // A merge that has no interval is not skipped; it goes on to the operand checks
                // below.
                if (merged && merged->registerClass == INTERVAL_CLASS::MEMORY)
                    continue;
            }
            for (const SIROperand& operand : instruction.DestinationSlots())
            {
                if (operand.IsPresent())
                    TARN_TRY(PlacedRegister(operand.Register(), assigned));
            }
            for (const SIROperand& operand : instruction.SourceSlots())
            {
                if (operand.IsPresent() && !operand.IsImmediate())
                    TARN_TRY(PlacedRegister(operand.Register(), assigned));
            }
        }
    }
    return ErrorCode::Ok();
}

// Replaces every register number in the declarations and instructions by its placed register, and
// scratch slots by immediates. The old names are lost on the way, so this can be done only once
// and cannot be rolled back.
ErrorCode CPressureDrivenAllocator::WriteBackRegisters(CFlowGraph& graph)
{
    if (!m_placedRegistersTaken)
        TARN_TRY(TakePlacedRegisters(nullptr));
    m_placedRegistersTaken = false;
    // Set before the first change, so that Rollback also refuses after a write-back that failed
    // halfway. The snapshot flag is cleared, but the array itself keeps serving the lookups below.
    m_hasWrittenBack = true;
    // A declaration's value lies where its interval was placed, its bound register for a payload value.
    TARN_TRY(m_map.RewriteDeclarationRegisters(
        CPlacedRegistersBy([this](const CIRPayloadDeclarationInstruction&, uint32_t named, uint32_t& placed) {
            return PlacedRegister(named, placed);
        })));
    for (uint32_t index = graph.GetBlockCount(); index-- > 0;)
    {
        CBasicBlock* block = graph.GetBlock(index);
        if (!block)
            continue;
        for (CIRPosition position = block->begin(); position != block->end();)
        {
            CIRInstruction& instruction = *position;
            if (IsPhiOpcode(instruction.Opcode()))
            {
                // A merge of values that live in memory moves nothing: they share one slot.
                const CLiveInterval* merged = m_intervals->GetInterval(instruction.DestinationSlots()[0].Register());
                TARN_REQUIRE(merged);
                if (merged->registerClass == INTERVAL_CLASS::MEMORY)
                {
                    // Removal yields the position to go on from, so the loop continues without the
                    // increment at its end; advancing as well would skip an instruction.
                    position = block->RemoveInstruction(position);
                    continue;
                }
            }
            // The slot must be resolved before the general source loop. As an immediate it is
            // skipped there; left as a register it would be written back as one. Were it only
            // renumbered here, say from 57 to 3, the loop would look up 3 as if it were a name and
            // map it a second time.
            if (instruction.IsScratchWrite() || instruction.IsScratchRead())
            {
                // A store carries its value in source 1 and its slot in source 2; a load has its
                // slot in source 1. RevertInsertedMoves reads the operands by the same layout.
                const uint32_t slotSource = instruction.IsScratchWrite() ? 2 : 1;
                SIROperand& slot = instruction.Source(slotSource);
                if (slot.IsPresent())
                {
                    uint32_t assigned = 0;
                    TARN_TRY(PlacedRegister(slot.Register(), assigned));
                    instruction.SetSourceImmediate(slotSource, assigned);
                }
            }
            for (SIROperand& operand : instruction.DestinationSlots())
            {
                uint32_t assigned = 0;
                if (operand.IsPresent())
                {
                    TARN_TRY(PlacedRegister(operand.Register(), assigned));
                    operand.SetRegister(assigned);
                }
            }
            for (SIROperand& operand : instruction.SourceSlots())
            {
                uint32_t assigned = 0;
                if (operand.IsPresent() && !operand.IsImmediate())
                {
                    TARN_TRY(PlacedRegister(operand.Register(), assigned));
                    operand.SetRegister(assigned);
                }
            }
            ++position;
        }
    }
    return ErrorCode::Ok();
}

// Replaces each class transfer, spill and reload by a copy between the same register names. A
// spill of 20 to slot 57 and a reload into 31 become a copy from 20 to 57 and one from 57 to 31,
// so the value still flows through the slot's name, now an ordinary register. This works only
// before write-back, while slots are still registers.
ErrorCode CPressureDrivenAllocator::RevertInsertedMoves(CFlowGraph& graph)
{
    for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
    {
        if (!block)
            continue;
        for (CIRPosition position = block->begin(); position != block->end(); ++position)
        {
            CIRInstruction& old = *position;
            const IR_OPCODE opcode = old.Opcode();
            if (!IsAnyOf(opcode, IR_OPCODE::FLAG_TO_LANES, IR_OPCODE::LANES_TO_FLAG, IR_OPCODE::LOAD_SCRATCH,
                         IR_OPCODE::STORE_SCRATCH))
                continue;
            // What the copy moves: a flag copy for a transfer between classes, a register copy for a spill or a reload.
            SIROperand from;
            SIROperand to;
            const CIRInstruction* pattern = &old;
            switch (opcode)
            {
            case IR_OPCODE::FLAG_TO_LANES:
                from = old.FlagSource();
                to = old.Destination(0);
                break;
            case IR_OPCODE::LANES_TO_FLAG:
                from = old.Source(0);
                to = old.FlagDestination();
                break;
            case IR_OPCODE::LOAD_SCRATCH:
                from = old.Source(1);
                to = old.Destination(0);
                // A reload takes its width, channel group and flags from the instruction recorded
                // as defining the slot, so that both halves of the pair cover the same channels.
                // Without such a definition it uses its own; its origin always stays its own.
                if (const CIRInstruction* store = m_chains.GetDefinition(from.Register()))
                    pattern = store;
                break;
            // Only STORE_SCRATCH gets here, since the filter above lets four opcodes through and
            // the other three have their own cases.
            default:
                from = old.Source(1);
                to = old.Source(2);
                break;
            }
            // A slot that write-back never touched is still a register; an immediate one can no longer be a copy.
            TARN_REQUIRE(from.IsPresent() && to.IsPresent() && !from.IsImmediate() && !to.IsImmediate());
            const bool isFlagCopy = opcode == IR_OPCODE::FLAG_TO_LANES || opcode == IR_OPCODE::LANES_TO_FLAG;
            // The size comes from the side that holds the value: the source for a spill, the
            // destination for a reload. A spill of two registers thus gives a copy with a count of
            // two on both ends, whatever count its slot operand had.
            const uint32_t registerCount = opcode == IR_OPCODE::FLAG_TO_LANES
                                               ? from.RegisterCount()
                                               : (opcode == IR_OPCODE::STORE_SCRATCH ? from.RegisterCount() : to.RegisterCount());
            CIRDataMovementRef copy;
            TARN_TRY(CreateDataMovementInstruction(copy, block->Pool(), isFlagCopy ? IR_OPCODE::COPY_FLAG : IR_OPCODE::COPY,
                                                   m_platform, pattern->Width(), registerCount));
            copy->SetChannelGroup(pattern->ChannelGroup());
            copy->CopyFlagsFrom(*pattern);
            copy->SetOrigin(old.Origin());
            // Flag destinations stand in the slots after the ordinary destinations, so the index
            // of the first one equals the destination count. A register copy writes slot 0.
            const uint32_t written = isFlagCopy ? copy->GetDestinationCount() : 0;
            SIROperand& source = isFlagCopy ? copy->FlagSource() : copy->Source(0);
            copy->SetDestinationRegister(written, to.Register());
            source.SetRegister(from.Register());
            if (!isFlagCopy)
            {
                copy->SetDestinationRegisterCount(written, registerCount);
                source.SetRegisterCount(registerCount);
            }
            TARN_TRY(block->ReplaceInstruction(position, std::move(copy)));
        }
    }
    // Runs after the whole graph has been converted, because it collects its starting set from the
    // flag copies made above.
    return CarryFlagsAsFlags(graph);
}

// Spreads the property of being a flag until nothing changes. If flag 5 is copied to 9, and a
// merge of 9 and 12 makes 14, then 9 and 14 become flags too, the copy becomes COPY_FLAG and the
// merge PHI_FLAG. Each conversion removes a COPY or PHI that the loop could match again, so it
// ends.
ErrorCode CPressureDrivenAllocator::CarryFlagsAsFlags(CFlowGraph& graph)
{
    // Once the transfers are flag copies, a flag that the run saved in general registers, or merged where it stood there,
    // is a flag again wherever it goes: the copies and merges of general registers that the run made on its way carry it,
    // and whatever they make carries it on.
    CBitVector flags;
    for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
    {
        if (!block)
            continue;
        for (const CIRInstruction& instruction : block->Instructions())
        {
            const std::span<const SIROperand> written = instruction.DestinationSlots();
            // Collects the flags written anywhere in the graph. PHI_FLAG keeps its result in slot
            // 0; for other instructions the flags begin after the ordinary destinations.
            const uint32_t first = instruction.Opcode() == IR_OPCODE::PHI_FLAG ? 0 : instruction.GetDestinationCount();
            for (uint32_t slot = first; slot < written.size(); ++slot)
            {
                if (written[slot].IsPresent() && !written[slot].IsImmediate())
                    TARN_TRY_ALLOC(flags.Set(written[slot].Register()));
            }
        }
    }
    const auto isFlag = [&](const SIROperand& operand) {
        return operand.IsPresent() && !operand.IsImmediate() && flags.Test(operand.Register());
    };
    CArray<CIRPosition> merges;
    // One pass may not be enough: a merge at the head of a loop can read a value that is written
    // later in the walk and is recognized as a flag only then. With no flags at all, the loop
    // never starts.
    for (bool isChanged = !flags.IsEmpty(); isChanged;)
    {
        isChanged = false;
        for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
        {
            if (!block)
                continue;
            merges.Clear();
            for (CIRPosition position = block->begin(); position != block->end(); ++position)
            {
                CIRInstruction& old = *position;
                const bool isCopy = old.Opcode() == IR_OPCODE::COPY;
                if (!isCopy && old.Opcode() != IR_OPCODE::PHI)
                    continue;
                // For a copy only source 0 counts, the value that it moves. For a merge a single
                // flag among its sources is enough to make the result a flag.
                const std::span<const SIROperand> sources = isCopy ? old.SourceSlots().first(1) : old.SourceSlots();
                const SIROperand& to = old.DestinationSlots()[0];
                if (std::none_of(sources.begin(), sources.end(), isFlag))
                    continue;
                isChanged = true;
                TARN_TRY_ALLOC(flags.Set(to.Register()));
                if (!isCopy)
                {
                    // Merges wait until the walk over the block is over, because their replacement
                    // is inserted among the leading markers rather than in place, which would
                    // change the block under the iterator. Their result is already marked, so
                    // later instructions in this pass see it.
                    TARN_TRY_ALLOC(merges.Append(position));
                    continue;
                }
                CIRDataMovementRef copy;
                TARN_TRY(CreateDataMovementInstruction(copy, block->Pool(), IR_OPCODE::COPY_FLAG, m_platform, old.Width(), 1));
                copy->SetChannelGroup(old.ChannelGroup());
                copy->CopyFlagsFrom(old);
                copy->SetOrigin(old.Origin());
                copy->SetDestinationRegister(copy->GetDestinationCount(), to.Register());
                // The sources are a view into the old copy, so they have to be read before the
                // replacement below.
                copy->FlagSource().SetRegister(sources[0].Register());
                TARN_TRY(block->ReplaceInstruction(position, std::move(copy)));
            }
            for (const CIRPosition at : merges)
            {
                const CIRInstruction* old = &*at;
                CRefPtr<CIRSubroutineMarkerInstruction> merge;
                TARN_TRY(CreateSubroutineMarkerInstruction(merge, block->Pool(), IR_OPCODE::PHI_FLAG, m_platform,
                                                           old->GetSourceSlotCount(), old->DestinationSlots()[0].Register()));
                merge->SetDestinationRegister(0, old->DestinationSlots()[0].Register());
                merge->SetWidth(old->Width());
                merge->SetChannelGroup(old->ChannelGroup());
                merge->CopyFlagsFrom(*old);
                merge->SetOrigin(old->Origin());
                for (uint32_t way = 0; way < old->GetSourceSlotCount(); ++way)
                    merge->SourceSlots()[way].SetRegister(old->SourceSlots()[way].Register());
                // The old merge goes only after its registers, width, channel group, flags and
                // origin have been carried over, as the pointer to it is not used beyond this
                // point.
                block->RemoveInstruction(at);
                TARN_TRY(block->InsertLeadingMarker(std::move(merge)));
            }
        }
    }
    return ErrorCode::Ok();
}

// Say the count before the run was 100, and the run added 100, 101 and 102, with 101 two registers
// wide. Read register by register, 101 would also cover 102. It is therefore renamed to 103, with
// 104 reserved behind it, while 100 and 102 keep their numbers.
ErrorCode CPressureDrivenAllocator::SeparateWideVersions()
{
    // A run numbers each value that it adds once, whatever its width, since the intervals are found by number. Rolled back,
    // the program is read register by register again, where such a value would hold the numbers of the values after it: so
    // each added value of several registers takes a run of numbers of its own, after all the others.
    const uint32_t end = m_map.GetBase() + m_map.GetAddedRegisterCount();
    if (end <= m_registerCount)
        return ErrorCode::Ok();
    CWordArray names;
    // Indexed by number minus m_registerCount. The zeros stand for width 0, so an added value that
    // no operand names keeps its number.
    TARN_TRY_ALLOC(names.Assign(end - m_registerCount, 0u));
    const auto isAdded = [&](const SIROperand& operand) {
        return operand.IsPresent() && !operand.IsImmediate() && operand.Register() >= m_registerCount && operand.Register() < end;
    };
    // Visits the instructions of all functions, since added numbers come from one map for the
    // whole program: a width must be known from every use before any name is chosen. The first
    // failing visit ends the walk.
    const auto forEachInstruction = [&](auto&& visit) -> ErrorCode {
        for (const CRefPtr<CFunctionRecord>& function : m_program.FunctionRecords())
        {
            CFlowGraph* graph = function ? function->GetFlowGraph() : nullptr;
            if (!graph)
                continue;
            for (const CRefPtr<CBasicBlock>& block : graph->Blocks())
            {
                if (!block)
                    continue;
                for (CIRInstruction& instruction : block->Instructions())
                    TARN_TRY(visit(instruction));
            }
        }
        return ErrorCode::Ok();
    };
    // The widest operand that names each added value, then the value's new name.
    TARN_TRY(forEachInstruction([&](CIRInstruction& instruction) -> ErrorCode {
        for (std::span<SIROperand> slots : {instruction.DestinationSlots(), instruction.SourceSlots()})
        {
            for (const SIROperand& operand : slots)
            {
                if (isAdded(operand))
                    names[operand.Register() - m_registerCount] =
                        std::max(names[operand.Register() - m_registerCount], operand.RegisterCount());
            }
        }
        return ErrorCode::Ok();
    }));
    for (uint32_t index = 0; index < names.Size(); ++index)
    {
        const uint32_t width = names[index];
        // The first number drawn becomes the name, and the loop below draws the rest of the width
        // to reserve them. This relies on the map handing out consecutive numbers, with no other
        // draw in between.
        names[index] = width > 1 ? m_map.NewAddedRegister() : m_registerCount + index;
        for (uint32_t row = 1; row < width; ++row)
            static_cast<void>(m_map.NewAddedRegister());
    }
    return forEachInstruction([&](CIRInstruction& instruction) -> ErrorCode {
        bool isRenamed = false;
        for (std::span<SIROperand> slots : {instruction.DestinationSlots(), instruction.SourceSlots()})
        {
            for (const SIROperand& operand : slots)
                isRenamed = isRenamed || (isAdded(operand) && names[operand.Register() - m_registerCount] != operand.Register());
        }
        if (!isRenamed)
            return ErrorCode::Ok();
        // The chains must drop the instruction while its operands still have the old numbers, and
        // record it again only after the renaming; otherwise they would keep entries for registers
        // that it no longer names.
        if (m_chains.IsTracking())
            TARN_TRY(instruction.RemoveFromDefUse(m_chains));
        for (std::span<SIROperand> slots : {instruction.DestinationSlots(), instruction.SourceSlots()})
        {
            for (SIROperand& operand : slots)
            {
                if (isAdded(operand))
                    operand.SetRegister(names[operand.Register() - m_registerCount]);
            }
        }
        return m_chains.IsTracking() ? instruction.RecordDefsAndUses(m_chains) : ErrorCode::Ok();
    });
}

// Returns the program to a form without spills, under register names instead of placed registers.
// It works on every function that has a flow graph and fails at once if write-back has begun,
// because names and slots have by then been overwritten.
ErrorCode CPressureDrivenAllocator::Rollback()
{
    TARN_REQUIRE(!m_hasWrittenBack);
    for (const CRefPtr<CFunctionRecord>& function : m_program.FunctionRecords())
    {
        CFlowGraph* graph = function ? function->GetFlowGraph() : nullptr;
        if (!graph)
            continue;
        TARN_TRY(graph->DeletePendingBlocks());
        TARN_TRY(RevertInsertedMoves(*graph));
        RemoveFinalHeaderUse(*graph);
    }
    // Must follow the reversal in all graphs: the copies made there carry the full register count
    // on both ends, and that is where the width of a former slot's name is read from.
    TARN_TRY(SeparateWideVersions());
    // The spills and reloads are register copies again, so the slots counted for them are given
    // up.
    m_map.SetSpillSlotCount(0);
    return ErrorCode::Ok();
}

} // namespace TARN
