/*
 * Keeps a shader's functions with their instruction lists and their places in the call graph.
 * ComputeCallDepth walks the callees depth first: entering a function either answers at once from
 * its node or pushes a frame, and leaving it stores the results in the node and hands them to the
 * caller's frame. IsInlinable reads the cycle mark that this walk leaves behind, so the walk has
 * to come first. CShaderFunctionList holds references in the order of adding and finds functions
 * by id through a table of positions.
 */
#include "compiler/shader/shader_function.h"

#include "il/instruction_list.h"
#include "support/status.h"

#include <algorithm>

namespace TARN
{
namespace
{

/// A function that the depth walk is inside of, and the deepest results among the callees done so far.
struct SWalkFrame
{
    CShaderFunction* function;
    uint32_t depth;
    uint32_t weightedDepth;
    uint32_t nextCallee;
    // Starts out as the function's own entry depths, so that a function without callees ends up
    // with nothing below it.
    SCallDepth best;
};

// A body weighs nothing: the chain main, subroutine, body entered at 1 and 1 reaches depth 3 but
// weighted depth 2.
uint32_t CallWeight(const CShaderFunction& callee)
{
    return callee.GetKind() == FUNCTION_KIND::BODY ? 0 : 1;
}

/// Gives the result at once for a function that closes a cycle or has been walked before.
bool FindKnownDepth(const CShaderFunction& function, uint32_t depth, uint32_t weightedDepth, SCallDepth& result)
{
    const SCallGraphNode& node = function.CallGraph();
    // A function still on the path closes a cycle. Entered at depth 2 and met again at depth 4, it
    // gives cycle 2, and both depths fall back to the caller's, so the closing call adds no
    // length. A finished function adds its stored depths to the new entry depths: 2 below, entered
    // at 5, gives 7.
    if (node.pathDepth != 0)
        result = {depth - node.pathDepth, depth - 1, weightedDepth - CallWeight(function), true};
    else if (node.isDepthComputed)
        result = {node.isInCycle ? node.cycleLength - 1 : 0, node.depthBelow + depth, node.weightedDepthBelow + weightedDepth,
                  node.reachesRecursion};
    return node.pathDepth != 0 || node.isDepthComputed;
}

SCallDepth LeaveFunction(const SWalkFrame& frame)
{
    SCallGraphNode& node = frame.function->CallGraph();
    SCallDepth result = frame.best;
    node.cycleLength = result.cycle;
    // The count drops by one for each function left on the way back up. If A calls B and B calls
    // A, B receives 2 and passes on 1, A receives 1 and passes on 0, and A's caller is not marked.
    if (result.cycle != 0)
    {
        node.isInCycle = true;
        --result.cycle;
    }
    // Stored relative to the entry depth, so that a later entry at another depth can reuse it.
    node.depthBelow = result.maxDepth - frame.depth;
    node.weightedDepthBelow = result.maxWeightedDepth - frame.weightedDepth;
    node.reachesRecursion = result.reachesRecursion;
    // From here on a call to this function is answered from the stored results and no longer
    // counts as closing a cycle.
    node.pathDepth = 0;
    node.isDepthComputed = true;
    return result;
}

void TakeDeeper(SCallDepth& best, const SCallDepth& callee)
{
    best.cycle = std::max(best.cycle, callee.cycle);
    best.maxDepth = std::max(best.maxDepth, callee.maxDepth);
    best.maxWeightedDepth = std::max(best.maxWeightedDepth, callee.maxWeightedDepth);
    best.reachesRecursion |= callee.reachesRecursion;
}

} // namespace

ErrorCode AddUniqueEntry(CShaderFunction& function, CFunctionSet& set)
{
    // An entry that is there already counts as success; the append runs only for a new one.
    return ErrorCode::Allocated(set.Contains(&function) || set.Append(&function));
}

CShaderFunction::CShaderFunction(FUNCTION_KIND kind, uint32_t id, const CShaderDebugLocationInfo* debugLocations)
    : m_kind(kind), m_id(id), m_label(id), m_debugLocations(debugLocations)
{
}

// The header only forward-declares CShaderInstructionList; here its full type is at hand for
// dropping m_instructions.
CShaderFunction::~CShaderFunction() = default;

CRefPtr<CShaderFunction> CShaderFunction::Create(FUNCTION_KIND kind, uint32_t id, const CShaderDebugLocationInfo* debugLocations,
                                                 SHADER_VERSION_TYPE version)
{
    CRefPtr<CShaderFunction> function = new CShaderFunction(kind, id, debugLocations);
    if (!function)
        return {};
    function->m_instructions = CShaderInstructionList::Create(version);
    // A function whose list could not be made is dropped, so GetInstructionList can dereference
    // the pointer unchecked.
    return function->m_instructions ? function : nullptr;
}

CRefPtr<CShaderFunction> CShaderFunction::CreatePhase(uint32_t phaseNumber, uint32_t id,
                                                      const CShaderDebugLocationInfo* debugLocations, SHADER_VERSION_TYPE version)
{
    CRefPtr<CShaderFunction> function = Create(FUNCTION_KIND::PHASE, id, debugLocations, version);
    if (function)
        function->m_phaseNumber = phaseNumber;
    return function;
}

CShaderInstructionList* CShaderFunction::GetInstructions() const
{
    // The reason of a failed expansion is lost here; callers only see null.
    return m_instructions->Expand().Succeeded() ? m_instructions.Get() : nullptr;
}

void CShaderFunction::SetInstructions(CShaderInstructionList& instructions)
{
    m_instructions = &instructions;
}

// The walk keeps a stack of its own, because a client decides how long a chain of calls is.
ErrorCode CShaderFunction::ComputeCallDepth(uint32_t depth, uint32_t weightedDepth, SCallDepth& result)
{
    CArray<SWalkFrame> path;
    // An empty path means that the function the walk started from has just been left or answered,
    // so its depths are the final result.
    const auto reportToCaller = [&](const SCallDepth& callee) { TakeDeeper(path.IsEmpty() ? result : path.Back().best, callee); };
    const auto enter = [&](CShaderFunction& function, uint32_t entryDepth, uint32_t entryWeight) {
        function.m_callGraph.isVisited = true;
        if (SCallDepth known; FindKnownDepth(function, entryDepth, entryWeight, known))
        {
            reportToCaller(known);
            return true;
        }
        // The entry depth has to be at least 1, because a pathDepth of 0 means that the walk is
        // outside the function.
        function.m_callGraph.pathDepth = entryDepth;
        return path.Append({&function, entryDepth, entryWeight, 0, {0, entryDepth, entryWeight, false}});
    };

    result = {};
    TARN_TRY_ALLOC(enter(*this, depth, weightedDepth));
    while (!path.IsEmpty())
    {
        SWalkFrame& frame = path.Back();
        // The position moves on before the callee is entered, because the append in there may move
        // the frames and `frame` must not be used afterwards.
        if (CShaderFunction* callee = frame.function->m_callGraph.callees.GetAt(frame.nextCallee++))
            TARN_TRY_ALLOC(enter(*callee, frame.depth + 1, frame.weightedDepth + CallWeight(*callee)));
        else
            reportToCaller(LeaveFunction(path.PopBack()));
    }
    return ErrorCode::Ok();
}

bool CShaderFunction::IsInlinable() const
{
    if (m_kind == FUNCTION_KIND::MAIN || m_kind == FUNCTION_KIND::GENERATED || m_kind == FUNCTION_KIND::BODY ||
        m_callGraph.isInCycle)
        return false;
    // An interface call site must stay unique.
    const auto isBody = [](const CShaderFunction* callee) { return callee->m_kind == FUNCTION_KIND::BODY; };
    // Inlining at two call sites would copy the calls of bodies in here. Only direct callees are
    // looked at.
    return m_callGraph.callSiteCount < 2 || std::ranges::none_of(m_callGraph.callees, isBody);
}

ErrorCode CShaderFunctionList::Add(CShaderFunction& function)
{
    const uint32_t position = GetCount();
    TARN_TRY_ALLOC(m_functions.Append(&function));
    // The main program stays out of the table, so Find never returns it. When the insertion fails,
    // the append is undone, so both containers still agree.
    if (function.GetKind() != FUNCTION_KIND::MAIN && !m_positionById.Insert(function.GetId(), position))
    {
        m_functions.Truncate(position);
        return ErrorCode::OutOfMemory();
    }
    function.m_listIndex = position;
    return ErrorCode::Ok();
}

CShaderFunction* CShaderFunctionList::Find(uint32_t id) const
{
    const uint32_t* position = m_positionById.Find(id);
    return position ? GetAt(*position) : nullptr;
}

uint32_t CShaderFunctionList::GetNextFreeId() const
{
    // The main program's id takes part as well. Ids 3 and 7 give 8, and an empty list gives 1.
    uint32_t largestId = 0;
    for (const CRefPtr<CShaderFunction>& function : m_functions)
        largestId = std::max(largestId, function->GetId());
    return largestId + 1;
}

} // namespace TARN
