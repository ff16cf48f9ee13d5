// The domain drivers of the SIMD path: one patch a thread from LoomC on, and LoomD's pair of variants for threads of one patch
// and of two.
#include "compiler/shader/stages/domain_shader.h"
#include "drivers/domain/domain_driver.h"
#include "drivers/kernel_finishing.h"
#include "drivers/optimizer_retry.h"
#include "il/indexed_temporary_decl.h"
#include "il/output_decl.h"
#include "native/kernel/stage_kernels.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "regalloc/simd_maps/simd_domain_register_map.h"
#include "support/status.h"
#include "translate/stages/domain/domain_simd_translator.h"
#include "translate/stages/stage_layer.h"

#include <tarn/shader_input_decl.h>

namespace TARN
{
namespace
{

/// The bit of the payload flags that says that user clip planes are in the payload.
constexpr uint32_t g_cClipPlanePayloadFlag = 2;

} // namespace

// Shared by both SIMD drivers; the virtual `CompileKernel` makes the difference. A failure at any
// step returns before the lengths are published in the results.
ErrorCode CDomainShaderSimdCompileDriver::Initialize()
{
    m_nativeKernel = CreateSimdNativeKernel(m_target, m_program);
    TARN_TRY_ALLOC(m_nativeKernel);
    // Set before the compile because the LoomD override of `CompileKernel` replaces it with its
    // own mode.
    m_results.dispatchMode = DOMAIN_DISPATCH_MODE::SIMD_SINGLE_PATCH;
    TARN_TRY(CompileKernel());
    TARN_TRY(m_shader->CompressInstructionLists());
    // Copied after the compile, since `SetEntrySizes` fills both lengths only when the payload is
    // assigned.
    m_results.vertexHeaderLength = m_vertexHeaderLength;
    m_results.outputLength = m_outputLength;
    return ErrorCode::Ok();
}

// Compiles the one variant straight into `m_kernelBuffer`, unlike the LoomD override, which needs
// a buffer for each variant.
ErrorCode CDomainShaderSimdCompileDriver::CompileKernel()
{
    // Comes first because both the translator and the payload layout depend on the flag. It uses
    // the driver's control point count, in which an OpenGL key may have replaced the shader's.
    DecideInputsFromUrb(true, m_inputControlPointCount);
    CNativeKernel& kernel = *m_nativeKernel;
    kernel.SetSimdWidth(CSimdStageTranslator::g_cStageSimdWidth);
    kernel.SetBuffer(&m_kernelBuffer);
    kernel.SetProgramPart(PROGRAM_PART::DOMAIN_SHADER);
    return FinishKernel(GenerateCode(0));
}

// Runs once per variant. Everything it creates is local, so the second variant starts from a new
// map, translator and optimizer, while the native kernel is shared and must already have its
// buffer set.
ErrorCode CDomainShaderSimdCompileDriver::GenerateCode(uint32_t loomDMode)
{
    CDomainShader& shader = Shader();
    const SHardwareCapabilities& capabilities = m_target.GetCapabilities();
    const CShaderOutputDecl* inputs = shader.GetInputSignature();
    // The LoomD layer takes a register for every input register of a control point, the LoomC one for every pair.
    const uint32_t perPoint = loomDMode != 0 ? 2 * CountDeclared(inputs) : CountDeclared(inputs);

    // Declared outside the lambda because the optimizer and the final emission need the objects
    // after `translate` has returned. The lambda captures by reference and fills these same
    // variables.
    CRefPtr<CSimdRegisterMapDomain> map;
    CRefPtr<CDomainShaderSimdTranslatorLoomC> translator;
    CRefPtr<COptimizer> optimizer;
    // One run: the register map and the translator, made afresh.
    const auto translate = [&] {
        // The map has to exist before either translator is created, as both take it by reference.
        // With 4 control points and a `perPoint` of 3 it is made for 12 input registers, or for 24
        // in the LoomD layer, where `perPoint` doubles to 6.
        TARN_TRY(CreateDomainRegisterMap(map, perPoint));
        // Tells the translator whether the inputs come through the patch's handles. It must agree
        // with the payload, which leaves the control points out under the same flag.
        const uint32_t stageDriverWord = m_inputsFromUrb ? 1 : 0;
        if (loomDMode != 0)
        {
            return CreateDomainShaderSimdTranslatorLoomD(translator, m_target.GetWorkarounds(), m_target.GetPlatform(),
                                                         capabilities, m_key, *map, shader, stageDriverWord,
                                                         static_cast<CDomainShaderSimdTranslatorLoomD::DISPATCH_MODE>(loomDMode));
        }
        return CreateDomainShaderSimdTranslator(translator, m_target.GetWorkarounds(), m_target.GetPlatform(), capabilities,
                                                m_key, *map, shader, stageDriverWord);
    };
    TARN_TRY(TranslateAndRunOptimizer(m_shader, m_target, SHADER_TYPE::DOMAIN_SHADER, map, translator, optimizer, translate));

    // Emits from the map and optimizer that the translation step left behind. The spill count is
    // kept in the driver because the scratch size is worked out from it later.
    return EmitOptimizedKernel(*optimizer, *m_nativeKernel, *map, m_spillRegisterCount);
}

// ---- The payload

ErrorCode CDomainShaderSimdCompileDriver::AddFixedPayload(CRegisterMap& map, bool withPrimitiveId)
{
    TARN_TRY(StartPayloadLayout(map));
    // The patch layout only ever adds bits to the masks, so bits from an earlier layout by the
    // same driver would otherwise stay set.
    m_componentMasks = {};

    TARN_TRY(AddPayloadEntry(map, 1, PAYLOAD_USAGE::THREAD_HEADER));
    // The ids push the four registers below up by one, and the dispatch start takes that one off
    // again. With the header in register 0 the base ends at 5 without the ids and at 6 with them,
    // and both layouts give 5.
    if (withPrimitiveId)
        TARN_TRY(AddPayloadEntry(map, 1, PAYLOAD_USAGE::DOMAIN_PRIMITIVE_ID));
    TARN_TRY(AddPayloadEntry(map, 1, PAYLOAD_USAGE::DOMAIN_POINT_U));
    TARN_TRY(AddPayloadEntry(map, 1, PAYLOAD_USAGE::DOMAIN_POINT_V));
    TARN_TRY(AddPayloadEntry(map, 1, PAYLOAD_USAGE::DOMAIN_POINT_W));
    TARN_TRY(AddPayloadEntry(map, 1, PAYLOAD_USAGE::DOMAIN_OUTPUT_HANDLE));
    // Both layouts start the dispatch at the fifth register behind the header.
    m_dispatchStartRegister = withPrimitiveId ? map.GetBase() - 1 : map.GetBase();
    return ErrorCode::Ok();
}

ErrorCode CDomainShaderSimdCompileDriver::AddConstantPayload(CRegisterMap& map)
{
    // One payload register for each two enabled planes, each keyed by its rank, as the layer declares them.
    const uint32_t planeRegisters = CountClipPlaneRegisters(m_key.clipPlaneMask);
    // With three planes enabled there are two registers, keyed 0 and 1, and with none the loop
    // adds nothing.
    for (uint32_t index = 0; index < planeRegisters; ++index)
        TARN_TRY(AddPayloadEntry(map, 1, PAYLOAD_USAGE::DOMAIN_CLIP_PLANES, index));
    m_payloadRegisterCount += planeRegisters;
    TARN_TRY(AddConstantPairPayload(map, PAYLOAD_USAGE::DOMAIN_CONSTANT_PAIR, true));
    SClientConstantCounts counts;
    return ReserveClientConstantPayload(map, false, counts);
}

// The patch data goes last because its position depends on how much the groups before it take, and
// because its read length is measured from the base at that point.
ErrorCode CDomainShaderSimdCompileDriver::AssignPayloadRegisters(CRegisterMap& map, uint32_t& value)
{
    (void)value;
    TARN_TRY(AddFixedPayload(map, false));
    TARN_TRY(AddConstantPayload(map));
    TARN_TRY(AddPatchPayload(map, PAYLOAD_USAGE::DOMAIN_PATCH_CONSTANT, PAYLOAD_USAGE::DOMAIN_CONTROL_POINT,
                             CONTROL_POINT_KEY::POINT_AND_PAIR));
    SetEntrySizes();
    // Binding waits until every entry is in the map, since the declarations are tied to the
    // registers assigned above.
    return map.BindDeclarations();
}

// `m_variant` is the loop counter of `CompileKernel`, so the layout follows the variant being
// generated without the caller passing it.
ErrorCode CDomainShaderSimdCompileDriverLoomD::AssignPayloadRegisters(CRegisterMap& map, uint32_t& value)
{
    if (m_variant == 0)
        return CDomainShaderSimdCompileDriver::AssignPayloadRegisters(map, value);
    return AssignDualPatchPayload(map);
}

// Starts like the single-patch layout, with the primitive ids added, but then gives a whole
// register to each input register instead of one to each pair. Entries are therefore keyed by
// register number.
ErrorCode CDomainShaderSimdCompileDriverLoomD::AssignDualPatchPayload(CRegisterMap& map)
{
    TARN_TRY(AddFixedPayload(map, true));
    TARN_TRY(AddConstantPayload(map));
    if (m_key.clipPlaneMask != 0)
        m_payloadFlags |= g_cClipPlanePayloadFlag;
    // The patch's entry holds the patch constants and each control point by register number, and the read brings its rows
    // in order, one register each: a register that a signature leaves out still takes its place, and each group is padded
    // to a pair, as the entry pads it.
    const auto layOutGroup = [&](const CShaderOutputDecl& signature, auto&& addEntry) -> ErrorCode {
        // The span runs to the highest declared register. With only 0 and 3 declared it is 4: an
        // entry, two free registers, an entry. With a highest register of 4 it is 5, and one more
        // free register pads the group to 6.
        const uint32_t span = CountUpToHighest(&signature);
        for (uint32_t number = 0; number < span; ++number)
        {
            if (signature.IsDeclared(number))
                TARN_TRY(addEntry(number));
            else
                map.SetBase(map.GetBase() + 1);
        }
        if (span % 2 != 0)
            map.SetBase(map.GetBase() + 1);
        return ErrorCode::Ok();
    };

    const SDomainShaderData& data = Shader().GetDomainData();
    const CShaderOutputDecl* constants = data.patchConstantSignature.Get();
    uint32_t pushed = 0;
    m_inputReadOffset = 1;
    // As in the single-patch layout, constants that the shader does not read are stepped over by
    // moving the read's start, which counts pairs even though this payload counts single
    // registers.
    if (CountDeclarations(data.patchConstantInputs.Get()) == 0)
    {
        m_inputReadOffset += (CountUpToHighest(constants) + 1) / 2;
    }
    else if (HasDeclarations(constants))
    {
        TARN_TRY(layOutGroup(
            *constants, [&](uint32_t number) { return AddPayloadEntry(map, 1, PAYLOAD_USAGE::DOMAIN_PATCH_CONSTANT, number); }));
        pushed = CountUpToHighest(constants);
    }

    const CShaderOutputDecl* inputs = m_shader->GetInputSignature();
    if (!m_inputsFromUrb && HasDeclarations(inputs))
    {
        for (uint32_t point = 0; point < m_inputControlPointCount; ++point)
        {
            TARN_TRY(layOutGroup(*inputs, [&](uint32_t number) {
                // The comparison keeps the shift within the mask's width; registers beyond it
                // still get their payload entry but no bit.
                for (uint32_t& mask : m_componentMasks)
                    mask |= number < g_cMaskedRegisters ? 1u << number : 0;
                return AddPayloadEntry(map, 1, PAYLOAD_USAGE::DOMAIN_CONTROL_POINT, point, number);
            }));
        }
        pushed += (CountUpToHighest(inputs) + 1) * m_inputControlPointCount;
    }
    // Added in every case, also when the inputs come through handles, and after all patch data so
    // that it does not shift any of it.
    TARN_TRY(AddPayloadEntry(map, 1, PAYLOAD_USAGE::DOMAIN_SPLIT_HEADER));
    m_inputReadLength = pushed + 1;
    SetEntrySizes();
    return map.BindDeclarations();
}

// ---- LoomD's two variants

ErrorCode CDomainShaderSimdCompileDriverLoomD::CompileKernel()
{
    // Replaces the single-patch mode that `Initialize` set just before this call.
    m_results.dispatchMode = DOMAIN_DISPATCH_MODE::SIMD_SINGLE_OR_DUAL_PATCH;
    // The rule counts the control points that the shader declares, whatever an OpenGL key says.
    DecideInputsFromUrb(true, Shader().GetDomainData().inputControlPointCount);
    CNativeKernel& kernel = *m_nativeKernel;
    // Each variant is generated and finished in a buffer of its own. Nothing reaches
    // `m_kernelBuffer` until both have succeeded, so a failure in the second does not leave the
    // first behind in it.
    CChunkBuffer variants[2];
    ErrorCode status = ErrorCode::Ok();
    // Counts with the member rather than a local because `AssignPayloadRegisters` reads it while
    // the code is generated. A failure in the first variant skips the second.
    for (m_variant = 0; m_variant < 2 && status.Succeeded(); ++m_variant)
    {
        kernel.SetSimdWidth(CSimdStageTranslator::g_cStageSimdWidth);
        kernel.SetBuffer(&variants[m_variant]);
        kernel.BeginProgramPart(PROGRAM_PART::DOMAIN_SHADER);
        status =
            GenerateCode(m_variant == 0 ? 0 : static_cast<uint32_t>(CDomainShaderSimdTranslatorLoomD::DISPATCH_MODE::DUAL_PATCH));
        // Runs while the kernel still points at this variant's buffer; the next round redirects
        // it.
        if (status.Succeeded())
            status = RunWidthFinishingPasses(kernel, *m_shader, {.part = PROGRAM_PART::DOMAIN_SHADER, .widthIndex = m_variant});
    }
    // A second pass over the variants, so the kernel has to be pointed back at each buffer before
    // its finishing passes and linkage.
    for (uint32_t variant = 0; variant < 2 && status.Succeeded(); ++variant)
    {
        kernel.SetBuffer(&variants[variant]);
        status = RunKernelFinishingPasses(kernel, *m_shader, variant, true);
        if (status.Succeeded())
            status = ResolveShaderLinkage(kernel, *m_shader);
    }
    // Only the second variant is padded, as it ends up last in the shared buffer.
    if (status.Succeeded())
        status = AppendKernelPadding(variants[1]);
    // Single patch goes first and dual patch second, the order in which `GetVariantSize` and the
    // kernel sizes number them. The recorded size includes the alignment: if the alignment were
    // 64, a variant of 200 bytes would count as 256.
    for (uint32_t variant = 0; variant < 2 && status.Succeeded(); ++variant)
        status = AppendAlignedKernel(m_kernelBuffer, variants[variant], m_target.GetCapabilities().kernelAlignment,
                                     m_variantSizes[variant]);
    if (status.Succeeded())
    {
        ComputeBindingTableInfo();
        SetScratchSizeFromSpill(m_spillRegisterCount, false);
        m_results.kernelSizes[0] = m_variantSizes[0];
        m_results.kernelSizes[1] = m_variantSizes[1];
    }
    // Reached on failure as well. The kernel may still point at one of the local buffers, which
    // end with this function.
    DetachKernelBuffer(kernel);
    return status;
}

} // namespace TARN
