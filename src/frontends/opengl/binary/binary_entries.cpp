// The exported functions that store and restore shader handles and linkage tables.
#include "compiler/shader/linkage_table.h"
#include "frontends/opengl/binary/binary_records.h"
#include "frontends/opengl/shader_handle.h"
#include "il/builders/shader_record.h"

namespace TARN
{
namespace
{

/// Both kinds of stream begin with it.
constexpr uint32_t g_cFormatVersion = 0;

bool TransferFormatVersion(CFieldStream& stream)
{
    return stream.Require(stream.ExchangeUnsigned(g_cFormatVersion) == g_cFormatVersion);
}

template <class State>
bool WriteShaderStream(void* opaqueHandle, Serialization::PeltdataSink& sink)
{
    SShaderHandleOpenGL<State>& handle = HandleOf<State>(opaqueHandle);
    const s_shader* builder = ActiveBuilder(handle);
    if (!builder)
        return false;
    CBitStreamWriter writer(sink);
    CFieldStream stream(writer);
    TransferFormatVersion(stream);
    WriteShaderIfcBody(stream, *builder);
    TransferInputState(stream, handle.state);
    return writer.Finish();
}

template <class State>
bool ReadShaderStream(SHADER_TYPE stage, const uint8_t* data, uint32_t size, void* compiler, void*& handle)
{
    if (!data || !compiler)
        return false;
    CBitStreamReader reader({data, size});
    CFieldStream stream(reader);
    TransferFormatVersion(stream);
    COwnedPtr<s_shader> builder = ReadShaderIfcBody(stream, stage);
    State state = DefaultInputState<State>();
    TransferInputState(stream, state);
    return stream.IsGood() && CreateHandle(builder.Get(), &state, compiler, handle) && builder.Detach();
}

void TransferLinkageRecord(CFieldStream& stream, SLinkageRecord& record)
{
    stream.Unsigned(record.tableNumber);
    stream.Array(record.entries, [&](SLinkageEntry& entry) { stream.Unsigned(entry.words[0], entry.words[1], entry.words[2]); });
    for (uint32_t index = 0; stream.ExchangeFlag(index < record.instances.Size()); ++index)
    {
        if (!stream.Require(!stream.IsReading() || record.instances.Emplace()))
            return;
        stream.Unsigned(record.instances[index].number);
        stream.Words(record.instances[index].callSiteOffsets);
    }
}

} // namespace

int WriteToStreamShaderOpenGL(void* handle, SHADER_TYPE stage, Serialization::PeltdataSink& sink)
{
    if (!handle)
        return 0;
    switch (stage)
    {
    case SHADER_TYPE::VERTEX: return WriteShaderStream<SCompilerInputStateVertexShaderOpenGL>(handle, sink);
    case SHADER_TYPE::GEOMETRY: return WriteShaderStream<SCompilerInputStateGeometryShaderOpenGL>(handle, sink);
    case SHADER_TYPE::PIXEL: return WriteShaderStream<SCompilerInputStatePixelShaderOpenGL>(handle, sink);
    case SHADER_TYPE::HULL: return WriteShaderStream<SCompilerInputStateHullShaderOpenGL>(handle, sink);
    case SHADER_TYPE::DOMAIN_SHADER: return WriteShaderStream<SCompilerInputStateDomainShaderOpenGL>(handle, sink);
    case SHADER_TYPE::COMPUTE: return WriteShaderStream<SCompilerInputStateComputeShaderOpenGL>(handle, sink);
    }
    return 0;
}

#define TARN_DEFINE_RESTORE_ENTRY(Stage, stageType)                                                                              \
    int CreateFromStream##Stage##ShaderOpenGL(const unsigned char* data, unsigned size, void* compiler, void*& handle)           \
    {                                                                                                                            \
        return ReadShaderStream<SCompilerInputState##Stage##ShaderOpenGL>(stageType, data, size, compiler, handle);              \
    }

TARN_DEFINE_RESTORE_ENTRY(Vertex, SHADER_TYPE::VERTEX)
TARN_DEFINE_RESTORE_ENTRY(Hull, SHADER_TYPE::HULL)
TARN_DEFINE_RESTORE_ENTRY(Domain, SHADER_TYPE::DOMAIN_SHADER)
TARN_DEFINE_RESTORE_ENTRY(Geometry, SHADER_TYPE::GEOMETRY)
TARN_DEFINE_RESTORE_ENTRY(Pixel, SHADER_TYPE::PIXEL)
TARN_DEFINE_RESTORE_ENTRY(Compute, SHADER_TYPE::COMPUTE)

int WriteToStreamVFuncOffsetsOpenGL(void* table, Serialization::PeltdataSink& sink)
{
    const auto* linkage = static_cast<const CLinkageTable*>(table);
    const auto records = linkage ? linkage->Records() : std::span<const SLinkageRecord>();
    CBitStreamWriter writer(sink);
    CFieldStream stream(writer);
    TransferFormatVersion(stream);
    // Not what the reader would refuse.
    uint32_t slotCount = 0;
    stream.Require(!linkage || linkage->GetOwnSlotCount(slotCount));
    stream.ExchangeCount(static_cast<uint32_t>(records.size()));
    for (const SLinkageRecord& record : records)
        TransferLinkageRecord(stream, const_cast<SLinkageRecord&>(record));
    return writer.Finish();
}

int CalculateStreamSizeVFuncOffsetsOpenGL(void* table, Serialization::PeltdataSink& sink)
{
    return WriteToStreamVFuncOffsetsOpenGL(table, sink);
}

int ReadFromStreamVFuncOffsetsOpenGL(void*& table, unsigned& consumed, unsigned char* data, unsigned size)
{
    if (!data)
        return 0;
    CBitStreamReader reader({data, size});
    CFieldStream stream(reader);
    TransferFormatVersion(stream);
    const uint32_t count = stream.ExchangeCount(0);
    CRefPtr<CLinkageTable> restored = count != 0 ? CLinkageTable::Create() : nullptr;
    for (uint32_t index = 0; index < count && stream.Require(restored != nullptr); ++index)
    {
        SLinkageRecord record;
        TransferLinkageRecord(stream, record);
        stream.Require(restored->AppendRecord(std::move(record)));
    }
    // The call buffer is the client's, sized for the slots of the shader's own layout: every call site has to go to one.
    uint32_t slotCount = 0;
    stream.Require(!restored || restored->GetOwnSlotCount(slotCount));
    // A driver that had no table may have stored nothing at all.
    if (!stream.IsGood() && size != 0)
        return 0;
    table = restored.Detach();
    consumed = reader.BytesConsumed();
    return 1;
}

int DeleteVFuncOffsetsOpenGL(void*& table)
{
    auto* linkage = static_cast<CLinkageTable*>(std::exchange(table, nullptr));
    if (!linkage)
        return 0;
    DeleteLinkageTable(linkage);
    return 1;
}

} // namespace TARN
