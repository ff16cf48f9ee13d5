// The pipeline state of a handle in a program binary.
#include "frontends/opengl/binary/binary_records.h"

#include <algorithm>

namespace TARN
{
namespace
{

// Six selectors take 3 bits each, and the four unit modes below take 2.
constexpr uint32_t g_cSelectorCount = 6;
constexpr uint32_t g_cUnitModeCount = 4;

template <class Entry>
bool IsUsed(const Entry& entry)
{
    // An entry equal to a fresh value of its type counts as unused, which is why the reader can
    // leave it out.
    return entry != Entry();
}

bool IsUsed(const SChannelSelect& select)
{
    return select.IsPresent();
}

// An array cannot be compared with a fresh value as a whole, so the words are tested one by one.
bool IsUsed(const uint32_t (&words)[g_cChannelCount])
{
    // The template argument names one function; IsUsed alone would be a set of overloads that
    // cannot be passed on.
    return std::ranges::any_of(words, IsUsed<uint32_t>);
}

/// The entries up to the last one in use, behind their count.
template <class Entry, size_t Capacity>
void TransferEntries(CFieldStream& stream, Entry (&entries)[Capacity], auto transfer)
{
    // Entries 5, 0, 7, 0 give a count of 3: the 0 in the middle is stored and the last one is not.
    uint32_t count = Capacity;
    while (count != 0 && !IsUsed(entries[count - 1]))
        --count;
    // Only entries below the stored count are touched. The reader leaves the rest as they were, so
    // the state passed in must start out with unused entries.
    for (Entry& entry : std::span(entries, stream.ExchangeIndex(count, Capacity + 1)))
        transfer(entry);
}

/// The same with a flag in front of each entry, and nothing more for one that is not in use.
void TransferUsedEntries(CFieldStream& stream, auto& entries, auto transfer)
{
    TransferEntries(stream, entries, [&](auto& entry) {
        // An unused entry is likewise not reset on reading.
        if (stream.ExchangeFlag(IsUsed(entry)))
            transfer(entry);
    });
}

/// For the flag bytes that count as set whenever they are not 0.
bool TransferByteFlag(CFieldStream& stream, uint8_t& flag)
{
    // A byte of 7 is written as one set bit and comes back as 1.
    stream.Store(flag, stream.ExchangeFlag(flag != 0));
    // Read after the store, so the caller can branch on the result in both directions.
    return flag != 0;
}

void TransferByteFlags(CFieldStream& stream, auto& flags)
{
    TransferEntries(stream, flags, [&](uint8_t& flag) { TransferByteFlag(stream, flag); });
}

void TransferModes(CFieldStream& stream, auto& modes)
{
    TransferEntries(stream, modes, [&](auto& mode) { stream.Choice(mode, g_cUnitModeCount); });
}

void TransferWords(CFieldStream& stream, std::span<uint32_t> words)
{
    // No count is stored; the length of the span has to be the same on both sides.
    for (uint32_t& word : words)
        stream.Unsigned(word);
}

void TransferCommonState(CFieldStream& stream, SCompilerInputStateCommonOpenGL& state)
{
    TransferUsedEntries(stream, state.ChannelSelect, [&](SChannelSelect& select) {
        // The selectors are exchanged in a loop before they are combined. As arguments of the call
        // they would be evaluated in no fixed order, and the channels could be mixed up in the
        // stream.
        CHANNEL_SELECTOR selectors[g_cChannelCount];
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
            selectors[channel] = stream.ExchangeChoice(select.Get(channel), g_cSelectorCount);
        stream.Store(select, SChannelSelect::Of(selectors[0], selectors[1], selectors[2], selectors[3]));
    });
    TransferByteFlags(stream, state.UnitFlags);
    TransferModes(stream, state.XAddressMode);
    TransferModes(stream, state.YAddressMode);
    TransferModes(stream, state.ZAddressMode);
    TransferUsedEntries(stream, state.UnitWords, [&](auto& words) { TransferWords(stream, words); });
    stream.Unsigned(state.ProgramWord);
}

} // namespace

// The overloads begin with the common state and go on with the fields of their stage, whose order
// is the format.
void TransferInputState(CFieldStream& stream, SCompilerInputStateVertexShaderOpenGL& state)
{
    TransferCommonState(stream, state);
    stream.Flags(state.VertexMasksInputs);
    TransferByteFlags(stream, state.AttributeFormatEnable);
    TransferUsedEntries(stream, state.AttributeFormat, [&](uint32_t& format) {
        // Only used formats get here when writing, so the value is at least 1 and is stored one
        // lower: format 1 becomes code 0. On reading the argument is ignored, so the wrap of 0 - 1
        // does no harm.
        stream.Store(format, stream.ExchangeChoice(format - 1, g_cHighestAttributeFormat) + 1);
    });
    stream.Flags(state.VertexClampsColors);
    // Bits keeps the low eight bits and, unlike Choice, does not fail for a larger value.
    stream.Bits(state.OutputEntryMask, 8);
}

void TransferInputState(CFieldStream& stream, SCompilerInputStateHullShaderOpenGL& state)
{
    TransferCommonState(stream, state);
    // Flags stores the lowest bit alone, unlike TransferByteFlag, so these bytes have to hold 0 or
    // 1.
    for (uint8_t& flag : state.HullFlags)
        stream.Flags(flag);
    stream.Unsigned(state.HullWord);
}

void TransferInputState(CFieldStream& stream, SCompilerInputStateDomainShaderOpenGL& state)
{
    TransferCommonState(stream, state);
    stream.Flags(state.DomainFlag);
    stream.Unsigned(state.DomainWord);
    stream.Bits(state.OutputEntryMask, 8);
}

void TransferInputState(CFieldStream& stream, SCompilerInputStateGeometryShaderOpenGL& state)
{
    TransferCommonState(stream, state);
    stream.Flags(state.GeometryFlag);
    stream.Bits(state.OutputEntryMask, 8);
}

void TransferInputState(CFieldStream& stream, SCompilerInputStateComputeShaderOpenGL& state)
{
    TransferCommonState(stream, state);
    stream.Flags(state.ComputeIsIndirectDispatch, state.ComputeLimitsThreads);
    stream.Unsigned(state.ComputeWord);
}

void TransferInputState(CFieldStream& stream, SCompilerInputStatePixelShaderOpenGL& state)
{
    TransferCommonState(stream, state);
    TransferByteFlags(stream, state.PixelUnitConvertsFromYuv);
    TransferByteFlags(stream, state.PixelUnitStoredFlags);
    const auto transferWord = [&](uint32_t& word) { stream.Unsigned(word); };
    TransferEntries(stream, state.PixelUnitYuvStandards, transferWord);
    TransferEntries(stream, state.PixelUnitReturnSwizzleModes, transferWord);
    stream.Unsigned(state.PixelColorInterpolation, state.PixelTextureInterpolation);
    // The fog fields and the extra words follow only an enabled flag. Without it the writer drops
    // their values and the reader leaves its own as they are.
    if (TransferByteFlag(stream, state.PixelGroupEnable))
    {
        SFogStateOpenGL& fog = state.PixelGroup;
        stream.Unsigned(fog.formula, fog.source, fog.inputRegister, fog.inputChannel, fog.interpolation);
        TransferWords(stream, state.PixelGroupExtra);
    }
    stream.Flags(state.PixelInvertsY);
    stream.Bits(state.PixelStoredBits, 4);
    stream.Flags(state.PixelClampsColors);
    stream.Bits(state.PixelColorClampMask, 8);
    stream.Flags(state.PixelIsForcedMode);
    // Stored whether or not the flag before it is set, so it needs no branch.
    stream.Bits(state.PixelForcedModeKind, 4);
    stream.Bits(state.PixelRenderTargetMask, 8);
    stream.Flags(state.PixelIgnoresCoverageOutput, state.PixelHalvesPrimitiveId);
    TransferModes(stream, state.PixelUnitModes);
    // The flag keeps the usual case, no advanced blending, to one bit. PixelShadesPerSample
    // travels only with a blend mode; without one its value is not stored.
    if (stream.ExchangeFlag(state.PixelAdvancedBlendMode != 0))
    {
        stream.Bits(state.PixelAdvancedBlendMode, 4);
        stream.Flags(state.PixelShadesPerSample);
    }
    stream.Bits(state.PixelHeaderlessTargetMask, 8);
    stream.Flags(state.PixelOmitsSourceAlpha);
}

} // namespace TARN
