// Replaces calls by the code of the subroutine: all, none, or as many as an instruction budget allows, as the client wants.
// Nested returns and conditional calls are gone by now.
#include "ilpasses/calls/split_long_conditionals.h"
#include "ilpasses/pass_context.h"
#include "ilpasses/passes.h"
#include "ilpasses/rewrite.h"

#include <algorithm>

namespace TARN
{
namespace
{

using enum IL_OPCODE;

/// Replaces the usual limit in a kernel that would outgrow the budget if it were inlined.
constexpr uint32_t g_cLargeKernelUnrollLimit = 32;

CALL_MODE GetCallModeOf(CLIENT client)
{
    switch (client)
    {
    case CLIENT::D3D10: return CALL_MODE::INLINE_WITHIN_BUDGET;
    case CLIENT::OPENGL: return CALL_MODE::INLINE_WHEN_POSSIBLE;
    case CLIENT::OPENCL: return CALL_MODE::NEVER_INLINE;
    default: return CALL_MODE::ALWAYS_INLINE;
    }
}

/// Orders the subroutines that the main program reaches so that each comes before its callers. Cutting the graph at the
/// recursive functions leaves it without cycles; each of those is the root of a further walk.
class CBottomUpOrder
{
public:
    // FindRoots puts the main program into m_roots first, and roots are popped from the back, so
    // the main program closes the order.
    ErrorCode Compute(const CShader& shader)
    {
        TARN_TRY(FindRoots(shader));
        // FindRoots has used the same marks. Left set, they would make the second walk pass over
        // the non-recursive subroutines already seen.
        TARN_TRY_ALLOC(m_isSeen.Assign(m_isSeen.Size(), false));
        while (!m_roots.IsEmpty())
            TARN_TRY(AppendCalleesFirst(*m_roots.PopBack()));
        return ErrorCode::Ok();
    }

    std::span<CShaderFunction* const> Functions() const { return m_order.Span(); }

private:
    struct SVisit
    {
        CShaderFunction* function = nullptr;
        uint32_t nextCallee = 0;
    };

    static bool IsSubroutine(const CShaderFunction& function)
    {
        return function.GetKind() == FUNCTION_KIND::SUBROUTINE || function.GetKind() == FUNCTION_KIND::GENERATED;
    }

    bool IsFirstSight(const CShaderFunction& function) { return !std::exchange(m_isSeen[function.GetListIndex()], true); }

    ErrorCode FindRoots(const CShader& shader)
    {
        CFunctionSet deferred;
        CFunctionSet work;
        TARN_TRY_ALLOC(m_isSeen.Assign(shader.GetFunctionCount(FUNCTION_LIST::MAIN), false));
        TARN_TRY_ALLOC(deferred.Append(shader.GetFirstFunction()));
        while (!work.IsEmpty() || !deferred.IsEmpty())
        {
            // A root is taken only when no other work is left. It skips the IsFirstSight test
            // because a recursive function was marked when it was deferred, and a second test
            // would drop it.
            const bool isRoot = work.IsEmpty();
            CShaderFunction* function = (isRoot ? deferred : work).PopBack();
            if (isRoot)
                TARN_TRY_ALLOC(m_roots.Append(function));
            else if (!IsFirstSight(*function))
                continue;
            for (CShaderFunction* callee : function->CallGraph().callees)
            {
                const bool isRecursive = callee->CallGraph().isInCycle;
                // IsFirstSight also sets the mark, so it must come last. A recursive callee is
                // marked here and deferred once; any other may be queued several times and is
                // marked when popped.
                if (IsSubroutine(*callee) && (!isRecursive || IsFirstSight(*callee)))
                    TARN_TRY_ALLOC((isRecursive ? deferred : work).Append(callee));
            }
        }
        return ErrorCode::Ok();
    }

    // Walks depth first with an explicit path. If the main program calls two functions that both
    // call a third, the order becomes third, first, second, main.
    ErrorCode AppendCalleesFirst(CShaderFunction& root)
    {
        CArray<SVisit> path;
        TARN_TRY_ALLOC(path.Append({&root}));
        while (!path.IsEmpty())
        {
            // The reference points into path, which Append may reallocate; nextCallee is therefore
            // advanced before anything is appended, and visit is not touched afterwards.
            SVisit& visit = path.Back();
            CShaderFunction* callee = visit.function->CallGraph().callees.GetAt(visit.nextCallee++);
            if (!callee)
                TARN_TRY_ALLOC(m_order.Append(path.PopBack().function));
            else if (IsSubroutine(*callee) && !callee->CallGraph().isInCycle && IsFirstSight(*callee))
                TARN_TRY_ALLOC(path.Append({callee}));
        }
        return ErrorCode::Ok();
    }

