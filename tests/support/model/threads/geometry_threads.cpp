// The geometry threads of the model on the SIMD path (LoomC on): eight primitives a thread, one a lane. r0 is the thread
// header, r1 the handles of the lanes' output entries and, when the record says so, r2 the lanes' primitive ids. Then come
// the pushed constant pairs and the input vertices: for each vertex, each declared input takes four registers, one for each
// component of the eight lanes, and a vertex with an odd count of declared inputs takes four more.
//
// Where the record says that the input vertices are too large to be pushed, the registers after the output handles and
// the primitive id hold their handles instead, one register a vertex with a dword for each lane, and the kernel reads each
// vertex from the entry that its handle names: the vertex header, two slots for each header register of the input
// vertices, then the declared inputs, one slot each in order. The lanes of an instanced thread share one register of
// handles, the handle of vertex k in dword k.
//
// A shader of several invocations runs up to eight invocations of one primitive a thread, one a lane, as many threads a
// primitive as its invocations need: bits 27 to 31 of dword 0 of the header hold the thread's first invocation, and each
// lane runs the one after its neighbour below. The lanes past the last invocation are off. The inputs of the primitive lie
// two a register in declaration order, the first of a pair in dwords 0 to 3, each vertex a whole number of registers.
//
// A thread leaves in each lane's entry the control data and the vertices that it emitted. With a vertex count known at
// compile time the control data starts at slot 0 and the record tells the count; otherwise dword 0 of slot 0 holds the count
// and the control data starts at slot 2. The vertices follow the control data, each of the record's vertex size in slots:
// the header, the position, the clip groups, then the outputs in order. The control data holds a cut bit after each vertex
// that ends a strip, or the stream of each vertex in two bits.
//
// On the vec4 path (LoomA and LoomB, and the vec4 records of LoomC and LoomD) a thread runs two primitives, the first in the
// low half of each register: r0 is the header, r1 the primitive id of each half where the record says so, then come the
// pushed constant pairs and for each input vertex its declared
// inputs in order, one a register, each vertex an even count of registers. Each primitive's entry is named by its half. A
// vertex holds the header, the position and the clip groups when the shader writes a position, then its outputs in order;
// a vertex of one register holds the first output alone. On LoomA and LoomB the control data start at slot 0 and the
// write that ends the thread carries the two vertex counts in its header; later generations lay the entry out as the SIMD
// path does. A shader of several invocations runs two of them a thread, one in each half, of one primitive: dwords 0 and 1
// of the header hold the invocation of each half in bits 27 to 31, and the payload holds a vertex's inputs two a register,
// the even one of a pair in the low half. The lanes of such a check are the invocations of their primitives in order.
// A primitive of more vertices than a thread of two holds runs alone, four channels wide in the low half: each item of
// the payload then takes half a register, so a vertex's declared inputs lie two a register in order, the first in the low
// half, each vertex a whole number of registers, and its entry is the first.
//
// On both paths dword 2 of the header holds the hardware code of the draw's topology from bit 16 on. Where the workarounds
// say that the machine hands over the odd triangles of a strip in an order of its own, an OpenGL draw gets the vertices of
// each odd primitive so, and its kernel has to turn them back.
#include "tests/support/model/threads/kernel_resources.h"

#include "compiler/shader/stages/geometry_shader.h"
#include "il/output_decl.h"
#include "tests/support/model/threads/urb_threads.h"

#include <tarn/output_records.h>
#include <tarn/shader_input_decl.h>

#include <algorithm>
#include <optional>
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
constexpr uint32_t g_cSlotsPerRow = 2;
constexpr uint32_t g_cDwordsPerSlot = 4;
/// The bits of a vertex's stream in the control data, and the vertices of one dword.
constexpr uint32_t g_cStreamBits = 2;
constexpr uint32_t g_cStreamsPerDword = 16;
constexpr uint32_t g_cCutsPerDword = 32;

/// Where the payload puts the components of an input vertex's register: its first register, one a component; or, in an
/// instanced thread, the register and the dword of its first component, which every lane reads.
struct SVertexRegister
{
    uint32_t vertex = 0;
    uint32_t number = 0;
    uint32_t reg = 0;
    uint32_t firstDword = 0;
};

