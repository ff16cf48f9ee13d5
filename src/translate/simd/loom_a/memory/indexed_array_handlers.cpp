// Loads and stores of single channels of an indexed temporary array that the translation keeps in memory. The element is an
// immediate byte offset (sixteen bytes to an element, four to a component) or a register that holds one.
#include "translate/simd/loom_a/simd_translator_loom_a.h"

#include <tarn/shader_instruction.h>

namespace TARN
{

namespace
{

constexpr uint32_t g_cElementBytes = 16;
constexpr uint32_t g_cComponentBytes = 4;

/// Where an access of channel `channel` goes: an immediate byte offset, or the index register's token.
struct SArrayPlace
{
    uint32_t element = 0;
    uint32_t component = 0;
    const SShaderSourceRegisterToken* index = nullptr;
};

SArrayPlace PlaceOf(const CShaderInstruction& il, uint32_t channel)
{
    const SShaderSourceRegisterToken& token = il.GetSourceRegister(0);
    if (token.type != IL_REGISTER_TYPE::IMMEDIATE)
        return {.index = &token};
    const uint32_t bytes = il.GetSourceImmediateValue(0, g_cChannels[token.swizzle >> 2 * channel & 3]);
    return {.element = bytes / g_cElementBytes, .component = bytes / g_cComponentBytes % 4};
}

} // namespace

ErrorCode CSimdTranslatorLoomA::TranslateIndexedArrayLoad(const CShaderInstruction& il, CIRInstructionList& block)
{
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    const SShaderSourceRegisterToken& array = GetSourceToken(il, 1);
    scope.UpdateOkBit(il.GetDestinationCount() != 1 || il.GetSourceCount() != 2 || !array.hasIndirectOffset ||
                      il.GetSourceIndirectOffset(1) != 0 || il.GetOpcode() != IL_OPCODE::LOAD_TEMP_ARRAY);
    const SShaderDestinationRegisterToken& destination = GetDestinationToken(il, 0);
    for (uint32_t channel = 0; channel < g_cChannelCount && scope.IsOk(); ++channel)
    {
        if (!destination.Writes(g_cChannels[channel]))
            continue;
        scope.UpdateOkBit(!IsArrayDeclared(array.number));
        const SArrayPlace place = PlaceOf(il, channel);
        if (scope.IsOk())
            scope.SetStatus(ReadPooledArrayElement(0, CHANNEL_REGISTER::DESTINATION, 0, channel, array.number, place.element,
                                                   place.component, place.index, 0, place.index != nullptr, block));
        uint8_t flags = 0;
        if (scope.IsOk())
            scope.SetStatus(WriteDestinationChannel(flags, il, 0, channel, channel, block));
    }
    return scope.Status();
}

ErrorCode CSimdTranslatorLoomA::TranslateIndexedArrayStore(const CShaderInstruction& il, CIRInstructionList& block)
{
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    const SShaderDestinationRegisterToken& array = GetDestinationToken(il, 0);
    scope.UpdateOkBit(il.GetDestinationCount() != 1 || array.type != IL_REGISTER_TYPE::TEMPORARY || !array.hasIndirectOffset ||
                      array.hasIndirectRegister);
    if (scope.IsOk())
        scope.UpdateOkBit(il.GetDestinationIndirectOffset(0) != 0);
    CSimdRegisterMap& map = GetSimdRegisterMap();
    for (uint32_t channel = 0; channel < g_cChannelCount && scope.IsOk(); ++channel)
    {
        if (!array.Writes(g_cChannels[channel]))
            continue;
        uint8_t flags = 0;
        scope.SetStatus(LoadSourceChannel(flags, il, 1, channel, block));
        // The value is written from the destination's channel registers, which take the loaded source's.
        for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
            map.SetDestinationChannelRegister(0, channel, instance, map.GetSourceChannelRegister(1, channel, instance));
        const SArrayPlace place = PlaceOf(il, channel);
        if (scope.IsOk())
            scope.SetStatus(WritePooledArrayElement(0, 0, channel, array.number, place.element, place.component, place.index, 0,
                                                    place.index != nullptr, block));
    }
    return scope.Status();
}

} // namespace TARN
