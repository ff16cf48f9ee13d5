// The URB reads, writes and atomics of the vec4 path.
#pragma once

#include "ir/kinds/urb/urb_message.h"
#include "ir/lanes/vec4_dispatch.h"

namespace TARN
{

class CMessageLowering;
class CNativeOperand;
struct SUrbAddress;

struct SUrbSettings
{
    uint32_t offset = 0;
    bool perSlotOffsets = false; ///< The header adds an offset for each half.
    bool endsThread = false;     ///< Also drops the response of a read or an atomic.
    bool releasesHandle = false; ///< A read that gives its vertex back, and so is never removed.
    VEC4_DISPATCH dispatch = VEC4_DISPATCH::DUAL_INSTANCE;

    friend constexpr bool operator==(const SUrbSettings&, const SUrbSettings&) = default;
};

/// In single dispatch a one-row access patches a copy of the header, which needs a destination: 0 of a write, 1 of a read.
/// An atomic takes further descriptor bits from source 1.
class CIRUrbInstruction final : public CIRUrbMessageInstruction
{
public:
    static constexpr uint32_t g_cMaxSettableOffset = 255;

    CIRUrbInstruction(CObjectPool& pool, IR_OPCODE opcode, uint32_t width, const SUrbSettings& settings)
        : CIRUrbMessageInstruction(pool, IR_KIND::VEC4_URB, width, opcode), m_settings(settings)
    {
    }
    ErrorCode Initialize(uint32_t sourceCount, uint32_t resultCount);

    const SUrbSettings& Settings() const { return m_settings; }
    /// Ignores an offset that is too large.
    void SetOffset(uint32_t offset) { m_settings.offset = offset <= g_cMaxSettableOffset ? offset : m_settings.offset; }
    void SetDispatch(VEC4_DISPATCH dispatch) { m_settings.dispatch = dispatch; }
    /// A one-row write in single dispatch goes to the second row of its pair.
    void SetUpperHalf(bool isUpper) { m_isUpperHalf = isUpper; }
    void SuppressInterleaving() { m_suppressesInterleaving = true; }
    /// The sources that carry outputs declared invariant, a bit each.
    void MarkInvariantSource(uint32_t source) { m_invariantSources |= source < 32 ? 1u << source : 0; }
    bool IsInvariantSource(uint32_t source) const { return source < 32 && (m_invariantSources >> source & 1) != 0; }

    CIRInstructionRef Clone() const override { return CloneOf(*this); }
    ErrorCode EmitNative(CNativeKernel& kernel) const override;
    bool HasSideEffects() const override { return Opcode() != IR_OPCODE::VEC4_URB_READ || m_settings.releasesHandle; }
    bool EndsThread() const override { return m_settings.endsThread; }
    bool IsPlainInstruction() const override { return false; }
    bool HasSameAttributes(const CIRInstruction& other) const override;
    std::optional<SSourceRegister> FindTiedSource(uint32_t destination, uint32_t offset) const override;
    bool HasMessageHeader() const override { return true; }
    LANE_GROUP GetExecutionGroupCode(uint32_t destination, uint32_t part) const override;

private:
    bool IsDual() const { return m_settings.dispatch != VEC4_DISPATCH::SINGLE; }
    uint32_t HeaderRows() const { return RowsPerNativeRegister(m_settings.dispatch); }
    SUrbAddress Address() const;
    CNativeOperand Response(const CMessageLowering& lower) const;

    ErrorCode EmitHeader(const CMessageLowering& lower) const;
    ErrorCode EmitOneRowHeader(const CMessageLowering& lower, uint32_t copyDestination, bool isUpperHalf) const;
    ErrorCode EmitDualRows(const CMessageLowering& lower) const;
    ErrorCode EmitSingleRows(const CMessageLowering& lower) const;
    ErrorCode EmitUrbWrite(const CMessageLowering& lower) const;
    ErrorCode EmitUrbWriteSingle(const CMessageLowering& lower) const;
    ErrorCode EmitUrbRead(const CMessageLowering& lower) const;
    ErrorCode EmitUrbAtomic(const CMessageLowering& lower, bool returnsValue) const;

    SUrbSettings m_settings;
    bool m_isUpperHalf = false;
    bool m_suppressesInterleaving = false;
    uint32_t m_invariantSources = 0;
};

ErrorCode CreateUrbInstruction(CRefPtr<CIRUrbInstruction>& made, CObjectPool& pool, IR_OPCODE opcode,
                               const PLATFORM_STR& platform, uint32_t width, uint32_t sourceCount, uint32_t resultCount,
                               const SUrbSettings& settings);

} // namespace TARN