struct SGeometryPayload
{
    SConstantPairs constantPairs;
    /// What a Direct3D 12 register layout adds behind the pushed constants.
    SClientPayload client;
    std::vector<SVertexRegister> vertices;
    /// Where the input vertices are read through their handles: the first register of the handles, and the declared
    /// inputs in the order in which each entry holds them.
    std::optional<uint32_t> inputHandles;
    std::vector<uint32_t> pulledInputs;
    bool hasPrimitiveId = false;
    bool isInstanced = false;
};

/// The handle of the entry of input vertex 0 of the thread's first lane; each lane's vertices follow, a run of the most
/// vertices that a primitive has for each lane.
constexpr uint32_t g_cInputHandle = 0x100;
constexpr uint32_t g_cMostInputVertices = 32;

uint32_t InputHandle(uint32_t lane, uint32_t vertex)
{
    return g_cInputHandle + lane * g_cMostInputVertices + vertex;
}

/// Where the header of an instanced thread holds its first invocation.
constexpr uint32_t g_cInvocationDword = 0;
constexpr uint32_t g_cInvocationShift = 27;

/// Where the thread header holds the hardware code of the draw's topology: from bit 16 of dword 2 on. A draw of triangles is
/// a strip where the id of the thread's first primitive has bit 2 clear, and a list otherwise.
constexpr uint32_t g_cTopologyDword = 2;
constexpr uint32_t g_cTopologyShift = 16;
constexpr uint32_t g_cStripIdBit = 4;
constexpr uint32_t g_cTriangleListCode = 0x04;
constexpr uint32_t g_cTriangleStripCode = 0x05;
constexpr uint32_t g_cAdjacentTriangleListCode = 0x0B;
constexpr uint32_t g_cAdjacentTriangleStripCode = 0x0C;

SILValue LaneRegister(const SILEnvironment& lane, const SILRegister& name)
{
    const auto found = lane.otherRegisters.find(name);
    return found != lane.otherRegisters.end() ? found->second : SILValue();
}

uint32_t PrimitiveIdOf(const SILEnvironment& lane)
{
    return LaneRegister(lane, {IL_REGISTER_TYPE::PRIMITIVE_ID}).bits[0];
}

/// How the machine hands over the primitives of a thread: the header bits of their topology, and how many places the
/// vertices of an odd triangle of a strip come later than OpenGL numbers them (0 where they come in its order).
struct SPrimitiveOrder
{
    uint32_t headerBits = 0;
    uint32_t oddStep = 0;
};

/// The order of the thread from `firstLane`. Where the workarounds say so, the machine hands over the odd triangles of a
/// strip in an order of its own, which an OpenGL kernel turns back: OpenGL's vertex v of a triangle is the machine's
/// v - 1, of a triangle with adjacency its v - 2.
SPrimitiveOrder PrimitiveOrderOf(const SMachineRun& run, uint32_t firstLane)
{
    const CShader& shader = *run.shader;
    const auto& data = CGeometryShader::From(shader)->GetGeometryData();
    const bool isAdjacent =
        data.inputPrimitive == GSHADER_INPUT_PRIMITIVE_TYPE::TRIANGLE_ADJACENCY && data.verticesPerPrimitive == 6;
    const bool isTriangle = data.inputPrimitive == GSHADER_INPUT_PRIMITIVE_TYPE::TRIANGLE && data.verticesPerPrimitive == 3;
    if (!isAdjacent && !isTriangle)
        return {};
    const bool isStrip = (PrimitiveIdOf(run.lanes[firstLane]) & g_cStripIdBit) == 0;
    const uint32_t code = isAdjacent ? (isStrip ? g_cAdjacentTriangleStripCode : g_cAdjacentTriangleListCode)
                                     : (isStrip ? g_cTriangleStripCode : g_cTriangleListCode);
    const bool reorders = shader.GetClient() == CLIENT::OPENGL && isStrip &&
                          (shader.Has(WORKAROUND::ROTATE_TRIANGLE_VERTICES) ||
                           (isAdjacent && shader.Has(WORKAROUND::ROTATE_ADJACENCY_TRIANGLE_VERTICES)));
    return {.headerBits = code << g_cTopologyShift, .oddStep = reorders ? (isAdjacent ? 2u : 1u) : 0u};
}

/// The vertex, as the IL numbers it, that the machine hands over as vertex `vertex` of the lane's primitive.
uint32_t HandedVertex(const SMachineRun& run, const SPrimitiveOrder& order, const SILEnvironment& lane, uint32_t vertex)
{
    if (order.oddStep == 0 || (PrimitiveIdOf(lane) & 1) == 0)
        return vertex;
    return (vertex + order.oddStep) % CGeometryShader::From(*run.shader)->GetGeometryData().verticesPerPrimitive;
}

