#include "tests/support/regalloc/allocation_checker.h"

#include <algorithm>
#include <bit>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <tuple>
#include <unordered_map>

namespace TARN::Test
{

namespace
{

enum class LOCATION_KIND : uint32_t
{
    MAIN_REGISTER,
    FLAG_REGISTER,
    SLOT,
};

struct SLocation
{
    LOCATION_KIND kind = LOCATION_KIND::MAIN_REGISTER;
    uint32_t index = 0;

    auto operator<=>(const SLocation&) const = default;
};

/// One row of one value.
struct SValueRow
{
    uint32_t value = 0;
    uint32_t row = 0;

    auto operator<=>(const SValueRow&) const = default;
};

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
        return (location.index % 2 == 0 ? "slot " : "the second half of slot ") + std::to_string(location.index / 2);
    }
    return {};
}

/// A set of value rows by their numbers, which follow the order of the rows, one bit a row. The words past the last one
/// count as empty, so a set takes no more room than its highest row needs.
class CRowSet
{
public:
    /// Rows 0 to `count` - 1.
    static CRowSet FirstRows(uint32_t count)
    {
        CRowSet rows;
        rows.m_words.assign((count + WORD_BITS - 1) / WORD_BITS, ~uint64_t{0});
        if (count % WORD_BITS != 0)
            rows.m_words.back() = (uint64_t{1} << (count % WORD_BITS)) - 1;
        return rows;
    }

    bool Contains(uint32_t row) const
    {
        const uint32_t word = row / WORD_BITS;
        return word < m_words.size() && ((m_words[word] >> (row % WORD_BITS)) & 1) != 0;
    }

    void Insert(uint32_t row)
    {
        const uint32_t word = row / WORD_BITS;
        if (word >= m_words.size())
            m_words.resize(word + 1, 0);
        m_words[word] |= uint64_t{1} << (row % WORD_BITS);
    }

    void Erase(uint32_t row)
    {
        const uint32_t word = row / WORD_BITS;
        if (word < m_words.size())
            m_words[word] &= ~(uint64_t{1} << (row % WORD_BITS));
        Trim();
    }

    bool IsEmpty() const { return m_words.empty(); }

    bool Intersects(const CRowSet& other) const
    {
        for (size_t word = 0; word < std::min(m_words.size(), other.m_words.size()); ++word)
        {
            if ((m_words[word] & other.m_words[word]) != 0)
                return true;
        }
        return false;
    }

    CRowSet& operator|=(const CRowSet& other)
    {
        if (other.m_words.size() > m_words.size())
            m_words.resize(other.m_words.size(), 0);
        for (size_t word = 0; word < other.m_words.size(); ++word)
            m_words[word] |= other.m_words[word];
        return *this;
    }

    CRowSet& operator&=(const CRowSet& other)
    {
        m_words.resize(std::min(m_words.size(), other.m_words.size()));
        for (size_t word = 0; word < m_words.size(); ++word)
            m_words[word] &= other.m_words[word];
        Trim();
        return *this;
    }

    /// Takes out every row of `other`.
    CRowSet& Remove(const CRowSet& other)
    {
        for (size_t word = 0; word < std::min(m_words.size(), other.m_words.size()); ++word)
            m_words[word] &= ~other.m_words[word];
        Trim();
        return *this;
    }

    /// The rows in order.
    std::vector<uint32_t> Members() const
    {
        std::vector<uint32_t> rows;
        for (size_t word = 0; word < m_words.size(); ++word)
        {
            for (uint64_t bits = m_words[word]; bits != 0; bits &= bits - 1)
                rows.push_back(static_cast<uint32_t>(word * WORD_BITS + std::countr_zero(bits)));
        }
        return rows;
    }

    /// Trimmed sets are equal exactly when their words are.
    bool operator==(const CRowSet&) const = default;

private:
    static constexpr uint32_t WORD_BITS = 64;

    /// No word at the end is empty.
    void Trim()
    {
        while (!m_words.empty() && m_words.back() == 0)
            m_words.pop_back();
    }

    std::vector<uint64_t> m_words;
};

/// A location's rows, which states share until one of them changes them.
using SharedRows = std::shared_ptr<const CRowSet>;

/// The first of the entries, ordered by location, at or after `location`.
template <typename Entries>
auto FindLocation(Entries& entries, SLocation location)
{
    return std::lower_bound(entries.begin(), entries.end(), location,
                            [](const auto& entry, SLocation wanted) { return entry.first < wanted; });
}

/// What every location holds at one point. A value row that some path to the point never defined may be anywhere: it
/// counts as held by every location. No location is listed with an empty set.
struct SState
{
    /// Each location that holds anything, in order.
    std::vector<std::pair<SLocation, SharedRows>> contents;
    CRowSet undefined;
    /// Rows of values written in every lane that a location holds in the lanes of a masked copy alone: the lanes that
    /// waited elsewhere kept what they had there.
    std::map<SLocation, CRowSet> maskLanesOnly;

    bool operator==(const SState& other) const
    {
        return undefined == other.undefined && maskLanesOnly == other.maskLanesOnly &&
               std::equal(contents.begin(), contents.end(), other.contents.begin(), other.contents.end(),
                          [](const auto& mine, const auto& theirs) {
                              return mine.first == theirs.first &&
                                     (mine.second == theirs.second || *mine.second == *theirs.second);
                          });
    }

    /// What both hold: a row that one side leaves undefined is held wherever the other holds it.
    SState IntersectedWith(const SState& other) const
    {
        CRowSet stillUndefined = undefined;
        stillUndefined &= other.undefined;
        static const SharedRows none = std::make_shared<const CRowSet>();
        std::vector<std::pair<SLocation, SharedRows>> joined;
        auto mine = contents.begin();
        auto theirs = other.contents.begin();
        while (mine != contents.end() || theirs != other.contents.end())
        {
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
                const auto found = FindLocation(joined, location);
                if (found == joined.end() || found->first != location)
                    continue;
                CRowSet held = rows;
                held &= *found->second;
                if (!held.IsEmpty())
                    partial[location] |= held;
            }
        }
        return {.contents = std::move(joined), .undefined = std::move(stillUndefined), .maskLanesOnly = std::move(partial)};
    }

    /// The value rows are written: no location holds their old bits any more.
    void Forget(const std::vector<uint32_t>& rows)
    {
        const auto holdsAny = [&](const CRowSet& held) {
            return std::any_of(rows.begin(), rows.end(), [&](uint32_t row) { return held.Contains(row); });
        };
        for (const uint32_t row : rows)
            undefined.Erase(row);
        for (auto& [location, held] : contents)
        {
            if (!holdsAny(*held))
                continue;
            CRowSet rest = *held;
            for (const uint32_t row : rows)
                rest.Erase(row);
            held = rest.IsEmpty() ? nullptr : std::make_shared<const CRowSet>(std::move(rest));
        }
        std::erase_if(contents, [](const auto& entry) { return entry.second == nullptr; });
        for (auto position = maskLanesOnly.begin(); position != maskLanesOnly.end();)
        {
            for (const uint32_t row : rows)
                position->second.Erase(row);
            position = position->second.IsEmpty() ? maskLanesOnly.erase(position) : std::next(position);
        }
    }

    void Store(SLocation location, CRowSet held)
    {
        maskLanesOnly.erase(location);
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

    /// Every location that holds row `held` holds row `added` too.
    void AddWhereverHeld(uint32_t held, uint32_t added)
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

    /// What was written there and is still there; the undefined rows aside.
    const CRowSet& Held(SLocation location) const
    {
        static const CRowSet none;
        const auto found = FindLocation(contents, location);
        return found == contents.end() || found->first != location ? none : *found->second;
    }

    bool Holds(SLocation location, std::optional<uint32_t> row) const
    {
        return row && (undefined.Contains(*row) || Held(location).Contains(*row));
    }

    /// What a location that held `before` holds once it takes bits that hold `taken`: where it held one of those rows
    /// already, it had those bits, which do not change, and it keeps the rest of what it held (`kept`, what of it is still
    /// defined).
    static CRowSet Receive(const CRowSet& before, const CRowSet& kept, CRowSet taken)
    {
        if (taken.Intersects(before))
            taken |= kept;
        return taken;
    }
};

