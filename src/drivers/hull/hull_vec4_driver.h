// The hull compile driver of the vec4 path: LoomA and LoomB compile every hull shader with it, and the hull selectors of
// LoomC and later fall back to it.
//
// It never translates the hull shader as one program. Each phase is compiled on its own, with its own register map, layer
// and optimizer, into a code buffer of its own; the kernel is then put together from the pieces with glue that the driver
// encodes itself:
//
//     [guard]  control-point code                       threads without a pair of output control points skip it
//     [barrier] mask if                                 the patch section runs in the first half of the thread
//         [guard] [dispatch] fork bodies, end jumps     each thread runs one fork phase
//         [barrier] [guard] [dispatch] join bodies
//     endif
//     [input-handle messages] [record sequence] thread end
//
// The patch section is left out for OpenGL, whose control-point program writes the patch data itself.
#pragma once

#include "compiler/shader/shader_kernel_program.h"
#include "drivers/stage_drivers.h"
#include "native/kernel/stage_kernels.h"
#include "support/containers/slot_array.h"

#include <tarn/stage_keys.h>

namespace TARN
{

enum class CONDITIONAL_MODIFIER : uint8_t;
class CHullControlPointPhase;
class CHullPatchConstantPhase;
class CHullPhase;
class CHullShader;
class CHullShaderVec4Translator;
class CVec4RegisterMapHull;

class CHullShaderVec4CompileDriver final : public CHullStageDriver
{
public:
    /// The end jumps of one kind of phase that a merge can place.
    static constexpr uint32_t g_cMaxMergedPhases = 129;
    /// The fixed registers of the thread's end, which the phases' budget keeps free.
    static constexpr uint32_t g_cThreadEndRegister = 118;

    CHullShaderVec4CompileDriver(const CTarget& target, CHullShader& shader, const SHullShaderKey& key);
    ~CHullShaderVec4CompileDriver() override;

    /// Compiles every phase and assembles the kernel.
    ErrorCode Initialize() override;
    CNativeKernel* GetNativeKernel() const override { return m_nativeKernel.Get(); }
    /// The control-point or the patch-constant payload, by the map's kind.
    ErrorCode AssignPayloadRegisters(CRegisterMap& map, uint32_t& value) override;
    uint32_t GetBindingTableIndexA(uint32_t index) const override { return GetInstrumentationBindingIndex(false, index); }
    uint32_t GetBindingTableIndexB(uint32_t index) const override { return GetInstrumentationBindingIndex(true, index); }

    const SHullShaderKey& GetStateRecord() const { return m_key; }
    uint32_t GetInputControlPointCount() const { return m_inputControlPointCount; }
    uint32_t GetOutputControlPointCount() const { return m_outputControlPointCount; }
    uint32_t GetInstanceCount() const { return m_instanceCount; }
    bool IsLargeInputPayload() const { return m_largeInputPayload; }
    bool IsSingleInstance() const { return m_singleInstance; }
    /// Registers of the largest phase payload; the glue's temporaries follow.
    uint32_t GetPayloadSize() const { return m_payloadSize; }
    uint32_t GetPatchConstantPairCount() const { return m_patchConstantPairCount; }
    uint32_t GetPatchCodeSize() const { return m_patchCodeSize; }
    uint32_t GetScratchRegisterCount() const { return m_scratchRegisterCount; }

    // ---- The layout (hull_vec4_driver.cpp)

    /// Instances, the input payload's form, the dispatch start, the first payload size and the input read.
    void ComputePayloadLayout();
    ErrorCode BuildControlPointPayloadMap(CVec4RegisterMapHull& map);
    ErrorCode BuildPatchConstantPayloadMap(CVec4RegisterMapHull& map);

    // ---- The kernel (hull_vec4_assembly.cpp)

