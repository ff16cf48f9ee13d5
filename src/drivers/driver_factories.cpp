// UNBUILT: the vec4-path vertex drivers, the geometry, hull and domain drivers and the system-routine driver give none.
#include "drivers/vertex_driver.h"

#include "support/status.h"

namespace TARN
{

ErrorCode CreateVertexShaderCompileDriver(const CTarget&, CVertexShader&, const SVertexShaderKey&,
                                          CRefPtr<CVertexStageDriver>& driver)
{
    driver = nullptr;
    return TARN_FAIL("no stage driver is built");
}

ErrorCode CreateVertexShaderVec4CompileDriver(const CTarget&, CVertexShader&, const SVertexShaderKey&,
                                              CRefPtr<CVertexStageDriver>& driver)
{
    driver = nullptr;
    // UNBUILT: the vec4-path vertex driver of LoomC and later, the fallback of the vertex selectors
    return TARN_FAIL("the vec4-path vertex driver is not built");
}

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
