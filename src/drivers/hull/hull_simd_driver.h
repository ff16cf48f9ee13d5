// The hull compile drivers from LoomC on. The compile entry creates a selector, which compiles nothing itself: it tries the
// SIMD-path driver first when the shader suits that path, and falls back to the vec4-path driver when it does not or when
// the SIMD compile fails, and keeps whichever succeeded.
//
// The SIMD-path driver compiles each phase of the hull shader on its own, eight lanes wide, into a code buffer of its own:
// the control-point phase, then each fork and each join phase. It then stitches one kernel from the pieces with glue that
// it encodes itself: guards that let only some of the threads of a patch run a piece, a table that sends each thread to
// its fork or join phase, a barrier between the control-point code and the code that reads its results, and the end of
// the thread.
#pragma once

#include "compiler/shader/shader_kernel_program.h"
#include "drivers/stage_drivers.h"
#include "native/kernel/native_kernel.h"
#include "support/containers/array.h"
#include "support/containers/chunk_buffer.h"

namespace TARN
{

enum class CONDITIONAL_MODIFIER : uint8_t;
class CHullPatchConstantPhase;
class CInstructionTranslator;
struct SHullPhaseGroup;
struct SNativeWord;
class CHullPhase;
class CSimdRegisterMapHull;

class CHullShaderSimdCompileDriver : public CHullStageDriver
{
public:
    /// Threads of one patch that the patch-constant phases may ask for at most.
    static constexpr uint32_t g_cMaxPatchConstantInstances = 16;
    /// Output control points that one thread runs.
    static constexpr uint32_t g_cControlPointsPerThread = 8;

    /// `dispatchMode` is reported to LoomD records; the selectors pass 0.
    CHullShaderSimdCompileDriver(const CTarget& target, CHullShader& shader, const SHullShaderKey& key, uint32_t dispatchMode);
    ~CHullShaderSimdCompileDriver() override;

    /// Compiles every phase and assembles the kernel.
    ErrorCode Initialize() override;
    CNativeKernel* GetNativeKernel() const override { return m_nativeKernel.Get(); }
    /// The payload of the phase being compiled: the control-point layout, or the patch-constant layout of a fork or join
    /// phase.
    ErrorCode AssignPayloadRegisters(CRegisterMap& map, uint32_t& value) override;

    // ---- What the compile entry and the tests read

    uint32_t GetInstanceCount() const { return m_instanceCount; }
    bool IsSingleInstance() const { return m_singleInstance; }
    bool IsInputPayloadLarge() const { return m_largeInputPayload; }
    uint32_t GetPayloadSize() const { return m_payloadSize; }
    uint32_t GetPatchConstantPairCount() const { return m_patchConstantPairCount; }
    uint32_t GetInputControlPointCount() const { return m_inputControlPointCount; }
    uint32_t GetOutputControlPointCount() const { return m_outputControlPointCount; }
    uint32_t GetScratchRegisterCount() const { return m_scratchRegisterCount; }
    uint32_t GetPatchCodeSize() const { return m_patchCodeSize; }
    uint32_t GetDispatchMode() const { return m_dispatchMode; }
    CHullShader& Shader() const;
    /// One thread for each eight output control points.
    virtual uint32_t GetControlPointThreadCount() const;
    /// Registers that a kernel's instrumentation record keeps from the budget of each kind of phase.
    static constexpr uint32_t g_cControlPointReservedRegisters = 5;
    static constexpr uint32_t g_cPatchConstantReservedRegisters = 10;

    /// The registers that the allocator may give a phase: the machine's, less those that an instrumentation record keeps,
    /// and for a patch-constant phase less four more.
    virtual uint32_t GetPhaseRegisterBudget(const CHullPhase& phase, bool isControlPoint) const;

    // ---- Steps of the compile (hull_simd_driver.cpp)

    /// Threads per patch, whether the input control points leave the payload, and the payload's size.
    virtual void ComputePayloadLayout();
    [[nodiscard]] virtual ErrorCode CompilePhases();
    [[nodiscard]] virtual ErrorCode CompileControlPointPhase();
    [[nodiscard]] virtual ErrorCode CompilePatchConstantPhase(CHullPatchConstantPhase& phase);
    /// The payload layouts of the two kinds of phase (hull_simd_payload.cpp).
    [[nodiscard]] virtual ErrorCode BuildControlPointPayloadMap(CSimdRegisterMapHull& map);
    [[nodiscard]] virtual ErrorCode BuildPatchConstantPayloadMap(CSimdRegisterMapHull& map);
    /// Bytes of scratch for each thread, from the largest spill of any phase.
    uint32_t ComputeScratchSize() const;

    // ---- Stitching the kernel (hull_simd_assembly.cpp)

    /// The fork phases' code into one buffer, each behind the jump table entry of its instance; the same for the joins.
    [[nodiscard]] ErrorCode MergeForkPhaseCode();
    [[nodiscard]] ErrorCode MergeJoinPhaseCode();
    /// The section of one kind of phase from the code of each, with the dispatch table when several threads share them.
    [[nodiscard]] ErrorCode MergePhaseCode(const SHullPhaseGroup& group, CArray<COwnedPtr<CChunkBuffer>>& phaseCode,
                                           CChunkBuffer& section);
    /// Control-point code, barrier, patch section and the end of the thread, into the kernel buffer.
    [[nodiscard]] virtual ErrorCode AssembleKernel();
    /// The guard that lets only the threads with patch-constant work into the patch section.
    [[nodiscard]] virtual ErrorCode EmitPatchSectionMask();

