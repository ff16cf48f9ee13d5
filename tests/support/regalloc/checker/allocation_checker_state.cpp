/*
 * Keeps track of which value rows each register and half slot is known to hold, and joins two such
 * states where ways through the program meet. The contents are a list sorted by location, which
 * both the lookup and the join depend on. Row sets are shared between states and not changed in
 * place: a change builds a new set. Beside them stand two kinds of marks, for rows held in the
 * mask's lanes alone and for rows that lack certain lanes. A join keeps the rows that both sides
 * allow but unites the marks, and Store clears the marks of its location, so callers set them
 * afterwards.
 */
#include "tests/support/regalloc/checker/allocation_checker_state.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>

namespace TARN::Test::Checking
{

SLocation RegisterOf(CHECKED_FILE file, uint32_t number)
{
    return {file == CHECKED_FILE::MAIN ? LOCATION_KIND::MAIN_REGISTER : LOCATION_KIND::FLAG_REGISTER, number};
}

std::string Describe(SLocation location)
{
    switch (location.kind)
    {
    case LOCATION_KIND::MAIN_REGISTER: return "r" + std::to_string(location.index);
    case LOCATION_KIND::FLAG_REGISTER: return "f" + std::to_string(location.index);
    case LOCATION_KIND::SLOT:
        // A slot location counts halves, so index 7 is the second half of slot 3.
        return (location.index % 2 == 0 ? "slot " : "the second half of slot ") + std::to_string(location.index / 2);
    }
    return {};
}

// Walks both sorted lists together and keeps a row at a location if both sides hold it there, or
// one holds it and it is undefined on the other. Rows undefined on both sides stay in `undefined`
// and are not listed at locations.
SState SState::IntersectedWith(const SState& other) const
{
    CRowSet stillUndefined = undefined;
    stillUndefined &= other.undefined;
    static const SharedRows none = std::make_shared<const CRowSet>();
    std::vector<std::pair<SLocation, SharedRows>> joined;
    auto mine = contents.begin();
    auto theirs = other.contents.begin();
    while (mine != contents.end() || theirs != other.contents.end())
    {
        // Both are true when the two lists stand at the same location, and then both advance. If
        // one list has r1 and r3 and the other only r3, r1 is first joined with the empty set and
        // r3 is then joined as a pair.
        const bool isMine = theirs == other.contents.end() || (mine != contents.end() && mine->first <= theirs->first);
        const bool isTheirs = mine == contents.end() || (theirs != other.contents.end() && theirs->first <= mine->first);
        const SLocation location = isMine ? mine->first : theirs->first;
        const SharedRows& myRows = isMine ? mine->second : none;
        const SharedRows& theirRows = isTheirs ? theirs->second : none;
        if (isMine)
            ++mine;
        if (isTheirs)
            ++theirs;
        // A set that both share keeps all of it but the rows undefined on both ways.
        if (myRows == theirRows && !myRows->Intersects(stillUndefined))
        {
            joined.emplace_back(location, myRows);
            continue;
        }
        // What one side holds at the location, where the other holds it there too or leaves it undefined.
        CRowSet kept;
        if (myRows == theirRows)
            kept = *myRows;
        else
        {
            // With {1, 2} here, {1, 3} there and row 2 undefined there, the result is {1, 2}. Row
            // 3 goes, as this side neither holds it nor has it undefined.
            CRowSet elsewhere = *theirRows;
            elsewhere |= other.undefined;
            kept = *myRows;
            kept &= elsewhere;
            CRowSet alsoKept = *myRows;
            alsoKept |= undefined;
            alsoKept &= *theirRows;
            kept |= alsoKept;
        }
        kept.Remove(stillUndefined);
        // An unchanged set stays shared.
        if (!kept.IsEmpty())
        {
            // Reusing a side's pointer lets later joins take the quick path above, which compares
            // pointers instead of sets.
            SharedRows shared = kept == *myRows      ? myRows
                                : kept == *theirRows ? theirRows
                                                     : std::make_shared<const CRowSet>(std::move(kept));
            joined.emplace_back(location, std::move(shared));
        }
    }
    // A row held in the mask's lanes alone on one way is held so after the join.
    std::map<SLocation, CRowSet> partial;
    for (const auto* side : std::initializer_list<const std::map<SLocation, CRowSet>*>{&maskLanesOnly, &other.maskLanesOnly})
    {
        for (const auto& [location, rows] : *side)
        {
            // `joined` was built in location order, so it can be searched in the same way. The
            // search may stop at another location, hence the comparison. Marks for a location or
            // row that did not survive the join are dropped.
            const auto found = FindLocation(joined, location);
            if (found == joined.end() || found->first != location)
                continue;
            CRowSet held = rows;
            held &= *found->second;
            if (!held.IsEmpty())
                partial[location] |= held;
        }
    }
    // A row that lacks lanes on one way lacks them after the join.
    std::map<SLocation, std::map<uint32_t, uint32_t>> missing;
    for (const auto* side : {&lanesMissing, &other.lanesMissing})
    {
        for (const auto& [location, rows] : *side)
        {
            const auto found = FindLocation(joined, location);
            if (found == joined.end() || found->first != location)
                continue;
            for (const auto& [row, lanes] : rows)
            {
                // The masks add up: lacking 0x0F on one way and 0xF0 on the other means lacking
                // 0xFF.
                if (found->second->Contains(row))
                    missing[location][row] |= lanes;
            }
        }
    }
    return {.contents = std::move(joined),
            .undefined = std::move(stillUndefined),
            .maskLanesOnly = std::move(partial),
            .lanesMissing = std::move(missing)};
}

// Removes the rows from the undefined set, from all locations and from both kinds of marks, so
// that nothing remains known of them.
void SState::Forget(const std::vector<uint32_t>& rows)
{
    const auto holdsAny = [&](const CRowSet& held) {
        return std::any_of(rows.begin(), rows.end(), [&](uint32_t row) { return held.Contains(row); });
    };
    for (const uint32_t row : rows)
        undefined.Erase(row);
    for (auto& [location, held] : contents)
    {
        // Sets without any of the rows are left alone, which keeps them shared.
        if (!holdsAny(*held))
            continue;
        CRowSet rest = *held;
        for (const uint32_t row : rows)
            rest.Erase(row);
        // An emptied entry is set to null and removed after the loop, as erasing from the list
        // while walking it would invalidate the iteration.
        held = rest.IsEmpty() ? nullptr : std::make_shared<const CRowSet>(std::move(rest));
    }
    std::erase_if(contents, [](const auto& entry) { return entry.second == nullptr; });
    for (auto position = maskLanesOnly.begin(); position != maskLanesOnly.end();)
    {
        for (const uint32_t row : rows)
            position->second.Erase(row);
        position = position->second.IsEmpty() ? maskLanesOnly.erase(position) : std::next(position);
    }
    for (auto position = lanesMissing.begin(); position != lanesMissing.end();)
    {
        for (const uint32_t row : rows)
            position->second.erase(row);
        position = position->second.empty() ? lanesMissing.erase(position) : std::next(position);
    }
}

// Replaces what a location holds. Its marks described the old rows and are cleared. An empty set
// removes the entry, so the list names just locations that hold something, and a new entry goes in
// at the found position to keep the order.
void SState::Store(SLocation location, CRowSet held)
{
    maskLanesOnly.erase(location);
    lanesMissing.erase(location);
    const auto found = FindLocation(contents, location);
    const bool isListed = found != contents.end() && found->first == location;
    if (held.IsEmpty())
    {
        if (isListed)
            contents.erase(found);
    }
    else if (isListed)
        found->second = std::make_shared<const CRowSet>(std::move(held));
    else
        contents.emplace(found, location, std::make_shared<const CRowSet>(std::move(held)));
}

// Adds one row to each location that holds another. For held 4 and added 9, a location with {4}
// becomes {4, 9}, while {4, 9} and {5} stay as they are and keep their shared sets.
void SState::AddWhereverHeld(uint32_t held, uint32_t added)
{
    for (auto& [location, rows] : contents)
    {
        if (!rows->Contains(held) || rows->Contains(added))
            continue;
        CRowSet more = *rows;
        more.Insert(added);
        rows = std::make_shared<const CRowSet>(std::move(more));
    }
}

} // namespace TARN::Test::Checking
