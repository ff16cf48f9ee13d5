// The IR program of one compile while it is optimized. A stage compile driver creates it with its translator and register
// map, which translates every shader function into IR and builds its flow graph; then runs the pipeline (Run) once, or a
// second time to continue at another SIMD width; then lowers the program into a kernel (EmitNative) and releases it.
//
// Every IR object of the compile comes from the optimizer's pool, so releasing the optimizer frees the whole program. It is
// also where passes meet: each pass takes the chains, the translator and the register map from here, and reports whether it
// changed the program in the pass-control flag of the program features.
#pragma once

#include "compiler/target/options.h"
#include "optimizer/analysis/flow_graph/function_record.h"
#include "optimizer/pipeline_steps.h"
#include "optimizer/simd8_snapshot.h"
#include "optimizer/translator_services.h"
#include "regalloc/register_map.h"
#include "support/containers/hash_map.h"
#include "support/pools/object_pool.h"

#include <tarn/platform.h>

namespace TARN
{

class CDefUseChains;
class CNativeKernel;
class CShader;

/// Each set switch turns one option off for a run, in this order. The result hands back the same seven reports, so that a
/// driver can retry without the passes that raised the register demand.
struct SPassDisableSwitches
{
    bool sinking = false;            ///< SINK_INSTRUCTIONS
    bool loopHoisting = false;       ///< HOIST_LOOP_INVARIANTS
    bool samplerHoisting = false;    ///< HOIST_SAMPLER_MESSAGES
    bool splitClustering = false;    ///< CLUSTER_SAMPLER_SPLITS
    bool pressureScheduling = false; ///< SCHEDULE_FOR_PRESSURE
    bool divergentUniforms = false;  ///< CLASSIFY_DIVERGENT_UNIFORMS
    bool privateMemory = false;      ///< PROMOTE_PRIVATE_MEMORY

    bool IsAnySet() const
    {
        return sinking || loopHoisting || samplerHoisting || splitClustering || pressureScheduling || divergentUniforms ||
               privateMemory;
    }
    /// Whether this asks to switch off a pass that `current` keeps.
    bool AddsTo(const SPassDisableSwitches& current) const
    {
        return (sinking && !current.sinking) || (loopHoisting && !current.loopHoisting) ||
               (samplerHoisting && !current.samplerHoisting) || (splitClustering && !current.splitClustering) ||
               (pressureScheduling && !current.pressureScheduling) || (divergentUniforms && !current.divergentUniforms) ||
               (privateMemory && !current.privateMemory);
    }
    /// The passes that either switches off.
    SPassDisableSwitches JoinedWith(const SPassDisableSwitches& other) const
    {
        return {.sinking = sinking || other.sinking,
                .loopHoisting = loopHoisting || other.loopHoisting,
                .samplerHoisting = samplerHoisting || other.samplerHoisting,
                .splitClustering = splitClustering || other.splitClustering,
                .pressureScheduling = pressureScheduling || other.pressureScheduling,
                .divergentUniforms = divergentUniforms || other.divergentUniforms,
                .privateMemory = privateMemory || other.privateMemory};
    }
};

/// What the pipeline tells its driver. The driver zeroes it before the run.
struct SOptimizerResult
{
    /// The final register demand exceeds the budget, or private memory promotion made the program too large.
    bool isOverBudget = false;
    /// Not worth keeping at this width; only when the driver asked for the verdict.
    bool givesUp = false;

    // The seven reports, in the order of the disable switches.
    bool sinkingRaisedDemand = false;
    bool hoistingRaisedDemand = false;
    bool samplerHoistReported = false;
    bool splitClusteringReported = false;
    bool headroomRaisedDemand = false;
    bool uniformValuesReported = false;
    bool privateMemoryReported = false;

