// The domain threads of the model: the payload that each thread is dispatched with, laid out from the compile record, the
// shader's declarations and the domain state, the patch's URB entry that it may read, and the outputs that its URB writes
// leave in each domain point's entry. All lanes of a check evaluate one patch.
//
// On the SIMD path (LoomC on; on LoomD the single-patch kernel) a thread runs eight domain points, one a lane: r0 is the
// thread header, whose dword 0 is the patch's handle and dword 1 the primitive id, r1 to r3 the coordinates u, v and w, r4 the
// handles of the lanes' output entries. Then come the pushed constant pairs, the patch constants and the control points.
//
// On the vec4 path a thread runs two domain points, the first in the low half of each register: r0 is the header and r1 the
// patch register, whose halves hold the coordinates of their point in x, y and z; its w holds the patch's handle in the low
// half and the primitive id in the high half. Then come the constant pairs, the patch constants and the control points.
//
// Either path is sent rows of the patch's entry from the record's read offset on, one register a row, the even register of
// a pair in the low half: the patch constants when the shader reads any, then each control point (unless they are too many
// and the kernel reads them from the patch's entry). The entry holds two header slots, then the patch constants and each
// control point by register number, up to the highest one rounded up to a pair: a pair that the signature leaves out
// still takes its row, and the record's read length must cover every row that the kernel reads.
#include "tests/support/model/threads/kernel_resources.h"

#include "compiler/shader/stages/domain_shader.h"
#include "il/output_decl.h"
#include "tests/support/model/threads/urb_threads.h"

#include <tarn/output_records.h>
#include <tarn/shader_input_decl.h>

#include <algorithm>
#include <bit>