/// The successors of each block, by index.
using SuccessorLists = std::vector<std::vector<uint32_t>>;

/// The blocks that the entry, block 0, reaches, in reverse postorder; `successorsOf(block)` gives a block's successors, of
/// which those from `count` on are passed over.
template <class SuccessorsOf>
std::vector<uint32_t> ReversePostorderFromEntry(uint32_t count, SuccessorsOf successorsOf)
{
    std::vector<uint32_t> order;
    if (count == 0)
        return order;
    std::vector<bool> isVisited(count, false);
    // Each entry is a block and the index of its next successor to visit.
    std::vector<std::pair<uint32_t, uint32_t>> stack = {{0, 0}};
    isVisited[0] = true;
    while (!stack.empty())
    {
        auto& [block, next] = stack.back();
        const std::vector<uint32_t>& successors = successorsOf(block);
        if (next < successors.size())
        {
            const uint32_t successor = successors[next++];
            if (successor < count && !isVisited[successor])
            {
                isVisited[successor] = true;
                stack.emplace_back(successor, 0);
            }
            continue;
        }
        order.push_back(block);
        stack.pop_back();
    }
    std::reverse(order.begin(), order.end());
    return order;
}

/// The blocks from `first` up to `end`, `end` left out.
struct SBlockSpan
{
    uint32_t first = 0;
    uint32_t end = 0;

    auto operator<=>(const SBlockSpan&) const = default;
};

/// The dominator tree of the blocks that the entry, block 0, reaches: a block dominates another when every way from the
/// entry to the other passes through it.
class CDominatorTree
{
public:
    static constexpr uint32_t NONE = UINT32_MAX;

    explicit CDominatorTree(const SuccessorLists& successors)
    {
        const auto count = static_cast<uint32_t>(successors.size());
        m_parent.assign(count, NONE);
        m_enter.assign(count, NONE);
        m_leave.assign(count, NONE);
        if (count == 0)
            return;
        // Reverse postorder from the entry, and the predecessors within what it reaches.
        std::vector<uint32_t> order = ReversePostorderFromEntry(
            count, [&successors](uint32_t block) -> const std::vector<uint32_t>& { return successors[block]; });
        std::vector<uint32_t> rank(count, NONE);
        for (uint32_t position = 0; position < order.size(); ++position)
            rank[order[position]] = position;
        SuccessorLists predecessors(count);
        for (const uint32_t block : order)
        {
            for (const uint32_t successor : successors[block])
            {
                if (successor < count)
                    predecessors[successor].push_back(block);
            }
        }
        // Each block's immediate dominator is where the ways from its predecessors' dominators meet, until none changes.
        const auto meet = [&](uint32_t first, uint32_t second) {
            while (first != second)
            {
                while (rank[first] > rank[second])
                    first = m_parent[first];
                while (rank[second] > rank[first])
                    second = m_parent[second];
            }
            return first;
        };
        m_parent[0] = 0;
        for (bool changed = true; changed;)
        {
            changed = false;
            for (uint32_t position = 1; position < order.size(); ++position)
            {
                const uint32_t block = order[position];
                uint32_t parent = NONE;
                for (const uint32_t predecessor : predecessors[block])
                {
                    if (m_parent[predecessor] != NONE)
                        parent = parent == NONE ? predecessor : meet(predecessor, parent);
                }
                if (parent != m_parent[block])
                {
                    m_parent[block] = parent;
                    changed = true;
                }
            }
        }
        // A walk of the tree numbers each block on the way in and out: a block dominates those numbered within it.
        SuccessorLists children(count);
        for (uint32_t position = 1; position < order.size(); ++position)
            children[m_parent[order[position]]].push_back(order[position]);
        uint32_t clock = 0;
        std::vector<std::pair<uint32_t, uint32_t>> stack = {{0, 0}};
        m_enter[0] = clock++;
        while (!stack.empty())
        {
            const uint32_t block = stack.back().first;
            if (stack.back().second < children[block].size())
            {
                const uint32_t child = children[block][stack.back().second++];
                m_enter[child] = clock++;
                stack.emplace_back(child, 0);
                continue;
            }
            m_leave[block] = clock++;
            stack.pop_back();
        }
        m_order = std::move(order);
    }

    bool IsReached(uint32_t block) const { return m_enter[block] != NONE; }

    bool Dominates(uint32_t dominator, uint32_t block) const
    {
        return IsReached(dominator) && IsReached(block) && m_enter[dominator] <= m_enter[block] &&
               m_leave[block] <= m_leave[dominator];
    }

    /// The immediate dominator; the entry's is the entry.
    uint32_t Parent(uint32_t block) const { return m_parent[block]; }

    /// The reached blocks, each after its dominators.
    const std::vector<uint32_t>& Order() const { return m_order; }

    /// The last block that dominates both.
    uint32_t Meet(uint32_t first, uint32_t second) const
    {
        while (!Dominates(first, second))
            first = m_parent[first];
        return first;
    }

private:
    std::vector<uint32_t> m_parent;
    std::vector<uint32_t> m_enter;
    std::vector<uint32_t> m_leave;
    std::vector<uint32_t> m_order;
};

/// Whether each block lies on a cycle: it shares a strongly connected part with another block, or leads to itself.
std::vector<bool> FindBlocksOnCycles(const SuccessorLists& successors)
{
    const auto count = static_cast<uint32_t>(successors.size());
    constexpr uint32_t UNSEEN = UINT32_MAX;
    std::vector<uint32_t> index(count, UNSEEN);
    std::vector<uint32_t> lowest(count, 0);
    std::vector<bool> isOnStack(count, false);
    std::vector<bool> isOnCycle(count, false);
    std::vector<uint32_t> open;
    uint32_t next = 0;
    for (uint32_t root = 0; root < count; ++root)
    {
        if (index[root] != UNSEEN)
            continue;
        std::vector<std::pair<uint32_t, uint32_t>> walk = {{root, 0}};
        index[root] = lowest[root] = next++;
        open.push_back(root);
        isOnStack[root] = true;
        while (!walk.empty())
        {
            const uint32_t block = walk.back().first;
            if (walk.back().second < successors[block].size())
            {
                const uint32_t successor = successors[block][walk.back().second++];
                if (successor >= count)
                    continue;
                if (successor == block)
                    isOnCycle[block] = true;
                if (index[successor] == UNSEEN)
                {
                    index[successor] = lowest[successor] = next++;
                    open.push_back(successor);
                    isOnStack[successor] = true;
                    walk.emplace_back(successor, 0);
                }
                else if (isOnStack[successor])
                    lowest[block] = std::min(lowest[block], index[successor]);
                continue;
            }
            walk.pop_back();
            if (!walk.empty())
                lowest[walk.back().first] = std::min(lowest[walk.back().first], lowest[block]);
            if (lowest[block] != index[block])
                continue;
            // The part that starts here: all of it lies on a cycle when it has more than one block.
            const auto first = std::prev(std::find(open.rbegin(), open.rend(), block).base());
            const bool isCycle = open.end() - first > 1;
            for (auto member = first; member != open.end(); ++member)
            {
                isOnStack[*member] = false;
                isOnCycle[*member] = isOnCycle[*member] || isCycle;
            }
            open.erase(first, open.end());
        }
    }
    return isOnCycle;
}

class CChecker
{
public:
    CChecker(const SCheckedProgram& program, const SAllocation& allocation) : m_program(program), m_allocation(allocation) {}