const SCompilerOutputGeometryShader_LoomC& Record(const SMachineRun& run)
{
    return *static_cast<const SCompilerOutputGeometryShader_LoomC*>(run.output);
}

/// Lays out the payload of a thread; empty, or why it cannot. The record's dispatch start and input read length check it.
std::string LayOutPayload(const SMachineRun& run, SGeometryPayload& payload)
{
    const auto& record = Record(run);
    const CShader& shader = *run.shader;
    payload.isInstanced = record.invocationCount >= 2;
    if (run.state->geometry.clipPlaneMask != 0)
        return "the user clip planes of the geometry payload";
    payload.hasPrimitiveId = record.includesPrimitiveId != 0;
    uint32_t start = payload.hasPrimitiveId ? g_cPrimitiveIdRegister + 1 : g_cPrimitiveIdRegister;
    const CShaderInputDecl* inputs = shader.GetInputDeclarations();
    const uint32_t count = inputs ? inputs->GetCount() : 0;
    if (record.includesVertexHandles != 0)
    {
        // The lanes of an instanced thread share one register of handles, a dword a vertex.
        if (payload.isInstanced && record.verticesPerPrimitive > g_cPrimitivesPerThread)
            return "the handles of the " + std::to_string(record.verticesPerPrimitive) +
                   " input vertices of an instanced thread, which its one register of handles does not hold";
        payload.inputHandles = start;
        start += payload.isInstanced ? 1 : record.verticesPerPrimitive;
        for (uint32_t number = 0; count != 0 && number <= inputs->GetMaxNumber(); ++number)
        {
            if (inputs->IsDeclared(number))
                payload.pulledInputs.push_back(number);
        }
    }
    if (record.dispatchStartRegister != start)
        return "a geometry payload whose pushed data starts at r" + std::to_string(record.dispatchStartRegister);
    uint32_t next = LayOutConstantPairs(shader, start, payload.constantPairs);
    if (std::string refusal = LayOutClientPayload(run, next, payload.client); !refusal.empty())
        return refusal;
    // A kernel that reads its vertices through their handles has nothing pushed to read.
    if (payload.inputHandles)
        return record.inputReadLength == 0
                   ? std::string()
                   : "an input read length of " + std::to_string(record.inputReadLength) + " for a payload of vertex handles";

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
            if (payload.isInstanced)
                payload.vertices.push_back({vertex, number, next + declared / 2, declared % 2 * g_cChannelCount});
            else
                payload.vertices.push_back({vertex, number, next + declared * g_cChannelCount});
            ++declared;
        }
        next += payload.isInstanced ? (declared + 1) / 2 : (declared + declared % 2) * g_cChannelCount;
    }
    return {};
}

/// The invocation of an instanced shader that a lane runs.
uint32_t InvocationOf(const SILEnvironment& lane)
{
    return LaneRegister(lane, {IL_REGISTER_TYPE::GEOMETRY_INSTANCE_ID}).bits[0];
}

/// Writes the payload of a thread of `count` lanes from `firstLane`: as many primitives, or as many invocations of the
/// first lane's primitive from its invocation on.
void Deliver(const SMachineRun& run, const SGeometryPayload& payload, uint32_t firstLane, uint32_t count, CModelThread& thread)
{
    DeliverConstantPairs(run, payload.constantPairs, thread);
    DeliverClientPayload(payload.client, thread);
    const SILEnvironment& first = run.lanes[firstLane];
    const SPrimitiveOrder order = PrimitiveOrderOf(run, firstLane);
    thread.SetDword(0, g_cTopologyDword, order.headerBits);
    for (uint32_t lane = 0; lane < count; ++lane)
    {
        const SILEnvironment& environment = run.lanes[firstLane + lane];
        thread.SetDword(g_cHandleRegister, lane, lane);
        if (payload.hasPrimitiveId)
            thread.SetDword(g_cPrimitiveIdRegister, lane, PrimitiveIdOf(environment));
    }
    for (uint32_t vertex = 0; payload.inputHandles && vertex < Record(run).verticesPerPrimitive; ++vertex)
    {
        if (payload.isInstanced)
            thread.SetDword(*payload.inputHandles, vertex, InputHandle(0, vertex));
        for (uint32_t lane = 0; !payload.isInstanced && lane < count; ++lane)
            thread.SetDword(*payload.inputHandles + vertex, lane, InputHandle(lane, vertex));
    }
    if (payload.isInstanced)
        thread.SetDword(0, g_cInvocationDword, InvocationOf(first) << g_cInvocationShift);
    for (const SVertexRegister& place : payload.vertices)
    {
        // The lanes of an instanced thread share the primitive's inputs.
        for (uint32_t lane = 0; lane < (payload.isInstanced ? 1 : count); ++lane)
        {
            const SILEnvironment& environment = run.lanes[firstLane + lane];
            const SILValue value = LaneRegister(
                environment, {IL_REGISTER_TYPE::INPUT, place.number, HandedVertex(run, order, environment, place.vertex)});
            for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
            {
                if (payload.isInstanced)
                    thread.SetDword(place.reg, place.firstDword + channel, value.bits[channel]);
                else
                    thread.SetDword(place.reg + channel, lane, value.bits[channel]);
            }
        }
    }
}

