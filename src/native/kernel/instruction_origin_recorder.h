// Remembers, for every machine word of a kernel, the basic block whose IR instruction produced it.
#pragma once

#include "native/kernel/native_kernel.h"

#include <tarn/shader_type.h>

namespace TARN
{

class CInstructionOriginRecorder
{
public:
    static constexpr uint32_t g_cUnknownOrigin = 0xFFFFFFFF;
    /// What lowering records in place of a block for the vec4 data-port writes.
    static constexpr uint32_t g_cDataPortWriteOrigin = 0xFFFFFFFE;

    CInstructionOriginRecorder(const CNativeKernel& kernel, SHADER_TYPE stage) : m_kernel(kernel), m_stage(stage) {}

    // The lowering loop brackets each IR instruction with these two.
    void BeginInstruction() { m_startOffset = m_kernel.GetCodeSize(); }
    ErrorCode RecordInstruction(uint32_t origin);

    /// Reorders the values as the scheduler did the code: word i of the new order was word `oldIndices[i]` before.
    ErrorCode FollowSchedule(std::span<const uint32_t> oldIndices);
    /// Files the current values under `variant`, unless that has some already, and starts afresh.
    ErrorCode CommitVariant(uint32_t variant);
    /// For a hull shader's code, which is put together from its phases: gives variant 0 one value for each word of `code`,
    /// found by looking the word up in the committed code. Equal words take their values in order, each once.
    ErrorCode RematchFinalCode(CChunkBuffer& code);

    /// Copies the values of each of the stage's variants that has any into a block that the receiver frees with FreeMemory.
    ErrorCode CopyOutVariants(std::span<void*, g_cKernelVariantCount> arrays,
                              std::span<uint32_t, g_cKernelVariantCount> byteSizes) const;
    ErrorCode FillOutputRecord(SCompilerOutputCommon& output) const;

    /// One more than the highest committed variant.
    uint32_t GetVariantCount() const { return m_variants.Size(); }
    /// Empty for a variant that was not committed.
    std::span<const uint32_t> GetVariantValues(uint32_t variant) const;
    std::span<const uint32_t> GetCurrentValues() const { return m_currentValues.Span(); }

private:
    struct SVariant
    {
        bool isCommitted = false;
        CWordArray values;
        CArray<SNativeWord> code; ///< Hull shaders only.
    };

    ErrorCode FileVariant(uint32_t variant, CWordArray values);

    const CNativeKernel& m_kernel;
    SHADER_TYPE m_stage;
    uint32_t m_startOffset = 0;
    CWordArray m_currentValues;
    CArray<SVariant> m_variants;
};

/// Empty when out of memory.
COwnedPtr<CInstructionOriginRecorder> CreateInstructionOriginRecorder(const CNativeKernel& kernel, SHADER_TYPE stage);

} // namespace TARN
