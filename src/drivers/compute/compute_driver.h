// The compute compile driver. It starts from the narrowest SIMD width whose threads can hold a whole thread group, may
// try a wider one first, and falls back from SIMD32 to SIMD16 to SIMD8 when the wider code does not fit. Each attempt
// compiles into a buffer of its own; only the kept one is finished and lands in the kernel buffer. The thread payload
// (header, cross-thread values, per-thread local ids) is laid out while an attempt is register-allocated.
#pragma once

#include "compiler/shader/shader_kernel_program.h"
#include "drivers/stage_drivers.h"
#include "native/kernel/native_kernel.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/optimizer.h"
#include "regalloc/simd_maps/simd_compute_register_map.h"

#include <array>

namespace TARN
{

class CComputeShader;
class CComputeShaderTranslator;
struct SComputeShaderData;

/// Why a wide attempt asks for the next narrower width.
enum class SIMD_FALLBACK_REASON : uint32_t
{
    NONE = 0,
    OUT_OF_MEMORY = 1,
    TOO_MANY_INSTRUCTIONS = 2,
    TOO_MUCH_PRIVATE_MEMORY = 3,
    EXCLUDED_BY_FEATURE = 4,
    GROUP_TOO_SMALL = 5,
    SPILLED = 6,
    REGISTER_PRESSURE = 7,
    RETRY_REQUESTED = 8,
};

/// Each count minus one; the driver keeps it for the compile entry.
struct SDispatchShape
{
    uint32_t first = 0;
    uint32_t second = 0;
    uint32_t third = 0;

    bool operator==(const SDispatchShape&) const = default;
};

/// The one width that the attempts start at.
struct SSimdAttempts
{
    bool try8 = false;
    bool try16 = false;
    bool try32 = false;

    bool operator==(const SSimdAttempts&) const = default;
};

/// The LoomA form; each generation's class overrides what changed.
class CComputeShaderCompileDriver : public CComputeStageDriver
{
public:
    CComputeShaderCompileDriver(const CTarget& target, CComputeShader& shader, const SComputeDispatchRecord& dispatch);
    ~CComputeShaderCompileDriver() override;

    ErrorCode Initialize() override;
    CNativeKernel* GetNativeKernel() const override { return m_nativeKernel.Get(); }
    ErrorCode AssignPayloadRegisters(CRegisterMap& map, uint32_t& value) override;

    uint32_t GetBindingTableIndexA(uint32_t index) const override { return GetInstrumentationBindingIndex(false, index); }
    uint32_t GetBindingTableIndexB(uint32_t index) const override { return GetInstrumentationBindingIndex(true, index); }
    uint32_t GetBindingTableIndexC() const;
    uint32_t CountBindingTableEntries() const override;
    void ComputeBindingTableInfo() override { ComputeCappedBindingTableInfo(); }

    /// The lanes of a thread group; 0 when that is known only at dispatch.
    uint32_t GetThreadGroupSize() const;
    bool SpansSeveralThreadsAtWidth(uint32_t width) const;
    /// The hardware threads that one group may take.
    virtual uint32_t GetThreadCapacity() const;
    uint32_t GetStartSimdWidth() const { return m_startSimdWidth; }
    /// The width of the attempt in hand, and after the compile the width kept.
    uint32_t GetSimdWidth() const { return m_simdWidth; }
    const SDispatchShape& GetDispatchShape() const { return m_dispatchShape; }

    /// Registers of the payload that each thread has for itself.
    virtual uint32_t GetPerThreadPayloadRegisterCount() const;
    uint32_t GetLocalIdRegisterCount() const;
    /// Registers of the declared constants that the payload carries.
    uint32_t GetConstantRegisterCount();

    // The steps of the width choice; public so that their rules can be checked by themselves.

    /// Moves the start width, and may give the dispatch shape of a narrow split.
    virtual void AdjustStartSimdWidth(SDispatchShape& shape);
    SSimdAttempts SelectSimdAttempts(uint32_t groupSize, uint32_t wideLimit);
    /// The checks that end a wide attempt before it compiles; NONE to compile.
    SIMD_FALLBACK_REASON CheckSimd32() const;
    SIMD_FALLBACK_REASON CheckSimd16() const;
    void SetStartSimdWidth(uint32_t width) { m_startSimdWidth = width; }

    /// What a wide attempt came to.
    struct SWideAttemptOutcome
    {
        ErrorCode status = ErrorCode::Ok();
        /// The stage layer could not translate the shader at this width.
        bool isRefused = false;
        bool spills = false;
        /// The optimizer reported that the code does not fit.
        bool isUnderPressure = false;
        /// It asked for a run that it was not given.
        bool retryRequested = false;
    };
    /// Whether SIMD32 or SIMD16 keeps its attempt: the status of the compile, and a reason other than NONE when the next
    /// narrower width is to be tried. A forced attempt falls back for nothing.
    static ErrorCode JudgeWideAttempt(uint32_t width, bool isForced, const SWideAttemptOutcome& outcome,
                                      SIMD_FALLBACK_REASON& reason);

protected:
    /// The cross-thread part and the per-thread part, in the generation's order.
    virtual ErrorCode BuildPayload(CSimdRegisterMapCompute& map);
    virtual ErrorCode BuildCrossThreadPayload(CSimdRegisterMapCompute& map);
    ErrorCode BuildPerThreadPayload(CSimdRegisterMapCompute& map);
    /// Whether the per-thread part may come first and a spare register is reserved for OpenCL; from LoomC on.
    virtual bool PutsLocalIdsFirst() { return false; }
    /// Payload bytes of one thread group, where the generation's payload order depends on it; 0 before LoomC.
    virtual uint32_t GetThreadGroupPayloadSize() { return 0; }

