// Subroutine calls and returns, and the branches into and out of the bodies of interface functions.
//
//     INIT_CALL_STACK           = stack register
//     CALL                      = label, save slot, return-address register
//     RETURN, RETURN_ROUTINE    = save slot, return-address register
//     CALL_INTERFACE(_ALT)      = distance, interface, call site
//     RETURN_BODY    [distance] = label
//
// The save slot is the dword of the return-address register that takes the address. With g_cOnCallStack the register's first
// word is a stack pointer instead: a byte address in the register file, with return addresses pushed upwards.
#pragma once

#include "ir/instruction.h"

namespace TARN
{

class CLowering;

inline constexpr uint32_t g_cOnCallStack = 0xFFFFFFFF;

class CIRCallInstruction : public CIRInstruction
{
public:
    /// `registerCount` is that of the distance of an interface call.
    virtual ErrorCode Initialize(uint32_t registerCount) = 0;

    /// The function that is called or that starts here.
    uint32_t GetCallSiteKey() const { return m_callSiteKey; }
    /// Which of the callee's call sites a CALL is: the source of the callee's entry phis that it fills.
    uint32_t GetCallSite() const { return m_callSite; }
    void SetCallSite(uint32_t site) { m_callSite = site; }

    bool IsCallKind() const override { return true; }

protected:
    CIRCallInstruction(CObjectPool& pool, IR_OPCODE opcode, uint32_t width, uint32_t callSiteKey)
        : CIRInstruction(pool, IR_KIND::CALL, width, opcode), m_callSiteKey(callSiteKey)
    {
    }

private:
    uint32_t m_callSiteKey;
    uint32_t m_callSite = 0;
};

/// Subroutines.
class CIRCallInstructionCommon : public CIRCallInstruction
{
public:
    ErrorCode Initialize(uint32_t registerCount) override;
    ErrorCode EmitNative(CNativeKernel& kernel) const override;

    bool HasSideEffects() const override { return true; }
    bool IsSubroutineCall() const override { return Opcode() == IR_OPCODE::CALL; }
    bool IsSubroutineEntry() const override { return Opcode() == IR_OPCODE::SUBROUTINE_ENTRY; }

protected:
    using CIRCallInstruction::CIRCallInstruction;

    /// The last of them is the return-address or stack register.
    ErrorCode AllocateSources(uint32_t count);

private:
    ErrorCode EmitStackInit(const CLowering& lower) const;
    ErrorCode EmitCall(const CLowering& lower) const;
    ErrorCode EmitReturn(const CLowering& lower) const;
};

/// Adds interface functions.
class CIRCallInstructionBranching final : public CIRCallInstructionCommon
{
public:
    CIRCallInstructionBranching(CObjectPool& pool, IR_OPCODE opcode, uint32_t width, uint32_t callSiteKey)
        : CIRCallInstructionCommon(pool, opcode, width, callSiteKey)
    {
    }
    ErrorCode Initialize(uint32_t registerCount) override;
    CIRInstructionRef Clone() const override { return CloneOf(*this); }

    /// The IR instructions between a RETURN_BODY and its label.
    uint32_t GetSpan() const { return m_span; }
    void SetSpan(uint32_t span) { m_span = span; }

    ErrorCode EmitNative(CNativeKernel& kernel) const override;
    /// Drops the distance register of a RETURN_BODY that can reach its label with an immediate.
    ErrorCode PropagateKnownValues(CIRInstructionRef& replacement, const SFoldContext& context) override;

    bool IsFunctionTableCall() const override
    {
        // The two forms of a call through an interface table, which differ only in their encoding.
        return IsAnyOf(Opcode(), IR_OPCODE::CALL_INTERFACE, IR_OPCODE::CALL_INTERFACE_ALT);
    }
    bool IsCallSiteRecord() const override { return Opcode() == IR_OPCODE::LABEL_BODY; }
    bool IsDedicatedDestination(uint32_t destination) const override { return destination == 0 && HasDistanceRegister(); }
    ErrorCode SetBranchTargets(std::span<const uint32_t> functionIds) override;
    ErrorCode GetBranchTargets(std::span<const uint32_t>& functionIds) const override;

private:
    bool HasDistanceRegister() const { return Opcode() == IR_OPCODE::RETURN_BODY && GetDestinationCount() != 0; }
    ErrorCode EmitDivergentBranch(const CLowering& lower) const;
    ErrorCode EmitConvergingBranch(const CLowering& lower) const;

    std::span<const uint32_t> m_branchTargets;
    uint32_t m_span = 0;
};

ErrorCode CreateCallInstruction(CRefPtr<CIRCallInstructionBranching>& made, CObjectPool& pool, IR_OPCODE opcode,
                                const PLATFORM_STR& platform, uint32_t width, uint32_t registerCount, uint32_t callSiteKey);

} // namespace TARN
