// The sampler instruction of each generation.
#pragma once

#include "ir/kinds/sampler/sampler_instruction.h"

#include <tarn/platform.h>

namespace TARN
{

/// Also serves LoomB.
class CIRSamplerInstructionLoomA : public CIRSamplerInstruction
{
public:
    CIRSamplerInstructionLoomA(CObjectPool& pool, const SHardwareWorkarounds& workarounds, const SSamplerRequest& request)
        : CIRSamplerInstruction(pool, workarounds, request)
    {
    }

    // Separate from the constructor, which could neither return an ErrorCode nor reach the
    // override of a derived class.
    ErrorCode Initialize(uint32_t registerCount) override;
    // Here `*this` has the static type of this class, so each class derived from it overrides
    // Clone again in order to be copied as itself.
    CIRInstructionRef Clone() const override { return CloneOf(*this); }
    bool IsPlainInstruction() const override { return true; }

protected:
    // The hook through which a generation brings in its own table of forms. The result is null for
    // opcodes that have no row, so it needs a check before use.
    virtual const SSamplerForm* FindForm() const { return FindSamplerForm(Opcode()); }
    bool SkipsDisabledChannels(const SHardwareWorkarounds& workarounds) const override;
    uint32_t AdjustResponseLength(const CNativeKernel& kernel, uint32_t length) const override;
    uint32_t GetHeaderOffsetsWord(const CNativeKernel& kernel) const override;
};

/// Adds the filter functions, the flush, and results that go straight to the render target.
class CIRSamplerInstructionLoomC : public CIRSamplerInstructionLoomA
{
public:
    using CIRSamplerInstructionLoomA::CIRSamplerInstructionLoomA;

    ErrorCode Initialize(uint32_t registerCount) override;
    CIRInstructionRef Clone() const override { return CloneOf(*this); }
    ErrorCode EmitNative(CNativeKernel& kernel) const override;

    // Without a response no register shows that the result is used, so the instruction has to
    // declare its effect or it would look dead. The flush is in the same position.
    bool HasSideEffects() const override { return Opcode() == IR_OPCODE::SAMPLER_FLUSH || m_noResponse; }
    // Narrower than HasSideEffects: a sample without a response has an effect, but does not count
    // as ordered.
    bool IsOrdered() const override { return Opcode() == IR_OPCODE::SAMPLER_FLUSH; }
    bool IsPlainInstruction() const override { return Opcode() != IR_OPCODE::SAMPLER_FLUSH; }
    bool HasSameAttributes(const CIRInstruction& other) const override;
    bool IsExtendedSamplerOpcode() const override;
    // Extended opcodes need the header in any case; for the others the rule of the base class
    // still holds.
    bool NeedsMessageHeader() const override { return IsExtendedSamplerOpcode() || CIRSamplerInstruction::NeedsMessageHeader(); }

    void SetFunctionSelection(uint32_t selection) override { m_functionSelection = selection; }
    void SetNoResponse(bool isOn) override { m_noResponse = isOn; }
    bool GetNoResponse() const override { return m_noResponse; }
    // Sets the same flag that EndsThread reports, despite the different name.
    void SetDescriptorHighFlag(bool endsThread) override { m_endsThread = endsThread; }
    bool EndsThread() const override { return m_endsThread; }

protected:
    bool SkipsDisabledChannels(const SHardwareWorkarounds& workarounds) const override;
    uint32_t AdjustResponseLength(const CNativeKernel& kernel, uint32_t length) const override;
    /// GetHeaderControl, with the render target that takes the response.
    SSamplerControl GetForwardingHeaderControl(const CNativeKernel& kernel) const;

private:
    ErrorCode EmitFunctionMessage(const CMessageLowering& lower) const;

    // The defaults describe an ordinary message: function 0, a response, and a thread that goes
    // on. The setters change them after construction, so they are not part of the request.
    uint32_t m_functionSelection = 0;
    bool m_noResponse = false;
    bool m_endsThread = false;
};

/// The ZUL product, whose header always names the disabled channels.
class CIRSamplerInstructionLoomCAlt : public CIRSamplerInstructionLoomC
{
public:
    using CIRSamplerInstructionLoomC::CIRSamplerInstructionLoomC;

    CIRInstructionRef Clone() const override { return CloneOf(*this); }

protected:
    // Apart from Clone, this is the only behavior that differs from LoomC; the rest is inherited.
    uint32_t GetHeaderOffsetsWord(const CNativeKernel& kernel) const override;
};

/// Adds the forms for level zero, the wide multisample loads and the status register.
class CIRSamplerInstructionLoomD : public CIRSamplerInstructionLoomC
{
public:
    using CIRSamplerInstructionLoomC::CIRSamplerInstructionLoomC;

    CIRInstructionRef Clone() const override { return CloneOf(*this); }
    ErrorCode PropagateKnownValues(CIRInstructionRef& replacement, const SFoldContext& context) override;
    bool HasSameAttributes(const CIRInstruction& other) const override;
    bool NeedsMessageHeader() const override;
    bool HasPartialChannelMask(uint32_t mask) const override;

    // Both status flags come from the request and so are known from creation on, whereas the place
    // of the status register arrives later through SetStatusRegisterIndex.
    bool ReturnsStatusRegister() const override { return Request().returnsStatus; }
    bool ReturnsStatusOnly() const override { return Request().returnsStatusOnly; }
    /// The operand group is 1 for the response.
    bool IsStatusRegister(uint32_t group, uint32_t offset) const override
    {
        // With the index at 4, offset 4 of group 1 matches, but offset 4 of another group does
        // not. The answer has a meaning only when ReturnsStatusRegister is true and the index has
        // been set.
        return group == 1 && offset == m_statusRegisterIndex;
    }

protected:
    // Tries the LoomD rows first and falls back on the common ones, so inherited code that calls
    // FindForm gets the LoomD layout without a change.
    const SSamplerForm* FindForm() const override { return FindSamplerFormLoomD(Opcode()); }
    void SetStatusRegisterIndex(uint32_t index) override { m_statusRegisterIndex = index; }
    bool SkipsDisabledChannels(const SHardwareWorkarounds& workarounds) const override;
    uint32_t AdjustResponseLength(const CNativeKernel& kernel, uint32_t length) const override;
    uint32_t GetHeaderOffsetsWord(const CNativeKernel& kernel) const override;

private:
    // Stays 0 until SetStatusRegisterIndex is called; it counts within the response operand, not
    // within the whole register file.
    uint32_t m_statusRegisterIndex = 0;
};

} // namespace TARN