    std::vector<std::string> Run()
    {
        if (!CheckShape())
            return m_errors;
        NumberRows();
        FindConstantValues();
        FindArrangements();
        FindValuesWrittenInEveryLane();
        // Where lanes may wait decides what masked stores keep, which the entry states follow.
        FindWaitingPlaces();
        FindEntryStates();
        FindLiveValues();
        m_recording = true;
        for (uint32_t block = 0; block < m_program.blocks.size(); ++block)
        {
            if (m_entries[block])
            {
                SState state = *m_entries[block];
                RunBlock(block, state);
                if (m_program.blocks[block].successors.empty() && !m_program.blocks[block].endsRoutine)
                    CheckExitRegisters(state);
            }
        }
        return m_errors;
    }

private:
    /// Each instruction of the program appears once, in order, with an operand for each of its operands.
    bool CheckShape()
    {
        if (m_allocation.blocks.size() != m_program.blocks.size())
        {
            m_errors.push_back("the allocation has " + std::to_string(m_allocation.blocks.size()) + " blocks, the program " +
                               std::to_string(m_program.blocks.size()));
            return false;
        }
        for (uint32_t block = 0; block < m_program.blocks.size(); ++block)
        {
            uint32_t next = 0;
            for (const SPlacedStep& step : m_allocation.blocks[block])
            {
                if (step.kind != PLACED_STEP::INSTRUCTION && step.kind != PLACED_STEP::REMOVED)
                    continue;
                const std::vector<SCheckedInstruction>& instructions = m_program.blocks[block].instructions;
                if (step.instruction != next || next >= instructions.size())
                    return Fail(block, next, "instruction " + std::to_string(step.instruction) + " is out of order");
                const SCheckedInstruction& instruction = instructions[next++];
                if (step.kind == PLACED_STEP::INSTRUCTION && (step.destinations.size() != instruction.destinations.size() ||
                                                              step.sources.size() != instruction.sources.size()))
                    return Fail(block, next - 1, "has operands that the program's instruction hasn't");
            }
            if (next != m_program.blocks[block].instructions.size())
                return Fail(block, next, "instructions of the program are missing");
        }
        return true;
    }

    bool Fail(uint32_t block, uint32_t step, const std::string& message)
    {
        m_errors.push_back("block " + std::to_string(block) + ", step " + std::to_string(step) + ": " + message);
        return false;
    }

    void Report(const std::string& message)
    {
        if (m_recording)
            Fail(m_block, m_step, message);
    }

    /// Numbers every value row of the program in order: a value's rows, from row 0 to the most that an operand of it has,
    /// follow one another.
    void NumberRows()
    {
        std::map<uint32_t, uint32_t> rowsOfValue;
        for (const SCheckedBlock& block : m_program.blocks)
            for (const SCheckedInstruction& instruction : block.instructions)
                for (const auto* operands : {&instruction.destinations, &instruction.sources})
                    for (const SCheckedOperand& operand : *operands)
                        rowsOfValue[operand.value] = std::max(rowsOfValue[operand.value], operand.rows);
        // The header of scratch messages is a value of the program, even where only spill code reads it.
        if (m_program.messageHeader)
            rowsOfValue.try_emplace(*m_program.messageHeader, 1);
        for (const auto& [value, rows] : rowsOfValue)
        {
            m_firstRowOf[value] = static_cast<uint32_t>(m_rows.size());
            for (uint32_t row = 0; row < rows; ++row)
                m_rows.push_back({value, row});
        }
    }

    /// The number of a value row, if the program has it.
    std::optional<uint32_t> NumberOf(SValueRow row) const
    {
        const auto found = m_firstRowOf.find(row.value);
        if (found == m_firstRowOf.end())
            return std::nullopt;
        const uint32_t number = found->second + row.row;
        if (number >= m_rows.size() || m_rows[number] != row)
            return std::nullopt;
        return number;
    }

    /// The number of a row of an operand of the program.
    uint32_t RowNumber(uint32_t value, uint32_t row) const { return m_firstRowOf.at(value) + row; }

    /// Every value row is undefined where the program starts, but those that its entry registers hold.
    SState EntryState() const
    {
        SState state = {
            .contents = {}, .undefined = CRowSet::FirstRows(static_cast<uint32_t>(m_rows.size())), .maskLanesOnly = {}};
        std::map<SLocation, CRowSet> entered;
        for (uint32_t number = 0; number < m_rows.size(); ++number)
        {
            const auto found = m_program.entryRegisters.find(m_rows[number].value);
            if (found == m_program.entryRegisters.end())
                continue;
            entered[RegisterOf(CHECKED_FILE::MAIN, found->second + m_rows[number].row)].Insert(number);
            state.undefined.Erase(number);
        }
        for (auto& [location, rows] : entered)
            state.Store(location, std::move(rows));
        return state;
    }

    /// The blocks in reverse postorder from the entry, those that it does not reach after them.
    std::vector<uint32_t> ReversePostorder() const
    {
        const auto count = static_cast<uint32_t>(m_program.blocks.size());
        std::vector<uint32_t> order = ReversePostorderFromEntry(
            count, [this](uint32_t block) -> const std::vector<uint32_t>& { return m_program.blocks[block].successors; });
        std::vector<bool> isReached(count, false);
        for (const uint32_t block : order)
            isReached[block] = true;
        for (uint32_t block = 0; block < count; ++block)
        {
            if (!isReached[block])
                order.push_back(block);
        }
        return order;
    }

    /// Runs the blocks until what each holds at its entry no longer changes. The states only shrink, so the blocks waiting
    /// to run are taken earliest in reverse postorder first, each once however many of its predecessors changed: a loop's
    /// blocks run again only once its back edges have changed its start.
    void FindEntryStates()
    {
        m_entries.assign(m_program.blocks.size(), std::nullopt);
        if (m_program.blocks.empty())
            return;
        const std::vector<uint32_t> order = ReversePostorder();
        std::vector<uint32_t> rank(order.size());
        for (uint32_t position = 0; position < order.size(); ++position)
            rank[order[position]] = position;
        m_entries[0] = EntryState();
        std::set<uint32_t> pending = {rank[0]};
        while (!pending.empty())
        {
            const uint32_t block = order[*pending.begin()];
            pending.erase(pending.begin());
            SState state = *m_entries[block];
            RunBlock(block, state);
            for (const uint32_t successor : m_program.blocks[block].successors)
            {
                if (successor >= m_entries.size())
                    continue;
                std::optional<SState>& entry = m_entries[successor];
                if (!entry)
                    entry = state;
                else
                {
                    SState joined = state.IntersectedWith(*entry);
                    if (joined == *entry)
                        continue;
                    entry = std::move(joined);
                }
                pending.insert(rank[successor]);
            }
        }
    }

    /// The blocks that the lanes leaving a block go to next: a call's own return, not the routine.
    std::vector<uint32_t> LaneSuccessors(uint32_t block) const
    {
        const SCheckedBlock& checked = m_program.blocks[block];
        if (checked.returnsTo != SCheckedBlock::NO_RETURN)
            return {checked.returnsTo};
        return checked.successors;
    }

    /// The value rows that each block's start holds for later reads, before allocation.
    void FindLiveValues()
    {
        m_liveIn.assign(m_program.blocks.size(), {});
        for (bool changed = true; changed;)
        {
            changed = false;
            for (uint32_t block = static_cast<uint32_t>(m_program.blocks.size()); block-- > 0;)
            {
                CRowSet live;
                for (const uint32_t successor : LaneSuccessors(block))
                {
                    if (successor < m_liveIn.size())
                        live |= m_liveIn[successor];
                }
                const std::vector<SCheckedInstruction>& instructions = m_program.blocks[block].instructions;
                for (auto instruction = instructions.rbegin(); instruction != instructions.rend(); ++instruction)
                {
                    for (const SCheckedOperand& destination : instruction->destinations)
                        for (uint32_t row = 0; row < destination.rows; ++row)
                            live.Erase(RowNumber(destination.value, row));
                    for (const SCheckedOperand& source : instruction->sources)
                        for (uint32_t row = 0; row < source.rows; ++row)
                            live.Insert(RowNumber(source.value, row));
                }
                if (live != m_liveIn[block])
                {
                    m_liveIn[block] = std::move(live);
                    changed = true;
                }
            }
        }
    }

