/*
 * Copies a driver's pipeline state, field by field, into the input state that a compile entry
 * reads, with one overload per shader stage. Most fields pass through unchanged; the exceptions
 * are the vertex attribute formats, which go through a table, and some pixel fields, which are
 * defaulted or masked. A field that an overload does not write keeps the value the caller put
 * there.
 */
#include "frontends/opengl/state_translation.h"

#include "support/status.h"

#include <algorithm>

namespace TARN
{
namespace
{

/// What the vertex prologue has to do for each attribute format.
constexpr uint32_t g_cAttributeConversions[g_cHighestAttributeFormat + 1] = {
    0, 976, 978, 980, 977, 979, 981, 984, 986, 988, 985, 987, 989, 1008, 1010, 1009, 1011, 97, 225, 481, 993, 464};

} // namespace

ErrorCode TranslateState(const SCompilerInputStateVertexShaderOpenGL& state, SVertexShaderInputState& result)
{
    // std::ranges::copy writes as many elements as the source has, so the destination array must
    // be at least as long; the same holds for the other array copies here.
    std::ranges::copy(state.UnitFlags, result.unitFlags);
    result.clipPlaneMask = state.OutputEntryMask;
    result.masksInputs = state.VertexMasksInputs;
    result.clampsColors = state.VertexClampsColors;
    result.offsetsVertexId = state.VertexOffsetsVertexId;
    result.positionOnlyInHeader = state.VertexPositionOnlyInHeader;
    result.transformsPosition = state.VertexTransformsPosition;
    result.transformsClipVertex = state.VertexTransformsClipVertex;
    result.addsTextureCoordinate = state.VertexAddsTextureCoordinate;
    result.hasExtraPayload = state.VertexHasExtraPayload;
    for (uint32_t attribute = 0; attribute < g_cOpenGLAttributeCount; ++attribute)
    {
        // A disabled attribute counts as format 0, whatever format the driver left in it, so a
        // stale value cannot fail the check below. An enabled attribute with format 1 gets
        // convertsAttribute true and the table entry 976; the same attribute disabled gets false
        // and 0.
        const uint32_t format = state.AttributeFormatEnable[attribute] ? state.AttributeFormat[attribute] : 0;
        // The table ends at g_cHighestAttributeFormat, so this check must come before the lookup.
        // On failure, the fields and attributes handled so far stay written.
        TARN_REQUIRE(format <= g_cHighestAttributeFormat);
        result.convertsAttribute[attribute] = format != 0;
        result.attributeConversions[attribute] = g_cAttributeConversions[format];
    }
    return ErrorCode::Ok();
}

ErrorCode TranslateState(const SCompilerInputStateHullShaderOpenGL& state, SHullShaderInputState& result)
{
    using enum SCompilerInputStateHullShaderOpenGL::HULL_FLAG;
    std::ranges::copy(state.UnitFlags, result.unitFlags);
    result.inputControlPointCount = state.HullWord;
    result.outputCountFollowsInput = state.HullFlags[OUTPUT_COUNT_FOLLOWS_INPUT];
    result.clampsColors = state.HullFlags[CLAMPS_COLORS];
    result.sharesInsideFactor = state.HullFlags[SHARES_INSIDE_FACTOR];
    result.swapsEdgeFactors = state.HullFlags[SWAPS_EDGE_FACTORS];
    result.adjustsFactors = state.HullFlags[ADJUSTS_FACTORS];
    return ErrorCode::Ok();
}

ErrorCode TranslateState(const SCompilerInputStateDomainShaderOpenGL& state, SDomainShaderInputState& result)
{
    std::ranges::copy(state.UnitFlags, result.unitFlags);
    result.clipPlaneMask = state.OutputEntryMask;
    result.inputControlPointCount = state.DomainWord;
    result.clampsColors = state.DomainFlag;
    return ErrorCode::Ok();
}

ErrorCode TranslateState(const SCompilerInputStateGeometryShaderOpenGL& state, SGeometryShaderInputState& result)
{
    std::ranges::copy(state.UnitFlags, result.unitFlags);
    result.clampsColors = state.GeometryFlag;
    result.clipPlaneMask = state.OutputEntryMask;
    return ErrorCode::Ok();
}

ErrorCode TranslateState(const SCompilerInputStatePixelShaderOpenGL& state, SPixelShaderInputState& result)
{
    using enum SHADER_INTERPOLATION_MODE;
    std::ranges::copy(state.UnitFlags, result.unitFlags);
    std::ranges::copy(state.PixelUnitConvertsFromYuv, result.convertsFromYuv);
    std::ranges::copy(state.PixelUnitYuvStandards, result.yuvStandards);
    std::ranges::copy(state.PixelUnitReturnSwizzleModes, result.returnSwizzleModes);
    std::ranges::copy(state.PixelUnitModes, result.extraResourceKinds);

    result.colorInterpolation = state.PixelColorInterpolation;
    // NONE is replaced here, while the colour mode above is passed on as it is.
    result.textureInterpolation =
        state.PixelTextureInterpolation == NONE ? LINEAR_NO_PERSPECTIVE : state.PixelTextureInterpolation;
    const SFogStateOpenGL& fog = state.PixelGroup;
    // With the group disabled, result.fog keeps the caller's zeros, and the interpolation below
    // becomes LINEAR.
    if (state.PixelGroupEnable)
        result.fog = {state.PixelGroupEnable, {}, fog.formula, fog.source, fog.inputRegister, fog.inputChannel};
    result.fogInterpolation = state.PixelGroupEnable ? fog.interpolation : LINEAR;

    result.halvesPrimitiveId = state.PixelHalvesPrimitiveId;
    result.invertsY = state.PixelInvertsY;
    result.clampsColors = state.PixelClampsColors;
    // The low eight bits are kept here and the low four of the mode kind below: 0x1FF becomes
    // 0xFF, and 0x12 becomes 2.
    result.colorClampMask = state.PixelColorClampMask & 0xFF;
    result.forcedModeKind = state.PixelForcedModeKind & 0xF;
    result.isForcedMode = state.PixelIsForcedMode;
    result.renderTargetMask = state.PixelRenderTargetMask;
    result.ignoresCoverageOutput = state.PixelIgnoresCoverageOutput;
    result.keepsPayloadMask = state.PixelKeepsPayloadMask;
    // The same flag makes PrepareHandle declare the added pixel input, so that declaration and
    // this setting go together.
    result.preparesOutputs = state.PixelInputFlag;
    result.omitsPreparationPayload = state.PixelOmitsPreparationPayload;
    result.advancedBlendMode = state.PixelAdvancedBlendMode;
    result.shadesPerSample = state.PixelShadesPerSample;
    result.headerlessTargetMask = state.PixelHeaderlessTargetMask;
    result.omitsSourceAlpha = state.PixelOmitsSourceAlpha;
    result.needsSamplePositions = state.PixelNeedsSamplePositions;
    return ErrorCode::Ok();
}

ErrorCode TranslateState(const SCompilerInputStateComputeShaderOpenGL& state, SComputeStageState& result)
{
    // The compute state is split in two: the unit flags and the indirect flag go to the input
    // record, the thread limit to the dispatch record.
    std::ranges::copy(state.UnitFlags, result.input.unitFlags);
    result.input.isIndirectDispatch = state.ComputeIsIndirectDispatch;
    result.dispatch.limitsThreads = state.ComputeLimitsThreads;
    result.dispatch.threadLimit = state.ComputeWord;
    return ErrorCode::Ok();
}

} // namespace TARN
