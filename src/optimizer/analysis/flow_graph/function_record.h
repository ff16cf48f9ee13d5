// One shader function while it is optimized: its flow graph, and the register summaries that liveness keeps for calls to it.
// The optimizer context owns one record for each function, through the CAnalysisProgram that it is.
#pragma once

#include "compiler/shader/shader_function.h"
#include "compiler/target/program_features.h"
#include "optimizer/analysis/sparse_sets/sparse_bit_set.h"
#include "support/containers/linked_list.h"
#include "support/ref_counted.h"

namespace TARN
{

class CBasicBlock;
class CFlowGraph;
class CFunctionRecord;
enum class CLIENT : uint32_t;

inline constexpr uint32_t g_cSpecialFunctionCount = 3;

/// The part of the optimizer context that the analyses read and write. The context derives from it and fills the records;
/// the analyses never reach further into the optimizer than this.
class CAnalysisProgram
{
public:
    CAnalysisProgram() = default;
    CAnalysisProgram(const CAnalysisProgram&) = delete;
    CAnalysisProgram& operator=(const CAnalysisProgram&) = delete;

    /// In the order that the pipeline and every pass iterate; entries may be null.
    CArray<CRefPtr<CFunctionRecord>>& FunctionRecords() { return m_functions; }
    const CArray<CRefPtr<CFunctionRecord>>& FunctionRecords() const { return m_functions; }
    /// The record at index 1 or later whose IL function has the id; never the main program.
    CFunctionRecord* FindSubroutineById(uint32_t id) const;
    /// The record of a function body, which calls through an interface reach, by its number. Bodies are numbered apart
    /// from the other functions: the main program, or a function that calls one site of an interface for several callers,
    /// may have the same number.
    virtual CFunctionRecord* FindFunctionBody(uint32_t number) const;
    /// The graph of special function `id` (below g_cSpecialFunctionCount), which the builder inlines at the function label of
    /// that id; null when the program has none. The translator decides which functions these are.
    virtual const CFlowGraph* GetSpecialFunctionGraph(uint32_t /*id*/) const { return nullptr; }

    CProgramFeatures& GetProgramFeatures() { return m_features; }
    CLIENT GetClient() const { return m_client; }
    void SetClient(CLIENT client) { m_client = client; }
    /// An OpenCL program whose IL marks call regions.
    bool HasCallRegions() const { return m_hasCallRegions; }
    void SetHasCallRegions(bool isOn) { m_hasCallRegions = isOn; }

    /// Every register that an extra (tied) operand names, found by the last liveness run.
    CSparseBitSet& ExtraOperandRegisters() { return m_extraOperandRegisters; }
    /// The set whose free list every function record's sets share.
    CSparseBitSet& SetOwner() { return m_setOwner; }
    /// Every function's flow graph reduced to one control tree, so that liveness walks the trees.
    bool IsStructured() const { return m_isStructured; }
    void SetStructured(bool isOn) { m_isStructured = isOn; }
    /// Whether the blocks' sets of the call-graph rounds may hold members: only a call-graph solve fills them, and the solve
    /// after it empties them, so that the solves of a program without one need not read them.
    bool MayHoldRoundSets() const { return m_mayHoldRoundSets; }
    void SetMayHoldRoundSets(bool mayHold) { m_mayHoldRoundSets = mayHold; }
    /// Whether the blocks' sets of their related blocks' live-in may hold members: only blocks that have related blocks fill
    /// them, and the solve after it empties them, so that the solves of a program without such blocks need not read them.
    bool MayHoldRelatedSets() const { return m_mayHoldRelatedSets; }
    void SetMayHoldRelatedSets(bool mayHold) { m_mayHoldRelatedSets = mayHold; }

protected:
    ~CAnalysisProgram();

private:
    CSparseBitSet m_setOwner;
    CSparseBitSet m_extraOperandRegisters{&m_setOwner};
    CArray<CRefPtr<CFunctionRecord>> m_functions;
    CProgramFeatures m_features;
    CLIENT m_client{};
    bool m_hasCallRegions = false;
    bool m_isStructured = false;
    bool m_mayHoldRoundSets = true;
    bool m_mayHoldRelatedSets = true;
};

/// The sets that liveness keeps for a function, all sharing the program's set owner.
struct SFunctionSummaries
{
    explicit SFunctionSummaries(CSparseBitSet& owner)
        : entryLive(&owner), afterCallLive(&owner), roundEntry{CSparseBitSet(&owner), CSparseBitSet(&owner)}, kill(&owner),
          localWrites(&owner), localExtraWrites(&owner), localReads(&owner), localExtraReads(&owner), transitiveWrites(&owner),
          transitiveExtraWrites(&owner), transitiveReads(&owner), transitiveExtraReads(&owner)
    {
    }

