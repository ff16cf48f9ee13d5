// The operand rules that every instruction passes before it is stored.
#include <tarn/shader_instruction.h>

#include "il/instruction/instruction_fields.h"
#include "support/status.h"

#include <algorithm>

namespace TARN
{
namespace
{

using enum IL_REGISTER_TYPE;

constexpr bool IsOneOf(auto value, auto... choices)
{
    // With no choices the fold is false, so an empty list matches nothing.
    return ((value == choices) || ...);
}

constexpr bool IsAllowedAt(uint8_t positions, uint32_t index)
{
    // Bit n of the mask stands for operand n, and bit 7 for operand 7 and all later ones. With a
    // mask of 0b10000010, operand 1 is allowed and operand 2 is not; operand 9 is clamped to bit 7
    // and allowed.
    return (positions >> std::min(index, 7u) & 1) != 0;
}

/// An index is one unmodified channel of a register that is not itself indexed by a register.
bool IsValidIndex(const SShaderSourceRegisterToken& index, auto... furtherTypes)
{
    // Without further types the inner fold is false, which leaves the plain index registers as the
    // only choice. Each caller adds the types that its own position also accepts.
    return (IsIndexRegisterType(index.type) || ((index.type == furtherTypes) || ...)) && index.Swizzle().IsReplicate() &&
           !index.HasModifier() && !index.hasAddressOffsets && !index.hasIndirectRegister;
}

/// Neither an index nor address offsets. An access index is never checked on the registers that this applies to.
bool IsDirect(const SShaderSourceRegisterToken& token)
{
    return !token.hasAddressOffsets && !token.IsIndirect();
}

// Checks the header, then the destinations, then the sources, and stops at the first rule that
// fails. It changes nothing and does not say which rule failed. It keeps a reference to the
// instruction, which therefore has to outlive it; Compile uses it as a temporary.
class CValidator
{
public:
    CValidator(const CShaderInstruction& instruction, SHADER_VERSION_TYPE version)
        : m_instruction(instruction), m_properties(GetOpcodeProperties(instruction.GetOpcode())),
          m_allowsRanges(version == SHADER_VERSION_TYPE::VERSION_5)
    {
    }

    bool IsValid() const
    {
        if (!IsHeaderValid())
            return false;
        for (uint32_t index = 0; index < m_instruction.GetDestinationCount(); ++index)
        {
            if (!IsDestinationValid(index))
                return false;
        }
        for (uint32_t index = 0; index < m_instruction.GetSourceCount(); ++index)
        {
            // The printf data are examined only for a PRINTF, and after the source that they
            // describe has passed.
            if (!IsSourceValid(index) || (IsPrintfOpcode(m_instruction.GetOpcode()) && !IsPrintfDataValid(index)))
                return false;
        }
        return true;
    }

private:
    bool IsHeaderValid() const
    {
        const SShaderOpcodeToken& header = m_instruction.GetHeader();
        if (RequiresComparisonCode(header.opcode) && header.comparison == IL_COMPARISON::NONE)
            return false;
        if (RequiresConditionTest(header.opcode) && header.zeroTest == IL_ZERO_TEST::NONE)
            return false;
        const SShaderSourceRegisterToken& predicate = m_instruction.GetPredicateRegister();
        // The predicate register counts only while the flag is set, so a register left behind by
        // CILOperation::Unpredicated does no harm here. Negation is allowed, as it inverts the
        // condition, but an absolute value, an index or address offsets are not.
        return !header.predicated || (predicate.type == PREDICATE && !predicate.absolute && IsDirect(predicate));
    }