    /// For each block that not every lane runs, the blocks at whose start the lanes that it leaves out may wait.
    void FindWaitingPlaces()
    {
        const uint32_t count = static_cast<uint32_t>(m_program.blocks.size());
        m_waitingPlaces.assign(count, {});
        if (count == 0 || m_program.runsInOneLane)
            return;
        SuccessorLists successors(count);
        for (uint32_t block = 0; block < count; ++block)
            successors[block] = LaneSuccessors(block);
        const CDominatorTree dominators(successors);
        // Where a call comes back, its lanes go on together with the rest of the calling block: none waits there. Nor
        // does any wait at the start of the block that runs: the lanes that reach it run it together.
        std::vector<bool> isReturn(count, false);
        for (const SCheckedBlock& checked : m_program.blocks)
        {
            if (checked.returnsTo < count)
                isReturn[checked.returnsTo] = true;
        }
        // Nor at a block that only blocks whose lanes leave together lead to: the lanes that go there are all that run.
        std::vector<bool> isEnteredTogether(count, false);
        std::vector<bool> isEnteredApart(count, false);
        for (uint32_t block = 0; block < count; ++block)
        {
            for (const uint32_t successor : successors[block])
            {
                if (successor < count)
                    (m_program.blocks[block].leavesTogether ? isEnteredTogether : isEnteredApart)[successor] = true;
            }
        }
        // Every lane runs a block together when it lies outside loops and on every way to an end of the program: when it
        // dominates the last block that dominates every end.
        uint32_t endsMeet = CDominatorTree::NONE;
        for (const uint32_t block : dominators.Order())
        {
            if (successors[block].empty())
                endsMeet = endsMeet == CDominatorTree::NONE ? block : dominators.Meet(endsMeet, block);
        }
        const std::vector<bool> isOnCycle = FindBlocksOnCycles(successors);
        std::vector<bool> ofEveryLane(count, false);
        for (const uint32_t block : dominators.Order())
            ofEveryLane[block] = !isOnCycle[block] && (endsMeet == CDominatorTree::NONE || dominators.Dominates(block, endsMeet));
        // The last block of every lane before each block, the nearest that dominates it; without one, lanes may wait
        // anywhere.
        constexpr uint32_t ANYWHERE = UINT32_MAX;
        std::vector<uint32_t> lastOfEveryLane(count, ANYWHERE);
        for (const uint32_t block : dominators.Order())
        {
            if (block == 0)
                continue;
            const uint32_t parent = dominators.Parent(block);
            lastOfEveryLane[block] = ofEveryLane[parent] ? parent : lastOfEveryLane[parent];
        }
        // The lanes that a block leaves out may wait from the last block of every lane before it up to and including the
        // start of the next ones: for each block, the last blocks of every lane from which it lies so.
        std::vector<std::vector<uint32_t>> reachedFrom(count);
        std::vector<bool> isWalked(count, false);
        // Which walk last reached each block, one walk for each last block of every lane.
        std::vector<uint32_t> reachedBy(count, ANYWHERE);
        for (const uint32_t block : dominators.Order())
        {
            const uint32_t last = lastOfEveryLane[block];
            if (ofEveryLane[block] || last == ANYWHERE || isWalked[last])
                continue;
            isWalked[last] = true;
            std::vector<uint32_t> pending = {last};
            while (!pending.empty())
            {
                const uint32_t from = pending.back();
                pending.pop_back();
                for (const uint32_t successor : successors[from])
                {
                    if (successor >= count || reachedBy[successor] == last)
                        continue;
                    reachedBy[successor] = last;
                    reachedFrom[successor].push_back(last);
                    if (!ofEveryLane[successor])
                        pending.push_back(successor);
                }
            }
        }
        const std::vector<std::vector<SBlockSpan>> waitsDuring = FindBlocksRunWhileLanesWait(successors);
        for (uint32_t place = 0; place < count; ++place)
        {
            if (!dominators.IsReached(place) || isReturn[place] || (isEnteredTogether[place] && !isEnteredApart[place]))
                continue;
            for (const auto& [first, end] : waitsDuring[place])
            {
                for (uint32_t block = first; block < end; ++block)
                {
                    const uint32_t last = lastOfEveryLane[block];
                    const std::vector<uint32_t>& lasts = reachedFrom[place];
                    if (dominators.IsReached(block) && !ofEveryLane[block] &&
                        (last == ANYWHERE || std::find(lasts.begin(), lasts.end(), last) != lasts.end()))
                        m_waitingPlaces[block].push_back(place);
                }
            }
        }
        AddWaitingDuringRoutines();
    }

    /// The blocks of the routine that a calling block enters, its calls' routines left out.
    std::vector<uint32_t> RoutineBlocks(uint32_t call) const
    {
        const uint32_t count = static_cast<uint32_t>(m_program.blocks.size());
        std::vector<bool> reached(count, false);
        std::vector<uint32_t> blocks;
        std::deque<uint32_t> pending(m_program.blocks[call].successors.begin(), m_program.blocks[call].successors.end());
        while (!pending.empty())
        {
            const uint32_t block = pending.front();
            pending.pop_front();
            if (block >= count || reached[block])
                continue;
            reached[block] = true;
            blocks.push_back(block);
            if (m_program.blocks[block].endsRoutine)
                continue;
            const std::vector<uint32_t> next = LaneSuccessors(block);
            pending.insert(pending.end(), next.begin(), next.end());
        }
        return blocks;
    }

    /// The lanes that wait while a call runs wait while every block of its routine runs, and so on into the routine's calls.
    void AddWaitingDuringRoutines()
    {
        std::vector<std::pair<uint32_t, std::vector<uint32_t>>> calls;
        for (uint32_t block = 0; block < m_program.blocks.size(); ++block)
        {
            if (m_program.blocks[block].returnsTo != SCheckedBlock::NO_RETURN)
                calls.emplace_back(block, RoutineBlocks(block));
        }
        for (bool changed = true; changed;)
        {
            changed = false;
            for (const auto& [call, routine] : calls)
            {
                for (const uint32_t block : routine)
                {
                    for (const uint32_t place : std::vector<uint32_t>(m_waitingPlaces[call]))
                    {
                        std::vector<uint32_t>& places = m_waitingPlaces[block];
                        if (std::find(places.begin(), places.end(), place) == places.end())
                        {
                            places.push_back(place);
                            changed = true;
                        }
                    }
                }
            }
        }
    }

    /// For each block, the spans of blocks that may run while lanes wait at its start, in order and apart. The lanes that a
    /// branch leaves out wait at its target, which lies further on (an IF's at its ELSE or end, an ELSE's at the end, a break's
    /// or continue's at the loop's end), and the others run on in the order of the blocks until they reach it; a loop goes back
    /// only with the lanes that are still in it. So lanes that left a block for a later one wait there while the blocks between
    /// the two run, and, where a loop goes back from among those to before them, the whole loop from its start. No lane waits at
    /// the start of a block laid out before the one that runs, such as the first arm of a conditional while the second
    /// runs, nor at a block that no branch reaches over the one that runs, such as a loop's start in a conditional's second
    /// arm while the first runs.
    static std::vector<std::vector<SBlockSpan>> FindBlocksRunWhileLanesWait(const SuccessorLists& successors)
    {
        const auto count = static_cast<uint32_t>(successors.size());
        // For each block, the earliest start of a loop that goes back from it, so that the earliest start of those that go
        // back from a span of blocks is the least over a span of this table: row k holds the least over 2^k blocks.
        std::vector<std::vector<uint32_t>> earliestStart = {std::vector<uint32_t>(count, UINT32_MAX)};
        for (uint32_t block = 0; block < count; ++block)
        {
            for (const uint32_t successor : successors[block])
            {
                if (successor <= block)
                    earliestStart[0][block] = std::min(earliestStart[0][block], successor);
            }
        }
        for (uint32_t span = 2; span <= count; span *= 2)
        {
            const std::vector<uint32_t>& half = earliestStart.back();
            std::vector<uint32_t> row(count - span + 1);
            for (uint32_t block = 0; block + span <= count; ++block)
                row[block] = std::min(half[block], half[block + span / 2]);
            earliestStart.push_back(std::move(row));
        }
        const auto earliestIn = [&](uint32_t first, uint32_t end) {
            const auto level = static_cast<uint32_t>(std::bit_width(end - first) - 1);
            return std::min(earliestStart[level][first], earliestStart[level][end - (uint32_t{1} << level)]);
        };
        std::vector<std::vector<SBlockSpan>> waitsDuring(count);
        for (uint32_t from = 0; from < count; ++from)
        {
            for (const uint32_t target : successors[from])
            {
                if (target <= from || target >= count)
                    continue;
                // The blocks from `start` on run, and a loop that goes back from one of them or from the branch's own
                // block runs again from its start.
                uint32_t start = from + 1;
                for (uint32_t earliestEnd = from;;)
                {
                    const uint32_t loopStart = earliestIn(earliestEnd, target);
                    if (loopStart >= start)
                        break;
                    start = earliestEnd = loopStart;
                }
                waitsDuring[target].push_back({start, target});
            }
        }
        // The spans that reach one target, joined where they overlap.
        for (std::vector<SBlockSpan>& spans : waitsDuring)
        {
            std::sort(spans.begin(), spans.end());
            std::vector<SBlockSpan> joined;
            for (const SBlockSpan& span : spans)
            {
                if (!joined.empty() && span.first <= joined.back().end)
                    joined.back().end = std::max(joined.back().end, span.end);
                else
                    joined.push_back(span);
            }
            spans = std::move(joined);
        }
        return waitsDuring;
    }

