// What every register and spill slot holds at one point of an allocated program, as the allocation checker follows it:
// sets of value rows by location, which the states of the paths that meet share until one of them changes.
#pragma once

#include "tests/support/regalloc/allocation_checker.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace TARN::Test::Checking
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

SLocation RegisterOf(CHECKED_FILE file, uint32_t number);

std::string Describe(SLocation location);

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
    /// Rows of flags that a location holds but in some lanes, which a transfer of other lanes left behind: by location and
    /// row number, the lanes missing, a bit a lane.
    std::map<SLocation, std::map<uint32_t, uint32_t>> lanesMissing;

    bool operator==(const SState& other) const
    {
        return undefined == other.undefined && maskLanesOnly == other.maskLanesOnly && lanesMissing == other.lanesMissing &&
               std::equal(contents.begin(), contents.end(), other.contents.begin(), other.contents.end(),
                          [](const auto& mine, const auto& theirs) {
                              return mine.first == theirs.first &&
                                     (mine.second == theirs.second || *mine.second == *theirs.second);
                          });
    }

    /// What both hold: a row that one side leaves undefined is held wherever the other holds it.
    SState IntersectedWith(const SState& other) const;

    /// The value rows are written: no location holds their old bits any more.
    void Forget(const std::vector<uint32_t>& rows);

    void Store(SLocation location, CRowSet held);

    /// Every location that holds row `held` holds row `added` too.
    void AddWhereverHeld(uint32_t held, uint32_t added);

    /// What was written there and is still there; the undefined rows aside.
    const CRowSet& Held(SLocation location) const
    {
        static const CRowSet none;
        const auto found = FindLocation(contents, location);
        return found == contents.end() || found->first != location ? none : *found->second;
    }

    /// The lanes of row `row` that `location` lacks, though it holds the row.
    uint32_t LanesMissing(SLocation location, uint32_t row) const
    {
        const auto found = lanesMissing.find(location);
        if (found == lanesMissing.end())
            return 0;
        const auto missing = found->second.find(row);
        return missing == found->second.end() ? 0 : missing->second;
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

} // namespace TARN::Test::Checking
