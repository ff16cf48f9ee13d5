#include "translate/stages/hull/hull_payload_loom_d.h"

#include "support/memory.h"
#include "support/status.h"
#include "translate/stages/stage_layer.h"

namespace TARN
{
namespace
{

/// Two constant registers share one payload register, one declaration a pair.
ErrorCode DeclareConstantPairs(CSimdRegisterMapHullLoomD& map, const CHullShader& shader, PAYLOAD_USAGE usage)
{
    const CShaderFiniteDecl* constants = shader.GetConstantRegisterDeclarations();
    if (!HasDeclarations(constants))
        return ErrorCode::Ok();
    for (uint32_t number = 0; number <= constants->GetMaxNumber(); number += 2)
    {
        if (!IsPairDeclared(*constants, number))
            continue;
        TARN_REQUIRE(number < g_cFile7RegisterCount);
        const uint32_t shared = map.GetFile7Register(number);
        TARN_TRY(map.CreateRegisterDeclaration(usage, 1, shared, number, 0));
        if (number + 1 < g_cFile7RegisterCount)
            map.SetFile7Register(number + 1, shared);
    }
    return ErrorCode::Ok();
}

/// Each input control point takes the elements of its registers up to the highest input, padded to an even count, as
/// the thread is sent them; only the declared ones have a declaration. Where one thread serves two patches a register
/// takes one element; where it serves eight, each of its declared channels does.
ErrorCode DeclarePushedInputs(CSimdRegisterMapHullLoomD& map, PAYLOAD_USAGE usage, const SHullPayloadLoomD& payload)
{
    const CShaderOutputDecl* inputs = payload.controlPointInputs;
    if (!HasDeclarations(inputs))
        return ErrorCode::Ok();
    const uint32_t perPoint = RoundUp(inputs->GetMaxNumber() + 1, 2u);
    const bool perChannel = payload.dispatchMode == HULL_DISPATCH_MODE::EIGHT_PATCH;
    for (uint32_t point = 0; point < payload.inputControlPointCount; ++point)
    {
        for (uint32_t number = 0; number <= inputs->GetMaxNumber(); ++number)
        {
            if (!inputs->IsDeclared(number))
                continue;
            const uint32_t element = point * perPoint + number;
            const uint32_t mask = perChannel ? MaskBits(inputs->GetMask(number)) : 1;
            for (uint32_t channel = 0; channel < 4; ++channel)
            {
                if ((mask >> channel & 1) == 0)
                    continue;
                const uint32_t value = map.GetFile2ElementRegisterClamped(element, channel, 0, 0);
                TARN_TRY(map.CreateRegisterDeclaration(usage, 1, value, element, perChannel ? channel : 0));
            }
        }
    }
    return ErrorCode::Ok();
}

} // namespace

ErrorCode DeclareHullPayloadLoomD(CSimdRegisterMapHullLoomD& map, const CHullShader& shader, bool isControlPoint,
                                  const SHullPayloadLoomD& payload)
{
    const SHullPayloadUsages& usages = isControlPoint ? g_cControlPointPayloadUsages : g_cPatchConstantPayloadUsages;
    const HULL_DISPATCH_MODE mode = payload.dispatchMode;
    const bool isMultiPatch = mode != HULL_DISPATCH_MODE::SINGLE_PATCH;
    TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::THREAD_HEADER, 1, map.GetPayloadHeaderRegister(), 0, 0));
    // With eight patches to a thread the output handles and the primitive ids arrive one a lane; with two the prologue
    // computes the handles and spreads the ids of both patches from a register of their own.
    if (mode == HULL_DISPATCH_MODE::EIGHT_PATCH)
        TARN_TRY(map.CreateRegisterDeclaration(usages.outputHandles, 1, map.GetOutputHandleRegister(), 0, 0));
    if (isMultiPatch && payload.usesPrimitiveId)
    {
        const uint32_t primitiveId =
            mode == HULL_DISPATCH_MODE::DUAL_PATCH ? map.GetPrimitiveIdPayloadRegister() : map.GetFile10Register();
        TARN_TRY(map.CreateRegisterDeclaration(usages.primitiveId, 1, primitiveId, 0, 0));
    }
    // The SIMD path reads the input control points through these handles, as many as the map was made with.
    if (isMultiPatch && payload.pullsInputs)
        map.SetSecondIndexCount(map.GetInputHandleCount());
    for (uint32_t index = 0; isMultiPatch && payload.pullsInputs && index < map.GetInputHandleCount(); ++index)
        TARN_TRY(map.CreateRegisterDeclaration(usages.inputHandles, 1, map.GetInputHandleRegister(index), index, 0));
    if (isControlPoint && payload.hasTessFactorPayload)
        TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::HULL_TESS_FACTORS, 1, map.GetTessFactorPayloadRegister(), 0, 0));
    TARN_TRY(DeclareConstantPairs(map, shader, usages.constantPair));
    if (isMultiPatch && !payload.pullsInputs)
        TARN_TRY(DeclarePushedInputs(map, usages.pushedInput, payload));
    if (!isControlPoint && payload.hasPatchHeaderPayload)
        TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::HULL_PATCH_HEADER, 1, map.GetPatchHeaderPayloadRegister(), 0, 0));
    return ErrorCode::Ok();
}

} // namespace TARN
