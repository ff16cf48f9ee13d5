#include "il/instruction_builder.h"

#include "il/opcode_properties.h"
#include "support/status.h"

namespace TARN
{

CILOperand::CILOperand(IL_REGISTER_TYPE type, uint32_t number)
{
    m_source.token.type = type;
    m_source.token.number = number;
}

CILOperand::CILOperand(const SShaderSourceOperand& source) : m_source(source)
{
    // A stored immediate of one value has it in x only.
    if (IsImmediate() && Number() == 1)
    {
        for (uint32_t& value : m_source.immediate)
            value = source.immediate[0];
    }
}

CILOperand::CILOperand(const SShaderDestinationOperand& destination) : m_destination(destination.token)
{
    m_source.token.number = destination.token.number;
    m_source.token.type = destination.token.type;
    m_source.token.hasIndirectRegister = destination.token.hasIndirectRegister;
    m_source.token.hasIndirectOffset = destination.token.hasIndirectOffset;
    m_source.token.precision = destination.token.precision;
    m_source.token.nonUniform = destination.token.nonUniform;
    m_source.indirectRegister = destination.indirectRegister;
    m_source.indirectRegisterOffset = destination.indirectRegisterOffset;
    m_source.indirectOffset = destination.indirectOffset;
}

SShaderDestinationOperand CILOperand::AsDestination() const
{
    SShaderDestinationRegisterToken token = m_destination;
    token.number = m_source.token.number;
    token.type = m_source.token.type;
    token.hasIndirectRegister = m_source.token.hasIndirectRegister;
    token.hasIndirectOffset = m_source.token.hasIndirectOffset;
    token.precision = m_source.token.precision;
    token.nonUniform = m_source.token.nonUniform;
    return {token, m_source.indirectRegister, m_source.indirectRegisterOffset, m_source.indirectOffset};
}

CILOperand CILOperand::Channel(SHADER_CHANNEL channel) const
{
    return Swizzled(SShaderSwizzle::Replicate(channel)).Masked(ChannelMask(channel));
}

CILOperand CILOperand::Swizzled(SShaderSwizzle swizzle) const
{
    if (!IsImmediate())
        return WithSwizzle(m_source.token.Swizzle().Then(swizzle));

    CILOperand changed = *this;
    for (SHADER_CHANNEL channel : g_cChannels)
        changed.m_source.immediate[ChannelIndex(channel)] = m_source.immediate[ChannelIndex(swizzle.Select(channel))];
    return changed;
}

CILOperand CILOperand::Masked(SHADER_MASK mask) const
{
    CILOperand changed = *this;
    changed.m_destination.writeMask = mask;
    return changed;
}

CILOperand CILOperand::Saturated(bool saturate) const
{
    CILOperand changed = *this;
    changed.m_destination.saturate = saturate;
    return changed;
}

CILOperand CILOperand::WithSwizzle(SShaderSwizzle swizzle) const
{
    CILOperand changed = *this;
    changed.m_source.token.SetSwizzle(swizzle);
    return changed;
}

CILOperand CILOperand::Negated(bool negate) const
{
    CILOperand changed = *this;
    changed.m_source.token.negate ^= negate;
    return changed;
}

CILOperand CILOperand::Absolute() const
{
    CILOperand changed = *this;
    changed.m_source.token.absolute = true;
    changed.m_source.token.negate = false;
    return changed;
}

CILOperand CILOperand::WithoutModifiers() const
{
    CILOperand changed = *this;
    changed.m_source.token.absolute = false;
    changed.m_source.token.negate = false;
    return changed;
}

CILOperand CILOperand::WithNumber(uint32_t number) const
{
    CILOperand changed = *this;
    changed.m_source.token.number = number;
    return changed;
}

CILOperand CILOperand::WithType(IL_REGISTER_TYPE type) const
{
    CILOperand changed = *this;
    changed.m_source.token.type = type;
    return changed;
}

CILOperand CILOperand::WithPrecision(IL_PRECISION precision) const
{
    CILOperand changed = *this;
    changed.m_source.token.precision = precision;
    return changed;
}

CILOperand CILOperand::NonUniform(bool nonUniform) const
{
    CILOperand changed = *this;
    changed.m_source.token.nonUniform = nonUniform;
    return changed;
}

CILOperand CILOperand::Offset(int32_t offset) const
{
    CILOperand changed = *this;
    changed.m_source.token.hasIndirectOffset = true;
    changed.m_source.indirectOffset = offset;
    return changed;
}

CILOperand CILOperand::Indexed(const CILOperand& index) const
{
    CILOperand changed = *this;
    changed.m_source.token.hasIndirectRegister = true;
    changed.m_source.indirectRegister = index.m_source.token;
    changed.m_source.indirectRegisterOffset = index.m_source.indirectOffset;
    return changed;
}

CILOperand CILOperand::AccessOffset(int32_t offset) const
{
    CILOperand changed = *this;
    changed.m_source.token.hasAccessOffset = true;
    changed.m_source.accessOffset = offset;
    return changed;
}

CILOperand CILOperand::AccessIndexed(const CILOperand& index) const
{
    CILOperand changed = *this;
    changed.m_source.token.hasAccessRegister = true;
    changed.m_source.accessRegister = index.m_source.token;
    changed.m_source.accessRegisterOffset = index.m_source.indirectOffset;
    return changed;
}

CILOperation::CILOperation(const CShaderInstruction& instruction)
    : m_header(instruction.GetHeader()), m_predicate(instruction.GetPredicateRegister()), m_label(instruction.GetLabel()),
      m_stream(instruction.GetAddressableStreamOutNo()), m_resourceType(instruction.GetResourceType()),
      m_singlePass(instruction.GetIsSinglePassLoop()), m_profileIndex(instruction.GetProfileInstructionIndex()),
      m_ilIndex(instruction.GetILInstructionIndex())
{
    if (instruction.GetSourceRegister(0).hasAddressOffsets)
        *this = AddressOffset(instruction.GetSourceAddressOffsetU(), instruction.GetSourceAddressOffsetV(),
                              instruction.GetSourceAddressOffsetW());
}

CILOperation CILOperation::WithOpcode(IL_OPCODE opcode) const
{
    CILOperation changed = *this;
    changed.m_header.opcode = opcode;
    return changed;
}

CILOperation CILOperation::Compare(IL_COMPARISON comparison) const
{
    CILOperation changed = *this;
    changed.m_header.comparison = comparison;
    return changed;
}

CILOperation CILOperation::Test(IL_ZERO_TEST test) const
{
    CILOperation changed = *this;
    changed.m_header.zeroTest = test;
    return changed;
}

CILOperation CILOperation::Precise(bool precise) const
{
    CILOperation changed = *this;
    changed.m_header.precise = precise;
    return changed;
}

CILOperation CILOperation::PartialPrecision(bool partial) const
{
    CILOperation changed = *this;
    changed.m_header.partialPrecision = partial;
    return changed;
}

CILOperation CILOperation::Control(uint32_t control) const
{
    CILOperation changed = *this;
    changed.m_header.control = control;
    return changed;
}

CILOperation CILOperation::WithMappingStatus(bool returnsStatus) const
{
    CILOperation changed = *this;
    changed.m_header.returnsMappingStatus = returnsStatus;
    return changed;
}

CILOperation CILOperation::Predicated(const CILOperand& predicate) const
{
    CILOperation changed = *this;
    changed.m_header.predicated = true;
    changed.m_predicate = predicate.AsSource().token;
    return changed;
}

CILOperation CILOperation::Unpredicated() const
{
    CILOperation changed = *this;
    changed.m_header.predicated = false;
    return changed;
}

CILOperation CILOperation::Label(uint32_t label) const
{
    CILOperation changed = *this;
    changed.m_label = label;
    return changed;
}

CILOperation CILOperation::Stream(uint32_t stream) const
{
    CILOperation changed = *this;
    changed.m_stream = stream;
    return changed;
}

CILOperation CILOperation::ResourceType(SHADER_RESOURCE_TYPE type) const
{
    CILOperation changed = *this;
    changed.m_header.hasResourceType = true;
    changed.m_resourceType = type;
    return changed;
}

CILOperation CILOperation::AddressOffset(int32_t u, int32_t v, int32_t w) const
{
    CILOperation changed = *this;
    changed.m_addressOffsets[0] = u;
    changed.m_addressOffsets[1] = v;
    changed.m_addressOffsets[2] = w;
    return changed;
}

CILOperation CILOperation::SinglePass(bool singlePass) const
{
    CILOperation changed = *this;
    changed.m_singlePass = singlePass;
    return changed;
}

CILOperation CILOperation::ILIndex(uint32_t index) const
{
    CILOperation changed = *this;
    changed.m_ilIndex = index;
    return changed;
}

CILOperation CILOperation::ProfileIndex(uint32_t index) const
{
    CILOperation changed = *this;
    changed.m_profileIndex = index;
    return changed;
}

CILOperation CILOperation::PredicatedLike(const CShaderInstruction& other, bool invert) const
{
    return other.IsPredicated() ? Predicated(CILOperand(other.GetPredicateRegister()).Negated(invert)) : *this;
}

ErrorCode CILOperation::Build(CShaderInstruction& instruction, std::span<const CILOperand> operands) const
{
    const uint32_t destinationCount = GetOpcodeDestinationCount(m_header);
    TARN_REQUIRE(operands.size() >= destinationCount);
    const auto sourceCount = static_cast<uint32_t>(operands.size() - destinationCount);
    if (IsPrintfOpcode(m_header.opcode))
        TARN_TRY(instruction.InitVariable(destinationCount, sourceCount));
    else
        TARN_REQUIRE(sourceCount == GetOpcodeSourceCount(m_header));

    instruction.SetHeader(m_header);
    for (uint32_t index = 0; index < destinationCount; ++index)
        IL::SetDestination(instruction, index, operands[index]);
    for (uint32_t index = 0; index < sourceCount; ++index)
    {
        IL::SetSource(instruction, index, operands[destinationCount + index]);
        instruction.GetSourceRegister(index).hasAddressOffsets = false;
    }

    instruction.SetSourceAddressOffset(m_addressOffsets[0], m_addressOffsets[1], m_addressOffsets[2]);
    if (m_header.hasResourceType)
        instruction.SetResourceType(m_resourceType);
    instruction.SetPredicateRegister(m_predicate);
    instruction.SetLabel(m_label);
    instruction.SetAddressableStreamOutNo(m_stream);
    instruction.SetIsSinglePassLoop(m_singlePass);
    instruction.SetProfileInstructionIndex(m_profileIndex);
    instruction.SetILInstructionIndex(m_ilIndex);
    return ErrorCode::Ok();
}

namespace IL
{

CILOperand Imm(uint32_t bits)
{
    return Imm(bits, bits, bits, bits).WithNumber(1);
}

CILOperand Imm(uint32_t x, uint32_t y, uint32_t z, uint32_t w)
{
    return SShaderSourceOperand{.token = {.number = g_cChannelCount, .type = IL_REGISTER_TYPE::IMMEDIATE},
                                .immediate = {x, y, z, w}};
}

CILOperand Imm(int32_t x, int32_t y, int32_t z, int32_t w)
{
    return Imm(static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(z), static_cast<uint32_t>(w));
}

CILOperand Imm(float x, float y, float z, float w)
{
    return Imm(std::bit_cast<uint32_t>(x), std::bit_cast<uint32_t>(y), std::bit_cast<uint32_t>(z), std::bit_cast<uint32_t>(w));
}

void SetSource(CShaderInstruction& instruction, uint32_t index, const CILOperand& operand)
{
    if (!operand.IsImmediate())
        return instruction.SetSource(index, operand.AsSource());

    instruction.SetSource(index, operand.WithoutModifiers().AsSource());
    if (operand.AsSource().token.absolute)
        instruction.ForcePositiveSource(index);
    if (operand.AsSource().token.negate)
        instruction.NegateSource(index);
}

} // namespace IL

void CILEmitter::Emit(const CILOperation& operation, std::span<const CILOperand> operands)
{
    if (!m_status.Succeeded())
        return;
    CShaderInstruction instruction;
    m_status = operation.Build(instruction, operands);
    if (m_status.Succeeded())
        m_status = m_append(m_target, instruction);
}

void CILEmitter::Copy(const CShaderInstruction& instruction)
{
    if (!m_status.Succeeded())
        return;
    m_status = m_copy(m_target, instruction);
}

} // namespace TARN