    // ---- The glue, in native instructions (hull_simd_glue.cpp). The glue's one temporary is the first register after the
    // payload.

    /// The temporary := the thread's instance within its patch.
    [[nodiscard]] ErrorCode EmitInstanceIndex(CChunkBuffer& buffer);
    /// Threads whose instance is `count` or more jump over the next `blockSize` bytes.
    [[nodiscard]] ErrorCode EmitInstanceGuard(uint32_t count, uint32_t blockSize);
    /// Pair `phase` of `phases` of a dispatch table: a thread whose instance is below `threshold` jumps to the phase's
    /// code, which lies `offset` bytes of code behind the first phase's.
    [[nodiscard]] ErrorCode EmitInstanceDispatch(uint32_t phases, uint32_t phase, uint32_t threshold, uint32_t offset,
                                                 CChunkBuffer& buffer);
    [[nodiscard]] ErrorCode EmitJump(uint32_t distance, CChunkBuffer& buffer);
    /// A thread whose instance compares with `bound` under `condition` jumps `distance` bytes on: the guards and the
    /// dispatch tables.
    [[nodiscard]] ErrorCode EmitInstanceBranch(CONDITIONAL_MODIFIER condition, uint32_t bound, uint32_t distance,
                                               CChunkBuffer& buffer);
    /// Waits until the `threads` threads of the patch have come here.
    [[nodiscard]] ErrorCode EmitInstanceBarrier(uint32_t threads);
    /// The if and the endif around the patch section.
    [[nodiscard]] ErrorCode EncodePatchSectionIf(uint32_t distance, SNativeWord& word);
    [[nodiscard]] ErrorCode EmitPatchSectionEndIf();
    [[nodiscard]] ErrorCode EmitThreadEnd();

protected:
    /// The register map of one attempt, with the sizes of the phase's declarations.
    [[nodiscard]] virtual ErrorCode CreatePhaseMap(CHullPhase& phase, CRefPtr<CSimdRegisterMapHull>& map) const;
    /// The phase's translator over `map`.
    [[nodiscard]] virtual ErrorCode CreatePhaseTranslator(CHullPhase& phase, CSimdRegisterMapHull& map, bool isControlPoint,
                                                          CRefPtr<CInstructionTranslator>& translator);
    /// Runs the optimizer until it asks for nothing new, emits the phase's code into the kernel's current buffer and
    /// finishes it.
    [[nodiscard]] ErrorCode OptimizeAndEmitPhase(CHullPhase& phase, bool isControlPoint);
    /// Both payload layouts, with the codes of the control-point or the patch-constant phase.
    [[nodiscard]] ErrorCode BuildPhasePayloadMap(CSimdRegisterMapHull& map, bool isControlPoint);
    void FillResults();
    /// The control-point phase is 0, the fork phases follow and then the join phases.
    uint32_t GetPhaseIndex(const CHullPhase& phase) const;

    const SHullShaderKey& m_key;
    CShaderKernelProgram m_program;
    CRefPtr<CNativeKernel> m_nativeKernel;
    uint32_t m_scratchRegisterCount = 0;
    uint32_t m_inputControlPointCount = 0;
    uint32_t m_outputControlPointCount = 0;
    CChunkBuffer m_controlPointCode;
    CChunkBuffer m_forkCode;
    CChunkBuffer m_joinCode;
    CArray<COwnedPtr<CChunkBuffer>> m_forkPhaseCode;
    CArray<COwnedPtr<CChunkBuffer>> m_joinPhaseCode;
    uint32_t m_instanceCount = 1;
    bool m_singleInstance = false;
    uint32_t m_payloadSize = 0;
    uint32_t m_patchConstantPairCount = 0;
    uint32_t m_patchCodeSize = 0;
    bool m_largeInputPayload = false;
    uint32_t m_dispatchMode = 0;
    /// Which kind of phase the allocation that asks for a payload belongs to.
    bool m_isCompilingControlPoint = false;
};

/// The LoomC hull selector, which the LoomD selector derives from.
class CHullShaderCompileDriverSelector : public CHullStageDriver
{
public:
    CHullShaderCompileDriverSelector(const CTarget& target, CHullShader& shader);

    /// Nothing to compile here: the selector's own part of a driver.
    ErrorCode Initialize() override { return ErrorCode::Ok(); }
    /// A selector lays out no payload.
    ErrorCode AssignPayloadRegisters(CRegisterMap&, uint32_t&) override
    {
        return TARN_FAIL("a driver selector lays out no payload");
    }
    CHullStageDriver* GetKeptDriver() override;

    /// Tries the SIMD path first where the shader suits it, else, or when that fails, the vec4 path.
    virtual ErrorCode SelectAndCompile(const SHullShaderKey& key);
    /// Not an OpenGL shader, and a control-point phase that the vertex rule admits.
    virtual bool PrefersSimdPath() const;

    CHullStageDriver* GetSimdDriver() const { return m_simdDriver.Get(); }
    CHullStageDriver* GetVec4Driver() const { return m_vec4Driver.Get(); }

protected:
    CHullShader& m_hullShader;
    CRefPtr<CHullStageDriver> m_vec4Driver;
    CRefPtr<CHullStageDriver> m_simdDriver;
};

/// The SIMD inner driver, compiled, with dispatch mode 0.
HullDriverFactory CreateHullShaderSimdCompileDriver;

} // namespace TARN