namespace TARN
{
namespace
{

using Test::SMachineResult;
using Test::SMachineRun;

constexpr uint32_t g_cSimdPoints = 8;
constexpr uint32_t g_cVec4Points = 2;
/// The SIMD thread's registers of the coordinates of its lanes' points and of the handles of their output entries.
constexpr uint32_t g_cSimdCoordinateRegister = 1;
constexpr uint32_t g_cSimdHandleRegister = 4;
constexpr uint32_t g_cSimdDispatchStart = 5;
/// The header dwords that hold the patch's handle and the primitive id on the SIMD path.
constexpr uint32_t g_cSimdPatchHandleDword = 0;
constexpr uint32_t g_cSimdPrimitiveIdDword = 1;
/// The vec4 thread's patch register: the handle in the w of its low half, the primitive id in the w of its high half.
constexpr uint32_t g_cVec4PatchRegister = 1;
constexpr uint32_t g_cVec4DispatchStart = 2;
constexpr uint32_t g_cHandleChannel = 3;
/// The handle of the patch's entry; the output entries of the points are 0 to 7.
constexpr uint32_t g_cPatchHandle = 0x40;
/// The slots of the patch's entry in front of its patch constants.
constexpr uint32_t g_cPatchHeaderSlots = 2;
/// More payload registers of patch data than this, and the control points are read from the entry.
constexpr uint32_t g_cPushedPatchLimit = 128;

uint32_t CountOf(const CShaderFiniteDecl* declaration)
{
    return declaration ? declaration->GetCount() : 0;
}

/// Where a thread's payload puts the patch data: each register by the file and the first IL register of its pair, and the
/// control point (0 for a patch constant).
struct SPatchRegister
{
    IL_REGISTER_TYPE file = IL_REGISTER_TYPE::INPUT_PATCH_CONSTANT;
    uint32_t first = 0;
    uint32_t point = 0;
    uint32_t reg = 0;
};

struct SDomainPayload
{
    SConstantPairs constantPairs;
    /// What a Direct3D 12 register layout adds behind the pushed constants.
    SClientPayload client;
    std::vector<SPatchRegister> patch;
    uint32_t controlPoints = 0;
    bool pullsControlPoints = false;
};

uint32_t ControlPointCount(const SMachineRun& run)
{
    const auto& shader = *CDomainShader::From(*run.shader);
    const uint32_t given = run.state->domain.inputControlPointCount;
    return shader.GetClient() == CLIENT::OPENGL && given != 0 ? given : shader.GetDomainData().inputControlPointCount;
}

/// The pairs of a signature from register `next` on, one register each: every pair up to the highest register, those that
/// the signature leaves out included, as the read of the entry brings them.
uint32_t LayOutPairs(const CShaderFiniteDecl* signature, IL_REGISTER_TYPE file, uint32_t point, uint32_t next,
                     SDomainPayload& payload)
{
    for (uint32_t first = 0; first < EvenSpan(signature); first += 2)
        payload.patch.push_back({file, first, point, next++});
    return next;
}

/// Lays out the payload of a thread of either path from its dispatch start on; empty, or why it cannot. The record's input
/// read offset and length check the count, except for the LoomD kernel pair, whose record tells the other kernel's.
std::string LayOutPayload(const SMachineRun& run, bool isSimd, SDomainPayload& payload)
{
    const auto& record = *static_cast<const SCompilerOutputDomainShader_LoomA*>(run.output);
    const auto& shader = *CDomainShader::From(*run.shader);
    if (run.state->domain.clipPlaneMask != 0)
        return "the user clip planes of the domain payload";
    const uint32_t start = isSimd ? g_cSimdDispatchStart : g_cVec4DispatchStart;
    if (record.dispatchStartRegister != start)
        return "a domain payload whose pushed data starts at r" + std::to_string(record.dispatchStartRegister);
    uint32_t next = LayOutConstantPairs(shader, start, payload.constantPairs);
    if (std::string refusal = LayOutClientPayload(run, next, payload.client); !refusal.empty())
        return refusal;

    const SDomainShaderData& data = shader.GetDomainData();
    const CShaderOutputDecl* constants = data.patchConstantSignature.Get();
    const CShaderOutputDecl* inputs = shader.GetInputSignature();
    // The thread is sent the rows of the patch's entry from the read offset on, one register a row: the patch constants
    // that it reads, or none, then the control points.
    const uint32_t firstPatchRegister = next;
    uint32_t offset = 1;
    if (CountOf(data.patchConstantInputs.Get()) == 0)
        offset += EvenSpan(constants) / 2;
    else
        next = LayOutPairs(constants, IL_REGISTER_TYPE::INPUT_PATCH_CONSTANT, 0, next, payload);
    payload.controlPoints = ControlPointCount(run);
    // The vec4 kernels of LoomC on count the patch constants as they are, the others by pairs.
    const uint32_t constantSpan = CountOf(constants) != 0 ? constants->GetMaxNumber() + 1 : 0;
    const uint32_t counted = !isSimd && run.family >= RENDER_CORE_FAMILY::LOOM_C ? constantSpan : Even(constantSpan);
    payload.pullsControlPoints = EvenSpan(inputs) * payload.controlPoints + counted > g_cPushedPatchLimit;
    if (!payload.pullsControlPoints)
    {
        for (uint32_t point = 0; point < payload.controlPoints; ++point)
            next = LayOutPairs(inputs, IL_REGISTER_TYPE::INPUT, point, next, payload);
    }
    const uint32_t read = next - firstPatchRegister;
    const bool isPair = run.family >= RENDER_CORE_FAMILY::LOOM_D &&
                        static_cast<const SCompilerOutputDomainShaderWithMode*>(run.output)->dispatchMode ==
                            DOMAIN_DISPATCH_MODE::SIMD_SINGLE_OR_DUAL_PATCH;
    if (!isPair && (record.inputReadOffset != offset || record.inputReadLength != read))
        return "the input read offset and length that the record reports (" + std::to_string(record.inputReadOffset) + ", " +
               std::to_string(record.inputReadLength) + ") for the payload's " + std::to_string(offset) + " and " +
               std::to_string(read);
    return {};
}

/// The value of an IL register of the patch that the lanes share.
SILValue PatchValue(const SMachineRun& run, IL_REGISTER_TYPE file, uint32_t number, uint32_t point)
{
    const auto& given = run.lanes.front().otherRegisters;
    const SILRegister name = file == IL_REGISTER_TYPE::INPUT ? SILRegister{file, number, point} : SILRegister{file, number};
    const auto found = given.find(name);
    return found != given.end() ? found->second : SILValue();
}

/// Fills the patch's entry: the header slots, then the patch constants, then each control point on an even slot.
void FillPatchEntry(const SMachineRun& run, const SDomainPayload& payload, CUrbUnit& urb)
{
    const auto& shader = *CDomainShader::From(*run.shader);
    const CShaderOutputDecl* constants = shader.GetDomainData().patchConstantSignature.Get();
    const CShaderOutputDecl* inputs = shader.GetInputSignature();
    const uint32_t constantSlots = EvenSpan(constants);
    const uint32_t pointSlots = EvenSpan(inputs);
    for (uint32_t slot = 0; slot < g_cPatchHeaderSlots; ++slot)
        urb.Fill(g_cPatchHandle, slot, {});
    for (uint32_t number = 0; number < constantSlots; ++number)
        urb.Fill(g_cPatchHandle, g_cPatchHeaderSlots + number,
                 PatchValue(run, IL_REGISTER_TYPE::INPUT_PATCH_CONSTANT, number, 0).bits);
    for (uint32_t point = 0; point < payload.controlPoints; ++point)
    {
        for (uint32_t number = 0; number < pointSlots; ++number)
            urb.Fill(g_cPatchHandle, g_cPatchHeaderSlots + constantSlots + point * pointSlots + number,
                     PatchValue(run, IL_REGISTER_TYPE::INPUT, number, point).bits);
    }
}

uint32_t PrimitiveId(const SILEnvironment& lane)
{
    const auto found = lane.otherRegisters.find({IL_REGISTER_TYPE::PRIMITIVE_ID});
    return found != lane.otherRegisters.end() ? found->second.bits[0] : 0;
}

/// Writes the payload of a thread of `points` lanes from `firstLane`.
void Deliver(const SMachineRun& run, const SDomainPayload& payload, bool isSimd, uint32_t firstLane, uint32_t points,
             CModelThread& thread)
{
    DeliverConstantPairs(run, payload.constantPairs, thread);
    DeliverClientPayload(payload.client, thread);
    for (const SPatchRegister& place : payload.patch)
    {
        for (uint32_t half = 0; half < 2; ++half)
        {
            const SILValue value = PatchValue(run, place.file, place.first + half, place.point);
            for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
                thread.SetDword(place.reg, half * g_cChannelCount + channel, value.bits[channel]);
        }
    }
    const uint32_t primitiveId = PrimitiveId(run.lanes[firstLane]);
    if (isSimd)
    {
        thread.SetDword(0, g_cSimdPatchHandleDword, g_cPatchHandle);
        thread.SetDword(0, g_cSimdPrimitiveIdDword, primitiveId);
    }
    for (uint32_t point = 0; point < points; ++point)
    {
        const SILEnvironment& lane = run.lanes[firstLane + point];
        const auto found = lane.otherRegisters.find({IL_REGISTER_TYPE::DOMAIN_POINT});
        const SILValue coordinates = found != lane.otherRegisters.end() ? found->second : SILValue();
        for (uint32_t axis = 0; axis < 3; ++axis)
        {
            if (isSimd)
                thread.SetDword(g_cSimdCoordinateRegister + axis, point, coordinates.bits[axis]);
            else
                thread.SetDword(g_cVec4PatchRegister, point * g_cChannelCount + axis, coordinates.bits[axis]);
        }
        if (isSimd)
            thread.SetDword(g_cSimdHandleRegister, point, point);
    }
    if (!isSimd)
    {
        thread.SetDword(g_cVec4PatchRegister, g_cHandleChannel, g_cPatchHandle);
        thread.SetDword(g_cVec4PatchRegister, g_cChannelCount + g_cHandleChannel, primitiveId);
    }
}

} // namespace

SMachineResult RunDomainThreads(const SMachineRun& run)
{
    SMachineResult result;
    result.lanes.resize(run.lanes.size());
    const bool isSimd = Test::IsOnSimdPath(run);
    SDomainPayload payload;
    std::map<uint32_t, uint32_t> slots;
    std::string refusal =
        CDomainShader::From(*run.shader) ? LayOutPayload(run, isSimd, payload) : "a domain run without its shader";
    // Both paths write the header and position slots first, then the clip groups and the outputs in order.
    if (refusal.empty())
        refusal = PlaceOutputs(run, false, slots);
    if (!refusal.empty())
    {
        result.error = "not delivered: " + refusal;
        return result;
    }
    const uint32_t perThread = isSimd ? g_cSimdPoints : g_cVec4Points;
    const auto lanes = static_cast<uint32_t>(run.lanes.size());
    CRunResources resources(run);
    for (uint32_t first = 0; first < lanes; first += perThread)
    {
        const uint32_t points = std::min(perThread, lanes - first);
        CUrbUnit urb;
        // What the entry holds of unknown values is collected as unknown outputs.
        urb.KeepUnknownData();
        FillPatchEntry(run, payload, urb);
        const uint32_t channels = isSimd ? points : points * g_cChannelCount;
        const auto deliver = [&](CModelThread& thread) { Deliver(run, payload, isSimd, first, points, thread); };
        if (std::string stop = RunUrbThread(run, resources, urb, (1u << channels) - 1, deliver); !stop.empty())
        {
            result.error = std::move(stop);
            return result;
        }
        CollectEntryOutputs(urb, slots, first, points, result);
    }
    resources.CollectViews(run, result);
    return result;
}

} // namespace TARN
