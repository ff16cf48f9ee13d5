// Decides, within an instruction budget, which loops are versioned, unrolled, flattened or partially unrolled. A function is
// swept several times, because unrolling one loop can make the trip count of another known.
#include "ilpasses/loops/loop_rewriting.h"
#include "ilpasses/passes.h"
#include "ilpasses/values/known_values.h"

#include <algorithm>

namespace TARN
{
namespace
{

using CLoop = CLoopInductionAnalysis;

constexpr uint32_t g_cMaxSweeps = 5;
/// The machine code that one IL instruction is taken to become, and how many times that on the stages that run SIMD.
constexpr uint32_t g_cBytesPerInstruction = 12;
constexpr uint32_t g_cSimdGrowth = 3;

/// Unrolling may add this many instructions for each pass that it saves, on top of the size limit.
constexpr int64_t g_cGrowthPerPass = 4;
/// Constant indices are worth this many times the usual limits; no unrolling exceeds this many size limits.
constexpr uint32_t g_cIndexingBonus = 3;

/// What NO_UNROLL_OF_DEEP_LOOPS calls deep and long.
constexpr uint32_t g_cDeepNest = 6;
constexpr uint32_t g_cLongInnerBody = 25;

/// The instructions that a rewrite puts around the copies of a body.
constexpr int64_t g_cVersioningOverhead = 6;
constexpr int64_t g_cBreakWrapperSize = 3;
constexpr int64_t g_cUnsignedGuardSize = 2;

int64_t Extent(const CLoop& loop)
{
    return int64_t{loop.end} - loop.start;
}

/// By how many instructions full unrolling lengthens the function.
int64_t UnrolledGrowth(const CLoop& loop)
{
    const int64_t furtherPasses = int64_t{*loop.tripCount} - 1;
    const int64_t wrapper = loop.hasBreak ? g_cBreakWrapperSize : 0;
    if (loop.isCounted)
        return furtherPasses * Extent(loop) + wrapper;

    // The opening, the exit test and the end disappear; what precedes the exit test runs once more than the body.
    const int64_t prefix = int64_t{loop.compare} - loop.start - 1;
    const int64_t lastTest = loop.exitTest < loop.compare ? -1 : prefix > 1 ? prefix : 0;
    return furtherPasses * (Extent(loop) - 2) - 2 + lastTest + wrapper;
}

int64_t PartiallyUnrolledGrowth(const CLoop& loop, uint32_t factor)
{
    const int64_t bookkeeping = loop.isCounted ? 2 : 4;
    const int64_t guard = loop.GetMainValue().kind == IL_OPERAND_TYPE::U32 ? g_cUnsignedGuardSize : 0;
    return (Extent(loop) - bookkeeping + 1) * factor + bookkeeping + 1 + guard;
}

/// The decisions of one sweep over one function.
class CLoopPlanner
{
public:
    CLoopPlanner(const CShader& shader, const SLoopPassSettings& settings, const CShaderInstructionList& list, CLoopTable& loops)
        : m_settings(settings), m_list(list), m_loops(loops), m_avoidsDeepNests(shader.Has(WORKAROUND::NO_UNROLL_OF_DEEP_LOOPS)),
          m_budget(settings.codeBudgetBytes / (g_cBytesPerInstruction * (shader.IsPixelOrCompute() ? g_cSimdGrowth : 1))),
          m_size(list.GetCount())
    {
    }

    ErrorCode Plan(bool mayVersion)
    {
        TARN_TRY_ALLOC(m_nesting.Resize(m_loops.Size()));
        if (mayVersion)
            VisitOutsideIn(&CLoopPlanner::DecideVersioning);
        VisitOutsideIn(&CLoopPlanner::DecideUnrolling);
        VisitOutsideIn(&CLoopPlanner::DecidePartialUnrolling);
        NoteShrunkenNests();
        return ErrorCode::Ok();
    }

    bool RewritesAnyLoop() const
    {
        return std::ranges::any_of(m_loops, [](const CLoop& loop) {
            return loop.isVersioned || loop.isUnrolled || loop.isSinglePass || loop.isPartiallyUnrolled;
        });
    }

    bool WantsAnotherSweep() const { return m_wantsAnotherSweep; }

private:
    /// What the loops around and inside a loop mean for it.
    struct SNesting
    {
        bool isInCopiedLoop = false; ///< One that is unrolled or versioned.
        bool isInDeepNest = false;
        bool losesInnerLoop = false;
    };

    SNesting& NestingOf(const CLoop& loop) { return m_nesting[static_cast<uint32_t>(&loop - m_loops.Data())]; }

    void VisitOutsideIn(void (CLoopPlanner::*decide)(CLoop&))
    {
        for (CLoop& loop : m_loops)
        {
            if (const CLoop* parent = loop.parent)
            {
                NestingOf(loop).isInCopiedLoop = NestingOf(*parent).isInCopiedLoop || parent->isUnrolled || parent->isVersioned;
                NestingOf(loop).isInDeepNest = NestingOf(*parent).isInDeepNest || parent->depthBelow >= g_cDeepNest;
            }
            (this->*decide)(loop);
        }
    }

