// The kernels of the shader stages. They differ in how IR registers map to native ones and in what they know of the shader.
#pragma once

#include "native/kernel/kernel_program.h"
#include "native/kernel/native_kernel.h"

namespace TARN
{

class CStageNativeKernel : public CNativeKernel
{
public:
    /// The program has to outlive the kernel.
    CStageNativeKernel(const CTarget& target, const CKernelProgram& program)
        : CNativeKernel(target, &program.GetBindingInfo()), m_program(program)
    {
    }

    ErrorCode Initialize() override;
    CShader* GetStageProgram() const override { return m_program.GetShader(); }

    /// On the vec4 path: an IR register is a whole native register, as when one thread runs two objects.
    bool GetModeFlag() const { return m_modeFlag; }
    void SetModeFlag(bool flag) { m_modeFlag = flag; }

protected:
    const CKernelProgram& m_program;

private:
    bool m_modeFlag = false;
};

/// Vertex, hull, domain and geometry code of the vec4 path: two IR registers share a native one unless the mode flag is set.
class CVec4NativeKernel final : public CStageNativeKernel
{
public:
    using CStageNativeKernel::CStageNativeKernel;

    uint32_t GetRegistersPerNativeRegister() const override { return GetModeFlag() ? 1 : 2; }
    uint32_t GetLanesPerRegister() const override { return GetModeFlag() ? 8 : 4; }
    uint32_t MapRegister(uint32_t irRegister) const override { return irRegister / GetRegistersPerNativeRegister(); }
    uint32_t MapSubRegister(uint32_t irRegister) const override
    {
        return irRegister % GetRegistersPerNativeRegister() * GetLanesPerRegister();
    }
};

/// The same stages on the SIMD path, which records no instruction origins.
class CSimdNativeKernel final : public CStageNativeKernel
{
public:
    using CStageNativeKernel::CStageNativeKernel;

    ErrorCode Initialize() override;
};

class CPixelNativeKernel final : public CStageNativeKernel
{
public:
    using CStageNativeKernel::CStageNativeKernel;

    uint32_t GetPixelBindingIndex(uint32_t renderTarget) const override;
    uint32_t GetPixelBindingBase() const override;
    bool IsPixelSlotUsed(uint32_t input) const override { return m_program.IsInputIndexed(input); }
    uint32_t GetPixelSlotCount() const override { return m_program.GetHighestInput(); }
};

class CComputeNativeKernel final : public CStageNativeKernel
{
public:
    using CStageNativeKernel::CStageNativeKernel;

    ErrorCode Initialize() override;
    std::span<const uint32_t> QueryStageHook() const override;
};

// Each is empty when out of memory or for a family without encoders.
CRefPtr<CVec4NativeKernel> CreateVec4NativeKernel(const CTarget& target, const CKernelProgram& program);
CRefPtr<CSimdNativeKernel> CreateSimdNativeKernel(const CTarget& target, const CKernelProgram& program);
CRefPtr<CPixelNativeKernel> CreatePixelNativeKernel(const CTarget& target, const CKernelProgram& program);
CRefPtr<CComputeNativeKernel> CreateComputeNativeKernel(const CTarget& target, const CKernelProgram& program);

} // namespace TARN
