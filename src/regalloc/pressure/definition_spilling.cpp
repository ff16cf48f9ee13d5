// How values move between register classes while the allocation driver walks a function: a new definition takes a
// register, evicting cheaper occupants when none is free; a value is saved into the class below at a point; a value that
// lives further down is brought back before the instruction that reads it; and a block's end reserves its spare registers.
#include "ir/opcode.h"
#include "regalloc/pressure/assigners/register_assigner_classes.h"
#include "regalloc/pressure/pressure_driven_allocator.h"
#include "regalloc/pressure/use_rewriting/use_rewriter.h"

namespace TARN
{

namespace
{

/// The place right after `position`.
SPositionPair After(SPositionPair position)
{
    if (position.subPosition == SPositionPair::LAST_SUB_POSITION)
        return {position.position + 1, 0};
    return {position.position, position.subPosition + 1};
}

/// The place right before `position`.
SPositionPair Before(SPositionPair position)
{
    if (position.subPosition == 0)
        return {position.position - 1, SPositionPair::LAST_SUB_POSITION};
    return {position.position, position.subPosition - 1};
}

/// The instruction at a node of the block, or null at its end.
CIRInstruction* InstructionAt(const CBasicBlock& block, CIRPosition node)
{
    return node == block.end() ? nullptr : &*node;
}

} // namespace

ErrorCode CRegisterAssigner::AssignDefinition(CLiveInterval& interval, CIRPosition node, CPlacementScratch* scratch,
                                              bool allowSpill, bool& spilled, const CIRInstruction* defining,
                                              SPositionPair position)
{
    PrepareHistory(interval);
    bool assigned = false;
    TARN_TRY(AssignInterval(scratch, interval, false, assigned, defining));
    if (assigned)
        return ErrorCode::Ok();
    if (interval.registerClass != INTERVAL_CLASS::SECOND)
        spilled = true;
    if ((!allowSpill && spilled) || (interval.registerClass == INTERVAL_CLASS::MAIN && !allowSpill))
        return ErrorCode::Ok();
    const CBasicBlock* block = defining ? defining->Block() : nullptr;
    const CIRInstruction* current = block ? InstructionAt(*block, node) : nullptr;
    if (!current)
        return ErrorCode::Ok();

    ErrorCode status = ErrorCode::Ok();
    if (interval.registerClass == INTERVAL_CLASS::SECOND)
        status = ExcludeSourceRegisters(*current);
    CArray<CLiveInterval*> evicted;
    int32_t first = CLiveInterval::NO_REGISTER;
    if (status.Succeeded())
        status = WindowSearch(*current->Block(), &interval, interval.width, interval.halfClass, evicted, first, position);
    while (status.Succeeded() && !evicted.IsEmpty())
    {
        CLiveInterval& occupant = *evicted.PopBack();
        const SPositionPair previous = m_services.cursor ? m_services.cursor->previousPosition : position;
        status = SpillAt(node, *current->Block(), position, previous, true, occupant, false, false);
    }
    if (status.Succeeded())
        CommitRegister(interval, first);
    if (m_next)
        m_next->ExcludedMask().reset();
    return status;
}

ErrorCode CRegisterAssigner::ExcludeSourceRegisters(const CIRInstruction& instruction)
{
    TARN_REQUIRE(m_next);
    for (const SIROperand& source : instruction.SourceSlots())
    {
        if (!source.IsPresent() || source.IsImmediate() || source.RegisterCount() == 0)
            continue;
        const CLiveInterval* interval = m_services.intervals.GetInterval(source.Register());
        TARN_REQUIRE(interval && interval->assigned != CLiveInterval::NO_REGISTER);
        for (uint32_t index = 0; index < interval->width; ++index)
        {
            const uint32_t number = static_cast<uint32_t>(interval->assigned) + index;
            if (number < MASK_REGISTERS)
                m_next->ExcludedMask().set(number);
        }
    }
    return ErrorCode::Ok();
}

void CRegisterAssigner::SetHalfClassFromInstruction(const CIRInstruction& instruction, uint32_t number, CLiveInterval& made) const
{
    if (!m_services.isWide)
        return;
    uint32_t half = instruction.ChannelGroup();
    // A flag combination reads its first flag for the upper halves.
    if (instruction.Opcode() == IR_OPCODE::COMBINE_FLAGS && instruction.GetFlagSourceCount() == 2 &&
        instruction.FlagSource(0).IsRegister(number))
        half = 2;
    if (half <= 1)
        made.halfClass = HALF_CLASS::FIRST_PAIR;
    else if (half <= 3)
        made.halfClass = HALF_CLASS::SECOND_PAIR;
}

ErrorCode CRegisterAssigner::SpillAt(CIRPosition point, CBasicBlock& block, SPositionPair start, SPositionPair end, bool isPoint,
                                     CLiveInterval& interval, bool noRebuild, bool noAssign, CLiveInterval** made)
{
    if (made)
        *made = nullptr;
    TARN_REQUIRE(m_next && m_services.rewriter && m_services.cursor);
    const uint32_t width = interval.registerClass == INTERVAL_CLASS::SECOND ? m_services.map.GetRowCount() : interval.width;
    const CIRInstruction* pointInstruction = InstructionAt(block, point);
    CLiveInterval* saved = nullptr;
    TARN_TRY(m_next->CreateInterval(width, saved));
    if (m_next->GetRegisterClass() == INTERVAL_CLASS::SECOND && pointInstruction)
        SetHalfClassFromInstruction(*pointInstruction, interval.virtualRegister, *saved);
    TARN_TRY_ALLOC(m_services.intervals.AddRangeAtFront(*saved, end, end));

    CIRInstructionRef copy;
    TARN_TRY(CreateSpillCopy(interval, *saved, block.Pool(), copy));
    TARN_REQUIRE(copy);
    if (pointInstruction)
        copy->SetOrigin(pointInstruction->Origin());
    TARN_TRY(block.InsertInstructionBefore(point, std::move(copy)));
    TARN_TRY(m_services.rewriter->RewriteUses(!noRebuild, isPoint, interval, *saved));
    if (isPoint)
        ExpireInterval(interval, After(end));
    if (!noAssign && !saved->HasRegister())
    {
        // Room for the saved value is made before the copy that writes it: an occupant moved or stored after the copy would
        // leave with what the copy put in its register. The walk goes on from its own instruction afterwards.
        const CIRPosition copyNode = point.Previous();
        const CIRPosition walkNode = m_services.cursor->currentNode;
        m_services.cursor->currentNode = copyNode;
        bool spilled = false;
        const ErrorCode status = m_next->AssignDefinition(*saved, copyNode, nullptr, true, spilled, pointInstruction, start);
        m_services.cursor->currentNode = walkNode;
        TARN_TRY(status);
    }
    if (made)
        *made = saved;
    return ErrorCode::Ok();
}

bool CRegisterAssigner::MayRunForSomeLanesOnly(const CBasicBlock& block) const
{
    return !m_services.allocator || m_services.allocator->MayRunForSomeLanesOnly(block);
}

ErrorCode CRegisterAssigner::ReloadAt(CIRPosition& node, CLiveInterval& interval, CLiveInterval*& made, SPositionPair start,
                                      SPositionPair end)
{
    made = nullptr;
    TARN_REQUIRE(m_next && m_services.rewriter && m_services.cursor);
    CIRInstruction& user = *node;
    CBasicBlock* block = user.Block();
    TARN_REQUIRE(block);
    CLiveInterval* from = &interval;
    if (interval.registerClass != m_next->GetRegisterClass())
    {
        // Up one class at a time: the step below goes in first, a sub-position earlier.
        CLiveInterval* between = nullptr;
        TARN_TRY(m_next->ReloadAt(node, interval, between, start, Before(end)));
        ++node;
        from = between;
    }
    // A fill writes whole registers, whichever lanes run. Where other lanes wait, it could land on what they hold there,
    // which intervals do not see: such a program goes to the general allocator, before write-back has begun.
    if (from->registerClass == INTERVAL_CLASS::MEMORY && MayRunForSomeLanesOnly(*block))
        return TARN_FAIL("a fill writes every lane in a block that some lanes only run");
    CLiveInterval* reloaded = nullptr;
    TARN_TRY(CreateInterval(from->width, reloaded));
    if (m_registerClass == INTERVAL_CLASS::SECOND)
        SetHalfClassFromInstruction(user, from->virtualRegister, *reloaded);
    TARN_TRY_ALLOC(m_services.intervals.AddRangeAtFront(*reloaded, end, end));

    CIRInstructionRef copy;
    TARN_TRY(CreateReloadCopy(*from, *reloaded, user, block->Pool(), copy));
    TARN_REQUIRE(copy);
    CRegisterAssigner& extraOwner = m_registerClass == INTERVAL_CLASS::SECOND ? *m_next : *this;
    TARN_TRY(extraOwner.GiveExtraDestinations(*copy, node, *block, start, end));
    copy->SetOrigin(user.Origin());
    TARN_TRY(block->InsertInstructionBefore(node, std::move(copy)));
    node = node.Previous();
    TARN_TRY(m_services.rewriter->RewriteUses(true, true, *from, *reloaded));
    if (!reloaded->HasRegister())
    {
        // Room for the reloaded value is made before the copy.
        m_services.cursor->currentNode = node;
        bool spilled = false;
        TARN_TRY(AssignDefinition(*reloaded, node, nullptr, true, spilled, &user, start));
    }
    m_next->ExpireInterval(*from, After(end));
    made = reloaded;
    return ErrorCode::Ok();
}

ErrorCode CRegisterAssigner::GiveExtraDestinations(CIRInstruction& copy, CIRPosition node, CBasicBlock& block,
                                                   SPositionPair start, SPositionPair end)
{
    (void)node;
    (void)block;
    for (uint32_t slot = 0; slot < copy.GetDestinationSlotCount(); ++slot)
    {
        const uint32_t count = copy.Destination(slot).RegisterCount();
        if (!copy.QueryDestination(slot) || count == 0)
            continue;
        TARN_REQUIRE(m_services.cursor);
        CLiveInterval* own = nullptr;
        TARN_TRY(CreateInterval(count, own));
        own->registerClass = INTERVAL_CLASS::MAIN;
        copy.SetDestinationRegister(slot, own->virtualRegister);
        TARN_TRY_ALLOC(m_services.intervals.AddRangeAtFront(*own, end, end));
        TARN_TRY(m_services.chains.SetDefinition(own->virtualRegister, &copy));
        if (!own->HasRegister())
        {
            bool spilled = false;
            TARN_TRY(AssignDefinition(*own, m_services.cursor->currentNode.Previous(), nullptr, true, spilled, &copy, start));
        }
        ExpireInterval(*own, After(end));
    }
    return ErrorCode::Ok();
}

int32_t CRegisterAssigner::FindFreeRun(uint32_t width, bool typeCheck)
{
    if (m_history)
        m_history->MarkInactiveOverlaps(width);
    const uint32_t count = m_registerCount;
    if (count == 0 || width == 0 || width > count)
        return CLiveInterval::NO_REGISTER;
    uint32_t run = 0;
    for (uint32_t number = 0; number < count; ++number)
    {
        if (run == 0)
        {
            if (number > count - width)
                return CLiveInterval::NO_REGISTER;
            if (m_history && (m_history->IsForbidden(number) || (typeCheck && m_history->HasKnownType(number, width))))
                continue;
        }
        if (m_useCount[number] != 0)
        {
            run = 0;
            continue;
        }
        if (++run == width)
            return static_cast<int32_t>(number + 1 - width);
    }
    return CLiveInterval::NO_REGISTER;
}

ErrorCode CMainRegisterAssigner::ReserveBlockEndRegisters(uint32_t width, CBasicBlock& block, bool allowSpill, bool& spilled)
{
    CRegisterTypeHistory* history = GetHistory();
    int32_t first = history && history->HasFrame() ? FindFreeRun(width, true) : CLiveInterval::NO_REGISTER;
    if (first == CLiveInterval::NO_REGISTER)
        first = FindFreeRun(width, false);
    if (first == CLiveInterval::NO_REGISTER)
        spilled = true;
    if (!allowSpill && spilled)
        return ErrorCode::Ok();
    if (first == CLiveInterval::NO_REGISTER)
    {
        TARN_REQUIRE(m_services.blockEnds && m_services.client);
        CArray<CLiveInterval*> evicted;
        TARN_TRY(
            WindowSearch(block, nullptr, width, HALF_CLASS::ANY, evicted, first, m_services.client->GetBlockEnd(block.Id())));
        while (!evicted.IsEmpty())
        {
            CLiveInterval& occupant = *evicted.PopBack();
            const SPositionPair end = m_services.blockEnds->TakeNextEndPosition(block);
            TARN_TRY(SpillAt(m_services.blockEnds->InsertionPointBeforeTerminator(block), block, end, end, true, occupant, false,
                             false));
        }
    }
    if (history && history->HasFrames())
        history->MarkTopFrameMixed(static_cast<uint32_t>(first), width);
    return SetBlockWord(block.Id(), first);
}

} // namespace TARN