    ErrorCode MergeForkPhaseCode();
    ErrorCode MergeJoinPhaseCode();
    ErrorCode AssembleKernel();
    ErrorCode EmitInstanceIndex(CChunkBuffer& buffer);
    ErrorCode EmitInstanceGuard(uint32_t count, uint32_t size, CChunkBuffer& buffer);
    ErrorCode EmitInstanceDispatch(uint32_t phaseCount, uint32_t phase, uint32_t instanceTotal, uint32_t offset,
                                   CChunkBuffer& buffer);
    ErrorCode EmitJump(uint32_t distance, CChunkBuffer& buffer);
    ErrorCode EmitInstanceBarrier(uint32_t instanceCount, CChunkBuffer& buffer);
    ErrorCode EmitPatchSectionMask(CChunkBuffer& buffer);
    /// The patch-constant section behind an if on the patch-section mask, and its end-if.
    ErrorCode EmitPatchSection(CChunkBuffer& section);
    ErrorCode EmitInputHandleSequence();
    ErrorCode EmitThreadEnd();

private:
    using CPhaseBuffers = CSlotArray<COwnedPtr<CChunkBuffer>>;

    ErrorCode CreatePhaseBuffers(CPhaseBuffers& buffers, uint32_t count);
    ErrorCode CompilePhases();
    ErrorCode CompileControlPointPhase();
    ErrorCode CompilePatchConstantPhase(CHullPatchConstantPhase& phase);
    /// The steps of both phase compiles: map, layer, optimizer and the retries, then lowering into the kernel's buffer.
    ErrorCode CompilePhase(CHullPhase& phase, bool isControlPoint);
    /// The layer of the phase, over `map`.
    ErrorCode CreatePhaseTranslator(CHullPhase& phase, bool isControlPoint, CVec4RegisterMapHull& map,
                                    CRefPtr<CHullShaderVec4Translator>& layer);
    /// The lowering of the optimized phase into the kernel's buffer, its branches, finishing passes and linkage.
    ErrorCode EmitPhase(CHullPhase& phase, bool isControlPoint, CVec4RegisterMapHull& map, COptimizer& optimizer);
    ErrorCode MergePhaseCode(CPhaseBuffers& bodies, bool isFork, CChunkBuffer& merged);
    /// Runs `emit` with the kernel appending to `buffer`.
    template <class Emit>
    ErrorCode AppendGlue(CChunkBuffer& buffer, Emit emit);
    /// A thread whose instance compares with `bound` under `condition`, in a compare of `width` channels, jumps `distance`
    /// bytes on: the guards and the dispatch tables.
    ErrorCode EmitInstanceBranch(uint32_t width, CONDITIONAL_MODIFIER condition, uint32_t bound, uint32_t distance,
                                 CChunkBuffer& buffer);
    /// The constant pairs: one register a pair in the control-point layout, two halves in the patch-constant one.
    ErrorCode AddConstantPairs(CRegisterMap& map, bool isPatchConstant);
    bool IsOpenGL() const;
    bool IsLoomAOrLoomB() const;

    CHullShader& Hull() const;

    SHullShaderKey m_key;
    CShaderKernelProgram m_program;
    CRefPtr<CVec4NativeKernel> m_nativeKernel;
    uint32_t m_inputControlPointCount = 0;
    uint32_t m_outputControlPointCount = 0;
    uint32_t m_scratchRegisterCount = 0;
    COwnedPtr<CChunkBuffer> m_controlPointCode;
    COwnedPtr<CChunkBuffer> m_forkCode;
    COwnedPtr<CChunkBuffer> m_joinCode;
    CPhaseBuffers m_forkPhaseCode;
    CPhaseBuffers m_joinPhaseCode;
    CHullPatchConstantPhase* m_currentPhase = nullptr;
    /// The phase being compiled, under which its instruction origins are recorded: 0 the control points, then the forks
    /// and the joins.
    uint32_t m_phaseNumber = 0;
    uint32_t m_instanceCount = 1;
    bool m_largeInputPayload = false;
    bool m_singleInstance = false;
    uint32_t m_payloadSize = 0;
    uint32_t m_patchConstantPairCount = 0;
    uint32_t m_patchCodeSize = 0;
};

} // namespace TARN