    CFunctionSet m_roots;
    CFunctionSet m_order;
    CArray<bool> m_isSeen; ///< By list index.
};

class CInliner
{
public:
    CInliner(CShader& shader, uint32_t budget, uint32_t callOverhead)
        : m_shader(shader), m_isKernel(shader.GetClient() == CLIENT::OPENCL), m_budget(budget), m_callOverhead(callOverhead)
    {
    }

    // Needs a call graph on entry. Under INLINE_WITHIN_BUDGET the first sweep, with no plan yet,
    // takes only functions with a single call site. That changes sizes and call counts, so the
    // graph is built again before Plan measures them, and the second sweep carries out the plan.
    ErrorCode Run()
    {
        m_shader.SetCallMode(GetCallModeOf(m_shader.GetClient()));
        const CShaderFunction* mainProgram = m_shader.GetFirstFunction();
        TARN_REQUIRE(mainProgram);
        // Recursion cannot be expanded to the end, so the mode that inlines every call fails here,
        // before any code is changed.
        TARN_REQUIRE(!mainProgram->CallGraph().reachesRecursion || m_shader.GetCallMode() != CALL_MODE::ALWAYS_INLINE);

        TARN_TRY(InlineAllCalls());
        TARN_TRY(BuildCallGraph(m_shader));
        TARN_TRY(Plan());
        TARN_TRY(InlineAllCalls());
        return m_isKernel ? SplitLongConditionals(m_shader) : ErrorCode::Ok();
    }

private:
    // Signed 64-bit, so that GrowthOf can go below zero for a function smaller than the call
    // overhead: 3 instructions against 5 give -2.
    static int64_t SizeOf(const CShaderFunction& function) { return function.GetInstructionList().GetCount(); }
    /// What inlining one call of the function adds.
    int64_t GrowthOf(const CShaderFunction& function) const { return SizeOf(function) - m_callOverhead; }

    ErrorCode Plan()
    {
        const int64_t mainSize = SizeOf(*m_shader.GetFirstFunction());
        int64_t totalSize = mainSize;
        int64_t fullGrowth = 0;
        CFunctionSet candidates;
        for (CShaderFunction& function : m_shader.Functions(FUNCTION_LIST::MAIN))
        {
            if (!function.CallGraph().isVisited || function.GetKind() == FUNCTION_KIND::MAIN)
                continue;
            totalSize += SizeOf(function);
            fullGrowth += GrowthOf(function) * function.CallGraph().callSiteCount;
            if (function.CallGraph().callSiteCount != 0 && function.IsInlinable() && SizeOf(function) < m_budget)
                TARN_TRY_ALLOC(candidates.Append(&function));
        }

        // From here on TakeCallSite follows these counts instead of the single-call rule, because
        // the array is no longer empty. Zero keeps the calls of functions that SpendBudget does
        // not reach.
        TARN_TRY_ALLOC(m_plannedCounts.Assign(m_shader.GetFunctionCount(FUNCTION_LIST::MAIN), 0));
        // A kernel keeps its calls whatever they cost, so it needs no plan.
        if (!m_isKernel)
            SpendBudget(candidates, totalSize);
        else if (mainSize + fullGrowth > m_budget)
            m_shader.SetCompilerSwitch(SWITCH::UNROLL_SIZE_LIMIT, g_cLargeKernelUnrollLimit);
        return ErrorCode::Ok();
    }

