// The steps that allocation puts in: spills and reloads through scratch, and flags carried through main registers.
#include "tests/support/regalloc/checker/allocation_checker_class.h"

#include "ir/lanes/lane_group.h"

#include <bit>

namespace TARN::Test::Checking
{

// The header is read as row 0 of the program's messageHeader value. The register number is checked
// for range first, so that an invalid one is not looked up in the state.
void CChecker::CheckMessageHeader(const SPlacedStep& step, const SState& state)
{
    if (step.header == SPlacedStep::NO_HEADER || !m_program.messageHeader)
        return;
    if (CheckRange(CHECKED_FILE::MAIN, step.header, 1))
        CheckRead(state, {*m_program.messageHeader, 0}, RegisterOf(CHECKED_FILE::MAIN, step.header), false);
}

// Gives spills and reloads one form to work on. A step that lists no shares moves whole registers
// to or from whole slots, with slot n made of the halves 2n and 2n + 1. For slot 3, row 1 uses
// halves 8 and 9.
std::vector<SScratchShare> CChecker::SharesOf(const SPlacedStep& step)
{
    if (!step.shares.empty())
        return step.shares;
    std::vector<SScratchShare> shares;
    const uint32_t first = step.kind == PLACED_STEP::SPILL ? step.from : step.to;
    for (uint32_t row = 0; row < step.rows; ++row)
        shares.push_back({.reg = first + row, .halves = {2 * (step.slot + row), 2 * (step.slot + row) + 1}});
    return shares;
}

// Returns a copy, so the marks can be kept while a Store to the same location erases them.
CRowSet CChecker::MaskLanesOnly(const SState& state, SLocation location)
{
    const auto found = state.maskLanesOnly.find(location);
    return found == state.maskLanesOnly.end() ? CRowSet() : found->second;
}

// Cuts the marks down to the rows that the location holds, so a mark does not name a row that is
// absent. Call it after Store, which clears the marks of its location. Marks already there are
// added to, not replaced.
void CChecker::MarkMaskLanesOnly(SState& state, SLocation location, CRowSet partial)
{
    partial &= state.Held(location);
    if (!partial.IsEmpty())
        state.maskLanesOnly[location] |= partial;
}

// Reads all registers and their marks first, then writes the half slots, corrects them for lanes
// outside the mask and sets the marks last. The arrangement check comes first because it judges
// the registers as the step finds them.
void CChecker::RunSpill(const SPlacedStep& step, SState& state)
{
    CheckStoredLanes(step, state);
    std::vector<SLocation> halves;
    std::vector<CRowSet> written;
    std::vector<CRowSet> partial;
    for (const SScratchShare& share : SharesOf(step))
    {
        for (const uint32_t half : share.halves)
        {
            halves.push_back(HalfSlot(half));
            const bool hasRegister = share.reg != SScratchShare::NO_REGISTER;
            // A share without a register still stores an empty set, which makes the checker forget
            // what its halves held.
            written.push_back(hasRegister ? state.Held(RegisterOf(step.file, share.reg)) : CRowSet());
            partial.push_back(hasRegister ? MaskLanesOnly(state, RegisterOf(step.file, share.reg)) : CRowSet());
        }
    }
    // Old data in the lanes outside the mask matters only while lanes wait at some block.
    // Otherwise a spill under the mask is taken as a full write.
    const bool keepsOtherLanes = !step.reachesOtherLanes && !m_waitingPlaces[m_block].empty();
    std::vector<CRowSet> before;
    for (uint32_t index = 0; keepsOtherLanes && index < halves.size(); ++index)
        before.push_back(state.Held(halves[index]));
    for (uint32_t index = 0; index < halves.size(); ++index)
        state.Store(halves[index], std::move(written[index]));
    if (keepsOtherLanes)
        KeepOtherLanes(before, state, halves);
    // Marks follow KeepOtherLanes, as both it and the loop before it go through Store and would
    // wipe them.
    for (uint32_t index = 0; index < halves.size(); ++index)
        MarkMaskLanesOnly(state, halves[index], std::move(partial[index]));
}

// A register gets just the rows that all its halves hold: halves with {1, 2} and {2, 3} give {2}.
// The marks go the other way and are united, since one half held in the mask's lanes alone makes
// the whole register so. All shares are read before any register changes.
void CChecker::RunReload(const SPlacedStep& step, SState& state)
{
    std::vector<std::pair<SLocation, CRowSet>> filled;
    std::vector<CRowSet> partial;
    for (const SScratchShare& share : SharesOf(step))
    {
        const SLocation location = RegisterOf(step.file, share.reg);
        std::optional<CRowSet> held;
        CRowSet maskLanesOnly;
        // If part of the register stays as it was, its present rows are one more condition: a row
        // is whole only if both the kept part and the loaded halves hold it.
        if (share.keepsRegister)
        {
            held = state.Held(location);
            maskLanesOnly = MaskLanesOnly(state, location);
        }
        for (const uint32_t half : share.halves)
        {
            CRowSet there = state.Held(HalfSlot(half));
            if (held)
                there &= *held;
            held = std::move(there);
            maskLanesOnly |= MaskLanesOnly(state, HalfSlot(half));
        }
        // With no halves and nothing kept there is no known content, and the register is left
        // empty.
        filled.emplace_back(location, held.value_or(CRowSet()));
        partial.push_back(std::move(maskLanesOnly));
    }
    // The checks need the loaded rows, which the loop below moves out of `filled`, so they have to
    // come first. Arrangements are matched to shares by index, and a share past their end has one
    // dword a lane.
    for (uint32_t index = 0; index < filled.size(); ++index)
    {
        const uint32_t arrangement = index < step.arrangements.size() ? step.arrangements[index] : SCheckedOperand::LANE_A_DWORD;
        if (step.reachesOtherLanes || arrangement != SCheckedOperand::LANE_A_DWORD)
            CheckOtherLanes(filled[index].first, ValuesOf(filled[index].second), step.reachesOtherLanes, arrangement);
    }
    for (uint32_t index = 0; index < filled.size(); ++index)
    {
        state.Store(filled[index].first, std::move(filled[index].second));
        MarkMaskLanesOnly(state, filled[index].first, std::move(partial[index]));
    }
}

// Models flags that move to main registers (a spread) and back (a gather). Each flag row uses a
// run of `stride` registers, and each register of it holds a share of the lanes. The state lists
// the row in every register of the run that is followed, and lanesMissing tells which lanes each
// one lacks.
void CChecker::RunFlagTransfer(const SPlacedStep& step, SState& state)
{
    const bool isSpread = step.kind == PLACED_STEP::FLAG_SPREAD;
    const uint32_t flag = isSpread ? step.from : step.to;
    const uint32_t main = isSpread ? step.to : step.from;
    // Runs lie one after another unless the step names where each starts: from r10 with a stride
    // of 2, row 1 starts at r12.
    const auto runOf = [&](uint32_t row) { return row < step.runs.size() ? step.runs[row] : main + row * step.stride; };
    if (!CheckRange(CHECKED_FILE::FLAG, flag, step.rows))
        return;
    // All ranges are checked before the first row is handled, so a step with a bad range changes
    // nothing in the state.
    for (uint32_t row = 0; row < step.rows; ++row)
    {
        if (!CheckRange(CHECKED_FILE::MAIN, runOf(row), step.stride))
            return;
    }
    const auto lanesOf = [&](uint32_t number) {
        const auto lanes = m_flagLanesOf.find(number);
        // 0 stands for lanes that are not known.
        return lanes == m_flagLanesOf.end() ? 0 : lanes->second;
    };
    for (uint32_t row = 0; row < step.rows; ++row)
    {
        const SLocation flagRow = RegisterOf(CHECKED_FILE::FLAG, flag + row);
        const SLocation mainRow = RegisterOf(CHECKED_FILE::MAIN, runOf(row));
        const auto mainOf = [&](uint32_t reg) { return SLocation{mainRow.kind, mainRow.index + reg}; };
        const uint32_t moved = row < step.flagLanes.size() ? step.flagLanes[row] : ~0u;
        // A transfer puts a dword of each lane that it moves in the run, from the first of them on, in as many lanes a
        // register as the run's registers share: register `reg` of the run holds the lanes from `reg` such shares on. Of a
        // row whose lanes are not known only the first register is followed.
        const auto carriedOf = [&](uint32_t number) { return moved != ~0u ? moved : lanesOf(number); };
        // Lanes a register, but at least one group. For 32 carried lanes and a stride of 2 that is
        // 16, unless a group is larger. The inner maximum keeps a stride of 0 from dividing by
        // zero.
        const auto shareOf = [&](uint32_t number) {
            return std::max(g_cLanesPerGroup,
                            static_cast<uint32_t>(std::popcount(carriedOf(number))) / std::max(step.stride, 1u));
        };
        const auto firstLaneOf = [&](uint32_t number, uint32_t reg) {
            const uint32_t carried = carriedOf(number);
            // The count of trailing zeros finds the lowest carried lane: for 0xFF00 it is 8. An
            // empty mask would give 32, hence the separate case.
            return (carried == 0 ? 0 : static_cast<uint32_t>(std::countr_zero(carried))) + reg * shareOf(number);
        };
        const auto groupOf = [&](uint32_t number, uint32_t reg) { return firstLaneOf(number, reg) / g_cLanesPerGroup; };
        // The lanes of one register as a mask: a share of 16 starting at lane 16 gives 0xFFFF0000.
        // Both tests against 32 are needed, as shifting a 32-bit value by 32 or more is undefined.
        const auto windowOf = [&](uint32_t number, uint32_t reg) {
            const uint32_t share = shareOf(number);
            const uint32_t first = firstLaneOf(number, reg);
            if (first >= 32)
                return 0u;
            return (share >= 32 ? ~0u : (1u << share) - 1) << first;
        };
        const uint32_t followed = step.stride;
        if (isSpread)
        {
            // Each register of the run holds the flag row's rows, but for the lanes outside its share.
            const CRowSet& held = state.Held(flagRow);
            std::vector<CRowSet> contents(followed);
            std::vector<std::map<uint32_t, uint32_t>> lacking(followed);
            for (const uint32_t number : held.Members())
            {
                const uint32_t all = lanesOf(number);
                for (uint32_t reg = 0; reg < (all == 0 ? 1 : followed); ++reg)
                {
                    const uint32_t group = groupOf(number, reg);
                    const uint32_t arrangement =
                        group == 0 ? SCheckedOperand::LANE_A_DWORD : static_cast<uint32_t>(QuarterLanes(group));
                    // ArrangementsAt reads this record later. The flag m_hasOtherArrangements has
                    // to follow, or CheckOtherLanes would pass over plain writes to a register
                    // that now holds a later group.
                    m_spreadArrangements[{mainOf(reg), number}].insert(arrangement);
                    m_hasOtherArrangements |= arrangement != SCheckedOperand::LANE_A_DWORD;
                    contents[reg].Insert(number);
                    // Present are the lanes inside the register's window that the step moves and
                    // the flag row had. For a row of lanes 0xFFFF with a share of 8, register 0
                    // lacks 0xFF00 and register 1 lacks 0x00FF.
                    if (const uint32_t absent = all & ~(windowOf(number, reg) & moved & ~state.LanesMissing(flagRow, number));
                        absent != 0)
                        lacking[reg][number] = absent;
                }
            }
            for (uint32_t reg = 0; reg < followed; ++reg)
            {
                // Store clears the lacking lanes of its location, so they are set after it.
                state.Store(mainOf(reg), std::move(contents[reg]));
                if (!lacking[reg].empty())
                    state.lanesMissing[mainOf(reg)] = std::move(lacking[reg]);
            }
            continue;
        }
        // A gather takes each lane from the register of the run that holds it. What the flag row lacks then: the lanes that
        // the row does not move, but those that it held already, and those that the run lacks.
        const CRowSet before = state.Held(flagRow);
        // Rows are taken from the first register of the run. The others only add lanes to a row
        // found there.
        const CRowSet gathered = state.Held(mainRow);
        std::map<uint32_t, uint32_t> missing;
        for (const uint32_t number : gathered.Members())
        {
            uint32_t present = 0;
            for (uint32_t reg = 0; reg < followed; ++reg)
            {
                if (state.Held(mainOf(reg)).Contains(number))
                    present |= windowOf(number, reg) & moved & ~state.LanesMissing(mainOf(reg), number);
            }
            // Lanes that the step does not move keep their old flag bits, which count if the flag
            // row held this very row before. For lanes 0xFFFF and moved 0x00FF, the lanes 0xFF00
            // are kept in that case and missing otherwise.
            const uint32_t kept = before.Contains(number) ? ~state.LanesMissing(flagRow, number) & ~moved : 0;
            if (const uint32_t lacking = lanesOf(number) & ~(present | kept); lacking != 0)
                missing[number] = lacking;
        }
        state.Store(flagRow, gathered);
        if (!missing.empty())
            state.lanesMissing[flagRow] = std::move(missing);
    }
}

// Moves `rows` consecutive locations as if at once. Sources, destinations and marks are all read
// before the first write, because the ranges may overlap: moving two rows from r1 to r2 makes r2
// both a destination and a source.
void CChecker::Transfer(SState& state, SLocation from, SLocation to, uint32_t rows)
{
    std::vector<CRowSet> moved;
    std::vector<CRowSet> before;
    std::vector<CRowSet> partial;
    std::vector<std::map<uint32_t, uint32_t>> missing;
    for (uint32_t row = 0; row < rows; ++row)
    {
        const SLocation source = {from.kind, from.index + row};
        moved.push_back(state.Held(source));
        before.push_back(state.Held({to.kind, to.index + row}));
        partial.push_back(MaskLanesOnly(state, source));
        const auto lacking = state.lanesMissing.find(source);
        missing.push_back(lacking == state.lanesMissing.end() ? std::map<uint32_t, uint32_t>() : lacking->second);
    }
    for (uint32_t row = 0; row < rows; ++row)
    {
        const SLocation destination = {to.kind, to.index + row};
        state.Store(destination, SState::Receive(before[row], before[row], std::move(moved[row])));
        // The source's marks go with the rows and are set after Store, which would erase them.
        MarkMaskLanesOnly(state, destination, std::move(partial[row]));
        // A move takes along what its source lacks.
        if (!missing[row].empty())
            state.lanesMissing[destination] = std::move(missing[row]);
    }
}

} // namespace TARN::Test::Checking
