// Pins down the layout of the records that clients read and write: the size of each, and the place and width of every field.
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

/// Speaks of the `Record` of the enclosing namespace.
#define TARN_FIELD(member, offset, bytes)                                                                                        \
    static_assert(offsetof(Record, member) == (offset) && sizeof(static_cast<Record*>(nullptr)->member) == (bytes))

namespace TARN::Layout
{

// Free of pointers, so the same in every build.

static_assert(sizeof(SGatherConstantEntry) == 2);
static_assert(sizeof(SHullShaderKey) == 12);
static_assert(sizeof(SDomainShaderKey) == 12);
static_assert(sizeof(SComputeShaderKey) == 12);

namespace TypedUAVFormat
{
using Record = STypedUAVFormat;
static_assert(sizeof(Record) == 12);
TARN_FIELD(isReplaced, 0, 1);
TARN_FIELD(isWideFormat, 1, 1);
TARN_FIELD(replacementFormat, 4, 4);
TARN_FIELD(extraSlot, 8, 4);
} // namespace TypedUAVFormat

namespace VertexInputState
{
using Record = SVertexShaderInputState;
static_assert(sizeof(Record) == 216);
TARN_FIELD(unitFlags, 0, 32);
TARN_FIELD(clipPlaneMask, 32, 4);
TARN_FIELD(masksInputs, 36, 1);
TARN_FIELD(offsetsVertexId, 37, 1);
TARN_FIELD(transformsPosition, 38, 1);
TARN_FIELD(transformsClipVertex, 39, 1);
TARN_FIELD(addsTextureCoordinate, 40, 1);
TARN_FIELD(hasExtraPayload, 41, 1);
TARN_FIELD(clampsColors, 42, 1);
TARN_FIELD(positionOnlyInHeader, 43, 1);
TARN_FIELD(convertsAttribute, 44, 34);
TARN_FIELD(attributeConversions, 80, 136);
} // namespace VertexInputState

namespace GeometryInputState
{
using Record = SGeometryShaderInputState;
static_assert(sizeof(Record) == 200);
TARN_FIELD(unitFlags, 0, 32);
TARN_FIELD(clampsColors, 36, 1);
TARN_FIELD(clipPlaneMask, 196, 4);
} // namespace GeometryInputState

namespace HullInputState
{
using Record = SHullShaderInputState;
static_assert(sizeof(Record) == 52);
TARN_FIELD(unitFlags, 0, 32);
TARN_FIELD(inputControlPointCount, 32, 4);
TARN_FIELD(outputCountFollowsInput, 36, 1);
TARN_FIELD(clampsColors, 37, 1);
TARN_FIELD(sharesInsideFactor, 38, 1);
TARN_FIELD(swapsEdgeFactors, 39, 1);
TARN_FIELD(adjustsFactors, 40, 1);
TARN_FIELD(factorAdjustment, 44, 8);
} // namespace HullInputState

namespace DomainInputState
{
using Record = SDomainShaderInputState;
static_assert(sizeof(Record) == 44);
TARN_FIELD(unitFlags, 0, 32);
TARN_FIELD(clipPlaneMask, 32, 4);
TARN_FIELD(inputControlPointCount, 36, 4);
TARN_FIELD(clampsColors, 40, 1);
} // namespace DomainInputState

namespace PixelInputState
{
using Record = SPixelShaderInputState;
static_assert(sizeof(Record) == 736);
TARN_FIELD(unitFlags, 0, 32);
TARN_FIELD(usesSecondResponse, 32, 32);
TARN_FIELD(convertsFromYuv, 64, 32);
TARN_FIELD(secondResponseModes, 128, 128);
TARN_FIELD(yuvStandards, 256, 128);
TARN_FIELD(returnSwizzleModes, 384, 128);
TARN_FIELD(isShadowCompareVariant, 512, 1);
TARN_FIELD(colorInterpolation, 516, 4);
TARN_FIELD(textureInterpolation, 520, 4);
TARN_FIELD(fog.isEnabled, 524, 1);
TARN_FIELD(fog.formula, 528, 4);
TARN_FIELD(fog.source, 532, 4);
TARN_FIELD(fog.inputRegister, 536, 4);
TARN_FIELD(fog.inputChannel, 540, 4);
TARN_FIELD(fogInterpolation, 544, 4);
TARN_FIELD(halvesPrimitiveId, 580, 1);
TARN_FIELD(invertsY, 581, 1);
TARN_FIELD(clampsColors, 582, 1);
TARN_FIELD(colorClampMask, 584, 4);
TARN_FIELD(forcedModeKind, 588, 4);
TARN_FIELD(isForcedMode, 592, 1);
TARN_FIELD(renderTargetMask, 593, 1);
TARN_FIELD(ignoresCoverageOutput, 594, 1);
TARN_FIELD(extraResourceKinds, 596, 128);
TARN_FIELD(keepsPayloadMask, 724, 1);
TARN_FIELD(preparesOutputs, 725, 1);
TARN_FIELD(omitsPreparationPayload, 726, 1);
TARN_FIELD(advancedBlendMode, 728, 4);
TARN_FIELD(shadesPerSample, 732, 1);
TARN_FIELD(headerlessTargetMask, 733, 1);
TARN_FIELD(omitsSourceAlpha, 734, 1);
TARN_FIELD(needsSamplePositions, 735, 1);
} // namespace PixelInputState

namespace ComputeInputState
{
using Record = SComputeShaderInputState;
static_assert(sizeof(Record) == 33);
TARN_FIELD(unitFlags, 0, 32);
TARN_FIELD(isIndirectDispatch, 32, 1);
} // namespace ComputeInputState

namespace ComputeDispatchRecord
{
using Record = SComputeDispatchRecord;
static_assert(sizeof(Record) == 24);
TARN_FIELD(groupWords, 0, 12);
TARN_FIELD(limitsThreads, 12, 1);
TARN_FIELD(threadLimit, 16, 4);
} // namespace ComputeDispatchRecord

namespace VertexKey
{
using Record = SVertexShaderKey;
static_assert(sizeof(Record) == 284);
TARN_FIELD(unitMask, 0, 4);
TARN_FIELD(attributes, 12, 272);
} // namespace VertexKey

namespace GeometryKey
{
using Record = SGeometryShaderKey;
static_assert(sizeof(Record) == 304);
TARN_FIELD(unitMask, 0, 4);
TARN_FIELD(clipPlaneMask, 300, 4);
} // namespace GeometryKey

namespace PixelKey
{
using Record = SPixelShaderKey;
static_assert(sizeof(Record) == 328);
TARN_FIELD(unitMask, 0, 4);
TARN_FIELD(secondResponseMask, 8, 4);
TARN_FIELD(secondResponseModes, 16, 8);
TARN_FIELD(yuvStandards, 24, 8);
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
using Record = SCompilerOutputCommon;
static_assert(sizeof(Record) == 424);
TARN_FIELD(immediateConstants, 0, 4);
TARN_FIELD(immediateConstantBytes, 4, 4);
TARN_FIELD(interfaceSlotBytes, 8, 4);
TARN_FIELD(linkageTable, 12, 4);
TARN_FIELD(gather.entries, 20, 4);
TARN_FIELD(gather.entryCount, 24, 4);
TARN_FIELD(gather.bufferMask, 28, 2);
TARN_FIELD(gather.registerCount, 32, 4);
TARN_FIELD(constantBufferMask, 36, 4);
TARN_FIELD(typedUAVFormatCount, 40, 4);
TARN_FIELD(typedUAVFormats, 44, 4);
TARN_FIELD(instrumentationBuffers, 60, 12);
TARN_FIELD(instrumentationBufferSizes, 72, 12);
TARN_FIELD(kernelFlag, 84, 1);
TARN_FIELD(greenGatherResources, 88, 16);
TARN_FIELD(compareSampledResources, 104, 16);
TARN_FIELD(accessesViews, 120, 4);
TARN_FIELD(packsInputChannels, 124, 1);
TARN_FIELD(inputChannelMasks, 128, 128);
TARN_FIELD(secondInputChannelMasks, 256, 128);
TARN_FIELD(inputRegisterMask, 384, 4);
TARN_FIELD(sampleIndexMask, 388, 4);
TARN_FIELD(usesExtendedSamplerRange, 392, 1);
TARN_FIELD(kernelInfo, 400, 8);
TARN_FIELD(outputWord, 412, 4);
TARN_FIELD(outputFlag, 416, 1);
} // namespace Common

namespace VertexLoomA
{
using Record = SCompilerOutputVertexShader_LoomA;
static_assert(sizeof(Record) == 544);
TARN_FIELD(kernel.code, 424, 4);
TARN_FIELD(kernel.size, 428, 4);
TARN_FIELD(singleProgramFlow, 432, 4);
TARN_FIELD(samplerGroups, 436, 4);
TARN_FIELD(bindingTableEntryCount, 440, 4);
TARN_FIELD(bindingTableBlockMask, 444, 4);
TARN_FIELD(isDirect3D9, 448, 4);
TARN_FIELD(scratchSize, 452, 4);
TARN_FIELD(dispatchStartRegister, 456, 4);
TARN_FIELD(inputReadLength, 460, 4);
TARN_FIELD(inputReadOffset, 464, 4);
TARN_FIELD(maxThreads, 468, 4);
TARN_FIELD(attributeReadOffset, 472, 4);
TARN_FIELD(outputEntryLength, 476, 4);
TARN_FIELD(outputRegisterCount, 480, 4);
TARN_FIELD(outputEntrySize, 484, 4);
TARN_FIELD(hasInstanceId, 488, 4);
TARN_FIELD(hasVertexId, 492, 4);
TARN_FIELD(instanceIdRegister, 496, 4);
TARN_FIELD(vertexIdRegister, 500, 4);
TARN_FIELD(instanceIdChannel, 504, 4);
TARN_FIELD(vertexIdChannel, 508, 4);
TARN_FIELD(clipDistanceMask, 512, 4);
TARN_FIELD(cullDistanceMask, 516, 4);
TARN_FIELD(stageLinkWord, 520, 4);
TARN_FIELD(inputRegisterSpan, 524, 4);
TARN_FIELD(writesViewportIndex, 528, 4);
TARN_FIELD(writesRenderTargetArrayIndex, 532, 4);
} // namespace VertexLoomA

namespace VertexLoomC
{
using Record = SCompilerOutputVertexShader_LoomC;
static_assert(sizeof(Record) == 560);
TARN_FIELD(usesSimdPath, 544, 4);
TARN_FIELD(vertexHeaderLength, 548, 4);
TARN_FIELD(outputLength, 552, 4);
TARN_FIELD(inputElementCount, 556, 4);
} // namespace VertexLoomC

static_assert(sizeof(SCompilerOutputVertexShader_LoomD) == 560);

namespace GeometryLoomA
{
using Record = SCompilerOutputGeometryShader_LoomA;
static_assert(sizeof(Record) == 568);
TARN_FIELD(kernels, 424, 8);
TARN_FIELD(kernelSizes, 432, 8);
TARN_FIELD(singleProgramFlow, 440, 4);
TARN_FIELD(samplerGroups, 444, 4);
TARN_FIELD(bindingTableEntryCount, 448, 4);
TARN_FIELD(bindingTableBlockMask, 452, 4);
TARN_FIELD(scratchSize, 456, 4);
TARN_FIELD(outputVertexSizes, 460, 8);
TARN_FIELD(outputTopology, 468, 4);
TARN_FIELD(inputReadLength, 472, 4);
TARN_FIELD(includesVertexHandles, 476, 4);
TARN_FIELD(inputReadOffset, 480, 4);
TARN_FIELD(dispatchStartRegister, 484, 4);
TARN_FIELD(maxThreads, 488, 4);
TARN_FIELD(controlDataFormat, 492, 4);
TARN_FIELD(controlDataSize, 496, 4);
TARN_FIELD(invocationCount, 500, 4);
TARN_FIELD(defaultStream, 504, 4);
TARN_FIELD(dispatchMode, 508, 4);
TARN_FIELD(includesPrimitiveId, 512, 4);
TARN_FIELD(reordersVertices, 516, 4);
TARN_FIELD(discardsAdjacency, 520, 4);
TARN_FIELD(isEnabled, 524, 4);
TARN_FIELD(attributeReadOffset, 528, 4);
TARN_FIELD(outputEntryLength, 532, 4);
TARN_FIELD(outputRegisterCount, 536, 4);
TARN_FIELD(outputEntrySize, 540, 4);
TARN_FIELD(clipDistanceMask, 544, 4);
TARN_FIELD(cullDistanceMask, 548, 4);
TARN_FIELD(maxOutputVertexCount, 552, 4);
TARN_FIELD(writesViewportIndex, 556, 1);
TARN_FIELD(writesRenderTargetArrayIndex, 557, 1);
} // namespace GeometryLoomA

namespace GeometryLoomC
{
using Record = SCompilerOutputGeometryShader_LoomC;
static_assert(sizeof(Record) == 600);
TARN_FIELD(kernel.code, 568, 4);
TARN_FIELD(kernel.size, 572, 4);
TARN_FIELD(verticesPerPrimitive, 576, 4);
TARN_FIELD(outputVertexSize, 580, 4);
TARN_FIELD(hasStaticVertexCount, 584, 1);
TARN_FIELD(staticVertexCount, 588, 4);
TARN_FIELD(vertexHeaderLength, 592, 4);
TARN_FIELD(outputLength, 596, 4);
} // namespace GeometryLoomC

namespace HullLoomA
{
using Record = SCompilerOutputHullShader_LoomA;
static_assert(sizeof(Record) == 544);
TARN_FIELD(samplerGroups, 424, 4);
TARN_FIELD(bindingTableEntryCount, 428, 4);
TARN_FIELD(bindingTableBlockMask, 432, 4);
TARN_FIELD(maxThreads, 436, 4);
TARN_FIELD(isEnabled, 440, 4);
TARN_FIELD(instanceCount, 444, 4);
TARN_FIELD(kernel.code, 448, 4);
TARN_FIELD(kernel.size, 452, 4);
TARN_FIELD(scratchSize, 456, 4);
TARN_FIELD(singleProgramFlow, 460, 4);
TARN_FIELD(includesVertexHandles, 464, 4);
TARN_FIELD(dispatchStartRegister, 468, 4);
TARN_FIELD(inputReadLength, 472, 4);
TARN_FIELD(inputReadOffset, 476, 4);
TARN_FIELD(outputCountFollowsInput, 480, 4);
TARN_FIELD(outputEntryLength, 484, 4);
TARN_FIELD(outputRegisterCount, 488, 4);
TARN_FIELD(outputEntrySize, 492, 4);
TARN_FIELD(pullsInputs, 496, 4);
TARN_FIELD(patchConstantPairCount, 500, 4);
TARN_FIELD(outputControlPointCount, 504, 4);
TARN_FIELD(inputControlPointCount, 508, 4);
TARN_FIELD(hasInstanceId, 512, 4);
TARN_FIELD(instanceIdRegister, 516, 4);
TARN_FIELD(instanceIdMask, 520, 4);
TARN_FIELD(partitioning, 524, 4);
TARN_FIELD(outputPrimitive, 528, 4);
TARN_FIELD(domain, 532, 4);
TARN_FIELD(maxTessellationFactor, 536, 4);
} // namespace HullLoomA

static_assert(sizeof(SCompilerOutputHullShader_LoomC) == 544);

namespace HullLoomD
{
using Record = SCompilerOutputHullShader_LoomD;
static_assert(sizeof(Record) == 552);
TARN_FIELD(dispatchMode, 544, 4);
TARN_FIELD(includesPrimitiveId, 548, 4);
} // namespace HullLoomD

namespace DomainLoomA
{
using Record = SCompilerOutputDomainShader_LoomA;
static_assert(sizeof(Record) == 528);
TARN_FIELD(kernel.code, 424, 4);
TARN_FIELD(kernel.size, 428, 4);
TARN_FIELD(singleProgramFlow, 432, 4);
TARN_FIELD(samplerGroups, 436, 4);
TARN_FIELD(bindingTableEntryCount, 440, 4);
TARN_FIELD(bindingTableBlockMask, 444, 4);
TARN_FIELD(scratchSize, 448, 4);
TARN_FIELD(dispatchStartRegister, 452, 4);
TARN_FIELD(inputReadLength, 456, 4);
TARN_FIELD(inputReadOffset, 460, 4);
TARN_FIELD(maxThreads, 464, 4);
TARN_FIELD(computesW, 468, 4);
TARN_FIELD(reportsSimdDispatch, 472, 4);
TARN_FIELD(isEnabled, 476, 4);
TARN_FIELD(attributeReadOffset, 480, 4);
TARN_FIELD(outputEntryLength, 484, 4);
TARN_FIELD(outputRegisterCount, 488, 4);
TARN_FIELD(outputEntrySize, 492, 4);
TARN_FIELD(clipDistanceMask, 496, 4);
TARN_FIELD(cullDistanceMask, 500, 4);
TARN_FIELD(domain, 504, 4);
TARN_FIELD(partitioning, 508, 4);
TARN_FIELD(outputPrimitive, 512, 4);
TARN_FIELD(writesViewportIndex, 520, 1);
TARN_FIELD(writesRenderTargetArrayIndex, 521, 1);
} // namespace DomainLoomA

namespace DomainLoomC
{
using Record = SCompilerOutputDomainShader_LoomC;
static_assert(sizeof(Record) == 544);
TARN_FIELD(dispatchMode, 528, 4);
TARN_FIELD(vertexHeaderLength, 532, 4);
TARN_FIELD(outputLength, 536, 4);
} // namespace DomainLoomC

namespace DomainLoomD
{
using Record = SCompilerOutputDomainShader_LoomD;
static_assert(sizeof(Record) == 552);
TARN_FIELD(dispatchMode, 528, 4);
TARN_FIELD(vertexHeaderLength, 532, 4);
TARN_FIELD(outputLength, 536, 4);
TARN_FIELD(dualPatchKernel.code, 540, 4);
TARN_FIELD(dualPatchKernel.size, 544, 4);
} // namespace DomainLoomD

namespace PixelLoomA
{
using Record = SCompilerOutputPixelShader_LoomA;
static_assert(sizeof(Record) == 944);
TARN_FIELD(kernels, 424, 12);
TARN_FIELD(kernelSizes, 436, 12);
TARN_FIELD(hasKernel, 448, 12);
TARN_FIELD(attributeCount, 460, 4);
TARN_FIELD(isDirect3D9, 464, 4);
TARN_FIELD(bindingTableEntryCount, 468, 4);
TARN_FIELD(bindingTableBlockMask, 472, 4);
TARN_FIELD(samplerGroups, 476, 4);
TARN_FIELD(usesDerivatives, 480, 4);
TARN_FIELD(singleProgramFlow, 484, 4);
TARN_FIELD(scratchSize, 488, 4);
TARN_FIELD(positionXYOffset, 492, 4);
TARN_FIELD(writesCoverageMask, 496, 4);
TARN_FIELD(hasAttributes, 500, 4);
TARN_FIELD(hasPushConstants, 504, 4);
TARN_FIELD(maxThreads, 512, 4);
TARN_FIELD(dispatchStartRegisters, 516, 12);
TARN_FIELD(readsCoverageMask, 528, 4);
TARN_FIELD(barycentrics.perspectivePixel, 532, 4);
TARN_FIELD(barycentrics.perspectiveCentroid, 536, 4);
TARN_FIELD(barycentrics.perspectiveSample, 540, 4);
TARN_FIELD(barycentrics.linearPixel, 544, 4);
TARN_FIELD(barycentrics.linearCentroid, 548, 4);
TARN_FIELD(barycentrics.linearSample, 552, 4);
TARN_FIELD(positionZWOffset, 556, 4);
TARN_FIELD(usesPositionW, 560, 4);
TARN_FIELD(usesPositionZ, 564, 4);
TARN_FIELD(earlyDepthStencilMode, 568, 4);
TARN_FIELD(computedDepth, 572, 4);
TARN_FIELD(discardsPixels, 576, 4);
TARN_FIELD(writesViews, 580, 4);
TARN_FIELD(renderTargetMask, 584, 4);
TARN_FIELD(writesOnlyViews, 588, 4);
TARN_FIELD(dispatchesPerSample, 592, 4);
TARN_FIELD(needsSamplePositions, 596, 4);
TARN_FIELD(usesCentroidWithPerSample, 600, 4);
TARN_FIELD(hasPrimitiveId, 604, 4);
TARN_FIELD(primitiveIdAttribute, 608, 4);
TARN_FIELD(primitiveIdChannels, 612, 16);
TARN_FIELD(samplerUseMask, 628, 4);
TARN_FIELD(constantInterpolationMask, 632, 4);
TARN_FIELD(extraResourceSlots, 636, 256);
TARN_FIELD(suggestsWiderSimd, 920, 1);
TARN_FIELD(queriesSamplePosition, 921, 1);
TARN_FIELD(usesClientPixelBlock, 936, 1);
} // namespace PixelLoomA

namespace PixelLoomC
{
using Record = SCompilerOutputPixelShader_LoomC;
static_assert(sizeof(Record) == 952);
TARN_FIELD(readsFrontFace, 944, 4);
TARN_FIELD(writesNoRenderTarget, 948, 4);
} // namespace PixelLoomC

namespace PixelLoomD
{
using Record = SCompilerOutputPixelShader_LoomD;
static_assert(sizeof(Record) == 1144);
TARN_FIELD(attributeComponents, 952, 128);
TARN_FIELD(dispatchValues, 1080, 40);
TARN_FIELD(inputCoverageMode, 1120, 4);
TARN_FIELD(pullsBarycentrics, 1124, 4);
TARN_FIELD(writesStencil, 1128, 4);
} // namespace PixelLoomD

namespace ComputeLoomA
{
using Record = SCompilerOutputComputeShader_LoomA;
static_assert(sizeof(Record) == 560);
TARN_FIELD(kernel.code, 424, 4);
TARN_FIELD(kernel.size, 428, 4);
TARN_FIELD(samplerGroups, 440, 4);
TARN_FIELD(bindingTableEntryCount, 444, 4);
TARN_FIELD(perThreadPayloadLength, 452, 4);
TARN_FIELD(threadsPerGroup, 456, 4);
TARN_FIELD(needsBarrier, 464, 4);
TARN_FIELD(auxiliaryResult, 472, 4);
TARN_FIELD(constantLength, 476, 4);
TARN_FIELD(scratchSize, 480, 4);
TARN_FIELD(isComputeMode, 484, 4);
TARN_FIELD(bypassesGateway, 496, 4);
TARN_FIELD(maxThreads, 508, 4);
TARN_FIELD(threadPayloadSize, 516, 4);
TARN_FIELD(simdSize, 524, 4);
TARN_FIELD(sharedMemorySize, 528, 4);
TARN_FIELD(threadGroupSize, 532, 4);
TARN_FIELD(threadPayload, 536, 4);
TARN_FIELD(walkOrder, 540, 4);
TARN_FIELD(localIdsFirst, 544, 1);
TARN_FIELD(computeFlag, 545, 1);
} // namespace ComputeLoomA

namespace SystemThreadKernelOutput
{
using Record = SSystemThreadKernelOutput;
static_assert(sizeof(Record) == 16);
TARN_FIELD(kernel.code, 0, 4);
TARN_FIELD(kernel.size, 4, 4);
TARN_FIELD(contextSaveAreaSize, 8, 4);
TARN_FIELD(stateSaveAreaSize, 12, 4);
} // namespace SystemThreadKernelOutput

namespace InstrumentationRecordOpenCL
{
using Record = SInstrumentationRecordOpenCL;
static_assert(sizeof(Record) == 256);
TARN_FIELD(words, 0, 252);
TARN_FIELD(kernelName, 252, 4);
} // namespace InstrumentationRecordOpenCL

#endif

} // namespace TARN::Layout
