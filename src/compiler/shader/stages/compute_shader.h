// The shader object of the compute stage.
#pragma once

#include "compiler/shader/stages/stage_shader.h"

#include <tarn/shader_binding_decl.h>

#include <array>

namespace TARN
{

inline constexpr uint32_t g_cMaxThreadGroupSize = 1024;

struct SComputeShaderData : CRefCounted
{
    // What the instructions do.
    bool synchronizesThreads = false; ///< a SYNC waits for the group
    bool usesSyncVote = false;
    bool usesViewCounters = false;
    bool usesLaneWindow = false;
    bool usesGenericAddresses = false; ///< the address space of some pointer is known only at run time
    bool usesIeeeMath = false;         ///< correctly rounded division or square root
    bool usesLaneShuffles = false;
    bool usesBlockBufferAccess = false;

    bool isGroupSizeDeclared = false;
    bool isGroupSizeVariable = false;
    bool computeFlag = false; ///< the client's; it returns in the output record

    // The declared channels of each system value.
    SHADER_MASK flatThreadIdMask = SHADER_MASK::NONE;
    SHADER_MASK threadIdMask = SHADER_MASK::NONE;
    SHADER_MASK groupIdMask = SHADER_MASK::NONE;
    SHADER_MASK threadIdInGroupMask = SHADER_MASK::NONE;
    SHADER_MASK groupCountMask = SHADER_MASK::NONE;

    std::array<uint32_t, 3> groupSize = {};
    uint32_t requiredSimdWidth = 0; ///< 0 leaves the choice to the driver
    /// OpenCL: the kernel must not run wider than eight lanes.
    bool forbidsWideSimd = false;
    /// OpenCL: how much the client prefers SIMD8, SIMD16 and SIMD32; the driver takes the largest, the wider on a tie.
    std::array<uint32_t, 3> simdPreferences = {};

    COwnedPtr<CShaderResourceDecl> sharedMemory;
    COwnedPtr<CShaderResourceDecl> privateMemory;
    uint32_t sharedMemorySize = 0; ///< in bytes, once validation has laid the blocks out
    uint32_t privateMemorySize = 0;
    COwnedPtr<CShaderDecl> pointerRegisters;
    COwnedPtr<CShaderDecl> auxiliaryRange;
};

class CComputeShader final : public CStageShader<CComputeShader, SHADER_TYPE::COMPUTE>
{
public:
    SComputeShaderData& GetComputeData() { return *m_data; }
    const SComputeShaderData& GetComputeData() const { return *m_data; }
    bool SynchronizesThreads() const override { return m_data->synchronizesThreads; }

    void DeclareInput(uint32_t number, SHADER_USAGE usage, SHADER_MASK mask) override;
    // Only the first declaration of a group size, of either kind, counts.
    void DeclareThreadGroupSize(uint32_t x, uint32_t y, uint32_t z);
    void DeclareVariableThreadGroupSize();
    /// Only the first width other than 0 counts.
    void SetRequiredSimdWidth(uint32_t width);
    void SetComputeFlag(bool flag) { m_data->computeFlag = flag; }
    /// The size of an address in bytes.
    uint32_t GetStageWord() const { return m_addressBytes; }
    void SetStageWord(uint32_t addressBytes) { m_addressBytes = addressBytes; }

    void DeclareTGSMRaw(uint32_t slot, uint32_t byteCount, uint32_t alignment);
    void DeclareTGSMStructuredSlot(uint32_t slot, uint32_t stride, uint32_t count);
    /// Shared memory whose size is given at dispatch.
    void DeclareTGSMVariable(uint32_t slot, uint32_t alignment);
    /// Private memory.
    void DeclareRawMemory(uint32_t slot, uint32_t byteCount, uint32_t alignment);
    void DeclarePointerRegister(uint32_t number) { m_data->pointerRegisters->Declare(number); }
    void DeclareAuxiliaryRange(uint32_t number) { m_data->auxiliaryRange->Declare(number); }

    CShaderResourceDecl* GetStageSharedMemoryDeclarations() const override { return m_data->sharedMemory.Get(); }
    CShaderResourceDecl* GetStageMemoryDeclarations() const override { return m_data->privateMemory.Get(); }
    CShaderDecl* GetStageRegisterDeclarations() const override { return m_data->pointerRegisters.Get(); }
    CShaderDecl* GetAuxiliaryRangeDeclarations() const { return m_data->auxiliaryRange.Get(); }
    bool IsStageRegisterDeclared(uint32_t number) const override { return m_data->pointerRegisters->IsDeclared(number); }

    ErrorCode ValidateProgram() override;
    ErrorCode AnalyzeInstruction(const CShaderInstruction& instruction) override;
    ErrorCode CompressDeclarations() override;

    /// Serves every generation, as they share one record.
    ErrorCode Compile(const SComputeDispatchRecord& dispatch, OPTIMIZER_LEVEL level, const SComputeShaderInputState& state,
                      SCompilerOutputComputeShader_LoomA*& output);
    ErrorCode Compile_LoomC(const SComputeDispatchRecord& dispatch, OPTIMIZER_LEVEL level, const SComputeShaderInputState& state,
                            SCompilerOutputComputeShader_LoomC*& output)
    {
        return Compile(dispatch, level, state, output);
    }
    ErrorCode Compile_LoomD(const SComputeDispatchRecord& dispatch, OPTIMIZER_LEVEL level, const SComputeShaderInputState& state,
                            SCompilerOutputComputeShader_LoomD*& output)
    {
        return Compile(dispatch, level, state, output);
    }

private:
    friend CStageShader;
    using CStageShader::CStageShader;

    ErrorCode Initialize() override;
    ErrorCode FinishValidation() override;
    bool HasValidInputs() const;
    bool HasValidGroupSize() const;

    CRefPtr<SComputeShaderData> m_data;
    uint32_t m_addressBytes = 4;
};

} // namespace TARN
