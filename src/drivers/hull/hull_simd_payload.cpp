// The thread payloads of the hull phases on the SIMD path. Every phase starts with the thread header; then come the
// handles of the input control points when they are pulled, the constant pairs, the client's constants, and the pushed
// input control points, one register for each pair of registers of each.
#include "compiler/shader/stages/hull_shader.h"
#include "drivers/hull/hull_simd_driver.h"
#include "il/output_decl.h"
#include "regalloc/simd_maps/simd_hull_register_map.h"
#include "support/status.h"
#include "translate/stages/stage_layer.h"

#include <algorithm>

namespace TARN
{
namespace
{

/// The codes of each kind of phase.
struct SPhasePayloadCodes
{
    PAYLOAD_USAGE inputHandles;
    PAYLOAD_USAGE constantPair;
    PAYLOAD_USAGE pushedInput;
};

constexpr SPhasePayloadCodes g_cControlPointCodes = {PAYLOAD_USAGE::HULL_INPUT_HANDLES, PAYLOAD_USAGE::HULL_CONSTANT_PAIR,
                                                     PAYLOAD_USAGE::HULL_PUSHED_INPUT};
constexpr SPhasePayloadCodes g_cPatchConstantCodes = {
    PAYLOAD_USAGE::HULL_PATCH_INPUT_HANDLES, PAYLOAD_USAGE::HULL_ALTERNATE_CONSTANT_PAIR, PAYLOAD_USAGE::HULL_PATCH_PUSHED_INPUT};

} // namespace

ErrorCode CHullShaderSimdCompileDriver::AssignPayloadRegisters(CRegisterMap& map, uint32_t& value)
{
    (void)value;
    TARN_TRY(map.ResetUnionFind());
    map.SetBase(0);
    // Only a hull map reaches here: the driver makes every map of its phases. A fork phase that reads neither output control
    // points nor patch constants has the sizes of a control-point map, so the kind of the phase being compiled decides.
    auto& hullMap = static_cast<CSimdRegisterMapHull&>(map);
    if (m_isCompilingControlPoint)
        TARN_TRY(BuildControlPointPayloadMap(hullMap));
    else
        TARN_TRY(BuildPatchConstantPayloadMap(hullMap));
    m_payloadSize = std::max(m_payloadSize, map.GetBase());
    return map.BindDeclarations();
}

ErrorCode CHullShaderSimdCompileDriver::BuildControlPointPayloadMap(CSimdRegisterMapHull& map)
{
    return BuildPhasePayloadMap(map, true);
}

ErrorCode CHullShaderSimdCompileDriver::BuildPatchConstantPayloadMap(CSimdRegisterMapHull& map)
{
    return BuildPhasePayloadMap(map, false);
}

ErrorCode CHullShaderSimdCompileDriver::BuildPhasePayloadMap(CSimdRegisterMapHull& map, bool isControlPoint)
{
    CHullShader& shader = Shader();
    const bool isOpenGL = shader.GetClient() == CLIENT::OPENGL;
    const SPhasePayloadCodes& codes = isControlPoint ? g_cControlPointCodes : g_cPatchConstantCodes;
    TARN_TRY(AddPayloadEntry(map, 1, PAYLOAD_USAGE::THREAD_HEADER));
    if (m_largeInputPayload)
    {
        for (uint32_t index = 0; index < map.GetInputHandleCount(); ++index)
            TARN_TRY(AddPayloadEntry(map, 1, codes.inputHandles, index));
    }
    if (isControlPoint && isOpenGL && m_key.outputCountFollowsInput)
        TARN_TRY(AddPayloadEntry(map, 1, PAYLOAD_USAGE::HULL_TESS_FACTORS));
    TARN_TRY(AddConstantPairPayload(map, codes.constantPair, true));
    SClientConstantCounts counts;
    TARN_TRY(ReserveClientConstantPayload(map, false, counts));

    // The pair numbers run on across the control points. Each control point is sent every pair up to its highest input, so
    // a pair that nothing declares keeps its register, without an entry.
    const CShaderOutputDecl* inputs = shader.GetInputSignature();
    if (!m_largeInputPayload && HasDeclarations(inputs))
    {
        uint32_t pair = 0;
        for (uint32_t controlPoint = 0; controlPoint < m_inputControlPointCount; ++controlPoint)
        {
            for (uint32_t number = 0; number <= inputs->GetMaxNumber(); number += 2, ++pair)
            {
                if (!IsPairDeclared(*inputs, number))
                {
                    map.SetBase(map.GetBase() + 1);
                    (void)map.TakeBoundRegisters(1);
                    continue;
                }
                TARN_TRY(AddPayloadEntry(map, 1, codes.pushedInput, controlPoint & 0xFF, pair & 0xFF));
                for (const uint32_t member : {number, number + 1})
                {
                    for (uint32_t& mask : m_componentMasks)
                        mask |= member < g_cMaskedRegisters ? 1u << member : 0;
                }
            }
        }
    }

    if (isControlPoint)
    {
        m_inputReadOffset = shader.GetInputVertexHeaderLength();
        const CShaderOutputDecl* outputs =
            shader.GetControlPointPhase() ? shader.GetControlPointPhase()->GetOutputDeclarations() : nullptr;
        const uint32_t declared = CountDeclarations(outputs);
        m_outputEntryLength = std::max(1u, (declared + 1) / 2);
    }
    else if (m_singleInstance && !isOpenGL)
        TARN_TRY(AddPayloadEntry(map, 1, PAYLOAD_USAGE::HULL_PATCH_HEADER));
    return ErrorCode::Ok();
}

} // namespace TARN
