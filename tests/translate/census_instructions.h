// The instructions of the translator censuses: one instruction of any IL opcode, with the operands that the opcode table
// says it takes, on the declarations that `DeclareCensusBindings` makes.
//
// Destinations are temporaries from r3, with all channels (x and y when predicated, on channel y of p0), sources
// temporaries from r1. A source that the table lets name
// a resource names one whose kind fits the opcode (raw, structured, multisampled or a plain 2D texture), the sampler source
// names s0, and a destination or source that has to name memory names a view of the same kind; the second of a pair of
// surfaces is the next binding. Sizes and numbers that must be known at compile time are immediates. The comparison and the zero
// test are set where the opcode may have them.
#pragma once

#include "compiler/shader/shader.h"
#include "il/opcode_properties.h"
#include "ir/instruction.h"
#include "ir/instruction_list.h"
#include "tests/support/il/text/il_names.h"

#include <tarn/platform.h>
#include <tarn/shader_instruction.h>

#include <optional>
#include <sstream>
#include <string>

namespace TARN::Test
{

/// The register numbers of the census's resources and views; each is declared of the kind that it is named for, the
/// multisampled one as the 2D texture that a multisampled resource is.
enum class CENSUS_BINDING : uint32_t
{
    TEXTURE_2D = 0,
    RAW = 1,
    STRUCTURED = 2,
    MULTISAMPLED_2D = 3,
};

inline constexpr uint32_t g_cCensusStructureStride = 16;

/// The binding of the kind that the opcode's name asks for.
inline CENSUS_BINDING CensusBindingOf(IL_OPCODE opcode)
{
    const std::string name = OpcodeName(opcode);
    // Float atomics exist for untyped memory only.
    const bool isFloatAtomic = name.starts_with("ATOMIC_") && name.find("_F32") != std::string::npos;
    if (name.find("RAW") != std::string::npos || isFloatAtomic)
        return CENSUS_BINDING::RAW;
    if (name.find("STRUCTURED") != std::string::npos)
        return CENSUS_BINDING::STRUCTURED;
    if (name.find("_MS") != std::string::npos)
        return CENSUS_BINDING::MULTISAMPLED_2D;
    return CENSUS_BINDING::TEXTURE_2D;
}

/// Declares the temporaries, the sampler and a resource and a view of each census binding.
inline void DeclareCensusBindings(CShader& shader)
{
    using enum SHADER_RESOURCE_TYPE;
    shader.DeclareTemporaryRegisters(8);
    shader.DeclareSampler(0, SHADER_SAMPLER_TYPE::DEFAULT);
    const auto number = [](CENSUS_BINDING binding) { return static_cast<uint32_t>(binding); };
    shader.DeclareResource(number(CENSUS_BINDING::TEXTURE_2D), TEXTURE_2D, SHADER_RESOURCE_RETURN_TYPE::FLOAT);
    shader.DeclareRawBuffer(number(CENSUS_BINDING::RAW));
    shader.DeclareStructuredBuffer(number(CENSUS_BINDING::STRUCTURED), g_cCensusStructureStride);
    shader.DeclareResource(number(CENSUS_BINDING::MULTISAMPLED_2D), TEXTURE_2D, SHADER_RESOURCE_RETURN_TYPE::FLOAT);
    shader.DeclareUAV(number(CENSUS_BINDING::TEXTURE_2D), TEXTURE_2D, SHADER_RESOURCE_RETURN_TYPE::UINT, {});
    shader.DeclareUAVRaw(number(CENSUS_BINDING::RAW), {});
    shader.DeclareUAVStructured(number(CENSUS_BINDING::STRUCTURED), g_cCensusStructureStride, {});
    shader.DeclareUAV(number(CENSUS_BINDING::MULTISAMPLED_2D), TEXTURE_2D, SHADER_RESOURCE_RETURN_TYPE::UINT, {});
}

/// The first source of two that give a size known at compile time: the width and height of a rectangle block.
inline std::optional<uint32_t> ImmediateSizeSourceOf(IL_OPCODE opcode)
{
    const std::string name = OpcodeName(opcode);
    if (name.starts_with("LOAD_BLOCK_RECT_"))
        return 2;
    if (name.starts_with("STORE_BLOCK_RECT_"))
        return 1;
    return std::nullopt;
}

/// Whether source `source` of the opcode is a number that picks a hardware register, an element or a part of a result: the
/// first source, or the shape and block of a selected read of a result.
inline bool TakesImmediateSelector(IL_OPCODE opcode, uint32_t source)
{
    using enum IL_OPCODE;
    if (opcode == RESULT_SELECT_DWORDS || opcode == RESULT_SELECT_WORDS)
        return source == 2 || source == 3;
    return source == 0 && (opcode == READ_NUMBERED_REGISTER || opcode == READ_FLAG_ELEMENT || opcode == READ_CONTROL_ELEMENT ||
                           opcode == RESULT_SELECT_NIBBLE);
}

/// The block loads read an image view where the table lets a source name a resource or memory.
inline bool ReadsViewFirst(IL_OPCODE opcode)
{
    return OpcodeName(opcode).starts_with("LOAD_BLOCK_");
}

/// Whether bit `index` of an operand-position set is set; the last bit stands for every later operand.
inline bool IsAtPosition(uint8_t positions, uint32_t index)
{
    return (positions >> (index < 7 ? index : 7) & 1) != 0;
}

/// The instruction that opens the construct that the opcode continues or ends; NONE where it needs none.
inline IL_OPCODE OpenerOf(IL_OPCODE opcode)
{
    using enum IL_OPCODE;
    switch (opcode)
    {
    case ELSE:
    case END_IF: return IF;
    case END_LOOP: return LOOP;
    case UNTIL: return DO;
    case END_WHILE: return WHILE;
    case END_COUNTED_LOOP: return COUNTED_LOOP;
    case CASE:
    case DEFAULT:
    case END_SWITCH: return SWITCH;
    default: return NONE;
    }
}

/// Fills `il` as the file's head says; `isPredicated` predicates an opcode that may be, on channel y of the predicate, and
/// writes only x and y.
inline void FillCensusInstruction(CShaderInstruction& il, IL_OPCODE opcode, bool isPredicated = false)
{
    const SOpcodeProperties& properties = GetOpcodeProperties(opcode);
    il.SetOpcode(opcode);
    if (properties.Has(SOpcodeProperties::MAY_COMPARE))
        il.GetHeader().comparison = IL_COMPARISON::NOT_EQUAL;
    if (properties.Has(SOpcodeProperties::MAY_TEST))
        il.GetHeader().zeroTest = IL_ZERO_TEST::NON_ZERO;
    const uint32_t binding = static_cast<uint32_t>(CensusBindingOf(opcode));
    // A load names its memory among its sources; anything else writes memory through the last destination that may.
    const bool isLoad = properties.positions.resource != 0 || properties.positions.memorySource != 0;
    uint32_t memoryDestination = ~0u;
    for (uint32_t destination = 0; destination < properties.destinationCount && !isLoad; ++destination)
        if (IsAtPosition(properties.positions.memoryDestination, destination))
            memoryDestination = destination;
    for (uint32_t destination = 0; destination < properties.destinationCount; ++destination)
    {
        SShaderDestinationRegisterToken token;
        token.type = IL_REGISTER_TYPE::TEMPORARY;
        token.number = 3 + destination;
        if (destination == memoryDestination)
        {
            token.type = IL_REGISTER_TYPE::UAV;
            token.number = binding;
        }
        token.writeMask = isPredicated ? SHADER_MASK::XY : SHADER_MASK::XYZW;
        il.SetDestinationRegister(destination, token);
    }
    if (isPredicated && properties.Has(SOpcodeProperties::PREDICABLE))
    {
        il.GetHeader().predicated = true;
        SShaderSourceRegisterToken predicate;
        predicate.type = IL_REGISTER_TYPE::PREDICATE;
        predicate.swizzle = 0x55;
        il.SetPredicateRegister(predicate);
    }
    // A pair of surfaces takes two that follow one another in the binding table.
    uint32_t surfaces = 0;
    for (uint32_t source = 0; source < properties.sourceCount; ++source)
    {
        SShaderSourceRegisterToken token;
        token.type = IL_REGISTER_TYPE::TEMPORARY;
        token.number = 1 + source;
        const bool isSampler = properties.sampling.sampler != 0 && properties.sampling.sampler == source;
        const std::optional<uint32_t> sizeSource = ImmediateSizeSourceOf(opcode);
        const bool isView = IsAtPosition(properties.positions.memorySource, source) &&
                            (ReadsViewFirst(opcode) || !IsAtPosition(properties.positions.resource, source));
        if ((sizeSource && (source == *sizeSource || source == *sizeSource + 1)) || TakesImmediateSelector(opcode, source))
        {
            // A small size or number that every form accepts.
            token.type = IL_REGISTER_TYPE::IMMEDIATE;
            token.number = 1;
            il.SetSourceRegister(source, token);
            const uint32_t value = sizeSource ? 4 : 1;
            il.SetSourceImmediateValue(source, SHADER_CHANNEL::X, &value);
            continue;
        }
        if (isSampler)
        {
            token.type = IL_REGISTER_TYPE::SAMPLER;
            token.number = 0;
        }
        else if (isView)
        {
            token.type = IL_REGISTER_TYPE::UAV;
            token.number = binding + surfaces++;
        }
        else if (IsAtPosition(properties.positions.resource, source))
        {
            token.type = IL_REGISTER_TYPE::RESOURCE;
            token.number = binding + surfaces++;
        }
        else if (IsAtPosition(properties.positions.predicate, source))
        {
            token.type = IL_REGISTER_TYPE::PREDICATE;
            token.number = 0;
        }
        il.SetSourceRegister(source, token);
    }
}

/// The letter of a family in the census tables: A to D, N for the newest core.
inline char CensusFamilyLetter(RENDER_CORE_FAMILY family)
{
    switch (family)
    {
    case RENDER_CORE_FAMILY::LOOM_A: return 'A';
    case RENDER_CORE_FAMILY::LOOM_B: return 'B';
    case RENDER_CORE_FAMILY::LOOM_C: return 'C';
    case RENDER_CORE_FAMILY::LOOM_D: return 'D';
    default: return 'N';
    }
}

/// Calls `visit` with each opcode name of a table row's space-separated list.
template <class Visit>
void ForEachOpcodeName(const char* opcodes, const Visit& visit)
{
    std::istringstream names(opcodes);
    for (std::string name; names >> name;)
        visit(name);
}

/// The first operand of the block that names a register the map has not numbered (at or past `end`), as text; empty
/// when there is none.
inline std::string FindUnnumberedOperand(const CIRInstructionList& block, uint32_t end)
{
    for (const CIRInstruction& instruction : block)
    {
        for (const auto slots : {instruction.DestinationSlots(), instruction.SourceSlots()})
            for (const SIROperand& operand : slots)
                if (operand.IsPresent() && !operand.IsImmediate() && operand.Register() >= end)
                    return "IR opcode " + std::to_string(static_cast<uint32_t>(instruction.Opcode())) + " names register " +
                           std::to_string(operand.Register());
    }
    return {};
}

} // namespace TARN::Test
