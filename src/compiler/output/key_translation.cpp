/*
 * Turns the loose bytes and enumerations of a client's input state into the compact key that a
 * stage's driver is compiled with. Each translation starts from a zeroed key that already holds
 * the mask of flagged units, then copies the stage's own fields, cut down to the bits that the key
 * has for them. Settings that are switched off stay zero, so leftover values behind them do not
 * make two keys differ. The pixel stage also hands out resource slots: the caller counts them with
 * CountExtraResourceSlots, obtains that many and passes them to TranslatePixelInputState.
 */
#include "compiler/output/key_translation.h"

namespace TARN
{
namespace
{

// Flags of units from 5 on do not reach the mask, which is therefore at most 0x1F.
constexpr uint32_t g_cKeyedUnitCount = 5;

// Higher bits are dropped without an error: LowBits<5>(37) is 5. Count must stay below 32, since a
// shift by the full width is undefined.
template <uint32_t Count, class Value>
constexpr uint32_t LowBits(Value value)
{
    return static_cast<uint32_t>(value) & ((1u << Count) - 1);
}

// Looks at bit 0 alone, so 1 and 3 are true but 2 is false.
constexpr bool Flag(uint8_t byte)
{
    return byte & 1;
}

// The key must start as zeros because the mask is built with OR. Flags of 1, 0, 1, 0, 0 give a
// mask of 5. Here a flag counts when it is nonzero, not just when bit 0 is set.
template <class Key, class State>
Key BeginKey(const State& state)
{
    Key key = {};
    for (uint32_t unit = 0; unit < g_cKeyedUnitCount; ++unit)
    {
        if (state.unitFlags[unit])
            key.unitMask |= 1u << unit;
    }
    return key;
}

// Used both for counting and for assigning, so that the two agree on what a texture needs. Kinds
// without further planes need nothing.
uint32_t SlotsNeeded(EXTRA_RESOURCE_KIND kind)
{
    switch (kind)
    {
    case EXTRA_RESOURCE_KIND::TWO_PLANES: return 2;
    case EXTRA_RESOURCE_KIND::ONE_PLANE:
    case EXTRA_RESOURCE_KIND::ONE_PLANE_SWAPPED: return 1;
    default: return 0;
    }
}

// Modes and standards are stored just for units whose feature is on. The others keep their zeros.
void TranslateSamplerState(const SPixelShaderInputState& state, SPixelShaderKey& key)
{
    for (uint32_t unit = 0; unit < g_cTextureUnitCount; ++unit)
    {
        if (state.usesSecondResponse[unit])
        {
            key.secondResponseMask |= 1u << unit;
            key.secondResponseModes.Set(unit, state.secondResponseModes[unit]);
        }
        if (state.convertsFromYuv[unit])
        {
            key.yuvConversionMask |= 1u << unit;
            key.yuvStandards.Set(unit, state.yuvStandards[unit]);
            key.returnSwizzleMask |= LowBits<1>(state.returnSwizzleModes[unit]) << unit;
        }
    }
}

// Called just for enabled fog; otherwise the fog fields stay zero.
void TranslateFogState(const SPixelFogState& fog, SPixelShaderKey& key)
{
    key.hasFog = true;
    key.fogFormula = LowBits<2>(fog.formula);
    key.fogSource = LowBits<2>(fog.source);
    key.fogInputRegister = LowBits<5>(fog.inputRegister);
    key.fogInputChannel = LowBits<2>(fog.inputChannel);
}

void TranslateOutputState(const SPixelShaderInputState& state, SPixelShaderKey& key)
{
    key.clampsColors = Flag(state.clampsColors);
    key.colorClampMask = LowBits<8>(state.colorClampMask);
    key.renderTargetMask = state.renderTargetMask;
    key.ignoresCoverageOutput = Flag(state.ignoresCoverageOutput);
    key.preparesOutputs = Flag(state.preparesOutputs);
    key.omitsPreparationPayload = Flag(state.omitsPreparationPayload);
    key.advancedBlendMode = LowBits<4>(state.advancedBlendMode);
    key.headerlessTargetMask = state.headerlessTargetMask;
    key.omitsSourceAlpha = Flag(state.omitsSourceAlpha);
    key.forcedModeKind = LowBits<2>(state.forcedModeKind);
    key.isForcedMode = Flag(state.isForcedMode);
}

// Walks the units in ascending order and takes slots from the front. With slots 7, 8 and 9, a
// one-plane unit gets {7, 7} and a two-plane unit after it {8, 9}. The span is passed by value, so
// the caller's own is not shortened.
void AssignExtraResourceSlots(const SPixelShaderInputState& state, std::span<const uint32_t> slots, SPixelShaderKey& key)
{
    for (uint32_t unit = 0; unit < g_cTextureUnitCount; ++unit)
    {
        const EXTRA_RESOURCE_KIND kind = state.extraResourceKinds[unit];
        const uint32_t needed = SlotsNeeded(kind);
        // A unit that finds too few slots left gets no kind and uses none up, so a later unit with
        // a smaller need can still be served.
        if (needed == 0 || needed > slots.size())
            continue;
        key.extraResourceKinds.Set(unit, static_cast<uint32_t>(kind));
        // With a single plane both indices name the same slot.
        key.extraResourceSlots[unit] = {slots[0], slots[needed - 1]};
        slots = slots.subspan(needed);
    }
}

} // namespace

SVertexShaderKey TranslateVertexInputState(const SVertexShaderInputState& state)
{
    auto key = BeginKey<SVertexShaderKey>(state);
    key.clipPlaneMask = LowBits<8>(state.clipPlaneMask);
    key.masksInputs = Flag(state.masksInputs);
    key.clampsColors = Flag(state.clampsColors);
    key.offsetsVertexId = Flag(state.offsetsVertexId);
    key.transformsPosition = Flag(state.transformsPosition);
    key.transformsClipVertex = Flag(state.transformsClipVertex);
    key.addsTextureCoordinate = Flag(state.addsTextureCoordinate);
    key.hasExtraPayload = Flag(state.hasExtraPayload);
    key.positionOnlyInHeader = Flag(state.positionOnlyInHeader);
    for (uint32_t input = 0; input < g_cVertexAttributeCount; ++input)
        key.attributes[input] = {Flag(state.convertsAttribute[input]), state.attributeConversions[input]};
    return key;
}

SGeometryShaderKey TranslateGeometryInputState(const SGeometryShaderInputState& state)
{
    auto key = BeginKey<SGeometryShaderKey>(state);
    key.clampsColors = Flag(state.clampsColors);
    key.clipPlaneMask = state.clipPlaneMask;
    return key;
}

SHullShaderKey TranslateHullInputState(const SHullShaderInputState& state)
{
    auto key = BeginKey<SHullShaderKey>(state);
    key.clampsColors = Flag(state.clampsColors);
    key.sharesInsideFactor = Flag(state.sharesInsideFactor);
    key.swapsEdgeFactors = Flag(state.swapsEdgeFactors);
    key.adjustsFactors = Flag(state.adjustsFactors);
    key.outputCountFollowsInput = Flag(state.outputCountFollowsInput);
    // Six bits are needed because a patch can have 32 control points, which five bits would turn
    // into 0.
    key.inputControlPointCount = LowBits<6>(state.inputControlPointCount);
    key.firstFactorAdjustment = LowBits<2>(state.factorAdjustment[0]);
    key.secondFactorAdjustment = LowBits<2>(state.factorAdjustment[1]);
    return key;
}

SDomainShaderKey TranslateDomainInputState(const SDomainShaderInputState& state)
{
    auto key = BeginKey<SDomainShaderKey>(state);
    key.clipPlaneMask = LowBits<8>(state.clipPlaneMask);
    key.inputControlPointCount = LowBits<6>(state.inputControlPointCount);
    key.clampsColors = Flag(state.clampsColors);
    return key;
}

SComputeShaderKey TranslateComputeInputState(const SComputeShaderInputState& state)
{
    auto key = BeginKey<SComputeShaderKey>(state);
    key.isIndirectDispatch = Flag(state.isIndirectDispatch);
    return key;
}

// Gives the number of slots to pass to TranslatePixelInputState, at most two for each unit.
uint32_t CountExtraResourceSlots(const SPixelShaderInputState& state)
{
    uint32_t count = 0;
    for (const EXTRA_RESOURCE_KIND kind : state.extraResourceKinds)
        count += SlotsNeeded(kind);
    return count;
}

SPixelShaderKey TranslatePixelInputState(const SPixelShaderInputState& state, std::span<const uint32_t> extraSlots)
{
    auto key = BeginKey<SPixelShaderKey>(state);
    key.isShadowCompareVariant = state.isShadowCompareVariant != 0;
    // For the shadow compare variant the second responses and YUV conversions are left out, even
    // if the state asks for them.
    if (!state.isShadowCompareVariant)
        TranslateSamplerState(state, key);
    key.colorInterpolation = LowBits<4>(state.colorInterpolation);
    key.fogInterpolation = LowBits<4>(state.fogInterpolation);
    key.textureInterpolation = LowBits<4>(state.textureInterpolation);
    if (state.fog.isEnabled)
        TranslateFogState(state.fog, key);
    key.halvesPrimitiveId = Flag(state.halvesPrimitiveId);
    key.invertsY = Flag(state.invertsY);
    key.keepsPayloadMask = Flag(state.keepsPayloadMask);
    key.shadesPerSample = Flag(state.shadesPerSample);
    key.needsSamplePositions = Flag(state.needsSamplePositions);
    TranslateOutputState(state, key);
    AssignExtraResourceSlots(state, extraSlots, key);
    return key;
}

} // namespace TARN
