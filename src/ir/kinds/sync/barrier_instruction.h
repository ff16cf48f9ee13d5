// Thread-group barriers and memory fences.
//
//     SYNC        [response]     = payload                  whatever the setters ask for
//     SYNC_HULL   header         = thread header, thread count
//     SYNC_VOTE   result, header = barrier word, flag       LoomD
#pragma once

#include "ir/message_instruction.h"

namespace TARN
{

class CLowering;
class CNativeOperand;
enum class DATA_PORT : uint8_t;

/// The scope of a fence, from LoomC on. The values are control bits of its descriptor.
enum class FENCE_MODE : uint32_t
{
    NONE = 0,
    SCOPE_A = 16,
    SCOPE_B = 8,
    SCOPE_C = 4,
    SCOPE_D = 2,
};

class CIRBarrierInstructionLoomA : public CIRMessageInstruction
{
public:
    CIRBarrierInstructionLoomA(CObjectPool& pool, IR_OPCODE opcode, uint32_t width)
        : CIRMessageInstruction(pool, IR_KIND::BARRIER, width, opcode)
    {
    }
    virtual ErrorCode Initialize(const SHardwareWorkarounds& workarounds);
    CIRInstructionRef Clone() const override { return CloneOf(*this); }

    /// Wait for the other threads of the group.
    void SetGatewayBarrier(bool isOn) { m_hasGatewayBarrier = isOn; }
    void SetDataCacheFence(bool isOn) { m_hasDataCacheFence = isOn; }
    /// Before LoomC.
    void SetRenderCacheFence(bool isOn) { m_hasRenderCacheFence = isOn; }
    /// Stall until the fences have completed. From LoomC on this starts out set.
    void SetFenceCommit(bool isOn) { m_commitsFence = isOn; }
    bool IsConditionalSend() const { return m_isConditionalSend; }
    /// The first that is set counts.
    void SetFenceMode(bool isScopeA, bool isScopeB, bool isScopeC, bool isScopeD);
    void SetConditionalSend(bool isOn) { m_isConditionalSend = isOn; }
    bool HasGatewayBarrier() const { return m_hasGatewayBarrier; }
    bool HasDataCacheFence() const { return m_hasDataCacheFence; }
    bool HasRenderCacheFence() const { return m_hasRenderCacheFence; }
    bool CommitsFence() const { return m_commitsFence; }
    FENCE_MODE GetFenceMode() const { return m_fenceMode; }

    ErrorCode EmitNative(CNativeKernel& kernel) const override;

    bool HasSideEffects() const override { return true; }
    bool IsOrdered() const override { return true; }
    bool IsDedicatedDestination(uint32_t destination) const override { return Opcode() == IR_OPCODE::SYNC || destination != 0; }
    uint32_t GetPayloadPartRegister(uint32_t part) const override;
    uint32_t GetPayloadBaseRegister() const override { return GetDestinationCount() != 0 ? LastDestination().Register() : 0; }

protected:
    /// The port that the descriptor of a fence is packed for.
    virtual DATA_PORT GetFenceVariant() const;
    /// Lowers SYNC.
    virtual ErrorCode EmitFence(const CLowering& lower) const;

    /// SYNC's operands, with a response of that many native registers or none.
    ErrorCode AllocateSyncOperands(uint32_t responseRegisters);
    /// The fence commits when it has a `response`.
    ErrorCode EmitFenceMessage(const CLowering& lower, DATA_PORT port, const CNativeOperand& response, FENCE_MODE mode) const;
    ErrorCode EmitBarrierMessage(const CLowering& lower) const;

    bool m_hasGatewayBarrier = false;
    bool m_hasDataCacheFence = false;
    bool m_hasRenderCacheFence = false;
    bool m_commitsFence = false;
    bool m_isConditionalSend = false;
    FENCE_MODE m_fenceMode = FENCE_MODE::NONE;

private:
    ErrorCode EmitHeaderBarrier(const CLowering& lower) const;
};

/// One fence serves all caches, and it completes before the barrier is entered.
class CIRBarrierInstructionLoomC : public CIRBarrierInstructionLoomA
{
public:
    CIRBarrierInstructionLoomC(CObjectPool& pool, IR_OPCODE opcode, uint32_t width)
        : CIRBarrierInstructionLoomA(pool, opcode, width)
    {
        m_commitsFence = true;
    }
    ErrorCode Initialize(const SHardwareWorkarounds& workarounds) override;
    CIRInstructionRef Clone() const override { return CloneOf(*this); }

protected:
    ErrorCode EmitFence(const CLowering& lower) const override;

private:
    ErrorCode EmitDataCacheFence(const CLowering& lower) const;
};

class CIRBarrierInstructionLoomD final : public CIRBarrierInstructionLoomC
{
public:
    using CIRBarrierInstructionLoomC::CIRBarrierInstructionLoomC;
    ErrorCode Initialize(const SHardwareWorkarounds& workarounds) override;
    CIRInstructionRef Clone() const override { return CloneOf(*this); }

    ErrorCode EmitNative(CNativeKernel& kernel) const override;

private:
    DATA_PORT GetFenceVariant() const override;
};

ErrorCode CreateBarrierInstruction(CRefPtr<CIRBarrierInstructionLoomA>& made, const SHardwareWorkarounds& workarounds,
                                   CObjectPool& pool, const PLATFORM_STR& platform, IR_OPCODE opcode, uint32_t width);

} // namespace TARN