    uint32_t registersUsed = 0;   ///< from the allocator
    uint32_t secondLimitUsed = 0; ///< from the allocator
    uint32_t registerDemand = 0;  ///< the last demand measured
    uint8_t peepholeOutputs[2] = {};
    uint8_t privateMemoryOutput = 0;
    uint8_t targetExpansionOutput = 0;

    /// The switches that the reports ask for, each for the pass that raised the demand.
    SPassDisableSwitches RequestedSwitches() const
    {
        return {.sinking = sinkingRaisedDemand,
                .loopHoisting = hoistingRaisedDemand,
                .samplerHoisting = samplerHoistReported,
                .splitClustering = splitClusteringReported,
                .pressureScheduling = headroomRaisedDemand,
                .divergentUniforms = uniformValuesReported,
                .privateMemory = privateMemoryReported};
    }
    bool HasAnyReport() const
    {
        return sinkingRaisedDemand || hoistingRaisedDemand || samplerHoistReported || splitClusteringReported ||
               headroomRaisedDemand || uniformValuesReported || privateMemoryReported;
    }
    void ClearReports()
    {
        isOverBudget = false;
        sinkingRaisedDemand = hoistingRaisedDemand = samplerHoistReported = splitClusteringReported = false;
        headroomRaisedDemand = uniformValuesReported = privateMemoryReported = false;
    }
};

/// How the driver wants a run to end when the program is over the budget.
enum class PIPELINE_MODE : uint32_t
{
    STOP_OVER_BUDGET = 0, ///< no allocation; the driver retries narrower
    GIVE_UP_VERDICT = 1,  ///< as 2, and decide whether the width is worth keeping
    ALLOCATE_ANYWAY = 2,
};

/// What the driver hands to a run besides its mode and switches.
struct SPipelineArguments
{
    PIPELINE_MODE mode = PIPELINE_MODE::STOP_OVER_BUDGET;
    SPassDisableSwitches switches = {};
    /// The allocation parameters of the driver; its second word is the register budget.
    const uint32_t* allocationParameters = nullptr;
    uint32_t budget = 0;
    uint32_t allocatorParameter = 0;
    SHADER_TYPE stage = SHADER_TYPE::VERTEX;
    /// 8, 16 or 32; 0 from the drivers of the vec4 stages.
    uint32_t simdWidth = 0;
    /// The pixel driver's colour-write masks, one 4-bit mask a render target, to which the output-mask step adds the
    /// channels that the program writes; empty for the other stages.
    std::span<uint32_t> outputMasks = {};
};

/// What happened at a step whose gate opened.
enum class STEP_OUTCOME : uint8_t
{
    RAN,
    FAILED,
};

struct SStepRecord
{
    PIPELINE_STEP step;
    STEP_OUTCOME outcome;
};

/// The steps of a run whose gates opened, in order.
struct SPipelineReport
{
    CArray<SStepRecord> steps;
};

/// Told before each step runs, so that a test can look at the program where it stands there.
class CPipelineWatcher
{
public:
    virtual void WatchStep(PIPELINE_STEP step) = 0;

protected:
    ~CPipelineWatcher() = default;
};

class COptimizer;

/// Sees every run of the pipeline on the calling thread, the drivers' own included, for checks outside the compiler: before
/// each step, once the run has ended, with its result and status, and once its program is lowered. It changes nothing.
class CPipelineObserver
{
public:
    virtual void SeeStep(const COptimizer& optimizer, const SPipelineArguments& arguments, PIPELINE_STEP step) = 0;
    virtual void SeeRunEnd(const COptimizer& optimizer, const SPipelineArguments& arguments, const SOptimizerResult& result,
                           const ErrorCode& status) = 0;
    /// Once the program has been lowered into `kernel`: its words from byte `firstByte` to the end of the code.
    virtual void SeeLowering(const COptimizer& optimizer, const CNativeKernel& kernel, uint32_t firstByte)
    {
        (void)optimizer, (void)kernel, (void)firstByte;
    }

protected:
    ~CPipelineObserver() = default;
};

/// For the runs of the calling thread; null for none.
void SetPipelineObserver(CPipelineObserver* observer);
/// The observer of the calling thread's runs, or null.
CPipelineObserver* GetPipelineObserver();

class COptimizer final : public CRefCounted, public CAnalysisProgram
{
public:
    /// Translates the program. `shader` may be null for a program without shader object, which the translator gives as one
    /// block; the options are then the optimizer's own.
    [[nodiscard]] static ErrorCode Create(CShader* shader, CTranslatorServices& translator, const PLATFORM_STR& platform,
                                          CRegisterMap& registerMap, CRefPtr<COptimizer>& optimizer);
    ~COptimizer() override;

