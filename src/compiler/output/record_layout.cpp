// Pins down the layout of the records that clients read and write: the size of each, and the place and width of every field.
//
// Most fields lie one right behind the other and are as wide as their neighbours, so a run of them is checked by its first
// offset and its width; a field that several records keep at the same place is checked once, for all of them.
#include <cstddef>
#include <cstdint>
#include <tarn/input_states.h>
#include <tarn/opencl_kernel.h>
#include <tarn/output_records.h>
#include <tarn/stage_keys.h>

// The records extend one another, which makes offsetof only conditionally supported; every compiler in use supports it.
#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#endif

#define TARN_WIDTH(member) sizeof(static_cast<Record*>(nullptr)->member)

/// The checks that follow speak of `record`, which is `bytes` long.
#define TARN_RECORD(record, bytes)                                                                                               \
    using Record = record;                                                                                                       \
    static_assert(sizeof(Record) == (bytes), #record ": wrong size")

/// `member` of `Record` starts at `offset` and is `bytes` wide.
#define TARN_FIELD(member, offset, bytes)                                                                                        \
    static_assert(offsetof(Record, member) == (offset) && TARN_WIDTH(member) == (bytes), #member ": wrong place or width")

/// The fields of `Record` that follow `offset` on, each `bytes` wide and right behind the one before it.
#define TARN_RUN(offset, bytes, first, ...)                                                                                      \
    TARN_FIELD(first, offset, bytes) __VA_OPT__(TARN_RESCAN(TARN_RUN_STEP(bytes, first, __VA_ARGS__)))

#define TARN_RUN_NEXT(bytes, previous, next)                                                                                     \
    ;                                                                                                                            \
    static_assert(offsetof(Record, next) == offsetof(Record, previous) + (bytes) && TARN_WIDTH(next) == (bytes),                 \
                  #next " does not follow " #previous " at the same width")

// A run walks its list by naming the next step only after the step at hand is expanded, so that each rescan takes one more
// pair; three levels of four give at least 64 rescans, room for runs of that many fields.
#define TARN_RUN_STEP(bytes, previous, next, ...)                                                                                \
    TARN_RUN_NEXT(bytes, previous, next) __VA_OPT__(TARN_RUN_AGAIN TARN_PARENTHESES(bytes, next, __VA_ARGS__))
#define TARN_RUN_AGAIN() TARN_RUN_STEP
#define TARN_PARENTHESES ()
#define TARN_RESCAN(...) TARN_RESCAN3(TARN_RESCAN3(TARN_RESCAN3(TARN_RESCAN3(__VA_ARGS__))))
#define TARN_RESCAN3(...) TARN_RESCAN2(TARN_RESCAN2(TARN_RESCAN2(TARN_RESCAN2(__VA_ARGS__))))
#define TARN_RESCAN2(...) TARN_RESCAN1(TARN_RESCAN1(TARN_RESCAN1(TARN_RESCAN1(__VA_ARGS__))))
#define TARN_RESCAN1(...) __VA_ARGS__

namespace TARN::Layout
{

/// Makes the checks in the body of `Check<Record>` for each of `Records`.
template <template <typename> class Check, typename... Records>
inline constexpr bool g_cHoldsForEach = ((sizeof(Check<Records>) != 0) && ...);

// Free of pointers, so the same in every build.

static_assert(sizeof(SGatherConstantEntry) == 2);
static_assert(sizeof(SHullShaderKey) == 12);
static_assert(sizeof(SDomainShaderKey) == 12);
static_assert(sizeof(SComputeShaderKey) == 12);

/// Every input state opens with the flags of the units.
template <typename Record>
struct SUnitFlagsFirst
{
    TARN_FIELD(unitFlags, 0, 32);
};
static_assert(g_cHoldsForEach<SUnitFlagsFirst, SVertexShaderInputState, SGeometryShaderInputState, SHullShaderInputState,
                              SDomainShaderInputState, SPixelShaderInputState, SComputeShaderInputState>);

/// The vertex, geometry and pixel keys open with the mask of the units.
template <typename Record>
struct SUnitMaskFirst
{
    TARN_FIELD(unitMask, 0, 4);
};
static_assert(g_cHoldsForEach<SUnitMaskFirst, SVertexShaderKey, SGeometryShaderKey, SPixelShaderKey>);

namespace TypedUAVFormat
{
TARN_RECORD(STypedUAVFormat, 12);
TARN_RUN(0, 1, isReplaced, isWideFormat);
TARN_RUN(4, 4, replacementFormat, extraSlot);
} // namespace TypedUAVFormat

namespace VertexInputState
{
TARN_RECORD(SVertexShaderInputState, 216);
TARN_FIELD(clipPlaneMask, 32, 4);
TARN_RUN(36, 1, masksInputs, offsetsVertexId, transformsPosition, transformsClipVertex, addsTextureCoordinate, hasExtraPayload,
         clampsColors, positionOnlyInHeader);
TARN_FIELD(convertsAttribute, 44, 34);
TARN_FIELD(attributeConversions, 80, 136);
} // namespace VertexInputState

namespace GeometryInputState
{
TARN_RECORD(SGeometryShaderInputState, 200);
TARN_FIELD(clampsColors, 36, 1);
TARN_FIELD(clipPlaneMask, 196, 4);
} // namespace GeometryInputState

namespace HullInputState
{
TARN_RECORD(SHullShaderInputState, 52);
TARN_FIELD(inputControlPointCount, 32, 4);
TARN_RUN(36, 1, outputCountFollowsInput, clampsColors, sharesInsideFactor, swapsEdgeFactors, adjustsFactors);
TARN_FIELD(factorAdjustment, 44, 8);
} // namespace HullInputState

namespace DomainInputState
{
TARN_RECORD(SDomainShaderInputState, 44);
TARN_RUN(32, 4, clipPlaneMask, inputControlPointCount);
TARN_FIELD(clampsColors, 40, 1);
} // namespace DomainInputState

namespace PixelInputState
{
TARN_RECORD(SPixelShaderInputState, 736);
TARN_RUN(32, 32, usesSecondResponse, convertsFromYuv);
TARN_RUN(128, 128, secondResponseModes, yuvStandards, returnSwizzleModes);
TARN_FIELD(isShadowCompareVariant, 512, 1);
TARN_RUN(516, 4, colorInterpolation, textureInterpolation);
TARN_FIELD(fog.isEnabled, 524, 1);
TARN_RUN(528, 4, fog.formula, fog.source, fog.inputRegister, fog.inputChannel, fogInterpolation);
TARN_RUN(580, 1, halvesPrimitiveId, invertsY, clampsColors);
TARN_RUN(584, 4, colorClampMask, forcedModeKind);
TARN_RUN(592, 1, isForcedMode, renderTargetMask, ignoresCoverageOutput);
TARN_FIELD(extraResourceKinds, 596, 128);
TARN_RUN(724, 1, keepsPayloadMask, preparesOutputs, omitsPreparationPayload);
TARN_FIELD(advancedBlendMode, 728, 4);
TARN_RUN(732, 1, shadesPerSample, headerlessTargetMask, omitsSourceAlpha, needsSamplePositions);
} // namespace PixelInputState

namespace ComputeInputState
{
TARN_RECORD(SComputeShaderInputState, 33);
TARN_FIELD(isIndirectDispatch, 32, 1);
} // namespace ComputeInputState

namespace ComputeDispatchRecord
{
TARN_RECORD(SComputeDispatchRecord, 24);
TARN_FIELD(groupWords, 0, 12);
TARN_FIELD(limitsThreads, 12, 1);
TARN_FIELD(threadLimit, 16, 4);
} // namespace ComputeDispatchRecord

namespace VertexKey
{
TARN_RECORD(SVertexShaderKey, 284);
TARN_FIELD(attributes, 12, 272);
} // namespace VertexKey

namespace GeometryKey
{
TARN_RECORD(SGeometryShaderKey, 304);
TARN_FIELD(clipPlaneMask, 300, 4);
} // namespace GeometryKey

namespace PixelKey
{
TARN_RECORD(SPixelShaderKey, 328);
TARN_FIELD(secondResponseMask, 8, 4);
TARN_RUN(16, 8, secondResponseModes, yuvStandards);
TARN_FIELD(ignoredLodMask, 32, 4);
TARN_FIELD(yuvConversionMask, 40, 4);
TARN_FIELD(extraResourceKinds, 48, 8);
TARN_FIELD(extraResourceSlots, 56, 256);
TARN_FIELD(returnSwizzleMask, 316, 4);
} // namespace PixelKey

// Clients are 32-bit programs.
#if UINTPTR_MAX == UINT32_MAX

namespace Common
{
TARN_RECORD(SCompilerOutputCommon, 424);
TARN_RUN(0, 4, immediateConstants, immediateConstantBytes, interfaceSlotBytes, linkageTable);
TARN_RUN(20, 4, gather.entries, gather.entryCount);
TARN_FIELD(gather.bufferMask, 28, 2);
TARN_RUN(32, 4, gather.registerCount, constantBufferMask, typedUAVFormatCount, typedUAVFormats);
TARN_RUN(60, 12, instrumentationBuffers, instrumentationBufferSizes);
TARN_FIELD(kernelFlag, 84, 1);
TARN_RUN(88, 16, greenGatherResources, compareSampledResources);
TARN_FIELD(accessesViews, 120, 4);
TARN_FIELD(packsInputChannels, 124, 1);
TARN_RUN(128, 128, inputChannelMasks, secondInputChannelMasks);
TARN_RUN(384, 4, inputRegisterMask, sampleIndexMask);
TARN_FIELD(usesExtendedSamplerRange, 392, 1);
TARN_FIELD(kernelInfo, 400, 8);
TARN_FIELD(outputWord, 412, 4);
TARN_FIELD(outputFlag, 416, 1);
} // namespace Common

/// The vertex, domain and compute records keep their kernel right behind the common part.
template <typename Record>
struct SKernelFirst
{
    TARN_RUN(424, 4, kernel.code, kernel.size);
};
static_assert(g_cHoldsForEach<SKernelFirst, SCompilerOutputVertexShader_LoomA, SCompilerOutputDomainShader_LoomA,
                              SCompilerOutputComputeShader_LoomA>);

/// The vertex and domain records go on alike, with the words that bind resources.
template <typename Record>
struct SBindingsAfterKernel
{
    TARN_RUN(432, 4, singleProgramFlow, samplerGroups, bindingTableEntryCount, bindingTableBlockMask);
};
static_assert(g_cHoldsForEach<SBindingsAfterKernel, SCompilerOutputVertexShader_LoomA, SCompilerOutputDomainShader_LoomA>);

namespace VertexLoomA
{
TARN_RECORD(SCompilerOutputVertexShader_LoomA, 544);
TARN_RUN(448, 4, isDirect3D9, scratchSize, dispatchStartRegister, inputReadLength, inputReadOffset, maxThreads,
         attributeReadOffset, outputEntryLength, outputRegisterCount, outputEntrySize, hasInstanceId, hasVertexId,
         instanceIdRegister, vertexIdRegister, instanceIdChannel, vertexIdChannel, clipDistanceMask, cullDistanceMask,
         stageLinkWord, inputRegisterSpan, writesViewportIndex, writesRenderTargetArrayIndex);
} // namespace VertexLoomA

namespace VertexLoomC
{
TARN_RECORD(SCompilerOutputVertexShader_LoomC, 560);
TARN_RUN(544, 4, usesSimdPath, vertexHeaderLength, outputLength, inputElementCount);
} // namespace VertexLoomC

static_assert(sizeof(SCompilerOutputVertexShader_LoomD) == 560);

namespace GeometryLoomA
{
TARN_RECORD(SCompilerOutputGeometryShader_LoomA, 568);
TARN_RUN(424, 8, kernels, kernelSizes);
TARN_RUN(440, 4, singleProgramFlow, samplerGroups, bindingTableEntryCount, bindingTableBlockMask, scratchSize);
TARN_FIELD(outputVertexSizes, 460, 8);
TARN_RUN(468, 4, outputTopology, inputReadLength, includesVertexHandles, inputReadOffset, dispatchStartRegister, maxThreads,
         controlDataFormat, controlDataSize, invocationCount, defaultStream, dispatchMode, includesPrimitiveId, reordersVertices,
         discardsAdjacency, isEnabled, attributeReadOffset, outputEntryLength, outputRegisterCount, outputEntrySize,
         clipDistanceMask, cullDistanceMask, maxOutputVertexCount);
TARN_RUN(556, 1, writesViewportIndex, writesRenderTargetArrayIndex);
} // namespace GeometryLoomA

namespace GeometryLoomC
{
TARN_RECORD(SCompilerOutputGeometryShader_LoomC, 600);
TARN_RUN(568, 4, kernel.code, kernel.size, verticesPerPrimitive, outputVertexSize);
TARN_FIELD(hasStaticVertexCount, 584, 1);
TARN_RUN(588, 4, staticVertexCount, vertexHeaderLength, outputLength);
} // namespace GeometryLoomC

namespace HullLoomA
{
TARN_RECORD(SCompilerOutputHullShader_LoomA, 544);
TARN_RUN(424, 4, samplerGroups, bindingTableEntryCount, bindingTableBlockMask, maxThreads, isEnabled, instanceCount, kernel.code,
         kernel.size, scratchSize, singleProgramFlow, includesVertexHandles, dispatchStartRegister, inputReadLength,
         inputReadOffset, outputCountFollowsInput, outputEntryLength, outputRegisterCount, outputEntrySize, pullsInputs,
         patchConstantPairCount, outputControlPointCount, inputControlPointCount, hasInstanceId, instanceIdRegister,
         instanceIdMask, partitioning, outputPrimitive, domain, maxTessellationFactor);
} // namespace HullLoomA

static_assert(sizeof(SCompilerOutputHullShader_LoomC) == 544);

namespace HullLoomD
{
TARN_RECORD(SCompilerOutputHullShader_LoomD, 552);
TARN_RUN(544, 4, dispatchMode, includesPrimitiveId);
} // namespace HullLoomD

namespace DomainLoomA
{
TARN_RECORD(SCompilerOutputDomainShader_LoomA, 528);
TARN_RUN(448, 4, scratchSize, dispatchStartRegister, inputReadLength, inputReadOffset, maxThreads, computesW, reportsSimdDispatch,
         isEnabled, attributeReadOffset, outputEntryLength, outputRegisterCount, outputEntrySize, clipDistanceMask,
         cullDistanceMask, domain, partitioning, outputPrimitive);
TARN_RUN(520, 1, writesViewportIndex, writesRenderTargetArrayIndex);
} // namespace DomainLoomA

/// The domain records of LoomC and LoomD go on alike behind the LoomA part.
template <typename Record>
struct SDispatchModeAfterLoomA
{
    TARN_RUN(528, 4, dispatchMode, vertexHeaderLength, outputLength);
};
static_assert(g_cHoldsForEach<SDispatchModeAfterLoomA, SCompilerOutputDomainShader_LoomC, SCompilerOutputDomainShader_LoomD>);

static_assert(sizeof(SCompilerOutputDomainShader_LoomC) == 544);

namespace DomainLoomD
{
TARN_RECORD(SCompilerOutputDomainShader_LoomD, 552);
TARN_RUN(540, 4, dualPatchKernel.code, dualPatchKernel.size);
} // namespace DomainLoomD

namespace PixelLoomA
{
TARN_RECORD(SCompilerOutputPixelShader_LoomA, 944);
TARN_RUN(424, 12, kernels, kernelSizes, hasKernel);
TARN_RUN(460, 4, attributeCount, isDirect3D9, bindingTableEntryCount, bindingTableBlockMask, samplerGroups, usesDerivatives,
         singleProgramFlow, scratchSize, positionXYOffset, writesCoverageMask, hasAttributes, hasPushConstants);
TARN_FIELD(maxThreads, 512, 4);
TARN_FIELD(dispatchStartRegisters, 516, 12);
TARN_RUN(528, 4, readsCoverageMask, barycentrics.perspectivePixel, barycentrics.perspectiveCentroid,
         barycentrics.perspectiveSample, barycentrics.linearPixel, barycentrics.linearCentroid, barycentrics.linearSample,
         positionZWOffset, usesPositionW, usesPositionZ, earlyDepthStencilMode, computedDepth, discardsPixels, writesViews,
         renderTargetMask, writesOnlyViews, dispatchesPerSample, needsSamplePositions, usesCentroidWithPerSample, hasPrimitiveId,
         primitiveIdAttribute);
TARN_FIELD(primitiveIdChannels, 612, 16);
TARN_RUN(628, 4, samplerUseMask, constantInterpolationMask);
TARN_FIELD(extraResourceSlots, 636, 256);
TARN_RUN(920, 1, suggestsWiderSimd, queriesSamplePosition);
TARN_FIELD(usesClientPixelBlock, 936, 1);
} // namespace PixelLoomA

namespace PixelLoomC
{
TARN_RECORD(SCompilerOutputPixelShader_LoomC, 952);
TARN_RUN(944, 4, readsFrontFace, writesNoRenderTarget);
} // namespace PixelLoomC

namespace PixelLoomD
{
TARN_RECORD(SCompilerOutputPixelShader_LoomD, 1144);
TARN_FIELD(attributeComponents, 952, 128);
TARN_FIELD(dispatchValues, 1080, 40);
TARN_RUN(1120, 4, inputCoverageMode, pullsBarycentrics, writesStencil);
} // namespace PixelLoomD

namespace ComputeLoomA
{
TARN_RECORD(SCompilerOutputComputeShader_LoomA, 560);
TARN_RUN(440, 4, samplerGroups, bindingTableEntryCount);
TARN_RUN(452, 4, perThreadPayloadLength, threadsPerGroup);
TARN_FIELD(needsBarrier, 464, 4);
TARN_RUN(472, 4, auxiliaryResult, constantLength, scratchSize, isComputeMode);
TARN_FIELD(bypassesGateway, 496, 4);
TARN_FIELD(maxThreads, 508, 4);
TARN_FIELD(threadPayloadSize, 516, 4);
TARN_RUN(524, 4, simdSize, sharedMemorySize, threadGroupSize, threadPayload, walkOrder);
TARN_RUN(544, 1, localIdsFirst, computeFlag);
} // namespace ComputeLoomA

namespace SystemThreadKernelOutput
{
TARN_RECORD(SSystemThreadKernelOutput, 16);
TARN_RUN(0, 4, kernel.code, kernel.size, contextSaveAreaSize, stateSaveAreaSize);
} // namespace SystemThreadKernelOutput

namespace InstrumentationRecordOpenCL
{
TARN_RECORD(SInstrumentationRecordOpenCL, 256);
TARN_FIELD(words, 0, 252);
TARN_FIELD(kernelName, 252, 4);
} // namespace InstrumentationRecordOpenCL

#endif

} // namespace TARN::Layout
