// The limits and sizes of the GPU that code generation plans with.
#pragma once

#include <tarn/platform.h>

#include <cstdint>

namespace TARN
{

struct SHardwareWorkarounds;

struct SHardwareCapabilities
{
    /// Lower bound of the vertex thread count.
    uint32_t vertexMinThreads;
    /// Upper bound of the vertex thread count.
    uint32_t vertexMaxThreads;
    /// Lower bound of the hull thread count.
    uint32_t hullMinThreads;
    /// Upper bound of the hull thread count.
    uint32_t hullMaxThreads;
    /// Lower bound of the domain thread count.
    uint32_t domainMinThreads;
    /// Upper bound of the domain thread count.
    uint32_t domainMaxThreads;
    /// Lower bound of the geometry thread count.
    uint32_t geometryMinThreads;
    /// Upper bound of the geometry thread count.
    uint32_t geometryMaxThreads;
    /// Lower bound paired with pixelMaxThreads; nothing reads it.
    uint32_t pixelMinThreads;
    /// Pixel thread count without scratch space.
    uint32_t pixelMaxThreads;
    /// Lower bound of the pixel thread count with scratch space.
    uint32_t pixelScratchMinThreads;
    /// Upper bound of the pixel thread count with scratch space.
    uint32_t pixelScratchMaxThreads;
    /// Lower bound paired with hardwareThreads; always 0; nothing reads it.
    uint32_t minHardwareThreads;
    /// Hardware threads of the whole device; the compute thread limit.
    uint32_t hardwareThreads;
    /// Lower bound paired with groupRegisterPool; always 0; nothing reads it.
    uint32_t minGroupRegisterPool;
    /// Register pool divided among the threads of a compute thread group.
    uint32_t groupRegisterPool;
    /// Divisor that turns the sampler count into the sampler groups of output records.
    uint32_t samplersPerGroup;
    /// Bytes of one general register.
    uint32_t registerBytes;
    /// Unit to which the shared memory size is rounded up.
    uint32_t sharedMemoryGranularity;
    /// 1.5 or 2 MB, the larger under the workaround RESCALE_COMPUTE_SCRATCH_OFFSET; nothing reads it.
    uint32_t computeScratchPoolBytes;
    /// Scratch space shared by the threads of a stage.
    uint32_t stageScratchPoolBytes;
    /// Float constant registers of Direct3D 9 shaders.
    uint32_t d3d9FloatConstantCount;
    /// Integer constant registers of Direct3D 9 shaders.
    uint32_t d3d9IntConstantCount;
    /// Boolean constant registers of Direct3D 9 shaders.
    uint32_t d3d9BoolConstantCount;
    /// User clip planes, and the capacity of clip and cull lists.
    uint32_t maxUserClipPlanes;
    /// General registers per thread; the register budget.
    uint32_t generalRegisterCount;
    /// Size of the allocators' second register class, the flag registers.
    uint32_t flagRegisterCount;
    /// Execution units of the whole device.
    uint32_t executionUnitCount;
    /// Execution units per subslice, smaller value; times threadsPerUnit gives the threads of one group.
    uint32_t minUnitsPerSubslice;
    /// Execution units per subslice, larger value.
    uint32_t maxUnitsPerSubslice;
    /// Subslices of the whole device.
    uint32_t subsliceCount;
    /// Execution-unit positions that own system-routine save blocks.
    uint32_t saveAreaUnitCount;
    /// Hardware threads per execution unit.
    uint32_t threadsPerUnit;
    /// Times threadsPerUnit gives the LoomD thread budget of one group under the client's limit flag.
    uint32_t pooledUnitCount;
    /// General register designated for the system routine.
    uint32_t systemRoutineRegister;
    /// Dword within systemRoutineRegister that the system routine uses.
    uint32_t systemRoutineDword;
    /// Smallest signed value of a jump field.
    int32_t minJumpDistance;
    /// Largest signed value of a jump field.
    int32_t maxJumpDistance;
    /// Smallest per-thread scratch size.
    uint32_t minScratchBytes;
    /// Largest per-thread scratch size.
    uint32_t maxScratchBytes;
    /// Code size from which loop unrolling derives its instruction budget.
    uint32_t unrollCodeBudgetBytes;
    /// SIMD32 pixel code is tried only when 128 times the hardware threads does not exceed it.
    uint32_t simd32ThreadStorageLimit;
    /// Alignment of each kernel in bytes.
    uint32_t kernelAlignment;
    /// Highest usable binding-table index.
    uint32_t maxBindingTableIndex;
    /// Number of block sizes for directly addressed constant reads.
    uint32_t directReadSizeCount;
    /// First block size for directly addressed constant reads.
    uint32_t directReadSizeSmall;
    /// Second block size for directly addressed constant reads.
    uint32_t directReadSizeMedium;
    /// Third block size for directly addressed constant reads.
    uint32_t directReadSizeLarge;
    /// Number of block sizes for indirectly addressed constant reads.
    uint32_t indirectReadSizeCount;
    /// First block size for indirectly addressed constant reads.
    uint32_t indirectReadSizeSmall;
    /// Second block size for indirectly addressed constant reads.
    uint32_t indirectReadSizeLarge;
    /// Not 0 when an architecture register exists in which the system routine keeps the flags.
    uint32_t hasFlagSaveRegister;
};
static_assert(sizeof(SHardwareCapabilities) == 52 * sizeof(uint32_t));

/// The generation's defaults, adjusted to the installed part; false for an unknown render core family.
[[nodiscard]] bool BuildCapabilities(const PLATFORM_STR& platform, const _STarnAdapterInfo& adapter,
                                     const SHardwareWorkarounds& workarounds, SHardwareCapabilities& capabilities);

} // namespace TARN
