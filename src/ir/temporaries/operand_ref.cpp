#include "ir/temporaries/operand_ref.h"

#include <tarn/shader_tokens.h>

namespace TARN
{

COperandRef COperandRef::InitWithSwizzleByte(CTemporary& target, uint32_t mask)
{
    COperandRef reference;
    reference.temporary = &target;
    reference.predicate = target.GetPredicate();
    reference.selector = target.GetSelector();
    reference.channels = static_cast<uint8_t>(mask);
    return reference;
}

void COperandRef::PrepareRead(uint32_t channel) const
{
    if (temporary)
        temporary->PrepareComponentRead(ComponentOf(channel));
}

void COperandRef::PrepareCurrentRead() const
{
    if (temporary)
        PrepareRead(temporary->GetCurrentComponent());
}

void COperandRef::PreparePairRead(uint32_t channel) const
{
    PrepareRead(channel);
    PrepareRead(channel + 1);
}

void COperandRef::PrepareCurrentPairRead() const
{
    if (!temporary)
        return;
    PrepareRead(temporary->GetPairComponent(0));
    PrepareRead(temporary->GetPairComponent(1));
}

void COperandRef::BeginWrite(uint32_t component, bool usesAlternateSet) const
{
    if (!temporary)
        return;
    temporary->SetUsesAlternateSet(usesAlternateSet);
    temporary->BeginComponentWrite(temporary->GetInstanceIndex(), component);
    temporary->PrepareComponentRead(component);
}

SOperandRecord::SOperandRecord(CTemporary* source, uint8_t swizzle)
{
    temporary = source;
    selector = source ? source->GetSelector() : OPERAND_SELECTOR::FULL;
    channels = swizzle;
    value = UINT32_MAX;
}

SOperandRecord SOperandRecord::InitImmediate(OPERAND_SELECTOR size, float number)
{
    return InitImmediateBits(std::bit_cast<uint32_t>(number), size);
}

SOperandRecord SOperandRecord::InitImmediateBits(uint32_t bits, OPERAND_SELECTOR size)
{
    SOperandRecord record;
    record.selector = size;
    record.value = bits;
    return record;
}

void SOperandRecord::SetModifiersFromToken(const SShaderSourceRegisterToken& token)
{
    selector = static_cast<OPERAND_SELECTOR>(token.precision);
    isNegated = token.negate;
    isAbsolute = token.absolute;
}

SOperandRecord InitOperandRecordReplicated(CTemporary* source, uint32_t component)
{
    return SOperandRecord(source, SShaderSwizzle::Replicate(g_cChannels[component % g_cChannelCount]).value);
}

SOperandRecord InitOperandRecord(CTemporary* source, uint32_t element)
{
    SOperandRecord record(source);
    record.element = element;
    record.hasElement = true;
    return record;
}

SOperandRecord InitOperandRecordNegated(CTemporary* source, bool isNegated)
{
    SOperandRecord record(source);
    record.isNegated = isNegated;
    return record;
}

SOperandRecord InitOperandRecordAbsolute(CTemporary* source, bool isAbsolute)
{
    SOperandRecord record(source);
    record.isAbsolute = isAbsolute;
    return record;
}

SOperandRecord InitOperandRecordModifiers(CTemporary* source, const SShaderSourceRegisterToken& token)
{
    SOperandRecord record = InitOperandRecordNegated(source, token.negate);
    record.isAbsolute = token.absolute;
    return record;
}

} // namespace TARN