/// The lanes that the thread from `firstLane` runs: eight primitives, or up to eight invocations of one from the first
/// lane's on, as far as there are lanes.
uint32_t LanesOfThread(const SMachineRun& run, const SGeometryPayload& payload, uint32_t firstLane)
{
    const auto lanes = static_cast<uint32_t>(run.lanes.size());
    const uint32_t most = std::min(g_cPrimitivesPerThread, lanes - firstLane);
    if (!payload.isInstanced)
        return most;
    const uint32_t invocation = InvocationOf(run.lanes[firstLane]);
    uint32_t count = 1;
    while (count < most && InvocationOf(run.lanes[firstLane + count]) == invocation + count)
        ++count;
    return count;
}

/// Dword `index` of the entry, from slot `first` on; 0 where nothing was written.
uint32_t EntryDword(const CUrbUnit::Entry& entry, uint32_t first, uint32_t index)
{
    const auto found = entry.find(first + index / g_cDwordsPerSlot);
    return found != entry.end() ? found->second[index % g_cDwordsPerSlot] : 0;
}

/// Where an entry holds what a thread emitted: the number of vertices, the slot at which the control data start, and the
/// vertices' size in slots.
struct SEntryLayout
{
    uint32_t count = 0;
    uint32_t controlStart = 0;
    uint32_t vertexSize = 0;
};

/// Reads the vertices that a lane's entry holds, with the cuts or streams of its control data; empty, or why not.
std::string CollectEmissions(const SMachineRun& run, const CUrbUnit::Entry& entry, const std::map<uint32_t, uint32_t>& slots,
                             const SEntryLayout& layout, SILResult& lane)
{
    const auto& record = *static_cast<const SCompilerOutputGeometryShader_LoomA*>(run.output);
    const uint32_t count = layout.count;
    if (count > record.maxOutputVertexCount)
        return "an entry that counts " + std::to_string(count) + " vertices, more than the shader's " +
               std::to_string(record.maxOutputVertexCount);
    const uint32_t controlStart = layout.controlStart;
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
            if (const auto found = entry.find(firstVertex + vertex * layout.vertexSize + slot); found != entry.end())
                emission.outputs[number] = SILValue{found->second};
        }
        const uint32_t stream = emission.stream;
        lane.emissions.push_back(std::move(emission));
        if (hasCuts && (EntryDword(entry, controlStart, vertex / g_cCutsPerDword) >> (vertex % g_cCutsPerDword) & 1) != 0)
            lane.emissions.push_back(SILEmission{.stream = stream, .isCut = true, .outputs = {}});
    }
    return {};
}

// ---- The vec4 path

/// The record's dispatch modes of a vec4 kernel: one primitive a thread, two invocations of one primitive, or two
/// primitives.
enum class VEC4_GEOMETRY_DISPATCH : uint32_t
{
    SINGLE = 0,
    INSTANCE_PAIR = 1,
    PRIMITIVE_PAIR = 2,
};
// The header of an instanced thread holds the invocation of each half where that of a SIMD thread holds its first one,
// and in the dword after it. The register after the header holds the primitive id of each half in its first dword, where
// the record says so; the pushed data follow.
constexpr uint32_t g_cVec4PrimitiveIdRegister = 1;
/// The handles of the input vertices: a dword each, from the first register of handles on, or in a thread of two
/// primitives four in each half of a register, each half's of its own primitive.
constexpr uint32_t g_cVec4HandlesPerRegister = 8;
constexpr uint32_t g_cVec4HandlesPerHalf = 4;
/// The dword of the header of an instanced thread whose top byte names the counter in which its invocations count
/// themselves.
constexpr uint32_t g_cCounterDword = 2;
constexpr uint32_t g_cCounterShift = 24;
/// The main kernel of a LoomA or LoomB record; the second one comes first.
constexpr uint32_t g_cMainKernel = 1;
/// The slots of a vertex in front of its outputs, and the two more of the clip groups.
constexpr uint32_t g_cVertexHeaderSlots = 2;
constexpr uint32_t g_cClipGroupSlots = 2;

