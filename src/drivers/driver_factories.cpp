// UNBUILT: the geometry, hull and domain drivers and the system-routine driver give none.
#include "drivers/hull_simd_driver.h"
#include "drivers/vertex_driver.h"

#include "support/status.h"

namespace TARN
{

ErrorCode CreateGeometryShaderCompileDriver(const CTarget&, CGeometryShader&, const SGeometryShaderKey&,
                                            CRefPtr<CGeometryStageDriver>& driver)
{
    driver = nullptr;
    return TARN_FAIL("no stage driver is built");
}

ErrorCode CreateGeometryShaderCompileDriverSelector(const CTarget&, CGeometryShader&, const SGeometryShaderKey&,
                                                    CRefPtr<CGeometryStageDriver>& driver)
{
    driver = nullptr;
    return TARN_FAIL("no stage driver is built");
}

ErrorCode CreateHullShaderCompileDriver(const CTarget&, CHullShader&, const SHullShaderKey&, CRefPtr<CHullStageDriver>& driver)
{
    driver = nullptr;
    return TARN_FAIL("no stage driver is built");
}

// UNBUILT: the vec4 hull driver
ErrorCode CreateHullShaderVec4CompileDriver(const CTarget&, CHullShader&, const SHullShaderKey&,
                                            CRefPtr<CHullStageDriver>& driver)
{
    driver = nullptr;
    return TARN_FAIL("no stage driver is built");
}

ErrorCode CreateHullShaderCompileDriverLoomD(const CTarget&, CHullShader&, const SHullShaderKey&,
                                             CRefPtr<CHullStageDriver>& driver)
{
    driver = nullptr;
    return TARN_FAIL("no stage driver is built");
}

ErrorCode CreateDomainShaderCompileDriver(const CTarget&, CDomainShader&, const SDomainShaderKey&,
                                          CRefPtr<CDomainStageDriver>& driver)
{
    driver = nullptr;
    return TARN_FAIL("no stage driver is built");
}

ErrorCode CreateDomainShaderCompileDriverSelector(const CTarget&, CDomainShader&, const SDomainShaderKey&,
                                                  CRefPtr<CDomainStageDriver>& driver)
{
    driver = nullptr;
    return TARN_FAIL("no stage driver is built");
}

ErrorCode CreateDomainShaderCompileDriverLoomD(const CTarget&, CDomainShader&, const SDomainShaderKey&,
                                               CRefPtr<CDomainStageDriver>& driver)
{
    driver = nullptr;
    return TARN_FAIL("no stage driver is built");
}

ErrorCode CreateSystemThreadCompileDriver(const CTarget&, SYSTEM_THREAD_MODE_ENUM, uint32_t,
                                          CRefPtr<CSystemThreadStageDriver>& driver)
{
    driver = nullptr;
    return TARN_FAIL("no stage driver is built");
}

} // namespace TARN