    /// Adds an optional entry of one register, counted in the payload flags.
    ErrorCode AddCountedEntry(CRegisterMap& map, PAYLOAD_USAGE usage, uint32_t index = 0);
    /// Forgets the counts of a cross-thread part laid out before.
    void ResetCrossThreadPayload();
    /// Opens a slot register when fewer than `slots` slots are left in the last one, and takes them.
    ErrorCode TakeMemorySlots(CRegisterMap& map, PAYLOAD_USAGE usage, uint32_t slots);
    ErrorCode AddSharedMemorySlots(CRegisterMap& map);
    /// What every generation's cross-thread part ends with: the shared memory slots, the group count of an OpenGL shader
    /// that reads it, and the declared constant pairs, with `withPooledConstants` also the map's pooled ones.
    ErrorCode AddCrossThreadTail(CSimdRegisterMapCompute& map, bool withPooledConstants);
    ErrorCode ReserveAndCheckClientConstantPayload(CRegisterMap& map);

    CComputeShader& Shader() const;
    const SComputeShaderData& Data() const;
    bool IsOpenCL() const;

    /// The memory slot counter of the cross-thread part: free 32-bit slots in the last slot register opened.
    uint32_t m_memorySlotsLeft = 0;
    uint32_t m_memorySlotRegisters = 0;
    bool m_localIdsFirst = false;

private:
    ErrorCode CompileWithSimdChoice();
    /// SIMD32 or SIMD16: forced when it is the start width. A reason other than NONE asks for the next narrower width.
    ErrorCode TryCompileWide(uint32_t width, SIMD_FALLBACK_REASON& reason);
    ErrorCode CompileSimd8();
    /// One attempt: a fresh buffer, the compile, the kernel's reset. `retryRequested` tells whether the optimizer asked for a
    /// run that it was not given.
    ErrorCode CompileAttempt(PROGRAM_PART part, PIPELINE_MODE mode, uint32_t instanceWidth, uint32_t instances, uint32_t rows,
                             bool& retryRequested);
    ErrorCode CompileAtWidth(PIPELINE_MODE mode, uint32_t instanceWidth, uint32_t instances, uint32_t rows, bool& retryRequested);
    /// The stage layer, and the optimizer that translates the program through it.
    ErrorCode Translate(uint32_t instanceWidth, bool keepsBarrierRegister, CSimdRegisterMapCompute& map,
                        CRefPtr<CComputeShaderTranslator>& translator, CRefPtr<COptimizer>& optimizer);
    ErrorCode FinishKeptAttempt();
    ErrorCode FinishKernel();
    void FillResults();

    CShaderKernelProgram m_program;
    CRefPtr<CNativeKernel> m_nativeKernel;
    COwnedPtr<CChunkBuffer> m_attemptKernelBuffer;
    uint32_t m_optimizerResult = 0;
    uint32_t m_spillRegisterCount = 0;
    uint32_t m_simdWidth = 0;
    uint32_t m_startSimdWidth = 0;
    uint32_t m_barrierRegister = 0;
    SDispatchShape m_dispatchShape;
    bool m_registerPressureFlag = false;
    bool m_translatorFlag = false;
    bool m_optimizerResultFlag = false;
    bool m_isTranslationRefused = false;
    uint32_t m_threadIdLayout = static_cast<uint32_t>(THREAD_WALK_ORDER::UNDECIDED);

protected:
    SComputeDispatchRecord m_clientRecord;
};

class CComputeShaderCompileDriverLoomB : public CComputeShaderCompileDriver
{
public:
    using CComputeShaderCompileDriver::CComputeShaderCompileDriver;

    uint32_t GetPerThreadPayloadRegisterCount() const override;
    void AdjustStartSimdWidth(SDispatchShape& shape) override;
};

class CComputeShaderCompileDriverLoomC : public CComputeShaderCompileDriverLoomB
{
public:
    using CComputeShaderCompileDriverLoomB::CComputeShaderCompileDriverLoomB;

    /// Payload bytes of one thread group.
    uint32_t GetThreadGroupPayloadSize() override;

protected:
    ErrorCode BuildPayload(CSimdRegisterMapCompute& map) override;
    ErrorCode BuildCrossThreadPayload(CSimdRegisterMapCompute& map) override;
    bool PutsLocalIdsFirst() override;
};

class CComputeShaderCompileDriverLoomD final : public CComputeShaderCompileDriverLoomC
{
public:
    using CComputeShaderCompileDriverLoomC::CComputeShaderCompileDriverLoomC;

    uint32_t GetThreadCapacity() const override;
    void AdjustStartSimdWidth(SDispatchShape& shape) override;
    bool GetClientThreadLimitFlag() const { return m_clientRecord.limitsThreads != 0; }
    uint32_t GetThreadBudget() const;
};

} // namespace TARN
