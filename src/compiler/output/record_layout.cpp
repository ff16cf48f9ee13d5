// Pins down the layout of the records that clients read and write.
#include <cstddef>
#include <cstdint>

#include <tarn/input_states.h>
#include <tarn/output_records.h>
#include <tarn/stage_keys.h>

// The records extend one another, which makes offsetof only conditionally supported; every compiler in use supports it.
#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#endif

namespace TARN
{

// Free of pointers, so the same in every build.
static_assert(sizeof(SGatherConstantEntry) == 2);
static_assert(sizeof(STypedUAVFormat) == 12);
static_assert(offsetof(STypedUAVFormat, replacementFormat) == 4);
static_assert(offsetof(STypedUAVFormat, extraSlot) == 8);

static_assert(sizeof(SVertexShaderInputState) == 216);
static_assert(offsetof(SVertexShaderInputState, clipPlaneMask) == 32);
static_assert(offsetof(SVertexShaderInputState, masksInputs) == 36);
static_assert(offsetof(SVertexShaderInputState, positionOnlyInHeader) == 43);
static_assert(offsetof(SVertexShaderInputState, convertsAttribute) == 44);
static_assert(offsetof(SVertexShaderInputState, attributeConversions) == 80);

static_assert(sizeof(SGeometryShaderInputState) == 200);
static_assert(offsetof(SGeometryShaderInputState, clampsColors) == 36);
static_assert(offsetof(SGeometryShaderInputState, clipPlaneMask) == 196);

static_assert(sizeof(SHullShaderInputState) == 52);
static_assert(offsetof(SHullShaderInputState, outputCountFollowsInput) == 36);
static_assert(offsetof(SHullShaderInputState, adjustsFactors) == 40);
static_assert(offsetof(SHullShaderInputState, factorAdjustment) == 44);

static_assert(sizeof(SDomainShaderInputState) == 44);
static_assert(offsetof(SDomainShaderInputState, inputControlPointCount) == 36);
static_assert(offsetof(SDomainShaderInputState, clampsColors) == 40);

static_assert(sizeof(SPixelShaderInputState) == 736);
static_assert(offsetof(SPixelShaderInputState, secondResponseModes) == 128);
static_assert(offsetof(SPixelShaderInputState, isShadowCompareVariant) == 512);
static_assert(offsetof(SPixelShaderInputState, fog) == 524);
static_assert(offsetof(SPixelShaderInputState, fogInterpolation) == 544);
static_assert(offsetof(SPixelShaderInputState, halvesPrimitiveId) == 580);
static_assert(offsetof(SPixelShaderInputState, colorClampMask) == 584);
static_assert(offsetof(SPixelShaderInputState, renderTargetMask) == 593);
static_assert(offsetof(SPixelShaderInputState, extraResourceKinds) == 596);
static_assert(offsetof(SPixelShaderInputState, advancedBlendMode) == 728);
static_assert(offsetof(SPixelShaderInputState, needsSamplePositions) == 735);

static_assert(sizeof(SComputeShaderInputState) == 33);
static_assert(sizeof(SComputeDispatchRecord) == 24);
static_assert(offsetof(SComputeDispatchRecord, limitsThreads) == 12);
static_assert(offsetof(SComputeDispatchRecord, threadLimit) == 16);

static_assert(sizeof(SVertexShaderKey) == 284);
static_assert(offsetof(SVertexShaderKey, attributes) == 12);

static_assert(sizeof(SGeometryShaderKey) == 304);
static_assert(offsetof(SGeometryShaderKey, clipPlaneMask) == 300);

static_assert(sizeof(SHullShaderKey) == 12);
static_assert(sizeof(SDomainShaderKey) == 12);
static_assert(sizeof(SPixelShaderKey) == 328);
static_assert(offsetof(SPixelShaderKey, secondResponseModes) == 16);
static_assert(offsetof(SPixelShaderKey, yuvConversionMask) == 40);
static_assert(offsetof(SPixelShaderKey, extraResourceKinds) == 48);
static_assert(offsetof(SPixelShaderKey, extraResourceSlots) == 56);
static_assert(offsetof(SPixelShaderKey, returnSwizzleMask) == 316);

static_assert(sizeof(SComputeShaderKey) == 12);

// Clients are 32-bit programs.
#if UINTPTR_MAX == UINT32_MAX
static_assert(sizeof(SCompilerOutputCommon) == 424);
static_assert(offsetof(SCompilerOutputCommon, linkageTable) == 12);
static_assert(offsetof(SCompilerOutputCommon, gather) == 20);
static_assert(offsetof(SCompilerOutputCommon, constantBufferMask) == 36);
static_assert(offsetof(SCompilerOutputCommon, typedUAVFormats) == 44);
static_assert(offsetof(SCompilerOutputCommon, instrumentationBuffers) == 60);
static_assert(offsetof(SCompilerOutputCommon, instrumentationBufferSizes) == 72);
static_assert(offsetof(SCompilerOutputCommon, kernelFlag) == 84);
static_assert(offsetof(SCompilerOutputCommon, greenGatherResources) == 88);
static_assert(offsetof(SCompilerOutputCommon, compareSampledResources) == 104);
static_assert(offsetof(SCompilerOutputCommon, accessesViews) == 120);
static_assert(offsetof(SCompilerOutputCommon, packsInputChannels) == 124);
static_assert(offsetof(SCompilerOutputCommon, inputChannelMasks) == 128);
static_assert(offsetof(SCompilerOutputCommon, secondInputChannelMasks) == 256);
static_assert(offsetof(SCompilerOutputCommon, inputRegisterMask) == 384);
static_assert(offsetof(SCompilerOutputCommon, usesExtendedSamplerRange) == 392);
static_assert(offsetof(SCompilerOutputCommon, kernelInfo) == 400);
static_assert(offsetof(SCompilerOutputCommon, outputWord) == 412);
static_assert(offsetof(SCompilerOutputCommon, outputFlag) == 416);

static_assert(sizeof(SCompilerOutputVertexShader_LoomA) == 544);
static_assert(offsetof(SCompilerOutputVertexShader_LoomA, kernel) == 424);
static_assert(offsetof(SCompilerOutputVertexShader_LoomA, scratchSize) == 452);
static_assert(offsetof(SCompilerOutputVertexShader_LoomA, maxThreads) == 468);
static_assert(offsetof(SCompilerOutputVertexShader_LoomA, hasInstanceId) == 488);
static_assert(offsetof(SCompilerOutputVertexShader_LoomA, clipDistanceMask) == 512);
static_assert(offsetof(SCompilerOutputVertexShader_LoomA, writesViewportIndex) == 528);

static_assert(sizeof(SCompilerOutputVertexShader_LoomD) == 560);
static_assert(sizeof(SCompilerOutputVertexShader_LoomC) == 560);
static_assert(offsetof(SCompilerOutputVertexShader_LoomC, usesSimdPath) == 544);
static_assert(offsetof(SCompilerOutputVertexShader_LoomC, inputElementCount) == 556);

static_assert(sizeof(SCompilerOutputGeometryShader_LoomA) == 568);
static_assert(offsetof(SCompilerOutputGeometryShader_LoomA, kernels) == 424);
static_assert(offsetof(SCompilerOutputGeometryShader_LoomA, samplerGroups) == 444);
static_assert(offsetof(SCompilerOutputGeometryShader_LoomA, outputTopology) == 468);
static_assert(offsetof(SCompilerOutputGeometryShader_LoomA, maxThreads) == 488);
static_assert(offsetof(SCompilerOutputGeometryShader_LoomA, includesPrimitiveId) == 512);
static_assert(offsetof(SCompilerOutputGeometryShader_LoomA, outputEntrySize) == 540);
static_assert(offsetof(SCompilerOutputGeometryShader_LoomA, writesViewportIndex) == 556);

static_assert(sizeof(SCompilerOutputGeometryShader_LoomC) == 600);
static_assert(offsetof(SCompilerOutputGeometryShader_LoomC, kernel) == 568);
static_assert(offsetof(SCompilerOutputGeometryShader_LoomC, hasStaticVertexCount) == 584);
static_assert(offsetof(SCompilerOutputGeometryShader_LoomC, staticVertexCount) == 588);

static_assert(sizeof(SCompilerOutputHullShader_LoomA) == 544);
static_assert(offsetof(SCompilerOutputHullShader_LoomA, samplerGroups) == 424);
static_assert(offsetof(SCompilerOutputHullShader_LoomA, kernel) == 448);
static_assert(offsetof(SCompilerOutputHullShader_LoomA, outputCountFollowsInput) == 480);
static_assert(offsetof(SCompilerOutputHullShader_LoomA, patchConstantPairCount) == 500);
static_assert(offsetof(SCompilerOutputHullShader_LoomA, partitioning) == 524);
static_assert(offsetof(SCompilerOutputHullShader_LoomA, maxTessellationFactor) == 536);

static_assert(sizeof(SCompilerOutputHullShader_LoomC) == 544);
static_assert(sizeof(SCompilerOutputHullShader_LoomD) == 552);
static_assert(offsetof(SCompilerOutputHullShader_LoomD, dispatchMode) == 544);

static_assert(sizeof(SCompilerOutputDomainShader_LoomA) == 528);
static_assert(offsetof(SCompilerOutputDomainShader_LoomA, kernel) == 424);
static_assert(offsetof(SCompilerOutputDomainShader_LoomA, maxThreads) == 464);
static_assert(offsetof(SCompilerOutputDomainShader_LoomA, attributeReadOffset) == 480);
static_assert(offsetof(SCompilerOutputDomainShader_LoomA, domain) == 504);
static_assert(offsetof(SCompilerOutputDomainShader_LoomA, writesViewportIndex) == 520);

static_assert(sizeof(SCompilerOutputDomainShader_LoomC) == 544);
static_assert(offsetof(SCompilerOutputDomainShader_LoomC, dispatchMode) == 528);

static_assert(sizeof(SCompilerOutputDomainShader_LoomD) == 552);
static_assert(offsetof(SCompilerOutputDomainShader_LoomD, dualPatchKernel) == 540);

static_assert(sizeof(SCompilerOutputPixelShader_LoomA) == 944);
static_assert(offsetof(SCompilerOutputPixelShader_LoomA, kernels) == 424);
static_assert(offsetof(SCompilerOutputPixelShader_LoomA, attributeCount) == 460);
static_assert(offsetof(SCompilerOutputPixelShader_LoomA, positionXYOffset) == 492);
static_assert(offsetof(SCompilerOutputPixelShader_LoomA, maxThreads) == 512);
static_assert(offsetof(SCompilerOutputPixelShader_LoomA, barycentrics) == 532);
static_assert(offsetof(SCompilerOutputPixelShader_LoomA, computedDepth) == 572);
static_assert(offsetof(SCompilerOutputPixelShader_LoomA, dispatchesPerSample) == 592);
static_assert(offsetof(SCompilerOutputPixelShader_LoomA, samplerUseMask) == 628);
static_assert(offsetof(SCompilerOutputPixelShader_LoomA, extraResourceSlots) == 636);
static_assert(offsetof(SCompilerOutputPixelShader_LoomA, suggestsWiderSimd) == 920);
static_assert(offsetof(SCompilerOutputPixelShader_LoomA, usesClientPixelBlock) == 936);

static_assert(sizeof(SCompilerOutputPixelShader_LoomC) == 952);
static_assert(offsetof(SCompilerOutputPixelShader_LoomC, readsFrontFace) == 944);

static_assert(sizeof(SCompilerOutputPixelShader_LoomD) == 1144);
static_assert(offsetof(SCompilerOutputPixelShader_LoomD, attributeComponents) == 952);
static_assert(offsetof(SCompilerOutputPixelShader_LoomD, dispatchValues) == 1080);
static_assert(offsetof(SCompilerOutputPixelShader_LoomD, writesStencil) == 1128);

static_assert(sizeof(SCompilerOutputComputeShader_LoomA) == 560);
static_assert(offsetof(SCompilerOutputComputeShader_LoomA, kernel) == 424);
static_assert(offsetof(SCompilerOutputComputeShader_LoomA, samplerGroups) == 440);
static_assert(offsetof(SCompilerOutputComputeShader_LoomA, threadsPerGroup) == 456);
static_assert(offsetof(SCompilerOutputComputeShader_LoomA, needsBarrier) == 464);
static_assert(offsetof(SCompilerOutputComputeShader_LoomA, constantLength) == 476);
static_assert(offsetof(SCompilerOutputComputeShader_LoomA, bypassesGateway) == 496);
static_assert(offsetof(SCompilerOutputComputeShader_LoomA, maxThreads) == 508);
static_assert(offsetof(SCompilerOutputComputeShader_LoomA, threadPayloadSize) == 516);
static_assert(offsetof(SCompilerOutputComputeShader_LoomA, simdSize) == 524);
static_assert(offsetof(SCompilerOutputComputeShader_LoomA, threadPayload) == 536);
static_assert(offsetof(SCompilerOutputComputeShader_LoomA, localIdsFirst) == 544);

static_assert(sizeof(SSystemThreadKernelOutput) == 16);
static_assert(offsetof(SSystemThreadKernelOutput, contextSaveAreaSize) == 8);

#endif

} // namespace TARN
