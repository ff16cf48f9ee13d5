// The tables of entry points that Direct3D 10, 11 and 12 drivers receive.
#include <tarn/d3d10.h>

#include "compiler/output/system_thread_entry.h"
#include "frontends/d3d10/shader_entries.h"

namespace TARN
{
namespace
{

using D3D10::CShaderEntries;
using enum SHADER_TYPE;
using enum SIGNATURE_FORM;

// ---- The entries that all generations share

template <CLIENT Client>
bool CreateShaderCompilerD3D(const PLATFORM_STR* platform, const SBindingTableLayout* layouts, const _STarnAdapterInfo* adapter,
                             CShaderCompiler** compiler)
{
    // The `&&` chain tests all four pointers before any is dereferenced, so a null argument gives
    // false and `*compiler` is not touched.
    return platform && layouts && adapter && compiler &&
           CreateShaderCompiler(Client, *platform, *adapter, {true, *layouts}, nullptr, *compiler);
}

bool DeleteShaderCompilerD3D(CShaderCompiler** compiler)
{
    // Deleting through a null handle address counts as success: the entry has no failing path, so
    // its result tells a client nothing about whether something was released.
    if (compiler)
        ReleaseShaderCompiler(*compiler);
    return true;
}

// Works in two passes over the same buffer: first it writes one decoded slot for each instance,
// then the linkage table updates the buffer by the table numbers. `callBuffer` must have room for
// `count` times `g_cCallBufferSlotWords` words, and `count` covers both input arrays.
bool UpdateCallBufferD3D10(const SCompilerOutputCommon* output, uint32_t count, const uint32_t* tableNumbers,
                           const uint32_t* encodedInstances, uint32_t* callBuffer)
{
    if (!output || !tableNumbers || !encodedInstances || !callBuffer)
        return false;

    /// Where a class instance keeps its data.
    struct SEncodedInstance
    {
        // The widths add up to 32 (12 + 4 + 4 + 7 + 5), which `std::bit_cast` from a `uint32_t`
        // requires, so a field can grow only at the cost of another. With fields allocated from
        // the low bit up, 0x01234010 gives constant offset 16, constant buffer 4, first sampler 3
        // and first resource 18.
        uint32_t constantOffset : 12;
        uint32_t constantBuffer : 4;
        uint32_t firstSampler : 4;
        uint32_t firstResource : 7;
        uint32_t unused : 5;
    };
    uint32_t* slot = callBuffer;
    for (const uint32_t word : std::span(encodedInstances, count))
    {
        const auto instance = std::bit_cast<SEncodedInstance>(word);
        // The slot's order is not the order of the packed fields: buffer comes before offset, and
        // resource before sampler. The word 0x01234010 becomes 4, 16, 18, 3.
        const uint32_t decoded[g_cCallBufferSlotWords] = {instance.constantBuffer, instance.constantOffset,
                                                          instance.firstResource, instance.firstSampler};
        // `std::copy` returns the position after the last word written, which is where the next
        // instance's slot starts.
        slot = std::copy(std::begin(decoded), std::end(decoded), slot);
    }
    // This must follow the loop, which would otherwise overwrite what the table puts into the
    // slots. An output without a linkage table gives false, but by then the decoded slots are
    // already in the caller's buffer.
    return output->linkageTable && output->linkageTable->UpdateCallBuffer(callBuffer, std::span(tableNumbers, count)).Succeeded();
}

bool CreateSystemThreadD3D12(CShaderCompiler* compiler, SYSTEM_THREAD_MODE_ENUM mode, uint32_t bindingIndex,
                             SSystemThreadKernelOutput** output)
{
    // Tested before `*output` is cleared, so a call refused here leaves the caller's pointer as it
    // was.
    if (!compiler || !output)
        return false;
    *output = nullptr;
    // `*output` was set to null first because the failure path below deletes whatever it holds; a
    // stale pointer from the caller would otherwise be deleted there.
    if (CreateSystemThreadKernel(compiler, mode, *output, bindingIndex).Succeeded())
        return true;
    DeleteSystemThreadKernelOutput(*output);
    return false;
}

bool CreateSystemThreadD3D10(CShaderCompiler* compiler, SYSTEM_THREAD_MODE_ENUM mode, SSystemThreadKernelOutput** output)
{
    // The Direct3D 10 entry takes no binding index, so it passes the constant that stands for none
    // and shares the null checks and the clean-up on failure.
    return CreateSystemThreadD3D12(compiler, mode, g_cNoSystemThreadBinding, output);
}

bool DeleteSystemThreadD3D(SSystemThreadKernelOutput** output)
{
    if (output)
        DeleteSystemThreadKernelOutput(*output);
    return true;
}

/// Fills what the two kinds of table have in common.
template <class Generation, class Table>
void SetDeleteEntries(Table& table)
{
    using Entries = CShaderEntries<Generation>;
    // The names assigned here must exist in both table types, since one template body serves both.
    // `Generation` selects the shader entries, while the compiler and system-thread deletions are
    // the same for all.
    table.DeleteShaderCompiler = DeleteShaderCompilerD3D;
    table.DeleteVertexShader = Entries::template Delete<VERTEX>;
    table.DeleteGeometryShader = Entries::template Delete<GEOMETRY>;
    table.DeletePixelShader = Entries::DeletePixel;
    table.DeleteHullShader = Entries::template Delete<HULL>;
    table.DeleteDomainShader = Entries::template Delete<DOMAIN_SHADER>;
    table.DeleteComputeShader = Entries::template Delete<COMPUTE>;
    table.DeleteSystemThread = DeleteSystemThreadD3D;
}

// ---- Direct3D 10 and 11

template <class Generation, SHADER_TYPE Stage, SIGNATURE_FORM Form = SHORT_ENTRIES>
bool CreateShaderD3D10(CShaderCompiler* compiler, const uint32_t* tokens, const SD3D10Signature* signature,
                       const SD3D10DriverRecord* driverRecord, OPTIMIZER_LEVEL level, SCompilerOutputCommon** output)
{
    // The null is the pipeline layout, which only the Direct3D 12 entries receive. `Form` tells
    // the reader of the signature how its entries are laid out, so it has to match what the
    // client's interface version passes.
    const SD3D10ShaderSource source = {tokens, nullptr, signature, Form, driverRecord};
    return CShaderEntries<Generation>::template Create<Stage>(compiler, source, level, output);
}

// The unnamed integer is accepted and ignored. No form is passed on, so vertex signatures are read
// as short entries whatever the interface version.
template <class Generation>
bool CreateVertexShaderD3D10(CShaderCompiler* compiler, const uint32_t* tokens, const SD3D10Signature* signature,
                             const SD3D10DriverRecord* driverRecord, OPTIMIZER_LEVEL level, uint32_t,
                             SCompilerOutputCommon** output)
{
    return CreateShaderD3D10<Generation, VERTEX>(compiler, tokens, signature, driverRecord, level, output);
}

// The record arrives as `void` because its type depends on the interface version. The cast is
// right only if `StreamOutput` was chosen for that version, which `FillD3D10Table` does when it
// fills the table.
template <class Generation, class StreamOutput, SIGNATURE_FORM Form>
bool CreateGeometryShaderWithStreamOutputD3D10(CShaderCompiler* compiler, const void* streamOutput,
                                               const SD3D10Signature* signature, const SD3D10DriverRecord* driverRecord,
                                               OPTIMIZER_LEVEL level, SCompilerOutputCommon** output)
{
    // The first null is the token stream: this entry has no shader code to pass, only the
    // signature and the stream-output record.
    return CShaderEntries<Generation>::CreateWithStreamOutput(compiler, {nullptr, nullptr, signature, Form, driverRecord},
                                                              static_cast<const StreamOutput*>(streamOutput), level, output);
}

template <class Generation>
bool CreatePixelShaderD3D10(CShaderCompiler* compiler, const uint32_t* tokens, const SD3D10Signature*,
                            const SD3D10DriverRecord* driverRecord, OPTIMIZER_LEVEL level, SIMD_LEVEL simdLevel,
                            const SD3D10PixelClientRecord* const* clientRecord, SCompilerOutputCommon** output,
                            SPixelConstantLayout** constantLayout)
{
    // The signature parameter is ignored, and the designated initializers leave the source's
    // signature fields at their defaults. The client record comes through two pointers, so the
    // outer one is tested before it is read, and a null one means no record.
    return CShaderEntries<Generation>::CreatePixel(compiler, {.tokens = tokens, .driverRecord = driverRecord}, level, simdLevel,
                                                   clientRecord ? *clientRecord : nullptr, output, constantLayout);
}

template <class Generation>
bool CreateComputeShaderD3D10(CShaderCompiler* compiler, const uint32_t* tokens, const SD3D10ComputeGroupRecord* group,
                              const SD3D10DriverRecord* driverRecord, OPTIMIZER_LEVEL level, SCompilerOutputCommon** output)
{
    return CShaderEntries<Generation>::CreateCompute(compiler, {.tokens = tokens, .driverRecord = driverRecord}, group, level,
                                                     output);
}

/// The entries that read a signature or a stream-output record, whose layouts have changed over time.
template <class Generation, class StreamOutput, SIGNATURE_FORM Form>
void SetVersionedEntries(SD3D10FunctionTable& table)
{
    // Only these three entries vary with the interface version. Each call must set all of them
    // with one `Form`, so that the table never mixes two signature layouts among them.
    table.CreateGeometryShaderWithStreamOutput = CreateGeometryShaderWithStreamOutputD3D10<Generation, StreamOutput, Form>;
    table.CreateHullShader = CreateShaderD3D10<Generation, HULL, Form>;
    table.CreateDomainShader = CreateShaderD3D10<Generation, DOMAIN_SHADER, Form>;
}

template <class Generation>
void FillD3D10Table(SD3D10FunctionTable& table, uint32_t interfaceVersion)
{
    table.CreateShaderCompiler = CreateShaderCompilerD3D<CLIENT::D3D10>;
    table.CreateVertexShader = CreateVertexShaderD3D10<Generation>;
    table.CreateGeometryShader = CreateShaderD3D10<Generation, GEOMETRY>;
    table.CreatePixelShader = CreatePixelShaderD3D10<Generation>;
    table.CreateComputeShader = CreateComputeShaderD3D10<Generation>;
    table.CreateSystemThread = CreateSystemThreadD3D10;
    // The table holds an array of these entries, and each element gets the same function.
    std::fill(std::begin(table.UpdateCallBuffer), std::end(table.UpdateCallBuffer), UpdateCallBufferD3D10);
    SetDeleteEntries<Generation>(table);

    using enum D3D10_INTERFACE_VERSION;
    // The client's number is cast without a range check; a value that matches none of the versions
    // tested below ends in the last branch.
    const auto version = static_cast<D3D10_INTERFACE_VERSION>(interfaceVersion);
    // Three combinations are possible: the Direct3D 11 record with short or long entries, and the
    // Direct3D 10 record with short ones. `LONG_SIGNATURES_BEFORE_LOOM_D` depends on the
    // generation too: with `SLoomC` it selects long entries, with `SLoomD` it falls through to the
    // Direct3D 10 record and short entries.
    if (version == STREAMS_A || version == STREAMS_B)
        SetVersionedEntries<Generation, SD3D11StreamOutput, SHORT_ENTRIES>(table);
    else if (version == LONG_SIGNATURES_A || version == LONG_SIGNATURES_B || version == LONG_SIGNATURES_C ||
             (version == LONG_SIGNATURES_BEFORE_LOOM_D && !std::is_same_v<Generation, D3D10::SLoomD>))
        SetVersionedEntries<Generation, SD3D11StreamOutput, LONG_ENTRIES>(table);
    else
        SetVersionedEntries<Generation, SD3D10StreamOutput, SHORT_ENTRIES>(table);
}

// ---- Direct3D 12

template <class Generation, SHADER_TYPE Stage>
bool CreateShaderD3D12(CShaderCompiler* compiler, const uint32_t* tokens, const SPipelineLayoutDesc* pipelineLayout,
                       const SD3D10Signature* signature, const SD3D10DriverRecord* driverRecord, OPTIMIZER_LEVEL level,
                       SCompilerOutputCommon** output)
{
    // Direct3D 12 signatures are read as long entries for every stage, vertex and geometry
    // included, so no interface version is needed here.
    const SD3D10ShaderSource source = {tokens, pipelineLayout, signature, LONG_ENTRIES, driverRecord};
    return CShaderEntries<Generation>::template Create<Stage>(compiler, source, level, output);
}

template <class Generation>
bool CreateGeometryShaderWithStreamOutputD3D12(CShaderCompiler* compiler, const SD3D11StreamOutput* streamOutput,
                                               const SPipelineLayoutDesc* pipelineLayout, const SD3D10Signature* signature,
                                               const SD3D10DriverRecord* driverRecord, OPTIMIZER_LEVEL level,
                                               SCompilerOutputCommon** output)
{
    // No tokens here either, but the stream-output record has a single type in this interface and
    // needs no cast.
    const SD3D10ShaderSource source = {nullptr, pipelineLayout, signature, LONG_ENTRIES, driverRecord};
    return CShaderEntries<Generation>::CreateWithStreamOutput(compiler, source, streamOutput, level, output);
}

template <class Generation>
bool CreatePixelShaderD3D12(CShaderCompiler* compiler, const uint32_t* tokens, const SPipelineLayoutDesc* pipelineLayout,
                            const SD3D10Signature*, const SD3D10DriverRecord* driverRecord, OPTIMIZER_LEVEL level,
                            SIMD_LEVEL simdLevel, SCompilerOutputCommon** output, SPixelConstantLayout** constantLayout)
{
    const SD3D10ShaderSource source = {.tokens = tokens, .pipelineLayout = pipelineLayout, .driverRecord = driverRecord};
    // The null is the pixel client record, which this interface does not pass.
    return CShaderEntries<Generation>::CreatePixel(compiler, source, level, simdLevel, nullptr, output, constantLayout);
}

template <class Generation>
bool CreateComputeShaderD3D12(CShaderCompiler* compiler, const uint32_t* tokens, const SPipelineLayoutDesc* pipelineLayout,
                              const SD3D10ComputeGroupRecord* group, const SD3D10DriverRecord* driverRecord,
                              OPTIMIZER_LEVEL level, SCompilerOutputCommon** output)
{
    const SD3D10ShaderSource source = {.tokens = tokens, .pipelineLayout = pipelineLayout, .driverRecord = driverRecord};
    return CShaderEntries<Generation>::CreateCompute(compiler, source, group, level, output);
}

template <class Generation>
void FillD3D12Table(SD3D12FunctionTable& table)
{
    // Unlike the Direct3D 10 table, this one is filled without an interface version, and it gets
    // no call-buffer entries.
    table.CreateShaderCompiler = CreateShaderCompilerD3D<CLIENT::D3D12>;
    table.CreateVertexShader = CreateShaderD3D12<Generation, VERTEX>;
    table.CreateGeometryShader = CreateShaderD3D12<Generation, GEOMETRY>;
    table.CreateGeometryShaderWithStreamOutput = CreateGeometryShaderWithStreamOutputD3D12<Generation>;
    table.CreatePixelShader = CreatePixelShaderD3D12<Generation>;
    table.CreateHullShader = CreateShaderD3D12<Generation, HULL>;
    table.CreateDomainShader = CreateShaderD3D12<Generation, DOMAIN_SHADER>;
    table.CreateComputeShader = CreateComputeShaderD3D12<Generation>;
    table.CreateSystemThread = CreateSystemThreadD3D12;
    SetDeleteEntries<Generation>(table);
}

} // namespace

void OpenCompiler10(const SOpenCompilerRecord<SD3D10FunctionTable>* record)
{
    // Nothing is returned, so a missing record or table is dropped silently.
    if (!record || !record->functions)
        return;
    using enum RENDER_CORE_FAMILY;
    // The family picks the `Generation` that all the shader entries are instantiated with;
    // neighbouring families share one. For a family not listed, the table keeps what the client
    // had in it.
    switch (record->platform.renderCoreFamily)
    {
    case LOOM_A:
    case LOOM_B: return FillD3D10Table<D3D10::SLoomA>(*record->functions, record->interfaceVersion);
    case LOOM_C: return FillD3D10Table<D3D10::SLoomC>(*record->functions, record->interfaceVersion);
    case LOOM_D:
    case NEWEST: return FillD3D10Table<D3D10::SLoomD>(*record->functions, record->interfaceVersion);
    default: return;
    }
}

void OpenCompiler12(const SOpenCompilerRecord<SD3D12FunctionTable>* record)
{
    if (!record || !record->functions)
        return;
    // `LOOM_B` takes the `SLoomA` entries, as it does for Direct3D 10. Families other than these
    // two leave the table untouched, so a client should clear it beforehand if it wants to detect
    // that.
    if (record->platform.renderCoreFamily == RENDER_CORE_FAMILY::LOOM_B)
        FillD3D12Table<D3D10::SLoomA>(*record->functions);
    else if (record->platform.renderCoreFamily == RENDER_CORE_FAMILY::LOOM_C)
        FillD3D12Table<D3D10::SLoomC>(*record->functions);
}

uint32_t GetOpenCompilerSize(RENDER_CORE_FAMILY family)
{
    using enum RENDER_CORE_FAMILY;
    switch (family)
    {
    case LOOM_B: return 1488;
    case LOOM_C:
    case NEWEST: return 1512;
    case LOOM_D:
    case RESERVED_13: return 1704;
    // Zero means that no size is known for the family; `LOOM_A` is one such case.
    default: return 0;
    }
}

} // namespace TARN