/// Where a vec4 payload puts an input of a vertex: the register from the first input register on, whose low half holds it.
struct SInputRegister
{
    uint32_t vertex = 0;
    uint32_t number = 0;
    uint32_t unit = 0;
};

struct SVec4GeometryPayload
{
    SConstantPairs constantPairs;
    /// What a Direct3D 12 register layout adds behind the pushed constants.
    SClientPayload client;
    uint32_t firstInputRegister = 0;
    VEC4_GEOMETRY_DISPATCH dispatch = VEC4_GEOMETRY_DISPATCH::PRIMITIVE_PAIR;
    bool hasPrimitiveId = false;
    std::vector<SInputRegister> inputs;
    /// Where the input vertices are read through their handles: the first register of the handles, and the declared
    /// inputs in the order in which each entry holds them.
    std::optional<uint32_t> inputHandles;
    std::vector<uint32_t> pulledInputs;
    uint32_t invocationCount = 1;

    bool IsInstanced() const { return dispatch == VEC4_GEOMETRY_DISPATCH::INSTANCE_PAIR; }
    /// Whether the unit of an input is a half register: input `unit` lies in half `unit % 2` of register `unit / 2`. So it is
    /// in an instanced thread and in one of a single primitive.
    bool HasInputsInHalves() const { return dispatch != VEC4_GEOMETRY_DISPATCH::PRIMITIVE_PAIR; }
};

/// Lays out the payload of a thread of two primitives: the header, the constant pairs, then for each input vertex its
/// declared inputs in order, one a register with the first primitive's in its low half, and each vertex an even count of
/// registers. A read of the record's input length brings two registers of each vertex. A thread of one primitive puts
/// its inputs in half registers, in the same order, and one of two invocations puts them there by pairs.
std::string LayOutVec4Payload(const SMachineRun& run, SVec4GeometryPayload& payload)
{
    const auto& record = *static_cast<const SCompilerOutputGeometryShader_LoomA*>(run.output);
    const auto& shader = *CGeometryShader::From(*run.shader);
    if (record.dispatchMode > static_cast<uint32_t>(VEC4_GEOMETRY_DISPATCH::PRIMITIVE_PAIR))
        return "the payload of a vec4 geometry kernel of dispatch mode " + std::to_string(record.dispatchMode);
    payload.dispatch = static_cast<VEC4_GEOMETRY_DISPATCH>(record.dispatchMode);
    payload.invocationCount = shader.GetGeometryData().invocationCount;
    if (run.state->geometry.clipPlaneMask != 0)
        return "the user clip planes of the geometry payload";
    payload.hasPrimitiveId = record.includesPrimitiveId != 0;
    uint32_t start = payload.hasPrimitiveId ? g_cVec4PrimitiveIdRegister + 1 : g_cVec4PrimitiveIdRegister;
    const CShaderInputDecl* inputs = shader.GetInputDeclarations();
    const uint32_t vertices = shader.GetGeometryData().verticesPerPrimitive;
    if (record.includesVertexHandles != 0)
    {
        payload.inputHandles = start;
        start += payload.dispatch == VEC4_GEOMETRY_DISPATCH::PRIMITIVE_PAIR
                     ? (vertices + g_cVec4HandlesPerHalf - 1) / g_cVec4HandlesPerHalf
                     : (vertices + g_cVec4HandlesPerRegister - 1) / g_cVec4HandlesPerRegister;
        for (uint32_t number = 0; inputs && inputs->GetCount() != 0 && number <= inputs->GetMaxNumber(); ++number)
        {
            if (inputs->IsDeclared(number))
                payload.pulledInputs.push_back(number);
        }
    }
    if (record.dispatchStartRegister != start)
        return "a geometry payload whose pushed data starts at r" + std::to_string(record.dispatchStartRegister);
    uint32_t next = LayOutConstantPairs(shader, start, payload.constantPairs);
    if (std::string refusal = LayOutClientPayload(run, next, payload.client); !refusal.empty())
        return refusal;
    // A kernel that reads its vertices through their handles has nothing pushed to read.
    if (payload.inputHandles)
        return record.inputReadLength == 0
                   ? std::string()
                   : "an input read length of " + std::to_string(record.inputReadLength) + " for a payload of vertex handles";
    payload.firstInputRegister = next;
    uint32_t unit = 0;
    uint32_t perVertex = 0;
    for (uint32_t vertex = 0; vertex < vertices; ++vertex)
    {
        const uint32_t first = unit;
        for (uint32_t number = 0; inputs && inputs->GetCount() != 0 && number <= inputs->GetMaxNumber(); ++number)
        {
            // An instanced thread gives each pair of inputs of which either is declared a register, the even one low.
            if (payload.IsInstanced() && number % 2 == 0 && (inputs->IsDeclared(number) || inputs->IsDeclared(number + 1)))
                unit += 2;
            if (inputs->IsDeclared(number))
                payload.inputs.push_back({vertex, number, payload.IsInstanced() ? unit - 2 + number % 2 : unit++});
        }
        // A vertex without inputs still takes two units, and an odd count of them one more: two registers, or one where a
        // register holds two inputs.
        unit += unit == first ? 2 : (unit - first) % 2;
        perVertex = unit - first;
    }
    // A read of the record's input length brings two registers of each vertex, or one where a register holds two inputs:
    // both are half the units.
    const uint32_t readLength = perVertex / 2;
    if (record.inputReadOffset != 1 || record.inputReadLength != readLength)
        return "the input read offset and length that the record reports (" + std::to_string(record.inputReadOffset) + ", " +
               std::to_string(record.inputReadLength) + ") for the payload's 1 and " + std::to_string(readLength);
    return {};
}