    /// The pipeline, ending with register allocation. With a report, every step whose gate opened is listed.
    [[nodiscard]] ErrorCode Run(const SPipelineArguments& arguments, SOptimizerResult& result, SPipelineReport* report = nullptr);
    /// Lowers every function into the kernel.
    [[nodiscard]] ErrorCode EmitNative(CNativeKernel& kernel);

    // ---- What passes take

    CObjectPool& Pool() { return m_pool; }
    const PLATFORM_STR& Platform() const { return m_platform; }
    const SHardwareWorkarounds& Workarounds() const { return m_translator->GetWorkarounds(); }
    CDefUseChains& Chains() const { return *m_chains; }
    CTranslatorServices& Translator() const { return *m_translator; }
    CRegisterMap& RegisterMap() const { return *m_registerMap; }
    CShader* Shader() const { return m_shader; }
    SOptionTable& Options() { return m_options ? *m_options : m_ownOptions; }
    CDeclarationList& Declarations() { return m_declarations; }
    CDeclarationList& SecondDeclarations() { return m_secondDeclarations; }
    CProgramFeatures& Features() { return GetProgramFeatures(); }
    uint32_t GetSimdWidth() const { return m_simdWidth; }

    // ---- Records

    CFunctionRecord* GetFirstFunctionRecord() const { return FunctionRecords().IsEmpty() ? nullptr : FunctionRecords()[0].Get(); }
    CFunctionRecord* FindSubroutineRecord(uint32_t id) const;
    CFunctionRecord* FindFunctionBody(uint32_t number) const override;
    const CArray<CRefPtr<CFunctionRecord>>& ThirdListRecords() const { return m_thirdListRecords; }
    /// One function of one block.
    bool IsSingleBlockProgram() const;
    void ClearSummaryFlags();

    // ---- A continuation at another width (the pixel driver)

    /// Points the optimizer at the new translator and map, which continues numbering where the first run ended.
    void ContinueWith(CTranslatorServices& translator, CRegisterMap& registerMap);
    bool IsContinuation() const { return m_isContinuation; }
    /// Set by the pixel driver before the 8-lane run whose optimizer it keeps: that run takes the snapshot from which the
    /// 16-lane continuation is rebuilt.
    void SetBuildsSimd16FromSimd8() { m_buildsSimd16FromSimd8 = true; }
    bool BuildsSimd16FromSimd8() const { return m_buildsSimd16FromSimd8; }
    uint32_t GetPixelRegisterCount() const { return m_pixelRegisterCount; }
    void SetPixelRegisterCount(uint32_t count) { m_pixelRegisterCount = count; }
    /// Taken by the 8-lane run, rebuilt from by the 16-lane one.
    SSimd8Snapshot& Simd8Snapshot() { return m_simd8Snapshot; }

    // ---- What the pipeline keeps between runs

    bool IsPressureAllocatorAllowed() const { return m_isPressureAllocatorAllowed; }
    void DisallowPressureAllocator() { m_isPressureAllocatorAllowed = false; }
    bool HasRunCallInterference() const { return m_hasRunCallInterference; }
    void MarkCallInterferenceRun() { m_hasRunCallInterference = true; }

    // ---- The compute thread layout

