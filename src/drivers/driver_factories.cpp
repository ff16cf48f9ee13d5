// UNBUILT: the geometry and hull drivers and the system-routine driver give none.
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

ErrorCode CreateSystemThreadCompileDriver(const CTarget&, SYSTEM_THREAD_MODE_ENUM, uint32_t,
                                          CRefPtr<CSystemThreadStageDriver>& driver)
{
    driver = nullptr;
    return TARN_FAIL("no stage driver is built");
}

} // namespace TARN