    /// What is live on entry, accumulated over the runs of one solve.
    CSparseBitSet entryLive;
    /// What is live right after any call to the function.
    CSparseBitSet afterCallLive;
    /// The entry live sets of the first two rounds of the call-graph mode: all live at the end, and nothing live at the end.
    CSparseBitSet roundEntry[2];
    /// What the function writes on every path from its entry to its exit.
    CSparseBitSet kill;
    CSparseBitSet localWrites;
    CSparseBitSet localExtraWrites;
    CSparseBitSet localReads;
    CSparseBitSet localExtraReads;
    /// The local sets closed over everything the function calls.
    CSparseBitSet transitiveWrites;
    CSparseBitSet transitiveExtraWrites;
    CSparseBitSet transitiveReads;
    CSparseBitSet transitiveExtraReads;
    bool areSummariesBuilt = false;
};

class CFunctionRecord : public CRefCounted
{
public:
    /// `function` is null for a program without IL functions, which then is the main program.
    CFunctionRecord(CAnalysisProgram& program, CShaderFunction* function)
        : m_program(program), m_function(function), m_summaries(program.SetOwner())
    {
    }
    ~CFunctionRecord() override;

    CAnalysisProgram& Program() const { return m_program; }
    CShaderFunction* GetShaderFunction() const { return m_function; }
    /// The IL function's id; 0 without one.
    uint32_t GetId() const { return m_function ? m_function->GetId() : 0; }
    bool IsMainFunction() const { return !m_function || m_function->GetKind() == FUNCTION_KIND::MAIN; }
    /// Reached through an interface.
    bool IsFunctionBody() const { return m_function && m_function->GetKind() == FUNCTION_KIND::BODY; }
    /// The function's descriptor names a call region.
    bool IsRegionFunction() const { return m_isRegionFunction; }
    void SetRegionFunction(bool isOn) { m_isRegionFunction = isOn; }

    CFlowGraph* GetFlowGraph() const { return m_graph.Get(); }
    void SetFlowGraph(CRefPtr<CFlowGraph> graph);
    /// The sum of the instruction counts of its blocks.
    uint32_t CountInstructions() const;

    SFunctionSummaries& Summaries() { return m_summaries; }
    /// The blocks that follow the calls of this function, for the call-graph mode of liveness.
    CLinkedList<CBasicBlock*>& ReturnSites() { return m_returnSites; }

private:
    CAnalysisProgram& m_program;
    CShaderFunction* m_function;
    CRefPtr<CFlowGraph> m_graph;
    CLinkedList<CBasicBlock*> m_returnSites;
    SFunctionSummaries m_summaries;
    bool m_isRegionFunction = false;
};

/// The flow graphs of a program's functions, the last function's first, passing over the functions that have no record or no
/// graph: `for (CFlowGraph& graph : CFlowGraphsBackward(program.FunctionRecords()))`.
class CFlowGraphsBackward
{
public:
    explicit CFlowGraphsBackward(const CArray<CRefPtr<CFunctionRecord>>& functions) : m_functions(functions) {}

    class CIterator
    {
    public:
        /// Stands at the last graph of the first `count` functions.
        CIterator(const CArray<CRefPtr<CFunctionRecord>>& functions, uint32_t count) : m_functions(&functions), m_count(count)
        {
            SkipFunctionsWithoutGraph();
        }
        CFlowGraph& operator*() const { return *(*m_functions)[m_count - 1]->GetFlowGraph(); }
        CIterator& operator++()
        {
            --m_count;
            SkipFunctionsWithoutGraph();
            return *this;
        }
        bool operator!=(const CIterator& other) const { return m_count != other.m_count; }

    private:
        void SkipFunctionsWithoutGraph()
        {
            while (m_count > 0 && (!(*m_functions)[m_count - 1] || !(*m_functions)[m_count - 1]->GetFlowGraph()))
                --m_count;
        }

        const CArray<CRefPtr<CFunctionRecord>>* m_functions;
        uint32_t m_count;
    };

    CIterator begin() const { return CIterator(m_functions, m_functions.Size()); }
    CIterator end() const { return CIterator(m_functions, 0); }

private:
    const CArray<CRefPtr<CFunctionRecord>>& m_functions;
};

} // namespace TARN
