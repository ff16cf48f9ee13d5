#include "compiler/shader/stages/hull/hull_phase_merger.h"

#include "compiler/shader/stages/hull/hull_factor_checks.h"
#include "compiler/shader/stages/stage_declarations.h"
#include "il/instruction_builder.h"
#include "il/instruction_list.h"
#include "support/status.h"

#include <algorithm>

namespace TARN
{
namespace
{

constexpr uint32_t g_cMaxPhaseThreads = 16;
constexpr uint32_t g_cNoPhaseLimit = UINT32_MAX;
/// A shorter phase is not worth a thread.
constexpr uint32_t g_cMinPhaseLength = 16;

bool ShareOutput(const CShader& first, const CShader& second)
{
    for (const uint32_t number : DeclaredNumbers(first.GetOutputDeclarations()))
    {
        if (second.GetOutputDeclarations()->IsDeclared(number))
            return true;
    }
    return false;
}

/// Works on the phases of one kind. A merged phase takes the place of the first of its two parts.
class CPhaseMerger
{
public:
    CPhaseMerger(CHullShader& hull, SHullPhaseGroup& group) : m_hull(hull), m_group(group), m_phases(group.phases) {}

    /// Merges phases that write the same register, if they stay shorter than the longest or exceed `phaseLimit`.
    ErrorCode MergeSharedOutputPhases(uint32_t phaseLimit)
    {
        uint32_t longest = 0;
        for (uint32_t index = 0; index < m_phases.Size(); ++index)
            longest = std::max(longest, LengthOf(index));

        for (uint32_t first = 0; first < m_phases.Size(); ++first)
        {
            if (!m_phases[first]->IsMergeablePhase())
                continue;
            for (uint32_t second = first + 1; second < m_phases.Size();)
            {
                const bool isWanted = LengthOf(first) + LengthOf(second) < longest || m_phases.Size() > phaseLimit;
                if (isWanted && ShareOutput(*m_phases[first], *m_phases[second]) && m_phases[second]->IsMergeablePhase())
                    TARN_TRY(MergePhases(first, second));
                else
                    ++second;
            }
        }
        return ErrorCode::Ok();
    }

    /// Merges the two shortest phases over and over: down to `phaseLimit` or, without one, while they are short.
    ErrorCode MergeSmallestPhases(uint32_t phaseLimit)
    {
        for (SShortestPair pair = FindShortestPair(); pair.second != g_cNone; pair = FindShortestPair())
        {
            const bool isShort =
                LengthOf(pair.first) + LengthOf(pair.second) < pair.longest || LengthOf(pair.first) < g_cMinPhaseLength;
            if (!(phaseLimit == g_cNoPhaseLimit ? isShort : m_phases.Size() > phaseLimit))
                break;
            TARN_TRY(MergePhases(pair.first, pair.second));
        }
        return ErrorCode::Ok();
    }

    /// Where the instances of this kind outnumber the threads that a patch is given at least, those past the last thread
    /// would never run, nor would the phases behind them: every phase then runs its instances in turn as one, and the
    /// phases are merged down to the threads.
    ErrorCode FitInstancesToThreads()
    {
        uint32_t instances = 0;
        for (const CRefPtr<CHullPatchConstantPhase>& phase : m_phases)
            instances += phase->GetPhaseData().instanceCount;
        if (instances <= g_cMaxPhaseThreads)
            return ErrorCode::Ok();
        for (const CRefPtr<CHullPatchConstantPhase>& phase : m_phases)
            TARN_TRY(phase->MakeMergeable());
        return MergeSmallestPhases(g_cMaxPhaseThreads);
    }

    /// Merges every phase that writes a tessellation factor into the first of them, so that one thread writes them all
    /// and the checks of the factors, which the last writer runs, see every factor that a phase of this kind writes. On
    /// threads of their own each writer would see only its own factors, so a writer of several instances, or one that may
    /// return early, is first made one instance that runs them in turn.
    ErrorCode MergeFactorWriters()
    {
        const auto writesFactors = [](const CRefPtr<CHullPatchConstantPhase>& phase) { return WritesTessFactors(*phase); };
        if (std::count_if(m_phases.begin(), m_phases.end(), writesFactors) < 2)
            return ErrorCode::Ok();
        uint32_t first = g_cNone;
        for (uint32_t index = 0; index < m_phases.Size();)
        {
            if (writesFactors(m_phases[index]))
                TARN_TRY(m_phases[index]->MakeMergeable());
            if (!writesFactors(m_phases[index]) || !m_phases[index]->IsMergeablePhase())
                ++index;
            else if (first == g_cNone)
                first = index++;
            else
                TARN_TRY(MergePhases(first, index));
        }
        return ErrorCode::Ok();
    }

private:
    static constexpr uint32_t g_cNone = UINT32_MAX;