/// The primitive whose invocation the lane runs, counted from the first lane's.
uint32_t PrimitiveOf(const SMachineRun& run, uint32_t lane, uint32_t invocationCount)
{
    return (lane - InvocationOf(run.lanes[lane])) / std::max(invocationCount, 1u);
}

/// Writes the payload of a thread of `halves` lanes from `firstLane`, the first in the low half of each register: two
/// primitives, two invocations of one, or one primitive alone.
void DeliverVec4(const SMachineRun& run, const SVec4GeometryPayload& payload, uint32_t firstLane, uint32_t halves,
                 CModelThread& thread)
{
    DeliverConstantPairs(run, payload.constantPairs, thread);
    DeliverClientPayload(payload.client, thread);
    const SPrimitiveOrder order = PrimitiveOrderOf(run, firstLane);
    thread.SetDword(0, g_cTopologyDword, order.headerBits);
    for (uint32_t half = 0; half < halves; ++half)
    {
        const SILEnvironment& lane = run.lanes[firstLane + half];
        if (payload.IsInstanced())
            thread.SetDword(0, g_cInvocationDword + half, InvocationOf(lane) << g_cInvocationShift);
        if (payload.hasPrimitiveId)
            thread.SetDword(g_cVec4PrimitiveIdRegister, half * g_cChannelCount, PrimitiveIdOf(lane));
    }
    const uint32_t vertices = CGeometryShader::From(*run.shader)->GetGeometryData().verticesPerPrimitive;
    for (uint32_t vertex = 0; payload.inputHandles && vertex < vertices; ++vertex)
    {
        if (payload.dispatch != VEC4_GEOMETRY_DISPATCH::PRIMITIVE_PAIR)
        {
            thread.SetDword(*payload.inputHandles + vertex / g_cVec4HandlesPerRegister, vertex % g_cVec4HandlesPerRegister,
                            InputHandle(0, vertex));
            continue;
        }
        for (uint32_t half = 0; half < halves; ++half)
            thread.SetDword(*payload.inputHandles + vertex / g_cVec4HandlesPerHalf,
                            half * g_cChannelCount + vertex % g_cVec4HandlesPerHalf, InputHandle(half, vertex));
    }
    // The invocations of a primitive count themselves in a counter of their own.
    if (payload.IsInstanced())
        thread.SetDword(0, g_cCounterDword,
                        PrimitiveOf(run, firstLane, payload.invocationCount) << g_cCounterShift | order.headerBits);
    const bool inHalves = payload.HasInputsInHalves();
    for (uint32_t half = 0; half < (payload.IsInstanced() ? 1 : halves); ++half)
    {
        const SILEnvironment& lane = run.lanes[firstLane + half];
        for (const SInputRegister& place : payload.inputs)
        {
            const SILValue value =
                LaneRegister(lane, {IL_REGISTER_TYPE::INPUT, place.number, HandedVertex(run, order, lane, place.vertex)});
            const uint32_t reg = payload.firstInputRegister + (inHalves ? place.unit / 2 : place.unit);
            const uint32_t firstDword = (inHalves ? place.unit % 2 : half) * g_cChannelCount;
            for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
                thread.SetDword(reg, firstDword + channel, value.bits[channel]);
        }
    }
}

