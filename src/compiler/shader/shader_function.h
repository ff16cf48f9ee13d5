// The sub-programs that a shader's IL is split into, and the tables that hold them.
#pragma once

#include "il/debug_location_info.h"
#include "support/containers/array.h"
#include "support/containers/hash_map.h"
#include "support/ref_counted.h"

#include <tarn/error_code.h>
#include <tarn/shader_type.h>

namespace TARN
{

class CShaderFunction;
class CShaderInstructionList;

enum class FUNCTION_KIND : uint32_t
{
    MAIN = 0,
    SUBROUTINE = 1,
    GENERATED = 2, ///< Made by a generation's call lowering.
    BODY = 3,      ///< Reached through an interface.
    PHASE = 4,     ///< A later shading phase of a pixel shader.
    ROUTINE = 5,   ///< A local routine, with label, call and return opcodes of its own.
};

enum class FUNCTION_LIST : uint32_t
{
    MAIN = 0, ///< The main program first, then subroutines and generated functions.
    BODIES = 1,
    PHASES = 2,
    ROUTINES = 3,
};

inline constexpr FUNCTION_LIST g_cFunctionLists[] = {FUNCTION_LIST::MAIN, FUNCTION_LIST::BODIES, FUNCTION_LIST::PHASES,
                                                     FUNCTION_LIST::ROUTINES};

/// Plain pointers into the function lists of the same shader, each at most once.
using CFunctionSet = CArray<CShaderFunction*>;
ErrorCode AddUniqueEntry(CShaderFunction& function, CFunctionSet& set);

/// A function's place in the call graph. Weighted depths leave out calls of function bodies.
struct SCallGraphNode
{
    CFunctionSet callers;
    CFunctionSet callees;
    uint32_t callSiteCount = 0; ///< Calls from functions that the main program reaches.
    uint32_t depthBelow = 0;    ///< The longest chain of calls from here.
    uint32_t weightedDepthBelow = 0;
    uint32_t cycleLength = 0; ///< On a cycle: 1 for the function where the walk entered it, then counting up.
    uint32_t pathDepth = 0;   ///< Not 0 only while the walk is inside the function.
    bool isDepthComputed = false;
    bool isInCycle = false;
    bool reachesRecursion = false;
    bool isVisited = false; ///< The main program reaches the function.
};

struct SCallDepth
{
    uint32_t cycle = 0; ///< How many of the callers on the way here lie on a cycle too.
    uint32_t maxDepth = 0;
    uint32_t maxWeightedDepth = 0;
    bool reachesRecursion = false;
};

/// The marks of the interface-call lowering, which walks the functions on its own.
struct SInterfaceWalkMarks
{
    bool isReached = false;
    bool isProcessed = false;
};

class CShaderFunction : public CRefCounted
{
public:
    // Empty when out of memory. `debugLocations` is the shader's and may be null.
    static CRefPtr<CShaderFunction> Create(FUNCTION_KIND kind, uint32_t id, const CShaderDebugLocationInfo* debugLocations,
                                           SHADER_VERSION_TYPE version);
    static CRefPtr<CShaderFunction> CreatePhase(uint32_t phaseNumber, uint32_t id, const CShaderDebugLocationInfo* debugLocations,
                                                SHADER_VERSION_TYPE version);
    ~CShaderFunction() override;

    FUNCTION_KIND GetKind() const { return m_kind; }
    /// The function has to be filed anew afterwards.
    void SetKind(FUNCTION_KIND kind) { m_kind = kind; }
    /// 0 for the main program; otherwise a label, a body number or a phase id.
    uint32_t GetId() const { return m_id; }
    /// Where the code starts: the id, except in the copy of a function body.
    uint32_t GetLabel() const { return m_label; }
    void SetLabel(uint32_t label) { m_label = label; }
    uint32_t GetPhaseNumber() const { return m_phaseNumber; }
    void SetPhaseNumber(uint32_t phaseNumber) { m_phaseNumber = phaseNumber; }
    uint32_t GetListIndex() const { return m_listIndex; }

