// The LoomC hull selector and the factories of the hull drivers from LoomC on.
#include "compiler/shader/stages/hull_shader.h"
#include "drivers/hull/hull_simd_driver.h"
#include "drivers/vertex/vertex_driver.h"
#include "support/status.h"

namespace TARN
{

CHullShaderCompileDriverSelector::CHullShaderCompileDriverSelector(const CTarget& target, CHullShader& shader)
    : CHullStageDriver(target, &shader), m_hullShader(shader)
{
}

CHullStageDriver* CHullShaderCompileDriverSelector::GetKeptDriver()
{
    if (m_simdDriver)
        return m_simdDriver.Get();
    return m_vec4Driver.Get();
}

bool CHullShaderCompileDriverSelector::PrefersSimdPath() const
{
    if (m_hullShader.GetClient() == CLIENT::OPENGL)
        return false;
    // The vertex rule, applied to the control-point phase. A shader without one has nothing that the SIMD path compiles
    // better.
    const CHullControlPointPhase* phase = m_hullShader.GetControlPointPhase();
    if (!phase)
        return false;
    return IsVertexRuleSatisfied(phase->GetOutputDeclarations(), phase->GetIndexedTemporaryArrayDeclarations());
}

ErrorCode CHullShaderCompileDriverSelector::SelectAndCompile(const SHullShaderKey& key)
{
    // A pass-through control-point phase that the preparation generated is the vec4 path's.
    const CHullControlPointPhase* phase = m_hullShader.GetControlPointPhase();
    const bool isGenerated = phase && phase->GetPhaseData().isPassThrough;
    if (PrefersSimdPath() && !isGenerated)
    {
        // A failed SIMD compile leaves nothing behind; the vec4 path decides.
        (void)CreateHullShaderSimdCompileDriver(m_target, m_hullShader, key, m_simdDriver);
    }
    ErrorCode status = ErrorCode::Ok();
    if (!m_simdDriver)
        status = CreateHullShaderVec4CompileDriver(m_target, m_hullShader, key, m_vec4Driver);
    CHullStageDriver* kept = GetKeptDriver();
    if (!kept)
        return status.Succeeded() ? TARN_FAIL("no inner hull driver compiled") : status;
    m_componentMasks = kept->GetComponentMasks();
    m_secondComponentMasks = kept->GetSecondComponentMasks();
    return ErrorCode::Ok();
}

ErrorCode CreateHullShaderSimdCompileDriver(const CTarget& target, CHullShader& shader, const SHullShaderKey& key,
                                            CRefPtr<CHullStageDriver>& driver)
{
    return MakeDriverIfServed<CHullShaderSimdCompileDriver>(
        g_cSimdCores, "the SIMD hull driver serves LoomC, LoomD and the newest core", target, shader, key, driver,
        static_cast<uint32_t>(HULL_DISPATCH_MODE::SINGLE_PATCH));
}

ErrorCode CreateHullShaderCompileDriverSelector(const CTarget& target, CHullShader& shader, const SHullShaderKey& key,
                                                CRefPtr<CHullStageDriver>& driver)
{
    // LoomD has a hull selector of its own.
    constexpr RENDER_CORE_FAMILY cores[] = {RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::NEWEST};
    return MakeDriverIfServed<CHullShaderCompileDriverSelector>(cores, "the hull selector serves LoomC and the newest core",
                                                                target, shader, key, driver);
}

} // namespace TARN
