// Operands as IL register tokens. Direct3D has up to three indices for every register file; the IL has a register number, an
// indirect index that selects a row, and an access index that selects a vertex or a member of a range of bindings.
#include "frontends/d3d10/translator/translator.h"

#include "compiler/shader/shader.h"
#include "frontends/d3d10/translator/value_maps.h"
#include "il/instruction_builder.h"

#include <algorithm>

namespace TARN
{
namespace
{

using enum D3D10_OPERAND_TYPE;

/// Whether the IL can use the operand as an index register as it stands. A buffer of a model 5.1 program is a range, whose
/// id the translator numbers.
bool IsPlainIndexRegister(const SD3D10Operand& relative, bool isForSource, bool hasRanges)
{
    if (relative.indices[0].relative || relative.indices[1].relative || relative.extension.Modifier() != D3D10_MODIFIER::NONE)
        return false;
    switch (relative.Type())
    {
    case TEMP:
    case INDEXABLE_TEMP:
    case OUTPUT_CONTROL_POINT_ID: return true;
    case INPUT: return relative.indexCount == 1;
    case CONSTANT_BUFFER: return isForSource && !hasRanges && relative.indexCount == 2;
    default: return false;
    }
}

/// A 32-bit immediate without a precision of its own has that of the result.
IL_PRECISION GetSourcePrecision(const SD3D10DecodedInstruction& decoded, const SD3D10Operand& operand)
{
    const bool inherits = operand.extension.MinPrecision() == D3D10_MIN_PRECISION::DEFAULT && operand.Type() == IMMEDIATE32 &&
                          decoded.info->destinationCount != 0;
    return D3D10::MapPrecision((inherits ? decoded.operands[0] : operand).extension.MinPrecision());
}

/// The precision of the operand and the saturate bit of the instruction.
void ApplyResultModifiers(const SD3D10DecodedInstruction& decoded, const SD3D10Operand& operand,
                          SShaderDestinationRegisterToken& token)
{
    token.precision = D3D10::MapPrecision(operand.extension.MinPrecision());
    token.saturate = decoded.token.Saturates();
}

SShaderSwizzle GetSwizzle(SD3D10OperandToken token)
{
    if (token.Components() != D3D10_COMPONENTS::FOUR)
        return SShaderSwizzle::Identity();
    switch (token.Selection())
    {
    case D3D10_SELECTION::SWIZZLE: return token.Swizzle();
    case D3D10_SELECTION::SINGLE: return SShaderSwizzle::Replicate(token.SelectedChannel());
    default: return SShaderSwizzle::Replicate(SHADER_CHANNEL::X);
    }
}

} // namespace

uint32_t CD3D10Translator::GetInterfaceBufferSlot() const
{
    return m_shader.GetBindingInfo().stageLayout.interfaceConstantBufferOffset;
}

bool CD3D10Translator::IsRegisterOfFormat(D3D10_OPERAND_TYPE type, uint32_t number)
{
    // The IL numbers the immediate and the interface constant buffers after the format's own, so a buffer past those would
    // read one of them. A sampler past the format's would read the state of sampler 0 on LoomA, whose descriptor holds four
    // bits of the index, and one past the sixteen states of the driver elsewhere. The other files are bounded where the IL
    // declares them or where the binding table places them.
    constexpr uint32_t g_cConstantBuffers = 14;
    constexpr uint32_t g_cSamplers = 16;
    switch (type)
    {
    case CONSTANT_BUFFER: return number < g_cConstantBuffers;
    case SAMPLER: return number < g_cSamplers;
    default: return true;
    }
}

ErrorCode CD3D10Translator::TakeScratchChannels(uint32_t count, uint32_t& number, SHADER_MASK& channels)
{
    uint32_t scratch = 0;
    while (scratch < m_scratchCount && ChannelsOf(m_freeScratchChannels[scratch]).Count() < count)
        ++scratch;
    if (scratch == m_scratchCount)
    {
        TARN_REQUIRE(m_scratchCount < m_freeScratchChannels.size());
        m_freeScratchChannels[m_scratchCount++] = SHADER_MASK::XYZW;
        // The registers after the scratch register are declared only once an instruction needs them.
        if (scratch != 0)
            m_shader.DeclareTemporaryRegisters(GetScratchRegister() + scratch + 1);
    }
    channels = SHADER_MASK::NONE;
    for (const SHADER_CHANNEL channel : ChannelsOf(m_freeScratchChannels[scratch]))
    {
        if (ChannelsOf(channels).Count() == count)
            break;
        channels |= ChannelMask(channel);
    }
    m_freeScratchChannels[scratch] &= ~channels;
    number = GetScratchRegister() + scratch;
    return ErrorCode::Ok();
}

ErrorCode CD3D10Translator::MoveToScratch(SShaderSourceOperand& source, uint32_t number, SHADER_MASK channels)
{
    const CILOperand scratch = IL::Temp(number).WithPrecision(source.token.precision);
    CShaderInstruction move;
    // Only an integer can have a modifier here: an index, or a source of an opcode whose IL form takes none.
    const IL_OPCODE opcode = source.token.HasModifier() ? IL_OPCODE::MOV_I32 : IL_OPCODE::MOV;
    TARN_TRY(IL::Op(opcode).Build(move, {scratch.Masked(channels), source}));
    source = scratch.AsSource();
    return AppendInstruction(move);
}

ErrorCode CD3D10Translator::ApplyIntegerModifiers(SShaderSourceOperand& source)
{
    // The move takes only the register's channels that the swizzle names, packed into free channels of a scratch register,
    // so that several such sources of one instruction fit beside each other.
    const SShaderSwizzle swizzle = source.token.Swizzle();
    const SHADER_MASK named = swizzle.ReadMask();
    uint32_t number = 0;
    SHADER_MASK packed = SHADER_MASK::NONE;
    TARN_TRY(TakeScratchChannels(ChannelsOf(named).Count(), number, packed));
    SShaderSwizzle gathering = SShaderSwizzle::Identity();
    SShaderSwizzle reading = SShaderSwizzle::Identity();
    auto slot = ChannelsOf(packed).begin();
    for (const SHADER_CHANNEL channel : ChannelsOf(named))
    {
        gathering.Set(*slot, channel);
        for (const SHADER_CHANNEL position : g_cChannels)
        {
            if (swizzle.Select(position) == channel)
                reading.Set(position, *slot);
        }
        ++slot;
    }
    source.token.SetSwizzle(gathering);
    TARN_TRY(MoveToScratch(source, number, packed));
    source.token.SetSwizzle(reading);
    return ErrorCode::Ok();
}

ErrorCode CD3D10Translator::SetRelativeRegister(const SD3D10DecodedInstruction& decoded, const SD3D10Operand& relative,
                                                bool isForSource, SShaderSourceRegisterToken& token, int32_t& registerOffset)
{
    const SShaderSwizzle selected = SShaderSwizzle::Replicate(relative.token.SelectedChannel());
    if (IsPlainIndexRegister(relative, isForSource, m_reader.HasRanges()))
    {
        token.type = D3D10::MapRegisterType(relative.Type());
        token.number = relative.Number();
        token.hasIndirectOffset = relative.indexCount >= 2;
        token.SetSwizzle(selected);
        registerOffset = static_cast<int32_t>(relative.indices[1].value);
        return ErrorCode::Ok();
    }

    SShaderSourceOperand value;
    TARN_TRY(TranslateSourceOperand(decoded, relative, value));
    value.token.SetSwizzle(selected);
    uint32_t number = 0;
    SHADER_MASK channel = SHADER_MASK::NONE;
    TARN_TRY(TakeScratchChannels(1, number, channel));
    TARN_TRY(MoveToScratch(value, number, channel));
    token = value.token;
    token.SetSwizzle(SShaderSwizzle::Replicate(*ChannelsOf(channel)));
    return ErrorCode::Ok();
}

ErrorCode CD3D10Translator::TranslateDestinationOperand(const SD3D10DecodedInstruction& decoded, const SD3D10Operand& operand,
                                                        SShaderDestinationOperand& destination)
{
    SShaderDestinationRegisterToken& token = destination.token;
    switch (operand.Type())
    {
    case NULL_REGISTER:
        destination = IL::Temp(GetScratchRegister()).Masked(SHADER_MASK::NONE).AsDestination();
        return ErrorCode::Ok();
    case OUTPUT_DEPTH:
    case OUTPUT_DEPTH_GREATER_EQUAL:
    case OUTPUT_DEPTH_LESS_EQUAL:
    case OUTPUT_COVERAGE_MASK:
        // These outputs take no indices, but their writes still saturate and keep their precision: `mov_sat oDepth` writes
        // a depth in [0, 1].
        destination =
            IL::Output(operand.Type() == OUTPUT_COVERAGE_MASK ? g_cCoverageMaskRegister : g_cDepthRegister).X().AsDestination();
        ApplyResultModifiers(decoded, operand, token);
        return ErrorCode::Ok();
    default: token.type = D3D10::MapRegisterType(operand.Type());
    }
    if (!CarriesIndices(operand.Type()))
        return ErrorCode::Ok();

    const SD3D10Operand* relative = nullptr;
    if (operand.indexCount == 1)
    {
        token.number = operand.Number();
        relative = operand.indices[0].relative;
    }
    else if (operand.indexCount == 2)
    {
        token.number = operand.indices[0].relative ? 0 : operand.Number();
        token.hasIndirectOffset = operand.indices[1].hasValue;
        destination.indirectOffset = static_cast<int32_t>(operand.indices[1].value);
        relative = operand.indices[1].relative;
    }
    if (relative)
    {
        token.hasIndirectRegister = true;
        TARN_TRY(
            SetRelativeRegister(decoded, *relative, false, destination.indirectRegister, destination.indirectRegisterOffset));
    }

    if (operand.token.Components() == D3D10_COMPONENTS::FOUR)
        token.writeMask = GetOperandMask(operand);
    ApplyResultModifiers(decoded, operand, token);
    token.nonUniform = m_reader.HasRanges() && operand.extension.IsNonUniform();
    return ErrorCode::Ok();
}

ErrorCode CD3D10Translator::TranslateSourceOperand(const SD3D10DecodedInstruction& decoded, const SD3D10Operand& operand,
                                                   SShaderSourceOperand& source)
{
    SShaderSourceRegisterToken& token = source.token;
    token.type = D3D10::MapRegisterType(operand.Type());
    token.precision = GetSourcePrecision(decoded, operand);
    token.nonUniform = m_reader.HasRanges() && operand.extension.IsNonUniform();
    if (IsImmediate(operand.Type()))
    {
        token.number = operand.token.ValueCount();
        std::copy_n(operand.immediates, g_cChannelCount, source.immediate);
    }
    if (!CarriesIndices(operand.Type()))
        return ErrorCode::Ok();

    const D3D10_MODIFIER modifier = operand.extension.Modifier();
    token.negate = modifier == D3D10_MODIFIER::NEGATE || modifier == D3D10_MODIFIER::NEGATED_ABS;
    token.absolute = modifier == D3D10_MODIFIER::ABS || modifier == D3D10_MODIFIER::NEGATED_ABS;
    token.SetSwizzle(GetSwizzle(operand.token));
    return TranslateSourceAddress(decoded, operand, source);
}

ErrorCode CD3D10Translator::SetIndirectIndex(const SD3D10DecodedInstruction& decoded, const SD3D10Index& index,
                                             SShaderSourceOperand& source)
{
    source.token.hasIndirectOffset = index.hasValue;
    source.indirectOffset = static_cast<int32_t>(index.value);
    source.token.hasIndirectRegister = index.relative != nullptr;
    if (!index.relative)
        return ErrorCode::Ok();
    return SetRelativeRegister(decoded, *index.relative, true, source.indirectRegister, source.indirectRegisterOffset);
}

ErrorCode CD3D10Translator::SetAccessIndex(const SD3D10DecodedInstruction& decoded, const SD3D10Index& index,
                                           SShaderSourceOperand& source)
{
    source.token.hasAccessOffset = index.hasValue;
    source.accessOffset = static_cast<int32_t>(index.value);
    source.token.hasAccessRegister = index.relative != nullptr;
    if (!index.relative)
        return ErrorCode::Ok();
    return SetRelativeRegister(decoded, *index.relative, true, source.accessRegister, source.accessRegisterOffset);
}

ErrorCode CD3D10Translator::TranslateSourceAddress(const SD3D10DecodedInstruction& decoded, const SD3D10Operand& operand,
                                                   SShaderSourceOperand& source)
{
    const D3D10_OPERAND_TYPE type = operand.Type();
    const auto& [first, second, third] = operand.indices;
    uint32_t& number = source.token.number;

    if (type == THIS_POINTER)
    {
        // A program may read the data of an instance without ever calling it.
        number = GetInterfaceBufferSlot();
        m_shader.DeclareConstantBufferUsed(number);
        return SetIndirectIndex(decoded, first, source);
    }
    if (type == INTERFACE)
    {
        // The slots of an array's instances for one call site are neighbours in the call buffer.
        number = GetInterfaceBufferSlot();
        uint32_t slot = 0;
        TARN_REQUIRE(m_shader.GetInterfaceSlot(first.value, decoded.CallSite(), slot));
        return SetIndirectIndex(decoded, {true, slot + second.value, second.relative}, source);
    }
    if (type == IMMEDIATE_CONSTANT_BUFFER)
    {
        number = m_shader.GetImmediateConstantBufferSlot();
        source.token.hasAccessOffset = m_reader.HasRanges();
        return SetIndirectIndex(decoded, first, source);
    }

    // A model 5.1 program names a buffer by the fixed id of its range, its register and its row. Any other form would read
    // whatever buffer had the number that it gives: the immediate constants, or one that a renamed range took.
    if (type == CONSTANT_BUFFER && m_reader.HasRanges())
        TARN_REQUIRE(operand.indexCount == 3 && !first.relative);
    const bool isSampledBinding = type == SAMPLER || type == RESOURCE;
    if (!m_reader.HasRanges() && !first.relative)
        TARN_REQUIRE(IsRegisterOfFormat(type, first.value));
    if (operand.indexCount == 1)
    {
        if (isSampledBinding && first.relative)
            return SetIndirectIndex(decoded, first, source);
        number = first.value;
        return SetIndirectIndex(decoded, {.relative = first.relative}, source);
    }
    if (operand.indexCount == 2)
    {
        if (m_reader.HasRanges() && (isSampledBinding || type == UAV))
        {
            number = first.value;
            return SetAccessIndex(decoded, second, source);
        }
        const bool isPerVertex = type == INPUT || type == INPUT_CONTROL_POINT || type == OUTPUT_CONTROL_POINT;
        if (isPerVertex || (type == CONSTANT_BUFFER && first.relative))
            TARN_TRY(SetAccessIndex(decoded, first, source));
        else
            number = first.value;
        return SetIndirectIndex(decoded, second, source);
    }
    if (operand.indexCount == 3 && m_reader.HasRanges() && type == CONSTANT_BUFFER)
    {
        // An id that no declaration gives keeps its number, which the compile refuses, unless another buffer has that.
        const std::optional<uint32_t> range = ConstantBufferRangeNumber(first.value);
        TARN_REQUIRE(range || IsFreeConstantBufferNumber(first.value));
        number = range.value_or(first.value);
        TARN_TRY(SetAccessIndex(decoded, second, source));
        return SetIndirectIndex(decoded, third, source);
    }
    return ErrorCode::Ok();
}

} // namespace TARN