    void DecideVersioning(CLoop& loop)
    {
        if (NestingOf(loop).isInCopiedLoop || !loop.IsInitializedBeforeLoop(m_list))
            return;
        loop.isVersioned = true;
        m_wantsAnotherSweep = true;
        m_size += Extent(loop) + g_cVersioningOverhead + ChannelsOf(loop.partnerMask).Count();
    }

    bool IsTooDeep(const CLoop& loop)
    {
        return (loop.depthBelow >= g_cDeepNest && loop.innerBodyLength >= g_cLongInnerBody) ||
               (NestingOf(loop).isInDeepNest && loop.parent->innerBodyLength >= g_cLongInnerBody);
    }

    bool FitsUnrolled(const CLoop& loop, int64_t growth) const
    {
        const int64_t bonus = loop.counterIndexes ? g_cIndexingBonus : 1;
        return growth <= g_cGrowthPerPass * *loop.tripCount + bonus * m_settings.unrollSizeLimit &&
               growth <= int64_t{g_cIndexingBonus * m_settings.unrollSizeLimit} && m_size + growth < bonus * m_budget;
    }

    void DecideUnrolling(CLoop& loop)
    {
        // A loop that is being copied waits for the next sweep, in which each copy is judged by itself.
        const bool isBlocked = NestingOf(loop).isInCopiedLoop;
        const bool isSkipped = m_avoidsDeepNests && IsTooDeep(loop);
        const bool isCandidate = !isSkipped && loop.tripCount && !loop.isVersioned;
        m_wantsAnotherSweep |= isBlocked && (loop.isSinglePass || isCandidate);

        if (isBlocked || isSkipped)
            loop.isSinglePass = false;
        else if (loop.isSinglePass)
            m_size -= int64_t{loop.end} - loop.exitTest + 2;
        else if (isCandidate && FitsUnrolled(loop, UnrolledGrowth(loop)) && loop.IsTripCountExact())
        {
            loop.isUnrolled = true;
            m_size += UnrolledGrowth(loop);
        }
    }

    void DecidePartialUnrolling(CLoop& loop)
    {
        const uint32_t factor = m_settings.partialUnrollFactor;
        if (factor < 2 || loop.isUnrolled || loop.isVersioned || loop.depthBelow != 0 ||
            !CanPartiallyUnroll(loop, m_list, factor))
            return;
        // The factor alone has to fit too, or the copies of an empty body would cost nothing.
        const int64_t size = m_size + PartiallyUnrolledGrowth(loop, factor);
        if (size >= m_budget || factor >= m_budget)
            return;
        loop.isPartiallyUnrolled = true;
        m_size = size;
    }

    /// A loop that loses an inner one may now be worth unrolling or flattening itself.
    void NoteShrunkenNests()
    {
        for (uint32_t index = m_loops.Size(); index-- > 0;)
        {
            const CLoop& loop = m_loops[index];
            const bool losesInnerLoop = NestingOf(loop).losesInnerLoop;
            m_wantsAnotherSweep |= losesInnerLoop && (loop.firstBreakFound || loop.tripCount);
            if (loop.parent)
                NestingOf(*loop.parent).losesInnerLoop |= losesInnerLoop || loop.isUnrolled || loop.isSinglePass;
        }
    }

    const SLoopPassSettings& m_settings;
    const CShaderInstructionList& m_list;
    CLoopTable& m_loops;
    CArray<SNesting> m_nesting; ///< By loop.
    const bool m_avoidsDeepNests;
    const uint32_t m_budget;
    int64_t m_size; ///< Of the function, with what has been decided so far.
    bool m_wantsAnotherSweep = false;
};

ErrorCode OptimizeFunctionLoops(CShader& shader, CShaderFunction& function, const SLoopPassSettings& settings, bool mayVersion,
                                bool& sweepsAgain, bool& changed)
{
    const auto worker = [&](SRewrite& rewrite) {
        CLoopTable loops;
        TARN_TRY(BuildLoopTable(rewrite.input, loops));
        CLoopPlanner planner(shader, settings, rewrite.input, loops);
        TARN_TRY(planner.Plan(mayVersion));

        sweepsAgain = planner.WantsAnotherSweep();
        rewrite.changed = planner.RewritesAnyLoop();
        return rewrite.changed ? RewriteLoops(shader, rewrite, loops, settings.partialUnrollFactor) : ErrorCode::Ok();
    };
    return RewriteFunction(function, worker, &changed);
}

} // namespace

ErrorCode OptimizeWithFolding(CShader& shader, const SLoopPassSettings& settings, bool& changed)
{
    changed = false;
    return ForEachFunction(shader, [&](CShaderFunction& function) {
        bool sweepsAgain = true;
        for (uint32_t sweep = 0; sweep < g_cMaxSweeps && sweepsAgain; ++sweep)
        {
            bool rewroteLoops = false;
            TARN_TRY(
                OptimizeFunctionLoops(shader, function, settings, settings.isFirstRun && sweep == 0, sweepsAgain, rewroteLoops));
            changed |= rewroteLoops;
            if (rewroteLoops && settings.propagatesKnownValues)
                TARN_TRY(SimplifyFunctionInstructions(shader, function, settings.substitutesImmediates, sweepsAgain));
        }
        return ErrorCode::Ok();
    });
}

} // namespace TARN
