// Writes that reach lanes outside the mask, and where each value row puts its lanes.
#include "tests/support/regalloc/checker/allocation_checker_class.h"

#include "ir/lanes/lane_group.h"

#include <algorithm>
#include <utility>

namespace TARN::Test::Checking
{

// An empty result means that the lanes are not told, which differs from a told mask of 0. A flag
// operand may list fewer masks than it has rows, and the rows past the end of that list count as
// not told.
std::optional<uint32_t> CChecker::FlagLanesOf(const SCheckedOperand& operand, uint32_t row)
{
    if (operand.file != CHECKED_FILE::FLAG || row >= operand.flagLanes.size())
        return std::nullopt;
    return operand.flagLanes[row];
}

// Gathers, for each flag row number, the union of the lanes that its definitions tell, in
// m_flagLanesOf. Definitions that tell a mask are added at once, copies are linked to their source
// row and resolved afterwards, and a row with an untold definition ends up without an entry.
// RunFlagTransfer reads such a missing entry as lanes not known.
void CChecker::FindFlagLanes()
{
    std::map<uint32_t, std::set<uint32_t>> copiedFrom;
    std::set<uint32_t> unknown;
    for (const SCheckedBlock& block : m_program.blocks)
    {
        for (const SCheckedInstruction& instruction : block.instructions)
        {
            for (uint32_t index = 0; index < instruction.destinations.size(); ++index)
            {
                const SCheckedOperand& destination = instruction.destinations[index];
                if (destination.file != CHECKED_FILE::FLAG)
                    continue;
                // Just the first destination can be the copy, and its row count has to match the
                // source's, as rows are paired by index. A flag destination that fails this and
                // tells no lanes makes its rows unknown.
                const bool isCopy = index == 0 && instruction.isCopy && !instruction.sources.empty() &&
                                    instruction.sources[0].rows == destination.rows;
                for (uint32_t row = 0; row < destination.rows; ++row)
                {
                    const uint32_t number = RowNumber(destination.value, row);
                    // A told mask comes first even for a copy, so such a row is not linked to its
                    // source. The masks of several definitions add up: 0x0F from one and 0xF0 from
                    // another give 0xFF.
                    if (const std::optional<uint32_t> lanes = FlagLanesOf(destination, row))
                        m_flagLanesOf[number] |= *lanes;
                    else if (isCopy)
                        copiedFrom[number].insert(RowNumber(instruction.sources[0].value, row));
                    else
                        unknown.insert(number);
                }
            }
        }
    }
    // A copy holds the lanes of what it copies; a row of which some definition does not tell them is not followed.
    for (bool changed = true; changed;)
    {
        // Chains and loops of copies need repeated passes, since a source may gain lanes after its
        // copy was visited. The loop ends because masks only gain bits and the unknown set only
        // grows.
        changed = false;
        for (const auto& [number, sources] : copiedFrom)
        {
            for (const uint32_t source : sources)
            {
                const auto known = m_flagLanesOf.find(source);
                // Being unknown passes from a source to its copies. The insertion reports a change
                // just the first time, which keeps a loop of copies from running forever.
                if (unknown.contains(source))
                    changed |= unknown.insert(number).second;
                else if (known != m_flagLanesOf.end() && (known->second & ~m_flagLanesOf[number]) != 0)
                {
                    m_flagLanesOf[number] |= known->second;
                    changed = true;
                }
            }
        }
    }
    // Erased after the passes, as an unknown row may also have told definitions. Leaving their
    // partial union in place would make it look like the row's full set of lanes.
    for (const uint32_t number : unknown)
        m_flagLanesOf.erase(number);
}

// Collects the arrangements that each value row's data may have, and which rows hold data at all.
// Entry values and ordinary definitions give the starting sets, then copies take over the sets of
// their sources until nothing changes. Along the way m_hasOtherArrangements records whether
// anything departs from one dword a lane, which lets CheckOtherLanes skip plain writes.
void CChecker::FindArrangements()
{
    std::map<SValueRow, std::set<SValueRow>> copiedFrom;
    for (const auto& [value, arrangements] : m_program.entryArrangements)
    {
        for (uint32_t row = 0; row < arrangements.size(); ++row)
        {
            m_arrangementsOf[{value, row}].insert(arrangements[row]);
            m_hasOtherArrangements |= arrangements[row] != SCheckedOperand::LANE_A_DWORD;
        }
    }
    for (const SCheckedBlock& block : m_program.blocks)
    {
        for (const SCheckedInstruction& instruction : block.instructions)
        {
            for (uint32_t index = 0; index < instruction.destinations.size(); ++index)
            {
                const SCheckedOperand& destination = instruction.destinations[index];
                const bool isCopy = index == 0 && instruction.isCopy && !instruction.sources.empty() &&
                                    instruction.sources[0].rows == destination.rows;
                for (uint32_t row = 0; row < destination.rows; ++row)
                {
                    const uint32_t arrangement = ArrangementOf(destination, row);
                    // A copy's data lies as its source's does, so the arrangement named on the
                    // copy itself is not put in the row's set. CheckCopiedLanes compares the two
                    // later. The copy's own arrangement still counts for m_hasOtherArrangements
                    // below.
                    if (isCopy)
                        copiedFrom[{destination.value, row}].insert({instruction.sources[0].value, row});
                    else if (arrangement != SCheckedOperand::ANY_ARRANGEMENT)
                    {
                        // A definition with ANY_ARRANGEMENT adds neither an arrangement nor data.
                        // A row with no other definition therefore stays out of m_rowsWithData,
                        // and HasData is false for it unless its value is an entry register.
                        m_arrangementsOf[{destination.value, row}].insert(arrangement);
                        m_rowsWithData.insert({destination.value, row});
                    }
                    m_hasOtherArrangements |=
                        arrangement != SCheckedOperand::LANE_A_DWORD && arrangement != SCheckedOperand::ANY_ARRANGEMENT;
                }
            }
        }
    }
    for (bool changed = true; changed;)
    {
        changed = false;
        for (const auto& [row, sources] : copiedFrom)
        {
            // Looking up a row here creates an empty set if it had none. Readers have to take an
            // empty set as no known arrangement, which ArrangementsOf does by falling back to
            // LANE_A_DWORD.
            std::set<uint32_t>& mine = m_arrangementsOf[row];
            const size_t before = mine.size();
            for (const SValueRow source : sources)
            {
                const std::set<uint32_t>& theirs = m_arrangementsOf[source];
                mine.insert(theirs.begin(), theirs.end());
                // Having data is passed on apart from the arrangements, because a source that is
                // an entry register can have data without a listed arrangement. The set's size
                // would not show that change, so it has to set `changed` itself.
                if (HasData(source) && !HasData(row))
                {
                    m_rowsWithData.insert(row);
                    changed = true;
                }
            }
            changed |= mine.size() != before;
        }
    }
}

// Finds the values whose writes all reach lanes outside the mask and that some source reads in
// those lanes. KeepOtherLanes and KeepOtherLanesOfCopy use the resulting rows, since for these
// values a write under the mask alone leaves part of the data behind.
void CChecker::FindValuesWrittenInEveryLane()
{
    std::set<uint32_t> writtenWithTheMask;
    std::set<uint32_t> readElsewhere;
    for (const SCheckedBlock& block : m_program.blocks)
    {
        for (const SCheckedInstruction& instruction : block.instructions)
        {
            for (const SCheckedOperand& destination : instruction.destinations)
                (destination.reachesOtherLanes ? m_writtenInEveryLane : writtenWithTheMask).insert(destination.value);
            for (const SCheckedOperand& source : instruction.sources)
            {
                if (source.readsOtherLanes)
                    readElsewhere.insert(source.value);
            }
        }
    }
    // A single write under the mask disqualifies a value, even if its other writes reach every
    // lane. A value whose other lanes nobody reads is dropped too, as their loss would not matter.
    std::erase_if(m_writtenInEveryLane,
                  [&](uint32_t value) { return writtenWithTheMask.contains(value) || !readElsewhere.contains(value); });
    // The index into m_rows is the row number that the row sets hold, so this turns the chosen
    // values into the numbers of all their rows.
    for (uint32_t number = 0; number < m_rows.size(); ++number)
    {
        if (m_writtenInEveryLane.contains(m_rows[number].value))
            m_rowsWrittenInEveryLane.Insert(number);
    }
}

// Corrects half slots that a store under the mask has just overwritten, where `before` holds their
// earlier rows in the order of `halves`. In the lanes outside the mask the old data stays, so a
// row that needs every lane counts as held only if it was there before. With every-lane rows {3,
// 7}, a half that held {3} and was given {3, 7, 9} keeps {3, 9}. The Store call drops the
// location's marks, so those have to be set after this.
void CChecker::KeepOtherLanes(const std::vector<CRowSet>& before, SState& state, const std::vector<SLocation>& halves)
{
    for (uint32_t index = 0; index < before.size(); ++index)
    {
        const SLocation location = halves[index];
        CRowSet lost = m_rowsWrittenInEveryLane;
        lost.Remove(before[index]);
        CRowSet kept = state.Held(location);
        kept.Remove(lost);
        state.Store(location, std::move(kept));
    }
}

// An entry register counts as having data in all its rows, whether or not an instruction defines
// them.
bool CChecker::HasData(SValueRow row) const
{
    return m_program.entryRegisters.contains(row.value) || m_rowsWithData.contains(row);
}

// Gives the arrangements that the row may have anywhere, with LANE_A_DWORD for a row of which none
// were recorded. The result therefore has at least one member.
std::set<uint32_t> CChecker::ArrangementsOf(SValueRow row) const
{
    const auto found = m_arrangementsOf.find(row);
    return found == m_arrangementsOf.end() || found->second.empty() ? std::set<uint32_t>{SCheckedOperand::LANE_A_DWORD}
                                                                    : found->second;
}

// Flags have no arrangement of their own in main registers: it depends on which register of the
// run holds the share. RunFlagTransfer records that per location and row number, and it takes
// precedence here. Other locations, and rows that no spread put there, use the row's own
// arrangements.
std::set<uint32_t> CChecker::ArrangementsAt(SLocation location, uint32_t number) const
{
    const auto spread = m_spreadArrangements.find({location, number});
    if (location.kind != LOCATION_KIND::MAIN_REGISTER || spread == m_spreadArrangements.end())
        return ArrangementsOf(m_rows[number]);
    return spread->second;
}

// Rows past the end of the operand's list have one dword a lane.
uint32_t CChecker::ArrangementOf(const SCheckedOperand& operand, uint32_t row)
{
    return row < operand.arrangements.size() ? operand.arrangements[row] : SCheckedOperand::LANE_A_DWORD;
}

// Checks a write to `location` against the lanes that wait at other blocks and may still need what
// it holds. `written` names the values that the write puts there. A row that the waiting lanes can
// get in another way is taken out of their entry state, so this changes m_entries as well as
// reporting. It stops at the first report, which gives at most one for a write to a location.
void CChecker::CheckOtherLanes(SLocation location, const std::set<uint32_t>& written, bool isEveryLane, uint32_t arrangement)
{
    if (!m_recording || !m_program.checksOtherLanes)
        return;
    // A write under the mask can harm waiting lanes only where its dwords belong to other lanes
    // than those of the data there. That cannot arise for a plain write while no other arrangement
    // is in use, nor is it checked for ANY_ARRANGEMENT. A write in every lane is not let off by
    // either case.
    if (!isEveryLane && ((arrangement == SCheckedOperand::LANE_A_DWORD && !m_hasOtherArrangements) ||
                         arrangement == SCheckedOperand::ANY_ARRANGEMENT))
        return;
    for (const uint32_t place : m_waitingPlaces[m_block])
    {
        // A block without an entry state has no known contents to compare with.
        if (!m_entries[place])
            continue;
        SState& waiting = *m_entries[place];
        // A copy, as what the location holds may change on the way.
        for (const uint32_t number : waiting.Held(location).Members())
        {
            const SValueRow row = m_rows[number];
            // A row that nothing but the marker of an undefined value defines, itself or through copies, holds no lane's
            // data that a write could lose.
            const bool isArrangedAlike = !isEveryLane && ArrangementsAt(location, number) == std::set<uint32_t>{arrangement};
            // Four cases need no check: the same value is being written, the row is laid out just
            // as the masked write is, the row is not live where the lanes wait, or it has no data.
            // A row with two possible arrangements is not alike even if one of them matches,
            // because the whole set is compared.
            if (written.contains(row.value) || isArrangedAlike || !m_liveIn[place].Contains(number) || !HasData(row))
                continue;
            // A value that lies elsewhere as well may be read from there, and one that always holds a constant may be
            // loaded again before it is read: the waiting lanes no longer find it here, so a read of it from here
            // when their block runs is caught there.
            // (Registers that a flag is spread over hold it together, each its own lanes.)
            bool isElsewhere = false;
            // Starts as the lanes that this location holds, and each other holder clears those it
            // holds too. If r4 lacks 0xFF00 and r5 lacks 0x00FF, a write to r4 starts with
            // 0xFFFF00FF and ends with 0x00FF. These lanes are nowhere else, so the write is
            // reported although r5 holds the same row.
            uint32_t uncovered = ~waiting.LanesMissing(location, number);
            for (const auto& [other, held] : waiting.contents)
            {
                if (other == location || !held->Contains(number))
                    continue;
                isElsewhere = true;
                uncovered &= waiting.LanesMissing(other, number);
            }
            const auto constant = m_constantOf.find(row.value);
            // An entry of NO_CONSTANT means that the value has no single constant to load again.
            const bool isReloadable = constant != m_constantOf.end() && constant->second != SCheckedInstruction::NO_CONSTANT;
            if (isReloadable || (isElsewhere && uncovered == 0))
            {
                CRowSet kept = waiting.Held(location);
                kept.Erase(number);
                waiting.Store(location, std::move(kept));
            }
            else
            {
                Report("writes " + Describe(location) + (isEveryLane ? " in every lane" : " with lanes arranged otherwise") +
                       ", where lanes waiting at block " + std::to_string(place) + " hold value " + std::to_string(row.value) +
                       " row " + std::to_string(row.row));
                return;
            }
        }
    }
}

// Looks for copies under the mask that state another arrangement than the one their source's data
// has. This matters in programs that start with lanes off, where a dword may belong to a lane that
// runs while the lane copying it does not. One mismatch among the possible arrangements is enough,
// and one report is made for a copy.
void CChecker::CheckCopiedLanes(const SCheckedOperand& destination, const SCheckedOperand& source)
{
    if (!m_recording || !m_program.startsWithLanesOff || destination.reachesOtherLanes)
        return;
    for (uint32_t row = 0; row < destination.rows && row < source.rows; ++row)
    {
        const uint32_t arrangement = ArrangementOf(destination, row);
        if (arrangement == SCheckedOperand::ANY_ARRANGEMENT)
            continue;
        // A row that nothing but an undefined value's marker defines has no data to lose.
        const auto found = m_arrangementsOf.find({source.value, row});
        // The map is read directly, as ArrangementsOf would answer LANE_A_DWORD for a row without
        // an entry and cause a false report.
        if (found == m_arrangementsOf.end())
            continue;
        for (const uint32_t data : found->second)
        {
            if (data == arrangement || data == SCheckedOperand::ANY_ARRANGEMENT)
                continue;
            Report("copies value " + std::to_string(source.value) + " row " + std::to_string(row) +
                   " with lanes arranged otherwise than its data, which lanes that start off lose");
            return;
        }
    }
}

namespace
{

constexpr uint32_t QUAD_LANES = 4;
constexpr uint32_t REGISTER_DWORDS = 8;

/// The lanes whose data dword `dword` of a register holds in `arrangement`, as a first lane and a count; none (count 0)
/// for a dword that holds no lane's data or an arrangement without a known layout.
std::pair<uint32_t, uint32_t> LanesOfDword(uint32_t arrangement, uint32_t dword)
{
    const auto code = [](LANE_GROUP lanes) { return static_cast<uint32_t>(lanes); };
    if (arrangement == SCheckedOperand::LANE_A_DWORD)
        return {dword, 1};
    // The range tests and subtractions rely on the codes of each kind being consecutive, and on
    // the kinds following each other in the order tested here. For QuarterLanes(1), dword 3 holds
    // lane g_cLanesPerGroup + 3.
    if (arrangement >= code(QuarterLanes(0)) && arrangement < code(PackedQuarterLanes(0)))
        return {g_cLanesPerGroup * (arrangement - code(QuarterLanes(0))) + dword, 1};
    // Eight packed words fill the first half of the register.
    if (arrangement >= code(PackedQuarterLanes(0)) && arrangement < code(PackedHalfLanes(0)))
        return dword < REGISTER_DWORDS / 2
                   ? std::pair{g_cLanesPerGroup * (arrangement - code(PackedQuarterLanes(0))) + 2 * dword, 2u}
                   : std::pair{0u, 0u};
    // Two lanes share a dword, and here the whole register is filled: in PackedHalfLanes(0), dword
    // 3 holds lanes 6 and 7.
    if (arrangement >= code(PackedHalfLanes(0)) && arrangement < code(EighthLanes(0)))
        return {2 * g_cLanesPerGroup * (arrangement - code(PackedHalfLanes(0))) + 2 * dword, 2};
    // Each lane takes two dwords, so a register holds one quad. In EighthLanes(1), dword 5 belongs
    // to lane 4 + 5 / 2 = 6. EighthLanes(8) serves as the end of the range and is not an
    // arrangement handled here.
    if (arrangement >= code(EighthLanes(0)) && arrangement < code(EighthLanes(8)))
        return {QUAD_LANES * (arrangement - code(EighthLanes(0))) + dword / 2, 1};
    return {0, 0};
}

/// Whether a store of a register under the mask, its dwords taken in the lanes of `stored`, loses some of the data that
/// the register holds arranged as `data`: a dword whose data lane lies in a quad before the lane that stores it may run
/// while that lane is off.
bool LosesRunningLanes(uint32_t data, uint32_t stored)
{
    if (data == stored || data == SCheckedOperand::ANY_ARRANGEMENT)
        return false;
    for (uint32_t dword = 0; dword < REGISTER_DWORDS; ++dword)
    {
        const auto [first, count] = LanesOfDword(data, dword);
        const auto [storing, one] = LanesOfDword(stored, dword);
        // Dwords without a known lane on either side are passed over, so an unknown layout gives
        // no report.
        if (count != 0 && one != 0 && first / QUAD_LANES < storing / QUAD_LANES)
            return true;
    }
    return false;
}

} // namespace

// Applies LosesRunningLanes to each register that a spill stores under the mask. It reads the
// registers as they are before the step, and needs the step to tell its arrangements: rows that it
// does not tell are not checked.
void CChecker::CheckStoredLanes(const SPlacedStep& step, const SState& state)
{
    if (!m_recording || !m_program.startsWithLanesOff || step.reachesOtherLanes || step.arrangements.empty())
        return;
    for (uint32_t row = 0; row < step.rows && row < step.arrangements.size(); ++row)
    {
        for (const uint32_t number : state.Held(RegisterOf(step.file, step.from + row)).Members())
        {
            const SValueRow held = m_rows[number];
            if (!HasData(held))
                continue;
            // Any one of the row's possible arrangements that would lose lanes is enough for a
            // report.
            for (const uint32_t data : ArrangementsOf(held))
            {
                if (!LosesRunningLanes(data, step.arrangements[row]))
                    continue;
                Report("stores value " + std::to_string(held.value) + " row " + std::to_string(held.row) + " from " +
                       Describe(RegisterOf(step.file, step.from + row)) +
                       " in other lanes than its data, which lanes that start off lose");
                return;
            }
        }
    }
}

std::set<uint32_t> CChecker::ValuesOf(const CRowSet& rows) const
{
    std::set<uint32_t> values;
    for (const uint32_t number : rows.Members())
        values.insert(m_rows[number].value);
    return values;
}

// Passes an inserted move or constant load on to CheckOtherLanes, row by row. `state` must still
// be the one before the step, as the rows that move are read from the source registers. They count
// as written values, so lanes that wait for the same value at the destination are not disturbed.
void CChecker::CheckInsertedWrite(const SPlacedStep& step, const SState& state, std::optional<SLocation> from, SLocation to)
{
    for (uint32_t row = 0; row < step.rows; ++row)
    {
        const uint32_t arrangement = row < step.arrangements.size() ? step.arrangements[row] : SCheckedOperand::LANE_A_DWORD;
        // A plain write under the mask is left out here, before CheckOtherLanes is asked.
        if (!step.reachesOtherLanes && arrangement == SCheckedOperand::LANE_A_DWORD)
            continue;
        // Without a source register the step loads a constant, and what it writes are the rows
        // listed for that constant.
        const CRowSet& moved = from ? state.Held({from->kind, from->index + row}) : m_rowsOfConstant[step.constant];
        CheckOtherLanes({to.kind, to.index + row}, ValuesOf(moved), step.reachesOtherLanes, arrangement);
    }
}

// Marks the rows that need every lane as held in the mask's lanes alone after a copy under the
// mask. It has to run once the destination holds the copied rows, because MarkMaskLanesOnly
// ignores rows that are not there and a later Store would erase the marks.
void CChecker::KeepOtherLanesOfCopy(SState& state, SLocation to, uint32_t rows)
{
    for (uint32_t row = 0; row < rows; ++row)
        MarkMaskLanesOnly(state, {to.kind, to.index + row}, m_rowsWrittenInEveryLane);
}

} // namespace TARN::Test::Checking
