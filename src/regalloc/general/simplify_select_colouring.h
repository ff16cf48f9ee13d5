// One colouring attempt of the general allocator, by optimistic simplify and select. Ranges whose degree guarantees a
// register leave the graph first and go on a stack; when none is left, the blocked range of the smallest degree goes too.
// Popping the stack, each range takes the first position that the table's placement finds; one that finds none is placed
// by moving or spilling others, or marked for spilling itself. Main-class ranges compete for the budget, second-class
// (flag) ranges for the second limit.
#pragma once

#include "regalloc/general/range_interference_table.h"
#include "regalloc/spilling/rematerialization_analysis.h"
#include "support/containers/bit_vector.h"
#include "support/containers/sparse_index_set.h"

namespace TARN
{

struct SColouringSettings
{
    uint32_t budget = 0;
    uint32_t secondLimit = 0;
    /// Values below it are bound to the payload and keep their numbers.
    uint32_t boundCount = 0;
    /// No other compile follows: a failed main-class range does not end the attempt.
    bool isFinalAttempt = false;
    /// Each search starts where the last placed range ended.
    bool rotates = false;
    /// Placement prefers each range's register bank.
    bool usesBanks = false;
    uint32_t registerScale = 1;
    /// The first failed main-class range asks for the split definitions to be renamed, when there are any.
    bool splitMode = false;
    /// The values that may be computed again instead of spilled; none without.
    const CRematerializationAnalysis* rematerialization = nullptr;
    /// The second-class values; needed with `rematerialization`.
    const CBitVector* isFlagValue = nullptr;
};

struct SColouringOutcome
{
    bool mainClassFailed = false;
    bool secondClassFailed = false;
    /// In split mode: a main-class range failed while split candidates were left; the attempt stopped there.
    bool splitRequested = false;
    /// In and out: every main-class value spilled so far can be computed again. While it holds, an attempt that is not the
    /// last goes on past a failed main-class range.
    bool allRematerializable = false;
    /// One past the highest register that a placed range reached.
    uint32_t usedEnd = 0;
};

class CSimplifySelectColouring
{
public:
    CSimplifySelectColouring(CRangeInterferenceTable& table, const SColouringSettings& settings)
        : m_table(table), m_settings(settings)
    {
    }

    /// `assignment` gets a register for every value (the colour limit for one without); `spilled` the values to spill.
    /// `splitCandidates` loses the first value of every main-class range that simplify takes out of the graph.
    [[nodiscard]] ErrorCode AssignRegisters(const CBitVector& unspillable, CWordArray& assignment, CBitVector& spilled,
                                            CBitVector& splitCandidates, SColouringOutcome& outcome);
    /// Takes a range out of the degree bookkeeping: its neighbours' degrees drop by what their conflicts with it added.
    /// The neighbours whose degree dropped are noted for the simplify step.
    void LowerNeighbourDegrees(uint32_t rangeId);

    /// From the degrees that simplify keeps for the ranges.
    uint32_t EffectiveDegree(uint32_t rangeId) const { return m_fixedDegrees[rangeId] + m_degrees[rangeId]; }
    bool Fits(uint32_t rangeId) const { return EffectiveDegree(rangeId) <= m_degreeLimits[rangeId]; }

private:
    /// Sizes the arrays that simplify works on for every range; Classify fills them.
    [[nodiscard]] ErrorCode SizeDegreeArrays();
    /// Copies a range's degree, and what it adds to it and is held to, into those arrays; zeros for an absorbed range.
    void LoadDegree(uint32_t id, const CRegisterRangeEntry* range);
    /// Gives the ranges the degrees that simplify left.
    void StoreDegrees();
    /// Sorts the ranges into precoloured, fitting and blocked, loading their degrees on the way.
    [[nodiscard]] ErrorCode Classify(const CWordArray& assignment);
    [[nodiscard]] ErrorCode Simplify(CBitVector& splitCandidates);
    [[nodiscard]] ErrorCode Push(uint32_t rangeId);
    void NoteLowered(uint32_t rangeId);
    [[nodiscard]] ErrorCode InsertBlocked(uint32_t rangeId);
    void RemoveBlocked(uint32_t rangeId);
    void SetBlockedDegree(uint32_t place, uint64_t key);
    static uint64_t BlockedKey(uint32_t place, uint32_t degree);
    [[nodiscard]] ErrorCode SelectMain(const CBitVector& unspillable, CWordArray& assignment, CBitVector& spilled,
                                       const CBitVector& splitCandidates, SColouringOutcome& outcome);
    /// Whether every main-class range with a spilled value can be computed again.
    bool SpillsOnlyRematerializable(const CBitVector& spilled);
    [[nodiscard]] ErrorCode SelectSecond(const CBitVector& unspillable, CWordArray& assignment, CBitVector& spilled,
                                         SColouringOutcome& outcome);

    CRangeInterferenceTable& m_table;
    SColouringSettings m_settings;
    uint32_t m_colourLimit = 0;
    CSparseIndexSet m_lowDegree;
    CSparseIndexSet m_highDegree;
    /// A tree of minima over the members of m_highDegree in their dense order, each keyed by its effective degree and its
    /// place, so that the spill candidate is found without a scan. Leaves from m_treeLeaves on; the root at 1.
    CArray<uint64_t> m_blockedTree;
    uint32_t m_treeLeaves = 1;
    CSparseIndexSet m_precoloured;
    CWordArray m_mainStack;
    CWordArray m_secondStack;
    /// Work space of LowerNeighbourDegrees, by range.
    CSparseIndexSet m_neighbours;
    CArray<int32_t> m_lowestOffsets;
    CArray<int32_t> m_highestOffsets;
    /// By range from Classify to StoreDegrees: the degree, what the range's rows and parity add to it, and the
    /// largest effective degree that fits its class.
    CWordArray m_degrees;
    CWordArray m_fixedDegrees;
    CWordArray m_degreeLimits;
    /// The ranges whose degree the last LowerNeighbourDegrees lowered; room for every range.
    CWordArray m_lowered;
};

} // namespace TARN
