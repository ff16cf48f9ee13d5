#include "drivers/hull/hull_payload_loom_d.h"

#include "compiler/target/target.h"
#include "native/emit/native_emitter.h"
#include "native/encoding/native_encoder.h"
#include "native/kernel/native_kernel.h"
#include "support/containers/chunk_buffer.h"
#include "support/status.h"
#include "translate/stages/stage_layer.h"

#include <algorithm>

namespace TARN
{
namespace
{

using enum HULL_DISPATCH_MODE;

/// The patch-constant phases may ask for this many threads of a patch at most.
constexpr uint32_t g_cMaxPatchThreads = 16;
/// Registers of pushed input control points beyond which an OpenGL shader reads them through handles.
constexpr uint32_t g_cPushedInputLimit = 128;

/// The lanes of the patches that one thread serves.
constexpr uint32_t g_cDualPatchLanes = 0x11;
constexpr uint32_t g_cEightPatchLanes = 0xFF;

/// Payload registers that hold nothing the program names.
void SkipPayloadRegisters(CRegisterMap& map, uint32_t count)
{
    map.SetBase(map.GetBase() + count);
    static_cast<void>(map.TakeBoundRegisters(count));
}

/// Each input control point's registers in turn, up to the highest input and padded to an even count, as the thread is
/// sent them: a register that the signature leaves out still takes its place, without an entry. With two patches a
/// thread a register takes one payload register; with eight each channel takes one, and `onlyDeclaredChannels` leaves the
/// channels that the signature does not declare without an entry.
ErrorCode AddPushedInputs(CRegisterMap& map, const CHullShader& shader, HULL_DISPATCH_MODE mode, uint32_t inputControlPoints,
                          PAYLOAD_USAGE usage, bool onlyDeclaredChannels, SHullPayloadResultsLoomD& results)
{
    const CShaderOutputDecl* inputs = shader.GetInputSignature();
    const uint32_t perPoint = shader.GetPushedInputRegisterCount();
    results.pushedInputPairs = std::max(1u, perPoint / 2);
    if (perPoint == 0)
        return ErrorCode::Ok();
    const bool perChannel = mode == EIGHT_PATCH;
    const uint32_t registersPerInput = perChannel ? 4 : 1;
    uint32_t element = 0;
    for (uint32_t point = 0; point < inputControlPoints; ++point)
    {
        for (uint32_t number = 0; number < perPoint; ++number, ++element)
        {
            const bool isDeclared = number <= inputs->GetMaxNumber() && inputs->IsDeclared(number);
            // With two patches the masks cover every register up to the highest; with eight only the declared ones.
            if (number <= inputs->GetMaxNumber() && (isDeclared || !perChannel))
                MarkInputRegister(results.inputMasks, number);
            if (!isDeclared)
            {
                SkipPayloadRegisters(map, registersPerInput);
                continue;
            }
            const uint32_t channels = onlyDeclaredChannels && perChannel ? MaskBits(inputs->GetMask(number)) : 0xF;
            for (uint32_t channel = 0; channel < registersPerInput; ++channel)
            {
                if ((channels >> channel & 1) != 0)
                    TARN_TRY(CShaderCompileDriver::AddPayloadEntry(map, 1, usage, element, perChannel ? channel : 0));
                else
                    SkipPayloadRegisters(map, 1);
            }
        }
    }
    return ErrorCode::Ok();
}

/// The control-point outputs decide how the patch-constant phases read them.
void ScanControlPointOutputs(const CHullShader& shader, SHullPayloadResultsLoomD& results)
{
    const CHullControlPointPhase* phase = shader.GetControlPointPhase();
    const CShaderOutputDecl* outputs = phase ? phase->GetOutputDeclarations() : nullptr;
    const uint32_t declared = CountDeclarations(outputs);
    results.attributeMode = 1;
    for (uint32_t number = 0; declared != 0 && number <= outputs->GetMaxNumber(); ++number)
    {
        for (uint32_t channel = 0; outputs->IsDeclared(number) && channel < 4; ++channel)
        {
            if (outputs->GetUsage(number, SHADER_CHANNEL(channel)) == SHADER_USAGE::CLIP_DISTANCE)
                results.attributeMode = 2;
        }
    }
    results.controlPointOutputPairs = std::max(1u, (declared + 1) / 2);
}

} // namespace

SHullThreadLayoutLoomD ComputeHullThreadLayoutLoomD(const CTarget& target, const CHullShader& shader, const SHullShaderKey& key,
                                                    HULL_DISPATCH_MODE mode, SHullControlPointCounts counts,
                                                    CRegisterSet& constantPairs)
{
    const SHullShaderData& data = shader.GetHullData();
    const bool isOpenGL = target.GetClient() == CLIENT::OPENGL;
    const bool isEightPatch = mode == EIGHT_PATCH;
    SHullThreadLayoutLoomD layout;

    if (shader.IsControlPointPhaseShort())
    {
        layout.threadCount = 1;
    }
    else if (mode != DUAL_PATCH)
    {
        const uint32_t controlPointThreads = isEightPatch ? counts.output : 1;
        layout.threadCount = std::max(std::min(data.patchConstantThreadCount, g_cMaxPatchThreads), controlPointThreads);
    }
    layout.isSingleThread = layout.threadCount == 1;

    // A control point is sent up to its highest input: without gaps in the signature that is the declared count.
    const CShaderOutputDecl* inputs = shader.GetInputSignature();
    const uint32_t sentInputs = CountUpToHighest(inputs);
    bool isLarge = false;
    if (isOpenGL)
    {
        const uint32_t points = key.inputControlPointCount != 0 ? key.inputControlPointCount : data.inputControlPointCount;
        isLarge = data.synchronizesPatch || shader.GetPushedInputRegisterCount() * points > g_cPushedInputLimit;
    }
    else
    {
        isLarge = shader.IsInputPayloadLarge(counts.input, mode);
    }
    layout.pullsInputs = isLarge || (target.Has(WORKAROUND::SHORT_HULL_CONTROL_POINT_PHASE) && layout.threadCount > 1);

    // The header, the eight output handles, the primitive ids, then the handles of the input control points.
    layout.headerRegisters = (isEightPatch ? 2 : 1) + (shader.AnyPhaseUsesPrimitiveId() ? 1 : 0);
    if (layout.pullsInputs)
        layout.headerRegisters += isEightPatch ? counts.input : 1;
    else
        layout.pushedInputRegisters = (isEightPatch ? 4 : 1) * sentInputs;

    constantPairs.Clear();
    if (const CShaderFiniteDecl* constants = shader.GetConstantRegisterDeclarations(); HasDeclarations(constants))
    {
        for (uint32_t number = 0; number <= constants->GetMaxNumber(); number += 2)
        {
            if (!IsPairDeclared(*constants, number))
                continue;
            ++layout.constantPairs;
            constantPairs.AddPair(number);
        }
    }

    // The pushed registers already count each channel where a thread serves eight patches.
    const uint32_t patchHeader = layout.isSingleThread && !isOpenGL ? 1 : 0;
    layout.payloadRegisters =
        counts.input * layout.pushedInputRegisters + patchHeader + layout.headerRegisters + layout.constantPairs;
    return layout;
}

ErrorCode BuildHullPayloadMapLoomD(CSimdRegisterMapHull& map, const CHullShader& shader, const SHullShaderKey& key,
                                   HULL_DISPATCH_MODE mode, const SHullThreadLayoutLoomD& layout, uint32_t inputControlPoints,
                                   bool isControlPoint, SHullPayloadResultsLoomD& results)
{
    using enum PAYLOAD_USAGE;
    const bool isOpenGL = shader.GetTarget()->GetClient() == CLIENT::OPENGL;
    results = {};
    TARN_TRY(CShaderCompileDriver::AddPayloadEntry(map, 1, THREAD_HEADER));
    if (mode == EIGHT_PATCH)
        TARN_TRY(CShaderCompileDriver::AddPayloadEntry(map, 1, isControlPoint ? HULL_OUTPUT_HANDLES : HULL_PATCH_OUTPUT_HANDLES));
    if (shader.AnyPhaseUsesPrimitiveId())
        TARN_TRY(CShaderCompileDriver::AddPayloadEntry(map, 1, isControlPoint ? HULL_PRIMITIVE_ID : HULL_PATCH_PRIMITIVE_ID));
    for (uint32_t index = 0; layout.pullsInputs && index < map.GetInputHandleCount(); ++index)
    {
        TARN_TRY(
            CShaderCompileDriver::AddPayloadEntry(map, 1, isControlPoint ? HULL_INPUT_HANDLES : HULL_PATCH_INPUT_HANDLES, index));
    }
    if (isControlPoint && isOpenGL && key.outputCountFollowsInput)
        TARN_TRY(CShaderCompileDriver::AddPayloadEntry(map, 1, HULL_TESS_FACTORS));
    if (const CShaderFiniteDecl* constants = shader.GetConstantRegisterDeclarations(); HasDeclarations(constants))
    {
        for (uint32_t number = 0; number <= constants->GetMaxNumber(); number += 2)
        {
            if (IsPairDeclared(*constants, number))
            {
                TARN_TRY(CShaderCompileDriver::AddPayloadEntry(
                    map, 1, isControlPoint ? HULL_CONSTANT_PAIR : HULL_ALTERNATE_CONSTANT_PAIR, number));
            }
        }
    }
    if (!layout.pullsInputs)
    {
        TARN_TRY(AddPushedInputs(map, shader, mode, inputControlPoints,
                                 isControlPoint ? HULL_PUSHED_INPUT : HULL_PATCH_PUSHED_INPUT, isControlPoint, results));
    }
    if (isControlPoint)
        ScanControlPointOutputs(shader, results);
    else if (layout.isSingleThread && !isOpenGL)
        TARN_TRY(CShaderCompileDriver::AddPayloadEntry(map, 1, HULL_PATCH_HEADER));
    return ErrorCode::Ok();
}

ErrorCode AppendHullPatchLanes(CNativeKernel& kernel, CChunkBuffer& buffer, HULL_DISPATCH_MODE mode)
{
    TARN_REQUIRE(mode != SINGLE_PATCH);
    const uint32_t lanes = mode == DUAL_PATCH ? g_cDualPatchLanes : g_cEightPatchLanes;
    CNativeEncoder& encoder = CNativeEmitter(kernel).Single().Encode(NATIVE_OPCODE::MOVE, FlagRegisterDword(), Imm(lanes));
    TARN_TRY_ALLOC(buffer.Append(&encoder.Word(), g_cNativeWordSize));
    return ErrorCode::Ok();
}

} // namespace TARN