    bool IsDestinationValid(uint32_t index) const
    {
        const SShaderDestinationRegisterToken& token = m_instruction.GetDestinationRegister(index);
        switch (token.type)
        {
        case TEMPORARY:
        case OUTPUT:
        case OUTPUT_PATCH_CONSTANT:
            // No further types are passed, so unlike a source, a destination cannot be indexed
            // through a constant buffer. A constant offset alone needs no check.
            return !token.hasIndirectRegister || IsValidIndex(m_instruction.GetDestinationIndirectRegister(index));
        case PREDICATE:
        case NULL_REGISTER:
        case OUTPUT_STENCIL:
        case PIXEL_PHASE_VALUE: return true;
        case POINTER: return IsAllowedAt(m_properties.positions.pointerDestination, index);
        // Both conditions are needed: the register must be a memory register, and the opcode must
        // take one at this position. Types without a case above end here and are refused unless
        // they are memory registers.
        default: return IsMemoryRegisterType(token.type) && IsAllowedAt(m_properties.positions.memoryDestination, index);
        }
    }

    bool IsPrintfDataValid(uint32_t index) const
    {
        const PRINTF_DATA_TYPE type = m_instruction.GetPrintfDataType(index);
        const int32_t size = m_instruction.GetPrintfDataSize(index);
        // A pointer may carry a size, from g_cNoPrintfDataSize upward, and its source has to be a
        // POINTER register.
        if (type == PRINTF_DATA_TYPE::POINTER)
            return size >= g_cNoPrintfDataSize && m_instruction.GetSourceRegister(index).type == POINTER;
        // The upper bound matters because the type may come from a stored record and hold a number
        // that is no enumerator. These types must have no size of their own.
        return type != PRINTF_DATA_TYPE::NONE && type <= PRINTF_DATA_TYPE::DOUBLE && size == g_cNoPrintfDataSize;
    }

    bool IsSourceValid(uint32_t index) const
    {
        const SShaderSourceRegisterToken& token = m_instruction.GetSourceRegister(index);
        const SOpcodeProperties::SPositions& positions = m_properties.positions;
        // Bare means no sign modifier, no address offsets and no index. Several cases below share
        // this.
        const bool isBare = !token.HasModifier() && IsDirect(token);
        switch (token.type)
        {
        case TEMPORARY:
        case INPUT:
        case OUTPUT:
        case CONSTANT_BUFFER:
        case INPUT_PATCH_CONSTANT:
        case OUTPUT_CONTROL_POINT:
        case OUTPUT_PATCH_CONSTANT: return IsAddressableSourceValid(index);
        case SAMPLER:
            // An opcode has one sampler position, and a sampler in another source is refused even
            // if its binding is well formed.
            return IsSamplerOpcode(m_properties.opcode) && index == m_properties.sampling.sampler && IsBindingValid(index);
        case RESOURCE:
            // Nothing but the instruction can tell the type of a resource that is chosen at run time.
            return IsAllowedAt(positions.resource, index) && IsBindingValid(index) &&
                   (!token.hasIndirectRegister || m_instruction.GetHeader().hasResourceType);
        case CONSTANT_REGISTER:
            // A modifier needs an operand type with a sign: a 32-bit type accepted by
            // IsSigned32Bit, or F64.
            return !token.IsIndirect() &&
                   (!token.HasModifier() || IsSigned32Bit(index) || SourceType(index) == IL_OPERAND_TYPE::F64);
        case PREDICATE: return IsAllowedAt(positions.predicate, index) && token.Swizzle().IsReplicate();
        case IMMEDIATE:
            // For an immediate, the number is how many values it holds: one or a full set of
            // channels, so 2 is refused.
            return IsOneOf(token.number, 1u, g_cChannelCount) && isBare &&
                   (token.Swizzle().IsIdentity() || token.Swizzle().IsReplicate());
        case PRIMITIVE_ID:
        case OUTPUT_CONTROL_POINT_ID:
        case FORK_INSTANCE_ID:
        case JOIN_INSTANCE_ID:
        case DOMAIN_POINT:
        case GEOMETRY_INSTANCE_ID:
        case INPUT_COVERAGE_MASK:
        case INPUT_VERTEX_COUNT: return IsDirect(token);
        case RASTERIZER: return IsAllowedAt(positions.rasterizer, index) && isBare;
        case THREAD_ID:
        case THREAD_GROUP_ID:
        case THREAD_ID_IN_GROUP:
        case THREAD_ID_IN_GROUP_FLAT:
        case RESERVED_36:
        case PIXEL_PHASE_VALUE: return true;
        case POINTER: return IsAllowedAt(positions.pointerSource, index);
        // Looks only at the channels that the swizzle supplies to x and y. The swizzle xyzw
        // passes, while zwxy is refused because x and y would read z and w.
        case CYCLE_COUNTER: return isBare && (token.Swizzle().ReadMask(SHADER_MASK::XY) & SHADER_MASK::ZW) == SHADER_MASK::NONE;
        default: return IsMemoryRegisterType(token.type) && IsAllowedAt(positions.memorySource, index);
        }
    }

