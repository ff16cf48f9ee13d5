// How a Direct3D 12 driver describes the way in which a pipeline's registers reach memory.
#pragma once

#include <tarn/shader_type.h>

#include <cstdint>

namespace TARN
{

enum class ROOT_VISIBILITY : uint32_t
{
    ALL = 0,
    VERTEX = 1,
    HULL = 2,
    DOMAIN_SHADER = 3,
    GEOMETRY = 4,
    PIXEL = 5,
};

/// Bits of SRootSignature::flags. Each hides the whole signature from one stage.
enum class ROOT_SIGNATURE_FLAG : uint32_t
{
    DENY_VERTEX = 0x2,
    DENY_HULL = 0x4,
    DENY_DOMAIN = 0x8,
    DENY_GEOMETRY = 0x10,
    DENY_PIXEL = 0x20,
};

enum class DESCRIPTOR_RANGE_TYPE : uint32_t
{
    RESOURCE = 0,
    VIEW = 1,
    CONSTANT_BUFFER = 2,
    SAMPLER = 3,
};

struct SDescriptorRange
{
    DESCRIPTOR_RANGE_TYPE type;
    uint32_t count;
    uint32_t baseRegister;
    uint32_t space;
    uint32_t offsetInTable; ///< all ones: directly behind the previous range
};

enum class ROOT_PARAMETER_TYPE : uint32_t
{
    DESCRIPTOR_TABLE = 0,
    CONSTANTS = 1,
    CONSTANT_BUFFER = 2,
    RESOURCE = 3,
    VIEW = 4,
};

struct SRootDescriptorTable
{
    uint32_t rangeCount;
    const SDescriptorRange* ranges;
};

struct SRootConstants
{
    uint32_t shaderRegister;
    uint32_t space;
    uint32_t valueCount;
};

struct SRootDescriptor
{
    uint32_t shaderRegister;
    uint32_t space;
};

struct SRootParameter
{
    ROOT_PARAMETER_TYPE type;
    union {
        SRootDescriptorTable table;
        SRootConstants constants;
        SRootDescriptor descriptor; ///< the three remaining types
    };
    ROOT_VISIBILITY visibility;
};

struct SStaticSampler
{
    uint32_t state[10]; ///< filtering and addressing, which the code does not depend on
    uint32_t shaderRegister;
    uint32_t space;
    ROOT_VISIBILITY visibility;
};

struct SRootSignature
{
    uint32_t parameterCount;
    const SRootParameter* parameters;
    uint32_t staticSamplerCount;
    const SStaticSampler* staticSamplers;
    uint32_t flags; ///< ROOT_SIGNATURE_FLAG bits
};

enum class BINDING_HEAP_ENTRY_KIND : uint32_t
{
    SAMPLER = 0,
    CONSTANT_BUFFER = 1,
    RESOURCE = 2,
    VIEW = 3,
};

/// A run of registers, and where the driver puts them in the binding table.
struct SBindingHeapEntry
{
    BINDING_HEAP_ENTRY_KIND kind;
    uint32_t count;
    uint32_t firstRegister;
    uint32_t space;
    uint32_t heapOffset;
};

struct SBindingHeap
{
    uint32_t entryCount;
    const SBindingHeapEntry* entries;
};

struct SPipelineLayoutDesc
{
    const SRootSignature* rootSignature;
    uint32_t heapOfStage[g_cShaderTypeCount]; ///< by SHADER_TYPE: an index into `heaps`
    SBindingHeap heaps[g_cShaderTypeCount];
    uint32_t instrumentationBufferIndex;  ///< below 250
    uint32_t instrumentationCounterIndex; ///< below 250
    uint32_t sharedMemoryIndex;
    uint32_t nullRenderTargetIndex;
    uint32_t stageBindingIndices[g_cShaderTypeCount]; ///< by SHADER_TYPE; that of compute is not read
    uint32_t pixelBindingIndex;
    uint32_t computeBlockBytes[5]; ///< multiples of 32
};

static_assert(sizeof(SDescriptorRange) == 20 && sizeof(SBindingHeapEntry) == 20 && sizeof(SStaticSampler) == 52);
static_assert(sizeof(void*) != 4 || (sizeof(SRootParameter) == 20 && sizeof(SPipelineLayoutDesc) == 140));

} // namespace TARN