    /// The list, expanded; null when it cannot be expanded.
    CShaderInstructionList* GetInstructions() const;
    /// The list as it is, possibly compressed.
    CShaderInstructionList& GetInstructionList() const { return *m_instructions; }
    /// Takes a reference to `instructions` and drops the one to the old list.
    void SetInstructions(CShaderInstructionList& instructions);

    uint32_t GetSourceLine() const { return m_sourceLine; }
    uint32_t GetSourceFile() const { return m_sourceFile; }
    void SetSourcePosition(uint32_t line, uint32_t file)
    {
        m_sourceLine = line;
        m_sourceFile = file;
    }
    const CShaderDebugLocationInfo* GetDebugLocations() const { return m_debugLocations.Get(); }

    SCallGraphNode& CallGraph() { return m_callGraph; }
    const SCallGraphNode& CallGraph() const { return m_callGraph; }
    void ResetCallGraph() { m_callGraph = {}; }
    /// Walks the callees from here, entered at the given depths, and fills in their nodes.
    ErrorCode ComputeCallDepth(uint32_t depth, uint32_t weightedDepth, SCallDepth& result);
    bool IsInlinable() const;

    bool CallsRoutine() const { return m_callsRoutine; }
    void SetCallsRoutine() { m_callsRoutine = true; }
    SInterfaceWalkMarks& InterfaceWalk() { return m_interfaceWalk; }
    const SInterfaceWalkMarks& InterfaceWalk() const { return m_interfaceWalk; }

private:
    friend class CShaderFunctionList;

    CShaderFunction(FUNCTION_KIND kind, uint32_t id, const CShaderDebugLocationInfo* debugLocations);

    FUNCTION_KIND m_kind;
    uint32_t m_id;
    uint32_t m_label;
    uint32_t m_phaseNumber = 0;
    uint32_t m_listIndex = 0;
    uint32_t m_sourceLine = 0;
    uint32_t m_sourceFile = 0;
    bool m_callsRoutine = false;
    SInterfaceWalkMarks m_interfaceWalk;
    SCallGraphNode m_callGraph;
    CRefPtr<CShaderInstructionList> m_instructions;
    CRefPtr<const CShaderDebugLocationInfo> m_debugLocations;
};

/// Functions in the order in which they were added.
class CShaderFunctionList : public CRefCounted
{
public:
    /// Empty when out of memory.
    static CRefPtr<CShaderFunctionList> Create() { return MakeRef<CShaderFunctionList>(); }

    ErrorCode Add(CShaderFunction& function);
    /// Null when there is none. The main program has no id to be found by.
    CShaderFunction* Find(uint32_t id) const;

    uint32_t GetCount() const { return m_functions.Size(); }
    /// Null beyond the end.
    CShaderFunction* GetAt(uint32_t index) const { return index < GetCount() ? m_functions[index].Get() : nullptr; }
    /// One more than the largest id.
    uint32_t GetNextFreeId() const;

private:
    CArray<CRefPtr<CShaderFunction>> m_functions;
    CHashMap<uint32_t, uint32_t> m_positionById;
};

/// Walks a run of function lists by position, so functions may be added on the way and are then met too. A list may be
/// missing.
class CFunctionRange
{
public:
    CFunctionRange(const CRefPtr<CShaderFunctionList>* lists, size_t listCount) : m_lists(lists, listCount) {}

    CFunctionRange begin() const { return CFunctionRange(*this).SkipExhaustedLists(); }
    std::nullptr_t end() const { return nullptr; }
    bool operator==(std::nullptr_t) const { return m_lists.empty(); }
    CShaderFunction& operator*() const { return *m_lists.front()->GetAt(m_index); }
    CFunctionRange& operator++()
    {
        ++m_index;
        return SkipExhaustedLists();
    }

private:
    CFunctionRange& SkipExhaustedLists()
    {
        for (; !m_lists.empty() && (!m_lists.front() || m_index >= m_lists.front()->GetCount()); m_index = 0)
            m_lists = m_lists.subspan(1);
        return *this;
    }

    std::span<const CRefPtr<CShaderFunctionList>> m_lists;
    uint32_t m_index = 0;
};

} // namespace TARN