    /// Among the mergeable phases.
    struct SShortestPair
    {
        uint32_t first = g_cNone;
        uint32_t second = g_cNone;
        uint32_t longest = 0;
    };

    uint32_t LengthOf(uint32_t index) const { return m_phases[index]->GetInstructionCount(); }

    SShortestPair FindShortestPair() const
    {
        SShortestPair pair;
        for (uint32_t index = 0; index < m_phases.Size(); ++index)
        {
            if (!m_phases[index]->IsMergeablePhase())
                continue;
            pair.longest = std::max(pair.longest, LengthOf(index));
            if (pair.first == g_cNone || LengthOf(index) < LengthOf(pair.first))
                pair.second = std::exchange(pair.first, index);
            else if (pair.second == g_cNone || LengthOf(index) < LengthOf(pair.second))
                pair.second = index;
        }
        return pair;
    }

    ErrorCode MergePhases(uint32_t firstIndex, uint32_t secondIndex)
    {
        const CHullPatchConstantPhase& first = *m_phases[firstIndex];
        const CHullPatchConstantPhase& second = *m_phases[secondIndex];
        const CRefPtr<CHullPatchConstantPhase> merged = CHullPatchConstantPhase::Create(m_hull, first.GetPhaseKind());
        TARN_TRY_ALLOC(merged);
        for (const CHullPatchConstantPhase* part : {&first, &second})
        {
            merged->CopyPhaseDeclarations(*part);
            TARN_TRY(merged->AppendPhaseProgram(*part));
        }

        const CShaderInstruction* last = second.GetMainList().GetAt(second.GetInstructionCount() - 1);
        const bool endsInReturn = last && last->GetOpcode() == IL_OPCODE::RETURN;
        CILEmitter emit(*merged);
        emit(IL::Op(IL_OPCODE::RETURN).ILIndex(endsInReturn ? last->GetILInstructionIndex() : g_cNoILInstructionIndex));
        TARN_TRY(emit.Status());
        TARN_TRY(merged->MarkPhaseCalls());

        if (m_group.current == &first || m_group.current == &second)
            m_group.current = merged.Get();
        m_phases[firstIndex] = merged;
        m_phases.RemoveAt(secondIndex);
        return ErrorCode::Ok();
    }

    CHullShader& m_hull;
    SHullPhaseGroup& m_group;
    CArray<CRefPtr<CHullPatchConstantPhase>>& m_phases;
};

} // namespace

ErrorCode MergePatchConstantPhases(CHullShader& hull)
{
    const bool isSingleThread = hull.IsControlPointPhaseShort();
    const SHullShaderData& data = hull.GetHullData();
    // Phases of one kind that run on threads of their own cannot see each other's factors.
    const bool mergesFactorWriters = !isSingleThread && hull.GetTarget() &&
                                     ChecksTessFactors(hull.GetTarget()->GetWorkarounds(), data.domain, data.partitioning);
    for (SHullPhaseGroup* group : {&hull.GetHullData().forks, &hull.GetHullData().joins})
    {
        CPhaseMerger merger(hull, *group);
        for (const auto step : {&CPhaseMerger::MergeSharedOutputPhases, &CPhaseMerger::MergeSmallestPhases})
        {
            if (!isSingleThread)
                TARN_TRY((merger.*step)(g_cNoPhaseLimit));
            TARN_TRY((merger.*step)(isSingleThread ? 1 : g_cMaxPhaseThreads));
        }
        if (!isSingleThread)
            TARN_TRY(merger.FitInstancesToThreads());
        if (mergesFactorWriters)
            TARN_TRY(merger.MergeFactorWriters());
    }
    return ErrorCode::Ok();
}

} // namespace TARN
