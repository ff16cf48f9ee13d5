/*
 * Fills in, for threads that serve several patches, the steps the inherited hull compile leaves
 * open, and picks the driver for a shader. The selector settles on a path and a dispatch mode, and
 * the mode then steers every layout decision of the SIMD driver. ComputePayloadLayout stores the
 * thread layout in m_layout; the payload maps, register maps and translators all read it, so it
 * has to run before them. Results that outlive a phase go into inherited fields, and the selector
 * finally copies the component masks of the driver it kept.
 */
#include "drivers/hull/hull_simd_driver_loom_d.h"

#include "compiler/shader/stages/hull_shader.h"
#include "compiler/target/capabilities.h"
#include "il/indexed_temporary_decl.h"
#include "il/output_decl.h"
#include "regalloc/simd_maps/simd_hull_register_map_loom_d.h"
#include "support/status.h"
#include "translate/stages/hull/hull_control_point_simd_loom_d.h"
#include "translate/stages/hull/hull_patch_constant_simd_loom_d.h"
#include "translate/stages/stage_layer.h"

#include <tarn/shader_input_decl.h>

namespace TARN
{
namespace
{

using enum HULL_DISPATCH_MODE;

} // namespace

CHullShaderSimdCompileDriverLoomD::CHullShaderSimdCompileDriverLoomD(const CTarget& target, CHullShader& shader,
                                                                     const SHullShaderKey& key, HULL_DISPATCH_MODE mode)
    : CHullShaderSimdCompileDriver(target, shader, key, static_cast<uint32_t>(mode)), m_mode(mode)
{
}

uint32_t CHullShaderSimdCompileDriverLoomD::GetControlPointThreadCount() const
{
    return m_mode == EIGHT_PATCH ? m_outputControlPointCount : 1;
}

uint32_t CHullShaderSimdCompileDriverLoomD::GetPhaseRegisterBudget(const CHullPhase& phase, bool isControlPoint) const
{
    // With 128 general registers, a plain phase may use all 128, an instrumented control-point
    // phase 123 and an instrumented patch-constant phase 118.
    if (!phase.IsInstrumented())
        return m_target.GetCapabilities().generalRegisterCount;
    return m_target.GetCapabilities().generalRegisterCount -
           (isControlPoint ? g_cControlPointReservedRegisters : g_cPatchConstantReservedRegisters);
}

void CHullShaderSimdCompileDriverLoomD::ComputePayloadLayout()
{
    // Both control-point counts must be set by now, since the layout is computed from them.
    m_layout = ComputeHullThreadLayoutLoomD(m_target, Shader(), m_key, m_mode,
                                            {m_inputControlPointCount, m_outputControlPointCount}, m_payloadInputSet);
    // The inherited code knows nothing of m_layout, so the layout is copied into the fields it
    // reads. The payload size matters most there: the inherited glue uses register m_payloadSize
    // as its temporary, and too small a value would make it overwrite live payload.
    m_instanceCount = m_layout.threadCount;
    m_singleInstance = m_layout.isSingleThread;
    m_largeInputPayload = m_layout.pullsInputs;
    m_dispatchStartRegister = m_layout.headerRegisters;
    m_payloadSize = m_layout.payloadRegisters;
    m_payloadFlags = 0;
    m_payloadRegisterCount = 0;
    m_payloadPaddingCount = m_layout.constantPairs;
    // A starting value, which the control-point payload map replaces.
    m_inputReadOffset = 1;
}

ErrorCode CHullShaderSimdCompileDriverLoomD::BuildPayloadMap(CSimdRegisterMapHull& map, bool isControlPoint)
{
    SHullPayloadResultsLoomD results;
    TARN_TRY(BuildHullPayloadMapLoomD(map, Shader(), m_key, m_mode, m_layout, m_inputControlPointCount, isControlPoint, results));
    // Each phase builds a map of its own, so the masks are merged; an assignment would keep only
    // the inputs of the phase compiled last.
    for (uint32_t channel = 0; channel < m_componentMasks.size(); ++channel)
        m_componentMasks[channel] |= results.inputMasks[channel];
    if (isControlPoint)
    {
        // The attribute mode follows the control-point phase's clip distances; a program that reads clip or cull distances
        // finds the longer header as well.
        m_inputReadOffset = std::max(results.attributeMode, Shader().GetInputVertexHeaderLength());
        m_outputEntryLength = results.controlPointOutputPairs;
    }
    else
    {
        m_inputReadLength = results.pushedInputPairs;
    }
    return ErrorCode::Ok();
}

ErrorCode CHullShaderSimdCompileDriverLoomD::BuildControlPointPayloadMap(CSimdRegisterMapHull& map)
{
    return BuildPayloadMap(map, true);
}

ErrorCode CHullShaderSimdCompileDriverLoomD::BuildPatchConstantPayloadMap(CSimdRegisterMapHull& map)
{
    return BuildPayloadMap(map, false);
}

ErrorCode CHullShaderSimdCompileDriverLoomD::EmitPatchSectionMask()
{
    // The inherited mask is a constant that enables channel 0 alone, which fits one patch per
    // thread. Here the flag has to follow the number of patches, hence the mode.
    return AppendHullPatchLanes(*m_nativeKernel, m_kernelBuffer, m_mode);
}

ErrorCode CHullShaderSimdCompileDriverLoomD::CreatePhaseMap(CHullPhase& phase, CRefPtr<CSimdRegisterMapHull>& map) const
{
    const CHullShader& shader = Shader();
    const bool isControlPoint = phase.GetPhaseKind() == HULL_PHASE_KIND::CONTROL_POINT;
    // Pushed inputs: each control point's registers rounded up to an even count, four registers each with eight patches.
    const uint32_t inputRegisters = CountUpToHighest(shader.GetInputSignature());
    // For example, 3 input control points with 5 registers each are rounded up to 6, which makes 3
    // * 6 * 4 = 72 pushed registers with eight patches and 18 otherwise. Pulled inputs take none.
    const uint32_t registersPerInput = m_mode == EIGHT_PATCH ? 4 : 1;
    const uint32_t pushed =
        m_layout.pullsInputs ? 0 : m_inputControlPointCount * (inputRegisters + (inputRegisters & 1)) * registersPerInput;
    uint32_t openGLPatchConstants = 0;
    uint32_t controlPointInputs = 0;
    uint32_t patchConstantInputs = 0;
    if (isControlPoint && shader.GetClient() == CLIENT::OPENGL)
        openGLPatchConstants =
            CountUpToHighest(static_cast<CHullControlPointPhase&>(phase).GetPhaseData().patchConstantOutputs.Get());
    if (!isControlPoint)
    {
        // The cast relies on every phase that is not the control-point phase being a fork or join
        // phase. Such a phase can read any output control point, so its count is multiplied: 4
        // points with 3 registers each give 12.
        const auto& patchConstant = static_cast<CHullPatchConstantPhase&>(phase);
        controlPointInputs = m_outputControlPointCount * CountUpToHighest(patchConstant.GetOutputControlPointInputDeclarations());
        patchConstantInputs = CountUpToHighest(patchConstant.GetPatchConstantInputDeclarations());
    }
    // The counterpart of the pushed count: handles are needed only when inputs are pulled, so at
    // most one of the two is nonzero. With 3 input control points that is 3 with eight patches and
    // 1 otherwise.
    const uint32_t handles = !m_layout.pullsInputs ? 0 : m_mode == EIGHT_PATCH ? m_inputControlPointCount : 1;
    CRefPtr<CSimdRegisterMapHullLoomD> created;
    // The arguments are mostly plain counts, so a swapped pair would still compile; keep their
    // order in step with the map's constructor.
    TARN_TRY(CreateRegisterMap(created, CountUpToHighest(phase.GetTemporaryDeclarations()), pushed,
                               CountUpToHighest(phase.GetOutputDeclarations()), openGLPatchConstants, controlPointInputs,
                               patchConstantInputs, CountUpToHighest(phase.GetIndexedTemporaryArrayDeclarations()), handles));
    // Creating the LoomD type here is what makes the downcast in CreatePhaseTranslator valid.
    map = std::move(created);
    return ErrorCode::Ok();
}

ErrorCode CHullShaderSimdCompileDriverLoomD::CreatePhaseTranslator(CHullPhase& phase, CSimdRegisterMapHull& map,
                                                                   bool isControlPoint,
                                                                   CRefPtr<CInstructionTranslator>& translator)
{
    // The maps of this driver are all LoomD maps.
    auto& loomDMap = static_cast<CSimdRegisterMapHullLoomD&>(map);
    // Both kinds of translator get this word, and it must agree with the handles reserved in
    // CreatePhaseMap, as both follow pullsInputs.
    const uint32_t stageDriverWord = m_layout.pullsInputs ? 1 : 0;
    if (isControlPoint)
    {
        CRefPtr<CHullControlPointSimdTranslator> made;
        TARN_TRY(CreateHullControlPointSimdTranslatorLoomD(made, m_target.GetWorkarounds(), m_target.GetPlatform(),
                                                           static_cast<CHullControlPointPhase&>(phase), loomDMap, m_instanceCount,
                                                           stageDriverWord, m_singleInstance, m_key, m_mode));
        translator = std::move(made);
        return ErrorCode::Ok();
    }
    CRefPtr<CHullPatchConstantSimdTranslator> made;
    TARN_TRY(CreateHullPatchConstantSimdTranslatorLoomD(made, m_target.GetWorkarounds(), m_target.GetPlatform(),
                                                        static_cast<CHullPatchConstantPhase&>(phase), loomDMap, stageDriverWord,
                                                        m_singleInstance, m_mode));
    translator = std::move(made);
    return ErrorCode::Ok();
}

// ---- The selector

bool CHullShaderCompileDriverSelectorLoomD::PrefersSimdPath() const
{
    // The inherited rule turns OpenGL shaders down, so they have to be admitted before it is
    // asked.
    return m_hullShader.GetClient() == CLIENT::OPENGL || CHullShaderCompileDriverSelector::PrefersSimdPath();
}

ErrorCode CHullShaderCompileDriverSelectorLoomD::SelectAndCompile(const SHullShaderKey& key)
{
    const bool isOpenGL = m_hullShader.GetClient() == CLIENT::OPENGL;
    const CHullControlPointPhase* controlPoint = m_hullShader.GetControlPointPhase();
    // These conditions override PrefersSimdPath, so even an OpenGL shader goes to the vec4 path
    // when its output count follows the input. A shader without a control-point phase is
    // tolerated.
    const bool forcesVec4 =
        (controlPoint && controlPoint->GetPhaseData().isVec4Only) || (isOpenGL && key.outputCountFollowsInput);
    ErrorCode status = ErrorCode::Ok();
    CRefPtr<CHullStageDriver> made;
    if (forcesVec4 || !PrefersSimdPath())
    {
        status = CreateHullShaderVec4CompileDriver(m_target, m_hullShader, key, made);
        m_vec4Driver = made;
    }
    else
    {
        // OpenGL shaders are held to one patch per thread without asking the shader. On the vec4
        // path the mode is not touched and keeps its earlier value.
        m_dispatchMode = isOpenGL ? SINGLE_PATCH : m_hullShader.ChooseDispatchMode();
        if (m_dispatchMode == SINGLE_PATCH)
        {
            status = CreateHullShaderSimdCompileDriver(m_target, m_hullShader, key, made);
        }
        else
        {
            status = MakeInitialized<CHullShaderSimdCompileDriverLoomD>(made, m_target, m_hullShader, key, m_dispatchMode);
        }
        m_simdDriver = made;
    }
    // One check serves both branches, and a failure ends the selection here.
    TARN_TRY(status);
    // The masks below are read through this pointer, so success without a driver must not pass.
    TARN_REQUIRE(made);
    m_componentMasks = made->GetComponentMasks();
    m_secondComponentMasks = made->GetSecondComponentMasks();
    return ErrorCode::Ok();
}

ErrorCode CreateHullShaderCompileDriverLoomD(const CTarget& target, CHullShader& shader, const SHullShaderKey& key,
                                             CRefPtr<CHullStageDriver>& driver)
{
    return MakeSelectingDriver<CHullShaderCompileDriverSelectorLoomD>(driver, key, target, shader);
}

} // namespace TARN