/// The lanes that the thread from `firstLane` runs: two primitives, or two invocations of one, as far as there are; or one
/// primitive.
uint32_t HalvesOfThread(const SMachineRun& run, const SVec4GeometryPayload& payload, uint32_t firstLane)
{
    const auto lanes = static_cast<uint32_t>(run.lanes.size());
    if (firstLane + 1 >= lanes || payload.dispatch == VEC4_GEOMETRY_DISPATCH::SINGLE)
        return 1;
    // The invocations of a primitive pair up from the first; an odd count leaves the last alone.
    const uint32_t invocation = InvocationOf(run.lanes[firstLane]);
    return !payload.IsInstanced() || (invocation % 2 == 0 && InvocationOf(run.lanes[firstLane + 1]) == invocation + 1) ? 2 : 1;
}

/// Runs the vec4 kernel, two primitives a thread, the first in the low half of each register, or one primitive alone in
/// the low half. A primitive's entry is named by its half. On LoomA and LoomB the write that ends the thread tells the counts,
/// and the control data start at slot 0; from LoomC on the entry is laid out as on the SIMD path.
SMachineResult RunVec4GeometryThreads(const SMachineRun& run)
{
    SMachineResult result;
    result.lanes.resize(run.lanes.size());
    SVec4GeometryPayload payload;
    std::map<uint32_t, uint32_t> slots;
    const CGeometryShader* geometry = CGeometryShader::From(*run.shader);
    std::string refusal = geometry ? LayOutVec4Payload(run, payload) : "a geometry run without its shader";
    // Before LoomC the main kernel writes the vertex header when the shader writes a position, and otherwise the outputs
    // start the vertex; later the kernel always writes it.
    const bool isLaterGeneration = run.family >= RENDER_CORE_FAMILY::LOOM_C;
    const bool hasHeader = refusal.empty() && (isLaterGeneration || geometry->GetGeometryData().writesPosition);
    if (refusal.empty() && hasHeader)
        refusal = PlaceOutputs(run, false, slots);
    const CShaderOutputDecl* declared = run.shader->GetOutputDeclarations();
    for (uint32_t number = 0;
         refusal.empty() && !hasHeader && declared && declared->GetCount() != 0 && number <= declared->GetMaxNumber(); ++number)
    {
        if (declared->IsDeclared(number))
            slots.emplace(number, static_cast<uint32_t>(slots.size()));
    }
    const auto& record = *static_cast<const SCompilerOutputGeometryShader_LoomA*>(run.output);
    SMachineRun kernel = run;
    uint32_t vertexSize = 0;
    if (isLaterGeneration)
        vertexSize = Record(run).outputVertexSize;
    else
    {
        kernel.kernel = {static_cast<const uint8_t*>(record.kernels[g_cMainKernel]), record.kernelSizes[g_cMainKernel]};
        vertexSize = record.outputVertexSizes[g_cMainKernel];
    }
    const uint32_t headerSlots =
        hasHeader ? g_cVertexHeaderSlots + (run.shader->GetProgramData().hasClipCullOutput ? g_cClipGroupSlots : 0) : 0;
    const auto outputs = static_cast<uint32_t>(slots.size());
    // In the layout of one register a vertex only the first declared output is written.
    if (refusal.empty() && vertexSize == 1 && !hasHeader && outputs != 0)
        slots.erase(std::next(slots.begin()), slots.end());
    else if (refusal.empty() && vertexSize != headerSlots + outputs + outputs % 2)
        refusal = "a vertex of " + std::to_string(vertexSize) + " slots for " + std::to_string(outputs) + " outputs";
    if (!refusal.empty())
    {
        result.error = "not delivered: " + refusal;
        return result;
    }
    const auto lanes = static_cast<uint32_t>(run.lanes.size());
    // The counters of the invocations outlast a thread: the threads of a primitive count in one.
    CUrbUnit::Counters counters;
    CRunResources resources(run);
    for (uint32_t first = 0, halves = 0; first < lanes && result.error.empty(); first += halves)
    {
        halves = HalvesOfThread(run, payload, first);
        const SPrimitiveOrder order = PrimitiveOrderOf(run, first);
        CUrbUnit urb;
        urb.ShareCounters(counters, payload.invocationCount);
        // The halves of an instanced thread read the vertices of one primitive.
        for (uint32_t half = 0; payload.inputHandles && half < (payload.IsInstanced() ? 1 : halves); ++half)
        {
            const SILEnvironment& lane = run.lanes[first + half];
            for (uint32_t vertex = 0; vertex < geometry->GetGeometryData().verticesPerPrimitive; ++vertex)
                FillInputVertexEntry(*run.shader, lane, HandedVertex(run, order, lane, vertex), payload.pulledInputs,
                                     InputHandle(half, vertex), urb);
        }
        const auto deliver = [&](CModelThread& thread) { DeliverVec4(run, payload, first, halves, thread); };
        if (std::string stop = RunUrbThread(kernel, resources, urb, (1u << (halves * g_cChannelCount)) - 1, deliver);
            !stop.empty())
        {
            result.error = std::move(stop);
            break;
        }
        for (uint32_t half = 0; half < halves && result.error.empty(); ++half)
        {
            const CUrbUnit::Entry& entry = urb.EntryOf(half);
            SEntryLayout layout = {.count = 0, .controlStart = 0, .vertexSize = vertexSize};
            if (isLaterGeneration && Record(run).hasStaticVertexCount != 0)
                layout.count = Record(run).staticVertexCount;
            else if (isLaterGeneration)
                layout = {.count = EntryDword(entry, 0, 0), .controlStart = g_cSlotsPerRow, .vertexSize = vertexSize};
            else if (const std::optional<uint32_t> count = urb.FinalCount(half))
                layout.count = *count;
            else
            {
                result.error = "a geometry thread that ended without a vertex count";
                break;
            }
            result.error = CollectEmissions(run, entry, slots, layout, result.lanes[first + half]);
        }
    }
    if (result.error.empty())
        resources.CollectViews(run, result);
    return result;
}

} // namespace

