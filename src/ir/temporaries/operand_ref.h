// A temporary or an immediate, with what an IR operand needs besides the register. These are values, copied freely.
#pragma once

#include "ir/temporaries/temporary.h"

namespace TARN
{

struct SShaderSourceRegisterToken;

/// A destination; also the common part of a source.
class COperandRef
{
public:
    COperandRef() = default;
    /// All components of the temporary.
    COperandRef(CTemporary& target)
        : COperandRef(InitWithSwizzleByte(target, target.GetComponentCount() == 1 ? 0x1 : g_cAllChannels))
    {
    }
    /// One channel, or the channels of a write mask.
    static COperandRef InitWithSwizzle(CTemporary& target, uint32_t channel)
    {
        return InitWithSwizzleByte(target, 1u << channel);
    }
    static COperandRef InitWithSwizzleByte(CTemporary& target, uint32_t mask);

    bool IsScalar() const { return temporary && temporary->GetComponentCount() == 1; }
    bool HasNoRegisters() const { return !temporary || temporary->HasNoRegisters(); }
    bool HasSharedRegisters() const { return temporary && temporary->GetBinding() == TEMPORARY_BINDING::SHARED; }
    bool HasOwnRegisters() const { return temporary && temporary->HasOwnRegisters(); }
    bool IsImmediate() const { return !temporary || temporary->IsImmediate(); }
    /// Whether results are cut to the size of the selector.
    bool GetOperandFlag() const { return temporary && temporary->IsNarrowed(); }

    /// The component that the swizzle names for a channel.
    uint32_t ComponentOf(uint32_t channel) const { return channel < g_cChannelCount ? channels >> (2 * channel) & 3 : 0; }
    uint32_t GetImmediateComponent(uint32_t channel) const
    {
        return temporary ? temporary->GetImmediate(ComponentOf(channel)) : value;
    }
    uint32_t GetCurrentImmediateValue() const
    {
        return temporary ? GetImmediateComponent(temporary->GetCurrentComponent()) : value;
    }

    // These need a temporary, and answer for the scope's instance and half.

    uint32_t GetSourceRegister(uint32_t channel) const { return temporary->GetComponentRegister(ComponentOf(channel)); }
    uint32_t GetCurrentSourceRegister() const { return GetSourceRegister(temporary->GetCurrentComponent()); }
    uint32_t GetPairSourceRegister() const { return GetSourceRegister(temporary->GetPairComponent(0)); }
    uint32_t GetPairDestinationRegister() const { return temporary->GetComponentRegister(temporary->GetPairComponent(0)); }
    /// The register of the component that `channel` names, in instance `instance`.
    uint32_t GetInstanceRegister(uint32_t instance, uint32_t channel = 0) const
    {
        return temporary->GetRegister(instance, 0, ComponentOf(channel));
    }

    // These do nothing without one.

    void PrepareRead(uint32_t channel) const;
    void PrepareCurrentRead() const;
    /// The channel and the one after it.
    void PreparePairRead(uint32_t channel) const;
    void PrepareCurrentPairRead() const;
    /// Chooses the temporary's ordinary or alternate registers and readies a component for writing.
    void BeginPrimaryWrite(uint32_t component) const { BeginWrite(component, false); }
    void BeginAlternateWrite(uint32_t component) const { BeginWrite(component, true); }

    CTemporary* temporary = nullptr; ///< null for an immediate
    CTemporary* predicate = nullptr; ///< of a destination
    uint32_t value = 0;              ///< of an immediate
    OPERAND_SELECTOR selector = OPERAND_SELECTOR::FULL;
    uint8_t channels = g_cIdentitySwizzle; ///< write mask or swizzle
    bool saturates = false;

private:
    void BeginWrite(uint32_t component, bool usesAlternateSet) const;
};

/// A source.
struct SOperandRecord : COperandRef
{
    SOperandRecord() = default;
    /// The temporary as it is; null gives an immediate.
    explicit SOperandRecord(CTemporary* source, uint8_t swizzle = g_cIdentitySwizzle);
    SOperandRecord(CTemporary& source) : SOperandRecord(&source) {}

    static SOperandRecord InitImmediate(OPERAND_SELECTOR size, float number);
    static SOperandRecord InitImmediateBits(uint32_t bits, OPERAND_SELECTOR size = OPERAND_SELECTOR::FULL);

    /// Takes the selector and the modifiers of an IL source.
    void SetModifiersFromToken(const SShaderSourceRegisterToken& token);

    /// Whether the source is the one element GetRegisterFile() of its register.
    bool HasRegisterFile() const { return hasElement || (temporary && temporary->HasFixedRegisterFile()); }
    uint32_t GetRegisterFile() const
    {
        return temporary && temporary->HasFixedRegisterFile() ? temporary->GetRegisterFile() : element;
    }

    /// Whether the source is negated or takes its absolute value.
    bool HasModifiers() const { return isNegated || isAbsolute; }

    uint32_t element = 0;
    bool hasElement = false;
    bool isNegated = false;
    bool isAbsolute = false;
};

inline SOperandRecord InitOperandRecordIdentity(CTemporary* source)
{
    return SOperandRecord(source);
}

inline SOperandRecord InitOperandRecordSwizzled(CTemporary* source, uint8_t swizzle)
{
    return SOperandRecord(source, swizzle);
}

/// One component in every channel.
SOperandRecord InitOperandRecordReplicated(CTemporary* source, uint32_t component);
/// One element in every lane.
SOperandRecord InitOperandRecord(CTemporary* source, uint32_t element);
SOperandRecord InitOperandRecordNegated(CTemporary* source, bool isNegated);
SOperandRecord InitOperandRecordAbsolute(CTemporary* source, bool isAbsolute);
/// With the modifiers of an IL source.
SOperandRecord InitOperandRecordModifiers(CTemporary* source, const SShaderSourceRegisterToken& token);

} // namespace TARN
