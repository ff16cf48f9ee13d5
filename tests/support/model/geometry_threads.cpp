// The geometry threads of the model on the SIMD path (LoomC on): eight primitives a thread, one a lane. r0 is the thread
// header, r1 the handles of the lanes' output entries and, when the record says so, r2 the lanes' primitive ids. Then come
// the pushed constant pairs and the input vertices: for each vertex, each declared input takes four registers, one for each
// component of the eight lanes, and a vertex with an odd count of declared inputs takes four more.
//
// A thread leaves in each lane's entry the control data and the vertices that it emitted. With a vertex count known at
// compile time the control data starts at slot 0 and the record tells the count; otherwise dword 0 of slot 0 holds the count
// and the control data starts at slot 2. The vertices follow the control data, each of the record's vertex size in slots:
// the header, the position, the clip groups, then the outputs in order. The control data holds a cut bit after each vertex
// that ends a strip, or the stream of each vertex in two bits.
#include "tests/support/model/kernel_resources.h"

#include "compiler/shader/stages/geometry_shader.h"
#include "tests/support/model/urb_threads.h"

#include <tarn/output_records.h>
#include <tarn/shader_input_decl.h>

#include <algorithm>
#include <string>

namespace TARN
{
namespace
{

using Test::SMachineResult;
using Test::SMachineRun;

constexpr uint32_t g_cPrimitivesPerThread = 8;
constexpr uint32_t g_cHandleRegister = 1;
constexpr uint32_t g_cPrimitiveIdRegister = 2;
/// The dispatch mode that the record gives a kernel of the SIMD path.
constexpr uint32_t g_cSimdDispatchMode = 3;
constexpr uint32_t g_cSlotsPerRow = 2;
constexpr uint32_t g_cDwordsPerSlot = 4;
/// The bits of a vertex's stream in the control data, and the vertices of one dword.
constexpr uint32_t g_cStreamBits = 2;
constexpr uint32_t g_cStreamsPerDword = 16;
constexpr uint32_t g_cCutsPerDword = 32;

/// Where the payload puts the components of an input vertex's register: its first register, one a component.
struct SVertexRegister
{
    uint32_t vertex = 0;
    uint32_t number = 0;
    uint32_t reg = 0;
};

struct SGeometryPayload
{
    SConstantPairs constantPairs;
    std::vector<SVertexRegister> vertices;
    bool hasPrimitiveId = false;
};

const SCompilerOutputGeometryShader_LoomC& Record(const SMachineRun& run)
{
    return *static_cast<const SCompilerOutputGeometryShader_LoomC*>(run.output);
}

/// Lays out the payload of a thread; empty, or why it cannot. The record's dispatch start and input read length check it.
std::string LayOutPayload(const SMachineRun& run, SGeometryPayload& payload)
{
    const auto& record = Record(run);
    const CShader& shader = *run.shader;
    if (record.dispatchMode != g_cSimdDispatchMode)
        return "the payload of a vec4 geometry kernel";
    if (record.includesVertexHandles != 0)
        return "the handles of input vertices too large to be pushed";
    if (record.invocationCount >= 2)
        return "the input vertices of an instanced geometry shader, two inputs a register";
    if (run.state->geometry.clipPlaneMask != 0)
        return "the user clip planes of the geometry payload";
    if (std::string refusal = RefuseInlineConstants(run); !refusal.empty())
        return refusal;
    payload.hasPrimitiveId = record.includesPrimitiveId != 0;
    const uint32_t start = payload.hasPrimitiveId ? g_cPrimitiveIdRegister + 1 : g_cPrimitiveIdRegister;
    if (record.dispatchStartRegister != start)
        return "a geometry payload whose pushed data starts at r" + std::to_string(record.dispatchStartRegister);
    uint32_t next = LayOutConstantPairs(shader, start, payload.constantPairs);

    const CShaderInputDecl* inputs = shader.GetInputDeclarations();
    const uint32_t count = inputs ? inputs->GetCount() : 0;
    const uint32_t readLength = std::max(1u, (count + 1) / 2);
    if (record.inputReadLength != readLength)
        return "the input read length that the record reports (" + std::to_string(record.inputReadLength) +
               ") for the payload's " + std::to_string(readLength);
    for (uint32_t vertex = 0; count != 0 && vertex < record.verticesPerPrimitive; ++vertex)
    {
        uint32_t declared = 0;
        for (uint32_t number = 0; number <= inputs->GetMaxNumber(); ++number)
        {
            if (!inputs->IsDeclared(number))
                continue;
            ++declared;
            payload.vertices.push_back({vertex, number, next});
            next += g_cChannelCount;
        }
        if (declared % 2 != 0)
            next += g_cChannelCount;
    }
    return {};
}

SILValue LaneRegister(const SILEnvironment& lane, const SILRegister& name)
{
    const auto found = lane.otherRegisters.find(name);
    return found != lane.otherRegisters.end() ? found->second : SILValue();
}

/// Writes the payload of a thread of `primitives` lanes from `firstLane`.
void Deliver(const SMachineRun& run, const SGeometryPayload& payload, uint32_t firstLane, uint32_t primitives,
             CModelThread& thread)
{
    DeliverConstantPairs(run, payload.constantPairs, thread);
    for (uint32_t lane = 0; lane < primitives; ++lane)
    {
        const SILEnvironment& environment = run.lanes[firstLane + lane];
        thread.SetDword(g_cHandleRegister, lane, lane);
        if (payload.hasPrimitiveId)
            thread.SetDword(g_cPrimitiveIdRegister, lane, LaneRegister(environment, {IL_REGISTER_TYPE::PRIMITIVE_ID}).bits[0]);
        for (const SVertexRegister& place : payload.vertices)
        {
            const SILValue value = LaneRegister(environment, {IL_REGISTER_TYPE::INPUT, place.number, place.vertex});
            for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
                thread.SetDword(place.reg + channel, lane, value.bits[channel]);
        }
    }
}

/// Dword `index` of the entry, from slot `first` on; 0 where nothing was written.
uint32_t EntryDword(const CUrbUnit::Entry& entry, uint32_t first, uint32_t index)
{
    const auto found = entry.find(first + index / g_cDwordsPerSlot);
    return found != entry.end() ? found->second[index % g_cDwordsPerSlot] : 0;
}

/// Reads the vertices that a lane's entry holds, with the cuts or streams of its control data; empty, or why not.
std::string CollectEmissions(const SMachineRun& run, const CUrbUnit::Entry& entry, const std::map<uint32_t, uint32_t>& slots,
                             SILResult& lane)
{
    const auto& record = Record(run);
    const bool isStatic = record.hasStaticVertexCount != 0;
    const uint32_t controlStart = isStatic ? 0 : g_cSlotsPerRow;
    const uint32_t count = isStatic ? record.staticVertexCount : EntryDword(entry, 0, 0);
    if (count > record.maxOutputVertexCount)
        return "an entry that counts " + std::to_string(count) + " vertices, more than the shader's " +
               std::to_string(record.maxOutputVertexCount);
    const uint32_t firstVertex = controlStart + record.controlDataSize * g_cSlotsPerRow;
    const bool hasStreams = record.controlDataFormat == GEOMETRY_CONTROL_DATA::STREAM_BITS;
    const bool hasCuts = !hasStreams && record.controlDataSize != 0;
    for (uint32_t vertex = 0; vertex < count; ++vertex)
    {
        SILEmission emission;
        emission.stream = record.defaultStream;
        if (hasStreams)
        {
            const uint32_t word = EntryDword(entry, controlStart, vertex / g_cStreamsPerDword);
            emission.stream = (word >> (g_cStreamBits * (vertex % g_cStreamsPerDword))) & ((1u << g_cStreamBits) - 1);
        }
        for (const auto& [number, slot] : slots)
        {
            if (const auto found = entry.find(firstVertex + vertex * record.outputVertexSize + slot); found != entry.end())
                emission.outputs[number] = SILValue{found->second};
        }
        const uint32_t stream = emission.stream;
        lane.emissions.push_back(std::move(emission));
        if (hasCuts && (EntryDword(entry, controlStart, vertex / g_cCutsPerDword) >> (vertex % g_cCutsPerDword) & 1) != 0)
            lane.emissions.push_back(SILEmission{.stream = stream, .isCut = true, .outputs = {}});
    }
    return {};
}

} // namespace

SMachineResult RunGeometryThreads(const SMachineRun& run)
{
    SMachineResult result;
    result.lanes.resize(run.lanes.size());
    if (run.family < RENDER_CORE_FAMILY::LOOM_C)
    {
        result.error = "not delivered: the payload of a vec4 geometry kernel";
        return result;
    }
    SGeometryPayload payload;
    std::map<uint32_t, uint32_t> slots;
    std::string refusal = CGeometryShader::From(*run.shader) ? LayOutPayload(run, payload) : "a geometry run without its shader";
    // A vertex holds the header and position slots first, then the clip groups and the outputs in order.
    if (refusal.empty())
        refusal = PlaceOutputs(run, false, slots);
    if (!refusal.empty())
    {
        result.error = "not delivered: " + refusal;
        return result;
    }
    const auto lanes = static_cast<uint32_t>(run.lanes.size());
    for (uint32_t first = 0; first < lanes; first += g_cPrimitivesPerThread)
    {
        const uint32_t primitives = std::min(g_cPrimitivesPerThread, lanes - first);
        CUrbUnit urb;
        const auto deliver = [&](CModelThread& thread) { Deliver(run, payload, first, primitives, thread); };
        if (std::string stop = RunUrbThread(run, urb, (1u << primitives) - 1, deliver); !stop.empty())
        {
            result.error = std::move(stop);
            break;
        }
        for (uint32_t lane = 0; lane < primitives && result.error.empty(); ++lane)
            result.error = CollectEmissions(run, urb.EntryOf(lane), slots, result.lanes[first + lane]);
    }
    return result;
}

} // namespace TARN