SMachineResult RunGeometryThreads(const SMachineRun& run)
{
    SMachineResult result;
    result.lanes.resize(run.lanes.size());
    if (!Test::IsOnSimdPath(run))
        return RunVec4GeometryThreads(run);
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
    CRunResources resources(run);
    for (uint32_t first = 0, count = 0; first < lanes; first += count)
    {
        count = LanesOfThread(run, payload, first);
        const SPrimitiveOrder order = PrimitiveOrderOf(run, first);
        CUrbUnit urb;
        // The lanes of an instanced thread read the vertices of one primitive.
        for (uint32_t lane = 0; payload.inputHandles && lane < (payload.isInstanced ? 1 : count); ++lane)
        {
            const SILEnvironment& environment = run.lanes[first + lane];
            for (uint32_t vertex = 0; vertex < Record(run).verticesPerPrimitive; ++vertex)
                FillInputVertexEntry(*run.shader, environment, HandedVertex(run, order, environment, vertex),
                                     payload.pulledInputs, InputHandle(lane, vertex), urb);
        }
        const auto deliver = [&](CModelThread& thread) { Deliver(run, payload, first, count, thread); };
        if (std::string stop = RunUrbThread(run, resources, urb, (1u << count) - 1, deliver); !stop.empty())
        {
            result.error = std::move(stop);
            break;
        }
        const auto& record = Record(run);
        for (uint32_t lane = 0; lane < count && result.error.empty(); ++lane)
        {
            const CUrbUnit::Entry& entry = urb.EntryOf(lane);
            const bool isStatic = record.hasStaticVertexCount != 0;
            const SEntryLayout layout = {.count = isStatic ? record.staticVertexCount : EntryDword(entry, 0, 0),
                                         .controlStart = isStatic ? 0 : g_cSlotsPerRow,
                                         .vertexSize = record.outputVertexSize};
            result.error = CollectEmissions(run, entry, slots, layout, result.lanes[first + lane]);
        }
    }
    if (result.error.empty())
        resources.CollectViews(run, result);
    return result;
}

} // namespace TARN
