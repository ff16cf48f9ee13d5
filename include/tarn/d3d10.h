// The interface to Direct3D 10, 11 and 12 drivers. A driver opens the compiler once, which fills its table of entry points for
// its GPU, and from then on calls only through that table.
//
// A create entry turns one token stream into a finished output record, or returns false and leaves nothing behind. The record
// has the type that <tarn/output_records.h> gives for the entry's stage and the table's generation, and goes back through the
// matching delete entry of the same table. Delete entries accept null and clear the driver's pointer.
#pragma once

#include <tarn/binding_table_layout.h>
#include <tarn/compile_levels.h>
#include <tarn/d3d12_pipeline_layout.h>
#include <tarn/export.h>
#include <tarn/output_records.h>
#include <tarn/platform.h>

#include <cstdint>

namespace TARN
{

class CShaderCompiler;

/// The interface versions whose drivers pass other records than the first drivers did.
enum class D3D10_INTERFACE_VERSION : uint32_t
{
    // Stream output is an SD3D11StreamOutput.
    STREAMS_A = 0xB000A,
    STREAMS_B = 0xB000B,
    // Signatures also consist of SD3D11SignatureEntry.
    LONG_SIGNATURES_A = 0xB000F,
    LONG_SIGNATURES_B = 0xB0010,
    LONG_SIGNATURES_C = 0xC0002,
    LONG_SIGNATURES_BEFORE_LOOM_D = 0xB0020, ///< with the LoomD table, the records of the first drivers
};

struct SD3D10SignatureEntry
{
    uint32_t systemValue; ///< numbered as in the token stream
    uint32_t registerNumber;
    uint8_t mask;
};

/// Also the entry of Direct3D 12.
struct SD3D11SignatureEntry
{
    SD3D10SignatureEntry head;
    uint32_t reserved[2];
};

struct SD3D10SignatureList
{
    const void* entries; ///< of either kind, by the interface version
    uint32_t count;
};

/// Only hull and domain shaders and stream output need one.
struct SD3D10Signature
{
    SD3D10SignatureList inputs;
    SD3D10SignatureList outputs;
    SD3D10SignatureList patchConstants;
};

struct SD3D10StreamOutputEntry
{
    uint32_t outputSlot;
    uint32_t registerNumber; ///< all ones for a gap
    uint8_t mask;
};

struct SD3D10StreamOutput
{
    const uint32_t* tokens; ///< null without a geometry shader; there is then no output record either
    const SD3D10StreamOutputEntry* entries;
    uint32_t entryCount;
    uint32_t stride;
};

struct SD3D11StreamOutputEntry
{
    uint32_t stream;
    SD3D10StreamOutputEntry target;
};

/// Also the record of Direct3D 12.
struct SD3D11StreamOutput
{
    const uint32_t* tokens;
    uint32_t reserved;
    const SD3D11StreamOutputEntry* entries;
    uint32_t entryCount;
    const uint32_t* strides;
    uint32_t strideCount; ///< at most 4
    uint32_t rasterizedStream;
};

/// What the driver wants measured while the shader runs. Entries take null for nothing.
struct SD3D10DriverRecord
{
    uint32_t words[64];
};

struct SD3D10PixelClientRecord
{
    uint32_t words[5];
};

struct SD3D10ComputeGroupRecord
{
    uint32_t words[3];
};

/// Where the driver puts the constants that a pixel kernel needs beyond the shader's own. Each one present adds 32 to the size.
struct SPixelConstantLayout
{
    uint32_t totalSize;
    uint32_t samplePositionsOffset;
    // Only LoomA and LoomB have these.
    uint32_t centroidPerSampleOffset;
    uint32_t coverageMaskOffset;
    uint32_t centroidFromCoverageOffset;
};

/// The block that the table of LoomA and LoomB hands out.
struct SPixelConstantLayout_LoomA : SPixelConstantLayout
{
    uint32_t reserved[3];
};

using CreateShaderCompilerEntry = bool(const PLATFORM_STR* platform, const SBindingTableLayout* layouts,
                                       const _STarnAdapterInfo* adapter, CShaderCompiler** compiler);
using DeleteShaderCompilerEntry = bool(CShaderCompiler** compiler);
using DeleteShaderEntry = bool(SCompilerOutputCommon** output);
using DeletePixelShaderEntry = bool(SCompilerOutputCommon** output, SPixelConstantLayout** constantLayout);
using DeleteSystemThreadEntry = bool(SSystemThreadKernelOutput** output);

using CreateD3D10ShaderEntry = bool(CShaderCompiler* compiler, const uint32_t* tokens, const SD3D10Signature* signature,
                                    const SD3D10DriverRecord* driverRecord, OPTIMIZER_LEVEL level,
                                    SCompilerOutputCommon** output);

/// Fills the call buffer of a shader with interfaces. Each of the `count` instances has a function table and an encoded word,
/// which becomes the instance's four-word slot. False, after the slots are written, for a shader without function tables.
using UpdateCallBufferEntry = bool(const SCompilerOutputCommon* output, uint32_t count, const uint32_t* tableNumbers,
                                   const uint32_t* encodedInstances, uint32_t* callBuffer);

struct SD3D10FunctionTable
{
    CreateShaderCompilerEntry* CreateShaderCompiler;
    DeleteShaderCompilerEntry* DeleteShaderCompiler;
    bool (*CreateVertexShader)(CShaderCompiler* compiler, const uint32_t* tokens, const SD3D10Signature* signature,
                               const SD3D10DriverRecord* driverRecord, OPTIMIZER_LEVEL level, uint32_t reserved,
                               SCompilerOutputCommon** output);
    DeleteShaderEntry* DeleteVertexShader;
    CreateD3D10ShaderEntry* CreateGeometryShader;
    /// `streamOutput` is an SD3D10StreamOutput or an SD3D11StreamOutput, by the interface version.
    bool (*CreateGeometryShaderWithStreamOutput)(CShaderCompiler* compiler, const void* streamOutput,
                                                 const SD3D10Signature* signature, const SD3D10DriverRecord* driverRecord,
                                                 OPTIMIZER_LEVEL level, SCompilerOutputCommon** output);
    DeleteShaderEntry* DeleteGeometryShader;
    bool (*CreatePixelShader)(CShaderCompiler* compiler, const uint32_t* tokens, const SD3D10Signature* signature,
                              const SD3D10DriverRecord* driverRecord, OPTIMIZER_LEVEL level, SIMD_LEVEL simdLevel,
                              const SD3D10PixelClientRecord* const* clientRecord, SCompilerOutputCommon** output,
                              SPixelConstantLayout** constantLayout);
    DeletePixelShaderEntry* DeletePixelShader;
    CreateD3D10ShaderEntry* CreateHullShader;
    DeleteShaderEntry* DeleteHullShader;
    CreateD3D10ShaderEntry* CreateDomainShader;
    DeleteShaderEntry* DeleteDomainShader;
    bool (*CreateComputeShader)(CShaderCompiler* compiler, const uint32_t* tokens, const SD3D10ComputeGroupRecord* group,
                                const SD3D10DriverRecord* driverRecord, OPTIMIZER_LEVEL level, SCompilerOutputCommon** output);
    DeleteShaderEntry* DeleteComputeShader;
    UpdateCallBufferEntry* UpdateCallBuffer[g_cShaderTypeCount]; ///< all the same
    bool (*CreateSystemThread)(CShaderCompiler* compiler, SYSTEM_THREAD_MODE_ENUM mode, SSystemThreadKernelOutput** output);
    DeleteSystemThreadEntry* DeleteSystemThread;
};

/// Without a pipeline layout, the shader is bound by the layouts that the context was created with.
using CreateD3D12ShaderEntry = bool(CShaderCompiler* compiler, const uint32_t* tokens, const SPipelineLayoutDesc* pipelineLayout,
                                    const SD3D10Signature* signature, const SD3D10DriverRecord* driverRecord,
                                    OPTIMIZER_LEVEL level, SCompilerOutputCommon** output);

struct SD3D12FunctionTable
{
    CreateShaderCompilerEntry* CreateShaderCompiler;
    DeleteShaderCompilerEntry* DeleteShaderCompiler;
    CreateD3D12ShaderEntry* CreateVertexShader;
    DeleteShaderEntry* DeleteVertexShader;
    CreateD3D12ShaderEntry* CreateGeometryShader;
    bool (*CreateGeometryShaderWithStreamOutput)(CShaderCompiler* compiler, const SD3D11StreamOutput* streamOutput,
                                                 const SPipelineLayoutDesc* pipelineLayout, const SD3D10Signature* signature,
                                                 const SD3D10DriverRecord* driverRecord, OPTIMIZER_LEVEL level,
                                                 SCompilerOutputCommon** output);
    DeleteShaderEntry* DeleteGeometryShader;
    bool (*CreatePixelShader)(CShaderCompiler* compiler, const uint32_t* tokens, const SPipelineLayoutDesc* pipelineLayout,
                              const SD3D10Signature* signature, const SD3D10DriverRecord* driverRecord, OPTIMIZER_LEVEL level,
                              SIMD_LEVEL simdLevel, SCompilerOutputCommon** output, SPixelConstantLayout** constantLayout);
    DeletePixelShaderEntry* DeletePixelShader;
    CreateD3D12ShaderEntry* CreateHullShader;
    DeleteShaderEntry* DeleteHullShader;
    CreateD3D12ShaderEntry* CreateDomainShader;
    DeleteShaderEntry* DeleteDomainShader;
    bool (*CreateComputeShader)(CShaderCompiler* compiler, const uint32_t* tokens, const SPipelineLayoutDesc* pipelineLayout,
                                const SD3D10ComputeGroupRecord* group, const SD3D10DriverRecord* driverRecord,
                                OPTIMIZER_LEVEL level, SCompilerOutputCommon** output);
    DeleteShaderEntry* DeleteComputeShader;
    bool (*CreateSystemThread)(CShaderCompiler* compiler, SYSTEM_THREAD_MODE_ENUM mode, uint32_t bindingIndex,
                               SSystemThreadKernelOutput** output);
    DeleteSystemThreadEntry* DeleteSystemThread;
};

template <class Table>
struct SOpenCompilerRecord
{
    uint32_t interfaceVersion; ///< see D3D10_INTERFACE_VERSION; ignored for Direct3D 12
    PLATFORM_STR platform;
    Table* functions;
};

static_assert(sizeof(SD3D10SignatureEntry) == 12 && sizeof(SD3D11SignatureEntry) == 20);
static_assert(sizeof(SD3D10StreamOutputEntry) == 12 && sizeof(SD3D11StreamOutputEntry) == 16);
static_assert(sizeof(SPixelConstantLayout) == 20 && sizeof(SPixelConstantLayout_LoomA) == 32);
static_assert(sizeof(SD3D10FunctionTable) == 23 * sizeof(void*) && sizeof(SD3D12FunctionTable) == 17 * sizeof(void*));
static_assert(sizeof(SOpenCompilerRecord<SD3D10FunctionTable>) == 32 + sizeof(void*));

extern "C"
{
    /// Leaves the table as it is for an unknown render core family.
    TARN_API void OpenCompiler10(const SOpenCompilerRecord<SD3D10FunctionTable>* record);
    /// Has tables for LoomB and LoomC only.
    TARN_API void OpenCompiler12(const SOpenCompilerRecord<SD3D12FunctionTable>* record);
    /// The bytes that a driver reserves for its use of the compiler; 0 for a family that needs none or is unknown.
    TARN_API uint32_t GetOpenCompilerSize(RENDER_CORE_FAMILY family);
}

} // namespace TARN
