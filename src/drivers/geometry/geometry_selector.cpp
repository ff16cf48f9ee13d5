// The geometry selectors of LoomC and later, which compile with the SIMD driver or the vec4 driver and keep one of them.
#include "compiler/shader/stages/geometry_shader.h"
#include "drivers/geometry/geometry_driver.h"
#include "drivers/vertex/vertex_driver.h"
#include "support/status.h"

namespace TARN
{
namespace
{

/// A patch of six control points: the largest input primitive that the LoomC selector sends to the SIMD path.
constexpr GSHADER_INPUT_PRIMITIVE_TYPE g_cLastSimdInputPrimitive =
    static_cast<GSHADER_INPUT_PRIMITIVE_TYPE>(static_cast<uint32_t>(GSHADER_INPUT_PRIMITIVE_TYPE::PATCH_1) + 5);

} // namespace

CGeometryShaderCompileDriverSelector::CGeometryShaderCompileDriverSelector(const CTarget& target, CGeometryShader& shader)
    : CGeometryStageDriver(target, &shader), m_geometryShader(shader)
{
}

CGeometryStageDriver* CGeometryShaderCompileDriverSelector::GetKeptDriver()
{
    if (m_vec4Driver)
        return m_vec4Driver.Get();
    return m_simdDriver.Get();
}

bool CGeometryShaderCompileDriverSelector::PrefersSimdPath() const
{
    // Patch lists of seven control points and more stay on the vec4 path.
    return m_geometryShader.GetGeometryData().inputPrimitive <= g_cLastSimdInputPrimitive;
}

bool CGeometryShaderCompileDriverSelector::AllowsSimdPath() const
{
    return IsVertexRuleSatisfied(m_geometryShader.GetOutputDeclarations(),
                                 m_geometryShader.GetIndexedTemporaryArrayDeclarations());
}

bool CGeometryShaderCompileDriverSelectorLoomD::PrefersSimdPath() const
{
    return m_geometryShader.GetGeometryData().inputPrimitive <= GSHADER_INPUT_PRIMITIVE_TYPE::PATCH_32;
}

bool CGeometryShaderCompileDriverSelectorLoomD::AllowsSimdPath() const
{
    return m_geometryShader.GetClient() == CLIENT::OPENGL || CGeometryShaderCompileDriverSelector::AllowsSimdPath();
}

void CGeometryShaderCompileDriverSelector::ReleaseInnerDrivers()
{
    m_vec4Driver = nullptr;
    m_simdDriver = nullptr;
}

ErrorCode CGeometryShaderCompileDriverSelector::SelectAndCompile(const SGeometryShaderKey& key)
{
    bool needsVec4 = !AllowsSimdPath();
    bool hasSimd = false;
    if (!needsVec4)
    {
        if (!PrefersSimdPath())
            needsVec4 = true;
        else if ((void)CreateGeometryShaderSimdCompileDriver(m_target, m_geometryShader, key, m_simdDriver),
                 !m_geometryShader.HasCompileSucceeded() || m_geometryShader.IsVec4RetryRequested())
        {
            // A failed SIMD compile leaves nothing behind; the vec4 path decides.
            m_simdDriver = nullptr;
            needsVec4 = true;
        }
        else
        {
            hasSimd = true;
            const bool isLateOpenGL =
                m_geometryShader.GetClient() == CLIENT::OPENGL && m_target.GetRenderCoreFamily() >= RENDER_CORE_FAMILY::LOOM_D;
            needsVec4 = m_simdDriver->GetResults().requestsVec4Path && !isLateOpenGL;
        }
    }
    ErrorCode status = ErrorCode::Ok();
    if (needsVec4)
    {
        status = CreateGeometryShaderVec4CompileDriver(m_target, m_geometryShader, key, m_vec4Driver);
        if (status.Succeeded() && hasSimd)
            m_simdDriver = nullptr;
    }
    CGeometryStageDriver* kept = GetKeptDriver();
    if (!kept)
        return status.Succeeded() ? TARN_FAIL("no inner geometry driver compiled") : status;
    m_componentMasks = kept->GetComponentMasks();
    m_secondComponentMasks = kept->GetSecondComponentMasks();
    return ErrorCode::Ok();
}

ErrorCode CreateGeometryShaderCompileDriverSelector(const CTarget& target, CGeometryShader& shader, const SGeometryShaderKey& key,
                                                    CRefPtr<CGeometryStageDriver>& driver)
{
    constexpr const char* refusal = "the geometry selectors serve LoomC, LoomD and the newest core";
    // The newest core takes the LoomC selector.
    if (target.GetRenderCoreFamily() == RENDER_CORE_FAMILY::LOOM_D)
        return MakeDriverIfServed<CGeometryShaderCompileDriverSelectorLoomD>(g_cSimdCores, refusal, target, shader, key, driver);
    return MakeDriverIfServed<CGeometryShaderCompileDriverSelector>(g_cSimdCores, refusal, target, shader, key, driver);
}

} // namespace TARN
