// The pipeline state on which the code of each stage depends. A client that has nothing to say passes zeros.
//
// Of a flag byte only bit 0 counts, unless its comment says otherwise.
#pragma once

#include <cstdint>

#include <tarn/shader_enums.h>

namespace TARN
{

inline constexpr uint32_t g_cTextureUnitCount = 32;
inline constexpr uint32_t g_cVertexAttributeCount = 34;

struct SVertexShaderInputState
{
    uint8_t unitFlags[g_cTextureUnitCount]; ///< set when not 0; only the first five count
    uint32_t clipPlaneMask;                 ///< the enabled user clip planes
    uint8_t masksInputs;                    ///< the payload says which inputs are bound
    uint8_t offsetsVertexId;
    uint8_t transformsPosition;
    uint8_t transformsClipVertex;
    uint8_t addsTextureCoordinate;
    uint8_t hasExtraPayload;
    uint8_t clampsColors;
    uint8_t positionOnlyInHeader; ///< a position in the last output register takes no attribute slot
    uint8_t convertsAttribute[g_cVertexAttributeCount];
    uint8_t reserved[2];
    uint32_t attributeConversions[g_cVertexAttributeCount];
};

struct SGeometryShaderInputState
{
    uint8_t unitFlags[g_cTextureUnitCount];
    uint32_t reservedAfterUnits;
    uint8_t clampsColors;
    uint8_t reserved[159];
    uint32_t clipPlaneMask;
};

struct SHullShaderInputState
{
    uint8_t unitFlags[g_cTextureUnitCount];
    uint32_t inputControlPointCount; ///< OpenGL: replaces the declared count when not 0
    uint8_t outputCountFollowsInput;
    uint8_t clampsColors;
    uint8_t sharesInsideFactor;
    uint8_t swapsEdgeFactors;
    uint8_t adjustsFactors;
    uint8_t reserved[3];
    uint32_t factorAdjustment[2]; ///< two bits each
};

struct SDomainShaderInputState
{
    uint8_t unitFlags[g_cTextureUnitCount];
    uint32_t clipPlaneMask;
    uint32_t inputControlPointCount; ///< OpenGL: replaces the declared count when not 0
    uint8_t clampsColors;
    uint8_t reserved[3];
};

/// The planes that a texture has beyond its first.
enum class EXTRA_RESOURCE_KIND : uint32_t
{
    NONE = 0,
    TWO_PLANES = 1,
    ONE_PLANE = 2,
    ONE_PLANE_SWAPPED = 3,
};

enum class FOG_FORMULA : uint32_t
{
    FROM_INPUT = 0, ///< the factor is interpolated
    EXPONENTIAL = 1,
    EXPONENTIAL_SQUARED = 2,
    LINEAR = 3,
};

enum class FOG_SOURCE : uint32_t
{
    POSITION_Z = 0,
    POSITION_W = 1,
    INPUT_REGISTER = 2,
};

struct SPixelFogState
{
    uint8_t isEnabled; ///< when not 0
    uint8_t reserved[3];
    FOG_FORMULA formula;
    FOG_SOURCE source;
    uint32_t inputRegister;
    uint32_t inputChannel;
};

struct SPixelShaderInputState
{
    uint8_t unitFlags[g_cTextureUnitCount];
    uint8_t usesSecondResponse[g_cTextureUnitCount]; ///< by sampler; set when not 0
    uint8_t convertsFromYuv[g_cTextureUnitCount];    ///< by sampler; set when not 0
    uint8_t reservedAfterSamplerFlags[g_cTextureUnitCount];
    uint32_t secondResponseModes[g_cTextureUnitCount];
    uint32_t yuvStandards[g_cTextureUnitCount];
    uint32_t returnSwizzleModes[g_cTextureUnitCount];
    uint8_t isShadowCompareVariant; ///< when not 0, the state of the single samplers is ignored
    uint8_t reservedAfterVariant[3];
    SHADER_INTERPOLATION_MODE colorInterpolation; ///< for the inputs that leave their mode open
    SHADER_INTERPOLATION_MODE textureInterpolation;
    SPixelFogState fog;
    SHADER_INTERPOLATION_MODE fogInterpolation;
    uint8_t reservedAfterFog[32];
    uint8_t halvesPrimitiveId;
    uint8_t invertsY;
    uint8_t clampsColors;
    uint8_t reservedAfterClamp;
    uint32_t colorClampMask; ///< bit per render target
    uint32_t forcedModeKind; ///< two bits
    uint8_t isForcedMode;
    uint8_t renderTargetMask;
    uint8_t ignoresCoverageOutput;
    uint8_t reservedAfterTargets;
    EXTRA_RESOURCE_KIND extraResourceKinds[g_cTextureUnitCount];
    uint8_t keepsPayloadMask;
    uint8_t preparesOutputs;
    uint8_t omitsPreparationPayload;
    uint8_t reservedAfterPreparation;
    uint32_t advancedBlendMode; ///< four bits
    uint8_t shadesPerSample;
    uint8_t headerlessTargetMask; ///< render targets whose writes need no message header
    uint8_t omitsSourceAlpha;
    uint8_t needsSamplePositions;
};

struct SComputeShaderInputState
{
    uint8_t unitFlags[g_cTextureUnitCount];
    uint8_t isIndirectDispatch;
};

/// What the client knows about the dispatches of a compute shader. Only LoomD takes notice.
struct SComputeDispatchRecord
{
    uint32_t groupWords[3];
    uint8_t limitsThreads;
    uint8_t reservedAfterLimitFlag[3];
    uint32_t threadLimit;
    uint32_t reserved;
};

} // namespace TARN
