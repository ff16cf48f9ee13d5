// How a handler's temporaries meet the IL operands: sources are loaded into the source-channel registers and bound, a
// destination is bound to the destination-channel registers, and stored back from them.
#include "il/opcode_properties.h"
#include "translate/simd/simd_translator.h"

#include <tarn/shader_instruction.h>

namespace TARN
{

namespace
{

// Joins a handler's temporaries to the operand-channel registers by sharing, not by copying: a
// load emits code that fills a channel's registers, and the temporary is then pointed at those
// same registers. The methods that emit code work on the instruction and block of the current
// scope and leave failures in its status, which the channel loops test before going on. For a
// destination the order is fixed: a Prepare method records the operand index and predicate in the
// temporary, the handler computes into it, and a Store method reads the index back to find the
// channels to write.
IL_OPERAND_TYPE GetSourceType(const CShaderInstruction& il, uint32_t source)
{
    return GetOpcodeOperandType(il.GetOpcode(), source);
}

} // namespace

// A component that BindSourceChannel can bind needs no load. Another one reads the channel that
// two bits of the swizzle pick, counted from the lowest: with 0xE4, component 2 reads 0xE4 >> 4 &
// 3 = 2. With swizzle 0 they all read x, which is loaded once.
ErrorCode CSimdTranslator::LoadSource(uint32_t source, CTemporary& value, bool copiesWrittenSources, uint8_t flags)
{
    CEmitScope& scope = Scope();
    const CShaderInstruction& il = *scope.GetILInstruction();
    value.SetDataType(GetMoveDataType(GetSourceType(il, source)));
    const SShaderSourceRegisterToken& token = GetSourceToken(il, source);
    // An immediate of one value gives it to every channel.
    const uint32_t swizzle = token.IsImmediate() && token.number == 1 ? 0 : token.swizzle;

    // Each source channel is loaded once; the components that read it share the register of the first one.
    uint32_t firstReader[g_cChannelCount] = {};
    bool isLoaded[g_cChannelCount] = {};
    for (uint32_t component = 0; component < value.GetComponentCount() && scope.IsOk(); ++component)
    {
        if (BindSourceChannel(il, source, component, value, copiesWrittenSources))
            continue;
        const uint32_t channel = swizzle >> 2 * component & 3;
        if (!isLoaded[channel])
        {
            // The load is asked for by component, not by channel, so the value lands in the
            // register of (source, component). With swizzle xxyy, components 0 and 1 share
            // register 0, and components 2 and 3 share register 2; firstReader keeps these
            // numbers.
            scope.SetStatus(LoadSourceChannel(flags, il, source, component, scope.Block()));
            if (!scope.IsOk())
                break;
            isLoaded[channel] = true;
            firstReader[channel] = component;
        }
        for (uint32_t instance = 0; instance < value.GetInstanceCount(); ++instance)
            value.SetFullRegister(instance, component, 0,
                                  m_simdRegisterMap->GetSourceChannelRegister(source, firstReader[channel], instance));
        // Reached only when a component took a channel register, so a value whose components were
        // all bound above keeps the binding it got there.
        value.BindToExistingRegisters(TEMPORARY_BINDING::SHARED);
    }
    value.SetSelector(static_cast<OPERAND_SELECTOR>(token.precision));
    return scope.Status();
}

// The position in the list is the source number: three values take sources 0, 1 and 2. The
// pointers are dereferenced untested, so none may be null, and the first failure ends the loading.
ErrorCode CSimdTranslator::LoadSources(std::initializer_list<CTemporary*> values, bool copiesWrittenSources)
{
    uint32_t source = 0;
    for (CTemporary* value : values)
        TARN_TRY(LoadSource(source++, *value, copiesWrittenSources));
    return ErrorCode::Ok();
}

ErrorCode CSimdTranslator::LoadSourceComponent(uint32_t source, uint32_t channel, CTemporary& value, uint8_t flags)
{
    CEmitScope& scope = Scope();
    const CShaderInstruction& il = *scope.GetILInstruction();
    value.SetDataType(GetMoveDataType(GetSourceType(il, source)));
    if (BindSourceChannel(il, source, channel, value, false))
        return scope.Status();
    scope.SetStatus(LoadSourceChannel(flags, il, source, channel, scope.Block()));
    if (!scope.IsOk())
        return scope.Status();
    value.BindToExistingRegisters(TEMPORARY_BINDING::SHARED);
    // The value's component 0 receives the channel, whichever channel was asked for.
    for (uint32_t instance = 0; instance < value.GetInstanceCount(); ++instance)
        value.SetFullRegister(instance, 0, 0, m_simdRegisterMap->GetSourceChannelRegister(source, channel, instance));
    return scope.Status();
}

// The operand index is recorded before the predicate is looked at, because the Store methods need
// it for unpredicated instructions too. A predicated instruction must come with a temporary for
// its predicate.
ErrorCode CSimdTranslator::BindDestinationPredicate(uint32_t destination, CTemporary& value, CTemporary* predicate)
{
    CEmitScope& scope = Scope();
    const CShaderInstruction& il = *scope.GetILInstruction();
    value.SetOperandIndex(destination);
    if (!il.IsPredicated())
        return scope.Status();
    // The lanes that the predicate disables keep the destination's value.
    scope.UpdateOkBit(predicate == nullptr);
    // Leaves before the dereference below when there is no predicate temporary.
    if (!scope.IsOk())
        return scope.Status();
    scope.SetStatus(LoadPredicate(il, *predicate));
    value.SetPredicate(predicate);
    return scope.Status();
}

// Old contents are loaded for written channels alone, so that lanes which the instruction leaves
// untouched still hold their value when StoreDestination writes the channel back.
ErrorCode CSimdTranslator::PrepareDestination(uint32_t destination, CTemporary& value, CTemporary* predicate, bool keepsOldValue,
                                              uint8_t flags)
{
    CEmitScope& scope = Scope();
    const CShaderInstruction& il = *scope.GetILInstruction();
    const SShaderDestinationRegisterToken& token = GetDestinationToken(il, destination);
    TARN_TRY(BindDestinationPredicate(destination, value, predicate));
    const bool loadsOldValue = keepsOldValue || il.IsPredicated();
    for (uint32_t component = 0; component < value.GetComponentCount() && scope.IsOk(); ++component)
    {
        // A channel that can be bound directly needs neither the load nor a channel register.
        if (TryBindOperandChannel(il, destination, component, value))
            continue;
        if (loadsOldValue && token.Writes(g_cChannels[component]))
            scope.SetStatus(LoadDestinationChannel(flags, il, destination, component, scope.Block()));
        // Components outside the write mask get registers as well, so a handler can compute them
        // without a special case; StoreDestination skips them.
        for (uint32_t instance = 0; instance < value.GetInstanceCount(); ++instance)
            value.SetFullRegister(instance, component, 0,
                                  m_simdRegisterMap->GetDestinationChannelRegister(destination, component, instance));
    }
    // A value with registers of its own, or an immediate, keeps that binding.
    if (!value.HasOwnRegisters() && !value.IsImmediate())
        value.BindToExistingRegisters(TEMPORARY_BINDING::SHARED);
    return scope.Status();
}

// The form for one channel: the register of that channel becomes the value's component 0, and the
// old contents are loaded only under a predicate.
ErrorCode CSimdTranslator::PrepareDestinationChannel(uint32_t destination, uint32_t channel, CTemporary& value,
                                                     CTemporary* predicate, uint8_t flags)
{
    CEmitScope& scope = Scope();
    const CShaderInstruction& il = *scope.GetILInstruction();
    const SShaderDestinationRegisterToken& token = GetDestinationToken(il, destination);
    TARN_TRY(BindDestinationPredicate(destination, value, predicate));
    if (TryBindOperandChannel(il, destination, channel, value))
        return scope.Status();
    // The range test has to come before the index into g_cChannels.
    if (il.IsPredicated() && channel < g_cChannelCount && token.Writes(g_cChannels[channel]))
        scope.SetStatus(LoadDestinationChannel(flags, il, destination, channel, scope.Block()));
    for (uint32_t instance = 0; instance < value.GetInstanceCount(); ++instance)
        value.SetFullRegister(instance, 0, 0, m_simdRegisterMap->GetDestinationChannelRegister(destination, channel, instance));
    if (!value.HasOwnRegisters() && !value.IsImmediate())
        value.BindToExistingRegisters(TEMPORARY_BINDING::SHARED);
    return scope.Status();
}

// Writes the channels that are in the write mask and not yet in the value's stored mask. With
// write mask 7 and stored mask 2, channels 0 and 2 are written and channel 1 is left alone.
ErrorCode CSimdTranslator::StoreDestination(CTemporary& value, uint8_t flags)
{
    CEmitScope& scope = Scope();
    const CShaderInstruction& il = *scope.GetILInstruction();
    const uint32_t destination = value.GetOperandIndex();
    const SShaderDestinationRegisterToken& token = GetDestinationToken(il, destination);
    // Has to run before the first channel write, so that a value built in halves is whole by then.
    value.JoinAllHalves();
    for (uint32_t channel = 0; channel < g_cChannelCount && scope.IsOk(); ++channel)
        if (token.Writes(g_cChannels[channel]) && !(value.GetStoredMask() >> channel & 1))
            scope.SetStatus(WriteDestinationChannel(flags, il, destination, channel, channel, scope.Block()));
    return scope.Status();
}

// A channel that is out of range, outside the write mask or already stored produces no write and
// no error.
ErrorCode CSimdTranslator::StoreDestinationChannel(CTemporary& value, uint32_t channel, uint8_t flags)
{
    CEmitScope& scope = Scope();
    const CShaderInstruction& il = *scope.GetILInstruction();
    const uint32_t destination = value.GetOperandIndex();
    const SShaderDestinationRegisterToken& token = GetDestinationToken(il, destination);
    value.JoinAllHalves();
    if (scope.IsOk() && channel < g_cChannelCount && token.Writes(g_cChannels[channel]) &&
        !(value.GetStoredMask() >> channel & 1))
        scope.SetStatus(WriteDestinationChannel(flags, il, destination, channel, channel, scope.Block()));
    return scope.Status();
}

// Points the value at the registers where an element of one of three files already lies, so no
// code is emitted.
ErrorCode CSimdTranslator::BindPayloadRegisters(CTemporary& value, IL_REGISTER_TYPE file, uint32_t element)
{
    CEmitScope& scope = Scope();
    value.BindToExistingRegisters(TEMPORARY_BINDING::SHARED);
    const bool isElementFile =
        file == IL_REGISTER_TYPE::TEMPORARY || file == IL_REGISTER_TYPE::INPUT || file == IL_REGISTER_TYPE::OUTPUT;
    scope.UpdateOkBit(!isElementFile);
    CSimdRegisterMap& map = *m_simdRegisterMap;
    for (uint32_t instance = 0; instance < value.GetInstanceCount(); ++instance)
        for (uint32_t component = 0; component < value.GetComponentCount(); ++component)
        {
            // Stays 0 for a file outside the three; the scope's status has already recorded that
            // failure.
            uint32_t number = 0;
            if (file == IL_REGISTER_TYPE::TEMPORARY)
                number = map.GetFile1ElementRegister(element, component, instance);
            else if (file == IL_REGISTER_TYPE::INPUT)
                number = map.GetOutputRegister(element, component, instance, 0);
            else if (file == IL_REGISTER_TYPE::OUTPUT)
                number = map.GetThirdTableElementRegister(element, component, instance, 0);
            value.SetFullRegister(instance, component, 0, number);
        }
    return scope.Status();
}

// The predicate and the selector come from the value, not from the token, so the value has to be
// prepared before it is referred to. The write mask travels in the reference's swizzle byte.
COperandRef CSimdTranslator::DestinationOf(const CShaderInstruction& il, uint32_t destination, CTemporary& value)
{
    const SShaderDestinationRegisterToken& token = GetDestinationToken(il, destination);
    COperandRef reference = COperandRef::InitWithSwizzleByte(value, static_cast<uint32_t>(token.writeMask));
    reference.selector = value.GetSelector();
    reference.saturates = token.saturate;
    reference.predicate = value.GetPredicate();
    return reference;
}

// The modifiers are read from the token anew for each reference; the temporary itself doesn't
// carry them.
SOperandRecord CSimdTranslator::SourceOf(const CShaderInstruction& il, uint32_t source, CTemporary& value)
{
    SOperandRecord record(&value);
    record.SetModifiersFromToken(GetSourceToken(il, source));
    return record;
}

} // namespace TARN