    /// Where each value row puts its lanes: the arrangements of its definitions, a copy's those of what it copies.
    void FindArrangements()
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
                        if (isCopy)
                            copiedFrom[{destination.value, row}].insert({instruction.sources[0].value, row});
                        else if (arrangement != SCheckedOperand::ANY_ARRANGEMENT)
                            m_arrangementsOf[{destination.value, row}].insert(arrangement);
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
                std::set<uint32_t>& mine = m_arrangementsOf[row];
                const size_t before = mine.size();
                for (const SValueRow source : sources)
                {
                    const std::set<uint32_t>& theirs = m_arrangementsOf[source];
                    mine.insert(theirs.begin(), theirs.end());
                }
                changed |= mine.size() != before;
            }
        }
    }

    /// The values that every definition writes in every lane, whatever the mask, and that some reader reads in lanes other
    /// than its own: the data of lanes outside a mask matter to the lanes inside it. One that some definition writes with
    /// the mask holds in the lanes outside it what they had, which a store of the mask's lanes leaves in the slots too.
    void FindValuesWrittenInEveryLane()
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
        std::erase_if(m_writtenInEveryLane,
                      [&](uint32_t value) { return writtenWithTheMask.contains(value) || !readElsewhere.contains(value); });
        for (uint32_t number = 0; number < m_rows.size(); ++number)
        {
            if (m_writtenInEveryLane.contains(m_rows[number].value))
                m_rowsWrittenInEveryLane.Insert(number);
        }
    }

    /// A store of the mask's lanes, where lanes outside the mask may wait, leaves in its slots the data of those lanes that
    /// were there before. A value written in every lane has data there that such a store does not take along, such as the
    /// elements of a uniform load that every lane reads: the slots hold it only where they held it before.
    void KeepOtherLanes(const std::vector<CRowSet>& before, SState& state, const std::vector<SLocation>& halves)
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

    /// A value row that nothing defines holds its lanes one a dword.
    std::set<uint32_t> ArrangementsOf(SValueRow row) const
    {
        const auto found = m_arrangementsOf.find(row);
        return found == m_arrangementsOf.end() || found->second.empty() ? std::set<uint32_t>{SCheckedOperand::LANE_A_DWORD}
                                                                        : found->second;
    }

    static uint32_t ArrangementOf(const SCheckedOperand& operand, uint32_t row)
    {
        return row < operand.arrangements.size() ? operand.arrangements[row] : SCheckedOperand::LANE_A_DWORD;
    }

    /// A write of `written` into `location` in the current block, in every lane or in the mask's lanes arranged as
    /// `arrangement` says: the lanes waiting elsewhere must hold nothing there that they read later and that such a write
    /// reaches. A write of the mask's lanes reaches no value whose lanes lie as its own do.
    void CheckOtherLanes(SLocation location, const std::set<uint32_t>& written, bool isEveryLane = true,
                         uint32_t arrangement = SCheckedOperand::LANE_A_DWORD)
    {
        if (!m_recording || !m_program.checksOtherLanes)
            return;
        if (!isEveryLane && ((arrangement == SCheckedOperand::LANE_A_DWORD && !m_hasOtherArrangements) ||
                             arrangement == SCheckedOperand::ANY_ARRANGEMENT))
            return;
        for (const uint32_t place : m_waitingPlaces[m_block])
        {
            if (!m_entries[place])
                continue;
            SState& waiting = *m_entries[place];
            // A copy, as what the location holds may change on the way.
            for (const uint32_t number : waiting.Held(location).Members())
            {
                const SValueRow row = m_rows[number];
                const bool isArrangedAlike = !isEveryLane && ArrangementsOf(row) == std::set<uint32_t>{arrangement};
                if (written.contains(row.value) || isArrangedAlike || !m_liveIn[place].Contains(number))
                    continue;
                // A value that lies elsewhere as well may be read from there, and one that always holds a constant may be
                // loaded again before it is read: the waiting lanes no longer find it here, so a read of it from here
                // when their block runs is caught there.
                const auto isElsewhere = [&](const auto& entry) {
                    return entry.first != location && entry.second->Contains(number);
                };
                const auto constant = m_constantOf.find(row.value);
                const bool isReloadable = constant != m_constantOf.end() && constant->second != SCheckedInstruction::NO_CONSTANT;
                if (isReloadable || std::any_of(waiting.contents.begin(), waiting.contents.end(), isElsewhere))
                {
                    CRowSet kept = waiting.Held(location);
                    kept.Erase(number);
                    waiting.Store(location, std::move(kept));
                }
                else
                {
                    Report("writes " + Describe(location) + (isEveryLane ? " in every lane" : " with lanes arranged otherwise") +
                           ", where lanes waiting at block " + std::to_string(place) + " hold value " +
                           std::to_string(row.value) + " row " + std::to_string(row.row));
                    return;
                }
            }
        }
    }

    /// A copy under the mask moves each row in the lanes that its own arrangement gives. Where the thread can start with
    /// lane 8 + k off while lane k runs, a row whose data lie otherwise loses the data of lanes that run: a 16-lane copy of
    /// coordinates that lie half by half moves lane k's second coordinate only where lane 8 + k runs.
    void CheckCopiedLanes(const SCheckedOperand& destination, const SCheckedOperand& source)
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

    /// The values that a location holds, for a write of every lane from it.
    std::set<uint32_t> ValuesOf(const CRowSet& rows) const
    {
        std::set<uint32_t> values;
        for (const uint32_t number : rows.Members())
            values.insert(m_rows[number].value);
        return values;
    }

    /// A step that allocation put in, writing the registers from `to` with what lies from `from` (a load: its constant).
    void CheckInsertedWrite(const SPlacedStep& step, const SState& state, std::optional<SLocation> from, SLocation to)
    {
        for (uint32_t row = 0; row < step.rows; ++row)
        {
            const uint32_t arrangement = row < step.arrangements.size() ? step.arrangements[row] : SCheckedOperand::LANE_A_DWORD;
            if (!step.reachesOtherLanes && arrangement == SCheckedOperand::LANE_A_DWORD)
                continue;
            const CRowSet& moved = from ? state.Held({from->kind, from->index + row}) : m_rowsOfConstant[step.constant];
            CheckOtherLanes({to.kind, to.index + row}, ValuesOf(moved), step.reachesOtherLanes, arrangement);
        }
    }

    void RunBlock(uint32_t block, SState& state)
    {
        m_block = block;
        const std::vector<SPlacedStep>& steps = m_allocation.blocks[block];
        for (m_step = 0; m_step < steps.size(); ++m_step)
            RunStep(m_program.blocks[block], steps[m_step], state);
    }

    void RunStep(const SCheckedBlock& block, const SPlacedStep& step, SState& state)
    {
        switch (step.kind)
        {
        case PLACED_STEP::INSTRUCTION: return RunInstruction(block.instructions[step.instruction], step, state);
        case PLACED_STEP::REMOVED: return RunRemovedCopy(block.instructions[step.instruction], state);
        case PLACED_STEP::MOVE:
            if (CheckRange(step.file, step.from, step.rows) && CheckRange(step.file, step.to, step.rows))
            {
                CheckInsertedWrite(step, state, RegisterOf(step.file, step.from), RegisterOf(step.file, step.to));
                Transfer(state, RegisterOf(step.file, step.from), RegisterOf(step.file, step.to), step.rows);
                if (!step.reachesOtherLanes && !m_waitingPlaces[m_block].empty())
                    KeepOtherLanesOfCopy(state, RegisterOf(step.file, step.to), step.rows);
            }
            return;
        case PLACED_STEP::SPILL:
            CheckMessageHeader(step, state);
            if (CheckRange(step.file, step.from, step.rows))
                RunSpill(step, state);
            return;
        case PLACED_STEP::RELOAD:
            CheckMessageHeader(step, state);
            if (CheckRange(step.file, step.to, step.rows))
                RunReload(step, state);
            return;
        case PLACED_STEP::FLAG_SPREAD:
        case PLACED_STEP::FLAG_GATHER: return RunFlagTransfer(step, state);
        case PLACED_STEP::CLOBBER:
            if (!CheckRange(CHECKED_FILE::MAIN, step.to, step.rows))
                return;
            CheckInsertedWrite(step, state, std::nullopt, RegisterOf(CHECKED_FILE::MAIN, step.to));
            for (uint32_t row = 0; row < step.rows; ++row)
                state.Store(RegisterOf(CHECKED_FILE::MAIN, step.to + row), {});
            return;
        case PLACED_STEP::LOAD:
            if (!CheckRange(CHECKED_FILE::MAIN, step.to, step.rows))
                return;
            CheckInsertedWrite(step, state, std::nullopt, RegisterOf(CHECKED_FILE::MAIN, step.to));
            // Each row holds the constant's bits, which are those of every row of every value that always holds it.
            for (uint32_t row = 0; row < step.rows; ++row)
                state.Store(RegisterOf(CHECKED_FILE::MAIN, step.to + row), m_rowsOfConstant[step.constant]);
            return;
        }
    }

    /// A scratch message reads its header before it moves anything: the register must hold the header's value then.
    void CheckMessageHeader(const SPlacedStep& step, const SState& state)
    {
        if (step.header == SPlacedStep::NO_HEADER || !m_program.messageHeader)
            return;
        if (CheckRange(CHECKED_FILE::MAIN, step.header, 1))
            CheckRead(state, {*m_program.messageHeader, 0}, RegisterOf(CHECKED_FILE::MAIN, step.header), false);
    }

    /// What each register of a spill or reload gives or takes: the step's own shares, or its rows to or from whole slots.
    static std::vector<SScratchShare> SharesOf(const SPlacedStep& step)
    {
        if (!step.shares.empty())
            return step.shares;
        std::vector<SScratchShare> shares;
        const uint32_t first = step.kind == PLACED_STEP::SPILL ? step.from : step.to;
        for (uint32_t row = 0; row < step.rows; ++row)
            shares.push_back({.reg = first + row, .halves = {2 * (step.slot + row), 2 * (step.slot + row) + 1}});
        return shares;
    }

    static SLocation HalfSlot(uint32_t half) { return {LOCATION_KIND::SLOT, half}; }

    /// The rows that `location` holds only in the lanes of a masked copy.
    static CRowSet MaskLanesOnly(const SState& state, SLocation location)
    {
        const auto found = state.maskLanesOnly.find(location);
        return found == state.maskLanesOnly.end() ? CRowSet() : found->second;
    }

    /// Of `partial`, what `location` still holds is held there only in the lanes of a masked copy.
    static void MarkMaskLanesOnly(SState& state, SLocation location, CRowSet partial)
    {
        partial &= state.Held(location);
        if (!partial.IsEmpty())
            state.maskLanesOnly[location] |= partial;
    }

    /// Every half that the store writes takes what its register held before the store, in the lanes where it held it.
    void RunSpill(const SPlacedStep& step, SState& state)
    {
        std::vector<SLocation> halves;
        std::vector<CRowSet> written;
        std::vector<CRowSet> partial;
        for (const SScratchShare& share : SharesOf(step))
        {
            for (const uint32_t half : share.halves)
            {
                halves.push_back(HalfSlot(half));
                const bool hasRegister = share.reg != SScratchShare::NO_REGISTER;
                written.push_back(hasRegister ? state.Held(RegisterOf(step.file, share.reg)) : CRowSet());
                partial.push_back(hasRegister ? MaskLanesOnly(state, RegisterOf(step.file, share.reg)) : CRowSet());
            }
        }
        const bool keepsOtherLanes = !step.reachesOtherLanes && !m_waitingPlaces[m_block].empty();
        std::vector<CRowSet> before;
        for (uint32_t index = 0; keepsOtherLanes && index < halves.size(); ++index)
            before.push_back(state.Held(halves[index]));
        for (uint32_t index = 0; index < halves.size(); ++index)
            state.Store(halves[index], std::move(written[index]));
        if (keepsOtherLanes)
            KeepOtherLanes(before, state, halves);
        for (uint32_t index = 0; index < halves.size(); ++index)
            MarkMaskLanesOnly(state, halves[index], std::move(partial[index]));
    }

    /// A register that a reload writes holds what every half that it comes from holds: one half that holds something else
    /// leaves part of it wrong. What one of them holds only in the lanes of a masked copy, the register holds so too.
    void RunReload(const SPlacedStep& step, SState& state)
    {
        std::vector<std::pair<SLocation, CRowSet>> filled;
        std::vector<CRowSet> partial;
        for (const SScratchShare& share : SharesOf(step))
        {
            const SLocation location = RegisterOf(step.file, share.reg);
            std::optional<CRowSet> held;
            CRowSet maskLanesOnly;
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
            filled.emplace_back(location, held.value_or(CRowSet()));
            partial.push_back(std::move(maskLanesOnly));
        }
        for (uint32_t index = 0; index < filled.size(); ++index)
        {
            const uint32_t arrangement =
                index < step.arrangements.size() ? step.arrangements[index] : SCheckedOperand::LANE_A_DWORD;
            if (step.reachesOtherLanes || arrangement != SCheckedOperand::LANE_A_DWORD)
                CheckOtherLanes(filled[index].first, ValuesOf(filled[index].second), step.reachesOtherLanes, arrangement);
        }
        for (uint32_t index = 0; index < filled.size(); ++index)
        {
            state.Store(filled[index].first, std::move(filled[index].second));
            MarkMaskLanesOnly(state, filled[index].first, std::move(partial[index]));
        }
    }

    /// The constant that every definition of each value loads, directly or through copies of whole values; values that
    /// some definition gives anything else have none.
    void FindConstantValues()
    {
        struct SDefinitions
        {
            uint64_t loaded = SCheckedInstruction::NO_CONSTANT;
            bool isOther = false;
            std::set<uint32_t> copiedFrom;
        };
        std::map<uint32_t, SDefinitions> definitions;
        for (const SCheckedBlock& block : m_program.blocks)
        {
            for (const SCheckedInstruction& instruction : block.instructions)
            {
                for (uint32_t index = 0; index < instruction.destinations.size(); ++index)
                {
                    const SCheckedOperand& destination = instruction.destinations[index];
                    SDefinitions& found = definitions[destination.value];
                    m_rowsOfValue[destination.value] = std::max(m_rowsOfValue[destination.value], destination.rows);
                    if (index == 0 && instruction.constant != SCheckedInstruction::NO_CONSTANT)
                    {
                        found.isOther |= found.loaded != SCheckedInstruction::NO_CONSTANT && found.loaded != instruction.constant;
                        found.loaded = instruction.constant;
                    }
                    else if (index == 0 && instruction.isCopy && !instruction.sources.empty() &&
                             instruction.sources[0].rows == destination.rows)
                        found.copiedFrom.insert(instruction.sources[0].value);
                    else
                        found.isOther = true;
                }
            }
        }
        // Starts from the loads and drops, until nothing changes, every value that copies one without the same constant.
        for (const auto& [value, found] : definitions)
        {
            if (!found.isOther && found.loaded != SCheckedInstruction::NO_CONSTANT)
                m_constantOf[value] = found.loaded;
            else if (!found.isOther && !found.copiedFrom.empty())
                m_constantOf[value] = SCheckedInstruction::NO_CONSTANT;
        }
        for (bool changed = true; changed;)
        {
            changed = false;
            for (const auto& [value, found] : definitions)
            {
                const auto mine = m_constantOf.find(value);
                if (mine == m_constantOf.end())
                    continue;
                for (const uint32_t source : found.copiedFrom)
                {
                    const auto theirs = m_constantOf.find(source);
                    const bool agrees = theirs != m_constantOf.end() &&
                                        (theirs->second == SCheckedInstruction::NO_CONSTANT ||
                                         mine->second == SCheckedInstruction::NO_CONSTANT || theirs->second == mine->second);
                    if (!agrees)
                    {
                        m_constantOf.erase(mine);
                        changed = true;
                        break;
                    }
                    if (mine->second == SCheckedInstruction::NO_CONSTANT && theirs->second != SCheckedInstruction::NO_CONSTANT)
                    {
                        mine->second = theirs->second;
                        changed = true;
                    }
                }
            }
        }
        for (const auto& [value, constant] : m_constantOf)
        {
            for (uint32_t row = 0; constant != SCheckedInstruction::NO_CONSTANT && row < m_rowsOfValue[value]; ++row)
                m_rowsOfConstant[constant].Insert(RowNumber(value, row));
        }
    }

    /// A flag's lanes travel through main registers: its row k goes to (or comes from) the first of the k-th run of
    /// `stride` registers, and a spread overwrites the rest of the run.
    void RunFlagTransfer(const SPlacedStep& step, SState& state)
    {
        const bool isSpread = step.kind == PLACED_STEP::FLAG_SPREAD;
        const uint32_t flag = isSpread ? step.from : step.to;
        const uint32_t main = isSpread ? step.to : step.from;
        const auto runOf = [&](uint32_t row) { return row < step.runs.size() ? step.runs[row] : main + row * step.stride; };
        if (!CheckRange(CHECKED_FILE::FLAG, flag, step.rows))
            return;
        for (uint32_t row = 0; row < step.rows; ++row)
        {
            if (!CheckRange(CHECKED_FILE::MAIN, runOf(row), step.stride))
                return;
        }
        for (uint32_t row = 0; row < step.rows; ++row)
        {
            const SLocation flagRow = RegisterOf(CHECKED_FILE::FLAG, flag + row);
            const SLocation mainRow = RegisterOf(CHECKED_FILE::MAIN, runOf(row));
            if (!isSpread)
            {
                state.Store(flagRow, state.Held(mainRow));
                continue;
            }
            state.Store(mainRow, state.Held(flagRow));
            for (uint32_t extra = 1; extra < step.stride; ++extra)
                state.Store({mainRow.kind, mainRow.index + extra}, {});
        }
    }

    static void Transfer(SState& state, SLocation from, SLocation to, uint32_t rows)
    {
        std::vector<CRowSet> moved;
        std::vector<CRowSet> before;
        std::vector<CRowSet> partial;
        for (uint32_t row = 0; row < rows; ++row)
        {
            const SLocation source = {from.kind, from.index + row};
            moved.push_back(state.Held(source));
            before.push_back(state.Held({to.kind, to.index + row}));
            partial.push_back(MaskLanesOnly(state, source));
        }
        for (uint32_t row = 0; row < rows; ++row)
        {
            const SLocation destination = {to.kind, to.index + row};
            state.Store(destination, SState::Receive(before[row], before[row], std::move(moved[row])));
            MarkMaskLanesOnly(state, destination, std::move(partial[row]));
        }
    }

    /// A copy of the mask's lanes, where lanes outside the mask may wait, hands a value written in every lane on in those
    /// lanes alone: a reader of other lanes than its own does not find it there.
    void KeepOtherLanesOfCopy(SState& state, SLocation to, uint32_t rows)
    {
        for (uint32_t row = 0; row < rows; ++row)
            MarkMaskLanesOnly(state, {to.kind, to.index + row}, m_rowsWrittenInEveryLane);
    }

    bool CheckRange(CHECKED_FILE file, uint32_t first, uint32_t rows)
    {
        const uint32_t budget = file == CHECKED_FILE::MAIN ? m_program.budget.mainRegisters : m_program.budget.flagRegisters;
        if (first + rows <= budget && first + rows >= first)
            return true;
        Report(Describe(RegisterOf(file, first)) + " with " + std::to_string(rows) + " rows lies beyond the budget of " +
               std::to_string(budget));
        return false;
    }

    bool CheckOperand(const SCheckedOperand& operand, uint32_t placed)
    {
        const std::string name = "value " + std::to_string(operand.value) + " in " + Describe(RegisterOf(operand.file, placed));
        if (operand.fixedRegister != SCheckedOperand::NO_FIXED_REGISTER && placed != operand.fixedRegister)
            Report(name + " belongs in " + Describe(RegisterOf(operand.file, operand.fixedRegister)));
        if (operand.alignment > 1 && placed % operand.alignment != operand.alignmentOffset % operand.alignment)
            Report(name + " must start at a multiple of " + std::to_string(operand.alignment) +
                   (operand.alignmentOffset != 0 ? " plus " + std::to_string(operand.alignmentOffset) : ""));
        return CheckRange(operand.file, placed, operand.rows);
    }

    void RunInstruction(const SCheckedInstruction& instruction, const SPlacedStep& step, SState& state)
    {
        for (uint32_t index = 0; index < instruction.sources.size(); ++index)
        {
            const SCheckedOperand& source = instruction.sources[index];
            if (!CheckOperand(source, step.sources[index]))
                continue;
            for (uint32_t row = 0; row < source.rows; ++row)
                CheckRead(state, {source.value, row}, RegisterOf(source.file, step.sources[index] + row), source.readsOtherLanes);
        }
        std::vector<bool> isPlaced;
        for (uint32_t index = 0; index < instruction.destinations.size(); ++index)
            isPlaced.push_back(CheckOperand(instruction.destinations[index], step.destinations[index]));

        // The copy's destination holds the source's bits as well, unless they are a different number of rows.
        std::vector<CRowSet> copied;
        if (instruction.isCopy && !instruction.sources.empty() && !instruction.destinations.empty())
        {
            const SCheckedOperand& source = instruction.sources[0];
            for (uint32_t row = 0; row < instruction.destinations[0].rows && row < source.rows; ++row)
                copied.push_back(state.Held(RegisterOf(source.file, step.sources[0] + row)));
        }
        if (instruction.isCopy && !instruction.sources.empty() && !instruction.destinations.empty())
            CheckCopiedLanes(instruction.destinations[0], instruction.sources[0]);
        // So does a row copied from a source row, from wherever that row is.
        std::map<std::pair<uint32_t, uint32_t>, CRowSet> rowSources;
        for (const SRowCopy& copy : instruction.rowCopies)
        {
            if (copy.source >= instruction.sources.size() || copy.destination >= instruction.destinations.size())
                continue;
            const SCheckedOperand& source = instruction.sources[copy.source];
            if (copy.sourceRow >= source.rows)
                continue;
            const CRowSet& held = state.Held(RegisterOf(source.file, step.sources[copy.source] + copy.sourceRow));
            if (held.Contains(RowNumber(source.value, copy.sourceRow)))
                rowSources[{copy.destination, copy.row}] = held;
        }
        for (uint32_t index = 0; index < instruction.destinations.size(); ++index)
        {
            const SCheckedOperand& destination = instruction.destinations[index];
            for (uint32_t row = 0; isPlaced[index] && row < destination.rows; ++row)
                CheckOtherLanes(RegisterOf(destination.file, step.destinations[index] + row), {destination.value},
                                destination.reachesOtherLanes, ArrangementOf(destination, row));
        }
        // What the destinations' registers held, for a copied row that they held already.
        std::vector<std::vector<CRowSet>> before(instruction.destinations.size());
        for (uint32_t index = 0; index < instruction.destinations.size(); ++index)
        {
            const SCheckedOperand& destination = instruction.destinations[index];
            for (uint32_t row = 0; isPlaced[index] && row < destination.rows; ++row)
                before[index].push_back(state.Held(RegisterOf(destination.file, step.destinations[index] + row)));
        }
        std::vector<uint32_t> written;
        for (const SCheckedOperand& destination : instruction.destinations)
        {
            for (uint32_t row = 0; row < destination.rows; ++row)
                written.push_back(RowNumber(destination.value, row));
        }
        state.Forget(written);
        for (uint32_t index = 0; index < instruction.destinations.size(); ++index)
        {
            const SCheckedOperand& destination = instruction.destinations[index];
            for (uint32_t row = 0; row < destination.rows; ++row)
            {
                if (!isPlaced[index])
                    continue;
                const SLocation location = RegisterOf(destination.file, step.destinations[index] + row);
                // The bits are those of every value that the source's register holds, not only of the one read: two
                // splits of one value each hold the other's part where they share a register. What this instruction
                // defines anew is none of them.
                CRowSet taken;
                if (index == 0 && row < copied.size() && copied[row].Contains(RowNumber(instruction.sources[0].value, row)))
                    taken |= copied[row];
                if (const auto found = rowSources.find({index, row}); found != rowSources.end())
                    taken |= found->second;
                for (const SCheckedOperand& defined : instruction.destinations)
                {
                    for (uint32_t definedRow = 0; definedRow < defined.rows; ++definedRow)
                        taken.Erase(RowNumber(defined.value, definedRow));
                }
                CRowSet held = SState::Receive(before[index][row], state.Held(location), std::move(taken));
                held.Insert(RowNumber(destination.value, row));
                state.Store(location, std::move(held));
            }
        }
    }

    void RunRemovedCopy(const SCheckedInstruction& instruction, SState& state)
    {
        // A dropped load of a value that always holds its constant changes no bits: what holds the value still does, and
        // readers find it there or where the constant is loaded again. The value is defined from here on.
        if (instruction.constant != SCheckedInstruction::NO_CONSTANT && instruction.destinations.size() == 1)
        {
            const SCheckedOperand& destination = instruction.destinations[0];
            const auto constant = m_constantOf.find(destination.value);
            if (constant == m_constantOf.end() || constant->second != instruction.constant)
            {
                Report("drops a load of a value that does not always hold its constant");
                return;
            }
            for (uint32_t row = 0; row < destination.rows; ++row)
                state.undefined.Erase(RowNumber(destination.value, row));
            return;
        }
        if (!instruction.isCopy || instruction.sources.empty() || instruction.destinations.size() != 1)
        {
            Report("drops an instruction that is no copy");
            return;
        }
        const SCheckedOperand& source = instruction.sources[0];
        const SCheckedOperand& destination = instruction.destinations[0];
        // A copy of a value onto itself changes nothing.
        if (source.value == destination.value)
            return;
        for (uint32_t row = 0; row < destination.rows; ++row)
        {
            const uint32_t copy = RowNumber(destination.value, row);
            state.Forget({copy});
            if (row >= source.rows)
                continue;
            // Wherever the source's bits are, the destination's are now; an undefined source leaves it undefined.
            const uint32_t original = RowNumber(source.value, row);
            if (state.undefined.Contains(original))
                state.undefined.Insert(copy);
            state.AddWhereverHeld(original, copy);
        }
    }

    /// Where the program ends, each value that it must leave in registers is there, every row.
    void CheckExitRegisters(const SState& state)
    {
        for (const auto& [value, first] : m_program.exitRegisters)
        {
            const auto rows = m_rowsOfValue.find(value);
            for (uint32_t row = 0; row < (rows == m_rowsOfValue.end() ? 1 : rows->second); ++row)
            {
                const SLocation location = RegisterOf(CHECKED_FILE::MAIN, first + row);
                if (!state.Holds(location, NumberOf({value, row})))
                    Report("ends the program without value " + std::to_string(value) + " row " + std::to_string(row) + " in " +
                           Describe(location));
            }
        }
    }

    void CheckRead(const SState& state, SValueRow read, SLocation location, bool readsOtherLanes)
    {
        const uint32_t number = RowNumber(read.value, read.row);
        if (state.Holds(location, number))
        {
            const auto partial = state.maskLanesOnly.find(location);
            if (readsOtherLanes && partial != state.maskLanesOnly.end() && partial->second.Contains(number))
                Report("reads value " + std::to_string(read.value) + " row " + std::to_string(read.row) +
                       " in other lanes from " + Describe(location) + ", which holds it only in the lanes of a masked copy");
            return;
        }
        std::ostringstream message;
        message << "reads value " << read.value << " row " << read.row << " from " << Describe(location) << ", which holds ";
        const std::vector<uint32_t> held = state.Held(location).Members();
        if (held.empty())
            message << "nothing known";
        for (auto position = held.begin(); position != held.end(); ++position)
            message << (position == held.begin() ? "" : " and ") << "value " << m_rows[*position].value << " row "
                    << m_rows[*position].row;
        Report(message.str());
    }

    const SCheckedProgram& m_program;
    const SAllocation& m_allocation;
    std::vector<std::optional<SState>> m_entries;
    /// Every value row of the program, by its number.
    std::vector<SValueRow> m_rows;
    std::unordered_map<uint32_t, uint32_t> m_firstRowOf;
    std::vector<CRowSet> m_liveIn;
    std::vector<std::vector<uint32_t>> m_waitingPlaces;
    /// For each value whose definitions all load one constant, its key (none while unknown).
    std::map<uint32_t, uint64_t> m_constantOf;
    std::map<uint32_t, uint32_t> m_rowsOfValue;
    /// For each constant, the rows of the values that always hold it.
    std::map<uint64_t, CRowSet> m_rowsOfConstant;
    std::map<SValueRow, std::set<uint32_t>> m_arrangementsOf;
    /// The values that every definition writes in every lane and some reader reads in other lanes than its own.
    std::set<uint32_t> m_writtenInEveryLane;
    CRowSet m_rowsWrittenInEveryLane;
    /// Whether some write puts its lanes otherwise than one a dword, so that writes of the mask's lanes are checked too.
    bool m_hasOtherArrangements = false;
    std::vector<std::string> m_errors;
    bool m_recording = false;
    uint32_t m_block = 0;
    uint32_t m_step = 0;
};

} // namespace

SAllocation PlaceEverywhere(const SCheckedProgram& program, const std::map<uint32_t, uint32_t>& registers)
{
    const auto placed = [&](const std::vector<SCheckedOperand>& operands) {
        std::vector<uint32_t> numbers;
        for (const SCheckedOperand& operand : operands)
        {
            const auto found = registers.find(operand.value);
            numbers.push_back(found == registers.end() ? operand.value : found->second);
        }
        return numbers;
    };
    SAllocation allocation;
    for (const SCheckedBlock& block : program.blocks)
    {
        std::vector<SPlacedStep>& steps = allocation.blocks.emplace_back();
        for (uint32_t index = 0; index < block.instructions.size(); ++index)
        {
            const SCheckedInstruction& instruction = block.instructions[index];
            steps.push_back(
                {.instruction = index, .destinations = placed(instruction.destinations), .sources = placed(instruction.sources)});
        }
    }
    return allocation;
}

std::vector<std::string> CheckAllocation(const SCheckedProgram& program, const SAllocation& allocation)
{
    return CChecker(program, allocation).Run();
}

} // namespace TARN::Test
