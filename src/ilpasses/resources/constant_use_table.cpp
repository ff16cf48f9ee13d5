/*
 * Keeps a list of weighted uses and, for each row, an index from its channels to that list. Uses
 * that overlap in a channel become one, and the entry left behind stays in the list with weight 0,
 * so positions remain valid. A finished block is reweighed against the tables of the levels around
 * it before it is added to them. Once all blocks are in, the weights are normalized, and then the
 * heaviest uses are selected up to a register budget.
 */
#include "ilpasses/resources/constant_use_table.h"

#include "support/status.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <tuple>

namespace TARN
{
namespace
{

/// The rows that one load message can fetch together.
constexpr uint32_t g_cRowsPerGroup = 8;
/// A run of five or six rows is fetched as four and the rest.
constexpr uint32_t g_cHeadRows = 4;
// Together with the head this covers a span of at most six rows.
constexpr uint32_t g_cTailRows = 2;

/// For a read whose data are there anyway: it is pushed only if nothing else wants the room.
constexpr float g_cTokenWeight = 1e-6f;

/// Three channels nearly fill a register.
constexpr float g_cTripleWidth = 3.5f;

uint64_t KeyOf(const SConstantRow& row)
{
    // Row and buffer do not overlap in the key as long as the buffer number fits in 16 bits.
    return uint64_t{row.row} << 32 | row.buffer << 16;
}

/// Each row's share of the cost of loading the `fresh` rows of a group, of which `held` are loaded already.
std::array<float, g_cRowsPerGroup> ShareLoadCost(uint32_t fresh, uint32_t held)
{
    std::array<float, g_cRowsPerGroup> shares = {};
    // With nothing left to load the shares stay 0, and ReweighGroup turns that into the token
    // weight.
    if (fresh == 0)
        return shares;

    const auto freshCount = static_cast<uint32_t>(std::popcount(fresh));
    const auto lowest = static_cast<uint32_t>(std::countr_zero(fresh | held));
    // What remains are the rows from the fifth on, counted from the lowest one that is fresh or
    // held.
    const uint32_t tail = (fresh | held) >> lowest >> g_cHeadRows;
    // A span of up to four rows, or of seven or eight, counts as one load that the fresh rows
    // share evenly.
    if (tail == 0 || tail >> g_cTailRows != 0)
    {
        shares.fill(1.0f / static_cast<float>(freshCount));
        return shares;
    }

    const auto tailCount = static_cast<uint32_t>(std::popcount(tail));
    shares.fill(freshCount == tailCount ? INFINITY : 1.0f / static_cast<float>(freshCount - tailCount));
    // With rows 0, 1, 2 and 4 fresh and none held, the first three get a third each and row 4 a
    // whole load of its own. The upper bound matters if the span starts late: from row 3 on, the
    // tail has only row 7.
    for (uint32_t row = lowest + g_cHeadRows; row < std::min(lowest + g_cHeadRows + g_cTailRows, g_cRowsPerGroup); ++row)
        shares[row] = 1.0f / static_cast<float>(tailCount);
    return shares;
}

/// `group` are the live uses of one group of rows.
void ReweighGroup(std::span<SConstantUse*> group, std::span<const CConstantUseTable> levels)
{
    uint32_t rows = 0;
    uint32_t useCounts[g_cRowsPerGroup] = {};
    for (const SConstantUse* use : group)
    {
        rows |= 1u << use->row.row % g_cRowsPerGroup;
        // Uses of one row with separate channels have to divide the share of that row.
        ++useCounts[use->row.row % g_cRowsPerGroup];
    }

    SConstantRow first = group.front()->row;
    // Aligns to the start of the group: row 13 gives 8. The group must not be empty, as its first
    // use stands for all.
    first.row -= first.row % g_cRowsPerGroup;
    uint32_t held = 0;
    for (const CConstantUseTable& level : levels)
        held |= level.GetRowsInGroup(first);

    const std::array<float, g_cRowsPerGroup> shares = ShareLoadCost(rows & ~held, held);
    for (SConstantUse* use : group)
    {
        const uint32_t place = use->row.row % g_cRowsPerGroup;
        use->weight *= shares[place] / static_cast<float>(useCounts[place]);
        // A weight of 0 would mark the use as merged away and lose it for the selection.
        if (!use->IsLive())
            use->weight = g_cTokenWeight;
    }
}

/// The room that selected uses take, in hundredths of a register. A single channel and a triple can share a register.
class CPackingCost
{
public:
    static constexpr uint32_t REGISTER = 100;

