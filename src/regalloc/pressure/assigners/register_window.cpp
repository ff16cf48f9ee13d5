#include "regalloc/pressure/assigners/register_window.h"

#include "regalloc/pressure/allocation_emitters.h"

#include <algorithm>
#include <optional>

namespace TARN
{

namespace
{

using CRegisterSet = CEvictionWorkspace::CRegisterSet;
constexpr uint32_t LIMIT = CEvictionWorkspace::REGISTER_LIMIT;
/// A group whose first register holds a value defined in another block costs this many times its length to move.
constexpr uint32_t REMOTE_COST_FACTOR = 4;
/// Values wider than this stay where they are.
constexpr uint32_t MOVABLE_WIDTH = 2;

/// Makes [first, first + length) one group, joining the groups that it meets.
void AddGroup(CEvictionWorkspace& workspace, uint32_t first, uint32_t length)
{
    uint32_t start = first;
    uint32_t end = std::min(first + length, LIMIT);
    // Inside an earlier group: that group grows.
    for (uint32_t back = first + 1; back-- > 0;)
    {
        if (workspace.groupLength[back] != 0)
        {
            if (back + workspace.groupLength[back] > first)
            {
                start = back;
                end = std::max(end, back + workspace.groupLength[back]);
            }
            break;
        }
    }
    for (uint32_t inner = start + 1; inner < end; ++inner)
    {
        if (workspace.groupLength[inner] != 0)
        {
            end = std::max(end, std::min(inner + workspace.groupLength[inner], LIMIT));
            workspace.groupLength[inner] = 0;
        }
    }
    workspace.groupLength[start] = end - start;
}

void MarkRegisters(CRegisterSet& set, int32_t first, uint32_t width)
{
    for (uint32_t index = 0; index < width; ++index)
    {
        const uint32_t number = static_cast<uint32_t>(first) + index;
        if (number < LIMIT)
            set.set(number);
    }
}

bool IsInactiveIn(const CRegisterAssigner& assigner, const CLiveInterval& interval)
{
    for (const CLiveInterval* inactive = assigner.GetInactiveHead(); inactive; inactive = inactive->inactiveNext)
    {
        if (inactive == &interval)
            return true;
    }
    return false;
}

bool Covers(const CLiveInterval& interval, SPositionPair position)
{
    for (const SLiveRange* range = interval.firstRange; range; range = range->next)
    {
        if (range->start <= position && position <= range->end)
            return true;
    }
    return false;
}

/// Whether a copy at `position` cannot take over the value: it starts there or later (a value placed ahead of its
/// definition, such as another destination of the current instruction, holds nothing yet), starts just before or ends there,
/// it is a single point, or it was itself brought in by a reload or a class transfer.
bool CannotSplitAt(const CLiveInterval& interval, SPositionPair position, const CDefUseChains& chains, const CRegisterMap& map)
{
    if (!interval.HasRange())
        return true;
    const SPositionPair start = interval.firstRange->start;
    if (position <= start || interval.lastRange->end <= position || start == interval.lastRange->end ||
        start.position + 1 == position.position)
        return true;
    if (const CIRInstruction* definition = chains.GetDefinition(interval.virtualRegister);
        definition && (definition->IsScratchRead() || definition->IsFlagToRegisterMove() || definition->IsRegisterToFlagMove()))
        return true;
    const uint32_t reservedStart = map.GetReservedBlockStart();
    const uint32_t assigned = static_cast<uint32_t>(interval.assigned);
    return assigned < reservedStart + map.GetReservedBlockCount() && assigned + interval.width > reservedStart;
}

const CBasicBlock* DefinitionBlock(const CLiveInterval& interval, const SWindowRequest& request)
{
    const CIRInstruction* definition = request.chains.GetDefinition(interval.virtualRegister);
    if (!definition || !definition->Block() || definition->Opcode() == IR_OPCODE::DECLARE_PAYLOAD)
        return request.entry;
    return definition->Block();
}

/// Every maximal run of registers below `count` that is not busy, and none that meets [excludedStart, excludedEnd).
void BuildFreeRuns(CEvictionWorkspace& workspace, uint32_t count, uint32_t excludedStart, uint32_t excludedEnd, bool records)
{
    workspace.runs.Clear();
    for (uint32_t number = 0; number < count;)
    {
        if (workspace.busy.test(number))
        {
            ++number;
            continue;
        }
        uint32_t end = number;
        while (end < count && !workspace.busy.test(end))
            ++end;
        if (records)
            workspace.groupLength[number] = end - number;
        if (end <= excludedStart || number >= excludedEnd)
            workspace.runs.PushRun(number, end - number);
        number = end;
    }
}

/// The cost of the window at `start`, or nothing when it cannot be cleared.
std::optional<uint32_t> WindowCost(CEvictionWorkspace& workspace, uint32_t start, uint32_t width)
{
    if (workspace.groupLength[start] == 0)
        return std::nullopt;
    workspace.runs.StartTrial();
    uint32_t cost = 0;
    for (uint32_t number = start; number < start + width; ++number)
    {
        const uint32_t length = workspace.groupLength[number];
        if (length == 0 || !workspace.busy.test(number))
            continue;
        if (workspace.locked.test(number) || !workspace.runs.TakeRunCount(length))
            return std::nullopt;
        cost += workspace.remote.test(number) ? REMOTE_COST_FACTOR * length : length;
    }
    return cost;
}

/// The copy that moves an active value into the registers of a new interval: as many lanes as its definition ran.
ErrorCode CreateWindowMove(const SWindowRequest& request, const CLiveInterval& moved, const CLiveInterval& copy,
                           CIRInstructionRef& made)
{
    const CIRInstruction* definition = request.chains.GetDefinition(moved.virtualRegister);
    // A value written regardless of the mask can be copied neither so, where the copy would land on what waiting lanes
    // hold, nor under the mask, which leaves out lanes that its readers without the mask (a message header) still read.
    if (definition && definition->IsNoMask() && request.assigner.MayRunForSomeLanesOnly(request.block))
        return TARN_FAIL("a window move of a value written for every lane in a block that some lanes only run");
    uint32_t width = 8;
    SMoveAttributes attributes;
    if (definition)
    {
        width = definition->Width() != 0 ? definition->Width() : std::min(8u * moved.width, 16u);
        for (const SIROperand& destination : definition->DestinationSlots())
        {
            if (destination.IsRegister(moved.virtualRegister))
            {
                attributes.selector = static_cast<uint8_t>(destination.Selector());
                attributes.subRegisterFlag = destination.IsPacked();
            }
        }
        attributes.halfClass = definition->ChannelGroup();
        attributes.flagByte = SMoveAttributes::FlagByteOf(*definition);
    }
    attributes.executionWidth = width;
    TARN_TRY(CreateBlockCopyMove(request.block.Platform(), request.block.Pool(), copy.virtualRegister, moved.virtualRegister,
                                 moved.width, attributes, made));
    if (definition)
        made->CopyFlagsFrom(*definition);
    made->SetOrigin(request.current.Origin());
    return ErrorCode::Ok();
}

/// Moves one active value of the window into the run at `target`, the group's first register being `groupStart`.
ErrorCode MoveOccupant(const SWindowRequest& request, CLiveInterval& moved, uint32_t groupStart, int32_t target,
                       SPositionPair position)
{
    CRegisterAssigner& assigner = request.assigner;
    CLiveInterval* copy = nullptr;
    TARN_TRY(CreateNumberedInterval(request.intervals, request.map, moved.width, INTERVAL_CLASS::MAIN, copy));
    copy->halfClass = moved.halfClass;
    CIRInstructionRef move;
    TARN_TRY(CreateWindowMove(request, moved, *copy, move));
    // The copy goes in front of the instruction at `position`, so its value starts before it: readers at the instruction read
    // the copy, and a spill that the same instruction puts in front of itself comes after it.
    const SPositionPair copied =
        position.position > 0 ? SPositionPair{position.position - 1, SPositionPair::LAST_SUB_POSITION - 1} : position;
    TARN_TRY_ALLOC(request.intervals.AddRangeAtFront(*copy, copied, copied));
    // What placement wanted for the old value no longer holds once it moves.
    moved.candidate = CLiveInterval::NO_CANDIDATE;
    moved.exactTop = false;
    moved.linked = nullptr;
    if (request.affinity)
    {
        for (const uint32_t edge : request.affinity->OutEdges(moved))
            request.affinity->Edge(edge).kind = AFFINITY_KIND::IGNORED;
    }
    TARN_TRY(request.block.InsertInstructionBefore(request.before, std::move(move)));
    if (request.rewriter)
        TARN_TRY(request.rewriter->RewriteUses(true, true, moved, *copy));

    assigner.CommitRegister(*copy, target + (moved.assigned - static_cast<int32_t>(groupStart)));
    const SPositionPair after = {position.position + 1, 0};
    if (!moved.HasRange() || moved.lastRange->end < after)
    {
        assigner.Deactivate(moved);
        moved.state = INTERVAL_STATE::DONE;
    }
    else if (!Covers(moved, after))
    {
        assigner.Deactivate(moved);
        assigner.PushInactive(moved);
        moved.state = INTERVAL_STATE::DONE;
    }
    return ErrorCode::Ok();
}

/// Marks in the workspace what holds each register: the current instruction's sources, which stay where it reads them, the
/// active values, with those that may not move locked, and the excluded registers.
ErrorCode MarkOccupants(const SWindowRequest& request, const CLiveInterval& interval, SPositionPair position, uint32_t count,
                        CEvictionWorkspace& workspace)
{
    CRegisterAssigner& assigner = request.assigner;
    for (const SIROperand& source : request.current.SourceSlots())
    {
        if (!source.IsPresent())
            continue;
        const CLiveInterval* read = request.intervals.GetInterval(source.Register());
        if (!read || read->registerClass != interval.registerClass || read->assigned < 0 ||
            !(read->state == INTERVAL_STATE::ACTIVE || IsInactiveIn(assigner, *read)))
            continue;
        AddGroup(workspace, static_cast<uint32_t>(read->assigned), read->width);
        MarkRegisters(workspace.busy, read->assigned, read->width);
        MarkRegisters(workspace.locked, read->assigned, read->width);
    }
    for (CLiveInterval* active = assigner.GetActiveHead(); active; active = active->activeNext)
    {
        if (active->assigned < 0)
            continue;
        for (uint32_t index = 0; index < active->width; ++index)
        {
            const uint32_t number = static_cast<uint32_t>(active->assigned) + index;
            if (number < LIMIT)
                TARN_TRY_ALLOC(workspace.occupants[number].PushBack(active));
        }
        AddGroup(workspace, static_cast<uint32_t>(active->assigned), active->width);
        MarkRegisters(workspace.busy, active->assigned, active->width);
        if (DefinitionBlock(*active, request) != &request.block)
            MarkRegisters(workspace.remote, active->assigned, active->width);
        if (request.movability.LivesIntoForeignBlock(*active) || active->width > MOVABLE_WIDTH ||
            CannotSplitAt(*active, position, request.chains, request.map) || HoldsFirstPayload(*active))
            MarkRegisters(workspace.locked, active->assigned, active->width);
    }
    TARN_TRY_ALLOC(!assigner.HasForeignBlockQuestionRunOutOfMemory());
    // An excluded register may look free, but it holds what the walk does not see: no moved value goes there either.
    for (uint32_t number = 0; number < count; ++number)
    {
        if (assigner.MeetsExcluded(number, 1))
            workspace.busy.set(number);
    }
    return ErrorCode::Ok();
}

/// The start of the window that the interval may take whose occupants cost least to move; none where no window can be
/// cleared.
std::optional<uint32_t> FindCheapestWindow(const CRegisterAssigner& assigner, const CLiveInterval& interval, uint32_t count,
                                           const CRegisterTypeHistory* history, CEvictionWorkspace& workspace)
{
    const uint32_t width = interval.width;
    std::optional<uint32_t> best;
    uint32_t bestCost = 0;
    for (uint32_t start = 0; start + width <= count; ++start)
    {
        if ((interval.halfClass == HALF_CLASS::FIRST_PAIR && start % 2 != 0) ||
            (interval.halfClass == HALF_CLASS::SECOND_PAIR && start % 2 == 0) || (history && history->IsForbidden(start)) ||
            assigner.MeetsExcluded(start, width))
            continue;
        const std::optional<uint32_t> cost = WindowCost(workspace, start, width);
        if (cost && (!best || *cost < bestCost))
        {
            best = start;
            bestCost = *cost;
        }
    }
    return best;
}

/// The parity that the group of registers at `number` must keep where it moves: that of its first occupant that keeps one.
HALF_CLASS GroupParity(const CEvictionWorkspace& workspace, uint32_t number)
{
    for (const CLiveInterval* occupant : workspace.occupants[number])
    {
        if (occupant->halfClass != HALF_CLASS::ANY)
            return (occupant->assigned - static_cast<int32_t>(number)) % 2 == 0 ? occupant->halfClass
                                                                                : SwappedParity(occupant->halfClass);
    }
    return HALF_CLASS::ANY;
}

/// Moves every group of busy registers in the window from `start` to a free run of its own. `isCleared` is false where a
/// group finds no run; the groups before it have moved.
ErrorCode MoveWindowOccupants(const SWindowRequest& request, uint32_t start, uint32_t width, SPositionPair position,
                              CEvictionWorkspace& workspace, bool& isCleared)
{
    isCleared = false;
    for (uint32_t number = start; number < start + width;)
    {
        const uint32_t length = std::max(workspace.groupLength[number], 1u);
        if (!workspace.busy.test(number) || workspace.groupLength[number] == 0)
        {
            number += length;
            continue;
        }
        const int32_t target = workspace.runs.TakeRun(GroupParity(workspace, number), length);
        if (target == CFreeRunTable::NO_RUN)
            return ErrorCode::Ok();
        // The occupants of the group's registers all move by the same distance.
        CArray<CLiveInterval*> moving;
        for (uint32_t inner = number; inner < number + length && inner < LIMIT; ++inner)
        {
            for (CLiveInterval* occupant : workspace.occupants[inner])
            {
                if (std::find(moving.begin(), moving.end(), occupant) == moving.end())
                    TARN_TRY_ALLOC(moving.Append(occupant));
            }
        }
        for (CLiveInterval* occupant : moving)
            TARN_TRY(MoveOccupant(request, *occupant, number, target, position));
        number += length;
    }
    isCleared = true;
    return ErrorCode::Ok();
}

} // namespace

ErrorCode MakeRoomForInterval(const SWindowRequest& request, CLiveInterval& interval, SPositionPair position,
                              CEvictionWorkspace& workspace, int32_t& result)
{
    result = CLiveInterval::NO_REGISTER;
    CRegisterAssigner& assigner = request.assigner;
    const uint32_t width = interval.width;
    const uint32_t count = std::min(assigner.GetRegisterCount(), LIMIT);
    if (width == 0 || assigner.GetFreeCount() < width || width > count)
        return ErrorCode::Ok();
    workspace.Reset();
    TARN_TRY(MarkOccupants(request, interval, position, count, workspace));
    CRegisterTypeHistory* history = assigner.GetHistory();
    if (history && history->GetExaminedInterval() != &interval)
        history->ForbidTypeConflicts(interval);
    BuildFreeRuns(workspace, count, 0, 0, true);

    const std::optional<uint32_t> best = FindCheapestWindow(assigner, interval, count, history, workspace);
    if (!best)
        return ErrorCode::Ok();
    const uint32_t start = *best;
    BuildFreeRuns(workspace, count, start, start + width, false);
    bool isCleared = false;
    TARN_TRY(MoveWindowOccupants(request, start, width, position, workspace, isCleared));
    if (isCleared)
        result = static_cast<int32_t>(start);
    return ErrorCode::Ok();
}

} // namespace TARN
