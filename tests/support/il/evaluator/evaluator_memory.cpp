// The loads and stores of an invocation's buffers, views and shared memory, with their atomics and counters.
#include "tests/support/il/evaluator/evaluator_access.h"

namespace TARN
{

namespace
{

/// The byte address of the last word that 32 bits of address reach, which lies past every surface.
constexpr uint64_t g_cLastWordAddress = UINT32_MAX & ~uint64_t{3};

/// The value that an atomic leaves in memory.
std::optional<uint32_t> Combined(IL_OPCODE opcode, uint32_t old, uint32_t value, uint32_t compare)
{
    const auto asInt = [](uint32_t word) { return static_cast<int32_t>(word); };
    switch (opcode)
    {
    case ATOMIC_AND:
    case ATOMIC_AND_RETURN: return old & value;
    case ATOMIC_OR:
    case ATOMIC_OR_RETURN: return old | value;
    case ATOMIC_XOR:
    case ATOMIC_XOR_RETURN: return old ^ value;
    case ATOMIC_ADD:
    case ATOMIC_ADD_RETURN: return old + value;
    case ATOMIC_DEC_RETURN: return old - 1;
    case ATOMIC_MAX_I32:
    case ATOMIC_MAX_RETURN_I32: return static_cast<uint32_t>(std::max(asInt(old), asInt(value)));
    case ATOMIC_MIN_I32:
    case ATOMIC_MIN_RETURN_I32: return static_cast<uint32_t>(std::min(asInt(old), asInt(value)));
    case ATOMIC_MAX_U32:
    case ATOMIC_MAX_RETURN_U32: return std::max(old, value);
    case ATOMIC_MIN_U32:
    case ATOMIC_MIN_RETURN_U32: return std::min(old, value);
    case ATOMIC_EXCHANGE_RETURN: return value;
    case ATOMIC_CMP_STORE:
    case ATOMIC_CMP_EXCHANGE_RETURN: return old == compare ? value : old;
    default: return {};
    }
}

constexpr bool ComparesAndStores(IL_OPCODE opcode)
{
    return opcode == ATOMIC_CMP_STORE || opcode == ATOMIC_CMP_EXCHANGE_RETURN;
}

/// The swizzle of the memory that a load reads, which picks a loaded word for each channel of its destination: that of its
/// last binding, as the access applies it.
SShaderSwizzle MemorySwizzle(const CShaderInstruction& instruction)
{
    SShaderSwizzle swizzle;
    for (uint32_t index = 0; index < instruction.GetSourceCount(); ++index)
    {
        if (const SShaderSourceOperand source = instruction.GetSource(index);
            IsBinding(source.token.type) && source.token.type != TYPE::SAMPLER)
            swizzle = source.token.Swizzle();
    }
    return swizzle;
}

/// Spreads a place over the low bits of a mark whose exponent keeps it clear of small numbers, of zero and of NaN.
uint32_t MarkOfPlace(uint64_t place)
{
    constexpr uint32_t cMarkExponent = 0x4D000000;
    constexpr uint32_t cMarkBits = 0x00FFFFFF;
    place ^= place >> 33;
    place *= 0xFF51AFD7ED558CCDull;
    place ^= place >> 33;
    return cMarkExponent | (static_cast<uint32_t>(place) & cMarkBits);
}

} // namespace

uint32_t OutsideWord(uint64_t word)
{
    return MarkOfPlace(word);
}

uint32_t OutsideTexelChannel(uint32_t u, uint32_t v, uint32_t r, uint32_t channel)
{
    // Texels lie apart from the words of buffers.
    constexpr uint64_t cTexelPlaces = uint64_t{1} << 63;
    return MarkOfPlace(cTexelPlaces ^ (((uint64_t{u} * 0x10001 + v) * 0x10001 + r) * g_cChannelCount + channel));
}

uint32_t OutsideConstant(uint32_t row, uint32_t channel)
{
    return OutsideWord(uint64_t{row} * g_cChannelCount + channel);
}

void CILInvocation::NoteWordAccess(const SILBinding& binding, uint32_t word, IL_WORD_ACCESS access,
                                   const CShaderInstruction& instruction, bool keepsValue)
{
    if (m_shared.races)
        m_shared.races->Note(binding, word, groupLane, access, instruction, keepsValue);
}

// ---- Memory

std::optional<SILValue> CILInvocation::AccessMemory(const CShaderInstruction& instruction, const SILAccess& access)
{
    const IL_OPCODE opcode = access.opcode;
    if (access.bindings.empty())
    {
        Fail(OpcodeText(opcode) + " names no surface");
        return {};
    }
    // The view is the last binding: after the result of an atomic that returns one.
    const SILRegister& view = access.bindings.back();
    const std::optional<SILBinding> binding = BindingOf(view);
    SILSurface* surface = binding ? SurfaceOf(*binding) : nullptr;
    if (!surface)
        return {};
    const auto written = [&] {
        if (std::ranges::find(m_shared.written, *binding) == m_shared.written.end())
            m_shared.written.push_back(*binding);
    };
    const std::vector<SILValue>& values = access.values;
    const auto needs = [&](size_t count) {
        if (values.size() < count)
            Fail(OpcodeText(opcode) + " lacks a source");
        return values.size() >= count;
    };

    // The byte address of a structured access is its element times the stride, plus its offset, without the wrap of 32-bit
    // arithmetic: an element past the surface lies outside it, however far.
    const auto structuredAddress = [&](const SILValue& index, const SILValue& offset) -> std::optional<uint64_t> {
        uint32_t stride = surface->stride;
        if (const CShaderResourceDecl* declarations =
                m_shader && stride == 0 ? ResourceDeclarationsOf(*m_shader, view.type) : nullptr)
            stride = declarations->GetResourceStride(view.number);
        if (stride == 0 && std::ranges::find(m_shared.seeded, *binding) != m_shared.seeded.end())
            stride = g_cSeededStride;
        if (stride == 0)
        {
            Fail(OpcodeText(opcode) + " on a surface without a stride");
            return {};
        }
        return uint64_t{index.bits[0]} * stride + offset.bits[0];
    };
    const auto noteWord = [&](uint64_t word, IL_WORD_ACCESS kind, bool keepsValue = false) {
        if (word < surface->words.size())
            NoteWordAccess(*binding, static_cast<uint32_t>(word), kind, instruction, keepsValue);
    };
    // An address between two words reaches bytes that the IL leaves to the machine; the evaluator takes the word that
    // holds it.
    const auto noteBetweenWords = [&](uint64_t address) {
        if (address % sizeof(uint32_t) != 0 && m_accessBetweenWords.empty())
            m_accessBetweenWords = OpcodeText(opcode) + " at byte " + std::to_string(address) + ", which is not a multiple of 4";
    };
    const auto loadWords = [&](uint64_t address) {
        noteBetweenWords(address);
        // Of the four words, a load reads those that reach a written channel of its destination.
        const SShaderSwizzle swizzle = MemorySwizzle(instruction);
        const SHADER_MASK reaching = instruction.GetDestinationCount() != 0
                                         ? instruction.GetDestinationRegister(0).writeMask & EnabledChannels(instruction)
                                         : SHADER_MASK::NONE;
        for (const SHADER_CHANNEL channel : ChannelsOf(reaching))
            noteWord(uint64_t{address} / 4 + ChannelIndex(swizzle.Select(channel)), IL_WORD_ACCESS::READ);
        SILValue result;
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
        {
            const uint64_t word = address / 4 + channel;
            result.bits[channel] = word < surface->words.size() ? surface->words[word] : OutsideAnswer(OutsideWord(word));
            if (word < surface->words.size() && surface->IsRounded(static_cast<uint32_t>(word)))
                m_answerRounding |= ChannelMask(g_cChannels[channel]);
        }
        if (address / 4 >= surface->words.size())
            NoteReadOutside(OpcodeText(opcode) + " outside its surface, at byte " + std::to_string(address));
        return result;
    };
    // The rounded channels of the value that a store writes, source `index` of the access.
    const auto roundingOf = [&](size_t index) {
        return index < m_accessRounding.size() ? m_accessRounding[index] : SHADER_MASK::NONE;
    };
    const auto storeWords = [&](uint64_t address, const SILValue& value, SHADER_MASK rounded) {
        noteBetweenWords(address);
        for (const SHADER_CHANNEL channel : ChannelsOf(static_cast<SHADER_MASK>(access.detail)))
        {
            const uint64_t word = address / 4 + ChannelIndex(channel);
            if (word >= surface->words.size())
                continue;
            noteWord(word, IL_WORD_ACCESS::WRITE, surface->words[word] == value.bits[ChannelIndex(channel)]);
            surface->words[word] = value.bits[ChannelIndex(channel)];
            NoteStoredWord(*surface, *binding, static_cast<uint32_t>(word), surface->words[word], HasChannel(rounded, channel));
        }
        written();
        return SILValue();
    };

    switch (opcode)
    {
    case LOAD_TYPED:
    case LOAD_TYPED_VIA_SAMPLER:
    case LOAD_TYPED_MS: {
        if (!needs(opcode == LOAD_TYPED_MS ? 2 : 1))
            return {};
        const std::optional<uint32_t> texel =
            TexelAt(*surface, IntsOf(values[0]), 0, opcode == LOAD_TYPED_MS ? values[1].bits[0] : 0);
        if (!texel)
        {
            NoteReadOutside(OpcodeText(opcode) + " outside its surface");
            return OutsideTexel(IntsOf(values[0]));
        }
        m_answerRounding |= surface->RoundedChannels(*texel);
        return surface->texels[*texel];
    }
    case STORE_TYPED:
        if (!needs(2))
            return {};
        if (const std::optional<uint32_t> texel =
                StoreTexel(*surface, IntsOf(values[0]), values[1], static_cast<SHADER_MASK>(access.detail)))
        {
            for (const SHADER_CHANNEL channel : ChannelsOf(static_cast<SHADER_MASK>(access.detail)))
                NoteStoredWord(*surface, *binding, *texel * g_cChannelCount + ChannelIndex(channel),
                               values[1].bits[ChannelIndex(channel)], HasChannel(roundingOf(1), channel));
        }
        written();
        return SILValue();
    case LOAD_RAW: return needs(1) ? std::optional(loadWords(values[0].bits[0])) : std::nullopt;
    case LOAD_STRUCTURED: {
        const std::optional<uint64_t> address = needs(2) ? structuredAddress(values[0], values[1]) : std::nullopt;
        return address ? std::optional(loadWords(*address)) : std::nullopt;
    }
    case STORE_RAW: return needs(2) ? std::optional(storeWords(values[0].bits[0], values[1], roundingOf(1))) : std::nullopt;
    case STORE_STRUCTURED: {
        const std::optional<uint64_t> address = needs(3) ? structuredAddress(values[0], values[1]) : std::nullopt;
        return address ? std::optional(storeWords(*address, values[2], roundingOf(2))) : std::nullopt;
    }
    case COUNTER_INCREMENT: written(); return SILValue::Splat(surface->counter++);
    case COUNTER_DECREMENT: written(); return SILValue::Splat(--surface->counter);
    default: {
        if (!needs(opcode == ATOMIC_DEC_RETURN ? 1 : 2))
            return {};
        // A structured view takes the element and the offset from the first two channels of the address.
        SILValue address = values[0];
        if (surface->texels.empty() && surface->stride != 0)
        {
            const std::optional<uint64_t> bytes =
                structuredAddress(SILValue::Splat(address.bits[0]), SILValue::Splat(address.bits[1]));
            if (!bytes)
                return {};
            // An element past 32 bits of bytes is as far outside as the last word that they reach.
            address = SILValue::Splat(static_cast<uint32_t>(std::min<uint64_t>(*bytes, g_cLastWordAddress)));
        }
        if (surface->texels.empty())
        {
            noteBetweenWords(address.bits[0]);
            noteWord(address.bits[0] / 4, IL_WORD_ACCESS::ATOMIC);
        }
        std::optional<SILValue> old = Atomic(opcode, *surface, *binding, address, std::span(values).subspan(1),
                                             std::span(m_accessRounding).subspan(std::min<size_t>(1, m_accessRounding.size())));
        if (old)
            written();
        return old;
    }
    }
}

uint32_t CILInvocation::OutsideAnswer(uint32_t mark) const
{
    return m_environment.marksReadsOutside ? mark : 0;
}

SILValue CILInvocation::OutsideTexel(const std::array<int32_t, g_cChannelCount>& at) const
{
    SILValue value;
    for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
        value.bits[channel] = OutsideAnswer(OutsideTexelChannel(static_cast<uint32_t>(at[0]), static_cast<uint32_t>(at[1]),
                                                                static_cast<uint32_t>(at[2]), channel));
    return value;
}

SILValue CILInvocation::OutsideConstantRow(uint32_t row) const
{
    SILValue value;
    for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
        value.bits[channel] = OutsideAnswer(OutsideConstant(row, channel));
    return value;
}

void CILInvocation::NoteStoredWord(SILSurface& surface, const SILBinding& binding, uint32_t position, uint32_t bits,
                                   bool isRounded)
{
    surface.NoteRounded(position, isRounded);
    const auto note = [&](std::set<std::pair<SILBinding, uint32_t>>& words, const std::set<uint32_t>& given) {
        if (given.contains(bits))
            words.insert({binding, position});
        else
            words.erase({binding, position});
    };
    note(m_shared.convertedHalfNaNWords, m_convertedHalfNaNs);
    // A word of a widened NaN goes on as float arithmetic's result does, through moves and loads; an integer or bit
    // instruction that reads it makes a word of its own.
    if (m_result.widenedNaN && isRounded && (bits == g_cDoubleNaNLow || bits == g_cDoubleNaNHigh))
        m_shared.widenedNaNWords.insert({binding, position});
    else
        m_shared.widenedNaNWords.erase({binding, position});
    note(m_shared.specialFloatWords, m_specialFloats);
}

std::optional<SILValue> CILInvocation::Atomic(IL_OPCODE opcode, SILSurface& surface, const SILBinding& binding,
                                              const SILValue& address, std::span<const SILValue> operands,
                                              std::span<const SHADER_MASK> roundedOperands)
{
    uint32_t* word = nullptr;
    uint32_t position = 0;
    if (!surface.texels.empty())
    {
        if (const std::optional<uint32_t> index = TexelAt(surface, IntsOf(address), 0, 0))
        {
            word = &surface.texels[*index].bits[0];
            position = *index * g_cChannelCount;
        }
    }
    else if (address.bits[0] / 4 < surface.words.size())
    {
        word = &surface.words[address.bits[0] / 4];
        position = address.bits[0] / 4;
    }
    const bool compares = ComparesAndStores(opcode);
    const uint32_t value = operands.empty() ? 0 : operands[compares ? 1 : 0].bits[0];
    const uint32_t compare = compares ? operands[0].bits[0] : 0;
    if (compares && operands.size() < 2)
    {
        Fail(OpcodeText(opcode) + " lacks a source");
        return {};
    }
    const std::optional<uint32_t> probe = Combined(opcode, 0, value, compare);
    if (!probe)
    {
        std::ostringstream text;
        text << "the evaluator knows no meaning of " << OpcodeText(opcode) << " on " << binding;
        Fail(text.str());
        return {};
    }
    // Outside the surface nothing is written, and the result is 0, or the mark of the place.
    if (!word)
    {
        NoteReadOutside(OpcodeText(opcode) + " outside its surface");
        if (!surface.texels.empty())
            return SILValue::Bits(OutsideTexel(IntsOf(address)).bits[0], 0, 0, 0);
        return SILValue::Bits(OutsideAnswer(OutsideWord(address.bits[0] / 4)), 0, 0, 0);
    }
    const uint32_t old = *word;
    *word = *Combined(opcode, old, value, compare);
    // An exchange that stores its value passes on what rounded it, and a bitwise operation what rounded either word, as
    // it keeps the place of every bit; an extreme leaves one of the two words, with its note. The other atomics compute
    // with integers, and a word that they leave as it was keeps its note.
    const size_t valueIndex = compares ? 1 : 0;
    const bool wasRounded = surface.IsRounded(position);
    const bool isValueRounded = valueIndex < roundedOperands.size() && HasChannel(roundedOperands[valueIndex], SHADER_CHANNEL::X);
    bool isRounded = *word == old && wasRounded;
    switch (opcode)
    {
    case ATOMIC_EXCHANGE_RETURN: isRounded = isValueRounded; break;
    case ATOMIC_CMP_STORE:
    case ATOMIC_CMP_EXCHANGE_RETURN: isRounded = old == compare ? isValueRounded : wasRounded; break;
    case ATOMIC_AND:
    case ATOMIC_AND_RETURN:
    case ATOMIC_OR:
    case ATOMIC_OR_RETURN:
    case ATOMIC_XOR:
    case ATOMIC_XOR_RETURN: isRounded = wasRounded || isValueRounded; break;
    case ATOMIC_MAX_I32:
    case ATOMIC_MAX_RETURN_I32:
    case ATOMIC_MIN_I32:
    case ATOMIC_MIN_RETURN_I32:
    case ATOMIC_MAX_U32:
    case ATOMIC_MAX_RETURN_U32:
    case ATOMIC_MIN_U32:
    case ATOMIC_MIN_RETURN_U32: isRounded = (*word == old && wasRounded) || (*word == value && isValueRounded); break;
    default: break;
    }
    NoteStoredWord(surface, binding, position, *word, isRounded);
    // The old word that an atomic answers with is given as memory held it.
    if (opcode != ATOMIC_DEC_RETURN && wasRounded)
        m_answerRounding = SHADER_MASK::XYZW;
    return SILValue::Splat(opcode == ATOMIC_DEC_RETURN ? *word : old);
}

} // namespace TARN
