// The keys: an input state packed into the form in which stage drivers and translators read it.
//
// A member means what its namesake in the input state means.
#pragma once

#include <cstdint>

#include <tarn/input_states.h>
#include <tarn/output_records.h>

namespace TARN
{

/// What every key begins with.
struct SStageKey
{
    uint32_t unitMask; ///< the first five unit flags
    uint32_t reservedAfterUnits;
};

struct SVertexAttributeKey
{
    uint32_t isConverted;
    uint32_t conversion;
};

struct SVertexShaderKey : SStageKey
{
    uint32_t clipPlaneMask : 8;
    uint32_t masksInputs : 1;
    uint32_t clampsColors : 1;
    uint32_t offsetsVertexId : 1;
    uint32_t transformsPosition : 1;
    uint32_t transformsClipVertex : 1;
    uint32_t addsTextureCoordinate : 1;
    uint32_t hasExtraPayload : 1;
    uint32_t positionOnlyInHeader : 1;
    uint32_t : 16;
    SVertexAttributeKey attributes[g_cVertexAttributeCount];
};

struct SGeometryShaderKey : SStageKey
{
    uint32_t reserved[71];
    uint32_t : 26;
    uint32_t clampsColors : 1;
    uint32_t : 5;
    uint32_t reservedAfterFlags;
    uint32_t clipPlaneMask;
};

struct SHullShaderKey : SStageKey
{
    uint32_t clampsColors : 1;
    uint32_t sharesInsideFactor : 1;
    uint32_t swapsEdgeFactors : 1;
    uint32_t adjustsFactors : 1;
    uint32_t outputCountFollowsInput : 1;
    uint32_t inputControlPointCount : 6;
    uint32_t firstFactorAdjustment : 2;
    uint32_t secondFactorAdjustment : 2;
    uint32_t : 17;
};

struct SDomainShaderKey : SStageKey
{
    uint32_t clipPlaneMask : 8;
    uint32_t inputControlPointCount : 6;
    uint32_t clampsColors : 1;
    uint32_t : 17;
};

/// Two bits for each texture unit.
struct SUnitFields
{
    uint32_t words[2];

    constexpr uint32_t Get(uint32_t unit) const { return words[unit / 16] >> (unit % 16 * 2) & 3; }

    constexpr void Set(uint32_t unit, uint32_t value)
    {
        const uint32_t shift = unit % 16 * 2;
        words[unit / 16] = (words[unit / 16] & ~(3u << shift)) | (value & 3) << shift;
    }
};

struct SPixelShaderKey : SStageKey
{
    uint32_t secondResponseMask;

    uint32_t colorInterpolation : 4; ///< a SHADER_INTERPOLATION_MODE, as are the next two
    uint32_t fogInterpolation : 4;
    uint32_t textureInterpolation : 4;
    uint32_t isShadowCompareVariant : 1;
    uint32_t : 19;

    SUnitFields secondResponseModes;
    SUnitFields yuvStandards;
    uint32_t ignoredLodMask; ///< samplers whose level-of-detail operands are dropped; no input state sets any

    uint32_t hasFog : 1;
    uint32_t fogFormula : 2; ///< a FOG_FORMULA
    uint32_t fogSource : 2;  ///< a FOG_SOURCE
    uint32_t fogInputRegister : 5;
    uint32_t fogInputChannel : 2;
    uint32_t : 20;

    uint32_t yuvConversionMask;

    uint32_t halvesPrimitiveId : 1;
    uint32_t : 3;
    uint32_t invertsY : 1;
    uint32_t clampsColors : 1;
    uint32_t colorClampMask : 8;
    uint32_t renderTargetMask : 8;
    uint32_t ignoresCoverageOutput : 1;
    uint32_t keepsPayloadMask : 1;
    uint32_t preparesOutputs : 1;
    uint32_t omitsPreparationPayload : 1;
    uint32_t needsSamplePositions : 1;
    uint32_t : 5;

    SUnitFields extraResourceKinds; ///< EXTRA_RESOURCE_KIND values
    SExtraResourceSlots extraResourceSlots[g_cTextureUnitCount];

    uint32_t advancedBlendMode : 4;
    uint32_t shadesPerSample : 1;
    uint32_t headerlessTargetMask : 8;
    uint32_t omitsSourceAlpha : 1;
    uint32_t : 18;

    uint32_t returnSwizzleMask;

    uint32_t forcedModeKind : 2;
    uint32_t isForcedMode : 1;
    uint32_t : 29;

    uint32_t reserved;
};

struct SComputeShaderKey : SStageKey
{
    uint32_t isIndirectDispatch : 1;
    uint32_t : 31;
};

} // namespace TARN