    /// Smallest first; of equal ones, the last in the list.
    void SpendBudget(CFunctionSet& candidates, int64_t totalSize)
    {
        std::ranges::sort(candidates, [](const CShaderFunction* left, const CShaderFunction* right) {
            return SizeOf(*left) != SizeOf(*right) ? SizeOf(*left) < SizeOf(*right)
                                                   : left->GetListIndex() > right->GetListIndex();
        });
        for (const CShaderFunction* function : candidates)
        {
            const int64_t growth = GrowthOf(*function);
            // Candidates come in order of size, so when one copy of this function does not fit, a
            // copy of a later one would not either.
            if (totalSize >= m_budget || totalSize + growth > m_budget)
                return;
            uint32_t remaining = function->CallGraph().callSiteCount;
            // With budget 170, overhead 4, total 150 and a function of 20 called 3 times, growth
            // is 16: one copy gives 166, a second would give 182, so 1 call is planned. With
            // budget 200 both fit, the last call then lowers 182 to 178, and all 3 are planned.
            for (; remaining > 1 && totalSize + growth <= m_budget; --remaining)
                totalSize += growth;
            // The last call is free, since the function itself goes with it.
            if (remaining == 1)
            {
                totalSize -= m_callOverhead;
                remaining = 0;
            }
            m_plannedCounts[function->GetListIndex()] = function->CallGraph().callSiteCount - remaining;
        }
    }

    ErrorCode InlineAllCalls()
    {
        CBottomUpOrder order;
        TARN_TRY(order.Compute(m_shader));
        // Callees come first, so a function has its own calls inlined before its code is copied
        // into a caller, and one sweep covers nested calls.
        for (CShaderFunction* function : order.Functions())
        {
            if (!function->CallGraph().callees.IsEmpty())
                TARN_TRY(RewriteFunction(*function, [&](SRewrite& rewrite) { return InlineCalls(rewrite); }));
        }
        return ErrorCode::Ok();
    }

    ErrorCode InlineCalls(SRewrite& rewrite)
    {
        for (const CShaderInstruction* instruction : rewrite.input.Instructions())
        {
            rewrite.SetOrigin(*instruction);
            const CShaderFunction* callee =
                instruction->GetOpcode() == CALL ? m_shader.FindFunction(FUNCTION_LIST::MAIN, instruction->GetLabel()) : nullptr;
            if (callee && TakeCallSite(*callee))
                TARN_TRY(InlineCallSite(rewrite, *callee));
            else
                rewrite.emit.Copy(*instruction);
        }
        return ErrorCode::Ok();
    }

    /// Whether to inline this call of `callee`; it then counts against the plan.
    bool TakeCallSite(const CShaderFunction& callee)
    {
        switch (m_shader.GetCallMode())
        {
        case CALL_MODE::ALWAYS_INLINE: return true;
        case CALL_MODE::INLINE_WHEN_POSSIBLE: return callee.IsInlinable();
        case CALL_MODE::INLINE_WITHIN_BUDGET: break;
        default: return false;
        }
        if (!callee.IsInlinable())
            return false;
        // In the first sweep, a function with one call site moves into its caller rather than
        // being duplicated, so the budget is not consulted.
        if (m_plannedCounts.IsEmpty())
            return callee.CallGraph().callSiteCount == 1;
        uint32_t& planned = m_plannedCounts[callee.GetListIndex()];
        if (planned == 0)
            return false;
        // A call site is met once in a sweep, as inlined code is not scanned again, so the first
        // ones in bottom-up order use up the count.
        --planned;
        return true;
    }

    static ErrorCode InlineCallSite(SRewrite& rewrite, const CShaderFunction& callee)
    {
        TARN_TRY(ExpandCompleteList(callee.GetInstructionList()));
        for (const CShaderInstruction* instruction : callee.GetInstructionList().Instructions())
        {
            // Without its RETURN the copied code runs on to whatever follows the call. This works
            // only while no nested return is left.
            if (instruction->GetOpcode() != LABEL && instruction->GetOpcode() != RETURN)
                rewrite.emit.Copy(*instruction);
        }
        rewrite.changed = true;
        return rewrite.emit.Status();
    }

    CShader& m_shader;
    const bool m_isKernel;
    const int64_t m_budget;
    const int64_t m_callOverhead;
    CWordArray m_plannedCounts; ///< By list index, the calls still to inline. Empty during the first sweep.
};

} // namespace

ErrorCode InlineSubroutines(CPassContext& context, CShader& shader, bool /*convertsSubroutines*/, uint32_t callOverhead)
{
    return CInliner(shader, context.GetInliningBudget(), callOverhead).Run();
}

} // namespace TARN
