// Values that are copied into one another cost nothing when they end up in the same registers. A placement group is the
// part of the move-affinity graph around one value, placed as one block: every member takes a register relative to the
// group, the group gets one run of registers, and the run stays reserved until the group's last member ends. The same
// working object makes the choice for a value that receives copies, and moves the elements that a gathering definition
// reads into the registers of its value.
#pragma once

#include "regalloc/pressure/assigners/register_assigner.h"
#include "regalloc/pressure/intervals/move_affinity_graph.h"
#include "support/containers/bit_vector.h"

namespace TARN
{

class CPlacementScratch final : public CHeapObject
{
public:
    /// `registerCount` sizes the visit marks (they grow for intervals made later); `proposalCount` is the largest register
    /// count of the classes, which bounds a value's width.
    [[nodiscard]] static ErrorCode Create(const SAssignerServices& services, uint32_t registerCount, uint32_t proposalCount,
                                          COwnedPtr<CPlacementScratch>& scratch);
    explicit CPlacementScratch(const SAssignerServices& services) : m_services(services) {}
    CPlacementScratch(const CPlacementScratch&) = delete;
    CPlacementScratch& operator=(const CPlacementScratch&) = delete;

    /// The register that placement counts an interval at: its own, else its candidate, else -1.
    static int32_t PlacementRegister(const CLiveInterval& interval);

    /// Builds the group around `root`, whose register counts as 0: each member gets a candidate relative to it, members
    /// that would reach `limit` or whose parity disagrees with the group get none. `group` is a new interval spanning the
    /// members' registers and ranges, kept by this object; `halfClass` is the parity that the group's first register needs.
    [[nodiscard]] ErrorCode StartPlacement(CLiveInterval& root, HALF_CLASS& halfClass, int32_t limit, CLiveInterval*& group);
    /// Fixes the group at register `first` of the assigner: the members' candidates become registers, and the group's
    /// registers stay reserved until its latest member ends.
    void CommitPlacement(CLiveInterval& group, CRegisterAssigner& assigner, int32_t first, CLiveInterval& root);
    /// Undoes the candidates of a group that found no registers.
    void ClearPlacement(CLiveInterval& root);
    /// Places the group of the widest value that the interval flows into, so that the interval's own candidate follows.
    [[nodiscard]] ErrorCode PlacementHint(CLiveInterval& interval, CRegisterAssigner& assigner);
    /// Following out-edges to wider values as long as there are any: the widest value the interval is copied into.
    CLiveInterval& FindWidestDestination(CLiveInterval& interval) const;

    /// The register that would make the copies into the interval vanish, or -1.
    int32_t AffinityChoice(CLiveInterval& interval, CRegisterAssigner& assigner, ErrorCode& status,
                           const CIRInstruction* defining);
    /// For a placed interval whose definition gathers its elements from other values: moves those elements into the
    /// interval's registers through copies before `node`, and lets the definition read the moved values.
    [[nodiscard]] ErrorCode GatherAssignedDefinition(CIRPosition node, CLiveInterval& interval, CRegisterAssigner& assigner);

    /// The lowest and highest register of the last group, relative to its root.
    int32_t GetLowest() const { return m_lowest; }
    int32_t GetHighest() const { return m_highest; }
    CLiveInterval* GetLatestInterval() const { return m_latestInterval; }

private:
    [[nodiscard]] ErrorCode Initialize(uint32_t registerCount, uint32_t proposalCount);
    const SAffinityEdge& EdgeAt(uint32_t number) const { return m_services.affinity->Edges()[number]; }
    std::span<const uint32_t> OutEdges(const CLiveInterval& interval) const;
    std::span<const uint32_t> InEdges(const CLiveInterval& interval) const;
    bool IsVisited(const CLiveInterval& interval) const { return m_visited.Test(interval.virtualRegister); }
    [[nodiscard]] ErrorCode MarkVisited(const CLiveInterval& interval);
    void ClearVisited();
    /// Walks the group around `root` depth first, each member once, in-edge sources before out-edge destinations: `visit`
    /// sees a member when the walk reaches it, `follows` says which of its neighbours the walk goes on to. False when the
    /// work list could not grow, and the walk then stops where it was.
    template <class Visit, class Follows>
    bool WalkGroup(CLiveInterval& root, Visit visit, Follows follows);
    void Widen(const CLiveInterval& interval);
    void ResetProposals(uint32_t width);
    /// Proposes the registers that the neighbour across `edge` would give the interval's elements.
    void Propose(const CLiveInterval& interval, const SAffinityEdge& edge, bool isOutEdge);
    /// Sets the interval's candidate from its neighbours' candidates.
    void CandidateFromNeighbours(CLiveInterval& interval);
    /// The candidate that the proposals give, counted from the last element that has one; false when none has one.
    bool ApplyLastProposal(CLiveInterval& interval);
    void TakeCandidate(CLiveInterval& interval, int64_t base);
    /// Whether the defining instruction already reads every element of the interval's value from registers `first` on.
    bool IsValueAlreadyAt(const CIRInstruction& defining, const CLiveInterval& interval, int64_t first) const;

    SAssignerServices m_services;
    SPositionPair m_earliestStart;
    SPositionPair m_latestEnd;
    int32_t m_shift = 0;
    CLiveInterval* m_latestInterval = nullptr;
    CBitVector m_visited;
    /// The registers marked in `m_visited`, so that only they are cleared.
    CWordArray m_visitedRegisters;
    int32_t m_limit = INT32_MAX;
    CArray<COwnedPtr<CLiveInterval>> m_groupIntervals;
    CArray<int32_t> m_proposals;
    int32_t m_lowest = 0;
    int32_t m_highest = 0;
    CArray<CLiveInterval*> m_work;
};

} // namespace TARN