    uint32_t Total() const { return m_total; }

    void Add(uint32_t channelCount)
    {
        constexpr uint32_t channel = REGISTER / g_cChannelCount;
        constexpr uint32_t singleBesideTriple = 5;
        constexpr uint32_t tripleBesideSingle = 80;
        // A triple and a single cost 105 in either order: 100 + 5 if the triple comes first, 25 +
        // 80 if the single does. The sign of the counter tells which of the two is waiting for a
        // partner.
        if (channelCount == 1)
            m_total += m_openSingles++ < 0 ? singleBesideTriple : channel;
        else if (channelCount == 3)
            m_total += m_openSingles-- > 0 ? tripleBesideSingle : REGISTER;
        else
            m_total += channel * channelCount;
    }

private:
    uint32_t m_total = 0;
    int32_t m_openSingles = 0; ///< Negative while triples wait for singles.
};

/// Not a stable sort, and the order that it gives to equal uses decides their registers.
void SortSelection(CArray<SConstantUse>& selection)
{
    for (uint32_t first = 0; first < selection.Size(); ++first)
    {
        for (uint32_t other = first + 1; other < selection.Size(); ++other)
        {
            if (selection[first].lastInstruction < selection[other].lastInstruction)
                std::swap(selection[first], selection[other]);
        }
    }
}

} // namespace

void CConstantUseTable::Clear()
{
    // The rows hold positions in the list of uses, so both have to be emptied together.
    m_uses.Clear();
    m_rows.Clear();
}

auto CConstantUseTable::UsesOf(const SConstantRow& row) const -> const SRowUses&
{
    static constexpr SRowUses none = {};
    const SRowUses* uses = m_rows.Find(KeyOf(row));
    return uses ? *uses : none;
}

// With x in use 1 and z in use 2, a new use of x and z takes over both weights and is stored as
// use 2, while use 1 drops to weight 0. The latest of the three positions is kept.
ErrorCode CConstantUseTable::AddUse(SConstantUse use)
{
    const SHADER_MASK channels = use.channels;
    SRowUses rowUses = UsesOf(use.row);
    uint32_t target = 0;
    for (SHADER_CHANNEL channel : ChannelsOf(channels))
    {
        if (rowUses[ChannelIndex(channel)] == 0)
            continue;
        target = rowUses[ChannelIndex(channel)];
        SConstantUse& found = m_uses[target - 1];
        use.lastInstruction = std::max(use.lastInstruction, found.lastInstruction);
        // Taking the weight out also keeps it from counting twice when two channels lead to the
        // same use.
        use.weight += std::exchange(found.weight, 0.0f);
        use.channels |= found.channels;
    }

    // No channel was in use yet, so the new entry goes one past the end of the list.
    if (target == 0)
        target = m_uses.Size() + 1;
    TARN_TRY_ALLOC(m_uses.Set(target - 1, use));
    for (SHADER_CHANNEL channel : ChannelsOf(channels))
        rowUses[ChannelIndex(channel)] = target;
    return ErrorCode::Allocated(m_rows.Set(KeyOf(use.row), rowUses));
}

ErrorCode CConstantUseTable::AddTable(const CConstantUseTable& other)
{
    for (const SConstantUse& use : other.m_uses)
    {
        if (use.IsLive())
            TARN_TRY(AddUse(use));
    }
    return ErrorCode::Ok();
}

uint32_t CConstantUseTable::GetRowsInGroup(SConstantRow first) const
{
    const auto isLive = [this](uint32_t use) { return use != 0 && m_uses[use - 1].IsLive(); };
    uint32_t rows = 0;
    for (uint32_t place = 0; place < g_cRowsPerGroup && !m_uses.IsEmpty(); ++place, ++first.row)
        rows |= uint32_t{std::ranges::any_of(UsesOf(first), isLive)} << place;
    return rows;
}

SHADER_MASK CConstantUseTable::GetChannelsAt(const SConstantRow& row) const
{
    SHADER_MASK channels = SHADER_MASK::NONE;
    // Merged uses need no filter, as the use that took them over has their channels too.
    for (const uint32_t use : UsesOf(row))
        channels |= use != 0 ? m_uses[use - 1].channels : SHADER_MASK::NONE;
    return channels;
}

void CConstantUseTable::MergeConditionalBlock(std::span<const CConstantUseTable> levels)
{
    for (SConstantUse& use : m_uses)
    {
        if (!use.IsLive())
            continue;
        SHADER_MASK fresh = use.channels;
        for (const CConstantUseTable& level : levels)
            fresh &= ~level.GetChannelsAt(use.row);
        // A use of three channels, one of them loaded by an outer level, has its weight doubled
        // for the two that are new.
        use.weight = fresh == SHADER_MASK::NONE ? g_cTokenWeight : use.weight * static_cast<float>(ChannelsOf(fresh).Count());
    }
}

ErrorCode CConstantUseTable::MergeTopLevelBlock(std::span<const CConstantUseTable> levels, uint32_t bufferLimit)
{
    // The pointers lead into m_uses, which must not grow while they are in use; only weights
    // change here.
    CArray<SConstantUse*> live;
    for (SConstantUse& use : m_uses)
    {
        if (use.IsLive() && use.row.buffer < bufferLimit)
            TARN_TRY_ALLOC(live.Append(&use));
    }

    const auto groupOf = [](const SConstantUse* use) { return std::tuple(use->row.buffer, use->row.row / g_cRowsPerGroup); };
    // Sorting brings the uses of a group together, so that each group is one stretch of the array.
    std::ranges::sort(live, {}, groupOf);
    for (SConstantUse** first = live.begin(); first != live.end();)
    {
        SConstantUse** const last = std::ranges::upper_bound(first, live.end(), groupOf(*first), {}, groupOf);
        ReweighGroup({first, last}, levels);
        first = last;
    }
    return ErrorCode::Ok();
}

void CConstantUseTable::NormalizeWeights()
{
    for (SConstantUse& use : m_uses)
    {
        // A use of weight 7 with three channels comes down to 2. The division is not idempotent,
        // so this runs once, after the last use has been added.
        if (const uint32_t count = ChannelsOf(use.channels).Count(); count != 0)
            use.weight /= count == 3 ? g_cTripleWidth : static_cast<float>(count);
    }
}

ErrorCode CConstantUseTable::SelectUses(uint32_t registerCount, CArray<SConstantUse>& selection) const
{
    CWordArray ranking;
    for (uint32_t position = 0; position < m_uses.Size(); ++position)
    {
        if (m_uses[position].IsLive())
            TARN_TRY_ALLOC(ranking.Append(position));
    }
    // The position breaks ties, so equal weights give the same ranking in each run.
    std::ranges::sort(ranking, {}, [this](uint32_t position) { return std::tuple(-m_uses[position].weight, position); });

    CPackingCost cost;
    uint32_t channelTotal = 0;
    for (const uint32_t position : ranking)
    {
        const uint32_t channelCount = ChannelsOf(m_uses[position].channels).Count();
        cost.Add(channelCount);
        channelTotal += channelCount;
        // The first use that does not fit ends the selection, even if a lighter one would fit.
        // With two registers, two triples cost 200, and a single after them makes 205, so it stays
        // out although only seven of eight channels are taken.
        if (channelTotal > registerCount * g_cChannelCount || cost.Total() > registerCount * CPackingCost::REGISTER)
            break;
        TARN_TRY_ALLOC(selection.Append(m_uses[position]));
    }
    SortSelection(selection);
    return ErrorCode::Ok();
}

} // namespace TARN
