// UNBUILT: the geometry and hull drivers give none.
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

} // namespace TARN
