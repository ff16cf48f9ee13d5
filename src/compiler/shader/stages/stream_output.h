// Where a Direct3D geometry stage writes its vertices into stream-output buffers.
#pragma once

#include "compiler/target/stage_binding_info.h"
#include "il/output_decl.h"
#include "support/containers/array.h"
#include "support/ref_counted.h"

#include <tarn/shader_input_decl.h>

namespace TARN
{

class CTarget;

struct SStreamOutputEntry
{
    uint32_t buffer = 0;
    uint32_t registerNumber = 0; ///< g_cUndeclared for a gap in the buffer
    SHADER_MASK mask = SHADER_MASK::NONE;
    uint32_t stream = 0;
};

class CStreamOutput : public CRefCounted
{
public:
    static constexpr uint32_t g_cBufferCount = 4;

    /// Empty when out of memory or when there are more strides than buffers.
    static CRefPtr<CStreamOutput> Create(const CTarget* target, const SStageBindingInfo& bindingInfo, uint32_t entryCount,
                                         std::span<const uint32_t> strides, uint32_t rasterizedStream);

    /// An entry that names no existing buffer is stored, but fails.
    ErrorCode SetEntry(uint32_t index, const SStreamOutputEntry& entry);
    /// The primitive id may come without a register, as g_cUndeclared.
    void DeclareInput(uint32_t number, SHADER_USAGE usage, SHADER_MASK mask);
    void DeclareOutput(uint32_t number, SHADER_USAGE usage, SHADER_MASK mask);

    const CTarget* GetTarget() const { return m_target; }
    const SStageBindingInfo& GetBindingInfo() const { return m_bindingInfo; }
    std::span<const SStreamOutputEntry> Entries() const { return m_entries.Span(); }
    /// The entries that are no gaps.
    uint32_t GetRegisterEntryCount() const { return m_registerEntryCount; }
    uint32_t GetStrideCount() const { return m_strideCount; }
    uint32_t GetStride(uint32_t buffer) const { return buffer < g_cBufferCount ? m_strides[buffer] : 0; }
    bool IsBufferUsed(uint32_t buffer) const { return buffer < g_cBufferCount && m_isBufferUsed[buffer]; }
    uint32_t GetRasterizedStream() const { return m_rasterizedStream; }
    bool ReadsPrimitiveId() const { return m_readsPrimitiveId; }
    const CShaderInputDecl& GetInputDeclarations() const { return *m_inputs; }
    const CShaderOutputDecl& GetOutputDeclarations() const { return *m_outputs; }

private:
    CStreamOutput(const CTarget* target, const SStageBindingInfo& bindingInfo, uint32_t rasterizedStream)
        : m_target(target), m_bindingInfo(bindingInfo), m_rasterizedStream(rasterizedStream)
    {
    }
    ErrorCode Initialize(uint32_t entryCount, std::span<const uint32_t> strides);

    const CTarget* m_target;
    SStageBindingInfo m_bindingInfo;
    CArray<SStreamOutputEntry> m_entries;
    COwnedPtr<CShaderInputDecl> m_inputs;
    COwnedPtr<CShaderOutputDecl> m_outputs;
    uint32_t m_registerEntryCount = 0;
    uint32_t m_strideCount = 0;
    uint32_t m_strides[g_cBufferCount] = {};
    uint32_t m_rasterizedStream;
    bool m_isBufferUsed[g_cBufferCount] = {};
    bool m_readsPrimitiveId = false;
};

} // namespace TARN