    void MarkDimension(uint32_t dimension);
    bool IsMarkedDimension(uint32_t dimension) const { return dimension < 4 && m_markedDimensions[dimension]; }
    /// 4 while none is marked.
    uint32_t GetLowestMarkedDimension() const { return m_lowestMarkedDimension; }
    uint32_t GetThreadLayoutDimension() const { return m_threadLayoutDimension; }
    void SetThreadLayoutDimension(uint32_t dimension) { m_threadLayoutDimension = dimension; }
    /// The dimensions x and y of the thread id are read swapped.
    bool IsThreadLayoutSwapped() const { return m_isThreadLayoutSwapped; }

    // ---- Steps of the pipeline and queries of the drivers

    /// Chooses the dimension along which the compute threads of a SIMD group lie.
    [[nodiscard]] ErrorCode ChooseThreadLayout();
    /// Notes in the register map which channels of which pixel inputs the program reads.
    [[nodiscard]] ErrorCode RecordPixelInputReads();
    /// Makes the instructions that feed an interface branch run on all lanes.
    [[nodiscard]] ErrorCode PrepareInterfaceBranches();
    [[nodiscard]] ErrorCode MarkSendGroups();
    /// A long compute program that is mostly 64-bit integer arithmetic.
    bool IsMostly64BitInteger() const;
    /// Makes every block lower its 64-bit logic one dword at a time.
    void SetBlockLoweringFlag();
    /// The register of the first barrier's second destination, searched from the last function; `number` stays without.
    uint32_t FindBarrierRegister(uint32_t number) const;

    /// One slot for each function, where sinking, hoisting and scheduling keep what they know of it between their runs.
    CArray<CRefPtr<CRefCounted>>& FunctionObjects() { return m_functionObjects; }

    /// Shows a test the program before each step.
    void SetWatcher(CPipelineWatcher* watcher) { m_watcher = watcher; }
    CPipelineWatcher* GetWatcher() const { return m_watcher; }

    /// Use Create.
    COptimizer(const PLATFORM_STR& platform, CTranslatorServices& translator, CRegisterMap& registerMap);

private:
    [[nodiscard]] ErrorCode Initialize(CShader* shader);
    [[nodiscard]] ErrorCode DeclareReservedRegisters();
    [[nodiscard]] ErrorCode CreateFunctionRecords();
    [[nodiscard]] ErrorCode CreateFunctionRecord(CShaderFunction* function, CRefPtr<CFunctionRecord>& record);
    [[nodiscard]] ErrorCode TranslateRecord(CFunctionRecord& record);

    // Declared first, so that it is destroyed last: every IR object of the compile lives in it.
    CObjectPool m_pool;
    PLATFORM_STR m_platform;
    CTranslatorServices* m_translator;
    CRefPtr<CRegisterMap> m_registerMap;
    CShader* m_shader = nullptr;
    SOptionTable* m_options = nullptr;
    SOptionTable m_ownOptions;
    CRefPtr<CDefUseChains> m_chains;
    CDeclarationList m_declarations;
    CDeclarationList m_secondDeclarations;
    CArray<CRefPtr<CFunctionRecord>> m_thirdListRecords;
    CHashMap<uint32_t, CRefPtr<CFunctionRecord>> m_subroutines;
    CPipelineWatcher* m_watcher = nullptr;
    CArray<CRefPtr<CRefCounted>> m_functionObjects;
    SSimd8Snapshot m_simd8Snapshot;

    uint32_t m_simdWidth = 0;
    uint32_t m_pixelRegisterCount = 0;
    uint32_t m_threadLayoutDimension = 0;
    uint32_t m_lowestMarkedDimension = 4;
    bool m_markedDimensions[4] = {};
    bool m_isThreadLayoutSwapped = false;
    bool m_isContinuation = false;
    bool m_buildsSimd16FromSimd8 = false;
    bool m_isPressureAllocatorAllowed = true;
    bool m_hasRunCallInterference = false;
};

} // namespace TARN
