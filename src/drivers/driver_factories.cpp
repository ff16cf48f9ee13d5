// UNBUILT: there are no stage drivers yet, so no factory gives one and every compile fails once its IL is prepared.
#include "drivers/stage_drivers.h"

namespace TARN
{

CRefPtr<CVertexStageDriver> CreateVertexShaderCompileDriver(const CTarget&, CVertexShader&, const SVertexShaderKey&)
{
    return nullptr;
}

CRefPtr<CVertexStageDriver> CreateVertexShaderCompileDriverSelector(const CTarget&, CVertexShader&, const SVertexShaderKey&)
{
    return nullptr;
}

CRefPtr<CVertexStageDriver> CreateVertexShaderCompileDriverSelectorLoomD(const CTarget&, CVertexShader&, const SVertexShaderKey&)
{
    return nullptr;
}

CRefPtr<CGeometryStageDriver> CreateGeometryShaderCompileDriver(const CTarget&, CGeometryShader&, const SGeometryShaderKey&)
{
    return nullptr;
}

CRefPtr<CGeometryStageDriver> CreateGeometryShaderCompileDriverSelector(const CTarget&, CGeometryShader&,
                                                                        const SGeometryShaderKey&)
{
    return nullptr;
}

CRefPtr<CHullStageDriver> CreateHullShaderCompileDriver(const CTarget&, CHullShader&, const SHullShaderKey&)
{
    return nullptr;
}

CRefPtr<CHullStageDriver> CreateHullShaderCompileDriverSelector(const CTarget&, CHullShader&, const SHullShaderKey&)
{
    return nullptr;
}

CRefPtr<CHullStageDriver> CreateHullShaderCompileDriverLoomD(const CTarget&, CHullShader&, const SHullShaderKey&)
{
    return nullptr;
}

CRefPtr<CDomainStageDriver> CreateDomainShaderCompileDriver(const CTarget&, CDomainShader&, const SDomainShaderKey&)
{
    return nullptr;
}

CRefPtr<CDomainStageDriver> CreateDomainShaderCompileDriverSelector(const CTarget&, CDomainShader&, const SDomainShaderKey&)
{
    return nullptr;
}

CRefPtr<CDomainStageDriver> CreateDomainShaderCompileDriverLoomD(const CTarget&, CDomainShader&, const SDomainShaderKey&)
{
    return nullptr;
}

CRefPtr<CPixelStageDriver> CreatePixelShaderCompileDriver(const CTarget&, CPixelShader&, SIMD_LEVEL, const SPixelShaderKey&)
{
    return nullptr;
}

CRefPtr<CComputeStageDriver> CreateComputeShaderCompileDriver(const CTarget&, CComputeShader&, const SComputeDispatchRecord&,
                                                              const SComputeShaderKey&)
{
    return nullptr;
}

CRefPtr<CComputeStageDriver> CreateComputeShaderCompileDriverLoomD(const CTarget&, CComputeShader&, const SComputeDispatchRecord&,
                                                                   const SComputeShaderKey&)
{
    return nullptr;
}

CRefPtr<CSystemThreadStageDriver> CreateSystemThreadCompileDriver(const CTarget&, SYSTEM_THREAD_MODE_ENUM, uint32_t)
{
    return nullptr;
}

} // namespace TARN
