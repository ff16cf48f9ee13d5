#include "ir/kinds/sampler/sampler_instruction.h"

#include "compiler/target/workarounds.h"
#include "ir/known_constants.h"
#include "ir/opcode_table.h"

#include <algorithm>
#include <bit>

namespace TARN
{

using enum IR_OPCODE;

CIRSamplerInstruction::CIRSamplerInstruction(CObjectPool& pool, const SHardwareWorkarounds& workarounds,
                                             const SSamplerRequest& request)
    : CIRMessageInstruction(pool, IR_KIND::SAMPLER, request.width, request.opcode), m_workarounds(&workarounds),
      m_request(request)
{
}

// ---- Set-up

void CIRSamplerInstruction::SetForm(const SSamplerForm* form)
{
    const uint32_t coordinates = m_request.coordinateCount;
    m_layout = form ? LayOutSamplerParameters(*form, coordinates, m_request.isArray, HasLodParameter()) : SSamplerLayout{};
    m_form = form && coordinates >= form->minCoordinates && coordinates <= form->maxCoordinates ? form : nullptr;
}

void CIRSamplerInstruction::SetOpaqueLayout(uint32_t sourceCount, uint32_t slotCount)
{
    m_layout = {.sourceCount = sourceCount, .slotCount = slotCount};
}

ErrorCode CIRSamplerInstruction::InitMessageOperands(uint32_t registerCount, uint32_t channels, uint32_t scratchRegisters)
{
    m_hadHeaderAtInit = m_hasHeader;
    TARN_TRY(
        AllocateOperands({.sources = GetHeaderSourceIndex() + m_hasHeader, .destinations = 2u + (scratchRegisters != 0)}, 1));
    for (SIROperand& parameter : Sources().first(m_layout.sourceCount))
        parameter.SetRegisterCount(registerCount);

    const bool hasStatus = ReturnsStatusRegister();
    const uint32_t dataRegisters = (hasStatus && ReturnsStatusOnly() ? 1 : channels) * registerCount;
    if (hasStatus)
        SetStatusRegisterIndex(dataRegisters);
    Destination(0).SetRegisterCount(dataRegisters + hasStatus);

    SetMessageLength(GetPayloadCapacity(registerCount));
    Destination(PAYLOAD).SetRegisterCount(MessageLength());
    if (scratchRegisters != 0)
        LastDestination().SetRegisterCount(scratchRegisters);
    return ErrorCode::Ok();
}

void CIRSamplerInstruction::SetResource(uint32_t index, uint32_t rangeIndex)
{
    m_resourceIndex = index;
    m_resourceRangeIndex = rangeIndex;
}

void CIRSamplerInstruction::SetResourceKind(IL_REGISTER_TYPE kind)
{
    if (IsAnyOf(kind, IL_REGISTER_TYPE::RESOURCE, IL_REGISTER_TYPE::RASTERIZER, IL_REGISTER_TYPE::UAV,
                IL_REGISTER_TYPE::SHARED_MEMORY))
        m_resourceKind = kind;
}

void CIRSamplerInstruction::SetSampler(uint32_t samplerRegister, uint32_t index)
{
    m_samplerRegister = samplerRegister;
    m_samplerIndex = index;
}

// ---- Parameters

std::optional<uint32_t> CIRSamplerInstruction::FindParameterSource(SAMPLER_PARAMETER parameter) const
{
    const auto source = static_cast<uint32_t>(std::ranges::find(m_layout.sources, parameter) - m_layout.sources.begin());
    if (parameter == SAMPLER_PARAMETER::NONE || source >= std::min(m_layout.sourceCount, g_cMaxSamplerParameters))
        return {};
    return source;
}

SParameterModifiers CIRSamplerInstruction::GetModifiers(SAMPLER_PARAMETER parameter) const
{
    return parameter == SAMPLER_PARAMETER::REFERENCE ? m_referenceModifiers : m_coordinateModifiers;
}

uint32_t CIRSamplerInstruction::GetLodSourceIndex() const
{
    // The sampler functions whose last source is a level.
    const bool hasLevel = IsAnyOf(Opcode(), LOAD_TEXEL, SAMPLE_LOD, SAMPLE_CMP_LOD, LOAD_TYPED_VIA_SAMPLER);
    return hasLevel ? m_layout.sourceCount - 1 : 0;
}

uint32_t CIRSamplerInstruction::GetLastPayloadIndex(uint32_t count) const
{
    uint32_t last = count - 1;
    for (uint32_t slot = 0; slot < g_cMaxSamplerParameters && m_layout.payload[slot] != SAMPLER_PARAMETER::NONE; ++slot)
    {
        const std::optional<uint32_t> source = FindParameterSource(m_layout.payload[slot]);
        if (source && !(Source(*source).IsImmediate() && Source(*source).Immediate() == 0))
            last = slot;
    }
    // These forms of the comparing samples send at least two parameters.
    const bool needsTwo = IsAnyOf(Opcode(), SAMPLE_CMP_ALT, SAMPLE_CMP_BIAS_ALT, SAMPLE_CMP_LOD_ALT);
    return last == 0 && needsTwo ? 1 : last;
}

uint32_t CIRSamplerInstruction::GetSentSlotCount() const
{
    const bool ignoresLod =
        m_form && m_form->Has(SSamplerForm::FLOAT_MOVES) && m_form->Has(SSamplerForm::OPTIONAL_LOD) && HasLodParameter();
    const auto listed = std::ranges::find(m_layout.payload, SAMPLER_PARAMETER::NONE) - m_layout.payload.begin();
    return std::min(GetLastPayloadIndex(GetHeaderSourceIndex() - ignoresLod) + 1, static_cast<uint32_t>(listed));
}

uint32_t CIRSamplerInstruction::GetParameterLength() const
{
    return GetSentSlotCount() * GetRegistersPerSlot();
}

uint32_t CIRSamplerInstruction::GetMessageWidth() const
{
    return m_form && m_form->Has(SSamplerForm::ALWAYS_SIMD8) ? 8 : Width();
}

bool CIRSamplerInstruction::HasHalfPayload() const
{
    if (!m_form)
        return false;
    return m_form->Has(SSamplerForm::FLOAT_MOVES) ? Source(0).IsPacked()
                                                  : Destination(PAYLOAD).Selector() == OPERAND_SELECTOR::BITS16;
}

uint32_t CIRSamplerInstruction::GetRegistersPerSlot() const
{
    return HasHalfPayload() || GetMessageWidth() <= 8 ? 1 : 2;
}

// ---- Header and response

bool CIRSamplerInstruction::NeedsMessageHeader() const
{
    if (m_workarounds->Has(WORKAROUND::INDIRECT_READ_FOLLOW_UP) && m_request.shaderStage == SHADER_TYPE::COMPUTE)
        return true;
    return m_request.offsets != STexelOffsets{} || HasPartialChannelMask(m_channelMask) ||
           HasOpcodeTrait(Opcode(), SIROpcodeRow::SAMPLE_COUNT_QUERY) || HasGatherComponent() || GetNoResponse() || m_forceHeader;
}

SSamplerControl CIRSamplerInstruction::GetHeaderControl() const
{
    return {.offsets = m_request.offsets,
            .disabledChannels = ~GetChannelMask(),
            .gatherChannel = HasGatherComponent() ? GetGatherComponent() : 0};
}

uint32_t CIRSamplerInstruction::WithoutDisabledChannels(uint32_t length) const
{
    const auto disabled = static_cast<uint32_t>(std::popcount(~GetChannelMask() & g_cAllChannels));
    return length - std::min(length, disabled * (Destination(0).IsPacked() ? 1 : GetMessageWidth() / 8));
}

bool CIRSamplerInstruction::IsTrimExcluded() const
{
    return IsExtendedSamplerOpcode() || GetNoResponse() || Opcode() == RESOURCE_SIZE_UNIFORM;
}

// ---- For the optimizer

ErrorCode CIRSamplerInstruction::PropagateKnownValues(CIRInstructionRef& replacement, const SFoldContext& context)
{
    replacement.Reset();
    if (GetTiedSourceCount() != 0)
        return ErrorCode::Ok();

    const IR_TYPE type = m_form && !m_form->Has(SSamplerForm::INTEGER) ? IR_TYPE::F32 : IR_TYPE::I32;
    for (uint32_t index = std::min(GetHeaderSourceIndex(), g_cMaxSamplerParameters); index-- != 0;)
    {
        if (Source(index).IsImmediate())
            continue;
        const SParameterModifiers modifiers =
            index < m_layout.sourceCount ? GetModifiers(m_layout.sources[index]) : SParameterModifiers{};
        if (const auto known = GetConstantSourceValue(index, type, modifiers.isAbsolute, modifiers.isNegated, context.constants))
            ReplaceSourceWithImmediate(index, known->value, &context.chains);
    }
    return ErrorCode::Ok();
}

bool CIRSamplerInstruction::IsPlainInstructionFor(bool allowsFlagDestination) const
{
    return CIRInstruction::IsPlainInstructionFor(allowsFlagDestination) &&
           (m_channelMask == g_cAllChannels || (!Destination(0).IsPacked() && Width() != 8));
}

bool CIRSamplerInstruction::HasSameAttributes(const CIRInstruction& instruction) const
{
    const auto& other = static_cast<const CIRSamplerInstruction&>(instruction);
    const bool isGather = HasOpcodeTrait(Opcode(), SIROpcodeRow::GATHER);
    if (isGather && GetHeaderControl().gatherChannel != other.GetHeaderControl().gatherChannel)
        return false;
    // A view and a resource of the same number are different bindings.
    return m_resourceKind == other.m_resourceKind && m_useAlternateResource == other.m_useAlternateResource &&
           m_resourceIndex == other.m_resourceIndex && m_resourceRangeIndex == other.m_resourceRangeIndex &&
           m_resourceVersion == other.m_resourceVersion && m_samplerRegister == other.m_samplerRegister &&
           m_samplerIndex == other.m_samplerIndex && m_coordinateModifiers == other.m_coordinateModifiers &&
           m_referenceModifiers == other.m_referenceModifiers && m_request.offsets == other.m_request.offsets &&
           m_channelMask == other.m_channelMask && GetRegistersPerChannel() == other.GetRegistersPerChannel();
}

bool CIRSamplerInstruction::IsWidenable() const
{
    return !HasOpcodeTrait(Opcode(), SIROpcodeRow::GRADIENT_SAMPLE) && Opcode() != SAMPLE_EXTRA_RESPONSE;
}

bool CIRSamplerInstruction::UsesImplicitDerivatives() const
{
    return HasOpcodeTrait(Opcode(), SIROpcodeRow::IMPLICIT_DERIVATIVES);
}

// ---- For register allocation

bool CIRSamplerInstruction::IsDedicatedDestination(uint32_t destination) const
{
    return destination >= PAYLOAD || Opcode() == SAMPLER_FLUSH;
}

LANE_GROUP CIRSamplerInstruction::GetExecutionGroupCode(uint32_t destination, uint32_t part) const
{
    const SIROperand& operand = Destination(destination);
    const uint32_t header = IsDedicatedDestination(destination) && m_hasHeader;
    if (IsNoMask() || part < header || (ReturnsStatusRegister() && part + 1 == operand.RegisterCount()))
        return LANE_GROUP::ALL;
    return LanesOfMessageRegister(Width(), ChannelGroup(), operand.IsPacked(), part - header);
}

std::optional<SSourceRegister> CIRSamplerInstruction::FindTiedSource(uint32_t destination, uint32_t offset) const
{
    if (destination != PAYLOAD || offset < m_hasHeader)
        return {};
    const uint32_t unit = GetRegistersPerSlot();
    const uint32_t slot = (offset - m_hasHeader) / unit;
    const SAMPLER_PARAMETER parameter = slot < g_cMaxSamplerParameters ? m_layout.payload[slot] : SAMPLER_PARAMETER::NONE;
    const std::optional<uint32_t> index = FindParameterSource(parameter);
    if (!index)
        return {};

    // Only a move that changes nothing may be left out.
    const SIROperand& source = Source(*index);
    if (source.IsImmediate() || source.IsScalar() || GetModifiers(parameter).Any() ||
        (HasHalfPayload() ? !source.IsPacked() : source.HasSelector()))
        return {};
    return SSourceRegister{*index, (offset - m_hasHeader) % unit};
}

uint32_t CIRSamplerInstruction::GetPayloadPartRegister(uint32_t part) const
{
    const bool exists = part <= 1 && PAYLOAD + part < GetDestinationCount() && (part == 0 || LastDestination().IsPresent());
    return exists ? Destination(PAYLOAD + part).Register() : g_cNoPayloadRegister;
}

uint32_t CIRSamplerInstruction::GetPayloadBaseRegister() const
{
    return PAYLOAD < GetDestinationCount() ? Destination(PAYLOAD).Register() : 0;
}

} // namespace TARN
