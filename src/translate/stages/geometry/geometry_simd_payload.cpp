// The geometry payload of the SIMD path: the registers that the hardware fills when a geometry thread starts.
#include "compiler/shader/stages/geometry_shader.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "translate/stages/geometry/geometry_simd_translator.h"

#include <tarn/shader_input_decl.h>

#include <bit>

namespace TARN
{
namespace
{

constexpr uint32_t g_cPlanesPerRegister = 2;

} // namespace

ErrorCode CGeometryShaderSimdTranslator::BuildPayloadDeclarations()
{
    CSimdRegisterMapGeometry& map = *m_geometryMap;
    CGeometryShader& shader = GeometryShader();
    TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::THREAD_HEADER, 1, map.GetPayloadHeaderRegister(), 0, 0));
    TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::GEOMETRY_OUTPUT_HANDLE, 1, map.GetOutputHandleRegister(), 0, 0));
    // OpenGL's rotation of odd triangles needs the primitive id even when the shader reads none.
    if (shader.GetProgramData().declaresPrimitiveId || shader.IsPrimitiveIDForced())
        TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::GEOMETRY_PRIMITIVE_ID, 1, map.GetFile10Register(), 0, 0));
    if (m_settings.inputMode != 0)
    {
        for (uint32_t vertex = 0; vertex < map.GetInputHandleCount(); ++vertex)
        {
            TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::GEOMETRY_INPUT_HANDLE, 1, map.GetInputHandleRegister(vertex),
                                                   vertex, 0));
        }
    }
    // Two planes a register, and each declaration one register; the map holds eight planes.
    const uint32_t planeRegisters = static_cast<uint32_t>(std::popcount(m_key.clipPlaneMask) + 1) / g_cPlanesPerRegister;
    if (planeRegisters > CSimdRegisterMapGeometry::CLIP_PLANE_REGISTERS)
        return TARN_FAIL("more user clip planes than the payload holds");
    for (uint32_t index = 0; index < planeRegisters; ++index)
        TARN_TRY(
            map.CreateRegisterDeclaration(PAYLOAD_USAGE::GEOMETRY_CLIP_PLANES, 1, map.GetClipPlaneRegister(index), index, 0));

    TARN_TRY(DeclareConstantPairs(PAYLOAD_USAGE::GEOMETRY_CONSTANT_PAIR));
    TARN_TRY(DeclareLayoutPayloadRegisters(nullptr));

    const CShaderInputDecl* inputs = shader.GetInputDeclarations();
    if (m_settings.inputMode != 0 || !HasDeclarations(inputs))
        return ErrorCode::Ok();
    uint32_t vertices = 1;
    TARN_TRY(GetInputVerticesPerPrimitive(vertices));

    // The counters run over all vertices: the element, the declared inputs seen and the declarations made. Each vertex's
    // inputs are padded to an even count.
    uint32_t element = 0;
    uint32_t declared = 0;
    uint32_t made = 0;
    const auto declare = [&](uint32_t vertex, uint32_t registerElement, uint32_t channel) -> ErrorCode {
        CRefPtr<CIRPayloadDeclarationInstruction> declaration;
        TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::GEOMETRY_INPUT_VERTEX, 1,
                                               map.GetInputVertexRegister(registerElement, channel), vertex, made++,
                                               &declaration));
        // The lanes of an instanced thread run one primitive: its attributes belong to no lane of their own.
        if (m_settings.isInstanced)
        {
            declaration->SetLaneUse(LANE_USE::NONE);
            declaration->SetNoMask();
        }
        return ErrorCode::Ok();
    };
    for (uint32_t vertex = 0; vertex < vertices; ++vertex)
    {
        for (uint32_t number = 0; number <= inputs->GetMaxNumber(); ++number, ++element)
        {
            if (!inputs->IsDeclared(number))
                continue;
            ++declared;
            if (!m_settings.isInstanced)
            {
                for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
                    TARN_TRY(declare(vertex, element, channel));
            }
            else if (declared % 2 != 0)
            {
                // One register holds two attributes of the vertex.
                TARN_TRY(declare(vertex, declared / 2, 0));
            }
        }
        if (declared % 2 == 0)
            continue;
        if (!m_settings.isInstanced)
        {
            for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
                TARN_TRY(declare(vertex, element, channel));
            ++element;
        }
        ++declared;
    }
    return ErrorCode::Ok();
}

} // namespace TARN