    bool IsAddressableSourceValid(uint32_t index) const
    {
        const SShaderSourceRegisterToken& token = m_instruction.GetSourceRegister(index);
        if (token.HasModifier() && !TakesSourceModifiers(SourceType(index)))
            return false;
        // The second-level index may be read from a constant buffer, but not from PRIMITIVE_ID,
        // which the first-level index below does accept.
        if (token.hasAccessRegister && !IsValidIndex(m_instruction.GetSourceAccessRegister(index), CONSTANT_BUFFER))
            return false;

        // Without ranges, the access index of a constant buffer is a register that replaces the buffer's number.
        if (token.type == CONSTANT_BUFFER && !m_allowsRanges && token.HasAccessIndex() &&
            !(token.hasAccessRegister && token.number == 0))
            return false;
        return !token.hasIndirectRegister ||
               IsValidIndex(m_instruction.GetSourceIndirectRegister(index), CONSTANT_BUFFER, PRIMITIVE_ID);
    }

    /// What samplers and resources have in common.
    bool IsBindingValid(uint32_t index) const
    {
        const SShaderSourceRegisterToken& token = m_instruction.GetSourceRegister(index);
        // A second-level index on a binding requires ranges, so it passes for VERSION_5 only.
        if (token.HasModifier() || token.hasAddressOffsets || (token.HasAccessIndex() && !m_allowsRanges))
            return false;
        // Without an index register the number alone names the binding, so a constant offset is
        // refused even if it is 0.
        if (!token.hasIndirectRegister)
            return !token.hasIndirectOffset;
        // With an index register the number must be 0, so the index alone selects the binding.
        // Sampler 3 with an index register is refused.
        return token.number == 0 && IsValidIndex(m_instruction.GetSourceIndirectRegister(index), CONSTANT_BUFFER);
    }

    IL_OPERAND_TYPE SourceType(uint32_t index) const { return m_properties.sourceTypes[index]; }
    bool IsSigned32Bit(uint32_t index) const
    {
        return HasFloatSign(SourceType(index)) || SourceType(index) == IL_OPERAND_TYPE::I32;
    }

    const CShaderInstruction& m_instruction;
    const SOpcodeProperties& m_properties;
    bool m_allowsRanges;
};

} // namespace

ErrorCode CShaderInstruction::Compile(SHADER_VERSION_TYPE version)
{
    // Validation has to run before the loop, which overwrites the immediate swizzles that the
    // IMMEDIATE rule examines.
    const bool isValid = CValidator(*this, version).IsValid();
    for (uint32_t index = 0, count = GetSourceCount(); index < count; ++index)
    {
        if (SShaderSourceRegisterToken& source = GetSourceRegister(index); source.IsImmediate())
            source.SetSwizzle(SShaderSwizzle::Identity());
    }
    // The length doubles as the mark of a valid instruction: 0 after a refusal, otherwise the
    // exact byte count that WriteToStream compares with what it wrote.
    m_length = isValid ? MeasureRecord(*this) : 0;
    return TARN_CHECK(isValid);
}

} // namespace TARN
