// The domain driver of the vec4 path: LoomA and LoomB compile every domain shader with it, and the selectors of LoomC and
// later fall back to it.
#include "compiler/shader/stages/domain_shader.h"
#include "drivers/domain/domain_driver.h"
#include "drivers/kernel_finishing.h"
#include "drivers/optimizer_retry.h"
#include "il/indexed_temporary_decl.h"
#include "il/output_decl.h"
#include "native/kernel/stage_kernels.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "regalloc/vec4_maps/vec4_domain_register_map.h"
#include "support/status.h"
#include "translate/stages/domain/domain_vec4_translator.h"

#include <tarn/shader_input_decl.h>

namespace TARN
{

ErrorCode CDomainShaderCompileDriver::Initialize()
{
    CRefPtr<CVec4NativeKernel> kernel = CreateVec4NativeKernel(m_target, m_program);
    TARN_TRY_ALLOC(kernel);
    // Two domain points a thread, one in each half: an IR register is a whole native register, as the payload numbers them.
    kernel->SetModeFlag(true);
    m_nativeKernel = std::move(kernel);
    m_results.dispatchMode = DOMAIN_DISPATCH_MODE::VEC4;
    TARN_TRY(CompileKernel());
    TARN_TRY(m_shader->CompressInstructionLists());
    if (!IsLoomAGeneration())
    {
        m_results.vertexHeaderLength = m_vertexHeaderLength;
        m_results.outputLength = m_outputLength;
    }
    return ErrorCode::Ok();
}

ErrorCode CDomainShaderCompileDriver::CompileKernel()
{
    // LoomA and LoomB count the patch constants in whole pairs.
    DecideInputsFromUrb(IsLoomAGeneration(), m_inputControlPointCount);
    CNativeKernel& kernel = *m_nativeKernel;
    kernel.SetSimdWidth(CVec4StageTranslator::g_cStageVec4Width);
    kernel.SetBuffer(&m_kernelBuffer);
    kernel.SetProgramPart(PROGRAM_PART::DOMAIN_SHADER);
    return FinishKernel(TranslateAndOptimize());
}

ErrorCode CDomainShaderCompileDriver::TranslateAndOptimize()
{
    CDomainShader& shader = Shader();
    const SHardwareCapabilities& capabilities = m_target.GetCapabilities();
    CRefPtr<CVec4RegisterMapDomain> map;
    CRefPtr<CDomainShaderVec4Translator> translator;
    CRefPtr<COptimizer> optimizer;
    // One run: the register map and the translator, made afresh.
    const auto translate = [&] {
        TARN_TRY(CreateDomainRegisterMap(map, CountDeclared(shader.GetInputSignature())));
        const auto create = IsLoomAGeneration() ? CreateDomainShaderVec4Translator : CreateDomainShaderVec4TranslatorLoomC;
        return create(translator, m_target.GetWorkarounds(), m_target.GetPlatform(), capabilities, *map, shader, m_key,
                      m_inputsFromUrb);
    };
    TARN_TRY(TranslateAndRunOptimizer(m_shader, m_target, SHADER_TYPE::DOMAIN_SHADER, map, translator, optimizer, translate));

    return EmitOptimizedKernel(*optimizer, *m_nativeKernel, *map, m_spillRegisterCount);
}

ErrorCode CDomainShaderCompileDriver::AssignPayloadRegisters(CRegisterMap& map, uint32_t& value)
{
    (void)value;
    TARN_TRY(StartPayloadLayout(map));
    m_componentMasks = {};

    TARN_TRY(AddPayloadEntry(map, 1, PAYLOAD_USAGE::THREAD_HEADER));
    TARN_TRY(AddPayloadEntry(map, 1, PAYLOAD_USAGE::DOMAIN_PATCH_HANDLES));
    m_dispatchStartRegister = map.GetBase();
    // One register for each two enabled planes, keyed by its rank, as the layer declares them.
    const uint32_t planeRegisters = CountClipPlaneRegisters(m_key.clipPlaneMask);
    for (uint32_t index = 0; index < planeRegisters; ++index)
        TARN_TRY(AddPayloadEntry(map, map.GetRowCount(), PAYLOAD_USAGE::DOMAIN_USER_CLIP_PLANES, index));
    m_payloadRegisterCount += planeRegisters;

    TARN_TRY(AddConstantPairPayload(map, PAYLOAD_USAGE::DOMAIN_CONSTANT, true, true));
    SClientConstantCounts counts;
    TARN_TRY(ReserveClientConstantPayload(map, false, counts));
    TARN_TRY(AddPatchPayload(map, PAYLOAD_USAGE::DOMAIN_PATCH_CONSTANT_PAIR, PAYLOAD_USAGE::DOMAIN_CONTROL_POINT_PAIR,
                             IsLoomAGeneration() ? CONTROL_POINT_KEY::RUNNING_PAIR : CONTROL_POINT_KEY::POINT_AND_REGISTER));
    SetEntrySizes();
    return map.BindDeclarations();
}

} // namespace TARN
