// Stands for a write of vertex outputs that the driver emits by itself, on LoomA and LoomB. It has no code; its sources, a
// leading register and the outputs, are in use up to its place.
#pragma once

#include "ir/message_instruction.h"

namespace TARN
{

class CIROutputMarkerInstruction final : public CIRMessageInstruction
{
public:
    static constexpr uint32_t g_cMaxOutputs = 14;

    explicit CIROutputMarkerInstruction(CObjectPool& pool)
        : CIRMessageInstruction(pool, IR_KIND::OUTPUT_MARKER, 8, IR_OPCODE::OUTPUT_MARKER)
    {
    }
    ErrorCode Initialize(uint32_t outputCount);
    CIRInstructionRef Clone() const override { return CloneOf(*this); }

    /// Where in the vertex entry the first output goes.
    uint32_t GetUrbOffset() const { return m_urbOffset; }
    void SetUrbOffset(uint32_t offset) { m_urbOffset = offset; }
    void SetEndsThread(bool isLast) { m_isLast = isLast; }

    ErrorCode EmitNative(CNativeKernel&) const override { return TARN_CHECK(Opcode() == IR_OPCODE::OUTPUT_MARKER); }
    /// A source whose four channels hold one constant becomes that immediate.
    ErrorCode PropagateKnownValues(CIRInstructionRef& replacement, const SFoldContext& context) override;

    bool HasSideEffects() const override { return true; }
    bool EndsThread() const override { return m_isLast; }
    bool HasMessageHeader() const override { return Opcode() == IR_OPCODE::OUTPUT_MARKER; }
    uint32_t GetFixedRegisterVersion() const override { return m_version; }
    void SetFixedRegisterVersion(uint32_t version) override { m_version = version; }

private:
    std::optional<SKnownConstant> FindUniformConstant(uint32_t index, const CKnownConstantMap& constants) const;

    bool m_isLast = false;
    uint32_t m_urbOffset = 0;
    uint32_t m_version = 0;
};

ErrorCode CreateOutputMarkerInstruction(CRefPtr<CIROutputMarkerInstruction>& made, CObjectPool& pool,
                                        const PLATFORM_STR& platform, uint32_t outputCount);

} // namespace TARN
