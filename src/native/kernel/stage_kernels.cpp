#include "native/kernel/stage_kernels.h"

#include "compiler/target/stage_binding_info.h"
#include "native/kernel/instruction_origin_recorder.h"
#include "support/status.h"

namespace TARN
{
namespace
{

template <class TKernel>
CRefPtr<TKernel> CreateStageKernel(const CTarget& target, const CKernelProgram& program)
{
    CRefPtr<TKernel> kernel = MakeRef<TKernel>(target, program);
    return kernel && kernel->Initialize().Succeeded() ? kernel : nullptr;
}

} // namespace

CRefPtr<CVec4NativeKernel> CreateVec4NativeKernel(const CTarget& target, const CKernelProgram& program)
{
    return CreateStageKernel<CVec4NativeKernel>(target, program);
}

CRefPtr<CSimdNativeKernel> CreateSimdNativeKernel(const CTarget& target, const CKernelProgram& program)
{
    return CreateStageKernel<CSimdNativeKernel>(target, program);
}

CRefPtr<CPixelNativeKernel> CreatePixelNativeKernel(const CTarget& target, const CKernelProgram& program)
{
    return CreateStageKernel<CPixelNativeKernel>(target, program);
}

CRefPtr<CComputeNativeKernel> CreateComputeNativeKernel(const CTarget& target, const CKernelProgram& program)
{
    return CreateStageKernel<CComputeNativeKernel>(target, program);
}

ErrorCode CStageNativeKernel::Initialize()
{
    TARN_TRY(CNativeKernel::Initialize());
    TARN_TRY(CreateOriginRecorder(m_program));
    return CollectResourceWords(m_program);
}

ErrorCode CSimdNativeKernel::Initialize()
{
    TARN_TRY(CNativeKernel::Initialize());
    return CollectResourceWords(m_program);
}

uint32_t CPixelNativeKernel::GetPixelBindingIndex(uint32_t renderTarget) const
{
    const SStageBindingInfo& bindings = GetBindingInfo();
    return m_program.HasRenderTargets() ? bindings.GetRenderTargetIndex(renderTarget) : bindings.GetNullRenderTargetIndex();
}

uint32_t CPixelNativeKernel::GetPixelBindingBase() const
{
    return GetTarget().GetClient() == CLIENT::OPENGL ? GetBindingInfo().stageLayout.sampleInfoIndex : GetPixelBindingIndex(0);
}

ErrorCode CComputeNativeKernel::Initialize()
{
    TARN_TRY(CStageNativeKernel::Initialize());
    SetComputeWord(m_program.GetComputeWord());
    return ErrorCode::Ok();
}

std::span<const uint32_t> CComputeNativeKernel::QueryStageHook() const
{
    const CInstructionOriginRecorder* recorder = GetOriginRecorder();
    if (!recorder)
        return {};
    return recorder->GetVariantCount() == 0 ? recorder->GetCurrentValues() : recorder->GetVariantValues(0);
}

} // namespace TARN
