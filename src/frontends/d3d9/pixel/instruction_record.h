// Making Direct3D 9 instructions and operands, for the translators that rewrite one instruction as several simpler ones.
#pragma once

#include "frontends/d3d9/tokens/tokens.h"

#include <initializer_list>

namespace TARN
{

/// The whole register, unswizzled and unmodified.
constexpr SD3D9Source MakeSourceFromRegister(const SD3D9Register& named)
{
    return {named};
}

constexpr SD3D9Destination MakeDestinationFromRegister(const SD3D9Register& named, SHADER_MASK mask = SHADER_MASK::XYZW)
{
    return {named, mask};
}

constexpr SD3D9Source MakeD3D9Register(D3D9_REGISTER_TYPE type, uint32_t number)
{
    return MakeSourceFromRegister({.type = type, .number = number});
}

constexpr SD3D9Source MakeD3D9Temporary(uint32_t number)
{
    return MakeD3D9Register(D3D9_REGISTER_TYPE::TEMPORARY, number);
}

constexpr bool IsSameRegister(const SD3D9Register& left, const SD3D9Register& right)
{
    return left.type == right.type && left.number == right.number;
}

constexpr SD3D9Source WithModifier(SD3D9Source source, D3D9_SOURCE_MODIFIER modifier)
{
    source.modifier = modifier;
    return source;
}

constexpr SD3D9Destination WithModifier(SD3D9Destination destination, D3D9_RESULT_MODIFIER modifier)
{
    destination.modifier = modifier;
    return destination;
}

/// For a source whose only possible modifier is the negation.
constexpr SD3D9Source Negated(const SD3D9Source& source)
{
    using enum D3D9_SOURCE_MODIFIER;
    return WithModifier(source, source.modifier == NEGATE ? NONE : NEGATE);
}

constexpr SD3D9Destination Saturated(const SD3D9Destination& destination)
{
    return WithModifier(destination, D3D9_RESULT_MODIFIER::SATURATE);
}

constexpr SD3D9DecodedInstruction MakeD3D9Instruction(D3D9_OPCODE opcode, const SD3D9Destination& destination,
                                                      std::initializer_list<SD3D9Source> sources)
{
    SD3D9DecodedInstruction instruction = {.opcode = opcode, .hasDestination = true, .destination = destination};
    for (const SD3D9Source& source : sources)
        instruction.sources[instruction.sourceCount++] = source;
    return instruction;
}

/// The channels, before swizzling, that an instruction of versions 1.x takes from each of its sources.
constexpr SHADER_MASK GetUsedChannels(const SD3D9DecodedInstruction& instruction)
{
    switch (instruction.opcode)
    {
    case D3DSIO_DP3: return SHADER_MASK::XYZ;
    case D3DSIO_DP4: return SHADER_MASK::XYZW;
    default: return instruction.destination.writeMask;
    }
}

} // namespace TARN
