// The payload declarations of the vec4 geometry layer, in the order in which the driver lays the payload out: the thread
// header, the primitive id, the input handles, the user clip planes, the constant registers, the client layout, and the
// input registers of every input vertex when they arrive in the payload.
#include "translate/stages/geometry/geometry_vec4_translator.h"

#include "compiler/shader/stages/geometry_shader.h"

#include <tarn/shader_input_decl.h>

#include <bit>

namespace TARN
{
namespace
{

constexpr uint32_t g_cPlanesPerRegister = 2;

} // namespace

ErrorCode CGeometryShaderVec4Translator::GetVerticesPerPrimitive(uint32_t& count) const
{
    TARN_REQUIRE(Shader().GetGeometryData().inputPrimitive <= GSHADER_INPUT_PRIMITIVE_TYPE::PATCH_32);
    count = Shader().GetInputPrimitiveInfo().vertexCount;
    return ErrorCode::Ok();
}

ErrorCode CGeometryShaderVec4Translator::BuildPayloadDeclarations()
{
    CVec4RegisterMapGeometry& map = GeometryMap();
    CGeometryShader& shader = Shader();
    const uint32_t rows = GetInstanceRows();

    TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::THREAD_HEADER, rows, map.GetThreadHeaderRegister(), 0, 0));
    if (shader.GetProgramData().declaresPrimitiveId || shader.IsPrimitiveIDForced())
        TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::GEOMETRY_VEC4_PRIMITIVE_ID, rows,
                                               map.GetPrimitiveIdPayloadRegister(), 0, 0));
    if (Modes().instancingMode == 1 || Modes().instancingMode == 2)
        TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::GEOMETRY_VEC4_INPUT_HANDLES, map.GetInputVertexTableLength(),
                                               map.GetFirstInputHandleRegister(), 0, 0));
    const uint32_t planeMask = m_key ? m_key->clipPlaneMask : 0;
    const uint32_t planeRegisters = static_cast<uint32_t>(std::popcount(planeMask) + 1) / g_cPlanesPerRegister;
    for (uint32_t index = 0; index < planeRegisters; ++index)
        TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::GEOMETRY_USER_CLIP_PLANES, rows, map.GetClipPlaneRegister(index),
                                               index, 0));

    // Constant registers come in pairs: both of a pair are declared when either is.
    if (const CShaderFiniteDecl* constants = shader.GetConstantRegisterDeclarations(); HasDeclarations(constants))
    {
        for (uint32_t number = 0; number <= constants->GetMaxNumber() && number < g_cFile7RegisterCount; number += 2)
        {
            if (!IsPairDeclared(*constants, number))
                continue;
            for (const uint32_t member : {number, number + 1})
                TARN_TRY(
                    map.CreateRegisterDeclaration(PAYLOAD_USAGE::GEOMETRY_CONSTANT, 1, map.GetFile7Register(member), member, 0));
        }
    }
    TARN_TRY(DeclareLayoutPayloadRegisters(nullptr));
    if (Modes().instancingMode != 0)
        return ErrorCode::Ok();

    // An input primitive outside the table has no vertices that could be declared.
    uint32_t vertices = 0;
    TARN_TRY(GetVerticesPerPrimitive(vertices));
    const CShaderInputDecl* inputs = shader.GetInputDeclarations();
    if (!HasDeclarations(inputs))
        return ErrorCode::Ok();
    const uint32_t length = inputs->GetMaxNumber() + 1;
    const bool pairsRegisters = Dispatch() == VEC4_DISPATCH::DUAL_INSTANCE;
    const uint32_t entriesPerVertex = pairsRegisters ? (length + 1) / 2 : length;
    uint32_t declared = 0;
    uint32_t firstVertex = 0;
    uint32_t firstEntry = 0;
    for (uint32_t vertex = 0; vertex < vertices; ++vertex)
    {
        for (uint32_t number = 0; number < length; number += pairsRegisters ? 2 : 1)
        {
            if (!inputs->IsDeclared(number) && !(pairsRegisters && inputs->IsDeclared(number + 1)))
                continue;
            const uint32_t entry = vertex * entriesPerVertex + (pairsRegisters ? number / 2 : number);
            TARN_TRY(
                map.CreateRegisterDeclaration(PAYLOAD_USAGE::GEOMETRY_VEC4_INPUT, 1, map.GetFile2Register(entry), vertex, entry));
            if (declared++ == 0)
            {
                firstVertex = vertex;
                firstEntry = entry;
            }
        }
    }
    if (declared == 0)
        return ErrorCode::Ok();
    // The block spans every register that a read at a run-time index may reach. Outside dual-instance dispatch each vertex
    // takes an even number of registers, so a vertex of an odd count of inputs is followed by a register that no
    // declaration names; counting only the declarations would leave the last vertices' registers outside the block, and
    // allocation would give them to other values while an indexed read still needs them.
    const uint32_t perVertex = declared / vertices;
    const uint32_t blockRows = pairsRegisters ? declared : vertices * (perVertex + (perVertex & 1));
    TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::GEOMETRY_VEC4_INPUT, blockRows, map.GetInputBlockRegister(),
                                           firstVertex, firstEntry));
    map.SetInputBlockCount(blockRows);
    return ErrorCode::Ok();
}

} // namespace TARN
