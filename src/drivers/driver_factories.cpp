// UNBUILT: the geometry, domain, SIMD and LoomD hull drivers, the hull selector and the system-routine driver give none.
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

ErrorCode CreateHullShaderCompileDriverSelector(const CTarget&, CHullShader&, const SHullShaderKey&,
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
