// The output records of the six stages and of the system routine: the kernel, and how to program the hardware for it.
//
// LoomB uses the LoomA records, the newest core the LoomC ones. Thread limits are stored less one. Lengths count pairs of
// 16-byte rows and sizes of entries groups of four, as the hardware takes them.
#pragma once

#include <cstdint>

#include <tarn/output_common.h>
#include <tarn/shader_enums.h>

namespace TARN
{

struct SCompilerOutputVertexShader_LoomA : SCompilerOutputCommon
{
    SKernelCopy kernel; ///< empty for a shader without outputs
    uint32_t singleProgramFlow;
    uint32_t samplerGroups;
    uint32_t bindingTableEntryCount;
    uint32_t bindingTableBlockMask;
    uint32_t isDirect3D9;
    uint32_t scratchSize;
    uint32_t dispatchStartRegister;
    uint32_t inputReadLength;
    uint32_t inputReadOffset;
    uint32_t maxThreads;
    uint32_t attributeReadOffset; ///< where the next stage finds the attributes, behind the vertex header
    uint32_t outputEntryLength;
    uint32_t outputRegisterCount;
    uint32_t outputEntrySize;
    uint32_t hasInstanceId;
    uint32_t hasVertexId;
    uint32_t instanceIdRegister; ///< from LoomC on, the position among the declared inputs
    uint32_t vertexIdRegister;
    uint32_t instanceIdChannel; ///< from LoomC on
    uint32_t vertexIdChannel;
    uint32_t clipDistanceMask;
    uint32_t cullDistanceMask;
    uint32_t stageLinkWord;     ///< LoomA only
    uint32_t inputRegisterSpan; ///< highest input register plus one; LoomA only
    uint32_t writesViewportIndex;
    uint32_t writesRenderTargetArrayIndex;
    uint32_t reservedAtEndOfVertex[2];
};

struct SCompilerOutputVertexShader_LoomC : SCompilerOutputVertexShader_LoomA
{
    uint32_t usesSimdPath;
    uint32_t vertexHeaderLength;
    uint32_t outputLength;
    uint32_t inputElementCount; ///< highest input register plus one
};

struct SCompilerOutputVertexShader_LoomD : SCompilerOutputVertexShader_LoomC
{
};

/// What the bits in front of a geometry shader's output vertices say.
enum class GEOMETRY_CONTROL_DATA : uint32_t
{
    CUT_BITS = 0,
    STREAM_BITS = 1,
};

struct SCompilerOutputGeometryShader_LoomA : SCompilerOutputCommon
{
    void* kernels[2]; ///< the second kernel, then the main one, in one block; not used from LoomC on
    uint32_t kernelSizes[2];
    uint32_t singleProgramFlow;
    uint32_t samplerGroups;
    uint32_t bindingTableEntryCount;
    uint32_t bindingTableBlockMask;
    uint32_t scratchSize;
    uint32_t outputVertexSizes[2]; ///< for each of `kernels`
    uint32_t outputTopology;       ///< the hardware's code
    uint32_t inputReadLength;
    uint32_t includesVertexHandles; ///< the input is too large to be pushed
    uint32_t inputReadOffset;
    uint32_t dispatchStartRegister;
    uint32_t maxThreads;
    GEOMETRY_CONTROL_DATA controlDataFormat;
    uint32_t controlDataSize;
    uint32_t invocationCount;
    uint32_t defaultStream;
    uint32_t dispatchMode;
    uint32_t includesPrimitiveId;
    uint32_t reordersVertices;
    uint32_t discardsAdjacency;
    uint32_t isEnabled;
    uint32_t attributeReadOffset;
    uint32_t outputEntryLength;
    uint32_t outputRegisterCount;
    uint32_t outputEntrySize;
    uint32_t clipDistanceMask;
    uint32_t cullDistanceMask;
    uint32_t maxOutputVertexCount;
    uint8_t writesViewportIndex;
    uint8_t writesRenderTargetArrayIndex;
    uint8_t reservedAtEndOfGeometry[10];
};

struct SCompilerOutputGeometryShader_LoomC : SCompilerOutputGeometryShader_LoomA
{
    SKernelCopy kernel;
    uint32_t verticesPerPrimitive;
    uint32_t outputVertexSize;
    uint8_t hasStaticVertexCount;
    uint8_t reservedAfterStaticFlag[3];
    uint32_t staticVertexCount;
    uint32_t vertexHeaderLength;
    uint32_t outputLength;
};

using SCompilerOutputGeometryShader_LoomD = SCompilerOutputGeometryShader_LoomC;

struct SCompilerOutputHullShader_LoomA : SCompilerOutputCommon
{
    uint32_t samplerGroups;
    uint32_t bindingTableEntryCount;
    uint32_t bindingTableBlockMask;
    uint32_t maxThreads;
    uint32_t isEnabled;
    uint32_t instanceCount; ///< hardware threads that serve one patch
    SKernelCopy kernel;
    uint32_t scratchSize;
    uint32_t singleProgramFlow;
    uint32_t includesVertexHandles; ///< the input is too large to be pushed
    uint32_t dispatchStartRegister;
    uint32_t inputReadLength;
    uint32_t inputReadOffset;
    uint32_t outputCountFollowsInput;
    uint32_t outputEntryLength;
    uint32_t outputRegisterCount;
    uint32_t outputEntrySize;
    uint32_t pullsInputs; ///< always equal to `includesVertexHandles`
    uint32_t patchConstantPairCount;
    uint32_t outputControlPointCount;
    uint32_t inputControlPointCount; ///< LoomA only
    uint32_t hasInstanceId;          ///< LoomA and LoomC
    uint32_t instanceIdRegister;     ///< LoomA and LoomC
    uint32_t instanceIdMask;         ///< LoomC only
    TESSELLATOR_PARTITIONING_TYPE partitioning;
    TESSELLATOR_OUTPUT_PRIMITIVE_TYPE outputPrimitive;
    TESSELLATOR_DOMAIN_TYPE domain;
    float maxTessellationFactor;
    uint32_t reservedAtEndOfHull;
};

struct SCompilerOutputHullShader_LoomC : SCompilerOutputHullShader_LoomA
{
};

struct SCompilerOutputHullShader_LoomD : SCompilerOutputHullShader_LoomA
{
    uint32_t dispatchMode;
    uint32_t includesPrimitiveId;
};

struct SCompilerOutputDomainShader_LoomA : SCompilerOutputCommon
{
    SKernelCopy kernel;
    uint32_t singleProgramFlow;
    uint32_t samplerGroups;
    uint32_t bindingTableEntryCount;
    uint32_t bindingTableBlockMask;
    uint32_t scratchSize;
    uint32_t dispatchStartRegister;
    uint32_t inputReadLength;
    uint32_t inputReadOffset;
    uint32_t maxThreads;
    uint32_t computesW; ///< the hardware supplies the third coordinate of the domain point
    uint32_t reportsSimdDispatch;
    uint32_t isEnabled;
    uint32_t attributeReadOffset; ///< LoomA only
    uint32_t outputEntryLength;
    uint32_t outputRegisterCount;
    uint32_t outputEntrySize;
    uint32_t clipDistanceMask;
    uint32_t cullDistanceMask;
    TESSELLATOR_DOMAIN_TYPE domain;
    TESSELLATOR_PARTITIONING_TYPE partitioning;
    TESSELLATOR_OUTPUT_PRIMITIVE_TYPE outputPrimitive;
    uint32_t reservedAfterTessellator;
    uint8_t writesViewportIndex;
    uint8_t writesRenderTargetArrayIndex;
    uint8_t reservedAtEndOfDomain[6];
};

enum class DOMAIN_DISPATCH_MODE : uint32_t
{
    VEC4 = 0,
    SIMD_SINGLE_PATCH = 1,
    SIMD_SINGLE_OR_DUAL_PATCH = 2, ///< LoomD: a kernel for each case
};

/// What the domain records of LoomC and LoomD have in common.
struct SCompilerOutputDomainShaderWithMode : SCompilerOutputDomainShader_LoomA
{
    DOMAIN_DISPATCH_MODE dispatchMode;
    uint32_t vertexHeaderLength;
    uint32_t outputLength;
};

struct SCompilerOutputDomainShader_LoomC : SCompilerOutputDomainShaderWithMode
{
    uint32_t reservedAfterLengths;
};

struct SCompilerOutputDomainShader_LoomD : SCompilerOutputDomainShaderWithMode
{
    SKernelCopy dualPatchKernel;
    uint32_t reservedAfterKernel;
};

/// The kernels of a pixel record, by index: SIMD8, SIMD16, SIMD32.
inline constexpr uint32_t g_cPixelWidthCount = 3;

/// Where within a pixel the hardware takes the position.
enum class PIXEL_POSITION_OFFSET : uint32_t
{
    NONE = 0,
    CENTROID = 2,
    SAMPLE = 3,
};

enum class PIXEL_COMPUTED_DEPTH : uint32_t
{
    NONE = 0,
    ANY = 1,
    GREATER_EQUAL = 2,
    LESS_EQUAL = 3,
};

/// The sets of barycentric coordinates that the payload has to carry.
struct SBarycentricFlags
{
    uint32_t perspectivePixel;
    uint32_t perspectiveCentroid;
    uint32_t perspectiveSample;
    uint32_t linearPixel;
    uint32_t linearCentroid;
    uint32_t linearSample;
};

/// The resource slots of the further planes of a planar texture. A texture with one plane names its own slot twice.
struct SExtraResourceSlots
{
    uint32_t first;
    uint32_t second;
};

struct SCompilerOutputPixelShader_LoomA : SCompilerOutputCommon
{
    void* kernels[g_cPixelWidthCount]; ///< null for a width that was not compiled
    uint32_t kernelSizes[g_cPixelWidthCount];
    uint32_t hasKernel[g_cPixelWidthCount];
    uint32_t attributeCount;
    uint32_t isDirect3D9;
    uint32_t bindingTableEntryCount;
    uint32_t bindingTableBlockMask;
    uint32_t samplerGroups;
    uint32_t usesDerivatives;
    uint32_t singleProgramFlow;
    uint32_t scratchSize;
    PIXEL_POSITION_OFFSET positionXYOffset;
    uint32_t writesCoverageMask;
    uint32_t hasAttributes;
    uint32_t hasPushConstants;
    uint32_t reservedAfterPushConstants;
    uint32_t maxThreads;
    uint32_t dispatchStartRegisters[g_cPixelWidthCount];
    uint32_t readsCoverageMask;
    SBarycentricFlags barycentrics;
    PIXEL_POSITION_OFFSET positionZWOffset;
    uint32_t usesPositionW;
    uint32_t usesPositionZ;
    TARN_EARLY_DEPTH_STENCIL_TEST_MODE earlyDepthStencilMode;
    PIXEL_COMPUTED_DEPTH computedDepth;
    uint32_t discardsPixels;
    uint32_t writesViews;
    uint32_t renderTargetMask;
    uint32_t writesOnlyViews; ///< declares a view and writes no render target
    uint32_t dispatchesPerSample;
    uint32_t needsSamplePositions;
    uint32_t usesCentroidWithPerSample; ///< LoomA cores only
    uint32_t hasPrimitiveId;
    uint32_t primitiveIdAttribute;
    uint32_t primitiveIdChannels[4];
    uint32_t samplerUseMask;
    uint32_t constantInterpolationMask; ///< bit per attribute
    SExtraResourceSlots extraResourceSlots[32];
    uint32_t reservedAfterExtraSlots[7];
    uint8_t suggestsWiderSimd; ///< after a SIMD8-only compile: a wider kernel is likely to pay
    uint8_t queriesSamplePosition;
    uint8_t reservedAfterHints[14];
    uint8_t usesClientPixelBlock; ///< not reported on LoomD
    uint8_t reservedAtEndOfPixel[7];
};

struct SCompilerOutputPixelShader_LoomC : SCompilerOutputPixelShader_LoomA
{
    uint32_t readsFrontFace;
    uint32_t writesNoRenderTarget;
};

/// How much of an attribute the hardware has to set up.
enum class ATTRIBUTE_COMPONENTS : uint32_t
{
    NONE = 0,
    XY = 1,
    XYZ = 2,
    XYZW = 3,
};

inline constexpr uint32_t g_cPixelDispatchValueCount = 10;

struct SCompilerOutputPixelShader_LoomD : SCompilerOutputPixelShader_LoomC
{
    ATTRIBUTE_COMPONENTS attributeComponents[32];
    uint32_t dispatchValues[g_cPixelDispatchValueCount];
    uint32_t inputCoverageMode;
    uint32_t pullsBarycentrics; ///< evaluates attributes at places of its own choosing
    uint32_t writesStencil;
    uint32_t reservedAfterStencil[3];
};

enum class COMPUTE_SIMD_SIZE : uint32_t
{
    SIMD8 = 0,
    SIMD16 = 1,
    SIMD32 = 2,
};

/// The coordinate of the local thread id that changes fastest from lane to lane.
enum class THREAD_WALK_ORDER : uint32_t
{
    X_FIRST = 0,
    Y_FIRST = 1,
    Z_FIRST = 2,
    UNDECIDED = 4,
};

/// The threads per group of a shader whose group size is known only at dispatch.
inline constexpr uint32_t g_cUnknownThreadsPerGroup = 0x7fffffff;

struct SCompilerOutputComputeShader_LoomA : SCompilerOutputCommon
{
    SKernelCopy kernel;
    uint32_t reservedAfterKernel[2];
    uint32_t samplerGroups;
    uint32_t bindingTableEntryCount;
    uint32_t reservedAfterBindingTable;
    uint32_t perThreadPayloadLength; ///< in registers
    uint32_t threadsPerGroup;
    uint32_t reservedAfterThreads;
    uint32_t needsBarrier;
    uint32_t reservedAfterBarrier;
    uint32_t auxiliaryResult;
    uint32_t constantLength; ///< in registers
    uint32_t scratchSize;
    uint32_t isComputeMode; ///< always 1
    uint32_t reservedAfterMode[2];
    uint32_t bypassesGateway; ///< always 1
    uint32_t reservedAfterGateway[2];
    uint32_t maxThreads;
    uint32_t reservedAfterMaxThreads;
    uint32_t threadPayloadSize; ///< in bytes
    uint32_t reservedAfterPayloadSize;
    COMPUTE_SIMD_SIZE simdSize;
    uint32_t sharedMemorySize;
    uint32_t threadGroupSize; ///< 0 when it is not declared
    void* threadPayload;      ///< the local ids of every lane of a group, and room for the constants; 16-byte aligned
    THREAD_WALK_ORDER walkOrder;
    uint8_t localIdsFirst;
    uint8_t computeFlag;
    uint8_t reservedAtEndOfCompute[14];
};

using SCompilerOutputComputeShader_LoomC = SCompilerOutputComputeShader_LoomA;
using SCompilerOutputComputeShader_LoomD = SCompilerOutputComputeShader_LoomA;

/// The jobs of the system routine; a set of bits.
enum class SYSTEM_THREAD_MODE_ENUM : uint32_t
{
    NONE = 0,
    DEBUG_STATE_SAVE = 1, ///< saves a stopped thread's registers to a surface of the binding table
    CONTEXT_SWITCH = 2,   ///< saves and restores the threads of a preempted context
    BOTH = 3,
};

constexpr bool HasMode(SYSTEM_THREAD_MODE_ENUM modes, SYSTEM_THREAD_MODE_ENUM mode)
{
    return (static_cast<uint32_t>(modes) & static_cast<uint32_t>(mode)) != 0;
}

struct SSystemThreadKernelOutput
{
    SKernelCopy kernel;
    uint32_t contextSaveAreaSize; ///< for CONTEXT_SWITCH
    uint32_t stateSaveAreaSize;   ///< for DEBUG_STATE_SAVE
};

} // namespace TARN
