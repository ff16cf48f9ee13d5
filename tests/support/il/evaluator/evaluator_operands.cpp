// The operands of an invocation's instructions: the registers they name, what reads fetch and what writes store.
#include "tests/support/il/evaluator/evaluator.h"

#include "compiler/shader/shader.h"
#include "il/indexed_temporary_decl.h"
#include "il/instruction_list.h"
#include "il/linkage_decl.h"
#include "il/opcode_properties.h"
#include "il/output_decl.h"
#include "tests/support/il/evaluator/evaluator_invocation.h"
#include "tests/support/il/evaluator/evaluator_values.h"

#include <tarn/shader_binding_decl.h>
#include <tarn/shader_input_decl.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <ostream>

namespace TARN
{
namespace
{

using enum IL_OPCODE;
using TYPE = IL_REGISTER_TYPE;

constexpr uint32_t g_cSignBit = 0x80000000;
/// In SILRegister::access of a temporary: an array, which is not the plain register of the same number.
constexpr uint32_t g_cArrayElement = 1;

template <typename Real>
Real Saturated(Real value)
{
    return value > 0 ? std::min<Real>(value, 1) : 0;
}

} // namespace

SILValue SaturatedFloats(const SILValue& value, bool isDouble)
{
    if (isDouble)
        return SILValue::Doubles(Saturated(value.Double(0)), Saturated(value.Double(1)));
    return SILValue::Floats(Saturated(value.Float(0)), Saturated(value.Float(1)), Saturated(value.Float(2)),
                            Saturated(value.Float(3)));
}

// ---- Operands

uint32_t CILInvocation::Index(bool hasRegister, SShaderSourceRegisterToken token, int32_t registerOffset, bool hasOffset,
                              int32_t offset)
{
    const uint32_t variable = hasRegister ? Read({.token = token, .indirectOffset = registerOffset}).bits[0] : 0;
    return variable + (hasOffset ? static_cast<uint32_t>(offset) : 0);
}

template <typename Operand>
SILRegister CILInvocation::Resolve(const Operand& operand)
{
    const auto& token = operand.token;
    const uint32_t index = Index(token.hasIndirectRegister, operand.indirectRegister, operand.indirectRegisterOffset,
                                 token.hasIndirectOffset, operand.indirectOffset);
    if (token.type == TYPE::TEMPORARY)
        return {token.type, token.number, token.IsIndirect() ? g_cArrayElement : 0, index};
    if constexpr (std::is_same_v<Operand, SShaderSourceOperand>)
    {
        const uint32_t access = Index(token.hasAccessRegister, operand.accessRegister, operand.accessRegisterOffset,
                                      token.hasAccessOffset, operand.accessOffset);
        if (token.type == TYPE::INPUT && token.hasIndirectRegister)
            CheckIndexedInput(token.number + index);
        if (token.type != TYPE::CONSTANT_BUFFER)
            return {token.type, token.number + index, access};
        if (IsVersion5(m_shader) && !IsImmediateBuffer(token.number))
            return {token.type, token.number, access, index};
        return {token.type, token.HasAccessIndex() && !IsImmediateBuffer(token.number) ? access : token.number, 0, index};
    }
    else
    {
        // A view of model 5.1 names its range, and the register in it by the index.
        if (token.type == TYPE::UAV && IsVersion5(m_shader))
            return {token.type, token.number, index};
        return {token.type, token.number + index};
    }
}

template SILRegister CILInvocation::Resolve(const SShaderSourceOperand&);
template SILRegister CILInvocation::Resolve(const SShaderDestinationOperand&);

void CILInvocation::CheckIndexedInput(uint32_t number)
{
    // What a read past the declared inputs gives is not defined; tests of passes declare none, and the seed fills them.
    const CShaderInputDecl* inputs = m_shader ? m_shader->GetInputDeclarations() : nullptr;
    if (m_environment.seed == 0 && inputs && !inputs->IsDeclared(number))
        Fail("an input read at a run-time index, v" + std::to_string(number) + ", lies outside its declared inputs");
}

bool CILInvocation::IsImmediateBuffer(uint32_t buffer) const
{
    return m_shader && m_shader->GetImmediateConstantCount() != 0 && buffer == m_shader->GetImmediateConstantBufferSlot();
}

bool CILInvocation::IsPlainTemporary(const SILRegister& name)
{
    return name.type == TYPE::TEMPORARY && name.access == 0 && name.row == 0;
}

SILValue& CILInvocation::StoredTemporary(uint32_t number)
{
    if (number >= m_temporaries.size())
        m_temporaries.resize(number + 1);
    std::optional<SILValue>& stored = m_temporaries[number];
    if (!stored)
        stored = Unwritten({TYPE::TEMPORARY, number});
    return *stored;
}

SILValue CILInvocation::Unwritten(const SILRegister& name) const
{
    if (name.type == TYPE::TEMPORARY && name.access == g_cArrayElement && m_environment.seedsTemporaryArrays)
        return FetchOther(name);
    if (name.type == TYPE::OUTPUT && name.access == 0)
    {
        if (const auto start = m_environment.outputStarts.find(name.number); start != m_environment.outputStarts.end())
            return start->second;
    }
    SILValue value;
    if (m_environment.unwritten == SIL_UNWRITTEN::ZEROS)
        return value;
    for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
        value.bits[channel] = UnwrittenWord(m_environment.unwritten, name, channel);
    return value;
}

SILValue CILInvocation::Fetch(const SILRegister& name) const
{
    if (IsPlainTemporary(name))
        return name.number < m_temporaries.size() && m_temporaries[name.number] ? *m_temporaries[name.number] : Unwritten(name);
    if (const auto written = m_registers.find(name); written != m_registers.end())
        return written->second;
    switch (name.type)
    {
    case TYPE::TEMPORARY:
    case TYPE::PREDICATE:
    case TYPE::OUTPUT: return Unwritten(name);
    case TYPE::CONSTANT_REGISTER: return FetchConstantRegister(name);
    case TYPE::CONSTANT_BUFFER: return FetchConstantRow(name);
    case TYPE::INPUT:
        if (const std::optional<SILValue> interpolated = FetchPixelInput(name))
            return *interpolated;
        // A compute input that holds an id is the invocation's own.
        if (const auto own = laneRegisters.find(name); own != laneRegisters.end())
            return own->second;
        if (name.access == 0 && m_environment.inputs.contains(name.number))
            return m_environment.inputs.at(name.number);
        [[fallthrough]];
    default: return FetchOther(name);
    }
}

uint32_t UnwrittenWord(SIL_UNWRITTEN fill, const SILRegister& name, uint32_t channel)
{
    if (fill == SIL_UNWRITTEN::ZEROS)
        return 0;
    // Beyond the values that a draw gives, and small enough that a loop counted up to it in floats ends.
    constexpr uint32_t g_cExponent = 0x44800000u;
    constexpr uint32_t g_cMantissa = 0x007FFFFFu;
    return g_cExponent | (Mix(Mix(0x0DD5EEDu, name), channel) & g_cMantissa);
}

SILValue CILInvocation::FetchOther(const SILRegister& name) const
{
    if (const auto given = m_environment.otherRegisters.find(name); given != m_environment.otherRegisters.end())
        return given->second;
    if (const auto own = laneRegisters.find(name); own != laneRegisters.end())
        return own->second;
    return m_environment.seed ? SmallValues(Mix(m_environment.seed, name), m_environment.seedsFloats) : SILValue();
}

SILValue CILInvocation::FetchConstantRow(const SILRegister& name) const
{
    if (IsImmediateBuffer(name.number))
    {
        // A row past the program's immediate constants reads as one past any other constant buffer, and counts as a read
        // outside: the machine bounds the buffer's surface by the rows that the program holds.
        SILValue row;
        const CWordArray& words = m_shader->GetProgramData().immediateConstants;
        if (name.row >= words.Size() / g_cChannelCount)
        {
            NoteReadOutside("a read of row " + std::to_string(name.row) + " of the immediate constants, past their " +
                            std::to_string(words.Size() / g_cChannelCount) + " rows");
            return OutsideConstantRow(name.row);
        }
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
            row.bits[channel] = words.GetAt(name.row * g_cChannelCount + channel);
        return row;
    }
    // A range of model 5.1 names its buffer by space and register, which the operand's second index gives. The immediate
    // constants keep their slot: a hull shader's phases read them from the lanes, which hold the shader's words there.
    SILRegister plain = name;
    if (IsVersion5(m_shader) && name.number != m_shader->GetImmediateConstantBufferSlot())
    {
        const CShaderResourceBaseDecl* ranges = m_shader->GetDeclarationsByRegisterType(TYPE::CONSTANT_BUFFER);
        const SILBinding binding = {TYPE::CONSTANT_BUFFER, ranges ? ranges->GetSpace(name.number) : 0, name.access};
        if (const auto given = m_environment.constantBufferRanges.find(binding);
            given != m_environment.constantBufferRanges.end())
        {
            if (name.row < given->second.size())
                return given->second[name.row];
            NoteReadOutside("a read of row " + std::to_string(name.row) + " of " + RegisterTypeText(name.type) +
                            std::to_string(name.number) + ", past its buffer");
            return OutsideConstantRow(name.row);
        }
        plain = {TYPE::CONSTANT_BUFFER, binding.space == 0 ? name.access : UINT32_MAX, 0, name.row};
    }
    const auto buffer = m_environment.constantBuffers.find(plain.number);
    if (buffer == m_environment.constantBuffers.end())
        return FetchOther(name);
    if (plain.row < buffer->second.size())
        return buffer->second[plain.row];
    NoteReadOutside("a read of row " + std::to_string(plain.row) + " of " + RegisterTypeText(name.type) +
                    std::to_string(plain.number) + ", past its buffer");
    return OutsideConstantRow(plain.row);
}

SILValue CILInvocation::FetchConstantRegister(const SILRegister& name) const
{
    const auto given = m_environment.constantRegisters.find(name.number);
    SILValue value = given != m_environment.constantRegisters.end() ? given->second : FetchOther(name);
    const CConstantPushTable* table = m_shader ? m_shader->GetConstantBufferLayouts() : nullptr;
    for (uint32_t channel = 0; table && name.number < table->Entries().size() && channel < g_cChannelCount; ++channel)
    {
        // A range of model 5.1 is pushed from the register that the hardware gathers for it.
        if (const SPushSlot& slot = table->Entries()[name.number].slots[channel]; slot.IsAssigned())
            value.bits[channel] = FetchConstantRow({TYPE::CONSTANT_BUFFER, slot.source.buffer,
                                                    table->GetGatheredBuffer(slot.source.buffer), slot.source.row})
                                      .bits[slot.channel];
    }
    return value;
}

/// Without the modifiers, whose meaning depends on the opcode.
SILValue CILInvocation::Read(const SShaderSourceOperand& source)
{
    if (source.token.IsImmediate())
        return source.token.number == 1 ? SILValue::Splat(source.immediate[0]) : std::bit_cast<SILValue>(source.immediate);
    if (IsBinding(source.token.type) || source.token.type == TYPE::NONE || source.token.type == TYPE::POINTER)
        Fail("register type " + RegisterTypeText(source.token.type) + " is read as a value");
    return Swizzled(Fetch(Resolve(source)), source.token.Swizzle());
}

namespace
{

/// The operand of source `index` with the fields that its token uses: an immediate's values, and the indices that it has.
/// The instruction keeps each field apart, and a step reads its sources often enough that the others are left out.
SShaderSourceOperand UsedSource(const CShaderInstruction& instruction, uint32_t index)
{
    SShaderSourceOperand operand = {.token = instruction.GetSourceRegister(index)};
    const SShaderSourceRegisterToken& token = operand.token;
    if (token.IsImmediate())
    {
        for (const SHADER_CHANNEL channel : g_cChannels)
            operand.immediate[ChannelIndex(channel)] = instruction.GetSourceImmediateValue(index, channel);
    }
    if (token.hasIndirectRegister)
    {
        operand.indirectRegister = instruction.GetSourceIndirectRegister(index);
        operand.indirectRegisterOffset = instruction.GetSourceIndirectRegisterOffset(index);
    }
    if (token.hasIndirectOffset)
        operand.indirectOffset = instruction.GetSourceIndirectOffset(index);
    if (token.hasAccessRegister)
    {
        operand.accessRegister = instruction.GetSourceAccessRegister(index);
        operand.accessRegisterOffset = instruction.GetSourceAccessRegisterOffset(index);
    }
    if (token.hasAccessOffset)
        operand.accessOffset = instruction.GetSourceAccessOffset(index);
    return operand;
}

/// The width of an integer source whose modifiers take the two's complement, by the sign at the top of that width; 0 for a
/// source whose modifiers act on a float's sign bit.
uint32_t ModifiedIntegerBits(IL_OPERAND_TYPE type)
{
    switch (type)
    {
    case IL_OPERAND_TYPE::I8: return 8;
    case IL_OPERAND_TYPE::I16: return 16;
    case IL_OPERAND_TYPE::I32:
    case IL_OPERAND_TYPE::U32: return 32;
    case IL_OPERAND_TYPE::I64: return 64;
    default: return 0;
    }
}

/// An integer negated or made absolute: the bits above a narrow one follow its two's complement, and the modifier has no
/// say in them.
uint64_t ModifiedInteger(uint64_t value, uint32_t bits, SShaderSourceRegisterToken token)
{
    const bool isNegative = (value >> (bits - 1) & 1) != 0;
    return (token.absolute && isNegative) != (token.negate != 0) ? 0 - value : value;
}

/// The rounded channels of a result that carries no source's bits: every channel of float arithmetic, none of integers.
SHADER_MASK OwnRounding(const SArithmeticResult& result)
{
    return result.format == SArithmeticResult::INTEGERS ? SHADER_MASK::NONE : SHADER_MASK::XYZW;
}

} // namespace

SILValue CILInvocation::Read(const CShaderInstruction& instruction, uint32_t index)
{
    const SShaderSourceRegisterToken token = instruction.GetSourceRegister(index);
    const IL_OPERAND_TYPE type = GetOpcodeOperandType(instruction.GetOpcode(), index);
    SILValue value = Read(UsedSource(instruction, index));
    if (!token.HasModifier())
        return value;
    const uint32_t integerBits = ModifiedIntegerBits(type);
    if (token.type != TYPE::PREDICATE && integerBits == 64)
    {
        // A 64-bit integer is modified as a whole, each pair of channels low word first.
        for (uint32_t pair = 0; pair < g_cChannelCount / 2; ++pair)
        {
            const uint64_t modified =
                ModifiedInteger(uint64_t{value.bits[2 * pair + 1]} << 32 | value.bits[2 * pair], integerBits, token);
            value.bits[2 * pair] = static_cast<uint32_t>(modified);
            value.bits[2 * pair + 1] = static_cast<uint32_t>(modified >> 32);
        }
        return value;
    }
    for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
    {
        uint32_t& word = value.bits[channel];
        if (token.type == TYPE::PREDICATE)
            word = word ? 0 : UINT32_MAX;
        else if (integerBits != 0)
            word = static_cast<uint32_t>(ModifiedInteger(word, integerBits, token));
        else if (type != IL_OPERAND_TYPE::F64 || channel % 2 == 1)
            word = (token.absolute ? word & ~g_cSignBit : word) ^ (token.negate ? g_cSignBit : 0);
    }
    return value;
}

SHADER_MASK CILInvocation::EnabledChannels(const CShaderInstruction& instruction)
{
    if (!instruction.IsPredicated())
        return SHADER_MASK::XYZW;
    const SShaderSourceRegisterToken predicate = instruction.GetPredicateRegister();
    const SILValue flags = Read({.token = predicate});
    SHADER_MASK enabled = SHADER_MASK::NONE;
    for (const SHADER_CHANNEL channel : g_cChannels)
    {
        if ((flags.bits[ChannelIndex(channel)] != 0) != (predicate.negate != 0))
            enabled |= ChannelMask(channel);
    }
    return enabled;
}

SHADER_MASK CILInvocation::RoundedChannels(const SILRegister& name) const
{
    if (IsPlainTemporary(name))
        return name.number < m_roundedTemporaries.size() ? m_roundedTemporaries[name.number] : SHADER_MASK::NONE;
    if (const auto rounded = m_roundedRegisters.find(name); rounded != m_roundedRegisters.end())
        return rounded->second;
    if (m_registers.contains(name))
        return SHADER_MASK::NONE;
    if (const SHADER_MASK interpolated = InterpolatedChannels(name); interpolated != SHADER_MASK::NONE)
        return interpolated;
    return RoundedIn(m_environment.roundedRegisters, name);
}

SHADER_MASK CILInvocation::RoundedSource(const CShaderInstruction& instruction, uint32_t index)
{
    const SShaderSourceRegisterToken token = instruction.GetSourceRegister(index);
    if (token.IsImmediate() || IsBinding(token.type) || token.type == TYPE::NONE || token.type == TYPE::POINTER)
        return SHADER_MASK::NONE;
    return Swizzled(RoundedChannels(Resolve(UsedSource(instruction, index))), token.Swizzle());
}

std::array<SHADER_MASK, 2> CILInvocation::RoundedResults(const CShaderInstruction& instruction, std::span<const SILValue> sources,
                                                         const SArithmeticResult& result)
{
    std::array<SHADER_MASK, 2> rounded = {OwnRounding(result), OwnRounding(result)};
    // Of the sources that a copy may give, read once: no copy has more than four.
    std::array<SHADER_MASK, 4> brought = {};
    bool isBroughtRead = false;
    for (uint32_t destination = 0; destination < rounded.size(); ++destination)
    {
        for (const SHADER_CHANNEL channel : g_cChannels)
        {
            const std::optional<uint32_t> carried =
                CarriedSources(instruction.GetHeader(), sources, destination, ChannelIndex(channel));
            // A float minimum, maximum or clamp that gives a NaN (of two NaNs) counts as rounded, so that the machine's
            // NaN may stand for it: the select gives the second of two NaNs, and the compiled code need not keep the
            // order of the sources.
            if (!carried || (IsFloatExtreme(instruction.GetOpcode()) &&
                             std::isnan(std::bit_cast<float>(result.values[destination].bits[ChannelIndex(channel)]))))
                continue;
            // A copy rounds nothing itself, but passes on what the sources that it gives in the channel bring.
            if (!isBroughtRead)
            {
                for (uint32_t index = 0; index < sources.size() && index < brought.size(); ++index)
                    brought[index] = RoundedSource(instruction, index);
                isBroughtRead = true;
            }
            bool isRounded = false;
            for (uint32_t index = 0; index < brought.size(); ++index)
                isRounded |= (*carried >> index & 1) != 0 && HasChannel(brought[index], channel);
            rounded[destination] =
                isRounded ? rounded[destination] | ChannelMask(channel) : rounded[destination] & ~ChannelMask(channel);
        }
    }
    return rounded;
}

void CILInvocation::Write(const CShaderInstruction& instruction, const SArithmeticResult& result,
                          std::optional<std::array<SHADER_MASK, 2>> rounded)
{
    const SHADER_MASK enabled = EnabledChannels(instruction);
    if (!rounded)
    {
        rounded = {OwnRounding(result), OwnRounding(result)};
    }
    // An index is read before either result is stored.
    const SILRegister names[] = {Resolve(instruction.GetDestination(0)),
                                 instruction.GetDestinationCount() > 1 ? Resolve(instruction.GetDestination(1)) : SILRegister()};
    for (uint32_t index = 0; index < instruction.GetDestinationCount() && index < std::size(names); ++index)
    {
        const SShaderDestinationRegisterToken token = instruction.GetDestinationRegister(index);
        SILValue value = result.values[index];
        if (token.saturate && result.format == SArithmeticResult::INTEGERS)
            Fail("an integer result is saturated");
        else if (token.saturate)
            value = SaturatedFloats(value, result.format == SArithmeticResult::DOUBLES);
        if (m_environment.roundsLowPrecisionToHalves && result.format == SArithmeticResult::FLOATS &&
            token.precision == IL_PRECISION::BITS_16)
            value = RoundedToHalves(value);
        if (result.format == SArithmeticResult::FLOATS)
        {
            for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
            {
                if (!HasChannel(token.writeMask & enabled, g_cChannels[channel]) || std::isfinite(value.Float(channel)))
                    continue;
                m_result.madeSpecialFloat = true;
                m_specialFloats.insert(value.bits[channel]);
            }
        }
        Store(names[index], value, token.writeMask & enabled, (*rounded)[index]);
    }
}

void CILInvocation::Store(const SILRegister& name, const SILValue& value, SHADER_MASK mask, SHADER_MASK rounded)
{
    if (name.type == TYPE::NULL_REGISTER || IsBinding(name.type))
        return;
    if (m_shader && name.type == TYPE::TEMPORARY && name.access == g_cArrayElement &&
        name.row >= m_shader->GetIndexedTemporaryArrayDeclarations()->GetSize(name.number))
    {
        // Where a write past an array lands is not defined; tests of passes, whose seed fills what is not given, drop it.
        if (m_environment.seed == 0 && !m_environment.dropsWritesOutsideArrays)
        {
            m_result.writesPastArray |= m_result.error.empty();
            Fail("a write at a run-time index, x" + std::to_string(name.number) + "[" + std::to_string(name.row) +
                 "], lies past its declared array");
        }
        return;
    }
    const auto products = m_products.find(name);
    const auto roots = m_roots.find(name);
    const auto powerParts = m_powerParts.find(name);
    const auto known = m_known.find(name);
    const auto chained = m_chainWrites.find(name);
    SILValue* stored = nullptr;
    if (name.type == TYPE::OUTPUT && mask != SHADER_MASK::NONE)
        m_result.writtenOutputChannels[name.number] |= mask;
    if (name.type == TYPE::OUTPUT_PATCH_CONSTANT && mask != SHADER_MASK::NONE)
        m_sharedWrites[name] |= mask;
    for (const SHADER_CHANNEL channel : ChannelsOf(mask))
    {
        if (!stored && IsPlainTemporary(name))
            stored = &StoredTemporary(name.number);
        else if (!stored)
        {
            const auto [found, isNew] = m_registers.try_emplace(name);
            if (isNew && m_environment.unwritten != SIL_UNWRITTEN::ZEROS)
                found->second = Unwritten(name);
            stored = &found->second;
        }
        stored->bits[ChannelIndex(channel)] = value.bits[ChannelIndex(channel)];
        if (products != m_products.end())
            products->second[ChannelIndex(channel)].reset();
        if (roots != m_roots.end())
            roots->second[ChannelIndex(channel)].reset();
        if (powerParts != m_powerParts.end())
            powerParts->second[ChannelIndex(channel)] = {};
        if (known != m_known.end())
            known->second[ChannelIndex(channel)].reset();
        if (chained != m_chainWrites.end())
            chained->second[ChannelIndex(channel)].reset();
    }
    if (!stored)
        return;
    const SHADER_MASK kept = RoundedChannels(name) & ~mask;
    const SHADER_MASK now = kept | (rounded & mask);
    if (IsPlainTemporary(name))
    {
        if (name.number >= m_roundedTemporaries.size())
            m_roundedTemporaries.resize(name.number + 1, SHADER_MASK::NONE);
        m_roundedTemporaries[name.number] = now;
    }
    else if (now != SHADER_MASK::NONE)
        m_roundedRegisters[name] = now;
    else
        m_roundedRegisters.erase(name);
}

void CILInvocation::ShareChannels(const SILRegister& name, const SILValue& value, SHADER_MASK channels)
{
    const auto [found, isNew] = m_registers.try_emplace(name);
    if (isNew)
        found->second = Unwritten(name);
    for (const SHADER_CHANNEL channel : ChannelsOf(channels))
        found->second.bits[ChannelIndex(channel)] = value.bits[ChannelIndex(channel)];
}

std::map<SILRegister, CILInvocation::SSharedWrite> CILInvocation::TakeSharedWrites()
{
    std::map<SILRegister, SSharedWrite> writes;
    for (const auto& [name, channels] : m_sharedWrites)
        writes[name] = {channels, RoundedChannels(name) & channels};
    m_sharedWrites.clear();
    return writes;
}

} // namespace TARN
